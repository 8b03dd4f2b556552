// Helpers of the velotool annotation tests: running `annots` and `edit`, reading mutool's
// answers, and comparing pdftoppm renderings of page 1 before and after an edit.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/corpus.h"
#include "common/shell.h"
#include "foundation/json.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace annottest {

using testshell::capture;
using velotest::member;
using velotest::parse_json;
using velowin::JsonValue;

inline std::string pdfjs(const std::string& name) { return testcorpus::corpus_path("pdfjs/" + name); }
using testshell::q;

inline std::vector<double> numbers_in(const std::string& text) {
  std::vector<double> out;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
      size_t used = 0;
      try {
        out.push_back(std::stod(text.substr(i), &used));
      } catch (...) {
        used = 1;
      }
      i += used ? used : 1;
    } else {
      ++i;
    }
  }
  return out;
}

// Object numbers of the "N G R" references of a mutool array.
inline std::vector<int> refs_in(const std::string& text) {
  std::vector<int> out;
  const size_t open = text.find('[');
  if (open == std::string::npos) return out;
  const std::vector<double> v = numbers_in(text.substr(open));
  for (size_t i = 0; i + 1 < v.size(); i += 2) out.push_back(static_cast<int>(v[i]));
  return out;
}

inline std::string mutool_show(const std::string& file, const std::string& path) {
  return capture("mutool show -g " + q(file) + " '" + path + "' 2>/dev/null");
}

inline std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

inline JsonValue annots(const std::string& file, int page = 1, const std::string& script = "") {
  auto r = velotest::run_velotool("annots " + q(file) + " --page " + std::to_string(page) +
                                  (script.empty() ? "" : " --script " + q(script)));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  return parse_json(r.out);
}

inline bool tools_present() {
  return testshell::tool_exists("mutool") && testshell::tool_exists("qpdf") && testshell::tool_exists("pdftoppm") &&
         testshell::tool_exists("pdftotext");
}

inline std::string write_script(const std::string& dir, const std::string& json) {
  const std::string path = dir + "/script.json";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(json.data(), 1, json.size(), f);
  std::fclose(f);
  return path;
}

struct Ppm {
  int width = 0, height = 0;
  std::string rgb;
};

// A binary PPM file; empty when it cannot be read.
inline Ppm read_ppm(const std::string& path) {
  Ppm out;
  std::string bytes;
  if (!testshell::read_file(path, &bytes)) return out;
  // "P6 W H 255" and one white-space byte, then the samples.
  size_t pos = 0;
  std::vector<int> header;
  while (header.size() < 4 && pos < bytes.size()) {
    while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
    const size_t start = pos;
    while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
    header.push_back(header.empty() ? 0 : std::atoi(bytes.substr(start, pos - start).c_str()));
  }
  if (header.size() < 4) return out;
  out.width = header[1];
  out.height = header[2];
  out.rgb = bytes.substr(pos + 1);
  return out;
}

// Page 1 at 72 dpi, so a pixel is a point.
inline Ppm render_page1(const std::string& pdf, const std::string& dir, const std::string& stem) {
  const std::string base = dir + "/" + stem;
  if (std::system(("pdftoppm -r 72 -f 1 -l 1 -singlefile " + q(pdf) + " " + q(base) + " 2>/dev/null").c_str()) != 0)
    return Ppm{};
  return read_ppm(base + ".ppm");
}

using Rects = std::vector<std::array<double, 4>>;

// Changed pixels inside each rectangle (grown by a pixel for anti-aliasing), and outside all.
inline std::pair<std::vector<int>, int> pixel_changes(const Ppm& a, const Ppm& b, const Rects& rects) {
  std::vector<int> inside(rects.size(), 0);
  int outside = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)) * 3;
      if (a.rgb.compare(i, 3, b.rgb, i, 3) == 0) continue;
      const double px = x + 0.5, py = a.height - (y + 0.5);
      bool hit = false;
      for (size_t k = 0; k < rects.size(); ++k) {
        const auto& r = rects[k];
        if (px >= r[0] - 1 && px <= r[2] + 1 && py >= r[1] - 1 && py <= r[3] + 1) {
          ++inside[k];
          hit = true;
        }
      }
      if (!hit) ++outside;
    }
  return {inside, outside};
}

// Runs `velotool edit` with the script and -o; the parsed output ("save" present when saved).
// pdftoppm renderings of page 1: more than `min_inside` pixels change inside each rectangle and
// none outside them all.
inline void expect_pixels_only_inside(const std::string& before_pdf, const std::string& after_pdf, const Rects& rects,
                                      const std::string& dir, int min_inside) {
  const Ppm before = render_page1(before_pdf, dir, "before"), after = render_page1(after_pdf, dir, "after");
  ASSERT_GT(before.width, 0);
  ASSERT_EQ(before.rgb.size(), after.rgb.size());
  const auto [inside, outside] = pixel_changes(before, after, rects);
  for (size_t k = 0; k < rects.size(); ++k) EXPECT_GT(inside[k], min_inside) << k;
  EXPECT_EQ(outside, 0);
}

inline JsonValue edit_and_save(const std::string& input, const std::string& dir, const std::string& script_json,
                               const std::string& out, int expect_exit = 0) {
  const std::string script = write_script(dir, script_json);
  auto r = velotest::run_velotool("edit " + q(input) + " " + q(script) + " -o " + q(out));
  EXPECT_EQ(r.exit_code, expect_exit) << r.out;
  return parse_json(r.out);
}

inline int saved_tier(const JsonValue& result) {
  return static_cast<int>(member(member(result, "save"), "tier").number);
}

inline bool same_file(const std::string& a, const std::string& b) {
  std::string x, y;
  return testshell::read_file(a, &x) && testshell::read_file(b, &y) && x == y;
}

}  // namespace annottest
