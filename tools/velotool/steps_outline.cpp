// Edit steps of bookmarks and links. Bookmark ids are those `velotool outline` prints; pages and
// link numbers (as `velotool links` lists them) count from 1; colours are "#rrggbb".
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "edit/structure/bookmarks.h"
#include "edit/structure/link_edit.h"
#include "edit/structure/links.h"
#include "tools/velotool/annot_step_args.h"
#include "tools/velotool/edit_steps.h"

namespace velotool {
namespace {

using velowin::JsonValue;

// An optional whole number; `fallback` when absent.
bool opt_int(const JsonValue& step, const char* key, int32_t fallback, int32_t* out, StepResult& result) {
  // An absent key succeeds with the fallback. A key that is present must pass need_int, so a
  // malformed value ends the step instead of quietly becoming the default.
  if (!velowin::json_find_member(step, key)) {
    *out = fallback;
    return true;
  }
  int64_t v = 0;
  if (!need_int(step, key, &v, result)) return false;
  *out = clamp32(v);
  return true;
}

// An optional flag given as true/false or 0/1.
bool opt_flag(const JsonValue& step, const char* key, int32_t fallback, int32_t* out, StepResult& result) {
  // Only a real true or false is settled here. An absent key, a number and a malformed value all
  // go on to opt_int, which applies the fallback or refuses.
  bool b = false;
  if (step_bool(step, key, &b)) {
    *out = b ? 1 : 0;
    return true;
  }
  return opt_int(step, key, fallback, out, result);
}

// Shared by the four bookmark steps. The id and count reach the entry only on success; a refusal
// carries just the message.
void report_bookmark(const pdfo::BookmarkResult& r, StepResult& result) {
  if (!r.ok) {
    result.refuse("refused", r.message);
    return;
  }
  result.label = r.label;
  result.set("id", r.id);
  result.set("count", r.count);
}

void add_bookmark_step(EditSession& s, const JsonValue& step, StepResult& result) {
  std::string title;
  // Parent and after both become -1 when the step leaves them out, the same defaults
  // move_bookmark_step uses.
  pdfo::BookmarkPlace place;
  int32_t page = 0;
  if (!need_string(step, "title", &title, result) || !opt_int(step, "parent", -1, &place.parent, result) ||
      !opt_int(step, "after", -1, &place.after, result) || !opt_int(step, "page", 0, &page, result))
    return;
  pdfo::DestRequest dest;
  // Page 3 becomes position 2. An absent page reads as 0 and, like any number below 1, becomes -1.
  dest.page = page >= 1 ? page - 1 : -1;
  dest.has_x = step_number(step, "x", &dest.x);
  dest.has_y = step_number(step, "y", &dest.y);
  // A zoom of 0 or less leaves has_zoom false even though dest.zoom has taken the number, so the
  // flag must be tested before the value.
  dest.has_zoom = step_number(step, "zoom", &dest.zoom) && dest.zoom > 0;
  report_bookmark(pdfo::bookmark_add(s.doc(), title, place, dest), result);
}

void rename_bookmark_step(EditSession& s, const JsonValue& step, StepResult& result) {
  int64_t id = 0;
  std::string title;
  if (need_int(step, "id", &id, result) && need_string(step, "title", &title, result))
    report_bookmark(pdfo::bookmark_rename(s.doc(), clamp32(id), title), result);
}

void move_bookmark_step(EditSession& s, const JsonValue& step, StepResult& result) {
  int64_t id = 0;
  pdfo::BookmarkPlace place;
  if (need_int(step, "id", &id, result) && opt_int(step, "parent", -1, &place.parent, result) &&
      opt_int(step, "after", -1, &place.after, result))
    report_bookmark(pdfo::bookmark_move(s.doc(), clamp32(id), place), result);
}

// All or nothing: one bad id refuses the step before the document is touched.
void delete_bookmark_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const JsonValue* ids = velowin::json_find_member(step, "ids");
  std::vector<int32_t> list;
  if (ids && ids->is_array()) {
    for (const JsonValue& v : ids->items) {
      // JSON numbers are doubles, so 4.0 counts as an id while 4.5, a string or a non-finite value
      // does not.
      if (!v.is_number() || !std::isfinite(v.number) || v.number != std::floor(v.number)) {
        list.clear();
        // Null doubles as the failure mark, sending a bad item to the same refusal as a missing or
        // non-list "ids".
        ids = nullptr;
        break;
      }
      // Casting a double outside the int64 range is undefined, so it is bounded first. The bound
      // lies beyond int32, so 1e300 becomes 1e10 and clamp32 still takes it to the int32 limit.
      list.push_back(clamp32(static_cast<int64_t>(std::clamp(v.number, -1e10, 1e10))));
    }
  }
  if (!ids || !ids->is_array()) {
    result.refuse("bad-step", "the step needs \"ids\" as a list of bookmark ids");
    return;
  }
  report_bookmark(pdfo::bookmark_delete(s.doc(), list), result);
}

// -- Links

bool read_rect(const JsonValue& step, std::array<double, 4>* rect, bool* given, StepResult& result) {
  // Absence is not an error here: the result is true with given false, and each caller decides
  // whether it can do without a rectangle. A false return may leave rect partly filled, so callers
  // must stop.
  const JsonValue* v = velowin::json_find_member(step, "rect");
  *given = v != nullptr;
  if (!v) return true;
  if (v->is_array() && v->items.size() == 4) {
    bool ok = true;
    for (size_t i = 0; i < 4 && ok; ++i) {
      ok = v->items[i].is_number() && std::isfinite(v->items[i].number);
      if (ok) (*rect)[i] = v->items[i].number;
    }
    if (ok) return true;
  }
  result.refuse("bad-step", "the step needs \"rect\" as 4 numbers");
  return false;
}

// Unknown names give -1, which read_spec tests for, so the action constants must not be negative.
int32_t action_code(const std::string& name) {
  if (name == "page") return pdfl::kActionPage;
  if (name == "uri") return pdfl::kActionUri;
  if (name == "none") return pdfl::kActionNone;
  if (name == "keep") return pdfl::kActionOther;
  return -1;
}

// The spec's fields from the step, each defaulting to what `spec` already holds.
bool read_spec(const JsonValue& step, pdfl::LinkSpec* spec, StepResult& result) {
  std::string text;
  if (velowin::json_find_member(step, "action")) {
    // The order matters: action_code sees the text only once step_string has read one, so a
    // non-string action is refused too.
    if (!step_string(step, "action", &text) || action_code(text) < 0) {
      result.refuse("bad-step", "the step needs \"action\" as \"page\", \"uri\", \"none\" or \"keep\"");
      return false;
    }
    spec->action = action_code(text);
  }
  // The spec counts pages from 0 and the step from 1. Adding 1 here and subtracting it after the
  // read lets an omitted key keep its value: 4 goes to 5 and back to 4, while a given 5 is stored
  // as 4.
  int32_t target_page = spec->target_page + 1;
  if (!opt_int(step, "target_page", target_page, &target_page, result) ||
      !opt_int(step, "fit", spec->fit, &spec->fit, result) ||
      !opt_flag(step, "invisible", spec->invisible, &spec->invisible, result) ||
      !opt_int(step, "highlight", spec->highlight, &spec->highlight, result) ||
      !opt_int(step, "width_class", spec->width_class, &spec->width_class, result) ||
      !opt_flag(step, "dashed", spec->dashed, &spec->dashed, result))
    return false;
  spec->target_page = target_page - 1;
  // The three flags are assigned outright, so they reflect this step alone and not what the spec
  // held before.
  spec->has_x = step_number(step, "x", &spec->x);
  spec->has_y = step_number(step, "y", &spec->y);
  spec->has_zoom = step_number(step, "zoom", &spec->zoom) && spec->zoom > 0;
  if (velowin::json_find_member(step, "uri") && !need_string(step, "uri", &spec->uri, result)) return false;
  if (velowin::json_find_member(step, "color")) {
    // Parsed into a local array first, so a bad colour leaves the spec's own colour as it was.
    double rgb[3];
    if (!step_string(step, "color", &text) || !parse_hex_colour(text, rgb)) {
      result.refuse("bad-step", "the step needs \"color\" as \"#rrggbb\"");
      return false;
    }
    spec->colour = {rgb[0], rgb[1], rgb[2]};
  }
  return true;
}

// The link numbered by "link" (from 1) on the page.
bool need_link(EditSession& s, const JsonValue& step, int record, pdfl::Link* link, StepResult& result) {
  int64_t n = 0;
  if (!need_int(step, "link", &n, result)) return false;
  // The list is read anew on each call, so a number means the page's links as this step finds
  // them, after the edits of earlier steps.
  const std::vector<pdfl::Link> links = pdfl::read_links(s.doc(), record);
  // The test for n below 1 must stay: 0 would pass the size check and then index with -1. With 3
  // links, 1 to 3 map to indexes 0 to 2.
  if (n < 1 || static_cast<uint64_t>(n) > links.size()) {
    result.refuse("no-link", "the page has no link " + std::to_string(n));
    return false;
  }
  *link = links[static_cast<size_t>(n - 1)];
  return true;
}

void add_link_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int record = need_page(s, step, "page", result);
  std::array<double, 4> rect{};
  bool has_rect = false;
  pdfl::LinkSpec spec;
  if (record < 0 || !read_rect(step, &rect, &has_rect, result) || !read_spec(step, &spec, result)) return;
  // read_rect accepts a missing rectangle, which suits an edit, but a new link has none to fall
  // back on.
  if (!has_rect) {
    result.refuse("bad-step", "the step needs \"rect\" as 4 numbers");
    return;
  }
  report_markup(pdfl::add_link(s.doc(), record, rect, spec), result);
}

