/*
 * Turns a meshgradient element into an RGBA image and draws that image through a shape's outline
 * or stroke. Both paint functions go through cached_mesh, which reuses a raster or has mesh_image
 * build one: build_mesh reads the elements, mesh_for_box maps the points to the box, and
 * rasterize_mesh plots them. Patches must be read in row order, because each one starts from edges
 * and corners that earlier patches left in the shared grid. Failure travels as an entry with a
 * null image and comes out as false, while a mesh cut short is drawn as far as it got and counted
 * under "limit".
 */
#include "scene/render/mesh.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/mesh_flatness.h"
#include "scene/model/numbers.h"
#include "scene/render/colour.h"
#include "scene/render/limits.h"
#include "scene/render/seams.h"
#include "scene/render/values.h"

namespace svgscene {

namespace {

// Looks at direct children only and keeps document order, which build_mesh relies on for its row,
// patch and stop indexes. The pointers lead into n.children, so the tree must not change while
// they are in use.
std::vector<const Node*> children_named(const Node& n, const char* name) {
  std::vector<const Node*> out;
  for (const Node& c : n.children)
    if (c.is_element() && local_name(c.name) == name) out.push_back(&c);
  return out;
}

Point lerp(const Point& a, const Point& b, double t) { return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
Point mid(const Point& a, const Point& b) { return Point{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }
MeshColor average(const MeshColor& a, const MeshColor& b) {
  return MeshColor{(a.r + b.r) * 0.5, (a.g + b.g) * 0.5, (a.b + b.b) * 0.5, (a.alpha + b.alpha) * 0.5};
}

// One edge of a patch's stop: its command letter and its points.
void read_edge(const Node& stop, char& command, std::vector<Point>& points) {
  // A stop with no path, or whose path starts with none of the known letters, counts as a relative
  // line. Without points it fails the mesh where build_mesh needs an end point, and gives a
  // straight edge where the end is already known.
  command = 'l';
  points.clear();
  const Attr* a = find_attr(stop, "path");
  if (!a) return;
  const std::string& t = a->value;
  size_t i = 0;
  while (i < t.size() && is_c_space(t[i])) ++i;
  if (i < t.size() && (t[i] == 'l' || t[i] == 'L' || t[i] == 'c' || t[i] == 'C')) {
    command = t[i++];
    while (i < t.size() && is_c_space(t[i])) ++i;
  }
  points = mesh_stop_points(t.substr(i));
}

// de Casteljau halves of a cubic.
void split(const Point p[4], Point a[4], Point b[4]) {
  const Point p01 = mid(p[0], p[1]), p12 = mid(p[1], p[2]), p23 = mid(p[2], p[3]);
  const Point p012 = mid(p01, p12), p123 = mid(p12, p23), m = mid(p012, p123);
  a[0] = p[0], a[1] = p01, a[2] = p012, a[3] = m;
  b[0] = m, b[1] = p123, b[2] = p23, b[3] = p[3];
}

// Rasterises by halving. Pieces whose control hull misses the raster are skipped, halving stops
// at limits::kMaxMeshDepth, and the whole raster has a budget of pieces proportional to its
// pixels, so neither far-flung nor countless patches can run on.
class MeshRaster {
 public:
  MeshRaster(uint8_t* rgba, int width, int height) : px_(rgba), w_(width), h_(height) {
    // A 100 by 100 raster gets 320,000 + 1,048,576 = 1,368,576 pieces. The constant part leaves
    // small rasters room for patches that need many halvings.
    budget_ = int64_t(width) * height * 32 + (int64_t(1) << 20);
  }
  bool exhausted() const { return budget_ <= 0; }

  // Halves the patch from top to bottom until its flatness asks for no more or the depth limit is
  // reached, then passes its top row of points to curve, which halves along the other direction.
  // The upper half is painted first, so where the halves overlap the lower one wins.
  void patch(const Point (&p)[4][4], const MeshColor& tl, const MeshColor& tr, const MeshColor& bl,
             const MeshColor& br, int depth) {
    // The piece is paid for before its hull is tested, so skipped pieces use up the budget too.
    if (!spend() || misses(&p[0][0], 16)) return;
    double grid[32];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) grid[(r * 4 + c) * 2] = p[r][c].x, grid[(r * 4 + c) * 2 + 1] = p[r][c].y;
    if (depth < limits::kMaxMeshDepth && meshNeedsSubdivision(patchFlatness(grid))) {
      Point upper[4][4], lower[4][4];
      for (int c = 0; c < 4; ++c) {
        const Point col[4] = {p[0][c], p[1][c], p[2][c], p[3][c]};
        Point a[4], b[4];
        split(col, a, b);
        for (int r = 0; r < 4; ++r) upper[r][c] = a[r], lower[r][c] = b[r];
      }
      // The cut runs between the top and bottom corners, so its ends take the average colour of
      // each side. Both halves receive the same two values, which keeps the colour continuous
      // across the cut.
      const MeshColor left = average(tl, bl), right = average(tr, br);
      patch(upper, tl, tr, left, right, depth + 1);
      patch(lower, left, right, bl, br, depth + 1);
      return;
    }
    // Depth starts again at 0, so a curve has its own allowance of halvings whatever the patch has
    // used.
    curve(p[0], tl, tr, 0);
  }

  // Ends in single pixels: a piece that is halved no further colours just the pixel nearest its
  // start point, with its start colour. A surface without holes therefore depends on pieces being
  // halved until they are small; loosening the flatness test would leave gaps.
  void curve(const Point p[4], const MeshColor& c0, const MeshColor& c1, int depth) {
    if (!spend() || misses(p, 4)) return;
    if (depth < limits::kMaxMeshDepth && meshNeedsSubdivision(mesh_curve_metric(p))) {
      Point a[4], b[4];
      split(p, a, b);
      const MeshColor m = average(c0, c1);
      curve(a, c0, m, depth + 1);
      curve(b, m, c1, depth + 1);
      return;
    }
    const double fx = std::floor(p[0].x + 0.5), fy = std::floor(p[0].y + 0.5);
    // The test is negated so that a NaN coordinate also returns here, before the casts to size_t,
    // which are undefined for NaN and for negative whole numbers.
    if (!(fx >= 0 && fx < w_ && fy >= 0 && fy < h_)) return;
    uint8_t* d = px_ + (size_t(fy) * size_t(w_) + size_t(fx)) * 4;
    // Clamping waits until this point because stop colours may exceed 255: halfway between 300 and
    // 0 is 150, and 300 itself is written as 255.
    auto byte = [](double v) { return uint8_t(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); };
    d[0] = byte(c0.r), d[1] = byte(c0.g), d[2] = byte(c0.b), d[3] = byte(c0.alpha);
  }

 private:
  bool spend() { return budget_-- > 0; }
  // The control hull lies wholly outside the pixels a point can land on (NaN counts as outside).
  bool misses(const Point* p, int n) const {
    // A Bézier piece stays within the bounds of its control points, so bounds that miss the raster
    // rule out the whole piece. The half-pixel shifts match the rounding in curve: with w_ at 10,
    // x from -0.5 up to but not including 9.5 lands in columns 0 to 9.
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (int i = 1; i < n; ++i) {
      x0 = std::min(x0, p[i].x), x1 = std::max(x1, p[i].x);
      y0 = std::min(y0, p[i].y), y1 = std::max(y1, p[i].y);
    }
    return !(x1 >= -0.5 && x0 < w_ - 0.5 && y1 >= -0.5 && y0 < h_ - 0.5);
  }

  uint8_t* px_;
  int w_, h_;
  int64_t budget_;
};

// Returns the raster for this element and box, or null if the mesh can't be built. The result
// points either into the cache or at scratch, so the caller must keep scratch alive while using
// it. A node with id 0 is not cached, since the id is the key.
const MeshCacheEntry* cached_mesh(Ctx& ctx, const Node& meshgradient, const Rect& box, MeshCacheEntry& scratch) {
  const bool cacheable = ctx.mesh_cache && meshgradient.id != 0;
  if (cacheable) {
    const auto it = ctx.mesh_cache->find(meshgradient.id);
    if (it != ctx.mesh_cache->end()) {
      const Rect& b = it->second.box;
      if (std::fabs(b.x0 - box.x0) < 1e-9 && std::fabs(b.y0 - box.y0) < 1e-9 && std::fabs(b.x1 - box.x1) < 1e-9 &&
          std::fabs(b.y1 - box.y1) < 1e-9)
        return it->second.image ? &it->second : nullptr;
    }
  }
  MeshCacheEntry e = mesh_image(meshgradient, box);
  if (ctx.built) ++ctx.built->meshes;
  if (!cacheable) {
    scratch = std::move(e);
    return scratch.image ? &scratch : nullptr;
  }
  // The id alone is the key, so a raster for a new box replaces the one for the old box. An
  // element painted at two alternating sizes is rebuilt each time.
  MeshCacheEntry& stored = ctx.mesh_cache->insert_or_assign(meshgradient.id, std::move(e)).first->second;
  return stored.image ? &stored : nullptr;
}

gfx::Rect image_rect(const MeshCacheEntry& e) {
  return gfx::Rect{e.box.x0, e.box.y0, e.box.x0 + e.width / e.scale_x, e.box.y0 + e.height / e.scale_y};
}

}  // namespace

// Splits at spaces and commas, drops pieces that hold no leading number, and pairs up the rest. An
// odd last number is ignored, so "10,20 30" gives the single point (10, 20).
std::vector<Point> mesh_stop_points(const std::string& text) {
  std::vector<double> numbers;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == ',') {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != ',') ++i;
    double v = 0;
    if (leading_number(text.substr(start, i - start), v)) numbers.push_back(v);
  }
  std::vector<Point> out;
  for (size_t k = 0; k + 1 < numbers.size(); k += 2) out.push_back(Point{numbers[k], numbers[k + 1]});
  return out;
}

