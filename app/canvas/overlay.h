// Small drawing helpers shared by the canvas's frame, its rulers and the interaction overlay:
// pixel-to-unit conversion, the overlay typeface, colour parsing, text conversion and plain
// left-to-right text through a typeface's own character map.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/canvas.h"
#include "platform/gfx/paint.h"
#include "platform/gfx/typeface.h"

namespace pdft {
class PlatformFontMgr;
}

namespace veloui {

// Layout units per device pixel under a page-to-view transform; 1 when degenerate.
double units_per_pixel(const gfx::Matrix& m);
// "Helvetica Neue", then "Segoe UI", then the default family, normal style; looked up once per
// process and kept (null when none).
gfx::TypefacePtr overlay_typeface();
// The process-wide platform font manager (null when fontconfig has no font).
std::shared_ptr<pdft::PlatformFontMgr> platform_font_manager();
// "#RRGGBB" (either case) as ARGB with alpha FF; anything else gives the default.
std::uint32_t parse_hex_color(const std::string& text, std::uint32_t fallback);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8_replacing(const std::u16string& text);

gfx::Color4f color_from_argb(std::uint32_t argb);
gfx::Color4f color_from_rgb(std::uint32_t rgb, float alpha = 1);

// Advance width of UTF-8 text at `size` (characters the face lacks advance as its glyph 0).
double measure_text(const gfx::TypefacePtr& face, double size, const std::string& utf8);
// Draws UTF-8 text with its baseline starting at (x, y); nothing without a face.
void draw_text(gfx::Canvas& canvas, const gfx::TypefacePtr& face, double size, const std::string& utf8, double x,
               double y, const gfx::Paint& paint);

}  // namespace veloui
