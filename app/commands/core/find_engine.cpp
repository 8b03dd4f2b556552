#include "app/commands/core/find_engine.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "document/document.h"
#include "document/find_text.h"

namespace veloui {

FindSearch document_find_search(velo::Document* document, const std::string& query) {
  FindSearch search;
  if (!document) {
    search.run = [](const std::function<bool()>&) { return std::optional<std::vector<FindHit>>(std::in_place); };
    return search;
  }
  // Placements are read on the user-interface thread only.
  const std::int64_t pages = std::int64_t(document->pageCount());
  search.run = [document, query, pages](const std::function<bool()>& stale) {
    std::optional<std::vector<FindHit>> out(std::in_place);
    for (std::int64_t page = 0; page < pages; ++page) {
      if (document->stopRequested() || (stale && stale())) return std::optional<std::vector<FindHit>>();
      for (velo::TextHit& hit : velo::find_text(*document, query, page, true)) {
        if (hit.page < 0 || hit.page > std::numeric_limits<std::int32_t>::max()) continue;
        out->push_back(FindHit{std::int32_t(hit.page), hit.first_glyph, hit.glyph_count, std::move(hit.text)});
      }
    }
    return out;
  };
  search.start = [document](std::function<void()> job) { return document->startWorker(std::move(job)); };
  return search;
}

FindEngine document_find_engine(std::function<velo::Document*()> current_document) {
  return [current_document = std::move(current_document)](const std::string& query) {
    return document_find_search(current_document ? current_document() : nullptr, query);
  };
}

}  // namespace veloui
