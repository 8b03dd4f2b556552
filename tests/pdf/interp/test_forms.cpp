// Forms: budgets on forms that invoke themselves or fan out, state restored after a form, and
// optional content on XObjects and marked content.
#include <gtest/gtest.h>

#include <string>

#include "interp_fixture.h"

namespace {

using interp_test::PdfSpec;
using interp_test::stream_object;

std::string form(const std::string& resources, const std::string& content) {
  return stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources " + resources, content);
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(Forms, SelfInvokingFormIsCutAtTheFirstRepetition) {
  PdfSpec spec;
  spec.resources = "<< /XObject << /F 5 0 R >> >>";
  spec.content = "/F Do";
  spec.objects.push_back(form("<< /XObject << /F 5 0 R >> >>", "0 0 1 rg 0 0 10 10 re f /F Do /F Do"));
  pdfi::RenderInfo info;
  interp_test::draw_trace(spec, &info);
  EXPECT_GE(info.budget_forms, 1);
  EXPECT_LT(info.ops_executed, 100);
}

TEST(Forms, FanOutBombStopsAtTheRunBudget) {
  // Ten forms each invoking the next ten times: ten billion runs without a budget.
  PdfSpec spec;
  spec.resources = "<< /XObject << /F 5 0 R >> >>";
  spec.content = "/F Do";
  for (int i = 0; i < 10; ++i) {
    const std::string next = std::to_string(6 + i);
    std::string content = "0 0 1 1 re f ";
    for (int k = 0; k < 10; ++k) content += "/N Do ";
    spec.objects.push_back(form(i < 9 ? "<< /XObject << /N " + next + " 0 R >> >>" : "<< >>", content));
  }
  pdfi::RenderInfo info;
  interp_test::draw_trace(spec, &info);
  EXPECT_GE(info.budget_forms, 1);
  EXPECT_GT(info.operators_not_run, 0);
  EXPECT_LT(info.ops_executed, 2000000);
}

TEST(Forms, NestingStopsAtThirteenLevels) {
  // Fourteen forms, each filling a rectangle of its own width and invoking the next.
  PdfSpec spec;
  spec.resources = "<< /XObject << /F 5 0 R >> >>";
  spec.content = "/F Do";
  for (int i = 0; i < 14; ++i) {
    const std::string rect = "0 0 " + std::to_string(101 + i) + " 1 re f ";
    spec.objects.push_back(form(i < 13 ? "<< /XObject << /F " + std::to_string(6 + i) + " 0 R >> >>" : "<< >>",
                                rect + (i < 13 ? "/F Do" : "")));
  }
  pdfi::RenderInfo info;
  const std::string trace = interp_test::draw_trace(spec, &info);
  EXPECT_EQ(info.budget_forms, 1);
  EXPECT_NE(trace.find("113"), std::string::npos);  // the thirteenth form drew
  EXPECT_EQ(trace.find("114"), std::string::npos);  // the fourteenth did not run
}

TEST(Forms, UnbalancedStateInsideAFormEndsWithIt) {
  PdfSpec spec;
  spec.resources = "<< /XObject << /F 5 0 R >> >>";
  spec.content = "/F Do 1 0 0 rg 0 0 10 10 re f";
  spec.objects.push_back(form("<< >>", "q q 5 0 0 5 0 0 cm 0 0 20 20 re W n"));
  pdfi::RenderInfo info;
  std::string trace = interp_test::draw_trace(spec, &info);
  // After the form the red square is drawn under the page matrix and without the form's clip.
  EXPECT_EQ(info.errors, 0);
  PdfSpec plain = spec;
  plain.content = "1 0 0 rg 0 0 10 10 re f";
  std::string expected = interp_test::draw_trace(plain);
  const std::string tail = trace.substr(trace.rfind("fill-path"));
  EXPECT_EQ(tail, expected.substr(expected.rfind("fill-path")));
}

TEST(Forms, TransparencyGroupOpensOneLayer) {
  PdfSpec spec;
  spec.resources = "<< /XObject << /F 5 0 R >> /ExtGState << /A << /ca 0.5 /BM /Multiply >> >> >>";
  spec.content = "/A gs /F Do";
  spec.objects.push_back(stream_object(
      "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /K true >>",
      "1 0 0 rg 0 0 50 50 re f"));
  pdfi::RenderInfo info;
  const std::string trace = interp_test::draw_trace(spec, &info);
  EXPECT_EQ(info.group_layers, 1);
  EXPECT_EQ(info.blend_modes_set, 1);
  EXPECT_EQ(count_of(trace, "begin-layer"), 1) << trace;
}

struct OcCase {
  const char* name;
  const char* d_config;  // the default configuration's entries
  const char* props;     // the properties of the marked content
  bool visible;
};

TEST(OptionalContent, DefaultConfigurationAndMembershipPolicies) {
  const OcCase kCases[] = {
      {"group on by default", "", "7 0 R", true},
      {"group off", "/OFF [7 0 R]", "7 0 R", false},
      {"base off", "/BaseState /OFF", "7 0 R", false},
      {"base off, listed on", "/BaseState /OFF /ON [7 0 R]", "7 0 R", true},
      {"AnyOn with one on", "/OFF [7 0 R]", "<< /Type /OCMD /OCGs [7 0 R 8 0 R] >>", true},
      {"AllOn with one off", "/OFF [7 0 R]", "<< /Type /OCMD /OCGs [7 0 R 8 0 R] /P /AllOn >>", false},
      {"AnyOff with one off", "/OFF [7 0 R]", "<< /Type /OCMD /OCGs [7 0 R 8 0 R] /P /AnyOff >>", true},
      {"AllOff with one on", "/OFF [7 0 R]", "<< /Type /OCMD /OCGs [7 0 R 8 0 R] /P /AllOff >>", false},
      {"VE Not off", "/OFF [7 0 R]", "<< /Type /OCMD /VE [/Not 7 0 R] >>", true},
      {"VE And", "/OFF [7 0 R]", "<< /Type /OCMD /VE [/And 7 0 R 8 0 R] >>", false},
  };
  for (const OcCase& c : kCases) {
    SCOPED_TRACE(c.name);
    for (bool as_xobject : {false, true}) {
      PdfSpec spec;
      spec.objects.push_back("<< /Type /Catalog >>");  // 5: unused
      spec.objects.push_back("<< >>");                 // 6: unused
      spec.objects.push_back("<< /Type /OCG /Name (A) >>");
      spec.objects.push_back("<< /Type /OCG /Name (B) >>");
      const std::string props = std::string(c.props);
      if (as_xobject) {
        spec.objects.push_back(stream_object(
            "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /OC " + props, "0 0 50 50 re f"));
        spec.resources = "<< /XObject << /X 9 0 R >> >>";
        spec.content = "/X Do";
      } else {
        spec.resources = "<< /Properties << /P " + props + " >> >>";
        spec.content = "/OC /P BDC 0 0 50 50 re f EMC";
      }
      std::string pdf = interp_test::make_pdf(spec);
      const std::string cat = "<< /Type /Catalog /Pages 2 0 R >>";
      pdf.replace(pdf.find(cat), cat.size(),
                  "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [7 0 R 8 0 R] /D << " +
                      std::string(c.d_config) + " >> >> >>");
      // Rewrite the cross-reference offsets by reopening through qpdf's repair: the document
      // model recovers a shifted table.
      auto doc = interp_test::open_pdf(pdf);
      ASSERT_TRUE(doc);
      gfx::TraceDevice trace;
      gfx::Canvas canvas(&trace, gfx::IRect{0, 0, 200, 200});
      pdfi::RenderInfo info;
      pdfi::draw_page(*doc, 0, &canvas, nullptr, &info);
      EXPECT_EQ(count_of(trace.text(), "fill-path") > 0, c.visible) << (as_xobject ? "xobject" : "marked content");
    }
  }
}

}  // namespace
