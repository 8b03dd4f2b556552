// Glyph masks from the shared cache against the same glyphs filled as outlines: runs drawn
// through the cache (straight into the pixels, or through Cairo under clips, shaders, blend
// modes and layers) must match the outline fill within what the sub-pixel quantisation moves
// an edge (1/8 pixel: measured at most 0.18 on one channel, 0.0035 on average).
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <thread>

#include "gfx_test_util.h"
#include "platform/gfx/glyph_cache.h"
#include "platform/gfx/limits.h"
#include "platform/gfx/typeface.h"

namespace {

using namespace gfx;
using gfxtest::premul_at;

using gfxtest::dejavu;
using gfxtest::ink;

struct GlyphDiff {
  double max = 0, mean = 0;
};

GlyphDiff compare_surfaces(RasterSurface& a, RasterSurface& b) {
  GlyphDiff d;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const gfxtest::Px p = premul_at(a, x, y), q = premul_at(b, x, y);
      const double m = std::max({std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b), std::fabs(p.a - q.a)});
      d.max = std::max(d.max, m);
      sum += m;
    }
  d.mean = sum / (double(a.width()) * a.height());
  return d;
}


struct Case {
  const char* what;
  Matrix m;
  Paint paint;
  int setup;  // 0 none, 1 fractional clip rectangle, 2 oval clip, 3 layer at half alpha, 4 pixel clip
};

// What each case draws before the run, on both surfaces alike.
void prepare(Canvas& c, int setup) {
  if (setup == 1) c.clip_rect(Rect{10.3, 5.6, 170.4, 70.2}, ClipOp::Intersect, true);
  if (setup == 2) {
    Path oval;
    oval.add_oval(Rect{5, 0, 190, 80});
    c.clip_path(oval);
  }
  if (setup == 3) c.save_layer_alpha(0.5f);
  if (setup == 4) c.clip_rect(Rect{20, 10, 150, 60});
}

