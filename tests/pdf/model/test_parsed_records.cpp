// The count and trim of parsed page content read only the records that hold some: checked
// against a reading of every record (the count) and a trim that weighs every record, step by step
// over a table of what the program does to records (parses, trims of others, pages appended,
// copied and taken back, a pinning splice).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "doc_test_util.h"
#include "pdf/model/doc.h"

namespace parsed_records_test {

size_t counted(const pdfm::Doc& doc) {
  return size_t(std::count_if(doc.model.pages.begin(), doc.model.pages.end(),
                              [](const pdfm::PageRec& r) { return r.parsed; }));
}

// The trim as weighed over every record: the pages spliced by the journal and those the
// session made stay, the others are kept most recent first within the budget.
pdfm::TrimResult every_record_trim(pdfm::Doc& doc, size_t budget_bytes, size_t keep_recent) {
  pdfm::TrimResult out;
  std::vector<bool> pinned(doc.model.pages.size(), false);
  for (const pdfm::JournalStep& step : doc.journal().steps)
    for (const pdfm::JournalEntry& e : step.entries)
      if (e.kind == pdfm::JournalEntry::ContentSplice && e.splice_page >= 0 && size_t(e.splice_page) < pinned.size())
        pinned[size_t(e.splice_page)] = true;
  std::vector<std::pair<uint64_t, size_t>> candidates;
  for (size_t i = 0; i < doc.model.pages.size(); ++i) {
    const pdfm::PageRec& r = doc.model.pages[i];
    if (!r.parsed) continue;
    if (r.content_edited || r.added_since_open || QPDFObjectHandle(r.handle).isNull() || pinned[i]) {
      ++out.kept;
      ++out.pinned;
    } else {
      candidates.emplace_back(r.last_used, i);
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a > b; });
  size_t total = 0;
  for (size_t n = 0; n < candidates.size(); ++n) {
    pdfm::PageRec& r = doc.model.pages[candidates[n].second];
    const size_t s = r.content->approx_bytes();
    if (n < keep_recent || total + s <= budget_bytes) {
      ++out.kept;
      total += s;
    } else {
      out.freed_bytes += s;
      r.content = pdfc::ContentList();
      r.parsed = false;
      ++r.unloads;
      ++out.unloaded;
    }
  }
  return out;
}

struct Step {
  const char* what;
  std::function<void(pdfm::Doc&)> act;
  // A trim after the step: the budget in bytes and the pages kept whatever their size; none
  // when keep is negative.
  size_t budget = 0;
  int keep = -1;
};

void parse(pdfm::Doc& doc, std::initializer_list<int> pages) {
  for (int p : pages) ASSERT_TRUE(doc.parse_page(p, nullptr)) << p;
}

}  // namespace parsed_records_test

using namespace parsed_records_test;

TEST(ParsedRecords, CountAndTrimMatchAReadingOfEveryRecord) {
  VELO_REQUIRE_CORPUS();
  const std::string bytes = velotest::read_bytes(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"));
  ASSERT_FALSE(bytes.empty());
  pdfm::Doc tracked, referee;
  pdfm::OpenResult opened;
  tracked.open(&opened, std::string(bytes), "");
  ASSERT_TRUE(opened.ok) << opened.message;
  referee.open(&opened, std::string(bytes), "");
  ASSERT_TRUE(opened.ok) << opened.message;
  const int pages = int(tracked.model.pages.size());
  ASSERT_EQ(pages, 14);
  size_t before_copy = 0;

  const std::vector<Step> steps = {
      {"every page parsed", [&](pdfm::Doc& d) { for (int p = 0; p < pages; ++p) parse(d, {p}); }},
      {"nothing parsed since", [](pdfm::Doc&) {}, 0, 3},
      {"three parsed again, one already kept", [](pdfm::Doc& d) { parse(d, {2, 5, 13}); }},
      {"a page let go by others (an export's own trim)",
       [](pdfm::Doc& d) {
         d.page(5).content = pdfc::ContentList();
         d.page(5).parsed = false;
       }},
      {"the page let go parsed again", [](pdfm::Doc& d) { parse(d, {5, 6}); }, 0, 2},
      {"a blank page appended, parsed as made", [](pdfm::Doc& d) { d.add_blank_page_record(300, 400); }},
      {"a parsed page copied",
       [&](pdfm::Doc& d) {
         parse(d, {3});
         before_copy = d.model.pages.size();
         d.duplicate_page_record(3);
       }},
      {"the copy taken back, as a refused step takes back what it appended",
       [&](pdfm::Doc& d) { d.model.pages.resize(before_copy); }},
      {"a page spliced then undone: pinned",
       [](pdfm::Doc& d) {
         parse(d, {1});
         pdfm::JournalStep step{"Edit", {}};
         pdfm::JournalEntry e;
         e.kind = pdfm::JournalEntry::ContentSplice;
         e.splice_page = 1;
         e.splice_first = 0;
         step.entries.push_back(e);
         d.journal().commit(d, std::move(step));
         d.journal().undo(d, nullptr);
       },
       0, 0},
      {"every page parsed, a budget of about one page", [&](pdfm::Doc& d) { for (int p = 0; p < pages; ++p) parse(d, {p}); },
       400000, 1},
      {"a page appended and copied in one go",
       [](pdfm::Doc& d) {
         d.add_blank_page_record(612, 792);
         parse(d, {7});
         d.duplicate_page_record(7);
       },
       0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(tracked);
    step.act(referee);
    ASSERT_EQ(tracked.model.pages.size(), referee.model.pages.size());
    EXPECT_EQ(tracked.parsed_page_count(), counted(tracked));
    if (step.keep < 0) continue;
    pdfm::TrimResult got;
    tracked.trim_parsed_pages(&got, step.budget, size_t(step.keep));
    const pdfm::TrimResult want = every_record_trim(referee, step.budget, size_t(step.keep));
    EXPECT_EQ(got.kept, want.kept);
    EXPECT_EQ(got.unloaded, want.unloaded);
    EXPECT_EQ(got.pinned, want.pinned);
    EXPECT_EQ(got.freed_bytes, want.freed_bytes);
    for (size_t i = 0; i < tracked.model.pages.size(); ++i) {
      EXPECT_EQ(tracked.model.pages[i].parsed, referee.model.pages[i].parsed) << "record " << i;
      EXPECT_EQ(tracked.model.pages[i].unloads, referee.model.pages[i].unloads) << "record " << i;
    }
    EXPECT_EQ(tracked.parsed_page_count(), counted(tracked));
    EXPECT_EQ(tracked.parsed_page_count(), counted(referee));
  }
  // Opening again starts the listing afresh.
  tracked.open(&opened, std::string(bytes), "");
  ASSERT_TRUE(opened.ok);
  EXPECT_EQ(tracked.parsed_page_count(), 0u);
  parse(tracked, {0, 1});
  EXPECT_EQ(tracked.parsed_page_count(), 2u);
}
