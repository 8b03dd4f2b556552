// velotool doc calls of annotations, text markup and links: the adds (result: the object
// number), the lists, the edits, the toggles, the links and the canvas queries. Boxes and areas
// are {"x","y","width","height"}; a `range` is {"start","count"}; colours are r, g, b in 0..1;
// top-down points are from the shown page's top-left corner, other points are canvas points.
#include "document/annotations.h"
#include "tools/velotool/command.h"
#include "tools/velotool/doc_calls.h"

namespace velotool::doc {
namespace {

// A list of numbers, or no value when the member is absent or not such a list.
std::optional<std::vector<double>> numbers_of(const JsonValue* v) {
  // An empty array passes this test and gives an empty list, so "dash": [] stays distinct from a
  // missing dash.
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<double> out;
  for (const JsonValue& item : v->items) {
    // One wrong item discards the whole list instead of being skipped, which would shift the
    // numbers after it: [1, "x", 3] gives no value, not 1 and 3.
    if (!item.is_number()) return std::nullopt;
    out.push_back(item.number);
  }
  return out;
}

// Exactly three numbers make a colour: [1, 0, 0] is accepted, [0.5] and [1, 0, 0, 1] give no
// value. The 0..1 range is not checked here.
std::optional<std::array<double, 3>> colour_of(const JsonValue* v) {
  const std::optional<std::vector<double>> n = numbers_of(v);
  if (!n || n->size() != 3) return std::nullopt;
  return std::array<double, 3>{(*n)[0], (*n)[1], (*n)[2]};
}

// Turns the facade's page index, counted from 0, into the output's numbering from 1: 0 becomes 1
// and 4 becomes 5. Anything negative becomes 0, which no real page has, so 0 reads as "no page".
JsonValue page_from_one(std::int64_t page) { return JsonValue(page < 0 ? 0 : page + 1); }

// Called after the document call that fills `error`. The member is always written, null when there
// is no text, and it does not touch the entry's ok: a script has to look at the result and
// errorText to see that an edit was declined.
void error_text_out(DocCall& c, const std::optional<std::string>& error) { c.set("errorText", optional_json(error)); }

// -- Adds

void add_note(DocCall& c) {
  // A missing text is passed on as an empty string.
  c.result(c.document().addNoteOnPage(c.position("page"), c.number("x"), c.number("y"), c.text("text")));
}

void add_sound(DocCall& c) {
  std::string samples;
  // An unreadable file does not stop the call. read_file prints its message, the samples are
  // emptied so that nothing from a failed read is used, and the document gets the call with no
  // sample data.
  if (!read_file(c.path("samplesFile"), &samples)) samples.clear();
  // Without the optional arguments the samples are described as one channel of 8 bits, unsigned.
  c.result(c.document().addSoundOnPage(c.position("page"), c.number("x"), c.number("y"), samples, c.number("rate"),
                                       int(c.integer("channels", 1)), int(c.integer("bits", 8)), c.boolean("signed")));
}

void add_stamp(DocCall& c) {
  c.result(c.document().addStampOnPage(c.position("page"), c.number("x"), c.number("y"), c.text("name"),
                                       c.text("label"), c.number("r"), c.number("g"), c.number("b")));
}

// One body for the shapes given by two points. The document's method is a template argument, not a
// captured value, so each instance is a plain function that fits DocCallFn. A method with a
// different parameter list cannot be used here and needs its own function.
template <std::int64_t (velo::Document::*Add)(std::int64_t, double, double, double, double, double, double, double,
                                              double)>
void add_two_point(DocCall& c) {
  c.result((c.document().*Add)(c.position("page"), c.number("x1"), c.number("y1"), c.number("x2"), c.number("y2"),
                               c.number("r"), c.number("g"), c.number("b"), c.number("width", 1)));
}

// Colour parts that are left out are 0, so a stroke without a colour is black, and its width is
// then 1.
void add_ink(DocCall& c) {
  c.result(c.document().addInkOnPage(c.position("page"), c.points("points"), c.number("r"), c.number("g"), c.number("b"),
                                     c.number("width", 1)));
}

// The optional arguments fall back to size 12, Helvetica, black text, alignment 0 and no outline.
// edit_text_box repeats these defaults, so a change to one belongs in both.
void add_text_box(DocCall& c) {
  std::optional<std::string> error;
  c.result(c.document().addTextBoxOnPage(c.position("page"), c.rect("box"), c.text("text"), c.number("size", 12),
                                         c.number("r"), c.number("g"), c.number("b"), c.boolean("outlined"),
                                         c.number("outlineR"), c.number("outlineG"), c.number("outlineB"),
                                         c.text("family", "Helvetica"), int(c.integer("alignment")), &error));
  error_text_out(c, error);
}

// -- Lists

void annotations_json(DocCall& c) { c.resultText(c.document().annotationsJSON()); }
// Like the other calls that use resultText, this passes the facade's JSON on untouched. Page
// numbers inside such a text do not go through page_from_one.
void shape_annotations_json(DocCall& c) { c.resultText(c.document().shapeAnnotationsJSON(c.position("page"))); }
void notes_json(DocCall& c) { c.resultText(c.document().notesJSON(c.position("page"))); }
void page_annotations_json(DocCall& c) { c.resultText(c.document().pageAnnotationsJSON(c.position("page"))); }
// A plain number and not a JSON text, hence result and not resultText.
void page_stamp_count(DocCall& c) { c.result(c.document().pageStampCount(c.position("page"))); }

// -- Edits

void delete_annotation(DocCall& c) { c.result(c.document().deleteAnnotation(c.position("page"), c.integer("objNum"))); }

// The signature requires both offsets, so the fallback of 0 in number() is not reached; a move
// along one axis is written with an explicit 0.
void move_annotation(DocCall& c) {
  c.result(c.document().moveAnnotation(c.position("page"), c.integer("objNum"), c.number("dx"), c.number("dy")));
}

void resize_annotation(DocCall& c) {
  c.result(c.document().resizeAnnotation(c.position("page"), c.integer("objNum"), c.rect("box")));
}

// `fill` is false when left out, so a script must ask for the fill explicitly.
void recolor_annotation(DocCall& c) {
  std::optional<std::string> error;
  c.result(c.document().recolorAnnotation(c.position("page"), c.integer("objNum"), c.number("r"), c.number("g"),
                                          c.number("b"), c.boolean("fill"), &error));
  error_text_out(c, error);
}

// Builds a partial change: only members present in `change` carry a value. {"width": 2, "dash":
// [3, 1]} sets the width and the dash, gives no stroke or interior, and leaves opacity as the
// structure initialises it.
void restyle_markup(DocCall& c) {
  velo::MarkupStyleChange change;
  if (const JsonValue* v = c.value("change")) {
    change.stroke = colour_of(velowin::json_find_member(*v, "stroke"));
    // Read as a free list and not with colour_of, so any count of numbers gets through, an empty
    // list included.
    change.interior = numbers_of(velowin::json_find_member(*v, "interior"));
    change.dash = numbers_of(velowin::json_find_member(*v, "dash"));
    // Tested for being a number before the assignment, so a member of another type counts as
    // absent instead of storing a meaningless 0.
    if (const JsonValue* w = velowin::json_find_member(*v, "width"); w && w->is_number()) change.width = w->number;
    if (const JsonValue* o = velowin::json_find_member(*v, "opacity"); o && o->is_number()) change.opacity = o->number;
  }
  std::optional<std::string> error;
  c.result(c.document().restyleMarkup(c.position("page"), c.integer("objNum"), change, &error));
  error_text_out(c, error);
}

// Has no `fill` argument, unlike recolor_annotation; missing colour parts are again 0.
void recolor_text_markup(DocCall& c) {
  std::optional<std::string> error;
  c.result(c.document().recolorTextMarkup(c.position("page"), c.integer("objNum"), c.number("r"), c.number("g"),
                                          c.number("b"), &error));
  error_text_out(c, error);
}

void set_note_color(DocCall& c) {
  c.result(
      c.document().setNoteColor(c.position("page"), c.integer("objNum"), c.number("r"), c.number("g"), c.number("b")));
}

void edit_note(DocCall& c) {
  // Leaving out `open` sends false; it does not mean "keep the present state".
  c.result(c.document().editNote(c.position("page"), c.integer("objNum"), c.text("text"), c.boolean("open")));
}

// Every style value is sent on each edit. One left out arrives as the default and not as the box's
// present value: an edit giving only the text asks for size 12, Helvetica and black. A script that
// wants to keep the style has to repeat it, for instance from the style that textBoxInfo reports.
void edit_text_box(DocCall& c) {
  std::optional<std::string> error;
  c.result(c.document().editTextBox(c.position("page"), c.integer("objNum"), c.text("text"), c.number("size", 12),
                                    c.number("r"), c.number("g"), c.number("b"), c.boolean("outlined"),
                                    c.number("outlineR"), c.number("outlineG"), c.number("outlineB"),
                                    c.text("family", "Helvetica"), int(c.integer("alignment")), &error));
  error_text_out(c, error);
}

// -- Text markup

void toggle_text_markup(DocCall& c) {
  // The colour defaults here are 1, 1, 0, which is yellow, where most other calls fall back to
  // black. The range goes to the facade in its own numbering; only the page is shifted from 1 to
  // 0.
  c.result(c.document().toggleTextMarkup(int(c.integer("kind")), c.position("page"), c.range("range"),
                                         c.number("r", 1), c.number("g", 1), c.number("b")));
}

// Takes neither page nor range: what gets marked depends on the selection that earlier steps left
// in the document, so the order of steps in the script matters. The default colour is the same
// yellow as for toggle_text_markup.
void mark_selected_text(DocCall& c) {
  std::optional<std::string> error;
  c.result(
      c.document().markSelectedText(int(c.integer("kind")), c.number("r", 1), c.number("g", 1), c.number("b"), &error));
  error_text_out(c, error);
}

// -- Links

velo::LinkRequest link_request_arg(const DocCall& c) {
  // Starts with nothing filled in, and is returned that way when the call has no `request`.
  velo::LinkRequest request;
  const JsonValue* v = c.value("request");
  if (!v) return request;
  // Writes only when the member exists and is a string, so an absent member stays unset and can be
  // told from an empty string.
  auto text = [&](const char* key, std::optional<std::string>* out) {
    if (const JsonValue* m = velowin::json_find_member(*v, key); m && m->is_string()) *out = m->text;
  };
  auto number = [&](const char* key, std::optional<double>* out) {
    if (const JsonValue* m = velowin::json_find_member(*v, key); m && m->is_number()) *out = m->number;
  };
  text("border", &request.border);
  text("highlight", &request.highlight);
  // The link's width is a text, unlike the number in a markup style: "width": "2" is taken, while
  // a bare 2 would be passed over by this helper.
  text("width", &request.width);
  text("style", &request.style);
  text("action", &request.action);
  text("fit", &request.fit);
  text("uri", &request.uri);
  request.color = colour_of(velowin::json_find_member(*v, "color"));
  // The number is stored as given, apart from a fraction, which the cast drops: 3.7 would become
  // 3.
  if (const JsonValue* m = velowin::json_find_member(*v, "page"); m && m->is_number())
    request.page = static_cast<std::int64_t>(m->number);
  number("x", &request.x);
  number("y", &request.y);
  number("zoom", &request.zoom);
  return request;
}

// A call without `request` still adds a link, using the request as it is initialised.
void add_link(DocCall& c) {
  c.result(c.document().addLinkOnPage(c.position("page"), c.rect("area"), link_request_arg(c)));
}

// `area` is optional here. When it is left out, rect() yields all zeros, and that zero rectangle
// is what the document receives.
void edit_link(DocCall& c) {
  c.result(c.document().editLink(c.position("page"), c.integer("objNum"), c.rect("area"), link_request_arg(c)));
}

void delete_link(DocCall& c) { c.result(c.document().deleteLink(c.position("page"), c.integer("objNum"))); }
void links_json(DocCall& c) { c.resultText(c.document().linksJSON(c.position("page"))); }

// Answers with a full object even when no link is there; `found` tells the two cases apart. The
// note and text box queries give null for a miss instead, so a script cannot test all of them the
// same way.
void link_at_point(DocCall& c) {
  const velo::LinkHit hit = c.document().linkAtPoint(c.number("x"), c.number("y"));
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "page", page_from_one(hit.page));
  velowin::json_set_member(out, "objNum", hit.objNum);
  velowin::json_set_member(out, "rect", rect_json(hit.rect));
  velowin::json_set_member(out, "kind", hit.kind);
  velowin::json_set_member(out, "summary", hit.summary);
  // A destination index below 0 comes out as 0, the same "no page" value as for `page`.
  velowin::json_set_member(out, "destPage", page_from_one(hit.destPage));
  velowin::json_set_member(out, "destMode", hit.destMode);
  // The three destination values are optional, and null keeps "not given" apart from a real 0.
  velowin::json_set_member(out, "x", optional_json(hit.x));
  velowin::json_set_member(out, "y", optional_json(hit.y));
  velowin::json_set_member(out, "zoom", optional_json(hit.zoom));
  velowin::json_set_member(out, "uri", hit.uri);
  velowin::json_set_member(out, "found", hit.found);
  c.result(std::move(out));
}

// -- Canvas queries

JsonValue annotation_hit_json(const std::optional<velo::AnnotationHit>& hit) {
  // No hit gives a null result. Both annotation queries go through this function, so their answers
  // have the same shape.
  if (!hit) return JsonValue();
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "page", page_from_one(hit->page));
  velowin::json_set_member(out, "objNum", hit->objNum);
  velowin::json_set_member(out, "cls", hit->cls);
  velowin::json_set_member(out, "minted", hit->minted);
  velowin::json_set_member(out, "rect", rect_json(hit->rect));
  velowin::json_set_member(out, "contents", hit->contents);
  velowin::json_set_member(out, "subtype", hit->subtype);
  velowin::json_set_member(out, "shape", hit->shape);
  velowin::json_set_member(out, "strokeWidth", hit->strokeWidth);
  velowin::json_set_member(out, "filled", hit->filled);
  return out;
}

