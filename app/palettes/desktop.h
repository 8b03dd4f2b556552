// What a palette asks of the window system: its own window (an owned, frameless tool window of
// the window layer) and, beside it, the main window's rectangle and header band, the screens'
// work areas, the pointer, the keyboard and pop-up menus. The window layer's surfaces stand
// behind it in the program; tests put a desktop of their own in its place and drive the
// palettes' window procedure through the hooks it was given, without a display.
//
// Screen pixels throughout (global position x device pixel ratio). User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/frame/menu_model.h"
#include "app/frame/placement.h"
#include "app/frame/surface.h"

namespace veloui {

using velowinui::PixelRect;
using velowinui::WindowId;

// A palette's window.
class PaletteWindow {
 public:
  virtual ~PaletteWindow() = default;
  virtual PixelRect rect() const = 0;
  virtual void move(int x, int y) = 0;
  virtual void resize(int width, int height) = 0;
  virtual void show(bool visible) = 0;
  virtual bool shown() const = 0;
  virtual void enable(bool enabled) = 0;
  virtual bool enabled() const = 0;
  virtual void raise() = 0;
  virtual void invalidate() = 0;
  // Screen pixels per unit of the window's event coordinates (the device pixel ratio).
  virtual double device_scale() const = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void set_cursor(std::int32_t shape) = 0;
  virtual void set_tooltip(const std::string& text) = 0;
  virtual void capture(bool on) = 0;
  virtual bool capturing() const = 0;
  virtual void focus() = 0;
  virtual bool has_focus() const = 0;
  virtual bool start_system_move() = 0;
  virtual void set_timer(std::uint64_t id, unsigned ms, bool repeat) = 0;
  virtual void kill_timer(std::uint64_t id) = 0;
  virtual bool post(const velowinui::ShellMessage& message) = 0;
  virtual bool set_owner(WindowId owner) = 0;
  virtual WindowId owner() const = 0;
  virtual std::uint64_t native() const = 0;
  virtual std::uint64_t owner_native() const = 0;
  virtual bool tool_window() const = 0;
};

struct PaletteWindowSpec {
  WindowId owner = velowinui::kNoWindow;
  std::string name;   // the window's object name, "palette:" + key
  std::string title;  // translated
  PixelRect rect;
  bool no_activate = false;
  bool accept_files = false;
};

class PaletteDesktop {
 public:
  virtual ~PaletteDesktop() = default;
  // A hidden window; null when none can be made.
  virtual std::unique_ptr<PaletteWindow> create_window(const PaletteWindowSpec& spec,
                                                       velowinui::SurfaceHooks hooks) = 0;
  virtual bool window_exists(WindowId owner) = 0;
  virtual PixelRect window_rect(WindowId owner) = 0;
  virtual bool window_visible(WindowId owner) = 0;
  // The band of the main window's title bar, menu and header; empty while minimised.
  virtual PixelRect window_band(WindowId owner) = 0;
  // The work area of the screen holding the rectangle; false when it lies on none.
  virtual bool work_area_at(const PixelRect& rect, PixelRect* work) = 0;
  // The work area of the main window's screen, else the primary screen's.
  virtual PixelRect window_work_area(WindowId owner) = 0;
  // Hands the keyboard focus back to the main window (its canvas), without raising it.
  virtual void focus_window(WindowId owner) = 0;
  virtual bool key_down(int vk) = 0;
  virtual int wheel_lines() = 0;
  virtual unsigned double_click_ms() = 0;
  virtual std::uint32_t popup_menu(const velowinui::MenuModel& menu, int x, int y, unsigned flags) = 0;
};

// The desktop in use: the window layer's, unless a test installed its own.
PaletteDesktop& palette_desktop();
// Installs a desktop (not owned); null goes back to the window layer's.
void set_palette_desktop(PaletteDesktop* desktop);

}  // namespace veloui
