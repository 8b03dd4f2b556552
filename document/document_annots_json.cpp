// The annotation lists the palettes parse: every annotation of the document, the drawn markups
// of a page with their style, and the notes of a page. Rectangles are written in the page's
// top-down space.
#include <atomic>
#include <functional>
#include <mutex>

#include "document/annotations.h"
#include "document/json_text.h"

namespace velo {

namespace {

constexpr int kAnnotationListStarts = 3;

void list_key(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

void list_number(std::string& out, const char* key, double value) {
  list_key(out, key);
  out += json_append_number(value);
}

void list_text(std::string& out, const char* key, const std::string& value) {
  list_key(out, key);
  json_append_quoted(value, out);
}

void list_bool(std::string& out, const char* key, bool value) {
  list_key(out, key);
  out += value ? "true" : "false";
}

void list_numbers(std::string& out, const char* key, const double* values, std::size_t count) {
  list_key(out, key);
  out += '[';
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    out += json_append_number(values[i]);
  }
  out += ']';
}

void list_rect(std::string& out, const PageFrame& frame, const std::array<double, 4>& rect) {
  const Rect r = pdf_rect_to_top_down(frame, rect);
  out += "\"rect\":{\"x\":" + json_append_number(r.x) + ",\"y\":" + json_append_number(r.y) +
         ",\"w\":" + json_append_number(r.width) + ",\"h\":" + json_append_number(r.height) + "}";
}

const char* markup_kind_name(int kind) {
  switch (kind) {
    case 0:
      return "ink";
    case 2:
      return "circle";
    case 3:
      return "line";
    default:
      return "square";
  }
}

}  // namespace

std::string Document::annotationsJSON() {
  if (!pdfDoc || !documentMutex) return "[]";
  std::lock_guard lock(*documentMutex);
  std::string out = annotationsJSONOf({});
  pdfDoc->end_walk_reads();
  return out;
}

std::string Document::annotationsJSONLettingLockersIn(const std::atomic<bool>* stop) {
  if (!pdfDoc || !documentMutex) return "[]";
  documentMutex->lock();
  std::unique_lock<std::mutex> lock(*documentMutex, std::adopt_lock);
  // A waiting locker is let in between annotations. An edit meanwhile starts the list over, so that
  // it never mixes two states, however often: held throughout, a long document's list would keep
  // the window waiting for all of it. It reads no page's parsed content: a trim leaves it be.
  for (;;) {
    if (!pdfDoc) return "[]";
    bool overtaken = false, stopped = false;
    const std::function<bool()> step_aside =
        steppingAsidePoint(link, *documentMutex, lock, overtaken, kNoParsedContent);
    // A list no longer wanted ends at the next annotation, so that whoever stopped it waits for
    // one annotation at most, not for the whole list.
    std::function<bool()> point = step_aside;
    if (stop) point = [&] { return !(stopped = stop->load()) && (!step_aside || step_aside()); };
    bool changed = false;
    std::string out = annotationsJSONOf(point, &lock, &changed);
    if (lock.owns_lock() && pdfDoc) pdfDoc->end_walk_reads();
    if (stopped) return std::string();
    if (!overtaken && !changed) return out;
  }
}

std::string Document::annotationsJSONOf(const std::function<bool()>& step_aside, std::unique_lock<std::mutex>* held,
                                        bool* changed) {
  bool stopped = false;
  std::function<bool()> point;
  if (step_aside) point = [&] { return step_aside() || !(stopped = true); };
  std::string out = "[";
  const std::vector<std::int32_t>& order = pdfDoc->model.page_order;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Between pages too: most pages of a long document have no annotation to step aside at.
    if (i > 0 && point && !point()) return std::string();
    if (held && !readPageLettingGo(link, pdfDoc.get(), order[i], *held, point)) {
      if (changed) *changed = true;
      return std::string();
    }
    if (stopped) return std::string();
    {
      // Every page's annotations are read in turn: what their reading resolves is not kept with
      // the document (the callers let the walk reader go when the list is made).
      const pdfm::WalkRead walking(*pdfDoc);
      appendPageAnnotations(out, std::int64_t(i), order[i], point);
    }
    if (stopped) return std::string();
  }
  return out + "]";
}

std::string Document::pageAnnotationsJSON(std::int64_t page) {
  if (!pdfDoc || !documentMutex) return "[]";
  std::lock_guard lock(*documentMutex);
  const int record = pageOrderRecord(page);
  if (record < 0) return "[]";
  std::string out = "[";
  appendPageAnnotations(out, page, record, {});
  return out + "]";
}

