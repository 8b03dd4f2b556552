/*
 * Turns attribute text into numbers, comparison keys, lists and font settings. The functions keep
 * no state and report no errors: text that cannot be read gives the caller's fallback, the
 * inherited value, false or a shorter list. Numbers go through scan_number, mostly by way of
 * leading_value, which needs just a number at the front; callers that care about a unit or a
 * percent sign look at the end of the text themselves.
 */
#include "scene/render/values.h"

#include <algorithm>
#include <cmath>

#include "scene/model/numbers.h"

namespace svgscene {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Text without any white space, lower-cased.
std::string squeezed_key(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!is_c_space(c)) out.push_back(lower(c));
  return out;
}

bool leading_value(const std::string& text, double& out) {
  size_t i = 0;
  while (i < text.size() && is_c_space(text[i])) ++i;
  return scan_number(text, i, out) > 0;
}
}  // namespace

std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_c_space(text[b])) ++b;
  while (e > b && is_c_space(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// Strips white space at the ends only; squeezed_key also removes it from inside the text.
std::string value_key(std::string_view text) { return ascii_lower(trim(text)); }

double parse_number(const std::string& text, double fallback) {
  double v = 0;
  return leading_value(text, v) ? v : fallback;
}

// The percent is divided out before clamping: "50%" gives 0.5, "150%" gives 1 and "-0.2" gives 0.
double parse_opacity(const std::string& text, double fallback) {
  const std::string t = trim(text);
  double v = 0;
  if (t.empty() || !leading_value(t, v)) return fallback;
  if (ends_with(t, "%")) v /= 100;
  return std::clamp(v, 0.0, 1.0);
}

// Unlike parse_opacity this does not clamp, so "150%" gives 1.5.
double number_or_percent(const std::string& text, double fallback) {
  const std::string t = trim(text);
  double v = 0;
  if (!leading_value(t, v)) return fallback;
  return ends_with(t, "%") ? v / 100 : v;
}

// Converts to px at 96 per inch: "12pt" gives 12 * 96 / 72 = 16, and "2em" at font size 10 gives
// 20. Inner spaces are dropped first, so "12 pt" reads the same. A percentage gives the fallback,
// since no length to relate it to is passed in.
double parse_length(const std::string& text, double font_size, double fallback) {
  const std::string t = squeezed_key(text);
  if (t.empty() || t.back() == '%') return fallback;
  double v = 0;
  if (!leading_value(t, v)) return fallback;
  // May hold digits, as for "150", where it is "50"; that matches no unit and the number is kept
  // as it is, just as with an unknown unit.
  const std::string_view unit = t.size() >= 2 ? std::string_view(t).substr(t.size() - 2) : std::string_view();
  double out = v;
  if (unit == "px") out = v;
  else if (unit == "pt") out = v * 96 / 72;
  else if (unit == "pc") out = v * 16;
  else if (unit == "in") out = v * 96;
  else if (unit == "cm") out = v * 96 / 2.54;
  else if (unit == "mm") out = v * 96 / 25.4;
  else if (unit == "em") out = v * font_size;
  else if (unit == "ex") out = v * font_size * 0.5;
  // A huge number times a unit factor can still overflow.
  return std::isfinite(out) ? out : fallback;
}

// Skips what it cannot read instead of stopping there: "10,20px 30" gives 10, 20 and 30.
std::vector<double> lenient_number_list(const std::string& text) {
  std::vector<double> out;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (is_c_space(c) || c == ',') {
      ++i;
      continue;
    }
    double v = 0;
    const size_t used = scan_number(text, i, v);
    if (used > 0) {
      out.push_back(v);
      i += used;
      continue;
    }
    // A number too large to hold ("1e999") is skipped up to the next separator, so that its
    // exponent's digits are not read as a number of their own.
    const bool starts_number = is_digit(c) || ((c == '.' || c == '+' || c == '-') && i + 1 < n && is_digit(text[i + 1]));
    if (starts_number) {
      while (i < n && !is_c_space(text[i]) && text[i] != ',') ++i;
      continue;
    }
    // Steps over one unreadable character, which also guarantees that the loop ends.
    ++i;
  }
  return out;
}

int parse_font_weight(const std::string& text, int inherited) {
  const std::string k = value_key(text);
  if (k.empty()) return inherited;
  if (k == "normal") return 400;
  if (k == "bold") return 700;
  // Relative weights move by 300 within 100..900: from 400, bolder gives 700 and lighter 100; from
  // 700, bolder stops at 900.
  if (k == "bolder") return std::min(inherited + 300, 900);
  if (k == "lighter") return std::max(inherited - 300, 100);
  double v = 0;
  if (!leading_value(k, v)) return inherited;
  if (v < 0.5) return inherited;  // rounds below 1
  // Tested before rounding, because lround has no defined result for a value beyond the range of
  // long.
  if (v > 1000) return 1000;
  const long n = std::lround(v);
  return n < 1 ? inherited : int(std::min(n, 1000L));
}

// Both outputs stay untouched when this returns false. A percentage keeps its exact value and
// takes the nearest class: "80%" is 5 away from 75 and 7.5 from 87.5, so it gives class 3 and 80.
bool parse_font_stretch(const std::string& text, int& stretch_class, double& percent) {
  struct Row {
    const char* name;
    int cls;
    double pct;
  };
  static constexpr Row kRows[] = {
      {"ultra-condensed", 1, 50},   {"extra-condensed", 2, 62.5}, {"condensed", 3, 75},
      {"semi-condensed", 4, 87.5},  {"normal", 5, 100},          {"semi-expanded", 6, 112.5},
      {"expanded", 7, 125},         {"extra-expanded", 8, 150},  {"ultra-expanded", 9, 200},
  };
  const std::string k = squeezed_key(text);
  for (const Row& r : kRows) {
    if (k == r.name) {
      stretch_class = r.cls;
      percent = r.pct;
      return true;
    }
  }
  double v = 0;
  if (k.empty() || k.back() != '%' || !leading_value(k, v) || !(v > 0)) return false;
  const Row* best = &kRows[0];
  for (const Row& r : kRows)
    if (std::fabs(r.pct - v) < std::fabs(best->pct - v)) best = &r;
  stretch_class = best->cls;
  percent = v;
  return true;
}

// Reads pairs of tag and value separated by commas; a malformed pair is dropped and reading goes
// on. A repeated tag keeps its first position but takes the last value: "wght" 700, "wdth" 80,
// "wght" 500 gives wght 500, then wdth 80.
std::vector<FontVariation> parse_font_variations(const std::string& text) {
  std::vector<FontVariation> out;
  const std::string k = squeezed_key(text);
  if (k == "normal" || k == "initial" || k == "inherit" || k == "unset" || k == "revert" || k == "none") return out;
  const size_t n = text.size();
  size_t i = 0;
  auto skip_space = [&] {
    while (i < n && is_c_space(text[i])) ++i;
  };
  while (i < n) {
    skip_space();
    if (i >= n) break;
    std::string tag;
    if (text[i] == '"' || text[i] == '\'') {
      const char q = text[i++];
      const size_t close = text.find(q, i);
      // An unclosed quote takes the rest of the text as the tag, which leaves no value, so the
      // pair is dropped.
      const size_t end = close == std::string::npos ? n : close;
      tag = text.substr(i, end - i);
      i = close == std::string::npos ? n : close + 1;
    } else {
      const size_t start = i;
      while (i < n && !is_c_space(text[i]) && text[i] != ',') ++i;
      tag = text.substr(start, i - start);
    }
    skip_space();
    const size_t vstart = i;
    while (i < n && !is_c_space(text[i]) && text[i] != ',') ++i;
    const std::string value = text.substr(vstart, i - vstart);
    skip_space();
    // Also consumes a stray comma, for which tag and value are both empty; without this the loop
    // would not advance.
    if (i < n && text[i] == ',') ++i;
    double v = 0;
    if (tag.size() != 4 || scan_number(value, 0, v) == 0) continue;
    if (!std::all_of(tag.begin(), tag.end(), [](char c) { return c >= ' ' && c <= '~'; })) continue;
    // The first character goes into the highest byte: "wght" becomes 0x77676874.
    const uint32_t packed = uint32_t(uint8_t(tag[0])) << 24 | uint32_t(uint8_t(tag[1])) << 16 |
                            uint32_t(uint8_t(tag[2])) << 8 | uint32_t(uint8_t(tag[3]));
    auto it = std::find_if(out.begin(), out.end(), [&](const FontVariation& f) { return f.tag == packed; });
    const float fv = float(v);
    if (!std::isfinite(fv)) continue;  // beyond float range
    if (it != out.end()) it->value = fv;
    else out.push_back({packed, fv});
  }
  return out;
}

}  // namespace svgscene
