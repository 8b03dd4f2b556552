/*
 * Stateless string helpers that work byte by byte and hand back new strings, with no locale
 * involved and no call order to keep.
 */
#include "foundation/small_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velo {

std::string to_lower(std::string text) {
  // Written out rather than through tolower, so a locale set by a library cannot widen it.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string fixed_text(double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  // The longest finite double has 309 integer digits; with sign, point and 17 decimals that is 328
  // characters, so 400 always suffices.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, std::clamp(decimals, 0, 17));
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

std::string trim_white_space(std::string_view text) {
  constexpr std::string_view kWhite = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return {};
  // A non-white byte exists here, so the last search cannot fail: "  ab " gives 2 and 3, length 2.
  return std::string(text.substr(first, text.find_last_not_of(kWhite) - first + 1));
}

std::string unbroken_name(std::string_view name) {
  static constexpr char kNoBreakSpace[] = "\xC2\xA0", kWordJoiner[] = "\xE2\x81\xA0";
  std::string out;
  out.reserve(name.size() + name.size() / 4);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == ' ') {
      out += kNoBreakSpace;
      continue;
    }
    out += c;
    // A final hyphen or slash gets no joiner, having nothing after it to hold: "a-b/" gains one,
    // after the hyphen.
    if ((c == '-' || c == '/') && i + 1 < name.size()) out += kWordJoiner;
  }
  return out;
}

}  // namespace velo
