// Matrix helpers of the projection and the write-back.
#pragma once

#include "scene/model/geometry.h"

namespace pdfp {

// The inverse of m; false (out untouched) when |a·d − b·c| < 1e-12.
bool invert_affine(const svgscene::Mat3& m, svgscene::Mat3* out);
// Every entry within 1e-9 of the identity's.
bool is_identity(const svgscene::Mat3& m);

}  // namespace pdfp
