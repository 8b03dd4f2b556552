/*
 * Turns a byte range into PostScript tokens and numbers, and undoes eexec encryption over binary
 * or hexadecimal input. The cursor's state is one lookahead byte in `current` plus `pos`, the
 * index of the byte after it; the constructor primes it with refill(), and a token read leaves the
 * lookahead on the first byte not consumed. The integer and array readers are next_token()
 * followed by one of the two number parsers. read_raw() works from `pos` and leaves `current`
 * alone, so a refill() has to come before the next token. The decryption functions keep no state
 * and do not use the cursor.
 */
#include "pdf/text/ps_tokenizer.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "pdf/text/font_limits.h"

namespace pdfp {

bool is_ps_whitespace(int c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

bool is_hex_digit(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

namespace {
bool is_delimiter(int c) {
  return c == '(' || c == ')' || c == '/' || c == '[' || c == ']' || c == '{' || c == '}';
}
// The caller must have checked the byte with is_hex_digit(): the last return takes whatever is
// left as a to f.
int ps_hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}
}  // namespace

double parse_ps_real(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // from_chars would take "inf" and "nan"; PostScript numbers start with a digit or a point.
  if (i >= text.size() || !((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) return 0.0;
  double v = 0.0;
  auto res = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
  if (res.ec != std::errc() || !std::isfinite(v)) return 0.0;
  return negative ? -v : v;
}

int parse_ps_int(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Clamping inside the loop keeps v * 10 within long long however many digits follow. The bound
    // is one past INT_MAX because that magnitude is valid with a minus sign: "-2147483648" comes
    // out unchanged, while "2147483648" is cut to INT_MAX below.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}

PsTokenizer::PsTokenizer(const void* d, std::size_t n)
    : data(static_cast<const unsigned char*>(d)), size(d ? n : 0) {
  refill();
}

void PsTokenizer::refill() {
  if (pos < size) {
    current = data[pos++];
  } else {
    pos = size;
    current = -1;
  }
}

void PsTokenizer::give_back(char c) {
  // At the end of the data there is no lookahead byte to return, so `pos` stays. For "[5" after
  // the token "[", `current` is '5' and `pos` 2; `pos` becomes 1 and `current` '[', and the next
  // refill() yields '5' again.
  if (current >= 0 && pos > 0) --pos;
  current = static_cast<unsigned char>(c);
}

bool PsTokenizer::next_token(std::string& out) {
  out.clear();
  for (;;) {
    while (current >= 0 && is_ps_whitespace(current)) refill();
    if (current == '%') {
      while (current >= 0 && current != '\n' && current != '\r') refill();
      continue;
    }
    break;
  }
  if (current < 0) return false;
  if (is_delimiter(current)) {
    out.push_back(static_cast<char>(current));
    refill();
    return true;
  }
  while (current >= 0 && !is_ps_whitespace(current) && !is_delimiter(current)) {
    out.push_back(static_cast<char>(current));
    refill();
  }
  return true;
}

int PsTokenizer::read_int() {
  std::string tok;
  if (!next_token(tok)) return 0;
  return parse_ps_int(tok);
}

std::vector<double> PsTokenizer::read_number_array() {
  std::vector<double> values;
  std::string tok;
  if (!next_token(tok)) return values;
  while (next_token(tok)) {
    if (tok == "]" || tok == "}") break;
    // Past the cap numbers are still read but dropped, so the cursor ends up behind the closing
    // bracket either way.
    if (values.size() < pdft::limits::kMaxPsNumberArray) values.push_back(parse_ps_real(tok));
  }
  return values;
}

std::string PsTokenizer::read_raw(long long n) {
  if (n <= 0) return {};
  // refill() keeps `pos` at or below `size`, so the subtraction cannot wrap, whereas pos + n
  // could.
  if (static_cast<unsigned long long>(n) > size - pos) {
    pos = size;
    truncated = true;
    return {};
  }
  std::string out(reinterpret_cast<const char*>(data + pos), static_cast<std::size_t>(n));
  pos += static_cast<std::size_t>(n);
  return out;
}

std::string eexec_decrypt(const void* d, std::size_t size, std::uint16_t r, int skip) {
  const auto* p = static_cast<const unsigned char*>(d);
  const std::size_t drop = skip < 0 ? 0 : static_cast<std::size_t>(skip);
  if (!p || size <= drop) return {};
  // The key runs through the dropped bytes first; then each byte is written in place, since a
  // push_back per byte cost as much as the decryption on fonts of many glyphs.
  for (std::size_t i = 0; i < drop; ++i) r = static_cast<std::uint16_t>((p[i] + r) * 52845u + 22719u);
  std::string out(size - drop, '\0');
  char* o = out.data();
  for (std::size_t i = drop; i < size; ++i) {
    const unsigned c = p[i];
    *o++ = static_cast<char>((c ^ (r >> 8)) & 0xFF);
    // The key advances with the cipher byte, not the plain one, which is why the dropped bytes
    // only had to pass through the key.
    r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

std::string eexec_decrypt_hex(const void* t, std::size_t size, std::uint16_t r, int skip) {
  const auto* p = static_cast<const unsigned char*>(t);
  if (!p) return {};
  std::string cipher;
  cipher.reserve(size / 2);
  int high = -1;
  for (std::size_t i = 0; i < size; ++i) {
    if (!is_hex_digit(p[i])) continue;
    if (high < 0) {
      high = ps_hex_value(p[i]);
    } else {
      cipher.push_back(static_cast<char>((high << 4) | ps_hex_value(p[i])));
      high = -1;
    }
  }
  return eexec_decrypt(cipher.data(), cipher.size(), r, skip);
}

}  // namespace pdfp
