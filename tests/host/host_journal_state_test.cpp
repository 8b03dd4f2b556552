// The history's answers the menus ask (modified, undo and redo with their steps' names, whether
// a page can be redacted) come from a copy the document publishes: the copy agrees with the
// document's own answers after every kind of change, and is read while another thread holds the
// document's lock without waiting for it.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/document_calls.h"
#include "common/lock_holder.h"
#include "host_fixture.h"

namespace {

using veloui::VeloDocumentHost;

// The published copy against the document's own answers, each taken under the lock.
void expect_copy_agrees(velo::Document& doc, const std::string& after) {
  SCOPED_TRACE(after);
  // Read before any host call, which may publish again: the change itself must have published.
  const std::shared_ptr<const velo::Document::JournalState> copy = doc.journalState();
  EXPECT_EQ(copy->modified, doc.isModified());
  EXPECT_EQ(copy->pristine, doc.isPristine());
  EXPECT_EQ(copy->canUndo, doc.canUndo());
  EXPECT_EQ(copy->canRedo, doc.canRedo());
  EXPECT_EQ(copy->undoLabel, doc.undoLabel());
  EXPECT_EQ(copy->redoLabel, doc.redoLabel());
  std::uint64_t generation = 0;
  int depth = -1;
  doc.withPdfDoc([&](pdfm::Doc& model) {
    generation = model.edit_generation();
    depth = model.journal().cursor;
  });
  EXPECT_EQ(copy->generation, generation);
  EXPECT_EQ(copy->undoDepth, depth);
  for (std::int64_t page = -1; page <= std::int64_t(doc.pageCount()); ++page)
    EXPECT_EQ(doc.pageCanBeRedactedKnown(page), doc.pageCanBeRedacted(page)) << "page " << page;
}

class HostJournalState : public hosttest::HostTest {};

TEST_F(HostJournalState, TheCopyAgreesWithTheDocumentAfterEveryKindOfChange) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(recorder.hooks());
  std::string err;
  const std::string path = file("three.pdf", hosttest::numbered_pages(3));
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  hosttest::settle(host);
  velo::Document& doc = *host.document_for_tools();
  expect_copy_agrees(doc, "open");

  struct Step {
    const char* what;
    std::function<bool()> run;
  };
  const Step steps[] = {
      {"rotate", [&] { return host.rotate_pages({0}, 90); }},
      {"duplicate (a page made here)", [&] { return host.duplicate_pages({1}); }},
      {"rotate again", [&] { return host.rotate_pages({2}, 90); }},
      {"merge", [&] { return host.merge_undo_steps(2, "Duplicate and Turn"); }},
      {"undo", [&] { host.undo(); return true; }},
      {"undo to the file", [&] { host.undo(); return true; }},
      {"redo", [&] { host.redo(); return true; }},
      {"save", [&] { return host.save().ok; }},
      {"redo after the save", [&] { host.redo(); return true; }},
      {"undo back to the save", [&] { host.undo(); return true; }},
      {"delete a page", [&] { return host.delete_pages({0}); }},
      {"an edit dropping the redo steps", [&] { return host.rotate_pages({0}, 180); }},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(step.run()) << step.what;
    hosttest::settle(host);
    expect_copy_agrees(doc, step.what);
  }
  // The host's answers are the copy's.
  EXPECT_EQ(host.is_modified(), doc.isModified());
  EXPECT_EQ(host.undo_label(), doc.undoLabel());
  EXPECT_EQ(host.undo_depth(), doc.journalState()->undoDepth);
}

using testlock::LockHolder;

TEST_F(HostJournalState, TheMenusAnswersComeWhileAnotherThreadHoldsTheLock) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(recorder.hooks());
  std::string err;
  ASSERT_TRUE(host.open_file(file("four.pdf", hosttest::numbered_pages(4)), &err)) << err;
  ASSERT_TRUE(host.rotate_pages({1}, 90));
  ASSERT_TRUE(host.duplicate_pages({0}));
  hosttest::settle(host);
  velo::Document& doc = *host.document_for_tools();
  // The counts over every page made for this state first: asking again starts no worker.
  host.mark_tallies([] {});
  doc.waitForTallies();
  hosttest::settle(host);
  ASSERT_TRUE(host.mark_tallies([] {}).current);
  const std::string undo = doc.undoLabel();
  ASSERT_FALSE(undo.empty());
  std::vector<bool> redactable;
  for (int page = 0; page < host.page_count(); ++page) redactable.push_back(doc.pageCanBeRedacted(page));
  ASSERT_EQ(redactable.size(), 5u);

  LockHolder holder(doc.mutex());
  holder.hold();
  EXPECT_TRUE(host.is_modified());
  EXPECT_TRUE(host.can_undo());
  EXPECT_FALSE(host.can_redo());
  EXPECT_EQ(host.undo_label(), undo);
  EXPECT_EQ(host.redo_label(), "");
  EXPECT_EQ(host.undo_depth(), 2);
  EXPECT_EQ(host.page_count(), 5);
  for (int page = 0; page < 5; ++page) EXPECT_EQ(host.page_can_be_redacted(page), redactable[page]) << page;
  EXPECT_TRUE(host.mark_tallies([] {}).current);
  EXPECT_FALSE(holder.end()) << "an answer waited for the document's lock";
  // The duplicate has no content from the file; the others have.
  EXPECT_EQ(std::count(redactable.begin(), redactable.end(), false), 1);
}

}  // namespace

namespace {

// The bookmarks report of a window's host, asked and waited for.
std::string bookmarks_report(VeloDocumentHost& host) {
  std::string json;
  bool landed = false;
  EXPECT_TRUE(host.bookmarks_json_async([&](const std::string& made, std::uint64_t) {
    json = made;
    landed = true;
  }));
  while (!landed) {
    if (veloui::main_thread_queue().drain() == 0) std::this_thread::yield();
  }
  return json;
}

TEST_F(HostJournalState, AReportReadAgainAfterTheHistoryMovesFollowsThePagesOrder) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(hosttest::window_hooks(recorder));
  std::string err;
  ASSERT_TRUE(host.open_file(file("three.pdf", hosttest::numbered_pages(3)), &err)) << err;
  veloui::DocumentHost::BookmarkDest third;
  third.page = 2;
  ASSERT_GE(host.add_bookmark("Third", -1, -1, third), 0);
  hosttest::settle(host);
  const std::string before = bookmarks_report(host);
  EXPECT_EQ(before, host.bookmarks_json());
  // No change of the history: the same report is handed on.
  EXPECT_EQ(bookmarks_report(host), before);
  // A page turned leaves the order; a page deleted moves the bookmark's page.
  ASSERT_TRUE(host.rotate_pages({1}, 90));
  hosttest::settle(host);
  EXPECT_EQ(bookmarks_report(host), host.bookmarks_json());
  ASSERT_TRUE(host.delete_pages({0}));
  hosttest::settle(host);
  const std::string after = bookmarks_report(host);
  EXPECT_NE(after, before);
  EXPECT_EQ(after, host.bookmarks_json());
  host.undo();
  hosttest::settle(host);
  EXPECT_EQ(bookmarks_report(host), before);
}

}  // namespace
