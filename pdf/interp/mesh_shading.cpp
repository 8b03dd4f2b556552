/*
 * Turns the bit-packed data of a mesh shading into a flat list of coloured triangles. The shading
 * dictionary is first checked and copied into MeshParams, whose ranges the later code relies on
 * without testing them again. A Reader then walks the data once in the layout for the shading
 * type, scaling raw fields through the decode array and asking the caller's callback for colours.
 * Positions and colours are appended in step, three entries a triangle. Data that ends early stops
 * the walk, and triangles already appended stay.
 */
#include "pdf/interp/mesh_shading.h"

#include <array>
#include <algorithm>
#include <cmath>

#include "pdf/interp/function.h"
#include "pdf/interp/limits.h"
#include "pdf/interp/shading_limits.h"

namespace pdfi {

namespace sl = shading_limits;

// Takes bits from the top of each byte down: with pos_ at 3 in a byte 0xB4 (10110100), read(4)
// gives 1010, that is 10, and leaves pos_ at 7. Running out of data returns the bits gathered so
// far, so a result counts only after overrun() has been checked.
std::uint32_t MeshBitReader::read(int n) {
  if (n <= 0) return 0;
  std::uint32_t v = 0;
  for (int i = 0; i < n && i < 32; ++i) {
    const std::uint64_t byte = pos_ >> 3;
    if (byte >= size_) {
      overrun_ = true;
      return v;
    }
    const int bit = (data_[byte] >> (7 - static_cast<int>(pos_ & 7))) & 1;
    v = (v << 1) | static_cast<std::uint32_t>(bit);
    ++pos_;
  }
  return v;
}

namespace {

// A missing or non-integer entry becomes 0, which the range checks in read_mesh_params refuse
// where the entry is needed. Clamping comes before the narrowing to int, so a huge value cannot
// wrap into the accepted range.
int clamped_int_key(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle v = dict.getKey(key);
  if (!v.isInteger()) return 0;
  const long long x = v.getIntValue();
  return x < -1000000 ? -1000000 : x > 1000000 ? 1000000 : static_cast<int>(x);
}

// Maps 0 to lo and the all-ones value to hi: 8 bits, r = 51 and a range of 0 to 10 give 2. Needs
// bits of at least 1, since 0 would make the divisor zero.
double decode_field(std::uint32_t r, int bits, double lo, double hi) {
  const double div = bits >= 32 ? 4294967295.0 : static_cast<double>((std::uint64_t{1} << bits) - 1);
  return lo + static_cast<double>(r) * (hi - lo) / div;
}

struct Vertex {
  gfx::Point p;
  gfx::Color4f c;
  double t = 0;  // the parameter, with a function
};

constexpr int kMaxParamSplits = 4;  // 4^4 = 256 pieces a triangle at most

class Reader {
 public:
  Reader(const MeshParams& prm, const std::uint8_t* data, std::size_t size, const MeshColourFn& colour,
         MeshTriangles* out)
      : prm_(prm), bits_(data, size), colour_(colour), out_(out), values_(static_cast<std::size_t>(prm.n)) {}

  MeshBitReader& bits() { return bits_; }

  // Both fields are read before the overrun test, and *p is written only when both were complete.
  bool read_point(gfx::Point* p) {
    const std::uint32_t rx = bits_.read(prm_.bits_coord);
    const std::uint32_t ry = bits_.read(prm_.bits_coord);
    if (bits_.overrun()) return false;
    p->x = static_cast<float>(decode_field(rx, prm_.bits_coord, prm_.decode[0], prm_.decode[1]));
    p->y = static_cast<float>(decode_field(ry, prm_.bits_coord, prm_.decode[2], prm_.decode[3]));
    return true;
  }

  // Every value field of the vertex is read, so the next vertex starts where the data has it.
  bool read_values(double* v) {
    for (int i = 0; i < prm_.n; ++i) {
      const std::uint32_t r = bits_.read(prm_.bits_comp);
      // The first four decode entries belong to x and y, so the pair for value i starts at 4 + 2i;
      // the third value uses entries 8 and 9.
      v[i] = decode_field(r, prm_.bits_comp, prm_.decode[4 + 2 * static_cast<std::size_t>(i)],
                          prm_.decode[5 + 2 * static_cast<std::size_t>(i)]);
    }
    return !bits_.overrun();
  }