TEST(GlyphCache, CachedRunsMatchTheirOutlines) {
  TypefacePtr tf = dejavu();
  ASSERT_TRUE(tf);
  const GlyphRun run = gfxtest::run_of(tf, "Haffig Wq.", 17, {6.3, 30.7});
  Paint gradient = Paint::fill(Color4f{0, 0, 0, 1});
  gradient.shader = Shader::linear({0, 0}, {180, 0}, Shader::Stops{{{1, 0, 0, 1}, {0, 0, 1, 1}}, {}}, Extend::Pad,
                                   Extend::Pad);
  Paint multiply = Paint::fill(Color4f{0.2f, 0.6f, 0.9f, 1});
  multiply.blend = BlendMode::Multiply;
  Paint translucent = Paint::fill(Color4f{0.1f, 0.5f, 0.2f, 0.6f});
  translucent.alpha = 0.7f;
  const Paint black = Paint::fill(Color4f{0, 0, 0, 1});
  const Case cases[] = {
      {"identity", Matrix{}, black, 0},
      {"scaled and moved by fractions", Matrix{1.5, 0, 0, 2.0, 0.37, -20.81}, black, 0},
      {"mirrored", Matrix{-1, 0, 0, 1, 190, 0}, black, 0},
      {"quarter turn", Matrix{0, 1, -1, 0, 150, -40}, black, 0},
      {"translucent colour", Matrix{}, translucent, 0},
      {"pixel clip", Matrix{}, black, 4},
      {"fractional clip", Matrix{}, black, 1},
      {"oval clip", Matrix{}, black, 2},
      {"layer at half alpha", Matrix{}, black, 3},
      {"gradient shader", Matrix{}, gradient, 0},
      {"multiply", Matrix{}, multiply, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cached = gfxtest::surface(200, 90), outlined = gfxtest::surface(200, 90);
    for (auto* s : {cached.get(), outlined.get()}) {
      s->canvas().clear(Color4f{1, 1, 0.8f, 1});
      prepare(s->canvas(), c.setup);
      s->canvas().concat(c.m);
    }
    cached->canvas().draw_glyphs(run, c.paint);
    outlined->canvas().draw_path(run.outlines(), c.paint);
    for (auto* s : {cached.get(), outlined.get()}) s->canvas().restore_to_count(1);
    const GlyphDiff d = compare_surfaces(*cached, *outlined);
    EXPECT_LT(d.max, 0.25);
    EXPECT_LT(d.mean, 0.005);
  }
}

// A run inside the pixels its rectangle clips (off whole pixels) cover wholly is blended
// straight in; byte for byte what Cairo composites under the same clip drawn as a path that is
// not a rectangle (a corner cut off far from the glyphs).
TEST(GlyphCache, RunsInsideFractionalClipsAreCairosPixels) {
  TypefacePtr tf = dejavu();
  ASSERT_TRUE(tf);
  auto corner_cut = [](const Rect& r) {
    Path p;
    p.move_to(r.x0, r.y0);
    p.line_to(r.x1 - 3.7, r.y0);
    p.line_to(r.x1, r.y0 + 2.9);
    p.line_to(r.x1, r.y1);
    p.line_to(r.x0, r.y1);
    p.close();
    return p;
  };
  GlyphRun overlapping = gfxtest::run_of(tf, "WWo", 19, {30.25, 50.6});
  overlapping.positions[1].x = overlapping.positions[0].x + 9.4;  // the two W share pixels
  const GlyphRun text = gfxtest::run_of(tf, "Haffig Wq.", 17, {26.3, 40.7});
  Paint translucent = Paint::fill(Color4f{0.1f, 0.5f, 0.2f, 0.6f});
  translucent.alpha = 0.7f;
  const Paint paints[] = {Paint::fill(Color4f{0, 0, 0, 1}), Paint::fill(Color4f{0.860001f, 0.899994f, 0.940002f, 1}),
                          translucent, Paint::fill(Color4f{0.93f, 0.31f, 0.05f, 0.5f})};
  const Color4f grounds[] = {Color4f{1, 1, 0.8f, 1}, Color4f{0.2f, 0.4f, 0.6f, 0.5f}};
  struct Clips {
    const char* what;
    std::vector<Rect> rects;  // intersected in turn; the last also drawn as the reference's path
    bool aa;
  };
  const Clips clips[] = {
      {"one fractional rectangle", {Rect{10.3, 5.6, 170.4, 70.2}}, true},
      {"aliased fractional rectangle", {Rect{10.5, 5.5, 170.45, 70.6}}, false},
      {"whole pixels, then fractions", {Rect{4, 3, 180, 80}, Rect{10.3, 5.6, 170.4, 70.2}}, true},
  };
  for (const Clips& c : clips)
    for (const GlyphRun* run : std::vector<const GlyphRun*>{&text, &overlapping})
      for (const Color4f& ground : grounds)
        for (const Paint& paint : paints) {
          SCOPED_TRACE(c.what);
          auto direct = gfxtest::surface(200, 90), cairo = gfxtest::surface(200, 90);
          for (auto* s : {direct.get(), cairo.get()}) {
            s->canvas().clear(ground);
            for (std::size_t i = 0; i + 1 < c.rects.size(); ++i)
              s->canvas().clip_rect(c.rects[i], ClipOp::Intersect, c.aa);
          }
          direct->canvas().clip_rect(c.rects.back(), ClipOp::Intersect, c.aa);
          cairo->canvas().clip_path(corner_cut(c.rects.back()), ClipOp::Intersect, c.aa);
          for (auto* s : {direct.get(), cairo.get()}) {
            s->canvas().draw_glyphs(*run, paint);
            s->canvas().restore_to_count(1);
          }
          ASSERT_GT(ink(*direct), 10);
          int differ = 0;
          for (int y = 0; y < 90; ++y)
            differ += std::memcmp(direct->pixels() + std::size_t(y) * direct->stride(),
                                  cairo->pixels() + std::size_t(y) * cairo->stride(), 200 * 4) != 0;
          EXPECT_EQ(differ, 0) << "rows that differ";
        }
}

TEST(GlyphCache, OutlinesStayForSkewsBoldSizesAndStrokes) {
  TypefacePtr tf = dejavu();
  ASSERT_TRUE(tf);
  GlyphRun run = gfxtest::run_of(tf, "Ag", 20, {10, 40});
  GlyphRun italic = run;
  italic.skew_x = -0.25;
  GlyphRun bold = run;
  bold.fake_bold = true;
  GlyphRun huge = gfxtest::run_of(tf, "A", 300, {0, 250});
  struct Draw {
    const char* what;
    GlyphRun run;
    Matrix m;
    Paint paint;
    double max;  // largest difference allowed against the outline fill
  };
  const Draw draws[] = {
      {"synthetic italic", italic, Matrix{}, Paint::fill(Color4f{0, 0, 0, 1}), 0},
      {"rotated", run, Matrix::rotate_degrees(20), Paint::fill(Color4f{0, 0, 0, 1}), 0},
      {"beyond the size cap", huge, Matrix{}, Paint::fill(Color4f{0, 0, 0, 1}), 0},
      {"stroked", run, Matrix{}, Paint::stroked(Color4f{0, 0, 0, 1}, 0.7), 0},
      {"synthetic bold (cached)", bold, Matrix{}, Paint::fill(Color4f{0, 0, 0, 1}), 0.45},
  };
  for (const Draw& d : draws) {
    SCOPED_TRACE(d.what);
    auto cached = gfxtest::surface(320, 320), outlined = gfxtest::surface(320, 320);
    cached->canvas().concat(d.m);
    outlined->canvas().concat(d.m);
    cached->canvas().draw_glyphs(d.run, d.paint);
    outlined->canvas().draw_path(d.run.outlines(), d.paint);
    EXPECT_LE(compare_surfaces(*cached, *outlined).max, d.max);
    EXPECT_GT(ink(*cached), 10);
  }
}

TEST(GlyphCache, KeysQuantiseAndTheBudgetHolds) {
  TypefacePtr tf = dejavu();
  ASSERT_TRUE(tf);
  const int upem = tf->units_per_em();
  const Matrix linear = Matrix::scale(12.0 / upem, -12.0 / upem);
  GlyphCache::Key a, b, c;
  int ax = 0, ay = 0, bx = 0, by = 0, cx = 0, cy = 0;
  ASSERT_TRUE(GlyphCache::make_key(tf->unique_id(), 36, 0, linear, upem, {10.26, 20.0}, &a, &ax, &ay));
  ASSERT_TRUE(GlyphCache::make_key(tf->unique_id(), 36, 0, linear, upem, {10.24, 19.99}, &b, &bx, &by));
  ASSERT_TRUE(GlyphCache::make_key(tf->unique_id(), 36, 0, linear, upem, {10.5, 20.0}, &c, &cx, &cy));
  EXPECT_TRUE(a == b);  // a quarter pixel apart at most: one mask
  EXPECT_EQ(ax, 10);
  EXPECT_EQ(ay, 20);
  EXPECT_FALSE(a == c);
  EXPECT_EQ(c.sub_x, 2);
  // The sub-pixel step wraps into the next whole pixel.
  ASSERT_TRUE(GlyphCache::make_key(tf->unique_id(), 36, 0, linear, upem, {10.9, -0.9}, &c, &cx, &cy));
  EXPECT_EQ(cx, 11);
  EXPECT_EQ(c.sub_x, 0);
  EXPECT_EQ(cy, -1);
  // Sizes beyond the cap and non-finite transforms have no key.
  EXPECT_FALSE(GlyphCache::make_key(tf->unique_id(), 36, 0, Matrix::scale(300.0 / upem, 300.0 / upem), upem, {0, 0},
                                    &c, &cx, &cy));
  EXPECT_FALSE(GlyphCache::make_key(tf->unique_id(), 36, 0, Matrix{NAN, 0, 0, 1, 0, 0}, upem, {0, 0}, &c, &cx, &cy));

  GlyphCache cache(6000);
  int outlines = 0;
  auto outline_of = [&](std::uint16_t g) {
    return [&, g](Path* out) {
      ++outlines;
      tf->outline(g, out);
    };
  };
  const GlyphMaskPtr first = cache.get(a, upem, outline_of(36));
  const GlyphMaskPtr again = cache.get(a, upem, outline_of(36));
  EXPECT_EQ(first.get(), again.get());
  EXPECT_EQ(outlines, 1);
  EXPECT_EQ(cache.hits(), 1u);
  ASSERT_GT(first->width, 3);
  ASSERT_GT(first->height, 5);
  for (std::uint16_t g = 36; g < 120; ++g) {
    GlyphCache::Key k = a;
    k.glyph = g;
    cache.get(k, upem, outline_of(g));
    EXPECT_LE(cache.bytes(), cache.budget());
  }
  EXPECT_GT(cache.bytes(), 0u);
  // A mask handed out outlives its eviction.
  cache.set_budget(0);
  EXPECT_EQ(cache.bytes(), 0u);
  EXPECT_GT(first->pixels.size(), 0u);
  // A space has no ink: an empty mask, still cached.
  GlyphCache::Key space = a;
  space.glyph = tf->glyph_for_char(' ');
  cache.set_budget(1 << 20);
  EXPECT_TRUE(cache.get(space, upem, outline_of(space.glyph))->pixels.empty());
}

TEST(GlyphCache, ThreadsShareMasksAndDrawAlike) {
  TypefacePtr tf = dejavu();
  ASSERT_TRUE(tf);
  const GlyphRun run = gfxtest::run_of(tf, "The quick brown fox", 13, {3.4, 20.2});
  auto reference = gfxtest::surface(160, 30);
  reference->canvas().draw_path(run.outlines(), Paint::fill(Color4f{0, 0, 0, 1}));
  std::vector<std::unique_ptr<RasterSurface>> surfaces(6);
  for (auto& s : surfaces) s = gfxtest::surface(160, 30);
  std::vector<std::thread> threads;
  for (auto& s : surfaces)
    threads.emplace_back([&run, surface = s.get()] {
      for (int i = 0; i < 20; ++i) surface->canvas().draw_glyphs(run, Paint::fill(Color4f{0, 0, 0, 1 / 20.0f}));
    });
  for (auto& t : threads) t.join();
  for (auto& s : surfaces) EXPECT_EQ(compare_surfaces(*s, *surfaces[0]).max, 0.0);
  EXPECT_GT(ink(*surfaces[0]), ink(*reference) * 0.5);
}

}  // namespace

