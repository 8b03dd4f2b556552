// What a long document's page records keep per page from the moment it opens: a page's own
// /Resources value is read from the page when first asked for, not made into QPDF's objects for
// every record on opening, and what the records then read is what QPDF's own reading of each page
// gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/shell.h"
#include "doc_test_util.h"
#include "pdf/model/doc.h"

namespace {

size_t own_values(const pdfm::Doc& doc) {
  size_t n = 0;
  for (const pdfm::PageRec& rec : doc.model.pages) n += rec.resource_scope.holds_own_value() ? 1 : 0;
  return n;
}

// tracemonkey's 14 pages 72 times over, 1,008 pages, each with resources of its own as a real
// book's pages have: a resource dictionary each page names, or one written in each page.
class JoinedBook : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    VELO_REQUIRE_CORPUS();
    if (const std::string missing = testshell::missing_tools({"qpdf", "python3"}); !missing.empty())
      GTEST_SKIP() << "missing " << missing;
    dir_ = testshell::temp_dir("velo-page-memory");
    ASSERT_FALSE(dir_.empty());
    const std::string path = dir_ + "/book.pdf";
    const std::string cmd = "python3 " + testshell::q(std::string(VELO_SOURCE_DIR) + "/tests/pdf/model/make_joined_book.py") +
                            " " + testshell::q(path) + " " + testshell::q(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")) +
                            " 72" + (GetParam() ? " --direct-resources" : "");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    bytes_ = velotest::read_bytes(path);
    ASSERT_FALSE(bytes_.empty());
    pages_ = std::atoi(testshell::capture("qpdf --show-npages " + testshell::q(path)).c_str());
    ASSERT_GE(pages_, 1000);
    const bool direct = bytes_.find("/Resources << /Font") != std::string::npos;
    ASSERT_EQ(direct, GetParam()) << "the book's pages write their resources otherwise than the case says";
  }
  void TearDown() override { testshell::remove_dir(dir_); }

  std::string dir_, bytes_;
  int pages_ = 0;
};

// Opened, no record holds an object of its page's resources (each would keep QPDF's objects for a
// page nobody looks at: several hundred bytes for a dictionary made for it, a hundred or so for
// the object it names); read, each page's maps are those of an opening that has QPDF parse every
// page.
TEST_P(JoinedBook, RecordsKeepNoResourceValueOfTheirOwnAndReadWhatQpdfReads) {
  pdfm::Doc scanned;
  pdfm::OpenResult r;
  scanned.open(&r, bytes_, "");
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_EQ(scanned.model.pages.size(), static_cast<size_t>(pages_));
  EXPECT_EQ(own_values(scanned), 0u);
  for (const pdfm::PageRec& rec : scanned.model.pages) ASSERT_FALSE(rec.resource_scope.read());

  pdfm::Doc parsed;
  parsed.scanned_page_bytes = SIZE_MAX;
  parsed.open(&r, bytes_, "");
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_EQ(parsed.model.pages.size(), scanned.model.pages.size());
  size_t fonts = 0;
  for (size_t i = 0; i < scanned.model.pages.size(); ++i) {
    const pdfi::ResScope& maps = scanned.page(static_cast<int>(i)).resources();
    fonts += maps.font.size();
    ASSERT_EQ(velotest::describe_resources(maps),
              velotest::describe_resources(parsed.page(static_cast<int>(i)).resources()))
        << "page " << i;
  }
  EXPECT_GE(fonts, scanned.model.pages.size());  // the maps were read, not found empty
}

// A walk's reading of every page (the maps not kept) leaves the records as they were, and reads
// what a first reading builds.
TEST_P(JoinedBook, MapsReadAndNotKeptLeaveTheRecordsHoldingNothing) {
  pdfm::Doc doc;
  pdfm::OpenResult r;
  doc.open(&r, bytes_, "");
  ASSERT_TRUE(r.ok) << r.message;
  std::vector<std::string> unkept;
  for (const pdfm::PageRec& rec : doc.model.pages) {
    pdfi::ResScope scratch;
    unkept.push_back(velotest::describe_resources(rec.resources_unkept(scratch)));
  }
  EXPECT_EQ(own_values(doc), 0u);
  for (size_t i = 0; i < doc.model.pages.size(); ++i) {
    ASSERT_FALSE(doc.model.pages[i].resource_scope.read()) << "page " << i;
    ASSERT_EQ(velotest::describe_resources(doc.page(static_cast<int>(i)).resources()), unkept[i]) << "page " << i;
  }
}

