/*
 * Turns the runs extracted from a page into one flat glyph list in reading order, with lines,
 * blocks and styles over it, and answers questions on that list: which glyph lies at a point,
 * which word, line or block holds a glyph, and what text a range spells. A page is parsed,
 * segmented and extracted first; its run groups are then ordered, flattened to glyphs, rid of
 * duplicates and cut into lines. Lines and blocks store indices, so removing or reordering glyphs
 * afterwards makes them stale until buildLines runs again. Geometry is measured along and across
 * each writing direction, so that horizontal, rotated and vertical text share the same code.
 */
#include "pdf/text/page_text_model.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "pdf/model/doc.h"
#include "pdf/model/segment.h"
#include "pdf/model/segment_context.h"
#include "pdf/text/page_text.h"
#include "pdf/text/reading_order.h"

namespace velo {

namespace {

// Directions are compared by the dot product of unit vectors, so this is a cosine: 0.9998 allows
// about 1.1 degrees between them. Opposite directions give -1 and are not parallel.
constexpr double kParallel = 0.9998;  // dot product above which two directions are one
constexpr double kColumnGap = 3;      // in text sizes: a gap that parts columns, not words
constexpr double kBackJump = 1.5;     // in text sizes: a backward step that separates words
// Kept glyphs of one 6-unit grid cell compared with a new glyph: a real page fits a handful of
// glyphs in a cell; a hostile one stacking thousands on one spot must not cost quadratic time.
constexpr size_t kMaxCellScan = 64;

// For a unit direction, along and across are a point's coordinates in a frame turned to that
// direction. For (1, 0) they are x and y; for a column going down, (0, -1), they are -y and x, so
// lines compare by across whichever way they are written.
double along(double dx, double dy, double x, double y) { return dx * x + dy * y; }
double across(double dx, double dy, double x, double y) { return dx * y - dy * x; }
double g_along(const TextGlyph& g) { return along(g.dx, g.dy, g.x, g.y); }
double g_across(const TextGlyph& g) { return across(g.dx, g.dy, g.x, g.y); }
bool parallel(double ax, double ay, double bx, double by) { return ax * bx + ay * by > kParallel; }

// A text holding exactly the fields by which two styles are equal (font name, weight, italic,
// font key, usable program, paint kind and components; not the colour-space or pattern names);
// empty when a component is NaN, which equals nothing.
std::string style_key(const pdft::TextStyle& s) {
  std::string k;
  auto put = [&k](const void* p, size_t n) { k.append(static_cast<const char*>(p), n); };
  // The lengths go in front of the two names so that different pairs cannot run together: "ab"
  // with "c" and "a" with "bc" would otherwise give the same bytes. The components come last and
  // need no count.
  const std::uint64_t name_len = s.base_font.size(), key_len = s.font_key.size();
  put(&name_len, sizeof name_len);
  k += s.base_font;
  put(&key_len, sizeof key_len);
  k += s.font_key;
  put(&s.weight, sizeof s.weight);
  k.push_back(s.italic ? 1 : 0);
  k.push_back(s.program_usable ? 1 : 0);
  put(&s.fill.kind, sizeof s.fill.kind);
  for (double c : s.fill.comps) {
    if (std::isnan(c)) return std::string();
    const double v = c + 0.0;  // -0 and +0 are equal
    put(&v, sizeof v);
  }
  return k;
}

// The pointer leads into the group, and is null when no run has a glyph; model_of_text then leaves
// the group out.
const pdft::Run* first_run_with_glyphs(const pdft::RunGroup& g) {
  for (const pdft::Run& r : g.runs)
    if (!r.glyphs.empty()) return &r;
  return nullptr;
}

// A run group on its way into the model. The group pointer refers to the PageText being converted,
// which must outlive the entry; glyph_count is the group's weight in the choice of the dominant
// direction.
struct Entry {
  TextRun run;
  const pdft::RunGroup* group = nullptr;
  std::size_t glyph_count = 0;
};

// The two-means split of a line's glyph gaps into letter gaps and word gaps.
double word_gap_of(std::vector<double> gaps, double max_size) {
  // A gap of several sizes parts columns (code and its comment, a table's cells) and is a break
  // whatever the threshold; left among the word gaps it would pull the high centre so far that
  // the word gaps fell in with the letters' and the line read as one word.
  std::erase_if(gaps, [max_size](double g) { return g > kColumnGap * max_size; });
  // With three gaps or fewer there is too little to split. Zero means the line has no threshold of
  // its own, and wordGapThreshold then falls back to its share of the text size.
  if (gaps.size() <= 3) return 0;
  std::sort(gaps.begin(), gaps.end());
  // The two centres start at the smallest and largest gap and move to the mean of the gaps nearest
  // to them, a tie counting as low, until neither moves or twenty rounds have passed.
  double low = gaps.front(), high = gaps.back();
  if (high - low > 1e-6) {
    for (int round = 0; round < 20; ++round) {
      double sl = 0, sh = 0;
      size_t nl = 0, nh = 0;
      for (double g : gaps) {
        if (std::fabs(g - high) < std::fabs(g - low)) {
          sh += g;
          ++nh;
        } else {
          sl += g;
          ++nl;
        }
      }
      // A centre that attracted no gap stays where it was, which also avoids a division by zero.
      const double nlow = nl ? sl / nl : low, nhigh = nh ? sh / nh : high;
      const bool settled = std::fabs(nlow - low) < 1e-9 && std::fabs(nhigh - high) < 1e-9;
      low = nlow;
      high = nhigh;
      if (settled) break;
    }
  }
  // A low centre within 0.15 of the size is ordinary setting, which the general threshold handles.
  // Above that the letters are spaced out: at size 10, gaps of 2, 2, 2, 2 and 6 give centres 2 and
  // 6 and a threshold of 4, so the gaps of 2 do not split words. If all gaps are 2, the centres
  // coincide and the threshold is 2.5, above each of them.
  if (low <= 0.15 * max_size) return 0;
  if (high <= 1.5 * low) return 1.25 * low;
  return (high + low) / 2;
}

}  // namespace

std::array<double, 4> TextGlyph::pageBox() const {
  const double a = g_along(*this), c = g_across(*this);
  const double u0 = std::min(a, a + advance), u1 = std::max(a, a + advance);
  const double v0 = c - 0.25 * size, v1 = c + 0.85 * size;
  std::array<double, 4> box = {1e300, 1e300, -1e300, -1e300};
  for (double u : {u0, u1})
    for (double v : {v0, v1}) {
      const double x = dx * u - dy * v, y = dy * u + dx * v;
      box[0] = std::min(box[0], x);
      box[1] = std::min(box[1], y);
      box[2] = std::max(box[2], x);
      box[3] = std::max(box[3], y);
    }
  return box;
}

// Removes a tag of six capitals and a plus sign, as in "ABCDEF+Arial", which becomes "Arial".
// Names of seven characters or fewer come back whole, so a bare tag never turns into an empty
// name.
std::string strip_subset_prefix(const std::string& name) {
  if (name.size() <= 7 || name[6] != '+') return name;
  for (int i = 0; i < 6; ++i)
    if (name[i] < 'A' || name[i] > 'Z') return name;
  return name.substr(7);
}

// Besides the ASCII blanks this accepts the no-break space, which is the two bytes C2 A0 in UTF-8.
// An empty text is not a space, nor is a glyph holding several blanks.
bool is_space_glyph(const std::string& t) {
  // By length first: asked of every glyph, often several times.
  if (t.size() == 1) return t[0] == ' ' || t[0] == '\t' || t[0] == '\n' || t[0] == '\r';
  return t.size() == 2 && t[0] == '\xC2' && t[1] == '\xA0';
}

// The direction is the image of the text space's x axis, scaled to length one because along,
// across and parallel rely on unit vectors. Tiny slopes are snapped to exactly (1, 0), so that
// across is then exactly y; a missing or degenerate matrix gives the same direction.
std::array<double, 2> run_direction(const pdft::Run& run) {
  if (!run.has_matrix) return {1, 0};
  const double len = std::hypot(run.matrix.a, run.matrix.b);
  if (len < 1e-9) return {1, 0};
  const double dx = run.matrix.a / len, dy = run.matrix.b / len;
  if (std::fabs(dy) < 1e-6 && dx > 0) return {1, 0};
  return {dx, dy};
}

namespace {

// Writing mode 1: a run's glyphs go down its text space's y axis, whose length is their scale.
bool vertical_run(const pdft::Run& run) {
  return !run.glyphs.empty() && run.glyphs.front().vertical;
}

// Writing goes against the text space's y axis, so its image (c, d) is negated. Without a usable
// matrix the column is taken to go straight down the page.
std::array<double, 2> column_direction(const pdft::Run& run) {
  const double len = run.has_matrix ? std::hypot(run.matrix.c, run.matrix.d) : 0;
  if (len < 1e-9) return {0, -1};
  return {-run.matrix.c / len, -run.matrix.d / len};
}

double column_scale(const pdft::Run& run) {
  const double len = run.has_matrix ? std::hypot(run.matrix.c, run.matrix.d) : 0;
  return len > 1e-9 ? len : 1;
}

// Where the model places a glyph of a column: the pen's point moved 0.3 of the size against
// the across direction, so that the box a line gives its glyphs (a quarter of the size one
// side, 0.85 the other) is centred on the column as the glyphs hang centred under the pen.
std::array<double, 2> column_point(const pdft::Glyph& g, const std::array<double, 2>& d, double size) {
  // For a column going straight down, across is x. At size 10 with the pen at x = 100 the point
  // becomes x = 97, and the box from 2.5 below to 8.5 above it spans 94.5 to 105.5, centred on
  // 100.
  return {g.pen_x + 0.3 * size * d[1], g.pen_y - 0.3 * size * d[0]};
}

}  // namespace

// Factor from text space to page units along the baseline. Without a usable matrix it is recovered
// from the glyphs: the distance between two neighbouring origins divided by the first one's
// advance.
double run_scale(const pdft::Run& run) {
  if (run.has_matrix) {
    const double len = std::hypot(run.matrix.a, run.matrix.b);
    if (len > 1e-9) return len;
  }
  // Pairs whose first advance is practically zero are passed over, as they would divide by zero.
  // If no pair serves, the scale is 1.
  for (size_t k = 1; k < run.glyphs.size(); ++k) {
    const pdft::Glyph& a = run.glyphs[k - 1];
    if (std::fabs(a.advance) >= 1e-9) {
      const pdft::Glyph& b = run.glyphs[k];
      return std::hypot(b.x - a.x, b.y - a.y) / std::fabs(a.advance);
    }
  }
  return 1;
}

// Whether glyph i + 1 stays on the line of glyph i. Only direction and the distance between
// baselines count, so a wide gap along the line does not end it. The answer is false for the last
// glyph, which is what stops the loops that step forward with this test.
bool PageTextModel::glyphsContinue(std::size_t i) const {
  if (i + 1 >= glyphs.size()) return false;
  const TextGlyph& a = glyphs[i];
  const TextGlyph& b = glyphs[i + 1];
  if (!parallel(a.dx, a.dy, b.dx, b.dy)) return false;
  if (a.run == b.run) {
    // Baselines may differ by half the larger size, and by at least one unit, so raised or lowered
    // glyphs stay in the line: at size 10 a shift of 4 continues it and one of 6 does not.
    const double t = std::max(1.0, 0.5 * std::max(a.size, b.size));
    return std::fabs(g_across(a) - g_across(b)) <= t;
  }
  if (a.run >= runs.size() || b.run >= runs.size()) return false;
  // Between runs the size and direction recorded for the runs decide, not those of the two glyphs,
  // so a small glyph at the seam does not narrow the tolerance.
  const TextRun& ra = runs[a.run];
  const TextRun& rb = runs[b.run];
  if (ra.page != rb.page || !parallel(ra.dx, ra.dy, rb.dx, rb.dy)) return false;
  const double t = std::max(1.0, 0.5 * std::max(ra.size, rb.size));
  return std::fabs(across(ra.dx, ra.dy, a.x, a.y) - across(rb.dx, rb.dy, b.x, b.y)) <= t;
}

// Lines cover the glyphs in order without holes, so the first line whose last glyph is not before
// i holds it. An index past the end is treated as the last glyph; -1 is returned only when there
// are no lines.
std::int64_t PageTextModel::lineOf(std::size_t i) const {
  if (lines.empty()) return -1;
  if (i >= glyphs.size()) i = glyphs.empty() ? 0 : glyphs.size() - 1;
  auto it = std::lower_bound(lines.begin(), lines.end(), i,
                             [](const TextLine& l, std::size_t v) { return l.last < v; });
  if (it == lines.end()) return static_cast<std::int64_t>(lines.size()) - 1;
  return it - lines.begin();
}

// The gap between glyphs i and j beyond which they belong to different words: 0.15 of the larger
// size, or the threshold of i's line when that is larger. At size 10 it is 1.5, but 4 in a
// letter-spaced line whose wordGap is 4.
double PageTextModel::wordGapThreshold(std::size_t i, std::size_t j) const {
  double t = 0.15 * std::max(i < glyphs.size() ? glyphs[i].size : 0.0, j < glyphs.size() ? glyphs[j].size : 0.0);
  const std::int64_t l = lineOf(i);
  if (l >= 0 && lines[l].wordGap > t) t = lines[l].wordGap;
  return t;
}

// An index without a style yields a shared default instead of failing. Otherwise the reference
// leads into the model's styles and lasts only as long as they are not changed.
const pdft::TextStyle& PageTextModel::styleOf(const TextGlyph& g) const {
  static const pdft::TextStyle kDefault;
  return g.style < styles.size() ? styles[g.style] : kDefault;
}

// Drops a glyph when an earlier kept one has the same text and nearly the same box, as when text
// is drawn twice with a slight offset. The first in reading order stays, and the order of the rest
// is unchanged. The runs are not touched, so the glyphs' run indices remain valid.
void PageTextModel::removeDuplicateGlyphs() {
  if (glyphs.size() < 2) return;
  constexpr double kCell = 6.0;
  constexpr std::int32_t kNone = -1;
  const std::size_t n = glyphs.size();
  // Converting a NaN or a value out of range to an integer is undefined, so NaN goes to cell 0 and
  // the rest is clamped first. The limit also leaves room for the differences and neighbour steps
  // taken below.
  auto cell = [&](double v) {
    const double c = std::floor(v / kCell);
    if (std::isnan(c)) return std::int64_t{0};
    return static_cast<std::int64_t>(std::clamp(c, -1e15, 1e15));
  };
  std::vector<std::array<double, 4>> boxes(n);
  std::vector<std::pair<std::int64_t, std::int64_t>> cells(n);
  // Texts told apart by a hash first, beside the boxes: the glyphs themselves are far apart.
  std::vector<std::size_t> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = std::hash<std::string>{}(glyphs[i].text);
  std::int64_t xlo = 0, xhi = 0, ylo = 0, yhi = 0;
  for (std::size_t i = 0; i < n; ++i) {
    boxes[i] = glyphs[i].pageBox();
    cells[i] = {cell((boxes[i][0] + boxes[i][2]) / 2), cell((boxes[i][1] + boxes[i][3]) / 2)};
    xlo = i ? std::min(xlo, cells[i].first) : cells[i].first;
    xhi = i ? std::max(xhi, cells[i].first) : cells[i].first;
    ylo = i ? std::min(ylo, cells[i].second) : cells[i].second;
    yhi = i ? std::max(yhi, cells[i].second) : cells[i].second;
  }
  // Each cell's newest kept glyph, and each kept glyph the one kept before it in its cell. A page's
  // cells mostly span its sheet: a grid of them (with a margin of one for the neighbours), read by
  // index; glyphs spread wider take open addressing over a power of two at least twice the
  // glyphs, a slot naming its cell by that glyph.
  std::size_t slots = 16;
  while (slots < n * 2) slots *= 2;
  // The extent in cells plus one spare cell on either side: cells 0 to 101 need 102 + 2 = 104
  // columns. The spare ones let the neighbour search run past the outermost cells without a bounds
  // test.
  const std::uint64_t wide = std::uint64_t(xhi - xlo) + 3, high = std::uint64_t(yhi - ylo) + 3;
  // Each side is bounded before the two are multiplied, so the product cannot overflow. The last
  // bound keeps the grid's memory in proportion to the glyph count, with a floor of 65536 cells.
  const bool grid =
      wide <= (1u << 16) && high <= (1u << 16) && wide * high <= std::max<std::uint64_t>(slots * 4, 1u << 16);
  std::vector<std::int32_t> newest(grid ? std::size_t(wide * high) : slots, kNone);
  std::vector<std::int32_t> before;
  before.reserve(n);
  // The glyphs kept, by index: copied only when one is dropped, which most pages never see.
  std::vector<size_t> kept;
  kept.reserve(n);
  bool dropped = false;
  auto slot_of = [&](std::int64_t x, std::int64_t y) {
    if (grid) return std::size_t(std::uint64_t(x - xlo + 1) * high + std::uint64_t(y - ylo + 1));
    // Neighbouring cells spread over the table (a splitmix64 finish).
    std::uint64_t h = std::uint64_t(x) * 0x9E3779B97F4A7C15ull + std::uint64_t(y);
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    h ^= h >> 31;
    std::size_t at = std::size_t(h) & (slots - 1);
    // Probing stops at the cell's own slot or at an empty one, which means the cell has no kept
    // glyph. It always ends, because at most n of at least 2n slots are taken. A slot's newest
    // glyph is only ever replaced by another of the same cell, so the slot keeps naming that cell.
    while (newest[at] != kNone && cells[kept[std::size_t(newest[at])]] != std::pair<std::int64_t, std::int64_t>{x, y})
      at = (at + 1) & (slots - 1);
    return at;
  };
  for (size_t i = 0; i < n; ++i) {
    const auto& box = boxes[i];
    const std::int64_t cx = cells[i].first, cy = cells[i].second;
    bool duplicate = false;
    // Two centres less than 6 units apart on each axis fall in the same or adjacent cells, so the
    // nine cells around the glyph are enough for small offsets. Copies shifted much further are
    // not compared.
    for (std::int64_t gx = cx - 1; gx <= cx + 1 && !duplicate; ++gx)
      for (std::int64_t gy = cy - 1; gy <= cy + 1 && !duplicate; ++gy) {
        // The cell's newest kMaxCellScan glyphs, newest first.
        std::int32_t k = newest[slot_of(gx, gy)];
        for (size_t seen = 0; k != kNone && seen < kMaxCellScan; k = before[std::size_t(k)], ++seen) {
          const std::size_t other = kept[std::size_t(k)];
          if (keys[other] != keys[i] || glyphs[other].text != glyphs[i].text) continue;
          const auto& o = boxes[other];
          const double w = std::min(box[2], o[2]) - std::max(box[0], o[0]);
          const double h = std::min(box[3], o[3]) - std::max(box[1], o[1]);
          if (!(w > 0 && h > 0)) continue;
          const double smaller =
              std::min((box[2] - box[0]) * (box[3] - box[1]), (o[2] - o[0]) * (o[3] - o[1]));
          // The overlap is measured against the smaller box. A box 5 wide and 11 high shifted
          // sideways by 1 overlaps 44 of 55, which is 0.8 and a duplicate; shifted by 2 it is 0.6
          // and both glyphs stay.
          if (smaller > 1e-9 && w * h / smaller >= 0.7) {
            duplicate = true;
            break;
          }
        }
      }
    if (duplicate) {
      dropped = true;
      continue;
    }
    const std::size_t at = slot_of(cx, cy);
    // The old head of the cell's chain has to be saved before it is replaced. Both tables hold
    // positions in kept, not glyph indices, so before must gain exactly one entry for each glyph
    // kept.
    before.push_back(newest[at]);
    newest[at] = std::int32_t(kept.size());
    kept.push_back(i);
  }
  if (!dropped) return;
  std::vector<TextGlyph> left;
  left.reserve(kept.size());
  for (const size_t i : kept) left.push_back(std::move(glyphs[i]));
  glyphs = std::move(left);
}

// Rebuilds lines and blocks from the present glyph order. A line is the longest stretch over which
// glyphsContinue holds, and a block is a stretch of consecutive lines; both store inclusive first
// and last indices and together cover everything once.
void PageTextModel::buildLines() {
  lines.clear();
  blocks.clear();
  const size_t n = glyphs.size();
  size_t b = 0;
  while (b < n) {
    size_t j = b;
    while (glyphsContinue(j)) ++j;
    TextLine l;
    l.first = b;
    l.last = j;
    l.run = glyphs[b].run;
    l.dx = glyphs[b].dx;
    l.dy = glyphs[b].dy;
    l.baseline = g_across(glyphs[b]);
    l.acrossMin = 1e300;
    l.acrossMax = -1e300;
    bool any = false;
    double amin = 1e300, amax = -1e300;
    for (size_t k = b; k <= j; ++k) {
      const TextGlyph& g = glyphs[k];
      l.maxSize = std::max(l.maxSize, g.size);
      const double c = g_across(g);
      l.acrossMin = std::min(l.acrossMin, c - 0.25 * g.size);
      l.acrossMax = std::max(l.acrossMax, c + 0.85 * g.size);
      // Spaces count for the line's size and height but not for its extent along the line, so
      // trailing blanks do not make a line look longer to the block rules below.
      if (is_space_glyph(g.text)) continue;
      const double a = g_along(g);
      amin = std::min({amin, a, a + g.advance});
      amax = std::max({amax, a, a + g.advance});
      any = true;
    }
    // A line of spaces only still needs an extent, taken from its first and last glyph.
    if (any) {
      l.alongMin = amin;
      l.alongMax = amax;
    } else {
      const double a0 = g_along(glyphs[b]), a1 = g_along(glyphs[j]);
      l.alongMin = std::min(a0, a0 + glyphs[b].advance);
      l.alongMax = std::max(a1, a1 + glyphs[j].advance);
    }
    std::vector<double> gaps;
    for (size_t k = b; k < j; ++k) {
      const TextGlyph& g = glyphs[k];
      const TextGlyph& h = glyphs[k + 1];
      if (is_space_glyph(g.text) || is_space_glyph(h.text) || !(g.width > 0)) continue;
      // The gap is measured from the glyph's own width. Its advance reaches to the next origin
      // within a run, so measuring with that would make nearly every gap zero.
      gaps.push_back(g_along(h) - (g_along(g) + g.width));
    }
    l.wordGap = word_gap_of(std::move(gaps), l.maxSize);
    lines.push_back(l);
    b = j + 1;
  }
  if (lines.empty()) return;

  // Blocks.
  std::vector<double> spacings;
  auto overlaps = [](const TextLine& p, const TextLine& c) {
    return c.alongMin <= p.alongMax && p.alongMin <= c.alongMax;
  };
  for (size_t i = 1; i < lines.size(); ++i) {
    // Positive when the second line lies below the first in the line frame. Steps up or level, and
    // steps between lines that do not overlap, are moves to another column or cell and say nothing
    // about line spacing.
    const double d = lines[i - 1].baseline - lines[i].baseline;
    if (overlaps(lines[i - 1], lines[i]) && d > 0) spacings.push_back(d);
  }
  double m = 0;
  if (!spacings.empty()) {
    std::sort(spacings.begin(), spacings.end());
    // The middle spacing stands for the page's usual one, since the few large steps between
    // paragraphs hardly move it: 12, 12 and 30 give 12. It stays 0 when no pair qualified, which
    // switches off the tests based on it.
    m = spacings[spacings.size() / 2];
  }
  const size_t count = lines.size();
  // How far right the text around each line goes: the farthest end among overlapping lines up to
  // three before and three after, leaving out those more than three usual spacings away. It serves
  // as the local right margin for spotting short lines.
  std::vector<double> reach(count);
  for (size_t i = 0; i < count; ++i) {
    reach[i] = lines[i].alongMax;
    const size_t lo = i >= 3 ? i - 3 : 0, hi = std::min(i + 3, count - 1);
    for (size_t j = lo; j <= hi; ++j) {
      if (!overlaps(lines[i], lines[j])) continue;
      if (m > 0 && std::fabs(lines[j].baseline - lines[i].baseline) > 3 * m) continue;
      reach[i] = std::max(reach[i], lines[j].alongMax);
    }
  }
  size_t start = 0;
  for (size_t i = 1; i < count; ++i) {
    const TextLine& p = lines[i - 1];
    const TextLine& c = lines[i];
    const double sz = std::max(1.0, std::max(p.maxSize, c.maxSize));
    const double d = p.baseline - c.baseline;
    // A block ends where the lines do not overlap, the step is not downward or exceeds 1.5 usual
    // spacings, the next line is indented by more than half a size, or the previous line stops
    // short. For a line from 50 to 200 with a reach of 300 the limit is 300 - 0.15 * 250 = 262.5,
    // so it ends its paragraph. A line starting further left does not break by itself.
    const bool brk = p.alongMax < c.alongMin || c.alongMax < p.alongMin || d <= 0 || (m > 0 && d > 1.5 * m) ||
                     c.alongMin > p.alongMin + 0.5 * sz ||
                     p.alongMax < reach[i - 1] - 0.15 * (reach[i - 1] - p.alongMin);
    if (brk) {
      blocks.push_back({start, i - 1});
      start = i;
    }
  }
  // The loop closes a block only when the next one starts, so the last is added here.
  blocks.push_back({start, count - 1});
}

namespace {

// Distance from v to [lo, hi]; 0 inside.
double outside(double v, double lo, double hi) { return v < lo ? lo - v : v > hi ? v - hi : 0; }

// The glyph of the line whose along interval is nearest to u (the first of equal distances).
std::int64_t nearest_along(const PageTextModel& m, const TextLine& l, double u) {
  std::int64_t best = -1;
  double best_d = 0;
  for (std::uint64_t k = l.first; k <= l.last && k < m.glyphs.size(); ++k) {
    const TextGlyph& g = m.glyphs[k];
    const double a = g_along(g);
    const double d = outside(u, std::min(a, a + g.advance), std::max(a, a + g.advance));
    if (best < 0 || d < best_d) {
      best = static_cast<std::int64_t>(k);
      best_d = d;
    }
  }
  return best;
}

}  // namespace

// Index of the glyph at a page point, or -1. With nearest set, a miss is answered with the closest
// glyph instead, however far away, so only an empty page gives -1. It also works on a model whose
// lines have not been built, by testing page boxes.
std::int64_t PageTextModel::glyphAt(double px, double py, bool nearest) const {
  if (glyphs.empty()) return -1;
  if (lines.empty()) {
    std::int64_t best = -1;
    double best_d = 0;
    for (size_t k = 0; k < glyphs.size(); ++k) {
      const auto b = glyphs[k].pageBox();
      const double h = outside(px, b[0], b[2]), v = outside(py, b[1], b[3]);
      if (h == 0 && v == 0) return static_cast<std::int64_t>(k);
      // Vertical distance weighs a thousand times more, so the search prefers the same row: a
      // glyph 500 units to the side beats one that is a single unit above or below.
      const double d = 1000 * v + h;
      if (best < 0 || d < best_d) {
        best = static_cast<std::int64_t>(k);
        best_d = d;
      }
    }
    return nearest ? best : -1;
  }
  std::int64_t best = -1;
  double best_d = 0;
  for (const TextLine& l : lines) {
    const double u = along(l.dx, l.dy, px, py), v = across(l.dx, l.dy, px, py);
    if (v < l.acrossMin || v > l.acrossMax) continue;
    for (std::uint64_t k = l.first; k <= l.last && k < glyphs.size(); ++k) {
      const TextGlyph& g = glyphs[k];
      const double a = g_along(g), c = g_across(g);
      const double lo = std::min(a, a + g.advance), hi = std::max(a, a + g.advance);
      const double bottom = c - 0.25 * g.size, top = c + 0.85 * g.size;
      if (u < lo || u > hi || v < bottom || v > top) continue;
      // Glyph boxes are 1.1 sizes high, so those of tightly set lines overlap and a point may fall
      // in several. The one whose centre is closest wins, the earlier on a tie.
      const double du = u - (lo + hi) / 2, dv = v - (bottom + top) / 2;
      const double d = du * du + dv * dv;
      if (best < 0 || d < best_d) {
        best = static_cast<std::int64_t>(k);
        best_d = d;
      }
    }
  }
  if (best >= 0 || !nearest) return best;
  // Beside a line, the point belongs to the line of the column it is in or nearest to (its
  // block's extent), not to a nearer line of the next column on the same baseline.
  std::vector<std::pair<double, double>> column(lines.size(), {1e300, -1e300});
  for (const TextBlock& b : blocks) {
    double lo = 1e300, hi = -1e300;
    for (std::uint64_t i = b.firstLine; i <= b.lastLine && i < lines.size(); ++i) {
      lo = std::min(lo, lines[i].alongMin);
      hi = std::max(hi, lines[i].alongMax);
    }
    for (std::uint64_t i = b.firstLine; i <= b.lastLine && i < lines.size(); ++i) column[i] = {lo, hi};
  }
  const TextLine* line = nullptr;
  double line_across = 0, line_column = 0, line_along = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TextLine& l = lines[i];
    const double u = along(l.dx, l.dy, px, py), v = across(l.dx, l.dy, px, py);
    const double m = outside(v, l.acrossMin, l.acrossMax), o = outside(u, l.alongMin, l.alongMax);
    // The starting pair is inverted, low above high, and marks a line that no block covers; such a
    // line is judged by its own extent.
    const double c = column[i].first <= column[i].second ? outside(u, column[i].first, column[i].second) : o;
    // Distances are compared in order: across the line, then to the column, then along the line.
    // Take a block spanning 50 to 250 whose short line ends at 100, and another column starting at
    // 270 on the same baseline. A point at 200 is 100 from the short line and 70 from the other,
    // but it lies inside the first column, so the short line is chosen.
    if (!line || m < line_across || (m == line_across && (c < line_column || (c == line_column && o < line_along)))) {
      line = &l;
      line_across = m;
      line_column = c;
      line_along = o;
    }
  }
  return nearest_along(*this, *line, along(line->dx, line->dy, px, py));
}

