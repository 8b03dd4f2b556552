/*
 * Starts text searches on other threads and turns what they find into the find bar's status and
 * the canvas's highlights. start_find binds the query to the engine's search and hands find_worker
 * a record of its own; find_worker puts hits in a queue under a mutex, and find_apply_results
 * takes them, merges them into the state and picks the current hit. The worker shares with the
 * user-interface side just the generation counter and the queue, so FindState needs no lock as
 * long as its callers stay on one thread. FindHits stores the hits compactly and relies on page
 * order for its binary searches.
 */
#include "app/commands/core/find_controller.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "foundation/translations.h"

namespace veloui {

namespace {

// Past this the oldest record goes, so the newest results are the ones kept when nobody takes
// them.
constexpr std::size_t kMaxQueued = 8;

// Comes in three forms: partial adds to the list while the search runs, rest adds the remainder
// and ends it, and with neither flag set the hits replace the whole list. Records are filled by
// position where they are queued, so a change in the order of the fields must be made there too.
struct FindResultRecord {
  std::uint64_t generation = 0;
  bool partial = false;  // hits found so far, to be merged; the search goes on
  bool rest = false;     // the search's end with the hits it did not hand on before, to be merged
  std::string query;
  std::vector<FindHit> hits;
  int direction = 1;
  bool navigate = false;
  int start_page = 0;
};

// Holds copies of all that the search needs from the state, so that the worker never reads
// FindState. The completion hook is copied too: a running search calls the one it started with,
// even if the bar's hooks are replaced meanwhile.
struct FindWorkerRecord {
  std::string query;
  std::uint64_t generation = 0;
  int direction = 1;
  bool navigate = false;
  int start_page = 0;
  std::atomic<std::uint64_t>* counter = nullptr;
  std::function<void()> completion;
};

// Never destroyed: searches still running read the counter and append to the queue.
std::atomic<std::uint64_t>& find_generation() {
  static auto* counter = new std::atomic<std::uint64_t>(0);
  return *counter;
}

std::mutex& find_queue_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::vector<FindResultRecord>& find_queue() {
  static auto* q = new std::vector<FindResultRecord>;
  return *q;
}

FindEngine& find_engine() {
  static FindEngine engine;
  return engine;
}

// Stays null until a canvas or bar is attached, which is why the entry points test state_or_null
// first.
std::unique_ptr<FindState>& find_state_slot() {
  static std::unique_ptr<FindState> state;
  return state;
}

FindState* state_or_null() { return find_state_slot().get(); }

FindState& state_made() {
  auto& slot = find_state_slot();
  if (!slot) slot = std::make_unique<FindState>();
  return *slot;
}

// Hooks are optional, and calling an empty std::function would throw.
template <typename F, typename... A>
void call_if(const F& f, A&&... a) {
  if (f) f(std::forward<A>(a)...);
}

// The state counts the current hit from 1 and the hook from 0: hit 3 is passed as 2, and 0 for
// none becomes -1.
void show_all(FindState& s) {
  if (!s.canvas.show_hits) return;
  if (s.hits.empty())
    s.canvas.show_hits(nullptr, 0, -1);
  else
    s.canvas.show_hits(&s.hits, int(s.hits.size()), s.current - 1);
}

// Page order, and within a page the order of the glyphs.
bool hit_before(const FindHit& a, const FindHit& b) {
  return a.page != b.page ? a.page < b.page : a.start < b.start;
}

void show_current(FindState& s) {
  if (s.current < 1 || s.current > int(s.hits.size()) || !s.canvas.show_hit) return;
  const FindHit h = s.hits[std::size_t(s.current - 1)];
  s.canvas.show_hit(h.page, h.start, h.count);
}

// Checks for staleness before it starts, before each hand-over and before the final record, so a
// search that was replaced ends without changing the list. An empty optional means cut short and
// queues nothing; an empty list is a real answer and leads to "Not found".
void find_worker(const std::shared_ptr<FindWorkerRecord>& record, const FindSearch& search) {
  const std::uint64_t generation = record->generation;
  std::atomic<std::uint64_t>* counter = record->counter;
  const auto stale = [counter, generation] { return counter->load(std::memory_order_acquire) != generation; };
  if (stale()) return;
  std::optional<std::vector<FindHit>> hits;
  if (search.scan && !record->query.empty()) {
    const auto found = [&](std::vector<FindHit> some) {
      if (some.empty() || stale()) return;
      {
        std::lock_guard<std::mutex> hold(find_queue_mutex());
        auto& queue = find_queue();
        // Stretches not yet taken are joined: a full queue must never drop hits found.
        if (!queue.empty() && queue.back().partial && queue.back().generation == generation) {
          std::vector<FindHit>& held = queue.back().hits;
          held.insert(held.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
        } else {
          FindResultRecord r{generation, true, false, record->query, std::move(some), record->direction,
                             record->navigate, record->start_page};
          queue.push_back(std::move(r));
          if (queue.size() > kMaxQueued) queue.erase(queue.begin());
        }
      }
      // Called once the lock is released: find_apply_results takes the same mutex, which is not
      // recursive, so a hook leading straight there would hang under the lock.
      if (record->completion) record->completion();
    };
    hits = search.scan(stale, record->start_page, record->direction, found);
  } else if (search.run && !record->query.empty()) {
    hits = search.run(stale);
  } else {
    // With no search function there is still an answer, an empty list, so that the status does not
    // stay at searching.
    hits.emplace();
  }
  if (!hits || stale()) return;
  {
    std::lock_guard<std::mutex> hold(find_queue_mutex());
    auto& queue = find_queue();
    queue.push_back(FindResultRecord{generation, false, search.scan && search.told_all, record->query,
                                     std::move(*hits), record->direction, record->navigate, record->start_page});
    if (queue.size() > kMaxQueued) queue.erase(queue.begin());
  }
  if (record->completion) record->completion();
}

}  // namespace

FindHit FindHits::const_iterator::operator*() const {
  const Span& sp = hits_->spans_[at_];
  return FindHit{hits_->runs_[run_].page, sp.start, sp.count};
}

// One step of the run is enough because push never adds a run without a hit. With runs starting at
// 0 and 3, going from hit 2 to hit 3 moves on to the second run.
FindHits::const_iterator& FindHits::const_iterator::operator++() {
  ++at_;
  if (run_ + 1 < hits_->runs_.size() && at_ >= hits_->runs_[run_ + 1].first) ++run_;
  if (at_ >= hits_->spans_.size()) run_ = hits_->runs_.size();
  return *this;
}

// Needs i below size(): with no runs the subtraction would wrap around. For runs starting at 0, 3
// and 7, hit 5 finds the run at 7 and steps back to the one at 3.
std::size_t FindHits::run_of(std::size_t i) const {
  // The last run starting at or before i.
  const auto it = std::upper_bound(runs_.begin(), runs_.end(), i,
                                   [](std::size_t at, const Run& r) { return at < std::size_t(r.first); });
  return std::size_t(it - runs_.begin()) - 1;
}

// Costs a binary search over the runs at each call; an iterator keeps its run and is cheaper for
// walking the list.
FindHit FindHits::operator[](std::size_t i) const {
  const Span& sp = spans_[i];
  return FindHit{runs_[run_of(i)].page, sp.start, sp.count};
}

FindHits::const_iterator FindHits::at(std::size_t i) const {
  if (i >= spans_.size()) return end();
  return const_iterator(this, run_of(i), i);
}

void FindHits::clear() {
  // Let go, not kept for the next search: a long document's hits are megabytes.
  std::vector<Run>().swap(runs_);
  std::deque<Span>().swap(spans_);
}

// Appends only, so hits must come in page order. A page coming back after another would get a
// second run, and the binary searches over the runs would no longer hold.
void FindHits::push(const FindHit& hit) {
  if (runs_.empty() || runs_.back().page != hit.page) runs_.push_back(Run{hit.page, std::uint32_t(spans_.size())});
  spans_.push_back(Span{hit.start, hit.count});
}

std::size_t FindHits::first_on_or_after(int page) const {
  const auto it = std::lower_bound(runs_.begin(), runs_.end(), page, [](const Run& r, int p) { return r.page < p; });
  return it == runs_.end() ? spans_.size() : std::size_t(it->first);
}

// Finds the page by binary search, then walks that page's hits. The glyph count is not compared:
// page and first glyph identify a hit.
std::size_t FindHits::index_of(const FindHit& hit) const {
  const auto it =
      std::lower_bound(runs_.begin(), runs_.end(), hit.page, [](const Run& r, int p) { return r.page < p; });
  if (it == runs_.end() || it->page != hit.page) return spans_.size();
  const std::size_t first = it->first;
  const std::size_t last = it + 1 == runs_.end() ? spans_.size() : std::size_t((it + 1)->first);
  for (std::size_t i = first; i < last; ++i)
    if (spans_[i].start == hit.start) return i;
  return spans_.size();
}

void FindHits::merge(const std::vector<FindHit>& sorted) {
  if (sorted.empty()) return;
  // A search hands its hits page after page: they go after those held, or (past the document's
  // end and on from its start) between two pages held, each moving what follows once.
  const int low = sorted.front().page, high = sorted.back().page;
  const auto at = std::lower_bound(runs_.begin(), runs_.end(), low, [](const Run& r, int p) { return r.page < p; });
  // No held page lies between low and high, so the new hits go in as one block. With page 5
  // starting at 0 and page 9 at 4, three hits on page 7 give a run starting at 4, and page 9 then
  // starts at 7.
  if (at == runs_.end() || at->page > high) {
    const std::size_t run_at = std::size_t(at - runs_.begin());
    const std::size_t span_at = at == runs_.end() ? spans_.size() : std::size_t(at->first);
    std::vector<Run> runs;
    std::vector<Span> spans;
    spans.reserve(sorted.size());
    for (const FindHit& h : sorted) {
      if (runs.empty() || runs.back().page != h.page)
        runs.push_back(Run{h.page, std::uint32_t(span_at + spans.size())});
      spans.push_back(Span{h.start, h.count});
    }
    // Done before the insertion, while run_at still points at the first run that has to move.
    for (std::size_t r = run_at; r < runs_.size(); ++r) runs_[r].first += std::uint32_t(spans.size());
    runs_.insert(runs_.begin() + std::ptrdiff_t(run_at), runs.begin(), runs.end());
    spans_.insert(spans_.begin() + std::ptrdiff_t(span_at), spans.begin(), spans.end());
    return;
  }
  // Pages held already: the two merged afresh.
  FindHits out;
  out.runs_.reserve(runs_.size() + sorted.size());
  auto mine = begin();
  const auto mine_end = end();
  std::size_t k = 0;
  while (mine != mine_end || k < sorted.size()) {
    // The order of the tests keeps both reads within their lists. On a tie the held hit goes
    // first, and equal hits are both kept.
    if (k >= sorted.size() || (mine != mine_end && !hit_before(sorted[k], *mine))) {
      out.push(*mine);
      ++mine;
    } else {
      out.push(sorted[k++]);
    }
  }
  *this = std::move(out);
}

const FindState* find_state() { return state_or_null(); }

void find_attach_canvas(FindCanvasHooks hooks) {
  FindState& s = state_made();
  s.attached = true;
  s.canvas = std::move(hooks);
}

void find_attach_bar(FindBarHooks hooks) {
  FindState& s = state_made();
  s.attached = true;
  s.bar = std::move(hooks);
}

// Drops the hooks alone: the hits, the query and the attached flag stay, so later calls go on
// without telling a bar.
void find_detach_bar() {
  if (FindState* s = state_or_null()) s->bar = FindBarHooks{};
}

void find_set_engine(FindEngine engine) { find_engine() = std::move(engine); }

// Wraps a plain function as an engine. The function gets no stale test, so it runs to its end and
// find_worker drops a result no longer wanted. An empty function removes the engine, and the next
// search reports kFindNoEngine.
void find_set_function(FindFunction function) {
  if (!function) {
    find_engine() = nullptr;
    return;
  }
  find_engine() = [function = std::move(function)](const std::string& query) {
    FindSearch search;
    search.run = [function, query](const std::function<bool()>&) {
      return std::optional<std::vector<FindHit>>(function(query));
    };
    return search;
  };
}

// Raising the generation abandons the running search and whatever it has queued. The query text is
// kept, and the bar is not told here: callers invoke changed themselves once their own changes are
// done.
void find_reset(bool keep_open) {
  FindState* s = state_or_null();
  if (!s) return;
  find_generation().fetch_add(1, std::memory_order_acq_rel);
  s->pending_query.clear();
  s->unshown = false;
  s->hits.clear();
  s->results_query.clear();
  s->status = kFindIdle;
  s->current = 0;
  if (!keep_open) s->open = false;
  call_if(s->canvas.show_hits, nullptr, 0, -1);
}

void find_open() {
  FindState* s = state_or_null();
  if (!s || !s->attached) return;
  s->open = true;
  call_if(s->bar.set_visible, true);
  if (!s->hits.empty()) show_all(*s);
  call_if(s->bar.changed);
  call_if(s->bar.focus_field);
}

void find_close() {
  FindState* s = state_or_null();
  if (!s || !s->attached) return;
  // The field leaves edit mode empty.
  s->query.clear();
  s->select_all = false;
  find_reset(false);
  call_if(s->bar.set_visible, false);
  call_if(s->bar.changed);
  call_if(s->bar.leave_field);
}

// Hits of another text go at once, so the highlights never lag behind the field, but no search
// starts here: the bar is asked for a 250 ms timer and find_timer_tick does the starting.
void find_set_query(const std::string& text) {
  FindState* s = state_or_null();
  if (!s || text == s->query) return;
  s->query = text;
  s->select_all = false;
  if (s->results_query != text) find_reset(true);
  call_if(s->bar.arm_timer, 250);
  call_if(s->bar.changed);
}

void find_timer_tick() {
  FindState* s = state_or_null();
  if (!s || !s->open || s->query.empty() || s->query == s->results_query) return;
  // A search for this very text is under way; starting again would throw away its progress.
  if (s->query == s->pending_query) return;
  start_find(+1, false);
}

// With navigate false the first hit becomes current without the view moving, as when typing;
// find_step passes true. A search already running is made stale by the new generation.
void start_find(int direction, bool navigate) {
  FindState* s = state_or_null();
  if (!s) return;
  const FindEngine& engine = find_engine();
  if (!engine) {
    s->status = kFindNoEngine;
    s->hits.clear();
    s->current = 0;
    call_if(s->bar.changed);
    return;
  }
  const std::string text = s->query;
  if (text.empty()) {
    find_reset(true);
    call_if(s->bar.changed);
    return;
  }
  // fetch_add returns the value before the addition, so one is added again: a counter at 4 becomes
  // 5, and this search is number 5.
  const std::uint64_t generation = find_generation().fetch_add(1, std::memory_order_acq_rel) + 1;
  s->pending_query = text;
  s->status = kFindSearching;
  // Beyond the display, 0 tells find_apply_results that no hit of this search is shown yet, so
  // that its first stretch replaces the held hits instead of joining them.
  s->current = 0;
  s->unshown = false;
  call_if(s->bar.changed);

  auto record = std::make_shared<FindWorkerRecord>();
  record->query = text;
  record->generation = generation;
  record->direction = direction;
  record->navigate = navigate;
  record->start_page = s->canvas.current_page ? s->canvas.current_page() : 0;
  record->counter = &find_generation();
  if (s->attached) record->completion = s->bar.results_ready;

  // The document is taken here, on the user-interface thread, never by the search itself.
  FindSearch search = engine(text);
  // The job owns its record and a copy of the search, since it may run long after this function
  // has returned.
  auto job = [record, search] { find_worker(record, search); };
  if (search.start) {
    if (!search.start(job)) {
      // The document is going away: nothing to search.
      s->pending_query.clear();
      s->status = kFindIdle;
      call_if(s->bar.changed);
    }
    return;
  }
  std::thread(std::move(job)).detach();
}

void find_step(int direction) {
  FindState* s = state_or_null();
  if (!s || !s->attached) return;
  const std::string text = s->query;
  if (text.empty()) {
    s->status = kFindIdle;
    call_if(s->bar.changed);
    return;
  }
  // This text is known to have no hits, so pressing again does not repeat the search.
  if (s->results_query == text && s->status == kFindNotFound) return;
  // While stretches are still arriving, results_query already matches, so a step moves among the
  // hits found so far instead of starting over.
  if (s->results_query != text || s->hits.empty()) {
    start_find(direction, true);
    return;
  }
  // A search that did not move the view has chosen a hit the user has not been taken to. If typing
  // made hit 4 of 12 current, the first step shows 4 and the next one forwards shows 5.
  if (s->unshown) {
    s->unshown = false;
  } else {
    s->current = wrap_hit_index(s->current + direction, int(s->hits.size()));
    show_all(*s);
  }
  show_current(*s);
  call_if(s->bar.changed);
}

void find_next() { find_step(+1); }
void find_previous() { find_step(-1); }

// Sends an index past one end to the other end, not by remainder: of 12 hits, 13 gives 1 and 0
// gives 12.
int wrap_hit_index(int n, int count) {
  if (count <= 0) return 0;
  if (n > count) return 1;
  if (n <= 0) return count;
  return n;
}

int first_held_hit_index(const FindHits& hits, int start_page, int direction) {
  const std::size_t count = hits.size();
  if (count == 0) return 0;
  // The 0-based index of the first hit past the page equals the 1-based index of the last hit up
  // to it. With hits on pages 2, 2 and 5 and start page 3, it is 2, the second hit. A result of 0
  // means none lie before, and the last hit is taken. The largest int is handled apart because
  // adding 1 would overflow.
  if (direction < 0) {
    const std::size_t after =
        start_page == std::numeric_limits<int>::max() ? count : hits.first_on_or_after(start_page + 1);
    return after > 0 ? int(after) : int(count);
  }
  const std::size_t at = hits.first_on_or_after(start_page);
  return at < count ? int(at) + 1 : 1;
}

// Walks a plain list, which must be in page order. Hits on pages 2, 2 and 5 give 3 forwards from
// page 3, and 1 forwards from page 6, by wrapping.
int first_hit_index(const std::vector<FindHit>& hits, int start_page, int direction) {
  const int count = int(hits.size());
  if (count == 0) return 0;
  if (direction < 0) {
    for (int i = count - 1; i >= 0; --i)
      if (hits[std::size_t(i)].page <= start_page) return i + 1;
    return count;
  }
  for (int i = 0; i < count; ++i)
    if (hits[std::size_t(i)].page >= start_page) return i + 1;
  return 1;
}

void find_apply_results() {
  FindState* s = state_or_null();
  if (!s) return;
  std::vector<FindResultRecord> taken;
  {
    std::lock_guard<std::mutex> hold(find_queue_mutex());
    // Swapping empties the queue in one short step, so searches wait for neither the merging nor
    // the hooks.
    taken.swap(find_queue());
  }
  const std::uint64_t now = find_generation().load(std::memory_order_acquire);
  for (FindResultRecord& r : taken) {
    if (r.generation != now) continue;
    // The hit the user is on stays the current one as more arrive around it.
    const bool shown = s->current >= 1 && s->current <= int(s->hits.size());
    // Copied before the merge, because the merge can change the hit's index.
    const FindHit on = shown ? s->hits[std::size_t(s->current - 1)] : FindHit{};
    const auto current_again = [&] {
      const std::size_t at = s->hits.index_of(on);
      return at < s->hits.size() ? int(at) + 1 : 0;
    };
    // The first hit from the search's start page on, its way, becomes the current one, brought
    // into view when the search was to move there.
    const auto show_first = [&] {
      s->current = first_held_hit_index(s->hits, r.start_page, r.direction);
      show_all(*s);
      if (r.navigate)
        show_current(*s);
      else
        s->unshown = true;
    };
    if (r.partial) {
      if (r.hits.empty()) continue;
      // Stretches joined in the queue lie in the order searched, say page 9 and then page 0 after
      // wrapping, while merge needs page order.
      std::sort(r.hits.begin(), r.hits.end(), hit_before);
      // The search's first stretch replaces whatever an earlier one left.
      if (!shown) s->hits.clear();
      s->hits.merge(r.hits);
      s->hits_generation = r.generation;
      // Set from the first stretch on, so that find_step and find_timer_tick treat the text as
      // searched while more hits come.
      s->results_query = std::move(r.query);
      s->status = kFindSearching;
      if (shown) {
        // If hit 1 is current and five hits on earlier pages arrive, it becomes hit 6 and the view
        // stays where it is.
        s->current = current_again();
        show_all(*s);
        continue;
      }
      show_first();
      continue;
    }
    s->pending_query.clear();
    if (r.rest) {
      // The search handed its hits on as it found them: those held are its own, with the rest.
      if (s->hits_generation != r.generation) s->hits.clear();
      std::sort(r.hits.begin(), r.hits.end(), hit_before);
      s->hits.merge(r.hits);
    } else {
      // This record carries the complete list, including any hits handed over as stretches, so
      // merging into those would double them.
      s->hits.clear();
      std::stable_sort(r.hits.begin(), r.hits.end(), hit_before);
      s->hits.merge(r.hits);
    }
    s->hits_generation = r.generation;
    s->results_query = std::move(r.query);
    if (shown && !s->hits.empty()) {
      // Found so far and shown already: the whole list takes their place without a move.
      s->status = kFindFound;
      s->current = current_again();
      // The new list may lack the hit that was shown; the choice is then made afresh from the
      // start page, still without moving the view.
      if (s->current == 0) s->current = first_held_hit_index(s->hits, r.start_page, r.direction);
      show_all(*s);
      continue;
    }
    if (s->hits.empty()) {
      s->status = kFindNotFound;
      s->current = 0;
      call_if(s->canvas.show_hits, nullptr, 0, -1);
      continue;
    }
    s->status = kFindFound;
    show_first();
  }
  // Once for the whole batch, even if all of its records were stale or the queue was empty.
  call_if(s->bar.changed);
}

void find_note_content(std::int64_t content) {
  FindState* s = state_or_null();
  if (!s || s->content == content) return;
  const bool first = s->content < 0;
  // Recorded before the checks below, so that a change seen while the bar is closed does not count
  // as new later. The first value told has nothing to be compared with and starts no search.
  s->content = content;
  if (first || !s->open || s->query.empty()) return;
  // Neither hits nor a search belong to the present text, so there is nothing outdated to replace.
  if (s->results_query != s->query && s->pending_query != s->query) return;
  s->hits.clear();
  s->results_query.clear();
  s->pending_query.clear();
  call_if(s->canvas.show_hits, nullptr, 0, -1);
  // Raises the generation, which also drops results of the old content still running or queued.
  start_find(+1, false);
}

bool find_has_hits() {
  const FindState* s = state_or_null();
  return s && !s->hits.empty();
}

bool find_is_open() {
  const FindState* s = state_or_null();
  return s && s->open;
}

int find_status() {
  const FindState* s = state_or_null();
  return s ? s->status : kFindIdle;
}

std::string find_status_text() {
  const FindState* s = state_or_null();
  if (!s) return {};
  switch (s->status) {
    case kFindSearching:
      if (!s->hits.empty()) {
        char text[64];
        // The format comes from the translation, which must take the same two int values in this
        // order; longer text is cut to fit the buffer.
        std::snprintf(text, sizeof text, tr("%d of %d so far"), s->current, int(s->hits.size()));
        return text;
      }
      return tr("Searching…");
    case kFindFound: {
      char text[64];
      std::snprintf(text, sizeof text, tr("%d of %d"), s->current, int(s->hits.size()));
      return text;
    }
    case kFindNotFound:
      return tr("Not found");
    case kFindNoEngine:
      return tr("No search engine");
    default:
      return {};
  }
}

int find_hit_count() {
  const FindState* s = state_or_null();
  return s ? int(s->hits.size()) : 0;
}

int find_current_index() {
  const FindState* s = state_or_null();
  return s ? s->current : 0;
}

std::string find_query() {
  const FindState* s = state_or_null();
  return s ? s->query : std::string();
}

// Gives an all-zero rectangle while the bar is closed or has no hook for it.
FindRect find_bar_rect() {
  const FindState* s = state_or_null();
  if (!s || !s->open || !s->bar.bar_rect) return {};
  return s->bar.bar_rect();
}

std::size_t find_queued_results() {
  std::lock_guard<std::mutex> hold(find_queue_mutex());
  return find_queue().size();
}

void find_reset_for_testing() {
  // The counter is raised, not set back to 0: a search left over from an earlier test could
  // otherwise match a new generation. Raising it before the queue is emptied makes later staleness
  // checks in such a search fail.
  find_generation().fetch_add(1, std::memory_order_acq_rel);
  {
    std::lock_guard<std::mutex> hold(find_queue_mutex());
    find_queue().clear();
  }
  find_engine() = nullptr;
  find_state_slot().reset();
}

}  // namespace veloui
