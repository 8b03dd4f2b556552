// A whole SVG document as a one-page PDF: its intrinsic size at 96 units an inch, drawn as a
// raster view of it is (filtered layers, pattern tiles and masks made for `pixel_size`).
#pragma once

#include <string>

#include "scene/model/node.h"

namespace svgscene {

// `root` is the parse result's root and `svg` its svg element; `pixel_size` is one pixel of the
// raster view in units of the intrinsic size. False with a reason when the page or the document
// cannot be made; `healthy` (when given) tells whether Cairo met no error on the way.
bool document_pdf(const Node& root, const Node& svg, const std::string& base_dir, double pixel_size,
                  std::string* bytes, std::string* error, bool* healthy = nullptr);

}  // namespace svgscene
