// The real velomark's palettes as a new user meets them, under a virtual X server of its own
// (xvfb-run), driven by the scripted-run variables and real X input (xdotool), judged by
// xwininfo, xprop, ImageMagick and what the program wrote (palettes.ini, its dumps, its state
// file): where palettes stand and of what kind their windows are, moving, resizing and closing
// them, a second run, hostile palettes.ini values, the DPI variable, the chrome's colours, the
// title-bar menu, the keyboard focus after a click and the reset of every palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/palettes/palettes_ini.h"
#include "common/png_image.h"
#include "common/shell.h"
#include "foundation/json.h"
#include "tools/tool_json.h"

using velowin::JsonValue;

namespace {

using velotest::member;

int num(const JsonValue& v, const char* key) { return int(member(v, key).number); }

JsonValue read_json(const std::string& path) { return velotest::parse_json(testshell::slurp(path)); }

bool have_x_tools() {
  for (const char* tool : {"xvfb-run", "xdotool", "xwininfo", "xprop", "import", "/usr/bin/python3"})
    if (!testshell::tool_exists(tool)) return false;
  return true;
}

#define REQUIRE_X()                                                                                          \
  do {                                                                                                      \
    if (!have_x_tools()) GTEST_SKIP() << "needs xvfb-run, xdotool, xwininfo, xprop and ImageMagick (scripts/setup.sh)"; \
  } while (0)

const std::string kSample = std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf";

// One folder of per-user files shared by the runs of a test.
struct Home {
  std::string dir = testshell::temp_dir("velo-palettes-x");
  ~Home() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }
  std::string ini() const { return dir + "/data/velomark/palettes.ini"; }
  int value(const std::string& section, const char* key) const {
    return veloui::ini_read_int(ini(), section, key, veloui::kIniNoValue);
  }
  void write_ini(const std::string& text) const {
    std::system(("mkdir -p '" + dir + "/data/velomark'").c_str());
    testshell::spit(ini(), text);
  }
};

// One run of the program driven by drive_palettes.py under a fresh virtual X server.
struct XRun {
  const Home& home;
  std::string name;
  JsonValue result;
  int status = -1;

  XRun(const Home& h, std::string n) : home(h), name(std::move(n)) {}
  std::string path(const std::string& file) const { return home.dir + "/" + name + "-" + file; }

  void go(std::vector<std::pair<std::string, std::string>> env, const std::vector<std::string>& expect,
          const std::string& steps, const std::string& screen = "1920x1200x24") {
    env.emplace_back("XDG_CONFIG_HOME", home.dir + "/config");
    env.emplace_back("XDG_DATA_HOME", home.dir + "/data");
    env.emplace_back("XDG_RUNTIME_DIR", home.dir);
    env.emplace_back("VELO_PALETTE_CONTENT_DUMP", path("content.json"));
    // The dump gives the header band that palettes keep clear of.
    if (std::none_of(env.begin(), env.end(), [](const auto& e) { return e.first == "VELO_PALETTES_DUMP"; }))
      env.emplace_back("VELO_PALETTES_DUMP", path("palettes.json"));
    std::string env_json = "{";
    for (const auto& [k, v] : env)
      env_json += (env_json.size() > 1 ? "," : "") + ("\"" + k + "\":\"" + velowin::json_escape(v) + "\"");
    env_json += "}";
    std::string expect_json = "[";
    for (const std::string& e : expect) expect_json += (expect_json.size() > 1 ? ",\"" : "\"") + e + "\"";
    expect_json += "]";
    std::ofstream(path("run.json")) << "{\"program\":\"" << VELOMARK_PATH << "\",\"args\":[\"" << kSample
                                    << "\"],\"env\":" << env_json << ",\"result\":\"" << path("result.json")
                                    << "\",\"content\":\"" << path("content.json") << "\",\"expect\":" << expect_json
                                    << ",\"steps\":" << steps << "}";
    const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 " + screen + " -nolisten tcp' /usr/bin/python3 '" +
                            std::string(VELO_SOURCE_DIR) + "/tests/app/palettes/window/drive_palettes.py' '" +
                            path("run.json") + "' > '" + path("drive.log") + "' 2>&1";
    chmod(home.dir.c_str(), 0700);
    status = std::system(cmd.c_str());
    result = read_json(path("result.json"));
  }
  const JsonValue& fact(std::size_t i) const { return member(result, "facts").items.at(i); }
  const JsonValue& main() const { return member(result, "main"); }
  std::string report() const { return testshell::slurp(path("drive.log")) + velowin::json_dump(result); }
};

