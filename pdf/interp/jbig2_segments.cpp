// JBIG2 segment headers and page composition (see jbig2.h).
#include <algorithm>
#include <initializer_list>
#include <map>

#include "pdf/interp/codec_limits.h"
#include "pdf/interp/jbig2.h"

namespace pdfi {

namespace {

// A read cursor whose reads past the end yield zero bytes and never move past the end.
struct Cursor {
  const std::uint8_t* data;
  std::size_t pos;
  // Both offsets count from data, and end is one past the last readable byte, so a cursor can
  // cover a slice in the middle of a larger buffer.
  std::size_t end;
  std::uint8_t u8() { return pos < end ? data[pos++] : 0; }
  std::uint16_t u16() {
    // The high byte gets its own statement because C++ does not fix the order in which the two
    // operands of | are evaluated; two reads in one expression could swap the bytes. Bytes 01 02
    // give 258.
    const unsigned hi = u8();
    return static_cast<std::uint16_t>(hi << 8 | u8());
  }
  // Big-endian. Near the end the missing low bytes turn into zeros instead of an error: with a
  // single byte 01 left the result is 0x01000000. A caller that must notice this has to compare
  // pos with the end itself.
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | u8();
    return v;
  }
  std::int8_t s8() { return static_cast<std::int8_t>(u8()); }
};

// Returns false so that a caller can report and leave in one statement. A null error just drops
// the text.
bool segments_fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

// Adaptive template pixels, stored as signed byte pairs, x before y. The two reads are separate
// statements so that their order is fixed. Byte FD is read as -3.
Jbig2At read_at(Cursor& c, int pairs) {
  Jbig2At at;
  for (int i = 0; i < pairs; ++i) {
    const int x = c.s8();
    const int y = c.s8();
    at.emplace_back(x, y);
  }
  return at;
}

// The header shared by the region segments: where the region lies on the page and how it is
// combined with what is there.
struct RegionInfo {
  std::int32_t width, height, x, y;
  int op;
};

RegionInfo read_region_info(Cursor& c) {
  RegionInfo r;
  // The fields are unsigned in the stream. A value of 2^31 or more turns negative here, so that
  // size checks of the form width < 1 reject it along with zero.
  r.width = static_cast<std::int32_t>(c.u32());
  r.height = static_cast<std::int32_t>(c.u32());
  r.x = static_cast<std::int32_t>(c.u32());
  r.y = static_cast<std::int32_t>(c.u32());
  // The operator is the low three bits; the upper five are dropped.
  r.op = c.u8() & 7;
  return r;
}

}  // namespace

