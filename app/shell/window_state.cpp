// Window states, their document hosts and canvas bindings, and the hooks record the window layer
// calls the shell through.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/canvas/host_hooks.h"
#include "app/canvas/host_view.h"
#include "app/canvas/page_pictures.h"
#include "app/shell/shell.h"
#include "foundation/main_thread_queue.h"
#include "foundation/perf_trace.h"
#include "foundation/settings.h"

namespace {

WindowState* g_current = nullptr;

std::uint64_t now_ms() {
  return std::uint64_t(std::llround(velo::steady_seconds() * 1000.0));
}

WindowState* state_of(void* p) { return static_cast<WindowState*>(p); }

// Controller hooks every window's controller is built from.
PdfCanvasController::Hooks controller_hooks(WindowState* s) {
  PdfCanvasController::Hooks h;
  h.document = [s]() -> velo::Document* { return s->host_view ? s->host_view->document_for_tools() : nullptr; };
  h.current_tool = [s] { return s->current_tool.empty() ? std::string("xhand") : s->current_tool; };
  h.set_tool = [s](const std::string& id) {
    const std::string previous = s->current_tool;
    s->current_tool = id;
    if (s->controller) s->controller->tool_changed(previous, id);
    redraw();
  };
  h.view_to_doc = [s](velo::Point p) {
    const veloui::ViewPoint v = s->page_canvas.view_to_doc(p.x, p.y);
    return velo::Point{v.x, v.y};
  };
  h.doc_to_view = [s](velo::Point p) {
    const veloui::ViewPoint v = s->page_canvas.doc_to_view(p.x, p.y);
    return velo::Point{v.x, v.y};
  };
  h.view_scale = [s] { return s->page_canvas.zoom / 100 * (s->dpi / 96); };
  h.ui_scale = [s] { return s->dpi / 96; };
  h.visible_doc_rect = [s] {
    const gfx::Rect r = s->page_canvas.visible_doc_rect();
    return CanvasRect{r.x0, r.y0, r.width(), r.height()};
  };
  h.request_redraw = [] { redraw(); };
  h.zoom_at = [s](const CanvasPointerEvent& e, double factor) {
    s->page_canvas.zoom_by(factor, e.view_x, e.view_y);
    redraw();
  };
  h.zoom_to_rect = [s](double x0, double y0, double x1, double y1) {
    s->page_canvas.zoom_to_rect(x0, y0, x1, y1);
    redraw();
  };
  h.show_alert = [](const std::string& title, const std::string& message) { show_alert(title, message); };
  h.log_diag = [](const std::string& text) { velo::log_line(text); };
  h.clock = [] { return canvas_clock_seconds(); };
  h.reveal = [s](int page, const std::vector<CanvasRect>& rects) {
    if (rects.empty()) {
      s->page_canvas.go_to_page(page);
    } else {
      const CanvasRect& r = rects.front();
      s->page_canvas.reveal_rect(page, r.x, r.y, r.width, r.height);
    }
    redraw();
  };
  h.show_tooltip = [](const std::string& text) {
    if (velowinui::shell_is_up()) velowinui::set_canvas_tooltip(text);
  };
  return h;
}

}  // namespace

std::string get_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return {};
  const std::size_t n = std::strlen(v);
  return n >= 1 && n <= 1023 ? std::string(v, n) : std::string();
}

bool read_setting_bool(const char* name, bool default_value) {
  return settings_read_string(std::string_view(name), default_value ? "1" : "0") == "1";
}

std::vector<std::unique_ptr<WindowState>>& window_state_list() {
  static std::vector<std::unique_ptr<WindowState>> list;
  return list;
}

WindowState* current_window_state() {
  if (!g_current) {
    auto& list = window_state_list();
    list.push_back(std::make_unique<WindowState>());
    g_current = list.back().get();
    g_current->window_id = std::int32_t(list.size());
  }
  return g_current;
}

void make_current(WindowState* state) {
  if (!state) return;
  g_current = state;
  // The page pictures follow the current window's document.
  if (state->host_view) bind_scene_seams();
}

void* acquire_window_state() {
  auto& list = window_state_list();
  WindowState* taken = nullptr;
  for (auto& s : list)
    if (!s->in_use) {
      taken = s.get();
      break;
    }
  if (!taken) {
    list.push_back(std::make_unique<WindowState>());
    taken = list.back().get();
  }
  taken->in_use = true;
  taken->window_id = velowinui::current_window_id();
  g_current = taken;
  return taken;
}

