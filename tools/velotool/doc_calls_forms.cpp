// velotool doc calls of the document's forms and fill spots. Pages and placement indices count
// from 1 here (FormFieldInfo.page and the forms JSON already do); widget indices from 0.
// pageSignatureSpots reads its page's cache under the document mutex, as the facade's callers do.
#include <mutex>

#include "document/document_forms.h"
#include "tools/velotool/doc_calls.h"

namespace velotool::doc {
namespace {

using velowin::json_set_member;

// The four numbers keep the order x1, y1, x2, y2 and are neither sorted nor turned into a size.
// Corners (10, 20) and (110, 50) give [10, 20, 110, 50], not a width of 100 and a height of 30.
JsonValue corners_json(double x1, double y1, double x2, double y2) {
  JsonValue a = JsonValue::array();
  for (double v : {x1, y1, x2, y2}) a.items.emplace_back(v);
  return a;
}

// Both field lookups share this layout, and every key is written whatever the lookup found. A
// reader should test `found` before relying on the rest. The page is not shifted, because
// FormFieldInfo already counts it from 1; adding one here would be off by a page.
JsonValue field_info_json(const velo::FormFieldInfo& f) {
  JsonValue o = JsonValue::object();
  json_set_member(o, "name", f.name);
  json_set_member(o, "kind", f.kind);
  json_set_member(o, "value", f.value);
  json_set_member(o, "fillable", f.fillable);
  json_set_member(o, "refusal", f.refusal);
  json_set_member(o, "rect", rect_json(f.rect));
  json_set_member(o, "page", f.page);
  json_set_member(o, "multiline", f.multiline);
  json_set_member(o, "doNotScroll", f.doNotScroll);
  json_set_member(o, "alignment", f.alignment);
  json_set_member(o, "maxLength", f.maxLength);
  json_set_member(o, "onState", f.onState);
  json_set_member(o, "checked", f.checked);
  json_set_member(o, "widget", double(f.widget));
  json_set_member(o, "found", f.found);
  return o;
}

// Used for detected spots and for the spot under a point, so a key added here appears in both
// answers. SigSpot counts its page from 0, unlike FormFieldInfo, hence the added one: page 0 goes
// out as 1.
JsonValue sig_spot_json(const velo::SigSpot& s) {
  JsonValue o = JsonValue::object();
  json_set_member(o, "canvasRect", rect_json(s.canvasRect));
  json_set_member(o, "pageRect", rect_json(s.pageRect));
  json_set_member(o, "page", double(s.page + 1));
  json_set_member(o, "source", s.source);
  json_set_member(o, "kind", s.kind);
  json_set_member(o, "label", s.label);
  json_set_member(o, "tooltip", s.tooltip);
  json_set_member(o, "fieldName", s.fieldName);
  json_set_member(o, "isField", s.isField);
  json_set_member(o, "initials", s.initials);
  json_set_member(o, "confidence", s.confidence);
  json_set_member(o, "hasDate", s.hasDate);
  // The date rectangles are optional and are tested before being dereferenced. A missing one is
  // written as null, so the key is there either way. Each is tested by itself and not through
  // hasDate.
  json_set_member(o, "dateCanvasRect", s.dateCanvasRect ? rect_json(*s.dateCanvasRect) : JsonValue());
  json_set_member(o, "datePageRect", s.datePageRect ? rect_json(*s.datePageRect) : JsonValue());
  json_set_member(o, "dateLabel", s.dateLabel);
  return o;
}

void forms_json(DocCall& c) {
  const std::optional<std::string> json = c.document().formsJSON();
  // When the document gives no forms text, no result is set, which keeps that case apart from text
  // describing an empty list.
  if (json) c.resultText(*json);
}

void form_field_at_point(DocCall& c) {
  c.result(field_info_json(c.document().formFieldAtPoint(c.number("x"), c.number("y"))));
}

void form_field_named(DocCall& c) { c.result(field_info_json(c.document().formFieldNamed(c.text("name")))); }

void form_field_tab_order(DocCall& c) {
  JsonValue list = JsonValue::array();
  // Despite its name, pageIndex is read as a position, so the caller counts it from 1. The names
  // keep the document's order, which is the whole point of the answer and must not be sorted.
  for (const std::string& name : c.document().formFieldTabOrder(int(c.position("pageIndex")))) list.items.emplace_back(name);
  c.result(std::move(list));
}

void form_widget_rects(DocCall& c) {
  JsonValue list = JsonValue::array();
  // Each rectangle goes out as four corner numbers, whereas formWidgetRectAtPoint answers through
  // rect_json. Code reading both has to handle the two shapes.
  for (const velo::LUMOPdfWidgetRect& r : *c.document().formWidgetRects())
    list.items.push_back(corners_json(r.x0, r.y0, r.x1, r.y1));
  c.result(std::move(list));
}

void form_widget_rect_at_point(DocCall& c) {
  c.result(rect_json(c.document().formWidgetRectAtPoint(c.number("x"), c.number("y"))));
}

void field_widget_pages(DocCall& c) {
  velo::Document& d = c.document();
  std::vector<int> pages;
  {
    // The mutex is held just for the lookup. The pages are kept in a local vector, so the JSON can
    // be built after the lock is released.
    std::lock_guard<std::mutex> lock(d.mutex());
    pages = d.fieldWidgetPages(c.text("name"));
  }
  JsonValue list = JsonValue::array();
  // The document's pages count from 0, so 0 and 2 are reported as 1 and 3. Order and repeats are
  // passed on as they come.
  for (int p : pages) list.items.emplace_back(p + 1);
  c.result(std::move(list));
}

// The answer of a filling operation; a refusal fills `error` with code 958.
void fill_answer(DocCall& c, bool ok, const velo::Error& error) {
  // `error` must stay a reference. Callers run the operation and pass its error in the same
  // argument list, whose evaluation order is not fixed; a copy could be made before the operation
  // has filled it in. The reference is read only after the operation has returned.
  c.result(ok);
  // The result is set first, then the error if there is one. A false answer with code 0 stays a
  // plain false and is not turned into a failure.
  if (!ok && error.code != 0) c.fail(error);
}

void select_radio_button(DocCall& c) {
  velo::Error e;
  // The widget is read with integer and not position, since widget indices count from 0 and must
  // reach the document unshifted.
  fill_answer(c, c.document().selectRadioButton(c.text("name"), int(c.integer("widget")), &e), e);
}

void push_button(DocCall& c) {
  velo::Error e;
  fill_answer(c, c.document().pushButton(c.text("name"), &e), e);
}

void select_list_option(DocCall& c) {
  velo::Error e;
  fill_answer(c,
              c.document().selectListOption(c.text("name"), c.number("x"), c.number("y"), c.boolean("toggle"), &e),
              e);
}

void fill_text_field(DocCall& c) {
  velo::Error e;
  fill_answer(c, c.document().fillTextField(c.text("value"), c.text("name"), &e), e);
}

void set_checkbox(DocCall& c) {
  velo::Error e;
  fill_answer(c, c.document().setCheckbox(c.text("name"), &e), e);
}

void page_signature_spots(DocCall& c) {
  velo::Document& d = c.document();
  JsonValue list = JsonValue::array();
  {
    // The lock covers the whole loop, because the spots are read from the page's cache while the
    // JSON is being built. Once the block ends only the finished list is used, so the result can
    // be set without the lock.
    std::lock_guard<std::mutex> lock(d.mutex());
    for (const velo::PageSpot& s : d.pageSignatureSpots(int(c.position("page"))).spots) {
      JsonValue o = JsonValue::object();
      json_set_member(o, "detected", s.detected);
      json_set_member(o, "kind", s.kind);
      json_set_member(o, "rect", corners_json(s.x1, s.y1, s.x2, s.y2));
      json_set_member(o, "label", s.label);
      json_set_member(o, "fieldName", s.fieldName);
      json_set_member(o, "confidence", s.confidence);
      json_set_member(o, "isField", s.isField);
      json_set_member(o, "initials", s.initials);
      json_set_member(o, "hasDate", s.hasDate);
      // The date corners are plain numbers that cannot show their own absence, so hasDate decides.
      // Without it the key is null, not a rectangle of meaningless numbers.
      json_set_member(o, "dateRect", s.hasDate ? corners_json(s.dateX1, s.dateY1, s.dateX2, s.dateY2) : JsonValue());
      json_set_member(o, "dateLabel", s.dateLabel);
      json_set_member(o, "tooltip", s.tooltip);
      list.items.push_back(std::move(o));
    }
  }
  // The list is wrapped in an object under `spots`, unlike detectFillSpots, which returns a bare
  // array.
  JsonValue out = JsonValue::object();
  json_set_member(out, "spots", std::move(list));
  c.result(std::move(out));
}

void detect_fill_spots(DocCall& c) {
  JsonValue list = JsonValue::array();
  const velo::Rect area{c.number("x"), c.number("y"), c.number("width"), c.number("height")};
  for (const velo::SigSpot& s : c.document().detectFillSpots(area)) list.items.push_back(sig_spot_json(s));
  c.result(std::move(list));
}

void fill_spot_at_point(DocCall& c) {
  const velo::SigSpotAt hit = c.document().fillSpotAtPoint(c.number("x"), c.number("y"));
  // The hit is written with the shared spot layout and `found` is then added to the same object.
  // The other keys are present even on a miss, so `found` has to be read first.
  JsonValue o = sig_spot_json(hit);
  json_set_member(o, "found", hit.found);
  c.result(std::move(o));
}

// The type after each colon tells callers how a value is numbered: `position` counts from 1, while
// `int`, as used for the radio widget, is passed on unchanged.
VELOTOOL_DOC_CALL("formsJSON", "", forms_json);
VELOTOOL_DOC_CALL("formFieldAtPoint", "x:number y:number", form_field_at_point);
VELOTOOL_DOC_CALL("formFieldNamed", "name:string", form_field_named);
VELOTOOL_DOC_CALL("formFieldTabOrder", "pageIndex:position", form_field_tab_order);
VELOTOOL_DOC_CALL("formWidgetRects", "", form_widget_rects);
VELOTOOL_DOC_CALL("formWidgetRectAtPoint", "x:number y:number", form_widget_rect_at_point);
VELOTOOL_DOC_CALL("fieldWidgetPages", "name:string", field_widget_pages);
VELOTOOL_DOC_CALL("selectRadioButton", "name:string widget:int", select_radio_button);
VELOTOOL_DOC_CALL("pushButton", "name:string", push_button);
VELOTOOL_DOC_CALL("selectListOption", "name:string x:number y:number toggle:bool?", select_list_option);
VELOTOOL_DOC_CALL("fillTextField", "value:string name:string", fill_text_field);
VELOTOOL_DOC_CALL("setCheckbox", "name:string", set_checkbox);
VELOTOOL_DOC_CALL("pageSignatureSpots", "page:position", page_signature_spots);
VELOTOOL_DOC_CALL("detectFillSpots", "x:number y:number width:number height:number", detect_fill_spots);
VELOTOOL_DOC_CALL("fillSpotAtPoint", "x:number y:number", fill_spot_at_point);

}  // namespace
}  // namespace velotool::doc
