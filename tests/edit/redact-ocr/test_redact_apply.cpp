// Redacting pages built in memory: what leaves the content, what stays, what is refused, the
// journal steps and the saved file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "edit/redact-ocr/redact.h"
#include "edit/redact-ocr/redact_marks.h"
#include "edit/save/save_driver.h"
#include "pdf/model/doc.h"
#include "ocr_test_util.h"

namespace {

using svgscene::Rect;

// No /Widths here, so glyph advances come from the standard Helvetica metrics; a test that needs
// exact glyph positions uses a font with its own widths, as hello_pdf does.
constexpr const char* kHelv = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

using ocrtest::open_doc;

// Parses page 0 before reading it, then joins its content streams into one string. The tests
// compare these bytes exactly or search them, so spacing and number formatting in the rewritten
// content matter.
std::string content_of(pdfm::Doc& doc) {
  EXPECT_TRUE(doc.parse_page(0, nullptr));
  return pdfc::concat_streams(doc.page(0).content);
}

// "Hello" at 12 pt from (100, 700) in a font whose glyphs are all 500 units wide (6 units each).
// `more` objects are numbered from 6.
std::string hello_pdf(const std::string& more_content = "", const std::string& more_resources = "",
                      const std::vector<std::string>& more = {}) {
  // One width for each code from 32 to 126, matching /FirstChar and /LastChar below. At 12 pt a
  // width of 500 gives 500 / 1000 * 12 = 6 units, so H starts at 100, e at 106, the two l at 112
  // and 118, and o at 124, ending at 130.
  std::string widths;
  for (int i = 32; i <= 126; ++i) widths += " 500";
  // The font has to come first among the extra objects: it becomes object 5, which the /F1 5 0 R
  // reference below relies on.
  std::vector<std::string> extra = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                                    "/FirstChar 32 /LastChar 126 /Widths [" + widths + " ] >>"};
  extra.insert(extra.end(), more.begin(), more.end());
  return testpdf::one_page_pdf("<< /Font << /F1 5 0 R >> " + more_resources + " >>",
                               "BT /F1 12 Tf 100 700 Td (Hello) Tj ET\n" + more_content, extra);
}

// The box from x = 112 to 124 covers exactly the two l glyphs; e ends and o begins on its edges,
// and both must stay.
TEST(Redact, GlyphsLeaveTheShowOperatorAndTheBoxIsPainted) {
  pdfm::Doc doc;
  open_doc(doc, hello_pdf());
  // A mark well away from the text, made first so that the journal already holds a step. The
  // redaction must add one step of its own and leave this one alone.
  ASSERT_TRUE(pdfm::mark_for_redaction(doc, 0, {Rect{300, 300, 310, 310}}, 0, 0, 0, "").ok);
  // The corners are given in reverse order on purpose. The box still has to be painted from its
  // lower left corner, as 112 690 12 25 re.
  const pdfm::RedactResult r = pdfm::redact(doc, 0, {Rect{124, 715, 112, 690}}, 0, 0, 0);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Redact");
  // Comparing rfind from position 0 with 0 is a prefix test: the summary may go on after this
  // text.
  EXPECT_EQ(r.summary().rfind("1 box(es): 2 glyph(s) removed (1 op(s) rewritten, 0 dropped)", 0), 0u) << r.summary();
  // The number in a TJ array is subtracted from the pen position in thousandths of the font size.
  // Two removed glyphs of 500 each give -1000, which moves the pen 12 units right, so the o stays
  // at 124.
  EXPECT_EQ(content_of(doc),
            "BT /F1 12 Tf 100 700 Td [ (He) -1000 (o) ] TJ\nET\nq\n/LM_RDG gs\n0 0 0 rg\n112 690 12 25 re\nf\nQ\n");
  EXPECT_EQ(r.notes, (std::vector<std::string>{
                         "document metadata (/Info, XMP) and file attachments are not touched by this redaction"}));
  EXPECT_TRUE(doc.model.redaction_applied);
  EXPECT_EQ(doc.journal().steps.size(), 2u);
  // A second redaction paints through the same graphics state.
  ASSERT_TRUE(pdfm::redact(doc, 0, {Rect{0, 0, 10, 10}}, 1, 1, 1).ok);
  // The prefix also matches a numbered variant such as /LM_RDG1, so a count of 1 shows that the
  // second redaction added no state under another name.
  size_t named = 0;
  for (const auto& [name, ref] : doc.page(0).resources().extgstate) named += name.rfind("/LM_RDG", 0) == 0;
  EXPECT_EQ(named, 1u);
  // Undo gives the page back, but the next save still rewrites the whole file.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(content_of(doc), "BT /F1 12 Tf 100 700 Td (Hello) Tj ET\n");
  EXPECT_FALSE(doc.page(0).resources().extgstate.count("/LM_RDG"));
  EXPECT_TRUE(doc.model.redaction_applied);
  const pdfm::SaveResult saved = pdfm::save(doc, pdfm::SaveMode::save);
  ASSERT_TRUE(saved.ok) << saved.message;
  EXPECT_EQ(saved.stats.tier, 3);
}

