// The working host's text families: the no-document answers and messages, clamping of glyph
// ranges, the restyle outcome's messages, find page by page, markup toggles and the caret style.
#include <string>
#include <vector>

#include "host_fixture.h"

namespace {

using hosttest::HostTest;
using veloui::DocumentHost;
using veloui::VeloDocumentHost;

// The resource dictionary for the hand-written pages below. It binds the name F1 to Helvetica, so
// a content stream can select the font with "/F1 10 Tf"; a stream that used another name would
// find no font here.
const char kHelvetica[] = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

// The tests share no host: each makes its own, has open() write the given bytes to a scratch file
// and load them, then calls the host's slots directly. open() returns void because gtest's ASSERT
// macros expand to a plain return, which a function with a result could not contain.
class HostText : public HostTest {
 protected:
  void open(VeloDocumentHost& host, const std::string& bytes) {
    std::string err;
    ASSERT_TRUE(host.open_file(file("doc.pdf", bytes), &err)) << err;
  }
};

// Each slot in the table is called twice, with an error string and with null, because the text is
// optional and a refusal has to work without it.
TEST(HostTextNoDocument, EverySlotGivesItsEmptyAnswerAndItsOwnMessage) {
  VeloDocumentHost host;
  DocumentHost::TextStyle style;
  EXPECT_FALSE(host.caret_text_style(&style));
  // Slots with different return types are wrapped into one bool, true meaning that the call was
  // not refused. The two that return a count are compared with 0, so their -1 becomes false; the
  // exact -1 is checked after the loop.
  struct Case {
    const char* name;
    std::function<bool(std::string*)> call;
    const char* message;
  };
  const Case cases[] = {
      {"set_text_size", [&](std::string* e) { return host.set_text_size(12, e); }, "No document is open."},
      {"set_text_color", [&](std::string* e) { return host.set_text_color(1, 0, 0, e); }, "No document is open."},
      {"set_text_font", [&](std::string* e) { return host.set_text_font("Helvetica", e); }, "No document is open."},
      {"insert_text", [&](std::string* e) { return host.insert_text(0, 1, 1, "x", 12, e, nullptr); },
       "No document is open."},
      {"replace_selected_text", [&](std::string* e) { return host.replace_selected_text(0, 0, 1, "x", e) == 0; },
       "There is no document open."},
      {"restyle_selected_text",
       [&](std::string* e) { return host.restyle_selected_text(true, 9, false, 0, 0, 0, e) == 0; },
       "There is no document open."},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_FALSE(c.call(&message)) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
    EXPECT_FALSE(c.call(nullptr)) << c.name << " without an error text";
  }
  EXPECT_EQ(host.replace_selected_text(0, 0, 1, "x", nullptr), -1);
  EXPECT_EQ(host.restyle_selected_text(true, 9, false, 0, 0, 0, nullptr), -1);
  // Both strings start with a marker, since an untouched output could not otherwise be told from
  // an emptied one. The two slots differ: insert_text empties its list of missing characters even
  // when it refuses, while page_text leaves the caller's text as it was.
  std::string missing = "stale", text = "kept";
  host.insert_text(0, 1, 1, "x", 12, nullptr, &missing);
  EXPECT_EQ(missing, "") << "emptied first";
  EXPECT_EQ(host.text_box_font("Helvetica"), "");
  EXPECT_FALSE(host.has_text_selection());
  EXPECT_FALSE(host.page_text(0, &text));
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(host.find_text("page", -1).empty());
  EXPECT_EQ(host.glyph_count(0), 0);
  EXPECT_TRUE(host.text_range_rects(0, 0, 3).empty());
  // 0 means that nothing was toggled. It must stay distinct from -1, which a successful removal
  // returns.
  EXPECT_EQ(host.toggle_text_markup("highlight", 0, 0, 3, 1, 1, 0), 0);
  // Nothing is returned to compare; the line checks that the call comes back without a document.
  host.select_text_range(0, 0, 3);
}

// The pages read "Page 1", "Page 2" and so on, while the host counts pages from 0, so index 1
// holds "Page 2".
TEST_F(HostText, PageTextGlyphsAndFindPageByPage) {
  VeloDocumentHost host;
  open(host, hosttest::numbered_pages(3));
  std::string text;
  ASSERT_TRUE(host.page_text(1, &text));
  EXPECT_NE(text.find("Page 2"), std::string::npos) << text;
  // With a null string the call still answers whether the page exists.
  EXPECT_TRUE(host.page_text(0, nullptr));
  EXPECT_FALSE(host.page_text(7, &text));
  // "Page 1" is six glyphs: four letters, the space and the digit. The space counts, which matters
  // to every glyph index used in these tests.
  EXPECT_EQ(host.glyph_count(0), 6);

  // Page -1 searches the whole document. The query is in capitals so that the loop can show both
  // that case is ignored and that the match's text comes from the page rather than from the query.
  const std::vector<DocumentHost::TextMatch> all = host.find_text("PAGE", -1);
  ASSERT_EQ(all.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(all[i].page, i) << "page by page in page order";
    EXPECT_EQ(all[i].first_glyph, 0);
    EXPECT_EQ(all[i].glyph_count, 4);
    EXPECT_EQ(all[i].text, "Page") << "the page's own characters";
  }
  const std::vector<DocumentHost::TextMatch> one = host.find_text("page", 2);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].page, 2);
  // A page beyond the end and an empty query are answered with an empty list, not with an error.
  EXPECT_TRUE(host.find_text("page", 9).empty());
  EXPECT_TRUE(host.find_text("", -1).empty());
}

