// velotool doc calls of the document's forms. Pages count from 1 here (FormFieldInfo.page and the
// forms JSON already do); widget indices from 0.
#include <mutex>

#include "document/document_forms.h"
#include "tools/velotool/doc_calls.h"

namespace velotool::doc {
namespace {

using velowin::json_set_member;

JsonValue corners_json(double x1, double y1, double x2, double y2) {
  JsonValue a = JsonValue::array();
  for (double v : {x1, y1, x2, y2}) a.items.emplace_back(v);
  return a;
}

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

void forms_json(DocCall& c) {
  const std::optional<std::string> json = c.document().formsJSON();
  if (json) c.resultText(*json);
}

void form_field_at_point(DocCall& c) {
  c.result(field_info_json(c.document().formFieldAtPoint(c.number("x"), c.number("y"))));
}

void form_field_named(DocCall& c) { c.result(field_info_json(c.document().formFieldNamed(c.text("name")))); }

void form_field_tab_order(DocCall& c) {
  JsonValue list = JsonValue::array();
  for (const std::string& name : c.document().formFieldTabOrder(int(c.position("pageIndex")))) list.items.emplace_back(name);
  c.result(std::move(list));
}

void form_widget_rects(DocCall& c) {
  JsonValue list = JsonValue::array();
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
    std::lock_guard<std::mutex> lock(d.mutex());
    pages = d.fieldWidgetPages(c.text("name"));
  }
  JsonValue list = JsonValue::array();
  for (int p : pages) list.items.emplace_back(p + 1);
  c.result(std::move(list));
}

// The answer of a filling operation; a refusal fills `error` with code 958.
void fill_answer(DocCall& c, bool ok, const velo::Error& error) {
  c.result(ok);
  if (!ok && error.code != 0) c.fail(error);
}

void select_radio_button(DocCall& c) {
  velo::Error e;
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

}  // namespace
}  // namespace velotool::doc
