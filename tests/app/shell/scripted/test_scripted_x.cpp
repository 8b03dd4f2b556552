// The real velomark as a user and a test driver meet it, under a virtual X server of its own:
// the menu dump with no document, on page 1 and after verbs; verbs that turn, duplicate, move to
// the end, turn and undo, saved at quit and judged by qpdf, pdfinfo and pdftotext; accelerators
// typed with xdotool, judged by the state file, the menu dump, the settings and the saved file;
// every dump put in place by a rename (strace) and read whole by a reader polling it through 40
// verbs; dropped images, a link, the page, the zoom and the canvas rectangle.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <map>
#include <sstream>
#include <regex>

#include "common/corpus.h"
#include "common/json_file.h"
#include "common/pdf_builder.h"
#include "common/png_image.h"
#include "common/shell.h"
#include "foundation/image_codec.h"
#include "foundation/json.h"

using velowin::JsonValue;

namespace {

using testshell::at;
using testshell::read_json;
using testshell::rotations;

const std::string kTrace = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");

double num(const JsonValue& v, const char* key) { return at(v, key).number; }

#define REQUIRE_TOOLS()                                                                            \
  do {                                                                                             \
    VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "/usr/bin/python3", "qpdf", "pdfinfo", "pdftotext"); \
    VELO_REQUIRE_CORPUS();                                                                         \
  } while (0)

// One run of the program under a fresh virtual X server, driven by run_x.py.
struct XRun {
  std::string dir;
  JsonValue result;
  int status = -1;
  XRun() : dir(testshell::temp_dir("velo-shell-x")) {}
  ~XRun() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // `extra` adds members to the driver's configuration (",\"keys\":[...]").
  void go(const std::vector<std::string>& args, std::vector<std::pair<std::string, std::string>> env,
          const std::string& extra = "", const std::string& program = VELOMARK_PATH) {
    env.emplace_back("XDG_CONFIG_HOME", dir + "/config");
    env.emplace_back("XDG_DATA_HOME", dir + "/data");
    env.emplace_back("XDG_RUNTIME_DIR", dir);
    env.emplace_back("VELO_SAVE_CHANGES", "dontsave");
    std::string env_json = "{";
    for (const auto& [k, v] : env)
      env_json += (env_json.size() > 1 ? ",\"" : "\"") + k + "\":\"" + velowin::json_escape(v) + "\"";
    env_json += "}";
    std::string args_json = "[";
    for (const std::string& a : args) args_json += (args_json.size() > 1 ? ",\"" : "\"") + velowin::json_escape(a) + "\"";
    args_json += "]";
    std::ofstream(path("run.json")) << "{\"program\":\"" << velowin::json_escape(program) << "\",\"args\":" << args_json
                                    << ",\"env\":" << env_json << ",\"result\":\"" << path("result.json") << "\""
                                    << extra << "}";
    const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 1600x1000x24 -nolisten tcp' /usr/bin/python3 '" +
                            std::string(VELO_SOURCE_DIR) + "/tests/app/shell/scripted/run_x.py' '" + path("run.json") +
                            "' > '" + path("drive.log") + "' 2>&1";
    status = std::system(cmd.c_str());
    result = read_json(path("result.json"));
  }
  std::string report() const { return testshell::slurp(path("drive.log")) + velowin::json_dump(result); }
};

// The menu dump's entries by command name.
std::map<std::string, JsonValue> menu_by_name(const JsonValue& dump) {
  std::map<std::string, JsonValue> out;
  for (const JsonValue& e : dump.items)
    if (!at(e, "selector").text.empty()) out[at(e, "selector").text] = e;
  return out;
}

int page_count(const std::string& pdf) {
  const std::string text = testshell::capture("pdfinfo '" + pdf + "'");
  std::smatch m;
  return std::regex_search(text, m, std::regex("Pages: +([0-9]+)")) ? std::stoi(m[1]) : -1;
}

}  // namespace

