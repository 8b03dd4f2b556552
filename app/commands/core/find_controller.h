// The find controller: the state of the find bar's text search, one per process. Each search
// runs off the user-interface thread so that typing never waits for the document; results come
// back through a small queue and are taken on the user-interface thread. The controller knows
// no widget and no document: the find bar attaches seven hooks, the window three canvas hooks,
// and the program installs the search engine.
//
// Staleness: every search start and every reset raises the generation; a search whose
// generation is no longer current queues nothing, and queued results of an older generation are
// dropped when taken.
//
// Every operation but the search itself runs on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veloui {

// One occurrence: page index from 0, glyph range, the text as found.
// A word on every page of a long document is hundreds of thousands of hits, held by the search
// and the bar alike while it runs: a hit keeps only where it is.
struct FindHit {
  std::int32_t page = 0;
  std::int32_t start = 0;  // glyphs of one page, which its limits keep far below 2^31
  std::int32_t count = 0;
};
static_assert(sizeof(FindHit) <= 12);

// The hits the bar holds, in page order and within a page in glyph order, each page's as one run:
// a word on every page of a long document is hundreds of thousands of hits, eight bytes each here
// and the page once per page, in blocks, so that more of them never copies them all to a buffer
// twice their size. Read by index or in turn, as FindHit values.
class FindHits {
  struct Span {
    std::int32_t start = 0, count = 0;
  };
  struct Run {
    std::int32_t page = 0;
    std::uint32_t first = 0;  // the index of its first hit
  };

 public:
  class const_iterator {
   public:
    using value_type = FindHit;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    FindHit operator*() const;
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }

   private:
    friend class FindHits;
    const_iterator(const FindHits* hits, std::size_t run, std::size_t at) : hits_(hits), run_(run), at_(at) {}
    const FindHits* hits_ = nullptr;
    std::size_t run_ = 0, at_ = 0;
  };

  std::size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }
  FindHit operator[](std::size_t i) const;
  const_iterator begin() const { return const_iterator(this, 0, 0); }
  const_iterator end() const { return const_iterator(this, runs_.size(), spans_.size()); }
  // From the hit at `i` on.
  const_iterator at(std::size_t i) const;
  void clear();
  // Adds hits in page order, and within a page in glyph order, among those held.
  void merge(const std::vector<FindHit>& sorted);
  // The index of the first hit on `page` or after it; size() for none.
  std::size_t first_on_or_after(int page) const;
  // The index of the hit held at `hit`'s page and first glyph, else size().
  std::size_t index_of(const FindHit& hit) const;

 private:
  void push(const FindHit& hit);
  std::size_t run_of(std::size_t i) const;
  std::vector<Run> runs_;
  std::deque<Span> spans_;
};

struct FindCanvasHooks {
  std::function<int()> current_page;
  std::function<void(int page, std::int64_t start, std::int64_t count)> show_hit;
  // All hits with the current one (0-based, -1 none); null, 0, -1 clears the highlights.
  std::function<void(const FindHits* hits, int count, int current)> show_hits;
};

// A rectangle in screen pixels.
struct FindRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct FindBarHooks {
  std::function<void()> changed;
  std::function<void(int ms)> arm_timer;
  // Called on the search's thread: the bar hands find_apply_results to its own thread.
  std::function<void()> results_ready;
  std::function<void(bool)> set_visible;
  std::function<void()> focus_field;
  std::function<void()> leave_field;
  std::function<FindRect()> bar_rect;
};

// One search, bound on the user-interface thread to the document that is current when it starts.
struct FindSearch {
  // Runs on the search's thread. `stale` answers true once nobody wants the result; no value
  // when the search was cut short (stale, or its document going away): nothing is queued then.
  std::function<std::optional<std::vector<FindHit>>(const std::function<bool()>& stale)> run;
  // When set, used instead of `run`: the search from `start_page` on, forwards (direction > 0) or
  // backwards, wrapping at the document's ends, handing `found` the hits of the pages searched
  // since its last call (sorted in page order) as soon as they are found, so that the first ones
  // show while it goes on. Returns every hit in page order, as `run` does; or, with `told_all`,
  // only those it did not hand `found` (the bar keeps what it was told, so that a search over a
  // long document holds its hits once, not in its own list as well).
  std::function<std::optional<std::vector<FindHit>>(const std::function<bool()>& stale, int start_page,
                                                    int direction,
                                                    const std::function<void(std::vector<FindHit>)>& found)>
      scan;
  bool told_all = false;
  // Starts the job on a thread the document owns, so that the document stops and joins it before
  // it goes; false when the document takes no more jobs. Empty: a detached thread.
  std::function<bool(std::function<void()> job)> start;
};

// Called on the user-interface thread when a search starts.
using FindEngine = std::function<FindSearch(const std::string& query)>;
// A search function from the query to its hits, called on the search's thread.
using FindFunction = std::function<std::vector<FindHit>(const std::string& query)>;

// Status values.
inline constexpr int kFindIdle = 0, kFindSearching = 1, kFindFound = 2, kFindNotFound = 3, kFindNoEngine = 4;

struct FindState {
  std::string query;        // the query field's text as typed
  bool select_all = false;  // the field's select-all flag
  bool open = false;
  std::string results_query;
  FindHits hits;
  std::uint64_t hits_generation = 0;  // the search the hits held came from
  int status = kFindIdle;
  int current = 0;  // 1-based, 0 none
  bool unshown = false;
  std::string pending_query;
  bool attached = false;
  // The document's content generation last told (-1 none): hits are of the content searched.
  std::int64_t content = -1;
  FindCanvasHooks canvas;
  FindBarHooks bar;
};

// The state; null before the first attach.
const FindState* find_state();

void find_attach_canvas(FindCanvasHooks hooks);
void find_attach_bar(FindBarHooks hooks);
void find_detach_bar();
void find_set_engine(FindEngine engine);
// A plain search function as the engine (run on a detached thread of its own).
void find_set_function(FindFunction function);

void find_open();
void find_close();
void find_next();
void find_previous();
void find_set_query(const std::string& text);
void find_timer_tick();
void find_apply_results();
// The window tells the document's content generation as it stands. When it moved while the bar
// holds hits of the query or searches for it, the hits may point at text that moved or went:
// they are cleared and the query is searched again from the current page, without a move.
void find_note_content(std::int64_t content);

bool find_has_hits();
bool find_is_open();
int find_status();
std::string find_status_text();
int find_hit_count();
int find_current_index();
std::string find_query();
FindRect find_bar_rect();

// Internal steps, exposed for the tests.
void start_find(int direction, bool navigate);
void find_step(int direction);
void find_reset(bool keep_open);
// The 1-based index of the first hit at or after (direction > 0) or at or before (< 0) the page;
// wraps to the first or the last hit; 0 without hits.
int first_hit_index(const std::vector<FindHit>& hits, int start_page, int direction);
// The same over the hits the bar holds.
int first_held_hit_index(const FindHits& hits, int start_page, int direction);
// 0 without hits, 1 past the end, count before the start.
int wrap_hit_index(int n, int count);
// Result records waiting to be taken (at most 8).
std::size_t find_queued_results();
// Forgets everything (the state, the engine and the queue): a fresh controller for each test.
void find_reset_for_testing();

}  // namespace veloui
