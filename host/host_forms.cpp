// The form families of the working host: fields found, described and filled, the spots where a
// signature or initials can go, and pictures and one-page graphics placed on a page.
#include <cstdint>
#include <utility>

#include "host/host_annotations.h"
#include "host/velo_document_host.h"
#include "document/document.h"
#include "foundation/image_codec.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Reads four bytes, highest first: 00 00 01 2C gives 300. The caller must make sure that at + 3 is
// inside the string. Each byte goes through an unsigned type, since a negative char would
// otherwise fill the upper bits with ones.
std::uint32_t png_be32(const std::string& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

// A PNG the document stores only after it is drawn anew: not 8 bits a sample (1-bit scans,
// palettes of 2 to 16 colours, 16-bit pictures), interlaced, or a grey or RGB picture with a
// transparent colour. Read from the chunk headers up to the first image data.
bool png_needs_redrawing(const std::string& b) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  // The 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 of length, 4 of type, 13 of
  // data and 4 of checksum. They make the fixed offsets below readable. Anything that is not a PNG
  // answers false and is passed on as it came.
  if (b.size() < 33 || b.compare(0, 8, kSignature, 8) != 0 || b.compare(12, 4, "IHDR") != 0) return false;
  const int depth = std::uint8_t(b[24]), colour = std::uint8_t(b[25]), interlace = std::uint8_t(b[28]);
  if (depth != 8 || interlace != 0) return true;
  // Only grey (0) and RGB (2) go on to the search for a transparent colour; an 8-bit palette
  // picture or one with an alpha channel needs no redrawing.
  if (colour != 0 && colour != 2) return false;
  for (std::size_t at = 8; at + 8 <= b.size();) {
    // Held in 64 bits so that adding 12 to the largest 32-bit length does not wrap round and send
    // the walk backwards.
    const std::uint64_t length = png_be32(b, at);
    if (b.compare(at + 4, 4, "tRNS") == 0) return true;
    // The PNG standard puts tRNS before the image data, so the search can end here.
    if (b.compare(at + 4, 4, "IDAT") == 0) return false;
    // A chunk is its data plus 12 bytes of length, type and checksum. IHDR starts at 8 with 13
    // bytes of data, so the next chunk starts at 33.
    at += 12 + length;
  }
  return false;
}

}  // namespace

// The mirror of to_document_field: a member added to one must be added to the other, or it is lost
// when a record goes to the host and back.
DocumentHost::FormFieldInfo to_form_field_info(const velo::FormFieldInfo& field) {
  DocumentHost::FormFieldInfo info;
  if (!field.found) return info;
  info.found = 1;
  info.name = field.name;
  info.kind = field.kind;
  info.value = field.value;
  info.fillable = field.fillable;
  info.refusal = field.refusal;
  info.rect = field.rect;
  info.page = field.page;
  info.multiline = field.multiline;
  info.do_not_scroll = field.doNotScroll;
  info.alignment = field.alignment;
  info.max_length = field.maxLength;
  info.on_state = field.onState;
  info.checked = field.checked;
  info.widget = field.widget;
  return info;
}

// Copies the members even when the record says not found, unlike the other direction, which stops
// at that point.
velo::FormFieldInfo to_document_field(const DocumentHost::FormFieldInfo& info) {
  velo::FormFieldInfo field;
  field.found = info.found != 0;
  field.name = info.name;
  field.kind = info.kind;
  field.value = info.value;
  field.fillable = info.fillable;
  field.refusal = info.refusal;
  field.rect = info.rect;
  field.page = info.page;
  field.multiline = info.multiline;
  field.doNotScroll = info.do_not_scroll;
  field.alignment = info.alignment;
  field.maxLength = info.max_length;
  field.onState = info.on_state;
  field.checked = info.checked;
  field.widget = info.widget;
  return field;
}

DocumentHost::FillSpot to_fill_spot(const velo::SigSpot& spot) {
  DocumentHost::FillSpot out;
  // Marks a real spot; fill_spot_at_point returns a default record when there is none.
  out.valid = 1;
  out.canvas_rect = spot.canvasRect;
  out.page_rect = spot.pageRect;
  // A page number too large for a signed 32-bit value becomes -1 instead of wrapping: 2147483647
  // is kept, 2147483648 is not.
  out.page = spot.page <= 0x7fffffffu ? std::int32_t(spot.page) : -1;
  out.source = spot.source;
  out.kind = spot.kind;
  out.label = spot.label;
  out.field_name = spot.fieldName;
  out.is_field = spot.isField;
  out.initials = spot.initials;
  out.confidence = spot.confidence;
  out.has_date = spot.hasDate;
  // A missing date rectangle becomes a default one, so callers should ask has_date instead of
  // judging by the rectangle.
  out.date_canvas_rect = spot.dateCanvasRect.value_or(velo::Rect{});
  out.date_page_rect = spot.datePageRect.value_or(velo::Rect{});
  return out;
}

