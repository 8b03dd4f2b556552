// Placing images through the edit itself: the objects minted and their texts, the operators
// written (under an ambient matrix and state, on a turned page, for an EXIF-oriented JPEG), undo
// and redo, and every refusal leaving nothing alive behind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "edit/objects/image_intake.h"
#include "edit/objects/place_image.h"
#include "objects_test_util.h"
#include "place_test_util.h"

namespace {

using objtest::content_of;
using objtest::one_page;

// 2 x 2 RGBA: red, green / blue, white; the white pixel at alpha 128.
std::string rgba_png() {
  // The lengths are given because the data contains zero bytes, at which a plain literal would be
  // cut short. Each row is one filter byte and two RGBA pixels: 1 + 2 * 4 = 9 bytes.
  const std::string raw = std::string("\0\xff\0\0\xff\0\xff\0\xff", 9) + std::string("\0\0\0\xff\xff\xff\xff\xff\x80", 9);
  // Colour type 6 is RGB with alpha, the kind that has to be split into an image and a mask.
  return placetest::png(2, 2, 6, raw);
}

// The default rectangle turns up below as the matrix 100 0 0 50 10 20, since width and height
// scale the unit square and x and y move it.
pdfw::InsertImageSpec image_insert(std::string bytes, double x = 10, double y = 20, double w = 100, double h = 50) {
  return placetest::spec_into<pdfw::InsertImageSpec>(std::move(bytes), x, y, w, h);
}

// Undone objects stay in the list with `alive` cleared, so the size of the list would count them
// too. Adding the flag counts just the live ones.
size_t alive_count(const pdfm::Doc& doc) {
  size_t n = 0;
  for (const pdfm::MintedObject& m : doc.model.minted) n += m.alive;
  return n;
}

// The failure is recorded but does not stop the test; the comparison at the caller then fails as
// well and shows what came out.
std::string inflated(const std::string& z) {
  std::string out;
  EXPECT_TRUE(pdfw::inflate_bytes(z, &out));
  return out;
}

TEST(PlaceImage, PngBecomesAnImageWithItsMaskInTheRect) {
  auto doc = one_page("0 0 1 rg 0 0 50 50 re f\n");
  const std::string before = content_of(*doc);
  const pdfw::WbResult r = pdfw::insert_image_object(*doc, 0, image_insert(rgba_png()));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Place Image");
  // The returned id must name the image as a new segmentation of the page sees it, because a
  // caller uses it to select what was placed.
  EXPECT_EQ(r.new_oid, objtest::oid_of_kind(*doc, pdfc::SegmentKind::ImageXObject));
  // An image is drawn into the unit square, which cm stretches over the rectangle. The q and Q
  // keep that matrix away from content added later.
  EXPECT_EQ(content_of(*doc), before + "q\n100 0 0 50 10 20 cm\n/LM_Im0 Do\nQ\n");

  ASSERT_EQ(doc->model.minted.size(), 2u);
  // The mask is minted first because the image's dictionary has to quote its object number in
  // /SMask.
  const pdfm::MintedObject& mask = doc->model.minted[0];
  const pdfm::MintedObject& image = doc->model.minted[1];
  EXPECT_EQ(mask.text, "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                       "/BitsPerComponent 8 /Filter /FlateDecode /Length " +
                           std::to_string(mask.stream.size()) + " >>");
  EXPECT_EQ(image.text, "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                        "/BitsPerComponent 8 /Filter /FlateDecode /SMask " +
                            std::to_string(mask.number) + " 0 R /Length " + std::to_string(image.stream.size()) + " >>");
  // One alpha byte per pixel, row by row, without the filter bytes: three opaque pixels and then
  // 0x80, which is 128.
  EXPECT_EQ(inflated(mask.stream), std::string("\xff\xff\xff\x80", 4));
  // The colour samples alone: 4 pixels of 3 bytes make 12, with filter bytes and alpha taken out.
  EXPECT_EQ(inflated(image.stream), std::string("\xff\0\0\0\xff\0\0\0\xff\xff\xff\xff", 12));
  EXPECT_TRUE(mask.alive && image.alive);
  ASSERT_EQ(doc->page(0).added_resources.size(), 1u);
  EXPECT_EQ(doc->page(0).added_resources[0].name, "/LM_Im0");
  // Index 1 is the image. The mask gets no name on the page, since it is reached through the
  // image's /SMask.
  EXPECT_EQ(doc->page(0).added_resources[0].minted_index, 1);

  // Undo takes everything back to the bytes before; redo brings it again.
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  EXPECT_EQ(content_of(*doc), before);
  EXPECT_EQ(alive_count(*doc), 0u);
  // Beyond the content, the name must leave the page's resources, or it would point at a dead
  // object.
  EXPECT_EQ(doc->page(0).resources().xobject.count("/LM_Im0"), 0u);
  ASSERT_TRUE(doc->journal().redo(*doc, nullptr));
  // Both objects have to come back. If only the image revived, its /SMask would refer to a dead
  // mask.
  EXPECT_EQ(alive_count(*doc), 2u);

  // A second image gets the next name; an opaque one has no mask.
  const std::string opaque = placetest::rgb_png(3, 1, [](uint32_t, uint32_t) { return 0x102030u; });
  const pdfw::WbResult second = pdfw::insert_image_object(*doc, 0, image_insert(opaque, 200, 200, 30, 10));
  ASSERT_TRUE(second.ok) << second.message;
  EXPECT_NE(content_of(*doc).find("/LM_Im1 Do"), std::string::npos);
  // The image is minted last whether or not it has a mask, so back() is the image in both cases.
  EXPECT_EQ(doc->model.minted.back().text.find("/SMask"), std::string::npos);
}

TEST(PlaceImage, JpegRidesDctDecodeByteForByte) {
  // The left half is red and the right half blue, giving a three-component file; the grey one
  // below covers the single-component case.
  const std::string colour = placetest::rgb_jpeg(16, 8, [](uint32_t x, uint32_t) { return x < 8 ? 0xff0000u : 0xffu; });
  std::vector<uint8_t> grey_rows(16 * 8, 0x80);
  std::string grey;
  ASSERT_TRUE(jpeg_encode_memory(grey_rows.data(), 16, 8, 1, JCS_GRAYSCALE, 90, &grey));
  // The component count in the JPEG decides the colour space: three give /DeviceRGB and one gives
  // /DeviceGray.
  for (const auto& [bytes, space] : {std::pair{colour, "/DeviceRGB"}, std::pair{grey, "/DeviceGray"}}) {
    auto doc = one_page("");
    const pdfw::WbResult r = pdfw::insert_image_object(*doc, 0, image_insert(bytes));
    ASSERT_TRUE(r.ok) << r.message;
    // Just one object, because neither JPEG carries alpha and so there is no mask.
    ASSERT_EQ(doc->model.minted.size(), 1u);
    const pdfm::MintedObject& image = doc->model.minted[0];
    // The stream is the file itself. Decoding and encoding again would lose quality and change the
    // bytes.
    EXPECT_EQ(image.stream, bytes);
    EXPECT_EQ(image.text, std::string("<< /Type /XObject /Subtype /Image /Width 16 /Height 8 /ColorSpace ") + space +
                              " /BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(bytes.size()) + " >>");
  }
}

// The operators written: the rectangle under the ambient matrix, on turned pages and for a
// JPEG shown turned by its EXIF orientation.
TEST(PlaceImage, MatrixUnderAmbientSpaceTurnAndOrientation) {
  const std::string png = placetest::rgb_png(4, 2, [](uint32_t, uint32_t) { return 0xff00u; });
  {
    auto doc = one_page("2 0 0 2 0 0 cm\n");
    ASSERT_TRUE(pdfw::insert_image_object(*doc, 0, image_insert(png)).ok);
    // The page already scales by 2, so the matrix is written at half size: 50 and 25 become 100
    // and 50, and 5 10 becomes 10 20, which is the rectangle asked for.
    EXPECT_EQ(content_of(*doc), "2 0 0 2 0 0 cm\nq\n50 0 0 25 5 10 cm\n/LM_Im0 Do\nQ\n");
  }
  // The turned matrices still cover x 10 to 110 and y 20 to 70. For 90, x is 110 - 100v and y is
  // 20 + 50u for a point u, v of the unit square; only the direction of the picture changes, so
  // that it looks upright on the turned page.
  for (const auto& [rotate, cm] : {std::pair{90, "0 50 -100 0 110 20"}, std::pair{180, "-100 0 0 -50 110 70"},
                                   std::pair{270, "0 -50 100 0 10 70"}}) {
    SCOPED_TRACE(rotate);
    // The page dictionary is written out here because /Rotate has to sit in it.
    auto doc = objtest::open_bytes(testpdf::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
             " /Contents 4 0 R >>",
         testpdf::stream_obj("", "")}));
    const pdfw::WbResult r = pdfw::insert_image_object(*doc, 0, image_insert(png));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(content_of(*doc), std::string("q\n") + cm + " cm\n/LM_Im0 Do\nQ\n");
  }
  const std::string jpeg = placetest::rgb_jpeg(8, 8, [](uint32_t, uint32_t) { return 0xffu; });
  // Orientation 3 needs the same matrix as a page turned by 180, 6 the same as 270 and 8 the same
  // as 90. Orientation 2 is a mirror image: x runs from 110 back to 10 while y is untouched.
  for (const auto& [orientation, cm] : {std::pair{1, "100 0 0 50 10 20"}, std::pair{3, "-100 0 0 -50 110 70"},
                                        std::pair{6, "0 -50 100 0 10 70"}, std::pair{8, "0 50 -100 0 110 20"},
                                        std::pair{2, "-100 0 0 50 110 20"}}) {
    SCOPED_TRACE(orientation);
    auto doc = one_page("");
    const std::string bytes = placetest::with_exif_orientation(jpeg, orientation);
    ASSERT_TRUE(pdfw::insert_image_object(*doc, 0, image_insert(bytes)).ok);
    EXPECT_EQ(content_of(*doc), std::string("q\n") + cm + " cm\n/LM_Im0 Do\nQ\n");
    EXPECT_EQ(doc->model.minted[0].stream, bytes);  // the bytes stay; only the matrix turns them
  }
}

