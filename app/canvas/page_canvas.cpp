// Layout, zoom, scrolling, navigation and the coordinate maps of the page canvas.
#include "app/canvas/page_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>

#include "foundation/perf_trace.h"
#include "foundation/settings.h"

namespace veloui {

namespace {

constexpr double kTop = 16;       // first row's top, and the margin around the content
constexpr double kRowGap = 12;    // between rows of pages
constexpr double kFacingGap = 6;  // between the two pages of a facing row
// The coordinate given by view_to_doc and doc_to_view when no page can map the point.
constexpr double kFar = -1e9;

// Squared distance from a point to a rectangle, 0 inside it or on its edge. From (0, 0) to a
// rectangle starting at (3, 4) it is 25. Callers only compare distances, so no root is taken, but
// a plain distance must be squared before it is compared with one.
double rect_distance2(double x, double y, double x0, double y0, double x1, double y1) {
  const double dx = x < x0 ? x0 - x : (x > x1 ? x - x1 : 0);
  const double dy = y < y0 ? y0 - y : (y > y1 ? y - y1 : 0);
  return dx * dx + dy * dy;
}

CanvasPageImage& page_image_override() {
  static CanvasPageImage fn;
  return fn;
}

CanvasReadyPageImage& ready_page_image_override() {
  static CanvasReadyPageImage fn;
  return fn;
}

// A count rather than a flag, so with nested CanvasRastersDrawnInFrame guards the outer one still
// holds after the inner one is destroyed.
int& rasters_drawn_in_frame() {
  static int depth = 0;  // the window's thread alone draws frames
  return depth;
}

}  // namespace

CanvasRastersDrawnInFrame::CanvasRastersDrawnInFrame() { ++rasters_drawn_in_frame(); }
CanvasRastersDrawnInFrame::~CanvasRastersDrawnInFrame() { --rasters_drawn_in_frame(); }

void set_canvas_ready_page_image(CanvasReadyPageImage override_fn) {
  ready_page_image_override() = std::move(override_fn);
}

// Asks the installed override alone, not a host. `exact` is written without a test, so it must not
// be null.
gfx::ImagePtr canvas_ready_page_image(int page, float scale, bool* exact) {
  *exact = false;
  return ready_page_image_override() ? ready_page_image_override()(page, scale, exact) : nullptr;
}

// The lookup of rasters the prefetch thread made, for a frame that takes them; null where the
// frame draws its rasters itself.
static const CanvasReadyPageImage* made_rasters_lookup(const CanvasHostView& host) {
  // The override wins over the host's own lookup. Callers get a pointer, so they must use it
  // before either is replaced.
  const CanvasReadyPageImage& ready = ready_page_image_override() ? ready_page_image_override() : host.ready_page_image;
  if (!ready || rasters_drawn_in_frame() > 0 || !canvas_page_prefetch_installed()) return nullptr;
  return &ready;
}

// Where no lookup applies, the raster is drawn now and reported as exact whatever image comes
// back. Otherwise the lookup answers, and `exact` is what it says.
gfx::ImagePtr PageCanvas::frame_page_raster(int page, float scale, bool* exact) const {
  *exact = true;
  const CanvasReadyPageImage* ready = made_rasters_lookup(host);
  if (!ready) return canvas_page_image(host, page, scale);
  return (*ready)(page, scale, exact);
}

// Does not draw: gives null where the frame draws its own rasters, and also when the lookup has
// only an inexact image.
gfx::ImagePtr PageCanvas::made_page_raster(int page, float scale) const {
  const CanvasReadyPageImage* ready = made_rasters_lookup(host);
  if (!ready) return nullptr;
  bool exact = false;
  gfx::ImagePtr image = (*ready)(page, scale, &exact);
  return exact ? image : nullptr;
}

void set_canvas_page_image(CanvasPageImage override_fn) { page_image_override() = std::move(override_fn); }

// An installed override is final: when it returns null the host is not asked instead.
gfx::ImagePtr canvas_page_image(const CanvasHostView& host, int page, float scale) {
  if (page_image_override()) return page_image_override()(page, scale);
  return host.page_image ? host.page_image(page, scale) : nullptr;
}

// Content larger than the view scrolls from -margin to the overflow plus margin: content 1000,
// view 600, margin 50 gives -50 to 450. Smaller content may move either way by the margin less
// half the free space: content 500, view 600, margin 80 gives -30 to 30, and margin 0 pins it at
// 0.
double clamp_scroll(double value, double content, double viewport, double margin) {
  // A NaN would pass through std::clamp unchanged and spoil every coordinate derived from the
  // scroll.
  if (!std::isfinite(value)) value = 0;
  const double r = content - viewport;
  if (r > 0) return std::clamp(value, -margin, r + margin);
  const double b = r / 2 + margin;
  if (b <= 0) return 0;
  return std::clamp(value, -b, b);
}

void PageCanvas::set_viewport(float left, float top, float right, float bottom) {
  viewport_left = left;
  viewport_top = top;
  viewport_right = right;
  viewport_bottom = bottom;
}

bool PageCanvas::has_viewport() const { return viewport_right > viewport_left && viewport_bottom > viewport_top; }

int PageCanvas::page_count() const { return host.page_count ? std::max(0, host.page_count()) : 0; }

CanvasPageSize PageCanvas::rotated_size(int page) const {
  CanvasPageSize size = host.page_layout ? host.page_layout(page) : CanvasPageSize{};
  // The remainder keeps the sign of the rotation, so it is lifted into 0 to 359 first: -90 becomes
  // 270 and swaps the sides as 270 does.
  const int r = ((size.rotation % 360) + 360) % 360;
  if (r == 90 || r == 270) std::swap(size.width, size.height);
  return size;
}

// The rulers take their strip from the left and top only.
gfx::Rect PageCanvas::content_area() const {
  const double inset = rulers_shown ? kRulerSize : 0;
  return gfx::Rect{double(viewport_left) + inset, double(viewport_top) + inset, double(viewport_right),
                   double(viewport_bottom)};
}

// Finds where the content's own (0, 0) falls in the view: centred when the content is smaller than
// the area, otherwise at the area's edge, less the scroll. Area 800 wide starting at 20 with
// content 600 wide and no scroll gives 120. The coordinate maps read this stored result, so it
// must be run again after a change to the scroll, the content size, the viewport or the rulers.
void PageCanvas::compute_origin() {
  const gfx::Rect area = content_area();
  origin_x = std::max(0.0, (area.width() - content_width) / 2) + area.x0 - scroll_x;
  origin_y = std::max(0.0, (area.height() - content_height) / 2) + area.y0 - scroll_y;
}

// Uses the content size of the last layout, so after a zoom or mode change layout() has to come
// first.
void PageCanvas::clamp_scroll_now(double margin) {
  scroll_x = clamp_scroll(scroll_x, content_width, viewport_width(), margin);
  scroll_y = clamp_scroll(scroll_y, content_height, viewport_height(), margin);
  compute_origin();
}

// compute_origin solved for the scroll: content point (cx, cy) is put at view point (x, y). The
// clamp then wins, so near the content's edges the point can end up elsewhere.
void PageCanvas::place_content_point(double cx, double cy, double x, double y) {
  const gfx::Rect area = content_area();
  scroll_x = std::max(0.0, (area.width() - content_width) / 2) + area.x0 + cx - x;
  scroll_y = std::max(0.0, (area.height() - content_height) / 2) + area.y0 + cy - y;
  clamp_scroll_now(0);
}

// The sizes are in points with rotation applied and do not depend on the zoom, so zooming lays out
// again from the kept runs.
const std::vector<PageSizeRun>& PageCanvas::page_sizes() {
  const int count = page_count();
  const std::int64_t generation = host.model_generation ? host.model_generation() : -1;
  // Without a generation nothing tells when a size changed: every layout reads them again.
  if (generation < 0 || generation != size_runs_generation || count != size_runs_count) {
    size_runs = page_size_runs(count, [this](int i) {
      const CanvasPageSize size = rotated_size(i);
      return std::pair<double, double>(size.width, size.height);
    });
    size_runs_generation = generation;
    size_runs_count = count;
  }
  return size_runs;
}

// Places the pages in content coordinates at the current scale and refreshes the origin. The
// scroll is neither adjusted nor clamped here; callers that change the zoom or mode do that
// afterwards with the new content size.
void PageCanvas::layout() {
  placements.clear();
  grid_cells.clear();
  content_width = content_height = 0;
  const int count = page_count();
  if (count == 0) {
    compute_origin();
    return;
  }
  if (grid_mode) {
    layout_grid();
    compute_origin();
    return;
  }
  const std::vector<PageSizeRun>& sizes = page_sizes();
  // Kept in points, not scaled, because doc_to_view adds it to band tops in layout units. A grid
  // layout leaves it as it was.
  tallest_page = 0;
  for (const PageSizeRun& r : sizes) tallest_page = std::max(tallest_page, r.height);
  placements.lay_out(sizes, display_mode == kFacing, facing_cover, s());
  content_width = placements.content_width();
  content_height = placements.content_height();
  compute_origin();
}

void PageCanvas::layout_grid() {
  const std::int64_t start = velo::perf_begin();
  // Without a layout generation nothing tells when a rectangle moved: every layout asks again.
  const std::int64_t generation = host.layout_generation ? host.layout_generation() : -1;
  const int count = page_count();
  // The rectangles are in layout units, so a layout caused only by a zoom scales the kept ones
  // without asking the host.
  const bool asked = generation < 0 || generation != grid_rects_generation || count != grid_rects_count;
  if (asked) {
    grid_rects = host.page_rects ? host.page_rects() : std::vector<CanvasPageRect>{};
    grid_rects_generation = generation;
    grid_rects_count = count;
  }
  const std::vector<CanvasPageRect>& rects = grid_rects;
  // Leaves no places and the zero content size that layout() has just set.
  if (rects.empty()) return;
  struct Box {
    double x0, y0, x1, y1;
  };
  std::vector<Box> cells;
  cells.reserve(rects.size());
  // Starts inside out, so the first box sets all four sides of the union.
  double ux0 = std::numeric_limits<double>::infinity(), uy0 = ux0, ux1 = -ux0, uy1 = -ux0;
  for (const CanvasPageRect& r : rects) {
    // A rectangle without a cell of positive size uses the page's own box as its cell.
    Box b = r.cell_width > 0 && r.cell_height > 0
                ? Box{r.cell_x, r.cell_y, r.cell_x + r.cell_width, r.cell_y + r.cell_height}
                : Box{r.x, r.y, r.x + r.width, r.y + r.height};
    cells.push_back(b);
    ux0 = std::min(ux0, b.x0);
    uy0 = std::min(uy0, b.y0);
    ux1 = std::max(ux1, b.x1);
    uy1 = std::max(uy1, b.y1);
  }
  // The union's corner is remembered because the grid branches of view_to_doc and doc_to_view need
  // it to undo and repeat this mapping.
  grid_origin_x = ux0;
  grid_origin_y = uy0;
  const double sc = s();
  std::vector<Placement> places;
  places.reserve(rects.size());
  grid_cells.reserve(rects.size());
  for (size_t i = 0; i < rects.size(); ++i) {
    const CanvasPageRect& r = rects[i];
    // The union's corner lands at kTop, which does not grow with the zoom: with the union starting
    // at 100 and scale 2, a page at 130 is placed at 30 * 2 + 16 = 76.
    const double x0 = (r.x - ux0) * sc + kTop, y0 = (r.y - uy0) * sc + kTop;
    places.push_back(Placement{int(i), x0, y0, x0 + r.width * sc, y0 + r.height * sc});
    const Box& c = cells[i];
    grid_cells.push_back(Cell{float((c.x0 - ux0) * sc + kTop), float((c.y0 - uy0) * sc + kTop),
                              float((c.x1 - ux0) * sc + kTop), float((c.y1 - uy0) * sc + kTop)});
  }
  placements.set_places(std::move(places));
  // One kTop on each side; fit_grid_width takes the same two margins off again.
  content_width = (ux1 - ux0) * sc + 2 * kTop;
  content_height = (uy1 - uy0) * sc + 2 * kTop;
  char detail[64];
  std::snprintf(detail, sizeof detail, "%d pages, rectangles %s", int(rects.size()), asked ? "asked" : "kept");
  velo::perf_end(start, "canvas: grid layout", detail);
}

void PageCanvas::forget_grid_rects() {
  grid_rects.clear();
  grid_rects.shrink_to_fit();
  // No page count equals the -1 stored with this, so the next grid layout asks the host even at an
  // unchanged generation.
  grid_rects_generation = -1;
  grid_rects_count = -1;
}

// Single mode has places for the other pages too, so code that walks the places must ask this
// before treating one as visible.
bool PageCanvas::is_shown(const Placement& p) const {
  return grid_mode || display_mode != kSingle || p.page == current_page;
}

// Takes a point in view coordinates. The result is null or points at `out`, the caller's storage,
// and so lives no longer than that. In single mode the current page is returned however far off
// the point is.
const PageCanvas::Placement* PageCanvas::nearest_shown(double x, double y, Placement* out) const {
  if (placements.empty()) return nullptr;
  if (!grid_mode && display_mode == kSingle) return placement_of(current_page, out);
  const double cy = y - origin_y;
  double best = std::numeric_limits<double>::infinity();
  // Guards the tie test below: out->page holds nothing meaningful until a first place has been
  // stored.
  bool found = false;
  auto consider = [&](int first, int last) {
    for (int i = first; i <= last; ++i) {
      const Placement p = placements.at(i);
      if (p.page < 0 || !is_shown(p)) continue;
      const double d2 = rect_distance2(x, y, p.x0 + origin_x, p.y0 + origin_y, p.x1 + origin_x, p.y1 + origin_y);
      // The first on ties: a page before the chosen one replaces it only when nearer.
      if (d2 < best || (d2 == best && found && p.page < out->page)) {
        best = d2;
        *out = p;
        found = true;
      }
    }
  };
  if (grid_mode) {
    // The grid compares all its places rather than walking outwards by rows.
    consider(0, placements.size() - 1);
    return found ? out : nullptr;
  }
  // The point's row first, then the rows either side while they lie nearer than the best yet.
  const int rows = placements.row_count(), row = placements.row_at(cy);
  if (row < 0) return nullptr;
  const auto [first, last] = placements.row_pages(row);
  consider(first, last);
  for (int r = row - 1; r >= 0; --r) {
    const double dy = cy - placements.row_span(r).second;
    // Rows farther up are farther still, so the search can end. With the best at distance 10, held
    // as 100, a row ending 12 above gives 144 and stops. An equal distance goes on, as an earlier
    // page wins ties.
    if (dy > 0 && dy * dy > best) break;
    const auto [f, l] = placements.row_pages(r);
    consider(f, l);
  }
  for (int r = row + 1; r < rows; ++r) {
    const double dy = placements.row_span(r).first - cy;
    if (dy > 0 && dy * dy > best) break;
    const auto [f, l] = placements.row_pages(r);
    consider(f, l);
  }
  return found ? out : nullptr;
}

// Looks the place up by page number and confirms that it holds that page. `out` may have been
// overwritten even when null is returned.
const PageCanvas::Placement* PageCanvas::placement_of(int page, Placement* out) const {
  if (page < 0 || page >= placements.size()) return nullptr;
  *out = placements.at(page);
  return out->page == page ? out : nullptr;
}

std::pair<int, int> PageCanvas::pages_in_view() const {
  // First 0 and last -1 make an empty range, so loops running from first to last do nothing.
  if (placements.empty()) return {0, -1};
  if (!grid_mode && display_mode == kSingle) {
    if (current_page < 0 || current_page >= placements.size()) return {0, -1};
    return {current_page, current_page};
  }
  // The view's edges in content coordinates, which is what the places are stored in.
  const double top = double(viewport_top) - origin_y, bottom = double(viewport_bottom) - origin_y;
  return placements.pages_between(top, bottom);
}

PageCanvas::Band PageCanvas::band_of(int page) const {
  if (!page_band) return Band{};
  return page_band(page);
}

void PageCanvas::set_page_display(std::int32_t mode) {
  if (mode == display_mode) return;
  display_mode = mode;
  // The old scroll has no meaning among the new places, so the current page is brought back into
  // view after the layout.
  layout();
  go_to_page(current_page);
}

void PageCanvas::set_facing_cover(bool cover) {
  if (cover == facing_cover) return;
  facing_cover = cover;
  layout();
  go_to_page(current_page);
}

// Works on the places of the last layout and does not lay out itself. The page is clamped to the
// document, so a number past the end goes to the last page. The grid centres the page's cell in
// the view, while the other modes put the page's top kTop below the view's top.
void PageCanvas::go_to_page(int page) {
  const int count = page_count();
  if (count == 0) {
    current_page = 0;
    return;
  }
  current_page = std::clamp(page, 0, count - 1);
  if (grid_mode) {
    // Without a cell for the page, only current_page changes and the scroll stays.
    if (size_t(current_page) < grid_cells.size()) {
      const Cell& c = grid_cells[size_t(current_page)];
      scroll_x = (double(c.left) + double(c.right)) / 2 - viewport_width() / 2;
      scroll_y = (double(c.top) + double(c.bottom)) / 2 - viewport_height() / 2;
      clamp_scroll_now(0);
    }
    return;
  }
  Placement at;
  const Placement* p = placement_of(current_page, &at);
  if (!p) return;
  scroll_y = double(p->y0) - kTop;
  if (display_mode == kSingle) scroll_x = std::max(0.0, (content_width - viewport_width()) / 2);
  else reveal_page_across(*p);
  clamp_scroll_now(0);
}

void PageCanvas::reveal_page_across(const Placement& p) {
  // One wide page widens the whole column: a narrow page centred in it would otherwise lie
  // beyond the left edge, and the view would show no page at all.
  const double width = content_area().width();
  // Content that fits across is centred by compute_origin and needs no sideways scroll.
  if (!(content_width > width)) return;
  // A page already in view from side to side keeps the reader's horizontal position.
  if (double(p.x0) >= scroll_x && double(p.x1) <= scroll_x + width) return;
  scroll_x = (double(p.x0) + double(p.x1)) / 2 - width / 2;
}

// An empty document passes -1, which go_to_page turns into page 0.
void PageCanvas::go_to_last_page() { go_to_page(page_count() - 1); }

void PageCanvas::set_zoom(double percent) {
  zoom_at(percent, viewport_center_x(), viewport_center_y());
  // Zoomed about the view's centre, a single page keeps the view on itself rather than on the
  // empty place beside it (the pointer's zoom keeps the point under the pointer instead).
  if (display_mode != kSingle || grid_mode) return;
  Placement at;
  if (const Placement* p = placement_of(current_page, &at)) {
    // For a page shorter than the view, bottom falls above top and the max below leaves one
    // position: a page from 16 to 416 in a view 600 high gives top 0 and bottom -168, so the
    // scroll becomes 0. A taller page may rest anywhere between its two ends.
    const double top = double(p->y0) - kTop, bottom = double(p->y1) + kTop - viewport_height();
    scroll_y = std::clamp(scroll_y, top, std::max(top, bottom));
    compute_origin();
  }
}

// Sets the zoom unclamped and leaves the scroll as it was for the old scale, so callers must place
// or clamp the view next.
void PageCanvas::apply_zoom(double percent) {
  zoom = percent;
  layout();
}

// Changes the zoom while the document point under (x, y) stays there, as far as the scroll limits
// allow. The point is remembered relative to the nearest page, the pages are laid out at the new
// scale, and the scroll is then worked out from the page's new place.
void PageCanvas::zoom_at(double percent, double x, double y) {
  if (!std::isfinite(percent)) return;
  const double next = std::clamp(percent, kMinZoom, kMaxZoom);
  if (next == zoom) return;
  // A zoom of 0 or less gives no old scale to divide by. set_grid_mode enters here on purpose with
  // -1, and this branch leaves current_page alone.
  if (!has_viewport() || !(zoom > 0)) {
    apply_zoom(next);
    clamp_scroll_now(0);
    return;
  }
  // The offsets below are measured from the origin, so it must match the present scroll and
  // viewport.
  compute_origin();
  // The document point under (x, y): offset inside the nearest shown placement, in points.
  const double old_s = s();
  Placement near_at, at;
  const Placement* near = nearest_shown(x, y, &near_at);
  const int page = near ? near->page : -1;
  // In points from the page's corner; negative or larger than the page when the point lies beside
  // it.
  const double ux = near ? (x - (near->x0 + origin_x)) / old_s : 0;
  const double uy = near ? (y - (near->y0 + origin_y)) / old_s : 0;
  const double cx_old = x - origin_x, cy_old = y - origin_y;
  apply_zoom(next);
  // Used when no page was found: the content point grows by the ratio of the scales, so going from
  // 100 to 150 percent moves 200 to 300. Margins such as the grid's do not scale, which is why the
  // offset within a page is preferred.
  double cx = cx_old * next / (old_s * 100), cy = cy_old * next / (old_s * 100);
  if (const Placement* p = page >= 0 ? placement_of(page, &at) : nullptr) {
    cx = p->x0 + ux * s();
    cy = p->y0 + uy * s();
  }
  place_content_point(cx, cy, x, y);
  // Single mode shows one page: zooming keeps it, though the view's centre may now lie nearer
  // the empty place of the next one.
  if (display_mode == kSingle && !grid_mode && page >= 0)
    current_page = page;
  else
    update_current_page();
}

// Returns true even when the zoom is at its limit and nothing changed.
bool PageCanvas::zoom_by(double factor, double x, double y) {
  zoom_at(factor * zoom, x, y);
  return true;
}

// The two steps do not cancel out: in and then out takes 100 to 125 and then to 93.75.
void PageCanvas::zoom_in() { set_zoom(zoom * 1.25); }
void PageCanvas::zoom_out() { set_zoom(zoom * 0.75); }

void PageCanvas::zoom_fit_page() {
  if (page_count() == 0 || !has_viewport()) return;
  const CanvasPageSize size = rotated_size(current_page);
  if (!(size.width > 0) || !(size.height > 0)) return;
  // The tighter side decides, and the 32 pixels left free equal kTop on both sides. A page of 600
  // by 800 in a view 1232 wide and 832 high gives the smaller of 1 and 2, so 100 percent.
  set_zoom(std::min((viewport_height() - 32) / size.height, (viewport_width() - 32) / size.width) * 100);
  // set_zoom keeps the view's centre, which need not show the page from its top, so the page is
  // aligned afterwards.
  go_to_page(current_page);
}

void PageCanvas::zoom_fit_spread() {
  if (page_count() == 0 || !has_viewport()) return;
  const CanvasPageSize size = rotated_size(current_page);
  if (!(size.width > 0) || !(size.height > 0)) return;
  // Both pages of a facing row are taken to be as wide as the current one, with the gap counted in
  // points.
  const double w = display_mode == kFacing ? 2 * size.width + kFacingGap : size.width;
  set_zoom(std::min((viewport_height() - 32) / size.height, (viewport_width() - 32) / w) * 100);
  go_to_page(current_page);
}

// Centres the current page rather than keeping the point at the view's centre, and does so even
// when the zoom is 100 already. The last clamp matters when the page has no place.
void PageCanvas::actual_size() {
  apply_zoom(100);
  Placement at;
  if (const Placement* p = placement_of(current_page, &at)) {
    place_content_point((double(p->x0) + double(p->x1)) / 2, (double(p->y0) + double(p->y1)) / 2, viewport_center_x(),
                        viewport_center_y());
  }
  clamp_scroll_now(0);
  update_current_page();
}

// The rectangle is in view coordinates and its corners may come in either order.
void PageCanvas::zoom_to_rect(double x0, double y0, double x1, double y1) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  const double w = x1 - x0, h = y1 - y0;
  // Tests written this way round also turn away NaN, and they come before the divisions by width
  // and height.
  if (!(w > 0.000001) || !(h > 0.000001) || !has_viewport() || !(zoom > 0)) return;
  compute_origin();
  const double old_s = s();
  const double cx_old = (x0 + x1) / 2 - origin_x, cy_old = (y0 + y1) / 2 - origin_y;
  // Keep the rectangle's centre on the same document point through the re-layout.
  Placement near_at, at;
  const Placement* near = nearest_shown(cx_old + origin_x, cy_old + origin_y, &near_at);
  const int page = near ? near->page : -1;
  const double ux = near ? (cx_old - near->x0) / old_s : 0;
  const double uy = near ? (cy_old - near->y0) / old_s : 0;
  // The rectangle fills 85 percent of the view on its tighter side: 200 by 100 in a view of 800 by
  // 600 at 100 percent gives min(6, 4) * 0.85 * 100 = 340.
  const double next = std::clamp(std::min(viewport_height() / h, viewport_width() / w) * 0.85 * zoom, kMinZoom, kMaxZoom);
  apply_zoom(next);
  double cx = cx_old * s() / old_s, cy = cy_old * s() / old_s;
  if (const Placement* p = page >= 0 ? placement_of(page, &at) : nullptr) {
    cx = p->x0 + ux * s();
    cy = p->y0 + uy * s();
  }
  place_content_point(cx, cy, viewport_center_x(), viewport_center_y());
  update_current_page();
}

