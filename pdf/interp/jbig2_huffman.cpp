// JBIG2 Huffman tables, code table segments and MMR-coded regions (see jbig2.h).
#include <array>
#include <cstring>
#include <string>

#include "pdf/interp/ccitt_decode.h"
#include "pdf/interp/codec_limits.h"
#include "pdf/interp/jbig2.h"

namespace pdfi {

namespace {

using HuffLine = Jbig2HuffLine;

// Lines of a code table segment or a symbol-ID table beyond this are not a real table.
constexpr std::size_t kMaxHuffTableLines = std::size_t{1} << 21;

// The prefix code itself is not stored, as Jbig2HuffTable derives it from the lengths and the
// order of the lines. Reordering lines of equal length would therefore change their codes.
struct StdHuffLine {
  int preflen;
  int rangelen;
  std::int32_t low;
  HuffLine::Kind kind;
};

constexpr HuffLine::Kind kN = HuffLine::kNormal, kLo = HuffLine::kLower, kUp = HuffLine::kUpper, kOobLine = HuffLine::kOob;

// T.88 Tables B.1 to B.15.
const std::vector<std::vector<StdHuffLine>>& standard_lines() {
  static const std::vector<std::vector<StdHuffLine>> t = {
      {{1, 4, 0, kN}, {2, 8, 16, kN}, {3, 16, 272, kN}, {3, 32, 65808, kUp}},
      {{1, 0, 0, kN}, {2, 0, 1, kN}, {3, 0, 2, kN}, {4, 3, 3, kN}, {5, 6, 11, kN}, {6, 32, 75, kUp}, {6, 0, 0, kOobLine}},
      {{8, 8, -256, kN},
       {1, 0, 0, kN},
       {2, 0, 1, kN},
       {3, 0, 2, kN},
       {4, 3, 3, kN},
       {5, 6, 11, kN},
       {8, 32, -257, kLo},
       {7, 32, 75, kUp},
       {6, 0, 0, kOobLine}},
      {{1, 0, 1, kN}, {2, 0, 2, kN}, {3, 0, 3, kN}, {4, 3, 4, kN}, {5, 6, 12, kN}, {5, 32, 76, kUp}},
      {{7, 8, -255, kN},
       {1, 0, 1, kN},
       {2, 0, 2, kN},
       {3, 0, 3, kN},
       {4, 3, 4, kN},
       {5, 6, 12, kN},
       {7, 32, -256, kLo},
       {6, 32, 76, kUp}},
      {{5, 10, -2048, kN},
       {4, 9, -1024, kN},
       {4, 8, -512, kN},
       {4, 7, -256, kN},
       {5, 6, -128, kN},
       {5, 5, -64, kN},
       {4, 5, -32, kN},
       {2, 7, 0, kN},
       {3, 7, 128, kN},
       {3, 8, 256, kN},
       {4, 9, 512, kN},
       {4, 10, 1024, kN},
       {6, 32, -2049, kLo},
       {6, 32, 2048, kUp}},
      {{4, 9, -1024, kN},
       {3, 8, -512, kN},
       {4, 7, -256, kN},
       {5, 6, -128, kN},
       {5, 5, -64, kN},
       {4, 5, -32, kN},
       {4, 5, 0, kN},
       {5, 5, 32, kN},
       {5, 6, 64, kN},
       {4, 7, 128, kN},
       {3, 8, 256, kN},
       {3, 9, 512, kN},
       {3, 10, 1024, kN},
       {5, 32, -1025, kLo},
       {5, 32, 2048, kUp}},
      {{8, 3, -15, kN},   {9, 1, -7, kN},    {8, 1, -5, kN},    {9, 0, -3, kN},   {7, 0, -2, kN},
       {4, 0, -1, kN},    {2, 1, 0, kN},     {5, 0, 2, kN},     {6, 0, 3, kN},    {3, 4, 4, kN},
       {6, 1, 20, kN},    {4, 4, 22, kN},    {4, 5, 38, kN},    {5, 6, 70, kN},   {5, 7, 134, kN},
       {6, 7, 262, kN},   {7, 8, 390, kN},   {6, 10, 646, kN},  {9, 32, -16, kLo}, {9, 32, 1670, kUp},
       {2, 0, 0, kOobLine}},
      {{8, 4, -31, kN},   {9, 2, -15, kN},   {8, 2, -11, kN},   {9, 1, -7, kN},   {7, 1, -5, kN},
       {4, 1, -3, kN},    {3, 1, -1, kN},    {3, 1, 1, kN},     {5, 1, 3, kN},    {6, 1, 5, kN},
       {3, 5, 7, kN},     {6, 2, 39, kN},    {4, 5, 43, kN},    {4, 6, 75, kN},   {5, 7, 139, kN},
       {5, 8, 267, kN},   {6, 8, 523, kN},   {7, 9, 779, kN},   {6, 11, 1291, kN}, {9, 32, -32, kLo},
       {9, 32, 3339, kUp}, {2, 0, 0, kOobLine}},
      {{7, 4, -21, kN},   {8, 0, -5, kN},    {7, 0, -4, kN},    {5, 0, -3, kN},   {2, 2, -2, kN},
       {5, 0, 2, kN},     {6, 0, 3, kN},     {7, 0, 4, kN},     {8, 0, 5, kN},    {2, 6, 6, kN},
       {5, 5, 70, kN},    {6, 5, 102, kN},   {6, 6, 134, kN},   {6, 7, 198, kN},  {6, 8, 326, kN},
       {6, 9, 582, kN},   {6, 10, 1094, kN}, {7, 11, 2118, kN}, {8, 32, -22, kLo}, {8, 32, 4166, kUp},
       {2, 0, 0, kOobLine}},
      {{1, 0, 1, kN},
       {2, 1, 2, kN},
       {4, 0, 4, kN},
       {4, 1, 5, kN},
       {5, 1, 7, kN},
       {5, 2, 9, kN},
       {6, 2, 13, kN},
       {7, 2, 17, kN},
       {7, 3, 21, kN},
       {7, 4, 29, kN},
       {7, 5, 45, kN},
       {7, 6, 77, kN},
       {7, 32, 141, kUp}},
      {{1, 0, 1, kN},
       {2, 0, 2, kN},
       {3, 1, 3, kN},
       {5, 0, 5, kN},
       {5, 1, 6, kN},
       {6, 1, 8, kN},
       {7, 0, 10, kN},
       {7, 1, 11, kN},
       {7, 2, 13, kN},
       {7, 3, 17, kN},
       {7, 4, 25, kN},
       {8, 5, 41, kN},
       {8, 32, 73, kUp}},
      {{1, 0, 1, kN},
       {3, 0, 2, kN},
       {4, 0, 3, kN},
       {5, 0, 4, kN},
       {4, 1, 5, kN},
       {3, 3, 7, kN},
       {6, 1, 15, kN},
       {6, 2, 17, kN},
       {6, 3, 21, kN},
       {6, 4, 29, kN},
       {6, 5, 45, kN},
       {7, 6, 77, kN},
       {7, 32, 141, kUp}},
      {{3, 0, -2, kN}, {3, 0, -1, kN}, {1, 0, 0, kN}, {3, 0, 1, kN}, {3, 0, 2, kN}},
      {{7, 4, -24, kN},
       {6, 2, -8, kN},
       {5, 1, -4, kN},
       {4, 0, -2, kN},
       {3, 0, -1, kN},
       {1, 0, 0, kN},
       {3, 0, 1, kN},
       {4, 0, 2, kN},
       {5, 1, 3, kN},
       {6, 2, 5, kN},
       {7, 4, 9, kN},
       {7, 32, -25, kLo},
       {7, 32, 25, kUp}},
  };
  return t;
}

}  // namespace

// Assigns canonical prefix codes: shorter codes come first, and lines of equal length take
// consecutive codes in list order. Lengths 1, 2, 3, 3 give 0, 10, 110 and 111. Lines whose length
// is zero or above 32 get no code.
Jbig2HuffTable::Jbig2HuffTable(std::vector<Jbig2HuffLine> lines) : lines_(std::move(lines)) {
  std::array<std::uint32_t, 34> count{};
  for (const HuffLine& l : lines_)
    if (l.preflen > 0 && l.preflen <= 32) ++count[static_cast<std::size_t>(l.preflen)];
  std::uint64_t first = 0;
  for (int len = 1; len <= 32; ++len) {
    // The first code of a length follows the last code of the previous length, with a zero bit
    // appended. In the example above, length 3 starts at (2 + 1) << 1 = 6, binary 110.
    first = (first + count[static_cast<std::size_t>(len - 1)]) << 1;
    if (len == 1) first = 0;
    std::uint64_t code = first;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].preflen != len) continue;
      // Lengths that over-fill the code space leave the later lines without a code.
      if (code < (std::uint64_t{1} << len))
        lookup_.emplace(static_cast<std::uint64_t>(len) << 32 | code, static_cast<std::uint32_t>(i));
      ++code;
      // Bounds the number of bits decode() reads before it gives up.
      if (len > max_len_) max_len_ = len;
    }
  }
}

