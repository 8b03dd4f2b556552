// Shared pieces of the exchange tests: marker pages built in memory, referee renders of a PDF
// page (pdftoppm at 1 pixel per point) with the box its marks cover, and a document host opened
// on a file and installed as the current one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/velo_document_host.h"
#include "common/pdf_builder.h"
#include "common/png_image.h"
#include "common/shell.h"

namespace exfix {

// One page per size, each filled with mid grey and a black square over its top-left quarter
// (a quarter of the width by a quarter of the height), so a render shows where the page box
// went and which way up it stands.
inline std::string marker_pdf(const std::vector<std::pair<double, double>>& sizes) {
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const double w = sizes[i].first, h = sizes[i].second;
    const std::size_t page = 3 + 2 * i;
    kids += (i ? " " : "") + std::to_string(page) + " 0 R";
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
                   "] /Resources << >> /Contents " + std::to_string(page + 1) + " 0 R >>");
    const std::string content = "0.6 g 0 0 " + std::to_string(w) + " " + std::to_string(h) + " re f 0 g 0 " +
                                std::to_string(h * 0.75) + " " + std::to_string(w * 0.25) + " " +
                                std::to_string(h * 0.25) + " re f";
    objs.push_back(testpdf::stream_obj("", content));
  }
  objs[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(sizes.size()) + " >>";
  return testpdf::make_pdf(objs);
}

struct Box {
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;  // inclusive pixel bounds; -1 when nothing matched
  bool empty() const { return x0 < 0; }
};

// The bounding box of the pixels whose brightest channel is at most `max_level`.
inline Box dark_box(const testpng::Image& img, int max_level) {
  Box b;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const std::uint32_t c = img.rgb(x, y);
      const int hi = std::max({int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)});
      if (hi > max_level) continue;
      if (b.x0 < 0 || x < b.x0) b.x0 = x;
      if (b.y0 < 0 || y < b.y0) b.y0 = y;
      b.x1 = std::max(b.x1, x);
      b.y1 = std::max(b.y1, y);
    }
  return b;
}

// Page `page` (from 1) of a PDF file rendered by pdftoppm at `dpi`; empty when it fails.
inline testpng::Image referee_render(const std::string& pdf_path, int page, int dpi, const std::string& dir) {
  const std::string stem = dir + "/ref" + std::to_string(page) + "_" + std::to_string(dpi);
  const std::string cmd = "pdftoppm -singlefile -png -r " + std::to_string(dpi) + " -f " + std::to_string(page) +
                          " -l " + std::to_string(page) + " " + testshell::q(pdf_path) + " " + testshell::q(stem) +
                          " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  return testpng::load_png(stem + ".png");
}

// "Pages:" of pdfinfo; -1 when it fails.
inline int pdfinfo_pages(const std::string& path) {
  const std::string out = testshell::capture("pdfinfo " + testshell::q(path) + " 2>/dev/null");
  const auto at = out.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

// "Page size:" of pdfinfo for one page, as "W x H".
inline std::string pdfinfo_size(const std::string& path, int page) {
  const std::string out = testshell::capture("pdfinfo -f " + std::to_string(page) + " -l " + std::to_string(page) +
                                             " " + testshell::q(path) + " 2>/dev/null");
  const auto at = out.find("size:");
  if (at == std::string::npos) return {};
  std::string rest = out.substr(at + 5);
  rest = rest.substr(rest.find_first_not_of(' '));
  return rest.substr(0, rest.find(" pts"));
}

// The share of the distinct words of `reference` that `text` holds too (1 for an empty reference).
inline double words_kept(const std::string& text, const std::string& reference) {
  const auto words_of = [](const std::string& t) {
    std::set<std::string> words;
    std::istringstream in(t);
    std::string w;
    while (in >> w) words.insert(w);
    return words;
  };
  const std::set<std::string> ours = words_of(text), ref = words_of(reference);
  if (ref.empty()) return 1;
  std::size_t kept = 0;
  for (const std::string& w : ref) kept += ours.count(w);
  return double(kept) / double(ref.size());
}

// A host opened on `path` and installed as the process's current one for the fixture's life.
class HostScope {
 public:
  explicit HostScope(const std::string& path) : host_(std::make_unique<veloui::VeloDocumentHost>()) {
    std::string error;
    opened_ = host_->open_file(path, &error);
    veloui::DocumentHost* raw = host_.get();
    veloui::set_document_host_provider([raw] { return raw; });
  }
  ~HostScope() { veloui::set_document_host_provider(nullptr); }
  bool opened() const { return opened_; }
  veloui::VeloDocumentHost& host() { return *host_; }

 private:
  std::unique_ptr<veloui::VeloDocumentHost> host_;
  bool opened_ = false;
};

// A temporary folder removed with the fixture.
class TempDir {
 public:
  explicit TempDir(const std::string& stem) : path_(testshell::temp_dir(stem)) {}
  ~TempDir() { testshell::remove_dir(path_); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace exfix
