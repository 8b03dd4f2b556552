#include "document/document.h"

#include <algorithm>
#include <cstdio>

#include "document/font_inventory.h"
#include "document/limits.h"
#include "foundation/perf_trace.h"
#include "pdf/interp/font_typeface.h"
#include "projection/page_surface.h"
#include "projection/registry.h"

namespace velo {

struct Document::RendererLink {
  std::mutex mutex;  // held while a picture is drawn, and to cut the link
  Document* doc = nullptr;
  pdfp::PictureCache pictures;
};

// Registers the renderer of the document's baked objects; its id becomes the document's token.
int Document::registerRenderer(const std::shared_ptr<RendererLink>& link) {
  return pdfp::register_page_renderer([link](const std::string& key, double scale) -> gfx::ImagePtr {
    std::lock_guard<std::mutex> hold(link->mutex);
    if (!link->doc) return nullptr;
    std::lock_guard<std::mutex> lock(link->doc->mutex());
    pdfm::Doc* engine = link->doc->engineDocument();
    return engine ? link->pictures.get(*engine, key, scale).image : nullptr;
  });
}

Document::Document()
    : renderer_link_(std::make_shared<RendererLink>()), token_(registerRenderer(renderer_link_)) {
  renderer_link_->doc = this;
}

Document::~Document() {
  jobs_alive_->store(false, std::memory_order_release);
  stop_.store(true, std::memory_order_release);
  joinWorkers();
  pdfp::release_page_renderer(token_);
  {
    std::lock_guard<std::mutex> hold(renderer_link_->mutex);
    renderer_link_->doc = nullptr;
  }
  pdfm::unregister_document_fonts(token_);
}

bool Document::openBytes(std::string bytes, const std::string& password, std::string* error) {
  // Fonts without widths are measured with the typeface the renderer would draw them in, so
  // text models and drawing agree. Installed before the first document parses any font.
  pdfi::install_width_provider();
  auto doc = std::make_unique<pdfm::Doc>();
  pdfm::OpenResult result;
  doc->open(&result, std::move(bytes), password);
  std::lock_guard<std::mutex> lock(mutex_);
  closeEngineDocument();
  if (!result.ok) {
    if (error) *error = result.message;
    return false;
  }
  doc_ = std::move(doc);
  registered_families_ = pdfm::register_document_fonts(*doc_, token_);
  return true;
}

std::int64_t Document::pageCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return doc_ ? std::int64_t(doc_->model.page_order.size()) : 0;
}

void Document::trimParsedPages() {
  if (!doc_) return;
  pdfm::TrimResult unused;
  doc_->trim_parsed_pages(&unused, limits::kParsedContentBudget, limits::kParsedPagesKept);
}

void Document::closeEngineDocument() {
  doc_.reset();
  glyph_tables_.clear();
  glyph_recency_.clear();
  registered_families_ = 0;
  pdfm::unregister_document_fonts(token_);
}

void Document::touchGlyphTable(int page_id) {
  auto it = std::find(glyph_recency_.begin(), glyph_recency_.end(), page_id);
  if (it != glyph_recency_.end()) glyph_recency_.erase(it);
  glyph_recency_.push_back(page_id);
}

PageTextModel* Document::glyphTable(int page_index) {
  if (!doc_) return nullptr;
  const auto& order = doc_->model.page_order;
  if (page_index < 0 || std::size_t(page_index) >= order.size()) return nullptr;
  const int id = order[std::size_t(page_index)];
  auto it = glyph_tables_.find(id);
  if (it != glyph_tables_.end()) {
    touchGlyphTable(id);
    return &it->second;
  }
  const std::int64_t start = perf_begin();
  PageTextModel model = build_page_text_model(*doc_, id);
  char detail[limits::kTraceDetailBytes];
  std::snprintf(detail, sizeof detail, "page %lld, %zu glyphs", static_cast<long long>(id), model.glyphs.size());
  perf_end(start, "glyph table (lock held)", detail);
  it = glyph_tables_.insert_or_assign(id, std::move(model)).first;
  touchGlyphTable(id);
  while (glyph_recency_.size() > limits::kMaxGlyphTables) {
    const int oldest = glyph_recency_.front();
    glyph_recency_.pop_front();
    glyph_tables_.erase(oldest);
  }
  // The table just built is the most recent, so trimming never removes it.
  return &glyph_tables_.at(id);
}

void Document::lumo_prewarmGlyphTables(const std::vector<int>& page_ids) {
  if (page_ids.empty()) return;
  std::vector<int> missing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!doc_) return;
    for (int id : page_ids)
      if (!glyph_tables_.count(id)) missing.push_back(id);
  }
  if (missing.empty()) return;
  startWorker(prewarmCallable(std::move(missing)));
}

std::function<void()> Document::prewarmCallable(std::vector<int> page_ids) {
  return [doc = this, ids = std::move(page_ids)] { prewarm(doc, ids); };
}

void Document::prewarm(Document* doc, const std::vector<int>& page_ids) {
  for (int id : page_ids) {
    if (doc->stopping()) return;
    std::lock_guard<std::mutex> lock(doc->mutex_);
    if (!doc->doc_) return;
    if (doc->glyph_tables_.count(id)) continue;  // the foreground built it meanwhile
    try {
      const std::int64_t start = perf_begin();
      PageTextModel model = build_page_text_model(*doc->doc_, id);
      char detail[limits::kTraceDetailBytes];
      std::snprintf(detail, sizeof detail, "page id %d, %zu glyphs (bg)", id, model.glyphs.size());
      perf_end(start, "glyph table prewarm", detail);
      doc->glyph_tables_.try_emplace(id, std::move(model));
      doc->touchGlyphTable(id);
    } catch (const std::exception&) {
      // A page whose text cannot be built is left for the foreground, which reports it.
    }
  }
}

bool Document::startWorker(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(worker_mutex_);
  if (stopping() || !fn) return false;
  workers_.emplace_back(std::move(fn));
  return true;
}

std::size_t Document::workerCount() {
  std::lock_guard<std::mutex> lock(worker_mutex_);
  return workers_.size();
}

void Document::joinWorkers() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(worker_mutex_);
    threads.swap(workers_);
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

}  // namespace velo
