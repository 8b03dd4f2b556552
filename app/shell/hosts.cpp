// Document hosts, canvas seams and the hook records of the action bar, status bar and welcome
// screen. Every hook asks for the current window when it runs, so the process-wide copies serve
// every window.
#include "app/shell/hosts.h"

#include <climits>
#include <cmath>

#include "app/canvas/host_view.h"
#include "app/canvas/page_pictures.h"
#include "app/canvas/page_prefetch.h"
#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/dialog_host.h"
#include "app/dialogs/dialog_model.h"
#include "app/dialogs/file_dialog.h"
#include "app/exchange/engine/import.h"
#include "app/shell/dumps.h"
#include "app/shell/opening.h"
#include "app/shell/recent.h"
#include "app/shell/samples.h"
#include "app/shell/shell.h"
#include "app/shell/tools.h"
#include "app/shell/upper_hooks.h"
#include "foundation/log.h"
#include "foundation/main_thread_queue.h"
#include "foundation/perf_trace.h"
#include "foundation/translations.h"
#include "projection/layout.h"
#include "projection/proxy.h"

namespace {

veloui::StatusBarHost g_status_bar;
veloui::WelcomeShellHooks g_welcome;

veloui::DocumentHost& host_now() { return *veloui::document_host(); }
veloui::PageCanvas& canvas_now() { return current_window_state()->page_canvas; }

bool command_enabled_now(const char* command) {
  const std::string name = command ? command : "";
  if (!command_available(name)) return false;
  return command_menu_enabled(name);
}

}  // namespace

namespace veloui {

void install_welcome_shell_hooks(WelcomeShellHooks&& hooks) {
  g_welcome = std::move(hooks);
  hooks = WelcomeShellHooks{};
}

const WelcomeShellHooks& welcome_shell_hooks() { return g_welcome; }
const StatusBarHost& status_bar_host() { return g_status_bar; }

}  // namespace veloui

void choose_file_and_open() {
  WindowState* s = current_window_state();
  veloui::FileDialogRequest request;
  request.owner = s->hwnd;
  request.filters = veloui::open_dialog_filters();
  // The folder of the document in front: the next file wanted is most often beside it.
  request.folder = veloui::folder_of(s->document_path);
  std::string path;
  bool created = false;
  if (request.pick_open(&path, &created) && !path.empty()) do_open_path(path);
}

void choose_graphic_and_place() {
  WindowState* s = current_window_state();
  if (!s->host || !s->host->has_document()) return;
  veloui::FileDialogRequest request;
  request.owner = s->hwnd;
  request.title = veloui::tr("Choose a graphic to place on the current page");
  request.filters = veloui::graphic_dialog_filters();
  request.folder = veloui::folder_of(s->document_path);
  std::string path;
  bool created = false;
  if (request.pick_open(&path, &created) && !path.empty()) place_graphic_file(path);
}

void install_window_document_host() {
  static const bool provider = [] {
    veloui::set_document_host_provider([]() -> veloui::DocumentHost* {
      WindowState* s = current_window_state_if_any();
      return s && s->host ? s->host.get() : nullptr;
    });
    return true;
  }();
  (void)provider;
  WindowState* s = current_window_state();
  auto owner = std::make_shared<veloui::HostOwner>();
  owner->window = true;
  // The host asks while it works (a password, a yes or no): modal windows that answer at once.
  owner->ask_password = [s](const std::string& file_name, const std::string& message, std::string* password) {
    return velowin::ask_password_window(s->hwnd, file_name, message, password);
  };
  owner->confirm = [s](const veloui::ConfirmRequest& r) {
    auto wide = [](const std::string& t) { return velowinui::to_wide(t); };
    return velowin::run_confirm_window(s->hwnd, wide(r.title), wide(r.heading), wide(r.body), wide(r.confirm_label),
                                       wide(r.cancel_label), true);
  };
  // The question about a file changed on disk. A scripted run answers it as it answers the
  // save-changes question (VELO_SAVE_CHANGES): "save" overwrites, "dontsave" goes to Save As,
  // "cancel" does neither. The window shows the first two, Save As the default: its file dialog
  // can still cancel.
  owner->choose = [s](const veloui::ConfirmRequest& r) {
    velo::log_line(r.title + ": " + r.heading);
    if (const int scripted = velowin::scripted_save_changes_answer()) {
      return scripted == velowin::kSaveChangesSave       ? veloui::kChoseConfirm
             : scripted == velowin::kSaveChangesDontSave ? veloui::kChoseOther
                                                         : veloui::kChoseCancel;
    }
    auto wide = [](const std::string& t) { return velowinui::to_wide(t); };
    return velowin::run_confirm_window(s->hwnd, wide(r.title), wide(r.heading), wide(r.body), wide(r.confirm_label),
                                       wide(r.other_label), true)
               ? veloui::kChoseConfirm
               : veloui::kChoseOther;
  };
  owner->post_model_changed = [s] {
    velowinui::ShellMessage m;
    m.message = model_changed_message();
    velowinui::post_message(s->hwnd, m);
  };
  owner->alive = [s] { return !s->closed; };
  owner->pointer_tables_landed = [s] {
    if (s != current_window_state() || !s->controller) return;
    const bool hovered = s->controller->hover_again();
    // A Select All or text layers waiting for the table are made and drawn now.
    const bool drawn = s->controller->glyph_tables_landed();
    if (hovered) velowinui::refresh_canvas_cursor();
    if (hovered || drawn) redraw();
  };
  owner->shown_position = [s] { return std::int64_t(s->page_canvas.current_page); };
  owner->after_first_frame = [s](std::function<void()> work) {
    if (s->status_summary_ready) return false;
    s->after_first_frame.push_back(std::move(work));
    return true;
  };
  auto host = std::make_unique<veloui::VeloDocumentHost>(owner);
  s->host_view = host.get();
  // The thumbnail worker lets go of the old host before it can be destroyed.
  if (s->host && shell_upper_hooks().page_thumbnails_forget_host) shell_upper_hooks().page_thumbnails_forget_host(s->host.get());
  std::unique_ptr<veloui::DocumentHost> previous = std::move(s->host);
  s->host = std::move(host);
  previous.reset();
  s->page_canvas.host = veloui::canvas_host_view([s]() -> veloui::DocumentHost* { return s->host.get(); },
                                                 [s] { return s->opening_page.get(); });
  s->page_rect_cache_generation = -1;
  s->page_rect_cache.clear();
  bind_scene_seams();
}

