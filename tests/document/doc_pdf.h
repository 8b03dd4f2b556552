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