// The content moves with (dx, dy), so the scroll falls by the same amount: a positive dy shows
// what lies higher up.
bool PageCanvas::pan_by(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return true;
  scroll_x -= dx;
  scroll_y -= dy;
  // Direct movement may go past the content by kUserOverscroll, while navigation clamps with a
  // margin of 0.
  clamp_scroll_now(kUserOverscroll);
  update_current_page();
  return true;
}

bool PageCanvas::scroll_to(double x, double y) {
  const double old_x = scroll_x, old_y = scroll_y;
  scroll_x = x;
  scroll_y = y;
  clamp_scroll_now(kUserOverscroll);
  // Compared after clamping, so pushing against a limit reports that nothing moved.
  if (scroll_x == old_x && scroll_y == old_y) return false;
  update_current_page();
  return true;
}

void PageCanvas::page_scroll(int direction) {
  if (!has_viewport() || (direction != -1 && direction != 1)) return;
  const double vh = viewport_height();
  if (!(content_height > vh) || !std::isfinite(content_height) || !std::isfinite(scroll_y)) return;
  // Steps by 90 percent of the view, so a tenth of it stays visible: in a view 600 high, scroll
  // 100 goes to 640.
  double step = vh * 0.9;
  if (!(step > 0)) step = vh;
  const double range = content_height - vh;
  // Overscroll is taken off first, so a step begins at the content's real edge.
  const double from = std::clamp(scroll_y, 0.0, range);
  const double target = std::clamp(from + direction * step, 0.0, range);
  // pan_by subtracts its argument, so this difference lands the scroll on the target.
  if (target != scroll_y) pan_by(0, scroll_y - target);
}

