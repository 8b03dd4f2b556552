// Fonts loaded for one page serve the document's other pages and later draws of the same page
// (one typeface, so the glyph cache finds its masks again), while each draw still counts the
// fonts it used; another document, even of the same bytes, loads its own.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <set>

#include "mupdf_compare.h"
#include "pdf/interp/font_ref.h"

namespace {

using namespace mupdf_compare;

class FontSharing : public ScriptedPdfTest {
 protected:
  void SetUp() override {
    if (!tool_exists("python3")) GTEST_SKIP() << "python3 is needed to write the fixture";
    const int rc = write_fixture("velo-font-share", "make_text_fixtures.py", "text_fonts.pdf");
    if (WEXITSTATUS(rc) == 3) GTEST_SKIP() << "the installed fonts the fixture embeds are missing";
    ASSERT_EQ(rc, 0);
    open_fixture();
  }

  // Unique ids of the typefaces page `page` shows text with, and the draw's counters.
  static std::set<std::uint64_t> faces_of(pdfm::Doc& doc, int page, pdfi::RenderInfo* info) {
    std::set<std::uint64_t> ids;
    pdfi::RenderOptions o;
    o.scale = 0.5f;
    o.text_run_hook = [&](const pdfi::TextRun& run) {
      if (run.typeface) ids.insert(run.typeface->unique_id());
      return false;  // drawn as usual
    };
    auto surface = gfx::RasterSurface::make(320, 420);
    pdfi::draw_page(doc, page, &surface->canvas(), &o, info);
    return ids;
  }
};

TEST_F(FontSharing, PagesOfADocumentShareTheirTypefaces) {
  pdfi::RenderInfo first, second;
  const std::set<std::uint64_t> a = faces_of(*doc_, 1, &first);  // embedded Type 1
  const std::set<std::uint64_t> b = faces_of(*doc_, 1, &second);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_GT(first.fonts_embedded, 0);
  EXPECT_EQ(first.fonts_embedded, second.fonts_embedded);
  EXPECT_EQ(first.fonts_type1_converted, second.fonts_type1_converted);
  EXPECT_EQ(first.glyphs_drawn, second.glyphs_drawn);

  // The same bytes opened again are another document: their fonts are their own.
  std::string bytes;
  ASSERT_TRUE(read_file(pdf_, &bytes));
  auto other = interp_test::open_pdf(bytes);
  ASSERT_TRUE(other);
  pdfi::RenderInfo third;
  const std::set<std::uint64_t> c = faces_of(*other, 1, &third);
  ASSERT_FALSE(c.empty());
  for (std::uint64_t id : c) EXPECT_EQ(a.count(id), 0u);
  EXPECT_EQ(third.fonts_embedded, first.fonts_embedded);
}

}  // namespace