// Reads one bit at a time until length and code together match a line, then adds the line's range
// offset. In standard table 1, the bits 10 followed by 00000101 select the line starting at 16 and
// give 21. The value may be set even when the result is false, so callers must check the result
// first.
bool Jbig2HuffTable::decode(Jbig2BitReader& r, std::int64_t* value, bool* oob) const {
  *oob = false;
  std::uint64_t code = 0;
  for (int len = 1; len <= max_len_; ++len) {
    code = code << 1 | static_cast<std::uint64_t>(r.bit());
    // The length is part of the key because codes of different lengths can have the same number: 0
    // and 00 are both zero.
    auto it = lookup_.find(static_cast<std::uint64_t>(len) << 32 | code);
    if (it == lookup_.end()) continue;
    const HuffLine& l = lines_[it->second];
    if (l.kind == HuffLine::kOob) {
      *oob = true;
      *value = 0;
      return !r.overrun();
    }
    // A lower-range line counts downwards from its low value: in standard table 3, low -257 with
    // offset 3 gives -260. The sum is done in 64 bits, so a 32-bit offset does not overflow it.
    const std::int64_t offset = l.rangelen > 0 ? r.bits(l.rangelen > 32 ? 32 : l.rangelen) : 0;
    *value = l.kind == HuffLine::kLower ? l.low - offset : l.low + offset;
    return !r.overrun();
  }
  // No line matched within max_len_ bits. The value is left untouched on this path.
  return false;
}

