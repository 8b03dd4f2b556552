// velotool canvas editing tracemonkey.pdf as a new user would: a word retyped reversed with the
// text tool (pdftotext shows it, one undo gives the input's bytes back, a pause splits the
// undo step), a text object dragged with the object tool (pdftotext -bbox moves its words),
// and a refused command that shows its alert and changes nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "common/corpus.h"
#include "common/png_image.h"
#include "common/shell.h"
#include "foundation/json.h"

using velowin::JsonValue;

namespace {

const std::string kTracemonkey = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");

// Page 1 at 100 % in a view just big enough for the title (small frames draw fast).
const char kPrologue[] =
    R"({"ev":"view","width":640,"height":160},{"ev":"zoom","percent":100})";

struct EditRun {
  int status = -1;
  JsonValue json;
  std::string pdf;
};

EditRun edit(const std::string& dir, const std::string& name, const std::string& events) {
  const std::string script = dir + "/" + name + ".json";
  std::ofstream(script) << "{\"events\":[" << kPrologue << "," << events << "]}";
  EditRun run;
  run.pdf = dir + "/" + name + ".pdf";
  const std::string out = testshell::capture(std::string("'") + VELOTOOL_PATH + "' canvas '" + kTracemonkey + "' '" +
                                                 script + "' -o '" + run.pdf + "' 2>/dev/null",
                                             &run.status);
  std::string error;
  velowin::json_parse(out, &run.json, &error);
  return run;
}

const JsonValue& field(const JsonValue& v, const char* key) {
  static const JsonValue none;
  const JsonValue* m = velowin::json_find_member(v, key);
  return m ? *m : none;
}

std::string first_line(const std::string& pdf) {
  const std::string text = testshell::capture("pdftotext -f 1 -l 1 '" + pdf + "' - 2>/dev/null");
  return text.substr(0, text.find('\n'));
}

// xMin of the first word of page 1 equal to `word` in pdftotext -bbox.
double word_x(const std::string& pdf, const std::string& word) {
  const std::string html = testshell::capture("pdftotext -f 1 -l 1 -bbox '" + pdf + "' - 2>/dev/null");
  std::smatch m;
  const std::regex re("<word xMin=\"([0-9.]+)\"[^>]*>" + word + "</word>");
  return std::regex_search(html, m, re) ? std::stod(m[1]) : -1;
}

// The view point of a layout point, from a run of the prologue.
std::string view_point(const std::string& dir, double x, double y) {
  const EditRun run = edit(dir, "map", R"({"ev":"map","doc":[[)" + std::to_string(x) + "," + std::to_string(y) + "]]}");
  const JsonValue& events = field(run.json, "events");
  if (!events.is_array() || events.items.size() < 3) return "0,0";
  const JsonValue& p = field(events.items[2], "view").items.at(0);
  return std::to_string(p.items[0].number) + "," + std::to_string(p.items[1].number);
}

}  // namespace

TEST(CanvasEditingVelotool, TextToolRetypesAWordAndUndoRestoresTheBytes) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "no pdftotext";
  const std::string dir = testshell::temp_dir("velo-canvas-edit");
  const std::string word = view_point(dir, 378, 86);
  const std::string select =
      R"({"ev":"tool","id":"text"},{"ev":"click","x":)" + word.substr(0, word.find(',')) + R"(,"y":)" +
      word.substr(word.find(',') + 1) + R"(,"clicks":2})";

  const EditRun typed = edit(dir, "typed", select + R"(,{"ev":"text","text":"noitazilaicepS"},{"ev":"key","key":"Enter"})");
  ASSERT_EQ(typed.status, 0);
  EXPECT_EQ(first_line(typed.pdf), "Trace-based Just-in-Time Type noitazilaicepS for Dynamic");
  EXPECT_EQ(field(field(typed.json, "undo"), "undo_label").text, "Typing");
  EXPECT_NEAR(word_x(typed.pdf, "noitazilaicepS"), word_x(kTracemonkey, "Specialization"), 0.01);

  // One undo takes the whole word back: the save is the input, byte for byte.
  const EditRun undone = edit(dir, "undone", select + R"(,{"ev":"text","text":"noitazilaicepS"},{"ev":"key","key":"Enter"},)"
                                                      R"({"ev":"command","id":"undo"})");
  ASSERT_EQ(undone.status, 0);
  std::string input, output;
  ASSERT_TRUE(testshell::read_file(kTracemonkey, &input));
  ASSERT_TRUE(testshell::read_file(undone.pdf, &output));
  EXPECT_TRUE(input == output);

  // A pause of 3 s after the first letter: one undo leaves that letter's edit.
  const EditRun paused = edit(dir, "paused", select + R"(,{"ev":"text","text":"n"},{"ev":"wait","seconds":3},)"
                                                      R"({"ev":"text","text":"oitazilaicepS"},{"ev":"key","key":"Enter"},)"
                                                      R"({"ev":"command","id":"undo"})");
  ASSERT_EQ(paused.status, 0);
  EXPECT_EQ(first_line(paused.pdf), "Trace-based Just-in-Time Type n for Dynamic");
  testshell::remove_dir(dir);
}

