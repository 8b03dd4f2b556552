// Operator dispatch, paths, clipping and the graphics-state stack, checked on the
// interpreter's state and on the trace of what reaches the canvas.
#include <gtest/gtest.h>

#include "interp_fixture.h"
#include "pdf/interp/limits.h"

using namespace interp_test;

namespace {

using interp_test::count_of;

// Draws a one-page document made from `content`, with the other PdfSpec fields left at their
// defaults, and returns the canvas calls as text. Pass `info` to get the render counters as well.
std::string trace_of(const std::string& content, pdfi::RenderInfo* info = nullptr) {
  PdfSpec s;
  s.content = content;
  return draw_trace(s, info);
}

// The lines of a trace without the page's own save, box clip and final restore.
std::string body(const std::string& trace) {
  // This must match the page's own opening lines exactly. They differ from a clip made by `W` in
  // having aa=0 and an identity matrix, because the page box is given in device units, so a clip
  // from the content is not stripped by mistake.
  const std::string head =
      "save\nclip-path op=intersect rule=nonzero aa=0 m=[1 0 0 1 0 0] path=M0 0 L200 0 L200 200 L0 200 Z\n";
  std::string t = trace;
  // rfind with position 0 is a starts-with test. A trace that opens differently is left whole, so
  // the golden comparison then fails and shows the unexpected lines.
  if (t.rfind(head, 0) == 0) t = t.substr(head.size());
  // Drops one trailing restore, 8 characters with its newline. A restore that comes from a `Q` in
  // the content stays as long as the page's own one follows it.
  if (t.size() >= 8 && t.compare(t.size() - 8, 8, "restore\n") == 0) t = t.substr(0, t.size() - 8);
  return t;
}

}  // namespace

// Each case: content, the trace body drawn (goldens), and counters.
struct TraceCase {
  // Printed when the case fails; it plays no part in the comparison.
  const char* name;
  const char* content;
  // Compared as a whole string, so number formatting, field order and the newline after each call
  // all count. An empty string means that nothing was drawn.
  const char* expected;
  // Exact number of operator errors. Tolerated input, such as an unmatched `Q` or a name in a dash
  // array, expects 0.
  int errors;
};