// Tables are numbered from 1. They are built once, on the first call, and the returned references
// stay valid because the tables are static.
const Jbig2HuffTable& jbig2_standard_table(int number) {
  static const std::vector<Jbig2HuffTable> tables = [] {
    std::vector<Jbig2HuffTable> v;
    for (const auto& lines : standard_lines()) {
      std::vector<HuffLine> ls;
      for (const StdHuffLine& s : lines) ls.push_back(HuffLine{s.preflen, s.rangelen, s.low, s.kind});
      v.emplace_back(std::move(ls));
    }
    return v;
  }();
  static const Jbig2HuffTable none;
  // An unknown number gets the default-constructed table instead of an out-of-range access.
  if (number < 1 || number > static_cast<int>(tables.size())) return none;
  return tables[static_cast<std::size_t>(number - 1)];
}

// Reads a flag byte, the low and high bounds, and then the lines bit by bit. The output is
// assigned only after the whole table has been read, so a failure leaves it unchanged.
bool parse_jbig2_code_table(const std::uint8_t* data, std::size_t begin, std::size_t end, Jbig2HuffTable* out) {
  // Nine bytes are the fixed header: one of flags and two 32-bit bounds.
  if (end < begin || end - begin < 9) return false;
  Jbig2BitReader r(data, begin, end);
  const std::uint32_t flags = r.bits(8);
  const bool has_oob = flags & 1;
  // The widths of the prefix-length and range-length fields, 1 to 8 bits each. Flags 0x43 mean an
  // out-of-band line, 2-bit prefix lengths and 5-bit range lengths.
  const int ps = static_cast<int>((flags >> 1) & 7) + 1;
  const int rs = static_cast<int>((flags >> 4) & 7) + 1;
  // Passing through int32 restores the sign, so 0xFFFFFFFF becomes -1. Widening afterwards lets
  // low - 1 and the running cur go beyond the 32-bit range.
  const auto low = static_cast<std::int64_t>(static_cast<std::int32_t>(r.bits(32)));
  const auto high = static_cast<std::int64_t>(static_cast<std::int32_t>(r.bits(32)));
  if (high <= low) return false;
  std::vector<HuffLine> lines;
  std::int64_t cur = low;
  while (cur < high) {
    // The bounds can be almost 2^32 apart while a line may cover a single value, so the count
    // needs its own limit.
    if (lines.size() >= kMaxHuffTableLines) return false;
    HuffLine l;
    l.preflen = static_cast<int>(r.bits(ps));
    l.rangelen = static_cast<int>(r.bits(rs));
    l.low = cur;
    // Must precede the shift below: an 8-bit field can hold up to 255, and shifting a 64-bit value
    // that far is undefined.
    if (r.overrun() || l.rangelen > 32) return false;
    lines.push_back(l);
    // Each range starts where the previous one ends. With low 0, high 16 and range lengths of 3,
    // two lines cover 0 to 7 and 8 to 15. The step is at least 1, so the loop makes progress.
    cur += std::int64_t{1} << l.rangelen;
  }
  // These prefix lengths follow in the stream as lower, upper, then out-of-band. Both the reading
  // order and the order of the push_back calls matter, since the latter decides codes of equal
  // length.
  HuffLine lower{static_cast<int>(r.bits(ps)), 32, low - 1, HuffLine::kLower};
  HuffLine upper{static_cast<int>(r.bits(ps)), 32, high, HuffLine::kUpper};
  lines.push_back(lower);
  lines.push_back(upper);
  if (has_oob) lines.push_back(HuffLine{static_cast<int>(r.bits(ps)), 0, 0, HuffLine::kOob});
  if (r.overrun()) return false;
  *out = Jbig2HuffTable(std::move(lines));
  return true;
}

