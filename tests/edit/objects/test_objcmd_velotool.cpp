// The object-command and paint steps of velotool edit tried as a user would: scripted pages and
// real files saved and read back by qpdf (content, --check, --json), pdftoppm pixels and
// pdftotext word boxes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "common/unwritable.h"
#include "edit_tool_util.h"
#include "foundation/json.h"
#include "tools/tool_json.h"

namespace {

using edittool::EditRun;
using edittool::join;
using edittool::page_content;
using edittool::Picture;
using edittool::render;
using edittool::run_edit;
using velotest::member;
using velowin::JsonValue;

// One DeviceGray sample of 0x80 stretched over the image's whole area, so wherever /Im0 shows, a
// rendered pixel reads "808080". The restack tests tell the image from the rectangles by that
// value.
const std::string kImage =
    testpdf::stream_obj("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                        "\x80");

// A Type 3 font whose "A" is a filled square of the text size, in the text's fill colour: text
// objects carry their colour inside them, so they can change places.
const std::string kSquareFont =
    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs "
    "<< /sq 7 0 R >> /Encoding << /Type /Encoding /Differences [65 /sq] >> /FirstChar 65 /LastChar 65 /Widths "
    "[1000] /Resources << >> >>";

// A 200 x 100 page (turned by `rotate`) with the content, an image /Im0 and the square font /T3.
std::string page_pdf(const std::string& content, int rotate = 0) {
  // The references are written out by hand and follow the order of this list: 1 catalog, 2 pages,
  // 3 page, 4 content, 5 image, 6 font, 7 glyph procedure. Putting an object in the middle means
  // renumbering the page dictionary and kSquareFont, which points at 7. The glyph opens with d1,
  // which gives it shape but no colour, so it takes the fill colour of the text that shows it.
  return testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate " + std::to_string(rotate) +
                                " /Resources << /XObject << /Im0 5 0 R >> /Font << /T3 6 0 R >> >> /Contents 4 0 R >>",
                            testpdf::stream_obj("", content), kImage, kSquareFont,
                            testpdf::stream_obj("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f")});
}

using edittool::step;

// The pixel at page point (x, y) drawn by pdftoppm at 72 dpi, as "rrggbb".
std::string pixel(const std::string& dir, const std::string& pdf, int x, int y) {
  // Calls on the same directory share this one picture file, each overwriting the last.
  const std::string base = dir + "/px";
  // At 72 dpi a pixel is one point, so x and y pass straight through as the crop corner. They
  // count from the top left: a rectangle at user-space y 20..60 on the 100 pt page is found at y
  // 40..80.
  const std::string cmd = "pdftoppm -r 72 -singlefile -x " + std::to_string(x) + " -y " + std::to_string(y) +
                          " -W 1 -H 1 '" + pdf + "' '" + base + "' 2>/dev/null";
  std::string data;
  // The exit status is tested first, so a failed run returns an empty string instead of the pixel
  // left by an earlier call. An empty string equals no expected colour, and the caller's
  // comparison fails.
  if (std::system(cmd.c_str()) != 0 || !testshell::read_file(base + ".ppm", &data) || data.size() < 3) return {};
  char hex[8];
  const size_t n = data.size();
  // A 1 x 1 picture ends in its three colour bytes, so they are read from the back and the PPM
  // header needs no parsing. Without the unsigned casts a byte such as 0xff could be sign-extended
  // and print as eight digits.
  std::snprintf(hex, sizeof hex, "%02x%02x%02x", static_cast<unsigned char>(data[n - 3]),
                static_cast<unsigned char>(data[n - 2]), static_cast<unsigned char>(data[n - 1]));
  return hex;
}

// Bounding box (x0 y0 x1 y1, pixels at 144 dpi) of the pixels darker than 128 in every channel.
std::array<int, 4> dark_box(const Picture& p) {
  // The box starts inside out, so the first dark pixel sets all four sides. A picture with no dark
  // pixel comes back as width, height, -1, -1.
  std::array<int, 4> b = {p.width, p.height, -1, -1};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // Rows are packed with three bytes per pixel, top row first.
      const size_t i = (static_cast<size_t>(y) * p.width + x) * 3;
      if (static_cast<unsigned char>(p.rgb[i]) >= 128 || static_cast<unsigned char>(p.rgb[i + 1]) >= 128 ||
          static_cast<unsigned char>(p.rgb[i + 2]) >= 128)
        continue;
      // The right and bottom sides are the last dark pixel itself, not one past it: 80 dark
      // columns starting at 40 give 40 and 119, a difference of 79.
      b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
    }
  return b;
}

