// Pages of given sizes behind a canvas: a host view answering their sizes and a layout of
// their own (one column in layout units, 6 points apart), and the band hook over it.
#pragma once

#include <memory>
#include <vector>

#include "app/canvas/page_canvas.h"
#include "document/document.h"

namespace canvastest {

// A document of one blank square page `side` points wide; null when it cannot be made.
inline std::unique_ptr<velo::Document> blank_doc(double side) {
  velo::Error err;
  const auto bytes = velo::make_blank_pdf(side, side, 1, &err);
  return bytes ? velo::Document::initWithBytes(*bytes, &err) : nullptr;
}

struct Sizes {
  std::vector<veloui::CanvasPageSize> pages;
};

inline std::vector<veloui::CanvasPageRect> column_rects(const std::vector<veloui::CanvasPageSize>& pages) {
  std::vector<veloui::CanvasPageRect> out;
  double y = 0;
  for (const auto& p : pages) {
    const bool turned = p.rotation == 90 || p.rotation == 270;
    const double w = turned ? p.height : p.width, h = turned ? p.width : p.height;
    veloui::CanvasPageRect r;
    r.x = 0;
    r.y = y;
    r.width = w;
    r.height = h;
    out.push_back(r);
    y += h + 6;
  }
  return out;
}

inline void bind(veloui::PageCanvas& canvas, const std::vector<veloui::CanvasPageSize>& pages) {
  canvas.host.page_count = [pages] { return int(pages.size()); };
  canvas.host.page_layout = [pages](int i) {
    return i >= 0 && size_t(i) < pages.size() ? pages[size_t(i)] : veloui::CanvasPageSize{};
  };
  canvas.host.page_rects = [pages] { return column_rects(pages); };
  canvas.page_band = veloui::band_from_host(canvas.host);
}

inline veloui::CanvasPageSize page(double w, double h, int rotation = 0) {
  return veloui::CanvasPageSize{w, h, rotation, true};
}

}  // namespace canvastest
