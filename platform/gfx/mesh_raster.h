// Internal: Gouraud-shaded triangles written straight into a premultiplied ARGB32 buffer.
//
// Cairo's mesh rasteriser treats every triangle as a Coons patch and subdivides it to pixel
// curves, which costs far more than the triangles' area: a function-based shading of 18,000
// triangles over a page took a second. Here each pixel whose centre lies in a triangle takes
// the colour interpolated at that centre (a half-open rule, so neighbours sharing an edge
// neither overlap nor leave a gap), composited over what earlier triangles left.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/geometry.h"
#include "platform/gfx/paint.h"

namespace gfx::detail {

// Triangles of `pts` (device pixels, three points each) with straight-alpha vertex colours
// `cols`, drawn into the rows and columns of `area` that `buffer` covers: pixel (x, y) of the
// device is buffer[(y - area.y0) * stride + (x - area.x0) * 4]. `order` lists the triangles to
// draw, in drawing order.
void raster_triangles(const std::vector<Point>& pts, const std::vector<Color4f>& cols,
                      const std::vector<std::uint32_t>& order, const IRect& area, std::uint8_t* buffer, int stride);

// First and last device row (inclusive) whose pixel centres triangle `t` can reach; empty when
// last < first.
void triangle_rows(const std::vector<Point>& pts, std::size_t t, int* first, int* last);

}  // namespace gfx::detail
