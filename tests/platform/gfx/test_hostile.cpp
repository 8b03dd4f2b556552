// Hostile input: after each case Cairo reports no error and later drawing still appears.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gfx_test_util.h"
#include "platform/gfx/limits.h"
#include "platform/gfx/picture.h"

using namespace gfx;

namespace {

// The name labels failures through SCOPED_TRACE. The draw function may leave saves, layers, clips
// and transforms open, because check_survives unwinds them afterwards.
struct HostileCase {
  const char* name;
  std::function<void(Canvas&)> draw;
};

// Summed over the cases by check_survives and read once after the table has run, so it shows that
// the recovery path was taken somewhere, not in which case.
int g_recoveries = 0;

// Each case gets its own surface, so damage from one cannot hide or cause a failure in the next.
// An ordinary drawing after the case proves that the canvas still works.
void check_survives(const HostileCase& k) {
  SCOPED_TRACE(k.name);
  auto s = gfxtest::surface(64, 64);
  Canvas& c = s->canvas();
  // The count marks the level to return to. Without the restore below, a hostile matrix, clip or
  // layer left open by the case would also govern the probe rectangle.
  const int count = c.save();
  k.draw(c);
  c.restore_to_count(count);
  // Checked before the probe is drawn, so that an error caused by the case is told apart from one
  // caused by the probe.
  EXPECT_TRUE(s->cairo_ok());
  EXPECT_FALSE(c.device_off());
  // The probe is opaque, so it hides whatever the case painted there. Pixel (50, 50) lies 10
  // pixels inside its edges, clear of antialiasing, and must be pure blue within half an 8-bit
  // level.
  c.draw_rect(Rect{40, 40, 60, 60}, Paint::fill(Color4f{0, 0, 1, 1}));
  EXPECT_TRUE(s->cairo_ok());
  EXPECT_TRUE(gfxtest::near_px(gfxtest::premul_at(*s, 50, 50), gfxtest::Px{0, 0, 1, 1}, 0.5 / 255));
  g_recoveries += s->recoveries();
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(GfxHostile, EveryCaseLeavesCairoWorking) {
  const HostileCase cases[] = {
      {"nan matrix",
       [](Canvas& c) {
         c.concat(Matrix{kNaN, 0, 0, 1, 0, 0});
         c.draw_rect(Rect{0, 0, 10, 10}, Paint{});
         c.clip_rect(Rect{0, 0, 10, 10});
       }},
      {"singular matrix",
       [](Canvas& c) {
         c.save();
         // The determinant is 1 * 4 - 2 * 2 = 0, so this matrix has no inverse to map device
         // points back to user space.
         c.concat(Matrix{1, 2, 2, 4, 0, 0});
         c.draw_oval(Rect{0, 0, 10, 10}, Paint::stroked(Color4f{1, 0, 0, 1}, 2));
         // The layer opens while the singular matrix is in force and stays open, so check_survives
         // also has to composite it.
         c.save_layer_alpha(0.5f);
         c.draw_paint(Paint{});
       }},
      {"infinite translate",
       [](Canvas& c) {
         c.translate(INFINITY, 0);
         c.draw_rect(Rect{0, 0, 10, 10}, Paint{});
       }},
      {"nan coordinates",
       [](Canvas& c) {
         Path p;
         p.move_to(kNaN, 0);
         p.line_to(10, kNaN);
         p.cubic_to(kNaN, kNaN, 1, 1, 2, 2);
         c.draw_path(p, Paint{});
         c.draw_rect(Rect{kNaN, 0, 10, 10}, Paint{});
         c.clip_rect(Rect{0, kNaN, 1, 1}, ClipOp::Difference);
       }},
      {"1e30 coordinates fill and stroke",
       [](Canvas& c) {
         Path p;
         p.move_to(-1e30, -1e30);
         p.line_to(1e30, -1e30);
         // The closed shape spans 2e30 units across and ends at y = 30, so an ordinary edge
         // crosses the surface between corners that are far out of range. The same path is then
         // filled, stroked and used as a clip.
         p.line_to(1e30, 30);
         p.line_to(-1e30, 30);
         p.close();
         c.draw_path(p, Paint::fill(Color4f{1, 0, 0, 1}));
         c.draw_path(p, Paint::stroked(Color4f{0, 1, 0, 1}, 3));
         c.save();
         c.clip_path(p);
         c.draw_paint(Paint::fill(Color4f{1, 1, 0, 1}));
       }},
      {"1e30 matrix scale",
       [](Canvas& c) {
         c.scale(1e30, 1e30);
         c.draw_rect(Rect{0, 0, 1, 1}, Paint{});
         // Scaled by 1e30, this rectangle shrinks to -0.1..0.1 in device space while its one-unit
         // stroke grows to 1e30 pixels.
         c.draw_rect(Rect{-1e-31, -1e-31, 1e-31, 1e-31}, Paint::stroked(Color4f{1, 0, 0, 1}, 1));
       }},
      {"negative dashes",
       [](Canvas& c) {
         Paint p = Paint::stroked(Color4f{1, 0, 0, 1}, 1);
         // Cairo treats a negative dash length as an error, and an error stays on a Cairo context,
         // so passing this through would stop all later drawing.
         p.stroke.dashes = {-3, 2};
         c.draw_oval(Rect{2, 2, 30, 30}, p);
       }},
      {"all-zero dashes",
       [](Canvas& c) {
         Paint p = Paint::stroked(Color4f{1, 0, 0, 1}, 1);
         // Cairo also rejects a pattern whose lengths are all zero. The NaN phase adds a second
         // bad value to the same stroke.
         p.stroke.dashes = {0, 0, 0};
         p.stroke.dash_phase = kNaN;
         c.draw_oval(Rect{2, 2, 30, 30}, p);
       }},
      {"a million dash segments",
       [](Canvas& c) {
         Paint p = Paint::stroked(Color4f{1, 0, 0, 1}, 1);
         p.stroke.dashes = {1e-6, 1e-6};
         Path line;
         line.move_to(0, 5);
         line.line_to(1e6, 5);
         c.draw_path(line, p);
       }},
      {"bad stroke values",
       [](Canvas& c) {
         Paint p = Paint::stroked(Color4f{1, 0, 0, 1}, -1);
         c.draw_rect(Rect{1, 1, 5, 5}, p);
         p.stroke.width = kNaN;
         c.draw_rect(Rect{1, 1, 5, 5}, p);
         p.stroke.width = 1e300;
         c.draw_rect(Rect{1, 1, 5, 5}, p);
         // The width goes back to a valid value so that the negative miter limit is the only bad
         // setting in the next stroke.
         p.stroke.width = 1;
         p.stroke.miter_limit = -5;
         c.draw_rect(Rect{1, 1, 5, 5}, p);
         Paint q = Paint::fill(Color4f{float(kNaN), 0, 0, 1});
         c.draw_rect(Rect{1, 1, 5, 5}, q);
       }},
      {"restore across an open layer",
       [](Canvas& c) {
         c.save();
         c.clip_rect(Rect{0, 0, 30, 30});
         c.save_layer_alpha(0.5f);
         c.save();
         c.save_layer(LayerSpec{});
         c.draw_paint(Paint::fill(Color4f{1, 0, 0, 1}));
         // Unwinds two layers and two plain saves in one call. The restore after it must return
         // false, which means that the save taken by check_survives is gone too and its own
         // restore has to cope with that.
         c.restore_to_count(1);
         EXPECT_FALSE(c.restore());
       }},
      {"million nested saves with clips",
       [](Canvas& c) {
         for (int i = 0; i < 1000000; ++i) {
           c.save();
           // One level in a thousand also clips, which gives 1000 clips. Their right edge moves in
           // from 64 to 64 - 999000 / 100000.0 = 54.01, so each differs from the one before.
           if (i % 1000 == 0) c.clip_rect(Rect{0, 0, 64 - i / 100000.0, 64});
         }
       }},
      {"image larger than 32767 a side",
       [](Canvas& c) {
         std::vector<std::uint8_t> rgba(std::size_t(40000) * 2 * 4, 200);
         auto img = Image::from_rgba(40000, 2, rgba.data(), 40000 * 4);
         // A failed ASSERT returns from this lambda only; check_survives still goes on to its own
         // checks.
         ASSERT_TRUE(img);
         // The image is accepted at its full size, but the pixels used for drawing must fit the
         // side limit of a surface.
         EXPECT_LE(img->draw_width(), limits::kMaxSurfaceSide);
         c.draw_image_rect(img, Rect{0, 0, 30, 10}, Sampling::High);
       }},
      {"layer bounds far beyond the surface",
       [](Canvas& c) {
         LayerSpec spec;
         spec.has_bounds = true;
         spec.bounds = Rect{-1e9, -1e9, 1e9, 1e9};
         // The margin comes on top of bounds that are already 2e9 units wide, on a surface of 64
         // pixels. The layer is left for check_survives to close.
         spec.filter_margin = 100000;
         c.save_layer(spec);
         c.draw_paint(Paint::fill(Color4f{1, 0, 0, 0.5f}));
       }},
      {"degenerate gradients and shaders",
       [](Canvas& c) {
         Paint p;
         // Start and end coincide, and there is one stop with no offsets. The result is not
         // checked here; the rectangle has to be harmless with whatever the factory returns.
         p.shader = Shader::linear({5, 5}, {5, 5}, {{Color4f{1, 0, 0, 1}}, {}}, Extend::None, Extend::None);
         c.draw_rect(Rect{0, 0, 10, 10}, p);
         p.shader = Shader::radial({5, 5}, 0, {5, 5}, 0, {{Color4f{1, 0, 0, 1}}, {}}, Extend::Pad, Extend::Pad);
         EXPECT_FALSE(p.shader);
         // One stop offset is NaN. The matrix is bad as well: its determinant, 1e-300 * 1e-300,
         // underflows to 0 in a double.
         p.shader = Shader::linear({0, 0}, {1, 0}, {{Color4f{1, 0, 0, 1}, Color4f{0, 1, 0, 1}}, {0.7f, float(kNaN)}},
                                   Extend::Pad, Extend::None, Matrix{1e-300, 0, 0, 1e-300, 0, 0});
         EXPECT_FALSE(p.shader);
         // The shader is null by now, so this draws with a paint whose shader was refused.
         c.draw_rect(Rect{0, 0, 10, 10}, p);
       }},
      {"image mapped to huge and tiny rectangles",
       [](Canvas& c) {
         const std::uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 9};
         auto img = Image::from_rgba(2, 2, px, 8);
         c.draw_image_rect(img, Rect{-1e30, -1e30, 1e30, 1e30}, Sampling::Linear);
         c.draw_image_rect(img, Rect{0, 0, 1e-30, 1e-30}, Sampling::High);
         c.draw_image_rect(img, Rect{0, 0, 1e7, 3}, Sampling::Nearest);
         Paint p;
         // A tile is 2 * 1e-20 units wide, so the 30-unit rectangle would hold about 1.5e21
         // repeats across. The next shader goes the other way, and one image pixel covers far more
         // than the rectangle.
         p.shader = Shader::image(img, Extend::Repeat, Extend::Repeat, Sampling::Linear, Matrix::scale(1e-20, 1e-20));
         c.draw_rect(Rect{0, 0, 30, 30}, p);
         p.shader = Shader::image(img, Extend::Pad, Extend::Pad, Sampling::Linear, Matrix::scale(1e20, 1e20));
         c.draw_rect(Rect{0, 0, 30, 30}, p);
         std::uint8_t a8[4] = {255, 0, 0, 255};
         auto st = Image::from_a8(2, 2, a8, 2);
         Paint din;
         din.blend = BlendMode::DstIn;
         c.draw_image_rect(st, Rect{-1e30, 0, 1e30, 1e-30}, Sampling::Linear, &din);
       }},
      {"padded image shader under a far-sheared matrix",
       [](Canvas& c) {
         const std::uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 9, 9, 9, 0};
         auto img = Image::from_rgba(2, 2, px, 8);
         Paint p;
         p.alpha = 0.28f;
         p.shader = Shader::image(img, Extend::Pad, Extend::None, Sampling::Linear, Matrix::scale(3, 3));
         // Mapping device row 0 back gives y = 1e7 / 27.1428, about 368,000. Pixman keeps
         // transforms in 16.16 fixed point, which ends just below 32768.
         c.concat(Matrix{78.3021, 0, -1e7, 27.1428, 0, -1e7});
         c.draw_paint(p);
       }},
      {"gradients with extreme geometry",
       [](Canvas& c) {
         Paint p;
         const Shader::Stops st{{Color4f{1, 0, 0, 1}, Color4f{0, 0, 1, 1}}, {}};
         p.shader = Shader::linear({0, 0}, {1e-30, 0}, st, Extend::Pad, Extend::Pad);
         c.draw_rect(Rect{0, 0, 30, 30}, p);
         p.shader = Shader::linear({-1e30, 0}, {1e30, 0}, st, Extend::Repeat, Extend::Repeat);
         c.draw_rect(Rect{0, 0, 30, 30}, p);
         p.shader = Shader::radial({0, 0}, 1e30, {5, 5}, 1e-30, st, Extend::Pad, Extend::None);
         c.draw_rect(Rect{0, 0, 30, 30}, p);
         // The centre is 1e30 away and both stops fall within a billionth of a degree, so angles
         // across the rectangle hardly differ.
         p.shader = Shader::sweep({1e30, 0}, 0, 1e-9, st, Extend::Pad, Extend::Pad);
         c.draw_rect(Rect{0, 0, 30, 30}, p);
       }},
      {"hostile mesh",
       [](Canvas& c) {
         Mesh m;
         // NaN and 1e30 vertices are mixed with ordinary ones. The six colours match the six
         // positions, so the coordinates are what makes this mesh hostile.
         m.positions = {{kNaN, 0}, {1, 1}, {2, 0}, {0, 0}, {1e30, 1e30}, {-1e30, 5}};
         m.colors.assign(6, Color4f{1, 0, 0, 1});
         c.draw_mesh(m, Paint{});
       }},
  };
  for (const HostileCase& k : cases) check_survives(k);
  // At least one case (the far-sheared padded image) makes pixman refuse a transform: the
  // surface then continues on a fresh Cairo context and surface over the same pixels.
  EXPECT_GT(g_recoveries, 0);
}

