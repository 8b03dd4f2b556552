// veloui::VeloDocumentHost: the working host. It owns at most one velo::Document and carries
// what the user interface needs around it: the file path, a display name for documents without
// a file, the model generation that views compare to know when to refresh, small caches keyed by
// the document's structure generation, and the background jobs (the signature check after an
// open, the annotation-list read, the export measurements).
//
// A host is used from the thread that owns it. Worker results come back through the main-thread
// queue and are dropped once the host has stopped the job; install, close and the destructor
// stop the jobs (signature check, export measurement, annotation list), joining each thread
// before the document goes.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/atomic_file.h"
#include "foundation/content_digest.h"
#include "host/null_document_host.h"

namespace pdfm {
struct SaveOptions;
}

namespace veloui {

namespace doccalls {
struct Bytes;
}

// A question the host asks its window before a write it cannot take back.
struct ConfirmRequest {
  std::string title;
  std::string heading;
  std::string body;
  std::string confirm_label;
  std::string cancel_label;  // the default answer
  std::string other_label;   // a third answer, asked through HostOwner::choose only
};

// The answers of HostOwner::choose.
inline constexpr int kChoseCancel = 0, kChoseConfirm = 1, kChoseOther = 2;

// What the window that owns a host does for it; the window layer plugs its dialogs in here. A
// host without an owner asks nothing, posts nothing and cannot open protected files.
struct HostOwner {
  // Asks for a file's password: true when the user chose Open, the text typed in *password.
  std::function<bool(const std::string& file_name, const std::string& message, std::string* password)> ask_password;
  // True only when the user confirmed.
  std::function<bool(const ConfirmRequest& request)> confirm;
  // Asks with the third answer too: kChoseConfirm, kChoseOther or kChoseCancel. A window that
  // shows only two buttons shows confirm and other, the other being its default.
  std::function<int(const ConfirmRequest& request)> choose;
  // Queues the window's refresh after a model change (it runs after the current command).
  std::function<void()> post_model_changed;
  // The window still exists; an empty hook counts as yes.
  std::function<bool()> alive;
  // Takes work that can wait for the window's first frame and runs it then, on this thread;
  // false once that frame has come, and the caller runs the work itself. Empty: always false.
  std::function<bool(std::function<void()> work)> after_first_frame;
  // A table the canvas's pointer was told is being made (a page's hit table or glyph table) has
  // landed: the window asks its hover again. Run on the window's thread.
  std::function<void()> pointer_tables_landed;
  // The layout position of the page the window shows (its middle), for work made ahead of a
  // press on it. Run on the window's thread.
  std::function<std::int64_t()> shown_position;
  // The host serves a window: its thread asks for reports at every refresh and never reads a
  // whole one itself (a worker does, and post_model_changed tells when it is in).
  bool window = false;
};

// The host's failure text of a document error: message and detail with a blank line between,
// either alone when the other is empty, empty when both are (the hint is never shown).
std::string error_text(const velo::Error& error);
// The text after the path's last slash.
std::string file_name_of(const std::string& path);
// The whole file as raw bytes; false (bytes untouched) when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::string* bytes);
// The variable's value; empty when unset, empty, or 512 bytes or longer.
std::string read_env_utf8(const char* name);

// Save reports: "tier=N ..." with " images_seen=%d images_recompressed=%d images_skipped=%d
// image_bytes=%lld->%lld" among its fields.
int save_report_tier(const std::string& report);
bool report_int(const std::string& report, const char* key, std::int64_t* out);
DocumentHost::ImageStats read_image_stats(const std::string& report);

// The effective compression choice of a set of export settings.
struct CompressionChoice {
  bool downsample_images = true;
  double target_dpi = 150;
  double jpeg_quality = 0.75;
};
// The document save options for export settings: streams recompressed, object streams
// generated, images downsampled as the preset (or, custom, the settings) says.
pdfm::SaveOptions settings_to_save_options(const DocumentHost::ExportSettings& settings, CompressionChoice* out);
// The choice as the settings text the dialogs show and log.
std::string compression_text(const CompressionChoice& choice);

// The tree's atomic writer: a new file with a random name created exclusively beside the
// target, its mode kept, renamed over the target; on failure nothing is left and the target is
// untouched. The error reads "The file could not be written." and the system's reason.
// *written, when given, receives the new file's status (device, inode, size, times) as renamed;
// *note what the new file could not keep of the old one (velo::write_file_atomically).
bool write_file_atomically(const std::string& path, const std::string& bytes, std::string* error,
                           struct stat* written = nullptr, std::string* note = nullptr);
// The same with the new file's `size` bytes written by `fill` (velo::write_file_atomically_by).
bool write_file_atomically_by(const std::string& path, std::size_t size, const velo::FileFill& fill,
                              std::string* error, struct stat* written = nullptr, std::string* note = nullptr);

// The text of a call refused because no document is open.
const char* no_document_text();
// Puts that text into err (when given) and answers false.
bool refuse_without_document(std::string* err);

// Page lists between the host (int) and the document (64-bit), order kept; a value that does
// not fit int narrows to -1, which names no page.
std::vector<std::int64_t> widen_page_list(const std::vector<int>& pages);
std::vector<int> narrow_page_list(const std::vector<std::int64_t>& pages);

class VeloDocumentHost : public NullDocumentHost {
 public:
  explicit VeloDocumentHost(std::shared_ptr<HostOwner> owner = nullptr);
  ~VeloDocumentHost() override;
  VeloDocumentHost(const VeloDocumentHost&) = delete;
  VeloDocumentHost& operator=(const VeloDocumentHost&) = delete;