// All cases run on one document, which works only because a refused call leaves it unchanged; the
// checks after the loop confirm that for the journal and the flag.
TEST(Redact, ArgumentRefusalsChangeNothing) {
  pdfm::Doc doc;
  open_doc(doc, hello_pdf());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    // Only the red component varies; the loop passes 0 for green and blue.
    std::vector<Rect> boxes;
    double r;
    const char* error;
  } cases[] = {
      {{Rect{0, 0, 10, 10}, Rect{20, 0, 20, 10}}, 0, "pdf: redact: a redaction rectangle is degenerate or not finite"},
      {{Rect{0, 0, nan, 10}}, 0, "pdf: redact: a redaction rectangle is degenerate or not finite"},
      {{}, 0, "pdf: redact: no redaction area was given"},
      {{Rect{0, 0, 10, 10}}, 1.0000001, "pdf: redact: the fill colour is not a DeviceRGB triple in 0..1"},
      {{Rect{0, 0, 10, 10}}, nan, "pdf: redact: the fill colour is not a DeviceRGB triple in 0..1"},
  };
  for (const Case& c : cases) {
    const pdfm::RedactResult r = pdfm::redact(doc, 0, c.boxes, c.r, 0, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(r.label.empty());
    EXPECT_EQ(r.boxes, 0);
  }
  // Page indexes start at 0, so index 4 is out of range in a document of one page.
  EXPECT_EQ(pdfm::redact(doc, 4, {Rect{0, 0, 1, 1}}, 0, 0, 0).error, "pdf: redact: no such page");
  EXPECT_TRUE(doc.journal().steps.empty());
  EXPECT_FALSE(doc.model.redaction_applied);
  // The same document still accepts a valid call after all the refusals, and a component of
  // exactly 1 is within the range.
  EXPECT_TRUE(pdfm::redact(doc, 0, {Rect{0, 0, 10, 10}}, 1, 0, 0).ok);
}

