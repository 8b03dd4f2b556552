// Page fragments of small scripted pages: ids, live paths and their attributes, paint, clips,
// baked objects and their rectangles, text outlines and annotations.
#include <gtest/gtest.h>

#include <string>

#include "pdf/interp/font_typeface.h"
#include "projection/paint.h"
#include "projection/proxy.h"
#include "projection_test_util.h"

namespace {

using projtest::count_of;
using projtest::element_with;

using projtest::kRenderer;

// Projects one page with the shared renderer id and the column layout, and returns the page group.
// The expectation is non-fatal, so after a failed projection the caller still gets whatever was
// written and its own checks fail too.
std::string project(pdfm::Doc& doc, std::string* defs = nullptr, int page = 0) {
  std::string group, d;
  EXPECT_TRUE(pdfp::project_page(doc, kRenderer, page, pdfp::kLayoutColumn, 6, true, &group, &d));
  // The definitions go to a local string first, because project_page is handed a string for them
  // even when the caller passes null and has no use for them.
  if (defs) *defs = d;
  return group;
}

// The extra objects are numbered from 5 in the order given, so resources refer to the first as 5 0
// R and the second as 6 0 R. The document ends with this call; a test that has to inspect or edit
// it opens its own.
std::string project_content(const std::string& content, const std::string& resources = "<< >>",
                            const std::vector<std::string>& extra = {}, std::string* defs = nullptr) {
  auto doc = projtest::open_one_page(resources, content, extra);
  return project(*doc, defs);
}

// The first live path element.
std::string first_path(const std::string& group) {
  // An empty result means that no live path was written. Clip outlines are not picked up by
  // mistake, because they go to the definitions and not to the page group.
  const size_t at = group.find("<path");
  if (at == std::string::npos) return {};
  return group.substr(at, group.find("/>", at) + 2 - at);
}

using projtest::kHelvetica;

}  // namespace

TEST(Projector, PageGroupAndIdsWithGaps) {
  auto doc = projtest::open_one_page("<< >>", "q 1 0 0 rg 0 0 100 50 re f Q 2 w 10 20 m 30 40 l S");
  const std::string g = project(*doc);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // page matrix turns PDF's upward y into downward y as 792 - y. The text is compared exactly,
  // down to the negative zero.
  EXPECT_EQ(g.rfind("  <g class=\"lumo-pdf-page\" data-pdf-page=\"p0\" transform=\"translate(0, 0)\" "
                    "data-pdf-pagem=\"1 0 0 -1 -0 792\">\n    <rect x=\"0\" y=\"0\" width=\"612\" height=\"792\" "
                    "fill=\"#ffffff\" stroke=\"none\" data-lumo-locked=\"true\"/>\n",
                    0),
            0u);
  EXPECT_EQ(g.substr(g.size() - 7), "  </g>\n");
  // q and rg form a state run (p0/0) before the first path (p0/1); Q and w another (p0/2).
  const auto oids = projtest::attr_values(g, "data-pdf-oid");
  // State runs use up a number but write no element, which is why p0/0 and p0/2 are missing here.
  // Ids are positions in the segmentation, not a count of the elements written.
  EXPECT_EQ(oids, (std::vector<std::string>{"p0/1", "p0/3"}));
  EXPECT_EQ(projtest::attr_values(g, "data-lumo-nid"), (std::vector<std::string>{"pdf:p0/1", "pdf:p0/3"}));
}

