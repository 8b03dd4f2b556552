// The real velomark under a virtual X server of its own, met as a new user meets its header and
// status bar: the status dump against pdfinfo for scripted pages and zooms (turned pages too),
// the badges of a signed file and of unembedded fonts (pdffonts); the page and zoom fields, the
// page buttons, the readout and the zoom menu driven with xdotool at the places AT-SPI gives; the
// sections and the organize bar against the header dump; the fold as the window narrows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/json_file.h"
#include "common/shell.h"
#include "foundation/json.h"

using velowin::JsonValue;

namespace {

using testshell::at;
using testshell::read_json;

const std::string kTrace = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");

bool have_tools() {
  for (const char* tool : {"xvfb-run", "xdotool", "xwininfo", "dbus-run-session", "/usr/bin/python3", "qpdf", "pdfinfo",
                           "pdffonts", "openssl"})
    if (!testshell::tool_exists(tool)) return false;
  return testshell::capture("/usr/bin/python3 -c 'import pyatspi' 2>&1").empty();
}

#define REQUIRE_TOOLS()                                                                                         \
  do {                                                                                                          \
    if (!have_tools()) GTEST_SKIP() << "needs xvfb-run, xdotool, dbus, pyatspi, qpdf, poppler and openssl (scripts/setup.sh)"; \
    VELO_REQUIRE_CORPUS();                                                                                      \
  } while (0)

using Env = std::vector<std::pair<std::string, std::string>>;

std::string jq(const std::string& s) { return "\"" + velowin::json_escape(s) + "\""; }

// One program run with its own settings folder, a window of 1500 x 900 to start with.
struct XRun {
  std::string dir;
  JsonValue result;
  XRun() : dir(testshell::temp_dir("velo-panels-x")) {}
  ~XRun() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // `end_seconds`: how long the driver waits for the program's end after the steps (0: the
  // driver's own limit for an end).
  void go(const std::string& file, Env env, const std::string& steps, int end_seconds = 0) {
    std::system(("mkdir -p " + testshell::q(dir + "/config/velomark")).c_str());
    testshell::spit(path("config/velomark/settings.json"),
                    R"({"version":1,"values":{"velo_window_placement":"0,0,1500,900,0"}})");
    env.emplace_back("XDG_CONFIG_HOME", dir + "/config");
    env.emplace_back("XDG_DATA_HOME", dir + "/data");
    env.emplace_back("XDG_RUNTIME_DIR", dir);
    env.emplace_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    env.emplace_back("VELO_STATUS_DUMP", path("status.json"));
    env.emplace_back("VELO_HEADER_DUMP", path("header.json"));
    env.emplace_back("VELO_STATE_OUT", path("state.json"));
    // The run's own end should the driver's quit never reach it, beyond every wait of the run.
    env.emplace_back("VELO_QUIT_AFTER_MS", "420000");
    std::string env_json = "{";
    for (const auto& [k, v] : env) env_json += (env_json.size() > 1 ? "," : "") + jq(k) + ":" + jq(v);
    env_json += "}";
    std::ofstream(path("run.json")) << "{\"program\":" << jq(VELOMARK_PATH) << ",\"args\":[" << jq(file)
                                    << "],\"env\":" << env_json << ",\"result\":" << jq(path("result.json"))
                                    << ",\"dumps\":{\"status\":" << jq(path("status.json"))
                                    << ",\"header\":" << jq(path("header.json")) << "},\"steps\":" << steps
                                    << ",\"end_seconds\":" << end_seconds << "}";
    std::remove(path("result.json").c_str());
    const std::string cmd = "'" + std::string(VELO_SOURCE_DIR) + "/tests/common/xvfb-run' -a -s '-screen 0 1600x1000x24 -nolisten tcp' dbus-run-session -- /usr/bin/python3 '" +
                            std::string(VELO_SOURCE_DIR) + "/tests/app/panels/window/drive_panels.py' '" +
                            path("run.json") + "' > '" + path("drive.log") + "' 2>&1";
    std::system(cmd.c_str());
    result = read_json(path("result.json"));
  }
  // The status or header dump as it was after step i.
  const JsonValue& dump(std::size_t i, const char* which) const {
    static const JsonValue none;
    const JsonValue& steps = at(result, "steps");
    if (!steps.is_array() || i >= steps.items.size()) return none;
    return at(at(steps.items[i], "dumps"), which);
  }
  const JsonValue& step(std::size_t i) const {
    static const JsonValue none;
    const JsonValue& steps = at(result, "steps");
    return steps.is_array() && i < steps.items.size() ? steps.items[i] : none;
  }
  std::size_t steps() const { return at(result, "steps").items.size(); }
  std::string report() const { return testshell::slurp(path("drive.log")) + velowin::json_dump(at(result, "log")); }
};

double num(const JsonValue& v) { return v.is_number() ? v.number : -1e9; }
std::string str(const JsonValue& v) { return v.is_string() ? v.text : std::string("<none>"); }

// pdfinfo's page count, and the size of one page as the window shows it ("612 x 792 pt", turned
// for /Rotate 90 and 270).
int pdfinfo_pages(const std::string& pdf) {
  std::smatch m;
  const std::string out = testshell::capture("pdfinfo " + testshell::q(pdf));
  return std::regex_search(out, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m[1]) : -1;
}

std::string pdfinfo_size(const std::string& pdf, int page) {
  const std::string n = std::to_string(page);
  const std::string out = testshell::capture("pdfinfo -f " + n + " -l " + n + " " + testshell::q(pdf));
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(size:\s+([\d.]+) x ([\d.]+) pts)"))) return "?";
  double w = std::stod(m[1]), h = std::stod(m[2]);
  std::smatch r;
  if (std::regex_search(out, r, std::regex(R"(rot:\s+(\d+))")) && (std::stoi(r[1]) == 90 || std::stoi(r[1]) == 270))
    std::swap(w, h);
  return std::to_string(std::lround(w)) + " x " + std::to_string(std::lround(h)) + " pt";
}

// pdffonts' fonts that are not embedded (unique names, subset prefixes dropped).
std::set<std::string> unembedded_fonts(const std::string& pdf) {
  std::set<std::string> out;
  std::istringstream lines(testshell::capture("pdffonts " + testshell::q(pdf)));
  std::string line;
  for (int i = 0; std::getline(lines, line); ++i) {
    if (i < 2 || line.size() < 60) continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.size() >= 7 && w[w.size() - 5] == "no") out.insert(w[0]);
  }
  return out;
}

