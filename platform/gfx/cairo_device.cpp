#include "platform/gfx/cairo_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/gfx/canvas.h"
#include "platform/gfx/glyph_cache.h"
#include "platform/gfx/limits.h"
#include "platform/gfx/mesh_raster.h"
#include "platform/gfx/picture.h"

namespace gfx::detail {

// -- Internal records

struct CairoDevice::ClipEntry {
  Path path;
  Matrix m;  // pre_ applied
  ClipOp op = ClipOp::Intersect;
  bool aa = true;
  // Raster: a non-zero difference clip is not given to Cairo (which cannot express it); draws
  // under it are composited through coverage that the path's own coverage is taken out of.
  bool deferred = false;
  // An intersecting rectangle on whole device pixels (then `pixels` holds it).
  bool pixel_rect = false;
  IRect pixels;
  // An intersecting rectangle on any device coordinates: `inside` holds the pixels it covers
  // wholly, which draws inside it leave as they would be unclipped.
  bool rect = false;
  IRect inside;
};

struct CairoDevice::Layer {
  cairo_surface_t* surf = nullptr;  // raster pixels of this layer (owned when `owned`)
  cairo_t* cr = nullptr;            // owned when `owned`
  IRect bounds;                     // device pixels the surface covers
  bool owned = false;
  bool passthrough = false;  // draws go to the parent (pixel budget, PDF group, empty layer)
  bool group = false;        // PDF: a Cairo group was pushed
  bool dead = false;         // empty layer: draws are dropped
  bool failed = false;
  LayerSpec spec;
  Matrix m;                           // canvas matrix at save_layer (no pre_)
  cairo_surface_t* initial = nullptr; // knockout: the layer's starting pixels
  std::int64_t pixels = 0;
  std::size_t clips_at_begin = 0;  // clip entries in force when the layer began
  // A filter layer with room beyond the clip: what it draws is not clipped by the clips in
  // force when it began (the filter needs it); they apply when it is composited.
  bool unclipped = false;
  std::size_t marks_at_begin = 0;  // saves open when the layer began
};

// A PDF layer drawn by a raster stand-in.
struct CairoDevice::Fallback {
  std::unique_ptr<CairoDevice> dev;
  cairo_surface_t* surf = nullptr;
  IRect pix;     // stand-in pixels (device space scaled by k)
  Rect area;     // PDF device area it covers
  double k = 1;
  int depth = 0;
  LayerSpec spec;
};

// What one draw covers: a path filled or stroked, or the whole clip; optionally through an
// A8 image mask (stencil images).
struct CairoDevice::Prim {
  enum class Kind { Fill, Stroke, PaintAll } kind = Kind::Fill;
  const Path* path = nullptr;
  Stroke stroke;
  bool aa = true;
  bool hairline = false;
  double hairline_width = 1;  // device pixels of the round hairline pen
  Matrix pen;                 // the matrix the stroke's pen is mapped by (user -> device)
  cairo_pattern_t* mask = nullptr;  // user-space A8 pattern (stencil image)
  Rect device_bounds;               // conservative, device pixels; empty for PaintAll
};

namespace {

constexpr double kGuard = limits::kMaxDeviceCoordinate;

thread_local int t_nested_pictures = 0;

cairo_matrix_t to_cairo(const Matrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.a, m.b, m.c, m.d, m.e, m.f);
  return c;
}

void set_ctm(cairo_t* cr, const Matrix& m) {
  cairo_matrix_t c = to_cairo(m);
  cairo_set_matrix(cr, &c);
}

cairo_operator_t cairo_op(BlendMode b) {
  switch (b) {
    case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Src: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::Dst: return CAIRO_OPERATOR_DEST;
    case BlendMode::SrcOver: return CAIRO_OPERATOR_OVER;
    case BlendMode::DstOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::SrcIn: return CAIRO_OPERATOR_IN;
    case BlendMode::DstIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::SrcOut: return CAIRO_OPERATOR_OUT;
    case BlendMode::DstOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::SrcATop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::DstATop: return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::Xor: return CAIRO_OPERATOR_XOR;
    case BlendMode::Plus: return CAIRO_OPERATOR_ADD;
    case BlendMode::Modulate: return CAIRO_OPERATOR_MULTIPLY;  // only where we cannot composite it
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
  }
  return CAIRO_OPERATOR_OVER;
}

// Cairo applies these outside the drawn shape too; we composite them through coverage.
bool unbounded(BlendMode b) {
  return b == BlendMode::SrcIn || b == BlendMode::DstIn || b == BlendMode::SrcOut || b == BlendMode::DstATop;
}

cairo_filter_t cairo_filter(Sampling s) {
  switch (s) {
    case Sampling::Nearest: return CAIRO_FILTER_NEAREST;
    case Sampling::Linear: return CAIRO_FILTER_BILINEAR;
    case Sampling::High: return CAIRO_FILTER_GOOD;
  }
  return CAIRO_FILTER_BILINEAR;
}

cairo_extend_t cairo_extend(Extend e) {
  switch (e) {
    case Extend::None: return CAIRO_EXTEND_NONE;
    case Extend::Pad: return CAIRO_EXTEND_PAD;
    case Extend::Repeat: return CAIRO_EXTEND_REPEAT;
    case Extend::Reflect: return CAIRO_EXTEND_REFLECT;
  }
  return CAIRO_EXTEND_NONE;
}

void append_path(cairo_t* cr, const Path& p) {
  const auto& pts = p.points();
  std::size_t i = 0;
  Point cur{};
  for (Verb v : p.verbs()) {
    switch (v) {
      case Verb::Move: cur = pts[i++]; cairo_move_to(cr, cur.x, cur.y); break;
      case Verb::Line: cur = pts[i++]; cairo_line_to(cr, cur.x, cur.y); break;
      case Verb::Quad: {
        const Point q = pts[i], e = pts[i + 1];
        i += 2;
        cairo_curve_to(cr, cur.x + 2.0 / 3 * (q.x - cur.x), cur.y + 2.0 / 3 * (q.y - cur.y),
                       e.x + 2.0 / 3 * (q.x - e.x), e.y + 2.0 / 3 * (q.y - e.y), e.x, e.y);
        cur = e;
        break;
      }
      case Verb::Cubic:
        cairo_curve_to(cr, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
        cur = pts[i + 2];
        i += 3;
        break;
      case Verb::Close: cairo_close_path(cr); break;
    }
  }
}

// Sutherland-Hodgman against one axis-aligned half plane; keeps winding inside the rectangle.
std::vector<Point> clip_polygon(const std::vector<Point>& in, double lim) {
  std::vector<Point> poly = in;
  for (int edge = 0; edge < 4 && !poly.empty(); ++edge) {
    auto inside = [&](const Point& p) {
      switch (edge) {
        case 0: return p.x >= -lim;
        case 1: return p.x <= lim;
        case 2: return p.y >= -lim;
        default: return p.y <= lim;
      }
    };
    auto cross = [&](const Point& a, const Point& b) {
      double t;
      switch (edge) {
        case 0: t = (-lim - a.x) / (b.x - a.x); break;
        case 1: t = (lim - a.x) / (b.x - a.x); break;
        case 2: t = (-lim - a.y) / (b.y - a.y); break;
        default: t = (lim - a.y) / (b.y - a.y); break;
      }
      return Point{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    };
    std::vector<Point> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const Point& a = poly[i];
      const Point& b = poly[(i + 1) % poly.size()];
      const bool ia = inside(a), ib = inside(b);
      if (ia) out.push_back(a);
      if (ia != ib) out.push_back(cross(a, b));
    }
    poly.swap(out);
  }
  return poly;
}

// Liang-Barsky: the part of segment a-b inside the square; false when none.
bool clip_segment(Point& a, Point& b, double lim) {
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x + lim, lim - a.x, a.y + lim, lim - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  const Point a0 = a;
  a = Point{a0.x + t0 * dx, a0.y + t0 * dy};
  b = Point{a0.x + t1 * dx, a0.y + t1 * dy};
  return true;
}

// Geometry whose device coordinates leave Cairo's fixed-point range is clipped in device space
// and mapped back; `out` receives it. Returns false when nothing remains.
bool guard_path(const Path& p, const Matrix& m, bool stroke, double pad, Path* out, const Path** use) {
  const Rect db = m.map_rect(p.bounds()).outset(pad);
  if (db.is_finite() && db.x0 > -kGuard && db.y0 > -kGuard && db.x1 < kGuard && db.y1 < kGuard) {
    *use = &p;
    return true;
  }
  Matrix inv;
  if (!m.invert(&inv)) return false;
  const Path dev = p.transformed(m).flattened(0.25);
  const double lim = kGuard / 2;
  Path clipped;
  const auto& pts = dev.points();
  std::size_t i = 0;
  std::vector<Point> contour;
  bool closed = false;
  auto flush = [&]() {
    if (contour.size() >= 2) {
      if (!stroke) {
        std::vector<Point> poly = clip_polygon(contour, lim);
        if (poly.size() >= 3) {
          clipped.move_to(poly[0].x, poly[0].y);
          for (std::size_t k = 1; k < poly.size(); ++k) clipped.line_to(poly[k].x, poly[k].y);
          clipped.close();
        }
      } else {
        const std::size_t n = contour.size();
        const std::size_t segs = closed ? n : n - 1;
        bool pen = false;
        for (std::size_t k = 0; k < segs; ++k) {
          Point a = contour[k], b = contour[(k + 1) % n];
          const bool a_inside = std::fabs(a.x) <= lim && std::fabs(a.y) <= lim;
          if (!clip_segment(a, b, lim)) {
            pen = false;
            continue;
          }
          if (!pen || !a_inside) clipped.move_to(a.x, a.y);
          clipped.line_to(b.x, b.y);
          pen = std::fabs(b.x) < lim && std::fabs(b.y) < lim;
        }
      }
    }
    contour.clear();
    closed = false;
  };
  for (Verb v : dev.verbs()) {
    if (v == Verb::Move) {
      flush();
      contour.push_back(pts[i++]);
    } else if (v == Verb::Line) {
      contour.push_back(pts[i++]);
    } else if (v == Verb::Close) {
      closed = true;
      flush();
    }
  }
  flush();
  *out = clipped.transformed(inv);
  out->set_fill_rule(p.fill_rule());
  *use = out;
  return !out->is_empty();
}

cairo_surface_t* new_surface(cairo_format_t f, const IRect& r) {
  cairo_surface_t* s = cairo_image_surface_create(f, std::max(1, r.width()), std::max(1, r.height()));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

// A pattern showing the pixels of `s` (its reference taken over) with their top-left corner at
// device pixel (x0, y0), unfiltered: for sources set under the identity matrix.
cairo_pattern_t* device_pixels_pattern(cairo_surface_t* s, int x0, int y0) {
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(s);
  cairo_surface_destroy(s);
  const cairo_matrix_t to_pixels{1, 0, 0, 1, double(-x0), double(-y0)};
  cairo_pattern_set_matrix(pat, &to_pixels);
  cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
  return pat;
}

// The device rectangle `r` as a path in the space that `inv` maps device points into.
Path device_rect_path(const Rect& r, const Matrix& inv) {
  Path rect;
  const Point c0 = inv.map({r.x0, r.y0}), c1 = inv.map({r.x1, r.y0}), c2 = inv.map({r.x1, r.y1}),
              c3 = inv.map({r.x0, r.y1});
  rect.move_to(c0.x, c0.y);
  rect.line_to(c1.x, c1.y);
  rect.line_to(c2.x, c2.y);
  rect.line_to(c3.x, c3.y);
  rect.close();
  return rect;
}

// Copies the pixels of `from` (covering device rect `fr`) inside `area` into `to` (covering `tr`).
void copy_pixels(cairo_surface_t* from, const IRect& fr, cairo_surface_t* to, const IRect& tr, const IRect& area) {
  const IRect a = area.intersected(fr).intersected(tr);
  if (a.is_empty()) return;
  cairo_surface_flush(from);
  cairo_surface_flush(to);
  const std::uint8_t* src = cairo_image_surface_get_data(from);
  std::uint8_t* dst = cairo_image_surface_get_data(to);
  if (!src || !dst) return;
  const int ss = cairo_image_surface_get_stride(from), ds = cairo_image_surface_get_stride(to);
  for (int y = a.y0; y < a.y1; ++y)
    std::memcpy(dst + std::size_t(y - tr.y0) * ds + std::size_t(a.x0 - tr.x0) * 4,
                src + std::size_t(y - fr.y0) * ss + std::size_t(a.x0 - fr.x0) * 4, std::size_t(a.width()) * 4);
  cairo_surface_mark_dirty(to);
}

void release_jpeg_source(void* closure) { delete static_cast<std::shared_ptr<const std::string>*>(closure); }

cairo_surface_t* reduced_image_surface(const Image& img, int k, bool pick, const IRect& blocks);

cairo_surface_t* image_surface(const Image& img) {
  // Grey bytes are expanded into a surface of their own, which Cairo may keep.
  if (img.is_grey()) return reduced_image_surface(img, 1, true, IRect{0, 0, img.draw_width(), img.draw_height()});
  const cairo_format_t f = img.is_alpha_only() ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32;
  // The image never changes and Cairo only reads a source: the const_cast is safe.
  cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(img.draw_pixels()), f,
                                                           img.draw_width(), img.draw_height(), img.draw_stride());
  // PDF output embeds the image's own JPEG file, when it has one, instead of its pixels; the
  // raster backend ignores it. Cairo may keep the surface past this call: it holds the file.
  if (const std::string* jpeg = img.jpeg_source(); jpeg && cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    auto* keep = new std::shared_ptr<const std::string>(img.jpeg_source_handle());
    if (cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(jpeg->data()),
                                    jpeg->size(), release_jpeg_source, keep) != CAIRO_STATUS_SUCCESS)
      delete keep;
  }
  return s;
}

// Cairo hands surface patterns to pixman as 16.16 fixed-point transforms and fails for good
// when device->pattern translations leave that range. Repeating patterns are shifted by whole
// periods (exact); others far away are pulled in (hostile input only) or dropped when unextended.
bool fit_surface_transform(Matrix* d, Extend ex, double w, double h) {
  if (!d->is_finite()) return false;
  constexpr double kLim = 8192;
  auto fit = [&](double& t, double period) {
    if (std::fabs(t) <= kLim) return true;
    if (ex == Extend::Repeat) {
      t = std::fmod(t, period);
      return true;
    }
    if (ex == Extend::Reflect) {
      t = std::fmod(t, 2 * period);  // within one mirrored pair, then centred
      if (t > period) t -= 2 * period;
      if (t < -period) t += 2 * period;
      return true;
    }
    if (ex == Extend::None) return false;
    t = std::clamp(t, -kLim, kLim);
    return true;
  };
  return fit(d->e, w) && fit(d->f, h);
}

// Gradient parameter of shader-space point p (sweep: degrees from the start angle over the
// span; radial: the larger t whose circle passes through p, as PDF and Cairo pick it). False
// where the gradient paints nothing.
bool gradient_t(const Shader& sh, Point p, double* t) {
  switch (sh.kind()) {
    case Shader::Kind::Linear: {
      const double dx = sh.p1().x - sh.p0().x, dy = sh.p1().y - sh.p0().y;
      const double len2 = dx * dx + dy * dy;
      if (!(len2 > 0) || !std::isfinite(len2)) return false;
      *t = ((p.x - sh.p0().x) * dx + (p.y - sh.p0().y) * dy) / len2;
      return std::isfinite(*t);
    }
    case Shader::Kind::Sweep: {
      double ang = std::atan2(p.y - sh.p0().y, p.x - sh.p0().x) * 180.0 / M_PI;
      if (ang < 0) ang += 360;
      *t = (ang - sh.r0()) / (sh.r1() - sh.r0());
      return std::isfinite(*t);
    }
    case Shader::Kind::Radial: {
      const double dcx = sh.p1().x - sh.p0().x, dcy = sh.p1().y - sh.p0().y, dr = sh.r1() - sh.r0();
      const double px = p.x - sh.p0().x, py = p.y - sh.p0().y, r0 = sh.r0();
      const double a = dcx * dcx + dcy * dcy - dr * dr;
      const double b = px * dcx + py * dcy + r0 * dr;
      const double c = px * px + py * py - r0 * r0;
      auto usable = [&](double v) {
        return std::isfinite(v) && r0 + v * dr >= 0 && !(v > 1 && sh.extend_end() == Extend::None) &&
               !(v < 0 && sh.extend_start() == Extend::None);
      };
      if (std::fabs(a) < 1e-12) {
        if (b == 0) return false;
        *t = c / (2 * b);
        return usable(*t);
      }
      const double disc = b * b - a * c;
      if (disc < 0) return false;
      const double sq = std::sqrt(disc);
      const double t1 = (b + sq) / a, t2 = (b - sq) / a;
      const double hi = std::max(t1, t2), lo = std::min(t1, t2);
      if (usable(hi)) *t = hi;
      else if (usable(lo)) *t = lo;
      else return false;
      return true;
    }
    default: return false;
  }
}

// Pixman takes gradients in 16.16 fixed point: geometry or transforms beyond that range are
// computed per pixel instead.
bool gradient_fits_pixman(const Shader& sh, const Matrix& m) {
  Matrix d;
  if (!(m * sh.local()).invert(&d)) return false;
  constexpr double kLim = 16384;
  auto small = [&](double v) { return std::fabs(v) < kLim; };
  if (!small(d.a) || !small(d.b) || !small(d.c) || !small(d.d) || !small(d.e) || !small(d.f)) return false;
  // A device pixel must span a measurable part of the gradient: Cairo's PDF output asserts
  // on parameter boxes that collapse to a point.
  if (std::max({std::fabs(d.a), std::fabs(d.b), std::fabs(d.c), std::fabs(d.d)}) < 1e-6) return false;
  if (std::fabs(d.determinant()) < 1e-18) return false;
  if (!small(sh.p0().x) || !small(sh.p0().y) || !small(sh.p1().x) || !small(sh.p1().y)) return false;
  if (sh.kind() == Shader::Kind::Radial) return small(sh.r0()) && small(sh.r1()) && std::max(sh.r0(), sh.r1()) > 1e-3;
  return std::hypot(sh.p1().x - sh.p0().x, sh.p1().y - sh.p0().y) > 1e-3 || sh.p0() == sh.p1();
}

// Premultiplied average of an image's drawn pixels, as a solid pattern (a stand-in for an image
// shrunk below what pixman's fixed-point transforms can address).
cairo_pattern_t* average_pattern(const Image& img) {
  const std::uint8_t* px = img.draw_pixels();
  double sum[4] = {0, 0, 0, 0};
  const int w = img.draw_width(), h = img.draw_height(), stride = img.draw_stride();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (img.is_alpha_only()) {
        sum[3] += px[std::size_t(y) * stride + x];
      } else if (img.is_grey()) {
        const std::uint8_t g = px[std::size_t(y) * stride + x];
        sum[0] += g, sum[1] += g, sum[2] += g, sum[3] += 255;
      } else {
        const std::uint8_t* p = px + std::size_t(y) * stride + std::size_t(x) * 4;
        for (int c = 0; c < 4; ++c) sum[c] += p[c];
      }
    }
  const double n = double(w) * h * 255.0;
  const double a = sum[3] / n;
  if (img.is_alpha_only() || a <= 0) return cairo_pattern_create_rgba(0, 0, 0, a);
  return cairo_pattern_create_rgba(sum[2] / n / a, sum[1] / n / a, sum[0] / n / a, a);
}

