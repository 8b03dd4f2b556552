// The canvas shows each page as the page renderer draws it: every page of the pdf.js corpus
// through `velotool canvas` (100 %, one process per file, one shot per page) against
// `velotool render` (72 dpi, one process per file); the picture fixtures of
// tools/gen/make_canvas_fixtures.py likewise (a small footer at fractional zooms too); and the
// non-separable blend modes against MuPDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/corpus.h"
#include "common/shell.h"
#include "foundation/image_codec.h"

namespace {

namespace fs = std::filesystem;

struct Shot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
  bool empty() const { return width <= 0 || height <= 0; }
  // A channel (0 blue, 1 green, 2 red) over white.
  double at(int x, int y, int c) const {
    const std::uint8_t* p = &bgra[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return p[c] * (p[3] / 255.0) + 255.0 * (1 - p[3] / 255.0);
  }
};

Shot load_shot(const std::string& path) {
  Shot s;
  std::string bytes;
  bool alpha = false;
  if (!testshell::read_file(path, &bytes) || !wic_decode_bgra(bytes, s.width, s.height, s.bgra, alpha)) return Shot{};
  return s;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// How far two drawings of one page lie apart. Both are cut 2 pixels in from every edge (the
// canvas outlines the sheet), then averaged over blocks of 8 x 8 pixels: a glyph drawn by
// another face of the same size changes a block little, a lost, added or recoloured object a
// lot.
struct Gap {
  bool comparable = false;
  double block_psnr = 0;  // dB over the block means
  double worst_block = 0;  // largest difference of one channel of one block, 0..255
  bool agrees() const { return comparable && block_psnr >= 30 && worst_block <= 96; }
  std::string text() const {
    if (!comparable) return "sizes differ";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.1f dB over 8x8 blocks, worst block %.0f", block_psnr, worst_block);
    return buf;
  }
};

Gap gap(const Shot& a, const Shot& b, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
  Gap g;
  if (a.empty() || std::abs(a.width - b.width) > 1 || std::abs(a.height - b.height) > 1) return g;
  g.comparable = true;
  if (x1 < 0) x1 = std::min(a.width, b.width);
  if (y1 < 0) y1 = std::min(a.height, b.height);
  x0 += 2, y0 += 2, x1 -= 2, y1 -= 2;
  constexpr int kBlock = 8;
  double sum = 0;
  long blocks = 0;
  for (int by = y0; by + kBlock <= y1; by += kBlock)
    for (int bx = x0; bx + kBlock <= x1; bx += kBlock) {
      for (int c = 0; c < 3; ++c) {
        double d = 0;
        for (int y = by; y < by + kBlock; ++y)
          for (int x = bx; x < bx + kBlock; ++x) d += a.at(x, y, c) - b.at(x, y, c);
        d /= kBlock * kBlock;
        sum += d * d;
        g.worst_block = std::max(g.worst_block, std::fabs(d));
      }
      ++blocks;
    }
  const double mse = blocks ? sum / (double(blocks) * 3) : 0;
  g.block_psnr = mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
  return g;
}

// Per pixel, for the referee comparisons: mean absolute difference and the share of channels
// off by more than 40.
struct PixelGap {
  double mean = 255, bad = 1;
};

PixelGap pixel_gap(const Shot& a, const Shot& b, int x0, int y0, int x1, int y1) {
  PixelGap g;
  if (a.empty() || b.empty() || x1 > std::min(a.width, b.width) || y1 > std::min(a.height, b.height)) return g;
  double sum = 0, bad = 0, n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = std::fabs(a.at(x, y, c) - b.at(x, y, c));
        sum += d;
        bad += d > 40;
        ++n;
      }
  g.mean = sum / n;
  g.bad = bad / n;
  return g;
}

// Draws pages 1..N of a file both ways into `dir` as r<N>.png (the page renderer) and c<N>.png
// (the canvas); the page count is the renderer's. `opened` tells whether each program took the
// file.
struct Drawn {
  int pages = 0;
  bool render_opened = false, canvas_opened = false;
};

Drawn draw_both_ways(const std::string& pdf, const std::string& dir) {
  Drawn d;
  int status = -1;
  testshell::capture(std::string("'") + VELOTOOL_PATH + "' render " + quoted(pdf) + " --all --dpi 72 -o " +
                         quoted(dir + "/r%d.png") + " 2>/dev/null",
                     &status);
  d.render_opened = status == 0;
  int width = 0, height = 0;
  while (true) {
    const Shot r = load_shot(dir + "/r" + std::to_string(d.pages + 1) + ".png");
    if (r.empty()) break;
    ++d.pages;
    width = std::max(width, r.width);
    height = std::max(height, r.height);
  }
  // One page at a time in a view that holds the largest page, each shot cut to its page.
  std::string events = "{\"ev\":\"view\",\"width\":" + std::to_string(std::max(width + 40, 200)) +
                       ",\"height\":" + std::to_string(std::max(height + 40, 200)) +
                       "},{\"ev\":\"display\",\"mode\":\"single\"},{\"ev\":\"zoom\",\"percent\":100}";
  for (int p = 1; p <= d.pages; ++p)
    events += ",{\"ev\":\"go\",\"page\":" + std::to_string(p) + "},{\"ev\":\"shot\",\"page\":" + std::to_string(p) +
              ",\"path\":\"" + dir + "/c" + std::to_string(p) + ".png\"}";
  std::ofstream(dir + "/script.json") << "{\"events\":[" << events << "]}";
  testshell::capture(std::string("'") + VELOTOOL_PATH + "' canvas " + quoted(pdf) + " " +
                         quoted(dir + "/script.json") + " >/dev/null 2>&1",
                     &status);
  d.canvas_opened = status == 0;
  return d;
}

// Pages of the corpus on which the canvas and the page renderer part by design, with the rule
// that parts them. Key: file name and page (from 1).
const std::map<std::string, const char*>& known_differences() {
  static const char* const kLiveFont =
      "live text: the scene draws the text with the installed family the page font's name maps to "
      "(the font is not embedded, or its program cannot serve the scene), the page renderer with its own "
      "substitute face";
  static const char* const kPlaceholder =
      "an image that fails to decode: the grey placeholder is left out when the image covers half the "
      "raster it is drawn into, and a baked picture's raster is the image's own rectangle";
  static const std::map<std::string, const char*> known = [] {
    std::map<std::string, const char*> m = {
        {"issue17215.pdf:1",
         "an annotation is a picture of its own: its appearance (here Caret marks drawn with /Difference) "
         "blends on the picture's transparent raster, and only a Highlight annotation's picture is blended "
         "with the page (multiply)"},
    };
    for (int p = 1; p <= 4; ++p) m["issue18042.pdf:" + std::to_string(p)] = kPlaceholder;
    for (int p = 1; p <= 14; ++p) m["standard_fonts.pdf:" + std::to_string(p)] = kLiveFont;
    for (const char* f : {"issue13316_reduced.pdf", "issue11740_reduced.pdf", "issue4061.pdf",
                          "issue5202.pdf", "issue4934.pdf", "openoffice.pdf", "arial_unicode_ab_cidfont.pdf",
                          "issue10388_reduced.pdf", "issue5238.pdf"})
      m[std::string(f) + ":1"] = kLiveFont;
    return m;
  }();
  return known;
}

constexpr int kShards = 4;

class CanvasCorpus : public ::testing::TestWithParam<int> {};

}  // namespace

