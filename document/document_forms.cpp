// Forms on the document: the form model cached per change generation, the widgets on the
// canvas, field hit tests, tab order, the forms JSON and the five filling operations.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "document/document_forms.h"
#include "document/json_text.h"
#include "edit/forms/fill.h"
#include "edit/forms/form_read.h"
#include "foundation/log.h"
#include "pdf/model/doc.h"
#include "projection/layout.h"

namespace velo {

namespace {

// The spaces on both sides belong to the string, so it goes straight between a message and the
// words that follow it, as in applyFillResult.
constexpr const char* kEmDash = " \xE2\x80\x94 ";
// Bit 24 of a field's /Ff flags counted from 1, that is 1 << 23; describe_form_field tests it.
constexpr std::int64_t kFfDoNotScroll = 0x800000;

// Four zeros stand for "no place on the canvas", which is what widgetCanvasRect returns when it
// cannot place a widget. A rectangle with no width but a position is not zero here.
bool widget_rect_zero(const Rect& r) { return r.x == 0 && r.y == 0 && r.width == 0 && r.height == 0; }

// All four edges count as inside, so a point on the edge shared by two touching widgets is in
// both, and the caller's loop settles which one is taken.
bool widget_rect_holds(const Rect& r, double x, double y) {
  return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

const char* forms_json_bool(bool b) { return b ? "true" : "false"; }

struct LockedFill {
  std::vector<int> pages;  // the field's widget pages, to refresh
  pdfform::FillResult result;
};

// The form engine's answer for the named field, under the document mutex.
LockedFill fill_under_lock(Document& d, const std::string& name,
                           const std::function<pdfform::FillResult(pdfm::Doc&)>& engine) {
  LockedFill out;
  std::lock_guard lock(d.mutex());
  // The pages are collected before the engine changes the document, and in the same hold, so they
  // belong to the state the fill started from. The lock ends with this function: the callers run
  // applyFillResult without it.
  out.pages = d.fieldWidgetPages(name);
  out.result = engine(*d.pdfDoc);
  return out;
}


// Changed pages looked at for widgets before the whole form is read again instead.
constexpr std::size_t kFormPagesLooked = 64;
// Entries of a page's /Annots looked at, as the form's reader reads them.
constexpr int kFormAnnotsLooked = 8192;

// Whether the page's annotations list a widget, as the form's reader would find it there.
bool page_lists_widget(pdfm::Doc& doc, const pdfm::PageRec& rec) {
  try {
    QPDFObjectHandle page = rec.handle;
    // A page whose handle is uninitialised, direct or owned by another QPDF counts as listing no
    // widget.
    if (!page.isInitialized() || !page.isIndirect() || page.getOwningQPDF() != doc.qpdf.get()) return false;
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return false;
    const int n = std::min(annots.getArrayNItems(), kFormAnnotsLooked);
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle entry = annots.getArrayItem(i);
      // An indirect entry is looked up through the document's overrides first, so an edited
      // annotation is judged by its present state. When that gives no dictionary, the entry itself
      // is tested instead.
      QPDFObjectHandle d = entry.isIndirect() ? pdfform::resolve_override(doc, entry) : entry;
      if (!d.isDictionary()) d = entry;
      if (d.isDictionary() && d.getKey("/Subtype").isName() && d.getKey("/Subtype").getName() == "/Widget") return true;
    }
    return false;
  } catch (const std::exception&) {
    // What cannot be looked at is taken as a change of the form.
    return true;
  }
}

// Builds the JSON by hand. Strings go through json_append_quoted, while keys, booleans and numbers
// are written as they are. A document without a form gives a single key and none of the others.
std::string forms_json(const pdfform::Forms& model) {
  if (!model.acro_form) return std::string("{\"acroForm\":false}");
  std::string out = "{\"acroForm\":true,\"needAppearances\":";
  out += forms_json_bool(model.need_appearances);
  out += ",\"xfa\":";
  out += forms_json_bool(model.xfa);
  out += ",\"calcOrder\":";
  out += forms_json_bool(model.calc_order);
  out += ",\"fields\":[";
  for (std::size_t i = 0; i < model.fields.size(); ++i) {
    const pdfform::Field& f = model.fields[i];
    if (i) out += ',';
    out += "{\"name\":";
    json_append_quoted(f.name, out);
    out += ",\"kind\":";
    json_append_quoted(pdfform::kind_name(f.kind), out);
    out += ",\"value\":";
    // An absent value and an empty one both come out as "", so a reader of the JSON cannot tell
    // them apart.
    json_append_quoted(f.has_value ? f.value : std::string(), out);
    out += ",\"fillable\":";
    out += forms_json_bool(f.fillable);
    out += ",\"refuse\":";
    json_append_quoted(f.refusal, out);
    out += ",\"page\":";
    // The page number of the first widget, counted from 1, which leaves 0 free to mean a field
    // without widgets.
    out += std::to_string(f.widgets.empty() ? 0 : f.widgets.front().page_number);
    out += '}';
  }
  // The key text brings the opening bracket of its own array and the lambda closes it. The first
  // call's key also starts with the bracket that ends "fields", so the order of the two calls
  // below matters.
  const auto strings = [&out](const char* key, const std::vector<std::string>& list) {
    out += key;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) out += ',';
      json_append_quoted(list[i], out);
    }
    out += ']';
  };
  strings("],\"notes\":[", model.notes);
  strings(",\"std14\":[", model.std14);
  out += '}';
  return out;
}

}  // namespace

