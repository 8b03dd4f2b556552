// The Organize Pages grid's model.
#include "app/palettes/organize_grid.h"

#include <algorithm>
#include <cstdio>

#include "app/frame/shell_message.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Flushes because redirected output is buffered, and the line would otherwise show up late.
void print_ignored(const char* what) {
  std::printf("Organize Pages \xE2\x96\xB8 %s: nothing selected \xE2\x80\x94 ignored\n", what);
  std::fflush(stdout);
}

}  // namespace

// Setting the page that already has the focus returns early, so the host gets no redundant changed
// call.
void OrganizeGrid::set_focus(int page) {
  if (page == focus) return;
  focus = page;
  notify();
}

// The new set is stored before either callback runs, so a callback that reads the model sees the
// new state. The host receives the pages in ascending order, because std::set is ordered, and an
// equal set fires nothing.
void OrganizeGrid::set_selection(const std::set<int>& pages) {
  if (pages == selection) return;
  selection = pages;
  if (selection_changed) selection_changed(selected());
  notify();
}

// The old selection is emptied directly, without notifying, so the set_selection below sees a
// difference and reports the pages even when the grid reopens on the same ones. With no pages
// nothing is notified here; the caller pushes the marks itself.
void OrganizeGrid::reset() {
  selection.clear();
  focus = drop_target = -1;
  const int n = count();
  std::set<int> initial;
  if (initial_selection)
    for (int p : initial_selection())
      if (p >= 0 && p < n) initial.insert(p);
  if (!initial.empty()) {
    set_selection(initial);
    set_focus(*initial.begin());
    return;
  }
  if (n > 0) {
    // The n > 0 test also keeps the clamp's bounds in order, which std::clamp requires.
    const int page = std::clamp(current_page ? current_page() : 0, 0, n - 1);
    set_selection({page});
    set_focus(page);
  }
}

// Notifies changed but not selection_changed, so closing the mode does not report an empty
// selection to the host.
void OrganizeGrid::clear() {
  selection.clear();
  focus = drop_target = -1;
  notify();
}

void OrganizeGrid::click(int page, bool shift, bool ctrl) {
  // The focus stays put as the range's fixed end: with focus 4, a shift click on 7 selects 4 to 7,
  // and one on 2 then selects 2 to 4. Shift takes precedence over ctrl, and without a focus the
  // click falls through to the rules below.
  if (shift && focus >= 0) {
    std::set<int> range;
    for (int p = std::min(page, focus); p <= std::max(page, focus); ++p) range.insert(p);
    set_selection(range);
    return;
  }
  if (!ctrl) {
    set_selection({page});
    set_focus(page);
    return;
  }
  // Toggles in a copy, since set_selection compares against the current set. Removing the last
  // page leaves the selection empty, and the focus goes to the clicked page either way.
  std::set<int> next = selection;
  if (!next.erase(page)) next.insert(page);
  set_selection(next);
  set_focus(page);
}

void OrganizeGrid::open_page(int page) {
  if (go_to_page) go_to_page(page);
  if (close) close();
}

// Returns true when the key was consumed, which includes Return with no page to open; false leaves
// the key to the caller.
bool OrganizeGrid::key_down(int vk, bool shift, bool ctrl, bool alt) {
  using namespace velowinui;
  // Both steps are at least 1, so the arrow and page keys still move before the host has reported
  // a layout.
  const int C = std::max(columns, 1);
  const int P = std::max(columns * std::max(rows, 1), 1);
  if (vk == VK_ESCAPE && !ctrl) {
    if (alt) return false;
    if (close) close();
    return true;
  }
  if (ctrl) {
    if (vk == 'A' && !shift && !alt) {
      select_all();
      return true;
    }
    return false;
  }
  if (alt) return false;
  if (vk == VK_RETURN) {
    const int page = focus >= 0 ? focus : (selection.empty() ? -1 : *selection.begin());
    if (page >= 0) open_page(page);
    return true;
  }
  // A step of the whole page count passes either end from anywhere and move_focus clamps it: with
  // 10 pages and focus 3, Home gives -7 and lands on 0, End gives 13 and lands on 9.
  const int all = std::max(count(), 1);
  int delta = 0;
  switch (vk) {
    case VK_LEFT: delta = -1; break;
    case VK_RIGHT: delta = 1; break;
    case VK_UP: delta = -C; break;
    case VK_DOWN: delta = C; break;
    case VK_PRIOR: delta = -P; break;
    case VK_NEXT: delta = P; break;
    case VK_HOME: delta = -all; break;
    case VK_END: delta = all; break;
    default: return false;
  }
  move_focus(delta, shift);
  return true;
}

