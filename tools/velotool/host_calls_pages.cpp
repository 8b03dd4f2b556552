// velotool host's page calls: layout, pictures, display and grid, page operations, crops,
// import and extract.
#include "tools/velotool/host_calls.h"

#include "platform/gfx/image.h"

namespace velotool::host {
namespace {

// Builds the table that maps a script call's name to the code that runs it. Entries wrapped in
// query, action or image_slot just call the host and return its answer; the bare lambdas fill in
// "ok" and "result" themselves, because their host calls answer through out-parameters or a
// struct, or as bytes. Page numbers in a step count from 1 and page indexes in the host from 0, so
// a new entry must read pages with page_arg or pages_arg and add 1 to an index it prints.
const SlotTable* page_slots() {
  static const SlotTable table = {
      {"page_count", query([](Host& h, const JsonValue&) { return JsonValue(h.page_count()); })},
      {"page_layout", query([](Host& h, const JsonValue& st) {
         const Host::PageSize size = h.page_layout(page_arg(st, "page"));
         JsonValue o = point_json(size.width, size.height, "width", "height");
         velowin::json_set_member(o, "rotation", size.rotation);
         // The size and rotation are printed whether or not the layout is valid, so a script has
         // to read "valid" before it relies on them.
         velowin::json_set_member(o, "valid", size.valid);
         return o;
       })},
      {"page_image", image_slot([](Host& h, const JsonValue& st) {
         // The scale is read as a double and narrowed to float for the host, so a value such as
         // 0.1 arrives rounded to float precision.
         return h.page_image(page_arg(st, "page"), float(number_arg(st, "scale", 1.0)));
       })},
      {"page_thumbnail_image", image_slot([](Host& h, const JsonValue& st) {
         return h.page_thumbnail_image(page_arg(st, "page"), int_arg(st, "size", 128));
       })},
      {"page_thumbnail_png",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         // The host returns just the bytes here, with no separate success flag, so an empty string
         // is what counts as failure.
         const std::string png = s.host->page_thumbnail_png(page_arg(st, "page"), int_arg(st, "size", 128));
         set(rec, "ok", !png.empty());
         set(rec, "result", bytes_result(st, "out", png));
       }},
      {"page_origin",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         double x = 0, y = 0;
         // A page may well have its origin at 0, 0, so a failed call prints null instead of the
         // zeros that x and y start with.
         const bool ok = s.host->page_origin(page_arg(st, "page"), &x, &y);
         set(rec, "ok", ok);
         set(rec, "result", ok ? point_json(x, y) : JsonValue());
       }},
      {"page_rects", query([](Host& h, const JsonValue&) {
         // Starting from an array makes a document without page rectangles print an empty list,
         // not null.
         JsonValue list = JsonValue::array();
         for (const Host::PageRect& r : h.page_rects()) {
           JsonValue o = JsonValue::object();
           velowin::json_set_member(o, "x", r.x);
           velowin::json_set_member(o, "y", r.y);
           velowin::json_set_member(o, "width", r.width);
           velowin::json_set_member(o, "height", r.height);
           // The id is printed as the host gives it, without the shift by one that page indexes
           // get elsewhere in this table.
           velowin::json_set_member(o, "id", r.id);
           velowin::json_set_member(o, "spread", r.spread);
           velowin::json_set_member(o, "spread_x", r.spread_x);
           velowin::json_set_member(o, "spread_y", r.spread_y);
           velowin::json_set_member(o, "spread_width", r.spread_width);
           velowin::json_set_member(o, "spread_height", r.spread_height);
           velowin::json_set_member(o, "label", r.label);
           // Moving is fine because o is created anew on each pass; nothing may read it after this
           // line.
           list.items.push_back(std::move(o));
         }
         return list;
       })},
      {"page_at_point", query([](Host& h, const JsonValue& st) {
         const int page = h.page_at_point(number_arg(st, "x"), number_arg(st, "y"));
         // Every negative answer becomes 0, which no page has as its number when pages count from
         // 1. Index 0 prints 1, index 4 prints 5, and -1 prints 0.
         return JsonValue(page < 0 ? 0 : page + 1);
       })},
      {"set_page_display", action([](Host& h, const JsonValue& st) {
         // Both keys are optional and default to false, so a step that names just one of them also
         // switches the other off in the request; it does not keep the earlier setting.
         return h.set_page_display(bool_arg(st, "facing", false), bool_arg(st, "cover", false));
       })},
      {"is_facing_display", query([](Host& h, const JsonValue&) { return JsonValue(h.is_facing_display()); })},
      {"set_grid_layout", action([](Host& h, const JsonValue& st) { return h.set_grid_layout(int_arg(st, "columns")); })},
      {"leave_grid_layout", action([](Host& h, const JsonValue&) { return h.leave_grid_layout(); })},
      {"grid_layout_columns", query([](Host& h, const JsonValue&) { return JsonValue(h.grid_layout_columns()); })},
      {"layout_extent",
       [](Session& s, const JsonValue&, const std::shared_ptr<StepRecord>& rec) {
         double w = 0, h = 0;
         // The extent is printed under "w" and "h", not the "width" and "height" of page_layout,
         // and is null when the host has none to give.
         const bool ok = s.host->layout_extent(&w, &h);
         set(rec, "ok", ok);
         set(rec, "result", ok ? point_json(w, h, "w", "h") : JsonValue());
       }},
      {"grid_columns_for_width",
       query([](Host& h, const JsonValue& st) { return JsonValue(h.grid_columns_for_width(number_arg(st, "width"))); })},
      {"grid_page_at_point", query([](Host& h, const JsonValue& st) {
         // One is added without a test for a negative index: -1 comes out as 0, as in
         // page_at_point, but a lower value would stay negative.
         return JsonValue(h.grid_page_at_point(number_arg(st, "x"), number_arg(st, "y")) + 1);
       })},
      {"move_pages", action([](Host& h, const JsonValue& st) {
         // "pages" and "to" are both turned into indexes from 0 before the host sees them, so
         // pages 2 and 3 moved to 1 arrive as indexes 1 and 2 with target 0.
         return h.move_pages(pages_arg(st, "pages"), page_arg(st, "to"));
       })},
      {"duplicate_pages", action([](Host& h, const JsonValue& st) { return h.duplicate_pages(pages_arg(st, "pages")); })},
      {"rotate_pages", action([](Host& h, const JsonValue& st) {
         // The angle goes to the host as written; no check for a multiple of 90 is made here.
         return h.rotate_pages(pages_arg(st, "pages"), int_arg(st, "degrees"));
       })},
      {"delete_pages", action([](Host& h, const JsonValue& st) { return h.delete_pages(pages_arg(st, "pages")); })},
      {"move_page", action([](Host& h, const JsonValue& st) {
         return h.move_page(page_arg(st, "from"), page_arg(st, "to"));
       })},
      {"insert_blank_page", action([](Host& h, const JsonValue& st) {
         // "at" is a page position from 1 in the script, so 1 reaches the host as index 0. Without
         // a size the page is 612 by 792.
         return h.insert_blank_page(page_arg(st, "at"), number_arg(st, "width", 612.0), number_arg(st, "height", 792.0));
       })},
      {"crop_pages", action([](Host& h, const JsonValue& st) {
         return h.crop_pages(pages_arg(st, "pages"), margins_arg(st));
       })},
      {"page_order_entry",
       query([](Host& h, const JsonValue& st) { return JsonValue(h.page_order_entry(page_arg(st, "position"))); })},
      {"crop_margins",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         // The whole struct is printed even when the host reports failure, so "ok" stands both
         // inside the result and on the step record.
         const Host::CropMargins c = s.host->crop_margins(page_arg(st, "page"));
         JsonValue o = JsonValue::object();
         velowin::json_set_member(o, "ok", c.ok);
         velowin::json_set_member(o, "page_count", c.page_count);
         // This number is printed just as the host fills it in; adding 1 here, as for an index,
         // would be a change of output.
         velowin::json_set_member(o, "page_number", c.page_number);
         velowin::json_set_member(o, "page_width", c.page_width);
         velowin::json_set_member(o, "page_height", c.page_height);
         velowin::json_set_member(o, "cropped_width", c.cropped_width);
         velowin::json_set_member(o, "cropped_height", c.cropped_height);
         velowin::json_set_member(o, "top", c.top);
         velowin::json_set_member(o, "left", c.left);
         velowin::json_set_member(o, "bottom", c.bottom);
         velowin::json_set_member(o, "right", c.right);
         velowin::json_set_member(o, "has_crop_box", c.has_crop_box);
         velowin::json_set_member(o, "rotation", c.rotation);
         set(rec, "ok", c.ok);
         set(rec, "result", std::move(o));
       }},
      {"page_box_info",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         double w = 0, h = 0;
         // This tries out the margins of the step and gets a width and height back. Unlike
         // layout_extent, the result is printed on failure too, so w and h start at 0 to keep the
         // output defined if the host leaves them alone.
         const bool ok = s.host->page_box_info(page_arg(st, "page"), margins_arg(st), &w, &h);
         set(rec, "ok", ok);
         set(rec, "result", point_json(w, h, "w", "h"));
       }},
      {"page_range", query([](Host& h, const JsonValue& st) {
         // "first" and "last" are read as plain integers, not through page_arg, so they reach the
         // host exactly as the script wrote them.
         return page_numbers_json(h.page_range(int_arg(st, "first"), int_arg(st, "last"), int_arg(st, "parity", 0)));
       })},
      {"inspect_import_source",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         // The arguments are evaluated in no fixed order, so when several are bad, which one is
         // reported first is not settled by the code.
         const Host::ImportSource i = s.host->inspect_import_source(
             read_bytes_arg(st, "bytes_file"), text_arg(st, "name"),
             member(st, "password") ? text_arg(st, "password") : std::string());
         JsonValue o = JsonValue::object();
         velowin::json_set_member(o, "ok", i.ok);
         velowin::json_set_member(o, "name", i.name);
         velowin::json_set_member(o, "page_count", i.page_count);
         velowin::json_set_member(o, "encrypted", i.encrypted);
         velowin::json_set_member(o, "repaired", i.repaired);
         velowin::json_set_member(o, "needs_password", i.needs_password);
         // The message is repeated on the step record below, where other calls put theirs, so a
         // script can look in one place for it.
         velowin::json_set_member(o, "message", i.message);
         set(rec, "ok", i.ok);
         set(rec, "result", std::move(o));
         set(rec, "message", i.message);
       }},
      {"insert_pages_from_file",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         // The source's pages count from 1 for the host as in the script.
         std::vector<int> pages = member(st, "pages") ? pages_arg(st, "pages") : std::vector<int>{};
         // pages_arg has already turned the numbers into indexes from 0, and this turns them back:
         // [1, 3] becomes 0, 2 and then 1, 3 again. The order and any repeats are kept, and an
         // absent "pages" stays an empty list.
         for (int& p : pages) ++p;
         // "at" keeps its index from 0 while the page list counts from 1, so the two must not be
         // converted alike. The first refers to the open document, the second to the source file.
         const Host::InsertOutcome i = s.host->insert_pages_from_file(
             read_bytes_arg(st, "bytes_file"), pages, page_arg(st, "at"),
             member(st, "password") ? text_arg(st, "password") : std::string());
         JsonValue o = JsonValue::object();
         velowin::json_set_member(o, "ok", i.ok);
         velowin::json_set_member(o, "pages_inserted", i.pages_inserted);
         velowin::json_set_member(o, "objects_copied", i.objects_copied);
         velowin::json_set_member(o, "objects_shared", i.objects_shared);
         velowin::json_set_member(o, "widget_count", i.widget_count);
         // The notes are gathered in an array of their own so that an insertion without notes
         // prints an empty list.
         JsonValue notes = JsonValue::array();
         for (const std::string& n : i.notes) notes.items.push_back(JsonValue(n));
         velowin::json_set_member(o, "notes", std::move(notes));
         velowin::json_set_member(o, "needs_password", i.needs_password);
         velowin::json_set_member(o, "message", i.message);
         set(rec, "ok", i.ok);
         set(rec, "result", std::move(o));
         set(rec, "message", i.message);
       }},
      {"extract_pages",
       [](Session& s, const JsonValue& st, const std::shared_ptr<StepRecord>& rec) {
         std::string bytes, message;
         // The result is made from the bytes even when the call fails, so a script must go by "ok"
         // and the message, not by the presence of a result.
         const bool ok = s.host->extract_pages(pages_arg(st, "pages"), &bytes, &message);
         set(rec, "ok", ok);
         set(rec, "result", bytes_result(st, "out", bytes));
         set(rec, "message", message);
       }},
  };
  // The table is a function-local static, built on the first call and kept until the program ends,
  // so the pointer stays valid for every caller.
  return &table;
}

}  // namespace

// page_slots sits in an unnamed namespace, so other files cannot reach it by name; this line is
// what hands it on.
VELOTOOL_HOST_SLOTS(page_slots);

}  // namespace velotool::host
