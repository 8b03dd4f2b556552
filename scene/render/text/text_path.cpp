/*
 * Sets text along the outline of a referenced shape, one glyph at a time. draw_text_on_path
 * resolves the reference, flattens the outline into measured segments, and gets the runs from the
 * chunk cache or a fresh layout, merged into one chunk. draw_on_path then shapes the runs along a
 * straight pen line and maps each glyph's midpoint to a distance on the path, where the glyph is
 * rotated and painted. Distances are in user units of the transformed outline.
 */
#include "scene/render/text/text_path.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/canvas.h"
#include "scene/model/numbers.h"
#include "scene/render/text/text_element.h"
#include "scene/render/text/text_layout.h"
#include "scene/render/text/text_run_shaping.h"

namespace svgscene {

TextPathGeometry::TextPathGeometry(const PathData& outline, double tolerance) {
  if (outline.empty()) return;
  for (const std::vector<Point>& line : outline.flatten(tolerance > 0 ? tolerance : 0.05)) {
    // Only points within one flattened line are joined, so the gap between two subpaths adds no
    // length and text passes from one to the next.
    for (std::size_t i = 1; i < line.size(); ++i) {
      const Point p = line[i - 1], q = line[i];
      const double length = std::hypot(q.x - p.x, q.y - p.y);
      // Leaves out zero, NaN and infinite lengths; position_at divides by the length.
      if (!(length > 0) || !std::isfinite(length)) continue;
      // The running total becomes the segment's start, which keeps starts in ascending order for
      // the binary search. Segments of length 3 and 4 start at 0 and 3, with a total of 7.
      segments.push_back(TextPathSegment{p.x, p.y, q.x - p.x, q.y - p.y, length, total_length});
      total_length += length;
    }
  }
  if (!std::isfinite(total_length)) {
    segments.clear();
    total_length = 0;
  }
}

std::optional<TextPathPosition> TextPathGeometry::position_at(double d) const {
  if (!(total_length > 0) || !std::isfinite(d) || d < 0 || d > total_length || segments.empty()) return std::nullopt;
  // The last segment that starts at or before d.
  auto it = std::upper_bound(segments.begin(), segments.end(), d,
                             [](double v, const TextPathSegment& s) { return v < s.start; });
  // With starts 0 and 3 and d = 5, the second segment (length 4) is chosen and t = (5 - 3) / 4 =
  // 0.5. The clamp absorbs rounding at the ends.
  const TextPathSegment& s = it == segments.begin() ? segments.front() : *(it - 1);
  const double t = std::clamp((d - s.start) / s.length, 0.0, 1.0);
  return TextPathPosition{s.x + t * s.dx, s.y + t * s.dy, std::atan2(s.dy, s.dx)};
}

TextPathGeometry text_path_geometry(const Node& element) {
  PathData outline = element_to_path(element);
  if (outline.empty()) return TextPathGeometry{};
  const Mat3 m = transform_of(element);
  // Transformed before flattening, so the tolerance, the total length and percentages of it all
  // refer to the transformed shape.
  if (!m.is_identity()) outline.transform(m);
  return TextPathGeometry(outline, 0.05);
}

std::string normalize_keyword(std::string text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  text = text.substr(b, e - b);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// ok separates a real zero from text that holds no usable number. On a path of length 200, "50%"
// gives 100; "12pt" gives 16 on any path. Blanks before the unit are ignored, and an unknown unit
// is read as plain user units.
double parse_path_length(const std::string& raw, double total_length, bool& ok) {
  ok = false;
  const std::string text = normalize_keyword(raw);  // the unit is compared lower-cased anyway
  if (text.empty()) return 0;
  double v = 0;
  const std::size_t n = scan_number(text, 0, v);
  if (n == 0 || !std::isfinite(v)) return 0;
  std::string unit;
  for (std::size_t i = n; i < text.size(); ++i)
    if (!is_c_space(text[i])) unit += text[i];
  ok = true;
  if (unit == "%") return v * total_length * 0.01;
  if (unit == "pt") return v * 96.0 / 72.0;
  if (unit == "pc") return v * 16;
  if (unit == "mm") return v * 96.0 / 25.4;
  if (unit == "cm") return v * 96.0 / 2.54;
  if (unit == "in") return v * 96;
  return v;
}

TextPathSettings text_path_settings(const Node& tp, double total_length) {
  TextPathSettings s;
  bool ok = false;
  const double offset = parse_path_length(attr_value(tp, "startOffset"), total_length, ok);
  if (ok) s.start_offset = offset;
  const double end = parse_path_length(attr_value(tp, "data-lumo-tp-end"), total_length, ok);
  // A negative end is ignored and leaves the default limit in place.
  if (ok && end >= 0) s.end_limit = end;
  const std::string a = normalize_keyword(attr_value(tp, "data-lumo-tp-align"));
  const std::string b = normalize_keyword(attr_value(tp, "dominant-baseline"));
  // The order of the tests decides when the two attributes disagree: "center" with "hanging" gives
  // 1, and "center" with "ideographic" gives 2.
  if (a == "ascender") s.alignment = 1;
  else if (b == "text-before-edge" || b == "hanging") s.alignment = 1;
  else if (a == "descender" || b == "text-after-edge" || b == "ideographic") s.alignment = 2;
  else if (a == "center") s.alignment = 3;
  else if (b == "central" || b == "middle") s.alignment = 3;
  s.flip = normalize_keyword(attr_value(tp, "side")) == "right" || normalize_keyword(attr_value(tp, "data-lumo-tp-flip")) == "1";
  return s;
}

int TextLayout::draw_on_path(gfx::Canvas& canvas, const TextChunk& chunk, const TextPathGeometry& path,
                             const TextPathSettings& settings) const {
  if (!ready() || !(path.total_length > 0)) return 0;
  // A glyph is kept as its run and its place on the pen line; its outline is made only once it
  // is known to land on the path.
  struct Placed {
    const TextRun* run;
    const CollectedRun* shaped;
    std::uint16_t glyph;
    double start, shift;
  };
  std::vector<FullRunShape> shapes;
  // Placed keeps pointers into these elements. At most one is added per run, so the reserve
  // guarantees that none is moved by a reallocation.
  shapes.reserve(chunk.runs.size());
  std::vector<Placed> glyphs;
  double pen = 0;
  bool previous_space = true;
  bool have_alignment = false;
  double align = 0;
  // Anchored at its start, a text cannot come back onto the path once its pen has passed the
  // path's end: a long text stops shaping there.
  const double pen_limit =
      chunk.anchor == 1 || chunk.anchor == 2 ? HUGE_VAL : path.total_length - settings.start_offset;
  for (const TextRun& run : chunk.runs) {
    if (pen > pen_limit) break;
    const std::string text = process_white_space(run, run.preserve_space, previous_space);
    if (text.empty()) continue;
    shapes.push_back(shape_full_run(*this, run, text, pen, true, pen_limit));
    const FullRunShape& shaped = shapes.back();
    // Taken once, from the first run that has text, so runs of different sizes stay on a common
    // baseline.
    if (!have_alignment) {
      const gfx::FontMetrics m = shaped.main_font.metrics();
      align = settings.alignment == 1 ? -m.ascent
              : settings.alignment == 2 ? -m.descent
              : settings.alignment == 3 ? -(m.ascent + m.descent) / 2
                                        : 0;
      have_alignment = true;
    }
    for (const CollectedRun& c : shaped.runs)
      for (const CollectedGlyph& g : c.glyphs) glyphs.push_back(Placed{&run, &c, g.glyph, g.x, shaped.shift});
    // A run that stopped early may end short of the limit, so the pen is pushed past it and the
    // loop breaks at the next run. With a path of 100 and an offset of 20 the limit is 80 and the
    // pen becomes at least 81.
    pen = shaped.complete ? shaped.end_x : std::max(shaped.end_x, pen_limit + 1);
  }
  const double total = pen;
  const double anchor = chunk.anchor == 1 ? -0.5 * total : chunk.anchor == 2 ? -total : 0;
  int drawn = 0;
  gfx::GlyphRun one;
  one.glyphs.resize(1);
  one.positions.resize(1);
  gfx::Path outline;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const Placed& g = glyphs[i];
    const double next = i + 1 < glyphs.size() ? glyphs[i + 1].start : total;
    // The midpoint between this glyph's start and the next one's is what sits on the path: starts
    // 10 and 16 give 13, and a start offset of 5 puts it at distance 18.
    const double c = g.start + (next - g.start) / 2;
    double d = c + anchor + settings.start_offset;
    // Checked before the flip, so the limit is measured in the direction the text runs. The small
    // margin keeps a midpoint that rounding puts just past the limit.
    if (settings.end_limit >= 0 && d > settings.end_limit + 1e-9) continue;
    // Flipped text starts from the far end: on a path of 100, distance 30 becomes 70. The half
    // turn added to the angle below belongs to this.
    if (settings.flip) d = path.total_length - d;
    const auto at = path.position_at(d);
    // Skips rather than stops: with a negative offset the first glyphs fall before the path and
    // later ones can still land on it.
    if (!at) continue;
    const TextFont& font = g.shaped->font;
    one.typeface = font.typeface;
    one.size = font.size;
    one.scale_x = font.scale_x;
    one.skew_x = font.skew_x;
    one.glyphs[0] = g.glyph;
    one.positions[0] = gfx::Point{g.start, -g.shift};
    if (!one.glyph_outline(0, &outline)) continue;
    const double angle = at->angle + (settings.flip ? M_PI : 0);
    const double cs = std::cos(angle), sn = std::sin(angle);
    // Applied from right to left: the glyph's midpoint goes to the origin with the alignment
    // offset, is rotated to the path's direction, then moved to the point on the path.
    const gfx::Matrix m = gfx::Matrix::translate(at->x, at->y) * gfx::Matrix{cs, sn, -sn, cs, 0, 0} *
                          gfx::Matrix::translate(-c, align);
    const gfx::Path placed = outline.transformed(m);
    bool any = false;
    if (g.run->has_fill) {
      canvas.draw_path(placed, g.run->fill);
      any = true;
    }
    if (g.run->has_stroke) {
      canvas.draw_path(placed, g.run->stroke);
      any = true;
    }
    if (any) ++drawn;
  }
  return drawn;
}

// Returns false when there is no usable path, and the caller then lays the text out normally. True
// means the text was dealt with, even if nothing was painted.
bool draw_text_on_path(Ctx& ctx, const Node& text, const Style& text_style, const Node& tp, const TextLayout& layout,
                       bool cacheable) {
  std::string id = href_of(tp);
  if (!id.empty() && id[0] == '#') id.erase(0, 1);
  if (id.empty()) return false;
  const Node* ref = ctx.find_by_id(id);
  if (!ref) return false;
  const TextPathGeometry path = text_path_geometry(*ref);
  if (!(path.total_length > 0)) return false;
  const Style style = resolve_style(text_style, tp);

  const bool use_cache = cacheable && ctx.text_chunk_cache && text.id != 0;
  std::shared_ptr<const std::vector<TextChunk>> laid_out;
  if (use_cache) {
    auto it = ctx.text_chunk_cache->find(text.id);
    // An entry with null chunks leaves laid_out null and leads to a fresh layout.
    if (it != ctx.text_chunk_cache->end()) laid_out = it->second.chunks;
  }
  if (!laid_out) {
    const Rect* saved_bbox = ctx.object_bbox;
    const Rect box = element_to_path(*ref).bounds();
    // Points at a local of this block, so it has to be put back before the block ends.
    if (!box.is_empty()) ctx.object_bbox = &box;
    std::vector<TextChunk> chunks;
    int current = -1;
    double x = 0, y = 0;
    layout_text_chunks(ctx, tp, style, chunks, current, x, y);
    ctx.object_bbox = saved_bbox;
    // A path has a single pen line, so the chunks' own positions are dropped and their runs joined
    // in order. The vector holds exactly one chunk, which front() below relies on.
    auto flat = std::make_shared<std::vector<TextChunk>>(1);
    TextChunk& one = flat->front();
    one.anchor = style.text_anchor;
    for (TextChunk& c : chunks)
      for (TextRun& r : c.runs) one.runs.push_back(std::move(r));
    if (ctx.built) ++ctx.built->texts;
    // Stored under the text element's id, not the textPath's, and with a hash of the text node.
    if (use_cache) (*ctx.text_chunk_cache)[text.id] = TextCacheEntry{flat, node_hash(text, true)};
    laid_out = std::move(flat);
  }
  const TextChunk& chunk = laid_out->front();
  if (chunk.runs.empty() || !ctx.canvas) return true;
  const TextPathSettings settings = text_path_settings(tp, path.total_length);
  const int saved = begin_text_layer(ctx, text);
  const int drawn = layout.draw_on_path(*ctx.canvas, chunk, path, settings);
  ctx.canvas->restore_to_count(saved);
  if (drawn > 0) ++ctx.stats->texts;
  return true;
}

}  // namespace svgscene
