// veloui::DocumentHost: the one way the user interface and the automation server reach the open
// document. Windows, palettes, dialogs and commands ask the current host (document_host()) to
// read, change, save or convert the document and never hold a velo::Document themselves.
//
// Conventions of every operation: refusals are answers, never exceptions (false, 0, -1 or an
// empty value, and one whole sentence in the std::string* error argument when one is given).
// Pages are 0-based; points are layout units; colours are red, green, blue from 0 to 1;
// annotations and links are named by their object numbers; encoded images and PDF data travel
// as bytes in a std::string. Without a document every operation answers its empty value.
//
// The order of the virtual operations is fixed: every implementation and caller is built
// against this one declaration. Add nothing in the middle.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/document_forms.h"
#include "edit/signatures/signing.h"
#include "platform/gfx/image.h"

namespace veloui {

// Status, message, signer and issuer of one signature of the last check.
struct StringQuad {
  std::string status;
  std::string message;
  std::string signer;
  std::string issuer;
};

// The answer of convert_to_pdf.
struct ConvertResult {
  bool ok = false;
  std::string pdf;
  std::int32_t page_count = 0;
  std::int32_t converted = 0;
  std::int64_t converted_bytes = 0;
  double resolution_x = 72;
  double resolution_y = 72;
  double page_width = 0;
  double page_height = 0;
  std::string error;
};

class DocumentHost {
 public:
  // -- Saving and export records

  struct ImageStats {
    bool present = false;
    std::int32_t images_seen = 0;
    std::int32_t images_recompressed = 0;
    std::int32_t images_skipped = 0;
    std::int64_t image_bytes_before = 0;
    std::int64_t image_bytes_after = 0;
  };

  // preset: 0 lossless, 1 print, 2 web, 3 smallest, anything else custom.
  struct ExportSettings {
    std::int32_t preset = 0;
    bool downsample_images = false;
    double target_dpi = 0;
    double jpeg_quality = 0;
    bool flatten = false;
  };

  // kind: 0 unchanged (the file's own bytes), 1 incremental, 2 rebuilt (also every failure).
  struct SaveOutcome {
    bool ok = false;
    std::int32_t kind = 2;
    bool signature_invalidated = false;
    std::string message;
    // A save that stopped where Save As still can go (another name, another folder): the window
    // offers it with the message, or at once when the message is empty (the user chose Save As).
    bool offer_save_as = false;
    // What the saved file could not keep of the one it replaced (its access list, attributes),
    // said to the user after a save that succeeded; empty when it kept everything.
    std::string note;
  };

  struct AssembleOutcome {
    bool ok = false;
    std::string bytes;
    std::string report;
    std::string settings_text;
    ImageStats image_stats;
    std::string message;
  };

  struct DocxResult {
    bool ok = false;
    std::int32_t pages = 0;
    std::int32_t paragraphs = 0;
    std::int32_t words = 0;
    std::int32_t headings = 0;
    std::int32_t missing_glyphs = 0;
    std::int32_t images_not_exported = 0;
    std::int32_t empty_pages = 0;
    std::int64_t images_found = 0;
    std::string error;
  };

  struct ExportMeasurement {
    bool ok = false;
    std::string settings_text;
    std::string bytes;
    std::string report;
    ImageStats image_stats;
    std::int32_t page = 0;
    std::string before_png;
    std::string after_png;
    bool compared = false;
    double mean_difference = 0;
    double changed_share = 0;
    std::string note;
    std::string error;
  };

  // -- Page records

  struct PageSize {
    double width = 612;
    double height = 792;
    std::int32_t rotation = 0;
    bool valid = false;
  };

  struct PageRect {
    double x = 0, y = 0, width = 0, height = 0;
    std::string id;
    std::int32_t spread = 0;
    double spread_x = 0, spread_y = 0, spread_width = 0, spread_height = 0;
    std::string label;
  };

  struct Margins {
    double top = 0, left = 0, bottom = 0, right = 0;
  };

  struct CropMargins {
    bool ok = false;
    std::int32_t page_count = 0;
    std::int32_t page_number = 0;
    double page_width = 0, page_height = 0;
    double cropped_width = 0, cropped_height = 0;
    double top = 0, left = 0, bottom = 0, right = 0;
    bool has_crop_box = false;
    std::int32_t rotation = 0;
  };

  struct ImportSource {
    bool ok = false;
    std::string name;
    std::int32_t page_count = 0;
    bool encrypted = false;
    bool repaired = false;
    bool needs_password = false;
    std::string message;
  };

