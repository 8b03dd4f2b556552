// Several renderers drawing text at once through the one process-wide text layout: its caches
// are shared, its last font is per thread, and anti-aliasing travels with each request. The
// test runs for VELO_TEXT_THREAD_SECONDS (default 2); run_text_tsan.sh builds it with
// ThreadSanitizer and runs it for 10 s.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/surface.h"
#include "scene/model/parser.h"
#include "scene/render/renderer.h"
#include "scene/render/text/text_layout.h"
#include "test_text_util.h"

using namespace svgscene;

namespace {

double run_seconds() {
  const char* v = std::getenv("VELO_TEXT_THREAD_SECONDS");
  const double s = v ? std::atof(v) : 2.0;
  return s > 0 && s < 600 ? s : 2.0;
}

// A page of text: plain runs, spaced and decorated runs, small capitals, mixed scripts, text on
// a path, and texts that differ from round to round so the shaped-run cache keeps filling.
std::string page(int thread, int round) {
  const std::string tag = std::to_string(thread) + "-" + std::to_string(round);
  std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='200'>";
  s += "<path id='p' d='M10 150 C 60 100 160 200 290 150'/>";
  const char* families[] = {"DejaVu Sans", "DejaVu Serif", "Liberation Sans", "sans-serif", "monospace", "pdf:77/F1, serif"};
  for (int i = 0; i < 6; ++i) {
    s += "<text x='5' y='";
    s += std::to_string(20 + i * 20);
    s += "' font-family='";
    s += families[(i + thread) % 6];
    s += "' font-size='";
    s += std::to_string(10 + (round + i) % 7);
    s += "'";
    if (i % 2) s += " letter-spacing='1'";
    if (i % 3 == 0) s += " text-decoration='underline'";
    if (i == 4) s += " font-variant='small-caps'";
    s += ">Line ";
    s += tag;
    s += " shared text <tspan fill='red'>abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD9\x85\xD8\xB1\xD8\xAD</tspan></text>";
  }
  s += "<text font-family='DejaVu Sans' font-size='12'><textPath href='#p'>Along the path ";
  s += tag;
  s += "</textPath></text></svg>";
  return s;
}

}  // namespace

TEST(TextThreads, FourRenderersShareTheLayout) {
  TextLayout& layout = text_layout_instance();
  if (!layout.ready()) GTEST_SKIP() << "no font manager";
  auto registered = gfx::Typeface::from_file(texttest::dejavu_sans());
  ASSERT_TRUE(registered);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(run_seconds());
  std::atomic<int> failures{0}, rounds{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      auto surface = gfx::RasterSurface::make(300, 200);
      if (!surface) {
        ++failures;
        return;
      }
      for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
        const ParseResult parsed = parse(page(t, round));
        SceneRenderer renderer(parsed.root);
        renderer.draw(&surface->canvas(), Rect{0, 0, 300, 200});
        renderer.draw(&surface->canvas(), Rect{0, 0, 300, 200});  // from the caches
        if (!surface->cairo_ok()) ++failures;
        // Measurement and fonts with either edging, and fonts coming and going.
        TextFontSpec spec;
        spec.family = t % 2 ? "DejaVu Sans" : "Liberation Serif";
        spec.size = 10 + round % 5;
        const TextMeasurement m = layout.measure("Measure " + std::to_string(round), spec, round % 2 == 0);
        if (!(m.advance > 0)) ++failures;
        if (layout.font_for(spec, t % 2 == 0).antialias != (t % 2 == 0)) ++failures;
        if (t == 3) {
          layout.register_font("pdf:77/F1", round % 2 ? registered : nullptr);
          if (round % 16 == 0) layout.unregister_fonts("pdf:77/");
        }
        ++rounds;
      }
    });
  }
  for (auto& th : threads) th.join();
  layout.unregister_fonts("pdf:77/");
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(rounds.load(), 4);
  std::printf("%d pages drawn twice by 4 threads\n", rounds.load());
}
