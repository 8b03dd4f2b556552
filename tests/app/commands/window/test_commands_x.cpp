// The real velomark under a virtual X server of its own, as a user meets the commands: notes and
// text boxes left in the saved file (qpdf --json), turns with undo and redo (pdfinfo), the held
// alert of a file that does not open, Close with each save-changes answer, Go to Page asking for
// a number typed with real X keys, and the page display, rulers and tab outliving a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/json_file.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "document/document.h"
#include "foundation/json.h"

using velowin::JsonValue;

namespace {

using testshell::at;
using testshell::read_json;
using testshell::rotations;

const std::string kTrace = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");

#define REQUIRE_TOOLS()                                                               \
  do {                                                                                \
    VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "/usr/bin/python3", "qpdf", "pdfinfo"); \
    VELO_REQUIRE_CORPUS();                                                            \
  } while (0)

using Env = std::vector<std::pair<std::string, std::string>>;

// One program run under a fresh X server through the dialogs' key driver. The settings folder
// outlives runs of one fixture, so a second run sees what the first stored.
struct XRun {
  std::string dir;
  JsonValue result;
  XRun() : dir(testshell::temp_dir("velo-commands-x")) {}
  ~XRun() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string copy_of(const std::string& source, const std::string& name) const {
    testshell::spit(path(name), testshell::slurp(source));
    return path(name);
  }

  // `end_seconds`: how long the driver waits for the program's end after the steps (0: the
  // driver's own limit for an end; a run meant to outlast it is ended by the driver then).
  void go(const std::vector<std::string>& args, Env env, const std::string& steps = "[]", int end_seconds = 0) {
    env.emplace_back("XDG_CONFIG_HOME", dir + "/config");
    env.emplace_back("XDG_DATA_HOME", dir + "/data");
    env.emplace_back("XDG_RUNTIME_DIR", dir);
    std::string env_json = "{";
    for (const auto& [k, v] : env)
      env_json += (env_json.size() > 1 ? ",\"" : "\"") + k + "\":\"" + velowin::json_escape(v) + "\"";
    env_json += "}";
    std::string args_json = "[";
    for (const std::string& a : args) args_json += (args_json.size() > 1 ? ",\"" : "\"") + velowin::json_escape(a) + "\"";
    args_json += "]";
    std::ofstream(path("run.json")) << "{\"program\":\"" << velowin::json_escape(VELOMARK_PATH) << "\",\"args\":"
                                    << args_json << ",\"env\":" << env_json << ",\"result\":\"" << path("result.json")
                                    << "\",\"steps\":" << steps << ",\"end_seconds\":" << end_seconds << "}";
    std::remove(path("result.json").c_str());
    const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1600x1000x24 -nolisten tcp' /usr/bin/python3 '" +
                            std::string(VELO_SOURCE_DIR) + "/tests/app/dialogs/window/drive_dialogs.py' '" +
                            path("run.json") + "' > '" + path("drive.log") + "' 2>&1";
    std::system(cmd.c_str());
    result = read_json(path("result.json"));
  }
  std::string report() const { return testshell::slurp(path("drive.log")) + velowin::json_dump(result); }
};

struct Annot {
  std::string subtype, contents;
};

// The annotations of the saved file as qpdf --json lists them.
std::vector<Annot> annotations(const std::string& pdf) {
  JsonValue v;
  velowin::json_parse(testshell::capture("qpdf --json=2 --json-key=qpdf '" + pdf + "'"), &v, nullptr);
  std::vector<Annot> out;
  const JsonValue& q = at(v, "qpdf");
  if (!q.is_array() || q.items.size() < 2) return out;
  for (const auto& [key, obj] : q.items[1].members) {
    const JsonValue& value = at(obj, "value");
    if (at(value, "/Type").text == "/Annot") out.push_back({at(value, "/Subtype").text, at(value, "/Contents").text});
  }
  return out;
}

