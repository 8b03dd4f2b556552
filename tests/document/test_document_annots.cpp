// Annotations, text markup and links through the document: the adds and where they land (on
// turned pages and pages whose crop box does not start at 0 0 too), the lists, the edits, the
// toggles with their one journal step, links and the canvas queries.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "doc_pdf.h"
#include "document/annotations.h"
#include "foundation/seams.h"

namespace {

// Resource dictionary for the text pages: it binds the name F1, which the content streams select
// with Tf, to Helvetica, one of PDF's standard fonts, so no font file has to be embedded in the
// test bytes.
const char* kHelv = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

using doctest_pdf::open_bytes;

// One page: media box 500 x 700, crop box [50 60 450 660], /Rotate 90; shown 600 wide, 400 high.
// A shown point (u, v) is the PDF point (50 + v, 60 + u).
std::string turned_cropped_page() {
  // The strings become objects 1, 2, 3 and so on in list order, and the references inside them
  // rely on that: the page is object 3 and its content object 4. Inserting an object earlier means
  // renumbering every reference after it.
  return doctest_pdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 700] /CropBox [50 60 450 660] "
                                "/Rotate 90 /Resources << >> /Contents 4 0 R >>",
                                doctest_pdf::stream_obj("", "0 0 1 rg 100 100 50 50 re f\n")});
}

// Three pages of Helvetica lines ("Page N line L quick brown fox jumps").
std::string text_pages() {
  // The two lists run in parallel, one entry of each per page, so resources and content must be
  // pushed together.
  std::vector<std::string> res, content;
  for (int p = 0; p < 3; ++p) {
    res.push_back(kHelv);
    // Each page holds one line with its baseline at (72, 700), and the text starts with "Page", so
    // characters 0 to 3 are that word on each page. The markup tests rely on this when they use
    // the range {0, 4}.
    content.push_back("BT /F1 12 Tf 72 700 Td (Page " + std::to_string(p) + " quick brown fox) Tj ET\n");
  }
  return doctest_pdf::pages_pdf(res, content);
}

// Reads the engine's own record, whose rectangle is in PDF space, instead of going through the
// document's JSON. It takes the document's mutex itself, so a caller must not hold it already. A
// missing number is reported as a test failure and an empty record returned, so the caller runs on
// and its box check fails as well.
pdfm::AnnotRecord record_of(velo::Document& doc, int page, std::int64_t objNum) {
  std::lock_guard<std::mutex> lock(doc.mutex());
  for (const pdfm::AnnotRecord& a : pdfm::list_annotations(*doc.engineDocument(), page))
    if (a.object_number == objNum) return a;
  ADD_FAILURE() << "no annotation " << objNum;
  return {};
}

// Compares two corner-form boxes (left, bottom, right, top) with a small tolerance, since the
// values have been through matrix arithmetic. A failure prints the index of the side that differs.
void expect_box(const std::array<double, 4>& r, std::array<double, 4> want) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[std::size_t(i)], want[std::size_t(i)], 1e-6) << i;
}

// The cursor counts the steps in force, so the newest of them sits at cursor - 1. At cursor 0 the
// label is empty, which also keeps the index from going below zero.
std::string last_label(velo::Document& doc) {
  std::lock_guard<std::mutex> lock(doc.mutex());
  const pdfm::Journal& j = doc.engineDocument()->journal();
  return j.cursor > 0 ? j.steps[std::size_t(j.cursor - 1)].label : "";
}

// Returns the cursor and not the length of the step list. Tests take it before and after an action
// to prove how many steps the action cost, so it has to be read before the action begins.
std::int32_t journal_steps(velo::Document& doc) {
  std::lock_guard<std::mutex> lock(doc.mutex());
  return doc.engineDocument()->journal().cursor;
}

// Checks the small helpers that need no document. The note colour is read through an installed
// preference reader, so each case installs one that returns its own value.
TEST(AnnotServices, ColoursNamesAndTheNotePreference) {
  // Components run from 0 to 1 and are rounded to a byte: 0.5 * 255 = 127.5 gives 128, written 80.
  EXPECT_EQ(velo::rgb_to_hex(1, 0.5, 0), "#FF8000");
  // Values outside 0 to 1 are clamped first: 7 becomes FF and -2 becomes 00, while 0.2 * 255 = 51
  // is written 33.
  EXPECT_EQ(velo::rgb_to_hex(7, -2, 0.2), "#FF0033");
  EXPECT_EQ(velo::annotation_class_name(4), "textMarkup");
  EXPECT_EQ(velo::annotation_class_name(7), "annotation");
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  // The log and font checks below use the same form.
  EXPECT_EQ(velo::pdf_date_now().rfind("D:", 0), 0u);
  struct Case {
    const char* value;
    double g, b;
  } cases[] = {{"#00ff00", 1, 0}, {"00ff00", 1, 0}, {"#0f0", 1, 0}, {"#GG0000", 1, 0}, {"#0000FF", 0, 1}};
  for (const Case& c : cases) {
    const std::string value = c.value;
    // The value is captured by copy because the reader outlives the statement that installs it and
    // must not depend on a string of this loop.
    velo::set_preference_reader([value](const std::string& key) -> std::optional<std::string> {
      if (key == "LUMOPdfNoteColor") return value;
      return std::nullopt;
    });
    // Starting at -1, which no colour component can be, shows that the call really writes all
    // three outputs.
    double r = -1, g = -1, b = -1;
    velo::default_note_color(&r, &g, &b);
    // A valid value is a hash and exactly six hex digits. A missing hash, the three-digit short
    // form and a letter outside the hex digits all fall back to the default yellow (1, 1, 0).
    const bool valid = value == "#00ff00" || value == "#0000FF";
    EXPECT_EQ(r, valid ? 0 : 1) << value;
    EXPECT_EQ(g, valid ? c.g : 1) << value;
    EXPECT_EQ(b, valid ? c.b : 0) << value;
  }
  // The reader belongs to the whole process, not to a document. Left in place, the last case's
  // blue would leak into tests that run later.
  velo::set_preference_reader(nullptr);
}

// The result is the reason for failure, so an empty optional means the font was found. The reason
// has to begin with the family name in quotes, and must not name Windows.
TEST(AnnotServices, TextBoxFontsResolveOrSayWhy) {
  EXPECT_FALSE(velo::resolve_text_box_font("Helvetica"));
  const std::optional<std::string> why = velo::resolve_text_box_font("No Such Family Anywhere");
  ASSERT_TRUE(why);
  EXPECT_EQ(why->rfind("'No Such Family Anywhere' ", 0), 0u) << *why;
  EXPECT_EQ(why->find("Windows"), std::string::npos) << *why;
}

