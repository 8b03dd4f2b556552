// The real velomark as a new user meets it, under a virtual X server of its own (xvfb-run) and
// driven by real X input (xdotool, a GTK drag source, a desktop portal on a private bus):
// the screen shows what the canvas drew and the page matches pdftoppm at the zoom, also at a
// desktop scale of 1.5; wheel, Page Down, a click in the scroll bar's track and Ctrl+wheel move
// the view as the canvas's own numbers say; a dropped PNG is placed centred and saved; the theme
// follows the portal; and without a display the program says so and ends with 1.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tuple>

#include "app/frame/theme.h"
#include "common/corpus.h"
#include "common/json_file.h"
#include "common/png_image.h"
#include "common/shell.h"
#include "foundation/image_codec.h"
#include "foundation/json.h"

using velowin::JsonValue;

namespace {

const std::string kTrace = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");

using testpng::Image;
using testpng::load_png;
using testpng::psnr;

using testshell::at;
using testshell::read_json;

double num(const JsonValue& v, const char* key) { return at(v, key).number; }

#define REQUIRE_X() VELO_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "compare", "/usr/bin/python3")

// drive.py's configuration for one run of the program whose files go to `dir`. `env` entries
// with an empty value are removed from the environment.
std::string run_config(const std::string& dir, const std::vector<std::string>& args,
                       std::vector<std::pair<std::string, std::string>> env, const std::string& steps,
                       const std::string& extra) {
  env.emplace_back("XDG_CONFIG_HOME", dir + "/config");
  env.emplace_back("XDG_DATA_HOME", dir + "/data");
  env.emplace_back("XDG_RUNTIME_DIR", dir);
  env.emplace_back("VELO_CANVAS_RECT", dir + "/rect.json");
  std::string env_json = "{";
  for (const auto& [k, v] : env) {
    if (env_json.size() > 1) env_json += ",";
    env_json += "\"" + k + "\":" + (v.empty() ? std::string("null") : "\"" + velowin::json_escape(v) + "\"");
  }
  env_json += "}";
  std::string args_json = "[";
  for (const std::string& a : args) args_json += (args_json.size() > 1 ? ",\"" : "\"") + velowin::json_escape(a) + "\"";
  args_json += "]";
  return "{\"program\":\"" VELOMARK_PATH "\",\"args\":" + args_json + ",\"env\":" + env_json + ",\"rect\":\"" + dir +
         "/rect.json\",\"result\":\"" + dir + "/result.json\",\"steps\":" + steps + extra + "}";
}

const std::string kDrive = std::string(VELO_SOURCE_DIR) + "/tests/app/frame/window/drive.py";

// One run of the program driven by drive.py under a fresh virtual X server.
struct XRun {
  std::string dir;
  JsonValue result;
  JsonValue rect;
  std::string stderr_text;
  int status = -1;

  XRun() : dir(testshell::temp_dir("velo-window")) {}
  ~XRun() {
    if (!::testing::Test::HasFailure()) testshell::remove_dir(dir);
  }

  // `env` entries with an empty value are removed from the environment.
  void go(const std::vector<std::string>& args, std::vector<std::pair<std::string, std::string>> env,
          const std::string& steps = "[]", const std::string& extra = "", const std::string& screen = "1920x1200x24") {
    std::ofstream(dir + "/run.json") << run_config(dir, args, std::move(env), steps, extra);
    const std::string cmd = "'" VELO_SOURCE_DIR "/tests/common/xvfb-run' -a -s '-screen 0 " + screen +
                            " -nolisten tcp' /usr/bin/python3 '" + kDrive + "' '" + dir + "/run.json' > '" + dir +
                            "/drive.log' 2>&1";
    status = std::system(cmd.c_str());
    result = read_json(dir + "/result.json");
    rect = at(result, "rect");
    stderr_text = at(result, "stderr").text;
  }
  std::string path(const char* name) const { return dir + "/" + name; }
  std::string report() const { return testshell::slurp(dir + "/drive.log") + velowin::json_dump(result); }
};

}  // namespace

