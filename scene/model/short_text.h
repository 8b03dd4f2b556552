// Texts held in place, for the node fields that are nearly always a few bytes or empty: ShortText
// in 16 bytes (up to 15 in place: an attribute's name, an end tag), TinyText in 8 (up to 7: the
// space before an attribute, its source text kept only where it differs, a start tag's closing
// "/>"). A scene holds them for every node and attribute it was written with, and a long
// document's placeholder pages have four attributes each. Longer text goes to the heap. Both read
// as a std::string_view and take the few std::string operations those fields are given; they
// differ only in how the bytes are laid out.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace svgscene {

// In place: the bytes, then in the last byte 15 minus the length (0 when full, so that a full
// text ends with a zero). On the heap: the last byte is 0xFF, the pointer and the length before.
struct ShortTextLayout {
  static constexpr size_t kBytes = 16;
  static constexpr size_t kInPlace = 15;
  static constexpr unsigned char kHeap = 0xFF;

  static bool on_heap(const char* b) { return static_cast<unsigned char>(b[kInPlace]) == kHeap; }
  static char* heap_block(const char* b) {
    char* p;
    std::memcpy(&p, b, sizeof p);
    return p;
  }
  static char* heap_text(const char* b) { return heap_block(b); }
  static size_t heap_size(const char* b) {
    uint32_t n;
    std::memcpy(&n, b + sizeof(char*), sizeof n);
    return n;
  }
  static const char* small_text(const char* b) { return b; }
  static size_t small_size(const char* b) { return kInPlace - static_cast<unsigned char>(b[kInPlace]); }
  static void set_small(char* b, const char* s, size_t n) {
    if (n) std::memcpy(b, s, n);
    b[n < kInPlace ? n : kInPlace] = 0;
    b[kInPlace] = static_cast<char>(kInPlace - n);
  }
  static void set_heap(char* b, const char* s, size_t n) {
    // Longer texts than 4 GB do not reach these fields; they are cut rather than wrapped.
    const uint32_t len = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
    char* p = new char[len];
    std::memcpy(p, s, len);
    std::memcpy(b, &p, sizeof p);
    std::memcpy(b + sizeof(char*), &len, sizeof len);
    b[kInPlace] = static_cast<char>(kHeap);
  }
};

// In place: the first byte is twice the length plus one (odd), the bytes after it. On the heap:
// the 8 bytes are the pointer to the length (4 bytes) and the text; a block from new is aligned,
// so the pointer's lowest byte, which comes first, is even.
struct TinyTextLayout {
  static constexpr size_t kBytes = 8;
  static constexpr size_t kInPlace = 7;
  static_assert(std::endian::native == std::endian::little && sizeof(char*) == kBytes);

  static bool on_heap(const char* b) { return (static_cast<unsigned char>(b[0]) & 1) == 0; }
  static char* heap_block(const char* b) {
    char* p;
    std::memcpy(&p, b, sizeof p);
    return p;
  }
  static char* heap_text(const char* b) { return heap_block(b) + sizeof(uint32_t); }
  static size_t heap_size(const char* b) {
    uint32_t n;
    std::memcpy(&n, heap_block(b), sizeof n);
    return n;
  }
  static const char* small_text(const char* b) { return b + 1; }
  static size_t small_size(const char* b) { return static_cast<unsigned char>(b[0]) >> 1; }
  static void set_small(char* b, const char* s, size_t n) {
    if (n) std::memcpy(b + 1, s, n);
    b[0] = static_cast<char>((n << 1) | 1);
    if (n < kInPlace) b[1 + n] = 0;
  }
  static void set_heap(char* b, const char* s, size_t n) {
    // Longer texts than 4 GB do not reach these fields; they are cut rather than wrapped.
    const uint32_t len = n > UINT32_MAX - sizeof(uint32_t) ? UINT32_MAX - sizeof(uint32_t) : static_cast<uint32_t>(n);
    char* p = new char[sizeof(uint32_t) + len];
    std::memcpy(p, &len, sizeof len);
    std::memcpy(p + sizeof len, s, len);
    std::memcpy(b, &p, sizeof p);
  }
};

