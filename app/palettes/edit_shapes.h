// Drawing helpers the editing palettes share: DIP geometry turned into gfx paths (lines,
// polylines, circles, elliptical arcs) and the one-DIP separator line.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "platform/gfx/canvas.h"
#include "platform/gfx/paint.h"

namespace veloui {

using DipPoint = std::pair<double, double>;

// A filled band from (x0, y) to (x1, y + 1 DIP), at least one device pixel high.
void separator_line(gfx::Canvas& canvas, double scale, double y, double x0, double x1, std::uint32_t color);
// The points (DIPs) as a path in pixels, closed when asked.
gfx::Path dip_polyline(double scale, std::initializer_list<DipPoint> points, bool closed = false);
void stroke_dip_line(gfx::Canvas& canvas, double scale, double x0, double y0, double x1, double y1,
                     const gfx::Paint& paint);
// An arc of the ellipse with centre (cx, cy) and radii (rx, ry), from `start` degrees sweeping
// `sweep` degrees (clockwise on the screen for positive sweeps, 0 along +x), appended to the
// path in pixels: a new contour, or continuing the current one.
void add_dip_arc(gfx::Path& path, double scale, double cx, double cy, double rx, double ry, double start, double sweep,
                 bool continue_contour = false);
void fill_dip_circle(gfx::Canvas& canvas, double scale, double cx, double cy, double r, std::uint32_t color);
void stroke_dip_circle(gfx::Canvas& canvas, double scale, double cx, double cy, double r, const gfx::Paint& paint);
// A waste bin (the trash glyph of the swatches and annotations palettes; the bookmarks palette
// draws its own) `size` DIPs high centred on (cx, cy): lid, handle, open body and, when asked, two
// ribs.
void draw_bin_glyph(gfx::Canvas& canvas, double scale, double cx, double cy, double size, std::uint32_t color,
                      bool ribs = true);
// A colour as gfx wants it.
gfx::Color4f argb_color(std::uint32_t argb);

}  // namespace veloui
