// The JBIG2 decoder (ITU-T T.88), arithmetic-coded subset: generic regions, symbol
// dictionaries and text regions with symbol refinement, in the embedded stream organisation
// that PDF uses. Huffman coding, MMR, halftones and refinement-region segments are refused.
//
// Layers: the MQ arithmetic decoder, integer and symbol-ID decoding, generic and refinement
// region decoding (jbig2_arith.cpp); symbol dictionaries and text regions (jbig2_symbols.cpp);
// segment headers and page composition (jbig2_segments.cpp).
//
// Every decode of one page shares a work budget (Jbig2Work): decoded pixels, composed pixels
// and stored symbols are charged to it, so a hostile stream fails fast instead of spinning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pdfi {

// One byte per pixel, rows without padding; 0 white, 1 black.
struct Jbig2Bitmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> px;

  void reset(std::int32_t w, std::int32_t h, std::uint8_t value = 0);
  std::uint8_t get(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
  // Combines `region` at (x, y): 0 OR, 1 AND, 2 XOR, 3 XNOR, 4 and above REPLACE. Pixels
  // outside this bitmap are dropped.
  void compose(const Jbig2Bitmap& region, std::int64_t x, std::int64_t y, int op);
};

// The work budget of one page's decoding.
struct Jbig2Work {
  std::int64_t remaining;
  // False (and the budget exhausted) when `units` do not fit any more.
  bool spend(std::int64_t units) {
    if (units < 0 || units > remaining) {
      remaining = 0;
      return false;
    }
    remaining -= units;
    return true;
  }
};

// The MQ decoder of T.88 Annex E over data[begin, end). Bytes past the end read as 0xFF, so
// data that breaks off decodes on without error.
class MqDecoder {
 public:
  void start(const std::uint8_t* data, std::size_t begin, std::size_t end);
  // One decision with context byte `cx` ((state index << 1) | MPS), which is updated.
  int decode(std::uint8_t& cx);

 private:
  std::uint8_t byte_at(std::size_t pos) const { return pos < end_ ? data_[pos] : 0xFF; }
  void byte_in();
  const std::uint8_t* data_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint32_t c_ = 0;
  std::uint32_t a_ = 0;
  int ct_ = 0;
};

// Context vectors of one segment by id (0 IADH ... 12 IARDY, 13 IAID, 14 symbol generic
// contexts, 15 refinement contexts). A new id gets a zero-filled vector of `size`.
struct Jbig2Contexts {
  std::map<int, std::vector<std::uint8_t>> store;
  std::vector<std::uint8_t>& get(int id, std::size_t size = 65536);
};

enum Jbig2CtxId : int {
  kIADH = 0, kIADW, kIAEX, kIAAI, kIADT, kIAFS, kIADS, kIAIT, kIARI, kIARDW, kIARDH, kIARDX, kIARDY,
  kIAID, kSymbolGeneric, kRefinement
};

using Jbig2At = std::vector<std::pair<int, int>>;  // adaptive pixels (dx, dy)

// Integer decoding (T.88 A.2); `*oob` is set for the out-of-band value (and values outside the
// 32-bit range), which return 0.
std::int32_t decode_jbig2_integer(MqDecoder& mq, std::vector<std::uint8_t>& cx, bool* oob);
// Symbol-ID decoding (T.88 A.3) with `length` bits.
std::uint32_t decode_jbig2_symbol_id(MqDecoder& mq, std::vector<std::uint8_t>& cx, int length);

// Generic region decoding (T.88 6.2, arithmetic): `cx` has 65536 entries. The adaptive pixels
// keep their own bit positions in the context number (those of T.88), wherever they point.
// False for a size out of range or when the work budget runs out.
bool decode_generic_region(MqDecoder& mq, std::vector<std::uint8_t>& cx, std::int32_t width, std::int32_t height,
                           int templ, bool tpgdon, const Jbig2At& at, Jbig2Bitmap* out, Jbig2Work* work);

// Generic refinement decoding (T.88 6.3) without typical prediction.
bool decode_refinement(std::int32_t width, std::int32_t height, int templ, const Jbig2Bitmap& reference,
                       std::int32_t dx, std::int32_t dy, const Jbig2At& at, MqDecoder& mq,
                       std::vector<std::uint8_t>& cx, Jbig2Bitmap* out, Jbig2Work* work);

// Symbol dictionary decoding (T.88 6.5, arithmetic). `inputs` are borrowed; `exported`
// receives the exported symbols.
struct SymbolDictParams {
  bool refagg = false;
  std::uint32_t num_new = 0;
  int templ = 0;
  Jbig2At at;
  int rtempl = 0;
  Jbig2At rat;
};
bool decode_symbol_dictionary(const SymbolDictParams& p, const std::vector<const Jbig2Bitmap*>& inputs,
                              MqDecoder& mq, Jbig2Contexts& contexts, std::vector<Jbig2Bitmap>* exported,
                              Jbig2Work* work, std::string* error);

// Text region decoding (T.88 6.4, arithmetic).
struct TextRegionParams {
  bool refine = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t default_pixel = 0;
  std::int64_t num_instances = 0;
  std::int32_t strips = 1;
  int symcodelen = 0;
  bool transposed = false;
  std::int32_t ds_offset = 0;
  int ref_corner = 0;
  int comb_op = 0;
  int rtempl = 0;
  Jbig2At rat;
};
bool decode_text_region(const TextRegionParams& p, const std::vector<const Jbig2Bitmap*>& symbols, MqDecoder& mq,
                        Jbig2Contexts& contexts, Jbig2Bitmap* out, Jbig2Work* work, std::string* error);

// One parsed segment header.
struct Jbig2Segment {
  std::uint32_t number = 0;
  std::uint8_t type = 0;
  std::uint32_t page = 0;
  std::vector<std::uint32_t> referred;
  std::size_t data_begin = 0;
  std::size_t data_end = 0;
  bool unknown_length = false;
  bool truncated = false;
  const std::uint8_t* source = nullptr;
};

// Parses the header at `offset`; the offset of the segment data, or -1 for a malformed header.
std::int64_t parse_jbig2_segment_header(const std::uint8_t* data, std::size_t size, std::size_t offset,
                                        Jbig2Segment* seg);
bool parse_jbig2_segments(const std::uint8_t* data, std::size_t size, std::vector<Jbig2Segment>* segments);

// Decodes an embedded JBIG2 stream with its optional globals into `out`: height rows of
// ceil(width / 8) bytes, a set bit for a black pixel. False with a reason in *error.
bool jbig2_decode(const std::uint8_t* data, std::size_t size, const std::uint8_t* globals, std::size_t globals_size,
                  std::int32_t width, std::int32_t height, std::string* out, std::string* error = nullptr);

}  // namespace pdfi
