// A desktop without a display for the palettes' tests: one main window, screens with work areas,
// windows that keep what they are told, posted messages and timers that the test delivers, and
// a pop-up menu that answers what the test chose. A TestPalette records every operation the
// window procedure calls.
#pragma once

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/palettes/desktop.h"
#include "app/palettes/palette.h"
#include "app/palettes/palettes_ini.h"
#include "common/scoped_env.h"
#include "common/shell.h"

namespace testpal {

using velowinui::PixelRect;

// A window that is only state: the setters store or count, and the test reads the fields. Input
// comes in through pointer(), tick() and deliver_posts(), which call the hooks handed over at
// creation, on the test's own thread. Of the overridden operations only move() calls back into the
// palette by itself.
struct FakeWindow : veloui::PaletteWindow {
  PixelRect r;
  bool visible = false, is_enabled = true, captured = false, focused = false, tool = true;
  // Device pixels per logical unit: pointer() divides client pixels by it, so 2.0 turns a press at
  // pixel 100 into 50.
  double ratio = 1.0;
  bool wm = false;  // a window manager takes system moves
  int invalidations = 0, raises = 0, system_moves = 0;
  std::string title, tooltip;
  std::int32_t cursor = -1;
  velowinui::WindowId owner_id = 0;
  std::uint64_t id = 0;
  // Interval in milliseconds and whether it repeats, by timer id. No clock runs here: a timer
  // fires when the test calls tick().
  std::map<std::uint64_t, std::pair<unsigned, bool>> timers;
  std::vector<velowinui::ShellMessage> posted;
  velowinui::SurfaceHooks hooks;

  PixelRect rect() const override { return r; }
  // Keeps the size and sends WM_MOVE before returning, so the palette's handler runs inside this
  // call and already sees the new rectangle.
  void move(int x, int y) override {
    const int w = r.width(), h = r.height();
    r = PixelRect{x, y, x + w, y + h};
    velowinui::ShellMessage m;
    m.message = velowinui::WM_MOVE;
    if (hooks.message) hooks.message(m);
  }
  void resize(int w, int h) override { r = PixelRect{r.left, r.top, r.left + w, r.top + h}; }
  void show(bool on) override { visible = on; }
  bool shown() const override { return visible; }
  void enable(bool on) override { is_enabled = on; }
  bool enabled() const override { return is_enabled; }
  void raise() override { ++raises; }
  void invalidate() override { ++invalidations; }
  double device_scale() const override { return ratio; }
  void set_title(const std::string& t) override { title = t; }
  void set_cursor(std::int32_t shape) override { cursor = shape; }
  void set_tooltip(const std::string& text) override { tooltip = text; }
  void capture(bool on) override { captured = on; }
  bool capturing() const override { return captured; }
  void focus() override { focused = true; }
  bool has_focus() const override { return focused; }
  // The attempt is counted whatever the answer. With wm at its default of false the move is
  // declined, which lets a test follow the path without a window manager.
  bool start_system_move() override {
    ++system_moves;
    return wm;
  }
  // Setting an id that is already running replaces its interval and repeat flag, as the map holds
  // one entry per id.
  void set_timer(std::uint64_t t, unsigned ms, bool repeat) override { timers[t] = {ms, repeat}; }
  void kill_timer(std::uint64_t t) override { timers.erase(t); }
  // Only queued: the message reaches the palette at the next deliver_posts(), so a test can look
  // at the state between the post and its handling.
  bool post(const velowinui::ShellMessage& m) override {
    posted.push_back(m);
    return true;
  }
  bool set_owner(velowinui::WindowId o) override {
    owner_id = o;
    return true;
  }
  velowinui::WindowId owner() const override { return owner_id; }
  std::uint64_t native() const override { return id; }
  // Derived from the owner id so that a test can predict it: owner 1 gives 0x101, and no owner
  // gives 0.
  std::uint64_t owner_native() const override { return owner_id ? 0x100 + std::uint64_t(owner_id) : 0; }
  bool tool_window() const override { return tool; }

