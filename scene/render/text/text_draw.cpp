// Drawing laid-out text chunks: the plain path (cached shaping, glyphs as shaped) and the full
// path (transforms, small capitals, spacing, baseline shifts, decorations).
#include <cmath>

#include "platform/gfx/canvas.h"
#include "scene/render/text/text_element.h"
#include "scene/render/text/text_layout.h"
#include "scene/render/text/text_limits.h"
#include "scene/render/text/text_run_shaping.h"

namespace svgscene {

namespace {

// One shaped run waiting to be drawn, with positions measured from the chunk's start before
// anchoring. `run` points into the caller's chunk, which must outlive the record. The extents,
// shift and main font are filled only on the full path, where decorations need them.
struct Record {
  GlyphBlob blob;
  const TextRun* run = nullptr;
  bool full = false;
  double start_x = 0, end_x = 0, shift = 0;
  TextFont main_font;
};

gfx::GlyphRun run_of(const TextFont& font) {
  gfx::GlyphRun r;
  r.typeface = font.typeface;
  r.size = font.size;
  r.scale_x = font.scale_x;
  r.skew_x = font.skew_x;
  return r;
}

// The run moved by (dx, dy) with only the glyphs that can reach the clip: a text far wider
// than the page costs what its visible part costs.
gfx::GlyphRun visible_part(const gfx::GlyphRun& run, double dx, double dy, const gfx::Rect& clip, double outset) {
  gfx::GlyphRun out = run;
  out.glyphs.clear();
  out.positions.clear();
  // Only glyph origins are tested, so the margin has to cover how far ink can reach from them. At
  // size 10 with scale 1 and no stroke it is 40, and a clip from 0 to 200 keeps origins from -40
  // to 240.
  const double margin = 4 * std::fabs(run.size) * std::max(1.0, std::fabs(run.scale_x)) + outset;
  const std::size_t n = std::min(run.glyphs.size(), run.positions.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double x = run.positions[i].x + dx, y = run.positions[i].y + dy;
    if (x < clip.x0 - margin || x > clip.x1 + margin || y < clip.y0 - margin || y > clip.y1 + margin) continue;
    out.glyphs.push_back(run.glyphs[i]);
    out.positions.push_back(gfx::Point{x, y});
  }
  return out;
}

gfx::Paint decoration_paint(const TextRun& run) {
  gfx::Color4f c{0, 0, 0, 1};
  // The fill comes first, then the stroke, then opaque black. Only colour and alpha are taken
  // over, not a shader.
  const gfx::Paint* from = run.has_fill ? &run.fill : run.has_stroke ? &run.stroke : nullptr;
  if (from) {
    c = from->color;
    c.a *= from->alpha;
  }
  gfx::Paint p = gfx::Paint::fill(c);
  p.antialias = true;
  return p;
}

void draw_decorations(gfx::Canvas& canvas, const Record& r, double bx, double by) {
  const TextRun& run = *r.run;
  const gfx::FontMetrics m = r.main_font.metrics();
  const double size = run.font.size;
  // Used when the font gives no underline metrics: at size 16 the bar is 1 thick and starts 1.6
  // below the baseline.
  const double u_thick = m.underline_valid ? m.underline_thickness : size / 16;
  const double u_pos = m.underline_valid ? m.underline_position : size * 0.1;
  const double l_thick = m.strikeout_valid ? m.strikeout_thickness : size / 16;
  const double l_pos = m.strikeout_valid ? m.strikeout_position : m.ascent * 0.35;
  const gfx::Paint paint = decoration_paint(run);
  // The shift is subtracted as it was for the glyphs, so the bars move with a raised or lowered
  // run.
  const double x0 = r.start_x + bx, x1 = r.end_x + bx, b = by - r.shift;
  auto bar = [&](double top, double height) {
    // A thickness of zero or less is drawn as 1 unit so that the bar does not disappear.
    canvas.draw_rect(gfx::Rect{x0, top, x1, top + (height > 0 ? height : 1)}, paint);
  };
  if (run.decoration & 1) bar(b + u_pos, u_thick);
  // The strikeout position is the bar's lower edge, so its top lies one thickness higher; for
  // underline and overline the position is the top edge.
  if (run.decoration & 4) bar(b + l_pos - l_thick, l_thick);
  if (run.decoration & 2) bar(b + m.ascent, u_thick);
}

// A single run with such a property sends the whole chunk down the full path.
bool needs_full_path(const TextChunk& chunk) {
  for (const TextRun& r : chunk.runs)
    if (r.decoration || r.text_transform || r.small_caps || r.baseline_shift_kind || r.letter_spacing != 0 ||
        r.word_spacing != 0)
      return true;
  return false;
}

}  // namespace

std::pair<double, double> chunk_scale(const TextChunk& chunk) {
  if (chunk.runs.empty()) return {1, 1};
  auto usable = [](double v) { return std::isfinite(v) && v > 0 ? v : 1.0; };
  // The first run's scale serves the whole chunk, and a zero, negative or non-finite value counts
  // as 1.
  return {usable(chunk.runs.front().font.hscale), usable(chunk.runs.front().font.vscale)};
}

// Each chunk is first shaped completely into records, then anchored, then drawn, because a middle
// or end anchor needs the total width before the first glyph can be placed.
int TextLayout::draw_chunks(gfx::Canvas& canvas, const std::vector<TextChunk>& chunks) const {
  if (!ready()) return 0;
  int drawn = 0;
  for (const TextChunk& chunk : chunks) {
    const bool full = needs_full_path(chunk);
    const int saved = canvas.save_count();
    const auto [hs, vs] = chunk_scale(chunk);
    if (hs != 1 || vs != 1) {
      canvas.save();
      // Scales around the chunk's start point, which stays fixed: at horizontal scale 2, a glyph
      // 10 to the right of it lands 20 to the right.
      canvas.concat(gfx::Matrix::translate(chunk.x, chunk.y) * gfx::Matrix::scale(hs, vs) *
                    gfx::Matrix::translate(-chunk.x, -chunk.y));
    }
    // Read after the scale is applied, so the clip is in the same coordinates as the glyph
    // positions.
    const gfx::Rect clip = canvas.local_clip_bounds();
    // A chunk anchored at its start can stop shaping a long text once the pen has passed the
    // clip: nothing after that point can come back into view.
    double pen_limit = HUGE_VAL;
    if (chunk.anchor != 1 && chunk.anchor != 2) {
      double size = 0;
      for (const TextRun& r : chunk.runs) size = std::max(size, std::fabs(r.font.size));
      // With the clip ending at 500, a start at 100 and a largest size of 12, the limit is 400 +
      // 48 = 448. The extra four sizes allow for glyphs that reach back to the left of their
      // origin.
      pen_limit = clip.x1 - chunk.x + 4 * size;
    }
    std::vector<Record> records;
    double pen = 0;
    bool previous_space = true;
    for (const TextRun& run : chunk.runs) {
      if (pen > pen_limit) break;
      const std::string text = process_white_space(run, run.preserve_space, previous_space);
      if (text.empty()) continue;
      Record rec;
      rec.run = &run;
      if (!full) {
        const TextFont font = font_for(run.font, true);
        if (text.size() > text_limits::kShapedRunMaxText) {
          // Too long for the cache: shaped straight into the blob.
          BaselineRunHandler h;
          h.pen.x = pen;
          if (!shape(text, font, h, run.font.kerning, pen_limit - pen)) h.pen.x = HUGE_VAL;
          rec.blob = std::move(h.blob);
          pen = h.pen.x;
        } else {
          const ShapedRunPtr entry = cached_run(font, text, run.font.kerning);
          // A run that could not be shaped is left out and the pen stays put, so the next run
          // takes its place.
          if (!entry) continue;
          for (const CapturedRun& c : entry->runs) {
            gfx::GlyphRun g = run_of(c.font);
            g.glyphs = c.glyphs;
            g.positions.reserve(c.positions.size());
            // Cached positions start from zero whatever came before, so the pen is added to a copy
            // and the cached entry stays reusable.
            for (const gfx::Point& p : c.positions) g.positions.push_back(gfx::Point{p.x + pen, p.y});
            rec.blob.push_back(std::move(g));
          }
          pen += entry->advance.x;
        }
      } else {
        FullRunShape shaped = shape_full_run(*this, run, text, pen, true, pen_limit);
        // Shaping that stopped early leaves an end short of the limit; for a start-anchored chunk,
        // one unit past it makes the test at the top of the loop end the chunk.
        if (!shaped.complete) shaped.end_x = std::max(shaped.end_x, pen_limit + 1);
        for (const CollectedRun& c : shaped.runs) {
          gfx::GlyphRun g = run_of(c.font);
          for (const CollectedGlyph& cg : c.glyphs) {
            g.glyphs.push_back(cg.glyph);
            // The x values already include the pen passed to shape_full_run; a positive shift
            // raises the glyphs.
            g.positions.push_back(gfx::Point{cg.x, cg.y - shaped.shift});
          }
          if (!g.glyphs.empty()) rec.blob.push_back(std::move(g));
        }
        rec.full = true;
        rec.start_x = pen;
        rec.end_x = shaped.end_x;
        rec.shift = shaped.shift;
        rec.main_font = shaped.main_font;
        pen = shaped.end_x;
      }
      // A run without glyphs gets no record, yet its advance has already moved the pen.
      if (!rec.blob.empty()) records.push_back(std::move(rec));
    }

    const double factor = chunk.anchor == 1 ? -0.5 : chunk.anchor == 2 ? -1.0 : 0.0;
    const double bx = chunk.x + factor * pen, by = chunk.y;
    for (const Record& rec : records) {
      const TextRun& run = *rec.run;
      // A mitred corner can stick out well beyond the stroke's width; width 2 with miter limit 4
      // widens the margin by 8.
      const double outset = run.has_stroke ? std::fabs(run.stroke.stroke.width) * run.stroke.stroke.miter_limit : 0;
      for (const gfx::GlyphRun& g : rec.blob) {
        const gfx::GlyphRun visible = visible_part(g, bx, by, clip, outset);
        if (visible.glyphs.empty()) continue;
        // The fill goes first so that the stroke lies on top of it.
        if (run.has_fill) canvas.draw_glyphs(visible, run.fill);
        if (run.has_stroke) canvas.draw_glyphs(visible, run.stroke);
      }
      if (rec.full && run.decoration) draw_decorations(canvas, rec, bx, by);
      // Counts runs that produced glyphs, including those that lie wholly outside the clip.
      ++drawn;
    }
    canvas.restore_to_count(saved);
  }
  return drawn;
}

}  // namespace svgscene