// Each test gets its own temporary directory and normally runs in three moves: fixture() writes a
// page, edit() runs a script of steps on it and saves under a new name, and the saved file is
// judged by other programs. The source stays as it was, so one test can edit it several times and
// compare the results with it.
class VelotoolObjectCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before a directory is made, and the test body does not run.
    for (const char* tool : {"qpdf", "pdftoppm", "pdftotext"})
      if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is not installed";
    dir_ = testshell::temp_dir("velotool-objcmd");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { testshell::remove_dir(dir_); }

  std::string fixture(const std::string& name, const std::string& content, int rotate = 0) {
    return edittool::write_file(dir_, name, page_pdf(content, rotate));
  }
  // Runs the steps on `file`, saves to dir/out and checks the saved file with qpdf.
  EditRun edit(const std::string& file, const std::vector<std::string>& steps, const std::string& out) {
    // The steps run as a single script in the order given, so a later step, such as an undo, works
    // on what the earlier ones left.
    EditRun run = run_edit(dir_, file, join(steps), dir_ + "/" + out);
    // Starting at -1 makes the check below fail if no status is ever stored.
    int status = -1;
    const std::string check = testshell::capture("qpdf --check '" + dir_ + "/" + out + "' 2>&1", &status);
    // qpdf exits with 0 only when it has neither errors nor warnings to report, so a file that it
    // can merely repair fails here too. This is an EXPECT, so the run is still returned and the
    // caller can show the step's own message.
    EXPECT_EQ(status, 0) << check;
    return run;
  }

  std::string dir_;
};

// An object id is the page counted from 0 and a number within that page. A run of state operators
// takes one number as well: "q ... cm" is p0/0 here and the image p0/1.
TEST_F(VelotoolObjectCommands, MoveKeepsTheImagesOwnBracket) {
  const std::string file = fixture("image.pdf", "q 100 0 0 50 10 10 cm /Im0 Do Q\n");
  const EditRun run = edit(file, {step("move", "p0/1", ",\"dx\":5,\"dy\":0")}, "moved.pdf");
  ASSERT_EQ(run.steps.size(), 1u);
  EXPECT_EQ(member(run.steps[0], "label").text, "Move Object");
  // The bounds list is x, y, width, height in page space, reported after the step: 10 + 5 = 15.
  EXPECT_EQ(member(member(run.steps[0], "hit"), "bounds").items.at(0).number, 15);
  // The shift goes into the existing cm, whose fifth number turns from 10 to 15. A second q/cm/Q
  // around the image would fail this comparison.
  EXPECT_EQ(page_content(dir_ + "/moved.pdf", 1), "q 100 0 0 50 15 10 cm\n/Im0 Do Q\n\n");
}

// With /Rotate 90, right on the screen is up in user space. The rectangle at user y 20..50 shows
// at x 20..50, so a dx of 10 has to become a user-space move of +10 in y.
TEST_F(VelotoolObjectCommands, MoveOnATurnedPageMovesRightOnScreen) {
  const std::string file = fixture("turned.pdf", "0 0 0 rg 20 20 40 30 re f\n", 90);
  const EditRun run = edit(file, {step("move", "p0/1", ",\"dx\":10,\"dy\":0")}, "moved.pdf");
  ASSERT_TRUE(member(run.steps.at(0), "ok").boolean) << member(run.steps[0], "message").text;
  const auto a = dark_box(render(dir_, file, 1, "a")), b = dark_box(render(dir_, dir_ + "/moved.pdf", 1, "b"));
  EXPECT_EQ(b[0], a[0] + 20);  // 10 pt at 144 dpi
  EXPECT_EQ(b[2], a[2] + 20);
  // The unchanged top and bottom show that nothing of the move went into the other axis.
  EXPECT_EQ(b[1], a[1]);
  EXPECT_EQ(b[3], a[3]);
}