class PanelsX : public ::testing::Test {
 protected:
  static std::string fixtures_;
  static void SetUpTestSuite() {
    if (!have_tools() || !std::filesystem::is_directory(VELO_CORPUS_DIR)) return;
    fixtures_ = testshell::temp_dir("velo-panels-fixtures");
    testshell::capture("sh '" + std::string(VELO_SOURCE_DIR) + "/tests/app/panels/window/make_panel_fixtures.sh' " +
                       testshell::q(fixtures_) + " " + testshell::q(VELOTOOL_PATH) + " " +
                       testshell::q(VELO_CORPUS_DIR) + " 2>&1");
  }
  static void TearDownTestSuite() {
    if (!fixtures_.empty()) testshell::remove_dir(fixtures_);
  }
};
std::string PanelsX::fixtures_;

TEST_F(PanelsX, TheStatusDumpFollowsScriptedPagesZoomsAndBadges) {
  REQUIRE_TOOLS();
  struct Case {
    std::string file;
    int page;
    double zoom;
    std::string badge;  // expected among the badges; empty: none at all
  };
  std::vector<Case> cases = {
      {kTrace, 3, 66.5, ""},
      {fixtures_ + "/rotated.pdf", 2, 250, ""},
      {fixtures_ + "/rotated.pdf", 3, 66.5, ""},
      {fixtures_ + "/signed.pdf", 14, 250, "Signed \xC2\xB7 unknown signer"},
  };
  for (const char* name : {"90ms_rksj_h_sample.pdf", "bug1365930.pdf"}) {
    const std::string file = testcorpus::corpus_path(std::string("pdfjs/") + name);
    const std::size_t n = unembedded_fonts(file).size();
    cases.push_back({file, 1, 100, std::to_string(n) + (n == 1 ? " font substituted" : " fonts substituted")});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    XRun run;
    char zoom[32];
    std::snprintf(zoom, sizeof zoom, "%g", c.zoom);
    const std::string wait = "{\"wait\":\"status\",\"key\":\"page\",\"value\":" + std::to_string(c.page) + "}";
    // Then the scripted zoom, and the badge where one is due (the fonts report and the signature
    // check come after the first frame; a badge's rows with it).
    const std::string settled = "{\"wait\":\"status\",\"expr\":" +
                                jq("d['page'] == " + std::to_string(c.page) + " and d['zoom'] == " +
                                   std::to_string(std::lround(c.zoom)) +
                                   (c.badge.empty() ? std::string() : " and " + jq(c.badge) + " in d['badges']") +
                                   (c.badge.find("substituted") != std::string::npos ? " and len(d['fontRows']) > 2" : "")) +
                                "}";
    run.go(c.file, {{"VELO_GOTO_PAGE", std::to_string(c.page)}, {"VELO_ZOOM", zoom}},
           "[" + wait + "," + settled + ",{\"quit\":true}]");
    const JsonValue& s = run.dump(1, "status");
    ASSERT_TRUE(s.is_object()) << run.report();
    const int pages = pdfinfo_pages(c.file);
    EXPECT_EQ(num(at(s, "pages")), pages);
    EXPECT_EQ(num(at(s, "page")), c.page);
    EXPECT_EQ(num(at(s, "zoom")), std::round(c.zoom));
    EXPECT_EQ(str(at(s, "pageSize")), pdfinfo_size(c.file, c.page));
    const JsonValue& enabled = at(s, "enabled");
    ASSERT_EQ(enabled.items.size(), 4u);
    const bool after_first = c.page > 1, before_last = c.page < pages;
    EXPECT_EQ(enabled.items[0].boolean, after_first);
    EXPECT_EQ(enabled.items[1].boolean, after_first);
    EXPECT_EQ(enabled.items[2].boolean, before_last);
    EXPECT_EQ(enabled.items[3].boolean, before_last);
    std::vector<std::string> badges;
    for (const JsonValue& b : at(s, "badges").items) badges.push_back(b.text);
    if (c.badge.empty()) {
      EXPECT_TRUE(badges.empty());
    } else {
      EXPECT_NE(std::find(badges.begin(), badges.end(), c.badge), badges.end()) << velowin::json_dump(s);
    }
    // The font popover's rows name the fonts pdffonts lists as not embedded.
    if (c.badge.find("substituted") != std::string::npos) {
      const std::set<std::string> fonts = unembedded_fonts(c.file);
      const JsonValue& rows = at(s, "fontRows");
      ASSERT_EQ(rows.items.size(), fonts.size() + 2) << velowin::json_dump(s);
      for (std::size_t i = 2; i < rows.items.size(); ++i) {
        const std::string name = rows.items[i].text.substr(0, rows.items[i].text.find(' '));
        EXPECT_TRUE(fonts.count(name)) << rows.items[i].text;
      }
    }
    const JsonValue state = read_json(run.path("state.json"));
    EXPECT_NEAR(num(at(state, "zoom")), c.zoom, 0.01);
  }
}

