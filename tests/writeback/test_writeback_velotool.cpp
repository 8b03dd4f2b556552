// velotool scene and layers steps tried as a user would: gestures on a scripted page and on
// tracemonkey.pdf, judged by qpdf --check, pdftoppm pixels, pdftotext word boxes and cmp.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/shell.h"
#include "foundation/image_codec.h"
#include "foundation/json.h"
#include "projection/projection_test_util.h"
#include "tools/run_tool.h"

namespace {

using velotest::run_velotool;

// p0/1 red square at (10,10), p0/3 blue at (100,100), p0/5 green at (200,200), each 50 pt.
const char* const kSquares =
    "1 0 0 rg 10 10 50 50 re f\n0 0 1 rg 100 100 50 50 re f\n0 1 0 rg 200 200 50 50 re f\n";
// Turns PDF space, y up from the bottom, into page space, y down from the top, on a page 792 pt
// high: PDF y 100 becomes 692. In a transform list the rightmost entry acts first, so this goes
// last, after a move given in page space.
const char* const kFlip = " matrix(1 0 0 -1 0 792)";

// Gives each test its own directory with a three-square PDF, and helpers that drive the tool and
// judge the file it saves. Each edit() overwrites the same script.json and out.pdf, so checks on
// out.pdf belong before the next edit() call.
class VelotoolWriteBack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testshell::tool_exists("pdftoppm") || !testshell::tool_exists("qpdf")) GTEST_SKIP() << "needs pdftoppm and qpdf";
    dir_ = testshell::temp_dir("velotool-writeback");
    ASSERT_FALSE(dir_.empty());
    input_ = dir_ + "/squares.pdf";
    std::ofstream(input_, std::ios::binary) << testpdf::one_page_pdf("<< >>", kSquares);
  }
  void TearDown() override {
    if (!dir_.empty()) testshell::remove_dir(dir_);
  }

  // Runs the script on `file`, saving to out.pdf; the parsed output.
  velowin::JsonValue edit(const std::string& script, int want_exit, const std::string& file = "") {
    std::ofstream(dir_ + "/script.json") << script;
    const auto r = run_velotool("edit '" + (file.empty() ? input_ : file) + "' '" + dir_ + "/script.json' -o '" + dir_ +
                                "/out.pdf'");
    // EXPECT and not ASSERT, since a gtest ASSERT returns without a value and cannot stand in a
    // function that returns one. After a failure the test goes on with whatever was parsed.
    EXPECT_EQ(r.exit_code, want_exit) << r.out;
    velowin::JsonValue v;
    EXPECT_TRUE(velowin::json_parse(r.out, &v, nullptr)) << r.out;
    return v;
  }
  // step counts from zero. A missing step or member yields a marker text instead of a null access,
  // so the comparison in the test fails with a readable value.
  std::string entry(const velowin::JsonValue& out, size_t step, const char* key) {
    const velowin::JsonValue* steps = velowin::json_find_member(out, "steps");
    if (!steps || steps->items.size() <= step) return "(missing)";
    const velowin::JsonValue* v = velowin::json_find_member(steps->items[step], key);
    if (!v) return "(missing)";
    return v->type == velowin::JsonValue::kBool ? (v->boolean ? "true" : "false") : v->text;
  }
  bool qpdf_clean(const std::string& file) { return projtest::run("qpdf --check '" + file + "' >/dev/null 2>&1"); }
  // The colour at PDF point (x, y) of page 1, drawn at 72 dpi, as "rrggbb".
  std::string pixel(const std::string& file, double x, double y) {
    if (!projtest::run("pdftoppm -r 72 -png -f 1 -l 1 -singlefile '" + file + "' '" + dir_ + "/page' 2>/dev/null"))
      return "(no render)";
    projtest::Picture p;
    if (!projtest::load_picture(dir_ + "/page.png", &p)) return "(no picture)";
    // At 72 dpi one point is one pixel, and picture rows run down from the top: PDF (35, 35) is
    // column 35, row 757. The index is not range-checked, so the point must lie on the page, with
    // y above 0.
    const int px = static_cast<int>(x), py = static_cast<int>(792 - y);
    const std::uint8_t* c = &p.bgra[(static_cast<size_t>(py) * p.width + px) * 4];
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", c[2], c[1], c[0]);
    return text;
  }
  std::string bytes_of(const std::string& file) {
    std::string b;
    testshell::read_file(file, &b);
    return b;
  }

  std::string dir_, input_;
};

