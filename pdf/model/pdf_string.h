// PDF literal strings as the editors write them into object text and content streams.
#pragma once

#include <string>
#include <string_view>

namespace pdfm {

enum class LiteralEscapes {
  // "\", "(" and ")" escaped; CR and LF written as \r and \n (a reader turns a bare CR or CR LF
  // into LF); every other byte copied as it is.
  Minimal,
  // "\", "(" and ")" escaped; every byte below 0x20 or above 0x7E written as three octal
  // digits, so the string is plain ASCII.
  Octal,
};

// "(" + the escaped bytes + ")"; reads back as exactly `bytes`.
std::string pdf_literal_string(std::string_view bytes, LiteralEscapes escapes = LiteralEscapes::Minimal);

// "D:YYYYMMDDHHmmSS+HH'mm'" for the current local time and its offset from UTC; "" when the
// local time cannot be had.
std::string pdf_date_now();

}  // namespace pdfm
