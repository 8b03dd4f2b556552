// The page-thumbnail strip and the Pages palette.
#include "app/palettes/pages_strip.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "app/canvas/overlay.h"
#include "host/document_host.h"
#include "app/palettes/kit.h"
#include "app/palettes/pages_sidebar.h"
#include "app/palettes/thumbnail_worker.h"
#include "app/shell/organize.h"
#include "app/shell/shell.h"
#include "foundation/seams.h"
#include "foundation/settings.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// One thumbnail size. The row height covers the image and the page number under it: at medium size
// 2 + 96 + 3 for the top margin, the image and the space below it, then 10 + 2 * 1 for the badge,
// makes 113 of the row's 117 units.
struct ThumbSizeRow {
  const char* setting;
  const char* label;
  double row, thumb;
  int pixels;
  double number_size, badge_h, badge_v;
};
// Indexed by thumb_size, in the order of menu ids 3 to 6. Moving a row would change what a menu
// entry picks.
constexpr ThumbSizeRow kThumbSizes[] = {
    {"small", "Small", 84, 64, 192, 9, 3, 1},
    {"medium", "Medium", 117, 96, 288, 10, 4, 1},
    {"large", "Large", 169, 144, 432, 12, 6, 2},
    {"xlarge", "Extra Large", 245, 216, 648, 14, 8, 3},
};

// A size outside 0 to 3 falls back to medium, as an unknown setting does in
// thumb_size_from_setting.
const ThumbSizeRow& size_row(int size) { return kThumbSizes[size >= 0 && size <= 3 ? size : 1]; }

// Lies above every row, the first included: row i starts at i * (row + 6) + 10, so medium rows
// start at 10, 133 and 256. The drop mark is drawn in this space.
constexpr double kRowGap = 6;
constexpr double kListTop = 4;

// The image turned clockwise by `turn` degrees (a multiple of 90) to fill `dst`: a page turned
// since its thumbnail was drawn shows that image turned, in its new shape, until the new one lands.
void draw_turned_image(gfx::Canvas& canvas, const gfx::ImagePtr& image, const gfx::Rect& dst, int turn) {
  if (turn == 0) {
    canvas.draw_image_rect(image, dst, gfx::Sampling::Linear);
    return;
  }
  const bool sideways = turn == 90 || turn == 270;
  const double w = dst.x1 - dst.x0, h = dst.y1 - dst.y0;
  // At a quarter turn the image is laid out with its sides swapped and the rotation swaps them
  // back: for a 60 by 80 destination it is drawn 80 wide and 60 high, and lands as 60 by 80.
  const double iw = sideways ? h : w, ih = sideways ? w : h;
  const int saved = canvas.save();
  // The origin goes to the middle of dst before the rotation, so the image turns about its own
  // centre and not about the strip's corner.
  canvas.translate((dst.x0 + dst.x1) / 2, (dst.y0 + dst.y1) / 2);
  canvas.concat(gfx::Matrix::rotate_degrees(turn));
  canvas.draw_image_rect(image, gfx::Rect{-iw / 2, -ih / 2, iw / 2, ih / 2}, gfx::Sampling::Linear);
  canvas.restore_to_count(saved);
}

}  // namespace

double page_row_height(int size) { return size_row(size).row; }
double page_thumbnail_height(int size) { return size_row(size).thumb; }
int page_thumbnail_pixel_size(int size) { return size_row(size).pixels; }
const char* thumb_size_setting_value(int size) { return size_row(size).setting; }
const char* thumb_size_label(int size) { return tr(size_row(size).label); }
double page_strip_side_inset() { return 12; }

int thumb_size_from_setting(const std::string& value) {
  if (value == "small") return kThumbSmall;
  if (value == "large") return kThumbLarge;
  if (value == "xlarge") return kThumbXLarge;
  return kThumbMedium;
}

// The three command calls go through hooks in ui_state. While a hook is not set, a command reads
// as disabled and unchecked, and running it reports false.
bool ui_command_enabled(const std::string& name) {
  const auto& hook = ui_state().command_enabled;
  return hook ? hook(name) : false;
}
bool ui_command_checked(const std::string& name) {
  const auto& hook = ui_state().command_checked;
  return hook ? hook(name) : false;
}
bool ui_run_command(const std::string& name) {
  const auto& hook = ui_state().run_command;
  return hook ? hook(name) : false;
}
PaletteMenuItem palette_item(int id, const char* label, bool checked, bool enabled) {
  PaletteMenuItem item;
  item.id = id;
  item.label = label;
  item.checked = checked;
  item.enabled = enabled;
  return item;
}

// Counted from 0. Without a hook the answer is 0 even when there are no pages, so callers that
// index rows check it against the row count first.
int ui_current_page() {
  const auto& hook = ui_state().current_page;
  return hook ? hook() : 0;
}

// -- Move plans

std::vector<std::pair<int, int>> page_move_plan(int count, const std::vector<int>& pages, int target) {
  // Works out the final order first, then expresses it as single (from, to) moves, each read
  // against the order the earlier moves left. With 5 pages, {1, 3} and target 5, the wanted order
  // is 0 2 4 1 3 and the plan is (2, 1), (4, 2).
  std::vector<std::pair<int, int>> plan;
  if (count <= 0) return plan;
  std::vector<int> moving;
  std::vector<bool> in_set(std::size_t(count), false);
  for (int p : pages)
    if (p >= 0 && p < count && !in_set[std::size_t(p)]) {
      // A page given twice is taken once. The block keeps the order in which the pages were given,
      // so a caller that wants page order sorts them first, as move_pages_to does.
      in_set[std::size_t(p)] = true;
      moving.push_back(p);
    }
  if (moving.empty()) return plan;
  // The target is a gap, not a page: 0 is in front of the first page and count is after the last.
  target = std::clamp(target, 0, count);
  // The page the block goes in front of: the first outside the set at or after the target.
  int before = -1;
  // A target on a moving page slides on to the next page that stays. Moving {2, 3} of 5 to target
  // 2 gives before = 4, which leaves the order as it was and the plan empty.
  for (int p = target; p < count; ++p)
    if (!in_set[std::size_t(p)]) {
      before = p;
      break;
    }
  std::vector<int> order(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) order[std::size_t(i)] = i;
  // The wanted order: the others in order, with the block in front of `before`.
  std::vector<int> wanted;
  for (int p = 0; p < count; ++p) {
    if (p == before) wanted.insert(wanted.end(), moving.begin(), moving.end());
    if (!in_set[std::size_t(p)]) wanted.push_back(p);
  }
  // No page that stays lies at or after the target, so the block goes to the end.
  if (before < 0) wanted.insert(wanted.end(), moving.begin(), moving.end());
  // Single moves that turn the order into the wanted one, position by position.
  for (int i = 0; i < count; ++i) {
    if (order[std::size_t(i)] == wanted[std::size_t(i)]) continue;
    // Positions before i are settled, and both lists hold the same pages, so the search from i
    // finds the page.
    const auto it = std::find(order.begin() + i, order.end(), wanted[std::size_t(i)]);
    const int from = int(it - order.begin());
    // Read before the erase, which invalidates the iterator.
    const int page = *it;
    order.erase(it);
    order.insert(order.begin() + i, page);
    plan.emplace_back(from, i);
  }
  return plan;
}