// What the cached form was read from, kept so that a later edit can be checked against it without
// reading the form again. The three vectors run parallel to the page records, not to the page
// order. The two pointers are compared for identity and not followed.
struct Document::FormPagesRead {
  const pdfm::Doc* doc = nullptr;
  const QPDF* qpdf = nullptr;
  std::vector<std::int32_t> order;
  std::vector<std::uint64_t> stamps;  // by page record
  std::vector<char> tombstones;       // by page record
  std::vector<char> widgets;          // by page record: a widget of the model is on it

  static std::shared_ptr<FormPagesRead> of(const pdfm::Doc& doc, const pdfform::Forms& model) {
    auto seen = std::make_shared<FormPagesRead>();
    seen->doc = &doc;
    seen->qpdf = doc.qpdf.get();
    seen->order = doc.model.page_order;
    const std::size_t n = doc.model.pages.size();
    seen->stamps.resize(n);
    seen->tombstones.resize(n);
    seen->widgets.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      seen->stamps[i] = doc.model.pages[i].change_stamp;
      seen->tombstones[i] = doc.model.pages[i].tombstone ? 1 : 0;
    }
    // A widget whose page index is negative or past the records marks no page.
    for (const pdfform::Field& f : model.fields)
      for (const pdfform::Widget& w : f.widgets)
        if (w.page_index >= 0 && std::size_t(w.page_index) < n) seen->widgets[std::size_t(w.page_index)] = 1;
    return seen;
  }
};

// Decides whether the edits since the last reading left the form alone. A true answer needs the
// same document and page order, and changed pages that held no widget, hold none now and kept
// their tombstone state. It does not touch formsGeneration: the callers advance that when the
// answer is true.
bool Document::formModelStillCurrent() {
  if (!forms || !formPagesRead || !pdfDoc) return false;
  FormPagesRead& seen = *formPagesRead;
  const std::vector<pdfm::PageRec>& pages = pdfDoc->model.pages;
  if (seen.doc != pdfDoc.get() || seen.qpdf != pdfDoc->qpdf.get() || pages.size() != seen.stamps.size() ||
      pdfDoc->model.page_order != seen.order)
    return false;
  // Records whose stamp differs. With 3 pages, two changed ones are looked at, but the third makes
  // changed.size() + 1 equal 3 and ends in false. In a document of one page any change therefore
  // means a new reading.
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].change_stamp == seen.stamps[i]) continue;
    // Every page stamped at once is an override of an object any page may use: the form's own,
    // perhaps.
    if (changed.size() >= kFormPagesLooked || changed.size() + 1 == pages.size()) return false;
    changed.push_back(i);
  }
  for (std::size_t i : changed)
    if (seen.widgets[i] || (pages[i].tombstone ? 1 : 0) != seen.tombstones[i] || page_lists_widget(*pdfDoc, pages[i]))
      return false;
  // Reached once every changed page has passed, so a refused check leaves the old stamps in place.
  // Taking the new ones here spares the next call from looking at the same pages again.
  for (std::size_t i : changed) seen.stamps[i] = pages[i].change_stamp;
  return true;
}

