// The character classes of PDF syntax.
#pragma once

#include <string_view>

namespace pdfm {

// A table of the classes, not a search of the sets: scanners ask these of every character they
// pass.
namespace pdf_chars_detail {
inline constexpr unsigned char kSpace = 1, kDelimiter = 2;
struct Classes {
  unsigned char of[256] = {};
  constexpr Classes() {
    for (unsigned char c : {' ', '\n', '\r', '\t', '\f', '\0'}) of[c] |= kSpace;
    for (unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) of[c] |= kDelimiter;
  }
};
inline constexpr Classes kClasses{};
}  // namespace pdf_chars_detail

inline bool is_pdf_space(char c) {
  return (pdf_chars_detail::kClasses.of[static_cast<unsigned char>(c)] & pdf_chars_detail::kSpace) != 0;
}
inline bool is_pdf_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_pdf_delimiter(char c) {
  return (pdf_chars_detail::kClasses.of[static_cast<unsigned char>(c)] & pdf_chars_detail::kDelimiter) != 0;
}
inline bool is_pdf_regular(char c) { return pdf_chars_detail::kClasses.of[static_cast<unsigned char>(c)] == 0; }

}  // namespace pdfm