// Takes a rectangle in document layout coordinates and pans only when part of it lies outside an
// inner frame of the view, in which case it is centred.
void PageCanvas::reveal_rect(int page, double x, double y, double width, double height) {
  // Must come before the mapping, because in single mode doc_to_view maps through the current page
  // alone.
  if (page != current_page) go_to_page(page);
  compute_origin();
  const ViewPoint a = doc_to_view(x, y), b = doc_to_view(x + width, y + height);
  const double vw = viewport_width(), vh = viewport_height();
  // The inset is 24 at most and never more than a third of the view: a view 60 wide uses 20,
  // leaving a middle strip of 20.
  const double ix = std::min(vw / 3, 24.0), iy = std::min(vh / 3, 24.0);
  const double rx0 = std::min(a.x, b.x), rx1 = std::max(a.x, b.x);
  const double ry0 = std::min(a.y, b.y), ry1 = std::max(a.y, b.y);
  if (rx0 >= viewport_left + ix && rx1 <= viewport_right - ix && ry0 >= viewport_top + iy &&
      ry1 <= viewport_bottom - iy)
    return;
  const double dx = viewport_center_x() - (rx0 + rx1) / 2;
  const double dy = viewport_center_y() - (ry0 + ry1) / 2;
  // A rectangle larger than the inner frame cannot pass the test above; once centred, it is left
  // alone by this one.
  if (std::fabs(dx) < 0.5 && std::fabs(dy) < 0.5) return;
  pan_by(dx, dy);
}

