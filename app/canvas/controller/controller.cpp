/*
 * Turns pointer, key and input-method events on a PDF page into edits and selections, and paints
 * the marks that show them. The hooks supply the document, the current tool and the coordinate
 * mappings; small gate methods combine these into a document pointer that is null when the tool
 * does not fit. A press sets state such as placement, marquee, stroke or text dragging, which the
 * drag and release handlers then test in a fixed order. A press on a page that is not ready is
 * queued with the events after it and played later. Draws that lack glyph tables set
 * text_layers_wait, which glyph_tables_landed hands back to its caller.
 */
#include "app/canvas/controller/controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "app/canvas/overlay.h"
#include "foundation/main_thread_queue.h"
#include "foundation/utf.h"
#include "foundation/translations.h"

// Pairs each tool id with the shell's name for it, for lookups in both directions. The two often
// differ by more than a prefix: "tool_hand" is "xhand" and "tool_note" is "pdfnote". The gates
// below compare against the shell names, so a renamed entry must be renamed there too. The array
// size is written out, so a new row needs it raised.
const std::array<CanvasToolName, 21> kCanvasTools = {{
    {"tool_selection", "select"},
    {"tool_direct_select", "directselect"},
    {"tool_text", "text"},
    {"tool_zoom", "zoom"},
    {"tool_hand", "xhand"},
    {"tool_pdf_pencil", "pdfpencil"},
    {"tool_pdf_square", "pdfsquare"},
    {"tool_pdf_circle", "pdfcircle"},
    {"tool_pdf_line", "pdfline"},
    {"tool_link", "pdflink"},
    {"tool_note", "pdfnote"},
    {"tool_pdf_textbox", "pdftextbox"},
    {"tool_pdf_highlight", "pdfhighlight"},
    {"tool_pdf_strikeout", "pdfstrikeout"},
    {"tool_pdf_underline", "pdfunderline"},
    {"tool_pdf_eraser", "pdferaser"},
    {"tool_pdf_pen", "pdfpen"},
    {"tool_pdf_object", "pdfobject"},
    {"tool_pdf_annot_select", "pdfannotselect"},
    {"tool_pdf_fill_select", "pdffillselect"},
    {"tool_pdf_read_select", "pdfreadselect"},
}};

std::string tool_id_for_shell_name(const std::string& shell_name) {
  for (const CanvasToolName& t : kCanvasTools)
    if (shell_name == t.shell_name) return t.id;
  // An unknown name gives an empty string rather than an error, so callers must test for it.
  return {};
}

std::string shell_name_for_tool_id(const std::string& id) {
  for (const CanvasToolName& t : kCanvasTools)
    if (id == t.id) return t.shell_name;
  return {};
}