  // The window procedure as the window layer calls it.
  bool pointer(int phase, double x, double y, int button = 1, int clicks = 1, int kind = 0, int touch_id = 0) {
    // Takes client pixels and fills in both coordinate systems: the position is divided by the
    // ratio, the screen position is not. With a ratio of 2 and a window at left 300, x = 100
    // becomes p.x = 50 and screen_x = 400. Phase 0 is a press, 1 a move and 2 a release, as
    // click() and drag() use them.
    velowinui::SurfacePointer p;
    p.phase = phase;
    p.x = x / ratio;
    p.y = y / ratio;
    p.button = button;
    p.clicks = clicks;
    p.kind = kind;
    p.id = touch_id;
    p.screen_x = r.left + int(x);
    p.screen_y = r.top + int(y);
    // The hook's own answer is passed on; a window without a pointer hook answers false.
    return hooks.pointer && hooks.pointer(p);
  }
  // Client pixels.
  void click(double x, double y, int button = 1) {
    pointer(0, x, y, button);
    pointer(2, x, y, button);
  }
  void drag(double x0, double y0, double x1, double y1) {
    // Press, two moves and a release, so the palette sees a point on the way as well as the end:
    // from 0,0 to 100,40 the moves are at 50,20 and 100,40. The moves carry button 0, the press
    // and release the default button 1.
    pointer(0, x0, y0);
    pointer(1, (x0 + x1) / 2, (y0 + y1) / 2, 0);
    pointer(1, x1, y1, 0);
    pointer(2, x1, y1);
  }
  void tick(std::uint64_t timer) {
    velowinui::ShellMessage m;
    m.message = velowinui::WM_TIMER;
    m.wparam = timer;
    // A one-shot timer is removed before its message goes out, so a handler that sets the same id
    // again keeps its new timer. The timer must be running: at() throws for an unknown id, which
    // fails a test that ticks a timer never set or already killed.
    if (!timers.at(timer).second) timers.erase(timer);
    hooks.message(m);
  }
  void deliver_posts() {
    std::vector<velowinui::ShellMessage> queue;
    // The queue is emptied before anything is delivered. A message posted by a handler therefore
    // waits for the next call, and a handler that posts to itself each time cannot loop here.
    queue.swap(posted);
    for (const auto& m : queue) hooks.message(m);
  }
};

// Stands for the whole desktop, with one main window whose id is 1; every other id counts as
// missing. Tests change the fields directly to move the main window, add screens, hold keys or
// choose a menu answer, and the next query sees the change.
struct FakeDesktop : veloui::PaletteDesktop {
  PixelRect main{100, 100, 1300, 900};
  bool main_visible = true;
  PixelRect band{100, 100, 1300, 160};
  std::vector<PixelRect> screens{{0, 0, 1920, 1200}};
  // Goes with screens by index: an entry added to one needs its partner in the other, as
  // work_area_at() picks by screen and answers with the work area at the same place.
  std::vector<PixelRect> works{{0, 0, 1920, 1160}};
  int lines = 3;
  std::map<int, bool> keys;
  // Pointers without ownership, in the order of creation. Each window belongs to the caller of
  // create_window() and its entry stays in the list after the window is destroyed, so use one only
  // while its palette still holds it.
  std::vector<FakeWindow*> windows;
  std::vector<velowinui::WindowId> focused;
  std::uint32_t menu_answer = 0;
  std::vector<std::string> last_menu;  // "id:text" per item, "-" for separators, ">text" submenus
  std::vector<int> last_menu_at;
  std::uint64_t next_id = 0x400001;

