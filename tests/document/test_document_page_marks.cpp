// Page marks and page exchange through the document: the outcome the host shows (Bates texts,
// the notice about skipped pages), the cached watermark count, extraction with and without
// annotations, and insertion of another file (passwords, wrapped page numbers).
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <algorithm>

#include "common/corpus.h"
#include "common/shell.h"
#include "foundation/json.h"
#include "doc_pdf.h"
#include "document/document.h"

namespace {

using doctest_pdf::open_bytes;

// `count` pages, the first with a link annotation.
std::string with_link(int count) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  const int annot = 3 + 2 * count;
  for (int i = 0; i < count; ++i) {
    const int page = 3 + 2 * i;
    kids += (i ? " " : "") + std::to_string(page) + " 0 R";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents " +
                   std::to_string(page + 1) + " 0 R" + (i == 0 ? " /Annots [" + std::to_string(annot) + " 0 R]" : "") +
                   " >>");
    objs.push_back(testpdf::stream_obj("", "0 0 1 rg 10 10 50 50 re f\n"));
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
  objs.push_back("<< /Type /Annot /Subtype /Link /Rect [10 10 60 60] /Border [0 0 0] >>");
  return testpdf::make_pdf(objs);
}

int annots_in(const std::string& pdf) {
  QPDF q;
  q.processMemoryFile("extract", pdf.data(), pdf.size());
  int n = 0;
  for (QPDFObjectHandle page : q.getAllPages())
    if (page.hasKey("/Annots")) n += page.getKey("/Annots").getArrayNItems();
  return n;
}

int pages_in(const std::string& pdf) {
  QPDF q;
  q.processMemoryFile("extract", pdf.data(), pdf.size());
  return int(q.getAllPages().size());
}

TEST(DocumentMarks, BatesNumbersReportTheirFirstAndLastTexts) {
  auto doc = open_bytes(doctest_pdf::box_pages(5));
  ASSERT_TRUE(doc);
  std::vector<std::string> labels;
  doc->onModelChanged = [&](const std::string& l, bool) { labels.push_back(l); };
  // Position 9 and font 12 are out of range: bottom right in Helvetica.
  const velo::StampOutcome o = doc->addBatesNumbers(2, 4, 0, "ABC", "", 7, 6, 9, 36, 24, 12, 10, 0, 0, 0);
  ASSERT_TRUE(o.ok) << o.error.value_or("");
  EXPECT_EQ(o.pages, 3);
  EXPECT_EQ(o.first, "ABC000007");
  EXPECT_EQ(o.last, "ABC000009");
  EXPECT_FALSE(o.error);
  EXPECT_FALSE(o.notice);
  EXPECT_EQ(labels.size(), 1u);

  testing::internal::CaptureStderr();
  const velo::StampOutcome bad = doc->addBatesNumbers(1, 0, 0, "X", "", 1, 40, 5, 36, 24, 0, 10, 0, 0, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(bad.ok);
  ASSERT_TRUE(bad.error);
  EXPECT_NE(log.find("PDF P3: " + *bad.error), std::string::npos) << log;
  EXPECT_EQ(labels.size(), 1u);
}

TEST(DocumentMarks, WatermarksSkipPagesAddedInThisSessionWithANotice) {
  auto doc = open_bytes(doctest_pdf::box_pages(3));
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->duplicatePages({0}));  // page 2 is new
  EXPECT_EQ(doc->watermarkCount(), 0);
  // Medium 7 is the removable annotation.
  const velo::StampOutcome o = doc->addWatermark(1, 0, 0, "DRAFT", 7, 45, 0.5, 6, 0, 0, 0, 48, 1, 0, 0);
  ASSERT_TRUE(o.ok) << o.error.value_or("");
  EXPECT_EQ(o.skipped, std::vector<std::int64_t>{2});
  EXPECT_EQ(o.notice, "1 page added in this session was skipped (page 2): they have no original content to stamp "
                      "yet \xE2\x80\x94 save, reopen, then apply the watermark to them.");
  EXPECT_EQ(doc->watermarkCount(), 3);  // counted again after the change
  ASSERT_TRUE(doc->duplicatePages({1}));
  const velo::StampOutcome two = doc->addWatermark(1, 0, 0, "X", 2, 0, 1, 6, 0, 0, 0, 20, 0, 0, 0);
  ASSERT_TRUE(two.ok);
  ASSERT_TRUE(two.notice);
  EXPECT_EQ(two.notice->rfind("2 pages added in this session were skipped (pages 2, 3):", 0), 0u) << *two.notice;
  const std::int64_t before = doc->watermarkCount();
  EXPECT_GT(before, 3);
  const velo::StampOutcome removed = doc->removeWatermarks(1, 0, 0);
  ASSERT_TRUE(removed.ok) << removed.error.value_or("");
  EXPECT_EQ(doc->watermarkCount(), 0);
  ASSERT_TRUE(doc->undo());
  EXPECT_EQ(doc->watermarkCount(), before) << "counted again after the undo";
}

