// velotool fields, the form edit steps and render --script, checked against qpdf --json,
// mutool show and pdftoppm on real forms and on small fixtures built here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "foundation/json.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

using testshell::capture;
using velotest::member;
using velotest::parse_json;
using velowin::JsonValue;

using testshell::q;
std::string corpus(const std::string& name) { return testcorpus::corpus_path(name); }

// All three programs are required even by tests that use just one or two of them, so a machine
// lacking any one skips the whole fixture instead of failing.
bool form_tools_present() {
  return testshell::tool_exists("qpdf") && testshell::tool_exists("mutool") && testshell::tool_exists("pdftoppm");
}

// Gives each test its own temporary directory, so fixed names such as script.json cannot clash
// between tests. A skip or a failed ASSERT in SetUp keeps the test body from running, but
// GoogleTest still calls TearDown, which then passes on whatever dir_ holds, possibly an empty
// string.
class Forms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!form_tools_present()) GTEST_SKIP() << "qpdf, mutool or pdftoppm is not installed";
    dir_ = testshell::temp_dir("velo-forms");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { testshell::remove_dir(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // The stream is a temporary, so it is flushed and closed at the end of its statement, before the
  // path is handed to another process. Binary mode keeps the bytes as given, which matters for the
  // PDF fixtures.
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }
  // Runs `edit FILE SCRIPT -o OUT`; the parsed report.
  JsonValue edit(const std::string& file, const std::string& steps, const std::string& out, int want_exit = 0) {
    // Each call overwrites the same script.json, so a test that needs a script later writes it
    // under another name, as fill.json is.
    const std::string script = write("script.json", steps);
    auto r = velotest::run_velotool("edit " + q(file) + " " + q(script) + " -o " + q(out));
    // A run with refused steps exits with 1 but still prints a report, so tests of refusals pass
    // want_exit 1 and read the messages. EXPECT is used because ASSERT cannot return from a
    // function that yields a value.
    EXPECT_EQ(r.exit_code, want_exit) << r.out;
    return parse_json(r.out);
  }
  // The extra text is appended unquoted, so it must begin with a space, and any path in it must
  // already be quoted by the caller.
  JsonValue fields(const std::string& file, const std::string& extra = "") {
    auto r = velotest::run_velotool("fields " + q(file) + extra);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return parse_json(r.out);
  }

  std::string dir_;
};

// qpdf's view of the form: one entry per widget, keyed here by full name (the first wins).
struct QpdfField {
  std::string type;
  std::string value;  // "u:" strings without the prefix, names as they are, "" for none
  // One appearance state per widget, in the order qpdf lists them. A radio group with four buttons
  // therefore gives four entries under one name.
  std::vector<std::string> states;
};

// Widgets with the same full name share one record: type and value are assigned again for each
// widget, while states grows by one. A name that qpdf does not list has no entry, and looking it
// up with [] yields an empty record.
std::map<std::string, QpdfField> qpdf_fields(const std::string& file) {
  const JsonValue j = parse_json(capture("qpdf --json --json-key=acroform " + q(file)));
  std::map<std::string, QpdfField> out;
  for (const JsonValue& f : member(member(j, "acroform"), "fields").items) {
    QpdfField& rec = out[member(f, "fullname").text];
    rec.type = member(f, "fieldtype").text;
    std::string v = member(f, "value").text;
    if (v.rfind("u:", 0) == 0) v = v.substr(2);
    rec.value = v;
    rec.states.push_back(member(member(f, "annotation"), "appearancestate").text);
  }
  return out;
}

// Returns a pointer into fields_json, so the caller must keep that value in a variable for as long
// as the pointer is used. The first match is returned, or null if no field has the name.
const JsonValue* field_of(const JsonValue& fields_json, const std::string& name) {
  for (const JsonValue& f : member(fields_json, "fields").items)
    if (member(f, "name").text == name) return &f;
  return nullptr;
}

