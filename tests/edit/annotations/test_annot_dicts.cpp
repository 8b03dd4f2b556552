/*
 * These tests check the text builders for annotation dictionaries, appearance forms and path
 * operators by comparing exact strings, so spacing, key order and number format are part of what
 * they pin down. The builders take plain numbers and need no open document; the subtype checks
 * parse small QPDF objects instead. One group rewrites the coordinates of an existing dictionary,
 * and its refusals must leave the output string alone. The last group covers the number checks for
 * finite values and the 0 to 1 range.
 */
#include <gtest/gtest.h>

#include <limits>

#include "edit/annotations/annot_dicts.h"

using pdfm::Rect4;

TEST(ShapeDicts, RedCircleExample) {
  std::string annot, form;
  // The first argument, 43, becomes the /AP reference and 120 becomes the form's /Length. The
  // form's /BBox repeats the annotation's /Rect, so the path can be written in page coordinates.
  pdfm::shape_dicts(43, "/Circle", Rect4{10, 20, 110, 70}, "", 1, 0, 0, 2, 120, &annot, &form);
  EXPECT_EQ(annot,
            "<< /Type /Annot /Subtype /Circle /F 4 /Rect [ 10 20 110 70 ] /C [ 1 0 0 ] /BS << /W 2 >> "
            "/AP << /N 43 0 R >> >>");
  EXPECT_EQ(form,
            "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [ 10 20 110 70 ] /Resources << /ProcSet [ /PDF ] >> "
            "/Length 120 >>");
  pdfm::shape_dicts(7, "/Line", Rect4{0, 0, 1, 1}, "/L [ 0 0 1 1 ]", 0, 0, 0, 0.5, 1, &annot, &form);
  // The extra geometry text goes between /BS and /AP; when it is empty, as above, no second space
  // is left behind.
  EXPECT_NE(annot.find("/BS << /W 0.5 >> /L [ 0 0 1 1 ] /AP << /N 7 0 R >> >>"), std::string::npos);
}

TEST(ShapePaths, InsetEllipseLineAndInk) {
  // Width beyond the rectangle: the radius on that axis is 0, the centre stays.
  const std::string e = pdfm::inset_ellipse_path(Rect4{0, 0, 100, 10}, 20);
  // Half the stroke width comes off each radius: 50 - 10 = 40 across, while 5 - 10 is held at 0.
  // The path starts at the right end, 50 + 40 = 90.
  EXPECT_EQ(e.substr(0, e.find('\n')), "90 5 m");
  EXPECT_NE(e.find(" 5 50 5 c\n"), std::string::npos);
  EXPECT_NE(e.find(" 5 10 5 c\n"), std::string::npos);
  EXPECT_EQ(pdfm::line_path(10, 20, 30, 40.5), "10 20 m\n30 40.5 l\n");
  // A trailing odd number is dropped, an empty stroke writes nothing, and a single point gives a
  // move without a line.
  EXPECT_EQ(pdfm::ink_path({{1, 2, 3, 4, 5}, {}, {6, 7}}), "1 2 m\n3 4 l\n6 7 m\n");
}

TEST(TextMarkupDicts, AppearancesPerKind) {
  // The corners run upper left, upper right, lower left, lower right, which is not the order of a
  // walk round the box.
  const std::vector<double> quad = {10, 30, 50, 30, 10, 20, 50, 20};
  EXPECT_EQ(pdfm::text_markup_appearance(pdfm::kHighlight, quad, 1, 1, 0), "q\n/GS0 gs\n1 1 0 rg\n10 20 40 10 re\nf\nQ\n");
  // The line sits 4.5 above the bottom edge of a quad 10 high. The underline below sits 13 above
  // the bottom of a quad 100 high.
  EXPECT_EQ(pdfm::text_markup_appearance(pdfm::kStrikeOut, quad, 1, 0, 0),
            "q\n1 0 0 RG\n1 J\n0.6 w\n10 24.5 m\n50 24.5 l\nS\nQ\n");
  EXPECT_EQ(pdfm::text_markup_appearance(pdfm::kUnderline, {0, 100, 1, 100, 0, 0, 1, 0}, 0, 0, 1),
            "q\n0 0 1 RG\n1 J\n5.5 w\n0 13 m\n1 13 l\nS\nQ\n");
  // An unknown kind is drawn as a highlight, and no quads still gives a complete, balanced stream.
  EXPECT_EQ(pdfm::text_markup_appearance(7, {}, 0, 0, 0), "q\n/GS0 gs\n0 0 0 rg\nf\nQ\n");

  std::string annot, form;
  pdfm::text_markup_dicts(9, pdfm::kHighlight, Rect4{9, 19, 51, 31}, quad, 1, 1, 0, 40, &annot, &form);
  EXPECT_EQ(annot,
            "<< /Type /Annot /Subtype /Highlight /F 4 /Rect [ 9 19 51 31 ] /C [ 1 1 0 ] "
            "/QuadPoints [ 10 30 50 30 10 20 50 20 ] /AP << /N 9 0 R >> >>");
  // The highlight stream calls /GS0, so its form must define that name. The underline form further
  // down has no /ExtGState because its stream uses none.
  EXPECT_EQ(form,
            "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [ 9 19 51 31 ] /Resources << /ProcSet [ /PDF ] "
            "/ExtGState << /GS0 << /Type /ExtGState /BM /Multiply >> >> >> /Length 40 >>");
  pdfm::text_markup_dicts(9, pdfm::kUnderline, Rect4{}, {}, 0, 0, 0, 1, &annot, &form);
  EXPECT_NE(annot.find("/Subtype /Underline "), std::string::npos);
  EXPECT_NE(annot.find("/QuadPoints [ ] "), std::string::npos);
  EXPECT_NE(form.find("/Resources << /ProcSet [ /PDF ] >> /Length 1 >>"), std::string::npos);
}

