// Small PDF files built in memory for the document tests: numbered objects, a computed
// cross-reference table, text pages and fonts with programs taken from installed fonts.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf/text/installed_font.h"
#include "pdf/text/platform_font_mgr.h"

namespace doctest_pdf {

inline std::string stream_obj(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// objects[i] is the body of object i + 1; object 1 is the catalog.
inline std::string make_pdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
    out += buf;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Pages with the given resource dictionaries and contents: objects 1 catalog, 2 pages, then
// page and content pairs; `extra` objects follow, numbered from 3 + 2 * pages.
inline std::string pages_pdf(const std::vector<std::string>& resources, const std::vector<std::string>& contents,
                             const std::vector<std::string>& extra = {}) {
  const size_t n = contents.size();
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (size_t i = 0; i < n; ++i) {
    const size_t page = 3 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources[i] +
                   " /Contents " + std::to_string(page + 1) + " 0 R >>");
    objs.push_back(stream_obj("", contents[i]));
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
  objs.insert(objs.end(), extra.begin(), extra.end());
  return make_pdf(objs);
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

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
