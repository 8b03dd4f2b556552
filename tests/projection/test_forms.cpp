// Form XObjects: expansion of forms that hold only paths, baking of everything else, the
// census, the content cache and the bounding-box clip.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "projection/proxy.h"
#include "projection_test_util.h"

namespace {

using projtest::count_of;

using projtest::form;

std::string project_forms(pdfm::Doc& doc, std::string* defs = nullptr) {
  std::string group, d;
  EXPECT_TRUE(pdfp::project_page(doc, 1, 0, pdfp::kLayoutColumn, 6, true, &group, &d));
  if (defs) *defs = d;
  return group;
}

const char* kForms = "<< /XObject << /Fa 5 0 R /Fb 6 0 R /Fc 7 0 R >> >>";

// Ids of objects that are baked although they sit inside an expanded form: nothing can draw
// their pictures.
size_t baked_inside_forms(const std::string& g) {
  size_t n = 0;
  for (const std::string& oid : projtest::attr_values(g, "data-pdf-baked"))
    if (std::count(oid.begin(), oid.end(), '/') > 1) ++n;
  return n;
}

// `depth` forms numbered from object 5, each painting a square and then the next as /N.
std::vector<std::string> form_chain(int depth) {
  std::vector<std::string> chain;
  for (int i = 0; i < depth; ++i) {
    const bool last = i + 1 == depth;
    chain.push_back(form(last ? "0 0 9 9 re f" : "0 0 9 9 re f /N Do",
                         last ? "" : " /Resources << /XObject << /N " + std::to_string(6 + i) + " 0 R >> >>"));
  }
  return chain;
}

}  // namespace

TEST(Forms, APathsOnlyFormDrawnOnceIsExpandedInsideItsBoxClip) {
  auto doc = projtest::open_one_page(kForms, "q 1 0 0 1 100 200 cm /Fa Do Q",
                                     {form("1 0 0 rg 0 0 50 50 re f 0 0 1 RG 0 0 m 100 100 l S"), form(""), form("")});
  std::string defs;
  const std::string g = project_forms(*doc, &defs);
  const auto oids = projtest::attr_values(g, "data-pdf-oid");
  ASSERT_EQ(oids.size(), 2u) << g;
  // The form's own segments count from 0, the colour operators before each path included.
  EXPECT_EQ(oids[0], "p0/f5_0/1");
  EXPECT_EQ(oids[1], "p0/f5_0/3");
  EXPECT_EQ(projtest::attr_values(g, "data-lumo-nid")[0], "pdf:p0/f5_0/1");
  EXPECT_NE(g.find("<g class=\"lumo-pdf-clip\" clip-path=\"url(#pdfclip_p0_1_bbox)\">"), std::string::npos);
  EXPECT_NE(defs.find("<clipPath id=\"pdfclip_p0_1_bbox\" clipPathUnits=\"userSpaceOnUse\">    <path d=\"M 0 0 L 100 0 "
                      "L 100 100 L 0 100 Z\" transform=\"matrix(1 0 0 -1 100 592)\"/>"),
            std::string::npos)
      << defs;
  // The objects keep the form's own coordinates under the form's matrix and the Do's CTM.
  EXPECT_NE(projtest::element_with(g, "data-pdf-oid", "p0/f5_0/1").find("transform=\"matrix(1 0 0 -1 100 592)\""),
            std::string::npos);
}

TEST(Forms, FormMatrixAndNestedForms) {
  auto doc = projtest::open_one_page(
      kForms, "/Fa Do",
      {form("0 0 10 10 re f /Fb Do", " /Matrix [2 0 0 2 10 10] /Resources << /XObject << /Fb 6 0 R >> >>"),
       form("5 5 m 6 6 l S"), form("")});
  const std::string g = project_forms(*doc);
  EXPECT_EQ(projtest::attr_values(g, "data-pdf-oid"), (std::vector<std::string>{"p0/f5_0/0", "p0/f5_0/f6_0/0"}));
  EXPECT_NE(projtest::element_with(g, "data-pdf-oid", "p0/f5_0/0").find("matrix(2 0 0 -2 10 782)"), std::string::npos);
  EXPECT_NE(g.find("url(#pdfclip_p0_f5_0_1_bbox)"), std::string::npos);
}