// Like glyphAt, but forgiving only close to text: a miss goes to the nearest glyph of a line
// within reach, and a point farther away gives -1. Without lines only a direct hit counts.
std::int64_t PageTextModel::caretGlyphAt(double px, double py) const {
  if (glyphs.empty()) return -1;
  const std::int64_t hit = glyphAt(px, py, false);
  if (hit >= 0 || lines.empty()) return hit;
  const TextLine* line = nullptr;
  double best_m = 0, best_o = 0, best_mid = 0;
  for (const TextLine& l : lines) {
    const double u = along(l.dx, l.dy, px, py), v = across(l.dx, l.dy, px, py);
    const double m = outside(v, l.acrossMin, l.acrossMax), o = outside(u, l.alongMin, l.alongMax);
    const double t = l.maxSize > 0 ? l.maxSize : l.acrossMax - l.acrossMin;
    // The reach is 0.6 of the line's size above or below and one size beyond its ends; at size 10
    // that is 6 and 10 units. A line whose size is zero uses its height instead.
    if (m > 0.6 * t || o > t) continue;
    const double mid = std::fabs(v - (l.acrossMin + l.acrossMax) / 2);
    // Where line bands overlap, both distances can be 0 for two lines at once; the line whose
    // middle is closer to the point then decides.
    if (!line || m < best_m || (m == best_m && (o < best_o || (o == best_o && mid < best_mid)))) {
      line = &l;
      best_m = m;
      best_o = o;
      best_mid = mid;
    }
  }
  return line ? nearest_along(*this, *line, along(line->dx, line->dy, px, py)) : -1;
}

