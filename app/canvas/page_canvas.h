// veloui::PageCanvas: the view of one window's document. Lays the pages out at a zoom percent
// (single, continuous, facing with or without a cover page, and the Organize Pages grid), keeps
// the scroll offsets and the current page, maps points between the view and the document's
// layout space, routes pointer input (feedback button, panning, grid, interaction controller)
// and draws a frame into a gfx::Canvas.
//
// Three spaces: view units (device-independent pixels of the canvas), content units (view units
// from the top-left corner of the laid-out content; placements and scroll are in them) and
// layout units (the document's page-placement space in points, where the controller works).
//
// The canvas owns no document data: it asks its CanvasHostView (filled from the window's
// document host) for page counts, sizes and rectangles. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/canvas/page_layout.h"
#include "app/canvas/page_prefetch.h"
#include "platform/gfx/canvas.h"
#include "platform/gfx/image.h"
#include "platform/gfx/typeface.h"

class PdfCanvasController;

namespace veloui {

// A page's laid-out size as the host answers it; rotation in degrees (90 and 270 swap the sides).
struct CanvasPageSize {
  double width = 612, height = 792;
  std::int32_t rotation = 0;
  bool valid = false;
};

// A page's placement in layout units and its spread box (in the grid: the page's cell).
struct CanvasPageRect {
  double x = 0, y = 0, width = 0, height = 0;
  double cell_x = 0, cell_y = 0, cell_width = 0, cell_height = 0;
};

// Page 1 of a document still being read, shown in the document's place: laid out as the first
// of `page_count` pages of its size (the scroll bar the document will have), its image drawn
// at `scale` device pixels a point.
struct CanvasStandIn {
  double width = 0, height = 0;
  int page_count = 1;
  gfx::ImagePtr image;
  float scale = 0;
};

// What the canvas asks of the window's document host; every member may be empty and then
// answers nothing (no pages, no rectangles, -1).
struct CanvasHostView {
  std::function<int()> page_count;
  std::function<CanvasPageSize(int page)> page_layout;
  std::function<std::vector<CanvasPageRect>()> page_rects;
  // One page's rectangle of page_rects (its page box only), false out of range; given, the band
  // hook asks it rather than making every page's rectangle.
  std::function<bool(int page, CanvasPageRect* out)> page_rect;
  std::function<int(double x, double y)> page_at_point;
  std::function<int(double x, double y)> grid_page_at_point;
  std::function<std::int64_t()> model_generation;
  // Moves whenever page_rects would answer otherwise (a change of layout alone included); the
  // model generation stands in without it.
  std::function<std::int64_t()> layout_generation;
  std::function<gfx::ImagePtr(int page, float scale)> page_image;
  // page_image's raster only if made already, or the page's at its nearest scale (exact tells
  // which); never draws nor waits. Given, a frame draws no raster: the prefetch thread does.
  std::function<gfx::ImagePtr(int page, float scale, bool* exact)> ready_page_image;
  std::function<bool()> separation_preview_active;
  std::function<gfx::ImagePtr(int page, float scale)> separation_preview_image;
};

// The page raster the canvas falls back on: an installed override, else the host's page image.
using CanvasPageImage = std::function<gfx::ImagePtr(int page, float scale)>;
void set_canvas_page_image(CanvasPageImage override_fn);
gfx::ImagePtr canvas_page_image(const CanvasHostView& host, int page, float scale);
// The same for the raster already made: an installed override, else the host's ready_page_image.
using CanvasReadyPageImage = std::function<gfx::ImagePtr(int page, float scale, bool* exact)>;
void set_canvas_ready_page_image(CanvasReadyPageImage override_fn);
// The installed override's raster already made, else null (exact false): for the window's
// pictures outside the canvas, which draw none either.
gfx::ImagePtr canvas_ready_page_image(int page, float scale, bool* exact);
// While one lives, frames draw the rasters they miss themselves, as a canvas shot wants (nobody
// waits on it); otherwise a frame with the prefetch thread and a ready raster lookup never does.
struct CanvasRastersDrawnInFrame {
  CanvasRastersDrawnInFrame();
  ~CanvasRastersDrawnInFrame();
  CanvasRastersDrawnInFrame(const CanvasRastersDrawnInFrame&) = delete;
  CanvasRastersDrawnInFrame& operator=(const CanvasRastersDrawnInFrame&) = delete;
};

// Margin (view units) user scrolling may go past the content's ends.
inline constexpr double kUserOverscroll = 48;
// The rulers' breadth (view units).
inline constexpr double kRulerSize = 16;
inline constexpr double kMinZoom = 6, kMaxZoom = 1600;

// Limits one scroll offset for content and viewport sizes with an overscroll margin.
double clamp_scroll(double value, double content, double viewport, double margin);

struct ViewPoint {
  double x = 0, y = 0;
  bool operator==(const ViewPoint&) const = default;
};

class PageCanvas {
 public:
  struct Band {
    double x = 0, y = 0, width = 0, height = 0;
    bool found = false;
  };
  using Placement = PagePlacement;
  struct Cell {
    float left = 0, top = 0, right = 0, bottom = 0;
  };
  struct Region {
    double x = 0, y = 0, width = 0, height = 0, scale = 0;
  };
  enum Display : std::int32_t { kSingle = 0, kContinuous = 1, kFacing = 2 };

