// One frame of the page canvas: background, visible pages (shadow, sheet, content, overlay,
// border), grid marks, the screen overlay, the feedback button and the rulers.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "app/canvas/controller/controller.h"
#include "app/canvas/overlay.h"
#include "app/canvas/page_canvas.h"
#include "app/canvas/page_pictures.h"
#include "app/canvas/page_prefetch.h"
#include "app/canvas/rulers.h"
#include "foundation/perf_trace.h"
#include "platform/gfx/effects/effects.h"
#include "pdf/text/platform_font_mgr.h"

namespace veloui {

namespace {

constexpr char32_t kSpeechBalloon = 0x1F4AC;
// Asks of one shown page's raster in one view: the first, and two more for a raster drawn but
// not kept (an edit landing meanwhile).
constexpr int kRasterAsksInView = 3;

gfx::Rect scaled(const gfx::Rect& r, double d) { return gfx::Rect{r.x0 * d, r.y0 * d, r.x1 * d, r.y1 * d}; }

void fill(gfx::Canvas& c, const gfx::Rect& r, std::uint32_t rgb, float alpha = 1, bool aa = true) {
  gfx::Paint p = gfx::Paint::fill(color_from_rgb(rgb, alpha));
  p.antialias = aa;
  c.draw_rect(r, p);
}

}  // namespace

// A face of the default family holding U+1F4AC, one lookup per size key; null when none.
gfx::TypefacePtr emoji_font(double size, double* font_size) {
  static std::mutex mutex;
  static std::map<long, gfx::TypefacePtr> fonts;
  const long key = std::lround(size * 10);
  if (font_size) *font_size = double(key) / 10;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = fonts.find(key);
  if (it == fonts.end()) {
    gfx::TypefacePtr face;
    if (auto mgr = platform_font_manager())
      face = mgr->match_family_style_character("", pdft::FontStyle::normal(), {}, kSpeechBalloon);
    if (face && face->glyph_for_char(kSpeechBalloon) == 0) face.reset();
    it = fonts.emplace(key, face).first;
  }
  return it->second;
}

void PageCanvas::settle_viewport(const gfx::Rect& viewport) {
  const bool resized = double(viewport_right - viewport_left) != viewport.width() ||
                       double(viewport_bottom - viewport_top) != viewport.height();
  set_viewport(float(viewport.x0), float(viewport.y0), float(viewport.x1), float(viewport.y1));
  if (resized || placements.empty()) {
    const bool fresh = placements.empty();
    layout();
    if (fresh && !grid_mode)
      if (Placement at; const Placement* p = placement_of(current_page, &at)) reveal_page_across(*p);
    clamp_scroll_now(0);
  }
}

namespace {

// A draw past half a frame is told with the processor time the window's thread spent in it and
// its switches away: whether it worked that long or waited for a core.
class LongDrawNote {
 public:
  LongDrawNote() {
    if (!velo::perf_enabled()) return;
    traced_ = true;
    start_ = std::chrono::steady_clock::now();
    clock_ = veloui::thread_clock();
  }
  ~LongDrawNote() {
    if (!traced_) return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    if (ms < 8) return;
    const veloui::ThreadClock now = veloui::thread_clock();
    char detail[48];
    std::snprintf(detail, sizeof detail, "cpu %.1f sw %ld/%ld", now.cpu_ms - clock_.cpu_ms, now.waits - clock_.waits,
                  now.preempted - clock_.preempted);
    velo::perf_record("page canvas drawn past half a frame", ms, detail);
  }
  LongDrawNote(const LongDrawNote&) = delete;
  LongDrawNote& operator=(const LongDrawNote&) = delete;