// Each case gets a fresh document, and the refusal must leave its content, journal and redaction
// flag as they were.
TEST(Redact, PageRefusals) {
  const std::string image = testpdf::stream_obj(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x");
  const std::string form =
      testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [ 0 0 10 10 ]", "0 0 10 10 re f");
  struct Case {
    const char* name;
    std::string content;
    const char* error;
  };
  // The box in the loop covers x 90 to 100 and y 90 to 130. The images span 80 to 130 both ways
  // and the form 95 to 105, so each lies partly outside it. The H starts at 92 and is under 5
  // units wide, so it lies inside; its span takes /ActualText from the page's /Properties, not
  // from the content stream.
  std::vector<Case> cases = {
      {"clip at the end", "0 0 612 792 re W n\n",
       "pdf: redact: the page's content stream ends with a clipping path still in force, so the redaction box could "
       "not be guaranteed to paint over the area"},
      {"singular matrix", "0 0 0 0 0 0 cm\n", "pdf: redact: the graphics state left at the end of the page has a singular matrix"},
      {"inline image across the edge", "q 50 0 0 50 80 80 cm BI /W 1 /H 1 /CS /G /BPC 8 ID x EI Q\n",
       "pdf: redact: an inline image crosses the redaction area; redacting part of an image is not supported yet"},
      {"form across the edge", "q 1 0 0 1 95 95 cm /Fm1 Do Q\n",
       "pdf: redact: a form XObject crosses the redaction area; redacting part of a shared form is not supported yet"},
      {"image across the edge", "q 50 0 0 50 80 80 cm /Im1 Do Q\n",
       "pdf: redact: an image crosses the redaction area; redacting part of an image is not supported yet"},
      {"named property list with text", "/Span /P1 BDC BT /F1 6 Tf 92 100 Td (H) Tj ET EMC\n",
       "pdf: redact: marked content in the redaction area carries its text in a shared property list"},
  };
  // The form paints a small square at the origin, far from the box, and has no text. The refusal
  // therefore comes from the number of uses that the text walk has to follow, not from anything
  // found in the area.
  std::string many_forms;
  for (int i = 0; i < 2001; ++i) many_forms += "/Fm1 Do\n";
  cases.push_back({"text walk cut short", many_forms,
                   "pdf: redact: the page draws more text than this model reads in one pass; a redaction that cannot "
                   "see every glyph is refused whole"});
  for (const Case& c : cases) {
    pdfm::Doc doc;
    // One resource dictionary serves all cases: the font is object 5, the image 6 and the form 7,
    // so the order of the extra objects must match these references.
    open_doc(doc, testpdf::one_page_pdf("<< /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R /Fm1 7 0 R >> /Properties "
                                        "<< /P1 << /ActualText (secret) >> >> >>",
                                        c.content, {kHelv, image, form}));
    const std::string before = content_of(doc);
    const pdfm::RedactResult r = pdfm::redact(doc, 0, {Rect{90, 90, 100, 130}}, 0, 0, 0);
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(content_of(doc), before) << c.name;
    EXPECT_TRUE(doc.journal().steps.empty()) << c.name;
    EXPECT_FALSE(doc.model.redaction_applied) << c.name;
  }
}

// Here Q ends the clip before the page does, so the box can be painted, unlike the open clip in
// PageRefusals. Content that is blank or empty must still receive the painted box.
TEST(Redact, ClipInsideSaveRestoreAndBlankContentAreFine) {
  for (const char* content : {"q 0 0 612 792 re W n Q\n", " \n", ""}) {
    pdfm::Doc doc;
    open_doc(doc, testpdf::one_page_pdf("<< >>", content));
    EXPECT_TRUE(pdfm::redact(doc, 0, {Rect{0, 0, 10, 10}}, 0, 0, 0).ok) << content;
    EXPECT_NE(content_of(doc).find("0 0 10 10 re\nf\nQ\n"), std::string::npos) << content;
  }
}

// The box covers x 98 to 115 and y 98 to 200, and each content line below is placed inside it,
// across its edge or away from it.
TEST(Redact, PathsImagesShadingsAndAnnotations) {
  const std::string image = testpdf::stream_obj(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x");
  const std::string content =
      "q 10 0 0 10 100 100 cm /Im1 Do Q\n"         // image inside
      "q 10 0 0 10 300 300 cm /Im1 Do Q\n"         // the same image elsewhere
      "q 10 0 0 10 100 150 cm BI /W 1 /H 1 /CS /G /BPC 8 ID x EI Q\n"  // inline image inside
      "102 120 5 5 re f\n"                           // path inside
      "95 120 30 5 re f\n"                           // path crossing
      "q 101 140 5 5 re W n Q\n"                     // a clip change: not examined
      "q 101 170 5 5 re W f Q\n"                     // a path that also clips: stays
      "/Sh1 sh\n";                                   // shading
  pdfm::Doc doc;
  open_doc(doc, testpdf::one_page_pdf(
                    "<< /XObject << /Im1 5 0 R >> >>", content + "q Q\n",
                    {image}));
  const pdfm::RedactResult r = pdfm::redact(doc, 0, {Rect{98, 98, 115, 200}}, 0, 0, 0);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.images, 1);
  EXPECT_EQ(r.inline_images, 1);
  EXPECT_EQ(r.paths, 1);
  // The two kept paths are the one that crosses the box, x 95 to 125, and the one that fills and
  // clips at once. The second lies inside the box, but removing it would also remove the clip. The
  // path that only clips is not counted.
  EXPECT_EQ(r.paths_kept, 2);
  EXPECT_EQ(r.shadings_kept, 1);
  const std::string out = content_of(doc);
  // Only the Do operator is taken out. The q, cm and Q around it stay, so saves and restores
  // remain balanced.
  EXPECT_NE(out.find("q 10 0 0 10 100 100 cm Q"), std::string::npos) << out;
  EXPECT_NE(out.find("q 10 0 0 10 300 300 cm /Im1 Do Q"), std::string::npos) << out;
  EXPECT_EQ(out.find("BI"), std::string::npos) << out;
  EXPECT_EQ(out.find("102 120 5 5 re"), std::string::npos) << out;
  EXPECT_NE(out.find("95 120 30 5 re f"), std::string::npos) << out;
  EXPECT_NE(out.find("q 101 170 5 5 re W f Q"), std::string::npos) << out;
  // Still drawn elsewhere on the page: the image stays in the page's resources.
  EXPECT_TRUE(doc.page(0).resources().xobject.count("/Im1"));
  // The tests read notes by index, so their order counts: paths before shadings.
  EXPECT_EQ(r.notes.at(0), "vector art crossing the redaction box was kept (covered by the box, not removed)");
  EXPECT_EQ(r.notes.at(1), "a shading under the redaction box was kept (covered by the box, not removed)");
}

TEST(Redact, AnnotationsInsideGoCrossingStay) {
  // An object's number is its position in this list, counted from 1: the page is 3, the note 5,
  // the crossing square 6, the square without /Rect 7 and the popup 8. The references depend on
  // this order.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Resources << >> /Contents 4 0 R "
      "/Annots [ 5 0 R 6 0 R 7 0 R 8 0 R ] >>",
      testpdf::stream_obj("", ""),
      "<< /Type /Annot /Subtype /Text /Rect [ 10 10 20 20 ] /Contents (inside) /Popup 8 0 R >>",
      "<< /Type /Annot /Subtype /Square /Rect [ 10 10 200 20 ] >>",
      "<< /Type /Annot /Subtype /Square >>",
      "<< /Type /Annot /Subtype /Popup /Parent 5 0 R /Rect [ 300 300 400 400 ] >>",
  };
  pdfm::Doc doc;
  open_doc(doc, testpdf::make_pdf(objs));
  ASSERT_TRUE(pdfm::mark_for_redaction(doc, 0, {Rect{30, 30, 40, 40}}, 0, 0, 0, "").ok);  // minted, inside
  // The popup lies at 300 to 400, outside the box, so it can go only because it belongs to the
  // note. The square without /Rect has no place to compare with the box; it stays and is not
  // counted as kept.
  const pdfm::RedactResult r = pdfm::redact(doc, 0, {Rect{5, 5, 50, 50}}, 0, 0, 0);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.annotations, 2);
  EXPECT_EQ(r.annotations_kept, 1);
  EXPECT_EQ(r.notes.at(0), "an annotation crossing the redaction box was kept");
  const pdfm::PageRec& page = doc.page(0);
  // The popup goes with its note; the minted mark with its appearance.
  EXPECT_EQ(page.removed_annotations, (std::vector<QPDFObjGen>{QPDFObjGen(5, 0), QPDFObjGen(8, 0)}));
  EXPECT_TRUE(page.added_annotations.empty());
  // Minted objects are found by their text: one for the mark's annotation and one for its
  // appearance must no longer be alive once the mark is redacted away.
  for (const pdfm::MintedObject& m : doc.model.minted) {
    if (m.text.find("/Redact") != std::string::npos || m.text.find("/XObject") != std::string::npos) {
      EXPECT_FALSE(m.alive);
    }
  }
  // One undo takes back the redaction alone. The mark was made in an earlier step, so it is there
  // again afterwards.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_TRUE(doc.page(0).removed_annotations.empty());
  EXPECT_EQ(pdfm::redactmark(doc, 0).size(), 1u);
}