TEST(GfxHostile, SurfaceAndImageSizesAreRefused) {
  std::string err;
  EXPECT_FALSE(RasterSurface::make(0, 10, &err));
  EXPECT_FALSE(RasterSurface::make(40000, 10, &err));
  EXPECT_FALSE(RasterSurface::make(-5, -5, &err));
  EXPECT_FALSE(err.empty());
  std::uint8_t px[4] = {0, 0, 0, 0};
  // The stride is exactly one row, 2^20 * 4 = 2^22 bytes, so only the size can be at fault. The
  // image would need 2^42 bytes while px holds 4, so the refusal must come before any pixel is
  // read.
  EXPECT_FALSE(Image::from_rgba(1 << 20, 1 << 20, px, std::size_t(1) << 22, &err));
  EXPECT_FALSE(Image::from_rgba(2, 1, px, 4, &err));  // stride shorter than a row
}

TEST(GfxHostile, FontFilesPastTheBudgetOrNotRegularAreRefused) {
  // Sparse files: the size is checked before anything is read.
  char big[] = "/tmp/velo-gfx-font-XXXXXX";
  // mkstemp writes the final name into the array, so it must be writable and distinct for each
  // file. The table below points at these arrays and sees the real paths.
  const int fd = mkstemp(big);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(limits::kMaxFontFileBytes) + 1), 0);
  close(fd);
  char empty[] = "/tmp/velo-gfx-font-XXXXXX";
  close(mkstemp(empty));
  struct Case {
    const char* path;
    const char* error;
  };
  // Messages are compared exactly, so each path must fail for its own reason and not by some other
  // check that happens to refuse it. Rewording an error means changing it here.
  const Case cases[] = {
      {big, "the font file is larger than the font size budget"},
      {"/dev/zero", "the font path is not a regular file"},  // would never end
      {"/tmp", "the font path is not a regular file"},
      {empty, "the font file is empty"},
      {"/nonexistent/font.ttf", "cannot open the font file"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_FALSE(Typeface::from_file(c.path, 0, &err)) << c.path;
    EXPECT_EQ(err, c.error) << c.path;
  }
  // At the budget the bytes are read and handed to FreeType, which finds no font in them.
  ASSERT_EQ(truncate(big, off_t(limits::kMaxFontFileBytes)), 0);
  std::string err;
  EXPECT_FALSE(Typeface::from_file(big, 0, &err));
  EXPECT_EQ(err, "FreeType cannot open the font");
  std::remove(big);
  std::remove(empty);
  // The counterpart to the refusals: an ordinary font still loads through the same function.
  EXPECT_TRUE(Typeface::from_file(gfxtest::dejavu_path(), 0, &err)) << err;
}

