// The pages chosen in a page strip: ascending, each once, in one list that copies of the
// selection share and that is never changed once made. A repaint keeps the selection it drew and
// tells whether it changed by the list alone, so a selection of every page of a long document
// costs a repaint nothing more than one of a single page; a change makes a new list.
// User-interface thread only (the counts below are the process's).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace veloui {

class PageSelection {
 public:
  using List = std::vector<std::int32_t>;
  using const_iterator = List::const_iterator;
  using iterator = const_iterator;
  using value_type = std::int32_t;

  PageSelection() = default;
  PageSelection(std::initializer_list<std::int32_t> pages) : PageSelection(List(pages)) {}
  // Sorted and made unique here.
  explicit PageSelection(List pages);
  // The pages first to last, both included (any order).
  static PageSelection range(std::int32_t first, std::int32_t last);

  const List& pages() const { return list_ ? *list_ : empty_list(); }
  // The list itself, for a reader that keeps it past a change of the selection; null for none.
  std::shared_ptr<const List> shared_pages() const { return list_; }
  const_iterator begin() const { return pages().begin(); }
  const_iterator end() const { return pages().end(); }
  std::size_t size() const { return list_ ? list_->size() : 0; }
  bool empty() const { return size() == 0; }
  std::int32_t front() const { return pages().front(); }
  bool contains(std::int32_t page) const;
  // Whether a page from 0 up to `count` (not included) is chosen.
  bool selects_below(std::int32_t count) const;

  void clear() { list_.reset(); }
  // Adds the page when it is not chosen, takes it out when it is.
  void toggle(std::int32_t page);
  // Leaves out the pages at or past `count` (and any below 0).
  void keep_below(std::int32_t count);

  // The same list: a copy of this selection, not changed since.
  bool shares(const PageSelection& other) const { return list_ == other.list_; }
  bool operator==(const PageSelection& other) const;
  bool operator==(const List& pages) const;

  // Entries the process's selections have copied or compared one by one so far: a repaint adds
  // none.
  static std::uint64_t entries_touched();

 private:
  static const List& empty_list();
  std::shared_ptr<const List> list_;  // null: none chosen
};

}  // namespace veloui
