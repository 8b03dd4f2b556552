/*
 * Answers the document host calls when there is no document model: queries give empty, zero or
 * null values, and actions report failure without doing anything. Calls that take an error string
 * send it through one helper, which writes a single translated message, and some calls that return
 * a result struct put the same message inside it. The rest signal failure by their return value
 * alone. The methods keep no state between calls, so their order does not matter, and one shared
 * instance is enough. Thumbnails and saving with settings are built on simpler methods of the same
 * host, so a host that replaces those gets the richer calls as well.
 */
#include "host/null_document_host.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/image_codec.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Stored untranslated; each use passes it through tr, whether the text ends up in an error string,
// in a result struct or in message().
const char kNoModel[] = "This build has no document model yet.";

// Accepts a null pointer, so the methods below hand over their error argument unchecked.
void refuse(std::string* error) {
  if (error) *error = veloui::tr(kNoModel);
}

}  // namespace

// Turns PNG bytes into an image, or null when there are no bytes or the decoder fails. Callers
// must therefore check the result before drawing it.
gfx::ImagePtr decode_png_image(const std::string& bytes) {
  // Empty input is an ordinary case: page_thumbnail_png of this class returns an empty string, and
  // the answer is null without calling the decoder.
  if (bytes.empty()) return nullptr;
  int width = 0, height = 0;
  // The decoder needs somewhere to report transparency. The value is not used, since the alpha
  // byte of each pixel is carried along anyway.
  bool has_alpha = false;
  std::vector<std::uint8_t> pixels;
  if (!::wic_decode_bgra(bytes, width, height, pixels, has_alpha)) return nullptr;
  // The decoder delivers blue first and the image wants red first, so bytes 0 and 2 of each pixel
  // change places: 10, 20, 30, 255 becomes 30, 20, 10, 255. Adding 3 to the index, not subtracting
  // it from the size, keeps an empty buffer from wrapping the unsigned size to a huge number.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  // The image takes over the buffer, so pixels must not be read after this.
  return gfx::Image::adopt_rgba(width, height, std::move(pixels));
}

NullDocumentHost& NullDocumentHost::instance() {
  // Made once, never destroyed: hosts may be looked up while statics are torn down.
  static NullDocumentHost* const host = new NullDocumentHost();
  // The language makes the first call's construction of the static thread-safe. The host stays
  // owned by this function, so callers must not delete it.
  return *host;
}

// Gives the same text that refuse writes, for callers that want to show it without first making a
// call fail.
const char* NullDocumentHost::message() { return veloui::tr(kNoModel); }

bool NullDocumentHost::has_document() { return false; }

std::string NullDocumentHost::document_path() { return {}; }

std::string NullDocumentHost::display_name() { return {}; }

bool NullDocumentHost::open_file(const std::string& /*path*/, std::string* err) {
  refuse(err);
  return false;
}

bool NullDocumentHost::new_document(std::string* err) {
  refuse(err);
  return false;
}

// The outcome is left at its defaults and has no message written into it, unlike assemble_with
// below.
DocumentHost::SaveOutcome NullDocumentHost::save() { return {}; }

DocumentHost::SaveOutcome NullDocumentHost::save_as(const std::string& /*path*/) { return {}; }

void NullDocumentHost::close_document() {}

bool NullDocumentHost::is_modified() { return false; }

// Stays at 0, so a caller that compares generations sees no change. The bookmark and tag
// generations behave the same way.
std::int64_t NullDocumentHost::model_generation() { return 0; }

bool NullDocumentHost::can_undo() { return false; }

bool NullDocumentHost::can_redo() { return false; }

std::string NullDocumentHost::undo_label() { return {}; }

std::string NullDocumentHost::redo_label() { return {}; }

void NullDocumentHost::undo() {}

void NullDocumentHost::redo() {}

int NullDocumentHost::undo_depth() { return 0; }

int NullDocumentHost::page_count() { return 0; }

DocumentHost::PageSize NullDocumentHost::page_layout(int /*page*/) { return {}; }