TEST(Forms, WhatCannotBeExpandedIsBakedWhole) {
  const std::string img = testpdf::stream_obj(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80");
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> forms;
    std::string resources;
    size_t baked;
  } cases[] = {
      {"drawn twice", "/Fa Do q 1 0 0 1 200 0 cm /Fa Do Q", {form("0 0 9 9 re f"), form(""), form("")}, kForms, 2},
      {"drawn again inside another form",
       "/Fa Do /Fb Do",
       {form("0 0 9 9 re f"), form("/Fa Do", " /Resources << /XObject << /Fa 5 0 R >> >>"), form("")},
       kForms,
       2},
      {"text", "/Fa Do", {form("BT /F1 9 Tf (x) Tj ET"), form(""), form("")}, kForms, 1},
      {"image", "/Fa Do", {form("/Im Do", " /Resources << /XObject << /Im 7 0 R >> >>"), form(""), img}, kForms, 1},
      {"shading", "/Fa Do", {form("/S sh"), form(""), form("")}, kForms, 1},
      {"pattern fill",
       "/Fa Do",
       {form("/Pattern cs /P scn 0 0 9 9 re f"), form(""), form("")},
       kForms,
       1},
      {"itself", "/Fa Do", {form("0 0 9 9 re f /Fa Do", " /Resources << /XObject << /Fa 5 0 R >> >>"), form(""), form("")},
       kForms, 1},
      {"unparsable", "/Fa Do", {testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Filter /FlateDecode",
                                                    "not deflated"),
                                form(""), form("")},
       kForms, 1},
      {"soft mask", "/G gs /Fa Do", {form("0 0 9 9 re f"), form(""), form("")},
       "<< /XObject << /Fa 5 0 R >> /ExtGState << /G << /SMask << /S /Luminosity /G 6 0 R >> >> >> >>", 1},
      {"unknown name", "/Nope Do", {form(""), form(""), form("")}, kForms, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = projtest::open_one_page(c.resources, c.content, c.forms);
    const std::string g = project_forms(*doc);
    EXPECT_EQ(count_of(g, "data-pdf-kind=\"FormRef\""), c.baked) << g;
    EXPECT_EQ(count_of(g, "<path"), 0u) << g;
    EXPECT_EQ(baked_inside_forms(g), 0u) << g;
  }
}

// A form that is fine alone but holds a form the page paints twice, or forms nested deeper than
// the expansion goes, is baked as a whole: its inner objects could not be drawn as pictures.
TEST(Forms, NoPictureIsLeftInsideAnExpandedForm) {
  {
    auto doc = projtest::open_one_page(
        kForms, "/Fa Do /Fb Do",
        {form("0 0 9 9 re f /Fb Do", " /Resources << /XObject << /Fb 6 0 R >> >>"), form("0 0 5 5 re f"), form("")});
    const std::string g = project_forms(*doc);
    EXPECT_EQ(count_of(g, "data-pdf-kind=\"FormRef\""), 2u) << g;
    EXPECT_EQ(baked_inside_forms(g), 0u) << g;
  }
  {
    // Five forms, each drawing the next.
    auto doc = projtest::open_one_page("<< /XObject << /N 5 0 R >> >>", "/N Do", form_chain(5));
    const std::string g = project_forms(*doc);
    EXPECT_EQ(baked_inside_forms(g), 0u) << g;
    EXPECT_EQ(count_of(g, "data-pdf-kind=\"FormRef\""), 1u) << g;
  }
  {
    // Four forms deep is still expanded in full.
    auto doc = projtest::open_one_page("<< /XObject << /N 5 0 R >> >>", "/N Do", form_chain(4));
    const std::string g = project_forms(*doc);
    EXPECT_EQ(count_of(g, "lumo-pdf-baked"), 0u) << g;
    EXPECT_EQ(count_of(g, "<path"), 4u);
    EXPECT_NE(g.find("p0/f5_0/f6_0/f7_0/f8_0/0"), std::string::npos);
  }
}

