/*
 * Builds PDF string text in two independent functions: one escapes bytes in a single pass, the
 * other formats the local time and returns it without the enclosing parentheses.
 */
#include "pdf/model/pdf_string.h"

#include <cstdio>
#include <ctime>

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
      // Always three digits, so a digit that follows is not read into the escape: 0x0A before "7"
      // gives \0127.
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

std::string pdf_date_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return "";
  std::tm copy = local;
  // Reading the local fields as UTC makes the difference from `now` the zone's offset: 19800 s at
  // +05'30'. timegm may normalize its argument, hence the copy.
  const std::time_t as_utc = timegm(&copy);
  const long long offset = as_utc == static_cast<std::time_t>(-1) ? 0 : static_cast<long long>(as_utc - now);
  // The sign is printed separately, so -12600 s becomes 210 minutes and prints as -03'30'.
  const long long minutes = (offset < 0 ? -offset : offset) / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d%c%02lld'%02lld'", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return buf;
}

}  // namespace pdfm
