// Pictures of baked objects and annotations: sizes, transparency, the caps on their size, the
// segmentation cache's key and the renderer's picture cache.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pdf/model/content.h"
#include "projection/page_surface.h"
#include "projection/proxy.h"
#include "projection/registry.h"
#include "projection_test_util.h"

namespace {

const char* kImage = "<< /XObject << /Im 5 0 R >> >>";

std::string gray_image(int w, int h, unsigned char value) {
  return testpdf::stream_obj("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                 std::to_string(h) + " /ColorSpace /DeviceGray /BitsPerComponent 8",
                             std::string(static_cast<size_t>(w * h), static_cast<char>(value)));
}

// Unpremultiplied RGBA of one pixel.
std::uint32_t pixel(const gfx::ImagePtr& img, int x, int y) {
  const std::vector<std::uint8_t> rgba = img->read_rgba();
  const std::uint8_t* p = &rgba[(static_cast<size_t>(y) * img->width() + x) * 4];
  return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The page group's baked rectangle of an object.
pdfp::PageRect projected_rect(pdfm::Doc& doc, const std::string& oid) {
  std::string group, defs;
  pdfp::project_page(doc, 1, 0, 0, 6, true, &group, &defs);
  const std::string img = projtest::element_with(group, "data-pdf-baked", oid);
  auto num = [&](const char* name) {
    const auto v = projtest::attr_values(img, name);
    return v.empty() ? -1.0 : std::stod(v[0]);
  };
  return pdfp::PageRect{num("x"), num("y"), num("width"), num("height")};
}

}  // namespace

TEST(PageSurface, AnObjectFillsExactlyItsProjectedRectangle) {
  auto doc = projtest::open_one_page(kImage, "q 100 0 0 50 10.3 20.6 cm /Im Do Q", {gray_image(2, 2, 0)});
  const pdfp::PageRect r = projected_rect(*doc, "p0/1");
  for (double scale : {1.0, 2.0, 0.37}) {
    const pdfp::BakedPicture p = pdfp::render_object_picture(*doc, "p0/1", scale);
    ASSERT_TRUE(p.image);
    EXPECT_EQ(p.scale, scale);
    EXPECT_EQ(p.box.x, r.x);
    EXPECT_EQ(p.box.width, r.width);
    EXPECT_EQ(p.image->width(), static_cast<int>(std::ceil(r.width * scale)));
    EXPECT_EQ(p.image->height(), static_cast<int>(std::ceil(r.height * scale)));
  }
  const pdfp::BakedPicture p = pdfp::render_object_picture(*doc, "p0/1", 2);
  // The margin of 4 units around the image stays transparent; the image is black.
  EXPECT_EQ(pixel(p.image, 2, 2) & 0xff, 0u);
  EXPECT_EQ(pixel(p.image, p.image->width() / 2, p.image->height() / 2), 0x000000ffu);
}

TEST(PageSurface, MalformedIdsAndScales) {
  auto doc = projtest::open_one_page(kImage, "/Im Do", {gray_image(1, 1, 0)});
  for (const char* oid : {"p0/", "p0", "x0/0", "p0/0/1", "p1/0", "p-1/0", "p0/9", "p0/a9", "p0/-1", ""})
    EXPECT_FALSE(pdfp::render_page_surface(*doc, oid, 1)) << oid;
  EXPECT_FALSE(pdfp::render_page_surface(*doc, "p0/0", 0));
  EXPECT_FALSE(pdfp::render_page_surface(*doc, "p0/0", -1));
  EXPECT_FALSE(pdfp::render_page_surface(*doc, "p0/0", NAN));
  EXPECT_TRUE(pdfp::render_page_surface(*doc, "p0/0", 1));
  EXPECT_TRUE(pdfp::render_page_surface(*doc, "p 0/0", 1));  // a plain decimal reading skips spaces
}

TEST(PageSurface, ATinyBoxStillGetsOnePixel) {
  const pdfc::Segmentation segs = projtest::path_segmentation({10, 10, 10.4, 10.2}, pdfc::OpCode::f);
  pdfp::PageRect r;
  ASSERT_TRUE(pdfp::object_box(segs, 0, svgscene::Mat3{}, 5, 5, &r));
  // Entirely outside a 5x5 page: the 1x1 rectangle at the clamped corner.
  EXPECT_EQ(r.x, 4);
  EXPECT_EQ(r.y, 4);
  EXPECT_EQ(r.width, 1);
  auto doc = projtest::open_one_page("<< >>", "q 0.4 0 0 0.4 10 10 cm 0 0 1 1 re f Q");
  const pdfp::BakedPicture p = pdfp::render_object_picture(*doc, "p0/1", 1);
  ASSERT_TRUE(p.image);
  EXPECT_EQ(p.image->width(), 9);  // 0.4 wide plus the margin of 4 on both sides
}

// The picture of a box-less object is cut by its clip chain, and the biggest ones are drawn at a
// lower scale that the result reports.
TEST(PageSurface, PicturesAreBounded) {
  auto doc = projtest::open_bytes(testpdf::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] /Resources << /Shading << /S 5 0 R >> >> "
       "/Contents 4 0 R >>",
       testpdf::stream_obj("", "q 100 100 50 20 re W n /S sh Q /S sh"),
       "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
       "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"}));
  const pdfp::BakedPicture clipped = pdfp::render_object_picture(*doc, "p0/1", 4);
  ASSERT_TRUE(clipped.image);
  EXPECT_EQ(clipped.box.width, 58);
  EXPECT_EQ(clipped.box.height, 28);
  EXPECT_EQ(clipped.scale, 4);
  const pdfp::BakedPicture page = pdfp::render_object_picture(*doc, "p0/3", 4);
  ASSERT_TRUE(page.image);
  EXPECT_EQ(page.box.width, 14400);
  EXPECT_LT(page.scale, 4);
  EXPECT_LE(page.image->width(), pdfp::kMaxSurfaceSide);
  EXPECT_LE(static_cast<int64_t>(page.image->width()) * page.image->height(), pdfp::kMaxSurfacePixels);
  EXPECT_EQ(page.image->width(), static_cast<int>(std::ceil(14400 * page.scale)));
}

