// Small PDF files built in memory for the document tests: the shared builder, text pages and
// fonts with programs taken from installed fonts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "pdf/text/installed_font.h"
#include "pdf/text/platform_font_mgr.h"

namespace doctest_pdf {

using testpdf::make_pdf;
using testpdf::pages_pdf;
using testpdf::read_file;
using testpdf::stream_obj;

// `count` pages of words in a standard (non-embedded) font.
inline std::string text_pages(int count, int lines = 20) {
  std::vector<std::string> res, content;
  for (int p = 0; p < count; ++p) {
    res.push_back("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    std::string c = "BT /F1 11 Tf 72 740 Td 14 TL\n";
    for (int l = 0; l < lines; ++l)
      c += "(Page " + std::to_string(p) + " line " + std::to_string(l) + " quick brown fox jumps) '\n";
    content.push_back(c + "ET\n");
  }
  return pages_pdf(res, content);
}

// Pages of their own size: each "w h rotate content"; empty content draws nothing.
struct SizedPage {
  double width = 612, height = 792;
  int rotate = 0;
  std::string content;
};

inline std::string sized_pages(const std::vector<SizedPage>& pages) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) {
    const size_t page = 3 + 2 * i;
    const SizedPage& p = pages[i];
    kids += (i ? " " : "") + std::to_string(page) + " 0 R";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(p.width) + " " +
                   std::to_string(p.height) + "] /Rotate " + std::to_string(p.rotate) +
                   " /Resources << >> /Contents " + std::to_string(page + 1) + " 0 R >>");
    objs.push_back(stream_obj("", p.content));
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return make_pdf(objs);
}

// `count` US Letter pages, each with a filled box (so each has an object to project).
inline std::string box_pages(int count) {
  std::vector<SizedPage> pages(static_cast<size_t>(count));
  for (auto& p : pages) p.content = "0 0 1 rg 100 100 200 300 re f\n";
  return sized_pages(pages);
}

inline std::string installed_file(const std::string& family) {
  auto m = pdft::PlatformFontMgr::shared();
  auto f = m ? m->match_face(family, pdft::FontStyle{}) : std::nullopt;
  return f ? read_file(f->file) : std::string();
}

// The 'CFF ' table of an installed OpenType font: a bare CFF program.
inline std::string installed_cff(const std::string& family) {
  const std::string otf = installed_file(family);
  for (const auto& t :
       pdft::read_sfnt_tables(reinterpret_cast<const std::uint8_t*>(otf.data()), otf.size(), 0))
    if (t.tag == 0x43464620u) return t.data;
  return {};
}

}  // namespace doctest_pdf
