// Locale-free number texts and format filling for the exchange messages. The window layer sets
// the C locale from the environment, so printf's %f may write a decimal comma; every number
// here goes through std::to_chars instead.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace veloui {

std::string int_text(std::int64_t value);
// `decimals` digits after the point, rounded half to even as to_chars does ("%.Nf" without the
// locale).
std::string fixed_text(double value, int decimals);
// Replaces each conversion of `format` (%d, %ld, %lld, %s, %f, %.Nf, %.*f and the like) by the
// next text of `args`, in order; "%%" is a percent sign. A conversion without an argument left
// becomes empty.
std::string fill_format(const std::string& format, std::initializer_list<std::string> args);
// The UTF-16 form of UTF-8 text.
std::u16string widen(const std::string& utf8);
std::string narrow(const std::u16string& text);
// The part after the last "\" or "/", or the whole text.
std::string file_name_of_path(const std::string& path);
// Text before the last "." unless it is the first character (or there is none).
std::string strip_extension(const std::string& name);

}  // namespace veloui
