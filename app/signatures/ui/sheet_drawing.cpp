/*
 * Draws the pictures of the creation sheets on a canvas and turns a drawing into plain pixels.
 * `render_canvas_pixels` owns the surface and lends its canvas to a callback, while the other
 * drawing functions work on whatever canvas they are given and can serve inside that callback.
 * Pictures pass through one fitting rule, so tinted and full-colour ones scale alike. The preview
 * panel is painted from back to front: background, checkerboard, picture or message, then border.
 */
#include "app/signatures/ui/sheet_drawing.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/dialogs/theming.h"
#include "app/palettes/kit.h"
#include "app/signatures/glyph_text.h"
#include "platform/gfx/surface.h"

namespace veloui {

namespace {

// Opaque colours with alpha in the top byte; the checkerboard swaps that byte for a fainter one.
struct PreviewColours {
  std::uint32_t panel, border, text;
};

PreviewColours preview_colours() {
  return velowin::dark_mode_enabled() ? PreviewColours{0xff1e1e1e, 0xff505050, 0xff9a9a9a}
                           : PreviewColours{0xffffffff, 0xffc4c4c4, 0xff767676};
}

// The picture's drawn rectangle inside `rect`: reduced to fit, never enlarged, vertically
// centred, left-aligned or centred horizontally too.
gfx::Rect fitted(const PhotoImage& image, const gfx::Rect& rect, bool centre) {
  // The 1.0 is what prevents enlarging. A 400 x 200 picture in a 100 x 100 rectangle gets scale
  // 0.25, so it is drawn 100 x 50 and starts 25 below the top. The division needs a picture with a
  // size, which is why both callers test `usable()` first.
  const double s = std::min({rect.width() / image.width, rect.height() / image.height, 1.0});
  const double w = image.width * s, h = image.height * s;
  const double x = centre ? (rect.x0 + rect.x1) / 2 - w / 2 : rect.x0;
  const double y = (rect.y0 + rect.y1) / 2 - h / 2;
  return gfx::Rect{x, y, x + w, y + h};
}

}  // namespace

bool render_canvas_pixels(int width, int height, std::vector<std::uint32_t>* pixels,
                          const std::function<void(gfx::Canvas&, int width, int height)>& draw) {
  if (width < 1 || height < 1 || !pixels) return false;
  std::unique_ptr<gfx::RasterSurface> surface;
  // Covers the callback as well: running out of memory while drawing also returns false instead of
  // throwing.
  try {
    surface = gfx::RasterSurface::make(width, height);
    if (!surface) return false;
    if (draw) draw(surface->canvas(), width, height);
    const std::uint8_t* px = surface->pixels();
    const std::size_t stride = std::size_t(surface->stride());
    pixels->resize(std::size_t(width) * std::size_t(height));
    // Copied row by row because a surface row may be longer than its pixels, while the output rows
    // follow each other without gaps.
    for (int y = 0; y < height; ++y)
      std::memcpy(pixels->data() + std::size_t(y) * std::size_t(width), px + std::size_t(y) * stride,
                  std::size_t(width) * 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void draw_tinted_image(gfx::Canvas& canvas, const PhotoImage& image, const gfx::Rect& rect, std::uint32_t tint) {
  if (!image.usable()) return;
  // A stencil of the picture's alpha draws in the paint's colour: the tint wherever the picture
  // has coverage.
  std::vector<std::uint8_t> alpha(std::size_t(image.width) * std::size_t(image.height));
  // Alpha is the last of each pixel's four bytes; the colour bytes are ignored.
  for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = image.pixels[i * 4 + 3];
  const gfx::ImagePtr stencil = gfx::Image::from_a8(image.width, image.height, alpha.data(), std::size_t(image.width));
  if (!stencil) return;
  gfx::Paint paint = gfx::Paint::fill(sig_colour(tint));
  canvas.draw_image_rect(stencil, fitted(image, rect, false), gfx::Sampling::Linear, &paint);
}

void draw_fitted_image(gfx::Canvas& canvas, const PhotoImage& image, const gfx::Rect& rect) {
  if (!image.usable()) return;
  const gfx::ImagePtr picture = photo_image_to_gfx(image);
  if (picture) canvas.draw_image_rect(picture, fitted(image, rect, true), gfx::Sampling::Linear);
}

void draw_photo_preview(gfx::Canvas& canvas, int width, int height, const PhotoImage* image, bool show,
                        const std::string* message) {
  if (width < 1 || height < 1) return;
  const PreviewColours colours = preview_colours();
  canvas.draw_rect(gfx::Rect{0, 0, double(width), double(height)}, gfx::Paint::fill(sig_colour(colours.panel)));
  // The text colour at alpha 0x1F, about 12%, so the cells stay faint in both light and dark mode.
  const gfx::Paint cell = gfx::Paint::fill(sig_colour((colours.text & 0x00FFFFFFu) | 0x1F000000u));
  gfx::Paint crisp = cell;
  crisp.antialias = false;
  // Odd rows start one cell further right, which makes the checkerboard: row 0 fills cells 0, 2, 4
  // and row 1 fills 1, 3, 5. Cells at the right and bottom are cut at the panel's edge.
  for (int j = 0; j * 6 < height; ++j)
    for (int i = (j % 2); i * 6 < width; i += 2)
      canvas.draw_rect(gfx::Rect{i * 6.0, j * 6.0, std::min(i * 6.0 + 6, double(width)), std::min(j * 6.0 + 6, double(height))},
                       crisp);
  if (show && image && image->usable()) {
    draw_fitted_image(canvas, *image, gfx::Rect{12, 12, width - 12.0, height - 12.0});
  } else if (message) {
    if (const gfx::TypefacePtr face = ui_typeface(400)) {
      std::vector<std::string> lines;
      // Runs at least once, so an empty message gives one empty line, and a newline at the end
      // adds an empty last line that counts in the centring.
      for (std::size_t start = 0;;) {
        const std::size_t lf = message->find('\n', start);
        lines.push_back(message->substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        if (lf == std::string::npos) break;
        start = lf + 1;
      }
      // Baselines are 16 apart and the block moves up 8 per line: in a panel 200 high, two lines
      // sit at 84 and 100.
      double baseline = height / 2 - 8.0 * double(lines.size());
      for (const std::string& line : lines) {
        const PlainRun run = plain_run(*face, 12, line);
        draw_plain_run(canvas, face, 12, run, width / 2.0 - run.advance / 2, baseline, colours.text);
        baseline += 16;
      }
    }
  }
  gfx::Paint border = gfx::Paint::stroked(sig_colour(colours.border), 1);
  border.antialias = false;
  gfx::Path frame;
  // Inset by half a pixel so that the stroke, 1 wide, covers exactly the outermost pixels instead
  // of straddling the edge.
  frame.add_rect(gfx::Rect{0.5, 0.5, width - 0.5, height - 0.5});
  canvas.draw_path(frame, border);
}

// Only two faces result: 400 and 599 give the same one, and so do 600 and 1000.
gfx::TypefacePtr ui_typeface(int weight) { return palette_typeface(false, std::clamp(weight, 0, 1000) >= 600, false); }

}  // namespace veloui
