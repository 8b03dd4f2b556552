// Word export as a job of the document: the checks, the page range, progress and result
// through the main-thread queue, and a job that outlives its document.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "common/corpus.h"
#include "common/pdf_builder.h"
#include "common/shell.h"
#include "convert/docx.h"
#include "document/document.h"
#include "foundation/main_thread_queue.h"
#include "pdf/model/doc.h"
#include "tests/convert/docx_zip_reader.h"

namespace {

// Three pages reading "Page one", "Page two", "Page three".
std::unique_ptr<velo::Document> three_page_document() {
  const std::string helv = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  std::vector<std::string> contents;
  for (const char* word : {"one", "two", "three"})
    contents.push_back(std::string("BT /F1 14 Tf 72 700 Td (Page ") + word + ") Tj ET");
  return velo::Document::initWithData(testpdf::pages_pdf({helv, helv, helv}, contents), "", nullptr);
}

struct Outcome {
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  std::optional<velo::DocxResult> result;
  bool resultBeforeProgress = false;
};

// Runs an export and drains the queue, as the user-interface thread would, until its result.
Outcome run_export(velo::Document& doc, const std::string& out, velo::Range range) {
  auto outcome = std::make_shared<Outcome>();
  doc.exportDocxToURL(
      out, range, false, [outcome](std::int64_t done, std::int64_t total) {
        if (outcome->result) outcome->resultBeforeProgress = true;
        outcome->progress.push_back({done, total});
      },
      [outcome](const velo::DocxResult& r) { outcome->result = r; });
  for (int i = 0; i < 2000 && !outcome->result; ++i) {
    if (!veloui::main_thread_queue().drain()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  doc.joinWorkers();
  veloui::main_thread_queue().drain();
  return *outcome;
}

std::string body_of(const std::string& path) {
  std::string zip;
  testshell::read_file(path, &zip);
  const std::vector<testdocx::Part> parts = testdocx::read_parts(zip);
  const testdocx::Part* body = testdocx::find_part(parts, "word/document.xml");
  return body ? body->data : "";
}

class DocxExport : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testshell::temp_dir("velo-docx-export"); }
  void TearDown() override { testshell::remove_dir(dir_); }
  std::string dir_;
};

}  // namespace

TEST_F(DocxExport, RangesAreClampedToTheDocument) {
  struct Case {
    velo::Range range;
    std::vector<const char*> written;  // words of the pages in the package
    std::pair<std::int64_t, std::int64_t> lastProgress;
  };
  const Case cases[] = {
      {{0, 3}, {"one", "two"}, {2, 2}},              // the last page comes from the unadjusted start
      {{0, 0}, {"one", "two", "three"}, {3, 3}},     // count 0: to the end
      {{2, 1}, {"two"}, {1, 1}},
      {{9, 0}, {"three"}, {1, 1}},                   // a start beyond the end: the last page
      {{-1, 3}, {"one"}, {1, 3}},                    // positions before page 1 are neither written nor counted
      {{2, -5}, {"two"}, {1, 1}},                    // the last page is never before the first
  };
  auto doc = three_page_document();
  ASSERT_TRUE(doc);
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.range.start) + "+" + std::to_string(c.range.count);
    const std::string out = dir_ + "/r.docx";
    const Outcome o = run_export(*doc, out, c.range);
    ASSERT_TRUE(o.result) << label;
    EXPECT_TRUE(o.result->ok) << label << " " << o.result->error.value_or("");
    EXPECT_FALSE(o.result->error) << label;
    EXPECT_EQ(o.result->pages, std::int64_t(c.written.size())) << label;
    EXPECT_EQ(o.result->paragraphs, std::int64_t(c.written.size())) << label;
    EXPECT_EQ(o.result->words, 2 * std::int64_t(c.written.size())) << label;
    EXPECT_EQ(o.result->bytes, std::int64_t(std::filesystem::file_size(out))) << label;
    ASSERT_FALSE(o.progress.empty()) << label;
    EXPECT_EQ(o.progress.back(), c.lastProgress) << label;
    for (std::size_t i = 0; i < o.progress.size(); ++i) EXPECT_EQ(o.progress[i].first, std::int64_t(i + 1)) << label;
    EXPECT_FALSE(o.resultBeforeProgress) << label;
    const std::string body = body_of(out);
    for (const char* word : {"one", "two", "three"}) {
      const bool wanted = std::find_if(c.written.begin(), c.written.end(), [&](const char* w) {
                            return std::string(w) == word;
                          }) != c.written.end();
      EXPECT_EQ(body.find(std::string("Page ") + word + "<") != std::string::npos, wanted) << label << " " << word;
    }
  }
}

