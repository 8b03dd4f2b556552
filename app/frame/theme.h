// The editor's accent colours and the theme state, as numbers.
//
// The accent is a red (0xFFE71A0F; in the dark theme its lightness is raised by 2 points). A ramp
// of seven colour resources and six accent brushes derive from it by HSL lightness shifts; the
// window layer's palette and every panel read them by their resource keys. Dark or light comes
// from the desktop portal's color-scheme (org.freedesktop.portal.Settings), else from the
// toolkit's palette.
//
// Qt-free. User-interface thread only, except adjust_lightness.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velowinui {

inline constexpr std::uint32_t kAccentBase = 0xFFE71A0F;

// The colour with its HSL lightness moved by `change` percentage points, clamped to 3 .. 97 %;
// the input alpha is ignored and the result's is 0xFF. Pure.
std::uint32_t adjust_lightness(std::uint32_t argb, double change);

struct RampEntry {
  const char* key;
  double change;
};
struct BrushEntry {
  const char* key;
  double light_change, dark_change, opacity;
};
extern const std::array<RampEntry, 7> kAccentRamp;
extern const std::array<BrushEntry, 6> kAccentBrushes;

// The accent base of a theme.
std::uint32_t accent_base(bool dark);

// Writes the ramp and the brushes for the theme into the layer's resource table (and its
// palette). Brush records keep their identity across calls; only their colours change.
void load_accent_colors(bool dark);

// A colour resource of the table (the ramp, the brushes' colours and the neutral keys the panels
// ask for: "TextFillColorPrimaryBrush", "ApplicationPageBackgroundThemeBrush" ...); none when
// absent.
std::optional<std::uint32_t> theme_color(std::string_view key);
struct ThemeBrush {
  std::uint32_t argb = 0;
  double opacity = 1.0;
  // Address of the shared record, the same across theme changes.
  const void* identity = nullptr;
};
// A brush resource; none for a missing key or a key that holds a bare colour.
std::optional<ThemeBrush> theme_brush(std::string_view key);
// The brush's colour (ARGB) with its opacity in the alpha, 0 when the theme has no such brush.
std::uint32_t brush_argb(const char* key);
// "%08X" of a colour resource; empty when missing, "00000000" when the key holds no colour.
std::string theme_color_hex(std::string_view key);

// The palettes' accent per theme (0 until the launch sets it).
std::uint32_t palette_accent(bool dark);
void set_palette_accents(std::uint32_t light, std::uint32_t dark);

// Whether the window layer shows the dark theme: shell hook palettes_dark when set, else the
// theme the layer follows (portal, then toolkit palette).
bool dark_theme();
// The theme the layer follows itself, before the shell's say.
bool system_dark_theme();
// Forces the followed theme (tests, and the portal's answers); runs apply_theme on a change.
void set_system_dark_theme(bool dark);
// Brings every surface of the current window in line with the theme: accent colours, palette,
// the theme listeners, then shell hook write_theme_dump.
void apply_theme();

// The portal's color-scheme value: 1 prefers dark, 2 prefers light, 0 no preference; the value
// a D-Bus Read returns may be wrapped in variants (Debian 12's portal wraps it twice).
enum class ColorScheme : std::int32_t { none = 0, dark = 1, light = 2 };

// Theme listeners (palettes, start screen, bubbles) are told after each change.
void add_theme_listener(std::function<void(bool dark)> listener);

struct ThemeSnapshot {
  bool dark = false;
  bool mica = false;
  bool win10 = false;
  bool caption_custom = false;
  std::string accent;
  std::string accent_light3;
  std::string accent_dark3;
  std::string accent_brush;
  std::string palette_accent;
  std::string icon_font;
  double scale = 1.0;
  double dpi = 96.0;
  double right_inset_px = 0;
};
ThemeSnapshot theme_snapshot();
inline ThemeSnapshot theme_state() { return theme_snapshot(); }
// The theme dump's JSON text: one object, keys in the record's order, no white space.
std::string theme_snapshot_json(const ThemeSnapshot& snapshot);

}  // namespace velowinui
