// SVG drawings to PDF, drawn by the scene renderer onto the drawing layer's PDF document
// (gfx::PdfDocument) in its document-output mode. Everything stays in memory.
//
// Drawing units are PDF points. Image references that are not data: URIs are read only
// inside the base folder (real path inside it, regular image files only); an empty base
// folder reads no file at all, so an untrusted drawing embeds nothing from the disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/model/node.h"
#include "scene/render/renderer.h"

namespace svgexport {

// One page of pages_to_pdf: the rectangle of the drawing (drawing units, which are points)
// that becomes a page of width x height points.
struct ExportPage {
  double x = 0, y = 0, width = 0, height = 0;
};

// Called after each page with (pages finished, from 1; page count; the caller's context).
using ProgressFn = void (*)(unsigned done, unsigned total, std::uint64_t context);

// One drawing as a one-page PDF whose size comes from the root's width and height (mm, cm, in,
// pc and Q converted to points; pt, px and plain numbers one point each; a percentage or an
// unusable value falls back to the viewBox's size, then to 612 x 792), the viewBox fitted whole
// and centred. `normalize` passes the text through normalize_svg first; `postprocess` carries
// the drawing's CMYK swatches into the PDF (cmyk_postprocess.h, from the text as given here).
// False, with only `*error` set ("no <svg> root" when the text has no svg element), on failure.
bool svg_to_pdf(const std::string& svg, const std::string& base_folder, bool postprocess, bool normalize,
                std::string& pdf, svgscene::DrawStats* stats = nullptr, double* page_width = nullptr,
                double* page_height = nullptr, std::int32_t* rewritten = nullptr, std::string* error = nullptr);

// A parsed drawing (borrowed; not used elsewhere during the call) as one PDF page per
// rectangle, each page clipped to its rectangle. False with `*error` for no pages ("no pages
// to export"), a page not above 0 in width or height ("a page has a non-positive size") or a
// PDF that could not be made; `pdf` is then untouched.
bool pages_to_pdf(const svgscene::ParseResult& drawing, const std::vector<ExportPage>& pages,
                  const std::string& base_folder, std::string& pdf, ProgressFn progress = nullptr,
                  std::uint64_t context = 0, std::string* error = nullptr);

}  // namespace svgexport
