// PdfCanvasController: the per-window interaction controller of the page canvas. It reaches the
// shell, the window and the canvas only through its hooks record, receives the canvas's pointer
// events and the window's keys, answers the cursor, and draws the interaction overlay over the
// pages. The tools' handlers come with the editing work; until then the input entry points
// answer "not handled", so presses fall through to the canvas, which pans.
// User-interface thread only; no locks (document calls take the document's own).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/canvas/controller/editing_types.h"
#include "document/document.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/typeface.h"

struct CanvasPointerEvent {
  double view_x = 0, view_y = 0;
  double doc_x = 0, doc_y = 0;
  std::int32_t modifiers = 0;  // 1 Shift, 4 Alt, 8 Ctrl (2 counts as Ctrl for keys)
  std::int32_t click_count = 1;
  std::int32_t button = 0;
  double time = 0;
  std::uint8_t pointer_kind = 0;
  double pressure = 1.0;
  double tilt_x = 0, tilt_y = 0;
};

struct CanvasKeyEvent {
  std::string text;
  std::int32_t key = 0;
  std::int32_t modifiers = 0;
  bool repeat = false;
  bool down = true;
};

enum CanvasCursor : std::int32_t {
  kCursorNone = 0,
  kCursorSelectArrow = 1,
  kCursorObjectArrow = 2,
  kCursorText = 3,
  kCursorCrosshair = 4,
  kCursorHand = 5,
  kCursorResizeNS = 6,
  kCursorResizeWE = 7,
  kCursorResizeNESW = 8,
  kCursorResizeNWSE = 9,
  kCursorZoomIn = 10,
  kCursorZoomOut = 11,
};

inline constexpr std::int32_t kModShift = 1, kModCtrlAlt = 2, kModAlt = 4, kModCtrl = 8;

// The shell's tool names and the ids the controller sees.
struct CanvasToolName {
  const char* shell_name;
  const char* id;
};
extern const std::array<CanvasToolName, 21> kCanvasTools;
// "" for an unknown name or id.
std::string tool_id_for_shell_name(const std::string& shell_name);
std::string shell_name_for_tool_id(const std::string& id);

struct CanvasRect {
  double x = 0, y = 0, width = 0, height = 0;
};

class PdfCanvasController {
 public:
  struct Hooks {
    std::function<velo::Document*()> document;
    std::function<std::string()> current_tool;
    std::function<void(const std::string&)> set_tool;
    std::function<bool()> text_insert_mode;
    std::function<velo::Point(velo::Point)> view_to_doc;
    std::function<velo::Point(velo::Point)> doc_to_view;
    std::function<double()> view_scale;
    std::function<double()> ui_scale;
    std::function<CanvasRect()> visible_doc_rect;
    std::function<void()> request_redraw;
    std::function<void()> animation_changed;
    std::function<std::array<float, 3>()> accent_color;
    std::function<void(const CanvasPointerEvent&, double factor)> zoom_at;
    std::function<void(double, double, double, double)> zoom_to_rect;
    std::function<void(const std::string& title, const std::string& message)> show_alert;
    std::function<void(const std::string&)> log_diag;
    std::function<double()> clock;
    std::function<void(bool, std::int64_t, std::int64_t, std::int64_t)> selection_changed;
    std::function<void(const std::string&, std::int64_t)> edit_focus_entered;
    std::function<void(const std::string&)> edit_focus_left;
    std::function<void(int, std::int64_t, const CanvasRect&)> open_note;
    std::function<void(const velo::LinkHit&)> follow_link;
    std::function<void(std::int64_t, const CanvasRect&)> area_dragged;
    std::function<void(const velo::SigSpot&)> sign_field;
    std::function<void()> annotation_selection_changed;
    std::function<void()> object_selection_changed;
    std::function<void(const TextBoxCommit&)> commit_text_box;
    std::function<void(const std::string&, double, double, double, double)> create_at;
    std::function<void(int, const std::vector<CanvasRect>&)> reveal;
    std::function<void(const std::string&)> show_tooltip;
    std::function<void()> chooser_dismissed;
  };

  explicit PdfCanvasController(Hooks hooks);

  // -- Entry points (not handled without a document; the tools' dispatch comes later).
  bool pointer_down(const CanvasPointerEvent& e);
  bool pointer_drag(const CanvasPointerEvent& e);
  bool pointer_up(const CanvasPointerEvent& e);
  void pointer_hover(const CanvasPointerEvent& e);
  void pointer_leave();
  std::int32_t cursor_at(double view_x, double view_y, int modifiers);
  bool key_down(const CanvasKeyEvent& e);
  bool char_input(const CanvasKeyEvent& e);
  void end_editing();
  void tool_changed(const std::string& previous, const std::string& next);
  void reset();

