// Rendering comparisons of the scene renderer against reference images: premultiplied RGBA,
// a pixel differs when any channel differs by more than 32; a rendering matches when at most
// 0.5 % of the pixels differ, no differing pixel has a whole 3x3 neighbourhood of differing
// pixels (a 3x3 erosion of the difference mask leaves nothing) and the mean absolute channel
// error is below 1.0.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/image_codec.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"
#include "scene/model/gfx_bridge.h"
#include "scene/model/parser.h"
#include "scene/render/renderer.h"
#include "scene/render/viewport.h"

namespace scenetest {

// Premultiplied R, G, B, A bytes, rows of width * 4.
struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
};

inline uint8_t premul(uint8_t c, uint8_t a) { return uint8_t((c * a + 127) / 255); }

// A PNG (or any image the codec reads) as premultiplied RGBA; false when it does not decode.
inline bool decode_image(const std::string& bytes, Rgba& out) {
  std::vector<uint8_t> bgra;
  bool has_alpha = false;
  if (!wic_decode_bgra(bytes, out.width, out.height, bgra, has_alpha)) return false;
  out.px.resize(bgra.size());
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
    const uint8_t a = bgra[i + 3];
    out.px[i] = premul(bgra[i + 2], a);
    out.px[i + 1] = premul(bgra[i + 1], a);
    out.px[i + 2] = premul(bgra[i], a);
    out.px[i + 3] = a;
  }
  return true;
}

// A raster surface's pixels (premultiplied B, G, R, A) as premultiplied RGBA.
inline Rgba from_surface(gfx::RasterSurface& s) {
  Rgba out;
  out.width = s.width();
  out.height = s.height();
  out.px.resize(size_t(out.width) * out.height * 4);
  const uint8_t* p = s.pixels();
  for (int y = 0; y < out.height; ++y) {
    const uint8_t* row = p + size_t(y) * s.stride();
    for (int x = 0; x < out.width; ++x) {
      uint8_t* o = &out.px[(size_t(y) * out.width + x) * 4];
      o[0] = row[x * 4 + 2];
      o[1] = row[x * 4 + 1];
      o[2] = row[x * 4 + 0];
      o[3] = row[x * 4 + 3];
    }
  }
  return out;
}

struct Comparison {
  bool same_size = false;
  double differing_percent = 100;
  int eroded = 0;  // differing pixels whose 3x3 neighbourhood all differs
  double mae = 255;
  std::vector<uint8_t> mask;  // 1 where a pixel differs
  bool matches() const { return same_size && differing_percent <= 0.5 && eroded == 0 && mae < 1.0; }
  std::string summary() const {
    if (!same_size) return "size differs";
    return "differing " + std::to_string(differing_percent) + "%, eroded " + std::to_string(eroded) + ", mae " +
           std::to_string(mae);
  }
};

// `threshold`: the largest channel difference of a pixel that still counts as the same.
inline Comparison compare(const Rgba& ours, const Rgba& ref, int threshold = 32) {
  Comparison c;
  if (ours.width != ref.width || ours.height != ref.height || ours.width <= 0 || ours.height <= 0) return c;
  c.same_size = true;
  const int w = ours.width, h = ours.height;
  c.mask.assign(size_t(w) * h, 0);
  double total = 0;
  size_t differing = 0;
  for (size_t i = 0; i < c.mask.size(); ++i) {
    bool differs = false;
    for (int k = 0; k < 4; ++k) {
      const int d = std::abs(int(ours.px[i * 4 + k]) - int(ref.px[i * 4 + k]));
      total += d;
      differs = differs || d > threshold;
    }
    if (differs) {
      c.mask[i] = 1;
      ++differing;
    }
  }
  c.differing_percent = 100.0 * double(differing) / double(c.mask.size());
  c.mae = total / (double(c.mask.size()) * 4);
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1; x + 1 < w; ++x) {
      bool all = true;
      for (int dy = -1; dy <= 1 && all; ++dy)
        for (int dx = -1; dx <= 1 && all; ++dx) all = c.mask[size_t(y + dy) * w + (x + dx)] != 0;
      if (all) ++c.eroded;
    }
  return c;
}

// Our rendering over white with the differing pixels in red, as a PNG.
inline bool overlay_png(const Rgba& ours, const Comparison& c, std::string* png) {
  if (!c.same_size) return false;
  std::vector<uint8_t> bgra(ours.px.size());
  for (size_t i = 0; i < c.mask.size(); ++i) {
    const uint8_t* p = &ours.px[i * 4];
    uint8_t r = uint8_t(p[0] + (255 - p[3])), g = uint8_t(p[1] + (255 - p[3])), b = uint8_t(p[2] + (255 - p[3]));
    if (c.mask[i]) r = 255, g = 0, b = 0;
    bgra[i * 4] = b;
    bgra[i * 4 + 1] = g;
    bgra[i * 4 + 2] = r;
    bgra[i * 4 + 3] = 255;
  }
  return encode_bgra_image(bgra.data(), ours.width, ours.height, true, png);
}

// Renders an SVG text with the scene renderer `width_px` pixels wide (as velotool
// scene-render --width does). `stats` receives the draw's statistics when given.
struct Rendered {
  bool ok = false;
  bool cairo_ok = false;
  Rgba image;
  svgscene::DrawStats stats;
};
inline Rendered render_svg(const std::string& text, int width_px, const std::string& base_dir) {
  Rendered r;
  const svgscene::ParseResult parsed = svgscene::parse(text);
  const svgscene::Node* svg = svgscene::findSvgRoot(parsed.root);
  if (!svg) return r;
  svgscene::DocumentView view;
  if (!svgscene::document_view(*svg, 1, width_px, 32767, view)) return r;
  auto surface = gfx::RasterSurface::make(view.width, view.height);
  if (!surface) return r;
  svgscene::SceneRenderer renderer(parsed.root);
  renderer.base_dir = base_dir;
  renderer.pixel_size = view.pixel_size;
  surface->canvas().set_matrix(view.matrix);
  r.stats = renderer.draw(&surface->canvas(), view.area);
  r.cairo_ok = surface->cairo_ok();
  r.image = from_surface(*surface);
  r.ok = true;
  return r;
}

}  // namespace scenetest
