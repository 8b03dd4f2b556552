// The CCITT fax decoder: ITU-T T.4 one-dimensional (Modified Huffman) and two-dimensional
// (Modified READ) coding and T.6 (Group 4). Rows are as wide as the image; end-of-line codes
// are accepted anywhere between rows and never required; uncompressed mode and the other
// extensions are not supported. Damaged data ends decoding at the first bad code and keeps
// every row decoded before it (the row in progress keeps the changes it reached).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include <qpdf/QPDFObjectHandle.hh>

namespace pdfi {

// The run-length codes of one colour: (code bits, length) -> run length.
struct CcittCodeTable {
  std::unordered_map<std::uint32_t, std::int32_t> codes;  // key: length << 24 | bits
  int max_length = 0;
  static std::uint32_t key(std::uint32_t bits, int length) { return static_cast<std::uint32_t>(length) << 24 | bits; }
};

// Built once per process on first use; read-only afterwards.
const CcittCodeTable& ccitt_white_codes();
const CcittCodeTable& ccitt_black_codes();

class CcittBitReader {
 public:
  CcittBitReader(const std::uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}
  // One bit, or -1 at the end of the data.
  int bit() {
    if (pos_ >= bits_) return -1;
    const int b = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
    ++pos_;
    return b;
  }
  // One run of the colour (make-up codes then a terminating code); -1 for a bad code or the
  // end of the data. A total beyond `cap` stops the reading (the caller clamps to the row).
  std::int64_t read_run(bool white, std::int64_t cap = INT32_MAX);
  // Consumes an end-of-line code (at least 11 zero bits, then a one) at the position.
  bool skip_eol();
  void align() { pos_ = (pos_ + 7) & ~static_cast<std::size_t>(7); }
  bool at_end() const { return pos_ >= bits_; }
  std::size_t position() const { return pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t bits_;
  std::size_t pos_ = 0;
};

// The decoder proper: `rows` rows of `columns` pixels into `out` (rows x ceil(columns / 8)
// bytes). False when no row decoded at all, or for sizes out of range.
bool ccitt_decode_rows(const std::string& data, int columns, int rows, int k, bool byte_align, bool black_is_1,
                       std::string* out);
// The same over data[0, size); `*bits_used` (when given) receives the bits read, so data that
// follows the coded rows can be found.
bool ccitt_decode_span(const std::uint8_t* data, std::size_t size, int columns, int rows, int k, bool byte_align,
                       bool black_is_1, std::string* out, std::size_t* bits_used);

// The same, each row handed to `row_out` (its ceil(columns / 8) bytes) as it is decoded, none
// kept; the number of rows decoded (0: none, a failure).
int ccitt_decode_each(const std::uint8_t* data, std::size_t size, int columns, int rows, int k, bool byte_align,
                      bool black_is_1, const std::function<void(const char*, std::size_t)>& row_out,
                      std::size_t* bits_used);

// The coding parameters of a fax stage: /K, /EncodedByteAlign and /BlackIs1.
struct CcittParams {
  int k = 0;
  bool byte_align = false;
  bool black_is_1 = false;
};
// Those of stage `filter_index` of a stream dictionary (defaults where absent).
CcittParams ccitt_params(QPDFObjectHandle dict, int filter_index);

// Reads /K, /EncodedByteAlign and /BlackIs1 from the parameters of stage `filter_index` and
// decodes height rows of width pixels into `samples` (exactly height x ceil(width / 8) bytes).
// Rows past the image height are never decoded: /Rows beyond it would only be cut away.
bool decode_ccitt(QPDFObjectHandle dict, int filter_index, const std::string& data, int width, int height,
                  std::string* samples);
// The same rows handed over in bands of `band_rows` rows (the last band the rest), so that a
// large page is never held whole: `band_out` gets each band's samples (which it may take) and
// row count, and ends the decoding by returning false, which this returns.
bool decode_ccitt_bands(QPDFObjectHandle dict, int filter_index, const std::string& data, int width, int height,
                        int band_rows, const std::function<bool(std::string& band, int rows)>& band_out);
// The same two with the parameters read already: they read nothing but `data`.
bool decode_ccitt(const CcittParams& parms, const std::string& data, int width, int height, std::string* samples);
bool decode_ccitt_bands(const CcittParams& parms, const std::string& data, int width, int height, int band_rows,
                        const std::function<bool(std::string& band, int rows)>& band_out);

}  // namespace pdfi
