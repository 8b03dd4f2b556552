// Organize Pages: opening and closing the grid, its hooks, and the page selection.
#include "app/shell/organize.h"

#include <algorithm>

#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "foundation/log.h"
#include "foundation/translations.h"

namespace {

// Set from the end of organize_open until organize_close, and points at the one static grid of
// organize_grid(), so nothing here frees it. It can be set while another window is in front: ask
// organize_session() before using the grid on the user's behalf.
OrganizeGrid* g_open = nullptr;
// The window whose canvas shows the grid, and its document host's serial: another window in
// front has no grid of its own, and the grid's selection names the owner's pages.
WindowState* g_owner = nullptr;
// Taken when the grid opens. If the owner window later holds a host with another serial,
// owner_in_front() turns false, so the old selection is not applied to other pages.
std::uint64_t g_owner_host = 0;

// Searches the window list by address instead of reading through g_owner, because the owner may
// have been destroyed while its grid was open.
bool owner_alive() {
  for (const std::unique_ptr<WindowState>& w : window_state_list())
    if (w.get() == g_owner) return !w->closed;
  return false;
}

bool owner_in_front() {
  WindowState* s = current_window_state();
  return g_owner && s == g_owner && s->host && s->host->host_serial() == g_owner_host;
}

// One list for the whole process, apart from OrganizeGrid::selected. Closing the grid clears the
// set but not this list, so the next opening starts from what was stored here last.
std::vector<int>& page_selection() {
  static std::vector<int> selection;
  return selection;
}

veloui::PageCanvas& canvas() { return current_window_state()->page_canvas; }

void push_marks(const OrganizeGrid& grid) {
  canvas().set_grid_selection(grid.selected, grid.anchor, grid.hover);
  redraw();
}

int page_count_now() {
  WindowState* s = current_window_state();
  return s->host && s->host->has_document() ? s->host->page_count() : 0;
}

// Hands the result back unchanged, so that move_to can tell a refused move from one that was made.
bool after_change(bool ok) {
  if (ok) sync_ui_with_document(true);
  return ok;
}

// The set iterates in ascending order without duplicates, and move_to counts on that order.
std::vector<int> sorted(const std::set<int>& pages) { return std::vector<int>(pages.begin(), pages.end()); }

}  // namespace

// Replacement behaviour for the grid: when a member is set, the matching method returns its result
// and skips the built-in code. The exception is `closed`, which runs before the built-in reset.
OrganizeGridModel& organize_grid_model() {
  static OrganizeGridModel model;
  return model;
}

// The stored list may come from a document with more pages, so indices (from 0) outside the
// present page count are dropped. The lowest page left becomes the anchor, or -1 when none is.
void OrganizeGrid::take_selection() {
  if (organize_grid_model().opened) return organize_grid_model().opened(*this);
  selected.clear();
  const int count = hooks.page_count ? hooks.page_count() : 0;
  if (hooks.selection)
    for (int p : hooks.selection())
      if (p >= 0 && p < count) selected.insert(p);
  anchor = selected.empty() ? -1 : *selected.begin();
  if (hooks.show_marks) hooks.show_marks();
}

void OrganizeGrid::click(int page, bool shift, bool ctrl) {
  if (organize_grid_model().click) return organize_grid_model().click(*this, page, shift, ctrl);
  const int count = hooks.page_count ? hooks.page_count() : 0;
  if (page < 0 || page >= count) return;
  // A range runs from the anchor, which stays put: with anchor 2, Shift-click on 5 selects 2 to 5,
  // and a further Shift-click on 0 selects 0 to 2. With Ctrl as well, the range is added to the
  // selection. Without an anchor, Shift counts for nothing and the click goes on to the branches
  // below.
  if (shift && anchor >= 0) {
    if (!ctrl) selected.clear();
    for (int p = std::min(anchor, page); p <= std::max(anchor, page); ++p) selected.insert(p);
  } else if (ctrl) {
    // erase returns 0 when the page was not selected, which makes this a toggle. The page becomes
    // the anchor even when the click deselected it.
    if (!selected.erase(page)) selected.insert(page);
    anchor = page;
  } else {
    selected = {page};
    anchor = page;
  }
  if (hooks.set_selection) hooks.set_selection(sorted(selected));
  if (hooks.show_marks) hooks.show_marks();
}

void OrganizeGrid::open_page(int page) {
  if (hooks.open_page) hooks.open_page(page);
  if (hooks.close) hooks.close();
}

// Any negative index means no hover. An unchanged value returns early, so a drag that stays over
// one place does not redraw at every report.
void OrganizeGrid::set_hover(int page) {
  if (organize_grid_model().drag_over) return organize_grid_model().drag_over(*this, page);
  if (page < 0) page = -1;
  if (page == hover) return;
  hover = page;
  if (hooks.show_marks) hooks.show_marks();
}

