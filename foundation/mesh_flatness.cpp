/*
 * Computes a size measure in squared units for cubic curves and 4x4 patches, using control points
 * stored as consecutive x, y pairs.
 */
#include "foundation/mesh_flatness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace svgscene {

namespace {
inline double dist2(const double* p, const double* q) {
  const double dx = p[0] - q[0], dy = p[1] - q[1];
  return dx * dx + dy * dy;
}
}  // namespace

// Evenly spaced points on a line do not give 0: with x = 0, 1, 2, 3 all four terms are 1 and the
// result is 18.
double cubicFlatness(const double* pts) {
  const double* p0 = pts;
  const double* p1 = pts + 2;
  const double* p2 = pts + 4;
  const double* p3 = pts + 6;
  const double a = 0.25 * dist2(p1, p3);
  const double b = 0.25 * dist2(p0, p2);
  const double c = dist2(p2, p3);
  const double d = dist2(p0, p1);
  // std::max drops a NaN depending on argument order; report it whichever leg it is in.
  if (std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d)) return std::numeric_limits<double>::quiet_NaN();
  return 18.0 * std::max(std::max(a, b), std::max(c, d));
}

// Curve i takes points i, i + 4, i + 8 and i + 12. A NaN returns at once because std::max(worst,
// f) would drop it.
double patchFlatness(const double* grid) {
  double worst = 0.0;
  for (int i = 0; i < 4; ++i) {
    double curve[8];
    for (int k = 0; k < 4; ++k) {
      curve[2 * k] = grid[2 * (i + 4 * k)];
      curve[2 * k + 1] = grid[2 * (i + 4 * k) + 1];
    }
    const double f = cubicFlatness(curve);
    if (std::isnan(f)) return f;
    worst = std::max(worst, f);
  }
  return worst;
}

}  // namespace svgscene