// Icons are kept on the shown page, with one journal step per add.
TEST(DocumentAnnots, IconsLandWhereAskedAndStayOnThePage) {
  // The second page is 10 wide, narrower than the 20-unit note icon, so no position can hold the
  // whole icon.
  auto doc = open_bytes(doctest_pdf::sized_pages({{595, 842, 0, ""}, {10, 842, 0, ""}}));
  ASSERT_TRUE(doc);
  struct Case {
    int page;
    const char* kind;
    double x, y;
    // The expected box is in PDF space, measured from the bottom, while x and y are page points
    // from the top. Stamp: 150 by 38, so x = 500 is pulled back to 595 - 150 = 445, and y = 10
    // gives a top of 842 - 10 = 832 and a bottom of 794. On the narrow page the left edge wins, so
    // the box starts at 0 and runs to 20.
    std::array<double, 4> rect;
  } cases[] = {
      {0, "note", -5, -5, {0, 822, 20, 842}},
      {0, "note", 600, 900, {575, 0, 595, 20}},
      {0, "stamp", 500, 10, {445, 794, 595, 832}},
      {1, "note", 3, 0, {0, 822, 20, 842}},
  };
  for (const Case& c : cases) {
    const std::int32_t before = journal_steps(*doc);
    // Notes and stamps take points relative to the page's top-left corner, so no placement offset
    // is added here. The shape adds in later tests take canvas points instead.
    const std::int64_t n = std::string(c.kind) == "note"
                               ? doc->addNoteOnPage(c.page, c.x, c.y, "hello")
                               : doc->addStampOnPage(c.page, c.x, c.y, "/Approved", "Approved", 0, 0.5, 0);
    ASSERT_GT(n, 0) << c.kind << " " << c.x;
    EXPECT_EQ(journal_steps(*doc), before + 1);
    expect_box(record_of(*doc, c.page, n).rect, c.rect);
  }
  EXPECT_EQ(last_label(*doc), "Add Note");
  // Argument checks refuse before anything is touched.
  EXPECT_EQ(doc->addStampOnPage(0, 0, 0, "/Approved", "", 0, 0, 0), 0);
  EXPECT_EQ(doc->addSoundOnPage(0, 0, 0, "", 8000, 1, 8, false), 0);
  EXPECT_EQ(doc->addInkOnPage(0, {{1, 1}}, 0, 0, 0, 1), 0);
  EXPECT_EQ(doc->addNoteOnPage(5, 0, 0, "x"), 0);
}

// Top-down points go through the inverse page matrix: on a /Rotate 90 page whose crop box does
// not start at 0 0, the shown top-left corner is the crop box's lower-left PDF corner.
TEST(DocumentAnnots, TurnedAndCroppedPagesMapTopDownSpace) {
  auto doc = open_bytes(turned_cropped_page());
  ASSERT_TRUE(doc);
  const std::int64_t note = doc->addNoteOnPage(0, 0, 0, "corner");
  ASSERT_GT(note, 0);
  // The icon covers u and v from 0 to 20 as shown. With (50 + v, 60 + u) that is PDF x from 50 to
  // 70 and y from 60 to 80.
  expect_box(record_of(*doc, 0, note).rect, {50, 60, 70, 80});
  // The list reports the rectangle as shown, so the inverse mapping must bring back the same
  // top-left square that was asked for.
  EXPECT_NE(doc->annotationsJSON().find("\"rect\":{\"x\":0,\"y\":0,\"w\":20,\"h\":20}"), std::string::npos)
      << doc->annotationsJSON();
  // A stamp turns with the page, so it shows 38 wide and 150 high, and is kept on the shown page.
  const std::int64_t stamp = doc->addStampOnPage(0, 590, 390, "/Draft", "Draft", 1, 0, 0);
  ASSERT_GT(stamp, 0);
  expect_box(record_of(*doc, 0, stamp).rect, {300, 622, 450, 660});
  // A text box area past the shown right edge is clipped there.
  std::optional<std::string> error;
  // The area runs from u = 500 to 800 and is cut at 600, while v runs from 10 to 50. In PDF space
  // that is x from 60 to 100 and y from 560 to 660.
  const std::int64_t box = doc->addTextBoxOnPage(0, velo::Rect{500, 10, 300, 40}, "Boxed", 10, 0, 0, 0, false, 0, 0, 0,
                                                 "Helvetica", 0, &error);
  ASSERT_GT(box, 0) << error.value_or("");
  expect_box(record_of(*doc, 0, box).rect, {60, 560, 100, 660});
  // Dragging by (10, 0) on the canvas moves +10 in PDF y on this page.
  ASSERT_TRUE(doc->moveAnnotation(0, note, 10, 0));
  expect_box(record_of(*doc, 0, note).rect, {50, 70, 70, 90});
  EXPECT_EQ(last_label(*doc), "Move Annotation");
}

// Looks for exact pieces of text instead of parsing the lists, so key order, number format and
// spacing are all part of what is pinned. Renaming or reordering a key breaks this test.
TEST(DocumentAnnots, ListsAreExactJson) {
  auto doc = open_bytes(doctest_pdf::sized_pages({{612, 792, 0, ""}, {612, 792, 0, ""}}));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->annotationsJSON(), "[]");
  // The text holds a line break, quotes and a two-byte UTF-8 letter. The first two must come out
  // escaped, and the letter must pass through as its own bytes.
  const std::int64_t note = doc->addNoteOnPage(1, 72, 72, "two\nlines \"quoted\" \xC3\xA9");
  ASSERT_GT(note, 0);
  const std::string all = doc->annotationsJSON();
  EXPECT_NE(all.find("{\"pageIndex\":1,\"objNum\":" + std::to_string(note) + ",\"cls\":\"note\",\"subtype\":\"/Text\""),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("\"contents\":\"two\\nlines \\\"quoted\\\" \xC3\xA9\""), std::string::npos) << all;
  EXPECT_NE(all.find(R"("minted":true,"unsaved":true,"rect":{"x":72,"y":72,"w":20,"h":20}})"), std::string::npos) << all;
  // The search starts at the date key because the note's own text, which comes earlier, does
  // contain spaces.
  EXPECT_EQ(all.find(' ', all.find("\"date\"")), std::string::npos) << "no spaces outside strings";
  const std::string notes = doc->notesJSON(1);
  // The closing bracket right after the rectangle shows that the note is the last entry, and that
  // the rectangle is its last key.
  EXPECT_NE(notes.find("\"open\":false,\"minted\":true,\"rect\":{\"x\":72,\"y\":72,\"w\":20,\"h\":20}}]"),
            std::string::npos)
      << notes;
  // A square without fill: no "interior", a solid dash.
  const auto p = doc->pagePlacements[1];
  // The corners are given lower right first. They are put in order before they are stored, so
  // (100, 200) and (50, 100) list as x 50, y 100, w 50, h 100.
  ASSERT_GT(doc->addSquareOnPage(1, p.x + 100, p.y + 200, p.x + 50, p.y + 100, 1, 0, 0, 2), 0);
  const std::string shapes = doc->shapeAnnotationsJSON(1);
  EXPECT_NE(shapes.find("\"pageIndex\":1,"), std::string::npos) << shapes;
  EXPECT_NE(shapes.find("\"kind\":\"square\",\"subtype\":\"/Square\",\"minted\":true,\"rect\":{\"x\":50,\"y\":100,"
                        "\"w\":50,\"h\":100},\"color\":[1,0,0],\"width\":2,\"opacity\":1,\"dash\":[]}"),
            std::string::npos)
      << shapes;
  // The document has two pages, so -1 and 2 lie just outside the valid range on either side. Each
  // list answers with an empty array and does not fail.
  for (std::int64_t page : {-1, 2}) {
    EXPECT_EQ(doc->shapeAnnotationsJSON(page), "[]");
    EXPECT_EQ(doc->notesJSON(page), "[]");
    EXPECT_EQ(doc->linksJSON(page), "[]");
  }
}