// An installed file is mapped, not copied: the typeface keeps the mapping alive after the
// caller's handle is gone and the file's name is unlinked, and reads what an in-memory copy reads.
TEST(GfxHostile, AMappedFontFileStaysReadableAsLongAsItsTypeface) {
  char path[] = "/tmp/velo-mapfont-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the unique name is needed; the file is reopened by path for writing.
  close(fd);
  std::vector<std::uint8_t> copy;
  {
    std::FILE* in = std::fopen(gfxtest::dejavu_path(), "rb");
    ASSERT_TRUE(in);
    // ch is an int so that a 0xFF byte in the font is not taken for EOF.
    for (int ch; (ch = std::fgetc(in)) != EOF;) copy.push_back(std::uint8_t(ch));
    std::fclose(in);
    std::FILE* out = std::fopen(path, "wb");
    ASSERT_TRUE(out);
    ASSERT_EQ(std::fwrite(copy.data(), 1, copy.size(), out), copy.size());
    std::fclose(out);
  }
  std::string err;
  FontBytesPtr mapped = read_font_file(path, &err);
  ASSERT_TRUE(mapped) << err;
  ASSERT_EQ(mapped->size(), copy.size());
  // Moving the handle leaves this test without a reference of its own, so the typeface alone has
  // to keep the bytes alive.
  TypefacePtr from_map = Typeface::from_data(std::move(mapped), 0, &err);
  ASSERT_TRUE(from_map) << err;
  // Unlinking removes the name only: on POSIX systems mapped pages stay readable until they are
  // unmapped. What follows therefore reads a font that no longer has a path.
  std::remove(path);
  TypefacePtr from_copy = Typeface::from_data(std::make_shared<const std::vector<std::uint8_t>>(copy));
  ASSERT_TRUE(from_copy);
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), from_map->bytes()->data()));
  for (char c : std::string("Ag&")) {
    const std::uint16_t g = from_map->glyph_for_char(std::uint32_t(c));
    // Glyph 0 is the font's missing-glyph entry, and comparing its outline would say nothing about
    // the character.
    ASSERT_NE(g, 0) << c;
    Path a, b;
    ASSERT_TRUE(from_map->outline(g, &a)) << c;
    ASSERT_TRUE(from_copy->outline(g, &b)) << c;
    EXPECT_EQ(a, b) << c;
  }
  EXPECT_TRUE(from_map->cairo_face());
}

