// JBIG2 symbol dictionaries and text regions, arithmetic coding (see jbig2.h).
#include <algorithm>
#include <cstdint>

#include "pdf/interp/codec_limits.h"
#include "pdf/interp/jbig2.h"

namespace pdfi {

namespace {

// Integer decoders use 512 contexts each.
constexpr std::size_t kIntContexts = 512;

// Returns false for use in a return statement; a null error drops the text.
bool symbols_fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

// The sides are checked before the product, so the multiplication sees bounded values only.
bool bitmap_size_ok(std::int64_t w, std::int64_t h) {
  return w >= 1 && h >= 1 && w <= codec_limits::kJbig2MaxSide && h <= codec_limits::kJbig2MaxSide &&
         w * h <= codec_limits::kJbig2MaxBitmapPixels;
}

// One integer by its Huffman table or its arithmetic contexts; values beyond 32 bits are bad.
std::int64_t read_integer(const Jbig2HuffCoding* hc, MqDecoder& mq, const Jbig2HuffTable* table,
                          std::vector<std::uint8_t>& cx, bool* oob, bool* bad) {
  // Without Huffman tables the table argument is ignored; with them cx is. Some callers therefore
  // pass a null table or an unrelated context.
  if (!hc) return decode_jbig2_integer(mq, cx, oob);
  std::int64_t v = 0;
  if (!table->decode(*hc->reader, &v, oob) || v < INT32_MIN || v > INT32_MAX) {
    *bad = true;
    // bad is set and not cleared here, so a caller may read several integers and test it once
    // afterwards, before it relies on the values.
    return 0;
  }
  return v;
}

// The smallest n with 2^n >= count: 5 gives 3, 8 gives 3, and 0 or 1 gives 0.
int code_length(std::uint64_t count) {
  int n = 0;
  while ((std::uint64_t{1} << n) < count) ++n;
  return n;
}

}  // namespace

// Decodes the new symbols one height class at a time, then reads the export flags that choose
// which input and new symbols go to *exported. The pointers in inputs must stay valid throughout.
// A null work means that no budget applies.
bool decode_symbol_dictionary(const SymbolDictParams& p, const std::vector<const Jbig2Bitmap*>& inputs,
                              MqDecoder& mq, Jbig2Contexts& ctx, std::vector<Jbig2Bitmap>* exported,
                              Jbig2Work* work, std::string* error) {
  // Later limits, such as the number of height classes, are derived from this count, so it is
  // bounded first.
  if (p.num_new > (1u << 20)) return symbols_fail(error, "symbol dict new count");
  const Jbig2HuffCoding* hc = p.huff;
  if (hc && (!hc->reader || !hc->dh || !hc->dw || !hc->bmsize || !hc->agginst))
    return symbols_fail(error, "symbol dict tables");
  const std::uint64_t n_in = inputs.size();
  // Symbol IDs number the inputs first and the new symbols after them. The code length covers the
  // full total from the start, although new symbols become usable only once decoded.
  const std::uint64_t total = n_in + p.num_new;
  const int symcodelen = total >= 2 ? code_length(total) : 0;
  auto& iadh = ctx.get(kIADH, kIntContexts);
  auto& iadw = ctx.get(kIADW, kIntContexts);
  auto& iaex = ctx.get(kIAEX, kIntContexts);
  auto& iaai = ctx.get(kIAAI, kIntContexts);
  auto& iardx = ctx.get(kIARDX, kIntContexts);
  auto& iardy = ctx.get(kIARDY, kIntContexts);
  auto& generic = ctx.get(kSymbolGeneric, 65536);
  bool bad = false;
  auto integer = [&](const Jbig2HuffTable* table, std::vector<std::uint8_t>& cx, bool* oob) {
    return read_integer(hc, mq, table, cx, oob, &bad);
  };
  std::vector<Jbig2Bitmap> fresh;
  std::int64_t hc_height = 0;
  // A height class holds at least one symbol in any real dictionary; classes beyond the symbol
  // count (plus slack) come from data that decodes to nothing but empty classes.
  std::uint64_t classes = 0;
  while (fresh.size() < p.num_new) {
    if (++classes > std::uint64_t{p.num_new} + 64) return symbols_fail(error, "symbol dict height classes");
    // An empty class costs a unit too, so classes without symbols still use up the budget.
    if (work && !work->spend(1)) return symbols_fail(error, "work budget");
    bool oob = false;
    // Each class codes the difference from the previous height: deltas 12 and 3 give heights 12
    // and 15.
    hc_height += integer(hc ? hc->dh : nullptr, iadh, &oob);
    if (bad || hc_height < 1 || hc_height > codec_limits::kJbig2MaxSide)
      return symbols_fail(error, "symbol dict height");
    std::int64_t symwidth = 0;
    std::int64_t totwidth = 0;
    const std::size_t class_first = fresh.size();
    for (;;) {
      const std::int64_t dw = integer(hc ? hc->dw : nullptr, iadw, &oob);
      if (bad) return symbols_fail(error, "symbol dict width");
      // The out-of-band value ends the class. It is tested before the symbol count below, so that
      // the last class can still read its end marker once all symbols are there.
      if (oob) break;
      if (work && !work->spend(1)) return symbols_fail(error, "work budget");
      // Widths are coded as differences within the class, and totwidth adds up the widths
      // themselves. Differences 10, 2, -1 give widths 10, 12, 11 and a total of 33.
      symwidth += dw;
      totwidth += symwidth;
      if (!bitmap_size_ok(symwidth, hc_height) || !bitmap_size_ok(totwidth, hc_height))
        return symbols_fail(error, "symbol dict width");
      if (fresh.size() >= p.num_new) return symbols_fail(error, "symbol dict overflow");
      const auto w = static_cast<std::int32_t>(symwidth), h = static_cast<std::int32_t>(hc_height);
      Jbig2Bitmap sym;
      // Without refinement a symbol is a plain generic bitmap. With it, the symbol is built from
      // earlier ones: one refined symbol, or several placed like a small text region.
      if (!p.refagg) {
        if (hc) {
          // Cut from the height class's collective bitmap below.
          sym.width = w;
          sym.height = h;
        } else if (!decode_generic_region(mq, generic, w, h, p.templ, false, p.at, &sym, work)) {
          return symbols_fail(error, work && work->remaining == 0 ? "work budget" : "symbol dict generic");
        }
      } else {
        const std::int64_t ninst = integer(hc ? hc->agginst : nullptr, iaai, &oob);
        if (bad) return symbols_fail(error, "symbol dict instances");
        auto& iaid = ctx.get(kIAID, std::size_t{1} << (symcodelen + 1));
        if (ninst <= 1) {
          std::uint32_t id;
          std::int64_t rdx, rdy;
          MqDecoder own;
          MqDecoder* rmq = &mq;
          if (hc) {
            id = hc->reader->bits(symcodelen);
            rdx = integer(&jbig2_standard_table(15), iardx, &oob);
            rdy = integer(&jbig2_standard_table(15), iardy, &oob);
            // iardy only fills the parameter: in Huffman mode read_integer does not touch the
            // contexts.
            const std::int64_t size = integer(&jbig2_standard_table(1), iardy, &oob);
            if (bad || size < 0) return symbols_fail(error, "symbol dict refinement size");
            // The refinement data is arithmetic-coded and starts on a byte boundary inside the
            // Huffman data. It gets a decoder of its own, limited to the stated size and to the
            // end of the segment.
            hc->reader->align();
            const std::size_t begin = hc->reader->byte_pos();
            own.start(hc->reader->data(), begin,
                      std::min<std::size_t>(hc->reader->end_byte(), begin + static_cast<std::size_t>(size)));
            // The reader has not moved while the other decoder was set up, so it is taken past the
            // data by the stated size, however much of it the refinement uses.
            hc->reader->skip_bytes(static_cast<std::uint64_t>(size));
            rmq = &own;
          } else {
            id = decode_jbig2_symbol_id(mq, iaid, symcodelen);
            rdx = decode_jbig2_integer(mq, iardx, &oob);
            rdy = decode_jbig2_integer(mq, iardy, &oob);
          }
          // The code length leaves room for IDs of symbols not decoded yet, so the ID is checked
          // against those that exist. With 3 inputs, ID 4 means fresh[1].
          if (id >= n_in + fresh.size()) return symbols_fail(error, "symbol dict ref id");
          // ref may point into fresh. It stays valid because sym is appended only after the
          // refinement has finished.
          const Jbig2Bitmap& ref = id < n_in ? *inputs[id] : fresh[id - n_in];
          if (!decode_refinement(w, h, p.rtempl, ref, static_cast<std::int32_t>(rdx), static_cast<std::int32_t>(rdy),
                                 p.rat, *rmq, ctx.get(kRefinement, 65536), &sym, work))
            return symbols_fail(error, work && work->remaining == 0 ? "work budget" : "symbol dict refinement");
        } else {
          // Rebuilt for each such symbol, because appending to fresh can move its elements. The
          // copying grows with the number of symbols, so it is charged to the budget.
          std::vector<const Jbig2Bitmap*> symbols(inputs);
          for (const Jbig2Bitmap& b : fresh) symbols.push_back(&b);
          if (work && !work->spend(static_cast<std::int64_t>(symbols.size())))
            return symbols_fail(error, "work budget");
          TextRegionParams tr;
          Jbig2HuffCoding thc;
          if (hc) {
            thc.reader = hc->reader;
            thc.fs = &jbig2_standard_table(6);
            thc.ds = &jbig2_standard_table(8);
            thc.dt = &jbig2_standard_table(11);
            thc.rdw = thc.rdh = thc.rdx = thc.rdy = &jbig2_standard_table(15);
            thc.rsize = &jbig2_standard_table(1);
            tr.huff = &thc;
          }
          tr.refine = true;
          tr.width = w;
          tr.height = h;
          tr.num_instances = ninst;
          // Fixed settings for symbols made of several instances: strips one row high, the top
          // left as reference corner, and OR as the operator.
          tr.strips = 1;
          tr.symcodelen = symcodelen;
          tr.ref_corner = 1;
          tr.comb_op = 0;
          tr.rtempl = p.rtempl;
          tr.rat = p.rat;
          // Gets the same decoder and contexts, so it reads on in the same stream and the adaptive
          // state carries over from symbol to symbol.
          if (!decode_text_region(tr, symbols, mq, ctx, &sym, work, error)) return false;
        }
      }
      fresh.push_back(std::move(sym));
    }
    // So far these symbols have a size but no pixels; the pixels follow once the class is
    // complete. A class without symbols has no collective bitmap, and no size is read for it.
    if (hc && !p.refagg && fresh.size() > class_first) {
      // The height class's symbols side by side in one bitmap, uncompressed or MMR.
      const std::int64_t size = integer(hc->bmsize, iadh, &oob);
      if (bad || size < 0) return symbols_fail(error, "symbol dict bitmap size");
      Jbig2BitReader& r = *hc->reader;
      r.align();
      const auto tw = static_cast<std::int32_t>(totwidth), th = static_cast<std::int32_t>(hc_height);
      Jbig2Bitmap collective;
      // Size 0 marks uncompressed rows, each padded to a whole byte: a total width of 33 takes 5
      // bytes a row. Any other size is the byte count of MMR data.
      if (size == 0) {
        if (work && !work->spend(totwidth * hc_height / 8 + 1)) return symbols_fail(error, "work budget");
        collective.reset(tw, th);
        for (std::int32_t y = 0; y < th; ++y) {
          std::uint8_t* row = collective.px.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(tw);
          for (std::int32_t x = 0; x < tw; ++x) row[x] = static_cast<std::uint8_t>(r.bit());
          r.align();
        }
        // Checked once after the loop, which is bounded by the bitmap's size and not by the data.
        if (r.overrun()) return symbols_fail(error, "symbol dict bitmap truncated");
      } else {
        const std::size_t begin = r.byte_pos();
        const std::size_t end = std::min<std::size_t>(r.end_byte(), begin + static_cast<std::size_t>(size));
        if (!decode_generic_mmr(r.data(), begin, end, tw, th, &collective, nullptr, work))
          return symbols_fail(error, "symbol dict collective bitmap");
        // The MMR decoder was given positions and did not move the reader, so the next class is
        // reached by skipping the stated size.
        r.skip_bytes(static_cast<std::uint64_t>(size));
      }
      std::int64_t x0 = 0;
      // Cuts the columns apart in decoding order. Widths 10, 12, 11 take columns 0 to 9, 10 to 21
      // and 22 to 32.
      for (std::size_t i = class_first; i < fresh.size(); ++i) {
        Jbig2Bitmap& sym = fresh[i];
        const std::int32_t w = sym.width;
        sym.reset(w, th);
        for (std::int32_t y = 0; y < th; ++y)
          for (std::int32_t x = 0; x < w; ++x)
            sym.px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                collective.px[static_cast<std::size_t>(y) * static_cast<std::size_t>(tw) +
                              static_cast<std::size_t>(x0 + x)];
        x0 += w;
      }
    }
  }
  exported->clear();
  // With no symbols there are no export flags to read.
  if (total == 0) return true;
  std::vector<std::uint8_t> flags;
  std::uint8_t current = 0;
  std::uint64_t runs = 0;
  // Run lengths that alternate between not exported and exported, starting with not exported. With
  // 2 inputs and 3 new symbols, runs 2 and 3 give flags 0 0 1 1 1, which exports just the new
  // ones.
  for (;;) {
    bool oob = false;
    const std::int64_t run = integer(hc ? &jbig2_standard_table(1) : nullptr, iaex, &oob);
    if (bad || oob || run < 0 || flags.size() + static_cast<std::uint64_t>(run) > total + 1)
      return symbols_fail(error, "symbol dict export run");
    // A run of zero length is valid and only flips the flag, so the flags alone might never reach
    // the total; the number of runs is limited as well.
    if (++runs > total + 2) return symbols_fail(error, "symbol dict export loop");
    flags.insert(flags.end(), static_cast<std::size_t>(run), current);
    if (flags.size() >= total) break;
    current ^= 1;
  }
  for (std::uint64_t i = 0; i < n_in; ++i) {
    if (!flags[i]) continue;
    if (work && !work->spend(static_cast<std::int64_t>(inputs[i]->px.size()) + 1))
      return symbols_fail(error, "work budget");
    // Copied, because the input belongs to another dictionary that may be used again. New symbols
    // are moved below, as nothing needs fresh afterwards.
    exported->push_back(*inputs[i]);
  }
  for (std::uint64_t i = 0; i < fresh.size(); ++i)
    if (flags[n_in + i]) exported->push_back(std::move(fresh[i]));
  return true;
}

namespace {

// The region's size, and what clearing it costs, one byte a pixel or packed.
bool region_size_ok(const Jbig2Bitmap*, std::int64_t w, std::int64_t h) { return bitmap_size_ok(w, h); }
// The pointer only selects the overload and is not read. A packed region may hold up to
// kJbig2MaxPagePixels, where the byte form is held to the bitmap limit.
bool region_size_ok(const Jbig2Packed*, std::int64_t w, std::int64_t h) {
  return w >= 1 && h >= 1 && w <= codec_limits::kJbig2MaxSide && h <= codec_limits::kJbig2MaxSide &&
         w * h <= codec_limits::kJbig2MaxPagePixels;
}
std::int64_t clearing_cost(const Jbig2Bitmap*, std::int64_t pixels) { return pixels; }
std::int64_t clearing_cost(const Jbig2Packed*, std::int64_t pixels) { return pixels / 8 + 1; }

// The body shared by both decode_text_region overloads. Region decides the size limit, the
// clearing cost and how instances are composed. The result is built in a local and moved to *out
// at the end, so a failure leaves *out as it was.
template <typename Region>
bool decode_text_into(const TextRegionParams& p, const std::vector<const Jbig2Bitmap*>& symbols, MqDecoder& mq,
                      Jbig2Contexts& ctx, Region* out, Jbig2Work* work, std::string* error) {
  if (!region_size_ok(out, p.width, p.height)) return symbols_fail(error, "text region bad size");
  if (p.num_instances < 0 || p.num_instances > (std::int64_t{1} << 24))
    return symbols_fail(error, "text region instance count");
  if (p.comb_op < 0 || p.comb_op > 3) return symbols_fail(error, "text region combination operator");
  const Jbig2HuffCoding* hc = p.huff;
  // Every table that may be needed is checked here, since select_table returns null for an
  // undefined selector. The refinement tables matter only if refinement is on.
  if (hc && (!hc->reader || !hc->fs || !hc->ds || !hc->dt ||
             (p.refine && (!hc->rdw || !hc->rdh || !hc->rdx || !hc->rdy || !hc->rsize))))
    return symbols_fail(error, "text region tables");
  if (work && !work->spend(clearing_cost(out, static_cast<std::int64_t>(p.width) * p.height)))
    return symbols_fail(error, "work budget");
  Region region;
  region.reset(p.width, p.height, p.default_pixel);
  auto& iadt = ctx.get(kIADT, kIntContexts);
  auto& iafs = ctx.get(kIAFS, kIntContexts);
  auto& iads = ctx.get(kIADS, kIntContexts);
  auto& iait = ctx.get(kIAIT, kIntContexts);
  auto& iari = ctx.get(kIARI, kIntContexts);
  auto& iardw = ctx.get(kIARDW, kIntContexts);
  auto& iardh = ctx.get(kIARDH, kIntContexts);
  auto& iardx = ctx.get(kIARDX, kIntContexts);
  auto& iardy = ctx.get(kIARDY, kIntContexts);
  // Clamped to 0 to 30 so that the shift on the next line stays in range.
  const int codelen = p.symcodelen < 0 ? 0 : (p.symcodelen > 30 ? 30 : p.symcodelen);
  auto& iaid = ctx.get(kIAID, std::max<std::size_t>(65536, std::size_t{1} << (codelen + 1)));
  // With no instances the result is the cleared region, and nothing is read from the stream.
  if (p.num_instances < 1) {
    *out = std::move(region);
    return true;
  }
  bool bad = false;
  auto integer = [&](const Jbig2HuffTable* table, std::vector<std::uint8_t>& cx, bool* oob) {
    return read_integer(hc, mq, table, cx, oob, &bad);
  };
  int log_strips = 0;
  while (log_strips < 3 && (1 << log_strips) < p.strips) ++log_strips;
  const std::int64_t strips = std::int64_t{1} << log_strips;
  bool oob = false;
  // The starting position is coded negated and in units of the strip height. With strips of 4, a
  // first value of 1 gives -4, and a following step of 3 moves to -4 + 12 = 8.
  std::int64_t stript = -integer(hc ? hc->dt : nullptr, iadt, &oob) * strips;
  std::int64_t firsts = 0;
  std::int64_t ninstances = 0;
  std::int64_t decoded = 0;
  // The inner loop ends on the out-of-band value and not on the instance count, so this limit
  // stops a strip whose end never comes.
  const std::int64_t max_decoded = 2 * p.num_instances + 64;
  const bool right = p.ref_corner == 2 || p.ref_corner == 3;
  const bool top = p.ref_corner == 1 || p.ref_corner == 3;
  while (ninstances < p.num_instances) {
    stript += integer(hc ? hc->dt : nullptr, iadt, &oob) * strips;
    // The first position in a strip is coded relative to the first of the previous strip, not to
    // where that strip ended; hence firsts is kept apart from curs.
    firsts += integer(hc ? hc->fs : nullptr, iafs, &oob);
    if (bad) return symbols_fail(error, "text region strip");
    std::int64_t curs = firsts;
    for (;;) {
      if (++decoded > max_decoded) return symbols_fail(error, "text region runaway");
      std::int64_t curt = 0;
      // The offset within the strip, present only when a strip is more than one row high. In
      // Huffman mode it is plain bits: 2 of them for strips of 4.
      if (strips > 1) curt = hc ? static_cast<std::int64_t>(hc->reader->bits(log_strips)) : decode_jbig2_integer(mq, iait, &oob);
      const std::int64_t t = stript + curt;
      std::uint32_t id;
      if (!hc) {
        id = decode_jbig2_symbol_id(mq, iaid, codelen);
      } else if (hc->ids) {
        std::int64_t v = 0;
        bool id_oob = false;
        if (!hc->ids->decode(*hc->reader, &v, &id_oob) || id_oob || v < 0 || v > UINT32_MAX)
          return symbols_fail(error, "text region symbol id");
        id = static_cast<std::uint32_t>(v);
      } else {
        id = hc->reader->bits(codelen);
      }
      // A code of n bits can name more symbols than there are, for example ID 6 when 5 symbols
      // take 3 bits.
      if (id >= symbols.size()) return symbols_fail(error, "text region symbol id");
      const Jbig2Bitmap* inst = symbols[id];
      // Declared outside the refinement block because inst may point to it until the instance has
      // been composed.
      Jbig2Bitmap refined;
      bool ri = false;
      if (p.refine) ri = hc ? hc->reader->bit() != 0 : decode_jbig2_integer(mq, iari, &oob) != 0;
      if (ri) {
        const std::int64_t rdw = integer(hc ? hc->rdw : nullptr, iardw, &oob);
        const std::int64_t rdh = integer(hc ? hc->rdh : nullptr, iardh, &oob);
        const std::int64_t rdx = integer(hc ? hc->rdx : nullptr, iardx, &oob);
        const std::int64_t rdy = integer(hc ? hc->rdy : nullptr, iardy, &oob);
        MqDecoder own;
        MqDecoder* rmq = &mq;
        std::int64_t size = 0;
        if (hc) {
          // Each refinement's arithmetic data sits in the Huffman data, its size first.
          size = integer(hc->rsize, iardy, &oob);
          if (bad || size < 0) return symbols_fail(error, "text region refinement size");
          hc->reader->align();
          const std::size_t begin = hc->reader->byte_pos();
          own.start(hc->reader->data(), begin,
                    std::min<std::size_t>(hc->reader->end_byte(), begin + static_cast<std::size_t>(size)));
          rmq = &own;
        }
        const std::int64_t w = inst->width + rdw, h = inst->height + rdh;
        if (!bitmap_size_ok(w, h)) return symbols_fail(error, "text region refined size");
        // Rounds toward minus infinity, where plain division would round toward zero: -3 gives -2,
        // not -1. With rdw = -3 and rdx = 1 the horizontal offset is -2 + 1 = -1.
        auto floor_half = [](std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
        const std::int64_t gx = floor_half(rdw) + rdx, gy = floor_half(rdh) + rdy;
        if (gx < INT32_MIN || gx > INT32_MAX || gy < INT32_MIN || gy > INT32_MAX)
          return symbols_fail(error, "text region refinement");
        if (!decode_refinement(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), p.rtempl, *inst,
                               static_cast<std::int32_t>(gx), static_cast<std::int32_t>(gy), p.rat, *rmq,
                               ctx.get(kRefinement, 65536), &refined, work))
          return symbols_fail(error, work && work->remaining == 0 ? "work budget" : "text region refinement");
        // Moves past the refinement's bytes by their stated size; the Huffman data goes on after
        // them.
        if (hc) hc->reader->skip_bytes(static_cast<std::uint64_t>(size));
        inst = &refined;
      }
      const std::int64_t w = inst->width, h = inst->height;
      std::int64_t left, topy;
      // Normally curs runs along x and t is the row; transposed, curs runs along y and t is the
      // column. The instance's extent less one is added to curs before or after placing, depending
      // on the corner. With a left corner, curs 10 and width 5, the instance covers 10 to 14 and
      // curs becomes 14.
      if (!p.transposed) {
        if (right) curs += w - 1;
        left = right ? curs - (w - 1) : curs;
        // For a bottom corner t names the last row: t = 20 with height 8 puts the top at 20 - 7 =
        // 13.
        topy = top ? t : t - (h - 1);
        if (!right) curs += w - 1;
      } else {
        const bool bottom = !top;
        if (bottom) curs += h - 1;
        topy = bottom ? curs - (h - 1) : curs;
        left = right ? t - (w - 1) : t;
        if (top) curs += h - 1;
      }
      // Charged before composing. The + 1 lets the budget also limit very many tiny instances.
      if (work && !work->spend(w * h + 1)) return symbols_fail(error, "work budget");
      region.compose(*inst, left, topy, p.comb_op);
      ++ninstances;
      const std::int64_t ids = integer(hc ? hc->ds : nullptr, iads, &oob);
      if (bad) return symbols_fail(error, "text region spacing");
      if (oob) break;
      // The spacing counts from the last pixel of the instance just placed: from curs 14, a
      // spacing of 2 with offset 0 starts the next at 16 and leaves one column free.
      curs += ids + p.ds_offset;
    }
  }
  *out = std::move(region);
  return true;
}

}  // namespace

// One byte a pixel, as needed for symbols made of several instances and for intermediate regions.
bool decode_text_region(const TextRegionParams& p, const std::vector<const Jbig2Bitmap*>& symbols, MqDecoder& mq,
                        Jbig2Contexts& ctx, Jbig2Bitmap* out, Jbig2Work* work, std::string* error) {
  return decode_text_into(p, symbols, mq, ctx, out, work, error);
}

// Packed, for immediate regions that are composed straight onto the page.
bool decode_text_region(const TextRegionParams& p, const std::vector<const Jbig2Bitmap*>& symbols, MqDecoder& mq,
                        Jbig2Contexts& ctx, Jbig2Packed* out, Jbig2Work* work, std::string* error) {
  return decode_text_into(p, symbols, mq, ctx, out, work, error);
}

}  // namespace pdfi
