// Rendering a one-image PDF with poppler (pdftoppm) and MuPDF (mutool) as independent referees
// for the bilevel codecs: the page is the image's size at 72 dpi, so each image pixel is one
// device pixel, read back from a grey PGM and thresholded.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "mupdf_compare.h"

namespace referee {

inline bool have(const char* tool) { return mupdf_compare::tool_exists(tool); }

using mupdf_compare::read_file;

// A file of this folder's fixtures; a failed expectation when it cannot be read.
inline std::string fixture(const std::string& name) {
  std::string s;
  EXPECT_TRUE(read_file(std::string(VELO_SOURCE_DIR) + "/tests/pdf/interp/fixtures/" + name, &s)) << name;
  return s;
}

// One directory for the whole run.
inline std::string temp_dir() {
  static const std::string dir = [] {
    const std::string d = mupdf_compare::temp_dir("velo_codec");
    return d.empty() ? std::string("/tmp") : d;
  }();
  return dir;
}

// A PDF of one page w x h showing an image XObject with the given dictionary entries (after
// /Width /Height) and data; `extra` objects are appended as "7 0 obj" onwards when non-empty.
inline std::string one_image_pdf(int w, int h, const std::string& image_entries, const std::string& data,
                                 const std::string& extra_stream_dict = "", const std::string& extra_data = "") {
  std::vector<std::string> objs;
  objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objs.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
                 "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>");
  const std::string content = "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm /Im0 Do Q";
  objs.push_back(testpdf::stream_obj("", content));
  objs.push_back(testpdf::stream_obj("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                         std::to_string(h) + " " + image_entries,
                                     data));
  if (!extra_stream_dict.empty()) objs.push_back(testpdf::stream_obj(extra_stream_dict, extra_data));
  return testpdf::make_pdf(objs, "1.5");
}

// Parses a binary PGM (P5, maxval 255).
inline bool parse_pgm(const std::string& bytes, int* w, int* h, std::vector<std::uint8_t>* px) {
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 0;
  in >> magic >> *w >> *h >> maxval;
  if (magic != "P5" || maxval != 255 || *w < 1 || *h < 1) return false;
  in.get();
  px->resize(static_cast<std::size_t>(*w) * static_cast<std::size_t>(*h));
  in.read(reinterpret_cast<char*>(px->data()), static_cast<std::streamsize>(px->size()));
  return static_cast<std::size_t>(in.gcount()) == px->size();
}

// Renders page 1 with "pdftoppm" or "mutool" to grey pixels, one per PDF unit; false when
// the tool is missing or fails. The page is drawn at 4x and each pixel's centre sample is kept,
// so a renderer's smoothing of upscaled bilevel images does not blur the comparison.
inline bool render_gray(const std::string& tool, const std::string& pdf, int* w, int* h, std::vector<std::uint8_t>* px) {
  static int serial = 0;
  const std::string base = temp_dir() + "/r" + std::to_string(++serial);
  {
    std::ofstream f(base + ".pdf", std::ios::binary);
    f << pdf;
  }
  std::string cmd, out;
  if (tool == "pdftoppm") {
    cmd = "pdftoppm -r 288 -gray -singlefile '" + base + ".pdf' '" + base + "' 2>/dev/null";
    out = base + ".pgm";
  } else {
    cmd = "mutool draw -q -r 288 -c gray -o '" + base + ".pgm' '" + base + ".pdf' 2>/dev/null";
    out = base + ".pgm";
  }
  if (std::system(cmd.c_str()) != 0) return false;
  std::string bytes;
  if (!read_file(out, &bytes)) return false;
  int bw = 0, bh = 0;
  std::vector<std::uint8_t> big;
  if (!parse_pgm(bytes, &bw, &bh, &big)) return false;
  *w = bw / 4;
  *h = bh / 4;
  px->resize(static_cast<std::size_t>(*w) * static_cast<std::size_t>(*h));
  for (int y = 0; y < *h; ++y)
    for (int x = 0; x < *w; ++x)
      (*px)[static_cast<std::size_t>(y * *w + x)] = big[static_cast<std::size_t>((4 * y + 2) * bw + 4 * x + 2)];
  return true;
}

}  // namespace referee
