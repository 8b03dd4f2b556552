// Pages between the document and other PDF data: extraction into a new file (for saving or
// printing), inspection of a file offered for insertion, and insertion as one undo step.
// Failures come back as an Error and are not logged.
#include <mutex>

#include "document/document.h"
#include "document/page_lists.h"
#include "edit/structure/extract.h"
#include "edit/structure/import.h"

namespace velo {

namespace {

void transfer_error(Error* error, std::int64_t code, const std::string& message) {
  if (error) *error = Error(code, message, "", "");
}

std::optional<std::string> extract_for(Document& d, const std::vector<std::int64_t>& positions, bool keep,
                                       pdfm::ExtractUse use, Error* error) {
  if (!d.pdfDoc || !d.documentMutex || positions.empty()) {
    transfer_error(error, 10, "No page was named.");
    return std::nullopt;
  }
  const std::vector<std::int32_t> narrow = narrow_page_list(positions, -1);
  pdfm::ExtractResult result;
  {
    std::lock_guard lock(*d.documentMutex);
    result = pdfm::extract_src(*d.pdfDoc, narrow, keep, use);
  }
  if (!result.ok) {
    transfer_error(error, 10, result.message);
    return std::nullopt;
  }
  return std::move(result.bytes);
}

}  // namespace

std::optional<std::string> Document::extractPages(const std::vector<std::int64_t>& positions, Error* error) {
  return extract_for(*this, positions, true, pdfm::ExtractUse::file, error);
}

std::optional<std::string> Document::pagesAsPdf(const std::vector<std::int64_t>& positions,
                                                std::int32_t keepAnnotations, Error* error) {
  return extract_for(*this, positions, keepAnnotations != 0, pdfm::ExtractUse::print, error);
}

std::optional<ImportSourceInfo> inspect_pages_source(const std::string& bytes, const std::string& password,
                                                     Error* error) {
  if (bytes.empty()) {
    transfer_error(error, 10, "The file is empty.");
    return std::nullopt;
  }
  const pdfm::SourceInfo info = pdfm::inspect_source(bytes, password);
  if (!info.ok) {
    transfer_error(error, info.needs_password ? 2 : 10, info.message);
    return std::nullopt;
  }
  return ImportSourceInfo{info.page_count, info.encrypted, info.damaged};
}

bool Document::insertPages(const std::string& bytes, const std::string& password,
                           const std::optional<std::vector<std::int64_t>>& sourcePages, std::int32_t position,
                           InsertSummary* summary, Error* error) {
  if (!pdfDoc || !documentMutex || bytes.empty()) {
    transfer_error(error, 10, "There is nothing to insert.");
    return false;
  }
  // Source pages count from 1: 0 stands for a number that names no page, so the engine refuses
  // it rather than insert a wrapped page.
  const std::vector<std::int32_t> pages = sourcePages ? narrow_page_list(*sourcePages, 0) : std::vector<std::int32_t>{};
  pdfm::ImportResult result;
  std::vector<int> records;
  {
    std::lock_guard lock(*documentMutex);
    const int before = int(pdfDoc->model.pages.size());
    result = pdfm::import(*pdfDoc, bytes, password, pages, position, true);
    if (result.ok)
      for (int r = before; r < int(pdfDoc->model.pages.size()); ++r) records.push_back(r);
  }
  if (!result.ok) {
    transfer_error(error, result.needs_password ? 2 : 10, result.message);
    return false;
  }
  if (summary)
    *summary = InsertSummary{result.pages_inserted, result.objects_minted, result.objects_shared, result.widgets,
                             result.notes};
  return finishPageOperation(true, "", result.label, records);
}

}  // namespace velo
