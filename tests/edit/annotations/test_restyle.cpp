// Restyling drawn markup and recolouring text markup, for session annotations (re-authored in
// place) and stored ones (an override naming a new appearance).
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "annot_fixture.h"
#include "edit/annotations/annot_edit.h"
#include "edit/annotations/restyle.h"
#include "pdf/model/doc.h"

namespace {

using annotfix::kNaN;

// Stored markup the family fixture lacks: 5 a flat ink list, 6 an odd one, 7 a line with /IC,
// 8 an underline of two quads, 9 a strike-out of 12 quad numbers.
std::string odd_markup_pdf() {
  // The strings become objects 1, 2, 3 and so on in the order listed, which is why the page can
  // name 5 0 R to 9 0 R in /Annots. A new annotation goes at the end and into that array; one put
  // in the middle would shift the numbers that the tests pass to restyle() and recolour().
  return testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 300 300 ] /Resources << >> /Contents 4 0 R "
      "/Annots [ 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R ] >>",
      testpdf::stream_obj("", ""),
      "<< /Type /Annot /Subtype /Ink /Rect [ 9 9 21 21 ] /InkList [ 10 10 20 20 ] >>",
      "<< /Type /Annot /Subtype /Ink /Rect [ 9 9 21 21 ] /InkList [ 10 10 20 ] >>",
      "<< /Type /Annot /Subtype /Line /Rect [ 9 9 101 51 ] /L [ 10 10 100 50 ] /IC [ 1 0 0 ] >>",
      "<< /Type /Annot /Subtype /Underline /Rect [ 0 0 100 100 ] /C [ 0 0 1 ] "
      "/QuadPoints [ 10 30 50 30 10 20 50 20 60 60 80 60 60 40 80 40 ] >>",
      "<< /Type /Annot /Subtype /StrikeOut /Rect [ 0 0 100 100 ] /QuadPoints [ 1 2 3 4 5 6 7 8 9 10 11 12 ] >>",
  });
}

// Each test starts with the family fixture open in a fresh Doc. The helpers look rows up by object
// number on page 0 at the time of the call, so a second restyle starts from the result of the
// first and not from a row read earlier.
class Restyle : public ::testing::Test {
 protected:
  void SetUp() override { annotfix::open_bytes(*owned, annotfix::families_pdf()); }
  // Swaps in a whole new Doc, so references taken earlier from doc() or numbered() dangle, and
  // object numbers now mean those of odd_markup_pdf().
  void open_odd() {
    owned = std::make_unique<pdfm::Doc>();
    annotfix::open_bytes(*owned, odd_markup_pdf());
  }
  pdfm::Doc& doc() { return *owned; }
  // Returns a copy of the row. A number that is not on the page records a failure but does not
  // stop the test, which goes on with a default row.
  pdfm::MarkupRow markup(int64_t number) {
    for (const pdfm::MarkupRow& m : pdfm::read_markups(doc(), 0))
      if (m.object_number == number) return m;
    ADD_FAILURE() << "no markup " << number;
    return pdfm::MarkupRow();
  }
  pdfm::TextMarkupRow text_markup(int64_t number) {
    for (const pdfm::TextMarkupRow& m : pdfm::read_text_markups(doc(), 0))
      if (m.object_number == number) return m;
    ADD_FAILURE() << "no text markup " << number;
    return pdfm::TextMarkupRow();
  }
  // The number has to belong to a minted object, because the index goes into minted unchecked.
  // Fetch the reference again after a call that mints instead of holding on to it.
  const pdfm::MintedObject& numbered(int64_t number) {
    return doc().model.minted[static_cast<size_t>(pdfm::minted_index_of(doc(), number))];
  }
  // Looks under generation 0 and gives an empty string when the object has no override, which is
  // how a test sees that undo has removed it.
  std::string override_text(int number) {
    auto it = doc().model.overrides.find({number, 0});
    return it == doc().model.overrides.end() ? "" : it->second.text;
  }
  std::string restyle(int64_t number, const pdfm::MarkupRestyle& s) {
    // Starts as "unset" so that success has to clear it: a true result with the text left alone
    // fails the check below, as does a refusal with an empty message. Callers can then compare the
    // returned string alone, empty meaning success.
    std::string error = "unset";
    const bool ok = pdfm::restyle_markup(doc(), 0, markup(number), s, &error);
    EXPECT_EQ(ok, error.empty()) << error;
    return error;
  }
  std::string recolour(int64_t number, double r, double g, double b) {
    std::string error = "unset";
    const bool ok = pdfm::recolour_text_markup(doc(), 0, text_markup(number), r, g, b, &error);
    EXPECT_EQ(ok, error.empty()) << error;
    return error;
  }
  std::unique_ptr<pdfm::Doc> owned = std::make_unique<pdfm::Doc>();
};