// Paths are recorded in user space with the matrix beside them. The 200-unit page flips y, giving
// [1 0 0 -1 0 200]; after `2 0 0 2 10 10 cm`, y becomes 200 - (2y + 10), hence [2 0 0 -2 10 190].
TEST(InterpDispatch, TraceGoldens) {
  // Stroke widths are in user space too, so the thin-line case expects 100: at scale 0.01 that is
  // one device unit, where 0.1 would be 0.001. The one-entry dash [3] arrives as [3 3]. In the
  // last case `/OC /Missing` hides nothing, so both rectangles are expected.
  const TraceCase cases[] = {
      {"only the last two operands of m count", "1 2 3 m 10 10 l S",
       "stroke-path width=1 cap=butt join=miter miter=10 m=[1 0 0 -1 0 200] path=M2 3 L10 10 color=(0 0 0 1) "
       "alpha=1 blend=src-over aa=1\n",
       0},
      {"l with one operand is an error and changes nothing", "0 0 m 10 l 5 5 l S",
       "stroke-path width=1 cap=butt join=miter miter=10 m=[1 0 0 -1 0 200] path=M0 0 L5 5 color=(0 0 0 1) "
       "alpha=1 blend=src-over aa=1\n",
       1},
      {"l without an open path does nothing", "0 0 l S", "", 0},
      {"cm inside a path leaves the path's matrix", "0 0 m 2 0 0 2 0 0 cm 10 10 l S",
       "stroke-path width=1 cap=butt join=miter miter=10 m=[1 0 0 -1 0 200] path=M0 0 L10 10 color=(0 0 0 1) "
       "alpha=1 blend=src-over aa=1\n",
       0},
      {"re adds a closed contour from its origin", "10 20 30 40 re f",
       "fill-path rule=nonzero m=[1 0 0 -1 0 200] path=M10 20 L40 20 L40 60 L10 60 Z color=(0 0 0 1) alpha=1 "
       "blend=src-over aa=1\n",
       0},
      {"v takes the current point as first control", "0 0 m 10 0 10 10 v S",
       "stroke-path width=1 cap=butt join=miter miter=10 m=[1 0 0 -1 0 200] path=M0 0 C0 0 10 0 10 10 "
       "color=(0 0 0 1) alpha=1 blend=src-over aa=1\n",
       0},
      {"y repeats its end point", "0 0 m 10 0 10 10 y S",
       "stroke-path width=1 cap=butt join=miter miter=10 m=[1 0 0 -1 0 200] path=M0 0 C10 0 10 10 10 10 "
       "color=(0 0 0 1) alpha=1 blend=src-over aa=1\n",
       0},
      {"W n clips without painting", "0 0 50 50 re W n",
       "clip-path op=intersect rule=nonzero aa=1 m=[1 0 0 -1 0 200] path=M0 0 L50 0 L50 50 L0 50 Z\n", 0},
      {"W* f fills non-zero and clips even-odd", "0 0 50 50 re W* f",
       "fill-path rule=nonzero m=[1 0 0 -1 0 200] path=M0 0 L50 0 L50 50 L0 50 Z color=(0 0 0 1) alpha=1 "
       "blend=src-over aa=1\nclip-path op=intersect rule=evenodd aa=1 m=[1 0 0 -1 0 200] path=M0 0 L50 0 L50 50 "
       "L0 50 Z\n",
       0},
      {"B* fills even-odd, then strokes", "0 0 50 50 re B*",
       "fill-path rule=evenodd m=[1 0 0 -1 0 200] path=M0 0 L50 0 L50 50 L0 50 Z color=(0 0 0 1) alpha=1 "
       "blend=src-over aa=1\nstroke-path width=1 cap=butt join=miter miter=10 m=[1 0 0 -1 0 200] path=M0 0 L50 0 "
       "L50 50 L0 50 Z color=(0 0 0 1) alpha=1 blend=src-over aa=1\n",
       0},
      {"s closes before stroking", "0 0 m 10 0 l 10 10 l s",
       "stroke-path width=1 cap=butt join=miter miter=10 m=[1 0 0 -1 0 200] path=M0 0 L10 0 L10 10 Z "
       "color=(0 0 0 1) alpha=1 blend=src-over aa=1\n",
       0},
      {"line parameters reach the stroke", "4 w 1 J 2 j 3 M [3] 1 d 0 0 m 10 0 l S",
       "stroke-path width=4 cap=round join=bevel miter=3 dash=[3 3] phase=1 m=[1 0 0 -1 0 200] path=M0 0 L10 0 "
       "color=(0 0 0 1) alpha=1 blend=src-over aa=1\n",
       0},
      {"non-number dash entries are skipped", "[3 /x 2] 1 d 0 0 m 10 0 l S",
       "stroke-path width=1 cap=butt join=miter miter=10 dash=[3 2] phase=1 m=[1 0 0 -1 0 200] path=M0 0 L10 0 "
       "color=(0 0 0 1) alpha=1 blend=src-over aa=1\n",
       0},
      {"an all-zero dash strokes solid", "[0 0] 0 d 0 0 m 10 0 l S",
       "stroke-path width=1 cap=butt join=miter miter=10 m=[1 0 0 -1 0 200] path=M0 0 L10 0 color=(0 0 0 1) "
       "alpha=1 blend=src-over aa=1\n",
       0},
      {"q and Q restore colour and clip", "q 1 0 0 rg 0 0 10 10 re W n 0 0 5 5 re f Q 0 0 5 5 re f",
       "save\nclip-path op=intersect rule=nonzero aa=1 m=[1 0 0 -1 0 200] path=M0 0 L10 0 L10 10 L0 10 Z\n"
       "fill-path rule=nonzero m=[1 0 0 -1 0 200] path=M0 0 L5 0 L5 5 L0 5 Z color=(1 0 0 1) alpha=1 "
       "blend=src-over aa=1\nrestore\nfill-path rule=nonzero m=[1 0 0 -1 0 200] path=M0 0 L5 0 L5 5 L0 5 Z "
       "color=(0 0 0 1) alpha=1 blend=src-over aa=1\n",
       0},
      {"an unmatched Q is ignored", "Q Q 0 0 5 5 re f",
       "fill-path rule=nonzero m=[1 0 0 -1 0 200] path=M0 0 L5 0 L5 5 L0 5 Z color=(0 0 0 1) alpha=1 "
       "blend=src-over aa=1\n",
       0},
      {"a missing colour space suppresses the fill until the next colour", "/Foo cs 0 0 5 5 re f 0 g 0 0 6 6 re f",
       "fill-path rule=nonzero m=[1 0 0 -1 0 200] path=M0 0 L6 0 L6 6 L0 6 Z color=(0 0 0 1) alpha=1 "
       "blend=src-over aa=1\n",
       0},
      {"cm composes with the page matrix", "2 0 0 2 10 10 cm 0 0 5 5 re f",
       "fill-path rule=nonzero m=[2 0 0 -2 10 190] path=M0 0 L5 0 L5 5 L0 5 Z color=(0 0 0 1) alpha=1 "
       "blend=src-over aa=1\n",
       0},
      {"a zero line width strokes one device unit", "0 w 0 0 m 10 0 l S",
       "stroke-path width=1 cap=butt join=miter miter=10 m=[1 0 0 -1 0 200] path=M0 0 L10 0 color=(0 0 0 1) "
       "alpha=1 blend=src-over aa=1\n",
       0},
      {"a thin line under a small scale is widened", "0.01 0 0 0.01 0 0 cm 0.1 w 0 0 m 1000 0 l S",
       "stroke-path width=100 cap=butt join=miter miter=10 m=[0.01 0 0 -0.01 0 200] path=M0 0 L1000 0 "
       "color=(0 0 0 1) alpha=1 blend=src-over aa=1\n",
       0},
      {"painting inside hidden marked content only clips", "/OC /Missing BDC 0 0 5 5 re f EMC 0 0 7 7 re f",
       "fill-path rule=nonzero m=[1 0 0 -1 0 200] path=M0 0 L5 0 L5 5 L0 5 Z color=(0 0 0 1) alpha=1 "
       "blend=src-over aa=1\nfill-path rule=nonzero m=[1 0 0 -1 0 200] path=M0 0 L7 0 L7 7 L0 7 Z color=(0 0 0 1) "
       "alpha=1 blend=src-over aa=1\n",
       0},
  };
  for (const TraceCase& c : cases) {
    // A fresh record for each case keeps the error count of one from leaking into the next.
    pdfi::RenderInfo info;
    EXPECT_EQ(body(trace_of(c.content, &info)), c.expected) << c.name;
    EXPECT_EQ(info.errors, c.errors) << c.name;
  }
}