  struct InsertOutcome {
    bool ok = false;
    std::int32_t pages_inserted = 0;
    std::int32_t objects_copied = 0;
    std::int32_t objects_shared = 0;
    std::int32_t widget_count = 0;
    std::vector<std::string> notes;
    bool needs_password = false;
    std::string message;
  };

  // -- Page marks and bookmarks (pages from 1; last_page 0: the last page; parity 1 odd, 2 even)

  struct BatchMarkResult {
    std::int32_t applied = 0;
    std::int32_t count = 0;
    std::string reason;
    std::string first_label, last_label;
    std::vector<int> skipped_pages;
    std::string skipped_message;
  };

  struct BatesSpec {
    std::int32_t first_page = 1, last_page = 0, parity = 0;
    std::string prefix, suffix;
    std::int32_t start = 1;
    std::int32_t digits = 6;
    std::int64_t anchor = 5;
    double margin_h = 36, margin_v = 36;
    std::int64_t font = 0;
    double size = 10, red = 0, green = 0, blue = 0;
  };

  struct HeaderFooterSpec {
    std::int32_t first_page = 1, last_page = 0, parity = 0;
    std::string top_left, top_center, top_right, bottom_left, bottom_center, bottom_right;
    std::string date;
    double margin_h = 36, margin_v = 36;
    std::int64_t font = 0;
    double size = 10, red = 0, green = 0, blue = 0;
  };

  struct WatermarkSpec {
    std::int32_t first_page = 1, last_page = 0, parity = 0;
    std::string text;
    std::int32_t medium = 0;
    double rotation = 0;
    double opacity = 0.5;
    std::int64_t anchor = 4;
    double margin_h = 0, margin_v = 0;
    std::int64_t font = 0;
    double size = 48, red = 0.5, green = 0.5, blue = 0.5;
  };

  struct MarksRange {
    std::int32_t first_page = 1, last_page = 0, parity = 0;
  };

  struct PageMarksContext {
    std::int32_t page_count = 0;
    std::string today;
  };

  struct BookmarkDest {
    std::int32_t page = 0;
    bool has_position = false;
    double x = 0, y = 0;
    bool has_zoom = false;
    double zoom = 0;
  };

  // -- Conversion

  struct ImportOutcome {
    bool ok = false;
    std::string pdf;
    std::int32_t pages = 0, paragraphs = 0, runs = 0, text_bytes = 0;
    double page_width = 612, page_height = 792;
    std::vector<std::string> approximations;
    std::string error;
  };

  // -- Annotations, links, paint

  struct LinkRow {
    std::int64_t object = 0;
    double x = 0, y = 0, width = 0, height = 0;
    std::string action = "none";
    std::string summary;
    std::string border = "visible";
    std::string highlight = "invert";
    std::string width_name = "thin";
    std::string style = "solid";
    double red = 0, green = 0, blue = 0;
    std::string action_kind = "none";
    int page = 1;
    std::string magnification = "fitWidth";
    bool has_position = false;
    double dest_x = 0, dest_y = 0;
    bool has_zoom = false;
    double zoom = 1;
    std::string uri;
    bool has_colour = false;
  };

  struct LinkSpec {
    std::string border = "visible";
    std::string highlight = "invert";
    std::string width = "thin";
    std::string style = "solid";
    double red = 0, green = 0, blue = 0;
    std::string action = "goto";
    int page = 1;
    std::string magnification = "fitWidth";
    bool has_position = false;
    double x = 0, y = 0;
    bool has_zoom = false;
    double zoom = 1;
    std::string uri;
  };

  struct MarkupStyle {
    bool has_stroke = false;
    double stroke_red = 0, stroke_green = 0, stroke_blue = 0;
    bool has_interior = false;
    bool interior_none = false;
    double interior_red = 0, interior_green = 0, interior_blue = 0;
    bool has_border_width = false;
    double border_width = 1;
    bool has_opacity = false;
    double opacity = 1;
    bool has_dash = false;
    std::vector<double> dash;
  };

  struct PaintState {
    bool has_fill = false;
    double fill_red = 0, fill_green = 0, fill_blue = 0;
    bool has_stroke = false;
    double stroke_red = 0, stroke_green = 0, stroke_blue = 0;
    bool has_opacity = false;
    double opacity = 1;
  };

  // -- Text

