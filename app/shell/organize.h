// Organize Pages: the current window's canvas as a grid of pages that are selected, moved,
// rotated, duplicated, extracted and inserted; and which pages a page command acts on.
//
// The grid's own rules (keys, context menu, status text) belong to the navigation palettes'
// grid model, which the layer above installs as an OrganizeGridModel; without one the shell's
// plain model serves: clicks select (Ctrl toggles, Shift extends), a double click opens the
// page, the commands act on the selection.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

// The thirteen hooks the shell fills for the grid, in their fixed order.
struct OrganizeGridHooks {
  std::function<int()> page_count;                                           // 0
  std::function<int()> current_page;                                         // 1
  std::function<std::vector<int>()> selection;                               // 2
  std::function<void(const std::vector<int>&)> set_selection;                // 3
  std::function<void()> show_marks;                                          // 4
  std::function<void(int page)> go_to_page;                                  // 5
  std::function<void(int page)> open_page;                                   // 6
  std::function<void()> close;                                               // 7
  std::function<void(const std::vector<int>& pages, int degrees)> rotate;    // 8
  std::function<void(const std::vector<int>& pages)> duplicate;              // 9
  std::function<void()> extract;                                             // 10
  std::function<void()> insert_from_file;                                    // 11
  // 12: true when the host moved the pages.
  std::function<bool(const std::vector<int>& pages, int index)> move_pages;
};

struct OrganizeGrid {
  OrganizeGridHooks hooks;
  std::set<int> selected;
  int anchor = -1, hover = -1;
  int columns = 1, rows = 1;
  int context_page = -1;  // the page the context menu was opened on

  void take_selection();
  void click(int page, bool shift, bool ctrl);
  void open_page(int page);
  void set_hover(int page);
  std::vector<int> dragged_pages(int page) const;
  void move_to(const std::vector<int>& pages, int index);
  bool handle_key(int vk, bool shift, bool ctrl, bool alt);
  void reset();
  // Commands of the organize bar: 0 rotate left, 1 rotate right, 2 duplicate, 3 extract,
  // 4 insert from file, 5 done.
  bool command_enabled(int index) const;
  void run_command(int index);
  std::string selection_text() const;
};
inline constexpr int kOrganizeCommandCount = 6;

// The grid model of the layer above: each member that is set takes that rule over (opening
// takes the starting selection; clicks, drags and drops, keys, the bar's commands, the status
// text, closing). The model writes the grid's selected, anchor (its focus) and hover (its drop
// target) and calls show_marks.
struct OrganizeGridModel {
  std::function<bool(OrganizeGrid&, int vk, bool shift, bool ctrl, bool alt)> handle_key;
  std::function<std::string(const OrganizeGrid&)> selection_text;
  std::function<void(OrganizeGrid&)> opened;
  std::function<void(OrganizeGrid&, int page, bool shift, bool ctrl)> click;
  std::function<void(OrganizeGrid&, int index)> drag_over;
  std::function<void(OrganizeGrid&, int from_page, int index)> drop;
  std::function<bool(const OrganizeGrid&, int index)> command_enabled;
  std::function<void(OrganizeGrid&, int index)> run_command;
  std::function<void(OrganizeGrid&)> closed;
};
OrganizeGridModel& organize_grid_model();

void organize_open();
// Closes the grid in the window that opened it, whichever window is in front.
void organize_close();
bool organize_handle_key(int vk);
// The grid while Organize Pages is open, else null.
OrganizeGrid* organize_session();
OrganizeGrid& organize_grid();
// The pages a page command acts on: the grid's selection while it is open, else the pages
// sidebar's, else the Pages palette's, else none.
std::vector<int>& selected_page_indices();

// Which page list Clear acts on. A press on a thumbnail of the pages pane or the Pages palette
// claims the selection (the palette hands the keyboard focus back to the window at once, so the
// press stands for the focus); a press on the canvas gives it back.
enum class PageListClaim { none, pages_pane, pages_palette };
void claim_page_selection(PageListClaim who);
// The pages Clear deletes: the grid's selection while Organize Pages is open, else the claiming
// list's selection while that list is shown; empty when the selection is not pages.
std::vector<int> focused_page_selection();
// Whether focused_page_selection() holds a page, asked of the lists without a copy of them.
bool has_focused_page_selection();