// Collects the rows into a packed bitmap. The size is checked here as well as in
// decode_generic_mmr_rows because reset() allocates before that function runs.
bool decode_generic_mmr(const std::uint8_t* data, std::size_t begin, std::size_t end, std::int32_t width,
                        std::int32_t height, Jbig2Packed* out, std::size_t* end_pos, Jbig2Work* work) {
  if (width < 1 || height < 1 || width > codec_limits::kJbig2MaxSide || height > codec_limits::kJbig2MaxSide ||
      static_cast<std::int64_t>(width) * height > codec_limits::kJbig2MaxPagePixels)
    return false;
  out->reset(width, height);
  std::int64_t y = 0;
  // The row callback carries no index, so y counts the calls and relies on rows arriving from top
  // to bottom.
  return decode_generic_mmr_rows(data, begin, end, width, height, end_pos, work,
                                 [&](const std::uint8_t* row) {
                                   std::memcpy(out->bits.data() + static_cast<std::size_t>(y++) * out->stride, row,
                                               out->stride);
                                 });
}

// Hands rows to the callback one by one, so a caller need not hold the whole bitmap. Data that
// ends early is not an error: the remaining rows arrive blank and the result is still true. The
// row pointer should be used only during the call.
bool decode_generic_mmr_rows(const std::uint8_t* data, std::size_t begin, std::size_t end, std::int32_t width,
                             std::int32_t height, std::size_t* end_pos, Jbig2Work* work,
                             const std::function<void(const std::uint8_t* row)>& row) {
  if (width < 1 || height < 1 || width > codec_limits::kJbig2MaxSide || height > codec_limits::kJbig2MaxSide ||
      static_cast<std::int64_t>(width) * height > codec_limits::kJbig2MaxPagePixels || end < begin)
    return false;
  // The cost depends on the declared size, not on the data length, because even empty data
  // produces every row.
  if (work && !work->spend(static_cast<std::int64_t>(width) * height / 4 + 1)) return false;
  const std::size_t size = end - begin;
  std::size_t bits = 0;
  // The fax decoder's rows are this bitmap's, packed alike; rows it does not reach are blank.
  const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
  int done = size > 0 ? ccitt_decode_each(data + begin, size, width, height, -1, false, true,
                                          [&](const char* r, std::size_t n) {
                                            if (n == stride) row(reinterpret_cast<const std::uint8_t*>(r));
                                          },
                                          &bits)
                      : 0;
  const std::vector<std::uint8_t> blank(stride, 0);
  // Continues from the row count the fax decoder returned; with no input, done is 0 and the whole
  // region is blank.
  for (; done < height; ++done) row(blank.data());
  // An end-of-block code (two end-of-line codes) may follow the rows.
  Jbig2BitReader r(data, begin, end);
  // Moves a fresh reader past the bits the fax decoder consumed, as the rows can end in the middle
  // of a byte.
  for (std::size_t i = 0; i < bits; ++i) r.bit();
  if (!r.overrun()) {
    // Tested on a copy, so when the 24 bits are not the end-of-block code the reader stays where
    // the rows ended and the bits are left for what follows.
    Jbig2BitReader peek = r;
    if (peek.bits(24) == 0x001001 && !peek.overrun()) r = peek;
  }
  // Following data starts on a byte boundary. The halftone decoder uses this position as the start
  // of its next bit plane.
  r.align();
  if (end_pos) *end_pos = r.overrun() ? end : r.byte_pos();
  return true;
}

// Decodes to packed rows first and then expands them with crop(), so both forms are held for a
// moment. The result is written only if decoding succeeds.
bool decode_generic_mmr(const std::uint8_t* data, std::size_t begin, std::size_t end, std::int32_t width,
                        std::int32_t height, Jbig2Bitmap* out, std::size_t* end_pos, Jbig2Work* work) {
  // This form has its own pixel limit, checked before the packed bitmap is allocated. The sides
  // are multiplied in 64 bits, and their individual limits are left to the packed overload.
  if (static_cast<std::int64_t>(width) * height > codec_limits::kJbig2MaxBitmapPixels) return false;
  Jbig2Packed packed;
  if (!decode_generic_mmr(data, begin, end, width, height, &packed, end_pos, work)) return false;
  packed.crop(0, 0, width, height, out);
  return true;
}

}  // namespace pdfi