// Here x and y are points from the page's own top left corner, unlike reveal_rect's document
// coordinates.
void PageCanvas::center_on_point(int page, double x, double y) {
  const int count = page_count();
  if (count == 0) return;
  current_page = std::clamp(page, 0, count - 1);
  Placement at;
  const Placement* p = placement_of(current_page, &at);
  if (!p) return;
  place_content_point(p->x0 + x * s(), p->y0 + y * s(), viewport_center_x(), viewport_center_y());
}

// Makes current the page whose middle is nearest the view's middle, first by height and then
// across. It changes no scroll, so it can follow a pan or zoom without moving the view.
void PageCanvas::update_current_page() {
  if (placements.empty()) return;
  compute_origin();
  const double target = scroll_y + viewport_height() / 2, across = viewport_center_x() - origin_x;
  double best = std::numeric_limits<double>::infinity(), best_across = best;
  int page = current_page;
  // A page's middle lies within its row: the nearest is in the row at the target or one either
  // side (a few rows of the grid's).
  int first = 0, last = placements.size() - 1;
  if (!grid_mode) {
    const int row = placements.row_at(target);
    first = placements.row_pages(std::max(0, row - 1)).first;
    last = placements.row_pages(std::min(placements.row_count() - 1, row + 1)).second;
  } else if (!grid_cells.empty()) {
    // The first cell's height stands for a row, and two rows either side of the target are
    // searched.
    const double cell = double(grid_cells[0].bottom) - double(grid_cells[0].top);
    std::tie(first, last) = placements.pages_between(target - 2 * cell, target + 2 * cell);
  }
  for (int i = first; i <= last; ++i) {
    const Placement p = placements.at(i);
    const double d = std::fabs((double(p.y0) + double(p.y1)) / 2 - target);
    // The pages of one row (a spread) are told apart by how near the view's middle they are.
    const double a = std::fabs((double(p.x0) + double(p.x1)) / 2 - across);
    // Heights within half a pixel count as equal, so rounding does not decide between the pages of
    // a row and the distance across does.
    if (d < best - 0.5 || (std::fabs(d - best) <= 0.5 && a < best_across - 0.5)) {
      best = d;
      best_across = a;
      page = p.page;
    }
  }
  current_page = page;
}

