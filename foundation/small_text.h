// Byte-wise text helpers shared by the services.
#pragma once

#include <string>

namespace velo {

// ASCII lower-casing byte by byte: only A to Z change, so multi-byte UTF-8 sequences pass
// untouched.
std::string to_lower(std::string text);

}  // namespace velo