// The rectangle and widget index come from the caller, but page and onState come from the field's
// first widget, whichever widget was hit.
FormFieldInfo describe_form_field(const pdfform::Field& field, const Rect& rect, std::uint64_t widget) {
  FormFieldInfo info;
  info.name = field.name;
  info.kind = pdfform::kind_name(field.kind);
  info.value = field.has_value ? field.value : std::string();
  info.fillable = field.fillable;
  info.refusal = field.refusal;
  info.rect = rect;
  info.widget = widget;
  if (!field.widgets.empty()) {
    info.page = field.widgets.front().page_number;
    info.onState = field.widgets.front().on_state;
  }
  info.multiline = (field.ff & pdfform::kFfMultiline) != 0;
  info.doNotScroll = (field.ff & kFfDoNotScroll) != 0;
  info.alignment = field.q;
  info.maxLength = field.max_len;
  // Holds for checkboxes alone: with an on state of "/Yes" the value "/Yes" is checked and "/Off"
  // is not. The test for an empty on state keeps a box with neither state nor value from passing
  // as checked.
  info.checked = field.kind == pdfform::FieldKind::Checkbox && !info.onState.empty() && info.onState == info.value;
  info.found = true;
  return info;
}

// Returns the cached form, reading it again when an edit may have touched it. Call it with the
// document mutex held, and do not keep the reference or pointers into it past the hold: a new
// reading replaces the object they point to.
const pdfform::Forms& Document::formModel() {
  if (forms && formsGeneration != changeGeneration && formModelStillCurrent()) formsGeneration = changeGeneration;
  if (!forms || formsGeneration != changeGeneration) {
    auto fresh = std::make_unique<pdfform::Forms>();
    if (pdfDoc) {
      try {
        *fresh = pdfform::read(*pdfDoc);
      } catch (const std::exception& e) {
        // A form that cannot be read is no form: nothing offers to fill it.
        log_line(string_printf("pdf: the form could not be read: %s", e.what()));
        *fresh = pdfform::Forms{};
      }
    }
    // The form, its generation and the page record are replaced together, also after a failed
    // read. The empty form is then cached like any other, and the read is not repeated while it
    // counts as current.
    forms = std::move(fresh);
    formsGeneration = changeGeneration;
    formPagesRead = pdfDoc ? FormPagesRead::of(*pdfDoc, *forms) : nullptr;
  }
  return *forms;
}

// Maps the widget's page rectangle through the page matrix and adds the placement's offset. A
// widget without a rectangle, or on a page that has no placement, gives the zero rectangle.
Rect Document::widgetCanvasRect(const pdfform::Widget& widget) const {
  if (!pdfDoc || !widget.has_rect || widget.page_index < 0) return {};
  const auto placement = std::find_if(pagePlacements.begin(), pagePlacements.end(),
                                      [&](const pdfp::PagePlacement& p) { return p.page == widget.page_index; });
  if (placement == pagePlacements.end()) return {};
  const svgscene::Mat3 m = pdfp::page_matrix(*pdfDoc, widget.page_index);
  const double ax = m.map_x(widget.rect[0], widget.rect[1]), ay = m.map_y(widget.rect[0], widget.rect[1]);
  const double bx = m.map_x(widget.rect[2], widget.rect[3]), by = m.map_y(widget.rect[2], widget.rect[3]);
  // The matrix may flip or turn the page, so the mapped corners can swap order. With y' = 792 - y
  // and a placement at y = 10, a rectangle from 700 to 720 maps to 92 and 72, giving y = 82 and
  // height 20.
  return Rect{std::min(ax, bx) + placement->x, std::min(ay, by) + placement->y, std::fabs(bx - ax), std::fabs(by - ay)};
}

// Needs the document mutex held, as it goes through formModel. Pages come in widget order, and a
// page holding two of the field's widgets is listed twice.
std::vector<int> Document::fieldWidgetPages(const std::string& name) {
  std::vector<int> pages;
  if (!pdfDoc) return pages;
  const pdfform::Field* field = formModel().field_named(name);
  if (!field) return pages;
  for (const pdfform::Widget& w : field->widgets)
    if (w.page_index != -1) pages.push_back(w.page_index);
  return pages;
}

