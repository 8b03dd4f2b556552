// Edit steps of the annotations: shapes, ink and text markup added, text markup removed, and
// annotations deleted, moved and resized. Pages count from 1; colours are "#rrggbb"; "annot" is
// an object number as `velotool annots` lists it, or "@k" for the annotation step k made.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "edit/annotations/annot_edit.h"
#include "pdf/model/doc.h"
#include "pdf/text/page_text_model.h"
#include "tools/velotool/annot_step_args.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;

bool need_width(const JsonValue& step, double* width, StepResult& result) {
  return need_number(step, "width", width, result);
}

// -- Shapes

void add_box(EditSession& s, const JsonValue& step, StepResult& result, bool circle) {
  // A negative page means need_page has already refused the step. Testing it first in the chain
  // below keeps the later checks from running, and the same order holds in the other steps.
  const int page = need_page(s, step, "page", result);
  double rect[4], rgb[3], width = 0;
  if (page < 0 || !need_numbers(step, "rect", 4, rect, result) || !need_colour(step, "color", rgb, result) ||
      !need_width(step, &width, result))
    return;
  const pdfm::Rect4 r{rect[0], rect[1], rect[2], rect[3]};
  report_markup(circle ? pdfm::add_circle(s.doc(), page, r, rgb[0], rgb[1], rgb[2], width)
                : pdfm::add_square(s.doc(), page, r, rgb[0], rgb[1], rgb[2], width),
         result);
}

// Square and circle read the same members, so one function serves both and the last argument picks
// the call.
void add_square_step(EditSession& s, const JsonValue& step, StepResult& result) { add_box(s, step, result, false); }
void add_circle_step(EditSession& s, const JsonValue& step, StepResult& result) { add_box(s, step, result, true); }

// Both ends are needed as separate [x,y] pairs and are passed on in the order given, "from" first.
void add_line_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  double from[2], to[2], rgb[3], width = 0;
  if (page < 0 || !need_numbers(step, "from", 2, from, result) || !need_numbers(step, "to", 2, to, result) ||
      !need_colour(step, "color", rgb, result) || !need_width(step, &width, result))
    return;
  report_markup(pdfm::add_line(s.doc(), page, from[0], from[1], to[0], to[1], rgb[0], rgb[1], rgb[2], width), result);
}

void add_ink_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  double rgb[3], width = 0;
  if (page < 0) return;
  const JsonValue* points = velowin::json_find_member(step, "points");
  std::vector<std::pair<double, double>> list;
  // `ok` ends the loop at the first point that is not two numbers and then refuses the whole step,
  // so a stroke is never added with some of its points left out. An empty array passes this check
  // and reaches add_ink as an empty list.
  bool ok = points && points->is_array();
  for (size_t i = 0; ok && i < points->items.size(); ++i) {
    double p[2];
    ok = json_numbers(&points->items[i], 2, p);
    if (ok) list.emplace_back(p[0], p[1]);
  }
  if (!ok) {
    result.refuse("bad-step", "the step needs \"points\" as [[x,y],...]");
    return;
  }
  if (!need_colour(step, "color", rgb, result) || !need_width(step, &width, result)) return;
  report_markup(pdfm::add_ink(s.doc(), page, list, rgb[0], rgb[1], rgb[2], width), result);
}

// -- Text markup

// One quad per line of the first occurrence of `needle` in the page's text (line breaks and
// runs of spaces match any white space), points top-left, top-right, bottom-left,
// bottom-right; empty when the text is not on the page.
std::vector<double> quads_of_text(const pdfm::Doc& doc, int page, const std::string& needle) {
  std::vector<double> quads;
  velo::PageTextModel m = velo::build_page_text_model(doc, page);
  const auto white = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  std::string text;
  std::vector<size_t> glyph_at;  // glyph of each byte of `text`
  for (size_t i = 0; i < m.glyphs.size(); ++i) {
    // One glyph can stand for several bytes, as a ligature or a character outside ASCII does; each
    // of those bytes is mapped to the same glyph.
    for (char c : velo::glyph_text_at(m, i)) {
      // White space is folded while the text is built: a space, a line break and another space
      // become one space, and leading white space goes. A skipped byte must skip glyph_at as well,
      // since the two are read by the same index.
      if (white(c) && (text.empty() || text.back() == ' ')) continue;
      text += white(c) ? ' ' : c;
      glyph_at.push_back(i);
    }
  }
  std::string want;
  // The needle is folded by the same rule and then loses its trailing space, so " total \n sum "
  // is looked up as "total sum". Folding only one side would make a text that runs over a line
  // break impossible to find.
  for (char c : needle) {
    if (white(c) && (want.empty() || want.back() == ' ')) continue;
    want += white(c) ? ' ' : c;
  }
  while (!want.empty() && want.back() == ' ') want.pop_back();
  // An empty needle has to stop here: find would place it at 0, and the index of its last byte, at
  // + size - 1, would wrap around.
  const size_t at = want.empty() ? std::string::npos : text.find(want);
  if (at == std::string::npos) return quads;
  // Byte positions become glyph positions here. For "cd" in "ab cd" the match starts at byte 3,
  // and bytes 3 and 4 give the first and last glyph, both inclusive.
  const size_t first = glyph_at[at], last = glyph_at[at + want.size() - 1];
  // A glyph's own width, not its advance to the next glyph: the gap after the last glyph of a
  // word is not part of it.
  for (size_t i = first; i <= last; ++i) m.glyphs[i].advance = m.glyphs[i].width;
  // Each box holds left, bottom, right, top. A box of 10, 20, 50, 32 becomes the points 10 32, 50
  // 32, 10 20, 50 20: the upper edge first, then the lower, each from left to right.
  for (const auto& b : velo::glyph_range_boxes(m, first, last))
    quads.insert(quads.end(), {b[0], b[3], b[2], b[3], b[0], b[1], b[2], b[1]});
  return quads;
}

