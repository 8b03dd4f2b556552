// velotool host's text calls: the style at the caret, restyling, typing onto a page, page text
// and find, glyph ranges, markup toggles, replacing and selecting text. Glyphs count from 0.
#include <cstdint>

#include "tools/velotool/host_calls.h"

namespace velotool::host {
namespace {

// Prints a colour as an array in the order red, green, blue, so pure red with parts from 0 to 1 is
// [1, 0, 0]. The values are neither clamped nor rounded.
JsonValue text_colour_json(double red, double green, double blue) {
  JsonValue c = JsonValue::array();
  for (double v : {red, green, blue}) c.items.push_back(JsonValue(v));
  return c;
}

// Prints the style at the caret. The mixed flags go out beside the size and font, so a script can
// see when one value does not describe all the text.
JsonValue text_style_json(const Host::TextStyle& t) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "family", t.family);
  velowin::json_set_member(o, "style", t.style);
  velowin::json_set_member(o, "face", t.face);
  velowin::json_set_member(o, "face_resolved", t.face_resolved);
  velowin::json_set_member(o, "size", t.size);
  velowin::json_set_member(o, "bold", t.bold);
  velowin::json_set_member(o, "italic", t.italic);
  velowin::json_set_member(o, "mixed_sizes", t.mixed_sizes);
  velowin::json_set_member(o, "mixed_fonts", t.mixed_fonts);
  velowin::json_set_member(o, "has_colour", t.has_colour);
  // Without a known colour this prints null, so that it cannot be mistaken for black, which is [0,
  // 0, 0].
  velowin::json_set_member(o, "colour", t.has_colour ? text_colour_json(t.red, t.green, t.blue) : JsonValue());
  return o;
}

// "page" from 1; absent: every page.
int text_optional_page(const JsonValue& step) { return member(step, "page") ? page_arg(step, "page") : -1; }