gfx::ImagePtr NullDocumentHost::page_image(int /*page*/, float /*scale*/) { return nullptr; }

// A host that only makes PNG thumbnails hands them over decoded.
gfx::ImagePtr NullDocumentHost::page_thumbnail_image(int page, int size, const std::atomic<bool>* /*give_up*/) {
  // With this class's own page_thumbnail_png the bytes are empty and the result is null. A host
  // that overrides only the PNG method gets decoded thumbnails from here. The give-up flag is not
  // looked at, so a decode that has begun runs to its end.
  return decode_png_image(page_thumbnail_png(page, size));
}

int NullDocumentHost::font_count() { return 0; }

int NullDocumentHost::signature_count() { return 0; }

std::string NullDocumentHost::signature_summary() { return {}; }

// An empty JSON list, not an empty string, so the answer can still be parsed. Calls that describe
// one object, such as security_json, give an empty object for the same reason.
std::string NullDocumentHost::annotations_json() { return "[]"; }

// False means the request was not taken: the callback is dropped without being called, so the
// caller must not wait for it.
bool NullDocumentHost::annotations_json_async(JsonCallback /*done*/) { return false; }
std::string NullDocumentHost::page_annotations_json(int /*page*/) { return "[]"; }

bool NullDocumentHost::edit_note(int /*page*/, int /*object*/, const char* /*text*/) { return false; }

bool NullDocumentHost::delete_annotation(int /*page*/, int /*object*/) { return false; }

bool NullDocumentHost::set_note_color(int /*page*/, int /*object*/, double /*red*/, double /*green*/, double /*blue*/) {
  return false;
}

std::string NullDocumentHost::markups_json(int /*page*/) { return "[]"; }

// The markup calls differ in how they fail: this one has an error string and fills it, while
// edit_note, delete_annotation and set_note_color can only answer false.
bool NullDocumentHost::restyle_markup(int /*page*/, int /*object*/, const MarkupStyle& /*style*/, std::string* err) {
  refuse(err);
  return false;
}

bool NullDocumentHost::apply_paint(const std::string& /*paint*/, std::string* err) {
  refuse(err);
  return false;
}

DocumentHost::PaintState NullDocumentHost::selection_paint() { return {}; }

std::string NullDocumentHost::document_color_model() { return {}; }

std::string NullDocumentHost::document_inks_json() { return "[]"; }

int NullDocumentHost::selected_annotation_page() { return 0; }

// Goes with the page 0 from selected_annotation_page. Page 0 can also be a real page index, so the
// object number is the one to test for a selection.
std::int64_t NullDocumentHost::selected_annotation_object() { return 0; }

bool NullDocumentHost::recolor_selected_annotation(int /*page*/, std::int64_t /*object*/, double /*red*/,
                                                   double /*green*/, double /*blue*/, bool /*interior*/,
                                                   std::string* err) {
  refuse(err);
  return false;
}

// An add call normally hands back a number for what it made; 0 says nothing was made. Stamps,
// sounds, links, shapes and ink follow the same rule.
std::int64_t NullDocumentHost::add_note(int /*page*/, double /*x*/, double /*y*/, const char* /*text*/) { return 0; }

// The two coordinates are not written on failure. A caller that ignores the false reads whatever
// its variables held before.
bool NullDocumentHost::page_origin(int /*page*/, double* /*x*/, double* /*y*/) { return false; }

std::int64_t NullDocumentHost::add_stamp(int /*page*/, double /*x*/, double /*y*/, const std::string& /*name*/,
                                         const std::string& /*label*/, double /*red*/, double /*green*/,
                                         double /*blue*/) {
  return 0;
}

std::int64_t NullDocumentHost::add_sound(int /*page*/, double /*x*/, double /*y*/, const std::string& /*samples*/,
                                         double /*rate*/, int /*channels*/, int /*bits*/, bool /*is_signed*/) {
  return 0;
}

std::vector<DocumentHost::LinkRow> NullDocumentHost::page_links(int /*page*/) { return {}; }