// The separator that belongs between glyph i - 1 and glyph i: a newline, a space, or 0 for none.
// PDF text often has no space characters, so word breaks are derived from the geometry here.
char text_break_before(const PageTextModel& m, std::size_t i) {
  if (i == 0 || i >= m.glyphs.size()) return 0;
  const TextGlyph& g = m.glyphs[i];
  const TextGlyph& p = m.glyphs[i - 1];
  if (!m.glyphsContinue(i - 1)) return '\n';
  // No space is added beside one that is already there, nor after a glyph without width, for which
  // the gap cannot be told.
  if (is_space_glyph(p.text) || is_space_glyph(g.text) || !(p.width > 0)) return 0;
  // At size 10 with no wider line threshold, a glyph at 100 with width 5 followed by one at 107
  // leaves a gap of 2, above 1.5, and yields a space; one at 106 does not.
  const double gap = g_along(g) - (g_along(p) + p.width);
  // A jump back along the line by more than a glyph or two (a label drawn at the right margin
  // before the text it labels) separates words as much as a gap does; composed accents step
  // back by less.
  return gap > m.wordGapThreshold(i - 1, i) || gap < -kBackJump * std::max(p.size, g.size) ? ' ' : 0;
}

// Takes the two ends in either order and includes both; an end past the last glyph is cut back,
// and a range wholly past it is empty. The break before the first glyph is left out, since it
// belongs to what precedes the range.
std::string text_of_range(const PageTextModel& m, std::size_t a, std::size_t b) {
  std::string s;
  const size_t n = m.glyphs.size();
  size_t lo = std::min(a, b), hi = std::max(a, b);
  if (lo >= n) return s;
  hi = std::min(hi, n - 1);
  for (size_t i = lo; i <= hi; ++i) {
    if (i > lo)
      if (const char brk = text_break_before(m, i)) s.push_back(brk);
    s += m.glyphs[i].text;
  }
  return s;
}