// Shared by textBoxInfo and textBoxAtPoint, which therefore report a style under identical names.
JsonValue text_box_style_json(const velo::TextBoxStyle& s) {
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "fontSize", s.fontSize);
  velowin::json_set_member(out, "fontFamily", s.fontFamily);
  velowin::json_set_member(out, "alignment", s.alignment);
  velowin::json_set_member(out, "color", s.color);
  // Null when the style has no outline colour, where a made-up black would look like a real
  // outline.
  velowin::json_set_member(out, "outlineColor", optional_json(s.outlineColor));
  return out;
}

// The result is a number in every case: the facade's index 2 is printed as 3, and a negative index
// as 0.
void page_at_point(DocCall& c) { c.result(page_from_one(c.document().pageAtPoint(c.number("x"), c.number("y")))); }

void annotation_at_point(DocCall& c) {
  // Text markups are left out of the search request unless the script sets includeTextMarkups.
  c.result(annotation_hit_json(
      c.document().annotationAtPoint(c.number("x"), c.number("y"), c.boolean("includeTextMarkups"))));
}

// Without a tolerance the document is asked with 0.
void annotation_shape_at_point(DocCall& c) {
  c.result(
      annotation_hit_json(c.document().annotationShapeAtPoint(c.number("x"), c.number("y"), c.number("tolerance"))));
}

