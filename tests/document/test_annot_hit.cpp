// Annotation hit shapes: built from the annotation rows of real files, tested on their stroke,
// interior and quads; and the geometry helpers on the cases where a box test would be wrong.
#include <gtest/gtest.h>

#include <cmath>

#include "common/corpus.h"
#include "doc_pdf.h"
#include "document/annot_hit.h"
#include "projection/layout.h"

namespace {

// Annotation shapes are built from PDF rows, then points on the canvas are tried against them with
// a tolerance, and each hit or miss is checked. shapes_of opens a corpus file and yields a shape
// and a bounding box per annotation at matching indexes, both in canvas coordinates, and the first
// test reads the two lists in step. The second test sets shape fields and rows by hand to reach
// edge cases, and the third calls the distance and polygon helpers directly.
struct PageShapes {
  std::unique_ptr<velo::Document> doc;
  std::vector<std::pair<pdfm::AnnotRecord, velo::AnnotHitShape>> shapes;
  std::vector<velo::Rect> boxes;
};

// The shapes of page 1's annotations, with their boxes, on the canvas of the one-column layout.
PageShapes shapes_of(const std::string& sub) {
  PageShapes out;
  velo::Error e;
  out.doc = velo::Document::initWithBytes(doctest_pdf::read_file(testcorpus::corpus_path(sub)), &e);
  EXPECT_TRUE(out.doc) << sub;
  // EXPECT does not stop the function, and ASSERT cannot be used where a value is returned, so a
  // failed open leaves here with empty lists that the callers' own checks then catch.
  if (!out.doc) return out;
  pdfm::Doc& doc = *out.doc->engineDocument();
  const pdfp::PagePlacement& p = out.doc->pagePlacements.at(0);
  const svgscene::Mat3 m = pdfp::page_matrix(doc, p.page);
  // The root of the determinant's size gives one length factor that holds for flipped and
  // quarter-turned pages too: a flip at scale 2 has determinant -4 and gives 2.
  const double scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
  const auto markups = pdfm::read_markups(doc, p.page);
  const auto text_markups = pdfm::read_text_markups(doc, p.page);
  for (const pdfm::AnnotRecord& entry : pdfm::list_annotations(doc, p.page)) {
    out.shapes.emplace_back(entry, velo::annot_hit_shape(entry, markups, text_markups, m, p.x, p.y, scale));
    // Two opposite corners are mapped, then offset by the page's placement. A flip or turn can
    // swap their order, hence the minimum and absolute difference below.
    const double x0 = m.map_x(entry.rect[0], entry.rect[1]) + p.x, y0 = m.map_y(entry.rect[0], entry.rect[1]) + p.y;
    const double x1 = m.map_x(entry.rect[2], entry.rect[3]) + p.x, y1 = m.map_y(entry.rect[2], entry.rect[3]) + p.y;
    out.boxes.push_back(velo::Rect{std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)});
  }
  return out;
}

TEST(AnnotHit, ShapesOfRealAnnotations) {
  VELO_REQUIRE_CORPUS();
  {
    PageShapes page = shapes_of("pdfjs/annotation-square-circle.pdf");
    int circles = 0;
    for (std::size_t i = 0; i < page.shapes.size(); ++i) {
      const velo::AnnotHitShape& s = page.shapes[i].second;
      const velo::Rect& b = page.boxes[i];
      if (s.kind != 4 || s.filled) continue;
      // Counted so that the loop cannot pass by skipping everything.
      ++circles;
      const double cx = b.x + b.width / 2, cy = b.y + b.height / 2;
      EXPECT_FALSE(s.hits(b, cx, cy, 2)) << "an unfilled circle's centre misses";
      const double h = s.strokeWidth / 2;
      // The stroke lies inside the box, so its middle is half a width in. From there a hit reaches
      // h plus the tolerance of 2: h + 1 is within, h + 6 beyond.
      const double outline_x = b.x + h;  // the leftmost point of the stroke's middle
      EXPECT_TRUE(s.hits(b, outline_x, cy, 2));
      EXPECT_TRUE(s.hits(b, outline_x + h + 1, cy, 2));
      EXPECT_FALSE(s.hits(b, outline_x + h + 6, cy, 2));
    }
    EXPECT_GT(circles, 0);
    bool square = false;
    for (const auto& [entry, s] : page.shapes) square = square || s.kind == 3;
    EXPECT_TRUE(square);
  }
  {
    PageShapes page = shapes_of("pdfjs/annotation-line.pdf");
    ASSERT_FALSE(page.shapes.empty());
    const velo::AnnotHitShape& s = page.shapes[0].second;
    ASSERT_EQ(s.kind, 2);
    const auto& p = s.paths[0];
    EXPECT_TRUE(s.hits(page.boxes[0], (p[0] + p[2]) / 2, (p[1] + p[3]) / 2, 1));
    EXPECT_EQ(velo::annot_shape_name(s.kind), "line");
  }
  {
    PageShapes page = shapes_of("pdfjs/annotation-ink-without-appearance.pdf");
    ASSERT_FALSE(page.shapes.empty());
    const velo::AnnotHitShape& s = page.shapes[0].second;
    ASSERT_EQ(s.kind, 1);
    EXPECT_TRUE(s.hits(page.boxes[0], s.paths[0][0], s.paths[0][1], 0));
  }
  {
    PageShapes page = shapes_of("pdfjs/annotation-highlight-without-appearance.pdf");
    ASSERT_FALSE(page.shapes.empty());
    const velo::AnnotHitShape& s = page.shapes[0].second;
    ASSERT_EQ(s.kind, 5);
    const auto& q = s.paths[0];
    // Corners 0 and 2 are opposite, as the path runs round the quad, so their midpoint is its
    // centre.
    EXPECT_TRUE(s.hits(page.boxes[0], (q[0] + q[4]) / 2, (q[1] + q[5]) / 2, 0)) << "inside the quad";
    EXPECT_FALSE(s.hits(page.boxes[0], q[0] - 50, q[1] - 50, 1));
  }
}

