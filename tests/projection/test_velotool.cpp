// velotool project and bake as a developer runs them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/shell.h"
#include "foundation/json.h"
#include "projection_test_util.h"
#include "tools/run_tool.h"

namespace {

using velotest::run_velotool;

using projtest::form;

// Writes a fresh two-page PDF into a temporary directory before each test and removes the
// directory afterwards. Tests put their own output there too.
class VelotoolProject : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testshell::temp_dir("velotool-project");
    // A fatal failure here keeps the test body from running with paths that start at the root.
    ASSERT_FALSE(dir_.empty());
    // Page 1 draws form Once once and form Twice twice; page 2 holds an image.
    const std::string pdf = testpdf::pages_pdf(
        {"<< /XObject << /Once 7 0 R /Twice 8 0 R >> >>", "<< /XObject << /Im 9 0 R >> >>"},
        {"q 1 0 0 1 50 50 cm /Once Do Q /Twice Do q 1 0 0 1 300 0 cm /Twice Do Q", "q 100 0 0 100 20 20 cm /Im Do Q"},
        {form("1 0 0 rg 0 0 50 50 re f 0 0 m 100 100 l S"), form("0 0 1 rg 0 0 30 30 re f"),
         testpdf::stream_obj("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8",
                             std::string("\x00\x40\x80\xff", 4))});
    file_ = dir_ + "/fixture.pdf";
    // Binary mode keeps the raw image bytes and the line ends as they are. The unnamed stream
    // closes at the end of the statement, so the file is complete before the tool opens it.
    std::ofstream(file_, std::ios::binary) << pdf;
  }
  void TearDown() override { testshell::remove_dir(dir_); }

  velowin::JsonValue json(const std::string& text) {
    velowin::JsonValue v;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(velowin::json_parse(text, &v, nullptr)) << text;
    return v;
  }

  std::string dir_, file_;
};

}  // namespace