void annotation_outline(DocCall& c) {
  const auto outline = c.document().annotationOutline(c.position("page"), c.integer("objNum"));
  // Null means the document gave no outline, while an outline without lines would be an empty
  // array.
  if (!outline) return c.result(JsonValue());
  JsonValue lines = JsonValue::array();
  // Three levels of arrays: the outline, its lines, and the points as [x, y] pairs. One line from
  // (10, 20) to (30, 40) becomes [[[10, 20], [30, 40]]].
  for (const auto& line : *outline) {
    JsonValue points = JsonValue::array();
    for (const velo::Point& p : line) {
      JsonValue xy = JsonValue::array();
      xy.items.emplace_back(p.x);
      xy.items.emplace_back(p.y);
      points.items.push_back(std::move(xy));
    }
    lines.items.push_back(std::move(points));
  }
  c.result(std::move(lines));
}

// A hit carries only the page, object number and rectangle; the note's text is not part of this
// answer.
void note_at_point(DocCall& c) {
  const auto hit = c.document().noteAtPoint(c.number("x"), c.number("y"));
  if (!hit) return c.result(JsonValue());
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "page", page_from_one(hit->page));
  velowin::json_set_member(out, "objNum", hit->objNum);
  velowin::json_set_member(out, "rect", rect_json(hit->rect));
  c.result(std::move(out));
}

