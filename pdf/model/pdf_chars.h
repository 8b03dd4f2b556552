// The character classes of PDF syntax.
#pragma once

#include <string_view>

namespace pdfm {

inline bool is_pdf_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
inline bool is_pdf_digit(char c) { return c >= '0' && c <= '9'; }
// A switch, not a search of the set: scanners ask this of every character they pass.
inline bool is_pdf_delimiter(char c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%': return true;
    default: return false;
  }
}
inline bool is_pdf_regular(char c) { return !is_pdf_space(c) && !is_pdf_delimiter(c); }

}  // namespace pdfm
