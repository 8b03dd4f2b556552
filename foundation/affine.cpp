/*
 * Computes the out-of-line half of the rectangle and matrix arithmetic: unions, overlaps, mapped
 * boxes, inverses and the largest stretch. The functions work on plain values and share no state,
 * so they can be called in any order. Both inverse methods pass their own singularity test first,
 * then share one adjugate helper and write the result only if it is finite.
 */
#include "foundation/affine.h"

#include <cmath>

namespace velo {

bool CornerRect::is_finite() const {
  return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
}

CornerRect CornerRect::joined(const CornerRect& o) const {
  // When both are empty this returns the receiver with its coordinates unchanged, not a zero
  // rectangle.
  if (o.is_empty()) return *this;
  if (is_empty()) return o;
  return CornerRect{std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

CornerRect CornerRect::intersected(const CornerRect& o) const {
  CornerRect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  // Disjoint inputs leave crossed or touching edges here; returning zeros gives every miss the
  // same value under ==.
  if (r.is_empty()) return CornerRect{};
  return r;
}

CornerRect CornerRect::sorted() const {
  return CornerRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

Matrix Matrix::rotate_degrees(double deg) {
  const double rad = deg * M_PI / 180.0;
  const double s = std::sin(rad), c = std::cos(rad);
  return Matrix{c, s, -s, c, 0, 0};
}

Matrix Matrix::rect_to_rect(const CornerRect& from, const CornerRect& to) {
  if (from.width() == 0 || from.height() == 0) return Matrix{0, 0, 0, 0, to.x0, to.y0};
  const double sx = to.width() / from.width(), sy = to.height() / from.height();
  // The offset cancels the scaled corner: x from 10..20 onto 0..40 gives sx = 4 and e = -40, so 20
  // maps to 40.
  return Matrix{sx, 0, 0, sy, to.x0 - from.x0 * sx, to.y0 - from.y0 * sy};
}

CornerRect Matrix::map_rect(const CornerRect& r) const {
  const Point p[4] = {map({r.x0, r.y0}), map({r.x1, r.y0}), map({r.x0, r.y1}), map({r.x1, r.y1})};
  // Seeded with a mapped corner, since a zero rectangle would pull the origin into the box.
  CornerRect out{p[0].x, p[0].y, p[0].x, p[0].y};
  for (const Point& q : p) {
    out.x0 = std::min(out.x0, q.x);
    out.y0 = std::min(out.y0, q.y);
    out.x1 = std::max(out.x1, q.x);
    out.y1 = std::max(out.y1, q.y);
  }
  return out;
}

bool Matrix::is_near_identity() const {
  constexpr double tolerance = 1e-9;
  return std::fabs(a - 1) < tolerance && std::fabs(b) < tolerance && std::fabs(c) < tolerance &&
         std::fabs(d - 1) < tolerance && std::fabs(e) < tolerance && std::fabs(f) < tolerance;
}

bool Matrix::is_finite() const {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
         std::isfinite(f);
}

bool Matrix::is_invertible() const {
  if (!is_finite()) return false;
  const double det = determinant();
  if (!std::isfinite(det) || det == 0) return false;
  // Relative test: a matrix that squashes the plane to a line within rounding is singular.
  const double scale = std::max({std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(d)});
  if (std::fabs(det) <= scale * scale * 1e-14) return false;
  const double inv = 1.0 / det;
  // A tiny determinant can still overflow the reciprocal or the inverse's translation.
  return std::isfinite(inv) && std::isfinite(inv * std::max(std::fabs(e), std::fabs(f)));
}

namespace {

// The inverse by the adjugate; the caller has ruled a zero determinant out.
Matrix adjugate_inverse(const Matrix& m) {
  const double inv = 1.0 / m.determinant();
  Matrix r{m.d * inv, -m.b * inv, -m.c * inv, m.a * inv, 0, 0};
  // Uses the linear entries already stored in r, so these must be set first.
  r.e = -(r.a * m.e + r.c * m.f);
  r.f = -(r.b * m.e + r.d * m.f);
  return r;
}

}  // namespace

bool Matrix::invert(Matrix* out) const {
  if (!is_invertible()) return false;
  const Matrix m = adjugate_inverse(*this);
  if (!m.is_finite()) return false;
  *out = m;
  return true;
}

bool Matrix::invert_absolute(Matrix* out) const {
  // Written as a negated >= so that a NaN determinant is refused too. A uniform scale of 1e-9 has
  // determinant 1e-18 and fails here, yet passes the relative test in is_invertible.
  if (!(std::fabs(determinant()) >= 1e-12)) return false;
  const Matrix m = adjugate_inverse(*this);
  if (!m.is_finite()) return false;
  *out = m;
  return true;
}

double Matrix::max_scale() const {
  // Larger singular value of [a c; b d].
  const double s1 = a * a + b * b + c * c + d * d;
  const double det = determinant();
  // Rounding can push the difference just below zero, hence the clamp. For scale(3, 2), s1 = 13
  // and det = 6 give disc = 5, and the result is sqrt(9) = 3.
  const double disc = std::sqrt(std::max(0.0, s1 * s1 - 4 * det * det));
  return std::sqrt(std::max(0.0, (s1 + disc) / 2));
}

}  // namespace velo
