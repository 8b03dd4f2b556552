// A page record's parsed content, held out of line: one pointer for a page never parsed, where
// the list is 136 bytes, and a long document holds a record for every page.
//
// Reading never allocates (a page never parsed reads as the empty list); `edit()` and assigning
// a list (a parse, a trim's empty one) do. Once allocated the list stays with its holder, emptied
// or not, so that a reference to a parsed page's list lasts as a member's would.
#pragma once

#include <memory>
#include <utility>

#include "pdf/model/content.h"

namespace pdfm {

class HeldContent {
 public:
  HeldContent() = default;
  HeldContent(const HeldContent& other)
      : list_(other.list_ ? std::make_unique<pdfc::ContentList>(*other.list_) : nullptr) {}
  HeldContent& operator=(const HeldContent& other) {
    if (this != &other && (other.list_ || list_)) *this = other.get();
    return *this;
  }
  HeldContent(HeldContent&&) noexcept = default;
  HeldContent& operator=(HeldContent&&) noexcept = default;
  HeldContent& operator=(pdfc::ContentList list) {
    if (list_) *list_ = std::move(list);
    else list_ = std::make_unique<pdfc::ContentList>(std::move(list));
    return *this;
  }

  const pdfc::ContentList& get() const { return list_ ? *list_ : none(); }
  operator const pdfc::ContentList&() const { return get(); }  // NOLINT: reads as the list
  const pdfc::ContentList* operator->() const { return &get(); }
  const pdfc::ContentList& operator*() const { return get(); }
  // The list to change, allocated if it was not.
  pdfc::ContentList& edit() {
    if (!list_) list_ = std::make_unique<pdfc::ContentList>();
    return *list_;
  }
  // Whether the list is allocated: what the holder keeps beyond its own size.
  bool allocated() const { return list_ != nullptr; }

 private:
  static const pdfc::ContentList& none() {
    static const pdfc::ContentList empty;
    return empty;
  }
  std::unique_ptr<pdfc::ContentList> list_;
};

}  // namespace pdfm
