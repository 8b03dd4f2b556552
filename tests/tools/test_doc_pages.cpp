// velotool doc: page and object editing as a new user would try it, the saved files read back
// by qpdf, pdfinfo, pdftotext, pdftoppm and pdfimages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/corpus.h"
#include "common/shell.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

using velotest::member;
using velowin::JsonValue;

// Every test here edits a PDF through one scripted run, saves it under dir_ and lets outside
// programs judge the result. put() and out() both give paths in that directory, run() goes through
// put() for its script, and steps() unpacks the tool's JSON into entries that are indexed in
// script order.
class DocPages : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testshell::temp_dir("velo-doc-pages"); }
  void TearDown() override { testshell::remove_dir(dir_); }

  // Returns the full path so that the caller can pass it straight on. An earlier file of the same
  // name is replaced, which is what run() relies on when a test calls it twice.
  std::string put(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  // Both paths are quoted here, `more` is not. The script of the previous run is overwritten,
  // which is fine because that run has already returned its exit code.
  velotest::ToolResult run(const std::string& source, const std::string& steps, const std::string& more = "") {
    const std::string script = put("script.json", "{\"steps\":" + steps + "}");
    return velotest::run_velotool("doc '" + source + "' '" + script + "' " + more + " 2>/dev/null");
  }
  // Returned by value because the parsed document is a temporary that is gone when this statement
  // ends.
  JsonValue steps(const velotest::ToolResult& r) { return member(velotest::parse_json(r.out), "steps"); }
  // Builds the path and creates nothing; the file appears when a tool writes to it.
  std::string out(const char* name) const { return dir_ + "/" + name; }
  static std::string sh(const std::string& cmd) { return testshell::capture(cmd); }
  std::string dir_;
};

// A macro, so that it expands in the test body itself, where a gtest skip can return from the
// test.
#define REQUIRE_PAGE_REFEREES() VELO_REQUIRE_TOOLS("qpdf", "pdfinfo", "pdftotext", "pdftoppm", "pdfimages")

// The first words of a page, as pdftotext reads them.
std::string page_head(const std::string& pdf, int page) {
  // The cut is at 80 bytes and may split a UTF-8 character, which does no harm since both sides of
  // a comparison are cut alike.
  return testshell::capture("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf +
                                "' - | head -c 80");
}

TEST_F(DocPages, PageOperationsSaveAsPlannedAndUndoRestoresTheFile) {
  REQUIRE_PAGE_REFEREES();
  const std::string src = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  if (!std::filesystem::exists(src)) GTEST_SKIP() << "corpus file missing: " << src;
  // The 14 pages become 1, 2, 2', 3 to 14 after the duplication, which makes 15; deleting page 15
  // drops the old 14. Moving page 1 to target 4 puts it before the page then in fourth place, and
  // as its own old place closes up it lands third: 2, 2', 1, 3 to 13.
  const std::string ops =
      "{\"call\":\"rotatePages\",\"pages\":[1],\"degrees\":90},{\"call\":\"duplicatePages\",\"pages\":[2]},"
      "{\"call\":\"deletePages\",\"pages\":[15]},{\"call\":\"movePages\",\"pages\":[1],\"target\":4}";
  // The plan is asked for as the fifth step, index 4, with the same move that was just carried
  // out, so the planned places can be held against the saved ones.
  const auto r = run(src, "[" + ops + ",{\"call\":\"plan_page_moves\",\"page_count\":14,\"pages\":[1],\"target\":4}]",
                     "-o '" + out("pages.pdf") + "'");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(sh("pdfinfo '" + out("pages.pdf") + "'").find("Pages:           14"), std::string::npos);
  EXPECT_NE(sh("qpdf --check '" + out("pages.pdf") + "'").find("No syntax or stream encoding errors"),
            std::string::npos);
  // Rotation travels with the first page to its new place, the third.
  EXPECT_EQ(sh("pdfinfo -f 1 -l 14 '" + out("pages.pdf") + "' | grep -c 'rot: *90'"), "1\n");
  // The count over the whole file was one, so finding it here pins the rotation to page 3 alone.
  EXPECT_EQ(sh("pdfinfo -f 3 -l 3 '" + out("pages.pdf") + "' | grep -c 'rot: *90'"), "1\n");
  const JsonValue plan = member(steps(r).items[4], "result");
  ASSERT_EQ(plan.items.size(), 1u);
  EXPECT_EQ(member(plan.items[0], "from").number, 1);
  EXPECT_EQ(member(plan.items[0], "to").number, 3);
  // The old order 1, 2, 2' moved as planned: 2, 2', 1.
  EXPECT_EQ(page_head(out("pages.pdf"), 1), page_head(src, 2));
  EXPECT_EQ(page_head(out("pages.pdf"), 2), page_head(src, 2));
  EXPECT_EQ(page_head(out("pages.pdf"), 3), page_head(src, 1));
  // The duplicate pushed the old page 13 down by one place, into the last one.
  EXPECT_EQ(page_head(out("pages.pdf"), 14), page_head(src, 13));

  const std::string undo = ",{\"call\":\"undo\"}";
  // Four undos for the four edits. With all of them taken back, the save must give the source file
  // byte for byte.
  const auto back = run(src, "[" + ops + undo + undo + undo + undo + "]", "-o '" + out("back.pdf") + "'");
  ASSERT_EQ(back.exit_code, 0) << back.out;
  std::string saved, original;
  ASSERT_TRUE(testshell::read_file(out("back.pdf"), &saved));
  ASSERT_TRUE(testshell::read_file(src, &original));
  // A plain truth check, so that a failure does not print two whole PDFs.
  EXPECT_TRUE(saved == original);
}