  std::unique_ptr<veloui::PaletteWindow> create_window(const veloui::PaletteWindowSpec& spec,
                                                       velowinui::SurfaceHooks hooks) override {
    // The new window takes its rectangle, owner and title from the spec and starts hidden, until
    // show() is called. The ids count up from next_id, so no two windows of one desktop share a
    // native id.
    auto w = std::make_unique<FakeWindow>();
    w->r = spec.rect;
    w->owner_id = spec.owner;
    w->title = spec.title;
    w->id = next_id++;
    w->hooks = std::move(hooks);
    windows.push_back(w.get());
    return w;
  }
  bool window_exists(velowinui::WindowId o) override { return o == 1; }
  PixelRect window_rect(velowinui::WindowId o) override { return o == 1 ? main : PixelRect{}; }
  bool window_visible(velowinui::WindowId o) override { return o == 1 && main_visible; }
  // Empty when the main window is hidden, even though window_rect() still gives its rectangle.
  PixelRect window_band(velowinui::WindowId o) override { return o == 1 && main_visible ? band : PixelRect{}; }
  bool work_area_at(const PixelRect& rect, PixelRect* work) override {
    // The screen with the largest overlap wins, the earlier one on a tie. With a second screen
    // from 1920 to 3840, a rectangle from 1800 to 2100 and 200 high covers 120 * 200 = 24000 on
    // the first and 180 * 200 = 36000 on the second, so the second work area is given.
    long long best = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
      const long long w = std::min(rect.right, screens[i].right) - std::max(rect.left, screens[i].left);
      const long long h = std::min(rect.bottom, screens[i].bottom) - std::max(rect.top, screens[i].top);
      // Both sides are checked before multiplying, because two negative overlaps would give a
      // positive product for a screen that the rectangle misses in both directions. Merely
      // touching an edge is a width of 0 and does not count.
      if (w > 0 && h > 0 && w * h > best) {
        best = w * h;
        *work = works[i];
      }
    }
    // False means that the rectangle lies on no screen; *work is then left as the caller had it.
    return best > 0;
  }
  PixelRect window_work_area(velowinui::WindowId) override { return works.front(); }
  void focus_window(velowinui::WindowId o) override { focused.push_back(o); }
  // A key the test has not set reads as up, since the map creates a missing entry as false.
  bool key_down(int vk) override { return keys[vk]; }
  int wheel_lines() override { return lines; }
  unsigned double_click_ms() override { return 500; }
  std::uint32_t popup_menu(const velowinui::MenuModel& menu, int x, int y, unsigned flags) override {
    // Only the latest menu is kept. A grayed item with id 12 and text Close is recorded as
    // "12:Close (grayed)"; a submenu gives one line with its title, and its own items are not
    // listed.
    last_menu.clear();
    for (const velowinui::MenuItem& i : menu.items())
      last_menu.push_back(i.separator ? std::string("-")
                          : i.submenu ? ">" + i.text + (i.grayed ? " (grayed)" : "")
                                      : std::to_string(i.id) + ":" + i.text + (i.grayed ? " (grayed)" : ""));
    last_menu_at = {x, y, int(flags)};
    // Returns at once with the answer set beforehand, so the test must set menu_answer before the
    // click that opens the menu.
    return menu_answer;
  }
  // The cast is unchecked, so the palette's window must have come from this desktop. A palette
  // without a window gives null.
  FakeWindow* window_of(const veloui::Palette& p) { return static_cast<FakeWindow*>(p.window()); }
};

// Records the operations the window procedure calls.
struct TestPalette : veloui::Palette {
  using veloui::Palette::Palette;
  std::vector<std::string> calls;
  std::string tip;
  std::vector<veloui::PaletteMenuItem> items;
  bool refuse_drop = false;
  bool throw_on_down = false;
  int key_handled = 0;

