// velotool doc on forms, as a new user would try it: resetform.pdf filled and saved, read back
// by qpdf and drawn by pdftoppm; a read-only field refused with code 958 and nothing saved
// differently; a file without a form; the signature spots of a form page found again at their
// centres.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "common/corpus.h"
#include "common/shell.h"
#include "common/signature_form.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

using velotest::member;
using velowin::JsonValue;

// Each test works in its own scratch directory: run() writes a script there, hands it to the tool,
// and returns the exit code with the JSON the tool printed. The tests then look at two things, the
// entries under "steps", which stand in script order and are picked by index, and the PDF saved
// through "-o", which is read by other programs. TearDown removes the directory, so nothing a test
// wants to keep may live there.
class DocForms : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testshell::temp_dir("velo-doc-forms"); }
  void TearDown() override { testshell::remove_dir(dir_); }

  // `steps` must already be the text of a JSON array, since it is pasted into the script
  // unescaped. The source and script paths are put in single quotes here, but `more` goes to the
  // shell as it is, so callers quote the paths inside it. stderr is dropped to keep it out of the
  // JSON that gets parsed.
  velotest::ToolResult run(const std::string& source, const std::string& steps, const std::string& more = "") {
    const std::string script = dir_ + "/script.json";
    FILE* f = std::fopen(script.c_str(), "wb");
    const std::string text = "{\"steps\":" + steps + "}";
    std::fwrite(text.data(), 1, text.size(), f);
    // Closing flushes the buffered text to disk; the tool opens the script by name on the next
    // line.
    std::fclose(f);
    return velotest::run_velotool("doc '" + source + "' '" + script + "' " + more + " 2>/dev/null");
  }
  std::string dir_;
};

// The PPM pixels of a page-space rectangle at 72 dpi on a 792-high page.
std::string pixels(const std::string& pdf, double x0, double y0, double x1, double y1) {
  char cmd[512];
  // PDF y grows upward from the bottom edge, while pdftoppm's -y counts down from the top, so the
  // top edge of the crop is 792 - y1. A rectangle from y 700 to 720 gives -y 72 and -H 20. With no
  // output name given, pdftoppm writes the image to stdout, where capture() picks it up.
  std::snprintf(cmd, sizeof cmd, "pdftoppm -r 72 -f 1 -l 1 -x %d -y %d -W %d -H %d '%s'", int(x0), int(792 - y1),
                int(x1 - x0), int(y1 - y0), pdf.c_str());
  return testshell::capture(cmd);
}

