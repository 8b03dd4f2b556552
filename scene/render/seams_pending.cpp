// Stand-ins for the features built on the renderer core, each taking its "not available"
// route (see seams.h). A feature's own code replaces its stand-ins here.
#include "scene/render/seams.h"

namespace svgscene {

bool apply_filter(Ctx& ctx, const Node& element, const Rect&) {
  if (attr_is_set(element, "filter")) ctx.stats->count("filter-unresolved");
  return false;
}

}  // namespace svgscene