  // -- State, lifecycle, undo
  bool has_document() override;
  std::string document_path() override;
  std::string display_name() override;
  void close_document() override;
  bool is_modified() override;
  // The bytes of the last save this host still holds for their digest, once the digest is made
  // (waits for it): none, since the digest is all that is kept of them.
  std::size_t bytes_held_for_digest() const;
  std::string repair_notice() override;
  std::int64_t model_generation() override;
  bool can_undo() override;
  bool can_redo() override;
  std::string undo_label() override;
  std::string redo_label() override;
  void undo() override;
  void redo() override;
  int undo_depth() override;
  void set_model_changed_callback(Callback callback) override;
  bool merge_undo_steps(int count, const std::string& label) override;
  void mark_saved() override;
  std::int64_t layout_generation() override;

  // -- Opening and creating
  bool open_file(const std::string& path, std::string* err) override;
  bool new_document(std::string* err) override;
  bool adopt_pdf_bytes(const std::string& bytes, const std::string& name, std::string* err) override;

  // -- Summary of the background signature check and the count cache
  int font_count() override;
  int signature_count() override;
  std::string signature_summary() override;
  bool signatures_pending() override { return signatures_stale; }
  std::string signature_summary_text() override;
  std::vector<StringQuad> signature_check_rows() override;

  // -- Saving
  SaveOutcome save() override;
  void start_save(std::function<void(const SaveOutcome&)> done) override;
  bool save_in_progress() override { return save_job != nullptr; }
  void settle_save() override { settle_save_job(true); }
  void after_save_lands(std::function<void()> then) override;
  void start_save_as(const std::string& target, const ExportSettings* settings,
                     std::function<void(const SaveOutcome&)> done) override;
  SaveOutcome save_as(const std::string& path) override;
  SaveOutcome save_as_with(const std::string& path, const ExportSettings& settings) override;
  // Whether writing an assembly with these facts loses document-level signatures: from what the
  // assembly read, so a worker holding the document meanwhile keeps nobody waiting.
  bool signatures_affected(const velo::Document::SaveFacts& facts);
  AssembleOutcome assemble_with(const ExportSettings& settings) override;
  bool save_for_signing(std::string* bytes, std::string* error) override;

  // -- Export
  bool export_to(const std::string& path, const ExportSettings& settings, AssembleOutcome* out) override;
  std::int64_t export_measure_status() override;
  bool export_measure(const ExportSettings& settings, int page, MeasureCallback done) override;
  void cancel_export_measure() override;
  bool write_measured(const std::string& path, const std::string& bytes, std::string* error) override;
  std::string render_page_png(int page, double dpi) override;
  std::string render_page_jpeg(int page, double dpi, double quality) override;
  std::vector<std::string> render_pages_tiff(const std::vector<int>& pages, double dpi) override;
  bool export_docx(const std::string& path, int first, int last, bool detect_headings, DocxProgress progress,
                   DocxDone done) override;
  bool pages_as_pdf(const std::vector<int>& pages, int keep_annotations, std::string* bytes,
                    std::string* error) override;

