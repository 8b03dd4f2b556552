// Appearances drawn for annotations without appearance streams: the note sheet's geometry,
// colour and border readings, lines, highlights, popups with their title and wrapped
// contents, checked on the trace device; one raster check that the shapes paint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <qpdf/QPDFObjectHandle.hh>

#include <fstream>

#include "block_psnr.h"
#include "interp_fixture.h"
#include "mupdf_compare.h"
#include "pdf/interp/annot_synth.h"
#include "pdf/interp/font_typeface.h"
#include "platform/gfx/surface.h"

using namespace interp_test;

namespace {

// The info record as the classification fills it: subtype and normalized /Rect.
pdfi::AnnotInfo info_of(QPDFObjectHandle annot) {
  // A missing or malformed entry leaves that field at its default, so callers can pass test
  // dictionaries that hold only the keys under test.
  pdfi::AnnotInfo info;
  if (annot.getKey("/Subtype").isName()) info.subtype = annot.getKey("/Subtype").getName();
  QPDFObjectHandle r = annot.getKey("/Rect");
  if (r.isArray() && r.getArrayNItems() == 4) {
    double v[4];
    // The corners are read in file order and sorted below, so [0 100 2 0] becomes 0 0 2 100.
    // Synthesis can then rely on rect holding the lower left corner first.
    for (int i = 0; i < 4; ++i) v[i] = r.getArrayItem(i).getNumericValue();
    info.rect[0] = std::min(v[0], v[2]);
    info.rect[1] = std::min(v[1], v[3]);
    info.rect[2] = std::max(v[0], v[2]);
    info.rect[3] = std::max(v[1], v[3]);
  }
  // Set whatever the rectangle looks like, so empty and absurd rectangles still reach synthesis
  // and its own handling of them is what gets tested.
  info.drawable = true;
  return info;
}

// Trace of the synthesized appearance of object 5 (page 200 x 200, so the page matrix is
// [1 0 0 -1 0 200]); object 6 is the popup parent when given.
std::string synth_trace(const std::string& annot, const std::string& parent = "") {
  // The order of the pushes fixes the object numbers: the annotation becomes object 5 and the
  // parent object 6, which is also how a dictionary in a test refers to it (/Parent 6 0 R).
  PdfSpec spec;
  spec.objects.push_back(annot);
  if (!parent.empty()) spec.objects.push_back(parent);
  Session s(spec);
  if (!s.ok()) return "<no session>";
  QPDFObjectHandle a = s.interp->qpdf->getObjectByID(5, 0);
  QPDFObjectHandle p = parent.empty() ? QPDFObjectHandle::newNull() : s.interp->qpdf->getObjectByID(6, 0);
  // Drops whatever setting up the page recorded, so the returned text holds the operations of the
  // synthesis alone and tests can count lines exactly.
  s.trace.clear();
  // The depth of the save stack is taken before the call and compared after it: every save made
  // for the appearance must be matched by a restore. The matrix check below does the same for
  // transforms. A leak in either would shift or clip whatever is drawn next on the page.
  const int count = s.canvas->save_count();
  s.interp->synthesize_appearance(a, info_of(a), p);
  EXPECT_EQ(s.canvas->save_count(), count);
  EXPECT_EQ(s.canvas->matrix(), s.interp->device_matrix);
  return s.trace.text();
}

// Keeps the trace lines that start with `prefix`, in drawing order, so an index means the n-th
// operation of that kind. The order between two kinds is lost here; a test that needs it compares
// positions in the whole trace.
std::vector<std::string> lines_with(const std::string& trace, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// Text is drawn only when the system offers a face for Helvetica, so tests that count glyph runs
// ask this first and skip on machines without one.
bool has_typeface() { return pdfi::resolve_system_typeface("Helvetica", QPDFObjectHandle()) != nullptr; }

// Paths are traced in page units with this matrix beside them, so expected coordinates can be
// written with y upwards. A point at y = 20 lands on device row 200 - 20 = 180.
const char* kPage = "m=[1 0 0 -1 0 200]";
// Each channel is the byte over 255, rounded as the trace prints it: 64 / 255 = 0.251, 51 / 255 =
// 0.2, 13 / 255 = 0.051.
const char* kOutlineColour = "color=(0.251 0.2 0.051 1)";  // #40330D

}  // namespace

// The figures follow from the 20 x 20 rectangle: the margin is 0.12 x 20 = 2.4, which leaves a
// sheet of 15.2, and the folded corner takes 0.34 x 15.2 = 5.168, so it starts at 17.6 - 5.168 =
// 12.432. Without /C the sheet is yellow.
TEST(AnnotSynth, NoteSheetGeometry) {
  const std::string t = synth_trace("<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] >>");
  const auto fills = lines_with(t, "fill-path");
  const auto strokes = lines_with(t, "stroke-path");
  ASSERT_EQ(fills.size(), 1u) << t;
  // One outline, one fold and three text lines, in that order; the indexes used below depend on
  // it.
  ASSERT_EQ(strokes.size(), 5u) << t;
  const std::string sheet = "path=M2.4 2.4 L2.4 17.6 L12.432 17.6 L17.6 12.432 L17.6 2.4 Z";
  EXPECT_NE(fills[0].find(sheet), std::string::npos) << fills[0];
  EXPECT_NE(fills[0].find("color=(1 1 0 1)"), std::string::npos) << fills[0];
  EXPECT_NE(fills[0].find(kPage), std::string::npos) << fills[0];
  // Outline, then the fold, both 0.9 wide with round joins and caps.
  EXPECT_NE(strokes[0].find("width=0.9 cap=round join=round"), std::string::npos) << strokes[0];
  EXPECT_NE(strokes[0].find(sheet), std::string::npos);
  EXPECT_NE(strokes[0].find(kOutlineColour), std::string::npos) << strokes[0];
  EXPECT_NE(strokes[1].find("width=0.9 cap=round join=round"), std::string::npos);
  // The space that ends the pattern closes the last number, so a longer one such as 12.4325 does
  // not match.
  EXPECT_NE(strokes[1].find("path=M12.432 17.6 L12.432 12.432 L17.6 12.432 "), std::string::npos) << strokes[1];
  // Three text lines 0.72 wide; the top one stops at the fold.
  const char* rules[] = {"path=M5.136 7.264 L14.864 7.264 ", "path=M5.136 10.304 L14.864 10.304 ",
                         "path=M5.136 13.344 L12.432 13.344 "};
  // The text lines sit at 0.32, 0.52 and 0.72 of the sheet's height above its lower edge, for
  // example 2.4 + 0.32 x 15.2 = 7.264, and are indented by 0.18 x 15.2 = 2.736. The third, at
  // 13.344, lies above the fold's corner at 12.432, so it ends at that x instead of 14.864.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(strokes[2 + i].find(rules[i]), std::string::npos) << strokes[2 + i];
    EXPECT_NE(strokes[2 + i].find("width=0.72 cap=round join=round"), std::string::npos) << strokes[2 + i];
    EXPECT_NE(strokes[2 + i].find(kOutlineColour), std::string::npos);
  }
}