std::int64_t NullDocumentHost::add_link(int /*page*/, double /*x*/, double /*y*/, double /*width*/, double /*height*/,
                                        const LinkSpec& /*spec*/) {
  return 0;
}

bool NullDocumentHost::edit_link(int /*page*/, int /*object*/, const LinkSpec& /*spec*/) { return false; }

bool NullDocumentHost::delete_link(int /*page*/, int /*object*/) { return false; }

// Leaves the style struct untouched, as VeloDocumentHost does when it answers false.
bool NullDocumentHost::caret_text_style(TextStyle* /*out*/) { return false; }

bool NullDocumentHost::set_text_size(double /*size*/, std::string* err) {
  refuse(err);
  return false;
}

bool NullDocumentHost::set_text_color(double /*red*/, double /*green*/, double /*blue*/, std::string* err) {
  refuse(err);
  return false;
}

bool NullDocumentHost::set_text_font(const std::string& /*font*/, std::string* err) {
  refuse(err);
  return false;
}

std::string NullDocumentHost::text_box_font(const std::string& /*family*/) { return {}; }

// The callback is not stored, so it is not called later either. Callers cannot count on a first
// notification from this host.
void NullDocumentHost::set_model_changed_callback(Callback /*callback*/) {}

bool NullDocumentHost::move_pages(const std::vector<int>& /*pages*/, int /*to*/) { return false; }

bool NullDocumentHost::duplicate_pages(const std::vector<int>& /*pages*/) { return false; }

bool NullDocumentHost::rotate_pages(const std::vector<int>& /*pages*/, int /*degrees*/) { return false; }

// Uses -1 because 0 would be a valid page index.
int NullDocumentHost::page_order_entry(int /*position*/) { return -1; }

std::string NullDocumentHost::page_thumbnail_png(int /*page*/, int /*size*/) { return {}; }

std::vector<int> NullDocumentHost::bookmark_destination_pages() { return {}; }

// This is an empty string and not an empty JSON value, so it has to be tested for emptiness before
// it is parsed. forms_json does the same.
std::string NullDocumentHost::spreads_json(int /*current_page*/) { return {}; }

std::vector<DocumentHost::PageRect> NullDocumentHost::page_rects() { return {}; }

DocumentHost::CropMargins NullDocumentHost::crop_margins(int /*page*/) { return {}; }

// Neither the width nor the height is written; only the return value is meaningful.
bool NullDocumentHost::page_box_info(int /*page*/, const Margins& /*m*/, double* /*w*/, double* /*h*/) { return false; }

bool NullDocumentHost::crop_pages(const std::vector<int>& /*pages*/, const Margins& /*m*/) { return false; }

std::vector<int> NullDocumentHost::page_range(int /*first*/, int /*last*/, int /*parity*/) { return {}; }

DocumentHost::ImportSource NullDocumentHost::inspect_import_source(const std::string& /*bytes*/,
                                                                   const std::string& name,
                                                                   const std::string& /*password*/) {
  DocumentHost::ImportSource source;
  // The name is the one thing known without reading the bytes, so it is passed back and the caller
  // can still say which file it asked about. The other members keep their defaults.
  source.name = name;
  return source;
}

// There is no error string here, so the default outcome is the whole answer and the shared message
// is not given.
DocumentHost::InsertOutcome NullDocumentHost::insert_pages_from_file(const std::string& /*bytes*/,
                                                                     const std::vector<int>& /*pages*/, int /*at*/,
                                                                     const std::string& /*password*/) {
  return {};
}

// The bytes argument is left as it was, so its content says nothing about whether the call worked.
bool NullDocumentHost::extract_pages(const std::vector<int>& /*pages*/, std::string* /*bytes*/, std::string* error) {
  refuse(error);
  return false;
}

DocumentHost::PageMarksContext NullDocumentHost::page_marks_context() { return {}; }

DocumentHost::BatchMarkResult NullDocumentHost::add_bates_numbers(const BatesSpec& /*spec*/) { return {}; }