TEST_F(VelotoolObjectCommands, ResizeRestackAndDuplicate) {
  // Resize about the top-left corner (page space 20, 40): that corner's pixel stays.
  std::string file = fixture("rect.pdf", "0 0 0 rg 20 20 40 40 re f\n");
  // The rectangle covers user y 20..60, which is page y 40..80, so the anchor is (20, 40). It
  // should go from 40 x 40 to 80 x 20 points.
  EditRun run = edit(file, {step("resize", "p0/1", ",\"sx\":2,\"sy\":0.5,\"ax\":20,\"ay\":40")}, "resized.pdf");
  EXPECT_EQ(member(run.steps.at(0), "label").text, "Resize Object");
  auto a = dark_box(render(dir_, file, 1, "a")), b = dark_box(render(dir_, dir_ + "/resized.pdf", 1, "b"));
  EXPECT_EQ(b[0], a[0]);
  EXPECT_EQ(b[1], a[1]);
  // The boxes have inclusive sides, so the numbers do not scale exactly. Ideally 40 pt gives 79
  // and 80 pt gives 159, while twice 79 is 158; the tolerance of 2 takes this up.
  EXPECT_NEAR(b[2] - b[0], 2 * (a[2] - a[0]), 2);
  EXPECT_NEAR(b[3] - b[1], (a[3] - a[1]) / 2, 2);

  // A red square below a blue one, overlapping on x 40..60: front and back change pixels only
  // there.
  file = fixture("two.pdf",
                 "BT /T3 40 Tf 1 0 0 rg 20 20 Td (A) Tj ET\nBT /T3 40 Tf 0 0 1 rg 40 20 Td (A) Tj ET\n");
  const Picture before = render(dir_, file, 1, "two");
  // The point (50, 60) lies in the overlap, where blue was painted last.
  EXPECT_EQ(pixel(dir_, file, 50, 60), "0000ff");
  for (const char* to : {"front", "back"}) {
    // The two cases reach the same picture from opposite ends: the lower red square goes to the
    // front, or the upper blue one to the back.
    const std::string oid = std::string(to) == "front" ? "p0/0" : "p0/1";
    run = edit(file, {step("restack", oid, std::string(",\"to\":\"") + to + "\"")}, "restacked.pdf");
    EXPECT_EQ(member(run.steps.at(0), "label").text, std::string(to) == "front" ? "Bring to Front" : "Send to Back");
    const Picture after = render(dir_, dir_ + "/restacked.pdf", 1, "r");
    // The allowed box is x, y, width, height in page space: x 40..60 and y 40..80, exactly where
    // the squares overlap.
    EXPECT_EQ(edittool::differences_outside(before, after, {{40, 40, 20, 40}}), 0u) << to;
    EXPECT_EQ(pixel(dir_, dir_ + "/restacked.pdf", 50, 60), "ff0000") << to;
  }

  // A duplicate with an offset is one step: one undo takes it all back.
  file = fixture("dup.pdf", "1 0 0 rg 20 20 40 40 re f\n");
  // The offset is in page space with y down, so -30 puts the copy higher on the page.
  run = edit(file, {step("duplicate", "p0/1", ",\"dx\":0,\"dy\":-30"), "{\"op\":\"undo\"}"}, "undone.pdf");
  EXPECT_EQ(member(run.steps.at(0), "label").text, "Duplicate Object");
  EXPECT_TRUE(member(run.steps.at(1), "ok").boolean);
  // Both sides go through page_content, so the undone file is compared with the source as read in
  // the same way.
  EXPECT_EQ(page_content(dir_ + "/undone.pdf", 1), page_content(file, 1));
  run = edit(file, {step("duplicate", "p0/1", ",\"dx\":0,\"dy\":-30")}, "copied.pdf");
  // The original's top edge is at page y 40, and 40 - 30 = 10.
  EXPECT_EQ(member(member(run.steps.at(0), "hit"), "bounds").items.at(1).number, 10);
  // The copy covers page y 10..50 and the original 40..80, so y 20 is only in the copy and y 70
  // only in the original.
  EXPECT_EQ(pixel(dir_, dir_ + "/copied.pdf", 30, 20), "ff0000");
  EXPECT_EQ(pixel(dir_, dir_ + "/copied.pdf", 30, 70), "ff0000");
}

