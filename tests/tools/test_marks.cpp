// velotool's page-mark steps on real files, checked with pdftotext, qpdf, pdftoppm and pdfinfo.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

using testshell::capture;
using velotest::member;
using velotest::parse_json;
using velowin::JsonValue;

using testshell::q;

// The tests judge the tool's output through these programs, so when one is absent SetUp skips the
// test instead of letting every comparison fail.
bool marks_referees_present() {
  return testshell::tool_exists("pdftotext") && testshell::tool_exists("qpdf") && testshell::tool_exists("pdftoppm");
}

// GoogleTest builds a fresh fixture for each test, so each one works in its own temporary
// directory. The directory is made by a member initialiser and removed in the destructor, which
// also runs when SetUp skips the test.
class MarksTool : public ::testing::Test {
 protected:
  std::string dir = testshell::temp_dir("velo-marks");
  std::string eleven = testcorpus::corpus_path("qpdf/11-pages.pdf");
  ~MarksTool() override { testshell::remove_dir(dir); }
  void SetUp() override {
    VELO_REQUIRE_CORPUS();
    if (!marks_referees_present()) GTEST_SKIP() << "pdftotext, qpdf or pdftoppm is not installed";
  }
  // Runs the script on `input`, saving to `out`; the steps' entries.
  JsonValue edit(const std::string& input, const std::string& steps, const std::string& out, int* exit_code = nullptr) {
    // Each call overwrites the same s.json. The unnamed stream closes at the end of its statement,
    // so the script is fully on disk before the tool starts.
    const std::string s = dir + "/s.json";
    std::ofstream(s) << steps;
    const velotest::ToolResult r = velotest::run_velotool("edit " + q(input) + " " + q(s) + " -o " + q(out));
    if (exit_code) *exit_code = r.exit_code;
    // Returned by value because the parsed tree is a temporary that dies with this statement; a
    // reference into it would dangle.
    return member(parse_json(r.out), "steps");
  }
  // Page numbers count from 1, as pdftotext's -f and -l do. Giving both the same number limits the
  // text to that page, and the final "-" sends it to standard output.
  static std::string page_text(const std::string& file, int page) {
    const std::string p = std::to_string(page);
    return capture("pdftotext -q -f " + p + " -l " + p + " " + q(file) + " -");
  }
  // Takes both a zero exit status and the absence of warnings as the condition. Standard error is
  // folded into the captured text so that warnings can be searched for and shown on failure.
  static void expect_clean(const std::string& file) {
    int status = -1;
    const std::string check = capture("qpdf --check " + q(file) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
  }
  // `extra` is appended directly after the quoted file name, so it must begin with its own space,
  // as in " --first 2 --last 2".
  static int watermarks(const std::string& file, const std::string& extra = "") {
    const velotest::ToolResult r = velotest::run_velotool("watermarks " + q(file) + extra);
    EXPECT_EQ(r.exit_code, 0);
    return static_cast<int>(member(parse_json(r.out), "count").number);
  }
};

// Per page, how many of its annotations are /Watermark with /LMBatch, read from qpdf --json.
std::vector<int> batch_watermarks_per_page(const std::string& file) {
  const JsonValue json = parse_json(capture("qpdf --json " + q(file)));
  // In qpdf's JSON the "qpdf" member is an array: item 0 describes the file and item 1 maps object
  // names to objects. A reference appears as a string such as "12 0 R", whose object is found
  // under "obj:12 0 R".
  const JsonValue& all = member(json, "qpdf").items.at(1);
  auto value_of = [&](const std::string& ref) -> const JsonValue& {
    return member(member(all, ("obj:" + ref).c_str()), "value");
  };
  std::vector<int> out;
  for (const JsonValue& page : member(json, "pages").items) {
    const JsonValue& dict = value_of(member(page, "object").text);
    const JsonValue* annots = &member(dict, "/Annots");
    // /Annots may be an array in the page itself or a reference to one. A string here means a
    // reference, which is followed one step before the items are read.
    if (annots->is_string()) annots = &value_of(annots->text);
    int n = 0;
    for (const JsonValue& a : annots->items) {
      const JsonValue& annot = a.is_string() ? value_of(a.text) : a;
      // The comparison adds 0 or 1. /LMBatch counts by its presence alone; its value is not looked
      // at.
      n += member(annot, "/Subtype").text == "/Watermark" && velowin::json_find_member(annot, "/LMBatch");
    }
    // Pages without a match push 0 too, so entry i of the result belongs to page i + 1.
    out.push_back(n);
  }
  return out;
}

// The box (xMin, yMin, xMax, yMax, on the page as shown) of the first `word` in pdftotext -bbox
// output; NaN when it is not there.
std::array<double, 4> word_box(const std::string& bbox, const std::string& word) {
  std::array<double, 4> b;
  b.fill(std::nan(""));
  // The angle brackets make the whole element text match, so looking for "1" does not stop at
  // "11". The search then goes back to the opening tag, which holds the coordinates. Fields that
  // are not read stay NaN, and a NaN fails the greater, less and near checks the tests make.
  const size_t at = bbox.find(">" + word + "<");
  if (at != std::string::npos)
    std::sscanf(bbox.c_str() + bbox.rfind("<word", at), "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                &b[0], &b[1], &b[2], &b[3]);
  return b;
}

}  // namespace

TEST_F(MarksTool, BatesOnElevenPagesAndUndoGivesTheInput) {
  const std::string out = dir + "/bates.pdf";
  // Three pages numbered from 7 and padded to three digits give A-007 on page 2, A-008 on page 3
  // and A-009 on page 4.
  const std::string bates = R"({"op":"bates","first":2,"last":4,"start":7,"digits":3,"prefix":"A-","anchor":5})";
  const JsonValue steps = edit(eleven, "[" + bates + "]", out);
  ASSERT_EQ(steps.items.size(), 1u);
  EXPECT_EQ(member(steps.items[0], "label").text, "Bates Numbering");
  EXPECT_EQ(member(steps.items[0], "first_label").text, "A-007");
  EXPECT_EQ(member(steps.items[0], "last_label").text, "A-009");
  EXPECT_EQ(member(steps.items[0], "count").number, 3);
  expect_clean(out);
  // Indexed by page - 1. The empty entries for pages 1 and 5 equal no label, so the loop also
  // proves that the range does not spill over on either side.
  const std::vector<std::string> expected = {"", "A-007", "A-008", "A-009", ""};
  for (int p = 1; p <= 5; ++p) {
    const std::string text = page_text(out, p);
    EXPECT_NE(text.find("Original page " + std::to_string(p)), std::string::npos) << text;
    // Every label is sought on every page, so a label on the wrong page fails just as a missing
    // one does.
    for (const char* label : {"A-007", "A-008", "A-009"})
      EXPECT_EQ(text.find(label) != std::string::npos, expected[p - 1] == label) << "page " << p << ": " << text;
  }

  const std::string undone = dir + "/undone.pdf";
  int code = -1;
  edit(eleven, "[" + bates + R"(,{"op":"undo"}])", undone, &code);
  EXPECT_EQ(code, 0);
  // Compares bytes, not appearance: once the only change is undone, saving must reproduce the
  // input file exactly.
  EXPECT_EQ(testpdf::read_file(undone), testpdf::read_file(eleven));
}

TEST_F(MarksTool, HeaderOnEveryPageAndUprightOnATurnedPage) {
  const std::string header = R"([{"op":"header-footer","top_left":"Page {page} of {pages}","margin_h":36,"margin_v":36}])";
  const std::string out = dir + "/tm.pdf";
  const JsonValue steps = edit(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"), header, out);
  EXPECT_EQ(member(steps.items.at(0), "count").number, 14);
  expect_clean(out);
  for (int p = 1; p <= 14; ++p)
    EXPECT_NE(page_text(out, p).find("Page " + std::to_string(p) + " of 14"), std::string::npos) << "page " << p;

  const std::string turned = dir + "/turned.pdf";
  edit(testcorpus::corpus_path("pdfjs/hello_world_rotated.pdf"), header, turned);
  // The page must keep its rotation through the edit; the header has to be turned to suit it, and
  // the checks below measure the page as shown.
  EXPECT_NE(capture("pdfinfo " + q(turned)).find("Page rot:        90"), std::string::npos);
  // pdftotext -bbox measures as the page is shown: the words on one line near the top and left
  // edges, in reading order left to right, the line wider than tall.
  const std::string bbox = capture("pdftotext -q -bbox -f 1 -l 1 " + q(turned) + " -");
  std::vector<std::array<double, 4>> boxes;
  for (const char* word : {"Page", "1", "of", "5"}) {
    const std::array<double, 4> b = word_box(bbox, word);
    // The last coordinate is filled only after the other three have been read, so testing it alone
    // covers the whole box.
    ASSERT_FALSE(std::isnan(b[3])) << word << "\n" << bbox;
    if (!boxes.empty()) {
      // Each word starts to the right of where the previous one ended and shares its top edge,
      // which text running up or down the page could not do.
      EXPECT_GT(b[0], boxes.back()[2]) << word;
      EXPECT_NEAR(b[1], boxes.back()[1], 0.01) << word;
    }
    boxes.push_back(b);
  }
  EXPECT_GT(boxes.back()[2] - boxes.front()[0], 4 * (boxes.front()[3] - boxes.front()[1]));
  // The margins are 36 points, so a limit of 40 leaves 4 points of play for the glyphs.
  EXPECT_LT(boxes.front()[0], 40);
  EXPECT_LT(boxes.front()[1], 40);

  // Rendered: ink in the top-left corner of the shown page, none in the top-right one.
  const std::string png = dir + "/turned";
  // With -singlefile the output name gets no page number, and -gray makes it a PGM, hence
  // turned.pgm below.
  capture("pdftoppm -q -r 36 -gray -f 1 -l 1 -singlefile " + q(turned) + " " + q(png));
  const std::string pgm = testpdf::read_file(png + ".pgm");
  ASSERT_FALSE(pgm.empty());
  int w = 0, h = 0, maxval = 0, used = 0;
  // The %n conversion stores the number of characters read but does not count in the result, so
  // success is 3. One whitespace byte follows the maximum value, and the pixels start after it.
  ASSERT_EQ(std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &w, &h, &maxval, &used), 3);
  const size_t base = static_cast<size_t>(used) + 1;
  auto ink = [&](int x0, int y0, int x1, int y1) {  // in points of the shown page (36 dpi = half)
    int n = 0;
    // Clipped to the image, so a box reaching past the edge cannot read outside the pixel data.
    // The box (30, 30, 110, 52) covers columns 15 to 54 and rows 15 to 25; a pixel below 128
    // counts as ink.
    for (int y = y0 / 2; y < y1 / 2 && y < h; ++y)
      for (int x = x0 / 2; x < x1 / 2 && x < w; ++x) n += static_cast<unsigned char>(pgm[base + y * w + x]) < 128;
    return n;
  };
  EXPECT_EQ(w, 396);  // shown landscape: 792 points at half a pixel each
  EXPECT_GT(ink(30, 30, 110, 52), 20);
  EXPECT_EQ(ink(600, 0, 792, 80), 0);
}

TEST_F(MarksTool, MarksSitAtTheirAnchorsOnPagesTurnedEveryWay) {
  // Content marks top left and bottom right, a watermark annotation top right; pdftotext -bbox
  // measures on the page as shown.
  const std::string script = R"([{"op":"header-footer","top_left":"Page-{page}","bottom_right":"BR","last":1},)"
                             R"({"op":"watermark","text":"WM","medium":2,"anchor":2,"margin_h":10,"margin_v":10,"last":1}])";
  for (const int turn : {90, 180, 270}) {
    const std::string turned = dir + "/turned.pdf", out = dir + "/marked.pdf";
    // Without a sign before the angle, qpdf sets the rotation outright instead of adding to the
    // present one; ":1" limits it to page 1, the only page the script marks.
    capture("qpdf " + q(eleven) + " --rotate=" + std::to_string(turn) + ":1 " + q(turned));
    edit(turned, script, out);
    expect_clean(out);
    // A quarter turn swaps the sides of the 612 by 792 page, and a half turn keeps them. At 90
    // degrees the right edge of "BR" is expected at 792 - 36 = 756 and its bottom at 612 - 36 =
    // 576.
    const double shown_w = turn == 180 ? 612 : 792, shown_h = turn == 180 ? 792 : 612;
    const std::string bbox = capture("pdftotext -q -bbox -f 1 -l 1 " + q(out) + " -");
    const std::array<double, 4> page = word_box(bbox, "Page-1"), br = word_box(bbox, "BR"), wm = word_box(bbox, "WM");
    // Upright: each word is wider than tall.
    for (const auto& b : {page, br, wm}) EXPECT_GT(b[2] - b[0], b[3] - b[1]) << turn << "\n" << bbox;
    // The script gives the header-footer step no margins, so the 36 points checked here are the
    // step's defaults. The watermark sets its own margins of 10.
    EXPECT_NEAR(page[0], 36, 1) << turn;
    EXPECT_NEAR(page[1], 36, 1) << turn;
    EXPECT_NEAR(br[2], shown_w - 36, 1) << turn;
    EXPECT_NEAR(br[3], shown_h - 36, 1.5) << turn;
    EXPECT_NEAR(wm[2], shown_w - 10, 1) << turn;
    EXPECT_NEAR(wm[1], 10, 1) << turn;
  }
}

TEST_F(MarksTool, WatermarkAnnotationsCountedAndRemoved) {
  const std::string out = dir + "/wm.pdf";
  const JsonValue steps =
      edit(eleven, R"([{"op":"watermark","text":"DRAFT","medium":2,"first":1,"last":3,"size":48,"opacity":0.4}])", out);
  EXPECT_EQ(member(steps.items.at(0), "label").text, "Watermark");
  expect_clean(out);
  const std::vector<int> per_page = batch_watermarks_per_page(out);
  ASSERT_EQ(per_page.size(), 11u);
  for (size_t i = 0; i < per_page.size(); ++i) EXPECT_EQ(per_page[i], i < 3 ? 1 : 0) << "page " << i + 1;
  EXPECT_EQ(watermarks(out), 3);
  EXPECT_EQ(watermarks(out, " --first 2 --last 2"), 1);
  const std::string script = dir + "/remove.json";
  std::ofstream(script) << R"([{"op":"remove-watermarks","first":1,"last":2}])";
  // Counts after running the script: three watermarks less those on pages 1 and 2 leave one. The
  // file itself must stay as it was, since the edit below still finds two to remove in it.
  EXPECT_EQ(watermarks(out, " --script " + q(script)), 1);

  const std::string removed = dir + "/removed.pdf";
  const JsonValue r = edit(out, R"([{"op":"remove-watermarks","first":1,"last":2}])", removed);
  EXPECT_EQ(member(r.items.at(0), "label").text, "Remove Watermark");
  EXPECT_EQ(member(r.items.at(0), "count").number, 2);
  EXPECT_EQ(watermarks(removed), 1);
  EXPECT_EQ(batch_watermarks_per_page(removed), (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MarksTool, WatermarkAnnotationContentsReadsBackAsTyped) {
  // é has a code in PDFDocEncoding but the no-break space has none (0xA0 there is the euro sign).
  const std::string out = dir + "/typed.pdf";
  edit(eleven, R"([{"op":"watermark","text":"caf\u00e9\u00a0x","medium":2,"first":1,"last":1}])", out);
  expect_clean(out);
  const JsonValue json = parse_json(capture("qpdf --json " + q(out)));
  std::vector<std::string> contents;
  for (const auto& [name, entry] : member(json, "qpdf").items.at(1).members) {
    const JsonValue* value = velowin::json_find_member(entry, "value");
    // The object map also holds entries that are not dictionaries; these are passed over, and
    // /LMBatch picks out the watermark annotation.
    if (value && value->is_object() && velowin::json_find_member(*value, "/LMBatch"))
      contents.push_back(member(*value, "/Contents").text);
  }
  // The "u:" is qpdf's mark for a text string, followed here by UTF-8. Comparing the whole list
  // also proves that there is just one such annotation.
  EXPECT_EQ(contents, (std::vector<std::string>{"u:caf\xC3\xA9\xC2\xA0x"}));
}

TEST_F(MarksTool, WatermarkInPageContentOverOrBehind) {
  for (const int medium : {0, 1}) {
    const std::string out = dir + "/m" + std::to_string(medium) + ".pdf";
    edit(eleven, R"([{"op":"watermark","text":"DRAFT","first":1,"last":1,"medium":)" + std::to_string(medium) + "}]",
         out);
    expect_clean(out);
    EXPECT_NE(page_text(out, 1).find("DRAFT"), std::string::npos);
    EXPECT_EQ(page_text(out, 2).find("DRAFT"), std::string::npos);
    // The count covers watermark annotations only, so one drawn into the page content leaves it at
    // 0.
    EXPECT_EQ(watermarks(out), 0);
    // The page's own content stream in QDF form: the stamp's Do after or before its text.
    const std::string qdf = dir + "/q.pdf";
    // QDF form writes the streams uncompressed, so that the operators can be found by a plain text
    // search.
    capture("qpdf --qdf --object-streams=disable " + q(out) + " " + q(qdf));
    const std::string text = testpdf::read_file(qdf);
    const size_t own = text.find("(Original page 1) Tj");
    const size_t draw = text.find("/LM_Fm0 Do");
    ASSERT_NE(own, std::string::npos);
    ASSERT_NE(draw, std::string::npos);
    // Later operators paint over earlier ones: medium 0 draws the stamp after the page's text and
    // so over it, medium 1 before it and so behind.
    EXPECT_EQ(draw > own, medium == 0) << "medium " << medium;
  }
}

TEST_F(MarksTool, RefusalsAndSkippedPages) {
  const std::string out = dir + "/r.pdf";
  int code = 0;
  // Steps 0 to 3 are refused for their values, 4 and 5 succeed, and 6 to 10 are refused for a
  // member of the wrong type. A refused step does not stop the ones after it; the exit code is 1
  // all the same, and the output is still saved.
  const JsonValue steps = edit(eleven,
                               R"([{"op":"watermark","text":"€100"},{"op":"bates","prefix":"\t"},)"
                               R"({"op":"watermark","text":"X","opacity":0},{"op":"bates","digits":16},)"
                               R"({"op":"add-page","after":1,"width":612,"height":792},)"
                               R"({"op":"watermark","text":"W","first":1,"last":3,"medium":2},)"
                               // Members of the wrong type are refused, not replaced by defaults.
                               R"({"op":"bates","first":"2"},{"op":"bates","start":7.5},)"
                               R"({"op":"watermark","text":"X","scale":"big"},{"op":"header-footer","top_left":7},)"
                               R"({"op":"remove-watermarks","parity":"odd"}])",
                               out, &code);
  EXPECT_EQ(code, 1);
  ASSERT_EQ(steps.items.size(), 11u);
  const std::vector<std::string> messages = {
      "pdf: watermark: U+20AC is outside the Latin-1 alphabet the base-14 fonts can spell here",
      "pdf: bates: U+0009 is outside the Latin-1 alphabet the base-14 fonts can spell here",
      "pdf: watermark: the opacity must be in (0, 1]",
      "pdf: bates: the digit count must be between 1 and 15",
  };
  for (size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(member(steps.items[i], "message").text, messages[i]);
  const std::vector<std::string> bad_members = {
      R"(the step needs "first" as a whole number)", R"(the step needs "start" as a whole number)",
      R"(the step needs "scale" as a number)", R"(the step needs "top_left" as a string)",
      R"(the step needs "parity" as a whole number)"};
  for (size_t i = 0; i < bad_members.size(); ++i) {
    EXPECT_EQ(member(steps.items[6 + i], "code").text, "bad-step");
    EXPECT_EQ(member(steps.items[6 + i], "message").text, bad_members[i]);
  }
  // Step 4 inserted a new page 2, so the watermark for pages 1 to 3 lands on 1 and 3 and reports 2
  // as skipped.
  const JsonValue& wm = steps.items[5];
  EXPECT_TRUE(member(wm, "ok").boolean);
  EXPECT_EQ(member(wm, "count").number, 2);
  ASSERT_EQ(member(wm, "skipped_pages").items.size(), 1u);
  EXPECT_EQ(member(wm, "skipped_pages").items[0].number, 2);
  // Twelve entries, because the added page makes the eleven-page file one longer.
  EXPECT_EQ(batch_watermarks_per_page(out), (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}
