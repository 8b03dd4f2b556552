// Edit steps of notes, text boxes, stamps and sounds, and of restyling annotations. Pages count
// from 1; colours are "#rrggbb"; "annot" is an object number as `velotool annots` lists it, or
// "@k" for the annotation step k made.
//
// Absent optional members take the document facade's defaults: the date is now (a PDF date in
// local time), the author empty, a note closed and yellow, a text box 12-point black text,
// left-aligned in Helvetica without outline, a stamp /Approved in red, a sound /Signed. The
// edits keep what the annotation has for every member a step leaves out.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "edit/annotations/note_edit.h"
#include "edit/annotations/restyle.h"
#include "edit/annotations/text_box.h"
#include "foundation/json.h"
#include "pdf/model/doc.h"
#include "pdf/model/pdf_string.h"
#include "tools/velotool/annot_step_args.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// An optional string member: absent keeps `fallback`; present but not a string refuses.
bool opt_string(const JsonValue& step, const char* key, std::string* out, StepResult& result) {
  // Presence is tested before type, so a member of the wrong type is refused and never mistaken
  // for an absent one. The opt_ helpers share this contract: true means go on, with *out either
  // set or untouched, and false means the refusal is already in `result`, so the caller just
  // returns.
  if (!velowin::json_find_member(step, key)) return true;
  if (step_string(step, key, out)) return true;
  result.refuse("bad-step", std::string("the step needs \"") + key + "\" as a string");
  return false;
}

// need_number is reached for a present member alone and words the refusal itself; an absent one
// short-circuits to true with the caller's default still in *out.
bool opt_number(const JsonValue& step, const char* key, double* out, StepResult& result) {
  return !velowin::json_find_member(step, key) || need_number(step, key, out, result);
}

bool opt_bool(const JsonValue& step, const char* key, bool* out, StepResult& result) {
  if (!velowin::json_find_member(step, key) || step_bool(step, key, out)) return true;
  result.refuse("bad-step", std::string("the step needs \"") + key + "\" as true or false");
  return false;
}

// The colour is parsed into a local array and copied to *out after need_colour has succeeded, so
// the caller's colour survives an absent member and a refused one alike.
bool opt_colour(const JsonValue& step, const char* key, pdfm::Rgb* out, StepResult& result) {
  if (!velowin::json_find_member(step, key)) return true;
  double rgb[3];
  if (!need_colour(step, key, rgb, result)) return false;
  *out = {rgb[0], rgb[1], rgb[2]};
  return true;
}

// Unlike the opt_ helpers this one requires its member. The four numbers keep the order the step
// gives them; corners are not sorted or swapped here.
bool need_rect(const JsonValue& step, pdfm::Rect4* rect, StepResult& result) {
  double r[4];
  if (!need_numbers(step, "rect", 4, r, result)) return false;
  *rect = {r[0], r[1], r[2], r[3]};
  return true;
}

// "author" and "date" of the adds.
bool author_and_date(const JsonValue& step, std::string* author, std::string* date, StepResult& result) {
  *date = pdfm::pdf_date_now();
  // The current time is already in *date, so a "date" in the step overwrites it and an absent one
  // leaves it standing. The author stays as the caller passed it, which is empty for the adds.
  return opt_string(step, "author", author, result) && opt_string(step, "date", date, result);
}

// The installed-font lookup, installed once as the document facade does before its first text box.
void install_font_lookup() {
  // The flag is static, so the lookup is set by the first text-box step of the process that gets
  // this far, and later calls pass straight through.
  static std::once_flag once;
  std::call_once(once, [] { pdfm::set_font_program_lookup(pdfm::installed_fonts_lookup()); });
}