// With no document, on page 1 of a document, and after going to the last page and turning it.
TEST(ScriptedX, TheMenuDumpFollowsTheDocument) {
  REQUIRE_TOOLS();
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
  };
  std::map<std::string, std::map<std::string, JsonValue>> menus;
  for (const Case& c : {Case{"none", {}}, Case{"page1", {{"VELO_OPEN_DOC", kTrace}}},
                        Case{"verbs", {{"VELO_OPEN_DOC", kTrace}, {"VELO_RUN_VERBS", "x_last_page,x_layout_rotate_pages_cw"}}}}) {
    SCOPED_TRACE(c.name);
    XRun run;
    auto env = c.env;
    env.emplace_back("VELO_MENU_DUMP", run.path("menu.json"));
    env.emplace_back("VELO_QUIT_AFTER_MS", "2500");
    run.go({}, env);
    ASSERT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(num(run.result, "exit"), 0) << run.report();
    const JsonValue dump = read_json(run.path("menu.json"));
    ASSERT_EQ(dump.type, JsonValue::kArray) << run.report();
    menus[c.name] = menu_by_name(dump);
    // The mirrored menu bar's walk: paths and kinds; the seven menus' 104 command items.
    std::size_t items = 0;
    for (const JsonValue& e : dump.items)
      if (at(e, "kind").text != "separator" && at(e, "kind").text != "submenu" && num(e, "id") >= 40000) ++items;
    EXPECT_EQ(items, 104u);
  }
  struct Row {
    const char* name;
    int id;
    const char* title;
    const char* accel;
    const char* kind;
  };
  for (const Row r : {Row{"openDocument:", 40000, "Open\xE2\x80\xA6", "Ctrl+O", "item"},
                      Row{"saveDocumentAs:", 40003, "Save As\xE2\x80\xA6", "Ctrl+Shift+S", "item"},
                      Row{"terminate:", 40016, "Exit", "Alt+F4", "item"},
                      Row{"x_layout_organize_pages", 40047, "Organize Pages", "", "toggle"},
                      Row{"x_layout_rotate_pages_cw", 40054, "Rotate Pages Clockwise", "Ctrl+Alt+\xE2\x86\x92 / Ctrl+\xE2\x86\x92",
                          "item"},
                      Row{"x_next_page", 40061, "Next Page", "Shift+PgDn", "item"},
                      Row{"x_bring_to_front", 40063, "Bring To Front", "Ctrl+Shift+]", "item"},
                      Row{"x_set_page_display:single", 40071, "Single Page", "", "radio"},
                      Row{"x_zoom_in", 40075, "Zoom In", "Ctrl++", "item"},
                      Row{"performMiniaturize:", 40083, "Minimize", "", "item"},
                      Row{"x_toggle_ai_console", 40097, "AI Console", "F7", "toggle"},
                      Row{"x_show_help", 40100, "Velomark Help", "F1", "item"},
                      Row{"x_check_for_updates", 40104, "Check for Updates\xE2\x80\xA6", "", "item"}}) {
    const JsonValue& e = menus["none"][r.name];
    EXPECT_EQ(num(e, "id"), r.id) << r.name;
    EXPECT_EQ(at(e, "title").text, r.title) << r.name;
    EXPECT_EQ(at(e, "accel").text, r.accel) << r.name;
    EXPECT_EQ(at(e, "kind").text, r.kind) << r.name;
  }
  EXPECT_EQ(at(menus["none"]["x_next_page"], "path").text, "Layout > Next Page");
  EXPECT_EQ(at(menus["none"]["x_bring_to_front"], "path").text, "Object > Arrange > Bring To Front");
  struct State {
    const char* name;
    bool none, page1, verbs;
  };
  for (const State s : {State{"performClose:", false, true, true}, State{"saveDocument:", false, false, true},
                        State{"undo:", false, false, true}, State{"x_zoom_in", true, true, true},
                        State{"x_zoom_fit", false, true, true}, State{"x_first_page", false, false, true},
                        State{"x_next_page", false, true, false}, State{"x_last_page", false, true, false},
                        State{"x_goto_page", false, true, true}, State{"x_layout_rotate_pages_cw", false, true, true},
                        State{"x_group", false, false, false}}) {
    EXPECT_EQ(at(menus["none"][s.name], "enabled").boolean, s.none) << s.name << " without a document";
    EXPECT_EQ(at(menus["page1"][s.name], "enabled").boolean, s.page1) << s.name << " on page 1";
    EXPECT_EQ(at(menus["verbs"][s.name], "enabled").boolean, s.verbs) << s.name << " after the verbs";
  }
  EXPECT_TRUE(at(menus["none"]["x_set_page_display:single"], "checked").boolean ||
              at(menus["none"]["x_set_page_display:continuous"], "checked").boolean);
  EXPECT_EQ(at(menus["page1"]["undo:"], "title").text, "Undo");
  EXPECT_EQ(at(menus["verbs"]["undo:"], "title").text.rfind("Undo ", 0), 0u) << at(menus["verbs"]["undo:"], "title").text;
  EXPECT_EQ(at(menus["page1"]["x_view_rulers"], "title").text, "Show Rulers");
}

