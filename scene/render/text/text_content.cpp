/*
 * Turns character data and its style into runs, and works out their paints and bounding box.
 * References are decoded once, when the run is made, while white space stays as written until
 * process_white_space, whose flag the caller carries from run to run. Fill and stroke share one
 * step that tries a gradient and otherwise uses the flat colour. A gradient needs the context's
 * object box to be set beforehand: text_needs_bbox tells whether a paint may ask for it, and
 * text_chunks_bbox measures it from laid-out chunks.
 */
#include "scene/render/text/text_content.h"

#include <algorithm>
#include <cmath>

#include "foundation/utf.h"
#include "scene/render/colour.h"
#include "scene/render/seams.h"
#include "scene/render/text/text_layout.h"

namespace svgscene {

namespace {

bool is_tspan(const Node& n) {
  return n.is_element() && (n.tag == TagCode::tspan || ascii_lower(local_name(n.name)) == "tspan");
}

// The value of a numeric reference name ("#65", "#x41"); false when it is not one. `overflow`
// is set for values that do not fit 32 bits.
bool numeric_reference(const std::string& name, std::uint32_t& value, bool& overflow) {
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::size_t first = hex ? 2 : 1;
  // "#x" alone has a prefix but no digits.
  if (first >= name.size()) return false;
  std::uint64_t v = 0;
  overflow = false;
  for (std::size_t i = first; i < name.size(); ++i) {
    const char c = name[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * (hex ? 16 : 10) + std::uint64_t(d);
    if (v > 0xFFFFFFFFu) {
      overflow = true;
      v &= 0xFFFFFFFFu;  // keeps the digits' value bounded; the reference is replaced anyway
    }
  }
  value = std::uint32_t(v);
  // Zero is refused, so "&#0;" stays in the text as written. The overflow test comes in because
  // the masked value can itself be zero: "&#x100000000;" masks to 0 and still counts as a
  // reference.
  return value != 0 || overflow;
}

std::uint32_t opacity_alpha(std::uint32_t argb, double opacity) {
  const double o = std::clamp(opacity, 0.0, 1.0);
  // Scales the colour's own alpha instead of replacing it: 0.5 of 255 is 127.5, which rounds to
  // 128.
  const std::uint32_t a = std::uint32_t(std::lround(o * double(argb >> 24)));
  return (argb & 0x00FFFFFFu) | (a << 24);
}

// Server shader or colour, shared by fill and stroke.
void apply_paint_source(Ctx& ctx, gfx::Paint& paint, const std::string& server, double opacity, std::uint32_t color) {
  if (!server.empty()) {
    // With a shader the opacity goes into the paint's alpha and the colour is left alone. Without
    // one the flat colour below is used, and make_text_run decides from the null shader whether a
    // "none" fallback suppresses the paint.
    if (auto shader = text_gradient_shader(ctx, server)) {
      paint.shader = std::move(shader);
      paint.alpha = float(std::clamp(opacity, 0.0, 1.0));
      ++ctx.stats->gradients;
      return;
    }
  }
  paint.color = to_color4f(opacity_alpha(color, opacity));
}

}  // namespace

std::string decode_text_references(const std::string& text) {
  // Even text without references has to pass through the sanitiser, since callers rely on
  // well-formed UTF-8.
  if (text.find('&') == std::string::npos) return velo::utf8_sanitize(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '&') {
      out += c;
      ++i;
      continue;
    }
    const std::size_t semi = text.find(';', i + 1);
    if (semi == std::string::npos || semi - i > 12) {
      out += '&';
      ++i;
      continue;
    }
    const std::string name = text.substr(i + 1, semi - i - 1);
    std::uint32_t value = 0;
    bool overflow = false;
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (numeric_reference(name, value, overflow)) velo::utf8_append(out, overflow ? velo::kReplacementChar : char32_t(value));
    else {
      // Only the ampersand is copied and scanning resumes right behind it, so a reference starting
      // inside the rejected name is still found: "&&amp;" gives "&&".
      out += '&';
      ++i;
      continue;
    }
    // Decoded output is not scanned again, so "&amp;lt;" gives the text "&lt;" and not "<".
    i = semi + 1;
  }
  return velo::utf8_sanitize(out);
}

TextRun make_text_run(Ctx& ctx, const Node& text_node, const Style& style) {
  TextRun run;
  run.text = decode_text_references(text_node.raw.str());
  TextFontSpec& f = run.font;
  f.family = style.font_family;
  f.size = style.font_size;
  f.weight = style.font_weight;
  f.slant = style.font_style;
  f.width_class = style.stretch_class;
  f.stretch_percent = style.stretch_percent;
  f.variations = style.font_variations;
  f.hscale = style.hscale;
  f.vscale = style.vscale;
  f.kerning = style.kerning;
  if (!style.fill_none) {
    run.fill = text_fill_paint(ctx, style);
    // "url(#id) none": nothing is painted when the server gives nothing.
    run.has_fill = !(style.fill_fallback_none && !run.fill.shader);
  }
  // A stroke width of zero or less means no stroke at all, not a hairline.
  if (!style.stroke_none && style.stroke_width > 0) {
    run.stroke = text_stroke_paint(ctx, style);
    run.has_stroke = !(style.stroke_fallback_none && !run.stroke.shader);
  }
  run.preserve_space = style.preserve_space;
  run.decoration = std::uint32_t(style.text_decoration);
  run.text_transform = style.text_transform;
  run.small_caps = style.small_caps;
  run.baseline_shift_kind = style.baseline_shift_kind;
  run.baseline_shift = style.baseline_shift;
  run.letter_spacing = style.letter_spacing;
  run.word_spacing = style.word_spacing;
  return run;
}

std::string process_white_space(const TextRun& run, bool preserve, bool& previous_space) {
  std::string out;
  out.reserve(run.text.size());
  for (char c : run.text) {
    if (preserve) {
      if (c == '\t' || c == '\n') c = ' ';
    } else {
      // A line feed vanishes without becoming a space and leaves the flag as it was: "a\nb" gives
      // "ab", while "a \n b" gives "a b" because the second space still follows the first.
      if (c == '\n') continue;
      if (c == '\t') c = ' ';
      if (c == ' ' && previous_space) continue;
    }
    out += c;
    // Updated in preserve mode too, so a collapsing run that follows a preserved trailing space
    // drops its own leading one. A trailing space is kept, as the next run may need it as a
    // separator.
    previous_space = c == ' ';
  }
  return out;
}

gfx::Paint text_fill_paint(Ctx& ctx, const Style& style) {
  gfx::Paint p;
  p.antialias = true;
  p.style = gfx::PaintStyle::Fill;
  apply_paint_source(ctx, p, style.fill_server, style.fill_opacity, style.fill_color);
  return p;
}

gfx::Paint text_stroke_paint(Ctx& ctx, const Style& style) {
  gfx::Paint p;
  p.antialias = true;
  p.style = gfx::PaintStyle::Stroke;
  // Width, dash lengths and dash phase share one scale so that the pattern keeps its proportions;
  // the miter limit is a ratio and stays unscaled.
  p.stroke.width = style.stroke_width * ctx.stroke_scale;
  p.stroke.cap = style.line_cap == 1 ? gfx::Cap::Round : style.line_cap == 2 ? gfx::Cap::Square : gfx::Cap::Butt;
  p.stroke.join = style.line_join == 1 ? gfx::Join::Round : style.line_join == 2 ? gfx::Join::Bevel : gfx::Join::Miter;
  p.stroke.miter_limit = style.miter_limit;
  if (!style.dash_array.empty()) {
    for (float d : style.dash_array) p.stroke.dashes.push_back(double(d) * ctx.stroke_scale);
    p.stroke.dash_phase = style.dash_offset * ctx.stroke_scale;
  }
  apply_paint_source(ctx, p, style.stroke_server, style.stroke_opacity, style.stroke_color);
  return p;
}

gfx::ShaderPtr text_gradient_shader(Ctx& ctx, const std::string& server_id) {
  const Node* server = ctx.find_by_id(server_id);
  if (server && (server->tag == TagCode::linearGradient || server->tag == TagCode::radialGradient)) {
    // A missing or empty box ends here without being counted as unsupported, unlike a server that
    // is not a gradient.
    if (!ctx.object_bbox || ctx.object_bbox->is_empty()) return nullptr;
    return gradient_paint_shader(ctx, *server, *ctx.object_bbox, 1.0);
  }
  ctx.stats->count("text-gradient");
  return nullptr;
}

bool text_needs_bbox(const Node& text_element, const Style& style) {
  if (!style.fill_server.empty() || !style.stroke_server.empty()) return true;
  // Depth-first over tspans without recursion: hostile scenes nest them deeply.
  std::vector<const Node*> pending{&text_element};
  while (!pending.empty()) {
    const Node* n = pending.back();
    pending.pop_back();
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) {
      // Other children are skipped together with everything below them, so a tspan inside them is
      // not looked at.
      if (!is_tspan(*it)) continue;
      if (uses_paint_server(*it)) return true;
      pending.push_back(&*it);
    }
  }
  return false;
}