// Edits name an annotation by page and object number, and the number is looked up again each time.
// The test walks through the refusals and their messages, then the edits that succeed, and checks
// what each leaves in the list and the journal.
TEST(DocumentAnnots, EditsFindTheAnnotationAgainAndSayWhyNot) {
  auto doc = open_bytes(doctest_pdf::sized_pages({{612, 792, 0, ""}}));
  ASSERT_TRUE(doc);
  const auto p = doc->pagePlacements[0];
  const std::int64_t stamp = doc->addStampOnPage(0, 10, 10, "/Approved", "OK", 0, 0, 1);
  const std::int64_t square = doc->addSquareOnPage(0, p.x + 100, p.y + 100, p.x + 200, p.y + 200, 0, 0, 0, 1);
  const std::int64_t line = doc->addLineOnPage(0, p.x + 300, p.y + 100, p.x + 400, p.y + 100, 0, 0, 0, 1);
  // A refused add returns 0, which makes the product 0, so one assertion covers all three.
  ASSERT_GT(stamp * square * line, 0);

  std::optional<std::string> error;
  EXPECT_FALSE(doc->recolorAnnotation(0, stamp, 1, 0, 0, true, &error));
  EXPECT_EQ(error, "pdf: a stamp's colour is baked into its picture and cannot be re-authored from a swatch");
  // Object number 0 stands for no selection and has its own message. 9999 below is a possible
  // number that no annotation on the page has, and gets a different one.
  EXPECT_FALSE(doc->recolorAnnotation(0, 0, 1, 0, 0, true, &error));
  EXPECT_EQ(error, "pdf: no annotation is selected");
  EXPECT_FALSE(doc->recolorAnnotation(0, 9999, 1, 0, 0, true, &error));
  EXPECT_EQ(error, "pdf: the selected annotation is no longer on this page");

  // The fill flag fills a square, and recolours a line's stroke.
  ASSERT_TRUE(doc->recolorAnnotation(0, square, 0, 1, 0, true, &error)) << error.value_or("");
  // The optional still held the message of the refusal above, so this shows that a successful call
  // clears it.
  EXPECT_FALSE(error);
  ASSERT_TRUE(doc->recolorAnnotation(0, line, 0, 0, 1, true, &error)) << error.value_or("");
  const std::string shapes = doc->shapeAnnotationsJSON(0);
  EXPECT_NE(shapes.find("\"interior\":[0,1,0]"), std::string::npos) << shapes;
  EXPECT_NE(shapes.find("\"kind\":\"line\""), std::string::npos);
  EXPECT_NE(shapes.find("\"color\":[0,0,1]"), std::string::npos) << shapes;
  EXPECT_EQ(last_label(*doc), "Restyle Markup");

  // A fill needs three components. Two are refused, while an empty list is a valid request that
  // removes the fill.
  velo::MarkupStyleChange two;
  two.interior = std::vector<double>{1, 0};
  // Taken before the refused restyle, so the single step counted at the end also proves that the
  // refusal wrote nothing to the journal.
  const std::int32_t steps = journal_steps(*doc);
  EXPECT_FALSE(doc->restyleMarkup(0, square, two, &error));
  EXPECT_EQ(error, "pdf: interior wants 3 components, or none to remove the fill");
  velo::MarkupStyleChange none;
  none.interior = std::vector<double>{};
  ASSERT_TRUE(doc->restyleMarkup(0, square, none, &error));
  EXPECT_EQ(doc->shapeAnnotationsJSON(0).find("\"interior\""), std::string::npos);
  EXPECT_EQ(journal_steps(*doc), steps + 1);

  // An engine refusal is logged with its code; a stale object number is silent.
  testing::internal::CaptureStderr();
  // A box of 0.2 by 0.2 is too small for the engine to accept, which makes a refusal that comes
  // from the engine and not from the lookup.
  EXPECT_FALSE(doc->resizeAnnotation(0, stamp, velo::Rect{p.x, p.y, 0.2, 0.2}));
  EXPECT_FALSE(doc->deleteAnnotation(0, 9999));
  const std::string log = testing::internal::GetCapturedStderr();
  // The three escaped bytes are the UTF-8 form of a long dash, and the engine's own message
  // follows after it.
  EXPECT_EQ(log.rfind("PDF CO-1251: resize annotation refused \xE2\x80\x94 pdf: ", 0), 0u) << log;
  // The first line break is also the last character, so exactly one line was written.
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;

  // The selected annotation, as paint applied to the selection recolours it.
  doc->selectedAnnotPage = 0;
  doc->selectedAnnotObject = stamp;
  std::string reason;
  EXPECT_FALSE(doc->recolorSelectedAnnotation(1, 0, 0, true, &reason));
  EXPECT_EQ(reason, "pdf: a stamp's colour is baked into its picture and cannot be re-authored from a swatch");
  doc->selectedAnnotObject = square;
  EXPECT_TRUE(doc->recolorSelectedAnnotation(0, 0, 1, true, &reason));
  // Success empties the reason, which still held the stamp's refusal.
  EXPECT_EQ(reason, "");
  EXPECT_NE(doc->shapeAnnotationsJSON(0).find("\"interior\":[0,0,1]"), std::string::npos);

  ASSERT_TRUE(doc->deleteAnnotation(0, stamp));
  EXPECT_EQ(last_label(*doc), "Delete Annotation");
  // The stamp left the page with the first deletion, so the same number is no longer found and the
  // second call reports false.
  EXPECT_FALSE(doc->deleteAnnotation(0, stamp));
}

