/*
 * Supplies the theme's colour table, a clipboard forwarder and a strict hex colour parser, which
 * are independent of each other and keep no changing state.
 */
#include "app/shell/shell_helpers.h"

#include <charconv>

#include "app/frame/theme.h"
#include "foundation/clipboard.h"

namespace veloui {

std::array<std::uint32_t, 8> theme_colors(bool dark) {
  static constexpr std::array<std::uint32_t, 8> kDark = {0xFF2B2B2B, 0xFF383838, 0xFFE8E8E8, 0xFF9A9A9A,
                                                         0xFF505050, 0xFF1E1E1E, 0xFF0A84FF, 0x38FFFFFF};
  static constexpr std::array<std::uint32_t, 8> kLight = {0xFFECECEC, 0xFFDCDCDC, 0xFF1A1A1A, 0xFF767676,
                                                          0xFFC4C4C4, 0xFFFFFFFF, 0xFF007AFF, 0x33000000};
  std::array<std::uint32_t, 8> colors = dark ? kDark : kLight;
  // An accent of 0 keeps the built-in blue in slot 6; the other slots depend on `dark` alone.
  if (const std::uint32_t accent = velowinui::palette_accent(dark)) colors[6] = accent;
  return colors;
}

}  // namespace veloui

bool copy_text_to_clipboard(const std::string& text) { return velo::clipboard_write_text(text); }

bool parse_hex_rgb(const std::string& text, double* red, double* green, double* blue) {
  std::string digits = text;
  if (!digits.empty() && digits[0] == '#') digits.erase(0, 1);
  if (digits.size() != 6) return false;
  unsigned value = 0;
  const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // from_chars stops quietly at the first character that is no hex digit, so "12G456" would read
  // as 0x12 without the end check. The outputs are written after this test, so a rejected text
  // leaves them untouched; "#FF8000" gives 1.0, about 0.502 and 0.
  if (read.ec != std::errc() || read.ptr != digits.data() + digits.size()) return false;
  if (red) *red = double((value >> 16) & 255) / 255.0;
  if (green) *green = double((value >> 8) & 255) / 255.0;
  if (blue) *blue = double(value & 255) / 255.0;
  return true;
}
