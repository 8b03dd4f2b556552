// Byte-wise text helpers shared by the services.
#pragma once

#include <string>
#include <string_view>

namespace velo {

// ASCII lower-casing byte by byte: only A to Z change, so multi-byte UTF-8 sequences pass
// untouched.
std::string to_lower(std::string text);

// The number with `decimals` digits after the point (as "%.*f" in the C locale, whatever locale
// the process runs in); infinities and not-a-number give the form of 0. Decimals beyond 17 count
// as 17.
std::string fixed_text(double value, int decimals);

// The text without leading and trailing white-space bytes: space, tab, line feed, vertical tab,
// form feed and carriage return.
std::string trim_white_space(std::string_view text);

// A name (a file's, say) as a wrapped line shows it whole: each space becomes a no-break space
// and a word joiner follows each hyphen and slash, so no line ends inside it. It reads and looks
// the same.
std::string unbroken_name(std::string_view name);

}  // namespace velo