// The window draws a document's first frames from its page pictures and makes the editable scene
// only when something needs it. An object moved or deleted right after the first frame, before
// anything made the scene, lands as ever: pdftotext finds the moved word exactly where the drag
// put it (or no longer finds the deleted one) and the other word where it was; qpdf checks the
// file. The trace shows the first frame drawn before the scene was made or installed, so the edit
// needed it.
TEST(ScriptedX, AnObjectEditedRightAfterTheFirstFrameLandsAsEver) {
  REQUIRE_TOOLS();
  struct Case {
    const char* name;
    const char* gesture;  // page points from the top left
    const char* verbs;
    std::map<std::string, std::pair<double, double>> words;  // what pdftotext finds: xMin, yMin
  };
  const Case cases[] = {
      {"move", "tool_pdf_object;120,92;220,192", "", {{"Alpha", {200, 182.768}}, {"Omega", {100, 382.768}}}},
      {"delete", "tool_pdf_object;120,392", "delete:", {{"Alpha", {100, 82.768}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XRun run;
    const std::string doc = run.path("two.pdf"), out = run.path("out.pdf");
    std::ofstream(doc, std::ios::binary) << testpdf::one_page_pdf(
        "<< /Font << /F1 5 0 R >> >>", "BT /F1 24 Tf 100 692 Td (Alpha) Tj ET\nBT /F1 24 Tf 100 392 Td (Omega) Tj ET\n",
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    run.go({doc}, {{"VELO_TOOL_GESTURE", c.gesture},
                   {"VELO_RUN_VERBS", c.verbs},
                   {"VELO_SAVE_ON_QUIT", "1"},
                   {"VELO_SAVE_PATH", out},
                   {"VELO_QUIT_AFTER_MS", "1500"},
                   {"LUMO_PERF_STDOUT", "1"}});
    ASSERT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(num(run.result, "exit"), 0) << run.report();
    const std::string trace = testshell::slurp(run.path("result.json.stderr"));
    // The scene is projected on the window's thread or, when the worker made it ahead in time,
    // installed from there: either way after the first frame.
    const std::size_t frame = trace.find(" FRAME ");
    const std::size_t scene = std::min(trace.find("open: project first page"),
                                       trace.find("open: install the scene made ahead"));
    ASSERT_NE(frame, std::string::npos) << trace;
    ASSERT_NE(scene, std::string::npos) << trace;
    EXPECT_LT(frame, scene) << trace;
    int check = -1;
    const std::string qpdf = testshell::capture("qpdf --check '" + out + "' 2>&1", &check);
    EXPECT_EQ(check, 0) << qpdf;
    const std::string boxes = testshell::capture("pdftotext -bbox '" + out + "' -");
    std::map<std::string, std::pair<double, double>> found;
    const std::regex word_re(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
    for (std::sregex_iterator it(boxes.begin(), boxes.end(), word_re), end; it != end; ++it)
      found[(*it)[3]] = {std::stod((*it)[1]), std::stod((*it)[2])};
    ASSERT_EQ(found.size(), c.words.size()) << boxes;
    for (const auto& [word, at_point] : c.words) {
      ASSERT_EQ(found.count(word), 1u) << word << "\n" << boxes;
      EXPECT_NEAR(found[word].first, at_point.first, 0.01) << word;
      EXPECT_NEAR(found[word].second, at_point.second, 0.01) << word;
    }
  }
}

// The scroll bars a document needs and the pages pane's width are settled before the first frame:
// every frame of the run is drawn at the size of the first (a bar or the pane appearing after it
// would narrow the canvas and move the page). Tracemonkey needs the vertical bar; a page wider
// than the window needs both.
TEST(ScriptedX, TheFirstFrameIsDrawnAtTheSizeTheCanvasKeeps) {
  REQUIRE_TOOLS();
  std::string wide = testpdf::pages_pdf({"<< >>", "<< >>"}, {"0 0 1 rg 10 10 100 100 re f\n", "1 0 0 rg 10 10 100 100 re f\n"});
  const std::string box = "/MediaBox [0 0 612 792]";
  wide.replace(wide.rfind(box), box.size(), "/MediaBox [0 0 3000 792]");
  struct Case {
    const char* name;
    std::string pdf;  // empty: tracemonkey
  };
  const Case cases[] = {{"tracemonkey", ""}, {"a wide second page", wide}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XRun run;
    std::string doc = kTrace;
    if (!c.pdf.empty()) {
      doc = run.path("wide.pdf");
      std::ofstream(doc, std::ios::binary) << c.pdf;
    }
    run.go({doc}, {{"VELO_QUIT_AFTER_MS", "1500"}, {"LUMO_PERF_STDOUT", "1"}});
    ASSERT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(num(run.result, "exit"), 0) << run.report();
    const std::string trace = testshell::slurp(run.path("result.json.stderr"));
    const std::regex frame_re(R"re( FRAME +([0-9]+)x([0-9]+) )re");
    std::vector<std::string> sizes;
    for (std::sregex_iterator it(trace.begin(), trace.end(), frame_re), end; it != end; ++it)
      sizes.push_back((*it)[1].str() + "x" + (*it)[2].str());
    ASSERT_FALSE(sizes.empty()) << trace;
    for (const std::string& size : sizes) EXPECT_EQ(size, sizes.front()) << trace;
  }
}

// The find bar's controls are made when first needed, not for the first frame, which shows the
// bar closed. Made for the accessibility dump that the window's wiring writes (before the first
// frame, as the trace shows), after the first frame, or when only the find dump waits for them,
// the bar answers the verb that opens it and the dumps as one made at the start: the same find
// dump, the find field listed as shown and enabled, and a closed bar dumped when no verb opens it.
TEST(ScriptedX, AFindBarMadeWhenFirstNeededAnswersVerbsAndDumpsAsEver) {
  REQUIRE_TOOLS();
  struct Case {
    const char* name;
    bool a11y;
    const char* verbs;
  };
  const Case cases[] = {{"for the dump", true, "x_find_text"}, {"after the frame", false, "x_find_text"},
                        {"no verb", false, ""}};
  std::map<std::string, JsonValue> finds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XRun run;
    std::vector<std::pair<std::string, std::string>> env = {{"VELO_RUN_VERBS", c.verbs},
                                                            {"VELO_FIND_DUMP", run.path("find.json")},
                                                            {"VELO_QUIT_AFTER_MS", "1500"},
                                                            {"LUMO_PERF_STDOUT", "1"}};
    if (c.a11y) env.emplace_back("VELO_A11Y_DUMP", run.path("a11y.json"));
    run.go({kTrace}, env);
    ASSERT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(num(run.result, "exit"), 0) << run.report();
    const std::string trace = testshell::slurp(run.path("result.json.stderr"));
    const std::size_t made = trace.find("panels: make the find bar"), frame = trace.find(" FRAME ");
    ASSERT_NE(made, std::string::npos) << trace;
    ASSERT_NE(frame, std::string::npos) << trace;
    // Made once.
    EXPECT_EQ(trace.find("panels: make the find bar", made + 1), std::string::npos) << trace;
    if (c.a11y) {
      EXPECT_LT(made, frame) << trace;
      EXPECT_NE(trace.substr(made, trace.find('\n', made) - made).find("read"), std::string::npos) << trace;
      bool field = false;
      const JsonValue a11y = read_json(run.path("a11y.json"));
      for (const JsonValue& r : at(a11y, "rows").items)
        if (at(r, "id").text == "FindField") field = at(r, "visible").boolean && at(r, "enabled").boolean;
      EXPECT_TRUE(field) << testshell::slurp(run.path("a11y.json"));
    }
    finds[c.name] = read_json(run.path("find.json"));
    ASSERT_EQ(finds[c.name].type, 5) << testshell::slurp(run.path("find.json")) << run.report();
  }
  const JsonValue& open = finds["after the frame"];
  EXPECT_TRUE(at(open, "open").boolean);
  EXPECT_FALSE(at(finds["no verb"], "open").boolean);
  for (const char* name : {"for the dump", "no verb"}) {
    SCOPED_TRACE(name);
    const JsonValue& f = finds[name];
    if (std::string(name) == "for the dump") {
      EXPECT_EQ(at(f, "open").boolean, at(open, "open").boolean);
    }
    EXPECT_EQ(at(f, "query").text, at(open, "query").text);
    EXPECT_EQ(num(f, "count"), num(open, "count"));
    EXPECT_EQ(num(f, "current"), num(open, "current"));
    EXPECT_EQ(at(f, "status_text").text, at(open, "status_text").text);
    EXPECT_EQ(at(f, "has_results").boolean, at(open, "has_results").boolean);
  }
}

// Turn page 1, duplicate it, go to the end, turn the last page 180 degrees and undo that; saved
// at quit: N + 1 pages, the first two turned, the copy's text the original's.
TEST(ScriptedX, VerbsAreSavedAtQuit) {
  REQUIRE_TOOLS();
  XRun run;
  const std::string out = run.path("out.pdf");
  run.go({kTrace}, {{"VELO_RUN_VERBS", "x_layout_rotate_pages_cw, x_page_duplicate_current,x_last_page,"
                                       "x_layout_rotate_pages_180,undo:"},
                    {"VELO_SAVE_ON_QUIT", "1"},
                    {"VELO_SAVE_PATH", out},
                    {"VELO_QUIT_AFTER_MS", "3000"}});
  ASSERT_EQ(run.status, 0) << run.report();
  EXPECT_EQ(num(run.result, "exit"), 0) << run.report();
  int check = -1;
  const std::string qpdf = testshell::capture("qpdf --check '" + out + "' 2>&1", &check);
  EXPECT_EQ(check, 0) << qpdf << run.report();
  ASSERT_EQ(page_count(out), 15) << run.report();
  std::vector<int> expected(15, 0);
  expected[0] = expected[1] = 90;
  EXPECT_EQ(rotations(out, 15), expected);
  const std::string first = testshell::capture("pdftotext -f 1 -l 1 '" + out + "' -");
  const std::string copy = testshell::capture("pdftotext -f 2 -l 2 '" + out + "' -");
  EXPECT_GT(first.size(), 200u);
  EXPECT_EQ(first, copy);
  EXPECT_EQ(testshell::capture("pdftotext -f 14 -l 14 '" + kTrace + "' -"),
            testshell::capture("pdftotext -f 15 -l 15 '" + out + "' -"));
}

// After "--" every argument is a document, even one whose name starts with "-": the window opens
// it (saved at quit, it is the document); before "--" such a name is an unknown option, said so
// on standard error, and no window opens.
TEST(ScriptedX, DoubleDashEndsTheOptions) {
  REQUIRE_TOOLS();
  struct Case {
    std::vector<std::string> args;
    int exit;
  };
  for (const Case& c : {Case{{"--", "-x.pdf"}, 0}, Case{{"-x.pdf"}, 2}}) {
    SCOPED_TRACE(c.args.size());
    XRun run;
    std::filesystem::copy_file(kTrace, run.path("-x.pdf"));
    const std::string out = run.path("out.pdf");
    run.go(c.args, {{"VELO_SAVE_ON_QUIT", "1"}, {"VELO_SAVE_PATH", out}, {"VELO_QUIT_AFTER_MS", "2500"}},
           ",\"cwd\":\"" + velowin::json_escape(run.dir) + "\"");
    ASSERT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(num(run.result, "exit"), c.exit) << run.report();
    const std::string said = at(run.result, "stderr").text;
    if (c.exit == 0) {
      EXPECT_EQ(page_count(out), 14) << run.report();
      EXPECT_EQ(said.find("unknown option"), std::string::npos) << said;
    } else {
      EXPECT_FALSE(std::filesystem::exists(out));
      EXPECT_NE(said.find("velomark: unknown option \xE2\x80\x9C-x.pdf\xE2\x80\x9D."), std::string::npos) << said;
    }
  }
}

// Ctrl+R, Shift+PgDn, Ctrl+Alt+Right twice, Ctrl+Z and Ctrl+= typed in the window.
TEST(ScriptedX, AcceleratorsFromTheKeyboard) {
  REQUIRE_TOOLS();
  XRun run;
  const std::string out = run.path("out.pdf");
  run.go({kTrace},
         {{"VELO_CANVAS_RECT", run.path("rect.json")},
          {"VELO_MENU_DUMP", run.path("menu.json")},
          {"VELO_STATE_OUT", run.path("state.json")},
          {"VELO_ZOOM", "100"},
          {"VELO_SAVE_ON_QUIT", "1"},
          {"VELO_SAVE_PATH", out}},
         ",\"rect\":\"" + run.path("rect.json") +
             "\",\"keys\":[\"ctrl+r\",\"shift+Next\",\"ctrl+alt+Right\",\"ctrl+alt+Right\",\"ctrl+z\",\"ctrl+equal\"],"
             "\"close\":true");
  ASSERT_EQ(run.status, 0) << run.report();
  EXPECT_EQ(num(run.result, "exit"), 0) << run.report();
  const JsonValue state = read_json(run.path("state.json"));
  EXPECT_EQ(num(state, "page"), 2) << run.report();
  EXPECT_GT(num(state, "zoom"), 100) << run.report();
  const std::map<std::string, JsonValue> menu = menu_by_name(read_json(run.path("menu.json")));
  EXPECT_EQ(at(menu.at("x_view_rulers"), "title").text, "Hide Rulers");
  EXPECT_TRUE(at(menu.at("undo:"), "enabled").boolean);
  EXPECT_TRUE(at(menu.at("redo:"), "enabled").boolean);
  EXPECT_TRUE(at(menu.at("x_first_page"), "enabled").boolean);
  const std::string settings = testshell::slurp(run.path("config/velomark/settings.json"));
  EXPECT_NE(settings.find("velo_view_rulers"), std::string::npos) << settings;
  JsonValue parsed;
  ASSERT_TRUE(velowin::json_parse(settings, &parsed, nullptr)) << settings;
  EXPECT_NE(velowin::json_dump(parsed).find("\"velo_view_rulers\""), std::string::npos);
  // Two turns of page 2 and one undone: turned once, every other page as it was.
  std::vector<int> expected(14, 0);
  expected[1] = 90;
  EXPECT_EQ(rotations(out, 14), expected) << run.report();
}

// In Italian, a new document is "Senza titolo" in the window's title and its Window menu, while
// the state dump keeps the host's English name; of the digits typed to the canvas only 7 (Edit
// Text, on the Edit tab) chooses a tool: 1 and 2 name tools the action bar does not show.
TEST(ScriptedX, AnUnnamedDocumentSpeaksTheUsersLanguageAndDigitsChooseOnlyShownTools) {
  REQUIRE_TOOLS();
  XRun run;
  run.go({},
         {{"LANGUAGE", "it"},
          {"VELO_NEW_DOC", "1"},
          {"VELO_CANVAS_RECT", run.path("rect.json")},
          {"VELO_MENU_DUMP", run.path("menu.json")},
          {"VELO_STATE_OUT", run.path("state.json")}},
         ",\"rect\":\"" + run.path("rect.json") + "\",\"keys\":[\"1\",\"7\",\"2\"],\"close\":true");
  ASSERT_EQ(run.status, 0) << run.report();
  EXPECT_EQ(num(run.result, "exit"), 0) << run.report();
  const JsonValue& titles = at(run.result, "titles");
  ASSERT_EQ(titles.items.size(), 1u) << run.report();
  EXPECT_EQ(titles.items[0].text, "Senza titolo \xE2\x80\x94 Velomark") << run.report();
  const JsonValue state = read_json(run.path("state.json"));
  EXPECT_EQ(at(state, "doc_name").text, "Untitled") << run.report();
  EXPECT_EQ(at(state, "tool").text, "tool_text") << run.report();
  std::vector<std::string> windows;
  for (const JsonValue& e : read_json(run.path("menu.json")).items)
    if (num(e, "id") >= 31000 && num(e, "id") < 32000) windows.push_back(at(e, "title").text);
  EXPECT_EQ(windows, std::vector<std::string>{"Senza titolo"}) << run.report();
}

// Under strace: every dump file comes into place by a rename and is never opened for writing.
TEST(ScriptedX, DumpsAreRenamedIntoPlace) {
  REQUIRE_TOOLS();
  if (!testshell::tool_exists("strace")) GTEST_SKIP() << "no strace";
  XRun run;
  const std::vector<std::string> dumps = {"menu.json", "header.json", "palettes.json", "dialog.json", "theme.json",
                                          "rect.json", "state.json", "status.json"};
  std::vector<std::pair<std::string, std::string>> env = {
      {"VELO_OPEN_DOC", kTrace},
      {"VELO_MENU_DUMP", run.path("menu.json")},
      {"VELO_HEADER_DUMP", run.path("header.json")},
      {"VELO_PALETTES_DUMP", run.path("palettes.json")},
      {"VELO_DIALOG_DUMP", run.path("dialog.json")},
      {"VELO_THEME_DUMP", run.path("theme.json")},
      {"VELO_STATUS_DUMP", run.path("status.json")},
      {"VELO_CANVAS_RECT", run.path("rect.json")},
      {"VELO_STATE_OUT", run.path("state.json")},
      {"VELO_RUN_VERBS", "x_next_page,x_zoom_in,x_layout_rotate_pages_cw"},
      {"VELO_QUIT_AFTER_MS", "2500"}};
  run.go({"-f", "-qq", "-o", run.path("trace.txt"), "-e", "trace=open,openat,creat,rename,renameat,renameat2",
          VELOMARK_PATH},
         env, "", "/usr/bin/strace");
  ASSERT_EQ(run.status, 0) << run.report();
  const std::string trace = testshell::slurp(run.path("trace.txt"));
  ASSERT_GT(trace.size(), 1000u) << run.report();
  int written = 0;
  for (const std::string& name : dumps) {
    if (!std::filesystem::exists(run.path(name))) continue;
    ++written;
    const std::string quoted = "\"" + run.path(name) + "\"";
    std::size_t renames = 0, writes = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(quoted) == std::string::npos) continue;
      if (line.find("rename") != std::string::npos && line.rfind(quoted) + quoted.size() > line.find(quoted))
        ++renames;
      if ((line.find("open") != std::string::npos || line.find("creat") != std::string::npos) &&
          (line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos ||
           line.find("creat(") != std::string::npos))
        ++writes;
    }
    EXPECT_GE(renames, 1u) << name;
    EXPECT_EQ(writes, 0u) << name;
    JsonValue v;
    EXPECT_TRUE(velowin::json_parse(testshell::slurp(run.path(name)), &v, nullptr)) << name;
  }
  EXPECT_GE(written, 6) << run.report();
}

// A reader polling the menu dump while forty verbs run parses every read.
TEST(ScriptedX, AReaderPollingTheMenuDumpAlwaysReadsItWhole) {
  REQUIRE_TOOLS();
  XRun run;
  std::string verbs;
  for (int i = 0; i < 20; ++i) verbs += std::string(verbs.empty() ? "" : ",") + "x_next_page,x_zoom_in";
  run.go({kTrace}, {{"VELO_MENU_DUMP", run.path("menu.json")}, {"VELO_RUN_VERBS", verbs}, {"VELO_QUIT_AFTER_MS", "1500"}},
         ",\"poll\":\"" + run.path("menu.json") + "\"");
  ASSERT_EQ(run.status, 0) << run.report();
  EXPECT_EQ(num(run.result, "exit"), 0) << run.report();
  EXPECT_GT(num(run.result, "polls"), 50) << run.report();
  EXPECT_EQ(num(run.result, "parsed"), num(run.result, "polls")) << run.report();
  EXPECT_GT(num(run.result, "versions"), 2) << run.report();
  EXPECT_TRUE(at(run.result, "bad").items.empty()) << run.report();
}

// A link, a page and a zoom asked for by the script, the canvas inside the window.
TEST(ScriptedX, LinkPageZoomAndTheCanvasRectangle) {
  REQUIRE_TOOLS();
  XRun run;
  const std::string out = run.path("out.pdf");
  run.go({kTrace},
         {{"VELO_LINK", "1;72,700,200,20;https://example.org/velomark?a=1"},
          {"VELO_GOTO_PAGE", "3"},
          {"VELO_ZOOM", "150"},
          {"VELO_POINT_PT", "0,0"},
          {"VELO_CANVAS_RECT", run.path("rect.json")},
          {"VELO_STATE_OUT", run.path("state.json")},
          {"VELO_SAVE_ON_QUIT", "1"},
          {"VELO_SAVE_PATH", out},
          {"VELO_QUIT_AFTER_MS", "3000"}},
         ",\"rect\":\"" + run.path("rect.json") + "\"");
  ASSERT_EQ(run.status, 0) << run.report();
  const JsonValue state = read_json(run.path("state.json"));
  EXPECT_EQ(num(state, "page"), 3) << run.report();
  EXPECT_EQ(num(state, "zoom"), 150);
  const JsonValue& rect = at(run.result, "rect");
  const JsonValue& window = at(run.result, "geometry");
  ASSERT_GT(num(rect, "w"), 100) << run.report();
  EXPECT_GE(num(rect, "x"), num(window, "x"));
  EXPECT_GE(num(rect, "y"), num(window, "y"));
  EXPECT_LE(num(rect, "x") + num(rect, "w"), num(window, "x") + num(window, "w")) << run.report();
  EXPECT_LE(num(rect, "y") + num(rect, "h"), num(window, "y") + num(window, "h")) << run.report();
  EXPECT_GE(num(rect, "px"), 0);
  const std::string json = testshell::capture("qpdf --json '" + out + "'");
  EXPECT_NE(json.find("https://example.org/velomark?a=1"), std::string::npos) << run.report();
  EXPECT_NE(json.find("/Link"), std::string::npos);
}

// A page set in bare CFF subsets without /ToUnicode, whose glyph names give no Unicode value
// (tools/gen/make_cff_paper.py), is drawn from the editable scene once a shape is added: on the
// page the shape went on and on a page not yet looked at, the canvas shows what `velotool render`
// draws of the saved file, not the text in another face. One run per shape kind.
TEST(ScriptedX, ABareCffPageKeepsItsGlyphsOnceAShapeIsAdded) {
  REQUIRE_TOOLS();
  struct Case {
    const char* tool;
    const char* verbs;  // then the shot: the page the shape is on, or the last, not yet seen
    int page;
  };
  const Case cases[] = {{"tool_pdf_square", "", 1},
                        {"tool_pdf_circle", "x_last_page", 4},
                        {"tool_pdf_line", "x_last_page", 4},
                        {"tool_pdf_pencil", "", 1}};
  const std::string fixtures = testshell::temp_dir("velo-cff-paper");
  const std::string doc = fixtures + "/paper.pdf";
  const int made = std::system(("/usr/bin/python3 '" VELO_SOURCE_DIR "/tools/gen/make_cff_paper.py' '" + doc + "'").c_str());
  if (WIFEXITED(made) && WEXITSTATUS(made) == 3) GTEST_SKIP() << "fontTools or the URW faces are missing";
  ASSERT_EQ(made, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    XRun run;
    const std::string out = run.path("out.pdf"), shot_path = run.path("shot.png");
    run.go({doc}, {{"VELO_ZOOM", "100"},
                   {"VELO_GOTO_PAGE", "1"},
                   {"VELO_TOOL_GESTURE", std::string(c.tool) + ";90,50;300,110"},
                   {"VELO_RUN_VERBS", c.verbs},
                   {"VELO_POINT_PT", "0,0"},
                   {"VELO_CANVAS_RECT", run.path("rect.json")},
                   {"VELO_CANVAS_SHOT", shot_path},
                   {"VELO_SAVE_ON_QUIT", "1"},
                   {"VELO_SAVE_PATH", out},
                   {"VELO_QUIT_AFTER_MS", "1500"}});
    ASSERT_EQ(run.status, 0) << run.report();
    const JsonValue rect = read_json(run.path("rect.json"));
    ASSERT_EQ(num(rect, "scale"), 1.0) << run.report();
    const std::string ref = run.path("ref.png");
    ASSERT_EQ(std::system(("'" VELOTOOL_PATH "' render '" + out + "' --page " + std::to_string(c.page) + " -o '" + ref +
                           "' > /dev/null").c_str()),
              0)
        << run.report();
    const testpng::Image shot = testpng::load_png(shot_path), page = testpng::load_png(ref);
    const int left = int(std::lround(num(rect, "px"))), top = int(std::lround(num(rect, "py")));
    ASSERT_GE(left, 0) << run.report();
    ASSERT_GE(top, 0) << run.report();
    // Inside the sheet's outline, as far down as the canvas shows.
    const int w = std::min(page.width, shot.width - left) - 4, h = std::min(page.height, shot.height - top) - 4;
    ASSERT_GT(w, 400) << run.report();
    ASSERT_GT(h, 400) << run.report();
    // Block means of 8 x 8 pixels: edge shading may differ a little, another face differs a lot.
    double worst = 0;
    for (int by = 0; by + 8 <= h; by += 8)
      for (int bx = 0; bx + 8 <= w; bx += 8) {
        double d = 0;
        for (int y = by; y < by + 8; ++y)
          for (int x = bx; x < bx + 8; ++x)
            d += double(shot.rgb(left + 2 + x, top + 2 + y) & 0xFF) - double(page.rgb(2 + x, 2 + y) & 0xFF);
        worst = std::max(worst, std::fabs(d) / 64);
      }
    std::printf("%s, page %d: worst 8x8 block %.1f of 255\n", c.tool, c.page, worst);
    EXPECT_LT(worst, 24) << "page " << c.page << ": the canvas differs from velotool render";
  }
  testshell::remove_dir(fixtures);
}

// Two images dropped by the script open as one untitled document in natural order.
TEST(ScriptedX, DroppedImagesOpenAsOneDocumentInNaturalOrder) {
  REQUIRE_TOOLS();
  XRun run;
  // img2: 200 x 100 red; img10: 100 x 300 blue (no resolution stated: 72 dpi, one point a pixel).
  auto image = [](int w, int h, std::uint8_t r, std::uint8_t b) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      px[i] = b;
      px[i + 1] = 0;
      px[i + 2] = r;
      px[i + 3] = 255;
    }
    std::string png;
    encode_bgra_image(px.data(), w, h, true, &png);
    return png;
  };
  testshell::spit(run.path("img2.png"), image(200, 100, 255, 0));
  testshell::spit(run.path("img10.png"), image(100, 300, 0, 255));
  const std::string out = run.path("out.pdf");
  run.go({}, {{"VELO_DROP_FILES", run.path("img10.png") + ";" + run.path("img2.png")},
              {"VELO_STATE_OUT", run.path("state.json")},
              {"VELO_SAVE_ON_QUIT", "1"},
              {"VELO_SAVE_PATH", out},
              {"VELO_QUIT_AFTER_MS", "3000"}});
  ASSERT_EQ(run.status, 0) << run.report();
  const JsonValue state = read_json(run.path("state.json"));
  EXPECT_TRUE(at(state, "has_document").boolean) << run.report();
  EXPECT_EQ(num(state, "pages"), 2);
  EXPECT_EQ(at(state, "doc_path").text, "") << "untitled";
  ASSERT_EQ(page_count(out), 2) << run.report();
  const std::string sizes = testshell::capture("pdfinfo -f 1 -l 2 '" + out + "'");
  const std::size_t first = sizes.find("Page    1 size:"), second = sizes.find("Page    2 size:");
  ASSERT_NE(first, std::string::npos) << sizes;
  EXPECT_NE(sizes.find("200 x 100", first), std::string::npos) << sizes;
  EXPECT_LT(sizes.find("200 x 100", first), second) << "img2 first: " << sizes;
}

