/*
 * Turns a font dictionary into the widths and maps that text layout needs, and treats the strings
 * around it. load_font_metrics decodes the text of each code with utf8_decode to build the reverse
 * map, and check_max_len counts characters with the same decoder. Widths are in thousandths of an
 * em, so a caller multiplies by the font size and divides by 1000.
 */
#include "edit/forms/form_text.h"

#include <cmath>
#include <cstdio>

#include "edit/forms/field_walk.h"
#include "pdf/text/text_font.h"

namespace pdfform {

void load_font_metrics(QPDFObjectHandle font, FontMetrics& metrics) {
  metrics.font = pdft::load_text_font(font);
  metrics.code_of.clear();
  // Going down from 255 lets a lower code overwrite a higher one that has the same character.
  for (int code = 255; code >= 0; --code) {
    const std::string& text = metrics.font->texts[static_cast<size_t>(code)];
    if (text.empty()) continue;
    uint32_t cp = 0;
    // Only a text of exactly one code point gets an entry, so a code whose text is "ffi" is left
    // out.
    if (utf8_decode(text, 0, cp) == text.size()) metrics.code_of[cp] = code;
  }
  QPDFObjectHandle descriptor = pdfd::dict_get(font, "/FontDescriptor");
  QPDFObjectHandle ascent = pdfd::dict_get(descriptor, "/Ascent");
  QPDFObjectHandle descent = pdfd::dict_get(descriptor, "/Descent");
  try {
    if (ascent.isNumber() && descent.isNumber()) {
      const double a = ascent.getNumericValue(), d = descent.getNumericValue();
      // Both values are taken together or not at all; outside these ranges metrics keeps what it
      // held, 718 and -207 when fresh.
      if (a > 0 && a <= 1200 && d >= -600 && d < 0) {
        metrics.ascent = a;
        metrics.descent = d;
      }
    }
  } catch (const std::exception&) {
  }
}

unsigned utf8_decode(const std::string& s, size_t pos, uint32_t& cp) {
  if (pos >= s.size()) return 0;
  const unsigned char lead = static_cast<unsigned char>(s[pos]);
  unsigned len = 0;
  uint32_t v = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    len = 2;
    v = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3;
    v = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4;
    v = lead & 0x07;
  } else {
    return 0;
  }
  if (pos + len > s.size()) return 0;
  for (unsigned i = 1; i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[pos + i]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
    v = (v << 6) | (c & 0x3F);
  }
  cp = v;
  return len;
}

double code_width(unsigned char code, const FontMetrics& metrics) {
  if (!metrics.font) return 500;
  const double w = metrics.font->widths[code];
  if (!(w >= 0) || !std::isfinite(w)) return 500;
  return w;
}

double text_width(const std::string& codes, const FontMetrics& metrics) {
  double sum = 0;
  for (char c : codes) sum += code_width(static_cast<unsigned char>(c), metrics);
  return sum;
}

std::string pdf_literal(const std::string& bytes) {
  std::string out = "(";
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == 0x0A) {
      out += "\\n";
    } else if (c == 0x0D) {
      out += "\\r";
    } else if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20) {
      out += ch;
    } else {
      char buf[8];
      // Three digits even for small values, so a digit that follows is not read as part of the
      // escape.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  out += ')';
  return out;
}

bool check_max_len(const Field& field, const std::string& value, std::string& error) {
  if (field.max_len <= 0) return true;
  int64_t count = 0;
  for (size_t pos = 0; pos < value.size(); ++count) {
    uint32_t cp = 0;
    const unsigned n = utf8_decode(value, pos, cp);
    // A malformed byte counts as one character and moves on by one, so the loop ends.
    pos += n ? n : 1;
  }
  if (count <= field.max_len) return true;
  error = "the value is " + std::to_string(count) + " characters and the field's /MaxLen is " +
          std::to_string(field.max_len);
  return false;
}

}  // namespace pdfform
