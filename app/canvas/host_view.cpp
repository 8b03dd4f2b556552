#include "app/canvas/host_view.h"

#include "host/document_host.h"

namespace veloui {

CanvasHostView canvas_host_view(std::function<DocumentHost*()> lookup) {
  CanvasHostView view;
  auto host = [lookup] { return lookup ? lookup() : nullptr; };
  view.page_count = [host] {
    DocumentHost* h = host();
    return h ? h->page_count() : 0;
  };
  view.page_layout = [host](int page) {
    CanvasPageSize size;
    if (DocumentHost* h = host()) {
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
  view.page_image = [host](int page, float scale) {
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