void OrganizeGrid::move_focus(int delta, bool extend) {
  const int n = count();
  if (n <= 0) return;
  const int start = focus >= 0 ? focus : (selection.empty() ? 0 : *selection.begin());
  const int next = std::clamp(start + delta, 0, n - 1);
  if (extend) {
    const int low = selection.empty() ? start : *selection.begin();
    std::set<int> range;
    for (int p = std::min(low, next); p <= std::max(low, next); ++p) range.insert(p);
    set_selection(range);
  } else {
    set_selection({next});
  }
  if (next != focus) {
    focus = next;
    notify();
  }
  // Runs even when the focus did not move, so a key pressed at the first or last page still asks
  // the host to reveal that page.
  if (focus >= 0 && reveal_page) reveal_page(focus);
}

void OrganizeGrid::set_drop_target(int index) {
  // Negative indexes all become -1, so the comparison below treats them as the same state, no
  // target.
  if (index < 0) index = -1;
  if (index == drop_target) return;
  drop_target = index;
  notify();
}

void OrganizeGrid::move_pages_to(std::vector<int> pages, int target) {
  // The block arithmetic below counts pages, so a duplicate would make the block too long.
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  if (pages.empty()) return;
  // A refused move leaves selection and focus where the user put them.
  if (!move || !move(pages, target)) return;
  const int k = int(pages.size()), n = count();
  target = std::clamp(target, 0, std::max(n, 0));
  // The target is a gap in the order before the move, so moved pages that lay before it no longer
  // count. Moving 1, 2 and 7 of 10 pages to gap 5 has two below it, so the block starts at 3 and
  // covers 3 to 5.
  const int below = int(std::count_if(pages.begin(), pages.end(), [target](int p) { return p < target; }));
  const int start = std::max(0, std::min(n - k, target - below));
  std::set<int> block;
  for (int p = start; p < start + k; ++p) block.insert(p);
  set_selection(block);
  set_focus(start);
}

void OrganizeGrid::select_all() {
  const int n = count();
  if (n <= 0) return;
  std::set<int> all;
  for (int p = 0; p < n; ++p) all.insert(p);
  set_selection(all);
  if (focus < 0) set_focus(0);
}

// A page inside the selection stands for the whole selection; one outside it stands for itself
// alone and leaves the selection unchanged. Drops and the context menu both rely on this.
std::vector<int> OrganizeGrid::target_pages(int page) const {
  if (selection.count(page)) return selected();
  return {page};
}

bool OrganizeGrid::bar_command_enabled(const OrganizeCommand& command) const {
  return !(command.needs_selection && selection.empty());
}

void OrganizeGrid::run_bar_command(int id) {
  const std::vector<int> pages = selected();
  switch (id) {
    case 0:
    case 1:
      if (pages.empty()) return print_ignored("Rotate");
      if (rotate) rotate(pages, id == 0 ? -90 : 90);
      break;
    case 2:
      if (pages.empty()) return print_ignored("Duplicate");
      if (duplicate) duplicate(pages);
      break;
    case 3:
      if (pages.empty()) return print_ignored("Extract");
      // The selection is published first because the installed extract callback drops its page
      // list and calls a shell hook that takes no arguments.
      if (selection_changed) selection_changed(pages);
      if (extract) extract(pages);
      break;
    case 4:
      if (insert_from_file) insert_from_file();
      break;
    case 5:
      if (close) close();
      break;
    default: break;
  }
}

// The ids are the cases of run_menu_command and differ from the command bar's: 0 turns clockwise
// here and counterclockwise there.
std::vector<OrganizeMenuItem> OrganizeGrid::context_menu(int page) const {
  const long long k = static_cast<long long>(target_pages(page).size());
  std::vector<OrganizeMenuItem> m;
  m.push_back({k < 2 ? veloui::tr("Rotate Clockwise")
                     : veloui::tr_count("Rotate %d Page Clockwise", "Rotate %d Pages Clockwise", k),
               false, 0});
  m.push_back({k < 2 ? veloui::tr("Rotate Counterclockwise")
                     : veloui::tr_count("Rotate %d Page Counterclockwise", "Rotate %d Pages Counterclockwise", k),
               false, 1});
  m.push_back({veloui::tr("Rotate 180\xC2\xB0"), false, 2});
  m.push_back({"", true, -1});
  m.push_back({k < 2 ? veloui::tr("Duplicate Page") : veloui::tr_count("Duplicate %d Page", "Duplicate %d Pages", k),
               false, 3});
  m.push_back({"", true, -1});
  m.push_back({veloui::tr("Extract to a New PDF\xE2\x80\xA6"), false, 4});
  m.push_back({veloui::tr("Insert Pages from File\xE2\x80\xA6"), false, 5});
  m.push_back({"", true, -1});
  m.push_back({veloui::tr("Go to This Page"), false, 6});
  return m;
}