// Painting through a state with /ca 0.5 would let the page show through the box, and /Multiply
// would blend with it. Neither existing state can serve, and since /LM_RDG is taken the new one
// gets a suffix.
TEST(Redact, NamesItsOwnGraphicsStateBesideOneThatIsNotNeutral) {
  pdfm::Doc doc;
  open_doc(doc, testpdf::one_page_pdf("<< /ExtGState << /LM_RDG << /ca 0.5 >> /N1 << /ca 1 /CA 1 /BM /Multiply /SMask "
                                      "/None >> >> >>",
                                      "0 0 1 1 re f\n"));
  ASSERT_TRUE(pdfm::redact(doc, 0, {Rect{0, 0, 10, 10}}, 0, 0, 0).ok);
  EXPECT_TRUE(doc.page(0).resources().extgstate.count("/LM_RDG1"));
  EXPECT_NE(content_of(doc).find("/LM_RDG1 gs"), std::string::npos);

  // The opposite case: an existing state that is neutral under any name is used instead of adding
  // one. Its /CA differs from 1 by 0.0000000001, which still counts as 1.
  pdfm::Doc reuse;
  open_doc(reuse, testpdf::one_page_pdf("<< /ExtGState << /G0 << /ca 1 /CA 1.0000000001 /BM /Normal /SMask /None >> "
                                        ">> >>",
                                        "0 0 1 1 re f\n"));
  ASSERT_TRUE(pdfm::redact(reuse, 0, {Rect{0, 0, 10, 10}}, 0, 0, 0).ok);
  EXPECT_NE(content_of(reuse).find("/G0 gs"), std::string::npos);
  EXPECT_EQ(reuse.page(0).resources().extgstate.size(), 1u);
}