// Edits keep the object number: the note and the text box are each changed several times through
// the number their add returned.
TEST(DocumentAnnots, NotesAndTextBoxesEditInPlace) {
  auto doc = open_bytes(doctest_pdf::sized_pages({{612, 792, 0, ""}}));
  ASSERT_TRUE(doc);
  const std::int64_t note = doc->addNoteOnPage(0, 100, 100, "first");
  ASSERT_TRUE(doc->editNote(0, note, "second", true));
  EXPECT_NE(doc->notesJSON(0).find("\"contents\":\"second\",\"date\""), std::string::npos);
  std::optional<std::string> error;
  ASSERT_TRUE(doc->recolorAnnotation(0, note, 0, 0, 1, false, &error));
  EXPECT_EQ(last_label(*doc), "Note Colour");
  // A paint request with nothing else selected recolours the selected note; opacity alone does not.
  doc->selectedAnnotPage = 0;
  doc->selectedAnnotObject = note;
  // The paint call after this must add one step. The opacity request after that returns false,
  // since a note takes a colour from paint and nothing else here.
  const std::int32_t steps = journal_steps(*doc);
  std::optional<std::string> refusal;
  EXPECT_TRUE(doc->applyPaintToSelectionJSON(R"({"space":"DeviceRGB","comps":[0,1,0]})", &refusal));
  EXPECT_EQ(journal_steps(*doc), steps + 1);
  EXPECT_FALSE(doc->applyPaintToSelectionJSON(R"({"opacity":0.5})", &refusal));
  // Zero clears the selection, so the text box edits that follow run with no note selected.
  doc->selectedAnnotObject = 0;

  const std::int64_t box = doc->addTextBoxOnPage(0, velo::Rect{100, 300, 200, 60}, "Words", 14, 1, 0, 0, true, 0, 0, 1,
                                                 "Helvetica", 1, &error);
  ASSERT_GT(box, 0);
  velo::TextBoxStyle style;
  // The object number comes first and the page second here, the reverse of the edit calls around
  // it.
  ASSERT_TRUE(doc->textBoxInfo(int(box), 0, &style));
  EXPECT_EQ(style.fontSize, 14);
  // The colour went in as the components 1, 0, 0 and comes back as hex text, as does the outline,
  // which is set because the add passed true for it.
  EXPECT_EQ(style.color, "#FF0000");
  EXPECT_EQ(style.outlineColor, std::optional<std::string>("#0000FF"));
  EXPECT_EQ(style.alignment, 1);
  // Empty text and an unknown font family are both refused. The box stays editable under the same
  // number, as the later edit shows.
  EXPECT_FALSE(doc->editTextBox(0, box, "", 12, 0, 0, 0, false, 0, 0, 0, "Helvetica", 0, &error));
  EXPECT_FALSE(doc->editTextBox(0, box, "New", 12, 0, 0, 0, false, 0, 0, 0, "No Such Family Anywhere", 0, &error));
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("No Such Family Anywhere"), std::string::npos);
  ASSERT_TRUE(doc->editTextBox(0, box, "New", 12, 0, 0, 0, false, 0, 0, 0, "Times", 0, &error));
  std::optional<std::string> stale;
  EXPECT_FALSE(doc->editTextBox(0, 9999, "New", 12, 0, 0, 0, false, 0, 0, 0, "Times", 0, &stale));
  EXPECT_EQ(stale, "that text box is no longer on this page");

  const auto p = doc->pagePlacements[0];
  // The box covers page x from 100 to 300 and y from 300 to 360, so (150, 330) is well inside. The
  // hit test takes canvas points, hence the placement offset.
  const std::optional<velo::TextBoxHit> hit = doc->textBoxAtPoint(p.x + 150, p.y + 330);
  ASSERT_TRUE(hit);
  // The last edit passed false for the outline, so the blue one set by the add must be gone.
  EXPECT_FALSE(hit->style.outlineColor);
  // The point lies in the note's icon, which covers 100 to 120 both ways, so this tells a miss by
  // type from a miss by position.
  EXPECT_FALSE(doc->textBoxAtPoint(p.x + 105, p.y + 105)) << "a note is not a text box";
}

// Compares the two ways of finding an annotation: by drawn shape, which counts the stroke and a
// tolerance, and by bounding box, which counts the whole area.
TEST(DocumentAnnots, HitTestsFindTheLastShapeUnderThePoint) {
  auto doc = open_bytes(doctest_pdf::sized_pages({{612, 792, 0, ""}, {612, 792, 0, ""}}));
  ASSERT_TRUE(doc);
  const auto p = doc->pagePlacements[0];
  const std::int64_t line = doc->addLineOnPage(0, p.x + 100, p.y + 100, p.x + 300, p.y + 100, 0, 0, 0, 2);
  const std::int64_t square = doc->addSquareOnPage(0, p.x + 200, p.y + 200, p.x + 400, p.y + 400, 0, 0, 0, 1);
  const std::int64_t over = doc->addSquareOnPage(0, p.x + 300, p.y + 300, p.x + 350, p.y + 350, 0, 0, 0, 1);
  ASSERT_GT(line * square * over, 0);
  // The line lies at y = 100 with a width of 2, so it reaches half the width plus the tolerance: 1
  // + 3 = 4. Points at 96 and 104 hit, and 106 misses. (250, 250) is inside the large square but
  // far from its edges, and an unfilled square answers on its stroke alone. (325, 300) is on the
  // top edge of the small one.
  struct Case {
    double x, y;
    std::int64_t want;  // 0: nothing
  } shape_cases[] = {{200, 104, line}, {200, 96, line},      {200, 106, 0},
                     {250, 250, 0},    {200.5, 300, square}, {325, 300, over}};
  for (const Case& c : shape_cases) {
    const auto hit = doc->annotationShapeAtPoint(p.x + c.x, p.y + c.y, 3);
    EXPECT_EQ(hit ? hit->objNum : 0, c.want) << c.x << "," << c.y;
  }
  const auto lineHit = doc->annotationShapeAtPoint(p.x + 200, p.y + 104, 3);
  ASSERT_TRUE(lineHit);
  EXPECT_EQ(lineHit->shape, "line");
  EXPECT_EQ(lineHit->strokeWidth, 2);
  // By box, the later of two overlapping annotations answers.
  const auto boxHit = doc->annotationAtPoint(p.x + 325, p.y + 325);
  ASSERT_TRUE(boxHit);
  EXPECT_EQ(boxHit->objNum, over);
  EXPECT_EQ(boxHit->cls, "markup");
  // Any point inside a page's placement gives that page's index, and a point far off every page
  // gives -1.
  EXPECT_EQ(doc->pageAtPoint(p.x + 5, p.y + 5), 0);
  EXPECT_EQ(doc->pageAtPoint(doc->pagePlacements[1].x + 5, doc->pagePlacements[1].y + 5), 1);
  EXPECT_EQ(doc->pageAtPoint(-1e6, -1e6), -1);
  // The outline comes back as a list of polylines in canvas points. A line is one of them, and its
  // second point is the end at x = 300.
  const auto outline = doc->annotationOutline(0, line);
  ASSERT_TRUE(outline);
  ASSERT_EQ(outline->size(), 1u);
  EXPECT_NEAR((*outline)[0][1].x, p.x + 300, 1e-6);
  // A negative page and the object number 0 both mean there is nothing to outline.
  EXPECT_FALSE(doc->annotationOutline(-1, line));
  EXPECT_FALSE(doc->annotationOutline(0, 0));
  const std::int64_t note = doc->addNoteOnPage(0, 500, 20, "n");
  const auto noteHit = doc->noteAtPoint(p.x + 510, p.y + 30);
  ASSERT_TRUE(noteHit);
  EXPECT_EQ(noteHit->objNum, note);
}

