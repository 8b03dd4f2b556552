// velo::Document: the editor-facing object the program holds per open file. This is its
// beginning: the engine document, the document mutex, the registration of the document's
// embedded fonts, the per-page text models (glyph tables) with their recency order, and the
// worker threads that build those tables ahead of use.
//
// Threads: the engine document, the glyph-table cache and the recency list are touched only
// under the document mutex. Worker threads are started with startWorker and joined by the
// destructor, which first raises the stop flag so that each worker ends after the page it is
// building.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pdf/model/doc.h"
#include "pdf/text/page_text_model.h"

namespace velo {

struct DocxResult;

// A range of glyphs or pages.
struct Range {
  std::int64_t start = 0;
  std::int64_t count = 0;
};

class Document {
 public:
  Document();
  // Raises the stop flag, joins every worker, then removes the document's font families.
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Opens PDF bytes as the engine document (replacing any earlier one) and registers its
  // embedded fonts under this document's token. False with the opening message on failure
  // (the document then has no engine document).
  bool openBytes(std::string bytes, const std::string& password, std::string* error);
  // Drops the engine document and the glyph tables. Caller holds the document mutex.
  void closeEngineDocument();

  // The token that names this document's font families ("pdf:<token>/..."); unique in the
  // process. It is also the id of the page renderer that draws the document's objects for the
  // scene ("pdfobj://<token>/<oid>"), so that a projection made with that id names the
  // families its text is registered under.
  int token() const { return token_; }
  // Number of families registered by the last open.
  int registeredFamilies() const { return registered_families_; }

  std::mutex& mutex() { return mutex_; }
  // The engine document; null without one. Caller holds the document mutex.
  pdfm::Doc* engineDocument() { return doc_.get(); }

  // -- Glyph tables (page text models). Every call below but lumo_prewarmGlyphTables and
  // startWorker expects the caller to hold the document mutex.

  // The page's table by its position in the current page order; built when missing (then
  // the cache is trimmed to limits::kMaxGlyphTables, least recently used first). Null
  // without a document or for a position out of range.
  PageTextModel* glyphTable(int page_index);
  // Moves the page id to the most recent end of the recency list. Never evicts.
  void touchGlyphTable(int page_id);
  bool hasGlyphTable(int page_id) const { return glyph_tables_.count(page_id) != 0; }
  std::size_t glyphTableCount() const { return glyph_tables_.size(); }
  const std::deque<int>& glyphRecency() const { return glyph_recency_; }

  // Builds the tables of the given page ids (record indices) that are not cached yet on a
  // worker thread. No thread is started without a document or when every id is cached.
  void lumo_prewarmGlyphTables(const std::vector<int>& page_ids);
  // The worker body for those ids (what lumo_prewarmGlyphTables starts).
  std::function<void()> prewarmCallable(std::vector<int> page_ids);
  // Runs the callable on a new thread that the destructor joins; refused (false) once the
  // stop flag is raised.
  bool startWorker(std::function<void()> fn);
  // Joins the workers started so far (for callers that must wait for them).
  void joinWorkers();
  // Workers started and not yet joined.
  std::size_t workerCount();

  bool stopping() const { return stop_.load(std::memory_order_acquire); }

  // Pages in the page order; 0 without a document. Takes the document mutex.
  std::int64_t pageCount();
  // Drops the parsed content of the least recently used pages beyond the parsed-content budget.
  // Caller holds the document mutex.
  void trimParsedPages();

  // -- Word export (convert/docx_export.cpp)

  // Writes the text of pages `range.start` (from 1; 0 counts as 1) to `range.start` +
  // `range.count` - 1 (count 0: to the last page), clamped to the document and at least one
  // page, as a .docx at `destination`, on a worker. `progress` (done, total) and then `done`
  // run through the main-thread queue; a failed check calls `done` at once. Nothing is
  // reported when `done` is empty or the document no longer takes workers, and steps queued
  // by a job run nothing once the document has been destroyed.
  void exportDocxToURL(const std::string& destination, Range range, bool detectHeadings,
                       const std::function<void(std::int64_t, std::int64_t)>& progress,
                       const std::function<void(const DocxResult&)>& done);

 private:
  void exportDocxWorker(const std::string& destination, std::int64_t first, std::int64_t last, bool detectHeadings,
                        const std::function<void(std::int64_t, std::int64_t)>& progress,
                        const std::function<void(const DocxResult&)>& done,
                        const std::shared_ptr<std::atomic<bool>>& alive);

  static void prewarm(Document* doc, const std::vector<int>& page_ids);

  // What the page renderer reaches the document through; the destructor cuts it, waiting for
  // a picture being drawn.
  struct RendererLink;
  static int registerRenderer(const std::shared_ptr<RendererLink>& link);
  std::shared_ptr<RendererLink> renderer_link_;
  const int token_;
  int registered_families_ = 0;
  // Read by workers without the document mutex, so it is atomic.
  std::atomic<bool> stop_{false};
  // Shared with the steps that workers queue for the user-interface thread; cleared when the
  // document is destroyed, so a step that runs later touches nothing of it.
  std::shared_ptr<std::atomic<bool>> jobs_alive_ = std::make_shared<std::atomic<bool>>(true);
  std::mutex mutex_;
  std::unique_ptr<pdfm::Doc> doc_;
  std::map<int, PageTextModel> glyph_tables_;
  std::deque<int> glyph_recency_;  // oldest first

  std::mutex worker_mutex_;
  std::vector<std::thread> workers_;
};

}  // namespace velo
