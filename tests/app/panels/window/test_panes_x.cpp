// The real velomark under a virtual X server, met as a new user meets its pages pane, find bar,
// accessibility report and input-method bridge: rows of the pages dump against pdfinfo, a click,
// three wheel notches and a dragged row with xdotool at the places the dump gives (the saved
// file's page order by pdftotext), a typed word whose count is pdftotext's, Enter, Shift+Enter
// and Escape; the accessibility dump's ids and tab order; VELO_IME=0 in the bridge's dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/found_text.h"
#include "common/json_file.h"
#include "common/shell.h"
#include "foundation/json.h"

using velowin::JsonValue;

namespace {

using testshell::at;
using testshell::read_json;

bool have_pane_tools() {
  for (const char* tool : {"xvfb-run", "xdotool", "/usr/bin/python3", "pdfinfo", "pdftotext", "dbus-run-session"})
    if (!testshell::tool_exists(tool)) return false;
  return true;
}

std::string jq(const std::string& s) { return "\"" + velowin::json_escape(s) + "\""; }

const JsonValue* step_dump(const JsonValue& result, const char* step, const char* dump) {
  const JsonValue* steps = velowin::json_find_member(result, "steps");
  const JsonValue* s = steps ? velowin::json_find_member(*steps, step) : nullptr;
  return s ? velowin::json_find_member(*s, dump) : nullptr;
}

double num(const JsonValue* v, const char* key) {
  const JsonValue* m = v ? velowin::json_find_member(*v, key) : nullptr;
  return m ? m->number : -1;
}

struct PaneRun {
  std::string dir = testshell::temp_dir("velo-panes-x");
  ~PaneRun() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }
  std::string path(const std::string& n) const { return dir + "/" + n; }
  void config() const {
    std::system(("mkdir -p " + testshell::q(dir + "/config/velomark") + " && chmod 700 " + testshell::q(dir)).c_str());
    testshell::spit(path("config/velomark/settings.json"),
                    R"({"version":1,"values":{"velo_window_placement":"0,0,1300,900,0","velo_pages_thumb_size":"xlarge"}})");
  }
  std::string env(const std::string& extra) const {
    return "{\"XDG_CONFIG_HOME\":" + jq(dir + "/config") + ",\"XDG_DATA_HOME\":" + jq(dir + "/data") +
           ",\"XDG_RUNTIME_DIR\":" + jq(dir) + ",\"VELO_PAGES_DUMP\":" + jq(path("pages.json")) +
           ",\"VELO_FIND_DUMP\":" + jq(path("find.json")) + ",\"VELO_A11Y_DUMP\":" + jq(path("a11y.json")) +
           ",\"VELO_IME_DUMP\":" + jq(path("ime.json")) + ",\"VELO_STATE_OUT\":" + jq(path("state.json")) +
           ",\"VELO_MENU_DUMP\":" + jq(path("menu.json")) + ",\"VELO_QUIT_AFTER_MS\":\"480000\"" + extra + "}";
  }
};

