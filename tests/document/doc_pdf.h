// Small PDF files built in memory for the document tests: the shared builder, text pages and
// fonts with programs taken from installed fonts.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "document/document.h"
#include "pdf/text/installed_font.h"
#include "pdf/text/platform_font_mgr.h"

namespace doctest_pdf {

using testpdf::make_pdf;
using testpdf::pages_pdf;
using testpdf::read_file;
using testpdf::stream_obj;

// The document of `bytes`, which must open.
inline std::unique_ptr<velo::Document> open_bytes(const std::string& bytes) {
  velo::Error e;
  auto doc = velo::Document::initWithBytes(bytes, &e);
  EXPECT_TRUE(doc) << e.message << " " << e.hint;
  return doc;
}

inline const char* const kHelvRes = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                    "/Encoding /WinAnsiEncoding >> >> >>";

// One page per content, each over Helvetica as /F1.
inline std::unique_ptr<velo::Document> open_pages(const std::vector<std::string>& contents) {
  return open_bytes(pages_pdf(std::vector<std::string>(contents.size(), kHelvRes), contents));
}

// The big-endian 32-bit number at `at` (PNG's lengths and sizes).
inline std::uint32_t be32(const std::string& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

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