// The step's "quads" ([[8 numbers],...]) or the quads of its "find" text.
bool need_quads(EditSession& s, const JsonValue& step, int page, std::vector<double>* quads, StepResult& result) {
  // "quads" wins when a step has both members, and a malformed one is refused without falling back
  // to "find".
  const JsonValue* list = velowin::json_find_member(step, "quads");
  std::string find;
  if (list) {
    bool ok = list->is_array();
    for (size_t i = 0; ok && i < list->items.size(); ++i) {
      double q[8];
      ok = json_numbers(&list->items[i], 8, q);
      // Quads read before a bad one stay in the output, so the caller must not use it after false.
      if (ok) quads->insert(quads->end(), q, q + 8);
    }
    if (ok) return true;
    result.refuse("bad-step", "the step needs \"quads\" as [[8 numbers],...]");
    return false;
  }
  if (!step_string(step, "find", &find)) {
    result.refuse("bad-step", "the step needs \"quads\" or \"find\"");
    return false;
  }
  *quads = quads_of_text(s.doc(), page, find);
  // Empty also covers a "find" of nothing but white space, which is reported as not found.
  if (quads->empty()) {
    result.refuse("not-found", "the text \"" + find + "\" is not on the page");
    return false;
  }
  return true;
}

void add_markup(EditSession& s, const JsonValue& step, StepResult& result, pdfm::TextMarkupKind kind) {
  const int page = need_page(s, step, "page", result);
  double rgb[3];
  std::vector<double> quads;
  // The colour is checked before the quads, so a step with a bad colour is refused without the
  // page's text being built.
  if (page < 0 || !need_colour(step, "color", rgb, result) || !need_quads(s, step, page, &quads, result)) return;
  report_markup(pdfm::add_text_markup(s.doc(), page, kind, quads, rgb[0], rgb[1], rgb[2]), result);
}

void add_highlight_step(EditSession& s, const JsonValue& step, StepResult& r) { add_markup(s, step, r, pdfm::kHighlight); }
void add_underline_step(EditSession& s, const JsonValue& step, StepResult& r) { add_markup(s, step, r, pdfm::kUnderline); }
void add_strikeout_step(EditSession& s, const JsonValue& step, StepResult& r) { add_markup(s, step, r, pdfm::kStrikeOut); }

// A negative `kind` matches any kind. The result points into `list` and holds only as long as that
// vector lives and is not changed.
const pdfm::AnnotRecord* find_record(const std::vector<pdfm::AnnotRecord>& list, int64_t number, int32_t kind = -1) {
  for (const pdfm::AnnotRecord& r : list)
    if (r.object_number == number && (kind < 0 || r.kind == kind)) return &r;
  return nullptr;
}

// Removes each text markup of one kind that covers the given text or quads, and makes the removals
// a single undo step. It succeeds when at least one markup went.
void unmark_text_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  std::string kind_text;
  if (page < 0) return;
  static const struct {
    const char* name;
    pdfm::TextMarkupKind kind;
    const char* label;
  } kKinds[] = {{"highlight", pdfm::kHighlight, "Remove Highlight"},
                {"strikeout", pdfm::kStrikeOut, "Remove Strikeout"},
                {"underline", pdfm::kUnderline, "Remove Underline"}};
  // The end of the table stands for "no kind found", which covers both a missing "kind" and an
  // unknown name.
  const auto* kind = std::end(kKinds);
  if (step_string(step, "kind", &kind_text))
    for (const auto& k : kKinds)
      if (kind_text == k.name) kind = &k;
  if (kind == std::end(kKinds)) {
    result.refuse("bad-step", "the step needs \"kind\" as \"highlight\", \"underline\" or \"strikeout\"");
    return;
  }
  std::vector<double> quads;
  if (!need_quads(s, step, page, &quads, result)) return;
  pdfm::Doc& doc = s.doc();
  // The object numbers are collected before anything is deleted, because they still name the same
  // annotations afterwards, while a record describes the page as it was when listed.
  const std::vector<int32_t> numbers = pdfm::text_markups_covering(doc, page, kind->kind, quads);
  size_t removed = 0;
  std::string error;
  for (int32_t number : numbers) {
    // Listed afresh for each number, so that the record given to delete_annotation reflects the
    // deletions already made.
    const std::vector<pdfm::AnnotRecord> list = pdfm::list_annotations(doc, page);
    const pdfm::AnnotRecord* rec = find_record(list, number, pdfm::AnnotTextMarkup);
    // A number without a record is passed over, and a failed deletion does not stop the rest; its
    // message is used only when nothing could be removed.
    if (rec && pdfm::delete_annotation(doc, page, *rec, &error)) ++removed;
  }
  if (removed == 0) {
    result.refuse("refused", error.empty() ? "no " + kind_text + " covers the text" : error);
    return;
  }
  // Joins the journal entries of these deletions under one label. The count must be the deletions
  // that succeeded: a larger one would draw earlier, unrelated edits into the same undo step.
  doc.journal().merge_last(removed, kind->label);
  result.label = kind->label;
  JsonValue objects = JsonValue::array();
  for (int32_t n : numbers) objects.items.emplace_back(n);
  result.set("objects", std::move(objects));
}

