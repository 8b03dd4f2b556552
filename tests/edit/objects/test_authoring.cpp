// Separator rule, authored operator text, range checks, state setters, resource names and the
// placement of state operators.
#include <gtest/gtest.h>

#include "edit/objects/authoring.h"
#include "objects_test_util.h"
#include "pdf/model/pdf_string.h"

namespace {

using pdfw::Refusal;
using pdfw::StateKind;

pdfc::ContentList parse(const std::string& text) { return pdfc::parse_content(text); }

// Pages that cannot be segmented give no objects, and count as balanced marked content.
TEST(Authoring, SegmentsOfPagesThatCannotBeRead) {
  auto doc = objtest::open_bytes(testpdf::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 12 >>", testpdf::stream_obj("", "0 0 1 1 re f")}));
  ASSERT_EQ(pdfw::segment_page(*doc, 0).segments.size(), 1u);
  for (int page : {-1, 1, 2}) {
    const pdfc::Segmentation segs = pdfw::segment_page(*doc, page);
    EXPECT_TRUE(segs.segments.empty()) << page;
    EXPECT_TRUE(segs.mc_spans.empty()) << page;
    EXPECT_TRUE(segs.mc_balanced) << page;
  }
}

TEST(Authoring, RegularCharactersAndSeparator) {
  for (unsigned char c : std::string("\0\t\n\f\r %()/<>[]{}", 17)) EXPECT_FALSE(pdfw::is_regular_char(c)) << int(c);
  for (unsigned char c : std::string("aZ09.-*'\"\x80\xff")) EXPECT_TRUE(pdfw::is_regular_char(c)) << int(c);
  struct Case {
    const char* left;
    const char* right;
    bool need;
  } cases[] = {{"f", "q\n", true},     {"Tj", "q", true},  {"f\n", "q", false}, {"f", "\nq", false},
               {"f", "/GS0 gs", false}, {"f", "[1] 0 d", false}, {"", "q", false}, {"f", "", false},
               {"(a)", "q", false}};
  for (const Case& c : cases) EXPECT_EQ(pdfw::needs_separator(c.left, c.right), c.need) << c.left << "|" << c.right;
}

TEST(Authoring, ParseAuthored) {
  std::vector<pdfc::Op> ops;
  ASSERT_TRUE(pdfw::parse_authored("q\n1 0 0 rg\n", &ops));
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[1].code, pdfc::OpCode::rg);
  EXPECT_FALSE(pdfw::parse_authored("1 0 0 rg 5", &ops));  // an operand without its operator
  EXPECT_FALSE(pdfw::parse_authored("", &ops));
  EXPECT_FALSE(pdfw::parse_authored("  \n", &ops));
  EXPECT_FALSE(pdfw::parse_authored("[1 2 0 d\n", &ops));  // unbalanced array

  const pdfc::ContentList list = parse("0 0 10 10 re f");
  ASSERT_TRUE(pdfw::parse_authored_after("q\n", list, 1, &ops));
  EXPECT_EQ(ops[0].text, "\nq\n");
  ASSERT_TRUE(pdfw::parse_authored_after("q\n", list, -1, &ops));
  EXPECT_EQ(ops[0].text, "q\n");
  ASSERT_TRUE(pdfw::parse_authored_after("/GS0 gs\n", list, 1, &ops));
  EXPECT_EQ(ops[0].text, "/GS0 gs\n");
}

TEST(Authoring, LiteralStringsAndBaseFontNames) {
  EXPECT_EQ(pdfm::pdf_literal_string("a(\n", pdfm::LiteralEscapes::Octal), "(a\\(\\012)");
  EXPECT_EQ(pdfw::embedded_base_name("Noto Sans+Bold!"), "NotoSansBold");
  EXPECT_EQ(pdfw::embedded_base_name("My-Font_1.2"), "My-Font_1.2");
  EXPECT_EQ(pdfw::embedded_base_name(" +*!& "), "LMEmbeddedFont");
  EXPECT_EQ(pdfw::embedded_base_name(""), "LMEmbeddedFont");
}

TEST(Authoring, BalanceAndMarkedContent) {
  const pdfc::ContentList list = parse("q\nQ\nQ\nq\n");
  EXPECT_TRUE(pdfw::q_balanced(list, 0, 2));
  EXPECT_TRUE(pdfw::q_balanced(list, 1, 1));
  EXPECT_FALSE(pdfw::q_balanced(list, 1, 3));  // Q before q
  EXPECT_FALSE(pdfw::q_balanced(list, 3, 4));

  // 0 BDC, 1-3 path, 4 EMC, 5-6 path.
  const pdfc::ContentList mc = parse("/P <</MCID 0>> BDC\n0 0 m 1 1 l S\nEMC\n0 0 5 5 re f\n");
  const pdfc::Segmentation segs = pdfc::segment(mc, pdfc::SegmentContext{});
  ASSERT_TRUE(segs.mc_balanced);
  EXPECT_FALSE(pdfw::mc_crosses_range(mc, segs, 1, 4));  // inside the span
  EXPECT_FALSE(pdfw::mc_crosses_range(mc, segs, 0, 5));  // the whole span
  EXPECT_FALSE(pdfw::mc_crosses_range(mc, segs, 5, 7));  // after it
  EXPECT_TRUE(pdfw::mc_crosses_range(mc, segs, 0, 2));   // opens inside, closes after
  EXPECT_TRUE(pdfw::mc_crosses_range(mc, segs, 3, 5));   // closes inside
  // A page whose marked content is unbalanced: any marked-content operator inside counts, and a
  // span never closed ends after every operator.
  const pdfc::ContentList stray = parse("EMC\n0 0 m 1 1 l S\n/Q BMC\n0 0 5 5 re f\n");
  const pdfc::Segmentation ss = pdfc::segment(stray, pdfc::SegmentContext{});
  ASSERT_FALSE(ss.mc_balanced);
  EXPECT_TRUE(pdfw::mc_crosses_range(stray, ss, 0, 1));
  EXPECT_FALSE(pdfw::mc_crosses_range(stray, ss, 1, 4));
  EXPECT_TRUE(pdfw::mc_crosses_range(stray, ss, 4, 5));
  EXPECT_FALSE(pdfw::mc_crosses_range(stray, ss, 5, 7));
  EXPECT_FALSE(pdfw::mc_crosses_range(stray, ss, 0, 0));
}

TEST(Authoring, LastStateSetter) {
  // 0 rg, 1 q, 2 rg, 3 w, 4 Q, 5 G, 6 re, 7 f
  const pdfc::ContentList list = parse("1 0 0 rg\nq\n0 1 0 rg\n2 w\nQ\n0.5 G\n0 0 1 1 re\nf\n");
  EXPECT_EQ(pdfw::last_state_setter(list, 7, StateKind::fill_colour), 0);  // the setter inside q..Q is gone
  EXPECT_EQ(pdfw::last_state_setter(list, 4, StateKind::fill_colour), 2);
  EXPECT_EQ(pdfw::last_state_setter(list, 7, StateKind::stroke_colour), 5);
  EXPECT_EQ(pdfw::last_state_setter(list, 7, StateKind::line_width), -1);
  EXPECT_EQ(pdfw::last_state_setter(list, 4, StateKind::line_width), 3);
  EXPECT_EQ(pdfw::last_state_setter(list, 7, StateKind::ext_gstate), -1);
  EXPECT_EQ(pdfw::last_state_setter(parse("Q\nQ\n1 g\n0 0 m\n"), 3, StateKind::fill_colour), 2);
}

TEST(Authoring, FreeResourceNames) {
  pdfi::ResMap map;
  EXPECT_EQ(pdfw::free_resource_name(map, pdfw::kImageNamePrefix), "/LM_Im0");
  map["/LM_Im0"] = {};
  map["/LM_Fm0"] = {};
  map["/LM_Im2"] = {};
  EXPECT_EQ(pdfw::free_resource_name(map, pdfw::kImageNamePrefix), "/LM_Im1");
  EXPECT_EQ(pdfw::free_resource_name(map, pdfw::kFormNamePrefix), "/LM_Fm1");
  EXPECT_EQ(pdfw::free_resource_name(map, pdfw::kExtGStateNamePrefix), "/LM_GS0");
}

// Fill colour edits on the path `target` of `content`: which placement lands, and the content.
struct Placement {
  const char* content;
  const char* target;
  int state_edit;
  const char* expect;
};

TEST(Authoring, StateOperatorsTakeTheFirstPlacementThatKeepsOthersUnchanged) {
  const Placement cases[] = {
      // Nothing after the object relies on the setter: it is replaced.
      {"1 0 0 rg\n0 0 10 10 re f\n", "p0/1", 1, "0 0 1 rg\n0 0 10 10 re f\n"},
      // An object before it shares the setter: the colour goes right before the object.
      {"1 0 0 rg\n0 0 10 10 re f\n20 20 5 5 re f\n", "p0/2", 2, "1 0 0 rg\n0 0 10 10 re f\n0 0 1 rg\n20 20 5 5 re f\n"},
      // And one after it too: the object is wrapped.
      {"1 0 0 rg\n0 0 10 10 re f\n20 20 5 5 re f\n30 30 5 5 re f\n", "p0/2", 3,
       "1 0 0 rg\n0 0 10 10 re f\nq\n0 0 1 rg\n20 20 5 5 re f\nQ\n30 30 5 5 re f\n"},
      // A setter that is part of an object is never replaced; no setter at all: inserted.
      {"0 0 10 10 re f\n", "p0/0", 2, "0 0 1 rg\n0 0 10 10 re f\n"},
  };
  for (const Placement& c : cases) {
    auto doc = objtest::one_page(c.content);
    pdfw::Prepared prep;
    pdfw::WbResult r;
    ASSERT_TRUE(pdfw::locate_object(*doc, 0, c.target, prep, r)) << r.message;
    r = pdfw::apply_state_ops(*doc, 0, prep, "0 0 1 rg\n", StateKind::fill_colour, "Set Fill Color");
    EXPECT_TRUE(r.ok) << c.content << r.message;
    EXPECT_EQ(r.label, "Set Fill Color");
    EXPECT_EQ(r.state_edit, c.state_edit) << c.content;
    EXPECT_EQ(objtest::content_of(*doc), c.expect);
  }
}

TEST(Authoring, StateOperatorRefusals) {
  // An alpha edit never replaces an operator: it starts by inserting before the object.
  auto doc = objtest::one_page("/GS0 gs\n0 0 10 10 re f\n");
  pdfw::Prepared prep;
  pdfw::WbResult r;
  ASSERT_TRUE(pdfw::locate_object(*doc, 0, "p0/1", prep, r));
  r = pdfw::apply_state_ops(*doc, 0, prep, "/GS1 gs\n", StateKind::ext_gstate, "Set Fill Opacity");
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.state_edit, 2);

  // Text that does not parse never reaches the splice.
  doc = objtest::one_page("0 0 10 10 re f\n");
  ASSERT_TRUE(pdfw::locate_object(*doc, 0, "p0/0", prep, r));
  EXPECT_EQ(pdfw::apply_state_ops(*doc, 0, prep, "0 0 1", StateKind::fill_colour, "x").message,
            "verify-failed: authored state ops did not parse");

  // The object must be wrapped but arms a clip that later content inherits.
  doc = objtest::one_page("1 0 0 rg\n0 0 10 10 re f\n20 20 5 5 re W f\n30 30 5 5 re f\n");
  ASSERT_TRUE(pdfw::locate_object(*doc, 0, "p0/2", prep, r));
  r = pdfw::apply_state_ops(*doc, 0, prep, "0 0 1 rg\n", StateKind::fill_colour, "x");
  EXPECT_EQ(r.message, "clip-installer: object arms a clip inherited by later content");
  EXPECT_EQ(objtest::content_of(*doc), "1 0 0 rg\n0 0 10 10 re f\n20 20 5 5 re W f\n30 30 5 5 re f\n");
  EXPECT_EQ(doc->journal().steps.size(), 0u);
}

}  // namespace