TEST(PanesX, PagesPaneFindBarAndAccessibilityAsAUserMeetsThem) {
  if (!have_pane_tools()) GTEST_SKIP() << "needs xvfb-run, xdotool, python3 and poppler's tools (scripts/setup.sh)";
  VELO_REQUIRE_CORPUS();
  const std::string doc = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  PaneRun run;
  run.config();
  std::system(("cp " + testshell::q(doc) + " " + testshell::q(run.path("doc.pdf"))).c_str());
  // A phrase, as a user types it: the paper draws its spaces as gaps, and breaks some of its
  // places over two lines.
  const std::string word = "trace tree";
  std::ofstream(run.path("run.json"))
      << "{\"program\":" << jq(VELOMARK_PATH) << ",\"args\":[" << jq(run.path("doc.pdf")) << "],\"env\":"
      << run.env(",\"QT_LINUX_ACCESSIBILITY_ALWAYS_ON\":\"1\",\"VELO_RUN_VERBS\":\"x_find_text\",\"VELO_SAVE_ON_QUIT\":\"1\",\"VELO_SAVE_PATH\":" +
                 jq(run.path("saved.pdf")))
      << ",\"result\":" << jq(run.path("result.json")) << ",\"dumps\":{\"pages\":" << jq(run.path("pages.json"))
      << ",\"find\":" << jq(run.path("find.json")) << ",\"a11y\":" << jq(run.path("a11y.json")) << "},\"word\":"
      << jq(word) << ",\"menu\":" << jq(run.path("menu.json")) << ",\"drag\":true,\"atspi\":true,\"hide\":true}";
  (void)testshell::capture("timeout 540 '" SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1400x1000x24' dbus-run-session -- /usr/bin/python3 " SOURCE_DIR
                 "/tests/app/panels/window/drive_panes.py " + testshell::q(run.path("run.json")));
  const JsonValue result = read_json(run.path("result.json"));
  ASSERT_EQ(result.type, 5) << testshell::slurp(run.path("result.json.log"));
  const JsonValue* log = velowin::json_find_member(result, "log");
  ASSERT_TRUE(log && log->items.empty()) << testshell::slurp(run.path("result.json"));

  // Rows in page order at the pitch and height of the thumbnail size (extra large: 245 + 6).
  const JsonValue* start = step_dump(result, "start", "pages");
  ASSERT_TRUE(start);
  const int pages = std::stoi(testshell::capture("pdfinfo " + testshell::q(doc) + " | awk '/^Pages:/{print $2}'"));
  EXPECT_EQ(num(start, "pages"), pages);
  const JsonValue* rows = velowin::json_find_member(*start, "rows");
  ASSERT_TRUE(rows && rows->items.size() >= 3);
  const double scale = num(start, "scale");
  for (std::size_t i = 0; i < rows->items.size(); ++i) {
    EXPECT_EQ(num(&rows->items[i], "index"), double(i));
    EXPECT_NEAR(num(&rows->items[i], "h"), 245 * scale, 1);
    if (i) {
      EXPECT_NEAR(num(&rows->items[i], "y") - num(&rows->items[i - 1], "y"), 251 * scale, 1);
    }
  }
  // The click made page 2 current; three notches moved the rows up 144 DIPs.
  const JsonValue* clicked = step_dump(result, "clicked", "pages");
  EXPECT_EQ(num(clicked, "current"), 2);
  const JsonValue* scrolled = step_dump(result, "scrolled", "pages");
  const double y0 = num(&velowin::json_find_member(*clicked, "rows")->items[0], "y");
  const double y1 = num(&velowin::json_find_member(*scrolled, "rows")->items[0], "y");
  EXPECT_NEAR(y0 - y1, 144 * scale, 1);

  // The phrase's count is pdftotext's; Enter steps forward, Shift+Enter back, Escape closes.
  const std::string text = testfound::found_text(testshell::capture("pdftotext " + testshell::q(doc) + " -"));
  EXPECT_EQ(num(step_dump(result, "found", "find"), "count"), testfound::count_found(text, word));
  const double shown = num(step_dump(result, "shown", "find"), "current");
  EXPECT_EQ(num(step_dump(result, "next", "find"), "current"), shown + 1);
  EXPECT_EQ(num(step_dump(result, "previous", "find"), "current"), shown);
  const JsonValue* closed = step_dump(result, "closed", "find");
  ASSERT_TRUE(closed);
  EXPECT_FALSE(velowin::json_find_member(*closed, "open")->boolean);
  EXPECT_EQ(velowin::json_find_member(*closed, "query")->text, "");

  // Hidden with its shortcut, the sidebar lists no rows.
  const JsonValue* hidden = step_dump(result, "hidden", "pages");
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(velowin::json_find_member(*hidden, "visible")->boolean);
  EXPECT_TRUE(velowin::json_find_member(*hidden, "rows")->items.empty());
  EXPECT_EQ(num(hidden, "pages"), pages);

  // Page 1 dragged past the middle of page 2: the saved file starts with the old page 2.
  const auto page_text = [](const std::string& file, int page) {
    return testshell::capture("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                              testshell::q(file) + " -");
  };
  ASSERT_TRUE(std::ifstream(run.path("saved.pdf")).good());
  EXPECT_EQ(page_text(run.path("saved.pdf"), 1), page_text(doc, 2));
  EXPECT_EQ(page_text(run.path("saved.pdf"), 2), page_text(doc, 1));

  // The accessibility dump: the bar's and pane's ids, names and tab indices; the tab order
  // follows the indices.
  const JsonValue a11y = read_json(run.path("a11y.json"));
  ASSERT_EQ(a11y.type, 5);
  std::map<std::string, const JsonValue*> by_id;
  for (const JsonValue& r : velowin::json_find_member(a11y, "rows")->items)
    by_id[velowin::json_find_member(r, "id")->text] = &r;
  for (const char* id : {"FindField", "FindPrevious", "FindNext", "FindClose"}) {
    ASSERT_TRUE(by_id.count(id)) << id;
    EXPECT_EQ(num(by_id[id], "tab_index"), 50) << id;
  }
  EXPECT_EQ(velowin::json_find_member(*by_id["FindNext"], "name")->text, "Find Next (Ctrl+G)");
  EXPECT_EQ(velowin::json_find_member(*by_id["FindCount"], "live")->number, 1);
  ASSERT_TRUE(by_id.count("PagesColumn"));
  EXPECT_EQ(velowin::json_find_member(*by_id["PagesColumn"], "class")->text, "swapchainpanel");
  EXPECT_EQ(velowin::json_find_member(*by_id["PagesColumn"], "name")->text, "Pages");
  EXPECT_EQ(num(by_id["PagesColumn"], "tab_index"), 60);
  // The window's first focusable control is the first of the tab order.
  EXPECT_TRUE(velowin::json_find_member(a11y, "first_matches")->boolean) << velowin::json_dump(a11y);

  // Every visible, named, interactive row outside the menus has a node of the same name,
  // description and enabled state over AT-SPI (the dump and the nodes taken at one moment).
  const JsonValue* start_a11y = step_dump(result, "start", "a11y");
  const JsonValue* nodes = velowin::json_find_member(result, "atspi");
  ASSERT_TRUE(start_a11y && nodes && !nodes->items.empty()) << testshell::slurp(run.path("result.json"));
  const auto text_of = [](const JsonValue& v, const char* key) {
    const JsonValue* m = velowin::json_find_member(v, key);
    return m ? m->text : std::string();
  };
  const auto flag_of = [](const JsonValue& v, const char* key) {
    const JsonValue* m = velowin::json_find_member(v, key);
    return m && m->boolean;
  };
  int checked = 0;
  for (const JsonValue& r : velowin::json_find_member(*start_a11y, "rows")->items) {
    const std::string klass = text_of(r, "class"), name = text_of(r, "name");
    static const char* const kMenuClasses[] = {"menuitem", "togglemenuitem", "radiomenuitem", "submenu"};
    static const char* const kInteractive[] = {"menubaritem", "selectorbaritem", "appbartoggle", "appbarbutton",
                                               "hyperlink", "toggleswitch", "checkbox", "radiobutton", "combobox",
                                               "slider", "textbox", "button", "swapchainpanel"};
    if (name.empty() || !flag_of(r, "visible") || std::count(std::begin(kMenuClasses), std::end(kMenuClasses), klass) ||
        !std::count(std::begin(kInteractive), std::end(kInteractive), klass))
      continue;
    const JsonValue* match = nullptr;
    for (const JsonValue& n : nodes->items)
      if (text_of(n, "name") == name && text_of(n, "description") == text_of(r, "help") &&
          flag_of(n, "enabled") == flag_of(r, "enabled")) {
        match = &n;
        break;
      }
    EXPECT_TRUE(match) << klass << " \"" << name << "\" help \"" << text_of(r, "help") << "\" enabled "
                       << flag_of(r, "enabled");
    ++checked;
  }
  EXPECT_GE(checked, 20);

  double last = -1e9;
  for (const JsonValue& entry : velowin::json_find_member(a11y, "tab")->items) {
    for (const JsonValue& r : velowin::json_find_member(a11y, "rows")->items) {
      const std::string& id = velowin::json_find_member(r, "id")->text;
      if ((id.empty() ? velowin::json_find_member(r, "name")->text : id) != entry.text) continue;
      EXPECT_GE(num(&r, "tab_index"), last) << entry.text;
      last = std::max(last, num(&r, "tab_index"));
      break;
    }
  }
}

// The /Contents of every /FreeText annotation of a file, as qpdf's JSON gives them.
std::vector<std::string> free_text_contents(const std::string& pdf, const std::string& json_out) {
  (void)testshell::capture("qpdf --json=2 --json-key=qpdf " + testshell::q(pdf) + " > " + testshell::q(json_out));
  std::vector<std::string> out;
  const JsonValue doc = read_json(json_out);
  const JsonValue* qpdf = velowin::json_find_member(doc, "qpdf");
  if (!qpdf || qpdf->items.size() < 2) return out;
  for (const auto& [key, object] : qpdf->items[1].members) {
    const JsonValue* value = velowin::json_find_member(object, "value");
    const JsonValue* subtype = value ? velowin::json_find_member(*value, "/Subtype") : nullptr;
    const JsonValue* contents = value ? velowin::json_find_member(*value, "/Contents") : nullptr;
    if (subtype && subtype->text == "/FreeText" && contents) out.push_back(contents->text);
  }
  return out;
}

TEST(PanesX, ComposedCharactersReachTheTextBoxAndTheSavedFile) {
  if (!have_pane_tools() || !testshell::tool_exists("qpdf")) GTEST_SKIP() << "needs xvfb-run, xdotool, python3 and qpdf";
  VELO_REQUIRE_CORPUS();
  PaneRun run;
  run.config();
  std::system(("cp " + testshell::q(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")) + " " +
               testshell::q(run.path("doc.pdf")))
                  .c_str());
  std::ofstream(run.path("run.json"))
      << "{\"program\":" << jq(VELOMARK_PATH) << ",\"args\":[" << jq(run.path("doc.pdf")) << "],\"env\":"
      << run.env(",\"VELO_TOOL_GESTURE\":\"tool_pdf_textbox;100,600;300,660\",\"VELO_CANVAS_RECT\":" +
                 jq(run.path("canvas.json")) + ",\"VELO_SAVE_ON_QUIT\":\"1\",\"VELO_SAVE_PATH\":" +
                 jq(run.path("saved.pdf")))
      << ",\"result\":" << jq(run.path("result.json")) << ",\"ime\":" << jq(run.path("ime.json"))
      << ",\"canvas\":" << jq(run.path("canvas.json")) << "}";
  (void)testshell::capture("timeout 540 '" SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1400x1000x24' /usr/bin/python3 " SOURCE_DIR
                           "/tests/app/panels/window/drive_compose.py " + testshell::q(run.path("run.json")));
  const JsonValue result = read_json(run.path("result.json"));
  ASSERT_EQ(result.type, 5) << testshell::slurp(run.path("result.json.log"));
  const JsonValue* log = velowin::json_find_member(result, "log");
  ASSERT_TRUE(log && log->items.empty()) << testshell::slurp(run.path("result.json"));

  // Each composed character is one commit of the bridge, counted in UTF-16 units, the clef two,
  // with no plain characters of the sequences' keys between; the caret stays in the canvas.
  const JsonValue* canvas = velowin::json_find_member(result, "canvas");
  ASSERT_TRUE(canvas && canvas->type == 5);
  const double cx = num(canvas, "x"), cy = num(canvas, "y"), cw = num(canvas, "w"), ch = num(canvas, "h");
  const JsonValue* steps = velowin::json_find_member(result, "steps");
  ASSERT_TRUE(steps);
  struct Want {
    const char* step;
    int updates, units;
  } wants[] = {{"e_acute", 1, 1}, {"a_acute", 2, 2}, {"clef", 3, 4}};
  double last_x = -1;
  for (const Want& w : wants) {
    const JsonValue* d = velowin::json_find_member(*steps, w.step);
    ASSERT_TRUE(d && d->type == 5) << w.step;
    EXPECT_TRUE(velowin::json_find_member(*d, "available")->boolean) << w.step;
    EXPECT_FALSE(velowin::json_find_member(*d, "composing")->boolean) << w.step;
    EXPECT_EQ(num(d, "updates"), w.updates) << w.step;
    EXPECT_EQ(num(d, "text_u16"), w.units) << w.step;
    EXPECT_EQ(num(d, "sel_end"), w.units) << w.step;
    ASSERT_TRUE(velowin::json_find_member(*d, "caret")->boolean) << w.step;
    const double x = num(d, "caret_x"), y = num(d, "caret_y");
    EXPECT_TRUE(x >= cx && x < cx + cw && y >= cy && y < cy + ch) << w.step << " caret " << x << "," << y;
    EXPECT_GT(x, last_x) << w.step;
    last_x = x;
  }
  // The box ended with what the default font writes: the saved /FreeText holds é and á.
  ASSERT_TRUE(std::ifstream(run.path("saved.pdf")).good());
  const std::vector<std::string> contents = free_text_contents(run.path("saved.pdf"), run.path("saved.json"));
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(contents[0], "u:\xC3\xA9\xC3\xA1");
}

// The menu dump's entry for one command.
const JsonValue* menu_entry(const JsonValue* menu, const char* selector) {
  if (!menu) return nullptr;
  for (const JsonValue& e : menu->items)
    if (const JsonValue* s = velowin::json_find_member(e, "selector"); s && s->text == selector) return &e;
  return nullptr;
}

std::string page_text(const std::string& pdf, int page) {
  const std::string n = std::to_string(page);
  return testshell::capture("pdftotext -q -f " + n + " -l " + n + " " + testshell::q(pdf) + " -");
}

// Clear deletes the selected pages from the pages pane (Delete, Backspace) and the Organize
// grid, one undo step a time, and refuses to delete every page; qpdf and pdfinfo read the saved
// file and pdftotext finds the pages that stayed in their order.
// Show Cover Page in the pages pane's menu, facing pages shown, reads checked over AT-SPI
// exactly while the cover is shown: off at first, then after each click on the item the other
// way, the menu built each time from a state the click has just changed. The settings the
// window keeps at its close say the cover ended shown ("1").
TEST(PanesX, ShowCoverPageReadsItsStateOverAccessibility) {
  if (!have_pane_tools()) GTEST_SKIP() << "needs xvfb-run, xdotool, python3, dbus-run-session and poppler's tools";
  VELO_REQUIRE_CORPUS();
  PaneRun run;
  run.config();
  testshell::spit(run.path("config/velomark/settings.json"),
                  R"({"version":1,"values":{"velo_window_placement":"0,0,1300,900,0","velo_page_display":"facing",)"
                  R"("velo_facing_cover":false}})");
  std::system(("cp " + testshell::q(testcorpus::corpus_path("qpdf/11-pages.pdf")) + " " +
               testshell::q(run.path("doc.pdf"))).c_str());
  std::ofstream(run.path("run.json")) << "{\"program\":" << jq(VELOMARK_PATH) << ",\"args\":[" << jq(run.path("doc.pdf"))
                                      << "],\"env\":" << run.env(",\"QT_LINUX_ACCESSIBILITY_ALWAYS_ON\":\"1\"")
                                      << ",\"result\":" << jq(run.path("result.json")) << ",\"pages\":"
                                      << jq(run.path("pages.json")) << ",\"clicks\":3}";
  (void)testshell::capture("timeout 540 '" SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1400x1000x24' dbus-run-session -- /usr/bin/python3 " SOURCE_DIR
                           "/tests/app/panels/window/drive_cover_toggle.py " + testshell::q(run.path("run.json")));
  const JsonValue result = read_json(run.path("result.json"));
  ASSERT_EQ(result.type, 5) << testshell::slurp(run.path("result.json.log"));
  const JsonValue* log = velowin::json_find_member(result, "log");
  EXPECT_TRUE(log && log->items.empty()) << testshell::slurp(run.path("result.json"));
  EXPECT_EQ(num(&result, "exit"), 0) << testshell::slurp(run.path("result.json"));
  std::vector<bool> checked;
  if (const JsonValue* c = velowin::json_find_member(result, "checked"))
    for (const JsonValue& v : c->items) checked.push_back(v.boolean);
  EXPECT_EQ(checked, (std::vector<bool>{false, true, false, true})) << testshell::slurp(run.path("result.json"));
  const JsonValue settings = read_json(run.path("config/velomark/settings.json"));
  const JsonValue* values = velowin::json_find_member(settings, "values");
  const JsonValue* cover = values ? velowin::json_find_member(*values, "velo_facing_cover") : nullptr;
  EXPECT_TRUE(cover && cover->text == "1") << testshell::slurp(run.path("config/velomark/settings.json"));
}

TEST(PanesX, ClearDeletesTheSelectedPages) {
  if (!have_pane_tools() || !testshell::tool_exists("qpdf")) GTEST_SKIP() << "needs xvfb-run, xdotool, python3, qpdf and poppler's tools";
  VELO_REQUIRE_CORPUS();
  const std::string doc = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  struct Case {
    const char* mode;
    const char* verbs;
    int pages_left;
    std::vector<std::pair<int, int>> kept;  // saved page, original page
  } cases[] = {
      {"pane", "", 12, {{1, 1}, {2, 4}, {12, 14}}},
      {"grid", "x_layout_organize_pages", 13, {{1, 1}, {2, 3}, {13, 14}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    PaneRun run;
    run.config();
    std::system(("cp " + testshell::q(doc) + " " + testshell::q(run.path("doc.pdf"))).c_str());
    std::ofstream(run.path("run.json"))
        << "{\"program\":" << jq(VELOMARK_PATH) << ",\"args\":[" << jq(run.path("doc.pdf")) << "],\"env\":"
        << run.env(",\"VELO_RUN_VERBS\":" + jq(c.verbs) + ",\"VELO_SAVE_ON_QUIT\":\"1\",\"VELO_SAVE_PATH\":" +
                   jq(run.path("saved.pdf")) + ",\"VELO_MENU_DUMP\":" + jq(run.path("menu.json")) +
                   ",\"VELO_DIALOG_DUMP\":" + jq(run.path("dialog.json")) + ",\"VELO_PALETTE_CONTENT_DUMP\":" +
                   jq(run.path("content.json")))
        << ",\"result\":" << jq(run.path("result.json")) << ",\"mode\":" << jq(c.mode)
        << ",\"dumps\":{\"pages\":" << jq(run.path("pages.json")) << ",\"menu\":" << jq(run.path("menu.json"))
        << ",\"dialog\":" << jq(run.path("dialog.json")) << ",\"content\":" << jq(run.path("content.json")) << "}}";
    (void)testshell::capture("timeout 540 '" SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1400x1000x24' /usr/bin/python3 " SOURCE_DIR
                             "/tests/app/panels/window/drive_delete_pages.py " + testshell::q(run.path("run.json")));
    const JsonValue result = read_json(run.path("result.json"));
    ASSERT_EQ(result.type, 5) << testshell::slurp(run.path("result.json.log"));
    const JsonValue* log = velowin::json_find_member(result, "log");
    ASSERT_TRUE(log && log->items.empty()) << velowin::json_dump(*log) << testshell::slurp(run.path("result.json.log"));

    // Each deletion is one step of the journal, named for what it deleted.
    const auto undo_title = [&](const char* step) {
      const JsonValue* e = menu_entry(step_dump(result, step, "menu"), "undo:");
      return e ? velowin::json_find_member(*e, "title")->text : std::string("(no undo entry)");
    };
    if (std::string(c.mode) == "pane") {
      EXPECT_EQ(undo_title("deleted"), "Undo Delete Pages");
      EXPECT_EQ(undo_title("backspaced"), "Undo Delete Page");
      EXPECT_EQ(undo_title("undone"), "Undo Delete Pages");
    } else {
      // Every page selected: refused with the reason, nothing deleted.
      const JsonValue* dialog = step_dump(result, "refused", "dialog");
      ASSERT_TRUE(dialog);
      EXPECT_NE(velowin::json_find_member(*dialog, "informative")->text.find("keeps at least one page"), std::string::npos)
          << velowin::json_dump(*dialog);
      EXPECT_EQ(num(step_dump(result, "refused", "pages"), "pages"), 14);
      EXPECT_EQ(undo_title("deleted"), "Undo Delete Page");
    }

    const std::string saved = run.path("saved.pdf");
    ASSERT_TRUE(std::ifstream(saved).good());
    EXPECT_EQ(std::system(("qpdf --check " + testshell::q(saved) + " > /dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(std::stoi(testshell::capture("pdfinfo " + testshell::q(saved) + " | awk '/^Pages:/{print $2}'")),
              c.pages_left);
    for (const auto& [now, was] : c.kept) EXPECT_EQ(page_text(saved, now), page_text(doc, was)) << "saved page " << now;
  }
}

// Every page's thumbnail is drawn once: the palette reloads that come after the first frame
// (the window activated, the fonts report arriving) leave the document as it was, so none of the
// thumbnails made meanwhile is thrown away and drawn again. The run ends once the pane's dump
// shows every page ready; the count of renders the worker finished is read there.
TEST(PanesX, EachThumbnailIsDrawnOnceAfterTheFirstFrame) {
  if (!have_pane_tools()) GTEST_SKIP() << "needs xvfb-run and python3";
  VELO_REQUIRE_CORPUS();
  const std::string doc = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  PaneRun run;
  std::system(("mkdir -p " + testshell::q(run.dir + "/config/velomark") + " && chmod 700 " + testshell::q(run.dir)).c_str());
  // The small size in a tall window: the rows the pane shows cover all fourteen pages.
  testshell::spit(run.path("config/velomark/settings.json"),
                  R"({"version":1,"values":{"velo_window_placement":"0,0,1300,1500,0","velo_pages_thumb_size":"small"}})");
  testshell::spit(run.path("watch.py"), R"(import json, os, subprocess, sys, time
dump, done = sys.argv[1], sys.argv[2]
p = subprocess.Popen(sys.argv[3:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
until = time.time() + 420  # a hang guard only: the run ends on the dump's state
while time.time() < until and p.poll() is None:
    try:
        with open(dump) as f:
            d = json.load(f)
    except (OSError, ValueError):
        d = {}
    n = d.get("pages", 0)
    if n > 0 and d.get("thumbs_ready", 0) == n and d.get("rendered", 0) >= n:
        with open(done, "w") as f:
            json.dump(d, f)
        break
    time.sleep(0.02)
if p.poll() is None:
    p.terminate()
p.wait()
)");
  (void)testshell::capture("cd " + testshell::q(run.dir) + " && env XDG_CONFIG_HOME=" + testshell::q(run.path("config")) +
                           " XDG_DATA_HOME=" + testshell::q(run.path("data")) + " XDG_RUNTIME_DIR=" + testshell::q(run.dir) +
                           " VELO_NO_SINGLE_INSTANCE=1 VELO_NO_SPLASH=1 VELO_QUIT_AFTER_MS=480000 VELO_PAGES_DUMP=" +
                           testshell::q(run.path("pages.json")) + " timeout 540 '" SOURCE_DIR
                           "/tests/common/xvfb-run' -a -s '-screen 0 1400x1600x24' /usr/bin/python3 " +
                           testshell::q(run.path("watch.py")) + " " + testshell::q(run.path("pages.json")) + " " +
                           testshell::q(run.path("done.json")) + " " VELOMARK_PATH " " + testshell::q(doc) +
                           " > /dev/null 2>&1");
  const JsonValue done = read_json(run.path("done.json"));
  ASSERT_EQ(done.type, 5) << "the pane never showed every thumbnail: " << testshell::slurp(run.path("pages.json"));
  const int pages = std::stoi(testshell::capture("pdfinfo " + testshell::q(doc) + " | awk '/^Pages:/{print $2}'"));
  EXPECT_EQ(num(&done, "pages"), pages);
  EXPECT_EQ(num(&done, "rendered"), pages) << velowin::json_dump(done);
}

TEST(PanesX, TheBridgeSwitchedOffSaysWhy) {
  if (!have_pane_tools()) GTEST_SKIP() << "needs xvfb-run";
  VELO_REQUIRE_CORPUS();
  PaneRun run;
  run.config();
  (void)testshell::capture("cd " + testshell::q(run.dir) + " && env " + "XDG_CONFIG_HOME=" + testshell::q(run.path("config")) +
                 " XDG_RUNTIME_DIR=" + testshell::q(run.dir) + " VELO_IME=0 VELO_IME_DUMP=" +
                 testshell::q(run.path("ime.json")) + " VELO_QUIT_AFTER_MS=3000 timeout 300 '" SOURCE_DIR "/tests/common/xvfb-run' -a " VELOMARK_PATH
                 " " + testshell::q(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")) + " > /dev/null 2>&1");
  const JsonValue ime = read_json(run.path("ime.json"));
  ASSERT_EQ(ime.type, 5) << testshell::slurp(run.path("ime.json"));
  EXPECT_TRUE(velowin::json_find_member(ime, "tried")->boolean);
  EXPECT_FALSE(velowin::json_find_member(ime, "available")->boolean);
  EXPECT_EQ(velowin::json_find_member(ime, "why")->text, "spento da VELO_IME=0");
}

}  // namespace