  // -- Pages: layout, images, display and grid, page operations, crops, import and extract
  int page_count() override;
  PageSize page_layout(int page) override;
  gfx::ImagePtr page_image(int page, float scale) override;
  gfx::ImagePtr ready_page_image(int page, float scale, bool* exact) override;
  std::function<gfx::ImagePtr()> page_image_job(int page, float scale) override;
  gfx::ImagePtr page_thumbnail_image(int page, int size, const std::atomic<bool>* give_up = nullptr) override;
  void wake_thumbnail_waits() override;
  std::uint64_t page_show_stamp(int page) override;
  std::int64_t page_identity(int position) override;
  PageShown page_shown(int position) override;
  int page_rotation(int position) override;
  std::string page_thumbnail_png(int page, int size) override;
  bool page_origin(int page, double* x, double* y) override;
  std::vector<PageRect> page_rects() override;
  std::vector<PageBox> page_boxes() override;
  bool page_rect(int page, PageRect* out) override;
  int page_at_point(double x, double y) override;
  bool set_page_display(bool facing, bool cover) override;
  bool is_facing_display() override;
  bool set_grid_layout(int columns) override;
  bool leave_grid_layout() override;
  int grid_layout_columns() override;
  bool layout_extent(double* w, double* h) override;
  int grid_columns_for_width(double width) override;
  int grid_page_at_point(double x, double y) override;
  bool move_pages(const std::vector<int>& pages, int to) override;
  bool duplicate_pages(const std::vector<int>& pages) override;
  bool rotate_pages(const std::vector<int>& pages, int degrees) override;
  bool delete_pages(const std::vector<int>& pages) override;
  bool move_page(int from, int to) override;
  bool insert_blank_page(int at, double width, double height) override;
  bool crop_pages(const std::vector<int>& pages, const Margins& m) override;
  int page_order_entry(int position) override;
  CropMargins crop_margins(int page) override;
  bool page_box_info(int page, const Margins& m, double* w, double* h) override;
  std::vector<int> page_range(int first, int last, int parity) override;
  ImportSource inspect_import_source(const std::string& bytes, const std::string& name,
                                     const std::string& password) override;
  InsertOutcome insert_pages_from_file(const std::string& bytes, const std::vector<int>& pages, int at,
                                       const std::string& password) override;
  bool extract_pages(const std::vector<int>& pages, std::string* bytes, std::string* error) override;

  // -- Page marks, bookmarks, spreads, separations and their preview
  PageMarksContext page_marks_context() override;
  BatchMarkResult add_bates_numbers(const BatesSpec& spec) override;
  BatchMarkResult add_header_footer(const HeaderFooterSpec& spec) override;
  BatchMarkResult add_watermark(const WatermarkSpec& spec) override;
  BatchMarkResult remove_watermarks(const MarksRange& range) override;
  MarkTallies mark_tallies(std::function<void()> arrived) override;
  int watermark_count() override;
  std::vector<int> marks_page_range(int first, int last, int parity) override;
  std::string bookmarks_json() override;
  std::int64_t bookmarks_generation() override;
  std::vector<int> bookmark_destination_pages() override;
  std::int64_t add_bookmark(const std::string& title, int parent, int after, const BookmarkDest& dest) override;
  bool delete_bookmark(const std::vector<std::int64_t>& ids) override;
  bool rename_bookmark(int id, const std::string& title) override;
  bool move_bookmark(int id, int parent, int after) override;
  std::string spreads_json(int current_page) override;
  std::string separations_json() override;
  void set_separation_preview(bool on, const std::vector<int>& inks, int single) override;
  bool separation_preview_active() override;
  gfx::ImagePtr separation_preview_image(int page, float scale) override;

  // -- Conversion of files that are not PDF (no document needed)
  ConvertResult convert_to_pdf(const std::string& bytes, const std::string& kind) override;
  std::string psd_to_png(const std::string& bytes, std::string* error) override;
  ImportOutcome import_docx(const std::string& bytes) override;

  // -- Tags, structure and catalog edits, inspection reports, security
  std::string tags_json() override;
  std::int64_t tags_generation() override;
  std::string structure_edit_refusal() override;
  bool set_alt_text(const std::string& element, const std::string& text) override;
  bool set_document_language(const std::string& language) override;
  bool set_display_title(bool show_title) override;
  std::string document_info_json() override;
  bool document_info_texts(DocInfoTexts* out) override;
  std::string security_json() override;
  bool set_security(const std::string& settings) override;
  std::string fonts_json() override;