// Pattern of an image mapping image pixel space by `to_user` (image pixel -> user), drawn
// under `ctm`. Null when nothing would show.
// The image's draw pixels averaged (or, for nearest sampling, picked) over blocks of k x k:
// the blocks of columns bx0..bx1 and rows by0..by1 (exclusive ends), reduced pixel (0, 0) being
// block (bx0, by0). Grey pixels come out as the opaque ARGB32 pixels of their RGBA image.
cairo_surface_t* reduced_image_surface(const Image& img, int k, bool pick, const IRect& blocks) {
  const bool a8 = img.is_alpha_only();
  const bool grey = img.is_grey();
  const int bpp = a8 || grey ? 1 : 4;
  const int w = img.draw_width(), h = img.draw_height(), rw = blocks.width(), rh = blocks.height();
  cairo_surface_t* s = cairo_image_surface_create(a8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, rw, rh);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  std::uint8_t* out = cairo_image_surface_get_data(s);
  const int os = cairo_image_surface_get_stride(s);
  const std::uint8_t* in = img.draw_pixels();
  const std::size_t is = std::size_t(img.draw_stride());
  if (grey && k == 1) {
    // Each grey byte is its pixel: expanded, no sums.
    for (int ry = 0; ry < rh; ++ry) {
      const std::uint8_t* row = in + std::size_t(blocks.y0 + ry) * is + std::size_t(blocks.x0);
      std::uint8_t* d = out + std::size_t(ry) * os;
      for (int rx = 0; rx < rw; ++rx) {
        const std::uint32_t px = 0xFF000000u | std::uint32_t(row[rx]) * 0x010101u;
        std::memcpy(d + std::size_t(rx) * 4, &px, 4);
      }
    }
    cairo_surface_mark_dirty(s);
    return s;
  }
  std::vector<std::uint32_t> acc(std::size_t(rw) * bpp);
  for (int ry = 0; ry < rh; ++ry) {
    const int y0 = (blocks.y0 + ry) * k, y1 = pick ? y0 + 1 : std::min(h, y0 + k);
    std::fill(acc.begin(), acc.end(), 0u);
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* row = in + std::size_t(y) * is;
      for (int rx = 0; rx < rw; ++rx) {
        const int x0 = (blocks.x0 + rx) * k, x1 = pick ? x0 + 1 : std::min(w, x0 + k);
        std::uint32_t* a = &acc[std::size_t(rx) * bpp];
        if (bpp == 4) {
          std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
          for (const std::uint8_t* p = row + std::size_t(x0) * 4; p < row + std::size_t(x1) * 4; p += 4)
            s0 += p[0], s1 += p[1], s2 += p[2], s3 += p[3];
          a[0] += s0, a[1] += s1, a[2] += s2, a[3] += s3;
        } else {
          std::uint32_t s0 = 0;
          for (int x = x0; x < x1; ++x) s0 += row[x];
          a[0] += s0;
        }
      }
    }
    std::uint8_t* d = out + std::size_t(ry) * os;
    for (int rx = 0; rx < rw; ++rx) {
      const int x0 = (blocks.x0 + rx) * k;
      const unsigned n = pick ? 1u : unsigned((y1 - y0) * (std::min(w, x0 + k) - x0));
      if (grey) {
        const std::uint32_t v = (acc[std::size_t(rx)] + n / 2) / n;
        const std::uint32_t px = 0xFF000000u | v << 16 | v << 8 | v;
        std::memcpy(d + std::size_t(rx) * 4, &px, 4);
        continue;
      }
      for (int c = 0; c < bpp; ++c)
        d[std::size_t(rx) * bpp + c] = std::uint8_t((acc[std::size_t(rx) * bpp + c] + n / 2) / n);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// `raster`: drawn into pixels (not PDF output), where an image shown many times smaller than
// its samples is first reduced by a power of two: pixman's fixed-point transforms cannot hold
// the offset of a far-reduced image placed away from the origin (a 480-pixel icon shown at 20
// pixels 375 pixels in), and averaging whole blocks once is cheaper than a wide filter. With
// `shown` (the device pixels the pattern will be drawn on) an unrepeated image is reduced only
// where it shows, so a large image mostly clipped away costs what it shows.
cairo_pattern_t* image_pattern(const Image& img, const Matrix& to_user, const Matrix& ctm, Extend ex, Sampling s,
                               bool raster, const IRect* shown = nullptr) {
  // Downsampled stand-ins: scale draw pixels back to image pixels.
  const Matrix draw_to_img = Matrix::scale(double(img.width()) / img.draw_width(), double(img.height()) / img.draw_height());
  Matrix inv, dev_inv;
  if (!(to_user * draw_to_img).invert(&inv) || !(ctm * to_user * draw_to_img).invert(&dev_inv)) return nullptr;
  // More than 2^15 image pixels per device pixel is beyond pixman's 16.16 transforms.
  const double shrink = std::max({std::fabs(dev_inv.a), std::fabs(dev_inv.b), std::fabs(dev_inv.c), std::fabs(dev_inv.d)});
  if (!std::isfinite(shrink)) return nullptr;
  if (shrink > 32768) return ex == Extend::None ? nullptr : average_pattern(img);
  int k = 1;
  if (raster) {
    // Image pixels per device pixel along each device axis: one to two are left for the filter.
    const double per = std::min(std::hypot(dev_inv.a, dev_inv.b), std::hypot(dev_inv.c, dev_inv.d));
    while (k < 4096 && k * 2 <= per && k * 2 <= std::min(img.draw_width(), img.draw_height())) k *= 2;
  }
  cairo_surface_t* surf = nullptr;
  // A grey image is expanded when it is drawn, whole when unreduced: a part of it placed
  // elsewhere would move where Cairo's fixed-point sampling rounds.
  if (k > 1 || img.is_grey()) {
    IRect blocks{0, 0, (img.draw_width() + k - 1) / k, (img.draw_height() + k - 1) / k};
    if (k > 1 && shown && !shown->is_empty() && (ex == Extend::Pad || ex == Extend::None)) {
      // The blocks the shown pixels reach, with one block to spare on each side for the filter.
      const Rect seen = dev_inv.map_rect(shown->to_rect().outset(2));
      if (seen.is_finite()) {
        const IRect want{int(std::clamp(std::floor(seen.x0 / k) - 1, 0.0, double(blocks.x1))),
                         int(std::clamp(std::floor(seen.y0 / k) - 1, 0.0, double(blocks.y1))),
                         int(std::clamp(std::ceil(seen.x1 / k) + 1, 0.0, double(blocks.x1))),
                         int(std::clamp(std::ceil(seen.y1 / k) + 1, 0.0, double(blocks.y1)))};
        if (!want.is_empty()) blocks = want;
      }
    }
    surf = reduced_image_surface(img, k, s == Sampling::Nearest, blocks);
    if (surf) dev_inv = Matrix::translate(-blocks.x0, -blocks.y0) * Matrix::scale(1.0 / k, 1.0 / k) * dev_inv;
  }
  const int pw = surf ? cairo_image_surface_get_width(surf) : img.draw_width();
  const int ph = surf ? cairo_image_surface_get_height(surf) : img.draw_height();
  if (!fit_surface_transform(&dev_inv, ex, pw, ph)) {
    if (surf) cairo_surface_destroy(surf);
    return nullptr;
  }
  inv = dev_inv;  // patterns are set under the identity matrix: device -> pattern
  if (!surf) surf = image_surface(img);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(surf);
  cairo_surface_destroy(surf);
  cairo_matrix_t cm = to_cairo(inv);
  cairo_pattern_set_matrix(pat, &cm);
  cairo_pattern_set_extend(pat, cairo_extend(ex));
  // Reduced by whole blocks already, one to two pixels are left per device pixel: the bilinear
  // filter averages them, at a fraction of the wide filter's cost.
  cairo_pattern_set_filter(pat, k > 1 && s == Sampling::High ? CAIRO_FILTER_BILINEAR : cairo_filter(s));
  return pat;
}

void add_stops(cairo_pattern_t* pat, const Shader& sh, float opacity) {
  const auto& st = sh.stops();
  const bool cut0 = sh.extend_start() == Extend::None && sh.extend_end() != Extend::None;
  const bool cut1 = sh.extend_end() == Extend::None && sh.extend_start() != Extend::None;
  auto add = [&](double off, const Color4f& c, float a) {
    cairo_pattern_add_color_stop_rgba(pat, off, c.r, c.g, c.b, double(c.a) * a);
  };
  if (cut0) add(0, st.colors.front(), 0);  // nothing before t = 0 while the end pads
  if (st.colors.size() == 1) {
    add(0, st.colors[0], opacity);
    add(1, st.colors[0], opacity);
  } else {
    for (std::size_t i = 0; i < st.colors.size(); ++i) add(st.positions[i], st.colors[i], opacity);
    if (st.positions.front() > 0 && !cut0) add(0, st.colors.front(), opacity);
    if (st.positions.back() < 1) add(1, st.colors.back(), opacity);
  }
  if (cut1) add(1, st.colors.back(), 0);
}

cairo_extend_t gradient_extend(const Shader& sh) {
  const Extend a = sh.extend_start(), b = sh.extend_end();
  if (a == Extend::Repeat || b == Extend::Repeat) return CAIRO_EXTEND_REPEAT;
  if (a == Extend::Reflect || b == Extend::Reflect) return CAIRO_EXTEND_REFLECT;
  if (a == Extend::None && b == Extend::None) return CAIRO_EXTEND_NONE;
  return CAIRO_EXTEND_PAD;  // a None end is cut by a transparent stop
}


}  // namespace

// -- Construction

CairoDevice::CairoDevice(cairo_surface_t* surface, Target target, IRect rect, Matrix pre)
    : target_(target), rect_(rect), pre_(pre) {
  auto base = std::make_unique<Layer>();
  base->surf = cairo_surface_reference(surface);
  if (target == Target::Raster) cairo_surface_set_device_offset(surface, -rect.x0, -rect.y0);
  base->cr = cairo_create(surface);
  base->owned = true;
  base->bounds = rect;
  if (cairo_status(base->cr) != CAIRO_STATUS_SUCCESS) failed_ = true;
  layers_.push_back(std::move(base));
}

CairoDevice::~CairoDevice() {
  fallback_.reset();
  while (layers_.size() > 1) end_layer();
  for (auto& l : layers_) {
    if (l->owned) {
      if (l->cr) cairo_destroy(l->cr);
      if (l->surf) cairo_surface_destroy(l->surf);
    }
    if (l->initial) cairo_surface_destroy(l->initial);
  }
  for (cairo_surface_t* s : graveyard_) cairo_surface_destroy(s);
}

cairo_surface_t* CairoDevice::base_surface() const { return layers_.front()->surf; }

cairo_t* CairoDevice::context() const { return layers_.front()->cr; }

void CairoDevice::check(Layer& l) {
  if (cairo_status(l.cr) == CAIRO_STATUS_SUCCESS) return;
  // Cairo errors are sticky on the context, not on the pixels: a raster layer gets a fresh
  // context with its clips and saves replayed, so one failed call costs only that call.
  if (target_ == Target::Raster && l.owned && !l.dead && rebuild(l)) {
    ++recovered_;
    return;
  }
  if (&l == layers_.front().get()) failed_ = true;
  else l.failed = true;
}

bool CairoDevice::rebuild(Layer& l) {
  cairo_destroy(l.cr);
  l.cr = nullptr;
  if (cairo_surface_status(l.surf) != CAIRO_STATUS_SUCCESS) {
    // The surface itself is marked failed: a new surface over the same pixels takes its place
    // (the old one keeps owning the memory until the device goes).
    std::uint8_t* data = cairo_image_surface_get_data(l.surf);
    const int w = cairo_image_surface_get_width(l.surf), h = cairo_image_surface_get_height(l.surf);
    const int stride = cairo_image_surface_get_stride(l.surf);
    if (!data || w <= 0 || h <= 0) return false;
    cairo_surface_t* fresh = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, w, h, stride);
    if (cairo_surface_status(fresh) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(fresh);
      return false;
    }
    cairo_surface_set_device_offset(fresh, -l.bounds.x0, -l.bounds.y0);
    graveyard_.push_back(l.surf);
    l.surf = fresh;
  }
  l.cr = cairo_create(l.surf);
  std::size_t i = l.unclipped ? std::min(l.clips_at_begin, clips_.size()) : 0;
  for (; i < l.clips_at_begin && i < clips_.size(); ++i) apply_clip(l.cr, clips_[i]);
  for (std::size_t k = l.marks_at_begin; k < save_marks_.size(); ++k) {
    for (; i < save_marks_[k] && i < clips_.size(); ++i) apply_clip(l.cr, clips_[i]);
    cairo_save(l.cr);
  }
  for (; i < clips_.size(); ++i) apply_clip(l.cr, clips_[i]);
  return cairo_status(l.cr) == CAIRO_STATUS_SUCCESS;
}

