// Replacing and inserting text on built pages: the operators written for each compensation mode,
// substitute fonts (page fonts and minted standard faces), spans across strings and operators,
// the refusals, new text objects (matrix, colour, font choice, ambient state, clips, turned
// pages), and the helpers they share. Positions are checked through the page text the editor
// extracts from the edited content.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "common/shell.h"
#include "edit/save/save_driver.h"
#include "edit/objects/font_embed.h"
#include "edit/objects/page_fonts.h"
#include "edit/objects/text_insert.h"
#include "edit/objects/text_replace.h"
#include "edit/objects/text_support.h"
#include "objects_test_util.h"
#include "pdf/text/installed_font.h"
#include "pdf/text/page_text.h"

namespace {

using objtest::content_of;
using objtest::one_page;

// Helvetica over WinAnsiEncoding, and Helvetica with its built-in encoding (no accented letters).
const std::string kWinAnsi = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                             "/Encoding /WinAnsiEncoding >> >> >>";
const std::string kStandard = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

pdfw::TextReplace replace_span(int32_t op, int32_t element, int32_t begin, int32_t end, const std::string& text,
                       int32_t end_op = -1, int32_t end_element = -1) {
  pdfw::TextReplace r;
  r.show_op = op;
  r.element = element;
  r.byte_begin = begin;
  r.byte_end = end;
  r.end_op = end_op;
  r.end_element = end_element;
  r.text = text;
  return r;
}

// Largest right edge of the page's non-space glyphs on the baseline y.
double right_edge(pdfm::Doc& doc, double y) {
  const pdfc::Segmentation segs = pdfw::segment_page(doc, 0);
  const pdft::PageText text = pdft::extract_page_text(doc, 0, &segs);
  double right = -1e9;
  for (const pdft::RunGroup& g : text.groups)
    for (const pdft::Run& r : g.runs)
      for (const pdft::Glyph& gl : r.glyphs)
        if (gl.text != " " && std::fabs(gl.y - y) < 0.5) right = std::max(right, gl.x + gl.advance * pdfw::run_scale(r));
  return right;
}

// The x of the first glyph showing `text` on the baseline y.
double glyph_x(pdfm::Doc& doc, double y, const std::string& text) {
  const pdfc::Segmentation segs = pdfw::segment_page(doc, 0);
  const pdft::PageText page = pdft::extract_page_text(doc, 0, &segs);
  for (const pdft::RunGroup& g : page.groups)
    for (const pdft::Run& r : g.runs)
      for (const pdft::Glyph& gl : r.glyphs)
        if (gl.text == text && std::fabs(gl.y - y) < 0.5) return gl.x;
  return -1e9;
}

TEST(TextReplace, RaggedLinesMoveTheFollowingText) {
  struct Case {
    const char* content;
    pdfw::TextReplace req;
    const char* expect;
  };
  const std::vector<Case> cases = {
      {"BT /F1 12 Tf 72 700 Td (Hello world) Tj ET", replace_span(3, 0, 6, 11, "there"), "(Hello there) Tj"},
      {"BT /F1 12 Tf 72 700 Td (Hello world again) Tj ET", replace_span(3, 0, 6, 11, "everybody"),
       "(Hello everybody again) Tj"},
      {"BT /F1 12 Tf 72 700 Td [(Hello)-250(world)] TJ ET", replace_span(3, 2, 0, 5, "W\xC3\xA9"), "[(Hello)-250(W\\351)] TJ"},
      {"BT /F1 12 Tf 72 700 Td (Hello world) Tj ET", replace_span(3, 0, 5, 5, ","), "(Hello, world) Tj"},
      {"BT /F1 12 Tf 72 700 Td (Hello world) Tj ET", replace_span(3, 0, 5, 11, ""), "(Hello) Tj"},
  };
  for (const Case& c : cases) {
    auto doc = one_page(c.content, kWinAnsi);
    const double before = glyph_x(*doc, 700, "a");
    const pdfw::WbResult r = pdfw::replace_text(*doc, 0, "p0/0", c.req);
    ASSERT_TRUE(r.ok) << c.content << ": " << r.message;
    EXPECT_EQ(r.label, "Replace Text");
    EXPECT_EQ(r.fit_mode, pdfw::kFitNone);
    EXPECT_NE(content_of(*doc).find(c.expect), std::string::npos) << content_of(*doc);
    // The text after the span moves by the width the new text adds (everybody is 2224/1000 em
    // wider than world in Helvetica, at 12).
    if (c.req.text == "everybody") {
      EXPECT_NEAR(glyph_x(*doc, 700, "a") - before, 26.688, 1e-6);
    }
    // Undo restores the bytes.
    EXPECT_TRUE(doc->journal().undo(*doc, nullptr));
    EXPECT_EQ(content_of(*doc), c.content);
  }
}

// A justified paragraph: two lines share their left and right edges. The width change of an edit
// goes to exactly the line's inner spaces, so the right edge stays put, whichever string holds
// the edit and however many spaces end the line.
TEST(TextReplace, JustifiedLinesKeepTheirRightEdge) {
  struct Case {
    const char* line;
    pdfw::TextReplace req;
    int32_t spread;
    const char* expect;
  };
  const std::vector<Case> cases = {
      {"(aaa bbb ccc) Tj", replace_span(3, 0, 4, 7, "bb"), 2, "[(aaa )-278(bb )-278(ccc)] TJ"},
      {"[(aaa bbb )(ccc ddd )] TJ", replace_span(3, 1, 0, 3, "cc"), 3, "[(aaa )-166.66666666666666(bbb )-166.66666666666666(cc )-166.66666666666666(ddd )] TJ"},
      {"[(aaa bbb )(ccc ddd )] TJ", replace_span(3, 1, 0, 3, "cccc"), 3, nullptr},
      {"(aaa bbb ccc   ) Tj", replace_span(3, 0, 0, 3, "a"), 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string content = std::string("BT /F1 10 Tf 72 700 Td ") + c.line + " ET\nBT /F1 10 Tf 72 680 Td " +
                                c.line + " ET";
    auto doc = one_page(content, kWinAnsi);
    const double right = right_edge(*doc, 700);
    const pdfw::WbResult r = pdfw::replace_text(*doc, 0, "p0/0", c.req);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.fit_mode, pdfw::kFitSpread);
    EXPECT_EQ(r.fit_amount, c.spread);
    if (c.expect) {
      EXPECT_NE(content_of(*doc).find(c.expect), std::string::npos) << content_of(*doc);
    }
    EXPECT_NEAR(right_edge(*doc, 700), right, 1e-6) << content_of(*doc);
  }
}

TEST(TextReplace, SingleAdjustmentWhenSpreadingCannotHold) {
  // No inner space on the line: one adjustment after the new text (negative: the narrower text
  // would pull what follows to the left).
  auto doc = one_page("BT /F1 10 Tf 72 700 Td (abc) Tj (def) Tj ET\nBT /F1 10 Tf 72 680 Td (abcdef) Tj ET", kWinAnsi);
  const double right = right_edge(*doc, 700);
  pdfw::WbResult r = pdfw::replace_text(*doc, 0, "p0/0", replace_span(3, 0, 0, 3, "xy"));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.fit_mode, pdfw::kFitSingle);
  EXPECT_NE(content_of(*doc).find("[(xy)-612] TJ"), std::string::npos) << content_of(*doc);
  EXPECT_NEAR(right_edge(*doc, 700), right, 1e-6);
  // Deleting the whole string writes the empty literal and the number.
  doc = one_page("BT /F1 10 Tf 72 700 Td (abc) Tj (def) Tj ET\nBT /F1 10 Tf 72 680 Td (abcdef) Tj ET", kWinAnsi);
  r = pdfw::replace_text(*doc, 0, "p0/0", replace_span(3, 0, 0, 3, ""));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_NE(content_of(*doc).find("[()-1612] TJ"), std::string::npos) << content_of(*doc);
  // Text placed on its own right after the string (no space between): the string's own rest
  // keeps its place, so the two still meet.
  doc = one_page("BT /F1 12 Tf 72 700 Td (Hello) Tj 27.336 0 Td (World) Tj ET", kWinAnsi);
  const double o_before = glyph_x(*doc, 700, "o");
  r = pdfw::replace_text(*doc, 0, "p0/0", replace_span(3, 0, 1, 4, "a"));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.fit_mode, pdfw::kFitSingle);
  EXPECT_NEAR(glyph_x(*doc, 700, "o"), o_before, 1e-6) << content_of(*doc);
  // The same width writes no adjustment.
  doc = one_page("BT /F1 10 Tf 72 700 Td (abc) Tj (def) Tj ET\nBT /F1 10 Tf 72 680 Td (abcdef) Tj ET", kWinAnsi);
  r = pdfw::replace_text(*doc, 0, "p0/0", replace_span(3, 0, 0, 3, "bca"));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.fit_mode, pdfw::kFitNone);
}