TEST_F(DocForms, ResetFormFilledAndSaved) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("qpdf") || !testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  const std::string source = testcorpus::corpus_path("pdfjs/resetform.pdf");
  std::string steps = "[";
  // The two loops leave a trailing comma after their last entry, which the radio button step below
  // then needs. Together they make 6 + 4 + 1 = 11 steps.
  for (int i = 1; i <= 6; ++i) steps += "{\"call\":\"fillTextField\",\"name\":\"Text" + std::to_string(i) + "\",\"value\":\"Velo\"},";
  for (int i = 7; i <= 10; ++i) steps += "{\"call\":\"setCheckbox\",\"name\":\"Check Box" + std::to_string(i) + "\"},";
  steps += "{\"call\":\"selectRadioButton\",\"name\":\"Group11\",\"widget\":0}]";
  const std::string out = dir_ + "/filled.pdf";
  const auto r = run(source, steps, "-o '" + out + "'");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const JsonValue ran = velotest::parse_json(r.out);
  for (const JsonValue& s : member(ran, "steps").items)
    EXPECT_EQ(member(s, "changed").items.size(), 1u) << member(s, "call").text;

  // From here on the judge is qpdf's view of the saved file, not what the tool said about itself.
  const JsonValue read_back = velotest::parse_json(testshell::capture("qpdf --json --json-key=acroform '" + out + "'"));
  const JsonValue& form = member(read_back, "acroform");
  int radios = 0;
  for (const JsonValue& f : member(form, "fields").items) {
    const std::string name = member(f, "fullname").text;
    // A field without a string value counts as empty, so it fails the comparisons below instead of
    // being read as the wrong type.
    const std::string value = member(f, "value").is_string() ? member(f, "value").text : "";
    const std::string as = member(member(f, "annotation"), "appearancestate").text;
    if (name.rfind("Text", 0) == 0) {
      // qpdf's JSON marks text strings with "u:" and writes names with a leading slash, hence
      // "u:Velo" here and "/Yes" for the check boxes.
      EXPECT_EQ(value, "u:Velo") << name;
    }
    if (name.rfind("Check Box", 0) == 0) {
      EXPECT_EQ(value, "/Yes") << name;
      EXPECT_EQ(as, "/Yes") << name;
    }
    if (name == "Group11") {
      // The script chose widget 0, so the first Group11 entry must show the group's value as its
      // appearance and the later ones "/Off". The counter steps on inside the comparison.
      EXPECT_EQ(as, radios++ == 0 ? value : "/Off");
    }
  }
  // Without this count the test would pass if no field were called Group11.
  EXPECT_EQ(radios, 4);
  // Each filled widget looks different in the saved file.
  const std::string rects = testshell::capture(
      "qpdf --json --json-key=qpdf '" + out + "' | python3 -c \"import json,sys\n"
      "d=json.load(sys.stdin)['qpdf'][1]\n"
      "for k,v in d.items():\n"
      "  v=v.get('value') if isinstance(v,dict) else None\n"
      "  if isinstance(v,dict) and v.get('/Subtype')=='/Widget' and v.get('/T','').startswith(('u:Text','u:Check')):\n"
      "    print(*v['/Rect'])\"");
  // The script above prints one /Rect per line, four numbers each, for the text and check box
  // widgets; the radio buttons are filtered out by their names.
  int widgets = 0;
  for (std::size_t at = 0; at < rects.size();) {
    const std::size_t end = rects.find('\n', at);
    double x0, y0, x1, y1;
    if (std::sscanf(rects.c_str() + at, "%lf %lf %lf %lf", &x0, &y0, &x1, &y1) == 4) {
      ++widgets;
      // The rectangle comes from the saved file but is cut out of both files, so a value stored
      // without a new appearance would give equal pixels and fail.
      EXPECT_NE(pixels(source, x0, y0, x1, y1), pixels(out, x0, y0, x1, y1)) << x0 << " " << y0;
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // Six text fields and four check boxes; this proves that the pixel comparison ran for the full
  // set.
  EXPECT_EQ(widgets, 10);
}

TEST_F(DocForms, ReadOnlyFieldIsRefusedAndSavesUnchanged) {
  VELO_REQUIRE_CORPUS();
  const std::string source = testcorpus::corpus_path("pdfjs/annotation-text-widget.pdf");
  // The refused save is compared with a save that had no steps, not with the source file, so the
  // test does not depend on whether saving alone changes bytes.
  const std::string refused = dir_ + "/refused.pdf", plain = dir_ + "/plain.pdf";
  const auto r = run(source,
                     "[{\"call\":\"fillTextField\",\"name\":\"formulier1[0].#subform[0].Tekstveld5[0]\",\"value\":\"x\"}]",
                     "-o '" + refused + "'");
  // A refused step turns the exit code to 1, yet the output file is still written, as the cmp
  // below needs it.
  EXPECT_EQ(r.exit_code, 1);
  const JsonValue ran = velotest::parse_json(r.out);
  const JsonValue& step = member(ran, "steps").items.at(0);
  EXPECT_FALSE(member(step, "result").boolean);
  EXPECT_EQ(member(member(step, "error"), "code").number, 958);
  ASSERT_EQ(run(source, "[]", "-o '" + plain + "'").exit_code, 0);
  // cmp gives 0 for equal files, 1 for different ones and 2 when a file cannot be read, so 0 also
  // proves that both saves exist.
  int status = -1;
  testshell::capture("cmp -s '" + refused + "' '" + plain + "'", &status);
  EXPECT_EQ(status, 0);
  const auto none = run(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), "[{\"call\":\"formsJSON\"}]");
  const JsonValue plain_run = velotest::parse_json(none.out);
  // Comparing the whole dump means that an extra key in the answer fails too.
  EXPECT_EQ(velowin::json_dump(member(member(plain_run, "steps").items.at(0), "result")), "{\"acroForm\":false}");
}

