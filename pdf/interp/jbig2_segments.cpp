// JBIG2 segment headers and page composition (see jbig2.h).
#include <algorithm>
#include <map>

#include "pdf/interp/codec_limits.h"
#include "pdf/interp/jbig2.h"

namespace pdfi {

namespace {

// A read cursor whose reads past the end yield zero bytes and never move past the end.
struct Cursor {
  const std::uint8_t* data;
  std::size_t pos;
  std::size_t end;
  std::uint8_t u8() { return pos < end ? data[pos++] : 0; }
  std::uint16_t u16() {
    const unsigned hi = u8();
    return static_cast<std::uint16_t>(hi << 8 | u8());
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | u8();
    return v;
  }
  std::int8_t s8() { return static_cast<std::int8_t>(u8()); }
};

bool segments_fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

Jbig2At read_at(Cursor& c, int pairs) {
  Jbig2At at;
  for (int i = 0; i < pairs; ++i) {
    const int x = c.s8();
    const int y = c.s8();
    at.emplace_back(x, y);
  }
  return at;
}

struct RegionInfo {
  std::int32_t width, height, x, y;
  int op;
};

RegionInfo read_region_info(Cursor& c) {
  RegionInfo r;
  r.width = static_cast<std::int32_t>(c.u32());
  r.height = static_cast<std::int32_t>(c.u32());
  r.x = static_cast<std::int32_t>(c.u32());
  r.y = static_cast<std::int32_t>(c.u32());
  r.op = c.u8() & 7;
  return r;
}

}  // namespace

std::int64_t parse_jbig2_segment_header(const std::uint8_t* data, std::size_t size, std::size_t offset,
                                        Jbig2Segment* seg) {
  Cursor c{data, offset, size};
  *seg = Jbig2Segment{};
  seg->source = data;
  seg->number = c.u32();
  const std::uint8_t flags = c.u8();
  seg->type = flags & 0x3F;
  const std::uint8_t first = c.pos < size ? data[c.pos] : 0;
  std::uint32_t count = first >> 5;
  if (count == 5 || count == 6) return -1;
  if (count == 7) {
    count = c.u32() & 0x1FFFFFFF;
    if (count > 100000) return -1;
    const std::size_t retention = (count + 1 + 7) / 8;
    if (c.pos + retention > size) return -1;
    c.pos += retention;
  } else {
    c.u8();
  }
  const int ref_size = seg->number <= 256 ? 1 : (seg->number <= 65536 ? 2 : 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (c.pos >= size) return -1;
    seg->referred.push_back(ref_size == 1 ? c.u8() : ref_size == 2 ? c.u16() : c.u32());
  }
  seg->page = (flags & 0x40) ? c.u32() : c.u8();
  const std::uint32_t length = c.u32();
  seg->data_begin = c.pos;
  if (length == 0xFFFFFFFFu) {
    seg->unknown_length = true;
    seg->data_end = size;
  } else if (static_cast<std::uint64_t>(c.pos) + length > size) {
    seg->truncated = true;
    seg->data_end = size;
  } else {
    seg->data_end = c.pos + length;
  }
  return static_cast<std::int64_t>(seg->data_begin);
}

bool parse_jbig2_segments(const std::uint8_t* data, std::size_t size, std::vector<Jbig2Segment>* segments) {
  std::size_t pos = 0;
  while (size - pos >= 11) {
    if (segments->size() >= codec_limits::kJbig2MaxSegments) return false;
    Jbig2Segment seg;
    if (parse_jbig2_segment_header(data, size, pos, &seg) < 0) return false;
    segments->push_back(seg);
    if (seg.unknown_length) break;
    pos = seg.data_end;
  }
  return true;
}

bool jbig2_decode(const std::uint8_t* data, std::size_t size, const std::uint8_t* globals, std::size_t globals_size,
                  std::int32_t width, std::int32_t height, std::string* out, std::string* error) {
  if (width < 1 || height < 1) return segments_fail(error, "bad size");
  if (static_cast<std::int64_t>(width) * height > codec_limits::kJbig2MaxBitmapPixels)
    return segments_fail(error, "oversized");
  std::vector<Jbig2Segment> segments;
  if (globals && globals_size > 0 && !parse_jbig2_segments(globals, globals_size, &segments))
    return segments_fail(error, "bad globals segments");
  if (!parse_jbig2_segments(data, size, &segments)) return segments_fail(error, "bad segments");

  Jbig2Work work{codec_limits::kJbig2MaxPageWork};
  Jbig2Bitmap page;
  page.reset(width, height);
  std::map<std::uint32_t, std::vector<Jbig2Bitmap>> dictionaries;
  std::int64_t stored_symbols = 0;
  bool any_region = false;

  std::int64_t stored_pixels = 0;
  // The symbols of the referred-to dictionaries; false when a segment names more symbols than
  // a page may hold (the same big dictionary referred to thousands of times, say).
  auto inputs_of = [&](const Jbig2Segment& seg, std::vector<const Jbig2Bitmap*>* inputs) {
    for (std::uint32_t ref : seg.referred) {
      auto it = dictionaries.find(ref);
      if (it == dictionaries.end()) continue;
      if (static_cast<std::int64_t>(inputs->size() + it->second.size()) > codec_limits::kJbig2MaxStoredSymbols)
        return false;
      for (const Jbig2Bitmap& b : it->second) inputs->push_back(&b);
    }
    return true;
  };

  for (const Jbig2Segment& seg : segments) {
    Cursor c{seg.source, seg.data_begin, seg.data_end};
    switch (seg.type) {
      case 0: {
        if (seg.truncated) return segments_fail(error, "truncated symbol dictionary");
        const std::uint16_t flags = c.u16();
        if (flags & 1) return segments_fail(error, "Huffman symbol dictionary unsupported");
        SymbolDictParams p;
        p.refagg = (flags >> 1) & 1;
        p.templ = (flags >> 10) & 3;
        p.rtempl = (flags >> 12) & 1;
        p.at = read_at(c, p.templ == 0 ? 4 : 1);
        if (p.refagg && p.rtempl == 0) p.rat = read_at(c, 2);
        c.u32();  // SDNUMEXSYMS: the export flags decide
        p.num_new = c.u32();
        std::vector<const Jbig2Bitmap*> inputs;
        if (!inputs_of(seg, &inputs)) return segments_fail(error, "too many symbols");
        MqDecoder mq;
        mq.start(seg.source, c.pos, seg.data_end);
        Jbig2Contexts contexts;
        std::vector<Jbig2Bitmap> exported;
        if (!decode_symbol_dictionary(p, inputs, mq, contexts, &exported, &work, error)) return false;
        stored_symbols += static_cast<std::int64_t>(exported.size());
        for (const Jbig2Bitmap& b : exported) stored_pixels += static_cast<std::int64_t>(b.px.size());
        if (stored_symbols > codec_limits::kJbig2MaxStoredSymbols || stored_pixels > codec_limits::kJbig2MaxStoredPixels)
          return segments_fail(error, "too many symbols");
        dictionaries[seg.number] = std::move(exported);
        break;
      }
      case 4:
      case 6:
      case 7: {
        if (seg.truncated) return segments_fail(error, "truncated text region");
        const RegionInfo ri = read_region_info(c);
        const std::uint16_t flags = c.u16();
        if (flags & 1) return segments_fail(error, "Huffman text region unsupported");
        TextRegionParams p;
        p.refine = (flags >> 1) & 1;
        p.strips = 1 << ((flags >> 2) & 3);
        p.ref_corner = (flags >> 4) & 3;
        p.transposed = (flags >> 6) & 1;
        p.comb_op = (flags >> 7) & 3;
        p.default_pixel = static_cast<std::uint8_t>((flags >> 9) & 1);
        int dso = (flags >> 10) & 0x1F;
        if (dso & 0x10) dso -= 32;
        p.ds_offset = dso;
        p.rtempl = (flags >> 15) & 1;
        if (p.refine && p.rtempl == 0) p.rat = read_at(c, 2);
        p.num_instances = static_cast<std::int32_t>(c.u32());
        if (p.num_instances < 0) p.num_instances = std::int64_t{1} << 31;
        p.width = ri.width;
        p.height = ri.height;
        std::vector<const Jbig2Bitmap*> symbols;
        if (!inputs_of(seg, &symbols)) return segments_fail(error, "too many symbols");
        p.symcodelen = symbols.size() <= 1 ? 0 : [&] {
          int n = 0;
          while ((std::uint64_t{1} << n) < symbols.size()) ++n;
          return n;
        }();
        MqDecoder mq;
        mq.start(seg.source, c.pos, seg.data_end);
        Jbig2Contexts contexts;
        Jbig2Bitmap region;
        if (!decode_text_region(p, symbols, mq, contexts, &region, &work, error)) return false;
        if (!work.spend(static_cast<std::int64_t>(region.width) * region.height / 8 + 1))
          return segments_fail(error, "work budget");
        page.compose(region, ri.x, ri.y, ri.op);
        any_region = true;
        break;
      }
      case 16:
        break;
      case 20:
      case 22:
      case 23:
        return segments_fail(error, "halftone region unsupported");
      case 36:
      case 38:
      case 39: {
        if (seg.truncated) return segments_fail(error, "truncated generic region");
        const RegionInfo ri = read_region_info(c);
        const bool has_flags = c.pos < c.end;
        const std::uint8_t flags = c.u8();
        if (flags & 1) return segments_fail(error, "MMR generic region unsupported");
        const int templ = has_flags ? (flags >> 1) & 3 : 0;
        const bool tpgdon = has_flags && ((flags >> 3) & 1);
        const Jbig2At at = read_at(c, templ == 0 ? 4 : 1);
        MqDecoder mq;
        mq.start(seg.source, c.pos, seg.data_end);
        std::vector<std::uint8_t> cx(65536, 0);
        Jbig2Bitmap region;
        if (!decode_generic_region(mq, cx, ri.width, ri.height, templ, tpgdon, at, &region, &work))
          return segments_fail(error, work.remaining == 0 ? "work budget" : "generic decode failed");
        if (!work.spend(static_cast<std::int64_t>(region.width) * region.height / 8 + 1))
          return segments_fail(error, "work budget");
        page.compose(region, ri.x, ri.y, ri.op);
        any_region = true;
        break;
      }
      case 40:
      case 42:
      case 43:
        return segments_fail(error, "refinement region unsupported");
      case 48: {
        c.u32();
        c.u32();
        c.u32();
        c.u32();
        const std::uint8_t flags = c.u8();
        if (flags & 4) std::fill(page.px.begin(), page.px.end(), 1);
        if (!work.spend(static_cast<std::int64_t>(page.px.size()) / 16 + 1)) return segments_fail(error, "work budget");
        break;
      }
      default:
        break;
    }
  }
  if (!any_region) return segments_fail(error, "no decodable region");
  const std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
  std::string packed(row * static_cast<std::size_t>(height), '\0');
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = page.px.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    char* dst = packed.data() + static_cast<std::size_t>(y) * row;
    for (std::int32_t x = 0; x < width; ++x)
      if (src[x]) dst[x >> 3] = static_cast<char>(dst[x >> 3] | (0x80 >> (x & 7)));
  }
  out->swap(packed);
  return true;
}

}  // namespace pdfi