veloui::PageCanvas::Band page_band_of(int page) {
  WindowState* s = current_window_state();
  veloui::PageCanvas::Band band;
  if (page < 0 || !s->host || !s->host->has_document()) {
    s->page_rect_cache_generation = -1;
    return band;
  }
  // The one page's: a long document's every rectangle is not made for the pages in view.
  veloui::DocumentHost::PageRect r;
  if (s->host->page_rect(page, &r) && r.width > 0 && r.height > 0) band = {r.x, r.y, r.width, r.height, true};
  return band;
}

void install_window_seams() {
  veloui::PageCanvas& canvas = current_window_state()->page_canvas;
  canvas.visible_area = [](double x, double y, double w, double h) { veloui::sync_page_pictures(x, y, w, h); };
  canvas.draw_page = nullptr;
  if (get_env("VELO_CANVAS_RASTER_PAGE").empty()) canvas.draw_page = veloui::draw_page_picture;
  canvas.page_band = [](int page) { return page_band_of(page); };
  if (shell_upper_hooks().show_feedback_palette)
    canvas.overlay_button_pressed = [] {
      if (shell_upper_hooks().show_feedback_palette) shell_upper_hooks().show_feedback_palette();
      refresh_menu_state(false);
    };
  canvas.tooltip = [](const std::string& text) {
    if (velowinui::shell_is_up()) velowinui::set_canvas_tooltip(text);
  };
  install_hosts();
}

