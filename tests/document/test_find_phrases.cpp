// Find over phrases: the words and spaces of the page text, a line break read as a space and a
// word hyphenated at a line's end read whole; counted against pdftotext on real files (a TeX
// paper whose spaces are only gaps, and files of other makers) and the hit rectangles checked
// against pdftotext -bbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "common/bbox_words.h"
#include "common/corpus.h"
#include "common/found_text.h"
#include "common/shell.h"
#include "doc_pdf.h"
#include "document/document.h"
#include "document/find_text.h"

namespace {

using doctest_pdf::open_bytes;
using doctest_pdf::open_pages;

class FindPhrases : public ::testing::Test {
 protected:
  void open(const char* file) { open_path(testcorpus::corpus_path(file)); }
  void open_path(const std::string& path) {
    path_ = path;
    doc_ = open_bytes(doctest_pdf::read_file(path_));
    ASSERT_TRUE(doc_);
    pages_.clear();
    for (std::int64_t p = 0; p < std::int64_t(doc_->pageCount()); ++p)
      pages_.push_back(testfound::found_text(testshell::capture("pdftotext -q -f " + std::to_string(p + 1) + " -l " +
                                                   std::to_string(p + 1) + " " + testshell::q(path_) + " -")));
  }
  // The hits per page (from 0), against pdftotext's count per page.
  std::map<std::int64_t, int> ours(const std::string& query) {
    std::map<std::int64_t, int> out;
    for (const velo::TextHit& h : velo::find_text(*doc_, query, std::nullopt)) ++out[h.page];
    return out;
  }
  std::map<std::int64_t, int> theirs(const std::string& query) {
    std::map<std::int64_t, int> out;
    for (std::size_t p = 0; p < pages_.size(); ++p)
      if (const int n = testfound::count_found(pages_[p], query)) out[std::int64_t(p)] = n;
    return out;
  }
  // The phrases of two and three words that pdftotext reads at least twice in the file, most
  // frequent first: chosen by the referee, not by hand.
  std::vector<std::string> frequent_phrases(std::size_t count) {
    std::vector<std::string> words;
    for (const std::string& page : pages_) {
      std::string w;
      for (char c : page + " ") {
        if (c >= 'a' && c <= 'z') {
          w += c;
        } else if (!w.empty()) {
          words.push_back(w);
          w.clear();
        }
      }
    }
    std::map<std::string, int> seen;
    for (std::size_t k = 2; k <= 3; ++k)
      for (std::size_t i = 0; i + k <= words.size(); ++i) {
        std::string phrase = words[i];
        for (std::size_t j = 1; j < k; ++j) phrase += " " + words[i + j];
        ++seen[phrase];
      }
    std::vector<std::pair<int, std::string>> ranked;
    for (const auto& [phrase, n] : seen)
      if (n >= 2) ranked.emplace_back(-n, phrase);
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ranked.size() && out.size() < count; ++i) out.push_back(ranked[i].second);
    return out;
  }

  std::string path_;
  std::unique_ptr<velo::Document> doc_;
  std::vector<std::string> pages_;
};

