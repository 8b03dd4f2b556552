#include "app/canvas/controller/controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/canvas/overlay.h"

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
  return {};
}

std::string shell_name_for_tool_id(const std::string& id) {
  for (const CanvasToolName& t : kCanvasTools)
    if (id == t.id) return t.shell_name;
  return {};
}

double canvas_clock_seconds() {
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
  gfx::Path p;
  for (const velo::Rect& r : rects) p.add_rect(gfx::Rect::xywh(r.x, r.y, r.width, r.height));
  return p;
}

}  // namespace

PdfCanvasController::PdfCanvasController(Hooks h) : hooks(std::move(h)) {}

// -- Hook wrappers

velo::Document* PdfCanvasController::document() const { return hooks.document ? hooks.document() : nullptr; }
std::string PdfCanvasController::current_tool() const { return hooks.current_tool ? hooks.current_tool() : std::string(); }
double PdfCanvasController::now() const { return hooks.clock ? hooks.clock() : canvas_clock_seconds(); }
double PdfCanvasController::ui_scale() const { return hooks.ui_scale ? hooks.ui_scale() : 1; }
double PdfCanvasController::view_scale() const { return hooks.view_scale ? hooks.view_scale() : 1; }

double PdfCanvasController::dash_phase(double period) const {
  const double t = 2 * now();
  return (t - std::floor(t)) * period * ui_scale();
}

velo::Point PdfCanvasController::to_view(velo::Point p) const { return hooks.doc_to_view ? hooks.doc_to_view(p) : p; }
velo::Point PdfCanvasController::to_doc(velo::Point p) const { return hooks.view_to_doc ? hooks.view_to_doc(p) : p; }