// Dark pixels of a PPM inside a PDF rectangle (inset by two pixels) of a page `height` high,
// drawn at 72 dpi.
int dark_pixels(const std::string& ppm, double height, double x0, double y0, double x1, double y1) {
  std::string bytes;
  // The result -1 means that no count could be made. It fails both kinds of check made on it,
  // equal to 0 and greater than 20, so a missing drawing cannot pass for a blank one.
  if (!testshell::read_file(ppm, &bytes)) return -1;
  int w = 0, h = 0, maxval = 0, used = 0;
  // %n stores how many bytes the header took but is not counted in the return value, so 3 means
  // that width, height and maximum were all read.
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3) return -1;
  // Exactly one whitespace byte separates the header from the pixel data in a binary PPM.
  const size_t start = static_cast<size_t>(used) + 1;
  int n = 0;
  // PDF y grows upwards while image rows grow downwards, so the top edge y1 gives the first row.
  // With height 842, y0 388.3 and y1 402.5 the loop covers rows 441 to 450.
  for (int y = static_cast<int>(height - y1) + 2; y < static_cast<int>(height - y0) - 2; ++y) {
    for (int x = static_cast<int>(x0) + 2; x < static_cast<int>(x1) - 2; ++x) {
      const size_t i = start + (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
      if (i + 2 >= bytes.size()) return -1;
      // The casts matter where char is signed: a white byte would otherwise count as -1 and make
      // white pixels look dark.
      const int sum = static_cast<unsigned char>(bytes[i]) + static_cast<unsigned char>(bytes[i + 1]) +
                      static_cast<unsigned char>(bytes[i + 2]);
      // Dark means an average channel value below 128. Pure red, with a sum of 255, counts, while
      // a grey of 128 in each channel sums to 384 and does not.
      if (sum < 3 * 128) ++n;
    }
  }
  return n;
}

// With -singlefile pdftoppm adds no page number, so the drawing is exactly stem.ppm. Its exit
// status is not looked at, so each call needs a fresh stem, or a failed run could leave an older
// drawing to be counted.
int poppler_dark(const std::string& pdf, const std::string& stem, double height, double x0, double y0, double x1,
                 double y1) {
  capture("pdftoppm -r 72 -f 1 -l 1 -singlefile " + q(pdf) + " " + q(stem));
  return dark_pixels(stem + ".ppm", height, x0, y0, x1, y1);
}

TEST_F(Forms, FieldsAgreeWithQpdf) {
  VELO_REQUIRE_CORPUS();
  for (const char* name : {"qpdf/sample-form.pdf", "qpdf/need-appearances.pdf", "qpdf/form-filled-with-atril.pdf",
                           "pdfjs/resetform.pdf", "pdfjs/160F-2019.pdf"}) {
    const std::map<std::string, QpdfField> referee = qpdf_fields(corpus(name));
    const JsonValue ours = fields(corpus(name));
    EXPECT_TRUE(member(ours, "acro_form").boolean) << name;
    std::set<std::string> seen;
    for (const JsonValue& f : member(ours, "fields").items) {
      const std::string full = member(f, "name").text;
      if (!seen.insert(full).second) continue;  // repeated names: qpdf keys them once too
      auto it = referee.find(full);
      // This has to be an ASSERT because the next lines dereference the iterator.
      ASSERT_NE(it, referee.end()) << name << ": " << full;
      EXPECT_EQ(member(f, "ft").text, it->second.type) << name << ": " << full;
      EXPECT_EQ(member(f, "value").text, it->second.value) << name << ": " << full;
    }
    // The loop proves that each of our names is known to qpdf. Equal counts add the other
    // direction, that qpdf has no field we failed to list.
    EXPECT_EQ(seen.size(), referee.size()) << name;
  }
}