// Reports through two channels: the result is the found flag, and the style joins the entry as a
// separate member. Note that the facade takes the object number before the page here, the reverse
// of the editing calls.
void text_box_info(DocCall& c) {
  velo::TextBoxStyle style;
  const bool found = c.document().textBoxInfo(int(c.integer("objNum")), c.position("page"), &style);
  c.result(found);
  // Written only on success, since otherwise `style` holds nothing but its initial values and
  // would look like a real answer.
  if (found) c.set("style", text_box_style_json(style));
}

// Null on a miss. A hit brings the text and the style along, so a script needs no second call to
// textBoxInfo.
void text_box_at_point(DocCall& c) {
  const auto hit = c.document().textBoxAtPoint(c.number("x"), c.number("y"));
  if (!hit) return c.result(JsonValue());
  JsonValue out = JsonValue::object();
  velowin::json_set_member(out, "objNum", hit->objNum);
  velowin::json_set_member(out, "page", page_from_one(hit->page));
  velowin::json_set_member(out, "rect", rect_json(hit->rect));
  velowin::json_set_member(out, "text", hit->text);
  velowin::json_set_member(out, "style", text_box_style_json(hit->style));
  c.result(std::move(out));
}

// Calls a free function and not a method, so the script's document plays no part; null means that
// no font was resolved.
void resolve_font(DocCall& c) { c.result(optional_json(velo::resolve_text_box_font(c.text("family")))); }

}  // namespace

