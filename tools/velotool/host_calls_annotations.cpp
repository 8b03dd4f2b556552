// velotool host's annotation calls: the list (also read on the host's worker), notes, stamps,
// sounds, markups and their restyle, ink, links and the selection's paint.
#include "tools/velotool/host_calls.h"

#include <cmath>

namespace velotool::host {
namespace {

// Turns script steps about annotations into calls on the document host and records what comes
// back. One table maps call names to functions; query, action, with_message and adder wrap the
// plain ones and store "ok" and "result" for them. Styles and link specs sit in nested objects of
// the step, which style_arg and spec_arg turn into host structs before the host is called. The
// asynchronous list writes its record itself, and its callback may add to that record after the
// call has returned.
std::int64_t object_arg(const JsonValue& step) {
  const double n = number_arg(step, "object");
  // The floor test refuses fractions and NaN (12.5 floors to 12, so it throws), and the bounds
  // refuse the infinities. 9.0e15 lies just under 2^53, so a whole number in this range is exact
  // in a double and fits the 64-bit result.
  if (n != std::floor(n) || n < -9.0e15 || n > 9.0e15) throw BadArgument{"\"object\" must be a whole number"};
  return std::int64_t(n);
}

// A member present is given.
Host::MarkupStyle style_arg(const JsonValue& step) {
  // Members are looked up inside "style", so a "stroke_red" placed directly on the step is not
  // seen.
  const JsonValue& v = record_arg(step, "style");
  Host::MarkupStyle s;
  // One component is enough to set the flag, and the others then count as 0: {"stroke_red": 1}
  // sends has_stroke with 1, 0, 0. The flag is what tells a given black from no colour at all.
  s.has_stroke = member(v, "stroke_red") || member(v, "stroke_green") || member(v, "stroke_blue");
  s.stroke_red = number_arg(v, "stroke_red", 0.0);
  s.stroke_green = number_arg(v, "stroke_green", 0.0);
  s.stroke_blue = number_arg(v, "stroke_blue", 0.0);
  s.has_interior = member(v, "interior_red") || member(v, "interior_green") || member(v, "interior_blue");
  // A switch of its own: it neither sets nor clears has_interior, so a step giving both a colour
  // and interior_none passes both on.
  s.interior_none = bool_arg(v, "interior_none", false);
  s.interior_red = number_arg(v, "interior_red", 0.0);
  s.interior_green = number_arg(v, "interior_green", 0.0);
  s.interior_blue = number_arg(v, "interior_blue", 0.0);
  // The fallback 1.0 only fills the field. has_border_width lets the host tell a width given as
  // 1.0 from one left out; has_opacity does the same for opacity.
  s.has_border_width = member(v, "border_width") != nullptr;
  s.border_width = number_arg(v, "border_width", 1.0);
  s.has_opacity = member(v, "opacity") != nullptr;
  s.opacity = number_arg(v, "opacity", 1.0);
  if (const JsonValue* dash = member(v, "dash")) {
    if (!dash->is_array()) throw BadArgument{"\"dash\" must be a list of numbers"};
    // Set before the items are read, so {"dash": []} reaches the host as a given, empty dash,
    // while a step without "dash" leaves has_dash at the struct's default.
    s.has_dash = true;
    for (const JsonValue& d : dash->items) {
      if (!d.is_number()) throw BadArgument{"\"dash\" must be a list of numbers"};
      s.dash.push_back(d.number);
    }
  }
  return s;
}

// Builds the link record for both add_link and edit_link. Absent text members keep LinkSpec's own
// defaults, but absent numbers get the fallbacks written here. An edit is therefore no difference
// against the present link: leaving out the colour sends 0, 0, 0.
Host::LinkSpec spec_arg(const JsonValue& step) {
  const JsonValue& v = record_arg(step, "spec");
  Host::LinkSpec s;
  // Assigns only when the member exists; calling text_arg regardless would lose the struct's
  // default.
  auto text = [&](const char* key, std::string* out) {
    if (member(v, key)) *out = text_arg(v, key);
  };
  text("border", &s.border);
  text("highlight", &s.highlight);
  text("width", &s.width);
  text("style", &s.style);
  s.red = number_arg(v, "red", 0.0);
  s.green = number_arg(v, "green", 0.0);
  s.blue = number_arg(v, "blue", 0.0);
  text("action", &s.action);
  // Read with int_arg because page_arg would shift it: 3 stays 3 here, while the step's own "page"
  // of 3 becomes 2.
  s.page = int_arg(v, "page", 1);  // from 1, as the record counts it
  text("magnification", &s.magnification);
  // Either coordinate alone counts as a position, with the other sent as 0.
  s.has_position = member(v, "x") || member(v, "y");
  s.x = number_arg(v, "x", 0.0);
  s.y = number_arg(v, "y", 0.0);
  s.has_zoom = member(v, "zoom") != nullptr;
  s.zoom = number_arg(v, "zoom", 1.0);
  text("uri", &s.uri);
  return s;
}

// A row cannot be handed back as a "spec" unchanged. spec_arg reads "width" as text and the
// position from "x" and "y"; here those three describe the link's box, and the matching values are
// "width_name", "dest_x" and "dest_y".
JsonValue link_row_json(const Host::LinkRow& r) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "object", r.object);
  velowin::json_set_member(o, "x", r.x);
  velowin::json_set_member(o, "y", r.y);
  velowin::json_set_member(o, "width", r.width);
  velowin::json_set_member(o, "height", r.height);
  velowin::json_set_member(o, "action", r.action);
  velowin::json_set_member(o, "summary", r.summary);
  velowin::json_set_member(o, "border", r.border);
  velowin::json_set_member(o, "highlight", r.highlight);
  velowin::json_set_member(o, "width_name", r.width_name);
  velowin::json_set_member(o, "style", r.style);
  velowin::json_set_member(o, "red", r.red);
  velowin::json_set_member(o, "green", r.green);
  velowin::json_set_member(o, "blue", r.blue);
  velowin::json_set_member(o, "action_kind", r.action_kind);
  velowin::json_set_member(o, "page", r.page);
  velowin::json_set_member(o, "magnification", r.magnification);
  velowin::json_set_member(o, "has_position", r.has_position);
  velowin::json_set_member(o, "dest_x", r.dest_x);
  velowin::json_set_member(o, "dest_y", r.dest_y);
  velowin::json_set_member(o, "has_zoom", r.has_zoom);
  velowin::json_set_member(o, "zoom", r.zoom);
  velowin::json_set_member(o, "uri", r.uri);
  velowin::json_set_member(o, "has_colour", r.has_colour);
  return o;
}

