// Running velotool edit from the object tests and reading what referees draw: a script of
// steps run on a file (saved when asked), a page drawn by pdftoppm, and the pixels two drawings
// differ in outside given boxes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "common/shell.h"
#include "foundation/json.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace edittool {

using velotest::member;
using velowin::JsonValue;

struct EditRun {
  int exit_code = -1;
  std::vector<JsonValue> steps;
};

// Runs velotool edit with `steps` (a JSON array text) and saves to `out` when it is not empty.
inline EditRun run_edit(const std::string& dir, const std::string& file, const std::string& steps, const std::string& out) {
  const std::string script = dir + "/script.json";
  FILE* f = std::fopen(script.c_str(), "wb");
  std::fwrite(steps.data(), 1, steps.size(), f);
  std::fclose(f);
  std::string args = "edit '" + file + "' '" + script + "'";
  if (!out.empty()) args += " -o '" + out + "'";
  const auto r = velotest::run_velotool(args + " 2>/dev/null");
  EditRun run;
  run.exit_code = r.exit_code;
  const JsonValue v = velotest::parse_json(r.out);
  run.steps = member(v, "steps").items;
  return run;
}

// The decoded content of page `page` (from 1) of a saved file, read by qpdf.
inline std::string page_content(const std::string& pdf, int page) {
  const std::string pages = testshell::capture("qpdf --show-pages '" + pdf + "'");
  const std::regex head("page " + std::to_string(page) + ": [0-9]+ 0 R\\n  content:\\n((?:    [0-9]+ 0 R\\n)*)");
  std::smatch m;
  if (!std::regex_search(pages, m, head)) return {};
  std::string out;
  const std::string refs = m[1];
  const std::regex ref("([0-9]+) 0 R");
  for (auto it = std::sregex_iterator(refs.begin(), refs.end(), ref); it != std::sregex_iterator(); ++it)
    out += testshell::capture("qpdf --show-object=" + (*it)[1].str() + " --filtered-stream-data '" + pdf + "'") + "\n";
  return out;
}

// Writes `bytes` to dir/name; returns the path.
inline std::string write_file(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

inline std::string join(const std::vector<std::string>& steps) {
  std::string out = "[";
  for (size_t i = 0; i < steps.size(); ++i) out += (i ? ",\n" : "") + steps[i];
  return out + "]";
}

struct Picture {
  int width = 0, height = 0;
  std::string rgb;
};

// Page `page` of `pdf` drawn by pdftoppm at 144 dpi.
inline Picture render(const std::string& dir, const std::string& pdf, int page, const std::string& stem) {
  const std::string base = dir + "/" + stem;
  const std::string cmd = "pdftoppm -r 144 -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) +
                          " '" + pdf + "' '" + base + "' 2>/dev/null";
  Picture p;
  if (std::system(cmd.c_str()) != 0) return p;
  std::string data;
  if (!testshell::read_file(base + ".ppm", &data)) return p;
  int maxval = 0, consumed = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &maxval, &consumed) != 3 || maxval != 255) return p;
  p.rgb = data.substr(static_cast<size_t>(consumed) + 1);
  EXPECT_EQ(p.rgb.size(), static_cast<size_t>(p.width) * p.height * 3);
  return p;
}

// Pixels that differ outside every box (page-space x y w h, grown by 2 px at 144 dpi).
inline size_t differences_outside(const Picture& a, const Picture& b, const std::vector<std::array<double, 4>>& boxes) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  if (a.rgb.size() != b.rgb.size()) return SIZE_MAX;
  size_t outside = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const size_t i = (static_cast<size_t>(y) * a.width + x) * 3;
      if (a.rgb.compare(i, 3, b.rgb, i, 3) == 0) continue;
      bool inside = false;
      for (const auto& bx : boxes) {
        inside |= x >= bx[0] * 2 - 2 && x <= (bx[0] + bx[2]) * 2 + 2 && y >= bx[1] * 2 - 2 && y <= (bx[1] + bx[3]) * 2 + 2;
      }
      outside += !inside;
    }
  }
  return outside;
}

// A step acting on the object `oid`; `more` adds members (",\"key\":value").
inline std::string step(const std::string& op, const std::string& oid, const std::string& more = "") {
  return "{\"op\":\"" + op + "\",\"oid\":\"" + oid + "\"" + more + "}";
}

}  // namespace edittool