// -- Save and clip

void CairoDevice::save() {
  if (fallback_) return fallback_->dev->save();
  save_marks_.push_back(clips_.size());
  cairo_save(layers_.back()->cr);
}

void CairoDevice::restore() {
  if (fallback_) return fallback_->dev->restore();
  if (save_marks_.empty()) return;
  clips_.resize(save_marks_.back());
  save_marks_.pop_back();
  cairo_restore(layers_.back()->cr);
}

bool CairoDevice::has_deferred_clip() const {
  for (const ClipEntry& c : clips_)
    if (c.deferred) return true;
  return false;
}

void CairoDevice::apply_clip(cairo_t* cr, const ClipEntry& c, bool approximate) const {
  // Deferred clips act in draw_special; elsewhere (over budget) even-odd stands in for them,
  // exact wherever the path's winding stays within -1..1.
  if (c.deferred && !approximate) return;
  Path storage;
  const Path* use = nullptr;
  const bool any = c.m.is_invertible() && guard_path(c.path, c.m, false, 0, &storage, &use);
  cairo_new_path(cr);
  if (any) {
    set_ctm(cr, c.m);
    append_path(cr, *use);
  }
  cairo_identity_matrix(cr);
  if (c.op == ClipOp::Difference) {
    cairo_rectangle(cr, -kGuard, -kGuard, 2 * kGuard, 2 * kGuard);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  } else {
    cairo_set_fill_rule(cr, c.path.fill_rule() == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  }
  cairo_set_antialias(cr, c.aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  if (!any && c.op == ClipOp::Intersect) {
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, 0, 0);
  }
  cairo_clip(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}

void CairoDevice::clip_path(const Path& path, const Matrix& m, ClipOp op, bool antialias) {
  if (fallback_) return fallback_->dev->clip_path(path, m, op, antialias);
  ClipEntry c;
  c.path = path;
  c.m = pre_ * m;
  c.op = op;
  c.aa = antialias;
  c.deferred = target_ == Target::Raster && op == ClipOp::Difference && path.fill_rule() == FillRule::NonZero;
  Rect r;
  if (op == ClipOp::Intersect && c.m.preserves_rects() && path.is_rect(&r)) {
    const Rect d = c.m.map_rect(r);
    const IRect i = IRect::round_out(d);
    c.pixel_rect = d.is_finite() && std::fabs(d.x0 - i.x0) < 1e-6 && std::fabs(d.y0 - i.y0) < 1e-6 &&
                   std::fabs(d.x1 - i.x1) < 1e-6 && std::fabs(d.y1 - i.y1) < 1e-6;
    c.pixels = i;
    c.rect = d.is_finite();
    auto whole = [](double v) { return int(std::clamp(v, -1e9, 1e9)); };
    c.inside = IRect{whole(std::ceil(d.x0)), whole(std::ceil(d.y0)), whole(std::floor(d.x1)), whole(std::floor(d.y1))};
  }
  Layer& l = *layers_.back();
  if (!l.dead) {
    apply_clip(l.cr, c);
    check(l);
  }
  clips_.push_back(std::move(c));
}

IRect CairoDevice::clip_area(Layer& l) const {
  double x0, y0, x1, y1;
  cairo_save(l.cr);
  cairo_identity_matrix(l.cr);
  cairo_clip_extents(l.cr, &x0, &y0, &x1, &y1);
  cairo_restore(l.cr);
  IRect r = IRect::round_out(Rect{x0, y0, x1, y1});
  return target_ == Target::Raster ? r.intersected(l.bounds) : r;
}

// -- Sources

cairo_pattern_t* CairoDevice::make_source(const Paint& paint, const Matrix& m, const IRect& area, double* alpha) {
  const float opacity = paint.opacity();
  *alpha = 1;
  const Shader* sh = paint.shader.get();
  if (!sh) {
    const Color4f c = paint.color.clamped();
    return cairo_pattern_create_rgba(c.r, c.g, c.b, opacity);
  }
  Matrix local_inv;
  if (!sh->local().invert(&local_inv)) return nullptr;
  const Matrix to_device = m * sh->local();  // shader space -> device
  // Cairo's PDF output pads a radial gradient at both ends whatever its stops say: one padded end
  // alone is computed per pixel below, at the PDF's raster resolution.
  const bool one_end = (sh->extend_start() == Extend::None) != (sh->extend_end() == Extend::None);
  const bool pdf_radial_one_end = target_ == Target::Pdf && sh->kind() == Shader::Kind::Radial && one_end;
  if ((sh->kind() == Shader::Kind::Linear || sh->kind() == Shader::Kind::Radial) && !sh->has_background() &&
      !pdf_radial_one_end && gradient_fits_pixman(*sh, m)) {
    cairo_pattern_t* pat;
    if (sh->kind() == Shader::Kind::Linear) {
      const Point a = sh->p0(), b = sh->p1();
      if (a == b) {
        // Degenerate axis: padded ends paint the last colour, otherwise nothing.
        if (sh->extend_end() == Extend::None && sh->extend_start() == Extend::None) return nullptr;
        const Color4f c = sh->stops().colors.back();
        return cairo_pattern_create_rgba(c.r, c.g, c.b, double(c.a) * opacity);
      }
      pat = cairo_pattern_create_linear(a.x, a.y, b.x, b.y);
    } else {
      pat = cairo_pattern_create_radial(sh->p0().x, sh->p0().y, sh->r0(), sh->p1().x, sh->p1().y, sh->r1());
    }
    add_stops(pat, *sh, opacity);
    cairo_pattern_set_extend(pat, gradient_extend(*sh));
    Matrix dev_to_shader;
    if (!to_device.invert(&dev_to_shader)) {
      cairo_pattern_destroy(pat);
      return nullptr;
    }
    cairo_matrix_t cm = to_cairo(dev_to_shader);
    cairo_pattern_set_matrix(pat, &cm);
    return pat;
  }
  bool image_via_raster = false;
  if (sh->kind() == Shader::Kind::Image) {
    *alpha = opacity;
    if (!sh->image_ref()) return nullptr;
    if (target_ == Target::Pdf && sh->extend_start() == Extend::Pad) {
      // Cairo's PDF output pads an image to the drawing's extent in image pixels: far
      // magnified images would need gigabytes, so those are drawn here at raster resolution.
      Matrix d;
      const Image& img = *sh->image_ref();
      if (!(m * sh->local()).invert(&d)) return nullptr;
      // Cairo pads to the unclipped extent of the operation.
      const Rect extent = shape_bounds_.is_empty() ? area.to_rect() : shape_bounds_.outset(1);
      const Rect span = d.map_rect(extent);
      image_via_raster = !(span.width() < img.width() + 4096.0 && span.height() < img.height() + 4096.0);
    }
    if (!image_via_raster)
      return image_pattern(*sh->image_ref(), sh->local(), m, sh->extend_start(), sh->sampling(), target_ == Target::Raster,
                           &area);
  }
  // Rasterised in device space over the drawing area: sweeps, shaders over a background and
  // picture tiles that are not repeated.
  if (area.is_empty()) return nullptr;
  if (sh->kind() == Shader::Kind::Picture) {
    *alpha = opacity;
    if (t_nested_pictures >= limits::kMaxPictureDepth) return nullptr;
    Extend ex = sh->extend_start();
    Rect tile = sh->tile();
    // Where a single copy of the tile reaches the drawing area (a step larger than the page,
    // or no repetition), only the part of that copy the area shows is rasterised: a tile of
    // 40 inches drawn for the one page it touches would otherwise fill the largest raster.
    Point shift{0, 0};
    if (Matrix dev_inv; (ex == Extend::Repeat || ex == Extend::None) && to_device.invert(&dev_inv)) {
      const Rect seen = dev_inv.map_rect(area.to_rect().outset(2));
      const double w = tile.width(), h = tile.height();
      const double kx = ex == Extend::None ? 0 : std::floor((seen.x0 - tile.x0) / w);
      const double ky = ex == Extend::None ? 0 : std::floor((seen.y0 - tile.y0) / h);
      const Rect copy{tile.x0 + kx * w, tile.y0 + ky * h, tile.x1 + kx * w, tile.y1 + ky * h};
      const bool one_copy = ex == Extend::None || (seen.x1 <= copy.x1 && seen.y1 <= copy.y1);
      const Rect part = seen.intersected(copy);
      if (one_copy && std::isfinite(kx) && std::isfinite(ky) && !part.is_empty() &&
          (part.width() < w * 0.75 || part.height() < h * 0.75)) {
        shift = Point{kx * w, ky * h};
        tile = Rect{part.x0 - shift.x, part.y0 - shift.y, part.x1 - shift.x, part.y1 - shift.y};
        ex = Extend::None;
      }
    }
    double s = to_device.max_scale() * (target_ == Target::Pdf ? limits::kPdfRasterDpi / 72.0 : 1.0);
    if (!(s > 0) || !std::isfinite(s)) return nullptr;
    s = std::min(s, double(limits::kMaxTileSide) / std::max(tile.width(), tile.height()));
    const int tw = std::clamp(int(std::ceil(tile.width() * s)), 1, limits::kMaxTileSide);
    const int th = std::clamp(int(std::ceil(tile.height() * s)), 1, limits::kMaxTileSide);
    const double sx = tw / tile.width(), sy = th / tile.height();
    cairo_surface_t* ts = new_surface(CAIRO_FORMAT_ARGB32, IRect{0, 0, tw, th});
    if (!ts) return nullptr;
    {
      ++t_nested_pictures;
      CairoDevice dev(ts, Target::Raster, IRect{0, 0, tw, th});
      Canvas c(&dev, IRect{0, 0, tw, th});
      c.concat(Matrix::scale(sx, sy) * Matrix::translate(-tile.x0, -tile.y0));
      c.draw_picture(sh->picture_ref());
      --t_nested_pictures;
    }
    cairo_surface_flush(ts);
    cairo_surface_set_device_offset(ts, 0, 0);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(ts);
    cairo_surface_destroy(ts);
    // user -> shader space -> tile pixels
    const Matrix to_tile = Matrix::scale(sx, sy) * Matrix::translate(-tile.x0 - shift.x, -tile.y0 - shift.y) * local_inv;
    Matrix m_inv, dev_to_tile;
    if (!m.invert(&m_inv)) {
      cairo_pattern_destroy(pat);
      return nullptr;
    }
    dev_to_tile = to_tile * m_inv;
    const double shrink = std::max({std::fabs(dev_to_tile.a), std::fabs(dev_to_tile.b), std::fabs(dev_to_tile.c),
                                    std::fabs(dev_to_tile.d)});
    if (!(shrink <= 32768) || !fit_surface_transform(&dev_to_tile, ex, tw, th)) {
      cairo_pattern_destroy(pat);
      return nullptr;
    }
    cairo_matrix_t cm = to_cairo(dev_to_tile);
    cairo_pattern_set_matrix(pat, &cm);
    cairo_pattern_set_extend(pat, ex == Extend::Reflect ? CAIRO_EXTEND_REFLECT
                                  : ex == Extend::Pad  ? CAIRO_EXTEND_PAD
                                  : ex == Extend::None ? CAIRO_EXTEND_NONE
                                                       : CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pat, cairo_filter(sh->sampling()));
    return pat;
  }
  // Sweep gradients and gradients over a background: computed per pixel of the device (the
  // PDF device at its raster resolution).
  double ks = target_ == Target::Pdf ? limits::kPdfRasterDpi / 72.0 : 1.0;
  IRect area_px = IRect::round_out(Matrix::scale(ks, ks).map_rect(area.to_rect()));
  while (ks > 0.05 && std::int64_t(area_px.width()) * area_px.height() > limits::kMaxLayerPixels / 4) {
    ks /= 2;
    area_px = IRect::round_out(Matrix::scale(ks, ks).map_rect(area.to_rect()));
  }
  const Matrix m_px = Matrix::scale(ks, ks) * m;
  if (area_px.is_empty() || std::int64_t(area_px.width()) * area_px.height() > limits::kMaxLayerPixels) return nullptr;
  cairo_surface_t* surf = new_surface(CAIRO_FORMAT_ARGB32, area_px);
  if (!surf) return nullptr;
  Matrix dev_to_shader;
  if (!(m_px * sh->local()).invert(&dev_to_shader)) {
    cairo_surface_destroy(surf);
    return nullptr;
  }
  if (image_via_raster) {
    // The image shader painted by the raster backend, device pixels of this stand-in.
    const Matrix dev_to_px = Matrix::translate(-area_px.x0, -area_px.y0) * Matrix::scale(ks, ks);
    cairo_pattern_t* ip = image_pattern(*sh->image_ref(), sh->local(), dev_to_px * m, sh->extend_start(), sh->sampling(), true);
    if (ip) {
      cairo_t* cr = cairo_create(surf);
      cairo_set_source(cr, ip);
      cairo_paint_with_alpha(cr, opacity);
      cairo_destroy(cr);
      cairo_pattern_destroy(ip);
    }
    *alpha = 1;
  } else {
    cairo_surface_flush(surf);
    std::uint8_t* data = cairo_image_surface_get_data(surf);
    const int stride = cairo_image_surface_get_stride(surf);
    const Color4f bg = sh->has_background() ? sh->background() : Color4f{0, 0, 0, 0};
    for (int y = 0; y < area_px.height(); ++y) {
      std::uint32_t* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
      for (int x = 0; x < area_px.width(); ++x) {
        const Point p = dev_to_shader.map(Point{area_px.x0 + x + 0.5, area_px.y0 + y + 0.5});
        double t = 0;
        const Color4f c = gradient_t(*sh, p, &t) ? sh->color_at(t) : Color4f{0, 0, 0, 0};
        // source-over the background, unpremultiplied in, premultiplied out
        const double sa = c.a, ba = bg.a * (1 - sa);
        const double a = sa + ba;
        const double r = c.r * sa + bg.r * ba, g = c.g * sa + bg.g * ba, b = c.b * sa + bg.b * ba;
        auto q = [&](double v) { return std::uint32_t(std::lround(std::clamp(v * opacity, 0.0, 1.0) * 255)); };
        row[x] = (q(a) << 24) | (q(r) << 16) | (q(g) << 8) | q(b);
      }
    }
    cairo_surface_mark_dirty(surf);
  }
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(surf);
  cairo_surface_destroy(surf);
  // device -> area pixels
  const Matrix to_pixels = Matrix::translate(-area_px.x0, -area_px.y0) * Matrix::scale(ks, ks);
  cairo_matrix_t cm = to_cairo(to_pixels);
  cairo_pattern_set_matrix(pat, &cm);
  cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
  return pat;
}

// -- Drawing core

namespace {
void cover(cairo_t* cr, const CairoDevice::Prim& prim, const Matrix& m, const Path* path, bool use_mask) {
  using Kind = CairoDevice::Prim::Kind;
  if (prim.kind == Kind::PaintAll) {
    if (use_mask && prim.mask) {
      cairo_identity_matrix(cr);
      cairo_mask(cr, prim.mask);
    } else {
      cairo_paint(cr);
    }
    return;
  }
  cairo_new_path(cr);
  set_ctm(cr, m);
  append_path(cr, *path);
  cairo_set_antialias(cr, prim.aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  if (prim.kind == Kind::Stroke) {
    const Stroke& s = prim.stroke;
    cairo_set_line_cap(cr, s.cap == Cap::Round ? CAIRO_LINE_CAP_ROUND
                           : s.cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                  : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, s.join == Join::Round ? CAIRO_LINE_JOIN_ROUND
                            : s.join == Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                    : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, std::max(1.0, s.miter_limit));
    // Cairo 1.16 takes a matrix of determinant +-1 without shear for a unit scale and strokes
    // it with a round pen in device space: such pens are given in units of half the size.
    const double det = prim.pen.determinant();
    const double k = !prim.hairline && std::fabs(det * det - 1) < 0.05 ? 2.0 : 1.0;
    std::vector<double> dashes = s.usable_dashes(path->length_bound());
    if (!dashes.empty()) {
      double total = 0;
      for (double& d : dashes) {
        total += d;
        d /= k;
      }
      double phase = std::fmod(s.dash_phase, total);
      if (phase < 0) phase += total;
      cairo_set_dash(cr, dashes.data(), int(dashes.size()), phase / k);
    } else {
      cairo_set_dash(cr, nullptr, 0, 0);
    }
    // The path is already in device space: the pen and the dashes follow the stroke's matrix.
    if (prim.hairline) {
      cairo_identity_matrix(cr);
      cairo_set_line_width(cr, prim.hairline_width);
    } else {
      set_ctm(cr, prim.pen * Matrix::scale(k, k));
      cairo_set_line_width(cr, s.width / k);
    }
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
  } else {
    cairo_set_fill_rule(cr, path->fill_rule() == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (use_mask && prim.mask) {
      cairo_save(cr);
      cairo_clip(cr);
      cairo_identity_matrix(cr);  // mask patterns map device space
      cairo_mask(cr, prim.mask);
      cairo_restore(cr);
    } else {
      cairo_fill(cr);
    }
  }
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}
}  // namespace

void CairoDevice::draw_prim(const Prim& prim_in, const Matrix& m, const Paint& paint, cairo_pattern_t* given,
                            double given_alpha) {
  Layer& l = *layers_.back();
  if (l.dead || l.failed || failed_) return;
  Prim prim = prim_in;
  Path storage;
  const Path* path = prim.path;
  if (prim.kind != Prim::Kind::PaintAll) {
    double pad = 0;
    if (prim.kind == Prim::Kind::Stroke) {
      pad = prim.hairline ? prim.hairline_width : prim.stroke.width / 2 * prim.pen.max_scale() * std::max(1.0, prim.stroke.miter_limit);
      if (!std::isfinite(pad) || pad > kGuard / 4) return;  // a pen wider than the plane
    }
    if (!guard_path(*prim.path, m, prim.kind == Prim::Kind::Stroke, pad, &storage, &path)) return;
  }
  IRect area = clip_area(l);
  if (!prim.device_bounds.is_empty()) area = area.intersected(IRect::round_out(prim.device_bounds));
  if (area.is_empty()) return;

  double alpha = given_alpha;
  cairo_pattern_t* source = given ? cairo_pattern_reference(given) : nullptr;
  if (!source) {
    shape_bounds_ = prim.device_bounds;
    source = make_source(paint, m, area, &alpha);
    shape_bounds_ = Rect{};
    if (!source) return;
  }
  BlendMode op = paint.blend;
  const bool raster = target_ == Target::Raster;
  const bool deferred = raster && has_deferred_clip();
  if (raster && (l.spec.knockout || op == BlendMode::Modulate || unbounded(op) || deferred) && !l.passthrough &&
      draw_special(l, area, prim, m, source, alpha, op)) {
    cairo_pattern_destroy(source);
    check(l);
    return;
  }
  cairo_t* cr = l.cr;
  cairo_save(cr);
  if (deferred)
    for (const ClipEntry& c : clips_)
      if (c.deferred) apply_clip(cr, c, true);
  cairo_identity_matrix(cr);  // sources map device space
  cairo_set_source(cr, source);
  set_ctm(cr, m);
  if (alpha >= 1) {
    cairo_set_operator(cr, cairo_op(op));
    cover(cr, prim, m, path, true);
  } else if (prim.kind == Prim::Kind::PaintAll && !prim.mask) {
    cairo_set_operator(cr, cairo_op(op));
    cairo_paint_with_alpha(cr, alpha);
  } else if (prim.kind == Prim::Kind::Fill && !prim.mask) {
    // A fill's coverage is its clip: no group needed.
    cairo_new_path(cr);
    append_path(cr, *path);
    cairo_set_fill_rule(cr, path->fill_rule() == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(cr, prim.aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_clip(cr);
    cairo_set_operator(cr, cairo_op(op));
    cairo_paint_with_alpha(cr, alpha);
  } else {
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_push_group(cr);
    cover(cr, prim, m, path, true);
    cairo_pop_group_to_source(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, cairo_op(op));
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_restore(cr);
  cairo_pattern_destroy(source);
  check(l);
}

// Source S and coverage M over `area`; T = blend(S, backdrop); the layer becomes lerp(layer,
// T, M) inside its clip. This gives every mode the coverage semantics of a bounded operator,
// composites Modulate, and (with the layer's initial pixels as backdrop) knocks out.
bool CairoDevice::draw_special(Layer& l, const IRect& area, const Prim& prim, const Matrix& m,
                               cairo_pattern_t* source, double alpha, BlendMode op) {
  const std::int64_t px = std::int64_t(area.width()) * area.height();
  if (layer_pixels_ + 3 * px > layer_budget_) return false;
  cairo_surface_t* s = new_surface(CAIRO_FORMAT_ARGB32, area);
  cairo_surface_t* mk = new_surface(CAIRO_FORMAT_A8, area);
  cairo_surface_t* t = new_surface(CAIRO_FORMAT_ARGB32, area);
  if (!s || !mk || !t) {
    if (s) cairo_surface_destroy(s);
    if (mk) cairo_surface_destroy(mk);
    if (t) cairo_surface_destroy(t);
    return false;
  }
  Path storage;
  const Path* path = prim.path;
  if (prim.kind != Prim::Kind::PaintAll) {
    const double pad = prim.kind == Prim::Kind::Stroke ? prim.stroke.width * prim.pen.max_scale() : 0;
    guard_path(*prim.path, m, prim.kind == Prim::Kind::Stroke, pad, &storage, &path);
  }
  // In a knockout layer a stencil (or a group's shape) is coverage: where it is empty the layer
  // keeps what earlier draws left, rather than returning to its initial pixels.
  const bool mask_covers = prim.mask && l.spec.knockout;
  // S: the source everywhere (through the stencil, when there is one and it is not coverage).
  cairo_surface_set_device_offset(s, -area.x0, -area.y0);
  {
    cairo_t* c = cairo_create(s);
    cairo_set_source(c, source);
    if (prim.mask && !mask_covers) {
      cairo_mask(c, prim.mask);
    } else {
      cairo_paint_with_alpha(c, alpha);
    }
    cairo_destroy(c);
  }
  if (prim.mask && !mask_covers && alpha < 1) {
    cairo_t* c = cairo_create(s);
    cairo_set_operator(c, CAIRO_OPERATOR_DEST_IN);
    cairo_set_source_rgba(c, 0, 0, 0, alpha);
    cairo_paint(c);
    cairo_destroy(c);
  }
  // M: coverage of the shape.
  cairo_surface_set_device_offset(mk, -area.x0, -area.y0);
  {
    cairo_t* c = cairo_create(mk);
    cairo_set_source_rgba(c, 1, 1, 1, 1);
    cover(c, prim, m, path, mask_covers);
    // Non-zero difference clips: coverage times (1 - the clip path's coverage).
    for (const ClipEntry& ce : clips_) {
      if (!ce.deferred || !ce.m.is_invertible()) continue;
      Path clip_storage;
      const Path* use = nullptr;
      if (!guard_path(ce.path, ce.m, false, 0, &clip_storage, &use)) continue;
      cairo_new_path(c);
      set_ctm(c, ce.m);
      append_path(c, *use);
      cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
      cairo_set_antialias(c, ce.aa ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
      cairo_set_operator(c, CAIRO_OPERATOR_DEST_OUT);
      cairo_set_source_rgba(c, 0, 0, 0, 1);
      cairo_fill(c);
    }
    cairo_destroy(c);
  }
  // T: blend(S, backdrop).
  cairo_surface_t* backdrop = l.spec.knockout && l.initial ? l.initial : l.surf;
  copy_pixels(backdrop, l.bounds, t, area, area);
  cairo_surface_flush(s);
  cairo_surface_set_device_offset(s, 0, 0);
  if (op == BlendMode::Modulate) {
    cairo_surface_flush(t);
    std::uint8_t* td = cairo_image_surface_get_data(t);
    const std::uint8_t* sd = cairo_image_surface_get_data(s);
    const int ts = cairo_image_surface_get_stride(t), ss = cairo_image_surface_get_stride(s);
    for (int y = 0; y < area.height(); ++y) {
      std::uint8_t* tr = td + std::size_t(y) * ts;
      const std::uint8_t* sr = sd + std::size_t(y) * ss;
      for (int x = 0; x < area.width() * 4; ++x) {
        const unsigned v = unsigned(tr[x]) * sr[x] + 128;
        tr[x] = std::uint8_t((v + (v >> 8)) >> 8);
      }
    }
    cairo_surface_mark_dirty(t);
  } else {
    cairo_t* c = cairo_create(t);
    cairo_set_source_surface(c, s, 0, 0);
    cairo_set_operator(c, cairo_op(op));
    cairo_paint(c);
    cairo_destroy(c);
  }
  cairo_surface_flush(t);
  cairo_surface_flush(mk);
  cairo_surface_set_device_offset(mk, 0, 0);
  cairo_t* cr = l.cr;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, t, area.x0, area.y0);
  cairo_mask_surface(cr, mk, area.x0, area.y0);
  cairo_restore(cr);
  cairo_surface_destroy(s);
  cairo_surface_destroy(mk);
  cairo_surface_destroy(t);
  return true;
}

// -- Primitives

void CairoDevice::draw_path(const Path& path, const Matrix& m_in, const Paint& paint) {
  if (fallback_) return fallback_->dev->draw_path(path, m_in, paint);
  const Matrix m = pre_ * m_in;
  Prim prim;
  prim.path = &path;
  prim.aa = paint.antialias;
  Path dashed;
  if (paint.style == PaintStyle::Stroke) {
    prim.kind = Prim::Kind::Stroke;
    prim.stroke = paint.stroke;
    prim.hairline = paint.stroke.is_hairline();
    // Floors are in canvas pixels; this device's pixels may be finer (PDF raster stand-ins).
    const double k = std::sqrt(std::fabs(pre_.determinant()));
    prim.hairline_width = paint.stroke.hairline_width() * k;
    prim.pen = pre_ * paint.stroke.pen_matrix(m_in);
    prim.device_bounds = pre_.map_rect(paint.stroke.device_bounds(path, m_in));
    // Hairlines and widened pens are stroked under another matrix than the path's, which would
    // measure the dashes: those are cut along the path in its own space first.
    if (prim.hairline || !(prim.pen == m)) {
      const std::vector<double> dashes = paint.stroke.usable_dashes(path.length_bound());
      if (!dashes.empty()) {
        dashed = dash_path(path, dashes, paint.stroke.dash_phase, 0.1 / std::max(m.max_scale(), 1e-9));
        prim.path = &dashed;
        prim.stroke.dashes.clear();
      }
    }
  } else {
    prim.device_bounds = m.map_rect(path.bounds()).outset(1);
  }
  draw_prim(prim, m, paint, nullptr, 1);
}

void CairoDevice::draw_paint(const Matrix& m_in, const Paint& paint) {
  if (fallback_) return fallback_->dev->draw_paint(m_in, paint);
  Prim prim;
  prim.kind = Prim::Kind::PaintAll;
  draw_prim(prim, pre_ * m_in, paint, nullptr, 1);
}

void CairoDevice::draw_image(const ImagePtr& image, const Rect& src, const Rect& dst, const Matrix& m_in,
                             Sampling sampling, const Paint& paint) {
  if (fallback_) return fallback_->dev->draw_image(image, src, dst, m_in, sampling, paint);
  fill_image(image, src, dst, dst, m_in, sampling, paint);
}

void CairoDevice::draw_image_covering(const ImagePtr& image, const Rect& src, const Rect& dst, const Rect& cover,
                                      const Matrix& m_in, Sampling sampling, const Paint& paint) {
  if (fallback_) return fallback_->dev->draw_image_covering(image, src, dst, cover, m_in, sampling, paint);
  // The PDF output embeds the image itself, padded to what it fills: its own rectangle only.
  fill_image(image, src, dst, target_ == Target::Pdf ? dst : cover, m_in, sampling, paint);
}

void CairoDevice::fill_image(const ImagePtr& image, const Rect& src, const Rect& dst, const Rect& cover,
                             const Matrix& m_in, Sampling sampling, const Paint& paint) {
  const Matrix m = pre_ * m_in;
  const Matrix img_to_user = Matrix::rect_to_rect(src, dst);
  if (!img_to_user.is_invertible()) return;
  // Only the visible part of the destination is drawn: Cairo's PDF output pads an image to
  // the whole operation, which for a far-stretched destination would not fit in memory.
  Rect shown = cover;
  Matrix m_inv;
  if (!m.invert(&m_inv)) return;
  {
    Layer& l = *layers_.back();
    const IRect vis = clip_area(l);
    if (vis.is_empty()) return;
    const Rect vis_user = m_inv.map_rect(vis.to_rect().outset(2));
    if (vis_user.is_finite()) shown = cover.intersected(vis_user);
    if (shown.is_empty()) return;
  }
  // Cairo's PDF output embeds a padded copy of a padded image: an image that carries its own
  // JPEG file is drawn unpadded there, so that the file itself is embedded.
  const Extend extend = target_ == Target::Pdf && image->jpeg_source() ? Extend::None : Extend::Pad;
  const IRect drawn = clip_area(*layers_.back()).intersected(IRect::round_out(m.map_rect(shown).outset(1)));
  cairo_pattern_t* pat = image_pattern(*image, img_to_user, m, extend, sampling, target_ == Target::Raster, &drawn);
  if (!pat) return;
  Path rect;
  rect.add_rect(shown);
  Prim prim;
  prim.path = &rect;
  prim.aa = paint.antialias;
  prim.device_bounds = m.map_rect(shown).outset(1);
  if (image->is_alpha_only()) {
    // A stencil: the paint's colour through the image's alpha.
    prim.mask = pat;
    Paint p = paint;
    p.shader = nullptr;
    draw_prim(prim, m, p, nullptr, 1);
  } else {
    draw_prim(prim, m, paint, pat, paint.opacity());
  }
  cairo_pattern_destroy(pat);
}

// PDF: glyphs as text with the font embedded, so that exported text stays text. False when
// the run is better drawn as outlines (stroked, synthetic bold, shaders, odd operators).
bool CairoDevice::draw_pdf_text(const GlyphRun& run, const Matrix& m, const Paint& paint) {
  if (paint.style != PaintStyle::Fill || run.fake_bold || paint.shader || paint.blend != BlendMode::SrcOver) return false;
  Layer& l = *layers_.back();
  if (l.dead || l.failed || failed_) return true;
  cairo_font_face_t* face = run.typeface->cairo_face();
  if (!face || !std::isfinite(run.scale_x) || !std::isfinite(run.skew_x)) return false;
  const std::size_t n = std::min({run.glyphs.size(), run.positions.size(), limits::kMaxGlyphsPerRun});
  std::vector<cairo_glyph_t> glyphs;
  glyphs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Point p = run.positions[i];
    const Point d = m.map(p);
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || std::fabs(d.x) > kGuard / 4 || std::fabs(d.y) > kGuard / 4) return false;
    if (run.glyphs[i] >= run.typeface->glyph_count()) continue;
    glyphs.push_back(cairo_glyph_t{run.glyphs[i], p.x, p.y});
  }
  const double em = run.size * m.max_scale();
  if (!(em > 0) || em > kGuard / 4) return false;
  cairo_t* cr = l.cr;
  cairo_save(cr);
  set_ctm(cr, m);
  cairo_set_font_face(cr, face);
  cairo_matrix_t fm;
  cairo_matrix_init(&fm, run.size * run.scale_x, 0, run.size * run.skew_x, run.size, 0, 0);
  cairo_set_font_matrix(cr, &fm);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, fo);
  cairo_font_options_destroy(fo);
  const Color4f c = paint.color.clamped();
  cairo_set_source_rgba(cr, c.r, c.g, c.b, paint.opacity());
  cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
  cairo_restore(cr);
  check(l);
  return true;
}

namespace {

// Pixman's rounding of four premultiplied 8-bit channels times a / 255.
inline std::uint32_t mul_un8x4(std::uint32_t x, std::uint32_t a) {
  std::uint32_t t = (x & 0xff00ffu) * a + 0x800080u;
  t = ((t + ((t >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
  x = ((x >> 8) & 0xff00ffu) * a + 0x800080u;
  x = (x + ((x >> 8) & 0xff00ffu)) & 0xff00ff00u;
  return x | t;
}

// Four channels added, each saturating at 255.
inline std::uint32_t add_un8x4(std::uint32_t x, std::uint32_t y) {
  std::uint32_t lo = (x & 0xff00ffu) + (y & 0xff00ffu);
  lo |= 0x1000100u - ((lo >> 8) & 0xff00ffu);
  std::uint32_t hi = ((x >> 8) & 0xff00ffu) + ((y >> 8) & 0xff00ffu);
  hi |= 0x1000100u - ((hi >> 8) & 0xff00ffu);
  return (lo & 0xff00ffu) | ((hi & 0xff00ffu) << 8);
}

// One pixel of blend_solid_through.
inline std::uint32_t blend_one(std::uint32_t d, std::uint32_t src, std::uint32_t cov) {
  const std::uint32_t s = cov == 255 ? src : mul_un8x4(src, cov);
  return add_un8x4(s, mul_un8x4(d, 255 - (s >> 24)));
}

#if defined(__SSE2__)
// x * y / 255 in each 16-bit lane, rounded as pixman rounds.
inline __m128i mul255_epu16(__m128i x, __m128i y) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(0x80));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Two pixels (16-bit channels) of source-over with coverage, as blend_one.
inline __m128i blend_two(__m128i d, __m128i src, __m128i cov) {
  const __m128i s = mul255_epu16(src, cov);
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
  return _mm_add_epi16(s, mul255_epu16(d, _mm_sub_epi16(_mm_set1_epi16(255), a)));
}
#endif

// A premultiplied colour (Cairo's ARGB32 word) source-over the pixels of `rows` through an
// 8-bit coverage mask; `width` x `height` pixels.
void blend_solid_through(std::uint8_t* rows, int stride, const std::uint8_t* mask, int mask_stride, int width,
                         int height, std::uint32_t src) {
  // The rows lie far apart in a page-sized surface: ask for all of them before the first is
  // needed, so their cache misses overlap.
  for (int y = 0; y < height; ++y) {
    __builtin_prefetch(rows + std::size_t(y) * stride, 1);
    __builtin_prefetch(rows + std::size_t(y) * stride + std::size_t(width) * 4 - 1, 1);
  }
  const bool opaque = (src >> 24) == 255;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i src16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(src)), zero);
  const __m128i src4 = _mm_set1_epi32(int(src));
#endif
  for (int y = 0; y < height; ++y) {
    std::uint32_t* d = reinterpret_cast<std::uint32_t*>(rows + std::size_t(y) * stride);
    const std::uint8_t* k = mask + std::size_t(y) * mask_stride;
    int x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= width; x += 4) {
      std::uint32_t cov4;
      std::memcpy(&cov4, k + x, 4);
      if (cov4 == 0) continue;
      __m128i* dp = reinterpret_cast<__m128i*>(d + x);
      if (cov4 == 0xFFFFFFFFu && opaque) {
        _mm_storeu_si128(dp, src4);
        continue;
      }
      __m128i c = _mm_cvtsi32_si128(int(cov4));
      c = _mm_unpacklo_epi8(c, c);
      c = _mm_unpacklo_epi16(c, c);  // each coverage byte four times
      const __m128i px = _mm_loadu_si128(dp);
      const __m128i lo = blend_two(_mm_unpacklo_epi8(px, zero), src16, _mm_unpacklo_epi8(c, zero));
      const __m128i hi = blend_two(_mm_unpackhi_epi8(px, zero), src16, _mm_unpackhi_epi8(c, zero));
      _mm_storeu_si128(dp, _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < width; ++x) {
      const std::uint32_t cov = k[x];
      if (cov == 0) continue;
      d[x] = cov == 255 && opaque ? src : blend_one(d[x], src, cov);
    }
  }
}

}  // namespace

// The clip in force when every clip is a rectangle on whole device pixels (draws can then
// write pixels themselves); false otherwise.
bool CairoDevice::clip_is_pixel_rect(const Layer& l, IRect* out) const {
  IRect r = l.bounds;
  for (const ClipEntry& c : clips_) {
    if (!c.pixel_rect) return false;
    r = r.intersected(c.pixels);
  }
  *out = r;
  return true;
}

// Whether `area` lies in the layer and in pixels every clip in force covers wholly (each an
// intersecting rectangle): draws there come out as unclipped.
bool CairoDevice::clips_hold(const Layer& l, const IRect& area) const {
  if (area.intersected(l.bounds) != area) return false;
  for (const ClipEntry& c : clips_)
    if (!c.rect || area.intersected(c.inside) != area) return false;
  return true;
}

namespace {

// The summed coverage of a run's glyph masks over `area` (overlapping glyphs add up,
// saturating, as their outlines would cover the union), rows `stride` bytes apart.
template <class Placed>
std::vector<std::uint8_t> run_coverage(const std::vector<Placed>& placed, const IRect& area, int stride) {
  std::vector<std::uint8_t> cover(std::size_t(stride) * area.height(), 0);
  for (const Placed& p : placed) {
    const GlyphMask& g = *p.mask;
    const int x0 = std::max(p.x, area.x0), x1 = std::min(p.x + g.width, area.x1);
    const int y0 = std::max(p.y, area.y0), y1 = std::min(p.y + g.height, area.y1);
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* src = g.pixels.data() + std::size_t(y - p.y) * g.width + (x0 - p.x);
      std::uint8_t* dst = cover.data() + std::size_t(y - area.y0) * stride + (x0 - area.x0);
      for (int x = 0; x < x1 - x0; ++x) {
        const unsigned v = unsigned(dst[x]) + src[x];
        dst[x] = std::uint8_t(v > 255 ? 255 : v);
      }
    }
  }
  return cover;
}

// A solid paint as the premultiplied pixel Cairo makes of it: each channel times the alpha in
// 16 bits, then its high byte.
std::uint32_t cairo_solid_pixel(const Paint& paint) {
  const Color4f c = paint.color.clamped();
  const double a = std::clamp(double(paint.opacity()), 0.0, 1.0);
  auto q = [](double v) { return std::uint32_t(std::uint16_t(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5)) >> 8; };
  return q(a) << 24 | q(c.r * a) << 16 | q(c.g * a) << 8 | q(c.b * a);
}

}  // namespace

// Raster: glyphs from the shared mask cache, gathered into one coverage mask for the run and
// composited through it. False when the run must be filled as outlines: strokes, aliased
// paint, transforms other than scales (and quarter turns), sizes beyond the cache's cap.
bool CairoDevice::draw_cached_glyphs(const GlyphRun& run, const Matrix& m, const Paint& paint) {
  if (paint.style != PaintStyle::Fill || !paint.antialias || !run.typeface) return false;
  if (!std::isfinite(run.size) || run.size <= 0 || !std::isfinite(run.scale_x) || !std::isfinite(run.skew_x))
    return false;
  Matrix linear = m * run.glyph_matrix();
  linear.e = linear.f = 0;
  const double tiny = 1e-9 * linear.max_scale();
  const bool axis_aligned = (std::fabs(linear.b) <= tiny && std::fabs(linear.c) <= tiny) ||
                            (std::fabs(linear.a) <= tiny && std::fabs(linear.d) <= tiny);
  if (!axis_aligned) return false;
  Layer& l = *layers_.back();
  if (l.dead || l.failed || failed_) return true;
  const IRect clip = clip_area(l);
  if (clip.is_empty()) return true;

  const Typeface& face = *run.typeface;
  const int upem = face.units_per_em();
  const double embolden = run.embolden_units();
  const std::size_t n = std::min({run.glyphs.size(), run.positions.size(), limits::kMaxGlyphsPerRun});
  struct Placed {
    GlyphMaskPtr mask;
    int x, y;
  };
  thread_local std::vector<Placed> placed;
  placed.clear();
  IRect area;
  GlyphCache& cache = GlyphCache::shared();
  GlyphCache::Key key;
  if (!GlyphCache::make_run_key(face.unique_id(), embolden, linear, upem, &key)) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t glyph = run.glyphs[i];
    if (glyph >= face.glyph_count()) continue;
    int px = 0, py = 0;
    if (!GlyphCache::place(&key, glyph, m.map(run.positions[i]), &px, &py)) return false;
    GlyphMaskPtr mask = cache.get(key, upem, [&](Path* out) { face.outline(glyph, out, embolden); });
    if (mask->too_large) return false;
    if (mask->pixels.empty()) continue;
    const IRect r{px + mask->left, py + mask->top, px + mask->left + mask->width, py + mask->top + mask->height};
    if (r.intersected(clip).is_empty()) continue;
    area = area.is_empty() ? r : IRect{std::min(area.x0, r.x0), std::min(area.y0, r.y0), std::max(area.x1, r.x1),
                                       std::max(area.y1, r.y1)};
    placed.push_back(Placed{std::move(mask), r.x0, r.y0});
  }
  area = area.intersected(clip);
  if (area.is_empty()) {
    placed.clear();
    return true;
  }
  // Solid source-over under a rectangular clip: each mask is blended straight into the pixels.
  const bool solid = !paint.shader && paint.blend == BlendMode::SrcOver && !l.spec.knockout && !has_deferred_clip() &&
                     cairo_image_surface_get_format(l.surf) == CAIRO_FORMAT_ARGB32;
  IRect rect_clip;
  if (solid && clip_is_pixel_rect(l, &rect_clip)) {
    const Color4f c = paint.color.clamped();
    const double a = std::clamp(double(paint.opacity()), 0.0, 1.0);
    auto q = [](double v) { return std::uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    const std::uint32_t src = q(a) << 24 | q(c.r * a) << 16 | q(c.g * a) << 8 | q(c.b * a);
    cairo_surface_flush(l.surf);
    std::uint8_t* data = cairo_image_surface_get_data(l.surf);
    const int stride = cairo_image_surface_get_stride(l.surf);
    const IRect lim = area.intersected(rect_clip);
    if (data && src != 0) {
      for (const Placed& p : placed) {
        const GlyphMask& g = *p.mask;
        const IRect r = IRect{p.x, p.y, p.x + g.width, p.y + g.height}.intersected(lim);
        if (r.is_empty()) continue;
        blend_solid_through(data + std::size_t(r.y0 - l.bounds.y0) * stride + std::size_t(r.x0 - l.bounds.x0) * 4,
                            stride, g.pixels.data() + std::size_t(r.y0 - p.y) * g.width + (r.x0 - p.x), g.width,
                            r.width(), r.height(), src);
      }
      if (!lim.is_empty())
        cairo_surface_mark_dirty_rectangle(l.surf, lim.x0, lim.y0, lim.width(), lim.height());
    }
    placed.clear();
    return true;
  }
  // One mask for the run. Its own buffer: drawing it may draw other runs (picture shaders).
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, area.width());
  std::vector<std::uint8_t> cover_buf = run_coverage(placed, area, stride);
  placed.clear();
  // A run inside the pixels its clips cover wholly (form fields, table cells clipped off whole
  // pixels): composited as Cairo composites a solid colour through the mask, with no clip.
  if (solid && clips_hold(l, area)) {
    const std::uint32_t src = cairo_solid_pixel(paint);
    cairo_surface_flush(l.surf);
    std::uint8_t* data = cairo_image_surface_get_data(l.surf);
    const int dst_stride = cairo_image_surface_get_stride(l.surf);
    if (data && src != 0) {
      blend_solid_through(
          data + std::size_t(area.y0 - l.bounds.y0) * dst_stride + std::size_t(area.x0 - l.bounds.x0) * 4,
          dst_stride, cover_buf.data(), stride, area.width(), area.height(), src);
      cairo_surface_mark_dirty_rectangle(l.surf, area.x0, area.y0, area.width(), area.height());
    }
    return true;
  }
  cairo_surface_t* ms =
      cairo_image_surface_create_for_data(cover_buf.data(), CAIRO_FORMAT_A8, area.width(), area.height(), stride);
  cairo_pattern_t* pat = device_pixels_pattern(ms, area.x0, area.y0);
  // The mask's rectangle in the run's space, so shaders keep their user-space geometry.
  Matrix inv;
  if (!m.invert(&inv)) {
    cairo_pattern_destroy(pat);
    return true;
  }
  const Rect ar = area.to_rect();
  const Path rect = device_rect_path(ar, inv);
  Prim prim;
  prim.path = &rect;
  prim.aa = false;
  prim.mask = pat;
  prim.device_bounds = ar;
  draw_prim(prim, m, paint, nullptr, 1);
  cairo_pattern_destroy(pat);
  return true;
}

void CairoDevice::draw_glyphs(const GlyphRun& run, const Matrix& m_in, const Paint& paint) {
  if (fallback_) return fallback_->dev->draw_glyphs(run, m_in, paint);
  if (target_ == Target::Pdf && draw_pdf_text(run, pre_ * m_in, paint)) return;
  if (target_ == Target::Raster && draw_cached_glyphs(run, pre_ * m_in, paint)) return;
  // Outlines rather than Cairo's glyph cache: Cairo would snap each origin to a whole pixel.
  const Path outlines = run.outlines();
  if (outlines.is_empty()) return;
  draw_path(outlines, m_in, paint);
}

namespace {
// Cairo subdivides mesh pieces down to pixels: a piece that reaches beyond the fixed-point
// range would take practically forever, so such pieces are dropped.
bool in_guard(Point p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < kGuard / 8 && std::fabs(p.y) < kGuard / 8;
}
}  // namespace

void CairoDevice::draw_mesh(const Mesh& mesh, const Matrix& m_in, const Paint& paint) {
  if (fallback_) return fallback_->dev->draw_mesh(mesh, m_in, paint);
  const Matrix m = pre_ * m_in;
  const Color4f pc = paint.color.clamped();
  auto combine = [&](const Color4f& vc_in) {
    const Color4f vc = vc_in.clamped();
    if (mesh.mode == BlendMode::Modulate) return Color4f{vc.r * pc.r, vc.g * pc.g, vc.b * pc.b, vc.a * pc.a};
    if (mesh.mode == BlendMode::Dst) return pc;
    return vc;
  };
  if (target_ == Target::Raster && mesh.patches.empty() && draw_triangle_mesh(mesh, m, paint, combine)) return;
  cairo_pattern_t* pat = cairo_pattern_create_mesh();
  Path outline;
  std::size_t pieces = 0;
  const std::size_t tris = std::min(mesh.positions.size(), mesh.colors.size()) / 3;
  for (std::size_t t = 0; t < tris && pieces < limits::kMaxMeshPieces; ++t, ++pieces) {
    const Point* p = &mesh.positions[t * 3];
    const Color4f* c = &mesh.colors[t * 3];
    bool finite = true;
    for (int k = 0; k < 3; ++k) finite = finite && in_guard(m.map(p[k]));
    if (!finite) continue;
    // The pattern lives in device space (sources are set under the identity matrix).
    const Point d0 = m.map(p[0]), d1 = m.map(p[1]), d2 = m.map(p[2]);
    cairo_mesh_pattern_begin_patch(pat);
    cairo_mesh_pattern_move_to(pat, d0.x, d0.y);
    cairo_mesh_pattern_line_to(pat, d1.x, d1.y);
    cairo_mesh_pattern_line_to(pat, d2.x, d2.y);
    for (int k = 0; k < 4; ++k) {
      const Color4f v = combine(c[k == 3 ? 0 : k]);
      cairo_mesh_pattern_set_corner_color_rgba(pat, k, v.r, v.g, v.b, v.a);
    }
    cairo_mesh_pattern_end_patch(pat);
    outline.move_to(p[0].x, p[0].y);
    outline.line_to(p[1].x, p[1].y);
    outline.line_to(p[2].x, p[2].y);
    outline.close();
  }
  for (const Patch& pa : mesh.patches) {
    if (pieces++ >= limits::kMaxMeshPieces) break;
    bool finite = true;
    for (const Point& q : pa.points) finite = finite && in_guard(m.map(q));
    if (!finite) continue;
    const auto& q = pa.points;
    cairo_mesh_pattern_begin_patch(pat);
    const Point q0 = m.map(q[0]);
    cairo_mesh_pattern_move_to(pat, q0.x, q0.y);
    outline.move_to(q[0].x, q[0].y);
    for (int side = 0; side < 4; ++side) {
      const Point& c1 = q[side * 3 + 1];
      const Point& c2 = q[side * 3 + 2];
      const Point& e = q[(side * 3 + 3) % 12];
      const Point dc1 = m.map(c1), dc2 = m.map(c2), de = m.map(e);
      cairo_mesh_pattern_curve_to(pat, dc1.x, dc1.y, dc2.x, dc2.y, de.x, de.y);
      outline.cubic_to(c1.x, c1.y, c2.x, c2.y, e.x, e.y);
    }
    outline.close();
    for (int k = 0; k < 4; ++k) {
      const Color4f v = combine(pa.colors[k]);
      cairo_mesh_pattern_set_corner_color_rgba(pat, k, v.r, v.g, v.b, v.a);
    }
    cairo_mesh_pattern_end_patch(pat);
  }
  unsigned count = 0;
  cairo_mesh_pattern_get_patch_count(pat, &count);
  if (count == 0 || cairo_pattern_status(pat) != CAIRO_STATUS_SUCCESS) {
    cairo_pattern_destroy(pat);
    return;
  }
  Prim prim;
  prim.path = &outline;
  prim.aa = paint.antialias;
  prim.device_bounds = m.map_rect(outline.bounds()).outset(1);
  // The mesh is transparent outside its pieces: fill the whole area in the fast path.
  prim.kind = Prim::Kind::Fill;
  Paint p = paint;
  p.shader = nullptr;
  const Rect ob = outline.bounds();
  Path box;
  box.add_rect(ob.outset(std::max(1.0, std::max(ob.width(), ob.height()) * 1e-3)));
  Prim use = prim;
  if (!(target_ == Target::Raster && (p.blend == BlendMode::Modulate || unbounded(p.blend) ||
                                      layers_.back()->spec.knockout))) {
    use.path = &box;  // bounded modes: the mesh's own transparency shapes it
  }
  // Modulate and Dst already carry the paint colour's alpha in the vertex colours.
  const double a = std::clamp(double(paint.alpha), 0.0, 1.0) *
                   (mesh.mode == BlendMode::Modulate || mesh.mode == BlendMode::Dst ? 1.0 : double(pc.a));
  draw_prim(use, m, p, pat, a);
  cairo_pattern_destroy(pat);
}

// Triangles only, on pixels: rasterised here (see mesh_raster.h) into bands of the area they
// reach, each band then drawn as the source of an aliased rectangle exactly as the mesh
// pattern would be. False when the mesh has nothing drawable the fast way (the caller then
// goes through Cairo's mesh pattern).
bool CairoDevice::draw_triangle_mesh(const Mesh& mesh, const Matrix& m, const Paint& paint,
                                     const std::function<Color4f(const Color4f&)>& combine) {
  Layer& l = *layers_.back();
  if (l.dead || l.failed || failed_) return true;
  const std::size_t tris = std::min({mesh.positions.size(), mesh.colors.size(), limits::kMaxMeshPieces * 3}) / 3;
  std::vector<Point> pts;
  std::vector<Color4f> cols;
  pts.reserve(tris * 3);
  cols.reserve(tris * 3);
  Rect bounds{1, 1, 0, 0};
  bool any = false;
  for (std::size_t t = 0; t < tris; ++t) {
    const Point d[3] = {m.map(mesh.positions[t * 3]), m.map(mesh.positions[t * 3 + 1]), m.map(mesh.positions[t * 3 + 2])};
    if (!in_guard(d[0]) || !in_guard(d[1]) || !in_guard(d[2])) continue;
    for (int k = 0; k < 3; ++k) {
      pts.push_back(d[k]);
      cols.push_back(combine(mesh.colors[t * 3 + static_cast<std::size_t>(k)]));
      if (!any) bounds = Rect{d[k].x, d[k].y, d[k].x, d[k].y};
      any = true;
      bounds = Rect{std::min(bounds.x0, d[k].x), std::min(bounds.y0, d[k].y), std::max(bounds.x1, d[k].x),
                    std::max(bounds.y1, d[k].y)};
    }
  }
  if (!any) return true;
  const IRect area = clip_area(l).intersected(IRect::round_out(bounds.outset(1)));
  if (area.is_empty()) return true;
  Matrix inv;
  if (!m.invert(&inv)) return true;
  // Bounded modes draw band by band (the band's transparency outside its triangles leaves the
  // layer alone); the others need the whole area in one source.
  Paint p = paint;
  p.shader = nullptr;
  const bool banded = !(p.blend == BlendMode::Modulate || unbounded(p.blend) || l.spec.knockout);
  const std::int64_t px = std::int64_t(area.width()) * area.height();
  if (!banded && px > limits::kMaxMeshRasterPixels) return false;
  const int band = banded ? std::max(16, int((std::int64_t{1} << 20) / std::max(1, area.width()))) : area.height();
  const int bands = (area.height() + band - 1) / band;
  // Each band's triangles, in drawing order. Lists are made up front while their entries stay
  // few; a mesh of many triangles spanning many bands (hostile, or a page-high mesh) has each
  // band's list made when the band is drawn instead, so memory stays in proportion to the mesh.
  const std::size_t count = pts.size() / 3;
  std::vector<int> first_band(count), last_band(count);
  std::size_t entries = 0;
  for (std::size_t t = 0; t < count; ++t) {
    int first = 0, last = -1;
    triangle_rows(pts, t, &first, &last);
    first = std::max(first, area.y0), last = std::min(last, area.y1 - 1);
    first_band[t] = first <= last ? (first - area.y0) / band : 1;
    last_band[t] = first <= last ? (last - area.y0) / band : 0;
    if (first <= last) entries += std::size_t(last_band[t] - first_band[t] + 1);
  }
  const bool listed = entries <= limits::kMaxMeshBandEntries;
  std::vector<std::vector<std::uint32_t>> rows(listed ? static_cast<std::size_t>(bands) : 1);
  if (listed)
    for (std::size_t t = 0; t < count; ++t)
      for (int b = first_band[t]; b <= last_band[t]; ++b)
        rows[static_cast<std::size_t>(b)].push_back(static_cast<std::uint32_t>(t));
  const double a = std::clamp(double(paint.alpha), 0.0, 1.0) *
                   (mesh.mode == BlendMode::Modulate || mesh.mode == BlendMode::Dst ? 1.0 : double(paint.color.clamped().a));
  Path outline;
  if (!banded) {
    for (std::size_t t = 0; t < pts.size() / 3; ++t) {
      const Point q[3] = {inv.map(pts[t * 3]), inv.map(pts[t * 3 + 1]), inv.map(pts[t * 3 + 2])};
      outline.move_to(q[0].x, q[0].y);
      outline.line_to(q[1].x, q[1].y);
      outline.line_to(q[2].x, q[2].y);
      outline.close();
    }
  }
  for (int b = 0; b < bands; ++b) {
    if (!listed) {
      rows[0].clear();
      for (std::size_t t = 0; t < count; ++t)
        if (first_band[t] <= b && b <= last_band[t]) rows[0].push_back(static_cast<std::uint32_t>(t));
    }
    const std::vector<std::uint32_t>& order = rows[listed ? static_cast<std::size_t>(b) : 0];
    if (order.empty()) continue;
    const IRect r{area.x0, area.y0 + b * band, area.x1, std::min(area.y1, area.y0 + (b + 1) * band)};
    cairo_surface_t* s = new_surface(CAIRO_FORMAT_ARGB32, r);
    if (!s) return b == 0 ? false : true;
    cairo_surface_flush(s);
    raster_triangles(pts, cols, order, r, cairo_image_surface_get_data(s),
                     cairo_image_surface_get_stride(s));
    cairo_surface_mark_dirty(s);
    cairo_pattern_t* pat = device_pixels_pattern(s, r.x0, r.y0);
    const Rect rr = r.to_rect();
    const Path rect = device_rect_path(rr, inv);
    Prim prim;
    prim.kind = Prim::Kind::Fill;
    prim.path = banded ? &rect : &outline;
    prim.aa = banded ? false : paint.antialias;
    prim.device_bounds = rr;
    draw_prim(prim, m, p, pat, a);
    cairo_pattern_destroy(pat);
  }
  return true;
}

// -- Layers

void CairoDevice::begin_layer(const LayerSpec& spec, const Matrix& m, const IRect& device_bounds) {
  if (fallback_) {
    ++fallback_->depth;
    return fallback_->dev->begin_layer(spec, m, device_bounds);
  }
  Layer& parent = *layers_.back();
  auto l = std::make_unique<Layer>();
  l->spec = spec;
  l->m = m;
  l->clips_at_begin = clips_.size();
  l->marks_at_begin = save_marks_.size();
  IRect b = IRect::round_out(pre_.map_rect(device_bounds.to_rect()));
  // Filter room: device pixels plus the reach in user units as this layer is drawn.
  const double reach = spec.filter_reach * (pre_ * m).max_scale();
  const int margin = int(std::min(double(limits::kMaxSurfaceSide),
                                  spec.filter_margin + (std::isfinite(reach) ? std::ceil(reach) : 0.0)));
  if (margin > 0 && !b.is_empty()) b = IRect{b.x0 - margin, b.y0 - margin, b.x1 + margin, b.y1 + margin};
  if (target_ == Target::Raster) {
    // Filter room may reach beyond the target, never beyond its margin.
    const IRect limit = margin > 0 ? IRect{rect_.x0 - margin, rect_.y0 - margin, rect_.x1 + margin, rect_.y1 + margin}
                                   : parent.bounds;
    b = b.intersected(limit);
  }
  l->bounds = b;
  if (b.is_empty() || parent.dead) {
    l->dead = true;
    l->cr = parent.cr;
    l->surf = parent.surf;
    layers_.push_back(std::move(l));
    return;
  }

  if (target_ == Target::Pdf) {
    const bool needs_pixels = spec.knockout || spec.filter || spec.mask || spec.blend == BlendMode::Modulate ||
                              !spec.isolated;
    if (needs_pixels) {
      const double k = limits::kPdfRasterDpi / 72.0;
      auto fb = std::make_unique<Fallback>();
      fb->k = k;
      fb->area = b.to_rect();
      fb->pix = IRect::round_out(Matrix::scale(k, k).map_rect(fb->area));
      // Budget: reduce the resolution until the stand-in fits.
      while (std::int64_t(fb->pix.width()) * fb->pix.height() > limits::kMaxLayerPixels ||
             fb->pix.width() > limits::kMaxSurfaceSide || fb->pix.height() > limits::kMaxSurfaceSide) {
        fb->k /= 2;
        fb->pix = IRect::round_out(Matrix::scale(fb->k, fb->k).map_rect(fb->area));
        if (fb->k < 0.01) break;
      }
      fb->surf = new_surface(CAIRO_FORMAT_ARGB32, fb->pix);
      if (fb->surf) {
        fb->dev = std::make_unique<CairoDevice>(fb->surf, Target::Raster, fb->pix, Matrix::scale(fb->k, fb->k) * pre_);
        fb->spec = spec;
        fb->depth = 1;
        // The stand-in sees our clip, then the layer without its alpha and blend (applied here).
        for (const ClipEntry& c : clips_) {
          Matrix pre_inv;
          if (!pre_.invert(&pre_inv)) continue;
          fb->dev->clip_path(c.path, pre_inv * c.m, c.op, c.aa);
        }
        LayerSpec inner = spec;
        inner.alpha = 1;
        inner.blend = BlendMode::SrcOver;
        inner.isolated = true;
        fb->dev->begin_layer(inner, m, device_bounds);
        fallback_ = std::move(fb);
        l->passthrough = true;
        l->cr = parent.cr;
        l->surf = parent.surf;
        layers_.push_back(std::move(l));
        return;
      }
    }
    cairo_push_group(parent.cr);
    l->group = true;
    l->cr = parent.cr;
    l->surf = parent.surf;
    layers_.push_back(std::move(l));
    return;
  }

  const std::int64_t px = std::int64_t(b.width()) * b.height() * (spec.knockout ? 2 : 1);
  cairo_surface_t* surf = nullptr;
  if (layer_pixels_ + px <= layer_budget_) surf = new_surface(CAIRO_FORMAT_ARGB32, b);
  if (!surf) {
    // Over budget: draw straight into the parent.
    ++over_budget_;
    l->passthrough = true;
    l->cr = parent.cr;
    l->surf = parent.surf;
    l->bounds = parent.bounds;
    cairo_save(parent.cr);
    layers_.push_back(std::move(l));
    return;
  }
  layer_pixels_ += px;
  l->pixels = px;
  l->surf = surf;
  l->owned = true;
  // A non-isolated layer starts from its backdrop: in a knockout layer that is the knockout
  // layer's initial pixels, not what its earlier draws left.
  if (!spec.isolated) copy_pixels(knockout_backdrop(parent) ? parent.initial : parent.surf, parent.bounds, surf, b, b);
  cairo_surface_set_device_offset(surf, -b.x0, -b.y0);
  l->cr = cairo_create(surf);
  if (spec.knockout) {
    l->initial = new_surface(CAIRO_FORMAT_ARGB32, b);
    if (l->initial) {
      copy_pixels(surf, b, l->initial, b, b);
      cairo_surface_set_device_offset(l->initial, -b.x0, -b.y0);
    }
  }
  l->unclipped = spec.filter && margin > 0;
  if (!l->unclipped)
    for (const ClipEntry& c : clips_) apply_clip(l->cr, c);
  check(*l);
  layers_.push_back(std::move(l));
}

bool CairoDevice::build_mask(const Layer& l, std::vector<std::uint8_t>* out) const {
  const SoftMask& mask = *l.spec.mask;
  const IRect b = l.bounds;
  cairo_surface_t* ms = new_surface(CAIRO_FORMAT_ARGB32, b);
  if (!ms) return false;
  if (t_nested_pictures < limits::kMaxPictureDepth) {
    ++t_nested_pictures;
    CairoDevice dev(ms, Target::Raster, b, pre_);
    Matrix pre_inv;
    if (pre_.invert(&pre_inv)) {
      Canvas c(&dev, IRect::round_out(pre_inv.map_rect(b.to_rect())));
      if (mask.kind == SoftMask::Kind::Luminosity) c.clear(mask.backdrop);
      c.set_matrix(l.m * mask.matrix);
      if (mask.content) c.draw_picture(mask.content);
    }
    --t_nested_pictures;
  }
  cairo_surface_flush(ms);
  const std::uint8_t* d = cairo_image_surface_get_data(ms);
  const int stride = cairo_image_surface_get_stride(ms);
  out->assign(std::size_t(b.width()) * b.height(), 0);
  const bool lum = mask.kind == SoftMask::Kind::Luminosity;
  const bool tf = mask.transfer.size() == 256;
  for (int y = 0; y < b.height(); ++y) {
    const std::uint32_t* row = reinterpret_cast<const std::uint32_t*>(d + std::size_t(y) * stride);
    for (int x = 0; x < b.width(); ++x) {
      const std::uint32_t p = row[x];
      int v;
      if (lum) {
        const double r = (p >> 16) & 255, g = (p >> 8) & 255, bl = p & 255;
        v = int(std::lround(std::clamp(mask.weights[0] * r + mask.weights[1] * g + mask.weights[2] * bl, 0.0, 255.0)));
      } else {
        v = int(p >> 24);
      }
      if (tf) v = mask.transfer[std::size_t(v)];
      (*out)[std::size_t(y) * b.width() + x] = std::uint8_t(v);
    }
  }
  cairo_surface_destroy(ms);
  return true;
}

bool CairoDevice::knockout_backdrop(const Layer& l) {
  return l.spec.knockout && l.initial && l.owned && !l.passthrough;
}

// The shape of an isolated layer: full wherever it holds any paint (its objects' coverage,
// without their opacity), times `mask` (a value a pixel of its bounds) when given, as other
// renderers knock out under a soft-masked object only as far as its mask lets it through; an
// A8 surface over its bounds.
cairo_surface_t* CairoDevice::shape_of(Layer& l, const std::uint8_t* mask) const {
  const IRect b = l.bounds;
  cairo_surface_t* shape = new_surface(CAIRO_FORMAT_A8, b);
  if (!shape) return nullptr;
  cairo_surface_flush(l.surf);
  cairo_surface_flush(shape);
  const std::uint8_t* d = cairo_image_surface_get_data(l.surf);
  std::uint8_t* sd = cairo_image_surface_get_data(shape);
  if (!d || !sd) {
    cairo_surface_destroy(shape);
    return nullptr;
  }
  const int stride = cairo_image_surface_get_stride(l.surf), ss = cairo_image_surface_get_stride(shape);
  for (int y = 0; y < b.height(); ++y) {
    const std::uint32_t* row = reinterpret_cast<const std::uint32_t*>(d + std::size_t(y) * stride);
    std::uint8_t* out = sd + std::size_t(y) * ss;
    const std::uint8_t* mrow = mask ? mask + std::size_t(y) * b.width() : nullptr;
    for (int x = 0; x < b.width(); ++x) out[x] = (row[x] >> 24) ? (mrow ? mrow[x] : 255) : 0;
  }
  cairo_surface_mark_dirty(shape);
  return shape;
}

// A non-isolated layer in a knockout layer: it began as the knockout layer's initial pixels I;
// where its objects painted (its pixels differ from I) the result is I blended towards the
// layer by its opacity, and elsewhere the knockout layer keeps what it holds. A soft mask
// weighs that result against what the knockout layer holds, as for an isolated layer's shape.
void CairoDevice::composite_over_knockout(Layer& l, Layer& parent, const std::uint8_t* mask, double alpha) {
  const IRect b = l.bounds, a = b.intersected(parent.bounds);
  if (a.is_empty()) return;
  cairo_surface_flush(l.surf);
  cairo_surface_flush(parent.initial);
  cairo_surface_flush(parent.surf);
  const std::uint8_t* ld = cairo_image_surface_get_data(l.surf);
  const std::uint8_t* id = cairo_image_surface_get_data(parent.initial);
  std::uint8_t* pd = cairo_image_surface_get_data(parent.surf);
  if (!ld || !id || !pd) return;
  const int ls = cairo_image_surface_get_stride(l.surf), is = cairo_image_surface_get_stride(parent.initial),
            ps = cairo_image_surface_get_stride(parent.surf);
  const IRect pb = parent.bounds;
  for (int y = a.y0; y < a.y1; ++y) {
    const std::uint32_t* lr = reinterpret_cast<const std::uint32_t*>(ld + std::size_t(y - b.y0) * ls) + (a.x0 - b.x0);
    const std::uint32_t* ir = reinterpret_cast<const std::uint32_t*>(id + std::size_t(y - pb.y0) * is) + (a.x0 - pb.x0);
    std::uint32_t* pr = reinterpret_cast<std::uint32_t*>(pd + std::size_t(y - pb.y0) * ps) + (a.x0 - pb.x0);
    const std::uint8_t* mr = mask ? mask + std::size_t(y - b.y0) * b.width() + (a.x0 - b.x0) : nullptr;
    for (int x = 0; x < a.width(); ++x) {
      const std::uint32_t c = lr[x], i = ir[x], cur = pr[x];
      if (c == i) continue;
      const double m = mr ? mr[x] / 255.0 : 1.0;
      std::uint32_t out = 0;
      for (int sh = 0; sh < 32; sh += 8) {
        const double cv = (c >> sh) & 255, iv = (i >> sh) & 255, pv = (cur >> sh) & 255;
        const double t = iv + (cv - iv) * alpha;
        out |= std::uint32_t(std::clamp(std::lround(pv + (t - pv) * m), 0L, 255L)) << sh;
      }
      pr[x] = out;
    }
  }
  cairo_surface_mark_dirty(parent.surf);
  check(parent);
}

void CairoDevice::composite_layer(Layer& l, Layer& parent) {
  const IRect b = l.bounds;
  cairo_surface_flush(l.surf);
  std::uint8_t* data = cairo_image_surface_get_data(l.surf);
  const int stride = cairo_image_surface_get_stride(l.surf);
  if (l.spec.filter && data) {
    l.spec.filter(PixelView{data, b.width(), b.height(), stride, b.x0, b.y0, pre_ * l.m});
  }
  std::vector<std::uint8_t> mask;
  const bool has_mask = l.spec.mask && build_mask(l, &mask);
  const double alpha = std::clamp(double(l.spec.alpha), 0.0, 1.0);
  if (!l.spec.isolated && knockout_backdrop(parent)) {
    composite_over_knockout(l, parent, has_mask ? mask.data() : nullptr, alpha);
    return;
  }
  if (!l.spec.isolated) {
    // Non-isolated: the layer already holds the backdrop; blend it back as a whole.
    cairo_surface_t* mk = nullptr;
    if (has_mask) {
      mk = new_surface(CAIRO_FORMAT_A8, b);
      if (mk) {
        cairo_surface_flush(mk);
        std::uint8_t* md = cairo_image_surface_get_data(mk);
        const int ms = cairo_image_surface_get_stride(mk);
        for (int y = 0; y < b.height(); ++y)
          for (int x = 0; x < b.width(); ++x)
            md[std::size_t(y) * ms + x] = std::uint8_t(std::lround(mask[std::size_t(y) * b.width() + x] * alpha));
        cairo_surface_mark_dirty(mk);
      }
    }
    cairo_surface_mark_dirty(l.surf);
    cairo_surface_set_device_offset(l.surf, 0, 0);
    cairo_t* cr = parent.cr;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, b.x0, b.y0, b.width(), b.height());
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, l.surf, b.x0, b.y0);
    if (mk) cairo_mask_surface(cr, mk, b.x0, b.y0);
    else cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    if (mk) cairo_surface_destroy(mk);
    check(parent);
    return;
  }
  // In a knockout layer the group knocks out what lies under its shape (where any of its
  // objects painted) and nothing beside it.
  cairo_surface_t* shape = knockout_backdrop(parent) && data ? shape_of(l, has_mask ? mask.data() : nullptr) : nullptr;
  if (has_mask && data && !shape) {
    for (int y = 0; y < b.height(); ++y) {
      std::uint8_t* row = data + std::size_t(y) * stride;
      const std::uint8_t* mrow = mask.data() + std::size_t(y) * b.width();
      for (int x = 0; x < b.width(); ++x)
        for (int c = 0; c < 4; ++c) {
          const unsigned v = unsigned(row[x * 4 + c]) * mrow[x] + 128;
          row[x * 4 + c] = std::uint8_t((v + (v >> 8)) >> 8);
        }
    }
  }
  cairo_surface_mark_dirty(l.surf);
  cairo_surface_set_device_offset(l.surf, 0, 0);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(l.surf);
  cairo_matrix_t cm = to_cairo(Matrix::translate(-b.x0, -b.y0));
  cairo_pattern_set_matrix(pat, &cm);
  cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
  Path rect;
  rect.add_rect(b.to_rect());
  Prim prim;
  prim.path = &rect;
  prim.aa = false;
  prim.device_bounds = b.to_rect();
  cairo_pattern_t* shape_pat = nullptr;
  if (shape) {
    shape_pat = cairo_pattern_create_for_surface(shape);
    cairo_pattern_set_matrix(shape_pat, &cm);
    cairo_pattern_set_filter(shape_pat, CAIRO_FILTER_NEAREST);
    prim.mask = shape_pat;
  }
  Paint p;
  p.blend = l.spec.blend;
  draw_prim(prim, Matrix{}, p, pat, alpha);
  cairo_pattern_destroy(pat);
  if (shape_pat) cairo_pattern_destroy(shape_pat);
  if (shape) cairo_surface_destroy(shape);
}

void CairoDevice::end_fallback() {
  std::unique_ptr<Fallback> fb = std::move(fallback_);
  fb->dev->end_layer();
  fb->dev.reset();
  cairo_surface_flush(fb->surf);
  cairo_surface_set_device_offset(fb->surf, 0, 0);
  Layer& l = *layers_.back();
  cairo_t* cr = l.cr;
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(fb->surf);
  // PDF device space -> stand-in pixels
  cairo_matrix_t cm = to_cairo(Matrix::translate(-fb->pix.x0, -fb->pix.y0) * Matrix::scale(fb->k, fb->k));
  cairo_pattern_set_matrix(pat, &cm);
  cairo_pattern_set_filter(pat, CAIRO_FILTER_BILINEAR);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, fb->area.x0, fb->area.y0, fb->area.width(), fb->area.height());
  cairo_clip(cr);
  cairo_set_source(cr, pat);
  cairo_set_operator(cr, cairo_op(fb->spec.blend));
  cairo_paint_with_alpha(cr, std::clamp(double(fb->spec.alpha), 0.0, 1.0));
  cairo_restore(cr);
  cairo_pattern_destroy(pat);
  cairo_surface_destroy(fb->surf);
  check(l);
}