// Leaves rgb unwritten when it returns false, and build_mesh then keeps the corner's earlier
// colour. Values from the rgb form are not clamped here.
bool stop_rgb(const Node& stop, int rgb[3]) {
  const std::string v = value_key(attr_value(stop, "stop-color"));
  if (v.empty() || v == "inherit") return false;
  if (v[0] == '#' && (v.size() == 4 || v.size() == 7)) {
    int d[6];
    for (size_t i = 1; i < v.size(); ++i)
      if ((d[i - 1] = hex_digit_value(v[i])) < 0) return false;
    // A short digit is doubled, so f becomes 15 * 17 = 255; in the long form 80 becomes 8 * 16 + 0
    // = 128.
    for (int k = 0; k < 3; ++k) rgb[k] = v.size() == 4 ? d[k] * 17 : d[2 * k] * 16 + d[2 * k + 1];
    return true;
  }
  if (v.compare(0, 3, "rgb") != 0) return false;
  size_t i = v.find('(');
  if (i == std::string::npos || i + 1 >= v.size()) return false;
  ++i;
  int got = 0;
  int values[3] = {0, 0, 0};
  while (i < v.size() && v[i] != ')' && got < 3) {
    if (v[i] >= '0' && v[i] <= '9') {
      long n = 0;
      while (i < v.size() && v[i] >= '0' && v[i] <= '9') n = std::min(n * 10 + (v[i++] - '0'), 1000000000L);
      values[got++] = int(n);
    } else {
      ++i;
    }
  }
  if (got < 3) return false;
  for (int k = 0; k < 3; ++k) rgb[k] = values[k];
  return true;
}