// Fills *seg from the header at offset and returns the position of the segment's data, or -1 if
// the header is malformed. Positions are relative to data. The segment keeps the data pointer and
// no copy, so the buffer must outlive it.
std::int64_t parse_jbig2_segment_header(const std::uint8_t* data, std::size_t size, std::size_t offset,
                                        Jbig2Segment* seg) {
  Cursor c{data, offset, size};
  *seg = Jbig2Segment{};
  // Globals and page segments end up in one list, so each segment has to remember which buffer its
  // positions refer to.
  seg->source = data;
  seg->number = c.u32();
  const std::uint8_t flags = c.u8();
  seg->type = flags & 0x3F;
  // Only peeked at, because the byte has two forms: in the short one it holds the count and the
  // retention flags together, in the long one it is the first byte of a 32-bit count.
  const std::uint8_t first = c.pos < size ? data[c.pos] : 0;
  std::uint32_t count = first >> 5;
  // The top three bits hold a count of 0 to 4, or 7 to announce the long form; 5 and 6 have no
  // meaning.
  if (count == 5 || count == 6) return -1;
  if (count == 7) {
    count = c.u32() & 0x1FFFFFFF;
    // Bounds the loop below and the memory of the referred list before anything is read on the
    // strength of this count.
    if (count > 100000) return -1;
    // One retention bit for each referred segment plus one for this segment, rounded up to whole
    // bytes. A count of 9 needs 10 bits: (9 + 1 + 7) / 8 = 2 bytes.
    const std::size_t retention = (count + 1 + 7) / 8;
    if (c.pos + retention > size) return -1;
    c.pos += retention;
  } else {
    c.u8();
  }
  // The width of a reference follows from this segment's own number, since a segment refers to
  // earlier, lower numbers. Segment 256 uses one byte for each, segment 257 two, segment 65537
  // four.
  const int ref_size = seg->number <= 256 ? 1 : (seg->number <= 65536 ? 2 : 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    // The cursor would go on yielding zeros past the end, which would look like references to
    // segment 0, so running out of data has to be caught here.
    if (c.pos >= size) return -1;
    seg->referred.push_back(ref_size == 1 ? c.u8() : ref_size == 2 ? c.u16() : c.u32());
  }
  // Bit 6 of the flags widens the page association from one byte to four. Reading the wrong width
  // would shift the length field that follows.
  seg->page = (flags & 0x40) ? c.u32() : c.u8();
  const std::uint32_t length = c.u32();
  seg->data_begin = c.pos;
  // All ones means that the length was not known when the header was written. The data is then
  // taken to run to the end of the buffer.
  if (length == 0xFFFFFFFFu) {
    seg->unknown_length = true;
    seg->data_end = size;
  } else if (static_cast<std::uint64_t>(c.pos) + length > size) {
    // Not an error yet: the header is kept and the end clamped to the buffer, and jbig2_decode
    // decides by segment type. The sum above is formed in 64 bits so that a huge length cannot
    // wrap.
    seg->truncated = true;
    seg->data_end = size;
  } else {
    seg->data_end = c.pos + length;
  }
  return static_cast<std::int64_t>(seg->data_begin);
}

// Appends to *segments without clearing it, so jbig2_decode can call it for the globals and then
// for the page data. The segment limit therefore covers both together.
bool parse_jbig2_segments(const std::uint8_t* data, std::size_t size, std::vector<Jbig2Segment>* segments) {
  std::size_t pos = 0;
  // 11 bytes is the shortest header: number 4, flags 1, count and retention 1, page 1, length 4. A
  // shorter tail is ignored as padding. pos cannot pass size, because data_end is clamped to it,
  // so the subtraction does not wrap.
  while (size - pos >= 11) {
    if (segments->size() >= codec_limits::kJbig2MaxSegments) return false;
    Jbig2Segment seg;
    if (parse_jbig2_segment_header(data, size, pos, &seg) < 0) return false;
    segments->push_back(seg);
    // With no length there is no way to tell where the next header starts, so this is the last
    // segment of its buffer.
    if (seg.unknown_length) break;
    pos = seg.data_end;
  }
  return true;
}

