// What a report keeps of each page between its walks: the index of the page's set, among the
// sets pages share, under the change stamp the page record had when it was read. An edit draws
// new stamps for the pages it may have changed, so that the next walk reads those pages alone.
// 16 bytes a page record besides the sets. Used under the document's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pdf/model/doc.h"

namespace pdfm {

class PageStampIndex {
 public:
  // Forgets what was read of another document (or of this one before it was opened again);
  // true when it did.
  bool bind(const Doc& doc) {
    if (serial_ == doc.serial) return false;
    serial_ = doc.serial;
    pages_.clear();
    pages_.shrink_to_fit();
    return true;
  }
  // The page's set, when its record was read under its present stamp.
  bool known(const Doc& doc, int page, std::uint32_t* set) const {
    if (doc.serial != serial_ || page < 0 || std::size_t(page) >= pages_.size() ||
        std::size_t(page) >= doc.model.pages.size())
      return false;
    const Page& p = pages_[std::size_t(page)];
    if (p.stamp == 0 || p.stamp != doc.model.pages[std::size_t(page)].change_stamp) return false;
    *set = p.set;
    return true;
  }
  // The page read under `stamp` (its record's stamp when the read began) is of `set`.
  void keep(const Doc& doc, int page, std::uint64_t stamp, std::uint32_t set) {
    bind(doc);
    if (page < 0 || std::size_t(page) >= doc.model.pages.size()) return;
    // Grown for every record at once: pages are read in order, and records are only appended.
    if (pages_.size() <= std::size_t(page)) pages_.resize(doc.model.pages.size());
    pages_[std::size_t(page)] = {stamp, set};
  }
  // After the sets were renumbered (a set's new index, or -1 for one dropped): pages of a set
  // dropped, or whose record changed since, are forgotten.
  void renumber(const Doc& doc, const std::vector<std::int64_t>& renumbered) {
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      Page& p = pages_[i];
      const bool current = i < doc.model.pages.size() && p.stamp == doc.model.pages[i].change_stamp;
      if (!current || p.set >= renumbered.size() || renumbered[p.set] < 0) {
        p = Page{};
      } else {
        p.set = std::uint32_t(renumbered[p.set]);
      }
    }
  }
  std::uint64_t serial() const { return serial_; }
  std::size_t bytes() const { return pages_.capacity() * sizeof(Page); }

 private:
  struct Page {
    std::uint64_t stamp = 0;  // 0: not read
    std::uint32_t set = 0;
  };
  std::uint64_t serial_ = 0;
  std::vector<Page> pages_;  // by record
};

// The index above over a table of sets, which offers intern(value) -> index, size(), clear()
// and keep_only(used, renumbered).
template <typename Sets>
class PageSetCache {
 public:
  void bind(const Doc& doc) {
    if (index_.bind(doc)) sets_.clear();
  }
  bool known(const Doc& doc, int page, std::uint32_t* set) const { return index_.known(doc, page, set); }
  template <typename Value>
  std::uint32_t keep(const Doc& doc, int page, std::uint64_t stamp, Value&& value) {
    bind(doc);
    const std::uint32_t set = sets_.intern(std::forward<Value>(value));
    index_.keep(doc, page, stamp, set);
    return set;
  }
  // Each edit of a page may leave a set behind: once most are unused (`used` marks those the
  // pages of the last walk are of, `in_use` of them), they go.
  void let_unused_go(const Doc& doc, const std::vector<bool>& used, std::size_t in_use) {
    constexpr std::size_t kSetsKeptUnused = 64;
    if (doc.serial != index_.serial() || sets_.size() <= 2 * in_use + kSetsKeptUnused) return;
    std::vector<std::int64_t> renumbered;
    sets_.keep_only(used, &renumbered);
    index_.renumber(doc, renumbered);
  }
  const Sets& sets() const { return sets_; }
  // For a read to add to the tables the values it keeps will name.
  Sets& sets() { return sets_; }
  std::size_t page_bytes() const { return index_.bytes(); }

 private:
  PageStampIndex index_;
  Sets sets_;
};

}  // namespace pdfm
