// UTF-8 and UTF-16 helpers. UTF-16 text is held in std::u16string (wchar_t is 32-bit here).
// All functions are pure and never throw except for allocation failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace velo {

// Replacement for anything that is not well-formed.
inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point that starts at byte `pos` and returns the bytes it takes (1 to 4).
// Only well-formed UTF-8 decodes: a stray continuation byte, a lead byte whose continuation
// bytes are missing or wrong, an over-long form, a surrogate value or a value above U+10FFFF
// gives U+FFFD and consumes 1 byte, so the next byte is read on its own (a broken sequence
// never swallows a following quote or line feed). `pos` at or past the end gives 0 and U+FFFD.
std::size_t utf8_decode_at(std::string_view text, std::size_t pos, char32_t& code_point);

// The UTF-8 text as UTF-16 (ill-formed bytes become U+FFFD, one per byte).
std::u16string utf8_decode_to_utf16(const std::string& text);

// Number of UTF-16 units utf8_decode_to_utf16 makes of the text.
std::uint64_t utf8_utf16_length(const std::string& text);

// The UTF-16 text as UTF-8; a surrogate without its partner becomes U+FFFD.
std::string utf16_to_utf8(const std::u16string& text);

// Appends the UTF-8 form of a code point; a surrogate value or a value above U+10FFFF appends
// U+FFFD instead.
void utf8_append(std::string& out, char32_t code_point);

// Whether the bytes are well-formed UTF-8.
bool utf8_is_valid(const std::string& text);

// The text with every ill-formed byte replaced by U+FFFD; well-formed text comes back unchanged.
std::string utf8_sanitize(const std::string& text);

// -- Bytes read from a file as text. Whatever the program writes as JSON, XML or a message from
// bytes it read goes through one of these, so what it writes is always UTF-8 a strict reader
// accepts.

// A PDF text string as UTF-8: after a byte-order mark, UTF-16BE (FE FF), UTF-16LE (FF FE) or
// UTF-8 (EF BB BF); without one, PDFDocEncoding, as every reader of PDF takes it (and as the
// strings this program writes without a mark are encoded). Unpaired surrogates, ill-formed bytes
// after the UTF-8 mark and PDFDocEncoding's undefined codes give U+FFFD; an odd last byte of
// UTF-16 is dropped.
std::string pdf_text_string_to_utf8(std::string_view bytes);

// A PDF name's bytes (without the slash) as UTF-8: the bytes when they are well-formed UTF-8,
// else every byte above 0x7F as U+FFFD. Such a name is in some other code page (GBK,
// Shift-JIS, Latin-1), where a run that happens to be well-formed UTF-8 would be a character
// that was never meant.
std::string pdf_name_to_utf8(std::string_view bytes);

// Whether XML 1.0 allows the character: tab, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD and
// U+10000-U+10FFFF (no other C0 control, no surrogate, no U+FFFE or U+FFFF).
bool xml_allows(char32_t code_point);

// How xml_append_escaped writes markup characters.
struct XmlEscape {
  char quote = '"';                // the attribute's quote, written as its entity; 0 in text
  bool escape_gt = true;           // '>' as "&gt;"
  bool white_space_refs = false;   // tab, LF and CR as character references (attribute values)
};

// Appends the text as XML 1.0 character data or attribute value: '&' and '<' as entities, the
// others as `how` says, and every ill-formed byte or character XML 1.0 forbids as U+FFFD.
void xml_append_escaped(std::string& out, std::string_view text, const XmlEscape& how = {});

// Whether the code point belongs to the combining-mark ranges the caret logic groups with the
// preceding character (Latin, Cyrillic, Hebrew, Arabic and Devanagari marks, the combining
// diacritical blocks, variation selectors and half marks).
bool is_combining_mark(char32_t code_point);

// The character cluster at a caret: (start, length) in UTF-16 units. A cluster is one base
// character (a surrogate pair counts as one) and the combining marks that follow it. A caret
// beyond the end lands on the last cluster; a caret on a low surrogate or a combining mark
// moves back to the cluster's base. An empty text gives (0, 0).
std::pair<std::size_t, std::size_t> utf16_clamp_caret(const std::u16string& text, std::size_t caret);

}  // namespace velo
