// The words pdftotext -bbox reads on a page, with their boxes: the referee of where text lies.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/shell.h"

namespace testbbox {

struct Word {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // points, y down from the page's top
  std::string text;
};

inline std::string unescape_html(std::string s) {
  const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                                          {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, strlen(from), to);
  return s;
}

// The words of `page` (from 1) of `pdf`, in pdftotext's reading order.
inline std::vector<Word> bbox_words(const std::string& pdf, int page) {
  const std::string html = testshell::capture("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                              std::to_string(page) + " " + testshell::q(pdf) + " - 2>/dev/null");
  std::vector<Word> out;
  for (std::size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
    Word w;
    if (std::sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &w.x0, &w.y0, &w.x1,
                    &w.y1) != 4)
      continue;
    const std::size_t open = html.find('>', at), close = html.find("</word>", at);
    if (open == std::string::npos || close == std::string::npos) break;
    w.text = unescape_html(html.substr(open + 1, close - open - 1));
    out.push_back(std::move(w));
  }
  return out;
}

}  // namespace testbbox