// -- Delete, move, resize

// The record named by the step's "annot"; refuses the step when there is none.
bool need_record(EditSession& s, const JsonValue& step, int page, std::vector<pdfm::AnnotRecord>* list,
                 const pdfm::AnnotRecord** rec, StepResult& result) {
  // `rec` will point into `list`, which is why the caller owns the vector and has to keep it as
  // long as it uses the record. The search comes after the last push_back, since growing the
  // vector would leave an earlier pointer dangling.
  int64_t number = -1;
  if (!need_annot_number(s, step, &number, result)) return false;
  *list = pdfm::list_annotations(s.doc(), page);
  // Every annotation the list shows is named by its object number, as the editor's list and
  // `annots` number it: the other subtypes after the families.
  for (pdfm::AnnotRecord& r : pdfm::list_other_annotations(s.doc(), page))
    if (pdfm::listed_on_its_own(r.subtype)) list->push_back(std::move(r));
  *rec = find_record(*list, number);
  if (!*rec) {
    result.refuse("no-annot", "page has no annotation numbered " + std::to_string(number));
    return false;
  }
  return true;
}

void delete_annot_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  std::vector<pdfm::AnnotRecord> list;
  const pdfm::AnnotRecord* rec = nullptr;
  if (page < 0 || !need_record(s, step, page, &list, &rec, result)) return;
  std::string error;
  if (!pdfm::delete_annotation(s.doc(), page, *rec, &error)) {
    result.refuse("refused", error);
    return;
  }
  // delete_annotation answers only true or false, so the label is taken from the undo step it has
  // just left in the journal.
  result.label = s.doc().journal().undo_step().label;
  // Still readable after the deletion, because `rec` points into this function's own list and not
  // into the document.
  result.set("object", rec->object_number);
}

void move_annot_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  std::vector<pdfm::AnnotRecord> list;
  const pdfm::AnnotRecord* rec = nullptr;
  // "dx" and "dy" are both required, so a move along one axis has to give 0 for the other.
  double dx = 0, dy = 0;
  if (page < 0 || !need_record(s, step, page, &list, &rec, result) || !need_number(step, "dx", &dx, result) ||
      !need_number(step, "dy", &dy, result))
    return;
  report_markup(pdfm::move_annotation(s.doc(), page, *rec, dx, dy), result);
}

void resize_annot_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  std::vector<pdfm::AnnotRecord> list;
  const pdfm::AnnotRecord* rec = nullptr;
  // Left unset because need_numbers fills it last in the chain; it is read only after the whole
  // chain has passed.
  double rect[4];
  if (page < 0 || !need_record(s, step, page, &list, &rec, result) || !need_numbers(step, "rect", 4, rect, result))
    return;
  report_markup(pdfm::resize_annotation(s.doc(), page, *rec, rect[0], rect[1], rect[2], rect[3]), result);
}

// These lines tie the names a script uses to the functions above. The functions are local to this
// file, so a new step needs its own line here to be reached by name.
VELOTOOL_STEP("add-square", add_square_step);
VELOTOOL_STEP("add-circle", add_circle_step);
VELOTOOL_STEP("add-line", add_line_step);
VELOTOOL_STEP("add-ink", add_ink_step);
VELOTOOL_STEP("add-highlight", add_highlight_step);
VELOTOOL_STEP("add-underline", add_underline_step);
VELOTOOL_STEP("add-strikeout", add_strikeout_step);
VELOTOOL_STEP("unmark-text", unmark_text_step);
VELOTOOL_STEP("delete-annot", delete_annot_step);
VELOTOOL_STEP("move-annot", move_annot_step);
VELOTOOL_STEP("resize-annot", resize_annot_step);

}  // namespace
}  // namespace velotool
