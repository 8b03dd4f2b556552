// Link annotations on the model: reading borders, colours and targets; writing dictionaries and
// appearances; web addresses as 7-bit ASCII and refused schemes; edits, deletions and undo.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/pdf_builder.h"
#include "edit/structure/link_edit.h"
#include "edit/structure/links.h"
#include "outline_test_util.h"
#include "pdf/model/doc.h"

namespace {

// Three pages (objects 3 to 5); page 1 lists the annotations `annots` (objects 6, 7, ...).
std::string links_pdf(const std::vector<std::string>& annots) {
  // The references follow the order of `annots`, so with two annotations the array holds 6 0 R and
  // 7 0 R, and a test can name any entry as object 6 plus its index.
  std::string refs;
  for (size_t i = 0; i < annots.size(); ++i) refs += std::to_string(6 + i) + " 0 R ";
  return outlinetest::doc_pdf(3, "", annots, {"/Annots [ " + refs + "]"});
}

// The dictionary is parsed against an open three-page document, so 3 0 R to 5 0 R inside `dict`
// resolve to real pages. The check on opening is an EXPECT because gtest's ASSERT macros need a
// function that returns void.
pdfl::Link describe(const std::string& dict) {
  pdfm::Doc doc;
  EXPECT_TRUE(outlinetest::open(doc, links_pdf({})));
  return pdfl::describe_link(doc, QPDFObjectHandle::parse(doc.qpdf.get(), dict, "test"));
}

// The spots of a page are its links as read_links lists them, each read again from its spot as
// read_links reads it.
void expect_spots_list_the_links(const pdfm::Doc& doc, int page) {
  const std::vector<pdfl::Link> links = pdfl::read_links(doc, page);
  const std::vector<pdfl::LinkSpot> spots = pdfl::link_spots(doc, page);
  // A count mismatch ends the helper here, since the loop indexes `links` by positions in `spots`.
  // It ends only the helper: the calling test carries on.
  ASSERT_EQ(spots.size(), links.size());
  for (size_t i = 0; i < spots.size(); ++i) {
    SCOPED_TRACE("link " + std::to_string(i));
    EXPECT_EQ(spots[i].rect, links[i].rect);
    // A fresh Link for each spot keeps values of the previous link from satisfying the comparisons
    // below.
    pdfl::Link l;
    ASSERT_TRUE(pdfl::link_at_spot(doc, page, spots[i], &l));
    EXPECT_EQ(l.object_id, links[i].object_id);
    EXPECT_EQ(l.session, links[i].session);
    EXPECT_EQ(l.rect, links[i].rect);
    EXPECT_EQ(l.summary, links[i].summary);
    EXPECT_EQ(l.uri, links[i].uri);
  }
}

// The eight entries are objects 6 to 13, and the last two are not annotations but values others
// refer to: /Rect 12 0 R reaches the array [ 0 0 7 8 ], and /Subtype 13 0 R reaches the name
// /Link. /Li#6Ek is also /Link, with its n written as a hex escape.
TEST(LinkRead, SpotsListTheLinksAsReadLinksDoes) {
  // Written plainly, each is read from the bytes; the others through QPDF. An edit re-authors an
  // object, after which every link is read through QPDF; a deleted one leaves both lists.
  pdfm::Doc doc;
  ASSERT_TRUE(outlinetest::open(
      doc, links_pdf({"<< /Type /Annot /Subtype /Link /Rect [ 30 40 10 20 ] /A << /S /URI /URI (https://x) >> >>",
                      "<< /Type /Annot /Subtype /Li#6Ek /Rect [ .5 -1.25 10 20.0 ] /Dest [ 4 0 R /Fit ] >>",
                      "<< /Type /Annot /Subtype /Link /Rect 12 0 R >>",
                      "<< /Type /Annot /Subtype /Text /Rect [ 0 0 5 5 ] >>",
                      "<< /Type /Annot /Subtype 13 0 R /Rect [ 1 1 2 2 ] >>",
                      "<< /Type /Annot /Subtype /Link /Rect [ 1 2 3 ] >>",
                      "[ 0 0 7 8 ]",
                      "/Link"})));
  // Entries 0, 1, 2, 4 and 5 count as links. The short /Rect of entry 5 does not disqualify it,
  // while the /Text annotation, the bare array and the bare name are left out.
  EXPECT_EQ(pdfl::link_spots(doc, 0).size(), 5u);
  expect_spots_list_the_links(doc, 0);
  EXPECT_EQ(pdfl::link_spots(doc, 0)[1].rect, (std::array<double, 4>{0.5, -1.25, 10, 20}));
  // Index 2 is the link whose rectangle is object 12, so this fails if the reference is not
  // followed.
  EXPECT_EQ(pdfl::link_spots(doc, 0)[2].rect, (std::array<double, 4>{0, 0, 7, 8}));

  std::vector<pdfl::Link> links = pdfl::read_links(doc, 0);
  pdfl::LinkSpec keep;
  // On an edit, kActionOther means the link keeps the action it already has; only the rectangle
  // changes here.
  keep.action = pdfl::kActionOther;
  const std::array<double, 4> rect{5, 5, 60, 70};
  ASSERT_TRUE(pdfl::edit_link(doc, 0, links[0], &rect, keep).ok);
  expect_spots_list_the_links(doc, 0);
  // The edited link moves behind the links still read from the file, and its spot carries a
  // negative entry.
  EXPECT_TRUE(pdfl::link_spots(doc, 0).back().entry < 0);
  std::string error;
  // The list is read again because the edit changed the order: index 0 is now the second link of
  // the file. The edited one could not be used, as delete_link refuses links made in the session.
  ASSERT_TRUE(pdfl::delete_link(doc, 0, pdfl::read_links(doc, 0)[0], &error)) << error;
  expect_spots_list_the_links(doc, 0);
  EXPECT_EQ(pdfl::link_spots(doc, 0).size(), 4u);
  // A page index past the end gives an empty list rather than an error.
  EXPECT_TRUE(pdfl::link_spots(doc, 7).empty());
}

TEST(LinkRead, CorpusSpotsListTheLinksAsReadLinksDoes) {
  VELO_REQUIRE_CORPUS();
  int with_links = 0;
  // With the error code overload a missing directory gives an empty iteration instead of an
  // exception, and the final count then fails the test.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(testcorpus::corpus_path("pdfjs"), ec)) {
    if (e.path().extension() != ".pdf") continue;
    pdfm::Doc doc;
    if (!outlinetest::open(doc, testpdf::read_file(e.path().string()))) continue;
    SCOPED_TRACE(e.path().filename().string());
    // At most the first eight pages of each file are compared, which bounds the time spent on long
    // documents.
    const int pages = std::min<int>(static_cast<int>(doc.model.pages.size()), 8);
    for (int page = 0; page < pages; ++page) {
      // Adds one per page that has links, not one per link.
      with_links += !pdfl::read_links(doc, page).empty();
      expect_spots_list_the_links(doc, page);
    }
  }
  // Without this the test would pass on a corpus in which no link was ever compared.
  EXPECT_GT(with_links, 0);
}

