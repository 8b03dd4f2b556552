// Opens a corpus file with QPDF and lists its pages, for tests that walk every page.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <exception>
#include <filesystem>
#include <vector>

namespace testcorpus {

// False when the file does not open (broken beyond repair, or needs a password).
inline bool open_pages(const std::filesystem::path& path, QPDF& q, std::vector<QPDFPageObjectHelper>* pages) {
  try {
    q.setSuppressWarnings(true);
    q.processFile(path.c_str());
    *pages = QPDFPageDocumentHelper(q).getAllPages();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace testcorpus