  // Counts each call to the callback over the whole mesh, edge splits and patch grids included.
  // The call past the budget is refused, sets colour_budget_hit and leaves *c unwritten.
  bool colour_of(const double* v, gfx::Color4f* c) {
    if (++colours_ > sl::kMaxMeshColours) {
      out_->colour_budget_hit = true;
      return false;
    }
    *c = colour_(v, prm_.n);
    return true;
  }

  bool read_vertex(Vertex* vx) {
    if (!read_point(&vx->p)) return false;
    if (!read_values(values_.data())) return false;
    vx->t = values_[0];
    return colour_of(values_.data(), &vx->c);
  }

  void emit(const Vertex& a, const Vertex& b, const Vertex& c) { emit_split(a, b, c, 0); }

  // Splits a triangle into four at its edge midpoints while its parameter spread exceeds t_step,
  // so the colours follow the function instead of a straight blend between corners. With t of 0, 0
  // and 1 and a t_step of 0.25, the spread falls to 0.5, then to 0.25, and 16 triangles come out.
  void emit_split(const Vertex& a, const Vertex& b, const Vertex& c, int level) {
    // Tested for three vertices at once, so the list always ends on a whole triangle.
    if (out_->positions.size() + 3 > sl::kMaxTriangleVertices) return;
    if (prm_.parametric && level < kMaxParamSplits && prm_.t_step > 0 &&
        std::max({a.t, b.t, c.t}) - std::min({a.t, b.t, c.t}) > prm_.t_step) {
      Vertex ab, bc, ca;
      // Each split costs three colours; when the budget runs out here, this piece is dropped
      // rather than drawn unsplit.
      if (!midpoint(a, b, &ab) || !midpoint(b, c, &bc) || !midpoint(c, a, &ca)) return;
      emit_split(a, ab, ca, level + 1);
      emit_split(ab, b, bc, level + 1);
      emit_split(ca, bc, c, level + 1);
      emit_split(ab, bc, ca, level + 1);
      return;
    }
    out_->positions.insert(out_->positions.end(), {a.p, b.p, c.p});
    out_->colors.insert(out_->colors.end(), {a.c, b.c, c.c});
  }

  // The vertex halfway along an edge, its colour from the interpolated parameter.
  bool midpoint(const Vertex& a, const Vertex& b, Vertex* m) {
    m->p = gfx::Point{(a.p.x + b.p.x) / 2, (a.p.y + b.p.y) / 2};
    m->t = (a.t + b.t) / 2;
    // Passes one double together with prm_.n as the count, so a parametric mesh must have n = 1.
    return colour_of(&m->t, &m->c);
  }

  // A, B and C hold the last triangle, and a flag says which of its edges the next vertex joins.
  // After A B C, a vertex D with flag 1 gives B C D, and with any higher flag A C D.
  void free_form() {
    Vertex A, B, C;
    bool have_prev = false;
    while (!bits_.at_end()) {
      const std::uint32_t flag = bits_.read(prm_.bits_flag);
      if (bits_.overrun()) break;
      Vertex D;
      if (!read_vertex(&D)) break;
      // Without an earlier triangle there is no edge to share, so a nonzero flag then starts a new
      // triangle as 0 does.
      if (flag != 0 && have_prev) {
        if (flag == 1) {
          A = B;
          B = C;
          C = D;
        } else {
          B = C;
          C = D;
        }
      } else {
        Vertex E, F;
        // The second and third vertices carry flags too; they are read only to move past them.
        bits_.read(prm_.bits_flag);
        if (!read_vertex(&E)) break;
        bits_.read(prm_.bits_flag);
        if (!read_vertex(&F)) break;
        // Assigned only after all three vertices were read, so a cut-off triangle leaves nothing
        // behind.
        A = D;
        B = E;
        C = F;
        have_prev = true;
      }
      emit(A, B, C);
    }
  }