std::shared_ptr<const std::vector<LUMOPdfWidgetRect>> Document::formWidgetRects() {
  // Noted before the build and stored with the list, so a change that arrives during the build
  // leaves the two generations unequal and the next call builds again.
  const std::int64_t generation = changeGeneration;
  // The layout moves the rectangles without a change of generation, so it is part of the cache
  // test. Mode 2 with 3 columns gives 200003; keys stay distinct while the column count is between
  // 0 and 99999.
  const std::int64_t key = std::int64_t(displayMode) * 100000 + gridColumns;
  {
    std::lock_guard<std::mutex> lock(widgetRectMutex);
    if (widgetRects && widgetRectsGeneration == generation && widgetRectsLayoutKey == key) return widgetRects;
  }
  auto list = std::make_shared<std::vector<LUMOPdfWidgetRect>>();
  if (pdfDoc && documentMutex) {
    // Taken after widgetRectMutex has been released and let go before it is taken again: the two
    // mutexes are not held together here, so neither order of locking can deadlock. A cached list
    // is returned without waiting for the document.
    std::lock_guard lock(*documentMutex);
    const pdfform::Forms& model = formModel();
    if (model.acro_form) {
      for (const pdfform::Field& field : model.fields)
        for (const pdfform::Widget& w : field.widgets) {
          if (w.hidden || !w.has_rect) continue;
          const Rect r = widgetCanvasRect(w);
          if (widget_rect_zero(r)) continue;
          list->push_back(LUMOPdfWidgetRect{r.x, r.y, r.x + r.width, r.y + r.height});
        }
    }
  }
  std::lock_guard<std::mutex> lock(widgetRectMutex);
  widgetRects = std::move(list);
  widgetRectsGeneration = generation;
  widgetRectsLayoutKey = key;
  return widgetRects;
}