// Files are dealt to the shards in turn; each file is drawn whole by both programs.
TEST_P(CanvasCorpus, EveryPageAgreesWithThePageRendererOrIsListed) {
  VELO_REQUIRE_CORPUS();
  const fs::path corpus = testcorpus::corpus_path("pdfjs");
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(corpus))
    if (e.path().extension() == ".pdf") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  const std::string dir = testshell::temp_dir("velo-canvas-corpus");
  int compared = 0, listed = 0;
  for (size_t i = size_t(GetParam()); i < files.size(); i += kShards) {
    const std::string name = files[i].filename().string();
    const std::string sub = dir + "/" + std::to_string(i);
    fs::create_directories(sub);
    const Drawn d = draw_both_ways(files[i].string(), sub);
    EXPECT_EQ(d.canvas_opened, d.render_opened) << name << ": one program opens it and the other does not";
    for (int p = 1; p <= d.pages; ++p) {
      const std::string key = name + ":" + std::to_string(p);
      const Gap g = gap(load_shot(sub + "/r" + std::to_string(p) + ".png"), load_shot(sub + "/c" + std::to_string(p) + ".png"));
      ++compared;
      const auto known = known_differences().find(key);
      if (g.agrees()) {
        if (known != known_differences().end()) std::printf("listed but agrees now: %s (%s)\n", key.c_str(), g.text().c_str());
        continue;
      }
      if (known == known_differences().end()) {
        ADD_FAILURE() << key << ": the canvas differs from the page renderer, " << g.text();
      } else {
        ++listed;
        std::printf("differs as listed: %s (%s): %s\n", key.c_str(), g.text().c_str(), known->second);
      }
    }
    testshell::remove_dir(sub);
  }
  std::printf("shard %d: %d pages compared, %d differ as listed\n", GetParam(), compared, listed);
  testshell::remove_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(Shards, CanvasCorpus, ::testing::Range(0, kShards));

