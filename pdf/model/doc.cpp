#include "pdf/model/doc.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "pdf/model/page_boxes.h"

namespace pdfm {

// A record is kept for every page of the document, its flags together: a long document's
// records grow by the page count times this.
static_assert(sizeof(void*) != 8 || sizeof(PageRec) <= 440, "a page record grew");

uint64_t next_document_serial() {
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {

// Held by a first reading of any page's resources: they are rare and short, and never run the
// QPDF reading behind them side by side.
std::mutex& first_reading_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

PageResources::~PageResources() { delete scope_.load(std::memory_order_relaxed); }

PageResources::PageResources(const PageResources& other) {
  std::lock_guard<std::mutex> hold(first_reading_lock());
  if (const pdfi::ResScope* built = other.scope_.load(std::memory_order_relaxed)) {
    scope_.store(new pdfi::ResScope(*built), std::memory_order_relaxed);
  } else {
    own_ = other.own_;
    parent_ = other.parent_;
    ancestors_ = other.ancestors_;
    own_is_page_ = other.own_is_page_;
  }
}

PageResources& PageResources::operator=(const PageResources& other) {
  if (this != &other) *this = PageResources(other);
  return *this;
}

PageResources::PageResources(PageResources&& other) noexcept
    : scope_(other.scope_.exchange(nullptr, std::memory_order_relaxed)),
      own_(std::move(other.own_)),
      parent_(std::move(other.parent_)),
      ancestors_(std::move(other.ancestors_)),
      own_is_page_(other.own_is_page_) {}

PageResources& PageResources::operator=(PageResources&& other) noexcept {
  if (this != &other) {
    delete scope_.exchange(other.scope_.exchange(nullptr, std::memory_order_relaxed), std::memory_order_relaxed);
    own_ = std::move(other.own_);
    parent_ = std::move(other.parent_);
    ancestors_ = std::move(other.ancestors_);
    own_is_page_ = other.own_is_page_;
  }
  return *this;
}

void PageResources::defer(QPDFObjectHandle own, QPDFObjectHandle parent) {
  delete scope_.exchange(nullptr, std::memory_order_relaxed);
  own_ = std::move(own);
  parent_ = std::move(parent);
  ancestors_.reset();
  own_is_page_ = false;
}

void PageResources::defer(QPDFObjectHandle own, std::shared_ptr<const std::vector<QPDFObjectHandle>> ancestors) {
  delete scope_.exchange(nullptr, std::memory_order_relaxed);
  own_ = std::move(own);
  parent_ = QPDFObjectHandle();
  ancestors_ = std::move(ancestors);
  own_is_page_ = false;
}

void PageResources::defer_to_page(QPDFObjectHandle page, QPDFObjectHandle parent) {
  defer(std::move(page), std::move(parent));
  own_is_page_ = true;
}

void PageResources::defer_to_page(QPDFObjectHandle page,
                                  std::shared_ptr<const std::vector<QPDFObjectHandle>> ancestors) {
  defer(std::move(page), std::move(ancestors));
  own_is_page_ = true;
}

bool PageResources::holds_own_value() const {
  std::lock_guard<std::mutex> hold(first_reading_lock());
  return !scope_.load(std::memory_order_relaxed) && !own_is_page_ && own_.isInitialized();
}

QPDFObjectHandle PageResources::own() const {
  if (!own_is_page_) return own_;
  if (!own_.isInitialized() || !own_.isDictionary()) return QPDFObjectHandle::newNull();
  return own_.getKey("/Resources");
}

void PageResources::collect(QPDFObjectHandle own, pdfi::ResScope& scope) const {
  if (ancestors_)
    collect_resources_along(std::move(own), *ancestors_, scope);
  else
    collect_resources_from(std::move(own), parent_, scope);
}

pdfi::ResScope& PageResources::read_now() const {
  std::lock_guard<std::mutex> hold(first_reading_lock());
  // Another thread may have built it while this one waited.
  if (pdfi::ResScope* built = scope_.load(std::memory_order_relaxed)) return *built;
  auto scope = std::make_unique<pdfi::ResScope>();
  try {
    collect(own(), *scope);
  } catch (const std::exception&) {
    // A damaged resource object reads as far as it can: the page draws what it names.
  }
  own_ = QPDFObjectHandle();
  parent_ = QPDFObjectHandle();
  ancestors_.reset();
  own_is_page_ = false;
  pdfi::ResScope* built = scope.release();
  scope_.store(built, std::memory_order_release);
  return *built;
}

bool PageResources::peek_with_own(QPDFObjectHandle own, pdfi::ResScope& scratch) const {
  if (scope_.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> hold(first_reading_lock());
  if (scope_.load(std::memory_order_relaxed) || (!ancestors_ && !parent_.isInitialized() && !own_.isInitialized()))
    return false;
  scratch = pdfi::ResScope();
  try {
    collect(std::move(own), scratch);
  } catch (const std::exception&) {
    // Read as far as it can, as a first get reads it.
  }
  return true;
}

const pdfi::ResScope& PageResources::peek(pdfi::ResScope& scratch) const {
  if (const pdfi::ResScope* built = scope_.load(std::memory_order_acquire)) return *built;
  std::lock_guard<std::mutex> hold(first_reading_lock());
  if (const pdfi::ResScope* built = scope_.load(std::memory_order_relaxed)) return *built;
  scratch = pdfi::ResScope();
  try {
    collect(own(), scratch);
  } catch (const std::exception&) {
    // Read as far as it can, as a first get reads it.
  }
  return scratch;
}

Doc::Doc() : serial(next_document_serial()) {}

Doc::~Doc() {
  // The QPDF object reads lazily from `bytes`: everything that refers to it goes first.
  journal_.reset();
  model = DocModel();
  walk_reader.drop();
  import_qpdf.reset();
  qpdf.reset();
}

void Doc::end_walk_reads() const { walk_reader.drop(); }

QPDF& Doc::import_target() {
  if (!import_qpdf) {
    import_qpdf = std::make_unique<QPDF>();
    import_qpdf->setSuppressWarnings(true);
    import_qpdf->emptyPDF();
  }
  return *import_qpdf;
}

size_t Doc::live_page_count() const {
  size_t n = 0;
  for (int32_t i : model.page_order) {
    if (i >= 0 && static_cast<size_t>(i) < model.pages.size() && !model.pages[i].tombstone) ++n;
  }
  return n;
}

PageRec& Doc::page(int index) {
  if (index < 0 || static_cast<size_t>(index) >= model.pages.size()) throw std::out_of_range("pdfm::Doc::page");
  return model.pages[index];
}

const PageRec& Doc::page(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= model.pages.size()) throw std::out_of_range("pdfm::Doc::page");
  return model.pages[index];
}

int Doc::mint_object(std::string text, std::string stream, bool is_stream) {
  MintedObject o;
  o.number = static_cast<int32_t>(base_object_count + static_cast<int64_t>(model.minted.size()) + 1);
  o.text = std::move(text);
  o.stream = std::move(stream);
  o.is_stream = is_stream;
  o.alive = false;
  model.minted.push_back(std::move(o));
  return static_cast<int>(model.minted.size() - 1);
}

Journal& Doc::journal() {
  if (!journal_) journal_ = std::make_unique<Journal>();
  return *journal_;
}

bool Doc::undo_empty() const { return !journal_ || journal_->cursor == 0; }

bool Doc::is_modified() const { return journal_ && journal_->saved != journal_->cursor; }

void Doc::mark_saved() {
  if (journal_) journal_->saved = journal_->cursor;
}

bool Doc::plain_object_offset(QPDFObjGen og, size_t* offset) const {
  auto it = std::lower_bound(plain_offsets.begin(), plain_offsets.end(), og,
                             [](const std::pair<QPDFObjGen, size_t>& e, QPDFObjGen key) { return e.first < key; });
  if (it == plain_offsets.end() || !(it->first == og)) return false;
  *offset = it->second;
  return true;
}

QPDFObjectHandle Doc::mapped_object(QPDFObjectHandle h) const {
  // Overrides replace objects of the opened file: an object of another QPDF (the import QPDF)
  // that happens to carry the same number is not one of them.
  // A walk reads the file's objects through a QPDF of its own: those are the file's objects too.
  if (model.overrides.empty() || !h.isIndirect()) return h;
  const QPDF* owner = h.getOwningQPDF();
  if (!owner || (owner != qpdf.get() && owner != walk_qpdf(*this))) return h;
  const QPDFObjGen og = h.getObjGen();
  auto it = model.overrides.find({og.getObj(), og.getGen()});
  if (it == model.overrides.end()) return h;
  QPDFObjectHandle parsed = it->second.parsed;
  if (!parsed.isInitialized() || parsed.isNull()) return h;
  return parsed;
}

int Doc::add_blank_page_record(double width, double height) {
  PageRec rec;
  rec.width = width;
  rec.height = height;
  rec.media_box = {0, 0, width, height};
  rec.rotation = 0;
  rec.tombstone = true;
  rec.added_since_open = true;
  rec.duplicate_of = -1;
  rec.import_index = -1;
  rec.parsed = true;
  model.pages.push_back(std::move(rec));
  return static_cast<int>(model.pages.size() - 1);
}

void Doc::refresh_parsed_records() const {
  std::vector<int32_t>& listed = model.parsed_records;
  const size_t count = model.pages.size();
  // Records appended since the last look; a shorter list (a step that took back what it
  // appended) is looked at again from its end.
  for (size_t i = std::min(model.parsed_records_seen, count); i < count; ++i) {
    if (model.pages[i].parsed) listed.push_back(static_cast<int32_t>(i));
  }
  model.parsed_records_seen = count;
  // Others mark records unparsed (a trim of their own, an export letting a page go), and a
  // record parsed again is listed again.
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  listed.erase(std::remove_if(listed.begin(), listed.end(),
                              [&](int32_t i) {
                                return i < 0 || static_cast<size_t>(i) >= count || !model.pages[i].parsed;
                              }),
               listed.end());
}

size_t Doc::parsed_page_count() const {
  refresh_parsed_records();
  return model.parsed_records.size();
}

TrimResult* Doc::trim_parsed_pages(TrimResult* out, size_t budget_bytes, size_t keep_recent) {
  TrimResult ignored;
  TrimResult* const caller_out = out;
  if (!out) out = &ignored;
  *out = TrimResult();
  refresh_parsed_records();
  // Pages whose content a journal entry splices keep it: the entry's offsets are into it.
  std::vector<int32_t> pinned;
  if (journal_) {
    for (const JournalStep& step : journal_->steps) {
      for (const JournalEntry& e : step.entries) {
        if (e.kind == JournalEntry::ContentSplice && e.splice_page >= 0) pinned.push_back(e.splice_page);
      }
    }
    std::sort(pinned.begin(), pinned.end());
  }
  struct Candidate {
    uint64_t last_used;
    size_t index;
  };
  std::vector<Candidate> candidates;
  for (int32_t listed : model.parsed_records) {
    const size_t i = static_cast<size_t>(listed);
    const PageRec& r = model.pages[i];
    if (r.content_edited || r.added_since_open || QPDFObjectHandle(r.handle).isNull() ||
        std::binary_search(pinned.begin(), pinned.end(), listed)) {
      ++out->kept;
      ++out->pinned;
    } else {
      candidates.push_back({r.last_used, i});
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.last_used != b.last_used) return a.last_used > b.last_used;
    return a.index > b.index;
  });
  size_t total = 0;
  for (size_t n = 0; n < candidates.size(); ++n) {
    PageRec& r = model.pages[candidates[n].index];
    const size_t s = r.content->approx_bytes();
    if (n < keep_recent || total + s <= budget_bytes) {
      ++out->kept;
      total += s;
    } else {
      out->freed_bytes += s;
      r.content = pdfc::ContentList();
      r.parsed = false;
      ++r.unloads;
      ++out->unloaded;
    }
  }
  if (out->unloaded) {
    ++trim_generation;
    std::vector<int32_t>& listed = model.parsed_records;
    listed.erase(std::remove_if(listed.begin(), listed.end(), [&](int32_t i) { return !model.pages[i].parsed; }),
                 listed.end());
  }
  return caller_out;
}

}  // namespace pdfm