void install_window_document_host() {
  WindowState* s = current_window_state();
  if (s->host) return;
  auto owner = std::make_shared<veloui::HostOwner>();
  owner->confirm = [](const veloui::ConfirmRequest& r) {
    const std::string text = r.heading.empty() ? r.body : r.heading + "\n\n" + r.body;
    return velowinui::message_box(velowinui::kNoWindow, r.title, text,
                                  velowinui::MB_YESNO | velowinui::MB_ICONWARNING) == velowinui::IDYES;
  };
  const velowinui::WindowId window = s->hwnd;
  owner->post_model_changed = [window] {
    velowinui::ShellMessage m;
    m.message = model_changed_message();
    velowinui::post_message(window, m);
  };
  owner->alive = [s] { return !s->closed; };
  auto host = std::make_unique<veloui::VeloDocumentHost>(owner);
  s->host_view = host.get();
  s->host = std::move(host);

  veloui::PageCanvas& canvas = s->page_canvas;
  canvas.host = veloui::canvas_host_view([s]() -> veloui::DocumentHost* { return s->host.get(); });
  canvas.page_band = veloui::band_from_host(canvas.host);
  if (get_env("VELO_CANVAS_RASTER_PAGE").empty()) canvas.draw_page = veloui::draw_page_picture;
  canvas.visible_area = veloui::sync_page_pictures;
  canvas.tooltip = [](const std::string& text) {
    if (velowinui::shell_is_up()) velowinui::set_canvas_tooltip(text);
  };
  veloui::set_document_host_provider([] {
    WindowState* current = current_window_state();
    return current->host ? current->host.get() : nullptr;
  });
  bind_scene_seams();
}

void install_canvas_controller() {
  WindowState* s = current_window_state();
  s->page_canvas.controller = nullptr;
  s->controller = std::make_unique<PdfCanvasController>(controller_hooks(s));
  s->page_canvas.controller = s->controller.get();
}

void bind_scene_seams() {
  veloui::SceneProviderSeams& seams = veloui::scene_provider_seams();
  auto doc = []() -> velo::Document* {
    WindowState* s = current_window_state();
    return s->host_view ? s->host_view->document_for_tools() : nullptr;
  };
  seams.current_scene = [doc]() -> svgscene::Scene* {
    velo::Document* d = doc();
    return d ? d->currentScene() : nullptr;
  };
  seams.node_map = [doc]() -> const veloui::SceneNodeMap* {
    velo::Document* d = doc();
    return d ? d->nodeIdIndexIfAny() : nullptr;
  };
  seams.project_visible = [doc](double x, double y, double w, double h) {
    velo::Document* d = doc();
    if (!d) return false;
    const svgscene::Scene* before = d->currentScene();
    const bool projected = d->materializeViewWithNeighbours(x, y, w, h);
    return projected || d->currentScene() != before;
  };
  seams.generation = [] {
    WindowState* s = current_window_state();
    return s->host ? s->host->model_generation() : std::int64_t{0};
  };
  seams.page_rects = [] {
    std::vector<std::array<double, 4>> out;
    WindowState* s = current_window_state();
    if (s->host)
      for (const veloui::DocumentHost::PageRect& r : s->host->page_rects()) out.push_back({r.x, r.y, r.width, r.height});
    return out;
  };
  seams.busy = [doc] {
    velo::Document* d = doc();
    return d && d->isRecordingThumbnail();
  };
  seams.retry_later = [] {
    if (velowinui::shell_is_up()) velowinui::timer_set(61818, 80, false);
  };
  seams.scene_alive = [doc](svgscene::Scene* scene) {
    velo::Document* d = doc();
    return d && scene == d->currentScene();
  };
}

void init_window_state() {
  WindowState* s = current_window_state();
  install_window_document_host();
  veloui::load_display_settings(s->page_canvas);
  if (s->host) s->host->set_page_display(s->page_canvas.display_mode == veloui::PageCanvas::kFacing,
                                         s->page_canvas.facing_cover);
  install_canvas_controller();
}

void release_window_state(void* p) {
  WindowState* s = state_of(p);
  if (!s) return;
  s->closed = true;
  s->hwnd = velowinui::kNoWindow;
  s->page_canvas.controller = nullptr;
  s->controller.reset();
  s->host_view = nullptr;
  s->host.reset();
  s->document_path.clear();
}