// The glyph's text with the separator in front of it: a "b" after a word gap gives " b". It is
// obtained by cutting the previous glyph's text off the pair's, so joining the results for all
// glyphs spells the same as text_of_range over the page.
std::string glyph_text_at(const PageTextModel& m, std::size_t i) {
  if (i >= m.glyphs.size()) return {};
  if (i == 0) return m.glyphs[0].text;
  const std::string t = text_of_range(m, i - 1, i);
  const std::string& prev = m.glyphs[i - 1].text;
  if (t.compare(0, prev.size(), prev) == 0) return t.substr(prev.size());
  return m.glyphs[i].text;
}

// Grows from glyph i in both directions while neighbours are joined, and returns inclusive ends. A
// space is a range of its own. Punctuation is not looked at, so a full stop stays with its word.
// An empty model also gives {0, 0}, so callers must tell that case apart themselves.
std::pair<std::size_t, std::size_t> word_range_at(const PageTextModel& m, std::size_t i) {
  const size_t n = m.glyphs.size();
  if (n == 0) return {0, 0};
  i = std::min(i, n - 1);
  if (is_space_glyph(m.glyphs[i].text)) return {i, i};
  auto joined = [&](size_t l, size_t r) {
    const TextGlyph& a = m.glyphs[l];
    const TextGlyph& b = m.glyphs[r];
    // A word does not cross from one run of the model to another, even where no gap is visible;
    // pieces within the same run do join.
    if (a.run != b.run || is_space_glyph(a.text) || is_space_glyph(b.text)) return false;
    if (!parallel(a.dx, a.dy, b.dx, b.dy)) return false;
    if (std::fabs(g_across(a) - g_across(b)) > std::max(1.0, 0.5 * std::max(a.size, b.size))) return false;
    return !(a.width > 0) || g_along(b) - (g_along(a) + a.width) <= m.wordGapThreshold(l, r);
  };
  size_t first = i, last = i;
  while (first > 0 && joined(first - 1, first)) --first;
  while (last + 1 < n && joined(last, last + 1)) ++last;
  return {first, last};
}

