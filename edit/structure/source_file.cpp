/*
 * Opens a PDF held in memory and sorts the outcome into a SourceOpen value, in two guarded steps:
 * first the file itself, then its page tree.
 */
#include "edit/structure/source_file.h"

#include <exception>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "pdf/model/doc.h"

namespace pdfm {

SourceOpen open_source(SourceFile& out, const std::string& bytes, const std::string& password, const char* description) {
  out = SourceFile();
  try {
    out.qpdf = new_reader_qpdf();
    out.qpdf->processMemoryFile(description, bytes.data(), bytes.size(), password.empty() ? nullptr : password.c_str());
    out.qpdf->setImmediateCopyFrom(true);
    out.encrypted = out.qpdf->isEncrypted();
  } catch (const QPDFExc& e) {
    // Without a readable file the reader is dropped, so `qpdf` is null after needs_password and
    // failed; bad_tree and no_pages keep it.
    out.qpdf.reset();
    out.error = e.what();
    if (e.getErrorCode() == qpdf_e_password) {
      // Set by hand, because the exception came before isEncrypted could be asked.
      out.encrypted = true;
      return SourceOpen::needs_password;
    }
    return SourceOpen::failed;
  } catch (const std::exception& e) {
    out.qpdf.reset();
    out.error = e.what();
    return SourceOpen::failed;
  }
  try {
    out.pages = QPDFPageDocumentHelper(*out.qpdf).getAllPages();
  } catch (const std::exception& e) {
    out.error = e.what();
    out.warnings = out.qpdf->getWarnings().size();
    return SourceOpen::bad_tree;
  }
  out.warnings = out.qpdf->getWarnings().size();
  return out.pages.empty() ? SourceOpen::no_pages : SourceOpen::ok;
}

}  // namespace pdfm