TEST_F(PanelsX, FieldsButtonsReadoutAndZoomMenuByHand) {
  REQUIRE_TOOLS();
  XRun run;
  // Waits for the status dump to hold the value (to differ from it with `differ`; `also`: more
  // members that must hold, as JSON).
  const auto wait = [](const char* key, const std::string& value, bool differ = false, const std::string& also = "") {
    return std::string("{\"wait\":\"status\",\"key\":\"") + key + "\",\"value\":" + value +
           (differ ? ",\"not\":true" : "") + (also.empty() ? "" : ",\"and\":" + also) + "}";
  };
  // tracemonkey's 14 pages for the navigation.
  const std::string steps = "[" + wait("pages", "14") +
                            ",{\"click\":\"Page\",\"role\":\"text\"},{\"type\":\"5\"},{\"key\":\"Return\"}," +
                            wait("page", "5") +                                                       // 4
                            ",{\"click\":\"Page\",\"role\":\"text\"},{\"type\":\"abc\"},{\"key\":\"Return\"}," + wait("page", "5") +  // 8
                            ",{\"click\":\"Page\",\"role\":\"text\"},{\"type\":\"9\"},{\"key\":\"Escape\"}," +
                            wait("page", "5", false, "{\"pageFocused\":false}") +  // 12
                            ",{\"click\":\"First Page\"}," + wait("page", "1") +                     // 14
                            ",{\"click\":\"Next Page\"}," + wait("page", "2") +                      // 16
                            ",{\"click\":\"Last Page\"}," + wait("page", "14") +                     // 18
                            ",{\"click\":\"Previous Page\"}," + wait("page", "13") +                 // 20
                            ",{\"click\":\"Zoom\",\"role\":\"text\"},{\"type\":\"175\"},{\"key\":\"Return\"}," +
                            wait("zoom", "175") +                                                     // 24
                            ",{\"click\":\"Zoom\",\"role\":\"text\"},{\"type\":\"zoom\"},{\"key\":\"Return\"}," + wait("zoom", "175") +  // 28
                            ",{\"click\":\"Current Tool:\",\"prefix\":true},{\"click\":\"Canvas Size:\",\"prefix\":true}"
                            ",{\"click\":\"Undo\",\"prefix\":true}," + wait("readout", "\"Zoom: 175%\"") +  // 32
                            ",{\"click\":\"Zoom Level:\",\"prefix\":true}," + wait("mode", "0") +  // 34
                            // the preset menu: 25 50 66 100 150 200 ... then Fit On Screen at the end
                            ",{\"click\":\"Zoom presets\"},{\"key\":\"Down Down Down Down Down Down Return\"}," +
                            wait("zoom", "200") +                                                     // 37
                            ",{\"click\":\"Zoom presets\"},{\"key\":\"Up Return\"}," + wait("zoom", "200", true) +  // 40
                            ",{\"quit\":true}]";
  run.go(kTrace, {}, steps);
  ASSERT_GE(run.steps(), 40u) << run.report();
  const auto status = [&](std::size_t i, const char* key) { return at(run.dump(i, "status"), key); };
  EXPECT_EQ(num(status(4, "page")), 5) << run.report();
  EXPECT_FALSE(status(4, "pageFocused").boolean);
  EXPECT_EQ(num(status(8, "page")), 5);   // bad text changes nothing
  EXPECT_EQ(num(status(12, "page")), 5);  // Escape restores
  EXPECT_FALSE(status(12, "pageFocused").boolean);
  EXPECT_EQ(num(status(14, "page")), 1);
  EXPECT_EQ((std::vector<bool>{status(14, "enabled").items[0].boolean, status(14, "enabled").items[3].boolean}),
            (std::vector<bool>{false, true}));
  EXPECT_EQ(num(status(16, "page")), 2);
  EXPECT_EQ(num(status(18, "page")), 14);
  EXPECT_EQ(num(status(20, "page")), 13);
  EXPECT_EQ(num(status(24, "zoom")), 175);
  EXPECT_EQ(num(status(28, "zoom")), 175);
  // Readout: tool, canvas size, undo depth, zoom, then the tool again.
  EXPECT_EQ(num(status(29, "mode")), 1);
  EXPECT_EQ(num(status(31, "mode")), 3);
  EXPECT_EQ(str(status(32, "readout")), "Zoom: 175%");
  EXPECT_EQ(num(status(34, "mode")), 0);
  EXPECT_EQ(num(status(37, "zoom")), 200);
  const double fitted = num(status(40, "zoom"));
  EXPECT_NE(fitted, 200);
  EXPECT_GT(fitted, 6);
  const JsonValue state = read_json(run.path("state.json"));
  EXPECT_NEAR(num(at(state, "zoom")), fitted, 0.6);
}