// Where 26.101 puts a palette: right edge 16 px left of the main window's, top 64 px below its top
// or, when the main window's header band reaches lower, just below the band.
void expect_default_place(const JsonValue& palette, const XRun& run) {
  const JsonValue& main = run.main();
  const JsonValue dump = read_json(run.path("palettes.json"));
  const JsonValue& band = member(dump, "band");
  const int band_bottom = num(band, "h") > 0 ? num(band, "y") + num(band, "h") : 0;
  EXPECT_EQ(num(palette, "x") + num(palette, "w"), num(main, "x") + num(main, "w") - 16);
  EXPECT_EQ(num(palette, "y"), std::max(num(main, "y") + 64, band_bottom)) << velowin::json_dump(band);
}

// A transient utility window of the main window, mapped.
void expect_tool_window(const JsonValue& palette, const XRun& run) {
  EXPECT_EQ(member(palette, "map").text, "IsViewable");
  EXPECT_EQ(num(palette, "transient_for"), num(run.result, "main_id"));
  bool utility = false;
  for (const JsonValue& t : member(palette, "types").items) utility = utility || t.text == "_NET_WM_WINDOW_TYPE_UTILITY";
  EXPECT_TRUE(utility) << velowin::json_dump(palette);
}

TEST(PalettesX, ShownByVerbsTheyStandMoveResizeCloseAndComeBack) {
  REQUIRE_X();
  Home home;
  XRun first(home, "first");
  first.go({{"VELO_RUN_VERBS", "x_toggle_swatches_palette, x_toggle_annotations_palette,x_toggle_info_palette"},
            {"VELO_PALETTES_DUMP", first.path("palettes.json")}, {"VELO_PALETTE_TIP_PROBE", "1"}},
           {"Swatches", "Annotations", "Info"},
           "[{\"do\":\"info\",\"name\":\"Swatches\"},{\"do\":\"info\",\"name\":\"Annotations\"},"
           "{\"do\":\"info\",\"name\":\"Info\"},"
           // Info, shown last, is on top: its close button hides it.
           "{\"do\":\"click\",\"name\":\"Info\",\"at\":[10,10]},{\"do\":\"wait_hidden\",\"name\":\"Info\"},"
           // Then Annotations is: its title bar moves it away from Swatches.
           "{\"do\":\"drag\",\"name\":\"Annotations\",\"at\":[120,10],\"by\":[-400,150]},"
           "{\"do\":\"drag\",\"name\":\"Swatches\",\"at\":[-4,-4],\"by\":[0,60]},"
           "{\"do\":\"info\",\"name\":\"Swatches\"},{\"do\":\"shot\",\"path\":\"" + first.path("screen.png") + "\"}]");
  ASSERT_EQ(first.status, 0) << first.report();
  ASSERT_EQ(member(first.result, "log").items.size(), 0u) << first.report();
  EXPECT_EQ(num(first.result, "exit"), 0) << first.report();
  const JsonValue &swatches = first.fact(0), &annotations = first.fact(1), &info = first.fact(2);
  for (const JsonValue* p : {&swatches, &annotations, &info}) {
    expect_default_place(*p, first);
    expect_tool_window(*p, first);
  }
  EXPECT_EQ(num(swatches, "w"), 266);
  EXPECT_EQ(num(swatches, "h"), 319);
  EXPECT_EQ(num(annotations, "h"), 359);
  EXPECT_EQ(num(info, "w"), 196);
  EXPECT_TRUE(member(first.fact(4), "hidden").boolean);
  const JsonValue& moved = first.fact(5);
  EXPECT_EQ(num(moved, "x"), num(annotations, "x") - 400);
  EXPECT_EQ(num(moved, "y"), num(annotations, "y") + 150);
  const JsonValue& resized = first.fact(7);
  EXPECT_EQ(num(resized, "w"), 266);
  EXPECT_EQ(num(resized, "h"), 319 + 60);
  EXPECT_EQ(num(resized, "x"), num(swatches, "x"));

  // palettes.ini: the place of each, its visibility, the size of the resizable ones.
  EXPECT_EQ(home.value("swatches", "x"), num(swatches, "x"));
  EXPECT_EQ(home.value("swatches", "y"), num(swatches, "y"));
  EXPECT_EQ(home.value("swatches", "visible"), 1);
  EXPECT_EQ(home.value("swatches", "w"), 250);
  EXPECT_EQ(home.value("swatches", "h"), 340);
  EXPECT_EQ(home.value("annotations", "x"), num(moved, "x"));
  EXPECT_EQ(home.value("annotations", "y"), num(moved, "y"));
  EXPECT_EQ(home.value("annotations", "visible"), 1);
  EXPECT_EQ(home.value("info", "visible"), 0);
  EXPECT_EQ(home.value("info", "x"), num(info, "x"));

  // The light chrome's colours where they go, on the screen.
  const testpng::Image screen = testpng::load_png(first.path("screen.png"));
  ASSERT_GT(screen.width, 0);
  const int x = num(resized, "x"), y = num(resized, "y"), h = num(resized, "h");
  auto rgb = [&](int px, int py) { return screen.rgb(px, py); };
  EXPECT_EQ(rgb(x + 100, y + 6), 0xDCDCDCu);       // title bar
  EXPECT_EQ(rgb(x + 100, y + 22), 0xC4C4C4u);      // the line under it
  EXPECT_EQ(rgb(x + 4, y + 150), 0xECECECu);       // background (the inset beside the swatch list)
  EXPECT_NE(rgb(x + 11, y + 11), 0xDCDCDCu);       // the close cross
  EXPECT_EQ(rgb(x + 100, y + h - 1), 0xBDBDBDu);   // the border: 0x33000000 over the background
  EXPECT_EQ(rgb(x + 262, y + 14), 0xDCDCDCu);      // beside the menu icon

  // The shell's palettes dump, from the palettes' snapshot: the windows as xwininfo saw them.
  const JsonValue dump = read_json(first.path("palettes.json"));
  EXPECT_EQ(num(dump, "owner"), num(first.result, "main_id"));
  int listed = 0, tips = 0;
  for (const JsonValue& p : member(dump, "palettes").items) {
    ++listed;
    EXPECT_TRUE(member(p, "border").boolean);
    EXPECT_FALSE(member(p, "shadow").boolean);
    const std::string id = member(p, "id").text;
    // The tooltip probe shows one in the palettes visible when the dump is written (which of
    // the three were depends on when that was); none failed.
    EXPECT_GE(num(p, "tip_tools"), 0) << id;
    tips += num(p, "tip_tools");
    const JsonValue* seen = id == "swatches" ? &resized : id == "annotations" ? &moved : id == "info" ? &info : nullptr;
    if (!seen) continue;
    SCOPED_TRACE(id);
    EXPECT_EQ(member(p, "shown").boolean, id != "info");
    EXPECT_EQ(member(p, "visible").boolean, id != "info");
    EXPECT_TRUE(member(p, "tool_window").boolean);
    EXPECT_TRUE(member(p, "owner_ok").boolean);
    EXPECT_EQ(member(p, "hwnd").number, std::stod(member(*seen, "id").text));
    EXPECT_EQ(num(p, "owner"), num(first.result, "main_id"));
    for (const char* key : {"x", "y", "w", "h"}) EXPECT_EQ(num(p, key), num(*seen, key)) << key;
    if (id != "info") {
      EXPECT_TRUE(member(p, "in_work_area").boolean);
    }
  }
  EXPECT_GE(listed, 13);
  EXPECT_GE(tips, 1);
  // The content dump: each palette's content origin on the screen.
  // Held in a local: a range-for over a member of the temporary would read freed memory.
  const JsonValue content = read_json(first.path("content.json"));
  for (const JsonValue& p : member(content, "palettes").items)
    if (member(p, "id").text == "annotations") {
      EXPECT_TRUE(member(p, "shown").boolean);
      EXPECT_EQ(member(p, "scale").number, 1);
      EXPECT_EQ(member(p, "origin").items.at(0).number, num(moved, "x") + 8);
      EXPECT_EQ(member(p, "origin").items.at(1).number, num(moved, "y") + 31);
    }

  // A second run shows the first two where they were, at their size, and the third hidden.
  XRun second(home, "second");
  second.go({}, {"Swatches", "Annotations"},
            "[{\"do\":\"info\",\"name\":\"Swatches\"},{\"do\":\"info\",\"name\":\"Annotations\"},"
            "{\"do\":\"wait_hidden\",\"name\":\"Info\"}]");
  ASSERT_EQ(second.status, 0) << second.report();
  for (const char* key : {"x", "y", "w", "h"}) {
    EXPECT_EQ(num(second.fact(0), key), num(resized, key)) << key;
    EXPECT_EQ(num(second.fact(1), key), num(moved, key)) << key;
  }
  EXPECT_TRUE(member(second.fact(2), "hidden").boolean);
}