// Objects as pages usually draw them: an image in its own q/cm/Q and rectangles that each set
// their colour just before them. Restacking changes pdftoppm's pixels only where they overlap.
TEST_F(VelotoolObjectCommands, RestackObjectsThatSetTheirOwnState) {
  // The colour operators between the shapes take numbers too, so the image is p0/1, red p0/3 and
  // blue p0/5. All three lie at y 20..80 on a 100 pt page, so their y range is the same counted
  // from the top or the bottom.
  const std::string file =
      fixture("layers.pdf", "q 60 0 0 60 20 20 cm /Im0 Do Q\n1 0 0 rg 60 20 60 60 re f\n0 0 1 rg 100 20 60 60 re f\n");
  const Picture before = render(dir_, file, 1, "layers");
  // Image x 20..80 under red 60..120 under blue 100..160, all y 20..80.
  const std::vector<std::array<double, 4>> overlaps = {{60, 20, 20, 60}, {100, 20, 20, 60}};
  // x 70 falls in the overlap of image and red (60..80), and x 110 in that of red and blue
  // (100..120). Sending blue "backward" passes just one neighbour, red, which already decides the
  // colour at 110.
  struct Case {
    const char* oid;
    const char* to;
    int x;  // a point of an overlap ...
    const char* colour;  // ... and its colour afterwards
  } cases[] = {
      {"p0/1", "front", 70, "808080"},
      {"p0/5", "back", 110, "ff0000"},
      {"p0/3", "front", 110, "ff0000"},
      {"p0/5", "backward", 110, "ff0000"},
      {"p0/3", "back", 70, "808080"},
  };
  for (const Case& c : cases) {
    // Each case starts from the untouched source, so the ids and the stacking order in the table
    // hold for all of them.
    const EditRun run = edit(file, {step("restack", c.oid, std::string(",\"to\":\"") + c.to + "\"")}, "restacked.pdf");
    ASSERT_TRUE(member(run.steps.at(0), "ok").boolean) << c.oid << " " << member(run.steps[0], "message").text;
    const Picture after = render(dir_, dir_ + "/restacked.pdf", 1, "r");
    // A shape that moved without its own colour would change over its whole area, not just in the
    // overlap. Zero differences outside show that the colours travelled with the shapes.
    EXPECT_EQ(edittool::differences_outside(before, after, overlaps), 0u) << c.oid << " " << c.to;
    EXPECT_EQ(pixel(dir_, dir_ + "/restacked.pdf", c.x, 50), c.colour) << c.oid << " " << c.to;
  }
}

TEST_F(VelotoolObjectCommands, SetFillReachesEachPlacement) {
  // The three pages differ in where the green comes from. In the first, the rg serves the first
  // rectangle alone. In the second it sits inside BT/ET, and its colour lasts beyond ET. In the
  // third both rectangles share it, so recolouring the first must leave the second green.
  struct Case {
    const char* content;
    int state_edit;
    const char* neighbour;  // the second rectangle's colour afterwards
  } cases[] = {
      {"0 1 0 rg\n20 20 40 40 re f\n0 0 1 rg\n120 20 40 40 re f\n", 1, "0000ff"},
      {"BT 0 1 0 rg ET\n20 20 40 40 re f\n0 0 1 rg\n120 20 40 40 re f\n", 2, "0000ff"},
      {"0 1 0 rg\n20 20 40 40 re f\n120 20 40 40 re f\n", 3, "00ff00"},
  };
  for (const Case& c : cases) {
    const std::string file = fixture("fill.pdf", c.content);
    const EditRun run = edit(file, {step("set-fill", "p0/1", ",\"color\":\"#ff0000\"")}, "red.pdf");
    ASSERT_TRUE(member(run.steps.at(0), "ok").boolean) << member(run.steps[0], "message").text;
    EXPECT_EQ(member(run.steps[0], "label").text, "Set Fill Color");
    EXPECT_EQ(member(run.steps[0], "state_edit").number, c.state_edit) << c.content;
    // The first rectangle spans x 20..60 and the second 120..160, both at page y 40..80. The point
    // (100, 10) lies outside both and must stay white.
    EXPECT_EQ(pixel(dir_, dir_ + "/red.pdf", 40, 60), "ff0000") << c.content;
    EXPECT_EQ(pixel(dir_, dir_ + "/red.pdf", 140, 60), c.neighbour) << c.content;
    EXPECT_EQ(pixel(dir_, dir_ + "/red.pdf", 100, 10), "ffffff") << c.content;
  }
}