TEST(Redact, PaintsInPageSpaceAfterAMatrixLeftInForce) {
  pdfm::Doc doc;
  open_doc(doc, testpdf::one_page_pdf("<< >>", "2 0 0 2 50 50 cm 0 0 1 1 re f"));
  ASSERT_TRUE(pdfm::redact(doc, 0, {Rect{0, 0, 10, 10}}, 0, 0, 0).ok);
  // The page leaves x' = 2x + 50 in force, so the box is painted under the inverse, x = 0.5x' -
  // 25, which is the cm written here. Without it the box from 0 to 10 would land at 50 to 70. The
  // content has no final newline, so one is added before the q.
  EXPECT_NE(content_of(doc).find("f\nq\n/LM_RDG gs\n0.5 0 0 0.5 -25 -25 cm\n0 0 0 rg\n"), std::string::npos)
      << content_of(doc);
}

TEST(Redact, TextOfMarkedContentGoesWithItsGlyphs) {
  // The span around the removed glyphs loses /ActualText, /Alt and /E, keeps the rest.
  pdfm::Doc tagged;
  // The same 500 unit widths as in hello_pdf, so the box below again covers the two l glyphs.
  std::string widths;
  for (int i = 32; i <= 126; ++i) widths += " 500";
  open_doc(tagged, testpdf::one_page_pdf(
                       "<< /Font << /F1 5 0 R >> >>",
                       "/Span << /MCID 0 /ActualText (SECRET) /Alt (also) /E (expansion) /Lang (en) >> BDC\n"
                       "BT /F1 12 Tf 100 700 Td (Hello) Tj ET\nEMC\n"
                       "/Span << /MCID 1 /ActualText (KEEPME) >> BDC BT /F1 12 Tf 100 400 Td (Far) Tj ET EMC\n",
                       {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" +
                        widths + " ] >>"}));
  // Only the first span has glyphs in this box. The second is at y = 400 and must keep its
  // replacement text.
  ASSERT_TRUE(pdfm::redact(tagged, 0, {Rect{112, 690, 124, 715}}, 0, 0, 0).ok);
  const std::string out = content_of(tagged);
  EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
  EXPECT_EQ(out.find("/Alt"), std::string::npos) << out;
  EXPECT_EQ(out.find("expansion"), std::string::npos) << out;
  // /MCID has to survive, because it ties the span to the document's structure tree; /Lang carries
  // none of the removed text.
  EXPECT_NE(out.find("/Span << /MCID 0 /Lang (en) >> BDC"), std::string::npos) << out;
  EXPECT_NE(out.find("/ActualText (KEEPME)"), std::string::npos) << out;
}

