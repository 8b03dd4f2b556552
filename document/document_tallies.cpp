// Counts over every page: what each page record holds is read once per change of that record
// (its change stamp), and the sums are made on a worker that takes the document for one page at
// a time, so that nothing on the window's thread grows with the page count.
#include "document/document.h"
#include "document/lock_witness.h"
#include "edit/annotations/page_marks.h"
#include "edit/redact-ocr/redact_marks.h"
#include "foundation/main_thread_queue.h"

namespace velo {

namespace {

// Pages already read are summed this many at a time before the worker lets the document go.
constexpr std::size_t kKnownPagesPerHold = 512;

}  // namespace

Document::PageFacts* Document::pageFactsOf(int record) {
  if (!pdfDoc || record < 0 || std::size_t(record) >= pdfDoc->model.pages.size()) return nullptr;
  if (pageFactsSerial != pdfDoc->serial) {
    pageFacts.clear();
    pageFactsSerial = pdfDoc->serial;
  }
  // Grown to every record at once: callers keep a reference while they ask for other pages.
  if (pageFacts.size() < pdfDoc->model.pages.size()) pageFacts.resize(pdfDoc->model.pages.size());
  return &pageFacts[std::size_t(record)];
}

const Document::PageFacts* Document::pageMarkFacts(int record) {
  PageFacts* facts = pageFactsOf(record);
  if (!facts) return nullptr;
  const std::uint64_t stamp = pdfDoc->model.pages[std::size_t(record)].change_stamp;
  if (facts->marksStamp != stamp) {
    const std::size_t stored = pdfm::page_watermark_objects(*pdfDoc, record).size();
    facts->watermarks = std::int32_t(std::min<std::size_t>(stored + pdfm::wmark(*pdfDoc, record).size(), INT32_MAX));
    facts->redactionMarks =
        std::int32_t(std::min<std::size_t>(pdfm::redactmark(*pdfDoc, record).size(), INT32_MAX));
    facts->marksStamp = stamp;
  }
  return facts;
}

Document::TallyKey Document::tallyKey() const {
  if (!pdfDoc) return {};
  return {pdfDoc->serial, pdfDoc->edit_generation(), changeGeneration, placementsStamp};
}

Document::MarkTallies Document::markTallies(std::function<void()> arrived) {
  if (!documentMutex) return {};
  TallyKey key;
  {
    std::lock_guard lock(*documentMutex);
    if (!pdfDoc) return {};
    key = tallyKey();
  }
  MarkTallies known;
  bool start = false;
  {
    std::lock_guard lock(tallyMutex);
    known = tallies;
    known.current = tallies.current && talliesKey == key;
    if (!known.current) {
      tallyArrived = std::move(arrived);
      if (tallying)
        tallyAgain = true;  // a worker past its last look at the document sums once more
      else
        tallying = start = true;
    }
  }
  if (start && !startWorker([this] { sumTallies(); })) {
    std::lock_guard lock(tallyMutex);
    tallying = false;
    tallyIdle.notify_all();
  }
  return known;
}

void Document::waitForTallies() {
  std::unique_lock lock(tallyMutex);
  tallyIdle.wait(lock, [this] { return !tallying; });
}

void Document::sumTallies() {
  static constexpr LockSite kTallies{"page counts", true};
  const LockSiteScope site(kTallies);
  for (;;) {
    TallyKey key;
    std::vector<int> records;  // the placements' pages, in order
    std::vector<int> marked;   // the live pages of the page order, as the watermark count takes them
    {
      std::lock_guard<std::mutex> lock(*documentMutex);
      if (!pdfDoc) break;
      key = tallyKey();
      records.reserve(pagePlacements.size());
      for (const pdfp::PagePlacement& p : pagePlacements) records.push_back(p.page);
      for (const std::int32_t pos : pdfm::select_mark_pages(*pdfDoc, pdfm::PageSelection{1, 0, 0}))
        if (const int record = pdfm::mark_page_record(*pdfDoc, pos); record >= 0) marked.push_back(record);
    }
    std::int64_t spots = 0, watermarks = 0, redactionMarks = 0;
    bool overtaken = false;
    // Placements first (spots and redaction marks), then the page order's pages (watermarks);
    // each page read alone with the document held, pages already read a stretch at a time.
    const std::size_t total = records.size() + marked.size();
    std::size_t at = 0;
    while (at < total && !overtaken) {
      if (stopping.load(std::memory_order_acquire)) break;
      std::lock_guard<std::mutex> lock(*documentMutex);
      if (!pdfDoc || !(tallyKey() == key)) {
        overtaken = true;
        break;
      }
      for (std::size_t known = 0; at < total && known < kKnownPagesPerHold; ++at) {
        const bool placement = at < records.size();
        const int record = placement ? records[at] : marked[at - records.size()];
        PageFacts* facts = pageFactsOf(record);
        if (!facts) continue;
        const std::uint64_t stamp = pdfDoc->model.pages[std::size_t(record)].change_stamp;
        const bool read = facts->marksStamp == stamp && (!placement || facts->spotsStamp == stamp);
        try {
          if (placement) {
            spots += std::int64_t(pageSignatureSpots(record).spots.size());
            redactionMarks += pageMarkFacts(record)->redactionMarks;
          } else {
            watermarks += pageMarkFacts(record)->watermarks;
          }
        } catch (const std::exception&) {
          // A page that cannot be read counts nothing, as when it is drawn.
        }
        if (!read) {
          ++at;
          break;  // one page read: let the window in
        }
        ++known;
      }
    }
    if (stopping.load(std::memory_order_acquire)) break;
    if (overtaken) continue;
    bool settled = false;
    std::function<void()> arrived;
    {
      std::lock_guard<std::mutex> hold(*documentMutex);
      if (!pdfDoc) break;
      settled = tallyKey() == key;
      if (settled) trimParsedPages();
    }
    if (!settled) continue;
    {
      std::lock_guard lock(tallyMutex);
      tallies.current = true;
      tallies.signingSpots = spots;
      tallies.watermarks = std::min<std::int64_t>(watermarks, INT32_MAX);
      tallies.redactionMarks = redactionMarks;
      talliesKey = key;
      arrived = std::move(tallyArrived);
      tallyArrived = nullptr;
    }
    if (arrived)
      veloui::post_to_main_thread([alive = jobsAlive, arrived = std::move(arrived)] {
        if (alive->load(std::memory_order_acquire)) arrived();
      });
    std::lock_guard lock(tallyMutex);
    if (tallyAgain) {
      tallyAgain = false;
      continue;
    }
    tallying = false;
    tallyIdle.notify_all();
    return;
  }
  std::lock_guard lock(tallyMutex);
  tallying = tallyAgain = false;
  tallyArrived = nullptr;
  tallyIdle.notify_all();
}

}  // namespace velo
