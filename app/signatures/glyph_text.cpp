/*
 * Turns text into glyph numbers with pen offsets, then paints them as outlines in one flat colour.
 * Layout measures offsets from zero at a given size and drawing only shifts them, so both steps
 * need the same face and size.
 */
#include "app/signatures/glyph_text.h"

#include "foundation/utf.h"

namespace veloui {

PlainRun plain_run(const gfx::Typeface& face, double size, const std::string& text) {
  PlainRun run;
  // In a 1000-unit face at size 20, an advance of 500 becomes 10.
  const double k = size / double(face.units_per_em() > 0 ? face.units_per_em() : 1000);
  for (std::size_t at = 0; at < text.size();) {
    char32_t cp = 0;
    const std::size_t used = velo::utf8_decode_at(text, at, cp);
    // Moves on by at least one byte, or input the decoder consumes nothing of would loop forever.
    at += used ? used : 1;
    const std::uint16_t g = face.glyph_for_char(std::uint32_t(cp));
    run.glyphs.push_back(g);
    run.offsets.push_back(run.advance);
    run.advance += face.advance(g) * k;
  }
  return run;
}

void draw_plain_run(gfx::Canvas& canvas, const gfx::TypefacePtr& face, double size, const PlainRun& run, double x,
                    double baseline, std::uint32_t argb) {
  if (!face || run.glyphs.empty()) return;
  gfx::GlyphRun glyphs;
  glyphs.typeface = face;
  glyphs.size = size;
  glyphs.glyphs = run.glyphs;
  for (double offset : run.offsets) glyphs.positions.push_back(gfx::Point{x + offset, baseline});
  canvas.draw_path(glyphs.outlines(), gfx::Paint::fill(sig_colour(argb)));
}

gfx::Color4f sig_colour(std::uint32_t argb) {
  return gfx::Color4f{float((argb >> 16) & 0xFF) / 255.f, float((argb >> 8) & 0xFF) / 255.f, float(argb & 0xFF) / 255.f,
                      float(argb >> 24) / 255.f};
}

}  // namespace veloui
