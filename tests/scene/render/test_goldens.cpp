// Pixels computed by hand: knockout groups, modulate, dash ends on corners, aligned strokes,
// non-scaling strokes and opacity layers, drawn on a raster canvas.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "render_fixture.h"

namespace {

using scenetest::DrawOptions;
using scenetest::draw_svg;
using scenetest::svg_doc;

// Unpremultiplied 0xAARRGGBB compared channel by channel within `tol` (rounding of the
// rasteriser's premultiplied arithmetic).
::testing::AssertionResult near(uint32_t got, uint32_t want, int tol = 2) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
    if (std::abs(a - b) > tol) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "got %08X, want %08X", got, want);
      return ::testing::AssertionFailure() << buf;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Goldens, KnockoutPairAtHalfOpacity) {
  const std::string members =
      "<rect x='10' y='10' width='50' height='50' fill='#f00' opacity='0.5'/>"
      "<rect x='40' y='40' width='50' height='50' fill='#00f' opacity='0.5'/>";
  const auto ko = draw_svg(svg_doc("<g data-lumo-knockout='1'>" + members + "</g>"));
  EXPECT_TRUE(near(ko.argb(20, 20), 0x80FF0000));  // the first alone, at 128/255
  EXPECT_TRUE(near(ko.argb(50, 50), 0x800000FF));  // only the second shows where they overlap
  EXPECT_TRUE(near(ko.argb(80, 80), 0x800000FF));
  EXPECT_TRUE(near(ko.argb(5, 5), 0));
  // An ordinary group lets the first show through the second: alpha 1 - 0.5 x 0.5.
  const auto plain = draw_svg(svg_doc("<g>" + members + "</g>"));
  EXPECT_TRUE(near(plain.argb(50, 50), 0xC05500AA, 3));
  // PDF output never knocks out.
  DrawOptions pdf;
  pdf.pdf_output = true;
  EXPECT_TRUE(near(draw_svg(svg_doc("<g data-lumo-knockout='1'>" + members + "</g>"), pdf).argb(50, 50), 0xC05500AA, 3));
}

TEST(Goldens, Modulate) {
  const auto d = draw_svg(svg_doc("<rect width='100' height='100' fill='rgb(200,100,50)'/>"
                                  "<rect x='20' y='20' width='40' height='40' fill='rgb(128,255,0)' "
                                  "data-lumo-blend='modulate'/>"));
  // Source times destination in every channel: (200 x 128 / 255, 100 x 1, 50 x 0), alpha 1.
  EXPECT_TRUE(near(d.argb(40, 40), 0xFF646400));
}

TEST(Goldens, DashEndsOnCorners) {
  // A 60-unit square stroked 10 wide; every corner falls on a dash end.
  const std::string rect = "<rect x='20' y='20' width='60' height='60' fill='none' stroke='#00f' stroke-width='10' ";
  // Gaps of zero length: the dash that ends at a corner and the next are not joined (the outer
  // corner square stays empty), but the last dash runs into the first where the square closes.
  const auto butted = draw_svg(svg_doc(rect + "stroke-dasharray='20 0'/>"));
  EXPECT_EQ(butted.argb(83, 17), 0u);
  EXPECT_TRUE(near(butted.argb(17, 17), 0xFF0000FF));
  EXPECT_TRUE(near(butted.argb(50, 20), 0xFF0000FF));
  // Round dots of zero length: one on a corner is a disc, without the corner's miter.
  const auto dots = draw_svg(svg_doc(rect + "stroke-dasharray='0 20' stroke-linecap='round'/>"));
  EXPECT_EQ(dots.argb(84, 16), 0u);
  EXPECT_TRUE(near(dots.argb(80, 20), 0xFF0000FF));
  EXPECT_TRUE(near(dots.argb(40, 20), 0xFF0000FF));
  EXPECT_EQ(dots.argb(50, 20), 0u);
}