int PageCanvas::page_at(double x, double y) const {
  if (grid_mode) {
    if (!host.page_at_point) return -1;
    // The host tests points in document coordinates, not view coordinates.
    const ViewPoint d = view_to_doc(x, y);
    return host.page_at_point(d.x, d.y);
  }
  // The pages of the rows about the point; the first holding it.
  std::pair<int, int> range{current_page, current_page};
  if (display_mode != kSingle) range = placements.pages_between(y - origin_y, y - origin_y);
  for (int i = range.first; i <= range.second; ++i) {
    const Placement p = placements.at(i);
    if (p.page < 0 || !is_shown(p)) continue;
    const double x0 = p.x0 + origin_x, y0 = p.y0 + origin_y, x1 = p.x1 + origin_x, y1 = p.y1 + origin_y;
    // The right and bottom edges belong to no page here, so two touching pages cannot both claim a
    // point.
    if (x >= x0 && x < x1 && y >= y0 && y < y1) return p.page;
  }
  return -1;
}

int PageCanvas::grid_page_at(double x, double y) const {
  if (!grid_mode || !host.page_at_point) return -1;
  const ViewPoint d = view_to_doc(x, y);
  return host.page_at_point(d.x, d.y);
}

// Asks the host's separate grid_page_at_point query, so its answer can differ from grid_page_at
// for the same point.
int PageCanvas::grid_drop_index_at(double x, double y) const {
  if (!grid_mode || !host.grid_page_at_point) return -1;
  const ViewPoint d = view_to_doc(x, y);
  return host.grid_page_at_point(d.x, d.y);
}

