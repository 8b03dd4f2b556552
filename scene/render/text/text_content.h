// Text content of scene text: the character data of a text element and its tspans turned into
// runs with their font request, text properties and paints; the white space processing applied
// just before shaping; and the object bounding box of laid-out text for its paint servers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/paint.h"
#include "scene/model/geometry.h"
#include "scene/model/node.h"
#include "scene/render/renderer.h"
#include "scene/render/style.h"
#include "scene/render/text/text_font.h"

namespace svgscene {

class TextLayout;

// One run of character data: a value, copied with its chunk into the renderer's cache.
struct TextRun {
  std::string text;  // well-formed UTF-8, references decoded, white space as written
  TextFontSpec font;  // its letter and word spacing stay 0: the run carries its own below
  bool has_fill = false;
  gfx::Paint fill;
  bool has_stroke = false;
  gfx::Paint stroke;
  bool preserve_space = false;
  std::uint32_t decoration = 0;  // 1 underline, 2 overline, 4 line-through
  std::int32_t text_transform = 0;  // 0 none, 1 uppercase, 2 lowercase
  bool small_caps = false;
  std::int32_t baseline_shift_kind = 0;  // 0 none, 1 super, 2 sub, 3 explicit length
  double baseline_shift = 0;
  double letter_spacing = 0;
  double word_spacing = 0;
};

// Laid-out text: runs of character data sharing one start point and one anchor.
struct TextChunk {
  double x = 0, y = 0;    // start of the pen line; y is the baseline
  std::int32_t anchor = 0;  // 0 start, 1 middle, 2 end
  std::vector<TextRun> runs;
};

// The text with the five XML entities and numeric references decoded (a reference is at most
// 12 bytes from '&' to ';'). A numeric reference to a surrogate, to a value above U+10FFFF or
// overflowing 32 bits gives U+FFFD; bytes that are not well-formed UTF-8 become U+FFFD too.
std::string decode_text_references(const std::string& text);

// The run of one character-data node under an element of the given style.
TextRun make_text_run(Ctx& ctx, const Node& text_node, const Style& style);

// The run's text as it is shaped. `previous_space` carries across the runs of one chunk (or of
// one text on a path) and starts true, so leading spaces are dropped unless white space is
// preserved.
std::string process_white_space(const TextRun& run, bool preserve, bool& previous_space);

gfx::Paint text_fill_paint(Ctx& ctx, const Style& style);
gfx::Paint text_stroke_paint(Ctx& ctx, const Style& style);
// The shader of a gradient a text paint names, over the context's object box; null without a
// usable box, and null with the tag "text-gradient" for anything but a linear or radial
// gradient.
gfx::ShaderPtr text_gradient_shader(Ctx& ctx, const std::string& server_id);

// Whether a paint of the element, or of a tspan below it, refers to a paint server.
bool text_needs_bbox(const Node& text_element, const Style& style);
// The object bounding box of laid-out text (empty without a layout or text).
Rect text_chunks_bbox(const TextLayout* layout, const std::vector<TextChunk>& chunks);

}  // namespace svgscene
