// The main window's one-letter tool keys: a character typed without a modifier names a canvas
// tool.
#pragma once

#include <cstdint>

namespace veloui {

// The tool of the first table row whose key is the character (A-Z read as a-z); null when none.
const char* tool_for_shortcut_key(std::uint32_t code);

}  // namespace veloui
