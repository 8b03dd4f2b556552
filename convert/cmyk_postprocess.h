// CMYK swatches carried into an exported PDF: every RGB or grey colour operator of the page
// content and form XObjects whose colour equals a used swatch of the SVG source becomes a
// DeviceCMYK operator with the swatch's recipe (content_colours.h), and the file is written
// again by QPDF.
#pragma once

#include <cstdint>
#include <string>

namespace svgexport {

// The rewritten PDF, or a copy of `pdf` when the SVG uses no swatch, the PDF cannot be read,
// is encrypted, or nothing was rewritten. `*rewritten` (when given) is 0 unless the rewritten
// file is returned, then the number of operators rewritten. Never fails, never throws.
std::string postprocess_cmyk_pdf(const std::string& pdf, const std::string& svg, std::int32_t* rewritten = nullptr);

}  // namespace svgexport