TEST(DocumentMarks, ExtractionKeepsOrDropsAnnotations) {
  auto doc = open_bytes(with_link(3));
  ASSERT_TRUE(doc);
  velo::Error e;
  const auto kept = doc->extractPages({0, 2}, &e);
  ASSERT_TRUE(kept) << e.message;
  EXPECT_EQ(pages_in(*kept), 2);
  EXPECT_EQ(annots_in(*kept), 1);
  const auto dropped = doc->pagesAsPdf({0, 2}, 0, &e);
  ASSERT_TRUE(dropped) << e.message;
  EXPECT_EQ(annots_in(*dropped), 0);
  EXPECT_EQ(annots_in(*doc->pagesAsPdf({0}, 1, &e)), 1);
  struct Case {
    std::vector<std::int64_t> pages;
    const char* message;  // empty: the engine's
  };
  for (const Case& c : {Case{{}, "No page was named."}, Case{{7}, ""}, Case{{4294967296LL}, ""}}) {
    e = velo::Error();
    EXPECT_FALSE(doc->extractPages(c.pages, &e));
    EXPECT_EQ(e.code, 10);
    if (*c.message) {
      EXPECT_EQ(e.message, c.message);
    }
    EXPECT_FALSE(e.message.empty());
  }
}

TEST(DocumentMarks, InsertionAppendsRecordsAndRefusesWrappedPageNumbers) {
  auto doc = open_bytes(doctest_pdf::box_pages(2));
  ASSERT_TRUE(doc);
  const std::string source = doctest_pdf::box_pages(3);
  velo::InsertSummary summary;
  velo::Error e;
  ASSERT_TRUE(doc->insertPages(source, "", std::nullopt, 0, &summary, &e)) << e.message;
  EXPECT_EQ(summary.pagesInserted, 3);
  EXPECT_EQ(doc->pageCount(), 5u);
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    EXPECT_EQ(doc->pdfDoc->model.page_order, (std::vector<std::int32_t>{2, 3, 4, 0, 1}));
  }
  // 2^32 + 1 is no page of the source: refused, not read as page 1.
  EXPECT_FALSE(doc->insertPages(source, "", std::vector<std::int64_t>{4294967297LL}, 0, nullptr, &e));
  EXPECT_EQ(e.code, 10);
  EXPECT_EQ(doc->pageCount(), 5u);
  EXPECT_FALSE(doc->insertPages("", "", std::nullopt, 0, nullptr, &e));
  EXPECT_EQ(e.message, "There is nothing to insert.");
  EXPECT_FALSE(velo::inspect_pages_source("", "", &e));
  EXPECT_EQ(e.code, 10);
  EXPECT_EQ(e.message, "The file is empty.");
  const auto info = velo::inspect_pages_source(source, "", &e);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->pageCount, 3);
  EXPECT_FALSE(info->encrypted);
}

TEST(DocumentMarks, AnEncryptedSourceNeedsItsPassword) {
  const std::string path = testcorpus::corpus_path("qpdf/enc-R3,V2,U=view,O=view.pdf");
  const std::string source = testpdf::read_file(path);
  if (source.empty()) GTEST_SKIP() << "corpus file missing: " << path;
  auto doc = open_bytes(doctest_pdf::box_pages(1));
  ASSERT_TRUE(doc);
  velo::Error e;
  EXPECT_FALSE(velo::inspect_pages_source(source, "", &e));
  EXPECT_EQ(e.code, 2);
  EXPECT_FALSE(doc->insertPages(source, "", std::nullopt, 1, nullptr, &e));
  EXPECT_EQ(e.code, 2);
  {
    std::lock_guard<std::mutex> lock(doc->mutex());
    EXPECT_TRUE(doc->pdfDoc->journal().steps.empty());
  }
  const auto info = velo::inspect_pages_source(source, "view", &e);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->encrypted);
  ASSERT_TRUE(doc->insertPages(source, "view", std::nullopt, 1, nullptr, &e)) << e.message;
  EXPECT_EQ(doc->pageCount(), 1u + std::size_t(info->pageCount));
}

}  // namespace