TEST(WindowX, WithoutADisplayItSaysSoAndEnds) {
  struct Case {
    const char* display;
    const char* message;
  };
  const Case cases[] = {
      {"", "A graphical display is required and could not be opened (DISPLAY=)."},
      {":37957", "A graphical display is required and could not be opened (DISPLAY=:37957)."},
  };
  for (const Case& c : cases) {
    std::string env = std::string("env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY ") +
                      (*c.display ? std::string("DISPLAY=") + c.display : std::string("-u DISPLAY"));
    int status = -1;
    const std::string out = testshell::capture(env + " '" + VELOMARK_PATH + "' '" + kTrace + "' 2>&1", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_EQ(out, std::string(c.message) + "\n");
  }
}

// The screen inside the reported canvas rectangle is the canvas shot, and the shot's page
// matches pdftoppm at the zoom as closely as mutool does; at a desktop scale of 1.5 as well.
TEST(WindowX, TheScreenShowsTheCanvasAndThePageMatchesTheReferee) {
  REQUIRE_X();
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdftoppm") || !testshell::tool_exists("mutool")) GTEST_SKIP() << "no pdftoppm or mutool";
  for (const char* scale : {"", "1.5"}) {
    SCOPED_TRACE(std::string("QT_SCALE_FACTOR=") + scale);
    XRun run;
    run.go({kTrace}, {{"VELO_ZOOM", "100"}, {"VELO_GOTO_PAGE", "1"}, {"VELO_POINT_PT", "0,0"},
                      {"VELO_CANVAS_SHOT", run.path("shot.png")}, {"QT_SCALE_FACTOR", scale}},
           "[{\"do\":\"shot\",\"path\":\"" + run.path("screen.png") + "\"}]");
    ASSERT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(num(run.result, "exit"), 0) << run.report();
    const double s = num(run.rect, "scale");
    EXPECT_DOUBLE_EQ(s, *scale ? 1.5 : 1.0);
    const Image shot = load_png(run.path("shot.png")), screen = load_png(run.path("screen.png"));
    ASSERT_GT(shot.width, 400) << run.report();
    ASSERT_EQ(screen.width, int(num(run.rect, "w")));
    ASSERT_EQ(shot.width, screen.width);
    ASSERT_EQ(shot.height, screen.height);
    // The window system may place a frame of fractional device position a pixel aside.
    double best = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        best = std::max(best, psnr(shot, 2 + std::max(dx, 0), 2 + std::max(dy, 0), screen, 2 + std::max(-dx, 0),
                                   2 + std::max(-dy, 0), shot.width - 6, shot.height - 6));
    EXPECT_GT(best, 45) << "the screen differs from the canvas shot";

    // The page: its top-left corner in the view, its size at the zoom.
    const int dpi = int(std::lround(72 * s));
    ASSERT_EQ(std::system(("pdftoppm -png -r " + std::to_string(dpi) + " -f 1 -l 1 -singlefile '" + kTrace + "' '" +
                           run.path("pp") + "'").c_str()), 0);
    ASSERT_EQ(std::system(("mutool draw -q -r " + std::to_string(dpi) + " -o '" + run.path("mu.png") + "' '" + kTrace +
                           "' 1 2>/dev/null").c_str()), 0);
    const Image pp = load_png(run.path("pp.png")), mu = load_png(run.path("mu.png"));
    const int left = int(std::lround(num(run.rect, "px") * s)), top = int(std::lround(num(run.rect, "py") * s));
    const int w = std::min(pp.width, shot.width - left) - 4, h = std::min(pp.height, shot.height - top) - 4;
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 100);
    const double peers = psnr(mu, 2, 2, pp, 2, 2, w, h);
    const double ours = psnr(shot, left + 2, top + 2, pp, 2, 2, w, h);
    std::printf("scale %.1f: PSNR against pdftoppm: window %.2f dB, mutool %.2f dB\n", s, ours, peers);
    EXPECT_GT(ours, peers - 3) << "ours " << ours << " dB, mutool " << peers << " dB";
  }
}

