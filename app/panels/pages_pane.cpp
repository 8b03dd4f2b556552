// The pages pane: the sidebar's strip on a drawn surface in the window's pages column, the pane's
// open state and length, the coalesced render, the current-page follow and the snapshot.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "app/frame/frame.h"
#include "app/palettes/kit.h"
#include "app/palettes/pages_sidebar.h"
#include "app/palettes/thumbnail_worker.h"
#include "app/panels/pane_state.h"
#include "app/panels/panel_state.h"
#include "foundation/main_thread_queue.h"
#include "foundation/perf_trace.h"
#include "foundation/translations.h"

namespace velowinui {

namespace {

// The pane jobs waiting, by kind and window (kNoWindow: the active window's, as a stored
// thumbnail asks from the worker thread): at most one of each waits.
enum PaneJob : int { kRenderJob = 0, kThumbnailJob = 1 };
std::mutex g_jobs_mutex;
std::set<std::pair<int, WindowId>> g_jobs;

std::uint64_t steady_ms() {
  return std::uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

bool pane_open(const PaneWindow& w) { return w.pages_pane && flag_prop(w.pages_pane, Prop::visible); }

void set_pane_open(bool open) {
  PaneWindow* w = active_panes();
  if (!w || !w->pages_pane) return;
  update_prop(w->pages_pane, Prop::visible, open);
}

// Runs `f` with the window current: the pane's surface is drawn and fed by the toolkit whichever
// window is current, and it shows its own window's strip.
template <class F>
auto in_window(WindowId id, F f) {
  return [id, f](auto&&... args) {
    WindowScope scope(id);
    return f(std::forward<decltype(args)>(args)...);
  };
}

void paint_pane(gfx::Canvas& canvas, double scale) {
  PaneWindow* w = active_panes();
  if (!w || w->pages_rendering) return;
  w->pages_painted = false;
  if (!pane_open(*w)) return;
  const double width = w->pages_surface.width(), height = w->pages_surface.height();
  if (!(width > 0) || !(height > 0)) return;
  const double s = scale > 0 ? scale : 1.0;
  if (std::lround(s * width) < 1 || std::lround(s * height) < 1) return;
  FlagScope rendering(w->pages_rendering);
  const std::int64_t mark = velo::perf_begin();
  const bool dark = veloui::palette_dark_mode();
  const float shade = dark ? float(0x2B) / 255.0f : float(0xEC) / 255.0f;
  canvas.clear(gfx::Color4f{shade, shade, shade, 1});
  // The strip draws in device pixels itself. A window in the background only looks its
  // thumbnails up: the worker's cache holds the active window's document, and asking would
  // discard it.
  veloui::PageThumbnailStrip& strip = veloui::pages_sidebar::view();
  const bool held = strip.requests_held;
  if (active_window_id() != kNoWindow && active_window_id() != w->id) strip.requests_held = true;
  strip.draw(canvas, s, dark, width, height);
  strip.requests_held = held;
  char detail[64];
  std::snprintf(detail, sizeof detail, "page %d, scroll %.0f", veloui::ui_current_page() + 1,
                veloui::pages_sidebar::view().scroll);
  velo::perf_end(mark, "pages pane: draw", detail);
  w->pages_painted = true;
  w->pages_painted_scale = s;
}

// Whether the pane shows what drawing the strip now would give: a finished thumbnail of a row
// out of view, or a current page that moves between rows out of view, changes nothing there.
bool pane_shows_the_strip(const PaneWindow& w) {
  return w.pages_painted &&
         veloui::pages_sidebar::view().draws_as_last(w.pages_painted_scale, veloui::palette_dark_mode(),
                                                     w.pages_surface.width(), w.pages_surface.height());
}

void pages_message(const ShellMessage& m) {
  if (m.message != WM_TIMER) return;
  if (m.wparam == kPagesStripTimer) {
    // The strip asks for a render itself when the reveal scrolls it; an unchanged pane is not
    // drawn again.
    veloui::pages_sidebar::view().on_timer(steady_ms());
  } else if (m.wparam == kPagesBatchTimer) {
    PaneWindow* w = active_panes();
    if (w && w->pages_surface.valid()) w->pages_surface.kill_timer(kPagesBatchTimer);
    if (w) w->pages_batch_since_ms = 0;
    pages_queue_render();
  } else if (m.wparam == kPagesHoldTimer) {
    pages_touch_hold_tick();
  } else if (m.wparam == kPagesMomentumTimer) {
    pages_touch_momentum_tick();
  }
}

void pages_start_timer(int ms) {
  PaneWindow* w = active_panes();
  if (!w || !w->pages_surface.valid()) return;
  w->pages_surface.set_timer(kPagesStripTimer, unsigned(std::max(ms, 1)), false);
}

bool pages_key(const ShellMessage& m) {
  if (m.message != WM_KEYDOWN) return false;
  const int vk = int(m.wparam);
  if (vk == 0x5D || (vk == 0x79 && key_down(VK_SHIFT))) {  // the Menu key, Shift+F10
    pages_context_key();
    return true;
  }
  return false;
}

}  // namespace

void build_pages_pane(WindowId) {
  PaneWindow* w = active_panes();
  const WindowId id = w ? w->id : kNoWindow;
  if (!w || !window_part("PagesPanel")) return;
  if (!w->pages_built) {
    w->pages_built = true;
    SurfaceSpec spec;
    spec.parent_part = "PagesPanel";
    spec.name = "PagesColumn";
    SurfaceHooks hooks;
    hooks.paint = in_window(id, paint_pane);
    hooks.pointer = in_window(id, [](const SurfacePointer& p) {
      PanePointer q;
      q.phase = p.phase;
      q.x = p.x;
      q.y = p.y;
      q.button = p.button;
      q.mods = p.mods;
      q.kind = p.kind;
      q.id = p.id;
      return pages_pointer(q);
    });
    hooks.wheel = in_window(id, [](double, double, double delta, bool horizontal, std::uint32_t) {
      return !horizontal && pages_wheel(delta);
    });
    hooks.key = in_window(id, pages_key);
    hooks.message = in_window(id, pages_message);
    w->pages_surface = create_surface(spec, std::move(hooks));
  }
  w->pages_pane = window_part("PagesPane");
  w->pages_divider = window_part("PagesDivider");
  w->pages_column = window_part("PagesColumn");
  // Each callback acts on this window's pane, whichever window is current when the strip changes.
  veloui::pages_sidebar::set_pane({in_window(id, [] { pages_queue_render(); }), in_window(id, [](int ms) { pages_start_timer(ms); }),
                                   in_window(id,
                                             [](bool open) {
                                               set_pane_open(open);
                                               pages_queue_render();
                                             }),
                                   [] { pages_thumbnail_stored(); }});
  if (w->pages_column) {
    set_prop(w->pages_column, Prop::automation_id, "PagesColumn");
    set_prop(w->pages_column, Prop::name, veloui::tr("Pages"));
    set_prop(w->pages_column, Prop::tab_stop, true);
    set_prop(w->pages_column, Prop::focus_on_click, true);
    set_prop(w->pages_column, Prop::tab_index, 60);
  }
  if (w->pages_divider) set_prop(w->pages_divider, Prop::automation_id, "PagesDivider");
  pages_sync_pane();
}

namespace {

// Queues `job` on the user-interface thread for the window `id` (kNoWindow: the window active
// when it runs) unless one of its kind for that window still waits; it runs after the pane's
// sync, with the window current. Any thread.
void queue_pane_job(PaneJob kind, WindowId id, void (*job)(PaneWindow& w)) {
  {
    std::lock_guard lock(g_jobs_mutex);
    if (!g_jobs.insert({kind, id}).second) return;
  }
  veloui::post_to_main_thread([kind, id, job] {
    {
      std::lock_guard lock(g_jobs_mutex);
      g_jobs.erase({kind, id});
    }
    const WindowId target = id != kNoWindow ? id : active_window_id() != kNoWindow ? active_window_id() : current_window_id();
    if (id != kNoWindow && !window_exists(id)) return;
    WindowScope scope(target);
    if (!active_panes()) return;
    pages_sync_pane();
    if (PaneWindow* w = active_panes()) job(*w);
  });
}

}  // namespace

void pages_queue_render() {
  queue_pane_job(kRenderJob, current_window_id(), [](PaneWindow& w) {
    if (pane_open(w) && w.pages_surface.valid() && !pane_shows_the_strip(w)) w.pages_surface.invalidate();
  });
}

void pages_thumbnail_stored() {
  // The dump (the sync) counts every thumbnail made; the pane's pixels change only with a row it
  // draws (a reveal asks for the rows its scroll will bring, the palette's strip for its own).
  // The worker's cache is the active window's document.
  queue_pane_job(kThumbnailJob, kNoWindow, [](PaneWindow& w) {
    veloui::PageThumbnailStrip& strip = veloui::pages_sidebar::view();
    if (!pane_open(w) || !w.pages_surface.valid()) return;
    if (w.pages_painted && !strip.shown_thumbnails_changed()) return;
    // The last of the rows in view made, the rows drawn beyond them are asked for now rather than
    // at the repaint that shows it.
    pages_request_visible_thumbnails();
    // The shown rows' thumbnails come in one repaint while the worker makes the rest of them,
    // for a bounded while: the pane settles at once instead of row by row.
    const std::uint64_t now = steady_ms();
    if (strip.shown_thumbnails_pending() && (w.pages_batch_since_ms == 0 || now - w.pages_batch_since_ms < kPagesBatchMs)) {
      if (w.pages_batch_since_ms == 0) {
        w.pages_batch_since_ms = now;
        w.pages_surface.set_timer(kPagesBatchTimer, kPagesBatchMs, false);
      }
      return;
    }
    if (w.pages_batch_since_ms != 0) w.pages_surface.kill_timer(kPagesBatchTimer);
    w.pages_batch_since_ms = 0;
    w.pages_surface.invalidate();
  });
}

void pages_request_visible_thumbnails() {
  PaneWindow* w = active_panes();
  if (!w || !pane_open(*w) || !w->pages_surface.valid()) return;
  // At the scale the pane draws in: the thumbnails are made at the size they are shown.
  const double scale = w->pages_painted && w->pages_painted_scale > 0 ? w->pages_painted_scale : raster_scale(w->id);
  veloui::pages_sidebar::view().request_visible_thumbnails(w->pages_surface.width(), w->pages_surface.height(), scale);
}

void pages_sync_pane() {
  PaneWindow* w = active_panes();
  if (!w || !w->pages_pane) return;
  const bool open = veloui::pages_sidebar::visible() && !veloui::pages_sidebar::suppressed();
  update_prop(w->pages_pane, Prop::visible, open);
  if (open) {
    // Before the window is first shown the divider has no width yet; a vertical line frame is
    // laid out three pixels wide, and guessing less would move the canvas once it is measured.
    double divider = w->pages_divider ? elements().actual_width(w->pages_divider) : 3;
    if (!(divider > 0)) divider = 3;
    const double target = veloui::pages_sidebar::shown_width() + divider;
    if (std::abs(number_prop(w->pages_pane, Prop::width) - target) > 0.5) set_prop(w->pages_pane, Prop::width, target);
  }
  const ShellHooks& h = shell_hooks();
  const int page = h.current_page ? h.current_page() : 0;
  if (page != w->pages_current_page) {
    w->pages_current_page = page;
    veloui::pages_reveal_current_page();
  }
  if (h.write_pages_dump) h.write_pages_dump();
}

void fill_pages_snapshot(const veloui::PageThumbnailStrip& strip, const PagesGeometry& g, PagesSnapshot* s) {
  s->pages = std::int32_t(strip.items.size());
  s->empty_text = strip.empty_text();
  s->thumb_size = veloui::thumb_size_setting_value(strip.thumb_size);
  s->selection = strip.selection.shared_pages();
  s->scale = g.has_panel ? g.scale : 1.0;
  s->column_w = g.column_w;
  s->thumb_inset = veloui::page_strip_side_inset();
  const double G = s->scale;
  const bool want_rows = s->visible && g.has_panel;
  // Written at every refresh of the pane, so it asks about the rows near the view and the
  // thumbnails the cache holds, never about every page.
  s->thumbs_ready = strip.thumbnails_ready();
  const int n = int(strip.items.size());
  const double scroll = strip.scroll, H = g.height;
  const auto near_view = [&](int i, double* top, double* cell) {
    return strip.row_geometry(i, top, cell) && *top + *cell >= scroll - *cell && *top - *cell <= scroll + H + *cell;
  };
  // Rows lie at a fixed pitch: the first near the view is found from the offset, then settled on
  // the exact test.
  double top0 = 0, cell0 = 0, top1 = 0;
  int from = 0;
  if (n > 1 && strip.row_geometry(0, &top0, &cell0) && strip.row_geometry(1, &top1, nullptr) && top1 > top0) {
    const double estimate = std::floor((scroll - 2 * cell0 - top0) / (top1 - top0));
    from = int(std::clamp(estimate, 0.0, double(n - 1)));
  }
  double top = 0, cell = 0;
  while (from > 0 && near_view(from - 1, &top, &cell)) --from;
  while (from < n && !near_view(from, &top, &cell)) {
    if (top - cell > scroll + H + cell) from = n;  // below the view: none is near it
    else ++from;
  }
  for (int i = from; i < n && near_view(i, &top, &cell); ++i) {
    const bool ready = strip.thumbnail_ready(i);
    ++s->rows_visible;
    if (ready) ++s->thumbs_visible;
    double ix = 0, iy = 0, iw = 0, ih = 0;
    const bool image = strip.thumbnail_rect(i, g.column_w, &ix, &iy, &iw, &ih);
    if (image && s->thumb_w <= 0) {
      s->thumb_w = iw;
      s->thumb_h = ih;
    }
    if (!want_rows) continue;
    PagesRow r;
    r.index = strip.items[std::size_t(i)].page;
    r.x = std::int32_t(std::lround(g.panel_x));
    r.y = std::int32_t(std::lround((top - scroll) * G + g.panel_y));
    r.w = std::int32_t(std::lround(G * g.column_w));
    r.h = std::int32_t(std::lround(cell * G));
    if (image) {
      r.tx = std::int32_t(std::lround(ix * G + g.panel_x));
      r.ty = std::int32_t(std::lround((iy - scroll) * G + g.panel_y));
      r.tw = std::int32_t(std::lround(iw * G));
      r.th = std::int32_t(std::lround(ih * G));
    }
    s->rows.push_back(r);
  }
}

PagesSnapshot pages_snapshot() {
  PagesSnapshot s;
  s.visible = veloui::pages_sidebar::visible();
  s.width = veloui::pages_sidebar::shown_width();
  s.backend = "raster";
  const ShellHooks& h = shell_hooks();
  s.current = h.current_page ? h.current_page() + 1 : 0;
  s.rendered = veloui::page_thumbnails_completed(veloui::page_thumbnails());
  PagesGeometry g;
  PaneWindow* w = active_panes();
  if (w && w->pages_pane) s.pane_length = pane_open(*w) ? number_prop(w->pages_pane, Prop::width) : 0;
  if (w && w->pages_column && pane_open(*w)) {
    const PixelRect r = elements().screen_rect(w->pages_column);
    g.has_panel = !r.empty();
    g.scale = raster_scale(w->id);
    g.panel_x = r.left;
    g.panel_y = r.top;
    g.column_w = elements().actual_width(w->pages_column);
    g.height = elements().actual_height(w->pages_column);
  }
  fill_pages_snapshot(veloui::pages_sidebar::view(), g, &s);
  return s;
}

}  // namespace velowinui
