/*
 * Converts text between UTF-8, UTF-16 and the PDF string encodings, and escapes text for XML.
 * utf8_decode_at reads one code point and utf8_append writes one; the UTF-8 and PDF conversions
 * are built on this pair. Bad input is not reported as an error but turns into U+FFFD, and
 * decoding goes on behind it. The caret code at the end works on UTF-16 units and keeps a base
 * character together with its combining marks. Nothing here holds state between calls.
 */
#include "foundation/utf.h"

namespace velo {

namespace {

inline bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }
inline bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

// Returns the number of bytes consumed: 0 only at or past the end, otherwise 1 to 4, so a loop
// that tests pos against the size always advances. A malformed sequence consumes just its first
// byte, and the next call starts on the byte after it: E2 82 41 gives U+FFFD, U+FFFD, "A".
std::size_t utf8_decode_at(std::string_view text, std::size_t pos, char32_t& code_point) {
  const std::size_t size = text.size();
  if (pos >= size) {
    code_point = kReplacementChar;
    return 0;
  }
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(pos);
  const std::size_t left = size - pos - 1;
  // Set before the branches, so each early return of 1 below already reports the replacement
  // character.
  code_point = kReplacementChar;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  // C0 and C1 are left out because they could only start over-long forms of ASCII. C3 A9 gives (3
  // << 6) | 0x29 = U+00E9.
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (left >= 1 && is_cont(at(pos + 1))) {
      code_point = (char32_t(lead & 0x1F) << 6) | (at(pos + 1) & 0x3F);
      return 2;
    }
    return 1;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 2) return 1;
    const unsigned char b1 = at(pos + 1), b2 = at(pos + 2);
    // E0 needs A0.. to rule out over-long forms; ED stops at 9F to rule out surrogates.
    const unsigned char lo = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = lead == 0xED ? 0x9F : 0xBF;
    if (b1 < lo || b1 > hi || !is_cont(b2)) return 1;
    code_point = (char32_t(lead & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 3) return 1;
    const unsigned char b1 = at(pos + 1), b2 = at(pos + 2), b3 = at(pos + 3);
    // F0 needs 90.. (over-long); F4 stops at 8F (nothing above U+10FFFF).
    const unsigned char lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = lead == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi || !is_cont(b2) || !is_cont(b3)) return 1;
    code_point = (char32_t(lead & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) | (char32_t(b2 & 0x3F) << 6) |
                 (b3 & 0x3F);
    return 4;
  }
  // Reached by stray continuation bytes, C0, C1 and F5 to FF, none of which can start a sequence.
  return 1;
}

std::u16string utf8_decode_to_utf16(const std::string& text) {
  std::u16string out;
  // One unit per byte is an upper bound: four bytes make at most two units, and a malformed byte
  // makes one.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp;
    pos += utf8_decode_at(text, pos, cp);
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset in the same addition.
      // U+1F600 gives 0xD7C0 + 0x7D = D83D, then DC00 | 0x200 = DE00.
      out.push_back(static_cast<char16_t>(0xD7C0 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
  }
  return out;
}

// Equals the size of utf8_decode_to_utf16's result without building it. Both step with the same
// decoder, so malformed bytes count alike; a change to one has to be made in the other.
std::uint64_t utf8_utf16_length(const std::string& text) {
  std::uint64_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp;
    pos += utf8_decode_at(text, pos, cp);
    units += cp > 0xFFFF ? 2 : 1;
  }
  return units;
}

void utf8_append(std::string& out, char32_t cp) {
  // Keeps the output well-formed whatever the caller passes; utf16_to_utf8 relies on it for
  // unpaired surrogates.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf16_to_utf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (is_high(u) && i + 1 < text.size() && is_low(text[i + 1])) {
      utf8_append(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else {
      utf8_append(out, u);  // a lone surrogate turns into U+FFFD there
    }
  }
  return out;
}

bool utf8_is_valid(const std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp;
    const std::size_t n = utf8_decode_at(text, pos, cp);
    // U+FFFD from one byte is an error unless the byte really was ASCII (it never is).
    if (n == 1 && static_cast<unsigned char>(text[pos]) >= 0x80) return false;
    pos += n;
  }
  return true;
}

// Copies good sequences byte for byte and replaces each rejected byte by its own U+FFFD. A U+FFFD
// already in the text has three bytes, so it is not taken for an error.
std::string utf8_sanitize(const std::string& text) {
  if (utf8_is_valid(text)) return text;
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp;
    const std::size_t n = utf8_decode_at(text, pos, cp);
    if (n == 1 && static_cast<unsigned char>(text[pos]) >= 0x80) {
      utf8_append(out, kReplacementChar);
    } else {
      out.append(text, pos, n);
    }
    pos += n;
  }
  return out;
}