  // -- Hooks, set by the shell (each may be empty).
  std::function<Band(int page)> page_band;
  // (canvas, page, destination in device pixels, zoom / 100, device scale)
  std::function<bool(gfx::Canvas&, int, const gfx::Rect&, double, double)> draw_page;
  std::function<void(double x, double y, double width, double height)> visible_area;
  std::function<void(int page, bool shift, bool ctrl, int clicks)> grid_page_clicked;
  std::function<void(int drop_index)> grid_drag_over;
  std::function<void(int page, int drop_index)> grid_drop;
  // (canvas, device scale, viewport) -> ARGB
  std::function<std::uint32_t(gfx::Canvas&, double, const gfx::Rect&)> grid_accent;
  std::function<void()> overlay_button_pressed;
  std::function<void(const std::string& text)> tooltip;

  CanvasHostView host;

  // -- State
  std::int32_t display_mode = kSingle;
  bool facing_cover = false;
  bool rulers_shown = false;
  double zoom = 100;
  double scroll_x = 0, scroll_y = 0;
  double content_width = 0, content_height = 0;
  std::int32_t current_page = 0;
  bool pan_armed = false;
  double pan_x = 0, pan_y = 0;
  bool pan_latch = false, latched_pan = false, middle_pan = false;
  float viewport_left = 0, viewport_top = 0, viewport_right = 0, viewport_bottom = 0;
  // Every page's place, made as it is read (a page -1 place for a page out of range).
  PageLayout placements;
  // The page sizes the places were laid out from, and what they were read at (the model
  // generation and page count): a zoom or a change of display reads no page again.
  std::vector<PageSizeRun> size_runs;
  std::int64_t size_runs_generation = -1;
  std::int32_t size_runs_count = -1;
  double tallest_page = 0;  // points, among size_runs
  PdfCanvasController* controller = nullptr;
  bool controller_gesture = false;
  double origin_x = 0, origin_y = 0;
  bool overlay_hovered = false;
  double pressure = 1.0, tilt_x = 0, tilt_y = 0;
  std::int32_t pointer_kind = 0;
  bool grid_mode = false;
  std::int32_t grid_columns = 0;
  std::set<int> grid_selection;
  std::int32_t grid_focused = -1, grid_drop_index = -1;
  bool grid_press_armed = false, grid_dragging = false;
  std::int32_t grid_pressed_page = -1, grid_press_clicks = 0;
  double grid_press_x = 0, grid_press_y = 0;
  std::vector<Cell> grid_cells;
  // The host's page rectangles the grid was laid out from, with the layout generation and page
  // count they were read at: a zoom (the grid fitted to the view as it opens) lays the grid out
  // again without asking every page's rectangle of the host again.
  std::vector<CanvasPageRect> grid_rects;
  std::int64_t grid_rects_generation = -1;
  std::int32_t grid_rects_count = -1;
  double grid_origin_x = 0, grid_origin_y = 0;
  double grid_saved_zoom = 0;
  double grid_fit_zoom = 0;  // the zoom that fits the grid's width, while nobody zoomed since
  std::int32_t grid_saved_page = 0;
  // The scroll of the last frame and the direction of the last change (1 down, -1 up, 0 none yet).
  double last_frame_scroll_y = 0;
  std::int32_t scroll_direction = 0;
  // The shown pages whose rasters the last frame missed, and how often that same list was asked
  // again once the prefetch thread had nothing left (a raster drawn but not kept, as after an
  // edit): bounded, so that a raster the cache cannot keep does not turn into endless frames.
  std::vector<PrefetchPage> rasters_wanted;
  std::int32_t rasters_asked_again = 0;
  // How often each shown page's raster was asked while the view stood as it is (its pages, scale
  // and the document's generation): more pages in view than the rasters kept would otherwise
  // ask for each other's places without end, a frame for each raster landed.
  struct RasterView {
    int first = 0, last = -1;
    float scale = 0;
    std::int64_t generation = 0;
    bool operator==(const RasterView&) const = default;
  };
  RasterView raster_view;
  std::map<int, int> raster_asks;

