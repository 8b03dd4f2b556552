// Writes small PDF files object by object, with a correct cross-reference table, so tests
// control every object number. Depends on nothing but the standard library.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace velotest {

class PdfBuilder {
 public:
  // Reserves object numbers 1 (catalog) and 2 (page tree).
  PdfBuilder() : objs_(2) {}

  int add(const std::string& body) {
    objs_.push_back(body);
    return static_cast<int>(objs_.size());
  }
  int add_stream(const std::string& dict_entries, const std::string& data) {
    return add(stream_body(dict_entries, data));
  }
  static std::string stream_body(const std::string& dict_entries, const std::string& data) {
    return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  }
  void set(int number, const std::string& body) { objs_[static_cast<size_t>(number - 1)] = body; }
  // A page of 612 x 792 with the given resources text and content.
  int add_page(const std::string& resources, const std::string& content, const std::string& extra = "") {
    const int c = add_stream("", content);
    const int p = add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources +
                      " /Contents " + ref(c) + " " + extra + " >>");
    pages_.push_back(p);
    return p;
  }
  static std::string ref(int n) { return std::to_string(n) + " 0 R"; }

  std::string build(const std::string& catalog_extra = "") {
    std::string kids;
    for (int p : pages_) kids += ref(p) + " ";
    objs_[0] = "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>";
    objs_[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) + " >>";
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objs_.size(); ++i) {
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objs_[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objs_.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (size_t off : offsets) {
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objs_.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

 private:
  std::vector<std::string> objs_;
  std::vector<int> pages_;
};

}  // namespace velotest
