// Text queries of the document: glyph counts, the rectangles of ranges, blocks and the caret on
// the canvas, the glyph or caret position under a canvas point, word and paragraph ranges, caret
// moves by word, and the text of ranges, pages and selected page objects.
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include "document/document.h"
#include "foundation/affine.h"
#include "pdf/model/page_dict_aside.h"
#include "projection/layout.h"
#include "scene/model/node.h"
#include "scene/model/scene.h"

namespace velo {

namespace {

// Where a page's user space lands on the canvas: its page matrix, then its placement's origin.
struct CanvasOfPage {
  Matrix m;
  double ox = 0, oy = 0;

  // Maps two opposite corners, then sorts them, since a page matrix may flip an axis: if y 10
  // lands at 190 and y 30 at 170, the result starts at 170 with height 20. Input order is x0, y0,
  // x1, y1 in page user space.
  Rect box(const std::array<double, 4>& b) const {
    const double x0 = m.map_x(b[0], b[1]) + ox, y0 = m.map_y(b[0], b[1]) + oy;
    const double x1 = m.map_x(b[2], b[3]) + ox, y1 = m.map_y(b[2], b[3]) + oy;
    return Rect{std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
  }
};

CanvasOfPage canvas_of_page(const pdfm::Doc& doc, const pdfp::PagePlacement& p) {
  return CanvasOfPage{pdfp::page_matrix(doc, p.page), p.x, p.y};
}

// The glyph range [lo, hi] of a range given as (start, count), clamped below at 0; false when
// it is empty or lies wholly before glyph 0.
bool glyph_span(const Range& r, std::size_t* lo, std::size_t* hi) {
  // A range of start 4 and count 3 gives 4 to 6; start -2 and count 5 gives -2 to 2, clamped to 0
  // to 2. The upper end is not limited by the table's size here, because no table is known at this
  // point.
  if (r.count == 0) return false;
  const std::int64_t a = r.start, b = r.start + r.count - 1;
  const std::int64_t first = std::min(a, b), last = std::max(a, b);
  if (last < 0) return false;
  *lo = static_cast<std::size_t>(std::max<std::int64_t>(first, 0));
  *hi = static_cast<std::size_t>(last);
  return true;
}

// Turns inclusive glyph indices back into a start and a count: 3 to 5 becomes start 3, count 3.
Range range_of(std::size_t first, std::size_t last) {
  return Range{static_cast<std::int64_t>(first), static_cast<std::int64_t>(last) - static_cast<std::int64_t>(first) + 1};
}

// Whether the point lies past the middle of the glyph along its direction (the caret goes after).
bool caret_goes_after(const TextGlyph& g, double x, double y) {
  // Both positions are projected on the glyph's direction, so the test also serves slanted or
  // vertical text. With direction (1, 0), x 100 and advance 10, a point at 106 passes the middle
  // at 105 and the caret goes after; exactly 105 stays before.
  const double along_point = g.dx * x + g.dy * y;
  return along_point > g.dx * g.x + g.dy * g.y + g.advance / 2;
}

// Distance from v to the interval, 0 inside it or on its ends.
double gap_to(double v, double lo, double hi) { return v < lo ? lo - v : v > hi ? v - hi : 0; }

// The page's table, for any page number (those no int holds have none). Caller holds the mutex.
PageTextModel* table_of(Document& d, std::int64_t page) {
  // The range check comes before the cast: a larger number would be cut to an int and could name
  // some other page.
  return page < 0 || page > std::numeric_limits<int>::max() ? nullptr : d.glyphTable(int(page));
}

// The page's non-empty model and the point in the page's user space; null when either is
// missing. Caller holds the mutex.
const PageTextModel* model_under(Document& d, int page, double x, double y, double* px, double* py) {
  const PageTextModel* m = d.glyphTable(page);
  // The conversion runs last, so px and py hold a page point whenever a model is returned. Callers
  // preset them to 0 and must not use them after a null.
  return m && !m->glyphs.empty() && d.canvasToPage(page, x, y, px, py) ? m : nullptr;
}

// The glyph a caret at the canvas point belongs to, and the caret beside it. Caller holds the
// mutex.
bool caret_glyph_under(Document& d, double x, double y, std::int64_t* page, std::int64_t* glyph,
                       std::int64_t* caret) {
  if (!d.pdfDoc) return false;
  const int at = pdfp::placement_at_point(d.pagePlacements, x, y);
  double px = 0, py = 0;
  const PageTextModel* m = model_under(d, at, x, y, &px, &py);
  if (!m) return false;
  // Uses the model's caretGlyphAt, whereas Document::caretAtPoint asks glyphAt for the nearest
  // glyph. A negative answer fails the whole query here and leaves the three outputs untouched.
  const std::int64_t g = m->caretGlyphAt(px, py);
  if (g < 0) return false;
  if (page) *page = at;
  if (glyph) *glyph = g;
  // Carets are counted between glyphs: caret g stands before glyph g and g + 1 after it, so the
  // value can equal the glyph count at the end of the page.
  if (caret) *caret = g + (caret_goes_after(m->glyphs[std::size_t(g)], px, py) ? 1 : 0);
  return true;
}

}  // namespace

// -- Counts, rectangles and ranges

std::int64_t Document::glyphCount(std::int64_t page) {
  if (!documentMutex) return 0;
  std::lock_guard lock(*documentMutex);
  const PageTextModel* m = table_of(*this, page);
  return m ? static_cast<std::int64_t>(m->glyphs.size()) : 0;
}

Rect Document::pageSlotRect(std::int64_t page) {
  if (!documentMutex) return {};
  std::lock_guard lock(*documentMutex);
  // The slot comes from the placement alone, so no glyph table is asked for, and a page without
  // text has a slot rectangle too.
  if (!pdfDoc || page < 0 || std::size_t(page) >= pagePlacements.size()) return {};
  const pdfp::PagePlacement& p = pagePlacements[std::size_t(page)];
  return Rect{p.slot_x, p.slot_y, p.slot_width, p.slot_height};
}

std::vector<Rect> Document::textRangeRects(std::int64_t page, Range range) {
  std::vector<Rect> out;
  std::size_t lo = 0, hi = 0;
  if (!documentMutex || !glyph_span(range, &lo, &hi)) return out;
  std::lock_guard lock(*documentMutex);
  // The range check has to come before the placement is indexed below. A page number that passes
  // it is a position in pagePlacements, not the id of a page record.
  if (page < 0 || std::size_t(page) >= pagePlacements.size()) return out;
  const PageTextModel* m = glyphTable(int(page));
  if (!m || m->glyphs.empty()) return out;
  const CanvasOfPage canvas = canvas_of_page(*pdfDoc, pagePlacements[std::size_t(page)]);
  for (const auto& box : glyph_range_boxes(*m, lo, hi)) out.push_back(canvas.box(box));
  return out;
}

Rect Document::caretRect() {
  if (!documentMutex) return {};
  std::lock_guard lock(*documentMutex);
  const std::int64_t page = textCaret.page, glyph = textCaret.glyph;
  if (glyph < 0 || page < 0 || std::size_t(page) >= pagePlacements.size()) return {};
  const PageTextModel* m = glyphTable(int(page));
  if (!m || m->glyphs.empty()) return {};
  const std::size_t n = m->glyphs.size();
  // A caret index at or past the glyph count has no glyph to stand before, so it is drawn at the
  // far edge of the last glyph: with 8 glyphs, caret 8 uses box[2] of glyph 7, while caret 3 uses
  // box[0] of glyph 3.
  const bool before = std::size_t(glyph) < n;
  const auto box = m->glyphs[before ? std::size_t(glyph) : n - 1].pageBox();
  const double x = before ? box[0] : box[2];
  const CanvasOfPage canvas = canvas_of_page(*pdfDoc, pagePlacements[std::size_t(page)]);
  const double x0 = canvas.m.map_x(x, box[1]) + canvas.ox, y0 = canvas.m.map_y(x, box[1]) + canvas.oy;
  const double x1 = canvas.m.map_x(x, box[3]) + canvas.ox, y1 = canvas.m.map_y(x, box[3]) + canvas.oy;
  // The width is 0 on purpose: a caret is a line, so an empty rectangle test based on width alone
  // would take a valid caret for none.
  return Rect{std::min(x0, x1), std::min(y0, y1), 0, std::fabs(y1 - y0)};
}

Rect Document::textBlockRect(std::int64_t page, std::int64_t glyph) {
  if (!documentMutex || glyph < 0) return {};
  std::lock_guard lock(*documentMutex);
  if (page < 0 || std::size_t(page) >= pagePlacements.size()) return {};
  const PageTextModel* m = glyphTable(int(page));
  if (!m || m->glyphs.empty()) return {};
  const TextBlockInfo info = text_block_at(*m, std::size_t(glyph));
  return canvas_of_page(*pdfDoc, pagePlacements[std::size_t(page)]).box({info.xmin, info.ymin, info.xmax, info.ymax});
}

Range Document::textObjectRangeAt(std::int64_t page, std::int64_t glyph) {
  if (!documentMutex || glyph < 0) return {};
  std::lock_guard lock(*documentMutex);
  const PageTextModel* m = table_of(*this, page);
  if (!m || m->glyphs.empty()) return {};
  // An index past the end counts as the last glyph, so a caret standing after the text still finds
  // the run beside it.
  const std::size_t i = std::min(std::size_t(glyph), m->glyphs.size() - 1);
  // The range grows both ways from the glyph while the neighbours carry the same run number. With
  // runs 0 0 1 1 1 2 and glyph 3, it stops at 2 and 4 and returns start 2, count 3. A later
  // stretch with the same number, split off by another run, is not joined.
  const std::uint64_t run = m->glyphs[i].run;
  std::size_t first = i, last = i;
  while (first > 0 && m->glyphs[first - 1].run == run) --first;
  while (last + 1 < m->glyphs.size() && m->glyphs[last + 1].run == run) ++last;
  return range_of(first, last);
}

Range Document::wordRangeAt(std::int64_t page, std::int64_t glyph) {
  if (!documentMutex || glyph < 0) return {};
  std::lock_guard lock(*documentMutex);
  const PageTextModel* m = table_of(*this, page);
  if (!m || m->glyphs.empty()) return {};
  // The word's limits come from word_range_at as inclusive indices, which range_of turns into a
  // count.
  const auto [first, last] = word_range_at(*m, std::size_t(glyph));
  return range_of(first, last);
}

Range Document::paragraphRangeAt(std::int64_t page, std::int64_t glyph) {
  if (!documentMutex || glyph < 0) return {};
  std::lock_guard lock(*documentMutex);
  const PageTextModel* m = table_of(*this, page);
  if (!m || m->glyphs.empty()) return {};
  const std::size_t i = std::min(std::size_t(glyph), m->glyphs.size() - 1);
  // Blocks are stored as line numbers, so the glyph is first led to its line, then to the block
  // that holds this line, and the block's first and last lines give the glyph range. A glyph with
  // no line, or a line in no block, falls through to the range of its line as line_glyph_range
  // sees it.
  const std::int64_t line = m->lineOf(i);
  if (line >= 0)
    for (const TextBlock& b : m->blocks)
      if (b.firstLine <= std::uint64_t(line) && std::uint64_t(line) <= b.lastLine && b.lastLine < m->lines.size())
        return range_of(m->lines[b.firstLine].first, m->lines[b.lastLine].last);
  const auto [first, last] = line_glyph_range(*m, i);
  return range_of(first, last);
}

std::int64_t Document::moveCaretByWord(std::int64_t page, std::int64_t caret, std::int64_t direction) {
  // Without a document there is no glyph count to clamp against, so the caret is just kept from
  // being negative.
  if (!documentMutex) return std::max<std::int64_t>(caret, 0);
  std::lock_guard lock(*documentMutex);
  const PageTextModel* m = table_of(*this, page);
  const std::int64_t n = m ? static_cast<std::int64_t>(m->glyphs.size()) : 0;
  std::int64_t i = std::clamp<std::int64_t>(caret, 0, n);
  if (n == 0) return i;
  auto space = [&](std::int64_t k) { return is_space_glyph(m->glyphs[std::size_t(k)].text); };
  // Spaces are skipped first, then the word, so a move ends at a word's start going back and at
  // its end going forward. For "ab cd", caret 5 goes back to 3, caret 0 goes forward to 2 and
  // caret 2 to 5. A direction of 0 counts as back.
  if (direction <= 0) {
    while (i > 0 && space(i - 1)) --i;
    while (i > 0 && !space(i - 1)) --i;
  } else {
    while (i < n && space(i)) ++i;
    while (i < n && !space(i)) ++i;
  }
  return i;
}

// -- Hit tests

bool Document::canvasToPage(std::int64_t page, double x, double y, double* userX, double* userY) const {
  if (!pdfDoc || page < 0 || std::size_t(page) >= pagePlacements.size()) return false;
  const pdfp::PagePlacement& p = pagePlacements[std::size_t(page)];
  const Matrix m = pdfp::page_matrix(*pdfDoc, p.page);
  const double det = m.a * m.d - m.b * m.c;
  // Written as a negated >= so that a NaN determinant is refused as well as one near 0, before the
  // divisions below.
  if (!(std::fabs(det) >= 1e-12)) return false;
  // Placement and matrix offsets go first, then the 2 by 2 part is solved. With a = 2, d = -2, b =
  // c = 0, e = 0, f = 200 and a placement at (10, 20), canvas point (30, 120) gives u = 20, v =
  // -100, det = -4, hence page point (10, 50).
  const double u = x - p.x - m.e, v = y - p.y - m.f;
  if (userX) *userX = (u * m.d - v * m.c) / det;
  if (userY) *userY = (v * m.a - u * m.b) / det;
  return true;
}

namespace {

// Whether a line of the page's text lies within the tolerance box around the page point.
bool line_near(const PageTextModel& m, double px, double py, double toleranceWidth, double toleranceHeight) {
  // The tolerances are full widths centred on the point, so each side gets half. With a tolerance
  // of 10, a line ending at 200 is still hit from 204 (199 <= 200) but not from 206. Touching
  // edges count as a hit.
  const double w = std::fabs(toleranceWidth) / 2, h = std::fabs(toleranceHeight) / 2;
  for (const TextLine& l : m.lines)
    if (px - w <= l.alongMax && l.alongMin <= px + w && py - h <= l.acrossMax && l.acrossMin <= py + h) return true;
  return false;
}

// Adds a stream's stored length (its dictionary's /Length) to `bytes`, four times over when it
// is filtered (compressed content is about a third of its operators): false when it is no
// number or `bytes` passes the glyph table's bound.
bool add_stored_length(QPDFObjectHandle dict, std::int64_t* bytes) {
  QPDFObjectHandle length = dict.getKey("/Length");
  if (!length.isInteger()) return false;
  // A negative length counts as 0, so a malformed dictionary cannot lower the sum. For filtered
  // streams the value is capped before it is multiplied by four, which keeps the product from
  // overflowing; 3000 filtered bytes add 12000.
  const long long stored = std::max<long long>(length.getIntValue(), 0);
  const bool filtered = !dict.getKey("/Filter").isNull();
  *bytes += filtered ? std::min<long long>(stored, std::numeric_limits<long long>::max() / 8) * 4 : stored;
  return *bytes <= Document::kGlyphTableReadAtOnceBytes;
}

// Adds to `bytes` the stored lengths of the form XObjects the page's resources name, and of the
// forms those name in turn: the text walk reads them all. At most kGlyphTableFormsLookedAt
// objects are looked at, so that the test stays short on the window's thread; false when there
// are more, when a form's length is no number, or once `bytes` passes the bound.
bool add_form_bytes(const pdfm::PageRec& rec, std::int64_t* bytes) {
  std::vector<QPDFObjectHandle> queue;
  for (const auto& [name, ref] : rec.resources().xobject) queue.push_back(ref.handle);
  std::set<QPDFObjGen> seen;
  // Walks by index because forms found on the way are appended to the same vector, which may move
  // its elements. Images and other objects that are no forms add no bytes but do count towards the
  // limit.
  for (std::size_t at = 0; at < queue.size(); ++at) {
    if (at >= Document::kGlyphTableFormsLookedAt) return false;
    QPDFObjectHandle xobject = queue[at];
    if (!xobject.isStream()) continue;
    const QPDFObjGen id = xobject.getObjGen();
    // An indirect object is counted once however often it is named, which also ends the walk when
    // forms name each other in a ring. Direct objects share object number 0 and cannot be told
    // apart, so they are not filtered.
    if (id.getObj() != 0 && !seen.insert(id).second) continue;
    QPDFObjectHandle dict = xobject.getDict();
    if (!dict.getKey("/Subtype").isNameAndEquals("/Form")) continue;
    if (!add_stored_length(dict, bytes)) return false;
    QPDFObjectHandle inner = dict.getKey("/Resources");
    if (inner.isDictionary()) inner = inner.getKey("/XObject");
    if (!inner.isDictionary()) continue;
    for (auto& [name, value] : inner.ditems()) {
      // Checked before each push, so one huge resource dictionary cannot fill the queue before the
      // loop above gets to test its index.
      if (queue.size() > Document::kGlyphTableFormsLookedAt) return false;
      queue.push_back(value);
    }
  }
  return true;
}

// Whether page record `id`'s glyph table is quick to build on the window's thread: its
// dictionary read or short, and its content short (parsed: in operators; else as stored), the
// forms it draws included.
bool glyph_table_reads_at_once(pdfm::Doc& doc, int id) {
  // An id outside the page list counts as quick: there is no content to read, so a worker would
  // have nothing to do.
  if (id < 0 || std::size_t(id) >= doc.model.pages.size()) return true;
  const pdfm::PageRec& rec = doc.model.pages[std::size_t(id)];
  try {
    // An operator parsed counts as four bytes stored.
    if (rec.parsed) {
      // The operators are tested against the bound first; with && the forms are looked at only if
      // the page's own content fits.
      std::int64_t bytes = std::int64_t(rec.content->ops.size()) * 4;
      return bytes <= Document::kGlyphTableReadAtOnceBytes && add_form_bytes(rec, &bytes);
    }
    pdfm::PageDictionaryText text;
    if (pdfm::page_dictionary_text(doc, id, &text)) return false;
    QPDFObjectHandle page = rec.handle;
    if (!page.isDictionary()) return true;
    QPDFObjectHandle contents = page.getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    if (contents.isArray()) {
      // Limits the number of stream dictionaries looked at, as the test itself must stay short
      // even when each piece is tiny.
      if (contents.getArrayNItems() > 64) return false;
      streams = contents.getArrayAsVector();
    } else {
      streams.push_back(contents);
    }
    std::int64_t bytes = 0;
    for (QPDFObjectHandle& stream : streams) {
      // Entries that are no streams add nothing to the sum and do not fail the test.
      if (stream.isStream() && !add_stored_length(stream.getDict(), &bytes)) return false;
    }
    return add_form_bytes(rec, &bytes);
  } catch (const std::exception&) {
    // A file whose objects cannot be read while measuring is treated as slow, so the window's
    // thread does not go on to read it directly.
    return false;
  }
}

}  // namespace

// Builds the page's glyph table on the calling thread if need be; isTextAtPointIfRead is the form
// that may report pending instead.
bool Document::isTextAtPoint(double x, double y, double toleranceWidth, double toleranceHeight) {
  if (!documentMutex) return false;
  std::lock_guard lock(*documentMutex);
  if (!pdfDoc) return false;
  const int page = pdfp::placement_at_point(pagePlacements, x, y);
  double px = 0, py = 0;
  const PageTextModel* m = model_under(*this, page, x, y, &px, &py);
  return m && line_near(*m, px, py, toleranceWidth, toleranceHeight);
}

// Caller holds the mutex. Null with pending false means there is no table to wait for; null with
// pending true means a worker is to make it and the caller should ask again later.
const PageTextModel* Document::glyphTableIfRead(std::int64_t page, bool* pending) {
  if (pending) *pending = false;
  if (!pdfDoc || page < 0 || std::size_t(page) >= pagePlacements.size()) return nullptr;
  // The glyph table caches are keyed by page record id, while glyphTable takes the placement's
  // position, so both numbers are needed below.
  const int id = pagePlacements[std::size_t(page)].page;
  if (glyphTables.count(id) || glyph_table_reads_at_once(*pdfDoc, id)) return glyphTable(int(page));
  if (const auto failed = glyphTablesFailed.find(id); failed != glyphTablesFailed.end()) {
    // A failure holds for the edit generation it happened in: asking again then returns null
    // without waiting, which avoids starting a worker over and over. After an edit the entry is
    // dropped and the page gets another try.
    if (failed->second == pdfDoc->edit_generation()) return nullptr;
    glyphTablesFailed.erase(failed);
  }
  if (pending) *pending = true;
  // One worker per page: the one making it now, or one started for it, tells when it is in.
  if (!glyphTablesAsked.insert(id).second || glyphTablesMaking.count(id)) return nullptr;
  // If no worker starts, the mark is taken back; otherwise later calls would find the page already
  // asked for and wait for a table that no one makes.
  if (!startWorker(prewarmCallable({id}))) glyphTablesAsked.erase(id);
  return nullptr;
}

bool Document::glyphTableReadsAtOnce(std::int64_t page) {
  if (!pdfDoc || page < 0 || std::size_t(page) >= pagePlacements.size()) return true;
  const int id = pagePlacements[std::size_t(page)].page;
  // Answers with the same test glyphTableIfRead uses to choose between building now and asking a
  // worker, but starts nothing.
  return glyphTables.count(id) || glyph_table_reads_at_once(*pdfDoc, id);
}

bool Document::isTextAtPointIfRead(double x, double y, double toleranceWidth, double toleranceHeight, bool* pending) {
  if (pending) *pending = false;
  if (!documentMutex) return false;
  std::unique_lock<DocumentMutex> lock(*documentMutex);
  if (!pdfDoc) return false;
  const int page = pdfp::placement_at_point(pagePlacements, x, y);
  if (page < 0) return false;
  bool waits = false;
  // Stops here just when the table is still awaited. This keeps model_under, which calls
  // glyphTable directly, from building a long page on this thread.
  if (!glyphTableIfRead(page, &waits) && waits) {
    if (pending) *pending = true;
    return false;
  }
  double px = 0, py = 0;
  const PageTextModel* m = model_under(*this, page, x, y, &px, &py);
  return m && line_near(*m, px, py, toleranceWidth, toleranceHeight);
}

std::vector<Rect> Document::textRangeRectsIfRead(std::int64_t page, Range range, bool* pending) {
  if (pending) *pending = false;
  std::vector<Rect> out;
  std::size_t lo = 0, hi = 0;
  if (!documentMutex || !glyph_span(range, &lo, &hi)) return out;
  std::lock_guard lock(*documentMutex);
  const PageTextModel* m = glyphTableIfRead(page, pending);
  if (!m || m->glyphs.empty()) return out;
  // The placement may be indexed without a check: glyphTableIfRead returns null for a page outside
  // the list or a missing document.
  const CanvasOfPage canvas = canvas_of_page(*pdfDoc, pagePlacements[std::size_t(page)]);
  for (const auto& box : glyph_range_boxes(*m, lo, hi)) out.push_back(canvas.box(box));
  return out;
}

std::vector<Rect> Document::selectionRectsIfRead(std::int64_t page, bool* pending) {
  if (pending) *pending = false;
  std::vector<Rect> out;
  if (!documentMutex || !hasTextSelection() || page < textSelection.startPage || page > textSelection.endPage)
    return out;
  std::lock_guard lock(*documentMutex);
  const PageTextModel* m = glyphTableIfRead(page, pending);
  if (!m || m->glyphs.empty()) return out;
  // As selectionRangeOnPage reads it: a first or middle page runs to its last glyph.
  const std::int64_t first = page == textSelection.startPage ? textSelection.startGlyph : 0;
  // For a selection from glyph 7 of page 2 to glyph 3 of page 4, page 2 runs from 7 to its last
  // glyph, page 3 is taken whole and page 4 gives 0 to 3.
  const std::int64_t last = page == textSelection.endPage ? textSelection.endGlyph : std::int64_t(m->glyphs.size()) - 1;
  std::size_t lo = 0, hi = 0;
  // The order test is needed because glyph_span accepts a reversed range: first 5 and last 3 make
  // a count of -1, which it would read as glyphs 3 to 5.
  if (last < first || !glyph_span(Range{first, last - first + 1}, &lo, &hi)) return out;
  const CanvasOfPage canvas = canvas_of_page(*pdfDoc, pagePlacements[std::size_t(page)]);
  for (const auto& box : glyph_range_boxes(*m, lo, hi)) out.push_back(canvas.box(box));
  return out;
}

Rect Document::textBlockRectIfRead(std::int64_t page, std::int64_t glyph, bool pastEndNone, bool* pending) {
  if (pending) *pending = false;
  if (!documentMutex || glyph < 0) return {};
  std::lock_guard lock(*documentMutex);
  const PageTextModel* m = glyphTableIfRead(page, pending);
  // pastEndNone decides what a glyph index at or past the end means: an empty rectangle, or
  // whatever block text_block_at gives for it.
  if (!m || m->glyphs.empty() || (pastEndNone && std::size_t(glyph) >= m->glyphs.size())) return {};
  const TextBlockInfo info = text_block_at(*m, std::size_t(glyph));
  return canvas_of_page(*pdfDoc, pagePlacements[std::size_t(page)]).box({info.xmin, info.ymin, info.xmax, info.ymax});
}

bool Document::caretAtPoint(double x, double y, std::int64_t* page, std::int64_t* caret) {
  if (!documentMutex) return false;
  std::lock_guard lock(*documentMutex);
  if (!pdfDoc) return false;
  const int at = pdfp::placement_at_point(pagePlacements, x, y);
  double px = 0, py = 0;
  const PageTextModel* m = model_under(*this, at, x, y, &px, &py);
  if (!m) return false;
  // Asks for the nearest glyph, so a point in a margin still gets a caret. If none is found the
  // caret is 0 and the call succeeds all the same, unlike selectionAnchorAtPoint.
  const std::int64_t g = m->glyphAt(px, py, true);
  if (page) *page = at;
  if (caret) *caret = g < 0 ? 0 : g + (caret_goes_after(m->glyphs[std::size_t(g)], px, py) ? 1 : 0);
  return true;
}

bool Document::selectionAnchorAtPoint(double x, double y, std::int64_t* page, std::int64_t* glyph,
                                      std::int64_t* caret) {
  if (!documentMutex) return false;
  std::lock_guard lock(*documentMutex);
  return caret_glyph_under(*this, x, y, page, glyph, caret);
}

bool Document::glyphAtCanvasPoint(double x, double y, std::int64_t* page, std::int64_t* glyph, bool nearest) {
  if (!documentMutex) return false;
  std::lock_guard lock(*documentMutex);
  if (!pdfDoc) return false;
  int at = pdfp::placement_at_point(pagePlacements, x, y);
  if (at < 0 && nearest) {
    double best = 0;
    for (std::size_t i = 0; i < pagePlacements.size(); ++i) {
      const pdfp::PagePlacement& p = pagePlacements[i];
      // Outside the slots, vertical distance weighs a thousand times more than horizontal. A page
      // 300 units to the side at the same height scores 300 and beats one 2 units above or below,
      // which scores 2000. On a tie the earlier page stays.
      const double score = 1000 * gap_to(y, p.slot_y, p.slot_y + p.slot_height) +
                           gap_to(x, p.slot_x, p.slot_x + p.slot_width);
      if (at < 0 || score < best) {
        at = int(i);
        best = score;
      }
    }
  }
  double px = 0, py = 0;
  const PageTextModel* m = model_under(*this, at, x, y, &px, &py);
  if (!m) return false;
  // `nearest` acts twice: above it picks a page for a point between slots, here it lets the model
  // return a glyph the point does not touch.
  const std::int64_t g = m->glyphAt(px, py, nearest);
  if (g < 0) return false;
  if (page) *page = at;
  if (glyph) *glyph = g;
  return true;
}

bool Document::caretGlyphAtPoint(double x, double y, std::int64_t* page, std::int64_t* glyph) {
  if (!documentMutex) return false;
  std::lock_guard lock(*documentMutex);
  return caret_glyph_under(*this, x, y, page, glyph, nullptr);
}

// -- Text

std::optional<std::string> Document::textOfRange(std::int64_t page, Range range, std::int64_t* missing) {
  // Zeroed before any early return, so the caller can read the count even when no text comes back.
  // It counts the glyphs in the range that have no text of their own.
  if (missing) *missing = 0;
  std::size_t lo = 0, hi = 0;
  if (!documentMutex || !glyph_span(range, &lo, &hi)) return std::nullopt;
  std::lock_guard lock(*documentMutex);
  const PageTextModel* m = table_of(*this, page);
  if (!m || m->glyphs.empty()) return std::nullopt;
  if (missing)
    for (std::size_t i = lo; i <= hi && i < m->glyphs.size(); ++i)
      if (m->glyphs[i].text.empty()) ++*missing;
  std::string text = text_of_range(*m, lo, hi);
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> Document::textOfPages(const std::vector<int>& pageIds, const std::set<std::string>& objectIds,
                                                 std::int64_t* missing) {
  if (missing) *missing = 0;
  if (!documentMutex) return std::nullopt;
  std::lock_guard lock(*documentMutex);
  if (!pdfDoc) return std::nullopt;
  // An empty objectIds set means no filter: the pages' whole text is returned.
  return text_of_pages(*pdfDoc, pageIds, objectIds, missing);
}

std::optional<std::string> Document::pageText(std::int64_t page, std::int64_t* missing) {
  if (missing) *missing = 0;
  if (page < 0 || std::size_t(page) >= pagePlacements.size()) return std::nullopt;
  // Turns the placement's position into a page record id, which is what textOfPages expects.
  return textOfPages({pagePlacements[std::size_t(page)].page}, {}, missing);
}

std::optional<std::string> Document::copySelectedObjects(std::int64_t* missing) {
  if (missing) *missing = 0;
  if (!documentMutex) return std::nullopt;
  std::vector<std::string> ids;
  {
    // The lock covers just the reading of the selection and ends with this block, as
    // text_of_objects takes the mutex again through textOfPages. The ids are copied out, so no
    // node pointer is used after it.
    std::lock_guard lock(*documentMutex);
    if (!pdfDoc || !scene) return std::nullopt;
    for (std::uint64_t id : scene->selection) {
      const svgscene::Node* node = scene->find(id);
      if (!node || !node->is_element()) continue;
      std::string oid = svgscene::attr_value(*node, "data-pdf-oid");
      if (!oid.empty()) ids.push_back(std::move(oid));
    }
  }
  if (ids.empty()) return std::nullopt;
  return text_of_objects(*this, ids, missing);
}

// -- Free helpers

std::optional<std::string> text_of_pages(const pdfm::Doc& doc, const std::vector<int>& pageIds,
                                         const std::set<std::string>& objectIds, std::int64_t* missing) {
  // Adds to *missing without resetting it, so a caller must zero it first. Ids outside the page
  // list are skipped, and pages without glyphs leave no blank line, since the newline is written
  // only ahead of further text.
  std::string out;
  for (int id : pageIds) {
    if (id < 0 || std::size_t(id) >= doc.model.pages.size()) continue;
    const PageTextModel model = build_page_text_model(doc, id);
    if (missing)
      for (const TextGlyph& g : model.glyphs)
        if (g.text.empty()) ++*missing;
    const PageTextModel* source = &model;
    PageTextModel reduced;
    if (!objectIds.empty()) {
      // Only the named objects' glyphs, one copied run per stretch of one object; without lines
      // word gaps fall back to their size-based threshold.
      reduced.page = model.page;
      reduced.styles = model.styles;
      for (const TextGlyph& g : model.glyphs) {
        if (g.run >= model.runs.size() || !objectIds.count(model.runs[g.run].oid)) continue;
        if (reduced.runs.empty() || reduced.runs.back().oid != model.runs[g.run].oid)
          reduced.runs.push_back(model.runs[g.run]);
        // The copied glyph still carries its run number from the full model, so it is pointed at
        // the run just added or continued. Glyphs of objects A A B A give three runs and the
        // numbers 0 0 1 2.
        reduced.glyphs.push_back(g);
        reduced.glyphs.back().run = reduced.runs.size() - 1;
      }
      source = &reduced;
    }
    if (source->glyphs.empty()) continue;
    if (!out.empty()) out.push_back('\n');
    out += text_of_range(*source, 0, source->glyphs.size() - 1);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> text_of_objects(Document& document, const std::vector<std::string>& objectIds,
                                           std::int64_t* missing) {
  if (missing) *missing = 0;
  std::set<std::string> ids;
  // A set, so each page is read once and the text comes out in rising page order, whatever the
  // order of the ids.
  std::set<int> pages;
  for (const std::string& oid : objectIds) {
    const std::size_t slash = oid.find('/');
    if (oid.size() <= 2 || oid[0] != 'p' || slash == std::string::npos) continue;
    ids.insert(oid);
    // The page index between "p" and the slash: its leading digits, 0 without any.
    std::int64_t page = 0;
    // "p12/5" gives page 12. The loop stops as soon as the number exceeds an int, which prevents
    // overflow on a long row of digits, and such a page is then left out.
    for (std::size_t i = 1; i < slash && oid[i] >= '0' && oid[i] <= '9'; ++i) {
      page = page * 10 + (oid[i] - '0');
      if (page > std::numeric_limits<int>::max()) break;
    }
    if (page <= std::numeric_limits<int>::max()) pages.insert(int(page));
  }
  // Needed before the call: an empty set would mean no filter there and would return text of
  // objects nobody asked for.
  if (ids.empty()) return std::nullopt;
  return document.textOfPages(std::vector<int>(pages.begin(), pages.end()), ids, missing);
}

// Keeps ASCII letters, lowered, and digits, and drops every other byte, so "Page-No. 7" and "page
// no 7" both become "pageno7". Text with no such characters gives an empty key. The ranges are
// compared directly, so the locale has no effect.
std::string label_key(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch >= 'A' && ch <= 'Z') {
      out.push_back(char(ch - 'A' + 'a'));
    } else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace velo
