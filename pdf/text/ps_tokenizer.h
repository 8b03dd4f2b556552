// Reading the PostScript text of a Type 1 font program: a token cursor, the eexec
// decryption of the Type 1 font format and the character classes both use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pdfp {

// True for the PostScript white-space bytes NUL, TAB, LF, FF, CR and space.
bool is_ps_whitespace(int c);
// True for 0-9, A-F and a-f.
bool is_hex_digit(int c);

// Decimal number text as the C library reads it in the C locale, never the user's locale:
// optional sign, then the longest valid prefix. No number, an overflow or a non-finite
// value give 0.
double parse_ps_real(std::string_view text);
// Optional sign and the leading decimal digits (0 when none), clamped to the int range.
int parse_ps_int(std::string_view text);

// A cursor over a byte range it does not own, with one byte of lookahead.
// Tokens: white space and % comments are skipped; each of ( ) / [ ] { } is a token of its
// own; any other token runs up to the next white space or one of those six. Strings and
// hex strings get no special treatment. Never throws; running out of data ends reading.
class PsTokenizer {
 public:
  PsTokenizer(const void* data, std::size_t size);

  // Next token into `out`; false (and `out` empty) at the end of the data.
  bool next_token(std::string& out);
  // Next token as a decimal integer; 0 when there is no token.
  int read_int();
  // Passes over one token (the opening bracket), then reads numbers up to a "]" or "}"
  // token (consumed) or the end of the data.
  std::vector<double> read_number_array();
  std::vector<double> read_numbers() { return read_number_array(); }
  // The n bytes after the lookahead byte, taken raw. When fewer remain, the position moves
  // to the end, `truncated` is set and nothing is returned. The caller refills the
  // lookahead with refill() afterwards.
  std::string read_raw(long long n);
  std::string read_bytes(long long n) { return read_raw(n); }
  // Takes the byte at the position as the new lookahead (-1 at the end).
  void refill();
  // Steps back so that the one-byte delimiter token `c` just read is read again.
  void give_back(char c);

  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;  // index of the byte after the lookahead
  int current = -1;     // the lookahead byte, -1 at the end
  bool truncated = false;
};

// eexec decryption: plain = c ^ (r >> 8); r = (c + r) * 52845 + 22719 mod 65536. The first
// `skip` plain bytes are dropped (none when negative); empty when the input is not longer.
std::string eexec_decrypt(const void* data, std::size_t size, std::uint16_t r, int skip);
// The same over hexadecimal text: pairs of hex digits, anything else between digits passed
// over, a last unpaired digit dropped.
std::string eexec_decrypt_hex(const void* text, std::size_t size, std::uint16_t r, int skip);

// Keys of the Type 1 font format.
inline constexpr std::uint16_t kEexecKey = 55665;
inline constexpr std::uint16_t kCharstringKey = 4330;

}  // namespace pdfp

// The same primitives under the names the text code uses.
namespace pdft {
using Type1Cursor = pdfp::PsTokenizer;
inline bool is_ps_whitespace(int c) { return pdfp::is_ps_whitespace(c); }
inline bool is_hex_digit(int c) { return pdfp::is_hex_digit(c); }
inline std::string decrypt_binary(const void* data, std::size_t size, std::uint16_t key, int skip) {
  return pdfp::eexec_decrypt(data, size, key, skip);
}
inline std::string decrypt_hex(const void* text, std::size_t size, std::uint16_t key, int skip) {
  return pdfp::eexec_decrypt_hex(text, size, key, skip);
}
}  // namespace pdft
