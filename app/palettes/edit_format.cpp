// Translated formats and locale-free numbers of the editing palettes.
#include "app/palettes/edit_format.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace veloui {

// Numbers go through to_chars and from_chars, which ignore the process locale, so a decimal comma
// is neither written nor expected. The writers answer "-" for what they cannot write, the readers
// 0.
std::string format_fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "-";
  // Fixed notation can need 309 digits before the point for the largest double; the rest of the
  // buffer leaves room for a sign, the point and the decimals.
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("-");
}

std::string format_short(double value) {
  if (!std::isfinite(value)) return "-";
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string("-");
}

double read_leading_number(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  bool negative = false;
  if (first < last && (*first == '+' || *first == '-')) {
    negative = *first == '-';
    ++first;
  }
  // A second sign is no number (from_chars would take "-" itself).
  if (first < last && (*first == '+' || *first == '-')) return 0;
  double value = 0;
  // Text after the number is ignored ("12.5 pt" gives 12.5), while a number out of range such as
  // 1e999 gives 0.
  if (std::from_chars(first, last, value).ec != std::errc()) return 0;
  return negative ? -value : value;
}

long long round_half_away(double value) {
  if (!std::isfinite(value)) return 0;
  if (value >= 9.2e18) return 9200000000000000000LL;
  if (value <= -9.2e18) return -9200000000000000000LL;
  return std::llround(value);
}

}  // namespace veloui
