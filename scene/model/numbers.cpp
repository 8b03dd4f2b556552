/*
 * Reads one decimal number out of a string by first marking its extent by hand, then passing
 * exactly those bytes to std::from_chars. A range error is settled separately, as zero or as
 * failure. leading_number only skips white space before calling scan_number, so both accept the
 * same syntax and write their result on success alone.
 */
#include "scene/model/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace svgscene {
namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

size_t scan_number(const std::string& text, size_t pos, double& out) {
  const size_t n = text.size();
  size_t i = pos;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  size_t int_digits = 0;
  while (i < n && is_digit(text[i])) ++i, ++int_digits;
  size_t frac_digits = 0;
  if (i < n && text[i] == '.') {
    // A point counts only with a digit on one side of it: "5." ends after the point, while "."
    // alone leaves no digits and fails below.
    size_t j = i + 1;
    while (j < n && is_digit(text[j])) ++j, ++frac_digits;
    if (int_digits + frac_digits > 0) i = j;
  }
  if (int_digits + frac_digits == 0) return 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent is taken only when a digit follows, so "2em" reads 2 and leaves "em" for the
    // caller.
    size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < n && is_digit(text[j])) {
      while (j < n && is_digit(text[j])) ++j;
      i = j;
    }
  }
  // from_chars does not take a leading '+'.
  size_t first = pos;
  if (text[first] == '+') ++first;
  double v = 0;
  const char* b = text.data() + first;
  const char* e = text.data() + i;
  auto [ptr, ec] = std::from_chars(b, e, v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Decide between underflow (reads as zero) and overflow (not a number we can hold) from the
    // decimal order of magnitude: position of the first significant digit plus the exponent.
    long order = 0, frac_pos = 0, exponent = 0;
    // For "0.001e-400" the order is -3 and the exponent -400, so it reads as zero; "12e400" gives
    // 1 + 400 and fails.
    bool seen_point = false, significant = false;
    for (const char* q = b; q < e; ++q) {
      const char c = *q;
      if (c == '-') continue;
      if (c == '.') {
        seen_point = true;
        continue;
      }
      if (c == 'e' || c == 'E') {
        const char* r = q + 1;
        bool neg = false;
        if (r < e && (*r == '+' || *r == '-')) neg = *r++ == '-';
        // The cap keeps a long run of exponent digits from overflowing the long.
        for (; r < e; ++r) exponent = std::min(exponent * 10 + (*r - '0'), 100000L);
        if (neg) exponent = -exponent;
        break;
      }
      if (seen_point) ++frac_pos;
      if (!significant && c != '0') {
        significant = true;
        order = seen_point ? -frac_pos : 0;
      } else if (significant && !seen_point) {
        ++order;
      }
    }
    if (significant && order + exponent >= 0) return 0;
    v = text[pos] == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != e) {
    return 0;
  }
  if (!std::isfinite(v)) return 0;
  out = v;
  return i - pos;
}

bool leading_number(const std::string& text, double& out) {
  size_t i = 0;
  while (i < text.size() && is_svg_space(text[i])) ++i;
  return scan_number(text, i, out) > 0;
}

}  // namespace svgscene