  struct TextMatch {
    std::int32_t page = 0;
    std::int32_t first_glyph = 0;
    std::int32_t glyph_count = 0;
    std::string text;
  };

  struct TextStyle {
    std::string family;
    std::string style;
    std::string face;
    bool face_resolved = false;
    double size = 0;
    bool bold = false;
    bool italic = false;
    bool mixed_sizes = false;
    bool mixed_fonts = false;
    bool has_colour = false;
    double red = 0, green = 0, blue = 0;
  };

  // -- Forms and fill spots

  struct FormFieldInfo {
    int found = 0;
    std::string name;
    std::string kind;
    std::string value;
    bool fillable = false;
    std::string refusal;
    velo::Rect rect;
    std::int64_t page = 0;
    bool multiline = false;
    bool do_not_scroll = false;
    std::int64_t alignment = 0;
    std::int64_t max_length = -1;
    std::string on_state;
    bool checked = false;
    std::uint64_t widget = 0;
  };

  struct FillSpot {
    int valid = 0;
    velo::Rect canvas_rect;
    velo::Rect page_rect;
    std::int32_t page = 0;
    std::string source;
    std::string kind;
    std::string label;
    std::string tooltip;
    std::string field_name;
    bool is_field = false;
    bool initials = false;
    std::int64_t confidence = 0;
    bool has_date = false;
    velo::Rect date_canvas_rect;
    velo::Rect date_page_rect;
  };

  // The counts over every page that the menus show.
  struct MarkTallies {
    bool current = false;  // of the document as it stands; otherwise the last ones known
    std::int64_t signing_spots = -1, watermarks = -1, redaction_marks = -1;  // -1: not known yet
  };

  // -- Redaction and recognition

  struct OcrResult {
    bool ok = false;
    std::int32_t pages_with_text = 0;
    std::int32_t lines = 0;
    std::int32_t words = 0;
    std::int32_t lines_skipped = 0;
    std::int32_t pages_skipped = 0;
    std::int32_t words_on_first_skipped = 0;
    std::string note;
    std::string error;
  };

  struct RedactMark {
    bool ok = false;
    std::int64_t object = -1;
    std::int32_t page = -1;
    std::int32_t added = 0;
    std::string message;
  };

  struct RedactSummary {
    std::int32_t boxes = 0;
    std::int32_t glyphs_removed = 0;
    std::int32_t ops_rewritten = 0;
    std::int32_t ops_dropped = 0;
    std::int32_t paths_removed = 0;
    std::int32_t images_removed = 0;
    std::int32_t inline_images_removed = 0;
    std::int32_t forms_removed = 0;
    std::int32_t annotations_removed = 0;
    std::int32_t paths_kept = 0;
    std::int32_t annotations_kept = 0;
    std::int32_t shadings_kept = 0;
    std::string summary;
    std::vector<std::string> notes;
  };

  using Callback = std::function<void()>;
  using JsonCallback = std::function<void(const std::string& json, std::uint64_t generation)>;
  using MeasureCallback = std::function<void(const ExportMeasurement&)>;
  using DocxProgress = std::function<void(int, int)>;
  using DocxDone = std::function<void(const DocxResult&)>;
  using OcrProgress = std::function<void(int, int, int)>;
  using OcrDone = std::function<void(const OcrResult&)>;

