// Several windows, their palettes and the small windows of the real velomark under a virtual X
// server of its own, driven by real X input (xdotool) through the dialogs' driver and judged by
// the program's dumps (read after their atomic replacement), palettes.ini, pdfinfo and /proc.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "common/corpus.h"
#include "common/json_file.h"
#include "common/png_image.h"
#include "common/shell.h"
#include "foundation/json.h"

using velowin::JsonValue;

namespace {

using testshell::at;
using testshell::read_json;

#define REQUIRE_X() VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "/usr/bin/python3", "pdfinfo", "qpdf")

std::string q(const std::string& s) { return "\"" + velowin::json_escape(s) + "\""; }

const std::string kSample = std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf";
const std::string kDash = " \xE2\x80\x94 Velomark";

int pdf_pages(const std::string& path) {
  return std::atoi(testshell::capture("pdfinfo " + testshell::q(path) + " 2>/dev/null | sed -n 's/^Pages: *//p'").c_str());
}

// One run under drive_dialogs.py (its steps are documented there) with the run's own settings.
struct XRun {
  std::string dir = testshell::temp_dir("velo-windows-x");
  std::string wm;  // a window manager to run under, when not empty
  JsonValue result;
  XRun() { ::chmod(dir.c_str(), 0700); }
  ~XRun() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  void go(const std::vector<std::string>& args, std::vector<std::pair<std::string, std::string>> env,
          const std::string& steps) {
    env.emplace_back("XDG_CONFIG_HOME", dir + "/config");
    env.emplace_back("XDG_DATA_HOME", dir + "/data");
    env.emplace_back("XDG_RUNTIME_DIR", dir);
    std::string e = "{";
    for (const auto& [k, v] : env) e += (e.size() > 1 ? "," : "") + q(k) + ":" + q(v);
    std::string a = "[";
    for (const std::string& s : args) a += (a.size() > 1 ? "," : "") + q(s);
    std::ofstream(path("run.json")) << "{\"program\":" << q(VELOMARK_PATH) << ",\"args\":" << a << "],\"env\":" << e
                                    << "},\"cwd\":" << q(dir) << ",\"result\":" << q(path("result.json"))
                                    << (wm.empty() ? std::string() : ",\"wm\":[" + q(wm) + "]")
                                    << ",\"steps\":" << steps << "}";
    const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1600x1000x24 -nolisten tcp' /usr/bin/python3 '" +
                            std::string(VELO_SOURCE_DIR) + "/tests/app/dialogs/window/drive_dialogs.py' " +
                            testshell::q(path("run.json")) + " > " + testshell::q(path("drive.log")) + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << testshell::slurp(path("drive.log"));
    result = read_json(path("result.json"));
  }
  const JsonValue& record(const char* name) const { return at(at(result, "records"), name); }
  std::string report() const { return testshell::slurp(path("drive.log")) + velowin::json_dump(result); }
};

// A key of one section of an INI file, or `fallback`.
int ini_int(const std::string& path, const std::string& section, const std::string& key, int fallback) {
  std::istringstream in(testshell::slurp(path));
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') current = line.substr(1, line.find(']') - 1);
    else if (current == section && line.rfind(key + "=", 0) == 0) return std::atoi(line.c_str() + key.size() + 1);
  }
  return fallback;
}

std::string wait_expr(const std::string& file, const std::string& expr) {
  return "{\"wait\":" + q(file) + ",\"expr\":" + q(expr) + "}";
}

}  // namespace

// Two windows, Swatches shown (F5) from the second: closing it hands the palettes and the pages
// pane to the window that stays. Swatches stays shown there, F5 hides it and shows it again, the
// pages pane lists that window's pages (pdfinfo's count) as the status bar does, and palettes.ini
// keeps Swatches where it stood.
TEST(WindowsX, ClosingOneOfTwoWindowsHandsPalettesAndPagesToTheOther) {
  REQUIRE_X();
  XRun run;
  const std::string a = run.path("A.pdf"), b = run.path("B.pdf");
  testshell::spit(a, testshell::slurp(kSample));
  ASSERT_EQ(std::system(("qpdf --empty --pages " + testshell::q(a) + " 1 -- " + testshell::q(b)).c_str()), 0);
  const int pages = pdf_pages(a);
  ASSERT_GT(pages, 1);
  const std::string pages_dump = run.path("pages.json"), status = run.path("status.json"), palettes = run.path("palettes.json");
  const std::string n = std::to_string(pages);
  run.go({a, b}, {{"VELO_PAGES_DUMP", pages_dump}, {"VELO_STATUS_DUMP", status}, {"VELO_PALETTES_DUMP", palettes}},
         "[{\"wait_window\":" + q("A.pdf" + kDash) + "},{\"wait_window\":" + q("B.pdf" + kDash) +
             "},{\"focus\":" + q("B.pdf" + kDash) + "},{\"key\":\"F5\"},{\"wait_window\":\"Swatches\"},{\"close\":" + q("B.pdf" + kDash) + "},{\"focus\":" + q("A.pdf" + kDash) +
             "}," + wait_expr(status, "d['pages'] == " + n) + "," + wait_expr(pages_dump, "d['pages'] == " + n) +
             ",{\"record\":" + q(pages_dump) + ",\"as\":\"pages\"},{\"record\":" + q(status) +
             ",\"as\":\"status\"},{\"wait_window\":\"Swatches\",\"seconds\":10},{\"key\":\"F5\"},{\"wait_gone\":\"Swatches\"}," +
             "{\"key\":\"F5\"},{\"wait_window\":\"Swatches\"},{\"quit\":true}]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  EXPECT_EQ(at(run.record("status"), "pages").number, pages) << run.report();
  EXPECT_EQ(at(run.record("pages"), "pages").number, pages) << run.report();
  EXPECT_EQ(at(run.record("pages"), "rows_visible").number, pages) << run.report();
  const std::string ini = run.path("data/velomark/palettes.ini");
  EXPECT_EQ(ini_int(ini, "swatches", "visible", -1), 1) << testshell::slurp(ini);
  const int x = ini_int(ini, "swatches", "x", 0), y = ini_int(ini, "swatches", "y", 0);
  EXPECT_FALSE(x == 0 && y == 0) << testshell::slurp(ini);
}

// One pages-dump row of a page: {} when the dump shows no row of it.
const JsonValue* row_of(const JsonValue& pages, int index) {
  for (const JsonValue& r : at(pages, "rows").items)
    if (int(at(r, "index").number) == index) return &r;
  return nullptr;
}

// Whether the screen shot shows the selection's accent frame at the left edge of the row's
// thumbnail (the frame is 2 DIPs wide; an unselected one is a thin grey line).
bool framed_in_accent(const testpng::Image& shot, const JsonValue& row) {
  const int y = int(at(row, "ty").number + at(row, "th").number / 2);
  for (int x = int(at(row, "tx").number); x <= int(at(row, "tx").number) + 1; ++x) {
    if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) continue;
    const std::uint32_t c = shot.rgb(x, y);
    const int r = int(c >> 16), g = int((c >> 8) & 0xff), b = int(c & 0xff);
    if (r > 150 && g < 110 && b < 110) return true;
  }
  return false;
}