// Each badge opened by a click at its place: its popover comes up as a window of its own against
// the badge and shows over AT-SPI the rows of the status dump, which name pdffonts' unembedded
// fonts or the throw-away signer; Escape closes it.
TEST_F(PanelsX, BadgePopoversOpenByHand) {
  REQUIRE_TOOLS();
  const std::string fonts_file = testcorpus::corpus_path("pdfjs/90ms_rksj_h_sample.pdf");
  const std::set<std::string> fonts = unembedded_fonts(fonts_file);
  ASSERT_FALSE(fonts.empty());
  struct Case {
    std::string file, badge;
    bool font;
  };
  const Case cases[] = {
      {fonts_file, std::to_string(fonts.size()) + (fonts.size() == 1 ? " font substituted" : " fonts substituted"), true},
      {fixtures_ + "/signed.pdf", "Signed \xC2\xB7 unknown signer", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.badge);
    XRun run;
    // Only the font popover writes the dump as it opens and closes; the other is waited for as
    // its window, one more than the program showed as the click began, and then none more.
    const std::string opened = c.font ? "{\"wait\":\"status\",\"key\":\"fontPopoverOpen\",\"value\":true}" : "{\"wait_windows\":1}";
    const std::string closed = c.font ? "{\"wait\":\"status\",\"key\":\"fontPopoverOpen\",\"value\":false}" : "{\"wait_windows\":0}";
    run.go(c.file, {},
           "[{\"wait\":\"status\",\"key\":\"pages\",\"value\":" + std::to_string(pdfinfo_pages(c.file)) + "}" +
               ",{\"click\":" + jq(c.badge) + ",\"role\":\"push button\"}," + opened +   // 2
               ",{\"rows\":[" + jq(c.badge + "|push button") + "]},{\"windows\":true},{\"texts\":\"label\"}" +  // 5
               ",{\"key\":\"Escape\"}," + closed + ",{\"windows\":true},{\"texts\":\"label\"},{\"quit\":true}]");  // 9
    ASSERT_GE(run.steps(), 10u) << run.report();
    const JsonValue& badge = at(at(run.step(3), "rects"), c.badge.c_str());
    ASSERT_TRUE(badge.is_object()) << run.report();
    const auto& open = at(run.step(4), "windows").items;
    const auto& after = at(run.step(8), "windows").items;
    // One window more while open: the popover; Escape takes it away.
    ASSERT_EQ(open.size(), after.size() + 1) << run.report();
    std::set<std::string> old_ids;
    for (const JsonValue& w : after) old_ids.insert(str(at(w, "id")));
    for (const JsonValue& w : open) {
      if (old_ids.count(str(at(w, "id")))) continue;
      // Left-aligned with the badge, just above it (the bar is at the screen's bottom) or below.
      EXPECT_NEAR(num(at(w, "x")), num(at(badge, "x")), 3);
      const double above = num(at(badge, "y")) - (num(at(w, "y")) + num(at(w, "h")));
      const double below = num(at(w, "y")) - (num(at(badge, "y")) + num(at(badge, "h")));
      EXPECT_TRUE(std::abs(above) <= 3 || std::abs(below) <= 3) << velowin::json_dump(w);
      EXPECT_GT(num(at(w, "w")), 100);
    }
    const JsonValue& s = run.dump(2, "status");
    // The popover's lines are on the screen while it is open, and only then.
    std::set<std::string> shown, shown_after;
    for (const JsonValue& t : at(run.step(5), "texts").items) shown.insert(t.text);
    for (const JsonValue& t : at(run.step(9), "texts").items) shown_after.insert(t.text);
    const JsonValue& rows = at(s, c.font ? "fontRows" : "signatureRows");
    ASSERT_GE(rows.items.size(), 3u) << velowin::json_dump(s);
    for (const JsonValue& row : rows.items) {
      if (row.text.empty()) continue;
      EXPECT_TRUE(shown.count(row.text)) << row.text;
      EXPECT_FALSE(shown_after.count(row.text)) << row.text;
    }
    if (c.font) {
      EXPECT_TRUE(at(s, "fontPopoverOpen").boolean) << run.report();
      EXPECT_FALSE(at(run.dump(7, "status"), "fontPopoverOpen").boolean);
      ASSERT_EQ(rows.items.size(), fonts.size() + 2) << velowin::json_dump(s);
      for (std::size_t i = 2; i < rows.items.size(); ++i)
        EXPECT_TRUE(fonts.count(rows.items[i].text.substr(0, rows.items[i].text.find(' ')))) << rows.items[i].text;
    } else {
      EXPECT_TRUE(std::any_of(rows.items.begin(), rows.items.end(), [](const JsonValue& r) {
        return r.text.find("Throwaway Signer") != std::string::npos;
      })) << velowin::json_dump(s);
    }
  }
}

