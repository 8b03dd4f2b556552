// Frame rendering: at most one queued redraw per window; a frame draws the page canvas through
// shell hook 41 straight into the window's backing store, from the canvas widget's paint. Also
// the canvas scroll bars and the canvas shot.
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <cstdio>

#include "app/canvas/page_canvas.h"
#include "app/frame/elements.h"
#include "app/frame/qt/canvas_widget.h"
#include "app/frame/qt/frame_qt.h"

namespace velowinui {

namespace {

constexpr double kSmallChange = 40;

void update_scroll_bar(QScrollBar* bar, double maximum, double viewport, double value) {
  if (!bar) return;
  const bool show = maximum > 0.5;
  if (bar->isVisibleTo(bar->parentWidget()) != show) bar->setVisible(show);
  if (!show) return;
  const int max = int(std::lround(maximum));
  if (bar->minimum() != 0 || bar->maximum() != max) bar->setRange(0, max);
  const int large = int(std::lround(std::max(0.9 * viewport, kSmallChange)));
  if (bar->pageStep() != large) bar->setPageStep(large);
  if (bar->singleStep() != int(kSmallChange)) bar->setSingleStep(int(kSmallChange));
  if (std::fabs(bar->value() - value) > 0.5) bar->setValue(int(std::lround(value)));
}

void bar_moved(WindowId id, bool vertical, int value) {
  ShellWindow* w = find_window(id);
  if (!w || w->syncing_scroll_bars) return;
  WindowScope scope(id);
  ShellHooks& h = shell_hooks();
  veloui::PageCanvas* c = h.current_canvas ? h.current_canvas() : nullptr;
  if (!c) return;
  const bool changed = vertical ? c->scroll_to(c->scroll_x, value) : c->scroll_to(value, c->scroll_y);
  if (changed) invalidate();
}

bool bar_shown(ShellWindow* w, QScrollBar* bar) { return bar && bar->isVisibleTo(w->root); }

// Whether the pages laid out for the canvas's present size call for other scroll bars than those
// shown, as sync_scroll_bars would tell them.
bool bars_unsettled(ShellWindow* w, veloui::PageCanvas& c, double width, double height) {
  c.settle_viewport(gfx::Rect{0, 0, width, height});
  const double vw = double(c.viewport_right) - double(c.viewport_left);
  const double vh = double(c.viewport_bottom) - double(c.viewport_top);
  if (!(vw > 0) || !(vh > 0)) return false;
  const bool vertical = c.content_height - vh > 0.5, horizontal = c.content_width - vw > 0.5;
  return (w->canvas_vbar && vertical != bar_shown(w, w->canvas_vbar)) ||
         (w->canvas_hbar && horizontal != bar_shown(w, w->canvas_hbar));
}

// Whether the canvas has the room its area's bars leave it: a bar just shown or hidden keeps its
// old place, and the canvas its old size, until the area's layout has run.
bool canvas_beside_bars(ShellWindow* w) {
  const QWidget* area = w->canvas->parentWidget();
  if (!area) return true;
  const QRect canvas = w->canvas->geometry();
  const auto beside = [w, area, &canvas](QScrollBar* bar, bool vertical) {
    if (!bar || bar->parentWidget() != area) return true;
    if (!bar_shown(w, bar)) return vertical ? canvas.width() == area->width() : canvas.height() == area->height();
    return vertical ? canvas.right() < bar->geometry().left() : canvas.bottom() < bar->geometry().top();
  };
  return beside(w->canvas_vbar, true) && beside(w->canvas_hbar, false);
}

// Lays the pages out for the canvas's size and shows the scroll bars that layout needs before
// anything is drawn: a bar that appears narrows the canvas, and drawing first at the wider size
// would show a frame that the next one moves. The vertical bar can call for the horizontal one
// and back, hence the few rounds.
void settle_canvas_geometry() {
  ShellWindow* w = active_window();
  ShellHooks& h = shell_hooks();
  veloui::PageCanvas* c = h.current_canvas ? h.current_canvas() : nullptr;
  if (!w || !w->canvas || !c) return;
  for (int round = 0; round < 3; ++round) {
    const double width = w->canvas->width(), height = w->canvas->height();
    if (!(width > 0) || !(height > 0)) return;
    c->settle_viewport(gfx::Rect{0, 0, width, height});
    const bool vertical = bar_shown(w, w->canvas_vbar), horizontal = bar_shown(w, w->canvas_hbar);
    sync_scroll_bars();
    if (vertical == bar_shown(w, w->canvas_vbar) && horizontal == bar_shown(w, w->canvas_hbar)) return;
    // The bar's own layout and those around it (the splitter, the window's columns) settle in
    // turn, each asking its parent; their requests are dispatched now rather than after this
    // frame.
    for (int pass = 0; pass < 8; ++pass) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      w = active_window();
      if (!w || !w->canvas) return;
    }
  }
}

}  // namespace

