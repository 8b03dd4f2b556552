// The navigation palettes joined to the framework and the shell.
#include "app/palettes/pages_install.h"

#include "app/palettes/bookmarks_palette.h"
#include "app/palettes/doc_info_palette.h"
#include "app/palettes/organize_grid.h"
#include "app/palettes/pages_sidebar.h"
#include "app/palettes/performance_palette.h"
#include "app/palettes/registry.h"
#include "app/palettes/separations_palette.h"
#include "app/palettes/tags_palette.h"
#include "app/palettes/thumbnail_worker.h"
#include "app/shell/dispatch.h"
#include "app/shell/organize.h"
#include "app/shell/providers.h"
#include "app/shell/settings.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include <cmath>
#include <cstdlib>

#include "app/frame/elements.h"
#include "app/frame/frame.h"
#include "foundation/json.h"
#include "foundation/main_thread_queue.h"
#include "foundation/seams.h"

namespace veloui {

namespace {

// The palettes' dump once the step that changed the grid's marks is done: a step changes them a
// few times (the selection, then the focus), and each write holds every palette's contents (the
// pages of a long document among them).
void write_content_dump_after_this_step() {
  static bool posted = false;
  if (posted || !std::getenv("VELO_PALETTE_CONTENT_DUMP")) return;
  posted = true;
  post_to_main_thread([] {
    posted = false;
    palettes_write_content_dump();
  });
}

// The shell's grid shows what the model holds.
void push_organize_marks(::OrganizeGrid& shell_grid) {
  const OrganizeGrid& m = organize_selection();
  shell_grid.selected = m.selection;
  shell_grid.anchor = m.focus;
  shell_grid.hover = m.drop_target;
  if (shell_grid.hooks.show_marks) shell_grid.hooks.show_marks();
  write_content_dump_after_this_step();
}

void open_organize_model(::OrganizeGrid& g) {
  OrganizeGrid& m = organize_selection();
  const OrganizeGridHooks& h = g.hooks;
  ::OrganizeGrid* grid = &g;
  m.page_count = h.page_count;
  m.current_page = h.current_page;
  m.initial_selection = h.selection;
  m.selection_changed = h.set_selection;
  m.changed = [grid] { push_organize_marks(*grid); };
  m.reveal_page = h.go_to_page;
  m.go_to_page = h.open_page;
  m.close = h.close;
  m.rotate = h.rotate;
  m.duplicate = h.duplicate;
  m.extract = [grid](const std::vector<int>&) {
    if (grid->hooks.extract) grid->hooks.extract();
  };
  m.insert_from_file = h.insert_from_file;
  m.move = h.move_pages;
  m.columns = g.columns;
  m.rows = g.rows;
  m.reset();
  push_organize_marks(g);
}

// The grid's page cells on the screen, pixels, while Organize Pages is open (for scripted runs):
// those of the rows the canvas shows, from the page `*from` (0-based); a long document's other
// cells are neither asked for nor written.
std::string organize_cells_json(int* from) {
  std::string out;
  *from = 0;
  WindowState* w = current_window_state_if_any();
  if (!organize_session() || !w || !w->page_canvas.host.page_rect || !w->page_canvas.host.page_count) return out;
  const veloui::PageCanvas& canvas = w->page_canvas;
  double width = 0, height = 0;
  velowinui::canvas_size(&width, &height);
  const veloui::ViewPoint near = canvas.view_to_doc(0, 0), far = canvas.view_to_doc(width, height);
  const auto rect_of = [&canvas](int page, double* y, double* h) {
    veloui::CanvasPageRect r;
    if (!canvas.host.page_rect(page, &r)) return false;
    *y = r.y;
    *h = r.height;
    return true;
  };
  const auto [first, last] =
      organize_rows_in_view(canvas.host.page_count(), std::min(near.y, far.y), std::max(near.y, far.y), rect_of);
  double scale = velowinui::canvas_scale();
  if (!(scale > 0)) scale = 1.0;
  double ox = 0, oy = 0;
  velowinui::canvas_origin_in_window(&ox, &oy);
  int sx = 0, sy = 0;
  velowinui::client_origin_on_screen(&sx, &sy);
  *from = std::max(first, 0);
  for (int page = first; page <= last; ++page) {
    veloui::CanvasPageRect r;
    if (!canvas.host.page_rect(page, &r)) break;
    const veloui::ViewPoint a = canvas.doc_to_view(r.x, r.y);
    const veloui::ViewPoint b = canvas.doc_to_view(r.x + r.width, r.y + r.height);
    const long x0 = std::lround((ox + a.x) * scale) + sx, y0 = std::lround((oy + a.y) * scale) + sy;
    const long x1 = std::lround((ox + b.x) * scale) + sx, y1 = std::lround((oy + b.y) * scale) + sy;
    out += (out.empty() ? "[" : ",[") + std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1 - x0) +
           "," + std::to_string(y1 - y0) + "]";
  }
  return out;
}

std::string organize_dump_json() {
  const OrganizeGrid& m = organize_selection();
  int from = 0;
  const std::string cells = organize_cells_json(&from);
  std::string sel;
  for (int p : m.selection) sel += (sel.empty() ? "" : ",") + std::to_string(p + 1);
  const bool open = organize_session() != nullptr;
  return std::string("{\"open\":") + (open ? "true" : "false") + ",\"columns\":" + std::to_string(m.columns) +
         ",\"selection\":[" + sel + "],\"focus\":" + std::to_string(m.focus + 1) +
         ",\"drop_target\":" + std::to_string(m.drop_target) + ",\"status\":\"" +
         velowin::json_escape(open ? m.status_text() : std::string()) + "\",\"cells_from\":" + std::to_string(from + 1) +
         ",\"cells\":[" + cells + "]}";
}

void install_organize_model() {
  OrganizeGridModel& model = organize_grid_model();
  model.opened = open_organize_model;
  model.handle_key = [](::OrganizeGrid& g, int vk, bool shift, bool ctrl, bool alt) {
    OrganizeGrid& m = organize_selection();
    m.columns = g.columns;
    m.rows = g.rows;
    return m.key_down(vk, shift, ctrl, alt);
  };
  model.selection_text = [](const ::OrganizeGrid&) { return organize_selection().status_text(); };
  model.click = [](::OrganizeGrid&, int page, bool shift, bool ctrl) { organize_selection().click(page, shift, ctrl); };
  model.drag_over = [](::OrganizeGrid&, int index) { organize_selection().set_drop_target(index); };
  model.drop = [](::OrganizeGrid&, int from_page, int index) {
    OrganizeGrid& m = organize_selection();
    m.set_drop_target(-1);
    m.move_pages_to(m.target_pages(from_page), index);
  };
  model.command_enabled = [](const ::OrganizeGrid&, int index) {
    const auto& table = organize_commands();
    return index >= 0 && index < int(table.size()) && organize_selection().bar_command_enabled(table[std::size_t(index)]);
  };
  model.run_command = [](::OrganizeGrid&, int index) {
    const auto& table = organize_commands();
    if (index >= 0 && index < int(table.size()) && organize_selection().bar_command_enabled(table[std::size_t(index)]))
      organize_selection().run_bar_command(index);
  };
  model.closed = [](::OrganizeGrid&) { organize_selection().clear(); };
  ShellProviders& p = shell_providers();
  p.organize_context_items = [](int page) {
    std::vector<::OrganizeMenuItem> out;
    for (const veloui::OrganizeMenuItem& item : organize_selection().context_menu(page))
      out.push_back(::OrganizeMenuItem{item.label, item.separator, item.id});
    return out;
  };
  p.organize_run_context_item = [](int page, int command) { organize_selection().run_menu_command(page, command); };
  add_content_dump_member("organize", organize_dump_json);
  // The grid's cells are laid out by the frames after it opens (and after every change of the
  // window's size): the dump follows the frames of the active window.
  velowinui::add_frame_refresher([] {
    static std::string written;
    if (!std::getenv("VELO_PALETTE_CONTENT_DUMP")) return;
    const velowinui::WindowId active = velowinui::active_window_id();
    if (active != velowinui::kNoWindow && active != velowinui::current_window_id()) return;
    std::string now = organize_dump_json();
    if (now == written) return;
    written = std::move(now);
    palettes_write_content_dump();
  });
}

void refresh_strips() {
  pages_palette_instance().strip.refresh();
  pages_sidebar::view().refresh();
  if (pages_sidebar::current().pane.repaint) pages_sidebar::current().pane.repaint();
}

void install_pages_hooks() {
  ShellUpperHooks& up = shell_upper_hooks();
  up.pages_sidebar_visible = pages_sidebar::visible;
  up.toggle_pages_sidebar = pages_sidebar::toggle;
  up.pages_sidebar_suppressed = pages_sidebar::suppressed;
  up.pages_sidebar_suppress = pages_sidebar::set_suppressed;
  up.pages_sidebar_width = [] { return pages_sidebar::state().shown_width; };
  up.pages_sidebar_selection = [] { return pages_sidebar::view().selection.pages(); };
  up.pages_palette_selection = [] {
    PagesPalette& p = pages_palette_instance();
    return p.visible ? p.strip.selection.pages() : std::vector<int>();
  };
  up.pages_sidebar_selects = [](int page_count) { return pages_sidebar::view().selection.selects_below(page_count); };
  up.pages_palette_selects = [](int page_count) {
    PagesPalette& p = pages_palette_instance();
    return p.visible && p.strip.selection.selects_below(page_count);
  };
  up.clear_page_selections = [] {
    for (PageThumbnailStrip* strip : {&pages_sidebar::view(), &pages_palette_instance().strip}) {
      strip->selection.clear();
      strip->anchor = -1;
    }
    organize_selection().set_selection({});
  };
  up.page_thumbnails_quiesce = page_thumbnails_quiesce;
  up.page_thumbnails_forget_host = page_thumbnails_forget_host;
  set_page_thumbnails_reset_listener(refresh_strips);
  add_palette_reload(page_thumbnails_reload);
}

// The room a fitted page keeps from the view's edges, in device pixels.
constexpr double kFitMargin = 8;

// The canvas's view and the current page's rectangle, in layout units; false when either is
// unknown or `page` is not the current page (the view is measured from the current page).
bool measure_bookmark_view(const veloui::PageCanvas& canvas, int page, CanvasViewport* view, PageBox* box) {
  veloui::PageCanvas::Region region;
  if (page < 0 || page != canvas.current_page || !canvas.host.page_rects || !canvas.visible_page_region(&region))
    return false;
  const std::vector<veloui::CanvasPageRect> rects = canvas.host.page_rects();
  if (page >= int(rects.size())) return false;
  const veloui::CanvasPageRect& r = rects[std::size_t(page)];
  *view = CanvasViewport{region.x, region.y, region.width, region.height, region.scale};
  *box = PageBox{r.x, r.y, r.width, r.height};
  return true;
}

// The seams' hooks the command layer has not filled, from the shell's own commands and canvas.
void fill_missing_seams() {
  PaletteShellSeams& ui = ui_state();
  if (!ui.current_page) ui.current_page = [] { return current_window_state()->page_canvas.current_page; };
  if (!ui.go_to_page)
    ui.go_to_page = [](int page) {
      current_window_state()->page_canvas.go_to_page(page);
      show_page_jump();
    };
  if (!ui.run_command) ui.run_command = run_command_by_name;
  if (!ui.command_enabled) ui.command_enabled = command_can_run;
  if (!ui.command_checked) ui.command_checked = command_checked;
  if (!ui.request_redraw) ui.request_redraw = redraw;
  if (!ui.current_view_dest)
    ui.current_view_dest = [] {
      BookmarkDest dest;
      const veloui::PageCanvas& canvas = current_window_state()->page_canvas;
      CanvasViewport view;
      PageBox box;
      if (measure_bookmark_view(canvas, canvas.current_page, &view, &box))
        bookmark_destination_from_view(view, box, canvas.current_page, &dest);
      return dest;
    };
  if (!ui.go_to_dest)
    ui.go_to_dest = [](const BookmarkDest& dest) {
      WindowState* state = current_window_state();
      if (!state) return;
      veloui::PageCanvas& canvas = state->page_canvas;
      CanvasViewport view;
      PageBox box;
      if (!measure_bookmark_view(canvas, dest.page, &view, &box)) return;
      bool changed = false;
      double percent = 0;
      // A fit asks for the page (or its width or height) whole: it is measured against the view
      // less a margin all round, and again once the new zoom has shown or hidden a scroll bar,
      // which narrows the view it was measured against.
      const bool fit = dest.mode == "Fit" || dest.mode == "FitB" || dest.mode == "FitH" || dest.mode == "FitBH" ||
                       dest.mode == "FitV" || dest.mode == "FitBV";
      const auto inset = [fit](CanvasViewport v) {
        if (!fit || !(v.zoom > 0)) return v;
        const double m = kFitMargin / v.zoom;
        if (v.width > 4 * m && v.height > 4 * m) {
          v.x += m;
          v.y += m;
          v.width -= 2 * m;
          v.height -= 2 * m;
        }
        return v;
      };
      for (int round = 0; round < 3 && bookmark_destination_zoom(dest, inset(view), box, &percent); ++round) {
        canvas.set_zoom(percent);
        changed = true;
        velowinui::settle_canvas();
        // The zoom about the view's middle may have made the other page of a spread current.
        canvas.current_page = dest.page;
        if (!measure_bookmark_view(canvas, dest.page, &view, &box)) {
          redraw();
          return;
        }
        if (!fit) break;
      }
      double dx = 0, dy = 0;
      if (bookmark_destination_scroll(dest, view, box, &dx, &dy))
        changed = canvas.scroll_to(canvas.scroll_x - dx, canvas.scroll_y - dy) || changed;
      // The destination's page is the one the view is about, whichever page of its row the
      // view's middle is nearer.
      if (canvas.current_page != dest.page && dest.page >= 0 && dest.page < canvas.page_count()) {
        canvas.current_page = dest.page;
        changed = true;
      }
      if (!changed) return;
      show_page_jump();
    };
}

// The palette's Edit button runs the passwords-and-permissions command (app/main gives the
// Document Info command its dialog).
void bind_document_info() {
  doc_info_palette_instance().model.edit_hook = [] {
    run_command_by_name("x_document_permissions");
    return false;
  };
}

// The performance palette is no toggle of the framework's table: the shell's toggle reaches it
// by its command.
void install_performance_toggle() {
  ShellProviders& p = shell_providers();
  auto state = p.palette_toggle_state;
  p.palette_toggle_state = [state](const std::string& command, bool* shown) {
    if (command == "x_toggle_performance_palette") {
      PerformancePalette* palette = performance_palette();
      if (!palette) return false;
      *shown = palette->window() && palette->window()->shown();
      return true;
    }
    return state ? state(command, shown) : false;
  };
  auto toggle = p.toggle_palette;
  p.toggle_palette = [toggle](const std::string& command) {
    if (command == "x_toggle_performance_palette") {
      if (PerformancePalette* palette = performance_palette()) palette->toggle_visible();
      return;
    }
    if (toggle) toggle(command);
  };
}

void navigation_ready() {
  if (render_compare_tools()) create_performance_palette();
  pages_sidebar::init([] {
    redraw();
    refresh_menu_state(false);
  });
  fill_missing_seams();
  // Until a pages pane attaches, a finished thumbnail repaints the Pages palette (thread-safe).
  if (!pages_sidebar::current().pane.repaint)
    set_page_thumbnail_callback(page_thumbnails(),
                                [] { post_to_main_thread([] { pages_palette_instance().invalidate(); }); });
}

}  // namespace

