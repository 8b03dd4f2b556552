// The text helpers every JSON report of the document writes with, so that all of them escape
// and format alike, and two small text conversions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace velo {

// Appends the text escaped for a JSON string literal, as the program's one JSON writer escapes
// it (velowin::json_escape): control characters escaped, bytes that are not well-formed UTF-8
// (raw PDF names are often Latin-1 or Shift-JIS) as U+FFFD, so every report is valid JSON.
void json_escape_into(const std::string& text, std::string& out);
// A quote, the escaped text, a quote.
void json_append_quoted(const std::string& text, std::string& out);
// The shortest plain decimal that reads back as the value (no exponent); "0" for infinities
// and not-a-number.
std::string json_append_number(double value);
// The UTF-8 text of the character a message names as "U+XXXX" (the first such); no value for
// none, zero or a surrogate.
std::optional<std::string> codepoint_in_message(const std::string& message);
// UTF-8 of `count` UTF-16 code units (no terminator read); a lone surrogate becomes U+FFFD.
// Empty for a null text or a count below 1.
std::string utf8_from_utf16(const char16_t* text, int count);

// The name reduced to decide whether a font is drawn with another face: its letters and
// digits in lower case, "oblique" read as "italic", "regular" and "roman" dropped.
std::string font_style_key(const std::string& name);
// Whether the `count` characters from `index` are all decimal digits (false past the end).
bool digits_at(const std::string& text, std::size_t index, std::size_t count);
// The run of letters and digits after the first `key`, past any '>', '=', quotes and white
// space; "" when the key is absent. Reads both XMP forms, part="2" and <part>2</part>.
std::string value_after_key(const std::string& text, const std::string& key);

}  // namespace velo
