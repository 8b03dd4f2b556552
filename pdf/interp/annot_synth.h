// Appearances drawn for annotations that have no appearance stream: a note sheet for text
// notes, rectangles and ellipses, lines, highlight quadrilaterals and popup windows with a
// title and wrapped contents. The pieces of the popup's text layout live here so they can be
// exercised on their own.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/gfx/canvas.h"
#include "platform/gfx/paint.h"
#include "platform/gfx/typeface.h"

namespace pdfi {

namespace synth_limits {
// Glyphs of one drawn line: a hostile title or word of megabytes is cut where it has long left
// the clip anyway.
inline constexpr std::size_t kMaxLineGlyphs = 16384;
// Highlight quadrilaterals drawn for one annotation: each is a separate multiply fill, and real
// highlights hold one per marked line.
inline constexpr std::size_t kMaxHighlightQuads = 4096;
// Points of a drawn ink, polygon or polyline annotation, all strokes together: a hand-drawn
// page of ink holds some tens of thousands.
inline constexpr std::size_t kMaxPathPoints = 1u << 20;
// Strokes of one ink annotation.
inline constexpr int kMaxInkStrokes = 65536;
}  // namespace synth_limits

// A colour as an 8-bit channel paint would carry it (each channel rounded to n / 255).
gfx::Color4f quantize_color(gfx::Color4f c);

// Advance width of UTF-8 text in the typeface at `size` (the sum of the glyph advances; ill-formed
// bytes count as U+FFFD). 0 without a typeface.
double note_text_width(const gfx::TypefacePtr& typeface, std::string_view utf8, double size);

// Text drawn with the note typeface, upright in y-up space.
struct NoteText {
  gfx::Canvas* canvas = nullptr;
  gfx::TypefacePtr typeface;

  // Draws the text (up to its first NUL) with its baseline origin at (x, y); nothing for an
  // empty text, a missing typeface or a size <= 0.
  void draw(std::string_view utf8, double x, double y, double size, gfx::Color4f color) const;
};

// The contents lines of a popup: each emitted line goes one step further down until the
// baseline falls below `bottom`; from then on every line is dropped.
struct NoteLines {
  const NoteText* text = nullptr;
  double x = 0;
  double baseline = 0;
  double bottom = 0;
  double size = 9;
  double step = 11.25;
  gfx::Color4f color{0, 0, 0, 1};
  // Lowest y the canvas can still show (the clip's bottom); lines whose text would lie wholly
  // below it end the layout like lines past `bottom`.
  double visible_bottom = -HUGE_VAL;
  bool full = false;  // a line was dropped: no later line can be shown

  // Draws a non-empty line at the baseline and moves the baseline down; false once full.
  bool emit(const std::string& line);
};

// Greedy word wrapping of one paragraph.
struct LineBreaker {
  std::string word;        // pending word
  std::string line;        // current line
  double line_width = 0;   // advance width of `line`
  double max_width = 0;    // no wrapping unless > 0
  gfx::TypefacePtr typeface;
  double size = 9;
  // Receives each finished line; returning false stops the layout (no later line can show).
  std::function<bool(const std::string&)> emit;
  bool stopped = false;

  // Moves the pending word onto the current line, emitting the line first when the word does
  // not fit behind it. A word wider than the line stands alone, unbroken.
  void push_word();
  // Emits the current line (empty or not) and starts a new one.
  void end_line();
};

// Lays out one paragraph (no CR or LF inside): words end at spaces and tabs; the last line is
// emitted even when empty.
void wrap_paragraph(std::string_view paragraph, LineBreaker& ctx);

// Calls fn for each paragraph of the text, split at CR, LF and CR LF (which counts once); an
// empty text is one empty paragraph. Stops early when fn returns false.
void for_each_paragraph(std::string_view text, const std::function<bool(std::string_view)>& fn);

}  // namespace pdfi
