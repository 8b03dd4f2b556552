// velotool host's form calls: fields found, described and filled, fill spots, and pictures
// and graphics placed on a page.
#include "tools/velotool/host_calls.h"

#include "host/host_annotations.h"

namespace velotool::host {
namespace {

// Finds, describes and fills form fields and fill spots, and places pictures on pages, all at a
// script's request. Lookups print the host's structs as JSON through host_field_json and
// fill_spot_json. The calls that change a checkbox, radio button, list or push button take a field
// name, look the field up again through field_arg and hand its description back to the host.
// Lookups report ok true even when nothing matched, so their results carry "found" or "valid" for
// the script to test.
JsonValue spot_rect_json(const velo::Rect& r) {
  JsonValue o = point_json(r.x, r.y);
  velowin::json_set_member(o, "width", r.width);
  velowin::json_set_member(o, "height", r.height);
  return o;
}

// Writes the same members whether or not the field was found, so the others mean something only
// after "found" has been checked. The page is printed as the host gives it, without the shift
// fill_spot_json makes.
JsonValue host_field_json(const Host::FormFieldInfo& f) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "found", f.found);
  velowin::json_set_member(o, "name", f.name);
  velowin::json_set_member(o, "kind", f.kind);
  velowin::json_set_member(o, "value", f.value);
  velowin::json_set_member(o, "fillable", f.fillable);
  velowin::json_set_member(o, "refusal", f.refusal);
  velowin::json_set_member(o, "rect", spot_rect_json(f.rect));
  velowin::json_set_member(o, "page", f.page);
  velowin::json_set_member(o, "multiline", f.multiline);
  velowin::json_set_member(o, "do_not_scroll", f.do_not_scroll);
  velowin::json_set_member(o, "alignment", f.alignment);
  velowin::json_set_member(o, "max_length", f.max_length);
  velowin::json_set_member(o, "on_state", f.on_state);
  velowin::json_set_member(o, "checked", f.checked);
  velowin::json_set_member(o, "widget", f.widget);
  return o;
}

JsonValue fill_spot_json(const Host::FillSpot& s) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "valid", s.valid);
  velowin::json_set_member(o, "canvas_rect", spot_rect_json(s.canvas_rect));
  velowin::json_set_member(o, "page_rect", spot_rect_json(s.page_rect));
  // The host counts from 0 and the script from 1: a valid spot on page 0 prints 1, and an invalid
  // spot prints 0, which is no page. Widening before adding keeps the sum from overflowing an int.
  velowin::json_set_member(o, "page", s.valid ? std::int64_t(s.page) + 1 : 0);
  velowin::json_set_member(o, "source", s.source);
  velowin::json_set_member(o, "kind", s.kind);
  velowin::json_set_member(o, "label", s.label);
  velowin::json_set_member(o, "tooltip", s.tooltip);
  velowin::json_set_member(o, "field_name", s.field_name);
  velowin::json_set_member(o, "is_field", s.is_field);
  velowin::json_set_member(o, "initials", s.initials);
  velowin::json_set_member(o, "confidence", s.confidence);
  velowin::json_set_member(o, "has_date", s.has_date);
  // Written even when has_date is false; only that flag tells whether there is a date box.
  velowin::json_set_member(o, "date_canvas_rect", spot_rect_json(s.date_canvas_rect));
  velowin::json_set_member(o, "date_page_rect", spot_rect_json(s.date_page_rect));
  return o;
}

// The field a step names by its full name, as form_field_named describes it.
velo::FormFieldInfo field_arg(Host& h, const JsonValue& step) {
  // Looked up afresh for each step, so the description follows changes made by earlier steps. The
  // host's struct has to be converted because the filling calls take the document's own type. A
  // name that matches nothing is not stopped here; the description goes on to the call, which
  // answers for it.
  return veloui::to_document_field(h.form_field_named(text_arg(step, "field")));
}

const SlotTable* form_slots() {
  static const SlotTable table = {
      {"forms_json", query([](Host& h, const JsonValue&) { return JsonValue(h.forms_json()); })},
      {"form_field_at_point",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         const Host::FormFieldInfo f = s.host->form_field_at_point(number_arg(st, "x"), number_arg(st, "y"));
         set(rec, "ok", true);
         set(rec, "result", host_field_json(f));
       }},
      {"form_field_named", query([](Host& h, const JsonValue& st) {
         // The name is read from "name" here and in fill_text_field, but from "field" in the calls
         // that go through field_arg.
         return host_field_json(h.form_field_named(text_arg(st, "name")));
       })},
      {"form_field_tab_order", query([](Host& h, const JsonValue& st) {
         JsonValue list = JsonValue::array();
         // The order is the answer, so the names must not be sorted or merged.
         for (const std::string& name : h.form_field_tab_order(page_arg(st, "page"))) list.items.push_back(JsonValue(name));
         return list;
       })},
      {"fill_text_field", with_message([](Host& h, const JsonValue& st, std::string* err) {
         return h.fill_text_field(text_arg(st, "name"), text_arg(st, "text"), err);
       })},
      {"set_checkbox", with_message([](Host& h, const JsonValue& st, std::string* err) {
         // The step has no member for on or off; the host decides from the field's description
         // alone.
         return h.set_checkbox(field_arg(h, st), err);
       })},
      {"select_radio_button", with_message([](Host& h, const JsonValue& st, std::string* err) {
         // Buttons of a radio group share one field name, so the name cannot say which is meant.
         // "widget" picks it and has no fallback.
         return h.select_radio_button(field_arg(h, st), int_arg(st, "widget"), err);
       })},
      {"select_list_option", with_message([](Host& h, const JsonValue& st, std::string* err) {
         // The step gives a point and not an option's text. "extend" falls back to 0.
         return h.select_list_option(field_arg(h, st), number_arg(st, "x"), number_arg(st, "y"),
                                     int_arg(st, "extend", 0), err);
       })},
      {"push_button", with_message([](Host& h, const JsonValue& st, std::string* err) {
         return h.push_button(field_arg(h, st), err);
       })},
      {"detect_fill_spots", query([](Host& h, const JsonValue& st) {
         JsonValue list = JsonValue::array();
         // The four numbers bound the area searched and none has a fallback. An area without spots
         // gives an empty list.
         for (const Host::FillSpot& spot : h.detect_fill_spots(number_arg(st, "x"), number_arg(st, "y"),
                                                               number_arg(st, "width"), number_arg(st, "height")))
           list.items.push_back(fill_spot_json(spot));
         return list;
       })},
      {"fill_spot_at_point", query([](Host& h, const JsonValue& st) {
         return fill_spot_json(h.fill_spot_at_point(number_arg(st, "x"), number_arg(st, "y")));
       })},
      {"place_image", action([](Host& h, const JsonValue& st) {
         // Takes the same arguments as place_graphic, so a step can switch between them by
         // changing only the call's name. Both answer a bare boolean, and a refusal comes without
         // a reason.
         return h.place_image(read_bytes_arg(st, "bytes_file"), page_arg(st, "page"), number_arg(st, "x"),
                              number_arg(st, "y"), number_arg(st, "width"), number_arg(st, "height"));
       })},
      {"place_graphic", action([](Host& h, const JsonValue& st) {
         return h.place_graphic(read_bytes_arg(st, "bytes_file"), page_arg(st, "page"), number_arg(st, "x"),
                                number_arg(st, "y"), number_arg(st, "width"), number_arg(st, "height"));
       })},
  };
  return &table;
}

}  // namespace

VELOTOOL_HOST_SLOTS(form_slots);

}  // namespace velotool::host
