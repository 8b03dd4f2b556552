// Where the annotation, drawing, eraser, text box, link and form tools sit in the controller's
// input order: the entry points of controller.cpp call these at their places in the order.
#include <cmath>

#include "app/canvas/controller/controller.h"

namespace {

// Offers pointer, key and tool-change events to the editing tools in a fixed order, where the
// first handler that accepts ends the search. Presses and releases come in a first and a last
// half, so other handling can sit between them. For presses the return value says whether the
// search is over, and *handled separately says whether the press was used. A creation tool's press
// only records placement_* values; drag_editing updates them and release_editing_last creates the
// item. tool_changed_editing commits or ends open work, while reset_editing drops it.
bool one_of(const std::string& tool, std::initializer_list<const char*> group) {
  for (const char* t : group)
    if (tool == t) return true;
  return false;
}

bool annotation_select_tool(const std::string& tool) {
  return one_of(tool, {"pdfannotselect", "pdffillselect", "pdfreadselect"});
}

}  // namespace

void PdfCanvasController::close_text_box_on_press() {
  if (!text_box.editing) return;
  // A box with no text is cancelled, so closing it does not go through finish_text_box.
  if (text_box.text.empty())
    cancel_text_box();
  else
    finish_text_box();
}

bool PdfCanvasController::press_editing_first(const CanvasPointerEvent& e, bool* handled) {
  const velo::Point p{e.doc_x, e.doc_y};
  const std::string tool = current_tool();
  press_modifiers = e.modifiers;
  clear_form_field_hover();
  *handled = true;
  // The one case that ends the search with *handled false: no editing tool sees the press, and an
  // open text box stays open.
  if (tool == "xhand") {
    *handled = false;
    return true;
  }
  // An open text box gets the press first. If it declines, the box is closed and the same press
  // goes on to the handlers below. Area mode skips this, so a rectangle can be dragged while the
  // box stays open.
  if (text_box.editing && !area_mode) {
    if (text_box_press(p, e.click_count, e.modifiers & kModShift)) return true;
    close_text_box_on_press();
  }
  // Comes before the hit tests, so an area drag can begin on top of an annotation, field or link.
  if (area_mode && press_stroke(p, e.pressure)) return true;
  if (!text_document()) {
    // The page under the pointer gets its editable scene before the hit tests.
    if (velo::Document* d = document()) d->materializeViewWithNeighbours(p.x - 0.5, p.y - 0.5, 1, 1);
  }
  if (e.click_count == 2 && !text_box.editing && (one_of(tool, {"select", "directselect"}) || annotation_select_tool(tool)) &&
      edit_text_box_at(p)) {
    // The button is still down after the double click; marking the box as dragging makes
    // drag_editing send the next moves to text_box_drag.
    text_box.dragging = true;
    text_box.granularity = 0;
    text_box.unit_start = text_box.unit_end = -1;
    return true;
  }
  // The order settles overlaps: an annotation wins over a signature spot, then a form field, then
  // a link. Later handlers are not called once one accepts.
  if (press_annotation(p) || press_fill_spot(p) || press_form_field(p) || press_link(p)) return true;
  return false;
}

bool PdfCanvasController::press_editing_last(const CanvasPointerEvent& e, bool* handled) {
  const velo::Point p{e.doc_x, e.doc_y};
  const std::string tool = current_tool();
  *handled = true;
  if (press_stroke(p, e.pressure)) return true;
  if (tool == "pdferaser" && eraser_press(p)) {
    update_eraser_hover(e);
    return true;
  }
  // Reached when nothing above took the press, so pressing an empty place with a selection tool
  // drops the selection.
  if (annotation_select_tool(tool)) clear_annotation_selection();
  if (is_creation_tool(tool)) {
    close_text_box_on_press();
    placement_active = true;
    placement_moved = false;
    placement_start_x = placement_x = p.x;
    placement_start_y = placement_y = p.y;
    return true;
  }
  *handled = false;
  return false;
}

bool PdfCanvasController::drag_editing(const CanvasPointerEvent& e) {
  const velo::Point p{e.doc_x, e.doc_y};
  // While text is being selected, the box's answer is final, even when it is false.
  if (text_box.editing && text_box.dragging) return text_box_drag(p);
  if (drag_annotation(p) || drag_link(p) || drag_stroke(p, e.pressure)) return true;
  if (eraser.erasing) {
    eraser_drag(p);
    update_eraser_hover(e);
    return true;
  }
  if (placement_active) {
    // The threshold is in view units, so zoom does not change it. The flag stays set once raised:
    // moving back to the start does not turn the drag into a click again.
    if (std::abs(e.view_x - press_view_x) >= 3 || std::abs(e.view_y - press_view_y) >= 3) placement_moved = true;
    placement_x = p.x;
    placement_y = p.y;
    if (hooks.request_redraw) hooks.request_redraw();
    if (hooks.animation_changed) hooks.animation_changed();
    return true;
  }
  return false;
}

bool PdfCanvasController::release_editing_first(const CanvasPointerEvent& e) {
  const velo::Point p{e.doc_x, e.doc_y};
  if (text_box_release()) return true;
  return release_annotation(p) || release_link();
}

