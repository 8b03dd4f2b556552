#include "document/document.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>

#include <pthread.h>
#include <unistd.h>

#include "document/clipboard.h"
#include "document/doc_report.h"
#include "document/font_inventory.h"
#include "document/ink_census.h"
#include "document/limits.h"
#include "foundation/perf_trace.h"
#include "pdf/colour/converter.h"
#include "pdf/interp/shared_images.h"
#include "projection/proxy.h"
#include "projection/registry.h"
#include "writeback/writeback.h"
#include "scene/model/scene.h"
#include "foundation/threads.h"

namespace velo {

PerfScope::PerfScope(const char* scope_name) : start(perf_begin()), name(scope_name) {}

PerfScope::~PerfScope() { perf_end(start, name, detail ? detail : (text[0] ? text : nullptr)); }

namespace {

// Frees closed documents' models, with their scenes, on a thread of its own: a long document's
// page records, parsed objects and scene nodes take the closing window's thread longer than a
// frame to free. The model has
// left every registry before it comes here: the workers are joined, the renderers released, and
// a render callback that comes later finds no document.
//
// Only between start() and end(): the thread must be ended before the process tears down its
// statics, which the freeing of a model uses (QPDF's among them), so only a program that ends it
// itself before it returns from main starts it. Elsewhere a closing frees its model at once.
// What a closed document leaves to free: its scene and what describes it, then its model.
struct RetiredDocument {
  // A closed document whose jobs were told to stop: joining them and freeing what they used
  // takes as long as their longest page step, so the closing does not wait for it.
  std::unique_ptr<Document> whole;
  // Threads that read `whole` and were told to stop.
  std::vector<std::thread> users;
  // The scene made ahead, and one dropped for it: a long document's takes milliseconds.
  std::shared_ptr<void> sceneAhead, sceneAheadLeft;
  std::unique_ptr<pdfp::ProxyWriteBack> writeBack;
  std::unique_ptr<pdfp::Proxy> proxy;
  std::unique_ptr<svgscene::Scene> scene;
  std::unordered_map<std::uint64_t, std::string> nodeIdIndex;
  std::map<std::int32_t, PageTextModel> glyphTables;
  std::unique_ptr<pdfm::Doc> model;

  bool held() const {
    return whole || !users.empty() || sceneAhead || sceneAheadLeft || writeBack || proxy || scene || !nodeIdIndex.empty() || !glyphTables.empty() ||
           model;
  }
  // At the process's end: no thread reads it any more and it leaves every registry, but its
  // memory goes back with the process's, at once.
  void leave() {
    for (std::thread& user : users)
      if (user.joinable()) user.join();
    users.clear();
    if (whole) whole->stopAndWithdraw();
    // Nothing else holds a thread or a registration: what is left is only memory.
    (void)new RetiredDocument(std::move(*this));
  }
  // In the order the document let them go when it freed them itself.
  void free() {
    for (std::thread& user : users)
      if (user.joinable()) user.join();
    users.clear();
    // Its own parts come back here to be freed after it.
    whole.reset();
    sceneAhead.reset();
    sceneAheadLeft.reset();
    writeBack.reset();
    proxy.reset();
    scene.reset();
    std::unordered_map<std::uint64_t, std::string>().swap(nodeIdIndex);
    std::map<std::int32_t, PageTextModel>().swap(glyphTables);
    model.reset();
  }
};

class ModelRetirer {
 public:
  // The thread starts here, not at the first close: a thread made then would take the closing
  // window's core from it for a slice.
  void start() {
    std::lock_guard hold(lock_);
    apart_ = true;
    leave_ = false;
    launch();
  }

  void leave_to_process_end() {
    std::lock_guard hold(lock_);
    leave_ = true;
  }

  void retire(RetiredDocument doc) {
    if (!doc.held()) return;
    std::unique_lock hold(lock_);
    // A whole document freed there hands its model back: the thread frees all that waits before
    // it ends, so the model waits its turn, even once the end is asked.
    const bool from_worker = worker_.joinable() && std::this_thread::get_id() == worker_.get_id();
    // In a child forked from the process that has the thread, no thread is there to free it.
    if (!from_worker && (!apart_ || (worker_.joinable() && ::getpid() != started_in_))) {
      const bool leave = leave_;
      hold.unlock();
      let_go(doc, leave);
      return;
    }
    waiting_.push_back(std::move(doc));
    launch();
    wake_.notify_all();
  }