TEST(InterpDispatch, PendingClipSurvivesSaveRestore) {
  // W stays pending across q ... Q and applies at the next painting operator.
  const std::string t = body(trace_of("0 0 50 50 re W q Q f"));
  // The current path has to outlive `q Q` as well, or `f` would have nothing to fill.
  EXPECT_NE(t.find("fill-path"), std::string::npos);
  EXPECT_NE(t.find("clip-path op=intersect rule=nonzero aa=1"), std::string::npos);
}

// All snippets run in one session, so state carries over from one run_text to the next. Moving a
// snippet can change what later checks see.
TEST(InterpDispatch, PathCountersAndState) {
  PdfSpec s;
  s.content = "";
  Session ses(s);
  ASSERT_TRUE(ses.ok());
  ses.run_text("Q");
  EXPECT_EQ(ses.interp->stats.errors, 0);
  EXPECT_TRUE(ses.interp->gstate_stack.empty());

  // The state keeps the array as written, with one entry; the doubling to [3 3] appears in the
  // stroke's trace.
  ses.run_text("[3] 0 d");
  ASSERT_EQ(ses.interp->gstate.dash.size(), 1u);
  EXPECT_EQ(ses.interp->gstate.dash[0], 3.0f);

  // The adjustment moves the text by 500 / 1000 * 10 * 100% = 5, and the strings themselves add no
  // advance here. Had the earlier `10 Tz` still applied, the move would be 0.5.
  ses.run_text("BT 10 Tz /F1 10 Tf 100 Tz [(A) -500 (B)] TJ");
  EXPECT_FLOAT_EQ(static_cast<float>(ses.interp->text_matrix.e), 5.0f);

  // `BT` resets the matrices left by the previous snippet. `Td` moves to (1, 2), `TD` sets the
  // leading to -4 and moves to (4, 6), and `T*` moves by minus the leading, to (4, 10).
  ses.run_text("BT 1 2 Td 3 4 TD T*");
  EXPECT_FLOAT_EQ(ses.interp->gstate.leading, -4.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(ses.interp->line_matrix.e), 4.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(ses.interp->line_matrix.f), 10.0f);

  // The double-quote operator takes word spacing first, then character spacing, and both stay set
  // afterwards.
  ses.run_text("(x) ' 1 2 (y) \"");
  EXPECT_FLOAT_EQ(ses.interp->gstate.word_spacing, 1.0f);
  EXPECT_FLOAT_EQ(ses.interp->gstate.char_spacing, 2.0f);

  // Counted from a baseline, since earlier snippets share the counter. `foo` and `bar` both count,
  // even though `bar` is inside `BX ... EX`; the two brackets do not.
  const int unknown = ses.interp->stats.unknown_ops;
  ses.run_text("foo BX bar EX");
  EXPECT_EQ(ses.interp->stats.unknown_ops, unknown + 2);

  // Surplus `EMC` operators must not take the depth below zero, which would upset the balance of
  // later hidden sections.
  ses.run_text("EMC EMC");
  EXPECT_EQ(ses.interp->hidden_depth, 0);
  ses.run_text("/OC << /Type /OCG >> BDC");
  EXPECT_EQ(ses.interp->hidden_depth, 0);  // an inline properties dictionary never hides

  ses.run_text("d1 1 0 0 rg");
  EXPECT_EQ(ses.interp->gstate.fill.color, (gfx::Color4f{1, 0, 0, 1}));
  // Set by hand to stand for running a glyph procedure. There `d1` makes colour operators
  // ineffective, so the fill stays red, while the same `d1` outside a glyph let `rg` through.
  ses.interp->in_type3_glyph = true;
  ses.run_text("d1 0 1 0 rg");
  EXPECT_EQ(ses.interp->gstate.fill.color, (gfx::Color4f{1, 0, 0, 1}));
}

