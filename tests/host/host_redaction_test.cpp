// The working host's redaction and recognition families: the no-document answers, mark records
// (area and selection), applying, removing and redacting at once with their summaries and the
// document's reasons, pages that cannot be redacted, and recognition results delivered once,
// through the host's job token.
#include <memory>
#include <string>
#include <vector>

#include "host_fixture.h"

namespace {

using hosttest::HostTest;
using veloui::DocumentHost;
using veloui::VeloDocumentHost;

// Each test makes its own host and passes it to these helpers. The tests lean on the layout of the
// numbered pages: the text of a page starts with the word "Page" and then its number, so
// characters 0 to 4 are that word, and taking it out removes four glyphs.
class HostRedaction : public HostTest {
 protected:
  // The ASSERT returns from this helper only: a failed open fails the test, but the caller's next
  // lines still run.
  void open(VeloDocumentHost& host, int pages) {
    std::string err;
    ASSERT_TRUE(host.open_file(file("doc.pdf", hosttest::numbered_pages(pages)), &err)) << err;
  }
  // The canvas rectangle of the word "Page" on a page, grown a little.
  velo::Rect word_rect(VeloDocumentHost& host, int page) {
    // EXPECT and an explicit return, because ASSERT cannot be used in a function that returns a
    // value; without rectangles, rects[0] below would be out of bounds.
    const std::vector<velo::Rect> rects = host.text_range_rects(page, 0, 4);
    EXPECT_FALSE(rects.empty());
    if (rects.empty()) return {};
    // One unit of margin on each side: the origin moves back by 1, so the size grows by 2. A word
    // at x 72, 30 wide, gives x 71, width 32, ending at 103.
    return velo::Rect{rects[0].x - 1, rects[0].y - 1, rects[0].width + 2, rects[0].height + 2};
  }
  std::string text_of(VeloDocumentHost& host, int page) {
    std::string text;
    host.page_text(page, &text);
    return text;
  }
};

// Under a suite name of its own, since GoogleTest does not let TEST and TEST_F share one.
TEST(HostRedactionNoDocument, EverySlotGivesItsEmptyAnswer) {
  VeloDocumentHost host;
  for (const DocumentHost::RedactMark& mark : {host.mark_selection_for_redaction(),
                                               host.mark_area_for_redaction(0, 1, 1, 10, 10)}) {
    EXPECT_FALSE(mark.ok);
    EXPECT_EQ(mark.object, -1);
    EXPECT_EQ(mark.page, -1);
    EXPECT_EQ(mark.added, 0);
    EXPECT_EQ(mark.message, "No document is open.");
  }
  DocumentHost::RedactSummary summary;
  // One string for each call, so a message left by an earlier call cannot pass for a later one's.
  std::string e1, e2, e3;
  EXPECT_FALSE(host.apply_redactions(-1, &summary, &e1));
  EXPECT_FALSE(host.redact_selection(0, 0, 0, &summary, &e2));
  EXPECT_FALSE(host.redact_area(0, 1, 1, 10, 10, 0, 0, 0, &summary, &e3));
  for (const std::string& e : {e1, e2, e3}) EXPECT_EQ(e, "No document is open.");
  EXPECT_EQ(host.remove_redaction_marks(-1), 0);
  EXPECT_EQ(host.redaction_mark_count(), 0);
  EXPECT_FALSE(host.page_can_be_redacted(0));

  // Both callbacks are destroyed without being called.
  auto alive = std::make_shared<int>(0);
  // Sees the callbacks' copies of the pointer without keeping them alive.
  std::weak_ptr<int> watch = alive;
  int calls = 0;
  EXPECT_FALSE(host.recognize_text(
      1, 1, [alive, &calls](int, int, int) { ++calls; },
      [alive, &calls](const DocumentHost::OcrResult&) { ++calls; }));
  // Drops the test's own reference; the pointer then expires only if the host kept neither
  // callback.
  alive.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(calls, 0);
}

TEST_F(HostRedaction, MarksCountRemoveAndReportTheirRecords) {
  VeloDocumentHost host;
  open(host, 2);
  DocumentHost::RedactSummary summary;
  std::string err;
  EXPECT_FALSE(host.apply_redactions(-1, &summary, &err));
  EXPECT_NE(err.find("pdf: there are no redaction marks to apply"), std::string::npos) << err;

  DocumentHost::RedactMark mark = host.mark_selection_for_redaction();
  EXPECT_FALSE(mark.ok);
  EXPECT_NE(mark.message.find("no text is selected"), std::string::npos) << mark.message;

  const velo::Rect r = word_rect(host, 1);
  mark = host.mark_area_for_redaction(1, r.x, r.y, r.width, r.height);
  ASSERT_TRUE(mark.ok) << mark.message;
  // An area mark names its object and page; a selection mark, further down, gives -1 for both and
  // reports only how many were added.
  EXPECT_GT(mark.object, 0);
  EXPECT_EQ(mark.page, 1);
  EXPECT_EQ(mark.added, 1);
  EXPECT_EQ(mark.message, "");

  host.select_text_range(0, 0, 4);
  mark = host.mark_selection_for_redaction();
  ASSERT_TRUE(mark.ok) << mark.message;
  EXPECT_EQ(mark.object, -1);
  EXPECT_EQ(mark.page, -1);
  EXPECT_EQ(mark.added, 1);
  EXPECT_EQ(host.redaction_mark_count(), 2);

  // -1 stands for all pages: the area mark on page 1 and the selection mark on page 0 make 2.
  EXPECT_EQ(host.remove_redaction_marks(-1), 2) << "every page";
  EXPECT_EQ(host.redaction_mark_count(), 0);
  EXPECT_EQ(host.remove_redaction_marks(-1), 0);
  EXPECT_TRUE(host.mark_area_for_redaction(1, r.x, r.y, r.width, r.height).ok);
  // The one mark left is on page 1, so removing from page 0 takes nothing and the count stays 1.
  EXPECT_EQ(host.remove_redaction_marks(0), 0) << "only the page named";
  EXPECT_EQ(host.redaction_mark_count(), 1);
}

TEST_F(HostRedaction, ApplyingAndRedactingRemoveTheTextAndSummarise) {
  VeloDocumentHost host;
  open(host, 3);
  const velo::Rect r = word_rect(host, 0);
  ASSERT_TRUE(host.mark_area_for_redaction(0, r.x, r.y, r.width, r.height).ok);
  DocumentHost::RedactSummary summary;
  std::string err;
  ASSERT_TRUE(host.apply_redactions(-1, &summary, &err)) << err;
  EXPECT_EQ(summary.boxes, 1);
  // P, a, g and e: the margin around the word does not reach the number after it.
  EXPECT_EQ(summary.glyphs_removed, 4);
  EXPECT_FALSE(summary.summary.empty());
  EXPECT_EQ(text_of(host, 0).find("Page"), std::string::npos) << text_of(host, 0);
  EXPECT_NE(text_of(host, 0).find("1"), std::string::npos) << "the rest of the line stays";

  const velo::Rect r2 = word_rect(host, 1);
  // Redacts without a mark made first, and accepts a null summary.
  ASSERT_TRUE(host.redact_area(1, r2.x, r2.y, r2.width, r2.height, 0, 0, 0, nullptr, &err)) << err;
  EXPECT_EQ(text_of(host, 1).find("Page"), std::string::npos);

  err.clear();
  EXPECT_FALSE(host.redact_selection(0, 0, 0, &summary, &err));
  EXPECT_NE(err.find("no text is selected"), std::string::npos) << err;
  host.select_text_range(2, 0, 4);
  // Cleared because the first page also gave 4 glyphs, which could otherwise pass for this call's
  // count.
  summary = {};
  ASSERT_TRUE(host.redact_selection(0, 0, 0, &summary, &err)) << err;
  EXPECT_EQ(summary.glyphs_removed, 4);
  EXPECT_EQ(text_of(host, 2).find("Page"), std::string::npos);

  err.clear();
  // Pages count from 0, so three pages end at index 2.
  EXPECT_FALSE(host.redact_area(7, r.x, r.y, r.width, r.height, 0, 0, 0, &summary, &err));
  EXPECT_NE(err.find("no such page"), std::string::npos) << err;
}

TEST_F(HostRedaction, PagesAddedSinceOpeningCannotBeRedacted) {
  VeloDocumentHost host;
  open(host, 1);
  EXPECT_TRUE(host.page_can_be_redacted(0));
  ASSERT_TRUE(host.insert_blank_page(0, 612, 792)) << "after the first page";
  // Page 1 now exists but came after the opening; 5 and -1 below name no page at all.
  EXPECT_FALSE(host.page_can_be_redacted(1));
  EXPECT_FALSE(host.page_can_be_redacted(5));
  EXPECT_FALSE(host.page_can_be_redacted(-1));
}

TEST_F(HostRedaction, RecognitionDeliversOnceAndNothingAfterClose) {
  VeloDocumentHost host;
  open(host, 2);
  std::vector<DocumentHost::OcrResult> results;
  int progress = 0;
  auto on_progress = [&progress](int, int, int) { ++progress; };
  auto on_done = [&results](const DocumentHost::OcrResult& r) { results.push_back(r); };

  // True although the result is a failure: the reason comes through on_done, not the return value.
  EXPECT_TRUE(host.recognize_text(5, 2, on_progress, on_done));
  ASSERT_EQ(results.size(), 1u) << "an empty range answers at once, before returning";
  EXPECT_FALSE(results[0].ok);
  EXPECT_EQ(results[0].error, "no page in range");
  EXPECT_EQ(progress, 0);

  // Pages that already carry text are counted, not recognised.
  results.clear();
  ASSERT_TRUE(host.recognize_text(0, 0, on_progress, on_done));
  hosttest::settle(host);
  // Drains the queue on this thread until the result arrives, for 200 rounds of 10 ms, about two
  // seconds, at most.
  for (int i = 0; i < 200 && results.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    veloui::main_thread_queue().drain();
  }
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ok) << results[0].error;
  // Skipped pages are not counted here, though they do carry text.
  EXPECT_EQ(results[0].pages_with_text, 0);
  EXPECT_EQ(results[0].pages_skipped, 2);
  // "Page 1" is two words.
  EXPECT_EQ(results[0].words_on_first_skipped, 2);
  EXPECT_EQ(progress, 2);

  // A result queued for a closed document reaches no one.
  results.clear();
  ASSERT_TRUE(host.recognize_text(1, 2, on_progress, on_done));
  // Closed before this test drains the queue again, so a result still waiting there meets a closed
  // document.
  host.close_document();
  hosttest::settle(host);
  veloui::main_thread_queue().drain();
  EXPECT_TRUE(results.empty());
}

}  // namespace