TEST(PalettesX, HostileValuesAndTheDpi) {
  REQUIRE_X();
  Home home;
  home.write_ini(
      "[swatches]\nx=5000\ny=300\nvisible=1\n"
      "[annotations]\nx=-100\ny=300\nvisible=1\n"
      "[pages]\nh=5000\nvisible=1\n");
  XRun hostile(home, "hostile");
  hostile.go({}, {"Swatches", "Annotations", "Pages"},
             "[{\"do\":\"info\",\"name\":\"Swatches\"},{\"do\":\"info\",\"name\":\"Annotations\"},"
             "{\"do\":\"info\",\"name\":\"Pages\"}]",
             "1920x1600x24");
  ASSERT_EQ(hostile.status, 0) << hostile.report();
  // Off every screen: the default place. Partly off the left edge: 8 px inside. A saved height of
  // 5000 DIPs: 1361 (1400 - 39 of title and insets).
  expect_default_place(hostile.fact(0), hostile);
  EXPECT_EQ(num(hostile.fact(1), "x"), 8);
  EXPECT_EQ(num(hostile.fact(1), "y"), 300);
  EXPECT_EQ(num(hostile.fact(2), "h"), 1361 + 39);
  EXPECT_EQ(num(hostile.fact(2), "w"), 266);

  Home other;
  XRun dpi(other, "dpi");
  dpi.go({{"VELO_UI_DPI", "144"}, {"VELO_RUN_VERBS", "x_toggle_annotations_palette"}}, {"Annotations"},
         "[{\"do\":\"info\",\"name\":\"Annotations\"}]");
  ASSERT_EQ(dpi.status, 0) << dpi.report();
  EXPECT_EQ(num(dpi.fact(0), "w"), 399);
  EXPECT_EQ(num(dpi.fact(0), "h"), 539);
  expect_default_place(dpi.fact(0), dpi);
}