// Works in two runs: the first lists the spots and their canvas rectangles, the second probes the
// centre of each rectangle and must get the same spot back, recognised by its label.
TEST_F(DocForms, SignatureSpotsFoundAtTheirCentres) {
  const std::string form = dir_ + "/form.pdf";
  {
    FILE* f = std::fopen(form.c_str(), "wb");
    const std::string bytes = testpdf::signature_form();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // The search rectangle runs from -2000 to 3000 on both axes, wide enough that the test needs no
  // knowledge of where the page lies on the canvas.
  const auto listed = run(form, "[{\"call\":\"pageSignatureSpots\",\"page\":1},"
                                "{\"call\":\"detectFillSpots\",\"x\":-2000,\"y\":-2000,\"width\":5000,\"height\":5000}]");
  ASSERT_EQ(listed.exit_code, 0) << listed.out;
  const JsonValue ran = velotest::parse_json(listed.out);
  const JsonValue& spots = member(member(member(ran, "steps").items.at(0), "result"), "spots");
  // This has to stop the test on a mismatch, because spots.items[4] is read below without a bounds
  // check.
  ASSERT_EQ(spots.items.size(), 5u);
  // Joining the kinds into one string checks their values and their order at once; the last digit,
  // 2, belongs to the spot whose date label is checked next.
  std::string kinds;
  for (const JsonValue& s : spots.items) kinds += std::to_string(int(member(s, "kind").number));
  EXPECT_EQ(kinds, "01432");  // field, cell, underscores, rule below, rule right
  EXPECT_TRUE(member(spots.items[4], "hasDate").boolean);
  EXPECT_EQ(member(spots.items[4], "dateLabel").text, "Date:");
  std::string probes = "[";
  const JsonValue& canvas = member(member(ran, "steps").items.at(1), "result");
  for (const JsonValue& s : canvas.items) {
    const JsonValue& r = member(s, "canvasRect");
    // The comma is left out while `probes` holds just "[". The point is the centre: x 100 with
    // width 50 is probed at 125.
    probes += std::string(probes.size() > 1 ? "," : "") + "{\"call\":\"fillSpotAtPoint\",\"x\":" +
              std::to_string(member(r, "x").number + member(r, "width").number / 2) + ",\"y\":" +
              std::to_string(member(r, "y").number + member(r, "height").number / 2) + "}";
  }
  const auto found = run(form, probes + "]");
  const JsonValue hits = velotest::parse_json(found.out);
  // Equal counts let the loop below pair probe i with canvas spot i.
  ASSERT_EQ(member(hits, "steps").items.size(), canvas.items.size());
  for (std::size_t i = 0; i < canvas.items.size(); ++i) {
    const JsonValue& hit = member(member(hits, "steps").items[i], "result");
    EXPECT_TRUE(member(hit, "found").boolean);
    EXPECT_EQ(member(hit, "label").text, member(canvas.items[i], "label").text);
  }
  // The generated form above needs no corpus, so its checks come before this requirement.
  VELO_REQUIRE_CORPUS();
  const auto signed_file = run(testcorpus::corpus_path("pdfjs/signed_verified.pdf"),
                               "[{\"call\":\"pageSignatureSpots\",\"page\":1}]");
  const JsonValue signed_ran = velotest::parse_json(signed_file.out);
  for (const JsonValue& s : member(member(member(signed_ran, "steps").items.at(0), "result"), "spots").items)
    EXPECT_FALSE(member(s, "isField").boolean) << "the zero-sized signed widget is no spot";
}

}  // namespace