// The style members of a text-box step over `style`: "outline" is a colour or "none".
bool text_box_style(const JsonValue& step, pdfm::TextBoxStyle* style, StepResult& result) {
  // Members are written straight into `style`, so whatever the caller put there is the default: a
  // fresh TextBoxStyle for an add, the annotation's present look for an edit. A refusal can leave
  // some members already changed, so callers must drop the style when this returns false.
  if (!opt_number(step, "size", &style->size, result) || !opt_colour(step, "color", &style->color, result) ||
      !opt_string(step, "family", &style->family, result))
    return false;
  std::string outline;
  // "none" has to be tested before the colour is parsed, because opt_colour would refuse it as a
  // malformed colour. Any other value must be a colour, and giving one also switches the outline
  // on, even for a box that had none.
  if (step_string(step, "outline", &outline) && outline == "none") {
    style->outline = false;
  } else if (velowin::json_find_member(step, "outline")) {
    if (!opt_colour(step, "outline", &style->outline_color, result)) return false;
    style->outline = true;
  }
  std::string align;
  if (!opt_string(step, "align", &align, result)) return false;
  // An absent "align" leaves the string empty, which matches none of the words and keeps the
  // alignment already in `style`. Other unknown words are refused.
  if (align == "left") {
    style->align = 0;
  } else if (align == "center") {
    style->align = 1;
  } else if (align == "right") {
    style->align = 2;
  } else if (!align.empty()) {
    result.refuse("bad-step", "the step needs \"align\" as \"left\", \"center\" or \"right\"");
    return false;
  }
  return true;
}

// The first row of `rows` with the object number the step names.
template <class Row>
const Row* need_row(EditSession& s, const JsonValue& step, const std::vector<Row>& rows, const char* family,
                    StepResult& result) {
  // The returned pointer points into `rows`, so the caller must keep that vector alive and
  // unchanged while it uses the row. Null means the step is already refused, either by
  // need_annot_number or, when no row matches, with a message such as "page has no note numbered
  // 12".
  int64_t number = -1;
  if (!need_annot_number(s, step, &number, result)) return nullptr;
  for (const Row& row : rows)
    if (row.object_number == number) return &row;
  result.refuse("no-annot", "page has no " + std::string(family) + " numbered " + std::to_string(number));
  return nullptr;
}

// Used for engine calls that return a bool and an error text. The label and the object number are
// set on success alone; a refusal carries the engine's own message.
void report_bool(bool ok, const std::string& error, const char* label, int64_t number, StepResult& result) {
  if (!ok) {
    result.refuse("refused", error);
    return;
  }
  result.label = label;
  result.set("object", number);
}

// -- Adds

void add_note_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  pdfm::Rect4 rect;
  std::string contents, author, date;
  bool open = false;
  pdfm::Rgb colour{1, 1, 0};
  // The chain stops at the first member that fails, so the step reports one refusal and the
  // document is not touched until every member has been read. need_page has already refused the
  // step when `page` is negative.
  if (page < 0 || !need_rect(step, &rect, result) || !opt_string(step, "contents", &contents, result) ||
      !author_and_date(step, &author, &date, result) || !opt_bool(step, "open", &open, result) ||
      !opt_colour(step, "color", &colour, result))
    return;
  report_markup(pdfm::add_note(s.doc(), page, rect, author, contents, date, open, colour[0], colour[1], colour[2]),
                result);
}

void add_text_box_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  pdfm::Rect4 rect;
  std::string text;
  pdfm::TextBoxStyle style;
  if (page < 0 || !need_rect(step, &rect, result) || !need_string(step, "text", &text, result) ||
      !text_box_style(step, &style, result))
    return;
  // Done after the members are checked, so a refused step does not install the lookup, and before
  // the text box is made, which needs it in place to find installed fonts.
  install_font_lookup();
  report_markup(pdfm::add_text_box(s.doc(), page, rect, text, style), result);
}

