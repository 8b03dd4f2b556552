// What lies under the canvas pointer: the page, the annotation by its box or by its drawn
// shape, a selected annotation's outline, the note icon, and the text box with its style.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "document/annot_hit.h"
#include "document/annotations.h"
#include "document/limits.h"
#include "foundation/perf_trace.h"
#include "pdf/model/page_dict_aside.h"

namespace velo {

namespace {

// A box's corners through the page matrix, before the placement moves them.
std::array<double, 4> annot_mapped_corners(const Matrix& m, const std::array<double, 4>& r) {
  return {m.map_x(r[0], r[1]), m.map_y(r[0], r[1]), m.map_x(r[2], r[3]), m.map_y(r[2], r[3])};
}

// An annotation's box on the canvas from its mapped corners; no value without a positive width
// and height.
std::optional<Rect> annot_canvas_box(const pdfp::PagePlacement& p, const std::array<double, 4>& c) {
  const double x0 = c[0] + p.x, y0 = c[1] + p.y;
  const double x1 = c[2] + p.x, y1 = c[3] + p.y;
  const Rect box{std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
  if (!(box.width > 0 && box.height > 0)) return std::nullopt;
  return box;
}

bool box_holds(const Rect& b, double x, double y) {
  return x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height;
}

AnnotationHit annotation_hit_of(std::int64_t page, const pdfm::AnnotRecord& a, const Rect& box) {
  AnnotationHit hit;
  hit.page = page;
  hit.objNum = a.object_number;
  hit.cls = annotation_class_name(a.kind);
  hit.minted = a.minted;
  hit.rect = box;
  hit.contents = a.contents;
  hit.subtype = a.subtype;
  return hit;
}

double matrix_scale(const Matrix& m) { return std::sqrt(std::fabs(m.a * m.d - m.b * m.c)); }

// Restarts a worker's table allows after edits let in, before it holds the document throughout.
constexpr int kHitTableStarts = 3;

}  // namespace

struct Document::AnnotHitTable {
  AnnotHitKey key;
  Matrix matrix;
  std::vector<pdfm::AnnotRecord> annots;
  std::vector<pdfm::MarkupRow> markups;
  std::vector<pdfm::TextMarkupRow> textMarkups;
  std::vector<int> markupOf, textMarkupOf;  // per annotation: its first row there, -1 for none
  std::vector<std::array<double, 4>> corners;  // per annotation: its box's corners mapped
  std::vector<pdfl::LinkSpot> linkSpots;
  std::vector<std::optional<pdfl::Link>> links;  // per spot: the link read there, none where it reads as none
  std::vector<std::int32_t> notes;               // the notes' object numbers
  std::vector<std::array<double, 4>> noteCorners;  // per note: its box's corners mapped
};

namespace {

using HitTable = Document::AnnotHitTable;

// What a hit table holds: the annotations' boxes, their shapes' rows, the links, the notes.
enum HitParts : unsigned { kHitBoxes = 1, kHitShapes = 2, kHitLinks = 4, kHitNotes = 8, kHitAll = 15 };

// What the hit tests read of page `record`, the document held; `point` (if any) is asked
// between annotations and may end the reads early, leaving the table partial.
std::shared_ptr<HitTable> read_hit_table(pdfm::Doc& doc, int record, unsigned parts, const std::function<bool()>& point) {
  auto t = std::make_shared<HitTable>();
  t->matrix = pdfp::page_matrix(doc, record);
  if (parts & kHitBoxes) {
    t->annots = pdfm::list_annotations(doc, record, point);
    // What the annotation list shows beside the editor's families (carets, polylines, file
    // attachments, links ...) is selected and deleted by the same hit.
    for (pdfm::AnnotRecord& a : listed_other_annotations(doc, record, point)) t->annots.push_back(std::move(a));
  }
  if (parts & kHitShapes) {
    t->markups = pdfm::read_markups(doc, record, point);
    t->textMarkups = pdfm::read_text_markups(doc, record, point);
  }
  std::unordered_map<std::int32_t, int> markup, text;
  for (std::size_t i = t->markups.size(); i-- > 0;) markup[t->markups[i].object_number] = int(i);
  for (std::size_t i = t->textMarkups.size(); i-- > 0;) text[t->textMarkups[i].object_number] = int(i);
  for (const pdfm::AnnotRecord& a : t->annots) {
    t->corners.push_back(annot_mapped_corners(t->matrix, a.rect));
    const auto m = markup.find(a.object_number), q = text.find(a.object_number);
    t->markupOf.push_back(m == markup.end() ? -1 : m->second);
    t->textMarkupOf.push_back(q == text.end() ? -1 : q->second);
  }
  if (parts & kHitLinks) {
    t->linkSpots = pdfl::link_spots(doc, record, point);
    for (const pdfl::LinkSpot& spot : t->linkSpots) {
      if (point && !point()) break;
      pdfl::Link link;
      t->links.push_back(pdfl::link_at_spot(doc, record, spot, &link) ? std::optional<pdfl::Link>(std::move(link))
                                                                      : std::nullopt);
    }
  }
  if (parts & kHitNotes)
    for (const pdfm::NoteRow& n : pdfm::read_notes(doc, record, point)) {
      t->notes.push_back(n.object_number);
      t->noteCorners.push_back(annot_mapped_corners(t->matrix, n.rect));
    }
  return t;
}

// Whether the page's table is quick enough to read on the window's thread: its dictionary read
// already or short, and few annotations listed in it.
bool hit_table_reads_at_once(pdfm::Doc& doc, int record) {
  if (record < 0 || std::size_t(record) >= doc.model.pages.size()) return true;
  pdfm::PageDictionaryText text;
  if (pdfm::page_dictionary_text(doc, record, &text)) return false;
  std::size_t n = doc.minted_annotation_records(record).size();
  try {
    QPDFObjectHandle annots = pdfm::page_annots_array(doc.model.pages[std::size_t(record)]);
    if (annots.isArray()) n += std::size_t(annots.getArrayNItems());
  } catch (const std::exception&) {
  }
  return n <= std::size_t(Document::kHitTableReadAtOnce);
}

// A squiggly underline marks text as the three text markups do, and is passed over with them.
bool marks_text(const pdfm::AnnotRecord& a) {
  return a.kind == pdfm::AnnotTextMarkup || (a.kind == pdfm::AnnotOther && a.subtype == "/Squiggly");
}

std::optional<AnnotationHit> box_hit(const HitTable& t, const pdfp::PagePlacement& p, int at, double x, double y,
                                     bool includeTextMarkups) {
  // The editor's families first: an annotation of another subtype over one of them (a link over
  // a text box) answers only where none of theirs holds the point.
  std::optional<AnnotationHit> hit, other;
  for (std::size_t i = 0; i < t.annots.size(); ++i) {
    const pdfm::AnnotRecord& a = t.annots[i];
    if (marks_text(a) && !includeTextMarkups) continue;
    const std::optional<Rect> box = annot_canvas_box(p, t.corners[i]);
    if (!box || !box_holds(*box, x, y)) continue;
    (a.kind == pdfm::AnnotOther ? other : hit) = annotation_hit_of(at, a, *box);
  }
  return hit ? hit : other;
}

std::optional<AnnotationHit> shape_hit(const HitTable& t, const pdfp::PagePlacement& p, int at, double x, double y,
                                       double tolerance) {
  const double scale = matrix_scale(t.matrix);
  std::optional<AnnotationHit> hit;
  for (std::size_t i = 0; i < t.annots.size(); ++i) {
    const pdfm::AnnotRecord& a = t.annots[i];
    // The eraser's hits: the drawn families only, never a link or an attachment swept over.
    if (a.kind == pdfm::AnnotOther) continue;
    const std::optional<Rect> box = annot_canvas_box(p, t.corners[i]);
    if (!box) continue;
    const pdfm::MarkupRow* row = t.markupOf[i] >= 0 ? &t.markups[std::size_t(t.markupOf[i])] : nullptr;
    const pdfm::TextMarkupRow* quads =
        t.textMarkupOf[i] >= 0 ? &t.textMarkups[std::size_t(t.textMarkupOf[i])] : nullptr;
    // The shape's stroke width without its paths: most boxes are passed over before those are made.
    const double width = a.kind == pdfm::AnnotMarkup && row ? std::max(row->width, 0.0) * scale : 0.0;
    const double margin = std::max(width / 2, 0.0) + tolerance;
    const Rect grown{box->x - margin, box->y - margin, box->width + 2 * margin, box->height + 2 * margin};
    if (!rect_contains(grown, x, y)) continue;
    const AnnotHitShape shape = annot_hit_shape(a, row, quads, t.matrix, p.x, p.y, scale);
    if (!shape.hits(*box, x, y, tolerance)) continue;
    hit = annotation_hit_of(at, a, *box);
    hit->shape = annot_shape_name(shape.kind);
    hit->strokeWidth = shape.strokeWidth;
    hit->filled = shape.filled;
  }
  return hit;
}

LinkHit link_hit(const HitTable& t, const pdfp::PagePlacement& p, int at, double x, double y) {
  Rect box;
  const int spot = link_spot_at(t.linkSpots, t.matrix, p, x, y, &box);
  if (spot < 0 || std::size_t(spot) >= t.links.size() || !t.links[std::size_t(spot)]) return {};
  return link_hit_of(*t.links[std::size_t(spot)], at, box);
}

std::optional<NoteHit> note_hit(const HitTable& t, const pdfp::PagePlacement& p, int at, double x, double y) {
  std::optional<NoteHit> hit;
  for (std::size_t i = 0; i < t.notes.size(); ++i) {
    const std::optional<Rect> box = annot_canvas_box(p, t.noteCorners[i]);
    if (box && box_holds(*box, x, y)) hit = NoteHit{at, t.notes[i], *box};
  }
  return hit;
}

std::optional<std::vector<std::vector<Point>>> outline_of(const HitTable& t, const pdfp::PagePlacement& p,
                                                          std::int64_t objNum) {
  const auto it = std::find_if(t.annots.begin(), t.annots.end(),
                               [&](const pdfm::AnnotRecord& a) { return a.object_number == objNum; });
  if (it == t.annots.end()) return std::nullopt;
  const std::size_t i = std::size_t(it - t.annots.begin());
  const pdfm::MarkupRow* row = t.markupOf[i] >= 0 ? &t.markups[std::size_t(t.markupOf[i])] : nullptr;
  const pdfm::TextMarkupRow* quads = t.textMarkupOf[i] >= 0 ? &t.textMarkups[std::size_t(t.textMarkupOf[i])] : nullptr;
  const AnnotHitShape shape = annot_hit_shape(*it, row, quads, t.matrix, p.x, p.y, matrix_scale(t.matrix));
  if (shape.paths.empty()) return std::nullopt;
  std::vector<std::vector<Point>> out;
  for (const std::vector<double>& path : shape.paths) {
    std::vector<Point>& line = out.emplace_back();
    for (std::size_t k = 0; k + 1 < path.size(); k += 2) line.push_back(Point{path[k], path[k + 1]});
  }
  return out;
}

constexpr std::size_t kHitTablesKept = 4;

void keep_hit_table(Document& d, std::shared_ptr<const HitTable> table) {
  std::lock_guard<std::mutex> hold(d.annotHitMutex);
  auto& tables = d.annotHitTables;
  std::erase_if(tables, [&](const auto& t) { return t->key.record == table->key.record; });
  if (tables.size() >= kHitTablesKept) tables.erase(tables.begin());
  tables.push_back(std::move(table));
}

// The worker's read: a waiting locker is let in between annotations (the page's long
// dictionary read first in parts), and an edit so let in ends it, as its table would be stale.
void make_hit_table_letting_lockers_in(Document& d, const Document::AnnotHitKey& key) {
  const std::int64_t start = perf_begin();
  d.documentMutex->lock();
  std::unique_lock<std::mutex> lock(*d.documentMutex, std::adopt_lock);
  for (int attempt = 0;; ++attempt) {
    if (!d.pdfDoc || d.stopping.load() || d.pdfDoc->serial != key.serial || d.pdfDoc->edit_generation() != key.edits)
      return;
    if (key.record < 0 || std::size_t(key.record) >= d.pdfDoc->model.pages.size()) return;
    bool overtaken = false, stopped = false;
    std::function<bool()> step_aside;
    if (attempt < kHitTableStarts) step_aside = Document::steppingAsidePoint(d.link, *d.documentMutex, lock, overtaken);
    const std::function<bool()> point = [&] {
      if (d.stopping.load()) return !(stopped = true);
      return !step_aside || step_aside() || !(stopped = true);
    };
    if (step_aside && !Document::readPageLettingGo(d.link, d.pdfDoc.get(), key.record, lock, point)) continue;
    if (overtaken || stopped) continue;
    std::shared_ptr<HitTable> table = read_hit_table(*d.pdfDoc, key.record, kHitAll, point);
    if (overtaken || stopped) continue;
    table->key = key;
    char detail[limits::kTraceDetailBytes];
    std::snprintf(detail, sizeof detail, "page id %d, %zu annotations, %zu links (bg)", key.record,
                  table->annots.size(), table->linkSpots.size());
    keep_hit_table(d, std::move(table));
    lock.unlock();
    perf_end(start, "hit table", detail);
    d.notifyPointerTableLanded();
    return;
  }
}

}  // namespace

std::int64_t Document::pageAtPoint(double x, double y) {
  if (!pdfDoc || !documentMutex) return -1;
  std::lock_guard lock(*documentMutex);
  return pdfp::placement_at_point(pagePlacements, x, y);
}

std::optional<AnnotationHit> Document::annotationAtPoint(double x, double y, bool includeTextMarkups) {
  if (!pdfDoc || !documentMutex) return std::nullopt;
  std::lock_guard lock(*documentMutex);
  const int at = pdfp::placement_at_point(pagePlacements, x, y);
  if (at < 0) return std::nullopt;
  const pdfp::PagePlacement& p = pagePlacements[std::size_t(at)];
  return box_hit(*read_hit_table(*pdfDoc, p.page, kHitBoxes, {}), p, at, x, y, includeTextMarkups);
}

std::optional<AnnotationHit> Document::annotationShapeAtPoint(double x, double y, double tolerance) {
  if (!pdfDoc || !documentMutex) return std::nullopt;
  std::lock_guard lock(*documentMutex);
  const int at = pdfp::placement_at_point(pagePlacements, x, y);
  if (at < 0) return std::nullopt;
  const pdfp::PagePlacement& p = pagePlacements[std::size_t(at)];
  return shape_hit(*read_hit_table(*pdfDoc, p.page, kHitBoxes | kHitShapes, {}), p, at, x, y, std::max(tolerance, 0.0));
}

namespace {

// The table of the page at placement `at` in the present state, read at once when quick, else
// asked of a worker (*pending set). Placements and edits change on the owner's thread alone, so
// they are read here without the document mutex.
std::shared_ptr<const HitTable> hit_table_of(Document& d, int at, bool* pending) {
  if (pending) *pending = false;
  if (!d.pdfDoc || !d.documentMutex || at < 0 || std::size_t(at) >= d.pagePlacements.size()) return nullptr;
  const Document::AnnotHitKey key{d.pdfDoc->serial, d.pdfDoc->edit_generation(), d.structureGeneration(),
                                  d.pagePlacements[std::size_t(at)].page};
  {
    std::lock_guard<std::mutex> hold(d.annotHitMutex);
    for (const auto& t : d.annotHitTables)
      if (t->key == key) return t;
    if (d.annotHitMaking == key) {
      if (pending) *pending = true;
      return nullptr;
    }
  }
  std::unique_lock<DocumentMutex> lock(*d.documentMutex);
  if (!d.pdfDoc) return nullptr;
  if (!hit_table_reads_at_once(*d.pdfDoc, key.record)) {
    if (pending) *pending = true;
    {
      std::lock_guard<std::mutex> hold(d.annotHitMutex);
      if (d.annotHitMaking) return nullptr;  // one at a time; the next move asks again
      d.annotHitMaking = key;
    }
    const bool started = d.startWorker([&d, key] {
      make_hit_table_letting_lockers_in(d, key);
      std::lock_guard<std::mutex> hold(d.annotHitMutex);
      d.annotHitMaking.reset();
    });
    if (!started) {
      std::lock_guard<std::mutex> hold(d.annotHitMutex);
      d.annotHitMaking.reset();
    }
    return nullptr;
  }
  std::shared_ptr<HitTable> table = read_hit_table(*d.pdfDoc, key.record, kHitAll, {});
  table->key = key;
  keep_hit_table(d, table);
  return table;
}

// The same for the page under (x, y), its placement in *at.
std::shared_ptr<const HitTable> hit_table_at(Document& d, double x, double y, int* at, bool* pending) {
  if (pending) *pending = false;
  if (!d.pdfDoc || !d.documentMutex) return nullptr;
  *at = pdfp::placement_at_point(d.pagePlacements, x, y);
  return *at < 0 ? nullptr : hit_table_of(d, *at, pending);
}

}  // namespace

std::optional<AnnotationHit> Document::annotationAtPointIfRead(double x, double y, bool includeTextMarkups,
                                                               bool* pending) {
  int at = -1;
  const std::shared_ptr<const AnnotHitTable> table = hit_table_at(*this, x, y, &at, pending);
  if (!table) return std::nullopt;
  return box_hit(*table, pagePlacements[std::size_t(at)], at, x, y, includeTextMarkups);
}

std::optional<AnnotationHit> Document::annotationShapeAtPointIfRead(double x, double y, double tolerance,
                                                                    bool* pending) {
  int at = -1;
  const std::shared_ptr<const AnnotHitTable> table = hit_table_at(*this, x, y, &at, pending);
  if (!table) return std::nullopt;
  return shape_hit(*table, pagePlacements[std::size_t(at)], at, x, y, std::max(tolerance, 0.0));
}

std::optional<std::vector<std::vector<Point>>> Document::annotationOutline(std::int64_t page, std::int64_t objNum) {
  if (!pdfDoc || !documentMutex || objNum <= 0 || page < 0) return std::nullopt;
  std::lock_guard lock(*documentMutex);
  if (std::uint64_t(page) >= pagePlacements.size()) return std::nullopt;
  const pdfp::PagePlacement& p = pagePlacements[std::size_t(page)];
  return outline_of(*read_hit_table(*pdfDoc, p.page, kHitBoxes | kHitShapes, {}), p, objNum);
}

std::optional<std::vector<std::vector<Point>>> Document::annotationOutlineIfRead(std::int64_t page, std::int64_t objNum,
                                                                                 bool* pending) {
  if (pending) *pending = false;
  if (objNum <= 0 || page < 0 || std::uint64_t(page) >= pagePlacements.size()) return std::nullopt;
  const std::shared_ptr<const AnnotHitTable> table = hit_table_of(*this, int(page), pending);
  if (!table) return std::nullopt;
  return outline_of(*table, pagePlacements[std::size_t(page)], objNum);
}

std::optional<NoteHit> Document::noteAtPoint(double x, double y) {
  if (!pdfDoc || !documentMutex) return std::nullopt;
  std::lock_guard lock(*documentMutex);
  const int at = pdfp::placement_at_point(pagePlacements, x, y);
  if (at < 0) return std::nullopt;
  const pdfp::PagePlacement& p = pagePlacements[std::size_t(at)];
  return note_hit(*read_hit_table(*pdfDoc, p.page, kHitNotes, {}), p, at, x, y);
}

std::optional<NoteHit> Document::noteAtPointIfRead(double x, double y, bool* pending) {
  int at = -1;
  const std::shared_ptr<const AnnotHitTable> table = hit_table_at(*this, x, y, &at, pending);
  if (!table) return std::nullopt;
  return note_hit(*table, pagePlacements[std::size_t(at)], at, x, y);
}

LinkHit Document::linkAtPointIfRead(double x, double y, bool* pending) {
  int at = -1;
  const std::shared_ptr<const AnnotHitTable> table = hit_table_at(*this, x, y, &at, pending);
  if (!table) return {};
  return link_hit(*table, pagePlacements[std::size_t(at)], at, x, y);
}

void Document::setPointerTableLanded(std::function<void()> landed) {
  std::lock_guard<std::mutex> hold(annotHitMutex);
  pointerTableLanded = std::move(landed);
}

void Document::notifyPointerTableLanded() {
  std::function<void()> landed;
  {
    std::lock_guard<std::mutex> hold(annotHitMutex);
    landed = pointerTableLanded;
  }
  if (landed) landed();
}

bool Document::textBoxInfo(int objNum, std::int64_t page, TextBoxStyle* out) {
  if (!pdfDoc || !documentMutex) return false;
  std::lock_guard lock(*documentMutex);
  const int record = pageOrderRecord(page);
  if (record < 0) return false;
  for (const pdfm::TextBoxRow& t : pdfm::read_text_boxes(*pdfDoc, record)) {
    if (t.object_number != objNum) continue;
    if (out) {
      out->fontSize = t.font_size;
      out->fontFamily = t.family;
      out->alignment = t.align;
      out->color = rgb_to_hex(t.color[0], t.color[1], t.color[2]);
      out->outlineColor.reset();
      if (t.has_outline) out->outlineColor = rgb_to_hex(t.outline[0], t.outline[1], t.outline[2]);
    }
    return true;
  }
  return false;
}

std::optional<TextBoxHit> Document::textBoxAtPoint(double x, double y, bool ifRead) {
  const std::optional<AnnotationHit> hit = ifRead ? annotationAtPointIfRead(x, y, false) : annotationAtPoint(x, y, false);
  if (!hit || hit->cls != "textBox") return std::nullopt;
  TextBoxHit out;
  out.objNum = hit->objNum;
  out.page = hit->page;
  out.rect = hit->rect;
  out.text = hit->contents;
  // Placements follow the page order, so the placement index names the same page there.
  if (!textBoxInfo(hit->objNum, hit->page, &out.style)) out.style = TextBoxStyle{};
  return out;
}

}  // namespace velo