namespace {

// The Huffman table a selector names: `standard` for each selector value (0 where none), or
// the next of the referred-to code tables for the custom value.
const Jbig2HuffTable* select_table(unsigned value, std::initializer_list<int> standard, unsigned custom_value,
                                   const std::vector<const Jbig2HuffTable*>& custom, std::size_t* next_custom) {
  if (value == custom_value) {
    // Running out of custom tables gives null, as an undefined selector does. The null is not
    // reported here; the decoders check the tables they need before using them.
    if (*next_custom >= custom.size()) return nullptr;
    // Custom tables are handed out in the order the segment refers to them, so the select_table
    // calls that share one next_custom must stay in the order of the selector fields. Swapping two
    // calls would swap their tables.
    return custom[(*next_custom)++];
  }
  if (value >= standard.size()) return nullptr;
  // With {4, 5, 0}, selector 0 picks standard table 4, selector 1 picks table 5, and selector 2
  // hits the 0 and yields null.
  const int n = standard.begin()[value];
  return n > 0 ? &jbig2_standard_table(n) : nullptr;
}

// The symbol-ID code lengths of a Huffman text region (T.88 7.4.3.1.7), run-length coded by
// a table of 35 codes, then the codes themselves.
bool read_symbol_id_table(Jbig2BitReader& r, std::size_t count, Jbig2HuffTable* out) {
  std::vector<Jbig2HuffLine> runs;
  // 35 four-bit prefix lengths, one for each run code; the code's index is the value it decodes
  // to.
  for (int i = 0; i < 35; ++i) runs.push_back(Jbig2HuffLine{static_cast<int>(r.bits(4)), 0, i, Jbig2HuffLine::kNormal});
  const Jbig2HuffTable run_table(std::move(runs));
  std::vector<Jbig2HuffLine> lines;
  lines.reserve(count);
  int previous = 0;
  while (lines.size() < count) {
    std::int64_t code = 0;
    bool oob = false;
    if (!run_table.decode(r, &code, &oob) || oob) return false;
    int len = 0;
    std::uint32_t repeat = 1;
    // Codes 0 to 31 are a length for one symbol. 32 repeats the previous length 3 to 6 times, 33
    // gives 3 to 10 zero lengths, and 34 gives 11 to 138 of them. Code 33 followed by bits 010
    // adds 3 + 2 = 5 zeros.
    if (code < 32) {
      len = static_cast<int>(code);
    } else if (code == 32) {
      // There is no previous length to repeat before the first symbol.
      if (lines.empty()) return false;
      len = previous;
      repeat = 3 + r.bits(2);
    } else if (code == 33) {
      repeat = 3 + r.bits(3);
    } else {
      repeat = 11 + r.bits(7);
    }
    // A run may end exactly at the last symbol but not go beyond it, since a line's position in
    // the list is the symbol ID it decodes to.
    if (lines.size() + repeat > count) return false;
    for (std::uint32_t k = 0; k < repeat; ++k)
      lines.push_back(Jbig2HuffLine{len, 0, static_cast<std::int64_t>(lines.size()), Jbig2HuffLine::kNormal});
    // Also set after a run of zeros, so a code 32 that follows one repeats zero.
    previous = len;
  }
  // The text region's own data starts at the next whole byte, and the caller goes on with this
  // same reader.
  r.align();
  if (r.overrun()) return false;
  *out = Jbig2HuffTable(std::move(lines));
  return true;
}

}  // namespace