DocumentHost::BatchMarkResult NullDocumentHost::add_header_footer(const HeaderFooterSpec& /*spec*/) { return {}; }

DocumentHost::BatchMarkResult NullDocumentHost::add_watermark(const WatermarkSpec& /*spec*/) { return {}; }

DocumentHost::BatchMarkResult NullDocumentHost::remove_watermarks(const MarksRange& /*range*/) { return {}; }

int NullDocumentHost::watermark_count() { return 0; }

std::vector<int> NullDocumentHost::marks_page_range(int /*first*/, int /*last*/, int /*parity*/) { return {}; }

std::string NullDocumentHost::bookmarks_json() { return "{}"; }

std::int64_t NullDocumentHost::bookmarks_generation() { return 0; }

// Fails with -1, not with the 0 that add_note and add_link use, so a test against 0 would take
// this for a success.
std::int64_t NullDocumentHost::add_bookmark(const std::string& /*title*/, int /*parent*/, int /*after*/,
                                            const BookmarkDest& /*dest*/) {
  return -1;
}

bool NullDocumentHost::delete_bookmark(const std::vector<std::int64_t>& /*ids*/) { return false; }

bool NullDocumentHost::rename_bookmark(int /*id*/, const std::string& /*title*/) { return false; }

bool NullDocumentHost::move_bookmark(int /*id*/, int /*parent*/, int /*after*/) { return false; }

std::string NullDocumentHost::tags_json() { return "{}"; }

std::int64_t NullDocumentHost::tags_generation() { return 0; }

// Empty even though set_alt_text, set_document_language and set_display_title answer false. Their
// return values are what tell a caller that nothing was edited.
std::string NullDocumentHost::structure_edit_refusal() { return {}; }

bool NullDocumentHost::set_alt_text(const std::string& /*element*/, const std::string& /*text*/) { return false; }

bool NullDocumentHost::set_document_language(const std::string& /*language*/) { return false; }

bool NullDocumentHost::set_display_title(bool /*show_title*/) { return false; }

std::string NullDocumentHost::document_info_json() { return "{}"; }

std::string NullDocumentHost::security_json() { return "{}"; }

bool NullDocumentHost::set_security(const std::string& /*settings*/) { return false; }

std::string NullDocumentHost::fonts_json() { return "{}"; }

std::string NullDocumentHost::forms_json() { return {}; }

std::string NullDocumentHost::separations_json() { return "[]"; }

// Turning the preview on has no effect: separation_preview_active goes on answering false and the
// preview image stays null.
void NullDocumentHost::set_separation_preview(bool /*on*/, const std::vector<int>& /*inks*/, int /*single*/) {}

bool NullDocumentHost::separation_preview_active() { return false; }

gfx::ImagePtr NullDocumentHost::separation_preview_image(int /*page*/, float /*scale*/) { return nullptr; }

// Neither the progress nor the done callback is called. A caller that shows a busy state must
// clear it on false.
bool NullDocumentHost::recognize_text(int /*first*/, int /*last*/, OcrProgress /*progress*/, OcrDone /*done*/) {
  return false;
}

DocumentHost::RedactMark NullDocumentHost::mark_selection_for_redaction() { return {}; }

DocumentHost::RedactMark NullDocumentHost::mark_area_for_redaction(int /*page*/, double /*x*/, double /*y*/,
                                                                   double /*width*/, double /*height*/) {
  return {};
}

// The summary is not reset, so numbers from an earlier run remain in it when this refuses.
bool NullDocumentHost::apply_redactions(int /*page*/, RedactSummary* /*out*/, std::string* err) {
  refuse(err);
  return false;
}

// Zero marks removed, in step with redaction_mark_count, which also reports 0.
std::int64_t NullDocumentHost::remove_redaction_marks(int /*page*/) { return 0; }

bool NullDocumentHost::redact_selection(double /*red*/, double /*green*/, double /*blue*/, RedactSummary* /*out*/,
                                        std::string* err) {
  refuse(err);
  return false;
}

