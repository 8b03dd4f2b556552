#include "edit/structure/extract.h"

#include "edit/structure/source_file.h"

namespace pdfm {

SourceInfo inspect_source(const std::string& bytes, const std::string& password) {
  SourceInfo info;
  if (bytes.empty()) {
    info.message = "pdf: the file is empty";
    return info;
  }
  SourceFile src;
  const SourceOpen o = open_source(src, bytes, password, "pdfm::inspect_source");
  info.encrypted = src.encrypted;
  info.damaged = src.warnings > 0;
  switch (o) {
    case SourceOpen::ok:
      info.ok = true;
      info.page_count = static_cast<int32_t>(src.pages.size());
      break;
    case SourceOpen::needs_password:
      info.needs_password = true;
      info.message = "pdf: the file is encrypted and needs a password to open";
      break;
    case SourceOpen::failed: info.message = "pdf: the file does not open: " + src.error; break;
    case SourceOpen::bad_tree: info.message = "pdf: the page tree cannot be read: " + src.error; break;
    case SourceOpen::no_pages: info.message = "pdf: the file has no pages"; break;
  }
  return info;
}

}  // namespace pdfm