// Joined to its neighbours as adjacent string literals, so the literals around it must supply the
// separating spaces: without the one before " width", the last colour key and the next argument
// would run together. All three parts are optional, which is why the functions above give them
// defaults.
#define VELO_RGB "r:number? g:number? b:number?"
// The name is what a script writes in "call". The keys in the signature must match those the
// function reads, and a key marked with "?" needs a sensible fallback there.
VELOTOOL_DOC_CALL("addNoteOnPage", "page:position x:number y:number text:string?", add_note);
VELOTOOL_DOC_CALL("addSoundOnPage",
                  "page:position x:number y:number samplesFile:path rate:number channels:int? bits:int? signed:bool?",
                  add_sound);
VELOTOOL_DOC_CALL("addStampOnPage", "page:position x:number y:number name:string? label:string " VELO_RGB, add_stamp);
// The square, circle and line calls share one signature because they share one function body; a
// change to that body's arguments has to be made in all three.
VELOTOOL_DOC_CALL("addSquareOnPage", "page:position x1:number y1:number x2:number y2:number " VELO_RGB " width:number?",
                  add_two_point<&velo::Document::addSquareOnPage>);
VELOTOOL_DOC_CALL("addCircleOnPage", "page:position x1:number y1:number x2:number y2:number " VELO_RGB " width:number?",
                  add_two_point<&velo::Document::addCircleOnPage>);
VELOTOOL_DOC_CALL("addLineOnPage", "page:position x1:number y1:number x2:number y2:number " VELO_RGB " width:number?",
                  add_two_point<&velo::Document::addLineOnPage>);
