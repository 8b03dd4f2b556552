// Box tests, glyph boxes, glyph selection and the rewrite of one show operator, on hand-built
// runs where every advance and offset is known.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "edit/redact-ocr/glyph_removal.h"
#include "edit/redact-ocr/redact.h"
#include "pdf/text/text_font.h"

namespace {

using pdfm::GlyphEdit;
using svgscene::Rect;

// Checks the steps of redaction one at a time, with figures that can be worked out by hand. run_of
// and text_of build the text that select_redacted_glyphs turns into a table of glyph edits, keyed
// by operator. The rewrite tests do not take that table; they make their edits with edit() and
// hand them to rewrite_show_op, so the two steps are tested apart. The last tests cover the state
// a content stream ends in, resource names, and the sums and text of a result.
TEST(RedactBoxes, InsideOverlapAndCoverage) {
  const pdfm::RedactBoxes two = {Rect{0, 0, 10, 10}, Rect{10, 0, 20, 10}};
  // Within the tolerance of one box; across the seam of two boxes is not inside either.
  EXPECT_TRUE(pdfm::inside_any_box(Rect{-1e-7, 0, 10 + 1e-7, 10}, two));
  EXPECT_FALSE(pdfm::inside_any_box(Rect{5, 0, 15, 10}, two));
  // Touching edges do not overlap.
  EXPECT_FALSE(pdfm::overlaps_any_box(Rect{20, 0, 30, 10}, two));
  EXPECT_TRUE(pdfm::overlaps_any_box(Rect{19.5, 0, 30, 10}, two));
  // Half in each of two adjoining boxes: fully covered.
  EXPECT_DOUBLE_EQ(pdfm::box_coverage(Rect{5, 0, 15, 10}, two), 1.0);
  EXPECT_NEAR(pdfm::box_coverage(Rect{15.1, 0, 25.1, 10}, two), 0.49, 1e-12);
  // Without area: the corner point decides, edges included.
  EXPECT_DOUBLE_EQ(pdfm::box_coverage(Rect{20, 10, 20, 10}, two), 1.0);
  EXPECT_DOUBLE_EQ(pdfm::box_coverage(Rect{21, 5, 21, 5}, two), 0.0);
}

// Each glyph starts where the one before it ends, on the baseline y = 700: advances {6, 6, 6} give
// x = 100, 106 and 112. Each takes one byte of the string, and an empty list gives a run without
// glyphs, which is all the rewrite tests need.
pdft::Run run_of(double size, std::vector<double> advances) {
  pdft::Run run;
  run.op_index = 0;
  run.font_size = size;
  run.matrix = pdfc::Matrix{};
  run.has_matrix = true;
  auto font = std::make_shared<pdft::TextFont>();
  font->kind = pdft::TextFont::Simple;
  font->has_widths = true;
  font->widths.fill(500);
  run.font = font;
  double x = 100;
  for (size_t i = 0; i < advances.size(); ++i) {
    pdft::Glyph g;
    g.code = 'a';
    g.x = x;
    g.y = 700;
    g.advance = advances[i];
    g.byte_offset = static_cast<uint32_t>(i);
    run.glyphs.push_back(g);
    x += advances[i];
  }
  return run;
}

TEST(RedactGlyphs, GlyphBoxSpansAdvanceAndFontHeight) {
  pdft::Run run = run_of(10, {6});
  const Rect box = pdfm::glyph_box(run, run.glyphs[0]);
  EXPECT_DOUBLE_EQ(box.x0, 100);
  EXPECT_DOUBLE_EQ(box.x1, 106);
  // The font reaches from a quarter of its size below the baseline to 0.85 above it: 700 - 2.5 and
  // 700 + 8.5 at size 10. The width is the glyph's own advance of 6, not the 5 that the font's
  // width would give.
  EXPECT_DOUBLE_EQ(box.y0, 697.5);
  EXPECT_DOUBLE_EQ(box.y1, 708.5);
  // A quarter turn: the advance runs up the page.
  run.matrix = pdfc::Matrix{0, 1, -1, 0, 0, 0};
  // The matrix turns only the offsets from the glyph's origin (100, 700), which is already a page
  // position. It maps (x, y) to (-y, x), so the 8.5 above the baseline ends up left of x = 100 and
  // the 2.5 below it to the right.
  const Rect turned = pdfm::glyph_box(run, run.glyphs[0]);
  EXPECT_DOUBLE_EQ(turned.x0, 91.5);
  EXPECT_DOUBLE_EQ(turned.x1, 102.5);
  EXPECT_DOUBLE_EQ(turned.y0, 700);
  EXPECT_DOUBLE_EQ(turned.y1, 706);
}

pdft::PageText text_of(pdft::Run run, bool in_form = false) {
  pdft::PageText text;
  pdft::RunGroup group;
  group.in_form = in_form;
  group.runs.push_back(std::move(run));
  text.groups.push_back(std::move(group));
  return text;
}

TEST(RedactGlyphs, SelectionRefusals) {
  const pdfm::RedactBoxes box = {Rect{90, 690, 130, 720}};
  struct Case {
    const char* name;
    void (*change)(pdft::Run&, bool&);
    const char* refusal;
  } cases[] = {
      {"no matrix, far away",
       [](pdft::Run& r, bool&) {
         // Moved far below the area, the run is refused all the same: without a matrix its
         // distance from the area cannot be told.
         r.has_matrix = false;
         for (auto& g : r.glyphs) g.y = 100;
       },
       "a text run carries no matrix, so its glyphs cannot be located"},
      {"form content", [](pdft::Run&, bool& form) { form = true; },
       "text inside a Form XObject falls in the redaction area; a form is shared art and rewriting it here would "
       "change pages this redaction did not name"},
      {"clipping mode", [](pdft::Run& r, bool&) { r.render_mode = 4; },
       "text in the redaction area is drawn in a CLIPPING text rendering mode (Tr 4..7); removing those glyphs would "
       "change the clip of everything after them"},
      {"no font", [](pdft::Run& r, bool&) { r.font.reset(); },
       "a text operator in the redaction area names a font the model could not read"},
      {"no stated width",
       [](pdft::Run& r, bool&) {
         auto f = std::make_shared<pdft::TextFont>(*r.font);
         f->has_widths = false;
         r.font = f;
       },
       "the file states no width for a glyph in the redaction area, so the advance of the rest of the line could not "
       "be preserved"},
  };
  for (const Case& c : cases) {
    pdft::Run run = run_of(12, {6, 6});
    bool form = false;
    c.change(run, form);
    const pdft::PageText text = text_of(run, form);
    pdfm::GlyphEditTable table;
    std::string refusal;
    EXPECT_FALSE(pdfm::select_redacted_glyphs(text, box, &table, &refusal)) << c.name;
    EXPECT_EQ(refusal, c.refusal) << c.name;
  }
  // The same runs away from the area are passed over (all but the one without a matrix).
  pdft::Run far = run_of(12, {6, 6});
  // Mode 7 is one of the clipping modes refused above. Outside the area it does not matter, and
  // the table stays empty, so no operator is rewritten.
  far.render_mode = 7;
  for (auto& g : far.glyphs) g.y = 100;
  pdfm::GlyphEditTable table;
  std::string refusal;
  EXPECT_TRUE(pdfm::select_redacted_glyphs(text_of(far), box, &table, &refusal)) << refusal;
  EXPECT_TRUE(table.empty());
}

TEST(RedactGlyphs, SelectionListsEveryGlyphOfATouchedRun) {
  pdft::Run run = run_of(12, {6, 6, 6});
  auto font = std::make_shared<pdft::TextFont>();
  font->kind = pdft::TextFont::Composite;
  run.font = font;
  for (size_t i = 0; i < run.glyphs.size(); ++i) run.glyphs[i].byte_offset = static_cast<uint32_t>(2 * i);
  run.op_index = 7;
  // 49 % of the second glyph is covered: it stays; the third is wholly inside.
  const pdfm::RedactBoxes box = {Rect{109.06, 690, 130, 720}};
  pdfm::GlyphEditTable table;
  std::string refusal;
  ASSERT_TRUE(pdfm::select_redacted_glyphs(text_of(run), box, &table, &refusal)) << refusal;
  ASSERT_EQ(table.count(7), 1u);
  const std::vector<GlyphEdit>& edits = table[7].edits;
  // The glyphs that stay are listed too, with inside false. The second one spans 106 to 112, of
  // which 112 - 109.06 = 2.94 is covered, and 2.94 / 6 = 0.49.
  ASSERT_EQ(edits.size(), 3u);
  EXPECT_FALSE(edits[0].inside);
  EXPECT_FALSE(edits[1].inside);
  EXPECT_TRUE(edits[2].inside);
  EXPECT_EQ(edits[0].length, 2);
  EXPECT_EQ(edits[2].length, 2);  // a composite glyph at the end of its string
  EXPECT_EQ(edits[2].offset, 4);
}

pdfc::Op op_of(const std::string& text) {
  pdfc::ContentList list = pdfc::parse_content(text);
  EXPECT_EQ(list.ops.size(), 1u) << text;
  return list.ops.empty() ? pdfc::Op() : list.ops[0];
}

// element is the place in the TJ array, numbers included: in [(He) 120 (llo)] the strings are
// elements 0 and 2. offset counts bytes within that one string, and a plain Tj has just element 0.
GlyphEdit edit(int element, int offset, double advance, bool inside, int length = 1) {
  GlyphEdit e;
  e.element = element;
  e.offset = offset;
  e.length = length;
  e.advance = advance;
  e.inside = inside;
  return e;
}

TEST(RedactRewrite, ShowOperators) {
  // Removes "ll". The gap left is 12 units, and a TJ number moves by minus a thousandth of the
  // font size, so at size 12 it takes -12 * 1000 / 12 = -1000. One removed glyph of 6 gives -500.
  const std::vector<GlyphEdit> hello = {edit(0, 0, 6, false), edit(0, 1, 6, false), edit(0, 2, 6, true),
                                        edit(0, 3, 6, true), edit(0, 4, 6, false)};
  struct Case {
    const char* op;
    std::vector<GlyphEdit> edits;
    const char* want;
  } cases[] = {
      {"(Hello) Tj", hello, "[ (He) -1000 (o) ] TJ\n"},
      // Numbers of the array stay as written; the pending adjustment goes in before the next
      // kept string, never merged into them.
      {"[(He) 120 (llo)] TJ", {edit(0, 0, 6, false), edit(0, 1, 6, false), edit(2, 0, 6, true), edit(2, 1, 6, true),
                               edit(2, 2, 6, false)},
       "[ (He) 120 -1000 (o) ] TJ\n"},
      {"[(ab) 0.5 (c)] TJ", {edit(0, 0, 6, false), edit(0, 1, 6, true), edit(2, 0, 6, false)},
       "[ (a) -500 0.5 (c) ] TJ\n"},
      // Glyphs without advance leave nothing but the quote operators' line move and spacing.
      {"(ab) '", {edit(0, 0, 0, true), edit(0, 1, 0, true)}, "T*\n"},
      {"1 2 (ab) \"", {edit(0, 0, 0, true), edit(0, 1, 0, true)}, "1 Tw 2 Tc T*\n"},
      {"(ab) '", {edit(0, 0, 6, true), edit(0, 1, 6, true)}, "T*\n[ -1000 ] TJ\n"},
      // The advance of removed glyphs at the end still moves what the text object shows next.
      {"(ab) Tj", {edit(0, 0, 6, true), edit(0, 1, 6, true)}, "[ -1000 ] TJ\n"},
      {"(ab) Tj", {edit(0, 0, 0, true), edit(0, 1, 0, true)}, ""},
      // Bytes no glyph claims stay with the kept text; kept bytes are written escaped.
      {"(Hello) Tj", {edit(0, 0, 6, true), edit(0, 2, 6, false)}, "[ -500 (ello) ] TJ\n"},
      {"<28809FFF> Tj", {edit(0, 0, 6, false), edit(0, 1, 6, false), edit(0, 2, 6, true), edit(0, 3, 6, false)},
       "[ (\\(\\200) -500 (\\377) ] TJ\n"},
  };
  for (const Case& c : cases) {
    pdft::Run run = run_of(12, {});
    std::string out, error;
    ASSERT_TRUE(pdfm::rewrite_show_op(op_of(c.op), run, c.edits, &out, &error)) << c.op << ": " << error;
    EXPECT_EQ(out, c.want) << c.op;
  }
}

TEST(RedactRewrite, Failures) {
  const std::vector<GlyphEdit> one = {edit(0, 0, 6, true)};
  pdft::Run run = run_of(12, {});
  std::string out, error;
  // The number for the gap is the advance divided by size and scale, so a zero in either has no
  // answer.
  run.horizontal_scale = 0;
  EXPECT_FALSE(pdfm::rewrite_show_op(op_of("(a) Tj"), run, one, &out, &error));
  EXPECT_EQ(error,
            "a text operator inside the area has a zero font size or horizontal scale, so the advance of the removed "
            "glyphs cannot be compensated");
  // Back to a usable scale, so that the remaining failures come from the operands alone. Each call
  // has to replace the text in error, since the same string is compared whole every time.
  run.horizontal_scale = 100;
  EXPECT_FALSE(pdfm::rewrite_show_op(op_of("(a) TJ"), run, one, &out, &error));
  EXPECT_EQ(error, "a TJ operator has no array operand");
  EXPECT_FALSE(pdfm::rewrite_show_op(op_of("[(a)] Tj"), run, one, &out, &error));
  EXPECT_EQ(error, "a show operator has no string operand");
  EXPECT_FALSE(pdfm::rewrite_show_op(op_of("/N 2 (a) \""), run, one, &out, &error));
  EXPECT_EQ(error, "a \" operator does not carry its two spacing operands");
}

TEST(RedactEndState, MatrixAndClip) {
  struct Case {
    const char* content;
    bool clip;
    double e;  // the final matrix's x translation (a and d are checked through it)
  } cases[] = {
      {"0 0 10 10 re W n", true, 0},
      {"q 0 0 10 10 re W n Q", false, 0},
      {"0 0 10 10 re W n q Q", true, 0},
      {"0 0 10 10 re W 0 0 m S", true, 0},
      {"2 0 0 2 0 0 cm 1 0 0 1 10 0 cm", false, 20},
      {"q 2 0 0 2 5 0 cm Q 1 0 0 1 3 0 cm Q Q", false, 3},
      {"1 0 0 1 (x) 0 cm 1 0 0 1 4 0 cm", false, 4},
  };
  for (const Case& c : cases) {
    // A later cm works inside the earlier one: a scale of 2 and then a shift of 10 give 20, not
    // 10. A Q restores the matrix and the clip of its q; one without a q changes nothing, and
    // neither does a cm with an operand that is not a number.
    const pdfm::EndGraphicsState st = pdfm::end_graphics_state(pdfc::parse_content(c.content));
    // W counts whether S or n ends the path, and a later q Q pair does not lift it.
    EXPECT_EQ(st.clip, c.clip) << c.content;
    EXPECT_DOUBLE_EQ(st.ctm.e, c.e) << c.content;
  }
}

TEST(RedactResources, UniqueName) {
  pdfi::ResMap map;
  EXPECT_EQ(pdfm::unique_resource_name(map, "/LM_RDG"), "/LM_RDG");
  map["/LM_RDG"] = {};
  map["/LM_RDG1"] = {};
  EXPECT_EQ(pdfm::unique_resource_name(map, "/LM_RDG"), "/LM_RDG2");
}

TEST(RedactResult, SummaryAndSums) {
  pdfm::RedactResult r;
  r.ok = 1;
  r.boxes = 1;
  r.glyphs = 5;
  r.ops_rewritten = 1;
  EXPECT_EQ(r.summary(),
            "1 box(es): 5 glyph(s) removed (1 op(s) rewritten, 0 dropped), 0 path(s), 0 image(s), 0 inline image(s), "
            "0 form(s), 0 annotation(s) removed");
  pdfm::RedactResult more = r;
  more.paths_kept = 2;
  more.shadings_kept = 1;
  more.annotations_kept = 3;
  more.notes = {"a", "b"};
  r.notes = {"b"};
  r.add(more);
  EXPECT_EQ(r.glyphs, 10);
  // Notes keep the order they arrived in, and one already present is not added again.
  EXPECT_EQ(r.notes, (std::vector<std::string>{"b", "a"}));
  // The kept counts show up only when they are not zero; the first summary above has none of them.
  EXPECT_EQ(r.summary(),
            "2 box(es): 10 glyph(s) removed (2 op(s) rewritten, 0 dropped), 0 path(s), 0 image(s), 0 inline image(s), "
            "0 form(s), 0 annotation(s) removed; 2 path(s) crossing the box kept; 3 annotation(s) crossing the box "
            "kept; 1 shading(s) kept");
  pdfm::RedactResult failed;
  failed.error = "pdf: redact: no redaction area was given";
  EXPECT_EQ(failed.summary(), failed.error);
}

}  // namespace
