// The screenshot harness's list, order, names, misses and log, with stand-in palettes and
// pictures (the window layer's own picture of a window is tested with the frame).
#include <gtest/gtest.h>

#include <map>

#include "app/exchange/shots.h"
#include "common/scoped_env.h"
#include "exchange_fixture.h"

namespace {

// Runs the screenshot harness against hooks that record the palettes asked for, the paths captured
// and the settle times, and that keep visibility in a map. The constructor fills the process-wide
// hook table and the destructor empties it; the hooks hold this object's address, so it must
// outlive each run. Two names provoke a miss: pal-performance is refused at the lookup, and pal-ai
// is found but has window 0.
struct StandIns {
  std::vector<std::string> asked, shot;
  std::map<std::string, bool> visible;
  std::vector<unsigned> settles;
  StandIns() {
    veloui::ShotPalettes& hooks = veloui::shot_palettes();
    hooks.palette = [this](const std::string& name, veloui::ShotTarget* out) {
      asked.push_back(name);
      if (name == "pal-performance") return false;  // not created yet
      out->window = [name] { return name == "pal-ai" ? std::uint64_t(0) : std::uint64_t(name.size()); };
      out->visible = [this, name] { return visible[name]; };
      out->set_visible = [this, name](bool v) { visible[name] = v; };
      return true;
    };
    hooks.capture = [this](std::uint64_t, const std::string& path, int* w, int* h, int* cw, int* ch) {
      shot.push_back(path);
      *w = 320;
      *h = 240;
      *cw = 300;
      *ch = 220;
      testshell::spit(path, "png");
      return true;
    };
    hooks.settle = [this](unsigned ms) { settles.push_back(ms); };
  }
  ~StandIns() { veloui::shot_palettes() = veloui::ShotPalettes{}; }
};

TEST(InterfaceShots, TableOrderNamesMissesAndTheLog) {
  exfix::TempDir dir("shots");
  StandIns s;
  s.visible["pal-pages"] = true;
  testenv::ScopedEnv dpi("VELO_UI_DPI", "144");
  // The list names pal-tags first and the folder ends in two slashes; the checks below expect the
  // harness's own order, pal-pages first, and a single slash in the paths.
  testenv::ScopedEnv shot("VELO_SHOT", "pal-tags,pal-pages,pal-ai,pal-performance;" + dir.path() + "/out//");
  veloui::run_interface_shots(0);
  EXPECT_EQ(s.asked, (std::vector<std::string>{"pal-pages", "pal-tags", "pal-ai", "pal-performance"}));
  // The 9 is the length of "pal-pages"; what follows it is the theme and dpi part. Either theme is
  // accepted.
  const std::string suffix = s.shot.empty() ? "" : s.shot[0].substr(s.shot[0].find("pal-pages") + 9);
  EXPECT_TRUE(suffix == "-light-144dpi.png" || suffix == "-dark-144dpi.png") << suffix;
  ASSERT_EQ(s.shot.size(), 2u);
  EXPECT_EQ(s.shot[0].rfind(dir.path() + "/out/pal-pages-", 0), 0u);
  EXPECT_EQ(s.settles.front(), 2500u);
  EXPECT_TRUE(s.visible["pal-pages"]);   // was visible, stays visible
  EXPECT_FALSE(s.visible["pal-tags"]);   // was hidden, hidden again
  const std::string log = testshell::slurp(dir.path() + "/out/shots.txt");
  // Four palettes were asked for: two were pictured, and pal-ai and pal-performance make up the
  // two misses.
  EXPECT_EQ(log, "[shot] " + s.shot[0] + "  finestra 320x240  client 300x220\n[shot] " + s.shot[1] +
                     "  finestra 320x240  client 300x220\n[shot] fatte 2, mancate 2\n");
}

TEST(InterfaceShots, ListWordsAndUnusableValues) {
  EXPECT_TRUE(veloui::shot_list_contains(u"all", u"pal-ai"));
  // Matching is exact: "All" is not "all", and a blank after a comma becomes part of the name.
  EXPECT_FALSE(veloui::shot_list_contains(u"All", u"pal-ai"));
  EXPECT_TRUE(veloui::shot_list_contains(u"pal-tags,pal-pages", u"pal-pages"));
  EXPECT_FALSE(veloui::shot_list_contains(u"pal-tags, pal-pages", u"pal-pages"));
  // For each of these values the suffix has no dpi part, whereas 144 above adds "-144dpi".
  for (const char* value : {"96", "40", "700", "abc"}) {
    testenv::ScopedEnv dpi("VELO_UI_DPI", value);
    EXPECT_EQ(veloui::shot_suffix(false), "-light") << value;
  }
  exfix::TempDir dir("shots-none");
  StandIns s;
  // A value without a semicolon names no folder, so no palette is even looked up.
  testenv::ScopedEnv shot("VELO_SHOT", "pal-pages");
  veloui::run_interface_shots(0);
  EXPECT_TRUE(s.asked.empty());
  // Here the folder is usable but the word matches nothing: the log is still written, with both
  // counts at 0.
  testenv::ScopedEnv all("VELO_SHOT", "All;" + dir.path());
  veloui::run_interface_shots(0);
  EXPECT_TRUE(s.asked.empty());
  EXPECT_EQ(testshell::slurp(dir.file("shots.txt")), "[shot] fatte 0, mancate 0\n");
}

}  // namespace
