// Budgets of the scene renderer. Scenes are untrusted (an SVG file, a projected PDF page);
// these keep stack and canvas state bounded without limiting any sensible document.
#pragma once

namespace svgscene::limits {

// Elements drawn inside one another (groups, nested svg, use and marker content together).
// Each level costs a few kilobytes of stack and a canvas save; deeper content is not drawn
// and counted under the tag "limit". Real documents stay far below it.
inline constexpr int kMaxDrawDepth = 256;

}  // namespace svgscene::limits