void install_hosts() {
  WindowState* s = current_window_state();
  veloui::ActionBarHooks bar;
  bar.command_enabled = [](const char* command) { return command_enabled_now(command); };
  bar.run_command = [](const char* command) { dispatch_command(command ? command : ""); };
  bar.tool_usable = [](const char* tool) { return is_available_tool(tool ? tool : ""); };
  bar.select_tool = [](const char* tool) { set_current_tool(tool ? tool : ""); };
  bar.current_tool = [] { return current_tool_id(); };
  bar.pages_sidebar_visible = [] {
    return shell_upper_hooks().pages_sidebar_visible && shell_upper_hooks().pages_sidebar_visible();
  };
  bar.toggle_pages_sidebar = [] {
    if (shell_upper_hooks().toggle_pages_sidebar) shell_upper_hooks().toggle_pages_sidebar();
    refresh_menu_state(false);
  };
  s->action_bar.hooks = std::move(bar);

  veloui::StatusBarHost h;
  h.zoom_percent = [] { return canvas_now().zoom; };
  h.set_zoom_percent = [](double percent) {
    canvas_now().set_zoom(percent);
    redraw();
  };
  h.zoom_to_fit = [] {
    canvas_now().zoom_fit_page();
    redraw();
  };
  h.page_count = [] { return host_now().page_count(); };
  h.current_page = [] { return canvas_now().current_page; };
  h.go_to_page = [](int page) {
    canvas_now().go_to_page(page);
    redraw();
    refresh_menu_state(false);
  };
  h.current_page_size = [] { return canvas_now().page_size_text(); };
  h.tool_label = [] { return current_tool_label(); };
  h.canvas_size_text = [] { return canvas_now().content_size_text(); };
  h.undo_depth = [] { return host_now().undo_depth(); };
  // Both read the fonts report and the signatures, built after the first frame.
  h.substituted_font_count = [] {
    return current_window_state()->status_summary_ready ? host_now().font_count() : 0;
  };
  h.signature_count = [] {
    return current_window_state()->status_summary_ready ? host_now().signature_count() : 0;
  };
  h.signature_state = [] { return host_now().signature_summary(); };
  h.signature_message = [] { return host_now().signature_summary_text(); };
  h.signatures_json = [] { return host_now().signatures_json(); };
  h.signatures_pending = [] { return host_now().signatures_pending(); };
  h.signature_rows = [] {
    std::vector<veloui::SignatureVerdictRow> rows;
    for (const veloui::StringQuad& q : host_now().signature_check_rows()) {
      veloui::SignatureVerdictRow row;
      row.status = q.status;
      row.summary = q.message;
      row.signer = q.signer;
      row.issuer = q.issuer;
      rows.push_back(std::move(row));
    }
    return rows;
  };
  h.substituted_fonts_json = [] { return host_now().fonts_json(); };
  g_status_bar = h;
  s->status_bar_host = std::move(h);

  veloui::WelcomeShellHooks w;
  w.open_dialog = [] { choose_file_and_open(); };
  w.recent_files = [] {
    std::vector<std::u16string> out;
    for (const std::string& p : load_recent_files()) out.push_back(utf8_to_utf16(p));
    return out;
  };
  w.open_path = [](const std::u16string& path) { do_open_path(utf16_to_utf8(path)); };
  w.open_sample = [](const std::string& name) {
    const std::string path = sample_document_path(name.c_str());
    if (!path.empty()) do_open_path(path);
  };
  w.command_available = [](const char* command) { return command_available(command ? command : ""); };
  w.run_command = [](const char* command) { dispatch_command(command ? command : ""); };
  w.make_document_host = []() -> std::unique_ptr<veloui::DocumentHost> { return std::make_unique<veloui::VeloDocumentHost>(); };
  veloui::install_welcome_shell_hooks(std::move(w));
}

