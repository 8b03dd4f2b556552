// The find controller with a fake engine: the typing timer, steps, staleness, the queue's cap,
// the first-hit rule and the status texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/core/find_controller.h"

namespace {

using veloui::FindHit;

// The bar and canvas the controller talks to, recording what it was told.
struct FakeFindWindow {
  std::mutex m;
  std::condition_variable cv;
  int ready = 0;
  int timers = 0;
  int last_timer_ms = 0;
  int page = 0;
  std::vector<std::pair<int, std::int64_t>> shown;  // show_hit calls (page, start)
  int show_hits_calls = 0;
  int last_current = -2;
  bool cleared = false;
  bool visible = false;

  void attach() {
    veloui::FindCanvasHooks c;
    c.current_page = [this] { return page; };
    c.show_hit = [this](int p, std::int64_t start, std::int64_t) { shown.emplace_back(p, start); };
    c.show_hits = [this](const veloui::FindHits* hits, int, int current) {
      ++show_hits_calls;
      last_current = current;
      cleared = hits == nullptr;
    };
    veloui::find_attach_canvas(std::move(c));
    veloui::FindBarHooks b;
    b.arm_timer = [this](int ms) {
      ++timers;
      last_timer_ms = ms;
    };
    b.results_ready = [this] {
      {
        std::lock_guard<std::mutex> hold(m);
        ++ready;
      }
      cv.notify_all();
    };
    b.set_visible = [this](bool v) { visible = v; };
    veloui::find_attach_bar(std::move(b));
  }

  // Waits for the next results and takes them, as the bar's dispatcher would.
  void take(int seen) {
    std::unique_lock<std::mutex> hold(m);
    ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(10), [&] { return ready > seen; }));
    hold.unlock();
    veloui::find_apply_results();
  }
};

std::vector<FindHit> hits_on(const std::vector<int>& pages) {
  std::vector<FindHit> out;
  for (std::size_t i = 0; i < pages.size(); ++i) out.push_back(FindHit{pages[i], std::int32_t(i) * 10, 3});
  return out;
}

class FindControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { veloui::find_reset_for_testing(); }
  void TearDown() override { veloui::find_reset_for_testing(); }
  FakeFindWindow w;
};

TEST_F(FindControllerTest, TypingArmsTheTimerAndOneTickStartsOneSearch) {
  std::atomic<int> searches{0};
  veloui::find_set_function([&](const std::string& q) {
    ++searches;
    return q == "abc" ? hits_on({0, 1}) : std::vector<FindHit>{};
  });
  w.attach();
  veloui::find_open();
  EXPECT_TRUE(w.visible);
  for (const char* text : {"a", "ab", "abc"}) veloui::find_set_query(text);
  EXPECT_EQ(w.timers, 3);
  EXPECT_EQ(w.last_timer_ms, 250);
  EXPECT_EQ(searches.load(), 0);  // typing never searches by itself
  veloui::find_timer_tick();
  EXPECT_EQ(veloui::find_status_text(), "Searching…");
  veloui::find_timer_tick();  // the same query is already pending: no second search
  w.take(0);
  EXPECT_EQ(searches.load(), 1);
  EXPECT_EQ(veloui::find_status_text(), "1 of 2");
  // Results from the timer do not move the canvas; the first Next shows, the second advances.
  EXPECT_TRUE(w.shown.empty());
  veloui::find_next();
  ASSERT_EQ(w.shown.size(), 1u);
  EXPECT_EQ(veloui::find_current_index(), 1);
  veloui::find_next();
  EXPECT_EQ(veloui::find_current_index(), 2);
  veloui::find_next();  // wraps
  EXPECT_EQ(veloui::find_current_index(), 1);
  veloui::find_previous();
  EXPECT_EQ(veloui::find_current_index(), 2);
}

TEST_F(FindControllerTest, AStepBeforeTheTimerSearchesAndNavigatesAtOnce) {
  veloui::find_set_function([](const std::string&) { return hits_on({3, 5}); });
  w.attach();
  veloui::find_open();
  veloui::find_set_query("x");
  veloui::find_next();
  w.take(0);
  ASSERT_EQ(w.shown.size(), 1u);
  EXPECT_EQ(w.shown[0].first, 3);
  EXPECT_EQ(veloui::find_status(), veloui::kFindFound);
}