// Taking the Do operator out is not enough: image data must also leave the file once nothing
// refers to it, but stay while another page still does.
TEST(Redact, RemovedXObjectsLeaveTheSavedFile) {
  // Four pixels of 8 bits need exactly four bytes, so each image's data is a four letter word that
  // can be searched for in the saved file.
  const std::string image_dict =
      "/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
  pdfm::Doc doc;
  // Page 1 inherits its resources from the page tree; page 2 names the second image in its own.
  open_doc(doc, testpdf::make_pdf({
                    "<< /Type /Catalog /Pages 2 0 R >>",
                    "<< /Type /Pages /Kids [ 3 0 R 5 0 R ] /Count 2 /Resources << /XObject << /Im1 7 0 R /Im2 8 0 R "
                    ">> >> >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Contents 4 0 R >>",
                    testpdf::stream_obj("", "q 10 0 0 10 100 100 cm /Im1 Do Q q 10 0 0 10 100 150 cm /Im2 Do Q"),
                    "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Contents 6 0 R /Resources << /XObject "
                    "<< /Im2 8 0 R >> >> >>",
                    testpdf::stream_obj("", "q 10 0 0 10 100 100 cm /Im2 Do Q"),
                    testpdf::stream_obj(image_dict, "QZXJ"),
                    testpdf::stream_obj(image_dict, "WVUT"),
                }));
  // Both images on page 1, at y 100 to 110 and 150 to 160, lie wholly inside this box.
  const pdfm::RedactResult r = pdfm::redact(doc, 0, {Rect{90, 90, 120, 200}}, 0, 0, 0);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.images, 2);
  // Page 1 had these names from the page tree, not from a dictionary of its own. They must be gone
  // from its resources without touching page 2.
  EXPECT_TRUE(doc.page(0).resources().xobject.empty());
  pdfm::SaveOptions options;
  // Uncompressed streams keep the pixel bytes readable in the output. With compression, not
  // finding QZXJ would prove nothing.
  options.streams = pdfm::StreamMode::uncompress;
  const pdfm::SaveResult saved = pdfm::save(doc, pdfm::SaveMode::with_options, options);
  ASSERT_TRUE(saved.ok) << saved.message;
  EXPECT_EQ(saved.bytes.find("QZXJ"), std::string::npos);
  EXPECT_NE(saved.bytes.find("WVUT"), std::string::npos);  // page 2 still draws it
  // Undo binds the names again.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(doc.page(0).resources().xobject.size(), 2u);
}

// The form's /BBox is 100 by 20, so its first use covers x 100 to 200 and y 700 to 720, and its
// second the same width at y 500 to 520.
TEST(Redact, AFormUseGoesWholeWithItsText) {
  const std::string form = testpdf::stream_obj(
      "/Type /XObject /Subtype /Form /BBox [ 0 0 100 20 ] /Resources << /Font << /F1 5 0 R >> >>",
      "BT /F1 12 Tf 2 5 Td (Shared) Tj ET");
  const std::string content = "q 1 0 0 1 100 700 cm /Fm1 Do Q\nq 1 0 0 1 100 500 cm /Fm1 Do Q\n";
  pdfm::Doc doc;
  open_doc(doc, testpdf::one_page_pdf("<< /XObject << /Fm1 6 0 R >> >>", content, {kHelv, form}));
  // Reaching out of the box, the form would have to be rewritten: refused.
  EXPECT_EQ(pdfm::redact(doc, 0, {Rect{90, 690, 150, 730}}, 0, 0, 0).error,
            "pdf: redact: text inside a Form XObject falls in the redaction area; a form is shared art and rewriting "
            "it here would change pages this redaction did not name");
  const pdfm::RedactResult r = pdfm::redact(doc, 0, {Rect{90, 690, 210, 730}}, 0, 0, 0);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.forms, 1);
  // The form's text goes with the form and is not counted as glyphs removed from the page's own
  // content.
  EXPECT_EQ(r.glyphs, 0);
  EXPECT_NE(content_of(doc).find("q 1 0 0 1 100 500 cm /Fm1 Do Q"), std::string::npos);
  EXPECT_TRUE(doc.page(0).resources().xobject.count("/Fm1"));
}

