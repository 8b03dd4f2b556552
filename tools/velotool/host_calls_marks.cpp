// velotool host's page-marks, bookmark, spread and separation calls. Record arguments are
// objects with the records' field names ("spec", "range", "dest"); their pages count from 1 as
// the records' own do. A header and footer without "date" takes page_marks_context's today, as
// the dialog does.
#include "tools/velotool/host_calls.h"

#include <cmath>

#include "platform/gfx/image.h"

namespace velotool::host {
namespace {

// Reads the records for page marks, bookmarks, spreads and separations from a script and passes
// them to the host. Each mark spec starts with its struct's defaults, and the readers replace only
// the members the script gives; read_range and read_look are templates because several specs share
// those fields. Marks that cover many pages go through batch_slot, which reports one result for
// the whole batch. Bookmark ids and ink indices are checked here before the host sees them.
std::string marks_text(const JsonValue& o, const char* key, const std::string& fallback) {
  return member(o, key) ? text_arg(o, key) : fallback;
}

// A whole number that a 64-bit integer holds.
bool marks_whole(const JsonValue& v) {
  // is_number has to come first, since number means nothing for other kinds. NaN fails the floor
  // test; an infinity equals its own floor and is caught by the bound. 9.0e18 is below 2^63, about
  // 9.22e18, so the later cast cannot overflow.
  return v.is_number() && v.number == std::floor(v.number) && std::fabs(v.number) < 9.0e18;
}

// The fallback is for an absent member only: with "font" left out the spec keeps its value, but a
// "font" of 2.5 throws and is not replaced.
std::int64_t marks_slot(const JsonValue& o, const char* key, std::int64_t fallback) {
  const JsonValue* v = member(o, key);
  if (!v) return fallback;
  if (!marks_whole(*v)) throw BadArgument{std::string("\"") + key + "\" must be a whole number"};
  return std::int64_t(v->number);
}

// Works on any struct with these three fields: the mark specs and the plain MarksRange. Each field
// is its own fallback, so s must already hold its defaults. Pages are not shifted: a first_page of
// 2 stays 2.
template <typename Spec>
void read_range(const JsonValue& o, Spec& s) {
  s.first_page = int_arg(o, "first_page", s.first_page);
  s.last_page = int_arg(o, "last_page", s.last_page);
  s.parity = int_arg(o, "parity", s.parity);
}

// Shared by the Bates, header and watermark specs; a MarksRange is read by read_range alone. As
// there, absent members leave s as it was.
template <typename Spec>
void read_look(const JsonValue& o, Spec& s) {
  s.margin_h = number_arg(o, "margin_h", s.margin_h);
  s.margin_v = number_arg(o, "margin_v", s.margin_v);
  s.font = marks_slot(o, "font", s.font);
  s.size = number_arg(o, "size", s.size);
  s.red = number_arg(o, "red", s.red);
  s.green = number_arg(o, "green", s.green);
  s.blue = number_arg(o, "blue", s.blue);
}

JsonValue batch_json(const Host::BatchMarkResult& r) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "applied", r.applied);
  velowin::json_set_member(o, "count", r.count);
  velowin::json_set_member(o, "reason", r.reason);
  velowin::json_set_member(o, "first_label", r.first_label);
  velowin::json_set_member(o, "last_label", r.last_label);
  // Already page numbers from 1.
  JsonValue skipped = JsonValue::array();
  for (int p : r.skipped_pages) skipped.items.push_back(JsonValue(p));
  velowin::json_set_member(o, "skipped_pages", std::move(skipped));
  velowin::json_set_member(o, "skipped_message", r.skipped_message);
  return o;
}

SlotFn batch_slot(std::function<Host::BatchMarkResult(Host&, const JsonValue&)> f) {
  return [f](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
    // Runs before the record is touched, so a bad spec leaves it empty. "ok" follows applied, but
    // the full result is printed either way, which keeps the skipped pages and the reason visible
    // after a refusal.
    const Host::BatchMarkResult r = f(*s.host, st);
    set(rec, "ok", r.applied != 0);
    set(rec, "result", batch_json(r));
    set(rec, "message", r.reason);
  };
}