TEST_F(FindControllerTest, NotFoundIsNotSearchedAgainUntilTheQueryChanges) {
  std::atomic<int> searches{0};
  veloui::find_set_function([&](const std::string& q) {
    ++searches;
    return q == "zz" ? hits_on({0}) : std::vector<FindHit>{};
  });
  w.attach();
  veloui::find_open();
  veloui::find_set_query("z");
  veloui::find_timer_tick();
  w.take(0);
  EXPECT_EQ(veloui::find_status_text(), "Not found");
  veloui::find_next();
  veloui::find_next();
  EXPECT_EQ(searches.load(), 1);
  veloui::find_set_query("zz");
  veloui::find_next();
  w.take(1);
  EXPECT_EQ(searches.load(), 2);
  EXPECT_EQ(veloui::find_status_text(), "1 of 1");
}

// The bar's hits, a run per page, merged from stretches in the orders a search hands them on
// (from a page to the end and on from the start, forwards or backwards, a page split between two
// stretches), read by index, in turn and from an index on exactly as the sorted list of them all.
TEST(FindHitsHeld, MergedStretchesReadAsTheSortedList) {
  std::vector<FindHit> all;
  for (int page = 0; page < 40; ++page)
    for (int k = 0; k < (page * 7) % 5; ++k) all.push_back(FindHit{page, page % 3 + 10 * k, 2 + k % 2});
  const auto before = [](const FindHit& a, const FindHit& b) {
    return a.page != b.page ? a.page < b.page : a.start < b.start;
  };
  struct Case {
    const char* name;
    int from, direction, stretch;
  } cases[] = {{"from the start", 0, 1, 3}, {"from the middle", 17, 1, 4}, {"backwards", 23, -1, 5},
               {"one hit at a time", 31, 1, 1}, {"all at once", 9, 1, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    veloui::FindHits held;
    std::vector<FindHit> stretch;
    const auto hand_on = [&] {
      std::sort(stretch.begin(), stretch.end(), before);
      held.merge(stretch);
      stretch.clear();
    };
    for (int i = 0; i < 40; ++i) {
      const int page = c.direction < 0 ? (c.from - i + 40) % 40 : (c.from + i) % 40;
      for (const FindHit& h : all)
        if (h.page == page) {
          stretch.push_back(h);
          if (int(stretch.size()) >= c.stretch) hand_on();
        }
    }
    hand_on();
    ASSERT_EQ(held.size(), all.size());
    std::size_t i = 0;
    for (const FindHit h : held) {
      EXPECT_TRUE(h.page == all[i].page && h.start == all[i].start && h.count == all[i].count) << i;
      const FindHit by_index = held[i];
      EXPECT_TRUE(by_index.page == h.page && by_index.start == h.start) << i;
      EXPECT_EQ(held.index_of(h), i);
      ++i;
    }
    for (std::size_t from : {std::size_t(0), all.size() / 2, all.size() - 1})
      EXPECT_EQ((*held.at(from)).start, all[from].start) << from;
    EXPECT_TRUE(held.at(all.size()) == held.end());
    EXPECT_EQ(held.index_of(FindHit{41, 0, 1}), held.size());
    for (int page = -1; page <= 41; ++page)
      for (int direction : {1, -1})
        EXPECT_EQ(veloui::first_held_hit_index(held, page, direction), veloui::first_hit_index(all, page, direction))
            << page << " " << direction;
  }
  veloui::FindHits none;
  EXPECT_EQ(veloui::first_held_hit_index(none, 3, 1), 0);
  EXPECT_TRUE(none.begin() == none.end());
}

TEST_F(FindControllerTest, FirstHitFollowsTheCanvasPageAndWraps) {
  const std::vector<FindHit> hits = hits_on({2, 2, 4, 7, 9});
  struct Case {
    int page, direction, expected;
  } cases[] = {{5, +1, 4}, {5, -1, 3}, {10, +1, 1}, {1, -1, 5}, {2, +1, 1}, {2, -1, 2}, {9, -1, 5}};
  for (const Case& c : cases)
    EXPECT_EQ(veloui::first_hit_index(hits, c.page, c.direction), c.expected) << c.page << " " << c.direction;
  EXPECT_EQ(veloui::first_hit_index({}, 3, 1), 0);
  EXPECT_EQ(veloui::wrap_hit_index(6, 5), 1);
  EXPECT_EQ(veloui::wrap_hit_index(0, 5), 5);
  EXPECT_EQ(veloui::wrap_hit_index(3, 0), 0);

  // Through the controller: forward from page index 5 makes hit 4 current, backward hit 3.
  veloui::find_set_function([&](const std::string&) { return hits; });
  w.attach();
  w.page = 5;
  veloui::find_open();
  veloui::find_set_query("q");
  veloui::find_next();
  w.take(0);
  EXPECT_EQ(veloui::find_current_index(), 4);
  ASSERT_FALSE(w.shown.empty());
  EXPECT_EQ(w.shown.back().first, 7);
  veloui::find_set_query("qq");
  veloui::find_previous();
  w.take(1);
  EXPECT_EQ(veloui::find_current_index(), 3);
  EXPECT_EQ(veloui::find_status_text(), "3 of 5");
}

TEST_F(FindControllerTest, WithoutAnEngineEverySearchSaysSo) {
  w.attach();
  veloui::find_open();
  veloui::find_set_query("abc");
  veloui::find_timer_tick();
  EXPECT_EQ(veloui::find_status(), veloui::kFindNoEngine);
  EXPECT_EQ(veloui::find_status_text(), "No search engine");
  veloui::find_next();
  EXPECT_EQ(veloui::find_status_text(), "No search engine");
}

TEST_F(FindControllerTest, ClosingEmptiesTheQueryClearsHighlightsAndMakesLateResultsStale) {
  std::mutex gate;
  gate.lock();
  veloui::find_set_function([&](const std::string&) {
    std::lock_guard<std::mutex> wait(gate);
    return hits_on({0, 1, 2});
  });
  w.attach();
  veloui::find_open();
  veloui::find_set_query("late");
  veloui::find_timer_tick();
  veloui::find_close();
  EXPECT_TRUE(w.cleared);
  EXPECT_EQ(veloui::find_query(), "");
  EXPECT_FALSE(veloui::find_is_open());
  gate.unlock();
  // The stale search queues nothing (it never signals); give it time to finish.
  for (int i = 0; i < 100 && veloui::find_queued_results() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(veloui::find_queued_results(), 0u);
  veloui::find_apply_results();
  EXPECT_EQ(veloui::find_hit_count(), 0);
  EXPECT_EQ(veloui::find_status(), veloui::kFindIdle);
}

TEST_F(FindControllerTest, TheQueueKeepsTheEightNewestAndOnlyTheCurrentIsApplied) {
  // Each search stays in the engine until released, so stale ones can be queued when the
  // generation check comes after the engine: here every search is current when it queues,
  // because the searches run through an engine that queues under a generation bumped later.
  std::atomic<int> released{0};
  std::mutex m;
  std::condition_variable cv;
  int allowed = 0;
  veloui::FindEngine engine = [&](const std::string& query) {
    veloui::FindSearch s;
    s.run = [&, query](const std::function<bool()>&) {
      std::unique_lock<std::mutex> hold(m);
      cv.wait(hold, [&] { return allowed > 0; });
      --allowed;
      ++released;
      return std::optional<std::vector<FindHit>>(hits_on({int(query.size())}));
    };
    // Runs the search on this thread at once: its result is queued before the next start.
    s.start = [&](std::function<void()> job) {
      {
        std::lock_guard<std::mutex> hold(m);
        ++allowed;
      }
      job();
      return true;
    };
    return s;
  };
  veloui::find_set_engine(engine);
  w.attach();
  veloui::find_open();
  // Ten searches, each queued while current; each later start makes the earlier ones stale.
  std::string q;
  for (int i = 0; i < 10; ++i) {
    q += "x";
    veloui::find_set_query(q);
    veloui::start_find(+1, false);
  }
  EXPECT_EQ(released.load(), 10);
  EXPECT_EQ(veloui::find_queued_results(), 8u);
  veloui::find_apply_results();
  EXPECT_EQ(veloui::find_queued_results(), 0u);
  // Only the newest (ten letters, its one hit on page 10) is taken.
  ASSERT_EQ(veloui::find_hit_count(), 1);
  EXPECT_EQ(veloui::find_state()->hits[0].page, 10);
  EXPECT_EQ(veloui::find_state()->results_query, q);
}

TEST_F(FindControllerTest, AnEngineWhoseDocumentTakesNoJobsLeavesTheControllerIdle) {
  veloui::find_set_engine([](const std::string&) {
    veloui::FindSearch s;
    s.run = [](const std::function<bool()>&) { return std::optional<std::vector<FindHit>>(hits_on({0})); };
    s.start = [](std::function<void()>) { return false; };
    return s;
  });
  w.attach();
  veloui::find_open();
  veloui::find_set_query("a");
  veloui::find_next();
  EXPECT_EQ(veloui::find_status(), veloui::kFindIdle);
  EXPECT_EQ(veloui::find_state()->pending_query, "");
}

// A search that hands over its hits as it finds them, from the canvas's page on and wrapping:
// the first ones show while it goes on ("so far"), later ones on earlier pages are merged in front
// without moving the user off the hit shown, and the end keeps that hit current.
TEST_F(FindControllerTest, HitsFoundSoFarShowWhileTheSearchGoesOn) {
  std::mutex m;
  std::condition_variable cv;
  int step = 0;  // the test lets the search on, one stretch at a time
  int asked_page = -1, asked_direction = 0;
  veloui::find_set_engine([&](const std::string&) {
    veloui::FindSearch s;
    s.scan = [&](const std::function<bool()>&, int start, int direction,
                 const std::function<void(std::vector<FindHit>)>& found) {
      asked_page = start;
      asked_direction = direction;
      const auto wait_for = [&](int n) {
        std::unique_lock<std::mutex> hold(m);
        cv.wait(hold, [&] { return step >= n; });
      };
      found({FindHit{5, 0, 3}, FindHit{5, 20, 3}});
      wait_for(1);
      // Past the end and on from the start: page 8, then pages 1 and 2.
      found({FindHit{1, 4, 3}, FindHit{2, 0, 3}, FindHit{8, 0, 3}});
      wait_for(2);
      return std::optional<std::vector<FindHit>>(std::vector<FindHit>{
          {1, 4, 3}, {2, 0, 3}, {4, 9, 3}, {5, 0, 3}, {5, 20, 3}, {8, 0, 3}});
    };
    return s;
  });
  const auto let_on = [&] {
    {
      std::lock_guard<std::mutex> hold(m);
      ++step;
    }
    cv.notify_all();
  };
  w.attach();
  w.page = 5;
  veloui::find_open();
  veloui::find_set_query("abc");
  veloui::find_next();
  w.take(0);
  EXPECT_EQ(asked_page, 5);
  EXPECT_EQ(asked_direction, 1);
  EXPECT_EQ(veloui::find_status(), veloui::kFindSearching);
  EXPECT_EQ(veloui::find_status_text(), "1 of 2 so far");
  ASSERT_EQ(w.shown.size(), 1u);
  EXPECT_EQ(w.shown[0], std::make_pair(5, std::int64_t(0)));
  // Next steps among the hits found so far.
  veloui::find_next();
  EXPECT_EQ(veloui::find_current_index(), 2);
  ASSERT_EQ(w.shown.size(), 2u);
  EXPECT_EQ(w.shown[1], std::make_pair(5, std::int64_t(20)));

  let_on();
  w.take(1);
  // Two hits came in front of the one shown: it is now the fourth of five, and the canvas stays.
  EXPECT_EQ(veloui::find_status_text(), "4 of 5 so far");
  EXPECT_EQ(w.shown.size(), 2u);
  const veloui::FindHits& held = veloui::find_state()->hits;
  ASSERT_EQ(held.size(), 5u);
  for (std::size_t i = 1; i < held.size(); ++i)
    EXPECT_LT(held[i - 1].page * 100 + held[i - 1].start, held[i].page * 100 + held[i].start);

  let_on();
  w.take(2);
  EXPECT_EQ(veloui::find_status(), veloui::kFindFound);
  EXPECT_EQ(veloui::find_status_text(), "5 of 6");
  EXPECT_EQ(w.shown.size(), 2u);
  EXPECT_EQ(veloui::find_state()->pending_query, "");
  veloui::find_next();
  EXPECT_EQ(w.shown.back(), std::make_pair(8, std::int64_t(0)));
}

// Stretches the window has not taken yet are joined, so a full queue never drops a hit, and a
// search made stale meanwhile delivers nothing more.
TEST_F(FindControllerTest, StretchesNotYetTakenAreJoinedAndNoneIsLost) {
  veloui::find_set_engine([](const std::string&) {
    veloui::FindSearch s;
    s.scan = [](const std::function<bool()>&, int, int, const std::function<void(std::vector<FindHit>)>& found) {
      std::vector<FindHit> all;
      for (int page = 0; page < 20; ++page) {
        found({FindHit{page, 0, 1}});
        all.push_back(FindHit{page, 0, 1});
      }
      return std::optional<std::vector<FindHit>>(all);
    };
    // At once on this thread: every stretch is queued before the window takes any.
    s.start = [](std::function<void()> job) {
      job();
      return true;
    };
    return s;
  });
  w.attach();
  veloui::find_open();
  veloui::find_set_query("a");
  veloui::find_timer_tick();
  EXPECT_EQ(veloui::find_queued_results(), 2u);  // the stretches joined, then the whole list
  veloui::find_apply_results();
  EXPECT_EQ(veloui::find_hit_count(), 20);
  EXPECT_EQ(veloui::find_status_text(), "1 of 20");
}

}  // namespace

namespace {

// A later search replaces what an earlier one found: another word typed while the first search
// still hands over hits (none of the first word's come after it), and the same word searched
// again once the first search has ended (its first stretch takes the old list's place).
TEST_F(FindControllerTest, ALaterSearchReplacesAnEarlierOnesHits) {
  std::mutex m;
  std::condition_variable cv;
  int step = 0;
  int abc_runs = 0;
  bool abc_first_done = false;
  const auto wait_for = [&](int n) {
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return step >= n; });
  };
  veloui::find_set_engine([&](const std::string& query) {
    veloui::FindSearch s;
    s.scan = [&, query](const std::function<bool()>&, int, int,
                        const std::function<void(std::vector<FindHit>)>& found) {
      if (query == "xyz") {
        found({FindHit{2, 0, 3}});
        wait_for(2);
        return std::optional<std::vector<FindHit>>(std::vector<FindHit>{{2, 0, 3}, {9, 4, 3}});
      }
      int run = 0;
      {
        std::lock_guard<std::mutex> hold(m);
        run = ++abc_runs;
      }
      if (run == 1) {
        found({FindHit{5, 0, 3}});
        wait_for(1);
        found({FindHit{7, 0, 3}});  // after the query changed: nobody wants it
        {
          std::lock_guard<std::mutex> hold(m);
          abc_first_done = true;
        }
        cv.notify_all();
        return std::optional<std::vector<FindHit>>(std::vector<FindHit>{{5, 0, 3}, {7, 0, 3}});
      }
      if (run == 2) {
        found({FindHit{3, 1, 3}});
        wait_for(3);
        return std::optional<std::vector<FindHit>>(std::vector<FindHit>{{3, 1, 3}});
      }
      found({FindHit{4, 0, 3}});
      wait_for(4);
      return std::optional<std::vector<FindHit>>(std::vector<FindHit>{{4, 0, 3}});
    };
    return s;
  });
  const auto let_on = [&] {
    {
      std::lock_guard<std::mutex> hold(m);
      ++step;
    }
    cv.notify_all();
  };
  // Takes results until `done` holds.
  const auto take_until = [&](const std::function<bool()>& done) {
    for (int round = 0; round < 50 && !done(); ++round) {
      int seen = 0;
      {
        std::lock_guard<std::mutex> hold(w.m);
        seen = w.ready;
      }
      veloui::find_apply_results();
      if (done()) return;
      w.take(seen);
    }
  };
  const auto pages = [] {
    std::vector<int> out;
    for (const FindHit& h : veloui::find_state()->hits) out.push_back(h.page);
    return out;
  };
  w.attach();
  veloui::find_open();
  veloui::find_set_query("abc");
  veloui::find_timer_tick();
  w.take(0);
  EXPECT_EQ(veloui::find_status_text(), "1 of 1 so far");
  EXPECT_EQ(pages(), std::vector<int>{5});

  veloui::find_set_query("xyz");
  EXPECT_FALSE(veloui::find_has_hits());
  veloui::find_timer_tick();
  let_on();
  {
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return abc_first_done; });
  }
  take_until([] { return veloui::find_has_hits(); });
  EXPECT_EQ(pages(), std::vector<int>{2});
  EXPECT_EQ(veloui::find_status_text(), "1 of 1 so far");
  let_on();
  take_until([] { return veloui::find_status() != veloui::kFindSearching; });
  EXPECT_EQ(pages(), (std::vector<int>{2, 9}));
  EXPECT_EQ(veloui::find_status_text(), "1 of 2");

  // The first word again, to its end, then searched once more as it stands: the new search's
  // first stretch takes the old list's place, not merged into it.
  veloui::find_set_query("abc");
  veloui::find_timer_tick();
  take_until([] { return veloui::find_has_hits(); });
  EXPECT_EQ(pages(), std::vector<int>{3});
  let_on();
  take_until([] { return veloui::find_status() != veloui::kFindSearching; });
  EXPECT_EQ(pages(), std::vector<int>{3});
  veloui::start_find(+1, false);
  take_until([&] {
    const std::vector<int> now = pages();
    return std::find(now.begin(), now.end(), 4) != now.end();
  });
  EXPECT_EQ(pages(), std::vector<int>{4});
  EXPECT_EQ(veloui::find_status_text(), "1 of 1 so far");
  let_on();
  take_until([] { return veloui::find_status() != veloui::kFindSearching; });
  EXPECT_EQ(pages(), std::vector<int>{4});
  EXPECT_EQ(veloui::find_status_text(), "1 of 1");
}

}  // namespace

