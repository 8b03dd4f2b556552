// velotool annots: a page's annotations as the editor lists them, each with its family's row, then
// every annotation of another subtype (links, widgets, popups, watermarks ...).
#include <cstdio>

#include "edit/annotations/annot_read.h"
#include "foundation/json.h"
#include "pdf/model/doc.h"
#include "tools/velotool/command.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;
using velowin::json_set_member;

// Copies a range of numbers into a JSON array in the same order, each widened to double. An empty
// range gives an empty array, so a stroke or dash list without entries still prints as a list.
template <class Seq>
JsonValue numbers(const Seq& values) {
  JsonValue a = JsonValue::array();
  for (double v : values) a.items.emplace_back(v);
  return a;
}

// Object and generation number as a pair, so object 12 of generation 0 prints as [12, 0]. A
// default QPDFObjGen holds zeros and prints as [0, 0].
JsonValue id_json(QPDFObjGen id) {
  JsonValue a = JsonValue::array();
  a.items.emplace_back(id.getObj());
  a.items.emplace_back(id.getGen());
  return a;
}

// The flag decides, not the color: black with the flag set still prints its channels, while an
// unset color becomes a default JsonValue whatever the channels hold.
JsonValue rgb_or_null(bool has, const pdfm::Rgb& c) { return has ? numbers(c) : JsonValue(); }

// Builds the part that is common to all annotations and hangs the family's own fields under "row".
// The row comes in by value and is moved into place, so a caller that is done with it can hand it
// over without a copy.
JsonValue record_json(const pdfm::AnnotRecord& r, JsonValue row) {
  JsonValue o = JsonValue::object();
  json_set_member(o, "class", pdfm::annot_kind_name(r.kind));
  json_set_member(o, "subtype", r.subtype);
  json_set_member(o, "minted", r.minted);
  // Listed, selected and deleted on its own (widgets are the form's, popups their annotation's).
  json_set_member(o, "listed", r.kind != pdfm::AnnotOther || pdfm::listed_on_its_own(r.subtype));
  json_set_member(o, "object", r.object_number);
  json_set_member(o, "id", id_json(r.object_id));
  json_set_member(o, "popup", id_json(r.popup_id));
  json_set_member(o, "author", r.author);
  json_set_member(o, "contents", r.contents);
  json_set_member(o, "date", r.date);
  json_set_member(o, "rect", numbers(r.rect));
  json_set_member(o, "color", rgb_or_null(r.has_color, r.color));
  json_set_member(o, "row", std::move(row));
  return o;
}

// Starts a row with the one field shared by all families, the id of the appearance; the caller
// adds the rest.
JsonValue row_with_appearance(QPDFObjGen appearance) {
  JsonValue row = JsonValue::object();
  json_set_member(row, "appearance", id_json(appearance));
  return row;
}

// The family rows in list_annotations' order: notes, sounds, stamps, markups, text boxes, text
// markup; then the other subtypes' rows.
std::vector<JsonValue> rows_json(const pdfm::Doc& doc, int page) {
  // Nothing in a row names its annotation; run_annots joins rows to records by position alone. The
  // loops below must therefore keep the order of the record lists, and a new family has to be
  // inserted at the same place in both.
  std::vector<JsonValue> rows;
  for (const pdfm::NoteRow& n : pdfm::read_notes(doc, page)) {
    // Note rows carry no appearance id here, so the field prints as [0, 0] and keeps the row's
    // layout like the others.
    JsonValue row = row_with_appearance(QPDFObjGen());
    json_set_member(row, "open", n.open);
    rows.push_back(std::move(row));
  }
  for (const pdfm::SoundRow& s : pdfm::read_sounds(doc, page)) {
    JsonValue row = row_with_appearance(s.appearance_id);
    json_set_member(row, "rate", s.rate);
    json_set_member(row, "channels", s.channels);
    json_set_member(row, "bits", s.bits);
    json_set_member(row, "encoding", s.encoding);
    json_set_member(row, "sample_bytes", s.sample_bytes);
    rows.push_back(std::move(row));
  }
  for (const pdfm::StampRow& s : pdfm::read_stamps(doc, page)) {
    JsonValue row = row_with_appearance(s.appearance_id);
    json_set_member(row, "name", s.name);
    rows.push_back(std::move(row));
  }
  for (const pdfm::MarkupRow& m : pdfm::read_markups(doc, page)) {
    JsonValue row = row_with_appearance(m.appearance_id);
    json_set_member(row, "shape", static_cast<int32_t>(m.shape));
    json_set_member(row, "width", m.width);
    json_set_member(row, "interior", rgb_or_null(m.has_interior, m.interior));
    json_set_member(row, "opacity", m.opacity);
    json_set_member(row, "dash", numbers(m.dash));
    // One inner array per stroke, so separate pen strokes stay apart in the output instead of
    // running into one list of coordinates.
    JsonValue strokes = JsonValue::array();
    for (const auto& s : m.strokes) strokes.items.push_back(numbers(s));
    json_set_member(row, "strokes", std::move(strokes));
    json_set_member(row, "line", m.has_line ? numbers(m.line) : JsonValue());
    rows.push_back(std::move(row));
  }
  for (const pdfm::TextBoxRow& t : pdfm::read_text_boxes(doc, page)) {
    JsonValue row = row_with_appearance(t.appearance_id);
    json_set_member(row, "font_size", t.font_size);
    json_set_member(row, "text_color", numbers(t.color));
    json_set_member(row, "family", t.family);
    json_set_member(row, "align", t.align);
    json_set_member(row, "outline", rgb_or_null(t.has_outline, t.outline));
    rows.push_back(std::move(row));
  }
  for (const pdfm::TextMarkupRow& t : pdfm::read_text_markups(doc, page)) {
    JsonValue row = row_with_appearance(t.appearance_id);
    json_set_member(row, "markup", t.markup);
    json_set_member(row, "quad_points", numbers(t.quad_points));
    rows.push_back(std::move(row));
  }
  // These rows come last because run_annots appends the records of the other subtypes after the
  // family records.
  for (const pdfm::OtherRow& o : pdfm::read_other_annotations(doc, page)) rows.push_back(row_with_appearance(o.appearance_id));
  return rows;
}

int run_annots(const std::vector<std::string>& args) {
  EditSession session;
  // Both are filled by open_page_after_script: page is what the output reports back, record is the
  // index handed to the model's readers.
  int64_t page = 0;
  int record = -1;
  const int code =
      open_page_after_script(args, "annots FILE --page N [--password P] [--script SCRIPT.json]", session, &page, &record);
  if (code != 0) return code;
  const pdfm::Doc& doc = session.doc();
  std::vector<pdfm::AnnotRecord> list = pdfm::list_annotations(doc, record);
  // Appended after the family records to match the end of rows_json. With 3 family records and 2
  // others, records 3 and 4 take rows 3 and 4; past the last row a record gets an empty object.
  for (pdfm::AnnotRecord& r : pdfm::list_other_annotations(doc, record)) list.push_back(std::move(r));
  std::vector<JsonValue> rows = rows_json(doc, record);
  JsonValue annots = JsonValue::array();
  for (size_t i = 0; i < list.size(); ++i)
    annots.items.push_back(record_json(list[i], i < rows.size() ? std::move(rows[i]) : JsonValue::object()));
  JsonValue out = JsonValue::object();
  json_set_member(out, "page", page);
  json_set_member(out, "annotations", std::move(annots));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  return 0;
}

VELOTOOL_COMMAND("annots", "annots FILE --page N [--password P] [--script SCRIPT.json]: the page's annotations",
                 run_annots);

}  // namespace
}  // namespace velotool
