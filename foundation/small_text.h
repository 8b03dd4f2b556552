// Byte-wise text helpers shared by the services.
#pragma once

#include <string>
#include <string_view>

namespace velo {

// ASCII lower-casing byte by byte: only A to Z change, so multi-byte UTF-8 sequences pass
// untouched.
std::string to_lower(std::string text);

// The text without leading and trailing white-space bytes: space, tab, line feed, vertical tab,
// form feed and carriage return.
std::string trim_white_space(std::string_view text);

}  // namespace velo
