// velotool ocr and the recognize-text step on scans of corpus pages, as a user would run them:
// the scans are made by tools/gen/make_ocr_scan.py (pdftoppm at 300 dpi, wrapped by img2pdf at
// the page's size, one of them stored turned and shown through /Rotate 90); poppler's tools,
// qpdf and the `tesseract` command referee the result.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/corpus.h"
#include "common/shell.h"
#include "foundation/json.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

using velotest::member;
using velowin::JsonValue;

struct Scan {
  const char* file;  // in the corpus's pdfjs folder
  int page;
  bool turned;
};

struct ScanDir {
  std::string path = testshell::temp_dir("velo-ocr-scan");
  ~ScanDir() { testshell::remove_dir(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

#define VELO_REQUIRE_SCAN_TOOLS()                                                \
  do {                                                                           \
    VELO_REQUIRE_CORPUS();                                                       \
    VELO_REQUIRE_TOOLS("pdftoppm", "pdftotext", "img2pdf", "qpdf", "tesseract"); \
  } while (0)

std::string source_of(const Scan& s) { return testcorpus::corpus_path("pdfjs") + "/" + s.file; }

// Makes the scan (and its PNG) in `dir`; false when the script fails.
bool make_scan(const Scan& s, const ScanDir& dir) {
  const std::string cmd = "python3 '" + std::string(VELO_SOURCE_DIR) + "/tools/gen/make_ocr_scan.py' '" +
                          source_of(s) + "' " + std::to_string(s.page) + " '" + (dir / "scan.pdf") + "' --png '" +
                          (dir / "scan.png") + "'" + (s.turned ? " --turned" : "") + " 2>&1";
  int status = -1;
  const std::string out = testshell::capture(cmd, &status);
  EXPECT_EQ(status, 0) << out;
  return status == 0;
}

JsonValue run_json(const std::string& args, int* exit_code) {
  const auto r = velotest::run_velotool(args + " 2>/dev/null");
  *exit_code = r.exit_code;
  return velotest::parse_json(r.out);
}

std::string render_md5(const std::string& pdf) {
  return testshell::capture("pdftoppm -r 50 -png '" + pdf + "' 2>/dev/null | md5sum");
}

// Recognises the scan, then measures it against its source with check_scan.py.
void check_recognised(const Scan& s, const ScanDir& dir) {
  int code = -1;
  const JsonValue out = run_json("ocr '" + (dir / "scan.pdf") + "' -o '" + (dir / "ocr.pdf") + "'", &code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(member(out, "language").text, "eng");
  EXPECT_EQ(member(out, "label").text, "Recognize Text");
  const JsonValue& pages = member(out, "pages");
  ASSERT_EQ(pages.items.size(), 1u);
  EXPECT_EQ(member(pages.items[0], "status").text, "written");
  EXPECT_EQ(member(pages.items[0], "lines_skipped").number, 0);

  const std::string metrics_text =
      testshell::capture("python3 '" + std::string(VELO_SOURCE_DIR) + "/tests/edit/redact-ocr/check_scan.py' '" +
                         source_of(s) + "' " + std::to_string(s.page) + " '" + (dir / "ocr.pdf") + "' --png '" +
                         (dir / "scan.png") + "'");
  const JsonValue m = velotest::parse_json(metrics_text);
  const double words = member(m, "source_words").number, found = member(m, "found").number;
  testing::Test::RecordProperty("source_words", static_cast<int>(words));
  testing::Test::RecordProperty("found", static_cast<int>(found));
  EXPECT_GE(found, 0.9 * words) << metrics_text;
  EXPECT_GE(found, member(m, "tesseract_found").number) << metrics_text;
  EXPECT_GT(member(m, "paired").number, 0) << metrics_text;
  EXPECT_LE(member(m, "dy_max").number, 4) << metrics_text;
  EXPECT_LE(member(m, "dx_first_max").number, 3) << metrics_text;
  EXPECT_LE(member(m, "dx_p95").number, 6) << metrics_text;

  EXPECT_EQ(render_md5(dir / "scan.pdf"), render_md5(dir / "ocr.pdf"));
  int status = -1;
  testshell::capture("qpdf --check '" + (dir / "ocr.pdf") + "' > /dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
}

TEST(OcrScans, RecognisedScansReadLikeTheirSources) {
  VELO_REQUIRE_SCAN_TOOLS();
  // A page stored turned, and a form whose two columns share baselines (a plain page of running
  // text is the dense sample below).
  const Scan scans[] = {{"pr7352.pdf", 1, true}, {"opt_demo.pdf", 1, false}};
  for (const Scan& s : scans) {
    SCOPED_TRACE(std::string(s.file) + (s.turned ? " turned" : ""));
    ScanDir dir;
    if (!make_scan(s, dir)) continue;
    check_recognised(s, dir);

    // Recognised once, the page has text: a second run writes nothing and changes no text.
    int code = -1;
    const JsonValue again = run_json("ocr '" + (dir / "ocr.pdf") + "' -o '" + (dir / "again.pdf") + "'", &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(member(again, "label").text, "");
    for (const JsonValue& p : member(again, "pages").items) EXPECT_EQ(member(p, "status").text, "has-text");
    EXPECT_EQ(testshell::capture("pdftotext '" + (dir / "ocr.pdf") + "' -"),
              testshell::capture("pdftotext '" + (dir / "again.pdf") + "' -"));
  }
}

TEST(OcrScans, StepUndoneSavesTheInputAgain) {
  VELO_REQUIRE_SCAN_TOOLS();
  const Scan s{"pr7352.pdf", 1, false};
  ScanDir dir;
  ASSERT_TRUE(make_scan(s, dir));
  // Two scanned pages: both recognised in one step, which one undo takes back.
  const std::string two = dir / "two.pdf";
  int status = -1;
  testshell::capture("qpdf --empty --pages '" + (dir / "scan.pdf") + "' 1,1 -- '" + two + "'", &status);
  ASSERT_EQ(status, 0);
  const std::string script = dir / "steps.json";
  std::ofstream(script) << R"([{"op":"recognize-text","lang":["en-US"],"dpi":300,"min_confidence":0},)"
                        << R"({"op":"undo"}])";
  int code = -1;
  const JsonValue out =
      run_json("edit '" + two + "' '" + script + "' -o '" + (dir / "undone.pdf") + "' --save auto", &code);
  EXPECT_EQ(code, 0);
  const JsonValue& steps = member(out, "steps");
  ASSERT_EQ(steps.items.size(), 2u);
  const JsonValue& recognise = steps.items[0];
  EXPECT_TRUE(member(recognise, "ok").boolean);
  EXPECT_EQ(member(recognise, "label").text, "Recognize Text");
  EXPECT_EQ(member(recognise, "language").text, "eng");
  EXPECT_TRUE(member(recognise, "notes").items.empty());
  ASSERT_EQ(member(recognise, "pages").items.size(), 2u);
  for (const JsonValue& p : member(recognise, "pages").items) EXPECT_EQ(member(p, "status").text, "written");
  EXPECT_EQ(member(steps.items[1], "label").text, "Recognize Text");
  testshell::capture("cmp '" + two + "' '" + (dir / "undone.pdf") + "' 2>&1", &status);
  EXPECT_EQ(status, 0);
}

TEST(OcrScans, LanguagesAndRefusals) {
  VELO_REQUIRE_SCAN_TOOLS();
  const Scan s{"pr7352.pdf", 1, false};
  ScanDir dir;
  ASSERT_TRUE(make_scan(s, dir));
  const std::string scan = "'" + (dir / "scan.pdf") + "'";

  // A requested language that is not installed: English, with a note naming the package.
  if (!std::filesystem::exists("/usr/share/tesseract-ocr/5/tessdata/deu.traineddata")) {
    int code = -1;
    const JsonValue out = run_json("ocr " + scan + " --lang de-DE", &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(member(out, "language").text, "eng");
    ASSERT_EQ(member(out, "notes").items.size(), 1u);
    EXPECT_EQ(member(out, "notes").items[0].text,
              "OCR language de-DE needs the package tesseract-ocr-deu; recognised with eng");
    EXPECT_EQ(member(member(out, "pages").items[0], "status").text, "written");
  }

  // No language at all: exit 1, the message names a package, nothing is written.
  const std::string empty = dir / "tessdata";
  std::filesystem::create_directory(empty);
  const std::string target = dir / "never.pdf";
  int status = -1;
  const std::string message =
      testshell::capture("env TESSDATA_PREFIX='" + empty + "' LANGUAGE= LC_ALL=C LC_MESSAGES= LANG=C '" + VELOTOOL_PATH +
                             "' ocr " + scan + " -o '" + target + "' 2>&1 >/dev/null",
                         &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(message.find("apt-get install tesseract-ocr-eng"), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(target));

  // Bad arguments.
  for (const char* args : {"--dpi 0", "--dpi x", "--pages 0", "--pages 3-1", "--pages 1,", "--pages 2",
                           "--min-confidence y"}) {
    EXPECT_EQ(velotest::run_velotool("ocr " + scan + " " + args + " 2>/dev/null").exit_code, 2) << args;
  }
  // Above 1 every line is dropped: the page reports no lines and nothing is written.
  int code = -1;
  const JsonValue none = run_json("ocr " + scan + " --min-confidence 1.5 --dpi 100", &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(member(member(none, "pages").items[0], "status").text, "no-lines");
  EXPECT_EQ(member(none, "label").text, "");
}

// A dense page of a two-column paper: the whole measure on a full page of text. Sampled (one
// page of the corpus); it costs about twenty seconds of one core with its referees.
TEST(OcrScans, DensePageSample) {
  VELO_REQUIRE_SCAN_TOOLS();
  const Scan s{"tracemonkey.pdf", 1, false};
  ScanDir dir;
  ASSERT_TRUE(make_scan(s, dir));
  const auto start = std::chrono::steady_clock::now();
  check_recognised(s, dir);
  RecordProperty("seconds", std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));
}

}  // namespace