// The canvas draws in the window's own pixels: at a scale of 1 the canvas on the screen is the
// canvas shot, which is drawn on a raster of its own, pixel for pixel.
TEST(WindowX, TheCanvasOnTheScreenIsItsShotPixelForPixel) {
  REQUIRE_X();
  VELO_REQUIRE_CORPUS();
  XRun run;
  run.go({kTrace}, {{"VELO_ZOOM", "100"}, {"VELO_GOTO_PAGE", "1"}, {"VELO_CANVAS_SHOT", run.path("shot.png")},
                    {"QT_SCALE_FACTOR", ""}},
         "[{\"do\":\"shot\",\"path\":\"" + run.path("screen.png") + "\"}]");
  ASSERT_EQ(run.status, 0) << run.report();
  ASSERT_EQ(num(run.rect, "scale"), 1.0);
  const Image shot = load_png(run.path("shot.png")), screen = load_png(run.path("screen.png"));
  ASSERT_GT(shot.width, 400) << run.report();
  ASSERT_EQ(shot.width, screen.width);
  ASSERT_EQ(shot.height, screen.height);
  int differ = 0, first_x = -1, first_y = -1;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.rgb(x, y) != screen.rgb(x, y) && differ++ == 0) {
        first_x = x;
        first_y = y;
      }
  EXPECT_EQ(differ, 0) << "first at " << first_x << "," << first_y;
}

// Each input in a run of its own, compared with a run without input: the view moves by what the
// canvas's own rules make of the numbers in the state file.
TEST(WindowX, WheelPageDownTrackClickAndCtrlWheelMoveTheView) {
  REQUIRE_X();
  VELO_REQUIRE_CORPUS();
  const std::vector<std::pair<std::string, std::string>> base_env = {{"VELO_ZOOM", "200"}, {"VELO_GOTO_PAGE", "2"}};
  auto state_after = [&](const std::string& steps, JsonValue* rect) {
    XRun run;
    auto env = base_env;
    env.emplace_back("VELO_STATE_OUT", run.path("state-{n}.json"));
    std::string extra;
    if (rect) {
      // The run without input ends by its own timer and leaves its canvas shot at quit.
      env.emplace_back("VELO_QUIT_AFTER_MS", "2500");
      env.emplace_back("VELO_CANVAS_SHOT", run.path("quit.png"));
      env.emplace_back("VELO_CANVAS_SHOT_ON_QUIT", "1");
      extra = ",\"close\":false";
    }
    run.go({kTrace}, env, steps, extra);
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(num(run.result, "exit"), 0) << run.report();
    if (rect) {
      *rect = run.rect;
      const Image shot = load_png(run.path("quit.png"));
      EXPECT_EQ(shot.width, int(num(run.rect, "w"))) << run.report();
      EXPECT_EQ(shot.height, int(num(run.rect, "h")));
    }
    const JsonValue state = read_json(run.path("state-1.json"));
    EXPECT_TRUE(at(state, "has_document").boolean) << run.report();
    return state;
  };
  JsonValue rect;
  const JsonValue before = state_after("[]", &rect);
  ASSERT_TRUE(at(before, "vbar_shown").boolean);
  EXPECT_EQ(num(before, "zoom"), 200);
  EXPECT_EQ(num(before, "page"), 2);
  const double y0 = num(before, "scroll_y"), view_h = num(before, "view_h"), content_h = num(before, "content_h");

  // One notch down: three lines of 16.
  const JsonValue wheel = state_after(R"([{"do":"wheel","button":5}])", nullptr);
  EXPECT_DOUBLE_EQ(num(wheel, "scroll_y"), y0 + 48);
  EXPECT_EQ(num(wheel, "zoom"), 200);

  // Page Down: nine tenths of the view, within the content.
  const JsonValue page = state_after(R"([{"do":"key","keys":"Next"}])", nullptr);
  const double from = std::clamp(y0, 0.0, content_h - view_h);
  EXPECT_NEAR(num(page, "scroll_y"), std::min(from + 0.9 * view_h, content_h - view_h), 1e-6);

  // A click in the vertical bar's track below the thumb: one page step of the bar.
  const double bar_x = num(rect, "w") + num(before, "vbar_w") * num(rect, "scale") / 2;
  const double bar_y = num(rect, "h") * 0.85;
  const JsonValue track = state_after("[{\"do\":\"click\",\"x\":" + std::to_string(int(bar_x)) + ",\"y\":" +
                                          std::to_string(int(bar_y)) + "}]",
                                      nullptr);
  const double step = std::round(std::max(0.9 * view_h, 40.0));
  EXPECT_DOUBLE_EQ(num(track, "scroll_y"), std::min(std::round(y0) + step, num(before, "vbar_max")));
  EXPECT_DOUBLE_EQ(num(track, "vbar_value"), num(track, "scroll_y"));

  // Control and one notch up: the zoom grows by 1.1 about the pointer.
  const JsonValue zoom = state_after(R"([{"do":"wheel","button":4,"ctrl":true}])", nullptr);
  EXPECT_NEAR(num(zoom, "zoom"), 220, 1e-9);
  EXPECT_EQ(num(zoom, "page"), num(before, "page"));
}