// Colours and opacity are written whatever the has_ flags say, so a reader must look at the flag
// before using the numbers beside it.
JsonValue paint_json(const Host::PaintState& p) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "has_fill", p.has_fill);
  velowin::json_set_member(o, "fill_red", p.fill_red);
  velowin::json_set_member(o, "fill_green", p.fill_green);
  velowin::json_set_member(o, "fill_blue", p.fill_blue);
  velowin::json_set_member(o, "has_stroke", p.has_stroke);
  velowin::json_set_member(o, "stroke_red", p.stroke_red);
  velowin::json_set_member(o, "stroke_green", p.stroke_green);
  velowin::json_set_member(o, "stroke_blue", p.stroke_blue);
  velowin::json_set_member(o, "has_opacity", p.has_opacity);
  velowin::json_set_member(o, "opacity", p.opacity);
  return o;
}

// An adder: the new object number, 0 (refused) when the document took nothing.
template <typename F>
SlotFn adder(F f) {
  return [f](Session& s, const JsonValue& step, const std::shared_ptr<StepRecord>& rec) {
    // Runs before anything is set, so a BadArgument thrown by f leaves "ok" and "result"
    // unwritten. An answer of 42 prints ok true and result 42; 0 prints ok false and result 0.
    const std::int64_t object = f(*s.host, step);
    set(rec, "ok", object != 0);
    set(rec, "result", object);
  };
}