// Dragging a selected page carries the whole selection; dragging any other page carries that page
// alone.
std::vector<int> OrganizeGrid::dragged_pages(int page) const {
  if (selected.count(page)) return sorted(selected);
  return {page};
}

// `index` is a gap in the order before the move: the pages land in front of the page that had that
// number.
void OrganizeGrid::move_to(const std::vector<int>& pages, int index) {
  if (pages.empty() || !hooks.move_pages) return;
  // A refused move leaves the selection as the user made it.
  if (!hooks.move_pages(pages, index)) return;
  // The moved pages stay selected at their new places.
  const int before = int(std::count_if(pages.begin(), pages.end(), [index](int p) { return p < index; }));
  selected.clear();
  // Moved pages that stood before the gap leave it, so the landing place shifts down by their
  // number. Moving pages 1 and 4 to gap 3: one of them lies below 3, so they land at 2 and 3.
  for (int i = 0; i < int(pages.size()); ++i) selected.insert(index - before + i);
  anchor = selected.empty() ? -1 : *selected.begin();
  if (hooks.set_selection) hooks.set_selection(sorted(selected));
  if (hooks.show_marks) hooks.show_marks();
}

// True means the key was used up; false leaves it to the caller. Alt combinations and a grid
// without pages are refused.
bool OrganizeGrid::handle_key(int vk, bool shift, bool ctrl, bool alt) {
  if (organize_grid_model().handle_key) return organize_grid_model().handle_key(*this, vk, shift, ctrl, alt);
  const int count = hooks.page_count ? hooks.page_count() : 0;
  if (count <= 0 || alt) return false;
  const int focus = anchor >= 0 ? anchor : 0;
  int target = -1;
  switch (vk) {
    case velowinui::VK_ESCAPE:
      if (hooks.close) hooks.close();
      return true;
    case velowinui::VK_RETURN:
      open_page(focus);
      return true;
    case velowinui::VK_LEFT: target = focus - 1; break;
    case velowinui::VK_RIGHT: target = focus + 1; break;
    case velowinui::VK_UP: target = focus - columns; break;
    case velowinui::VK_DOWN: target = focus + columns; break;
    case velowinui::VK_HOME: target = 0; break;
    case velowinui::VK_END: target = count - 1; break;
    case 'A':
      if (!ctrl) return false;
      selected.clear();
      for (int p = 0; p < count; ++p) selected.insert(p);
      if (hooks.set_selection) hooks.set_selection(sorted(selected));
      if (hooks.show_marks) hooks.show_marks();
      return true;
    default:
      return false;
  }
  // Steps past either end stop at the first or last page: with 10 pages in 4 columns, Down from
  // page 8 gives 12 and lands on 9.
  target = std::clamp(target, 0, count - 1);
  const int keep_anchor = anchor;
  click(target, shift, false);
  if (shift) anchor = keep_anchor;
  if (hooks.go_to_page) hooks.go_to_page(target);
  return true;
}

// The `closed` callback comes first, while the selection and anchor can still be read.
void OrganizeGrid::reset() {
  if (organize_grid_model().closed) organize_grid_model().closed(*this);
  selected.clear();
  anchor = hover = -1;
  if (hooks.show_marks) hooks.show_marks();
}

bool OrganizeGrid::command_enabled(int index) const {
  if (organize_grid_model().command_enabled) return organize_grid_model().command_enabled(*this, index);
  if (index < 0 || index >= kOrganizeCommandCount) return false;
  // Commands 0 to 3 work on the selected pages and need at least one; from 4 on (insert from file,
  // close) none is needed.
  return index >= 4 || !selected.empty();
}

void OrganizeGrid::run_command(int index) {
  if (organize_grid_model().run_command) return organize_grid_model().run_command(*this, index);
  if (!command_enabled(index)) return;
  // A copy, so a hook that changes the selection while it runs does not change the list it was
  // given.
  const std::vector<int> pages = sorted(selected);
  switch (index) {
    case 0: if (hooks.rotate) hooks.rotate(pages, -90); break;
    case 1: if (hooks.rotate) hooks.rotate(pages, 90); break;
    case 2: if (hooks.duplicate) hooks.duplicate(pages); break;
    case 3: if (hooks.extract) hooks.extract(); break;
    case 4: if (hooks.insert_from_file) hooks.insert_from_file(); break;
    case 5: if (hooks.close) hooks.close(); break;
    default: break;
  }
}

std::string OrganizeGrid::selection_text() const {
  if (organize_grid_model().selection_text) return organize_grid_model().selection_text(*this);
  // The grid's summary: "14 pages", then " · 2 selected" while pages are selected.
  const int count = hooks.page_count ? hooks.page_count() : 0;
  if (count <= 0) return veloui::tr("no pages");
  std::string text = veloui::tr_count("%d page", "%d pages", count);
  if (!selected.empty())
    text += " \xC2\xB7 " + veloui::tr_count("%d selected", "%d selected", static_cast<long long>(selected.size()));
  return text;
}