// A PNG dragged from another program onto the canvas is placed centred on the page and saved.
TEST(WindowX, ADroppedPngLandsCentredAndIsSaved) {
  REQUIRE_X();
  if (!testshell::tool_exists("pdfimages") || !testshell::tool_exists("pdftoppm")) GTEST_SKIP() << "no poppler tools";
  XRun run;
  // A 612 x 792 page (a white square in its corner: a page without content takes no placed
  // object) and a 200 x 100 red picture (no resolution stated: 72 dpi).
  const std::string pdf = run.path("page.pdf");
  std::string page = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
      "<< /Length 18 >>\nstream\n1 g 0 0 10 10 re f\nendstream"};
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(page.size());
    page += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = page.size();
  page += "xref\n0 5\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    page += line;
  }
  page += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  testshell::spit(pdf, page);
  std::vector<std::uint8_t> red(200 * 100 * 4);
  for (size_t i = 0; i < red.size(); i += 4) {
    red[i] = 0;
    red[i + 1] = 0;
    red[i + 2] = 255;
    red[i + 3] = 255;
  }
  std::string png;
  ASSERT_TRUE(encode_bgra_image(red.data(), 200, 100, true, &png));
  testshell::spit(run.path("red.png"), png);
  run.go({pdf}, {{"VELO_SAVE_ON_QUIT", "1"}, {"VELO_SAVE_PATH", run.path("out.pdf")}, {"VELO_SAVE_CHANGES", "dontsave"}},
         "[{\"do\":\"drag_file\",\"file\":\"" + run.path("red.png") + "\"}]");
  ASSERT_EQ(run.status, 0) << run.report();
  ASSERT_EQ(num(run.result, "exit"), 0) << run.report();
  const std::string list = testshell::capture("pdfimages -list '" + run.path("out.pdf") + "'");
  EXPECT_NE(list.find("  200   100 "), std::string::npos) << list << run.report();
  ASSERT_EQ(std::system(("pdftoppm -png -r 72 -singlefile '" + run.path("out.pdf") + "' '" + run.path("out") + "'").c_str()), 0);
  const Image out = load_png(run.path("out.png"));
  ASSERT_EQ(out.width, 612);
  // 200 x 100 points centred on 612 x 792: from (206, 346) to (406, 446).
  EXPECT_EQ(out.rgb(306, 396), 0xFF0000u);
  EXPECT_EQ(out.rgb(208, 348), 0xFF0000u);
  EXPECT_EQ(out.rgb(404, 444), 0xFF0000u);
  EXPECT_EQ(out.rgb(202, 396), 0xFFFFFFu);
  EXPECT_EQ(out.rgb(410, 396), 0xFFFFFFu);
  EXPECT_EQ(out.rgb(306, 342), 0xFFFFFFu);
  EXPECT_EQ(out.rgb(306, 450), 0xFFFFFFu);
}

