/*
 * Formats numbers, escaped text, attributes and matrices as SVG text; the append functions add to
 * the caller's string and clear nothing.
 */
#include "projection/svg_text.h"

#include <charconv>
#include <cmath>

#include "foundation/utf.h"
#include "pdf/model/format_number.h"

namespace pdfp {

void append_svg_number(std::string& out, double v) {
  // Almost every coordinate fits a small buffer; the rare huge value takes the general writer.
  char buf[64];
  // In fixed notation 1e70 or 1e-70 overruns the 64 characters, so to_chars fails and the value
  // falls through to format_number, as infinities and NaN do.
  if (std::isfinite(v)) {
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec == std::errc()) {
      out.append(buf, r.ptr);
      return;
    }
  }
  out += pdfc::format_number(v);
}

std::string format_svg_number(double v) {
  std::string s;
  append_svg_number(s, v);
  return s;
}

void append_xml_escaped(std::string& out, std::string_view text) { velo::xml_append_escaped(out, text); }

void append_attr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out.append(name);
  out += "=\"";
  append_xml_escaped(out, value);
  out += '"';
}

void append_number_attr(std::string& out, std::string_view name, double value) {
  out += ' ';
  out.append(name);
  out += "=\"";
  // Written without escaping, since digits, sign and point mean nothing special to XML.
  append_svg_number(out, value);
  out += '"';
}

std::string matrix_attr(const svgscene::Mat3& m) {
  std::string s = "matrix(";
  const double v[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
  for (int i = 0; i < 6; ++i) {
    if (i) s += ' ';
    append_svg_number(s, v[i]);
  }
  s += ')';
  return s;
}

}  // namespace pdfp