// A longer word on a justified line: the one adjustment after it holds the next word in place
// only while a word gap is left; past that the rest of the line moves with the new width, as on
// a ragged line, a sideways Td that places the line's rest moving too (the next line's move takes
// it back). Where the next word is placed apart and cannot move, the edit is refused. Shapes of
// TeX (words parted by TJ numbers, font changes placed by Td), word processors and Ghostscript
// (spaces, words set on their own), Helvetica 10 pt: beta is 19.46 pt wide, a space 2.78 pt.
TEST(TextReplace, ALongerWordNeverRunsIntoTheNextOne) {
  struct Case {
    const char* line;     // the line's show operators after "BT /F1 10 Tf 72 700 Td"
    bool justified;       // a twin line below it
    pdfw::TextReplace req;
    int32_t mode;         // -1: refused with text-would-overlap
    double moved;         // how far "g" of gamma moves
  };
  const std::vector<Case> cases = {
      // TeX: the 4 pt gap takes "j" (2.22 pt) and still parts the words; "s" or a doubled word
      // would close it, so gamma moves and keeps its gap.
      {"[(alpha)-400(beta)-400(gamma)] TJ", true, replace_span(3, 2, 0, 4, "betaj"), pdfw::kFitSingle, 0},
      {"[(alpha)-400(beta)-400(gamma)] TJ", true, replace_span(3, 2, 0, 4, "betas"), pdfw::kFitNone, 5},
      {"[(alpha)-400(beta)-400(gamma)] TJ", true, replace_span(3, 2, 0, 4, "betabeta"), pdfw::kFitNone, 19.46},
      {"[(alpha)-400(beta)-400(gamma)] TJ", true, replace_span(3, 2, 0, 4, "bet"), pdfw::kFitSpread, 0},
      // A font change placed by a sideways Td, and the next line: the Td moves, the line after
      // it does not.
      {"[(alpha)-400(beta)] TJ 52 0 Td [(gamma)] TJ -52 -20 Td (delta) Tj", true,
       replace_span(3, 2, 0, 4, "betabeta"), pdfw::kFitNone, 19.46},
      {"20 TL [(alpha)-400(beta)] TJ 52 0 Td [(gamma)] TJ T* (delta) Tj", true, replace_span(4, 2, 0, 4, "betabeta"),
       pdfw::kFitNone, 19.46},
      // Spaces: spread while each space keeps a quarter of its width, else the rest moves.
      {"(alpha beta gamma) Tj", true, replace_span(3, 0, 6, 10, "betaj"), pdfw::kFitSpread, 0},
      {"(alpha beta gamma) Tj", true, replace_span(3, 0, 6, 10, "betaa"), pdfw::kFitNone, 5.56},
      {"(alpha beta gamma) Tj", true, replace_span(3, 0, 6, 10, "betabetabeta"), pdfw::kFitNone, 38.92},
      // The next word set on its own, 13.3 pt on: growing into the gap is fine, over it is not.
      {"(alpha beta) Tj ET BT /F1 10 Tf 132 700 Td (gamma) Tj", false, replace_span(3, 0, 6, 10, "betas"),
       pdfw::kFitNone, 0},
      {"(alpha beta) Tj ET BT /F1 10 Tf 132 700 Td (gamma) Tj", false, replace_span(3, 0, 6, 10, "betabeta"), -1, 0},
      // Another column's line on a baseline of its own, 1.5 pt higher, 30 pt after the line.
      {"(alpha beta) Tj ET BT /F1 8 Tf 149 701.5 Td (gamma) Tj", false, replace_span(3, 0, 6, 10, "betabetabeta"), -1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + std::string(" <- ") + c.req.text);
    std::string content = std::string("BT /F1 10 Tf 72 700 Td ") + c.line + " ET";
    if (c.justified) content += "\nBT /F1 10 Tf 72 600 Td " + std::string(c.line) + " ET";
    auto doc = one_page(content, kWinAnsi);
    const double g_before = glyph_x(*doc, 700, "g");
    const double delta_before = glyph_x(*doc, 680, "d");
    const double right = right_edge(*doc, 700);
    const pdfw::WbResult r = pdfw::replace_text(*doc, 0, "p0/0", c.req);
    if (c.mode < 0) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.code, pdfw::Refusal::text_would_overlap) << r.message;
      EXPECT_EQ(content_of(*doc), content) << "nothing written";
      continue;
    }
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.fit_mode, c.mode) << content_of(*doc);
    const double g_after = glyph_x(*doc, 700, "g");
    EXPECT_NEAR(g_after - g_before, c.moved, 1e-6) << content_of(*doc);
    EXPECT_NEAR(glyph_x(*doc, 680, "d"), delta_before, 1e-6) << "the next line stays: " << content_of(*doc);
    if (c.moved == 0 && c.mode != pdfw::kFitNone) {
      EXPECT_NEAR(right_edge(*doc, 700), right, 1e-6) << "the justified right edge stays";
    }
    // The gap before gamma: at least a word break (1.5 pt), or as it was.
    double new_right = -1e9;
    const pdfc::Segmentation segs = pdfw::segment_page(*doc, 0);
    const pdft::PageText text = pdft::extract_page_text(*doc, 0, &segs);
    for (const pdft::RunGroup& g : text.groups)
      for (const pdft::Run& run : g.runs)
        for (const pdft::Glyph& gl : run.glyphs)
          if (std::fabs(gl.y - 700) < 0.5 && gl.x < g_after && gl.text != " ")
            new_right = std::max(new_right, gl.x + gl.advance * pdfw::run_scale(run));
    EXPECT_GE(g_after - new_right, 1.5 - 1e-6) << content_of(*doc);
  }
}