template <class Layout>
class InPlaceText {
 public:
  static constexpr size_t kInPlace = Layout::kInPlace;

  InPlaceText() noexcept { Layout::set_small(bytes_, nullptr, 0); }
  InPlaceText(std::string_view s) { init(s.data(), s.size()); }  // NOLINT: reads as a string
  InPlaceText(const char* s) { init(s, std::strlen(s)); }         // NOLINT
  InPlaceText(const std::string& s) { init(s.data(), s.size()); }  // NOLINT
  InPlaceText(const InPlaceText& o) { init(o.data(), o.size()); }
  InPlaceText(InPlaceText&& o) noexcept {
    std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    Layout::set_small(o.bytes_, nullptr, 0);
  }
  ~InPlaceText() { release(); }

  InPlaceText& operator=(const InPlaceText& o) {
    if (this != &o) assign(o.data(), o.size());
    return *this;
  }
  InPlaceText& operator=(InPlaceText&& o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(bytes_, o.bytes_, sizeof bytes_);
      Layout::set_small(o.bytes_, nullptr, 0);
    }
    return *this;
  }
  InPlaceText& operator=(std::string_view s) { return assign(s.data(), s.size()); }
  InPlaceText& operator=(const char* s) { return assign(s, std::strlen(s)); }
  InPlaceText& operator=(const std::string& s) { return assign(s.data(), s.size()); }

  // `s` may point into this text.
  InPlaceText& assign(const char* s, size_t n) {
    if (n <= kInPlace) {
      char in_place[kInPlace];
      if (n) std::memcpy(in_place, s, n);
      release();
      Layout::set_small(bytes_, in_place, n);
    } else if (Layout::on_heap(bytes_) && n == Layout::heap_size(bytes_)) {
      std::memmove(Layout::heap_text(bytes_), s, n);
    } else {
      InPlaceText fresh;
      fresh.init(s, n);
      *this = std::move(fresh);
    }
    return *this;
  }
  InPlaceText& assign(const std::string& s, size_t pos, size_t n) {
    const std::string_view v = std::string_view(s).substr(pos, n);
    return assign(v.data(), v.size());
  }
  InPlaceText& assign(size_t n, char c) { return assign(std::string(n, c)); }
  InPlaceText& assign(std::string_view s) { return assign(s.data(), s.size()); }

  const char* data() const { return Layout::on_heap(bytes_) ? Layout::heap_text(bytes_) : Layout::small_text(bytes_); }
  size_t size() const { return Layout::on_heap(bytes_) ? Layout::heap_size(bytes_) : Layout::small_size(bytes_); }
  bool empty() const { return size() == 0; }
  void clear() { *this = InPlaceText(); }
  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }  // NOLINT: reads as a string
  std::string str() const { return std::string(view()); }

  friend bool operator==(const InPlaceText& a, const InPlaceText& b) { return a.view() == b.view(); }
  friend bool operator==(const InPlaceText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const InPlaceText& a, const char* b) { return a.view() == std::string_view(b); }
  friend bool operator==(const InPlaceText& a, const std::string& b) { return a.view() == std::string_view(b); }
  friend std::ostream& operator<<(std::ostream& out, const InPlaceText& t) { return out << t.view(); }
  friend std::string& operator+=(std::string& out, const InPlaceText& t) { return out.append(t.data(), t.size()); }

 private:
  void init(const char* s, size_t n) {
    if (n <= kInPlace)
      Layout::set_small(bytes_, s, n);
    else
      Layout::set_heap(bytes_, s, n);
  }
  void release() {
    if (Layout::on_heap(bytes_)) delete[] Layout::heap_block(bytes_);
  }

  char bytes_[Layout::kBytes];
};

using ShortText = InPlaceText<ShortTextLayout>;
using TinyText = InPlaceText<TinyTextLayout>;
static_assert(sizeof(ShortText) == 16 && sizeof(TinyText) == 8);

}  // namespace svgscene