TEST(LinkRead, BordersHighlightsAndColours) {
  // /BS takes precedence over /Border: its width 0 makes the link invisible although /Border says
  // 3. The corners are put in order, so [ 30 40 10 20 ] reads as 10 20 30 40, and an absent /H
  // reads as highlight 1.
  pdfl::Link l = describe("<< /Subtype /Link /Rect [ 30 40 10 20 ] /BS << /W 0 >> /Border [ 0 0 3 ] >>");
  EXPECT_EQ(l.rect, (std::array<double, 4>{10, 20, 30, 40}));
  EXPECT_TRUE(l.invisible);
  EXPECT_EQ(l.width_class, 0);
  EXPECT_EQ(l.highlight, 1);
  // Without /BS the third number of /Border is the width, and width 3 falls in class 2. Four
  // numbers in /C are CMYK, so 0 0 0 1 is black in RGB.
  l = describe("<< /Subtype /Link /Border [ 0 0 3 ] /H /P /C [ 0 0 0 1 ] >>");
  EXPECT_EQ(l.width, 3);
  EXPECT_EQ(l.width_class, 2);
  EXPECT_EQ(l.highlight, 3);
  EXPECT_EQ(l.colour, (std::array<double, 3>{0, 0, 0}));
  // A fourth element in /Border, the dash array, makes the link dashed. A single number in /C is a
  // grey level, repeated for the three channels.
  l = describe("<< /Subtype /Link /Border [ 0 0 2 [ 3 ] ] /C [ 0.5 ] /H /N >>");
  EXPECT_EQ(l.width_class, 1);
  EXPECT_TRUE(l.dashed);
  EXPECT_EQ(l.colour, (std::array<double, 3>{0.5, 0.5, 0.5}));
  EXPECT_EQ(l.highlight, 0);
  // Fallbacks for incomplete values: an empty /C reads as black, a /Rect of three numbers as all
  // zeros, and a /BS without /W as width 1.
  l = describe("<< /Subtype /Link /C [ ] /Rect [ 1 2 3 ] /BS << /S /D >> >>");
  EXPECT_EQ(l.colour, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(l.rect, (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_EQ(l.width, 1);
  EXPECT_TRUE(l.dashed);
}

TEST(LinkRead, TargetsAndSummaries) {
  // A /URI action without an address is not reported as a web link but as an action to be carried
  // along unchanged.
  pdfl::Link l = describe("<< /Subtype /Link /A << /S /URI >> >>");
  EXPECT_EQ(l.action, pdfl::kActionOther);
  EXPECT_EQ(l.summary, "/URI action with no address (kept as-is)");
  l = describe("<< /Subtype /Link /A << /S /Launch /F (x.exe) >> /P 3 0 R /NM (n) /M null >>");
  EXPECT_EQ(l.action, pdfl::kActionOther);
  EXPECT_EQ(l.summary,
            "/Launch action (kept as-is): this bookmark's action is /Launch, which does not navigate inside this document");
  // The carried keys come out sorted, not in file order, and /M is missing because a null value in
  // a PDF dictionary equals an absent key.
  EXPECT_EQ(l.carried_keys, (std::vector<std::string>{"/A", "/NM", "/P"}));
  l = describe("<< /Subtype /Link >>");
  EXPECT_EQ(l.action, pdfl::kActionNone);
  EXPECT_EQ(l.summary, "No action");
  l = describe("<< /Subtype /Link /Dest [ 3 0 R /XYZ null null null ] >>");
  EXPECT_EQ(l.action, pdfl::kActionPage);
  // Summaries count pages from 1, while target_page counts from 0: below, 5 0 R is the third page
  // and gives target_page 2.
  EXPECT_EQ(l.summary, "Go to page 1");
  EXPECT_EQ(l.fit, 5);
  l = describe("<< /Subtype /Link /A << /S /GoTo /D [ 5 0 R /FitR 1 2 3 4 ] >> >>");
  EXPECT_EQ(l.target_page, 2);
  // /FitR reads as fit 4, the same number that add_link writes as /FitB in AddRefusalsAndSizes.
  EXPECT_EQ(l.fit, 4);
  l = describe("<< /Subtype /Link /Dest /Nowhere >>");
  EXPECT_EQ(l.summary, "Destination kept as-is: named destination /Nowhere is not in this document");
  // The byte order mark selects the decoding: FEFF for UTF-16BE here, EFBBBF for UTF-8 below. Both
  // give the same UTF-8 address, with the mark itself removed.
  l = describe("<< /Subtype /Link /A << /S /URI /URI <FEFF0061002F00E9> >> >>");
  EXPECT_EQ(l.uri, "a/\xC3\xA9");
  l = describe("<< /Subtype /Link /A << /S /URI /URI <EFBBBF612FC3A9> >> >>");
  EXPECT_EQ(l.uri, "a/\xC3\xA9");
}

TEST(LinkWrite, DictionariesAndAppearances) {
  pdfl::LinkSpec spec;
  spec.width_class = 1;
  spec.dashed = 1;
  spec.colour = {1, 0, 0};
  // Width class 1 draws a 2 point line. A stroke is centred on its path, so the rectangle is inset
  // by half the width: 100 by 20 becomes 98 by 18 at 1 1, and the line stays inside the box.
  EXPECT_EQ(pdfl::appearance_content(100, 20, spec), "q\n1 0 0 RG\n2 w\n[ 3 ] 0 d\n1 1 98 18 re\nS\nQ\n");
  EXPECT_EQ(pdfl::border_text(spec), " /Border [ 0 0 2 ] /BS << /Type /Border /W 2 /S /D /D [ 3 ] >> /C [ 1 0 0 ]");
  spec = pdfl::LinkSpec();
  spec.width_class = 2;
  spec.colour = {0, 0, 1};
  // Class 2 is 3 points wide, and insetting a 3 by 2 box by that much would leave 0 by -1. With no
  // room for a stroke, the whole box is filled with the border colour instead.
  EXPECT_EQ(pdfl::appearance_content(3, 2, spec), "q\n0 0 1 RG\n3 w\n0 0 1 rg\n0 0 3 2 re\nf\nQ\n");
  spec.invisible = 1;
  // An invisible border drops /BS and /C whatever the width class and colour say.
  EXPECT_EQ(pdfl::border_text(spec), " /Border [ 0 0 0 ]");
  spec.highlight = 2;
  EXPECT_EQ(pdfl::link_dict({1, 2, 3.5, 4}, spec, 0, "", ""),
            "<< /Type /Annot /Subtype /Link /F 4 /Rect [ 1 2 3.5 4 ] /H /O /Border [ 0 0 0 ] >>");
  EXPECT_EQ(pdfl::appearance_dict(3, 2, 40),
            "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [ 0 0 3 2 ] /Resources << /ProcSet [ /PDF ] >> /Length 40 >>");
  EXPECT_EQ(pdfl::object_ref(12, 0), "12 0 R");
}

TEST(LinkWrite, TextStrings) {
  EXPECT_EQ(pdfl::pdf_text_string("a(b)\\"), "(a\\(b\\)\\\\)");
  // Text outside ASCII switches from an escaped literal to hexadecimal UTF-16BE with a leading
  // FEFF.
  EXPECT_EQ(pdfl::pdf_text_string("\xC3\xA9"), "<FEFF00E9>");
  // U+1F600 lies above the 16-bit range and needs the surrogate pair D83D DE00.
  EXPECT_EQ(pdfl::utf16be_hex_string("\xF0\x9F\x98\x80"), "<FEFFD83DDE00>");
  // A stray continuation byte and a lead byte cut off by the end each become FFFD. The literal is
  // split in two because \x80A would be read as one longer escape.
  EXPECT_EQ(pdfl::utf16be_hex_string("\x80" "A\xC3"), "<FEFFFFFD0041FFFD>");
  // A sequence cut short gives one FFFD for both its bytes, and the A that interrupts it is kept.
  EXPECT_EQ(pdfl::utf16be_hex_string("\xE2\x82" "A"), "<FEFFFFFD0041>");
}

TEST(LinkWrite, WebAddressesAreSevenBitAscii) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Bytes outside ASCII are escaped one by one from their UTF-8 form. A % followed by two hex
  // digits is taken as an existing escape and left alone, case included; any other % becomes %25,
  // so %zz%4 turns into %25zz%254. Parentheses and brackets pass through.
  const Case cases[] = {
      {"https://\xE4\xBE\x8B\xE3\x81\x88.jp/a b", "https://%E4%BE%8B%E3%81%88.jp/a%20b"},
      {"https://x/a%2fb%41", "https://x/a%2fb%41"},
      {"https://x/100%", "https://x/100%25"},
      {"https://x/%zz%4", "https://x/%25zz%254"},
      {"a\"<>\\^`{|}b", "a%22%3C%3E%5C%5E%60%7B%7C%7Db"},
      {"a\r\nb\x7f", "a%0D%0Ab%7F"},
      {"https://x/(a)?q=1&r=[2]#~", "https://x/(a)?q=1&r=[2]#~"},
  };
  for (const Case& c : cases) EXPECT_EQ(pdfl::uri_ascii(c.in), c.out) << c.in;
}

TEST(LinkWrite, ScriptSchemesAreRefused) {
  struct Case {
    const char* uri;
    const char* scheme;
  };
  // The scheme is matched without regard to case and after leading white space, and returned in
  // lower case with its colon. The colon is required and must end the first part of the address:
  // plain "javascript", or the word later in a path, is not refused.
  const Case cases[] = {
      {"javascript:alert(1)", "javascript:"}, {"  JavaScript:x", "javascript:"}, {"\tVBScript:x", "vbscript:"},
      {"DATA:text/html,x", "data:"},          {"file:///etc/passwd", "file:"},  {"javascript", ""},
      {"https://x/javascript:", ""},          {"mailto:a@b", ""},               {"java script:x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pdfl::refused_uri_scheme(c.uri), c.scheme) << c.uri;

  pdfm::Doc doc;
  ASSERT_TRUE(outlinetest::open(doc, links_pdf({})));
  pdfl::LinkSpec spec;
  spec.action = pdfl::kActionUri;
  spec.uri = " javascript:alert(1)";
  pdfm::MarkupResult r = pdfl::add_link(doc, 0, {0, 0, 10, 10}, spec);
  EXPECT_EQ(r.error, "pdf: a web link cannot use the \"javascript:\" scheme");
  // The refusal comes before any object is created for the link.
  EXPECT_TRUE(doc.model.minted.empty());
  spec.uri = "https://a/(b)\r\n";
  std::string text, error;
  ASSERT_TRUE(pdfl::target_text(doc, spec, &text, &error));
  // Two encodings apply: line breaks are percent-encoded as part of the address, then the
  // parentheses are backslash-escaped for the PDF literal string.
  EXPECT_EQ(text, " /A << /Type /Action /S /URI /URI (https://a/\\(b\\)%0D%0A) >>");
}

TEST(LinkWrite, AddRefusalsAndSizes) {
  pdfm::Doc doc;
  ASSERT_TRUE(outlinetest::open(doc, links_pdf({})));
  pdfl::LinkSpec spec;
  EXPECT_EQ(pdfl::add_link(doc, 7, {0, 0, 10, 10}, spec).error, "pdf: link added to a page that does not exist");
  // A width of 0.5 is refused here, while the link added further down is 0.51 high (10 minus 9.49)
  // and is accepted.
  EXPECT_EQ(pdfl::add_link(doc, 0, {0, 0, 0.5, 10}, spec).error, "pdf: the link rectangle is too small to click");
  spec.action = pdfl::kActionOther;
  EXPECT_EQ(pdfl::add_link(doc, 0, {0, 0, 10, 10}, spec).error, "pdf: a new link has no previous action to keep");
  spec.action = pdfl::kActionUri;
  EXPECT_EQ(pdfl::add_link(doc, 0, {0, 0, 10, 10}, spec).error, "pdf: a web link needs an address");
  spec.action = pdfl::kActionPage;
  // Target pages count from 0, so 3 is one past the last page of this document.
  spec.target_page = 3;
  EXPECT_EQ(pdfl::add_link(doc, 0, {0, 0, 10, 10}, spec).error,
            "pdf: the link's destination page is not in this document");
  spec.target_page = 2;
  spec.fit = 4;  // FitB
  spec.action = 9;
  EXPECT_EQ(pdfl::add_link(doc, 0, {0, 0, 10, 10}, spec).error, "pdf: unknown link action");
  // None of the refused calls above may leave a step on the undo list.
  EXPECT_TRUE(doc.undo_empty());

  spec.action = pdfl::kActionPage;
  spec.invisible = 1;
  // The corners are given in reverse and must be written in order, as 0 9.49 10 10.
  const pdfm::MarkupResult r = pdfl::add_link(doc, 0, {10, 10, 0, 9.49}, spec);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Add Link");
  ASSERT_EQ(doc.model.minted.size(), 1u);  // invisible: no appearance
  EXPECT_EQ(doc.model.minted[0].text,
            "<< /Type /Annot /Subtype /Link /F 4 /Rect [ 0 9.49 10 10 ] /H /I /Border [ 0 0 0 ] /Dest [ 5 0 R /FitB ] >>");
  EXPECT_EQ(r.object_number, doc.model.minted[0].number);
  const std::vector<pdfl::Link> links = pdfl::read_links(doc, 0);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_TRUE(links[0].session);
  EXPECT_EQ(links[0].summary, "Go to page 3");
  // Both an edit and a deletion of a link made in this session are refused; undo is the way to
  // take it back.
  EXPECT_EQ(pdfl::edit_link(doc, 0, links[0], nullptr, spec).error,
            "pdf: a link created this session is changed by undo, not by replacement (save first, then reopen)");
  std::string error;
  EXPECT_FALSE(pdfl::delete_link(doc, 0, links[0], &error));
  EXPECT_EQ(error, "pdf: a link created this session is removed by undo, not by deletion (save first, then reopen)");
}

TEST(LinkWrite, LinksIntoAddedPagesWait) {
  pdfm::Doc doc;
  ASSERT_TRUE(outlinetest::open(doc, links_pdf({})));
  const int copy = doc.duplicate_page_record(0);
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::PageDuplicate;
  e.dup_page = copy;
  e.dup_source = 0;
  // Position 1 puts the copy straight after the first page, so target_page 1 below means the copy
  // and not the second page of the file.
  e.dup_position = 1;
  pdfm::JournalStep step;
  step.entries.push_back(e);
  doc.journal().commit(doc, std::move(step));
  pdfl::LinkSpec spec;
  spec.action = pdfl::kActionPage;
  spec.target_page = 1;
  EXPECT_EQ(pdfl::add_link(doc, 0, {0, 0, 10, 10}, spec).error,
            "pdf: a link into a page added this session cannot be written yet (save first, then reopen)");
  // Here the added page is the one that would hold the link, which is refused with a message of
  // its own.
  EXPECT_EQ(pdfl::add_link(doc, copy, {0, 0, 10, 10}, spec).error,
            "pdf: links on session-added pages are not yet supported (save first, then reopen)");
}

TEST(LinkWrite, FileLinksAreHiddenNotChanged) {
  pdfm::Doc doc;
  ASSERT_TRUE(outlinetest::open(
      doc, links_pdf({"<< /Type /Annot /Subtype /Link /Rect [ 0 0 50 50 ] /A << /S /URI /URI (https://x) >> /P 3 0 R "
                      "/Contents (two\\r\\nlines) /Border [ 0 0 0 ] >>",
                      "<< /Type /Annot /Subtype /Text /Rect [ 0 0 5 5 ] >>",
                      "<< /Type /Annot /Subtype /Link /Rect [ 0 0 9 9 ] /Dest [ 4 0 R /Fit ] >>"})));
  std::vector<pdfl::Link> links = pdfl::read_links(doc, 0);
  ASSERT_EQ(links.size(), 2u);
  // Links are numbered among links only: the /Text annotation, object 7, is skipped, and the
  // second link is object 8.
  EXPECT_EQ(links[0].object_id, (std::array<int32_t, 2>{6, 0}));
  EXPECT_EQ(links[1].summary, "Go to page 2");

  pdfl::LinkSpec keep;
  keep.action = pdfl::kActionOther;
  const std::array<double, 4> rect{5, 5, 60, 70};
  pdfm::MarkupResult r = pdfl::edit_link(doc, 0, links[0], &rect, keep);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.label, "Edit Link");
  // The edit leaves object 6 as it is and mints a new object, into which the old action, /Contents
  // and /P are copied.
  const std::string& text = doc.model.minted.back().text;
  EXPECT_NE(text.find(" /A << /S /URI /URI (https://x) >>"), std::string::npos) << text;
  EXPECT_NE(text.find(" /Contents (two\\r\\nlines)"), std::string::npos) << text;
  EXPECT_NE(text.find(" /P 3 0 R"), std::string::npos) << text;
  // The line break in /Contents must remain as the escapes \r\n; decoding it would put raw line
  // breaks into the minted text.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  links = pdfl::read_links(doc, 0);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].object_id, (std::array<int32_t, 2>{8, 0}));  // the file's other link stays first
  EXPECT_TRUE(links[1].session);
  EXPECT_EQ(links[1].uri, "https://x");
  EXPECT_EQ(links[1].rect, rect);

  pdfl::LinkSpec to_page;
  to_page.action = pdfl::kActionPage;
  to_page.target_page = 0;
  to_page.fit = 1;
  // The link at index 0 is now object 8, as the replacement of object 6 was listed last.
  r = pdfl::edit_link(doc, 0, links[0], nullptr, to_page);
  ASSERT_TRUE(r.ok);
  const std::string& replaced = doc.model.minted.back().text;
  EXPECT_NE(replaced.find("/Dest [ 3 0 R /Fit ]"), std::string::npos);
  EXPECT_EQ(replaced.find("4 0 R"), std::string::npos);  // the old /Dest is dropped

  // One undo for each of the two edits, after which the links of the file are back in their first
  // order.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  links = pdfl::read_links(doc, 0);
  std::string error;
  ASSERT_TRUE(pdfl::delete_link(doc, 0, links[0], &error));
  EXPECT_EQ(pdfl::read_links(doc, 0).size(), 1u);
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  links = pdfl::read_links(doc, 0);
  ASSERT_EQ(links.size(), 2u);
  // Undoing the deletion restores the link at its old place in the list, not at the end.
  EXPECT_EQ(links[0].object_id, (std::array<int32_t, 2>{6, 0}));
}

TEST(LinkWrite, DirectEntriesHaveNoObject) {
  pdfm::Doc doc;
  // The annotation is written directly inside /Annots, so it has no object number of its own that
  // an edit or deletion could refer to.
  ASSERT_TRUE(outlinetest::open(doc, outlinetest::doc_pdf(1, "", {}, {"/Annots [ << /Subtype /Link >> ]"})));
  const std::vector<pdfl::Link> links = pdfl::read_links(doc, 0);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].object_number, 0);
  std::string error;
  EXPECT_FALSE(pdfl::delete_link(doc, 0, links[0], &error));
  EXPECT_EQ(error, "pdf: the link has no on-disk object to delete");
  EXPECT_EQ(pdfl::edit_link(doc, 0, links[0], nullptr, pdfl::LinkSpec()).error,
            "pdf: the link has no on-disk object to replace");
  // As with link_spots, a page that does not exist has no links.
  EXPECT_TRUE(pdfl::read_links(doc, 5).empty());
}

}  // namespace
