// Structure and accessibility edits through the document: the tags engine's edits under the
// document mutex, the tags generation the palette watches, and a short notice for the user when
// the document refuses one.
#include <cctype>
#include <exception>

#include "document/document.h"
#include "edit/structure/access.h"
#include "edit/structure/tags.h"
#include "foundation/log.h"

namespace velo {
namespace {

// The user's sentence for a refusal: the engine's prefix and operation tag dropped, a capital
// letter and a full stop.
std::string structure_notice_text(const std::string& message) {
  std::string rest = message.compare(0, 5, "pdf: ") == 0 ? message.substr(5) : message;
  const std::size_t colon = rest.find(": ");
  if (colon != std::string::npos && colon + 2 < rest.size()) rest = rest.substr(colon + 2);
  if (rest.empty()) return "The document refused the change.";
  rest[0] = char(std::toupper(static_cast<unsigned char>(rest[0])));
  return rest + ".";
}

template <typename Edit>
pdfa::EditResult run_structure_edit(Document& d, Edit edit) {
  std::lock_guard lock(d.mutex());
  try {
    return edit(*d.pdfDoc);
  } catch (const std::exception& e) {
    return pdfa::refuse(e.what());
  }
}

}  // namespace

std::string Document::tagsJSON() {
  if (!pdfDoc || !documentMutex) return "{}";
  std::lock_guard lock(*documentMutex);
  try {
    return pdfa::tree_json(pdfa::read(*pdfDoc));
  } catch (const std::exception&) {
    return "{}";
  }
}

bool Document::setAltText(const std::string& text, const std::string& element) {
  if (!pdfDoc || !documentMutex || element.empty()) return false;
  return finishStructureEdit(
      run_structure_edit(*this, [&](pdfm::Doc& doc) { return pdfa::set_alt_text(doc, element, text); }));
}

bool Document::setDisplayDocTitle(bool show) {
  if (!pdfDoc || !documentMutex) return false;
  return finishStructureEdit(
      run_structure_edit(*this, [&](pdfm::Doc& doc) { return pdfa::set_display_doc_title(doc, show); }));
}

bool Document::setDocumentLanguage(const std::string& lang) {
  if (!pdfDoc || !documentMutex) return false;
  return finishStructureEdit(
      run_structure_edit(*this, [&](pdfm::Doc& doc) { return pdfa::set_document_language(doc, lang); }));
}

bool Document::finishStructureEdit(const pdfa::EditResult& result) {
  if (result.ok) {
    structureNotice.reset();
    ++tagsGeneration;
    if (onModelChanged) notifyModelChanged(result.label, false);
    return true;
  }
  structureNotice = structure_notice_text(result.message);
  log_line(string_printf("CO-964: %s \xE2\x80\x94 the document was left unchanged.", result.message.c_str()));
  return false;
}

}  // namespace velo
