/*
 * Turns SVG and CSS colour and paint text into packed colours or paint descriptions. Text is
 * trimmed first and a lower-cased copy picks the form: parse_paint splits off keywords and url()
 * references and hands what is left to parse_color, which chooses between hexadecimal digits, the
 * rgb functions and the keyword table. The parsers write their output only once the whole value
 * has been accepted, and callers rely on that to keep their defaults. The only shared state is the
 * keyword map, filled on first use and constant from then on.
 */
#include "scene/render/colour.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "scene/model/node.h"
#include "scene/model/numbers.h"
#include "scene/render/values.h"

namespace svgscene {

namespace {

// The value carries no alpha; parse_color adds full opacity when it looks a name up.
struct NamedColour {
  const char* name;
  uint32_t rgb;
};

// Names must be lower-case, because the lookup key is lower-cased and compared exactly. Order does
// not matter, since the entries are copied into a hash map.
constexpr NamedColour kNamedColours[] = {
    {"aliceblue", 0xF0F8FF},        {"antiquewhite", 0xFAEBD7},      {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4},       {"azure", 0xF0FFFF},             {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},           {"black", 0x000000},             {"blanchedalmond", 0xFFEBCD},
    {"blue", 0x0000FF},             {"blueviolet", 0x8A2BE2},        {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887},        {"cadetblue", 0x5F9EA0},         {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E},        {"coral", 0xFF7F50},             {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},         {"crimson", 0xDC143C},           {"cyan", 0x00FFFF},
    {"darkblue", 0x00008B},         {"darkcyan", 0x008B8B},          {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9},         {"darkgreen", 0x006400},         {"darkgrey", 0xA9A9A9},
    {"darkkhaki", 0xBDB76B},        {"darkmagenta", 0x8B008B},       {"darkolivegreen", 0x556B2F},
    {"darkorange", 0xFF8C00},       {"darkorchid", 0x9932CC},        {"darkred", 0x8B0000},
    {"darksalmon", 0xE9967A},       {"darkseagreen", 0x8FBC8F},      {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F},    {"darkslategrey", 0x2F4F4F},     {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3},       {"deeppink", 0xFF1493},          {"deepskyblue", 0x00BFFF},
    {"dimgray", 0x696969},          {"dimgrey", 0x696969},           {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222},        {"floralwhite", 0xFFFAF0},       {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF},          {"gainsboro", 0xDCDCDC},         {"ghostwhite", 0xF8F8FF},
    {"gold", 0xFFD700},             {"goldenrod", 0xDAA520},         {"gray", 0x808080},
    {"grey", 0x808080},             {"green", 0x008000},             {"greenyellow", 0xADFF2F},
    {"honeydew", 0xF0FFF0},         {"hotpink", 0xFF69B4},           {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082},           {"ivory", 0xFFFFF0},             {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA},         {"lavenderblush", 0xFFF0F5},     {"lawngreen", 0x7CFC00},
    {"lemonchiffon", 0xFFFACD},     {"lightblue", 0xADD8E6},         {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF},        {"lightgoldenrodyellow", 0xFAFAD2}, {"lightgray", 0xD3D3D3},
    {"lightgreen", 0x90EE90},       {"lightgrey", 0xD3D3D3},         {"lightpink", 0xFFB6C1},
    {"lightsalmon", 0xFFA07A},      {"lightseagreen", 0x20B2AA},     {"lightskyblue", 0x87CEFA},
    {"lightslategray", 0x778899},   {"lightslategrey", 0x778899},    {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0},      {"lime", 0x00FF00},              {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6},            {"magenta", 0xFF00FF},           {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA}, {"mediumblue", 0x0000CD},        {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB},     {"mediumseagreen", 0x3CB371},    {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC},  {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970},     {"mintcream", 0xF5FFFA},         {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5},         {"navajowhite", 0xFFDEAD},       {"navy", 0x000080},
    {"oldlace", 0xFDF5E6},          {"olive", 0x808000},             {"olivedrab", 0x6B8E23},
    {"orange", 0xFFA500},           {"orangered", 0xFF4500},         {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA},    {"palegreen", 0x98FB98},         {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093},    {"papayawhip", 0xFFEFD5},        {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F},             {"pink", 0xFFC0CB},              {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6},       {"purple", 0x800080},            {"red", 0xFF0000},
    {"rosybrown", 0xBC8F8F},        {"royalblue", 0x4169E1},         {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072},           {"sandybrown", 0xF4A460},        {"seagreen", 0x2E8B57},
    {"seashell", 0xFFF5EE},         {"sienna", 0xA0522D},            {"silver", 0xC0C0C0},
    {"skyblue", 0x87CEEB},          {"slateblue", 0x6A5ACD},         {"slategray", 0x708090},
    {"slategrey", 0x708090},        {"snow", 0xFFFAFA},              {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4},        {"tan", 0xD2B48C},               {"teal", 0x008080},
    {"thistle", 0xD8BFD8},          {"tomato", 0xFF6347},            {"turquoise", 0x40E0D0},
    {"violet", 0xEE82EE},           {"wheat", 0xF5DEB3},             {"white", 0xFFFFFF},
    {"whitesmoke", 0xF5F5F5},       {"yellow", 0xFFFF00},            {"yellowgreen", 0x9ACD32},
};

// A channel value rounded half away from zero after clamping.
uint32_t channel(double v, double max) {
  if (!(v > 0)) return 0;  // also NaN
  if (v > max) v = max;
  return uint32_t(std::lround(v));
}

// Takes the digits after the '#'. All of them are checked before `out` is written, so one bad
// digit leaves the caller's colour as it was.
bool parse_hex(std::string_view digits, uint32_t& out) {
  const size_t n = digits.size();
  // Three and six digits are opaque, four and eight carry alpha last. The limit of eight also
  // keeps the loop inside `v`.
  if (n != 3 && n != 4 && n != 6 && n != 8) return false;
  int v[8];
  for (size_t i = 0; i < n; ++i) {
    v[i] = hex_digit_value(digits[i]);
    if (v[i] < 0) return false;
  }
  uint32_t r, g, b, a = 255;
  if (n <= 4) {
    // A short digit stands for the same digit twice, and d * 17 equals d * 16 + d: 'A' gives 170,
    // which is 0xAA.
    r = uint32_t(v[0] * 17);
    g = uint32_t(v[1] * 17);
    b = uint32_t(v[2] * 17);
    if (n == 4) a = uint32_t(v[3] * 17);
  } else {
    r = uint32_t(v[0] * 16 + v[1]);
    g = uint32_t(v[2] * 16 + v[3]);
    b = uint32_t(v[4] * 16 + v[5]);
    if (n == 8) a = uint32_t(v[6] * 16 + v[7]);
  }
  // The text has alpha last but the packed value has it first: "11223380" becomes 0x80112233.
  out = a << 24 | r << 16 | g << 8 | b;
  return true;
}

// rgb( and rgba( with comma-separated channels, plain or percentages.
bool parse_rgb_function(const std::string& text, uint32_t& out) {
  const size_t open = text.find('(');
  const size_t close = text.find(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  // A ')' ahead of the '(' yields an empty inner text, which then fails the count of three below.
  // The test also keeps the length from wrapping below zero.
  const std::string inner = close > open ? text.substr(open + 1, close - open - 1) : std::string();
  std::vector<double> values;
  std::vector<bool> percent;
  size_t start = 0;
  // The last piece has no comma after it, so it is stored before the loop breaks. Each piece adds
  // one entry to both vectors, which keeps their indexes in step.
  while (true) {
    const size_t comma = inner.find(',', start);
    const std::string piece = trim(std::string_view(inner).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    percent.push_back(!piece.empty() && piece.back() == '%');
    values.push_back(parse_number(piece, 0));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Channels separated by spaces alone form a single piece and are refused here.
  if (values.size() < 3) return false;
  uint32_t c[3];
  // 50% becomes 50 / 100 * 255 = 127.5 and rounds to 128; a plain 300 is clamped to 255 and a
  // negative value to 0.
  for (int i = 0; i < 3; ++i) c[i] = channel(percent[i] ? values[i] / 100 * 255 : values[i], 255);
  uint32_t a = 255;
  if (values.size() >= 4) {
    // Alpha is a fraction of 1 unless written as a percentage, so 0.5 and 50% both give 128.
    // Values after the fourth are ignored.
    double alpha = percent[3] ? values[3] / 100 : values[3];
    alpha = std::clamp(alpha, 0.0, 1.0);
    a = channel(alpha * 255, 255);
  }
  out = a << 24 | c[0] << 16 | c[1] << 8 | c[2];
  return true;
}

}  // namespace

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The map's keys are views into the string literals of kNamedColours, which live as long as the
// program, so no text is copied. Initialising a function-local static is thread-safe in C++.
const std::unordered_map<std::string_view, uint32_t>& named_colors() {
  static const std::unordered_map<std::string_view, uint32_t> table = [] {
    std::unordered_map<std::string_view, uint32_t> t;
    t.reserve(std::size(kNamedColours));
    for (const NamedColour& c : kNamedColours) t.emplace(c.name, c.rgb);
    return t;
  }();
  return table;
}

// Order matters: "transparent" is caught before the table, which would make it opaque, and the
// "rgb" prefix is tested before the lookup. No keyword in the table begins with "rgb", so no name
// is lost to that test.
bool parse_color(std::string_view text, uint32_t& out) {
  const std::string t = trim(text);
  if (t.empty()) return false;
  const std::string key = ascii_lower(t);
  if (key == "transparent") {
    out = 0;
    return true;
  }
  if (t[0] == '#') return parse_hex(std::string_view(t).substr(1), out);
  if (key.compare(0, 3, "rgb") != 0) {
    const auto& table = named_colors();
    const auto it = table.find(key);
    if (it == table.end()) return false;
    out = 0xFF000000u | it->second;
    return true;
  }
  return parse_rgb_function(t, out);
}

// Reads one main value and, after a url() reference, one optional fallback. "url(#grad) red" gives
// server "grad" with has_color and opaque red; empty text returns the defaults with nothing set.
PaintSpec parse_paint(std::string_view text) {
  PaintSpec spec;
  const std::string t = trim(text);
  if (t.empty()) return spec;
  const std::string key = ascii_lower(t);
  if (key == "none") {
    spec.none = true;
    return spec;
  }
  if (key == "currentcolor") {
    spec.current_color = true;
    return spec;
  }
  if (key.compare(0, 4, "url(") != 0) {
    spec.has_color = parse_color(t, spec.color);
    return spec;
  }
  const size_t close = t.find(')');
  // Skips the four characters of "url(". None of them is ')', so `close` is at least 4 and the
  // subtraction cannot wrap; without a ')' the rest of the text is taken as the reference.
  std::string ref = trim(std::string_view(t).substr(4, close == std::string::npos ? std::string::npos : close - 4));
  // Quotes go first because the '#' sits inside them. The size test keeps size() - 2 from wrapping
  // on a lone quote.
  if (ref.size() >= 2 && (ref[0] == '"' || ref[0] == '\'')) ref = ref.substr(1, ref.size() - 2);
  if (!ref.empty() && ref[0] == '#') ref.erase(0, 1);
  spec.server = std::move(ref);
  if (close != std::string::npos) {
    const std::string fallback = trim(std::string_view(t).substr(close + 1));
    if (fallback.empty()) return spec;
    if (ascii_lower(fallback) == "none") spec.none = true;
    else spec.has_color = parse_color(fallback, spec.color);
  }
  return spec;
}

// A plain text search that resolves nothing. In "style" a url( of any property counts, so true
// means that a paint server may be used.
bool uses_paint_server(const Node& node) {
  for (const char* name : {"fill", "stroke", "style"}) {
    const Attr* a = find_attr(node, name);
    if (a && a->value.find("url(") != std::string::npos) return true;
  }
  return false;
}

// Alpha stays separate from the colour: 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128 /
// 255, about 0.502.
gfx::Color4f to_color4f(uint32_t argb) {
  constexpr float k = 1.0f / 255.0f;
  return gfx::Color4f{float((argb >> 16) & 0xFF) * k, float((argb >> 8) & 0xFF) * k, float(argb & 0xFF) * k,
                      float(argb >> 24) * k};
}

}  // namespace svgscene