// Records holding their parsed content or an edit's list out of line: what a record keeps
// beyond its own size.
size_t held_out_of_line(const pdfm::Doc& doc) {
  size_t n = 0;
  for (const pdfm::PageRec& rec : doc.model.pages)
    n += size_t(rec.content.allocated()) + size_t(rec.added_resources.allocated()) +
         size_t(rec.added_annotations.allocated()) + size_t(rec.removed_annotations.allocated());
  return n;
}

// A record keeps no content and no edit lists of its own until its page is parsed or edited: a
// walk reading every record's content and lists, through records it may change, leaves every
// record as small as opening made it. The pages parsed then read what the same page of the book's
// source reads, and an edit of one page's annotations, done and undone, holds that page's list
// alone.
TEST_P(JoinedBook, RecordsHoldNoContentOrEditListsUntilTheirPageIsParsedOrEdited) {
  pdfm::Doc doc;
  pdfm::OpenResult r;
  doc.open(&r, bytes_, "");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(held_out_of_line(doc), 0u);
  size_t read = 0;
  for (pdfm::PageRec& rec : doc.model.pages) {
    read += rec.content->ops.size() + rec.content->parts.size() + rec.added_resources.size();
    for (int32_t& minted : rec.added_annotations) read += size_t(minted);
    read += size_t(std::find(rec.removed_annotations.begin(), rec.removed_annotations.end(), QPDFObjGen(1, 0)) !=
                   rec.removed_annotations.end());
    const pdfc::ContentList& list = rec.content;
    read += list.ops.size();
  }
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(held_out_of_line(doc), 0u);

  pdfm::Doc source;
  source.open(&r, velotest::read_bytes(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")), "");
  ASSERT_TRUE(r.ok) << r.message;
  const int each = static_cast<int>(source.model.pages.size());
  const std::vector<int> parsed = {0, pages_ / 2 + 3, pages_ - 1};
  for (int page : parsed) {
    ASSERT_TRUE(doc.parse_page(page, nullptr)) << page;
    ASSERT_TRUE(source.parse_page(page % each, nullptr)) << page;
    EXPECT_FALSE(doc.page(page).content->ops.empty()) << page;
    EXPECT_EQ(pdfc::concat_streams(doc.page(page).content), pdfc::concat_streams(source.page(page % each).content))
        << "page " << page;
  }
  EXPECT_EQ(held_out_of_line(doc), parsed.size());
  pdfm::TrimResult trimmed;
  doc.trim_parsed_pages(&trimmed, 0, 0);
  EXPECT_EQ(trimmed.unloaded, parsed.size());
  for (int page : parsed) EXPECT_TRUE(doc.page(page).content->ops.empty()) << page;

  const int edited = pages_ / 3;
  const int minted = doc.mint_object("<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>", "", false);
  pdfm::JournalEntry listed;
  listed.kind = pdfm::JournalEntry::AnnotListAdd;
  listed.annot_page = edited;
  listed.annot_minted = minted;
  doc.journal().commit(doc, pdfm::JournalStep{"Add Annotation", {listed}});
  EXPECT_EQ(doc.page(edited).added_annotations, (std::vector<int32_t>{minted}));
  ASSERT_TRUE(doc.journal().undo(doc, nullptr));
  EXPECT_TRUE(doc.page(edited).added_annotations.empty());
  for (int page = 0; page < pages_; ++page)
    if (page != edited) {
      ASSERT_FALSE(doc.page(page).added_annotations.allocated()) << page;
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, JoinedBook, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Direct" : "Named"; });

}  // namespace

// A long page dictionary's /Resources value is read on opening, as before: a first reading of
// its resources then parses no long dictionary in one piece. Each of the fixtures' three long
// pages (resources named, written in the page, or inherited) keeps its value; the short page
// reads its own later, and so does every page when no page is read in parts.
TEST(PageMemory, LongPagesResourcesAreReadOnOpening) {
  struct Case {
    const char* fixture;
    size_t aside_bytes;
    size_t values;
  };
  for (const Case& c : {Case{"large_pages.pdf", pdfm::kAsideDictionaryBytes, 3},
                        Case{"large_page_direct_resources.pdf", pdfm::kAsideDictionaryBytes, 3},
                        Case{"large_page_direct_resources.pdf", SIZE_MAX, 0}}) {
    SCOPED_TRACE(std::string(c.fixture) + (c.aside_bytes == SIZE_MAX ? ", no page read in parts" : ""));
    pdfm::Doc doc;
    doc.aside_dictionary_bytes = c.aside_bytes;
    pdfm::OpenResult r = velotest::open_fixture(doc, c.fixture);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(doc.model.pages.size(), 4u);
    EXPECT_EQ(own_values(doc), c.values);
  }
}