TEST(CanvasEditingVelotool, ObjectToolMovesTextAndShowsRefusals) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "no pdftotext";
  const std::string dir = testshell::temp_dir("velo-canvas-edit");
  const std::string word = view_point(dir, 378, 86);
  const double x = std::stod(word.substr(0, word.find(','))), y = std::stod(word.substr(word.find(',') + 1));
  const auto drag = [&](double dx, double dy, const char* mods) {
    return R"({"ev":"tool","id":"pdfobject"},{"ev":"drag","path":[[)" + std::to_string(x) + "," + std::to_string(y) +
           "],[" + std::to_string(x + dx) + "," + std::to_string(y + dy) + "]]" + mods + "}";
  };
  const double before = word_x(kTracemonkey, "Specialization");
  // At 100 % a view unit is a layout unit: 20 right moves the words 20 pt.
  const EditRun moved = edit(dir, "moved", drag(20, 0, ""));
  ASSERT_EQ(moved.status, 0);
  EXPECT_NEAR(word_x(moved.pdf, "Specialization") - before, 20, 0.01);
  EXPECT_NEAR(word_x(moved.pdf, "Dynamic") - word_x(kTracemonkey, "Dynamic"), 20, 0.01);
  EXPECT_EQ(field(field(moved.json, "undo"), "undo_label").text, "Move Object");
  // With Shift, (20, 3) snaps to the horizontal and keeps its length.
  const EditRun snapped = edit(dir, "snapped", drag(20, 3, R"(,"mods":["shift"])"));
  ASSERT_EQ(snapped.status, 0);
  EXPECT_NEAR(word_x(snapped.pdf, "Specialization") - before, 20.22, 0.01);

  // The title's text object is already at the front: the menu offers no stacking, and asked
  // anyway the document refuses; the alert shows and the file is unchanged.
  const EditRun refused = edit(dir, "refused", R"({"ev":"tool","id":"pdfobject"},{"ev":"menu","x":)" + std::to_string(x) +
                                                   R"(,"y":)" + std::to_string(y) + R"(},{"ev":"pick","id":"obj_front"})");
  ASSERT_EQ(refused.status, 0);
  const JsonValue& items = field(field(refused.json, "events").items.at(3), "items");
  ASSERT_EQ(items.items.size(), 7u);
  EXPECT_FALSE(field(items.items[3], "enabled").boolean);
  const JsonValue& alerts = field(refused.json, "alerts");
  ASSERT_EQ(alerts.items.size(), 1u);
  EXPECT_EQ(field(alerts.items[0], "title").text, "Object cannot be changed");
  EXPECT_EQ(field(alerts.items[0], "message").text, "This object is already in front of everything else on the page.");
  std::string input, output;
  ASSERT_TRUE(testshell::read_file(kTracemonkey, &input));
  ASSERT_TRUE(testshell::read_file(refused.pdf, &output));
  EXPECT_TRUE(input == output);
  testshell::remove_dir(dir);
}

