// Stand-in for the text layout until it lands (see text_seam.h).
#include "scene/render/text_seam.h"

namespace svgscene {

void draw_text_element(Ctx& ctx, const Node&, const Style&, const Mat3&) { ctx.stats->count("text"); }

}  // namespace svgscene