TEST(GfxHostile, LayerStackBeyondThePixelBudgetDrawsIntoItsParent) {
  auto s = gfxtest::surface(64, 64);
  Canvas& c = s->canvas();
  // Room for three full-surface layers.
  s->set_layer_budget(3 * 64 * 64);
  // Each layer needs 64 * 64 = 4096 pixels and the budget is 12288, so the fourth and fifth are
  // refused. Had all five applied, the alpha would be 0.9^5, about 0.59, instead of 0.729.
  for (int i = 0; i < 5; ++i) c.save_layer_alpha(0.9f);
  c.draw_rect(Rect{0, 0, 32, 32}, Paint::fill(Color4f{1, 0, 0, 1}));
  c.restore_to_count(1);
  EXPECT_EQ(s->layers_over_budget(), 2);
  EXPECT_TRUE(s->cairo_ok());
  // Still drawn: three layers of 0.9 applied, the dropped ones draw straight through.
  EXPECT_NEAR(gfxtest::premul_at(*s, 10, 10).a, 0.729, 2.0 / 255);
  EXPECT_EQ(gfxtest::premul_at(*s, 40, 40).a, 0);

  // The default budget refuses a layer whose filter room alone passes it, without allocating.
  auto t = gfxtest::surface(64, 64);
  LayerSpec huge;
  huge.alpha = 0.5f;
  huge.filter_margin = 5000;
  t->canvas().save_layer(huge);
  t->canvas().draw_rect(Rect{0, 0, 32, 32}, Paint::fill(Color4f{1, 0, 0, 1}));
  t->canvas().restore();
  EXPECT_EQ(t->layers_over_budget(), 1);
  EXPECT_TRUE(t->cairo_ok());
  // The bound accepts alpha 0.5 as well as 1, so it checks that the content arrives, not whether
  // the refused layer's alpha is applied.
  EXPECT_GT(gfxtest::premul_at(*t, 10, 10).a, 0.4);
}
