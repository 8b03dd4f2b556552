// The /DA font of a field as the appearance builders use it (its single-byte codes, their
// widths and the map from characters to codes), and the small text helpers they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "edit/forms/form_model.h"

namespace pdft {
struct TextFont;
}

namespace pdfform {

struct FontMetrics {
  std::shared_ptr<pdft::TextFont> font;
  std::map<uint32_t, int> code_of;  // code point -> single-byte code; the lowest code wins
  double ascent = 718;              // thousandths of an em
  double descent = -207;
};

void load_font_metrics(QPDFObjectHandle font, FontMetrics& metrics);
// Length (1 to 4) of the UTF-8 sequence at `pos` with its code point in `cp`; 0 when malformed
// or at the end (`cp` untouched).
unsigned utf8_decode(const std::string& s, size_t pos, uint32_t& cp);
// Width of a string of codes in thousandths of an em; a missing width counts 500.
double text_width(const std::string& codes, const FontMetrics& metrics);
// The width of one code (500 when missing).
double code_width(unsigned char code, const FontMetrics& metrics);
// The bytes as a PDF literal string: LF and CR as \n and \r, other control bytes in octal.
std::string pdf_literal(const std::string& bytes);
// True when the value keeps to the field's /MaxLen; otherwise `error` names both counts.
bool check_max_len(const Field& field, const std::string& value, std::string& error);

}  // namespace pdfform