TEST(Projector, PlaceholderAndUnparsableContent) {
  auto doc = projtest::open_one_page("<< >>", "0 0 10 10 re f");
  std::string group, defs;
  // With the content flag false the page is only a placeholder: the opening tag, the white
  // rectangle and the closing tag, one line each, hence three newlines.
  ASSERT_TRUE(pdfp::project_page(*doc, kRenderer, 0, 0, 6, false, &group, &defs));
  EXPECT_EQ(count_of(group, "\n"), 3u);
  EXPECT_EQ(count_of(group, "<path"), 0u);
  // A page whose /Contents is neither a stream nor an array: the rectangle alone.
  auto bad = projtest::open_bytes(testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 >>"}));
  std::string full;
  ASSERT_TRUE(pdfp::project_page(*bad, kRenderer, 0, 0, 6, true, &full, &defs));
  // Both documents have a single 612 by 792 page at the same place in the layout, so a page with
  // unusable contents must match the placeholder byte for byte. It still counts as a success,
  // unlike the page index past the end below.
  EXPECT_EQ(full, group);
  EXPECT_FALSE(pdfp::project_page(*bad, kRenderer, 3, 0, 6, true, &full, &defs));
}

TEST(Projector, LivePathAttributes) {
  // Coordinates stay in user space and the transform carries the matrix: with the CTM 2 0 0 2 10
  // 20 the page flip gives y = 792 - (2y + 20), so the offset is 772. A miter limit of 4 is left
  // out because it is SVG's default, while PDF's default of 10 must be written. A zero width is a
  // hairline in PDF but invisible in SVG, so it becomes a non-scaling width of 1. Operators with
  // bad or too few operands are skipped and the path goes on.
  const struct {
    const char* content;
    // Most of these strings begin with a space so that they match a whole attribute name and not
    // the tail of a longer one.
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"0 0 1 RG 3 w 10 20 m 30 40 l S",
       {" d=\"M 10 20 L 30 40\"", " fill=\"none\"", " stroke=\"#0000ff\"", " stroke-width=\"3\"",
        " transform=\"matrix(1 0 0 -1 0 792)\"", " stroke-miterlimit=\"10\""},
       {"vector-effect", "fill-rule", "stroke-dasharray", "style="}},
      {"0 0 100 50 re f", {" d=\"M 0 0 L 100 0 L 100 50 L 0 50 Z\"", " fill=\"#000000\"", " stroke=\"none\""},
       {"stroke-width"}},
      {"1 2 m 3 4 5 6 v S", {" d=\"M 1 2 C 1 2 3 4 5 6\""}, {}},
      {"1 2 m 3 4 5 6 y S", {" d=\"M 1 2 C 3 4 5 6 5 6\""}, {}},
      {"0 0 m 10 0 l 10 10 l h b", {" d=\"M 0 0 L 10 0 L 10 10 Z\""}, {"Z Z"}},
      {"0 0 m 10 0 l 10 10 l b", {" d=\"M 0 0 L 10 0 L 10 10 Z\""}, {}},
      {"0 0 m 10 0 l 10 10 l f*", {" fill-rule=\"evenodd\""}, {}},
      {"0 w 0 0 m 10 0 l S", {" stroke-width=\"1\"", " vector-effect=\"non-scaling-stroke\""}, {}},
      {"0.5 w 0 0 m 10 0 l S", {" stroke-width=\"0.5\""}, {"vector-effect"}},
      {"[0 0] 0 d 0 0 m 10 0 l S", {}, {"stroke-dash"}},
      {"[3 2] 1 d 0 0 m 10 0 l S", {" stroke-dasharray=\"3,2\"", " stroke-dashoffset=\"1\""}, {}},
      {"1 j 0 0 m 10 0 l S", {" stroke-linejoin=\"round\""}, {"miterlimit"}},
      {"4 M 0 0 m 10 0 l S", {}, {"miterlimit"}},
      {"1 J 2 j 0 0 m 10 0 l S", {" stroke-linecap=\"round\"", " stroke-linejoin=\"bevel\""}, {}},
      {"7 J 0 0 m 10 0 l S", {}, {"linecap"}},
      {"0 0 m 10 0 l /n 0 l 5 l 5 5 l S", {" d=\"M 0 0 L 10 0 L 5 5\""}, {}},
      {"+4 5. m 10 0 l S", {" d=\"M 4 5 L 10 0\""}, {}},
      {"2 0 0 2 10 20 cm 0.5 0 m 1 1 l S", {" transform=\"matrix(2 0 0 -2 10 772)\""}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string path = first_path(project_content(c.content));
    // This has to stop the test, since every check for an absent attribute would pass on an empty
    // string.
    ASSERT_FALSE(path.empty());
    for (const auto& p : c.present) EXPECT_NE(path.find(p), std::string::npos) << p << "\n" << path;
    for (const auto& a : c.absent) EXPECT_EQ(path.find(a), std::string::npos) << a << "\n" << path;
  }
}

TEST(Projector, UnpaintedPathsWriteNothing) {
  // The first path is ended by n without a clip, and the second never reaches a painting operator
  // before the stream ends. Neither may leave a live element or a picture.
  const std::string g = project_content("0 0 10 10 re n 5 5 m 6 6 l");
  EXPECT_EQ(count_of(g, "<path"), 0u);
  EXPECT_EQ(count_of(g, "lumo-pdf-baked"), 0u);
}

TEST(Projector, GraphicsStateAlphaBlendAndDescriptor) {
  const std::string res =
      "<< /ExtGState << /GS1 << /ca 0.5 /CA 0.25 /BM /Multiply >> /GS2 << /BM [/Screen /Normal] >> "
      "/GS3 << /BM 5 /ca (x) >> >> >>";
  // The baseline has no gs operator: the descriptor spells out full opacity and normal blending,
  // while the opacity attributes are left out at their default of 1.
  const std::string before = first_path(project_content("1 0 0 rg 0 0 10 10 re f", res));
  EXPECT_NE(before.find(" data-pdf-paint=\"f=DeviceRGB(1,0,0) s=none af=1 as=1 bm=/Normal\""), std::string::npos);
  EXPECT_EQ(before.find("fill-opacity"), std::string::npos);
  // B fills and strokes, so both paints count. No stroke colour was set, so it is the initial
  // black, DeviceGray(0). The lower-case /ca applies to fills and the upper-case /CA to strokes.
  const std::string after = first_path(project_content("/GS1 gs 1 0 0 rg 0 0 10 10 re B", res));
  EXPECT_NE(after.find(" data-pdf-paint=\"f=DeviceRGB(1,0,0) s=DeviceGray(0) af=0.5 as=0.25 bm=/Multiply gs=/GS1\""),
            std::string::npos)
      << after;
  EXPECT_NE(after.find(" fill-opacity=\"0.5\""), std::string::npos);
  EXPECT_NE(after.find(" stroke-opacity=\"0.25\""), std::string::npos);
  EXPECT_NE(after.find(" style=\"mix-blend-mode:multiply\""), std::string::npos);
  // A blend mode may be an array of names in order of preference; here the first, /Screen, is
  // taken.
  EXPECT_NE(first_path(project_content("/GS2 gs 0 0 10 10 re f", res)).find("mix-blend-mode:screen"),
            std::string::npos);
  // A blend mode that is a number and an alpha that is a string have the wrong types. Both are
  // ignored, and the object keeps normal blending and full opacity.
  const std::string odd = first_path(project_content("/GS3 gs 0 0 10 10 re f", res));
  EXPECT_EQ(odd.find("style="), std::string::npos);
  EXPECT_EQ(odd.find("fill-opacity"), std::string::npos);
}

TEST(Projector, PaintColoursAndSpaceAttributes) {
  // /CS0: a Separation with an exponential tint transform to RGB (1, 0, 0) at full tint.
  const std::string res =
      "<< /ColorSpace << /CS0 5 0 R /CS1 /DeviceRGB /CS2 [/ICCBased 6 0 R] >> >>";
  // These become objects 5 and 6, which /CS0 and /CS2 refer to. The ICC stream holds no real
  // profile, yet its three components must still come out as plain RGB.
  const std::vector<std::string> extra = {
      "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>]",
      testpdf::stream_obj("/N 3 /Alternate /DeviceRGB", "not a profile")};
  // A half tint lies midway between white and red, (1, 0.5, 0.5), which is #ff8080. The se:
  // attributes keep the original space and components that a hex colour can't hold, so device
  // colours have none. /CS1 is only a name for DeviceRGB: the name shows up in the descriptor, but
  // no se: attributes follow.
  struct Case {
    const char* content;
    const char* fill;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"0.5 g", "#808080", {}, {"se:"}},
      {"1 0 0 rg", "#ff0000", {}, {"se:"}},
      {"/CS0 cs 0.5 scn",
       "#ff8080",
       {" data-pdf-paint=\"f=Separation(0.5)@/CS0 s=none", " se:fill-space=\"Separation\"", " se:fill-comps=\"0.5\"",
        " se:fill-cs=\"/CS0\""},
       {"se:stroke"}},
      {"/CS1 cs 0 1 0 scn", "#00ff00", {"@/CS1"}, {"se:"}},
      {"/CS2 cs 0 0 1 scn", "#0000ff", {" se:fill-space=\"ICCBased\"", " se:fill-comps=\"0 0 1\""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string path = first_path(project_content(std::string(c.content) + " 0 0 10 10 re f", res, extra));
    EXPECT_NE(path.find(std::string(" fill=\"") + c.fill + "\""), std::string::npos) << path;
    for (const auto& p : c.present) EXPECT_NE(path.find(p), std::string::npos) << p << "\n" << path;
    for (const auto& a : c.absent) EXPECT_EQ(path.find(a), std::string::npos) << a << "\n" << path;
  }
}

TEST(Projector, IndirectColourSpacesAreEvaluatedOncePerColour) {
  auto doc = projtest::open_one_page(
      "<< /ColorSpace << /CS0 5 0 R >> >>", "/CS0 cs 0.5 scn 0 0 10 10 re f 20 0 10 10 re f 1 scn 40 0 10 10 re f",
      {"[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 1] /N 1 >>]"});
  // The projector is built by hand, not through project(), so that its colour cache can be looked
  // at after the page is written.
  pdfp::Projector projector(*doc, kRenderer, 0, 6);
  const auto placements = pdfp::layout_pages(*doc, 0, 6);
  std::string group, defs;
  pdfp::project_page_into(projector, placements[0], true, &group, &defs);
  // Three rectangles use only two distinct tints, so the second one at 0.5 must reuse the first
  // entry. The key joins the colour space's object number and generation with the components.
  ASSERT_EQ(projector.colour_cache.size(), 2u);
  EXPECT_EQ(projector.colour_cache.begin()->first, "5_0|0.5");
  EXPECT_EQ(count_of(group, " fill=\"#8080ff\""), 2u);
  EXPECT_EQ(count_of(group, " fill=\"#0000ff\""), 1u);
}

TEST(Projector, Approximations) {
  // Builds a paint with nothing but a kind and components, so the results rest on no document or
  // colour space definition.
  auto paint = [](pdfc::CsSpace kind, std::vector<double> comps) {
    pdfc::Paint p;
    p.kind = kind;
    p.comps = std::move(comps);
    return p;
  };
  // Starts as true so that the exact grey below has to clear it; a function that left the flag
  // alone would fail.
  bool approx = true;
  EXPECT_EQ(pdfp::approximate_colour(paint(pdfc::CsSpace::DeviceGray, {0.5}), &approx), "#808080");
  EXPECT_FALSE(approx);
  // A tint without its transform is read as an amount of ink: 1 - 0.25 = 0.75 of 255 is 191, or
  // bf. Lab uses its lightness alone, 50 of 100, and an index without its table falls back to
  // middle grey. All three are reported as approximate.
  EXPECT_EQ(pdfp::approximate_colour(paint(pdfc::CsSpace::Separation, {0.25}), &approx), "#bfbfbf");
  EXPECT_TRUE(approx);
  EXPECT_EQ(pdfp::approximate_colour(paint(pdfc::CsSpace::Lab, {50, 0, 0}), &approx), "#808080");
  EXPECT_TRUE(approx);
  EXPECT_EQ(pdfp::approximate_colour(paint(pdfc::CsSpace::Indexed, {3}), &approx), "#808080");
  EXPECT_TRUE(approx);
  // CMYK goes through the shared converter; a missing black counts as full black.
  const std::string k_only = pdfp::approximate_colour(paint(pdfc::CsSpace::DeviceCMYK, {0, 0, 0, 1}), &approx);
  EXPECT_FALSE(approx);
  EXPECT_EQ(pdfp::approximate_colour(paint(pdfc::CsSpace::DeviceCMYK, {0, 0, 0}), nullptr), k_only);
  // Takes the red byte after the hash sign. Converted black only has to be dark, not exactly 00.
  EXPECT_LT(std::stoi(k_only.substr(1, 2), nullptr, 16), 0x40);
  EXPECT_EQ(pdfp::approximate_colour(paint(pdfc::CsSpace::DeviceCMYK, {0, 0, 0, 0}), nullptr), "#ffffff");
  pdfc::Paint pattern = paint(pdfc::CsSpace::Pattern, {});
  pattern.pattern = "/P0";
  EXPECT_EQ(pdfp::paint_text(pattern, true), "Pattern(/P0)");
  EXPECT_EQ(pdfp::approximate_colour(pattern, &approx), "#808080");
  EXPECT_EQ(pdfp::hex_byte(0.5), "80");
  EXPECT_EQ(pdfp::hex_byte(-1), "00");
  EXPECT_EQ(pdfp::hex_byte(2), "ff");
  // NaN fails every comparison, so clamping alone would not be sure to catch it; it must come out
  // as 00.
  EXPECT_EQ(pdfp::hex_byte(NAN), "00");
  EXPECT_EQ(pdfp::css_blend_mode("/ColorDodge").value_or(""), "color-dodge");
  // Normal and Compatible need no CSS, so they give no value, just as an unknown name does. Names
  // are case sensitive, as PDF names are.
  EXPECT_FALSE(pdfp::css_blend_mode("/Normal"));
  EXPECT_FALSE(pdfp::css_blend_mode("/Compatible"));
  EXPECT_FALSE(pdfp::css_blend_mode("/multiply"));
}

TEST(Projector, PatternPaintIsBaked) {
  const std::string res = "<< /Pattern << /P0 5 0 R >> >>";
  const std::vector<std::string> extra = {
      "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>"};
  // Only a pattern that the operator really paints with forces a picture. In the last case the
  // fill is a pattern but S only strokes, so the path stays live.
  struct Case {
    const char* content;
    bool baked;
  } cases[] = {
      {"/Pattern cs /P0 scn 0 0 100 100 re f", true},
      {"/Pattern CS /P0 SCN 0 0 100 100 re B", true},
      {"/Pattern cs /P0 scn 0 0 100 100 re S", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string g = project_content(c.content, res, extra);
    // Only the picture's group carries this kind attribute. A live path doesn't, so the two counts
    // are always opposite.
    EXPECT_EQ(count_of(g, "data-pdf-kind=\"Path\""), c.baked ? 1u : 0u);
    EXPECT_EQ(count_of(g, "<path"), c.baked ? 0u : 1u);
  }
}

TEST(Projector, ClipGroupsFollowTheChain) {
  std::string defs;
  // Clip A (p0/1) then B (W*, p0/2): one object under both, then one under A and C.
  const std::string g = project_content(
      "q 0 0 300 300 re W n q 0 0 m 200 0 l 0 200 l h W* n 1 0 0 rg 0 0 50 50 re f 0 0 40 40 re f Q "
      "q 10 10 100 100 re W n 0 0 1 rg 0 0 60 60 re f Q Q 0 g 400 400 10 10 re f",
      "<< >>", {}, &defs);
  // Each clip is defined once, even though A applies to the objects under both inner chains.
  EXPECT_EQ(count_of(defs, "<clipPath"), 3u);
  EXPECT_NE(defs.find("  <clipPath id=\"pdfclip_p0_1\" clipPathUnits=\"userSpaceOnUse\">    <path d=\"M 0 0 L 300 0 "
                      "L 300 300 L 0 300 Z\" transform=\"matrix(1 0 0 -1 0 792)\"/></clipPath>\n"),
            std::string::npos)
      << defs;
  // Each q before a clip is a state run with its own number, so A is p0/1 and B is p0/3. The slash
  // becomes an underscore in the clip's id.
  EXPECT_NE(defs.find("id=\"pdfclip_p0_3\""), std::string::npos);
  EXPECT_NE(element_with(defs, "d", "M 0 0 L 200 0 L 0 200 Z").find("clip-rule=\"evenodd\""), std::string::npos);
  // Tags in order: open A, open B, two objects, close B, open C, object, close C, close A, object.
  std::string tags;
  // Matches only lines indented by exactly four spaces, which are the page's direct content lines.
  // Deeper image lines and the page group's own closing tag, indented by two, are passed over.
  // Skipping five characters, the newline and the spaces, leaves the line starting at its tag.
  for (size_t at = g.find("\n    <"); at != std::string::npos; at = g.find("\n    <", at + 1)) {
    const std::string line = g.substr(at + 5, g.find('\n', at + 1) - at - 5);
    if (line.rfind("</g>", 0) == 0) tags += ")";
    else if (line.find("lumo-pdf-clip") != std::string::npos) tags += "(";
    else if (line.rfind("<path", 0) == 0) tags += "o";
  }
  // A stays open while B closes and C opens; only the part of the chain that differs is closed and
  // reopened. The last object has no clip, so every group is closed before it.
  EXPECT_EQ(tags, "((oo)(o))o");
  EXPECT_EQ(count_of(g, "url(#pdfclip_p0_1)"), 1u);
}

// Clips installed without end: objects under chains past the limit are baked outside any clip
// group, and the work per object stays bounded.
TEST(Projector, EndlessClipChains) {
  std::string content = "0 0 1 rg 0 0 5 5 re f ";
  // There is no q or Q, so each clip adds to the ones before it and the chain only grows.
  for (int i = 0; i < 20000; ++i) content += "0 0 600 700 re W n ";
  for (int i = 0; i < 2000; ++i) content += "10 10 5 5 re f ";
  content += "10 10 m 20 20 l n";
  std::string defs;
  const std::string g = project_content(content, "<< >>", {}, &defs);
  // The one live path is the blue rectangle drawn before any clip. The unpainted line at the end
  // adds nothing.
  EXPECT_EQ(count_of(g, "<path"), 1u);
  EXPECT_EQ(count_of(g, "pdfaux:path:"), 2000u);
  EXPECT_EQ(count_of(g, "lumo-pdf-clip"), 0u);
  EXPECT_EQ(count_of(defs, "<clipPath"), 0u);
  // A chain at the limit is still written with its groups.
  std::string at_limit;
  for (size_t i = 0; i < pdfp::kMaxClipChain; ++i) at_limit += "0 0 600 700 re W n ";
  const std::string h = project_content(at_limit + "10 10 5 5 re f");
  // The limit is inclusive: a chain of exactly kMaxClipChain clips gets one group for each clip,
  // and its object stays live.
  EXPECT_EQ(count_of(h, "lumo-pdf-clip"), pdfp::kMaxClipChain);
  EXPECT_EQ(count_of(h, "<path"), 1u);
}

TEST(Projector, AClipWhoseOperatorsAreAllDroppedIsStillDefined) {
  std::string defs;
  // The operands of m are not numbers, so the clip path ends up empty. An empty clip hides
  // everything inside it; leaving the clip out would make the rectangle visible instead.
  const std::string g = project_content("q x y m W n 0 0 10 10 re f Q", "<< >>", {}, &defs);
  EXPECT_NE(defs.find("<path d=\"\""), std::string::npos) << defs;
  EXPECT_EQ(count_of(g, "lumo-pdf-clip"), 1u);
}

TEST(Projector, BakedObjectsAndTheirRectangles) {
  const std::string res = "<< /XObject << /Im 5 0 R >> /Shading << /Sh 6 0 R >> >>";
  const std::vector<std::string> extra = {
      testpdf::stream_obj("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8",
                          std::string(1, '\x80')),
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"};
  const std::string g = project_content(
      "q 100 0 0 50 10 20 cm /Im Do Q "     // an image: its unit square through the CTM, grown by 4
      "q 1000 0 0 50 900 20 cm /Im Do Q "   // entirely right of the page: 1x1 at the clamped corner
      "q 100 100 200 300 re W n /Sh sh Q "  // box-less: the page within its clip
      "/Sh sh",                             // box-less and unclipped: the page
      res, extra);
  const std::string image = element_with(g, "data-pdf-baked", "p0/1");
  // The image spans 10 to 110 and 20 to 70 in PDF units. Grown by 4 and flipped, x = 10 - 4 = 6, y
  // = 792 - 70 - 4 = 718, and the size is 108 by 58.
  EXPECT_NE(image.find(" data-idml-link=\"pdfobj://7/p0/1\" x=\"6\" y=\"718\" width=\"108\" height=\"58\""),
            std::string::npos)
      << image;
  EXPECT_NE(element_with(g, "data-pdf-oid", "p0/1").find("data-lumo-nid=\"pdfaux:image:p0/1\""), std::string::npos);
  EXPECT_NE(element_with(g, "data-pdf-baked", "p0/3").find(" x=\"611\" y=\"718\" width=\"1\" height=\"1\""),
            std::string::npos);
  const auto oids = projtest::attr_values(g, "data-pdf-baked");
  // The entries are indexed below, so a wrong count has to stop the test here.
  ASSERT_EQ(oids.size(), 4u);
  // The clip spans 100 to 300 by 100 to 400, so with the margin x = 96, y = 792 - 400 - 4 = 388
  // and the size is 208 by 308. The unclipped shading gets no margin because its box is cut to the
  // page.
  EXPECT_NE(element_with(g, "data-pdf-baked", oids[2]).find(" x=\"96\" y=\"388\" width=\"208\" height=\"308\""),
            std::string::npos)
      << g;
  EXPECT_NE(element_with(g, "data-pdf-baked", oids[3]).find(" x=\"0\" y=\"0\" width=\"612\" height=\"792\""),
            std::string::npos);
  EXPECT_NE(element_with(g, "data-pdf-oid", oids[3]).find("pdfaux:shading:"), std::string::npos);
}

TEST(Projector, MiterJoinsWidenTheBakedRectangle) {
  pdfc::Segmentation segs = projtest::path_segmentation({100, 100, 200, 200}, pdfc::OpCode::S);
  segs.segments[0].state.line_width = 2;
  segs.segments[0].state.miter_limit = 10;
  segs.segments[0].state.ctm = {2, 0, 0, 2, 0, 0};
  pdfp::PageRect r;
  // The stroke reach of 22 is the margin of 4 plus (miter limit - 1) times half the line width,
  // scaled by the CTM. It is added on both sides: x = 100 - 22 = 78 and width = 100 + 44 = 144.
  // The path's own bounds are not scaled again by the CTM.
  ASSERT_TRUE(pdfp::object_box(segs, 0, svgscene::Mat3{}, 1000, 1000, &r));
  // 4 + 2 * (10 - 1) * 0.5 * 2 = 22
  EXPECT_EQ(r.x, 78);
  EXPECT_EQ(r.width, 144);
  // A round join has no spikes, so only the margin of 4 remains and x = 100 - 4 = 96.
  segs.segments[0].state.line_join = 1;
  ASSERT_TRUE(pdfp::object_box(segs, 0, svgscene::Mat3{}, 1000, 1000, &r));
  EXPECT_EQ(r.x, 96);
  EXPECT_FALSE(pdfp::object_box(segs, 1, svgscene::Mat3{}, 1000, 1000, &r));
  EXPECT_FALSE(pdfp::object_box(segs, -1, svgscene::Mat3{}, 1000, 1000, &r));
  // Bounds supplied by the caller replace the segment's own. The join is still round here, so only
  // the margin is added: x = 10 - 4 = 6 and width = 10 + 8 = 18.
  const double known[4] = {10, 10, 20, 20};
  ASSERT_TRUE(pdfp::object_box(segs, 0, svgscene::Mat3{}, 1000, 1000, &r, known));
  EXPECT_EQ(r.x, 6);
  EXPECT_EQ(r.width, 18);
}

TEST(Projector, TextBecomesOutlinesOrPictures) {
  if (!pdfi::interp_font_manager()) GTEST_SKIP() << "no system fonts";
  // Has to come before the projection, since this test expects text as outlines or pictures.
  projtest::LiveTextSwitch outlines(false);
  const std::string res = "<< /Font << /F1 5 0 R /T3 6 0 R >> >>";
  const std::vector<std::string> extra = {
      kHelvetica,
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 7 0 R >> "
      "/Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar 65 /Widths [500] /FontBBox [0 0 500 500] >>",
      testpdf::stream_obj("", "500 0 d0 0 0 500 500 re f")};
  const std::string g = project_content(
      "BT /F1 20 Tf 100 700 Td 0 0 1 rg (Hello) Tj ET "  // outlines
      "BT /F1 20 Tf 100 600 Td 3 Tr (Gone) Tj ET "         // invisible: nothing
      "BT /T3 20 Tf 100 500 Td 0 Tr (AAA) Tj ET "          // Type 3: a picture
      "7 Tr BT /F1 20 Tf 100 400 Td (Clip) Tj 0 Tr (Ink) Tj ET",  // partly hidden: a picture
      res, extra);
  const std::string outline = element_with(g, "data-pdf-oid", "p0/0");
  EXPECT_EQ(outline.rfind("<path d=\"M ", 0), 0u) << outline;
  EXPECT_NE(outline.find(" data-pdf-kind=\"Text\" data-pdf-paint=\"f=DeviceRGB(0,0,1) s=none"), std::string::npos);
  EXPECT_NE(outline.find(" fill=\"#0000ff\" stroke=\"none\""), std::string::npos);
  // Glyph outlines are already written in page coordinates, so unlike other live paths they need
  // no matrix.
  EXPECT_EQ(outline.find("transform"), std::string::npos);
  // Invisible text still takes the number p0/1. The closing quote in the search keeps it from
  // matching longer ids that begin the same way.
  EXPECT_EQ(count_of(g, "p0/1\""), 0u);
  const std::string baked = element_with(g, "data-pdf-baked", "p0/2");
  ASSERT_FALSE(baked.empty()) << g;
  // Baked text without traced bounds covers the page.
  EXPECT_NE(baked.find(" x=\"0\" y=\"0\" width=\"612\" height=\"792\""), std::string::npos);
  // Partly hidden text keeps the box of all its glyphs.
  const std::string mixed = element_with(g, "data-pdf-baked", "p0/4");
  // The next check looks for something absent, so it would pass on an empty element.
  ASSERT_FALSE(mixed.empty()) << g;
  EXPECT_EQ(mixed.find(" width=\"612\""), std::string::npos) << mixed;
}

TEST(Projector, OutlineDataIsCappedPerPage) {
  if (!pdfi::interp_font_manager()) GTEST_SKIP() << "no system fonts";
  projtest::LiveTextSwitch outlines(false);
  // Lines of text whose outlines together pass the page's budget.
  std::string content;
  const std::string line(200, 'W');
  for (int i = 0; i < 400; ++i) content += "BT /F1 4 Tf 10 " + std::to_string(10 + i) + " Td (" + line + ") Tj ET ";
  const std::string g = project_content(content, "<< /Font << /F1 5 0 R >> >>", {kHelvetica});
  // On an outline the paint attribute comes right after the kind, so this counts outlines only.
  // Together with the next count it shows that going over the budget turns all 400 lines into
  // pictures, not just those after the limit was reached.
  EXPECT_EQ(count_of(g, "data-pdf-kind=\"Text\" data-pdf-paint"), 0u);
  EXPECT_EQ(count_of(g, "pdfaux:text:"), 400u);
}

TEST(Projector, AnnotationGroups) {
  // One appearance stream, object 9, is shared by all four annotations, so they differ only in
  // subtype, flags and rectangle.
  const std::string ap = testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 100 50]", "0 0 1 rg 0 0 100 50 re f");
  auto doc = projtest::open_bytes(testpdf::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 6 0 R 7 0 R 8 0 R] >>",
       testpdf::stream_obj("", "0 0 10 10 re f"),
       "<< /Type /Annot /Subtype /Square /Rect [100 100 200 150] /AP << /N 9 0 R >> >>",
       "<< /Type /Annot /Subtype /Highlight /Rect [100 300 200 350] /AP << /N 9 0 R >> >>",
       "<< /Type /Annot /Subtype /Square /F 2 /Rect [100 400 200 450] /AP << /N 9 0 R >> >>",
       "<< /Type /Annot /Subtype /Square /Rect [580 10 700 60] /AP << /N 9 0 R >> >>", ap}));
  const std::string g = project(*doc);
  // The rectangle 100 100 200 150 grows by 4 and is flipped: x = 96, y = 792 - 150 - 4 = 638, size
  // 108 by 58.
  EXPECT_NE(g.find("    <g class=\"lumo-pdf-baked\" data-pdf-kind=\"Annot\" data-pdf-oid=\"p0/a0\" data-pdf-annot=\"0\" "
                   "data-lumo-nid=\"pdfaux:annot:p0/a0\" data-lumo-locked=\"true\">\n      <image data-pdf-baked=\"p0/a0\" "
                   "data-idml-link=\"pdfobj://7/p0/a0\" x=\"96\" y=\"638\" width=\"108\" height=\"58\" "
                   "preserveAspectRatio=\"none\"/>\n    </g>\n"),
            std::string::npos)
      << g;
  // A highlight is blended with multiply so that the text under it stays readable.
  EXPECT_NE(element_with(g, "data-pdf-oid", "p0/a1").find(" style=\"mix-blend-mode: multiply;\""), std::string::npos);
  // Flag value 2 marks an annotation as hidden. It writes nothing but keeps its index, so the next
  // one is still a3.
  EXPECT_EQ(count_of(g, "p0/a2"), 0u);
  // The right edge, 700 + 4, is cut at the page width: 612 - 576 = 36. The height is untouched, 50
  // + 8 = 58.
  EXPECT_NE(element_with(g, "data-pdf-baked", "p0/a3").find(" x=\"576\" y=\"728\" width=\"36\" height=\"58\""),
            std::string::npos);
  // Annotations come after the content, with no clip group open.
  EXPECT_LT(g.find("data-pdf-oid=\"p0/0\""), g.find("p0/a0"));
}

TEST(Projector, ExcludedRangesWriteNothing) {
  auto doc = projtest::open_one_page("<< >>", "0 0 10 10 re f 20 0 10 10 re f");
  ASSERT_TRUE(doc->parse_page(0, nullptr));
  // The page has to be parsed before its content can be edited. The range covers the first two
  // operators, re and f, which make up the first rectangle. The second keeps the id p0/1, so
  // excluding content doesn't renumber what follows.
  doc->page(0).content.edit().opaque_ranges = {{0, 2}};
  const std::string g = project(*doc);
  EXPECT_EQ(projtest::attr_values(g, "data-pdf-oid"), (std::vector<std::string>{"p0/1"}));
}
