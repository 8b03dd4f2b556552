// Transforming one object: rewriting the cm of its own bracket, a new bracket with the state
// restored after it, and the refusals; undo restores the exact bytes.
#include <gtest/gtest.h>

#include "common/pdf_builder.h"
#include "edit/objects/transform.h"
#include "objects_test_util.h"

namespace {

using pdfw::Refusal;
using pdfw::WbResult;
using svgscene::Mat3;

const std::string kImageRes = "<< /XObject << /Im0 5 0 R >> >>";
const std::vector<std::string> kImage = {
    testpdf::stream_obj("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                        "\x80")};
const std::string kFontRes = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

TEST(TransformObject, RewritesTheCmOfItsOwnBracket) {
  auto doc = objtest::one_page("q 100 0 0 50 10 10 cm /Im0 Do Q\n", kImageRes, kImage);
  const std::string id = objtest::oid_of_kind(*doc, pdfc::SegmentKind::ImageXObject);
  const WbResult r = pdfw::transform_object(*doc, 0, id, Mat3::translate(5, 0));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Transform Object");
  EXPECT_EQ(objtest::content_of(*doc), "q 100 0 0 50 15 10 cm\n/Im0 Do Q\n");
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  EXPECT_EQ(objtest::content_of(*doc), "q 100 0 0 50 10 10 cm /Im0 Do Q\n");

  // Inside an enclosing 2x scale, a user-space move of 10 is 5 inside it: X' = E^-1 M E X.
  doc = objtest::one_page("q 2 0 0 2 0 0 cm q 10 0 0 10 1 1 cm /Im0 Do Q Q\n", kImageRes, kImage);
  ASSERT_TRUE(pdfw::transform_object(*doc, 0, objtest::oid_of_kind(*doc, pdfc::SegmentKind::ImageXObject),
                                     Mat3::translate(10, 0)).ok);
  EXPECT_EQ(objtest::content_of(*doc), "q 2 0 0 2 0 0 cm q 10 0 0 10 6 1 cm\n/Im0 Do Q Q\n");
}

TEST(TransformObject, NewBracketAndStateRestore) {
  struct Case {
    const char* content;
    Mat3 m;
    const char* after;
  } cases[] = {
      // A path changes no state: no restore text.
      {"0 0 m 10 0 l S\n", Mat3::translate(5, 5), "q\n1 0 0 1 5 5 cm\n0 0 m 10 0 l S\nQ\n"},
      // Text that sets its colour and Tc gets them again after Q.
      {"0 0 5 5 re f BT /F1 12 Tf 1 0 0 rg 2 Tc 10 10 Td (a) Tj ET\n", Mat3::translate(0, 3),
       "0 0 5 5 re f q\n1 0 0 1 0 3 cm\nBT /F1 12 Tf 1 0 0 rg 2 Tc 10 10 Td (a) Tj ET\nQ\n1 0 0 rg\n/F1 12 Tf\n2 Tc\n"},
      // Under an ambient 2x scale, a user-space scale by 3 is written inside it: S^-1 M S.
      {"2 0 0 2 0 0 cm 1 1 m 2 2 l S\n", Mat3{3, 0, 0, 3, 6, 0},
       "2 0 0 2 0 0 cm q\n3 0 0 3 3 0 cm\n1 1 m 2 2 l S\nQ\n"},
      // The stroke before the image ends with a letter: the bracket starts on a line of its own.
      {"0 0 m 1 1 l S/Im0 Do", Mat3::translate(1, 0), "0 0 m 1 1 l S\nq\n1 0 0 1 1 0 cm\n/Im0 Do\nQ\n"},
  };
  for (const Case& c : cases) {
    auto doc = objtest::one_page(c.content, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                                 "/XObject << /Im0 5 0 R >> >>", kImage);
    const std::string before = objtest::content_of(*doc);
    const std::string id = pdfw::segment_page(*doc, 0).segments.back().oid;
    const WbResult r = pdfw::transform_object(*doc, 0, id, c.m);
    ASSERT_TRUE(r.ok) << c.content << r.message;
    EXPECT_EQ(objtest::content_of(*doc), c.after) << c.content;
    ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
    EXPECT_EQ(objtest::content_of(*doc), before);
  }
}

TEST(TransformObject, Refusals) {
  struct Case {
    const char* content;
    pdfc::SegmentKind kind;
    Mat3 m;
    const char* message;
  } cases[] = {
      {"0 0 10 10 re W f\n5 5 1 1 re f\n", pdfc::SegmentKind::Path, Mat3::translate(1, 0),
       "clip-installer: object arms a clip inherited by later content"},
      {"q\nBT (a) Tj Q ET\n", pdfc::SegmentKind::Text, Mat3::translate(1, 0),
       "unbalanced-range: q/Q unbalanced inside the range"},
      {"BT /Span <</MCID 0>> BDC (a) Tj ET EMC\n", pdfc::SegmentKind::Text, Mat3::translate(1, 0),
       "mc-crossing: a marked-content span crosses the range"},
      {"0 0 0 0 0 0 cm 0 0 m 1 1 l S\n", pdfc::SegmentKind::Path, Mat3::translate(1, 0),
       "singular-matrix: CTM at range start is not invertible"},
  };
  for (const Case& c : cases) {
    auto doc = objtest::one_page(c.content, kFontRes);
    const std::string before = objtest::content_of(*doc);
    const WbResult r = pdfw::transform_object(*doc, 0, objtest::oid_of_kind(*doc, c.kind), c.m);
    EXPECT_EQ(r.message, c.message) << c.content;
    EXPECT_EQ(objtest::content_of(*doc), before);
    EXPECT_TRUE(doc->journal().steps.empty());
  }
  // A path that clips and fills inside its own bracket is moved by rewriting the cm.
  auto doc = objtest::one_page("q 1 0 0 1 0 0 cm 0 0 10 10 re W f Q\n5 5 1 1 re f\n");
  const WbResult r = pdfw::transform_object(*doc, 0, objtest::oid_of_kind(*doc, pdfc::SegmentKind::Path),
                                            Mat3::translate(2, 0));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(objtest::content_of(*doc), "q 1 0 0 1 2 0 cm\n0 0 10 10 re W f Q\n5 5 1 1 re f\n");
  EXPECT_EQ(pdfw::transform_object(*doc, 0, "p0/99", Mat3()).message, "oid-not-found: no CObj 'p0/99' on this page");
}

}  // namespace
