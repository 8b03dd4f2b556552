// A file's cross-reference table as one sorted block. QPDF hands the table over as a map of some
// eighty bytes an entry in nodes of their own; opening a large file held that map (three
// megabytes for 38,000 objects) under everything the open parsed after it. Copied at once into
// a vector of 32 bytes an entry, the map is let go before anything else is made.
#pragma once

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFXRefEntry.hh>

namespace pdfm {

class XrefTable {
 public:
  using Entry = std::pair<QPDFObjGen, QPDFXRefEntry>;
  using const_iterator = std::vector<Entry>::const_iterator;

  XrefTable() = default;
  // In the map's order, which is the object numbers' order.
  explicit XrefTable(const std::map<QPDFObjGen, QPDFXRefEntry>& table) : entries_(table.begin(), table.end()) {}
  // Entries in ascending order of their objects.
  explicit XrefTable(std::vector<Entry>&& entries) : entries_(std::move(entries)) {}

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { std::vector<Entry>().swap(entries_); }
  const_iterator find(QPDFObjGen og) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), og,
                                     [](const Entry& e, const QPDFObjGen& key) { return e.first < key; });
    return it != entries_.end() && it->first == og ? it : entries_.end();
  }

 private:
  std::vector<Entry> entries_;
};

}  // namespace pdfm