double stop_alpha(const Node& stop) {
  const Attr* a = find_attr(stop, "stop-opacity");
  double v = 1;
  if (a && value_key(a->value) != "inherit") v = parse_number(a->value, 1);
  return std::floor(std::clamp(v, 0.0, 1.0) * 255 + 0.5);
}

double mesh_curve_metric(const Point p[4]) {
  const double c[8] = {p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y};
  return cubicFlatness(c);
}

void build_mesh(MeshGrid& mesh, const Node& meshgradient) {
  mesh = MeshGrid{};
  const std::vector<const Node*> rows = children_named(meshgradient, "meshrow");
  if (rows.empty()) return;
  int64_t columns = int64_t(children_named(*rows[0], "meshpatch").size());
  if (columns == 0) {
    // A first row without patches is a valid, empty mesh: it yields a fully transparent image,
    // whereas a mesh without rows fails.
    mesh.ok = true;
    return;
  }
  int64_t row_count = int64_t(rows.size());
  if (columns > limits::kMaxMeshPatches) columns = limits::kMaxMeshPatches, mesh.truncated = true;
  if (row_count * columns > limits::kMaxMeshPatches) {
    // Whole rows are dropped to fit the limit. With 300 rows of 300 patches, 65536 / 300 leaves
    // 218 rows.
    row_count = std::max<int64_t>(1, limits::kMaxMeshPatches / columns);
    mesh.truncated = true;
  }
  const int R = int(row_count), C = int(columns);
  mesh.points.assign(size_t(3 * R + 1), std::vector<Point>(size_t(3 * C + 1)));
  // Corners start with alpha 0, so one that no stop colours stays transparent.
  mesh.colours.assign(size_t(R + 1), std::vector<MeshColor>(size_t(C + 1)));
  mesh.points[0][0] = Point{parse_number(attr_value(meshgradient, "x"), 0), parse_number(attr_value(meshgradient, "y"), 0)};

  std::vector<Point> pts;
  for (int i = 0; i < R; ++i) {
    const std::vector<const Node*> patches = children_named(*rows[size_t(i)], "meshpatch");
    // The first row sets the width of the grid: extra patches in later rows are ignored, and
    // missing ones leave their slots unread.
    for (int j = 0; j < C && j < int(patches.size()); ++j) {
      auto P = [&](int r, int c) -> Point& { return mesh.points[size_t(3 * i + r)][size_t(3 * j + c)]; };
      const std::vector<const Node*> stops = children_named(*patches[size_t(j)], "stop");
      for (size_t s = 0; s < stops.size(); ++s) {
        // Edges run top, right, bottom, left. Below the first row the top edge already exists as
        // the bottom of the patch above, so the first stop there describes edge 1, the right side.
        const int k = int(i == 0 ? s : s + 1);
        const int edge = std::min(k, 3);
        static constexpr int kStart[4][2] = {{0, 0}, {0, 3}, {3, 3}, {3, 0}};
        const Point start = P(kStart[edge][0], kStart[edge][1]);
        char command = 'l';
        read_edge(*stops[s], command, pts);
        if (command == 'l' || command == 'c')
          for (Point& p : pts) p = Point{p.x + start.x, p.y + start.y};
        const bool curve = command == 'c' || command == 'C';
        // Control and end points of the edge, counted in its direction.
        static constexpr int kPoints[4][3][2] = {{{0, 1}, {0, 2}, {0, 3}},
                                                 {{1, 3}, {2, 3}, {3, 3}},
                                                 {{3, 2}, {3, 1}, {3, 0}},
                                                 {{2, 0}, {1, 0}, {0, 0}}};
        auto at = [&](int n) -> Point& { return P(kPoints[edge][n][0], kPoints[edge][n][1]); };
        // The end is read only where it is a new corner. The left edge closes at the patch's known
        // top-left corner, and from the second column on the bottom edge ends at a corner the
        // patch to the left has set.
        const bool reads_end = edge < 2 || (edge == 2 && j == 0);
        size_t need = curve ? (reads_end ? 3 : 2) : (reads_end ? 1 : 0);
        if (pts.size() < need) return;  // the whole mesh fails
        if (curve) {
          at(0) = pts[0];
          at(1) = pts[1];
          if (reads_end) at(2) = pts[2];
        } else {
          if (reads_end) at(2) = pts[0];
          const Point end = at(2);
          // Control points at the thirds make the cubic an evenly paced straight line, so lines
          // and curves share one representation.
          at(0) = lerp(start, end, 1.0 / 3);
          at(1) = lerp(start, end, 2.0 / 3);
        }
        // A stop's colour belongs to the corner where its edge starts. Except in the very first
        // patch, the first stop starts at a corner that an earlier patch owns, so its colour is
        // skipped.
        if ((i == 0 && j == 0) || s > 0) {
          int rgb[3];
          if (k < 4 && stop_rgb(*stops[s], rgb)) {
            static constexpr int kCorner[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
            mesh.colours[size_t(i + kCorner[k][0])][size_t(j + kCorner[k][1])] =
                MeshColor{double(rgb[0]), double(rgb[1]), double(rgb[2]), stop_alpha(*stops[s])};
          }
        }
      }
      auto sum = [](std::initializer_list<std::pair<double, Point>> terms) {
        Point r;
        for (const auto& [w, p] : terms) r.x += w * p.x, r.y += w * p.y;
        return Point{r.x / 9, r.y / 9};
      };
      // These are the Coons patch formulas, which derive the four inner points from the border.
      // The weights add up to 9, hence the division in sum; on an even grid with x from 0 to 3,
      // this point gets x = (6 - 6 + 3 + 9 - 3) / 9 = 1. All twelve border points must be set by
      // now.
      P(1, 1) = sum({{6, P(0, 1)}, {6, P(1, 0)}, {-4, P(0, 0)}, {-2, P(0, 3)}, {-2, P(3, 0)}, {3, P(3, 1)}, {3, P(1, 3)},
                     {-1, P(3, 3)}});
      P(1, 2) = sum({{6, P(0, 2)}, {6, P(1, 3)}, {-4, P(0, 3)}, {-2, P(0, 0)}, {-2, P(3, 3)}, {3, P(3, 2)}, {3, P(1, 0)},
                     {-1, P(3, 0)}});
      P(2, 1) = sum({{6, P(2, 0)}, {6, P(3, 1)}, {-4, P(3, 0)}, {-2, P(3, 3)}, {-2, P(0, 0)}, {3, P(2, 3)}, {3, P(0, 1)},
                     {-1, P(0, 3)}});
      P(2, 2) = sum({{6, P(2, 3)}, {6, P(3, 2)}, {-4, P(3, 3)}, {-2, P(0, 3)}, {-2, P(3, 0)}, {3, P(0, 2)}, {3, P(2, 0)},
                     {-1, P(0, 0)}});
    }
  }
  mesh.ok = true;
}

// Rejects a box without area before reading anything, because the fit and the raster both need a
// positive size.
bool mesh_for_box(const Node& meshgradient, const Rect& box, MeshGrid& mesh) {
  if (box.is_empty() || !(box.width() > 0) || !(box.height() > 0)) return false;
  build_mesh(mesh, meshgradient);
  if (!mesh.ok) return false;
  const double bw = box.width(), bh = box.height();
  auto each = [&](auto&& fn) {
    for (auto& row : mesh.points)
      for (Point& p : row) fn(p);
  };
  const bool bbox = trim(attr_value(meshgradient, "gradientUnits")) == "objectBoundingBox";
  if (bbox) {
    each([&](Point& p) { p = Point{p.x * bw, p.y * bh}; });
  } else if (!mesh.points.empty()) {
    Rect corners;
    // Every third point is a patch corner. Control points are left out of the bounds, since they
    // may lie outside the surface and would skew the fit to the box.
    for (size_t r = 0; r < mesh.points.size(); r += 3)
      for (size_t c = 0; c < mesh.points[r].size(); c += 3) corners.expand_to_point(mesh.points[r][c]);
    if (corners.width() > 0 && corners.height() > 0) {
      const double sx = bw / corners.width(), sy = bh / corners.height();
      if (!(std::fabs(sx - 1) < 1e-9 && std::fabs(sy - 1) < 1e-9 && std::fabs(corners.x0 - box.x0) < 1e-9 &&
            std::fabs(corners.y0 - box.y0) < 1e-9))
        each([&](Point& p) { p = Point{(p.x - corners.x0) * sx + box.x0, (p.y - corners.y0) * sy + box.y0}; });
    }
  }
  const std::string transform = attr_value(meshgradient, "gradientTransform");
  if (!transform.empty()) {
    const Mat3 m = parse_transform_list(transform);
    each([&](Point& p) { p = map_point(m, p); });
  }
  // Points in box units were scaled from 0 and are relative to the box already; the others still
  // carry its position.
  if (!bbox) each([&](Point& p) { p = Point{p.x - box.x0, p.y - box.y0}; });
  return true;
}

MeshCacheEntry mesh_image(const Node& meshgradient, const Rect& box) {
  MeshCacheEntry out;
  out.box = box;
  MeshGrid mesh;
  if (!mesh_for_box(meshgradient, box, mesh)) return out;
  // One pixel a user unit; beyond limits::kMaxMeshSide a side, fewer.
  auto axis = [](double extent, int& pixels, double& scale) {
    // A side of 8192 gets 4096 pixels at scale 0.5, a side of 10.2 gets 11 at scale 1, and a tiny
    // one still gets a pixel.
    if (extent > limits::kMaxMeshSide) {
      pixels = limits::kMaxMeshSide;
      scale = limits::kMaxMeshSide / extent;
    } else {
      pixels = std::max(1, int(std::ceil(extent)));
      scale = 1;
    }
  };
  axis(box.width(), out.width, out.scale_x);
  axis(box.height(), out.height, out.scale_y);
  std::vector<uint8_t> rgba(size_t(out.width) * size_t(out.height) * 4, 0);
  const bool whole = rasterize_mesh(mesh, rgba.data(), out.width, out.height, out.scale_x, out.scale_y);
  out.truncated = mesh.truncated || !whole;
  out.image = gfx::Image::adopt_rgba(out.width, out.height, std::move(rgba));
  return out;
}

bool rasterize_mesh(const MeshGrid& mesh, uint8_t* rgba, int width, int height, double scale_x, double scale_y) {
  MeshRaster raster(rgba, width, height);
  const int R = mesh.rows(), C = mesh.columns();
  // Guards the indexing below, which reads up to point row 3R; an empty grid stops here and counts
  // as complete.
  if (mesh.points.size() < size_t(3 * R + 1)) return true;
  for (int i = 0; i < R && !raster.exhausted(); ++i) {
    for (int j = 0; j < C && !raster.exhausted(); ++j) {
      Point p[4][4];
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
          const Point& q = mesh.points[size_t(3 * i + r)][size_t(3 * j + c)];
          p[r][c] = Point{q.x * scale_x, q.y * scale_y};
        }
      raster.patch(p, mesh.colours[size_t(i)][size_t(j)], mesh.colours[size_t(i)][size_t(j + 1)],
                   mesh.colours[size_t(i + 1)][size_t(j)], mesh.colours[size_t(i + 1)][size_t(j + 1)], 0);
    }
  }
  return !raster.exhausted();
}

