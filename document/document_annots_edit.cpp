// Changing and removing annotations through the document. Each operation finds the annotation
// again in a fresh read of its page, so a stale object number is refused rather than applied
// to whatever took its place.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "document/annotations.h"
#include "edit/annotations/note_edit.h"
#include "edit/annotations/restyle.h"
#include "edit/annotations/text_box.h"
#include "foundation/log.h"

namespace velo {

namespace {

// Applies deletes, moves, resizes, recolours and text edits to one annotation, addressed by page
// index and object number. The editing methods share one path: under the document mutex they turn
// the page into a record, look up the row and hand it to a pdfm function, then release the mutex
// and let settle_edit finish or refuse. The record and the result are therefore declared outside
// the locked block. recolorAnnotation changes nothing itself; it reads the annotation's kind, lets
// go of the mutex and passes the work to the method for that kind, which locks and looks up again.
constexpr const char* kEditDash = " \xE2\x80\x94 ";

void edit_refusal(const char* head, const std::string& message) { log_line(std::string(head) + kEditDash + message); }

// A null `error` is accepted, so callers with no use for the reason need no check of their own.
void set_error(std::optional<std::string>* error, const std::string& text) {
  if (error) *error = text;
}

// The end of every edit: the finishing step, or the refusal logged (and given to `error`).
bool settle_edit(Document& doc, bool ok, const std::string& message, std::optional<std::string>* error,
                 const char* head, const std::string& label, int record) {
  // A refused edit must not reach finishPageChange: the reason goes to the caller and the log, and
  // no label is passed on for it.
  if (!ok) {
    set_error(error, message);
    edit_refusal(head, message);
    return false;
  }
  // Takes the page's record, not the page index the caller passed in. The callers in this file
  // have released the document mutex by now.
  doc.finishPageChange(label, record);
  return true;
}

// The pointer returned points into `rows`, so the vector must outlive it; passing a temporary
// would leave it dangling. If a number occurs twice the first row wins, and null means no match.
template <typename Row>
const Row* row_numbered(const std::vector<Row>& rows, std::int64_t objNum) {
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.object_number == objNum; });
  return it == rows.end() ? nullptr : &*it;
}

// A displacement on the canvas as one in PDF space; false for a singular page matrix.
bool canvas_delta_to_pdf(const Matrix& m, double dx, double dy, double* px, double* py) {
  // Only the linear part of the matrix is inverted, since a displacement is not affected by the
  // translation. With a = 2, d = -2 and b = c = 0, det is -4, and a canvas move of (10, 6) becomes
  // (-20 / -4, 12 / -4) = (5, -3): right stays right, and down on the canvas is negative in y.
  const double det = m.a * m.d - m.b * m.c;
  // Written as a negated >= so that a NaN determinant is refused too; a plain < would let it
  // through. The outputs are left untouched on failure.
  if (!(std::fabs(det) >= 1e-9)) return false;
  *px = (m.d * dx - m.c * dy) / det;
  *py = (m.a * dy - m.b * dx) / det;
  return true;
}

}  // namespace

bool Document::deleteAnnotation(std::int64_t page, std::int64_t objNum) {
  if (!pdfDoc || !documentMutex) return false;
  int record = -1;
  std::string error;
  bool ok = false;
  {
    std::lock_guard lock(*documentMutex);
    record = pageOrderRecord(page);
    // The early returns in this method leave without a log line or a finishing step, as nothing
    // has been attempted on the annotation yet.
    if (record < 0) return false;
    const std::vector<pdfm::AnnotRecord> records = pdfm::list_annotations(*pdfDoc, record);
    const pdfm::AnnotRecord* a = row_numbered(records, objNum);
    // What the list shows beside the editor's families can be deleted as well.
    const std::vector<pdfm::AnnotRecord> others = a ? std::vector<pdfm::AnnotRecord>() : listed_other_annotations(*pdfDoc, record);
    // `a` may point into either vector, so both have to stay in scope until the delete call has
    // used it. The second list is read only when the first has no match.
    if (!a) a = row_numbered(others, objNum);
    if (!a) return false;
    ok = pdfm::delete_annotation(*pdfDoc, record, *a, &error);
  }
  // With no `error` to fill, the reason for a refusal goes to the log alone and the caller sees
  // just false.
  return settle_edit(*this, ok, error, nullptr, "PDF CO-759: delete annotation refused", "Delete Annotation", record);
}

