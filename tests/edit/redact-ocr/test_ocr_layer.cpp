// The invisible text layer: its matrices per rotation and under a page's leftover matrix, the
// seam to the page's content, skipped lines, the font it uses, its one undoable step, and what
// referees read from a saved file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/shell.h"
#include "edit/redact-ocr/ocr_layer.h"
#include "edit/save/save_driver.h"
#include "ocr_test_util.h"
#include "pdf/text/page_text.h"

namespace {

using ocrtest::line;
using ocrtest::open_doc;
using ocrtest::page_pdf;

// The sum is in thousandths of an em, so at font size 1 the word is 2.278 units wide. Stretching
// it over a 100-point box needs a horizontal scale of 100 / 2.278, about 43.898.
constexpr double kHelloEm = 2.278;  // H e l l o in Helvetica: 722 + 556 + 222 + 222 + 556

// The first glyph the page's text extraction finds, as its origin; NaN when there is none.
std::pair<double, double> first_glyph_origin(pdfm::Doc& doc, std::string* text = nullptr) {
  const pdft::PageText t = pdft::extract_page_text(doc, 0, nullptr);
  // Filled before the search for a glyph, so the caller gets the text even when the origin comes
  // back as NaN.
  if (text) *text = t.plain_text();
  for (const pdft::RunGroup& g : t.groups)
    for (const pdft::Run& r : g.runs)
      if (!r.glyphs.empty()) return {r.glyphs.front().x, r.glyphs.front().y};
  // A NaN fails every EXPECT_NEAR, so a page whose text was not found cannot pass as one with its
  // text in the right place.
  return {NAN, NAN};
}

// The font size is 1, so the text matrix carries both the stretch along the line and the line
// height. The baseline lies 0.207 of the line height inside the box: 2.484 points for a height of
// 12, and 20.7 for a height of 100.
TEST(OcrLayer, WorkedMatricesPerRotation) {
  const double h_scale = 100 / kHelloEm;
  struct Case {
    int rotate;
    std::vector<double> m;  // the text matrix of box (100, 700)-(200, 712)
  };
  // At 90 and 270 the text runs along the page's y axis, so the box's 12 points become the length
  // of the line and its 100 points the height. At 90 the baseline is therefore x = 200 - 20.7 =
  // 179.3, starting at y = 700. At 180 the text starts from the box's right edge, with its
  // baseline at y = 712 - 2.484 = 709.516.
  const Case cases[] = {
      {0, {h_scale, 0, 0, 12, 100, 702.484}},
      {90, {0, 12 / kHelloEm, -100, 0, 200 - 20.7, 700}},
      {180, {-h_scale, 0, 0, -12, 200, 712 - 2.484}},
      {270, {0, -12 / kHelloEm, 100, 0, 100 + 20.7, 712}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rotate " + std::to_string(c.rotate));
    auto doc = open_doc(page_pdf("0 g 10 10 20 20 re f\n", "<< >>", "0 0 612 792", c.rotate));
    const std::string before = ocrtest::content_of(*doc);
    // Taken before the layer is added: the old operator count is the index of the layer's first
    // operator, which keeps the page's own operators out of the search for the Tm.
    const size_t page_ops = doc->page(0).content->ops.size();
    const pdfm::OcrLayerResult r = pdfm::add_ocr_text_layer(*doc, 0, {line("Hello", 100, 700, 200, 712)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.label, "Recognize Text");
    EXPECT_EQ(r.lines_written, 1);
    EXPECT_EQ(r.fallback_glyphs, 0);
    const std::vector<double> tm = ocrtest::first_tm(doc->page(0).content, page_ops);
    ASSERT_EQ(tm.size(), 6u);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(tm[k], c.m[k], 1e-9) << "entry " << k;
    // The page's own bytes come first, unchanged.
    EXPECT_EQ(ocrtest::content_of(*doc).compare(0, before.size(), before), 0);
    std::string text;
    // The matrix entries alone do not show where text ends up, so the origin is also read back
    // through text extraction, which applies the whole graphics state.
    const auto [x, y] = first_glyph_origin(*doc, &text);
    EXPECT_NEAR(x, c.m[4], 1e-6);
    EXPECT_NEAR(y, c.m[5], 1e-6);
    EXPECT_EQ(text, "Hello\n");
  }
}

TEST(OcrLayer, LeftoverMatrixIsUndone) {
  // A translation left in force outside any q ... Q: the Tm carries its inverse, and the text
  // still starts on the recognised box.
  auto doc = open_doc(page_pdf("1 0 0 1 50 50 cm\n0 g 0 0 10 10 re f\n"));
  // The returned text is not used. The call stands before the first read of the page's ops, the
  // same order as in the rotation and seam tests.
  ocrtest::content_of(*doc);
  const size_t page_ops = doc->page(0).content->ops.size();
  const pdfm::OcrLayerResult r = pdfm::add_ocr_text_layer(*doc, 0, {line("Hello", 100, 700, 200, 712)});
  ASSERT_TRUE(r.ok) << r.error;
  const std::vector<double> tm = ocrtest::first_tm(doc->page(0).content, page_ops);
  ASSERT_EQ(tm.size(), 6u);
  // The leftover translation of (50, 50) is added to whatever the Tm says, so the Tm holds 100 -
  // 50 = 50 and 702.484 - 50 = 652.484.
  EXPECT_NEAR(tm[4], 50, 1e-9);
  EXPECT_NEAR(tm[5], 652.484, 1e-9);
  const auto [x, y] = first_glyph_origin(*doc);
  EXPECT_NEAR(x, 100, 1e-9);
  EXPECT_NEAR(y, 702.484, 1e-9);

  // A scale and rotation left behind are undone the same way.
  auto turned = open_doc(page_pdf("0 2 -2 0 300 0 cm\n"));
  // This matrix maps (x, y) to (300 - 2y, 2x). To land on (100, 702.484) the text has to start at
  // (351.242, 100) in the leftover coordinates, so an inverse that handled just the translation
  // would fail here.
  ASSERT_TRUE(pdfm::add_ocr_text_layer(*turned, 0, {line("Hello", 100, 700, 200, 712)}).ok);
  const auto [tx, ty] = first_glyph_origin(*turned);
  EXPECT_NEAR(tx, 100, 1e-9);
  EXPECT_NEAR(ty, 702.484, 1e-9);
}

// The translation inside q ... Q is restored and plays no part; the all-zero cm after it stays in
// force. It has determinant 0 and so no inverse, which means no Tm could bring the text back to
// its box.
TEST(OcrLayer, SingularLeftoverMatrixFails) {
  auto doc = open_doc(page_pdf("q 1 0 0 1 5 5 cm Q 0 0 0 0 0 0 cm\n"));
  const std::string before = ocrtest::content_of(*doc);
  const pdfm::OcrLayerResult r = pdfm::add_ocr_text_layer(*doc, 0, {line("Hello", 100, 700, 200, 712)});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "pdf: recognize text: the graphics state left at the end of the page has a singular matrix");
  EXPECT_TRUE(r.label.empty());
  EXPECT_EQ(r.lines_written, 0);
  // A failure must leave no trace: the content, the undo history and the font resources are each
  // checked, because a font added ahead of the failing step would otherwise stay on the page.
  EXPECT_EQ(ocrtest::content_of(*doc), before);
  EXPECT_TRUE(doc->undo_empty());
  EXPECT_FALSE(doc->page(0).resources().font.count("/LM_OCR"));
}

TEST(OcrLayer, SeamToThePageContent) {
  struct Case {
    std::string content;
    bool line_feed;  // one line feed goes in front of the layer
  };
  // Without the line feed in the first case, the page's closing Q and the layer's opening q would
  // run together into the single token Qq, and both operators would be lost.
  const Case cases[] = {
      {"q 0 g 0 0 5 5 re f Q", true},    // ends in "Q" with no byte after it
      {"q 0 g 0 0 5 5 re f Q\n", false},  // ends in a line feed
      {"", false},                       // no operators: the layer goes in at 0
      {"0 g 0 0 5 5 re f 1 2", false},   // operands without an operator stay the tail, after the layer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("content \"" + c.content + "\"");
    auto doc = open_doc(page_pdf(c.content));
    const std::string before = ocrtest::content_of(*doc);
    // A copy, because the call below changes the page's own list and the comparison needs the
    // operators as they were.
    const pdfc::ContentList original = doc->page(0).content;
    const size_t n = original.ops.size();
    const pdfm::OcrLayerResult r = pdfm::add_ocr_text_layer(*doc, 0, {line("Hello", 100, 700, 200, 712)});
    ASSERT_TRUE(r.ok) << r.error;
    const pdfc::ContentList& after = doc->page(0).content;
    ASSERT_GT(after.ops.size(), n);
    const std::string& first = after.ops[n].text;
    EXPECT_EQ(first[0] == '\n', c.line_feed) << first;
    // The layer opens with q, either as its very first byte or directly behind the one separating
    // line feed. This rules out a second line feed or other bytes in between.
    EXPECT_EQ(first.find("q"), first[0] == '\n' ? 1u : 0u);
    // The page's operators are the same operators with the same texts.
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(after.ops[i].code, original.ops[i].code);
      EXPECT_EQ(after.ops[i].text, original.ops[i].text);
    }
    // The tail moves behind the layer, so just the bytes ahead of it can still be a prefix of the
    // new content. With an empty tail this compares the whole of the old content.
    EXPECT_EQ(pdfc::concat_streams(after).compare(0, before.size() - original.tail.size(),
                                                  before.substr(0, before.size() - original.tail.size())),
              0);
    // The whole joined content reads back as the page's operators followed by the layer's.
    const pdfc::ContentList reread = pdfc::parse_content(pdfc::concat_streams(after));
    EXPECT_EQ(reread.ops.size(), after.ops.size());
    // Parsing the joined bytes again must report the same problems as the page had before; a new
    // one would mean that the seam broke a token.
    EXPECT_EQ(reread.problems, original.problems);
  }
}

// One character that cannot be encoded drops its whole line, not just that character. A skipped
// line is not an error: the call still returns ok and reports the reason.
TEST(OcrLayer, LinesThatCannotBeWrittenAreSkipped) {
  struct Case {
    pdfm::OcrLine l;
    std::string reason;  // empty: written
    int fallback;
    std::string literal;  // what the Tj shows, when written
  };
  // The literals hold WinAnsi bytes, with those above ASCII in octal: the euro sign is 0x80,
  // written \200, and the i with diaeresis is 0xEF, written \357. Parentheses in the text are
  // escaped so that they cannot end the string early. The euro sign also counts as a fallback
  // glyph.
  const Case cases[] = {
      {line("Price 5\u20ac", 100, 700, 200, 712), "", 1, "(Price 5\\200) Tj"},
      {line("na\u00efve (1)", 100, 700, 200, 712), "", 0, "(na\\357ve \\(1\\)) Tj"},
      {line("\u4e2d", 100, 700, 200, 712), "WinAnsiEncoding cannot write U+4E2D", 0, ""},
      {line("a\tb", 100, 700, 200, 712), "WinAnsiEncoding cannot write U+0009", 0, ""},
      {line("bad \xff", 100, 700, 200, 712), "WinAnsiEncoding cannot write malformed UTF-8", 0, ""},
      {line("", 100, 700, 200, 712), "empty text", 0, ""},
      {line("flat", 100, 700, 200, 700), "degenerate line box", 0, ""},
      {line("wide", 100, 700, INFINITY, 712), "degenerate line box", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.l.text);
    auto doc = open_doc(page_pdf("0 g 0 0 5 5 re f\n"));
    const std::string before = ocrtest::content_of(*doc);
    const pdfm::OcrLayerResult r = pdfm::add_ocr_text_layer(*doc, 0, {c.l});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.first_skip_reason, c.reason);
    EXPECT_EQ(r.fallback_glyphs, c.fallback);
    if (c.reason.empty()) {
      EXPECT_EQ(r.lines_written, 1);
      EXPECT_NE(ocrtest::content_of(*doc).find(c.literal), std::string::npos) << ocrtest::content_of(*doc);
    } else {
      // Nothing left to write: ok, no step, the document as it was.
      EXPECT_EQ(r.lines_skipped, 1);
      EXPECT_EQ(r.lines_written, 0);
      EXPECT_TRUE(r.label.empty());
      EXPECT_TRUE(r.font_name.empty());
      EXPECT_EQ(ocrtest::content_of(*doc), before);
      EXPECT_TRUE(doc->undo_empty());
    }
  }