// A test portal on a private session bus answers dark, then light: the theme dump follows with
// the accent colours of the theme, and so does the canvas background on the screen. The chrome
// around the canvas (the tool buttons' labels and icons, the Pages, Organize and Find buttons,
// the status bar's readouts) is then drawn as in a window that started light.
// The portal holds its first answer until the window's panels are wired (their theme dump
// written, light: the toolkit's guess), so the window is built while the read is under way; the
// window is not shown before the answer, and shows dark.
TEST(WindowX, TheThemeFollowsTheDesktopPortal) {
  REQUIRE_X();
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("dbus-daemon") || !testshell::tool_exists("gdbus")) GTEST_SKIP() << "no dbus-daemon";
  XRun run;
  const std::string dump = run.path("theme.json");
  const std::string early = ",\"portal_hold\":true,\"early\":[{\"do\":\"wait_text\",\"path\":\"" + dump +
                            "\",\"text\":\"\\\"dark\\\":false\"},{\"do\":\"unshown\"},{\"do\":\"portal_release\",\"scheme\":1}]";
  run.go({}, {{"VELO_THEME_DUMP", dump}, {"VELO_OPEN_DOC", kTrace}, {"VELO_PORTAL_WAIT_MS", "60000"}},
         "[{\"do\":\"wait_text\",\"path\":\"" + dump + "\",\"text\":\"\\\"dark\\\":true\"},"
         "{\"do\":\"shot\",\"path\":\"" + run.path("dark.png") + "\"},"
         "{\"do\":\"copy\",\"from\":\"" + dump + "\",\"to\":\"" + run.path("dark.json") + "\"},"
         "{\"do\":\"portal\",\"scheme\":2},"
         "{\"do\":\"wait_text\",\"path\":\"" + dump + "\",\"text\":\"\\\"dark\\\":false\"},"
         "{\"do\":\"shot\",\"path\":\"" + run.path("light.png") + "\"},"
         "{\"do\":\"window_shot\",\"path\":\"" + run.path("light-window.png") + "\"}]",
         ",\"portal\":1" + early);
  ASSERT_EQ(run.status, 0) << run.report();
  EXPECT_EQ(num(run.result, "exit"), 0) << run.report();
  // The read was held while the panels were wired, and nothing was shown meanwhile.
  EXPECT_EQ(num(run.result, "released"), 1) << run.report();
  EXPECT_FALSE(at(run.result, "shown_early").boolean) << run.report();
  const JsonValue dark = read_json(run.path("dark.json"));
  EXPECT_TRUE(at(dark, "dark").boolean) << run.report();
  EXPECT_EQ(at(dark, "accent").text, "FFF01C11");
  const JsonValue light = read_json(dump);
  EXPECT_FALSE(at(light, "dark").boolean) << run.report();
  EXPECT_EQ(at(light, "accent").text, "FFE71A0F");
  EXPECT_EQ(at(light, "palette_accent").text, "FFE71A0F");
  char brush[16];
  std::snprintf(brush, sizeof brush, "%08X", velowinui::adjust_lightness(0xFFE71A0F, -6));
  EXPECT_EQ(at(light, "accent_brush").text, brush);
  EXPECT_EQ(at(light, "icon_font").text, "Material Icons");
  const Image dark_shot = load_png(run.path("dark.png")), light_shot = load_png(run.path("light.png"));
  ASSERT_GT(dark_shot.width, 100) << run.report();
  ASSERT_GT(light_shot.width, 100) << run.report();
  // Beside the page, at the canvas's left edge.
  EXPECT_EQ(dark_shot.rgb(4, dark_shot.height / 2), 0x1E1E1Eu);
  EXPECT_EQ(light_shot.rgb(4, light_shot.height / 2), 0xF0F0F0u);

  XRun fresh;
  const std::string fresh_dump = fresh.path("theme.json");
  fresh.go({}, {{"VELO_THEME_DUMP", fresh_dump}, {"VELO_OPEN_DOC", kTrace}},
           "[{\"do\":\"wait_text\",\"path\":\"" + fresh_dump + "\",\"text\":\"\\\"dark\\\":false\"},"
           "{\"do\":\"window_shot\",\"path\":\"" + fresh.path("window.png") + "\"}]",
           ",\"portal\":2");
  ASSERT_EQ(fresh.status, 0) << fresh.report();
  const Image switched = load_png(run.path("light-window.png")), started = load_png(fresh.path("window.png"));
  ASSERT_GT(switched.width, 400) << run.report();
  ASSERT_EQ(switched.width, started.width) << fresh.report();
  ASSERT_EQ(switched.height, started.height) << fresh.report();
  // Above the canvas (the menus, sections, tools and view buttons) and below it (the status bar).
  const int window_y = int(num(at(run.result, "window_rect"), "y"));
  const int canvas_top = int(num(run.rect, "y")) - window_y, canvas_bottom = canvas_top + int(num(run.rect, "h"));
  ASSERT_GT(canvas_top, 20) << run.report();
  ASSERT_LT(canvas_bottom, switched.height) << run.report();
  for (const auto& [name, y0, y1] : {std::tuple<const char*, int, int>{"header", 0, canvas_top},
                                     std::tuple<const char*, int, int>{"status bar", canvas_bottom, switched.height}}) {
    int differ = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < switched.width; ++x) {
        const std::uint32_t a = switched.rgb(x, y), b = started.rgb(x, y);
        for (int shift : {0, 8, 16})
          if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 48) {
            ++differ;
            break;
          }
      }
    EXPECT_LT(differ, (y1 - y0) * switched.width / 500) << name << ": " << differ << " pixels differ from a window started light";
  }
}