TEST_F(PanelsX, SectionsAndTheOrganizeBarAgainstTheHeaderDump) {
  REQUIRE_TOOLS();
  XRun run;
  const std::string steps =
      "[{\"wait\":\"status\",\"key\":\"pages\",\"value\":14}"
      ",{\"click\":\"Edit\",\"role\":\"page tab\"},{\"wait\":\"header\",\"key\":\"tab\",\"value\":1}"          // 2
      ",{\"click\":\"Fill & Sign\",\"role\":\"page tab\"},{\"wait\":\"header\",\"key\":\"tab\",\"value\":2}"   // 4
      ",{\"click\":\"Export\",\"role\":\"page tab\"},{\"wait\":\"header\",\"key\":\"tab\",\"value\":3}"        // 6
      ",{\"click\":\"Zoom\",\"role\":\"page tab\"},{\"wait\":\"header\",\"key\":\"tab\",\"value\":4}"          // 8
      ",{\"click\":\"Zoom\",\"role\":\"check box\"},{\"wait\":\"header\","
      "\"expr\":\"[i['id'] for i in d['items'] if i.get('checked')] == ['tool_zoom']\"}"  // 10
      ",{\"click\":\"Organize Pages\",\"role\":\"push button\"},{\"wait\":\"header\",\"key\":\"organize\",\"value\":true}"  // 12
      ",{\"click\":\"Done\",\"role\":\"push button\"},{\"wait\":\"header\",\"key\":\"organize\",\"value\":false}"  // 14
      ",{\"quit\":true}]";
  run.go(kTrace, {}, steps);
  ASSERT_GE(run.steps(), 14u) << run.report();
  const char* const first_ids[5] = {"tool_pdf_annot_select", "tool_pdf_object", "tool_pdf_fill_select",
                                    "tool_pdf_read_select", "tool_hand"};
  for (int tab = 1; tab <= 4; ++tab) {
    SCOPED_TRACE(tab);
    const JsonValue& h = run.dump(std::size_t(2 * tab), "header");
    ASSERT_EQ(num(at(h, "tab")), tab) << run.report();
    EXPECT_EQ(str(at(h, "tabLabel")), str(at(h, "tabs").items[std::size_t(tab)]));
    const auto& items = at(h, "items").items;
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(str(at(items[0], "id")), first_ids[tab]);
    int checked = 0;
    for (const JsonValue& item : items) {
      const std::string kind = str(at(item, "kind"));
      EXPECT_TRUE(kind == "tool" || kind == "command" || kind == "separator" || kind == "palette" || kind == "stamp");
      checked += at(item, "checked").boolean;
      if (kind == "separator") continue;
      const std::string tip = str(at(item, "tooltip"));
      const std::string suffix = " \xE2\x80\x94 not available for this document";
      const bool has_suffix = tip.size() > suffix.size() && tip.compare(tip.size() - suffix.size(), suffix.size(), suffix) == 0;
      EXPECT_EQ(has_suffix, !at(item, "enabled").boolean) << tip;
      EXPECT_EQ(str(at(item, "help")), tip);
    }
    EXPECT_EQ(checked, 1);
  }
  // The Zoom tool chosen on the Zoom section is the one checked, and the state's tool.
  const JsonValue& h10 = run.dump(10, "header");
  std::string checked_id;
  for (const JsonValue& item : at(h10, "items").items)
    if (at(item, "checked").boolean) checked_id = str(at(item, "id"));
  EXPECT_EQ(checked_id, "tool_zoom");
  EXPECT_EQ(str(at(read_json(run.path("state.json")), "tool")), checked_id);
  // Organize: "14 pages" (pdfinfo's count), its bar; Done brings the row back.
  const JsonValue& h12 = run.dump(12, "header");
  EXPECT_TRUE(at(h12, "organize").boolean) << run.report();
  EXPECT_EQ(str(at(h12, "organizeSubtitle")).substr(0, 8), std::to_string(pdfinfo_pages(kTrace)) + " pages");
  std::vector<std::string> kinds;
  for (const JsonValue& item : at(h12, "items").items) kinds.push_back(str(at(item, "kind")));
  EXPECT_EQ(kinds, (std::vector<std::string>{"subtitle", "organize", "organize", "organize", "organize", "separator",
                                             "organize", "organize"}));
  const JsonValue& h14 = run.dump(14, "header");
  EXPECT_FALSE(at(h14, "organize").boolean);
  EXPECT_EQ(str(at(at(h14, "items").items[0], "id")), "tool_hand");
}