bool NullDocumentHost::redact_area(int /*page*/, double /*x*/, double /*y*/, double /*width*/, double /*height*/,
                                   double /*red*/, double /*green*/, double /*blue*/, RedactSummary* /*out*/,
                                   std::string* err) {
  refuse(err);
  return false;
}

std::int64_t NullDocumentHost::redaction_mark_count() { return 0; }

bool NullDocumentHost::page_can_be_redacted(int /*page*/) { return false; }

bool NullDocumentHost::has_text_selection() { return false; }

bool NullDocumentHost::set_grid_layout(int /*columns*/) { return false; }

bool NullDocumentHost::leave_grid_layout() { return false; }

bool NullDocumentHost::set_page_display(bool /*facing*/, bool /*cover*/) { return false; }

bool NullDocumentHost::is_facing_display() { return false; }

int NullDocumentHost::grid_layout_columns() { return 0; }

bool NullDocumentHost::layout_extent(double* /*w*/, double* /*h*/) { return false; }

int NullDocumentHost::grid_columns_for_width(double /*width*/) { return 0; }

// Answers 0, while page_at_point below answers -1 for the same absence, so the two results cannot
// share one test.
int NullDocumentHost::grid_page_at_point(double /*x*/, double /*y*/) { return 0; }

int NullDocumentHost::page_at_point(double /*x*/, double /*y*/) { return -1; }

DocumentHost::FormFieldInfo NullDocumentHost::form_field_at_point(double /*x*/, double /*y*/) { return {}; }

DocumentHost::FormFieldInfo NullDocumentHost::form_field_named(const std::string& /*name*/) { return {}; }

std::vector<std::string> NullDocumentHost::form_field_tab_order(int /*page*/) { return {}; }

// The form actions, from here to push_button, refuse with the shared message. The lookups above
// them have no error string and give a default field instead.
bool NullDocumentHost::fill_text_field(const std::string& /*name*/, const std::string& /*text*/, std::string* err) {
  refuse(err);
  return false;
}

bool NullDocumentHost::set_checkbox(const velo::FormFieldInfo& /*field*/, std::string* err) {
  refuse(err);
  return false;
}

bool NullDocumentHost::select_radio_button(const velo::FormFieldInfo& /*field*/, int /*widget*/, std::string* err) {
  refuse(err);
  return false;
}

bool NullDocumentHost::select_list_option(const velo::FormFieldInfo& /*field*/, double /*x*/, double /*y*/,
                                          int /*extend*/, std::string* err) {
  refuse(err);
  return false;
}

bool NullDocumentHost::push_button(const velo::FormFieldInfo& /*field*/, std::string* err) {
  refuse(err);
  return false;
}

std::vector<DocumentHost::FillSpot> NullDocumentHost::detect_fill_spots(double /*x*/, double /*y*/, double /*width*/,
                                                                        double /*height*/) {
  return {};
}

DocumentHost::FillSpot NullDocumentHost::fill_spot_at_point(double /*x*/, double /*y*/) { return {}; }

// Placing images and graphics has no error string, so a caller that wants a sentence for the user
// can take it from message().
bool NullDocumentHost::place_image(const std::string& /*bytes*/, int /*page*/, double /*x*/, double /*y*/,
                                   double /*width*/, double /*height*/) {
  return false;
}

bool NullDocumentHost::place_graphic(const std::string& /*bytes*/, int /*page*/, double /*x*/, double /*y*/,
                                     double /*width*/, double /*height*/) {
  return false;
}

// The list is not cleared: a vector that came in with entries keeps them, so it may be read only
// after a true answer.
bool NullDocumentHost::list_digital_ids(std::vector<velo::signing::DigitalId>* /*out*/, std::string* err,
                                        const std::string& /*store*/) {
  refuse(err);
  return false;
}

