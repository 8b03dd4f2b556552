// use elements (with symbols and svg targets), and markers on paths, lines, polylines and
// polygons. draw_use and draw_markers are declared in seams.h.
#pragma once

#include <vector>

#include "scene/model/outline.h"
#include "scene/render/renderer.h"

namespace svgscene {

struct MarkerVertex {
  enum class Orient { Fixed, Auto, AutoStartReverse };
  double x = 0, y = 0;
  double in_angle = 0, out_angle = 0;  // radians, atan2 in the path's y-down space
  bool has_in = false, has_out = false;
  // The marker's angle at this vertex for an automatic orientation (`fixed` for Fixed).
  double auto_angle(bool is_start, Orient kind, double fixed) const;
};

std::vector<MarkerVertex> marker_vertices(const PathData& path);
// The marker's orient at the vertex, in radians (a number is read as degrees).
double marker_orient_angle(const Node& marker, const MarkerVertex& vertex, bool is_start);
// False (nothing drawn, "limit" counted) when the marker is already being drawn.
bool draw_marker(Ctx& ctx, const Node& marker, const MarkerVertex& vertex, double angle, double stroke_width);

}  // namespace svgscene
