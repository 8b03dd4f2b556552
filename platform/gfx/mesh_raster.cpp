/*
 * Draws triangles with a colour at each corner into a rectangular window of a premultiplied 32-bit
 * buffer. triangle_rows tells which pixel rows a triangle covers, and raster_triangles paints the
 * listed triangles in order, clipped to the window, blending each over what is there. Both take a
 * pixel as covered by its centre, with the lower bound included and the upper excluded, so
 * triangles sharing an edge neither leave a gap nor paint a pixel twice.
 */
#include "platform/gfx/mesh_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gfx::detail {

namespace {

// x where the edge from a to b (a.y <= b.y) crosses height y. Always computed from the lower
// end, so two triangles sharing the edge find the same x on it.
double edge_x(const Point& a, const Point& b, double y) {
  // Needs a.y < b.y; the row limits in raster_triangles guarantee it for each edge it asks about.
  return a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
}

// Row of the first pixel centre at or below coordinate v (centres at n + 0.5).
int first_centre(double v) { return static_cast<int>(std::ceil(v - 0.5)); }

inline std::uint32_t to_byte(float v) {
  return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

// Both rows are inclusive. Heights 1.2 to 3.7 give rows 1 to 3; a sliver from 1.6 to 2.4 misses
// every centre and gives 2 to 1, which is empty.
void triangle_rows(const std::vector<Point>& pts, std::size_t t, int* first, int* last) {
  const Point* p = &pts[t * 3];
  const double lo = std::min({p[0].y, p[1].y, p[2].y}), hi = std::max({p[0].y, p[1].y, p[2].y});
  // The negated test also catches NaN, and the 1e9 bounds keep the conversion to int in range.
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi) || lo < -1e9 || hi > 1e9) {
    *first = 0;
    *last = -1;
    return;
  }
  *first = first_centre(lo);
  *last = first_centre(hi) - 1;
}

// Each index in `order` selects three consecutive entries of both `pts` and `cols`. `buffer`
// points at the top-left pixel of `area`, not of the whole surface.
void raster_triangles(const std::vector<Point>& pts, const std::vector<Color4f>& cols,
                      const std::vector<std::uint32_t>& order, const IRect& area, std::uint8_t* buffer, int stride) {
  for (const std::uint32_t t : order) {
    Point v[3] = {pts[t * 3], pts[t * 3 + 1], pts[t * 3 + 2]};
    Color4f c[3] = {cols[t * 3], cols[t * 3 + 1], cols[t * 3 + 2]};
    // Premultiplied colours interpolate without fringes where alpha changes.
    float pm[3][4];
    for (int k = 0; k < 3; ++k) {
      const Color4f q = c[k].clamped();
      pm[k][0] = q.r * q.a, pm[k][1] = q.g * q.a, pm[k][2] = q.b * q.a, pm[k][3] = q.a;
    }
    // Colour planes: channel(x, y) = base + dx * (x - v0.x) + dy * (y - v0.y).
    const double e1x = v[1].x - v[0].x, e1y = v[1].y - v[0].y, e2x = v[2].x - v[0].x, e2y = v[2].y - v[0].y;
    // Twice the signed area. Its sign cancels in the divisions below, so either winding works;
    // near-zero areas are skipped.
    const double det = e1x * e2y - e2x * e1y;
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) continue;
    float gx[4], gy[4];
    for (int ch = 0; ch < 4; ++ch) {
      const double d1 = pm[1][ch] - pm[0][ch], d2 = pm[2][ch] - pm[0][ch];
      gx[ch] = static_cast<float>((d1 * e2y - d2 * e1y) / det);
      gy[ch] = static_cast<float>((d2 * e1x - d1 * e2x) / det);
    }
    // Saved before the sort, which reorders v but not pm: the colour planes remain anchored at the
    // original first vertex.
    const Point origin = v[0];
    const float base[4] = {pm[0][0], pm[0][1], pm[0][2], pm[0][3]};
    // Breaking ties by x makes the order independent of how the triangle was listed.
    std::sort(v, v + 3, [](const Point& a, const Point& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
    const int row0 = std::max(area.y0, first_centre(v[0].y)), row1 = std::min(area.y1, first_centre(v[2].y));
    for (int y = row0; y < row1; ++y) {
      const double yc = y + 0.5;
      const double xa = edge_x(v[0], v[2], yc);
      // The long edge bounds one side throughout; the other side changes edge at the middle
      // vertex.
      const double xb = yc < v[1].y ? edge_x(v[0], v[1], yc) : edge_x(v[1], v[2], yc);
      const double xl = std::min(xa, xb), xr = std::max(xa, xb);
      // An edge at x = 2.5 gives 2 both as end and as start, so pixel 2 goes to the triangle on
      // the right.
      const int x0 = std::max(area.x0, first_centre(xl)), x1 = std::min(area.x1, first_centre(xr));
      if (x0 >= x1) continue;
      const double ox = x0 + 0.5 - origin.x, oy = yc - origin.y;
      float ch[4];
      for (int k = 0; k < 4; ++k) ch[k] = base[k] + static_cast<float>(gx[k] * ox + gy[k] * oy);
      auto* d = reinterpret_cast<std::uint32_t*>(buffer + static_cast<std::size_t>(y - area.y0) * stride) +
                (x0 - area.x0);
      for (int x = x0; x < x1; ++x, ++d) {
        const std::uint32_t a = to_byte(ch[3]);
        // Premultiplied channels never exceed alpha.
        const std::uint32_t r = std::min(a, to_byte(ch[0])), g = std::min(a, to_byte(ch[1])),
                            b = std::min(a, to_byte(ch[2]));
        const std::uint32_t src = a << 24 | r << 16 | g << 8 | b;
        // An opaque source, or an untouched destination, needs no blending.
        if (a == 255 || *d == 0) {
          *d = src;
        } else if (a != 0) {
          // Source-over with rounding: 128 at alpha 128 over 255 gives 128 + 32512 / 255 = 255.
          const std::uint32_t dst = *d, k = 255 - a;
          auto over = [&](int shift) {
            const std::uint32_t s = (src >> shift) & 255, t = (dst >> shift) & 255;
            return std::min<std::uint32_t>(255, s + (t * k + 127) / 255) << shift;
          };
          *d = over(24) | over(16) | over(8) | over(0);
        }
        for (int k = 0; k < 4; ++k) ch[k] += gx[k];
      }
    }
  }
}

}  // namespace gfx::detail
