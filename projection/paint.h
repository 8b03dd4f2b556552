// Paint attributes of live elements: the PDF paint as the descriptor data-pdf-paint and the
// se: colour-space attributes (what the write-back compares and authors against), the plain SVG
// colours any renderer draws, and CSS names of PDF blend modes.
#pragma once

#include <optional>
#include <string>

#include "pdf/colour/converter.h"
#include "pdf/model/gstate.h"
#include "pdf/model/segment.h"

namespace pdfp {

// "f=<fill> s=<stroke> af=<fill alpha> as=<stroke alpha> bm=<blend>[ gs=<ExtGState>]".
std::string paint_descriptor(const pdfc::Segment& seg, bool fill_used, bool stroke_used);
// "none" when unused; "Pattern(<name>)"; else "<Space>(<c0>,<c1>...)[@<cs name>]".
std::string paint_text(const pdfc::Paint& paint, bool used);
// se:*-space, se:*-comps and (when named) se:*-cs for a used paint outside DeviceGray and
// DeviceRGB. `names` are the three attribute names of the fill or the stroke side.
void append_space_attrs(std::string& out, const pdfc::Paint& paint, bool used, const char* const names[3]);
inline constexpr const char* kFillSpaceAttrs[3] = {"se:fill-space", "se:fill-comps", "se:fill-cs"};
inline constexpr const char* kStrokeSpaceAttrs[3] = {"se:stroke-space", "se:stroke-comps", "se:stroke-cs"};

// The colour from the paint alone, by family; `approximated` tells that it is not exact.
std::string approximate_colour(const pdfc::Paint& paint, bool* approximated = nullptr);
// The process-wide converter used for CMYK.
colr::Converter& shared_converter();
// "#rrggbb" of channels in 0..1 (clamped, NaN as 0, rounded half away from zero).
std::string hex_colour(double r, double g, double b);
std::string hex_byte(double channel);
// The CSS mix-blend-mode name of a PDF blend mode; none for /Normal, /Compatible and unknown.
std::optional<std::string> css_blend_mode(const std::string& pdf_name);
// ` style="mix-blend-mode:<css>"` when the blend mode has a CSS name.
void append_blend_style(std::string& out, const std::string& pdf_name);

}  // namespace pdfp
