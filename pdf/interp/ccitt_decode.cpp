// CCITT fax decoding (see ccitt_decode.h).
#include "pdf/interp/ccitt_decode.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "pdf/interp/codec_limits.h"
#include "pdf/interp/filter_chain.h"

namespace pdfi {

namespace {

// T.4 Tables 2 and 3: terminating codes for runs 0..63, then make-up codes for 64..1728.
const char* const kWhiteTerm[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
// Entry i stands for a run of 64 * (i + 1) pixels, so the order of the strings is the data.
// "11011" comes first and means 64; the last entry means 1728.
const char* const kWhiteMakeup[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};
// Indexed by run length, as the white table is: "11" at index 2 is a black run of two pixels.
const char* const kBlackTerm[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};
const char* const kBlackMakeup[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101"};
// Extended make-up codes 1792..2560, shared by both colours.
const char* const kExtMakeup[13] = {"00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
                                    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
                                    "000000011101", "000000011110", "000000011111"};

// Turns a string of '0' and '1' into its bits, first character highest, and files the run under
// bits and length together. The length has to be in the key because leading zeros vanish in the
// number: white "0111" (run 2) and "00111" (run 10) both have the bits 7 and differ only in length
// 4 against 5.
void add(CcittCodeTable* t, const char* code, std::int32_t run) {
  std::uint32_t bits = 0;
  int len = 0;
  for (const char* p = code; *p; ++p, ++len) bits = bits << 1 | static_cast<std::uint32_t>(*p - '0');
  t->codes[CcittCodeTable::key(bits, len)] = run;
  // read_run gives up on a code once it reaches this length without a match.
  t->max_length = std::max(t->max_length, len);
}

// The pointers carry no sizes, so term must have 64 entries and makeup 27. The shared extended
// codes go into both tables, which lets read_run look up one table per colour.
CcittCodeTable build_code_table(const char* const* term, const char* const* makeup) {
  CcittCodeTable t;
  for (int i = 0; i < 64; ++i) add(&t, term[i], i);
  for (int i = 0; i < 27; ++i) add(&t, makeup[i], 64 * (i + 1));
  for (int i = 0; i < 13; ++i) add(&t, kExtMakeup[i], 1792 + 64 * i);
  return t;
}

// The first seven values index kDelta in ccitt_decode_each, so their order and the order of that
// array must change together.
enum Mode { kV0, kVR1, kVL1, kVR2, kVL2, kVR3, kVL3, kHoriz, kPass, kBad };

// Walks the prefix code a bit at a time: 1 is kV0, 011 and 010 are kVR1 and kVL1, 001 is kHoriz,
// 0001 is kPass, 00001x and 000001x are the shifts by two and three. Six zeros match nothing and
// give kBad, as does running out of data. The bits read are consumed even then.
Mode read_mode(CcittBitReader& r) {
  auto b = [&] { return r.bit(); };
  int x = b();
  if (x < 0) return kBad;
  if (x) return kV0;
  x = b();
  if (x < 0) return kBad;
  if (x) {
    x = b();
    return x < 0 ? kBad : (x ? kVR1 : kVL1);
  }
  x = b();
  if (x < 0) return kBad;
  if (x) return kHoriz;
  x = b();
  if (x < 0) return kBad;
  if (x) return kPass;
  x = b();
  if (x < 0) return kBad;
  if (x) {
    x = b();
    return x < 0 ? kBad : (x ? kVR2 : kVL2);
  }
  x = b();
  if (x < 0) return kBad;
  if (x) {
    x = b();
    return x < 0 ? kBad : (x ? kVR3 : kVL3);
  }
  return kBad;
}

}  // namespace

// A function-local static is initialised once even when several threads arrive together, so
// decoders on different threads can share the table without a lock.
const CcittCodeTable& ccitt_white_codes() {
  static const CcittCodeTable t = build_code_table(kWhiteTerm, kWhiteMakeup);
  return t;
}

const CcittCodeTable& ccitt_black_codes() {
  static const CcittCodeTable t = build_code_table(kBlackTerm, kBlackMakeup);
  return t;
}

// Adds up codes until one below 64 ends the run. A white run of 100 is "11011" (64) followed by
// "00010101" (36).
std::int64_t CcittBitReader::read_run(bool white, std::int64_t cap) {
  const CcittCodeTable& t = white ? ccitt_white_codes() : ccitt_black_codes();
  std::int64_t total = 0;
  for (;;) {
    std::uint32_t code = 0;
    int len = 0;
    // -1 marks "no match yet", because 0 is a valid run length.
    std::int32_t run = -1;
    // No code of a colour is the beginning of another, so the first match is the right one and no
    // lookahead is needed.
    while (run < 0) {
      const int b = bit();
      if (b < 0) return -1;
      code = code << 1 | static_cast<std::uint32_t>(b);
      ++len;
      auto it = t.codes.find(CcittCodeTable::key(code, len));
      if (it != t.codes.end()) run = it->second;
      else if (len >= t.max_length) return -1;
    }
    total += run;
    // A terminating code is required even after an exact multiple of 64: a white run of 64 is
    // "11011" and then the code for 0.
    if (run < 64) return total;
    // Make-up codes may follow each other without end; past the row nothing more matters.
    if (total > cap) return total;
  }
}

// Scans with a local position and moves pos_ only on success, so callers can probe for an
// end-of-line code without losing bits of the next row.
bool CcittBitReader::skip_eol() {
  std::size_t p = pos_;
  int zeros = 0;
  while (p < bits_ && ((data_[p >> 3] >> (7 - (p & 7))) & 1) == 0) {
    ++zeros;
    ++p;
  }
  // Extra zeros count as fill: 15 zeros and a one are consumed as a single code of 16 bits. Zeros
  // that run to the end of the data are not a code.
  if (p >= bits_ || zeros < 11) return false;
  pos_ = p + 1;
  return true;
}

bool ccitt_decode_rows(const std::string& data, int columns, int rows, int k, bool byte_align, bool black_is_1,
                       std::string* out) {
  return ccitt_decode_span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), columns, rows, k,
                           byte_align, black_is_1, out, nullptr);
}

namespace {

// Paints pixels [start, end) of a row black: bits set where black is 1, cleared otherwise,
// the whole bytes inside the run at once (a scanned page's runs are long).
void paint_black_run(char* dst, int start, int end, bool black_is_1) {
  // The leftmost pixel is the highest bit of its byte, so x = 0 uses mask 0x80 and x = 7 uses
  // 0x01.
  auto paint_bit = [&](int x) {
    const char mask = static_cast<char>(0x80 >> (x & 7));
    if (black_is_1) dst[x >> 3] = static_cast<char>(dst[x >> 3] | mask);
    else dst[x >> 3] = static_cast<char>(dst[x >> 3] & ~mask);
  };
  // For start = 5 and end = 30, this loop sets pixels 5 to 7, the memset fills bytes 1 and 2, and
  // the last loop sets pixels 24 to 29.
  for (; start < end && (start & 7) != 0; ++start) paint_bit(start);
  const int whole_end = end & ~7;
  // A run inside one byte can leave whole_end left of start (3 to 6 gives 0). Without this test
  // the negative length would become a huge size_t.
  if (start < whole_end) {
    std::memset(dst + (start >> 3), black_is_1 ? 0xFF : 0x00, static_cast<std::size_t>((whole_end - start) >> 3));
    start = whole_end;
  }
  for (; start < end; ++start) paint_bit(start);
}

}  // namespace

bool ccitt_decode_span(const std::uint8_t* data, std::size_t size, int columns, int rows, int k, bool byte_align,
                       bool black_is_1, std::string* out, std::size_t* bits_used) {
  // Rows are added as they decode: damaged data claiming a huge image costs nothing up front.
  std::string result;
  const int done = ccitt_decode_each(data, size, columns, rows, k, byte_align, black_is_1,
                                     [&](const char* row, std::size_t n) { result.append(row, n); }, bits_used);
  // `out` is replaced only on success; a failed decode leaves the caller's string as it was.
  if (done == 0) return false;
  // Fills the rows that were not decoded with white, so the result has the full size whenever at
  // least one row decoded.
  result.resize((static_cast<std::size_t>(columns) + 7) / 8 * static_cast<std::size_t>(rows), black_is_1 ? '\0' : '\xFF');
  out->swap(result);
  return true;
}

// Each row is held as a list of positions where the colour changes, starting from white; the list
// is painted into row_bits, handed out, and then becomes the reference line for the next row.
// row_bits is reused, so row_out must copy what it wants to keep.
int ccitt_decode_each(const std::uint8_t* data, std::size_t size, int columns, int rows, int k, bool byte_align,
                      bool black_is_1, const std::function<void(const char*, std::size_t)>& row_out,
                      std::size_t* bits_used) {
  // These early returns leave *bits_used unwritten.
  if (columns < 1 || rows < 1 || size == 0) return 0;
  if (static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns) > codec_limits::kMaxCcittPixels)
    return 0;
  const std::size_t row_bytes = (static_cast<std::size_t>(columns) + 7) / 8;
  const char white_byte = black_is_1 ? '\0' : '\xFF';
  std::string row_bits;
  CcittBitReader r(data, size);
  // The reference line before the first row is all white: its only changes lie at the right edge.
  std::vector<int> ref{columns, columns};
  std::vector<int> line;
  line.reserve(static_cast<std::size_t>(columns) + 4);
  while (r.skip_eol()) {
  }
  // Zero-length runs, and vertical codes on damaged data, can leave a0 in place or move it left.
  // The step limit ensures that every row ends.
  const std::int64_t max_steps = 2 * static_cast<std::int64_t>(columns) + 32;
  int done = 0;
  for (int row = 0; row < rows; ++row) {
    if (byte_align && row > 0) r.align();
    int eols = 0;
    while (r.skip_eol()) ++eols;
    // With negative k, an end-of-line code restarts the coding: the next row starts on a byte
    // boundary and is read against a white reference line.
    if (eols > 0 && k < 0) {
      ref.assign({columns, columns});
      r.align();
    }
    bool two_d;
    if (k < 0) {
      two_d = true;
    } else if (k == 0) {
      two_d = false;
    } else {
      // With positive k, one tag bit precedes each row: 1 for one-dimensional, 0 for
      // two-dimensional. Data ending here keeps the rows already handed out.
      const int tag = r.bit();
      if (tag < 0) break;
      two_d = tag == 0;
    }
    line.clear();
    bool error = false;
    std::int64_t steps = 0;
    if (!two_d) {
      std::int64_t a0 = 0;
      bool white = true;
      while (a0 < columns) {
        if (++steps > max_steps) {
          error = true;
          break;
        }
        const std::int64_t run = r.read_run(white, columns);
        if (run < 0) {
          error = true;
          break;
        }
        a0 = std::min<std::int64_t>(columns, a0 + run);
        // Zero-length runs are pushed too. Colour follows from the index, with even entries ending
        // white runs and odd ones ending black runs, so a row that begins black must start with an
        // entry of 0.
        line.push_back(static_cast<int>(a0));
        white = !white;
      }
    } else {
      // Starts just left of the first pixel, so that a change at position 0 of the reference line
      // still counts as right of a0.
      std::int64_t a0 = -1;
      bool white = true;
      // The search for b1 resumes where it stopped: a0 moves right (at most a few pixels left
      // on damaged data), so a row costs time linear in its changes.
      std::size_t i = 0;
      while (a0 < columns) {
        if (++steps > max_steps) {
          error = true;
          break;
        }
        // b1: the first change on the reference line right of a0 to the colour opposite a0's.
        while (i > 0 && ref[i - 1] > a0) --i;
        while (i < ref.size() && (ref[i] <= a0 || (i % 2 == 0) != white)) ++i;
        // Past the last reference change, b1 and b2 both stand at the right edge.
        const std::int64_t b1 = i < ref.size() ? ref[i] : columns;
        const std::int64_t b2 = i + 1 < ref.size() ? ref[i + 1] : columns;
        const Mode m = read_mode(r);
        if (m == kBad) {
          error = true;
          break;
        }
        // Pass moves a0 beyond b2 without recording a change or switching colour, so the current
        // run simply continues.
        if (m == kPass) {
          a0 = b2;
          continue;
        }
        if (m == kHoriz) {
          const std::int64_t r1 = r.read_run(white, columns);
          // The second run is read only if the first was good, and in the opposite colour. After
          // both, the colour is again the one before, so `white` stays as it is.
          const std::int64_t r2 = r1 < 0 ? -1 : r.read_run(!white, columns);
          if (r1 < 0 || r2 < 0) {
            error = true;
            break;
          }
          // Run lengths count from pixel 0, not from the starting value of -1.
          const std::int64_t start = a0 < 0 ? 0 : a0;
          const std::int64_t a1 = std::min<std::int64_t>(columns, start + r1);
          const std::int64_t a2 = std::min<std::int64_t>(columns, a1 + r2);
          line.push_back(static_cast<int>(a1));
          line.push_back(static_cast<int>(a2));
          a0 = a2;
          continue;
        }
        static constexpr int kDelta[] = {0, 1, -1, 2, -2, 3, -3};
        // With b1 = 10, kVL2 puts the change at 8 and kVR3 at 13. The clamp keeps it inside the
        // row near either edge.
        const std::int64_t a1 = std::clamp<std::int64_t>(b1 + kDelta[m], 0, columns);
        line.push_back(static_cast<int>(a1));
        white = !white;
        a0 = a1;
      }
    }
    // A row that failed before its first change is dropped; one with some changes is still written
    // and counted, and decoding ends after it.
    if (error && line.empty()) break;
    // Closes the row at the right edge, so the remainder takes the colour of the run in progress.
    // A good row may need this too, when a pass code reached the edge without recording a change.
    if (line.empty() || line.back() < columns) line.push_back(columns);
    // Write the row: runs alternate from white at position 0.
    row_bits.assign(row_bytes, white_byte);
    char* dst = row_bits.data();
    int start = 0;
    bool white = true;
    for (int e : line) {
      // A change left of the previous one, possible on damaged data, becomes an empty run, and the
      // colour still alternates.
      const int end = std::clamp(e, start, columns);
      if (!white) paint_black_run(dst, start, end, black_is_1);
      start = end;
      white = !white;
    }
    row_out(row_bits.data(), row_bytes);
    ++done;
    ref.clear();
    for (int e : line)
      if (e <= columns) ref.push_back(e);
    if (ref.empty() || ref.back() < columns) ref.push_back(columns);
    // Ends the list with two entries at the right edge, the same form as the initial reference
    // line.
    ref.push_back(columns);
    if (error) break;
  }
  if (bits_used) *bits_used = r.position();
  return done;
}