  // -- Layout, zoom and navigation (view units unless said)
  void set_viewport(float left, float top, float right, float bottom);
  bool has_viewport() const;
  int page_count() const;
  void layout();
  void set_page_display(std::int32_t mode);
  void set_facing_cover(bool cover);
  void go_to_page(int page);
  void go_to_last_page();
  void set_zoom(double percent);
  void zoom_at(double percent, double x, double y);
  bool zoom_by(double factor, double x, double y);
  void zoom_in();
  void zoom_out();
  void zoom_fit_page();
  void zoom_fit_spread();
  void actual_size();
  void zoom_to_rect(double x0, double y0, double x1, double y1);
  bool pan_by(double dx, double dy);
  bool scroll_to(double x, double y);
  void page_scroll(int direction);
  void reveal_rect(int page, double x, double y, double width, double height);
  void center_on_point(int page, double x, double y);
  void update_current_page();
  int page_at(double x, double y) const;
  int grid_page_at(double x, double y) const;
  int grid_drop_index_at(double x, double y) const;
  int grid_visible_rows() const;
  ViewPoint view_to_doc(double x, double y) const;
  ViewPoint doc_to_view(double x, double y) const;
  gfx::Rect visible_doc_rect() const;  // layout units; empty when no shown page is visible
  bool visible_page_region(Region* out) const;
  std::string page_size_text() const;
  std::string content_size_text() const;
  void set_grid_mode(bool on, int columns);
  // The zoom at which the grid's columns fill the view's width.
  void fit_grid_width();
  void set_grid_selection(const std::set<int>& selection, int focused, int drop_index);
  // Lays the pages out again after the document changed; the grid keeps within the view's width
  // (a page rotated widens every cell) and fills it again while its zoom is the fitted one.
  void reset_layout(bool keep);
  // Once a document is in: the raster of the page the view opens on, made on the prefetch thread
  // while the window is still being built, so that the first frame only copies it.
  void prefetch_opening_page(double device_scale);
  bool wheel(double x, double y, double delta, bool ctrl, bool shift);

  // -- Pointer input
  bool pointer_down(double x, double y, int clicks, int modifiers);
  bool pointer_move(double x, double y, int modifiers);
  bool pointer_up(double x, double y, int modifiers);
  bool pointer_hover(double x, double y);
  void pointer_leave();
  bool begin_pan(double x, double y);
  bool pan_move(double x, double y);
  bool end_pan();
  void set_pan_latch(bool on);
  void set_pointer_details(double pressure, double tilt_x, double tilt_y, int kind);
  int cursor_at(double x, double y, int modifiers) const;
  // The feedback button's rectangle in view units; empty without its hook.
  gfx::Rect overlay_button_rect() const;
  bool overlay_button_hit(double x, double y) const;