TEST_F(FindPhrases, CountsAsPdftotextReadsThem) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const struct {
    const char* file;
    std::vector<std::string> queries;  // phrases and single words, pdftotext's count each
    std::size_t frequent;              // the referee's most frequent phrases, all counted alike
  } cases[] = {
      // TeX: spaces are gaps between glyphs only. "tracetree" is nowhere on the page.
      {"pdfjs/tracemonkey.pdf",
       {"trace tree", "Dynamic languages", "hot paths", "nested trace trees", "the inner loop", "type map",
        "trace", "JavaScript", "tree", "tracetree", "compiler"},
       0},
      // Apache FOP and Ghostscript, files no other test of find looks at.
      {"qpdf/deterministic-id-in.pdf", {"the", "type"}, 40},
      {"pdfjs/issue13242.pdf", {"Lorem ipsum dolor", "sit amet", "dolore"}, 40},
      // Japanese: words broken over lines with no space at the break ("マ" and "クロ経済").
      {"pdfjs/issue16538.pdf", {"マクロ経済", "リスク中立確率", "取引できない商品"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    open(c.file);
    std::vector<std::string> queries = c.queries;
    for (const std::string& p : frequent_phrases(c.frequent)) queries.push_back(p);
    ASSERT_GE(queries.size(), c.queries.size() + c.frequent);
    for (const std::string& q : queries) EXPECT_EQ(ours(q), theirs(q)) << q;
  }
  // The figures of the TeX paper are read in an order of their own; over its prose the referee's
  // frequent phrases are counted alike all but a few, each off by a hit or two.
  open("pdfjs/tracemonkey.pdf");
  int alike = 0, phrases = 0;
  for (const std::string& q : frequent_phrases(80)) {
    ++phrases;
    alike += ours(q) == theirs(q);
  }
  EXPECT_GE(alike, phrases - 5) << alike << " of " << phrases;
}

// A letter whose word spaces are drawn by a blank glyph that /ToUnicode leaves out
// (tools/gen/make_unmapped_spaces.py), on justified and ragged lines: the blank glyph reads as
// a space, so its phrases count as pdftotext reads them, and its text, selected or copied,
// reads as the same page's with the space mapped.
TEST_F(FindPhrases, WordSpacesDrawnByUnmappedGlyphs) {
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string dir = testshell::temp_dir("velo-unmapped-spaces");
  ASSERT_FALSE(dir.empty());
  const std::string unmapped = dir + "/unmapped.pdf", mapped = dir + "/mapped.pdf";
  const int rc = std::system(("python3 '" VELO_SOURCE_DIR "/tools/gen/make_unmapped_spaces.py' '" + unmapped + "' '" +
                              mapped + "'")
                                 .c_str());
  if (WEXITSTATUS(rc) == 3) GTEST_SKIP() << "Liberation Sans is not installed";
  ASSERT_EQ(rc, 0);

  auto mapped_doc = open_bytes(doctest_pdf::read_file(mapped));
  ASSERT_TRUE(mapped_doc);
  std::int64_t missing = -1;
  const std::string want = mapped_doc->pageText(0, &missing).value_or("");
  ASSERT_EQ(missing, 0);

  open_path(unmapped);
  std::vector<std::string> queries = {"garden club", "the annual report", "spring fair", "of the club",
                                      "reader, the", "club. Thank you", "gardenclub"};
  for (const std::string& p : frequent_phrases(30)) queries.push_back(p);
  ASSERT_GE(queries.size(), 17u);
  for (const std::string& q : queries) EXPECT_EQ(ours(q), theirs(q)) << q;
  // Against the referee's own count of the commonest phrase, not only ours of theirs.
  EXPECT_EQ(theirs("garden club"), (std::map<std::int64_t, int>{{0, 4}}));

  missing = -1;
  EXPECT_EQ(doc_->pageText(0, &missing).value_or(""), want);
  EXPECT_EQ(missing, 0);
  // A word selects alone, and a selection over words copies them with their spaces.
  const std::vector<velo::TextHit> hits = velo::find_text(*doc_, "garden club", std::int64_t(0));
  ASSERT_FALSE(hits.empty());
  const velo::Range word = doc_->wordRangeAt(0, hits[0].first_glyph);
  EXPECT_EQ(doc_->textOfRange(0, word, &missing).value_or(""), "garden");
  doc_->selectTextRange(0, velo::Range{hits[0].first_glyph, hits[0].glyph_count});
  EXPECT_EQ(doc_->selectedText(&missing).value_or(""), "garden club");
}

// The page's own words under a hit: pdftotext -bbox's words of the page (points, y down), and
// which of them the phrase's words are.
struct BoxWord {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string text;  // small letters and digits only
  double share = 1;  // of the word's letters in the phrase (a phrase may begin or end inside one)
};

// The page's (from 0) words as pdftotext -bbox reads them, their texts as the phrases are spelt.
std::vector<BoxWord> bbox_words(const std::string& pdf, std::int64_t page) {
  std::vector<BoxWord> out;
  for (const testbbox::Word& w : testbbox::bbox_words(pdf, int(page + 1))) {
    BoxWord b{w.x0, w.y0, w.x1, w.y1, "", 1};
    for (char c : w.text)
      if (std::isalnum(static_cast<unsigned char>(c))) b.text += char(std::tolower(static_cast<unsigned char>(c)));
    out.push_back(std::move(b));
  }
  return out;
}

TEST_F(FindPhrases, HitRectanglesCoverThePhrasesWords) {
  VELO_REQUIRE_CORPUS();
  if (!testshell::tool_exists("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const struct {
    const char* file;
    std::int64_t page;
    std::vector<std::string> words;
  } cases[] = {{"pdfjs/tracemonkey.pdf", 0, {"trace", "trees"}},
               {"pdfjs/tracemonkey.pdf", 1, {"trace", "tree"}},
               {"pdfjs/tracemonkey.pdf", 6, {"the", "inner", "loop"}},
               {"pdfjs/issue13242.pdf", 0, {"lorem", "ipsum", "dolor"}},
               {"pdfjs/issue13242.pdf", 0, {"sit", "amet"}},
               {"qpdf/deterministic-id-in.pdf", 26, {"of", "the"}}};
  int over_two_lines = 0;
  for (const auto& c : cases) {
    std::string query;
    for (const std::string& w : c.words) query += (query.empty() ? "" : " ") + w;
    SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page + 1) + ": " + query);
    open(c.file);
    // pdftotext's places of the phrase: runs of its words that spell the phrase's words.
    const std::vector<BoxWord> words = bbox_words(path_, c.page);
    std::vector<std::vector<BoxWord>> places;
    for (std::size_t i = 0; i + c.words.size() <= words.size(); ++i) {
      bool same = true;
      // The find matches inside words too: the first word may end the phrase's first, the last
      // begin its last ("trace trees" holds "trace tree").
      for (std::size_t k = 0; k < c.words.size(); ++k) {
        const std::string& w = words[i + k].text;
        const std::string& want = c.words[k];
        const bool first = k == 0, last = k + 1 == c.words.size();
        same = same && w.size() >= want.size() &&
               (first && !last ? w.compare(w.size() - want.size(), want.size(), want) == 0
                : last && !first ? w.compare(0, want.size(), want) == 0
                                 : w == want);
      }
      if (!same) continue;
      places.emplace_back(words.begin() + std::ptrdiff_t(i), words.begin() + std::ptrdiff_t(i + c.words.size()));
      for (std::size_t k = 0; k < c.words.size(); ++k)
        places.back()[k].share = double(c.words[k].size()) / double(places.back()[k].text.size());
    }
    const std::vector<velo::TextHit> hits = velo::find_text(*doc_, query, c.page);
    ASSERT_FALSE(places.empty());
    ASSERT_EQ(hits.size(), places.size());
    const pdfp::PagePlacement& at = doc_->pagePlacements[std::size_t(c.page)];
    std::vector<bool> taken(places.size(), false);
    for (std::size_t h = 0; h < hits.size(); ++h) {
      // The hit's rectangles in pdftotext's points (y down from the page's top).
      std::vector<BoxWord> rects;
      for (const velo::Rect& r : doc_->textRangeRects(c.page, velo::Range{hits[h].first_glyph, hits[h].glyph_count}))
        rects.push_back(BoxWord{r.x - at.x, r.y - at.y, r.x - at.x + r.width, r.y - at.y + r.height, "", 1});
      over_two_lines += rects.size() == 2;
      // A word lies in a rectangle: its middle height inside, most of its width (of the share
      // the phrase holds) covered; pdftotext's word may carry a comma the hit does not.
      auto covers = [](const BoxWord& r, const BoxWord& w) {
        const double mid = (w.y0 + w.y1) / 2, overlap = std::min(r.x1, w.x1) - std::max(r.x0, w.x0);
        return r.y0 <= mid && mid <= r.y1 && overlap >= 0.7 * w.share * (w.x1 - w.x0);
      };
      // The hit is on one of pdftotext's places, each word of it in a rectangle...
      std::size_t place = places.size();
      for (std::size_t p = 0; p < places.size() && place == places.size(); ++p) {
        bool all = !taken[p];
        for (const BoxWord& w : places[p])
          all = all && std::any_of(rects.begin(), rects.end(), [&](const BoxWord& r) { return covers(r, w); });
        if (all) place = p;
      }
      ASSERT_LT(place, places.size()) << "hit " << h << " covers no place of the phrase";
      taken[place] = true;
      // ...and each rectangle stays on that place's words of its line, within a glyph's size.
      for (const BoxWord& r : rects) {
        double left = 1e9, right = -1e9;
        for (const BoxWord& w : places[place])
          if (covers(r, w)) {
            left = std::min(left, w.x0);
            right = std::max(right, w.x1);
          }
        const double glyph = r.y1 - r.y0;
        EXPECT_LE(left, right) << "hit " << h << " has a rectangle off its words at " << r.x0 << "," << r.y0;
        EXPECT_GE(r.x0, left - glyph) << "hit " << h;
        EXPECT_LE(r.x1, right + glyph) << "hit " << h;
      }
    }
  }
  // Phrases broken over two lines were among them, with a rectangle on each.
  EXPECT_GE(over_two_lines, 3);
}