// A value takes effect through its set_ flag. Interior and opacity stay unflagged here, so a test
// can check that a restyle keeps them.
pdfm::MarkupRestyle green_dashed() {
  pdfm::MarkupRestyle s;
  s.set_stroke = true;
  s.stroke = {0, 1, 0};
  s.set_width = true;
  s.width = 4;
  s.set_dash = true;
  s.dash = {4, 2};
  return s;
}

}  // namespace

TEST_F(Restyle, StoredSquareGetsAnOverrideAndANewAppearance) {
  // Taken before the restyle, so n is the number the new appearance will get.
  const int n = annotfix::next_number(doc());
  ASSERT_EQ(restyle(8, green_dashed()), "");
  EXPECT_EQ(doc().journal().steps.back().label, "Restyle Markup");
  const std::string text = override_text(8);
  EXPECT_NE(text.find("/C [ 0 1 0 ]"), std::string::npos) << text;
  EXPECT_NE(text.find("/BS << /W 4 /D [ 4 2 ] >>"), std::string::npos) << text;
  // The restyle sets neither interior nor opacity, so /IC and /CA have to be carried over from the
  // stored square.
  EXPECT_NE(text.find("/IC [ 0 1 0 ]"), std::string::npos) << text;
  EXPECT_NE(text.find("/CA 0.5"), std::string::npos) << text;
  EXPECT_NE(text.find("/AP << /N " + std::to_string(n) + " 0 R >>"), std::string::npos) << text;
  EXPECT_NE(text.find("/Rect [ 100 100 200 150 ]"), std::string::npos) << text;
  const pdfm::MintedObject& form = numbered(n);
  EXPECT_TRUE(form.alive && form.is_stream);
  EXPECT_NE(form.stream.find("0 1 0 RG\n4 w\n[ 4 2 ] 0 d\n"), std::string::npos) << form.stream;
  // The 100 by 50 rectangle loses 2 on each side, which keeps the stroke inside /BBox: the corner
  // moves to 102 102 and the size becomes 100 - 4 = 96 by 50 - 4 = 46. B both fills and strokes.
  EXPECT_NE(form.stream.find("102 102 96 46 re\nB\n"), std::string::npos) << form.stream;  // inset by half of 4
  EXPECT_NE(form.text.find("/BBox [ 100 100 200 150 ]"), std::string::npos);
  const pdfm::MarkupRow row = markup(8);
  // The override changes what is read for object 8 without turning it into a session object.
  EXPECT_FALSE(row.minted);
  EXPECT_EQ(row.color, (pdfm::Rgb{0, 1, 0}));
  EXPECT_EQ(row.width, 4);

  // Twice: a second appearance, which the override names.
  pdfm::MarkupRestyle wider;
  wider.set_width = true;
  wider.width = 6;
  ASSERT_EQ(restyle(8, wider), "");
  EXPECT_NE(override_text(8).find("/AP << /N " + std::to_string(n + 1) + " 0 R >>"), std::string::npos);
  // Each restyle is one journal step. Once both are undone the override is gone altogether, while
  // form n stays in the minted list with alive off, so numbered(n) can still find it.
  ASSERT_TRUE(doc().journal().undo(doc(), nullptr));
  ASSERT_TRUE(doc().journal().undo(doc(), nullptr));
  EXPECT_TRUE(override_text(8).empty());
  EXPECT_FALSE(numbered(n).alive);
  EXPECT_EQ(markup(8).color, (pdfm::Rgb{1, 0, 0}));
}

