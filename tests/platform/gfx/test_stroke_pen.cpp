// The stroke pen: the line width's circle mapped by the whole matrix (an ellipse where the
// matrix scales unevenly), widened only across the directions in which it is thinner than the
// stroke's device floor; on the raster, PDF, trace and bounds devices alike. Dashes of pens
// drawn under another matrix than the path's are cut along the path in its own space.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "common/shell.h"
#include "gfx_test_util.h"
#include "platform/gfx/pdf_document.h"
#include "platform/gfx/trace.h"

using namespace gfx;
using gfxtest::premul_at;

namespace {

// Singular values of the pen's linear part, times the width: the device pen's two diameters.
std::pair<double, double> pen_diameters(const Stroke& s, const Matrix& m) {
  const Matrix p = s.pen_matrix(m);
  const double q = p.a * p.a + p.b * p.b + p.c * p.c + p.d * p.d, det = p.determinant();
  const double disc = std::sqrt(std::max(0.0, q * q - 4 * det * det));
  return {s.width * std::sqrt((q + disc) / 2), s.width * std::sqrt(std::max(0.0, (q - disc) / 2))};
}

Stroke stroke(double width, double floor) {
  Stroke s;
  s.width = width;
  s.min_device_width = floor;
  return s;
}

struct PenCase {
  const char* what;
  Matrix m;
  double width, floor;
  double big, small;  // expected device diameters
};

}  // namespace

TEST(GfxStrokePen, EllipseIsWidenedOnlyWhereThin) {
  const Matrix shear{1, 0, 0.8, 1, 0, 0};
  const auto [shear_big, shear_small] = pen_diameters(stroke(1, 0), shear);
  const PenCase cases[] = {
      {"uniform scale, no floor needed", Matrix::scale(2, 2), 1, 1, 2, 2},
      {"uneven scale without a floor", Matrix::scale(10, 0.1), 1, 0, 10, 0.1},
      {"uneven scale: only the thin axis grows", Matrix::scale(10, 0.1), 1, 1, 10, 1},
      {"the chart's squeeze at 150 dpi", Matrix::scale(0.57 * 150 / 72, -0.023 * 150 / 72), 1, 1, 1.1875, 1},
      {"both axes thin: a round pen of the floor", Matrix::scale(0.3, 0.1), 1, 1, 1, 1},
      {"shear, thick enough", shear, 1, 0.2, shear_big, shear_small},
      {"shear, thin", shear, 0.2, 1, 1, 1},
      {"turned and squeezed", Matrix::rotate_degrees(30) * Matrix::scale(4, 0.05), 0.5, 1, 2, 1},
  };
  for (const PenCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Stroke s = stroke(c.width, c.floor);
    const auto [big, small] = pen_diameters(s, c.m);
    EXPECT_NEAR(big, c.big, 1e-6);
    EXPECT_NEAR(small, c.small, 1e-6);
    if (c.floor == 0 || c.small == pen_diameters(stroke(c.width, 0), c.m).second) {
      EXPECT_EQ(s.pen_matrix(c.m), c.m);
    }
    // The pen keeps the path's translation.
    const Matrix moved = Matrix::translate(7, -3) * c.m;
    EXPECT_EQ(s.pen_matrix(moved).e, 7);
    EXPECT_EQ(s.pen_matrix(moved).f, -3);
  }
  // Hairlines: one pixel, or the floor when it is larger.
  EXPECT_EQ(stroke(0, 0).hairline_width(), 1);
  EXPECT_EQ(stroke(0, 2.5).hairline_width(), 2.5);
  EXPECT_TRUE(stroke(-1, 0).is_hairline());
  // Half extents along the device axes: an ellipse, not its largest circle.
  const Point e = stroke(1, 0).pen_extent(Matrix::scale(10, 0.1));
  EXPECT_NEAR(e.x, 5, 1e-9);
  EXPECT_NEAR(e.y, 0.05, 1e-9);
}

TEST(GfxStrokePen, DashesAreCutAlongThePath) {
  Path line;
  line.move_to(0, 0);
  line.line_to(10, 0);
  const Path d = dash_path(line, {2, 1}, 0, 0.1);
  ASSERT_EQ(d.points().size(), 8u);  // [0,2] [3,5] [6,8] [9,10]
  const double want[] = {0, 2, 3, 5, 6, 8, 9, 10};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(d.points()[i].x, want[i], 1e-9);
  const Path shifted = dash_path(line, {2, 1}, 1, 0.1);
  EXPECT_NEAR(shifted.points()[1].x, 1, 1e-9);
  EXPECT_NEAR(shifted.points()[2].x, 2, 1e-9);
  // A closed square of perimeter 40 whose pattern is on at both ends: the last dash runs on
  // into the first (one dash through the corner at the start), four dashes in all.
  Path square;
  square.add_rect(Rect{0, 0, 10, 10});
  const Path sq = dash_path(square, {5, 5}, 2, 0.1);
  int moves = 0;
  for (Verb v : sq.verbs()) moves += v == Verb::Move;
  EXPECT_EQ(moves, 4);
  // Curves are flattened first; an unusable pattern leaves the path whole.
  Path curve;
  curve.move_to(0, 0);
  curve.cubic_to(10, 20, 30, 20, 40, 0);
  EXPECT_GT(dash_path(curve, {1, 1}, 0, 0.05).verbs().size(), 20u);
  EXPECT_EQ(dash_path(curve, {}, 0, 0.05), curve);
}

