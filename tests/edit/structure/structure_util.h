// Shared helpers of the page-structure tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "pdf/model/doc.h"

namespace structtest {

// Pages of 612 x 792, each showing "Page N".
inline std::string numbered_pdf(int n) {
  // Entry i of both lists describes page i + 1, so the two must grow together.
  std::vector<std::string> resources, contents;
  for (int i = 0; i < n; ++i) {
    resources.push_back("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    contents.push_back("BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET");
  }
  return testpdf::pages_pdf(resources, contents);
}

// The bytes come by value and are moved on, so a caller that passes a named string can open the
// same bytes again.
inline bool open(pdfm::Doc& doc, std::string bytes, const std::string& password = "") {
  pdfm::OpenResult r;
  doc.open(&r, std::move(bytes), password);
  return r.ok;
}

// A copy, so an order taken before an undo can still be compared after the redo.
inline std::vector<int32_t> order(const pdfm::Doc& doc) { return doc.model.page_order; }

inline std::string corpus(const std::string& name) { return std::string(VELO_CORPUS_DIR) + "/" + name; }

// A macro because GTEST_SKIP returns from the enclosing function, which has to be the test body
// itself.
#define STRUCT_NEED_CORPUS_FILE(path)                                              \
  do {                                                                              \
    if (testpdf::read_file(path).empty()) GTEST_SKIP() << "corpus file absent: " << path; \
  } while (0)

}  // namespace structtest