void add_stamp_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  pdfm::Rect4 rect;
  // The name is a PDF name with its leading slash, and a step that gives "name" must write the
  // slash too, since the string is passed on unchanged. The label is the one text member a stamp
  // step cannot leave out.
  std::string name = "/Approved", label, author, date;
  pdfm::Rgb colour{1, 0, 0};
  if (page < 0 || !need_rect(step, &rect, result) || !need_string(step, "label", &label, result) ||
      !opt_string(step, "name", &name, result) || !author_and_date(step, &author, &date, result) ||
      !opt_colour(step, "color", &colour, result))
    return;
  report_markup(pdfm::add_stamp(s.doc(), page, rect, name, label, author, date, colour[0], colour[1], colour[2]),
                result);
}

void add_sound_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  pdfm::Rect4 rect;
  std::string base64, samples, author, date, encoding = "/Signed";
  double rate = 0;
  int64_t channels = 0, bits = 0;
  if (page < 0 || !need_rect(step, &rect, result) || !need_string(step, "samples_base64", &base64, result) ||
      !need_number(step, "rate", &rate, result) || !need_int(step, "channels", &channels, result) ||
      !need_int(step, "bits", &bits, result) || !opt_string(step, "encoding", &encoding, result) ||
      !author_and_date(step, &author, &date, result))
    return;
  // The samples travel as base64 because JSON strings cannot hold raw bytes. Decoding waits until
  // the other members are read, so a missing "rate" is reported before bad base64 text.
  if (!velowin::base64_decode(base64, samples)) {
    result.refuse("bad-step", "the step needs \"samples_base64\" as base64 text");
    return;
  }
  if (encoding != "/Signed" && encoding != "/Raw") {
    result.refuse("bad-step", "the step needs \"encoding\" as \"/Signed\" or \"/Raw\"");
    return;
  }
  // The engine takes 32-bit counts while the step holds 64-bit ones. A plain cast would wrap
  // 5000000000 to 705032704, a plausible looking number; clamping gives 2147483647 instead, and
  // negative values become 0.
  const auto clamp = [](int64_t v) { return static_cast<int32_t>(v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : v); };
  report_markup(
      pdfm::add_sound(s.doc(), page, rect, author, date, samples, rate, clamp(channels), clamp(bits), encoding),
      result);
}

// -- Restyling and edits

void restyle_annot_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  if (page < 0) return;
  // The rows are held in a named vector because `row` points into it and is still used in the
  // calls at the end.
  const std::vector<pdfm::MarkupRow> rows = pdfm::read_markups(s.doc(), page);
  const pdfm::MarkupRow* row = need_row(s, step, rows, "drawn markup", result);
  if (!row) return;
  pdfm::MarkupRestyle r;
  std::string interior;
  if (step_string(step, "interior", &interior) && interior == "none") {
    // Both flags are needed: set_interior says the interior is to change, and clear_interior says
    // the change is to remove it. A colour sets the first flag alone.
    r.set_interior = r.clear_interior = true;
  } else if (velowin::json_find_member(step, "interior")) {
    if (!opt_colour(step, "interior", &r.interior, result)) return;
    r.set_interior = true;
  }
  // The set_ flags tell the engine which values were asked for. Without them an absent "width"
  // could not be told from one that happens to equal the default in `r`, and the annotation would
  // not keep its own.
  r.set_stroke = velowin::json_find_member(step, "stroke") != nullptr;
  r.set_width = velowin::json_find_member(step, "width") != nullptr;
  r.set_opacity = velowin::json_find_member(step, "opacity") != nullptr;
  if (!opt_colour(step, "stroke", &r.stroke, result) || !opt_number(step, "width", &r.width, result) ||
      !opt_number(step, "opacity", &r.opacity, result))
    return;
  // One item that is not a number refuses the whole list. An empty list passes and still sets
  // set_dash, so it counts as a request for an empty dash pattern and not as an absent member.
  if (const JsonValue* dash = velowin::json_find_member(step, "dash")) {
    bool ok = dash->is_array();
    for (size_t i = 0; ok && i < dash->items.size(); ++i) {
      ok = dash->items[i].is_number();
      if (ok) r.dash.push_back(dash->items[i].number);
    }
    if (!ok) {
      result.refuse("bad-step", "the step needs \"dash\" as a list of numbers");
      return;
    }
    r.set_dash = true;
  }
  std::string error;
  const bool ok = pdfm::restyle_markup(s.doc(), page, *row, r, &error);
  report_bool(ok, error, "Restyle Markup", row->object_number, result);
}