TEST(PalettesX, MenuFocusReturnAndReset) {
  REQUIRE_X();
  Home home;
  XRun run(home, "menu");
  run.go({{"VELO_RUN_VERBS", "x_toggle_swatches_palette,x_toggle_text_palette"},
          {"VELO_STATE_OUT", home.dir + "/state.json"}},
         {"Swatches", "Text"},
         // The menu button opens the pop-up menu; its first item closes the palette.
         "[{\"do\":\"click\",\"name\":\"Text\",\"at\":[-11,10],\"opens\":true},"
         "{\"do\":\"key\",\"keys\":\"Down Return\"},{\"do\":\"wait_hidden\",\"name\":\"Text\"},"
         // After a click in a palette the keyboard is the main window's again.
         "{\"do\":\"click\",\"name\":\"Swatches\",\"at\":[100,150]},{\"do\":\"key\",\"keys\":\"ctrl+shift+Next\"}]");
  ASSERT_EQ(run.status, 0) << run.report();
  EXPECT_TRUE(member(run.fact(2), "hidden").boolean) << run.report();
  const JsonValue state = read_json(home.dir + "/state.json");
  EXPECT_EQ(num(state, "pages"), 3);
  EXPECT_EQ(num(state, "page"), 3) << testshell::slurp(home.dir + "/state.json");

  // Reset: the swatches palette alone shown, at its default place; the other palettes' sections
  // gone, the colour picker's kept.
  home.write_ini(
      "[colorpicker]\nrecent=FF0000\n"
      "[text]\nx=300\ny=500\nvisible=1\n"
      "[pages]\nx=200\ny=400\nvisible=1\nh=500\n"
      "[swatches]\nx=600\ny=300\nvisible=0\n");
  XRun reset(home, "reset");
  // The shell asks first ("Reset All Palettes?", Cancel the default button): Reset it is.
  reset.go({{"VELO_RUN_VERBS", "x_reset_palettes"}}, {"Text", "Pages"},
           "[{\"do\":\"focus\",\"name\":\"Velomark\"},{\"do\":\"key\",\"keys\":\"Tab space\"},"
           "{\"do\":\"info\",\"name\":\"Swatches\"},"
           "{\"do\":\"wait_hidden\",\"name\":\"Text\"},{\"do\":\"wait_hidden\",\"name\":\"Pages\"}]");
  ASSERT_EQ(reset.status, 0) << reset.report();
  EXPECT_TRUE(member(reset.fact(0), "found").boolean) << reset.report();
  expect_default_place(reset.fact(2), reset);
  EXPECT_TRUE(member(reset.fact(3), "hidden").boolean);
  EXPECT_TRUE(member(reset.fact(4), "hidden").boolean);
  EXPECT_EQ(home.value("text", "x"), veloui::kIniNoValue);
  EXPECT_EQ(home.value("pages", "h"), veloui::kIniNoValue);
  EXPECT_EQ(home.value("swatches", "visible"), 1);
  EXPECT_EQ(veloui::ini_read_string(home.ini(), "colorpicker", "recent", ""), "FF0000");
}

}  // namespace