void invalidate() {
  ShellWindow* w = active_window();
  if (!w || !w->canvas || w->render_pending) return;
  w->render_pending = true;
  const WindowId id = w->id;
  QTimer::singleShot(0, w->canvas, [id] { render_handler(id); });
}

void render_handler(WindowId id) {
  if (!find_window(id)) return;
  WindowScope scope(id);
  ShellWindow* w = active_window();
  if (!w || w->id != id) return;
  // The canvas resized here asks for no frame of its own: this one follows.
  settle_canvas_geometry();
  w = active_window();
  if (!w || w->id != id) return;
  w->render_pending = false;
  // The status bar follows every frame.
  run_frame_refreshers();
  if (!find_window(id)) return;
  sync_scroll_bars();
  render_frame(false);
  // Drawing lays the pages out; the bars follow what it settled on.
  sync_scroll_bars();
}

void settle_canvas() {
  if (active_window()) settle_canvas_geometry();
}

void render_now() {
  if (!active_window()) return;
  settle_canvas_geometry();
  sync_scroll_bars();
  render_frame(true);
  sync_scroll_bars();
}

void render_frame(bool immediate) {
  ShellWindow* w = active_window();
  ShellHooks& h = shell_hooks();
  if (!w || !w->canvas || w->rendering || !h.draw_canvas_hook) return;
  if (!(w->canvas->width() > 0) || !(w->canvas->height() > 0)) return;
  // The path the frames take is chosen, and logged, once; the frames themselves are drawn by
  // the canvas widget's paint straight into the window's pixels.
  if (!w->canvas_attached) w->canvas_attached = w->canvas_renderer->attach([](const std::uint8_t*, int, int, int, int) {});
  w->frame_ready = true;
  if (immediate)
    w->canvas->repaint();
  else
    w->canvas->update();
}

void paint_frame(QPainter& painter, const QRegion& region) {
  ShellWindow* w = active_window();
  ShellHooks& h = shell_hooks();
  if (!w || !w->canvas || w->rendering || !h.draw_canvas_hook) return;
  const double width = w->canvas->width(), height = w->canvas->height();
  // A paint the toolkit asks for itself (the window shown, maximized, resized) comes before any
  // settling of the bars: drawn at a size whose bar is still to appear or go, the frame would be
  // moved by the next one across the whole canvas. The bars settle first and the frame follows at
  // the canvas's new size; the pixels there meanwhile stay. Twice at most in a row, so that bars
  // that call for each other in turn never keep the canvas from drawing.
  if (veloui::PageCanvas* c = h.current_canvas ? h.current_canvas() : nullptr;
      c && w->paints_held_for_bars < 2 && (bars_unsettled(w, *c, width, height) || !canvas_beside_bars(w))) {
    ++w->paints_held_for_bars;
    if (h.perf_end_hook && h.perf_begin_hook) h.perf_end_hook("frame: held for the scroll bars", nullptr, h.perf_begin_hook());
    sync_scroll_bars();
    invalidate();
    return;
  }
  w->paints_held_for_bars = 0;
  w->rendering = true;
  const std::uint64_t frame_mark = h.perf_begin_hook ? h.perf_begin_hook() : 0;
  const WindowId id = w->id;
  const char* backend = w->canvas_renderer->backend_name();
  int pw = 0, ph = 0;
  paint_in_place(painter, *w->canvas, region, w->paint_scratch, [&](gfx::Canvas& canvas, double scale) {
    pw = int(std::lround(scale * width));
    ph = int(std::lround(scale * height));
    if (h.perf_end_hook) h.perf_end_hook("frame: acquire", backend, frame_mark);
    const std::uint64_t canvas_mark = h.perf_begin_hook ? h.perf_begin_hook() : 0;
    h.draw_canvas_hook(canvas, scale, dark_theme(), gfx::Rect{0, 0, width, height});
    if (h.perf_end_hook) h.perf_end_hook("frame: canvas", nullptr, canvas_mark);
  });
  if (h.perf_end_hook && pw > 0) {
    char detail[64];
    std::snprintf(detail, sizeof detail, "%dx%d %s", pw, ph, backend);
    h.perf_end_hook("FRAME", detail, frame_mark);
  }
  if (!(w = find_window(id))) return;
  w->rendering = false;
  // Drawing lays the pages out; the bars follow what it settled on.
  sync_scroll_bars();
}