bool decode_ccitt(QPDFObjectHandle dict, int filter_index, const std::string& data, int width, int height,
                  std::string* samples) {
  return decode_ccitt(ccitt_params(dict, filter_index), data, width, height, samples);
}

bool decode_ccitt(const CcittParams& parms, const std::string& data, int width, int height, std::string* samples) {
  // The band is as high as the image, so the callback runs at most once, and swapping hands the
  // pixels over without a copy. If no row decodes, `samples` is not touched.
  return decode_ccitt_bands(parms, data, width, height, height, [&](std::string& band, int) {
    samples->swap(band);
    return true;
  });
}

CcittParams ccitt_params(QPDFObjectHandle dict, int filter_index) {
  QPDFObjectHandle parms = decode_parms_for(dict, filter_index);
  CcittParams out;
  if (parms.isDictionary()) {
    out.k = int_param(parms, "/K", 0);
    QPDFObjectHandle a = parms.getKey("/EncodedByteAlign");
    // An entry that is not a boolean is ignored and the default stays.
    if (a.isBool()) out.byte_align = a.getBoolValue();
    QPDFObjectHandle b = parms.getKey("/BlackIs1");
    if (b.isBool()) out.black_is_1 = b.getBoolValue();
  }
  return out;
}

bool decode_ccitt_bands(QPDFObjectHandle dict, int filter_index, const std::string& data, int width, int height,
                        int band_rows, const std::function<bool(std::string& band, int rows)>& band_out) {
  return decode_ccitt_bands(ccitt_params(dict, filter_index), data, width, height, band_rows, band_out);
}