  void lattice() {
    std::vector<Vertex> v;
    while (!bits_.at_end() && v.size() < sl::kMaxLatticeVertices) {
      Vertex x;
      if (!read_vertex(&x)) break;
      v.push_back(x);
    }
    const std::size_t per = static_cast<std::size_t>(prm_.per_row);
    // Division drops an unfinished last row: 11 vertices at 4 a row make 2 rows, hence 3 cells and
    // 6 triangles. read_mesh_params keeps per_row at 2 or more, so the divisor is not zero.
    const std::size_t rows = v.size() / per;
    for (std::size_t r = 0; r + 1 < rows; ++r) {
      for (std::size_t c = 0; c + 1 < per; ++c) {
        const Vertex& a = v[r * per + c];
        const Vertex& b = v[r * per + c + 1];
        const Vertex& d = v[(r + 1) * per + c];
        const Vertex& e = v[(r + 1) * per + c + 1];
        emit(a, b, d);
        emit(d, b, e);
      }
    }
  }

  // A patch has 12 boundary points running round its outline, 4 inner ones for type 7, and 4
  // corner value sets. The previous patch is kept because a nonzero flag takes one side from it.
  void patches() {
    const bool tensor = prm_.type == 7;
    const std::size_t n = static_cast<std::size_t>(prm_.n);
    std::array<gfx::Point, 12> prev_pts{};
    std::vector<double> prev_cols(4 * n);
    bool have_prev = false;
    std::size_t count = 0;
    while (!bits_.at_end()) {
      const std::uint32_t flag = bits_.read(prm_.bits_flag);
      if (bits_.overrun()) break;
      std::array<gfx::Point, 12> pts{};
      std::array<gfx::Point, 4> inner{};
      std::vector<double> cols(4 * n);  // c1 c2 c3 c4, n values each
      int first_pt = 0, first_col = 0;
      if (flag != 0 && have_prev) {
        // Corner i is boundary point 3i, which ties the two tables together: flag 1 takes points 3
        // to 6 and the values of corners 1 and 2. The last side wraps back to point 0, and flags
        // above 3 are treated as 3.
        static constexpr int kTake[3][4] = {{3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}};
        static constexpr int kCol[3][2] = {{1, 2}, {2, 3}, {3, 0}};
        const int f = flag == 1 ? 0 : flag == 2 ? 1 : 2;
        for (int i = 0; i < 4; ++i) pts[static_cast<std::size_t>(i)] = prev_pts[static_cast<std::size_t>(kTake[f][i])];
        for (int i = 0; i < 2; ++i)
          for (std::size_t k = 0; k < n; ++k)
            cols[static_cast<std::size_t>(i) * n + k] = prev_cols[static_cast<std::size_t>(kCol[f][i]) * n + k];
        // The shared side fills points 0 to 3 and the first two corners, leaving 8 boundary points
        // and 2 value sets to read.
        first_pt = 4;
        first_col = 2;
      }
      bool ok = true;
      for (int i = first_pt; i < 12 && ok; ++i) ok = read_point(&pts[static_cast<std::size_t>(i)]);
      if (tensor)
        for (int i = 0; i < 4 && ok; ++i) ok = read_point(&inner[static_cast<std::size_t>(i)]);
      for (int i = first_col; i < 4 && ok; ++i) ok = read_values(&cols[static_cast<std::size_t>(i) * n]);
      if (!ok) break;
      if (!tessellate(pts, inner, tensor, cols)) break;
      prev_pts = pts;
      prev_cols = cols;
      have_prev = true;
      out_->patches = ++count;
      // Stops one past the limit, so a count above kMaxPatches shows that the data held more.
      if (count >= sl::kMaxPatches + 1) break;
    }
  }

 private:
  // Cubic Bézier point: the weights sum to 1, with t = 0 giving p0 and t = 1 giving p3.
  static gfx::Point bez(gfx::Point p0, gfx::Point p1, gfx::Point p2, gfx::Point p3, float t) {
    const float s = 1 - t;
    const float a = s * s * s, b = 3 * t * s * s, c = 3 * t * t * s, d = t * t * t;
    return gfx::Point{a * static_cast<float>(p0.x) + b * static_cast<float>(p1.x) + c * static_cast<float>(p2.x) +
                          d * static_cast<float>(p3.x),
                      a * static_cast<float>(p0.y) + b * static_cast<float>(p1.y) + c * static_cast<float>(p2.y) +
                          d * static_cast<float>(p3.y)};
  }

