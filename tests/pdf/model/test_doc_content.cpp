/*
 * Opens small fixture documents and checks what parsing a page on demand leaves behind in the
 * document. A page's content streams are decoded and joined into one text, whose operators, stream
 * positions and damage marks are then read back through the page's content. Parsing must come
 * before those reads, and it also moves a clock shared by the whole document. Structural errors
 * make the call fail with a message, while damaged or oversized data still succeeds with whatever
 * could be kept.
 */
#include <gtest/gtest.h>

#include "doc_test_util.h"
#include "pdf/model/content_rejoin.h"
#include "pdf/model/doc.h"

using velotest::open_fixture;

TEST(PageContent, JoinsStreamsAndSkipsNulls) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_fixture(doc, "three_pages.pdf").ok);
  ASSERT_TRUE(doc.parse_page(1, nullptr));
  const pdfc::ContentList& c = doc.page(1).content;
  EXPECT_EQ(pdfc::concat_streams(c), "q 1 0 0 1 0 0 cm\nQ");
  ASSERT_EQ(c.parts.size(), 2u);
  EXPECT_EQ(c.parts[0].offset, 0u);
  EXPECT_EQ(c.parts[0].length, 16u);
  // The first stream fills bytes 0 to 15 and the joining newline is byte 16, so the second starts
  // at 17. The separator belongs to neither part.
  EXPECT_EQ(c.parts[1].offset, 17u);
  EXPECT_EQ(c.parts[1].objnum, 6);
  EXPECT_EQ(c.fallback_parts, 0u);
  // No /Contents: an empty list.
  ASSERT_TRUE(doc.parse_page(2, nullptr));
  EXPECT_TRUE(doc.page(2).content->ops.empty());
  EXPECT_TRUE(doc.page(2).content->parts.empty());
}

TEST(PageContent, ClockStampsEveryCallParsesOnce) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_fixture(doc, "three_pages.pdf").ok);
  ASSERT_TRUE(doc.parse_page(0, nullptr));
  EXPECT_EQ(doc.page(0).last_used, 1u);
  doc.page(0).content.edit().tail = "marker";  // a second parse would replace it
  ASSERT_TRUE(doc.parse_page(0, nullptr));
  // The stamp moves even though the page was already parsed, so it tells when the page was last
  // asked for, not when it was parsed.
  EXPECT_EQ(doc.page(0).last_used, 2u);
  EXPECT_EQ(doc.page(0).content->tail, "marker");
  std::string err;
  EXPECT_FALSE(doc.parse_page(-1, &err));
  EXPECT_EQ(err, "parse_page: no such page");
  // The fixture has three pages, so 3 is the first index past the end. Neither refused call may
  // advance the clock, which stays at 2.
  EXPECT_FALSE(doc.parse_page(3, &err));
  EXPECT_EQ(doc.parse_clock, 2u);
}

TEST(PageContent, StructuralFailures) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_fixture(doc, "contents.pdf").ok);
  std::string err;
  EXPECT_FALSE(doc.parse_page(2, &err));
  EXPECT_EQ(err, "page 2: /Contents is neither stream nor array");
  EXPECT_FALSE(doc.parse_page(3, &err));
  EXPECT_EQ(err, "page 3: non-stream entry in /Contents array");
  // After a failure the page stays unparsed, and the same message is kept in the document's notes.
  EXPECT_FALSE(doc.page(3).parsed);
  EXPECT_EQ(doc.model.notes.back(), "page 3: non-stream entry in /Contents array");
  // Content without operators is a success, unlike the two failures above.
  ASSERT_TRUE(doc.parse_page(4, nullptr));
  EXPECT_TRUE(doc.page(4).content->ops.empty());
}

TEST(PageContent, CorruptFlateBecomesFallbackWithOpaqueRange) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_fixture(doc, "contents.pdf").ok);
  ASSERT_TRUE(pdfm::flate_data_damaged(doc.page(0).handle.getKey("/Contents")));
  ASSERT_TRUE(doc.parse_page(0, nullptr));
  const pdfc::ContentList& c = doc.page(0).content;
  EXPECT_EQ(c.fallback_parts, 1u);
  ASSERT_EQ(c.parts.size(), 1u);
  EXPECT_TRUE(c.parts[0].fallback);
  // The only part is a fallback, so its length is the whole total.
  EXPECT_EQ(c.fallback_bytes, c.parts[0].length);
  EXPECT_GT(c.ops.size(), 10u);  // the part before the damage is kept
  // Damage need not leave an opaque range. If it does, ranges are half-open operator indexes, and
  // the last one reaches the end of the list.
  if (!c.opaque_ranges.empty()) {
    EXPECT_EQ(c.first_opaque_op, c.opaque_ranges[0].first);
    EXPECT_EQ(c.ops[c.opaque_ranges[0].first].code, pdfc::OpCode::Unknown);
    EXPECT_EQ(c.opaque_ranges.back().second, static_cast<int32_t>(c.ops.size()));
  }
}

TEST(PageContent, ShortFlateIsNotDamaged) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_fixture(doc, "contents.pdf").ok);
  QPDFObjectHandle s = doc.page(1).handle.getKey("/Contents");
  EXPECT_FALSE(pdfm::flate_data_damaged(s));
  std::string salvaged;
  pdfm::salvage_flate(s, &salvaged);
  EXPECT_GT(salvaged.size(), 1000u);
  // The 18 characters are the 16 of "q 1 0 0 1 0 0 cm" plus a space and a 0.
  EXPECT_EQ(salvaged.compare(0, 18, "q 1 0 0 1 0 0 cm 0"), 0);
  std::string capped;
  pdfm::salvage_flate(s, &capped, 100);
  // The cap limits the output bytes and must yield a plain prefix of the uncapped result.
  EXPECT_EQ(capped, salvaged.substr(0, 100));
  ASSERT_TRUE(doc.parse_page(1, nullptr));
  EXPECT_FALSE(doc.page(1).content->ops.empty());
}

TEST(PageContent, DecodingBudgetStopsABomb) {
  pdfm::Doc doc;
  ASSERT_TRUE(open_fixture(doc, "bomb.pdf").ok);
  // 256 << 10 is 262144, the number in the note below. It has to be set before the page is parsed.
  doc.content_budget = 256 << 10;
  ASSERT_TRUE(doc.parse_page(0, nullptr));
  const pdfc::ContentList& c = doc.page(0).content;
  EXPECT_LE(pdfc::concat_streams(c).size(), size_t{256} << 10);
  // The lower bound shows that the text is cut near the budget and not dropped altogether.
  EXPECT_GT(pdfc::concat_streams(c).size(), size_t{200} << 10);
  ASSERT_EQ(c.parts.size(), 2u);
  // Only the part that was cut short is marked; the first fitted and stays normal.
  EXPECT_TRUE(c.parts[1].fallback);
  EXPECT_FALSE(c.parts[0].fallback);
  EXPECT_EQ(doc.model.notes.back(),
            "page 0: content is larger than the 262144-byte decoding budget; the rest is ignored");
  // Rebuilding the content from its parts stops at the kept length too.
  std::string rejoined;
  ASSERT_TRUE(pdfm::rejoin_content_parts(doc, c, &rejoined));
  EXPECT_EQ(rejoined, pdfc::concat_streams(c));
}
