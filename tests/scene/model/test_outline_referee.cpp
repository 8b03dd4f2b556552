// Outlines against an independent renderer: librsvg (rsvg-convert) fills each shape, and the
// box of the inked pixels must match the outline's exact bounding box. Covers path-data
// syntax (relative commands, reflections, packed arc flags, errors mid-way) and arcs.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/model/outline.h"
#include "scene/model/parser.h"

using namespace svgscene;

namespace {

constexpr double kScale = 2;     // pixels per user unit: viewBox -50 -50 200 200 on 400 x 400
constexpr double kOrigin = -50;
constexpr double kSlackPx = 1.5;  // anti-aliasing and pixel snapping

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

bool have_rsvg() { return std::system("command -v rsvg-convert >/dev/null 2>&1") == 0; }

}  // namespace

TEST(OutlineReferee, BoundsMatchLibrsvgInk) {
  if (!have_rsvg()) GTEST_SKIP() << "rsvg-convert not installed";
  const char* shapes[] = {
      "<path d='M0 0 C0 40 40 40 40 0 Z'/>",
      "<path d='m10 10 h50 v30 h-50 z'/>",
      "<path d='M10 50 Q 40 -20 70 50 T 130 50 Z'/>",
      "<path d='M0,0 C 0,10 10,10 10,0 S 20,-10 20,0 z'/>",
      "<path d='M20 20 a30 20 0 1110 0 z'/>",
      "<path d='M20 20 A30 20 45 1 0 60 40 Z'/>",
      "<path d='M20 20 A5 5 0 0 1 90 20 Z'/>",  // radii scaled up to reach
      "<path d='M0 0 L50 0 L50 50 Z 5 5'/>",   // error after Z: the rest is dropped
      "<path d='M0 0 L50 0 L50 50 L0 50 X 100 100'/>",
      "<path d='M10 10 50 10 50 60'/>",          // implicit lines after a move
      "<rect x='5' y='5' width='60' height='40' rx='50'/>",
      "<circle cx='50' cy='50' r='30'/>",
      "<ellipse cx='50' cy='40' rx='45' ry='10'/>",
      "<polygon points='10,10 90,20 40,80'/>",
  };
  // One drawing for all shapes: shape i sits in grid cell i (kCols per row), each cell the
  // 200 x 200 unit window (-50 -50 ... 150 150) at kScale pixels per unit.
  constexpr int kCols = 4;
  constexpr int kCellPx = 400;
  const int count = static_cast<int>(std::size(shapes));
  const int rows = (count + kCols - 1) / kCols;
  const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/scene/model/fixtures/ink_bounds.py";
  const std::string svg_path = std::string(VELO_BINARY_DIR) + "/scene-outline-referee.svg";
  {
    std::ofstream svg(svg_path);
    svg << "<svg xmlns='http://www.w3.org/2000/svg' width='" << kCols * kCellPx << "' height='" << rows * kCellPx
        << "' viewBox='0 0 " << kCols * 200 << " " << rows * 200 << "'>";
    for (int i = 0; i < count; ++i)
      svg << "<g transform='translate(" << (i % kCols) * 200 + 50 << " " << (i / kCols) * 200 + 50 << ")'>" << shapes[i]
          << "</g>";
    svg << "</svg>";
  }
  const std::string out =
      run("rsvg-convert '" + svg_path + "' | python3 '" + script + "' " + std::to_string(kCellPx));
  std::vector<std::string> lines;
  for (size_t p = 0, e; (e = out.find('\n', p)) != std::string::npos; p = e + 1) lines.push_back(out.substr(p, e - p));
  ASSERT_GE(lines.size(), static_cast<size_t>(count)) << out;
  for (int i = 0; i < count; ++i) {
    const char* shape = shapes[i];
    const ParseResult r = parse(shape);
    const Rect b = element_to_path(r.root.children.at(0)).bounds();
    ASSERT_FALSE(b.is_empty()) << shape;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf %lf %lf %lf", &x0, &y0, &x1, &y1), 4) << shape << ": " << lines[i];
    EXPECT_NEAR((b.x0 - kOrigin) * kScale, x0, kSlackPx) << shape;
    EXPECT_NEAR((b.y0 - kOrigin) * kScale, y0, kSlackPx) << shape;
    EXPECT_NEAR((b.x1 - kOrigin) * kScale, x1, kSlackPx) << shape;
    EXPECT_NEAR((b.y1 - kOrigin) * kScale, y1, kSlackPx) << shape;
  }
}