CanvasRect PdfCanvasController::rect_to_view(const CanvasRect& r) const {
  const velo::Point a = to_view(velo::Point{r.x, r.y});
  const velo::Point b = to_view(velo::Point{r.x + r.width, r.y + r.height});
  return CanvasRect{std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

// -- Gates

velo::Document* PdfCanvasController::select_document() const {
  return tool_in(current_tool(), {"select", "pdfannotselect", "pdffillselect", "pdfreadselect"}) ? document() : nullptr;
}
velo::Document* PdfCanvasController::annotation_document() const {
  return tool_in(current_tool(), {"select", "pdfannotselect", "pdffillselect"}) ? document() : nullptr;
}
velo::Document* PdfCanvasController::form_document() const {
  return tool_in(current_tool(), {"select", "text", "pdffillselect", "pdfannotselect"}) ? document() : nullptr;
}
velo::Document* PdfCanvasController::link_document() const {
  return tool_in(current_tool(), {"select", "zoom", "pdfannotselect", "pdffillselect", "pdfreadselect"}) ? document()
                                                                                                           : nullptr;
}
velo::Document* PdfCanvasController::stroke_document() const {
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
  return current_tool() == "pdffillselect" && hooks.text_insert_mode && hooks.text_insert_mode() ? document() : nullptr;
}
bool PdfCanvasController::is_creation_tool(const std::string& id) const {
  return tool_in(id, {"pdflink", "pdfnote", "pdftextbox"});
}
bool PdfCanvasController::is_ink_tool(const std::string& id) const { return tool_in(id, {"pdfpencil", "pdfpen"}); }

// -- Entry points. The tools' handlers are not here yet: nothing is handled, so presses fall
// through to the canvas (which pans) and keys to the shell.

bool PdfCanvasController::pointer_down(const CanvasPointerEvent& e) {
  if (!document() || e.button != 0) return false;
  press_view_x = e.view_x;
  press_view_y = e.view_y;
  pointer_is_down = true;
  // -- annotation, drawing, text box, link and form tools
  bool handled = false;
  if (press_editing_first(e, &handled)) return handled;
  if (press_editing_last(e, &handled)) return handled;
  // -- end
  return false;
}

bool PdfCanvasController::pointer_drag(const CanvasPointerEvent& e) {
  if (!document()) return false;
  // -- annotation, drawing, text box, link and form tools
  if (drag_editing(e)) return true;
  // -- end
  return false;
}

bool PdfCanvasController::pointer_up(const CanvasPointerEvent& e) {
  if (!document()) return false;
  bool handled = false;
  // -- annotation, drawing, text box, link and form tools
  handled = release_editing_first(e) || release_editing_last(e);
  // -- end
  pointer_is_down = false;
  return handled;
}

void PdfCanvasController::pointer_hover(const CanvasPointerEvent& e) {
  if (!document()) return;
  // -- annotation, drawing, text box, link and form tools
  hover_editing(e);
  // -- end
}

void PdfCanvasController::pointer_leave() {
  // -- annotation, drawing, text box, link and form tools
  leave_editing();
  // -- end
  if (!tooltip_text.empty()) {
    tooltip_text.clear();
    if (hooks.show_tooltip) hooks.show_tooltip("");
  }
}

std::int32_t PdfCanvasController::cursor_at(double view_x, double view_y, int modifiers) {
  if (!document()) return kCursorNone;
  const std::string tool = current_tool();
  if (is_creation_tool(tool) || tool == "pdferaser") return kCursorCrosshair;
  // -- annotation, drawing, text box, link and form tools
  if (const std::int32_t c = cursor_editing(view_x, view_y, modifiers); c >= 0) return c;
  // -- end
  if (tool == "zoom") return (modifiers & kModAlt) ? kCursorZoomOut : kCursorZoomIn;
  if (tool == "pdfobject") return kCursorObjectArrow;
  if (tool_in(tool, {"pdfannotselect", "pdffillselect", "pdfreadselect", "select", "multiselect"}))
    return kCursorSelectArrow;
  if (tool_in(tool, {"text", "pdfhighlight", "pdfstrikeout", "pdfunderline"})) return kCursorText;
  return kCursorNone;
}

bool PdfCanvasController::key_down(const CanvasKeyEvent& e) {
  if (!document() || !e.down) return false;
  // -- annotation, drawing, text box, link and form tools
  if (key_editing_first(e)) return true;
  // -- end
  if (e.key == 0x1B && (find_active || !find_all.empty() || !find_current.empty())) {  // Escape
    clear_find();
    return true;
  }
  // -- annotation, drawing, text box, link and form tools
  if (key_editing_escape(e)) return true;
  if ((e.key == 8 || e.key == 46) && !(e.modifiers & (kModCtrl | kModCtrlAlt)) && delete_selected_annotation())
    return true;
  if (!e.text.empty() && !(e.modifiers & (kModCtrl | kModCtrlAlt))) return char_input(e);
  // -- end
  return false;
}

bool PdfCanvasController::char_input(const CanvasKeyEvent& e) {
  if (!document()) return false;
  // -- annotation, drawing, text box, link and form tools
  if (char_editing(e)) return true;
  // -- end
  return false;
}

void PdfCanvasController::end_editing() {
  // -- annotation, drawing, text box, link and form tools
  end_editing_tools();
  // -- end
}

void PdfCanvasController::tool_changed(const std::string& previous, const std::string& next) {
  // -- annotation, drawing, text box, link and form tools
  tool_changed_editing(previous, next);
  // -- end
  area_mode = false;
  if (!is_creation_tool(next) && placement_active) {
    placement_active = placement_moved = false;
    if (hooks.request_redraw) hooks.request_redraw();
  }
  if (hooks.animation_changed) hooks.animation_changed();
}

void PdfCanvasController::reset() {
  // -- annotation, drawing, text box, link and form tools
  reset_editing();
  // -- end
  placement_active = placement_moved = false;
  area_mode = false;
  marquee_active = marquee_visible = false;
  find_all.clear();
  find_current.clear();
  find_query.clear();
  find_index = -1;
  find_active = false;
  tooltip_text.clear();
  if (hooks.animation_changed) hooks.animation_changed();
}

// -- Overlay

bool PdfCanvasController::is_animating() const { return (placement_active && placement_moved) || marquee_visible; }

void PdfCanvasController::notify_changed() {
  if (hooks.request_redraw) hooks.request_redraw();
}

void PdfCanvasController::draw_overlay(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  if (!document()) return;
  draw_find_hits(canvas, layout_to_device);
  draw_text_run_box(canvas, layout_to_device);
  draw_text_selection(canvas, layout_to_device);
  draw_text_caret(canvas, layout_to_device);
  // -- annotation, drawing, text box, link and form tools (object selection goes between)
  draw_editing_layers_before_objects(canvas, layout_to_device);
  draw_editing_layers_after_objects(canvas, layout_to_device);
  // -- end
}

void PdfCanvasController::draw_text_run_box(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  velo::Document* d = text_document();
  if (!d) return;
  std::int64_t page, glyph;
  if (d->hasTextSelection()) {
    page = std::max<std::int64_t>(0, d->selectionStartPage());
    const velo::Range range = d->selectionRangeOnStartPage();
    if (range.count == 0 || range.start < 0) return;
    glyph = range.start;
  } else {
    page = d->textCaretPage();
    glyph = d->textCaretIndex();
    if (page < 0 || glyph < 0) return;
  }
  const velo::Rect box = d->textBlockRect(page, glyph);
  if (box.x == 0 && box.y == 0 && box.width == 0 && box.height == 0) return;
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
  for (std::int64_t page = d->selectionStartPage(); page <= d->selectionEndPage(); ++page) {
    const velo::Rect slot = d->pageSlotRect(page);
    if (!(slot.width > 0) || !(slot.height > 0)) continue;
    if (culled && (slot.x > visible.x + visible.width || visible.x > slot.x + slot.width ||
                   slot.y > visible.y + visible.height || visible.y > slot.y + slot.height))
      continue;
    const velo::Range range = d->selectionRangeOnPage(page);
    if (range.count == 0) continue;
    for (const velo::Rect& r : d->textRangeRects(page, range)) rects.push_back(r);
  }
  if (rects.empty()) return;
  const std::string tool = current_tool();
  if (tool == "pdfstrikeout" || tool == "pdfunderline") {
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
  bar.blend = gfx::BlendMode::Difference;
  bar.antialias = false;
  canvas.draw_rect(gfx::Rect{caret.x - px, caret.y, caret.x + px, caret.y + caret.height}, bar);
}

void PdfCanvasController::draw_screen_overlay(gfx::Canvas& canvas, const gfx::Matrix&) {
  if (!document()) return;
  const double s = ui_scale();
  if (placement_active && placement_moved) {
    const velo::Point a = to_view(velo::Point{placement_start_x, placement_start_y});
    const velo::Point b = to_view(velo::Point{placement_x, placement_y});
    gfx::Paint band = gfx::Paint::stroked(veloui::color_from_argb(0xFF1E90FF), s);
    band.antialias = false;
    band.stroke.dashes = {3 * s, 2 * s};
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
  if (all.empty() && current.empty() && find_all.empty() && find_current.empty()) return;
  find_all = all;
  find_current = current;
  notify_changed();
}

void PdfCanvasController::clear_find() {
  find_query.clear();
  find_index = -1;
  find_active = false;
  if (velo::Document* d = document()) d->selectTextRange(0, velo::Range{});
  set_find_highlights({}, {});
}

void PdfCanvasController::draw_find_hits(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device) {
  if ((find_all.empty() && find_current.empty()) || !document()) return;
  if (!find_all.empty()) canvas.draw_path(rects_path(find_all), gfx::Paint::fill(gfx::Color4f{1.0f, 0.86f, 0.2f, 0.38f}));
  if (!find_current.empty()) {
    const gfx::Path current = rects_path(find_current);
    canvas.draw_path(current, gfx::Paint::fill(gfx::Color4f{1.0f, 0.62f, 0.05f, 0.55f}));
    canvas.draw_path(current, gfx::Paint::stroked(gfx::Color4f{0.85f, 0.38f, 0.0f, 0.95f},
                                                  1.5 * veloui::units_per_pixel(layout_to_device)));
  }
}

// -- Alerts and diagnostics

void PdfCanvasController::pdf_alert(const std::string& title, const std::string& message) {
  if (message.empty()) return;
  if (hooks.log_diag) hooks.log_diag("PDF alert (CO-1209): " + title + " \xE2\x80\x94 " + message);
  if (hooks.show_alert && !alert_showing) {
    alert_showing = true;
    hooks.show_alert(title.empty() ? "PDF" : title, message);
    alert_showing = false;
  }
}

void PdfCanvasController::pdf_diag(const std::string& text) {
  if (text.empty() || text == last_diag) return;
  last_diag = text;
  if (hooks.log_diag) hooks.log_diag("PDF diag (CO-1209, not shown): " + text);
}
