// Adding annotations through the document, and what every annotation operation shares: the
// finishing step, the page's top-down space, colours, class names, dates, the note colour
// preference and the text-box font lookup.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "document/annotations.h"
#include "edit/annotations/note_edit.h"
#include "edit/annotations/text_box.h"
#include "foundation/log.h"
#include "foundation/seams.h"
#include "pdf/model/pdf_string.h"
#include "writeback/writeback.h"

namespace velo {

namespace {

// The dash is spelled as its UTF-8 bytes, so the logged text does not depend on how the compiler
// reads the source encoding.
constexpr const char* kAnnotDash = " \xE2\x80\x94 ";

void annot_refusal(const char* head, const std::string& message) { log_line(std::string(head) + kAnnotDash + message); }

std::once_flag font_lookup_once;

// Pulls a top-down corner back so that a w x h icon fits on the shown page.
double icon_clamp(double v, double limit, double size) {
  // Written as a negated comparison so that NaN lands on 0 together with negative values.
  if (!(v > 0)) v = 0;
  // With a limit of 612 and a size of 20, a corner at 605 moves back to 592. When the page is
  // smaller than the icon, limit - size is negative and the corner stays at 0, so the icon
  // overhangs the far edge, not the near one.
  if (v > limit - size) v = limit - size < 0 ? 0 : limit - size;
  return v;
}

// Accepts both letter cases; -1 marks any other character, which callers must test before using
// the value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// -- Shared services

void lumo_install_pdf_font_lookup() {
  // Both font checking and adding a text box come through here, possibly from different threads;
  // the once flag lets the lookup be set a single time, and later callers wait until it is in
  // place.
  std::call_once(font_lookup_once, [] { pdfm::set_font_program_lookup(pdfm::installed_fonts_lookup()); });
}

// An empty optional means the family raised no problem; otherwise the text says what is wrong. The
// lookup has to be installed first because the check runs in the engine that uses it.
std::optional<std::string> resolve_text_box_font(const std::string& family) {
  lumo_install_pdf_font_lookup();
  std::string problem = pdfm::text_box_font_problem(family);
  if (problem.empty()) return std::nullopt;
  return problem;
}

std::string rgb_to_hex(double r, double g, double b) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "#";
  for (double v : {r, g, b}) {
    // Clamping keeps the byte within 0 to 255, so both digit indexes below stay inside the table.
    // For example 0.5 gives 127.5, rounds to 128 and is written as 80.
    v = std::max(std::min(v, 1.0), 0.0);
    // NaN passes through the min and max above unchanged, since comparisons with it are false; it
    // must become 0 before the conversion to int, which is undefined for NaN.
    if (!(v == v)) v = 0;
    const int byte = static_cast<int>(std::round(v * 255));
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

std::string annotation_class_name(int cls) {
  // The position in this table is the class number, so the order must not change; numbers outside
  // 0 to 5 get the general name.
  static const char* const names[] = {"note", "sound", "stamp", "markup", "textMarkup", "textBox"};
  return cls >= 0 && cls <= 5 ? names[cls] : "annotation";
}

std::vector<pdfm::AnnotRecord> listed_other_annotations(const pdfm::Doc& doc, int record,
                                                        const std::function<bool()>& point) {
  std::vector<pdfm::AnnotRecord> out = pdfm::list_other_annotations(doc, record, point);
  std::erase_if(out, [](const pdfm::AnnotRecord& a) { return !pdfm::listed_on_its_own(a.subtype); });
  return out;
}

std::string pdf_date_now() { return pdfm::pdf_date_now(); }

// Starts from yellow and replaces it only when the whole preference parses as # and six hex
// digits, so a malformed value never gives a half-read colour. "#FF8000" gives 1, about 0.502 and
// 0. Each output pointer may be null.
void default_note_color(double* r, double* g, double* b) {
  double c[3] = {1, 1, 0};
  const std::optional<std::string> value = read_preference("LUMOPdfNoteColor");
  if (value && value->size() == 7 && (*value)[0] == '#') {
    int d[6];
    bool ok = true;
    // The first bad digit stops further parsing and leaves later entries of d unset, which is why
    // d is read only when ok holds.
    for (int i = 0; i < 6; ++i) ok = ok && (d[i] = hex_digit((*value)[std::size_t(i) + 1])) >= 0;
    if (ok)
      for (int i = 0; i < 3; ++i) c[i] = (d[2 * i] * 16 + d[2 * i + 1]) / 255.0;
  }
  if (r) *r = c[0];
  if (g) *g = c[1];
  if (b) *b = c[2];
}

// Takes a page record, an index into the model's pages, not a position in the page order. A record
// out of range gives a default-constructed frame.
PageFrame page_frame(const pdfm::Doc& doc, int pageRecord) {
  PageFrame frame;
  if (pageRecord < 0 || std::size_t(pageRecord) >= doc.model.pages.size()) return frame;
  frame.toTopDown = pdfp::page_matrix(doc, pageRecord);
  const auto size = pdfp::page_display_size(doc.model.pages[std::size_t(pageRecord)]);
  frame.width = size.first;
  frame.height = size.second;
  return frame;
}

// Solves the page matrix backwards for one point. On an upright page 792 high (a 1, d -1, f 792),
// the top-down point (100, 92) gives u 100, v -700 and det -1, hence (100, 700) in PDF space. On
// failure the outputs are left untouched.
bool top_down_to_pdf(const PageFrame& frame, double x, double y, double* pdfX, double* pdfY) {
  const Matrix& m = frame.toTopDown;
  const double det = m.a * m.d - m.b * m.c;
  // A determinant near zero cannot be inverted; the negated form also turns away NaN.
  if (!(std::fabs(det) >= 1e-12)) return false;
  const double u = x - m.e, v = y - m.f;
  *pdfX = (u * m.d - v * m.c) / det;
  *pdfY = (v * m.a - u * m.b) / det;
  return true;
}

// The vertical flip and any page turn can swap which corner is lower or further left, so the
// mapped corners are sorted again into minimum and maximum.
bool top_down_box_to_pdf(const PageFrame& frame, double x0, double y0, double x1, double y1, pdfm::Rect4* out) {
  double ax = 0, ay = 0, bx = 0, by = 0;
  if (!top_down_to_pdf(frame, x0, y0, &ax, &ay) || !top_down_to_pdf(frame, x1, y1, &bx, &by)) return false;
  *out = {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
  return true;
}

// Mapping two opposite corners is enough while the page is turned in quarter turns, because its
// sides then stay parallel to the axes.
Rect pdf_rect_to_top_down(const PageFrame& frame, const std::array<double, 4>& rect) {
  const Matrix& m = frame.toTopDown;
  const double x0 = m.map_x(rect[0], rect[1]), y0 = m.map_y(rect[0], rect[1]);
  const double x1 = m.map_x(rect[2], rect[3]), y1 = m.map_y(rect[2], rect[3]);
  return Rect{std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
}

bool clipped_area_to_pdf(const PageFrame& frame, const Rect& area, pdfm::Rect4* out) {
  // Both edges are clipped separately, so the box loses what hangs off the page instead of being
  // shifted onto it: x -10 with width 50 becomes 0 to 40. Icons are treated differently and are
  // moved whole.
  const double W = frame.width, H = frame.height;
  const double x0 = std::max(0.0, std::min(area.x, W)), x1 = std::max(0.0, std::min(area.x + area.width, W));
  const double top = std::max(0.0, std::min(area.y, H)), bottom = std::max(0.0, std::min(area.y + area.height, H));
  if (!top_down_box_to_pdf(frame, x0, top, x1, bottom, out)) return false;
  // An area clipped to nothing stays empty, whichever PDF axis it lies along, for the engine to
  // refuse, rather than growing by rounding.
  if (x1 <= x0 || bottom <= top) *out = {out->x0, out->y0, out->x0, out->y0};
  return true;
}

pdfm::TextBoxStyle text_box_style_of(double size, double r, double g, double b, bool outlined, double outlineR,
                                     double outlineG, double outlineB, const std::string& family, int alignment) {
  pdfm::TextBoxStyle style;
  style.size = size;
  style.color = {r, g, b};
  style.outline = outlined;
  style.outline_color = {outlineR, outlineG, outlineB};
  style.family = family;
  // An alignment outside 0 to 2 falls back to 0.
  style.align = alignment >= 0 && alignment <= 2 ? std::uint32_t(alignment) : 0;
  return style;
}

// -- Finishing

int Document::pageOrderRecord(std::int64_t page) const {
  // Turns a position in the page order into a page record, or -1 without a document or for a
  // position out of range. It takes no lock itself; the adds call it while holding the document
  // mutex.
  if (!pdfDoc || page < 0 || std::uint64_t(page) >= pdfDoc->model.page_order.size()) return -1;
  return pdfDoc->model.page_order[std::size_t(page)];
}

void Document::finishPageChange(const std::string& label, int pageRecord) {
  finishPageChanges(label, std::vector<int>{pageRecord});
}

// Call this with the document mutex released, after the edit is in the journal, because it takes
// that mutex itself and judges the change by the latest step.
void Document::finishPageChanges(const std::string& label, const std::vector<int>& pageRecords) {
  // An annotation lives on its own page: the records name every page it changed. A step that
  // changed nothing but annotations leaves the pages' content as it was.
  PagesNamed named = PagesNamed::all;
  if (pdfDoc && documentMutex) {
    std::lock_guard lock(*documentMutex);
    const pdfm::Journal& journal = pdfDoc->journal();
    // The cursor counts applied steps, so the step just made sits at cursor - 1. A cursor of 0 or
    // one past the journal leaves the change named as touching everything.
    if (journal.cursor > 0 && std::size_t(journal.cursor) <= journal.steps.size()) {
      const pdfm::JournalStep& step = journal.steps[std::size_t(journal.cursor) - 1];
      if (pdfp::annotations_only(step, nullptr)) {
        named = PagesNamed::annotations;
        // Kept for the steps still in the journal: the oldest go first past its length.
        constexpr std::size_t kKept = 4096;
        if (annotationSteps.size() >= kKept) annotationSteps.erase(annotationSteps.begin());
        // Keyed by the step's serial rather than its place in the journal, so the pages can be
        // found again for that same step.
        annotationSteps[step.serial] = pageRecords;
      }
    }
  }
  // Runs after the lock's scope has closed.
  finishPageOperation(true, std::string(), label, pageRecords, named);
}

void Document::finishDocumentChange(const std::string& label) {
  // The generation rises before the callback, so a listener that reads it sees the new value.
  ++changeGeneration;
  if (onModelChanged) onModelChanged(label, false);
}

// -- Adds

namespace {

// The end of every add: the finishing step and the object number, or the refusal logged and 0.
std::int64_t settle_add(Document& doc, const pdfm::MarkupResult& result, int record, const char* head) {
  if (!result.ok) {
    annot_refusal(head, result.error);
    return 0;
  }
  // Finishing happens only for a successful add, and it locks the document again, so every add
  // closes its own lock scope before coming here.
  doc.finishPageChange(result.label, record);
  return result.object_number;
}

// The PDF rectangle of an icon whose shown top-left corner is asked at (x, y), kept on the page.
// A turned page shows the icon turned, so the icon's shown size is exchanged.
bool icon_rect(const pdfm::Doc& doc, int record, double x, double y, double w, double h, pdfm::Rect4* out) {
  const PageFrame frame = page_frame(doc, record);
  // The record indexes the pages unchecked here, so callers must rule out -1 first.
  const int rotation = doc.model.pages[std::size_t(record)].rotation;
  // A 150 by 38 stamp on a page turned by 90 takes up 38 by 150 as shown; the clamping below has
  // to use those exchanged sizes.
  const double sw = rotation % 180 ? h : w, sh = rotation % 180 ? w : h;
  x = icon_clamp(x, frame.width, sw);
  y = icon_clamp(y, frame.height, sh);
  return top_down_box_to_pdf(frame, x, y, x + sw, y + sh, out);
}

}  // namespace

// Returns the new object's number, or 0 when nothing was added. Empty text is accepted here,
// unlike an empty stamp label or text box.
std::int64_t Document::addNoteOnPage(std::int64_t page, double x, double y, const std::string& text) {
  if (!pdfDoc || !documentMutex) return 0;
  double r = 1, g = 1, b = 0;
  default_note_color(&r, &g, &b);
  pdfm::MarkupResult result;
  int record = -1;
  {
    std::lock_guard lock(*documentMutex);
    record = pageOrderRecord(page);
    pdfm::Rect4 rect;
    // The record test must come first, as icon_rect indexes the page with it. This early return
    // logs nothing; only a refusal from the engine is logged.
    if (record < 0 || !icon_rect(*pdfDoc, record, x, y, 20, 20, &rect)) return 0;
    result = pdfm::add_note(*pdfDoc, record, rect, user_display_name(), text, pdf_date_now(), false, r, g, b);
  }
  return settle_add(*this, result, record, "PDF CO-700: add note refused");
}

std::int64_t Document::addSoundOnPage(std::int64_t page, double x, double y, const std::string& samples, double rate,
                                      int channels, int bits, bool isSigned) {
  if (!pdfDoc || !documentMutex || samples.empty()) return 0;
  pdfm::MarkupResult result;
  int record = -1;
  {
    std::lock_guard lock(*documentMutex);
    record = pageOrderRecord(page);
    pdfm::Rect4 rect;
    if (record < 0 || !icon_rect(*pdfDoc, record, x, y, 20, 20, &rect)) return 0;
    // The last argument is the PDF name for the sample encoding: Signed for two's complement
    // values, Raw for unsigned ones.
    result = pdfm::add_sound(*pdfDoc, record, rect, user_display_name(), pdf_date_now(), samples, rate, channels, bits,
                             isSigned ? "/Signed" : "/Raw");
  }
  return settle_add(*this, result, record, "PDF CO-702: add sound refused");
}

std::int64_t Document::addStampOnPage(std::int64_t page, double x, double y, const std::string& name,
                                      const std::string& label, double r, double g, double b) {
  // Only the label must be non-empty; the name is passed on as given.
  if (!pdfDoc || !documentMutex || label.empty()) return 0;
  pdfm::MarkupResult result;
  int record = -1;
  {
    std::lock_guard lock(*documentMutex);
    record = pageOrderRecord(page);
    pdfm::Rect4 rect;
    if (record < 0 || !icon_rect(*pdfDoc, record, x, y, 150, 38, &rect)) return 0;
    result = pdfm::add_stamp(*pdfDoc, record, rect, name, label, user_display_name(), pdf_date_now(), r, g, b);
  }
  return settle_add(*this, result, record, "PDF CO-703: add stamp refused");
}

// Shared path for shapes given by two canvas points. Here page indexes the placements, not the
// page order used by notes, sounds, stamps and text boxes. The callback runs with the document
// mutex held, so it should only make the edit and leave finishing to this method.
std::int64_t Document::addMarkupOnPage(
    std::int64_t page, double x1, double y1, double x2, double y2,
    const std::function<pdfm::MarkupResult(int, double, double, double, double)>& add) {
  if (!pdfDoc || !documentMutex || !add) return 0;
  pdfm::MarkupResult result;
  int record = -1;
  {
    std::lock_guard lock(*documentMutex);
    if (page < 0 || std::uint64_t(page) >= pagePlacements.size()) return 0;
    record = pagePlacements[std::size_t(page)].page;
    double ax = 0, ay = 0, bx = 0, by = 0;
    if (!canvasToPage(page, x1, y1, &ax, &ay) || !canvasToPage(page, x2, y2, &bx, &by)) return 0;
    // The points are handed over in the order they were given, unsorted, so each shape decides
    // whether their order matters.
    result = add(record, ax, ay, bx, by);
  }
  return settle_add(*this, result, record, "PDF CO-704: markup refused");
}

std::int64_t Document::addSquareOnPage(std::int64_t page, double x1, double y1, double x2, double y2, double r,
                                       double g, double b, double width) {
  // Capturing by reference is sound because the callback is run before addMarkupOnPage returns.
  return addMarkupOnPage(page, x1, y1, x2, y2, [&](int record, double ax, double ay, double bx, double by) {
    // A drag may go in any direction, so the corners are sorted into a proper rectangle.
    const pdfm::Rect4 rect{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    return pdfm::add_square(*pdfDoc, record, rect, r, g, b, width);
  });
}

std::int64_t Document::addCircleOnPage(std::int64_t page, double x1, double y1, double x2, double y2, double r,
                                       double g, double b, double width) {
  return addMarkupOnPage(page, x1, y1, x2, y2, [&](int record, double ax, double ay, double bx, double by) {
    const pdfm::Rect4 rect{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    return pdfm::add_circle(*pdfDoc, record, rect, r, g, b, width);
  });
}

std::int64_t Document::addLineOnPage(std::int64_t page, double x1, double y1, double x2, double y2, double r, double g,
                                     double b, double width) {
  return addMarkupOnPage(page, x1, y1, x2, y2, [&](int record, double ax, double ay, double bx, double by) {
    // The end points keep their order, unlike the sorted corners of a square or circle, as sorting
    // would turn some lines onto the other diagonal.
    return pdfm::add_line(*pdfDoc, record, ax, ay, bx, by, r, g, b, width);
  });
}

std::int64_t Document::addInkOnPage(std::int64_t page, const std::vector<Point>& points, double r, double g, double b,
                                    double width) {
  // A stroke needs at least two points.
  if (!pdfDoc || !documentMutex || points.size() < 2) return 0;
  pdfm::MarkupResult result;
  int record = -1;
  {
    std::lock_guard lock(*documentMutex);
    if (page < 0 || std::uint64_t(page) >= pagePlacements.size()) return 0;
    record = pagePlacements[std::size_t(page)].page;
    std::vector<std::pair<double, double>> pdf;
    pdf.reserve(points.size());
    for (const Point& p : points) {
      double u = 0, v = 0;
      // One point that cannot be mapped gives up the whole stroke, before the document has been
      // touched.
      if (!canvasToPage(page, p.x, p.y, &u, &v)) return 0;
      pdf.emplace_back(u, v);
    }
    result = pdfm::add_ink(*pdfDoc, record, pdf, r, g, b, width);
  }
  return settle_add(*this, result, record, "PDF CO-704: ink refused");
}

std::int64_t Document::addTextBoxOnPage(std::int64_t page, Rect box, const std::string& text, double size, double r,
                                        double g, double b, bool outlined, double outlineR, double outlineG,
                                        double outlineB, const std::string& family, int alignment,
                                        std::optional<std::string>* error) {
  // Cleared first, so a message from an earlier call cannot linger. The early returns below give 0
  // with no message, so a caller cannot take an empty error as success.
  if (error) error->reset();
  if (!pdfDoc || !documentMutex || text.empty()) return 0;
  // Must precede add_text_box, so the engine can look up installed fonts while building the box.
  lumo_install_pdf_font_lookup();
  pdfm::MarkupResult result;
  int record = -1;
  {
    std::lock_guard lock(*documentMutex);
    record = pageOrderRecord(page);
    pdfm::Rect4 rect;
    // The box is in top-down page space and is clipped to the page, whereas squares, circles,
    // lines and ink arrive in canvas space.
    if (record < 0 || !clipped_area_to_pdf(page_frame(*pdfDoc, record), box, &rect)) return 0;
    const pdfm::TextBoxStyle style =
        text_box_style_of(size, r, g, b, outlined, outlineR, outlineG, outlineB, family, alignment);
    result = pdfm::add_text_box(*pdfDoc, record, rect, text, style);
  }
  // The engine's reason goes to the caller here, since settle_add only logs it and returns 0.
  if (!result.ok && error) *error = result.error;
  return settle_add(*this, result, record, "PDF CO-1561: add text box refused");
}

}  // namespace velo
