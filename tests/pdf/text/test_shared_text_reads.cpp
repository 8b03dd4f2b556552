// Pages read in turn, sharing the fonts and forms of the pages before them, give the text each
// gives read alone, and a form's content is parsed with the document let go.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "pdf/text/page_text.h"
#include "pdf/text/page_text_model.h"
#include "tests/pdf/text/text_pdf_builder.h"

namespace {

constexpr int kPagesPerFile = 6;

// What a reader sees of a page's text: each glyph's text, place, size and run, and the lines.
std::string seen(const velo::PageTextModel& m) {
  std::string out;
  char buf[160];
  for (const velo::TextGlyph& g : m.glyphs) {
    std::snprintf(buf, sizeof buf, "%s@%.3f,%.3f w%.3f s%.3f r%zu|", g.text.c_str(), g.x, g.y, g.width, g.size,
                  std::size_t(g.run));
    out += buf;
  }
  for (const auto& l : m.lines) out += "L" + std::to_string(l.first) + "-" + std::to_string(l.last);
  return out;
}

TEST(SharedTextReads, PagesReadInTurnGiveTheTextEachGivesAlone) {
  std::vector<std::string> files;
  // A long paper whose pages share their fonts, then the corpus's files of several pages.
  files.push_back(testcorpus::corpus_path("pdfjs/tracemonkey.pdf"));
  for (const auto& p : testcorpus::pdf_files()) files.push_back(p.string());
  if (files.size() < 2) GTEST_SKIP() << "no corpus";
  std::size_t compared = 0, shared_fonts = 0;
  for (const std::string& f : files) {
    pdfm::Doc alone, together;
    const std::string bytes = texttest::read_file(f);
    if (!texttest::open_bytes(alone, bytes) || !texttest::open_bytes(together, bytes)) continue;
    const int n = std::min<int>(int(alone.model.pages.size()), kPagesPerFile);
    if (n < 2) continue;
    pdft::SharedTextReads shared;
    for (int p = 0; p < n; ++p) {
      const velo::PageTextModel a = velo::build_page_text_model(alone, p);
      const std::optional<velo::PageTextModel> t =
          velo::build_page_text_model(together, p, [] { return true; }, {}, &shared);
      ASSERT_TRUE(t) << f << " page " << p;
      EXPECT_EQ(seen(*t), seen(a)) << f << " page " << p;
      ++compared;
    }
    shared_fonts += shared.fonts.size();
  }
  EXPECT_GT(compared, 200u);
  EXPECT_GT(shared_fonts, 50u);
}

// A form drawn on two pages: its content is parsed once, with the document let go; a let-go
// that finds the document changed ends the read with nothing.
TEST(SharedTextReads, AFormIsParsedOnceAndWithTheDocumentLetGo) {
  const std::string form = "BT /F1 12 Tf 10 10 Td (Inside the form) Tj ET";
  const std::string pdf = texttest::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R /Resources 7 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R /Resources 7 0 R >>",
      testpdf::stream_obj("", "q 1 0 0 1 20 40 cm /X1 Do Q"),
      testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 200 50] /Resources << /Font << /F1 8 0 R >> >>",
                          form),
      "<< /XObject << /X1 6 0 R >> >>",
      texttest::kHelv,
  });
  pdfm::Doc doc;
  ASSERT_TRUE(texttest::open_bytes(doc, pdf));
  int let_go = 0;
  const velo::LetGo counting = [&let_go](const std::function<void()>& work) {
    ++let_go;
    work();
    return true;
  };
  pdft::SharedTextReads shared;
  for (int p = 0; p < 2; ++p) {
    const int before = let_go;
    const pdft::PageText t = pdft::extract_page_text(doc, p, nullptr, {}, counting, &shared);
    EXPECT_FALSE(t.stopped);
    EXPECT_EQ(t.glyphs, 15) << "page " << p;
    EXPECT_EQ(let_go - before, p == 0 ? 1 : 0) << "page " << p;
  }
  EXPECT_EQ(shared.forms.size(), 1u);
  EXPECT_EQ(shared.fonts.size(), 1u);
  const pdft::PageText changed =
      pdft::extract_page_text(doc, 0, nullptr, {}, [](const std::function<void()>& work) {
        work();
        return false;
      });
  EXPECT_TRUE(changed.stopped);
}

}  // namespace