TEST(PlaceImage, AmbientAlphaIsResetInsideTheObject) {
  // Without a reset the new image would inherit 0.2 and look almost invisible. The gs that resets
  // it stands after q, so Q gives the 0.2 back to whatever follows.
  auto doc = one_page("/GS1 gs\n", "<< /ExtGState << /GS1 << /ca 0.2 /CA 0.2 >> >> >>");
  const pdfw::WbResult r = pdfw::insert_image_object(*doc, 0, image_insert(rgba_png()));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(content_of(*doc), "/GS1 gs\nq\n/LM_GS0 gs\n100 0 0 50 10 20 cm\n/LM_Im0 Do\nQ\n");
  const pdfc::Segmentation segs = pdfw::segment_page(*doc, 0);
  for (const pdfc::Segment& s : segs.segments) {
    if (s.kind == pdfc::SegmentKind::ImageXObject) {
      // Read back through the segmentation, which shows that the new state really takes effect at
      // the image and was not merely written.
      EXPECT_EQ(s.state.fill_alpha, 1);
    }
  }
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  // The extra graphics state belongs to the same step, so one undo removes it along with the image
  // and the mask.
  EXPECT_EQ(doc->page(0).resources().extgstate.count("/LM_GS0"), 0u);
  EXPECT_EQ(alive_count(*doc), 0u);
}