void bind_scene_seams() {
  veloui::SceneProviderSeams& seams = veloui::scene_provider_seams();
  auto doc = []() -> velo::Document* {
    WindowState* s = current_window_state();
    return s->host_view ? s->host_view->document_for_tools() : nullptr;
  };
  // Pages are drawn from the scene once something has made it (a tool, a selection, an edit),
  // and from the document's page pictures until then: drawing alone never makes the scene.
  seams.current_scene = [doc]() -> svgscene::Scene* {
    velo::Document* d = doc();
    return d ? d->builtScene() : nullptr;
  };
  seams.node_map = [doc]() -> const veloui::SceneNodeMap* {
    velo::Document* d = doc();
    return d ? d->nodeIdIndexIfAny() : nullptr;
  };
  seams.project_visible = [doc](double x, double y, double w, double h) {
    velo::Document* d = doc();
    if (!d || !d->builtScene()) return false;
    const svgscene::Scene* before = d->builtScene();
    // A page that arrives from the worker draws the frame that splices it.
    if (!d->onPagesArrived) d->onPagesArrived = [] { redraw(); };
    const bool projected = d->bringPagesIntoView(x, y, w, h);
    return projected || d->builtScene() != before;
  };
  seams.page_coming = [doc](int page) {
    velo::Document* d = doc();
    // A page let go of the scene (turned, or scrolled far away) holds its placeholder there until
    // it comes back, asked of the worker yet or not: its placeholder is never drawn as the page.
    const bool let_go = d && d->builtScene() && d->proxy;
    if (!d || (!let_go && !d->pagesComing())) return false;
    WindowState* s = current_window_state();
    veloui::DocumentHost::PageRect r;
    if (!s->host || !s->host->page_rect(page, &r)) return false;
    // The group key "p<record>".
    if (r.id.size() < 2 || r.id[0] != 'p' || r.id.size() > 11) return false;
    long long record = 0;
    for (std::size_t i = 1; i < r.id.size(); ++i) {
      if (r.id[i] < '0' || r.id[i] > '9') return false;
      record = record * 10 + (r.id[i] - '0');
    }
    if (record > INT32_MAX) return false;
    return (let_go && !d->proxy->resident.count(std::int32_t(record))) || d->pageComing(int(record));
  };
  // Asked once an edit for a page whose rasters are kept. Read without the document mutex, which
  // the worker bringing the turned page back holds while it projects it: a page's turn and boxes
  // change only on this thread (an edit, its undo), as the placements do.
  seams.page_shown = [doc](int page, veloui::PageShown* out) {
    velo::Document* d = doc();
    if (!d || !d->pdfDoc || page < 0 || std::size_t(page) >= d->pagePlacements.size()) return false;
    const int record = d->pagePlacements[std::size_t(page)].page;
    if (record < 0 || std::size_t(record) >= d->pdfDoc->model.pages.size()) return false;
    const pdfm::PageRec& rec = d->pdfDoc->model.pages[std::size_t(record)];
    out->turn = rec.rotation >= 0 && rec.rotation < 360 ? rec.rotation : -1;
    out->box = pdfp::page_box(rec);
    return true;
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
  seams.page_groups = [] {
    std::vector<std::string> out;
    WindowState* s = current_window_state();
    if (s->host)
      for (const veloui::DocumentHost::PageRect& r : s->host->page_rects()) out.push_back(r.id);
    return out;
  };
  seams.page_entry = [](int page, std::array<double, 4>* rect, std::string* group) {
    WindowState* s = current_window_state();
    veloui::DocumentHost::PageRect r;
    if (!s->host || !s->host->page_rect(page, &r)) return false;
    *rect = {r.x, r.y, r.width, r.height};
    if (group) *group = r.id;
    return true;
  };
  seams.layout_generation = [] {
    WindowState* s = current_window_state();
    return s->host ? s->host->layout_generation() : std::int64_t{0};
  };
  seams.busy = [doc] {
    velo::Document* d = doc();
    return d && d->isRecordingThumbnail();
  };
  // The delayed redraw: one timer at a time (61818, 80 ms, once).
  seams.retry_later = [] { arm_deferred_tick(); };
  seams.scene_alive = [doc](svgscene::Scene* scene) {
    velo::Document* d = doc();
    return d && scene == d->builtScene();
  };
  // Pages of the scene are drawn on a thread of their own; each one that lands repaints, and the
  // status dump counts it once it is in.
  seams.picture_landed = [] {
    veloui::take_page_pictures();
    redraw();
    write_status_dump();
  };
  // Pages without a scene picture are drawn from their rasters, which the document makes at a
  // power of two of the scale asked: asked at the power at or above the screen's scale, a raster
  // is only ever made smaller on screen, so text stays as sharp as the scene draws it.
  static const auto raster_scale = [](float scale) {
    const double asked = scale > 0 && std::isfinite(scale) ? double(scale) : 1.0;
    return float(std::exp2(std::ceil(std::log2(asked) - 1e-9)));
  };
  // Page 1 standing in for the start's document while it is read has its image only.
  static const auto standing_in = []() -> const veloui::CanvasStandIn* {
    WindowState* s = current_window_state_if_any();
    return s && s->opening_page && !(s->host && s->host->has_document()) ? s->opening_page.get() : nullptr;
  };
  veloui::set_canvas_page_image([](int page, float scale) -> gfx::ImagePtr {
    if (const veloui::CanvasStandIn* in = standing_in())
      return veloui::stand_in_image(*in, page, raster_scale(scale), nullptr);
    return veloui::document_host()->page_image(page, raster_scale(scale));
  });
  // A frame takes only the rasters made already; a shown page's that it missed is made on the
  // prefetch thread, whose landing repaints through the window's queue.
  veloui::set_canvas_ready_page_image([](int page, float scale, bool* exact) -> gfx::ImagePtr {
    if (const veloui::CanvasStandIn* in = standing_in()) {
      // Told once a frame has it: what a test of the stand-in waits for.
      static const veloui::CanvasStandIn* told = nullptr;
      if (page == 0 && told != in) {
        told = in;
        velo::perf_record("opening page: drawn in the document's place", 0, nullptr);
      }
      return veloui::stand_in_image(*in, page, raster_scale(scale), exact);
    }
    return veloui::document_host()->ready_page_image(page, raster_scale(scale), exact);
  });
  // An open dialog's page preview (Crop Pages) waits for a raster too.
  veloui::set_page_prefetch_landed([] {
    veloui::post_to_main_thread([] {
      redraw();
      velowin::dialog_refresh();
    });
  });
  // The next pages' rasters, made ahead at the scale the frame asks them at; the thread ends
  // with the thumbnails' (a job must not run while the process's statics go).
  static const bool stop_at_exit = (register_app_exit_step(5,
                                                          [] {
                                                            veloui::stop_page_pictures();
                                                            veloui::stop_page_prefetch();
                                                          }),
                                     true);
  (void)stop_at_exit;
  veloui::set_canvas_page_prefetch([](int page, float scale) {
    return veloui::document_host()->page_image_job(page, raster_scale(scale));
  });
}
