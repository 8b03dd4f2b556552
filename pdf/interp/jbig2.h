// The JBIG2 decoder (ITU-T T.88) in the embedded stream organisation that PDF uses: generic
// regions (arithmetic and MMR), symbol dictionaries and text regions (arithmetic and Huffman,
// with refinement), refinement regions, pattern dictionaries and halftone regions, custom
// Huffman tables.
//
// Layers: the MQ arithmetic decoder, integer and symbol-ID decoding, generic and refinement
// region decoding (jbig2_arith.cpp); bit reading, Huffman tables and MMR (jbig2_huffman.cpp);
// symbol dictionaries and text regions (jbig2_symbols.cpp); pattern dictionaries and halftone
// regions (jbig2_halftone.cpp); segment headers and page composition (jbig2_segments.cpp).
//
// Every decode of one page shares a work budget (Jbig2Work): decoded pixels, composed pixels
// and stored symbols are charged to it, so a hostile stream fails fast instead of spinning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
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

// A bitmap of one bit a pixel: rows of `stride` = ceil(width / 8) bytes, the first pixel in
// the high bit, a set bit black. The page and the regions composed onto it are held so: a
// page scanned at 1,200 dpi takes 17 MB, not 135.
struct Jbig2Packed {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::size_t stride = 0;
  std::string bits;

  void reset(std::int32_t w, std::int32_t h, std::uint8_t value = 0);
  std::uint8_t get(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const auto byte = static_cast<std::uint8_t>(bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x >> 3)]);
    return static_cast<std::uint8_t>(byte >> (7 - (x & 7)) & 1);
  }
  // Combines `count` packed pixels of `src` (high bit first) at (x, y), with the operators of
  // Jbig2Bitmap::compose; pixels outside are dropped.
  void compose_row(const std::uint8_t* src, std::int64_t count, std::int64_t x, std::int64_t y, int op);
  // The same for one pixel a byte (0 or 1).
  void compose_bytes(const std::uint8_t* src, std::int64_t count, std::int64_t x, std::int64_t y, int op);
  void compose(const Jbig2Packed& region, std::int64_t x, std::int64_t y, int op);
  void compose(const Jbig2Bitmap& region, std::int64_t x, std::int64_t y, int op);
  // The w x h pixels at (x, y) one a byte, 0 outside this bitmap.
  void crop(std::int64_t x, std::int64_t y, std::int32_t w, std::int32_t h, Jbig2Bitmap* out) const;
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

struct MqQeRow {
  std::uint16_t qe;
  std::uint8_t nmps, nlps, swtch;
};

// The MQ coder's probability states, T.88 Table E.1.
inline constexpr MqQeRow kMqQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// The MQ decoder of T.88 Annex E over data[begin, end). Bytes past the end read as 0xFF, so
// data that breaks off decodes on without error.
class MqDecoder {
 public:
  void start(const std::uint8_t* data, std::size_t begin, std::size_t end);
  // One decision with context byte `cx` ((state index << 1) | MPS), which is updated. The
  // most frequent outcome, the more probable symbol with no renormalisation, is taken here
  // without a call: regions make one decision per pixel.
  int decode(std::uint8_t& cx) {
    const unsigned index = (cx >> 1) > 46 ? 46u : static_cast<unsigned>(cx >> 1);
    const std::uint32_t a = a_ - kMqQe[index].qe;
    if ((c_ >> 16) < a && (a & 0x8000)) {
      a_ = a;
      return cx & 1;
    }
    return decode_rest(cx);
  }

