// Window states: the list, the current record, taking and releasing records, each window's
// interaction controller, and the least action bar (its tabs and their tools).
#include "app/shell/window_state.h"

#include <cstring>

#include "app/canvas/host_view.h"
#include "app/shell/recent.h"
#include "app/shell/settings.h"
#include "app/shell/shell.h"
#include "app/shell/tools.h"
#include "app/shell/upper_hooks.h"
#include "foundation/log.h"

namespace {

// A plain pointer into window_state_list(). It stays valid because the functions here only append
// records and never erase them.
WindowState* g_current = nullptr;

// The tools of each action-bar tab, in the bar's order.
const std::vector<std::vector<const char*>>& tab_tools() {
  // A tool's tab number is its row here, so the rows must stay in step with kTabNames: tool_link
  // sits in row 1, which is "Edit".
  static const std::vector<std::vector<const char*>> tabs = {
      {"tool_pdf_annot_select", "tool_pdf_highlight", "tool_pdf_underline", "tool_pdf_strikeout", "tool_pdf_pencil",
       "tool_pdf_square", "tool_pdf_circle", "tool_pdf_line", "tool_pdf_eraser", "tool_pdf_textbox"},
      {"tool_pdf_object", "tool_text", "tool_link"},
      {"tool_pdf_fill_select", "tool_note"},
      {"tool_pdf_read_select"},
      {"tool_hand", "tool_zoom"},
  };
  return tabs;
}

// select_tab stores these names and restore_tab looks them up, so renaming one makes a previously
// stored name fall back to tab 0.
constexpr const char* kTabNames[] = {"Annotate", "Edit", "Fill & Sign", "Export", "Zoom"};

}  // namespace

namespace veloui {

const char* action_bar_tab_name(int tab) { return kTabNames[tab >= 1 && tab <= 4 ? tab : 0]; }

// Rows are searched in order and the first match wins. The out pointer may be null when only the
// answer matters, and it is left untouched when no row matches.
bool action_bar_tab_of_tool(const std::string& tool_id, int* tab) {
  const auto& tabs = tab_tools();
  for (std::size_t t = 0; t < tabs.size(); ++t)
    for (const char* id : tabs[t])
      if (tool_id == id) {
        if (tab) *tab = int(t);
        return true;
      }
  return false;
}

// An index outside 0 to 4 is ignored, like the current one. When the select_actionbar_tab hook is
// set, it replaces the deselecting, the assignment and the stored name below, and only the chrome
// refresh is still done here.
void ActionBarState::select_tab(int tab) {
  if (tab < 0 || tab > 4 || tab == current_tab) return;
  if (const auto& model = shell_upper_hooks().select_actionbar_tab) {
    model(*this, tab);
    if (velowinui::shell_is_up()) velowinui::refresh_chrome();
    return;
  }
  dispatch_command("x_deselect_all");
  current_tab = tab;
  write_registry_utf8("velo_actionbar_tab", action_bar_tab_name(tab));
  if (velowinui::shell_is_up()) velowinui::refresh_chrome();
}

// Turns the stored name back into its index, so "Export" gives 3; a name that matches none gives
// 0. The load_actionbar_tab hook, when set, replaces the whole lookup.
void ActionBarState::restore_tab() {
  if (const auto& model = shell_upper_hooks().load_actionbar_tab) {
    model(*this);
    return;
  }
  const std::string name = read_registry_utf8("velo_actionbar_tab", "Annotate");
  for (int t = 0; t < 5; ++t)
    if (name == kTabNames[t]) {
      current_tab = t;
      return;
    }
  current_tab = 0;
}

}  // namespace veloui

bool controller_text_editing(const PdfCanvasController& c) {
  return c.typing_active || c.text_box.editing || c.field_editor.active;
}

std::vector<std::unique_ptr<WindowState>>& window_state_list() {
  // Never destroyed: a record outlives every window that points at it, also when exit() runs
  // with windows open (the toolkit's own on a lost display), whose static teardown would
  // otherwise free the records first.
  static auto* list = new std::vector<std::unique_ptr<WindowState>>;
  return *list;
}

WindowState* current_window_state_if_any() { return g_current; }

// Lets code use a record before any window has taken one. The new record keeps in_use false, so
// acquire_window_state later adopts it, with whatever was set in it, instead of adding a second.
WindowState* current_window_state() {
  if (!g_current) {
    auto& list = window_state_list();
    list.push_back(std::make_unique<WindowState>());
    g_current = list.back().get();
    g_current->window_id = std::int32_t(list.size());
  }
  return g_current;
}