// The Zoom section makes Pan current; a click on Pan, the current tool, keeps it current and
// checked, in the header dump as on the screen (AT-SPI's checked state) and in the state file.
TEST_F(PanelsX, ClickingTheCurrentToolKeepsItChecked) {
  REQUIRE_TOOLS();
  XRun run;
  const std::string steps =
      "[{\"wait\":\"status\",\"key\":\"pages\",\"value\":14}"
      ",{\"click\":\"Zoom\",\"role\":\"page tab\"},{\"wait\":\"header\",\"key\":\"tab\",\"value\":4}"  // 2
      // The chrome refresh writes the pages dump after the header's: once it is new, so is the header's.
      ",{\"click\":\"Pan\",\"role\":\"check box\"},{\"rewritten\":" + jq(run.path("pages.json")) +
      "},{\"checked\":[\"Pan|check box\"]}"  // 5
      ",{\"quit\":true}]";
  run.go(kTrace, {{"VELO_PAGES_DUMP", run.path("pages.json")}}, steps);
  ASSERT_GE(run.steps(), 6u) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  std::vector<std::string> checked;
  for (const JsonValue& item : at(run.dump(5, "header"), "items").items)
    if (at(item, "checked").boolean) checked.push_back(str(at(item, "id")));
  EXPECT_EQ(checked, std::vector<std::string>{"tool_hand"}) << run.report();
  EXPECT_TRUE(at(at(run.step(5), "checked"), "Pan").boolean) << run.report();
  EXPECT_EQ(str(at(read_json(run.path("state.json")), "tool")), "tool_hand");
}