// Whole rows only, and at least one: cells 250 high in a view of 600 give 2. The first cell's
// scaled height is used for all rows.
int PageCanvas::grid_visible_rows() const {
  if (!grid_mode || grid_cells.empty()) return 1;
  const double h = double(grid_cells[0].bottom) - double(grid_cells[0].top);
  if (!(h > 0)) return 1;
  return std::max(1, int(viewport_height() / h));
}

// Outside the grid the point is measured from the nearest shown page and carried into that page's
// band. A point beside a page therefore maps to a position beyond the band rather than failing.
ViewPoint PageCanvas::view_to_doc(double x, double y) const {
  const double sc = s();
  // Reverses layout_grid step by step: origin and margin off, scale out, union corner back on.
  // doc_to_view must stay its exact inverse.
  if (grid_mode) return ViewPoint{(x - origin_x - kTop) / sc + grid_origin_x, (y - origin_y - kTop) / sc + grid_origin_y};
  Placement at;
  if (const Placement* chosen = nearest_shown(x, y, &at)) {
    const Band band = band_of(chosen->page);
    if (band.found)
      return ViewPoint{(x - (chosen->x0 + origin_x)) / sc + band.x, (y - (chosen->y0 + origin_y)) / sc + band.y};
  }
  return ViewPoint{kFar, kFar};
}