  // A page keeps its other lines; the first reason is kept.
  auto doc = open_doc(page_pdf(""));
  // The two lines to be skipped stand on either side of the good one and have different reasons,
  // so the result shows both that the first reason wins and that a skip does not stop the lines
  // after it.
  const pdfm::OcrLayerResult r = pdfm::add_ocr_text_layer(
      *doc, 0, {line("", 0, 0, 1, 1), line("one", 100, 700, 200, 712), line("\u4e2d", 0, 0, 1, 1)});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.lines_written, 1);
  EXPECT_EQ(r.lines_skipped, 2);
  EXPECT_EQ(r.first_skip_reason, "empty text");
}

// A font already on the page is used again when it fits; otherwise a new one is added under a free
// name. Here the plain Helvetica and Courier-Oblique with WinAnsiEncoding are reused, while a font
// with its own Widths, Symbol, a MacRomanEncoding font and a TrueType font are passed over.
TEST(OcrLayer, FontOfTheLayer) {
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  struct Case {
    std::string fonts;  // the page's /Font dictionary; object 5 is `object`
    std::string object;
    std::string name;
    bool minted;
  };
  const Case cases[] = {
      {"<< /F1 5 0 R >>", helvetica, "/F1", false},
      {"<< /F1 5 0 R >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 32 "
       "/Widths [278] >>",
       "/LM_OCR", true},
      {"<< /F1 5 0 R >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding >>", "/LM_OCR",
       true},
      {"<< /F1 5 0 R >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /MacRomanEncoding >>",
       "/LM_OCR", true},
      {"<< /LM_OCR 5 0 R /LM_OCR1 5 0 R >>",
       "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding >>", "/LM_OCR2", true},
      {"<< /A 5 0 R /B 6 0 R >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Oblique /Encoding /WinAnsiEncoding >>",
       "/A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    // The two extra objects get the numbers 5 and 6, so in the last case /A is the Courier-Oblique
    // and /B the Helvetica. Both would do, and the first is taken.
    auto doc = open_doc(page_pdf("0 g 0 0 5 5 re f\n", "<< /Font " + c.fonts + " >>", "0 0 612 792", 0,
                                 {c.object, helvetica}));
    const pdfm::OcrLayerResult r = pdfm::add_ocr_text_layer(*doc, 0, {line("Hello", 100, 700, 200, 712)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.font_name, c.name);
    EXPECT_EQ(r.new_font, c.minted);
    const pdfm::JournalStep& step = doc->journal().undo_step();
    EXPECT_EQ(step.label, "Recognize Text");
    // Reusing a font leaves a single entry, the content splice. A new font adds two more, which
    // come ahead of the splice within the same step.
    ASSERT_EQ(step.entries.size(), c.minted ? 3u : 1u);
    EXPECT_EQ(step.entries.back().kind, pdfm::JournalEntry::ContentSplice);
    // The size is 1 for reused and new fonts alike, since the scaling sits in the text matrix.
    EXPECT_NE(ocrtest::content_of(*doc).find(c.name + " 1 Tf"), std::string::npos);
    EXPECT_TRUE(doc->page(0).resources().font.count(c.name));
  }
}

TEST(OcrLayer, UnusedFontNames) {
  pdfi::ResMap fonts;
  EXPECT_EQ(pdfm::unused_ocr_font_name(fonts), "/LM_OCR");
  // Indexing inserts an empty entry, which is enough because the search goes by the names alone.
  // With /LM_OCR and /LM_OCR2 taken, the gap at 1 is filled first.
  fonts["/LM_OCR"];
  fonts["/LM_OCR2"];
  EXPECT_EQ(pdfm::unused_ocr_font_name(fonts), "/LM_OCR1");
  // Uses up the numbers 1 to 99999, after which the search gives up counting and returns a fixed
  // name.
  for (int k = 1; k <= 99999; ++k) fonts["/LM_OCR" + std::to_string(k)];
  EXPECT_EQ(pdfm::unused_ocr_font_name(fonts), "/LM_OCR_x");
}

TEST(OcrLayer, PageChecks) {
  auto doc = open_doc(page_pdf("BT /F1 12 Tf 72 700 Td (   ) Tj ET\n",
                               "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  std::string reason;
  EXPECT_TRUE(pdfm::check_pristine_page(*doc, 0, &reason));
  EXPECT_FALSE(pdfm::check_pristine_page(*doc, 1, &reason));
  EXPECT_EQ(reason, "no such page");
  EXPECT_FALSE(pdfm::check_pristine_page(*doc, -1, nullptr));

  // Only spaces: no text; the layer then gives it words, so a second recognition skips it.
  int words = -1;
  EXPECT_FALSE(pdfm::page_has_text(*doc, 0, &words));
  EXPECT_EQ(words, 0);
  ASSERT_TRUE(pdfm::add_ocr_text_layer(*doc, 0, {line("three words here", 100, 700, 300, 712),
                                                 line("two more", 100, 680, 300, 692)})
                  .ok);
  EXPECT_TRUE(pdfm::page_has_text(*doc, 0, &words));
  // Three words from the first line and two from the second: invisible text counts like drawn
  // text.
  EXPECT_EQ(words, 5);
  words = -1;
  EXPECT_FALSE(pdfm::page_has_text(*doc, 3, &words));
  EXPECT_EQ(words, 0);

  // A deleted page and a page added since opening.
  pdfm::JournalStep add;
  add.label = "Add";
  pdfm::JournalEntry e;
  e.kind = pdfm::JournalEntry::PageInsert;
  // The record exists from here on, but the page joins the document only when the entry is
  // committed. The returned index is what the later calls use to name the page.
  e.add_page = doc->add_blank_page_record(612, 792);
  e.add_position = 1;
  add.entries.push_back(e);
  // The step is moved away here; `e` was copied into it, so `e.add_page` stays valid for the
  // checks below.
  doc->journal().commit(*doc, std::move(add));
  EXPECT_FALSE(pdfm::check_pristine_page(*doc, e.add_page, &reason));
  EXPECT_EQ(reason, "a blank/duplicate/imported page has no pristine content stream");
  const pdfm::OcrLayerResult added = pdfm::add_ocr_text_layer(*doc, e.add_page, {line("x", 1, 1, 9, 9)});
  EXPECT_FALSE(added.ok);
  EXPECT_EQ(added.error, "pdf: recognize text: a blank/duplicate/imported page has no pristine content stream");
  // The page is now both added and deleted. The reason given changes to the deletion, so that
  // check comes first.
  doc->page(e.add_page).tombstone = true;
  EXPECT_FALSE(pdfm::check_pristine_page(*doc, e.add_page, &reason));
  EXPECT_EQ(reason, "the page is deleted");
  EXPECT_FALSE(pdfm::page_has_text(*doc, e.add_page, nullptr));
}

TEST(OcrLayer, OneStepThatUndoRemovesWhole) {
  auto doc = open_doc(page_pdf("0 0 1 rg 50 50 100 100 re f\n"));
  const std::string before = ocrtest::content_of(*doc);
  const pdfm::OcrLayerResult r =
      pdfm::add_ocr_text_layer(*doc, 0, {line("Hello", 100, 700, 200, 712), line("world", 100, 680, 150, 692)});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.new_font);
  // Two lines and a new font still make one step, so a single undo takes back the whole
  // recognition.
  EXPECT_EQ(doc->journal().steps.size(), 1u);
  const std::string after = ocrtest::content_of(*doc);
  EXPECT_TRUE(doc->page(0).content_edited);
  // Plain page content: no marked content around the layer, text that draws nothing.
  const std::string layer = after.substr(before.size());
  // Text state set by the page carries over into the layer, and leftover spacing, scaling or rise
  // would shift the glyphs off their boxes, so each is set back to its default. Render mode 3
  // neither fills nor strokes, which makes the text invisible.
  EXPECT_EQ(layer.rfind("q\nBT\n3 Tr\n/LM_OCR 1 Tf\n0 Tc 0 Tw 100 Tz 0 TL 0 Ts\n", 0), 0u) << layer;
  EXPECT_EQ(layer.substr(layer.size() - 9), " Tj\nET\nQ\n");
  // The range test relies on the marked-content operators standing together in the enum, from MP
  // to EMC.
  for (const pdfc::Op& op : pdfc::parse_content(layer).ops)
    EXPECT_TRUE(op.code < pdfc::OpCode::MP || op.code > pdfc::OpCode::EMC) << op.text;

  std::string label;
  ASSERT_TRUE(doc->journal().undo(*doc, &label));
  EXPECT_EQ(label, "Recognize Text");
  EXPECT_EQ(ocrtest::content_of(*doc), before);
  // Undo restores the edited flag and the font resources along with the bytes, so the page no
  // longer counts as changed.
  EXPECT_FALSE(doc->page(0).content_edited);
  EXPECT_FALSE(doc->page(0).resources().font.count("/LM_OCR"));
  ASSERT_TRUE(doc->journal().redo(*doc, &label));
  EXPECT_EQ(ocrtest::content_of(*doc), after);

  // Saved, the file is clean, draws as before, and its text lies on the recognised boxes.
  const pdfm::SaveResult saved = pdfm::save(*doc, pdfm::SaveMode::save);
  ASSERT_TRUE(saved.ok) << saved.message;
  const std::string dir = testshell::temp_dir("velo-ocr-layer");
  ASSERT_FALSE(dir.empty());
  const std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
  // Writes the bytes the document was opened from, as the picture to compare with. Each temporary
  // stream closes at the end of its statement, so both files are complete before the tools below
  // read them.
  std::ofstream(in, std::ios::binary) << doc->bytes.view();
  std::ofstream(out, std::ios::binary) << saved.bytes;
  int status = -1;
  testshell::capture("qpdf --check '" + out + "' > /dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  const std::string bbox = testshell::capture("pdftotext -bbox '" + out + "' - 2>/dev/null");
  EXPECT_NE(bbox.find("<word xMin=\"100.000000\" yMin=\"") , std::string::npos) << bbox;
  EXPECT_NE(bbox.find(">Hello</word>"), std::string::npos);
  // pdftotext measures y downwards from the top of the page: the bottom of the second box at 680
  // becomes 792 - 680 = 112, and its right edge stays at 150.
  EXPECT_NE(bbox.find("xMax=\"150.000000\" yMax=\"112.000000\">world</word>"), std::string::npos) << bbox;
  // Equal checksums of the two rendered pages show that the layer leaves no visible mark.
  EXPECT_EQ(testshell::capture("pdftoppm -r 36 -png '" + in + "' 2>/dev/null | md5sum"),
            testshell::capture("pdftoppm -r 36 -png '" + out + "' 2>/dev/null | md5sum"));
  testshell::remove_dir(dir);
}

TEST(OcrLayer, TextHelpers) {
  // Shared by the decodes below; the exact comparisons also show that a successful decode replaces
  // the old contents instead of adding to them.
  std::vector<uint32_t> cps;
  struct Decode {
    std::string text;
    bool ok;
    std::vector<uint32_t> cps;
  };
  // The decoder checks the form of the bytes, not the value they give. For C0 A8 the payload bits
  // are 0 and 0x28, which gives 0x28; ED A0 80 gives 0xD000 + 0x800 = 0xD800. Lead bytes of
  // five-byte forms are refused.
  const Decode decodes[] = {
      {"A\u00e9\u20ac\U0001F600", true, {0x41, 0xE9, 0x20AC, 0x1F600}},
      {"\xc0\xa8", true, {0x28}},     // over-long forms decode as they stand
      {"\xed\xa0\x80", true, {0xD800}},  // so do surrogates
      {"\x80", false, {}},
      {"\xe2\x82", false, {}},          // cut short
      {"\xe2\x28\xa1", false, {}},      // a continuation byte out of range
      {"\xf8\x88\x80\x80\x80", false, {}},
  };
  for (const Decode& d : decodes) {
    EXPECT_EQ(pdfm::decode_utf8(d.text, &cps), d.ok) << d.text;
    if (d.ok) {
      EXPECT_EQ(cps, d.cps);
    }
  }

  std::string bytes, message;
  EXPECT_TRUE(pdfm::utf8_to_winansi("\u201cOK\u201d \u2013 \u00ff", &bytes, &message));
  EXPECT_EQ(bytes, "\x93OK\x94 \x96 \xff");
  // The message names the character with at least four hex digits, so 7F is padded to U+007F while
  // the emoji below keeps its five.
  EXPECT_FALSE(pdfm::utf8_to_winansi("x\u007f", &bytes, &message));
  EXPECT_EQ(message, "U+007F");
  EXPECT_FALSE(pdfm::utf8_to_winansi("\U0001F600", &bytes, &message));
  EXPECT_EQ(message, "U+1F600");

  int fallback = 0;
  ASSERT_TRUE(pdfm::decode_utf8("Hello", &cps));
  EXPECT_NEAR(pdfm::helvetica_text_width("Hello", cps, fallback), kHelloEm, 1e-12);
  EXPECT_EQ(fallback, 0);
  ASSERT_TRUE(pdfm::decode_utf8("\u20ac1", &cps));
  // The euro sign counts as a fallback glyph of 0.5 em, and the digit has its Helvetica width of
  // 0.556. The literal is split because a hex escape would otherwise take in the 1 as another
  // digit.
  EXPECT_NEAR(pdfm::helvetica_text_width("\x80" "1", cps, fallback), 0.5 + 0.556, 1e-12);
  EXPECT_EQ(fallback, 1);

  const auto end = [](const char* text) { return pdfm::end_ctm(pdfc::parse_content(std::string(text))); };
  EXPECT_EQ(end("q 2 0 0 2 0 0 cm Q"), svgscene::Mat3{});
  // A Q with nothing to restore is ignored, and the cm after it still counts.
  EXPECT_EQ(end("Q Q 2 0 0 2 1 1 cm"), (svgscene::Mat3{2, 0, 0, 2, 1, 1}));
  // The later matrix applies first, so its shift of 5 is doubled by the earlier scale and ends up
  // as 10.
  EXPECT_EQ(end("2 0 0 2 0 0 cm 1 0 0 1 5 0 cm"), (svgscene::Mat3{2, 0, 0, 2, 10, 0}));
  // A cm whose operands are not exactly six numbers is passed over: the first has a name among
  // them, the second just four numbers.
  EXPECT_EQ(end("2 0 0 2 0 0 /x cm 1 0 0 1 cm"), svgscene::Mat3{});
  // A q that is never closed restores nothing, so its matrix is still in force at the end of the
  // page.
  EXPECT_EQ(end("q 3 0 0 3 0 0 cm"), (svgscene::Mat3{3, 0, 0, 3, 0, 0}));
}

}  // namespace
