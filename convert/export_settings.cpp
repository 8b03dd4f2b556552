/*
 * Turns export choices into plain values. A constant table gives each preset its settings, name
 * and description by number, a settings record becomes a text that spells equal values equally,
 * and typed page ranges become page indexes counted from 0. The settings text gets its numbers
 * from settings_number, while the range parser cuts its input into tokens and hands the numbers to
 * parse_int32, so one bad number rejects the whole text. No state is kept between calls.
 */
#include "convert/export_settings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace velo {
namespace {

// A row is found by its position, so the order of kPresets fixes the preset numbers. Rows that do
// not recompress carry a dpi of 0.
struct PresetRow {
  const char* name;
  bool recompress;
  double dpi;
  double quality;
  const char* description;
};

// The lossless preset keeps a quality although it re-encodes nothing: the value is part of its
// settings text.
constexpr PresetRow kPresets[5] = {
    {"Maximum Quality (lossless)", false, 0, 0.75,
     "Structure only: images are never re-encoded, so the pages are pixel-identical (measured MAD 0.000 on every "
     "document tested). Measured shrink: \u22125.7% on a 568-page Illustrator export, \u221239.5% on a text-heavy "
     "paper, \u22120.1% on a file that is already tight."},
    {"Print \u2014 300 dpi, JPEG 90%", true, 300, 0.9,
     "Photos above 300 dpi are downsampled and re-encoded at JPEG 90%. Measured: \u221214.8% on a 568-page "
     "Illustrator export (229 of its 815 images replaced), MAD 0.30 on a photo page."},
    {"Web \u2014 150 dpi, JPEG 75%", true, 150, 0.75,
     "Photos above 150 dpi are downsampled and re-encoded at JPEG 75%. Measured: \u221224.0% on a 568-page "
     "Illustrator export, \u221255.2% on an image-heavy report; MAD 0.32 on a photo page."},
    {"Smallest File \u2014 96 dpi, JPEG 50%", true, 96, 0.5,
     "Photos above 96 dpi are downsampled and re-encoded at JPEG 50%. Measured: \u221250.6% on a 568-page "
     "Illustrator export, \u221265.9% on an image-heavy report; MAD 0.95 on a photo page \u2014 visible on a large "
     "photo, invisible on a small one."},
    {"Custom\u2026", false, 0, 0,
     "The three writer settings, exposed. Measure them with the preview before you export: the numbers below are "
     "this document's, not an average."},
};

bool range_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

bool compression_preset(int number, CompressionSettings* settings) {
  // Row 4 is in the table for its name and description only; its zeros must not reach the
  // settings.
  if (number < 0 || number > 3) return false;
  // With a null pointer the call is just a check of the number.
  if (settings) {
    settings->recompress_images = kPresets[number].recompress;
    settings->dpi = kPresets[number].dpi;
    settings->quality = kPresets[number].quality;
  }
  return true;
}

std::string compression_preset_name(int number) {
  return number >= 0 && number <= 4 ? kPresets[number].name : "";
}

std::string compression_preset_description(int number) {
  return number >= 0 && number <= 4 ? kPresets[number].description : "";
}

std::string settings_number(double value) {
  char buffer[64];
  // The 1e15 bound keeps the cast to long long in range.
  if (std::floor(value) == value && std::fabs(value) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%lld.0", static_cast<long long>(value));
    return buffer;
  }
  // Tries one more decimal each round until the text reads back as the same double: 0.75 first
  // gives "0.8", which differs, then "0.75", which matches.
  for (int p = 1; p <= 17; ++p) {
    std::snprintf(buffer, sizeof buffer, "%.*f", p, value);
    if (std::strtod(buffer, nullptr) == value) return buffer;
  }
  // Reached by values such as 1e-20, whose fixed texts are all zeros, and by NaN, which equals
  // nothing.
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

std::string compression_settings_string(const CompressionSettings& settings) {
  // The 150 dpi preset gives "s=recompress;o=generate;img=true;dpi=150.0;q=0.75".
  return std::string("s=recompress;o=generate;img=") + (settings.recompress_images ? "true" : "false") +
         ";dpi=" + settings_number(settings.dpi) + ";q=" + settings_number(settings.quality);
}

bool parse_int32(const std::string& text, std::int32_t* value) {
  std::size_t a = 0, b = text.size();
  while (a < b && range_space(text[a])) ++a;
  while (b > a && range_space(text[b - 1])) --b;
  if (a == b) return false;
  std::size_t i = a;
  if (text[i] == '+' || text[i] == '-') ++i;
  // A sign with no digit after it is not a number.
  if (i == b) return false;
  for (std::size_t j = i; j < b; ++j)
    if (text[j] < '0' || text[j] > '9') return false;
  // More digits than any int32 needs (leading zeros aside) would overflow the conversion.
  while (i + 1 < b && text[i] == '0') ++i;
  // At most ten digits reach strtoll, so it cannot overflow; "9999999999" passes here and fails
  // the int32 range test below. "0000000000007" counts as one digit.
  if (b - i > 10) return false;
  const long long v = std::strtoll(text.substr(a, b - a).c_str(), nullptr, 10);
  if (v < -2147483648LL || v > 2147483647LL) return false;
  *value = std::int32_t(v);
  return true;
}

std::vector<std::int32_t> parse_page_ranges(const std::string& text, std::int32_t page_count, bool* ok) {
  if (ok) *ok = false;
  std::vector<std::int32_t> pages;
  // Keeps the first mention of a page and drops repeats: "3,1-4" gives 2, 0, 1, 3.
  std::unordered_set<std::int32_t> seen;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find_first_of(",; ", at);
    const std::string token = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    // Two separators in a row, as in "1, 2", leave an empty token, which is not an error.
    if (token.empty()) continue;
    // "5-8" gives two parts. "-5" gives an empty part and "5", so a minus sign fails, and in "1 -
    // 3" the spaces cut first and the lone dash fails.
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
      const std::size_t dash = token.find('-', from);
      parts.push_back(token.substr(from, dash == std::string::npos ? std::string::npos : dash - from));
      if (dash == std::string::npos) break;
      from = dash + 1;
    }
    std::int32_t low = 0, high = 0;
    if (parts.size() == 1) {
      if (!parse_int32(parts[0], &low)) return {};
      high = low;
    } else if (parts.size() == 2) {
      std::int32_t x = 0, y = 0;
      if (!parse_int32(parts[0], &x) || !parse_int32(parts[1], &y)) return {};
      // A range typed backwards, such as "9-7", is read as 7 to 9.
      low = std::min(x, y);
      high = std::max(x, y);
    } else {
      return {};
    }
    // With 10 pages, "8-99" gives pages 8 to 10, and "40" adds nothing without rejecting the rest.
    const std::int32_t first = std::max<std::int32_t>(low, 1);
    const std::int32_t last = std::min(high, page_count);
    // The 64-bit counter can step past the largest int32, so the loop ends even when last is that
    // value.
    for (std::int64_t p = first; p <= last; ++p)
      if (seen.insert(std::int32_t(p - 1)).second) pages.push_back(std::int32_t(p - 1));
  }
  if (ok) *ok = !pages.empty();
  return pages;
}

}  // namespace velo
