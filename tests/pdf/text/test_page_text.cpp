/*
 * Builds small one-page PDFs in memory, extracts their text and checks where glyphs land, how they
 * are grouped and what is counted. Most tests go through extract(), which opens the bytes and
 * returns a PageText of groups, runs and glyphs; a few call the content walk or the form parser
 * directly to see operator counts. Objects passed to the builder are numbered from 5, so the font
 * is usually object 5 and the first form object 6. Later tests compare text drawn by a form with
 * the same text drawn by the page.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/cpu_time.h"
#include "pdf/model/res_scope.h"
#include "pdf/model/segment.h"
#include "pdf/model/segment_context.h"
#include "pdf/text/page_text.h"
#include "pdf/text/text_limits.h"
#include "tests/pdf/text/text_pdf_builder.h"

namespace {

using texttest::kHelv;
// Object 5 is the first entry of the extra objects given to extract, by default the Helvetica
// font.
const char* kOneFontRes = "<< /Font << /F1 5 0 R >> >>";

pdft::PageText extract(const std::string& content, const std::string& resources = kOneFontRes,
                       std::vector<std::string> extra = {kHelv}) {
  // The document ends with this function while its result lives on, so the tests read the text and
  // its fonts after the document is gone.
  pdfm::Doc doc;
  EXPECT_TRUE(texttest::open_bytes(doc, texttest::one_page_pdf(resources, content, extra)));
  return pdft::extract_page_text(doc, 0, nullptr);
}

// The brackets show where groups end: two text objects give "[a][b]", while two runs in one object
// give "[ab]".
std::string group_texts(const pdft::PageText& t) {
  std::string s;
  for (auto& g : t.groups) {
    s += '[';
    s += g.text();
    s += ']';
  }
  return s;
}

TEST(PageText, SimpleStringAdvances) {
  auto t = extract("BT /F1 12 Tf 100 700 Td (AB) Tj ET");
  ASSERT_EQ(t.groups.size(), 1u);
  ASSERT_EQ(t.groups[0].runs.size(), 1u);
  const auto& r = t.groups[0].runs[0];
  ASSERT_EQ(r.glyphs.size(), 2u);
  EXPECT_EQ(r.font_name, "/F1");
  EXPECT_DOUBLE_EQ(r.glyphs[0].x, 100);
  EXPECT_DOUBLE_EQ(r.glyphs[0].y, 700);
  // The letter is 667 thousandths wide, so at size 12 it advances 0.667 * 12 = 8.004, which is
  // also where the second glyph starts.
  EXPECT_NEAR(r.glyphs[0].advance, 8.004, 1e-9);
  EXPECT_NEAR(r.glyphs[1].x, 108.004, 1e-9);
  EXPECT_EQ(r.glyphs[1].byte_offset, 1u);
  // Operators are counted from zero over the whole content: BT 0, Tf 1, Td 2, Tj 3.
  EXPECT_EQ(r.op_index, 3);
  EXPECT_EQ(t.groups[0].bt_op, 0);
  EXPECT_EQ(t.glyphs, 2);
  EXPECT_EQ(t.glyphs_without_text, 0);
  EXPECT_EQ(t.glyphs_without_glyph, 2);  // no program: no glyph ids
}

TEST(PageText, TJAdjustmentsWordSpacingAndScale) {
  auto t = extract("BT /F1 10 Tf [(A) -500 (B)] TJ ET");
  const auto& g = t.groups.at(0).runs.at(0).glyphs;
  ASSERT_EQ(g.size(), 2u);
  // A TJ number is subtracted in thousandths of the font size, so -500 at size 10 moves the next
  // glyph 5 to the right.
  EXPECT_NEAR(g[1].x, g[0].x + 6.67 + 5, 1e-9);
  // The element is the index in the array, and the number between the strings counts as one.
  EXPECT_EQ(g[1].element, 2u);

  // Assigning t again ends the life of what g refers to, so each part below takes its own
  // reference. Word spacing is added to the advance of the space only.
  t = extract("BT /F1 10 Tf 3 Tw (a b) Tj ET");
  const auto& w = t.groups.at(0).runs.at(0).glyphs;
  EXPECT_NEAR(w[0].advance, 5.56, 1e-9);
  EXPECT_NEAR(w[1].advance, 2.78 + 3, 1e-9);

  // Horizontal scaling halves both the advance, 6.67 to 3.335, and the adjustment, 5 to 2.5.
  t = extract("BT /F1 10 Tf 50 Tz [(A) -500 (B)] TJ ET");
  const auto& h = t.groups.at(0).runs.at(0).glyphs;
  EXPECT_NEAR(h[0].advance, 3.335, 1e-9);
  EXPECT_NEAR(h[1].x, h[0].x + 3.335 + 2.5, 1e-9);
}

TEST(PageText, TextObjectRules) {
  EXPECT_TRUE(extract("/F1 12 Tf (x) Tj").groups.empty());  // outside BT
  // A second BT before any ET throws away what the first had shown. Reaching the end of the
  // content, as in the next case, closes the open object and keeps its text.
  auto t = extract("BT /F1 12 Tf (lost) Tj BT (kept) Tj ET");
  EXPECT_EQ(group_texts(t), "[kept]");
  t = extract("BT /F1 12 Tf (open) Tj");
  EXPECT_EQ(group_texts(t), "[open]");
  t = extract("BT /F1 12 Tf () Tj ET");
  EXPECT_TRUE(t.groups.empty());
  // An empty string shown with Tj leaves no group, but the quote operator still records a run,
  // without glyphs.
  t = extract("BT /F1 12 Tf () ' ET");
  ASSERT_EQ(t.groups.size(), 1u);
  EXPECT_TRUE(t.groups[0].runs[0].glyphs.empty());
  // Both quote operators first move down by the leading of 14: 700, 686, 672. The double quote
  // also takes word spacing 1 and character spacing 2 from its operands, in that order.
  t = extract("BT /F1 12 Tf 14 TL 0 700 Td (a) Tj (b) ' 1 2 (c) \" ET");
  const auto& runs = t.groups.at(0).runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_DOUBLE_EQ(runs[1].glyphs[0].y, 686);
  EXPECT_DOUBLE_EQ(runs[2].glyphs[0].y, 672);
  EXPECT_EQ(runs[2].word_spacing, 1);
  EXPECT_EQ(runs[2].char_spacing, 2);
}

TEST(PageText, MissingAndUnusableFonts) {
  auto t = extract("BT /F9 12 Tf (x) Tj ET");
  // One Tf and one Tj with an unknown name count two failures. The run is still recorded, with no
  // glyphs.
  EXPECT_EQ(t.font_failures, 2);
  ASSERT_EQ(t.groups.size(), 1u);
  EXPECT_TRUE(t.groups[0].runs[0].glyphs.empty());

  t = extract("BT /F1 12 Tf (xy) Tj (z) Tj ET", kOneFontRes, {"<< /Type /Font /Subtype /Type3 /BaseFont /T3 >>"});
  // The count is of strings, not characters: (xy) and (z) make two.
  EXPECT_EQ(t.strings_type3, 2);
  EXPECT_EQ(t.glyphs, 0);

  t = extract("BT /F1 12 Tf <0001> Tj ET", kOneFontRes,
              {"<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V /DescendantFonts [ << >> ] >>"});
  // A vertical font is counted apart from the fonts that fail to load, such as the one below with
  // an unknown CMap.
  EXPECT_EQ(t.strings_vertical, 1);
  t = extract("BT /F1 12 Tf <0001> Tj ET", kOneFontRes,
              {"<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /NoSuchCMap-H /DescendantFonts [ << >> ] >>"});
  EXPECT_EQ(t.font_failures, 1);
}

TEST(PageText, IdentityCompositeFont) {
  auto t = extract("BT /F1 10 Tf 5 Tw <00010002002003> Tj ET", kOneFontRes,
                   {"<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /Identity-H /ToUnicode 6 0 R "
                    "/DescendantFonts [ << /Subtype /CIDFontType2 /DW 1000 /W [ 1 [ 500 ] 32 [ 250 ] ] >> ] >>",
                    texttest::stream_obj("", "beginbfchar <0001> <D83DDE00> <0002> <00660066> endbfchar "
                                             "beginbfrange <0020> <0020> <0020> endbfrange")});
  // The seven bytes split into codes 0001, 0002, 0020 and a last lone 03. The widths array gives
  // 500 to code 1 and 250 to code 32; the others fall back to 1000.
  const auto& g = t.groups.at(0).runs.at(0).glyphs;
  ASSERT_EQ(g.size(), 4u);
  // The mapping holds the surrogate pair D83D DE00, which must be joined into U+1F600 before it is
  // written as UTF-8.
  EXPECT_EQ(g[0].text, "\xF0\x9F\x98\x80");
  EXPECT_EQ(g[1].text, "ff");
  EXPECT_EQ(g[2].code, 0x20u);
  EXPECT_EQ(g[3].code, 3u);  // the odd last byte is a code of its own
  EXPECT_EQ(g[3].text, "");
  // The font has no embedded program here, and the glyph id is the character id itself.
  EXPECT_EQ(g[0].gid, 1);
  EXPECT_NEAR(g[0].advance, 5, 1e-9);
  EXPECT_NEAR(g[1].advance, 10, 1e-9);  // default width
  EXPECT_NEAR(g[2].advance, 2.5, 1e-9);  // no word spacing for composite fonts
  // Only the lone 03 has no entry in the ToUnicode map.
  EXPECT_EQ(t.glyphs_without_text, 1);
}

// Form XObjects: object 6 is /Fm0; `forms` are objects 6, 7, ...
std::string form(const std::string& res, const std::string& content, const std::string& more = "") {
  // The extra entries go into the form's dictionary as they are, which is how the tests add a
  // matrix.
  return texttest::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + more + " /Resources " + res,
                              content);
}

TEST(PageText, FormsAreWalked) {
  auto t = extract("q 1 0 0 1 100 0 cm /Fm0 Do Q", "<< /Font << /F1 5 0 R >> /XObject << /Fm0 6 0 R >> >>",
                   {kHelv, form("<< >>", "BT /F1 10 Tf 0 10 Td (in) Tj ET", "/Matrix [1 0 0 1 0 50]")});
  ASSERT_EQ(t.groups.size(), 1u);
  const auto& grp = t.groups[0];
  EXPECT_TRUE(grp.in_form);
  // Operator indices and segment keys refer to the page's own content, so text from a form carries
  // -1 and an empty key.
  EXPECT_EQ(grp.bt_op, -1);
  EXPECT_TRUE(grp.key.empty());
  EXPECT_EQ(grp.runs[0].op_index, -1);
  EXPECT_DOUBLE_EQ(grp.runs[0].glyphs[0].x, 100);  // fonts reached through the page's scope
  // The form's matrix lifts the text by 50 and Td by another 10; the x of 100 comes from the
  // page's cm.
  EXPECT_DOUBLE_EQ(grp.runs[0].glyphs[0].y, 60);
  EXPECT_EQ(t.forms, 1);

  t = extract("/Fm0 Do", "<< /Font << /F1 5 0 R >> /XObject << /Fm0 6 0 R >> >>",
              {kHelv, form("<< >>", "BT /F1 10 Tf 0 10 Td (in) Tj ET", "/Matrix [1 0 0 1 50]")});
  EXPECT_DOUBLE_EQ(t.groups.at(0).runs.at(0).glyphs.at(0).y, 10);  // five numbers: no matrix
}

TEST(PageText, FormsNestAtMostNineDeep) {
  // Forms 6..16 each draw the next one; eleven in all.
  std::vector<std::string> objs = {kHelv};
  for (int i = 0; i < 11; ++i) {
    const int self = 6 + i;
    // Each form uses the same name for the next one, so the name has to be looked up in the form's
    // own resources before the page's. Otherwise /Fn would lead back to object 6.
    const std::string res = "<< /XObject << /Fn " + std::to_string(self + 1) + " 0 R >> >>";
    objs.push_back(form(i < 10 ? res : "<< >>",
                        "BT /F1 10 Tf (" + std::to_string(i + 1) + ") Tj ET" + (i < 10 ? " /Fn Do" : "")));
  }
  auto t = extract("/Fn Do", "<< /Font << /F1 5 0 R >> /XObject << /Fn 6 0 R >> >>", objs);
  // The tenth and eleventh forms are skipped, but the text of the nine before them is kept.
  EXPECT_EQ(t.forms, 9);
  EXPECT_EQ(group_texts(t), "[1][2][3][4][5][6][7][8][9]");
}

TEST(PageText, SelfDrawingFormsStop) {
  // Form 6 draws itself and form 7; form 7 draws form 6: cycles are cut at once.
  auto t = extract("/A Do", "<< /Font << /F1 5 0 R >> /XObject << /A 6 0 R >> >>",
                   {kHelv, form("<< /XObject << /A 6 0 R /B 7 0 R >> >>", "BT /F1 10 Tf (a) Tj ET /A Do /B Do"),
                    form("<< /XObject << /A 6 0 R >> >>", "BT /F1 10 Tf (b) Tj ET /A Do")});
  // Form 6 shows its text, skips itself because it is already being drawn, and draws form 7, which
  // in turn skips form 6.
  EXPECT_EQ(t.forms, 2);
  EXPECT_EQ(group_texts(t), "[a][b]");
}

TEST(PageText, FormFanOutIsBounded) {
  // Eight levels of forms, each drawing the next twenty times: 20^8 walks without a budget.
  std::vector<std::string> objs = {kHelv};
  std::string draws;
  for (int i = 0; i < 20; ++i) draws += " /N Do";
  // Eight levels stay below the nesting limit of nine and no form repeats itself on the way down,
  // so only the limit on forms per page can end this walk.
  for (int i = 0; i < 8; ++i) {
    const int self = 6 + i;
    objs.push_back(form(i < 7 ? "<< /XObject << /N " + std::to_string(self + 1) + " 0 R >> >>" : "<< >>",
                        "BT /F1 10 Tf (x) Tj ET" + (i < 7 ? draws : std::string())));
  }
  const double start = testcpu::user_seconds();
  auto t = extract("/N Do", "<< /Font << /F1 5 0 R >> /XObject << /N 6 0 R >> >>", objs);
  EXPECT_TRUE(t.truncated);
  EXPECT_EQ(t.forms, pdft::limits::kMaxFormsPerPage);
  // Processor time is measured and not the clock, so a busy machine does not fail the test; the
  // factor makes room for slower builds.
  EXPECT_LT(testcpu::user_seconds() - start, 1.0 * testcpu::kBuildSlowdown);
}

TEST(PageText, GroupsCarryTheirSegmentKeys) {
  pdfm::Doc doc;
  ASSERT_TRUE(texttest::open_bytes(
      doc, texttest::one_page_pdf(kOneFontRes, "0 0 10 10 re f BT /F1 12 Tf (a) Tj ET BT /F1 12 Tf (b) Tj ET", {kHelv})));
  // The page has to be parsed first, because the segmentation reads its content. The extraction
  // then takes its keys from that segmentation; with a null pointer it has none to take.
  ASSERT_TRUE(doc.parse_page(0, nullptr));
  const pdfc::SegmentContext ctx = pdfw::make_segment_context(doc, 0);
  const pdfc::Segmentation seg = pdfc::segment(doc.page(0).content, ctx);
  auto t = pdft::extract_page_text(doc, 0, &seg);
  ASSERT_EQ(t.groups.size(), 2u);
  EXPECT_FALSE(t.groups[0].key.empty());
  EXPECT_NE(t.groups[0].key, t.groups[1].key);
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(t.groups[0].key.rfind("p0/", 0), 0u);
}

TEST(PageText, BadPagesGiveEmptyResults) {
  pdfm::Doc doc;
  ASSERT_TRUE(texttest::open_bytes(doc, texttest::one_page_pdf(kOneFontRes, "BT ET", {kHelv})));
  // The document opens and has one page, so only index 0 exists.
  EXPECT_TRUE(pdft::extract_page_text(doc, 1, nullptr).groups.empty());
  EXPECT_TRUE(pdft::extract_page_text(doc, -1, nullptr).groups.empty());
}

TEST(PageText, PlainTextJoinsRuns) {
  // Size 10, 'A' advances 6.67: after (AA) at 100 the next glyph is expected at 113.34. (BB)
  // starts 20 units past its expected place (a space), (CC) 2 units (joined), (DD) 5 units
  // lower (a new line).
  auto t = extract("BT /F1 10 Tf 1 0 0 1 100 700 Tm (AA) Tj 1 0 0 1 133.34 700 Tm (BB) Tj "
                   "1 0 0 1 148.68 700 Tm (CC) Tj 1 0 0 1 162.02 695 Tm (DD) Tj ET");
  // (BB) ends at 133.34 + 13.34 = 146.68, which leaves 2 units before (CC). (DD) starts exactly
  // where (CC) ends, so the drop alone causes the line break. The last line gets one too.
  EXPECT_EQ(t.plain_text(), "AA BBCC\nDD\n");
}

}  // namespace

namespace {

TEST(PageText, DirectFontsAreReadOncePerDictionary) {
  // Two direct font dictionaries, switched a thousand times: each is loaded once and every
  // run shares its font.
  std::string c = "BT ";
  // Even turns pick /F2, so run 0 is in Times and run 1 in Helvetica.
  for (int i = 0; i < 1000; ++i) c += (i % 2 ? "/F1" : "/F2") + std::string(" 10 Tf (a) Tj ");
  c += "ET";
  auto t = extract(c,
                   "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                   "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >> >>",
                   {});
  ASSERT_EQ(t.groups.size(), 1u);
  const auto& runs = t.groups[0].runs;
  ASSERT_EQ(runs.size(), 1000u);
  // These compare the font pointers, which shows that one loaded font is shared and not merely
  // that two loads gave equal fonts.
  EXPECT_EQ(runs[0].font, runs[2].font);
  EXPECT_EQ(runs[1].font, runs[3].font);
  EXPECT_NE(runs[0].font, runs[1].font);
  EXPECT_EQ(runs[0].font->base_font, "Times-Roman");
  // A dictionary written directly in the resources has no object number to serve as a key, so
  // sharing has to work without one.
  EXPECT_TRUE(runs[0].font->key.empty());
  EXPECT_NEAR(runs[1].glyphs[0].advance, 5.56, 1e-9);
  EXPECT_FALSE(t.truncated);
}


// What a reader gets of the text, all but where it was drawn from (the page or a form).
std::string drawn(const pdft::PageText& t) {
  std::string out = "glyphs " + std::to_string(t.glyphs) + (t.truncated ? " truncated" : "") + "\n";
  // snprintf cuts off what does not fit, so very long names would be shortened but never overrun
  // the buffer. Colour components are appended separately, because their number depends on the
  // colour space.
  char buf[400];
  for (const pdft::RunGroup& g : t.groups) {
    out += "group\n";
    for (const pdft::Run& r : g.runs) {
      std::snprintf(buf, sizeof buf, " run %s %.3f cs%.3f ws%.3f hs%.3f rise%.3f lead%.3f tr%d fill%d/%s/%s m[%.3f %.3f %.3f %.3f %.3f %.3f]",
                    r.font_name.c_str(), r.font_size, r.char_spacing, r.word_spacing, r.horizontal_scale, r.rise,
                    r.leading, r.render_mode, int(r.fill.kind), r.fill.cs_name.c_str(), r.fill.pattern.c_str(),
                    r.matrix.a, r.matrix.b, r.matrix.c, r.matrix.d, r.matrix.e, r.matrix.f);
      out += buf;
      for (double c : r.fill.comps) out += " " + std::to_string(c);
      out += "\n";
      // Operator indices, segment keys and the form flag are left out on purpose, since they
      // differ between a page and a form even when the text is the same.
      for (const pdft::Glyph& gl : r.glyphs) {
        std::snprintf(buf, sizeof buf, "  %s@%.3f,%.3f+%.3f e%u b%u\n", gl.text.c_str(), gl.x, gl.y, gl.advance,
                      gl.element, gl.byte_offset);
        out += buf;
      }
    }
  }
  return out;
}

// Content drawn by a form reads as the same content drawn by the page: a form keeps only the
// operators the walk acts on, and each of them (graphics state, colour, text state, positioning,
// showing, fonts by graphics state, nested forms) still counts, among paths and images passed over.
TEST(PageText, AFormReadsAsItsContentOnThePage) {
  const std::string res =
      "<< /Font << /F1 5 0 R >> /XObject << /Fm0 6 0 R /Inner 7 0 R >> /ExtGState << /GS1 8 0 R >> >>";
  const char* cases[] = {
      "0 0 m 100 100 l S BT /F1 12 Tf 72 700 Td (Hello) Tj ET 10 10 50 50 re f",
      "q 2 0 0 2 10 10 cm 1 0 0 RG 0 0 1 rg BT /F1 10 Tf 1 Tc 2 Tw 80 Tz 14 TL 3 Ts 5 20 TD (a b) Tj T* (c) Tj ET Q "
      "0 0 m 5 5 l f BT /F1 8 Tf (after Q) Tj ET",
      "BT /F1 9 Tf 1 0 0 1 30 40 Tm [(A) -250 (B)] TJ 0 -12 Td (x) ' 1 2 (y) \" ET",
      "/DeviceRGB cs 0.5 0.2 0.1 sc BT 1 Tr /F1 11 Tf 50 50 Td (col) Tj ET 0.3 g BT /F1 11 Tf (gray) Tj ET "
      "0 0 0 1 k BT /F1 11 Tf (cmyk) Tj ET /Pattern cs /P0 scn BT /F1 11 Tf (pat) Tj ET",
      "BI /W 1 /H 1 /BPC 8 /CS /G ID x EI /GS1 gs BT 20 20 Td (by gstate) Tj ET",
      "q 1 0 0 1 0 100 cm 0 0 m 1 1 l S /Inner Do Q BT /F1 7 Tf (outer) Tj ET",
      "BT /F1 10 Tf 5 5 Td (open) Tj",
  };
  for (const char* content : cases) {
    // The order fixes the object numbers that res uses: 5 the font, 6 the form under test, 7 the
    // nested form, 8 the graphics state. The forms' own resources are empty, so their names are
    // found in the page's.
    const std::vector<std::string> objs = {kHelv, form("<< >>", content),
                                           form("<< >>", "BT /F1 6 Tf 5 5 Td (inner) Tj ET 0 0 10 10 re S"),
                                           "<< /Type /ExtGState /Font [5 0 R 9] >>"};
    // Both extractions get the same resources and objects; the only difference is whether the
    // content stands on the page or is reached through /Fm0.
    const pdft::PageText on_page = extract(content, res, objs);
    const pdft::PageText in_form = extract("/Fm0 Do", res, objs);
    // Without this, two empty results would compare equal and the case would prove nothing.
    EXPECT_GT(on_page.glyphs, 0) << content;
    EXPECT_EQ(drawn(in_form), drawn(on_page)) << content;
  }
}

// A form's operators passed over still count toward the page's budget of operators, once each.
TEST(PageText, AFormsOperatorsPassedOverStillCount) {
  const std::string content = "0 0 m 1 1 l S BT /F1 10 Tf (a) Tj ET 5 5 m 6 6 l BI /W 1 /H 1 /BPC 8 /CS /G ID x EI";
  pdfm::Doc doc;
  ASSERT_TRUE(texttest::open_bytes(
      doc, texttest::one_page_pdf("<< /Font << /F1 5 0 R >> /XObject << /Fm0 6 0 R >> >>", "/Fm0 Do 0 0 m",
                                  {kHelv, form("<< >>", content)})));
  ASSERT_TRUE(doc.parse_page(0, nullptr));
  const QPDFObjectHandle resources = doc.page(0).handle.getKey("/Resources");
  // The walk is started by hand because extract() does not show the context with its operator
  // count. It needs the page's names in the root scope first, and this content uses only fonts and
  // forms.
  pdft::ScopeLink root;
  pdfp::fill_scope_map(resources, "/Font", root.maps.font);
  pdfp::fill_scope_map(resources, "/XObject", root.maps.xobject);
  pdft::TextExtraction ctx;
  pdft::walk_content(ctx, doc.page(0).content->ops, root, pdft::TextGState(), false, 0);
  const std::size_t form_ops = pdfc::parse_content(content).ops.size();
  // Three path operators, four for the text, two more for a path and three for the inline image
  // make 12.
  EXPECT_EQ(form_ops, 12u);
  // The page adds its own two operators, Do and m, to the form's 12. Counting the form both as it
  // is parsed and as it is walked would exceed this.
  EXPECT_EQ(ctx.ops_visited, doc.page(0).content->ops.size() + form_ops);
  EXPECT_EQ(ctx.out.glyphs, 1);

  // What is kept of it: the operators the walk acts on, in order, with their places.
  const std::shared_ptr<const pdft::FormTextOps> kept = pdft::parse_form_text_ops(content, {});
  ASSERT_TRUE(kept);
  std::vector<pdfc::OpCode> codes;
  for (const pdfc::Op& op : kept->ops) codes.push_back(op.code);
  EXPECT_EQ(codes, (std::vector<pdfc::OpCode>{pdfc::OpCode::BT, pdfc::OpCode::Tf, pdfc::OpCode::Tj, pdfc::OpCode::ET}));
  // Places count from one over all the form's operators, the dropped ones included, so BT comes
  // fourth after m, l and S.
  EXPECT_EQ(kept->places, (std::vector<std::uint64_t>{4, 5, 6, 7}));
  EXPECT_EQ(kept->total, 12u);
}

// A form longer than one run of its parse is read whole, each run with the document let go; a
// let-go refused part way ends it with nothing.
TEST(PageText, ALongFormIsReadRunByRun) {
  std::string content;
  // Each round adds three operators, 15000 in all, so the five text operators that follow take
  // places 15001 to 15005.
  for (int i = 0; i < 5000; ++i) content += "0 0 m 1 1 l S ";
  content += "BT /F1 10 Tf 3 4 Td (end) Tj ET";
  int runs = 0;
  const std::shared_ptr<const pdft::FormTextOps> kept =
      pdft::parse_form_text_ops(content, [&runs](const std::function<void()>& work) {
        // The callback gets the parser's work in pieces. It has to run each piece itself and
        // return true for the parse to go on.
        ++runs;
        work();
        return true;
      });
  ASSERT_TRUE(kept);
  EXPECT_GT(runs, 1);
  EXPECT_EQ(kept->total, 15005u);
  ASSERT_EQ(kept->ops.size(), 5u);
  EXPECT_EQ(kept->places.front(), 15001u);
  EXPECT_EQ(kept->ops.back().code, pdfc::OpCode::ET);
  int allowed = 1;
  EXPECT_FALSE(pdft::parse_form_text_ops(content, [&allowed](const std::function<void()>& work) {
    work();
    // The first call returns true and the second false, although its work was done. The result
    // must then be null, not the part read so far.
    return allowed-- > 0;
  }));
  // The same form also has to come through a real extraction, where the text at its very end must
  // still appear.
  const pdft::PageText t = extract("/Fm0 Do", "<< /Font << /F1 5 0 R >> /XObject << /Fm0 6 0 R >> >>",
                                   {kHelv, form("<< >>", content)});
  EXPECT_EQ(group_texts(t), "[end]");
  EXPECT_DOUBLE_EQ(t.groups.at(0).runs.at(0).glyphs.at(0).x, 3);
}

}  // namespace