  // -- Annotations: the list (read on a worker), notes, stamps, sounds, markups, ink, links, paint
  std::string annotations_json() override;
  bool annotations_json_async(JsonCallback done) override;
  std::string page_annotations_json(int page) override;
  int stamp_count(int page) override;
  bool edit_note(int page, int object, const char* text) override;
  bool delete_annotation(int page, int object) override;
  bool set_note_color(int page, int object, double red, double green, double blue) override;
  std::string markups_json(int page) override;
  bool restyle_markup(int page, int object, const MarkupStyle& style, std::string* err) override;
  bool apply_paint(const std::string& paint, std::string* err) override;
  PaintState selection_paint() override;
  std::string document_color_model() override;
  std::string document_inks_json() override;
  bool document_inks_pending() override { return inks_pending; }
  bool document_color_model_pending() override { return color_model_pending; }
  bool document_colors_unread() override { return inks_unread || color_model_unread; }
  int selected_annotation_page() override;
  std::int64_t selected_annotation_object() override;
  bool recolor_selected_annotation(int page, std::int64_t object, double red, double green, double blue, bool interior,
                                   std::string* err) override;
  std::int64_t add_note(int page, double x, double y, const char* text) override;
  std::int64_t add_stamp(int page, double x, double y, const std::string& name, const std::string& label, double red,
                         double green, double blue) override;
  std::int64_t add_sound(int page, double x, double y, const std::string& samples, double rate, int channels, int bits,
                         bool is_signed) override;
  std::vector<LinkRow> page_links(int page) override;
  std::int64_t add_link(int page, double x, double y, double width, double height, const LinkSpec& spec) override;
  bool edit_link(int page, int object, const LinkSpec& spec) override;
  bool delete_link(int page, int object) override;
  std::string notes_json(int page) override;
  bool notes_json_async(int page, JsonCallback done) override;
  bool bookmarks_json_async(JsonCallback done) override;
  bool tags_json_async(JsonCallback done) override;
  std::int64_t add_shape(const std::string& kind, int page, double x0, double y0, double x1, double y1, double red,
                         double green, double blue, double width) override;
  std::int64_t add_ink(int page, const std::vector<double>& xy, double red, double green, double blue,
                       double width) override;

  // -- Forms: fields found, described and filled, fill spots, placed pictures and graphics
  std::string forms_json() override;
  FormFieldInfo form_field_at_point(double x, double y) override;
  FormFieldInfo form_field_named(const std::string& name) override;
  std::vector<std::string> form_field_tab_order(int page) override;
  bool fill_text_field(const std::string& name, const std::string& text, std::string* err) override;
  bool set_checkbox(const velo::FormFieldInfo& field, std::string* err) override;
  bool select_radio_button(const velo::FormFieldInfo& field, int widget, std::string* err) override;
  bool select_list_option(const velo::FormFieldInfo& field, double x, double y, int extend, std::string* err) override;
  bool push_button(const velo::FormFieldInfo& field, std::string* err) override;
  std::vector<FillSpot> detect_fill_spots(double x, double y, double width, double height) override;
  FillSpot fill_spot_at_point(double x, double y) override;
  bool place_image(const std::string& bytes, int page, double x, double y, double width, double height) override;
  bool place_graphic(const std::string& bytes, int page, double x, double y, double width, double height) override;

  // -- Text: caret style, restyling, typing, page text and find, glyph ranges, markup, selection
  bool caret_text_style(TextStyle* out) override;
  bool set_text_size(double size, std::string* err) override;
  bool set_text_color(double red, double green, double blue, std::string* err) override;
  bool set_text_font(const std::string& font, std::string* err) override;
  std::string text_box_font(const std::string& family) override;
  bool has_text_selection() override;
  bool insert_text(int page, double x, double y, const std::string& text, double size, std::string* err,
                   std::string* missing) override;
  bool page_text(int page, std::string* out) override;
  std::vector<TextMatch> find_text(const std::string& query, int page) override;
  std::int64_t glyph_count(int page) override;
  std::vector<velo::Rect> text_range_rects(int page, int start, int count) override;
  std::int64_t toggle_text_markup(const std::string& kind, int page, int start, int count, double red, double green,
                                  double blue) override;
  int replace_selected_text(int page, int start, int count, const std::string& text, std::string* err) override;
  void select_text_range(int page, int start, int count) override;
  int restyle_selected_text(bool set_size, double size, bool set_colour, double red, double green, double blue,
                            std::string* err) override;