TEST_F(Forms, FillSampleFormSavedAndDrawnBeforeSaving) {
  VELO_REQUIRE_CORPUS();
  const std::string file = corpus("qpdf/sample-form.pdf");
  // The J delimiter is needed because the value ends in a parenthesis followed by a quote, which
  // would close a plain raw string early.
  const std::string steps = R"J([{"op":"fill-field","field":"Address 1 Text Box","value":"Grüße (1)"}])J";
  const JsonValue report = edit(file, steps, path("filled.pdf"));
  const JsonValue& entry = member(report, "steps").items.at(0);
  EXPECT_TRUE(member(entry, "ok").boolean);
  EXPECT_EQ(member(entry, "label").text, "Fill Form Field");
  EXPECT_EQ(member(entry, "missing_glyphs").number, 0);
  EXPECT_EQ(member(entry, "appearances").number, 1);
  EXPECT_EQ(qpdf_fields(path("filled.pdf"))["Address 1 Text Box"].value, "Grüße (1)");
  // Starting at -1 keeps the check from passing if no exit status is stored.
  int status = -1;
  capture("qpdf --check " + q(path("filled.pdf")) + " > /dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);

  // The widget's /Rect on an A4 page (842 high).
  const double r[4] = {165.7, 388.3, 315.7, 402.5};
  // The field must be blank at first, otherwise the dark pixels counted after the fill would prove
  // nothing.
  EXPECT_EQ(poppler_dark(file, path("before"), 842, r[0], r[1], r[2], r[3]), 0);
  EXPECT_GT(poppler_dark(path("filled.pdf"), path("after"), 842, r[0], r[1], r[2], r[3]), 20);
  const std::string script = write("fill.json", steps);
  // This renders the original file, not filled.pdf, so the text can only come from applying the
  // script in memory.
  auto drawn = velotest::run_velotool("render " + q(file) + " --page 1 --script " + q(script) + " -o " +
                                      q(path("ours.ppm")));
  ASSERT_EQ(drawn.exit_code, 0) << drawn.out;
  EXPECT_GT(dark_pixels(path("ours.ppm"), 842, r[0], r[1], r[2], r[3]), 20);
  // Drawing the same file again without the script shows that the scripted render left it
  // unchanged on disk.
  auto plain = velotest::run_velotool("render " + q(file) + " --page 1 -o " + q(path("plain.ppm")));
  ASSERT_EQ(plain.exit_code, 0);
  EXPECT_EQ(dark_pixels(path("plain.ppm"), 842, r[0], r[1], r[2], r[3]), 0);
}

TEST_F(Forms, TextWidgetCombMaxLenAndReadOnly) {
  VELO_REQUIRE_CORPUS();
  const std::string prefix = "formulier1[0].#subform[0].";
  // The expected exit code is 1 because two steps are refused: ABCDEFGHIJK has 11 characters
  // against a limit of 10, and Tekstveld5 is read-only.
  const JsonValue report = edit(corpus("pdfjs/annotation-text-widget.pdf"),
                                R"([{"op":"fill-field","field":")" + prefix + R"(Tekstveld6[0]","value":"ABC"},
                                    {"op":"fill-field","field":")" + prefix + R"(Tekstveld2[0]","value":"ABCDEFGHIJK"},
                                    {"op":"fill-field","field":")" + prefix + R"(Tekstveld5[0]","value":"x"}])",
                                path("text.pdf"), 1);
  const std::vector<JsonValue>& steps = member(report, "steps").items;
  // The size is asserted first because the steps are then indexed without a bounds check.
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_TRUE(member(steps[0], "ok").boolean);
  EXPECT_EQ(member(steps[1], "message").text,
            "pdf: fill field: the value is 11 characters and the field's /MaxLen is 10");
  // The three escaped bytes are the UTF-8 form of a long dash. The space after them also ends the
  // last escape, which would otherwise take in any hex digits that follow.
  EXPECT_EQ(member(steps[2], "message").text,
            "pdf: fill field: \"" + prefix + "Tekstveld5[0]\" cannot be filled \xE2\x80\x94 the field is /Ff ReadOnly");
  // The saved file (written although a step was refused) holds the comb value.
  EXPECT_EQ(qpdf_fields(path("text.pdf"))[prefix + "Tekstveld6[0]"].value, "ABC");
}

TEST_F(Forms, CheckBoxAndRadioOnResetForm) {
  VELO_REQUIRE_CORPUS();
  // Widget indices start at 0, so widget 2 is the third button, and /Choice3 appears in the third
  // place of the states below.
  const JsonValue report = edit(corpus("pdfjs/resetform.pdf"),
                                R"([{"op":"check-box","field":"Check Box7"},
                                    {"op":"select-radio","field":"Group11","widget":2}])",
                                path("buttons.pdf"));
  EXPECT_EQ(member(member(report, "steps").items.at(1), "label").text, "Select Radio Button");
  std::map<std::string, QpdfField> f = qpdf_fields(path("buttons.pdf"));
  EXPECT_EQ(f["Check Box7"].value, "/Yes");
  EXPECT_EQ(f["Check Box7"].states, (std::vector<std::string>{"/Yes"}));
  EXPECT_EQ(f["Group11"].value, "/Choice3");
  EXPECT_EQ(f["Group11"].states, (std::vector<std::string>{"/Off", "/Off", "/Choice3", "/Off"}));
}

