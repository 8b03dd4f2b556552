// The general-purpose stream filters that image data passes through before its codec:
// ASCIIHex, ASCII85, RunLength, LZW and Flate, with the PNG and TIFF predictors of
// /DecodeParms. Decoding is in memory, one new buffer per stage, and stops in front of an image
// codec (DCT, JPEG 2000, CCITT fax, JBIG2), whose input is then what the chain returns.
//
// Sizes are bounded: every stage's output is capped (FilterBudget), so a decompression bomb
// costs at most the budget. Damaged Flate data keeps what inflated before the damage.
// Failures are std::runtime_error with a short text: "image codec is not terminal", "ahx",
// "a85", "inflate", "unknown filter", "stream too large".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/interp/codec_limits.h"

namespace pdfi {

// How much a chain may produce. `max_bytes` caps every stage's output. With `truncate`, the
// final output is cut to `max_bytes` and decoding stops there quietly (image samples beyond
// what the image needs are ignored anyway); without it, exceeding the cap throws
// "stream too large". All stages together produce at most `max_chain_bytes`; running out of
// that throws "stream too large" in either mode.
struct FilterBudget {
  std::size_t max_bytes = codec_limits::kMaxFilteredBytes;
  bool truncate = false;
  std::size_t max_chain_bytes = codec_limits::kMaxChainBytes;
};

// The stream dictionary's /Filter names with their slashes: one name, or the name elements of
// an array in order; empty when absent.
std::vector<std::string> filter_names(QPDFObjectHandle dict);

// The decode parameters of stage `filter_index`: /DecodeParms, or /DP when that is absent or
// null; an array gives its element (null outside it), anything else serves every stage.
QPDFObjectHandle decode_parms_for(QPDFObjectHandle dict, int filter_index);

// What decode_stream_filters reads of a stream dictionary (its filters, and each stage's
// predictor and LZW parameters) in a direct dictionary owned by no file, so that the chain can
// run with the document let go.
QPDFObjectHandle filter_parameters_copy(QPDFObjectHandle dict);

// The 32-bit integer under `key` when the dictionary holds an integer there; else `fallback`.
std::int32_t int_param(QPDFObjectHandle dict, const char* key, std::int32_t fallback);

// True for the four image codec filter names.
bool is_image_codec(const std::string& name);

// Applies the filters in order to `data` (replaced), stopping at an image codec.
void decode_stream_filters(QPDFObjectHandle dict, const std::vector<std::string>& filters, std::string& data,
                           const FilterBudget& budget = {});

// -- Single stages. Each writes at most `max_out` bytes; `*capped` (may be null) tells whether
// the output was cut there.
bool asciihex_decode(std::string_view in, std::string* out, std::size_t max_out = SIZE_MAX, bool* capped = nullptr);
bool ascii85_decode(std::string_view in, std::string* out, std::size_t max_out = SIZE_MAX, bool* capped = nullptr);
void runlength_decode(std::string_view in, std::string* out, std::size_t max_out = SIZE_MAX, bool* capped = nullptr);
// zlib data. False only when nothing at all could be inflated from damaged data; data that
// breaks off or goes bad later yields what came out before (`*damaged` set).
bool inflate_bytes(std::string_view in, std::string* out, std::size_t max_out = SIZE_MAX, bool* capped = nullptr,
                   bool* damaged = nullptr);
bool lzw_decode(std::string_view in, bool early_change, std::string* out, std::size_t max_out = SIZE_MAX,
                bool* capped = nullptr);
// PNG (any predictor above 2) or TIFF (2, 8-bit only) prediction undone on `data`.
// Parameters out of range (or a row beyond the row budget) leave the data unchanged.
void apply_predictor(std::int32_t predictor, std::int32_t colors, std::int32_t bits_per_component,
                     std::int32_t columns, std::string& data);

}  // namespace pdfi