namespace {

// Thumbnails and far zooms fill the cache with masks of a few pixels each, thousands of them a
// page: what the cache counts against its budget must be what they take of the heap, or the
// budget lets it hold several times its bytes.
TEST(GlyphCache, TheBudgetCountsWhatSmallMasksTakeOfTheHeap) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator stands in front of glibc's";
#endif
  gfx::TypefacePtr tf = gfxtest::dejavu();
  ASSERT_TRUE(tf);
  const int upem = tf->units_per_em();
  constexpr std::uint32_t kGlyphs = 400;
  // The typeface keeps the outlines it was asked for, and the thread's rasteriser is made at its
  // first mask: both taken before counting.
  for (std::uint32_t g = 1; g < kGlyphs; ++g) {
    gfx::Path p;
    tf->outline(std::uint16_t(g), &p);
  }
  {
    gfx::GlyphCache warm(std::size_t(1) << 20);
    gfx::GlyphCache::Key k;
    int px = 0, py = 0;
    ASSERT_TRUE(gfx::GlyphCache::make_key(tf->unique_id(), 36, 0, gfx::Matrix::scale(12.0 / upem, -12.0 / upem), upem,
                                          {10, 20}, &k, &px, &py));
    warm.get(k, upem, [&](gfx::Path* out) { tf->outline(36, out); });
  }
  for (const double em : {2.5, 4.0, 12.0, 40.0}) {
    SCOPED_TRACE(em);
    gfx::GlyphCache cache(std::size_t(1) << 30);  // nothing evicted
    const std::size_t before = mallinfo2().uordblks;
    const gfx::Matrix linear = gfx::Matrix::scale(em / upem, -em / upem);
    for (std::uint32_t g = 1; g < kGlyphs; ++g)
      for (int sub = 0; sub < 16; ++sub) {
        gfx::GlyphCache::Key k;
        int px = 0, py = 0;
        ASSERT_TRUE(gfx::GlyphCache::make_key(tf->unique_id(), g, 0, linear, upem,
                                              {10 + (sub % 4) * 0.25, 20 + (sub / 4) * 0.25}, &k, &px, &py));
        cache.get(k, upem, [&](gfx::Path* out) { tf->outline(std::uint16_t(g), out); });
      }
    const double taken = double(mallinfo2().uordblks - before), counted = double(cache.bytes());
    // Within a tenth either way (the map's buckets grow in steps).
    EXPECT_LE(taken, 1.1 * counted);
    EXPECT_GE(taken, 0.9 * counted);
  }
}

}  // namespace