std::pair<std::size_t, std::size_t> line_glyph_range(const PageTextModel& m, std::size_t i) {
  const size_t n = m.glyphs.size();
  if (n == 0) return {0, 0};
  i = std::min(i, n - 1);
  const std::int64_t l = m.lineOf(i);
  if (l >= 0) return {m.lines[l].first, m.lines[l].last};
  // Without lines the range is found by stepping over the glyphs. The forward loop needs no bound
  // of its own, because glyphsContinue is false for the last glyph.
  size_t first = i, last = i;
  while (first > 0 && m.glyphsContinue(first - 1)) --first;
  while (m.glyphsContinue(last)) ++last;
  return {first, last};
}

// The paragraph-like area around a glyph, with its line and glyph ranges and the page box around
// them. It does not use the stored blocks: it grows outward from the glyph's line under a looser
// rule without indent or short-line tests. The result is marked found only if the model has
// glyphs.
TextBlockInfo text_block_at(const PageTextModel& m, std::size_t i) {
  TextBlockInfo info;
  const size_t n = m.glyphs.size();
  if (n == 0) return info;
  i = std::min(i, n - 1);
  if (m.lines.empty()) {
    auto r = line_glyph_range(m, i);
    info.firstGlyph = r.first;
    info.lastGlyph = r.second;
  } else {
    const size_t k = static_cast<size_t>(m.lineOf(i));
    auto fits = [&](const TextLine& next, const TextLine& nb) {
      // Each candidate must be parallel to the starting line as well as to its neighbour;
      // otherwise small turns from line to line could add up to a quite different direction.
      const TextLine& base = m.lines[k];
      if (!parallel(next.dx, next.dy, nb.dx, nb.dy) || !parallel(next.dx, next.dy, base.dx, base.dy)) return false;
      if (!(std::min(next.alongMax, nb.alongMax) - std::max(next.alongMin, nb.alongMin) > 0)) return false;
      const TextLine& upper = next.baseline > nb.baseline ? next : nb;
      const TextLine& lower = next.baseline > nb.baseline ? nb : next;
      // The white space between the two lines' bands, negative when they overlap. With size 10 and
      // baselines at 100 and 86 it is 97.5 - 94.5 = 3, well within the limit of 18.
      const double gap = upper.acrossMin - lower.acrossMax;
      return gap <= 1.8 * std::max(1e-6, std::max(next.maxSize, nb.maxSize));
    };
    size_t first = k, last = k;
    while (first > 0 && fits(m.lines[first - 1], m.lines[first])) --first;
    while (last + 1 < m.lines.size() && fits(m.lines[last + 1], m.lines[last])) ++last;
    info.firstLine = first;
    info.lastLine = last;
    info.firstGlyph = m.lines[first].first;
    info.lastGlyph = std::min<std::uint64_t>(m.lines[last].last, n - 1);
  }
  info.xmin = info.ymin = 1e300;
  info.xmax = info.ymax = -1e300;
  for (size_t g = info.firstGlyph; g <= info.lastGlyph; ++g) {
    const auto b = m.glyphs[g].pageBox();
    info.xmin = std::min(info.xmin, b[0]);
    info.ymin = std::min(info.ymin, b[1]);
    info.xmax = std::max(info.xmax, b[2]);
    info.ymax = std::max(info.ymax, b[3]);
  }
  info.found = true;
  return info;
}

