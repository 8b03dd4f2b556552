// The bookmarks and tags palettes over a window's document host on a long file whose pages own
// their outline items and structure elements: read on the host's worker and parsed aside, they
// show what a read on the window's thread shows, after an edit of a page as after an edit of the
// outline or of the pages' order.
#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