// A typeface keeps the outlines it was asked for within their bytes whatever the font holds
// (every glyph of a full face is asked here), and an outline asked again after the cache was let
// go is the one a fresh typeface reads.
TEST(TypefaceOutlines, TheOutlinesKeptStayWithinTheirBytes) {
  gfx::TypefacePtr tf = gfxtest::dejavu(), fresh = gfxtest::dejavu();
  ASSERT_TRUE(tf && fresh);
  ASSERT_GT(tf->glyph_count(), 1000);
  std::size_t most = 0;
  bool let_go = false;
  for (int g = 0; g < tf->glyph_count(); ++g) {
    const std::size_t before = tf->cached_outline_count();
    gfx::Path p;
    tf->outline(std::uint16_t(g), &p);
    const std::size_t count = tf->cached_outline_count(), bytes = tf->cached_outline_bytes();
    EXPECT_LE(bytes, gfx::limits::kCachedOutlineBytes) << g;
    EXPECT_LE(count, gfx::limits::kMaxCachedOutlines) << g;
    if (count <= before) let_go = true;
    most = std::max(most, bytes);
  }
  EXPECT_TRUE(let_go) << "a whole face's outlines fitted the bytes: the case shows nothing";
  EXPECT_GT(most, gfx::limits::kCachedOutlineBytes / 2);
  // Asked again, once from the cache and once read anew: alike, and alike a fresh face's.
  for (int g : {3, 36, 100, 2000, tf->glyph_count() - 1}) {
    gfx::Path again, cached, read;
    tf->outline(std::uint16_t(g), &again);
    tf->outline(std::uint16_t(g), &cached);
    fresh->outline(std::uint16_t(g), &read);
    EXPECT_TRUE(cached.verbs() == read.verbs() && again.verbs() == read.verbs()) << g;
    EXPECT_EQ(cached.points().size(), read.points().size()) << g;
    for (std::size_t i = 0; i < std::min(cached.points().size(), read.points().size()); ++i)
      ASSERT_TRUE(cached.points()[i].x == read.points()[i].x && cached.points()[i].y == read.points()[i].y) << g;
  }
}