TEST(AnnotHit, SquaresRectanglesAndRows) {
  const velo::Rect box{100, 100, 50, 40};
  velo::AnnotHitShape square;
  square.kind = 3;
  square.strokeWidth = 4;
  EXPECT_FALSE(square.hits(box, 125, 120, 1));
  EXPECT_TRUE(square.hits(box, 102, 120, 1));
  // The stroke covers x 100 to 104, and the tolerance of 1 extends it to 105.
  EXPECT_TRUE(square.hits(box, 104.9, 120, 1));
  square.filled = true;
  EXPECT_TRUE(square.hits(box, 125, 120, 1));
  square.strokeWidth = 60;  // wider than the box: the box grown by the tolerance
  // Cleared so that the hit comes from the stroke, not the fill.
  square.filled = false;
  EXPECT_TRUE(square.hits(box, 125, 120, 1));
  velo::AnnotHitShape rect;
  EXPECT_TRUE(rect.hits(box, 150.999, 120, 1));
  EXPECT_FALSE(rect.hits(box, 151, 120, 1)) << "the far edge of the grown box is outside";
  velo::AnnotHitShape circle;
  circle.kind = 4;
  EXPECT_FALSE(circle.hits(box, 125, 120, 1));
  circle.filled = true;
  EXPECT_TRUE(circle.hits(box, 125, 120, 1));
  velo::AnnotHitShape odd;
  odd.kind = 9;
  // An unknown kind misses even with a tolerance that would cover the whole box, though its name
  // falls back to "rect".
  EXPECT_FALSE(odd.hits(box, 125, 120, 100));
  EXPECT_EQ(velo::annot_shape_name(9), "rect");

  // Rows the builder reads: an ink of single points stays a rectangle, 12 quad numbers one quad.
  pdfm::AnnotRecord ink_entry;
  ink_entry.kind = pdfm::AnnotMarkup;
  ink_entry.object_number = 7;
  pdfm::MarkupRow ink;
  ink.object_number = 7;
  ink.shape = pdfm::ShapeInk;
  // Neither stroke holds two whole points, the second having a stray third number, so there is no
  // segment to draw.
  ink.strokes = {{10, 10}, {20, 20, 30}};
  const svgscene::Mat3 flip{1, 0, 0, -1, 0, 792};
  EXPECT_EQ(velo::annot_hit_shape(ink_entry, {ink}, {}, flip, 0, 0, 1).kind, 0);
  pdfm::AnnotRecord tm_entry;
  tm_entry.kind = pdfm::AnnotTextMarkup;
  tm_entry.object_number = 8;
  pdfm::TextMarkupRow tm;
  tm.object_number = 8;
  tm.quad_points = {0, 10, 10, 10, 0, 0, 10, 0, 1, 2, 3, 4};
  const velo::AnnotHitShape quads = velo::annot_hit_shape(tm_entry, {}, {tm}, flip, 5, 5, 1);
  ASSERT_EQ(quads.kind, 5);
  ASSERT_EQ(quads.paths.size(), 1u);
  // The flip makes y 792 - y, then 5 is added: (0, 10) becomes (5, 787). The last two corners
  // trade places, since the row lists them in zigzag order and the path must go round. The four
  // leftover numbers are dropped.
  EXPECT_EQ(quads.paths[0], (std::vector<double>{5, 787, 15, 787, 15, 797, 5, 797}));
  EXPECT_TRUE(quads.filled);
}

TEST(AnnotHit, DistanceAndPolygonHelpers) {
  EXPECT_DOUBLE_EQ(velo::distance_to_segment(5, 5, 0, 0, 10, 0), 5);
  // The nearest point is clamped to the segment's start, giving a 3-4-5 triangle; the next case
  // has zero length and is measured to its single point.
  EXPECT_DOUBLE_EQ(velo::distance_to_segment(-3, 4, 0, 0, 10, 0), 5);
  EXPECT_DOUBLE_EQ(velo::distance_to_segment(3, 4, 0, 0, 0, 0), 5);
  // A lone point forms no segment, so the result is a huge distance that no ordinary tolerance
  // reaches.
  EXPECT_EQ(velo::distance_to_paths({{1, 1}}, 0, 0, true), 1e300);
  EXPECT_DOUBLE_EQ(velo::distance_to_paths({{0, 0, 10, 0, 10, 10}}, 0, 5, false), 5);
  // Closing adds the edge from (10, 10) back to (0, 0), whose nearest point to (2, 5) is (3.5,
  // 3.5). Left open, the answer would be 5.
  EXPECT_DOUBLE_EQ(velo::distance_to_paths({{0, 0, 10, 0, 10, 10}}, 2, 5, true), std::hypot(1.5, 1.5));
  // Two points enclose nothing, even for a point lying on the line between them.
  EXPECT_FALSE(velo::point_in_polygon({0, 0, 10, 0}, 5, 0));
  EXPECT_TRUE(velo::point_in_polygon({0, 0, 10, 0, 10, 10, 0, 10}, 5, 5));
  EXPECT_FALSE(velo::point_in_polygon({0, 0, 10, 0, 10, 10, 0, 10}, 15, 5));
}

}  // namespace