  static std::string pt(double x, double y) {
    // Rounds to whole pixels so that the recorded text does not depend on small fractions left by
    // the scale: 12.6 and 7.2 become "13,7".
    return std::to_string(int(std::lround(x))) + "," + std::to_string(int(std::lround(y)));
  }
  void draw(gfx::Canvas&, double, bool) override { calls.push_back("draw"); }
  void on_mouse_down(double x, double y, int clicks) override {
    // Thrown before the call is recorded, so a failed press leaves no "down" entry.
    if (throw_on_down) throw std::runtime_error("a palette's own fault");
    calls.push_back("down " + pt(x, y) + " " + std::to_string(clicks));
  }
  void on_mouse_drag(double x, double y) override { calls.push_back("drag " + pt(x, y)); }
  void on_mouse_up(double x, double y) override { calls.push_back("up " + pt(x, y)); }
  void on_capture_lost() override { calls.push_back("lost"); }
  void on_mouse_move(double x, double y) override { calls.push_back("move " + pt(x, y)); }
  void on_mouse_leave() override { calls.push_back("leave"); }
  void on_right_click(double x, double y) override { calls.push_back("right " + pt(x, y)); }
  // The wheel distance is written through pt() as well, so it is followed by ",0": a turn of -120
  // at 60,150 is "wheel 60,150 -120,0".
  void on_wheel(double x, double y, double d) override { calls.push_back("wheel " + pt(x, y) + " " + pt(d, 0)); }
  bool on_key_down(int vk, bool shift, bool ctrl) override {
    calls.push_back("key " + std::to_string(vk) + (shift ? " shift" : "") + (ctrl ? " ctrl" : ""));
    // The count is not used up: any value above 0 makes every later key handled until the test
    // sets it back. The key is recorded either way.
    return key_handled > 0;
  }
  bool on_char(int unit) override {
    calls.push_back("char " + std::to_string(unit));
    return true;
  }
  void on_drop_files(const std::vector<std::string>& paths) override {
    std::string s = "drop";
    for (const auto& p : paths) s += " " + p;
    calls.push_back(s);
  }
  void set_drop_highlight(bool on) override { calls.push_back(on ? "highlight on" : "highlight off"); }
  // An empty list is refused even when refuse_drop is false.
  bool accepts_drop(const std::vector<std::string>& paths) override { return !refuse_drop && !paths.empty(); }
  void on_hide() override { calls.push_back("hide"); }
  void on_show() override { calls.push_back("show"); }
  void on_timer(int id) override { calls.push_back("timer " + std::to_string(id)); }
  std::string tooltip_at(double, double) override { return tip; }
  std::vector<veloui::PaletteMenuItem> menu_items() override { return items; }
  void on_menu_command(int id) override { calls.push_back("menu " + std::to_string(id)); }

  // Only the calls of one kind (their first word).
  std::vector<std::string> of(const std::string& word) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind(word, 0) == 0) out.push_back(c);
    return out;
  }
};

// A fresh palettes.ini and the fake desktop for each test.
class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testshell::temp_dir("velo-palette");
    // The variable is set before the remembered ini path is forgotten, so that the next look-up
    // finds this test's folder and not one from an earlier test.
    data_ = std::make_unique<testenv::ScopedEnv>("XDG_DATA_HOME", dir_);
    dpi_ = std::make_unique<testenv::ScopedEnv>("VELO_UI_DPI", std::nullopt);
    veloui::forget_palettes_ini_path();
    veloui::set_palette_desktop(&desk);
  }
  void TearDown() override {
    // The desktop is taken away first, as desk dies with the fixture and must not stay installed.
    // Palettes local to the test body are already gone by now, so they could still use it while
    // closing.
    veloui::set_palette_desktop(nullptr);
    veloui::forget_palettes_ini_path();
    data_.reset();
    dpi_.reset();
    testshell::remove_dir(dir_);
  }
  const std::string& ini() { return veloui::palettes_ini_path(); }
  // kIniNoValue is the fallback, so a test can tell a key that was never written from a stored 0.
  int saved(const std::string& key, const char* name) { return veloui::ini_read_int(ini(), key, name, veloui::kIniNoValue); }
  FakeDesktop desk;
  std::string dir_;
  std::unique_ptr<testenv::ScopedEnv> data_, dpi_;
};

}  // namespace testpal