void edit_link_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int record = need_page(s, step, "page", result);
  pdfl::Link link;
  if (record < 0 || !need_link(s, step, record, &link, result)) return;
  // The spec is filled from the existing link before read_spec runs, because read_spec uses those
  // values as fallbacks. Reversing the two would overwrite what the step asked for.
  pdfl::LinkSpec spec;
  spec.invisible = link.invisible ? 1 : 0;
  spec.highlight = link.highlight;
  spec.width_class = link.width_class;
  spec.dashed = link.dashed ? 1 : 0;
  spec.colour = link.colour;
  // Not the link's own action: this is the code "keep" maps to, so leaving out "action" means the
  // same as "keep".
  spec.action = pdfl::kActionOther;
  spec.target_page = link.target_page;
  spec.fit = link.fit;
  spec.uri = link.uri;
  std::array<double, 4> rect{};
  bool has_rect = false;
  if (!read_rect(step, &rect, &has_rect, result) || !read_spec(step, &spec, result)) return;
  // A null pointer says no rectangle was given; passing rect itself would hand over four zeros.
  report_markup(pdfl::edit_link(s.doc(), record, link, has_rect ? &rect : nullptr, spec), result);
}

void delete_link_step(EditSession& s, const JsonValue& step, StepResult& result) {
  const int record = need_page(s, step, "page", result);
  pdfl::Link link;
  if (record < 0 || !need_link(s, step, record, &link, result)) return;
  std::string error;
  // This call returns a bool and an error text instead of a result object, so the label is set by
  // hand below.
  if (!pdfl::delete_link(s.doc(), record, link, &error)) {
    result.refuse("refused", error);
    return;
  }
  result.label = "Delete Link";
}

// The strings are the "op" values scripts use, so renaming one breaks existing scripts.
VELOTOOL_STEP("add-bookmark", add_bookmark_step);
VELOTOOL_STEP("rename-bookmark", rename_bookmark_step);
VELOTOOL_STEP("move-bookmark", move_bookmark_step);
VELOTOOL_STEP("delete-bookmark", delete_bookmark_step);
VELOTOOL_STEP("add-link", add_link_step);
VELOTOOL_STEP("edit-link", edit_link_step);
VELOTOOL_STEP("delete-link", delete_link_step);

}  // namespace
}  // namespace velotool