TEST_F(VelotoolProject, BadArgumentsAndRefusals) {
  // Quoted because the arguments go through a shell.
  const std::string f = "'" + file_ + "'";
  // Code 2 is for a command line that is wrong in itself; code 1 is for a well-formed one that
  // cannot be carried out, such as page 3 of a two-page file, a missing file or an unknown object.
  const struct {
    std::string args;
    int code;
  } cases[] = {
      {"project", 2},
      {"project " + f, 2},
      {"project " + f + " --page 1 --document", 2},
      {"project " + f + " --page 0", 2},
      {"project " + f + " --page 1 --layout diagonal", 2},
      {"project " + f + " --page 1 --live-text maybe", 2},
      {"project " + f + " --document --objects", 2},
      {"project " + f + " --document --materialize 1,x", 2},
      {"project " + f + " --page 1 --inline-pictures 0", 2},
      {"project " + f + " --page 3", 1},
      {"project '" + dir_ + "/missing.pdf' --page 1", 1},
      {"bake " + f + " --oid p0/1", 2},
      {"bake " + f + " --oid p0/1 --scale -1 -o x.png", 2},
      {"bake " + f + " --oid p0/999 -o '" + dir_ + "/x.png'", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(run_velotool(c.args + " 2>/dev/null").exit_code, c.code) << c.args;
  // The failed bake of p0/999 must not leave a file behind.
  EXPECT_FALSE(std::ifstream(dir_ + "/x.png").good());
}

TEST_F(VelotoolProject, ObjectsOfAPage) {
  // Pages on the command line count from 1, while object ids count them from 0, so page 1 yields
  // ids starting with p0.
  const auto r = run_velotool("project '" + file_ + "' --page 1 --objects");
  ASSERT_EQ(r.exit_code, 0);
  const velowin::JsonValue root = json(r.out);
  EXPECT_EQ(velowin::json_find_member(root, "page")->number, 1);
  // Joined into one string so that a single comparison covers the order of the objects as well as
  // their kinds and elements.
  std::string summary;
  for (const auto& o : velowin::json_find_member(root, "objects")->items) {
    summary += velowin::json_find_member(o, "oid")->text + ":" + velowin::json_find_member(o, "kind")->text + ":" +
               velowin::json_find_member(o, "element")->text + " ";
    EXPECT_EQ(velowin::json_find_member(o, "box")->items.size(), 4u);
  }
  // The form drawn once is expanded (its own entry writes nothing), the one drawn twice baked
  // at both places.
  EXPECT_EQ(summary,
            "p0/1:FormRef:none p0/f7_0/1:Path:path p0/f7_0/2:Path:path p0/3:FormRef:baked p0/5:FormRef:baked ");
}

TEST_F(VelotoolProject, PageAndDocumentSvg) {
  const auto page = run_velotool("project '" + file_ + "' --page 2 --layout grid:2");
  ASSERT_EQ(page.exit_code, 0);
  // Page 2 is the second grid cell: its own placement frames the standalone SVG.
  EXPECT_NE(page.out.find(" width=\"612\" height=\"792\" viewBox=\"882 90 612 792\""), std::string::npos) << page.out;
  EXPECT_NE(page.out.find("data-pdf-page=\"p1\" transform=\"translate(882, 90)\""), std::string::npos);
  // Pictures are embedded only on request; the next run asks for it and gets exactly one.
  EXPECT_EQ(projtest::count_of(page.out, "href=\"data:"), 0u);
  const auto inlined = run_velotool("project '" + file_ + "' --page 2 --inline-pictures 1.5");
  // The space before href leaves out a prefixed attribute such as xlink:href.
  EXPECT_EQ(projtest::count_of(inlined.out, " href=\"data:image/png;base64,"), 1u);
  const auto doc = run_velotool("project '" + file_ + "' --document --materialize 2 -o '" + dir_ + "/d.svg'");
  ASSERT_EQ(doc.exit_code, 0);
  // With -o the SVG goes to the file and nothing to standard output.
  EXPECT_TRUE(doc.out.empty());
  std::string svg;
  ASSERT_TRUE(testshell::read_file(dir_ + "/d.svg", &svg));
  // Both pages have their group, but only page 2 was materialized: its image is there and no
  // object of page 1 is.
  EXPECT_EQ(projtest::count_of(svg, "class=\"lumo-pdf-page\""), 2u);
  EXPECT_EQ(projtest::count_of(svg, "data-pdf-baked=\"p1/1\""), 1u);
  EXPECT_EQ(projtest::count_of(svg, "data-pdf-oid=\"p0/"), 0u);
}

TEST_F(VelotoolProject, Bake) {
  const auto r = run_velotool("bake '" + file_ + "' --oid p1/1 --scale 2 -o '" + dir_ + "/img.png'");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const velowin::JsonValue root = json(r.out);
  // This refers into `root`, which therefore has to stay alive as a named value.
  const auto& box = velowin::json_find_member(root, "box")->items;
  ASSERT_EQ(box.size(), 4u);
  // The image covers x from 20 to 120. The box adds 4 units on each side, so it starts at 16 and
  // is 108 wide, and scale 2 makes that 216 pixels.
  EXPECT_EQ(box[0].number, 16);
  EXPECT_EQ(box[2].number, 108);
  EXPECT_EQ(velowin::json_find_member(root, "scale")->number, 2);
  const auto& px = velowin::json_find_member(root, "pixels")->items;
  EXPECT_EQ(px[0].number, 216);
  EXPECT_EQ(px[1].number, 216);
  projtest::Picture pic;
  ASSERT_TRUE(projtest::load_picture(dir_ + "/img.png", &pic));
  EXPECT_EQ(pic.width, 216);
  EXPECT_EQ(pic.bgra[3], 0);  // the margin is transparent
  // Alpha of the pixel at column 108, row 108, the middle of the picture and well inside the
  // image.
  EXPECT_EQ(pic.bgra[(108 * 216 + 108) * 4 + 3], 255);
}

// An edit undone and another made in its place: the step count and cursor are what they were
// when the first picture was drawn, but the picture must be the new object's.
TEST_F(VelotoolProject, AnUndoThenAnEditBakesTheNewObject) {
  // Runs the steps as one edit script and returns the digests in step order; steps that report
  // none are passed over.
  auto script = [&](const std::string& name, const std::string& steps) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << steps;
    const auto r = run_velotool("edit '" + file_ + "' '" + path + "'");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::vector<std::string> digests;
    const velowin::JsonValue root = json(r.out);
    for (const auto& entry : velowin::json_find_member(root, "steps")->items)
      if (const velowin::JsonValue* d = velowin::json_find_member(entry, "digest")) digests.push_back(d->text);
    return digests;
  };
  // The two squares differ in colour alone, so a difference between their digests can come only
  // from the colour.
  const std::string red = R"({"op":"add-square","page":1,"rect":[100,100,300,300],"color":"#ff0000","width":4})";
  const std::string blue = R"({"op":"add-square","page":1,"rect":[100,100,300,300],"color":"#0000ff","width":4})";
  // The same id is baked after either square, so a picture remembered under the id alone would
  // come back stale.
  const std::string bake = R"({"op":"bake","oid":"p0/a0","scale":1})";
  const auto sequence = script("undo.json", "[" + red + "," + bake + ",{\"op\":\"undo\"}," + blue + "," + bake + "]");
  const auto fresh = script("blue.json", "[" + blue + "," + bake + "]");
  ASSERT_EQ(sequence.size(), 2u);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_NE(sequence[0], sequence[1]);
  // Being different from the red picture is not enough: it must equal the one from a run that
  // never drew red.
  EXPECT_EQ(sequence[1], fresh[0]);
}
