// The small value readers every part of the scene renderer shares: trimming, numbers,
// opacities, lengths with units, number lists and the font readers of the style record.
//
// Every reader takes untrusted attribute text and never fails: text that gives no value
// yields the caller's fallback. Numbers are read without the locale by the scene model's one
// number syntax (scene/model/numbers.h), so "nan", "inf", hexadecimal and values that overflow
// a double are not numbers here and nothing returned is ever NaN or infinite.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace svgscene {

// The six white-space bytes of the C locale's isspace (blank, tab, LF, VT, FF, CR).
constexpr bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Without leading and trailing C-locale white space.
std::string trim(std::string_view text);
bool ends_with(std::string_view text, std::string_view suffix);
// ASCII lower-casing of every byte.
std::string ascii_lower(std::string_view text);
// Trimmed and lower-cased: how keyword values are compared.
std::string value_key(std::string_view text);

// The leading number after white space; `fallback` when there is none (or it overflows).
// Anything after the number, a unit included, is ignored.
double parse_number(const std::string& text, double fallback);
// Trimmed leading number, divided by 100 when the text ends in '%', clamped to 0..1;
// `fallback` (unclamped) for empty text or text without a number.
double parse_opacity(const std::string& text, double fallback);
// White space removed and lower-cased; the leading number converted by the last two
// characters (px, pt, pc, in, cm, mm, em, ex; anything else unchanged, 96 units an inch).
// `fallback` for empty text, a percentage, or no number.
double parse_length(const std::string& text, double font_size, double fallback);
// Trimmed leading number, divided by 100 when the text ends in '%' (no other unit is
// recognised); `fallback` when there is no number.
double number_or_percent(const std::string& text, double fallback);
// Every number in the text, in order; white space, commas and any other characters between
// numbers are skipped (a number too large for a double is skipped up to the next white space
// or comma).
std::vector<double> lenient_number_list(const std::string& text);

// A weight keyword or number; 1..1000. `inherited` for empty text, no number or a number
// below 1.
int parse_font_weight(const std::string& text, int inherited);
// A stretch keyword or a positive percentage. Outputs are written only on success.
bool parse_font_stretch(const std::string& text, int& stretch_class, double& percent);

struct FontVariation {
  uint32_t tag = 0;  // four characters, first in the high byte
  float value = 0;
  bool operator==(const FontVariation&) const = default;
};
// Comma-separated "tag value" entries; a repeated tag keeps its first position and takes the
// later value. Empty for the CSS-wide keywords, "normal" and "none".
std::vector<FontVariation> parse_font_variations(const std::string& text);

}  // namespace svgscene
