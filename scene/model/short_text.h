// ShortText: a string of bytes in 16 bytes, for the node fields that are nearly always a few bytes
// or empty (an attribute's leading space, a start tag's closing text, an end tag). Up to 15 bytes
// are held in place; longer text goes to the heap. It reads as a std::string_view and takes the
// few std::string operations those fields are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace svgscene {

class ShortText {
 public:
  static constexpr size_t kInPlace = 15;

  ShortText() noexcept { set_small(0); }
  ShortText(std::string_view s) { init(s.data(), s.size()); }  // NOLINT: reads as a string
  ShortText(const char* s) { init(s, std::strlen(s)); }         // NOLINT
  ShortText(const std::string& s) { init(s.data(), s.size()); }  // NOLINT
  ShortText(const ShortText& o) { init(o.data(), o.size()); }
  ShortText(ShortText&& o) noexcept {
    std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    o.set_small(0);
  }
  ~ShortText() { release(); }

  ShortText& operator=(const ShortText& o) {
    if (this != &o) assign(o.data(), o.size());
    return *this;
  }
  ShortText& operator=(ShortText&& o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(bytes_, o.bytes_, sizeof bytes_);
      o.set_small(0);
    }
    return *this;
  }
  ShortText& operator=(std::string_view s) { return assign(s.data(), s.size()); }
  ShortText& operator=(const char* s) { return assign(s, std::strlen(s)); }
  ShortText& operator=(const std::string& s) { return assign(s.data(), s.size()); }

  // `s` may point into this text.
  ShortText& assign(const char* s, size_t n) {
    if (n <= kInPlace) {
      char in_place[kInPlace];
      if (n) std::memcpy(in_place, s, n);
      release();
      if (n) std::memcpy(bytes_, in_place, n);
      set_small(n);
    } else if (on_heap() && n == heap_size()) {
      std::memmove(heap_ptr(), s, n);
    } else {
      ShortText fresh;
      fresh.init(s, n);
      *this = std::move(fresh);
    }
    return *this;
  }
  ShortText& assign(const std::string& s, size_t pos, size_t n) {
    const std::string_view v = std::string_view(s).substr(pos, n);
    return assign(v.data(), v.size());
  }
  ShortText& assign(size_t n, char c) { return assign(std::string(n, c)); }
  ShortText& assign(std::string_view s) { return assign(s.data(), s.size()); }

  const char* data() const { return on_heap() ? heap_ptr() : bytes_; }
  size_t size() const { return on_heap() ? heap_size() : kInPlace - static_cast<unsigned char>(bytes_[kInPlace]); }
  bool empty() const { return size() == 0; }
  void clear() { *this = ShortText(); }
  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }  // NOLINT: reads as a string
  std::string str() const { return std::string(view()); }

  friend bool operator==(const ShortText& a, const ShortText& b) { return a.view() == b.view(); }
  friend bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ShortText& a, const char* b) { return a.view() == std::string_view(b); }
  friend bool operator==(const ShortText& a, const std::string& b) { return a.view() == std::string_view(b); }

 private:
  // In place: the bytes, then in the last byte 15 minus the length (0 when full, so that a full
  // text ends with a zero). On the heap: the last byte is 0xFF, the pointer and the length before.
  static constexpr unsigned char kHeap = 0xFF;
  bool on_heap() const { return static_cast<unsigned char>(bytes_[kInPlace]) == kHeap; }
  char* heap_ptr() const {
    char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  size_t heap_size() const {
    uint32_t n;
    std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
    return n;
  }
  void set_small(size_t n) {
    bytes_[n < kInPlace ? n : kInPlace] = 0;
    bytes_[kInPlace] = static_cast<char>(kInPlace - n);
  }
  void init(const char* s, size_t n) {
    if (n <= kInPlace) {
      if (n) std::memcpy(bytes_, s, n);
      set_small(n);
      return;
    }
    // Longer texts than 4 GB do not reach these fields; they are cut rather than wrapped.
    const uint32_t len = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
    char* p = new char[len];
    std::memcpy(p, s, len);
    std::memcpy(bytes_, &p, sizeof p);
    std::memcpy(bytes_ + sizeof(char*), &len, sizeof len);
    bytes_[kInPlace] = static_cast<char>(kHeap);
  }
  void release() {
    if (on_heap()) delete[] heap_ptr();
  }

  char bytes_[16];
};
static_assert(sizeof(ShortText) == 16);

inline std::ostream& operator<<(std::ostream& out, const ShortText& t) { return out << t.view(); }

inline std::string& operator+=(std::string& out, const ShortText& t) { return out.append(t.data(), t.size()); }

}  // namespace svgscene