bool Document::moveAnnotation(std::int64_t page, std::int64_t objNum, double dx, double dy) {
  if (!pdfDoc || !documentMutex) return false;
  int record = -1;
  pdfm::MarkupResult result;
  {
    std::lock_guard lock(*documentMutex);
    record = pageOrderRecord(page);
    if (record < 0) return false;
    double px = 0, py = 0;
    // The move is a difference between two canvas points, so the page's placement on the canvas
    // cancels out and the page matrix is enough. A matrix that cannot be inverted ends the move
    // before the annotations are read.
    if (!canvas_delta_to_pdf(pdfp::page_matrix(*pdfDoc, record), dx, dy, &px, &py)) return false;
    const std::vector<pdfm::AnnotRecord> records = pdfm::list_annotations(*pdfDoc, record);
    const pdfm::AnnotRecord* a = row_numbered(records, objNum);
    // What the canvas selects beside the editor's families moves with the pointer as well.
    const std::vector<pdfm::AnnotRecord> others = a ? std::vector<pdfm::AnnotRecord>() : listed_other_annotations(*pdfDoc, record);
    if (!a) a = row_numbered(others, objNum);
    if (!a) return false;
    result = pdfm::move_annotation(*pdfDoc, record, *a, px, py);
  }
  // The label comes from the move's own result, unlike the fixed one used for deleting.
  return settle_edit(*this, result.ok, result.error, nullptr, "PDF CO-1223: move annotation refused", result.label,
                     record);
}

// Takes the new box in canvas coordinates and converts two opposite corners to page space. Here
// `page` indexes pagePlacements directly, hence the check for a negative value before the cast to
// unsigned.
bool Document::resizeAnnotation(std::int64_t page, std::int64_t objNum, Rect box) {
  if (!pdfDoc || !documentMutex || page < 0) return false;
  int record = -1;
  pdfm::MarkupResult result;
  {
    std::lock_guard lock(*documentMutex);
    // The bound is checked under the mutex, in the same hold as the indexing that relies on it.
    if (std::uint64_t(page) >= pagePlacements.size()) return false;
    record = pagePlacements[std::size_t(page)].page;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const Matrix m = pdfp::page_matrix(*pdfDoc, record);
    // Refuses a singular or NaN page matrix before the canvas corners are converted back through
    // it.
    if (!(std::fabs(m.a * m.d - m.b * m.c) >= 1e-9)) return false;
    // The corners are passed on as converted, not sorted: where the page matrix flips y, the box's
    // top edge gives the larger page y, so y0 can exceed y1.
    if (!canvasToPage(page, box.x, box.y, &x0, &y0) ||
        !canvasToPage(page, box.x + box.width, box.y + box.height, &x1, &y1))
      return false;
    const std::vector<pdfm::AnnotRecord> records = pdfm::list_annotations(*pdfDoc, record);
    const pdfm::AnnotRecord* a = row_numbered(records, objNum);
    // There is no second lookup in the other listed annotations here, so some that can be moved or
    // deleted are not resizable.
    if (!a) return false;
    result = pdfm::resize_annotation(*pdfDoc, record, *a, x0, y0, x1, y1);
  }
  return settle_edit(*this, result.ok, result.error, nullptr, "PDF CO-1251: resize annotation refused", result.label,
                     record);
}