TEST(CommandsX, NotesAndATextBoxLandInTheSavedFile) {
  REQUIRE_TOOLS();
  XRun run;
  const std::string doc = run.copy_of(kTrace, "doc.pdf");
  // A note tool click with VELO_NOTE_TEXT, the Add Note command with it, and a scripted text box.
  run.go({doc}, {{"VELO_NOTE_TOOL_AT", "100,100"},
                 {"VELO_NOTE_TEXT", "Réunion à 10h"},
                 {"VELO_TEXTBOX_TEXT", "Boxed words"},
                 {"VELO_RUN_VERBS", "x_next_page,x_add_note"},
                 {"VELO_SAVE_PATH", run.path("out.pdf")},
                 {"VELO_SAVE_ON_QUIT", "1"},
                 {"VELO_SAVE_CHANGES", "dontsave"},
                 {"VELO_QUIT_AFTER_MS", "2500"}});
  ASSERT_TRUE(testshell::tool_exists("qpdf"));
  std::map<std::string, std::vector<std::string>> by_kind;
  for (const Annot& a : annotations(run.path("out.pdf"))) by_kind[a.subtype].push_back(a.contents);
  ASSERT_EQ(by_kind["/Text"].size(), 2u) << run.report();
  for (const std::string& c : by_kind["/Text"]) EXPECT_EQ(c, "u:Réunion à 10h");
  ASSERT_EQ(by_kind["/FreeText"].size(), 1u) << run.report();
  EXPECT_EQ(by_kind["/FreeText"][0], "u:Boxed words");
  int status = 0;
  testshell::capture("qpdf --check '" + run.path("out.pdf") + "'", &status);
  EXPECT_EQ(status, 0);
  // The original on disk is untouched.
  EXPECT_TRUE(annotations(doc).empty());
}

TEST(CommandsX, TurnsWithUndoAndRedoLandOnThePage) {
  REQUIRE_TOOLS();
  XRun run;
  const std::string doc = run.copy_of(kTrace, "doc.pdf");
  run.go({doc}, {{"VELO_RUN_VERBS", "x_layout_rotate_pages_cw,undo:,redo:,x_next_page,x_layout_rotate_pages_180,undo:"},
                 {"VELO_SAVE_PATH", run.path("out.pdf")},
                 {"VELO_SAVE_ON_QUIT", "1"},
                 {"VELO_SAVE_CHANGES", "dontsave"},
                 {"VELO_QUIT_AFTER_MS", "2500"}});
  const std::vector<int> rot = rotations(run.path("out.pdf"), 3);
  ASSERT_EQ(rot.size(), 3u) << run.report();
  EXPECT_EQ(rot, (std::vector<int>{90, 0, 0}));
}

TEST(CommandsX, AFileThatDoesNotOpenIsToldAfterTheNextOneOpened) {
  REQUIRE_TOOLS();
  XRun run;
  testshell::spit(run.path("empty.pdf"), "");
  const std::string doc = run.copy_of(kTrace, "A.pdf");
  run.go({run.path("empty.pdf"), doc}, {{"VELO_DIALOG_DUMP", run.path("dialog.json")},
                                        {"VELO_STATE_OUT", run.path("state.json")},
                                        {"VELO_SAVE_CHANGES", "dontsave"},
                                        {"VELO_QUIT_AFTER_MS", "2500"}});
  const JsonValue dialog = read_json(run.path("dialog.json"));
  EXPECT_EQ(at(dialog, "title").text, "Could not open this file") << run.report();
  EXPECT_NE(at(dialog, "informative").text.find("empty.pdf"), std::string::npos);
  const JsonValue state = read_json(run.path("state.json"));
  EXPECT_EQ(at(state, "doc_name").text, "A.pdf") << run.report();
  EXPECT_TRUE(at(state, "has_document").boolean);
}

TEST(CommandsX, CloseAsksWithEachAnswer) {
  REQUIRE_TOOLS();
  struct Case {
    const char* answer;
    bool document_left;
    int rotation_on_disk;
  } cases[] = {{"dontsave", false, 0}, {"save", false, 90}, {"cancel", true, 0}};
  for (const Case& c : cases) {
    XRun run;
    const std::string doc = run.copy_of(kTrace, "doc.pdf");
    // Cancel keeps the window open at quit too: the driver ends that run after its wait.
    run.go({doc}, {{"VELO_RUN_VERBS", "x_layout_rotate_pages_cw,performClose:"},
                   {"VELO_STATE_OUT", run.path("state.json")},
                   {"VELO_SAVE_CHANGES", c.answer},
                   {"VELO_QUIT_AFTER_MS", "2500"}},
           "[]", std::string(c.answer) == "cancel" ? 6 : 0);
    const JsonValue state = read_json(run.path("state.json"));
    EXPECT_EQ(at(state, "has_document").boolean, c.document_left) << c.answer << run.report();
    if (c.document_left) {
      EXPECT_TRUE(at(state, "dirty").boolean) << c.answer;
    }
    EXPECT_EQ(rotations(doc, 1), std::vector<int>{c.rotation_on_disk}) << c.answer;
  }
}