// A toggle returns the new object number when it adds markup and a negative count when it removes
// some. Either way the journal moves by one step, however many pages take part.
TEST(DocumentAnnots, TextMarkupTogglesInOneStep) {
  auto doc = open_bytes(text_pages());
  ASSERT_TRUE(doc);
  const velo::Range word{0, 4};  // "Page"
  const std::int64_t added = doc->toggleTextMarkup(0, 0, word, 1, 1, 0);
  ASSERT_GT(added, 0);
  EXPECT_EQ(last_label(*doc), "Highlight Text");
  // The quads cover the glyph boxes of the word, four corners each.
  {
    // The glyph quads are read with the mutex held by the caller. The inner block releases it
    // before the next toggle, which is called without it like the other edits.
    std::lock_guard<std::mutex> lock(doc->mutex());
    const std::vector<double> quads = doc->glyphQuads(0, word);
    // Four letters with four corners each and two numbers per corner make 4 * 4 * 2 = 32.
    ASSERT_EQ(quads.size(), 32u);
    // In the first quad, the second corner lies to the right of the first, and the third has a
    // smaller y than the first. This pins the corner order, which a reader of the quads depends
    // on.
    EXPECT_LT(quads[0], quads[2]);
    EXPECT_GT(quads[1], quads[5]);
  }
  // Underline over highlighted text adds; toggling the highlight again removes it in one step.
  const std::int64_t under = doc->toggleTextMarkup(2, 0, word, 0, 0, 1);
  EXPECT_GT(under, 0);
  // Counted after the underline was added, so the step checked next belongs to the removal alone.
  const std::int32_t steps = journal_steps(*doc);
  // Kind 7 acts as the highlight here: it finds the one added as kind 0 and removes it, returning
  // -1 for one annotation, while the underline over the same word is left out of the count.
  EXPECT_EQ(doc->toggleTextMarkup(7, 0, word, 1, 1, 0), -1);
  EXPECT_EQ(journal_steps(*doc), steps + 1);
  EXPECT_EQ(last_label(*doc), "Remove Highlight");

  // A selection over three pages: one step to mark, one to unmark.
  std::optional<std::string> error;
  // With no selection the result is 0, distinct from both an add and a removal, and the message
  // says why.
  EXPECT_EQ(doc->markSelectedText(0, 1, 1, 0, &error), 0);
  EXPECT_EQ(error, "No text is selected, so there is nothing to mark.");
  // From character 5 of page 0 to character 9 of page 2, so page 1 is covered whole. One markup
  // per page gives 3 on the first call and -3 on the second.
  doc->setTextSelection(0, 5, 2, 9);
  const std::int32_t before = journal_steps(*doc);
  EXPECT_EQ(doc->markSelectedText(0, 1, 1, 0, &error), 3) << error.value_or("");
  EXPECT_EQ(journal_steps(*doc), before + 1);
  EXPECT_EQ(last_label(*doc), "Highlight Text");
  EXPECT_EQ(doc->markSelectedText(0, 1, 1, 0, &error), -3);
  EXPECT_EQ(journal_steps(*doc), before + 2);
  EXPECT_EQ(last_label(*doc), "Remove Highlight");
  // The highlight found by box only when asked for, by shape always.
  ASSERT_GT(doc->toggleTextMarkup(0, 1, word, 1, 1, 0), 0);
  std::vector<velo::Rect> rects = doc->textRangeRects(1, word);
  ASSERT_FALSE(rects.empty());
  // The centre of the word's first rectangle is inside a quad, so the shape test below finds it
  // even with a tolerance of 0.
  const double x = rects[0].x + rects[0].width / 2, y = rects[0].y + rects[0].height / 2;
  EXPECT_FALSE(doc->annotationAtPoint(x, y));
  EXPECT_TRUE(doc->annotationAtPoint(x, y, true));
  const auto shape = doc->annotationShapeAtPoint(x, y, 0);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->shape, "quads");
  EXPECT_EQ(shape->cls, "textMarkup");
}

// Every hit the canvas's pointer reads over a grid of the page, as text for comparison.
std::string hit_text(const std::optional<velo::AnnotationHit>& h) {
  if (!h) return "-";
  return std::to_string(h->page) + "/" + std::to_string(h->objNum) + " " + h->cls + (h->minted ? " minted " : " ") +
         std::to_string(h->rect.x) + "," + std::to_string(h->rect.y) + "," + std::to_string(h->rect.width) + "," +
         std::to_string(h->rect.height) + " [" + h->contents + "] " + h->shape + " " + std::to_string(h->strokeWidth) +
         (h->filled ? " filled" : "");
}

// A link hit carries its own found flag and is not an optional, so that flag is tested first.
std::string link_text(const velo::LinkHit& h) {
  if (!h.found) return "-";
  std::string out = std::to_string(h.page) + "/" + std::to_string(h.objNum) + " " + h.kind + " " +
                    std::to_string(h.rect.x) + "," + std::to_string(h.rect.y) + "," + std::to_string(h.rect.width) +
                    "," + std::to_string(h.rect.height) + " [" + h.summary + "] " + std::to_string(h.destPage) + " " +
                    h.destMode + " " + h.uri;
  // An unset coordinate prints as a dash, which keeps it apart from one that is set to 0.
  for (const std::optional<double>& v : {h.x, h.y, h.zoom}) out += v ? " " + std::to_string(*v) : " -";
  return out;
}

std::string note_text(const std::optional<velo::NoteHit>& h) {
  if (!h) return "-";
  return std::to_string(h->page) + "/" + std::to_string(h->objNum) + " " + std::to_string(h->rect.x) + "," +
         std::to_string(h->rect.y) + "," + std::to_string(h->rect.width) + "," + std::to_string(h->rect.height);
}

// No outline gives a dash and an outline without lines gives an empty string, so the two cannot be
// mistaken for each other.
std::string outline_text(const std::optional<std::vector<std::vector<velo::Point>>>& lines) {
  if (!lines) return "-";
  std::string out;
  for (const auto& line : *lines) {
    out += "(";
    for (const velo::Point& q : line) out += std::to_string(q.x) + "," + std::to_string(q.y) + " ";
    out += ")";
  }
  return out;
}

// Two transcripts of the same questions: one from the calls that read the kept table, the other
// from the calls that read the page afresh. Both are written in the same order, so equal strings
// mean equal answers.
struct HitGrids {
  std::string kept, fresh;
};

// Over the first page's top left `span` square (where the annotations lie) and past its edges.
HitGrids hit_grids(velo::Document& doc, double span, double step) {
  HitGrids out;
  const auto p = doc.pagePlacements[0];
  std::vector<velo::Point> points;
  for (double y = p.y - 4; y <= p.y + span; y += step)
    for (double x = p.x - 4; x <= p.x + span; x += step) points.push_back(velo::Point{x, y});
  // A diagonal more finely, across the edges and strokes the grid steps over.
  const std::size_t grid = points.size();
  // With a step of 24 this moves 3 units at a time. The slope of 0.8 keeps x and y from advancing
  // together, so edges are crossed at varied offsets.
  for (double t = -4; t <= span; t += step / 8) points.push_back(velo::Point{p.x + t, p.y + t * 0.8});
  std::set<std::pair<std::int64_t, std::int64_t>> outlined;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double x = points[i].x, y = points[i].y;
    // Set to true so that the call has to clear it. Had it started false, a call that left it
    // alone would pass.
    bool pending = true;
    const std::string at = std::to_string(x) + "," + std::to_string(y) + ": ";
    const std::optional<velo::AnnotationHit> shape = doc.annotationShapeAtPointIfRead(x, y, 3);
    out.kept += at + hit_text(doc.annotationAtPointIfRead(x, y, false, &pending)) + " | " +
                hit_text(doc.annotationAtPointIfRead(x, y, true)) + " | " + hit_text(shape);
    EXPECT_FALSE(pending) << "a page of few annotations is read at once";
    out.fresh += at + hit_text(doc.annotationAtPoint(x, y, false)) + " | " + hit_text(doc.annotationAtPoint(x, y, true)) +
                 " | " + hit_text(doc.annotationShapeAtPoint(x, y, 3));
    // Links and notes, whose boxes are all the test reads of them, over the grid.
    if (i < grid) {
      out.kept += " | " + link_text(doc.linkAtPointIfRead(x, y)) + " | " + note_text(doc.noteAtPointIfRead(x, y));
      out.fresh += " | " + link_text(doc.linkAtPoint(x, y)) + " | " + note_text(doc.noteAtPoint(x, y));
    }
    out.kept += "\n";
    out.fresh += "\n";
    // The set drops repeats and fixes the order, so an annotation hit at many points is outlined
    // once.
    if (shape) outlined.emplace(shape->page, shape->objNum);
  }
  // The outline of each annotation found, and of one that is not there.
  outlined.emplace(0, 99999);
  for (const auto& [page, object] : outlined) {
    const std::string which = std::to_string(page) + "/" + std::to_string(object) + ": ";
    out.kept += which + outline_text(doc.annotationOutlineIfRead(page, object)) + "\n";
    out.fresh += which + outline_text(doc.annotationOutline(page, object)) + "\n";
  }
  return out;
}