velowinui::ShellHooks make_shell_hooks() {
  velowinui::ShellHooks h;
  h.current_canvas = [] { return &current_window_state()->page_canvas; };  // 0
  h.on_window_ready = [] { on_window_ready(); };                          // 1
  h.set_window_state_hwnd = [](velowinui::WindowId id) { current_window_state()->hwnd = id; };  // 2
  h.run_scripted_actions_hook = [] { run_scripted_actions(); };           // 3
  h.request_close = [] { return on_close_request(); };                    // 4
  h.shutdown_ui = [] {                                                    // 5
    static bool done = false;
    if (done) return;
    done = true;
    velowin::close_info_windows();
  };
  h.set_window_dpi = [](double dpi) {  // 6
    WindowState* s = current_window_state();
    if (!(dpi > 0) || std::fabs(dpi - s->dpi) < 0.01) return;
    s->dpi = dpi;
    redraw();
  };
  h.acquire_window_state = [] { return acquire_window_state(); };                          // 7
  h.make_window_state_current = [](void* p) { make_current(state_of(p)); };               // 8
  h.prepare_window_state = [](void*) { init_window_state(); };                           // 9
  h.activate_window_state = [](void*) {                                                  // 10
    WindowState* s = current_window_state();
    if (s->closed) return;
    update_window_title();
    refresh_menu_state(false);
    velowinui::refresh_chrome();
    redraw();
  };
  h.release_window_state = [](void* p) { release_window_state(p); };                       // 11
  h.forward_window_message = [](const velowinui::ShellMessage& m) { return main_wnd_proc_guarded(m); };  // 12
  h.filter_message = [](velowinui::ShellMessage* m) { return pre_translate_message(m); };  // 13
  h.drain_main_thread_queue_hook = [] { veloui::main_thread_queue().drain(); };             // 14
  h.run_menu_command = [](unsigned id) {                                                   // 15
    run_menu_command(id);
    refresh_menu_state(false);
  };
  h.run_command = [](const std::string& name) {                                            // 17
    dispatch_command(name);
    refresh_menu_state(false);
  };
  h.command_enabled = [](const std::string& name) { return command_can_run(name); };       // 18
  h.write_status_dump = [] { write_status_dump(); };                                       // 21
  h.write_pages_dump = [] { write_pages_dump(); };                                         // 22
  h.write_find_dump = [] { write_find_dump(); };                                           // 23
  h.write_dialog_dump = [] { write_dialog_dump(); };                                       // 24
  h.write_theme_dump = [] { write_theme_dump(); };                                         // 25
  h.write_a11y_dump = [] { write_a11y_dump(); };                                           // 26
  h.menu_bar_handle = [] { return shell_menu_bar(); };                                     // 39
  h.refresh_menus = [] { refresh_menu_state(true); };                                      // 40
  h.draw_canvas_hook = [](gfx::Canvas& canvas, double scale, bool dark, const gfx::Rect& visible) {  // 41
    current_window_state()->page_canvas.draw(canvas, scale, dark, visible);
  };
  h.perf_begin_hook = [] { return std::uint64_t(velo::perf_begin()); };                   // 42
  h.perf_end_hook = [](const char* name, const char* detail, std::uint64_t start) {        // 43
    velo::perf_end(std::int64_t(start), name, detail);
  };
  h.click_count = [](int x, int y, bool double_click) {                                   // 44
    WindowState* s = current_window_state();
    const std::uint64_t t = now_ms();
    const int half = velowinui::double_click_distance() / 2;
    const bool fresh = std::abs(x - s->last_click_x) > half || std::abs(y - s->last_click_y) > half ||
                       t - s->last_click_ms > velowinui::double_click_time_ms() || s->click_count <= 0;
    s->click_count = fresh ? (double_click ? 2 : 1) : (double_click ? 2 : s->click_count + 1);
    s->last_click_ms = t;
    s->last_click_x = x;
    s->last_click_y = y;
    return int(s->click_count);
  };
  h.cursor_at = [](double x, double y, unsigned modifiers) {                                // 45
    WindowState* s = current_window_state();
    const int code = s->page_canvas.cursor_at(x, y, int(modifiers));
    if (code == 0 && (s->current_tool.empty() || s->current_tool == "xhand")) return 5;
    return code;
  };
  h.context_menu_items = [](double x, double y) { return context_menu_items_at(x, y); };  // 46
  h.run_context_item = [](const velowinui::ContextItem& item) { context_menu_chosen(item); };  // 47
  h.wheel = [](double x, double y, double delta, bool horizontal, bool control, bool shift, bool alt) {  // 48
    WindowState* s = current_window_state();
    int lines = velowinui::wheel_scroll_lines();
    const double steps = delta / 120;
    if (horizontal) {
      if (!alt) {
        const int l = lines <= 0 ? 3 : std::min(lines, 10);
        s->page_canvas.pan_by(-(l * steps * 16), 0);
      }
      redraw();
      return;
    }
    if (control || alt) {
      if (steps == 0) return;
      const double factor = std::pow(1.1, steps);
      if (factor == 1) return;
      if (s->page_canvas.zoom_by(factor, x, y)) {
        redraw();
        refresh_menu_state(false);
      }
      return;
    }
    if (s->page_canvas.wheel(x, y, steps * lines * 16, false, shift)) {
      redraw();
      refresh_menu_state(false);
    }
  };
  h.scroll_by = [](double dx, double dy) { current_window_state()->page_canvas.pan_by(dx, dy); };  // 49
  h.zoom_at = [](double factor, double x, double y) { current_window_state()->page_canvas.zoom_by(factor, x, y); };  // 50
  h.pen_input = [](int phase, double, double, double pressure, double tilt_x, double tilt_y, unsigned) {  // 51
    WindowState* s = current_window_state();
    if (phase == 2)
      s->page_canvas.set_pointer_details(1.0, 0, 0, 0);
    else
      s->page_canvas.set_pointer_details(pressure, tilt_x, tilt_y, 2);
  };
  h.drop_files = [](const std::vector<std::string>& paths, double, double) {               // 58
    WindowState* s = current_window_state();
    if (paths.empty() || !s->host || !s->host->has_document()) return false;
    drop_files_on_canvas(paths);
    return true;
  };
  return h;
}
