/*
 * Converts numbers to and from text without the locale, trims and lowers ASCII text, and appends
 * to files. The functions share no state; apart from append_to_file they work only on their
 * arguments.
 */
#include "app/exchange/engine/text_format.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>

#include "foundation/utf.h"

namespace veloui {

std::string int_text(std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

std::string fixed_text(double value, int decimals) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  // The largest double has 309 digits before the point, which leaves room for dozens of decimals;
  // a text that still does not fit gives "0".
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

std::string trim_blanks(std::string_view text) {
  std::size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return std::string(text.substr(a, b - a));
}

std::string trim_control_bytes(std::string_view text) {
  std::size_t a = 0, b = text.size();
  while (a < b && static_cast<unsigned char>(text[a]) <= 0x20) ++a;
  while (b > a && static_cast<unsigned char>(text[b - 1]) <= 0x20) --b;
  return std::string(text.substr(a, b - a));
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

bool parse_finite_double(const std::string& text, double* out) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars does not accept a leading plus, so it is skipped here.
  if (*first == '+') ++first;
  double value = 0;
  const auto r = std::from_chars(first, last, value);
  // The end check refuses trailing text such as "12pt"; the finite check is needed because
  // from_chars also reads "inf" and "nan".
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(value)) return false;
  if (out) *out = value;
  return true;
}

bool append_to_file(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* at = text.data();
  std::size_t left = text.size();
  // write may take only part of the text, so the loop goes on from where it stopped. Empty text
  // skips the loop and succeeds, with the file created if missing.
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n <= 0) break;
    at += n;
    left -= std::size_t(n);
  }
  ::close(fd);
  return left == 0;
}

std::u16string widen(const std::string& utf8) { return velo::utf8_decode_to_utf16(utf8); }
std::string narrow(const std::u16string& text) { return velo::utf16_to_utf8(text); }

std::string strip_extension(const std::string& name) {
  // "report.final.pdf" becomes "report.final", while ".profile" stays whole. Expects a bare file
  // name, since the dot is sought in the entire string.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace veloui