// Parses the segments of both buffers into one list, then handles them in order. Dictionaries,
// code tables and intermediate regions are kept by segment number for later segments to refer to,
// while immediate regions are composed onto the page. The page size comes from the caller. *out is
// written only on success.
bool jbig2_decode(const std::uint8_t* data, std::size_t size, const std::uint8_t* globals, std::size_t globals_size,
                  std::int32_t width, std::int32_t height, std::string* out, std::string* error) {
  // The size is checked before the page is allocated; the product below is formed in 64 bits.
  if (width < 1 || height < 1) return segments_fail(error, "bad size");
  if (width > codec_limits::kJbig2MaxSide || height > codec_limits::kJbig2MaxSide ||
      static_cast<std::int64_t>(width) * height > codec_limits::kJbig2MaxPagePixels)
    return segments_fail(error, "oversized");
  std::vector<Jbig2Segment> segments;
  // Globals come first in the list so that their dictionaries are already decoded when page
  // segments refer to them.
  if (globals && globals_size > 0 && !parse_jbig2_segments(globals, globals_size, &segments))
    return segments_fail(error, "bad globals segments");
  if (!parse_jbig2_segments(data, size, &segments)) return segments_fail(error, "bad segments");

  // One budget for the whole call. The decoders draw on it too, so many small segments cannot
  // together cost more than one page is allowed.
  Jbig2Work work{codec_limits::kJbig2MaxPageWork};
  Jbig2Packed page;
  page.reset(width, height);
  // std::map keeps its elements in place when others are added, so the pointers that inputs_of and
  // tables_of hand out stay valid while a segment decodes.
  std::map<std::uint32_t, std::vector<Jbig2Bitmap>> dictionaries;
  std::map<std::uint32_t, std::vector<Jbig2Bitmap>> pattern_dicts;
  std::map<std::uint32_t, Jbig2HuffTable> tables;
  std::map<std::uint32_t, Jbig2Bitmap> intermediates;
  // Totals over the whole call. They are not reduced when a segment number is used again and its
  // earlier entry replaced.
  std::int64_t stored_symbols = 0;
  bool any_region = false;

  std::int64_t stored_pixels = 0;
  // The symbols of the referred-to dictionaries; false when a segment names more symbols than
  // a page may hold (the same big dictionary referred to thousands of times, say).
  auto inputs_of = [&](const Jbig2Segment& seg, std::vector<const Jbig2Bitmap*>* inputs) {
    for (std::uint32_t ref : seg.referred) {
      auto it = dictionaries.find(ref);
      // References are not sorted by kind: one that names a code table or an unknown segment is
      // passed over here, and tables_of likewise takes only the tables.
      if (it == dictionaries.end()) continue;
      if (static_cast<std::int64_t>(inputs->size() + it->second.size()) > codec_limits::kJbig2MaxStoredSymbols)
        return false;
      for (const Jbig2Bitmap& b : it->second) inputs->push_back(&b);
    }
    return true;
  };
  auto tables_of = [&](const Jbig2Segment& seg) {
    std::vector<const Jbig2HuffTable*> v;
    for (std::uint32_t ref : seg.referred) {
      auto it = tables.find(ref);
      if (it != tables.end()) v.push_back(&it->second);
    }
    return v;
  };
  // Pixels kept for later segments, whether symbols, patterns or intermediate regions, count
  // against one limit. Nothing is added when the request is refused.
  auto charge = [&](std::int64_t pixels) {
    if (stored_pixels + pixels > codec_limits::kJbig2MaxStoredPixels) return false;
    stored_pixels += pixels;
    return true;
  };
  // A region onto the page, or kept for a refinement when the segment is intermediate.
  auto place = [&](const Jbig2Segment& seg, Jbig2Bitmap&& region, const RegionInfo& ri, bool intermediate) {
    if (intermediate) {
      if (!charge(static_cast<std::int64_t>(region.px.size()))) return false;
      intermediates[seg.number] = std::move(region);
      return true;
    }
    // Composing is priced at an eighth of the pixel count; the + 1 gives even the smallest region
    // a cost.
    if (!work.spend(static_cast<std::int64_t>(region.width) * region.height / 8 + 1)) return false;
    page.compose(region, ri.x, ri.y, ri.op);
    any_region = true;
    return true;
  };
  auto place_packed = [&](const Jbig2Packed& region, const RegionInfo& ri) {
    if (!work.spend(static_cast<std::int64_t>(region.width) * region.height / 8 + 1)) return false;
    page.compose(region, ri.x, ri.y, ri.op);
    any_region = true;
    return true;
  };
  // Regions composed onto the page may be as large as the page, or as a region held a byte a
  // pixel: a larger one is hostile, not worth its decoding.
  auto fits_page = [&](const RegionInfo& ri) {
    return static_cast<std::int64_t>(ri.width) * ri.height <=
           std::max(static_cast<std::int64_t>(width) * height, codec_limits::kJbig2MaxBitmapPixels);
  };
  // An immediate generic region is composed a row at a time as it decodes, never held whole.
  auto rows_onto_page = [&](const RegionInfo& ri) {
    // ri is captured by value because the returned callback outlives this call; page is captured
    // by reference because the rows must land in the real page.
    return [&page, ri](std::int64_t y, const std::uint8_t* row) { page.compose_bytes(row, ri.width, ri.x, ri.y + y, ri.op); };
  };

  for (const Jbig2Segment& seg : segments) {
    Cursor c{seg.source, seg.data_begin, seg.data_end};
    switch (seg.type) {
      case 0: {
        // A cut-off symbol dictionary fails the whole decode, since regions that refer to it would
        // pick wrong symbols.
        if (seg.truncated) return segments_fail(error, "truncated symbol dictionary");
        const std::uint16_t flags = c.u16();
        SymbolDictParams p;
        const bool huff = flags & 1;
        p.refagg = (flags >> 1) & 1;
        p.templ = (flags >> 10) & 3;
        p.rtempl = (flags >> 12) & 1;
        // The fields follow each other without markers, so each condition here decides where the
        // next field starts. The template pixels are present only for arithmetic coding: four
        // pairs for template 0, one for the others.
        if (!huff) p.at = read_at(c, p.templ == 0 ? 4 : 1);
        if (p.refagg && p.rtempl == 0) p.rat = read_at(c, 2);
        c.u32();  // SDNUMEXSYMS: the export flags decide
        p.num_new = c.u32();
        std::vector<const Jbig2Bitmap*> inputs;
        if (!inputs_of(seg, &inputs)) return segments_fail(error, "too many symbols");
        // The bit reader and the arithmetic decoder below start at the same byte. p.huff decides
        // which of them the symbol decoder reads from.
        Jbig2BitReader reader(seg.source, std::min(c.pos, c.end), seg.data_end);
        Jbig2HuffCoding hc;
        if (huff) {
          const auto custom = tables_of(seg);
          std::size_t next = 0;
          hc.reader = &reader;
          hc.dh = select_table((flags >> 2) & 3, {4, 5, 0}, 3, custom, &next);
          hc.dw = select_table((flags >> 4) & 3, {2, 3, 0}, 3, custom, &next);
          hc.bmsize = select_table((flags >> 6) & 1, {1}, 1, custom, &next);
          hc.agginst = select_table((flags >> 7) & 1, {1}, 1, custom, &next);
          p.huff = &hc;
        }
        MqDecoder mq;
        mq.start(seg.source, c.pos, seg.data_end);
        Jbig2Contexts contexts;
        std::vector<Jbig2Bitmap> exported;
        if (!decode_symbol_dictionary(p, inputs, mq, contexts, &exported, &work, error)) return false;
        stored_symbols += static_cast<std::int64_t>(exported.size());
        std::int64_t pixels = 0;
        for (const Jbig2Bitmap& b : exported) pixels += static_cast<std::int64_t>(b.px.size());
        if (stored_symbols > codec_limits::kJbig2MaxStoredSymbols || !charge(pixels))
          return segments_fail(error, "too many symbols");
        // Stored only after decoding has finished, as inputs may point into the entry that this
        // replaces.
        dictionaries[seg.number] = std::move(exported);
        break;
      }
      case 4:
      case 6:
      case 7: {
        if (seg.truncated) return segments_fail(error, "truncated text region");
        const RegionInfo ri = read_region_info(c);
        const std::uint16_t flags = c.u16();
        const bool huff = flags & 1;
        TextRegionParams p;
        p.refine = (flags >> 1) & 1;
        // Strip heights of 1, 2, 4 or 8.
        p.strips = 1 << ((flags >> 2) & 3);
        p.ref_corner = (flags >> 4) & 3;
        p.transposed = (flags >> 6) & 1;
        p.comb_op = (flags >> 7) & 3;
        p.default_pixel = static_cast<std::uint8_t>((flags >> 9) & 1);
        int dso = (flags >> 10) & 0x1F;
        // Sign-extends the five-bit field: 0x1F becomes 31 - 32 = -1, and 0x10 becomes -16.
        if (dso & 0x10) dso -= 32;
        p.ds_offset = dso;
        p.rtempl = (flags >> 15) & 1;
        const std::uint16_t hflags = huff ? c.u16() : 0;
        if (p.refine && p.rtempl == 0) p.rat = read_at(c, 2);
        p.num_instances = static_cast<std::int32_t>(c.u32());
        // A count of 2^31 or more turned negative in the cast. It is replaced by a value over
        // decode_text_region's limit of 2^24, so it is refused there as too many.
        if (p.num_instances < 0) p.num_instances = std::int64_t{1} << 31;
        p.width = ri.width;
        p.height = ri.height;
        std::vector<const Jbig2Bitmap*> symbols;
        if (!inputs_of(seg, &symbols)) return segments_fail(error, "too many symbols");
        // The bits needed to number the symbols, rounded up: 5 symbols need 3, since 2^2 < 5 <=
        // 2^3. With one symbol or none the ID takes no bits.
        p.symcodelen = symbols.size() <= 1 ? 0 : [&] {
          int n = 0;
          while ((std::uint64_t{1} << n) < symbols.size()) ++n;
          return n;
        }();
        Jbig2BitReader reader(seg.source, std::min(c.pos, c.end), seg.data_end);
        Jbig2HuffCoding hc;
        Jbig2HuffTable ids;
        if (huff) {
          const auto custom = tables_of(seg);
          std::size_t next = 0;
          hc.reader = &reader;
          hc.fs = select_table(hflags & 3, {6, 7, 0}, 3, custom, &next);
          hc.ds = select_table((hflags >> 2) & 3, {8, 9, 10}, 3, custom, &next);
          hc.dt = select_table((hflags >> 4) & 3, {11, 12, 13}, 3, custom, &next);
          hc.rdw = select_table((hflags >> 6) & 3, {14, 15, 0}, 3, custom, &next);
          hc.rdh = select_table((hflags >> 8) & 3, {14, 15, 0}, 3, custom, &next);
          hc.rdx = select_table((hflags >> 10) & 3, {14, 15, 0}, 3, custom, &next);
          hc.rdy = select_table((hflags >> 12) & 3, {14, 15, 0}, 3, custom, &next);
          hc.rsize = select_table((hflags >> 14) & 1, {1}, 1, custom, &next);
          // The ID code lengths come first in the Huffman data, so they must be read before the
          // region is decoded from the same reader.
          if (!read_symbol_id_table(reader, symbols.size(), &ids))
            return segments_fail(error, "bad symbol ID table");
          hc.ids = &ids;
          p.huff = &hc;
        }
        MqDecoder mq;
        mq.start(seg.source, c.pos, seg.data_end);
        Jbig2Contexts contexts;
        // An intermediate region is held one byte a pixel, the form that refinement takes as its
        // reference. An immediate one goes into a packed bitmap, which may be as large as the
        // page.
        if (seg.type == 4) {
          Jbig2Bitmap region;
          if (!decode_text_region(p, symbols, mq, contexts, &region, &work, error)) return false;
          if (!place(seg, std::move(region), ri, true)) return segments_fail(error, "work budget");
        } else {
          if (!fits_page(ri)) return segments_fail(error, "text region bad size");
          Jbig2Packed region;
          if (!decode_text_region(p, symbols, mq, contexts, &region, &work, error)) return false;
          if (!place_packed(region, ri)) return segments_fail(error, "work budget");
        }
        break;
      }
      case 16: {
        if (seg.truncated) return segments_fail(error, "truncated pattern dictionary");
        const std::uint8_t flags = c.u8();
        PatternDictParams p;
        p.mmr = flags & 1;
        p.templ = (flags >> 1) & 3;
        p.width = c.u8();
        p.height = c.u8();
        p.graymax = c.u32();
        std::vector<Jbig2Bitmap> patterns;
        if (!decode_pattern_dictionary(p, seg.source, std::min(c.pos, c.end), seg.data_end, &patterns, &work, error))
          return false;
        std::int64_t pixels = 0;
        for (const Jbig2Bitmap& b : patterns) pixels += static_cast<std::int64_t>(b.px.size());
        if (!charge(pixels)) return segments_fail(error, "too many patterns");
        pattern_dicts[seg.number] = std::move(patterns);
        break;
      }
      case 20:
      case 22:
      case 23: {
        if (seg.truncated) return segments_fail(error, "truncated halftone region");
        const RegionInfo ri = read_region_info(c);
        const std::uint8_t flags = c.u8();
        HalftoneParams p;
        p.width = ri.width;
        p.height = ri.height;
        p.mmr = flags & 1;
        p.templ = (flags >> 1) & 3;
        p.enable_skip = (flags >> 3) & 1;
        p.comb_op = (flags >> 4) & 7;
        p.default_pixel = static_cast<std::uint8_t>((flags >> 7) & 1);
        p.grid_width = c.u32();
        p.grid_height = c.u32();
        p.grid_x = static_cast<std::int32_t>(c.u32());
        p.grid_y = static_cast<std::int32_t>(c.u32());
        p.step_x = c.u16();
        p.step_y = c.u16();
        const std::vector<Jbig2Bitmap>* patterns = nullptr;
        for (std::uint32_t ref : seg.referred) {
          auto it = pattern_dicts.find(ref);
          // If several pattern dictionaries are referred to, the last one is used.
          if (it != pattern_dicts.end()) patterns = &it->second;
        }
        if (!patterns) return segments_fail(error, "halftone without pattern dictionary");
        Jbig2Bitmap region;
        if (!decode_halftone_region(p, *patterns, seg.source, std::min(c.pos, c.end), seg.data_end, &region, &work,
                                    error))
          return false;
        if (!place(seg, std::move(region), ri, seg.type == 20)) return segments_fail(error, "work budget");
        break;
      }
      case 36:
      case 38:
      case 39: {
        if (seg.truncated) return segments_fail(error, "truncated generic region");
        const RegionInfo ri = read_region_info(c);
        const bool has_flags = c.pos < c.end;
        const std::uint8_t flags = c.u8();
        const bool intermediate = seg.type == 36;
        if (!intermediate && !fits_page(ri)) return segments_fail(error, "generic decode failed");
        Jbig2Bitmap region;
        if (flags & 1) {
          if (intermediate) {
            if (!decode_generic_mmr(seg.source, c.pos, seg.data_end, ri.width, ri.height, &region, nullptr, &work))
              return segments_fail(error, work.remaining == 0 ? "work budget" : "generic decode failed");
          } else {
            // Composition is charged before the rows reach the page.
            if (!work.spend(static_cast<std::int64_t>(ri.width) * ri.height / 8 + 1))
              return segments_fail(error, "work budget");
            std::int64_t y = 0;
            // The callback counts the rows itself, as it is handed only the row. y is 64-bit,
            // which makes ri.y + y a 64-bit sum.
            if (!decode_generic_mmr_rows(seg.source, c.pos, seg.data_end, ri.width, ri.height, nullptr, &work,
                                         [&](const std::uint8_t* row) { page.compose_row(row, ri.width, ri.x, ri.y + y++, ri.op); }))
              return segments_fail(error, work.remaining == 0 ? "work budget" : "generic decode failed");
            // place() is bypassed on this path, so the flag has to be set here; without it a page
            // holding just this region would be reported as empty.
            any_region = true;
            break;
          }
        } else {
          const int templ = has_flags ? (flags >> 1) & 3 : 0;
          const bool tpgdon = has_flags && ((flags >> 3) & 1);
          const Jbig2At at = read_at(c, templ == 0 ? 4 : 1);
          MqDecoder mq;
          mq.start(seg.source, c.pos, seg.data_end);
          // New contexts for each region, all zero, one for each value of a 16-bit context.
          std::vector<std::uint8_t> cx(65536, 0);
          if (!intermediate) {
            // Composition is charged before the rows reach the page.
            if (!work.spend(static_cast<std::int64_t>(ri.width) * ri.height / 8 + 1))
              return segments_fail(error, "work budget");
            if (!decode_generic_rows(mq, cx, ri.width, ri.height, templ, tpgdon, at, &work, nullptr, rows_onto_page(ri)))
              return segments_fail(error, work.remaining == 0 ? "work budget" : "generic decode failed");
            any_region = true;
            break;
          }
          if (!decode_generic_region(mq, cx, ri.width, ri.height, templ, tpgdon, at, &region, &work))
            return segments_fail(error, work.remaining == 0 ? "work budget" : "generic decode failed");
        }
        // Only intermediate regions get here, as both immediate paths have left the switch; hence
        // the fixed true.
        if (!place(seg, std::move(region), ri, true)) return segments_fail(error, "work budget");
        break;
      }
      case 40:
      case 42:
      case 43: {
        if (seg.truncated) return segments_fail(error, "truncated refinement region");
        const RegionInfo ri = read_region_info(c);
        const std::uint8_t flags = c.u8();
        const int templ = flags & 1;
        const bool tpgron = (flags >> 1) & 1;
        const Jbig2At at = templ == 0 ? read_at(c, 2) : Jbig2At{};
        // The reference: the referred-to intermediate region, or the page where this region lies.
        Jbig2Bitmap reference;
        const Jbig2Bitmap* ref = nullptr;
        for (std::uint32_t r : seg.referred) {
          auto it = intermediates.find(r);
          if (it != intermediates.end()) ref = &it->second;
        }
        if (!ref) {
          // The crop allocates the region's full size, so the size is checked and the cost charged
          // before it is made.
          if (ri.width < 1 || ri.height < 1 ||
              static_cast<std::int64_t>(ri.width) * ri.height > codec_limits::kJbig2MaxBitmapPixels)
            return segments_fail(error, "refinement size");
          if (!work.spend(static_cast<std::int64_t>(ri.width) * ri.height / 8 + 1))
            return segments_fail(error, "work budget");
          // A copy of the page as it stands now, so the result depends on which regions were
          // composed before this segment.
          page.crop(ri.x, ri.y, ri.width, ri.height, &reference);
          ref = &reference;
        }
        MqDecoder mq;
        mq.start(seg.source, c.pos, seg.data_end);
        std::vector<std::uint8_t> cx(65536, 0);
        Jbig2Bitmap region;
        if (!decode_refinement(ri.width, ri.height, templ, *ref, 0, 0, at, mq, cx, &region, &work, tpgron))
          return segments_fail(error, work.remaining == 0 ? "work budget" : "refinement decode failed");
        if (!place(seg, std::move(region), ri, seg.type == 40)) return segments_fail(error, "work budget");
        break;
      }
      case 48: {
        // Width, height and the two resolutions are skipped; the caller's size is used.
        c.u32();
        c.u32();
        c.u32();
        c.u32();
        const std::uint8_t flags = c.u8();
        // Bit 2 makes the default pixel 1. The reset wipes what was composed earlier, so this
        // segment has to come before the page's regions.
        if (flags & 4) page.reset(width, height, 1);
        if (!work.spend(static_cast<std::int64_t>(width) * height / 16 + 1)) return segments_fail(error, "work budget");
        break;
      }
      case 53: {
        Jbig2HuffTable t;
        if (!parse_jbig2_code_table(seg.source, c.pos, seg.data_end, &t)) return segments_fail(error, "bad code table");
        if (tables.size() >= 4096) return segments_fail(error, "too many code tables");
        tables[seg.number] = std::move(t);
        break;
      }
      // Other types, such as the end-of-page and end-of-stripe markers, carry nothing to draw and
      // are passed over.
      default:
        break;
    }
  }
  // A stream that parses but draws nothing is a failure, so the caller does not mistake a blank
  // page for a decoded one.
  if (!any_region) return segments_fail(error, "no decodable region");
  out->swap(page.bits);
  return true;
}

}  // namespace pdfi
