/*
 * Keeps chosen pages as one sorted, duplicate-free vector behind a shared pointer to const, so
 * copying a selection copies a pointer. toggle and keep_below build a fresh vector and pass it
 * through the sorting constructor, so holders of the old list still see it as it was. Lookups are
 * binary searches and depend on that order.
 */
#include "app/palettes/pages_selection.h"

#include <algorithm>
#include <utility>

namespace veloui {

namespace {

std::uint64_t& touched() {
  static std::uint64_t n = 0;
  return n;
}

}  // namespace

PageSelection::PageSelection(List pages) {
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  touched() += pages.size();
  // An empty list leaves the pointer null, so two empty selections share it and compare equal at
  // once.
  if (!pages.empty()) list_ = std::make_shared<const List>(std::move(pages));
}

PageSelection PageSelection::range(std::int32_t first, std::int32_t last) {
  if (first > last) std::swap(first, last);
  List pages;
  pages.reserve(std::size_t(std::int64_t(last) - first + 1));
  // The 64-bit counter can step past a last page of INT32_MAX.
  for (std::int64_t p = first; p <= last; ++p) pages.push_back(std::int32_t(p));
  return PageSelection(std::move(pages));
}

const PageSelection::List& PageSelection::empty_list() {
  static const List none;
  return none;
}

bool PageSelection::contains(std::int32_t page) const {
  const List& l = pages();
  return std::binary_search(l.begin(), l.end(), page);
}

bool PageSelection::selects_below(std::int32_t count) const {
  const List& l = pages();
  // For -1, 3, 9 and a count of 3 this finds 3, so the answer is false.
  const auto first = std::lower_bound(l.begin(), l.end(), 0);
  return first != l.end() && *first < count;
}

void PageSelection::toggle(std::int32_t page) {
  List pages = this->pages();
  const auto it = std::lower_bound(pages.begin(), pages.end(), page);
  if (it != pages.end() && *it == page)
    pages.erase(it);
  else
    pages.insert(it, page);
  *this = PageSelection(std::move(pages));
}

void PageSelection::keep_below(std::int32_t count) {
  const List& l = pages();
  // Most often nothing goes: the list is kept as it is, shared.
  if (l.empty() || (l.front() >= 0 && l.back() < count)) return;
  List kept;
  for (const std::int32_t p : l)
    if (p >= 0 && p < count) kept.push_back(p);
  *this = PageSelection(std::move(kept));
}

bool PageSelection::operator==(const PageSelection& other) const {
  if (shares(other)) return true;
  touched() += std::min(size(), other.size());
  return pages() == other.pages();
}

bool PageSelection::operator==(const List& pages) const {
  touched() += std::min(size(), pages.size());
  return this->pages() == pages;
}

std::uint64_t PageSelection::entries_touched() { return touched(); }

}  // namespace veloui
