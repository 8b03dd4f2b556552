// The first menu bar: File (Close Window, Quit), View (zoom, page display) and Go (pages), with
// their accelerators, until the full command set replaces it. Commands are named as the command
// registry names them, so the mirror, the dumps and the glyph table read them alike.
#include <array>

#include "app/shell/shell.h"

namespace {

// A menu pick, a Control key or another part of the shell ends in a command name from one table,
// and dispatch_command runs that name on the current window. The same table supplies the menu
// texts and the lookup that turns an id back into a name. The menu bar is built on first use and
// kept for the process; refresh_menu_state grays and checks its items from the current window, and
// dispatch_command calls it after a command has run. A new command therefore needs a row in the
// table, a place in the bar and a branch in dispatch_command.
struct Command {
  std::uint32_t id;
  const char* name;
  const char* title;
  const char* accel;
};

// Ids must stay clear of 31000 to 31999, which run_menu_command takes for windows. An accel may be
// empty but not null, since item() reads its first character.
constexpr Command kCommands[] = {
    {101, "performClose:", "Close Window", "Ctrl+W"},
    {102, "terminate:", "Quit Velomark", "Ctrl+Q"},
    {201, "x_zoom_in", "Zoom In", "Ctrl+="},
    {202, "x_zoom_out", "Zoom Out", "Ctrl+-"},
    {203, "x_actual_size", "Actual Size", "Ctrl+0"},
    {204, "x_zoom_fit", "Zoom to Fit", ""},
    {211, "x_set_page_display:single", "Single Page", ""},
    {212, "x_set_page_display:continuous", "Continuous", ""},
    {213, "x_set_page_display:facing", "Facing Pages", ""},
    {301, "x_first_page", "First Page", "Home"},
    {302, "x_prev_page", "Previous Page", ""},
    {303, "x_next_page", "Next Page", ""},
    {304, "x_last_page", "Last Page", "End"},
};

// The pointer leads into the constant table and stays valid for the whole run. An id without a row
// gives null, which callers must test.
const Command* command_of(std::uint32_t id) {
  for (const Command& c : kCommands)
    if (c.id == id) return &c;
  return nullptr;
}

velowinui::MenuItem item(std::uint32_t id) {
  velowinui::MenuItem i;
  const Command* c = command_of(id);
  i.id = id;
  // A tab parts the title from the shortcut: 101 gives "Close Window", a tab and "Ctrl+W", while
  // 204 gives "Zoom to Fit" alone.
  i.text = c ? std::string(c->title) + (c->accel[0] ? std::string("\t") + c->accel : std::string()) : std::string();
  return i;
}

velowinui::MenuModel& menu_bar() {
  static velowinui::MenuModel bar = [] {
    velowinui::MenuModel m;
    auto file = m.append_submenu("&File");
    file->append(item(101));
    file->append_separator();
    file->append(item(102));
    auto view = m.append_submenu("&View");
    for (std::uint32_t id : {201u, 202u, 203u, 204u}) view->append(item(id));
    view->append_separator();
    for (std::uint32_t id : {211u, 212u, 213u}) view->append(item(id));
    auto go = m.append_submenu("&Go");
    for (std::uint32_t id : {301u, 302u, 303u, 304u}) go->append(item(id));
    // Left empty here; rebuild_window_menu fills it and finds it by this label, so the two must
    // change together.
    m.append_submenu("&Window");
    return m;
  }();
  return bar;
}

// The close is posted, not carried out here, so dispatch_command can still use the window's state
// after asking for it.
void post_close(velowinui::WindowId id) {
  velowinui::ShellMessage m;
  m.message = velowinui::WM_CLOSE;
  velowinui::post_message(id, m);
}

// The mode goes to the canvas and the host before the layout is reset, so that the new layout is
// made from it; the settings are stored last, from the canvas as it then stands.
void set_display(std::int32_t mode) {
  WindowState* s = current_window_state();
  s->page_canvas.set_page_display(mode);
  if (s->host) s->host->set_page_display(mode == veloui::PageCanvas::kFacing, s->page_canvas.facing_cover);
  s->page_canvas.reset_layout(true);
  veloui::store_display_settings(s->page_canvas);
}

// The Window menu lists the open windows (31000 + window id).
void rebuild_window_menu() {
  velowinui::MenuModel& bar = menu_bar();
  for (const velowinui::MenuItem& top : bar.items()) {
    if (!top.submenu || velowinui::clean_menu_label(top.text) != "Window") continue;
    velowinui::MenuModel fresh;
    for (const auto& s : window_state_list()) {
      if (s->closed || !s->in_use || s->window_id <= 0) continue;
      velowinui::MenuItem i;
      // Window 3 gets id 31003, and run_menu_command subtracts 31000 to get back to it.
      i.id = 31000 + std::uint32_t(s->window_id);
      i.text = s->document_path.empty() ? "Untitled" : veloui::file_name_of(s->document_path);
      i.checked = s.get() == current_window_state();
      fresh.append(std::move(i));
    }
    // Ids, texts and check marks are compared in order, and an unchanged list leaves the submenu's
    // items alone.
    bool same = fresh.size() == top.submenu->size();
    for (std::size_t k = 0; same && k < fresh.size(); ++k)
      same = fresh.items()[k].id == top.submenu->items()[k].id && fresh.items()[k].text == top.submenu->items()[k].text &&
             fresh.items()[k].checked == top.submenu->items()[k].checked;
    if (same) return;
    top.submenu->clear();
    for (const velowinui::MenuItem& i : fresh.items()) top.submenu->append(i);
  }
}

}  // namespace

