// The palette base over a desktop without a display: window sizes at the DPI examples, where
// windows go and how they stay on screen, what palettes.ini holds and what a hostile one gives,
// the hit test, the chrome's pixels, and the window procedure's routing of pointer, wheel, key,
// timer, touch and drop events to the palette's operations.
#include <gtest/gtest.h>

#include <cmath>

#include "fake_desktop.h"
#include "app/palettes/fields.h"
#include "foundation/seams.h"
#include "platform/gfx/surface.h"

namespace {

using testpal::FakeWindow;
using testpal::PaletteTest;
using testpal::TestPalette;
using veloui::Palette;

TEST_F(PaletteTest, WindowSizesAtTheDpiExamples) {
  struct Case {
    const char* dpi_env;  // VELO_UI_DPI, null for unset
    double ratio;         // the window's device pixel ratio
    bool compact;
    double inset;
    int w, h;
    double scale;
  };
  const Case cases[] = {
      {"144", 1.0, false, 8, 399, 539, 1.5},  // 266 x 359 DIPs x 1.5, halves away from zero
      {"144", 1.0, true, 8, 399, 521, 1.5},   // compact: 11 DIPs of title
      {"120", 2.0, false, 8, 333, 449, 1.25},  // the variable wins over the screen
      {"47", 1.0, false, 8, 266, 359, 1.0},    // out of range: the screen's
      {"601", 2.0, false, 8, 532, 718, 2.0},
      {"abc", 1.5, false, 8, 399, 539, 1.5},
      {nullptr, 1.0, false, 12, 274, 367, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi_env ? c.dpi_env : "unset");
    testenv::ScopedEnv dpi("VELO_UI_DPI", c.dpi_env ? std::optional<std::string>(c.dpi_env) : std::nullopt);
    struct RatioDesktop : testpal::FakeDesktop {
      double ratio = 1;
      std::unique_ptr<veloui::PaletteWindow> create_window(const veloui::PaletteWindowSpec& spec,
                                                           velowinui::SurfaceHooks hooks) override {
        auto w = FakeDesktop::create_window(spec, std::move(hooks));
        static_cast<FakeWindow*>(w.get())->ratio = ratio;
        return w;
      }
    } d;
    d.ratio = c.ratio;
    veloui::set_palette_desktop(&d);
    TestPalette p("annotations", "Annotations", 250, 320);
    p.compact = c.compact;
    p.inset = c.inset;
    p.create_window(1);
    ASSERT_TRUE(p.has_window());
    EXPECT_DOUBLE_EQ(p.dpi_scale(), c.scale);
    EXPECT_EQ(p.window()->rect().width(), c.w);
    EXPECT_EQ(p.window()->rect().height(), c.h);
    veloui::set_palette_desktop(&desk);
  }
}

TEST_F(PaletteTest, DefaultPlaceAndItsPendingSecondChance) {
  TestPalette p("swatches", "Swatches", 250, 280);
  p.create_window(1);
  FakeWindow* w = desk.window_of(p);
  // Right edge 16 px left of the owner's right edge, top 64 px below its top.
  EXPECT_EQ(w->r.right, desk.main.right - 16);
  EXPECT_EQ(w->r.top, desk.main.top + 64);
  EXPECT_TRUE(p.placement_pending);
  EXPECT_FALSE(w->visible);

  // An owner not yet shown: the default comes again the first time both are shown.
  TestPalette q("text", "Text", 276, 103);
  desk.main_visible = false;
  q.create_window(1);
  desk.main = {300, 200, 1500, 1000};
  desk.main_visible = true;
  q.set_visible(true);
  EXPECT_EQ(desk.window_of(q)->r.right, 1500 - 16);
  EXPECT_EQ(desk.window_of(q)->r.top, 200 + 64);
  EXPECT_FALSE(q.placement_pending);
  EXPECT_TRUE(desk.window_of(q)->visible);
  // Showing never asks for the activation; it raises the palette over its owner.
  EXPECT_EQ(desk.window_of(q)->raises, 1);
  EXPECT_TRUE(desk.focused.empty());
}

TEST_F(PaletteTest, SavedPlacesAndHostileValues) {
  struct Case {
    const char* name;
    std::string section;  // lines of the [swatches] section
    int x, y, h_dips;     // expected window top-left and content height
    bool shown;
  };
  const int def_x = 1300 - 16 - 266, def_y = 164;
  const Case cases[] = {
      {"saved", "x=300\ny=400\nvisible=1\n", 300, 400, 280, true},
      {"x without y is no position", "x=300\nvisible=1\n", def_x, def_y, 280, true},
      {"off every screen", "x=5000\ny=400\n", def_x, def_y, 280, false},
      {"partly off the left edge", "x=-100\ny=400\n", 8, 400, 280, false},
      {"below the work area", "x=300\ny=1150\n", 300, 1160 - 8 - 319, 280, false},
      {"on the band", "x=300\ny=110\n", 300, 160, 280, false},
      {"beside the band", "x=1500\ny=2\n", 1500, 8, 280, false},
      {"visible 2 counts as shown", "visible=2\n", def_x, def_y, 280, true},
      {"visible -1 is absent", "visible=-1\n", def_x, def_y, 280, false},
      {"visible -7 is absent", "visible=-7\n", def_x, def_y, 280, false},
      {"height 5000 (taller than the screen: just below the band)", "h=5000\n", def_x, 160, 1361, false},
      {"height below the minimum", "h=40\n", def_x, def_y, 241, false},
      {"height not a number", "h=tall\n", def_x, def_y, 280, false},
      {"huge numbers", "x=99999999999999\ny=-99999999999999\nh=2147483647\n", def_x, 160, 1361, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testshell::spit(ini(), "[other]\nx=1\n[swatches]\n" + c.section);
    TestPalette p("swatches", "Swatches", 250, 280);
    p.resize_height = true;
    p.min_height = 241;
    p.create_window(1);
    FakeWindow* w = desk.window_of(p);
    EXPECT_EQ(w->r.left, c.x);
    EXPECT_EQ(w->r.top, c.y);
    EXPECT_DOUBLE_EQ(p.height, c.h_dips);
    EXPECT_EQ(w->visible, c.shown);
    EXPECT_EQ(p.visible, c.shown);
    // Other sections are left alone.
    EXPECT_EQ(saved("other", "x"), 1);
  }
}

TEST_F(PaletteTest, KeepingOnScreenByWhoPlacedIt) {
  TestPalette p("pages", "Pages", 250, 340);
  p.create_window(1);
  p.set_visible(true);
  FakeWindow* w = desk.window_of(p);
  const int ww = w->r.width();
  // The program keeps it 8 DIPs inside; after the user moved it, up to 16 DIPs beyond.
  w->move(1900, 500);
  EXPECT_TRUE(p.keep_on_screen(0));
  EXPECT_EQ(w->r.left, 1920 - 8 - ww);
  w->move(1900, 500);
  EXPECT_TRUE(p.keep_on_screen(16));
  EXPECT_EQ(w->r.left, 1920 + 16 - ww);
  EXPECT_FALSE(p.keep_on_screen(16));
  // Saved where it went.
  EXPECT_EQ(saved("pages", "x"), 1920 + 16 - ww);
  EXPECT_EQ(saved("pages", "visible"), 1);
  // Two screens: it stays on the one it is on.
  desk.screens.push_back({1920, 0, 3840, 1080});
  desk.works.push_back({1920, 0, 3840, 1040});
  w->move(3000, 1000);
  EXPECT_TRUE(p.keep_on_screen(0));
  EXPECT_EQ(w->r.top, 1040 - 8 - w->r.height());
  EXPECT_GT(w->r.left, 1920);
}

TEST_F(PaletteTest, ShownMovedAndHiddenLeavesItsLastPlace) {
  TestPalette p("info", "Info", 180, 48);
  p.create_window(1);
  p.set_visible(true);
  FakeWindow* w = desk.window_of(p);
  w->move(400, 500);
  EXPECT_EQ(w->timers.count(veloui::kSavePlacementTimer), 1u);
  w->tick(veloui::kSavePlacementTimer);
  EXPECT_EQ(saved("info", "x"), 400);
  w->move(420, 530);
  p.set_visible(false);
  EXPECT_EQ(saved("info", "x"), 420);
  EXPECT_EQ(saved("info", "y"), 530);
  EXPECT_EQ(veloui::ini_read_string(ini(), "info", "visible", ""), "0");
  EXPECT_EQ(p.calls, (std::vector<std::string>{"show", "hide"}));
}

TEST_F(PaletteTest, UserSizeWinsAndResetBringsTheDefaultsBack) {
  testshell::spit(ini(), "[annotations]\nx=200\ny=300\nw=999\nh=500\nnotecolor=FF0000\n");
  TestPalette p("annotations", "Annotations", 250, 320);
  p.resize_height = true;
  p.min_height = 161;
  p.create_window(1);
  EXPECT_TRUE(p.user_sized);
  EXPECT_DOUBLE_EQ(p.height, 500);
  EXPECT_DOUBLE_EQ(p.width, 250);  // only the height is the user's
  p.set_content_size(260, 400);
  EXPECT_DOUBLE_EQ(p.width, 260);
  EXPECT_DOUBLE_EQ(p.height, 500);
  int resets = 0;
  std::string reset_key;
  veloui::set_palette_reset_hook([&](const std::string& k) {
    ++resets;
    reset_key = k;
  });
  p.reset_placement();
  veloui::set_palette_reset_hook(nullptr);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(reset_key, "annotations");
  // Every key of the section went, the note colour too; the new place is written again.
  EXPECT_EQ(veloui::ini_read(ini(), "annotations", "notecolor"), std::nullopt);
  EXPECT_EQ(veloui::ini_read(ini(), "annotations", "h"), std::nullopt);
  EXPECT_EQ(saved("annotations", "x"), 1300 - 16 - 276);
  EXPECT_EQ(saved("annotations", "visible"), 1);
  EXPECT_FALSE(p.user_sized);
  EXPECT_DOUBLE_EQ(p.height, 400);  // what the palette itself last asked for
}

TEST_F(PaletteTest, HitTest) {
  struct Case {
    double scale;
    bool compact;
    bool grip;
    double x, y;
    int hit;
  };
  const Case cases[] = {
      // 96 DPI, a window 266 wide: close x 5..17 on the first 23 rows.
      {1.0, false, false, 5, 0, veloui::kHitClose},
      {1.0, false, false, 17, 22, veloui::kHitClose},
      {1.0, false, false, 18, 10, veloui::kHitTitle},
      {1.0, false, false, 4, 10, veloui::kHitTitle},
      {1.0, false, false, 17, 23, veloui::kHitContent},
      {1.0, false, false, 266 - 18, 10, veloui::kHitMenu},
      {1.0, false, false, 266 - 6, 10, veloui::kHitMenu},
      {1.0, false, false, 266 - 5, 10, veloui::kHitTitle},
      {1.0, false, false, 100, -1, veloui::kHitContent},
      // 150 %: a window 399 wide, the menu button x 371..390 on the first 35 rows.
      {1.5, false, false, 371, 34, veloui::kHitMenu},
      {1.5, false, false, 390, 0, veloui::kHitMenu},
      {1.5, false, false, 370, 5, veloui::kHitTitle},
      {1.5, false, false, 391, 5, veloui::kHitTitle},
      {1.5, false, false, 380, 35, veloui::kHitContent},
      // Compact: close x 4..13 of 11 rows, no menu.
      {1.0, true, false, 4, 10, veloui::kHitClose},
      {1.0, true, false, 14, 5, veloui::kHitTitle},
      {1.0, true, false, 266 - 10, 5, veloui::kHitTitle},
      {1.0, true, false, 100, 11, veloui::kHitContent},
      // The grip: the 15 x 15 corner, only on resizable palettes.
      {1.0, false, true, 265, 358, veloui::kHitGrip},
      {1.0, false, true, 251, 344, veloui::kHitGrip},
      {1.0, false, true, 250, 358, veloui::kHitContent},
      {1.0, false, false, 265, 358, veloui::kHitContent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << (c.compact ? " compact" : "") << " " << c.x << "," << c.y);
    testenv::ScopedEnv dpi("VELO_UI_DPI", std::to_string(int(c.scale * 96)));
    TestPalette p("hit", "Hit", 250, 320);
    p.compact = c.compact;
    p.resize_height = c.grip;
    p.create_window(1);
    if (c.scale == 1.0 && !c.compact) {
      ASSERT_EQ(p.window()->rect().height(), 359);
    }
    EXPECT_EQ(p.hit_test(c.x, c.y), c.hit);
  }
}

// Light chrome colours where they go, read back from the painted window.
TEST_F(PaletteTest, ChromePixels) {
  TestPalette p("swatches", "Swatches", 250, 280);
  p.resize_height = true;
  p.create_window(1);
  const int w = p.window()->rect().width(), h = p.window()->rect().height();
  auto s = gfx::RasterSurface::make(w, h);
  p.paint(s->canvas(), w, h);
  auto rgb = [&](int x, int y) { return s->rgba_at(x, y) >> 8; };
  EXPECT_EQ(rgb(100, 6), 0xDCDCDCu);                        // title bar
  EXPECT_EQ(rgb(100, 22), 0xC4C4C4u);                       // the line under it
  EXPECT_EQ(rgb(100, 200), 0xECECECu);                      // background
  EXPECT_NE(rgb(11, 11), 0xDCDCDCu);                        // the close cross's centre
  EXPECT_EQ(rgb(w - 15, 8), 0x1A1A1Au);                    // a menu bar
  // The border: black at 0x33 over the background, one pixel all round.
  const std::uint32_t edge = rgb(100, h - 1);
  EXPECT_NEAR(int(edge >> 16), int(0xEC * (1 - 0.2)), 2);
  EXPECT_EQ(rgb(100, h - 2), 0xECECECu);
  EXPECT_NE(rgb(w - 7, h - 7), 0xECECECu);  // a grip line
  EXPECT_EQ(p.of("draw").size(), 1u);
  // Hovering the close button draws its cross in the accent.
  p.hover_button = 1;
  p.paint(s->canvas(), w, h);
  EXPECT_GT(rgb(11, 11) & 0xFF, 0xC0u);
  EXPECT_LT(rgb(11, 11) >> 16, 0x80u);
}

TEST_F(PaletteTest, PointerRouting) {
  TestPalette p("route", "Route", 250, 320);
  p.create_window(1);
  p.set_visible(true);
  FakeWindow* w = desk.window_of(p);
  p.calls.clear();
  // A press in the content: content DIPs (client - 8, client - 31), capture, then the release.
  w->pointer(0, 58, 81);
  EXPECT_TRUE(w->captured);
  EXPECT_TRUE(p.pressed);
  w->pointer(1, 60, 90, 0);
  w->pointer(2, 62, 91);
  EXPECT_FALSE(w->captured);
  EXPECT_EQ(p.calls, (std::vector<std::string>{"down 50,50 1", "drag 52,59", "up 54,60"}));
  // A double click: clicks 1 then 2.
  p.calls.clear();
  w->pointer(0, 58, 81);
  w->pointer(2, 58, 81);
  w->pointer(0, 58, 81, 1, 2);
  w->pointer(2, 58, 81);
  EXPECT_EQ(p.of("down"), (std::vector<std::string>{"down 50,50 1", "down 50,50 2"}));
  // Right clicks: on the title bar or a button nothing, in the content the palette's.
  p.calls.clear();
  w->click(100, 10, 2);
  w->click(8, 8, 2);
  w->click(58, 81, 2);
  EXPECT_EQ(p.calls, (std::vector<std::string>{"right 50,50"}));
  // Moves without a press: the palette's move, and the hovered button repaints.
  p.calls.clear();
  const int before = w->invalidations;
  w->pointer(1, 10, 10, 0);
  EXPECT_EQ(p.hover_button, 1);
  EXPECT_GT(w->invalidations, before);
  w->pointer(4, -1, -1, 0);
  EXPECT_EQ(p.hover_button, 0);
  EXPECT_EQ(p.calls, (std::vector<std::string>{"move 2,-21", "leave"}));
  // The welcome overlay goes before any press.
  int dismissed = 0;
  veloui::ui_state().dismiss_welcome = [&] { ++dismissed; };
  w->click(58, 81);
  veloui::ui_state().dismiss_welcome = nullptr;
  EXPECT_EQ(dismissed, 1);
}

TEST_F(PaletteTest, FocusGoesBackToTheMainWindowAfterAClick) {
  TestPalette p("focus", "Focus", 250, 320);
  p.create_window(1);
  p.set_visible(true);
  FakeWindow* w = desk.window_of(p);
  int hooked = 0;
  veloui::set_palette_focus_hook([&] { ++hooked; });
  w->click(58, 81);
  EXPECT_TRUE(w->focused);
  ASSERT_EQ(w->posted.size(), 2u);  // after the press and after the release
  EXPECT_EQ(w->posted[0].message, veloui::kFocusReturnMessage);
  w->deliver_posts();
  EXPECT_EQ(desk.focused, (std::vector<velowinui::WindowId>{1, 1}));
  EXPECT_EQ(hooked, 2);
  // Not while a text field edits, nor while a palette holds the pointer.
  veloui::PaletteTextField field;
  field.begin_edit("x");
  w->click(58, 81);
  w->deliver_posts();
  field.end_edit();
  w->pointer(0, 58, 81);
  w->deliver_posts();
  w->pointer(2, 58, 81);
  EXPECT_EQ(desk.focused.size(), 2u);
  w->deliver_posts();
  EXPECT_EQ(desk.focused.size(), 3u);
  // A palette that never takes the focus posts nothing.
  TestPalette q("quiet", "Quiet", 100, 100);
  q.no_activate = true;
  q.create_window(1);
  desk.window_of(q)->click(30, 50);
  EXPECT_TRUE(desk.window_of(q)->posted.empty());
  EXPECT_FALSE(desk.window_of(q)->focused);
  veloui::set_palette_focus_hook(nullptr);
}

TEST_F(PaletteTest, TitleBarMovesAndCloseHides) {
  TestPalette p("move", "Move", 250, 320);
  p.create_window(1);
  p.set_visible(true);
  FakeWindow* w = desk.window_of(p);
  const velowinui::PixelRect r0 = w->r;
  // No window manager: the window follows the pointer to the release.
  w->pointer(0, 100, 10);
  EXPECT_EQ(w->system_moves, 1);
  w->pointer(1, 150, 40, 0);  // the window moved: the same screen point is (100, 10) again
  EXPECT_EQ(w->r.left, r0.left + 50);
  EXPECT_EQ(w->r.top, r0.top + 30);
  w->pointer(2, 100, 10);
  EXPECT_FALSE(w->captured);
  EXPECT_EQ(saved("move", "x"), r0.left + 50);
  EXPECT_TRUE(p.of("down").empty());
  // Dragged beyond the screen's edge, it may stand 16 DIPs out at the end of the move.
  w->pointer(0, 100, 10);
  w->pointer(1, 100 + (1920 - r0.left), 10, 0);
  w->pointer(2, 100 + (1920 - r0.left), 10);
  EXPECT_EQ(w->r.right, 1920 + 16);
  // With a window manager the move is its; it ends when the window rests.
  w->wm = true;
  w->pointer(0, 100, 10);
  EXPECT_TRUE(p.system_move);
  w->move(500, 500);
  EXPECT_EQ(w->timers.count(veloui::kMoveEndTimer), 1u);
  w->tick(veloui::kMoveEndTimer);
  EXPECT_FALSE(p.system_move);
  EXPECT_EQ(saved("move", "x"), 500);
  // The close button hides it.
  w->click(10, 10);
  EXPECT_FALSE(w->visible);
  EXPECT_FALSE(p.visible);
}

TEST_F(PaletteTest, GripResizes) {
  struct Case {
    const char* name;
    bool both;
    int dx, dy;  // pointer movement from the press
    int w, h;    // expected window size
  };
  const Case cases[] = {
      {"height only never changes the width", false, 40, 60, 266, 359 + 60},
      {"both ways", true, 40, 60, 266 + 40, 359 + 60},
      {"down to the minimum", true, -500, -500, 16 + 100, 39 + 150},
      {"up to 8 DIPs inside the work area", true, 3000, 3000, 1920 - 8 - 200, 1160 - 8 - 200},
      {"less than half a pixel does nothing", true, 0, 0, 266, 359},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veloui::ini_delete_section(ini(), "grip");
    TestPalette p("grip", "Grip", 250, 320);
    p.resize_height = !c.both;
    p.resize_both = c.both;
    p.min_width = 100;
    p.min_height = 150;
    p.create_window(1);
    p.set_visible(true);
    FakeWindow* w = desk.window_of(p);
    w->move(200, 200);
    w->pointer(1, 260, 352, 0);
    EXPECT_EQ(w->cursor, c.both ? velowinui::kCursorSizeNWSE : velowinui::kCursorSizeNS);
    w->pointer(0, 260, 352);
    EXPECT_TRUE(p.resizing);
    w->pointer(1, 260 + c.dx, 352 + c.dy, 0);
    w->pointer(2, 260 + c.dx, 352 + c.dy);
    EXPECT_FALSE(p.resizing);
    EXPECT_EQ(w->r.width(), c.w);
    EXPECT_EQ(w->r.height(), c.h);
    if (c.dx != 0) {
      EXPECT_TRUE(p.user_sized);
      EXPECT_EQ(saved("grip", "h"), c.h - 39);
    }
    EXPECT_DOUBLE_EQ(p.height, c.h - 39);
    EXPECT_TRUE(p.of("down").empty());
  }
}

TEST_F(PaletteTest, WheelKeysAndTimers) {
  TestPalette p("keys", "Keys", 250, 320);
  p.create_window(1);
  FakeWindow* w = desk.window_of(p);
  // One notch: lines x 16 DIPs; lines outside 1 to 100 count as 3.
  for (const auto& [lines, want] : std::vector<std::pair<int, const char*>>{{3, "48"}, {0, "48"}, {5, "80"}, {101, "48"}}) {
    desk.lines = lines;
    p.calls.clear();
    w->hooks.wheel(58, 81, 120, false, 0);
    EXPECT_EQ(p.calls, (std::vector<std::string>{std::string("wheel 50,50 ") + want + ",0"})) << lines;
  }
  p.calls.clear();
  EXPECT_FALSE(w->hooks.wheel(58, 81, 120, true, 0));
  velowinui::ShellMessage key;
  key.message = velowinui::WM_KEYDOWN;
  key.wparam = 'A';
  desk.keys[velowinui::VK_CONTROL] = true;
  EXPECT_FALSE(w->hooks.key(key));
  // Ctrl+A while a field edits selects its text and goes no further.
  veloui::PaletteTextField field;
  field.begin_edit("abc");
  field.select_all = false;
  EXPECT_TRUE(w->hooks.key(key));
  EXPECT_TRUE(field.select_all);
  field.end_edit();
  desk.keys[velowinui::VK_CONTROL] = false;
  velowinui::ShellMessage ch;
  ch.message = velowinui::WM_CHAR;
  ch.wparam = 0xE9;
  EXPECT_TRUE(w->hooks.key(ch));
  EXPECT_EQ(p.calls, (std::vector<std::string>{"key 65 ctrl", "char 233"}));
  // Auto-repeat: at once, then after 500 ms, then every 100 ms, until the release.
  int runs = 0;
  p.start_auto_repeat([&] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(w->timers.at(veloui::kAutoRepeatTimer).first, 500u);
  w->tick(veloui::kAutoRepeatTimer);
  EXPECT_EQ(w->timers.at(veloui::kAutoRepeatTimer).first, 100u);
  w->tick(veloui::kAutoRepeatTimer);
  EXPECT_EQ(runs, 3);
  w->pointer(2, 58, 81);
  EXPECT_EQ(w->timers.count(veloui::kAutoRepeatTimer), 0u);
  // A palette's own timers reach it.
  p.set_timer(7, 30);
  w->tick(7);
  EXPECT_EQ(p.of("timer"), (std::vector<std::string>{"timer 7"}));
}

TEST_F(PaletteTest, AFaultInAPaletteIsReportedAndThePaletteGoesOn) {
  TestPalette p("faulty", "Faulty", 250, 320);
  p.create_window(1);
  FakeWindow* w = desk.window_of(p);
  p.throw_on_down = true;
  EXPECT_NO_THROW(w->pointer(0, 58, 81));
  p.throw_on_down = false;
  w->pointer(2, 58, 81);
  w->click(58, 81);
  EXPECT_EQ(p.of("down"), (std::vector<std::string>{"down 50,50 1"}));
}

TEST_F(PaletteTest, TouchOnTheChromeIsMouseInputAndInTheContentAGesture) {
  TestPalette p("touch", "Touch", 250, 320);
  p.create_window(1);
  p.set_visible(true);
  FakeWindow* w = desk.window_of(p);
  // On the close button: not used, so the toolkit makes mouse input of it.
  EXPECT_FALSE(w->pointer(0, 10, 10, 1, 1, 1, 7));
  EXPECT_TRUE(p.touch->pass_through);
  // In the content: a tap becomes a press and a release at the point.
  EXPECT_TRUE(w->pointer(0, 58, 81, 1, 1, 1, 8));
  EXPECT_FALSE(p.touch->pass_through);
  EXPECT_EQ(w->timers.count(veloui::kTouchHoldTimer), 1u);
  EXPECT_TRUE(w->pointer(2, 58, 81, 1, 1, 1, 8));
  EXPECT_EQ(p.calls, (std::vector<std::string>{"show", "down 50,50 1", "up 50,50"}));
  // A pan scrolls by wheel deltas.
  p.calls.clear();
  w->pointer(0, 58, 181, 1, 1, 1, 9);
  w->pointer(1, 58, 161, 0, 1, 1, 9);
  w->pointer(2, 58, 161, 1, 1, 1, 9);
  EXPECT_EQ(p.of("wheel"), (std::vector<std::string>{"wheel 50,150 -20,0"}));
}

TEST_F(PaletteTest, DropsAskThePaletteAndHighlight) {
  TestPalette p("drop", "Drop", 250, 320);
  p.accept_files = true;
  p.create_window(1);
  FakeWindow* w = desk.window_of(p);
  const std::vector<std::string> files = {"/tmp/a.pdf", "/tmp/b c.png", "/tmp/z"};
  EXPECT_TRUE(w->hooks.drag(0, files, 10, 10));
  EXPECT_TRUE(w->hooks.drag(1, files, 12, 12));
  w->hooks.drop(files, 12, 12);
  EXPECT_EQ(p.calls, (std::vector<std::string>{"highlight on", "highlight off", "drop /tmp/a.pdf /tmp/b c.png /tmp/z"}));
  // Leaving turns the highlight off; a refusing palette is never highlighted nor given files.
  p.calls.clear();
  w->hooks.drag(0, files, 10, 10);
  w->hooks.drag(2, {}, -1, -1);
  p.refuse_drop = true;
  EXPECT_FALSE(w->hooks.drag(0, files, 10, 10));
  w->hooks.drop(files, 12, 12);
  // No files (text dragged): refused.
  p.refuse_drop = false;
  EXPECT_FALSE(w->hooks.drag(0, {}, 10, 10));
  EXPECT_EQ(p.calls, (std::vector<std::string>{"highlight on", "highlight off"}));
  // A window destroyed during a drag reaches the palette no more.
  w->hooks.drag(0, files, 10, 10);
  velowinui::SurfaceHooks kept = w->hooks;
  p.destroy_window();
  p.calls.clear();
  kept.drop(files, 1, 1);
  EXPECT_FALSE(kept.drag(1, files, 1, 1));
  EXPECT_TRUE(p.calls.empty());
}

TEST_F(PaletteTest, TitleBarMenu) {
  // A key no real palette has: the reset finds its palette by key among every palette the
  // process made (other tests make the real Text palette).
  TestPalette p("titlebar-menu", "Text", 276, 103);
  p.create_window(1);
  p.set_visible(true);
  FakeWindow* w = desk.window_of(p);
  auto item = [](int id, const char* label, bool checked, bool enabled, std::uint32_t swatch = 0) {
    veloui::PaletteMenuItem i;
    i.id = id;
    i.label = label;
    i.checked = checked;
    i.enabled = enabled;
    i.swatch = swatch;
    return i;
  };
  veloui::PaletteMenuItem more = item(0, "More", false, false);
  more.children.push_back(item(6, "Inside", false, true));
  p.items = {item(5, "Fish & Chips", true, true), item(0, "A header", false, true), item(0, nullptr, false, true), more,
             item(8, "Red", false, false, 0xFF0000)};
  desk.menu_answer = 40005;
  w->click(w->r.width() - 10, 10);
  EXPECT_EQ(desk.last_menu,
            (std::vector<std::string>{"40005:Fish && Chips", "0:A header (grayed)", "-", ">More (grayed)", "40008:Red (grayed)",
                                      "-", "1040000:Close Text", "-", "1040001:Reset Text Palette\xE2\x80\xA6"}));
  // Under the title bar, its right edge on the menu button's.
  EXPECT_EQ(desk.last_menu_at, (std::vector<int>{w->r.right - 5, w->r.top + 23, int(velowinui::kPopupRightAlign)}));
  EXPECT_EQ(p.of("menu"), (std::vector<std::string>{"menu 5"}));
  // Dismissed: nothing. Close: hidden.
  desk.menu_answer = 0;
  w->click(w->r.width() - 10, 10);
  EXPECT_EQ(p.of("menu").size(), 1u);
  desk.menu_answer = 1040000;
  w->click(w->r.width() - 10, 10);
  EXPECT_FALSE(p.visible);
  // Reset asks the shell first; its answer may come later and still finds the palette.
  p.set_visible(true);
  std::function<void()> later;
  std::string asked;
  veloui::set_palette_reset_request_hook([&](const std::string& title, std::function<void()> reset) {
    asked = title;
    later = std::move(reset);
  });
  w->move(50, 600);
  desk.menu_answer = 1040001;
  w->click(w->r.width() - 10, 10);
  EXPECT_EQ(asked, "Text");
  EXPECT_EQ(w->r.left, 50);
  later();
  EXPECT_EQ(w->r.right, 1300 - 16);
  veloui::set_palette_reset_request_hook(nullptr);
}

TEST_F(PaletteTest, ContentRectangles) {
  testenv::ScopedEnv dpi("VELO_UI_DPI", "144");
  TestPalette p("rects", "Rects", 250, 320);
  p.create_window(1);
  p.window()->move(100, 200);
  EXPECT_EQ(p.content_rect_json(10, 20, 30, 40), "[127,277,45,60]");
  EXPECT_EQ(p.content_rect_json(10, -50, 30, 40), "null");  // scrolled out above
  EXPECT_EQ(p.content_rect_json(10, 400, 30, 40), "null");  // below the content
}

}  // namespace