// Finds the page band nearest to the layout point, then carries the offset within that band over
// to the page's place in the view. Without page_band the point comes back unchanged.
ViewPoint PageCanvas::doc_to_view(double x, double y) const {
  const double sc = s();
  if (grid_mode) return ViewPoint{(x - grid_origin_x) * sc + origin_x + kTop, (y - grid_origin_y) * sc + origin_y + kTop};
  if (!page_band) return ViewPoint{x, y};
  int chosen = -1;
  Band chosen_band;
  double best = std::numeric_limits<double>::infinity();
  auto consider = [&](int page) {
    const Band band = page_band(page);
    if (!band.found) return band;
    const double d2 = rect_distance2(x, y, band.x, band.y, band.x + band.width, band.y + band.height);
    // The first on ties: one before the chosen page replaces it only when nearer.
    if (d2 < best || (d2 == best && page < chosen)) {
      best = d2;
      chosen = page;
      chosen_band = band;
    }
    return band;
  };
  const int count = placements.size();
  if (display_mode == kSingle) {
    if (current_page >= 0 && current_page < count) consider(current_page);
  } else if (count > 0) {
    // The bands lie down the layout space in page order: the last page whose band starts above
    // the point, then outwards while a band may still lie nearer. Below, the band tops only grow;
    // above, a band reaches no lower than its top and the tallest page.
    int lo = 0, hi = count - 1;
    while (lo < hi) {
      // Rounds up so that the range shrinks: with lo 4 and hi 5, rounding down would pick 4 and
      // set lo to 4 again without end.
      const int mid = lo + (hi - lo + 1) / 2;
      const Band band = page_band(mid);
      if (band.found && band.y > y) hi = mid - 1;
      else lo = mid;
    }
    for (int i = lo; i < count; ++i) {
      const Band band = consider(i);
      const double dy = band.y - y;
      if (band.found && dy > 0 && dy * dy > best) break;
    }
    for (int i = lo - 1; i >= 0; --i) {
      const Band band = consider(i);
      const double dy = y - (band.y + tallest_page);
      if (band.found && dy > 0 && dy * dy > best) break;
    }
  }
  if (chosen < 0) return ViewPoint{kFar, kFar};
  const Placement p = placements.at(chosen);
  return ViewPoint{p.x0 + origin_x + (x - chosen_band.x) * sc, p.y0 + origin_y + (y - chosen_band.y) * sc};
}

// Joins the whole bands of the pages that touch the view, not clipped to the part in sight, so the
// result is usually larger than the view.
gfx::Rect PageCanvas::visible_doc_rect() const {
  gfx::Rect out{};
  const gfx::Rect view{viewport_left, viewport_top, viewport_right, viewport_bottom};
  const auto [first, last] = pages_in_view();
  for (int i = first; i <= last; ++i) {
    const Placement p = placements.at(i);
    if (p.page < 0 || !is_shown(p)) continue;
    const gfx::Rect r{p.x0 + origin_x, p.y0 + origin_y, p.x1 + origin_x, p.y1 + origin_y};
    if (r.intersected(view).is_empty()) continue;
    const Band band = band_of(p.page);
    if (!band.found) continue;
    out = out.joined(gfx::Rect::xywh(band.x, band.y, band.width, band.height));
  }
  return out;
}

// Describes the view as a rectangle in layout units, placed through the current page. It can reach
// outside that page: with the page's left edge 100 pixels inside the view at scale 2, x is 50
// units before the band. `out` is written only on success.
bool PageCanvas::visible_page_region(Region* out) const {
  if (!has_viewport() || !page_band || !(zoom > 0)) return false;
  Placement at;
  const Placement* p = placement_of(current_page, &at);
  if (!p) return false;
  const Band band = page_band(current_page);
  if (!band.found) return false;
  const double sc = s();
  out->x = (viewport_left - (p->x0 + origin_x)) / sc + band.x;
  out->y = (viewport_top - (p->y0 + origin_y)) / sc + band.y;
  out->width = viewport_width() / sc;
  out->height = viewport_height() / sc;
  out->scale = sc;
  return true;
}

std::string PageCanvas::page_size_text() const {
  if (page_count() == 0) return {};
  const CanvasPageSize size = rotated_size(current_page);
  char text[96];
  std::snprintf(text, sizeof text, "%.0f x %.0f pt", size.width, size.height);
  return text;
}

std::string PageCanvas::content_size_text() const {
  char text[96];
  // Pixels at the current zoom, margins included, unlike page_size_text, which gives unscaled
  // points.
  std::snprintf(text, sizeof text, "%d x %d px", int(std::lround(content_width)), int(std::lround(content_height)));
  return text;
}

void PageCanvas::set_grid_mode(bool on, int columns) {
  if (on) {
    // Already in the grid: a second save would replace the zoom and page from before it with the
    // grid's own. Nothing is laid out here.
    if (grid_mode) {
      grid_columns = columns;
      return;
    }
    grid_saved_zoom = zoom;
    grid_saved_page = current_page;
    grid_mode = true;
    forget_grid_rects();
    grid_columns = columns;
    // The order matters: the fit needs the content width of a first layout, and the page can be
    // centred only among the places that the fit then leaves.
    layout();
    fit_grid_width();
    go_to_page(grid_saved_page);
    return;
  }
  if (!grid_mode) return;
  grid_mode = false;
  grid_selection.clear();
  grid_focused = grid_drop_index = -1;
  grid_press_armed = grid_dragging = false;
  grid_pressed_page = -1;
  grid_cells.clear();
  forget_grid_rects();
  if (grid_saved_zoom > 0) {
    const double saved = grid_saved_zoom;
    // Laid out as pages again before the zoom is restored. The page reached in the grid stays
    // current and is shown at the end; grid_saved_page is not used on the way out.
    layout();
    zoom = -1;  // force the restore even when the grid had the same zoom
    zoom_at(saved, viewport_center_x(), viewport_center_y());
  } else {
    layout();
  }
  grid_saved_zoom = grid_fit_zoom = 0;
  go_to_page(current_page);
}

void PageCanvas::fit_grid_width() {
  const double sc = s();
  if (!grid_mode || !has_viewport() || !(content_width > 2 * kTop) || !(sc > 0) || !(viewport_width() > 2 * kTop)) return;
  // The margins round the grid within the view too: wider, the view scrolls sideways.
  const double fitted = (viewport_width() - 2 * kTop) * 100 / ((content_width - 2 * kTop) / sc);
  apply_zoom(std::clamp(fitted, kMinZoom, kMaxZoom));
  // Stored after clamping, so reset_layout can compare it with the zoom to tell whether the fit
  // still stands.
  grid_fit_zoom = zoom;
}