// Boxes covering a glyph range, merged so that a line normally gives one box. Only the latest box
// is tried for merging, so the result follows glyph order.
std::vector<std::array<double, 4>> glyph_range_boxes(const PageTextModel& m, std::size_t a, std::size_t b) {
  std::vector<std::array<double, 4>> out;
  const size_t n = m.glyphs.size();
  size_t lo = std::min(a, b), hi = std::max(a, b);
  if (lo >= n) return out;
  hi = std::min(hi, n - 1);
  for (size_t i = lo; i <= hi; ++i) {
    const auto box = m.glyphs[i].pageBox();
    if (!out.empty()) {
      auto& p = out.back();
      // The centres may differ by half the glyph's size, at least one unit. In a line the new box
      // must also not start left of the merged one by more than that; a gap to the right does not
      // matter, so spaces between words are covered.
      const double c = std::max(1.0, 0.5 * m.glyphs[i].size);
      // A column (writing downwards) joins the boxes below each other, a line those beside.
      const bool column = std::fabs(m.glyphs[i].dy) > std::fabs(m.glyphs[i].dx);
      if (column ? std::fabs((p[0] + p[2]) / 2 - (box[0] + box[2]) / 2) <= c && box[3] <= p[3] + c
                 : std::fabs((p[1] + p[3]) / 2 - (box[1] + box[3]) / 2) <= c && box[0] >= p[0] - c) {
        if (column) p[0] = std::min(p[0], box[0]);
        p[2] = std::max(p[2], box[2]);
        p[1] = std::min(p[1], box[1]);
        p[3] = std::max(p[3], box[3]);
        continue;
      }
    }
    out.push_back(box);
  }
  return out;
}