namespace {

// The annotation list's entries of one page as "cls subtype contents", in list order.
std::vector<std::string> listed(velo::Document& doc, std::int64_t page) {
  velowin::JsonValue v;
  EXPECT_TRUE(velowin::json_parse(doc.pageAnnotationsJSON(page), &v, nullptr));
  std::vector<std::string> out;
  for (const velowin::JsonValue& e : v.items)
    out.push_back(velowin::json_find_member(e, "cls")->text + " " + velowin::json_find_member(e, "subtype")->text + " " +
                  velowin::json_find_member(e, "contents")->text);
  return out;
}

std::int64_t object_of(velo::Document& doc, std::int64_t page, const char* subtype) {
  velowin::JsonValue v;
  EXPECT_TRUE(velowin::json_parse(doc.pageAnnotationsJSON(page), &v, nullptr));
  for (const velowin::JsonValue& e : v.items)
    if (velowin::json_find_member(e, "subtype")->text == subtype) return std::int64_t(velowin::json_find_member(e, "objNum")->number);
  return 0;
}

}  // namespace

// The program's watermark is in the annotation list the palette shows, added now and read back
// from the saved file, and Delete takes it off; a file's link and file attachment are listed,
// its form widgets (the form's) and popups (their note's) are not.
TEST(DocumentMarks, WatermarksAndOtherSubtypesAreListedAndDeleted) {
  VELO_REQUIRE_CORPUS();
  std::string bytes;
  ASSERT_TRUE(testshell::read_file(testcorpus::corpus_path("qpdf/annotations-no-acroform-with-p.pdf"), &bytes));
  auto doc = open_bytes(bytes);
  ASSERT_TRUE(doc);
  const std::vector<std::string> before = listed(*doc, 0);
  EXPECT_EQ(std::count(before.begin(), before.end(), "annotation /Link "), 1) << before.size();
  EXPECT_EQ(std::count_if(before.begin(), before.end(), [](const std::string& e) { return e.rfind("annotation /FileAttachment", 0) == 0; }), 1);
  for (const std::string& e : before) EXPECT_EQ(e.find("/Widget"), std::string::npos) << e;
  const velo::StampOutcome o = doc->addWatermark(1, 1, 0, "DRAFT", 2, 45, 0.25, 6, 36, 24, 0, 60, 0.5, 0.5, 0.5);
  ASSERT_TRUE(o.ok) << o.error.value_or("");
  std::vector<std::string> after = listed(*doc, 0);
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back(), "annotation /Watermark DRAFT");
  velo::Error e;
  const std::optional<std::string> saved = doc->save(&e);
  ASSERT_TRUE(saved) << e.message;
  auto reopened = open_bytes(*saved);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(listed(*reopened, 0), after);
  EXPECT_EQ(reopened->watermarkCount(), 1);
  ASSERT_TRUE(reopened->deleteAnnotation(0, object_of(*reopened, 0, "/Watermark")));
  EXPECT_EQ(reopened->watermarkCount(), 0);
  EXPECT_EQ(listed(*reopened, 0), before);
  // A popup stays with its note.
  ASSERT_TRUE(testshell::read_file(testcorpus::corpus_path("qpdf/need-appearances.pdf"), &bytes));
  auto notes = open_bytes(bytes);
  ASSERT_TRUE(notes);
  for (std::int64_t page = 0; page < std::int64_t(notes->pageCount()); ++page)
    for (const std::string& entry : listed(*notes, page)) {
      EXPECT_EQ(entry.find("/Popup"), std::string::npos) << entry;
      EXPECT_EQ(entry.find("/Widget"), std::string::npos) << entry;
    }
}