  // Returns once every model retired before the call is freed.
  void drain() {
    std::unique_lock hold(lock_);
    idle_.wait(hold, [this] { return waiting_.empty() && !freeing_; });
  }

  // Frees what is waiting and joins the thread; later models are freed where they are retired.
  void end() {
    std::unique_lock hold(lock_);
    apart_ = false;
    wake_.notify_all();
    hold.unlock();
    if (worker_.joinable() && ::getpid() == started_in_) worker_.join();
    hold.lock();
    leave_ = false;
  }

 private:
  // Under lock_.
  void launch() {
    if (worker_.joinable()) return;
    started_in_ = ::getpid();
    worker_ = std::thread([this] { run(); });
    // Named before anyone can look for it.
    (void)::pthread_setname_np(worker_.native_handle(), "velo-retire");
  }

  void run() {
    // What it frees holds no lock: the window's thread, drawing the closed window's menus
    // meanwhile, goes first.
    yield_processor_on_this_thread();
    std::unique_lock hold(lock_);
    for (;;) {
      wake_.wait(hold, [this] { return !apart_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      RetiredDocument doc = std::move(waiting_.front());
      waiting_.pop_front();
      freeing_ = true;
      const bool leave = leave_;
      hold.unlock();
      {
        // A whole document's model comes back and is freed (and told) on its own after it.
        PerfScope timing(leave ? "close: the document left to the process's end"
                               : doc.whole ? "close: the document let go apart" : "close: the model freed apart");
        let_go(doc, leave);
      }
      hold.lock();
      freeing_ = false;
      idle_.notify_all();
    }
  }

  static void let_go(RetiredDocument& doc, bool leave) {
    if (leave)
      doc.leave();
    else
      doc.free();
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<RetiredDocument> waiting_;
  std::thread worker_;
  pid_t started_in_ = 0;  // the process the thread runs in
  bool freeing_ = false;
  bool apart_ = false;
  bool leave_ = false;  // the program is ending: what comes is left to the process's end
};

// A sanitizer's leak check would report what is left to the process's end.
constexpr bool kFreeEverythingAtTheEnd =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// Never destroyed: a document closed while statics are torn down still finds it.
ModelRetirer& model_retirer() {
  static ModelRetirer* const retirer = new ModelRetirer();
  return *retirer;
}

}  // namespace

void Document::freeModelsApart() { model_retirer().start(); }

void Document::finishRetiredModels() { model_retirer().drain(); }

void Document::endFreeingModelsApart() { model_retirer().end(); }

void Document::leaveModelsToProcessEnd() {
  if (!kFreeEverythingAtTheEnd) model_retirer().leave_to_process_end();
}

void Document::freeApart(std::unique_ptr<Document> doc, std::vector<std::thread> users) {
  if (doc) {
    doc->askJobsToStop();
    // Its owner may go before it does; only the owner's thread, this one, calls it.
    doc->onModelChanged = nullptr;
  }
  RetiredDocument retired;
  retired.whole = std::move(doc);
  retired.users = std::move(users);
  model_retirer().retire(std::move(retired));
}

Document::Document() = default;

void Document::askJobsToStop() {
  jobsAlive->store(false, std::memory_order_release);
  // The copied objects' record is the window's; it forgets this document before it goes.
  forget_copied_objects(serial);
  stopping.exchange(true);
  {
    // A count waiting for a find to end ends instead.
    std::lock_guard<std::mutex> hold(findReadingMutex);
    findsEnded.notify_all();
  }
}

void Document::stopAndWithdraw() {
  if (withdrawn_) return;
  withdrawn_ = true;
  askJobsToStop();
  {
    PerfScope step("close: the document's jobs joined");
    joinWorkers();
  }
  PerfScope step("close: the document's renderer let go");
  if (pagePictureSourceId != 0) pdfp::release_page_picture_source(pagePictureSourceId);
  if (pageRendererId != 0) {
    // Only what was registered: the registry's first use lists the installed fonts.
    if (fonts_registered_ || page_fonts_) pdfm::unregister_document_fonts(pageRendererId);
    pdfp::release_page_renderer(pageRendererId);
  }
  if (documentMutex) {
    // Waits for a render callback still drawing, and leaves any that comes later nothing. Not
    // counted as waiting: a page draw stepping aside for it would go on in a freed document.
    std::lock_guard<std::mutex> hold(*documentMutex);
    if (link) link->doc = nullptr;
  }
  // Its images are found by no other document: they leave room for those still open.
  if (pdfDoc) pdfi::shared_images().forget(pdfDoc->serial);
}

Document::~Document() {
  stopAndWithdraw();
  RetiredDocument retired;
  // Its workers are joined: nobody else holds the makings ahead.
  retired.sceneAhead = std::move(sceneAhead);
  retired.sceneAheadLeft = std::move(sceneAheadLeft);
  retired.writeBack = std::move(writeBack);
  retired.proxy = std::move(proxy);
  retired.scene = std::move(scene);
  retired.nodeIdIndex = std::move(nodeIdIndex);
  retired.glyphTables = std::move(glyphTables);
  retired.model = std::move(pdfDoc);
  model_retirer().retire(std::move(retired));
}

void Document::notifyModelChanged(const std::string& label, bool refusedOnly) { onModelChanged(label, refusedOnly); }

void Document::invalidateCaches() {
  if (!documentMutex) return;
  std::lock_guard lock(*documentMutex);
  if (objectImages) objectImages->clear();
  glyphTables.clear();
  glyphTableOrder.clear();
  glyphTablesFailed.clear();
  textSelection.startPage = -1;
  textSelection.endPage = -1;
  textCaret.glyph = -1;
  ++selectionSerial;
  if (pageImages) pageImages->clear();
  separationImages.clear();
  separationImageOrder.clear();
  ++changeGeneration;
}

bool Document::startWorker(std::function<void()> job) {
  if (!job) return false;
  bool started = false;
  std::vector<std::thread> finished;
  {
    std::lock_guard<std::mutex> lock(workerMutex);
    // Every projection starts a prewarm: without this a long session kept one finished thread
    // per scroll step until the document closed.
    for (auto it = workers.begin(); it != workers.end();) {
      if (it->done->load(std::memory_order_acquire)) {
        finished.push_back(std::move(it->thread));
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
    if (!stopping.load(std::memory_order_acquire)) {
      auto done = std::make_shared<std::atomic<bool>>(false);
      std::thread thread([fn = std::move(job), done]() mutable {
        velo::name_this_thread("velo-docjob");
        fn();
        fn = nullptr;  // the job's captures go before the thread counts as finished
        done->store(true, std::memory_order_release);
      });
      workers.push_back(Worker{std::move(thread), std::move(done)});
      started = true;
    }
  }
  // Their jobs have returned, so these joins only wait for the threads to exit.
  for (auto& t : finished)
    if (t.joinable()) t.join();
  return started;
}

Document::FindReading::FindReading(Document& document) : document_(document) {
  std::lock_guard<std::mutex> hold(document_.findReadingMutex);
  ++document_.findsReading;
}

Document::FindReading::~FindReading() {
  std::lock_guard<std::mutex> hold(document_.findReadingMutex);
  if (--document_.findsReading == 0) document_.findsEnded.notify_all();
}

int Document::countsWaitingForFinds() {
  std::lock_guard<std::mutex> hold(findReadingMutex);
  return countsWaiting;
}

std::size_t Document::workerCount() {
  std::lock_guard<std::mutex> lock(workerMutex);
  return workers.size();
}

void Document::joinWorkers() {
  std::vector<Worker> threads;
  {
    std::lock_guard<std::mutex> lock(workerMutex);
    threads.swap(workers);
  }
  for (auto& w : threads)
    if (w.thread.joinable()) w.thread.join();
}

// -- Glyph tables

void Document::touchGlyphTable(int page_id) {
  auto it = std::find(glyphTableOrder.begin(), glyphTableOrder.end(), page_id);
  if (it != glyphTableOrder.end()) glyphTableOrder.erase(it);
  glyphTableOrder.push_back(page_id);
}

PageTextModel* Document::glyphTable(int page_index) {
  // By placement, so that a deleted page (still in the page order) takes no position.
  if (!pdfDoc || page_index < 0 || std::size_t(page_index) >= pagePlacements.size()) return nullptr;
  const int id = pagePlacements[std::size_t(page_index)].page;
  auto it = glyphTables.find(id);
  if (it != glyphTables.end()) {
    touchGlyphTable(id);
    return &it->second;
  }
  const std::int64_t start = perf_begin();
  PageTextModel model = build_page_text_model(*pdfDoc, id);
  char detail[limits::kTraceDetailBytes];
  std::snprintf(detail, sizeof detail, "page %lld, %zu glyphs", static_cast<long long>(id), model.glyphs.size());
  perf_end(start, "glyph table (lock held)", detail);
  return keepGlyphTable(id, std::move(model));
}

PageTextModel* Document::glyphTableSteppingAside(int page_index, std::unique_lock<std::mutex>& lock,
                                                 pdft::SharedTextReads* shared) {
  if (!pdfDoc || page_index < 0 || std::size_t(page_index) >= pagePlacements.size()) return nullptr;
  const int id = pagePlacements[std::size_t(page_index)].page;
  if (glyphTables.count(id)) return glyphTable(page_index);
  std::optional<PageTextModel> model = buildGlyphTableSteppingAside(id, lock, shared);
  return model ? keepGlyphTable(id, std::move(*model)) : nullptr;
}

std::optional<PageTextModel> Document::buildGlyphTableSteppingAside(int id, std::unique_lock<std::mutex>& lock,
                                                                    pdft::SharedTextReads* shared) {
  // The page's parse, the longest stretch, is made with the document let go.
  if (!link || !parsePageLettingGo(link, link->doc, id, lock, documentMutex.get()) || !pdfDoc) return std::nullopt;
  bool overtaken = false;
  const std::function<bool()> step_aside = steppingAsidePoint(link, *documentMutex, lock, overtaken);
  std::optional<PageTextModel> model =
      build_page_text_model(*pdfDoc, id, step_aside, lettingGoPoint(link, lock, overtaken), shared);
  if (overtaken) return std::nullopt;
  return model;
}

std::optional<PageTextRead> Document::readPageTextSteppingAside(int page_index, std::unique_lock<std::mutex>& lock,
                                                                 pdft::SharedTextReads* shared) {
  if (!pdfDoc || page_index < 0 || std::size_t(page_index) >= pagePlacements.size()) return std::nullopt;
  const int id = pagePlacements[std::size_t(page_index)].page;
  if (!link || !parsePageLettingGo(link, link->doc, id, lock, documentMutex.get()) || !pdfDoc) return std::nullopt;
  bool overtaken = false;
  const std::function<bool()> step_aside = steppingAsidePoint(link, *documentMutex, lock, overtaken);
  std::optional<PageTextRead> read =
      read_page_text(*pdfDoc, id, step_aside, lettingGoPoint(link, lock, overtaken), shared);
  if (overtaken) return std::nullopt;
  return read;
}

void Document::forgetGlyphTable(int page_id) {
  if (!glyphTables.erase(page_id)) return;
  auto it = std::find(glyphTableOrder.begin(), glyphTableOrder.end(), page_id);
  if (it != glyphTableOrder.end()) glyphTableOrder.erase(it);
}

namespace {

std::atomic<std::size_t>& prewarm_glyph_table_bytes() {
  static std::atomic<std::size_t> bytes{limits::kPrewarmGlyphTableBytes};
  return bytes;
}

template <typename T>
std::size_t array_bytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

// A string's characters beyond those it holds in itself.
std::size_t text_bytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

std::size_t glyph_table_bytes(const PageTextModel& m) {
  std::size_t bytes = sizeof(PageTextModel) + array_bytes(m.glyphs) + array_bytes(m.runs) + array_bytes(m.lines) +
                      array_bytes(m.blocks) + array_bytes(m.styles);
  for (const TextGlyph& g : m.glyphs) bytes += text_bytes(g.text);
  for (const TextRun& r : m.runs) bytes += text_bytes(r.text) + text_bytes(r.oid);
  for (const pdft::TextStyle& st : m.styles) bytes += text_bytes(st.base_font) + text_bytes(st.font_key);
  return bytes;
}

}  // namespace

PageTextModel* Document::keepGlyphTable(int id, PageTextModel model) {
  glyphTables.insert_or_assign(id, std::move(model));
  touchGlyphTable(id);
  std::size_t bytes = glyphTableBytes();
  while (glyphTableOrder.size() > limits::kMaxGlyphTables ||
         (glyphTableOrder.size() > 1 && bytes > limits::kGlyphTableBytes)) {
    const int oldest = glyphTableOrder.front();
    glyphTableOrder.pop_front();
    if (const auto it = glyphTables.find(oldest); it != glyphTables.end()) {
      bytes -= std::min(bytes, glyph_table_bytes(it->second));
      glyphTables.erase(it);
    }
  }
  // The table just built is the most recent, so trimming never removes it.
  return &glyphTables.at(id);
}

std::size_t set_prewarm_glyph_table_bytes(std::size_t bytes) { return prewarm_glyph_table_bytes().exchange(bytes); }

std::size_t Document::glyphTableBytes() const {
  std::size_t bytes = 0;
  for (const auto& [id, table] : glyphTables) bytes += glyph_table_bytes(table);
  return bytes;
}

void Document::lumo_prewarmGlyphTables(const std::vector<int>& page_ids) {
  if (page_ids.empty() || !documentMutex) return;
  std::vector<int> missing;
  {
    std::lock_guard lock(*documentMutex);
    if (!pdfDoc) return;
    for (int id : page_ids)
      if (!glyphTables.count(id) && std::find(missing.begin(), missing.end(), id) == missing.end())
        missing.push_back(id);
  }
  if (missing.empty()) return;
  startWorker(prewarmCallable(std::move(missing)));
}

std::function<void()> Document::prewarmCallable(std::vector<int> page_ids) {
  return [doc = this, ids = std::move(page_ids)] { prewarm(doc, ids); };
}

void Document::prewarm(Document* doc, const std::vector<int>& page_ids) {
  static constexpr LockSite kPrewarm{"glyph table prewarm", true};
  const LockSiteScope site(kPrewarm);
  for (int id : page_ids) {
    if (doc->stopping.load(std::memory_order_acquire)) return;
    doc->documentMutex->lock();  // counted: a page drawn ahead lets the prewarm in too
    std::unique_lock<std::mutex> lock(*doc->documentMutex, std::adopt_lock);
    if (!doc->pdfDoc) return;
    // Another worker builds it now (and tells whoever asks meanwhile), or the foreground built it.
    if (doc->glyphTablesMaking.count(id)) continue;
    if (doc->glyphTables.count(id)) {
      if (doc->glyphTablesAsked.erase(id)) {
        lock.unlock();
        doc->notifyPointerTableLanded();
      }
      continue;
    }
    // Ahead of use only while the tables kept are few bytes: a page someone waits for is made
    // whatever they hold.
    if (!doc->glyphTablesAsked.count(id) &&
        doc->glyphTableBytes() >= prewarm_glyph_table_bytes().load(std::memory_order_relaxed))
      continue;
    bool kept = false, failed = false;
    doc->glyphTablesMaking.insert(id);
    try {
      const std::int64_t start = perf_begin();
      // An edit while the window was let in leaves the page to whoever asks for it next.
      std::optional<PageTextModel> model = doc->buildGlyphTableSteppingAside(id, lock);
      if (model && doc->pdfDoc) {
        char detail[limits::kTraceDetailBytes];
        std::snprintf(detail, sizeof detail, "page id %d, %zu glyphs (bg)", id, model->glyphs.size());
        perf_end(start, "glyph table prewarm", detail);
        doc->glyphTables.try_emplace(id, std::move(*model));
        doc->touchGlyphTable(id);
        kept = true;
      }
    } catch (const std::exception&) {
      // A page whose text cannot be built: the foreground, building it, reports why.
      failed = true;
    }
    if (!doc->pdfDoc) return;
    doc->glyphTablesMaking.erase(id);
    if (kept) doc->glyphTablesFailed.erase(id);
    if (failed) doc->glyphTablesFailed[id] = doc->pdfDoc->edit_generation();
    // Whoever asked before it was made or while it was is told either way: a Select All waiting
    // for the table asks again when it was overtaken, and reads the page as holding no text when
    // it cannot be made, instead of waiting for ever.
    const bool asked = doc->glyphTablesAsked.erase(id) != 0;
    if (asked) {
      lock.unlock();
      doc->notifyPointerTableLanded();
    }
  }
}

// -- Process-wide services

colr::Converter& colour_converter() {
  static colr::Converter* converter = new colr::Converter();
  return *converter;
}

std::mutex& colour_converter_mutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

}  // namespace velo