bool PdfCanvasController::release_editing_last(const CanvasPointerEvent& e) {
  const velo::Point p{e.doc_x, e.doc_y};
  if (release_stroke(p, e.pressure)) return true;
  if (eraser.erasing) {
    eraser_release();
    return true;
  }
  if (!placement_active) return false;
  // The placement flags are cleared before any hook runs, so a hook finds the placement already
  // over.
  placement_active = false;
  const bool moved = placement_moved;
  placement_moved = false;
  // Built from the press point and the last drag position, in either direction: press at (100,
  // 100), last drag at (60, 140) gives x 60, y 100, 40 by 40.
  const velo::Rect r{std::min(placement_start_x, placement_x), std::min(placement_start_y, placement_y),
                     std::abs(placement_x - placement_start_x), std::abs(placement_y - placement_start_y)};
  if (hooks.request_redraw) hooks.request_redraw();
  if (hooks.animation_changed) hooks.animation_changed();
  const std::string tool = current_tool();
  const velo::Point start{placement_start_x, placement_start_y};
  if (tool == "pdftextbox") {
    // A drag over 4 units both ways sets the box size. A smaller drag, say 50 by 3, gives a 220 by
    // 60 box at the press point. A plain click first tries to open an existing box there.
    if (moved && r.width > 4 && r.height > 4)
      begin_new_text_box(r);
    else if (moved || !edit_text_box_at(start))
      begin_new_text_box(velo::Rect{start.x, start.y, 220, 60});
  } else if ((tool == "pdflink" || tool == "pdfnote") && hooks.create_at) {
    // A click passes zero width and height, which lets the hook tell it from a drag.
    if (moved)
      hooks.create_at(tool, r.x, r.y, r.width, r.height);
    else
      hooks.create_at(tool, start.x, start.y, 0, 0);
  }
  return true;
}

void PdfCanvasController::hover_editing(const CanvasPointerEvent& e) {
  if (current_tool() == "pdferaser") {
    update_eraser_hover(e);
    return;
  }
  update_link_tooltip(e.view_x, e.view_y);
  update_field_hover(e);
  update_spot_hover(e);
}

void PdfCanvasController::leave_editing() {
  clear_form_field_hover();
  clear_spot_hover();
  if (!eraser.erasing) clear_eraser_hover();
  last_link_tooltip.clear();
}

bool PdfCanvasController::key_editing_first(const CanvasKeyEvent& e) {
  // A key the field editor declines still goes on to the text box and then to the selected box.
  if (field_editor.active && field_editor_key(e)) return true;
  if (text_box_key_down(e)) return true;
  return edit_selected_text_box(e);
}

bool PdfCanvasController::key_editing_escape(const CanvasKeyEvent& e) {
  // Escape is consumed only while a stroke or area mode is on; otherwise it is left to other
  // handlers.
  if (e.key != 27 || (!stroke.active && !area_mode)) return false;
  set_area_mode(false);
  cancel_stroke();
  return true;
}

bool PdfCanvasController::char_editing(const CanvasKeyEvent& e) {
  if (e.text.empty()) return false;
  // With a field editor active its answer is final, so typed text cannot reach a text box as well.
  if (field_editor.active) return field_editor_char(e.text);
  if (text_box.editing) return text_box_char(e);
  return false;
}

void PdfCanvasController::end_editing_tools() {
  commit_field_editor();
  clear_form_field_hover();
  clear_spot_hover();
  clear_eraser_hover();
}

void PdfCanvasController::tool_changed_editing(const std::string& previous, const std::string& next) {
  // Typed field text is committed under the tool it was typed with, not dropped by the new one.
  field_commit_tool = previous.empty() ? std::string("-") : previous;
  commit_field_editor();
  // The old tool's name applies to this one commit. An empty previous name went in as "-", so it
  // differs from this cleared state.
  field_commit_tool.clear();
  area_mode = false;
  if (stroke.active) cancel_stroke();
  eraser.erasing = false;
  clear_form_field_hover();
  clear_signature_spots();
  clear_eraser_hover();
  if (next != "pdftextbox") close_text_box_on_press();
  // The selection survives a change to another selecting tool and no other change.
  if (!one_of(next, {"select", "directselect"}) && !annotation_select_tool(next)) clear_annotation_selection();
}

void PdfCanvasController::reset_editing() {
  stroke = StrokeGesture{};
  area_mode = false;
  annot_press = AnnotationPressState{};
  annot_selection = AnnotationSelectionState{};
  link_press = LinkPressState{};
  last_link_tooltip.clear();
  eraser = EraserState{};
  // The record is not simply replaced here, because it also holds the style kept between boxes.
  if (text_box.editing) cancel_text_box();
  // Typed field text is dropped without a commit, unlike in end_editing_tools.
  field_editor = FieldEditorState{};
  // Emptied field by field rather than through clear_signature_spots, so hooks.chooser_dismissed
  // is not called.
  fill.spots.clear();
  fill.area_key.clear();
  fill.hovered = -1;
  fill.chooser_open = false;
  fill.chooser_rect = velo::Rect{};
  fill.field_hover = false;
  fill.field_hover_rect = velo::Rect{};
}

std::int32_t PdfCanvasController::cursor_editing(double view_x, double view_y, int modifiers) {
  const std::string tool = current_tool();
  if (!(tool == "zoom" || tool == "select" || annotation_select_tool(tool))) return -1;
  // Shift, Alt or area mode gives -1 even over a link.
  if ((modifiers & (kModShift | kModAlt)) || area_mode) return -1;
  return link_under_point(to_doc(velo::Point{view_x, view_y})).found ? kCursorHand : -1;
}

// Later calls paint over earlier ones, so the eraser highlight lies on top of the stroke preview,
// field hover and signature spots.
void PdfCanvasController::draw_editing_layers_before_objects(gfx::Canvas& canvas, const gfx::Matrix& m) {
  draw_stroke_preview(canvas, m);
  draw_form_field_hover(canvas, m);
  draw_signature_spots(canvas, m);
  draw_eraser_hover(canvas, m);
}

void PdfCanvasController::draw_editing_layers_after_objects(gfx::Canvas& canvas, const gfx::Matrix& m) {
  draw_text_box_editor(canvas, m);
  draw_annotation_selection(canvas, m);
  draw_annotation_drag(canvas, m);
  draw_form_field_editor(canvas, m);
}