// Asking for rectangles and selecting treat a negative start differently: text_range_rects refuses
// it, select_text_range moves it to 0.
TEST_F(HostText, GlyphRangesClampNegativesAndRefuseEmptyOnes) {
  VeloDocumentHost host;
  open(host, hosttest::numbered_pages(1));
  struct Case {
    int start, count;
    std::size_t rects;  // 0: none
  };
  // Start -1 with count 5 would still cover glyphs 0 to 3 if it were clipped, yet it gives no
  // rectangles. The rects value is compared with zero and nothing more, so a range that came back
  // in several pieces would pass too.
  for (const Case& c : {Case{-1, 5, 0}, Case{0, 0, 0}, Case{2, -1, 0}, Case{0, 4, 1}}) {
    const std::vector<velo::Rect> rects = host.text_range_rects(0, c.start, c.count);
    EXPECT_EQ(rects.empty(), c.rects == 0) << c.start << "," << c.count;
    for (const velo::Rect& r : rects) EXPECT_GT(r.width, 0);
  }
  // The count is not shortened by the part before the page: start -3 with count 2 selects glyphs 0
  // and 1, where clipping the range would have left nothing.
  host.select_text_range(0, -3, 2);
  ASSERT_TRUE(host.has_text_selection());
  velo::Document* doc = host.document_for_tools();
  const velo::Range selected = doc->selectionRangeOnPage(0);
  EXPECT_EQ(selected.start, 0) << "a negative start counts as 0";
  EXPECT_EQ(selected.count, 2);
  host.select_text_range(0, 1, -4);
  EXPECT_FALSE(host.has_text_selection()) << "a negative count is 0, which clears";
}

// The result carries three outcomes: a positive number when markup is added, -1 when it is taken
// away and 0 when nothing could be done.
TEST_F(HostText, MarkupTogglesOnAndOffAndTheKindIsExact) {
  VeloDocumentHost host;
  open(host, hosttest::numbered_pages(1));
  const std::int64_t added = host.toggle_text_markup("underline", 0, 0, 4, 0, 0, 1);
  EXPECT_GT(added, 0);
  EXPECT_EQ(host.toggle_text_markup("underline", 0, 0, 4, 0, 0, 1), -1) << "the second toggle removes it";
  struct Case {
    const char* kind;
    const char* subtype;
  };
  // Kinds are compared with their case. The capital S in "Strikethrough" makes it an unknown kind,
  // and unknown kinds become highlights just as "anything" does.
  for (const Case& c : {Case{"strikeout", "StrikeOut"}, Case{"strikethrough", "StrikeOut"},
                        Case{"Strikethrough", "Highlight"}, Case{"anything", "Highlight"}}) {
    // The start of -2 is accepted here as well, as it is when selecting.
    ASSERT_GT(host.toggle_text_markup(c.kind, 0, -2, 4, 1, 0, 0), 0) << c.kind;
    const std::string json = host.document_for_tools()->annotationsJSON();
    EXPECT_NE(json.find(c.subtype), std::string::npos) << c.kind << ": " << json;
    // Without the undo the next case would start with this annotation in place. "strikethrough"
    // covers the same glyphs as "strikeout", so it could toggle the markup off, and the search of
    // the JSON could find the subtype left by an earlier case.
    host.undo();
  }
  EXPECT_EQ(host.toggle_text_markup("highlight", 5, 0, 4, 1, 1, 0), 0) << "no such page";
}