// The marks are made in the order red, blue, nearly red. The first and third must be painted
// together although the blue one lies between them and their blue components differ by 0.0000001.
TEST(ApplyRedactions, ColourGroupsAreOneStep) {
  pdfm::Doc doc;
  open_doc(doc, hello_pdf());
  ASSERT_TRUE(pdfm::mark_for_redaction(doc, 0, {Rect{112, 690, 118, 715}}, 1, 0, 0, "").ok);
  ASSERT_TRUE(pdfm::mark_for_redaction(doc, 0, {Rect{300, 300, 310, 310}}, 0, 0, 1, "").ok);
  ASSERT_TRUE(pdfm::mark_for_redaction(doc, 0, {Rect{118, 690, 124, 715}}, 1, 0, 0.0000001, "").ok);
  // Counted after the marks are made, so the difference below measures only the apply: two
  // redactions and three mark deletions in one step.
  const size_t steps = doc.journal().steps.size();
  const pdfm::RedactResult r = pdfm::apply_redaction_marks(doc, 0);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Apply Redactions");
  EXPECT_EQ(r.boxes, 3);
  EXPECT_EQ(r.glyphs, 2);
  EXPECT_EQ(doc.journal().steps.size(), steps + 1);
  EXPECT_EQ(doc.journal().undo_step().label, "Apply Redactions");
  EXPECT_TRUE(pdfm::redactmark(doc, 0).empty());
  const std::string out = content_of(doc);
  // Both red boxes share one colour operator and one fill, which shows that they were grouped.
  // They touch at x = 118 and each covers one l, hence two glyphs.
  EXPECT_NE(out.find("1 0 0 rg\n112 690 6 25 re\n118 690 6 25 re\nf"), std::string::npos) << out;
  EXPECT_NE(out.find("0 0 1 rg\n300 300 10 10 re\nf"), std::string::npos) << out;
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(pdfm::redactmark(doc, 0).size(), 3u);
  // The original content sets no colour, so an rg left here would mean that a painted box survived
  // the undo.
  EXPECT_EQ(content_of(doc).find("rg"), std::string::npos);
}

TEST(ApplyRedactions, FailuresLeaveThePageAsItWas) {
  pdfm::Doc doc;
  open_doc(doc, hello_pdf());
  // A failed apply still carries its label, unlike a refused redact, whose label is empty.
  pdfm::RedactResult r = pdfm::apply_redaction_marks(doc, 0);
  EXPECT_EQ(r.error, "pdf: the page has no redaction marks to apply");
  EXPECT_EQ(r.label, "Apply Redactions");
  EXPECT_EQ(pdfm::apply_redaction_marks(doc, 9).error, "no such page");
  // The second colour's redaction is refused (its box crosses the image): the first colour's
  // redaction and every mark deletion are taken back.
  const std::string image = testpdf::stream_obj(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x");
  pdfm::Doc doc2;
  open_doc(doc2, hello_pdf("q 50 0 0 50 200 200 cm /Im1 Do Q\n", "/XObject << /Im1 6 0 R >>", {image}));
  ASSERT_TRUE(pdfm::mark_for_redaction(doc2, 0, {Rect{112, 690, 124, 715}}, 0, 0, 0, "").ok);
  // The image covers 200 to 250 both ways, so this box, 190 to 220, cuts through it. White makes
  // it a second colour group, reached after the black one has been redacted.
  ASSERT_TRUE(pdfm::mark_for_redaction(doc2, 0, {Rect{190, 190, 220, 220}}, 1, 1, 1, "").ok);
  const std::string before = content_of(doc2);
  r = pdfm::apply_redaction_marks(doc2, 0);
  EXPECT_EQ(r.error, "pdf: redact: an image crosses the redaction area; redacting part of an image is not supported yet");
  EXPECT_EQ(r.label, "Apply Redactions");
  EXPECT_EQ(content_of(doc2), before);
  EXPECT_EQ(pdfm::redactmark(doc2, 0).size(), 2u);
  // Only the steps of the two marks remain, with the cursor just past the last one, so the
  // redaction that was taken back is not left behind as a step to redo.
  EXPECT_EQ(doc2.journal().steps.size(), 2u);
  EXPECT_EQ(doc2.journal().cursor, 2);
  // The first colour did succeed before it was taken back: the flag stays.
  EXPECT_TRUE(doc2.model.redaction_applied);
}

}  // namespace