bool decode_ccitt_bands(const CcittParams& parms, const std::string& data, int width, int height, int band_rows,
                        const std::function<bool(std::string& band, int rows)>& band_out) {
  const int k = parms.k;
  const bool align = parms.byte_align, black_is_1 = parms.black_is_1;
  if (width < 1 || height < 1 || band_rows < 1) return false;
  const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
  const std::size_t band_bytes = row_bytes * static_cast<std::size_t>(std::min(band_rows, height));
  std::string band;
  int in_band = 0, handed = 0;
  bool ok = true;
  // After band_out has returned false it is not called again; further rows are only counted and
  // discarded.
  auto flush = [&] {
    if (ok && in_band > 0) ok = band_out(band, in_band);
    handed += in_band;
    in_band = 0;
    band.clear();
  };
  const int done = ccitt_decode_each(
      reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), width, height, k, align, black_is_1,
      [&](const char* row, std::size_t n) {
        // band_out may have taken the buffer, so its capacity is checked again for each row.
        if (band.capacity() < band_bytes) band.reserve(band_bytes);
        band.append(row, n);
        if (++in_band == band_rows) flush();
      },
      nullptr);
  if (done == 0) return false;
  // Rows the data does not reach are white, as whole bands of the same size.
  const char white_byte = black_is_1 ? '\0' : '\xFF';
  // With height 10, bands of 4 and 6 decoded rows, two white rows complete the second band and two
  // more form the last, which the final flush hands over with a count of 2.
  while (ok && handed + in_band < height) {
    band.append(row_bytes, white_byte);
    if (++in_band == band_rows) flush();
  }
  flush();
  return ok;
}

}  // namespace pdfi