  // -- Signing: digital IDs, signature fields, signing and verifying files, the signature JSON
  bool list_digital_ids(std::vector<velo::signing::DigitalId>* out, std::string* err,
                        const std::string& store) override;
  bool create_digital_id(const std::string& name, const std::string& email, const std::string& organisation,
                         int days, velo::signing::DigitalId* out, std::string* err,
                         const std::string& store) override;
  std::vector<velo::signing::SignatureField> signature_fields(const std::string& file) override;
  bool sign_document(const std::string& input, const std::string& output,
                     const velo::signing::SignOptions& options, std::string* err) override;
  std::vector<SignatureVerdictRow> verify_signatures(const std::string& file) override;
  std::string signatures_json() override;

  // -- Redaction and text recognition
  bool recognize_text(int first, int last, OcrProgress progress, OcrDone done) override;
  RedactMark mark_selection_for_redaction() override;
  RedactMark mark_area_for_redaction(int page, double x, double y, double width, double height) override;
  bool apply_redactions(int page, RedactSummary* out, std::string* err) override;
  std::int64_t remove_redaction_marks(int page) override;
  bool redact_selection(double red, double green, double blue, RedactSummary* out, std::string* err) override;
  bool redact_area(int page, double x, double y, double width, double height, double red, double green, double blue,
                   RedactSummary* out, std::string* err) override;
  std::int64_t redaction_mark_count() override;
  bool page_can_be_redacted(int page) override;

  // Calls the model-changed callback when one is set.
  void run_model_changed_callback();
  // The canvas's edit notifications (a selection, an editor entered or left) reach the host
  // here; it hands them to its edit hook when one is set.
  void set_edit_hook(Callback hook) { edit_hook = std::move(hook); }
  void notify_edit() {
    if (edit_hook) edit_hook();
  }
  // Asks the owner for a password; false at once without an owner or its hook.
  static bool ask_password(const HostOwner* owner, const std::string& file_name, const std::string& message,
                           std::string* password);
  // Worker threads of the host still to be joined (signature check, annotation read,
  // measurements).
  std::size_t running_jobs() const;
  const HostOwner* owner_hooks() const { return owner.get(); }
  // The document, for the automation tools built beside the host; null when none is open.
  velo::Document* document_for_tools() { return document.get(); }
  // How many times this document's inks were walked (the document-info read and the swatches'
  // census share one walk of a state), for the tests.
  std::int64_t ink_walks() const { return ink_census ? ink_census->walks.load() : 0; }

