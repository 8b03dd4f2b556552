/*
 * Turns one styled text run into positioned glyphs: the case transform comes first, then the text
 * is split into stretches by font, the stretches are shaped one after another, and spacing is
 * added at the end. One CollectRunHandler carries the pen and the growing glyph list between
 * stretches. Spacing waits until last because the shaped-run cache is keyed without it.
 */
#include "scene/render/text/text_run_shaping.h"

#include "scene/render/text/text_limits.h"

namespace svgscene {

namespace {

bool is_lower_ascii(char c) { return c >= 'a' && c <= 'z'; }

std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (is_lower_ascii(c)) c = char(c - 'a' + 'A');
  return s;
}

}  // namespace

// Only single ASCII bytes change, so byte offsets and multi-byte UTF-8 sequences survive.
// Transform 1 gives capitals, 2 lower case; other values change nothing.
std::string transformed_text(const std::string& text, std::int32_t transform) {
  std::string out = text;
  if (transform == 1) return upper_ascii(std::move(out));
  if (transform == 2)
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool collect_cached(const TextLayout& layout, const TextFont& font, const std::string& text, bool kerning,
                    CollectRunHandler& into, double pen_limit) {
  // The limit is passed on as the distance left: with the pen at 30 and a limit of 100, it becomes
  // 70.
  if (text.size() > text_limits::kShapedRunMaxText) return layout.shape(text, font, into, kerning, pen_limit - into.pen.x);
  const ShapedRunPtr entry = layout.cached_run(font, text, kerning);
  if (!entry) return true;
  // Cached positions start from zero, so the current pen is added while copying and the cached
  // entry stays unchanged for its next use.
  for (const CapturedRun& c : entry->runs) {
    CollectedRun run{c.font, {}};
    run.glyphs.reserve(c.glyphs.size());
    for (std::size_t i = 0; i < c.glyphs.size(); ++i)
      run.glyphs.push_back(
          CollectedGlyph{c.glyphs[i], c.positions[i].x + into.pen.x, c.positions[i].y + into.pen.y, c.clusters[i]});
    into.runs.push_back(std::move(run));
  }
  into.pen.x += entry->advance.x;
  into.pen.y += entry->advance.y;
  return true;
}

FullRunShape shape_full_run(const TextLayout& layout, const TextRun& run, const std::string& processed, double pen_x,
                            bool antialias, double pen_limit) {
  FullRunShape out;
  const std::string text = transformed_text(processed, run.text_transform);
  out.main_font = layout.font_for(run.font, antialias);

  // Small capitals: lower-case ASCII stretches become capitals of a font at 0.7 of the size.
  struct Segment {
    std::string text;
    bool small;
  };
  std::vector<Segment> segments;
  TextFont small_font;
  if (run.small_caps) {
    TextFontSpec small = run.font;
    small.size = run.font.size * 0.7;
    small_font = layout.font_for(small, antialias);
    // "Ab" at size 20 gives "A" at 20 and "B" at 14; digits and non-ASCII bytes stay at full size.
    for (std::size_t i = 0; i < text.size();) {
      const bool lower = is_lower_ascii(text[i]);
      std::size_t j = i + 1;
      while (j < text.size() && is_lower_ascii(text[j]) == lower) ++j;
      segments.push_back(Segment{lower ? upper_ascii(text.substr(i, j - i)) : text.substr(i, j - i), lower});
      i = j;
    }
  } else {
    segments.push_back(Segment{text, false});
  }

  CollectRunHandler h;
  h.pen.x = pen_x;
  std::vector<std::size_t> segment_of;  // per collected run
  // Spacing moves glyphs further only when it is not negative: then the limit still holds.
  const double limit = run.letter_spacing >= 0 && run.word_spacing >= 0 ? pen_limit : HUGE_VAL;
  for (std::size_t s = 0; s < segments.size() && out.complete; ++s) {
    out.complete = collect_cached(layout, segments[s].small ? small_font : out.main_font, segments[s].text,
                                  run.font.kerning, h, limit);
    // Runs just added get this stretch's index and earlier ones keep theirs. Clusters are byte
    // offsets within a stretch, so they can only be looked up in its own text.
    segment_of.resize(h.runs.size(), s);
  }

  if (run.baseline_shift_kind == 3) {
    out.shift = run.baseline_shift;
  } else if (run.baseline_shift_kind == 1 || run.baseline_shift_kind == 2) {
    const gfx::FontMetrics m = out.main_font.metrics();
    out.shift = (run.baseline_shift_kind == 1 ? 1 : -1) * (m.descent - m.ascent) * 0.5;
  }

  // Letter spacing after every cluster, word spacing after clusters that start with a space.
  const double ls = run.letter_spacing, ws = run.word_spacing;
  // With letter spacing 2 and word spacing 5, "a b" moves its glyphs by 0, 2 and 9, and the run
  // ends 11 past the unspaced pen.
  double sum = 0;
  bool space = false, first = true;
  std::uint32_t previous = 0;
  for (std::size_t r = 0; r < h.runs.size(); ++r) {
    const std::string& seg = segments[segment_of[r]].text;
    for (CollectedGlyph& g : h.runs[r].glyphs) {
      const bool new_cluster = first || g.cluster != previous;
      if (!first && new_cluster) sum += ls + (space ? ws : 0);
      if (new_cluster) space = ws != 0 && g.cluster < seg.size() && seg[g.cluster] == ' ';
      previous = g.cluster;
      first = false;
      g.x += sum;
    }
  }
  out.end_x = h.pen.x + sum + ls + (space ? ws : 0);
  out.runs = std::move(h.runs);
  return out;
}

}  // namespace svgscene
