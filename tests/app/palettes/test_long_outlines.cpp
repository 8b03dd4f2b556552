// The bookmarks and tags palettes over a window's document host on a long file whose pages own
// their outline items and structure elements: read on the host's worker and parsed aside, they
// show what a read on the window's thread shows, after an edit of a page as after an edit of the
// outline or of the pages' order.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/palettes/bookmarks_palette.h"
#include "app/palettes/tags_palette.h"
#include "foundation/main_thread_queue.h"
#include "tests/host/host_fixture.h"

namespace {

using namespace veloui;

// Runs the queue until the host runs no job and the view has taken in what it was reading (at
// most a minute).
template <class View>
bool settle_view(VeloDocumentHost& host, const View& view) {
  for (int i = 0; i < 60000; ++i) {
    hosttest::settle(host);
    if (!view.reading) return true;
    if (main_thread_queue().drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::string outline_text(const BookmarksView& v) {
  std::string out;
  for (const BookmarkRow& r : v.outline.rows)
    out += std::to_string(r.id) + " " + r.title + " p" + std::to_string(r.page) + " d" + std::to_string(r.depth) + "\n";
  out += "shown:";
  for (const BookmarkRow& r : v.visible_rows) out += " " + std::to_string(r.id);
  return out;
}

std::string tree_text(const TagsView& v) {
  std::string out;
  for (const TagRow& r : v.tree.nodes) out += r.id + " " + r.type + " p" + std::to_string(r.page) + "\n";
  out += "shown:";
  for (const TagRow& r : v.rows) out += " " + std::to_string(r.index);
  return out;
}

class LongOutlines : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    if (!testshell::tool_exists("qpdf") || !testshell::tool_exists("python3")) GTEST_SKIP() << "qpdf or python3 missing";
    path = dir + "/book.pdf";
    ASSERT_EQ(std::system(("python3 '" VELO_SOURCE_DIR "/tests/common/long_pdf.py' '" + path + "' 900 --outline --tags")
                              .c_str()),
              0);
  }
  void TearDown() override {
    set_document_host_provider({});
    HostTest::TearDown();
  }
  std::string path;
};

TEST_F(LongOutlines, AWindowsBookmarksAndTagsAreReadAsideAndShowWhatAWholeReadShows) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(hosttest::window_hooks(recorder));
  std::string err;
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  hosttest::settle(host);
  set_document_host_provider([&host] { return static_cast<DocumentHost*>(&host); });
  ASSERT_GT(host.bookmarks_json().size(), std::size_t(64 * 1024)) << "the outline is parsed aside only past this";
  ASSERT_GT(host.tags_json().size(), std::size_t(64 * 1024)) << "the tree is parsed aside only past this";

  BookmarksView marks;
  TagsView tags;
  // What a read on the window's thread shows of the present state.
  const auto whole_marks = [] {
    BookmarksView v;
    v.reload(true);
    return outline_text(v);
  };
  const auto whole_tags = [] {
    TagsView v;
    v.refresh(true);
    return tree_text(v);
  };
  marks.request(true);
  tags.request(true);
  EXPECT_TRUE(marks.reading) << "the outline was read on the window's thread";
  EXPECT_TRUE(tags.reading) << "the tree was read on the window's thread";
  ASSERT_TRUE(settle_view(host, marks));
  ASSERT_TRUE(settle_view(host, tags));
  EXPECT_EQ(outline_text(marks), whole_marks());
  EXPECT_EQ(tree_text(tags), whole_tags());
  EXPECT_NE(outline_text(marks).find("Chapter 45"), std::string::npos);

  struct Step {
    const char* what;
    std::function<bool()> edit;
  };
  const Step steps[] = {
      {"turn a page", [&] { return host.rotate_pages({400}, 90); }},
      {"add a bookmark",
       [&] {
         DocumentHost::BookmarkDest dest;
         dest.page = 7;
         return host.add_bookmark("Added", -1, -1, dest) > 0;
       }},
      {"draw a rectangle", [&] { return host.add_shape("rectangle", 450, 100, 100, 300, 200, 1, 0, 0, 2) > 0; }},
      {"delete pages", [&] { return host.delete_pages({2, 3}); }},
      {"undo the deletion", [&] {
         host.undo();
         return true;
       }},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(s.edit()) << s.what;
    marks.request(false);
    tags.request(false);
    ASSERT_TRUE(settle_view(host, marks)) << s.what;
    ASSERT_TRUE(settle_view(host, tags)) << s.what;
    EXPECT_EQ(outline_text(marks), whole_marks()) << s.what;
    EXPECT_EQ(tree_text(tags), whole_tags()) << s.what;
  }
  EXPECT_NE(outline_text(marks).find("Added"), std::string::npos);
}

// Counts what workers post to the main-thread queue, so that a test waits for a post it
// expects, not for a time.
struct QueuePosts {
  QueuePosts() {
    main_thread_queue().set_wake([this] {
      std::lock_guard<std::mutex> lock(mutex);
      ++posts;
      changed.notify_all();
    });
  }
  ~QueuePosts() { main_thread_queue().set_wake(nullptr); }
  bool wait_for(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::minutes(1), [&] { return posts >= n; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  int posts = 0;
};

// One window's outline or tree parsed aside, handed back but not taken in yet when another
// window comes in front and its list is asked for: the first one's is dropped and the second
// one's shown.
TEST_F(LongOutlines, AParseLandingAfterAnotherWindowsReadIsDropped) {
  const std::string other_path = dir + "/other.pdf";
  ASSERT_EQ(std::system(("python3 '" VELO_SOURCE_DIR "/tests/common/long_pdf.py' '" + other_path +
                         "' 700 --outline --tags")
                            .c_str()),
            0);
  hosttest::RecordingOwner recorder;
  VeloDocumentHost first(hosttest::window_hooks(recorder)), second(hosttest::window_hooks(recorder));
  std::string err;
  ASSERT_TRUE(first.open_file(path, &err)) << err;
  ASSERT_TRUE(second.open_file(other_path, &err)) << err;
  hosttest::settle(first);
  hosttest::settle(second);
  main_thread_queue().drain();
  const auto in_front = [](VeloDocumentHost& h) {
    set_document_host_provider([&h] { return static_cast<DocumentHost*>(&h); });
  };
  in_front(second);
  std::string second_marks, second_tags;
  {
    BookmarksView v;
    v.reload(true);
    second_marks = outline_text(v);
    TagsView t;
    t.refresh(true);
    second_tags = tree_text(t);
  }
  for (const bool outline : {true, false}) {
    SCOPED_TRACE(outline ? "bookmarks" : "tags");
    BookmarksView marks;
    TagsView tags;
    const auto request = [&](bool force) { outline ? marks.request(force) : tags.request(force); };
    in_front(first);
    QueuePosts watch;
    request(true);
    ASSERT_TRUE(watch.wait_for(1)) << "the first window's read did not answer";
    main_thread_queue().drain();  // its answer, which starts the parse aside
    ASSERT_TRUE(outline ? marks.reading : tags.reading);
    ASSERT_TRUE(watch.wait_for(2)) << "the parse was not handed back";
    in_front(second);
    request(false);
    main_thread_queue().drain();  // the first window's parse lands
    EXPECT_TRUE(outline ? marks.reading : tags.reading) << "the first window's list was taken for the second's";
    if (outline) {
      ASSERT_TRUE(settle_view(second, marks));
      EXPECT_TRUE(outline_text(marks) == second_marks) << "not the second window's outline";
    } else {
      ASSERT_TRUE(settle_view(second, tags));
      EXPECT_TRUE(tree_text(tags) == second_tags) << "not the second window's tree";
    }
  }
}

// An edit while an outline or tree read before it is parsed aside (the ask after the edit left
// to that read): once the parse lands, the state after the edit is read and shown.
TEST_F(LongOutlines, AnEditWhileAParseIsUnderWayIsShownOnceItLands) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(hosttest::window_hooks(recorder));
  std::string err;
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  hosttest::settle(host);
  main_thread_queue().drain();
  set_document_host_provider([&host] { return static_cast<DocumentHost*>(&host); });
  struct Case {
    const char* what;
    std::function<bool()> edit;
  };
  const Case cases[] = {
      {"add a bookmark",
       [&] {
         DocumentHost::BookmarkDest dest;
         dest.page = 11;
         return host.add_bookmark("Added meanwhile", -1, -1, dest) > 0;
       }},
      {"delete pages", [&] { return host.delete_pages({0, 1, 2}); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    BookmarksView marks;
    TagsView tags;
    QueuePosts watch;
    marks.request(true);
    tags.request(true);
    ASSERT_TRUE(watch.wait_for(2)) << "the reads did not answer";
    main_thread_queue().drain();  // their answers, which start the parses aside
    ASSERT_TRUE(marks.reading && tags.reading);
    ASSERT_TRUE(k.edit());
    marks.request(false);
    tags.request(false);
    ASSERT_TRUE(settle_view(host, marks));
    ASSERT_TRUE(settle_view(host, tags));
    BookmarksView whole_marks;
    whole_marks.reload(true);
    TagsView whole_tags;
    whole_tags.refresh(true);
    EXPECT_TRUE(outline_text(marks) == outline_text(whole_marks)) << "the outline is not the one after the edit";
    EXPECT_TRUE(tree_text(tags) == tree_text(whole_tags)) << "the tree is not the one after the edit";
  }
}

}  // namespace