// The margin comes from the shorter side, 0.12 x 2 = 0.24, and the fold from the sheet's width,
// 0.34 x 1.52 = 0.5168, which puts the cut at 99.76 - 0.5168 = 99.2432. The rectangle is given
// with its y values swapped, so this also relies on info_of sorting them.
TEST(AnnotSynth, NarrowNoteKeepsAMinimumOutline) {
  const std::string t = synth_trace("<< /Subtype /Text /Rect [0 100 2 0] /C [0 0 1] >>");
  const auto fills = lines_with(t, "fill-path");
  ASSERT_EQ(fills.size(), 1u) << t;
  // m = 0.24: the sheet is 1.52 wide; the fold is a third of that.
  EXPECT_NE(fills[0].find("path=M0.24 0.24 L0.24 99.76 L1.2432 99.76 L1.76 99.2432 L1.76 0.24 Z"),
            std::string::npos)
      << fills[0];
  // /C replaces the yellow of the sheet itself, not the colour of its lines.
  EXPECT_NE(fills[0].find("color=(0 0 1 1)"), std::string::npos);
  // The first stroke is the outline. Scaled down with the note from 0.9 at 20 units it would be
  // 0.09 wide, so the lower limit of 0.4 takes over.
  EXPECT_NE(lines_with(t, "stroke-path")[0].find("width=0.4 "), std::string::npos);
}

// Searching for "-path" covers fills, strokes and clips at once, so neither a rectangle of no
// width nor an /Ink annotation may leave even a clip behind.
TEST(AnnotSynth, DegenerateNoteAndUnknownSubtypeDrawNothing) {
  EXPECT_EQ(synth_trace("<< /Subtype /Text /Rect [0 0 0 20] >>").find("-path"), std::string::npos);
  EXPECT_EQ(synth_trace("<< /Subtype /Ink /Rect [0 0 20 20] >>").find("-path"), std::string::npos);
}

// The number of usable components selects the colour space: one is grey, three RGB, four CMYK, and
// any other count is refused. Values are clamped to 0..1 before use.
TEST(AnnotSynth, ColourArrays) {
  struct Case {
    const char* entry;
    bool given;
    gfx::Color4f expect;
  };
  // In [0 1 0 0.5] full magenta removes green and the black of 0.5 halves red and blue. In [1 /x 0
  // 0.25] the name is dropped before counting, so three numbers remain and are read as RGB, not
  // CMYK.
  const Case cases[] = {
      {"[]", false, {}},
      {"[1 0]", false, {}},
      {"[0 0 0 0 0]", false, {}},
      {"(red)", false, {}},
      {"[0.5]", true, {0.5f, 0.5f, 0.5f, 1}},
      {"[0 0 0 1]", true, {0, 0, 0, 1}},
      {"[0 1 0 0.5]", true, {0.5f, 0, 0.5f, 1}},
      {"[2 -1 0.5]", true, {1, 0, 0.5f, 1}},
      {"[1 /x 0 0.25]", true, {1, 0, 0.25f, 1}},  // non-numbers skipped
  };
  // Four different values, none of them a plausible result, show that a refused array leaves the
  // caller's colour exactly as it was. Callers can therefore preset a default and ignore the
  // return value.
  const gfx::Color4f untouched{0.1f, 0.2f, 0.3f, 0.4f};
  for (const Case& c : cases) {
    QPDFObjectHandle annot = QPDFObjectHandle::parse(std::string("<< /C ") + c.entry + " >>");
    gfx::Color4f out = untouched;
    EXPECT_EQ(pdfi::annotation_color(annot, "/C", &out), c.given) << c.entry;
    const gfx::Color4f want = c.given ? c.expect : untouched;
    EXPECT_FLOAT_EQ(out.r, want.r) << c.entry;
    EXPECT_FLOAT_EQ(out.g, want.g) << c.entry;
    EXPECT_FLOAT_EQ(out.b, want.b) << c.entry;
    EXPECT_FLOAT_EQ(out.a, want.a) << c.entry;
  }
  // The paint carries 8-bit channels; an unusable /C keeps the black default.
  struct Stroke {
    const char* entry;
    const char* colour;
  };
  // A channel of 0.5 becomes byte 128 on its way through the paint, hence 128 / 255 = 0.502 where
  // the direct reading above gives exactly 0.5.
  const Stroke strokes[] = {{"[]", "color=(0 0 0 1)"},
                            {"[0.5]", "color=(0.502 0.502 0.502 1)"},
                            {"[0 0 0 1]", "color=(0 0 0 1)"},
                            {"[2 -1 0.5]", "color=(1 0 0.502 1)"}};
  for (const Stroke& s : strokes) {
    // With neither /BS nor /Border the width is the default of 1, so the square has exactly one
    // stroke to read the colour from.
    const auto st = lines_with(synth_trace(std::string("<< /Subtype /Square /Rect [10 10 50 30] /C ") + s.entry + " >>"),
                               "stroke-path");
    ASSERT_EQ(st.size(), 1u) << s.entry;
    EXPECT_NE(st[0].find(s.colour), std::string::npos) << s.entry << ": " << st[0];
  }
}

