// Locale-free number texts and format filling for the exchange messages. The window layer sets
// the C locale from the environment, so printf's %f may write a decimal comma; every number
// here goes through std::to_chars instead.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/translations.h"  // fill_format

namespace veloui {

std::string int_text(std::int64_t value);
// `decimals` digits after the point, rounded half to even as to_chars does ("%.Nf" without the
// locale).
std::string fixed_text(double value, int decimals);
// Spaces and tabs removed at both ends.
std::string trim_blanks(std::string_view text);
// Bytes up to 0x20 (blanks and control characters) removed at both ends.
std::string trim_control_bytes(std::string_view text);
// ASCII A to Z lowered; every other byte kept.
std::string lower_ascii(std::string text);
// The standard decimal conversion consumes the whole non-empty text (a leading "+" allowed) and
// the value is finite; *out is written only then.
bool parse_finite_double(const std::string& text, double* out);
// Appends the text to the file (made when missing), opening and closing it for the call.
bool append_to_file(const std::string& path, const std::string& text);
// The UTF-16 form of UTF-8 text.
std::u16string widen(const std::string& utf8);
std::string narrow(const std::u16string& text);
// Text before the last "." unless it is the first character (or there is none).
std::string strip_extension(const std::string& name);

}  // namespace veloui