// The pointer's hit tests read a table kept per page and state; it answers as the hit tests
// reading the page afresh, whatever an edit adds, moves, deletes or takes back.
TEST(DocumentAnnots, TheKeptHitTableAnswersAsTheHitTestReadAfresh) {
  struct Doc {
    const char* name;
    std::string bytes;
  };
  for (const Doc& d : {Doc{"text pages", text_pages()}, Doc{"a turned, cropped page", turned_cropped_page()}}) {
    SCOPED_TRACE(d.name);
    auto doc = open_bytes(d.bytes);
    ASSERT_TRUE(doc);
    const auto p = doc->pagePlacements[0];
    // Compares both transcripts in the current state and returns the fresh one, so that two states
    // can also be compared with each other over time.
    const auto same = [&](const char* state) {
      const HitGrids g = hit_grids(*doc, 280, 24);
      EXPECT_EQ(g.kept, g.fresh) << state;
      return g.fresh;
    };
    const std::string empty = same("no annotations");
    const std::int64_t square = doc->addSquareOnPage(0, p.x + 40, p.y + 40, p.x + 120, p.y + 100, 1, 0, 0, 4);
    ASSERT_GT(square, 0);
    ASSERT_GT(doc->addLineOnPage(0, p.x + 20, p.y + 150, p.x + 200, p.y + 180, 0, 0, 1, 2), 0);
    ASSERT_GT(doc->addCircleOnPage(0, p.x + 60, p.y + 60, p.x + 160, p.y + 130, 0, 1, 0, 3), 0);
    ASSERT_GT(doc->addInkOnPage(0, {{p.x + 30, p.y + 200}, {p.x + 90, p.y + 240}, {p.x + 150, p.y + 210}}, 0, 0, 0, 2),
              0);
    // The note takes page points and lands inside the square, which gives overlapping annotations
    // for the order of hits to matter.
    ASSERT_GT(doc->addNoteOnPage(0, 100, 80, "over the square"), 0);
    velo::LinkRequest web;
    web.action = "web";
    web.uri = "https://example.org/over";
    ASSERT_GT(doc->addLinkOnPage(0, velo::Rect{30, 30, 90, 60}, web), 0);
    velo::LinkRequest go;
    go.page = 1;
    go.fit = "fitWidth";
    const std::int64_t link = doc->addLinkOnPage(0, velo::Rect{100, 200, 120, 50}, go);
    ASSERT_GT(link, 0);
    std::optional<std::string> error;
    ASSERT_GT(doc->addTextBoxOnPage(0, velo::Rect{p.x + 150, p.y + 20, 120, 40}, "a box", 12, 0, 0, 0, false, 0, 0, 0,
                                    "Helvetica", 0, &error),
              0)
        << error.value_or("");
    // The turned document has a single page without text, so there is nothing to highlight there.
    // The page count tells the two documents apart.
    if (doc->pagePlacements.size() > 1) {
      ASSERT_GT(doc->toggleTextMarkup(0, 0, velo::Range{0, 4}, 1, 1, 0), 0);
    }
    // A snapshot of the full state, object numbers included. After the undos the same text must
    // come back, so undo has to restore the same numbers and not make new ones.
    const std::string many = same("shapes, a note, a text box and a highlight added");
    ASSERT_TRUE(doc->moveAnnotation(0, square, 30, 25));
    same("the square moved");
    ASSERT_TRUE(doc->deleteAnnotation(0, square));
    same("the square deleted");
    // The first undo brings the square back and the second takes it to where it was before the
    // move, so both edits are reversed in the opposite order.
    ASSERT_TRUE(doc->undo());
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(same("the deletion and the move undone"), many);
    ASSERT_TRUE(doc->undo());
    EXPECT_NE(same("one more undone, the text box or the highlight"), many);
    // Passing false redoes a step. The table must follow this as well as it follows undo.
    ASSERT_TRUE(doc->undoRedo(false));
    EXPECT_EQ(same("that redone"), many);
  }
}

