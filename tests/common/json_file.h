// What the real-program tests read back: a member of a JSON value (a null value when absent), JSON
// text or a JSON file as a value (null when missing or broken), and the page rotations pdfinfo
// reports.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "common/shell.h"
#include "foundation/json.h"

namespace testshell {

inline const velowin::JsonValue& at(const velowin::JsonValue& v, const char* key) {
  static const velowin::JsonValue none;
  const velowin::JsonValue* m = velowin::json_find_member(v, key);
  return m ? *m : none;
}

inline velowin::JsonValue parse_json(const std::string& text) {
  velowin::JsonValue v;
  velowin::json_parse(text, &v, nullptr);
  return v;
}

inline velowin::JsonValue read_json(const std::string& path) { return parse_json(slurp(path)); }

// pdfinfo's rotation of each of the first `pages` pages.
inline std::vector<int> rotations(const std::string& pdf, int pages) {
  const std::string text = capture("pdfinfo -f 1 -l " + std::to_string(pages) + " '" + pdf + "'");
  std::vector<int> out;
  const std::regex row("Page +([0-9]+) rot: +([0-9]+)");
  for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) out.push_back(std::stoi((*it)[2]));
  return out;
}

}  // namespace testshell