// A picture blended over another, a picture inside a form (plain, a transparency group, painted
// twice) and a non-isolated knockout group of translucent squares, a far-reduced picture away
// from the origin, line style and font set through graphics-state dictionaries, and the page's overlays (a highlight's ends past its rectangle,
// an open popup left to its note window, a baked group whose masked square multiplies the bars
// under it) and strokes thinner than a pixel, one pixel wide in both, show on the canvas as the page renderer draws them, and the overlays as MuPDF
// draws them. (The text of gs-style is in a font that is not embedded, whose face the two may
// choose differently: that page is held to the block comparison only.)
TEST(CanvasFidelity, BlendedAndGroupedPicturesShowOnTheCanvas) {
  const std::string dir = testshell::temp_dir("velo-canvas-pictures");
  ASSERT_EQ(std::system(("python3 '" VELO_SOURCE_DIR "/tools/gen/make_canvas_fixtures.py' " + quoted(dir)).c_str()), 0);
  const bool mupdf = testshell::tool_exists("mutool");
  for (const char* name : {"blend-images", "form-image", "small-picture", "gs-style", "page-overlays", "hairlines"}) {
    SCOPED_TRACE(name);
    const std::string sub = dir + "/" + name;
    fs::create_directories(sub);
    const Drawn d = draw_both_ways(dir + "/" + name + ".pdf", sub);
    ASSERT_EQ(d.pages, 1);
    const Shot r = load_shot(sub + "/r1.png"), c = load_shot(sub + "/c1.png");
    const Gap g = gap(r, c);
    EXPECT_TRUE(g.agrees()) << g.text();
    if (std::string(name) == "gs-style") continue;
    const PixelGap px = pixel_gap(r, c, 2, 2, r.width - 2, r.height - 2);
    EXPECT_LT(px.mean, 1.0);
    if (std::string(name) == "form-image") {
      // Where the knockout group's squares overlap (written in place, the earlier showed through).
      const PixelGap overlap = pixel_gap(r, c, 102, 494, 138, 530);
      EXPECT_LT(overlap.mean, 2.0);
    }
    if (std::string(name) != "page-overlays" || !mupdf) continue;
    ASSERT_EQ(std::system(("mutool draw -q -r 72 -o " + quoted(sub + "/mu.png") + " " + quoted(dir + "/" + name + ".pdf") +
                           " 1 2>/dev/null")
                              .c_str()),
              0);
    const Shot mu = load_shot(sub + "/mu.png");
    const PixelGap referee = pixel_gap(mu, c, 2, 2, c.width - 2, c.height - 2);
    EXPECT_LT(referee.mean, 1.0);
    EXPECT_LT(referee.bad, 0.002);
  }
  testshell::remove_dir(dir);
}

// Japanese text in a composite font without a program: live text asks for the Noto CJK face
// the page renderer draws it in (a Mincho design: the serif face), not the sans face the
// font's name alone finds, so the glyphs are the same pixel for pixel.
TEST(CanvasFidelity, CjkTextWithoutAProgramIsDrawnInThePageRenderersFace) {
  const std::string dir = testshell::temp_dir("velo-canvas-cjk");
  ASSERT_EQ(std::system(("python3 '" VELO_SOURCE_DIR "/tools/gen/make_canvas_fixtures.py' " + quoted(dir)).c_str()), 0);
  const std::string pdf = dir + "/cjk-text.pdf";
  if (!fs::exists(pdf)) GTEST_SKIP() << "Noto Serif CJK JP (fonts-noto-cjk) is not installed";
  const Drawn d = draw_both_ways(pdf, dir);
  ASSERT_EQ(d.pages, 1);
  const Shot r = load_shot(dir + "/r1.png"), c = load_shot(dir + "/c1.png");
  ASSERT_FALSE(c.empty());
  const PixelGap px = pixel_gap(r, c, 3, 3, std::min(r.width, c.width) - 3, std::min(r.height, c.height) - 3);
  EXPECT_LT(px.mean, 0.5);
  EXPECT_LT(px.bad, 0.002);
  testshell::remove_dir(dir);
}

