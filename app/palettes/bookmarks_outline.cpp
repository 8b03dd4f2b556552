// The outline reader, its summary and the destination maths.
#include "app/palettes/bookmarks_outline.h"

#include <algorithm>
#include <cmath>

#include "foundation/json.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

using velowin::JsonValue;

// Hands back the member when it has the type asked for, and nullptr for a missing key, another
// type or a value that is not an object. The readers below can therefore use number, text, boolean
// or items without a further check.
const JsonValue* outline_member(const JsonValue& v, const char* key, int type) {
  if (!v.is_object()) return nullptr;
  const JsonValue* m = velowin::json_find_member(v, key);
  return m && m->type == type ? m : nullptr;
}

bool outline_true(const JsonValue& v, const char* key) {
  const JsonValue* m = outline_member(v, key, JsonValue::kBool);
  return m && m->boolean;
}

std::string outline_string(const JsonValue& v, const char* key) {
  const JsonValue* m = outline_member(v, key, JsonValue::kString);
  return m ? m->text : std::string();
}

// Reads a node and its subtree depth first and returns the node's id, which the caller stores
// among its own kids or roots. A root 1 with kids 2 and 3 gives the rows 1, 2, 3, the kids having
// depth 1 and parent 1.
std::int64_t outline_read_node(const JsonValue& node, std::int64_t parent, int depth, BookmarkOutline& out) {
  const JsonValue* idv = outline_member(node, "id", JsonValue::kNumber);
  // A missing or non-finite id becomes -1, the value that also stands for "no parent" and "nothing
  // selected". A fraction is cut off, so 7.9 reads as 7.
  const std::int64_t id = idv && std::isfinite(idv->number) ? std::int64_t(std::trunc(idv->number)) : -1;
  const std::size_t index = out.rows.size();
  // The slot is taken before the kids are read, which keeps a parent ahead of its subtree. The row
  // is built apart and moved in by index at the end, because the recursive calls grow the vector
  // and a reference into it could dangle.
  out.rows.emplace_back();
  std::vector<std::int64_t> kids;
  if (const JsonValue* k = outline_member(node, "kids", JsonValue::kArray))
    for (const JsonValue& child : k->items)
      if (child.is_object()) kids.push_back(outline_read_node(child, id, depth + 1, out));
  BookmarkRow row;
  row.id = id;
  row.parent = parent;
  row.depth = depth;
  row.kids = std::move(kids);
  row.action = outline_string(node, "action");
  const JsonValue* page = outline_member(node, "page", JsonValue::kNumber);
  // NaN fails the comparison with 0, so it is refused along with negative pages. Without a
  // destination the mode, position, zoom and rectangle keep their defaults, even if the JSON
  // carries them.
  if (outline_true(node, "ok") && page && page->number >= 0 && std::isfinite(page->number)) {
    row.has_destination = true;
    // The cap comes before the cast, since converting a double beyond the range of the integer is
    // undefined: a page of 1e12 is stored as 2147483647.
    row.page = std::int32_t(std::min(std::trunc(page->number), 2147483647.0));
    row.mode = outline_string(node, "mode");
    if (const JsonValue* x = outline_member(node, "x", JsonValue::kNumber)) row.has_x = true, row.x = x->number;
    if (const JsonValue* y = outline_member(node, "y", JsonValue::kNumber)) row.has_y = true, row.y = y->number;
    if (const JsonValue* z = outline_member(node, "zoom", JsonValue::kNumber)) row.has_zoom = true, row.zoom = z->number;
    if (const JsonValue* r = outline_member(node, "rect", JsonValue::kArray);
        r && r->items.size() == 4 &&
        std::all_of(r->items.begin(), r->items.end(), [](const JsonValue& e) { return e.is_number(); })) {
      row.has_rect = true;
      for (int i = 0; i < 4; ++i) row.rect[i] = r->items[std::size_t(i)].number;
    }
  }
  row.title = outline_string(node, "title");
  if (row.title.empty()) row.title = tr("Untitled bookmark");
  // A row that cannot be followed needs a reason to show in its tooltip, so a stock one stands in
  // when the JSON gives none.
  if (!row.has_destination) {
    row.refusal = outline_string(node, "refusal");
    if (row.refusal.empty()) row.refusal = tr("this bookmark has no destination");
  }
  row.open = outline_true(node, "open");
  out.rows[index] = std::move(row);
  return id;
}

}  // namespace

// Members of the wrong type are passed over and do not fail the read: an object whose "roots" is
// missing gives true and an outline without rows.
bool bookmarks_parse(const std::string& json, BookmarkOutline* out) {
  if (!out) return false;
  *out = BookmarkOutline();
  JsonValue root;
  if (!velowin::json_parse(json, &root, nullptr) || !root.is_object()) return false;
  out->present = outline_true(root, "present");
  out->truncated = outline_true(root, "truncated");
  if (const JsonValue* notes = outline_member(root, "notes", JsonValue::kArray))
    for (const JsonValue& n : notes->items)
      if (n.is_string()) out->notes.push_back(n.text);
  if (const JsonValue* roots = outline_member(root, "roots", JsonValue::kArray))
    for (const JsonValue& r : roots->items)
      if (r.is_object()) out->roots.push_back(outline_read_node(r, -1, 0, *out));
  return true;
}

