// Writes small PDF files object by object, with a correct cross-reference table, so tests
// control every object number.
#pragma once

#include <string>
#include <vector>

#include "common/pdf_builder.h"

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
    return testpdf::stream_obj(dict_entries, data);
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
    return testpdf::make_pdf(objs_);
  }

 private:
  std::vector<std::string> objs_;
  std::vector<int> pages_;
};

}  // namespace velotest