// Narrowing the window with a section click after each width: the header never unfolds on the
// way down (a selector squeezed behind scroll arrows still needs its whole width), and the
// narrowest window folds the sections into the tools row.
TEST_F(PanelsX, NarrowingWithSectionClicksNeverUnfolds) {
  REQUIRE_TOOLS();
  XRun run;
  const std::vector<int> widths = {1500, 1300, 1100, 1000, 900, 800, 700, 600};
  std::string steps = "[{\"wait\":\"status\",\"key\":\"pages\",\"value\":14}";
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const bool edit = i % 2 == 0;
    steps += ",{\"windowsize\":" + std::to_string(widths[i]) + "},{\"click\":" + jq(edit ? "Edit" : "Annotate") +
             ",\"role\":\"page tab\"},{\"wait\":\"header\",\"key\":\"tab\",\"value\":" + (edit ? "1" : "0") + "}";
  }
  steps += ",{\"quit\":true}]";
  run.go(kTrace, {}, steps);
  ASSERT_GE(run.steps(), 1 + 3 * widths.size()) << run.report();
  EXPECT_TRUE(at(run.result, "log").items.empty()) << run.report();
  std::string folds;
  for (std::size_t i = 0; i < widths.size(); ++i) folds += std::to_string(int(num(at(run.dump(3 + 3 * i, "header"), "fold"))));
  EXPECT_TRUE(std::is_sorted(folds.begin(), folds.end())) << folds << run.report();
  EXPECT_EQ(folds.back(), '2') << folds;
}