// A page of many annotations has its table made on a worker: a pointer meanwhile finds nothing
// under it, without waiting for the worker's hold on the document, and the table made answers
// as the hit tests reading the page afresh.
TEST(DocumentAnnots, APageOfManyAnnotationsIsReadOnAWorkerThePointerNeverWaitingForIt) {
  // Goes 100 past the number that is still read at once, so the table goes to a worker even if
  // that limit is changed.
  const int count = velo::Document::kHitTableReadAtOnce + 100;
  std::string refs;
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "", doctest_pdf::stream_obj("", "")};
  // Squares of 18 by 30 in rows of 25, spaced 22 across and 40 up, with object numbers from 5.
  // Number 0 is [20 40 38 70]; number 26 is at x = 20 + 22 = 42 and y = 40 + 40 = 80, as object
  // 31.
  for (int i = 0; i < count; ++i) {
    const int x = 20 + (i % 25) * 22, y = 40 + (i / 25) * 40;
    refs += std::to_string(5 + i) + " 0 R ";
    objs.push_back("<< /Type /Annot /Subtype /Square /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                   std::to_string(x + 18) + " " + std::to_string(y + 30) + "] /C [1 0 0] /BS << /W 2 >> >>");
  }
  // Links of the file over the first squares (one with quads), a web link, and a note.
  const std::vector<std::string> more = {
      "<< /Type /Annot /Subtype /Link /Rect [15 35 60 80] /Dest [3 0 R /FitH 500] >>",
      "<< /Type /Annot /Subtype /Link /Rect [50 30 100 95] /QuadPoints [50 95 100 95 50 30 100 30] "
      "/A << /S /URI /URI (https://example.org/square) >> >>",
      "<< /Type /Annot /Subtype /Text /Rect [80 70 100 90] /Contents (a note) >>"};
  for (const std::string& o : more) {
    // The index is taken from the element's address, which works because the loop variable is a
    // reference into the vector. A copy would make the subtraction meaningless.
    refs += std::to_string(5 + count + int(&o - more.data())) + " 0 R ";
    objs.push_back(o);
  }
  // Filled in last because the annotation list needs all the object numbers. The slot was left
  // empty at the start to keep the numbering.
  objs[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + refs + "] /Contents 4 0 R >>";
  auto doc = open_bytes(doctest_pdf::make_pdf(objs));
  ASSERT_TRUE(doc);
  // Atomic because the callback can run on another thread than the one that reads the count.
  std::atomic<int> landed{0};
  doc->setPointerTableLanded([&] { ++landed; });
  const auto p = doc->pagePlacements[0];
  // PDF point (29, 55) measured from the top of a page 792 high.
  const double x = p.x + 29, y = p.y + 792 - 55;  // inside the first square
  // Two signals make the timing exact: the worker fulfils the first once it is inside the
  // document, and the test fulfils the second to let it go on. No sleeping is needed.
  std::promise<void> inside, go_on;
  const std::shared_future<void> resumed = go_on.get_future().share();
  std::once_flag told;
  const std::thread::id self = std::this_thread::get_id();
  // The hook holds up the worker's first call and lets later ones through, since a promise can be
  // fulfilled once. Calls from the test's own thread return at once, or the test would wait for a
  // signal that it alone can give.
  velo::Document::setPageDrawHook([&] {
    if (std::this_thread::get_id() == self) return;
    std::call_once(told, [&] {
      inside.set_value();
      resumed.wait();
    });
  });
  bool pending = false;
  // The first question finds no table, starts the worker and returns without an answer, with
  // pending set so that the caller can tell this from an empty spot.
  EXPECT_FALSE(doc->annotationAtPointIfRead(x, y, false, &pending));
  EXPECT_TRUE(pending);
  inside.get_future().wait();
  // The worker holds the document at its first annotation: were the pointer to wait for it,
  // this would never return.
  for (int move = 0; move < 3; ++move) {
    // Reset before each question so that every call has to report pending by itself and cannot
    // pass on the value left by the one before.
    pending = false;
    EXPECT_FALSE(doc->annotationAtPointIfRead(x + move, y, false, &pending));
    EXPECT_TRUE(pending);
    pending = false;
    EXPECT_FALSE(doc->annotationShapeAtPointIfRead(x + move, y, 3, &pending));
    EXPECT_TRUE(pending);
    pending = false;
    EXPECT_FALSE(doc->linkAtPointIfRead(x + move, y, &pending).found);
    EXPECT_TRUE(pending);
    pending = false;
    EXPECT_FALSE(doc->annotationOutlineIfRead(0, 5, &pending));
    EXPECT_TRUE(pending);
  }
  // The last argument asks for the form that does not wait. There is no text box at this point, so
  // what matters is that the call returns while the worker holds the document.
  EXPECT_FALSE(doc->textBoxAtPoint(x, y, true));
  EXPECT_FALSE(doc->noteAtPointIfRead(p.x + 90, p.y + 792 - 80));
  EXPECT_EQ(landed.load(), 0);
  // The release has to come before the join. In the other order the join would wait for a worker
  // that is still held in the hook.
  go_on.set_value();
  doc->joinWorkers();
  // Cleared after the join, when no worker can be inside it. The hook refers to locals of this
  // test and would be left dangling once the test ends.
  velo::Document::setPageDrawHook(nullptr);
  EXPECT_EQ(landed.load(), 1) << "the pointer is told once when the table it waited for is in";
  const auto hit = doc->annotationAtPointIfRead(x, y, false, &pending);
  EXPECT_FALSE(pending);
  ASSERT_TRUE(hit);
  // The first square, although a link added later covers the same point: links are answered by
  // their own query and do not hide other annotations from this one.
  EXPECT_EQ(hit->objNum, 5);
  // PDF point (55, 55) is in both links, [15 35 60 80] and [50 30 100 95], and the later one
  // answers. The point (20, 40) asked about below is in the first alone.
  const velo::LinkHit link = doc->linkAtPointIfRead(p.x + 55, p.y + 792 - 55, &pending);
  EXPECT_FALSE(pending);
  EXPECT_EQ(link.kind, "web");
  EXPECT_EQ(link.uri, "https://example.org/square");
  EXPECT_EQ(doc->linkAtPointIfRead(p.x + 20, p.y + 792 - 40).kind, "goto");
  ASSERT_TRUE(doc->noteAtPointIfRead(p.x + 90, p.y + 792 - 80));
  const HitGrids g = hit_grids(*doc, 120, 9);
  EXPECT_EQ(g.kept, g.fresh);
  EXPECT_EQ(landed.load(), 1) << "a table read at once is not told";
}

// The pointer's text test reads the page's glyph table: a page of long content has it made on a
// worker, the pointer finding no text meanwhile and told when it is in; the answers then, and
// after edits, equal the test that builds the table itself, across the glyphs' edges.
TEST(DocumentAnnots, ThePointersTextTestAnswersFromAGlyphTableMadeOnAWorkerForALongPage) {
  std::string content;
  // Writes 700 short strings in nine columns 60 apart and rows 9 apart, with font sizes from 6 to
  // 10, so that glyph edges and gaps fall at many different offsets.
  for (int i = 0; i < 700; ++i)
    content += "BT /F1 " + std::to_string(6 + i % 5) + " Tf " + std::to_string(40 + (i % 9) * 60) + " " +
               std::to_string(760 - (i / 9) * 9) + " Td (Wide gap) Tj ET\n";
  ASSERT_GT(content.size(), std::size_t(velo::Document::kGlyphTableReadAtOnceBytes));
  auto doc = open_bytes(doctest_pdf::pages_pdf({kHelv, kHelv}, {content, "BT /F1 12 Tf 72 700 Td (short) Tj ET\n"}));
  ASSERT_TRUE(doc);
  std::atomic<int> landed{0};
  doc->setPointerTableLanded([&] { ++landed; });
  const auto p = doc->pagePlacements[0];
  // The short page reads at once.
  bool pending = true;
  const auto q = doc->pagePlacements[1];
  EXPECT_TRUE(doc->isTextAtPointIfRead(q.x + 80, q.y + 792 - 700, 8, 10, &pending));
  EXPECT_FALSE(pending);
  // The first string starts at x = 40 with its baseline at 760, which is 32 from the top, so there
  // is text under this point. The false answer is due to the missing table, which pending reports.
  EXPECT_FALSE(doc->isTextAtPointIfRead(p.x + 45, p.y + 32, 8, 10, &pending));
  EXPECT_TRUE(pending);
  doc->joinWorkers();
  // One notice, for the long page. The short page was answered at once and gives none.
  EXPECT_EQ(landed.load(), 1);
  const auto grid = [&](const char* state) {
    // The placement is read anew each time because turning a page changes the layout, and the one
    // taken at the start would then be out of date.
    const auto p = doc->pagePlacements[0];
    // An edit drops the table: the first ask starts its worker again.
    bool asked = false;
    // After an edit this question may start the worker, and joining it makes sure that the loop
    // below compares finished answers. When the table is still in place there is nothing to join.
    doc->isTextAtPointIfRead(p.x + 45, p.y + 32, 8, 10, &asked);
    if (asked) doc->joinWorkers();
    std::string kept, fresh;
    // Across the first row's words finely, where glyph edges and the gaps between words lie.
    for (double t = 30; t <= 600; t += 0.75)
      for (const double yy : {p.y + 30.0, p.y + 32.5, p.y + 41.0, p.y + 300.0}) {
        bool asked = true;
        kept += doc->isTextAtPointIfRead(p.x + t, yy, 1, 1, &asked) ? '1' : '0';
        EXPECT_FALSE(asked) << state;
        fresh += doc->isTextAtPoint(p.x + t, yy, 1, 1) ? '1' : '0';
      }
    EXPECT_EQ(kept, fresh) << state;
    // Both answers must occur, or two strings of nothing but misses would compare equal and prove
    // nothing.
    EXPECT_NE(kept.find('1'), std::string::npos) << state;
    EXPECT_NE(kept.find('0'), std::string::npos) << state;
  };
  grid("the table made on the worker");
  ASSERT_TRUE(doc->rotatePages({0}, 90));
  grid("the page turned");
  ASSERT_TRUE(doc->undo());
  grid("the turn undone");
}

