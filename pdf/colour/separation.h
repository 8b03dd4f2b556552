// Separation plates of a page and the preview composed from them.
//
// A plate is the page drawn in the interpreter's plate mode: every colour painted as a gray
// whose level is that colour's coverage of the plate (Converter::ink_coverage). The drawing
// itself belongs to the interpreter, which installs itself as the plate renderer; until one
// is installed no plate is drawn. Composition is independent of the drawing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pdf/colour/converter.h"
#include "pdf/colour/ink_types.h"
#include "pdf/model/doc.h"

namespace pdfm {

struct SeparationPlate {
  std::int32_t index = 0;  // 0 Cyan, 1 Magenta, 2 Yellow, 3 Black, 4 + i the i-th spot ink
  std::string name;
  bool spot = false;
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> coverage;  // width × height bytes, rows from the top; 255 full ink
};

// The interpreter's counters for one drawing, by name; summed over plates.
struct PlateRenderStats {
  std::map<std::string, std::int64_t> counters;
  void add(const PlateRenderStats& other) {
    for (const auto& [k, v] : other.counters) counters[k] += v;
  }
};

// Which plate a drawing paints: its index and the spot-ink list the index refers to.
struct PlateSelector {
  std::int32_t plate = -1;
  const std::vector<SpotInk>* inks = nullptr;
};

// Draws page record `page` at `scale` pixels per point in plate mode into `pixels`: `width` ×
// `height` pixels of 4 bytes, rows from the top, cleared to opaque black beforehand. Plate mode
// paints grays, so the first byte of each pixel is the coverage whatever the channel order.
// Returns false when the page could not be drawn.
using PlateRenderer = std::function<bool(Doc& doc, std::int32_t page, float scale, const PlateSelector& plate,
                                         std::int32_t width, std::int32_t height, std::uint8_t* pixels,
                                         PlateRenderStats* stats)>;

// Installs the renderer (the interpreter does, once); an empty one uninstalls it.
void set_plate_renderer(PlateRenderer renderer);
bool has_plate_renderer();

struct SeparationRender {
  std::vector<SeparationPlate> plates;  // in the order rendered
  std::vector<SpotInk> inks;            // plate 4 + i is inks[i]
  PlateRenderStats info;

  // RGBA preview (4 bytes a pixel, opaque) in which each plate contributes its ink's colour.
  // False, with the outputs untouched, unless all four process plates are present and every
  // plate has the cyan plate's size.
  bool compose_preview(std::string* rgba, std::int32_t* width, std::int32_t* height) const;
};

// Renders the listed plates of page record `page` (all plates when `plate_indexes` is null or
// empty; indexes outside 0 .. 3 + spot inks are skipped, repeats rendered again). A plate of
// more than 2^26 pixels is not drawn, and drawing stops once the plates hold 1 GiB.
SeparationRender render_separation_plates(Doc& doc, std::int32_t page, float scale,
                                          const std::vector<std::int32_t>* plate_indexes);

// The converter of the preview composition (process-wide, never destroyed).
colr::Converter& preview_converter();

}  // namespace pdfm