  // 0
  virtual ~DocumentHost() = default;
  // 1-17: document, saving, undo
  virtual bool has_document() = 0;
  virtual std::string document_path() = 0;
  virtual std::string display_name() = 0;
  virtual bool open_file(const std::string& path, std::string* err) = 0;
  virtual bool new_document(std::string* err) = 0;
  virtual SaveOutcome save() = 0;
  // Save in place with the check of what was assembled and the write away from the window's
  // thread where the save allows it: `done` gets the outcome on the window's thread (through the
  // main-thread queue), at once when there is nothing to wait for. A Save asked while one is in
  // progress runs after it, with the same `done`.
  virtual void start_save(std::function<void(const SaveOutcome&)> done) { done(save()); }
  virtual bool save_in_progress() { return false; }
  // A save in progress landed, its outcome given to its `done` first.
  virtual void settle_save() {}
  // `then` runs on the window's thread once no save is in progress (at once when none is), after
  // the landed save's `done`; the thread is not held meanwhile. A Save asked while one ran is
  // waited for too.
  virtual void after_save_lands(std::function<void()> then) {
    if (then) then();
  }
  virtual SaveOutcome save_as(const std::string& path) = 0;
  // Save As (with `settings` when given) with the assembly, its check and the write away from
  // the window's thread where the save allows it, as start_save: `done` gets the outcome on the
  // window's thread, at once when there is nothing to wait for. The state at the call is what
  // is written; an edit made meanwhile stays unsaved.
  virtual void start_save_as(const std::string& path, const ExportSettings* settings,
                             std::function<void(const SaveOutcome&)> done) {
    done(settings ? save_as_with(path, *settings) : save_as(path));
  }
  virtual void close_document() = 0;
  virtual bool is_modified() = 0;
  // What the window tells after opening a file that had to be repaired to open, or whose pages
  // could not all be read: empty for a sound file (and without a document).
  virtual std::string repair_notice() { return std::string(); }
  virtual std::int64_t model_generation() = 0;
  virtual bool can_undo() = 0;
  virtual bool can_redo() = 0;
  virtual std::string undo_label() = 0;
  virtual std::string redo_label() = 0;
  virtual void undo() = 0;
  virtual void redo() = 0;
  virtual int undo_depth() = 0;
  // 18-21
  virtual int page_count() = 0;
  virtual PageSize page_layout(int page) = 0;
  virtual gfx::ImagePtr page_image(int page, float scale) = 0;
  // page_image's work as a call another thread may make (it fills the same cache), or empty.
  virtual std::function<gfx::ImagePtr()> page_image_job(int /*page*/, float /*scale*/) { return {}; }
  // page_image's raster if it is made already (or the page's at the nearest scale it has; exact
  // tells which), else null; never draws nor waits.
  virtual gfx::ImagePtr ready_page_image(int /*page*/, float /*scale*/, bool* exact) {
    if (exact) *exact = false;
    return nullptr;
  }
  // The pixels page_thumbnail_png would encode; the thumbnail worker's hand-over in this process.
  // Once `give_up` is set (by another thread, which then calls wake_thumbnail_waits) the draw ends
  // at its next step and gives null: a window waiting for the worker waits for one step at most.
  virtual gfx::ImagePtr page_thumbnail_image(int page, int size, const std::atomic<bool>* give_up = nullptr) = 0;
  // Wakes a page_thumbnail_image waiting for another thread's work (a page raster being drawn),
  // so that it sees its give_up; any thread, while the call it wakes may still be running.
  virtual void wake_thumbnail_waits() {}
  // A number drawn afresh whenever an edit may have changed what the page at `page` shows (unique
  // in the process): a thumbnail made under one stamp stands while the page keeps it. 0 when not
  // known, which stands for nothing. Read before a thumbnail is drawn, it never vouches for a
  // newer state than the drawing.
  virtual std::uint64_t page_show_stamp(int /*page*/) { return 0; }
  // Who the page at `position` is: the same number wherever moves take the page, and never
  // another page's (a deleted page's is not given again); -1 for no page. The position itself
  // where the host knows no better. The window's thread; takes no lock.
  virtual std::int64_t page_identity(int position) { return position; }
  // The page at `position` as a thumbnail drawn now shows it, read at once: its identity, its
  // show stamp, a count of the document's edits (two reads alike saw none between them; 0 when
  // not known) and its turn in degrees (-1 when not known). Any thread.
  struct PageShown {
    std::int64_t identity = -1;
    std::uint64_t stamp = 0;
    std::uint64_t edits = 0;
    int rotation = -1;
    bool operator==(const PageShown&) const = default;
  };
  virtual PageShown page_shown(int position) { return PageShown{position, page_show_stamp(position), 0, -1}; }
  // The turn in degrees of the page at `position` now (-1 when not known). The window's thread;
  // takes no lock, as page_identity.
  virtual int page_rotation(int /*position*/) { return -1; }
  // 22-24
  virtual int font_count() = 0;
  virtual int signature_count() = 0;
  // Whether the signatures report and count last given are of a state an edit left behind, while
  // the present state's are read.
  virtual bool signatures_pending() { return false; }
  virtual std::string signature_summary() = 0;
  // 25-46: annotations, paint, links
  virtual std::string annotations_json() = 0;
  virtual bool annotations_json_async(JsonCallback done) = 0;
  // The entries of annotations_json on the page at `page` (from 0), read from that page alone.
  virtual std::string page_annotations_json(int page) = 0;
  // The stamps on that page, read from them alone; -1 where the host reads no narrower than
  // page_annotations_json, whose entries the asker then counts.
  virtual int stamp_count(int /*page*/) { return -1; }
  virtual bool edit_note(int page, int object, const char* text) = 0;
  virtual bool delete_annotation(int page, int object) = 0;
  virtual bool set_note_color(int page, int object, double red, double green, double blue) = 0;
  virtual std::string markups_json(int page) = 0;
  virtual bool restyle_markup(int page, int object, const MarkupStyle& style, std::string* err) = 0;
  virtual bool apply_paint(const std::string& paint, std::string* err) = 0;
  virtual PaintState selection_paint() = 0;
  virtual std::string document_color_model() = 0;
  virtual std::string document_inks_json() = 0;
  // True when the last document_inks_json served an earlier state's census (or none) while a
  // worker reads this one; the window is told when it lands.
  virtual bool document_inks_pending() { return false; }
  // The same of the last document_color_model: it served an earlier state's model (or none).
  virtual bool document_color_model_pending() { return false; }
  // Whether the last document_color_model or document_inks_json served none of this document's
  // (none has landed since it opened), rather than an earlier state's.
  virtual bool document_colors_unread() { return false; }
  virtual int selected_annotation_page() = 0;
  virtual std::int64_t selected_annotation_object() = 0;
  virtual bool recolor_selected_annotation(int page, std::int64_t object, double red, double green, double blue,
                                           bool interior, std::string* err) = 0;
  virtual std::int64_t add_note(int page, double x, double y, const char* text) = 0;
  virtual bool page_origin(int page, double* x, double* y) = 0;
  virtual std::int64_t add_stamp(int page, double x, double y, const std::string& name, const std::string& label,
                                 double red, double green, double blue) = 0;
  virtual std::int64_t add_sound(int page, double x, double y, const std::string& samples, double rate, int channels,
                                 int bits, bool is_signed) = 0;
  virtual std::vector<LinkRow> page_links(int page) = 0;
  virtual std::int64_t add_link(int page, double x, double y, double width, double height, const LinkSpec& spec) = 0;
  virtual bool edit_link(int page, int object, const LinkSpec& spec) = 0;
  virtual bool delete_link(int page, int object) = 0;
  // 47-52: text style, change callback
  virtual bool caret_text_style(TextStyle* out) = 0;
  virtual bool set_text_size(double size, std::string* err) = 0;
  virtual bool set_text_color(double red, double green, double blue, std::string* err) = 0;
  virtual bool set_text_font(const std::string& font, std::string* err) = 0;
  virtual std::string text_box_font(const std::string& family) = 0;
  virtual void set_model_changed_callback(Callback callback) = 0;
  // 53-67: pages
  virtual bool move_pages(const std::vector<int>& pages, int to) = 0;
  virtual bool duplicate_pages(const std::vector<int>& pages) = 0;
  virtual bool rotate_pages(const std::vector<int>& pages, int degrees) = 0;
  virtual int page_order_entry(int position) = 0;
  virtual std::string page_thumbnail_png(int page, int size) = 0;
  virtual std::vector<int> bookmark_destination_pages() = 0;
  virtual std::string spreads_json(int current_page) = 0;
  virtual std::vector<PageRect> page_rects() = 0;
  virtual CropMargins crop_margins(int page) = 0;
  virtual bool page_box_info(int page, const Margins& m, double* w, double* h) = 0;
  virtual bool crop_pages(const std::vector<int>& pages, const Margins& m) = 0;
  virtual std::vector<int> page_range(int first, int last, int parity) = 0;
  virtual ImportSource inspect_import_source(const std::string& bytes, const std::string& name,
                                             const std::string& password) = 0;
  virtual InsertOutcome insert_pages_from_file(const std::string& bytes, const std::vector<int>& pages, int at,
                                               const std::string& password) = 0;
  virtual bool extract_pages(const std::vector<int>& pages, std::string* bytes, std::string* error) = 0;
  // 68-80: page marks, bookmarks
  virtual PageMarksContext page_marks_context() = 0;
  virtual BatchMarkResult add_bates_numbers(const BatesSpec& spec) = 0;
  virtual BatchMarkResult add_header_footer(const HeaderFooterSpec& spec) = 0;
  virtual BatchMarkResult add_watermark(const WatermarkSpec& spec) = 0;
  virtual BatchMarkResult remove_watermarks(const MarksRange& range) = 0;
  virtual int watermark_count() = 0;
  virtual std::vector<int> marks_page_range(int first, int last, int parity) = 0;
  virtual std::string bookmarks_json() = 0;
  virtual std::int64_t bookmarks_generation() = 0;
  virtual std::int64_t add_bookmark(const std::string& title, int parent, int after, const BookmarkDest& dest) = 0;
  virtual bool delete_bookmark(const std::vector<std::int64_t>& ids) = 0;
  virtual bool rename_bookmark(int id, const std::string& title) = 0;
  virtual bool move_bookmark(int id, int parent, int after) = 0;
  // 81-95: structure, reports, security, separations
  virtual std::string tags_json() = 0;
  virtual std::int64_t tags_generation() = 0;
  virtual std::string structure_edit_refusal() = 0;
  virtual bool set_alt_text(const std::string& element, const std::string& text) = 0;
  virtual bool set_document_language(const std::string& language) = 0;
  virtual bool set_display_title(bool show_title) = 0;
  virtual std::string document_info_json() = 0;
  // The five texts behind the document-info palette (info, fonts, inks, security, forms), all of
  // one state. False while a worker reads them: a window's host never makes them on its own
  // thread, and tells the window when they arrive. Here, read one after another.
  struct DocInfoTexts {
    std::string info, fonts, inks, security, forms;
  };
  virtual bool document_info_texts(DocInfoTexts* out) {
    *out = {document_info_json(), fonts_json(), document_inks_json(), security_json(), forms_json()};
    return true;
  }
  virtual std::string security_json() = 0;
  virtual bool set_security(const std::string& settings) = 0;
  virtual std::string fonts_json() = 0;
  virtual std::string forms_json() = 0;
  virtual std::string separations_json() = 0;
  virtual void set_separation_preview(bool on, const std::vector<int>& inks, int single) = 0;
  virtual bool separation_preview_active() = 0;
  virtual gfx::ImagePtr separation_preview_image(int page, float scale) = 0;
  // 96-104: recognition, redaction
  virtual bool recognize_text(int first, int last, OcrProgress progress, OcrDone done) = 0;
  virtual RedactMark mark_selection_for_redaction() = 0;
  virtual RedactMark mark_area_for_redaction(int page, double x, double y, double width, double height) = 0;
  virtual bool apply_redactions(int page, RedactSummary* out, std::string* err) = 0;
  virtual std::int64_t remove_redaction_marks(int page) = 0;
  virtual bool redact_selection(double red, double green, double blue, RedactSummary* out, std::string* err) = 0;
  virtual bool redact_area(int page, double x, double y, double width, double height, double red, double green,
                           double blue, RedactSummary* out, std::string* err) = 0;
  virtual std::int64_t redaction_mark_count() = 0;
  virtual bool page_can_be_redacted(int page) = 0;
  // 105-114: selection, layout
  virtual bool has_text_selection() = 0;
  virtual bool set_grid_layout(int columns) = 0;
  virtual bool leave_grid_layout() = 0;
  virtual bool set_page_display(bool facing, bool cover) = 0;
  virtual bool is_facing_display() = 0;
  virtual int grid_layout_columns() = 0;
  virtual bool layout_extent(double* w, double* h) = 0;
  virtual int grid_columns_for_width(double width) = 0;
  virtual int grid_page_at_point(double x, double y) = 0;
  virtual int page_at_point(double x, double y) = 0;
  // 115-126: forms, fill spots, placing
  virtual FormFieldInfo form_field_at_point(double x, double y) = 0;
  virtual FormFieldInfo form_field_named(const std::string& name) = 0;
  virtual std::vector<std::string> form_field_tab_order(int page) = 0;
  virtual bool fill_text_field(const std::string& name, const std::string& text, std::string* err) = 0;
  virtual bool set_checkbox(const velo::FormFieldInfo& field, std::string* err) = 0;
  virtual bool select_radio_button(const velo::FormFieldInfo& field, int widget, std::string* err) = 0;
  virtual bool select_list_option(const velo::FormFieldInfo& field, double x, double y, int extend,
                                  std::string* err) = 0;
  virtual bool push_button(const velo::FormFieldInfo& field, std::string* err) = 0;
  virtual std::vector<FillSpot> detect_fill_spots(double x, double y, double width, double height) = 0;
  virtual FillSpot fill_spot_at_point(double x, double y) = 0;
  virtual bool place_image(const std::string& bytes, int page, double x, double y, double width, double height) = 0;
  virtual bool place_graphic(const std::string& bytes, int page, double x, double y, double width, double height) = 0;
  // 127-137: signing
  virtual bool list_digital_ids(std::vector<velo::signing::DigitalId>* out, std::string* err,
                                const std::string& store) = 0;
  virtual bool create_digital_id(const std::string& name, const std::string& email, const std::string& organisation,
                                 int days, velo::signing::DigitalId* out, std::string* err,
                                 const std::string& store) = 0;
  virtual std::vector<velo::signing::SignatureField> signature_fields(const std::string& path) = 0;
  virtual bool sign_document(const std::string& input, const std::string& output,
                             const velo::signing::SignOptions& options, std::string* err) = 0;
  virtual std::vector<SignatureVerdictRow> verify_signatures(const std::string& path) = 0;
  virtual std::string signatures_json() = 0;
  virtual bool save_for_signing(std::string* bytes, std::string* error) = 0;
  virtual bool insert_text(int page, double x, double y, const std::string& text, double size, std::string* err,
                           std::string* missing) = 0;
  virtual bool merge_undo_steps(int count, const std::string& label) = 0;
  virtual std::string signature_summary_text() = 0;
  virtual std::vector<StringQuad> signature_check_rows() = 0;
  // 138-153: assembly, export, conversion
  virtual AssembleOutcome assemble_with(const ExportSettings& settings) = 0;
  virtual SaveOutcome save_as_with(const std::string& path, const ExportSettings& settings) = 0;
  virtual bool export_to(const std::string& path, const ExportSettings& settings, AssembleOutcome* out) = 0;
  virtual std::int64_t export_measure_status() = 0;
  virtual bool export_measure(const ExportSettings& settings, int page, MeasureCallback done) = 0;
  virtual void cancel_export_measure() = 0;
  virtual bool write_measured(const std::string& path, const std::string& bytes, std::string* error) = 0;
  virtual std::string render_page_png(int page, double dpi) = 0;
  virtual std::string render_page_jpeg(int page, double dpi, double quality) = 0;
  virtual std::vector<std::string> render_pages_tiff(const std::vector<int>& pages, double dpi) = 0;
  virtual bool export_docx(const std::string& path, int first, int last, bool detect_headings, DocxProgress progress,
                           DocxDone done) = 0;
  virtual bool pages_as_pdf(const std::vector<int>& pages, int keep_annotations, std::string* bytes,
                            std::string* error) = 0;
  virtual ConvertResult convert_to_pdf(const std::string& bytes, const std::string& kind) = 0;
  virtual std::string psd_to_png(const std::string& bytes, std::string* error) = 0;
  virtual ImportOutcome import_docx(const std::string& bytes) = 0;
  virtual bool adopt_pdf_bytes(const std::string& bytes, const std::string& name, std::string* err) = 0;
  // 154-168: text, pages, markup, drawing
  virtual bool page_text(int page, std::string* out) = 0;
  virtual std::string notes_json(int page) = 0;
  // notes_json of `page` read on a worker when the caller's thread must not wait for it (a
  // window's): `done` gets it on the window's thread, of the document's state at `generation`
  // (model_generation) then. Only the newest ask is answered. False when this host reads it only
  // as notes_json.
  virtual bool notes_json_async(int /*page*/, JsonCallback /*done*/) { return false; }
  // bookmarks_json and tags_json read on a worker for a window, the answer posted to its thread
  // with the model generation it is of; false where the host reads them on the caller's thread
  // only (the caller then asks bookmarks_json or tags_json).
  virtual bool bookmarks_json_async(JsonCallback /*done*/) { return false; }
  virtual bool tags_json_async(JsonCallback /*done*/) { return false; }
  virtual bool insert_blank_page(int at, double width, double height) = 0;
  virtual bool delete_pages(const std::vector<int>& pages) = 0;
  virtual bool move_page(int from, int to) = 0;
  virtual std::vector<TextMatch> find_text(const std::string& query, int page) = 0;
  virtual std::int64_t glyph_count(int page) = 0;
  virtual std::vector<velo::Rect> text_range_rects(int page, int start, int count) = 0;
  virtual std::int64_t toggle_text_markup(const std::string& kind, int page, int start, int count, double red,
                                          double green, double blue) = 0;
  virtual int replace_selected_text(int page, int start, int count, const std::string& text, std::string* err) = 0;
  virtual void select_text_range(int page, int start, int count) = 0;
  virtual int restyle_selected_text(bool set_size, double size, bool set_colour, double red, double green, double blue,
                                    std::string* err) = 0;
  virtual std::int64_t add_shape(const std::string& kind, int page, double x0, double y0, double x1, double y1,
                                 double red, double green, double blue, double width) = 0;
  virtual std::int64_t add_ink(int page, const std::vector<double>& xy, double red, double green, double blue,
                               double width) = 0;
  virtual void mark_saved() = 0;
  // Moves whenever page_rects would answer otherwise: with the model generation, and when the
  // pages are only laid out anew (the page display, the Organize Pages grid), which leaves that
  // generation as it was. What caches of the page rectangles compare.
  virtual std::int64_t layout_generation() { return model_generation(); }
  // The signing spots (pages 0 and up), watermarks and redaction marks of every page as known
  // now. A host that keeps them reads no page on the caller's thread: when they are not current
  // it brings them up to date on a worker and then runs `arrived` on the window's thread. This
  // one counts at once through the operations above.
  virtual MarkTallies mark_tallies(std::function<void()> arrived) {
    (void)arrived;
    MarkTallies t;
    if (!has_document()) return t;
    t.current = true;
    t.signing_spots = 0;
    if (page_count() > 0)
      for (const FillSpot& s : detect_fill_spots(-10'000'000, -10'000'000, 20'000'000, 20'000'000))
        if (s.page >= 0) ++t.signing_spots;
    t.watermarks = watermark_count();
    t.redaction_marks = redaction_mark_count();
    return t;
  }
  // Every page's rectangle and spread box of page_rects, without the ids and labels: for a
  // caller that lays out every page and reads neither (the grid holds tens of thousands).
  struct PageBox {
    double x = 0, y = 0, width = 0, height = 0;
    double spread_x = 0, spread_y = 0, spread_width = 0, spread_height = 0;
  };
  virtual std::vector<PageBox> page_boxes() {
    std::vector<PageBox> out;
    const std::vector<PageRect> rects = page_rects();
    out.reserve(rects.size());
    for (const PageRect& r : rects)
      out.push_back(PageBox{r.x, r.y, r.width, r.height, r.spread_x, r.spread_y, r.spread_width, r.spread_height});
    return out;
  }
  // One page's rectangle of page_rects (x, y, width, height and id; the rest left empty), false
  // for a page out of range. A host that keeps its layout answers without making every page's.
  virtual bool page_rect(int page, PageRect* out) {
    const std::vector<PageRect> rects = page_rects();
    if (page < 0 || std::size_t(page) >= rects.size()) return false;
    out->x = rects[std::size_t(page)].x;
    out->y = rects[std::size_t(page)].y;
    out->width = rects[std::size_t(page)].width;
    out->height = rects[std::size_t(page)].height;
    out->id = rects[std::size_t(page)].id;
    return true;
  }

