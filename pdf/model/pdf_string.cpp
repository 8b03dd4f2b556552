#include "pdf/model/pdf_string.h"

namespace pdfm {

std::string pdf_literal_string(std::string_view bytes, LiteralEscapes escapes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '(';
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (escapes == LiteralEscapes::Octal && (c < 0x20 || c > 0x7E)) {
      out += '\\';
      out += static_cast<char>('0' + ((c >> 6) & 7));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += ch;
    }
  }
  out += ')';
  return out;
}

}  // namespace pdfm