void CairoDevice::end_layer() {
  if (fallback_) {
    if (--fallback_->depth > 0) return fallback_->dev->end_layer();
    end_fallback();
    // The passthrough record that stood for the fallback layer.
    layers_.pop_back();
    return;
  }
  if (layers_.size() <= 1) return;
  std::unique_ptr<Layer> l = std::move(layers_.back());
  layers_.pop_back();
  Layer& parent = *layers_.back();
  if (l->dead) return;
  if (l->group) {
    cairo_t* cr = parent.cr;
    cairo_pop_group_to_source(cr);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    if (unbounded(l->spec.blend)) {
      cairo_rectangle(cr, l->bounds.x0, l->bounds.y0, l->bounds.width(), l->bounds.height());
      cairo_clip(cr);
    }
    cairo_set_operator(cr, cairo_op(l->spec.blend));
    cairo_paint_with_alpha(cr, std::clamp(double(l->spec.alpha), 0.0, 1.0));
    cairo_restore(cr);
    check(parent);
    return;
  }
  if (l->passthrough) {
    cairo_restore(parent.cr);
    check(parent);
    return;
  }
  if (!l->failed) composite_layer(*l, parent);
  layer_pixels_ -= l->pixels;
  cairo_destroy(l->cr);
  cairo_surface_destroy(l->surf);
  if (l->initial) cairo_surface_destroy(l->initial);
}

}  // namespace gfx::detail
