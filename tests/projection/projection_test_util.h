// Helpers of the projection tests: documents from bytes, SVG text probes, external referees
// and picture comparison.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "common/shell.h"
#include "foundation/image_codec.h"
#include "pdf/model/doc.h"
#include "pdf/model/segment.h"
#include "projection/projector.h"

namespace projtest {

// The renderer id the projection tests draw for.
inline constexpr int32_t kRenderer = 7;

inline const char* const kHelvetica =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// A form XObject over a 100 x 100 box.
inline std::string form(const std::string& content, const std::string& extra_dict = "") {
  return testpdf::stream_obj("/Type /XObject /Subtype /Form /BBox [0 0 100 100]" + extra_dict, content);
}

inline std::unique_ptr<pdfm::Doc> open_bytes(const std::string& bytes) {
  auto doc = std::make_unique<pdfm::Doc>();
  pdfm::OpenResult r;
  doc->open(&r, bytes, "");
  EXPECT_TRUE(r.ok) << r.message;
  return doc;
}

inline std::unique_ptr<pdfm::Doc> open_one_page(const std::string& resources, const std::string& content,
                                                const std::vector<std::string>& extra = {}) {
  return open_bytes(testpdf::one_page_pdf(resources, content, extra));
}

inline std::string corpus(const std::string& name) { return std::string(VELO_CORPUS_DIR) + "/pdfjs/" + name; }

inline bool corpus_present() { return std::filesystem::exists(corpus("tracemonkey.pdf")); }

// A one-segment segmentation: a path painted with `paint`, its box exact.
inline pdfc::Segmentation path_segmentation(const pdfc::Box& box, pdfc::OpCode paint) {
  pdfc::Segmentation segs;
  pdfc::Segment s;
  s.kind = pdfc::SegmentKind::Path;
  s.paint_op = paint;
  s.bbox = box;
  s.has_bbox = s.geometric = true;
  segs.segments.push_back(s);
  return segs;
}

// Number of times `needle` occurs in `hay`.
inline size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
  return n;
}

// Every value of attribute `name` in document order.
inline std::vector<std::string> attr_values(const std::string& svg, const std::string& name) {
  std::vector<std::string> out;
  const std::string key = " " + name + "=\"";
  for (size_t at = svg.find(key); at != std::string::npos; at = svg.find(key, at + 1)) {
    const size_t start = at + key.size();
    const size_t end = svg.find('"', start);
    if (end == std::string::npos) break;
    out.push_back(svg.substr(start, end - start));
  }
  return out;
}

// The start tag of the first element carrying attr="value"; empty when none.
inline std::string element_with(const std::string& svg, const std::string& attr, const std::string& value) {
  const size_t at = svg.find(" " + attr + "=\"" + value + "\"");
  if (at == std::string::npos) return {};
  const size_t start = svg.rfind('<', at);
  const size_t end = svg.find('>', at);
  return svg.substr(start, end - start + 1);
}

// Sets the process-wide live-text switch for one scope.
class LiveTextSwitch {
 public:
  explicit LiveTextSwitch(bool on) : before_(pdfp::live_text_enabled()) { pdfp::set_live_text_enabled(on); }
  ~LiveTextSwitch() { pdfp::set_live_text_enabled(before_); }
  LiveTextSwitch(const LiveTextSwitch&) = delete;
  LiveTextSwitch& operator=(const LiveTextSwitch&) = delete;

 private:
  bool before_;
};

// Runs a shell command; true when it exits 0.
inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgra;  // straight alpha
};

inline bool load_picture(const std::string& path, Picture* out) {
  std::string bytes;
  if (!testshell::read_file(path, &bytes)) return false;
  bool alpha = false;
  return ::wic_decode_bgra(bytes, out->width, out->height, out->bgra, alpha);
}

// Mean absolute difference per channel (0..255) of two pictures composited on white; -1 when
// their sizes differ by more than one pixel. Only the common area is compared.
inline double mean_difference(const Picture& a, const Picture& b) {
  if (std::abs(a.width - b.width) > 1 || std::abs(a.height - b.height) > 1) return -1;
  const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
  if (w <= 0 || h <= 0) return -1;
  double sum = 0;
  auto on_white = [](const Picture& p, int x, int y, int c) {
    const std::uint8_t* px = &p.bgra[(static_cast<size_t>(y) * p.width + x) * 4];
    return (px[c] * px[3] + 255.0 * (255 - px[3])) / 255.0;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) sum += std::fabs(on_white(a, x, y, c) - on_white(b, x, y, c));
  return sum / (3.0 * w * h);
}

}  // namespace projtest
