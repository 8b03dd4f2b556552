// ToUnicode CMaps: the code-space ranges and the bfchar and bfrange sections of a font's
// /ToUnicode stream, read into a map from character code to Unicode text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace pdft {

struct ToUnicodeMap {
  bool ok = false;         // the map holds at least one entry
  std::int32_t code_bytes = 1;  // longest code seen, in bytes
  std::map<std::uint32_t, std::string> map;  // code -> UTF-8 text (possibly empty)

  // The text of a code, exact match; null when the code has no entry.
  const std::string* find(std::uint32_t code) const {
    auto it = map.find(code);
    return it == map.end() ? nullptr : &it->second;
  }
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

// Big-endian value of up to four bytes (longer strings keep their last four bytes).
std::uint32_t code_value(const std::string& bytes);

// UTF-16BE to UTF-8: surrogate pairs combine, zero units are dropped, lone surrogates are
// written as they are, an odd last byte is ignored.
std::string utf16be_to_utf8(const std::string& bytes);

}  // namespace pdft