// Every step spells the key "color": the other spelling stops the script before any step runs,
// with a message naming the right key, instead of running the step without its colour.
TEST_F(VelotoolObjectCommands, ColourKeyIsRefusedNamingColor) {
  const std::string file = fixture("fill.pdf", "0 1 0 rg\n20 20 40 40 re f\n");
  // The first step is valid on purpose: with the mistake in the second, a script checked only
  // while running would already have made the move.
  const std::string script = edittool::write_file(
      dir_, "script.json",
      join({step("move", "p0/0", ",\"dx\":5,\"dy\":0"), step("set-fill", "p0/0", ",\"colour\":\"#ff0000\"")}));
  const std::string out = dir_ + "/red.pdf";
  // The order of the redirections matters: stderr is joined to the captured pipe first, and only
  // then is stdout thrown away. The other way round, both would be lost.
  const velotest::ToolResult r =
      velotest::run_velotool("edit '" + file + "' '" + script + "' -o '" + out + "' 2>&1 >/dev/null");
  EXPECT_EQ(r.exit_code, 2);
  // Steps are counted from 1 in the message, so the second entry of the script is "step 2".
  EXPECT_NE(r.out.find("step 2: the key is \"color\", not \"colour\""), std::string::npos) << r.out;
  EXPECT_FALSE(std::ifstream(out).good());
}

// An edit saved over its own file (-o naming the input) that the user may not write is refused
// with the writers' sentence, and the file stays as it was.
TEST_F(VelotoolObjectCommands, SavingOverAFileTheUserMayNotWriteIsRefused) {
  // The bytes are kept in memory so that the target can be compared with them after the refusal.
  const std::string bytes = page_pdf("0 1 0 rg\n20 20 40 40 re f\n", 0);
  const std::string script = edittool::write_file(dir_, "script.json", join({step("move", "p0/0", ",\"dx\":5,\"dy\":0")}));
  for (const auto& c : testshell::unwritable_cases()) {
    SCOPED_TRACE(c.label);
    // The number of the kind names the directory, so each kind needs a number of its own; mkdir
    // fails on a name already in use.
    const std::string sub = dir_ + "/" + std::to_string(int(c.kind));
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const testshell::UnwritableFile target(sub, c.kind, "same.pdf", bytes);
    // An empty path leaves nothing to save over, so the case is passed over and does not count as
    // a failure.
    if (target.path.empty()) continue;
    const velotest::ToolResult r = velotest::run_velotool("edit '" + target.path + "' '" + script + "' -o '" +
                                                          target.path + "' 2>&1 >/dev/null");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.out.find("save refused: " + testshell::unwritable_sentence(c.kind, "same.pdf")), std::string::npos)
        << r.out;
    EXPECT_TRUE(target.unchanged(bytes));
  }
}

TEST_F(VelotoolObjectCommands, SpotColourMintedAndUndone) {
  const std::string file = fixture("spot.pdf", "0 0 0 rg 20 20 40 40 re f\n");
  // The single component is the tint, 1 being full ink, and "alt" gives the process colour that
  // stands for full ink.
  const std::string spot =
      step("set-fill", "p0/1",
           ",\"space\":\"Separation\",\"comps\":[1],\"ink\":\"Spot Blue\",\"alt\":{\"space\":\"DeviceCMYK\","
           "\"comps\":[1,0.5,0,0]}");
  EditRun run = edit(file, {spot}, "spot.out.pdf");
  ASSERT_TRUE(member(run.steps.at(0), "ok").boolean) << member(run.steps[0], "message").text;
  // qpdf's first JSON format writes names in their PDF spelling.
  const std::string json = testshell::capture("qpdf --json=1 '" + dir_ + "/spot.out.pdf'");
  EXPECT_NE(json.find("\"/LM_CS0\""), std::string::npos);
  // A space in a PDF name is written #20, so "Spot Blue" appears as Spot#20Blue. The \s* lets the
  // array be spread over several lines.
  EXPECT_TRUE(std::regex_search(json, std::regex("\"/Separation\",\\s*\"/Spot#20Blue\",\\s*\"/DeviceCMYK\"")));
  // The old "0 0 0 rg" gives way to the new operators; cs has to come before scn, which takes its
  // one tint in the space just selected.
  EXPECT_EQ(page_content(dir_ + "/spot.out.pdf", 1), "/LM_CS0 cs 1 scn\n20 20 40 40 re f\n\n");

  run = edit(file, {spot, "{\"op\":\"undo\"}"}, "undone.pdf");
  EXPECT_TRUE(member(run.steps.at(1), "ok").boolean);
  // Undo has to take back the colour space resource as well as the content operators, so the name
  // must be gone from the whole file.
  EXPECT_EQ(testshell::capture("qpdf --json=1 '" + dir_ + "/undone.pdf'").find("LM_CS0"), std::string::npos);
}

