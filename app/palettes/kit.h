// The palettes' drawing kit: the palette font with its caches and per-character fallback,
// one-line text drawing and measuring, word wrapping, rounded rectangles, two small glyphs
// (arrow head and warning sign), the numeric entry box, the "Report AI content" link and the
// theme queries (dark mode, accent colour).
//
// Conventions:
// - Geometry is in DIPs; every function takes `scale` (the palette's pixels per DIP) and
//   multiplies on the way to the canvas, which is in pixels. Widths returned are DIPs again.
// - Text is UTF-8. Font sizes are DIPs. Colours are ARGB words (0xAARRGGBB). Every paint is
//   anti-aliased.
// - "Dims to N %" multiplies the colour's alpha by N / 100 and keeps its red, green and blue.
//
// Fonts come from fontconfig through the platform font manager: the monospaced face is the
// family fontconfig's "monospace" alias names, the proportional one the "sans-serif" alias's
// (a match counts only when fontconfig answers with a family of that alias; else the system
// default face). Text is shaped by runs: each run of characters the face lacks is drawn in an
// installed face that has them, so a line mixing scripts shows every character.
//
// No function reports errors: without any font, text measures 0 and draws nothing. The caches
// are never trimmed. User-interface thread only (the caches have no lock).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/gfx/paint.h"
#include "platform/gfx/typeface.h"

