// Shared helpers of the document-model tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "pdf/model/doc.h"

namespace velotest {

inline std::string fixture_path(const std::string& name) {
  return std::string(VELO_SOURCE_DIR) + "/tests/pdf/model/fixtures/" + name;
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline pdfm::OpenResult open_fixture(pdfm::Doc& doc, const std::string& name, const std::string& password = "") {
  pdfm::OpenResult r;
  doc.open(&r, read_bytes(fixture_path(name)), password);
  return r;
}

// `n` letter-size pages in the model alone, in order.
inline void make_pages(pdfm::Doc& doc, int n) {
  for (int i = 0; i < n; ++i) {
    pdfm::PageRec rec;
    rec.media_box = {0, 0, 612, 792};
    rec.update_size();
    doc.model.pages.push_back(rec);
    doc.model.page_order.push_back(i);
  }
}

// A page's resource maps as text, category by category: two scopes that read the same give the
// same text.
inline std::string describe_resources(const pdfi::ResScope& scope) {
  std::ostringstream out;
  for (const char* category : pdfi::kResourceCategories) {
    out << category << ":";
    for (const auto& [name, ref] : *scope.map_for(category)) out << " " << name << "=" << ref.ref.unparse(' ');
    out << ";";
  }
  return out.str();
}

}  // namespace velotest