TEST_F(DocPages, ObjectMovesShiftOnlyTheirWordsAndRestackRefusalsAreQuietOrLogged) {
  REQUIRE_PAGE_REFEREES();
  const std::string src = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  if (!std::filesystem::exists(src)) GTEST_SKIP() << "corpus file missing: " << src;
  const auto r = run(src,
                     "[{\"call\":\"pickObjectAt\",\"x\":200,\"y\":90},"
                     "{\"call\":\"reorderObject\",\"oid\":\"p0/0\",\"page\":1,\"where\":\"top\"},"
                     "{\"call\":\"reorderObject\",\"oid\":\"p0/0\",\"page\":1,\"where\":\"front\"},"
                     "{\"call\":\"moveObject\",\"oid\":\"p0/0\",\"index\":0,\"page\":1,\"dx\":20,\"dy\":20}]",
                     "-o '" + out("moved.pdf") + "'");
  // Neither reorder that came to nothing counts as an error: the exit code stays 0.
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const JsonValue s = steps(r);
  EXPECT_EQ(member(member(s.items[0], "result"), "kind").text, "Text");
  EXPECT_TRUE(member(s.items[1], "refusal").is_null());  // "top" is no place: silent
  EXPECT_EQ(member(s.items[2], "refusal").text, "already at the front");
  EXPECT_EQ(member(s.items[3], "changed").items.at(0).text, "Move Object");
  // The title's first word, 20 points right and down; page 2 as it was.
  const std::string words = sh("pdftotext -f 1 -l 1 -bbox '" + out("moved.pdf") + "' - | grep -m1 Trace-based");
  // pdftotext -bbox measures y from the top of the page, so a move down makes yMin larger:
  // 98.955768 is 78.955768 plus the 20 points of dy.
  EXPECT_NE(words.find("xMin=\"100.515900\" yMin=\"98.955768\""), std::string::npos) << words;
  // Compares the boxes of page 2 as well as its words, so a shift there would show even with the
  // text unchanged.
  EXPECT_EQ(sh("pdftotext -f 2 -l 2 -bbox '" + out("moved.pdf") + "' -"), sh("pdftotext -f 2 -l 2 -bbox '" + src + "' -"));
}

