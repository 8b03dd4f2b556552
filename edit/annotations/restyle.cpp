/*
 * Redraws an annotation in a new style and records the change in the journal. Both public
 * operations check the page and values, fetch the annotation's dictionary text, parse it in a
 * scratch document for reading, build fresh appearance content from its geometry keys, and edit
 * the changed keys in the text. The branches part at the end: a session annotation has its text
 * and existing appearance stream replaced, a stored one gets a minted appearance plus an override.
 * The checks on request and annotation come before that minting, so a refusal there leaves nothing
 * minted.
 */
#include "edit/annotations/restyle.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "edit/annotations/annot_edit.h"
#include "edit/annotations/annot_journal.h"
#include "edit/annotations/annot_scratch.h"
#include "edit/annotations/annot_session.h"
#include "edit/annotations/annot_text.h"
#include "edit/annotations/dict_text.h"
#include "pdf/model/doc.h"
#include "pdf/model/format_number.h"

namespace pdfm {

namespace {

// The refusals of finding an annotation's dictionary text, per operation.
struct FindTexts {
  const char* session_not_found;
  const char* no_identity;
  const char* not_found;
  const char* deleted;
  const char* unreadable;
};

constexpr FindTexts kMarkupFind = {
    "pdf: the session markup was not found on this page", "pdf: the markup has no identity in the file",
    "pdf: the markup was not found on this page", "pdf: the markup was deleted from this page",
    "pdf: the markup body could not be read"};
constexpr FindTexts kTextMarkupFind = {
    "pdf: the session text markup was not found on this page", "pdf: the text markup has no identity in the file",
    "pdf: the text markup was not found on this page", "pdf: the text markup was deleted from this page",
    "pdf: the text markup body could not be read"};

// The annotation's current dictionary text: a session one's minted text (`minted_index` set), or
// a stored one's text as the session sees it.
bool annotation_text(const Doc& doc, int page, const RowHead& row, const FindTexts& texts, std::string* text,
                     int32_t* minted_index, std::string* error) {
  const PageRec& rec = doc.model.pages[static_cast<size_t>(page)];
  if (row.minted) {
    for (int32_t index : rec.added_annotations) {
      // The liveness test comes first so that a dead index is skipped before its record is read.
      // The row carries an object number, while `minted_index` receives a position in
      // doc.model.minted; the two are not interchangeable.
      if (live_minted(doc, index) < 0 || doc.model.minted[static_cast<size_t>(index)].number != row.object_number)
        continue;
      *minted_index = index;
      *text = doc.model.minted[static_cast<size_t>(index)].text;
      return true;
    }
    return refuse_with(error, texts.session_not_found);
  }
  // Object number 0 means the annotation is not an indirect object, and an override needs an
  // object id to attach to.
  if (row.object_id.getObj() == 0) return refuse_with(error, texts.no_identity);
  bool listed = false;
  // QPDF may throw on a damaged file. The exception leaves `listed` false, so it ends in the
  // not_found refusal.
  try {
    QPDFObjectHandle annots = page_annots_array(rec);
    const int n = annots.isArray() ? annots.getArrayNItems() : 0;
    for (int i = 0; i < n && !listed; ++i) {
      QPDFObjectHandle entry = annots.getArrayItem(i);
      listed = entry.isIndirect() && entry.getObjGen() == row.object_id;
    }
  } catch (const std::exception&) {
  }
  if (!listed) return refuse_with(error, texts.not_found);
  // Deletions are kept in the page record, so an annotation can still be listed in /Annots and yet
  // be gone for the session.
  if (std::find(rec.removed_annotations.begin(), rec.removed_annotations.end(), row.object_id) !=
      rec.removed_annotations.end())
    return refuse_with(error, texts.deleted);
  // A page inserted from another file lists objects of that file: their numbers would name other
  // objects here.
  *text = stored_annotations_in_file(doc, page) ? object_text(doc, row.object_id) : "";
  if (text->empty()) return refuse_with(error, texts.unreadable);
  *minted_index = -1;
  return true;
}

// The minted index of a session annotation's live appearance stream, or -1.
int32_t minted_appearance(const Doc& doc, QPDFObjectHandle annot) {
  QPDFObjectHandle ap = annot.getKey("/AP");
  // Two failures are told apart: -2 when the annotation names no indirect /AP /N, -1 when it names
  // one that is not a live minted stream. Callers must test for -2 before testing for below zero,
  // as each has its own refusal.
  if (!ap.isDictionary()) return -2;
  QPDFObjectHandle n = ap.getKey("/N");
  if (!n.isIndirect()) return -2;
  const int32_t index = live_minted(doc, minted_index_of(doc, n.getObjectID()));
  if (index < 0 || !doc.model.minted[static_cast<size_t>(index)].is_stream) return -1;
  return index;
}

// The stored annotation re-authored as `text`, naming a new appearance (`form`, `content`).
bool override_with_appearance(Doc& doc, QPDFObjGen id, const std::string& text, const std::string& form,
                              std::string content, const char* failure, JournalStep& step, std::string* error) {
  // The number is read ahead because the annotation's text must name it, so nothing else may be
  // minted before mint_object below. The text is edited first so that a failure returns with
  // nothing minted.
  const int n = next_minted_number(doc);
  std::string annot;
  // /AP is replaced whole: with n = 57 it becomes << /N 57 0 R >>, so rollover or down appearances
  // in the old style go too.
  if (!dict_text_set(text, "/AP", "<< /N " + std::to_string(n) + " 0 R >>", &annot)) return refuse_with(error, failure);
  const int index = doc.mint_object(form, std::move(content), true);
  step.entries.push_back(minted_live_entry(index));
  step.entries.push_back(override_entry(doc, id, annot));
  return true;
}

// A minted appearance's dictionary with /Length set (and /BBox when given).
bool minted_form_text(const Doc& doc, int32_t index, size_t length, const double* bbox, std::string* out) {
  // The work is done on a local copy that is moved out at the end, so `out` is untouched on
  // failure. A null `bbox` leaves /BBox as it was.
  std::string text;
  if (!dict_text_set(doc.model.minted[static_cast<size_t>(index)].text, "/Length", std::to_string(length), &text))
    return false;
  if (bbox && !dict_text_set(text, "/BBox", real_array(bbox, 4).unparse(), &text)) return false;
  *out = std::move(text);
  return true;
}

bool all_unit(const Rgb& c) { return all_finite(c.data(), 3) && all_in_unit_range(c.data(), 3); }

// /InkList as strokes: an array of number arrays, or one flat array read as one stroke.
bool read_ink_list(QPDFObjectHandle ink, std::vector<std::vector<double>>* strokes) {
  if (!ink.isArray() || ink.getArrayNItems() < 1) return false;
  // A stroke needs at least two points, that is four numbers, and an even count, since the numbers
  // are x y pairs.
  const auto stroke = [strokes](QPDFObjectHandle a) {
    std::vector<double> s;
    if (!read_number_array(a, &s) || s.size() < 4 || s.size() % 2 != 0) return false;
    strokes->push_back(std::move(s));
    return true;
  };
  // The first item decides the form: [10 10 20 20] is one stroke, [[10 10 20 20] [5 5 9 9]] is
  // two. Plain numbers after a leading array are refused.
  if (!ink.getArrayItem(0).isArray()) return stroke(ink);
  for (QPDFObjectHandle item : ink.getArrayAsVector())
    if (!item.isArray() || !stroke(item)) return false;
  return true;
}

// Checks just the parts whose flag is set. It must run before annotation_text, which indexes the
// page list without a range check of its own.
bool check_restyle(const Doc& doc, int page, const MarkupRestyle& s, std::string* error) {
  if (!page_record_valid(doc, page)) return refuse_with(error, "pdf: markup restyled on a page that does not exist");
  // A deleted page keeps its record, so a valid index alone does not prove the page is there.
  if (doc.model.pages[static_cast<size_t>(page)].tombstone)
    return refuse_with(error, "pdf: markup restyled on a deleted page");
  if (s.set_stroke && !all_unit(s.stroke))
    return refuse_with(error, "pdf: markup stroke colour is not three numbers in 0..1");
  if (s.set_interior && !s.clear_interior && !all_unit(s.interior))
    return refuse_with(error, "pdf: markup interior colour is not three numbers in 0..1");
  if (s.set_width && !(std::isfinite(s.width) && s.width >= 0))
    return refuse_with(error, "pdf: markup border width is negative or not a number");
  if (s.set_opacity && !(std::isfinite(s.opacity) && s.opacity >= 0 && s.opacity <= 1))
    return refuse_with(error, "pdf: markup opacity is outside 0..1");
  // An empty dash means solid and needs no check. Zeros are allowed but not alone: [0 3] passes,
  // while [0 0] is refused because it never advances along the path.
  if (s.set_dash && !s.dash.empty()) {
    for (double d : s.dash)
      if (!(std::isfinite(d) && d >= 0))
        return refuse_with(error, "pdf: markup dash pattern has a negative or non-numeric entry");
    if (std::none_of(s.dash.begin(), s.dash.end(), [](double d) { return d > 0; }))
      return refuse_with(error, "pdf: markup dash pattern is all zeros");
  }
  return true;
}

}  // namespace

// The row only locates the annotation and tells session from stored. Style and geometry are read
// afresh from the dictionary text, and parts not asked for keep those current values.
bool restyle_markup(Doc& doc, int page, const MarkupRow& row, const MarkupRestyle& s, std::string* error) {
  if (!check_restyle(doc, page, s, error)) return false;
  std::string old;
  int32_t minted_index = -1;
  if (!annotation_text(doc, page, row, kMarkupFind, &old, &minted_index, error)) return false;
  ScratchPdf scratch;
  QPDFObjectHandle annot = scratch.parse(old, "pdfm::markup");
  if (annot.isNull()) return refuse_with(error, "pdf: the markup body could not be read");
  if (!is_shape_annot(annot))
    return refuse_with(error, "pdf: this annotation is not a drawing markup (/Square /Circle /Line /Ink)");
  const std::string subtype = annot.getKey("/Subtype").getName();
  const MarkupShapeKind shape = shape_kind_of(subtype);
  int32_t form_index = -1;
  if (row.minted) {
    form_index = minted_appearance(doc, annot);
    if (form_index == -2)
      return refuse_with(error, "pdf: the session markup does not name its appearance, so it cannot be restyled");
    if (form_index < 0) return refuse_with(error, "pdf: the session markup's appearance stream is missing");
  }

  const MarkupRow cur = read_markup_row(annot);
  const Rgb stroke = s.set_stroke ? s.stroke : cur.color;
  // The interior has three outcomes: a new colour, none when clear_interior is set too, or the
  // current state when set_interior is clear. `fill` only matters while `interior` is true.
  const bool interior = s.set_interior ? !s.clear_interior : cur.has_interior;
  const Rgb fill = s.set_interior && !s.clear_interior ? s.interior : cur.interior;
  const double w = std::max(s.set_width ? s.width : cur.width, 0.0);
  const double opacity = s.set_opacity ? s.opacity : cur.opacity;
  const std::vector<double>& dash = s.set_dash ? s.dash : cur.dash;
  if (interior && shape != ShapeSquare && shape != ShapeCircle)
    return refuse_with(error, "pdf: an interior colour only has a meaning on a square or a circle markup");
  std::vector<double> r;
  if (!read_number_array(annot.getKey("/Rect"), &r) || r.size() != 4)
    return refuse_with(error, "pdf: the markup's /Rect is missing or malformed");

  // The margin leaves room for the stroke beyond its path and is at least 1, so a zero width still
  // gets a box with area. A line from 100,200 to 300,200 at width 4 gets the box 96 196 304 204.
  const double m = std::max(1.0, w);
  std::string path;
  // Squares and circles keep this box, since their path is built from /Rect itself. Ink and lines
  // replace it with the bounds of their points.
  double box[4] = {r[0], r[1], r[2], r[3]};
  if (shape == ShapeInk) {
    std::vector<std::vector<double>> strokes;
    if (!read_ink_list(annot.getKey("/InkList"), &strokes))
      return refuse_with(error, "pdf: the ink markup's /InkList is missing or malformed");
    path = ink_path(strokes);
    // Seeding from the first point is valid because read_ink_list succeeds only with at least one
    // stroke, each of four numbers or more.
    box[0] = box[2] = strokes[0][0];
    box[1] = box[3] = strokes[0][1];
    for (const std::vector<double>& st : strokes)
      for (size_t i = 0; i + 1 < st.size(); i += 2) {
        box[0] = std::min(box[0], st[i]);
        box[2] = std::max(box[2], st[i]);
        box[1] = std::min(box[1], st[i + 1]);
        box[3] = std::max(box[3], st[i + 1]);
      }
    box[0] -= m;
    box[1] -= m;
    box[2] += m;
    box[3] += m;
  } else if (shape == ShapeLine) {
    std::vector<double> l;
    if (!read_number_array(annot.getKey("/L"), &l) || l.size() != 4)
      return refuse_with(error, "pdf: the line markup's /L is missing or malformed");
    path = line_path(l[0], l[1], l[2], l[3]);
    box[0] = std::min(l[0], l[2]) - m;
    box[1] = std::min(l[1], l[3]) - m;
    box[2] = std::max(l[0], l[2]) + m;
    box[3] = std::max(l[1], l[3]) + m;
  } else if (shape == ShapeSquare) {
    path = square_path(r[0], r[1], r[2], r[3], w);
  } else {
    path = inset_ellipse_path({r[0], r[1], r[2], r[3]}, w);
  }
  bool moved = false;
  // The comparison is exact. A change of colour alone can also count as moved, when the file's
  // /Rect had a margin other than `m`.
  for (int i = 0; i < 4; ++i) moved = moved || !(box[i] == r[static_cast<size_t>(i)]);
  std::string content =
      markup_appearance_content(path, stroke[0], stroke[1], stroke[2], w, interior, fill[0], fill[1], fill[2], dash);

  std::string text = old;
  std::string bs = "<< /W " + pdfc::format_number(w);
  if (!dash.empty()) bs += " /D " + number_array_text(dash);
  bs += " >>";
  // Each edit runs only if the one before it succeeded, so the single test below covers them all.
  bool edited =
      dict_text_set(text, "/C", real_array(stroke.data(), 3).unparse(), &text) && dict_text_set(text, "/BS", bs, &text);
  edited = edited && (interior ? dict_text_set(text, "/IC", real_array(fill.data(), 3).unparse(), &text)
                               : dict_text_remove(text, "/IC", &text));
  // Full opacity is the PDF default, so /CA is removed rather than written as 1.
  edited = edited &&
           (opacity < 1 ? dict_text_set(text, "/CA", real_text(opacity), &text) : dict_text_remove(text, "/CA", &text));
  if (edited && moved) edited = dict_text_set(text, "/Rect", real_array(box, 4).unparse(), &text);
  if (!edited) return refuse_with(error, "pdf: the session markup body could not be re-authored");

  JournalStep step;
  step.label = "Restyle Markup";
  if (row.minted) {
    std::string form;
    // /BBox must follow /Rect, because a viewer fits the appearance box to the rectangle; if only
    // one changed, the drawing would be stretched or shifted. The length is taken before `content`
    // is moved from.
    if (!minted_form_text(doc, form_index, content.size(), moved ? box : nullptr, &form))
      return refuse_with(error, "pdf: the session markup's appearance dict could not be re-authored");
    step.entries.push_back(minted_text_entry(doc, minted_index, std::move(text)));
    step.entries.push_back(minted_body_entry(doc, form_index, std::move(form), std::move(content)));
  } else {
    std::string unused, form;
    // The annotation dictionary written here is discarded: the edited text is used instead, so the
    // stored annotation's other keys survive. The number passed equals the one
    // override_with_appearance reads, as nothing is minted in between.
    shape_dicts(next_minted_number(doc), subtype, {box[0], box[1], box[2], box[3]}, "", stroke[0], stroke[1], stroke[2],
                w, content.size(), &unused, &form);
    if (!override_with_appearance(doc, row.object_id, text, form, std::move(content),
                                  "pdf: the markup body could not be re-authored", step, error))
      return false;
  }
  return commit_clearing(doc, std::move(step), error);
}

// Only the colour changes. The kind and quads come from the annotation itself, and /C is the
// single key edited, apart from the new /AP of a stored one.
bool recolour_text_markup(Doc& doc, int page, const TextMarkupRow& row, double r, double g, double b,
                          std::string* error) {
  if (!page_record_valid(doc, page))
    return refuse_with(error, "pdf: text markup recoloured on a page that does not exist");
  if (doc.model.pages[static_cast<size_t>(page)].tombstone)
    return refuse_with(error, "pdf: text markup recoloured on a deleted page");
  const Rgb colour{r, g, b};
  if (!all_unit(colour)) return refuse_with(error, "pdf: text-markup colour is not three numbers in 0..1");
  std::string old;
  int32_t minted_index = -1;
  if (!annotation_text(doc, page, row, kTextMarkupFind, &old, &minted_index, error)) return false;
  ScratchPdf scratch;
  QPDFObjectHandle annot = scratch.parse(old, "pdfm::textmarkup");
  if (annot.isNull()) return refuse_with(error, "pdf: the text markup body could not be read");
  if (!is_text_markup_annot(annot))
    return refuse_with(error, "pdf: this annotation is not a text markup (/Highlight /StrikeOut /Underline)");
  const TextMarkupRow cur = read_text_markup_row(annot);
  // Each quad is four points, or eight numbers, so 16 numbers draw two quads while 12 or none are
  // refused.
  if (cur.quad_points.size() < 8 || cur.quad_points.size() % 8 != 0)
    return refuse_with(error, "pdf: the text markup has no usable /QuadPoints to redraw");
  std::vector<double> rect;
  if (!read_number_array(annot.getKey("/Rect"), &rect) || rect.size() != 4)
    return refuse_with(error, "pdf: the text markup's /Rect is missing or malformed");

  std::string content = text_markup_appearance(cur.markup, cur.quad_points, r, g, b);
  std::string text;
  if (!dict_text_set(old, "/C", real_array(colour.data(), 3).unparse(), &text))
    return refuse_with(error, "pdf: the text markup body could not be re-authored");
  JournalStep step;
  step.label = "Recolour Text Markup";
  if (row.minted) {
    const int32_t form_index = minted_appearance(doc, annot);
    if (form_index == -2)
      return refuse_with(error,
                         "pdf: the session text markup does not name its appearance, so it cannot be recoloured");
    if (form_index < 0) return refuse_with(error, "pdf: the session text markup's appearance stream is missing");
    std::string form;
    // The geometry is unchanged, so no box is passed and /BBox stays.
    if (!minted_form_text(doc, form_index, content.size(), nullptr, &form))
      return refuse_with(error, "pdf: the session text markup's appearance dict could not be re-authored");
    step.entries.push_back(minted_text_entry(doc, minted_index, std::move(text)));
    step.entries.push_back(minted_body_entry(doc, form_index, std::move(form), std::move(content)));
  } else {
    std::string unused, form;
    text_markup_dicts(next_minted_number(doc), cur.markup, {rect[0], rect[1], rect[2], rect[3]}, cur.quad_points, r, g,
                      b, content.size(), &unused, &form);
    if (!override_with_appearance(doc, row.object_id, text, form, std::move(content),
                                  "pdf: the text markup body could not be re-authored", step, error))
      return false;
  }
  return commit_clearing(doc, std::move(step), error);
}

}  // namespace pdfm
