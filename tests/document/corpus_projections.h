// The real files the scene-text tests project, each projected with every page in full and with
// every page a placeholder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/shell.h"
#include "document/document.h"
#include "projection/proxy.h"

namespace corpus_projections {

inline const std::vector<const char*>& files() {
  static const std::vector<const char*> names = {"pdfjs/tracemonkey.pdf", "qpdf/11-pages.pdf", "pdfjs/sizes.pdf",
                                                 "qpdf/sample-form.pdf", "pdfjs/hello_world_rotated.pdf"};
  return names;
}

// Opens the corpus file and projects it both ways; fails the test if it cannot.
inline void open_and_project(const char* name, std::unique_ptr<velo::Document>* doc, std::string* full,
                             std::string* bare) {
  std::string bytes;
  ASSERT_TRUE(testshell::read_file(testcorpus::corpus_path(name), &bytes));
  velo::Error e;
  *doc = velo::Document::initWithData(bytes, "", &e);
  ASSERT_TRUE(*doc) << e.hint;
  const std::set<std::int32_t> none;
  velo::Document& d = **doc;
  d.withPdfDoc([&](pdfm::Doc& m) {
    pdfp::project_document(full, m, d.pageRendererId, nullptr, 0, pdfp::kLayoutDefaultParam);
    pdfp::project_document(bare, m, d.pageRendererId, &none, 0, pdfp::kLayoutDefaultParam);
  });
}

}  // namespace corpus_projections