// A book's footer: 8 pt text in an embedded Type 1C monospace face inside a form, which the
// canvas draws as a picture of the object. At the zooms Fit Page lands on (66, 75 and 93 %)
// and at 111 and 125 %, each reached from the zoom before it as a user zooms, the canvas shows
// the page as the page renderer draws it at the same resolution: a picture drawn for another
// zoom and stretched onto this one smears the letters. pdftoppm, another rasteriser, stays
// as close to the canvas as to the page renderer.
TEST(CanvasFidelity, SmallTextInAPictureIsDrawnForTheZoomShown) {
  const std::string dir = testshell::temp_dir("velo-canvas-footer");
  ASSERT_EQ(std::system(("python3 '" VELO_SOURCE_DIR "/tools/gen/make_canvas_fixtures.py' " + quoted(dir)).c_str()), 0);
  const std::string pdf = dir + "/small-footer.pdf";
  if (!fs::exists(pdf)) GTEST_SKIP() << "Nimbus Mono PS (fonts-urw-base35) is not installed";
  // First the 100 % the canvas opens at.
  const int dpis[] = {72, 67, 54, 48, 80, 90, 72};
  // A view larger than the page at every zoom, which centres it on whole pixels there.
  std::string events = R"({"ev":"view","width":1400,"height":1400},{"ev":"display","mode":"single"})";
  for (size_t i = 0; i < std::size(dpis); ++i) {
    char zoom[32];
    std::snprintf(zoom, sizeof zoom, "%.17g", dpis[i] / 72.0 * 100);
    events += R"(,{"ev":"zoom","percent":)" + std::string(zoom) + R"(},{"ev":"go","page":1},{"ev":"shot","page":1,"path":")" +
              dir + "/c" + std::to_string(i) + R"(.png"})";
  }
  std::ofstream(dir + "/script.json") << "{\"events\":[" << events << "]}";
  int status = -1;
  testshell::capture(std::string("'") + VELOTOOL_PATH + "' canvas " + quoted(pdf) + " " + quoted(dir + "/script.json") +
                         " >/dev/null 2>&1",
                     &status);
  ASSERT_EQ(status, 0);
  const bool poppler = testshell::tool_exists("pdftoppm");
  for (size_t i = 0; i < std::size(dpis); ++i) {
    const std::string d = std::to_string(dpis[i]);
    SCOPED_TRACE(d + " dpi, step " + std::to_string(i));
    testshell::capture(std::string("'") + VELOTOOL_PATH + "' render " + quoted(pdf) + " --page 1 --dpi " + d + " -o " +
                           quoted(dir + "/r" + d + ".png") + " 2>/dev/null",
                       &status);
    ASSERT_EQ(status, 0);
    const Shot c = load_shot(dir + "/c" + std::to_string(i) + ".png"), r = load_shot(dir + "/r" + d + ".png");
    ASSERT_FALSE(c.empty());
    // The two may round the page's last pixel apart; both start at its top left.
    ASSERT_LE(std::abs(c.width - r.width), 1);
    ASSERT_LE(std::abs(c.height - r.height), 1);
    // Inside the sheet's outline, pixel for pixel: a stretched picture is off by tens of levels
    // along every stroke.
    const PixelGap same = pixel_gap(r, c, 3, 3, std::min(r.width, c.width) - 3, std::min(r.height, c.height) - 3);
    EXPECT_LT(same.mean, 0.5);
    EXPECT_LT(same.bad, 0.001);
    if (!poppler) continue;
    ASSERT_EQ(std::system(("pdftoppm -r " + d + " -png -singlefile " + quoted(pdf) + " " + quoted(dir + "/p" + d)).c_str()),
              0);
    const Shot pp = load_shot(dir + "/p" + d + ".png");
    const int w = std::min(pp.width, c.width) - 3, h = std::min(pp.height, c.height) - 3;
    EXPECT_LE(pixel_gap(pp, c, 3, 3, w, h).mean, pixel_gap(pp, r, 3, 3, w, h).mean + 0.5);
  }
  testshell::remove_dir(dir);
}

