// The palette window procedure: the window's paint, pointer, wheel, key, timer, move, close
// and drop events become the palette's operations in content coordinates; the title bar moves
// the window, the grip resizes it, tooltips follow the pointer, touch goes through the
// recogniser, and the keyboard focus goes back to the main window after a click.
#include <algorithm>
#include <cmath>

#include "app/palettes/fields.h"
#include "app/palettes/palette.h"
#include "app/palettes/registry.h"
#include "foundation/seams.h"

namespace veloui {

namespace {

// Must round as hit_test does, because the minimum height in track_resize includes the title bar.
int pixels(double dips, double scale) { return int(std::lround(dips * scale)); }

// Runs one event's work; an exception is reported and the palette carries on.
template <typename Work>
auto guarded(const char* where, Work work) -> decltype(work()) {
  try {
    return work();
  } catch (...) {
    report_palette_failure(where);
  }
  // A value-initialised result: false for the hooks that return bool, and nothing for those that
  // return void. After an exception the event therefore counts as not handled.
  return decltype(work())();
}

bool any_palette_capturing() {
  for (Palette* p : palette_registry())
    if (p->window() && p->window()->capturing()) return true;
  return false;
}

}  // namespace

// The hooks share alive_, a pointer to the palette pointer, instead of capturing this. Each one
// reads it when it runs and does nothing with the palette once it holds null.
velowinui::SurfaceHooks Palette::make_hooks() {
  std::shared_ptr<Palette*> alive = alive_;
  velowinui::SurfaceHooks h;
  h.paint = [alive](gfx::Canvas& canvas, double) {
    guarded("Palette.Paint", [&] {
      if (Palette* p = *alive) {
        const gfx::IRect size = canvas.device_size();
        p->paint(canvas, size.width(), size.height());
      }
    });
  };
  h.pointer = [alive](const velowinui::SurfacePointer& e) {
    return guarded("Palette.Pointer", [&] { return *alive ? (*alive)->handle_pointer(e) : false; });
  };
  h.wheel = [alive](double x, double y, double delta, bool horizontal, std::uint32_t mods) {
    return guarded("Palette.Wheel", [&] { return *alive ? (*alive)->handle_wheel(x, y, delta, horizontal, mods) : false; });
  };
  h.key = [alive](const velowinui::ShellMessage& m) {
    return guarded("Palette.Key", [&] { return *alive ? (*alive)->handle_key(m) : false; });
  };
  h.focus = [alive](bool focused) {
    guarded("Palette.Focus", [&] {
      if (*alive) (*alive)->handle_focus(focused);
    });
  };
  h.close = [alive] {
    // With no palette left the answer is true. A live palette is hidden and answers false.
    return guarded("Palette.Close", [&] { return *alive ? (*alive)->handle_close() : true; });
  };
  h.drag = [alive](int phase, const std::vector<std::string>& paths, double, double) {
    return guarded("Palette.DragOver", [&] { return *alive ? (*alive)->handle_drag(phase, paths) : false; });
  };
  h.drop = [alive](const std::vector<std::string>& paths, double, double) {
    guarded("Palette.Drop", [&] {
      if (*alive) (*alive)->handle_drop(paths);
    });
  };
  h.message = [alive](const velowinui::ShellMessage& m) {
    guarded("Palette.Message", [&] {
      if (*alive) (*alive)->handle_message(m);
    });
  };
  return h;
}

// -- Pointer

bool Palette::handle_pointer(const velowinui::SurfacePointer& e) {
  if (!window_) return false;
  if (e.kind == 1) return touch_event(e);
  // Event positions times the device scale are window pixels, the unit of hit_test. The screen
  // coordinates are used as they come.
  const double ds = window_->device_scale();
  const double cx = e.x * ds, cy = e.y * ds;
  // A move handed to the window manager ends with the next pointer event the window sees.
  if (system_move && e.phase != 4) exit_move();
  // The phases are 0 for press, 1 for move, 2 for release, 4 for the pointer leaving and 5 for a
  // lost capture.
  switch (e.phase) {
    case 0:
      if (ui_state().dismiss_welcome) ui_state().dismiss_welcome();
      // The callback above can run other code, so the window is tested again before left_press,
      // which uses it without a test.
      if (!window_) return true;
      if (e.button == 1) {
        // A third or later click in a row is passed on as a double click.
        left_press(cx, cy, e.clicks >= 2 ? 2 : 1, e.screen_x, e.screen_y);
      } else if (e.button == 2) {
        if (hit_test(cx, cy) == kHitContent) {
          hide_tooltip();
          on_right_click(content_x(cx), content_y(cy));
        }
      }
      return true;
    case 1:
      pointer_move(cx, cy, e.screen_x, e.screen_y);
      return true;
    case 2:
      if (e.button == 1) left_release(cx, cy);
      return true;
    case 4:
      leave_tracked = false;
      if (hover_button != 0) {
        hover_button = 0;
        invalidate();
      }
      hide_tooltip();
      on_mouse_leave();
      return true;
    case 5:
      // The press was taken away (another window grabbed the pointer).
      stop_auto_repeat();
      // Each kind of drag has its own ending: a resize saves the size, a move saves the position,
      // and a press in the content gets on_capture_lost in place of on_mouse_up.
      if (resizing) end_resize();
      if (moving) exit_move();
      if (pressed) {
        pressed = false;
        if (window_) window_->capture(false);
        on_capture_lost();
      }
      return true;
    default:
      return true;
  }
}

// Takes window pixels for the hit test and screen pixels for dragging, since the window itself
// moves or grows under the pointer. Mouse presses and touch taps both come through here.
void Palette::left_press(double cx, double cy, int clicks, int screen_x, int screen_y) {
  // A click brings the palette above the others, as a window manager would.
  window_->raise();
  switch (hit_test(cx, cy)) {
    case kHitClose:
      set_visible(false);
      return;
    case kHitMenu:
      open_menu();
      return;
    case kHitGrip: {
      const velowinui::PixelRect r = window_rect();
      window_->capture(true);
      resizing = true;
      resize_left = r.left;
      resize_top = r.top;
      // Keeps the distance from the pointer to the corner so the window does not jump. With the
      // left edge at 200, the right at 500 and a press at 492 this is -8. Moving to 592 gives 592
      // + 8 - 200 = 400 pixels, 100 more than before.
      resize_grab_dx = screen_x - r.right;
      resize_grab_dy = screen_y - r.bottom;
      hide_tooltip();
      return;
    }
    case kHitTitle: {
      hide_tooltip();
      // On success no capture is taken. The end of the move is noticed by the next pointer event
      // or by kMoveEndTimer.
      if (window_->start_system_move()) {
        system_move = true;
        return;
      }
      // No window manager took it: the window follows the pointer to the release.
      const velowinui::PixelRect r = window_rect();
      moving = true;
      move_grab_x = screen_x - r.left;
      move_grab_y = screen_y - r.top;
      window_->capture(true);
      return;
    }
    default:
      break;
  }
  // The window takes the focus for the click, and the posted message asks for it to go back. A
  // palette marked no_activate leaves the focus alone.
  if (!no_activate) {
    window_->focus();
    post_focus_return();
  }
  // Captured before the palette hears of the press, so drags and the release outside the window
  // still arrive.
  window_->capture(true);
  pressed = true;
  on_mouse_down(content_x(cx), content_y(cy), clicks);
}

void Palette::pointer_move(double cx, double cy, int screen_x, int screen_y) {
  // A resize or move in progress takes the whole event: no hover, cursor or tooltip changes until
  // it ends.
  if (resizing) {
    track_resize(screen_x, screen_y);
    return;
  }
  if (moving) {
    move_window(screen_x - move_grab_x, screen_y - move_grab_y);
    return;
  }
  leave_tracked = true;
  const int h = hit_test(cx, cy);
  // Only the two buttons light up. Everything else is stored as 0, and a repaint is asked for only
  // when the value changes.
  const int hovered = h == kHitClose || h == kHitMenu ? h : 0;
  if (hovered != hover_button) {
    hover_button = hovered;
    invalidate();
  }
  // Only palettes that can be resized set the cursor, and they must set the arrow again when the
  // pointer is off the grip.
  if (resize_both || resize_height) {
    const std::int32_t shape = h != kHitGrip ? velowinui::kCursorArrow
                               : resize_both ? velowinui::kCursorSizeNWSE
                                             : velowinui::kCursorSizeNS;
    window_->set_cursor(shape);
  }
  if (pressed) {
    on_mouse_drag(content_x(cx), content_y(cy));
  } else {
    on_mouse_move(content_x(cx), content_y(cy));
    update_tooltip(content_x(cx), content_y(cy));
  }
}

// Ends whichever drag is active. A resize or a move returns early, so neither reaches on_mouse_up
// or posts a focus return.
void Palette::left_release(double cx, double cy) {
  stop_auto_repeat();
  if (resizing) {
    end_resize();
    return;
  }
  if (moving) {
    exit_move();
    return;
  }
  if (pressed) {
    // Cleared before the capture is let go, so a capture-loss event arriving from that call finds
    // no press to cancel.
    pressed = false;
    if (window_) window_->capture(false);
    on_mouse_up(content_x(cx), content_y(cy));
  }
  // Posted again because focus_return does nothing while a palette holds the capture, which is the
  // case if the message from left_press is handled before the release.
  if (!no_activate) post_focus_return();
}

// The common ending of both kinds of move. It can be called when none is running: the old state is
// kept in was_moving before the flags are cleared, and then only the timer is stopped.
void Palette::exit_move() {
  const bool was_moving = moving || system_move;
  if (moving && window_) window_->capture(false);
  moving = system_move = false;
  kill_timer(kMoveEndTimer);
  if (!was_moving) return;
  placement_pending = false;
  // Comes before save_position so that the corrected position is the one saved.
  keep_on_screen(16);
  save_position();
}

// -- Resize

void Palette::track_resize(int screen_x, int screen_y) {
  if (!resizing || !window_) return;
  const velowinui::PixelRect r = window_rect();
  const double s = dpi_scale();
  // Smallest window size in pixels: the content minimum plus an inset on both sides, and the title
  // bar for the height.
  const int min_w = pixels(2 * inset + min_width, s), min_h = pixels(title_height() + min_height + 2 * inset, s);
  const PaletteWorkArea area = palette_owner_work_area(owner, r);
  const int m = pixels(8, s);
  // Stands for no limit when the work area is empty.
  int max_w = 1 << 24, max_h = 1 << 24;
  if (!area.work.empty()) {
    // The limit never drops below the minimum, because std::clamp needs its bounds in order. With
    // a work area ending at 1920, a margin of 8 and the left edge at 1850, only 62 pixels remain,
    // so a minimum of 180 wins.
    max_w = std::max(min_w, area.work.right - m - r.left);
    max_h = std::max(min_h, area.work.bottom - m - r.top);
  }
  int nw = resize_both ? screen_x - resize_grab_dx - resize_left : r.width();
  int nh = resize_height || resize_both ? screen_y - resize_grab_dy - resize_top : r.height();
  nw = std::clamp(nw, min_w, max_w);
  nh = std::clamp(nh, min_h, max_h);
  // Changes under half a DIP, and at least one pixel, are skipped when both directions are that
  // small. This saves a relayout on each tiny pointer move.
  const int step = std::max(1, pixels(0.5, s));
  if (std::abs(nw - r.width()) < step && std::abs(nh - r.height()) < step) return;
  window_->resize(nw, nh);
  // The content size in DIPs, the reverse of the sum used for min_w and min_h, so it follows the
  // clamped window and not the raw pointer.
  width = nw / s - 2 * inset;
  height = nh / s - title_height() - 2 * inset;
  user_sized = true;
  on_resized();
  invalidate();
}

// The size is written once here rather than at every step of the drag. A second call does nothing.
void Palette::end_resize() {
  if (!resizing) return;
  resizing = false;
  if (window_) window_->capture(false);
  write_size(key, width, height);
  keep_on_screen(16);
}

// -- Wheel, keys, messages

bool Palette::handle_wheel(double x, double y, double delta, bool horizontal, std::uint32_t) {
  if (!window_ || horizontal) return false;
  int lines = palette_desktop().wheel_lines();
  // A line count outside 1 to 100 cannot serve as a multiplier and is replaced by 3.
  if (lines < 1 || lines > 100) lines = 3;
  const double ds = window_->device_scale();
  // One wheel notch is 120, so with 3 lines it scrolls 1 * 3 * 16 = 48, and a fine wheel sending
  // 60 scrolls 24.
  on_wheel(content_x(x * ds), content_y(y * ds), delta / 120.0 * lines * 16);
  return true;
}

bool Palette::handle_key(const velowinui::ShellMessage& m) {
  PaletteDesktop& d = palette_desktop();
  if (m.message == velowinui::WM_KEYDOWN) {
    const int vk = int(m.wparam);
    const bool ctrl = d.key_down(velowinui::VK_CONTROL), shift = d.key_down(velowinui::VK_SHIFT);
    // Ctrl+A is taken only while a text field is being edited. Otherwise it goes on to on_key_down
    // like other keys.
    if (vk == 'A' && ctrl) {
      if (PaletteTextField* f = focused_text_field(); f && f->editing) {
        f->select_all = true;
        invalidate();
        return true;
      }
    }
    return on_key_down(vk, shift, ctrl);
  }
  // The low 16 bits hold one UTF-16 unit, so a character outside the basic plane comes as two
  // calls.
  if (m.message == velowinui::WM_CHAR) return on_char(int(m.wparam & 0xFFFF));
  return false;
}

void Palette::handle_message(const velowinui::ShellMessage& m) {
  switch (m.message) {
    case velowinui::WM_TIMER: {
      const int id = int(m.wparam);
      if (id == kTouchHoldTimer) {
        // Stopped before the recogniser runs, so the hold fires once and the handler is free to
        // start the timer again.
        kill_timer(kTouchHoldTimer);
        if (touch) touch->on_hold_timer();
      } else if (id == kTouchMomentumTimer) {
        if (touch)
          touch->on_momentum_tick();
        else
          kill_timer(kTouchMomentumTimer);
      } else if (id == kAutoRepeatTimer) {
        if (auto_repeat) {
          // Set again before the callback runs, so a callback that stops the repeat has the last
          // word. It also gives 100 ms between repeats whatever the first delay was.
          set_timer(kAutoRepeatTimer, 100);
          auto_repeat();
        } else {
          kill_timer(kAutoRepeatTimer);
        }
      } else if (id == kSavePlacementTimer) {
        save_position();
      } else if (id == kMoveEndTimer) {
        exit_move();
      } else if (id == kContentDumpTimer) {
        palettes_write_content_dump();
      } else {
        // Ids not used above are the palette's own, so a palette must not reuse one of the
        // constants tested here.
        on_timer(id);
      }
      return;
    }
    case velowinui::WM_MOVE:
      // Saved once the window rests (a drag moves it many times a second), and only while it is
      // shown: the program's moves of a hidden palette are made again when it shows.
      if (window_ && visible) {
        window_->set_timer(kSavePlacementTimer, 250, false);
        save_pending = true;
      }
      // Each move sets the timer anew, so a system move counts as over 400 ms after the last one,
      // even if no pointer event follows.
      if (system_move && window_) window_->set_timer(kMoveEndTimer, 400, false);
      return;
    case velowinui::WM_DPICHANGED:
      dpi = palette_window_dpi(window_.get());
      // While the grip is dragged the pointer decides the window size. Otherwise the size is
      // worked out again for the new DPI.
      if (!resizing) {
        apply_window_size();
        invalidate();
      }
      return;
    case velowinui::WM_CLOSE:
      set_visible(false);
      return;
    case kFocusReturnMessage:
      focus_return();
      return;
    default:
      return;
  }
}

bool Palette::handle_close() {
  set_visible(false);
  return false;
}

void Palette::handle_focus(bool) {}

// -- Focus return

void Palette::post_focus_return() {
  if (!window_) return;
  velowinui::ShellMessage m;
  m.message = kFocusReturnMessage;
  window_->post(m);
}

void Palette::focus_return() {
  // The focus stays while text is being edited or any palette is in the middle of a drag, since
  // moving it would disturb either.
  if (palette_text_editing_active() || any_palette_capturing()) return;
  WindowId target = owner;
  if (target == velowinui::kNoWindow || !palette_desktop().window_exists(target)) {
    // When the palette has no living owner, the first palette in the registry that names an owner
    // supplies the target.
    target = velowinui::kNoWindow;
    for (Palette* p : palette_registry())
      if (p->owner != velowinui::kNoWindow) {
        target = p->owner;
        break;
      }
  }
  if (target != velowinui::kNoWindow) palette_desktop().focus_window(target);
  if (palette_focus_hook()) palette_focus_hook()();
}

// -- Tooltips

void Palette::update_tooltip(double x, double y) {
  // Runs on each pointer move without a press, so the window is only told when the text differs
  // from the last one.
  if (tooltip_failed || !window_) return;
  const std::string text = tooltip_at(x, y);
  if (text == tooltip_text) return;
  tooltip_text = text;
  if (text.empty()) {
    if (tooltip_created) window_->set_tooltip("");
    return;
  }
  tooltip_created = true;
  window_->set_tooltip(text);
}

void Palette::hide_tooltip() {
  if (tooltip_created && window_) window_->set_tooltip("");
  // Forgetting the text lets the next pointer move show the same tooltip again. Otherwise
  // update_tooltip would see no change.
  tooltip_text.clear();
}

int Palette::tooltip_tools() const { return tooltip_failed ? -1 : tooltip_created ? 1 : 0; }

// -- Drops

bool Palette::handle_drag(int phase, const std::vector<std::string>& paths) {
  // Phase 0 is the drag entering: the paths are judged once and the answer kept. Phase 1 repeats
  // that answer, and any other phase ends the drag and clears the state.
  if (phase == 0) {
    drop_paths = paths;
    drop_highlighted = accepts_drop(paths);
    if (drop_highlighted) set_drop_highlight(true);
    return drop_highlighted;
  }
  if (phase == 1) return drop_highlighted;
  if (drop_highlighted) set_drop_highlight(false);
  drop_highlighted = false;
  drop_paths.clear();
  return false;
}

void Palette::handle_drop(const std::vector<std::string>& paths) {
  // Copied before drop_paths is cleared. A drop that brings no paths falls back on those kept when
  // the drag entered.
  const std::vector<std::string> dropped = paths.empty() ? drop_paths : paths;
  const bool was_highlighted = drop_highlighted;
  drop_highlighted = false;
  drop_paths.clear();
  if (was_highlighted) set_drop_highlight(false);
  if (!dropped.empty() && accepts_drop(dropped)) on_drop_files(dropped);
}

// -- Touch

void Palette::ensure_touch() {
  // Built at the first touch and then kept. The callbacks capture this, which works because the
  // palette owns the recogniser.
  if (touch) return;
  touch = std::make_unique<TouchGestures>();
  TouchGestures& t = *touch;
  auto screen_of = [this](double x, double y, int* sx, int* sy) {
    const velowinui::PixelRect r = window_rect();
    *sx = r.left + pixels(x, dpi_scale());
    *sy = r.top + pixels(y, dpi_scale());
  };
  t.pan = [this](double x0, double y0, double, double dy) {
    hide_tooltip();
    // The origin is in pixels and the recogniser works in DIPs, so it is divided by the scale
    // before being subtracted.
    on_wheel(x0 - content_origin_x() / dpi_scale(), y0 - content_origin_y() / dpi_scale(), dy);
  };
  // A tap goes through left_press like a mouse click, so it needs window pixels and screen pixels,
  // both derived from the recogniser's DIPs.
  t.tap = [this, screen_of](double x, double y, int count) {
    int sx = 0, sy = 0;
    screen_of(x, y, &sx, &sy);
    left_press(x * dpi_scale(), y * dpi_scale(), count < 2 ? 1 : 2, sx, sy);
  };
  t.press_drag_move = [this, screen_of](double x, double y) {
    if (resizing) {
      int sx = 0, sy = 0;
      screen_of(x, y, &sx, &sy);
      track_resize(sx, sy);
    } else if (pressed) {
      on_mouse_drag(x - content_origin_x() / dpi_scale(), y - content_origin_y() / dpi_scale());
    }
  };
  t.release = [this](double x, double y) { left_release(x * dpi_scale(), y * dpi_scale()); };
  // Ends a touch as a lost capture ends a mouse press: the palette gets on_capture_lost and no
  // on_mouse_up.
  t.press_cancel = [this] {
    stop_auto_repeat();
    if (resizing) end_resize();
    if (pressed) {
      pressed = false;
      if (window_) window_->capture(false);
      on_capture_lost();
    }
  };
  t.secondary_tap = [this](double x, double y) {
    const double cx = x * dpi_scale(), cy = y * dpi_scale();
    if (hit_test(cx, cy) == kHitContent) {
      hide_tooltip();
      on_right_click(content_x(cx), content_y(cy));
    }
  };
  t.set_hold_timer = [this](bool on) {
    if (on)
      set_timer(kTouchHoldTimer, int(TouchGestures::kHoldDelayMs));
    else
      kill_timer(kTouchHoldTimer);
  };
  t.set_momentum_timer = [this](bool on) {
    if (on)
      set_timer(kTouchMomentumTimer, int(TouchGestures::kMomentumPeriodMs));
    else
      kill_timer(kTouchMomentumTimer);
  };
  // Milliseconds become seconds, so 500 gives 0.5.
  t.double_tap_interval = [] { return palette_desktop().double_click_ms() / 1000.0; };
}

bool Palette::touch_event(const velowinui::SurfacePointer& e) {
  const double ds = window_->device_scale(), s = dpi_scale();
  // The recogniser works in client DIPs.
  const double x = e.x * ds / s, y = e.y * ds / s;
  if (e.phase == 0) {
    if (ui_state().dismiss_welcome) ui_state().dismiss_welcome();
    if (!window_) return true;
    ensure_touch();
    // Only the first finger decides this. A finger that lands on the chrome while another is down
    // joins the running gesture.
    if (touch->points.empty() && hit_test(e.x * ds, e.y * ds) != kHitContent) {
      // The chrome is operated by the mouse input the toolkit makes of this touch.
      touch->pass_through = true;
      return false;
    }
    touch->pass_through = false;
    touch->pointer_down(e.id, x, y, touch->points.empty());
    return true;
  }
  // A touch that began on the chrome was never given to pointer_down, so its later events also
  // return false here.
  if (!touch || !touch->has_pointer(e.id)) return false;
  // Phases 2 and 5 both lift the finger, and the last argument tells the recogniser that 5 was a
  // cancel.
  if (e.phase == 1)
    touch->pointer_move(e.id, x, y);
  else if (e.phase == 2 || e.phase == 5)
    touch->pointer_up(e.id, x, y, e.phase == 5);
  return true;
}

}  // namespace veloui
