// Shaping one text run the full way, shared by text elements and text on a path: text
// transform, small-capital segments, letter and word spacing, and the baseline shift.
// Internal to scene text.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/render/text/run_handlers.h"
#include "scene/render/text/text_content.h"
#include "scene/render/text/text_layout.h"

namespace svgscene {

struct FullRunShape {
  TextFont main_font;
  // Shaped runs; each glyph's x already holds the spacing before it, y is the shaper's.
  std::vector<CollectedRun> runs;
  double shift = 0;  // baseline shift, positive up
  double end_x = 0;  // where the next run starts on the pen line
  bool complete = true;  // false: shaping stopped past the pen limit
};

// The run's text with its transform applied (ASCII letters only).
std::string transformed_text(const std::string& text, std::int32_t transform);

// Shapes `text` (already white-space processed) for `run`, starting at pen x. A text too long
// for the shaped-run cache may stop once the pen passes `pen_limit` (pen-line coordinates);
// `complete` is then false.
FullRunShape shape_full_run(const TextLayout& layout, const TextRun& run, const std::string& text, double pen_x,
                            bool antialias, double pen_limit = HUGE_VAL);

// Plain text through the layout's shaped-run cache, collected from pen x; the result's pen is
// the end of the text. A text too long for the cache is shaped directly and may stop once the
// pen passes `pen_limit`: false then.
bool collect_cached(const TextLayout& layout, const TextFont& font, const std::string& text, bool kerning,
                    CollectRunHandler& into, double pen_limit = HUGE_VAL);

}  // namespace svgscene