void recolor_markup_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  if (page < 0) return;
  const std::vector<pdfm::TextMarkupRow> rows = pdfm::read_text_markups(s.doc(), page);
  const pdfm::TextMarkupRow* row = need_row(s, step, rows, "text markup", result);
  double rgb[3];
  // `rgb` has no initial values; it may be read below because need_colour must have succeeded to
  // get past this line.
  if (!row || !need_colour(step, "color", rgb, result)) return;
  std::string error;
  const bool ok = pdfm::recolour_text_markup(s.doc(), page, *row, rgb[0], rgb[1], rgb[2], &error);
  report_bool(ok, error, "Recolour Text Markup", row->object_number, result);
}

void edit_text_box_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  if (page < 0) return;
  const std::vector<pdfm::TextBoxRow> rows = pdfm::read_text_boxes(s.doc(), page);
  const pdfm::TextBoxRow* row = need_row(s, step, rows, "text box", result);
  if (!row) return;
  // Text and style start from the annotation's own values, so members the step leaves out are
  // written back unchanged. If text_box_style learns a new member, it must be copied from the row
  // here as well, or an edit that omits it would reset it to the default.
  std::string text = row->contents;
  pdfm::TextBoxStyle style;
  style.size = row->font_size;
  style.color = row->color;
  style.outline = row->has_outline;
  style.outline_color = row->outline;
  style.family = row->family;
  style.align = static_cast<uint32_t>(row->align);
  if (!opt_string(step, "text", &text, result) || !text_box_style(step, &style, result)) return;
  install_font_lookup();
  report_markup(pdfm::edit_text_box(s.doc(), page, *row, text, style), result);
}

void note_color_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  if (page < 0) return;
  const std::vector<pdfm::NoteRow> rows = pdfm::read_notes(s.doc(), page);
  const pdfm::NoteRow* row = need_row(s, step, rows, "note", result);
  double rgb[3];
  if (!row || !need_colour(step, "color", rgb, result)) return;
  report_markup(pdfm::set_note_colour(s.doc(), page, *row, rgb[0], rgb[1], rgb[2]), result);
}

void edit_note_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int page = need_page(s, step, "page", result);
  if (page < 0) return;
  const std::vector<pdfm::NoteRow> rows = pdfm::read_notes(s.doc(), page);
  const pdfm::NoteRow* row = need_row(s, step, rows, "note", result);
  if (!row) return;
  // As with text boxes, the present values are the defaults: a step that gives just "open" passes
  // the old contents back. Colour is not read here; the note-color step changes it.
  std::string contents = row->contents;
  bool open = row->open;
  if (!opt_string(step, "contents", &contents, result) || !opt_bool(step, "open", &open, result)) return;
  report_markup(pdfm::edit_note(s.doc(), page, *row, contents, open), result);
}

// The strings are the names scripts use for these steps, so renaming one breaks existing scripts,
// while the functions can be renamed freely.
VELOTOOL_STEP("add-note", add_note_step);
VELOTOOL_STEP("add-text-box", add_text_box_step);
VELOTOOL_STEP("add-stamp", add_stamp_step);
VELOTOOL_STEP("add-sound", add_sound_step);
VELOTOOL_STEP("restyle-annot", restyle_annot_step);
VELOTOOL_STEP("recolor-markup", recolor_markup_step);
VELOTOOL_STEP("edit-text-box", edit_text_box_step);
VELOTOOL_STEP("note-color", note_color_step);
VELOTOOL_STEP("edit-note", edit_note_step);

}  // namespace
}  // namespace velotool
