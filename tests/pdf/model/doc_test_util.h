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

}  // namespace velotest