// Chooses the recolouring by the annotation's kind. `fill` asks for the interior instead of the
// stroke and matters only to squares and circles.
bool Document::recolorAnnotation(std::int64_t page, std::int64_t objNum, double r, double g, double b, bool fill,
                                 std::optional<std::string>* error) {
  // Clears a reason left from an earlier call, so a value in `error` afterwards belongs to this
  // one.
  if (error) error->reset();
  if (!pdfDoc || !documentMutex || objNum <= 0) {
    set_error(error, "pdf: no annotation is selected");
    return false;
  }
  // Kind and shape are copied out as plain numbers because the rows they come from are destroyed
  // with the locked block.
  int cls = -1;
  int shape = -1;
  {
    std::lock_guard lock(*documentMutex);
    const int record = pageOrderRecord(page);
    if (record < 0) {
      set_error(error, "pdf: page index out of range");
      return false;
    }
    const std::vector<pdfm::AnnotRecord> records = pdfm::list_annotations(*pdfDoc, record);
    const pdfm::AnnotRecord* a = row_numbered(records, objNum);
    if (!a) {
      set_error(error, "pdf: the selected annotation is no longer on this page");
      return false;
    }
    cls = a->kind;
    // The general list gives only the kind; the shape needs a second read, made for drawing
    // markups alone. If no row matches, shape stays -1.
    if (cls == pdfm::AnnotMarkup) {
      const std::vector<pdfm::MarkupRow> markups = pdfm::read_markups(*pdfDoc, record);
      if (const pdfm::MarkupRow* m = row_numbered(markups, objNum)) shape = m->shape;
    }
  }
  // Runs with the mutex released, because the methods called below lock it themselves. The
  // annotation may be gone by then, which their own lookup catches.
  switch (cls) {
    case pdfm::AnnotNote:
      // setNoteColor returns only a bool, so this fixed text stands for whatever made it fail.
      if (setNoteColor(page, objNum, r, g, b)) return true;
      set_error(error, "pdf: only a note added in this session can be recoloured (save first, then reopen)");
      return false;
    case pdfm::AnnotStamp:
      set_error(error, "pdf: a stamp's colour is baked into its picture and cannot be re-authored from a swatch");
      return false;
    case pdfm::AnnotMarkup: {
      MarkupStyleChange change;
      // A fill request on another shape, such as a line, falls through to the stroke rather than
      // being refused.
      if (fill && (shape == pdfm::ShapeSquare || shape == pdfm::ShapeCircle))
        change.interior = std::vector<double>{r, g, b};
      else
        change.stroke = std::array<double, 3>{r, g, b};
      return restyleMarkup(page, objNum, change, error);
    }
    case pdfm::AnnotTextMarkup:
      return recolorTextMarkup(page, objNum, r, g, b, error);
    case pdfm::AnnotTextBox:
      set_error(error,
                "pdf: to recolour a text box, double-click it and use Edit Text Box (its text, size and colour are "
                "set together)");
      return false;
    default:
      set_error(error, "pdf: this annotation has no colour a swatch can change");
      return false;
  }
}

// Works on the current selection and always overwrites `reason` when given, leaving it empty on
// success.
bool Document::recolorSelectedAnnotation(double r, double g, double b, bool fill, std::string* reason) {
  std::optional<std::string> error;
  const bool ok = recolorAnnotation(selectedAnnotPage, selectedAnnotObject, r, g, b, fill, &error);
  if (reason) *reason = error.value_or(std::string());
  return ok;
}

bool Document::restyleMarkup(std::int64_t page, std::int64_t objNum, const MarkupStyleChange& change,
                             std::optional<std::string>* error) {
  if (error) error->reset();
  if (!pdfDoc || !documentMutex) {
    set_error(error, "pdf: no document open");
    return false;
  }
  // Each property travels with a flag saying whether it was asked for, so a change that names only
  // the stroke carries no request for width, opacity, dash or interior.
  pdfm::MarkupRestyle request;
  if (change.stroke) {
    request.set_stroke = true;
    request.stroke = *change.stroke;
  }
  if (change.interior) {
    // The interior has three meanings: absent leaves the flag unset, an empty vector asks for the
    // fill to be removed, and three components set it. Another size, such as 4, is refused before
    // the page is read.
    if (change.interior->size() == 3) {
      request.set_interior = true;
      request.interior = {(*change.interior)[0], (*change.interior)[1], (*change.interior)[2]};
    } else if (change.interior->empty()) {
      request.set_interior = true;
      request.clear_interior = true;
    } else {
      set_error(error, "pdf: interior wants 3 components, or none to remove the fill");
      return false;
    }
  }
  // The fallback of 1 only fills the field. A requested width of 1 and no width at all give the
  // same number, and the flag alone tells them apart; opacity works the same way.
  request.set_width = change.width.has_value();
  request.width = change.width.value_or(1);
  request.set_opacity = change.opacity.has_value();
  request.opacity = change.opacity.value_or(1);
  if (change.dash) {
    request.set_dash = true;
    request.dash = *change.dash;
  }
  int record = -1;
  std::string message;
  bool ok = false;
  {
    std::lock_guard lock(*documentMutex);
    record = pageOrderRecord(page);
    if (record < 0) {
      set_error(error, "pdf: page index out of range");
      return false;
    }
    const std::vector<pdfm::MarkupRow> markups = pdfm::read_markups(*pdfDoc, record);
    const pdfm::MarkupRow* m = row_numbered(markups, objNum);
    if (!m) {
      set_error(error, "pdf: no drawing markup with that object number on this page");
      return false;
    }
    ok = pdfm::restyle_markup(*pdfDoc, record, *m, request, &message);
  }
  // Passes `error` on, so a refusal from pdfm reaches the caller as well as the log.
  return settle_edit(*this, ok, message, error, "PDF: restyle markup refused", "Restyle Markup", record);
}