 private:
  bool traced_ = false;
  std::chrono::steady_clock::time_point start_;
  veloui::ThreadClock clock_;
};

}  // namespace

void PageCanvas::draw(gfx::Canvas& canvas, double d, bool dark, const gfx::Rect& viewport) {
  const LongDrawNote note;
  if (!(d > 0)) d = 1;
  settle_viewport(viewport);
  fill(canvas, scaled(viewport, d), dark ? 0x1E1E1E : 0xF0F0F0, 1, false);
  const gfx::Rect area = content_area();
  const gfx::Rect area_device = scaled(area, d);
  {
    gfx::AutoRestore clip(canvas);
    canvas.clip_rect(area_device);
    compute_origin();
    // Organize's grid shows every page small: its pages come from the document's rasters, as they
    // do before the page scene is made, rather than each being made in the scene, copied and
    // recorded at once (tens of megabytes held together for a grid of thumbnails).
    if (visible_area && !grid_mode) {
      const gfx::Rect v = visible_doc_rect();
      if (!v.is_empty()) visible_area(v.x0, v.y0, v.width(), v.height());
    }
    const double sc = s();
    const bool separation = host.separation_preview_active && host.separation_preview_active();
    int first_seen = -1, last_seen = -1;
    bool from_rasters = false;
    std::vector<PrefetchPage> wanted;
    // While the view travels (held PageDown passes a page a frame), a page its own raster shows
    // whole at this scale is drawn from it: the scene's copy, picture and raster of a page the
    // view is leaving would take the processors from the rasters of the pages coming. Its
    // picture is asked once the view rests.
    const bool travelling = scroll_y != last_frame_scroll_y;
    const auto [first_page, last_page] = pages_in_view();
    for (int i = first_page; i <= last_page; ++i) {
      const Placement p = placements.at(i);
      if (p.page < 0 || !is_shown(p)) continue;
      const gfx::Rect page{(p.x0 + origin_x) * d, (p.y0 + origin_y) * d, (p.x1 + origin_x) * d, (p.y1 + origin_y) * d};
      if (page.intersected(area_device).is_empty()) continue;
      if (first_seen < 0) first_seen = p.page;
      last_seen = p.page;
      fill(canvas, gfx::Rect{page.x1, page.y0 + 2 * d, page.x1 + 2 * d, page.y1 + 2 * d}, 0xD4D4D4);
      fill(canvas, gfx::Rect{page.x0 + 2 * d, page.y1, page.x1 + 2 * d, page.y1 + 2 * d}, 0xD4D4D4);
      fill(canvas, page, 0xFFFFFF);
      bool drawn = false;
      if (separation && host.separation_preview_image) {
        if (gfx::ImagePtr image = host.separation_preview_image(p.page, float(sc * d))) {
          canvas.draw_image_rect(image, page, gfx::Sampling::Linear);
          drawn = true;
        }
      }
      gfx::ImagePtr made = !drawn && travelling && !grid_mode ? made_page_raster(p.page, float(sc * d)) : nullptr;
      if (!drawn && !made && draw_page && !grid_mode) drawn = draw_page(canvas, p.page, page, sc, d);
      if (!drawn) {
        from_rasters = true;
        bool exact = true;
        // Not made yet: the nearest scale's raster stretched, as a zoom shows meanwhile, or the
        // white sheet, until the prefetch thread's lands and repaints.
        if (gfx::ImagePtr image = made ? made : frame_page_raster(p.page, float(sc * d), &exact)) {
          // One of the shown scale is put pixel for pixel on the nearest whole pixel: where the
          // centring leaves the sheet half a pixel off, it would be resampled, each stroke of its
          // text smeared over two pixels. The edge of a page ending inside a pixel is cut at the
          // sheet's.
          if (exact && std::abs(image->width() - page.width()) < 1 && std::abs(image->height() - page.height()) < 1) {
            gfx::AutoRestore keep(canvas);
            canvas.clip_rect(page);
            canvas.draw_image(image, std::round(page.x0), std::round(page.y0), gfx::Sampling::Nearest);
          } else {
            canvas.draw_image_rect(image, page, gfx::Sampling::Linear);
          }
        }
        if (!exact) wanted.push_back(PrefetchPage{p.page, float(sc * d), true});
      }
      if (controller) {
        const Band band = band_of(p.page);
        if (band.found) {
          gfx::AutoRestore overlay(canvas);
          canvas.clip_rect(page);
          const gfx::Matrix m = layout_to_device(p, band, d);
          canvas.concat(m);
          controller->draw_overlay(canvas, m);
        }
      }
      gfx::Paint border = gfx::Paint::stroked(gfx::Color4f{0, 0, 0, 1}, d);
      border.antialias = false;
      gfx::Path outline;
      outline.add_rect(page);
      canvas.draw_path(outline, border);
    }
    if (grid_mode) draw_grid_overlay(canvas, d, area_device);
    if (scroll_y != last_frame_scroll_y) scroll_direction = scroll_y > last_frame_scroll_y ? 1 : -1;
    last_frame_scroll_y = scroll_y;
    // Not ahead before the first scroll: the pages pane's thumbnails, wanted first, share the
    // document.
    const bool ahead = from_rasters && scroll_direction != 0 && !grid_mode && !separation && first_seen >= 0;
    if (ahead || !wanted.empty() || !rasters_wanted.empty())
      prefetch_ahead(wanted, first_seen, last_seen, float(sc * d), ahead);
  }
  if (controller) {
    gfx::Matrix screen = gfx::Matrix::identity();
    if (controller->placement_active && controller->placement_moved) {
      const auto [first_page, last_page] = pages_in_view();
      for (int i = first_page; i <= last_page; ++i) {
        const Placement p = placements.at(i);
        if (p.page < 0 || !is_shown(p)) continue;
        const Band band = band_of(p.page);
        const double x = controller->placement_start_x, y = controller->placement_start_y;
        if (band.found && x >= band.x && x <= band.x + band.width && y >= band.y && y <= band.y + band.height) {
          screen = layout_to_device(p, band, d);
          break;
        }
      }
    }
    gfx::AutoRestore keep(canvas);
    canvas.clip_rect(area_device);
    controller->draw_screen_overlay(canvas, screen);
  }
  draw_overlay_button(canvas, d);
  if (rulers_shown) {
    RulerSpec spec;
    spec.width = viewport_width();
    spec.height = viewport_height();
    spec.scale = s();
    if (!grid_mode) {
      Placement at;
      const Placement* current = placement_of(current_page, &at);
      double row_left = 0;
      if (current) {
        row_left = current->x0;
        const auto [row_first, row_last] = placements.row_pages(placements.row_at(current->y0));
        for (int i = row_first; i <= row_last; ++i) {
          const Placement p = placements.at(i);
          if (p.y0 == current->y0) row_left = std::min(row_left, double(p.x0));
        }
      }
      spec.origin_x = row_left + origin_x - viewport_left;
      // The rows in view (and one either side, for the bands the rulers run into).
      auto [first_page, last_page] = pages_in_view();
      if (display_mode != kSingle && first_page <= last_page) {
        first_page = placements.row_pages(std::max(0, placements.row_at(placements.at(first_page).y0) - 1)).first;
        last_page = placements.row_pages(
            std::min(placements.row_count() - 1, placements.row_at(placements.at(last_page).y0) + 1)).second;
      }
      for (int i = first_page; i <= last_page; ++i) {
        const Placement p = placements.at(i);
        if (p.page < 0 || !is_shown(p)) continue;
        const double top = p.y0 / spec.scale, bottom = p.y1 / spec.scale;
        if (!spec.bands.empty() && spec.bands.back().top == top)
          spec.bands.back().bottom = std::max(spec.bands.back().bottom, bottom);
        else
          spec.bands.push_back(RulerBand{top, bottom, top});
      }
      // One row in all (or the single page shown) counts from its top; bands only of the rows
      // about the view otherwise.
      if (spec.bands.size() == 1 && (display_mode == kSingle || placements.row_count() == 1)) {
        spec.origin_y = spec.bands[0].top * spec.scale + origin_y - viewport_top;
        spec.bands.clear();
      } else {
        spec.origin_y = origin_y - viewport_top;
      }
    }
    gfx::AutoRestore keep(canvas);
    canvas.translate(viewport_left * d, viewport_top * d);
    draw_rulers(&canvas, d, spec);
  }
}

void PageCanvas::prefetch_opening_page(double device_scale) {
  if (grid_mode || !canvas_page_prefetch_installed() || !(device_scale > 0)) return;
  if (current_page < 0 || current_page >= page_count()) return;
  // Another document's first page may have been the last one asked for, at the same scale.
  prefetch_pages({PrefetchPage{current_page, float(s() * device_scale)}}, true);
}

void PageCanvas::prefetch_ahead(const std::vector<PrefetchPage>& wanted_now, int first_seen, int last_seen,
                                float scale, bool ahead) {
  if (!canvas_page_prefetch_installed()) return;
  const RasterView view{first_seen, last_seen, scale, host.model_generation ? host.model_generation() : 0};
  if (!(view == raster_view)) {
    raster_view = view;
    raster_asks.clear();
  }
  // A page asked a few times in this view already is drawn as it is, and asks no frame more.
  std::vector<PrefetchPage> wanted;
  for (const PrefetchPage& page : wanted_now)
    if (auto it = raster_asks.find(page.page); it == raster_asks.end() || it->second < kRasterAsksInView)
      wanted.push_back(page);
  bool again = false;
  if (wanted != rasters_wanted) {
    rasters_wanted = wanted;
    rasters_asked_again = 0;
    for (const PrefetchPage& page : wanted) ++raster_asks[page.page];
  } else if (!wanted.empty() && page_prefetch_idle() && rasters_asked_again < 2) {
    ++rasters_asked_again;
    again = true;
    for (const PrefetchPage& page : wanted) ++raster_asks[page.page];
  }
  std::vector<PrefetchPage> pages = wanted;
  // Two pages on in the direction of the last scroll (two rows of two when facing).
  const int count = ahead ? (display_mode == kFacing ? 4 : 2) : 0, total = page_count();
  for (int i = 1; i <= count; ++i) {
    const int page = scroll_direction > 0 ? last_seen + i : first_seen - i;
    if (page >= 0 && page < total) pages.push_back(PrefetchPage{page, scale});
  }
  // Nothing new to ask: the pages ahead already asked for are left to be made.
  if (!pages.empty()) prefetch_pages(pages, again);
}

void PageCanvas::draw_overlay_button(gfx::Canvas& canvas, double d) {
  const gfx::Rect r = overlay_button_rect();
  if (r.is_empty()) return;
  const double cx = (r.x0 + r.x1) / 2 * d, cy = (r.y0 + r.y1) / 2 * d, radius = 22 * d;
  auto circle = [](double x, double y, double rr) { return gfx::Rect{x - rr, y - rr, x + rr, y + rr}; };
  {
    // The shadow: a circle blurred with sigma 2d in a layer of its own.
    const double sigma = 2 * d;
    gfx::LayerSpec shadow;
    shadow.has_bounds = true;
    shadow.bounds = circle(cx, cy + 2 * d, radius + 3 * sigma);
    shadow.filter_margin = int(std::ceil(3 * sigma));
    shadow.filter = [sigma](const gfx::PixelView& v) {
      gfx::effects::Buffer in(v.width, v.height), out(v.width, v.height);
      for (int y = 0; y < v.height; ++y)
        std::copy_n(v.data + std::size_t(y) * std::size_t(v.stride), std::size_t(v.width) * 4, in.at(0, y));
      gfx::effects::gaussian_blur(in, out, sigma, sigma, in.rect());
      for (int y = 0; y < v.height; ++y)
        std::copy_n(out.at(0, y), std::size_t(v.width) * 4, v.data + std::size_t(y) * std::size_t(v.stride));
    };
    const int count = canvas.save_layer(shadow);
    canvas.draw_oval(circle(cx, cy + 2 * d, radius), gfx::Paint::fill(gfx::Color4f{0, 0, 0, 102.f / 255.f}));
    canvas.restore_to_count(count);
  }
  const std::uint32_t disc = overlay_hovered ? 0x3D3D3D : 0x2F2F2F;
  canvas.draw_oval(circle(cx, cy, radius), gfx::Paint::fill(color_from_rgb(disc)));
  canvas.draw_oval(circle(cx, cy, radius - 0.5 * d), gfx::Paint::stroked(color_from_rgb(0x555555), d));
  double size = 0;
  if (gfx::TypefacePtr face = emoji_font(kOverlayGlyphSize * d, &size)) {
    const std::string glyph = "\xF0\x9F\x92\xAC";
    const double advance = measure_text(face, size, glyph);
    draw_text(canvas, face, size, glyph, cx - advance / 2, cy + size * 0.35,
              gfx::Paint::fill(gfx::Color4f{1, 1, 1, 1}));
    return;
  }
  // Without an emoji face the button would be a blank disc: draw the balloon itself, a rounded
  // box with a tail at its lower left and three dots, in the glyph's place and size.
  const double u = d, w = 10 * u, h = 7 * u, k = 3 * u;
  const double l = cx - w, t = cy - h - 1 * u, rgt = cx + w, b = cy + h - 1 * u;
  gfx::Path balloon;
  balloon.move_to(l + k, t);
  balloon.line_to(rgt - k, t);
  balloon.quad_to(rgt, t, rgt, t + k);
  balloon.line_to(rgt, b - k);
  balloon.quad_to(rgt, b, rgt - k, b);
  balloon.line_to(l + 8 * u, b);
  balloon.line_to(l + 2 * u, b + 5 * u);
  balloon.line_to(l + 4 * u, b);
  balloon.line_to(l + k, b);
  balloon.quad_to(l, b, l, b - k);
  balloon.line_to(l, t + k);
  balloon.quad_to(l, t, l + k, t);
  balloon.close();
  canvas.draw_path(balloon, gfx::Paint::fill(gfx::Color4f{1, 1, 1, 1}));
  const gfx::Paint dot = gfx::Paint::fill(color_from_rgb(disc));
  for (int i = -1; i <= 1; ++i) canvas.draw_oval(circle(cx + i * 5 * u, cy - 1 * u, 1.4 * u), dot);
}

void PageCanvas::draw_grid_overlay(gfx::Canvas& canvas, double d, const gfx::Rect& clip) {
  if (grid_cells.empty()) return;
  std::uint32_t accent = grid_accent ? grid_accent(canvas, d, clip) : 0xFF0078D7u;
  const std::uint32_t rgb = accent & 0xFFFFFF;
  const auto [first_page, last_page] = pages_in_view();
  for (int i = first_page; i <= last_page; ++i) {
    const Placement p = placements.at(i);
    const bool selected = grid_selection.count(p.page) != 0;
    if (!selected && p.page != grid_focused) continue;
    if (size_t(p.page) >= grid_cells.size()) continue;
    const Cell& c = grid_cells[size_t(p.page)];
    const gfx::Rect cell{(c.left + origin_x) * d, (c.top + origin_y) * d, (c.right + origin_x) * d, (c.bottom + origin_y) * d};
    if (cell.intersected(clip).is_empty()) continue;
    gfx::Path page;
    page.add_rect(gfx::Rect{(p.x0 + origin_x) * d, (p.y0 + origin_y) * d, (p.x1 + origin_x) * d, (p.y1 + origin_y) * d});
    if (selected) {
      fill(canvas, cell, rgb, 31.f / 255.f);
      canvas.draw_path(page, gfx::Paint::stroked(color_from_rgb(rgb), 2.5 * d));
    } else {
      canvas.draw_path(page, gfx::Paint::stroked(color_from_rgb(rgb, 128.f / 255.f), d));
    }
  }
  const int n = grid_drop_index;
  if (n >= 0 && size_t(n) <= grid_cells.size()) {
    const Cell& c = grid_cells[size_t(n) < grid_cells.size() ? size_t(n) : grid_cells.size() - 1];
    const double x = size_t(n) < grid_cells.size() ? c.left : c.right;
    const double h = std::max(28.0, double(c.bottom) - double(c.top));
    const double cy = (double(c.top) + double(c.bottom)) / 2;
    fill(canvas, gfx::Rect{(x - 2 + origin_x) * d, (cy - h / 2 + origin_y) * d, (x + 2 + origin_x) * d, (cy + h / 2 + origin_y) * d},
         rgb);
  }
}

}  // namespace veloui
