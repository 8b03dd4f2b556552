/*
 * Sets up an interpreter and its page, and answers the questions of page geometry and resource
 * names that drawing rests on. The constructor settles the separation preview, the starting
 * graphics state and the operator budget. begin_page then captures the canvas matrix, derives the
 * page matrix from box, scale and rotation, and clears path, text and marked-content state. Name
 * lookups walk the scope chain outwards from the innermost stream.
 */
#include "pdf/interp/interp.h"

#include "pdf/interp/image_draw.h"

#include "pdf/interp/limits.h"
#include "pdf/model/content_limits.h"

namespace pdfi {

void Resources::fill_from(QPDFObjectHandle resources) {
  if (!resources.isDictionary()) return;
  for (const char* key : kResourceCategories) {
    if (ResMap* map = maps.map_for(key)) pdfp::fill_scope_map(resources, key, *map);
  }
}

void Resources::assign_page(const pdfm::PageRec& page) { maps = page.resources(); }

const pdfm::ResourceRef* lookup_resource(const Resources* scope, int kind, const std::string& name) {
  if (kind < 0 || kind > 6) return nullptr;
  std::size_t steps = 0;
  // A scope without a map for this kind still counts as a step. The result points into the scope's
  // own map, so it lasts only as long as that entry.
  for (const Resources* s = scope; s && steps < pdfc::kMaxScopeChain; s = s->parent, ++steps) {
    const ResMap* map = s->maps.map_for(kResourceCategories[kind]);
    if (!map) continue;
    auto it = map->find(name);
    if (it != map->end()) return &it->second;
  }
  return nullptr;
}

Interp::Interp(pdfm::Doc& d, gfx::Canvas* c, const RenderOptions& o)
    : doc(&d), qpdf(d.qpdf.get()), canvas(c), options(o), optional_content(d.qpdf.get()) {
  const SeparationRequest* sep = options.separation;
  // The sign test comes before the cast to size_t. With two inks, plates 0 to 5 pass and plate 5
  // reads inks[1]; any other index leaves the preview off.
  if (sep && sep->inks && sep->plate >= 0 && static_cast<std::size_t>(sep->plate) < sep->inks->size() + 4) {
    separation_preview = true;
    plate_index = sep->plate;
    plate_inks = sep->inks;
    static const char* const kProcess[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    plate_name = plate_index < 4 ? kProcess[plate_index] : (*plate_inks)[static_cast<std::size_t>(plate_index - 4)].name;
  }
  // Must follow the preview set-up, since default_gstate reads separation_preview.
  gstate = default_gstate();
  op_budget = limits::kMaxOpsPerRender;
}

Interp::~Interp() { release_image_caches(this); }

GState Interp::default_gstate() const {
  GState g;
  if (separation_preview) {
    // Both paints start as "0 g" would set them on a plate.
    g.fill.color = g.stroke.color = gfx::Color4f{0, 0, 0, 1};
  }
  return g;
}

gfx::Rect page_draw_box(const pdfm::PageRec& page) {
  const pdfm::Box& b = page.has_crop_box ? page.crop_box : page.media_box;
  return gfx::Rect{b[0], b[1], b[2], b[3]}.sorted();
}

void page_display_size(const pdfm::PageRec& page, double* width, double* height) {
  const gfx::Rect box = page_draw_box(page);
  const bool swap = page.rotation == 90 || page.rotation == 270;
  if (width) *width = swap ? box.height() : box.width();
  if (height) *height = swap ? box.width() : box.height();
}

bool Interp::try_begin_page(int page, bool parse) {
  try {
    return begin_page(page, parse);
  } catch (const std::exception&) {
    return false;
  }
}

bool Interp::begin_page(int page, bool parse) {
  if (parse && !doc->parse_page(page, nullptr)) return false;
  const pdfm::PageRec& rec = doc->page(page);
  page_box = page_draw_box(rec);
  const double x0 = page_box.x0, y0 = page_box.y0, x1 = page_box.x1, y1 = page_box.y1;
  const double s = options.scale;
  device_matrix = canvas ? canvas->matrix() : gfx::Matrix{};
  // Each matrix moves the displayed top-left corner to the origin. With box 0 0 612 792 and scale
  // 2, the point (0, 792) lands on (0, 0) unrotated and on (1584, 0), the top right, at 90.
  switch (rec.rotation) {
    case 90: page_matrix = gfx::Matrix{0, s, s, 0, -s * y0, -s * x0}; break;
    case 180: page_matrix = gfx::Matrix{-s, 0, 0, s, s * x1, -s * y0}; break;
    case 270: page_matrix = gfx::Matrix{0, -s, -s, 0, s * y1, s * x1}; break;
    default: page_matrix = gfx::Matrix{s, 0, 0, -s, -s * x0, s * y1}; break;
  }
  base_matrix = page_matrix;
  gstate = default_gstate();
  gstate.ctm = page_matrix;
  gstate_stack.clear();
  path.clear();
  path_open = false;
  pending_clip = 0;
  in_text = false;
  mc_stack.clear();
  hidden_depth = 0;
  return true;
}

void Interp::set_canvas_matrix(const gfx::Matrix& m) {
  // device_matrix is what the canvas held at begin_page, so the caller's own placement stays
  // applied outside m.
  if (canvas) canvas->set_matrix(device_matrix * m);
}

bool Interp::owns_object(QPDFObjectHandle h) const {
  return qpdf && h.isIndirect() && h.getOwningQPDF() == qpdf;
}

void Interp::stop(std::int32_t& budget_counter) {
  // Only the first budget to run out is counted; later calls leave their counters alone.
  if (!stopped) bump(budget_counter);
  stopped = true;
}

}  // namespace pdfi
