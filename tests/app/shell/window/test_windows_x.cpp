// Several windows, their palettes and the small windows of the real velomark under a virtual X
// server of its own, driven by real X input (xdotool) through the dialogs' driver and judged by
// the program's dumps (read after their atomic replacement), palettes.ini, pdfinfo and /proc.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "common/corpus.h"
#include "common/json_file.h"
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
