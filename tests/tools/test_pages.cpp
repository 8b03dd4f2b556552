// velotool's page steps, extract and source-info, as a developer drives them from the shell.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/corpus.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

using velotest::member;
using velotest::parse_json;

// The folder is made with the fixture object, before SetUp, and removed by the destructor, so it
// also goes when a test is skipped or stops at a failed ASSERT.
class PagesTool : public ::testing::Test {
 protected:
  std::string dir = testshell::temp_dir("velo-pages");
  std::string eleven = testcorpus::corpus_path("qpdf/11-pages.pdf");
  ~PagesTool() override { testshell::remove_dir(dir); }
  void SetUp() override {
    if (testpdf::read_file(eleven).empty()) GTEST_SKIP() << "corpus file absent: 11-pages.pdf";
  }
  // The stream is a temporary that closes at the end of its statement, so the script is wholly on
  // disk before the tool is started with the returned path.
  std::string script(const std::string& name, const std::string& json) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << json;
    return path;
  }
};

}  // namespace

TEST_F(PagesTool, StepsReportTheirResultsAndUndoGivesTheSameBytes) {
  // The refused rotation leaves nothing to undo, so the two undos take back the move and then the
  // deletion. The steps after a refusal still run, and the output is still written although the
  // exit code is 1.
  const std::string s = script("s.json",
                               "[{\"op\":\"delete-pages\",\"pages\":[2,4]},{\"op\":\"move-pages\",\"pages\":[1,2],"
                               "\"before\":6},{\"op\":\"rotate-pages\",\"pages\":[1],\"degrees\":45},{\"op\":\"undo\"},"
                               "{\"op\":\"undo\"}]");
  const std::string out = dir + "/out.pdf";
  velotest::ToolResult r = velotest::run_velotool("edit '" + eleven + "' '" + s + "' -o '" + out + "'");
  EXPECT_EQ(r.exit_code, 1);  // the 45-degree rotation is refused
  const velowin::JsonValue json = parse_json(r.out);
  const velowin::JsonValue& steps = member(json, "steps");
  ASSERT_EQ(steps.items.size(), 5u);
  EXPECT_EQ(member(steps.items[0], "label").text, "Delete Pages");
  // 11 pages less pages 2 and 4.
  EXPECT_EQ(member(steps.items[0], "page_count").number, 9);
  EXPECT_EQ(member(steps.items[1], "label").text, "Move Pages");
  EXPECT_EQ(member(steps.items[2], "message").text, "pdf: page_rotate: a rotation must be a multiple of 90 degrees");
  EXPECT_EQ(testpdf::read_file(out), testpdf::read_file(eleven));

  // Here "pages" is a string where the steps above give an array.
  const std::string bad = script("bad.json", "[{\"op\":\"delete-pages\",\"pages\":\"2\"}]");
  r = velotest::run_velotool("edit '" + eleven + "' '" + bad + "'");
  EXPECT_EQ(member(member(parse_json(r.out), "steps").items.at(0), "code").text, "bad-step");
}

TEST_F(PagesTool, ExtractAndSourceInfo) {
  const std::string out = dir + "/x.pdf";
  const std::string s = script("dup.json", "[{\"op\":\"duplicate-pages\",\"pages\":[3]}]");
  // The script runs before the pages are picked: once page 3 is duplicated, page 4 is its copy, so
  // "4,1" gives the copy of page 3 and then page 1, in the order asked for. Without the script
  // page 4 would be the original page 4.
  velotest::ToolResult r =
      velotest::run_velotool("extract '" + eleven + "' --pages 4,1 -o '" + out + "' --script '" + s + "' 2>/dev/null");
  ASSERT_EQ(r.exit_code, 0);
  const velowin::JsonValue json = parse_json(r.out);
  EXPECT_TRUE(member(json, "ok").boolean);
  EXPECT_EQ(member(json, "page_count").number, 2);
  EXPECT_EQ(member(json, "bytes").number, static_cast<double>(testpdf::read_file(out).size()));
  if (testshell::tool_exists("pdftotext")) {
    std::string text;
    FILE* p = popen(("pdftotext -q '" + out + "' - ").c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    if (p) pclose(p);
    const size_t copy = text.find("Original page 3"), first = text.find("Original page 1");
    // Both npos tests are needed: npos is the largest size_t, so a missing page 1 would by itself
    // satisfy copy < first.
    EXPECT_TRUE(copy != std::string::npos && first != std::string::npos && copy < first) << text;
  }
  // Page 12 is well formed but the file has 11, hence 1; "1,x" cannot be read as a page list,
  // hence 2.
  EXPECT_EQ(velotest::run_velotool("extract '" + eleven + "' --pages 12 -o '" + out + "' 2>/dev/null").exit_code, 1);
  EXPECT_EQ(velotest::run_velotool("extract '" + eleven + "' --pages 1,x -o '" + out + "' 2>/dev/null").exit_code, 2);

  r = velotest::run_velotool("source-info '" + eleven + "'");
  EXPECT_EQ(r.exit_code, 0);
  // The whole line is compared, so the order of the members and the final newline are part of what
  // the test fixes.
  EXPECT_EQ(r.out, "{\"ok\":true,\"needs_password\":false,\"encrypted\":false,\"damaged\":false,\"page_count\":11,"
                   "\"message\":\"\"}\n");
}