// Fixtures drawn with Helvetica: the breaks a find sees between the glyphs it reads.
TEST(FindPhraseBreaks, GapsLinesHyphensAndWhiteSpace) {
  auto doc = open_pages({
      "BT /F1 10 Tf 72 700 Td (trace) Tj 30 0 Td (tree) Tj ET",            // a gap, no space glyph
      "BT /F1 10 Tf 72 700 Td (trace   tree) Tj ET",                        // three space glyphs
      "BT /F1 10 Tf 72 700 Td (hot) Tj 0 -12 Td (paths) Tj ET",              // a line break
      "BT /F1 10 Tf 72 700 Td (a com-) Tj 0 -12 Td (piler here) Tj ET",      // hyphenated at the end
      "BT /F1 10 Tf 72 700 Td (5 -) Tj 0 -12 Td (3) Tj ET",                  // a minus after a space
      "BT /F1 10 Tf 72 700 Td (tracetree) Tj ET",                            // one word
  });
  ASSERT_TRUE(doc);
  const struct {
    const char* query;
    std::vector<std::int64_t> pages;  // one hit on each
    const char* text;                 // the first hit's text
    std::int64_t glyphs;              // the first hit's glyph count
  } cases[] = {
      {"trace tree", {0, 1}, "trace tree", 9},
      {"TRACE  \t tree", {0, 1}, "trace tree", 9},  // white space in the query is one space too
      {"tracetree", {5}, "tracetree", 9},
      {"hot paths", {2}, "hot paths", 8},
      {"compiler", {3}, "compiler", 9},  // the hyphen is among the glyphs, not the text
      {"com-piler", {}, "", 0},
      {"a compiler here", {3}, "a compiler here", 16},
      {"5 - 3", {4}, "5 - 3", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const std::vector<velo::TextHit> hits = velo::find_text(*doc, c.query, std::nullopt);
    std::vector<std::int64_t> pages;
    for (const velo::TextHit& h : hits) pages.push_back(h.page);
    EXPECT_EQ(pages, c.pages);
    if (hits.empty()) continue;
    EXPECT_EQ(hits[0].text, c.text);
    EXPECT_EQ(hits[0].glyph_count, c.glyphs);
  }
  // The line break's phrase gives a rectangle on each line.
  const auto hot = velo::find_text(*doc, "hot paths", std::int64_t(2));
  ASSERT_EQ(hot.size(), 1u);
  EXPECT_EQ(doc->textRangeRects(2, velo::Range{hot[0].first_glyph, hot[0].glyph_count}).size(), 2u);
  // A query of white space alone finds the space glyphs drawn, never a bare gap.
  EXPECT_EQ(velo::find_text(*doc, " ", std::int64_t(0)).size(), 0u);
  EXPECT_EQ(velo::find_text(*doc, " ", std::int64_t(1)).size(), 1u);
}

}  // namespace