TEST_F(VelotoolObjectCommands, OpacityHalvesContrast) {
  const std::string file = fixture("alpha.pdf", "0 0 0 rg 20 20 40 40 re f\n");
  const EditRun run = edit(file, {step("set-opacity", "p0/1", ",\"side\":\"fill\",\"alpha\":0.5")}, "half.pdf");
  ASSERT_TRUE(member(run.steps.at(0), "ok").boolean) << member(run.steps[0], "message").text;
  EXPECT_EQ(member(run.steps[0], "label").text, "Set Fill Opacity");
  const std::string json = testshell::capture("qpdf --json '" + dir_ + "/half.pdf'");
  EXPECT_TRUE(std::regex_search(json, std::regex("\"/LM_GS0\"")));
  // The braces close right after /ca, so the dictionary may hold nothing else. A /CA entry, which
  // would change strokes as well, fails the match.
  EXPECT_TRUE(std::regex_search(json, std::regex("\\{\\s*\"/Type\": \"/ExtGState\",\\s*\"/ca\": 0.5\\s*\\}")));
  const std::string p = pixel(dir_, dir_ + "/half.pdf", 40, 60);
  // Black over white leaves the three channels equal, so the first two hex digits are enough. Half
  // of 255 is 127.5, hence 128 with a tolerance of 2.
  const int grey = std::stoi(p.substr(0, 2), nullptr, 16);
  EXPECT_NEAR(grey, 128, 2) << p;
  EXPECT_EQ(pixel(dir_, dir_ + "/half.pdf", 100, 10), "ffffff");
}

TEST_F(VelotoolObjectCommands, SetPathAndStrokeWidth) {
  const std::string file = fixture("path.pdf", "2 0 0 2 10 10 cm 1 0 0 RG 0 0 m 20 20 l S\n");
  // The path data is in user space with y up, unlike the page-space dx and dy of a move: with the
  // matrix 2 0 0 2 10 10 the point 12 14 becomes (12 - 10) / 2 = 1 and (14 - 10) / 2 = 2. The
  // second step can still use p0/1, as replacing the path keeps its place in the page.
  const EditRun run = edit(file,
                           {step("set-path", "p0/1", ",\"d\":\"M 12 14 L 30 14 C 40 20 40 30 30 40 Z\""),
                            step("set-stroke-width", "p0/1", ",\"width\":3")},
                           "path.out.pdf");
  ASSERT_TRUE(member(run.steps.at(0), "ok").boolean) << member(run.steps[0], "message").text;
  EXPECT_EQ(member(run.steps[0], "label").text, "Edit Path");
  // The painting operator is left as it was; the points are mapped through the inverse of the
  // 2x matrix in force.
  const std::string svg =
      velotest::run_velotool("project '" + dir_ + "/path.out.pdf' --page 1 2>/dev/null").out;
  EXPECT_NE(svg.find("d=\"M 1 2 L 10 2 C 15 5 15 10 10 15 Z\""), std::string::npos) << svg;
  const std::string content = page_content(dir_ + "/path.out.pdf", 1);
  // The Z of the path data becomes h, while the original S still paints it.
  EXPECT_NE(content.find("h\nS\n"), std::string::npos) << content;
  EXPECT_EQ(member(run.steps.at(1), "label").text, "Set Stroke Width");
  EXPECT_EQ(member(run.steps.at(1), "state_edit").number, 2);
  // The width goes in ahead of the first path operator, because PDF allows no state operators
  // between building a path and painting it. The 3 is written as given and not divided by the 2x
  // matrix.
  EXPECT_NE(content.find("1 0 0 RG 3 w\n1 2 m"), std::string::npos) << content;
}

// Word boxes (x0 y0 x1 y1, page space) of page 1 as pdftotext -bbox reports them, by word.
std::vector<std::pair<std::string, std::array<double, 4>>> word_boxes(const std::string& dir, const std::string& pdf) {
  testshell::capture("pdftotext -f 1 -l 1 -bbox '" + pdf + "' '" + dir + "/words.html'");
  std::string html;
  // The result is not tested: if the file cannot be read, the text stays empty and so does the
  // list, which callers catch by its size.
  testshell::read_file(dir + "/words.html", &html);
  std::vector<std::pair<std::string, std::array<double, 4>>> out;
  const std::regex word("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)<");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[5], {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])}});
  // The words keep the order of pdftotext's output, and callers pick them by index.
  return out;
}