// Replays a plan as page_move_plan wrote it: `to` is an index into the list after the page has
// been taken out. The result gives, for each new position, the page's old number.
std::vector<int> apply_page_move_plan(int count, const std::vector<std::pair<int, int>>& plan) {
  std::vector<int> order;
  for (int i = 0; i < count; ++i) order.push_back(i);
  for (const auto& [from, to] : plan) {
    if (from < 0 || from >= int(order.size())) continue;
    const int page = order[std::size_t(from)];
    order.erase(order.begin() + from);
    const int at = std::max(0, std::min(to, int(order.size())));
    order.insert(order.begin() + at, page);
  }
  return order;
}

// -- The strip

PageThumbnailStrip::PageThumbnailStrip(bool sidebar) : in_sidebar(sidebar) {
  // Read once, at construction; menu_command writes the setting back under the same key.
  thumb_size = thumb_size_from_setting(settings_read_string(std::string_view("velo_pages_thumb_size"), "xlarge"));
}

PageThumbnailStrip::~PageThumbnailStrip() {
  // Reports 0 rows under the address that request_shown used as this strip's key, since a later
  // object may be given the same address.
  if (page_thumbnails()) set_page_thumbnail_view(page_thumbnails(), this, 0);
}

// Milliseconds from the steady clock, which does not jump when the system time is set, or from
// `clock` when that is set. on_timer compares its argument with stamps taken here, so its caller
// must use the same source.
std::uint64_t PageThumbnailStrip::now() const {
  if (clock) return clock();
  return std::uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// The 1 is the line above the footer. A strip too short for both gives 0, not a negative height.
double PageThumbnailStrip::list_height(double h) const { return std::max(h - 1 - footer_height(), 0.0); }

double PageThumbnailStrip::content_height() const {
  if (items.empty()) return 0;
  // Leaves 10 units above the first row and 10 below the last: three medium rows give 3 * 123 + 14
  // = 383, and the last one ends at 373.
  return double(items.size()) * (page_row_height(thumb_size) + kRowGap) + 14;
}

// Both numbers must match, since another window's document could stand at the same generation.
bool PageThumbnailStrip::read_from(DocumentHost* host) const {
  return generation_valid && host->model_generation() == generation && host->host_serial() == generation_host;
}

void PageThumbnailStrip::refresh() {
  // The generation and serial are noted along with the rebuild, so read_from holds until the model
  // changes or another host becomes the current one.
  generation = document_host()->model_generation();
  generation_host = document_host()->host_serial();
  generation_valid = true;
  rebuild();
  changed();
}

void PageThumbnailStrip::rebuild() {
  DocumentHost* host = document_host();
  // Another window's document (the palette follows the active window): nothing chosen or
  // scrolled in the last one carries over.
  if (host != built_host_ || host->host_serial() != built_serial_) {
    built_host_ = host;
    built_serial_ = host->host_serial();
    selection.clear();
    anchor = -1;
    drop_index = -1;
    scroll = 0;
  }
  has_document = host->has_document();
  if (!has_document) {
    items.clear();
    selection.clear();
    anchor = -1;
    scroll = 0;
    return;
  }
  // A page's size is read when its row is drawn or hit: an edit on one page of a long document
  // asks the host for that page's, not for every page's.
  ++size_epoch_;
  const int n = std::max(0, host->page_count());
  if (int(items.size()) != n) items.resize(std::size_t(n));
  selection.keep_below(n);
  // An anchor is a page, so n is already too far. A drop index is a gap, and n is the one after
  // the last page.
  if (anchor >= n) anchor = -1;
  if (drop_index > n) drop_index = -1;
}

// Returns a copy of the row with its size as shown on screen. The row must lie within items; the
// callers check that.
PageThumbnailStrip::Item PageThumbnailStrip::sized_item(int row) const {
  Item it = items[std::size_t(row)];
  // An older stamp means the size was read before the last rebuild. The new one is stored through
  // items.keep, so further calls for this row do not ask the host until the next rebuild.
  if (it.sized != size_epoch_) {
    const DocumentHost::PageSize s = document_host()->page_layout(it.page);
    it.width = s.width;
    it.height = s.height;
    // A quarter turn shows the sides swapped: 595 by 842 becomes 842 by 595.
    if (s.rotation == 90 || s.rotation == 270) std::swap(it.width, it.height);
    it.sized = size_epoch_;
    items.keep(std::size_t(row), it);
  }
  return it;
}

void PageThumbnailStrip::clamp_scroll(double h) {
  // Content shorter than the list gives a maximum of 0, which puts the scroll back at the top.
  const double max = std::max(content_height() - list_height(h), 0.0);
  scroll = std::clamp(scroll, 0.0, max);
}

int PageThumbnailStrip::row_at(double content_y) const {
  const double r = page_row_height(thumb_size);
  if (items.empty() || content_y < 0) return -1;
  // The division picks a candidate row and the test below turns away the gap after it. At medium
  // size 126 lies in row 0 (10 to 127), while 130 also divides to 0 but gives -1.
  const int i = int(std::floor((content_y - (kListTop + kRowGap)) / (r + kRowGap)));
  if (i < 0 || i >= int(items.size())) return -1;
  const double top = i * (r + kRowGap) + kListTop + kRowGap;
  return content_y >= top && content_y < top + r ? i : -1;
}

// Gives content coordinates, before the scroll is taken off. Either pointer may be null, and
// nothing is written when the row does not exist.
bool PageThumbnailStrip::row_geometry(int row, double* top, double* h) const {
  if (row < 0 || row >= int(items.size())) return false;
  const double r = page_row_height(thumb_size);
  if (top) *top = row * (r + kRowGap) + kListTop + kRowGap;
  if (h) *h = r;
  return true;
}

bool PageThumbnailStrip::thumbnail_rect(int row, double strip_width, double* left, double* top, double* w,
                                        double* h) const {
  // Fits the page's shape into its row: the full thumbnail height, or, where the width would pass
  // the strip less 12 units a side, that width with the height reduced to match. An 842 by 595
  // page at medium size is naturally 135.9 wide; in a strip of 120 it becomes 96 by 67.8.
  double cell = 0;
  if (!row_geometry(row, &cell, nullptr)) return false;
  const Item it = sized_item(row);
  const double H = page_thumbnail_height(thumb_size);
  // A page without a usable size is laid out as a portrait one, 67.9 by 96 at medium size.
  const double a = it.width > 0 && it.height > 0 ? it.width / it.height : 0.7071;
  const double natural = std::max(a * H, 12.0);
  const double room = std::max(strip_width - 24, 12.0);
  const double dw = std::min(natural, room);
  const double dh = natural <= room ? H : H * room / natural;
  if (left) *left = (strip_width - dw) / 2;
  if (top) *top = cell + 2;
  if (w) *w = dw;
  if (h) *h = dh;
  return true;
}

// The offset is a parameter because request_reveal_rows asks about a scroll position that is still
// to come. A row counts as near when it lies within about one row height of the view, above or
// below.
bool PageThumbnailStrip::row_near_view(int row, double offset, double list) const {
  const double R = page_row_height(thumb_size);
  const double gap = row * (R + kRowGap) + kListTop;
  return !(gap + 6 + 2 * R < offset || gap > offset + list + R);
}

bool PageThumbnailStrip::shown_rows(double h, int* first, int* last) const {
  const double L = list_height(h);
  *first = *last = -1;
  const int n = int(items.size());
  if (n == 0) return false;
  // The rows near the view are one run, found from the offset rather than by a walk from the
  // top; the estimate is then settled on the exact test.
  const double R = page_row_height(thumb_size), pitch = R + kRowGap;
  // Solves the first limit in row_near_view for the row. At medium size and scroll 1000, (1000 -
  // 244) / 123 = 6.1 gives row 6, which just fails the test, and the second loop settles on 7.
  int a = int(std::clamp(std::floor((scroll - kListTop - 6 - 2 * R) / pitch), 0.0, double(n - 1)));
  while (a > 0 && row_near_view(a - 1, scroll, L)) --a;
  while (a < n && !row_near_view(a, scroll, L)) ++a;
  // No row is near, as when the scroll still stands far past the end of a list that has shrunk.
  // Both results stay at -1.
  if (a >= n) return false;
  int b = a;
  while (b + 1 < n && row_near_view(b + 1, scroll, L)) ++b;
  *first = a;
  *last = b;
  return true;
}

// The length in device pixels of the longer side of the image to ask for. At medium size and scale
// 2 a portrait page needs 192, and an 842 by 595 page 1.415 * 96 * 2, rounded up to 272. The size
// is part of the thumbnail's key, so requests and lookups must both take it from here.
int PageThumbnailStrip::thumbnail_pixel_size(int row) const {
  const double H = page_thumbnail_height(thumb_size);
  double a = 0.7071;
  if (row >= 0 && row < int(items.size())) {
    const Item it = sized_item(row);
    if (it.width > 0 && it.height > 0 && std::isfinite(it.width / it.height)) a = it.width / it.height;
  }
  // The natural rectangle's longer side: the height, or the width of a landscape page (a strip
  // too narrow for it shrinks the drawing, not the image, so a resize does not render again).
  const double longer = std::max(a, 1.0) * H;
  const double s = std::isfinite(pixel_scale) && pixel_scale > 0 ? pixel_scale : 1.0;
  // The small subtraction keeps a rounding error just above 192 from giving 193, which would be a
  // different key. The upper limit does bite: extra large at scale 3 would be 648 and is held at
  // 512.
  return int(std::clamp(std::ceil(longer * s - 1e-6), 16.0, 512.0));
}

bool PageThumbnailStrip::row_in_view(int row, double list) const {
  double t = 0, R = 0;
  // A row partly in view counts, one that just touches an edge does not. This is narrower than
  // row_near_view, which decides what is drawn.
  return row_geometry(row, &t, &R) && t + R > scroll && t < scroll + list;
}

bool PageThumbnailStrip::rows_in_view_made(int first, int last, double list) const {
  // One waiting row in view is enough to answer no. Rows outside the view are not looked at.
  for (int i = first; i <= last; ++i)
    if (row_in_view(i, list) && !page_thumbnail_made(page_thumbnails(), items[std::size_t(i)].page,
                                                     thumbnail_pixel_size(i), std::uint64_t(generation)))
      return false;
  return true;
}

void PageThumbnailStrip::request_shown(int first, int last, double list, std::uint64_t gen) const {
  DocumentHost* host = document_host();
  // The worker keeps the rows drawn and a few screens of rows either side.
  const double pitch = page_row_height(thumb_size) + kRowGap;
  // Rows in one screen, rounded up: a list 500 high at medium size gives 4.07, so 5. The cap comes
  // before the conversion to an integer and keeps it in range.
  const double per_screen = pitch > 0 && list > 0 ? std::ceil(std::min(list / pitch, 1e6)) : 1.0;
  set_page_thumbnail_view(page_thumbnails(), this,
                          std::size_t(last - first + 1) + 2 * kThumbnailScreensAround * std::size_t(per_screen));
  auto ask = [&](int i) {
    queue_page_thumbnail(page_thumbnails(), items[std::size_t(i)].page, thumbnail_pixel_size(i), gen, host);
  };
  // The rows in view are queued ahead of the rest because the worker takes requests in order.
  for (int i = first; i <= last; ++i)
    if (row_in_view(i, list)) ask(i);
  // The drawn rows just beyond the view only once those in view are made (or failed): a scroll
  // shows them, not this draw.
  if (!rows_in_view_made(first, last, list)) return;
  for (int i = first; i <= last; ++i)
    if (!row_in_view(i, list)) ask(i);
}

void PageThumbnailStrip::request_visible_thumbnails(double w, double h, double scale) {
  // Asks for what a draw at this size would ask for, without drawing. The scale must be the one
  // the next paint uses: the pixel size follows from it, and with another scale the images would
  // be made under keys that paint does not look up.
  if (requests_held) return;
  DocumentHost* host = document_host();
  if (!read_from(host)) refresh();
  // Written as !(w > 0) so that a NaN size is turned away too.
  if (!has_document || items.empty() || !(w > 0) || !(h > 0)) return;
  // As a draw would: the strip's size and scale are what the next draw lays the rows out in.
  width = w;
  height = h;
  if (std::isfinite(scale) && scale > 0) pixel_scale = scale;
  clamp_scroll(h);
  int first = -1, last = -1;
  if (!shown_rows(h, &first, &last)) return;
  request_shown(first, last, list_height(h), std::uint64_t(host->model_generation()));
}

void PageThumbnailStrip::request_reveal_rows() {
  // Asks for the rows that on_timer will scroll to, and leaves the scroll alone. Both must centre
  // by the same formula, or the thumbnails made ahead would not be the ones shown.
  if (requests_held) return;
  DocumentHost* host = document_host();
  const int n = int(items.size());
  const double L = list_height(height);
  // Needs rows read from the present model and a height from an earlier layout; without them there
  // is nothing to work out the offset from.
  if (!has_document || !read_from(host) || L <= 0) return;
  const int page = ui_current_page();
  if (page < 0 || page >= n) return;
  double t = 0, R = 0;
  row_geometry(page, &t, &R);
  if (t >= scroll && t + R <= scroll + L) return;  // no scroll comes: the drawn rows are asked already
  // Centres the row within the scroll range. Page 20 at medium size starts at 2470, so a list 500
  // high gets 2470 + 58.5 - 250 = 2278.5.
  const double offset = std::clamp(t + R / 2 - L / 2, 0.0, std::max(content_height() - L, 0.0));
  const std::uint64_t gen = std::uint64_t(host->model_generation());
  // The current page first, then outwards: the worker takes requests in order.
  auto ask = [&](int i) {
    if (i < 0 || i >= n || !row_near_view(i, offset, L)) return false;
    queue_page_thumbnail(page_thumbnails(), items[std::size_t(i)].page, thumbnail_pixel_size(i), gen, host);
    return true;
  };
  ask(page);
  // Goes 21, 19, 22, 18 from page 20. One side may run out before the other, so the loop ends once
  // neither has a row near the coming view.
  for (int d = 1;; ++d) {
    const bool below = ask(page + d), above = ask(page - d);
    if (!below && !above) break;
  }
}

// Gives -1 for a current page outside the drawn rows, so that moving between pages out of view
// does not make draws_as_last ask for a repaint.
int PageThumbnailStrip::badge_page(int first, int count) const {
  const int current = ui_current_page();
  return first >= 0 && current >= first && current < first + count ? current : -1;
}

// A named file whose reading has not ended yet: the strip shows neither "no document" nor a count
// of none, which would be untrue for the moment it takes.
static bool still_opening(bool has_document) { return !has_document && named_documents_pending(); }

std::string PageThumbnailStrip::empty_text() const {
  // An empty result also makes draw leave out the page icon.
  if (!items.empty() || still_opening(has_document)) return {};
  return has_document ? tr("This document has no pages yet.") : tr("No open document.");
}

std::string PageThumbnailStrip::footer_text() const {
  if (still_opening(has_document)) return {};
  return tr_count("%d Page", "%d Pages", static_cast<long long>(items.size()));
}

// Compares the last paint's record with the present state: the model, the run of rows, then for
// each row whether its finished image is there. Reading the cache state is enough, with no drawing
// or request.
bool PageThumbnailStrip::shown_thumbnails_changed() const {
  const Drawn& d = drawn_;
  if (!d.valid || !read_from(document_host()) || d.generation != generation)
    return true;
  int first = -1, last = -1;
  // Without a document first stays -1 and the count is 0, which matches a paint that drew no rows.
  if (has_document) shown_rows(height, &first, &last);
  const int count = first < 0 ? 0 : last - first + 1;
  if (first != d.first || count != int(d.images.size())) return true;
  for (int k = 0; k < count; ++k)
    if (page_thumbnail_cached(page_thumbnails(), items[std::size_t(first + k)].page, thumbnail_pixel_size(first + k),
                              std::uint64_t(generation)) != d.images[std::size_t(k)])
      return true;
  return false;
}

bool PageThumbnailStrip::shown_thumbnails_pending() const {
  int first = -1, last = -1;
  PageThumbnailWorker* worker = page_thumbnails();
  if (!worker || !shown_rows(height, &first, &last)) return false;
  const double L = list_height(height);
  std::vector<std::string> keys;
  DocumentHost* host = document_host();
  for (int i = first; i <= last; ++i)
    if (row_in_view(i, L))
      keys.push_back(page_thumbnail_key(host, items[std::size_t(i)].page, thumbnail_pixel_size(i)));
  // The keys are built before the lock is taken, because that asks the host. The worker's mutex is
  // then held just for the lookups.
  std::lock_guard<std::mutex> lock(worker->mutex);
  for (const std::string& key : keys)
    if (worker->pending.count(key)) return true;
  return false;
}

bool PageThumbnailStrip::draws_as_last(double scale, bool dark, double w, double h) const {
  // Tells whether a paint with these arguments would repeat the last one. Anything new that draw
  // comes to depend on has to be recorded in Drawn and compared here, or a change in it would stay
  // unpainted.
  const Drawn& d = drawn_;
  if (!d.valid || d.has_document != has_document || d.thumb_size != thumb_size || d.scroll != scroll ||
      d.scale != scale || d.dark != dark || d.width != w || d.height != h ||
      d.drop_index != drop_index || !(d.selection == selection) || d.accent != palette_accent_color(dark) ||
      d.footer != footer_text())
    return false;
  // The same rows, then: the model, their thumbnails and the current page's badge as drawn.
  return !shown_thumbnails_changed() && d.current == badge_page(d.first, int(d.images.size()));
}

bool PageThumbnailStrip::thumbnail_ready(int row) const {
  if (row < 0 || row >= int(items.size())) return false;
  return page_thumbnail_cached(page_thumbnails(), items[std::size_t(row)].page, thumbnail_pixel_size(row),
                               std::uint64_t(generation));
}

int PageThumbnailStrip::thumbnails_ready() const {
  // Goes through the finished images and not through the pages, so a long document does not have
  // each page's size read. The identity is compared as well as the number, since after a move
  // another page may stand at that position.
  DocumentHost* host = document_host();
  const int n = int(items.size());
  int ready = 0;
  // One key per page and size, so a row counts once: the image at the size its row asks for now.
  for (const ReadyPageThumbnail& t : ready_page_thumbnails(page_thumbnails(), std::uint64_t(generation), host))
    if (t.page >= 0 && t.page < n && host->page_identity(items[std::size_t(t.page)].page) == t.identity &&
        thumbnail_pixel_size(t.page) == t.pixel_size)
      ++ready;
  return ready;
}

// Works in unscaled units, multiplying by the scale where it calls the canvas directly. It first
// catches up with the model and brings the scroll into range, then draws the rows or the empty
// notice, then the footer, and last records what it showed for draws_as_last.
void PageThumbnailStrip::draw(gfx::Canvas& canvas, double scale, bool dark, double w, double h) {
  DocumentHost* host = document_host();
  if (!read_from(host)) refresh();
  width = w;
  height = h;
  if (std::isfinite(scale) && scale > 0) pixel_scale = scale;
  clamp_scroll(h);
  const std::uint32_t line = dark ? 0xff505050 : 0xffc4c4c4;
  const std::uint32_t number = dark ? 0xffe8e8e8 : 0xff1a1a1a;
  const std::uint32_t band = dark ? 0xff2b2b2b : 0xffececec;
  const std::uint32_t secondary = dark ? 0xff9a9a9a : 0xff767676;
  const std::uint32_t accent = palette_accent_color(dark);
  const double L = list_height(h);
  const double R = page_row_height(thumb_size);
  const ThumbSizeRow& sz = size_row(thumb_size);
  const int n = int(items.size());
  std::vector<bool> images;
  int first_drawn = -1;
  if (has_document && n > 0) {
    const int saved = canvas.save();
    // The clip is set before the translation, so it stays on the list area while the rows move
    // under it, and rows cannot paint over the footer.
    canvas.clip_rect(gfx::Rect{0, 0, w * scale, L * scale});
    canvas.translate(0, -scroll * scale);
    const int current = ui_current_page();
    const std::uint64_t gen = std::uint64_t(host->model_generation());
    int last_drawn = -1;
    std::map<std::string, Kept> shown;
    const bool any = shown_rows(h, &first_drawn, &last_drawn);
    if (any && !requests_held) request_shown(first_drawn, last_drawn, L, gen);
    // One lookup per drawn row, made before the drawing starts. The loop below indexes this by i -
    // first_drawn, so both loops must keep the same bounds.
    std::vector<ShownPageThumbnail> looked_up;
    if (any)
      for (int i = first_drawn; i <= last_drawn && i < n; ++i)
        looked_up.push_back(
            shown_page_thumbnail(page_thumbnails(), items[std::size_t(i)].page, thumbnail_pixel_size(i), gen, host));
    // With no row near the view the loop starts at n and does not run.
    for (int i = any ? first_drawn : n; i <= last_drawn && i < n; ++i) {
      const double gap = i * (R + kRowGap) + kListTop;
      if (i == drop_index) fill_rect(canvas, scale, 12, gap + 2, std::max(w - 24, 0.0), 2, accent);
      double tl = 0, tt = 0, tw = 0, th = 0;
      thumbnail_rect(i, w, &tl, &tt, &tw, &th);
      const gfx::Rect dst{tl * scale, tt * scale, (tl + tw) * scale, (tt + th) * scale};
      // Asked for above, or not yet (beyond the view): here a row is only looked up, and shows
      // its own page's image or none.
      const int pixels = thumbnail_pixel_size(i);
      const ShownPageThumbnail& found = looked_up[std::size_t(i - first_drawn)];
      gfx::ImagePtr image = found.image;
      // An image from before an edit is turned as the page is now; the host reads that without a
      // lock, so a long draw holding the document never keeps this frame waiting.
      const int turn =
          found.current ? 0 : page_thumbnail_turn(found.rotation, host->page_rotation(items[std::size_t(i)].page));
      // One kept from before an edit (or of another size or turn) is drawn until the worker finds
      // it still good or draws the page again; it counts as not yet made, so that either redraws
      // the row.
      const bool before_edit = image && !found.current;
      // The worker's cache holds one document: a window in the background shows what it drew.
      const std::string key = page_thumbnail_key(host, items[std::size_t(i)].page, pixels);
      Kept drawn{image, turn};
      // Kept images serve just the host and generation they were drawn for. After an edit the same
      // key could otherwise bring back a page's old content.
      if (!image && !key.empty() && kept_host_ == host && kept_generation_ == gen)
        if (auto it = kept_.find(key); it != kept_.end()) drawn = it->second;
      if (drawn.image && !key.empty()) shown[key] = drawn;
      images.push_back(bool(drawn.image) && !before_edit);
      if (drawn.image)
        draw_turned_image(canvas, drawn.image, dst, drawn.turn);
      else
        canvas.draw_rect(dst, gfx::Paint::fill(color_from_argb(0xe6ffffff)));
      const bool selected = selection.contains(items[std::size_t(i)].page);
      const double sw = selected ? 2 : 0.5;
      gfx::Paint frame = gfx::Paint::stroked(color_from_argb(selected ? accent : 0x73000000), sw * scale);
      // A stroke is centred on its path, so the path runs half a line width inside the thumbnail
      // and the whole frame stays within it.
      canvas.draw_rect(gfx::Rect{(tl + sw / 2) * scale, (tt + sw / 2) * scale, (tl + tw - sw / 2) * scale,
                                 (tt + th - sw / 2) * scale},
                       frame);
      const std::string label = std::to_string(items[std::size_t(i)].page + 1);
      // Measured from the full thumbnail height and not from the drawn one, so the numbers keep
      // their place in the row when a wide page's image is shrunk.
      const double label_top = tt + sz.thumb + 3;
      // The badge's padding is included whether or not the badge is drawn, so a number does not
      // shift when its page becomes the current one.
      const double baseline = label_top + sz.badge_v + 0.82 * sz.number_size;
      if (items[std::size_t(i)].page == current) {
        const double bw = measure_text(label, sz.number_size, scale) + 2 * sz.badge_h;
        const double bh = sz.number_size + 2 * sz.badge_v;
        draw_round_rect(canvas, scale, w / 2 - bw / 2, label_top, bw, bh, 2, accent, 0);
        draw_text(canvas, label, w / 2, baseline, sz.number_size, scale, 0xffffffff, 1);
      } else {
        draw_text(canvas, label, w / 2, baseline, sz.number_size, scale, number, 1);
      }
    }
    // The gap after the last row belongs to no row, so the loop cannot mark it. The 6 is kListTop
    // plus the same 2 units that the loop adds.
    if (drop_index == n) fill_rect(canvas, scale, 12, n * (R + kRowGap) + 6, std::max(w - 24, 0.0), 2, accent);
    canvas.restore_to_count(saved);
    // Replaces the earlier set, so images of rows that have left the drawn run are no longer held
    // here.
    kept_ = std::move(shown);
    kept_host_ = host;
    kept_generation_ = gen;
  } else if (const std::string empty = empty_text(); !empty.empty()) {
    // Two overlapping page outlines, with the notice centred below them.
    const double c = L / 2 - 14;
    const gfx::Paint outline = gfx::Paint::stroked(color_from_argb(secondary), std::max(scale, 1.0));
    canvas.draw_rect(gfx::Rect{(w / 2 - 10) * scale, (c - 8) * scale, (w / 2 + 4) * scale, (c + 10) * scale}, outline);
    canvas.draw_rect(gfx::Rect{(w / 2 - 4) * scale, (c - 12) * scale, (w / 2 + 10) * scale, (c + 6) * scale}, outline);
    draw_text(canvas, empty, w / 2, c + 26, 11, scale, secondary, 1);
  }
  // The line is one unit thick from scale 1 up, and one device pixel below that: at scale 0.5 it
  // is 2 units.
  fill_rect(canvas, scale, 0, L, w, std::max(scale, 1.0) / scale, line);
  const double F = footer_height();
  if (in_sidebar) fill_rect(canvas, scale, 0, L + 1, w, 22, band);
  std::string footer = footer_text();
  draw_text(canvas, footer, 8, F / 2 + L + 1 + 3.85, 11, scale, secondary, 0);
  // Worked out before images is moved into drawn_, since it needs their number.
  const int current = badge_page(first_drawn, int(images.size()));
  drawn_ = Drawn{.valid = true, .generation = generation, .has_document = has_document, .thumb_size = thumb_size,
                 .first = first_drawn, .current = current, .drop_index = drop_index, .scroll = scroll, .scale = scale,
                 .width = w, .height = h, .dark = dark, .accent = accent, .selection = selection,
                 .images = std::move(images), .footer = std::move(footer)};
}

// Shift replaces the selection with the run from the anchor and leaves the anchor in place: from
// anchor 4, shift on 7 gives 4 to 7, and shift on 2 then gives 2 to 4. Without an anchor, shift
// falls through to the plain or ctrl case.
void PageThumbnailStrip::select(int page, bool shift, bool ctrl) {
  if (shift && anchor >= 0) {
    selection = PageSelection::range(page, anchor);
    changed();
    return;
  }
  if (!ctrl) {
    selection = {page};
    anchor = page;
    changed();
    // Runs last, once the selection and anchor are set, so whatever the hook leads to finds the
    // strip in its new state. Shift and ctrl do not change the page shown.
    if (ui_state().go_to_page) ui_state().go_to_page(page);
    return;
  }
  selection.toggle(page);
  // The anchor moves here even when the toggle has just taken the page out.
  anchor = page;
  changed();
}

void PageThumbnailStrip::mouse_down(double x, double y, int, bool shift, bool ctrl) {
  // Presses on the footer select nothing.
  if (y < 0 || y >= list_height(height)) return;
  const int row = row_at(y + scroll);
  if (row < 0) return;
  pressed_index = row;
  press_x = x;
  press_y = y;
  pressed = true;
  dragging = false;
  const int page = items[std::size_t(row)].page;
  // A plain press on a chosen page may be the start of a drag of the whole selection, so the
  // selection is not yet narrowed. mouse_up does that if no drag came of it.
  if (selection.contains(page) && !shift && !ctrl) {
    deferred_select = true;
    return;
  }
  deferred_select = false;
  select(page, shift, ctrl);
}

void PageThumbnailStrip::mouse_drag(double x, double y) {
  if (!pressed) return;
  if (!dragging) {
    // Movement of up to 4 units either way is still a click. Once past that, the drag lasts until
    // mouse_up or mouse_leave, even if the pointer comes back.
    if (std::abs(x - press_x) <= 4 && std::abs(y - press_y) <= 4) return;
    dragging = true;
  }
  const double cy = y + scroll;
  const int n = int(items.size());
  int index = 0;
  if (n > 0 && cy >= 4) {
    // Before the first row whose middle is below the pointer, found from the pitch rather than by
    // a walk from the top at every move of a drag, then settled on the exact test.
    const double R = page_row_height(thumb_size), pitch = R + kRowGap;
    const auto below = [&](int i) {
      double top = 0;
      row_geometry(i, &top, nullptr);
      return top + R / 2 > cy;
    };
    // At medium size cy = 200 gives (200 - 58.5 - 10) / 123 = 1.07, so 1. Row 1 has its middle at
    // 191.5, above the pointer, so the index settles on 2: the pages would land in front of row 2.
    index = int(std::clamp(std::floor((cy - R / 2 - kListTop - kRowGap) / pitch), 0.0, double(n)));
    while (index > 0 && below(index - 1)) --index;
    while (index < n && !below(index)) ++index;
  }
  // Moves within the same gap ask for no repaint.
  if (index != drop_index) {
    drop_index = index;
    changed();
  }
}

void PageThumbnailStrip::mouse_up(double, double) {
  // The press is copied and cleared before anything is done with it, because moving and selecting
  // call out to the host and to hooks, which should find no press under way.
  const bool was_dragging = dragging, deferred = deferred_select;
  const int drop = drop_index, row = pressed_index;
  pressed = dragging = deferred_select = false;
  pressed_index = -1;
  if (drop_index != -1) {
    drop_index = -1;
    changed();
  }
  if (was_dragging) {
    if (drop < 0 || row < 0 || row >= int(items.size())) return;
    const int page = items[std::size_t(row)].page;
    // A page outside the selection moves alone, as when a ctrl press has just taken it out and a
    // drag follows.
    move_pages_to(selection.contains(page) ? selection.pages() : std::vector<int>{page}, drop);
    return;
  }
  if (deferred && row >= 0 && row < int(items.size())) select(items[std::size_t(row)].page, false, false);
}

void PageThumbnailStrip::mouse_leave() {
  // Ends the drag without a move: a later mouse_up finds dragging false.
  pressed = dragging = false;
  if (drop_index != -1) {
    drop_index = -1;
    changed();
  }
}

// A positive delta goes towards the top. The time is noted even when the scroll is already at its
// end, so on_timer still holds back while the wheel is turning.
void PageThumbnailStrip::scroll_by(double delta) {
  const double before = scroll;
  scroll -= delta;
  clamp_scroll(height);
  last_scroll_ms = now();
  if (scroll != before) changed();
}

// Moves the pages as one block in page order, and lets the selection follow them to their new
// numbers. Returns false, with the strip unchanged, when there is nothing to move, the order would
// stay the same, or the host refuses.
bool PageThumbnailStrip::move_pages_to(std::vector<int> pages, int target) {
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  const int n = int(items.size());
  if (pages.empty() || n == 0) return false;
  target = std::clamp(target, 0, n);
  // The host gets the pages and the target, not this plan. The plan shows whether the move changes
  // anything and where the pages end up.
  const auto plan = page_move_plan(n, pages, target);
  if (plan.empty()) return false;
  if (!document_host()->move_pages(pages, target)) return false;
  const std::vector<int> order = apply_page_move_plan(n, plan);
  std::vector<std::int32_t> moved;
  // With {1, 3} of 5 moved to target 5 the order is 0 2 4 1 3, so the new selection is 3 and 4.
  // The binary search needs the sort made at the top.
  for (int i = 0; i < int(order.size()); ++i)
    if (std::binary_search(pages.begin(), pages.end(), order[std::size_t(i)])) moved.push_back(i);
  selection = PageSelection(std::move(moved));
  anchor = selection.empty() ? -1 : selection.front();
  refresh();
  return true;
}

void PageThumbnailStrip::duplicate_current_page() {
  const int page = ui_current_page();
  if (page < 0 || page >= int(items.size())) return;
  if (document_host()->duplicate_pages({page})) refresh();
}

void PageThumbnailStrip::begin_reveal() {
  // A call while a reveal is waiting sets the timer again but keeps the first start time, so
  // repeated calls do not extend the 3 second limit in on_timer.
  if (!reveal_active) {
    reveal_active = true;
    reveal_started_ms = now();
  }
  if (set_timer) set_timer(60);
  // The rows the centring will show, asked for now: when the timer scrolls they are thumbnails
  // already, not placeholders that fill in after it.
  request_reveal_rows();
  changed();
}

void PageThumbnailStrip::on_timer(std::uint64_t now_ms) {
  if (!reveal_active) return;
  // While the last scroll is less than 250 ms old the reveal waits in steps of 60 ms, and 3
  // seconds after its start it gives up. Started at 1000 with a scroll at 3900, it waits at 3960
  // and is dropped at 4020. A stamp of 0 means no scroll yet.
  if (last_scroll_ms != 0 && now_ms < last_scroll_ms + 250) {
    if (now_ms < reveal_started_ms + 3000) {
      if (set_timer) set_timer(60);
    } else {
      reveal_active = false;
    }
    return;
  }
  // The reveal is over from here on, whichever return follows.
  reveal_active = false;
  const int page = ui_current_page();
  if (page < 0 || page >= int(items.size())) return;
  const double L = list_height(height);
  if (L <= 0) return;
  double t = 0, R = 0;
  row_geometry(page, &t, &R);
  // A row already wholly in view is left where it is.
  if (t >= scroll && t + R <= scroll + L) return;
  scroll = t + R / 2 - L / 2;
  clamp_scroll(height);
  changed();
}

std::vector<PaletteMenuItem> PageThumbnailStrip::menu_items() const {
  // The ids given here are the ones menu_command switches on, so the two must change together.
  const bool doc = has_document;
  const bool facing = ui_command_checked("x_set_page_display:facing");
  std::vector<PaletteMenuItem> m;
  // The entry works as a switch, so its enabled state is that of the command it would run now:
  // continuous while facing is on, facing otherwise.
  m.push_back(palette_item(1, tr("Facing Pages"), facing,
               doc && ui_command_enabled(facing ? "x_set_page_display:continuous" : "x_set_page_display:facing")));
  m.push_back(palette_item(2, tr("Show Cover Page"), ui_command_checked("x_toggle_facing_cover"),
               doc && facing && ui_command_enabled("x_toggle_facing_cover")));
  // Id 0 marks the entries between groups; menu_command has no case for it.
  m.push_back(palette_item(0, "", false, true));
  for (int s = 0; s < 4; ++s) m.push_back(palette_item(3 + s, thumb_size_label(s), thumb_size == s, true));
  m.push_back(palette_item(0, "", false, true));
  const bool organize = ui_command_checked("x_layout_organize_pages");
  m.push_back(palette_item(7, organize ? tr("Close Organize Pages") : tr("Organize Pages"), false,
               doc && ui_command_enabled("x_layout_organize_pages")));
  m.push_back(palette_item(0, "", false, true));
  m.push_back(palette_item(8, tr("Duplicate Current Page"), false, doc && !items.empty()));
  m.push_back(palette_item(0, "", false, true));
  m.push_back(palette_item(9, tr("Insert Pages from File…"), false, doc && ui_command_enabled("x_layout_insert_pages_from_file")));
  m.push_back(palette_item(10, tr("Extract Pages…"), false, doc && !items.empty() && ui_command_enabled("x_layout_extract_pages")));
  return m;
}

// The checked state is asked for again here, since it may have changed after the menu was built.
void PageThumbnailStrip::menu_command(int id) {
  switch (id) {
    case 1:
      ui_run_command(ui_command_checked("x_set_page_display:facing") ? "x_set_page_display:continuous"
                                                                     : "x_set_page_display:facing");
      changed();
      break;
    case 2:
      ui_run_command("x_toggle_facing_cover");
      changed();
      break;
    case 3: case 4: case 5: case 6:
      // Picking the size already in use writes no setting and asks for no repaint.
      if (id - 3 != thumb_size) {
        thumb_size = id - 3;
        settings_write_string(std::string_view("velo_pages_thumb_size"), thumb_size_setting_value(thumb_size));
        // The scroll keeps its distance and not its page. Smaller rows make the content shorter,
        // so it may have to come back into range.
        clamp_scroll(height);
        changed();
      }
      break;
    case 7: ui_run_command("x_layout_organize_pages"); break;
    case 8: duplicate_current_page(); break;
    case 9: ui_run_command("x_layout_insert_pages_from_file"); break;
    case 10: ui_run_command("x_layout_extract_pages"); break;
    default: break;
  }
}

std::string pages_strip_dump_json(const PageThumbnailStrip& strip,
                                  const std::function<std::string(double, double, double, double)>& rect_json) {
  // Written after every paint: the selection's text is made again only once it changed (a long
  // document's every page chosen is a hundred kilobytes of it).
  static PageSelection written;
  static std::string sel;
  if (!written.shares(strip.selection)) {
    // Holding a copy keeps that list alive, so a new list cannot turn up at the same address and
    // be taken for it by shares.
    written = strip.selection;
    sel.clear();
    for (int p : written) sel += (sel.empty() ? "" : ",") + std::to_string(p + 1);
  }
  // The rows in view alone, from row `from` (0-based): a long document's others would make the
  // dump a megabyte, written after every paint.
  std::string rows;
  const double L = strip.list_height(strip.height);
  const int n = int(strip.items.size());
  const auto shown = [&strip, L](int i) {
    double top = 0, R = 0;
    if (!strip.row_geometry(i, &top, &R)) return false;
    const double y = top - strip.scroll;
    return y + R > 0 && y < L;
  };
  // Rows lie at a fixed pitch: the first in view is a row or two from the one the offset gives.
  const double pitch = page_row_height(strip.thumb_size) + kRowGap;
  // Starts a row early and lets the loops settle it: at medium size and scroll 1000, 996 / 123 =
  // 8.1 gives 7, which ends at 988 and is out of view, so the first row is 8.
  int from = n > 0 ? int(std::clamp(std::floor((strip.scroll - kListTop) / pitch) - 1, 0.0, double(n - 1))) : 0;
  while (from > 0 && shown(from - 1)) --from;
  // The limit on tries keeps a scroll with no row in view from walking the whole list.
  for (int tries = 0; from < n && !shown(from) && tries < 4; ++tries) ++from;
  for (int i = from; i < n && shown(i); ++i) {
    double top = 0, R = 0, tl = 0, tt = 0, tw = 0, th = 0;
    strip.row_geometry(i, &top, &R);
    strip.thumbnail_rect(i, strip.width, &tl, &tt, &tw, &th);
    if (!rows.empty()) rows += ",";
    rows += "{\"page\":" + std::to_string(strip.items[std::size_t(i)].page + 1) +
            ",\"rect\":" + rect_json(0, top - strip.scroll, strip.width, R) +
            ",\"thumb\":" + rect_json(tl, tt - strip.scroll, tw, th) + "}";
  }
  // With no row in view, rows_from is written as 1.
  if (rows.empty()) from = 0;
  // Written from 1, so 0 tells that there is no document.
  const int current = strip.has_document ? ui_current_page() + 1 : 0;
  return "{\"pages\":" + std::to_string(strip.items.size()) + ",\"current\":" + std::to_string(current) +
         ",\"selection\":[" + sel + "],\"thumb_size\":\"" + thumb_size_setting_value(strip.thumb_size) +
         "\",\"rows_from\":" + std::to_string(from + 1) + ",\"rows\":[" + rows + "]}";
}

// -- The palette

PagesPalette::PagesPalette() : Palette("pages", "Pages", 250, 340) {
  resize_height = true;
  min_height = 200;
  // Capturing `this` holds because the strip is the palette's own member.
  strip.on_change = [this] { invalidate(); };
  strip.set_timer = [this](int ms) { set_timer(kPagesRevealTimer, ms); };
}

PagesPalette::~PagesPalette() = default;

void PagesPalette::draw(gfx::Canvas& canvas, double scale, bool dark) { strip.draw(canvas, scale, dark, width, height); }

void PagesPalette::on_mouse_down(double x, double y, int clicks) {
  strip.mouse_down(x, y, clicks, velowinui::key_down(velowinui::VK_SHIFT), velowinui::key_down(velowinui::VK_CONTROL));
  // Comes after the strip has taken the press, so its selection is already the new one.
  claim_page_selection(PageListClaim::pages_palette);
}
void PagesPalette::on_mouse_drag(double x, double y) { strip.mouse_drag(x, y); }
void PagesPalette::on_mouse_up(double x, double y) { strip.mouse_up(x, y); }
void PagesPalette::on_mouse_leave() { strip.mouse_leave(); }
void PagesPalette::on_wheel(double, double, double delta) { strip.scroll_by(delta); }
// Stops just the timer; on_show sets it again through begin_reveal.
void PagesPalette::on_hide() { kill_timer(kPagesRevealTimer); }
void PagesPalette::on_show() {
  // Must come before begin_reveal, which asks for no thumbnails while the rows are from an older
  // model.
  strip.refresh();
  strip.begin_reveal();
}
void PagesPalette::layout() { strip.clamp_scroll(height); }
void PagesPalette::on_timer(int id) {
  if (id != kPagesRevealTimer) return;
  // Makes the timer one-shot. It has to come before the strip's on_timer, which may set the timer
  // again to wait longer.
  kill_timer(kPagesRevealTimer);
  strip.on_timer(strip.clock ? strip.clock()
                             : std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count()));
}
std::vector<PaletteMenuItem> PagesPalette::menu_items() { return strip.menu_items(); }
void PagesPalette::on_menu_command(int id) { strip.menu_command(id); }

std::string PagesPalette::dump_content() {
  return pages_strip_dump_json(strip, [this](double x, double y, double w, double h) { return content_rect_json(x, y, w, h); });
}

PagesPalette& pages_palette_instance() {
  // Made on first use and not deleted, so no destructor runs at exit, where the strip's would call
  // on the thumbnail worker.
  static PagesPalette* palette = new PagesPalette();
  return *palette;
}

void pages_reveal_current_page() {
  // The sidebar's strip and the palette's are separate, each with its own scroll and timer, so
  // both are told when they are on show.
  if (pages_sidebar::visible() && !pages_sidebar::suppressed()) pages_sidebar::view().begin_reveal();
  PagesPalette& p = pages_palette_instance();
  if (p.visible) p.strip.begin_reveal();
}

}  // namespace veloui
