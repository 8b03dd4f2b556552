// Edit steps of the page structure: add, delete, duplicate, move, rotate, crop and insert pages
// from another file. Pages count from 1; "pages" is a list of page numbers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "edit/structure/crop.h"
#include "edit/structure/import.h"
#include "edit/structure/page_ops.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// A page number from 1 as a position from 0; numbers outside int32 become -1, which every
// operation drops or refuses as outside the document.
int32_t position_of(int64_t page) {
  // Zero and negatives give -1 as well. The upper test comes before the cast so that a huge number
  // cannot wrap round into a real page position.
  if (page < 1 || page > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(page - 1);
}

// "key": a list of whole numbers, clamped to int32.
bool read_numbers(const JsonValue& step, const char* key, std::vector<int32_t>* out) {
  // Reports nothing itself; callers word the refusal. An empty list succeeds, and on failure out
  // may hold the items before the bad one.
  const JsonValue* v = velowin::json_find_member(step, key);
  if (!v || !v->is_array()) return false;
  out->clear();
  for (const JsonValue& item : v->items) {
    if (!item.is_number() || !std::isfinite(item.number) || item.number != std::floor(item.number)) return false;
    // Bounded before the cast because converting an out-of-range double to int64 is undefined. 5e9
    // passes through unchanged and clamp32 then makes it 2147483647.
    const double d = std::clamp(item.number, -1e10, 1e10);
    out->push_back(clamp32(static_cast<int64_t>(d)));
  }
  return true;
}

// "key": page numbers from 1, as positions.
bool need_pages(const JsonValue& step, const char* key, std::vector<int32_t>* out, StepResult& result) {
  if (!read_numbers(step, key, out)) {
    result.refuse("bad-step", std::string("the step needs \"") + key + "\" as a list of page numbers");
    return false;
  }
  // Converted in place, keeping order and duplicates: 1, 3, 0 becomes 0, 2, -1. A number outside
  // the document is not refused here but left to the operation.
  for (int32_t& p : *out) p = position_of(p);
  return true;
}

// For the steps that return a PageOpResult; crop and insert have result types of their own and
// report for themselves.
void report_page_op(const pdfm::PageOpResult& r, StepResult& result) {
  if (!r.ok) {
    result.refuse("refused", r.error);
    return;
  }
  result.label = r.label;
  result.set("page_count", r.page_count);
  result.set("affected", r.affected);
}

void add_page_step(EditSession& s, const JsonValue& step, StepResult& result) {
  int64_t after = 0;
  double width = 0, height = 0;
  if (!need_int(step, "after", &after, result) || !need_number(step, "width", &width, result) ||
      !need_number(step, "height", &height, result))
    return;
  // After page 2 is position 1, and 0 becomes -1. With clamp32 in place of position_of, an
  // oversized number stays large and does not turn into -1.
  report_page_op(pdfm::page_add(s.doc(), clamp32(after - 1), width, height), result);
}

void delete_pages_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::vector<int32_t> pages;
  if (need_pages(step, "pages", &pages, result)) report_page_op(pdfm::page_delete(s.doc(), pages), result);
}

void duplicate_pages_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::vector<int32_t> pages;
  if (need_pages(step, "pages", &pages, result)) report_page_op(pdfm::page_duplicate(s.doc(), pages), result);
}

void move_page_step(EditSession& s, const JsonValue& step, StepResult& result) {
  int64_t from = 0, to = 0;
  if (!need_int(step, "from", &from, result) || !need_int(step, "to", &to, result)) return;
  // The two ends are converted differently: a "from" outside int32 becomes -1, while an oversized
  // "to" stays a large position.
  report_page_op(pdfm::page_move(s.doc(), position_of(from), clamp32(to - 1)), result);
}

void move_pages_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::vector<int32_t> pages;
  int64_t before = 0;
  if (!need_pages(step, "pages", &pages, result) || !need_int(step, "before", &before, result)) return;
  // In a document of 5 pages, "before" 6 becomes 5, one past the last position.
  report_page_op(pdfm::page_move(s.doc(), pages, clamp32(before - 1)), result);
}

