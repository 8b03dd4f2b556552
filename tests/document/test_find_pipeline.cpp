// The find's pipeline (each page's text read on the searching thread, laid out and searched on
// the pipeline's threads while the next page is read) finds what find_text finds page by page:
// over files of many makers, a second time over the same document (pages whose letters cannot
// hold the query passed over, pages with tables made), and for a page edited between its read and
// the taking of its hits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/corpus.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "document/find_text.h"

namespace {

using Place = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string>;

std::vector<Place> places(const std::vector<velo::TextHit>& hits) {
  std::vector<Place> out;
  for (const velo::TextHit& h : hits) out.emplace_back(h.page, h.first_glyph, h.glyph_count, h.text);
  return out;
}

std::unique_ptr<velo::Document> open_path(const std::string& path) {
  velo::Error e;
  return velo::Document::initWithBytes(doctest_pdf::read_file(path), &e);
}

// Every page through the pipeline, as the find bar's search takes them: as many pages waiting as
// it lays out at once.
std::vector<Place> through_pipeline(velo::Document& d, const std::string& query, velo::FindReads& reads) {
  std::vector<Place> out;
  velo::FindPipeline pipeline(d, query, &reads);
  const auto take = [&] {
    for (const Place& p : places(pipeline.take(true))) out.push_back(p);
  };
  for (std::int64_t page = 0; page < std::int64_t(d.pageCount()); ++page) {
    pipeline.read(page);
    while (pipeline.pending() > pipeline.lanes()) take();
  }
  while (pipeline.pending() > 0) take();
  return out;
}

std::vector<Place> page_by_page(velo::Document& d, const std::string& query) {
  std::vector<Place> out;
  velo::FindReads reads;
  for (std::int64_t page = 0; page < std::int64_t(d.pageCount()); ++page)
    for (const Place& p : places(velo::find_text(d, query, page, true, true, &reads))) out.push_back(p);
  return out;
}

// Every file of the pdfjs corpus (fonts of every kind, vertical and right-to-left writing, forms,
// damaged files, the TeX paper whose pages share their fonts), in name order.
std::vector<std::string> corpus_files() {
  std::vector<std::string> all;
  for (const auto& e : std::filesystem::directory_iterator(testcorpus::corpus_path("pdfjs")))
    if (e.path().extension() == ".pdf") all.push_back(e.path().string());
  std::sort(all.begin(), all.end());
  return all;
}

TEST(FindPipeline, FindsWhatAPageByPageFindFindsTwiceOver) {
  VELO_REQUIRE_CORPUS();
  std::size_t hits = 0;
  for (const std::string& file : corpus_files()) {
    SCOPED_TRACE(file);
    const std::unique_ptr<velo::Document> piped = open_path(file), plain = open_path(file);
    if (!piped || !plain) continue;
    velo::FindReads reads;
    for (const char* query : {"the", "of the", "fi", "e"}) {
      SCOPED_TRACE(query);
      const std::vector<Place> expected = page_by_page(*plain, query);
      EXPECT_EQ(through_pipeline(*piped, query, reads), expected);
      // Again: the pages read note their letter pairs, and those with hits keep their tables.
      EXPECT_EQ(through_pipeline(*piped, query, reads), expected);
      hits += expected.size();
    }
  }
  EXPECT_GT(hits, 10000u);
}

// A page's text read, then the document edited before its hits are taken: the hits are those of
// the page at that position as it stands, not of the page read.
TEST(FindPipeline, APageEditedAfterItsReadIsSearchedAsItStands) {
  VELO_REQUIRE_CORPUS();
  const std::string file = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  const std::unique_ptr<velo::Document> read = open_path(file), unedited = open_path(file);
  ASSERT_TRUE(read && unedited);
  velo::FindReads reads;
  velo::FindPipeline pipeline(*read, "the", &reads);
  pipeline.read(0);
  pipeline.read(1);
  // The first page goes before the hits of the two read are taken.
  ASSERT_TRUE(read->deletePages({0}));
  const std::vector<Place> first = places(pipeline.take(true)), second = places(pipeline.take(true));
  EXPECT_EQ(pipeline.pending(), 0u);
  const std::vector<Place> now0 = places(velo::find_text(*read, "the", 0, true, true));
  const std::vector<Place> now1 = places(velo::find_text(*read, "the", 1, true, true));
  ASSERT_NE(now0, places(velo::find_text(*unedited, "the", 0, true, true)));
  EXPECT_EQ(first, now0);
  EXPECT_EQ(second, now1);
}

}  // namespace