const velowinui::MenuModel* shell_menu_bar() {
  // The static's initializer runs once, on the first call, so asking for the bar again does not
  // install the lookup a second time.
  static const bool lookup_installed = [] {
    velowinui::MenuCommandLookup lookup;
    lookup.name = [](std::uint32_t id) {
      const Command* c = command_of(id);
      return c ? std::string(c->name) : std::string();
    };
    lookup.labels = [](std::uint32_t id, std::string* title, std::string* accel) {
      const Command* c = command_of(id);
      if (!c) return false;
      if (title) *title = c->title;
      if (accel) *accel = c->accel;
      return true;
    };
    velowinui::set_menu_command_lookup(std::move(lookup));
    return true;
  }();
  (void)lookup_installed;
  return &menu_bar();
}

// Returns false, with nothing redrawn, for an unknown name and for a page or zoom command without
// a document. Closing and quitting are tested before the document check because they must work in
// an empty window too.
bool dispatch_command(const std::string& name) {
  WindowState* s = current_window_state();
  veloui::PageCanvas& canvas = s->page_canvas;
  const bool has_document = s->host && s->host->has_document();
  if (name == "performClose:") {
    post_close(velowinui::current_window_id());
  } else if (name == "terminate:") {
    for (velowinui::WindowId id : velowinui::window_ids()) post_close(id);
  } else if (!has_document) {
    return false;
  } else if (name == "x_zoom_in") {
    canvas.zoom_in();
  } else if (name == "x_zoom_out") {
    canvas.zoom_out();
  } else if (name == "x_actual_size") {
    canvas.actual_size();
  } else if (name == "x_zoom_fit") {
    canvas.zoom_fit_page();
  } else if (name == "x_set_page_display:single") {
    set_display(veloui::PageCanvas::kSingle);
  } else if (name == "x_set_page_display:continuous") {
    set_display(veloui::PageCanvas::kContinuous);
  } else if (name == "x_set_page_display:facing") {
    set_display(veloui::PageCanvas::kFacing);
  } else if (name == "x_first_page") {
    canvas.go_to_page(0);
  } else if (name == "x_prev_page") {
    // Pages count from 0, as the first-page branch shows, so the page before page 3 on screen is
    // index 1.
    canvas.go_to_page(canvas.current_page - 1);
  } else if (name == "x_next_page") {
    canvas.go_to_page(canvas.current_page + 1);
  } else if (name == "x_last_page") {
    canvas.go_to_last_page();
  } else {
    return false;
  }
  redraw();
  refresh_menu_state(false);
  return true;
}

void run_menu_command(unsigned id) {
  if (id >= 31000 && id <= 31999) {
    const std::int32_t window = std::int32_t(id - 31000);
    // The window may have closed since the menu listed it; its id is then ignored.
    if (velowinui::window_exists(window)) velowinui::focus_window(window);
    return;
  }
  if (const Command* c = command_of(id)) dispatch_command(c->name);
}

bool filter_shell_message(velowinui::ShellMessage* m) {
  if (m->message != velowinui::WM_KEYDOWN && m->message != velowinui::WM_SYSKEYDOWN) return false;
  // Alt must be up: keyboards with AltGr report it as Control and Alt together, and characters
  // typed that way are not shortcuts. Shift is not looked at, so Ctrl+Shift with the plus key
  // zooms in as well.
  if (!velowinui::key_down(velowinui::VK_CONTROL) || velowinui::key_down(velowinui::VK_MENU)) return false;
  const int vk = int(m->wparam);
  const char* name = nullptr;
  switch (vk) {
    case 'W':
      name = "performClose:";
      break;
    case 'Q':
      name = "terminate:";
      break;
    case velowinui::VK_OEM_PLUS:
    case velowinui::VK_ADD:
      name = "x_zoom_in";
      break;
    case velowinui::VK_OEM_MINUS:
    case velowinui::VK_SUBTRACT:
      name = "x_zoom_out";
      break;
    case '0':
    case velowinui::VK_NUMPAD0:
      name = "x_actual_size";
      break;
    default:
      return false;
  }
  // Editing text keeps its own Control keys.
  WindowState* s = current_window_state();
  // False hands the key on to the text being edited. This covers W and Q too, so neither closes
  // anything from here during typing.
  if (s->controller && (s->controller->typing_active || s->controller->text_box.editing)) return false;
  dispatch_command(name);
  // The key counts as used even when dispatch_command declined it for want of a document.
  return true;
}

// The argument is ignored; the state is worked out anew from the current window each time.
void refresh_menu_state(bool) {
  WindowState* s = current_window_state();
  velowinui::MenuModel& bar = menu_bar();
  const bool has_document = s->host && s->host->has_document();
  const int pages = has_document ? s->host->page_count() : 0;
  const int page = s->page_canvas.current_page;
  for (const Command& c : kCommands) {
    bool enabled = true;
    const std::string name = c.name;
    // The prefix marks the commands that need a document; the two tests below narrow the result
    // for page moves. With 5 pages and page index 4, 4 + 1 < 5 fails, so Next Page and Last Page
    // are grayed.
    if (name.rfind("x_", 0) == 0) enabled = has_document;
    if (name == "x_first_page" || name == "x_prev_page") enabled = has_document && page > 0;
    if (name == "x_next_page" || name == "x_last_page") enabled = has_document && page + 1 < pages;
    bar.set_grayed(c.id, !enabled);
  }
  const std::int32_t mode = s->page_canvas.display_mode;
  bar.set_checked(211, mode == veloui::PageCanvas::kSingle);
  bar.set_checked(212, mode == veloui::PageCanvas::kContinuous);
  bar.set_checked(213, mode == veloui::PageCanvas::kFacing);
  rebuild_window_menu();
  if (velowinui::shell_is_up()) {
    velowinui::sync_menu_state();
    velowinui::refresh_dynamic_submenus();
  }
}
