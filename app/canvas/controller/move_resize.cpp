// The object tool's gestures: a press picks and arms a move, a press on a handle of the selected
// object arms a resize, the release makes the one document edit; arrow keys nudge. Drags only
// store the point: the overlay previews the result.
#include <cmath>

#include "app/canvas/controller/controller.h"
#include "app/canvas/overlay.h"
#include "foundation/translations.h"

namespace {

// Moves and resizes the selected object in one gesture. object_pointer_down sets moving or
// resizing and the drag's origin, object_pointer_drag only updates drag_current, and
// object_pointer_up turns the difference into a single call on the document. The overlay and the
// final resize share object_resize_geometry, so the preview matches the values that are sent.
// After a successful edit the fresh pick and structure generation replace the old ones, as the
// selection is valid only for the structure it was taken from.
constexpr double kHandleTolerance = 6.5;  // view units
constexpr double kClickThreshold = 0.5;   // layout units
constexpr double kScaleThreshold = 1e-6;
constexpr double kDegenerateSide = 1e-6;
constexpr double kPi = 3.14159265358979323846;

const char kPageChanged[] =
    "The page changed while that object was selected, so the selection no longer names it. Nothing was moved "
    "\xE2\x80\x94 click the object again and repeat the drag.";

// Shift snaps a move to multiples of 45 degrees, keeping its length.
velo::Point constrain_object_drag(const PdfCanvasController& c, velo::Point p, bool shift) {
  // Reads moving, so object_pointer_up must call this before it clears the flags. Resizes are not
  // snapped.
  if (!shift || !c.moving || c.resizing) return p;
  const double vx = p.x - c.drag_origin.x, vy = p.y - c.drag_origin.y;
  const double length = std::hypot(vx, vy);
  // Rounds the angle to the nearest eighth of a turn: a drag of (4, 3) has length 5 at about 37
  // degrees and becomes about (3.54, 3.54) at 45 degrees.
  const double angle = std::round(std::atan2(vy, vx) / (kPi / 4)) * (kPi / 4);
  return velo::Point{c.drag_origin.x + length * std::cos(angle), c.drag_origin.y + length * std::sin(angle)};
}

}  // namespace

// Tests the eight handles of a box and names the hit one by row and column, such as "nw" or "e".
// Rows run from the top, so in a box smaller than the tolerance the upper left handles win.
bool handle_at_point(double x0, double y0, double x1, double y1, double px, double py, double tolerance,
                     std::string* handle) {
  const double columns[3] = {x0, (x0 + x1) / 2, x1};
  const double rows[3] = {y0, (y0 + y1) / 2, y1};
  const char* const column_names[3] = {"w", "", "e"};
  const char* const row_names[3] = {"n", "", "s"};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // The centre is no handle; a press there is meant to move the object.
      if (r == 1 && c == 1) continue;
      if (std::fabs(px - columns[c]) <= tolerance && std::fabs(py - rows[r]) <= tolerance) {
        if (handle) *handle = std::string(row_names[r]) + column_names[c];
        return true;
      }
    }
  return false;
}

bool PdfCanvasController::object_handle_at(velo::Point p, std::string* handle) {
  if (!selected_object || moving || resizing || !selected_object->resizable) return false;
  const velo::Rect& b = selected_object->bounds;
  // The comparison is made in view units, so a handle is equally easy to hit at any zoom.
  const velo::Point a = to_view(velo::Point{b.x, b.y});
  const velo::Point z = to_view(velo::Point{b.x + b.width, b.y + b.height});
  const velo::Point v = to_view(p);
  // min and max order the corners in case the view transform swaps them.
  return handle_at_point(std::min(a.x, z.x), std::min(a.y, z.y), std::max(a.x, z.x), std::max(a.y, z.y), v.x, v.y,
                         kHandleTolerance, handle);
}

// Returns true whenever there is a document for the tool, even if the press hit no object; the
// selection is then emptied and nothing is armed.
bool PdfCanvasController::object_pointer_down(velo::Point p) {
  velo::Document* d = object_document();
  if (!d) return false;
  std::string handle;
  // Handles are tested before picking, because half of each lies outside the object and picking
  // there could select something else.
  if (object_selection_valid(d) && !moving && !resizing && selected_object->resizable && object_handle_at(p, &handle)) {
    resizing = true;
    moving = false;
    resize_handle = handle;
    drag_origin = drag_current = p;
    notify_changed();
    return true;
  }
  const std::optional<velo::ObjectPick> pick = d->pickObjectAt(p.x, p.y);
  set_object_selection(pick);
  // Ties the selection to the structure it was picked from.
  selection_generation = d->structureGeneration();
  moving = pick.has_value();
  resizing = false;
  resize_handle.clear();
  drag_origin = drag_current = p;
  if (pick && !pick->resizable)
    pdf_diag(pick->clipped ? "This object is clipped: it can be moved here, but not resized."
                           : "This object can be moved here, but not resized.");
  notify_changed();
  return true;
}