TEST(CommandsX, GoToPageAsksForANumber) {
  REQUIRE_TOOLS();
  XRun run;
  const std::string doc = run.copy_of(kTrace, "doc.pdf");
  const std::string dump = run.path("dialog.json");
  const std::string steps = "[{\"wait\":\"" + dump + "\",\"text\":\"Page number (1 to 14):\"},{\"focus\":\"Go to Page\"},"
                            "{\"key\":\"ctrl+a\"},{\"type\":\"99\"},{\"key\":\"Return\"},"
                            "{\"wait\":\"" + dump + "\",\"text\":\"There is no page 99\"},{\"key\":\"Return\"},"
                            "{\"wait\":\"" + dump + "\",\"expr\":\"not d['open']\"},{\"quit\":true}]";
  run.go({doc}, {{"VELO_RUN_VERBS", "x_next_page,x_goto_page"},
                 {"VELO_DIALOG_DUMP", dump},
                 {"VELO_STATE_OUT", run.path("state.json")},
                 {"VELO_SAVE_CHANGES", "dontsave"}},
         steps);
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  // Out of range: the alert, and the page stays where it was (page 2).
  EXPECT_EQ(at(read_json(run.path("state.json")), "page").number, 2) << run.report();

  // The status bar's page field shows the page the answer went to.
  const std::string status = run.path("status.json");
  const std::string steps2 = "[{\"wait\":\"" + dump + "\",\"text\":\"Go to Page\"},{\"focus\":\"Go to Page\"},"
                             "{\"key\":\"ctrl+a\"},{\"type\":\"7\"},{\"key\":\"Return\"},"
                             "{\"wait\":\"" + dump + "\",\"expr\":\"not d['open']\"},"
                             "{\"wait\":\"" + status + "\",\"expr\":\"d['page'] == 7\"},{\"quit\":true}]";
  run.go({doc}, {{"VELO_RUN_VERBS", "x_goto_page"},
                 {"VELO_DIALOG_DUMP", dump},
                 {"VELO_STATUS_DUMP", status},
                 {"VELO_STATE_OUT", run.path("state.json")},
                 {"VELO_SAVE_CHANGES", "dontsave"}},
         steps2);
  EXPECT_EQ(at(read_json(run.path("state.json")), "page").number, 7) << run.report();
}

TEST(CommandsX, PageDisplayRulersAndTheTabOutliveARestart) {
  REQUIRE_TOOLS();
  XRun run;
  const std::string doc = run.copy_of(kTrace, "doc.pdf");
  // A bare "h" picks the Pan tool, on the Zoom tab. The key is typed once the menu shows both
  // verbs' outcome, and the run ends once the header has gone to that tab.
  const std::string steps = "[{\"wait\":\"" + run.path("menu.json") + "\",\"expr\":\"[i for i in d if i.get('selector') == "
                            "'x_set_page_display:facing' and i.get('checked')] and [i for i in d if i.get('selector') == "
                            "'x_view_rulers' and i.get('title') == 'Hide Rulers']\"},"
                            "{\"focus\":\"doc.pdf — Velomark\"},{\"type\":\"h\"},"
                            "{\"wait\":\"" + run.path("header.json") + "\",\"expr\":\"d['tabLabel'] == 'Zoom'\"},"
                            "{\"quit\":true}]";
  run.go({doc}, {{"VELO_RUN_VERBS", "x_set_page_display:facing,x_view_rulers"},
                 {"VELO_MENU_DUMP", run.path("menu.json")},
                 {"VELO_HEADER_DUMP", run.path("header.json")},
                 {"VELO_SAVE_CHANGES", "dontsave"}},
         steps);
  const JsonValue settings = read_json(run.path("config/velomark/settings.json"));
  const std::string text = velowin::json_dump(settings);
  EXPECT_NE(text.find("\"velo_page_display\""), std::string::npos) << text << run.report();

  // The second start reads them back: the menu shows facing pages and rulers checked, and the
  // header is on the Zoom tab with the Pan tool.
  std::remove(run.path("menu.json").c_str());
  run.go({doc}, {{"VELO_MENU_DUMP", run.path("menu.json")},
                 {"VELO_STATE_OUT", run.path("state.json")},
                 {"VELO_SAVE_CHANGES", "dontsave"},
                 {"VELO_QUIT_AFTER_MS", "2000"}});
  std::map<std::string, bool> checked;
  std::map<std::string, std::string> titles;
  for (const JsonValue& item : read_json(run.path("menu.json")).items) {
    checked[at(item, "selector").text] = at(item, "checked").boolean;
    titles[at(item, "selector").text] = at(item, "title").text;
  }
  EXPECT_TRUE(checked["x_set_page_display:facing"]) << run.report();
  EXPECT_FALSE(checked["x_set_page_display:single"]);
  EXPECT_EQ(titles["x_view_rulers"], "Hide Rulers");  // shown
  EXPECT_EQ(at(read_json(run.path("state.json")), "tool").text, "tool_hand") << run.report();
  const std::string stored = velowin::json_dump(read_json(run.path("config/velomark/settings.json")));
  EXPECT_NE(stored.find("Zoom"), std::string::npos) << stored;
}