namespace {
// Declared ahead of its definition further down because the next function calls it. The default
// arguments stand here only, as C++ does not allow them to be repeated at the definition.
pdfc::Segmentation segment_page(pdfm::Doc& doc, int page, const std::function<bool()>& safe_point = {},
                                const LetGo& let_go = {});
}  // namespace

// A page number out of range gives an empty model that still carries the number. This form runs to
// the end without a safe point.
PageTextModel build_page_text_model(const pdfm::Doc& cdoc, int page) {
  if (page < 0 || static_cast<size_t>(page) >= cdoc.model.pages.size()) {
    PageTextModel model;
    model.page = page;
    return model;
  }
  // Parsing caches the page's operators in its record; the document is otherwise unchanged.
  pdfm::Doc& doc = const_cast<pdfm::Doc&>(cdoc);
  const pdfc::Segmentation seg = doc.parse_page(page, nullptr) ? segment_page(doc, page) : pdfc::Segmentation();
  return build_page_text_model(cdoc, page, seg);
}

namespace {

// The model of the page's extracted text: its runs placed in reading order, glyphs, lines and
// styles. It reads nothing of the document.
PageTextModel model_of_text(const pdft::PageText& text, int page) {
  // The entries and placed groups point into the given text, but the model copies all it needs, so
  // the text may be freed once this returns.
  PageTextModel model;
  model.page = page;
  std::vector<Entry> entries;
  std::vector<pdft::PlacedGroup> placed;
  for (const pdft::RunGroup& g : text.groups) {
    std::string t = g.text();
    if (t.empty()) continue;
    const pdft::Run* r = first_run_with_glyphs(g);
    if (!r) continue;  // text without glyphs cannot be placed
    Entry e;
    e.group = &g;
    // The first run with glyphs speaks for the whole group when it is ordered: its origin,
    // direction and size stand for all the runs.
    const bool column = vertical_run(*r);
    const double s = column ? column_scale(*r) : run_scale(*r);
    const auto dir = column ? column_direction(*r) : run_direction(*r);
    e.run.page = page;
    // A negative font size mirrors the text, but sizes here are lengths, so the sign is dropped.
    e.run.size = std::fabs(r->font_size) * s;
    if (column) {
      const auto at = column_point(r->glyphs.front(), dir, e.run.size);
      e.run.x = at[0];
      e.run.y = at[1];
    } else {
      e.run.x = r->glyphs.front().x;
      e.run.y = r->glyphs.front().y;
    }
    double right = 0;
    for (const pdft::Run& rr : g.runs) {
      e.glyph_count += rr.glyphs.size();
      for (const pdft::Glyph& gl : rr.glyphs) right = std::max(right, gl.x);
    }
    // An estimate of the right edge: the greatest glyph origin plus one size, as the last glyph's
    // own width is not consulted.
    e.run.right = right + e.run.size;
    e.run.text = t;
    e.run.oid = g.key;
    e.run.dx = dir[0];
    e.run.dy = dir[1];
    pdft::PlacedGroup p;
    p.page = page;
    p.x = e.run.x;
    p.y = e.run.y;
    p.right = e.run.right;
    p.size = e.run.size;
    p.text = std::move(t);
    p.key = g.key;
    p.dir_x = dir[0];
    p.dir_y = dir[1];
    p.group = &g;
    placed.push_back(std::move(p));
    entries.push_back(std::move(e));
  }

  // Dominant writing direction, weighted by glyph counts.
  std::vector<std::pair<std::array<double, 2>, std::size_t>> dirs;
  for (const Entry& e : entries) {
    bool added = false;
    for (auto& d : dirs)
      if (parallel(d.first[0], d.first[1], e.run.dx, e.run.dy)) {
        d.second += e.glyph_count;
        added = true;
        break;
      }
    if (!added) dirs.push_back({{e.run.dx, e.run.dy}, e.glyph_count});
  }
  double dir[2] = {1, 0};
  std::size_t best = 0;
  // The direction with the most glyphs wins, the first met on a tie, so a rotated note of 30
  // glyphs does not turn the ordering of a page with 900 horizontal ones.
  for (size_t i = 0; i < dirs.size(); ++i)
    if (i == 0 || dirs[i].second > best) {
      best = dirs[i].second;
      dir[0] = dirs[i].first[0];
      dir[1] = dirs[i].first[1];
    }
  // The sequence of placed after this step becomes the glyph order of the model, on which lines,
  // ranges and text depend.
  if (!pdft::split_columns(placed, dir)) pdft::sort_lines(placed, dir);

  std::unordered_map<std::string, std::uint32_t> style_index_of;
  std::map<const pdft::RunGroup*, size_t> entry_of;
  // Ordering can change placed but not entries, so the two no longer correspond by position and
  // are matched by their group.
  for (size_t i = 0; i < entries.size(); ++i) entry_of[entries[i].group] = i;
  for (const pdft::PlacedGroup& p : placed) {
    const Entry& e = entries[entry_of.at(p.group)];
    const std::uint64_t run_index = model.runs.size();
    model.runs.push_back(e.run);
    for (size_t piece = 0; piece < e.group->runs.size(); ++piece) {
      const pdft::Run& r = e.group->runs[piece];
      // Scale and direction are worked out again for each run, because a group can change its text
      // matrix or font between showing operators.
      const bool column = vertical_run(r);
      const double s = column ? column_scale(r) : run_scale(r);
      const auto d = column ? column_direction(r) : run_direction(r);
      pdft::TextStyle style;
      if (r.font) {
        style.base_font = r.font->base_font;
        style.weight = r.font->weight;
        style.italic = r.font->italic;
        style.font_key = r.font->key;
        style.program_usable = r.font->program_usable;
      }
      style.fill = r.fill;
      // Equal styles share the first entry; a style with a NaN component equals none.
      const std::string key = style_key(style);
      std::uint32_t style_index = 0;
      auto found = key.empty() ? style_index_of.end() : style_index_of.find(key);
      if (found != style_index_of.end()) {
        style_index = found->second;
      } else {
        style_index = static_cast<std::uint32_t>(model.styles.size());
        if (!key.empty()) style_index_of.emplace(key, style_index);
        model.styles.push_back(std::move(style));
      }
      for (size_t k = 0; k < r.glyphs.size(); ++k) {
        const pdft::Glyph& g = r.glyphs[k];
        TextGlyph t;
        t.size = std::fabs(r.font_size) * s;
        if (column) {
          const auto at = column_point(g, d, t.size);
          t.x = at[0];
          t.y = at[1];
          t.width = std::fabs(g.down) * s;
          t.advance = k + 1 < r.glyphs.size()
                          ? std::hypot(r.glyphs[k + 1].pen_x - g.pen_x, r.glyphs[k + 1].pen_y - g.pen_y)
                          : t.width;
        } else {
          t.x = g.x;
          t.y = g.y;
          // Width is the glyph's own advance in page units and is used to find word gaps, while
          // advance is the distance to the next origin and is used for boxes. With origins at 100
          // and 107 and a width of 5, the box reaches to 107 and leaves no hole to click through,
          // yet the gap of 2 can still be measured. A run's last glyph has no next origin and uses
          // its width.
          t.width = std::fabs(g.advance) * s;
          t.advance = k + 1 < r.glyphs.size() ? std::hypot(r.glyphs[k + 1].x - g.x, r.glyphs[k + 1].y - g.y) : t.width;
        }
        t.text = g.text;
        t.run = run_index;
        t.piece = piece;
        // Operator, string element and byte offset together lead from the glyph back to the code
        // that showed it in the page content.
        t.op = r.op_index;
        t.element = static_cast<std::int32_t>(g.element);
        t.byte = static_cast<std::int32_t>(g.byte_offset);
        t.style = style_index;
        t.dx = d[0];
        t.dy = d[1];
        model.glyphs.push_back(std::move(t));
      }
    }
  }
  model.removeDuplicateGlyphs();
  model.buildLines();
  // The runs' texts are made again from the remaining glyphs, now without duplicates and with
  // breaks derived from the finished lines. A run's glyphs were appended together, so one pass
  // finds each stretch.
  size_t i = 0;
  while (i < model.glyphs.size()) {
    size_t j = i;
    const std::uint64_t run = model.glyphs[i].run;
    while (j + 1 < model.glyphs.size() && model.glyphs[j + 1].run == run) ++j;
    if (run < model.runs.size()) model.runs[run].text = text_of_range(model, i, j);
    i = j + 1;
  }
  return model;
}

// An exception here costs only the segmentation: the caller goes on with an empty one, and the
// text can still be extracted, without the groups' keys.
pdfc::Segmentation segment_page(pdfm::Doc& doc, int page, const std::function<bool()>& safe_point,
                                const LetGo& let_go) {
  try {
    pdfc::SegmentContext ctx = pdfw::make_segment_context(doc, page);
    ctx.safe_point = safe_point;
    ctx.let_go = let_go;
    return pdfc::segment(doc.page(page).content, ctx);
  } catch (...) {
    return pdfc::Segmentation();
  }
}

}  // namespace