TEST(TextReplace, SubstituteFonts) {
  // Helvetica in its built-in encoding has no ö: a Helvetica over WinAnsiEncoding is minted.
  auto doc = one_page("BT /F1 12 Tf 72 700 Td (Hello world) Tj ET", kStandard);
  pdfw::WbResult r = pdfw::replace_text(*doc, 0, "p0/0", replace_span(3, 0, 6, 11, "w\xC3\xB6rld"));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(r.minted);
  EXPECT_EQ(r.font_name, "/LM_F0");
  EXPECT_NE(content_of(*doc).find("(Hello ) Tj\n/LM_F0 12 Tf\n(w\\366rld) Tj\n/F1 12 Tf\n"), std::string::npos)
      << content_of(*doc);
  EXPECT_EQ(pdfw::page_resource_map(doc->page(0), pdfm::kResFont).count("/LM_F0"), 1u);
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  EXPECT_EQ(pdfw::page_resource_map(doc->page(0), pdfm::kResFont).count("/LM_F0"), 0u);

  // A page font of the same family and style that covers the text is used as it is.
  const std::string two = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /F2 << /Type /Font "
                          "/Subtype /Type1 /BaseFont /Arial /Encoding /WinAnsiEncoding >> /F3 << /Type /Font "
                          "/Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >> >> >>";
  doc = one_page("BT /F1 12 Tf 72 700 Td [(Hello)-250(world)50(!)] TJ ET", two);
  r = pdfw::replace_text(*doc, 0, "p0/0", replace_span(3, 2, 1, 2, "\xC3\xB6"));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_FALSE(r.minted);
  EXPECT_EQ(r.font_name, "/F2");
  EXPECT_NE(content_of(*doc).find("[(Hello)-250(w)] TJ\n/F2 12 Tf\n(\\366) Tj\n/F1 12 Tf\n[(rld)50(!)] TJ\n"),
            std::string::npos)
      << content_of(*doc);

  // Beyond WinAnsiEncoding and no page font: the coverage refusal, nothing left behind.
  doc = one_page("BT /F1 12 Tf 72 700 Td (Hello world) Tj ET", kStandard);
  const std::string before = content_of(*doc);
  r = pdfw::replace_text(*doc, 0, "p0/0", replace_span(3, 0, 6, 11, "\xE2\x98\x83"));
  EXPECT_EQ(r.code, pdfw::Refusal::font_mint_unavailable);
  EXPECT_EQ(r.message.rfind("font-mint-unavailable: U+2603 is in no usable /Font of the page (run subset misses it", 0),
            0u)
      << r.message;
  EXPECT_EQ(content_of(*doc), before);
  EXPECT_EQ(pdfw::page_resource_map(doc->page(0), pdfm::kResFont).size(), 1u);
}