 private:
  // What the document's signature fields say at one edit generation (`key`).
  struct SignatureSummary {
    std::int64_t key = -1;
    std::int32_t count = 0;
    bool document_level = false;
    std::string first_signer;
  };
  struct VerifyState {
    bool running = false;
    std::atomic<bool> cancelled{false};
    // The summary the check's worker read, once it has arrived on the window's thread.
    bool summarized = false;
    SignatureSummary summary;
    std::string status;
    std::int32_t count = 0;
    std::string message;
    std::vector<StringQuad> rows;
  };
  struct AnnotsRead {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};  // the worker has posted its delivery
  };
  // The signature summary of a state whose report was not made yet, read on a worker.
  struct SummaryRead {
    std::int64_t key = -1;  // the edit generation it was asked at
    std::int64_t asked_at = 0;  // the host's model generation when it was asked
    // What the worker read, set before `finished`: the report and the edit generation it is of.
    std::string json;
    std::int64_t landed_key = -1;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
  };
  struct FontsRead {
    std::int64_t key = -1;              // the edit generation the report was asked for
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};  // the worker has posted what it found, or given up
    // Between two pages the worker waits for the main thread to come round to its queue, so
    // that a frame waiting for the document's lock gets it; `stop` also ends the wait.
    std::mutex turn_mutex;
    std::condition_variable turn_cv;
    bool turn_done = false;
    // Main thread only: the report delivered and the generation it describes.
    bool ready = false;
    std::int64_t generation = -1;
    std::string json;
  };
  // The document-info palette's texts, read by a worker of their own.
  struct InfoRead {
    std::int64_t key = -1;              // the edit generation they were asked for
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};  // the worker has posted what it found, or given up
    // Main thread only: the texts delivered (fonts aside) and the generation they describe.
    bool ready = false;
    std::int64_t generation = -1;
    DocInfoTexts texts;
  };
  // The document's inks for the swatches and the colour picker, read by a worker of their own.
  struct InksRead {
    std::int64_t key = -1;  // the edit generation they were asked for
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    // Main thread only: the census delivered and the generation it describes.
    bool ready = false;
    std::int64_t generation = -1;
    std::string json;
  };
  // The document's colour model for the swatches and the colour picker, read by a worker of its own.
  struct ColorModelRead {
    std::int64_t key = -1;  // the edit generation it was asked for
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    // Main thread only: the model delivered and the generation it describes.
    bool ready = false;
    std::int64_t generation = -1;
    std::string model;
  };
  // The last ink census walked and the state it is of, shared by the document-info read and the
  // swatches' own read: one walk of a state serves both, and one walks while the other waits.
  struct InkCensus {
    std::mutex mutex;
    std::condition_variable walked;
    int walking = 0;  // walks under way
    std::int64_t generation = -1;
    std::string json;
    std::atomic<std::int64_t> walks{0};
    // Keeps a walk's census when it is of a state no older than the one kept.
    void keep(std::int64_t at, const std::optional<std::string>& census);
  };
  // One page's notes for a window's note bubble, read by a worker of their own.
  struct NotesRead {
    std::int64_t page = 0;
    std::int64_t key = -1;  // the model generation it was asked at
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
  };
  // The newest ask of notes_json_async (main thread only).
  struct NotesAsk {
    bool pending = false;
    std::int64_t page = 0;
    JsonCallback done;
  };
  struct MeasureShared {
    std::atomic<std::int32_t> generation{0};
    std::atomic<bool> stop{false};
  };
  struct MeasureJob;
  // A whole-document report read on a worker for the window (the outline, the structure tree):
  // one at a time; an ask meanwhile waits for its end, which answers it, or reads again when an
  // edit came in between. The window's thread never joins a read still running.
  struct ReportRead {
    std::int64_t key = -1;  // the model generation it was asked at
    std::int64_t source = -1;  // the document's generation of what the report reads, then
    std::atomic<bool> finished{false};
  };
  struct ReportJob {
    explicit ReportJob(const char* name) : thread_name(name) {}
    const char* thread_name = "";
    std::string (velo::Document::*make)() = nullptr;
    std::shared_ptr<ReportRead> read;
    std::thread thread;
    JsonCallback waiting;  // the newest ask not answered yet
    // The last report made, with what it was made from (its source generation and the pages'
    // order): an edit of pages' content leaves it as it is, and the next read hands it on
    // without reading the whole outline or tree under the document's lock. Its workers' own:
    // each starts after the last one ended. Shared with the worker, which holds nothing else of
    // the host's: a worker of a closed document ends beside it, off the window's thread.
    struct Made {
      bool made = false;
      std::int64_t source = -1;
      std::uint64_t order = 0;
      std::uint64_t history = 0;  // the history's generation it was made at: unmoved, so is the order
      std::string json;
    };
    std::shared_ptr<Made> made = std::make_shared<Made>();
  };
  bool ask_report(ReportJob& job, JsonCallback done);
  void start_report(ReportJob& job);
  void report_landed(ReportJob& job, const std::shared_ptr<ReportRead>& read, std::string json);
  void stop_report(ReportJob& job, std::vector<std::thread>* leaving = nullptr);

  void install(std::unique_ptr<velo::Document> fresh, const std::string& new_path);
  void on_model_changed();
  void start_signature_check();
  void stop_signature_check(std::vector<std::thread>* leaving = nullptr);
  void stop_export_measure(std::vector<std::thread>* leaving = nullptr);
  void stop_annotations_read(std::vector<std::thread>* leaving = nullptr);
  void start_summary_read(std::int64_t key);
  void stop_summary_read(std::vector<std::thread>* leaving = nullptr);
  void start_fonts_report(std::int64_t key);
  // Takes the fonts worker's report when it landed and is of `key`: true then.
  bool take_fonts_report(std::int64_t key);
  void stop_fonts_report(std::vector<std::thread>* leaving = nullptr);
  // Tells the report running to stop and keeps its thread to join once it has ended, rather
  // than the window's thread waiting for it to finish the page it is on.
  void retire_fonts_report();
  // Joins the retired reports that have ended; with `all`, every one, waiting for them.
  void reap_fonts_reports(bool all);
  void start_info_report(std::int64_t key);
  void stop_info_report(std::vector<std::thread>* leaving = nullptr);
  void start_inks_report(std::int64_t key);
  void stop_inks_report(std::vector<std::thread>* leaving = nullptr);
  void start_color_model_read(std::int64_t key);
  void stop_color_model_read(std::vector<std::thread>* leaving = nullptr);
  void start_notes_read();
  void stop_notes_read(std::vector<std::thread>* leaving = nullptr);
  void notes_read_landed(const std::shared_ptr<NotesRead>& read, std::string json);
  // Tells every job to stop. The threads of those that hold only what they share with the host
  // (not the host itself) come back unjoined, to be joined before the document is freed.
  std::vector<std::thread> stop_jobs();
  // Settles a save, stops the jobs and hands the document to be freed apart; no document after.
  void let_document_go();
  // `wait`: read the summary even while a worker holds the document (a save deciding on it);
  // otherwise the last summary stands until the next ask, and one of a state whose report is not
  // made yet is read on a worker and adopted when it arrives. The check's summary, read on its
  // worker, serves whenever it is of the document's present state.
  void refresh_signature_summary(bool wait = false);
  void adopt_signature_summary(const SignatureSummary& summary);
  void take_landed_summary(const SummaryRead& read);
  static SignatureSummary summary_of(const std::string& signatures_json, std::int64_t key);
  // Asks before a full rebuild of a signed document: true to go on. `save_as` picks the wording.
  bool confirm_signed_rewrite(bool save_as, const std::string& target, std::string* refusal);
  SaveOutcome save_as_impl(const std::string& target, const ExportSettings* settings);
  // A save in place whose check and write run on a worker (host_save.cpp).
  struct SaveJob;
  std::shared_ptr<SaveJob> save_job;
  // The first half of a save in place, on the window's thread: false with the outcome when the
  // save ended there, else the job for the second half.
  bool begin_save(SaveOutcome* outcome, std::shared_ptr<SaveJob>* job);
  // Bytes that need no check nor question taken into the job for its write: false otherwise.
  static bool take_ready(doccalls::Bytes& assembled, SaveJob* job);
  // The same for Save As to `target`.
  bool begin_save_as(const std::string& target, const ExportSettings* settings, SaveOutcome* outcome,
                     std::shared_ptr<SaveJob>* job);
  // Runs the job's second half on a thread of its own, landing it through the main-thread queue.
  void run_apart(const std::shared_ptr<SaveJob>& job, std::function<void(const SaveOutcome&)> done);
  static void run_save_job(SaveJob& job);
  // What the job's second half came to, taken into the host's state.
  SaveOutcome finish_save(SaveJob& job);
  void land_save(const std::shared_ptr<SaveJob>& job);
  // Waits for the job in progress and finishes it; `deliver`: its `done` is told.
  void settle_save_job(bool deliver);
  // Save and Save As share the write: the signature question on a full rebuild, the atomic
  // replacement, then the saved state (Save As also takes the new path).
  SaveOutcome write_assembled(doccalls::Bytes& assembled, const std::string& target, bool save_as);
  // Before a save in place: whether the file may be written over (its mode, its owner) and is
  // still the one opened or last saved, asking the owner when it is not. False with the outcome
  // filled when the save stops.
  bool may_save_in_place(SaveOutcome* outcome);
  // What a failed save left on disk, said after its reason (`in_place`: of the document's file).
  std::string failed_save_text(const std::string& reason, bool in_place);
  // Whether the document's file, whose status is now `now`, still holds what was opened or last
  // written: the same status, or the same size and bytes under a status that moved.
  bool disk_unchanged(const struct stat& now) const;
  // The digest of the bytes just written to the document's file (now `disk_state`), made apart
  // from the window's thread; `written_digest` waits for it the first time it is wanted.
  void digest_apart(std::string bytes);
  velo::ContentDigest written_digest() const;
  // A write of `bytes` over `target`, whose status is now `written`: when it is the document's
  // own file, that is what the file holds from now on.
  void note_written(const std::string& target, const std::string& bytes, const struct stat& written);
  bool assembled_bytes_for_measure(std::string* bytes, std::string* error);
  void reap_export_measures();
  static void export_measure_worker(std::shared_ptr<MeasureJob> job);
  // The annotation list read: the list under the document's lock, delivered on the main thread
  // unless the read was stopped first.
  static void annotations_json_worker(std::shared_ptr<AnnotsRead> read, velo::Document* doc, std::uint64_t generation,
                                      JsonCallback done);

  // Fields, in the order destruction relies on: the jobs' records first, the document after
  // its path and before them.
  std::shared_ptr<VerifyState> verify_state;
  std::thread verify_thread;
  std::shared_ptr<AnnotsRead> annots_read;
  std::thread annots_thread;
  std::shared_ptr<SummaryRead> summary_read;
  std::thread summary_thread;
  std::shared_ptr<FontsRead> fonts_read;
  std::thread fonts_thread;
  // Reports of an older state told to stop and still ending (a few at most).
  std::vector<std::pair<std::thread, std::shared_ptr<FontsRead>>> fonts_retiring;
  std::shared_ptr<InfoRead> info_read;
  std::thread info_thread;
  std::shared_ptr<InksRead> inks_read;
  std::thread inks_thread;
  bool inks_pending = false;  // document_inks_json's last answer was not of the present state
  bool inks_unread = false;   // nor of any state: none had landed
  std::shared_ptr<ColorModelRead> color_read;
  std::thread color_thread;
  bool color_model_pending = false;  // document_color_model's last answer was not of the present state
  bool color_model_unread = false;   // nor of any state: none had landed
  std::shared_ptr<InkCensus> ink_census = std::make_shared<InkCensus>();
  std::shared_ptr<NotesRead> notes_read;
  std::thread notes_thread;
  NotesAsk notes_ask;
  ReportJob marks_job{"velo-outline"};
  ReportJob tags_job{"velo-tags"};
  std::shared_ptr<MeasureShared> measure_shared;
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> measure_threads;
  std::string assembled_bytes;
  std::int64_t assembled_bytes_key = -1;
  // The signatures report the window was last given, and the edit generation it describes.
  std::string shown_signatures_json;
  std::int64_t shown_signatures_key = -1;
  // The model generation at which the shown report was the present state's (-1: none): while a
  // worker holds the document it is given again at once, with no read started. A read started
  // there would find the report made, land, and have the window ask again while the next worker
  // holds it, round after round while pages are made.
  std::int64_t shown_signatures_at = -1;
  bool signatures_stale = false;  // what signatures_json and signature_count last gave
  const std::shared_ptr<HostOwner> owner;
  // Revoked (set false and replaced) by install, close and the destructor, so a result of the
  // document's own jobs queued before then never reaches its caller.
  std::shared_ptr<std::atomic<bool>> job_token = std::make_shared<std::atomic<bool>>(true);
  std::unique_ptr<velo::Document> document;
  std::string path;
  // The file at `path` as opened or last saved (device, inode, size, modification time): a save
  // in place finds out from it that another program or window changed the file since.
  struct stat disk_state {};
  // The digest of the bytes read or written then: a status that moved (a chmod, a new link, a
  // touch) with the same size and bytes is the same file to a save.
  velo::ContentDigest disk_digest;
  // Being made for the bytes written when the file's status was `pending_digest_for`; stands
  // for `disk_digest` while the status is still that.
  std::shared_future<velo::ContentDigest> pending_digest;
  struct stat pending_digest_for {};
  // The bytes the digest is being made of: held by its task alone, which lets them go once made.
  std::weak_ptr<const std::string> digest_input;
  bool disk_known = false;
  std::string adopted_name;
  bool modified = false;
  std::atomic<std::int64_t> generation{1};
  std::int64_t signature_summary_key = -1;
  std::int64_t font_count_key = -1;  // the fonts report is read apart: the signature check needs none of it
  std::int32_t cached_font_count = 0;
  // A report was taken for this document (perhaps of a state an edit left): its count stands
  // while the present state's is read.
  bool font_count_known = false;
  std::string cached_fonts_json;  // the report of font_count_key
  std::int32_t cached_signature_count = 0;
  bool signatures_document_level = false;
  std::string first_signer;
  Callback model_changed_callback;
  Callback edit_hook;
};

}  // namespace veloui
