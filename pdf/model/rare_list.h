// A list most holders never fill, kept out of line: one pointer while empty, where a vector is
// three. A page record holds several, and a long document a record for every page, few of them
// ever edited.
//
// Reads as a vector does (size, indexing, iteration, conversion to a const vector), and reading
// never allocates, a non-const iteration of an empty list included: a walk over every record
// leaves them as small as it found them. The first change allocates the vector, which then stays
// with the list (emptied or not) for as long as the list lives, so that a reference to it or into
// it lasts as a vector member's would.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace pdfm {

template <typename T>
class RareList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  RareList() = default;
  RareList(std::initializer_list<T> items) {
    if (items.size()) list_ = std::make_unique<std::vector<T>>(items);
  }
  RareList(const RareList& other) : list_(other.list_ ? std::make_unique<std::vector<T>>(*other.list_) : nullptr) {}
  RareList& operator=(const RareList& other) {
    if (this != &other) {
      if (other.list_) edit() = *other.list_;
      else if (list_) list_->clear();
    }
    return *this;
  }
  RareList(RareList&&) noexcept = default;
  RareList& operator=(RareList&&) noexcept = default;
  RareList& operator=(std::vector<T> items) {
    if (items.empty() && !list_) return *this;
    edit() = std::move(items);
    return *this;
  }

  // The vector, allocated if it was not.
  std::vector<T>& edit() {
    if (!list_) list_ = std::make_unique<std::vector<T>>();
    return *list_;
  }
  const std::vector<T>& view() const { return list_ ? *list_ : none(); }
  operator const std::vector<T>&() const { return view(); }  // NOLINT: reads as the vector
  // Whether the vector is allocated: what the list holds beyond its own size.
  bool allocated() const { return list_ != nullptr; }

  bool empty() const { return !list_ || list_->empty(); }
  size_type size() const { return list_ ? list_->size() : 0; }
  const T& operator[](size_type i) const { return (*list_)[i]; }
  T& operator[](size_type i) { return (*list_)[i]; }
  const T& at(size_type i) const { return view().at(i); }
  T& at(size_type i) { return list_ ? list_->at(i) : none().at(i); }
  const T& front() const { return list_->front(); }
  const T& back() const { return list_->back(); }
  T& front() { return list_->front(); }
  T& back() { return list_->back(); }

  const_iterator begin() const { return view().begin(); }
  const_iterator end() const { return view().end(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  // An empty list's range is the shared empty vector's, nothing to write through.
  iterator begin() { return list_ ? list_->begin() : none().begin(); }
  iterator end() { return list_ ? list_->end() : none().end(); }

  void push_back(const T& item) { edit().push_back(item); }
  void push_back(T&& item) { edit().push_back(std::move(item)); }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    return edit().emplace_back(std::forward<Args>(args)...);
  }
  // `at` is an iterator of this list (of the shared empty one while empty).
  iterator insert(const_iterator at, const T& item) {
    const auto offset = list_ ? at - list_->cbegin() : 0;
    std::vector<T>& v = edit();
    return v.insert(v.cbegin() + offset, item);
  }
  iterator erase(const_iterator at) { return list_->erase(at); }
  iterator erase(const_iterator first, const_iterator last) {
    if (first == last) return begin() + (first - cbegin());
    return list_->erase(first, last);
  }
  void clear() {
    if (list_) list_->clear();
  }

  RareList& operator=(std::initializer_list<T> items) { return *this = std::vector<T>(items); }

  friend bool operator==(const RareList& a, const RareList& b) { return a.view() == b.view(); }
  friend bool operator==(const RareList& a, const std::vector<T>& b) { return a.view() == b; }

 private:
  static std::vector<T>& none() {
    static std::vector<T> empty;
    return empty;
  }
  std::unique_ptr<std::vector<T>> list_;
};

}  // namespace pdfm