TEST(TextReplace, SpansAcrossStringsAndOperators) {
  auto doc = one_page("BT /F1 12 Tf 72 700 Td [(ab)-100(cd)] TJ (ef) Tj (gh) Tj ET", kWinAnsi);
  pdfw::WbResult r = pdfw::replace_text(*doc, 0, "p0/0", replace_span(3, 0, 1, 1, "X", 5, 0));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_NE(content_of(*doc).find("[(aX)] TJ [(h)] TJ ET"), std::string::npos) << content_of(*doc);

  struct Case {
    const char* content;
    pdfw::TextReplace req;
    const char* message;
  };
  const std::vector<Case> refusals = {
      {"BT /F1 12 Tf 72 700 Td (ab) Tj 0 -14 Td (cd) Tj ET", replace_span(3, 0, 1, 1, "X", 5, 0),
       "text-unsupported: the selection crosses an operator that repositions the line (Td/Tm/T*), which cannot be "
       "re-authored"},
      {"BT /F1 12 Tf 72 700 Td (ab) Tj 1 Tc (cd) Tj ET", replace_span(3, 0, 1, 1, "X", 5, 0),
       "text-unsupported: the selection crosses an operator that repositions the line (Td/Tm/T*), which cannot be "
       "re-authored"},
      {"BT /F1 12 Tf 72 700 Td [(ab)-5(cd)] TJ ET", replace_span(3, 1, 0, 1, "X", 3, 2),
       "text-range-invalid: TJ element is not a string"},
      {"BT /F1 12 Tf 72 700 Td [(ab)(cd)] TJ ET", replace_span(3, 0, 1, 1, "\xC3\xA9", 3, 1),
       "text-unsupported: the selection's font cannot spell U+00E9, and a selection across several strings is not "
       "set in a substitute font"},
  };
  for (const Case& c : refusals) {
    auto d = one_page(c.content, kStandard);
    EXPECT_EQ(pdfw::replace_text(*d, 0, "p0/0", c.req).message, c.message) << c.content;
  }
}