namespace {

// PDFDocEncoding where it differs from Latin-1: 0x18-0x1F and 0x7F-0xA0 (0 for undefined codes).
constexpr char16_t kPdfDoc18[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr char16_t kPdfDoc7F[34] = {
    0,      0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152,
    0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0,      0x20AC};

char32_t pdf_doc_char(unsigned char b) {
  if (b >= 0x18 && b <= 0x1F) return kPdfDoc18[b - 0x18];
  // A zero in the table marks an undefined code. Byte 0x8D reads entry 14, U+201C.
  if (b >= 0x7F && b <= 0xA0) return kPdfDoc7F[b - 0x7F] ? kPdfDoc7F[b - 0x7F] : kReplacementChar;
  // Undefined too, but it lies beyond the table's range.
  if (b == 0xAD) return kReplacementChar;
  return b;
}

std::string utf16_bytes_to_utf8(std::string_view bytes, bool big_endian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // An odd last byte is dropped. Writing i + 1 < size, not i < size - 1, keeps empty input from
  // wrapping around.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto hi = static_cast<unsigned char>(bytes[big_endian ? i : i + 1]);
    const auto lo = static_cast<unsigned char>(bytes[big_endian ? i + 1 : i]);
    units.push_back(static_cast<char16_t>((hi << 8) | lo));
  }
  return utf16_to_utf8(units);
}

}  // namespace

std::string pdf_text_string_to_utf8(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // The leading mark picks the encoding and is cut off; without one the bytes are PDFDocEncoding.
  if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) return utf16_bytes_to_utf8(bytes.substr(2), true);
  if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) return utf16_bytes_to_utf8(bytes.substr(2), false);
  if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
    return utf8_sanitize(std::string(bytes.substr(3)));
  std::string out;
  out.reserve(bytes.size() + 8);
  for (const char c : bytes) utf8_append(out, pdf_doc_char(static_cast<unsigned char>(c)));
  return out;
}

// When any part is not UTF-8, every byte from 0x80 up becomes U+FFFD, even in sequences that are
// well-formed by themselves. Thus C3 A9 FF gives three, where utf8_sanitize would keep the first
// character.
std::string pdf_name_to_utf8(std::string_view bytes) {
  std::string text(bytes);
  if (utf8_is_valid(text)) return text;
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x80) out.push_back(c);
    else utf8_append(out, kReplacementChar);
  }
  return out;
}

bool xml_allows(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Unchanged runs are copied in one piece, when an entity interrupts them or at the end. `text`
// must not view `out`'s own buffer, which may move as it grows.
void xml_append_escaped(std::string& out, std::string_view text, const XmlEscape& how) {
  std::size_t start = 0;  // bytes from here on are copied as they are
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* entity = nullptr;
    std::size_t len = 1;
    if (c >= 0x80) {
      char32_t cp;
      len = utf8_decode_at(text, i, cp);
      // Length 1 here means malformed. A well-formed character XML forbids, such as U+FFFE, is
      // replaced whole, since len then spans its three bytes.
      if (len == 1 || !xml_allows(cp)) entity = "\xEF\xBF\xBD";
    } else if (c == '&') {
      entity = "&amp;";
    } else if (c == '<') {
      entity = "&lt;";
    } else if (c == '>' && how.escape_gt) {
      entity = "&gt;";
    } else if (how.quote && c == static_cast<unsigned char>(how.quote)) {
      entity = c == '"' ? "&quot;" : "&apos;";
    } else if (c == '\t' || c == '\n' || c == '\r') {
      if (how.white_space_refs) entity = c == '\t' ? "&#x9;" : c == '\n' ? "&#xA;" : "&#xD;";
    } else if (c < 0x20) {
      entity = "\xEF\xBF\xBD";
    }
    if (entity) {
      out.append(text.substr(start, i - start));
      out += entity;
      start = i + len;
    }
    i += len;
  }
  out.append(text.substr(start));
}

// All ranges lie below U+10000, so a surrogate pair never counts as a mark.
bool is_combining_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05BD) ||
         (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || (c >= 0x0900 && c <= 0x0903) ||
         (c >= 0x093A && c <= 0x094F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20F0) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F);
}

namespace {

// The code point at i and its length in units (a well-formed pair counts as one, 2 units).
std::pair<char32_t, std::size_t> char_at(const std::u16string& text, std::size_t i) {
  const char16_t u = text[i];
  if (is_high(u) && i + 1 < text.size() && is_low(text[i + 1]))
    return {0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00), 2};
  return {u, 1};
}

}  // namespace

// Returns the start and length, in units, of the character group holding the caret. For "e"
// followed by U+0301, caret 1 gives {0, 2}. A caret at or past the end selects the last group.
std::pair<std::size_t, std::size_t> utf16_clamp_caret(const std::u16string& text, std::size_t caret) {
  if (text.empty()) return {0, 0};
  if (caret > text.size() - 1) caret = text.size() - 1;
  // Has to come before the walk back, which expects the caret on the first unit of a character.
  if (caret > 0 && is_low(text[caret]) && is_high(text[caret - 1])) --caret;
  // Stops at 0 even on a mark, so a text that starts with marks forms a group without a base.
  while (caret > 0 && is_combining_mark(char_at(text, caret).first)) {
    if (caret >= 2 && is_low(text[caret - 1]) && is_high(text[caret - 2]))
      caret -= 2;
    else
      caret -= 1;
  }
  std::size_t end = caret + char_at(text, caret).second;
  while (end < text.size()) {
    const auto [cp, len] = char_at(text, end);
    if (!is_combining_mark(cp)) break;
    end += len;
  }
  return {caret, end - caret};
}

}  // namespace velo