TEST(CommandsX, APreviousCrashLeavesNoReportWhileDiagnosticsWereNeverTurnedOn) {
  REQUIRE_TOOLS();
  XRun run;
  std::filesystem::create_directories(run.path("crashes"));
  testshell::spit(run.path("crashes/velomark-pending-crash.txt"), "Velomark crashed: SIGSEGV in a test\nframe 1\n");
  run.go({}, {{"VELO_CRASH_DIR", run.path("crashes")},
              {"VELO_CRASH_REPLAY_OUT", run.path("replay.json")},
              {"VELO_SAVE_CHANGES", "dontsave"},
              {"VELO_QUIT_AFTER_MS", "1500"}});
  EXPECT_EQ(testshell::slurp(run.path("replay.json")), "{\"wouldSend\":false,\"reason\":\"diagnostics are off\"}")
      << run.report();
  // Taken once: the pending text is gone.
  EXPECT_FALSE(std::filesystem::exists(run.path("crashes/velomark-pending-crash.txt")));
}

TEST(CommandsX, AScreenPointGoesBackToItsPagePoint) {
  REQUIRE_TOOLS();
  XRun run;
  const std::string doc = run.copy_of(kTrace, "doc.pdf");
  // The signature drop's mapping: a page point shown on the screen, then read back from there.
  run.go({doc}, {{"VELO_RUN_VERBS", "x_next_page"},
                 {"VELO_DROP_POINT", "100,200"},
                 {"VELO_DROP_POINT_OUT", run.path("drop.json")},
                 {"VELO_SAVE_CHANGES", "dontsave"},
                 {"VELO_QUIT_AFTER_MS", "1500"}});
  const JsonValue drop = read_json(run.path("drop.json"));
  ASSERT_TRUE(at(drop, "ok").boolean) << testshell::slurp(run.path("drop.json")) << run.report();
  EXPECT_EQ(at(drop, "page").number, 1);
  EXPECT_NEAR(at(drop, "px").number, 100, 1.5);
  EXPECT_NEAR(at(drop, "py").number, 200, 1.5);
}

TEST(CommandsX, AClickedObjectStaysSelectedWithTheEditPaletteShown) {
  REQUIRE_TOOLS();
  XRun run;
  // One red rectangle from (100, 200) to (500, 600) on a 612 x 792 page, and the Edit tab, whose
  // first tool selects and moves page objects, remembered from an earlier run.
  const std::string doc = run.path("square.pdf");
  testshell::spit(doc, testpdf::one_page_pdf("<< >>", "1 0 0 rg 100 200 400 400 re f"));
  std::filesystem::create_directories(run.path("config/velomark"));
  testshell::spit(run.path("config/velomark/settings.json"), R"({"version":1,"values":{"velo_actionbar_tab":"Edit"}})");
  // A real click at the screen point the drop mapping gives for the page point (300, 400), once
  // the header shows the Edit tab with the object tool chosen. The palette shown tells the click
  // was taken; the quit's keys come after it.
  const std::string drop = run.path("drop.json"), palettes = run.path("palettes.json"), header = run.path("header.json");
  const std::string steps = "[{\"wait\":\"" + drop + "\",\"expr\":\"d['ok']\"},"
                            "{\"wait\":\"" + header + "\",\"expr\":\"d['tabLabel'] == 'Edit' and [i for i in d['items'] "
                            "if i['id'] == 'tool_pdf_object' and i['checked']]\"},"
                            "{\"focus\":\"square.pdf — Velomark\"},"
                            "{\"click_json\":\"" + drop + "\",\"expr\":\"[d['screen_x'], d['screen_y']]\"},"
                            "{\"wait\":\"" + palettes + "\",\"expr\":\"[p for p in d['palettes'] if p['id'] == 'edit' "
                            "and p['shown']]\"},{\"quit\":true}]";
  run.go({doc}, {{"VELO_DROP_POINT", "300,400"},
                 {"VELO_DROP_POINT_OUT", drop},
                 {"VELO_PALETTES_DUMP", palettes},
                 {"VELO_HEADER_DUMP", header},
                 {"VELO_STATE_OUT", run.path("state.json")},
                 {"VELO_SAVE_CHANGES", "dontsave"}},
         steps);
  const JsonValue state = read_json(run.path("state.json"));
  EXPECT_EQ(at(state, "tool").text, "tool_pdf_object") << run.report();
  EXPECT_TRUE(at(state, "object_selected").boolean) << testshell::slurp(run.path("state.json")) << run.report();
  EXPECT_FALSE(at(state, "dirty").boolean) << "a click selects, it does not move";
  bool edit_shown = false;
  const JsonValue shown = read_json(palettes);
  for (const JsonValue& p : at(shown, "palettes").items)
    if (at(p, "id").text == "edit") edit_shown = at(p, "visible").boolean && at(p, "shown").boolean;
  EXPECT_TRUE(edit_shown) << testshell::slurp(palettes);
  EXPECT_EQ(at(run.result, "exit").number, 0);
}