TEST(Forms, CensusCountsEveryInvocationUpToTwo) {
  // Fb is drawn twice by each of the first two walks of Fa; the third use of Fa is counted but
  // not walked, since everything below it already counts more than once.
  auto doc = projtest::open_one_page(
      kForms, "/Fa Do /Fa Do /Fa Do /Fc Do",
      {form("/Fb Do /Fb Do", " /Resources << /XObject << /Fb 6 0 R >> >>"), form(""),
       form("/Fc Do", " /Resources << /XObject << /Fc 7 0 R >> >>")});
  ASSERT_TRUE(doc->parse_page(0, nullptr));
  pdfp::Projector projector(*doc, 1, 0, 6);
  const pdfp::ResScope scope = pdfp::page_scope(doc->page(0).resources());
  pdfp::FormUses uses;
  pdfp::OpenForms open;
  projector.count_form_uses(doc->page(0).content, scope, uses, open, 0);
  EXPECT_EQ(uses[(pdfp::FormKey{5, 0})], 3);
  EXPECT_EQ(uses[(pdfp::FormKey{6, 0})], 4);
  EXPECT_EQ(uses[(pdfp::FormKey{7, 0})], 2);  // itself: counted once more, walked once
  EXPECT_TRUE(open.empty());
  EXPECT_EQ(projector.form_contents.size(), 3u);
}

// Forms that draw each other many times over: eight levels of fifty uses would be 50^8 walks.
TEST(Forms, FanOutIsBounded) {
  std::vector<std::string> chain;
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "/N Do ";
  for (int i = 0; i < 8; ++i)
    chain.push_back(form(i < 7 ? fifty : "0 0 9 9 re f",
                         i < 7 ? " /Resources << /XObject << /N " + std::to_string(6 + i) + " 0 R >> >>" : ""));
  auto doc = projtest::open_one_page("<< /XObject << /N 5 0 R >> >>", "/N Do /N Do", chain);
  const std::string g = project_forms(*doc);
  EXPECT_EQ(count_of(g, "data-pdf-kind=\"FormRef\""), 2u);
}

TEST(Forms, FormContentIsParsedOncePerProjector) {
  const std::string bad =
      testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Filter /FlateDecode", "not deflated");
  const std::string res = "<< /XObject << /Fa 7 0 R /Fb 8 0 R >> >>";
  auto doc = projtest::open_bytes(testpdf::pages_pdf({res, res}, {"/Fa Do /Fb Do", "/Fa Do /Fb Do"},
                                                     {form("0 0 9 9 re f"), bad, form("")}));
  pdfp::Projector projector(*doc, 1, 0, 6);
  std::string out;
  projector.project_document(out, nullptr);
  ASSERT_EQ(projector.form_contents.count(pdfp::FormKey{8, 0}), 1u);
  EXPECT_EQ(projector.form_contents[(pdfp::FormKey{8, 0})], nullptr);
  const auto first = projector.form_contents[(pdfp::FormKey{7, 0})];
  ASSERT_NE(first, nullptr);
  std::string again;
  projector.project_document(again, nullptr);
  EXPECT_EQ(projector.form_contents[(pdfp::FormKey{7, 0})], first);
  EXPECT_EQ(out, again);
}

TEST(Forms, FormResourcesShadowThePageAndBadCategoriesAreSkipped) {
  auto doc = projtest::open_one_page(
      "<< /XObject << /Fa 5 0 R >> /ExtGState << /G << /CA 0.5 >> >> >>", "/Fa Do",
      {form("/G gs 0 0 m 9 9 l S", " /Resources << /ExtGState << /G << /CA 0.25 >> >> /Font 3 >>"), form(""), form("")});
  const std::string g = project_forms(*doc);
  EXPECT_NE(g.find("stroke-opacity=\"0.25\""), std::string::npos) << g;
  pdfp::ResScope scope;
  QPDFObjectHandle res = QPDFObjectHandle::parse("<< /Font 3 /XObject << /A 1 >> /Properties << /P << >> >> >>");
  pdfp::fill_resource_scope(res, scope);
  EXPECT_TRUE(scope.fonts.empty());
  EXPECT_EQ(scope.xobjects.size(), 1u);
  // A form's property lists are read: its marked-content sections may name optional content.
  EXPECT_EQ(scope.properties.size(), 1u);
}