// Makes each component optional: {"red": 1} gives 1, 0, 0, and a step with no colour gives black.
double colour_arg(const JsonValue& step, const char* key) { return number_arg(step, key, 0.0); }

// The table is built on the first call and lives until the program ends, so the returned pointer
// stays valid. Names must be unique: a map keeps one entry per key, and a repeated name would drop
// an entry without an error.
const SlotTable* annotation_slots() {
  static const SlotTable table = {
      {"annotations_json", query([](Host& h, const JsonValue&) { return JsonValue(h.annotations_json()); })},
      {"annotations_json_async",
       [](Session& s, const JsonValue&, const std::shared_ptr<StepRecord>& rec) {
         // Set before the host is asked, so the mark stands even if a delivery comes during the
         // call.
         rec->has_callbacks = true;
         // The callback copies the shared pointer, which keeps the record alive after this
         // function returns. The boolean tells only whether the request was taken; the list itself
         // arrives in "delivered".
         const bool ok = s.host->annotations_json_async([rec](const std::string& json, std::uint64_t generation) {
           JsonValue o = JsonValue::object();
           velowin::json_set_member(o, "json", json);
           velowin::json_set_member(o, "generation", generation);
           // Appended, not assigned, so repeated deliveries stay in order of arrival, each with
           // its own generation.
           rec->delivered.items.push_back(std::move(o));
         });
         set(rec, "ok", ok);
         set(rec, "result", ok);
       }},
      {"edit_note", action([](Host& h, const JsonValue& st) {
         // The string from text_arg is a temporary that lasts until this full expression ends, so
         // the pointer is valid during edit_note and no longer.
         return h.edit_note(page_arg(st, "page"), int(object_arg(st)), text_arg(st, "text").c_str());
       })},
      {"delete_annotation", action([](Host& h, const JsonValue& st) {
         return h.delete_annotation(page_arg(st, "page"), int(object_arg(st)));
       })},
      {"set_note_color", action([](Host& h, const JsonValue& st) {
         return h.set_note_color(page_arg(st, "page"), int(object_arg(st)), colour_arg(st, "red"),
                                 colour_arg(st, "green"), colour_arg(st, "blue"));
       })},
      {"markups_json",
       query([](Host& h, const JsonValue& st) { return JsonValue(h.markups_json(page_arg(st, "page"))); })},
      {"restyle_markup", with_message([](Host& h, const JsonValue& st, std::string* err) {
         // err points at a string local to with_message, which copies it into "message" on success
         // as well as on refusal.
         return h.restyle_markup(page_arg(st, "page"), int(object_arg(st)), style_arg(st), err);
       })},
      {"apply_paint", with_message([](Host& h, const JsonValue& st, std::string* err) {
         // The paint is the request's JSON: an object is written back as text, a string passes as it is.
         const JsonValue* paint = member(st, "paint");
         // Tested first because the next line dereferences the pointer. Whether the text describes
         // a usable paint is left to apply_paint, which answers through its result and err.
         if (!paint) throw BadArgument{"\"paint\" must be an object or a string"};
         return h.apply_paint(paint->is_string() ? paint->text : velowin::json_dump(*paint), err);
       })},
      {"selection_paint", query([](Host& h, const JsonValue&) { return paint_json(h.selection_paint()); })},
      {"document_color_model", query([](Host& h, const JsonValue&) { return JsonValue(h.document_color_model()); })},
      {"document_inks_json", query([](Host& h, const JsonValue&) { return JsonValue(h.document_inks_json()); })},
      {"selected_annotation_page",
       query([](Host& h, const JsonValue&) { return JsonValue(h.selected_annotation_page() + 1); })},
      {"selected_annotation_object",
       query([](Host& h, const JsonValue&) { return JsonValue(h.selected_annotation_object()); })},
      {"recolor_selected_annotation", with_message([](Host& h, const JsonValue& st, std::string* err) {
         return h.recolor_selected_annotation(page_arg(st, "page"), object_arg(st), colour_arg(st, "red"),
                                              colour_arg(st, "green"), colour_arg(st, "blue"),
                                              bool_arg(st, "interior", false), err);
       })},
      {"add_note", adder([](Host& h, const JsonValue& st) {
         return h.add_note(page_arg(st, "page"), number_arg(st, "x"), number_arg(st, "y"), text_arg(st, "text").c_str());
       })},
      {"add_stamp", adder([](Host& h, const JsonValue& st) {
         // C++ leaves the order in which arguments are evaluated open, so when two of them are
         // bad, either may be the one reported.
         return h.add_stamp(page_arg(st, "page"), number_arg(st, "x"), number_arg(st, "y"), text_arg(st, "name"),
                            text_arg(st, "label"), colour_arg(st, "red"), colour_arg(st, "green"),
                            colour_arg(st, "blue"));
       })},
      {"add_sound", adder([](Host& h, const JsonValue& st) {
         // The fallbacks describe 8000 samples a second, one channel, 16 bits, signed: a second of
         // such sound takes 8000 x 1 x 2 = 16000 bytes. A file in another layout needs its values
         // in the step.
         return h.add_sound(page_arg(st, "page"), number_arg(st, "x"), number_arg(st, "y"),
                            read_bytes_arg(st, "samples_file"), number_arg(st, "rate", 8000.0),
                            int_arg(st, "channels", 1), int_arg(st, "bits", 16), bool_arg(st, "is_signed", true));
       })},
      {"page_links", query([](Host& h, const JsonValue& st) {
         JsonValue list = JsonValue::array();
         // A page without links gives an empty list with ok true, since query does not refuse.
         for (const Host::LinkRow& r : h.page_links(page_arg(st, "page"))) list.items.push_back(link_row_json(r));
         return list;
       })},
      {"add_link", adder([](Host& h, const JsonValue& st) {
         // The step's x, y, width and height are the link's box. Nesting the spec keeps them apart
         // from its members of the same names.
         return h.add_link(page_arg(st, "page"), number_arg(st, "x"), number_arg(st, "y"), number_arg(st, "width"),
                           number_arg(st, "height"), spec_arg(st));
       })},
      {"edit_link", action([](Host& h, const JsonValue& st) {
         return h.edit_link(page_arg(st, "page"), int(object_arg(st)), spec_arg(st));
       })},
      {"delete_link", action([](Host& h, const JsonValue& st) {
         return h.delete_link(page_arg(st, "page"), int(object_arg(st)));
       })},
      {"notes_json", query([](Host& h, const JsonValue& st) { return JsonValue(h.notes_json(page_arg(st, "page"))); })},
      {"add_shape", adder([](Host& h, const JsonValue& st) {
         // The two points go on as given, neither sorted nor made into a box here.
         return h.add_shape(text_arg(st, "kind"), page_arg(st, "page"), number_arg(st, "x0"), number_arg(st, "y0"),
                            number_arg(st, "x1"), number_arg(st, "y1"), colour_arg(st, "red"),
                            colour_arg(st, "green"), colour_arg(st, "blue"), number_arg(st, "width", 1.0));
       })},
      {"add_ink", adder([](Host& h, const JsonValue& st) {
         const JsonValue* xy = member(st, "xy");
         // The null test must come first, as is_array is called through the pointer. Only the type
         // of the list and its items is checked here; how many numbers make a stroke is for
         // add_ink to judge.
         if (!xy || !xy->is_array()) throw BadArgument{"\"xy\" must be a list of numbers"};
         std::vector<double> numbers;
         for (const JsonValue& n : xy->items) {
           if (!n.is_number()) throw BadArgument{"\"xy\" must be a list of numbers"};
           numbers.push_back(n.number);
         }
         return h.add_ink(page_arg(st, "page"), numbers, colour_arg(st, "red"), colour_arg(st, "green"),
                          colour_arg(st, "blue"), number_arg(st, "width", 1.0));
       })},
  };
  return &table;
}

}  // namespace

// Defines a static object whose constructor stores the function's address, so the table itself is
// not built until someone calls the function. Nothing refers to the object by name: a linker
// taking this code from a static library could leave it out, and its calls with it.
VELOTOOL_HOST_SLOTS(annotation_slots);

}  // namespace velotool::host
