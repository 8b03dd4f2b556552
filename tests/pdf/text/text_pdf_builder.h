// Builds small PDF files in memory for the text tests: numbered object bodies, a computed
// cross-reference table, and helpers for streams and a one-page document.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/model/doc.h"

namespace texttest {

// "<< dict /Length n >>\nstream\n...\nendstream" for an object body.
inline std::string stream_obj(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// objects[i] is the body of object i + 1; object 1 must be the catalog.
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

// A one-page document: objects 1 catalog, 2 pages, 3 page (resources `resources`), 4 content;
// `extra` become objects 5, 6, ...
inline std::string one_page_pdf(const std::string& resources, const std::string& content,
                                const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources + " /Contents 4 0 R >>",
      stream_obj("", content),
  };
  objs.insert(objs.end(), extra.begin(), extra.end());
  return make_pdf(objs);
}

inline bool open_bytes(pdfm::Doc& doc, const std::string& bytes) {
  pdfm::OpenResult r;
  doc.open(&r, bytes, "");
  return r.ok;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace texttest