// All three changes name objects by their numbers on the untouched page: p0/3 must still mean the
// blue square after p0/1 is gone. The sampled points are the centres of the squares, so white
// there means the object was removed.
TEST_F(VelotoolWriteBack, DeleteTwoAndFillOneIsOneStep) {
  const auto out = edit(R"([{"op":"scene","label":"Edit objects","changes":[
      {"remove":"p0/5"},{"remove":"p0/1"},{"set":"p0/3","attr":"fill","value":"#00ff00"}]}])",
                        0);
  EXPECT_EQ(entry(out, 0, "label"), "Edit objects");
  const std::string saved = dir_ + "/out.pdf";
  EXPECT_TRUE(qpdf_clean(saved));
  EXPECT_EQ(pixel(saved, 35, 35), "ffffff");
  EXPECT_EQ(pixel(saved, 125, 125), "00ff00");
  EXPECT_EQ(pixel(saved, 225, 225), "ffffff");
  // One undo takes the whole gesture back: the saved file is the input.
  edit(R"([{"op":"scene","label":"Edit objects","changes":[
      {"remove":"p0/5"},{"remove":"p0/1"},{"set":"p0/3","attr":"fill","value":"#00ff00"}]},{"op":"undo"}])",
       0);
  // Comparing bytes is stricter than comparing pixels: after the undo, the save must not even
  // rewrite the PDF's structure.
  EXPECT_EQ(bytes_of(dir_ + "/out.pdf"), bytes_of(input_));
}

TEST_F(VelotoolWriteBack, CopyRestackAndPlaceWriteBack) {
  // A copy of the blue square 100 pt higher, the green square sent to the back, a red PNG
  // placed: each its own gesture, each one step.
  std::vector<std::uint8_t> bgra(4 * 4 * 4);
  for (size_t i = 0; i < bgra.size(); i += 4) bgra[i] = 0, bgra[i + 1] = 0, bgra[i + 2] = 0xff, bgra[i + 3] = 0xff;
  std::string png;
  ASSERT_TRUE(encode_bgra_image(bgra.data(), 4, 4, true, &png));
  std::ofstream(dir_ + "/red.png", std::ios::binary) << png;
  // The copy's transform works right to left: the blue square's bottom edge at PDF y 100 flips to
  // 692, the translate makes it 592, and that is PDF y 200. A negative page-space move is thus a
  // move up.
  const auto out = edit(std::string(R"([{"op":"scene","label":"Duplicate","changes":[
      {"copy":"p0/3","transform":"translate(0,-100))") + kFlip + R"("}]},
      {"op":"scene","label":"Place","changes":[{"place":1,"file":"red.png","x":400,"y":100,"width":40,"height":40}]}])",
                        0);
  for (size_t k = 0; k < 2; ++k) EXPECT_EQ(entry(out, k, "ok"), "true") << k << ": " << entry(out, k, "message");
  EXPECT_EQ(entry(out, 0, "label"), "Duplicate");
  EXPECT_EQ(entry(out, 1, "label"), "Place");
  const std::string saved = dir_ + "/out.pdf";
  EXPECT_TRUE(qpdf_clean(saved));
  EXPECT_EQ(pixel(saved, 125, 125), "0000ff");  // the source stays
  EXPECT_EQ(pixel(saved, 125, 225), "0000ff");  // its copy, 100 pt up
  EXPECT_EQ(pixel(saved, 420, 672), "ff0000");  // the image, page space (400..440, 100..140)

  // A thick blue line over a red square, sent to the back: the square now covers it.
  const std::string overlap = dir_ + "/overlap.pdf";
  std::ofstream(overlap, std::ios::binary)
      << testpdf::one_page_pdf("<< >>", "1 0 0 rg 0 0 1 RG 20 w\n200 200 50 50 re f\n180 225 m 270 225 l S\n");
  // Pins the starting state: the line, painted last and spanning y 215 to 235, hides the middle of
  // the square. Without this the later red pixel would prove no restacking.
  EXPECT_EQ(pixel(overlap, 225, 225), "0000ff");
  const auto back = edit(R"([{"op":"layers","oids":["p0/2"],"to":"back"}])", 0, overlap);
  EXPECT_EQ(entry(back, 0, "label"), "Send to Back");
  EXPECT_TRUE(qpdf_clean(saved));
  EXPECT_EQ(pixel(saved, 225, 225), "ff0000");
  // x = 190 is left of the square, which starts at 200, but on the line, which starts at 180:
  // still blue, so the line was restacked and not lost.
  EXPECT_EQ(pixel(saved, 190, 225), "0000ff");
}

