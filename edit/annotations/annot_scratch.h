// Parsing dictionary texts of minted objects. They refer to other minted objects by number, so
// they are parsed into a scratch QPDF that only this code sees (nothing touches the document's
// own QPDF, whose object numbering the save relies on), with every reference kept.
#pragma once

#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdfm {

class ScratchPdf {
 public:
  ScratchPdf();
  // The text as an object of the scratch document; the null object when it does not parse.
  QPDFObjectHandle parse(const std::string& text, const char* context);

 private:
  QPDF qpdf_;
};

}  // namespace pdfm