bool Document::recolorTextMarkup(std::int64_t page, std::int64_t objNum, double r, double g, double b,
                                 std::optional<std::string>* error) {
  if (error) error->reset();
  if (!pdfDoc || !documentMutex) {
    set_error(error, "pdf: no document open");
    return false;
  }
  int record = -1;
  std::string message;
  bool ok = false;
  {
    std::lock_guard lock(*documentMutex);
    record = pageOrderRecord(page);
    if (record < 0) {
      set_error(error, "pdf: page index out of range");
      return false;
    }
    const std::vector<pdfm::TextMarkupRow> rows = pdfm::read_text_markups(*pdfDoc, record);
    // Looks among text markup rows only, so the number of a different kind of annotation ends in
    // the error below.
    const pdfm::TextMarkupRow* row = row_numbered(rows, objNum);
    if (!row) {
      set_error(error, "pdf: no text markup with that object number on this page");
      return false;
    }
    ok = pdfm::recolour_text_markup(*pdfDoc, record, *row, r, g, b, &message);
  }
  return settle_edit(*this, ok, message, error, "PDF CO-1626: recolour text markup refused", "Recolour Text Markup",
                     record);
}

// Reports failure by its return value alone; recolorAnnotation supplies the wording when it calls
// this.
bool Document::setNoteColor(std::int64_t page, std::int64_t objNum, double r, double g, double b) {
  if (!pdfDoc || !documentMutex) return false;
  int record = -1;
  pdfm::MarkupResult result;
  {
    std::lock_guard lock(*documentMutex);
    record = pageOrderRecord(page);
    if (record < 0) return false;
    const std::vector<pdfm::NoteRow> notes = pdfm::read_notes(*pdfDoc, record);
    const pdfm::NoteRow* note = row_numbered(notes, objNum);
    if (!note) return false;
    result = pdfm::set_note_colour(*pdfDoc, record, *note, r, g, b);
  }
  return settle_edit(*this, result.ok, result.error, nullptr, "PDF CO-1255: set note colour refused", result.label,
                     record);
}

bool Document::editNote(std::int64_t page, std::int64_t objNum, const std::string& text, bool open) {
  if (!pdfDoc || !documentMutex) return false;
  int record = -1;
  pdfm::MarkupResult result;
  {
    std::lock_guard lock(*documentMutex);
    record = pageOrderRecord(page);
    if (record < 0) return false;
    const std::vector<pdfm::NoteRow> notes = pdfm::read_notes(*pdfDoc, record);
    // `note` points into `notes`, which must live until the edit call returns.
    const pdfm::NoteRow* note = row_numbered(notes, objNum);
    if (!note) return false;
    result = pdfm::edit_note(*pdfDoc, record, *note, text, open);
  }
  return settle_edit(*this, result.ok, result.error, nullptr, "PDF CO-700: edit note refused", result.label, record);
}

// Takes a complete style rather than a set of changes: there is no flag for leaving a value as it
// was, so a caller changing one has to pass the others again.
bool Document::editTextBox(std::int64_t page, std::int64_t objNum, const std::string& text, double size, double r,
                           double g, double b, bool outlined, double outlineR, double outlineG, double outlineB,
                           const std::string& family, int alignment, std::optional<std::string>* error) {
  if (error) error->reset();
  // Empty text is refused here, so this cannot be used to blank a text box. `error` has just been
  // reset and stays without a value on this path.
  if (!pdfDoc || !documentMutex || text.empty() || objNum < 1) return false;
  // Called before the mutex is taken and before the edit below.
  lumo_install_pdf_font_lookup();
  int record = -1;
  pdfm::MarkupResult result;
  {
    std::lock_guard lock(*documentMutex);
    record = pageOrderRecord(page);
    if (record < 0) return false;
    const std::vector<pdfm::TextBoxRow> boxes = pdfm::read_text_boxes(*pdfDoc, record);
    const pdfm::TextBoxRow* row = row_numbered(boxes, objNum);
    if (!row) {
      set_error(error, "that text box is no longer on this page");
      return false;
    }
    const pdfm::TextBoxStyle style =
        text_box_style_of(size, r, g, b, outlined, outlineR, outlineG, outlineB, family, alignment);
    result = pdfm::edit_text_box(*pdfDoc, record, *row, text, style);
  }
  return settle_edit(*this, result.ok, result.error, error, "PDF CO-1561: edit text box refused", result.label, record);
}

}  // namespace velo
