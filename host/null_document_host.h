// veloui::NullDocumentHost: the host the lookup answers before a window has one. It holds
// nothing, opens nothing and answers every operation with its empty value, so callers never test
// for a missing host.
#pragma once

#include "host/document_host.h"

namespace veloui {

// Stands in wherever a window has no document, so a caller can use the reference it is given
// without a null test. It also serves as base class: an operation a derived host overrides takes
// effect there, and one it leaves alone falls through to the refusal here. No data member is
// declared, so the single instance can be shared by windows without carrying anything from one to
// another. Each operation is marked override, so a signature changed in DocumentHost stops the
// build until it is changed here too. A derived host that misses an operation still compiles and
// simply refuses it at run time.
class NullDocumentHost : public DocumentHost {
 public:
  // The one instance, made on first use and never destroyed.
  static NullDocumentHost& instance();

  // The refusal text of the operations that take an error argument (not translated).
  static const char* message();

  // The reference a caller holds is never null, so this answer, not a pointer test, is what tells
  // the empty host from one with a document open.
  bool has_document() override;
  std::string document_path() override;
  std::string display_name() override;
  // Operations with an error argument refuse in two ways at once: the false return, and the text
  // from message(). Those without one can only refuse through their return value, so a caller has
  // no reason to show.
  bool open_file(const std::string& path, std::string* err) override;
  bool new_document(std::string* err) override;
  // There is no error argument here: all that a caller learns about the save has to come from the
  // returned SaveOutcome. The same goes for save_as and save_as_with.
  SaveOutcome save() override;
  SaveOutcome save_as(const std::string& path) override;
  void close_document() override;
  bool is_modified() override;
  // With no model behind it the answer stays fixed, so a caller that compares generations to
  // notice a change sees none while this host answers. bookmarks_generation and tags_generation
  // behave alike. A generation remembered from one host says nothing about another host's model,
  // so caches built on it belong to one host.
  std::int64_t model_generation() override;
  bool can_undo() override;
  bool can_redo() override;
  std::string undo_label() override;
  std::string redo_label() override;
  // Returns nothing, so a call that did nothing looks like one that worked; can_undo and can_redo
  // are what a caller can ask beforehand.
  void undo() override;
  void redo() override;
  int undo_depth() override;
  // An empty count makes a loop over pages run zero times: for page = 0 while page < 0 never
  // enters its body, so the per-page operations below are not reached that way.
  int page_count() override;
  PageSize page_layout(int page) override;
  gfx::ImagePtr page_image(int page, float scale) override;
  // C++ picks a default argument from the static type at the call, not from the override that
  // runs. The nullptr here therefore has to agree with any default DocumentHost declares, or the
  // same call would pass different values through the two types. give_up points to const: the host
  // may read the flag but not set it, and it stays the caller's.
  gfx::ImagePtr page_thumbnail_image(int page, int size, const std::atomic<bool>* give_up = nullptr) override;
  int font_count() override;
  int signature_count() override;
  std::string signature_summary() override;
  // An empty string is not valid JSON, so a caller has to test for it before handing the answer to
  // a parser. This applies to the other operations that return JSON as well.
  std::string annotations_json() override;
  // The empty bool is false, the caller's sign not to wait for a later call of done.
  // recognize_text, export_measure and export_docx pair a bool with a callback in the same way.
  bool annotations_json_async(JsonCallback done) override;
  std::string page_annotations_json(int page) override;
  bool edit_note(int page, int object, const char* text) override;
  bool delete_annotation(int page, int object) override;
  bool set_note_color(int page, int object, double red, double green, double blue) override;
  std::string markups_json(int page) override;
  bool restyle_markup(int page, int object, const MarkupStyle& style, std::string* err) override;
  bool apply_paint(const std::string& paint, std::string* err) override;
  PaintState selection_paint() override;
  std::string document_color_model() override;
  std::string document_inks_json() override;
  int selected_annotation_page() override;
  // The object number is 64 bits wide here and in recolor_selected_annotation, while edit_note,
  // delete_annotation and set_note_color take an int. Passing one to the other narrows it, which
  // keeps the value only up to 2147483647.
  std::int64_t selected_annotation_object() override;
  bool recolor_selected_annotation(int page, std::int64_t object, double red, double green, double blue, bool interior,
                                   std::string* err) override;
  std::int64_t add_note(int page, double x, double y, const char* text) override;
  // The position comes back through x and y, and the bool says whether there is one: after false
  // the two doubles are not to be read as an origin. page_box_info, layout_extent and
  // caret_text_style follow the same pattern.
  bool page_origin(int page, double* x, double* y) override;
  std::int64_t add_stamp(int page, double x, double y, const std::string& name, const std::string& label, double red,
                         double green, double blue) override;
  std::int64_t add_sound(int page, double x, double y, const std::string& samples, double rate, int channels, int bits,
                         bool is_signed) override;
  // An empty list is also what a page without links would give, so it does not tell a caller that
  // the document is absent; has_document does.
  std::vector<LinkRow> page_links(int page) override;
  std::int64_t add_link(int page, double x, double y, double width, double height, const LinkSpec& spec) override;
  bool edit_link(int page, int object, const LinkSpec& spec) override;
  bool delete_link(int page, int object) override;
  bool caret_text_style(TextStyle* out) override;
  bool set_text_size(double size, std::string* err) override;
  bool set_text_color(double red, double green, double blue, std::string* err) override;
  bool set_text_font(const std::string& font, std::string* err) override;
  std::string text_box_font(const std::string& family) override;
  // The callback is not kept, as the instance is shared and holds nothing. A window that moves
  // from this host to a working one has to register its callback again there.
  void set_model_changed_callback(Callback callback) override;
  bool move_pages(const std::vector<int>& pages, int to) override;
  bool duplicate_pages(const std::vector<int>& pages) override;
  bool rotate_pages(const std::vector<int>& pages, int degrees) override;
  int page_order_entry(int position) override;
  // Image data travels in a std::string, which carries its own length, so zero bytes inside are
  // kept; going through c_str() as C text would cut it at the first one. Empty means no picture
  // and has to be tested before decoding.
  std::string page_thumbnail_png(int page, int size) override;
  std::vector<int> bookmark_destination_pages() override;
  std::string spreads_json(int current_page) override;
  std::vector<PageRect> page_rects() override;
  CropMargins crop_margins(int page) override;
  bool page_box_info(int page, const Margins& m, double* w, double* h) override;
  bool crop_pages(const std::vector<int>& pages, const Margins& m) override;
  std::vector<int> page_range(int first, int last, int parity) override;
  // bytes is the content of the source, not a path to it, so the caller has read the file before
  // asking.
  ImportSource inspect_import_source(const std::string& bytes, const std::string& name,
                                     const std::string& password) override;
  InsertOutcome insert_pages_from_file(const std::string& bytes, const std::vector<int>& pages, int at,
                                       const std::string& password) override;
  bool extract_pages(const std::vector<int>& pages, std::string* bytes, std::string* error) override;
  PageMarksContext page_marks_context() override;
  BatchMarkResult add_bates_numbers(const BatesSpec& spec) override;
  BatchMarkResult add_header_footer(const HeaderFooterSpec& spec) override;
  BatchMarkResult add_watermark(const WatermarkSpec& spec) override;
  BatchMarkResult remove_watermarks(const MarksRange& range) override;
  int watermark_count() override;
  std::vector<int> marks_page_range(int first, int last, int parity) override;
  std::string bookmarks_json() override;
  std::int64_t bookmarks_generation() override;
  std::int64_t add_bookmark(const std::string& title, int parent, int after, const BookmarkDest& dest) override;
  bool delete_bookmark(const std::vector<std::int64_t>& ids) override;
  // Takes an int where add_bookmark returns and delete_bookmark accepts 64-bit ids, so an id
  // passed on to this or to move_bookmark is narrowed.
  bool rename_bookmark(int id, const std::string& title) override;
  bool move_bookmark(int id, int parent, int after) override;
  std::string tags_json() override;
  std::int64_t tags_generation() override;
  std::string structure_edit_refusal() override;
  bool set_alt_text(const std::string& element, const std::string& text) override;
  bool set_document_language(const std::string& language) override;
  bool set_display_title(bool show_title) override;
  std::string document_info_json() override;
  std::string security_json() override;
  bool set_security(const std::string& settings) override;
  std::string fonts_json() override;
  std::string forms_json() override;
  std::string separations_json() override;
  // Nothing is stored, so separation_preview_active gives the same answer after this call as
  // before it.
  void set_separation_preview(bool on, const std::vector<int>& inks, int single) override;
  bool separation_preview_active() override;
  gfx::ImagePtr separation_preview_image(int page, float scale) override;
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
  bool has_text_selection() override;
  bool set_grid_layout(int columns) override;
  bool leave_grid_layout() override;
  bool set_page_display(bool facing, bool cover) override;
  bool is_facing_display() override;
  int grid_layout_columns() override;
  bool layout_extent(double* w, double* h) override;
  int grid_columns_for_width(double width) override;
  int grid_page_at_point(double x, double y) override;
  int page_at_point(double x, double y) override;
  // The result is a value, not a pointer: a point with no field under it has to be recognised from
  // the contents of the returned FormFieldInfo. form_field_named works the same way.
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
  bool list_digital_ids(std::vector<velo::signing::DigitalId>* out, std::string* err,
                        const std::string& store) override;
  bool create_digital_id(const std::string& name, const std::string& email, const std::string& organisation, int days,
                         velo::signing::DigitalId* out, std::string* err, const std::string& store) override;
  std::vector<velo::signing::SignatureField> signature_fields(const std::string& path) override;
  bool sign_document(const std::string& input, const std::string& output, const velo::signing::SignOptions& options,
                     std::string* err) override;
  std::vector<SignatureVerdictRow> verify_signatures(const std::string& path) override;
  std::string signatures_json() override;
  bool save_for_signing(std::string* bytes, std::string* error) override;
  bool insert_text(int page, double x, double y, const std::string& text, double size, std::string* err,
                   std::string* missing) override;
  bool merge_undo_steps(int count, const std::string& label) override;
  std::string signature_summary_text() override;
  std::vector<StringQuad> signature_check_rows() override;
  AssembleOutcome assemble_with(const ExportSettings& settings) override;
  SaveOutcome save_as_with(const std::string& path, const ExportSettings& settings) override;
  bool export_to(const std::string& path, const ExportSettings& settings, AssembleOutcome* out) override;
  std::int64_t export_measure_status() override;
  bool export_measure(const ExportSettings& settings, int page, MeasureCallback done) override;
  // No measuring was started by export_measure here, so there is nothing to stop and the call may
  // come at any time, even without a measure before it.
  void cancel_export_measure() override;
  bool write_measured(const std::string& path, const std::string& bytes, std::string* error) override;
  std::string render_page_png(int page, double dpi) override;
  std::string render_page_jpeg(int page, double dpi, double quality) override;
  std::vector<std::string> render_pages_tiff(const std::vector<int>& pages, double dpi) override;
  bool export_docx(const std::string& path, int first, int last, bool detect_headings, DocxProgress progress,
                   DocxDone done) override;
  bool pages_as_pdf(const std::vector<int>& pages, int keep_annotations, std::string* bytes,
                    std::string* error) override;
  ConvertResult convert_to_pdf(const std::string& bytes, const std::string& kind) override;
  std::string psd_to_png(const std::string& bytes, std::string* error) override;
  ImportOutcome import_docx(const std::string& bytes) override;
  bool adopt_pdf_bytes(const std::string& bytes, const std::string& name, std::string* err) override;
  bool page_text(int page, std::string* out) override;
  std::string notes_json(int page) override;
  bool insert_blank_page(int at, double width, double height) override;
  bool delete_pages(const std::vector<int>& pages) override;
  bool move_page(int from, int to) override;
  std::vector<TextMatch> find_text(const std::string& query, int page) override;
  std::int64_t glyph_count(int page) override;
  std::vector<velo::Rect> text_range_rects(int page, int start, int count) override;
  std::int64_t toggle_text_markup(const std::string& kind, int page, int start, int count, double red, double green,
                                  double blue) override;
  int replace_selected_text(int page, int start, int count, const std::string& text, std::string* err) override;
  // No selection is remembered, so has_text_selection does not change its answer afterwards.
  void select_text_range(int page, int start, int count) override;
  int restyle_selected_text(bool set_size, double size, bool set_colour, double red, double green, double blue,
                            std::string* err) override;
  std::int64_t add_shape(const std::string& kind, int page, double x0, double y0, double x1, double y1, double red,
                         double green, double blue, double width) override;
  std::int64_t add_ink(int page, const std::vector<double>& xy, double red, double green, double blue,
                       double width) override;
  // There is no modified state to clear; is_modified answers the same before and after.
  void mark_saved() override;

 protected:
  // Only instance() makes the empty host; the working host answers the operations it does not
  // carry yet through these same answers.
  NullDocumentHost() = default;
};

}  // namespace veloui