 private:
  int decode_rest(std::uint8_t& cx);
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
// Pixels set in `skip` (as large as the region) are not decoded and stay 0.
bool decode_generic_region(MqDecoder& mq, std::vector<std::uint8_t>& cx, std::int32_t width, std::int32_t height,
                           int templ, bool tpgdon, const Jbig2At& at, Jbig2Bitmap* out, Jbig2Work* work,
                           const Jbig2Bitmap* skip = nullptr);
// The same, each row handed to `row` (y, one pixel a byte) as soon as it is decoded: only the
// rows the template reaches are held, so a region may be as large as a page
// (codec_limits::kJbig2MaxPagePixels).
using Jbig2RowSink = std::function<void(std::int64_t y, const std::uint8_t* row)>;
bool decode_generic_rows(MqDecoder& mq, std::vector<std::uint8_t>& cx, std::int32_t width, std::int32_t height,
                         int templ, bool tpgdon, const Jbig2At& at, Jbig2Work* work, const Jbig2Bitmap* skip,
                         const Jbig2RowSink& row);

// Generic refinement decoding (T.88 6.3), with typical prediction when `tpgron`.
bool decode_refinement(std::int32_t width, std::int32_t height, int templ, const Jbig2Bitmap& reference,
                       std::int32_t dx, std::int32_t dy, const Jbig2At& at, MqDecoder& mq,
                       std::vector<std::uint8_t>& cx, Jbig2Bitmap* out, Jbig2Work* work, bool tpgron = false);

// Most-significant-bit-first reading of Huffman-coded and uncompressed data over
// data[begin, end). Reads past the end give 0 bits and set overrun().
class Jbig2BitReader {
 public:
  Jbig2BitReader(const std::uint8_t* data, std::size_t begin, std::size_t end)
      : data_(data), pos_(static_cast<std::uint64_t>(begin) * 8), end_(static_cast<std::uint64_t>(end) * 8) {}
  int bit() {
    if (pos_ >= end_) {
      overrun_ = true;
      return 0;
    }
    const int b = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
    ++pos_;
    return b;
  }
  // Up to 32 bits.
  std::uint32_t bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 1 | static_cast<std::uint32_t>(bit());
    return v;
  }
  void align() { pos_ = (pos_ + 7) & ~std::uint64_t{7}; }
  // The byte at the reading position (after align()).
  std::size_t byte_pos() const { return static_cast<std::size_t>(pos_ >> 3); }
  std::size_t end_byte() const { return static_cast<std::size_t>(end_ >> 3); }
  void skip_bytes(std::uint64_t n) {
    const std::uint64_t room = pos_ < end_ ? (end_ - pos_) / 8 : 0;
    if (n > room) {
      overrun_ = true;
      pos_ = end_;
    } else {
      pos_ += n * 8;
    }
  }
  bool overrun() const { return overrun_; }
  const std::uint8_t* data() const { return data_; }

 private:
  const std::uint8_t* data_;
  std::uint64_t pos_;
  std::uint64_t end_;
  bool overrun_ = false;
};

// One line of a Huffman table (T.88 B.2): a prefix of `preflen` bits (0: the line has no
// code) followed by `rangelen` bits added to `low`; a lower-range line subtracts them.
struct Jbig2HuffLine {
  enum Kind : std::uint8_t { kNormal, kLower, kUpper, kOob };
  int preflen = 0;
  int rangelen = 0;
  std::int64_t low = 0;
  Kind kind = kNormal;
};

class Jbig2HuffTable {
 public:
  Jbig2HuffTable() = default;
  // Assigns the prefix codes from the lengths in line order (T.88 B.3).
  explicit Jbig2HuffTable(std::vector<Jbig2HuffLine> lines);
  bool empty() const { return lines_.empty(); }
  // One value; false for data that matches no code. `*oob` is set for the out-of-band line.
  bool decode(Jbig2BitReader& r, std::int64_t* value, bool* oob) const;

 private:
  std::vector<Jbig2HuffLine> lines_;
  std::unordered_map<std::uint64_t, std::uint32_t> lookup_;  // length << 32 | code -> line
  int max_len_ = 0;
};

// The standard tables B.1 to B.15 by number; built on first use, read-only afterwards.
const Jbig2HuffTable& jbig2_standard_table(int number);
// A code table segment's data (T.88 7.4.13); false when malformed.
bool parse_jbig2_code_table(const std::uint8_t* data, std::size_t begin, std::size_t end, Jbig2HuffTable* out);

// MMR-coded generic region over data[begin, end); `*end_pos` receives the byte after the
// coded rows (and their end-of-block code when present).
bool decode_generic_mmr(const std::uint8_t* data, std::size_t begin, std::size_t end, std::int32_t width,
                        std::int32_t height, Jbig2Bitmap* out, std::size_t* end_pos, Jbig2Work* work);