namespace veloui {

// -- Theme

// Whether palettes draw dark: the window layer's theme (the shell's say when it gives one).
bool palette_dark_mode();
// The accent of a theme: the window layer's palette accent when set, else 0xFF0A84FF (dark) or
// 0xFF007AFF (light).
std::uint32_t palette_accent_color(bool dark);

// The colour with its alpha multiplied by `percent` / 100; `round` rounds the product to the
// nearest integer (halves away from zero), otherwise the fraction is dropped.
std::uint32_t dim_color(std::uint32_t argb, double percent, bool round);
// The colour's red, green and blue with the given alpha byte.
std::uint32_t with_alpha(std::uint32_t argb, std::uint32_t alpha);
// The colour with its alpha replaced by round(alpha x clamp(factor, 0, 1)).
std::uint32_t scale_alpha(std::uint32_t argb, double factor);
// An anti-aliased stroke with round caps and joins, max(1, scale x factor) pixels wide.
gfx::Paint icon_stroke_paint(std::uint32_t argb, double scale, double factor);

// -- Fonts

// A face at a pixel size (the size rounded to a tenth of a pixel). A null typeface draws
// nothing and measures 0.
struct PaletteFont {
  gfx::TypefacePtr typeface;
  double pixel_size = 0;
  bool operator==(const PaletteFont&) const = default;
};

// The cached face of a style: weight 600 when bold, else 400; italic or upright. Null when
// fontconfig has no face at all (asked again next time).
gfx::TypefacePtr palette_typeface(bool mono, bool bold, bool italic);
// The cached font of a style at size x scale pixels (sizes that differ below a tenth of a pixel
// share one font).
PaletteFont palette_base_font(double size, double scale, bool mono, bool bold, bool italic);
// The cached font whose face covers the code point; none when no installed face does (the
// answer is cached too).
std::optional<PaletteFont> palette_fallback_font(std::int32_t code_point, double size, double scale, bool mono,
                                                 bool bold, bool italic);
// One font for a whole text: the base font, or the fallback of the first character above U+001F
// that the base font lacks; the base font when that character has no fallback. (Drawing and
// measuring shape by runs instead, see text_runs.)
PaletteFont palette_font(const std::string& text, double size, double scale, bool mono, bool bold, bool italic);

// One shaped run of a line: its face and pixel size, the UTF-8 bytes it draws (begin, end) and
// its glyphs, positioned in pixels from the line's start on its baseline, each with the byte
// offset of its first character.
struct TextRunFace {
  gfx::TypefacePtr typeface;
  double pixel_size = 0;
  std::size_t begin = 0, end = 0;
  std::vector<std::uint16_t> glyphs;
  std::vector<gfx::Point> positions;
  std::vector<std::uint32_t> clusters;
};
// The runs a line of text is drawn with: the base font's face where it has the characters, an
// installed face that has them elsewhere (a character no face has stays in the base face).
std::vector<TextRunFace> text_runs(const std::string& text, double size, double scale, bool mono = false,
                                   bool bold = false, bool italic = false);
// Byte offsets where a line may break in the text by the language's rules (ICU's line breaking
// for that language code, "" the root rules; Japanese between phrases, Korean at spaces): 0,
// each opportunity (after the spaces that end a word), and the text's length. Empty for an
// empty text.
std::vector<std::size_t> line_break_offsets(const std::string& text, const std::string& language);

// -- Text

// Advance width of the text in DIPs (0 for an empty text).
double measure_text(const std::string& text, double size, double scale, bool mono = false, bool bold = false,
                    bool italic = false);
// One line with its baseline at y. align 0: x is the left edge, 1: the centre, 2: the right edge.
void draw_text(gfx::Canvas& canvas, const std::string& text, double x, double y, double size, double scale,
               std::uint32_t color, int align = 0, bool mono = false, bool bold = false, bool italic = false);
// The text broken into lines that fit `width` DIPs (proportional font): paragraphs at line feeds
// (each at least one line), lines broken only where the active language's rules allow (between
// words, between most CJK characters but not before a small kana or closing punctuation), a
// piece wider than the width broken between its graphemes; trailing spaces never end a line.
std::vector<std::string> wrap_text(const std::string& text, double width, double size, double scale, bool bold = false,
                                   bool italic = false);
// Draws the wrapped lines, line i with its baseline at y + i x line_height + line_height / 2 +
// size x 0.35 (x moved to x + width for align 2, x + width / 2 for align 1); returns the number
// of lines x line_height.
double draw_wrapped_text(gfx::Canvas& canvas, const std::string& text, double x, double y, double width,
                         double line_height, double size, double scale, std::uint32_t color, int align = 0,
                         bool bold = false, bool italic = false);
// What draw_wrapped_text would return, without drawing.
double wrapped_text_height(const std::string& text, double width, double line_height, double size, double scale,
                           bool bold = false, bool italic = false);
// The text (regular weight) cut at whole characters and followed by "…" so that it fits `width`
// DIPs; unchanged when it fits; "…" alone when not even one character fits beside it.
std::string ellipsize_text(const std::string& text, double width, double size, double scale);
// The same with the caller's measure of a text's width in DIPs.
std::string ellipsize_text(const std::string& text, double width, const std::function<double(const std::string&)>& measure);

// -- Shapes

// A rounded rectangle with corner radius `radius`: filled, then stroked max(scale, 1) pixels
// wide; a colour of 0 skips that part.
void draw_round_rect(gfx::Canvas& canvas, double scale, double x, double y, double w, double h, double radius,
                     std::uint32_t fill, std::uint32_t stroke);
// The outline of a rounded rectangle in pixels; a radius that does not fit is reduced to half
// the short side (a plain rectangle for none).
gfx::Path round_rect_pixels(double x, double y, double w, double h, double r);
// A plain filled rectangle (not anti-aliased), for bars and caret lines.
void fill_rect(gfx::Canvas& canvas, double scale, double x, double y, double w, double h, std::uint32_t color);
// A filled isosceles arrow head `size` wide and 0.72 x size high centred on (cx, cy), pointing
// up or down.
void draw_triangle(gfx::Canvas& canvas, double scale, double cx, double cy, double size, bool up, std::uint32_t color);
// The warning sign of the report link: a triangle with a bar and a dot cut out of it.
void draw_warning_icon(gfx::Canvas& canvas, double scale, double x, double y, double size, std::uint32_t color);

// -- Widgets of the text palette

// The box width draw_number_field uses: value_width + 10, plus the unit label's width at 10 DIPs
// + 2 when the label is not empty (null counts as empty), plus 13 with a spinner.
double number_field_width(double value_width, const char* unit_label, double scale, bool spinner);
// A numeric entry box 20 DIPs high at (x, y): value (monospaced), unit label, spinner arrows,
// caret or select-all highlight while active, everything dimmed to 40 % when not enabled.
void draw_number_field(gfx::Canvas& canvas, double scale, bool dark, double x, double y, double value_width,
                       const std::string& value, const char* unit_label, bool spinner, bool active, bool select_all,
                       bool enabled);

// -- "Report AI content" link (its owners handle hover, press and click)

// w + 35 DIPs, w the width of "Report AI content" in the bold font at 10.5 DIPs; 35 when w is
// not a number between 0 and 1e9 (exclusive).
double report_ai_link_width(double scale);
double report_ai_link_height();
void draw_report_ai_link(gfx::Canvas& canvas, double scale, bool dark, double x, double y, bool hovered, bool pressed);

}  // namespace veloui
