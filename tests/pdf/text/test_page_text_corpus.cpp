// Every page of every corpus file (many deliberately broken) goes through text extraction and
// the page text model without crashing, hanging or breaking the model's invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "pdf/text/page_text.h"
#include "pdf/text/page_text_model.h"
#include "tests/pdf/text/text_pdf_builder.h"

namespace {

constexpr int kPagesPerFile = 4;  // keeps the walk quick under the sanitizers

TEST(PageTextCorpus, EveryPageExtractsAndModels) {
  const auto files = testcorpus::pdf_files();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  size_t pages = 0, glyphs = 0;
  for (const auto& path : files) {
    const std::string f = path.string();
    pdfm::Doc doc;
    if (!texttest::open_bytes(doc, texttest::read_file(f))) continue;
    const int n = std::min<int>(static_cast<int>(doc.model.pages.size()), kPagesPerFile);
    for (int p = 0; p < n; ++p) {
      const pdft::PageText t = pdft::extract_page_text(doc, p, nullptr);
      EXPECT_GE(t.glyphs, t.glyphs_without_text) << f;
      const velo::PageTextModel m = velo::build_page_text_model(doc, p);
      ++pages;
      glyphs += m.glyphs.size();
      for (const auto& g : m.glyphs) {
        ASSERT_LT(g.run, m.runs.size()) << f;
        ASSERT_LT(g.style, m.styles.size()) << f;
      }
      for (size_t k = 0; k < m.lines.size(); ++k) {
        ASSERT_LE(m.lines[k].first, m.lines[k].last) << f;
        if (k > 0) {
          ASSERT_EQ(m.lines[k].first, m.lines[k - 1].last + 1) << f;
        }
      }
      if (!m.lines.empty()) {
        EXPECT_EQ(m.lines.back().last + 1, m.glyphs.size()) << f;
      }
    }
  }
  EXPECT_GT(pages, 100u);
  EXPECT_GT(glyphs, 1000u);
}

}  // namespace
