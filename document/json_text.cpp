/*
 * Thin wrappers over the shared JSON and UTF helpers, plus a parser that turns a U+ code into its
 * character.
 */
#include "document/json_text.h"

#include "foundation/json.h"
#include "foundation/utf.h"
#include "pdf/model/format_number.h"

namespace velo {

void json_escape_into(const std::string& text, std::string& out) { out += velowin::json_escape(text); }

void json_append_quoted(const std::string& text, std::string& out) {
  out.push_back('"');
  json_escape_into(text, out);
  out.push_back('"');
}

std::string json_append_number(double value) { return pdfc::format_number(value); }

std::optional<std::string> codepoint_in_message(const std::string& message) {
  if (message.size() < 2) return std::nullopt;
  const std::size_t at = message.find("U+");
  if (at == std::string::npos) return std::nullopt;
  std::uint32_t cp = 0;
  int digits = 0;
  // Eight hex digits just fill the 32 bits of `cp`, so it cannot overflow; "U+0041 is" stops at
  // the space with 0x41 and yields "A".
  for (std::size_t i = at + 2; i < message.size() && digits < 8; ++i, ++digits) {
    const char c = message[i];
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else {
      break;
    }
    cp = cp * 16 + std::uint32_t(v);
  }
  // A first "U+" without hex digits gives no value, even if a later one has them.
  if (digits == 0) return std::nullopt;
  if (!((cp >= 1 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0x10FFFF))) return std::nullopt;
  std::string out;
  utf8_append(out, char32_t(cp));
  return out;
}

std::string utf8_from_utf16(const char16_t* text, int count) {
  // Tested before the cast, which would turn a negative count into a huge length.
  if (!text || count <= 0) return {};
  return utf16_to_utf8(std::u16string(text, std::size_t(count)));
}

}  // namespace velo