// An edit moves the document's content: hits held or being searched for are cleared and searched
// again from the page shown, without moving the view; a told generation that did not move, a
// closed bar or another query searches nothing.
TEST_F(FindControllerTest, AnEditSearchesTheQueryAgainAndDropsTheOldHits) {
  std::atomic<int> searches{0};
  std::vector<int> pages = {1, 4, 7};
  veloui::find_set_function([&](const std::string&) {
    ++searches;
    return hits_on(pages);
  });
  w.attach();
  veloui::find_note_content(10);
  w.page = 3;
  veloui::find_open();
  veloui::find_set_query("abc");
  veloui::find_next();
  w.take(0);
  ASSERT_EQ(veloui::find_hit_count(), 3);
  EXPECT_EQ(veloui::find_current_index(), 2);
  const std::size_t moves = w.shown.size();

  veloui::find_note_content(10);  // no edit
  EXPECT_EQ(searches.load(), 1);

  pages = {0, 5};  // the edit took the text off page 1 and moved the rest
  w.page = 4;
  veloui::find_note_content(11);
  EXPECT_TRUE(w.cleared);
  EXPECT_EQ(veloui::find_hit_count(), 0);
  EXPECT_EQ(veloui::find_status(), veloui::kFindSearching);
  w.take(1);
  EXPECT_EQ(searches.load(), 2);
  ASSERT_EQ(veloui::find_hit_count(), 2);
  EXPECT_EQ(veloui::find_state()->hits[1].page, 5);
  EXPECT_EQ(veloui::find_current_index(), 2);  // the first at or after the page shown
  EXPECT_EQ(veloui::find_status_text(), "2 of 2");
  EXPECT_EQ(w.shown.size(), moves);  // found again without a move; the next step shows it
  veloui::find_next();
  EXPECT_EQ(w.shown.back().first, 5);

  // Typed but not yet searched: the new query waits for its timer.
  veloui::find_set_query("abcd");
  veloui::find_note_content(12);
  EXPECT_EQ(searches.load(), 2);
  // Closed: nothing is searched.
  veloui::find_close();
  veloui::find_note_content(13);
  EXPECT_EQ(searches.load(), 2);
  EXPECT_EQ(veloui::find_queued_results(), 0u);
}