// An image dropped on a page without content (no /Contents, as some programs write a blank
// page) is placed on it like on any other page: the saved file holds it on page 1.
TEST(ScriptedX, AnImageDroppedOnABlankPageIsPlaced) {
  REQUIRE_TOOLS();
  if (!testshell::tool_exists("pdfimages")) GTEST_SKIP() << "no pdfimages";
  XRun run;
  testshell::spit(run.path("blank.pdf"), testpdf::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>"}));
  std::vector<std::uint8_t> px(std::size_t(40) * 30 * 4, 255);
  std::string png;
  ASSERT_TRUE(encode_bgra_image(px.data(), 40, 30, true, &png));
  testshell::spit(run.path("dot.png"), png);
  const std::string out = run.path("out.pdf");
  run.go({run.path("blank.pdf")}, {{"VELO_CANVAS_DROP", run.path("dot.png")},
                                   {"VELO_SAVE_ON_QUIT", "1"},
                                   {"VELO_SAVE_PATH", out},
                                   {"VELO_QUIT_AFTER_MS", "3000"}});
  ASSERT_EQ(run.status, 0) << run.report();
  const std::string list = testshell::capture("pdfimages -list '" + out + "' 2>&1");
  EXPECT_NE(list.find("\n   1     0 image      40    30"), std::string::npos) << list << run.report();
}

// The start up to the first frame as strace sees it: the settings file is not replaced and the
// canvas log not written before the first frame, and what the start stored is there afterwards; fontconfig's configuration is
// read once for the toolkit and the page fonts together; a first run's list of the installed
// faces is written for the next after the first frame; the icon font comes from its TrueType
// file where one is installed, never from the WOFF2 copy; the toolkit loads no image-format
// plugin before the first frame.
TEST(ScriptedX, TheStartStoresItsSettingsAfterTheFirstFrameAndReadsFontconfigOnce) {
  REQUIRE_TOOLS();
  if (!testshell::tool_exists("strace")) GTEST_SKIP() << "no strace";
  XRun run;
  run.go({"-f", "-qq", "-s", "120", "-o", run.path("trace.txt"), "-e", "trace=openat,rename,write", VELOMARK_PATH,
          kTrace},
         {{"VELO_QUIT_AFTER_MS", "1500"}, {"LUMO_PERF_STDOUT", "1"}, {"XDG_CACHE_HOME", run.path("cache")}},
         "", "/usr/bin/strace");
  ASSERT_EQ(run.status, 0) << run.report();
  const std::string trace = testshell::slurp(run.path("trace.txt"));
  const std::string settings = "\"" + run.path("config/velomark/settings.json") + "\"";
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::size_t frame = lines.size(), configurations = 0, woff2 = 0, image_plugins_before_frame = 0;
  std::vector<std::size_t> replaced, logged, fonts_kept;
  const std::string canvas_log = "\"" + run.path("data/velomark/canvas.log") + "\"";
  const std::string font_list = "\"" + run.path("cache/velomark/installed-fonts") + "\"";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (frame == lines.size() && l.find("write(2, \"[perf]") != std::string::npos && l.find(" FRAME ") != std::string::npos)
      frame = i;
    if (l.find("rename(") != std::string::npos && l.find(settings) != std::string::npos) replaced.push_back(i);
    if (l.find("openat(") != std::string::npos && l.find(canvas_log) != std::string::npos) logged.push_back(i);
    if (l.find("rename(") != std::string::npos && l.find(font_list) != std::string::npos) fonts_kept.push_back(i);
    const bool opened = l.find("openat(") != std::string::npos && l.find("ENOENT") == std::string::npos;
    if (opened && l.find("/fonts.conf\"") != std::string::npos) ++configurations;
    if (opened && frame == lines.size() && l.find("/imageformats/") != std::string::npos) ++image_plugins_before_frame;
    if (opened && l.find("MaterialIcons") != std::string::npos && l.find(".woff2\"") != std::string::npos) ++woff2;
  }
  ASSERT_LT(frame, lines.size()) << "no first frame in the trace\n" << run.report();
  ASSERT_FALSE(replaced.empty()) << "the start stored nothing";
  EXPECT_GT(replaced.front(), frame) << lines[replaced.front()];
  ASSERT_FALSE(logged.empty()) << "the drawing path chosen was not logged";
  EXPECT_GT(logged.front(), frame) << lines[logged.front()];
  ASSERT_EQ(fonts_kept.size(), 1u) << "the list of installed faces was not kept once\n" << run.report();
  EXPECT_GT(fonts_kept.front(), frame) << lines[fonts_kept.front()];
  EXPECT_EQ(configurations, 1u);
  EXPECT_EQ(image_plugins_before_frame, 0u) << "a page's first frame needs no image-format plugin of the toolkit";
  if (std::filesystem::exists("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf")) {
    EXPECT_EQ(woff2, 0u);
  }
  JsonValue stored;
  ASSERT_TRUE(velowin::json_parse(testshell::slurp(run.path("config/velomark/settings.json")), &stored, nullptr));
  const JsonValue& values = at(stored, "values");
  EXPECT_EQ(at(values, "VELORecent0").text, kTrace);
  EXPECT_FALSE(at(values, "velo_current_tool").text.empty());
}
