// Handlers of the tools that have not landed yet: annotations, form fields and signature spots,
// links, ink and shapes, the eraser and the text box editor. Each answers "not handled" and
// changes nothing, so the dispatch goes on as if the tool did not exist. A tool that lands
// removes its handlers from here and defines them in its own file.
#include "app/canvas/controller/controller.h"

// Supplies inert bodies for handlers the controller class declares, so that calls to them link and
// have a defined result. The handlers that return bool answer false without looking at their
// arguments, which leaves a press, drag, release or key free for whatever the caller tries next.
// The drawing handlers put nothing on the canvas and leave its state as it was. A few setters and
// closers still write a flag, so calling them is not entirely without effect. No order of calls
// matters among the presses, drags and releases, since none of them records a gesture.
bool PdfCanvasController::press_annotation(velo::Point) { return false; }
bool PdfCanvasController::drag_annotation(velo::Point) { return false; }
bool PdfCanvasController::release_annotation(velo::Point) { return false; }
bool PdfCanvasController::delete_selected_annotation() { return false; }
void PdfCanvasController::clear_annotation_selection() {}
bool PdfCanvasController::annotation_under_point(velo::Point) { return false; }
void PdfCanvasController::draw_annotation_selection(gfx::Canvas&, const gfx::Matrix&) {}
void PdfCanvasController::draw_annotation_drag(gfx::Canvas&, const gfx::Matrix&) {}

// A non-inline member may have one definition in the program, so a body added elsewhere has to
// replace the one here in the same change, or the link fails with a duplicate symbol.
bool PdfCanvasController::press_fill_spot(velo::Point) { return false; }
bool PdfCanvasController::press_form_field(velo::Point) { return false; }
void PdfCanvasController::update_field_hover(const CanvasPointerEvent&) {}
void PdfCanvasController::update_spot_hover(const CanvasPointerEvent&) {}
bool PdfCanvasController::field_editor_key(const CanvasKeyEvent&) { return false; }
bool PdfCanvasController::field_editor_char(const std::string&) { return false; }
// False here means that no value was written to a field, not that a write was tried and refused.
bool PdfCanvasController::commit_field_editor() { return false; }
void PdfCanvasController::close_field_editor() {}
void PdfCanvasController::clear_form_field_hover() {}
void PdfCanvasController::clear_spot_hover() {}
void PdfCanvasController::clear_signature_spots() {}
void PdfCanvasController::draw_form_field_hover(gfx::Canvas&, const gfx::Matrix&) {}
void PdfCanvasController::draw_signature_spots(gfx::Canvas&, const gfx::Matrix&) {}
void PdfCanvasController::draw_form_field_editor(gfx::Canvas&, const gfx::Matrix&) {}

bool PdfCanvasController::press_link(velo::Point) { return false; }
bool PdfCanvasController::drag_link(velo::Point) { return false; }
bool PdfCanvasController::release_link() { return false; }
void PdfCanvasController::update_link_tooltip(velo::Point) {}
bool PdfCanvasController::followable_link_at(velo::Point) { return false; }

bool PdfCanvasController::press_stroke(velo::Point, double) { return false; }
bool PdfCanvasController::drag_stroke(velo::Point, double) { return false; }
bool PdfCanvasController::release_stroke(velo::Point, double) { return false; }
// Nothing to undo: press_stroke above refuses the press before touching the stroke state.
void PdfCanvasController::cancel_stroke() {}
// Keeps the mode although strokes are refused: after set_area_mode(true), area_mode reads true
// while press_stroke still returns false. Neither a redraw nor a tool change is requested here.
void PdfCanvasController::set_area_mode(bool on) { area_mode = on; }
void PdfCanvasController::draw_stroke_preview(gfx::Canvas&, const gfx::Matrix&) {}

bool PdfCanvasController::eraser_press(velo::Point) { return false; }
void PdfCanvasController::eraser_drag(velo::Point) {}
void PdfCanvasController::eraser_release() { erasing = false; }
void PdfCanvasController::update_eraser_hover(const CanvasPointerEvent&) {}
void PdfCanvasController::clear_eraser_hover() {}
void PdfCanvasController::draw_eraser_hover(gfx::Canvas&, const gfx::Matrix&) {}
void PdfCanvasController::draw_eraser_cursor(gfx::Canvas&, const gfx::Matrix&) {}

bool PdfCanvasController::edit_text_box_at(velo::Point) { return false; }
// With no result to return, the caller cannot tell from the call that the box was dropped and no
// editor opened.
void PdfCanvasController::begin_new_text_box(const CanvasRect&) {}
bool PdfCanvasController::edit_selected_text_box(const CanvasKeyEvent&) { return false; }
void PdfCanvasController::finish_text_box() { text_box_editing = false; }
void PdfCanvasController::cancel_text_box() { text_box_editing = false; }
bool PdfCanvasController::text_box_press(velo::Point, int, bool) { return false; }
bool PdfCanvasController::text_box_drag(velo::Point) { return false; }
bool PdfCanvasController::text_box_release() { return false; }
bool PdfCanvasController::text_box_key_down(const CanvasKeyEvent&) { return false; }
bool PdfCanvasController::text_box_char(const CanvasKeyEvent&) { return false; }
// The rectangle is left unwritten, so a caller must test the result before reading it.
bool PdfCanvasController::text_box_caret_rect(CanvasRect*) { return false; }
void PdfCanvasController::set_text_box_caret(std::int64_t, bool) {}
// The text passed in is discarded, not queued for later.
void PdfCanvasController::replace_text_box_selection(const std::u16string&) {}
void PdfCanvasController::draw_text_box_editor(gfx::Canvas&, const gfx::Matrix&) {}