TEST_F(HostText, RestyleOutcomeGivesHintsReasonsAndResults) {
  VeloDocumentHost host;
  open(host, hosttest::numbered_pages(2));
  std::string err;
  // With neither caret nor selection, each setter answers with a hint naming its own property, so
  // the three texts are compared in full.
  EXPECT_FALSE(host.set_text_size(20, &err));
  EXPECT_EQ(err, "Click into some text with the Text tool first, then set its size.");
  EXPECT_FALSE(host.set_text_color(1, 0, 0, &err));
  EXPECT_EQ(err, "Click into some text with the Text tool first, then set its colour.");
  EXPECT_FALSE(host.set_text_font("Times-Roman", &err));
  EXPECT_EQ(err, "Click into some text with the Text tool first, then choose a font for it.");
  err = "untouched";
  // Here 0 is neither success nor refusal: there was nothing to restyle, so no error text is
  // written. A refusal returns -1 and gives a reason, as the two-page selection below shows.
  EXPECT_EQ(host.restyle_selected_text(true, 20, false, 0, 0, 0, &err), 0);
  EXPECT_EQ(err, "untouched") << "nothing marked leaves the text alone";

  // A selection over two pages cannot be restyled: the document's reason comes through.
  host.document_for_tools()->setTextSelection(0, 0, 1, 2);
  EXPECT_FALSE(host.set_text_size(20, &err));
  EXPECT_EQ(err, "selection-not-editable");
  // Cleared because the setter just above left the same reason; otherwise the next check would
  // pass even if the call wrote nothing.
  err.clear();
  EXPECT_EQ(host.restyle_selected_text(true, 20, false, 0, 0, 0, &err), -1);
  EXPECT_EQ(err, "selection-not-editable");

  host.select_text_range(0, 0, 4);
  // The depth is taken after selecting and before recolouring, so the difference of one belongs to
  // the colour change alone.
  const int depth = host.undo_depth();
  EXPECT_TRUE(host.set_text_color(1, 0, 0, &err)) << err;
  EXPECT_EQ(host.undo_depth(), depth + 1);
  DocumentHost::TextStyle style;
  ASSERT_TRUE(host.caret_text_style(&style));
  EXPECT_TRUE(style.has_colour);
  EXPECT_EQ(style.red, 1);
  EXPECT_EQ(style.green, 0);
  // The selection survives the colour change, so the size applies to the same four glyphs without
  // selecting them again.
  EXPECT_EQ(host.restyle_selected_text(true, 20, false, 0, 0, 0, &err), 1);
  ASSERT_TRUE(host.caret_text_style(&style));
  EXPECT_EQ(style.size, 20);
}