  // Cells a side for a patch: the full division, or fewer where the patch's boundary spans
  // few device pixels (about four pixels a cell, at least two cells).
  int divisions(const std::array<gfx::Point, 12>& b) const {
    if (!prm_.to_device) return sl::kPatchDivisions;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
      const gfx::Point d = prm_.to_device->map(b[i]);
      if (!std::isfinite(d.x) || !std::isfinite(d.y)) return sl::kPatchDivisions;
      // The first point seeds the box; starting from zero would stretch it to the device origin.
      x0 = i ? std::min(x0, double(d.x)) : d.x;
      x1 = i ? std::max(x1, double(d.x)) : d.x;
      y0 = i ? std::min(y0, double(d.y)) : d.y;
      y1 = i ? std::max(y1, double(d.y)) : d.y;
    }
    const double span = std::max(x1 - x0, y1 - y0);
    // A span of 50 pixels asks for 13 cells, before the upper clamp, and one of 3 pixels gets 2.
    return static_cast<int>(std::clamp(std::ceil(span / 4), 2.0, double(sl::kPatchDivisions)));
  }

  // False once the colour budget is spent.
  bool tessellate(const std::array<gfx::Point, 12>& b, const std::array<gfx::Point, 4>& in, bool tensor,
                  const std::vector<double>& cols) {
    const int D = divisions(b), G = D + 1;
    const std::size_t per_patch = static_cast<std::size_t>(D) * D * 6;
    // Returning true lets later patches still take a side from this one, and testing first spends
    // no colours on it.
    if (out_->positions.size() + per_patch > sl::kMaxPatchVertices) return true;  // read, not kept
    // p(i, j): row i, column j.
    gfx::Point p[4][4];
    // The outline runs along row 0, down column 3, back along row 3 and up column 0.
    p[0][0] = b[0]; p[0][1] = b[1]; p[0][2] = b[2]; p[0][3] = b[3];
    p[1][3] = b[4]; p[2][3] = b[5]; p[3][3] = b[6]; p[3][2] = b[7];
    p[3][1] = b[8]; p[3][0] = b[9]; p[2][0] = b[10]; p[1][0] = b[11];
    if (tensor) {
      p[1][1] = in[0]; p[1][2] = in[1]; p[2][2] = in[2]; p[2][1] = in[3];
    }
    const std::size_t n = static_cast<std::size_t>(prm_.n);
    std::vector<Vertex> grid(static_cast<std::size_t>(G * G));
    std::vector<double> v(n);
    for (int j = 0; j < G; ++j) {
      const float fv = static_cast<float>(j) / D;
      for (int k = 0; k < G; ++k) {
        const float fu = static_cast<float>(k) / D;
        gfx::Point s;
        if (tensor) {
          // Each column is reduced to a point at fv, and the four points form the curve evaluated
          // at fu.
          gfx::Point q[4];
          for (int c = 0; c < 4; ++c) q[c] = bez(p[0][c], p[1][c], p[2][c], p[3][c], fv);
          s = bez(q[0], q[1], q[2], q[3], fu);
        } else {
          const gfx::Point top = bez(p[0][0], p[0][1], p[0][2], p[0][3], fu);
          const gfx::Point bot = bez(p[3][0], p[3][1], p[3][2], p[3][3], fu);
          const gfx::Point lef = bez(p[0][0], p[1][0], p[2][0], p[3][0], fv);
          const gfx::Point rig = bez(p[0][3], p[1][3], p[2][3], p[3][3], fv);
          auto f = [](double x) { return static_cast<float>(x); };
          const float u = fu, w = fv;
          // The bilinear blend of the corners is subtracted below because the two side blends each
          // include it. At u = w = 0, top and left both give p[0][0], and taking it away once
          // leaves that corner.
          const float cx = (1 - u) * (1 - w) * f(p[0][0].x) + u * (1 - w) * f(p[0][3].x) + (1 - u) * w * f(p[3][0].x) +
                           u * w * f(p[3][3].x);
          const float cy = (1 - u) * (1 - w) * f(p[0][0].y) + u * (1 - w) * f(p[0][3].y) + (1 - u) * w * f(p[3][0].y) +
                           u * w * f(p[3][3].y);
          s.x = (1 - w) * f(top.x) + w * f(bot.x) + (1 - u) * f(lef.x) + u * f(rig.x) - cx;
          s.y = (1 - w) * f(top.y) + w * f(bot.y) + (1 - u) * f(lef.y) + u * f(rig.y) - cy;
        }
        const double du = static_cast<double>(k) / D, dv = static_cast<double>(j) / D;
        for (std::size_t i = 0; i < n; ++i) {
          const double c1 = cols[i], c2 = cols[n + i], c3 = cols[2 * n + i], c4 = cols[3 * n + i];
          // Values are blended before the colour lookup, so a function is evaluated at each grid
          // point. Corner values 0, 1, 3, 2 at du = 0.5 and dv = 0.25 give a = 0.5, bb = 2.5 and
          // the result 1.
          const double a = c1 + (c2 - c1) * du, bb = c4 + (c3 - c4) * du;
          v[i] = a + (bb - a) * dv;
        }
        Vertex& vx = grid[static_cast<std::size_t>(j * G + k)];
        vx.p = s;
        if (!colour_of(v.data(), &vx.c)) return false;
      }
    }
    for (int j = 0; j < D; ++j) {
      for (int k = 0; k < D; ++k) {
        const std::size_t w = static_cast<std::size_t>(j * G + k);
        // Two triangles share the diagonal from w to w + G + 1. With D = 2 the row stride G is 3,
        // so the first cell uses 0, 1, 4 and 0, 4, 3.
        for (std::size_t idx : {w, w + 1, w + G + 1, w, w + G + 1, w + G}) {
          out_->positions.push_back(grid[idx].p);
          out_->colors.push_back(grid[idx].c);
        }
      }
    }
    return true;
  }