  // A number no other host of this process has held. Two fresh documents have equal model
  // generations, and a closed window's host address may be taken by a later one: caches of what
  // a host answered compare this number as well.
  std::uint64_t host_serial() const { return host_serial_; }

 private:
  std::uint64_t host_serial_ = next_host_serial();
  static std::uint64_t next_host_serial();
};

// What a palette's cache was read from: the host (by its serial) and its model generation then.
struct DocumentStamp {
  std::uint64_t host = 0;
  std::int64_t generation = -1;
  bool operator==(const DocumentStamp&) const = default;
};
// The stamp of `host` now; the empty stamp (equal to no host's) for null.
DocumentStamp document_stamp(DocumentHost* host);

// What display_name gives a document without a file or an adopted name. It stays in English:
// file names proposed from it, dumps and scripts read it as it is.
inline constexpr const char kUntitledName[] = "Untitled";
// The document's name as the window shows it to the user: the display name, with an unnamed
// document's (or an empty name's) word in the active language.
std::string shown_document_name(DocumentHost& host);

// The host of the current window; the empty host when the provider is unset or answers null.
// Cheap: look it up afresh for every use.
DocumentHost* document_host();
// Replaces the process-wide provider (the shell sets it once, before any window shows).
void set_document_host_provider(std::function<DocumentHost*()> provider);
// The current host's page_image.
gfx::ImagePtr canvas_page_image(int page, float scale);
// PNG bytes (a page_thumbnail_png) as an image; empty for empty or undecodable bytes.
gfx::ImagePtr decode_png_image(const std::string& bytes);

}  // namespace veloui