bool canvas_shot(const std::string& path) {
  ShellWindow* w = active_window();
  if (!w) return false;
  render_now();
  w = active_window();
  ShellHooks& h = shell_hooks();
  if (!w || !w->canvas || !h.draw_canvas_hook || w->rendering) return false;
  // The screen's frame lives in the window's pixels: the shot draws the same frame once more on
  // a raster of its own, dropped once written.
  const double width = w->canvas->width(), height = w->canvas->height();
  double scale = w->canvas->devicePixelRatioF();
  if (!(scale > 0)) scale = 1.0;
  CompositionCanvas shot;
  gfx::Canvas* canvas = shot.begin_frame(int(std::lround(scale * width)), int(std::lround(scale * height)), float(scale));
  std::string error = "no CPU frame to write";
  bool ok = false;
  if (canvas) {
    const WindowId id = w->id;
    w->rendering = true;
    h.draw_canvas_hook(*canvas, scale, dark_theme(), gfx::Rect{0, 0, width, height});
    if ((w = find_window(id))) w->rendering = false;
    ok = shot.write_shot_png(path, &error);
  }
  if (!ok) veloui::canvas_log("VELO_CANVAS_SHOT: " + error);
  return ok;
}

// -- Scroll bars

void wire_canvas_scrollbars() {
  ShellWindow* w = active_window();
  if (!w) return;
  const WindowId id = w->id;
  for (QScrollBar* bar : {w->canvas_vbar.data(), w->canvas_hbar.data()}) {
    if (!bar || bar->property("velo_wired").toBool()) continue;
    bar->setProperty("velo_wired", true);
    const bool vertical = bar == w->canvas_vbar;
    QObject::connect(bar, &QScrollBar::valueChanged, bar, [id, vertical](int value) { bar_moved(id, vertical, value); });
    QObject::connect(bar, &QScrollBar::sliderMoved, bar, [id, vertical](int value) { bar_moved(id, vertical, value); });
  }
}

void sync_scroll_bars() {
  ShellWindow* w = active_window();
  if (!w || (!w->canvas_vbar && !w->canvas_hbar)) return;
  ShellHooks& h = shell_hooks();
  veloui::PageCanvas* c = h.current_canvas ? h.current_canvas() : nullptr;
  double sx = 0, sy = 0, cw = 0, ch = 0, vw = 0, vh = 0;
  if (c) {
    sx = c->scroll_x;
    sy = c->scroll_y;
    cw = c->content_width;
    ch = c->content_height;
    vw = double(c->viewport_right) - double(c->viewport_left);
    vh = double(c->viewport_bottom) - double(c->viewport_top);
  }
  if (!c || !(vw > 0) || !(vh > 0)) {
    vw = w->canvas ? w->canvas->width() : 0;
    vh = w->canvas ? w->canvas->height() : 0;
  }
  w->syncing_scroll_bars = true;
  update_scroll_bar(w->canvas_vbar, ch - vh > 0 ? ch - vh : 0, vh, sy);
  update_scroll_bar(w->canvas_hbar, cw - vw > 0 ? cw - vw : 0, vw, sx);
  if (w->canvas_corner) {
    const bool both = w->canvas_vbar && w->canvas_hbar && w->canvas_vbar->isVisibleTo(w->root) &&
                      w->canvas_hbar->isVisibleTo(w->root);
    if (w->canvas_corner->isVisibleTo(w->root) != both) w->canvas_corner->setVisible(both);
  }
  w->syncing_scroll_bars = false;
}

void scroll_bar_states(ScrollBarState* vertical, ScrollBarState* horizontal) {
  if (vertical) *vertical = ScrollBarState{};
  if (horizontal) *horizontal = ScrollBarState{};
  ShellWindow* w = active_window();
  if (!w || !w->root || !w->window) return;
  auto fill = [w](QScrollBar* bar, ScrollBarState* out) {
    if (!out || !bar) return;
    out->present = true;
    out->visible = bar->isVisibleTo(w->window);
    out->maximum = bar->maximum();
    out->value = bar->value();
    out->viewport = bar->pageStep();
    const QPoint p = bar->mapTo(w->window, QPoint(0, 0));
    out->x = p.x();
    out->y = p.y();
    out->width = bar->width();
    out->height = bar->height();
  };
  fill(w->canvas_vbar, vertical);
  fill(w->canvas_hbar, horizontal);
}

}  // namespace velowinui