TEST_F(DocxExport, FailedChecksAnswerAtOnceInTheirOrder) {
  std::optional<velo::DocxResult> got;
  const auto keep = [&](const velo::DocxResult& r) { got = r; };
  velo::Document empty;
  // The document check comes before the destination check.
  empty.exportDocxToURL("", {0, 0}, true, nullptr, keep);
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->ok);
  EXPECT_EQ(got->error.value_or(""), "no document");
  // No result callback: nothing at all happens, with or without a document.
  empty.exportDocxToURL(dir_ + "/x.docx", {0, 0}, true, nullptr, nullptr);

  auto doc = three_page_document();
  ASSERT_TRUE(doc);
  got.reset();
  doc->exportDocxToURL("", {0, 0}, true, nullptr, keep);
  ASSERT_TRUE(got);  // synchronous: no queue was drained
  EXPECT_EQ(got->error.value_or(""), "the destination is not a file URL");
  EXPECT_EQ(got->pages, 0);
  EXPECT_EQ(got->bytes, 0);
  doc->exportDocxToURL(dir_ + "/x.docx", {0, 0}, true, nullptr, nullptr);
  doc->joinWorkers();
  EXPECT_EQ(veloui::main_thread_queue().drain(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/x.docx"));
}

TEST_F(DocxExport, AFileThatCannotBeMadeIsReportedAfterThePages) {
  auto doc = three_page_document();
  ASSERT_TRUE(doc);
  const std::string out = dir_ + "/missing/out.docx";
  const Outcome o = run_export(*doc, out, {0, 0});
  ASSERT_TRUE(o.result);
  EXPECT_FALSE(o.result->ok);
  EXPECT_EQ(o.result->error.value_or(""), "cannot write " + out);
  EXPECT_EQ(o.result->pages, 3);  // the counts describe the unsaved package
  EXPECT_EQ(o.progress.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing"));
}

TEST_F(DocxExport, StepsQueuedForADestroyedDocumentDoNothing) {
  bool reported = false, progressed = false;
  {
    auto doc = three_page_document();
    ASSERT_TRUE(doc);
    doc->exportDocxToURL(
        dir_ + "/gone.docx", {0, 0}, false, [&](std::int64_t, std::int64_t) { progressed = true; },
        [&](const velo::DocxResult&) { reported = true; });
    doc->joinWorkers();  // the job has finished and queued its steps
  }
  // The document is gone; its job's steps still wait in the queue and must touch nothing.
  EXPECT_GT(veloui::main_thread_queue().drain(), 0u);
  EXPECT_FALSE(reported);
  EXPECT_FALSE(progressed);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/gone.docx"));  // the job itself completed
}

// An export reads every page once: it writes what it wrote when every page's resource maps were
// built first (as the records keep them), and leaves none built, no page parsed and its second
// reader let go, so that what it held goes with it however long the document is.
TEST_F(DocxExport, AnExportOfEveryPageKeepsNoPageMaps) {
  VELO_REQUIRE_CORPUS();
  for (const char* file : {"pdfjs/tracemonkey.pdf", "qpdf/11-pages.pdf"}) {
    SCOPED_TRACE(file);
    std::string bytes;
    ASSERT_TRUE(testshell::read_file(testcorpus::corpus_path(file), &bytes));
    velo::Error e;
    auto walked = velo::Document::initWithBytes(bytes, &e);
    auto built = velo::Document::initWithBytes(bytes, &e);
    ASSERT_TRUE(walked && built);
    for (pdfm::PageRec& rec : built->engineDocument()->model.pages) (void)rec.resources();
    const Outcome a = run_export(*walked, dir_ + "/walked.docx", {0, 0});
    const Outcome b = run_export(*built, dir_ + "/built.docx", {0, 0});
    ASSERT_TRUE(a.result && a.result->ok && b.result && b.result->ok);
    EXPECT_EQ(a.result->pages, std::int64_t(walked->pageCount()));
    EXPECT_EQ(body_of(dir_ + "/walked.docx"), body_of(dir_ + "/built.docx"));
    const pdfm::Doc& wd = *walked->engineDocument();
    for (std::size_t p = 0; p < wd.model.pages.size(); ++p) {
      EXPECT_FALSE(wd.model.pages[p].resource_scope.read()) << "page " << p << "'s maps";
      EXPECT_FALSE(wd.model.pages[p].parsed) << "page " << p;
    }
    EXPECT_GE(wd.walk_reader.total_served(), wd.model.pages.size());
    EXPECT_EQ(wd.walk_reader.passed_on(), 0u) << "a page dictionary was left with the document's QPDF";
    EXPECT_EQ(wd.walk_reader.qpdf(), nullptr) << "the walk reader outlived the export";
  }
}
