// Small PDF files built in memory for tests: numbered object bodies, a computed
// cross-reference table, and pages of given resources and content. Depends on nothing but the
// standard library.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testpdf {

// "<< dict /Length n >>\nstream\n...\nendstream" for an object body.
inline std::string stream_obj(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// objects[i] is the body of object i + 1; object 1 must be the catalog.
inline std::string make_pdf(const std::vector<std::string>& objects, const std::string& version = "1.7") {
  std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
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

// Pages of 612 x 792 with the given resource dictionaries and contents: objects 1 catalog,
// 2 pages, then page and content pairs; `extra` objects follow, numbered from 3 + 2 * pages.
inline std::string pages_pdf(const std::vector<std::string>& resources, const std::vector<std::string>& contents,
                             const std::vector<std::string>& extra = {}) {
  const size_t n = contents.size();
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (size_t i = 0; i < n; ++i) {
    const size_t page = 3 + 2 * i;
    kids += (i ? " " : "") + std::to_string(page) + " 0 R";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources[i] +
                   " /Contents " + std::to_string(page + 1) + " 0 R >>");
    objs.push_back(stream_obj("", contents[i]));
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
  objs.insert(objs.end(), extra.begin(), extra.end());
  return make_pdf(objs);
}

// A one-page document: objects 1 catalog, 2 pages, 3 page (resources `resources`), 4 content;
// `extra` become objects 5, 6, ...
inline std::string one_page_pdf(const std::string& resources, const std::string& content,
                                const std::vector<std::string>& extra = {}) {
  return pages_pdf({resources}, {content}, extra);
}

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testpdf