// Shared by all windows and kept between openings. Its hooks stay in place after a close and are
// assigned again by organize_open.
OrganizeGrid& organize_grid() {
  static OrganizeGrid grid;
  return grid;
}

OrganizeGrid* organize_session() { return g_open && owner_in_front() ? g_open : nullptr; }

// Lays the document out first, then switches the canvas, fills the hooks, takes the selection and
// connects the canvas callbacks. The globals are set last, so organize_session() is still null
// while the selection is taken.
void organize_open() {
  WindowState* s = current_window_state();
  // The grid open in another window closes there first: one grid at a time.
  if (g_open && !owner_in_front()) organize_close();
  if (g_open || !s->host || !s->host->has_document() || s->host->page_count() < 1) return;
  const ShellUpperHooks& up = shell_upper_hooks();
  double width = 0, height = 0;
  velowinui::canvas_size(&width, &height);
  const bool sidebar = up.pages_sidebar_visible && up.pages_sidebar_visible() &&
                       !(up.pages_sidebar_suppressed && up.pages_sidebar_suppressed());
  // The sidebar is hidden once the grid opens, so its width counts as room for columns: a canvas
  // of 900 beside a sidebar of 200 is laid out for 1100.
  if (sidebar && up.pages_sidebar_width) width += up.pages_sidebar_width();
  int columns = s->host->grid_columns_for_width(width);
  if (columns < 2) columns = 1;
  // Tried before the sidebar and canvas are touched, so a refusal leaves nothing to undo in this
  // window.
  if (!s->host->set_grid_layout(columns)) {
    velo::log_line("Organize Pages: this document cannot be laid out as a grid - ignored");
    return;
  }
  if (sidebar && up.pages_sidebar_suppress) up.pages_sidebar_suppress(true);
  s->page_canvas.set_grid_mode(true, columns);
  OrganizeGrid& grid = organize_grid();
  OrganizeGridHooks& h = grid.hooks;
  // The hooks capture nothing and look up the current window at each call, so none of them keeps a
  // pointer to a window that may close.
  h.page_count = [] { return page_count_now(); };
  h.current_page = [] { return canvas().current_page; };
  h.selection = [] { return page_selection(); };
  h.set_selection = [](const std::vector<int>& pages) { page_selection() = pages; };
  h.show_marks = [] { push_marks(organize_grid()); };
  h.go_to_page = [](int page) {
    canvas().go_to_page(page);
    redraw();
  };
  h.open_page = h.go_to_page;
  h.close = [] { organize_close(); };
  h.rotate = [](const std::vector<int>& pages, int degrees) {
    WindowState* w = current_window_state();
    if (w->host && w->host->has_document() && !pages.empty()) after_change(w->host->rotate_pages(pages, degrees));
  };
  h.duplicate = [](const std::vector<int>& pages) {
    WindowState* w = current_window_state();
    if (w->host) after_change(w->host->duplicate_pages(pages));
  };
  h.extract = [] { dispatch_command("x_layout_extract_pages"); };
  h.insert_from_file = [] { dispatch_command("x_layout_insert_pages_from_file"); };
  h.move_pages = [](const std::vector<int>& pages, int index) {
    WindowState* w = current_window_state();
    return w->host && after_change(w->host->move_pages(pages, index));
  };
  grid.columns = columns;
  grid.rows = std::max(1, s->page_canvas.grid_visible_rows());
  // Needs the page_count and selection hooks assigned above; without them the selection would come
  // out empty.
  grid.take_selection();
  s->page_canvas.grid_page_clicked = [](int page, bool shift, bool ctrl, int clicks) {
    OrganizeGrid& g = organize_grid();
    if (clicks >= 2) {
      g.open_page(page);
      return;
    }
    g.click(page, shift, ctrl);
    refresh_menu_state(false);
  };
  s->page_canvas.grid_drag_over = [](int index) { organize_grid().set_hover(index); };
  s->page_canvas.grid_drop = [](int from_page, int to_index) {
    OrganizeGrid& g = organize_grid();
    if (organize_grid_model().drop) {
      organize_grid_model().drop(g, from_page, to_index);
      refresh_menu_state(false);
      return;
    }
    // The hover mark goes before the pages move, so it is not left at a place that now holds
    // another page.
    g.set_hover(-1);
    g.move_to(g.dragged_pages(from_page), to_index);
    refresh_menu_state(false);
  };
  g_open = &grid;
  g_owner = s;
  g_owner_host = s->host->host_serial();
  push_marks(grid);
  refresh_menu_state(false);
}

