// pdftotext's text as the find reads a page: the referee's count of a query, phrases over line
// breaks included.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>

namespace testfound {

// Whether the UTF-8 text at `at` (or, with `before`, ending at `at`) is a letter of Japanese or
// Chinese, written without spaces: ideographs, kana, their punctuation, full-width forms.
inline bool unspaced_at(const std::string& s, std::size_t at, bool before) {
  std::size_t i = at;
  if (before) {
    if (i == 0) return false;
    do --i;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80);
  }
  if (i >= s.size()) return false;
  const unsigned char b = static_cast<unsigned char>(s[i]);
  const int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  if (i + std::size_t(more) >= s.size()) return false;
  std::uint32_t c = more == 3 ? b & 0x07 : more == 2 ? b & 0x0F : more == 1 ? b & 0x1F : b;
  for (int k = 1; k <= more; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + std::size_t(k)]) & 0x3F);
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Ligatures spelt out, a word hyphenated at a line's end joined (pdftotext joins those inside a
// block itself and leaves the hyphen at a block's end), a line break beside Japanese or Chinese
// read as nothing, every other run of white space one space, ASCII letters small (the find folds
// their case).
inline std::string found_text(std::string t) {
  const std::pair<const char*, const char*> ligatures[] = {{"\uFB00", "ff"}, {"\uFB01", "fi"}, {"\uFB02", "fl"},
                                                           {"\uFB03", "ffi"}, {"\uFB04", "ffl"}};
  for (const auto& [from, to] : ligatures)
    for (std::size_t at = t.find(from); at != std::string::npos; at = t.find(from, at))
      t.replace(at, std::string(from).size(), to);
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '-' && i + 1 < t.size() && t[i + 1] == '\n' && !out.empty() &&
        std::isalpha(static_cast<unsigned char>(out.back()))) {
      while (i + 1 < t.size() && std::isspace(static_cast<unsigned char>(t[i + 1]))) ++i;
      continue;
    }
    if (std::isspace(c)) {
      std::size_t end = i;
      bool line_break = false;
      while (end < t.size() && std::isspace(static_cast<unsigned char>(t[end]))) line_break |= t[end++] == '\n';
      if (!(line_break && (unspaced_at(out, out.size(), true) || unspaced_at(t, end, false))) && !out.empty())
        out += ' ';
      i = end - 1;
      continue;
    }
    out += char(std::tolower(c));
  }
  return out;
}

// The non-overlapping occurrences of `query` (ASCII, any case) in a text made by found_text.
inline int count_found(const std::string& text, std::string query) {
  for (char& c : query) c = char(std::tolower(static_cast<unsigned char>(c)));
  int n = 0;
  if (query.empty()) return n;
  for (std::size_t at = text.find(query); at != std::string::npos; at = text.find(query, at + query.size())) ++n;
  return n;
}

}  // namespace testfound