void PageCanvas::set_grid_selection(const std::set<int>& selection, int focused, int drop_index) {
  if (selection == grid_selection && focused == grid_focused && drop_index == grid_drop_index) return;
  grid_selection = selection;
  grid_focused = focused;
  grid_drop_index = drop_index;
}

// With `keep`, the scroll and page survive as far as the new content allows. Otherwise the view
// goes back to page 0 with nothing placed, and outside the grid it stays so until the next
// layout().
void PageCanvas::reset_layout(bool keep) {
  const double old_x = scroll_x, old_y = scroll_y;
  const int old_page = current_page;
  // Another document, perhaps at the same generation: its sizes are read afresh.
  if (!keep) {
    size_runs_count = -1;
    forget_grid_rects();
  }
  placements.clear();
  grid_cells.clear();
  scroll_x = scroll_y = 0;
  content_width = content_height = 0;
  current_page = 0;
  const int count = page_count();
  if (keep && has_viewport() && count > 0) {
    scroll_x = old_x;
    scroll_y = old_y;
    // The document may have become shorter, so the old page is limited to the present count.
    current_page = std::clamp(old_page, 0, count - 1);
    layout();
    clamp_scroll_now(0);
  }
  if (grid_mode && has_viewport() && count > 0) {
    if (placements.empty()) layout();
    const double sc = s();
    const bool wider = sc > 0 && content_width > viewport_width() + 0.5;
    // Fits again when the grid overflows the view by more than half a pixel, or when the zoom is
    // still the fitted one. Another zoom that fits the width is kept.
    if (wider || (zoom == grid_fit_zoom && grid_fit_zoom > 0)) {
      fit_grid_width();
      clamp_scroll_now(0);
    }
  }
}

bool PageCanvas::wheel(double x, double y, double delta, bool ctrl, bool shift) {
  if (ctrl) {
    // Only the sign of delta counts. Multiplying and dividing by the same 1.1 lets one notch each
    // way return to the starting zoom, up to rounding.
    zoom_at(delta > 0 ? zoom * 1.1 : zoom / 1.1, x, y);
    return true;
  }
  if (!std::isfinite(delta)) return true;
  if (shift)
    scroll_x -= delta;
  else
    scroll_y -= delta;
  clamp_scroll_now(kUserOverscroll);
  update_current_page();
  return true;
}

// Maps layout coordinates straight to device pixels, with `d` as device pixels per view unit. With
// the band at 100, the page's left edge at view 50, scale 2 and d 1, the offset is 50 - 200 =
// -150, so layout x 100 lands on 50.
gfx::Matrix PageCanvas::layout_to_device(const Placement& p, const Band& band, double d) const {
  const double k = s() * d;
  const double left = (p.x0 + origin_x) * d, top = (p.y0 + origin_y) * d;
  return gfx::Matrix{k, 0, 0, k, left - band.x * k, top - band.y * k};
}

namespace {

PageCanvas::Band band_from_rect(const CanvasPageRect& r) {
  PageCanvas::Band band;
  band.x = r.x;
  band.y = r.y;
  band.width = r.width;
  band.height = r.height;
  // A rectangle without area counts as no band, and the coordinate maps then skip the page.
  band.found = r.width > 0 && r.height > 0;
  return band;
}

}  // namespace

// Returns a function holding its own copy of the host callbacks, so it does not follow a later
// change to `host`.
std::function<PageCanvas::Band(int)> band_from_host(const CanvasHostView& host) {
  struct Cache {
    std::int64_t generation = -1;
    std::vector<CanvasPageRect> rects;
  };
  if (host.page_rect) {
    // A host that can answer for one page is asked at each call and nothing is cached.
    return [host](int page) {
      CanvasPageRect r;
      return host.page_rect(page, &r) ? band_from_rect(r) : PageCanvas::Band();
    };
  }
  // Shared, so copies of the returned function use one cache and the rectangles are fetched once
  // for them all.
  auto cache = std::make_shared<Cache>();
  return [host, cache](int page) {
    const std::int64_t g = host.layout_generation ? host.layout_generation()
                           : host.model_generation ? host.model_generation()
                                                   : 0;
    // An empty list is not trusted as cached: the host is asked again at each call until it gives
    // rectangles.
    if (g != cache->generation || cache->rects.empty()) {
      cache->rects = host.page_rects ? host.page_rects() : std::vector<CanvasPageRect>{};
      cache->generation = g;
    }
    if (page < 0 || size_t(page) >= cache->rects.size()) return PageCanvas::Band();
    return band_from_rect(cache->rects[size_t(page)]);
  };
}

// Text other than the two names tested, a missing setting included, means single.
// display_mode_text writes names that this reads back to the same mode.
std::int32_t display_mode_from_text(const std::string& text) {
  if (text == "continuous") return PageCanvas::kContinuous;
  if (text == "facing") return PageCanvas::kFacing;
  return PageCanvas::kSingle;
}

const char* display_mode_text(std::int32_t mode) {
  return mode == PageCanvas::kContinuous ? "continuous" : mode == PageCanvas::kFacing ? "facing" : "single";
}

// Sets the fields directly without laying out, so a canvas that already has places needs layout()
// afterwards.
void load_display_settings(PageCanvas& canvas) {
  canvas.display_mode = display_mode_from_text(settings_read_string(std::string_view("velo_page_display"), ""));
  canvas.facing_cover = settings_read_bool(std::string_view("velo_facing_cover"), false);
  canvas.rulers_shown = settings_read_bool(std::string_view("velo_view_rulers"), false);
}

void store_display_settings(const PageCanvas& canvas) {
  settings_write_string(std::string_view("velo_page_display"), display_mode_text(canvas.display_mode));
  settings_write_bool(std::string_view("velo_facing_cover"), canvas.facing_cover);
  settings_write_bool(std::string_view("velo_view_rulers"), canvas.rulers_shown);
}

}  // namespace veloui