VELOTOOL_DOC_CALL("addInkOnPage", "page:position points:points " VELO_RGB " width:number?", add_ink);
VELOTOOL_DOC_CALL("addTextBoxOnPage",
                  "page:position box:box text:string size:number? " VELO_RGB
                  " outlined:bool? outlineR:number? outlineG:number? outlineB:number? family:string? alignment:int?",
                  add_text_box);
// An empty signature: the call takes no arguments and covers the document as a whole.
VELOTOOL_DOC_CALL("annotationsJSON", "", annotations_json);
VELOTOOL_DOC_CALL("shapeAnnotationsJSON", "page:position", shape_annotations_json);
VELOTOOL_DOC_CALL("notesJSON", "page:position", notes_json);
VELOTOOL_DOC_CALL("pageAnnotationsJSON", "page:position", page_annotations_json);
VELOTOOL_DOC_CALL("pageStampCount", "page:position", page_stamp_count);
VELOTOOL_DOC_CALL("deleteAnnotation", "page:position objNum:int", delete_annotation);
VELOTOOL_DOC_CALL("moveAnnotation", "page:position objNum:int dx:number dy:number", move_annotation);
VELOTOOL_DOC_CALL("resizeAnnotation", "page:position objNum:int box:box", resize_annotation);
VELOTOOL_DOC_CALL("recolorAnnotation", "page:position objNum:int " VELO_RGB " fill:bool?", recolor_annotation);
VELOTOOL_DOC_CALL("restyleMarkup", "page:position objNum:int change:markupStyle", restyle_markup);
VELOTOOL_DOC_CALL("recolorTextMarkup", "page:position objNum:int " VELO_RGB, recolor_text_markup);
VELOTOOL_DOC_CALL("setNoteColor", "page:position objNum:int " VELO_RGB, set_note_color);
VELOTOOL_DOC_CALL("editNote", "page:position objNum:int text:string open:bool?", edit_note);
VELOTOOL_DOC_CALL("editTextBox",
                  "page:position objNum:int text:string size:number? " VELO_RGB
                  " outlined:bool? outlineR:number? outlineG:number? outlineB:number? family:string? alignment:int?",
                  edit_text_box);
VELOTOOL_DOC_CALL("toggleTextMarkup", "kind:int page:position range:range " VELO_RGB, toggle_text_markup);
VELOTOOL_DOC_CALL("markSelectedText", "kind:int " VELO_RGB, mark_selected_text);
// `area` is required for a new link but optional in editLink below, while `request` may be left
// out of both.
VELOTOOL_DOC_CALL("addLinkOnPage", "page:position area:box request:link?", add_link);
VELOTOOL_DOC_CALL("editLink", "page:position objNum:int area:box? request:link?", edit_link);
VELOTOOL_DOC_CALL("deleteLink", "page:position objNum:int", delete_link);
VELOTOOL_DOC_CALL("linksJSON", "page:position", links_json);
VELOTOOL_DOC_CALL("linkAtPoint", "x:number y:number", link_at_point);
VELOTOOL_DOC_CALL("pageAtPoint", "x:number y:number", page_at_point);
VELOTOOL_DOC_CALL("annotationAtPoint", "x:number y:number includeTextMarkups:bool?", annotation_at_point);
VELOTOOL_DOC_CALL("annotationShapeAtPoint", "x:number y:number tolerance:number?", annotation_shape_at_point);
VELOTOOL_DOC_CALL("annotationOutline", "page:position objNum:int", annotation_outline);
VELOTOOL_DOC_CALL("noteAtPoint", "x:number y:number", note_at_point);
VELOTOOL_DOC_CALL("textBoxInfo", "objNum:int page:position", text_box_info);
VELOTOOL_DOC_CALL("textBoxAtPoint", "x:number y:number", text_box_at_point);
VELOTOOL_DOC_CALL("resolve_text_box_font", "family:string", resolve_font);
#undef VELO_RGB

}  // namespace velotool::doc