double canvas_clock_seconds() {
  // The start is fixed on the first call, so the clock counts from about zero then. A steady clock
  // does not jump when the system time is set, which keeps animation phases smooth.
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

namespace {

bool tool_in(const std::string& tool, std::initializer_list<const char*> group) {
  for (const char* t : group)
    if (tool == t) return true;
  return false;
}

gfx::Path rects_path(const std::vector<velo::Rect>& rects) {
  // All rectangles go into one path, so a translucent fill is blended in a single draw and does
  // not darken where two of them overlap.
  gfx::Path p;
  for (const velo::Rect& r : rects) p.add_rect(gfx::Rect::xywh(r.x, r.y, r.width, r.height));
  return p;
}

}  // namespace

PdfCanvasController::PdfCanvasController(Hooks h) : hooks(std::move(h)) {}

// -- Hook wrappers

velo::Document* PdfCanvasController::document() const { return hooks.document ? hooks.document() : nullptr; }
std::string PdfCanvasController::current_tool() const {
  // The override wins over the hook. tool_changed uses it so that the gates see a chosen tool
  // while text is committed or markup applied, whatever the shell reports at that moment.
  if (tool_override) return *tool_override;
  return hooks.current_tool ? hooks.current_tool() : std::string();
}
double PdfCanvasController::now() const { return hooks.clock ? hooks.clock() : canvas_clock_seconds(); }
double PdfCanvasController::ui_scale() const { return hooks.ui_scale ? hooks.ui_scale() : 1; }
double PdfCanvasController::view_scale() const { return hooks.view_scale ? hooks.view_scale() : 1; }

// Sweeps the dash pattern through one whole period every half second. At now() = 1.3, t is 2.6 and
// its fraction 0.6, so a period of 5 at scale 1 gives a phase of 3. The period passed in must
// equal the sum of the dash lengths before scaling, or the pattern jumps when the fraction wraps.
double PdfCanvasController::dash_phase(double period) const {
  const double t = 2 * now();
  return (t - std::floor(t)) * period * ui_scale();
}

// Without a mapping hook, document and view coordinates are taken to be the same.
velo::Point PdfCanvasController::to_view(velo::Point p) const { return hooks.doc_to_view ? hooks.doc_to_view(p) : p; }
velo::Point PdfCanvasController::to_doc(velo::Point p) const { return hooks.view_to_doc ? hooks.view_to_doc(p) : p; }

CanvasRect PdfCanvasController::rect_to_view(const CanvasRect& r) const {
  // Maps two opposite corners and sorts them afterwards, because the mapping may flip an axis. If
  // y becomes 100 - y, a rectangle from y 10 with height 20 maps to 90 and 70, and comes out as y
  // 70, height 20.
  const velo::Point a = to_view(velo::Point{r.x, r.y});
  const velo::Point b = to_view(velo::Point{r.x + r.width, r.y + r.height});
  return CanvasRect{std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

// -- Gates

velo::Document* PdfCanvasController::select_document() const {
  // The gates answer two questions with one pointer: does the tool allow this kind of action, and
  // is there a document. Null means either answer is no, so callers need no separate tool check.
  return tool_in(current_tool(), {"select", "pdfannotselect", "pdffillselect", "pdfreadselect"}) ? document() : nullptr;
}
velo::Document* PdfCanvasController::annotation_document() const {
  // Narrower than select_document: "pdfreadselect" may select but gets no document here.
  return tool_in(current_tool(), {"select", "pdfannotselect", "pdffillselect"}) ? document() : nullptr;
}
velo::Document* PdfCanvasController::form_document() const {
  // The "text" tool passes here as well, so form fields stay reachable while it is active.
  return tool_in(current_tool(), {"select", "text", "pdffillselect", "pdfannotselect"}) ? document() : nullptr;
}
velo::Document* PdfCanvasController::link_document() const {
  // "zoom" is included, which lets a plain click on a link be offered to the link handler before
  // the zoom marquee starts.
  return tool_in(current_tool(), {"select", "zoom", "pdfannotselect", "pdffillselect", "pdfreadselect"}) ? document()
                                                                                                           : nullptr;
}
velo::Document* PdfCanvasController::stroke_document() const {
  // The || binds tighter than the ?:, so area_mode opens this gate under whichever tool is
  // current, and the tool list matters only when area_mode is off.
  return area_mode || tool_in(current_tool(), {"pdfpencil", "pdfpen", "pdfsquare", "pdfcircle", "pdfline"}) ? document()
                                                                                                            : nullptr;
}
velo::Document* PdfCanvasController::object_document() const {
  return current_tool() == "pdfobject" ? document() : nullptr;
}
velo::Document* PdfCanvasController::eraser_document() const {
  return current_tool() == "pdferaser" ? document() : nullptr;
}
velo::Document* PdfCanvasController::text_document() const {
  return tool_in(current_tool(), {"text", "pdfhighlight", "pdfstrikeout", "pdfunderline"}) ? document() : nullptr;
}
velo::Document* PdfCanvasController::markup_document() const {
  return tool_in(current_tool(), {"pdfhighlight", "pdfstrikeout", "pdfunderline"}) ? document() : nullptr;
}
velo::Document* PdfCanvasController::fill_spot_mode() const {
  // Needs both the fill tool and a hook that reports text insert mode; a missing hook counts as
  // off.
  return current_tool() == "pdffillselect" && hooks.text_insert_mode && hooks.text_insert_mode() ? document() : nullptr;
}
velo::Document* PdfCanvasController::text_hit_document(velo::Point p, bool pressed) const {
  // Under a text tool the whole page counts as text, so no hit test is made and a press between
  // lines still reaches the text handler.
  if (velo::Document* d = text_document()) return d;
  if (!tool_in(current_tool(), {"select", "pdfannotselect", "pdfreadselect"})) return nullptr;
  velo::Document* d = document();
  if (!d) return nullptr;
  // A press uses the full test, while other callers use the variant limited to what has been read.
  // Hovering therefore may miss text on a page that a press would find.
  return (pressed ? d->isTextAtPoint(p.x, p.y, 80, 100) : d->isTextAtPointIfRead(p.x, p.y, 80, 100)) ? d : nullptr;
}
bool PdfCanvasController::is_creation_tool(const std::string& id) const {
  return tool_in(id, {"pdflink", "pdfnote", "pdftextbox"});
}
bool PdfCanvasController::is_ink_tool(const std::string& id) const { return tool_in(id, {"pdfpencil", "pdfpen"}); }

// -- Entry points. Each input is offered to the tools' handlers in a fixed order; the first
// that takes it ends the dispatch.

namespace {

bool is_annotation_select_tool(const std::string& tool) {
  return tool_in(tool, {"pdfannotselect", "pdffillselect", "pdfreadselect"});
}

bool is_text_tool(const std::string& tool) { return tool_in(tool, {"text", "pdfhighlight", "pdfstrikeout", "pdfunderline"}); }

}  // namespace

// Queues an event if a press is already waiting, and tells the caller to stop there. An empty
// queue means nothing waits and the event is handled at once. Drags and releases must pass through
// here too, or they would act before the press they belong to.
bool PdfCanvasController::wait_behind_press(Waiting kind, const CanvasPointerEvent& e) {
  if (waiting_events.empty()) return false;
  // The document changed meanwhile: the page waited for will not come to this one.
  if (document() != waiting_document) {
    waiting_events.clear();
    return false;
  }
  // A drag's points kept without bound would let a long wait grow without bound: the last drag
  // stands for those past the bound.
  constexpr std::size_t kWaitingEvents = 4096;
  // Only a drag that directly follows another drag may replace it. Presses and releases are still
  // appended past the bound, so the order of press, drag and release survives a full queue.
  if (kind == Waiting::drag && waiting_events.size() >= kWaitingEvents && waiting_events.back().first == Waiting::drag)
    waiting_events.back().second = e;
  else
    waiting_events.emplace_back(kind, e);
  return true;
}

void PdfCanvasController::play_waiting_events() {
  // The list is moved out before anything is played. The handlers called below begin with
  // wait_behind_press, which would put each event straight back if the queue were still filled.
  std::vector<std::pair<Waiting, CanvasPointerEvent>> events = std::move(waiting_events);
  waiting_events.clear();
  if (document() != waiting_document) return;
  for (std::size_t i = 0; i < events.size(); ++i) {
    // A press played waits again for another page coming: the rest wait behind it.
    if (!waiting_events.empty()) {
      // Say five events are played: down, drag, up, down, drag. If the second down has to wait
      // again, it alone is in the queue when the last drag is reached, and that drag is appended
      // after it, keeping the order.
      waiting_events.insert(waiting_events.end(), events.begin() + std::ptrdiff_t(i), events.end());
      return;
    }
    const CanvasPointerEvent& e = events[i].second;
    switch (events[i].first) {
      case Waiting::down: pointer_down(e); break;
      case Waiting::drag: pointer_drag(e); break;
      case Waiting::up: pointer_up(e); break;
    }
  }
}

// Offers a press to the handlers by priority: open text box, area stroke, annotation, fill spot,
// form field, link, text, and then the tool's own action. Moving one of them changes what wins
// where objects overlap. Returns false when nobody took the press, for instance with the hand
// tool.
bool PdfCanvasController::pointer_down(const CanvasPointerEvent& e) {
  velo::Document* d = document();
  if (!d || e.button != 0) return false;
  // Comes before any state is changed, because a queued press runs this whole method again when it
  // is played.
  if (wait_behind_press(Waiting::down, e)) return true;
  clear_form_field_hover();
  last_hover.reset();
  keys_held_by_refusal = false;
  // The view position is kept so that a later drag can be measured on screen, independent of the
  // zoom level.
  press_view_x = e.view_x;
  press_view_y = e.view_y;
  press_modifiers = e.modifiers;
  pointer_is_down = true;
  const velo::Point p{e.doc_x, e.doc_y};
  const std::string tool = current_tool();
  const bool shift = e.modifiers & kModShift;
  if (tool == "xhand") {
    // The hand tool leaves the press to the caller, so no press may stay recorded here.
    pointer_is_down = false;
    return false;
  }
  if (text_box.editing) {
    // A press the open box accepts goes no further. Any other press closes the box first, keeping
    // its text if there is some, and then continues as an ordinary press on the page.
    if (!area_mode && text_box_press(p, e.click_count, shift)) return true;
    close_text_box();
  }
  if (area_mode) {
    // In area mode the press is consumed whatever press_stroke returns, so nothing beneath the
    // area can be selected by it.
    press_stroke(p, e.pressure);
    return true;
  }
  // The page under the pointer needs its editable scene before the hit tests below: asked first
  // of the worker when not in the scene, the press played once it is.
  if (!text_document() &&
      d->pressOnComingPage(p.x, p.y, [this, token = std::weak_ptr<bool>(waiting_token)] {
        // The callback holds only a weak reference to the token, so one that arrives after the
        // token has been released does nothing instead of touching this controller.
        if (token.lock()) play_waiting_events();
      })) {
    // The document is remembered along with the press. Both the queue and the playback compare it
    // with the current one and drop the events if it has changed.
    waiting_document = d;
    waiting_events.emplace_back(Waiting::down, e);
    if (hooks.request_redraw) hooks.request_redraw();
    return true;
  }
  if (e.click_count == 2 && !text_box.editing &&
      (tool == "select" || tool == "directselect" || is_annotation_select_tool(tool)) && edit_text_box_at(p)) {
    // Marks the press as belonging to the text box, so the following drag and release go to the
    // box handlers rather than to the annotation beneath.
    text_box.press_pending = true;
    return true;
  }
  if (press_annotation(p) || press_fill_spot(p) || press_form_field(p) || press_link(p)) return true;
  // Text comes after annotations, fields and links, so those stay clickable where they lie over
  // text.
  if (velo::Document* td = text_hit_document(p, true)) {
    text_press(td, p, e.click_count, e.modifiers);
    return true;
  }
  // Reached only when the press hit no text, so a click beside the text drops the selection.
  if (d->hasTextSelection()) clear_text_selection();
  if (stroke_document() && press_stroke(p, e.pressure)) return true;
  if (object_document()) {
    if (e.click_count == 2 && object_double_press(p)) return true;
    if (object_pointer_down(p)) return true;
  }
  if (eraser_document()) {
    eraser_press(p);
    return true;
  }
  if (is_annotation_select_tool(tool)) {
    // The annotation select tools consume a press on empty page as well, using it to clear the
    // selection.
    clear_annotation_selection();
    return true;
  }
  if (is_creation_tool(tool)) {
    close_text_box();
    // Nothing is created yet. The start is kept in document coordinates, and pointer_up decides
    // between a dragged rectangle and a plain click.
    placement_active = true;
    placement_moved = false;
    placement_start_x = placement_x = p.x;
    placement_start_y = placement_y = p.y;
    return true;
  }
  if (tool == "zoom" && (hooks.zoom_at || hooks.zoom_to_rect)) {
    marquee_active = true;
    // The marquee is kept in view coordinates and stays hidden until the drag is large enough, so
    // a plain zoom click shows no rectangle.
    marquee_visible = false;
    marquee_x0 = marquee_x1 = e.view_x;
    marquee_y0 = marquee_y1 = e.view_y;
    return true;
  }
  // Nobody took the press, so it must not be left recorded as held down.
  pointer_is_down = false;
  return false;
}

bool PdfCanvasController::pointer_drag(const CanvasPointerEvent& e) {
  if (!document()) return false;
  if (wait_behind_press(Waiting::drag, e)) return true;
  const velo::Point p{e.doc_x, e.doc_y};
  // A handler that returns false passes the drag on to the next, so having text box or text drag
  // state is not enough to stop the search here.
  if ((text_box.press_pending || text_box.dragging) && text_box_drag(p)) return true;
  if (text_dragging && text_drag(e)) return true;
  if (drag_annotation(p) || drag_link(p) || drag_stroke(p, e.pressure)) return true;
  if (object_document() && object_pointer_drag(p, e.modifiers & kModShift)) return true;
  if (eraser.erasing) {
    eraser_drag(p);
    return true;
  }
  if (marquee_active) {
    marquee_x1 = e.view_x;
    marquee_y1 = e.view_y;
    // Both sides must exceed 4: a drag of 10 by 3 stays hidden, one of 10 by 5 shows. Once
    // visible, the marquee stays so even if the pointer comes back; pointer_up measures it afresh.
    if (std::fabs(marquee_x1 - marquee_x0) > 4 && std::fabs(marquee_y1 - marquee_y0) > 4) marquee_visible = true;
  } else if (placement_active) {
    // Either axis is enough here, and the flag is not taken back during the drag. A move of (3, 0)
    // in the view counts as a drag, one of (2, 2) still as a click.
    if (std::fabs(e.view_x - press_view_x) >= 3 || std::fabs(e.view_y - press_view_y) >= 3) placement_moved = true;
    placement_x = p.x;
    placement_y = p.y;
  } else {
    return false;
  }
  if (hooks.request_redraw) hooks.request_redraw();
  if (hooks.animation_changed) hooks.animation_changed();
  return true;
}

bool PdfCanvasController::pointer_up(const CanvasPointerEvent& e) {
  struct Up {
    bool& down;
    // Clears the flag on every way out, including the early returns for a missing document or a
    // queued release. A release played from the queue goes through here again, after its press has
    // set the flag.
    ~Up() { down = false; }
  } up{pointer_is_down};
  if (!document()) return false;
  if (wait_behind_press(Waiting::up, e)) return true;
  const velo::Point p{e.doc_x, e.doc_y};
  const bool shift = e.modifiers & kModShift;
  if (text_box.press_pending || text_box.dragging) {
    // Covers a press that never turned into a drag as well as a finished one; both end in
    // text_box_release.
    text_box.press_pending = false;
    text_box_release();
    return true;
  }
  if (release_annotation(p) || release_link()) return true;
  if (text_dragging) return text_release();
  if (release_stroke(p, e.pressure)) return true;
  if (object_document() && (moving || resizing)) return object_pointer_up(p, shift);
  if (eraser.erasing) {
    eraser_release();
    return true;
  }
  if (marquee_active) {
    // The state is cleared before the hooks are called, so a hook that looks at this controller
    // finds the marquee finished.
    marquee_active = marquee_visible = false;
    marquee_x1 = e.view_x;
    marquee_y1 = e.view_y;
    // A large enough marquee zooms to its rectangle and switches back to "select". A smaller one
    // counts as a click and zooms by 2, or by 0.5 with Alt, and the tool stays. Without a
    // zoom_to_rect hook, a large marquee takes the click path too.
    if (std::fabs(marquee_x1 - marquee_x0) > 4 && std::fabs(marquee_y1 - marquee_y0) > 4 && hooks.zoom_to_rect) {
      hooks.zoom_to_rect(marquee_x0, marquee_y0, marquee_x1, marquee_y1);
      if (hooks.set_tool) hooks.set_tool("select");
    } else if (hooks.zoom_at) {
      hooks.zoom_at(e, (e.modifiers & kModAlt) ? 0.5 : 2.0);
    }
    if (hooks.request_redraw) hooks.request_redraw();
    if (hooks.animation_changed) hooks.animation_changed();
    return true;
  }
  if (placement_active) {
    placement_active = false;
    // The end point is the one from the last drag, not from this event. Sorting the corners lets
    // the rectangle be dragged in any direction.
    const double x0 = std::min(placement_start_x, placement_x), y0 = std::min(placement_start_y, placement_y);
    const double w = std::fabs(placement_x - placement_start_x), h = std::fabs(placement_y - placement_start_y);
    if (hooks.request_redraw) hooks.request_redraw();
    if (hooks.animation_changed) hooks.animation_changed();
    const std::string tool = current_tool();
    if (tool == "pdftextbox") {
      // A drag over 4 units both ways sets the size of the box. A click opens the text box under
      // it if there is one, and otherwise makes a 220 by 60 box at the start point. A thin drag,
      // say 50 by 2, makes the default box as well, without looking for an existing one.
      if (placement_moved && w > 4 && h > 4)
        begin_new_text_box(CanvasRect{x0, y0, w, h});
      else if (placement_moved || !edit_text_box_at(velo::Point{placement_start_x, placement_start_y}))
        begin_new_text_box(CanvasRect{placement_start_x, placement_start_y, 220, 60});
    } else if ((tool == "pdflink" || tool == "pdfnote") && hooks.create_at) {
      // A click passes zero width and height, which is how the hook can tell it from a dragged
      // rectangle.
      if (placement_moved)
        hooks.create_at(tool, x0, y0, w, h);
      else
        hooks.create_at(tool, placement_start_x, placement_start_y, 0, 0);
    }
    placement_moved = false;
    return true;
  }
  return false;
}

void PdfCanvasController::pointer_hover(const CanvasPointerEvent& e) {
  if (!document()) return;
  // Kept so that hover_again can repeat the hover without a new pointer event; pointer_down and
  // pointer_leave forget it.
  last_hover = e;
  if (current_tool() == "pdferaser") {
    update_eraser_hover(e);
    return;
  }
  update_link_tooltip(velo::Point{e.view_x, e.view_y});
  update_field_hover(e);
  update_spot_hover(e);
}

bool PdfCanvasController::hover_again() {
  if (!last_hover || !document()) return false;
  // Works on a copy, because pointer_hover assigns its argument to last_hover.
  CanvasPointerEvent e = *last_hover;
  // The view may have scrolled since: the place on the screen is what the pointer is over.
  const velo::Point p = to_doc(velo::Point{e.view_x, e.view_y});
  e.doc_x = p.x;
  e.doc_y = p.y;
  pointer_hover(e);
  return true;
}

void PdfCanvasController::pointer_leave() {
  last_hover.reset();
  clear_form_field_hover();
  clear_spot_hover();
  // While erasing, the pointer may leave and come back within the same drag, so the eraser's hover
  // state is kept until then.
  if (!eraser.erasing) clear_eraser_hover();
  if (!tooltip_text.empty()) {
    tooltip_text.clear();
    if (hooks.show_tooltip) hooks.show_tooltip("");
  }
}

// Repeats in brief the priorities of pointer_down, so the cursor announces what a press would do.
// A change in the order there usually needs one here.
std::int32_t PdfCanvasController::cursor_at(double view_x, double view_y, int modifiers) {
  velo::Document* d = document();
  if (!d) return kCursorNone;
  const std::string tool = current_tool();
  if (is_creation_tool(tool) || tool == "pdferaser") return kCursorCrosshair;
  const velo::Point p = to_doc(velo::Point{view_x, view_y});
  // Shift, Alt or area mode turn off the link hand and the text cursor.
  const bool plain = !(modifiers & (kModShift | kModAlt)) && !area_mode;
  if (tool == "zoom") {
    if (plain && followable_link_at(p)) return kCursorHand;
    return (modifiers & kModAlt) ? kCursorZoomOut : kCursorZoomIn;
  }
  // The Annotation Select tool selects a link rather than follow it.
  if ((tool == "select" || (is_annotation_select_tool(tool) && tool != "pdfannotselect")) && plain &&
      followable_link_at(p))
    return kCursorHand;
  // Text that lies beneath an annotation or a form field shows the arrow, since a press there
  // reaches those before the text.
  const auto text_probe = [&]() -> std::int32_t {
    if (!text_hit_document(p)) return kCursorSelectArrow;
    if (annotation_under_point(p) || d->formFieldAtPoint(p.x, p.y).found) return kCursorSelectArrow;
    return kCursorText;
  };
  if (tool == "pdfobject") {
    std::string handle;
    if (!object_handle_at(p, &handle)) return kCursorObjectArrow;
    // Opposite handles share a cursor, as they resize along the same line. The last return takes
    // the handles not named above it.
    if (handle == "n" || handle == "s") return kCursorResizeNS;
    if (handle == "e" || handle == "w") return kCursorResizeWE;
    if (handle == "ne" || handle == "sw") return kCursorResizeNESW;
    return kCursorResizeNWSE;
  }
  if (is_annotation_select_tool(tool)) return !plain || tool == "pdfannotselect" ? kCursorSelectArrow : text_probe();
  if (tool == "select" || tool == "multiselect") return !plain ? kCursorSelectArrow : text_probe();
  if (is_text_tool(tool)) return kCursorText;
  return kCursorNone;
}

// Open editors see a key first, then text commands, cancelling, object commands and finally
// typing. This order keeps a delete key in an open field from removing the selected object,
// provided the field's handler takes the key.
bool PdfCanvasController::key_down(const CanvasKeyEvent& e) {
  velo::Document* d = document();
  if (!d || !e.down) return false;
  if (field_editor.active && field_editor_key(e)) return true;
  if (text_box.editing && text_box_key_down(e)) return true;
  if (e.key == 13 && e.modifiers == 0 && edit_selected_text_box(e)) return true;
  if (text_key_down(e)) return true;
  if (e.key == 27) {
    // Key 27 undoes one thing per press, from the top down: held keys, then find marks, then the
    // text selection, then a stroke or area mode. With both find marks and a selection present,
    // the first press clears only the marks.
    if (keys_held_by_refusal) {
      keys_held_by_refusal = false;
      return true;
    }
    if (find_active || find_marks || !find_all.empty() || !find_current.empty()) {
      clear_find();
      return true;
    }
    if (deselect_text()) return true;
    if (stroke.active || area_mode) {
      area_mode = false;
      cancel_stroke();
      notify_changed();
      return true;
    }
  }
  const bool ctrl = e.modifiers & (kModCtrl | kModCtrlAlt);
  // The shortcuts reference offers Ctrl+Up and Ctrl+Down (with Shift: all the way) for the
  // selected object's stacking order; without a selection the keys go on to whoever wants them.
  if ((e.key == 38 || e.key == 40) && (e.modifiers & ~kModShift) == kModCtrl && selected_object) {
    // Shift picks the far end of the stacking order. The test above compares the remaining
    // modifiers for equality, so a further modifier besides Ctrl and Shift prevents the command.
    const bool all_the_way = e.modifiers & kModShift;
    return apply_object_command(*this, e.key == 38 ? (all_the_way ? "obj_front" : "obj_forward")
                                                   : (all_the_way ? "obj_back" : "obj_backward"));
  }
  if (!ctrl) {
    // The step is 1 unit, or 10 with Shift. The nudge result is returned directly, so an arrow key
    // that moved nothing is reported as not handled rather than typed.
    const double step = (e.modifiers & kModShift) ? 10 : 1;
    switch (e.key) {
      case 37: return nudge_selected_object(*this, -step, 0);
      case 38: return nudge_selected_object(*this, 0, -step);
      case 39: return nudge_selected_object(*this, step, 0);
      case 40: return nudge_selected_object(*this, 0, step);
      case 8:
      // The annotation is tried only if no object was deleted, so one key press removes at most
      // one of the two kinds.
      case 46: return delete_selected_object() || delete_selected_annotation();
      default: break;
    }
    if (!e.text.empty()) return char_input(e);
  }
  return false;
}

bool PdfCanvasController::char_input(const CanvasKeyEvent& e) {
  if (!document() || e.text.empty()) return false;
  // Held keys are reported as handled but typed nowhere, until key 27, a new press or a tool
  // change releases them.
  if (keys_held_by_refusal) return true;
  if (field_editor.active) return field_editor_char(e.text);
  if (text_box.editing) return text_box_char(e);
  return type_text(e);
}

void PdfCanvasController::end_editing() {
  if (!document()) return;
  end_typing();
  commit_field_editor();
  clear_form_field_hover();
  clear_spot_hover();
  clear_eraser_hover();
}

// Closes what the old tool left open before the new one starts. Pending text is ended first, under
// the old tool's name, and only then are strokes, selections and hover marks cleared.
void PdfCanvasController::tool_changed(const std::string& previous, const std::string& next) {
  if (document()) {
    // Typed text belongs to the tool it was typed with: the gates of its commit see that tool.
    tool_override = previous;
    end_typing();
    commit_field_editor();
    // Must be reset before the code below runs, or current_tool would go on reporting the old
    // tool.
    tool_override.reset();
  }
  keys_held_by_refusal = false;
  area_mode = false;
  cancel_stroke();
  if (next != "pdfobject") clear_object_selection();
  eraser.erasing = false;
  clear_form_field_hover();
  clear_signature_spots();
  clear_eraser_hover();
  velo::Document* d = document();
  // The selection survives a change between text tools, which is what lets the markup step further
  // down find it. A bare caret is cleared like a selection.
  if (d && !is_text_tool(next) && (d->hasTextSelection() || d->textCaretIndex() >= 0)) clear_text_selection();
  if (text_box.editing && next != "pdftextbox") close_text_box();
  if (next != "select" && next != "directselect" && !is_annotation_select_tool(next)) clear_annotation_selection();
  if (d && (next == "pdfhighlight" || next == "pdfstrikeout" || next == "pdfunderline") && d->hasTextSelection()) {
    // Choosing a markup tool with text already selected applies the markup at once. The override
    // makes markup_document pass even if the shell does not yet report the new tool.
    tool_override = next;
    apply_markup(true);
    tool_override.reset();
  }
  // A placement in progress carries on when the next tool is a creation tool too; pointer_up reads
  // the tool then and creates that tool's kind.
  if (!is_creation_tool(next) && placement_active) {
    placement_active = placement_moved = false;
    if (hooks.request_redraw) hooks.request_redraw();
  }
  if (hooks.animation_changed) hooks.animation_changed();
}

// Takes the cancel calls for typing and the text box, where tool_changed ends typing and finishes
// a box with text. Queued events go first, so none of them can be played after the reset.
void PdfCanvasController::reset() {
  waiting_events.clear();
  placement_active = placement_moved = false;
  cancel_stroke();
  area_mode = false;
  annot_press.active = annot_press.moved = false;
  clear_annotation_selection();
  link_press.active = link_press.moved = false;
  clear_object_selection();
  moving = resizing = false;
  text_dragging = press_armed = press_moved = false;
  eraser.erasing = false;
  cancel_typing();
  cancel_text_box();
  close_field_editor();
  if (velo::Document* d = document(); d && (d->hasTextSelection() || d->textCaretIndex() >= 0)) clear_text_selection();
  selection_report = SelectionReport{};
  // -1 stands for no page and no glyph, as zero is a valid index for both.
  key_page = key_anchor = key_focus = -1;
  find_all.clear();
  find_current.clear();
  find_marks = nullptr;
  find_query.clear();
  find_index = -1;
  find_active = false;
  clear_signature_spots();
  clear_form_field_hover();
  clear_spot_hover();
  clear_eraser_hover();
  tooltip_text.clear();
  marquee_active = marquee_visible = false;
  if (hooks.animation_changed) hooks.animation_changed();
}

void PdfCanvasController::close_text_box() {
  if (!text_box.editing) return;
  // A box with text is finished and an empty one cancelled, so clicking away from a new box does
  // not leave an empty one on the page.
  if (!text_box.text.empty())
    finish_text_box();
  else
    cancel_text_box();
}

// -- Input-method bridge

bool PdfCanvasController::ime_caret_rect(CanvasRect* out) {
  velo::Document* d = document();
  if (!d) return false;
  velo::Point top, bottom;
  // The sources are tried from the most specific: open text box, newly placed text, then the
  // document's caret. Each yields a top and bottom point in document coordinates, mapped to the
  // view together at the end.
  if (text_box.editing) {
    CanvasRect r;
    if (!text_box_caret_rect(&r)) return false;
    top = {r.x, r.y};
    bottom = {r.x, r.y + r.height};
  } else if (typing_active && typing_new_text) {
    // New text has no glyphs to measure yet, so the caret is taken as 12 units high, ending at the
    // typing point.
    top = {typing_point.x, typing_point.y - 12};
    bottom = typing_point;
  } else if (typing_active || d->textCaretIndex() >= 0) {
    velo::Rect c = d->caretRect();
    // An all-zero rectangle means the document has no caret box to give, so the place is taken
    // from a neighbouring glyph.
    if (c.x == 0 && c.y == 0 && c.width == 0 && c.height == 0) {
      const std::int64_t page = d->textCaretPage(), caret = d->textCaretIndex();
      if (page < 0 || caret < 0) return false;
      // A caret after the last glyph has no glyph of its own. With 10 glyphs, caret 10 uses glyph
      // 9 and caret 4 uses glyph 4. On a page without glyphs the index would be -1, which is
      // raised to 0 below, and an empty result then ends the search.
      const std::int64_t glyph = caret < d->glyphCount(page) ? caret : caret - 1;
      const std::vector<velo::Rect> rects = d->textRangeRects(page, velo::Range{std::max<std::int64_t>(0, glyph), 1});
      if (rects.empty()) return false;
      c = rects.front();
    }
    top = {c.x, c.y};
    bottom = {c.x, c.y + c.height};
  } else {
    return false;
  }
  const velo::Point a = to_view(top), b = to_view(bottom);
  // The mapping may turn top and bottom around, so the smaller y is taken as the top. The width is
  // fixed at 1.
  if (out) *out = CanvasRect{a.x, std::min(a.y, b.y), 1, std::fabs(b.y - a.y)};
  return true;
}

std::pair<std::int64_t, std::int64_t> PdfCanvasController::ime_selection_range() {
  if (!text_box.editing) return {0, 0};
  const std::int64_t length = std::int64_t(text_box.text.size());
  // Caret and anchor are held within the text, and a negative anchor means no selection. With 5
  // units of text, caret 9 and anchor 2, the result is {2, 5}; with anchor -1 it is {5, 5}.
  const std::int64_t caret = std::clamp<std::int64_t>(text_box.caret, 0, length);
  if (text_box.anchor < 0) return {caret, caret};
  const std::int64_t anchor = std::min(text_box.anchor, length);
  return {std::min(caret, anchor), std::max(caret, anchor)};
}

bool PdfCanvasController::ime_set_composition(std::int64_t start, std::int64_t end, const std::string& text) {
  if (!text_box.editing) return false;
  // Selects the range to replace, then puts the new text over it. For start 2 and end 5 the caret
  // goes to 2 and is extended to 5; for equal values nothing is selected and the text is inserted.
  // The text arrives as UTF-8 and is converted to UTF-16 for the box.
  set_text_box_caret(start, false);
  if (end != start) set_text_box_caret(end, true);
  replace_text_box_selection(velo::utf8_decode_to_utf16(text));
  return true;
}

// -- Shell commands

bool PdfCanvasController::has_text_caret() {
  velo::Document* d = document();
  return d && d->textCaretIndex() >= 0;
}

bool PdfCanvasController::has_text_selection() {
  velo::Document* d = document();
  return d && d->hasTextSelection();
}

bool PdfCanvasController::select_all_text(bool wait) { return select_all_page_text(wait); }

// Finishes work that waited for glyph tables: a pending select-all and the copy asked for with it.
// Returns true if a draw had to leave something out or a selection was just made, in which case
// the overlay has something new to show.
bool PdfCanvasController::glyph_tables_landed() {
  // Reads and clears the flag in one step. The next draw sets it again if it still finds a table
  // missing.
  bool again = std::exchange(text_layers_wait, false);
  if (pending_select_all) {
    const PendingSelectAll asked = *pending_select_all;
    velo::Document* d = document();
    velo::Document::WholeText reach;
    // The request holds only if neither the document nor its text selection has changed since it
    // was made. Otherwise the result is none and the request is dropped, so a late table cannot
    // replace a selection made in the meantime.
    const velo::Document::WholeTextFound found =
        d == asked.document && d->textSelectionSerial() == asked.selection ? d->wholeTextReach(&reach, false)
                                                                            : velo::Document::WholeTextFound::none;
    if (found == velo::Document::WholeTextFound::pending && reach.sameModel(asked.reach)) {
      pending_select_all->reach = reach;  // the other end's table still to come
    } else {
      // The request is removed before the copy is started: with it still in place,
      // copy_selection_in_background would only store the callback in it again. That is also why a
      // copy of it was taken above.
      pending_select_all.reset();
      if (found == velo::Document::WholeTextFound::found && reach.sameModel(asked.reach)) {
        select_whole_text(d, reach);
        again = true;
        // If the background copy is not taken up, the text is read here at once and handed to the
        // same callback.
        if (asked.copy && !copy_selection_in_background(asked.copy)) {
          std::int64_t missing = 0;
          if (const std::optional<std::string> text = copy_selection_text(&missing)) asked.copy(*text, missing);
        }
      }
    }
  }
  return again;
}

std::optional<std::string> PdfCanvasController::copy_selection_text(std::int64_t* missing) { return selected_text(missing); }

// Returns true if the callback has been taken for later and false if the caller must copy by
// itself, as glyph_tables_landed does with copy_selection_text.
bool PdfCanvasController::copy_selection_in_background(
    std::function<void(const std::string& text, std::int64_t missing)> done) {
  velo::Document* d = document();
  if (!done) return false;
  if (pending_select_all) {
    // The selection is not complete yet, so the copy is tied to the pending select-all. A second
    // request before it completes replaces the callback of the first.
    pending_select_all->copy = std::move(done);
    return true;
  }
  if (!d || !d->hasTextSelection() || d->selectedTextReadsAtOnce()) return false;
  return d->selectedTextOnWorker([done = std::move(done)](std::optional<std::string> text, std::int64_t missing) {
    // The worker's result is posted to the main thread, so the callback does not run on the
    // worker. If there is no text, it is not called at all.
    if (text) veloui::post_to_main_thread([done, text = std::move(*text), missing] { done(text, missing); });
  });
}

void PdfCanvasController::clear_selection() { deselect_all(); }

// -- Overlay

bool PdfCanvasController::is_animating() const { return (placement_active && placement_moved) || marquee_visible; }

void PdfCanvasController::notify_changed() {
  if (hooks.request_redraw) hooks.request_redraw();
}

// The order of the calls is the painting order, so find marks lie lowest and the form field editor
// on top. Each part decides by its own state whether it draws.
void PdfCanvasController::draw_overlay(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  if (!document()) return;
  draw_find_hits(canvas, layout_to_device);
  draw_walk_highlight(canvas, layout_to_device);
  draw_text_run_box(canvas, layout_to_device);
  draw_text_selection(canvas, layout_to_device);
  draw_text_caret(canvas, layout_to_device);
  draw_typing_preview(canvas, layout_to_device);
  draw_stroke_preview(canvas, layout_to_device);
  draw_form_field_hover(canvas, layout_to_device);
  draw_signature_spots(canvas, layout_to_device);
  draw_eraser_hover(canvas, layout_to_device);
  draw_object_selection(canvas, layout_to_device);
  draw_text_box_editor(canvas, layout_to_device);
  draw_annotation_selection(canvas, layout_to_device);
  draw_annotation_drag(canvas, layout_to_device);
  draw_form_field_editor(canvas, layout_to_device);
}

void PdfCanvasController::draw_text_run_box(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  velo::Document* d = text_document();
  if (!d) return;
  std::int64_t page, glyph;
  if (d->hasTextSelection()) {
    // A selection decides the block by its start, and without one the caret does. A negative page
    // or glyph means there is neither, and nothing is drawn.
    page = std::max<std::int64_t>(0, d->selectionStartPage());
    glyph = d->selectionStartGlyph();
  } else {
    page = d->textCaretPage();
    glyph = d->textCaretIndex();
  }
  if (page < 0 || glyph < 0) return;
  bool waits = false;
  // A selection running on from its first page starting past that page's last glyph marks no
  // block; a caret may stand after the last glyph.
  const bool past_end_none = d->hasTextSelection() && d->selectionEndPage() != page;
  const velo::Rect box = d->textBlockRectIfRead(page, glyph, past_end_none, &waits);
  if (waits) text_layers_wait = true;
  if (box.x == 0 && box.y == 0 && box.width == 0 && box.height == 0) return;
  // Lengths are multiplied by the size of one device pixel in layout units, so the frame, dashes
  // and handles keep their size on screen at any zoom.
  const double px = veloui::units_per_pixel(layout_to_device);
  const gfx::Rect grown = gfx::Rect::xywh(box.x, box.y, box.width, box.height).outset(3 * px);
  gfx::Paint dashed = gfx::Paint::stroked(gfx::Color4f{0.2f, 0.48f, 0.95f, 0.95f}, 1.5 * px);
  dashed.stroke.dashes = {5 * px, 3.5 * px};
  gfx::Path frame;
  frame.add_rect(grown);
  canvas.draw_path(frame, dashed);
  const double r = 4.5 * px, cy = (grown.y0 + grown.y1) / 2;
  for (double cx : {grown.x0, grown.x1}) {
    const gfx::Rect oval{cx - r, cy - r, cx + r, cy + r};
    canvas.draw_oval(oval, gfx::Paint::fill(gfx::Color4f{1, 1, 1, 1}));
    canvas.draw_oval(oval, gfx::Paint::stroked(gfx::Color4f{0.2f, 0.48f, 0.95f, 1.0f}, 1.5 * px));
  }
}

void PdfCanvasController::draw_text_selection(gfx::Canvas& canvas, const gfx::Matrix&) {
  velo::Document* d = document();
  if (!d || !d->hasTextSelection()) return;
  const bool culled = bool(hooks.visible_doc_rect);
  const CanvasRect visible = culled ? hooks.visible_doc_rect() : CanvasRect{};
  std::vector<velo::Rect> rects;
  // Only the pages in view: a selection of a long document's text spans every page.
  std::int64_t from = d->selectionStartPage(), to = d->selectionEndPage();
  if (hooks.visible_pages) {
    const auto [first, last] = hooks.visible_pages();
    from = std::max<std::int64_t>(from, first);
    to = std::min<std::int64_t>(to, last);
  }
  for (std::int64_t page = from; page <= to; ++page) {
    const velo::Rect slot = d->pageSlotRect(page);
    // Written as a negated comparison so that a slot with a NaN size is skipped along with an
    // empty one.
    if (!(slot.width > 0) || !(slot.height > 0)) continue;
    if (culled && (slot.x > visible.x + visible.width || visible.x > slot.x + slot.width ||
                   slot.y > visible.y + visible.height || visible.y > slot.y + slot.height))
      continue;
    // A page whose table is still being made shows its share when the table lands.
    bool waits = false;
    for (const velo::Rect& r : d->selectionRectsIfRead(page, &waits)) rects.push_back(r);
    if (waits) text_layers_wait = true;
  }
  if (rects.empty()) return;
  const std::string tool = current_tool();
  if (tool == "pdfstrikeout" || tool == "pdfunderline") {
    // Thickness and place follow the height of the line. At height 20 the line is 1.1 thick and
    // lies 11 below the top for strikeout, 17.4 for underline. At height 10 the thickness would be
    // 0.55 and is raised to the minimum of 0.6.
    const bool strike = tool == "pdfstrikeout";
    for (const velo::Rect& r : rects) {
      gfx::Paint line = gfx::Paint::stroked(strike ? gfx::Color4f{0.85f, 0.1f, 0.1f, 1} : gfx::Color4f{0.1f, 0.55f, 0.15f, 1},
                                            std::max(0.6, 0.055 * r.height));
      line.stroke.cap = gfx::Cap::Round;
      const double y = r.y + r.height * (strike ? 0.55 : 0.87);
      gfx::Path p;
      p.move_to(r.x, y);
      p.line_to(r.x + r.width, y);
      canvas.draw_path(p, line);
    }
    return;
  }
  // The default blue is used unless the shell supplies an accent colour. The highlight tool shows
  // yellow instead, ahead of either.
  gfx::Color4f colour{0, 120.f / 255.f, 215.f / 255.f, 0.33f};
  if (tool == "pdfhighlight") {
    colour = gfx::Color4f{1, 1, 0, 0.45f};
  } else if (hooks.accent_color) {
    const std::array<float, 3> a = hooks.accent_color();
    colour = gfx::Color4f{a[0], a[1], a[2], 0.33f};
  }
  canvas.draw_path(rects_path(rects), gfx::Paint::fill(colour));
}

void PdfCanvasController::draw_text_caret(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  velo::Document* d = text_document();
  if (!d || d->hasTextSelection() || d->textCaretIndex() < 0) return;
  const velo::Rect caret = d->caretRect();
  if (caret.x == 0 && caret.y == 0 && caret.height == 0) return;
  const double px = veloui::units_per_pixel(layout_to_device);
  gfx::Paint bar = gfx::Paint::fill(gfx::Color4f{1, 1, 1, 1});
  // Difference with white inverts what lies beneath, so the caret shows on light and dark pages
  // alike. Antialiasing is off to keep the edges of the two-pixel bar sharp.
  bar.blend = gfx::BlendMode::Difference;
  bar.antialias = false;
  canvas.draw_rect(gfx::Rect{caret.x - px, caret.y, caret.x + px, caret.y + caret.height}, bar);
}

void PdfCanvasController::draw_screen_overlay(gfx::Canvas& canvas, const gfx::Matrix& transform) {
  if (!document()) return;
  const double s = ui_scale();
  if (current_tool() == "pdferaser") draw_eraser_cursor(canvas, transform);
  if (placement_active && placement_moved) {
    // The placement is kept in document coordinates and is mapped here, so it stays on the page if
    // the view scrolls. The marquee below is in view coordinates already and is only multiplied by
    // the interface scale.
    const velo::Point a = to_view(velo::Point{placement_start_x, placement_start_y});
    const velo::Point b = to_view(velo::Point{placement_x, placement_y});
    gfx::Paint band = gfx::Paint::stroked(veloui::color_from_argb(0xFF1E90FF), s);
    band.antialias = false;
    band.stroke.dashes = {3 * s, 2 * s};
    // The period 5 is the sum of the dashes 3 and 2; a change to the dashes needs the same change
    // here.
    band.stroke.dash_phase = dash_phase(5);
    gfx::Path p;
    p.add_rect(gfx::Rect{std::min(a.x, b.x) * s, std::min(a.y, b.y) * s, std::max(a.x, b.x) * s, std::max(a.y, b.y) * s});
    canvas.draw_path(p, band);
  }
  if (marquee_active && marquee_visible) {
    gfx::Paint ants = gfx::Paint::stroked(veloui::color_from_argb(0xFF1E90FF), s);
    ants.antialias = false;
    ants.stroke.dashes = {3 * s, 2 * s};
    ants.stroke.dash_phase = dash_phase(5);
    gfx::Path p;
    p.add_rect(gfx::Rect{std::min(marquee_x0, marquee_x1) * s, std::min(marquee_y0, marquee_y1) * s,
                         std::max(marquee_x0, marquee_x1) * s, std::max(marquee_y0, marquee_y1) * s});
    canvas.draw_path(p, ants);
  }
}

// -- Find highlights

void PdfCanvasController::set_find_highlights(const std::vector<velo::Rect>& all, const std::vector<velo::Rect>& current) {
  // With nothing shown before and nothing to show now, no redraw is asked for. This lets
  // clear_find be called freely.
  if (all.empty() && current.empty() && find_all.empty() && find_current.empty() && !find_marks) return;
  find_marks = nullptr;
  find_all = all;
  find_current = current;
  notify_changed();
}

void PdfCanvasController::set_find_marks(std::function<const FindMarks*()> marks) {
  // Fixed rectangles and a supplier of marks exclude each other: setting one removes the other, so
  // old hits cannot show through.
  find_all.clear();
  find_current.clear();
  find_marks = std::move(marks);
  notify_changed();
}

void PdfCanvasController::clear_find() {
  find_query.clear();
  find_index = -1;
  find_active = false;
  if (velo::Document* d = document()) d->selectTextRange(0, velo::Range{});
  // Empty lists also remove the marks supplier, so this one call clears both kinds of highlight.
  set_find_highlights({}, {});
}

void PdfCanvasController::draw_find_hits(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  const FindMarks* marks = find_marks ? find_marks() : nullptr;
  // Noted before the test for empty lists, because a search that is still waiting for tables may
  // have no hits to draw yet.
  if (marks && marks->pending) text_layers_wait = true;
  const std::vector<velo::Rect>& all = marks ? marks->all : find_all;
  const std::vector<velo::Rect>& now = marks ? marks->current : find_current;
  if ((all.empty() && now.empty()) || !document()) return;
  if (!all.empty()) canvas.draw_path(rects_path(all), gfx::Paint::fill(gfx::Color4f{1.0f, 0.86f, 0.2f, 0.38f}));
  if (!now.empty()) {
    const gfx::Path current = rects_path(now);
    canvas.draw_path(current, gfx::Paint::fill(gfx::Color4f{1.0f, 0.62f, 0.05f, 0.55f}));
    canvas.draw_path(current, gfx::Paint::stroked(gfx::Color4f{0.85f, 0.38f, 0.0f, 0.95f},
                                                  1.5 * veloui::units_per_pixel(layout_to_device)));
  }
}

// -- The signing walk's highlight

void PdfCanvasController::set_walk_highlight(double x, double y, double w, double h) {
  // A size that is zero, negative or NaN is ignored, and a highlight already shown stays as it is.
  if (!(w > 0) || !(h > 0)) return;
  walk_highlight = velo::Rect{x, y, w, h};
  notify_changed();
}

void PdfCanvasController::clear_walk_highlight() {
  if (!walk_highlight) return;
  walk_highlight.reset();
  notify_changed();
}

void PdfCanvasController::draw_walk_highlight(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  if (!walk_highlight) return;
  const double px = veloui::units_per_pixel(layout_to_device);
  const velo::Rect& r = *walk_highlight;
  gfx::Path box;
  box.add_rect(gfx::Rect::xywh(r.x, r.y, r.width, r.height).outset(3 * px));
  canvas.draw_path(box, gfx::Paint::fill(gfx::Color4f{0.0f, 0.47f, 0.84f, 0.12f}));
  canvas.draw_path(box, gfx::Paint::stroked(gfx::Color4f{0.0f, 0.47f, 0.84f, 0.95f}, 2 * px));
}

// -- Alerts and diagnostics

void PdfCanvasController::pdf_alert(const std::string& title, const std::string& message) {
  if (message.empty()) return;
  if (hooks.log_diag) hooks.log_diag("PDF alert (CO-1209): " + title + " \xE2\x80\x94 " + message);
  if (hooks.show_alert && !alert_showing) {
    // If show_alert runs other code before it returns, a further alert raised there is logged but
    // not shown on top of the first.
    alert_showing = true;
    hooks.show_alert(title.empty() ? veloui::tr("PDF") : title, message);
    alert_showing = false;
  }
}

void PdfCanvasController::pdf_diag(const std::string& text) {
  // Only a repeat directly after the same text is dropped: the sequence A, A, B, A logs A, B, A.
  if (text.empty() || text == last_diag) return;
  last_diag = text;
  if (hooks.log_diag) hooks.log_diag("PDF diag (CO-1209, not shown): " + text);
}