// Pixels inside the page-space box that are red (R high, G and B low) and that are dark.
std::pair<int, int> red_and_dark(const Picture& p, const std::array<double, 4>& box) {
  int red = 0, dark = 0;
  // The box is in points and the picture at 144 dpi, so coordinates are doubled: a left side of 20
  // starts at column 40. The picture's size caps the far sides, so a box reaching past the page
  // edge reads no pixels beyond it.
  for (int y = static_cast<int>(box[1] * 2); y < static_cast<int>(box[3] * 2) && y < p.height; ++y)
    for (int x = static_cast<int>(box[0] * 2); x < static_cast<int>(box[2] * 2) && x < p.width; ++x) {
      const size_t i = (static_cast<size_t>(y) * p.width + x) * 3;
      const int r = static_cast<unsigned char>(p.rgb[i]), g = static_cast<unsigned char>(p.rgb[i + 1]),
                b = static_cast<unsigned char>(p.rgb[i + 2]);
      // The gap between the limits leaves the blended pixels at glyph edges out of both counts, so
      // a clean red word can have exactly 0 dark pixels.
      red += r > 200 && g < 60 && b < 60;
      dark += r < 60 && g < 60 && b < 60;
    }
  return {red, dark};
}

TEST_F(VelotoolObjectCommands, RestyleAWord) {
  const std::string file = edittool::write_file(
      dir_, "hello.pdf",
      testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 << /Type "
                         "/Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>",
                         testpdf::stream_obj("", "BT /F1 24 Tf 20 40 Td (Hello World) Tj ET\n")}));
  // "page" counts from 1 here, unlike the page number inside an object id.
  EditRun run = edit(file, {"{\"op\":\"restyle-text\",\"page\":1,\"find\":\"World\",\"color\":\"#ff0000\"}"},
                     "red.pdf");
  ASSERT_TRUE(member(run.steps.at(0), "ok").boolean) << member(run.steps[0], "message").text;
  EXPECT_EQ(member(run.steps[0], "label").text, "Set Text Color");
  // The text must come out as one line with one space, so cutting the string to colour its second
  // word may not split or shift the words.
  EXPECT_EQ(testshell::capture("pdftotext '" + dir_ + "/red.pdf' -"), "Hello World\n\n\f");
  const auto words = word_boxes(dir_, dir_ + "/red.pdf");
  // This has to stop the test, because the two words are indexed below.
  ASSERT_EQ(words.size(), 2u);
  const Picture p = render(dir_, dir_ + "/red.pdf", 1, "red");
  const auto hello = red_and_dark(p, words[0].second), world = red_and_dark(p, words[1].second);
  EXPECT_EQ(hello.first, 0);
  EXPECT_GT(hello.second, 50);
  EXPECT_GT(world.first, 50);
  // No dark pixels in the second word means that no black copy was left under the red one.
  EXPECT_EQ(world.second, 0);

  // This starts again from the source, so the font change is tested without the red from before.
  run = edit(file, {"{\"op\":\"restyle-text\",\"page\":1,\"find\":\"World\",\"font\":\"DejaVu Sans\"}"},
             "dejavu.pdf");
  if (member(run.steps.at(0), "code").text == "face-unavailable") GTEST_SKIP() << "DejaVu Sans is not installed";
  ASSERT_TRUE(member(run.steps.at(0), "ok").boolean) << member(run.steps[0], "message").text;
  EXPECT_EQ(member(run.steps[0], "label").text, "Set Text Font");
  EXPECT_EQ(testshell::capture("pdftotext '" + dir_ + "/dejavu.pdf' - 2>/dev/null"), "Hello World\n\n\f");
  const std::string fonts = testshell::capture("pdffonts '" + dir_ + "/dejavu.pdf' 2>/dev/null");
  // The "yes" after the encoding is the embedded column of pdffonts. The search is not tied to the
  // start of the line, so a subset prefix before the name does no harm.
  EXPECT_TRUE(std::regex_search(fonts, std::regex("DejaVuSans +TrueType +WinAnsi +yes"))) << fonts;
}

