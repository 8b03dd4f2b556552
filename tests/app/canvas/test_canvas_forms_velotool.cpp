// velotool canvas with the fill-and-sign tool as a new user would: check boxes, radio buttons, list
// options and push buttons pressed, tabbed onto and toggled with Space, the saved values read back
// by qpdf; a signature spot pressed hands its spot to sign_field, and an area-mode drag hands its
// rectangle to area_dragged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/corpus.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "foundation/json.h"

using velowin::JsonValue;

namespace {

const JsonValue& member_of(const JsonValue& v, const char* key) {
  static const JsonValue none;
  const JsonValue* m = velowin::json_find_member(v, key);
  return m ? *m : none;
}

JsonValue run_canvas(const std::string& dir, const std::string& pdf, const std::string& events,
                     const std::string& out = "") {
  const std::string script = dir + "/script.json";
  std::ofstream(script) << "{\"events\":[" << events << "]}";
  int status = -1;
  const std::string text = testshell::capture("'" + std::string(VELOTOOL_PATH) + "' canvas '" + pdf + "' '" + script +
                                                  "'" + (out.empty() ? "" : " -o '" + out + "'") + " 2>/dev/null",
                                              &status);
  EXPECT_EQ(status, 0) << events;
  JsonValue v;
  std::string error;
  velowin::json_parse(text, &v, &error);
  return v;
}

// Page 1's top-left corner in the view and the view's scale, so that page points (PDF x, PDF y
// on a page of the given height) become view events.
struct ViewMap {
  double ox = 0, oy = 0, scale = 1, page_height = 792;
  ViewMap(const std::string& dir, const std::string& pdf, double height) : page_height(height) {
    const JsonValue run = run_canvas(dir, pdf, R"({"ev":"state"},{"ev":"map","doc":[[0,0],[100,100]]})");
    const JsonValue& v = member_of(member_of(run, "events").items.at(1), "view");
    ox = v.items.at(0).items.at(0).number;
    oy = v.items.at(0).items.at(1).number;
    scale = (v.items.at(1).items.at(0).number - ox) / 100;
  }
  std::string at(double x, double pdf_y) const {
    std::ostringstream s;
    s << "\"x\":" << ox + x * scale << ",\"y\":" << oy + (page_height - pdf_y) * scale;
    return s.str();
  }
  std::string point(double x, double pdf_y) const {
    std::ostringstream s;
    s << "[" << ox + x * scale << "," << oy + (page_height - pdf_y) * scale << "]";
    return s.str();
  }
};

// Steps: "click X Y" (PDF points) or "key NAME".
std::string script_of(const ViewMap& view, const std::vector<std::string>& steps) {
  std::string events = R"({"ev":"tool","id":"pdffillselect"})";
  for (const std::string& step : steps) {
    std::istringstream in(step);
    std::string verb, a;
    in >> verb >> a;
    if (verb == "click") {
      double y = 0;
      in >> y;
      events += R"(,{"ev":"click",)" + view.at(std::stod(a), y) + "}";
    } else if (verb == "key") {
      events += R"(,{"ev":"key","key":")" + a + "\"}";
    }
  }
  return events;
}

// Field full name -> value as qpdf shows it ("/Yes", "u:text"; "" when the field has none).
std::map<std::string, std::string> qpdf_values(const std::string& pdf) {
  JsonValue v;
  std::string error;
  velowin::json_parse(testshell::capture("qpdf --json --json-key=acroform '" + pdf + "' 2>/dev/null"), &v, &error);
  std::map<std::string, std::string> values;
  for (const JsonValue& f : member_of(member_of(v, "acroform"), "fields").items)
    values[member_of(f, "fullname").text] = member_of(f, "value").text;
  return values;
}

struct FormCase {
  const char* what;
  const char* file;
  double page_height;
  std::vector<std::string> steps;
  std::map<std::string, std::string> want;  // field -> value after saving
  const char* focused;                      // the field editor's field at the end
};