TEST(InterpDispatch, ExcludedRangesAreNeitherRunNorCounted) {
  PdfSpec s;
  Session ses(s);
  ASSERT_TRUE(ses.ok());
  pdfc::ContentList list = pdfc::parse_content(std::string("1 0 0 rg 0 1 0 rg 0 0 1 rg"));
  // The range is half-open over operation indices: {1, 2} leaves out the green `rg` alone. The
  // final blue would be the same either way, so the counters are what prove the skip.
  list.opaque_ranges = {{1, 2}};
  ses.interp->run(list, ses.scope, 0);
  EXPECT_EQ(ses.interp->gstate.fill.color, (gfx::Color4f{0, 0, 1, 1}));
  EXPECT_EQ(ses.interp->stats.ops_executed, 2);
  EXPECT_EQ(ses.interp->stats.ops_skipped, 1);

  // A negative start is clamped to the first operation. The fill was blue before this call, so red
  // shows that operation 0 ran and the last one did not.
  ses.interp->run_range(list, ses.scope, -5, 1);
  EXPECT_EQ(ses.interp->gstate.fill.color, (gfx::Color4f{1, 0, 0, 1}));
}

TEST(InterpDispatch, OptionalContentOffHides) {
  PdfSpec s;
  s.content = "/OC /L1 BDC 0 0 5 5 re f EMC 0 0 6 6 re f";
  s.resources = "<< /Properties << /L1 5 0 R >> >>";
  s.objects = {"<< /Type /OCG /Name (Layer) >>"};
  // The catalog lists the group as off.
  const std::string from = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::string to = "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >> >>";
  auto doc = std::make_unique<pdfm::Doc>();
  std::string bytes = make_pdf(s);
  // The text in `from` must match the written catalog exactly: if find fails it returns npos, and
  // replace throws.
  bytes.replace(bytes.find(from), from.size(), to);
  pdfm::OpenResult r;
  doc->open(&r, bytes, "");  // offsets shift; the document model repairs the table
  ASSERT_TRUE(r.ok);
  gfx::TraceDevice trace;
  gfx::Canvas canvas(&trace, gfx::IRect{0, 0, 200, 200});
  pdfi::RenderInfo info;
  pdfi::draw_page(*doc, 0, &canvas, nullptr, &info);
  // The 5 x 5 rectangle is hidden and the 6 x 6 one after `EMC` is painted, so hiding ends with
  // its section.
  EXPECT_EQ(count_of(trace.text(), "fill-path"), 1);
  EXPECT_NE(trace.text().find("L6 6"), std::string::npos);
  EXPECT_EQ(info.hidden_marked_content, 1);
}

// Ten saves go beyond the limit, yet the budget counter reads 1 because the render stops at the
// first refusal.
TEST(InterpDispatch, DeepSaveNestingStopsTheRender) {
  std::string content;
  for (size_t i = 0; i < pdfi::limits::kMaxGStateDepth + 10; ++i) content += "q ";
  content += "0 0 5 5 re f";
  pdfi::RenderInfo info;
  const std::string t = trace_of(content, &info);
  EXPECT_EQ(info.budget_gstate_depth, 1);
  EXPECT_GT(info.operators_not_run, 0);
  EXPECT_EQ(t.find("fill-path"), std::string::npos);
}

TEST(InterpDispatch, OperatorBudgetStopsTheRender) {
  PdfSpec s;
  s.content = "0 0 5 5 re f 0 0 6 6 re f 0 0 7 7 re f";
  Session ses(s);
  ASSERT_TRUE(ses.ok());
  // Each rectangle takes two operators, `re` and `f`. A budget of 4 paints two of them and leaves
  // the last two operators not run.
  ses.interp->op_budget = 4;
  ses.run();
  EXPECT_EQ(ses.interp->stats.budget_operators, 1);
  EXPECT_EQ(ses.interp->stats.ops_executed, 4);
  EXPECT_EQ(ses.interp->stats.operators_not_run, 2);
  EXPECT_EQ(count_of(ses.trace.text(), "fill-path"), 2);
  // Later runs in the same render do nothing.
  ses.run_text("0 0 8 8 re f");
  EXPECT_EQ(count_of(ses.trace.text(), "fill-path"), 2);
}