// An edit stays on screen whatever comes after it: going to other pages and back, an object
// moved on another page, undo and redo. Page 1 as the canvas then shows it, at 100 and at
// 150 %, is page 1 as a fresh canvas shows the file saved at the end (or the input, where
// the steps leave none of the edit), and pdftotext reads the word expected in that file.
TEST(CanvasEditingVelotool, TheCanvasShowsTheDocumentAsItIsAfterEveryStep) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "no pdftotext";
  const std::string dir = testshell::temp_dir("velo-canvas-edit");
  const std::string word = view_point(dir, 378, 86);
  const std::string retype = R"({"ev":"tool","id":"text"},{"ev":"click","x":)" + word.substr(0, word.find(',')) +
                             R"(,"y":)" + word.substr(word.find(',') + 1) +
                             R"(,"clicks":2},{"ev":"text","text":"noitazilaicepS"},{"ev":"key","key":"Enter"},)"
                             R"({"ev":"tool","id":"hand"})";
  const std::string away = R"({"ev":"go","page":3},{"ev":"go","page":1})";
  // A text object of page 2 dragged 20 units right with the object tool.
  const std::string move_on_2 = R"({"ev":"go","page":2,"x":300,"y":300},{"ev":"tool","id":"pdfobject"},)"
                                R"({"ev":"drag","path":[[320,80],[340,80]]},{"ev":"tool","id":"hand"},)"
                                R"({"ev":"go","page":1})";
  const std::string undo = R"({"ev":"command","id":"undo"})", redo = R"({"ev":"command","id":"redo"})";
  const auto shots = [&](const std::string& name) {
    return R"({"ev":"shot","page":1,"path":")" + dir + "/" + name + R"(-100.png"},{"ev":"zoom","percent":150},)"
           R"({"ev":"go","page":1},{"ev":"shot","page":1,"path":")" + dir + "/" + name + R"(-150.png"})";
  };
  const struct {
    const char* name;
    std::string steps;
    const char* title;  // the title's first line in the file saved at the end
    bool edited;        // whether that file holds the edit (else it is the input)
    const char* undo_label;
  } cases[] = {
      {"away", retype + "," + away, "Trace-based Just-in-Time Type noitazilaicepS for Dynamic", true, "Typing"},
      {"other-page", retype + "," + move_on_2, "Trace-based Just-in-Time Type noitazilaicepS for Dynamic", true,
       "Move Object"},
      {"undone-away", retype + "," + away + "," + undo, "Trace-based Just-in-Time Type Specialization for Dynamic",
       false, ""},
      {"redone-away", retype + "," + undo + "," + away + "," + redo,
       "Trace-based Just-in-Time Type noitazilaicepS for Dynamic", true, "Typing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EditRun run = edit(dir, c.name, c.steps + "," + shots(c.name));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(first_line(run.pdf), c.title);
    EXPECT_EQ(field(field(run.json, "undo"), "undo_label").text, c.undo_label);
    // The referee: a canvas that never saw the steps, over the file they left.
    const std::string fresh = dir + "/" + c.name + "-fresh.json";
    std::ofstream(fresh) << "{\"events\":[" << kPrologue << "," << shots(std::string(c.name) + "-fresh") << "]}";
    const std::string pdf = c.edited ? run.pdf : kTracemonkey;
    int status = -1;
    testshell::capture(std::string("'") + VELOTOOL_PATH + "' canvas '" + pdf + "' '" + fresh + "' 2>/dev/null", &status);
    ASSERT_EQ(status, 0);
    for (const char* zoom : {"100", "150"}) {
      const testpng::Image shown = testpng::load_png(dir + "/" + c.name + "-" + zoom + ".png");
      const testpng::Image expected = testpng::load_png(dir + "/" + c.name + "-fresh-" + zoom + ".png");
      ASSERT_GT(shown.width, 0) << zoom;
      ASSERT_EQ(shown.width, expected.width) << zoom;
      ASSERT_EQ(shown.height, expected.height) << zoom;
      // The title's word differs by about 24 dB; drawing the same page twice, not at all.
      EXPECT_GT(testpng::psnr(shown, 0, 0, expected, 0, 0, shown.width, shown.height), 40) << zoom;
    }
  }
  testshell::remove_dir(dir);
}