TEST(CanvasFormsVelotool, ButtonsListsAndCheckBoxesGiveTheirValuesInTheSavedFile) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf")) GTEST_SKIP() << "no qpdf";
  const char* sample = "qpdf/sample-form.pdf";
  const char* reset = "pdfjs/resetform.pdf";
  const std::vector<FormCase> cases = {
      {"a pressed check box turns on", sample, 842, {"click 63 183"},
       {{"Language 1 Check Box", "/Yes"}, {"Driving License Check Box", "/Yes"}}, "Language 1 Check Box"},
      {"a pressed check box that is on turns off", sample, 842, {"click 170 227"},
       {{"Driving License Check Box", "/Off"}}, "Driving License Check Box"},
      // Tab onto a check box toggles it, and Space on the focused one toggles it again.
      {"Tab onto check boxes, then Space", sample, 842, {"click 200 258", "key Tab", "key Tab", "key Space"},
       {{"Driving License Check Box", "/Off"}, {"Language 1 Check Box", "/Off"}}, "Language 1 Check Box"},
      {"a pressed radio button selects its state; Space keeps it", reset, 792, {"click 57 662", "key Space"},
       {{"Group11", "/Choice2"}}, "Group11"},
      {"a pressed list row selects its option", reset, 792, {"click 330 674"}, {{"List Box13", "u:e"}}, "List Box13"},
      // Its widget lives in an object stream: a saved copy once read the file's own copy back.
      {"a pressed check box of the reset form", reset, 792, {"click 33 687"}, {{"Check Box7", "/Yes"}}, "Check Box7"},
      // Button15's reset names Group11 and List Box13 with the exclude flag: every other field
      // is reset, Check Box7 included, and those two keep what was chosen.
      {"a pushed reset button resets all but the excluded fields", reset, 792,
       {"click 33 687", "click 57 662", "click 330 674", "click 228 590"},
       {{"Check Box7", "/Off"}, {"Group11", "/Choice2"}, {"List Box13", "u:e"}}, "Button15"},
  };
  const std::string dir = testshell::temp_dir("velo-canvas-forms");
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Copied to scratch so that nothing can reach the corpus.
    const std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
    std::filesystem::copy_file(testcorpus::corpus_path(c.file), in, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(out);
    const ViewMap view(dir, in, c.page_height);
    const JsonValue run = run_canvas(dir, in, script_of(view, c.steps), out);
    EXPECT_TRUE(member_of(run, "alerts").items.empty()) << member_of(member_of(run, "alerts").items.at(0), "title").text;
    EXPECT_EQ(member_of(member_of(member_of(run, "editors"), "field"), "name").text, c.focused);
    const auto values = qpdf_values(out);
    for (const auto& [name, value] : c.want) {
      const auto it = values.find(name);
      ASSERT_NE(it, values.end()) << name;
      EXPECT_EQ(it->second, value) << name;
    }
  }
  testshell::remove_dir(dir);
}

// A page with a signature field at PDF (72, 600)-(272, 650): top-down (72, 142), 200 x 50.
std::string signature_form() {
  return testpdf::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signer) /Rect [72 600 272 650] /P 3 0 R /F 4 >>",
  });
}

struct HookCase {
  const char* what;
  std::string events;  // after the fill-and-sign tool is chosen
  const char* hook;    // the hook expected, or "" for none of sign_field and area_dragged
  std::vector<double> rect;
};

TEST(CanvasFormsVelotool, SignatureSpotsAndAreaModeReachTheirHooks) {
  const std::string dir = testshell::temp_dir("velo-canvas-sign");
  const std::string pdf = dir + "/sign.pdf";
  std::ofstream(pdf, std::ios::binary) << signature_form();
  const ViewMap view(dir, pdf, 792);
  const std::string on_spot = R"({"ev":"click",)" + view.at(172, 625) + "}";
  const std::string drag = R"({"ev":"drag","path":[)" + view.point(100, 400) + "," + view.point(250, 300) + "]}";
  const std::vector<HookCase> cases = {
      {"a spot pressed in fill-and-sign mode", R"({"ev":"fill-sign","on":true},)" + on_spot, "sign_field",
       {72, 142, 200, 50}},
      {"outside fill-and-sign mode the spot is no button", on_spot, "", {}},
      {"an area-mode drag", R"({"ev":"area-mode","on":true},)" + drag, "area_dragged", {100, 392, 150, 100}},
      {"a drag without area mode", drag, "", {}},
  };
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.what);
    const JsonValue run = run_canvas(dir, pdf, R"({"ev":"tool","id":"pdffillselect"},)" + c.events);
    std::vector<const JsonValue*> calls;
    for (const JsonValue& h : member_of(run, "hooks").items) {
      const std::string name = member_of(h, "hook").text;
      if (name == "sign_field" || name == "area_dragged") calls.push_back(&h);
    }
    if (!*c.hook) {
      EXPECT_TRUE(calls.empty()) << member_of(*calls.at(0), "hook").text;
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(member_of(*calls[0], "hook").text, c.hook);
    const JsonValue& args = member_of(*calls[0], "args");
    std::vector<double> rect;
    if (std::string(c.hook) == "sign_field") {
      EXPECT_EQ(member_of(args, "page").number, 1);
      EXPECT_EQ(member_of(args, "field").text, "Signer");
      for (const JsonValue& n : member_of(args, "rect").items) rect.push_back(n.number);
    } else {
      ASSERT_EQ(args.items.size(), 5u);
      EXPECT_EQ(args.items[0].number, 1);
      for (size_t i = 1; i < 5; ++i) rect.push_back(args.items[i].number);
    }
    ASSERT_EQ(rect.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(rect[i], c.rect[i], 1.0) << i;
  }
  testshell::remove_dir(dir);
}

}  // namespace