void install_navigation_palettes() {
  set_palette_accessor("x_toggle_pages_palette", [] { return static_cast<Palette*>(&pages_palette_instance()); });
  set_palette_accessor("x_toggle_bookmarks_palette", [] { return static_cast<Palette*>(&bookmarks_palette_instance()); });
  add_palette_reload(reload_bookmarks_palette);
  set_palette_accessor("x_toggle_tags_palette", [] { return static_cast<Palette*>(&tags_palette_instance()); });
  add_palette_reload(reload_tags_palette);
  set_palette_accessor("x_toggle_doc_info_palette", [] { return static_cast<Palette*>(&doc_info_palette_instance()); });
  add_palette_reload(doc_info_palette_refresh);
  set_palette_accessor("x_toggle_separations_palette", [] { return static_cast<Palette*>(&separations_palette_instance()); });
  add_palette_reload(separations_palette_refresh);
  install_pages_hooks();
  install_organize_model();
  install_performance_toggle();
  // Before the palettes' own creation step (order 20), so their first reads find the seams.
  register_window_ready_step(19, navigation_ready);
  add_command_wiring(bind_document_info);
  register_app_exit_step(5, [] {
    page_thumbnails_shutdown();
    pages_sidebar::shutdown();
  });
}

}  // namespace veloui