TEST(CommandsX, FindOpensTheBarAndCloses) {
  REQUIRE_TOOLS();
  XRun run;
  const std::string doc = run.copy_of(kTrace, "doc.pdf");
  run.go({doc}, {{"VELO_RUN_VERBS", "x_find_text,x_find_next"},
                 {"VELO_FIND_DUMP", run.path("find.json")},
                 {"VELO_SAVE_CHANGES", "dontsave"},
                 {"VELO_QUIT_AFTER_MS", "1500"}});
  const JsonValue find = read_json(run.path("find.json"));
  EXPECT_TRUE(at(find, "open").boolean) << testshell::slurp(run.path("find.json")) << run.report();
  // Next with an empty query searches nothing.
  EXPECT_EQ(at(find, "count").number, 0);
  EXPECT_EQ(at(find, "status_text").text, "");
  EXPECT_FALSE(at(find, "has_results").boolean);
}

// Ctrl+A on a document whose pages' glyph tables are made on workers selects its whole text once
// they land (the menus then offer Deselect All), and Ctrl+C, read on a worker over its pages,
// puts on the clipboard the text the document copies at once.
TEST(CommandsX, SelectAllThenCopyTakesTheWholeTextToTheClipboard) {
  VELO_REQUIRE_TOOLS("xclip");
  REQUIRE_TOOLS();
  XRun run;
  const std::string doc = run.copy_of(kTrace, "doc.pdf");
  const std::string menu = run.path("menu.json"), copied = run.path("copied.txt");
  // The clipboard is read once it holds something: the copy lands after the key.
  const std::string read_clipboard = "for i in $(seq 1 500); do xclip -o -selection clipboard > '" + copied +
                                     "' 2>/dev/null && [ -s '" + copied + "' ] && exit 0; sleep 0.1; done; exit 1";
  const std::string steps =
      "[{\"wait\":\"" + menu + "\",\"text\":\"x_select_all\"},{\"focus\":\"doc.pdf — Velomark\"},"
      "{\"key\":\"ctrl+a\"},"
      "{\"wait\":\"" + menu + "\",\"expr\":\"[i for i in d if i.get('selector') == 'x_deselect_all' and "
      "i.get('enabled')]\"},"
      "{\"key\":\"ctrl+c\"},{\"run\":[\"sh\",\"-c\",\"" + velowin::json_escape(read_clipboard) + "\"]},"
      "{\"quit\":true}]";
  run.go({doc}, {{"VELO_MENU_DUMP", menu}, {"VELO_SAVE_CHANGES", "dontsave"}}, steps);
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  velo::Error err;
  auto document = velo::Document::initWithBytes(testshell::slurp(kTrace), &err);
  ASSERT_TRUE(document) << err.hint;
  velo::Document::WholeText reach;
  ASSERT_EQ(document->wholeTextReach(&reach, true), velo::Document::WholeTextFound::found);
  EXPECT_EQ(reach.firstPage, 0);
  EXPECT_EQ(reach.lastPage, 13);
  document->setTextSelection(reach.firstPage, 0, reach.lastPage, reach.lastGlyph);
  const std::string want = document->selectedText(nullptr).value_or("");
  ASSERT_GT(want.size(), 10000u);
  const std::string got = testshell::slurp(copied);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << got.substr(0, 200);
}

}  // namespace