// Builds the table of text calls. Pages are shifted between the script's count from 1 and the
// host's from 0, but glyph positions are the same on both sides and must not be shifted.
const SlotTable* text_slots() {
  static const SlotTable table = {
      {"caret_text_style",
       [](Session& s, const JsonValue&, const std::shared_ptr<StepRecord>& rec) {
         Host::TextStyle style;
         // When the host has no style to give, the result is null and the default-constructed
         // style is never printed.
         const bool ok = s.host->caret_text_style(&style);
         set(rec, "ok", ok);
         set(rec, "result", ok ? text_style_json(style) : JsonValue());
       }},
      {"set_text_size", with_message([](Host& h, const JsonValue& st, std::string* m) {
         return h.set_text_size(number_arg(st, "size"), m);
       })},
      {"set_text_color", with_message([](Host& h, const JsonValue& st, std::string* m) {
         // All three parts are read without a default, unlike in restyle_selected_text, where a
         // missing part becomes 0.
         return h.set_text_color(number_arg(st, "red"), number_arg(st, "green"), number_arg(st, "blue"), m);
       })},
      {"set_text_font", with_message([](Host& h, const JsonValue& st, std::string* m) {
         return h.set_text_font(text_arg(st, "font"), m);
       })},
      {"text_box_font",
       query([](Host& h, const JsonValue& st) { return JsonValue(h.text_box_font(text_arg(st, "family"))); })},
      {"has_text_selection", query([](Host& h, const JsonValue&) { return JsonValue(h.has_text_selection()); })},
      {"insert_text",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         std::string message, missing;
         // The size defaults to 12. Two texts come back: the general message and "missing", which
         // is recorded on its own so that a script can test it without searching the message. Both
         // are stored whether or not the call succeeds.
         const bool ok = s.host->insert_text(page_arg(st, "page"), number_arg(st, "x"), number_arg(st, "y"),
                                             text_arg(st, "text"), number_arg(st, "size", 12.0), &message, &missing);
         set(rec, "ok", ok);
         set(rec, "result", ok);
         set(rec, "message", message);
         set(rec, "missing", missing);
       }},
      {"page_text",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         std::string text;
         // An empty page that is read successfully prints an empty string, while a failed read
         // prints null.
         const bool ok = s.host->page_text(page_arg(st, "page"), &text);
         set(rec, "ok", ok);
         set(rec, "result", ok ? JsonValue(text) : JsonValue());
       }},
      {"find_text", query([](Host& h, const JsonValue& st) {
         JsonValue list = JsonValue::array();
         // Without "page" the helper gives -1 and the whole document is searched.
         for (const Host::TextMatch& m : h.find_text(text_arg(st, "query"), text_optional_page(st))) {
           JsonValue o = JsonValue::object();
           // Just the page is shifted. A match on page index 0 that starts at glyph 5 and is 3
           // glyphs long prints page 1, first_glyph 5, glyph_count 3, and so covers glyphs 5 to 7.
           velowin::json_set_member(o, "page", std::int64_t(m.page) + 1);
           velowin::json_set_member(o, "first_glyph", m.first_glyph);
           velowin::json_set_member(o, "glyph_count", m.glyph_count);
           velowin::json_set_member(o, "text", m.text);
           list.items.push_back(std::move(o));
         }
         return list;
       })},
      {"glyph_count", query([](Host& h, const JsonValue& st) { return JsonValue(h.glyph_count(page_arg(st, "page"))); })},
      {"text_range_rects", query([](Host& h, const JsonValue& st) {
         JsonValue list = JsonValue::array();
         // "start" and "count" can be taken straight from first_glyph and glyph_count of a
         // find_text match. One range may yield several rectangles, so the result is a list even
         // for one.
         for (const velo::Rect& r : h.text_range_rects(page_arg(st, "page"), int_arg(st, "start"), int_arg(st, "count"))) {
           JsonValue o = point_json(r.x, r.y);
           velowin::json_set_member(o, "width", r.width);
           velowin::json_set_member(o, "height", r.height);
           list.items.push_back(std::move(o));
         }
         return list;
       })},
      {"toggle_text_markup",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         // The host answers with a number in which 0 means that nothing was done; any other value
         // counts as success and is printed as it is. The default colour has red and green at 1
         // and blue at 0.
         const std::int64_t result = s.host->toggle_text_markup(
             text_arg(st, "kind"), page_arg(st, "page"), int_arg(st, "start"), int_arg(st, "count"),
             number_arg(st, "red", 1.0), number_arg(st, "green", 1.0), number_arg(st, "blue", 0.0));
         set(rec, "ok", result != 0);
         set(rec, "result", result);
       }},
      {"replace_selected_text",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         std::string message;
         // Negative means failure here, so 0 is still a success, unlike in toggle_text_markup. The
         // number is printed in both cases, along with the message.
         const int result = s.host->replace_selected_text(page_arg(st, "page"), int_arg(st, "start"),
                                                          int_arg(st, "count"), text_arg(st, "text"), &message);
         set(rec, "ok", result >= 0);
         set(rec, "result", result);
         set(rec, "message", message);
       }},
      {"select_text_range", query([](Host& h, const JsonValue& st) {
         // The call's answer, if it has one, is not used, so the null result says nothing about
         // whether the range was valid; has_text_selection can be asked afterwards.
         h.select_text_range(page_arg(st, "page"), int_arg(st, "start"), int_arg(st, "count"));
         return JsonValue();
       })},
      {"restyle_selected_text",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         std::string message;
         // The flags decide what changes, not the values: "size" without "set_size" set to true is
         // passed on with the flag off. With "set_colour" on, any colour part left out is sent as
         // 0. A result of 0 or more counts as success.
         const int result = s.host->restyle_selected_text(
             bool_arg(st, "set_size", false), number_arg(st, "size", 0.0), bool_arg(st, "set_colour", false),
             number_arg(st, "red", 0.0), number_arg(st, "green", 0.0), number_arg(st, "blue", 0.0), &message);
         set(rec, "ok", result >= 0);
         set(rec, "result", result);
         set(rec, "message", message);
       }},
  };
  return &table;
}

}  // namespace

// Registers the text calls; an entry added to the table above needs no further step in this file.
VELOTOOL_HOST_SLOTS(text_slots);

}  // namespace velotool::host