  // This and colour_ are references, so the caller's objects must outlive the Reader.
  const MeshParams& prm_;
  MeshBitReader bits_;
  const MeshColourFn& colour_;
  MeshTriangles* out_;
  std::vector<double> values_;
  std::size_t colours_ = 0;
};

}  // namespace

// On failure *out is untouched. On success it is replaced whole, so parametric, t_step and
// to_device, which are not read here, must be set afterwards.
bool read_mesh_params(QPDFObjectHandle dict, int type, int n, MeshParams* out) {
  if (!out || !dict.isDictionary()) return false;
  if (n < 1 || static_cast<std::size_t>(n) > limits::kMaxColorComponents) return false;
  MeshParams p;
  p.type = type;
  p.n = n;
  p.bits_coord = clamped_int_key(dict, "/BitsPerCoordinate");
  p.bits_comp = clamped_int_key(dict, "/BitsPerComponent");
  p.bits_flag = clamped_int_key(dict, "/BitsPerFlag");
  p.per_row = clamped_int_key(dict, "/VerticesPerRow");
  p.decode = number_array(dict.getKey("/Decode"));
  if (p.bits_coord < 1 || p.bits_coord > 32) return false;
  if (p.bits_comp < 1 || p.bits_comp > 16) return false;
  // Two pairs for the coordinates and one for each value: n = 3 needs 10 entries.
  if (p.decode.size() < 2 * static_cast<std::size_t>(n) + 4) return false;
  if (type == 5) {
    if (p.per_row < 2) return false;
  } else {
    // Flags wider than 32 bits cannot be read as one value.
    if (p.bits_flag < 1 || p.bits_flag > 32) return false;
  }
  *out = std::move(p);
  return true;
}

// Expects params that passed read_mesh_params: field widths of at least 1 also ensure that the
// reading loops advance. Triangles are added to what *out already holds, and an unknown type adds
// none.
void build_mesh(const MeshParams& params, const std::uint8_t* data, std::size_t size, const MeshColourFn& colour,
                MeshTriangles* out) {
  if (!out || !data || !colour) return;
  Reader r(params, data, size, colour, out);
  switch (params.type) {
    case 4: r.free_form(); break;
    case 5: r.lattice(); break;
    case 6:
    case 7: r.patches(); break;
    default: break;
  }
}

}  // namespace pdfi
