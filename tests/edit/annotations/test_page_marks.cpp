// Page marks: text stamps, the stamp document, selection and placement, the three operations as
// one undo step (and none on a refusal), and watermark annotations found, counted and removed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "annot_fixture.h"
#include "common/pdf_builder.h"
#include "edit/annotations/page_marks.h"
#include "pdf/model/doc.h"

namespace {

using pdfm::Stamp;
using pdfm::StampResult;

// `n` pages of 612 x 792, page k showing "Page k"; `contents` replaces some pages' content.
std::string pages_pdf(int n, const std::vector<std::pair<int, std::string>>& contents = {}) {
  // Resources and content are parallel lists, one entry per page. The keys in `contents` are page
  // numbers from 1, so each must lie within 1..n.
  std::vector<std::string> res, cont;
  for (int k = 1; k <= n; ++k) {
    res.push_back("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    cont.push_back("BT /F1 12 Tf 72 720 Td (Page " + std::to_string(k) + ") Tj ET\n");
  }
  for (const auto& [page, text] : contents) cont[static_cast<size_t>(page - 1)] = text;
  return testpdf::pages_pdf(res, cont);
}

void open(pdfm::Doc& doc, const std::string& bytes) { annotfix::open_bytes(doc, bytes); }

size_t steps(pdfm::Doc& doc) { return doc.journal().steps.size(); }

// Operators of page position `pos` that draw an XObject.
int do_count(pdfm::Doc& doc, int pos) {
  // A position is where the page stands in reading order, and page_order turns it into the index
  // of its record. The two differ once a page has been inserted.
  const int page = doc.model.page_order[static_cast<size_t>(pos)];
  std::string error;
  EXPECT_TRUE(doc.parse_page(page, &error)) << error;
  int n = 0;
  // Each comparison adds 0 or 1. Only the page's own operators are counted, not those inside the
  // forms it draws.
  for (const pdfc::Op& op : doc.page(page).content->ops) n += op.code == pdfc::OpCode::Do;
  return n;
}

}  // namespace

TEST(TextStamp, Latin1Conversion) {
  struct Case {
    std::string text;
    bool ok;
    std::string result;  // bytes, or the message
  };
  // Malformed bytes and characters outside the alphabet are refused with different messages. C3 A9
  // decodes to E9 and is kept as that one byte. C1 81 decodes to 0x41 and passes as "A", while ED
  // A0 80 decodes to D800 and is refused for its value, not as bad UTF-8. The euro literal is
  // split because its hex escape would otherwise take in the digits of 100.
  const std::vector<Case> cases = {
      {"caf\xC3\xA9\xC2\xA0x", true, "caf\xE9\xA0x"},
      {"a\nb", false, "U+000A is outside the Latin-1 alphabet the base-14 fonts can spell here"},
      {"\t", false, "U+0009 is outside the Latin-1 alphabet the base-14 fonts can spell here"},
      {"\xE2\x82\xAC" "100", false, "U+20AC is outside the Latin-1 alphabet the base-14 fonts can spell here"},
      {"\xF0\x9F\x98\x80", false, "U+1F600 is outside the Latin-1 alphabet the base-14 fonts can spell here"},
      {"a\x80", false, "the text is not valid UTF-8"},
      {"\xF8\x88\x80\x80\x80", false, "the text is not valid UTF-8"},
      {"ab\xE2\x82", false, "the text is not valid UTF-8"},
      {"\xC3(", false, "the text is not valid UTF-8"},
      {"\xC1\x81", true, "A"},  // overlong, judged by its value
      {"\xED\xA0\x80", false, "U+D800 is outside the Latin-1 alphabet the base-14 fonts can spell here"},
  };
  for (const Case& c : cases) {
    // Starts with old text in the result to show that a refusal clears it.
    std::string out = "stale", message;
    EXPECT_EQ(pdfm::to_latin1(c.text, &out, &message), c.ok) << c.text;
    EXPECT_EQ(c.ok ? out : message, c.result) << c.text;
    if (!c.ok) {
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST(TextStamp, ContentAndResourcesAsWritten) {
  Stamp s;
  std::string message;
  pdfm::StampStyle style;
  style.font = pdfm::kCourier;
  style.size = 10;
  style.red = 1;
  // The source literal is five characters: a, (, b, ) and one backslash. The last three of those
  // marks need escaping inside a PDF string.
  ASSERT_TRUE(pdfm::build_text_stamp("a(b)\\", style, 0, &s, &message)) << message;
  // Five Courier characters of 600: 30 points by 10.
  EXPECT_DOUBLE_EQ(s.width, 30);
  EXPECT_DOUBLE_EQ(s.height, 10);
  EXPECT_EQ(s.resources,
            "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >> >> >>");
  // The matrix is pinned as written, including the -0 that comes from negated zeros at no
  // rotation. The baseline is raised by a quarter of the size, 2.5 of 10. Spacing, scaling, rise
  // and render mode are set back because a form inherits them from the page that draws it, and the
  // measured width holds only with the defaults.
  EXPECT_EQ(s.content,
            "q\n1 0 -0 1 -0 -0 cm\nBT\n/F1 10 Tf\n0 Tc 0 Tw 100 Tz 0 TL 0 Ts 0 Tr\n1 0 0 rg\n0 2.5 Td\n"
            "(a\\(b\\)\\\\) Tj\nET\nQ\n");

  // An opacity within rounding distance of 1 counts as opaque, so neither the graphics state
  // resource nor the operator that selects it is written.
  for (const double opacity : {1.0, 0.9999999995}) {
    style.opacity = opacity;
    ASSERT_TRUE(pdfm::build_text_stamp("x", style, 0, &s, &message));
    EXPECT_EQ(s.resources.find("/ExtGState"), std::string::npos);
    EXPECT_EQ(s.content.find("/GS0 gs\n"), std::string::npos);
  }
  style.opacity = 0.5;
  ASSERT_TRUE(pdfm::build_text_stamp("x", style, 0, &s, &message));
  EXPECT_NE(s.resources.find(" /ExtGState << /GS0 << /Type /ExtGState /ca 0.5 /CA 0.5 >> >> >>"), std::string::npos);
  // The graphics state has to be selected before the text is drawn, and inside the q so that it
  // ends with the stamp.
  EXPECT_EQ(s.content.rfind("q\n/GS0 gs\n", 0), 0u);
}

TEST(TextStamp, RotationAndRefusals) {
  pdfm::StampStyle style;
  style.size = 20;
  Stamp flat, turned;
  std::string message;
  ASSERT_TRUE(pdfm::build_text_stamp("Bates", style, 0, &flat, &message));
  ASSERT_TRUE(pdfm::build_text_stamp("Bates", style, 90, &turned, &message));
  EXPECT_NEAR(turned.width, 20, 1e-9);
  // A quarter turn swaps the sides of the box: the text's length becomes the height and its size
  // the width.
  EXPECT_NEAR(turned.height, flat.width, 1e-9);
  // Turned a quarter, the text is moved right by its size so the box starts at the origin.
  EXPECT_NE(turned.content.find(" 20 -0 cm\n"), std::string::npos) << turned.content;
  // More than a full turn and negative angles are accepted; only a value that isn't finite is
  // refused.
  for (const double r : {720.0, -30.0}) EXPECT_TRUE(pdfm::build_text_stamp("x", style, r, &turned, &message));

  struct Case {
    std::string text;
    double size, rotation, colour, opacity;
    const char* message;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Every comparison with NaN is false, so the opacity check has to require a value inside the
  // range. One that only looked for values outside it would let NaN through.
  const std::vector<Case> cases = {
      {"", 12, 0, 0, 1, "the text is empty"},
      {"x", -1, 0, 0, 1, "the type size must be finite and > 0"},
      {"x", 12, inf, 0, 1, "the rotation is not a number"},
      {"x", 12, 0, 1.5, 1, "a colour component is outside 0..1"},
      {"x", 12, 0, 0, 0, "the opacity must be in (0, 1]"},
      {"x", 12, 0, 0, std::nan(""), "the opacity must be in (0, 1]"},
  };
  for (const Case& c : cases) {
    pdfm::StampStyle st;
    st.size = c.size;
    // One component is enough to trigger the colour check; red and blue keep their defaults.
    st.green = c.colour;
    st.opacity = c.opacity;
    Stamp s;
    // A refused build leaves the caller's stamp as it was, unlike to_latin1, which clears its
    // result.
    s.content = "kept";
    EXPECT_FALSE(pdfm::build_text_stamp(c.text, st, c.rotation, &s, &message));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(s.content, "kept");
  }
  // Bytes without a glyph count half an em; Helvetica's "A" is 667.
  EXPECT_DOUBLE_EQ(pdfm::stamp_text_width(std::string("\x7F\x85\x1F", 3), "Helvetica", 10), 15);
  EXPECT_DOUBLE_EQ(pdfm::stamp_text_width("A", "Helvetica", 10), 6.67);
}

TEST(StampDocument, WrittenByteForByteAndReadable) {
  Stamp s;
  s.width = 33.5;
  s.height = 10;
  s.resources = "<< >>";
  // The drawing is 15 bytes, plus 104 spaces and a newline: 120, the number expected in /Length.
  s.content = "0 0 m 10 10 l S" + std::string(104, ' ') + "\n";  // 120 bytes
  const std::string pdf = pdfm::stamp_document(s);
  EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  EXPECT_EQ(pdf.find("1 0 obj\n"), 15u);
  EXPECT_EQ(pdf.find("2 0 obj\n"), 64u);
  EXPECT_EQ(pdf.find("3 0 obj\n"), 123u);
  EXPECT_NE(pdf.find("/MediaBox [ 0 0 33.5 10 ] /Resources << >> /Contents 4 0 R >>"), std::string::npos);
  // The offsets in the table must equal the positions found above, 15 and 64. Each entry is
  // exactly 20 bytes long, counting the space before its newline.
  EXPECT_NE(pdf.find("xref\n0 5\n0000000000 65535 f \n0000000015 00000 n \n0000000064 00000 n \n"), std::string::npos);
  EXPECT_NE(pdf.find("<< /Length 120 >>\nstream\n" + s.content + "endstream\nendobj\n"), std::string::npos);
  // The first match is the table itself, since "startxref" also ends in these letters but comes
  // later in the file.
  const size_t xref = pdf.find("xref\n");
  EXPECT_NE(pdf.find("startxref\n" + std::to_string(xref) + "\n%%EOF\n"), std::string::npos);
  EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");

  // QPDF reads it without repairing anything.
  QPDF q;
  // This only keeps warnings from being printed. They are still collected, so the check below can
  // see whether a repair was needed.
  q.setSuppressWarnings(true);
  // QPDF reads from this buffer without copying it, so `pdf` has to outlive `q`.
  q.processMemoryFile("stamp", pdf.data(), pdf.size());
  EXPECT_TRUE(q.getWarnings().empty());
  auto pages = QPDFPageDocumentHelper(q).getAllPages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].getObjectHandle().getKey("/Contents").getStreamData()->getSize(), 120u);
}

TEST(PageMarkRecords, SelectionAndPageCheck) {
  pdfm::Doc doc;
  open(doc, pages_pdf(10));
  struct Case {
    int32_t first, last, parity;
    std::vector<int32_t> positions;
  };
  // Pages are given from 1 and returned as positions from 0. A first or last page of 0 leaves that
  // end open, and numbers beyond the document are cut to it: -3..2 gives positions 0 and 1. Parity
  // 1 takes odd page numbers, 2 even ones, and 0 or an unknown value such as 7 takes both. So 1..5
  // with parity 2 is pages 2 and 4, positions 1 and 3.
  const std::vector<Case> cases = {
      {0, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {1, 5, 2, {1, 3}},   {1, 5, 1, {0, 2, 4}},
      {5, 3, 0, {}},                             {5, 0, 0, {4, 5, 6, 7, 8, 9}}, {11, 0, 0, {}},
      {-3, 2, 7, {0, 1}},                        {9, 99, 0, {8, 9}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pdfm::select_mark_pages(doc, {c.first, c.last, c.parity}), c.positions)
        << c.first << ".." << c.last << " parity " << c.parity;
  // The numbers 5, 0, 0 select nothing here, while select_mark_pages above reads the same three as
  // page 5 to the end.
  EXPECT_TRUE(pdfm::select_pages(doc, 5, 0, 0).empty());

  std::string message;
  // The second argument is the page's index and the third the number used in the message, so 10 is
  // reported as page 11.
  EXPECT_TRUE(pdfm::check_stampable_page(doc, 0, 1, &message));
  EXPECT_FALSE(pdfm::check_stampable_page(doc, 10, 11, &message));
  EXPECT_EQ(message, "page 11 does not exist");
  doc.page(2).tombstone = true;
  EXPECT_FALSE(pdfm::check_stampable_page(doc, 2, 3, &message));
  EXPECT_EQ(message, "page 3 has been deleted");
}

TEST(PageMarkRecords, TemplateExpansion) {
  // Only the exact lower-case fields are replaced, and unknown, empty or unclosed braces stay as
  // typed. In "{{page}" the first brace opens no known field, so it is copied and the search goes
  // on at the second, giving "{3".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Page {page} of {pages}", "Page 3 of 10"}, {"{Page}", "{Page}"}, {"{}", "{}"},
      {"{x", "{x"}, {"{{page}", "{3"}, {"{date}|{pages}", "17 Dec|10"}, {"}{page", "}{page"},
  };
  for (const auto& [tmpl, out] : cases) EXPECT_EQ(pdfm::expand_stamp_template(tmpl, 3, 10, "17 Dec"), out) << tmpl;
}

TEST(PageMarkPlacement, AnchorsOnTurnedPages) {
  pdfm::PageRec rec;
  rec.media_box = {0, 0, 600, 800};
  Stamp s;
  s.width = 50;
  s.height = 10;
  // Anchor, rotation -> corner.
  struct Case {
    int32_t anchor, rotation;
    double x, y;
  };
  // With margins 20 and 30 and a stamp of 50 x 10, top left is x = 20, y = 800 - 30 - 10 = 760.
  // Centred anchors ignore the margin along that axis: (600 - 50) / 2 = 275. An unknown anchor
  // such as 99 falls back to the page centre. On a page turned by 90 the viewer's top left is the
  // lower left in user space, so the vertical margin 30 becomes x and the horizontal 20 becomes y.
  const std::vector<Case> cases = {
      {0, 0, 20, 800 - 30 - 10}, {5, 0, 600 - 20 - 50, 30}, {4, 0, 275, 30}, {6, 0, 275, 395}, {99, 0, 275, 395},
      // Turned 90: the footprint of a turned stamp is 10 wide and 50 tall in user space.
      {0, 90, 30, 20},           {2, 90, 30, 800 - 20 - 50}, {0, 180, 600 - 20 - 50, 30}, {0, 270, 600 - 30 - 10, 800 - 20 - 50},
  };
  for (const Case& c : cases) {
    rec.rotation = c.rotation;
    // The stamp has to be turned along with the page, as its footprint in user space depends on
    // that turn.
    s.turn = c.rotation;
    pdfm::stamp_origin(rec, c.anchor, 20, 30, s);
    EXPECT_DOUBLE_EQ(s.x, c.x) << c.anchor << " at " << c.rotation;
    EXPECT_DOUBLE_EQ(s.y, c.y) << c.anchor << " at " << c.rotation;
  }
  // The crop box is the page's box.
  rec.rotation = 0;
  s.turn = 0;
  rec.has_crop_box = true;
  // The box is given by two corners, not by a width and height: x = 100 + 20 = 120 and y = 400 -
  // 30 - 10 = 360, measured from the crop box and not the media box.
  rec.crop_box = {100, 100, 300, 400};
  pdfm::stamp_origin(rec, 0, 20, 30, s);
  EXPECT_DOUBLE_EQ(s.x, 120);
  EXPECT_DOUBLE_EQ(s.y, 360);
}

TEST(PageMarks, BatesAsOneUndoStep) {
  pdfm::Doc doc;
  open(doc, pages_pdf(5));
  pdfm::BatesSpec spec;
  spec.prefix = "A-";
  spec.start = 7;
  spec.digits = 3;
  // Pages 2 to 4 with start 7 and three digits get A-007, A-008 and A-009.
  StampResult r = pdfm::add_bates_numbers(doc, {2, 4, 0}, spec);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Bates Numbering");
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.first_label, "A-007");
  EXPECT_EQ(r.last_label, "A-009");
  EXPECT_EQ(steps(doc), 1u);
  EXPECT_EQ(doc.journal().undo_step().label, "Bates Numbering");
  // Positions 0 and 4 lie just outside the range and must stay bare, while 1 and 3 are its two
  // ends.
  const std::vector<int> placed = {do_count(doc, 0), do_count(doc, 1), do_count(doc, 3), do_count(doc, 4)};
  EXPECT_EQ(placed, (std::vector<int>{0, 1, 1, 0}));
  // A single undo has to clear all the numbered pages, since they were placed as one step.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(do_count(doc, 1) + do_count(doc, 2) + do_count(doc, 3), 0);

  // Even pages of 1..5 run on without gaps; the digit count is a minimum.
  spec.start = 123456;
  // Only pages 2 and 4 are numbered, and they get consecutive numbers: a page left out uses none
  // up. Six digits exceed the minimum of three and are written in full.
  r = pdfm::add_bates_numbers(doc, {1, 5, 2}, spec);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.first_label, "A-123456");
  EXPECT_EQ(r.last_label, "A-123457");
}

TEST(PageMarks, BatesRefusals) {
  pdfm::Doc doc;
  open(doc, pages_pdf(3));
  const int64_t max = std::numeric_limits<int64_t>::max();
  struct Case {
    pdfm::PageSelection sel;
    int64_t start;
    int32_t digits;
    double margin;
    const char* message;  // null: succeeds
  };
  // Three pages need start + 2 to fit in 64 bits. From max - 2 the last number is exactly max and
  // succeeds; from max - 1 it would pass the limit, so the request is refused. The digit count
  // sets only the padding, so the 19 digits of max are allowed with a setting of 15.
  const std::vector<Case> cases = {
      {{1, 0, 0}, -1, 3, 0, "pdf: bates: the start number cannot be negative"},
      {{1, 0, 0}, 1, 16, 0, "pdf: bates: the digit count must be between 1 and 15"},
      {{1, 0, 0}, 1, 0, 0, "pdf: bates: the digit count must be between 1 and 15"},
      {{3, 2, 0}, 1, 3, 0, "pdf: bates: the page range starts after it ends"},
      {{1, 0, 0}, 1, 3, std::nan(""), "pdf: bates: the margins must be finite and >= 0"},
      {{1, 0, 0}, 1, 3, -1, "pdf: bates: the margins must be finite and >= 0"},
      {{4, 0, 0}, 1, 3, 0, "pdf: bates: no page in range"},
      {{1, 3, 0}, max - 1, 3, 0, "pdf: bates: the start number is too large"},
      {{1, 3, 0}, max - 2, 15, 0, nullptr},
  };
  for (const Case& c : cases) {
    pdfm::BatesSpec spec;
    spec.start = c.start;
    spec.digits = c.digits;
    spec.margin_h = c.margin;
    // Taken anew for every case, as the case that succeeds adds a step of its own.
    const size_t before = steps(doc);
    const StampResult r = pdfm::add_bates_numbers(doc, c.sel, spec);
    if (!c.message) {
      ASSERT_TRUE(r.ok) << r.message;
      EXPECT_EQ(r.last_label, "9223372036854775807");
      continue;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(steps(doc), before);
  }
  // A document that was never opened must be refused before its pages are looked at.
  pdfm::Doc closed;
  EXPECT_EQ(pdfm::add_bates_numbers(closed, {}, {}).message, "pdf: bates: the document is not open");
}

TEST(PageMarks, RefusalMidwayLeavesTheJournalAsItWas) {
  // Page 3 leaves a clip in force that the stamp would be cut by: its placement is refused.
  pdfm::Doc doc;
  // The content clips to a 1 x 1 square without a q and Q around it, so the clip still holds at
  // the end of the page, where the centred stamp would be drawn.
  open(doc, pages_pdf(5, {{3, "0 0 1 1 re W n"}}));
  pdfm::BatesSpec spec;
  spec.anchor = pdfm::kPageCenter;
  // An earlier step gives the rollback something to preserve. With an empty journal, a rollback
  // that went one step too far would go unnoticed.
  pdfm::JournalStep marker;
  marker.label = "earlier";
  doc.journal().commit(doc, std::move(marker));
  const StampResult r = pdfm::add_bates_numbers(doc, {1, 5, 0}, spec);
  EXPECT_FALSE(r.ok);
  // Only the start of the message is compared, which leaves the wording of the placement error
  // free to change.
  EXPECT_EQ(r.message.rfind("pdf: bates: page 3: bad-geometry: ", 0), 0u) << r.message;
  EXPECT_EQ(steps(doc), 1u);
  // Pages 1 and 2 come before the refused page, so their marks have to be gone again. Both the
  // list of steps and the cursor must be back where they were, or the next undo would act on the
  // wrong step.
  EXPECT_EQ(doc.journal().cursor, 1);
  EXPECT_EQ(doc.journal().undo_step().label, "earlier");
  EXPECT_EQ(do_count(doc, 0) + do_count(doc, 1), 0);
}

TEST(PageMarks, HeaderFooterBoxesAndNothingToPlace) {
  pdfm::Doc doc;
  open(doc, pages_pdf(4));
  pdfm::HeaderFooterSpec spec;
  EXPECT_EQ(pdfm::add_header_footer(doc, {}, spec).message, "pdf: header/footer: every box is empty");
  // The box isn't empty, but with no date set its only field expands to nothing. That is noticed
  // after expansion, hence a different message from the one above.
  spec.bottom_right = "{date}";
  EXPECT_EQ(pdfm::add_header_footer(doc, {}, spec).message, "pdf: header/footer: nothing to place");
  spec.top_left = "Page {page} of {pages}";
  // A single box that can't be written refuses the whole request, even though the other boxes are
  // fine.
  spec.top_right = "\xE2\x82\xAC";
  EXPECT_EQ(pdfm::add_header_footer(doc, {}, spec).message,
            "pdf: header/footer: U+20AC is outside the Latin-1 alphabet the base-14 fonts can spell here");
  spec.top_right = "x";
  spec.date = "today";
  const StampResult r = pdfm::add_header_footer(doc, {2, 3, 0}, spec);
  ASSERT_TRUE(r.ok) << r.message;
  // The count is of pages, not of marks: two pages with three boxes each give 2, while each page
  // draws three forms.
  EXPECT_EQ(r.count, 2);
  // One step in all also shows that the three refusals above left nothing in the journal.
  EXPECT_EQ(steps(doc), 1u);
  EXPECT_EQ(doc.journal().undo_step().label, "Header and Footer");
  EXPECT_EQ(do_count(doc, 1), 3);
  EXPECT_EQ(do_count(doc, 0), 0);
}

namespace {

// Adds a blank page after position `after` in one journal step.
void add_blank_page(pdfm::Doc& doc, int after) {
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::PageInsert;
  // The record is made first, and the committed entry then puts it into the page order. Inserting
  // after position 1 gives position 2, which is page 3.
  e.add_page = doc.add_blank_page_record(612, 792);
  e.add_position = after + 1;
  pdfm::JournalStep step;
  step.label = "Add Page";
  step.entries.push_back(e);
  doc.journal().commit(doc, std::move(step));
}

}  // namespace

TEST(PageMarks, WatermarkSkipsPagesAddedInThisSession) {
  pdfm::Doc doc;
  open(doc, pages_pdf(3));
  add_blank_page(doc, 1);  // new page 3
  pdfm::WatermarkSpec spec;
  spec.text = "DRAFT";
  // The range covers four pages, but the new one has no stored content to stamp. It is passed over
  // and reported by its number from 1, while the others are still marked.
  StampResult r = pdfm::add_watermark(doc, {1, 4, 0}, spec);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.skipped_pages, (std::vector<int32_t>{3}));
  // The file's third page now stands at position 3, behind the inserted one.
  EXPECT_EQ(do_count(doc, 3), 1);

  // When every selected page would be skipped, the result is an error rather than a success with a
  // count of zero.
  r = pdfm::add_watermark(doc, {3, 3, 0}, spec);
  EXPECT_EQ(r.message,
            "pdf: watermark: page 3 was added in this session and has no original content stream to stamp (save "
            "first, then reopen)");
  // This and the missing text below are refused with their own messages although the selection is
  // valid.
  spec.scale = 0;
  EXPECT_EQ(pdfm::add_watermark(doc, {}, spec).message, "pdf: watermark: the scale must be finite and > 0");
  spec.scale = 1;
  spec.text.clear();
  EXPECT_EQ(pdfm::add_watermark(doc, {}, spec).message, "pdf: watermark: there is no text to place");
}

TEST(PageMarks, WatermarkBehindAndOverContent) {
  pdfm::Doc doc;
  open(doc, pages_pdf(1));
  pdfm::WatermarkSpec spec;
  spec.text = "DRAFT";
  // Medium 0 draws over the page's content and 1 behind it. Order in the content stream decides
  // this, as later operators paint on top.
  for (const int32_t medium : {0, 1}) {
    spec.medium = medium;
    ASSERT_TRUE(pdfm::add_watermark(doc, {}, spec).ok);
    const std::vector<pdfc::Op>& ops = doc.page(0).content->ops;
    std::string error;
    ASSERT_TRUE(doc.parse_page(0, &error));
    size_t do_at = 0, tj_at = 0;
    // The page has one Tj of its own, and the mark's text is inside its form, so the two indexes
    // compare the page's text with the mark.
    for (size_t i = 0; i < ops.size(); ++i) {
      if (ops[i].code == pdfc::OpCode::Do) do_at = i;
      if (ops[i].code == pdfc::OpCode::Tj) tj_at = i;
    }
    EXPECT_EQ(do_at > tj_at, medium == 0) << "medium " << medium;
    // A mark in the page content is no annotation: nothing is counted or removable.
    EXPECT_EQ(pdfm::count_watermarks(doc, {}), 0);
    EXPECT_EQ(pdfm::remove_watermarks(doc, {}).message,
              "pdf: watermark: there is no removable watermark in range (one added as page content cannot be removed "
              "at all)");
    // Takes the mark off again, so the second pass starts from a page that draws only its own
    // text.
    ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  }
}

TEST(WatermarkAnnotations, WrittenCountedRemovedAndRestored) {
  pdfm::Doc doc;
  open(doc, pages_pdf(4));
  pdfm::WatermarkSpec spec;
  spec.text = "caf\xC3\xA9";
  spec.medium = pdfm::kAnnotation;
  const size_t minted = doc.model.minted.size();
  StampResult r = pdfm::add_watermark(doc, {1, 3, 0}, spec);
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Watermark");
  // Each of the three pages gets two objects, an appearance form and an annotation, so 3 * 2 = 6.
  EXPECT_EQ(doc.model.minted.size(), minted + 6);
  EXPECT_EQ(steps(doc), 1u);
  for (int p = 0; p < 3; ++p) {
    const std::vector<int32_t>& list = doc.page(p).added_annotations;
    ASSERT_EQ(list.size(), 1u);
    const pdfm::MintedObject& annot = doc.model.minted[static_cast<size_t>(list[0])];
    // The form is minted right before its annotation and isn't listed on the page, so it is found
    // one index lower.
    const pdfm::MintedObject& form = doc.model.minted[static_cast<size_t>(list[0] - 1)];
    EXPECT_TRUE(annot.alive && form.alive && form.is_stream);
    // The text arrives as UTF-8, but /Contents holds é as the single byte E9. The /LMBatch key is
    // what later lets count_watermarks and remove_watermarks find the annotation.
    EXPECT_NE(annot.text.find(" /LMBatch (CO-966) /Contents (caf\xE9) /AP << /N " + std::to_string(form.number) +
                              " 0 R >> >>"),
              std::string::npos)
        << annot.text;
    EXPECT_EQ(annot.text.rfind("<< /Type /Annot /Subtype /Watermark /F 4 /Rect [ ", 0), 0u);
    EXPECT_EQ(form.stream.substr(0, 2), "q\n");
  }
  EXPECT_EQ(pdfm::count_watermarks(doc, {}), 3);
  // Pages 2 to 4 are searched, and only 2 and 3 carry a watermark.
  EXPECT_EQ(pdfm::count_watermarks(doc, {2, 0, 0}), 2);

  r = pdfm::remove_watermarks(doc, {1, 2, 0});
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Remove Watermark");
  EXPECT_EQ(r.count, 2);
  // Pages 1 and 2 are cleared and page 3 keeps its own. A second removal over the same range then
  // finds nothing and is refused.
  EXPECT_EQ(pdfm::count_watermarks(doc, {}), 1);
  EXPECT_EQ(pdfm::remove_watermarks(doc, {1, 2, 0}).message,
            "pdf: watermark: there is no removable watermark in range (one added as page content cannot be removed "
            "at all)");
  // The refusal just above recorded no step, so this undo reaches the removal and brings both
  // watermarks back.
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_EQ(pdfm::count_watermarks(doc, {}), 3);
  // An empty selection has its own message, distinct from a range of existing pages without a
  // watermark.
  EXPECT_EQ(pdfm::remove_watermarks(doc, {5, 0, 0}).message, "pdf: watermark: no page in range");

  // Margins are not checked, but a corner they make non-finite, or numbers a file cannot hold,
  // are never written into a /Rect.
  struct Case {
    double margin, size;
    const char* message;
  };
  // NaN makes the corner itself unusable. The other two are finite and pass that check, so a
  // separate limit on the size of written coordinates has to stop them.
  const std::vector<Case> cases = {
      {std::nan(""), 12, "pdf: watermark: page 4: bad-geometry: destination rect must be finite with w,h > 0"},
      {0, 1e300, "pdf: watermark: page 4: the watermark reaches beyond the coordinates a PDF file can hold"},
      {3e9, 12, "pdf: watermark: page 4: the watermark reaches beyond the coordinates a PDF file can hold"},
  };
  // A corner anchor is needed here, because a centred one would ignore the horizontal margin.
  spec.anchor = pdfm::kTopLeft;
  for (const Case& c : cases) {
    spec.margin_h = c.margin;
    spec.style.size = c.size;
    const size_t before = doc.model.minted.size();
    EXPECT_EQ(pdfm::add_watermark(doc, {4, 4, 0}, spec).message, c.message);
    // A refused watermark must not leave a form behind that no annotation uses.
    EXPECT_EQ(doc.model.minted.size(), before);
  }
}

TEST(WatermarkAnnotations, ContentsReadBackAsTyped) {
  // PDFDocEncoding has no no-break space (0xA0 is the euro sign there) and no soft hyphen.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"caf\xC3\xA9", "(caf\xE9)"},
      {"\xC3\xA9\xC2\xA0x", "<FEFF00E900A00078>"},
      {"a\xC2\xAD", "<FEFF006100AD>"},
      {"(x)", "(\\(x\\))"},
  };
  for (const auto& [text, literal] : cases) {
    const std::string written = pdfm::text_string_literal(text);
    EXPECT_EQ(written, literal) << text;
    // QPDF decodes the literal on its own, so the check doesn't rest on the code that wrote it.
    QPDFObjectHandle back = QPDFObjectHandle::parse(written);
    EXPECT_EQ(back.getUTF8Value(), text);
  }
}

TEST(WatermarkAnnotations, OnlyIndirectBatchWatermarksOfTheFileAreFound) {
  // Page 1's /Annots: 5 batch watermark, 6 watermark without /LMBatch, 7 text with /LMBatch,
  // a direct batch watermark; page 2's: 8 batch watermark.
  const std::string wm = "<< /Type /Annot /Subtype /Watermark /Rect [ 0 0 10 10 ] /LMBatch 1 >>";
  // Objects are numbered by their place in this list, starting at 1, so the two separate batch
  // watermarks are 5 and 8. Here /LMBatch is the number 1 rather than the string used elsewhere,
  // so it is found by presence and not by value.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Annots [ 5 0 R 6 0 R 7 0 R " + wm + " ] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Annots [ 8 0 R ] >>",
      wm,
      "<< /Type /Annot /Subtype /Watermark /Rect [ 0 0 10 10 ] >>",
      "<< /Type /Annot /Subtype /Text /Rect [ 0 0 10 10 ] /LMBatch (CO-966) >>",
      wm,
  };
  pdfm::Doc doc;
  open(doc, testpdf::make_pdf(objs));
  // The direct watermark is left out because it has no object id, and removal works by listing ids
  // on the page.
  EXPECT_EQ(pdfm::page_watermark_objects(doc, 0), (std::vector<QPDFObjGen>{QPDFObjGen(5, 0)}));
  EXPECT_EQ(pdfm::count_watermarks(doc, {}), 2);
  const StampResult r = pdfm::remove_watermarks(doc, {1, 1, 0});
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.count, 1);
  // The file's own annotation is removed by noting its id on the page, where one undo can take it
  // off the list again.
  EXPECT_EQ(doc.page(0).removed_annotations, (std::vector<QPDFObjGen>{QPDFObjGen(5, 0)}));
  EXPECT_EQ(pdfm::count_watermarks(doc, {}), 1);
  // The direct watermark is still on the page, but it doesn't count as removable, so the second
  // attempt fails.
  EXPECT_FALSE(pdfm::remove_watermarks(doc, {1, 1, 0}).ok);
}
