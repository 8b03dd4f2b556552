// What the export user interface offers: the compressed-export presets with the settings text
// that identifies a set of writer settings, and typed page ranges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velo {

struct CompressionSettings {
  bool recompress_images = false;  // pictures downsampled and re-encoded
  double dpi = 0;                  // resolution above which pictures are downsampled
  double quality = 0.75;           // JPEG quality of re-encoded pictures, 0 to 1
};

// Presets 0 to 3: true, with their values written into *settings when it is given. Every other
// number (4, the custom choice, included) gives false and leaves *settings alone.
bool compression_preset(int number, CompressionSettings* settings);
// Names and descriptions of 0 to 4; empty for any other number.
std::string compression_preset_name(int number);
std::string compression_preset_description(int number);
// "s=recompress;o=generate;img=<true|false>;dpi=<n>;q=<n>".
std::string compression_settings_string(const CompressionSettings& settings);
// Whole numbers below 1e15 in magnitude as "<n>.0"; others in the shortest fixed form (1 to 17
// decimals) that reads back exactly, else "%.17g".
std::string settings_number(double value);

// The pages a text such as "1-3, 5; 8 10-12" names, counted from 0, in order of first mention,
// clamped to 1..page_count. A malformed token empties the whole result. *ok (when given) is
// true exactly when the result is not empty.
std::vector<std::int32_t> parse_page_ranges(const std::string& text, std::int32_t page_count, bool* ok);
// A trimmed, optionally signed decimal that fits in int32; *value is set only on success.
bool parse_int32(const std::string& text, std::int32_t* value);

}  // namespace velo
