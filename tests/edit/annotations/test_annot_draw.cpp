// What the interpreter draws after annotation edits: each new annotation paints inside its
// /Rect and nowhere else, a moved stored annotation is drawn where its override puts it, and a
// deleted one is not drawn.
#include <gtest/gtest.h>

#include <memory>

#include "annot_fixture.h"
#include "edit/annotations/annot_edit.h"
#include "pdf/interp/interp.h"
#include "platform/gfx/surface.h"

namespace {

// The surface side equals the page's side in points, so one pixel covers one point. The helpers
// below rely on this; another page size would need a scale in inside().
constexpr int kSize = 200;

// A blank 200 x 200 page with one stored square (object 5, appearance 6) over 20..60, 20..60.
std::string page_with_square() {
  // Object numbers follow the position in this list, so the fifth and sixth entries must stay the
  // annotation and its appearance.
  return testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources << >> /Contents 4 0 R "
      "/Annots [ 5 0 R ] >>",
      testpdf::stream_obj("", ""),
      "<< /Type /Annot /Subtype /Square /F 4 /Rect [ 20 20 60 60 ] /C [ 0 0 1 ] /AP << /N 6 0 R >> >>",
      testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [ 20 20 60 60 ]", "0 0 1 rg 20 20 40 40 re f"),
  });
}

// Each call draws page 0 onto a fresh surface, so two results can be compared byte for byte.
std::vector<uint8_t> render(pdfm::Doc& doc) {
  auto surface = gfx::RasterSurface::make(kSize, kSize);
  // Opaque white makes an unpainted pixel four bytes of 255, which the tests use as their blank
  // reference.
  surface->canvas().clear(gfx::Color4f{1, 1, 1, 1});
  pdfi::RenderOptions options;
  options.draw_annotations = true;
  pdfi::RenderInfo info;
  pdfi::draw_page(doc, 0, &surface->canvas(), &options, &info);
  return surface->read_rgba();
}

// Compares all four channels of one pixel. Both buffers must hold kSize x kSize x 4 bytes and x
// and y must lie below kSize, as nothing is checked here.
bool changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4;
  for (int c = 0; c < 4; ++c)
    if (a[i + static_cast<size_t>(c)] != b[i + static_cast<size_t>(c)]) return true;
  return false;
}

// Pixel rows run top-down; a PDF rectangle (page y up) grown by one pixel for anti-aliasing.
bool inside(const pdfm::Rect4& r, int x, int y) {
  // Pixel centres are tested: row 0 maps to page y 199.5 and row 199 to 0.5.
  const double px = x + 0.5, py = kSize - (y + 0.5);
  return px >= r.x0 - 1 && px <= r.x1 + 1 && py >= r.y0 - 1 && py <= r.y1 + 1;
}

int changed_in(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const pdfm::Rect4& r) {
  int n = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (inside(r, x, y) && changed(a, b, x, y)) ++n;
  return n;
}

int changed_outside(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const std::vector<pdfm::Rect4>& rects) {
  int n = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // A pixel within several rectangles is skipped just once, so overlapping rectangles are
      // fine.
      bool in = false;
      for (const auto& r : rects) in = in || inside(r, x, y);
      if (!in && changed(a, b, x, y)) ++n;
    }
  return n;
}

}  // namespace

TEST(AnnotDraw, NewAnnotationsPaintOnlyInsideTheirRects) {
  pdfm::Doc doc;
  annotfix::open_bytes(doc, page_with_square());
  const auto before = render(doc);
  std::vector<pdfm::Rect4> rects;
  // The ASSERT leaves only this lambda, not the test; the size check after the adds stops the test
  // if one failed.
  const auto add = [&](const pdfm::MarkupResult& r) {
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<pdfm::AnnotRecord> list = pdfm::list_annotations(doc, 0);
    // The rectangle is read back from the listing because lines, ink and text markup store a /Rect
    // larger than the coordinates passed in.
    for (const auto& rec : list)
      if (rec.object_number == r.object_number) rects.push_back({rec.rect[0], rec.rect[1], rec.rect[2], rec.rect[3]});
  };
  // The areas overlap neither each other nor the stored square, so each count below belongs to one
  // annotation.
  add(pdfm::add_square(doc, 0, pdfm::Rect4{100, 100, 140, 130}, 1, 0, 0, 2));
  add(pdfm::add_circle(doc, 0, pdfm::Rect4{150, 150, 190, 190}, 0, 0.5, 0, 3));
  add(pdfm::add_line(doc, 0, 80, 170, 120, 190, 0, 0, 0, 1));
  add(pdfm::add_ink(doc, 0, {{150, 20}, {170, 40}, {190, 20}}, 0, 0, 1, 2));
  add(pdfm::add_text_markup(doc, 0, pdfm::kHighlight, {20, 120, 60, 120, 20, 100, 60, 100}, 1, 1, 0));
  add(pdfm::add_text_markup(doc, 0, pdfm::kStrikeOut, {20, 160, 60, 160, 20, 140, 60, 140}, 1, 0, 0));
  ASSERT_EQ(rects.size(), 6u);
  const auto after = render(doc);
  for (const auto& r : rects) EXPECT_GT(changed_in(before, after, r), 10) << r.x0 << " " << r.y0;
  EXPECT_EQ(changed_outside(before, after, rects), 0);

  // Undoing every add draws the page as it was.
  while (doc.journal().undo(doc, nullptr)) {
  }
  // The stored square is part of this comparison too, so undo must neither leave traces nor lose
  // it.
  EXPECT_EQ(render(doc), before);
}

TEST(AnnotDraw, MovedAndDeletedStoredAnnotations) {
  pdfm::Doc doc;
  annotfix::open_bytes(doc, page_with_square());
  const auto before = render(doc);
  const pdfm::Rect4 old_rect{20, 20, 60, 60}, new_rect{120, 20, 160, 60};
  // The square covers 40 x 40 = 1600 pixels, so a limit of 1000 leaves room while still proving
  // that it is filled.
  EXPECT_GT(changed_in(render(doc), std::vector<uint8_t>(before.size(), 255), old_rect), 1000);

  const auto list = pdfm::list_annotations(doc, 0);
  ASSERT_EQ(list.size(), 1u);
  ASSERT_TRUE(pdfm::move_annotation(doc, 0, list[0], 100, 0).ok);
  const auto moved = render(doc);
  EXPECT_GT(changed_in(before, moved, old_rect), 1000);
  EXPECT_GT(changed_in(before, moved, new_rect), 1000);
  EXPECT_EQ(changed_outside(before, moved, {old_rect, new_rect}), 0);

  std::string error;
  // The record is read again after the move, so that the delete starts from the current state.
  ASSERT_TRUE(pdfm::delete_annotation(doc, 0, pdfm::list_annotations(doc, 0)[0], &error)) << error;
  const auto blank = render(doc);
  // Both places must be white: neither the moved body nor the one in the file may still be drawn.
  EXPECT_EQ(changed_in(blank, std::vector<uint8_t>(before.size(), 255), new_rect), 0);
  EXPECT_EQ(changed_in(blank, std::vector<uint8_t>(before.size(), 255), old_rect), 0);
}
