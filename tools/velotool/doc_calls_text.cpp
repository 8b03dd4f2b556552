// velotool doc calls of the document's text: glyph tables and text queries, the selection and
// caret, text replacement and insertion, restyling and the style report. A `range` is
// {"start","count"} of glyph indices (from 0); pages handed out count from 1 (0: none).
#include <set>

#include "pdf/colour/converter.h"
#include "tools/velotool/doc_calls.h"

namespace velotool::doc {
namespace {

// Functions that each answer one named document call: they read their arguments by key from the
// DocCall, pass them to the document facade and put the answer back as JSON. The registrations at
// the end tie a call's name and argument list to its function, so a key has to agree in both
// places. Nothing is kept here between calls; the selection and caret are reached through the
// document. Queries with several answers add members beside the main result, and text edits end in
// edit_result or restyle_result, which also report the edit to the DocCall through textEdit.
JsonValue rects_json(const std::vector<velo::Rect>& rects) {
  JsonValue list = JsonValue::array();
  for (const velo::Rect& r : rects) list.items.push_back(rect_json(r));
  return list;
}

// A page the facade hands out (from 0, negative for none) as the output counts it.
JsonValue page_out(std::int64_t page) { return JsonValue(page < 0 ? 0 : page + 1); }

// A text result with its count of glyphs without text.
void text_result(DocCall& c, const std::optional<std::string>& text, std::int64_t missing) {
  // The result and the count are both set even when there is no text, so a caller finds "count" in
  // either case.
  c.result(optional_json(text));
  c.set("count", missing);
}

// -- Glyph tables and text queries

void glyph_count(DocCall& c) { c.result(c.document().glyphCount(c.position("page"))); }
void page_slot_rect(DocCall& c) { c.result(rect_json(c.document().pageSlotRect(c.position("page")))); }
void text_range_rects(DocCall& c) {
  c.result(rects_json(c.document().textRangeRects(c.position("page"), c.range("range"))));
}
void caret_rect(DocCall& c) { c.result(rect_json(c.document().caretRect())); }
void text_block_rect(DocCall& c) {
  c.result(rect_json(c.document().textBlockRect(c.position("page"), c.integer("glyph"))));
}
void text_object_range_at(DocCall& c) {
  c.result(range_json(c.document().textObjectRangeAt(c.position("page"), c.integer("glyph"))));
}
void word_range_at(DocCall& c) {
  c.result(range_json(c.document().wordRangeAt(c.position("page"), c.integer("glyph"))));
}
void paragraph_range_at(DocCall& c) {
  c.result(range_json(c.document().paragraphRangeAt(c.position("page"), c.integer("glyph"))));
}
void move_caret_by_word(DocCall& c) {
  c.result(c.document().moveCaretByWord(c.position("page"), c.integer("caret"), c.integer("direction")));
}

void is_text_at_point(DocCall& c) {
  // Both tolerances are optional in the registration; no fallback is given at this place, unlike
  // the size in insert_text_on_page.
  c.result(c.document().isTextAtPoint(c.number("x"), c.number("y"), c.number("toleranceWidth"),
                                      c.number("toleranceHeight")));
}

void caret_at_point(DocCall& c) {
  // The facade fills these through pointers. They start at -1, the value page_out treats as no
  // page, and are read only after a hit.
  std::int64_t page = -1, caret = -1;
  const bool found = c.document().caretAtPoint(c.number("x"), c.number("y"), &page, &caret);
  c.result(found);
  // A miss answers false alone: "page" and "caret" are then absent, not 0, so a script must look
  // at the result before it reads them.
  if (!found) return;
  c.set("page", page_out(page));
  c.set("caret", caret);
}

void selection_anchor_at_point(DocCall& c) {
  std::int64_t page = -1, glyph = -1, caret = -1;
  const bool found = c.document().selectionAnchorAtPoint(c.number("x"), c.number("y"), &page, &glyph, &caret);
  c.result(found);
  if (!found) return;
  // Only the page is shifted for the output. A hit on page 2, glyph 5 as the facade counts goes
  // out as page 3, glyph 5.
  c.set("page", page_out(page));
  c.set("glyph", glyph);
  c.set("caret", caret);
}

void glyph_at_canvas_point(DocCall& c) {
  std::int64_t page = -1, glyph = -1;
  // The optional "nearest" flag comes after the two output pointers, so the argument order differs
  // from that of the other point queries.
  const bool found =
      c.document().glyphAtCanvasPoint(c.number("x"), c.number("y"), &page, &glyph, c.boolean("nearest"));
  c.result(found);
  if (!found) return;
  c.set("page", page_out(page));
  c.set("glyph", glyph);
}

// Same protocol as glyph_at_canvas_point but without a "nearest" choice: the result first, then
// page and glyph only on a hit.
void caret_glyph_at_point(DocCall& c) {
  std::int64_t page = -1, glyph = -1;
  const bool found = c.document().caretGlyphAtPoint(c.number("x"), c.number("y"), &page, &glyph);
  c.result(found);
  if (!found) return;
  c.set("page", page_out(page));
  c.set("glyph", glyph);
}

void canvas_to_page(DocCall& c) {
  velo::Document& d = c.document();
  double x = 0, y = 0;
  bool ok = false;
  {
    // This call is made with the document's mutex held, which the other functions here do not take
    // themselves. The inner block limits the lock to the conversion, so the results are stored
    // after it is released, and the guard also releases it if reading an argument throws.
    std::lock_guard<std::mutex> lock(d.mutex());
    ok = d.canvasToPage(c.position("page"), c.number("x"), c.number("y"), &x, &y);
  }
  c.result(ok);
  if (!ok) return;
  // The converted point gets keys of its own, "userX" and "userY", so that it cannot be mistaken
  // for the canvas "x" and "y" passed in.
  c.set("userX", x);
  c.set("userY", y);
}

void text_of_range(DocCall& c) {
  std::int64_t missing = 0;
  const auto text = c.document().textOfRange(c.position("page"), c.range("range"), &missing);
  text_result(c, text, missing);
}

void text_of_pages(DocCall& c) {
  const std::vector<std::string> listed = c.strings("objectIds");
  // The set drops duplicates and the listed order, so an id given twice counts once: "a", "b", "a"
  // becomes two ids.
  const std::set<std::string> ids(listed.begin(), listed.end());
  std::int64_t missing = 0;
  const auto text = c.document().textOfPages(c.pages("pageIds"), ids, &missing);
  text_result(c, text, missing);
}

void page_text(DocCall& c) {
  std::int64_t missing = 0;
  const auto text = c.document().pageText(c.position("page"), &missing);
  text_result(c, text, missing);
}

// -- Selection and caret

void set_text_caret(DocCall& c) { c.document().setTextCaret(c.position("page"), c.integer("glyph")); }
void set_text_selection(DocCall& c) {
  // Start and end each carry their own page, so a selection can span pages. The two ends are
  // passed on in the order given; they are not compared or swapped here.
  c.document().setTextSelection(c.position("startPage"), c.integer("startGlyph"), c.position("endPage"),
                                c.integer("endGlyph"));
}
// The one-page counterpart of set_text_selection, taking a start and a count instead of two end
// points.
void select_text_range(DocCall& c) { c.document().selectTextRange(c.position("page"), c.range("range")); }
void has_text_selection(DocCall& c) { c.result(c.document().hasTextSelection()); }
// A negative page goes out as 0 and the first page as 1, so "none" and the first page stay
// distinct in the output.
void selection_start_page(DocCall& c) { c.result(page_out(c.document().selectionStartPage())); }
void selection_end_page(DocCall& c) { c.result(page_out(c.document().selectionEndPage())); }
void selection_first_page(DocCall& c) { c.result(page_out(c.document().selectionFirstPage())); }
// The index goes out just as the facade gives it, without the shift by one that the caret's page
// gets below.
void text_caret_index(DocCall& c) { c.result(c.document().textCaretIndex()); }
void text_caret_page(DocCall& c) { c.result(page_out(c.document().textCaretPage())); }
void selection_range_on_page(DocCall& c) {
  c.result(range_json(c.document().selectionRangeOnPage(c.position("page"))));
}
void selection_range_on_start_page(DocCall& c) { c.result(range_json(c.document().selectionRangeOnStartPage())); }
void caret_word_range(DocCall& c) { c.result(range_json(c.document().caretWordRange())); }

void selected_text(DocCall& c) {
  std::int64_t missing = 0;
  const auto text = c.document().selectedText(&missing);
  text_result(c, text, missing);
}

void copy_text(DocCall& c) {
  std::int64_t missing = 0;
  const auto text = c.document().copyText(&missing);
  text_result(c, text, missing);
}

// -- Replacement, insertion, restyling

void edit_result(DocCall& c, int answer, const std::string& refusal, const std::string& missing) {
  // The three members are set whatever the outcome, so "refusal" and "missing" are present as
  // empty strings when the facade writes nothing to them. The answer is passed on as a number and
  // not interpreted here.
  c.result(answer);
  c.set("refusal", refusal);
  c.set("missing", missing);
  c.textEdit(answer, refusal);
}

void replace_selected_text(DocCall& c) {
  std::string refusal, missing;
  // The call is completed in its own statement, so both strings have their final contents before
  // edit_result reads them.
  const int answer = c.document().replaceSelectedText(c.position("page"), c.range("range"), c.text("text"),
                                                      &refusal, &missing);
  edit_result(c, answer, refusal, missing);
}

void insert_text_on_page(DocCall& c) {
  std::string refusal, missing;
  // Without a "size" the text is inserted at 12; this fallback is what lets the registration mark
  // the argument optional.
  const int answer = c.document().insertTextOnPage(c.position("page"), c.number("x"), c.number("y"), c.text("text"),
                                                   c.number("size", 12), &refusal, &missing);
  edit_result(c, answer, refusal, missing);
}

void merge_undo_steps(DocCall& c) { c.result(c.document().mergeUndoSteps(c.integer("count"), c.text("label"))); }

void restyle_result(DocCall& c, int answer, const std::string& message) {
  c.result(answer);
  // Restyling has one text for its outcome. It is stored through message() instead of the
  // "refusal" and "missing" members, and the same text goes to textEdit.
  c.message(message);
  c.textEdit(answer, message);
}

void restyle_marked_text(DocCall& c) {
  // Declared outside the block that fills it because its address is handed to the facade further
  // down.
  colr::ColorSpec rgb;
  // Presence is tested apart from the value: an absent "color" means no colour is passed at all,
  // while a present one has to parse.
  const bool colored = c.has("color");
  if (colored) {
    double comps[3] = {0, 0, 0};
    // A bad colour ends the call before the facade is asked to restyle, so size and family are not
    // applied on their own. "#ff0000" gives 1, 0, 0; "red" or "#f00" fails.
    if (!parse_hex_colour(c.text("color"), comps)) {
      c.fail(velo::Error(6, "The colour is not \"#rrggbb\".", c.text("color"), "velotool doc: bad colour"));
      return;
    }
    rgb.family = colr::SpecFamily::Rgb;
    rgb.comps = {comps[0], comps[1], comps[2]};
  }
  std::string message;
  // A null pointer stands for no colour given, which black could not express, since black is a
  // valid colour.
  const int answer = c.document().restyleMarkedText(static_cast<std::int32_t>(c.integer("sizeFlag")), c.number("size"),
                                                    colored ? &rgb : nullptr, c.text("family"), &message);
  restyle_result(c, answer, message);
}

void restyle_marked_text_font(DocCall& c) {
  std::string message;
  // The facade writes the message while the arguments are being evaluated. That works because
  // restyle_result takes it by const reference and reads it only once it runs; passed by value, it
  // could be copied while still empty.
  restyle_result(c, c.document().restyleMarkedTextFont(c.text("family"), &message), message);
}

void restyle_marked_text_with(DocCall& c) {
  std::string message;
  // Here the colour comes as a flag and three numbers instead of hex text, so there is no parsing
  // step and no early failure. The flag is passed on together with the components.
  const int answer = c.document().restyleMarkedTextWith(
      static_cast<std::int32_t>(c.integer("sizeFlag")), c.number("size"), c.boolean("colorFlag"), c.number("red"),
      c.number("green"), c.number("blue"), &message);
  restyle_result(c, answer, message);
}

void caret_text_style(DocCall& c) {
  const std::optional<velo::TextStyleInfo> info = c.document().caretTextStyle();
  // Without a style no result is set at all, so nothing is answered from here, not even an object
  // with empty members.
  if (!info) return;
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "family", info->family);
  velowin::json_set_member(o, "source", info->source);
  velowin::json_set_member(o, "style", info->style);
  velowin::json_set_member(o, "resolved", info->resolved);
  velowin::json_set_member(o, "size", info->size);
  velowin::json_set_member(o, "bold", info->bold);
  velowin::json_set_member(o, "italic", info->italic);
  velowin::json_set_member(o, "mixedSize", info->mixedSize);
  velowin::json_set_member(o, "mixedFont", info->mixedFont);
  // The colour members are written whatever "hasColor" says, so their presence alone does not show
  // that there is a colour.
  velowin::json_set_member(o, "red", info->red);
  velowin::json_set_member(o, "green", info->green);
  velowin::json_set_member(o, "blue", info->blue);
  velowin::json_set_member(o, "hasColor", info->hasColor);
  c.result(std::move(o));
}

// The second string lists the arguments as name:type, parted by spaces, with "?" after the type of
// an optional one. The names are plain text that the compiler cannot check against the keys read
// above, so rename both together.
VELOTOOL_DOC_CALL("glyphCount", "page:position", glyph_count);
VELOTOOL_DOC_CALL("pageSlotRect", "page:position", page_slot_rect);
VELOTOOL_DOC_CALL("textRangeRects", "page:position range:range", text_range_rects);
VELOTOOL_DOC_CALL("caretRect", "", caret_rect);
VELOTOOL_DOC_CALL("textBlockRect", "page:position glyph:int", text_block_rect);
VELOTOOL_DOC_CALL("textObjectRangeAt", "page:position glyph:int", text_object_range_at);
VELOTOOL_DOC_CALL("wordRangeAt", "page:position glyph:int", word_range_at);
VELOTOOL_DOC_CALL("paragraphRangeAt", "page:position glyph:int", paragraph_range_at);
VELOTOOL_DOC_CALL("moveCaretByWord", "page:position caret:int direction:int", move_caret_by_word);
VELOTOOL_DOC_CALL("isTextAtPoint", "x:number y:number toleranceWidth:number? toleranceHeight:number?",
                  is_text_at_point);
VELOTOOL_DOC_CALL("caretAtPoint", "x:number y:number", caret_at_point);
VELOTOOL_DOC_CALL("selectionAnchorAtPoint", "x:number y:number", selection_anchor_at_point);
VELOTOOL_DOC_CALL("glyphAtCanvasPoint", "x:number y:number nearest:bool?", glyph_at_canvas_point);
VELOTOOL_DOC_CALL("caretGlyphAtPoint", "x:number y:number", caret_glyph_at_point);
VELOTOOL_DOC_CALL("canvasToPage", "page:position x:number y:number", canvas_to_page);
VELOTOOL_DOC_CALL("textOfRange", "page:position range:range", text_of_range);
// "objectIds" may be left out, while "pageIds" has to be given.
VELOTOOL_DOC_CALL("textOfPages", "pageIds:pages objectIds:strings?", text_of_pages);
VELOTOOL_DOC_CALL("pageText", "page:position", page_text);

VELOTOOL_DOC_CALL("setTextCaret", "page:position glyph:int", set_text_caret);
// Both pages have the type "position", as in the one-page calls, while the glyphs are plain
// integers.
VELOTOOL_DOC_CALL("setTextSelection", "startPage:position startGlyph:int endPage:position endGlyph:int",
                  set_text_selection);
VELOTOOL_DOC_CALL("selectTextRange", "page:position range:range", select_text_range);
VELOTOOL_DOC_CALL("hasTextSelection", "", has_text_selection);
VELOTOOL_DOC_CALL("selectionStartPage", "", selection_start_page);
VELOTOOL_DOC_CALL("selectionEndPage", "", selection_end_page);
VELOTOOL_DOC_CALL("selectionFirstPage", "", selection_first_page);
VELOTOOL_DOC_CALL("textCaretIndex", "", text_caret_index);
VELOTOOL_DOC_CALL("textCaretPage", "", text_caret_page);
VELOTOOL_DOC_CALL("selectionRangeOnPage", "page:position", selection_range_on_page);
VELOTOOL_DOC_CALL("selectionRangeOnStartPage", "", selection_range_on_start_page);
VELOTOOL_DOC_CALL("caretWordRange", "", caret_word_range);
VELOTOOL_DOC_CALL("selectedText", "", selected_text);
VELOTOOL_DOC_CALL("copyText", "", copy_text);

VELOTOOL_DOC_CALL("replaceSelectedText", "page:position range:range text:string", replace_selected_text);
VELOTOOL_DOC_CALL("insertTextOnPage", "page:position x:number y:number text:string size:number?", insert_text_on_page);
VELOTOOL_DOC_CALL("mergeUndoSteps", "count:int label:string", merge_undo_steps);
// "color" is optional to match the has() test in restyle_marked_text, which tells an absent colour
// from a bad one.
VELOTOOL_DOC_CALL("restyleMarkedText", "sizeFlag:int? size:number? color:string? family:string?", restyle_marked_text);
VELOTOOL_DOC_CALL("restyleMarkedTextFont", "family:string", restyle_marked_text_font);
// The flags differ in type: "sizeFlag" is an integer and "colorFlag" a boolean, as the function
// reads them.
VELOTOOL_DOC_CALL("restyleMarkedTextWith",
                  "sizeFlag:int? size:number? colorFlag:bool? red:number? green:number? blue:number?",
                  restyle_marked_text_with);
VELOTOOL_DOC_CALL("caretTextStyle", "", caret_text_style);

}  // namespace
}  // namespace velotool::doc