bool NullDocumentHost::create_digital_id(const std::string& /*name*/, const std::string& /*email*/,
                                         const std::string& /*organisation*/, int /*days*/,
                                         velo::signing::DigitalId* /*out*/, std::string* err,
                                         const std::string& /*store*/) {
  refuse(err);
  return false;
}

std::vector<velo::signing::SignatureField> NullDocumentHost::signature_fields(const std::string& /*path*/) {
  return {};
}

// Refuses before either path is used, so no output file is made and an existing one stays as it
// is.
bool NullDocumentHost::sign_document(const std::string& /*input*/, const std::string& /*output*/,
                                     const velo::signing::SignOptions& /*options*/, std::string* err) {
  refuse(err);
  return false;
}

std::vector<SignatureVerdictRow> NullDocumentHost::verify_signatures(const std::string& /*path*/) { return {}; }

// An empty object, which is also what VeloDocumentHost gives when no document is open, so readers
// meet one shape for both.
std::string NullDocumentHost::signatures_json() { return "{}"; }

bool NullDocumentHost::save_for_signing(std::string* /*bytes*/, std::string* error) {
  refuse(error);
  return false;
}

// The missing string is left alone here, whereas VeloDocumentHost::insert_text clears it first.
// Callers that reuse the string should empty it themselves.
bool NullDocumentHost::insert_text(int /*page*/, double /*x*/, double /*y*/, const std::string& /*text*/,
                                   double /*size*/, std::string* err, std::string* /*missing*/) {
  refuse(err);
  return false;
}

bool NullDocumentHost::merge_undo_steps(int /*count*/, const std::string& /*label*/) { return false; }

std::string NullDocumentHost::signature_summary_text() { return {}; }

std::vector<StringQuad> NullDocumentHost::signature_check_rows() { return {}; }

DocumentHost::AssembleOutcome NullDocumentHost::assemble_with(const ExportSettings& /*settings*/) {
  DocumentHost::AssembleOutcome outcome;
  // There is no error argument, so the message travels inside the outcome, whose other members
  // keep their defaults.
  outcome.message = veloui::tr(kNoModel);
  return outcome;
}

DocumentHost::SaveOutcome NullDocumentHost::save_as_with(const std::string& path, const ExportSettings& /*settings*/) {
  // Drops the settings and saves plainly. A host that overrides only save_as therefore serves this
  // call too, and with this class's own save_as the outcome is the default one.
  return save_as(path);
}

bool NullDocumentHost::export_to(const std::string& /*path*/, const ExportSettings& /*settings*/,
                                 AssembleOutcome* out) {
  // A null out is allowed. Otherwise the outcome is first reset to its defaults and then given the
  // message, so nothing from an earlier export survives in a reused struct.
  if (out) {
    *out = AssembleOutcome{};
    out->message = veloui::tr(kNoModel);
  }
  return false;
}

std::int64_t NullDocumentHost::export_measure_status() { return 0; }

// No measurement is started and the callback is not called, which is why cancel_export_measure has
// nothing to do and the status stays 0.
bool NullDocumentHost::export_measure(const ExportSettings& /*settings*/, int /*page*/, MeasureCallback /*done*/) {
  return false;
}

void NullDocumentHost::cancel_export_measure() {}

bool NullDocumentHost::write_measured(const std::string& /*path*/, const std::string& /*bytes*/, std::string* error) {
  refuse(error);
  return false;
}

std::string NullDocumentHost::render_page_png(int /*page*/, double /*dpi*/) { return {}; }

std::string NullDocumentHost::render_page_jpeg(int /*page*/, double /*dpi*/, double /*quality*/) { return {}; }

// The list is empty however many pages were asked for: three pages still give no entries, so it
// must not be indexed by the request.
std::vector<std::string> NullDocumentHost::render_pages_tiff(const std::vector<int>& /*pages*/, double /*dpi*/) {
  return {};
}

// No file is written and neither callback is called. With no error string either, the false is the
// whole answer.
bool NullDocumentHost::export_docx(const std::string& /*path*/, int /*first*/, int /*last*/, bool /*detect_headings*/,
                                   DocxProgress /*progress*/, DocxDone /*done*/) {
  return false;
}