namespace {

// The rotation pdfinfo reports for each page of the file, in order.
std::vector<int> page_rotations(const std::string& pdf) {
  std::vector<int> out;
  std::istringstream lines(testshell::capture("pdfinfo -f 1 -l 9999 '" + pdf + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    int page = 0, rot = 0;
    if (std::sscanf(line.c_str(), "Page %d rot: %d", &page, &rot) == 2) out.push_back(rot);
  }
  return out;
}

bool qpdf_checks(const std::string& pdf, std::string* report) {
  int status = -1;
  *report = testshell::capture("qpdf --check '" + pdf + "' 2>&1", &status);
  return status == 0;
}

}  // namespace

// Two processes open one file of several MiB from the command line, each with an edit. The
// first saves in place; the second's save asks before writing over that (a scripted Cancel) and
// the first one's file stays. Another program then cuts short the file whose bytes the second
// still shows: it goes on at once, the second draws its last page from the bytes it opened, and
// its Save As writes its own edit over them.
TEST(WindowX, AFileChangedUnderTheWindowLosesNothing) {
  REQUIRE_X();
  VELO_REQUIRE_CORPUS();
  VELO_REQUIRE_TOOLS("qpdf", "pdfinfo", "pdftotext");
  // The file the second window still shows has no name once the first one's save renamed a new
  // file over it (a second name would have the save write it in place): it is reached through
  // the descriptor a process holds of it. Cut short as truncate(1) would if it did not give up
  // at once on a held file.
  const std::string kUnnamed =
      "import glob, os, sys\n"
      "gone = sys.argv[1] + ' (deleted)'\n"
      "def target():\n"
      "    for p in glob.glob('/proc/[0-9]*/fd/*'):\n"
      "        try:\n"
      "            if os.readlink(p) == gone: return p\n"
      "        except OSError: pass\n"
      "    sys.exit('no process holds ' + gone)\n";
  const std::string kTruncate = kUnnamed + "os.truncate(target(), 1000)\n";
  XRun run;
  // Uncompressed, the paper is 4.5 MB: mapped under a lease, its last pages read from the
  // mapping only when drawn or saved.
  const std::string doc = run.path("doc.pdf");
  const std::string uncompress = "qpdf --stream-data=uncompress --object-streams=disable '" + kTrace + "' '" + doc + "'";
  ASSERT_EQ(std::system(uncompress.c_str()), 0);
  const std::string original = testshell::slurp(doc);
  ASSERT_GT(original.size(), 4u << 20);
  const std::string last_text = testshell::capture("pdftotext -f 14 -l 14 '" + doc + "' -");

  const std::string first_dir = run.path("first");
  ASSERT_EQ(::mkdir(first_dir.c_str(), 0700), 0);
  std::ofstream(first_dir + "/run.json") << run_config(first_dir, {doc},
                                                       {{"VELO_ROTATE_PAGE", "1"}, {"VELO_SAVE_CHANGES", "dontsave"}},
                                                       R"([{"do":"key","keys":"ctrl+s"}])", "");
  const auto argv = [](std::initializer_list<std::string> items) {
    std::string out = "[";
    for (const std::string& item : items) out += (out.size() > 1 ? ",\"" : "\"") + velowin::json_escape(item) + "\"";
    return out + "]";
  };
  const std::string kept = run.path("kept.pdf");
  run.go({doc},
         {{"VELO_ROTATE_PAGE", "2"},
          {"VELO_SAVE_CHANGES", "cancel"},
          {"VELO_SAVE_ON_QUIT", "1"},
          {"VELO_SAVE_PATH", kept},
          {"VELO_STATE_OUT", run.path("state.json")}},
         "[{\"do\":\"run\",\"argv\":" + argv({"/usr/bin/python3", kDrive, first_dir + "/run.json"}) +
             "},{\"do\":\"key\",\"keys\":\"ctrl+s\"},"
             "{\"do\":\"run\",\"argv\":" + argv({"/usr/bin/python3", "-c", kTruncate, doc}) + "},"
             "{\"do\":\"key\",\"keys\":\"End\"},{\"do\":\"shot\",\"path\":\"" + run.path("last.png") + "\"}]");
  ASSERT_EQ(run.status, 0) << run.report();
  EXPECT_EQ(num(run.result, "exit"), 0) << run.report();
  const JsonValue& runs = at(run.result, "runs");
  ASSERT_EQ(runs.items.size(), 2u) << run.report();
  for (const JsonValue& r : runs.items) {
    EXPECT_EQ(num(r, "status"), 0) << run.report();
    std::printf("%s: %.3f s\n", at(r, "argv").items[0].text.c_str(), num(r, "seconds"));
  }
  const JsonValue first = read_json(first_dir + "/result.json");
  EXPECT_EQ(num(first, "exit"), 0) << testshell::slurp(first_dir + "/result.json.stderr");

  // The second window asked before its save in place and wrote nothing: the file is the first's.
  EXPECT_NE(run.stderr_text.find("Velomark: \xE2\x80\x9C" "doc.pdf\xE2\x80\x9D has changed on disk since you opened or last "
                                 "saved it."),
            std::string::npos)
      << run.report();
  std::string check;
  EXPECT_TRUE(qpdf_checks(doc, &check)) << check;
  EXPECT_EQ(page_rotations(doc), std::vector<int>({90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // The writer was let through once the second window had copied the bytes it maps.
  EXPECT_NE(run.stderr_text.find("file bytes: another process writes a mapped file; its " +
                                 std::to_string(original.size()) + " bytes were copied first"),
            std::string::npos)
      << run.report();
  EXPECT_EQ(num(read_json(run.path("state.json")), "page"), 14) << run.report();

  // Its Save As: the opened document with its own edit.
  EXPECT_TRUE(qpdf_checks(kept, &check)) << check << run.report();
  EXPECT_EQ(page_rotations(kept), std::vector<int>({0, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(testshell::capture("pdftotext -f 14 -l 14 '" + kept + "' -"), last_text);
}
