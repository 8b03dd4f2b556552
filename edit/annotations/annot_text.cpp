/*
 * Builds the pieces of PDF syntax that annotation dictionaries and appearance streams are made of,
 * and moves coordinates within tokenized ones. The path writers append to a string that can be
 * handed to the appearance writer, which adds the style and painting operators around it. Numbers
 * go out in two forms: shortest round-trip for content and text arrays, six fixed decimals for
 * array objects and shifted coordinates.
 */
#include "edit/annotations/annot_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "pdf/model/format_number.h"

namespace pdfm {

namespace {

using pdfc::format_number;
using TT = QPDFTokenizer;

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point from s[i...], advancing i; malformed sequences give U+FFFD and consume
// their first byte and the continuation bytes read before the fault.
char32_t next_code_point(const std::string& s, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = 0;
  char32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    // A continuation byte with no lead byte, or 0xF8 and above.
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    // The offending byte is not consumed, so it starts the next code point: C3 41 gives U+FFFD,
    // then "A".
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

// Four hex digits, highest first, which makes the string big-endian: 0x41 gives "0041".
void append_unit(std::string& out, uint32_t unit) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

bool is_number_token(QPDFTokenizer::token_type_e t) { return t == TT::tt_integer || t == TT::tt_real; }

}  // namespace

double decimal_value(const std::string& text) {
  const char* b = text.data();
  const char* e = b + text.size();
  // from_chars does not accept a leading "+", though PDF numbers may have one.
  if (b != e && *b == '+') ++b;
  double v = 0;
  const auto r = std::from_chars(b, e, v);
  // The whole text must be used up: "12x" gives 0, not 12.
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return 0;
  return v;
}

std::string point_text(double x, double y) { return format_number(x) + " " + format_number(y) + " "; }

// Four curves, each starting where the last ended. The control points lie on the tangents at the
// end points, so the quarters join smoothly; with rx = ry = 10 they sit about 5.52 from them.
void ellipse_path(std::string& out, double cx, double cy, double rx, double ry) {
  const double a = kQuarterArc * rx, b = kQuarterArc * ry;
  out += point_text(cx + rx, cy) + "m\n";
  out += point_text(cx + rx, cy + b) + point_text(cx + a, cy + ry) + point_text(cx, cy + ry) + "c\n";
  out += point_text(cx - a, cy + ry) + point_text(cx - rx, cy + b) + point_text(cx - rx, cy) + "c\n";
  out += point_text(cx - rx, cy - b) + point_text(cx - a, cy - ry) + point_text(cx, cy - ry) + "c\n";
  out += point_text(cx + a, cy - ry) + point_text(cx + rx, cy - b) + point_text(cx + rx, cy) + "c\n";
  out += "h\n";
}

// Callers keep r within half the shorter side, or the straight edges run backwards.
void rounded_rect_path(std::string& out, double x0, double y0, double x1, double y1, double r) {
  const double q = kQuarterArc * r;
  out += point_text(x0 + r, y0) + "m\n";
  out += point_text(x1 - r, y0) + "l\n";
  out += point_text(x1 - r + q, y0) + point_text(x1, y0 + r - q) + point_text(x1, y0 + r) + "c\n";
  out += point_text(x1, y1 - r) + "l\n";
  out += point_text(x1, y1 - r + q) + point_text(x1 - r + q, y1) + point_text(x1 - r, y1) + "c\n";
  out += point_text(x0 + r, y1) + "l\n";
  out += point_text(x0 + r - q, y1) + point_text(x0, y1 - r + q) + point_text(x0, y1 - r) + "c\n";
  out += point_text(x0, y0 + r) + "l\n";
  out += point_text(x0, y0 + r - q) + point_text(x0 + r - q, y0) + point_text(x0 + r, y0) + "c\n";
  out += "h\n";
}

std::string pdf_text_string(const std::string& utf8) {
  std::string out = "<FEFF";
  size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = next_code_point(utf8, i);
    // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, written as D83D DE00.
    if (cp >= 0x10000) {
      const uint32_t v = static_cast<uint32_t>(cp) - 0x10000;
      append_unit(out, 0xD800 + ((v >> 10) & 0x3FF));
      append_unit(out, 0xDC00 + (v & 0x3FF));
    } else {
      append_unit(out, static_cast<uint32_t>(cp));
    }
  }
  out += '>';
  return out;
}

std::string real_text(double v) {
  if (!std::isfinite(v)) return "0";
  // Fixed notation, because PDF numbers have no exponent; the largest double takes 309 digits,
  // plus sign, point and six decimals, which fits.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return "0";
  std::string s(buf, r.ptr);
  // Stripping stops at the point, so zeros of the whole part survive: "100.000000" becomes "100",
  // "12.500000" becomes "12.5".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string number_array_text(const std::vector<double>& values) {
  std::string out = "[ ";
  for (double v : values) out += format_number(v) + " ";
  out += "]";
  return out;
}

QPDFObjectHandle real_array(const double* values, size_t count) {
  QPDFObjectHandle a = QPDFObjectHandle::newArray();
  for (size_t i = 0; i < count; ++i) a.appendItem(QPDFObjectHandle::newReal(real_text(values[i])));
  return a;
}

// Reads eight numbers. The result pairs x with x and y with y, unlike a Rect: 0 12 50 12 0 0 50 0
// gives 0 50 0 12.
std::array<double, 4> quad_bounds(const double* q) {
  std::array<double, 4> b = {q[0], q[0], q[1], q[1]};
  for (int k = 1; k < 4; ++k) {
    b[0] = std::min(b[0], q[2 * k]);
    b[1] = std::max(b[1], q[2 * k]);
    b[2] = std::min(b[2], q[2 * k + 1]);
    b[3] = std::max(b[3], q[2 * k + 1]);
  }
  return b;
}

// Style operators must precede the path, since PDF allows none between building a path and
// painting it; q and Q keep them from leaking out.
std::string markup_appearance_content(const std::string& path, double r, double g, double b, double w, bool fill,
                                      double fr, double fg, double fb, const std::vector<double>& dash) {
  std::string out = "q\n";
  if (fill) out += format_number(fr) + " " + format_number(fg) + " " + format_number(fb) + " rg\n";
  out += format_number(r) + " " + format_number(g) + " " + format_number(b) + " RG\n";
  out += format_number(w > 0 ? w : 0) + " w\n";
  if (!dash.empty()) {
    out += "[ ";
    for (double d : dash) out += format_number(d) + " ";
    out += "] 0 d\n";
  }
  out += "1 J\n1 j\n";
  out += path;
  out += fill ? "B\n" : "S\n";
  out += "Q\n";
  return out;
}

// The inset puts the stroke's outer edge on the rectangle: 0 0 100 50 with w = 4 gives "2 2 96 46
// re".
std::string square_path(double x0, double y0, double x1, double y1, double w) {
  double width = x1 - x0 - w, height = y1 - y0 - w;
  // Written as a negated test so that NaN also becomes 0, like a stroke wider than the box.
  if (!(width > 0)) width = 0;
  if (!(height > 0)) height = 0;
  return format_number(x0 + w / 2) + " " + format_number(y0 + w / 2) + " " + format_number(width) + " " +
         format_number(height) + " re\n";
}

// The first pass only checks, so a refusal leaves the tokens untouched. `counts` holds one tally
// per open array, so x and y alternate afresh in each: [[10 20 30 40]] shifted by 5, -3 gives [[15
// 17 35 37]].
bool shift_number_arrays(DictTokens& tokens, size_t first, size_t end, double dx, double dy) {
  if (end > tokens.size() || first > end) return false;
  std::vector<size_t> counts;
  for (size_t i = first; i < end; ++i) {
    const auto t = tokens[i].type;
    if (t == TT::tt_array_open) {
      counts.push_back(0);
    } else if (t == TT::tt_array_close) {
      if (counts.empty() || counts.back() % 2 != 0) return false;
      counts.pop_back();
    } else if (is_number_token(t)) {
      if (counts.empty()) return false;
      ++counts.back();
    } else {
      return false;
    }
  }
  if (!counts.empty()) return false;
  // `counts` is empty again, and the first pass proved that each number lies inside an array, so
  // back() is valid below.
  for (size_t i = first; i < end; ++i) {
    DictToken& tok = tokens[i];
    if (tok.type == TT::tt_array_open) {
      counts.push_back(0);
    } else if (tok.type == TT::tt_array_close) {
      counts.pop_back();
    } else {
      const double v = decimal_value(tok.raw) + (counts.back() % 2 == 0 ? dx : dy);
      tok.raw = real_text(v);
      tok.type = TT::tt_real;
      ++counts.back();
    }
  }
  return true;
}

}  // namespace pdfm