TEST(Goldens, InsideAndOutsideStrokes) {
  const char* rect = "<rect x='20' y='20' width='40' height='40' fill='#0f0' stroke='#f00' stroke-width='4' ";
  const auto inside = draw_svg(svg_doc(std::string(rect) + "data-lumo-stroke-align='inside'/>"));
  EXPECT_EQ(inside.stats.aligned_strokes, 1);
  EXPECT_TRUE(near(inside.argb(18, 40), 0));
  EXPECT_TRUE(near(inside.argb(20, 40), 0xFFFF0000));
  EXPECT_TRUE(near(inside.argb(23, 40), 0xFFFF0000));
  EXPECT_TRUE(near(inside.argb(24, 40), 0xFF00FF00));
  const auto outside = draw_svg(svg_doc(std::string(rect) + "data-lumo-stroke-align='outside'/>"));
  EXPECT_TRUE(near(outside.argb(15, 40), 0));
  EXPECT_TRUE(near(outside.argb(16, 40), 0xFFFF0000));
  EXPECT_TRUE(near(outside.argb(19, 40), 0xFFFF0000));
  EXPECT_TRUE(near(outside.argb(20, 40), 0xFF00FF00));
  // An open path is clipped as if closed.
  const auto open = draw_svg(svg_doc("<path d='M20 20 H60 V60' fill='none' stroke='#f00' stroke-width='4' "
                                     "data-lumo-stroke-align='inside'/>"));
  EXPECT_TRUE(near(open.argb(40, 21), 0xFFFF0000));
  EXPECT_TRUE(near(open.argb(40, 18), 0));
}

TEST(Goldens, NonScalingStrokeAtPixelSizeQuarter) {
  // Zoom 4 (pixel size 0.25) and a transform scaling by 2: a stroke 2 wide stays 2 device
  // pixels; its dashes of 8 scale by the same 0.125 to 8 device pixels.
  DrawOptions o;
  o.matrix = svgscene::Mat3::scale(4, 4);
  o.pixel_size = 0.25;
  const auto d = draw_svg(svg_doc("<g transform='scale(2)'><line x1='0' y1='5' x2='12' y2='5' stroke='#000' "
                                  "stroke-width='2' stroke-dasharray='8 8' vector-effect='non-scaling-stroke'/></g>"),
                          o);
  EXPECT_EQ(d.stats.non_scaling_strokes, 1);
  EXPECT_TRUE(near(d.argb(4, 38), 0));
  EXPECT_TRUE(near(d.argb(4, 39), 0xFF000000));
  EXPECT_TRUE(near(d.argb(4, 40), 0xFF000000));
  EXPECT_TRUE(near(d.argb(4, 41), 0));
  EXPECT_TRUE(near(d.argb(12, 39), 0));
  EXPECT_TRUE(near(d.argb(20, 40), 0xFF000000));
  // The same line without the effect: 2 x 2 x 4 = 16 device pixels wide, dashes of 64.
  const auto scaled = draw_svg(svg_doc("<g transform='scale(2)'><line x1='0' y1='5' x2='12' y2='5' stroke='#000' "
                                       "stroke-width='2' stroke-dasharray='8 8'/></g>"),
                               o);
  EXPECT_TRUE(near(scaled.argb(12, 33), 0xFF000000));
  EXPECT_TRUE(near(scaled.argb(12, 46), 0xFF000000));
}

TEST(Goldens, OpacityLayerAlpha) {
  const auto d = draw_svg(svg_doc("<g opacity='0.5'><rect width='50' height='50' fill='#fff'/>"
                                  "<rect x='25' width='50' height='50' fill='#fff'/></g>"));
  // One layer for the group: the overlap is not darker than the rest.
  EXPECT_EQ(d.argb(10, 10), 0x80FFFFFFu);
  EXPECT_EQ(d.argb(30, 10), 0x80FFFFFFu);
  const auto shape = draw_svg(svg_doc("<rect width='50' height='50' fill='#fff' opacity='0.5' fill-opacity='0.5'/>"));
  EXPECT_TRUE(near(shape.argb(10, 10), 0x40FFFFFF, 1));
}

}  // namespace
