// The window layer behind the palettes: each palette window is an owned, frameless tool-window
// surface that shows without taking the activation.
#include "app/palettes/desktop.h"

#include "app/frame/frame.h"

namespace veloui {

namespace {

// Owns one toolkit surface and forwards the PaletteWindow calls to it. Only device_scale() and the
// capture pair add something of their own.
class SurfaceWindow : public PaletteWindow {
 public:
  explicit SurfaceWindow(velowinui::Surface surface) : surface_(std::move(surface)) {}
  // The window's life is tied to this object: dropping the unique_ptr that create_window()
  // returned destroys the surface too.
  ~SurfaceWindow() override { surface_.destroy(); }

  PixelRect rect() const override { return surface_.frame_rect(); }
  void move(int x, int y) override { surface_.move(x, y); }
  void resize(int width, int height) override { surface_.resize(width, height); }
  void show(bool visible) override { surface_.show(visible); }
  bool shown() const override { return surface_.visible(); }
  void enable(bool enabled) override { surface_.enable(enabled); }
  bool enabled() const override { return surface_.enabled(); }
  void raise() override { surface_.raise(); }
  void invalidate() override { surface_.invalidate(); }
  double device_scale() const override {
    // A scale of zero or less is replaced by 1, so that callers can multiply or divide by the
    // result.
    const double s = surface_.scale();
    return s > 0 ? s : 1.0;
  }
  void set_title(const std::string& title) override { surface_.set_title(title); }
  void set_cursor(std::int32_t shape) override { surface_.set_cursor(shape); }
  void set_tooltip(const std::string& text) override { surface_.set_tooltip(text); }
  // The toolkit keeps the pointer with the window from a press to its release by itself; an
  // explicit grab could outlive a release that a pop-up menu or a dialog took.
  void capture(bool on) override { capturing_ = on; }
  // Answers with the last value given to capture(), not with any state of the toolkit.
  bool capturing() const override { return capturing_; }
  void focus() override { surface_.focus(); }
  bool has_focus() const override { return surface_.has_focus(); }
  bool start_system_move() override { return surface_.start_system_move(); }
  void set_timer(std::uint64_t id, unsigned ms, bool repeat) override { surface_.set_timer(id, ms, repeat); }
  void kill_timer(std::uint64_t id) override { surface_.kill_timer(id); }
  bool post(const velowinui::ShellMessage& message) override { return surface_.post(message); }
  bool set_owner(WindowId owner) override { return surface_.set_owner(owner); }
  WindowId owner() const override { return surface_.owner(); }
  std::uint64_t native() const override { return surface_.native(); }
  std::uint64_t owner_native() const override { return surface_.owner_native(); }
  bool tool_window() const override { return surface_.tool_window(); }

 private:
  velowinui::Surface surface_;
  bool capturing_ = false;
};

// The desktop used when no other is installed. It holds no state: calls go straight to the window
// layer, and only create_window() does work of its own.
class FrameDesktop : public PaletteDesktop {
 public:
  // Translates the palette's spec into a surface spec. The hooks are moved into the new surface,
  // so the caller's copy is spent even when creation fails.
  std::unique_ptr<PaletteWindow> create_window(const PaletteWindowSpec& spec, velowinui::SurfaceHooks hooks) override {
    velowinui::SurfaceSpec s;
    s.kind = velowinui::SurfaceKind::tool_window;
    s.owner = spec.owner;
    s.name = spec.name;
    s.title = spec.title;
    s.x = spec.rect.left;
    s.y = spec.rect.top;
    // Empty or inverted rectangles are raised to one pixel: a default PaletteWindowSpec, with no
    // width or height set, asks for 1 x 1.
    s.width = std::max(1, spec.rect.width());
    s.height = std::max(1, spec.rect.height());
    // Created hidden so that the caller can finish its setup and then call show(true);
    // show_inactive asks that this happen without activation.
    s.visible = false;
    // One flag of the palette's spec drives two of the surface's: a no_activate palette is also
    // not focusable.
    s.focusable = !spec.no_activate;
    s.no_activate = spec.no_activate;
    s.show_inactive = true;
    s.frameless = true;
    s.accepts_drops = spec.accept_files;
    velowinui::Surface surface = velowinui::create_surface(s, std::move(hooks));
    // Failure is reported as null, as PaletteDesktop promises, so callers must test the pointer
    // before using it.
    if (!surface.valid()) return nullptr;
    return std::make_unique<SurfaceWindow>(std::move(surface));
  }
  bool window_exists(WindowId owner) override { return velowinui::window_exists(owner); }
  PixelRect window_rect(WindowId owner) override { return velowinui::window_frame_rect(owner); }
  bool window_visible(WindowId owner) override { return velowinui::window_visible(owner); }
  PixelRect window_band(WindowId owner) override { return velowinui::window_header_band(owner); }
  bool work_area_at(const PixelRect& rect, PixelRect* work) override { return velowinui::screen_work_area(rect, work); }
  PixelRect window_work_area(WindowId owner) override { return velowinui::window_work_area(owner); }
  void focus_window(WindowId owner) override { velowinui::focus_canvas(owner); }
  bool key_down(int vk) override { return velowinui::key_down(vk); }
  int wheel_lines() override { return velowinui::wheel_scroll_lines(); }
  unsigned double_click_ms() override { return velowinui::double_click_time_ms(); }
  std::uint32_t popup_menu(const velowinui::MenuModel& menu, int x, int y, unsigned flags) override {
    return velowinui::popup_menu(menu, x, y, flags);
  }
};

// Returns a reference to the pointer, so the same function serves for reading and for installing.
// Null means that nothing is installed.
PaletteDesktop*& installed_desktop() {
  static PaletteDesktop* desktop = nullptr;
  return desktop;
}

}  // namespace

// Looks the desktop up at each call, so an installed one takes effect from the next call on. A
// reference kept from before still names the earlier desktop.
PaletteDesktop& palette_desktop() {
  static FrameDesktop frame;
  PaletteDesktop* d = installed_desktop();
  return d ? *d : frame;
}

// Stores the bare pointer. The desktop must therefore outlive its use, and whoever destroys it
// should install null first.
void set_palette_desktop(PaletteDesktop* desktop) { installed_desktop() = desktop; }

}  // namespace veloui
