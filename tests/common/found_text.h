// pdftotext's text as the find reads a page: the referee's count of a query, phrases over line
// breaks included.
#pragma once

#include <cctype>
#include <string>

namespace testfound {

// Ligatures spelt out, a word hyphenated at a line's end joined (pdftotext joins those inside a
// block itself and leaves the hyphen at a block's end), every run of white space one space, ASCII
// letters small (the queries compared are ASCII; the find folds their case).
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
      if (!out.empty() && out.back() != ' ') out += ' ';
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
