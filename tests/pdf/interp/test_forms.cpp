// Forms: budgets on forms that invoke themselves or fan out, state restored after a form, and
// optional content on XObjects and marked content.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "interp_fixture.h"

namespace {

using interp_test::PdfSpec;
using interp_test::stream_object;

std::string form(const std::string& resources, const std::string& content) {
  return stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources " + resources, content);
}

// The first line where two long traces part, or "" when they are equal (a whole-text diff of
// traces this long would take gigabytes).
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "";
  const std::size_t line = a.rfind('\n', i == 0 ? 0 : i - 1);
  const std::size_t from = line == std::string::npos ? 0 : line + 1;
  return "at byte " + std::to_string(i) + ":\n" + a.substr(from, a.find('\n', i) - from) + "\nagainst\n" +
         b.substr(from, b.find('\n', i) - from);
}

// The painting lines of a trace, without saves, restores and clips.
std::string painted(const std::string& trace) {
  std::string out;
  for (std::size_t p = 0; p < trace.size();) {
    std::size_t end = trace.find('\n', p);
    if (end == std::string::npos) end = trace.size();
    const std::string_view line(trace.data() + p, end - p);
    if (line != "save" && line != "restore" && line.substr(0, 9) != "clip-path") out.append(line).push_back('\n');
    p = end + 1;
  }
  return out;
}

using interp_test::count_of;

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
  // The other is the page's own transparent backdrop, for the blend mode.
  EXPECT_EQ(info.page_backdrops, 1);
  EXPECT_EQ(count_of(trace, "begin-layer"), 2) << trace;
}

TEST(Forms, StatesOfOneNameInEachFormApplyTheirOwnValues) {
  // Two forms name different states alike, the page a third; drawn in turns, each fill takes
  // the alpha and line width of the state its own stream named, however often they alternate.
  PdfSpec spec;
  spec.resources = "<< /XObject << /A 5 0 R /B 6 0 R >> /ExtGState << /G << /ca 0.5 /LW 7 >> >> >>";
  spec.content = "/A Do /B Do /G gs 0 0 5 5 re f /B Do /A Do /A Do /B Do 0 0 5 5 re f";
  spec.objects.push_back(stream_object(
      "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /ExtGState << /G << /ca 0.25 >> >> >>",
      "/G gs 0 0 10 10 re f"));
  spec.objects.push_back(stream_object(
      "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /ExtGState << /G 7 0 R >> >>",
      "/G gs 0 0 10 10 re f 0 0 m 5 5 l S"));
  spec.objects.push_back("<< /ca 0.75 /LW 3 >>");
  const std::string trace = interp_test::draw_trace(spec, nullptr);
  std::vector<std::string> seen;
  for (std::size_t at = trace.find("alpha="); at != std::string::npos; at = trace.find("alpha=", at + 1)) {
    const std::size_t line = trace.rfind('\n', at) + 1;
    const std::string kind = trace.substr(line, trace.find(' ', line) - line);
    const std::size_t width = trace.find("width=", line);
    std::string item = kind + " " + trace.substr(at + 6, trace.find(' ', at) - at - 6);
    if (kind == "stroke-path" && width < at) item += " w" + trace.substr(width + 6, trace.find(' ', width) - width - 6);
    seen.push_back(item);
  }
  const std::vector<std::string> expected = {
      "fill-path 0.25", "fill-path 0.75", "stroke-path 1 w3", "fill-path 0.5",  "fill-path 0.75",
      "stroke-path 1 w3", "fill-path 0.25", "fill-path 0.25", "fill-path 0.75", "stroke-path 1 w3", "fill-path 0.5"};
  EXPECT_EQ(seen, expected) << trace;
}

TEST(Forms, LongFormRunsAsItsContentWouldInline) {
  // Past the streamed-form size the form is parsed a stretch at a time while it runs: the
  // drawing equals the same content inline, state carried across stretches (a text object, a
  // clip and colours set long before their use), and a second invocation draws it again.
  std::string content = "q 0 0 150 150 re W n BT /F1 1 Tf ET 0.2 0.4 0.6 rg\n";
  for (int i = 0; i < 24000; ++i) {
    content += std::to_string(i % 190) + " " + std::to_string((i / 190) % 190) + " 2 2 re";
    content += i % 997 == 0 ? " 0.9 0 0 rg f\n" : " f\n";
  }
  content += "Q 0 1 0 rg 5 5 m 195 195 l S";
  ASSERT_GT(content.size(), 300000u);
  PdfSpec spec;
  spec.resources = "<< /XObject << /F 5 0 R >> >>";
  spec.content = "/F Do 0.5 0 0 0.5 0 0 cm /F Do";
  spec.objects.push_back(form("<< >>", content));
  pdfi::RenderInfo info;
  const std::string trace = interp_test::draw_trace(spec, &info);
  PdfSpec plain;
  plain.content = "q " + content + " Q 0.5 0 0 0.5 0 0 cm q " + content + " Q";
  pdfi::RenderInfo plain_info;
  const std::string expected = interp_test::draw_trace(plain, &plain_info);
  EXPECT_EQ(info.errors, plain_info.errors);  // the unknown font, once an invocation
  EXPECT_EQ(count_of(trace, "fill-path"), 48000);
  // The form adds its own saves and box clip; what it paints must be the same.
  EXPECT_EQ(first_difference(painted(trace), painted(expected)), "");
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

// The scan for blending over a page's resources reads every form for the first time on a page's
// first draw: it asks the safe point between its visits, and a stop there ends the draw before
// anything is drawn.
TEST(Forms, TheBlendingScanAsksTheSafePointAndCanEndTheDraw) {
  constexpr int kForms = 200;
  PdfSpec spec;
  std::string xobjects;
  for (int i = 0; i < kForms; ++i) {
    xobjects += "/F" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
    // The last one knocks out: the page blends, found only once the scan reached it.
    spec.objects.push_back(stream_object(std::string("/Type /XObject /Subtype /Form /BBox [0 0 10 10]") +
                                             (i + 1 == kForms ? " /Group << /S /Transparency /K true >>" : ""),
                                         "0 g 0 0 1 1 re f"));
  }
  spec.resources = "<< /XObject << " + xobjects + ">> >>";
  spec.content = "0 0 1 rg 0 0 10 10 re f";
  auto doc = interp_test::open_pdf(interp_test::make_pdf(spec));
  ASSERT_TRUE(doc);
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "ended at the first safe point" : "never ended");
    int asked = 0;
    gfx::TraceDevice trace;
    gfx::Canvas canvas(&trace, gfx::IRect{0, 0, 200, 200});
    pdfi::RenderOptions o;
    o.safe_point = [&] { return ++asked > 1 || !stop; };
    pdfi::RenderInfo info;
    pdfi::draw_page(*doc, 0, &canvas, &o, &info);
    if (!stop) {
      // The content's three operators, and the scan's own.
      EXPECT_GT(asked, 3 + 1) << "the blending scan has no safe point";
      EXPECT_EQ(info.page_backdrops, 1);
      EXPECT_EQ(count_of(trace.text(), "fill-path"), 1);
    } else {
      EXPECT_EQ(asked, 1) << "the draw went on past a safe point that ended it";
      EXPECT_EQ(info.page_backdrops, 0);
      EXPECT_EQ(count_of(trace.text(), "fill-path"), 0);
    }
  }
}

}  // namespace