// Truncation takes precedence, and the count of dead bookmarks is then left out. Otherwise five
// rows, two of them without a destination, give "5 bookmarks — 2 go nowhere in this document."
std::string bookmarks_summary(const BookmarkOutline& outline) {
  const long long n = static_cast<long long>(outline.rows.size());
  if (outline.truncated)
    return tr_count("%d bookmarks \xE2\x80\x94 the outline was read only this far.",
                    "%d bookmarks \xE2\x80\x94 the outline was read only this far.", n);
  const long long k = std::count_if(outline.rows.begin(), outline.rows.end(),
                                    [](const BookmarkRow& r) { return !r.has_destination; });
  // Each count takes its own plural form, so the second is a counted phrase of its own. The
  // English keeps its one wording at every count, as its readers have it.
  if (k > 0)
    return tr_count("%d bookmarks \xE2\x80\x94 %s", "%d bookmarks \xE2\x80\x94 %s", n,
                    {tr_count("%d go nowhere in this document.", "%d go nowhere in this document.", k)});
  return tr_count("%d bookmark.", "%d bookmarks.", n);
}

// Turns the view's top left corner into an offset from the page's corner, held within the page.
// With view.x 150, page x 100 and page width 600, left is 50; with view.x 80 it is 0. On failure
// `out` is left untouched.
bool bookmark_destination_from_view(const CanvasViewport& view, const PageBox& page_rect, int page, BookmarkDest* out) {
  if (!out || page < 0 || !(page_rect.width > 0) || !(page_rect.height > 0) || !(view.zoom > 0)) return false;
  const double left = std::clamp(view.x - page_rect.x, 0.0, page_rect.width);
  const double top = std::clamp(view.y - page_rect.y, 0.0, page_rect.height);
  if (!std::isfinite(left) || !std::isfinite(top)) return false;
  out->page = page;
  out->has_position = true;
  out->left = left;
  out->top = top;
  out->has_zoom = true;
  out->zoom = view.zoom;
  out->mode = "XYZ";
  out->has_left = out->has_top = true;
  return true;
}

// Works out the zoom a destination asks for, as a percentage. False means there is nothing to
// apply, either because the destination gives no usable zoom or because the view already has it;
// `percent` is then not written.
bool bookmark_destination_zoom(const BookmarkDest& d, const CanvasViewport& view, const PageBox& page_rect,
                               double* percent) {
  const double z = view.zoom;
  if (!percent || !(page_rect.width > 0) || !(page_rect.height > 0) || !(z > 0)) return false;
  // The view's size times its zoom is its size in device pixels, which does not depend on the
  // current zoom. A view 400 units wide at zoom 2 has 800 pixels, so a page 600 wide fits at 800 /
  // 600, about 133%.
  const double fit_w = z * view.width / page_rect.width, fit_h = z * view.height / page_rect.height;
  double factor = 0;
  if (d.mode == "XYZ") {
    if (!d.has_zoom || !(d.zoom > 0)) return false;
    factor = d.zoom;
  } else if (d.mode == "Fit" || d.mode == "FitB") {
    factor = std::min(fit_w, fit_h);
  } else if (d.mode == "FitH" || d.mode == "FitBH") {
    factor = fit_w;
  } else if (d.mode == "FitV" || d.mode == "FitBV") {
    factor = fit_h;
  } else if (d.mode == "FitR") {
    if (!d.has_rect || !(d.rect[2] > 0) || !(d.rect[3] > 0)) return false;
    factor = std::min(z * view.width / d.rect[2], z * view.height / d.rect[3]);
  } else {
    return false;
  }
  if (!std::isfinite(factor) || !(factor > 0)) return false;
  const double p = std::clamp(factor * 100, 1.0, 6400.0);
  // A difference of up to 0.01 percentage points counts as already there, so following the same
  // bookmark again does not ask for a new zoom.
  if (std::abs(p - z * 100) <= 0.01) return false;
  *percent = p;
  return true;
}

// Gives the move in device pixels as view minus target, so a positive value means the target lies
// left of or above the view. With view.x 150, page x 100, left 20 and zoom 2, dx is (150 - 120) *
// 2 = 60. The result holds for the view passed in, so any zoom has to be applied beforehand.
bool bookmark_destination_scroll(const BookmarkDest& d, const CanvasViewport& view, const PageBox& page_rect,
                                 double* dx, double* dy) {
  const double z = view.zoom;
  if (!dx || !dy || !(page_rect.width > 0) || !(page_rect.height > 0) || !(z > 0)) return false;
  double x = 0, y = 0;
  if (d.mode == "FitR") {
    if (!d.has_rect) return false;
    x = (view.x + view.width / 2 - (page_rect.x + d.rect[0] + d.rect[2] / 2)) * z;
    y = (view.y + view.height / 2 - (page_rect.y + d.rect[1] + d.rect[3] / 2)) * z;
  } else if (d.mode == "Fit" || d.mode == "FitB") {
    // The zoom made the whole page fit: it is shown whole only once its centre is the view's.
    x = (view.x + view.width / 2 - (page_rect.x + page_rect.width / 2)) * z;
    y = (view.y + view.height / 2 - (page_rect.y + page_rect.height / 2)) * z;
  } else {
    // An axis the destination leaves open does not move: with a top and no left, the view keeps
    // its horizontal place.
    x = d.has_left ? (view.x - (page_rect.x + d.left)) * z : 0;
    y = d.has_top ? (view.y - (page_rect.y + d.top)) * z : 0;
  }
  // When both axes are under half a pixel there is no visible move to make, and the outputs stay
  // unwritten.
  if (!std::isfinite(x) || !std::isfinite(y) || (std::abs(x) < 0.5 && std::abs(y) < 0.5)) return false;
  *dx = x;
  *dy = y;
  return true;
}

}  // namespace veloui