// Once an edit has the page's scene draw it, text the scene keeps as a picture (text inside a
// form never becomes live text) lands on the pixels the page renderer gives it: a picture of
// 596 pixels stretched onto a sheet 595.22 units wide lost a column, and a glyph stroke on it
// turned "o" into "c", "rn" into "m". The shape is drawn on another page than the one shot (on
// a paper of one page, drawn and undone: the scene stays), so the whole shot must agree; pages
// 1-2 of tracemonkey each wrapped whole in one form off the origin
// (tools/gen/make_form_page_fixture.py) and two real papers, at three zooms.
TEST(CanvasFidelity, TextInAFormLandsPixelForPixelOnceTheSceneDrawsThePage) {
  VELO_REQUIRE_CORPUS();
  const std::string dir = testshell::temp_dir("velo-canvas-form-text");
  const std::string fixture = dir + "/form-pages.pdf";
  ASSERT_EQ(std::system(("/usr/bin/python3 '" VELO_SOURCE_DIR "/tools/gen/make_form_page_fixture.py' " +
                         quoted(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")) + " " + quoted(fixture))
                            .c_str()),
            0);
  struct Case {
    std::string pdf;
    int drawn_on, shot;
    std::string options;  // the rest of the page's text live or not
  };
  const std::vector<Case> cases = {
      {fixture, 2, 1, ""},
      {fixture, 1, 2, ""},
      {testcorpus::corpus_path("pdfjs/issue17730.pdf"), 2, 1, ""},
      // Its live text is drawn in the scene's own faces, which is not what is checked here.
      {testcorpus::corpus_path("pdfjs/issue9972-1.pdf"), 1, 1, " --live-text off"},
  };
  const int dpis[] = {72, 96, 54};
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.pdf + ", shape on page " + std::to_string(c.drawn_on) + ", page " + std::to_string(c.shot));
    // Single pages in a view larger than each: the shape lands in the middle of its page.
    std::string events = R"({"ev":"view","width":1600,"height":1300},{"ev":"display","mode":"single"},)"
                         R"({"ev":"tool","id":"pdfsquare"},{"ev":"go","page":)" +
                         std::to_string(c.drawn_on) + R"(},{"ev":"drag","path":[[780,640],[820,680]]},{"ev":"tool","id":"hand"})";
    if (c.drawn_on == c.shot) events += R"(,{"ev":"command","id":"undo"})";
    for (size_t i = 0; i < std::size(dpis); ++i) {
      char zoom[32];
      std::snprintf(zoom, sizeof zoom, "%.17g", dpis[i] / 72.0 * 100);
      events += R"(,{"ev":"zoom","percent":)" + std::string(zoom) + R"(},{"ev":"go","page":)" + std::to_string(c.shot) +
                R"(},{"ev":"shot","page":)" + std::to_string(c.shot) + R"(,"path":")" + dir + "/c" + std::to_string(k) +
                "-" + std::to_string(dpis[i]) + R"(.png"})";
    }
    const std::string script = dir + "/script" + std::to_string(k) + ".json";
    std::ofstream(script) << "{\"events\":[" << events << "]}";
    int status = -1;
    const std::string out = testshell::capture(std::string("'") + VELOTOOL_PATH + "' canvas " + quoted(c.pdf) + " " +
                                                   quoted(script) + c.options + " 2>/dev/null",
                                               &status);
    ASSERT_EQ(status, 0);
    // The shape was drawn: the page's scene is what drew the shots.
    ASSERT_NE(out.find(c.drawn_on == c.shot ? R"("redo_label":"Draw Square")" : R"("undo_label":"Draw Square")"),
              std::string::npos)
        << out;
    for (int dpi : dpis) {
      SCOPED_TRACE(std::to_string(dpi) + " dpi");
      const std::string r = dir + "/r" + std::to_string(k) + "-" + std::to_string(dpi) + ".png";
      testshell::capture(std::string("'") + VELOTOOL_PATH + "' render " + quoted(c.pdf) + " --page " +
                             std::to_string(c.shot) + " --dpi " + std::to_string(dpi) + " -o " + quoted(r) + " 2>/dev/null",
                         &status);
      ASSERT_EQ(status, 0);
      const Shot shot = load_shot(dir + "/c" + std::to_string(k) + "-" + std::to_string(dpi) + ".png"), ref = load_shot(r);
      ASSERT_FALSE(shot.empty());
      ASSERT_LE(std::abs(shot.width - ref.width), 1);
      ASSERT_LE(std::abs(shot.height - ref.height), 1);
      // Inside the sheet's outline: a lost column moves every stroke right of it by a pixel.
      const PixelGap gap =
          pixel_gap(ref, shot, 3, 3, std::min(ref.width, shot.width) - 3, std::min(ref.height, shot.height) - 3);
      EXPECT_LT(gap.mean, 1.0);
      // A lost column leaves several per cent of the pixels off; a stroke's edge shaded apart a
      // few in ten thousand.
      EXPECT_LT(gap.bad, 0.002);
    }
  }
  testshell::remove_dir(dir);
}

