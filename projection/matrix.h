// The matrix rules of the projection and the editing layers.
#pragma once

#include "scene/model/geometry.h"

namespace pdfp {

// The inverse of m; false (out untouched) when |a·d − b·c| < 1e-12 or the inverse is not finite.
inline bool invert_affine(const svgscene::Mat3& m, svgscene::Mat3* out) { return m.invert_above(1e-12, out); }
// Every entry within 1e-9 of the identity's.
inline bool is_identity(const svgscene::Mat3& m) { return m.is_near_identity(1e-9); }

}  // namespace pdfp
