// Mesh gradients: a meshgradient's rows of bicubic patches, fitted to the painted shape's box,
// rasterised by halving into an image (one pixel a user unit, at most limits::kMaxMeshSide a
// side) that is cached per mesh element and box and drawn into the shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/canvas.h"
#include "scene/model/geometry.h"
#include "scene/model/node.h"
#include "scene/render/renderer.h"

namespace svgscene {

// r, g, b on a 0-255 scale, not clamped; alpha 0-255.
struct MeshColor {
  double r = 0, g = 0, b = 0, alpha = 0;
};

// R rows of C patches: 3R + 1 rows of 3C + 1 points (patch (i, j) owns rows 3i..3i+3 and
// columns 3j..3j+3), R + 1 rows of C + 1 corner colours.
struct MeshGrid {
  std::vector<std::vector<Point>> points;
  std::vector<std::vector<MeshColor>> colours;
  bool ok = false;
  bool truncated = false;  // rows or patches past limits::kMaxMeshPatches were dropped
  int rows() const { return colours.empty() ? 0 : int(colours.size()) - 1; }
  int columns() const { return colours.empty() ? 0 : int(colours[0].size()) - 1; }
};

void build_mesh(MeshGrid& mesh, const Node& meshgradient);
// The mesh built and mapped to coordinates relative to the box's top-left corner.
bool mesh_for_box(const Node& meshgradient, const Rect& box, MeshGrid& mesh);

// The raster of the mesh for `box` (null image on failure), as the mesh cache keeps it.
MeshCacheEntry mesh_image(const Node& meshgradient, const Rect& box);

// Paints patches in row order into `rgba` (unpremultiplied, rows of width * 4), with pixel
// coordinates = point coordinates times the scales. Later patches overwrite earlier pixels.
// False when the raster's work budget (pieces in proportion to its pixels) cut it short.
bool rasterize_mesh(const MeshGrid& mesh, uint8_t* rgba, int width, int height, double scale_x = 1, double scale_y = 1);
// 18 x the largest of |P0-P1|^2, |P2-P3|^2, |P0-P2|^2 / 4, |P1-P3|^2 / 4.
double mesh_curve_metric(const Point p[4]);

// Readers of stop elements.
std::vector<Point> mesh_stop_points(const std::string& text);
bool stop_rgb(const Node& stop, int rgb[3]);
double stop_alpha(const Node& stop);

// Paints the mesh where the stroke of `path` (by `stroke`, whose colour and shader are ignored)
// covers it: the mesh's image in a layer, the stroke over it keeping what it covers.
bool paint_mesh_stroke(Ctx& ctx, const Node& meshgradient, const Rect& box, const gfx::Path& path,
                       const gfx::Paint& stroke, double opacity);

}  // namespace svgscene