// The same into a packed bitmap, which may be as large as a page.
bool decode_generic_mmr(const std::uint8_t* data, std::size_t begin, std::size_t end, std::int32_t width,
                        std::int32_t height, Jbig2Packed* out, std::size_t* end_pos, Jbig2Work* work);
// The same, each packed row handed to `row` in order as it decodes (rows the data does not
// reach blank), so a page-sized region is never held.
bool decode_generic_mmr_rows(const std::uint8_t* data, std::size_t begin, std::size_t end, std::int32_t width,
                             std::int32_t height, std::size_t* end_pos, Jbig2Work* work,
                             const std::function<void(const std::uint8_t* row)>& row);

// The Huffman side of symbol dictionary and text region decoding: the tables in use (borrowed)
// and the reader over the segment data.
struct Jbig2HuffCoding {
  Jbig2BitReader* reader = nullptr;
  const Jbig2HuffTable* dh = nullptr;  // symbol dictionaries
  const Jbig2HuffTable* dw = nullptr;
  const Jbig2HuffTable* bmsize = nullptr;
  const Jbig2HuffTable* agginst = nullptr;
  const Jbig2HuffTable* fs = nullptr;  // text regions
  const Jbig2HuffTable* ds = nullptr;
  const Jbig2HuffTable* dt = nullptr;
  const Jbig2HuffTable* rdw = nullptr;
  const Jbig2HuffTable* rdh = nullptr;
  const Jbig2HuffTable* rdx = nullptr;
  const Jbig2HuffTable* rdy = nullptr;
  const Jbig2HuffTable* rsize = nullptr;
  // Symbol IDs: by this table, or (when null) as fixed-length codes of the text region's
  // symcodelen bits.
  const Jbig2HuffTable* ids = nullptr;
};

// Symbol dictionary decoding (T.88 6.5). `inputs` are borrowed; `exported` receives the
// exported symbols. `huff` set: Huffman coding (the MQ decoder then serves refinements only).
struct SymbolDictParams {
  const Jbig2HuffCoding* huff = nullptr;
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

// Text region decoding (T.88 6.4); `huff` set: Huffman coding.
struct TextRegionParams {
  const Jbig2HuffCoding* huff = nullptr;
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
// The same into a packed bitmap (a region composed onto the page), which may be as large as a
// page.
bool decode_text_region(const TextRegionParams& p, const std::vector<const Jbig2Bitmap*>& symbols, MqDecoder& mq,
                        Jbig2Contexts& contexts, Jbig2Packed* out, Jbig2Work* work, std::string* error);

// Pattern dictionary decoding (T.88 6.7) from the segment data after its header fields.
struct PatternDictParams {
  bool mmr = false;
  int templ = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t graymax = 0;
};
bool decode_pattern_dictionary(const PatternDictParams& p, const std::uint8_t* data, std::size_t begin,
                               std::size_t end, std::vector<Jbig2Bitmap>* patterns, Jbig2Work* work,
                               std::string* error);

// Halftone region decoding (T.88 6.6).
struct HalftoneParams {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool mmr = false;
  int templ = 0;
  bool enable_skip = false;
  int comb_op = 0;
  std::uint8_t default_pixel = 0;
  std::uint32_t grid_width = 0;
  std::uint32_t grid_height = 0;
  std::int32_t grid_x = 0;
  std::int32_t grid_y = 0;
  std::uint16_t step_x = 0;
  std::uint16_t step_y = 0;
};
bool decode_halftone_region(const HalftoneParams& p, const std::vector<Jbig2Bitmap>& patterns,
                            const std::uint8_t* data, std::size_t begin, std::size_t end, Jbig2Bitmap* out,
                            Jbig2Work* work, std::string* error);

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
// ceil(width / 8) bytes, a set bit for a black pixel (padding bits clear). Pages beyond
// codec_limits::kJbig2MaxPagePixels are refused. False with a reason in *error.
bool jbig2_decode(const std::uint8_t* data, std::size_t size, const std::uint8_t* globals, std::size_t globals_size,
                  std::int32_t width, std::int32_t height, std::string* out, std::string* error = nullptr);

}  // namespace pdfi