TEST(TextReplace, Refusals) {
  const std::string type3 = "<< /Font << /F1 << /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
                            "/FontBBox [0 0 1000 1000] /CharProcs << >> /Encoding << /Differences [65 /a] >> "
                            "/FirstChar 65 /LastChar 65 /Widths [500] >> >> >>";
  const std::string type0 = "<< /Font << /F1 << /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
                            "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo "
                            "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] >> >> >>";
  struct Case {
    std::string content, resources, oid;
    pdfw::TextReplace req;
    std::string message;
  };
  const std::string hello = "BT /F1 12 Tf 72 700 Td (Hello) Tj ET";
  const std::vector<Case> cases = {
      {"0 0 10 10 re f " + hello, kWinAnsi, "p0/0", replace_span(0, 0, 0, 1, "x"), "not-text: Path is not a Text object"},
      {hello, kWinAnsi, "p0/0", replace_span(0, 0, 0, 1, "x"),
       "text-range-invalid: show_op is not a Tj/TJ op"},
      {"BT /F1 12 Tf 72 700 Td 14 TL (Hello) ' ET", kWinAnsi, "p0/0", replace_span(4, 0, 0, 1, "x"),
       "text-unsupported: the ' and \" show operators cannot be rewritten in place (only Tj and TJ can)"},
      {hello, type3, "p0/0", replace_span(3, 0, 0, 1, "x"), "text-unsupported: Type 3 fonts cannot be edited in place"},
      {"BT /F1 12 Tf 72 700 Td <0001> Tj ET", type0, "p0/0", replace_span(3, 0, 0, 2, "x"),
       "text-unsupported: composite (Type0/CID) fonts and vertical text cannot be edited in place"},
      {"BT /F1 12 Tf 7 Tr 72 700 Td (Hello) Tj ET", kWinAnsi, "p0/0", replace_span(4, 0, 0, 1, "x"),
       "text-unsupported: render mode 4-7 (text arms a clip later content inherits)"},
      {hello, kWinAnsi, "p0/0", replace_span(3, 0, 0, 6, "x"), "text-range-invalid: byte range outside the string"},
      {hello, kWinAnsi, "p0/0", replace_span(3, 0, 2, 2, ""), "text-range-invalid: empty range and empty replacement"},
      {hello, kWinAnsi, "p0/0", replace_span(3, 0, 0, 1, "\xC3"), "text-range-invalid: replacement is not valid UTF-8"},
      {hello, kWinAnsi, "p0/0", replace_span(3, 1, 0, 1, "x"), "text-range-invalid: Tj has no such string element"},
      {hello, kWinAnsi, "p0/0", replace_span(3, 0, 0, 1, "x", 2, 0), "text-range-invalid: the span ends before it begins"},
      {hello, kWinAnsi, "p0/7", replace_span(3, 0, 0, 1, "x"), ""},
  };
  for (const Case& c : cases) {
    auto doc = one_page(c.content, c.resources);
    const std::string before = content_of(*doc);
    const pdfw::WbResult r = pdfw::replace_text(*doc, 0, c.oid, c.req);
    EXPECT_FALSE(r.ok) << c.content;
    if (!c.message.empty()) {
      EXPECT_EQ(r.message, c.message) << c.content;
    }
    EXPECT_EQ(content_of(*doc), before);
    EXPECT_EQ(doc->journal().steps.size(), 0u);
  }
  // The end of the string is inside it.
  auto doc = one_page(hello, kWinAnsi);
  EXPECT_TRUE(pdfw::replace_text(*doc, 0, "p0/0", replace_span(3, 0, 0, 5, "Bye")).ok);
}

std::string rotated_page(int rotation, const std::string& content, const std::string& resources) {
  return testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotation) +
                                " /Resources " + resources + " /Contents 4 0 R >>",
                            testpdf::stream_obj("", content)});
}

pdfw::InsertTextSpec insert_spec(const std::string& text, const std::string& font = "/F1") {
  pdfw::InsertTextSpec s;
  s.text = text;
  s.font = font;
  s.color.family = colr::SpecFamily::Gray;
  s.color.comps = {0};
  s.origin = {100, 700};
  return s;
}

TEST(TextInsert, AuthoredObjectAndMatrix) {
  auto doc = one_page("", kWinAnsi);
  pdfw::WbResult r = pdfw::insert_text_object(*doc, 0, insert_spec("Hi"));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.label, "Insert Text");
  EXPECT_EQ(r.new_oid, "p0/1");
  EXPECT_EQ(r.font_name, "/F1");
  EXPECT_FALSE(r.minted);
  EXPECT_EQ(content_of(*doc),
            "q\nBT\n/F1 12 Tf\n0 Tc 0 Tw 100 Tz 0 TL 0 Ts 0 Tr\n0 g\n1 0 0 1 100 700 Tm\n(Hi) Tj\nET\nQ\n");

  // Under a scaling CTM the matrix undoes it; on turned pages the text reads upright as shown.
  doc = one_page("2 0 0 2 0 0 cm 0 0 1 1 re f", kWinAnsi);
  r = pdfw::insert_text_object(*doc, 0, insert_spec("Hi"));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_NE(content_of(*doc).find("0.5 0 0 0.5 50 350 Tm"), std::string::npos) << content_of(*doc);
  for (const auto& [rotation, tm] : std::vector<std::pair<int, std::string>>{
           {90, "0 1 -1 0 100 700 Tm"}, {180, "-1 0 0 -1 100 700 Tm"}, {270, "0 -1 1 0 100 700 Tm"}}) {
    doc = objtest::open_bytes(rotated_page(rotation, "", kWinAnsi));
    r = pdfw::insert_text_object(*doc, 0, insert_spec("Hi"));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_NE(content_of(*doc).find(tm), std::string::npos) << rotation << ": " << content_of(*doc);
  }

  // After an object whose last byte is regular, a line feed separates the new object.
  doc = one_page("0 0 10 10 re f", kWinAnsi);
  r = pdfw::insert_text_object(*doc, 0, insert_spec("Hi"));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(content_of(*doc).rfind("0 0 10 10 re f\nq\nBT", 0), 0u) << content_of(*doc);
}

