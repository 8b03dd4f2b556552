// svg-to-pdf over a sample of the resvg suite: every drawing becomes a PDF that QPDF reads whole
// (every object, every stream decoded) with the page size the export reported. The whole suite,
// beside rsvg-convert and against the reference pictures, is tests/convert/resvg_sweep.py.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/shell.h"
#include "convert/svg_export.h"

namespace {

namespace fs = std::filesystem;

TEST(ResvgExport, SampleOfTheSuite) {
  const fs::path corpus = fs::path(VELO_CORPUS_DIR) / "resvg" / "tests";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no resvg corpus at " << corpus;
  std::vector<fs::path> cases;
  for (const auto& e : fs::recursive_directory_iterator(corpus))
    if (e.is_regular_file() && e.path().extension() == ".svg") cases.push_back(e.path());
  std::sort(cases.begin(), cases.end());
  int checked = 0;
  for (size_t i = 0; i < cases.size(); i += 10) {
    std::string svg, pdf, error;
    ASSERT_TRUE(testshell::read_file(cases[i].string(), &svg));
    double w = 0, h = 0;
    ASSERT_TRUE(svgexport::svg_to_pdf(svg, cases[i].parent_path().string(), false, false, pdf, nullptr, &w, &h, nullptr,
                                      &error))
        << cases[i] << ": " << error;
    QPDF q;
    q.setSuppressWarnings(true);
    ASSERT_NO_THROW(q.processMemoryFile("export", pdf.data(), pdf.size())) << cases[i];
    EXPECT_EQ(q.numWarnings(), 0u) << cases[i];
    for (QPDFObjectHandle o : q.getAllObjects()) {
      if (o.isStream()) {
        EXPECT_NO_THROW(o.getStreamData(qpdf_dl_generalized)) << cases[i];
      }
    }
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
    ASSERT_EQ(pages.size(), 1u) << cases[i];
    const QPDFObjectHandle::Rectangle box = pages[0].getMediaBox().getArrayAsRectangle();
    EXPECT_EQ(box.urx - box.llx, w) << cases[i];
    EXPECT_EQ(box.ury - box.lly, h) << cases[i];
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

}  // namespace