TEST_F(Forms, FixtureBoxWithoutAppearancesCheckedTwice) {
  // The references show that objects are numbered from 1 in list order, so the widget is object 5.
  // It has no /AP, /AS or /V, which leaves the edit to create both the drawing and the state.
  const std::string file = write(
      "box.pdf", testpdf::make_pdf({
                     "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ 5 0 R ] >> >>",
                     "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Contents 4 0 R /Annots [ 5 0 R ] >>",
                     testpdf::stream_obj("", ""),
                     "<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /F 4 /Rect [ 50 50 90 90 ] /P 3 0 R >>",
                 }));
  // Without "on" the step toggles the box. The sequence is therefore checked, unchecked, checked,
  // as the three labels confirm, and the saved file must end in the checked state.
  const JsonValue report = edit(file,
                                R"([{"op":"check-box","field":"box","on":true},{"op":"check-box","field":"box"},
                                    {"op":"check-box","field":"box"}])",
                                path("box-out.pdf"));
  const std::vector<JsonValue>& steps = member(report, "steps").items;
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(member(steps[0], "label").text, "Check Box");
  EXPECT_EQ(member(steps[1], "label").text, "Uncheck Box");
  EXPECT_EQ(member(steps[2], "label").text, "Check Box");
  const std::string shown = capture("mutool show " + q(path("box-out.pdf")) + " 5");
  EXPECT_NE(shown.find("/AS /Yes"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/Off "), std::string::npos) << shown;
  EXPECT_NE(shown.find("/Yes "), std::string::npos) << shown;
  EXPECT_NE(shown.find("/V /Yes"), std::string::npos) << shown;
  // After the inset the 40 point square leaves 36 by 36 pixels, so the border of the rectangle
  // itself is not counted.
  EXPECT_GT(poppler_dark(path("box-out.pdf"), path("box"), 200, 50, 50, 90, 90), 20);
  EXPECT_EQ(poppler_dark(file, path("box0"), 200, 50, 50, 90, 90), 0);
}

TEST_F(Forms, MultiSelectListAndRefusedChoices) {
  VELO_REQUIRE_CORPUS();
  const std::string prefix = "formulier1[0].#subform[0].";
  // Only the first step succeeds. The second asks for two options in a single-select list and the
  // third names a combo field, hence exit code 1.
  const JsonValue report = edit(corpus("pdfjs/annotation-choice-widget.pdf"),
                                R"([{"op":"select-choice","field":")" + prefix + R"(Keuzelijst2[0]","options":[0,2]},
                                    {"op":"select-choice","field":")" + prefix + R"(Keuzelijst1[0]","options":[0,2]},
                                    {"op":"select-choice","field":")" + prefix + R"(Vervolgkeuzelijst1[0]","options":[0]}])",
                                path("choice.pdf"), 1);
  const std::vector<JsonValue>& steps = member(report, "steps").items;
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(member(steps[0], "label").text, "Select List Option");
  EXPECT_EQ(member(steps[1], "message").text,
            "pdf: select list option: the field has no MultiSelect flag, so only one option can be selected");
  EXPECT_EQ(member(steps[2], "message").text,
            "pdf: select list option: \"" + prefix + "Vervolgkeuzelijst1[0]\" is a combo field, not a list box");
  const std::string shown = capture("mutool show " + q(path("choice.pdf")) + " 62");
  // Options count from 0, so [0,2] selects the first and third entries. /V holds their values and
  // /I their indices, and the two must agree.
  EXPECT_NE(shown.find("/V [ (Lorem) (Dolor) ]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/I [ 0 2 ]"), std::string::npos) << shown;
}

