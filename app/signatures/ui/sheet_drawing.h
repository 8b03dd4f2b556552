// Pictures of the creation sheets: running a drawing into the pixels a sheet's picture field
// asks for, drawing a picture fitted into a rectangle (in its own colours or tinted), the photo
// and camera preview panel, and the interface typeface. User-interface thread only (the
// palette font's cache has no lock).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/signatures/photo_image.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/typeface.h"

namespace veloui {

// Runs `draw` on a transparent width x height canvas and copies the result into `pixels`
// (width x height premultiplied ARGB values, the native 32-bit layout, top row first). False for
// a size below 1, no output or no memory.
bool render_canvas_pixels(int width, int height, std::vector<std::uint32_t>* pixels,
                          const std::function<void(gfx::Canvas&, int width, int height)>& draw);

// The picture fitted into `rect` (reduced, never enlarged), vertically centred and left-aligned,
// wholly in the tint's colour under its own alpha. Nothing for an unusable picture.
void draw_tinted_image(gfx::Canvas& canvas, const PhotoImage& image, const gfx::Rect& rect, std::uint32_t tint);
// The picture fitted into `rect`, centred both ways, in its own colours.
void draw_fitted_image(gfx::Canvas& canvas, const PhotoImage& image, const gfx::Rect& rect);

// The preview panel: background, a checkerboard of 6-pixel cells, the picture inside a 12-pixel
// margin when `show` is set and it is usable, else the message's lines centred, and a border.
// Colours follow the dialogs' dark mode.
void draw_photo_preview(gfx::Canvas& canvas, int width, int height, const PhotoImage* image, bool show,
                        const std::string* message);

// The sheets' interface face: the palette font, semibold from weight 600 (weights are clamped to
// 0 to 1000); null without fonts.
gfx::TypefacePtr ui_typeface(int weight);

}  // namespace veloui