TEST(TranslateAnnotationDict, ShiftsGeometryKeys) {
  std::string out;
  ASSERT_TRUE(pdfm::translate_annotation_dict("<< /Subtype /Ink /Rect [ 0 0 10 10 ] /InkList [ [ 1 2 3 4 ] ] >>", 5,
                                              -1, &out));
  EXPECT_EQ(out, "<< /Subtype /Ink /Rect [ 5 -1 15 9 ] /InkList [ [ 6 1 8 3 ] ] >>");
  // An odd /QuadPoints stays; /Rect still moves. Compact text comes back spaced.
  ASSERT_TRUE(pdfm::translate_annotation_dict("<</Rect[0 0 1 1]/QuadPoints[1 2 3]/L[0 0 1 1]/T(a\\)b)>>", 1, 1, &out));
  // The escaped parenthesis must not end the string early, or the closing >> would be misread.
  EXPECT_EQ(out, "<< /Rect [ 1 1 2 2 ] /QuadPoints [ 1 2 3 ] /L [ 1 1 2 2 ] /T (a\\)b) >>");
  // Keys are only matched at the top level.
  ASSERT_TRUE(pdfm::translate_annotation_dict("<< /BS << /L [ 0 0 ] >> /Rect [ 0 0 1 1 ] >>", 1, 0, &out));
  EXPECT_EQ(out, "<< /BS << /L [ 0 0 ] >> /Rect [ 1 0 2 1 ] >>");
}

TEST(TranslateAnnotationDict, Refusals) {
  // Each case breaks one rule: /Rect must be a direct array of exactly four numbers, the outer
  // object a dictionary with names as keys, and strings must be closed.
  for (const char* bad : {"<< /Rect 12 0 R >>", "<< /Rect [ 0 0 1 ] >>", "<< /Rect [ 0 0 1 1 1 ] >>",
                          "<< /Rect [ 0 0 (x) 1 ] >>", "<< /F 4 >>", "[ /Rect [ 0 0 1 1 ] ]", "<< 1 /Rect [ 0 0 1 1 ] >>",
                          "<< /T (open /Rect [ 0 0 1 1 ] >>", ""}) {
    std::string out = "untouched";
    EXPECT_FALSE(pdfm::translate_annotation_dict(bad, 1, 1, &out)) << bad;
    // A refusal writes nothing, so the caller's earlier value survives.
    EXPECT_EQ(out, "untouched");
  }
}

TEST(SubtypeFamilies, PredicatesAndShapeKinds) {
  QPDFObjectHandle sq = QPDFObjectHandle::parse("<< /Subtype /Square >>");
  QPDFObjectHandle hl = QPDFObjectHandle::parse("<< /Subtype /Highlight >>");
  // PDF names are case-sensitive, and a string with the same letters is not a name.
  QPDFObjectHandle lower = QPDFObjectHandle::parse("<< /Subtype /square >>");
  QPDFObjectHandle str = QPDFObjectHandle::parse("<< /Subtype (Square) >>");
  EXPECT_TRUE(pdfm::is_shape_annot(sq));
  EXPECT_FALSE(pdfm::is_shape_annot(lower));
  EXPECT_FALSE(pdfm::is_shape_annot(str));
  EXPECT_FALSE(pdfm::is_shape_annot(QPDFObjectHandle::parse("[ /Square ]")));
  EXPECT_TRUE(pdfm::is_text_markup_annot(hl));
  EXPECT_FALSE(pdfm::is_note_annot(hl));
  EXPECT_TRUE(pdfm::is_note_annot(QPDFObjectHandle::parse("<< /Subtype /Text >>")));
  EXPECT_TRUE(pdfm::is_free_text_annot(QPDFObjectHandle::parse("<< /Subtype /FreeText >>")));
  EXPECT_TRUE(pdfm::is_stamp_annot(QPDFObjectHandle::parse("<< /Subtype /Stamp >>")));
  EXPECT_TRUE(pdfm::is_sound_annot(QPDFObjectHandle::parse("<< /Subtype /Sound >>")));
  // A subtype without a shape kind of its own falls back to the square.
  EXPECT_EQ(pdfm::shape_kind_of("/Polygon"), pdfm::ShapeSquare);
  EXPECT_EQ(pdfm::shape_kind_of("/Ink"), pdfm::ShapeInk);
  EXPECT_EQ(pdfm::shape_kind_of("/Circle"), pdfm::ShapeCircle);
  EXPECT_EQ(pdfm::shape_kind_of("/Line"), pdfm::ShapeLine);
}

TEST(ValueChecks, FiniteAndUnitRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double v[] = {0, 1, 0.5, nan};
  // The count of 3 stops just before the NaN in the last slot; a count of 4 takes it in.
  EXPECT_TRUE(pdfm::all_finite(v, 3));
  EXPECT_FALSE(pdfm::all_finite(v, 4));
  EXPECT_TRUE(pdfm::all_in_unit_range(v, 3));
  EXPECT_FALSE(pdfm::all_in_unit_range(v, 4));
  // With a count of zero, a null pointer is accepted and the answer is true.
  EXPECT_TRUE(pdfm::all_finite(nullptr, 0));
  const double over[] = {1.0000001};
  EXPECT_FALSE(pdfm::all_in_unit_range(over, 1));
}
