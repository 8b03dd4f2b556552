// Plain text of the signature pictures: one run of glyphs through a face's own character map (no
// shaping, no fallback), drawn as filled outlines so that it lands on fractional pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/gfx/paint.h"
#include "platform/gfx/typeface.h"

namespace veloui {

struct PlainRun {
  std::vector<std::uint16_t> glyphs;
  std::vector<double> offsets;  // pen position of each glyph
  double advance = 0;
};

// The text's glyphs at `size`, one after another; characters the face lacks take its glyph 0.
PlainRun plain_run(const gfx::Typeface& face, double size, const std::string& text);
// The run with its baseline starting at (x, baseline), filled in the ARGB colour.
void draw_plain_run(gfx::Canvas& canvas, const gfx::TypefacePtr& face, double size, const PlainRun& run, double x,
                    double baseline, std::uint32_t argb);

// An ARGB colour as the drawing layer's unpremultiplied floats.
gfx::Color4f sig_colour(std::uint32_t argb);

}  // namespace veloui
