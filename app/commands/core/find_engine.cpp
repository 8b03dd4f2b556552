#include "app/commands/core/find_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "document/document.h"
#include "document/find_text.h"

namespace veloui {

namespace {

constexpr std::chrono::milliseconds kTellEvery{150};
// Pages searched first (from the page shown on) whose text tables stay for their hits to be
// shown from, and the page of the first hit, which the window goes to; the others' go, and are
// made again (on a worker) as their pages come into view.
constexpr std::int64_t kTablesKept = 3;

// A page's glyphs are far fewer than 2^31 (the text's limits); anything else is no hit to show.
std::optional<FindHit> find_hit_of(const velo::TextHit& hit) {
  constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
  if (hit.page < 0 || hit.page > most || hit.first_glyph < 0 || hit.glyph_count < 0 ||
      hit.first_glyph > most - hit.glyph_count)
    return std::nullopt;
  return FindHit{std::int32_t(hit.page), std::int32_t(hit.first_glyph), std::int32_t(hit.glyph_count)};
}

}  // namespace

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
    {
      const velo::Document::FindReading reading(*document);
      velo::FindReads reads;
      for (std::int64_t page = 0; page < pages; ++page) {
        if (document->stopRequested() || (stale && stale())) return std::optional<std::vector<FindHit>>();
        for (const velo::TextHit& hit :
             velo::find_text(*document, query, page, true, page < kTablesKept || out->empty(), &reads))
          if (const std::optional<FindHit> h = find_hit_of(hit)) out->push_back(*h);
      }
    }
    // As the scan does: what reading the pages took goes with the search.
    document->finishPagesRead();
    return out;
  };
  // Every hit goes to `found` as it is found and none is kept here: the bar holds them.
  search.told_all = true;
  search.scan = [document, query, pages](const std::function<bool()>& stale, int start_page, int direction,
                                         const std::function<void(std::vector<FindHit>)>& found) {
    std::optional<std::vector<FindHit>> untold(std::in_place);
    if (pages <= 0) return untold;
    const std::int64_t start = std::clamp<std::int64_t>(start_page, 0, pages - 1);
    std::vector<FindHit> fresh;  // found since `found` was last called
    bool told = false;
    auto last_told = std::chrono::steady_clock::now();
    // The fonts and forms the pages share, read once for the search; they go before the pages'
    // reads are given back.
    auto reads = std::make_unique<velo::FindReads>();
    const velo::Document::FindReading reading(*document);
    const auto tell = [&] {
      std::stable_sort(fresh.begin(), fresh.end(), [](const FindHit& a, const FindHit& b) { return a.page < b.page; });
      if (found)
        found(std::move(fresh));
      else
        untold->insert(untold->end(), fresh.begin(), fresh.end());
      fresh = {};
      told = true;
      last_told = std::chrono::steady_clock::now();
    };
    // Each page's text is laid out and searched on a thread of the pipeline's while the next is
    // read; the pages' hits come in the order read.
    std::optional<velo::FindPipeline> pipeline(std::in_place, *document, query, reads.get());
    std::int64_t taken = 0;
    const auto take = [&] {
      const bool keep = taken++ < kTablesKept || !told;
      for (const velo::TextHit& hit : pipeline->take(keep))
        if (const std::optional<FindHit> h = find_hit_of(hit)) fresh.push_back(*h);
      // The first hits at once; more a few times a second, so that the window merges few lists.
      if (!fresh.empty() && (!told || std::chrono::steady_clock::now() - last_told >= kTellEvery)) tell();
    };
    // A document going away is left as it is: its closing may hold it while it joins this.
    const auto given_up = [&] {
      if (document->stopRequested()) return true;
      if (!stale || !stale()) return false;
      pipeline.reset();
      reads.reset();
      document->finishPagesRead();
      return true;
    };
    for (std::int64_t i = 0; i < pages; ++i) {
      if (given_up()) return std::optional<std::vector<FindHit>>();
      // From the current page on, wrapping at the document's end (or its start, backwards).
      const std::int64_t page = direction < 0 ? (start - i + pages) % pages : (start + i) % pages;
      pipeline->read(page);
      // Pages laid out while the next is read, one a lane: no more pages' texts wait.
      while (pipeline->pending() > pipeline->lanes()) take();
    }
    while (pipeline->pending() > 0) {
      if (given_up()) return std::optional<std::vector<FindHit>>();
      take();
    }
    pipeline.reset();
    if (!fresh.empty()) tell();
    std::stable_sort(untold->begin(), untold->end(),
                     [](const FindHit& a, const FindHit& b) { return a.page < b.page; });
    reads.reset();
    document->finishPagesRead();
    return untold;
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
