// Another PDF file opened beside the document (a file to insert, an assembled copy to extract
// from), read with the document's own reader settings.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace pdfm {

enum class SourceOpen { ok, needs_password, failed, bad_tree, no_pages };

struct SourceFile {
  std::unique_ptr<QPDF> qpdf;
  std::vector<QPDFPageObjectHelper> pages;
  bool encrypted = false;
  size_t warnings = 0;  // QPDF's warnings while reading the file and its page tree
  std::string error;    // the exception's text when the file or its tree does not read
};

// Opens `bytes`, which must outlive `out`, with `password` (none when empty) and reads its page
// list. Objects copied out of the file take their stream data with them at once, so the copies
// outlive it. needs_password also for a wrong password; `encrypted` and `warnings` are set for
// every result past opening.
SourceOpen open_source(SourceFile& out, const std::string& bytes, const std::string& password, const char* description);

}  // namespace pdfm
