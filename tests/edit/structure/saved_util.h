// Page-structure edits saved and read back by the referee tools (pdftotext, pdfinfo, qpdf).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "edit/save/save_test_util.h"
#include "foundation/json.h"
#include "structure_util.h"

namespace structtest {

// pdftotext of page `page` (from 1), blank lines and trailing form feeds dropped.
inline std::string page_text(const std::string& path, int page, const std::string& password = "") {
  std::string out;
  const std::string n = std::to_string(page);
  savetest::run("pdftotext -q -layout " + (password.empty() ? "" : "-upw '" + password + "' ") + "-f " + n + " -l " + n +
                    " '" + path + "' - 2>/dev/null",
                &out);
  std::string text;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    while (!line.empty() && (line.back() == '\f' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) text += line + "\n";
    start = end + 1;
  }
  return text;
}

inline int page_count(const std::string& path) {
  std::string out;
  const int status = savetest::run("qpdf --show-npages '" + path + "' 2>/dev/null", &out);
  if (status != 0 && status != 3) return -1;  // 3: warnings
  return std::atoi(out.c_str());
}

// The lines of `pdfinfo` with `flags` that contain `needle`, runs of blanks made one.
inline std::string pdfinfo_lines(const std::string& flags, const std::string& path, const std::string& needle) {
  std::string out, picked;
  savetest::run("pdfinfo " + flags + " '" + path + "' 2>/dev/null", &out);
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line;
    for (size_t i = start; i < end; ++i)
      if (out[i] != ' ' || (!line.empty() && line.back() != ' ')) line += out[i];
    if (line.find(needle) != std::string::npos) picked += line + "\n";
    start = end + 1;
  }
  return picked;
}

// The /Annots references of every page, as `qpdf --json` lists them, in page order.
inline std::vector<std::vector<std::string>> page_annots(const std::string& path) {
  std::vector<std::vector<std::string>> out;
  std::string text, error;
  savetest::run("qpdf --json --json-key=pages --json-key=qpdf '" + path + "' 2>/dev/null", &text);
  velowin::JsonValue json;
  if (!velowin::json_parse(text, &json, &error)) return out;
  const velowin::JsonValue* pages = velowin::json_find_member(json, "pages");
  const velowin::JsonValue* qpdf = velowin::json_find_member(json, "qpdf");
  if (!pages || !qpdf || !qpdf->is_array() || qpdf->items.size() < 2) return out;
  for (const velowin::JsonValue& page : pages->items) {
    out.emplace_back();
    const velowin::JsonValue* id = velowin::json_find_member(page, "object");
    const velowin::JsonValue* obj = id ? velowin::json_find_member(qpdf->items[1], "obj:" + id->text) : nullptr;
    const velowin::JsonValue* value = obj ? velowin::json_find_member(*obj, "value") : nullptr;
    const velowin::JsonValue* annots = value ? velowin::json_find_member(*value, "/Annots") : nullptr;
    if (!annots || !annots->is_array()) continue;
    for (const velowin::JsonValue& a : annots->items) out.back().push_back(a.text);
  }
  return out;
}

#define STRUCT_NEED_TOOLS()                                                                                   \
  do {                                                                                                        \
    if (!testshell::tool_exists("qpdf") || !testshell::tool_exists("pdftotext") || !testshell::tool_exists("pdfinfo")) \
      GTEST_SKIP() << "qpdf and poppler-utils are needed";                                                    \
  } while (0)

// Tests that save or extract and read the result with the referee tools.
class SavedTest : public ::testing::Test {
 protected:
  savetest::TempDir dir;
  pdfm::Doc doc;
  void SetUp() override { STRUCT_NEED_TOOLS(); }
  // False when the corpus file is absent or does not open.
  bool open_corpus(const std::string& rel) {
    const std::string bytes = testpdf::read_file(corpus(rel));
    return !bytes.empty() && open(doc, bytes);
  }
};

}  // namespace structtest