namespace {

// `n` filled squares, one operator line each pair: a long form's worth of paths.
std::string squares(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(i % 90) + " 0 9 9 re f\n";
  return s;
}

const std::string kGreyPixel = testpdf::stream_obj(
    "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80");

struct FormPage {
  const char* name;
  std::string corpus;  // a corpus file, or the page made from the fields below
  int page = 0;
  std::string resources, content;
  std::vector<std::string> objects;
  int baked_forms = -1;  // FormRef pictures the page shows, for a page made here
};

// The page's group and clip definitions with every form parsed whole, or with forms past
// `short_bytes` read in runs and judged from their first `opening` operators.
std::string project_with(pdfm::Doc& doc, int page, size_t short_bytes, size_t opening, pdfp::Projector* out = nullptr) {
  pdfp::Projector projector(doc, 1, pdfp::kLayoutColumn, 6);
  projector.short_form_bytes = short_bytes;
  projector.form_opening_ops = opening;
  std::string group, defs;
  for (const pdfp::PagePlacement& p : pdfp::layout_pages(doc, pdfp::kLayoutColumn, 6))
    if (p.page == page) pdfp::project_page_into(projector, p, true, &group, &defs);
  if (out) {
    out->form_bytes_peak = projector.form_bytes_peak;
    out->form_bytes_held = projector.form_bytes_held;
    out->form_parses_refused = projector.form_parses_refused;
  }
  return defs + group;
}

}  // namespace

// A long form read in runs and judged from its opening where that tells makes the page that
// parsing it whole makes, wherever the opening ends: real pages with figures and forms, and made
// ones where only the whole tells (an image after the paths, a translucent isolated group, a
// blend shared to the end), forms nested, drawn twice, drawing themselves, chained deep.
TEST(Forms, ALongFormReadInRunsProjectsAsParsedWhole) {
  const std::string img = " /Resources << /XObject << /I 6 0 R >> >>";
  const std::string iso = " /Group << /S /Transparency /I true >> /Resources << /ExtGState << /G << /ca 0.5 >> >> >>";
  const std::string mul = " /Resources << /ExtGState << /M << /BM /Multiply >> >> /XObject << /I 6 0 R >> >>";
  const std::string fa = "<< /XObject << /Fa 5 0 R >> >>";
  std::vector<FormPage> pages = {
      {"tracemonkey's figure", "tracemonkey.pdf", 10, "", "", {}, -1},
      {"expanded form", "bug1020858.pdf", 0, "", "", {}, -1},
      {"form", "bug852992_reduced.pdf", 0, "", "", {}, -1},
      {"big box", "bigboundingbox.pdf", 0, "", "", {}, -1},
      {"form page", "bug1019475_1.pdf", 0, "", "", {}, -1},
      {"77 forms", "bug1703683_page2_reduced.pdf", 0, "", "", {}, -1},
      {"reduced", "issue10388_reduced.pdf", 0, "", "", {}, -1},
      {"paths only", "", 0, fa, "/Fa Do", {form(squares(6000))}, 0},
      {"image first", "", 0, fa, "/Fa Do", {form("/I Do " + squares(6000), img), kGreyPixel}, 1},
      {"image last", "", 0, fa, "/Fa Do", {form(squares(3000) + "/I Do", img), kGreyPixel}, 1},
      {"isolated translucent", "", 0, fa, "/Fa Do", {form(squares(3000) + "/G gs 0 0 5 5 re f", iso)}, 1},
      {"blend to the end", "", 0, fa, "/Fa Do", {form("/M gs " + squares(3000) + "/I Do", mul), kGreyPixel}, 1},
      {"nested", "", 0, fa, "/Fa Do",
       {form(squares(3000) + "/Fb Do", " /Resources << /XObject << /Fb 6 0 R >> >>"), form(squares(3000))}, 0},
      {"nested, an image at the end", "", 0, fa, "/Fa Do",
       {form(squares(3000) + "/Fb Do", " /Resources << /XObject << /Fb 6 0 R >> >>"),
        form(squares(3000) + "/I Do", " /Resources << /XObject << /I 7 0 R >> >>"), kGreyPixel},
       1},
      {"drawn twice", "", 0, fa, "/Fa Do q 1 0 0 1 50 0 cm /Fa Do Q", {form(squares(6000))}, 2},
      {"draws itself", "", 0, fa, "/Fa Do",
       {form(squares(3000) + "/Fa Do", " /Resources << /XObject << /Fa 5 0 R >> >>")}, 1},
  };
  {
    std::vector<std::string> chain;
    for (int i = 0; i < 7; ++i)
      chain.push_back(form(squares(3000) + (i < 6 ? "/N Do" : ""),
                           i < 6 ? " /Resources << /XObject << /N " + std::to_string(6 + i) + " 0 R >> >>" : ""));
    pages.push_back({"seven deep", "", 0, "<< /XObject << /N 5 0 R >> >>", "/N Do", chain, 1});
  }
  for (const FormPage& c : pages) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<pdfm::Doc> doc;
    if (!c.corpus.empty()) {
      if (!projtest::corpus_present()) continue;
      doc = projtest::open_bytes(testpdf::read_file(projtest::corpus(c.corpus)));
    } else {
      doc = projtest::open_one_page(c.resources, c.content, c.objects);
    }
    const std::string whole = project_with(*doc, c.page, SIZE_MAX, pdfp::kFormOpeningOps);
    if (c.baked_forms >= 0) {
      EXPECT_EQ(count_of(whole, "data-pdf-kind=\"FormRef\""), size_t(c.baked_forms));
      if (c.baked_forms == 0) {
        EXPECT_GT(count_of(whole, "<path"), 6000u);
      }
    }
    for (size_t opening : {size_t{2}, size_t{7}, size_t{64}, pdfp::kFormOpeningOps})
      EXPECT_EQ(project_with(*doc, c.page, 0, opening), whole) << "opening of " << opening;
    EXPECT_EQ(project_with(*doc, c.page, pdfp::kShortFormBytes, pdfp::kFormOpeningOps), whole);
  }
}