TEST_F(Restyle, SessionMarkupIsReauthoredInPlace) {
  const pdfm::MarkupResult square = pdfm::add_square(doc(), 0, {10, 20, 110, 70}, 1, 0, 0, 2);
  ASSERT_TRUE(square.ok);
  const std::string before = numbered(square.object_number).text;
  pdfm::MarkupRestyle s;
  s.set_interior = true;
  s.interior = {0, 0, 1};
  s.set_opacity = true;
  s.opacity = 0.5;
  s.set_dash = true;
  s.dash = {3, 2};
  ASSERT_EQ(restyle(square.object_number, s), "");
  // One entry for the annotation and one for its appearance, which has the number just below. Both
  // keep their numbers.
  ASSERT_EQ(doc().journal().steps.back().entries.size(), 2u);
  std::string text = numbered(square.object_number).text;
  EXPECT_NE(text.find("/IC [ 0 0 1 ]"), std::string::npos) << text;
  EXPECT_NE(text.find("/CA 0.5"), std::string::npos) << text;
  EXPECT_NE(text.find("/BS << /W 2 /D [ 3 2 ] >>"), std::string::npos) << text;
  const pdfm::MintedObject& form = numbered(square.object_number - 1);
  // The fill is the new interior; the stroke is still the red given to add_square, as no stroke
  // flag was set.
  EXPECT_NE(form.stream.find("0 0 1 rg\n1 0 0 RG\n"), std::string::npos) << form.stream;
  // The new stream differs in size from the old one, so the form's dictionary must be rewritten
  // with it or /Length would be stale.
  EXPECT_NE(form.text.find("/Length " + std::to_string(form.stream.size()) + " >>"), std::string::npos);

  // No flag: redrawn from the current style; an empty dash list turns it solid; opacity 1 and a
  // cleared interior remove their keys; width 0.
  ASSERT_EQ(restyle(square.object_number, pdfm::MarkupRestyle()), "");
  EXPECT_EQ(numbered(square.object_number).text, text);
  pdfm::MarkupRestyle plain;
  plain.set_dash = true;
  plain.set_opacity = true;
  plain.opacity = 1;
  plain.set_interior = true;
  plain.clear_interior = true;
  plain.set_width = true;
  plain.width = 0;
  ASSERT_EQ(restyle(square.object_number, plain), "");
  text = numbered(square.object_number).text;
  // The brackets closing right after /W 0 show that no /D entry is left.
  EXPECT_NE(text.find("/BS << /W 0 >>"), std::string::npos) << text;
  EXPECT_EQ(text.find("/IC"), std::string::npos);
  EXPECT_EQ(text.find("/CA"), std::string::npos);
  EXPECT_NE(numbered(square.object_number - 1).stream.find("0 w\n"), std::string::npos);
  // Undoes the three restyles but not the add, so the square is still there and must have its
  // first text again.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc().journal().undo(doc(), nullptr));
  EXPECT_EQ(numbered(square.object_number).text, before);
}

