// The Organize Pages grid's model: the selection, the focus page and the drop target, the key
// and click rules, the command bar table, the context menu, the status text and the page-list
// normaliser the shell's rotate commands use. The model does no document work itself: every
// effect goes through one of thirteen callbacks the shell fills when it opens the mode (an empty
// callback is skipped; an empty query gives 0 or an empty list).
//
// User-interface thread only.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace veloui {

struct OrganizeCommand {
  int id = 0;
  const char* icon = nullptr;         // null: none (the header then shows a check mark)
  const char* button_text = nullptr;  // null: none
  const char* label = "";
  bool needs_selection = false;
  bool separator_before = false;
};

struct OrganizeMenuItem {
  std::string label;
  bool separator = false;
  int id = 0;
};

class OrganizeGrid {
 public:
  // -- The callbacks, in their fixed order
  std::function<int()> page_count;                                        // 0
  std::function<int()> current_page;                                      // 1
  std::function<std::vector<int>()> initial_selection;                    // 2
  std::function<void(const std::vector<int>&)> selection_changed;         // 3
  std::function<void()> changed;                                          // 4
  std::function<void(int page)> reveal_page;                              // 5
  std::function<void(int page)> go_to_page;                               // 6
  std::function<void()> close;                                            // 7
  std::function<void(const std::vector<int>&, int degrees)> rotate;       // 8
  std::function<void(const std::vector<int>&)> duplicate;                 // 9
  std::function<void(const std::vector<int>&)> extract;                   // 10
  std::function<void()> insert_from_file;                                 // 11
  // 12: true when the host moved the pages.
  std::function<bool(const std::vector<int>&, int target)> move;

  std::set<int> selection;
  int focus = -1;
  int drop_target = -1;
  int columns = 1;
  int rows = 1;

  void reset();
  void clear();
  void click(int page, bool shift, bool ctrl);
  void open_page(int page);
  bool key_down(int vk, bool shift, bool ctrl, bool alt);
  void move_focus(int delta, bool extend);
  void set_drop_target(int index);
  // After a drop; the selection follows the block only when the host moved it.
  void move_pages_to(std::vector<int> pages, int target);
  void select_all();
  void set_selection(const std::set<int>& pages);
  std::vector<int> target_pages(int page) const;
  void run_bar_command(int id);
  std::vector<OrganizeMenuItem> context_menu(int page) const;
  void run_menu_command(int page, int id);
  std::string status_text() const;
  bool bar_command_enabled(const OrganizeCommand& command) const;

 private:
  int count() const { return page_count ? page_count() : 0; }
  void notify() {
    if (changed) changed();
  }
  void set_focus(int page);
  std::vector<int> selected() const { return std::vector<int>(selection.begin(), selection.end()); }
};

// The pages the rows of a grid reach between `top` and `bottom` (layout units), as the first and
// last index, or {0, -1} for none. The pages lie row after row from the top, so their tops never
// fall from one page to the next: the first is found by a search, and `rect_of` (a page's top and
// height; false for none) is asked for the pages of those rows and a few dozen others, whatever
// the page count.
std::pair<int, int> organize_rows_in_view(int count, double top, double bottom,
                                          const std::function<bool(int page, double* y, double* height)>& rect_of);

const std::vector<OrganizeCommand>& organize_commands();
std::vector<int> normalize_page_selection(const std::vector<int>& pages, int current_page, int page_count);

// The process-wide model.
OrganizeGrid& organize_selection();

}  // namespace veloui