const SlotTable* marks_slots() {
  static const SlotTable table = {
      {"page_marks_context", query([](Host& h, const JsonValue&) {
         const Host::PageMarksContext c = h.page_marks_context();
         JsonValue o = JsonValue::object();
         velowin::json_set_member(o, "page_count", c.page_count);
         velowin::json_set_member(o, "today", c.today);
         return o;
       })},
      {"add_bates_numbers", batch_slot([](Host& h, const JsonValue& st) {
         const JsonValue& o = record_arg(st, "spec");
         Host::BatesSpec s;
         read_range(o, s);
         s.prefix = marks_text(o, "prefix", s.prefix);
         s.suffix = marks_text(o, "suffix", s.suffix);
         s.start = int_arg(o, "start", s.start);
         s.digits = int_arg(o, "digits", s.digits);
         s.anchor = marks_slot(o, "anchor", s.anchor);
         read_look(o, s);
         return h.add_bates_numbers(s);
       })},
      {"add_header_footer", batch_slot([](Host& h, const JsonValue& st) {
         const JsonValue& o = record_arg(st, "spec");
         Host::HeaderFooterSpec s;
         read_range(o, s);
         s.top_left = marks_text(o, "top_left", s.top_left);
         s.top_center = marks_text(o, "top_center", s.top_center);
         s.top_right = marks_text(o, "top_right", s.top_right);
         s.bottom_left = marks_text(o, "bottom_left", s.bottom_left);
         s.bottom_center = marks_text(o, "bottom_center", s.bottom_center);
         s.bottom_right = marks_text(o, "bottom_right", s.bottom_right);
         // The host is asked only when "date" is absent; an empty string counts as given and is
         // used. Output made with the fallback changes from day to day, so a script that compares
         // results should give a date.
         s.date = member(o, "date") ? text_arg(o, "date") : h.page_marks_context().today;
         read_look(o, s);
         return h.add_header_footer(s);
       })},
      {"add_watermark", batch_slot([](Host& h, const JsonValue& st) {
         const JsonValue& o = record_arg(st, "spec");
         Host::WatermarkSpec s;
         read_range(o, s);
         s.text = marks_text(o, "text", s.text);
         s.medium = int_arg(o, "medium", s.medium);
         s.rotation = number_arg(o, "rotation", s.rotation);
         s.opacity = number_arg(o, "opacity", s.opacity);
         s.anchor = marks_slot(o, "anchor", s.anchor);
         read_look(o, s);
         return h.add_watermark(s);
       })},
      {"remove_watermarks", batch_slot([](Host& h, const JsonValue& st) {
         Host::MarksRange r;
         // The range is optional here, unlike "spec" above, so record_arg is called only once the
         // member is known to exist. Without it r keeps MarksRange's defaults.
         if (member(st, "range")) read_range(record_arg(st, "range"), r);
         return h.remove_watermarks(r);
       })},
      {"watermark_count", query([](Host& h, const JsonValue&) { return JsonValue(h.watermark_count()); })},
      {"marks_page_range", query([](Host& h, const JsonValue& st) {
         return page_numbers_json(
             h.marks_page_range(int_arg(st, "first", 1), int_arg(st, "last", 0), int_arg(st, "parity", 0)));
       })},
      {"bookmarks_json", query([](Host& h, const JsonValue&) { return JsonValue(h.bookmarks_json()); })},
      {"bookmarks_generation", query([](Host& h, const JsonValue&) { return JsonValue(h.bookmarks_generation()); })},
      {"bookmark_destination_pages",
       query([](Host& h, const JsonValue&) { return page_numbers_json(h.bookmark_destination_pages()); })},
      {"add_bookmark",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         const JsonValue& o = record_arg(st, "dest");
         Host::BookmarkDest dest;
         // Unlike the specs' pages, this one is shifted: page 1 in "dest" becomes 0 for the host.
         dest.page = page_arg(o, "page");
         // One coordinate is enough to make a position; the other is then 0. has_zoom likewise
         // tells a given zoom from the fallback 0.0.
         dest.has_position = member(o, "x") || member(o, "y");
         dest.x = number_arg(o, "x", 0.0);
         dest.y = number_arg(o, "y", 0.0);
         dest.has_zoom = member(o, "zoom") != nullptr;
         dest.zoom = number_arg(o, "zoom", 0.0);
         // Success is an id of 0 or more, so the first bookmark may well be 0; the annotation
         // calls' rule that 0 means refused does not hold here. The -1 for an absent parent or
         // sibling therefore cannot be mistaken for an id.
         const std::int64_t id =
             s.host->add_bookmark(text_arg(st, "title"), int_arg(st, "parent", -1), int_arg(st, "after", -1), dest);
         set(rec, "ok", id >= 0);
         set(rec, "result", JsonValue(id));
       }},
      {"delete_bookmark", action([](Host& h, const JsonValue& st) {
         const JsonValue* v = member(st, "ids");
         if (!v || !v->is_array()) throw BadArgument{"\"ids\" must be a list of bookmark ids"};
         std::vector<std::int64_t> ids;
         for (const JsonValue& item : v->items) {
           // The whole list is checked before the host is called, so one bad item means that
           // nothing is deleted. Order and duplicates pass through unchanged.
           if (!marks_whole(item))
             throw BadArgument{"\"ids\" must be a list of bookmark ids"};
           ids.push_back(std::int64_t(item.number));
         }
         return h.delete_bookmark(ids);
       })},
      {"rename_bookmark",
       action([](Host& h, const JsonValue& st) { return h.rename_bookmark(int_arg(st, "id"), text_arg(st, "title")); })},
      {"move_bookmark", action([](Host& h, const JsonValue& st) {
         // Leaving out "parent" sends -1 and not the bookmark's present parent, so a move among
         // its siblings has to name the parent again.
         return h.move_bookmark(int_arg(st, "id"), int_arg(st, "parent", -1), int_arg(st, "after", -1));
       })},
      {"spreads_json", query([](Host& h, const JsonValue& st) {
         // The fallback 0 is already the host's count: a step without "current_page" acts like one
         // that gives page 1.
         return JsonValue(h.spreads_json(member(st, "current_page") ? page_arg(st, "current_page") : 0));
       })},
      {"separations_json", query([](Host& h, const JsonValue&) { return JsonValue(h.separations_json()); })},
      {"set_separation_preview",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         // Stays empty both when "inks" is absent and when it is an empty list; the host cannot
         // tell the two apart.
         std::vector<int> inks;
         if (const JsonValue* v = member(st, "inks")) {
           if (!v->is_array()) throw BadArgument{"\"inks\" must be a list of ink indices"};
           for (const JsonValue& item : v->items) {
             // marks_whole allows values far beyond an int, so the second test keeps the cast
             // below in range: 2147483647 passes and 2147483648 is refused.
             if (!marks_whole(item) || std::fabs(item.number) > 2147483647.0)
               throw BadArgument{"\"inks\" must be a list of ink indices"};
             inks.push_back(int(item.number));
           }
         }
         // A bare step turns the preview on, with no inks listed and -1 for "single". "ok" is true
         // whatever happens, so the state read back afterwards, in "result", is what shows the
         // effect.
         s.host->set_separation_preview(bool_arg(st, "on", true), inks, int_arg(st, "single", -1));
         set(rec, "ok", true);
         set(rec, "result", JsonValue(s.host->separation_preview_active()));
       }},
      {"separation_preview_active",
       query([](Host& h, const JsonValue&) { return JsonValue(h.separation_preview_active()); })},
      {"separation_preview_image", image_slot([](Host& h, const JsonValue& st) {
         // The scale is read as a double and narrowed to the float passed to the host; left out,
         // it is 1.
         return h.separation_preview_image(page_arg(st, "page"), float(number_arg(st, "scale", 1.0)));
       })},
  };
  return &table;
}

}  // namespace

VELOTOOL_HOST_SLOTS(marks_slots);

}  // namespace velotool::host