// For a caller that already has the page's segmentation. A page that is out of range or cannot be
// parsed gives an empty model.
PageTextModel build_page_text_model(const pdfm::Doc& cdoc, int page, const pdfc::Segmentation& seg) {
  PageTextModel model;
  model.page = page;
  if (page < 0 || static_cast<size_t>(page) >= cdoc.model.pages.size()) return model;
  pdfm::Doc& doc = const_cast<pdfm::Doc&>(cdoc);
  if (!doc.parse_page(page, nullptr)) return model;
  return model_of_text(pdft::extract_page_text(doc, page, &seg), page);
}

// The part of the work that needs the document. No value means the walk was stopped and its
// partial result discarded. Otherwise the result holds the text, or is marked unparsed, or is bare
// for a page number out of range.
std::optional<PageTextRead> read_page_text(const pdfm::Doc& cdoc, int page, const std::function<bool()>& safe_point,
                                           const LetGo& let_go, pdft::SharedTextReads* shared) {
  PageTextRead read;
  read.page = page;
  if (page < 0 || static_cast<size_t>(page) >= cdoc.model.pages.size()) return read;
  pdfm::Doc& doc = const_cast<pdfm::Doc&>(cdoc);
  if (!doc.parse_page(page, nullptr)) {
    read.unparsed = true;
    return read;
  }
  // A long page segments for longer than a frame: the safe point serves there too, and the
  // list of segments grows with the document let go.
  auto seg = std::make_shared<pdfc::Segmentation>(segment_page(doc, page, safe_point, let_go));
  if (seg->stopped) return std::nullopt;
  auto text =
      std::make_shared<pdft::PageText>(pdft::extract_page_text(doc, page, seg.get(), safe_point, let_go, shared));
  if (text->stopped) return std::nullopt;
  read.text = std::move(text);
  read.segmentation = std::move(seg);
  return read;
}

// Uses up the read: the text and segmentation are released here, so a second call with the same
// read gives an empty model. It needs no document and can run while that is let go.
PageTextModel page_text_model_of(PageTextRead& read) {
  PageTextModel model;
  model.page = read.page;
  if (read.text) model = model_of_text(*read.text, read.page);
  read.text.reset();
  read.segmentation.reset();
  return model;
}

// The interruptible form. No value means the work was stopped or the document changed meanwhile,
// which differs from an empty model, the answer for a page without usable text.
std::optional<PageTextModel> build_page_text_model(const pdfm::Doc& cdoc, int page,
                                                   const std::function<bool()>& safe_point, const LetGo& let_go,
                                                   pdft::SharedTextReads* shared) {
  std::optional<PageTextRead> read = read_page_text(cdoc, page, safe_point, let_go, shared);
  if (!read) return std::nullopt;
  if (read->unparsed) return build_page_text_model(cdoc, page, pdfc::Segmentation());
  // Ordering tens of thousands of glyphs into lines, and freeing the segments and runs, reads
  // nothing of the document: a page of many takes tens of milliseconds there.
  PageTextModel model;
  // The work captures local variables by reference, so let_go has to finish it before returning.
  const auto assemble = [&] { model = page_text_model_of(*read); };
  // When let_go answers false the document has changed, so even a finished model would describe an
  // old state and is thrown away.
  if (!let_go) assemble();
  else if (!let_go(assemble)) return std::nullopt;
  return model;
}

}  // namespace velo