// Two documents in one process, tracemonkey's 14 pages and a book of 352: each window's pages
// pane, status bar and dumps show its own page count, selection and scroll after opening, after
// switching between them and after the book's window closes, on the screen as in the dumps (the
// selected page's accent frame in a screen shot of the window in front).
TEST(WindowsX, EachOfTwoWindowsShowsItsOwnPagesSelectionAndScroll) {
  REQUIRE_X();
  VELO_REQUIRE_CORPUS();
  VELO_REQUIRE_TOOLS("openbox", "xprop", "import");
  XRun run;
  run.wm = "openbox";
  const std::string a = run.path("tm.pdf"), b = run.path("book.pdf");
  testshell::spit(a, testshell::slurp(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")));
  std::string copies;
  for (int i = 0; i < 25; ++i) copies += testshell::q(a) + " ";
  ASSERT_EQ(std::system(("qpdf --empty --pages " + copies + testshell::q(a) + " 1-2 -- " + testshell::q(b)).c_str()), 0);
  const int na = pdf_pages(a), nb = pdf_pages(b);
  ASSERT_EQ(na, 14);
  ASSERT_EQ(nb, 352);
  const std::string pages = run.path("pages.json"), status = run.path("status.json");
  const std::string ta = "tm.pdf" + kDash, tb = "book.pdf" + kDash;
  const auto shows = [&](int n) {
    return wait_expr(pages, "d['pages'] == " + std::to_string(n) + " and d['rows']") + "," +
           wait_expr(status, "d['pages'] == " + std::to_string(n));
  };
  const auto record = [&](const std::string& as) {
    return "{\"record\":" + q(pages) + ",\"as\":" + q(as) + "},{\"record\":" + q(status) + ",\"as\":" + q(as + "_status") + "}";
  };
  const auto shot = [&](const std::string& as) { return "{\"shot\":" + q(run.path(as + ".png")) + "}"; };
  const std::string row = "[[r['x'], r['y'], r['w'], r['h']] for r in d['rows'] if r['index'] == ";
  run.go({a, b}, {{"VELO_PAGES_DUMP", pages}, {"VELO_STATUS_DUMP", status}},
         "[{\"wait_window\":" + q(ta) + "},{\"wait_window\":" + q(tb) + "},{\"activate\":" + q(ta) + "}," + shows(na) +
             ",{\"click_json\":" + q(pages) + ",\"expr\":" + q(row + "2][0]") + "}," +
             wait_expr(pages, "d['selection'] == [2] and d['pages'] == 14") + "," + record("a_opened") + "," +
             shot("a_opened") + ",{\"activate\":" + q(tb) + "}," + shows(nb) + "," + record("b_opened") + "," +
             shot("b_opened") + ",{\"wheel_json\":" + q(pages) + ",\"expr\":" + q(row + "0][0]") + ",\"notches\":8}," +
             wait_expr(pages, "d['pages'] == 352 and d['rows'][0]['y'] < 0") + "," + record("b_scrolled") +
             ",{\"activate\":" + q(ta) + "}," + shows(na) + "," + record("a_again") + "," + shot("a_again") +
             ",{\"activate\":" + q(tb) + "}," + shows(nb) + "," + record("b_again") + ",{\"close\":" + q(tb) + "}," +
             "{\"activate\":" + q(ta) + "}," + shows(na) + "," + record("a_alone") + "," + shot("a_alone") +
             ",{\"quit\":true}]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  for (const char* as : {"a_opened", "a_again", "a_alone"}) {
    SCOPED_TRACE(as);
    const JsonValue& p = run.record(as);
    EXPECT_EQ(at(p, "pages").number, na) << run.report();
    EXPECT_EQ(at(run.record((std::string(as) + "_status").c_str()), "pages").number, na) << run.report();
    ASSERT_EQ(at(p, "selection").items.size(), 1u) << run.report();
    EXPECT_EQ(at(p, "selection").items[0].number, 2) << run.report();
    // The same scroll as when it was first shown: the rows stand where they stood.
    ASSERT_TRUE(row_of(p, 0) && row_of(run.record("a_opened"), 0)) << run.report();
    EXPECT_EQ(at(*row_of(p, 0), "y").number, at(*row_of(run.record("a_opened"), 0), "y").number) << run.report();
    const testpng::Image picture = testpng::load_png(run.path(std::string(as) + ".png"));
    ASSERT_GT(picture.width, 0) << as;
    ASSERT_TRUE(row_of(p, 2) && row_of(p, 1)) << run.report();
    EXPECT_TRUE(framed_in_accent(picture, *row_of(p, 2))) << run.report();
    EXPECT_FALSE(framed_in_accent(picture, *row_of(p, 1))) << run.report();
  }
  for (const char* as : {"b_opened", "b_scrolled", "b_again"}) {
    SCOPED_TRACE(as);
    const JsonValue& p = run.record(as);
    EXPECT_EQ(at(p, "pages").number, nb) << run.report();
    EXPECT_EQ(at(run.record((std::string(as) + "_status").c_str()), "pages").number, nb) << run.report();
    EXPECT_TRUE(at(p, "selection").items.empty()) << run.report();
  }
  // The book's pane keeps its own scroll while the other window is in front.
  const JsonValue& scrolled = at(run.record("b_scrolled"), "rows").items.at(0);
  const JsonValue& again = at(run.record("b_again"), "rows").items.at(0);
  EXPECT_EQ(at(scrolled, "index").number, at(again, "index").number) << run.report();
  EXPECT_EQ(at(scrolled, "y").number, at(again, "y").number) << run.report();
  EXPECT_TRUE(row_of(run.record("b_opened"), 0)) << run.report();
  const testpng::Image book = testpng::load_png(run.path("b_opened.png"));
  ASSERT_GT(book.width, 0);
  ASSERT_TRUE(row_of(run.record("b_opened"), 2)) << run.report();
  EXPECT_FALSE(framed_in_accent(book, *row_of(run.record("b_opened"), 2))) << run.report();
}

// Organize Pages opened by the run's verb fills the window: the canvas rectangle written then is
// the window's width and the palette content dump's Organize entry lists the grid's 14 cells
// inside it. Escape closes the grid: the entry says so and the rectangle is written again,
// narrowed by the pages pane that came back on its left (its rows left of the canvas).
TEST(WindowsX, TheCanvasRectangleAndTheOrganizeEntryFollowTheGrid) {
  REQUIRE_X();
  VELO_REQUIRE_CORPUS();
  XRun run;
  const std::string doc = run.path("tm.pdf");
  testshell::spit(doc, testshell::slurp(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")));
  const std::string rect = run.path("rect.json"), content = run.path("content.json"), pages = run.path("pages.json");
  run.go({doc}, {{"VELO_RUN_VERBS", "x_layout_organize_pages"}, {"VELO_CANVAS_RECT", rect},
                 {"VELO_PALETTE_CONTENT_DUMP", content}, {"VELO_PAGES_DUMP", pages}},
         "[" + wait_expr(content, "d['organize']['open'] and len(d['organize']['cells']) == 14") + "," +
             wait_expr(rect, "d['w'] > 0") + ",{\"record\":" + q(rect) + ",\"as\":\"grid_rect\"},{\"record\":" + q(content) +
             ",\"as\":\"grid\"},{\"focus\":" + q("tm.pdf" + kDash) + "},{\"key\":\"Escape\"}," +
             wait_expr(content, "not d['organize']['open']") + "," + wait_expr(pages, "d['rows'] and d['paneLength'] > 0") +
             "," + wait_expr(rect, "d['x'] > 200") + ",{\"record\":" + q(rect) + ",\"as\":\"list_rect\"},{\"record\":" + q(pages) +
             ",\"as\":\"pages\"},{\"record\":" + q(content) + ",\"as\":\"closed\"},{\"geometry\":" + q("tm.pdf" + kDash) +
             ",\"as\":\"window\"},{\"quit\":true}]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  ASSERT_TRUE(at(run.result, "log").items.empty()) << run.report();
  const JsonValue& g = run.record("grid_rect");
  const JsonValue& window = run.record("window");
  EXPECT_NEAR(at(g, "x").number, at(window, "x").number, 1) << run.report();
  EXPECT_NEAR(at(g, "w").number, at(window, "w").number, 1) << run.report();
  const JsonValue& cells = at(at(run.record("grid"), "organize"), "cells");
  ASSERT_EQ(cells.items.size(), 14u) << run.report();
  for (const JsonValue& c : cells.items) {
    ASSERT_EQ(c.items.size(), 4u);
    EXPECT_GE(c.items[0].number, at(g, "x").number) << run.report();
    EXPECT_GE(c.items[1].number, at(g, "y").number) << run.report();
    EXPECT_LE(c.items[0].number + c.items[2].number, at(g, "x").number + at(g, "w").number) << run.report();
    EXPECT_LE(c.items[1].number + c.items[3].number, at(g, "y").number + at(g, "h").number) << run.report();
  }
  EXPECT_TRUE(at(at(run.record("closed"), "organize"), "cells").items.empty()) << run.report();
  const JsonValue& after = run.record("list_rect");
  const JsonValue& row = at(run.record("pages"), "rows").items.at(0);
  const double pane_right = at(row, "x").number + at(row, "w").number;
  EXPECT_GE(at(after, "x").number, pane_right) << run.report() << velowin::json_dump(after);
  EXPECT_GT(at(after, "x").number, at(g, "x").number + 200) << velowin::json_dump(after);
  EXPECT_LT(at(after, "w").number, at(g, "w").number - 200) << velowin::json_dump(after);
}

// A file that fails to open, given after one that opens, leaves no empty "Untitled" window
// behind: the alert says why over the window that stays, and the Window menu lists that window
// alone.
TEST(WindowsX, AFileThatFailsToOpenLeavesNoEmptyWindow) {
  REQUIRE_X();
  XRun run;
  const std::string good = run.path("Good.pdf"), broken = run.path("Broken.pdf");
  testshell::spit(good, testshell::slurp(kSample));
  testshell::spit(broken, "%PDF-1.4\nno objects at all\n");
  const std::string dialog = run.path("dialog.json"), menu = run.path("menu.json");
  run.go({good, broken}, {{"VELO_DIALOG_DUMP", dialog}, {"VELO_MENU_DUMP", menu}},
         "[{\"wait_window\":" + q("Good.pdf" + kDash) + "}," +
             wait_expr(dialog, "d['open'] and 'PDF' in d['informative']") + ",{\"record\":" + q(dialog) +
             ",\"as\":\"alert\"},{\"record\":" + q(menu) + ",\"as\":\"menu\"},{\"key\":\"Return\"}," +
             wait_expr(dialog, "not d['open']") + ",{\"quit\":true}]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  std::vector<std::string> windows;
  for (const JsonValue& item : run.record("menu").items)
    if (at(item, "path").text.rfind("Window > ", 0) == 0 && at(item, "kind").text == "toggle" &&
        at(item, "title").text.find(".pdf") != std::string::npos)
      windows.push_back(at(item, "title").text);
  for (const JsonValue& item : run.record("menu").items)
    EXPECT_NE(at(item, "path").text, "Window > Untitled") << run.report();
  EXPECT_EQ(windows, (std::vector<std::string>{"Good.pdf"})) << run.report();
}

// A file cut short (tracemonkey.pdf without its end: its page tree, and the fonts of the pages
// left) opens with the pages found in it, and the window says the file was repaired, how, and
// that pages may show blank; the sound file opened before it says nothing.
TEST(WindowsX, ATruncatedFileOpensWithTheRepairNotice) {
  REQUIRE_X();
  VELO_REQUIRE_CORPUS();
  for (const char* bytes : {"50000", "400000"}) {
    SCOPED_TRACE(bytes);
    XRun run;
    const std::string cut = run.path("cut.pdf"), sound = run.path("sound.pdf");
    ASSERT_EQ(std::system(("head -c " + std::string(bytes) + " " + testshell::q(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")) +
                           " > " + testshell::q(cut)).c_str()),
              0);
    testshell::spit(sound, testshell::slurp(kSample));
    const std::string dialog = run.path("dialog.json");
    run.go({sound, cut}, {{"VELO_DIALOG_DUMP", dialog}, {"VELO_SAVE_CHANGES", "dontsave"}},
           "[{\"wait_window\":" + q("sound.pdf" + kDash) + "},{\"wait_window\":" + q("cut.pdf" + kDash) + "}," +
               wait_expr(dialog, "d['open']") + ",{\"record\":" + q(dialog) + ",\"as\":\"alert\"},{\"key\":\"Return\"}," +
               wait_expr(dialog, "not d['open']") + ",{\"close\":" + q("cut.pdf" + kDash) + "},{\"quit\":true}]");
    EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
    EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
    const JsonValue& alert = run.record("alert");
    EXPECT_EQ(at(alert, "title").text, "This file was damaged") << run.report();
    const std::string said = at(alert, "message").text + at(alert, "informative").text;
    EXPECT_NE(said.find("the pages were gathered from the file in the order they are stored"), std::string::npos) << said;
    EXPECT_NE(said.find("pages whose parts are missing from the file may show blank or incomplete"), std::string::npos) << said;
  }
}

// Edit > Add Note (the run's verb) opens the bubble with the keyboard focus beside its note (the
// icon at 72, 72 on the page, where the canvas shows that point), its tail at the icon's middle,
// not at the window's corner over the toolbar: the letters typed go into the note, not to the
// canvas as tool keys ("t" arms Edit Text), and Escape commits it. qpdf reads the saved note.
TEST(WindowsX, ANewNoteBubbleTakesTheTypedText) {
  REQUIRE_X();
  XRun run;
  const std::string doc = run.path("doc.pdf"), out = run.path("out.pdf"), canvas = run.path("canvas.json");
  testshell::spit(doc, testshell::slurp(kSample));
  const std::string text = "tall note";
  run.go({doc}, {{"VELO_RUN_VERBS", "x_add_note"}, {"VELO_SAVE_ON_QUIT", "1"}, {"VELO_SAVE_PATH", out},
                 {"VELO_SAVE_CHANGES", "dontsave"}, {"VELO_STATE_OUT", run.path("state.json")},
                 {"VELO_CANVAS_RECT", canvas}, {"VELO_POINT_PT", "72,72"}},
         "[{\"wait_window\":\"Note\"},{\"geometry\":\"Note\",\"as\":\"bubble\"},{\"geometry\":" + q("doc.pdf" + kDash) +
             ",\"as\":\"main\"},{\"record\":" + q(canvas) + ",\"as\":\"canvas\"},{\"type\":" + q(text) +
             "},{\"key\":\"Escape\"},{\"wait_gone\":\"Note\"},{\"quit\":true}]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  const JsonValue& bubble = run.record("bubble");
  const JsonValue& main = run.record("main");
  const JsonValue& view = run.record("canvas");
  const double scale = at(view, "scale").number, zoom = at(read_json(run.path("state.json")), "zoom").number / 100;
  ASSERT_GE(at(view, "px").number, 0) << run.report();
  // The icon: 20 page units square from the point, as the canvas shows it on the screen.
  const double icon_left = at(view, "x").number + at(view, "px").number * scale;
  const double icon_top = at(view, "y").number + at(view, "py").number * scale, icon = 20 * zoom * scale;
  const double bx = at(bubble, "x").number, by = at(bubble, "y").number, bh = at(bubble, "h").number;
  EXPECT_NEAR(bx, icon_left + icon + 2 * scale, 2) << run.report();
  EXPECT_LE(by, icon_top + icon / 2) << run.report();
  EXPECT_GE(by + bh, icon_top + icon / 2) << run.report();
  EXPECT_FALSE(std::abs(bx - (at(main, "x").number + 84)) <= 1 && std::abs(by - (at(main, "y").number + 84)) <= 1)
      << run.report();
  EXPECT_NE(at(read_json(run.path("state.json")), "tool").text, "tool_text") << run.report();
  const std::string notes = testshell::capture(
      "qpdf --json=2 --json-key=qpdf " + testshell::q(out) +
      " | /usr/bin/python3 -c 'import json,sys\n"
      "for o in json.load(sys.stdin)[\"qpdf\"][1].values():\n"
      "  v = o.get(\"value\") if isinstance(o, dict) else None\n"
      "  if isinstance(v, dict) and v.get(\"/Subtype\") == \"/Text\": print(v.get(\"/Contents\"))'");
  EXPECT_EQ(notes, "u:" + text + "\n") << run.report();
}

// A note already in the file, clicked where the canvas shows it, opens its bubble beside it: the
// canvas's call reached no bubble and nothing opened. The note is put in
// the file first by velotool's host, at (72, 72) on page 1: its icon is 20 units square there.
TEST(WindowsX, AClickedNoteOpensItsBubbleBesideIt) {
  REQUIRE_X();
  XRun run;
  const std::string doc = run.path("doc.pdf"), noted = run.path("noted.pdf"), canvas = run.path("canvas.json");
  testshell::spit(doc, testshell::slurp(kSample));
  testshell::spit(run.path("note.json"), "{\"steps\":[{\"call\":\"add_note\",\"page\":1,\"x\":72,\"y\":72,"
                                         "\"text\":\"Already here\"},{\"call\":\"save_as\",\"path\":" + q(noted) + "}]}");
  int status = -1;
  const std::string added = testshell::capture(
      "'" VELO_BINARY_DIR "/tools/velotool/velotool' host " + testshell::q(doc) + " " + testshell::q(run.path("note.json")) +
          " 2>&1",
      &status);
  ASSERT_EQ(status, 0) << added;
  run.go({noted}, {{"VELO_CANVAS_RECT", canvas}, {"VELO_POINT_PT", "82,82"}, {"VELO_STATE_OUT", run.path("state.json")}},
         "[{\"wait_window\":" + q("noted.pdf" + kDash) + "},{\"click_json\":" + q(canvas) +
             ",\"expr\":\"[d['x'] + d['px'] * d['scale'], d['y'] + d['py'] * d['scale']] if d['px'] >= 0 else None\"},"
             "{\"wait_window\":\"Note\"},{\"geometry\":\"Note\",\"as\":\"bubble\"},{\"record\":" +
             q(canvas) + ",\"as\":\"canvas\"},{\"key\":\"Escape\"},{\"wait_gone\":\"Note\"},{\"quit\":true}]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  const JsonValue& bubble = run.record("bubble");
  const JsonValue& view = run.record("canvas");
  const double scale = at(view, "scale").number, zoom = at(read_json(run.path("state.json")), "zoom").number / 100;
  // The icon's right edge and middle, from its centre where the click went.
  const double icon = 20 * zoom * scale;
  const double icon_right = at(view, "x").number + at(view, "px").number * scale + icon / 2;
  const double icon_middle = at(view, "y").number + at(view, "py").number * scale;
  const double bx = at(bubble, "x").number, by = at(bubble, "y").number, bh = at(bubble, "h").number;
  EXPECT_NEAR(bx, icon_right + 2 * scale, 2) << run.report();
  EXPECT_LE(by, icon_middle) << run.report();
  EXPECT_GE(by + bh, icon_middle) << run.report();
}

// A save dialog of the dialog twin opened while the window is still being laid out (a document
// on the command line) takes the typed name and Enter.
TEST(WindowsX, AFileDialogOpenedDuringTheFirstLayoutTakesKeys) {
  REQUIRE_X();
  XRun run;
  const std::string doc = run.path("doc.pdf"), out = run.path("out.json");
  testshell::spit(doc, testshell::slurp(kSample));
  testshell::spit(run.path("spec.json"), "[{\"file\":{\"kind\":\"save\",\"title\":\"Save a copy\",\"filters\":[{\"label\":"
                                         "\"PDF Documents\",\"extensions\":[\"pdf\"]}],\"default_extension\":\"pdf\","
                                         "\"folder\":" + q(run.dir) + "}}]");
  run.go({doc}, {{"VELO_DIALOG_SPEC", run.path("spec.json")}, {"VELO_DIALOG_RESULT", out}},
         "[{\"focus\":\"Save a copy\"},{\"type\":\"report\"},{\"key\":\"Return\"},{\"wait\":" + q(out) +
             ",\"text\":\"report.pdf\"},{\"quit\":true}]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  const JsonValue answer = read_json(out);
  const JsonValue& results = at(answer, "results");
  ASSERT_EQ(results.items.size(), 1u) << run.report() << testshell::slurp(out);
  EXPECT_TRUE(at(results.items[0], "ok").boolean) << testshell::slurp(out);
  ASSERT_EQ(at(results.items[0], "paths").items.size(), 1u) << run.report();
  EXPECT_EQ(at(results.items[0], "paths").items[0].text, run.dir + "/report.pdf");
}

// Waiting costs no processor time: the password window of a file qpdf encrypted, and the window
// with the document open once its thumbnails are drawn, each measured over 3 s of /proc ticks
// (a loop polling for input takes a whole processor; the bound is far from both).
TEST(WindowsX, ThePasswordWindowAndAnOpenDocumentWaitWithoutSpinning) {
  REQUIRE_X();
  XRun run;
  const std::string plain = run.path("plain.pdf"), locked = run.path("locked.pdf");
  testshell::spit(plain, testshell::slurp(kSample));
  ASSERT_EQ(std::system(("qpdf --encrypt user owner 256 -- " + testshell::q(plain) + " " + testshell::q(locked)).c_str()), 0);
  const std::string pages = run.path("pages.json"), n = std::to_string(pdf_pages(plain));
  run.go({locked}, {{"VELO_PAGES_DUMP", pages}},
         "[{\"focus\":\"Velomark\"},{\"cpu\":3,\"as\":\"password\"},{\"type\":\"user\"},{\"key\":\"Return\"},"
         "{\"wait_window\":" + q("locked.pdf" + kDash) + "}," +
             wait_expr(pages, "d['pages'] == " + n + " and d['thumbs_ready'] == " + n) +
             ",{\"cpu\":3,\"as\":\"idle\"},{\"quit\":true}]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  const JsonValue& cpu = at(run.result, "cpu");
  EXPECT_LT(at(cpu, "password").number, 0.2) << run.report();
  EXPECT_LT(at(cpu, "idle").number, 0.2) << run.report();
}

// The accessibility dump follows the chrome: with Find opened by the run's verb and no key typed,
// it comes to list the find field and the page navigation as shown, as the find dump says.
TEST(WindowsX, TheAccessibilityDumpFollowsTheFindBarWithoutInput) {
  REQUIRE_X();
  XRun run;
  const std::string doc = run.path("doc.pdf"), a11y = run.path("a11y.json"), find = run.path("find.json");
  testshell::spit(doc, testshell::slurp(kSample));
  const std::string shown = "all(r['visible'] for r in d['rows'] if r['id'] in ('FindField', 'FindClose', 'StatusPageField'))";
  run.go({doc}, {{"VELO_RUN_VERBS", "x_find_text"}, {"VELO_A11Y_DUMP", a11y}, {"VELO_FIND_DUMP", find}},
         "[" + wait_expr(find, "d['open']") + "," + wait_expr(a11y, shown + " and 'FindField' in [r['id'] for r in d['rows']]") +
             ",{\"record\":" + q(a11y) + ",\"as\":\"a11y\"},{\"quit\":true}]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  bool field = false;
  for (const JsonValue& r : at(run.record("a11y"), "rows").items)
    if (at(r, "id").text == "FindField") field = at(r, "visible").boolean && at(r, "enabled").boolean;
  EXPECT_TRUE(field) << run.report();
}

// Under a window manager (openbox), the Bookmarks palette opened with Find is placed clear of the
// bar: once a word typed there shows its match count, the palette's window (the palettes' dump)
// and the bar and its count (the find dump) share no pixel.
TEST(WindowsX, APaletteOpensClearOfTheFindBar) {
  REQUIRE_X();
  VELO_REQUIRE_TOOLS("openbox", "xprop");
  XRun run;
  run.wm = "openbox";
  const std::string doc = run.path("doc.pdf"), find = run.path("find.json"), palettes = run.path("palettes.json");
  testshell::spit(doc, testshell::slurp(kSample));
  const std::string shown = "any(p['id'] == 'bookmarks' and p['shown'] and p['rect'][2] > p['rect'][0] for p in d['palettes'])";
  run.go({doc},
         {{"VELO_RUN_VERBS", "x_find_text,x_toggle_bookmarks_palette"},
          {"VELO_FIND_DUMP", find},
          {"VELO_PALETTE_CONTENT_DUMP", palettes}},
         "[" + wait_expr(find, "d['open'] and d['field_focused'] and d['bar'][2] > d['bar'][0]") + "," +
             wait_expr(palettes, shown) + ",{\"focus\":\"doc.pdf" + kDash + "\"},{\"type\":\"page\"}," +
             wait_expr(find, "d['count'] > 0 and d['count_rect'][2] > d['count_rect'][0]") + ",{\"record\":" + q(find) +
             ",\"as\":\"find\"},{\"record\":" + q(palettes) + ",\"as\":\"palettes\"},{\"quit\":true}]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  std::vector<double> palette;
  for (const JsonValue& p : at(run.record("palettes"), "palettes").items)
    if (at(p, "id").text == "bookmarks")
      for (const JsonValue& v : at(p, "rect").items) palette.push_back(v.number);
  ASSERT_EQ(palette.size(), 4u) << run.report();
  for (const char* part : {"bar", "count_rect"}) {
    std::vector<double> r;
    for (const JsonValue& v : at(run.record("find"), part).items) r.push_back(v.number);
    ASSERT_EQ(r.size(), 4u) << run.report();
    const bool apart = palette[2] <= r[0] || r[2] <= palette[0] || palette[3] <= r[1] || r[3] <= palette[1];
    EXPECT_TRUE(apart) << part << " under the palette: " << run.report();
  }
}

// Under a window manager (openbox), palettes restored at start are tool windows of the main
// window: when the manager activates and raises the main window, they stay stacked over it.
TEST(WindowsX, RestoredPalettesStayOverTheMainWindowUnderAWindowManager) {
  REQUIRE_X();
  VELO_REQUIRE_TOOLS("openbox", "xprop");
  XRun run;
  run.wm = "openbox";
  const std::string doc = run.path("doc.pdf");
  testshell::spit(doc, testshell::slurp(kSample));
  ASSERT_EQ(std::system(("mkdir -p " + testshell::q(run.path("data/velomark"))).c_str()), 0);
  testshell::spit(run.path("data/velomark/palettes.ini"), "[swatches]\nvisible=1\n[annotations]\nvisible=1\n");
  const std::string main = "doc.pdf" + kDash;
  run.go({doc}, {}, "[{\"wait_window\":\"Swatches\"},{\"wait_window\":\"Annotations\"},{\"activate\":" + q(main) +
                        "},{\"above\":[\"Swatches\",\"Annotations\"],\"over\":" + q(main) +
                        ",\"as\":\"stack\"},{\"quit\":true}]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
}

// Two documents with their own annotations, outline, title and pages in one process, the
// Annotations, Bookmarks, Document Info and Pages palettes shown: each palette lists the document
// of the window in front after opening, after switching and after the other window closes, and a
// click on an entry acts on that window's document (a bookmark turns to its page, an annotation
// row takes the canvas there).
TEST(WindowsX, EachPaletteListsTheDocumentOfTheWindowInFront) {
  REQUIRE_X();
  VELO_REQUIRE_TOOLS("openbox", "xprop");
  XRun run;
  run.wm = "openbox";
  const std::string fixtures = std::string(VELO_SOURCE_DIR) + "/tests/tools/fixtures/";
  const std::string a = run.path("every.pdf"), b = run.path("two.pdf");
  testshell::spit(a, testshell::slurp(fixtures + "every-subtype.pdf"));
  testshell::spit(b, testshell::slurp(fixtures + "two-notes.pdf"));
  const std::string content = run.path("content.json"), status = run.path("status.json");
  const std::string ta = "every.pdf" + kDash, tb = "two.pdf" + kDash;
  const auto pal = [](const std::string& id) { return "[p['content'] for p in d['palettes'] if p['id'] == '" + id + "'][0]"; };
  struct Doc {
    std::string count_line, titles, title;
    int pages;
  };
  const Doc da{"20 annotations on 2 pages.", "['Every subtype', 'A thread']", "Every subtype", 2};
  const Doc db{"2 annotations on 2 pages.", "['Chapter one', 'Section one.one']", "Two notes", 3};
  // Until every palette shows that document.
  const auto shows = [&](const Doc& doc) {
    return wait_expr(content, pal("annotations") + "['count_line'] == " + q(doc.count_line) + " and [r['title'] for r in " +
                                  pal("bookmarks") + "['rows']] == " + doc.titles + " and any(e['value'] == " + q(doc.title) +
                                  " for s in " + pal("doc_info") + "['sections'] for e in s['entries']) and " +
                                  pal("pages") + "['pages'] == " + std::to_string(doc.pages));
  };
  const auto record = [&](const std::string& as) { return "{\"record\":" + q(content) + ",\"as\":" + q(as) + "}"; };
  const std::string bookmark_row = "[r['rect'] for r in " + pal("bookmarks") + "['rows'] if r['title'] == ";
  const std::string annotation_row =
      "[i['rect'] for g in " + pal("annotations") + "['groups'] for i in g['items'] if i['subtype'] == ";
  const auto click = [&](const std::string& expr) { return "{\"click_json\":" + q(content) + ",\"expr\":" + q(expr) + "}"; };
  const auto on_page = [&](int page, int pages) {
    return wait_expr(status, "d['page'] == " + std::to_string(page) + " and d['pages'] == " + std::to_string(pages));
  };
  const std::vector<std::string> steps = {
      "{\"wait_window\":" + q(ta) + "}", "{\"wait_window\":" + q(tb) + "}",
      "{\"activate\":" + q(ta) + "}", shows(da), record("a_opened"),
      "{\"activate\":" + q(tb) + "}", shows(db), record("b_opened"), "{\"shot\":" + q(run.path("b_opened.png")) + "}",
      // B's section turns B to its page.
      click(bookmark_row + "'Section one.one'][0]"), on_page(3, 3),
      "{\"activate\":" + q(ta) + "}", shows(da), record("a_again"), "{\"shot\":" + q(run.path("a_again.png")) + "}",
      // A's second entry turns A to its page.
      click(bookmark_row + "'A thread'][0]"), on_page(2, 2),
      "{\"activate\":" + q(tb) + "}", shows(db), record("b_again"),
      // B's square row takes B to the square's page and selects it.
      click(annotation_row + "'/Square'][0]"), on_page(2, 3),
      wait_expr(content, pal("annotations") + "['selected'] > 0"), record("b_clicked"),
      "{\"close\":" + q(tb) + "}", "{\"activate\":" + q(ta) + "}", shows(da), record("a_alone"), on_page(2, 2),
      "{\"quit\":true}"};
  std::string list;
  for (const std::string& step : steps) list += (list.empty() ? "[" : ",") + step;
  // The four palettes shown side by side, as a user would have placed them, so that each row
  // clicked is in view.
  ASSERT_EQ(std::system(("mkdir -p " + testshell::q(run.path("data/velomark"))).c_str()), 0);
  testshell::spit(run.path("data/velomark/palettes.ini"),
                  "[annotations]\nx=20\ny=140\nvisible=0\n\n[bookmarks]\nx=300\ny=140\nvisible=0\n\n"
                  "[doc_info]\nx=580\ny=140\nvisible=0\n\n[pages]\nx=1320\ny=140\nvisible=0\n");
  run.go({a, b},
         {{"VELO_PALETTE_CONTENT_DUMP", content},
          {"VELO_STATUS_DUMP", status},
          {"VELO_RUN_VERBS", "x_toggle_annotations_palette,x_toggle_bookmarks_palette,x_toggle_doc_info_palette,"
                             "x_toggle_pages_palette"}},
         list + "]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  // The row clicked in B names B's square, and A's list (after B closed) names none of B's.
  const JsonValue& clicked = at(run.record("b_clicked"), "palettes");
  for (const JsonValue& p : clicked.items) {
    if (at(p, "id").text != "annotations") continue;
    const JsonValue& groups = at(at(p, "content"), "groups");
    ASSERT_EQ(groups.items.size(), 2u) << run.report();
    EXPECT_EQ(at(at(p, "content"), "selected").number, at(at(groups.items[0], "items").items.at(0), "obj").number)
        << run.report();
  }
}

// One annotation of each subtype the Annotations palette lists (the fixture's page 1): a click at
// its centre with the Annotation Select tool selects it (the palette's row follows the canvas),
// Delete takes it off in one undo step (the list loses it, and a note its popup) and Undo brings
// it back; after every subtype the file saved at quit holds page 1's annotations as they were.
TEST(AnnotationsX, EachListedSubtypeIsSelectedByAClickDeletedAndUndone) {
  REQUIRE_X();
  VELO_REQUIRE_TOOLS("openbox", "xprop");
  XRun run;
  run.wm = "openbox";
  const std::string fixture = std::string(VELO_SOURCE_DIR) + "/tests/tools/fixtures/every-subtype.pdf";
  const std::string doc = run.path("every.pdf"), out = run.path("out.pdf");
  testshell::spit(doc, testshell::slurp(fixture));
  const std::string content = run.path("content.json"), rect = run.path("rect.json"), state = run.path("state.json");
  const std::string title = "every.pdf" + kDash;
  // The fixture's grid: cell i of three columns, its box 140 x 70 points below its top.
  const char* subtypes[] = {"/Text",      "/Link",      "/FreeText", "/Line",  "/Square",         "/Circle",
                            "/Polygon",   "/PolyLine",  "/Highlight", "/Underline", "/Squiggly", "/StrikeOut",
                            "/Stamp",     "/Caret",     "/Ink",      "/FileAttachment", "/Sound"};
  const std::string pal = "[p['content'] for p in d['palettes'] if p['id'] == 'annotations'][0]";
  const auto listed = [&](const std::string& subtype) {
    return "[i['obj'] for g in " + pal + "['groups'] for i in g['items'] if g['page'] == 1 and i['subtype'] == '" +
           subtype + "']";
  };
  std::vector<std::string> steps = {"{\"wait_window\":" + q(title) + "}", "{\"activate\":" + q(title) + "}",
                                    wait_expr(content, pal + "['count_line'] == '20 annotations on 2 pages.'"),
                                    wait_expr(rect, "d['w'] > 0 and d['px'] >= 0")};
  for (int i = 0; i < int(std::size(subtypes)); ++i) {
    const double x = 40 + (i % 3) * 190 + 70, top = 730 - (i / 3) * 120 - 35;
    // The page's top-left corner is at (px, py) in the canvas, drawn at half size.
    const std::string at_centre = "[d['x'] + (d['px'] + " + std::to_string(x) + " * 0.5) * d['scale'], d['y'] + (d['py'] + " +
                                  std::to_string(792 - top) + " * 0.5) * d['scale']]";
    const std::string s = subtypes[i];
    steps.push_back("{\"click_json\":" + q(rect) + ",\"expr\":" + q(at_centre) + "}");
    steps.push_back(wait_expr(content, pal + "['selected'] in " + listed(s) + " and " + pal + "['selected'] > 0"));
    if (i == 0) steps.push_back("{\"shot\":" + q(run.path("note_selected.png")) + "}");
    // A note's click opens its bubble, which Escape closes, the note still selected.
    if (s == "/Text") steps.push_back("{\"key\":\"Escape\"}");
    steps.push_back("{\"key\":\"Delete\"}");
    steps.push_back(wait_expr(content, listed(s) + " == [] and " + pal + "['count_line'] == '19 annotations on 2 pages.'"));
    steps.push_back("{\"key\":\"ctrl+z\"}");
    steps.push_back(wait_expr(content, "len(" + listed(s) + ") == 1 and " + pal + "['count_line'] == '20 annotations on 2 pages.'"));
  }
  steps.push_back("{\"quit\":true}");
  std::string list;
  for (const std::string& step : steps) list += (list.empty() ? "[" : ",") + step;
  ASSERT_EQ(std::system(("mkdir -p " + testshell::q(run.path("data/velomark"))).c_str()), 0);
  testshell::spit(run.path("data/velomark/palettes.ini"), "[annotations]\nx=1320\ny=140\nvisible=0\n");
  run.go({doc},
         {{"VELO_PALETTE_CONTENT_DUMP", content},
          {"VELO_CANVAS_RECT", rect},
          {"VELO_ZOOM", "50"},
          {"VELO_GOTO_PAGE", "1"},
          {"VELO_POINT_PT", "0,0"},
          {"VELO_STATE_OUT", state},
          {"VELO_SAVE_ON_QUIT", "1"},
          {"VELO_SAVE_PATH", out},
          {"VELO_RUN_VERBS", "tool_pdf_annot_select,x_toggle_annotations_palette"}},
         list + "]");
  EXPECT_EQ(at(run.result, "exit").number, 0) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  const JsonValue st = read_json(state);
  EXPECT_EQ(at(st, "undo_depth").number, 0) << testshell::slurp(state);
  // Page 1 of the saved file lists what the fixture lists, as qpdf reads both.
  const auto annots = [](const std::string& file) {
    return testshell::capture("qpdf --json=2 --json-key=qpdf " + testshell::q(file) +
                              " 2>/dev/null | /usr/bin/python3 -c \"import json,sys; o=json.load(sys.stdin)['qpdf'][1]; "
                              "v=lambda r: o['obj:'+r].get('value', {}); "
                              "print(sorted((a.get('/Subtype'), a.get('/NM', '')) for a in map(v, "
                              "[k for p in [x for x in o if x.startswith('obj:')] for k in "
                              "(o[p].get('value', {}).get('/Annots', []) if isinstance(o[p].get('value'), dict) and "
                              "o[p]['value'].get('/Type') == '/Page' else [])])))\"");
  };
  EXPECT_EQ(annots(out), annots(fixture));
  EXPECT_NE(annots(fixture).find("/Caret"), std::string::npos) << annots(fixture);
}
