// Hand-over of scene outlines to the drawing layer, at the moment of drawing. Header-only so
// the scene model itself does not link the drawing layer; include it from code that does.
#pragma once

#include <vector>

#include "platform/gfx/geometry.h"
#include "scene/model/geometry.h"
#include "scene/model/outline.h"

namespace svgscene {

// The outline as a drawing-layer path with the non-zero rule (callers that need even-odd set
// it afterwards). The drawing layer has no arc verb: arcs go in as the cubics of
// arc_to_cubics, an arc whose end equals its start adds nothing.
inline gfx::Path to_gfx_path(const PathData& data) {
  gfx::Path out;
  out.set_fill_rule(gfx::FillRule::NonZero);
  Point cur{0, 0}, start{0, 0};
  std::vector<Cubic> arc;
  for (const PathCmd& c : data.cmds) {
    switch (c.type) {
      case PathCmd::move:
        out.move_to(c.pts[0].x, c.pts[0].y);
        cur = start = c.pts[0];
        break;
      case PathCmd::line:
        out.line_to(c.pts[0].x, c.pts[0].y);
        cur = c.pts[0];
        break;
      case PathCmd::quad:
        out.quad_to(c.pts[0].x, c.pts[0].y, c.pts[1].x, c.pts[1].y);
        cur = c.pts[1];
        break;
      case PathCmd::cubic:
        out.cubic_to(c.pts[0].x, c.pts[0].y, c.pts[1].x, c.pts[1].y, c.pts[2].x, c.pts[2].y);
        cur = c.pts[2];
        break;
      case PathCmd::arc:
        arc.clear();
        arc_to_cubics(cur, c.rx, c.ry, c.x_axis_rotation, c.large_arc, c.sweep, c.pts[0], arc);
        for (const Cubic& k : arc) out.cubic_to(k.p1.x, k.p1.y, k.p2.x, k.p2.y, k.p3.x, k.p3.y);
        cur = c.pts[0];
        break;
      case PathCmd::close:
        out.close();
        cur = start;
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace svgscene
