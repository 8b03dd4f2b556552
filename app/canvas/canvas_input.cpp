// Pointer routing of the page canvas: the feedback button, panning (latched, middle button or
// an untaken press), the Organize Pages grid, else the interaction controller.
#include <cmath>

#include "app/canvas/controller/controller.h"
#include "app/canvas/page_canvas.h"

namespace veloui {

namespace {

// Measured in view units. The radius is half the button size, so the clickable circle exactly fits
// inside the button's square.
constexpr double kButtonSize = 44, kButtonInset = 14, kButtonRadius = 22, kGridDragStart = 4;

// Carries the position in both view and document coordinates. Pointer kind, pressure and tilt are
// read from the canvas, so set_pointer_details must run before the event it describes.
CanvasPointerEvent make_pointer_event(const PageCanvas& canvas, double x, double y, int clicks, int modifiers) {
  CanvasPointerEvent e;
  e.view_x = x;
  e.view_y = y;
  const ViewPoint d = canvas.view_to_doc(x, y);
  e.doc_x = d.x;
  e.doc_y = d.y;
  e.modifiers = modifiers;
  e.click_count = clicks;
  e.button = 0;
  e.time = canvas_clock_seconds();
  e.pointer_kind = std::uint8_t(canvas.pointer_kind);
  e.pressure = canvas.pressure;
  e.tilt_x = canvas.tilt_x;
  e.tilt_y = canvas.tilt_y;
  return e;
}

}  // namespace

// Empty while no press handler is set, which the hit test treats as a miss. With the viewport's
// left at 0, its bottom at 600 and no rulers, the rect runs from (14, 542) to (58, 586).
gfx::Rect PageCanvas::overlay_button_rect() const {
  if (!overlay_button_pressed) return gfx::Rect{};
  const double left = double(viewport_left) + kButtonInset + (rulers_shown ? kRulerSize : 0);
  const double bottom = double(viewport_bottom) - kButtonInset;
  return gfx::Rect{left, bottom - kButtonSize, left + kButtonSize, bottom};
}

// Tests the circle, not the square: for that rect the centre is (36, 564), so (15, 543) lies
// inside the square but about 30 units away and misses.
bool PageCanvas::overlay_button_hit(double x, double y) const {
  const gfx::Rect r = overlay_button_rect();
  if (r.is_empty()) return false;
  const double cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
  return std::hypot(x - cx, y - cy) <= kButtonRadius;
}

bool PageCanvas::pointer_down(double x, double y, int clicks, int modifiers) {
  if (overlay_button_hit(x, y)) {
    overlay_button_pressed();
    return true;
  }
  // Checked before the grid, and latched_pan then sends later moves and the release down the pan
  // branch even in grid mode.
  if (pan_latch) {
    latched_pan = true;
    pan_armed = true;
    pan_x = x;
    pan_y = y;
    return true;
  }
  // Only records the press. Whether it is a click or a drag is settled by later moves and the
  // release, which gets no click count of its own.
  if (grid_mode && !latched_pan && !middle_pan) {
    grid_press_armed = true;
    grid_press_x = x;
    grid_press_y = y;
    grid_dragging = false;
    grid_pressed_page = grid_page_at(x, y);
    grid_press_clicks = clicks;
    return false;
  }
  // Once the controller accepts a press, controller_gesture routes the moves and the release to
  // it, wherever the pointer goes.
  if (controller && controller->pointer_down(make_pointer_event(*this, x, y, clicks, modifiers))) {
    controller_gesture = true;
    return true;
  }
  pan_armed = true;
  pan_x = x;
  pan_y = y;
  return false;
}

bool PageCanvas::pointer_move(double x, double y, int modifiers) {
  if (!grid_mode || latched_pan || middle_pan) {
    if (controller_gesture && controller) {
      controller->pointer_drag(make_pointer_event(*this, x, y, 1, modifiers));
      return false;
    }
    if (!pan_armed) return false;
    const double dx = x - pan_x, dy = y - pan_y;
    // The anchor follows the pointer, so each pan is a step: x going 100, 110, 125 pans by 10,
    // then 15.
    pan_x = x;
    pan_y = y;
    pan_by(dx, dy);
    return true;
  }
  if (!grid_press_armed || grid_pressed_page < 0) return false;
  // Once set, the drag stays a drag even if the pointer returns. A shift of (4, 0) is still a
  // click, while (3, 3), about 4.24, starts a drag.
  if (!grid_dragging && std::hypot(x - grid_press_x, y - grid_press_y) > kGridDragStart) grid_dragging = true;
  if (grid_dragging && grid_drag_over) grid_drag_over(grid_drop_index_at(x, y));
  return false;
}

bool PageCanvas::pointer_up(double x, double y, int modifiers) {
  if (!grid_mode || latched_pan || middle_pan) {
    if (controller_gesture) {
      controller_gesture = false;
      if (controller) controller->pointer_up(make_pointer_event(*this, x, y, 1, modifiers));
      return true;
    }
    // pan_latch is left alone, so the next press pans again.
    pan_armed = false;
    latched_pan = false;
    return false;
  }
  // The press state is copied and reset before the callbacks run, so they find the grid idle.
  const int page = grid_pressed_page;
  const bool dragged = grid_dragging;
  grid_press_armed = false;
  grid_dragging = false;
  grid_pressed_page = -1;
  if (page >= 0 && !dragged) {
    if (grid_page_clicked) grid_page_clicked(page, (modifiers & 1) != 0, (modifiers & 8) != 0, grid_press_clicks);
  } else if (dragged) {
    const int drop = grid_drop_index_at(x, y);
    if (drop >= 0 && page >= 0) {
      if (grid_drop) grid_drop(page, drop);
    } else if (grid_drag_over) {
      // A negative drop index means no target, and the drag-over callback gets -1 instead of a
      // drop.
      grid_drag_over(-1);
    }
  }
  return true;
}

// Returns true only when the button's hover state flips. On entry the controller gets a single
// pointer_leave, and no hover reaches it while the pointer stays over the button.
bool PageCanvas::pointer_hover(double x, double y) {
  if (overlay_button_pressed) {
    const bool hovered = overlay_button_hit(x, y);
    if (hovered != overlay_hovered) {
      overlay_hovered = hovered;
      if (tooltip) tooltip(hovered ? "Send Feedback" : "");
      if (hovered && controller) controller->pointer_leave();
      return true;
    }
    if (hovered) return false;
  }
  if (controller && !controller_gesture && !pan_armed && !latched_pan && !middle_pan)
    controller->pointer_hover(make_pointer_event(*this, x, y, 1, 0));
  return false;
}

void PageCanvas::pointer_leave() {
  if (overlay_hovered) {
    overlay_hovered = false;
    if (tooltip) tooltip("");
  }
  if (controller) controller->pointer_leave();
}

bool PageCanvas::begin_pan(double x, double y) {
  // pan_x and pan_y are shared with the ordinary pan, so a middle pan may not start while another
  // pan or a controller gesture is running.
  if (pan_armed || controller_gesture || latched_pan) return false;
  middle_pan = true;
  pan_x = x;
  pan_y = y;
  return true;
}

bool PageCanvas::pan_move(double x, double y) {
  if (!middle_pan) return false;
  const double dx = x - pan_x, dy = y - pan_y;
  pan_x = x;
  pan_y = y;
  return pan_by(dx, dy);
}

bool PageCanvas::end_pan() {
  const bool was = middle_pan;
  middle_pan = false;
  return was;
}

// Turning the latch off also ends a pan in progress, while turning it on takes effect at the next
// press.
void PageCanvas::set_pan_latch(bool on) {
  pan_latch = on;
  if (!on) {
    latched_pan = false;
    pan_armed = false;
  }
}

void PageCanvas::set_pointer_details(double p, double tx, double ty, int kind) {
  pressure = p;
  tilt_x = tx;
  tilt_y = ty;
  pointer_kind = kind;
}

int PageCanvas::cursor_at(double x, double y, int modifiers) const {
  return controller ? controller->cursor_at(x, y, modifiers) : 0;
}

}  // namespace veloui
