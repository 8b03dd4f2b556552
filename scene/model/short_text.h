// ShortText: a string of bytes in 16 bytes, for the node fields that are nearly always a few bytes
// or empty (an attribute's leading space, a start tag's closing text, an end tag). Up to 15 bytes
// are held in place; longer text goes to the heap. It reads as a std::string_view and takes the
// few std::string operations those fields are given.
#pragma once

#include <bit>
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

// TinyText: the same in 8 bytes, for the fields nearly always empty or a byte or two (the space
// before an attribute, its source text kept only where it differs, a start tag's closing "/>").
// A scene holds them for every node and attribute it was written with: a long document's
// placeholder pages have four attributes each. Up to 7 bytes are held in place, longer text on
// the heap.
class TinyText {
 public:
  static constexpr size_t kInPlace = 7;

  TinyText() noexcept { set_small(0); }
  TinyText(std::string_view s) { init(s.data(), s.size()); }  // NOLINT: reads as a string
  TinyText(const char* s) { init(s, std::strlen(s)); }         // NOLINT
  TinyText(const std::string& s) { init(s.data(), s.size()); }  // NOLINT
  TinyText(const TinyText& o) { init(o.data(), o.size()); }
  TinyText(TinyText&& o) noexcept {
    std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    o.set_small(0);
  }
  ~TinyText() { release(); }

  TinyText& operator=(const TinyText& o) {
    if (this != &o) assign(o.data(), o.size());
    return *this;
  }
  TinyText& operator=(TinyText&& o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(bytes_, o.bytes_, sizeof bytes_);
      o.set_small(0);
    }
    return *this;
  }
  TinyText& operator=(std::string_view s) { return assign(s.data(), s.size()); }
  TinyText& operator=(const char* s) { return assign(s, std::strlen(s)); }
  TinyText& operator=(const std::string& s) { return assign(s.data(), s.size()); }

  // `s` may point into this text.
  TinyText& assign(const char* s, size_t n) {
    TinyText fresh;
    fresh.init(s, n);
    *this = std::move(fresh);
    return *this;
  }
  TinyText& assign(const std::string& s, size_t pos, size_t n) {
    const std::string_view v = std::string_view(s).substr(pos, n);
    return assign(v.data(), v.size());
  }
  TinyText& assign(size_t n, char c) { return assign(std::string(n, c)); }
  TinyText& assign(std::string_view s) { return assign(s.data(), s.size()); }

  const char* data() const { return on_heap() ? heap_ptr() + sizeof(uint32_t) : bytes_ + 1; }
  size_t size() const { return on_heap() ? heap_size() : static_cast<unsigned char>(bytes_[0]) >> 1; }
  bool empty() const { return size() == 0; }
  void clear() { *this = TinyText(); }
  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }  // NOLINT: reads as a string
  std::string str() const { return std::string(view()); }

  friend bool operator==(const TinyText& a, const TinyText& b) { return a.view() == b.view(); }
  friend bool operator==(const TinyText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const TinyText& a, const char* b) { return a.view() == std::string_view(b); }
  friend bool operator==(const TinyText& a, const std::string& b) { return a.view() == std::string_view(b); }

 private:
  // In place: the first byte is twice the length plus one (odd), the bytes after it. On the heap:
  // the 8 bytes are the pointer to the length (4 bytes) and the text; a block from new is aligned,
  // so the pointer's lowest byte, which comes first, is even.
  static_assert(std::endian::native == std::endian::little);
  bool on_heap() const { return (static_cast<unsigned char>(bytes_[0]) & 1) == 0; }
  char* heap_ptr() const {
    char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  size_t heap_size() const {
    uint32_t n;
    std::memcpy(&n, heap_ptr(), sizeof n);
    return n;
  }
  void set_small(size_t n) {
    bytes_[0] = static_cast<char>((n << 1) | 1);
    if (n < kInPlace) bytes_[1 + n] = 0;
  }
  void init(const char* s, size_t n) {
    if (n <= kInPlace) {
      if (n) std::memcpy(bytes_ + 1, s, n);
      set_small(n);
      return;
    }
    // Longer texts than 4 GB do not reach these fields; they are cut rather than wrapped.
    const uint32_t len = n > UINT32_MAX - sizeof(uint32_t) ? UINT32_MAX - sizeof(uint32_t) : static_cast<uint32_t>(n);
    char* p = new char[sizeof(uint32_t) + len];
    std::memcpy(p, &len, sizeof len);
    std::memcpy(p + sizeof len, s, len);
    std::memcpy(bytes_, &p, sizeof p);
  }
  void release() {
    if (on_heap()) delete[] heap_ptr();
  }

  char bytes_[8];
};
static_assert(sizeof(TinyText) == 8 && sizeof(char*) == 8);

inline std::ostream& operator<<(std::ostream& out, const TinyText& t) { return out << t.view(); }

inline std::string& operator+=(std::string& out, const TinyText& t) { return out.append(t.data(), t.size()); }

}  // namespace svgscene
