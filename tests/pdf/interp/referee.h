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

#include "mupdf_compare.h"

namespace referee {

inline bool have(const char* tool) { return mupdf_compare::tool_exists(tool); }

using mupdf_compare::read_file;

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
  objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  objs.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                 " " + image_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                 "\nendstream");
  if (!extra_stream_dict.empty())
    objs.push_back("<< " + extra_stream_dict + " /Length " + std::to_string(extra_data.size()) + " >>\nstream\n" +
                   extra_data + "\nendstream");
  std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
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