bool NullDocumentHost::pages_as_pdf(const std::vector<int>& /*pages*/, int /*keep_annotations*/, std::string* /*bytes*/,
                                    std::string* error) {
  refuse(error);
  return false;
}

ConvertResult NullDocumentHost::convert_to_pdf(const std::string& /*bytes*/, const std::string& /*kind*/) {
  ConvertResult result;
  // The error text is what marks this result as failed; there is no separate error argument to
  // fill.
  result.error = veloui::tr(kNoModel);
  return result;
}

// Fails in two ways at once: the returned bytes are empty and the error string gets the message. A
// caller that passes a null error still has the empty result to test.
std::string NullDocumentHost::psd_to_png(const std::string& /*bytes*/, std::string* error) {
  refuse(error);
  return {};
}

DocumentHost::ImportOutcome NullDocumentHost::import_docx(const std::string& /*bytes*/) {
  DocumentHost::ImportOutcome outcome;
  // Same pattern as convert_to_pdf: the message goes into the outcome because the call has no
  // error argument.
  outcome.error = veloui::tr(kNoModel);
  return outcome;
}

bool NullDocumentHost::adopt_pdf_bytes(const std::string& /*bytes*/, const std::string& /*name*/, std::string* err) {
  refuse(err);
  return false;
}

// False leaves the text argument unchanged. An empty string with a true answer would mean
// something else: a page that was read and held no text.
bool NullDocumentHost::page_text(int /*page*/, std::string* /*out*/) { return false; }

std::string NullDocumentHost::notes_json(int /*page*/) { return "[]"; }

bool NullDocumentHost::insert_blank_page(int /*at*/, double /*width*/, double /*height*/) { return false; }

bool NullDocumentHost::delete_pages(const std::vector<int>& /*pages*/) { return false; }

bool NullDocumentHost::move_page(int /*from*/, int /*to*/) { return false; }

std::vector<DocumentHost::TextMatch> NullDocumentHost::find_text(const std::string& /*query*/, int /*page*/) {
  return {};
}

std::int64_t NullDocumentHost::glyph_count(int /*page*/) { return 0; }

std::vector<velo::Rect> NullDocumentHost::text_range_rects(int /*page*/, int /*start*/, int /*count*/) { return {}; }

std::int64_t NullDocumentHost::toggle_text_markup(const std::string& /*kind*/, int /*page*/, int /*start*/,
                                                  int /*count*/, double /*red*/, double /*green*/, double /*blue*/) {
  return 0;
}

// Answers -1 and not 0, because in this family of calls 0 means that nothing was marked and comes
// without an error text, while -1 is a refusal.
int NullDocumentHost::replace_selected_text(int /*page*/, int /*start*/, int /*count*/, const std::string& /*text*/,
                                            std::string* err) {
  refuse(err);
  return -1;
}

void NullDocumentHost::select_text_range(int /*page*/, int /*start*/, int /*count*/) {}

// Refuses with -1 whatever the two set flags say, even when both are false and there would be
// nothing to change.
int NullDocumentHost::restyle_selected_text(bool /*set_size*/, double /*size*/, bool /*set_colour*/, double /*red*/,
                                            double /*green*/, double /*blue*/, std::string* err) {
  refuse(err);
  return -1;
}

std::int64_t NullDocumentHost::add_shape(const std::string& /*kind*/, int /*page*/, double /*x0*/, double /*y0*/,
                                         double /*x1*/, double /*y1*/, double /*red*/, double /*green*/,
                                         double /*blue*/, double /*width*/) {
  return 0;
}

std::int64_t NullDocumentHost::add_ink(int /*page*/, const std::vector<double>& /*xy*/, double /*red*/,
                                       double /*green*/, double /*blue*/, double /*width*/) {
  return 0;
}

// There is nothing to reset, since is_modified answers false whether or not this is called.
void NullDocumentHost::mark_saved() {}
}  // namespace veloui