TEST_F(VelotoolWriteBack, RefusedChangesLeaveTheFileAlone) {
  const struct {
    const char* attr;
    const char* value;
    const char* message;
  } cases[] = {{"opacity", "\"0.5\"", "'opacity' (group alpha / css style) has no PDF write-back — not family 3"},
               {"style", "\"fill:red\"", "'style' (group alpha / css style) has no PDF write-back — not family 3"},
               {"data-pdf-paint", "\"x\"", "truth attribute 'data-pdf-paint' is projection output — not writable"}};
  for (const auto& k : cases) {
    // value already carries its JSON quotes and is pasted in as it is. One refused step makes the
    // exit code 1, and out.pdf is still expected to hold the input's exact bytes.
    const auto out = edit(std::string(R"([{"op":"scene","label":"Restyle","changes":[{"set":"p0/3","attr":")") + k.attr +
                              "\",\"value\":" + k.value + "}]}]",
                          1);
    EXPECT_EQ(entry(out, 0, "code"), "write-back-refused");
    EXPECT_EQ(entry(out, 0, "message"), k.message);
    EXPECT_EQ(bytes_of(dir_ + "/out.pdf"), bytes_of(input_)) << k.attr;
  }
  // A copy dropped on another page: refused, nothing written.
  const std::string two = dir_ + "/two.pdf";
  std::ofstream(two, std::ios::binary) << testpdf::pages_pdf({"<< >>", "<< >>"}, {kSquares, kSquares});
  const auto out = edit(R"([{"op":"scene","changes":[{"copy":"p0/3","page":2}]}])", 1, two);
  EXPECT_NE(entry(out, 0, "message").find("outside its page"), std::string::npos) << entry(out, 0, "message");
  EXPECT_EQ(bytes_of(dir_ + "/out.pdf"), bytes_of(two));
}

TEST_F(VelotoolWriteBack, TracemonkeyDragOfThreeObjects) {
  if (!projtest::corpus_present()) GTEST_SKIP() << "corpus not present";
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "needs pdftotext";
  const std::string tm = projtest::corpus("tracemonkey.pdf");
  // p7 is the eighth page, as object names count pages from zero. The js delimiter is needed
  // because the text contains a closing parenthesis followed by a quote, which would end a plain
  // raw string early.
  const std::string drag = R"js({"op":"scene","label":"Drag","changes":[
      {"set":"p7/4","attr":"transform","value":"translate(10,0)"},
      {"set":"p7/8","attr":"transform","value":"translate(10,0)"},
      {"set":"p7/16","attr":"transform","value":"translate(10,0)"}]})js";
  const auto out = edit("[" + drag + "]", 0, tm);
  EXPECT_EQ(entry(out, 0, "label"), "Drag");
  const std::string saved = dir_ + "/out.pdf";
  EXPECT_TRUE(qpdf_clean(saved));
  // Word boxes of page 8: the three objects' words moved 10 pt right, no other word moved.
  auto words = [&](const std::string& file) {
    const std::string html = testshell::capture("pdftotext -f 8 -l 8 -bbox '" + file + "' -");
    std::vector<std::pair<double, double>> boxes;
    // Takes each word's left and top edge; words are later paired by position in the list, so both
    // files must yield them in the same order.
    const std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
      boxes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    return boxes;
  };
  const auto before = words(tm), after = words(saved);
  ASSERT_EQ(before.size(), after.size());
  ASSERT_GT(before.size(), 100u);
  int moved = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_NEAR(after[i].second, before[i].second, 1e-3);
    const double dx = after[i].first - before[i].first;
    if (std::fabs(dx) > 1e-3) {
      EXPECT_NEAR(dx, 10, 1e-3);
      ++moved;
    }
  }
  // Each of the three objects should hold at least one word; the upper bound catches a drag that
  // takes neighbouring text along.
  EXPECT_GE(moved, 3);
  EXPECT_LE(moved, 8);
  edit("[" + drag + R"(,{"op":"undo"}])", 0, tm);
  EXPECT_EQ(bytes_of(dir_ + "/out.pdf"), bytes_of(tm));
}

}  // namespace