TEST_F(Restyle, LineAndInkGeometry) {
  const pdfm::MarkupResult line = pdfm::add_line(doc(), 0, 10, 10, 100, 50, 0, 0, 0, 1);
  ASSERT_TRUE(line.ok);
  pdfm::MarkupRestyle s;
  s.set_width = true;
  s.width = 4;
  ASSERT_EQ(restyle(line.object_number, s), "");
  // Width 4 gives a margin of 4 around the end points: 10 - 4 = 6, 100 + 4 = 104 and 50 + 4 = 54.
  // The form's /BBox has to agree with it.
  EXPECT_NE(numbered(line.object_number).text.find("/Rect [ 6 6 104 54 ]"), std::string::npos);
  EXPECT_NE(numbered(line.object_number - 1).text.find("/BBox [ 6 6 104 54 ]"), std::string::npos);
  s.width = 0;  // the margin stays 1
  ASSERT_EQ(restyle(line.object_number, s), "");
  EXPECT_NE(numbered(line.object_number).text.find("/Rect [ 9 9 101 51 ]"), std::string::npos);

  open_odd();
  ASSERT_EQ(restyle(5, s), "");  // a flat ink list is one stroke
  EXPECT_NE(override_text(5).find("/Rect [ 9 9 21 21 ]"), std::string::npos);
  // Three numbers cannot be paired into points.
  EXPECT_EQ(restyle(6, s), "pdf: the ink markup's /InkList is missing or malformed");
  // The style asks for a width only; the refusal comes from the /IC already stored on the line.
  // Clearing the interior in the same restyle, as below, gets past it.
  EXPECT_EQ(restyle(7, s), "pdf: an interior colour only has a meaning on a square or a circle markup");
  s.set_interior = true;
  s.clear_interior = true;
  ASSERT_EQ(restyle(7, s), "");
  EXPECT_EQ(override_text(7).find("/IC"), std::string::npos);
}

TEST_F(Restyle, Refusals) {
  const size_t minted = doc().model.minted.size();
  // Applies the change to a default restyle, so a case carries one flagged value and its error can
  // come from nothing else.
  const auto with = [](auto change) {
    pdfm::MarkupRestyle s;
    change(s);
    return s;
  };
  struct Case {
    pdfm::MarkupRestyle s;
    const char* error;
  } cases[] = {
      {with([](auto& s) {
         s.set_stroke = true, s.stroke = {1.5, 0, 0};
       }),
       "pdf: markup stroke colour is not three numbers in 0..1"},
      {with([](auto& s) {
         // NaN compares false with both bounds, so a test for "below 0 or above 1" alone would let
         // it through.
         s.set_interior = true, s.interior = {0, kNaN, 0};
       }),
       "pdf: markup interior colour is not three numbers in 0..1"},
      {with([](auto& s) { s.set_width = true, s.width = -1; }), "pdf: markup border width is negative or not a number"},
      {with([](auto& s) { s.set_opacity = true, s.opacity = 1.01; }), "pdf: markup opacity is outside 0..1"},
      {with([](auto& s) {
         s.set_dash = true, s.dash = {3, -1};
       }),
       "pdf: markup dash pattern has a negative or non-numeric entry"},
      {with([](auto& s) {
         s.set_dash = true, s.dash = {0, 0};
       }),
       "pdf: markup dash pattern is all zeros"},
  };
  for (const Case& c : cases) EXPECT_EQ(restyle(8, c.s), c.error);
  // A zero entry is fine as long as the pattern is not all zeros.
  EXPECT_EQ(restyle(8, with([](auto& s) { s.set_dash = true, s.dash = {0, 3}; })), "");

  std::string error;
  // Number 0 picks the annotation that has no object number of its own, so an override would have
  // nothing to be filed under.
  pdfm::MarkupRow direct = markup(0);
  EXPECT_FALSE(pdfm::restyle_markup(doc(), 0, direct, pdfm::MarkupRestyle(), &error));
  EXPECT_EQ(error, "pdf: the markup has no identity in the file");
  // The same row gives the page error here, so the page is checked before the identity.
  EXPECT_FALSE(pdfm::restyle_markup(doc(), 1, direct, pdfm::MarkupRestyle(), &error));
  EXPECT_EQ(error, "pdf: markup restyled on a page that does not exist");
  // Claims to be a session row under a number that no minted object has.
  pdfm::MarkupRow session = direct;
  session.minted = true;
  session.object_number = 4242;
  EXPECT_FALSE(pdfm::restyle_markup(doc(), 0, session, pdfm::MarkupRestyle(), &error));
  EXPECT_EQ(error, "pdf: the session markup was not found on this page");
  // The stored ink 13 has a broken /InkList.
  EXPECT_EQ(restyle(13, pdfm::MarkupRestyle()), "pdf: the ink markup's /InkList is missing or malformed");
  // Deleted from the page.
  const pdfm::MarkupRow square = markup(8);
  // Marks the deletion straight in the model and passes the row read before it, as a caller with
  // an outdated row would.
  doc().model.pages[0].removed_annotations.push_back(square.object_id);
  EXPECT_FALSE(pdfm::restyle_markup(doc(), 0, square, pdfm::MarkupRestyle(), &error));
  EXPECT_EQ(error, "pdf: the markup was deleted from this page");
  doc().model.pages[0].tombstone = true;
  // A refusal must also work when the caller passes no error string.
  EXPECT_FALSE(pdfm::restyle_markup(doc(), 0, square, pdfm::MarkupRestyle(), nullptr));
  EXPECT_EQ(doc().model.minted.size(), minted + 1);  // only the accepted [ 0 3 ] restyle minted
}

