// Every PDF of the corpus (many deliberately broken) opens or fails with a clear message; the
// pages of those that open list with sane boxes and every page's content loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "doc_test_util.h"
#include "pdf/model/doc.h"

namespace {

namespace fs = std::filesystem;

bool clear_failure(const std::string& message) {
  return message == "encrypted-needs-password" || message.rfind("open failed: ", 0) == 0 ||
         message.rfind("open failed reading page tree: ", 0) == 0;
}

}  // namespace

TEST(DocCorpus, EveryFileOpensOrFailsClearly) {
  const auto files = testcorpus::pdf_files();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << VELO_CORPUS_DIR;
  size_t opened = 0, pages_parsed = 0;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    pdfm::Doc doc;
    pdfm::OpenResult r;
    doc.open(&r, velotest::read_bytes(path.string()), "");
    if (!r.ok) {
      EXPECT_TRUE(clear_failure(r.message)) << r.message;
      EXPECT_EQ(doc.qpdf, nullptr);
      EXPECT_TRUE(doc.bytes.empty());
      continue;
    }
    ++opened;
    EXPECT_TRUE(r.message.empty());
    EXPECT_EQ(doc.live_page_count(), doc.model.pages.size());
    EXPECT_GE(doc.base_object_count, 0);
    for (size_t i = 0; i < doc.model.pages.size(); ++i) {
      const pdfm::PageRec& p = doc.page(static_cast<int>(i));
      EXPECT_TRUE(p.width > 0 && std::isfinite(p.width)) << "page " << i;
      EXPECT_TRUE(p.height > 0 && std::isfinite(p.height)) << "page " << i;
      EXPECT_EQ(p.rotation % 90, 0);
      std::string error;
      if (doc.parse_page(static_cast<int>(i), &error)) {
        ++pages_parsed;
        const pdfc::ContentList& c = doc.page(static_cast<int>(i)).content;
        uint64_t joined = 0;
        for (const pdfc::StreamPart& part : c.parts) joined = std::max(joined, part.offset + part.length);
        EXPECT_EQ(pdfc::concat_streams(c).size(), joined);
        for (const auto& range : c.opaque_ranges) {
          EXPECT_LT(range.first, range.second);
          EXPECT_LE(range.second, static_cast<int32_t>(c.ops.size()));
        }
      } else {
        EXPECT_FALSE(error.empty());
      }
    }
    pdfm::TrimResult t;
    doc.trim_parsed_pages(&t, 0, 1);
    EXPECT_LE(doc.parsed_page_count(), 1u);
  }
  EXPECT_GT(opened, files.size() / 2);
  EXPECT_GT(pages_parsed, 0u);
}

TEST(DocCorpus, KnownDamagedFiles) {
  struct Case {
    const char* name;
    bool ok;
    const char* message;  // prefix
    bool tree_recovered;
    size_t pages;
  };
  const Case cases[] = {
      // Cross-reference data that hides the only page object: rebuilt from the text.
      {"minimal-linearize-pass1.pdf", true, "", true, 1},
      // /U of 16 bytes; the empty password's key does not decrypt the file, so it is not
      // opened as if it did (every page would be blank).
      {"short-O-U.pdf", false, "encrypted-needs-password", false, 0},
      // No trailer and every page object inside an object stream: they are written out and
      // the tree rebuilt from them (both referees open it).
      {"recover-xref-stream.pdf", true, "", true, 1},
  };
  const fs::path dir = fs::path(VELO_CORPUS_DIR) / "qpdf";
  if (!fs::exists(dir)) GTEST_SKIP() << "no corpus at " << VELO_CORPUS_DIR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdfm::Doc doc;
    pdfm::OpenResult r;
    doc.open(&r, velotest::read_bytes((dir / c.name).string()), "");
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << r.message;
    EXPECT_EQ(doc.model.tree_recovered, c.tree_recovered);
    EXPECT_EQ(doc.live_page_count(), c.pages);
  }
}
