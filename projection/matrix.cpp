/*
 * Inverts a 2×3 affine matrix by determinant and cofactors, and compares one with the identity
 * entry by entry.
 */
#include "projection/matrix.h"

#include <cmath>

namespace pdfp {

bool invert_affine(const svgscene::Mat3& m, svgscene::Mat3* out) {
  const double det = m.a * m.d - m.b * m.c;
  // Written as a negated >= so that a NaN determinant is refused too.
  if (!(std::fabs(det) >= 1e-12)) return false;
  *out = svgscene::Mat3{m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det,
                        (m.b * m.e - m.a * m.f) / det};
  return true;
}

bool is_identity(const svgscene::Mat3& m) {
  return std::fabs(m.a - 1) < 1e-9 && std::fabs(m.b) < 1e-9 && std::fabs(m.c) < 1e-9 && std::fabs(m.d - 1) < 1e-9 &&
         std::fabs(m.e) < 1e-9 && std::fabs(m.f) < 1e-9;
}

}  // namespace pdfp