// On success the caller's string is left as it was, so it may still hold an earlier message.
bool form_fill_outcome(bool ok, const velo::Error& error, std::string* err) {
  if (ok) return true;
  if (err) {
    *err = error_text(error);
    if (err->empty()) *err = tr("the document refused the change");
  }
  return false;
}

// An empty string stands both for no open document and for a document that gave no form text.
std::string VeloDocumentHost::forms_json() {
  if (!document) return {};
  return document->formsJSON().value_or(std::string());
}

DocumentHost::FormFieldInfo VeloDocumentHost::form_field_at_point(double x, double y) {
  return document ? to_form_field_info(document->formFieldAtPoint(x, y)) : FormFieldInfo{};
}

DocumentHost::FormFieldInfo VeloDocumentHost::form_field_named(const std::string& name) {
  return document ? to_form_field_info(document->formFieldNamed(name)) : FormFieldInfo{};
}

std::vector<std::string> VeloDocumentHost::form_field_tab_order(int page) {
  return document ? document->formFieldTabOrder(page) : std::vector<std::string>{};
}

// The pattern of the form changes below: refuse without a document, let the document act with a
// local error, then let form_fill_outcome turn that error into text.
bool VeloDocumentHost::fill_text_field(const std::string& name, const std::string& text, std::string* err) {
  if (!document) return refuse_without_document(err);
  velo::Error error;
  // The document takes the text first and the name second, the reverse of this method. Both are
  // strings, so the compiler would not notice a swap.
  const bool ok = document->fillTextField(text, name, &error);
  return form_fill_outcome(ok, error, err);
}

// Only the name is taken from the record; the document looks the field up itself, so an outdated
// value or checked state in the record has no effect.
bool VeloDocumentHost::set_checkbox(const velo::FormFieldInfo& field, std::string* err) {
  if (!document) return refuse_without_document(err);
  velo::Error error;
  const bool ok = document->setCheckbox(field.name, &error);
  return form_fill_outcome(ok, error, err);
}

// The button is chosen by the widget argument, not by the widget number stored in the field
// record.
bool VeloDocumentHost::select_radio_button(const velo::FormFieldInfo& field, int widget, std::string* err) {
  if (!document) return refuse_without_document(err);
  velo::Error error;
  const bool ok = document->selectRadioButton(field.name, widget, &error);
  return form_fill_outcome(ok, error, err);
}

// The option is picked by the point given, not by an index, and a nonzero extend is passed on as
// true.
bool VeloDocumentHost::select_list_option(const velo::FormFieldInfo& field, double x, double y, int extend,
                                          std::string* err) {
  if (!document) return refuse_without_document(err);
  velo::Error error;
  const bool ok = document->selectListOption(field.name, x, y, extend != 0, &error);
  return form_fill_outcome(ok, error, err);
}

bool VeloDocumentHost::push_button(const velo::FormFieldInfo& field, std::string* err) {
  if (!document) return refuse_without_document(err);
  velo::Error error;
  const bool ok = document->pushButton(field.name, &error);
  return form_fill_outcome(ok, error, err);
}

// The list is empty both when no document is open and when the area holds no spot.
std::vector<DocumentHost::FillSpot> VeloDocumentHost::detect_fill_spots(double x, double y, double width,
                                                                         double height) {
  std::vector<FillSpot> spots;
  if (!document) return spots;
  for (const velo::SigSpot& spot : document->detectFillSpots(velo::Rect{x, y, width, height}))
    spots.push_back(to_fill_spot(spot));
  return spots;
}

DocumentHost::FillSpot VeloDocumentHost::fill_spot_at_point(double x, double y) {
  if (!document) return FillSpot{};
  const velo::SigSpotAt spot = document->fillSpotAtPoint(x, y);
  return spot.found ? to_fill_spot(spot) : FillSpot{};
}

bool VeloDocumentHost::place_image(const std::string& bytes, int page, double x, double y, double width,
                                   double height) {
  if (!document) return false;
  // Such a picture is refused as it stands; the same pixels as an 8-bit RGBA PNG are not.
  std::string redrawn;
  // If the redrawing fails, the original bytes are still offered below and the document decides. A
  // 1-bit scan that can be decoded is placed from its redrawn copy.
  if (png_needs_redrawing(bytes) && image_file_to_png(bytes, &redrawn))
    return document->placeImage(redrawn, page, velo::Rect{x, y, width, height});
  return document->placeImage(bytes, page, velo::Rect{x, y, width, height});
}

bool VeloDocumentHost::place_graphic(const std::string& bytes, int page, double x, double y, double width,
                                     double height) {
  return document && document->placeGraphic(bytes, page, velo::Rect{x, y, width, height});
}

}  // namespace veloui