// /W in /BS wins over /Border, even when it is negative: -3 beside a /Border of 4 gives 0, not 4.
// The third number of /Border is consulted only when /BS offers no /W, and the default of 1
// applies when that is unusable too.
TEST(AnnotSynth, BorderWidths) {
  struct Case {
    const char* dict;
    double width;
  };
  // In the case with /BS 5 both sources fail in turn: the number is not a dictionary, and the
  // third entry of /Border is a string, which leaves the default.
  const Case cases[] = {
      {"<< >>", 1},
      {"<< /BS << /W 0 >> >>", 0},
      {"<< /BS << /W -3 >> /Border [0 0 4] >>", 0},
      {"<< /BS << /W 2.5 >> /Border [0 0 4] >>", 2.5},
      {"<< /Border [0 0 4] >>", 4},
      {"<< /Border [0 0 -1] >>", 0},
      {"<< /BS << /S /D >> /Border [0 0 3] >>", 3},  // /BS without /W falls through
      {"<< /BS 5 /Border [0 0 (x)] >>", 1},
      {"<< /Border [0 0] >>", 1},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(pdfi::border_width(QPDFObjectHandle::parse(c.dict)), c.width) << c.dict;
}

TEST(AnnotSynth, SquareAndCircleBorders) {
  // A zero (or negative) border: the interior alone, no outline.
  for (const char* bs : {"<< /W 0 >>", "<< /W -3 >>"}) {
    const std::string t = synth_trace(std::string("<< /Subtype /Square /Rect [10 10 50 30] /IC [1 0 0] /BS ") + bs + " >>");
    const auto fills = lines_with(t, "fill-path");
    ASSERT_EQ(fills.size(), 1u) << t;
    EXPECT_NE(fills[0].find("color=(1 0 0 1)"), std::string::npos);
    // With no border there is no inset either, so the interior reaches the corner of /Rect itself.
    EXPECT_NE(fills[0].find("L50 30"), std::string::npos) << fills[0];
    EXPECT_TRUE(lines_with(t, "stroke-path").empty()) << t;
  }
  // /Border [0 0 4]: the outline is 4 wide on the rectangle inset by 2; no /IC, no fill.
  std::string t = synth_trace("<< /Subtype /Square /Rect [10 10 50 30] /Border [0 0 4] >>");
  EXPECT_TRUE(lines_with(t, "fill-path").empty());
  auto st = lines_with(t, "stroke-path");
  ASSERT_EQ(st.size(), 1u) << t;
  EXPECT_NE(st[0].find("width=4 cap=butt join=miter"), std::string::npos) << st[0];
  // A stroke lies half on each side of its path, so insetting by half the width, 10 + 2 = 12 and
  // 50 - 2 = 48, keeps the whole 4-wide border inside /Rect.
  for (const char* corner : {"12 12", "48 12", "48 28", "12 28"}) EXPECT_NE(st[0].find(corner), std::string::npos);
  // A circle: the ellipse inscribed in the inset rectangle, interior first.
  t = synth_trace("<< /Subtype /Circle /Rect [10 10 50 30] /IC [0 1 0] /C [0 0 1] /BS << /W 2 >> >>");
  const auto fills = lines_with(t, "fill-path");
  st = lines_with(t, "stroke-path");
  ASSERT_EQ(fills.size(), 1u);
  ASSERT_EQ(st.size(), 1u);
  // Compared in the whole trace because lines_with separates the kinds. The interior has to come
  // first, or it would cover the inner half of the border.
  EXPECT_LT(t.find("fill-path"), t.find("stroke-path"));
  EXPECT_NE(fills[0].find(" C"), std::string::npos) << fills[0];  // curves, not a rectangle
  EXPECT_NE(fills[0].find("color=(0 1 0 1)"), std::string::npos);
  EXPECT_NE(st[0].find("color=(0 0 1 1)"), std::string::npos);
  // Width 2 insets the rectangle by 1 to 11..49 by 11..29, so the ellipse is centred on (30, 20)
  // and its path starts at x = 49.
  EXPECT_NE(st[0].find("M49 20"), std::string::npos) << st[0];  // rightmost point of the ellipse
}

// /L must hold exactly four numbers once other objects are dropped: five or three draw nothing,
// while [10 20 /x 90 25] is accepted.
TEST(AnnotSynth, Lines) {
  EXPECT_TRUE(lines_with(synth_trace("<< /Subtype /Line /Rect [0 0 100 10] /L [0 0 100 0 5] >>"), "stroke-path").empty());
  EXPECT_TRUE(lines_with(synth_trace("<< /Subtype /Line /Rect [0 0 100 10] /L [0 0 100] >>"), "stroke-path").empty());
  auto st = lines_with(synth_trace("<< /Subtype /Line /Rect [0 0 100 30] /L [10 20 /x 90 25] /BS << /W 0 >> >>"),
                       "stroke-path");
  ASSERT_EQ(st.size(), 1u);
  // A width of 0 is raised to 0.4 here, unlike for squares and circles, where it removes the
  // outline: a line has nothing else to show.
  EXPECT_NE(st[0].find("width=0.4 cap=round"), std::string::npos) << st[0];
  EXPECT_NE(st[0].find("path=M10 20 L90 25 "), std::string::npos) << st[0];
  EXPECT_NE(st[0].find("color=(0 0 0 1)"), std::string::npos);
  st = lines_with(synth_trace("<< /Subtype /Line /Rect [0 0 100 30] /L [10 20 90 25] /Border [0 0 3] /C [1 0 0] >>"),
                  "stroke-path");
  ASSERT_EQ(st.size(), 1u);
  EXPECT_NE(st[0].find("width=3 cap=round"), std::string::npos) << st[0];
  EXPECT_NE(st[0].find("color=(1 0 0 1)"), std::string::npos);
}

TEST(AnnotSynth, HighlightQuadrilaterals) {
  // Twelve numbers make one quadrilateral of eight, and the four left over are ignored. The points
  // come as upper left, upper right, lower left, lower right, which is not the order round the
  // outline; joining them as stored would cross the shape over itself. The height is 10, so the
  // ends bulge by 2.5, to x = 7.5 and 92.5.
  const std::string t = synth_trace(
      "<< /Subtype /Highlight /Rect [0 0 100 100] /QuadPoints [10 50 90 50 10 40 90 40 1 2 3 4] >>");
  const auto fills = lines_with(t, "fill-path");
  ASSERT_EQ(fills.size(), 1u) << t;
  // Round the outline from 3 to 1, 2 and 4, the ends bulging out by a quarter of the height.
  EXPECT_NE(fills[0].find("path=M10 40 C7.5 42.5 7.5 47.5 10 50 L90 50 C92.5 47.5 92.5 42.5 90 40 Z"),
            std::string::npos)
      << fills[0];
  EXPECT_NE(fills[0].find("color=(1 1 0 1)"), std::string::npos);
  // Multiplying keeps dark text under the highlight readable; a normal yellow fill would cover it.
  EXPECT_NE(fills[0].find("blend=multiply"), std::string::npos);
  EXPECT_TRUE(lines_with(synth_trace("<< /Subtype /Highlight /Rect [0 0 10 10] /QuadPoints [1 2 3 4 5 6 7] >>"),
                         "fill-path")
                  .empty());
  // A hostile count of quadrilaterals is cut at the limit.
  std::string quads = "[";
  // Each round adds one whole quadrilateral, ten more than allowed. The count must equal the limit
  // exactly, so the first ones are still drawn and the highlight is not dropped as a whole.
  for (std::size_t i = 0; i < pdfi::synth_limits::kMaxHighlightQuads + 10; ++i) quads += "0 1 1 1 0 0 1 0 ";
  EXPECT_EQ(lines_with(synth_trace("<< /Subtype /Highlight /Rect [0 0 10 10] /QuadPoints " + quads + "] >>"),
                       "fill-path")
                .size(),
            pdfi::synth_limits::kMaxHighlightQuads);
}

// A popup draws two fills, the body and then the title bar, and strokes its frame; a parent with a
// usable /Rect adds the connector. The parent's centre is (10, 20) and the popup's top left corner
// (100, 150).
TEST(AnnotSynth, PopupFrameAndConnector) {
  const std::string t = synth_trace("<< /Subtype /Popup /Rect [100 50 200 150] /Parent 6 0 R >>",
                                    "<< /Subtype /Text /Rect [0 0 20 40] >>");
  const auto fills = lines_with(t, "fill-path");
  const auto st = lines_with(t, "stroke-path");
  ASSERT_EQ(fills.size(), 2u) << t;
  ASSERT_EQ(st.size(), 2u) << t;
  // The connector from the parent's centre to the top-left corner comes first.
  EXPECT_NE(st[0].find("width=0.75 cap=butt"), std::string::npos);
  EXPECT_NE(st[0].find("path=M10 20 L100 150 "), std::string::npos) << st[0];
  EXPECT_NE(st[0].find("color=(0.549 0.4706 0.2353 1)"), std::string::npos) << st[0];
  EXPECT_NE(fills[0].find("color=(1 0.9882 0.8392 1)"), std::string::npos) << fills[0];
  EXPECT_NE(fills[1].find("color=(1 0.8941 0.4784 1)"), std::string::npos) << fills[1];
  EXPECT_NE(fills[1].find("134"), std::string::npos) << fills[1];  // title bar 16 high
  EXPECT_NE(st[1].find("L200 150"), std::string::npos);
  // The clip is in place even though this parent has neither title nor contents; the text tests
  // rely on it to cut off what does not fit in the popup.
  EXPECT_NE(t.find("clip-path op=intersect rule=nonzero aa=0"), std::string::npos) << t;
  // Without the parent's /Rect (or without a parent) there is no connector; the rest stays.
  for (const std::string& parent : {std::string("<< /Subtype /Text /T (x) >>"), std::string("null")}) {
    // The single stroke left is the frame, which shows that the connector alone depends on the
    // parent's rectangle.
    const std::string u = synth_trace("<< /Subtype /Popup /Rect [100 50 200 150] >>", parent);
    EXPECT_EQ(lines_with(u, "stroke-path").size(), 1u) << u;
    EXPECT_EQ(lines_with(u, "fill-path").size(), 2u) << u;
  }
}

// The bar is 0.28 of the popup's height but at most 16, and the text 0.62 of the bar but at least
// 6: a height of 20 gives 0.28 x 20 = 5.6 and the minimum size, a height of 100 gives 16 and 9.92.
TEST(AnnotSynth, PopupTitleSizes) {
  if (!has_typeface()) GTEST_SKIP() << "no installed Helvetica substitute";
  struct Case {
    const char* rect;
    const char* bar;  // the title bar's lower edge in the path
    const char* size;
    const char* matrix;  // translate to the baseline, y flipped, under the page matrix
  };
  // h 100: bar 16, size 9.92, baseline 150 - 16 + 3.04 + 1.7856; h 20: bar 5.6, size 6,
  // baseline 70 - 5.6 - 0.2 + 1.08.
  const Case cases[] = {{"[100 50 200 150]", " 134 ", "size=9.92 ", "m=[1 0 0 1 103 61.1744]"},
                        {"[100 50 200 70]", " 64.4 ", "size=6 ", "m=[1 0 0 1 103 134.72]"}};
  // Device y is 200 minus the baseline: 200 - 138.8256 = 61.1744 and 200 - 65.28 = 134.72. The
  // text starts 3 units inside the left edge. The positive fourth matrix entry means the flip for
  // glyphs cancels the flip of the page, so the letters stand upright.
  for (const Case& c : cases) {
    const std::string t =
        synth_trace(std::string("<< /Subtype /Popup /Rect ") + c.rect + " >>", "<< /Subtype /Text /T (Ann) >>");
    const auto glyphs = lines_with(t, "fill-glyphs");
    ASSERT_EQ(glyphs.size(), 1u) << t;
    EXPECT_NE(glyphs[0].find(c.size), std::string::npos) << glyphs[0];
    EXPECT_NE(glyphs[0].find(c.matrix), std::string::npos) << glyphs[0];
    EXPECT_NE(glyphs[0].find("color=(0 0 0 1)"), std::string::npos);
    const auto fills = lines_with(t, "fill-path");
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_NE(fills[1].find(c.bar), std::string::npos) << fills[1];
  }
}

TEST(AnnotSynth, PopupParagraphsAndDroppedLines) {
  if (!has_typeface()) GTEST_SKIP() << "no installed Helvetica substitute";
  // a CR LF b LF LF c: lines a, b, an empty line, c; baselines 72, 60.75, (49.5), 38.25 in a
  // popup 100 high (first baseline 100 - 16 - 3 - 9).
  std::string t = synth_trace("<< /Subtype /Popup /Rect [0 0 100 100] >>",
                              "<< /Subtype /Text /Contents (a\r\nb\n\nc) >>");
  auto glyphs = lines_with(t, "fill-glyphs");
  // The parent has no /T, so every glyph run is a line of the contents. The empty line draws
  // nothing but still moves the baseline by 11.25, which is why the third run sits two steps below
  // the second: 139.25 + 22.5 = 161.75.
  ASSERT_EQ(glyphs.size(), 3u) << t;
  EXPECT_NE(glyphs[0].find("size=9 "), std::string::npos);
  EXPECT_NE(glyphs[0].find("m=[1 0 0 1 3 128]"), std::string::npos) << glyphs[0];
  EXPECT_NE(glyphs[1].find("m=[1 0 0 1 3 139.25]"), std::string::npos) << glyphs[1];
  EXPECT_NE(glyphs[2].find("m=[1 0 0 1 3 161.75]"), std::string::npos) << glyphs[2];
  // Height 40: first baseline 16.8, limit -6; 16.8, 5.55 and -5.7 are drawn, then nothing.
  t = synth_trace("<< /Subtype /Popup /Rect [0 0 100 40] >>", "<< /Subtype /Text /Contents (1\r2\r3\r4\r5) >>");
  glyphs = lines_with(t, "fill-glyphs");
  ASSERT_EQ(glyphs.size(), 3u) << t;
  // A line is kept while its baseline is no lower than the limit, even below the popup's edge at
  // 0, because the tops of its letters can still show inside. -5.7 passes the limit of -6; the
  // next, -16.95, does not.
  EXPECT_NE(glyphs[2].find("m=[1 0 0 1 3 205.7]"), std::string::npos) << glyphs[2];
}

// emit tests the baseline before drawing and moves it down by 11.25 afterwards: 10 is accepted and
// leaves -1.25, which is below the bottom, so the next call is refused without moving it again.
TEST(AnnotSynth, NoteLinesStopAtTheBottom) {
  pdfi::NoteLines lines;  // no text: only the baseline walk
  lines.baseline = 10;
  lines.bottom = 0;
  EXPECT_TRUE(lines.emit("x"));
  EXPECT_DOUBLE_EQ(lines.baseline, -1.25);
  EXPECT_FALSE(lines.emit("y"));
  EXPECT_DOUBLE_EQ(lines.baseline, -1.25);
  EXPECT_FALSE(lines.emit(""));  // once full, always full
}

TEST(AnnotSynth, ParagraphsAndWordWrapping) {
  // Splitting needs no font, so it is checked before the skip below and runs on every machine.
  std::vector<std::string> paragraphs;
  pdfi::for_each_paragraph("a\r\nb\n\nc\r", [&](std::string_view p) {
    paragraphs.emplace_back(p);
    return true;
  });
  // CR LF counts as one break, two LF enclose an empty paragraph, and a break at the very end
  // leaves an empty one after it.
  EXPECT_EQ(paragraphs, (std::vector<std::string>{"a", "b", "", "c", ""}));

  const gfx::TypefacePtr face = pdfi::resolve_system_typeface("Helvetica", QPDFObjectHandle());
  if (!face) GTEST_SKIP() << "no installed Helvetica substitute";
  // Wraps `text` at size 9 and collects the lines in order. The emit callback returns true each
  // time, so wrapping is never stopped early.
  auto wrap = [&](const std::string& text, double max_width) {
    std::vector<std::string> out;
    pdfi::LineBreaker b;
    b.max_width = max_width;
    b.typeface = face;
    b.size = 9;
    b.emit = [&](const std::string& line) {
      out.push_back(line);
      return true;
    };
    pdfi::wrap_paragraph(text, b);
    return out;
  };
  // The width is measured with the installed face rather than written down, since substitutes for
  // Helvetica differ. Going 0.01 above and below it tests the exact point where the second word
  // stops fitting.
  const double two = pdfi::note_text_width(face, "aaa bbb", 9);
  ASSERT_GT(two, 0);
  EXPECT_EQ(wrap("aaa bbb aaa", two + 0.01), (std::vector<std::string>{"aaa bbb", "aaa"}));
  EXPECT_EQ(wrap("aaa bbb aaa", two - 0.01), (std::vector<std::string>{"aaa", "bbb", "aaa"}));
  // Separators collapse; an over-long word stands alone, unbroken.
  EXPECT_EQ(wrap(" \taaa \t  bbb\t", 1000), (std::vector<std::string>{"aaa bbb"}));
  // The limit is the width of "a b", so both short words would fit on one line if the long one
  // between them did not force a break on each side.
  EXPECT_EQ(wrap("a verylongwordindeed b", pdfi::note_text_width(face, "a b", 9)),
            (std::vector<std::string>{"a", "verylongwordindeed", "b"}));
  // No positive width: no wrapping at all. An empty paragraph is one empty line.
  EXPECT_EQ(wrap("aaa bbb ccc", 0), (std::vector<std::string>{"aaa bbb ccc"}));
  EXPECT_EQ(wrap("", 50), (std::vector<std::string>{""}));
  // Separators alone still give one empty line, so a blank paragraph keeps its height in the
  // popup.
  EXPECT_EQ(wrap("   ", 50), (std::vector<std::string>{""}));
}

// Layout of a title has to stop near the right edge instead of placing all 100000 letters. At size
// 9.92 roughly ten of them fit in the 97 units left of the popup; the bounds are wide because the
// substitute face may differ.
TEST(AnnotSynth, LongTitleIsCutAtTheClip) {
  if (!has_typeface()) GTEST_SKIP() << "no installed Helvetica substitute";
  const std::string t = synth_trace("<< /Subtype /Popup /Rect [0 0 100 100] >>",
                                    "<< /Subtype /Text /T (" + std::string(100000, 'W') + ") >>");
  const auto glyphs = lines_with(t, "fill-glyphs");
  ASSERT_EQ(glyphs.size(), 1u);
  const auto n = std::count(glyphs[0].begin(), glyphs[0].end(), ',');  // one per position
  EXPECT_GT(n, 5);
  EXPECT_LT(n, 40);
}

TEST(AnnotSynth, ShapesPaintPixels) {
  // The page lists no /Annots: the two shapes are synthesized by direct calls, in object order, on
  // a white surface.
  PdfSpec spec;
  spec.objects.push_back("<< /Subtype /Square /Rect [50 50 150 150] /IC [1 0 0] /C [0 0 1] /Border [0 0 4] >>");
  spec.objects.push_back("<< /Subtype /Text /Rect [0 0 20 20] >>");
  auto doc = open_pdf(make_pdf(spec));
  ASSERT_TRUE(doc);
  auto surface = gfx::RasterSurface::make(200, 200);
  ASSERT_TRUE(surface);
  surface->canvas().clear(gfx::Color4f{1, 1, 1, 1});
  pdfi::Interp interp(*doc, &surface->canvas(), pdfi::RenderOptions{});
  // Has to succeed before any shape is drawn, as it prepares the interpreter for the page whose
  // objects are fetched below.
  ASSERT_TRUE(interp.begin_page(0));
  for (int obj : {5, 6}) {
    QPDFObjectHandle a = interp.qpdf->getObjectByID(obj, 0);
    interp.synthesize_appearance(a, info_of(a), QPDFObjectHandle::newNull());
  }
  EXPECT_EQ(surface->rgba_at(100, 100), 0xFF0000FFu);  // interior red (R G B A from the top byte)
  EXPECT_EQ(surface->rgba_at(51, 100), 0x0000FFFFu);   // the 4-wide border, x 50..54
  EXPECT_EQ(surface->rgba_at(45, 100), 0xFFFFFFFFu);   // outside
  // Row 188 is about y = 12 on the page, between the text lines at 10.304 and 13.344. Column 3
  // lies right of the outline, which ends at 2.4 + 0.45 = 2.85, and left of where the text lines
  // begin, so the pixel is pure sheet colour.
  EXPECT_EQ(surface->rgba_at(3, 188), 0xFFFF00FFu);    // the note sheet, yellow, off its lines
  EXPECT_EQ(surface->rgba_at(0, 188), 0xFFFFFFFFu);    // inside the margin
  EXPECT_TRUE(surface->cairo_ok());
}

// The bottom of the popup is a million units down, so it cannot end the layout in time; the edge
// of the canvas has to.
TEST(AnnotSynth, LayoutEndsBelowTheVisibleArea) {
  if (!has_typeface()) GTEST_SKIP() << "no installed Helvetica substitute";
  // A popup reaching far below the canvas: only the lines the canvas can show are drawn.
  std::string contents;
  for (int i = 0; i < 100000; ++i) contents += "word word\n";
  const std::string t = synth_trace("<< /Subtype /Popup /Rect [0 -1000000 100 100] >>",
                                    "<< /Subtype /Text /Contents (" + contents + ") >>");
  const auto glyphs = lines_with(t, "fill-glyphs");
  // The first baseline is 100 - 16 - 3 - 9 = 72 and each line goes 11.25 lower, so seven
  // baselines, 72 down to 4.5, are on the page. The upper bound allows a few more below the edge.
  EXPECT_GE(glyphs.size(), 7u);
  EXPECT_LE(glyphs.size(), 10u);
}

TEST(AnnotSynth, PageDrawingPlacesTheEnlargedNote) {
  // Through the annotation pass: a 4 x 6 note enlarged to 10 units about its centre (12, 13).
  PdfSpec spec;
  // Without this entry draw_page would find no annotation; the other tests bypass the list by
  // calling synthesize_appearance themselves.
  spec.page_extra = "/Annots [5 0 R]";
  spec.objects.push_back("<< /Type /Annot /Subtype /Text /Rect [10 10 14 16] >>");
  auto doc = open_pdf(make_pdf(spec));
  ASSERT_TRUE(doc);
  gfx::TraceDevice trace;
  gfx::Canvas canvas(&trace, gfx::IRect{0, 0, 200, 200});
  pdfi::RenderOptions o;
  o.draw_annotations = true;
  // The longer side decides the factor: 10 / 6 = 1.6667 turns 4 x 6 into 6.67 x 10.
  o.min_note_px = 10;
  pdfi::RenderInfo info;
  pdfi::draw_page(*doc, 0, &canvas, &o, &info);
  const auto fills = lines_with(trace.text(), "fill-path");
  ASSERT_EQ(fills.size(), 1u) << trace.text();
  // The enlargement is in the matrix, and the path keeps its own coordinates. The centre stays
  // put: 12 x 1.6667 - 8 = 12, and 208.6667 - 13 x 1.6667 = 187, which is 200 - 13.
  EXPECT_NE(fills[0].find("m=[1.6667 0 0 -1.6667 -8 208.6667]"), std::string::npos) << fills[0];
  EXPECT_NE(fills[0].find("color=(1 1 0 1)"), std::string::npos);
  EXPECT_EQ(canvas.save_count(), 1);
}

// Shapes drawn without an appearance take the annotation's /CA as a whole (the overlap of
// border and interior is not darker), as both referees build them: a half-opaque polygon and a
// square at 0.4 over a dark band were drawn opaque.
TEST(AnnotSynth, OpacityOfASynthesisedShapeAppliesToTheWhole) {
  const std::string missing = testshell::missing_tools({"mutool", "pdftoppm"});
  if (!missing.empty()) GTEST_SKIP() << "both referees are needed: " << missing;
  PdfSpec spec;
  spec.media_box = "[0 0 200 100]";
  // The dark band runs behind both shapes, so a shape drawn opaque hides it and differs clearly
  // from the referees there.
  spec.content = "0.2 0.2 0.2 rg 0 40 200 20 re f";
  spec.page_extra = "/Annots [5 0 R 6 0 R]";
  spec.objects = {
      "<< /Type /Annot /Subtype /Polygon /Rect [10 10 110 90] /Vertices [20 20 100 20 60 80] /C [1 0 0] /IC [0 0 1] "
      "/BS << /W 4 >> /CA 0.5 >>",
      "<< /Type /Annot /Subtype /Square /Rect [120 10 190 90] /C [0 0.6 0] /IC [1 1 0] /BS << /W 6 >> /CA 0.4 >>"};
  const std::string bytes = make_pdf(spec);
  const std::string dir = mupdf_compare::temp_dir("velo-annot-opacity");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/opacity.pdf";
  {
    // The referees read the PDF from disk while ours is opened from memory. The inner scope closes
    // the stream, so the file is complete before either tool starts.
    std::ofstream f(path, std::ios::binary);
    f << bytes;
  }
  auto doc = open_pdf(bytes);
  ASSERT_TRUE(doc);
  const mupdf_compare::Rgb ours = mupdf_compare::render_ours(*doc, 0, 72, nullptr, false, true);
  const mupdf_compare::Rgb refs[2] = {mupdf_compare::mutool_page(path, dir, 0, 72),
                                      block_psnr::pdftoppm_page(path, dir, 0, 72)};
  for (const mupdf_compare::Rgb& ref : refs) {
    ASSERT_TRUE(ours.ok() && ref.ok());
    // The regions are the two /Rect entries. At 72 dpi a unit is a pixel, and 10..90 on a page 100
    // high is the same range counted from the top or from the bottom.
    for (const block_psnr::Region r : {block_psnr::Region{10, 10, 110, 90}, block_psnr::Region{120, 10, 190, 90}}) {
      const block_psnr::Score s = block_psnr::score(ours, ref, r);
      // The worst block has a much lower bar than the mean, which leaves room for edges that
      // renderers smooth differently while the flat areas must agree closely.
      EXPECT_GT(s.worst, 20) << r.x0 << (&ref == &refs[0] ? " (mutool)" : " (pdftoppm)");
      EXPECT_GT(s.mean, 60) << r.x0 << (&ref == &refs[0] ? " (mutool)" : " (pdftoppm)");
    }
  }
  mupdf_compare::remove_dir(dir);
}

// A free-text annotation without an appearance shows its /Contents in its /DA font, size and
// colour, wrapped inside its rectangle from the top left, as MuPDF draws it (poppler spaces the
// lines a little otherwise: held to a looser bar); nothing was drawn.
TEST(AnnotSynth, FreeTextWithoutAnAppearanceShowsItsContents) {
  const std::string missing = testshell::missing_tools({"mutool", "pdftoppm"});
  if (!missing.empty()) GTEST_SKIP() << "both referees are needed: " << missing;
  PdfSpec spec;
  spec.media_box = "[0 0 200 100]";
  spec.page_extra = "/Annots [5 0 R 6 0 R]";
  // A border of 0 leaves no frame, so the scores measure the text alone. The two /DA strings
  // differ in size and in colour operator, rg against g, to cover both readings.
  spec.objects = {"<< /Type /Annot /Subtype /FreeText /Rect [10 40 190 90] /Border [0 0 0] /DA (/Helv 10 Tf 0 0 1 rg) "
                  "/Contents (Free text written without an appearance, long enough to wrap) >>",
                  "<< /Type /Annot /Subtype /FreeText /Rect [10 5 190 35] /Border [0 0 0] /DA (/Helv 14 Tf 0.6 g) "
                  "/Contents (Grey and larger) >>"};
  const std::string bytes = make_pdf(spec);
  const std::string dir = mupdf_compare::temp_dir("velo-free-text");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/free_text.pdf";
  {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
  }
  auto doc = open_pdf(bytes);
  ASSERT_TRUE(doc);
  pdfi::RenderInfo info;
  const mupdf_compare::Rgb ours = mupdf_compare::render_ours(*doc, 0, 144, &info, false, true);
  // Confirms that both texts came from synthesis, not from some other way of drawing them.
  EXPECT_EQ(info.annots_synthesized, 2);
  const mupdf_compare::Rgb mu = mupdf_compare::mutool_page(path, dir, 0, 144);
  const mupdf_compare::Rgb pp = block_psnr::pdftoppm_page(path, dir, 0, 144);
  ASSERT_TRUE(ours.ok() && mu.ok() && pp.ok());
  // At 144 dpi a unit is two pixels and rows count from the top: /Rect [10 40 190 90] becomes
  // columns 20..380 and rows (100 - 90) x 2 = 20 to (100 - 40) x 2 = 120.
  for (const block_psnr::Region r : {block_psnr::Region{20, 20, 380, 120}, block_psnr::Region{20, 130, 380, 190}}) {
    const block_psnr::Score m = block_psnr::score(ours, mu, r), p = block_psnr::score(ours, pp, r);
    std::printf("free text at %d: %.1f/%.1f dB against mutool, %.1f/%.1f against pdftoppm\n", r.y0, m.worst, m.mean,
                p.worst, p.mean);
    EXPECT_GT(m.worst, 15) << r.y0;
    EXPECT_GT(m.mean, 40) << r.y0;
    // Only the mean is held against pdftoppm; its worst block is printed but not tested, since
    // slightly shifted lines can spoil a single block completely.
    EXPECT_GT(p.mean, 25) << r.y0;
  }
  mupdf_compare::remove_dir(dir);
}

// No pixel is checked here. Each entry only has to return with the save stack balanced and cairo
// free of errors, whatever the geometry, width or text.
TEST(AnnotSynth, HostileEntriesLeaveTheCanvasSound) {
  std::string many_quads = "[";
  for (int i = 0; i < 5000; ++i) many_quads += "0 1 1 1 0 0 1 0 ";
  many_quads += "]";
  const std::string annots[] = {
      "<< /Subtype /Text /Rect [-1e300 -1e300 1e300 1e300] /C [1e999 -1e999 0.5] >>",
      "<< /Subtype /Square /Rect [0 0 100 100] /BS << /W 1e300 >> /IC [0 0 1] >>",
      "<< /Subtype /Circle /Rect [0 0 100 100] /Border [0 0 1e-300] /C [0.2] >>",
      "<< /Subtype /Line /Rect [0 0 1 1] /L [0 0 1e300 -1e300] /BS << /W 1e300 >> >>",
      "<< /Subtype /Highlight /Rect [0 0 200 200] /QuadPoints " + many_quads + " >>",
      "<< /Subtype /Popup /Rect [-1e300 -1e300 1e300 1e300] >>",
      "<< /Subtype /Popup /Rect [0 0 4 4] >>",
  };
  // The contents combine one word of 5000 letters, which cannot be broken, with a tab and mixed
  // line ends, so wrapping and splitting are both strained.
  const std::string parent = "<< /Subtype /Text /Rect [0 0 1e300 (x)] /T <FEFF00410000> /Contents (" +
                             std::string(5000, 'x') + " a\tb\r\r\n) >>";
  // Every annotation gets its own document, surface and interpreter, because a cairo error sticks
  // to its context and would otherwise be blamed on the entries that follow.
  for (const std::string& a : annots) {
    PdfSpec spec;
    spec.objects.push_back(a);
    spec.objects.push_back(parent);
    auto doc = open_pdf(make_pdf(spec));
    ASSERT_TRUE(doc);
    auto surface = gfx::RasterSurface::make(200, 200);
    ASSERT_TRUE(surface);
    pdfi::Interp interp(*doc, &surface->canvas(), pdfi::RenderOptions{});
    ASSERT_TRUE(interp.begin_page(0));
    QPDFObjectHandle h = interp.qpdf->getObjectByID(5, 0);
    interp.synthesize_appearance(h, info_of(h), interp.qpdf->getObjectByID(6, 0));
    // 1 is the depth of a canvas with nothing saved. The message is cut to 60 characters because
    // the highlight entry carries 5000 quadrilaterals.
    EXPECT_EQ(surface->canvas().save_count(), 1) << a.substr(0, 60);
    EXPECT_TRUE(surface->cairo_ok()) << a.substr(0, 60);
  }
}
