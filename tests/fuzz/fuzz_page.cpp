// Whole documents: the input is a PDF file, opened from memory; its first two pages are drawn
// at a quarter scale with annotations onto a raster surface.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/interp/interp.h"
#include "pdf/model/doc.h"
#include "platform/gfx/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pdfm::Doc doc;
  pdfm::OpenResult opened;
  doc.open(&opened, std::string(reinterpret_cast<const char*>(data), size), "");
  if (!opened.ok) return 0;
  std::vector<int> live;
  for (std::int32_t i : doc.model.page_order) {
    if (i >= 0 && static_cast<std::size_t>(i) < doc.model.pages.size() && !doc.model.pages[i].tombstone)
      live.push_back(i);
    if (live.size() == 2) break;
  }
  pdfi::RenderOptions options;
  options.scale = 0.25f;
  options.draw_annotations = true;
  for (int rec : live) {
    double w = 0, h = 0;
    pdfi::page_display_size(doc.page(rec), &w, &h);
    // The surface stays small; what lies beyond it is clipped away.
    const auto side = [&](double v) {
      const double px = std::ceil(v * options.scale - 1e-6);
      return std::isfinite(px) ? static_cast<int>(std::clamp(px, 1.0, 1024.0)) : 1;
    };
    auto surface = gfx::RasterSurface::make(side(w), side(h));
    if (!surface) continue;
    surface->canvas().clear(gfx::Color4f{1, 1, 1, 1});
    pdfi::RenderInfo info;
    pdfi::draw_page(doc, rec, &surface->canvas(), &options, &info);
    (void)surface->pixels();
  }
  return 0;
}
