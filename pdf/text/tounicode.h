// ToUnicode CMaps: the code-space ranges and the bfchar and bfrange sections of a font's
// /ToUnicode stream, read into a map from character code to Unicode text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pdft {

// Codes are kept as spans of consecutive codes with the UTF-16BE text of the first one, so an
// identity map over a full two-byte code space is a few hundred spans rather than 65,536
// strings; a code's text is made when it is asked for.
class ToUnicodeMap {
 public:
  bool ok = false;         // the map holds at least one entry
  std::int32_t code_bytes = 1;  // longest code seen, in bytes

  // The text of a code, exact match (possibly empty); nothing when the code has no entry.
  std::optional<std::string> find(std::uint32_t code) const;
  // Codes with an entry.
  std::size_t size() const { return entries_; }
  bool empty() const { return entries_ == 0; }
  // fn(code, text) for every code with an entry, in ascending order of code.
  template <class Fn>
  void for_each(Fn&& fn) const {
    for (const Span& s : spans_)
      for (std::uint64_t c = s.lo; c <= s.hi; ++c) fn(static_cast<std::uint32_t>(c), text_at(s, c - s.lo));
  }

 private:
  friend class ToUnicodeBuilder;
  struct Span {
    std::uint32_t lo = 0, hi = 0;
    std::string dest;  // UTF-16BE text of lo; each following code adds one to it
  };
  static std::string text_at(const Span& s, std::uint64_t offset);

  std::vector<Span> spans_;  // ascending, disjoint
  std::size_t entries_ = 0;
};

class CMapTokenizer {
 public:
  CMapTokenizer(const char* data, std::size_t length) : data_(data), length_(data ? length : 0) {}

  // 'w' a word (in word()), 'h' a hex string (in bytes()), '[' or ']', 0 at the end.
  char next();
  const std::string& word() const { return word_; }
  const std::string& bytes() const { return bytes_; }

 private:
  const char* data_;
  std::size_t length_;
  std::size_t pos_ = 0;
  std::string word_;
  std::string bytes_;
};

// Never throws on malformed input; the map's size and the work are bounded (text_limits.h).
ToUnicodeMap parse_tounicode(const char* data, std::size_t length);

// Value of a hexadecimal digit, -1 for any other character.
inline int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Big-endian value of up to four bytes (longer strings keep their last four bytes).
std::uint32_t code_value(const std::string& bytes);

// UTF-16BE to UTF-8: surrogate pairs combine, zero units are dropped, lone surrogates are
// written as they are, an odd last byte is ignored.
std::string utf16be_to_utf8(const std::string& bytes);

}  // namespace pdft
