// Helpers of the scene text tests: font managers over the system's fonts or over the resvg
// corpus's fonts, and a few font files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "platform/gfx/canvas.h"
#include "platform/gfx/device.h"
#include "pdf/text/platform_font_mgr.h"
#include "scene/model/parser.h"
#include "scene/render/renderer.h"
#include "scene/render/text/text_layout.h"

namespace texttest {

inline std::string resvg_dir() { return (std::filesystem::path(VELO_CORPUS_DIR) / "resvg").string(); }

inline bool have_resvg_fonts() { return std::filesystem::exists(resvg_dir() + "/fonts.conf"); }

// A font manager over the resvg corpus's fonts only (its fonts.conf); null without the corpus.
// Its own configuration, not the process's: fontconfig loads that once, whatever
// FONTCONFIG_FILE says later, so a test run after another that used fonts would get the system's.
inline std::shared_ptr<pdft::PlatformFontMgr> resvg_font_mgr() {
  static const std::shared_ptr<pdft::PlatformFontMgr> mgr =
      have_resvg_fonts() ? pdft::PlatformFontMgr::create_for_file(resvg_dir() + "/fonts.conf") : nullptr;
  return mgr;
}

inline const char* dejavu_sans() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

// A device that keeps what is drawn: glyph runs and paths (with the matrix they were drawn
// under and their paint), and the layers opened.
class RecordingDevice final : public gfx::Device {
 public:
  struct Glyphs {
    gfx::GlyphRun run;
    gfx::Matrix m;
    gfx::Paint paint;
  };
  struct Shape {
    gfx::Path path;
    gfx::Matrix m;
    gfx::Paint paint;
  };
  std::vector<Glyphs> glyphs;
  std::vector<Shape> paths;
  std::vector<gfx::LayerSpec> layers;

  void clip_path(const gfx::Path&, const gfx::Matrix&, gfx::ClipOp, bool) override {}
  void draw_path(const gfx::Path& p, const gfx::Matrix& m, const gfx::Paint& paint) override {
    paths.push_back(Shape{p, m, paint});
  }
  void draw_paint(const gfx::Matrix&, const gfx::Paint&) override {}
  void draw_image(const gfx::ImagePtr&, const gfx::Rect&, const gfx::Rect&, const gfx::Matrix&, gfx::Sampling,
                  const gfx::Paint&) override {}
  void draw_glyphs(const gfx::GlyphRun& run, const gfx::Matrix& m, const gfx::Paint& paint) override {
    glyphs.push_back(Glyphs{run, m, paint});
  }
  void draw_mesh(const gfx::Mesh&, const gfx::Matrix&, const gfx::Paint&) override {}
  void begin_layer(const gfx::LayerSpec& spec, const gfx::Matrix&, const gfx::IRect&) override {
    layers.push_back(spec);
  }
  void end_layer() override {}

  // Glyph ids drawn with a fill, in order.
  std::vector<std::uint16_t> filled_glyph_ids() const {
    std::vector<std::uint16_t> out;
    for (const auto& g : glyphs)
      if (g.paint.style == gfx::PaintStyle::Fill) out.insert(out.end(), g.run.glyphs.begin(), g.run.glyphs.end());
    return out;
  }
};

// An SVG drawn by the scene renderer onto a recording device, 1000 x 1000 pixels, one unit a
// pixel. The renderer is kept so that a second draw can be made.
struct RecordedDraw {
  svgscene::ParseResult parsed;
  std::unique_ptr<svgscene::SceneRenderer> renderer;
  RecordingDevice device;
  std::unique_ptr<gfx::Canvas> canvas;
  svgscene::DrawStats stats;

  explicit RecordedDraw(const std::string& svg) : parsed(svgscene::parse(svg)) {
    renderer = std::make_unique<svgscene::SceneRenderer>(parsed.root);
    draw();
  }
  void draw() {
    device = RecordingDevice{};
    canvas = std::make_unique<gfx::Canvas>(&device, gfx::IRect{0, 0, 1000, 1000});
    stats = renderer->draw(canvas.get(), svgscene::Rect{0, 0, 1000, 1000});
  }
  int tag(const std::string& name) const {
    auto it = stats.tags.find(name);
    return it == stats.tags.end() ? 0 : it->second;
  }
};

// An SVG document around the content, DejaVu Sans at 20 units unless the content says else.
inline std::string text_svg_doc(const std::string& content) {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000' font-family='DejaVu Sans' "
         "font-size='20'>" + content + "</svg>";
}

}  // namespace texttest