Rect text_chunks_bbox(const TextLayout* layout, const std::vector<TextChunk>& chunks) {
  Rect box;
  if (!layout) return box;
  for (const TextChunk& chunk : chunks) {
    double sum = 0, ascent = 0, descent = 0;
    bool measured = false;
    for (const TextRun& run : chunk.runs) {
      if (run.text.empty()) continue;
      TextFontSpec spec = run.font;
      // The run's font spec carries no spacing of its own; without these two copies the measured
      // width would leave the spacing out.
      spec.letter_spacing = run.letter_spacing;
      spec.word_spacing = run.word_spacing;
      const TextMeasurement m = layout->measure(run.text, spec);
      sum += m.advance;
      // The first measured run sets both extents, so the starting zeros never count as a
      // measurement. Ascent is negative above the baseline, hence the minimum.
      ascent = measured ? std::min(ascent, m.ascent) : m.ascent;
      descent = measured ? std::max(descent, m.descent) : m.descent;
      measured = true;
    }
    // Without this a chunk with no text would still stretch the box to its start point.
    if (!measured) continue;
    // For a chunk at x 100 with a width of 40, the box runs from 100 to 140 at start, 80 to 120 at
    // middle and 60 to 100 at end.
    const double shift = chunk.anchor == 1 ? 0.5 * sum : chunk.anchor == 2 ? sum : 0;
    const double x0 = chunk.x - shift;
    box.expand_to(x0, chunk.y + ascent);
    box.expand_to(x0 + sum, chunk.y + descent);
  }
  return box;
}

}  // namespace svgscene