TEST_F(DocPages, PaintCopyPastePlaceAndStampOnTwoRectangles) {
  REQUIRE_PAGE_REFEREES();
  const std::string src = std::string(VELO_SOURCE_DIR) + "/tests/tools/fixtures/two-rects.pdf";
  if (!testshell::tool_exists("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  // An 8-bit RGB PNG, which the image placement takes as it is.
  const std::string image = out("dot.png");
  // PNG colour type 2 is plain RGB, without palette or alpha; it has to be forced, or the
  // converter may pick a smaller type for a one-colour image.
  sh("convert -size 4x3 xc:orange -define png:color-type=2 -depth 8 '" + image + "'");
  // The paint is JSON inside a JSON string, hence the doubled escaping. The paste offset of 20 and
  // 20 fixes where the copies are looked for below.
  const auto r = run(
      src,
      "[{\"call\":\"setSceneSelection\",\"oids\":[\"p0/1\",\"p0/3\"]},"
      "{\"call\":\"applyPaintToSelectionJSON\",\"json\":\"{\\\"space\\\":\\\"DeviceCMYK\\\",\\\"comps\\\":[0,1,1,0]}\"},"
      "{\"call\":\"copySceneElements\"},{\"call\":\"pasteSceneElements\",\"dx\":20,\"dy\":20},"
      "{\"call\":\"placeImage\",\"bytesFile\":\"" + image + "\",\"page\":1,\"rect\":[10,10,80,60]},"
      "{\"call\":\"addBatesNumbers\",\"prefix\":\"BN\",\"digits\":6}]",
      "-o '" + out("painted.pdf") + "'");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const JsonValue s = steps(r);
  EXPECT_TRUE(member(s.items[3], "result").boolean);
  EXPECT_TRUE(member(s.items[4], "result").boolean) << r.out;
  // --qdf writes the streams uncompressed, so the operators can be searched as text, and -a keeps
  // grep from treating the file as binary. The pattern is anchored at both ends, so a line must be
  // exactly this CMYK fill colour to count.
  const std::string content = sh("qpdf --qdf '" + out("painted.pdf") + "' - | grep -a -c '^0 1 1 0 k$'");
  EXPECT_EQ(content, "2\n");
  // Both boxes print red; the pasted copies sit 20 points lower right.
  sh("pdftoppm -r 72 -png -singlefile '" + out("painted.pdf") + "' '" + out("page") + "'");
  // At 72 dpi a pixel is a point. The first two samples lie in the original boxes, the third in a
  // pasted copy and the fourth to the left of that copy.
  const std::string pixel = sh("convert '" + out("page.png") + "' -format '%[pixel:p{175,242}] %[pixel:p{425,242}] "
                                                                 "%[pixel:p{265,302}] %[pixel:p{90,302}]' info:");
  // 0 1 1 0 k is red through whichever CMYK profile the renderer has; left of the copy, paper.
  int rgb[4][3] = {};
  // Twelve numbers are expected, three for each sample. A colour printed in another notation ends
  // the scan early and stops the test with the raw text.
  ASSERT_EQ(std::sscanf(pixel.c_str(), "srgb(%d,%d,%d) srgb(%d,%d,%d) srgb(%d,%d,%d) srgb(%d,%d,%d)", &rgb[0][0],
                        &rgb[0][1], &rgb[0][2], &rgb[1][0], &rgb[1][1], &rgb[1][2], &rgb[2][0], &rgb[2][1], &rgb[2][2],
                        &rgb[3][0], &rgb[3][1], &rgb[3][2]),
            12)
      << pixel;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rgb[i][0] > 200 && rgb[i][1] < 90 && rgb[i][2] < 90) << pixel;
  EXPECT_TRUE(rgb[3][0] == 255 && rgb[3][1] == 255 && rgb[3][2] == 255) << pixel;
  // The listing starts with two heading lines; tail drops them, so the count is of images.
  EXPECT_NE(sh("pdfimages -list '" + out("painted.pdf") + "' | tail -n +3 | wc -l"), "0\n");
  // The prefix is followed by the number padded to the six digits asked for.
  EXPECT_NE(sh("pdftotext '" + out("painted.pdf") + "' -").find("BN000001"), std::string::npos);
}

}  // namespace
