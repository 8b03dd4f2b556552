/*
 * Parses small content strings into operators, hands them to pdfc::segment and checks the kinds,
 * operator ranges, boxes and graphics state that come back. expect_cover holds the central rule,
 * that the ranges tile the operator list, and it is applied to ordinary content, garbage and
 * random operators alike. The last tests drive two callbacks of the context, safe_point and
 * let_go, which are called while segmentation runs and can end it early.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pdf/model/content.h"
#include "pdf/model/segment.h"

namespace {

using pdfc::OpCode;
using pdfc::SegmentKind;

// Keeps the operators beside their segmentation, because first_op and end_op are indexes into
// list.ops.
struct Seg {
  pdfc::ContentList list;
  pdfc::Segmentation seg;
};

Seg run(const std::string& content, const pdfc::SegmentContext& ctx) {
  Seg s;
  s.list = pdfc::parse_content(content);
  s.seg = pdfc::segment(s.list, ctx);
  return s;
}

// Runs with a key alone: no resource lookups and the default initial state, so the ids read p0/0,
// p0/1 and so on.
Seg run(const std::string& content) {
  pdfc::SegmentContext ctx;
  ctx.key = "p0";
  return run(content, ctx);
}

// The segments' ranges cover every operator exactly once, in order; ids are key/index.
void expect_cover(const Seg& s, const std::string& key = "p0") {
  // next is where the previous segment ended. Equality with first_op rules out a gap and an
  // overlap at once, and the check after the loop catches operators left over at the end; empty
  // content passes with 0 on both sides.
  int32_t next = 0;
  for (size_t i = 0; i < s.seg.segments.size(); ++i) {
    const auto& g = s.seg.segments[i];
    EXPECT_EQ(g.first_op, next) << i;
    EXPECT_GT(g.end_op, g.first_op) << i;
    next = g.end_op;
    EXPECT_EQ(g.oid, key + "/" + std::to_string(i));
  }
  EXPECT_EQ(next, static_cast<int32_t>(s.list.ops.size()));
  EXPECT_EQ(s.seg.op_count, static_cast<int64_t>(s.list.ops.size()));
}

// The ASSERT leaves only this helper, so a missing box fails the test but the caller carries on.
void expect_box(const pdfc::Segment& g, double x0, double y0, double x1, double y1) {
  ASSERT_TRUE(g.has_bbox);
  EXPECT_NEAR(g.bbox[0], x0, 1e-9);
  EXPECT_NEAR(g.bbox[1], y0, 1e-9);
  EXPECT_NEAR(g.bbox[2], x1, 1e-9);
  EXPECT_NEAR(g.bbox[3], y1, 1e-9);
}

TEST(Segment, EmptyContent) {
  Seg s = run("");
  EXPECT_TRUE(s.seg.segments.empty());
  EXPECT_EQ(s.seg.op_count, 0);
  EXPECT_TRUE(s.seg.mc_balanced);
}

TEST(Segment, StrokedPathBetweenStateRuns) {
  Seg s = run("q 1 0 0 1 10 10 cm 0 0 m 10 0 l S Q");
  ASSERT_EQ(s.seg.segments.size(), 3u);
  expect_cover(s);
  const auto& run0 = s.seg.segments[0];
  EXPECT_EQ(run0.kind, SegmentKind::GStateRun);
  EXPECT_EQ(run0.end_op, 2);
  // A state run carries the state its operators leave behind: the shift by 10 here, and the
  // identity again for the run that holds Q.
  EXPECT_EQ(run0.state.ctm.e, 10);
  const auto& path = s.seg.segments[1];
  EXPECT_EQ(path.kind, SegmentKind::Path);
  EXPECT_EQ(path.first_op, 2);
  EXPECT_EQ(path.end_op, 5);
  EXPECT_EQ(path.paint_op, OpCode::S);
  EXPECT_TRUE(path.geometric);
  // The line from (0,0) to (10,0) lands on (10,10) to (20,10), and half the default line width of
  // 1 is added on every side.
  expect_box(path, 9.5, 9.5, 20.5, 10.5);
  const auto& run1 = s.seg.segments[2];
  EXPECT_EQ(run1.kind, SegmentKind::GStateRun);
  EXPECT_EQ(run1.first_op, 5);
  EXPECT_EQ(run1.state.ctm, pdfc::kIdentityMatrix);
  EXPECT_EQ(s.seg.segments[1].oid, "p0/1");
}

TEST(Segment, ClipInstallsRecordUntilRestore) {
  Seg s = run("q 0 0 100 100 re W n 0 0 m 5 5 l f Q 1 1 m 2 2 l S");
  expect_cover(s);
  // The five are q, the clipping path, the filled path, Q and the stroked path.
  ASSERT_EQ(s.seg.segments.size(), 5u);
  const auto& clip = s.seg.segments[1];
  EXPECT_EQ(clip.kind, SegmentKind::ClipChange);
  EXPECT_TRUE(clip.clips);
  EXPECT_FALSE(clip.even_odd_clip);
  EXPECT_EQ(clip.state.clip_id, 0);  // the clip in force before it
  expect_box(clip, 0, 0, 100, 100);
  ASSERT_EQ(s.seg.clip_recs.size(), 1u);
  // Clip ids start at 1, since 0 stands for no clip, while segment is a plain index into segments.
  EXPECT_EQ(s.seg.clip_recs[0].id, 1);
  EXPECT_EQ(s.seg.clip_recs[0].parent, 0);
  EXPECT_EQ(s.seg.clip_recs[0].segment, 1);
  EXPECT_FALSE(s.seg.clip_recs[0].even_odd);
  EXPECT_EQ(s.seg.segments[2].kind, SegmentKind::Path);
  EXPECT_EQ(s.seg.segments[2].state.clip_id, 1);
  EXPECT_EQ(s.seg.segments[2].paint_op, OpCode::f);
  expect_box(s.seg.segments[2], 0, 0, 5, 5);  // filled: no stroke widening
  EXPECT_EQ(s.seg.segments[4].state.clip_id, 0);
}

TEST(Segment, NestedEvenOddClipAndClippingFill) {
  Seg s = run("0 0 10 10 re W* n 1 1 5 5 re W f");
  ASSERT_EQ(s.seg.clip_recs.size(), 2u);
  EXPECT_TRUE(s.seg.clip_recs[0].even_odd);
  EXPECT_EQ(s.seg.clip_recs[1].parent, 1);
  EXPECT_EQ(s.seg.segments[1].kind, SegmentKind::Path);  // clipping path that also fills
  EXPECT_TRUE(s.seg.segments[1].clips);
  // The fill is painted under the first clip; the one set by its own W applies only to what
  // follows.
  EXPECT_EQ(s.seg.segments[1].state.clip_id, 1);
}

TEST(Segment, PathCutOffByStateOperator) {
  Seg s = run("0 0 m 10 10 l W q");
  expect_cover(s);
  ASSERT_EQ(s.seg.segments.size(), 2u);
  EXPECT_EQ(s.seg.segments[0].kind, SegmentKind::Path);
  // The q ends the path before any painting operator, so it counts as painted with n: the pending
  // W is dropped, no clip record is made and the box gets no stroke widening.
  EXPECT_EQ(s.seg.segments[0].paint_op, OpCode::n);
  EXPECT_FALSE(s.seg.segments[0].clips);
  EXPECT_TRUE(s.seg.clip_recs.empty());
  expect_box(s.seg.segments[0], 0, 0, 10, 10);
  // And at the very end of the content.
  s = run("0 0 m 3 4 l");
  ASSERT_EQ(s.seg.segments.size(), 1u);
  EXPECT_EQ(s.seg.segments[0].end_op, 2);
}

TEST(Segment, CurveExtentIsExact) {
  // A symmetric arch whose control points rise to 100 peaks at 75.
  Seg s = run("0 0 m 0 100 100 100 100 0 c f");
  // With both control points at 100 the height is 300t(1-t), which is 75 at t = 1/2; a box around
  // the control points would give 100.
  expect_box(s.seg.segments[0], 0, 0, 100, 75);
  s = run("0 0 m 50 100 100 0 v f");
  ASSERT_TRUE(s.seg.segments[0].has_bbox);
  // v takes the current point as its first control point, so the height is 300t²(1-t), greatest at
  // t = 2/3: 300 · 4/9 · 1/3 = 44.44.
  EXPECT_NEAR(s.seg.segments[0].bbox[3], 44.444444444444, 1e-9);
  // The leading l operators have no m before them, yet their points count: the box reaches 6, not
  // the 3 where the curve ends.
  s = run("5 5 l 6 6 l 0 0 m 1 1 2 2 3 3 c /bad 4 l f");
  expect_box(s.seg.segments[0], 0, 0, 6, 6);
}

TEST(Segment, StrokeWideningFollowsScale) {
  Seg s = run("2 0 0 2 0 0 cm 4 w 0 0 10 10 re B");
  // The width of 4 doubles to 8 under the matrix, so half of it, 4, is added around the scaled
  // square from 0 to 20.
  expect_box(s.seg.segments[1], -4, -4, 24, 24);
  EXPECT_DOUBLE_EQ(pdfc::max_scale(pdfc::Matrix{2, 0, 0, 3, 7, 7}), 3);
  EXPECT_DOUBLE_EQ(pdfc::max_scale(pdfc::Matrix{0, 0, 0, 0, 0, 0}), 0);
}

TEST(Segment, TextObject) {
  Seg s = run("BT /F1 12 Tf 100 700 Td (Hi) Tj 0 -14 Td [(x)] TJ ET q");
  expect_cover(s);
  ASSERT_EQ(s.seg.segments.size(), 2u);
  const auto& t = s.seg.segments[0];
  EXPECT_EQ(t.kind, SegmentKind::Text);
  EXPECT_EQ(t.end_op, 7);
  EXPECT_FALSE(t.geometric);
  EXPECT_EQ(t.state.font_name, "/F1");
  // The box is an estimate, hence not geometric: the two line origins, (100,700) and (100,686),
  // padded by the font size of 12 on every side.
  expect_box(t, 88, 674, 112, 712);
}

TEST(Segment, TextObjectSwallowsInnerOperators) {
  Seg s = run("BT /Im1 Do BI ID x EI /Tag BMC EMC frob 1 0 0 1 0 0 Tm (a) Tj");
  expect_cover(s);
  ASSERT_EQ(s.seg.segments.size(), 1u);
  EXPECT_EQ(s.seg.segments[0].kind, SegmentKind::Text);
  // Inside a text object an operator does not start a segment of its own, and the unknown frob is
  // not counted either.
  EXPECT_EQ(s.seg.unknown_ops, 0u);
  ASSERT_EQ(s.seg.mc_spans.size(), 1u);
  // A span's end_op is the index of the EMC itself, unlike a segment's end_op, which is one past
  // its last operator.
  EXPECT_EQ(s.seg.mc_spans[0].end_op, 6);
  EXPECT_TRUE(s.seg.mc_balanced);
  expect_box(s.seg.segments[0], -1, -1, 1, 1);  // no font size: one unit of padding
}

TEST(Segment, ImagesFormsAndShadings) {
  pdfc::SegmentContext ctx;
  ctx.key = "p3";
  // A name that gets no kind here keeps the default one, which the segmentation counts as
  // unresolved.
  ctx.xobject = [](const std::string& name) {
    pdfc::XObjInfo info;
    if (name == "/Im0") info.kind = 0;
    if (name == "/Fm0") {
      info.kind = 1;
      info.has_bbox = true;
      info.bbox = {0, 0, 10, 20};
      info.matrix = {1, 0, 0, 1, 5, 0};
    }
    if (name == "/Fm1") info.kind = 1;
    return info;
  };
  Seg s = run("q 100 0 0 50 10 10 cm /Im0 Do Q /Fm0 Do /Fm1 Do /Nope Do 7 Do /Sh0 sh", ctx);
  expect_cover(s, "p3");
  const auto& segs = s.seg.segments;
  ASSERT_EQ(segs.size(), 8u);
  EXPECT_EQ(segs[1].kind, SegmentKind::ImageXObject);
  EXPECT_EQ(segs[1].name, "/Im0");
  // An image fills the unit square, which this matrix turns into 100 by 50 at (10,10).
  expect_box(segs[1], 10, 10, 110, 60);
  EXPECT_EQ(segs[3].kind, SegmentKind::FormRef);
  // The form's own matrix applies to its BBox first, which shifts it right by 5.
  expect_box(segs[3], 5, 0, 15, 20);
  EXPECT_EQ(segs[4].kind, SegmentKind::FormRef);
  EXPECT_FALSE(segs[4].has_bbox);
  EXPECT_EQ(segs[5].kind, SegmentKind::FormRef);
  EXPECT_FALSE(segs[5].has_bbox);
  EXPECT_TRUE(segs[6].name.empty());
  // The two are /Nope, which the lookup does not know, and the Do whose operand is a number; both
  // still become FormRef segments.
  EXPECT_EQ(s.seg.unresolved_xobjects, 2u);
  EXPECT_EQ(segs[7].kind, SegmentKind::Shading);
  EXPECT_EQ(segs[7].name, "/Sh0");
  EXPECT_FALSE(segs[7].has_bbox);
  EXPECT_EQ(pdfc::count_kind(segs, SegmentKind::FormRef), 4u);
}

TEST(Segment, DoWithoutLookupIsUnresolvedForm) {
  Seg s = run("/X Do");
  ASSERT_EQ(s.seg.segments.size(), 1u);
  EXPECT_EQ(s.seg.segments[0].kind, SegmentKind::FormRef);
  EXPECT_FALSE(s.seg.segments[0].has_bbox);
  EXPECT_EQ(s.seg.unresolved_xobjects, 1u);
}

TEST(Segment, InlineImageSpansItsOperators) {
  std::string content = "q 20 0 0 10 1 2 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80\nEI Q";
  Seg s = run(content);
  expect_cover(s);
  ASSERT_EQ(s.seg.segments.size(), 3u);
  const auto& img = s.seg.segments[1];
  EXPECT_EQ(img.kind, SegmentKind::InlineImage);
  EXPECT_EQ(img.first_op, 2);
  // BI, ID and EI are operators 2, 3 and 4; the image data adds none.
  EXPECT_EQ(img.end_op, 5);
  expect_box(img, 1, 2, 21, 12);
  s = run("BI /W 1 ID");  // no EI: to the end
  EXPECT_EQ(s.seg.segments[0].end_op, 2);
}

TEST(Segment, MarkedContent) {
  Seg s = run("/Span <</MCID 0>> BDC /A BMC EMC EMC /P MP");
  expect_cover(s);
  ASSERT_EQ(s.seg.segments.size(), 5u);
  EXPECT_EQ(s.seg.segments[0].kind, SegmentKind::MarkedContentBoundary);
  EXPECT_EQ(s.seg.segments[0].name, "/Span");
  ASSERT_EQ(s.seg.mc_spans.size(), 2u);
  EXPECT_EQ(s.seg.mc_spans[0].begin_op, 0);
  // Spans are listed in the order they open, so the outer one comes first and closes at the second
  // EMC. MP marks a point and opens no span.
  EXPECT_EQ(s.seg.mc_spans[0].end_op, 3);
  EXPECT_EQ(s.seg.mc_spans[1].depth, 1);
  EXPECT_EQ(s.seg.mc_spans[1].end_op, 2);
  EXPECT_TRUE(s.seg.mc_balanced);

  s = run("EMC");
  EXPECT_EQ(s.seg.segments[0].kind, SegmentKind::MarkedContentBoundary);
  EXPECT_FALSE(s.seg.mc_balanced);
  s = run("/X BDC");
  // A span that is never closed keeps -1 as its end.
  EXPECT_EQ(s.seg.mc_spans[0].end_op, -1);
  EXPECT_FALSE(s.seg.mc_balanced);
}

TEST(Segment, TextWithoutEndRunsToTheEnd) {
  Seg s = run("BT /F1 1 Tf (a) Tj q Q");
  ASSERT_EQ(s.seg.segments.size(), 1u);
  EXPECT_EQ(s.seg.segments[0].end_op, 5);
}

TEST(Segment, UnknownOperatorJoinsRun) {
  Seg s = run("q frob 1 w");
  ASSERT_EQ(s.seg.segments.size(), 1u);
  EXPECT_EQ(s.seg.segments[0].kind, SegmentKind::GStateRun);
  // The unknown operator is counted but does not split the run, and the width set after it still
  // takes effect.
  EXPECT_EQ(s.seg.unknown_ops, 1u);
  EXPECT_EQ(s.seg.segments[0].state.line_width, 1);
}

TEST(Segment, InitialStateAndDeterministicIds) {
  pdfc::SegmentContext ctx;
  ctx.key = "f12";
  // The initial matrix acts as if set before the first operator, so the square at 0 is boxed at
  // 100.
  ctx.initial.ctm = {1, 0, 0, 1, 100, 0};
  Seg a = run("0 0 m 1 0 l S 0 0 1 1 re f", ctx);
  Seg b = run("0 0 m 1 0 l S 0 0 1 1 re f", ctx);
  ASSERT_EQ(a.seg.segments.size(), 2u);
  EXPECT_EQ(a.seg.segments[1].oid, "f12/1");
  EXPECT_EQ(a.seg.segments[1].oid, b.seg.segments[1].oid);
  expect_box(a.seg.segments[1], 100, 0, 101, 1);
}

TEST(Segment, PaintPredicates) {
  const OpCode fills[] = {OpCode::f, OpCode::F, OpCode::f_star, OpCode::B, OpCode::B_star, OpCode::b, OpCode::b_star};
  // Walking the whole range of codes also catches an operator wrongly taken for a fill, not just a
  // fill that is missed.
  for (int c = 0; c <= 73; ++c) {
    const OpCode code = static_cast<OpCode>(c);
    bool f = false;
    for (OpCode x : fills) f = f || x == code;
    EXPECT_EQ(pdfc::paint_op_fills(code), f) << c;
  }
  EXPECT_TRUE(pdfc::paint_op_strokes(OpCode::s));
  EXPECT_FALSE(pdfc::paint_op_strokes(OpCode::f));
  EXPECT_TRUE(pdfc::paint_op_closes(OpCode::b_star));
  EXPECT_FALSE(pdfc::paint_op_closes(OpCode::B));
  EXPECT_TRUE(pdfc::paint_op_even_odd(OpCode::f_star));
  // W* clips by the even-odd rule but paints nothing, so the paint predicate is false for it.
  EXPECT_FALSE(pdfc::paint_op_even_odd(OpCode::W_star));
  EXPECT_STREQ(pdfc::segment_kind_name(SegmentKind::MarkedContentBoundary), "MarkedContentBoundary");
  EXPECT_STREQ(pdfc::segment_kind_name(static_cast<SegmentKind>(9)), "?");
}

TEST(Segment, CoverHoldsOnGarbage) {
  const char* cases[] = {"] ] q 0 m l c re W* BT ( ET EI BI", "1 2 3 Do sh BDC EMC W n n n", "BT BT ET ET",
                         "q q q Q Q Q Q Q cm cm"};
  for (const char* c : cases) {
    Seg s = run(c);
    expect_cover(s);
  }
}

TEST(Segment, SegmentBudgetFoldsTheRest) {
  std::string content = "q ";
  for (int i = 0; i < 100; ++i) content += "0 0 m 1 1 l S 2 w ";
  pdfc::ContentList list = pdfc::parse_content(content);
  pdfc::SegmentContext ctx;
  ctx.key = "p0";
  Seg s;
  s.list = list;
  s.seg = pdfc::segment(list, ctx, 20);
  // The content has 1 + 100 · 4 = 401 operators and would give 201 segments. Past the budget the
  // rest, paths included, goes into one last GStateRun, so the cover still holds.
  EXPECT_LE(s.seg.segments.size(), 20u);
  expect_cover(s);
  EXPECT_EQ(s.seg.segments.back().kind, SegmentKind::GStateRun);
  EXPECT_GT(s.seg.segments.back().end_op - s.seg.segments.back().first_op, 100);
}

TEST(Segment, CoverHoldsOnRandomOperatorSoup) {
  // A fixed seed gives the same soup on every run, so a failing round can be repeated.
  std::mt19937 rng(99);
  std::vector<std::string> words;
  for (int i = 0; i < pdfc::kOpCodeCount; ++i) words.push_back(pdfc::op_keyword(static_cast<OpCode>(i)));
  words.insert(words.end(), {"1", "0.5", "-3", "/N", "(s)", "[1 2]", "<< /K 1 >>", "frob", "]", "<<"});
  pdfc::SegmentContext ctx;
  ctx.key = "p0";
  ctx.xobject = [](const std::string&) { return pdfc::XObjInfo{0, false, {}, pdfc::kIdentityMatrix}; };
  for (int round = 0; round < 200; ++round) {
    std::string content;
    const int len = static_cast<int>(rng() % 200);
    for (int i = 0; i < len; ++i) {
      content += words[rng() % words.size()];
      content += ' ';
    }
    Seg s = run(content, ctx);
    expect_cover(s);
    // An open span has -1 here and a closed one the index of its EMC, so both stay below the
    // operator count.
    for (const auto& span : s.seg.mc_spans) EXPECT_LT(span.end_op, static_cast<int32_t>(s.list.ops.size()));
    for (const auto& c : s.seg.clip_recs) EXPECT_LT(c.segment, static_cast<int32_t>(s.seg.segments.size()));
  }
}

}  // namespace

namespace {

// A long page is segmented with the document held: the context's safe point is asked before
// each object, so a waiting locker can be let in, and the segmentation it lets go on equals one
// made without; one it ends is marked stopped.
TEST(Segment, TheSafePointIsAskedBeforeEachObjectAndCanEndTheSegmentation) {
  std::string content;
  for (int i = 0; i < 200; ++i)
    content += "q 1 0 0 RG " + std::to_string(i) + " 0 m 10 10 l S Q BT /F1 9 Tf (x) Tj ET /Im0 Do\n";
  const Seg plain = run(content);
  ASSERT_FALSE(plain.seg.stopped);
  pdfc::SegmentContext ctx;
  ctx.key = "p0";
  int asked = 0;
  // Only counts the calls: the result is true each time, so the segmentation runs to its end.
  ctx.safe_point = [&] { return ++asked > 0; };
  const Seg stepped = run(content, ctx);
  EXPECT_GE(asked, static_cast<int>(plain.seg.segments.size()) - 1) << "the segmentation has no safe point per object";
  EXPECT_FALSE(stepped.seg.stopped);
  ASSERT_EQ(stepped.seg.segments.size(), plain.seg.segments.size());
  for (size_t i = 0; i < plain.seg.segments.size(); ++i) {
    const pdfc::Segment& a = plain.seg.segments[i];
    const pdfc::Segment& b = stepped.seg.segments[i];
    EXPECT_EQ(a.kind, b.kind) << i;
    EXPECT_EQ(a.first_op, b.first_op) << i;
    EXPECT_EQ(a.end_op, b.end_op) << i;
    EXPECT_EQ(a.oid, b.oid) << i;
  }
  EXPECT_EQ(stepped.seg.mc_balanced, plain.seg.mc_balanced);
  EXPECT_EQ(stepped.seg.op_count, plain.seg.op_count);

  asked = 0;
  // Refuses on the tenth call. The count must then stay at exactly 10, which shows that a refusal
  // is final and not asked about again.
  ctx.safe_point = [&] { return ++asked < 10; };
  const Seg ended = run(content, ctx);
  EXPECT_TRUE(ended.seg.stopped);
  EXPECT_EQ(asked, 10) << "the segmentation went on past a safe point that ended it";
  EXPECT_LT(ended.seg.segments.size(), plain.seg.segments.size());
}

}  // namespace

namespace {

// A long page's list of segments grows with the document let go (a growth moves tens of
// megabytes): past the room reserved up front it grows inside the context's let_go, the result
// equals a segmentation made without, and a let_go that finds the document changed ends it.
TEST(Segment, TheListGrowsWithTheDocumentLetGo) {
  std::string content;
  // Each line is one path with no state operator between, so 40,000 lines give 40,000 segments.
  for (int i = 0; i < 40000; ++i) content += std::to_string(i % 500) + " 0 m 10 10 l S\n";
  const Seg plain = run(content);
  ASSERT_GE(plain.seg.segments.size(), 40000u);  // past the 32,768 reserved up front
  pdfc::SegmentContext ctx;
  ctx.key = "p0";
  int let_go = 0;
  // The callback has to run work, since the list grows inside it; true means the document is
  // unchanged and the segmentation may go on.
  ctx.let_go = [&](const std::function<void()>& work) {
    ++let_go;
    work();
    return true;
  };
  const Seg grown = run(content, ctx);
  EXPECT_GE(let_go, 1) << "the list grew with the document held";
  EXPECT_FALSE(grown.seg.stopped);
  ASSERT_EQ(grown.seg.segments.size(), plain.seg.segments.size());
  for (size_t i = 0; i < plain.seg.segments.size(); ++i) {
    EXPECT_EQ(plain.seg.segments[i].kind, grown.seg.segments[i].kind) << i;
    EXPECT_EQ(plain.seg.segments[i].first_op, grown.seg.segments[i].first_op) << i;
    EXPECT_EQ(plain.seg.segments[i].end_op, grown.seg.segments[i].end_op) << i;
    EXPECT_EQ(plain.seg.segments[i].bbox, grown.seg.segments[i].bbox) << i;
  }
  // The growth itself succeeds here, but false says the document changed meanwhile, so the
  // segmentation must stop with the segments it has.
  ctx.let_go = [&](const std::function<void()>& work) {
    work();
    return false;
  };
  const Seg ended = run(content, ctx);
  EXPECT_TRUE(ended.seg.stopped);
  EXPECT_LT(ended.seg.segments.size(), plain.seg.segments.size());
}

}  // namespace
