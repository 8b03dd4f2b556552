// UTF-8 and UTF-16 helpers. UTF-16 text is held in std::u16string (wchar_t is 32-bit here).
// All functions are pure and never throw except for allocation failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace velo {

// Replacement for anything that is not well-formed.
inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point that starts at byte `pos` and returns the bytes it takes (1 to 4).
// Only well-formed UTF-8 decodes: a stray continuation byte, a lead byte whose continuation
// bytes are missing or wrong, an over-long form, a surrogate value or a value above U+10FFFF
// gives U+FFFD and consumes 1 byte, so the next byte is read on its own (a broken sequence
// never swallows a following quote or line feed). `pos` at or past the end gives 0 and U+FFFD.
std::size_t utf8_decode_at(const std::string& text, std::size_t pos, char32_t& code_point);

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