TEST_F(Forms, ResetFormWithUndo) {
  VELO_REQUIRE_CORPUS();
  // The list is kept without its square brackets so that the second run can append an undo step to
  // the same five.
  const std::string fills = R"({"op":"fill-field","field":"Text1","value":"one"},
                               {"op":"fill-field","field":"Text2","value":"two"},
                               {"op":"check-box","field":"Check Box7","on":true},
                               {"op":"check-box","field":"Check Box8","on":true},
                               {"op":"reset-form","button":"Button15"})";
  const JsonValue report = edit(corpus("pdfjs/resetform.pdf"), "[" + fills + "]", path("reset.pdf"));
  const JsonValue& reset = member(report, "steps").items.at(4);
  EXPECT_EQ(member(reset, "label").text, "Reset Form");
  // The button resets two of the four changed fields: Text1 and Check Box7 are cleared, while
  // Text2 and Check Box8 keep their values.
  EXPECT_EQ(member(reset, "reset_count").number, 2);
  EXPECT_EQ(member(reset, "skipped_count").number, 0);
  std::map<std::string, QpdfField> f = qpdf_fields(path("reset.pdf"));
  EXPECT_EQ(f["Text1"].value, "");
  EXPECT_EQ(f["Text2"].value, "two");
  // A reset check box goes to the name /Off, whereas a reset text field ends up with an empty
  // value.
  EXPECT_EQ(f["Check Box7"].value, "/Off");
  EXPECT_EQ(f["Check Box7"].states, (std::vector<std::string>{"/Off"}));
  EXPECT_EQ(f["Check Box8"].value, "/Yes");

  // This run starts again from the corpus file. The single undo must take back the whole reset,
  // text and check box together, and leave the earlier fills in place.
  edit(corpus("pdfjs/resetform.pdf"), "[" + fills + R"(,{"op":"undo"}])", path("undone.pdf"));
  f = qpdf_fields(path("undone.pdf"));
  EXPECT_EQ(f["Text1"].value, "one");
  EXPECT_EQ(f["Check Box7"].value, "/Yes");
  EXPECT_EQ(f["Check Box7"].states, (std::vector<std::string>{"/Yes"}));
}

TEST_F(Forms, PageOnlyWidgetTabOrderAndScript) {
  // Both widgets are in the page's /Annots, but only object 6 is in the form's /Fields. Object 5
  // can therefore be found only by walking the pages.
  const std::string file = write(
      "orphan.pdf", testpdf::make_pdf({
                        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [ 6 0 R ] /DA (/Helv 0 Tf 0 g) >> >>",
                        "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Contents 4 0 R "
                        "/Annots [ 5 0 R 6 0 R ] >>",
                        testpdf::stream_obj("", ""),
                        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (lost) /Rect [ 10 10 110 30 ] /P 3 0 R >>",
                        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (kept) /Rect [ 10 100 110 120 ] /P 3 0 R >>",
                    }));
  const JsonValue before = fields(file, " --page 1");
  const JsonValue* lost = field_of(before, "lost");
  ASSERT_NE(lost, nullptr);
  EXPECT_TRUE(member(*lost, "from_pages").boolean);
  EXPECT_FALSE(member(*field_of(before, "kept"), "from_pages").boolean);
  ASSERT_EQ(member(before, "notes").items.size(), 1u);
  // Only the start of the note is compared, so its later wording may change.
  EXPECT_EQ(member(before, "notes").items[0].text.rfind("1 widget annotation(s) are not reachable", 0), 0u);
  std::vector<std::string> order;
  for (const JsonValue& n : member(before, "tab_order").items) order.push_back(n.text);
  // The order follows /Annots, not position: "lost" comes first although it lies lower on the page
  // than "kept".
  EXPECT_EQ(order, (std::vector<std::string>{"lost", "kept"}));
  EXPECT_EQ(member(member(*lost, "widgets").items.at(0), "object").text, "5 0");

  const std::string script = write("fill.json", R"([{"op":"fill-field","field":"lost","value":"here"}])");
  // No output file is written here, so the new value is read from the document as edited in
  // memory. It also shows that a field absent from /Fields can still be filled.
  const JsonValue after = fields(file, " --script " + q(script));
  EXPECT_EQ(member(*field_of(after, "lost"), "value").text, "here");
  EXPECT_TRUE(member(*field_of(after, "lost"), "has_value").boolean);
}

}  // namespace