TEST(TextInsert, FontChoiceAndRefusals) {
  // No font named, none covering: Helvetica is minted under the first free /LM_F name.
  const std::string taken = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> /LM_F0 << /Type "
                            "/Font /Subtype /Type1 /BaseFont /Courier >> >> >>";
  auto doc = one_page("", taken);
  pdfw::WbResult r = pdfw::insert_text_object(*doc, 0, insert_spec("5 \xE2\x82\xAC", ""));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(r.minted);
  EXPECT_EQ(r.font_name, "/LM_F1");
  EXPECT_NE(content_of(*doc).find("(5 \\200) Tj"), std::string::npos) << content_of(*doc);
  // Covered by a page font: that font, nothing minted.
  doc = one_page("", kWinAnsi);
  r = pdfw::insert_text_object(*doc, 0, insert_spec("caf\xC3\xA9", ""));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_FALSE(r.minted);
  EXPECT_EQ(r.font_name, "/F1");

  struct Case {
    pdfw::InsertTextSpec spec;
    std::string message;
  };
  std::vector<Case> cases;
  const auto add = [&cases](auto change, const std::string& message) {
    pdfw::InsertTextSpec s = insert_spec("Hi");
    change(s);
    cases.push_back({s, message});
  };
  add([](pdfw::InsertTextSpec& s) { s.text.clear(); s.size = 0; }, "text-range-invalid: insert text is empty");
  add([](pdfw::InsertTextSpec& s) { s.size = 0; }, "bad-geometry: font size must be finite and > 0");
  add([](pdfw::InsertTextSpec& s) { s.size = -3; }, "bad-geometry: font size must be finite and > 0");
  add([](pdfw::InsertTextSpec& s) { s.size = INFINITY; }, "bad-geometry: font size must be finite and > 0");
  add([](pdfw::InsertTextSpec& s) { s.origin[1] = NAN; }, "bad-geometry: baseline origin must be finite");
  add([](pdfw::InsertTextSpec& s) { s.color.family = colr::SpecFamily::Separation; },
      "unsupported-paint: new text is written in device colours only (DeviceGray, DeviceRGB or DeviceCMYK)");
  add(
      [](pdfw::InsertTextSpec& s) {
        s.color.family = colr::SpecFamily::Rgb;
        s.color.comps = {1, 0};
      },
      "unsupported-paint: colour component list does not match the device space");
  add([](pdfw::InsertTextSpec& s) { s.font = "/F9"; }, "glyph-missing: no page /Font named /F9");
  add([](pdfw::InsertTextSpec& s) { s.text = "5 \xE2\x82\xAC"; }, "glyph-missing: /F1 does not cover U+20AC");
  add([](pdfw::InsertTextSpec& s) { s.anchor = "p0/0"; },
      "not-selectable: filler CObj (GStateRun) is not an insertion anchor");
  add([](pdfw::InsertTextSpec& s) { s.anchor = "p0/9"; }, "oid-not-found: no CObj 'p0/9' on this page");
  for (const Case& c : cases) {
    auto d = one_page("1 w", kStandard);
    const pdfw::WbResult res = pdfw::insert_text_object(*d, 0, c.spec);
    EXPECT_EQ(res.message, c.message);
    EXPECT_EQ(content_of(*d), "1 w");
  }
}

TEST(TextInsert, AmbientStateAndClips) {
  const std::string faint = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                            "/WinAnsiEncoding >> >> /ExtGState << /GS1 << /ca 0.2 /BM /Multiply >> >> >>";
  auto doc = one_page("/GS1 gs 0 0 10 10 re f", faint);
  pdfw::WbResult r = pdfw::insert_text_object(*doc, 0, insert_spec("Hi"));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_NE(content_of(*doc).find("q\n/LM_GS0 gs\nBT\n"), std::string::npos) << content_of(*doc);
  EXPECT_EQ(pdfw::page_resource_map(doc->page(0), pdfm::kResExtGState).count("/LM_GS0"), 1u);

  // An open clip that holds the text lets it through; one that would cut it refuses.
  doc = one_page("0 0 612 792 re W n", kWinAnsi);
  EXPECT_TRUE(pdfw::insert_text_object(*doc, 0, insert_spec("Hi")).ok);
  doc = one_page("0 0 105 792 re W n", kWinAnsi);
  r = pdfw::insert_text_object(*doc, 0, insert_spec("Hi"));
  EXPECT_EQ(r.code, pdfw::Refusal::bad_geometry) << r.message;
  EXPECT_EQ(content_of(*doc), "0 0 105 792 re W n");
}

