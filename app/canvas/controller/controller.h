// PdfCanvasController: the per-window interaction controller of the page canvas. It reaches the
// shell, the window and the canvas only through its hooks record, receives the canvas's pointer
// events and the window's keys, answers the cursor, and draws the interaction overlay over the
// pages. Every input is offered to the tools' handlers in a fixed order (controller.cpp); each
// tool keeps its handlers in its own file.
// User-interface thread only; no locks (document calls take the document's own).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/canvas/controller/editing_types.h"
#include "document/document.h"
#include "document/document_forms.h"
#include "platform/gfx/geometry.h"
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
    // The first and last layout positions in view (last < first: none); without it every page
    // of a selection is looked at.
    std::function<std::pair<int, int>()> visible_pages;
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

  // -- Entry points (not handled without a document).
  bool pointer_down(const CanvasPointerEvent& e);
  bool pointer_drag(const CanvasPointerEvent& e);
  bool pointer_up(const CanvasPointerEvent& e);
  void pointer_hover(const CanvasPointerEvent& e);
  void pointer_leave();
  // The last hover asked again at its place on the view: a hit table the pointer was told is
  // being made has landed. False when no hover is kept (none since the pointer left or pressed).
  bool hover_again();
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
  // The highlights of the pages in view, asked for at each drawing instead of every hit's made at
  // once (a word on every page of a long document); null when there are none. Replaces the set
  // ones; clear_find ends it.
  struct FindMarks {
    std::vector<velo::Rect> all, current;
    // Some hit's page had no glyph table yet: drawn again when it lands.
    bool pending = false;
  };
  void set_find_marks(std::function<const FindMarks*()> marks);
  void clear_find();
  void draw_find_hits(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  // -- The signing walk's highlight around its current spot (layout units); a rectangle without
  // a width or height is ignored.
  void set_walk_highlight(double x, double y, double w, double h);
  void clear_walk_highlight();
  void draw_walk_highlight(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  // Page-text layers: the text block at the caret or selection start, the selection (or the
  // markup tool's preview of it) and the caret, all from the document's own selection state.
  void draw_text_run_box(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  void draw_text_selection(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  void draw_text_caret(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  void draw_typing_preview(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  void draw_object_selection(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);

  // -- Alerts and diagnostics.
  void pdf_alert(const std::string& title, const std::string& message);
  void pdf_diag(const std::string& text);
  // The form engine's reason for refusing a field, translated and written as a sentence.
  static std::string field_refusal_text(const std::string& refusal);

  // -- Input-method bridge (view units).
  bool ime_caret_rect(CanvasRect* out);
  std::pair<std::int64_t, std::int64_t> ime_selection_range();
  bool ime_set_composition(std::int64_t start, std::int64_t end, const std::string& text);

  // -- Shell commands and menu state.
  bool has_text_caret();
  bool has_text_selection();
  // Selects the document's text from what is read: true when selected now; while a glyph table
  // it needs is being made, false, and the selection comes with glyph_tables_landed. With
  // `wait`, the tables are made at once (scripts, which read the selection next).
  bool select_all_text(bool wait = false);
  // Whether a Select All waits for its glyph tables.
  bool select_all_pending() const { return pending_select_all.has_value(); }
  // A glyph table asked of a worker has landed: a waiting Select All is made (or dropped, when
  // the document, its selection or its model moved meanwhile); true when the canvas is to be
  // drawn again (a selection or find marks waited for a table to be drawn).
  bool glyph_tables_landed();
  std::optional<std::string> copy_selection_text(std::int64_t* missing);
  // Copy of a text selection over long or many pages, read on a worker: true when started;
  // `done` then runs on the window's thread with the text and its glyphs without meaning,
  // unless the selection or the document moved first; while a Select All waits for its tables,
  // of the selection it makes. False: copy_selection_text reads at once.
  bool copy_selection_in_background(std::function<void(const std::string& text, std::int64_t missing)> done);
  void clear_selection();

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
  // The pointer's answer comes from what is read (nothing while a long page's glyph table is
  // made); a press reads what it needs, so that it is never lost.
  velo::Document* text_hit_document(velo::Point p, bool pressed = false) const;
  velo::Document* fill_spot_mode() const;
  bool is_creation_tool(const std::string& id) const;
  bool is_ink_tool(const std::string& id) const;

  // ===== Object tool (objects.cpp, move_resize.cpp)
  bool object_command_enabled(const std::string& id);
  bool run_object_command(const std::string& id);
  bool delete_selected_object();
  bool select_object_at(double x, double y);
  void clear_object_selection();
  void set_object_selection(const std::optional<velo::ObjectPick>& pick);
  bool object_selection_valid(velo::Document* d);
  bool object_pointer_down(velo::Point p);
  bool object_double_press(velo::Point p);
  bool object_pointer_drag(velo::Point p, bool shift);
  bool object_pointer_up(velo::Point p, bool shift);
  bool object_handle_at(velo::Point p, std::string* handle);
  struct ResizeGeometry {
    double sx = 1, sy = 1, ax = 0, ay = 0;
    velo::Rect box, bounds;
  };
  bool object_resize_geometry(ResizeGeometry* out) const;

  // ===== Page text (text_tool.cpp) and markup (markup.cpp)
  bool text_press(velo::Document* d, velo::Point p, int clicks, int modifiers);
  bool text_drag(const CanvasPointerEvent& e);
  bool text_release();
  bool select_word_for_editing(velo::Point p, velo::Document* d);
  bool begin_text_at(velo::Point p);
  bool type_text(const CanvasKeyEvent& e);
  bool text_key_down(const CanvasKeyEvent& e);
  bool move_text_caret(const CanvasKeyEvent& e);
  bool select_all_page_text(bool wait);
  // Sets the selection over Select All's reach.
  void select_whole_text(velo::Document* d, const velo::Document::WholeText& reach);
  bool deselect_text();
  void deselect_all();
  std::optional<std::string> selected_text(std::int64_t* missing);
  void end_typing();
  void clear_text_selection();
  void apply_drag_selection();
  void report_text_selection();
  bool begin_typing();
  void commit_typing();
  void cancel_typing();
  void insert_new_text();
  void announce_text_input(bool on);
  void prepare_typing_undo();
  // The alert's sentence for a refused text edit: from the refusal's name, the character the
  // font lacks, and the editor's detail, which tells apart causes that share a name.
  static std::string edit_refusal_message(const std::string& refusal, const std::string& character,
                                          const std::string& detail = std::string());
  static std::string insert_refusal_message(const std::string& refusal, const std::string& character,
                                            const std::string& detail = std::string());
  // The sentence of the refusal table for a name and detail; empty when the table has none.
  static std::string refusal_sentence(const std::string& refusal, const std::string& detail);
  // Shows a refusal of the open typing edit once: keystrokes refused for the same reason, and
  // the commit that follows them, add no second alert.
  void alert_typing_refusal(const std::string& title, const std::string& message);
  static std::string markup_tool_title(const std::string& tool);
  bool apply_markup(bool report);
  // Whether the box from the press to the last drag point meets a glyph of the selection: over
  // a blank spot the selection snaps to the nearest glyphs, which the drag did not cross.
  bool drag_crossed_selection(velo::Document* d) const;

  // ===== Annotations (annotations.cpp)
  bool press_annotation(velo::Point p);
  bool drag_annotation(velo::Point p);
  bool release_annotation(velo::Point p);
  bool delete_selected_annotation();
  void clear_annotation_selection();
  bool annotation_under_point(velo::Point p);
  // The annotation under the point by its box, else by its drawn shape within the pointer's
  // tolerance; text markups only when asked.
  std::optional<velo::AnnotationHit> annotation_near(velo::Document& d, velo::Point p, bool markups) const;
  AnnotationMenu annotation_menu_at(velo::Point p);
  bool run_annotation_menu_command(const AnnotationMenu& menu, std::int32_t id);
  static const NoteColor* note_color_table(int* count);
  void draw_annotation_drag(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  void draw_annotation_selection(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);

  // ===== Ink, shapes and area mode (drawing.cpp); the eraser (eraser.cpp)
  bool press_stroke(velo::Point p, double pressure);
  bool drag_stroke(velo::Point p, double pressure);
  bool release_stroke(velo::Point p, double pressure);
  void cancel_stroke();
  void set_area_mode(bool on);
  void draw_stroke_preview(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  bool eraser_press(velo::Point p);
  void eraser_drag(velo::Point p);
  void eraser_release();
  void update_eraser_hover(const CanvasPointerEvent& e);
  void clear_eraser_hover();
  double eraser_tolerance() const;
  bool erase_at(velo::Point p);
  void draw_eraser_hover(gfx::Canvas& canvas, const gfx::Matrix& layout_to_device);
  void draw_eraser_cursor(gfx::Canvas& canvas, const gfx::Matrix& transform);

  // ===== Text box editor (text_box_model.cpp, text_box_keys.cpp)
  void begin_text_box_edit(const velo::Rect& box, const std::string& text, std::int64_t object, std::int64_t page);
  void begin_new_text_box(const CanvasRect& box);
  bool edit_text_box_at(velo::Point p);
  bool edit_selected_text_box(const CanvasKeyEvent& e);
  void finish_text_box();
  // Opens the editor again on a commit the document refused, so nothing typed is lost.
  void reopen_text_box(const TextBoxCommit& commit);
  void cancel_text_box();
  void close_text_box_editor();  // the shared half of finishing and cancelling
  void announce_text_box_input(bool on);
  bool text_box_editor_font(gfx::TypefacePtr* face, double* size) const;
  void layout_text_box(std::vector<TextBoxLine>& lines, const gfx::TypefacePtr& face, double size) const;
  double text_box_line_height() const;
  std::int64_t text_box_index_at(velo::Point p) const;
  bool text_box_caret_rect(CanvasRect* out) const;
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

  // ===== Links (links.cpp)
  velo::LinkHit link_under_point(velo::Point p, bool pressed = false);
  bool followable_link_at(velo::Point p) { return link_under_point(p).found; }
  bool press_link(velo::Point p);
  bool drag_link(velo::Point p);
  bool release_link();
  void activate_link(const velo::LinkHit& hit);
  bool link_is_followable(const velo::LinkHit& hit) const;
  void update_link_tooltip(velo::Point view_point);
  bool author_link_at(const CanvasRect& rect, bool sized);

  // ===== Signature spots, field overlays (field_overlays.cpp) and form filling (form_fill.cpp)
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

  // Closes an open text box editor: committed when it holds text, else discarded.
  void close_text_box();

  Hooks hooks;

  // ===== State, in the order of the record.
  // While set, the gates and current_tool() answer this tool instead of the hook's: a tool
  // switch commits typed text under the tool it was typed with.
  std::optional<std::string> tool_override;

  // Page-text selection gesture.
  std::int64_t drag_start_page = -1, drag_start_glyph = -1, drag_end_page = -1, drag_end_glyph = -1;
  bool text_dragging = false, press_armed = false, press_moved = false;
  std::int64_t granularity = 0;  // 0 glyph, 1 word, 3 run, 4 paragraph
  std::int64_t unit_first = -1, unit_last = -1;
  velo::Point text_press_point;
  velo::Point text_drag_point;  // where the pointer last dragged the selection to
  struct SelectionReport {
    bool valid = false, has_selection = false;
    std::int64_t start = 0, end = 0, caret_page = -1, caret_glyph = -1;
  } selection_report;
  // Keyboard extension of Shift+arrows (caret indices).
  std::int64_t key_page = -1, key_anchor = -1, key_focus = -1;

  // Page-text editing.
  bool last_edit_typing = false;
  double last_typing_time = 0;
  std::int64_t typing_generation = -1;  // structure generation the last keystroke left
  bool typing_active = false, typing_new_text = false, typing_announced = false;
  std::int64_t typing_page = 0, typing_start = 0, typing_count = 0;
  std::u16string typing_pending;
  velo::Point typing_point;
  // The message of the alert the open typing edit last showed; empty when its last attempt went
  // through (or it has made none).
  std::string typing_refusal;

  std::string last_diag;
  // Set by a click on a field that refuses input: the characters typed after it are taken (and
  // dropped) until the next press, Escape or tool change.
  bool keys_held_by_refusal = false;

  // Area mode and the stroke gesture.
  bool area_mode = false;
  StrokeGesture stroke;

  // Form-field hover, signature spots, the chooser mark.
  FillSpotState fill;

  // Eraser.
  EraserState eraser;

  // Object selection and its gesture.
  std::optional<velo::ObjectPick> selected_object;
  std::int64_t selection_generation = -1;
  bool moving = false, resizing = false, nudge_refusal_shown = false;
  velo::Point drag_origin, drag_current;
  std::string resize_handle;

  // Form field editor.
  FieldEditorState field_editor;

  // Find highlights.
  std::vector<velo::Rect> find_all, find_current;
  std::function<const FindMarks*()> find_marks;
  std::optional<velo::Rect> walk_highlight;
  std::string find_query;
  std::int64_t find_index = -1;
  bool find_active = false;

  // Text box editor.
  TextBoxEditorState text_box;

  // Annotation selection and gesture; link press and the last link tooltip.
  AnnotationPressState annot_press;
  AnnotationSelectionState annot_selection;
  LinkPressState link_press;
  std::string last_link_tooltip;
  // The view point and modifiers of the last hover, while the pointer hovers.
  std::optional<CanvasPointerEvent> last_hover;
  // A Select All waiting for glyph tables: the document, its selection's serial and the model
  // as it was asked; anything else when its tables land drops it.
  struct PendingSelectAll {
    velo::Document* document = nullptr;
    std::uint64_t selection = 0;
    velo::Document::WholeText reach;
    // A Copy asked meanwhile: it copies the selection once it lands.
    std::function<void(const std::string&, std::int64_t)> copy;
  };
  std::optional<PendingSelectAll> pending_select_all;
  // The last frame left text layers (selection, run box, find marks) undrawn for want of a table.
  bool text_layers_wait = false;

  // Placement drag.
  bool placement_active = false, placement_moved = false;
  double placement_start_x = 0, placement_start_y = 0, placement_x = 0, placement_y = 0;
  double press_view_x = 0, press_view_y = 0;
  int press_modifiers = 0;
  bool pointer_is_down = false;

  // A press on a page still coming, and the drags and release after it, played once the page is
  // in the scene: the press never makes the page on this thread, and loses nothing meanwhile.
  enum class Waiting { down, drag, up };
  std::vector<std::pair<Waiting, CanvasPointerEvent>> waiting_events;
  const velo::Document* waiting_document = nullptr;
  std::shared_ptr<bool> waiting_token = std::make_shared<bool>(true);
  // Whether the event joined the waiting ones (always while any wait).
  bool wait_behind_press(Waiting kind, const CanvasPointerEvent& e);
  void play_waiting_events();

  std::string tooltip_text;

  // Zoom marquee.
  bool marquee_active = false, marquee_visible = false;
  double marquee_x0 = 0, marquee_y0 = 0, marquee_x1 = 0, marquee_y1 = 0;

  bool alert_showing = false;
};

// -- Object commands (objects.cpp).
struct CanvasMenuItem {
  std::string label, id;
  bool enabled = false, separator = false;
};
// The object command of a menu or keyboard id ("x_bring_to_front" -> "obj_front"), "" else.
std::string object_command_id(const std::string& id);
bool apply_object_command(PdfCanvasController& c, const std::string& command);
std::vector<CanvasMenuItem> object_context_menu(PdfCanvasController& c, velo::Point p);
std::string object_refusal_text(const std::optional<std::string>& refusal, const std::string& verb);
using ObjectSelectionHook = std::function<void(const std::optional<velo::ObjectPick>&, const CanvasRect&)>;
ObjectSelectionHook& object_selection_hook();
bool nudge_selected_object(PdfCanvasController& c, double dx, double dy);
CanvasRect object_preview_rect(const PdfCanvasController& c);
// Handle names "nw", "n", "ne", "w", "e", "sw", "s", "se" in that order of preference.
bool handle_at_point(double x0, double y0, double x1, double y1, double px, double py, double tolerance,
                     std::string* handle);

// Steady-clock seconds since the first call in the process.
double canvas_clock_seconds();