// Follows a link's request through the list and the hit test, including the values that are
// corrected on the way: an area past the page edge and a page number past the end.
TEST(DocumentAnnots, LinksCarryTheirRequest) {
  auto doc = open_bytes(text_pages());
  ASSERT_TRUE(doc);
  velo::LinkRequest web;
  web.action = "web";
  web.uri = "https://example.org/a?b=1";
  web.highlight = "Push";  // matching is exact: invert
  // The area starts at 500 and is 300 wide on a page of 612, so it is cut to 112, the width looked
  // for in the list.
  const std::int64_t w = doc->addLinkOnPage(0, velo::Rect{500, 100, 300, 50}, web);
  ASSERT_GT(w, 0);
  EXPECT_EQ(last_label(*doc), "Add Link");
  velo::LinkRequest go;
  // The request counts pages from 1, and 9 is beyond the last of three, so it becomes 3. The hit
  // below counts from 0 and reports the same page as 2.
  go.page = 9;
  go.fit = "fitPage";
  go.zoom = 0;
  const std::int64_t g = doc->addLinkOnPage(0, velo::Rect{100, 300, 100, 20}, go);
  ASSERT_GT(g, 0);
  const std::string links = doc->linksJSON(0);
  EXPECT_NE(links.find(R"({"objNum":)" + std::to_string(w) +
                       R"(,"minted":true,"rect":{"x":500,"y":100,"w":112,"h":50},"border":"visible",)"
                       R"("highlight":"invert","width":"thin","widthPt":1,"style":"solid","color":[0,0,0],)"
                       R"("action":"web")"),
            std::string::npos)
      << links;
  EXPECT_NE(links.find(R"("uri":"https://example.org/a?b=1")"), std::string::npos) << links;
  EXPECT_NE(links.find(R"("action":"goto")"), std::string::npos) << links;
  EXPECT_NE(links.find(R"("page1":3,"magnification":"fitPage")"), std::string::npos) << links;

  const auto p = doc->pagePlacements[0];
  velo::LinkHit hit = doc->linkAtPoint(p.x + 150, p.y + 310);
  ASSERT_TRUE(hit.found);
  EXPECT_EQ(hit.objNum, g);
  EXPECT_EQ(hit.kind, "goto");
  EXPECT_EQ(hit.destPage, 2);
  // The request's fitPage comes back from the hit under the PDF name Fit, and a destination of
  // that kind carries no zoom.
  EXPECT_EQ(hit.destMode, "Fit");
  EXPECT_FALSE(hit.zoom);
  hit = doc->linkAtPoint(p.x + 550, p.y + 125);
  EXPECT_EQ(hit.kind, "web");
  EXPECT_EQ(hit.uri, "https://example.org/a?b=1");

  EXPECT_FALSE(doc->deleteLink(0, 9999));
}

// A link of the file: an edit without an area keeps its rectangle and changes its target.
TEST(DocumentAnnots, EditingAFileLinkKeepsItsArea) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R] "
                                   "/Contents 4 0 R >>",
                                   doctest_pdf::stream_obj("", ""),
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>",
                                   doctest_pdf::stream_obj("", ""),
                                   "<< /Type /Annot /Subtype /Link /Rect [100 472 200 492] /Border [0 0 1] "
                                   "/Dest [5 0 R /Fit] >>"};
  auto doc = open_bytes(doctest_pdf::make_pdf(objs));
  ASSERT_TRUE(doc);
  // The top edge at PDF y = 492 is 792 - 492 = 300 from the top of the page, and the height is 492
  // - 472 = 20.
  EXPECT_NE(doc->linksJSON(0).find(R"({"objNum":7,"minted":false,"rect":{"x":100,"y":300,"w":100,"h":20})"),
            std::string::npos)
      << doc->linksJSON(0);
  // The pointer finds the link as each edit leaves it, not as it was first read.
  const auto p = doc->pagePlacements[0];
  velo::LinkHit hit = doc->linkAtPoint(p.x + 150, p.y + 310);
  ASSERT_TRUE(hit.found);
  EXPECT_EQ(hit.objNum, 7);
  EXPECT_EQ(hit.destPage, 1);
  EXPECT_EQ(hit.destMode, "Fit");
  velo::LinkRequest first;
  // A page below 1 is raised to the first page, which the hit reports as 0 and the list as 1.
  first.page = -3;
  // A width of 0 makes this a rectangle without area, which tells the edit to keep the old one.
  ASSERT_TRUE(doc->editLink(0, 7, velo::Rect{0, 0, 0, 5}, first));
  hit = doc->linkAtPoint(p.x + 150, p.y + 310);
  ASSERT_TRUE(hit.found);
  // The edited link has a new object number, so a caller that kept the old one must look the link
  // up again before it edits or deletes.
  EXPECT_NE(hit.objNum, 7);
  EXPECT_EQ(hit.destPage, 0);
  EXPECT_EQ(hit.destMode, "FitH");
  const std::string edited = doc->linksJSON(0);
  EXPECT_NE(edited.find(R"("rect":{"x":100,"y":300,"w":100,"h":20})"), std::string::npos) << edited;
  EXPECT_NE(edited.find(R"("page1":1,"magnification":"fitWidth")"), std::string::npos) << edited;
  EXPECT_EQ(last_label(*doc), "Edit Link");
  EXPECT_FALSE(doc->deleteLink(0, 7)) << "the file's link is no longer on the page";

  // Opens the same bytes again to test deletion on the untouched link. The layout is the same, so
  // the placement from the first document still serves.
  auto fresh = open_bytes(doctest_pdf::make_pdf(objs));
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->linkAtPoint(p.x + 150, p.y + 310).found);
  ASSERT_TRUE(fresh->deleteLink(0, 7));
  EXPECT_EQ(last_label(*fresh), "Delete Link");
  EXPECT_EQ(fresh->linksJSON(0), "[]");
  EXPECT_FALSE(fresh->linkAtPoint(p.x + 150, p.y + 310).found);
  ASSERT_TRUE(fresh->undo());
  // The hit test must see the undo too, so the link is found again at its old place.
  EXPECT_TRUE(fresh->linkAtPoint(p.x + 150, p.y + 310).found);
}

TEST(DocumentAnnots, LinkAreasOnTurnedPagesMapThroughTheMatrix) {
  auto doc = open_bytes(turned_cropped_page());
  ASSERT_TRUE(doc);
  velo::LinkRequest none;
  none.action = "none";
  // Shown, the area runs from (100, 50) to (300, 90). In PDF space it is 40 wide and 200 high,
  // from (100, 160) to (140, 360), and the list must give it back with the sides as asked.
  const std::int64_t n = doc->addLinkOnPage(0, velo::Rect{100, 50, 200, 40}, none);
  ASSERT_GT(n, 0);
  EXPECT_NE(doc->linksJSON(0).find(R"("rect":{"x":100,"y":50,"w":200,"h":40})"), std::string::npos)
      << doc->linksJSON(0);
  const auto p = doc->pagePlacements[0];
  const velo::LinkHit hit = doc->linkAtPoint(p.x + 200, p.y + 70);
  EXPECT_TRUE(hit.found);
  EXPECT_EQ(hit.kind, "none");
  // The hit's box is in canvas points, so it includes the placement. Its width is 200 and not 40,
  // which shows that the turn was undone.
  EXPECT_NEAR(hit.rect.x, p.x + 100, 1e-6);
  EXPECT_NEAR(hit.rect.width, 200, 1e-6);
}

}  // namespace