  // -- Overlay: page layers in layout units under `layout_to_device`, then the screen layers.
  void draw_overlay(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  void draw_screen_overlay(gfx::Canvas& canvas, const gfx::Matrix& transform);
  bool is_animating() const;
  void notify_changed();

  // -- Find highlights (layout units).
  void set_find_highlights(const std::vector<velo::Rect>& all, const std::vector<velo::Rect>& current);
  void clear_find();
  void draw_find_hits(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  // Page-text layers: the text block at the caret or selection start, the selection (or the
  // markup tool's preview of it) and the caret, all from the document's own selection state.
  void draw_text_run_box(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  void draw_text_selection(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  void draw_text_caret(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);

  // -- Alerts and diagnostics.
  void pdf_alert(const std::string& title, const std::string& message);
  void pdf_diag(const std::string& text);

  // -- Hook wrappers with the fallbacks of the hooks table.
  velo::Document* document() const;
  std::string current_tool() const;
  double now() const;
  double ui_scale() const;
  double view_scale() const;
  double dash_phase(double period) const;
  velo::Point to_view(velo::Point p) const;
  CanvasRect rect_to_view(const CanvasRect& r) const;
  velo::Point to_doc(velo::Point p) const;

  // -- Tool gates: the document while the current tool is in the group, else null.
  velo::Document* select_document() const;
  velo::Document* annotation_document() const;
  velo::Document* form_document() const;
  velo::Document* link_document() const;
  velo::Document* stroke_document() const;
  velo::Document* object_document() const;
  velo::Document* eraser_document() const;
  velo::Document* text_document() const;
  velo::Document* markup_document() const;
  velo::Document* fill_spot_mode() const;
  bool is_creation_tool(const std::string& id) const;
  bool is_ink_tool(const std::string& id) const;

  Hooks hooks;

  // -- Annotations, drawing, eraser, text boxes, links and form filling
  // Annotations (annotations.cpp)
  bool press_annotation(velo::Point p);
  bool drag_annotation(velo::Point p);
  bool release_annotation(velo::Point p);
  bool delete_selected_annotation();
  void clear_annotation_selection();
  bool annotation_under_point(velo::Point p);
  AnnotationMenu annotation_menu_at(velo::Point p);
  bool run_annotation_menu_command(const AnnotationMenu& menu, std::int32_t id);
  static const NoteColor* note_color_table(int* count);
  void draw_annotation_drag(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  void draw_annotation_selection(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  // Ink, shapes and area mode (drawing.cpp)
  bool press_stroke(velo::Point p, double pressure);
  bool drag_stroke(velo::Point p, double pressure);
  bool release_stroke(velo::Point p, double pressure);
  void cancel_stroke();
  void set_area_mode(bool on);
  void draw_stroke_preview(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  // Eraser (eraser.cpp)
  bool eraser_press(velo::Point p);
  void eraser_drag(velo::Point p);
  void eraser_release();
  void update_eraser_hover(const CanvasPointerEvent& e);
  void clear_eraser_hover();
  double eraser_tolerance() const;
  bool erase_at(velo::Point p);
  void draw_eraser_hover(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  // Text box editor (text_box_model.cpp, text_box_keys.cpp)
  void begin_text_box_edit(const velo::Rect& box, const std::string& text, std::int64_t object, std::int64_t page);
  void begin_new_text_box(const velo::Rect& box);
  bool edit_text_box_at(velo::Point p);
  bool edit_selected_text_box(const CanvasKeyEvent& e);
  void finish_text_box();
  void cancel_text_box();
  void announce_text_box_input(bool on);
  bool text_box_editor_font(gfx::TypefacePtr* face, double* size) const;
  void layout_text_box(std::vector<TextBoxLine>& lines, const gfx::TypefacePtr& face, double size) const;
  double text_box_line_height() const;
  std::int64_t text_box_index_at(velo::Point p) const;
  bool text_box_caret_rect(velo::Rect* out) const;
  std::int64_t text_box_line_move(std::int64_t index, int direction) const;
  bool text_box_key_down(const CanvasKeyEvent& e);
  bool text_box_char(const CanvasKeyEvent& e);
  bool text_box_press(velo::Point p, int clicks, bool extend);
  bool text_box_drag(velo::Point p);
  bool text_box_release();
  void set_text_box_caret(std::int64_t index, bool extend);
  void replace_text_box_selection(const std::u16string& text);
  std::pair<std::int64_t, std::int64_t> text_box_selection() const;
  int text_box_char_class(std::int64_t index) const;
  std::int64_t text_box_step(std::int64_t index, bool forward, bool by_word) const;
  std::pair<std::int64_t, std::int64_t> text_box_word_range(std::int64_t index) const;
  std::pair<std::int64_t, std::int64_t> text_box_paragraph_range(std::int64_t index) const;
  void draw_text_box_editor(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  // Links (links.cpp)
  velo::LinkHit link_under_point(velo::Point p);
  bool press_link(velo::Point p);
  bool drag_link(velo::Point p);
  bool release_link();
  void activate_link(const velo::LinkHit& hit);
  bool link_is_followable(const velo::LinkHit& hit) const;
  void update_link_tooltip(double view_x, double view_y);
  bool author_link_at(const CanvasRect& rect, bool sized);
  // Signature spots, field overlays and form filling (field_overlays.cpp, form_fill.cpp)
  void open_signature_chooser(double x, double y, double width, double height);
  void close_signature_chooser();
  void clear_spot_hover();
  void clear_signature_spots();
  void clear_form_field_hover();
  void begin_field_edit(const velo::FormFieldInfo& field);
  void draw_form_field_hover(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  void draw_signature_spots(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  void draw_form_field_editor(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  bool press_fill_spot(velo::Point p);
  bool press_form_field(velo::Point p);
  void update_field_hover(const CanvasPointerEvent& e);
  void update_spot_hover(const CanvasPointerEvent& e);
  bool field_editor_key(const CanvasKeyEvent& e);
  bool field_editor_char(const std::string& text);
  bool commit_field_editor();
  bool activate_form_field(const velo::FormFieldInfo& field, velo::Point p, bool act);
  bool tab_form_field(int step);
  void close_field_editor();
  void refresh_fill_spots(bool notify);
  std::int64_t spot_at(velo::Point p) const;
  // Their places in the input order (editing_dispatch.cpp). The press steps answer true when
  // the dispatch ends there, with `handled` saying whether the press was taken.
  bool press_editing_first(const CanvasPointerEvent& e, bool* handled);
  bool press_editing_last(const CanvasPointerEvent& e, bool* handled);
  bool drag_editing(const CanvasPointerEvent& e);
  bool release_editing_first(const CanvasPointerEvent& e);
  bool release_editing_last(const CanvasPointerEvent& e);
  void hover_editing(const CanvasPointerEvent& e);
  void leave_editing();
  bool key_editing_first(const CanvasKeyEvent& e);
  bool key_editing_escape(const CanvasKeyEvent& e);
  bool char_editing(const CanvasKeyEvent& e);
  void end_editing_tools();
  void tool_changed_editing(const std::string& previous, const std::string& next);
  void reset_editing();
  std::int32_t cursor_editing(double view_x, double view_y, int modifiers);  // -1: no opinion
  void close_text_box_on_press();
  void draw_editing_layers_before_objects(gfx::Canvas& canvas, const gfx::Matrix& m);
  void draw_editing_layers_after_objects(gfx::Canvas& canvas, const gfx::Matrix& m);
  // The tool the form field editor's commit asks its gate under; empty: the current one.
  std::string field_commit_tool;

  AnnotationPressState annot_press;
  AnnotationSelectionState annot_selection;
  StrokeGesture stroke;
  EraserState eraser;
  TextBoxEditorState text_box;
  LinkPressState link_press;
  std::string last_link_tooltip;
  FieldEditorState field_editor;
  FillSpotState fill;
  std::int32_t press_modifiers = 0;
  // -- end of the annotation, drawing, text box, link and form block

  // -- State read by the overlay and the canvas.
  std::string last_diag;
  bool area_mode = false;
  bool alert_showing = false;
  std::vector<velo::Rect> find_all, find_current;
  std::string find_query;
  std::int64_t find_index = -1;
  bool find_active = false;
  bool placement_active = false, placement_moved = false;
  double placement_start_x = 0, placement_start_y = 0, placement_x = 0, placement_y = 0;
  double press_view_x = 0, press_view_y = 0;
  bool pointer_is_down = false;
  std::string tooltip_text;
  bool marquee_active = false, marquee_visible = false;
  double marquee_x0 = 0, marquee_y0 = 0, marquee_x1 = 0, marquee_y1 = 0;
};

// Steady-clock seconds since the first call in the process.
double canvas_clock_seconds();