TEST_F(PanelsX, TheHeaderFoldsAsTheWindowNarrowsAndComesBack) {
  REQUIRE_TOOLS();
  XRun run;
  const std::vector<int> widths = {1500, 1300, 1100, 1000, 900, 800, 700, 600, 500, 400, 300, 600, 900, 1200, 1500};
  std::string steps = "[{\"wait\":\"status\",\"key\":\"pages\",\"value\":14}";
  for (int w : widths)
    steps += ",{\"windowsize\":" + std::to_string(w) +
             "},{\"rows\":[\"Annotate|page tab\",\"Organize Pages|push button\",\"File|menu item\"]}";
  steps += ",{\"quit\":true}]";
  run.go(kTrace, {}, steps);
  ASSERT_GE(run.steps(), 1 + 2 * widths.size()) << run.report();
  int last_fold = 0;
  bool narrowing = true;
  std::vector<int> folds;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    SCOPED_TRACE(widths[i]);
    const JsonValue& step = run.step(2 + 2 * i);
    const JsonValue& h = at(at(step, "dumps"), "header");
    ASSERT_TRUE(h.is_object()) << run.report();
    const int fold = int(num(at(h, "fold")));
    folds.push_back(fold);
    if (i > 0 && widths[i] > widths[i - 1]) narrowing = false;
    if (narrowing) {
      EXPECT_GE(fold, last_fold);
    }
    last_fold = fold;
    EXPECT_EQ(at(h, "titleVisible").boolean, at(h, "titleVisible").boolean && fold == 0);
    EXPECT_EQ(num(at(h, "windowW")), num(at(step, "xwininfo")));
    // AT-SPI puts the sections and the view buttons in the row the fold names.
    const JsonValue& rects = at(step, "rects");
    const double menu_y = num(at(at(rects, "File"), "y"));
    const double section_y = num(at(at(rects, "Annotate"), "y"));
    const double view_y = num(at(at(rects, "Organize Pages"), "y"));
    if (at(rects, "Annotate").is_object() && at(rects, "File").is_object()) {
      EXPECT_EQ(section_y < menu_y + 20, fold < 2) << velowin::json_dump(rects);
    }
    if (at(rects, "Organize Pages").is_object() && at(rects, "File").is_object()) {
      EXPECT_EQ(view_y < menu_y + 20, fold == 0) << velowin::json_dump(rects);
    }
  }
  EXPECT_EQ(folds.front(), 0);
  EXPECT_EQ(folds.back(), 0);
  EXPECT_GE(*std::max_element(folds.begin(), folds.end()), 1);
  std::string seen;
  for (int f : folds) seen += std::to_string(f);
  RecordProperty("folds", seen);
}

}  // namespace
