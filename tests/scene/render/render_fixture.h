// Drawing small SVG texts with the scene renderer in tests: onto a raster surface (pixels),
// a trace device (the calls reaching the drawing layer) or nothing (statistics only).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/cpu_time.h"
#include "platform/gfx/surface.h"
#include "platform/gfx/trace.h"
#include "scene/model/gfx_bridge.h"
#include "scene/model/parser.h"
#include "scene/render/renderer.h"

namespace scenetest {

// An empty area: draw everything, no culling.
inline const svgscene::Rect kNoArea{1, 1, 0, 0};

struct Drawn {
  svgscene::DrawStats stats;
  // User processor time of the draw alone, without parsing the text (a hostile document's bound
  // is on what the renderer does with it).
  double draw_seconds = 0;
  std::unique_ptr<gfx::RasterSurface> surface;
  std::string trace;
  // Unpremultiplied 0xAARRGGBB at a pixel.
  uint32_t argb(int x, int y) const {
    const uint32_t rgba = surface->rgba_at(x, y);
    return (rgba & 0xFF) << 24 | rgba >> 8;
  }
};

// Alpha of the pixel at (x, y).
inline uint32_t alpha(const Drawn& d, int x, int y) { return d.argb(x, y) >> 24; }

struct DrawOptions {
  svgscene::Rect area = kNoArea;
  svgscene::Mat3 matrix;
  double pixel_size = 1;
  bool pdf_output = false;
  int width = 100, height = 100;
  bool trace = false;
};

inline Drawn draw_svg(const std::string& svg, const DrawOptions& o = {}) {
  Drawn d;
  const svgscene::ParseResult parsed = svgscene::parse(svg);
  svgscene::SceneRenderer renderer(parsed.root);
  renderer.pixel_size = o.pixel_size;
  renderer.pdf_output = o.pdf_output;
  if (o.trace) {
    gfx::TraceDevice device;
    gfx::Canvas canvas(&device, gfx::IRect{0, 0, o.width, o.height});
    canvas.set_matrix(o.matrix);
    const double start = testcpu::user_seconds();
    d.stats = renderer.draw(&canvas, o.area);
    d.draw_seconds = testcpu::user_seconds() - start;
    canvas.restore_to_count(1);
    d.trace = device.text();
    return d;
  }
  d.surface = gfx::RasterSurface::make(o.width, o.height);
  d.surface->canvas().set_matrix(o.matrix);
  const double start = testcpu::user_seconds();
  d.stats = renderer.draw(&d.surface->canvas(), o.area);
  d.draw_seconds = testcpu::user_seconds() - start;
  return d;
}

// The first node parsed from `svg`, kept alive until the next call (tests of one element).
inline const svgscene::Node& first_element(const std::string& svg) {
  static svgscene::ParseResult keep;
  keep = svgscene::parse(svg);
  return keep.root.children.at(0);
}

inline std::string svg_doc(const std::string& body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>" + body + "</svg>";
}

}  // namespace scenetest
