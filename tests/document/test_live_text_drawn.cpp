// Live text drawn as the editor draws it: the projected page parsed into a scene and painted by
// the scene renderer while the document's fonts are registered, against the same page drawn
// with its text as the interpreter's outlines. The families live text asks for must reach the
// document's own programs and find each glyph there, or the words come out in another face.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "common/corpus.h"
#include "common/shell.h"
#include "document/document.h"
#include "platform/gfx/surface.h"
#include "projection/layout.h"
#include "projection/projector.h"
#include "projection/proxy.h"
#include "scene/model/gfx_bridge.h"
#include "scene/model/parser.h"
#include "scene/render/renderer.h"
#include "scene/render/viewport.h"

namespace {

constexpr double kScale = 1.5;  // pixels per point

struct Gray {
  int width = 0, height = 0;
  std::vector<std::uint8_t> v;  // 0 ink .. 255 paper
  size_t texts = 0;             // text elements drawn
  std::uint8_t at(int x, int y) const { return v[size_t(y) * size_t(width) + size_t(x)]; }
};

// The page of an open document projected (live text on or off) and drawn on white; with
// `foreign_token` the projection names families of a token nothing is registered under.
Gray draw_projection(velo::Document& d, int page, bool live, bool foreign_token = false) {
  std::string svg;
  {
    std::lock_guard<std::mutex> lock(d.mutex());
    pdfm::Doc& doc = *d.engineDocument();
    pdfp::set_live_text_enabled(live);
    const auto placements = pdfp::layout_pages(doc, pdfp::kLayoutColumn, 6);
    pdfp::PagePlacement frame = placements.at(size_t(page));
    pdfp::Projector projector(doc, foreign_token ? d.token() + 1000 : d.token(), pdfp::kLayoutColumn, 6);
    std::string group, defs;
    pdfp::project_page_into(projector, frame, true, &group, &defs);
    frame.slot_x = frame.x;
    frame.slot_y = frame.y;
    frame.slot_width = frame.width;
    frame.slot_height = frame.height;
    pdfp::write_document_svg({frame}, defs, group, svg);
    pdfp::set_live_text_enabled(true);
  }
  const svgscene::ParseResult parsed = svgscene::parse(svg);
  const svgscene::Node* root = svgscene::findSvgRoot(parsed.root);
  Gray out;
  if (!root) return out;
  for (size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) ++out.texts;
  svgscene::DocumentView view;
  if (!svgscene::document_view(*root, kScale, 0, 20000, view)) return out;
  auto surface = gfx::RasterSurface::make_white(view.width, view.height);
  if (!surface) return out;
  svgscene::SceneRenderer renderer(parsed.root);
  renderer.pixel_size = view.pixel_size;
  surface->canvas().set_matrix(view.matrix);
  renderer.draw(&surface->canvas(), view.area);
  out.width = surface->width();
  out.height = surface->height();
  out.v.resize(size_t(out.width) * size_t(out.height));
  const std::uint8_t* px = surface->pixels();
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const std::uint8_t* p = px + size_t(y) * size_t(surface->stride()) + size_t(x) * 4;
      out.v[size_t(y) * size_t(out.width) + size_t(x)] = std::uint8_t((p[0] + p[1] + p[2]) / 3);
    }
  return out;
}

// Share of the ink of `a` with no ink of `b` within one pixel.
double stray_ink(const Gray& a, const Gray& b) {
  long ink = 0, stray = 0;
  for (int y = 1; y + 1 < a.height; ++y)
    for (int x = 1; x + 1 < a.width; ++x) {
      if (a.at(x, y) >= 128) continue;
      ++ink;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) near = b.at(x + dx, y + dy) < 160;
      stray += !near;
    }
  return ink ? double(stray) / double(ink) : 0;
}

}  // namespace

// The glyphs live text draws through the registered families lie where the interpreter's
// outlines of the same objects lie, ink for ink within a pixel. Projected under a token that
// registered nothing, the elements fall back on installed faces and stray ink appears.
TEST(LiveTextDrawn, RegisteredFontsDrawTheOutlinesGlyphs) {
  VELO_REQUIRE_CORPUS();
  const struct {
    const char* file;
    int page;  // from 0
  } cases[] = {{"tracemonkey.pdf", 0}, {"tracemonkey.pdf", 4}, {"sizes.pdf", 0},
               // CID-keyed CFF under Identity-H (a LaTeX paper with mathematics beyond the
               // Basic Multilingual Plane, and a plain one); neither face is installed here.
               {"bug1937438_af_from_latex.pdf", 0}, {"cid_cff.pdf", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page + 1));
    std::string bytes;
    ASSERT_TRUE(testshell::read_file(std::string(VELO_CORPUS_DIR) + "/pdfjs/" + c.file, &bytes));
    velo::Error err;
    auto d_owner = velo::Document::initWithBytes(bytes, &err);
    ASSERT_TRUE(d_owner) << err.hint;
    velo::Document& d = *d_owner;
    EXPECT_GT(d.registeredFamilies(), 0);  // what a scene of the document draws its text with
    const Gray live = draw_projection(d, c.page, true);
    const Gray outlines = draw_projection(d, c.page, false);
    ASSERT_GT(live.width, 0);
    EXPECT_GT(live.texts, 0u);
    EXPECT_EQ(outlines.texts, 0u);
    ASSERT_EQ(live.width, outlines.width);
    ASSERT_EQ(live.height, outlines.height);
    EXPECT_LT(stray_ink(live, outlines), 0.002);
    EXPECT_LT(stray_ink(outlines, live), 0.002);
    if (c.page == 0 && std::string(c.file) == "tracemonkey.pdf") {
      const Gray fallback = draw_projection(d, c.page, true, true);
      EXPECT_GT(stray_ink(outlines, fallback), 0.004);
    }
  }
}
