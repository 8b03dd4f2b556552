#include "app/canvas/host_view.h"

#include <algorithm>

#include "host/document_host.h"

namespace veloui {

gfx::ImagePtr stand_in_image(const CanvasStandIn& in, int page, float scale, bool* exact) {
  if (exact) *exact = false;
  if (page != 0 || !in.image) return nullptr;
  // Plain equality of floats: an image made at 1.5 is exact when asked for at 1.5, and at 1.25 it
  // is still returned but marked inexact.
  if (exact) *exact = scale == in.scale;
  return in.image;
}

CanvasHostView canvas_host_view(std::function<DocumentHost*()> lookup, std::function<const CanvasStandIn*()> stand_in) {
  CanvasHostView view;
  auto host = [lookup] { return lookup ? lookup() : nullptr; };
  // Only in place of a document: once one is open, the host answers alone.
  auto standing = [host, stand_in]() -> const CanvasStandIn* {
    if (!stand_in) return nullptr;
    DocumentHost* h = host();
    return h && h->has_document() ? nullptr : stand_in();
  };
  view.page_count = [host, standing] {
    if (const CanvasStandIn* in = standing()) return std::max(1, in->page_count);
    DocumentHost* h = host();
    return h ? h->page_count() : 0;
  };
  view.page_layout = [host, standing](int page) {
    CanvasPageSize size;
    if (const CanvasStandIn* in = standing()) {
      if (page >= 0 && page < std::max(1, in->page_count)) size = CanvasPageSize{in->width, in->height, 0, true};
    } else if (DocumentHost* h = host()) {
      const DocumentHost::PageSize s = h->page_layout(page);
      size = CanvasPageSize{s.width, s.height, s.rotation, s.valid};
    }
    return size;
  };
  view.page_rects = [host] {
    std::vector<CanvasPageRect> out;
    if (DocumentHost* h = host())
      for (const DocumentHost::PageBox& r : h->page_boxes())
        out.push_back(CanvasPageRect{r.x, r.y, r.width, r.height, r.spread_x, r.spread_y, r.spread_width, r.spread_height});
    return out;
  };
  view.page_rect = [host](int page, CanvasPageRect* out) {
    DocumentHost* h = host();
    DocumentHost::PageRect r;
    // `out` is written only on success, and its last four fields, the cell, are zero here; only
    // the whole list from page_rects carries cells.
    if (!h || !h->page_rect(page, &r)) return false;
    *out = CanvasPageRect{r.x, r.y, r.width, r.height, 0, 0, 0, 0};
    return true;
  };
  view.page_at_point = [host](double x, double y) {
    DocumentHost* h = host();
    return h ? h->page_at_point(x, y) : -1;
  };
  view.grid_page_at_point = [host](double x, double y) {
    DocumentHost* h = host();
    return h ? h->grid_page_at_point(x, y) : -1;
  };
  view.model_generation = [host] {
    DocumentHost* h = host();
    return h ? h->model_generation() : std::int64_t{0};
  };
  view.layout_generation = [host] {
    DocumentHost* h = host();
    return h ? h->layout_generation() : std::int64_t{0};
  };
  view.page_image = [host, standing](int page, float scale) -> gfx::ImagePtr {
    // Null for `exact`: this callback returns just the image, so one made at another scale passes
    // without notice.
    if (const CanvasStandIn* in = standing()) return stand_in_image(*in, page, scale, nullptr);
    DocumentHost* h = host();
    return h ? h->page_image(page, scale) : nullptr;
  };
  view.separation_preview_active = [host] {
    DocumentHost* h = host();
    return h && h->separation_preview_active();
  };
  view.separation_preview_image = [host](int page, float scale) {
    DocumentHost* h = host();
    return h ? h->separation_preview_image(page, scale) : nullptr;
  };
  return view;
}

}  // namespace veloui