TEST_F(Restyle, RecolourStoredAndSessionTextMarkup) {
  const int n = annotfix::next_number(doc());
  ASSERT_EQ(recolour(12, 0, 0, 1), "");
  EXPECT_EQ(doc().journal().steps.back().label, "Recolour Text Markup");
  const std::string text = override_text(12);
  EXPECT_NE(text.find("/C [ 0 0 1 ]"), std::string::npos) << text;
  EXPECT_NE(text.find("/QuadPoints [ 100 520 200 520 100 500 200 500 ]"), std::string::npos) << text;
  // The bounds of the quad, 100 500 to 200 520, grown by 1 on each side.
  EXPECT_NE(text.find("/Rect [ 99 499 201 521 ]"), std::string::npos) << text;
  EXPECT_NE(text.find("/AP << /N " + std::to_string(n) + " 0 R >>"), std::string::npos) << text;
  EXPECT_NE(numbered(n).stream.find("/GS0 gs\n0 0 1 rg\n"), std::string::npos);
  EXPECT_NE(numbered(n).text.find("/BM /Multiply"), std::string::npos);
  ASSERT_TRUE(doc().journal().undo(doc(), nullptr));
  EXPECT_EQ(text_markup(12).color, (pdfm::Rgb{1, 1, 0}));

  const std::vector<double> quad = {10, 30, 50, 30, 10, 20, 50, 20};
  const pdfm::MarkupResult added = pdfm::add_text_markup(doc(), 0, pdfm::kUnderline, quad, 0, 0, 0);
  ASSERT_TRUE(added.ok);
  // The session markup is rewritten under its own numbers, so /AP must still name the object just
  // below the annotation.
  ASSERT_EQ(recolour(added.object_number, 1, 0.5, 0), "");
  EXPECT_NE(numbered(added.object_number).text.find("/C [ 1 0.5 0 ]"), std::string::npos);
  // An underline is stroked, hence RG, where the markup above was filled with rg.
  EXPECT_NE(numbered(added.object_number - 1).stream.find("1 0.5 0 RG\n"), std::string::npos);
  EXPECT_NE(numbered(added.object_number).text.find("/AP << /N " + std::to_string(added.object_number - 1) + " 0 R"),
            std::string::npos);

  EXPECT_EQ(recolour(12, 1.2, 0, 0), "pdf: text-markup colour is not three numbers in 0..1");
  EXPECT_EQ(recolour(12, kNaN, 0, 0), "pdf: text-markup colour is not three numbers in 0..1");
  open_odd();
  ASSERT_EQ(recolour(8, 1, 0, 0), "");  // 16 numbers: two quads
  ASSERT_EQ(recolour(8, 0, 1, 0), "");
  // The highest number in use belongs to the second appearance. An override still naming the first
  // would show the old colour.
  const int latest = annotfix::next_number(doc()) - 1;
  EXPECT_NE(override_text(8).find("/AP << /N " + std::to_string(latest) + " 0 R >>"), std::string::npos);
  // Twelve numbers make one quad of eight and half of another.
  EXPECT_EQ(recolour(9, 1, 0, 0), "pdf: the text markup has no usable /QuadPoints to redraw");
}
