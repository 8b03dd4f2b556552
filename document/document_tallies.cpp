// Counts over every page: what each page record holds is read once per change of that record
// (its change stamp), and the sums are made on a worker that takes the document for one page at
// a time, so that nothing on the window's thread grows with the page count.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "document/document.h"
#include "document/find_text.h"
#include "document/limits.h"
#include "foundation/perf_trace.h"
#include "document/lock_witness.h"
#include "document/signature_spots.h"
#include "foundation/allocator.h"
#include "pdf/text/page_text.h"
#include "edit/annotations/page_marks.h"
#include "edit/redact-ocr/redact_marks.h"
#include "foundation/main_thread_queue.h"

namespace velo {

namespace {

// Pages already read are summed this many at a time before the worker lets the document go.
constexpr std::size_t kKnownPagesPerHold = 512;
// Pages counted before and unchanged since are passed this many at a time, a look at each one's
// stamp; a window that waits is let in at the next of every few dozen.
constexpr std::size_t kUnchangedPagesPerHold = 8192;
constexpr std::size_t kUnchangedPagesPerLook = 64;
constexpr std::chrono::microseconds kPauseAfterARead{200};
// Reads of a page's text given up for a trim meanwhile before it is read with the document held.
constexpr int kTextReadTries = 3;
// Pages read by one sum past which the heap is trimmed after it (not for an edit's few).
constexpr std::size_t kPagesReadBeforeTrim = 64;

}  // namespace

Document::PageFacts* Document::pageFactsOf(int record) {
  if (!pdfDoc || record < 0 || std::size_t(record) >= pdfDoc->model.pages.size()) return nullptr;
  if (pageFactsSerial != pdfDoc->serial) {
    pageFacts.clear();
    pageFactsSerial = pdfDoc->serial;
  }
  return &pageFacts[std::size_t(record)];
}

Document::PageFacts& Document::PageFactsStore::operator[](std::size_t record) {
  const std::size_t block = record / kBlock;
  if (blocks.size() <= block) blocks.resize(block + 1);
  if (!blocks[block]) blocks[block] = std::make_unique<std::array<PageFacts, kBlock>>();
  return (*blocks[block])[record % kBlock];
}

bool Document::readsAsTheWindowDid(int record) const {
  if (!pdfDoc || record < 0 || std::size_t(record) >= pdfDoc->model.pages.size()) return false;
  const pdfm::PageRec& r = pdfDoc->model.pages[std::size_t(record)];
  // A page a walk parsed was read through the walk reader: it waits in transientParsed.
  return r.parsed && std::find(transientParsed.begin(), transientParsed.end(), record) == transientParsed.end();
}

const Document::PageFacts* Document::pageMarkFacts(int record) {
  PageFacts* facts = pageFactsOf(record);
  if (!facts) return nullptr;
  const std::uint64_t stamp = pdfDoc->model.pages[std::size_t(record)].change_stamp;
  if (facts->marksStamp != stamp) {
    // Asked of every page in turn: what the page's reading resolves is not kept with the document.
    std::optional<pdfm::WalkRead> walking;
    if (!readsAsTheWindowDid(record)) walking.emplace(*pdfDoc);
    // Read with the marks, as the page's annotations are at hand: an override of an object a
    // page lists then stamps the pages listing it alone, so this read follows for those only.
    pdfm::list_shown_objects(*pdfDoc, record);
    const std::size_t stored = pdfm::page_watermark_objects(*pdfDoc, record).size();
    facts->watermarks = std::int32_t(std::min<std::size_t>(stored + pdfm::wmark(*pdfDoc, record).size(), INT32_MAX));
    facts->redactionMarks =
        std::int32_t(std::min<std::size_t>(pdfm::redactmark(*pdfDoc, record).size(), INT32_MAX));
    facts->marksStamp = stamp;
  }
  return facts;
}

const std::vector<bool>& Document::splicedPages() {
  const pdfm::Journal& journal = pdfDoc->journal();
  std::size_t entries = 0;
  for (const pdfm::JournalStep& step : journal.steps) entries += step.entries.size();
  // The step and entry counts as well as the generation: a history trimmed without a commit.
  const auto key = std::make_tuple(static_cast<const void*>(&journal), journal.generation, journal.steps.size(),
                                   entries);
  if (key != splicedPagesKey || splicedPagesRead.size() != pdfDoc->model.pages.size()) {
    splicedPagesRead.assign(pdfDoc->model.pages.size(), false);
    for (const pdfm::JournalStep& step : journal.steps)
      for (const pdfm::JournalEntry& e : step.entries)
        if (e.kind == pdfm::JournalEntry::ContentSplice && e.splice_page >= 0 &&
            std::size_t(e.splice_page) < splicedPagesRead.size())
          splicedPagesRead[std::size_t(e.splice_page)] = true;
    splicedPagesKey = key;
  }
  return splicedPagesRead;
}

void Document::unloadPagesRead(std::vector<int>& records) {
  bool unloaded = false;
  const std::vector<bool>* spliced = nullptr;  // read once for all of them
  for (const int record : records) {
    if (!pdfDoc || record < 0 || std::size_t(record) >= pdfDoc->model.pages.size()) continue;
    pdfm::PageRec& r = pdfDoc->model.pages[std::size_t(record)];
    // As a trim would: never a page whose operators an edit or the journal refers to.
    // (Whether the handle is null is asked without resolving it: a page dictionary resolved here
    // would stay with the document's QPDF.)
    if (!r.parsed || r.content_edited || r.added_since_open || !r.handle.isInitialized() ||
        (!r.handle.isIndirect() && QPDFObjectHandle(r.handle).isNull()))
      continue;
    if (!spliced) spliced = &splicedPages();
    if ((*spliced)[std::size_t(record)]) continue;
    r.content = pdfc::ContentList();
    r.parsed = false;
    ++r.unloads;
    unloaded = true;
  }
  records.clear();
  if (unloaded) ++pdfDoc->trim_generation;
}

void Document::releaseParsedLater(int record) {
  transientParsed.push_back(record);
  if (transientParsed.size() >= std::size_t(kPagesReadLeftParsed)) unloadPagesRead(transientParsed);
}

void Document::finishPagesRead() {
  if (!documentMutex) return;
  {
    std::lock_guard<std::mutex> lock(*documentMutex);
    if (pdfDoc) {
      unloadPagesRead(transientParsed);
      pdfDoc->end_walk_reads();
    }
  }
  // What the pages' reads took is free now, scattered over the arenas of the threads that read
  // them: handed back, so that the process's resident memory comes back to the document's own.
  velo::trim_heaps_aside();
}

Document::TallyKey Document::tallyKey() const {
  if (!pdfDoc) return {};
  return {pdfDoc->serial, pdfDoc->edit_generation(), changeGeneration, placementsStamp};
}

Document::MarkTallies Document::markTallies(std::function<void()> arrived) {
  if (!documentMutex) return {};
  if (!pdfDoc) return {};
  TallyKey key;
  {
    // A menu opening asks: it never waits for a holder. The history's part of the key comes from
    // the published copy then; the rest moves only on this thread.
    std::unique_lock<std::mutex> lock(*documentMutex, std::try_to_lock);
    if (lock.owns_lock()) {
      publishJournalState();
      key = tallyKey();
    } else {
      const std::shared_ptr<const JournalState> published = journalState();
      key = {published->serial, published->generation, changeGeneration, placementsStamp};
    }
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

void Document::rebaseTallyCounts(const std::vector<int>& placements, const std::vector<int>& marked) {
  TallyCounts& c = tallyCounts;
  if (c.serial != pdfDoc->serial) {
    c = TallyCounts{};
    c.serial = pdfDoc->serial;
  }
  const auto same = [](const std::vector<TallyEntry>& entries, const std::vector<int>& records) {
    if (entries.size() != records.size()) return false;
    for (std::size_t i = 0; i < records.size(); ++i)
      if (entries[i].record != records[i]) return false;
    return true;
  };
  if (same(c.placements, placements) && same(c.marked, marked)) return;
  // Pages moved, added or removed: what was counted of a record goes where the record stands now.
  const std::size_t n = pdfDoc->model.pages.size();
  const auto carry = [n](std::vector<TallyEntry>& entries, const std::vector<int>& records) {
    std::vector<std::int32_t> where(n, -1);
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].record >= 0 && std::size_t(entries[i].record) < n)
        where[std::size_t(entries[i].record)] = std::int32_t(i);
    std::vector<TallyEntry> next(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      const int record = records[i];
      if (record >= 0 && std::size_t(record) < n && where[std::size_t(record)] >= 0)
        next[i] = entries[std::size_t(where[std::size_t(record)])];
      next[i].record = record;
    }
    entries = std::move(next);
  };
  carry(c.placements, placements);
  carry(c.marked, marked);
  c.spots = c.watermarks = c.redactionMarks = 0;
  for (const TallyEntry& e : c.placements) {
    c.spots += e.counted;
    c.redactionMarks += e.marks;
  }
  for (const TallyEntry& e : c.marked) c.watermarks += e.counted;
}

void Document::sumTallies() {
  static constexpr LockSite kTallies{"page counts", true};
  const LockSiteScope site(kTallies);
  const std::int64_t began = perf_begin();
  std::size_t pagesRead = 0;
  std::size_t readAtTrim = 0;
  std::size_t readAtSettle = 0;  // pagesRead at the last sums handed over
  std::size_t pagesCounted = 0, countedAtSettle = 0;
  for (;;) {
    TallyKey key;
    std::vector<int> records;  // the placements' pages, in order
    std::vector<int> marked;   // the live pages of the page order, as the watermark count takes them
    pdft::SharedTextReads shared;  // what the pages' reads share while the document stays as it is
    {
      const std::unique_lock<std::mutex> lock = documentMutex->hold_behind_window();
      if (!pdfDoc) break;
      key = tallyKey();
      records.reserve(pagePlacements.size());
      for (const pdfp::PagePlacement& p : pagePlacements) records.push_back(p.page);
      for (const std::int32_t pos : pdfm::select_mark_pages(*pdfDoc, pdfm::PageSelection{1, 0, 0}))
        if (const int record = pdfm::mark_page_record(*pdfDoc, pos); record >= 0) marked.push_back(record);
      rebaseTallyCounts(records, marked);
    }
    // What a page adds, in place of what it added when counted before.
    const auto count = [this](bool placement, std::size_t at, std::uint64_t stamp, std::int32_t counted,
                              std::int32_t marks) {
      TallyCounts& c = tallyCounts;
      TallyEntry& e = placement ? c.placements[at] : c.marked[at - c.placements.size()];
      if (placement) {
        c.spots += std::int64_t(counted) - e.counted;
        c.redactionMarks += std::int64_t(marks) - e.marks;
      } else {
        c.watermarks += std::int64_t(counted) - e.counted;
      }
      e.stamp = stamp;
      e.counted = counted;
      e.marks = marks;
    };
    bool overtaken = false;
    // Placements first (spots and redaction marks), then the page order's pages (watermarks);
    // each page read alone with the document held, pages already read a stretch at a time.
    const std::size_t total = records.size() + marked.size();
    std::size_t at = 0;
    bool paused = false;
    while (at < total && !overtaken) {
      if (stopping.load(std::memory_order_acquire)) break;
      // Between pages the document is let go, and the window, if it waits, takes it before this
      // worker does again. Taken uncounted: a holder stepping aside at every page for a count
      // that comes back a page later would hand the mutex over at every operator. The other
      // workers wait uncounted, on an unfair mutex: a pause after each page read gives a woken
      // one the time to take it.
      if (at > 0) {
        if (paused) std::this_thread::sleep_for(kPauseAfterARead);
        std::this_thread::yield();
      }
      paused = false;
      {
        // A find reads the same pages, and the user waits for it: the counts come after.
        std::unique_lock<std::mutex> gate(findReadingMutex);
        ++countsWaiting;
        findsEnded.wait(gate, [this] { return findsReading == 0 || stopping.load(std::memory_order_acquire); });
        --countsWaiting;
      }
      if (stopping.load(std::memory_order_acquire)) break;
      std::unique_lock<std::mutex> lock = documentMutex->hold_behind_window();
      if (!pdfDoc || !(tallyKey() == key)) {
        overtaken = true;
        break;
      }
      std::size_t known = 0, unchanged = 0;
      for (; at < total && known < kKnownPagesPerHold && unchanged < kUnchangedPagesPerHold; ++at) {
        const bool placement = at < records.size();
        const int record = placement ? records[at] : marked[at - records.size()];
        if (record < 0 || std::size_t(record) >= pdfDoc->model.pages.size()) continue;
        const std::uint64_t stamp = pdfDoc->model.pages[std::size_t(record)].change_stamp;
        if ((placement ? tallyCounts.placements[at] : tallyCounts.marked[at - records.size()]).stamp == stamp) {
          // Counted as the record stands: what it adds is in the sums already.
          if (++unchanged % kUnchangedPagesPerLook == 0 && documentMutex->window_waits()) {
            ++at;
            break;
          }
          continue;
        }
        // A page's counts already known are summed under one hold, but not past a window that
        // waits: it comes in at the next page.
        if ((known > 0 || unchanged > 0) && documentMutex->window_waits()) break;
        PageFacts* facts = pageFactsOf(record);
        if (!facts) continue;
        const bool read = facts->marksStamp == stamp && (!placement || facts->spotsStamp == stamp);
        try {
          if (placement && facts->spotsStamp != stamp) {
            // The page's text, the longest part, is read stepping aside for the window, with the
            // fonts and forms of the pages before it; what is made of it then (its words, and
            // the letter pairs that tell a later find which pages cannot hold its word) reads
            // the text alone and is made with the document let go.
            const bool parsed = pdfDoc->model.pages[std::size_t(record)].parsed;
            std::optional<PageTextModel> text;
            // A trim meanwhile gives the read up without a change: read again, then at last
            // with the document held.
            {
              // As a find's: the page dictionary and content streams this read resolves go with
              // the walk reader, not with the document for as long as it stays open.
              std::optional<pdfm::WalkRead> walking;
              if (!readsAsTheWindowDid(record)) walking.emplace(*pdfDoc);
              for (int tries = 0; tries < kTextReadTries && !text; ++tries) {
                text = buildGlyphTableSteppingAside(record, lock, &shared);
                if (!pdfDoc || !(tallyKey() == key)) break;
              }
            }
            if (!pdfDoc || !(tallyKey() == key)) {
              overtaken = true;
              break;
            }
            const bool textRead = text.has_value();
            SpotText words;
            FindPairs pairs{};
            if (textRead) {
              bool changed = false;
              lettingGoPoint(link, lock, changed, record)([&] {
                words = spot_text_of(*text);
                pairs = find_pairs_of(*text);
                text.reset();  // its glyphs go with the document let go too
              });
              if (!pdfDoc || !(tallyKey() == key)) {
                overtaken = true;
                break;
              }
            }
            facts = pageFactsOf(record);
            if (textRead) {
              facts->spots = detect_signature_spots(*pdfDoc, record, &formModel(), words);
              note_find_pairs(*this, record, pairs);
            } else {
              facts->spots = detect_signature_spots(*pdfDoc, record, &formModel());
            }
            facts->spotsStamp = stamp;
            // What this read parsed goes again: a count over every page keeps none of it.
            if (!parsed) releaseParsedLater(record);
          }
          if (placement) {
            count(true, at, stamp, std::int32_t(std::min<std::size_t>(pageSignatureSpots(record).spots.size(), INT32_MAX)),
                  pageMarkFacts(record)->redactionMarks);
          } else {
            count(false, at, stamp, pageMarkFacts(record)->watermarks, 0);
          }
        } catch (const std::exception&) {
          // A page that cannot be read counts nothing, as when it is drawn, and is read again
          // by the next sums.
          count(placement, at, 0, 0, 0);
        }
        ++pagesCounted;
        if (!read) {
          ++at;
          ++pagesRead;
          paused = true;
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
      const std::unique_lock<std::mutex> hold = documentMutex->hold_behind_window();
      if (!pdfDoc) break;
      settled = tallyKey() == key;
      unloadPagesRead(transientParsed);
      // The walk reader goes with the walk: the last stretch of pages it read stays with
      // nobody while the counts stand.
      if (settled) pdfDoc->end_walk_reads();
    }
    if (!settled) continue;
    // As after a find, once many pages were read: what their reads took is handed back.
    if (pagesRead - readAtTrim >= kPagesReadBeforeTrim) {
      trim_heaps_aside();
      readAtTrim = pagesRead;
    }
    {
      std::lock_guard lock(tallyMutex);
      tallies.current = true;
      tallies.signingSpots = tallyCounts.spots;
      tallies.watermarks = std::min<std::int64_t>(tallyCounts.watermarks, INT32_MAX);
      tallies.redactionMarks = tallyCounts.redactionMarks;
      tallies.pagesRead = std::int64_t(pagesRead - readAtSettle);
      tallies.pagesCounted = std::int64_t(pagesCounted - countedAtSettle);
      readAtSettle = pagesRead;
      countedAtSettle = pagesCounted;
      talliesKey = key;
      arrived = std::move(tallyArrived);
      tallyArrived = nullptr;
    }
    char detail[limits::kTraceDetailBytes];
    std::snprintf(detail, sizeof detail, "%zu of %zu pages read, %zu counted", pagesRead, records.size(), pagesCounted);
    perf_end(began, "page counts summed (bg)", detail);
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