// Null is ignored, so once a record is current there is always a current one.
void make_current(WindowState* state) {
  if (!state) return;
  g_current = state;
  // The page pictures follow the current window's document.
  if (state->host_view) bind_scene_seams();
}

// Takes the first record whose in_use is unset. release_window_state leaves that flag set, so a
// closed window's record is passed over here.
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

// Takes the record's parts down but leaves the record in the list, so hooks and windows that still
// point at it find closed set and null members rather than freed memory.
void release_window_state(void* p) {
  WindowState* s = static_cast<WindowState*>(p);
  if (!s) return;
  s->closed = true;
  s->hwnd = velowinui::kNoWindow;
  // The canvas holds a plain pointer to the controller, so it is cleared before the controller is
  // destroyed.
  s->page_canvas.controller = nullptr;
  s->controller.reset();
  s->host_view = nullptr;
  // The hook gets the host's address while the host still exists; after the reset below that
  // address would dangle.
  if (s->host && shell_upper_hooks().page_thumbnails_forget_host) shell_upper_hooks().page_thumbnails_forget_host(s->host.get());
  s->host.reset();
  s->document_path.clear();
  rebuild_window_menu();
}

std::function<void(PdfCanvasController::Hooks&)>& controller_hooks_extension() {
  static std::function<void(PdfCanvasController::Hooks&)> extend;
  return extend;
}

// The lambdas that capture s hold a plain pointer, which works because records live to the end of
// the process. They read the record when called, so a changed zoom, dpi or host view needs no new
// hooks.
PdfCanvasController::Hooks controller_hooks(WindowState* s) {
  PdfCanvasController::Hooks h;
  h.document = [s]() -> velo::Document* { return s->host_view ? s->host_view->document_for_tools() : nullptr; };
  // The controller knows tools by its own names; the window keeps the shell's ids.
  h.current_tool = [s] {
    // The first call fetches the stored id, or tool_hand when there is none, and keeps it in the
    // record; later calls skip the registry.
    if (s->current_tool.empty()) s->current_tool = read_registry_utf8("velo_current_tool", "tool_hand");
    return tool_name_for_id(s->current_tool);
  };
  h.set_tool = [s](const std::string& name) {
    // The calls below name no window, so a request from a window that is not current is dropped.
    if (s != current_window_state()) return;
    // The controller asks in its own vocabulary; a tool this window does not offer (the end of
    // a zoom marquee asks for "select") leaves the current one, which the action bar shows.
    const std::string id = tool_id_for_name(name);
    if (!is_available_tool(id)) return;
    set_current_tool(id);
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
  // Zoom is a percentage and 96 dpi counts as scale 1, so zoom 200 at 192 dpi gives 2 * 2 = 4.
  h.view_scale = [s] { return s->page_canvas.zoom / 100 * (s->dpi / 96); };
  h.ui_scale = [s] { return s->dpi / 96; };
  h.visible_doc_rect = [s] {
    const gfx::Rect r = s->page_canvas.visible_doc_rect();
    return CanvasRect{r.x0, r.y0, r.width(), r.height()};
  };
  h.visible_pages = [s] { return s->page_canvas.pages_shown(); };
  h.request_redraw = [] { redraw(); };
  h.animation_changed = [] { update_animation_timer(); };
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
    // Without rectangles the page itself is the target; otherwise only the first rectangle is
    // brought into view.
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
  // Runs after the members above are filled, so an extension can replace them as well as add its
  // own.
  if (const auto& extend = controller_hooks_extension()) extend(h);
  return h;
}

// Takes effect the next time controller_hooks runs; hooks made earlier are not changed, so set it
// before install_canvas_controller.
void set_controller_hooks_extension(std::function<void(PdfCanvasController::Hooks&)> extend) {
  controller_hooks_extension() = std::move(extend);
}

void install_canvas_controller() {
  WindowState* s = current_window_state();
  // Assigning the new controller destroys the old one, so the canvas lets go of the old pointer
  // first.
  s->page_canvas.controller = nullptr;
  s->controller = std::make_unique<PdfCanvasController>(controller_hooks(s));
  s->page_canvas.controller = s->controller.get();
}

// Works on the current record, so the window's own record must already be current, as
// acquire_window_state leaves it. The host gets its page display only after it is installed and
// load_view_preferences has run.
void init_window_state() {
  WindowState* s = current_window_state();
  install_window_document_host();
  load_view_preferences();
  if (s->host)
    s->host->set_page_display(s->page_canvas.display_mode == veloui::PageCanvas::kFacing, s->page_canvas.facing_cover);
  install_canvas_controller();
  install_window_seams();
  s->action_bar.restore_tab();
}