void organize_close() {
  if (!g_open) return;
  // Cleared first: from here organize_session() is null for whatever the steps below call, and a
  // nested close returns at once.
  g_open = nullptr;
  // Must come before g_owner is cleared, since owner_alive() compares against it.
  WindowState* s = owner_alive() ? g_owner : nullptr;
  g_owner = nullptr;
  g_owner_host = 0;
  if (!s) {
    // Its window went with its canvas and host: only the grid's own state is left to clear.
    organize_grid().reset();
    refresh_menu_state(false);
    return;
  }
  s->page_canvas.grid_page_clicked = nullptr;
  s->page_canvas.grid_drag_over = nullptr;
  s->page_canvas.grid_drop = nullptr;
  s->page_canvas.set_grid_mode(false, 0);
  if (s->host) s->host->leave_grid_layout();
  organize_grid().reset();
  if (shell_upper_hooks().pages_sidebar_suppress) shell_upper_hooks().pages_sidebar_suppress(false);
  redraw();
  refresh_menu_state(false);
}

bool organize_handle_key(int vk) {
  if (!organize_session()) return false;
  const bool shift = velowinui::key_down(velowinui::VK_SHIFT), ctrl = velowinui::key_down(velowinui::VK_CONTROL),
             alt = velowinui::key_down(velowinui::VK_MENU);
  // The window may have been resized since the last key. The built-in key handling does not read
  // rows; a replacement handler receives them with the grid.
  g_open->rows = std::max(1, current_window_state()->page_canvas.grid_visible_rows());
  // Escape and Return may close the grid inside this call, leaving g_open null, so it is not used
  // afterwards.
  if (!g_open->handle_key(vk, shift, ctrl, alt)) return false;
  redraw();
  refresh_menu_state(false);
  return true;
}

namespace {
PageListClaim g_claim = PageListClaim::none;
}

void claim_page_selection(PageListClaim who) {
  // Only a repeated `none` is skipped; a list that claims again still refreshes the menus.
  if (who == g_claim && who == PageListClaim::none) return;
  g_claim = who;
  // Del and Backspace follow the menu's state: Clear is enabled by a selection of pages now.
  refresh_menu_state(false);
}

namespace {

// The list that holds the focus's selection outside Organize: its copy, and its answer without one.
struct FocusedList {
  // Both point into the shell's hook table and own nothing. A null `copy` means no list has the
  // focus; `selects` may point at an empty function, so test it before calling.
  const std::function<std::vector<int>()>* copy = nullptr;
  const std::function<bool(int)>* selects = nullptr;
};

FocusedList focused_list() {
  const ShellUpperHooks& up = shell_upper_hooks();
  if (g_claim == PageListClaim::pages_pane && up.pages_sidebar_visible && up.pages_sidebar_visible() &&
      up.pages_sidebar_selection)
    return {&up.pages_sidebar_selection, &up.pages_sidebar_selects};
  if (g_claim == PageListClaim::pages_palette && up.pages_palette_selection)
    return {&up.pages_palette_selection, &up.pages_palette_selects};
  return {};
}

}  // namespace

// The open grid takes precedence over any claim. Otherwise the claiming list's pages come back in
// its own order, less those outside the document.
std::vector<int> focused_page_selection() {
  if (organize_session()) return sorted(g_open->selected);
  const FocusedList list = focused_list();
  if (!list.copy) return {};
  const int n = page_count_now();
  std::vector<int> from = (*list.copy)();
  std::erase_if(from, [n](int p) { return p < 0 || p >= n; });
  return from;
}

bool has_focused_page_selection() {
  if (organize_session()) return !g_open->selected.empty();
  const FocusedList list = focused_list();
  if (!list.copy) return false;
  const int n = page_count_now();
  // Given the page count, the list can answer without building a copy. The fallback applies the
  // same range test as focused_page_selection().
  if (*list.selects) return (*list.selects)(n);
  const std::vector<int> from = (*list.copy)();
  return std::any_of(from.begin(), from.end(), [n](int p) { return p >= 0 && p < n; });
}

// Unlike focused_page_selection(), this ignores the claim: it asks the visible sidebar, then the
// palette if that gave nothing, and does not check the range. Outside a grid session each call
// overwrites the shared list, so a reference kept from an earlier call changes too, and the next
// grid opens with these pages.
std::vector<int>& selected_page_indices() {
  std::vector<int>& selection = page_selection();
  if (organize_session()) return selection;
  const ShellUpperHooks& up = shell_upper_hooks();
  std::vector<int> from;
  if (up.pages_sidebar_visible && up.pages_sidebar_visible() && up.pages_sidebar_selection) from = up.pages_sidebar_selection();
  if (from.empty() && up.pages_palette_selection) from = up.pages_palette_selection();
  selection = std::move(from);
  return selection;
}