void rotate_pages_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::vector<int32_t> pages;
  int64_t degrees = 0;
  // The remainder keeps its sign and fits int32: 450 becomes 90 and -90 stays -90. Clamping would
  // instead turn 3600000090, a valid quarter turn, into 2147483647.
  if (!need_pages(step, "pages", &pages, result) || !need_int(step, "degrees", &degrees, result)) return;
  // Reduced by whole turns, a rotation keeps whether it is a multiple of 90 degrees.
  report_page_op(pdfm::page_rotate(s.doc(), pages, static_cast<int32_t>(degrees % 360)), result);
}

void crop_pages_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::vector<int32_t> pages;
  pdfm::PageMargins m;
  // All four margins are required; a missing one refuses the step and is not taken as 0.
  if (!need_pages(step, "pages", &pages, result) || !need_number(step, "top", &m.top, result) ||
      !need_number(step, "left", &m.left, result) || !need_number(step, "bottom", &m.bottom, result) ||
      !need_number(step, "right", &m.right, result))
    return;
  const pdfm::PagesResult r = pdfm::crop(s.doc(), pages, m);
  if (!r.ok) {
    result.refuse("refused", r.error);
    return;
  }
  result.label = r.label;
  result.set("count", r.count);
}

void insert_pages_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string from, password;
  int64_t after = 0;
  if (!need_string(step, "from", &from, result) || !need_int(step, "after", &after, result)) return;
  // Optional, so the return value is ignored and the password stays empty when absent.
  step_string(step, "password", &password);
  std::vector<int32_t> pages;  // the source's page numbers, from 1
  // Uses read_numbers, not need_pages, because these numbers must stay counted from 1. A missing
  // key and an empty list both hand import an empty vector.
  if (velowin::json_find_member(step, "pages") && !read_numbers(step, "pages", &pages)) {
    result.refuse("bad-step", "the step needs \"pages\" as a list of page numbers");
    return;
  }
  bool scale = true;
  step_bool(step, "scale", &scale);
  std::string bytes;
  // The file is read only after the required arguments have passed, so a malformed step is refused
  // without touching the disk.
  if (!read_file(step_path(s, from), &bytes)) {
    result.refuse("bad-step", "cannot read " + from);
    return;
  }
  // Unlike in add_page_step, "after" is passed on without subtracting 1.
  const pdfm::ImportResult r = pdfm::import(s.doc(), bytes, password, pages, clamp32(after), scale);
  // Set before the success test so that a refused entry carries it too.
  result.set("needs_password", r.needs_password);
  if (!r.ok) {
    result.refuse(r.needs_password ? "needs-password" : "refused", r.message);
    return;
  }
  result.label = r.label;
  result.set("pages_inserted", r.pages_inserted);
  result.set("page_count", r.page_count);
  result.set("objects_minted", r.objects_minted);
  result.set("objects_shared", r.objects_shared);
  result.set("cycle_objects", r.cycle_objects);
  result.set("widgets", r.widgets);
  // The entry gets a list on every success, empty when there are no notes.
  JsonValue notes = JsonValue::array();
  for (const std::string& n : r.notes) notes.items.emplace_back(n);
  result.set("notes", std::move(notes));
}

VELOTOOL_STEP("add-page", add_page_step);
VELOTOOL_STEP("delete-pages", delete_pages_step);
VELOTOOL_STEP("duplicate-pages", duplicate_pages_step);
VELOTOOL_STEP("move-page", move_page_step);
VELOTOOL_STEP("move-pages", move_pages_step);
VELOTOOL_STEP("rotate-pages", rotate_pages_step);
VELOTOOL_STEP("crop-pages", crop_pages_step);
VELOTOOL_STEP("insert-pages", insert_pages_step);

}  // namespace
}  // namespace velotool