TEST(FontMint, StandardFaces) {
  auto doc = one_page("", "<< /Font << /LM_F0 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>");
  pdfw::Prepared prep;
  pdfw::WbResult res;
  ASSERT_TRUE(pdfw::prepare_page(*doc, 0, prep, res));
  pdfw::FontChoice out;
  std::vector<pdfm::JournalEntry> entries;
  ASSERT_TRUE(pdfw::mint_standard_font(*doc, 0, prep, {0x20AC, 0x2030, '~'}, false, "ctx", "", &out, &entries, &res));
  EXPECT_EQ(out.resource, "/LM_F1");
  EXPECT_EQ(out.bytes, "\x80\x89~");
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(doc->model.minted.back().text,
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  ASSERT_TRUE(pdfw::mint_standard_font(*doc, 0, prep, {'A'}, true, "ctx", "/Times-BoldItalic", &out, &entries, &res));
  EXPECT_NE(doc->model.minted.back().text.find("/BaseFont /Times-BoldItalic "), std::string::npos);
  entries.clear();
  EXPECT_FALSE(pdfw::mint_standard_font(*doc, 0, prep, {'a', 9}, false, "ctx", "", &out, &entries, &res));
  EXPECT_EQ(res.message.rfind("font-mint-unavailable: U+0009 is in no usable /Font of the page (ctx)", 0), 0u);
  EXPECT_TRUE(entries.empty());
}

TEST(TextSupport, NamesCodesAndSpreading) {
  struct Style {
    const char* name;
    const char* family;
    bool bold, italic, standard;
    const char* face;
  };
  for (const Style& s : std::vector<Style>{
           {"ABCDEF+Arial-BoldItalicMT", "Helvetica", true, true, true, "/Helvetica-BoldOblique"},
           {"TimesNewRomanPSMT", "Times", false, false, true, "/Times-Roman"},
           {"Garamond,Bold", "Garamond", true, false, false, "/Helvetica-Bold"},
           {"Courier-Oblique", "Courier", false, true, true, "/Courier-Oblique"},
           {"NimbusRomNo9L-ReguItal", "NimbusRomNo9L", false, false, false, "/Helvetica"},
       }) {
    const pdfw::FontStyle st = pdfw::read_font_style(s.name);
    EXPECT_EQ(st.family, s.family) << s.name;
    EXPECT_EQ(st.bold, s.bold) << s.name;
    EXPECT_EQ(st.italic, s.italic) << s.name;
    EXPECT_EQ(st.standard, s.standard) << s.name;
    EXPECT_EQ(pdfw::standard_face_name(st), s.face) << s.name;
  }
  EXPECT_EQ(pdfw::base14_font_name("times", false, false), "/Helvetica");
  EXPECT_EQ(pdfw::base14_font_name("Courier New", true, false), "/Helvetica-Bold");
  EXPECT_EQ(pdfw::base14_font_name("Times", true, true), "/Times-BoldItalic");
  EXPECT_EQ(pdfw::embedded_font_base_name("Body Text Bold (2)"), "BodyTextBold2");
  EXPECT_EQ(pdfw::embedded_font_base_name("\xE6\x98\x8E\xE6\x9C\x9D"), "LMEmbeddedFont");

  for (const auto& [cp, code] : std::vector<std::pair<int32_t, int32_t>>{
           {0x20AC, 0x80}, {0x2013, 0x96}, {0x178, 0x9F}, {'A', 'A'}, {0xFF, 0xFF}, {0x100, -1}, {9, -1}, {0x81, -1}})
    EXPECT_EQ(pdfw::winansi_code(cp), code) << cp;
  std::vector<int32_t> cps;
  EXPECT_TRUE(pdfw::utf8_code_points("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD", &cps));
  EXPECT_EQ(cps, (std::vector<int32_t>{'a', 0xE9, 0x20AC, 0x1F600, 0xFFFD}));
  for (const char* bad : {"\x80", "\xC3", "\xE2\x82", "\xC3\x41", "\xF8\x80\x80\x80\x80", "\xC0\xAF", "\xED\xA0\x80"})
    EXPECT_FALSE(pdfw::utf8_code_points(bad, &cps)) << bad;

  std::vector<std::string> pieces;
  int32_t remaining = 1;
  pdfw::split_at_spaces("x y z", 0, ' ', 120, remaining, &pieces);
  EXPECT_EQ(pieces, (std::vector<std::string>{"(x )", "120", "(y z)"}));
  pieces.clear();
  remaining = 5;
  pdfw::split_at_spaces("x y z", 0, ' ', 120, remaining, &pieces);
  EXPECT_EQ(pieces, (std::vector<std::string>{"(x )", "120", "(y )", "120", "(z)"}));
  EXPECT_EQ(remaining, 3);
  EXPECT_EQ(pdfw::write_tj({"(a)", "-5", "(b)", "7", "c"}), "[(a)-5(b)7 c] TJ\n");
  EXPECT_EQ(pdfw::inner_count("a b  ", ' '), 1);
  EXPECT_EQ(pdfw::inner_count("   ", ' '), 0);
  EXPECT_EQ(pdfw::count_byte("a a a", -4, 'a'), 3);

  pdft::TextFont font;
  font.widths[' '] = 250;
  pdft::Run run;
  run.font_size = 10;
  double g = 0;
  EXPECT_TRUE(pdfw::space_adjustment(font, run, ' ', 1, -750, &g));
  EXPECT_EQ(g, -750);
  EXPECT_TRUE(pdfw::space_adjustment(font, run, ' ', 2, 375, &g));
  EXPECT_FALSE(pdfw::space_adjustment(font, run, ' ', 1, 200, &g));
  EXPECT_FALSE(pdfw::space_adjustment(font, run, 0, 1, 10, &g));
  run.has_matrix = true;
  run.matrix = {0, 1, -1, 0, 0, 0};
  EXPECT_FALSE(pdfw::run_is_horizontal(run));
}

TEST(TextRewriters, RestyleWriters) {
  const pdfc::ContentList list = pdfc::parse_content("(ab) Tj [(cd) -20 (ef)] TJ ");
  pdfw::RestyleContext ctx;
  EXPECT_EQ(pdfw::rewrite_show_op(ctx, 0, list.ops[0]), list.ops[0].text);
  ctx.reencode = true;
  ctx.bytes[{0, 0}] = "xy";
  ctx.bytes[{1, 0}] = "z";
  EXPECT_EQ(pdfw::rewrite_show_op(ctx, 0, list.ops[0]), "(xy) Tj\n");
  EXPECT_FALSE(ctx.emptied);
  EXPECT_EQ(pdfw::rewrite_show_op(ctx, 1, list.ops[1]), "[(z)-20()] TJ\n");
  EXPECT_TRUE(ctx.emptied);
  std::string acc = "q";
  pdfw::append_line(acc, "BT");
  pdfw::append_line(acc, "/F1");
  EXPECT_EQ(acc, "q\nBT/F1");
}

}  // namespace

