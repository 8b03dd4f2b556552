// Moving and resizing annotations. A minted annotation's dictionary text is rewritten in place
// (a journal text change); a stored one is re-authored as an object override, leaving the file's
// bytes alone. Appearance streams are not touched: they are mapped into /Rect when drawn.
#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "edit/annotations/annot_edit.h"
#include "edit/annotations/annot_journal.h"
#include "edit/annotations/annot_session.h"
#include "edit/annotations/annot_text.h"
#include "edit/annotations/dict_text.h"
#include "pdf/model/doc.h"
#include "pdf/model/session_refs.h"

namespace pdfm {

namespace {

// The record's live minted index, or -1.
int32_t live_minted_index(const Doc& doc, const AnnotRecord& record) {
  // A record may carry no index; it is then worked out from the object number. live_minted gives
  // -1 for an object that is not live, so callers test only the sign.
  return live_minted(doc, record.minted_index >= 0 ? record.minted_index : minted_index_of(doc, record.object_number));
}

// Shifts a session annotation by rewriting its dictionary text. Note and popup go into one step,
// so a single commit carries both. The popup is optional: if it is missing, dead or cannot be
// translated, the note still moves alone.
MarkupResult move_minted(Doc& doc, const AnnotRecord& record, double dx, double dy) {
  const int32_t index = live_minted_index(doc, record);
  if (index < 0) return markup_refused("pdf: the session annotation has no minted object to move");
  if (dx == 0 && dy == 0) return markup_refused("pdf: the annotation did not move");
  const MintedObject& m = doc.model.minted[static_cast<size_t>(index)];
  std::string moved;
  if (!translate_annotation_dict(m.text, dx, dy, &moved))
    return markup_refused("pdf: the session annotation body could not be re-authored");
  JournalStep step;
  step.label = "Move Annotation";
  step.entries.push_back(minted_text_entry(doc, index, std::move(moved)));
  int32_t popup = 0, appearance = 0;
  // m still holds the unmoved text, as nothing is committed yet. note_parts needs both an indirect
  // popup and an indirect appearance, so a note lacking either is moved without its popup.
  if (record.kind == AnnotNote && note_parts(m.text, &popup, &appearance)) {
    const int32_t p = minted_index_of(doc, popup);
    std::string popup_moved;
    if (p >= 0 && doc.model.minted[static_cast<size_t>(p)].alive &&
        translate_annotation_dict(doc.model.minted[static_cast<size_t>(p)].text, dx, dy, &popup_moved)) {
      step.entries.push_back(minted_text_entry(doc, p, std::move(popup_moved)));
    }
  }
  return commit_markup(doc, std::move(step), m.number);
}

MarkupResult move_stored(Doc& doc, int page, const AnnotRecord& record, double dx, double dy) {
  // The subtype is tested beside the kind, so a squiggly is refused whatever kind its record
  // carries.
  if (record.kind == AnnotTextMarkup || record.subtype == "/Squiggly")
    return markup_refused("pdf: a text markup is anchored to its glyphs and cannot be moved");
  // Overrides are keyed by object and generation number, which a direct entry does not have.
  if (is_null_id(record.object_id))
    return markup_refused("pdf: the annotation is a direct /Annots entry with no object of its own to re-author");
  if (dx == 0 && dy == 0) return markup_refused("pdf: the annotation did not move");
  // object_text returns an earlier override if there is one, so a second move starts from the
  // result of the first.
  const std::string text = stored_annotations_in_file(doc, page) ? object_text(doc, record.object_id) : "";
  if (text.empty()) return markup_refused("pdf: the annotation's object could not be read");
  std::string moved;
  if (!translate_annotation_dict(text, dx, dy, &moved))
    return markup_refused("pdf: the annotation body could not be re-authored");
  JournalStep step;
  step.label = "Move Annotation";
  step.entries.push_back(override_entry(doc, record.object_id, moved));
  if (record.kind == AnnotNote && !is_null_id(record.popup_id)) {
    const std::string popup = object_text(doc, record.popup_id);
    std::string popup_moved;
    if (!popup.empty() && translate_annotation_dict(popup, dx, dy, &popup_moved))
      step.entries.push_back(override_entry(doc, record.popup_id, popup_moved));
  }
  return commit_markup(doc, std::move(step), record.object_number);
}

}  // namespace

MarkupResult move_annotation(Doc& doc, int page, const AnnotRecord& record, double dx, double dy) {
  if (!page_record_valid(doc, page)) return markup_refused("pdf: annotation moved on a page that does not exist");
  // An infinite or NaN offset would be written into /Rect as 0.
  if (!std::isfinite(dx) || !std::isfinite(dy)) return markup_refused(kNotFiniteCoordinates);
  return record.minted ? move_minted(doc, record, dx, dy) : move_stored(doc, page, record, dx, dy);
}

MarkupResult resize_annotation(Doc& doc, int page, const AnnotRecord& record, double x0, double y0, double x1,
                               double y1) {
  if (!page_record_valid(doc, page)) return markup_refused("pdf: annotation resized on a page that does not exist");
  if (record.kind == AnnotNote || record.kind == AnnotTextMarkup)
    return markup_refused("pdf: a note icon or a text markup has no free size");
  if (!record.minted) return markup_refused("pdf: only an annotation added in this session can be resized");
  const int32_t index = live_minted_index(doc, record);
  if (index < 0) return markup_refused("pdf: the session annotation has no minted object to resize");
  // The corners may come in any order: (200, 50) and (100, 80) become 100, 50, 200, 80.
  const double box[4] = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  // The raw corners are tested because box can hide a NaN: with x0 = 5 and x1 = NaN, std::min and
  // std::max both return 5.
  const double corners[4] = {x0, y0, x1, y1};
  if (!all_finite(corners, 4)) return markup_refused(kNotFiniteCoordinates);
  // A side of exactly 1 is accepted, one of 0.5 is refused.
  if (!(box[2] - box[0] >= 1 && box[3] - box[1] >= 1))
    return markup_refused("pdf: the annotation box would be smaller than a point");
  const MintedObject& m = doc.model.minted[static_cast<size_t>(index)];
  DictTokens tokens;
  // The key must already stand at the top level; a body without it is refused before any
  // rewriting.
  if (!tokenize_dict_text(m.text, &tokens) || find_top_level_key(tokens, "/Rect") == std::string::npos)
    return markup_refused("pdf: the session annotation body carries no /Rect");
  std::string resized;
  if (!dict_text_set(m.text, "/Rect", real_array(box, 4).unparse(), &resized))
    return markup_refused("pdf: the session annotation body could not be re-authored");
  if (resized == m.text) return markup_refused("pdf: the annotation did not change size");
  JournalStep step;
  step.label = "Resize Annotation";
  step.entries.push_back(minted_text_entry(doc, index, std::move(resized)));
  return commit_markup(doc, std::move(step), m.number);
}

// Current body of a stored object: a non-empty override wins over the file. An empty string is the
// one failure value, returned when no document is open, the object is not a dictionary or qpdf
// throws, so callers must test for it before rewriting.
std::string object_text(const Doc& doc, QPDFObjGen id) {
  auto it = doc.model.overrides.find({id.getObj(), id.getGen()});
  if (it != doc.model.overrides.end() && !it->second.text.empty()) return it->second.text;
  try {
    if (!doc.qpdf) return "";
    QPDFObjectHandle o = doc.qpdf->getObject(id);
    if (!o.isDictionary()) return "";
    // For an indirect object unparse would give a bare reference such as "12 0 R"; unparseResolved
    // writes out the body, which is what an override has to hold.
    return o.unparseResolved();
  } catch (const std::exception&) {
    return "";
  }
}

JournalEntry override_entry(const Doc& doc, QPDFObjGen id, const std::string& text) {
  return override_set_entry(doc, id, text, "pdfm::annot-override");
}

}  // namespace pdfm