  // -- Drawing (device scale d: view units times d are device pixels)
  void draw(gfx::Canvas& canvas, double d, bool dark, const gfx::Rect& viewport);
  // Takes the viewport a frame is about to draw and lays the pages out for it when it changed
  // (or nothing is laid out yet), as drawing does; the frame calls it first, so that the scroll
  // bars the layout needs are in place before the first pixel is drawn.
  void settle_viewport(const gfx::Rect& viewport);
  void draw_overlay_button(gfx::Canvas& canvas, double d);
  void draw_grid_overlay(gfx::Canvas& canvas, double d, const gfx::Rect& clip);

  // The shown placements: all pages, or only the current one in single mode.
  bool is_shown(const Placement& p) const;
  // The area right of and below the rulers (view units).
  gfx::Rect content_area() const;
  // Layout-to-device transform of a placement whose band is `band`.
  gfx::Matrix layout_to_device(const Placement& p, const Band& band, double d) const;
  Band band_of(int page) const;
  // The first and last pages that may show in the viewport; (0, -1) when none.
  std::pair<int, int> pages_shown() const { return pages_in_view(); }

 private:
  double s() const { return zoom / 100; }
  double viewport_width() const { return double(viewport_right) - double(viewport_left); }
  double viewport_height() const { return double(viewport_bottom) - double(viewport_top); }
  double viewport_center_x() const { return (double(viewport_left) + double(viewport_right)) / 2; }
  double viewport_center_y() const { return (double(viewport_top) + double(viewport_bottom)) / 2; }
  void compute_origin();
  // Scrolls (clamped without overscroll) so that content point (cx, cy) lies at view (x, y).
  void place_content_point(double cx, double cy, double x, double y);
  void clamp_scroll_now(double margin);
  void layout_grid();
  void forget_grid_rects();
  void apply_zoom(double percent);
  CanvasPageSize rotated_size(int page) const;
  // The page's place, or null when it has none (into `out`).
  const Placement* placement_of(int page, Placement* out) const;
  // The pages that may show in the viewport (the first and last; (0, -1) when none).
  std::pair<int, int> pages_in_view() const;
  // The page sizes as runs, read again only when the document may have changed them.
  const std::vector<PageSizeRun>& page_sizes();
  // After a frame drawn from page rasters: the shown pages' missing rasters first, then (once
  // scrolled) the next pages', made on the prefetch thread.
  void prefetch_ahead(const std::vector<PrefetchPage>& wanted, int first_seen, int last_seen, float scale,
                      bool ahead);
  // The raster a frame draws for a shown page: made already (exact false for another scale or
  // none), or drawn here where no ready lookup or no prefetch thread is.
  gfx::ImagePtr frame_page_raster(int page, float scale, bool* exact) const;
  // The page's raster at this scale when the prefetch thread has made it already; null otherwise
  // (nothing is drawn here).
  gfx::ImagePtr made_page_raster(int page, float scale) const;
  // Scrolls across so that the page is in view when the content is wider than the view.
  void reveal_page_across(const Placement& p);
  // The shown placement nearest to a view point (0 inside; the first on ties), or null.
  const Placement* nearest_shown(double x, double y, Placement* out) const;
};

// A band hook over the host's page rectangles: one page's asked as it is wanted, or all of them
// cached until the host's layout (or model) generation moves.
std::function<PageCanvas::Band(int)> band_from_host(const CanvasHostView& host);

// A face of the default family holding U+1F4AC for the feedback button, one lookup per size
// (key: size x 10 rounded; *font_size gets key / 10); null when no face has the glyph.
gfx::TypefacePtr emoji_font(double size, double* font_size);
// The feedback button's glyph size at the plain scale.
inline constexpr double kOverlayGlyphSize = 20;

// Display settings: `velo_page_display`, `velo_facing_cover`, `velo_view_rulers`.
void load_display_settings(PageCanvas& canvas);
void store_display_settings(const PageCanvas& canvas);
std::int32_t display_mode_from_text(const std::string& text);
const char* display_mode_text(std::int32_t mode);

}  // namespace veloui