void OrganizeGrid::run_menu_command(int page, int id) {
  const std::vector<int> pages = target_pages(page);
  switch (id) {
    case 0: case 1: case 2:
      if (pages.empty()) return print_ignored("Rotate");
      if (rotate) rotate(pages, id == 0 ? 90 : id == 1 ? -90 : 180);
      break;
    case 3:
      if (pages.empty()) return print_ignored("Duplicate");
      if (duplicate) duplicate(pages);
      break;
    case 4:
      if (pages.empty()) return print_ignored("Extract");
      if (selection_changed) selection_changed(pages);
      if (extract) extract(pages);
      break;
    case 5:
      if (insert_from_file) insert_from_file();
      break;
    case 6: open_page(page); break;
    default: break;
  }
}

std::string OrganizeGrid::status_text() const {
  const int n = count();
  if (n <= 0) return veloui::tr("no pages");
  std::string s = veloui::tr_count("%d page", "%d pages", n);
  if (!selection.empty())
    s += " \xC2\xB7 " + veloui::tr_count("%d selected", "%d selected", static_cast<long long>(selection.size()));
  return s;
}

std::pair<int, int> organize_rows_in_view(int count, double top, double bottom,
                                          const std::function<bool(int page, double* y, double* height)>& rect_of) {
  const std::pair<int, int> none{0, -1};
  // Written as a negated comparison so that a NaN bound also gives none.
  if (count <= 0 || !rect_of || !(top <= bottom)) return none;
  const auto top_of = [&](int page) {
    double y = 0, h = 0;
    // A page without a rectangle counts as not above the view, which sends the search towards
    // lower pages.
    return rect_of(page, &y, &h) ? y : top;
  };
  // The first page whose top is at or below the view's top.
  int lo = 0, hi = count;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (top_of(mid) < top)
      lo = mid + 1;
    else
      hi = mid;
  }
  int first = lo;
  // The row just above may reach into the view; the rows above it end before that row starts.
  if (first > 0) {
    double row = 0, h = 0;
    if (rect_of(first - 1, &row, &h)) {
      int start = first - 1;
      bool reaches = row + h >= top;
      // Pages of one row share a top but may differ in height, so the whole row is scanned and
      // joins the result if any page in it reaches the view. With rows of four at 0 and 110, each
      // 100 high, a view from 50 to 150 finds page 4 first, steps back to 0 and returns 0 to 7.
      for (double y = 0; start > 0 && rect_of(start - 1, &y, &h) && y == row; --start) reaches = reaches || y + h >= top;
      if (reaches) first = start;
    }
  }
  int last = first - 1;
  for (int page = first; page < count; ++page) {
    double y = 0, h = 0;
    if (!rect_of(page, &y, &h) || y > bottom) break;
    last = page;
  }
  return last < first ? none : std::pair<int, int>{first, last};
}

const std::vector<OrganizeCommand>& organize_commands() {
  // The shell passes a row's position to run_bar_command as the id, so each id must equal its
  // row's position.
  static const std::vector<OrganizeCommand> table = {
      {0, "rotate.left", nullptr, "Rotate Counterclockwise", true, false},
      {1, "rotate.right", nullptr, "Rotate Clockwise", true, false},
      {2, "plus.square.on.square", nullptr, "Duplicate", true, false},
      {3, "square.and.arrow.up.on.square", nullptr, "Extract to a New PDF\xE2\x80\xA6", true, false},
      {4, "square.and.arrow.down.on.square", nullptr, "Insert Pages from File\xE2\x80\xA6", false, true},
      {5, nullptr, "Done", "", false, false},
  };
  return table;
}

std::vector<int> normalize_page_selection(const std::vector<int>& pages, int current_page, int page_count) {
  if (page_count <= 0) return {};
  std::vector<int> kept;
  for (int p : pages)
    if (p >= 0 && p < page_count) kept.push_back(p);
  // Falls back to the current page only when no listed page is in range: with 6 pages, the list 4,
  // 2, 4, 9 gives 2 and 4, while 9 alone gives the current page.
  if (kept.empty()) return {std::clamp(current_page, 0, page_count - 1)};
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

OrganizeGrid& organize_selection() {
  static OrganizeGrid grid;
  return grid;
}

}  // namespace veloui