TEST_F(HostText, CaretStyleReportsSizesMixedBeyondATwentiethAndKeepsTheCallersColour) {
  struct Case {
    const char* second;
    bool mixed;
  };
  // The sizes are compared with the 10 of the first run: 10.04 differs by 0.04, within a
  // twentieth, and counts as the same size; 10.1 differs by 0.1 and counts as mixed.
  for (const Case& c : {Case{"10.04", false}, Case{"10.1", true}}) {
    VeloDocumentHost host;
    open(host, testpdf::one_page_pdf(kHelvetica, std::string("BT /F1 10 Tf 100 600 Td (AB) Tj /F1 ") + c.second +
                                                     " Tf (CD) Tj ET"));
    DocumentHost::TextStyle style;
    EXPECT_FALSE(host.caret_text_style(&style)) << "no caret, no selection";
    // Four glyphs take in both runs, AB at 10 and CD at the second size. A shorter selection could
    // miss the change of size.
    host.select_text_range(0, 0, 4);
    ASSERT_TRUE(host.caret_text_style(&style));
    EXPECT_EQ(style.mixed_sizes, c.mixed) << c.second;
    EXPECT_FALSE(style.mixed_fonts);
    // The reported size is that of the first run, even when the sizes are mixed.
    EXPECT_EQ(style.size, 10);
    EXPECT_FALSE(style.bold);
    EXPECT_TRUE(style.has_colour) << "the default fill is plain gray";
    EXPECT_EQ(style.red, 0);
  }
  VeloDocumentHost host;
  open(host, testpdf::one_page_pdf(kHelvetica, "BT 0.5 g /F1 12 Tf 100 600 Td (AB) Tj ET"));
  host.select_text_range(0, 0, 1);
  DocumentHost::TextStyle style;
  ASSERT_TRUE(host.caret_text_style(&style));
  EXPECT_TRUE(style.has_colour);
  // 0.5 has an exact binary form, so comparing for equality holds here; a value such as 0.3 might
  // need a tolerance.
  EXPECT_EQ(style.red, 0.5) << "gray copied into the three components";
  EXPECT_EQ(style.blue, 0.5);

  // A fill that is neither RGB nor gray leaves the caller's colour fields alone.
  VeloDocumentHost cmyk;
  open(cmyk, testpdf::one_page_pdf(kHelvetica, "BT 0 0 0 1 k /F1 12 Tf 100 600 Td (AB) Tj ET"));
  cmyk.select_text_range(0, 0, 1);
  DocumentHost::TextStyle mine;
  // A marker: 0.25 must survive the call, because has_colour false tells the caller that the
  // colour fields were not written.
  mine.red = 0.25;
  ASSERT_TRUE(cmyk.caret_text_style(&mine));
  EXPECT_FALSE(mine.has_colour);
  EXPECT_EQ(mine.red, 0.25);
  // The rest of the style is still filled in; an unreadable colour does not make the whole answer
  // fail.
  EXPECT_FALSE(mine.family.empty());
}

TEST_F(HostText, InsertAndReplaceTurnCodesIntoResults) {
  VeloDocumentHost host;
  open(host, hosttest::numbered_pages(1));
  double x = 0, y = 0;
  // insert_text takes its point in the same coordinates as the page's origin, so the offsets of
  // 100 are added to that origin to land on the page.
  ASSERT_TRUE(host.page_origin(0, &x, &y));
  std::string err = "untouched", text;
  EXPECT_EQ(host.replace_selected_text(0, 0, 0, "", &err), 0) << "nothing to replace";
  EXPECT_EQ(err, "untouched");
  // Start -5 counts as 0 and the count stays 4, so exactly "Page" is replaced and " 1" remains,
  // which gives "Leaf 1".
  EXPECT_EQ(host.replace_selected_text(0, -5, 4, "Leaf", &err), 1) << err;
  ASSERT_TRUE(host.page_text(0, &text));
  EXPECT_NE(text.find("Leaf 1"), std::string::npos) << text;
  std::string missing = "stale";
  err = "stale";
  // Empty text is refused with the same message as a page that does not exist, and the list of
  // missing characters is emptied on this path too.
  EXPECT_FALSE(host.insert_text(0, x + 100, y + 100, "", 12, &err, &missing));
  EXPECT_EQ(err, "the page refused the text");
  EXPECT_EQ(missing, "");
  EXPECT_FALSE(host.insert_text(4, x + 100, y + 100, "Hi", 12, &err, &missing));
  EXPECT_EQ(err, "the page refused the text") << "a page outside the document";
  ASSERT_TRUE(host.insert_text(0, x + 100, y + 100, "Hello", 12, &err, &missing)) << err;
  // The refusal above left its message in err, so this shows that a successful insertion clears
  // it.
  EXPECT_EQ(err, "");
  ASSERT_TRUE(host.page_text(0, &text));
  EXPECT_NE(text.find("Hello"), std::string::npos) << text;
}

TEST_F(HostText, TextBoxFontAnswersTheReasonOrNothing) {
  VeloDocumentHost host;
  open(host, hosttest::numbered_pages(1));
  EXPECT_EQ(host.text_box_font("Helvetica"), "");
  // For a family that cannot be used the reason begins with the name in quotes. rfind with
  // position 0 can match nowhere but at the start, so the wording after the name is free to
  // change.
  const std::string reason = host.text_box_font("No Such Family Anywhere");
  EXPECT_EQ(reason.rfind("'No Such Family Anywhere'", 0), 0u) << reason;
}

}  // namespace