TEST_F(VelotoolObjectCommands, TracemonkeyBiggerWordsOnAJustifiedLine) {
  VELO_REQUIRE_CORPUS();
  const std::string file = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  auto bigger = [](const char* word) {
    return std::string("{\"op\":\"restyle-text\",\"page\":1,\"find\":\"") + word + "\",\"size\":12}";
  };
  // "elegant" starts a justified line of the abstract; "programs." and "Our" end lines.
  const EditRun run = edit(file, {bigger("elegant"), bigger("programs."), bigger("Our")}, "tm.pdf");
  // A refused step does not end the script: the first is turned down and the two after it are
  // still carried out.
  ASSERT_EQ(run.steps.size(), 3u);
  // A word at the start of the line has others close behind it, so growing it would run into them.
  // The words at line ends have room to their right.
  EXPECT_EQ(member(run.steps[0], "code").text, "text-would-overlap");
  EXPECT_EQ(member(run.steps[1], "label").text, "Set Text Size") << member(run.steps[1], "message").text;
  EXPECT_EQ(member(run.steps[2], "label").text, "Set Text Size") << member(run.steps[2], "message").text;
  EXPECT_NE(testshell::capture("pdftotext -f 1 -l 1 '" + dir_ + "/tm.pdf' -").find("programs."), std::string::npos);
}

TEST_F(VelotoolObjectCommands, TracemonkeyTextObjectMovesItsWordsOnly) {
  VELO_REQUIRE_CORPUS();
  const std::string file = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  // The page in an id counts from 0, so p1 is the page that pdftotext calls 2 below.
  const EditRun run = edit(file, {step("move", "p1/4", ",\"dx\":10,\"dy\":0")}, "tm.pdf");
  ASSERT_TRUE(member(run.steps.at(0), "ok").boolean) << member(run.steps[0], "message").text;
  const JsonValue& bounds = member(member(run.steps[0], "hit"), "bounds");
  // The reported bounds are those after the move, so 10 is taken off x to get the box the object
  // had in the source.
  const double x0 = bounds.items.at(0).number - 10, y0 = bounds.items.at(1).number;
  const double x1 = x0 + bounds.items.at(2).number, y1 = y0 + bounds.items.at(3).number;
  auto words = [&](const std::string& pdf) {
    testshell::capture("pdftotext -f 2 -l 2 -bbox '" + pdf + "' '" + dir_ + "/w.html'");
    std::string html;
    testshell::read_file(dir_ + "/w.html", &html);
    std::vector<std::array<double, 4>> out;
    const std::regex word("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
      out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return out;
  };
  const auto a = words(file), b = words(dir_ + "/tm.pdf");
  // The words are compared pair by pair, so the counts must match before an index means the same
  // word in both files.
  ASSERT_EQ(a.size(), b.size());
  size_t moved = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Exact comparison works here because both sides were parsed from numbers printed by the same
    // program, so an untouched word gives identical values.
    if (a[i] == b[i]) continue;
    ++moved;
    EXPECT_NEAR(b[i][0] - a[i][0], 10, 1e-3);
    EXPECT_NEAR(b[i][2] - a[i][2], 10, 1e-3);
    EXPECT_EQ(b[i][1], a[i][1]);
    // Every word that moved is one of the object's.
    EXPECT_TRUE(a[i][0] >= x0 - 1 && a[i][2] <= x1 + 1 && a[i][1] >= y0 - 2 && a[i][3] <= y1 + 2) << a[i][0];
  }
  // Without this, a move that changed nothing would pass, since the loop skips words that stayed
  // put.
  EXPECT_GT(moved, 10u);
}

TEST_F(VelotoolObjectCommands, TurnedHelloWorldMovesRight) {
  VELO_REQUIRE_CORPUS();
  const std::string file = testcorpus::corpus_path("pdfjs/hello_world_rotated.pdf");
  // As in the scripted turned page, 10 points to the right are 20 pixels at 144 dpi. Checking all
  // four sides also shows that the text kept its size.
  const EditRun run = edit(file, {step("move", "p0/0", ",\"dx\":10,\"dy\":0")}, "hw.pdf");
  ASSERT_TRUE(member(run.steps.at(0), "ok").boolean) << member(run.steps[0], "message").text;
  const auto a = dark_box(render(dir_, file, 1, "a")), b = dark_box(render(dir_, dir_ + "/hw.pdf", 1, "b"));
  EXPECT_EQ(b[0], a[0] + 20);
  EXPECT_EQ(b[2], a[2] + 20);
  EXPECT_EQ(b[1], a[1]);
  EXPECT_EQ(b[3], a[3]);
}

}  // namespace
