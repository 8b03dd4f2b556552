// The annotation families of the working host: the annotation list (read on a worker), notes,
// stamps, sounds, drawing markups and their restyle, ink, links turned into rows and back into
// link requests, and the paint of the selection read from its colour texts.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "host/document_calls.h"
#include "host/velo_document_host.h"
#include "document/annotations.h"
#include "document/document.h"
#include "foundation/json.h"
#include "foundation/main_thread_queue.h"
#include "foundation/threads.h"
#include "foundation/translations.h"

namespace veloui {

namespace {


// The document's reason when it gave one, else the operation's own sentence.
std::string annot_reason_or(const std::optional<std::string>& reason, const char* fallback) {
  if (reason && !reason->empty()) return *reason;
  return fallback ? std::string(tr(fallback)) : std::string();
}

double link_member_number(const velowin::JsonValue& object, const char* key, double fallback) {
  const velowin::JsonValue* v = velowin::json_find_member(object, key);
  return v && v->is_number() ? v->number : fallback;
}

std::string link_member_text(const velowin::JsonValue& object, const char* key, const char* fallback) {
  const velowin::JsonValue* v = velowin::json_find_member(object, key);
  return v && v->is_string() ? v->text : std::string(fallback);
}

int paint_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A paint text such as "#ff0000", "f00" or "#FF000080" (the alpha ignored); '#' and spaces are
// skipped wherever they stand.
bool paint_text_rgb(const std::string& text, double* red, double* green, double* blue) {
  std::string digits;
  for (char c : text) {
    if (c == '#' || c == ' ') continue;
    if (paint_hex_digit(c) < 0) return false;
    digits += c;
  }
  double rgb[3];
  if (digits.size() == 3) {
    for (int i = 0; i < 3; ++i) rgb[i] = paint_hex_digit(digits[std::size_t(i)]) / 15.0;
  } else if (digits.size() == 6 || digits.size() == 8) {
    for (int i = 0; i < 3; ++i)
      rgb[i] = (paint_hex_digit(digits[std::size_t(2 * i)]) * 16 + paint_hex_digit(digits[std::size_t(2 * i + 1)])) / 255.0;
  } else {
    return false;
  }
  *red = rgb[0];
  *green = rgb[1];
  *blue = rgb[2];
  return true;
}

// A link row from one element of the document's links text; `page` is the queried page.
DocumentHost::LinkRow link_row_of(const velowin::JsonValue& o, int page) {
  DocumentHost::LinkRow row;
  const double object = link_member_number(o, "objNum", 0);
  row.object = std::isfinite(object) && std::fabs(object) < 9.2e18 ? std::int64_t(object) : 0;
  if (const velowin::JsonValue* rect = velowin::json_find_member(o, "rect"); rect && rect->is_object()) {
    row.x = link_member_number(*rect, "x", 0);
    row.y = link_member_number(*rect, "y", 0);
    row.width = link_member_number(*rect, "w", 0);
    row.height = link_member_number(*rect, "h", 0);
  }
  row.action = link_member_text(o, "action", "none");
  row.summary = link_member_text(o, "summary", "");
  row.border = link_member_text(o, "border", "visible");
  row.highlight = link_member_text(o, "highlight", "invert");
  row.width_name = link_member_text(o, "width", "thin");
  row.style = link_member_text(o, "style", "solid");
  row.action_kind = row.action;
  const double page1 = link_member_number(o, "page1", double(page) + 1);
  row.page = std::isfinite(page1) && std::fabs(page1) < 2147483647.0 ? int(page1) : page + 1;
  row.magnification = link_member_text(o, "magnification", "fitWidth");
  const velowin::JsonValue* x = velowin::json_find_member(o, "x");
  const velowin::JsonValue* y = velowin::json_find_member(o, "y");
  if (x && y && x->is_number() && y->is_number()) {
    row.has_position = true;
    row.dest_x = x->number;
    row.dest_y = y->number;
  }
  if (const velowin::JsonValue* zoom = velowin::json_find_member(o, "zoom"); zoom && zoom->is_number()) {
    row.has_zoom = true;
    row.zoom = zoom->number;
  }
  row.uri = link_member_text(o, "uri", "");
  if (const velowin::JsonValue* c = velowin::json_find_member(o, "color"); c && c->is_array() && c->items.size() == 3) {
    row.has_colour = true;
    auto component = [&](std::size_t i) { return c->items[i].is_number() ? c->items[i].number : 0.0; };
    row.red = component(0);
    row.green = component(1);
    row.blue = component(2);
  }
  return row;
}

}  // namespace

velo::LinkRequest make_link_edit(const DocumentHost::LinkSpec& spec) {
  velo::LinkRequest edit;
  edit.border = spec.border;
  edit.highlight = spec.highlight;
  edit.width = spec.width;
  edit.style = spec.style;
  edit.color = std::array<double, 3>{spec.red, spec.green, spec.blue};
  edit.action = spec.action;
  edit.page = spec.page;
  edit.fit = spec.magnification;
  if (spec.has_position) {
    edit.x = spec.x;
    edit.y = spec.y;
  }
  if (spec.has_zoom) edit.zoom = spec.zoom;
  if (!spec.uri.empty()) edit.uri = spec.uri;
  return edit;
}

std::vector<DocumentHost::LinkRow> link_rows(const std::string& links_json, int page) {
  std::vector<DocumentHost::LinkRow> rows;
  velowin::JsonValue list;
  if (!velowin::json_parse(links_json, &list, nullptr) || !list.is_array()) return rows;
  for (const velowin::JsonValue& item : list.items) {
    if (item.is_object()) rows.push_back(link_row_of(item, page));
  }
  return rows;
}

DocumentHost::PaintState paint_state(const std::optional<std::string>& fill, const std::optional<std::string>& stroke,
                                     std::optional<double> opacity) {
  DocumentHost::PaintState state;
  if (fill) state.has_fill = paint_text_rgb(*fill, &state.fill_red, &state.fill_green, &state.fill_blue);
  if (stroke) state.has_stroke = paint_text_rgb(*stroke, &state.stroke_red, &state.stroke_green, &state.stroke_blue);
  if (opacity && std::isfinite(*opacity)) {
    state.has_opacity = true;
    state.opacity = std::clamp(*opacity, 0.0, 1.0);
  }
  return state;
}

std::string VeloDocumentHost::annotations_json() { return document ? document->annotationsJSON() : "[]"; }

bool VeloDocumentHost::annotations_json_async(JsonCallback done) {
  if (!document || !done) return false;
  stop_annotations_read();
  annots_read = std::make_shared<AnnotsRead>();
  annots_thread = std::thread(&VeloDocumentHost::annotations_json_worker, annots_read, document.get(),
                              std::uint64_t(generation.load()), std::move(done));
  return true;
}

void VeloDocumentHost::annotations_json_worker(std::shared_ptr<AnnotsRead> read, velo::Document* doc,
                                               std::uint64_t generation, JsonCallback done) {
  velo::name_this_thread("velo-annots");
  // It lets a waiting locker in between annotations.
  static constexpr velo::LockSite kAnnotations{"annotations report", true};
  const velo::LockSiteScope site(kAnnotations);
  // Stopped by the next ask, which then waits for one annotation at most.
  std::string json = doc->annotationsJSONLettingLockersIn(&read->cancelled);
  if (read->cancelled.load()) {
    read->finished.store(true);
    return;
  }
  const std::shared_ptr<AnnotsRead> record = read;
  post_to_main_thread([read = std::move(read), generation, json = std::move(json), done = std::move(done)] {
    if (read->cancelled.load()) return;
    done(json, generation);
  });
  record->finished.store(true);
}

bool VeloDocumentHost::edit_note(int page, int object, const char* text) {
  // The note dialog edits the text with the popup closed.
  return document && document->editNote(page, object, text ? text : "", false);
}

bool VeloDocumentHost::delete_annotation(int page, int object) {
  return document && document->deleteAnnotation(page, object);
}

bool VeloDocumentHost::set_note_color(int page, int object, double red, double green, double blue) {
  return document && document->setNoteColor(page, object, red, green, blue);
}

std::string VeloDocumentHost::markups_json(int page) { return document ? document->shapeAnnotationsJSON(page) : "[]"; }

bool VeloDocumentHost::restyle_markup(int page, int object, const MarkupStyle& style, std::string* err) {
  if (!document) {
    if (err) *err = no_document_text();
    return false;
  }
  velo::MarkupStyleChange change;
  if (style.has_stroke) change.stroke = std::array<double, 3>{style.stroke_red, style.stroke_green, style.stroke_blue};
  if (style.interior_none) {
    change.interior = std::vector<double>{};
  } else if (style.has_interior) {
    change.interior = std::vector<double>{style.interior_red, style.interior_green, style.interior_blue};
  }
  if (style.has_border_width) change.width = style.border_width;
  if (style.has_opacity) change.opacity = style.opacity;
  if (style.has_dash) change.dash = style.dash;
  std::optional<std::string> reason;
  if (document->restyleMarkup(page, object, change, &reason)) return true;
  if (err) *err = annot_reason_or(reason, "the document refused the change");
  return false;
}

bool VeloDocumentHost::apply_paint(const std::string& paint, std::string* err) {
  if (!document) {
    if (err) *err = no_document_text();
    return false;
  }
  std::optional<std::string> reason;
  if (document->applyPaintToSelectionJSON(paint, &reason)) return true;
  if (err) *err = annot_reason_or(reason, nullptr);
  return false;
}

DocumentHost::PaintState VeloDocumentHost::selection_paint() {
  if (!document) return PaintState{};
  const std::optional<velo::SelectionPaint> paint = document->selectionPaint();
  if (!paint) return PaintState{};
  return paint_state(paint->fill, paint->stroke, paint->opacity);
}

std::string VeloDocumentHost::document_color_model() {
  color_model_pending = false;
  color_model_unread = false;
  if (!document) return {};
  if (!(owner && owner->window)) return document->documentColorModel().value_or(std::string());
  // A window's thread never walks the pages for it: the model of this state once read, else the
  // last one landed (none at first) until the worker's lands and the window is told.
  std::int64_t key = -1;
  const bool known = doccalls::structure_generation_now(*document, &key) ||
                     doccalls::published_generation(*document, &key);
  if (known && color_read && color_read->ready && color_read->generation == key) return color_read->model;
  const bool reading = color_read && !color_read->finished.load() && (!known || color_read->key == key);
  if (!reading) start_color_model_read(known ? key : -1);
  color_model_pending = true;
  color_model_unread = !(color_read && color_read->ready);
  return color_model_unread ? std::string() : color_read->model;
}

std::string VeloDocumentHost::document_inks_json() {
  inks_pending = false;
  inks_unread = false;
  if (!document) return "[]";
  if (!(owner && owner->window)) return document->documentInksJSON();
  // A window's thread never walks the file's objects itself (most of a second on a large file):
  // the census of this state from the document-info palette's read or this host's own worker,
  // else the last one landed (none at first) until the worker's lands and the window is told.
  // While a worker holds the document, the history's copy published after every change names its
  // state: a census of that state serves rather than a walk of it again.
  std::int64_t key = -1;
  const bool known = doccalls::structure_generation_now(*document, &key) ||
                     doccalls::published_generation(*document, &key);
  if (known && info_read && info_read->ready && info_read->generation == key) return info_read->texts.inks;
  if (known && inks_read && inks_read->ready && inks_read->generation == key) return inks_read->json;
  if (known) {
    // Walked for either reader already; the lock is held only to copy it, never during a walk.
    std::lock_guard<std::mutex> lock(ink_census->mutex);
    if (ink_census->generation == key) return ink_census->json;
  }
  // The document-info palette's read of this state walks the inks already: its census serves.
  // With the state not known, a walk under way serves, or one starts that reports the generation
  // it read.
  const auto walks = [&](std::int64_t asked, bool finished) { return !finished && (!known || asked == key); };
  const bool info_walks = info_read && walks(info_read->key, info_read->finished.load());
  const bool own_walks = inks_read && walks(inks_read->key, inks_read->finished.load());
  if (!info_walks && !own_walks) start_inks_report(known ? key : -1);
  inks_pending = true;
  inks_unread = !(inks_read && inks_read->ready);
  return inks_unread ? std::string("[]") : inks_read->json;
}

int VeloDocumentHost::selected_annotation_page() {
  if (!document) return 0;
  const std::int64_t page = document->selectedAnnotPage;
  return page >= 0 && page <= 0x7fffffff ? int(page) : 0;
}

std::int64_t VeloDocumentHost::selected_annotation_object() { return document ? document->selectedAnnotObject : 0; }

bool VeloDocumentHost::recolor_selected_annotation(int page, std::int64_t object, double red, double green,
                                                   double blue, bool interior, std::string* err) {
  if (!document) {
    if (err) *err = no_document_text();
    return false;
  }
  std::optional<std::string> reason;
  if (document->recolorAnnotation(page, object, red, green, blue, interior, &reason)) return true;
  if (err) *err = annot_reason_or(reason, "the document refused the recolour");
  return false;
}

std::int64_t VeloDocumentHost::add_note(int page, double x, double y, const char* text) {
  return document ? document->addNoteOnPage(page, x, y, text ? text : "") : 0;
}

std::int64_t VeloDocumentHost::add_stamp(int page, double x, double y, const std::string& name,
                                         const std::string& label, double red, double green, double blue) {
  return document ? document->addStampOnPage(page, x, y, name, label, red, green, blue) : 0;
}

std::int64_t VeloDocumentHost::add_sound(int page, double x, double y, const std::string& samples, double rate,
                                         int channels, int bits, bool is_signed) {
  return document ? document->addSoundOnPage(page, x, y, samples, rate, channels, bits, is_signed) : 0;
}

std::vector<DocumentHost::LinkRow> VeloDocumentHost::page_links(int page) {
  if (!document) return {};
  return link_rows(document->linksJSON(page), page);
}

std::int64_t VeloDocumentHost::add_link(int page, double x, double y, double width, double height,
                                        const LinkSpec& spec) {
  if (!document) return 0;
  return document->addLinkOnPage(page, velo::Rect{x, y, width, height}, make_link_edit(spec));
}

bool VeloDocumentHost::edit_link(int page, int object, const LinkSpec& spec) {
  // An empty rectangle keeps the link where it is.
  return document && document->editLink(page, object, velo::Rect{}, make_link_edit(spec));
}

bool VeloDocumentHost::delete_link(int page, int object) { return document && document->deleteLink(page, object); }

std::string VeloDocumentHost::notes_json(int page) { return document ? document->notesJSON(page) : "[]"; }

bool VeloDocumentHost::notes_json_async(int page, JsonCallback done) {
  // Without a window nobody waits for the caller: it reads them itself.
  if (!document || !done || !(owner && owner->window)) return false;
  // The first read of a page of tens of thousands of links takes most of a second: a worker
  // reads it, and the window's thread never joins a read still running. One of this page and
  // state serves the newest ask; another is told to end, and its end starts the newest.
  notes_ask = NotesAsk{true, page, std::move(done)};
  if (notes_read && !notes_read->finished.load()) {
    if (notes_read->page != page || notes_read->key != generation.load()) notes_read->stop.store(true);
    return true;
  }
  start_notes_read();
  return true;
}

std::string VeloDocumentHost::page_annotations_json(int page) {
  return document ? document->pageAnnotationsJSON(page) : "[]";
}

int VeloDocumentHost::stamp_count(int page) { return document ? int(document->pageStampCount(page)) : 0; }

std::int64_t VeloDocumentHost::add_shape(const std::string& kind, int page, double x0, double y0, double x1,
                                         double y1, double red, double green, double blue, double width) {
  if (!document) return 0;
  if (kind == "circle" || kind == "ellipse") return document->addCircleOnPage(page, x0, y0, x1, y1, red, green, blue, width);
  if (kind == "line") return document->addLineOnPage(page, x0, y0, x1, y1, red, green, blue, width);
  return document->addSquareOnPage(page, x0, y0, x1, y1, red, green, blue, width);
}

std::int64_t VeloDocumentHost::add_ink(int page, const std::vector<double>& xy, double red, double green, double blue,
                                       double width) {
  if (!document || xy.size() < 4) return 0;
  std::vector<velo::Point> stroke;
  stroke.reserve(xy.size() / 2);
  for (std::size_t i = 0; i + 1 < xy.size(); i += 2) stroke.push_back(velo::Point{xy[i], xy[i + 1]});
  return document->addInkOnPage(page, stroke, red, green, blue, width);
}

}  // namespace veloui