// Answers from the cached list, so the document mutex is needed only when that list is out of
// date. Where widgets overlap the last one in the list wins, as in formFieldAtPoint.
Rect Document::formWidgetRectAtPoint(double x, double y) {
  if (!pdfDoc) return {};
  const auto list = formWidgetRects();
  Rect hit;
  for (const LUMOPdfWidgetRect& r : *list)
    if (r.x0 <= x && x <= r.x1 && r.y0 <= y && y <= r.y1) hit = Rect{r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
  return hit;
}

// No value means there is no document; a document without a form still gives JSON that says so.
std::optional<std::string> Document::formsJSON() {
  if (!pdfDoc || !documentMutex) return std::nullopt;
  std::lock_guard lock(*documentMutex);
  return forms_json(formModel());
}

std::optional<std::string> Document::formsJSONLettingLockersIn(const std::atomic<bool>& stop) {
  if (!pdfDoc || !documentMutex) return std::nullopt;
  documentMutex->lock();
  // Locked through documentMutex's own lock() and then adopted, because a unique_lock<std::mutex>
  // that locked it itself would call std::mutex::lock. The lock object is what the stepping points
  // below use to let the document go and take it back.
  std::unique_lock<std::mutex> lock(*documentMutex, std::adopt_lock);
  // Never held throughout: the read takes the pages' dictionaries and the form's objects, no
  // page's parsed content, so only an edit let in starts it over.
  for (bool unreadable = false;;) {
    // Checked anew on every round, since the document may have been let go in the round before and
    // the pointer replaced meanwhile.
    if (stop.load()) return std::nullopt;
    if (!pdfDoc) return std::nullopt;
    if (forms && formsGeneration != changeGeneration && formModelStillCurrent()) formsGeneration = changeGeneration;
    // Either the cache serves, or a stepped read has thrown and formModel reads in one hold.
    // formModel catches the exception and caches an empty form, so an unreadable form ends the
    // loop here instead of repeating it.
    if ((forms && formsGeneration == changeGeneration) || unreadable) return forms_json(formModel());
    const std::int64_t generation = changeGeneration;
    bool overtaken = false;
    const std::function<bool()> aside = steppingAsidePoint(link, *documentMutex, lock, overtaken, kNoParsedContent);
    // Tested between the steps of the read: a request to stop ends it at the next step, as does a
    // false answer from the stepping point.
    const std::function<bool()> between = [&] { return !stop.load() && aside(); };
    // A page of tens of thousands of links is read by QPDF in one piece the first time the
    // form's reader asks for its widgets: read before, with the document let go.
    std::optional<pdfform::Forms> read;
    try {
      if (pdfform::acro_form_of(*pdfDoc).isDictionary() && !readEveryPageLettingGo(lock, between)) overtaken = true;
      if (!overtaken && !stop.load()) read = pdfform::read_stepping(*pdfDoc, between);
    } catch (const std::exception&) {
      // Read again in one hold, which tells the document's log why it cannot be read.
      unreadable = true;
      continue;
    }
    if (stop.load()) return std::nullopt;
    // A read that was cut short, or that ran across a change, may mix two states of the document.
    // It is dropped whole and the loop starts over from the present state.
    if (!read || overtaken || !pdfDoc || changeGeneration != generation) continue;
    // Back under the lock with the generation confirmed, the result is stored as formModel stores
    // its own, page record included, so later calls can use it and check it.
    forms = std::make_unique<pdfform::Forms>(std::move(*read));
    formsGeneration = generation;
    formPagesRead = FormPagesRead::of(*pdfDoc, *forms);
    return forms_json(*forms);
  }
}

FormFieldInfo Document::formFieldAtPoint(double x, double y) {
  if (!pdfDoc || !documentMutex) return {};
  std::lock_guard lock(*documentMutex);
  const int at = pdfp::placement_at_point(pagePlacements, x, y);
  if (at < 0 || pagePlacements[std::size_t(at)].page == -1) return {};
  const int page = pagePlacements[std::size_t(at)].page;
  const pdfform::Forms& model = formModel();
  if (!model.acro_form) return {};
  // The search goes on after a hit, so the last matching widget in model order wins. The pointer
  // leads into the cached model and is used up before the lock is released.
  const pdfform::Field* hit = nullptr;
  std::size_t hit_widget = 0;
  Rect hit_rect;
  for (const pdfform::Field& field : model.fields)
    for (std::size_t i = 0; i < field.widgets.size(); ++i) {
      const pdfform::Widget& w = field.widgets[i];
      if (w.hidden || !w.has_rect || w.page_index != page) continue;
      const Rect r = widgetCanvasRect(w);
      if (widget_rect_zero(r) || !widget_rect_holds(r, x, y)) continue;
      hit = &field;
      hit_widget = i;
      hit_rect = r;
    }
  if (!hit) return {};
  return describe_form_field(*hit, hit_rect, hit_widget);
}

// A known field is reported as found even when none of its widgets has a place on the canvas; its
// rectangle is then left empty. Otherwise the rectangle is that of the first visible widget that
// can be placed.
FormFieldInfo Document::formFieldNamed(const std::string& name) {
  if (!pdfDoc || !documentMutex || name.empty()) return {};
  std::lock_guard lock(*documentMutex);
  const pdfform::Field* field = formModel().field_named(name);
  if (!field) return {};
  Rect rect;
  for (const pdfform::Widget& w : field->widgets) {
    if (w.hidden || !w.has_rect) continue;
    const Rect r = widgetCanvasRect(w);
    if (widget_rect_zero(r)) continue;
    rect = r;
    break;
  }
  return describe_form_field(*field, rect, 0);
}

std::vector<std::string> Document::formFieldTabOrder(int pageIndex) {
  if (!pdfDoc || !documentMutex) return {};
  std::lock_guard lock(*documentMutex);
  const pdfform::Forms& model = formModel();
  if (!model.acro_form) return {};
  // The caller counts pages from 0 and the engine from 1, so index 0 asks for page 1.
  return pdfform::tab_order(model, *pdfDoc, pageIndex + 1);
}

// Common end of the filling operations. Success is handed to finishPageOperation with the pages to
// refresh; a refusal fills the error, when the caller wants one, logs the message and returns
// false.
bool Document::applyFillResult(const pdfform::FillResult& result, const std::vector<int>& pages, Error* error) {
  if (result.ok) {
    if (result.missing_glyphs > 0)
      log_line(string_printf("PDF CO-958: %d character(s) of the value are not in the /DA font's encoding"
                             " \xE2\x80\x94 written to /V, absent from the appearance.",
                             int(result.missing_glyphs)));
    return finishPageOperation(true, std::string(), result.label, pages);
  }
  if (error) *error = Error(958, result.message, std::string(), std::string());
  log_line(string_printf("PDF CO-958: %s%sthe document was left unchanged.", result.message.c_str(), kEmDash));
  return false;
}

bool Document::selectRadioButton(const std::string& name, int widget, Error* error) {
  if (!pdfDoc || !documentMutex || name.empty()) return false;
  // The lambda captures by reference, which holds because fill_under_lock runs it before
  // returning.
  const LockedFill fill =
      fill_under_lock(*this, name, [&](pdfm::Doc& doc) { return pdfform::set_radio(doc, name, widget); });
  // Choosing the button that is already on is a success with nothing to finish, so no page
  // operation is made of it.
  if (fill.result.ok && fill.result.unchanged) return true;
  return applyFillResult(fill.result, fill.pages, error);
}

bool Document::pushButton(const std::string& name, Error* error) {
  if (!pdfDoc || !documentMutex || name.empty()) return false;
  pdfform::FillResult result;
  {
    std::lock_guard lock(*documentMutex);
    // The pages come from the engine's result and not from the named field: a form reset changes
    // fields other than the button itself.
    result = pdfform::push_button(*pdfDoc, name);
  }
  if (result.ok && result.unchanged) {
    if (result.skipped_count > 0)
      log_line(string_printf("PDF CO-1590: Reset Form left %d field(s) untouched"
                             " (combo/signature \xE2\x80\x94 out of scope, declared).",
                             int(result.skipped_count)));
    return true;
  }
  if (result.ok && result.skipped_count > 0)
    log_line(string_printf("PDF CO-1590: Reset Form reset %d field(s), skipped %d"
                           " (combo/signature \xE2\x80\x94 out of scope, declared).",
                           int(result.reset_count), int(result.skipped_count)));
  return applyFillResult(result, result.pages, error);
}

// Turns a click into a list row and a row into the new selection. The point is on the canvas, so
// it is first carried back into the page's own space, where the widget rectangles and rows are
// measured.
bool Document::selectListOption(const std::string& name, double x, double y, bool toggle, Error* error) {
  if (!pdfDoc || !documentMutex || name.empty()) return false;
  std::vector<int> pages;
  pdfform::FillResult result;
  {
    std::lock_guard lock(*documentMutex);
    const pdfform::Field* field = formModel().field_named(name);
    if (!field) return false;
    const int at = pdfp::placement_at_point(pagePlacements, x, y);
    if (at < 0) return false;
    const pdfp::PagePlacement& placement = pagePlacements[std::size_t(at)];
    const svgscene::Mat3 m = pdfp::page_matrix(*pdfDoc, placement.page);
    // The inverse of the mapping in widgetCanvasRect. With a = 1, d = -1, f = 792 and a placement
    // at y = 10, a click at y = 82 gives v = -720, det = -1 and py = 720. A determinant near zero
    // has no usable inverse and ends the call.
    const double det = m.a * m.d - m.b * m.c;
    if (std::fabs(det) < 1e-12) return false;
    const double u = x - placement.x - m.e, v = y - placement.y - m.f;
    const double px = (u * m.d - v * m.c) / det, py = (v * m.a - u * m.b) / det;
    const pdfform::Widget* widget = nullptr;
    for (const pdfform::Widget& w : field->widgets)
      if (w.page_index == placement.page && w.has_rect && w.rect[0] <= px && px <= w.rect[2] && w.rect[1] <= py &&
          py <= w.rect[3])
        widget = &w;
    // A point outside all of the field's widgets falls back to the first one, and list_row_at then
    // judges the height against that widget.
    if (!widget && !field->widgets.empty()) widget = &field->widgets.front();
    if (!widget) return false;
    const int option = field->list_row_at(*widget, py);
    // A click on no row changes nothing and still counts as handled.
    if (option < 0) return true;
    std::vector<int> selection;
    // With rows 1 and 3 selected, toggling 3 leaves 1 and toggling 2 gives 1, 3, 2. Without
    // toggle, or in a field that takes one choice, the clicked row replaces the whole selection.
    if (toggle && field->multi_select) {
      selection.assign(field->selected.begin(), field->selected.end());
      const auto it = std::find(selection.begin(), selection.end(), option);
      if (it != selection.end()) {
        selection.erase(it);
      } else {
        selection.push_back(option);
      }
    } else {
      selection.push_back(option);
    }
    pages = fieldWidgetPages(name);
    // The engine reads the form afresh; the field above is not used past this point.
    result = pdfform::select_list_option(*pdfDoc, name, selection);
  }
  if (result.ok && result.unchanged) return true;
  return applyFillResult(result, pages, error);
}

bool Document::fillTextField(const std::string& value, const std::string& name, Error* error) {
  if (!pdfDoc || !documentMutex || name.empty()) return false;
  const LockedFill fill =
      fill_under_lock(*this, name, [&](pdfm::Doc& doc) { return pdfform::fill_field(doc, name, value); });
  return applyFillResult(fill.result, fill.pages, error);
}

bool Document::setCheckbox(const std::string& name, Error* error) {
  if (!pdfDoc || !documentMutex || name.empty()) return false;
  const LockedFill fill =
      fill_under_lock(*this, name, [&](pdfm::Doc& doc) { return pdfform::toggle_checkbox(doc, name); });
  return applyFillResult(fill.result, fill.pages, error);
}

}  // namespace velo