bool PdfCanvasController::object_double_press(velo::Point p) {
  velo::Document* d = object_document();
  if (!d) return false;
  return select_word_for_editing(p, d);
}

bool PdfCanvasController::object_pointer_drag(velo::Point p, bool shift) {
  if ((!moving && !resizing) || !selected_object) return false;
  drag_current = constrain_object_drag(*this, p, shift);
  notify_changed();
  return true;
}

// Computes scale, fixed point and resulting boxes from the drag, and changes no state. Returns
// false without a selection or when a frame side is almost zero, because the scale divides by both
// sides.
bool PdfCanvasController::object_resize_geometry(ResizeGeometry* out) const {
  if (!selected_object) return false;
  const velo::Rect& b = selected_object->bounds;
  const velo::Rect& f = selected_object->frame;
  if (f.width <= kDegenerateSide || f.height <= kDegenerateSide) return false;
  const double dx = drag_current.x - drag_origin.x, dy = drag_current.y - drag_origin.y;
  const bool east = resize_handle.find('e') != std::string::npos, west = resize_handle.find('w') != std::string::npos;
  const bool south = resize_handle.find('s') != std::string::npos, north = resize_handle.find('n') != std::string::npos;
  // An axis the handle does not touch keeps its size and anchor, so its scale is exactly 1.
  double w = f.width, ax = f.x, h = f.height, ay = f.y;
  if (east) {
    w = std::max(1.0, f.width + dx);
  } else if (west) {
    // The opposite edge stays fixed. For a frame at x 10 with width 100, dragging the west handle
    // by -20 gives w = 120, ax = 110 and sx = 1.2, and the box then starts at 110 + 1.2 * (10 -
    // 110) = -10. The minimum of 1 keeps the object from vanishing or flipping when the handle is
    // dragged past that edge.
    w = std::max(1.0, f.width - dx);
    ax = f.x + f.width;
  }
  if (south) {
    h = std::max(1.0, f.height + dy);
  } else if (north) {
    h = std::max(1.0, f.height - dy);
    ay = f.y + f.height;
  }
  ResizeGeometry g;
  g.sx = w / f.width;
  g.sy = h / f.height;
  g.ax = ax;
  g.ay = ay;
  g.box = velo::Rect{ax + g.sx * (f.x - ax), ay + g.sy * (f.y - ay), w, h};
  // The margins between frame and bounds are added back unscaled: bounds that reach 2 units past
  // the frame still do so after the resize.
  const double left = f.x - b.x, top = f.y - b.y;
  const double right = b.x + b.width - (f.x + f.width), bottom = b.y + b.height - (f.y + f.height);
  g.bounds = velo::Rect{g.box.x - left, g.box.y - top, left + w + right, top + h + bottom};
  if (out) *out = g;
  return true;
}

CanvasRect object_preview_rect(const PdfCanvasController& c) {
  if (!c.selected_object) return {};
  const velo::Rect& b = c.selected_object->bounds;
  if (c.resizing) {
    PdfCanvasController::ResizeGeometry g;
    if (c.object_resize_geometry(&g)) return CanvasRect{g.bounds.x, g.bounds.y, g.bounds.width, g.bounds.height};
    // Without usable geometry the box stays where it is, and the release explains why.
    return CanvasRect{b.x, b.y, b.width, b.height};
  }
  if (c.moving)
    return CanvasRect{b.x + c.drag_current.x - c.drag_origin.x, b.y + c.drag_current.y - c.drag_origin.y, b.width,
                      b.height};
  return CanvasRect{b.x, b.y, b.width, b.height};
}