TEST(PlaceImage, RefusalsLeaveNothingBehind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* content;
    pdfw::InsertImageSpec spec;
    int page;
    const char* message;
  };
  // Takes the spec by value, so each row gets its own copy and the shared default stays without an
  // anchor.
  auto with_after = [](pdfw::InsertImageSpec s, const char* oid) {
    s.after_oid = oid;
    return s;
  };
  const std::string png = rgba_png();
  // The rows with a bad rectangle also have no image bytes and are refused for the rectangle,
  // which pins the order of the checks. In the clip row the clip ends at 10 10 while the image
  // would span 10 to 110 by 20 to 70.
  const std::vector<Case> cases = {
      {"", image_insert(png), 1, "page-invalid: no such page id"},
      {"", image_insert("", 0, 0, 0, 10), 0, "bad-geometry: destination rect must be finite with w,h > 0"},
      {"", image_insert("", 0, 0, 10, -1), 0, "bad-geometry: destination rect must be finite with w,h > 0"},
      {"", image_insert("", nan, 0, 10, 10), 0, "bad-geometry: destination rect must be finite with w,h > 0"},
      {"", image_insert("", 0, inf, 10, 10), 0, "bad-geometry: destination rect must be finite with w,h > 0"},
      {"", image_insert(""), 0, "image-unsupported: no image bytes"},
      {"", image_insert("GIF89a......................................"), 0, "image-unsupported: not a PNG (no signature)"},
      {"0 0 5 5 re f\n", with_after(image_insert(png), "p0/7"), 0, "oid-not-found: no CObj 'p0/7' on this page"},
      {"1 g\n0 0 5 5 re f\n", with_after(image_insert(png), "p0/0"), 0,
       "not-selectable: filler CObj (GStateRun) is not an insertion anchor"},
      {"q 0 0 10 10 re W n\n", image_insert(png), 0,
       "bad-geometry: the clip in force at the insertion point does not contain the destination rect"},
      {"0 0 0 0 0 0 cm\n", image_insert(png), 0, "singular-matrix: ambient CTM at the insertion point is not invertible"},
      // Minted before verification refuses: inside an unended text object the image is not one.
      {"BT /F1 12 Tf\n", image_insert(png), 0, "verify-failed: inserted ops did not segment as the placed ImageXObject"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The font is there for the row that opens a text object and uses /F1; the other rows do not
    // need it.
    auto doc = one_page(c.content, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    const std::string before = content_of(*doc);
    const pdfw::WbResult r = pdfw::insert_image_object(*doc, c.page, c.spec);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(content_of(*doc), before);
    // Counts live objects, not list entries, because the verification row mints its objects before
    // it is refused and has to withdraw them.
    EXPECT_EQ(alive_count(*doc), 0u);
    EXPECT_TRUE(doc->page(0).resources().xobject.empty());
    // The list of added resources is checked next to the resource map, since an entry left in
    // either one would outlast the refusal.
    EXPECT_TRUE(doc->page(0).added_resources.empty());
    EXPECT_EQ(doc->journal().steps.size(), 0u);
  }
}

// Objects made for the session live beside the opened file's and may carry the same numbers:
// one that does is not mistaken for a file object another edit overrode.
TEST(PlaceImage, SessionObjectsAreNotTheOverriddenFileObjectsOfTheirNumber) {
  // Forty unused file objects, numbered 5 to 44, form a wide range for session numbers to collide
  // with.
  auto doc = one_page("", "<< >>", std::vector<std::string>(40, "<< /Unused 1 >>"));
  for (int n = 5; n <= 44; ++n) {
    pdfm::JournalEntry e;
    // Each entry replaces a file object with another plain dictionary, as an edit to that object
    // would, and is committed through the journal.
    e.kind = pdfm::JournalEntry::OverrideSet;
    e.ovr_object = n;
    e.ovr_after.text = "<< /Unused 2 >>";
    e.ovr_after.parsed = QPDFObjectHandle::parse(e.ovr_after.text);
    objtest::commit(*doc, e);
  }
  // Each insert mints a mask and an image, so six rounds make twelve session objects.
  for (int k = 0; k < 6; ++k) {
    const pdfw::WbResult r = pdfw::insert_image_object(*doc, 0, image_insert(rgba_png()));
    ASSERT_TRUE(r.ok) << "image " << k << ": " << r.message;
  }
  // If a number were taken for an overridden file object, the lookup would return the dictionary
  // << /Unused 2 >>, which is not a stream.
  for (const auto& [name, ref] : doc->page(0).resources().xobject) EXPECT_TRUE(doc->mapped_object(ref.handle).isStream());
}

}  // namespace
