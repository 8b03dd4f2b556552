// Helpers shared by the window layer's own sources (not part of its interface). Qt-free.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velowinui::detail {

// "%08X" of the palettes' accent of a theme, with the default accent when none is set.
std::string palette_accent_hex(bool dark);
// "%08X" of a brush resource's colour; empty when there is no such brush.
std::string brush_hex(std::string_view key);

// The placement value's text and the pure parts of its restore (placement.cpp).
bool read_placement_text(const std::string& value_name, std::string* text);

// Whether an X server answers at the display name ("[host]:n[.screen]"): a local display's
// socket (abstract or in /tmp/.X11-unix) or TCP port 6000 + n of the host, within a second.
bool display_reachable(const std::string& display);

}  // namespace velowinui::detail
