// Moves of several objects of one page made as one candidate: the page, the journal step and
// its undo must be exactly those of the moves made one by one and merged, and whatever cannot be
// shown so is left to the single edits with nothing changed.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "edit/objects/prepare.h"
#include "edit/objects/transform.h"
#include "pdf/model/content.h"
#include "writeback/writeback.h"
#include "common/shell.h"
#include "projection/projection_test_util.h"

namespace {

using Moves = std::vector<std::pair<std::string, svgscene::Mat3>>;

// `count` objects, each made by `object(i)`.
template <class F>
std::string page_of(int count, F&& object) {
  std::string out;
  for (int i = 0; i < count; ++i) out += object(i);
  return out;
}

std::string square(int i) {
  return std::to_string(10 + (i % 20) * 25) + " " + std::to_string(10 + (i / 20) * 25) + " 5 5 re f\n";
}

// The moves by ordinal among the page's selectable objects, as object ids.
Moves by_ordinal(pdfm::Doc& doc, const std::vector<std::pair<size_t, svgscene::Mat3>>& moves) {
  std::vector<std::string> oids;
  const pdfc::Segmentation segs = pdfw::segment_page(doc, 0);
  for (const pdfc::Segment& s : segs.segments)
    if (pdfw::is_content_object_kind(s.kind)) oids.push_back(s.oid);
  Moves out;
  for (const auto& [k, m] : moves) out.emplace_back(k < oids.size() ? oids[k] : "p0/999", m);
  return out;
}

std::vector<std::string> texts(const std::vector<pdfc::Op>& ops) {
  std::vector<std::string> out;
  for (const pdfc::Op& op : ops) out.push_back(op.text);
  return out;
}

// Makes `moves` together on one copy of the document and one by one on another: the same page,
// the same journal step, and an undo that gives the page back; or, when they cannot be made
// together, nothing changed.
void expect_as_one_by_one(const std::string& pdf, int page, const Moves& moves, bool together_expected) {
  auto together = projtest::open_bytes(pdf);
  auto single = projtest::open_bytes(pdf);
  ASSERT_TRUE(together->parse_page(page, nullptr));
  ASSERT_TRUE(single->parse_page(page, nullptr));
  const std::string before = pdfc::concat_streams(together->page(page).content);
  ASSERT_EQ(pdfp::transform_together(*together, page, moves), together_expected);
  if (!together_expected) {
    EXPECT_EQ(pdfc::concat_streams(together->page(page).content), before);
    EXPECT_TRUE(together->journal().steps.empty());
    return;
  }
  for (const auto& [oid, m] : moves) ASSERT_TRUE(pdfw::transform_object(*single, page, oid, m).ok) << oid;
  ASSERT_TRUE(single->journal().merge_last(moves.size(), "Transform Object"));

  EXPECT_EQ(pdfc::concat_streams(together->page(page).content), pdfc::concat_streams(single->page(page).content));
  ASSERT_EQ(together->journal().steps.size(), 1u);
  const pdfm::JournalStep& a = together->journal().steps[0];
  const pdfm::JournalStep& b = single->journal().steps[0];
  EXPECT_EQ(a.label, b.label);
  ASSERT_EQ(a.entries.size(), b.entries.size());
  for (size_t i = 0; i < a.entries.size(); ++i) {
    EXPECT_EQ(a.entries[i].kind, b.entries[i].kind);
    EXPECT_EQ(a.entries[i].splice_first, b.entries[i].splice_first);
    EXPECT_EQ(texts(a.entries[i].splice_removed), texts(b.entries[i].splice_removed));
    EXPECT_EQ(texts(a.entries[i].splice_inserted), texts(b.entries[i].splice_inserted));
    EXPECT_EQ(a.entries[i].splice_edited_before, b.entries[i].splice_edited_before);
  }
  ASSERT_TRUE(together->journal().undo(*together, nullptr));
  EXPECT_EQ(pdfc::concat_streams(together->page(page).content), before);
  EXPECT_FALSE(together->page(page).content_edited);
}

TEST(WriteBackTogether, EqualToTheMovesMadeOneByOne) {
  const svgscene::Mat3 right{1, 0, 0, 1, 10, 0}, scaled{2, 0, 0, 2, -30, -40}, turned{0, 1, -1, 0, 400, 0};
  const struct {
    const char* name;
    std::string content;
    std::vector<std::pair<size_t, svgscene::Mat3>> moves;  // by ordinal, last object first
    bool together;
  } cases[] = {
      {"squares far apart", page_of(30, square), {{25, right}, {15, scaled}, {4, turned}}, true},
      {"objects in their own q cm Q",
       page_of(12, [](int i) { return "q 1 0 0 1 " + std::to_string(i * 30) + " 40 cm 0 0 5 5 re f Q\n"; }),
       {{10, right}, {6, scaled}, {1, right}}, true},
      {"colours set between objects",
       page_of(20, [](int i) { return std::string(i % 2 ? "0 0 1 rg " : "1 0 0 rg ") + square(i); }),
       {{17, right}, {9, turned}, {2, right}}, true},
      {"a dash and width the moved objects rely on",
       "2 w [3 1] 0 d\n" + page_of(16, [](int i) { return std::to_string(i * 20) + " 100 m " + std::to_string(i * 20 + 10) +
                                                         " 120 l S\n"; }),
       {{12, scaled}, {3, right}}, true},
      {"neighbours", page_of(10, square), {{6, right}, {5, right}}, false},
      {"the first object last", page_of(30, square), {{4, right}, {25, right}}, false},
      {"an object that arms a clip", page_of(30, [](int i) { return i == 20 ? "0 0 300 300 re W f\n" : square(i); }),
       {{20, right}, {5, right}}, false},
      {"an object not on the page", page_of(10, square), {{40, right}, {2, right}}, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string pdf = testpdf::one_page_pdf("<< >>", k.content);
    auto doc = projtest::open_bytes(pdf);
    ASSERT_TRUE(doc->parse_page(0, nullptr));
    expect_as_one_by_one(pdf, 0, by_ordinal(*doc, k.moves), k.together);
  }
}

TEST(WriteBackTogether, TracemonkeyTableCells) {
  if (!projtest::corpus_present()) GTEST_SKIP() << "corpus not present";
  std::string pdf;
  ASSERT_TRUE(testshell::read_file(projtest::corpus("tracemonkey.pdf"), &pdf));
  const svgscene::Mat3 right{1, 0, 0, 1, 10, 0};
  expect_as_one_by_one(pdf, 7, {{"p7/16", right}, {"p7/8", right}, {"p7/4", right}}, true);
}

}  // namespace