// Ends the gesture with at most one document edit. Both flags are cleared on the way, whichever
// path is taken afterwards.
bool PdfCanvasController::object_pointer_up(velo::Point p, bool shift) {
  if (!moving && !resizing) return true;
  drag_current = constrain_object_drag(*this, p, shift);
  const bool was_resize = resizing;
  ResizeGeometry g;
  const bool has_geometry = was_resize && object_resize_geometry(&g);
  moving = resizing = false;
  velo::Document* d = document();
  const double dx = drag_current.x - drag_origin.x, dy = drag_current.y - drag_origin.y;
  if (!object_selection_valid(d)) {
    notify_changed();
    // A plain click changes nothing and stays quiet; only a resize or a real move that was lost is
    // worth an alert.
    if (was_resize || std::fabs(dx) >= kClickThreshold || std::fabs(dy) >= kClickThreshold)
      pdf_alert(veloui::tr("Object cannot be changed"), veloui::tr(kPageChanged));
    return true;
  }
  const velo::ObjectPick pick = *selected_object;
  std::optional<velo::ObjectPick> fresh;
  std::optional<std::string> refusal;
  bool ok = false;
  if (was_resize) {
    if (!has_geometry) {
      notify_changed();
      pdf_alert(veloui::tr("Object cannot be resized"),
                veloui::tr("This object states no width or height of its own, so there is no scale to apply to it. Nothing was "
                "changed \xE2\x80\x94 it can still be moved."));
      return true;
    }
    // A handle that was pressed but hardly moved makes no edit.
    if (std::fabs(g.sx - 1) < kScaleThreshold && std::fabs(g.sy - 1) < kScaleThreshold) {
      notify_changed();
      return true;
    }
    ok = d->resizeObject(pick.oid, pick.index, pick.page, g.sx, g.sy, g.ax, g.ay, &fresh, &refusal);
  } else {
    // Both axes must stay under the threshold: (0.3, 0.4) is a click, (0, 0.6) is a move.
    if (std::fabs(dx) < kClickThreshold && std::fabs(dy) < kClickThreshold) {
      notify_changed();
      return true;
    }
    ok = d->moveObject(pick.oid, pick.index, pick.page, dx, dy, &fresh, &refusal);
  }
  if (!ok) {
    pdf_alert(veloui::tr("Object cannot be changed"), object_refusal_text(refusal, was_resize ? "resized" : "moved"));
  } else if (fresh) {
    // The edit may have changed what the old pick named, so the next gesture needs the fresh one.
    selected_object = fresh;
    selection_generation = d->structureGeneration();
  }
  notify_changed();
  return true;
}

// Moves the selected object by one step as a complete edit of its own. Returns true when the key
// was used, even if the move was refused.
bool nudge_selected_object(PdfCanvasController& c, double dx, double dy) {
  velo::Document* d = c.object_document();
  if (!d || !c.object_selection_valid(d)) return false;
  if (dx == 0 && dy == 0) return true;
  const velo::ObjectPick pick = *c.selected_object;
  std::optional<velo::ObjectPick> fresh;
  std::optional<std::string> refusal;
  if (d->moveObject(pick.oid, pick.index, pick.page, dx, dy, &fresh, &refusal)) {
    if (fresh) {
      c.selected_object = fresh;
      c.selection_generation = d->structureGeneration();
      c.nudge_refusal_shown = false;
    }
  } else if (!c.nudge_refusal_shown) {
    // The alert appears once and not again for each repeat of a held key; a later successful nudge
    // with a fresh pick rearms it.
    c.nudge_refusal_shown = true;
    c.pdf_alert(veloui::tr("Object cannot be changed"), object_refusal_text(refusal, "moved"));
  }
  c.notify_changed();
  return true;
}

void PdfCanvasController::draw_object_selection(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  velo::Document* d = document();
  if (!selected_object || !object_selection_valid(d)) return;
  const CanvasRect r = object_preview_rect(*this);
  // Line width and handle size are multiplied by this, so they keep their size on the screen at
  // any zoom.
  const double px = veloui::units_per_pixel(layout_to_device);
  const bool busy = moving || resizing;
  const gfx::Rect box = gfx::Rect::xywh(r.x, r.y, r.width, r.height);
  canvas.draw_rect(box, gfx::Paint::fill(gfx::Color4f{0.3f, 0.55f, 1.0f, busy ? 0.18f : 0.10f}));
  const gfx::Paint outline = gfx::Paint::stroked(gfx::Color4f{0.2f, 0.48f, 0.95f, 0.95f}, 1.5 * px);
  canvas.draw_rect(box, outline);
  // Handles are hidden during a gesture and for objects that can only be moved, in step with
  // object_handle_at.
  if (busy || !selected_object->resizable) return;
  const double half = 4.5 * px;
  for (double hx : {r.x, r.x + r.width / 2, r.x + r.width})
    for (double hy : {r.y, r.y + r.height / 2, r.y + r.height}) {
      // Exact comparison works because the loop values come from the same expressions; it skips
      // the centre, which is no handle.
      if (hx == r.x + r.width / 2 && hy == r.y + r.height / 2) continue;
      const gfx::Rect handle{hx - half, hy - half, hx + half, hy + half};
      canvas.draw_rect(handle, gfx::Paint::fill(gfx::Color4f{1, 1, 1, 1}));
      canvas.draw_rect(handle, outline);
    }
}