namespace {

// Rows (at column x) and columns (at row y) holding ink on a surface.
int ink_run(RasterSurface& s, int x, int y, bool vertical) {
  int n = 0;
  const int len = vertical ? s.height() : s.width();
  for (int i = 0; i < len; ++i) n += (vertical ? premul_at(s, x, i) : premul_at(s, i, y)).a > 0.3;
  return n;
}

// A rectangle 1..9 by 15..85 in user space under scale(10, 0.1) (which Cairo on its own takes
// for a unit scale): device 10..90 by 1.5..8.5.
void draw_squeezed_box(Canvas& c, double floor) {
  c.concat(Matrix::scale(10, 0.1));
  Paint p = Paint::stroked(Color4f{0, 0, 0, 1}, 1);
  p.stroke.min_device_width = floor;
  c.draw_rect(Rect{1, 15, 9, 85}, p);
}

}  // namespace

TEST(GfxStrokePen, RasterStrokesWithTheEllipse) {
  auto plain = gfxtest::surface(100, 12);
  draw_squeezed_box(plain->canvas(), 0);
  // Upright sides are the pen's 10 pixels wide; the flat sides a tenth of a pixel (faint).
  EXPECT_EQ(ink_run(*plain, 50, 5, false), 20);
  EXPECT_EQ(ink_run(*plain, 50, 5, true), 0);
  EXPECT_NEAR(premul_at(*plain, 50, 1).a, 0.1, 0.02);
  auto floored = gfxtest::surface(100, 12);
  draw_squeezed_box(floored->canvas(), 1);
  EXPECT_EQ(ink_run(*floored, 50, 5, false), 20);  // the wide direction is left alone
  EXPECT_EQ(ink_run(*floored, 50, 5, true), 2);    // one pixel for each flat side
  // A dashed line under the widened pen keeps its user-space pattern: 2 on, 2 off along x.
  auto dashed = gfxtest::surface(100, 12);
  dashed->canvas().concat(Matrix::scale(10, 0.1));
  Paint p = Paint::stroked(Color4f{0, 0, 0, 1}, 1);
  p.stroke.min_device_width = 1;
  p.stroke.dashes = {2, 2};
  Path line;
  line.move_to(0, 55);
  line.line_to(10, 55);
  dashed->canvas().draw_path(line, p);
  EXPECT_EQ(ink_run(*dashed, 0, 5, false), 60);  // [0,20) [40,60) [80,100)
  EXPECT_GT(premul_at(*dashed, 10, 5).a, 0.9);
  EXPECT_EQ(premul_at(*dashed, 30, 5).a, 0);
}

TEST(GfxStrokePen, TraceAndBoundsSeeTheEllipse) {
  TraceDevice trace;
  Canvas tc(&trace, IRect{0, 0, 100, 12});
  draw_squeezed_box(tc, 1);
  EXPECT_NE(trace.text().find("min-device-width=1 "), std::string::npos) << trace.text();

  BoundsDevice bounds(IRect{0, 0, 1000, 1000});
  Canvas bc(&bounds, IRect{0, 0, 1000, 1000});
  bc.translate(100, 100);
  draw_squeezed_box(bc, 0);
  // x: 110..190 widened by 5 (half the pen) times the miter limit 4, plus a pixel; y:
  // 101.5..108.5 by 0.05 x 4 + 1.
  const Rect b = bounds.bounds();
  EXPECT_NEAR(b.x0, 110 - 21, 1e-9);
  EXPECT_NEAR(b.x1, 190 + 21, 1e-9);
  EXPECT_NEAR(b.y0, 101.5 - 1.2, 1e-9);
  EXPECT_NEAR(b.y1, 108.5 + 1.2, 1e-9);
}

TEST(GfxStrokePen, PdfDeviceWritesTheSamePen) {
  if (!testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  PdfDocument doc;
  Canvas* c = doc.begin_page(100, 12);
  ASSERT_TRUE(c);
  c->draw_rect(Rect{0, 0, 100, 12}, Paint::fill(Color4f{1, 1, 1, 1}));
  draw_squeezed_box(*c, 1);
  std::string pdf, err;
  ASSERT_TRUE(doc.close(&pdf, &err)) << err;
  const std::string dir = testshell::temp_dir("gfx-pen");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir + "/pen.pdf", std::ios::binary) << pdf;
  // pdftoppm draws the PDF at 72 dpi: one point, one pixel.
  const std::string cmd = "pdftoppm -r 72 -gray '" + dir + "/pen.pdf' '" + dir + "/pen' > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string pgm;
  ASSERT_TRUE(testshell::read_file(dir + "/pen-1.pgm", &pgm));
  testshell::remove_dir(dir);
  // P5 header, then 100 x 12 grey bytes.
  ASSERT_GT(pgm.size(), 1200u);
  const unsigned char* px = reinterpret_cast<const unsigned char*>(pgm.data() + pgm.size() - 1200);
  int row = 0, col = 0;
  for (int x = 0; x < 100; ++x) row += px[5 * 100 + x] < 128;
  for (int y = 0; y < 12; ++y) col += px[y * 100 + 50] < 128;
  EXPECT_EQ(row, 20);
  EXPECT_GE(col, 2);
  EXPECT_LE(col, 4);
}