// What a projection holds of long forms, on its own accounting: tracemonkey's figure, baked, is
// never held whole; a long form drawn in place is, unless that passes the budget, when it is
// baked instead; nothing is held once the page is made.
TEST(Forms, ALongFormIsHeldWithinTheProjectorsBudget) {
  if (projtest::corpus_present()) {
    auto doc = projtest::open_bytes(testpdf::read_file(projtest::corpus("tracemonkey.pdf")));
    pdfp::Projector whole(*doc, 1, pdfp::kLayoutColumn, 6);
    whole.short_form_bytes = SIZE_MAX;
    std::string g, d;
    pdfp::project_page_into(whole, pdfp::layout_pages(*doc, pdfp::kLayoutColumn, 6).at(10), true, &g, &d);
    size_t parsed = 0;
    for (const auto& [key, list] : whole.form_contents)
      if (list) parsed = std::max(parsed, list->approx_bytes());
    ASSERT_GT(parsed, size_t{8} << 20);
    pdfp::Projector runs(*doc, 1, 0, 0);
    project_with(*doc, 10, pdfp::kShortFormBytes, pdfp::kFormOpeningOps, &runs);
    EXPECT_LT(runs.form_bytes_peak, parsed / 4);
    EXPECT_EQ(runs.form_parses_refused, 0u);
    EXPECT_EQ(runs.form_bytes_held, 0u);
  }
  auto doc = projtest::open_one_page("<< /XObject << /Fa 5 0 R >> >>", "/Fa Do", {form(squares(6000))});
  pdfp::Projector free_run(*doc, 1, 0, 0);
  const std::string expanded = project_with(*doc, 0, pdfp::kShortFormBytes, pdfp::kFormOpeningOps, &free_run);
  EXPECT_EQ(count_of(expanded, "data-pdf-kind=\"FormRef\""), 0u);
  const size_t held = free_run.form_bytes_peak;
  ASSERT_GT(held, size_t{100} << 10);
  EXPECT_EQ(free_run.form_bytes_held, 0u);

  pdfp::Projector bounded(*doc, 1, pdfp::kLayoutColumn, 6);
  bounded.form_bytes_budget = held / 2;
  std::string group, defs;
  pdfp::project_page_into(bounded, pdfp::layout_pages(*doc, pdfp::kLayoutColumn, 6).at(0), true, &group, &defs);
  EXPECT_EQ(count_of(group, "data-pdf-kind=\"FormRef\""), 1u);
  EXPECT_LE(bounded.form_bytes_peak, held / 2);
  EXPECT_GE(bounded.form_parses_refused, 1u);
  EXPECT_EQ(bounded.form_bytes_held, 0u);
}