namespace {

// An installed face embedded for a page and used by a text object: the saved file carries its
// program (pdffonts), checks clean and shows the text; without a lookup it is face-unavailable.
TEST(FontEmbed, EmbeddedFaceSavesWithItsProgram) {
  for (const char* tool : {"qpdf", "pdffonts", "pdftotext"})
    if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
  pdft::install_installed_font_hook();
  auto doc = one_page("", "<< >>");
  pdfw::Prepared prep;
  pdfw::WbResult r;
  ASSERT_TRUE(pdfw::prepare_page(*doc, 0, prep, r));
  pdfw::EmbeddedFace face;
  std::vector<pdfm::JournalEntry> entries;
  if (!pdfw::embed_system_face(*doc, 0, prep, "DejaVu Sans", &face, &entries, &r) &&
      r.code == pdfw::Refusal::face_unavailable)
    GTEST_SKIP() << "DejaVu Sans is not installed here: " << r.message;
  ASSERT_TRUE(r.ok || r.code == pdfw::Refusal::none) << r.message;
  EXPECT_EQ(face.name, "/LM_F0");
  ASSERT_EQ(entries.size(), 4u);
  std::vector<pdfc::Op> ops;
  ASSERT_TRUE(pdfw::parse_authored("BT /LM_F0 12 Tf 72 700 Td (Gr\\366\\337e) Tj ET\n", &ops));
  r = pdfw::verify_and_commit(*doc, 0, prep, 0, 0, std::move(ops), "Edit", {}, -1, &entries);
  ASSERT_TRUE(r.ok) << r.message;
  const pdfm::SaveResult saved = pdfm::save(*doc, pdfm::SaveMode::save);
  ASSERT_TRUE(saved.ok) << saved.message;
  const std::string dir = testshell::temp_dir("embed-face");
  const std::string path = dir + "/embedded.pdf";
  {
    std::ofstream out(path, std::ios::binary);
    out << saved.bytes;
  }
  int status = -1;
  EXPECT_NE(testshell::capture("qpdf --check '" + path + "' 2>&1", &status).find("No syntax or stream encoding errors"),
            std::string::npos);
  EXPECT_EQ(status, 0);
  const std::string fonts = testshell::capture("pdffonts '" + path + "'");
  EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
  const size_t row = fonts.find("DejaVuSans");
  ASSERT_NE(row, std::string::npos);
  const std::string line = fonts.substr(row, fonts.find('\n', row) - row);
  EXPECT_NE(line.find("TrueType"), std::string::npos) << line;
  EXPECT_NE(line.find("WinAnsi"), std::string::npos) << line;
  EXPECT_NE(line.find(" yes "), std::string::npos) << line;  // embedded
  EXPECT_NE(testshell::capture("pdftotext '" + path + "' -").find("Größe"), std::string::npos);
  testshell::remove_dir(dir);

  pdft::set_font_program_hook(nullptr);
  entries.clear();
  EXPECT_FALSE(pdfw::embed_system_face(*doc, 0, prep, "DejaVu Sans", &face, &entries, &r));
  EXPECT_EQ(r.message,
            "face-unavailable: 'DejaVu Sans' cannot be used for the page's own text — this build cannot read the font "
            "programs installed on the machine, so it cannot be embedded");
  EXPECT_TRUE(entries.empty());
  pdft::install_installed_font_hook();
}

// Fonts minted by a committed replacement are announced to the listener (the renderer's
// registration), with their resource name.
TEST(FontMint, CommittedMintsAreAnnounced) {
  std::vector<std::string> heard;
  pdfw::set_minted_font_listener([&heard](pdfm::Doc&, int page, const std::string& name, QPDFObjectHandle font) {
    heard.push_back(std::to_string(page) + name + (font.isDictionary() ? " font" : " none"));
  });
  auto doc = one_page("BT /F1 12 Tf 72 700 Td (Hello world) Tj ET", kStandard);
  ASSERT_TRUE(pdfw::replace_text(*doc, 0, "p0/0", replace_span(3, 0, 6, 11, "w\xC3\xB6rld")).ok);
  EXPECT_EQ(heard, (std::vector<std::string>{"0/LM_F0 font"}));
  // A redo announces it again.
  ASSERT_TRUE(doc->journal().undo(*doc, nullptr));
  ASSERT_TRUE(doc->journal().redo(*doc, nullptr));
  EXPECT_EQ(pdfw::announce_minted_fonts(*doc, doc->journal().steps.back()), 1);
  EXPECT_EQ(heard.size(), 2u);
  pdfw::set_minted_font_listener(nullptr);
}

}  // namespace
