// Size measure of a cubic Bezier piece, used when mesh gradients are rasterised by halving.
#pragma once

namespace svgscene {

// A piece (or patch) measuring more than this is halved again; at or below it, it is small
// enough to be written as one pixel.
inline constexpr double kMeshFlatnessThreshold = 2.0;

// 18 x the largest of: a quarter of |P1-P3|^2 and of |P0-P2|^2, |P2-P3|^2 and |P0-P1|^2.
// `points` holds P0..P3 as x, y pairs (8 doubles). Pure; NaN when any coordinate is NaN.
double cubicFlatness(const double* points);

// The largest cubicFlatness of the four curves through a patch's 4 x 4 control grid (points
// i, i+4, i+8, i+12 for i = 0..3; `grid` holds the 16 points row by row as x, y pairs).
double patchFlatness(const double* grid);

// Whether a piece with this measure is halved again. NaN is not greater than the threshold, so a
// degenerate piece stops. An infinite coordinate measures infinite at every depth: callers that
// halve recursively cap their depth.
inline bool meshNeedsSubdivision(double flatness) { return flatness > kMeshFlatnessThreshold; }

}  // namespace svgscene
