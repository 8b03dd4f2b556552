// The pages pane's input: mouse and pen presses with their click series, moves and drags,
// releases and lost presses, the wheel, touch through one recogniser per window, and the context
// menu built from the strip's items.
#include <chrono>
#include <cmath>

#include "app/frame/frame.h"
#include "app/frame/glyphs.h"
#include "app/palettes/pages_sidebar.h"
#include "app/panels/pane_state.h"
#include "app/panels/panel_state.h"
#include "app/shell/organize.h"
#include "foundation/translations.h"

namespace velowinui {

namespace {

// Steady clock, so a change of the system time can't stretch or shorten the gap between two
// presses that ClickSeries::press measures.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

veloui::PageThumbnailStrip& strip() { return veloui::pages_sidebar::view(); }

// The old timer is killed in both cases, so switching on an already running timer starts its full
// delay again. The ticks come back through the surface's messages to pages_touch_hold_tick and
// pages_touch_momentum_tick.
void set_touch_timer(std::uint64_t id, bool on, unsigned ms, bool repeat) {
  PaneWindow* w = active_panes();
  if (!w || !w->pages_surface.valid()) return;
  w->pages_surface.kill_timer(id);
  if (on) w->pages_surface.set_timer(id, ms, repeat);
}

// Makes the window's recogniser on first use and returns the same one afterwards. Its callbacks
// look up active_panes() when they run instead of keeping `w`, so they act on the window current
// at that moment.
veloui::TouchGestures& pages_touch(PaneWindow& w) {
  if (w.touch) return *w.touch;
  w.touch = std::make_unique<veloui::TouchGestures>();
  veloui::TouchGestures& g = *w.touch;
  g.pass_through = false;
  g.pan = [](double, double, double, double dy) {
    strip().scroll_by(dy);
    pages_queue_render();
  };
  // A tap is played to the strip as a mouse press without modifiers; pages_pressed then lets the
  // drag and release callbacks through, and they do nothing without it.
  g.tap = [](double x, double y, int count) {
    if (PaneWindow* p = active_panes()) p->pages_pressed = true;
    strip().mouse_down(x, y, count, false, false);
    pages_queue_render();
    chrome_refresh();
  };
  g.press_drag_move = [](double x, double y) {
    PaneWindow* p = active_panes();
    if (!p || !p->pages_pressed) return;
    strip().mouse_drag(x, y);
    pages_queue_render();
  };
  g.release = [](double x, double y) {
    PaneWindow* p = active_panes();
    if (!p || !p->pages_pressed) return;
    p->pages_pressed = false;
    strip().mouse_up(x, y);
    pages_queue_render();
    chrome_refresh();
  };
  // Unlike release, a cancelled press never reaches mouse_up: the flag is dropped and the strip is
  // told that the pointer left.
  g.press_cancel = [] {
    if (PaneWindow* p = active_panes()) p->pages_pressed = false;
    strip().mouse_leave();
    pages_queue_render();
  };
  g.secondary_tap = [](double x, double y) { show_pages_menu(x, y); };
  g.set_hold_timer = [](bool on) {
    set_touch_timer(kPagesHoldTimer, on, veloui::TouchGestures::kHoldDelayMs, false);
  };
  g.set_momentum_timer = [](bool on) {
    set_touch_timer(kPagesMomentumTimer, on, veloui::TouchGestures::kMomentumPeriodMs, true);
  };
  // Milliseconds to seconds: 500 becomes 0.5.
  g.double_tap_interval = [] { return double(double_click_time_ms()) / 1000.0; };
  return g;
}

// Only a press (phase 0) creates the recogniser; later phases are dropped if there is none.
void touch_pointer(PaneWindow& w, const PanePointer& p) {
  switch (p.phase) {
    case 0: {
      // points.empty() is evaluated before pointer_down runs, so a finger landing while another is
      // held passes false.
      veloui::TouchGestures& g = pages_touch(w);
      // The first finger down is the primary contact.
      g.pointer_down(p.id, p.x, p.y, g.points.empty());
      break;
    }
    case 1:
      if (w.touch) w.touch->pointer_move(p.id, p.x, p.y);
      break;
    case 2:
      if (w.touch && w.touch->has_pointer(p.id)) w.touch->pointer_up(p.id, p.x, p.y, false);
      break;
    case 5:
      // cancel takes no pointer id: losing one held contact ends the whole gesture, not just that
      // finger.
      if (w.touch && w.touch->has_pointer(p.id)) w.touch->cancel();
      break;
    default:
      break;
  }
}

// Swallows an exception only when report_handler_exception returns true; otherwise the same
// exception goes on to the caller. `body` is a plain function pointer, so a lambda passed here
// can't capture anything.
void guarded(const char* site, void (*body)()) {
  try {
    body();
  } catch (...) {
    if (!report_handler_exception(site)) throw;
  }
}

// The strip's menu items (by their command number) that carry a command's icon: numbers, not
// labels, since the labels are translated.
struct MenuIcon {
  int id;
  const char* command;
};
constexpr MenuIcon kPagesMenuIcons[] = {
    {1, "x_set_page_display:facing"}, {2, "x_toggle_facing_cover"}, {7, "x_layout_organize_pages"},
    {8, nullptr},                     {9, nullptr},                  {10, "x_layout_extract_pages"},
};

// An id missing from the table and one listed with a null command both give an empty glyph.
std::string menu_icon(int id) {
  for (const MenuIcon& m : kPagesMenuIcons)
    if (id == m.id) return m.command ? command_glyph(m.command) : std::string();
  return {};
}

// The four thumbnail sizes (3 to 6) and the two page-display switches (1, 2).
bool size_item(int id) { return id >= 3 && id <= 6; }
bool toggle_item(int id) { return id == 1 || id == 2; }

}  // namespace

// Each press is compared with the one before it, not with the first of the series, since time and
// place are stored every time. With an interval of 500 and half sizes of 2, presses at 1000 ms
// (10,10), 1300 ms (11,10) and 1900 ms (11,10) count 1, 2, 1: the last comes 600 ms after its
// predecessor.
int ClickSeries::press(std::int64_t now, double px, double py, unsigned interval_ms, double half_w, double half_h) {
  const bool series = count > 0 && now - time_ms <= std::int64_t(interval_ms) && std::abs(px - x) <= half_w &&
                      std::abs(py - y) <= half_h;
  count = series ? count + 1 : 1;
  time_ms = now;
  x = px;
  y = py;
  return count;
}

// One notch (120) at 3 lines gives 48, and -60 gives -24. A line setting of zero or less counts as
// one line, so the wheel still scrolls.
double pages_wheel_dips(double delta, int lines) { return delta / 120.0 * double(std::max(lines, 1)) * 16.0; }

bool pages_pointer(const PanePointer& p) {
  PaneWindow* w = active_panes();
  if (!w) return false;
  if (p.kind == 1) {
    if (p.phase == 0) breadcrumb("Pages.PointerPressed");
    touch_pointer(*w, p);
    return true;
  }
  switch (p.phase) {
    case 0: {
      breadcrumb("Pages.PointerPressed");
      // The right button asks for the menu; the middle one does nothing.
      if (p.button == 2) {
        if (pages_touch_holds_points()) return true;
        show_pages_menu(p.x, p.y);
        return true;
      }
      if (p.button != 1) return true;
      // With the capture, a drag keeps sending its moves and its release here after the pointer
      // leaves the pane.
      if (w->pages_surface.valid()) w->pages_surface.capture(true);
      w->pages_pressed = true;
      // The distance spans both sides of the earlier press: 4 allows 2 either way.
      const double half = double(double_click_distance()) / 2.0;
      const int count = w->clicks.press(now_ms(), p.x, p.y, double_click_time_ms(), half, half);
      strip().mouse_down(p.x, p.y, count, (p.mods & 1) != 0, (p.mods & 8) != 0);
      claim_page_selection(PageListClaim::pages_pane);
      pages_queue_render();
      chrome_refresh();
      return true;
    }
    case 1:
      // Hover shows nothing on the strip (it has no tooltips): only drags render.
      if (w->pages_pressed) {
        strip().mouse_drag(p.x, p.y);
        pages_queue_render();
      }
      return false;
    case 2:
    case 5: {
      if (p.phase == 2) breadcrumb("Pages.PointerReleased");
      if (!w->pages_pressed) return false;
      // Cleared before the capture is given up: should that report a lost press (phase 5), it
      // finds no press and mouse_up isn't run twice.
      w->pages_pressed = false;
      if (p.phase == 2 && w->pages_surface.valid()) w->pages_surface.capture(false);
      // A lost press ends a drag where the pointer is.
      strip().mouse_up(p.x, p.y);
      pages_queue_render();
      chrome_refresh();
      return false;
    }
    case 4:
      if (w->pages_pressed) return false;  // a drag goes on outside the pane
      strip().mouse_leave();
      pages_queue_render();
      return false;
    default:
      return false;
  }
}

bool pages_wheel(double delta) {
  breadcrumb("Pages.PointerWheelChanged");
  strip().scroll_by(pages_wheel_dips(delta, wheel_scroll_lines()));
  pages_queue_render();
  return true;
}

bool pages_touch_holds_points() {
  PaneWindow* w = active_panes();
  return w && w->touch && !w->touch->points.empty();
}

// The keyboard gives no point, so the menu opens at the middle of the column.
void pages_context_key() {
  breadcrumb("Pages.ContextRequested");
  if (pages_touch_holds_points()) return;
  PaneWindow* w = active_panes();
  if (!w || !w->pages_column) return;
  show_pages_menu(elements().actual_width(w->pages_column) / 2, elements().actual_height(w->pages_column) / 2);
}

void pages_touch_hold_tick() {
  guarded("Pages.TouchHold", [] {
    if (PaneWindow* w = active_panes(); w && w->touch) w->touch->on_hold_timer();
  });
}

void pages_touch_momentum_tick() {
  guarded("Pages.TouchMomentum", [] {
    if (PaneWindow* w = active_panes(); w && w->touch) w->touch->on_momentum_tick();
  });
}

Element pages_menu() {
  PaneWindow* w = active_panes();
  return w ? w->menu : kNoElement;
}

// The window keeps one flyout and refills it on each call, so states and labels are the strip's
// current ones. An open flyout is closed before its items are cleared.
void show_pages_menu(double x, double y) {
  PaneWindow* w = active_panes();
  if (!w) return;
  const std::vector<veloui::PaletteMenuItem> items = strip().menu_items();
  if (items.empty()) return;
  if (!w->menu) w->menu = make_element(ElementKind::flyout);
  const Element menu = w->menu;
  if (elements().flyout_open(menu)) elements().close_flyout(menu);
  elements().clear(menu);
  for (const veloui::PaletteMenuItem& item : items) {
    const std::string label = item.label ? item.label : "";
    if (label.empty()) {
      elements().append(menu, make_element(ElementKind::flyout_separator));
      continue;
    }
    ElementKind kind = ElementKind::flyout_item;
    // Sizes are tested first, so the checked size becomes a radio item and not a toggle.
    if (size_item(item.id))
      kind = ElementKind::flyout_radio;
    else if (item.checked || toggle_item(item.id))
      kind = ElementKind::flyout_toggle;
    const Element e = make_element(kind);
    if (kind == ElementKind::flyout_radio) set_prop(e, Prop::group_name, "PagesThumbSize");
    set_prop(e, Prop::text, label);
    set_prop(e, Prop::name, label);
    set_prop(e, Prop::icon_glyph, menu_icon(item.id));
    if (kind != ElementKind::flyout_item) set_prop(e, Prop::checked, item.checked);
    set_prop(e, Prop::enabled, item.enabled);
    // Copied because `item` refers into the local `items`, which is gone by the time of a click.
    const int id = item.id;
    elements().append(menu, e);
    elements().on(e, ElementEvent::click, [id](const ElementEventArgs&) {
      pages_menu_command(id);
      return true;
    });
  }
  // The point of the pane on the screen.
  int sx = 0, sy = 0;
  if (w->pages_column) {
    // The point is scaled to pixels and added to the column's corner: left 100, x 20 and scale 1.5
    // give 130.
    const PixelRect r = elements().screen_rect(w->pages_column);
    const double scale = raster_scale(w->id);
    sx = r.left + int(std::lround(x * scale));
    sy = r.top + int(std::lround(y * scale));
  }
  try {
    elements().open_flyout_at(menu, sx, sy, w->pages_column);
  } catch (...) {
    if (!report_handler_exception("MenuFlyout.ShowAt")) throw;
  }
}

// If the command throws, the render and the chrome refresh are skipped.
void pages_menu_command(int id) {
  try {
    strip().menu_command(id);
    pages_queue_render();
    chrome_refresh();
  } catch (...) {
    if (!report_handler_exception("Pages.Click")) throw;
  }
}

}  // namespace velowinui