// Optional content that the default configuration hides (groups off, nested sections, membership
// dictionaries, visibility expressions, XObjects with /OC, text hidden whole or in part) is
// left out by the canvas as by the page renderer, and a hidden path's clip still clips. Poppler,
// which reads visibility expressions too, is the referee for both; MuPDF does not read them.
TEST(CanvasFidelity, HiddenOptionalContentStaysHiddenOnTheCanvas) {
  const std::string dir = testshell::temp_dir("velo-canvas-oc");
  ASSERT_EQ(std::system(("python3 '" VELO_SOURCE_DIR "/tools/gen/make_canvas_fixtures.py' " + quoted(dir)).c_str()), 0);
  const std::string pdf = dir + "/optional-content.pdf";
  const Drawn d = draw_both_ways(pdf, dir);
  ASSERT_EQ(d.pages, 1);
  const Shot r = load_shot(dir + "/r1.png"), c = load_shot(dir + "/c1.png");
  const Gap g = gap(r, c);
  EXPECT_TRUE(g.agrees()) << g.text();
  // The squares (above the line of text, which the two may set in different faces).
  const PixelGap squares = pixel_gap(r, c, 2, 2, 610, 520);
  EXPECT_LT(squares.mean, 0.5);
  EXPECT_LT(squares.bad, 0.002);
  // Where the hidden word of the partly hidden line would be, both leave the page white.
  Shot white = r;
  std::fill(white.bgra.begin(), white.bgra.end(), std::uint8_t(255));
  for (const Shot* s : {&r, &c}) EXPECT_LT(pixel_gap(*s, white, 92, 540, 158, 570).mean, 0.5);
  if (testshell::tool_exists("pdftoppm")) {
    ASSERT_EQ(std::system(("pdftoppm -r 72 -png -singlefile " + quoted(pdf) + " " + quoted(dir + "/pp")).c_str()), 0);
    const Shot pp = load_shot(dir + "/pp.png");
    for (const Shot* s : {&r, &c}) {
      SCOPED_TRACE(s == &r ? "the page renderer against pdftoppm" : "the canvas against pdftoppm");
      const PixelGap p = pixel_gap(*s, pp, 2, 2, 610, 520);
      EXPECT_LT(p.mean, 0.5);
      EXPECT_LT(p.bad, 0.002);
    }
  }
  testshell::remove_dir(dir);
}

// Hue, Saturation, Color and Luminosity over six backdrops each, drawn by the page renderer and
// by the canvas, against MuPDF: mean below 2 levels, under 3 % of channels off by more than 40.
TEST(CanvasFidelity, NonSeparableBlendModesAgreeWithMutool) {
  if (!testshell::tool_exists("mutool")) GTEST_SKIP() << "mutool is not installed";
  const std::string dir = testshell::temp_dir("velo-canvas-blends");
  ASSERT_EQ(std::system(("python3 '" VELO_SOURCE_DIR "/tools/gen/make_canvas_fixtures.py' " + quoted(dir)).c_str()), 0);
  const std::string pdf = dir + "/blend-colours.pdf";
  const Drawn d = draw_both_ways(pdf, dir);
  ASSERT_EQ(d.pages, 1);
  ASSERT_EQ(std::system(("mutool draw -q -r 72 -o " + quoted(dir + "/mu.png") + " " + quoted(pdf) + " 1 2>/dev/null").c_str()), 0);
  const Shot mu = load_shot(dir + "/mu.png"), ours[2] = {load_shot(dir + "/r1.png"), load_shot(dir + "/c1.png")};
  const char* const modes[] = {"Hue", "Saturation", "Color", "Luminosity"};
  for (int k = 0; k < 4; ++k) {
    // Row 12 + k of the fixture: PDF y = 560 - row * 34, 28 high, the page 600 high.
    const int row = 12 + k, top = 600 - (560 - row * 34 + 28);
    for (int which = 0; which < 2; ++which) {
      SCOPED_TRACE(std::string(modes[k]) + (which ? " on the canvas" : " by the page renderer"));
      const PixelGap g = pixel_gap(ours[which], mu, 30, top + 1, 582, top + 27);
      EXPECT_LT(g.mean, 2.0);
      EXPECT_LT(g.bad, 0.03);
    }
  }
  testshell::remove_dir(dir);
}