TEST(PageSurface, AnnotationsAndText) {
  const std::string ap =
      testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 100 50]", "0 0 1 rg 0 0 100 50 re f");
  auto doc = projtest::open_bytes(testpdf::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] "
       "/Resources << /Font << /F1 7 0 R >> >> >>",
       testpdf::stream_obj("", "BT /F1 30 Tf 100 400 Td (Baked) Tj ET"),
       "<< /Type /Annot /Subtype /Square /Rect [100 100 200 150] /AP << /N 6 0 R >> >>", ap,
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  const pdfp::BakedPicture a = pdfp::render_object_picture(*doc, "p0/a0", 2);
  ASSERT_TRUE(a.image);
  EXPECT_EQ(a.image->width(), 216);
  EXPECT_EQ(a.image->height(), 116);
  EXPECT_EQ(pixel(a.image, 108, 58), 0x0000ffffu);
  EXPECT_EQ(pixel(a.image, 2, 2) & 0xff, 0u);
  // A text object's picture covers its traced glyphs, as the projection's rectangle does.
  const pdfp::BakedPicture t = pdfp::render_object_picture(*doc, "p0/0", 1);
  ASSERT_TRUE(t.image);
  EXPECT_LT(t.box.width, 200);
  EXPECT_GT(t.box.width, 50);
  EXPECT_LT(t.box.height, 40);
}

// The step count and cursor repeat after an undo and a new edit; the picture must follow the
// document, not the repeated numbers.
TEST(PageSurface, AnUndoThenAnEditDrawsTheNewObject) {
  auto doc = projtest::open_one_page("<< >>", "1 0 0 rg 0 0 100 100 re f");
  ASSERT_TRUE(doc->parse_page(0, nullptr));
  auto recolour = [&](const char* text) {
    pdfm::JournalEntry e;
    e.kind = pdfm::JournalEntry::ContentSplice;
    e.splice_page = 0;
    e.splice_first = 0;
    e.splice_removed = {doc->page(0).content->ops[0]};
    e.splice_inserted = pdfc::parse_content(text).ops;
    pdfm::JournalStep step;
    step.label = "Recolour";
    step.entries.push_back(e);
    doc->journal().commit(*doc, std::move(step));
  };
  auto centre = [&] {
    const gfx::ImagePtr img = pdfp::render_page_surface(*doc, "p0/1", 1);
    return img ? pixel(img, img->width() / 2, img->height() / 2) : 0u;
  };
  pdfp::PictureCache cache;
  auto cached_centre = [&] {
    const gfx::ImagePtr img = cache.get(*doc, "p0/1", 1).image;
    return img ? pixel(img, img->width() / 2, img->height() / 2) : 0u;
  };
  EXPECT_EQ(centre(), 0xff0000ffu);
  EXPECT_EQ(cached_centre(), 0xff0000ffu);
  recolour("0 1 0 rg ");  // green, then undone
  EXPECT_EQ(centre(), 0x00ff00ffu);
  EXPECT_EQ(cached_centre(), 0x00ff00ffu);
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  recolour("0 0 1 rg ");  // blue: one step, cursor 1, as when green was drawn
  EXPECT_EQ(centre(), 0x0000ffffu);
  EXPECT_EQ(cached_centre(), 0x0000ffffu);
  // A new document at the same address is another document.
  doc->open(nullptr, testpdf::one_page_pdf("<< >>", "0 0 0 rg 0 0 100 100 re f"), "");
  EXPECT_EQ(centre(), 0x000000ffu);
  EXPECT_EQ(cached_centre(), 0x000000ffu);
}

TEST(PageSurface, TheRenderersCacheIsBoundedInBytes) {
  auto doc = projtest::open_one_page("<< >>", "0 0 100 100 re f 0 0 50 50 re f");
  const size_t one = 108 * 108 * 4;  // an opaque square picture of the first object
  pdfp::PictureCache cache(one * 2);
  cache.get(*doc, "p0/0", 1);
  EXPECT_EQ(cache.size(), 1u);
  cache.get(*doc, "p0/0", 1);
  EXPECT_EQ(cache.size(), 1u);
  cache.get(*doc, "p0/0", 2);  // four times the bytes: past the budget, not kept
  EXPECT_EQ(cache.size(), 1u);
  cache.get(*doc, "p0/1", 1);
  cache.get(*doc, "p0/1", 1.5);
  EXPECT_LE(cache.bytes(), one * 2);
  EXPECT_GE(cache.size(), 1u);
  cache.clear();
  EXPECT_EQ(cache.bytes(), 0u);
}

TEST(PageSurface, ThroughTheRegistry) {
  auto doc = projtest::open_one_page(kImage, "/Im Do", {gray_image(1, 1, 0)});
  pdfp::PictureCache cache;
  const int32_t id = pdfp::register_page_renderer(
      [&](const std::string& key, double scale) { return cache.get(*doc, key, scale).image; });
  std::string group, defs;
  pdfp::project_page(*doc, id, 0, 0, 6, true, &group, &defs);
  const auto links = projtest::attr_values(group, "data-idml-link");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_TRUE(pdfp::resolve_object_link(links[0], 1));
  pdfp::release_page_renderer(id);
}