void Document::appendPageAnnotations(std::string& out, std::int64_t position, std::int32_t record,
                                     const std::function<bool()>& point) {
  const PageFrame frame = page_frame(*pdfDoc, record);
  std::vector<pdfm::AnnotRecord> records = pdfm::list_annotations(*pdfDoc, record, point);
  for (pdfm::AnnotRecord& a : listed_other_annotations(*pdfDoc, record, point)) records.push_back(std::move(a));
  for (const pdfm::AnnotRecord& a : records) {
    if (out.size() > 1) out += ',';
    out += "{\"pageIndex\":" + std::to_string(position) + ",\"objNum\":" + std::to_string(a.object_number) + ',';
    list_text(out, "cls", annotation_class_name(a.kind));
    out += ',';
    list_text(out, "subtype", a.subtype);
    out += ',';
    list_text(out, "author", a.author);
    out += ',';
    list_text(out, "contents", a.contents);
    out += ',';
    list_text(out, "date", a.date);
    out += ',';
    list_bool(out, "minted", a.minted);
    out += ',';
    // Added in this session and not yet written by a save of the document to its file.
    const bool saved = a.minted_index >= 0 && std::size_t(a.minted_index) < pdfDoc->model.minted.size() &&
                       pdfDoc->model.minted[std::size_t(a.minted_index)].in_saved_file;
    list_bool(out, "unsaved", a.minted && !saved);
    out += ',';
    list_rect(out, frame, a.rect);
    if (a.has_color) {
      out += ',';
      list_numbers(out, "color", a.color.data(), 3);
    }
    out += '}';
  }
}

std::string Document::shapeAnnotationsJSON(std::int64_t page) {
  if (!pdfDoc || !documentMutex) return "[]";
  std::lock_guard lock(*documentMutex);
  const int record = pageOrderRecord(page);
  if (record < 0) return "[]";
  const PageFrame frame = page_frame(*pdfDoc, record);
  std::string out = "[";
  for (const pdfm::MarkupRow& m : pdfm::read_markups(*pdfDoc, record)) {
    if (out.size() > 1) out += ',';
    out += "{\"pageIndex\":" + std::to_string(page) + ",\"objNum\":" + std::to_string(m.object_number) +
           ",\"cls\":\"markup\",";
    list_text(out, "kind", markup_kind_name(m.shape));
    out += ',';
    list_text(out, "subtype", m.subtype);
    out += ',';
    list_bool(out, "minted", m.minted);
    out += ',';
    list_rect(out, frame, m.rect);
    out += ',';
    list_numbers(out, "color", m.color.data(), 3);
    out += ',';
    list_number(out, "width", m.width);
    out += ',';
    list_number(out, "opacity", m.opacity);
    out += ',';
    list_numbers(out, "dash", m.dash.data(), m.dash.size());
    if (m.has_interior) {
      out += ',';
      list_numbers(out, "interior", m.interior.data(), 3);
    }
    out += '}';
  }
  return out + "]";
}

std::int64_t Document::pageStampCount(std::int64_t page) {
  if (!pdfDoc || !documentMutex) return 0;
  std::lock_guard lock(*documentMutex);
  const int record = pageOrderRecord(page);
  return record < 0 ? 0 : std::int64_t(pdfm::read_stamps(*pdfDoc, record).size());
}

std::string Document::notesJSON(std::int64_t page) {
  if (!pdfDoc || !documentMutex) return "[]";
  std::lock_guard lock(*documentMutex);
  return notesJSONOf(page, {});
}

std::string Document::notesJSONLettingLockersIn(std::int64_t page, const std::atomic<bool>* stop) {
  if (!pdfDoc || !documentMutex) return "[]";
  documentMutex->lock();
  std::unique_lock<std::mutex> lock(*documentMutex, std::adopt_lock);
  // The first read of a page of tens of thousands of links resolves every one of them: a waiting
  // locker is let in between them, and an edit so let in starts the read over.
  for (int attempt = 0;; ++attempt) {
    if (!pdfDoc) return "[]";
    if (stop && stop->load()) return std::string();
    bool overtaken = false, stopped = false;
    std::function<bool()> step_aside;
    if (attempt < kAnnotationListStarts) step_aside = steppingAsidePoint(link, *documentMutex, lock, overtaken);
    std::function<bool()> point;
    if (step_aside || stop)
      point = [&] {
        if (stop && stop->load()) return !(stopped = true);
        return !step_aside || step_aside() || !(stopped = true);
      };
    const int record = pageOrderRecord(page);
    if (record < 0) return "[]";
    if (step_aside && !readPageLettingGo(link, pdfDoc.get(), record, lock, point)) {
      if (stop && stop->load()) return std::string();
      continue;
    }
    std::string out = notesJSONOf(page, point);
    if (stop && stop->load()) return std::string();
    if (!overtaken && !stopped) return out;
  }
}

std::string Document::notesJSONOf(std::int64_t page, const std::function<bool()>& point) {
  const int record = pageOrderRecord(page);
  if (record < 0) return "[]";
  const PageFrame frame = page_frame(*pdfDoc, record);
  std::string out = "[";
  for (const pdfm::NoteRow& n : pdfm::read_notes(*pdfDoc, record, point)) {
    if (out.size() > 1) out += ',';
    out += "{\"objNum\":" + std::to_string(n.object_number) + ',';
    list_text(out, "author", n.author);
    out += ',';
    list_text(out, "contents", n.contents);
    out += ',';
    list_text(out, "date", n.date);
    out += ',';
    list_bool(out, "open", n.open);
    out += ',';
    list_bool(out, "minted", n.minted);
    out += ',';
    list_rect(out, frame, n.rect);
    out += '}';
  }
  return out + "]";
}

}  // namespace velo
