// A highlight dragged with the real mouse (xdotool) in the real program under openbox, on a page
// of two columns whose lines share baselines, the drag ending in the blank beside a short line:
// the saved highlight (its /QuadPoints read by qpdf) covers the text from the drag's start to
// that line's end, and nothing of the next line or of the other column.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "common/pdf_builder.h"
#include "common/shell.h"
#include "xrun.h"

namespace {

using opsx::at;
using opsx::JsonValue;
using opsx::XRun;

// The /QuadPoints of every /Highlight of the file, one vector of numbers each.
std::vector<std::vector<double>> highlight_quads(const std::string& file) {
  JsonValue v;
  velowin::json_parse(testshell::capture("qpdf --json " + testshell::q(file)), &v, nullptr);
  std::vector<std::vector<double>> out;
  const JsonValue& qpdf = at(v, "qpdf");
  if (!qpdf.is_array() || qpdf.items.size() < 2) return out;
  for (const auto& [key, obj] : qpdf.items[1].members) {
    const JsonValue& value = at(obj, "value");
    if (at(value, "/Subtype").text != "/Highlight") continue;
    std::vector<double> q;
    for (const JsonValue& n : at(value, "/QuadPoints").items) q.push_back(n.number);
    out.push_back(q);
  }
  return out;
}

}  // namespace

TEST(MarkupDragX, AHighlightEndingBesideALineEndsAtThatLinesEnd) {
  if (!opsx::have_x_tools()) GTEST_SKIP() << "xvfb-run, xdotool or poppler is missing";
  for (const char* tool : {"openbox", "xprop", "/usr/bin/python3"})
    if (!testshell::tool_exists(tool)) GTEST_SKIP() << tool << " is missing";
  XRun run;
  run.wm = "openbox";
  const std::string doc = run.path("columns.pdf"), rect = run.path("rect.json"), out = run.path("out.pdf");
  // Helvetica 14, baselines 700, 680 and 660 in each column; "zeta" is the left column's short
  // line, ending near x 102, the left column's widest line near 232, the right column at 330.
  std::ofstream(doc, std::ios::binary) << testpdf::one_page_pdf(
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>",
      "BT /F1 14 Tf 72 700 Td (alpha beta gamma delta) Tj 0 -20 Td (zeta) Tj 0 -20 Td (eta theta iota kappa) Tj ET "
      "BT /F1 14 Tf 330 700 Td (one two three) Tj 0 -20 Td (five six seven) Tj 0 -20 Td (eight nine ten) Tj ET");
  // The page's top-left corner on the screen comes from the canvas rectangle (page point 0,0);
  // at 100 % and a scale of 1 a point is a pixel. From the start of "alpha" to the blank right
  // of "zeta", 28 points past the left column and 70 before the right one.
  const std::string r = testshell::q(rect);
  const std::string driver =
      opsx::kXWait + " json " + r + " True\n" + opsx::kXWait + " --pid $PROGRAM_PID windows Velomark 1 > /dev/null\n"
      "set -- $(/usr/bin/python3 -c \"import json; d = json.load(open('" + rect + "')); "
      "x = d['x'] + d['px']; y = d['y'] + d['py']; "
      "print(round(x + 74), round(y + 792 - 704), round(x + 260), round(y + 792 - 684), d['scale'])\")\n"
      "echo \"$@\" > " + testshell::q(run.path("points.txt")) + "\n"
      "xdotool mousemove $1 $2 mousedown 1\n"
      "for k in 1 2 3 4 5 6 7 8; do xdotool mousemove $(( $1 + ($3 - $1) * k / 8 )) $(( $2 + ($4 - $2) * k / 8 )); done\n"
      "xdotool mouseup 1\n"
      "W=$(xdotool search --all --onlyvisible --pid $PROGRAM_PID --name Velomark | head -1)\n"
      "xdotool windowfocus --sync $W key --clearmodifiers alt+F4\n";
  run.go({{"VELO_OPEN_DOC", doc},
          {"VELO_ZOOM", "100"},
          {"VELO_GOTO_PAGE", "1"},
          {"VELO_SELECT_TOOL", "tool_pdf_highlight"},
          {"VELO_POINT_PT", "0,0"},
          {"VELO_CANVAS_RECT", rect},
          {"VELO_SAVE_ON_QUIT", "1"},
          {"VELO_SAVE_PATH", out}},
         driver);
  const std::string points = testshell::slurp(run.path("points.txt"));
  ASSERT_NE(points.find(" 1"), std::string::npos) << "the canvas is not at a scale of 1: " << points << run.log;
  const std::vector<std::vector<double>> quads = highlight_quads(out);
  ASSERT_EQ(quads.size(), 1u) << points << run.log;
  // Each quad (four corners, user space): on the first two lines, inside the left column.
  const std::vector<double>& q = quads[0];
  ASSERT_EQ(q.size() % 8, 0u);
  ASSERT_FALSE(q.empty());
  double left = 1e9, right = -1e9, low = 1e9, high = -1e9;
  for (std::size_t i = 0; i + 1 < q.size(); i += 2) {
    left = std::min(left, q[i]);
    right = std::max(right, q[i]);
    low = std::min(low, q[i + 1]);
    high = std::max(high, q[i + 1]);
  }
  EXPECT_GE(left, 68) << points;
  EXPECT_LT(right, 245) << "the highlight reaches the other column";
  EXPECT_GT(low, 670) << "the highlight reaches the line below";
  EXPECT_LT(high, 720);
  // "alpha ..." from its start, and "zeta" (72 to 98.5) to its end.
  double zeta_right = -1e9, first_left = 1e9;
  for (std::size_t i = 0; i + 7 < q.size(); i += 8) {
    const double y = (q[i + 1] + q[i + 5]) / 2, x0 = std::min(q[i], q[i + 2]), x1 = std::max(q[i], q[i + 2]);
    if (y > 676 && y < 692) zeta_right = std::max(zeta_right, x1);
    if (y > 696 && y < 712) first_left = std::min(first_left, x0);
  }
  EXPECT_NEAR(zeta_right, 98.5, 1.5) << points;
  EXPECT_LT(first_left, 78) << points;
}