bool Ctx::paint_mesh(const Node& meshgradient, const Rect& box, const gfx::Path& outline, double opacity) {
  MeshCacheEntry scratch;
  const MeshCacheEntry* e = cached_mesh(*this, meshgradient, box, scratch);
  if (!e) return false;
  // Counted on each paint, including those served from the cache, because the flag is stored with
  // the raster.
  if (e->truncated) stats->count("limit");
  gfx::AutoRestore restore(*canvas);
  canvas->clip_path(outline, gfx::ClipOp::Intersect, true);
  gfx::Paint paint;
  paint.alpha = float(opacity);
  canvas->draw_image_rect(e->image, gfx::Rect{0, 0, double(e->width), double(e->height)}, image_rect(*e),
                          gfx::Sampling::Linear, &paint);
  return true;
}

bool paint_mesh_stroke(Ctx& ctx, const Node& meshgradient, const Rect& box, const gfx::Path& path,
                       const gfx::Paint& stroke, double opacity) {
  MeshCacheEntry scratch;
  const MeshCacheEntry* e = cached_mesh(ctx, meshgradient, box, scratch);
  if (!e) return false;
  if (e->truncated) ctx.stats->count("limit");
  gfx::Canvas& canvas = *ctx.canvas;
  // Restoring to this count at the end closes both layers, the inner one first, so the stroke mask
  // is applied to the mesh before the result reaches the canvas.
  const int count = canvas.save_layer(gfx::LayerSpec{});
  gfx::Paint image_paint;
  image_paint.alpha = float(opacity);
  canvas.draw_image_rect(e->image, gfx::Rect{0, 0, double(e->width), double(e->height)}, image_rect(*e),
                         gfx::Sampling::Linear, &image_paint);
  // The stroke in a layer of its own composited by DstIn: the mesh stays where the stroke
  // covers it and goes everywhere else (a DstIn draw alone would leave uncovered pixels as
  // they are).
  gfx::LayerSpec keep_layer;
  keep_layer.blend = gfx::BlendMode::DstIn;
  canvas.save_layer(keep_layer);
  gfx::Paint keep = stroke;
  // DstIn multiplies the mesh by the alpha of this layer, so the stroke is drawn fully opaque and
  // without a shader. Opacity is already in the image paint and would otherwise count twice.
  keep.shader = nullptr;
  keep.color = gfx::Color4f{0, 0, 0, 1};
  keep.alpha = 1;
  canvas.draw_path(path, keep);
  canvas.restore_to_count(count);
  return true;
}

}  // namespace svgscene
