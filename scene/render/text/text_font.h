// The font request of a run of scene text and the font it resolves to. Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/typeface.h"
#include "scene/render/values.h"  // FontVariation

namespace svgscene {

// What one run of text asks for. Lengths are user units.
struct TextFontSpec {
  std::string family = "Sans";  // the CSS font-family text, possibly a quoted list
  double size = 24;
  std::int32_t weight = 400;     // CSS weight, 1 to 1000
  std::int32_t slant = 0;        // 0 upright, 1 italic, 2 oblique
  double letter_spacing = 0;     // added after every grapheme by measurement
  double word_spacing = 0;       // added after every single-byte space by measurement
  bool kerning = true;
  std::int32_t width_class = 5;  // 1 ultra-condensed to 9 ultra-expanded
  double stretch_percent = 100;
  std::vector<FontVariation> variations;
  double hscale = 1.0;  // applied by measurement, and by drawing through the canvas
  double vscale = 1.0;
  bool operator==(const TextFontSpec&) const = default;
};

// A typeface at a size: what shaping and drawing take. Glyph outlines are stretched by scale_x
// and sheared by skew_x (gfx::GlyphRun's model); `antialias` is the edging of the glyphs.
struct TextFont {
  gfx::TypefacePtr typeface;
  double size = 12;
  double scale_x = 1;
  double skew_x = 0;
  bool antialias = true;

  bool operator==(const TextFont&) const = default;
  // Metrics at the font's size; all zero without a typeface.
  gfx::FontMetrics metrics() const { return typeface ? typeface->metrics(size) : gfx::FontMetrics{}; }
};

}  // namespace svgscene
