// Shadings: the sh operator, function-based and mesh shadings drawn as Gouraud triangles, and
// axial and radial shadings as gradients. Functions are sampled at fixed points (64 stops, a
// 97 x 97 grid, mesh vertices), never per pixel; the drawing layer interpolates between them,
// except for a function-based shading square to the pixels, whose grid is interpolated here.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "pdf/colour/stream_data.h"
#include "pdf/interp/colour.h"
#include "pdf/interp/image_draw.h"
#include "pdf/interp/limits.h"
#include "pdf/interp/mesh_shading.h"
#include "pdf/interp/shading_limits.h"
#include "platform/gfx/image.h"
#include "platform/gfx/limits.h"

namespace pdfi {

namespace sl = shading_limits;

namespace {

QPDFObjectHandle dict_of(QPDFObjectHandle h) { return h.isStream() ? h.getDict() : h; }

int shading_type(QPDFObjectHandle dict) {
  QPDFObjectHandle t = dict.getKey("/ShadingType");
  if (!t.isInteger()) return 0;
  const long long v = t.getIntValue();
  return v >= 0 && v <= 7 ? static_cast<int>(v) : 0;
}

// The colours of one shading's many points (grid, vertices, stops) in its space. A Separation or
// DeviceN space has its alternate and tint transform resolved once for them all, not per point;
// every other space, and every colour of the separation preview, goes through convert_color.
// Meshes share vertices and flat regions repeat colours: past the first few, conversions are
// kept by their exact components, so a repeated colour neither runs its tint transform nor
// converts again.
class ShadingColours {
 public:
  ShadingColours(Interp& in, const pdfm::ColorSpaceRef& ref, QPDFObjectHandle cs)
      : in_(in),
        ref_(ref),
        cs_(cs),
        loader_([&in](QPDFObjectHandle f) { return in.load_function(f); }),
        icc_([&in](QPDFObjectHandle a) { return in.icc_profile_id(a); }) {
    if (!in.separation_preview &&
        (ref.family == pdfm::CsFamily::Separation || ref.family == pdfm::CsFamily::DeviceN))
      plan_ = tint_plan(in.qpdf, loader_, ref, cs);
  }
  gfx::Color4f operator()(const std::vector<double>& comps, bool direct_cmyk = false) {
    // A page of many small shadings (a gradient's stops, a few vertices each) has no table to fill.
    if (memo_.empty()) {
      if (++unkept_ <= kUnkept) return convert(comps, direct_cmyk);
      memo_.resize(std::size_t{1} << kSlotBits);
    }
    const std::size_t n = comps.size();
    Slot* slot = nullptr;
    if (n > 0 && n <= kKeyComps) {
      std::uint64_t h = direct_cmyk ? 0x51ull : 0x17ull;
      for (double v : comps) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        h = (h ^ bits) * 0x9E3779B97F4A7C15ull;
      }
      slot = &memo_[h >> (64 - kSlotBits)];
      if (slot->count == n && slot->direct == direct_cmyk && std::memcmp(slot->comps, comps.data(), n * sizeof(double)) == 0)
        return slot->colour;
    }
    const gfx::Color4f c = convert(comps, direct_cmyk);
    if (slot) {
      std::memcpy(slot->comps, comps.data(), n * sizeof(double));
      slot->count = n;
      slot->direct = direct_cmyk;
      slot->colour = c;
    }
    return c;
  }

 private:
  gfx::Color4f convert(const std::vector<double>& comps, bool direct_cmyk) {
    if (!plan_.resolved) return in_.convert_color(ref_, cs_, comps, 0, direct_cmyk);
    bool budget_hit = false;
    const gfx::Color4f c =
        tinted_to_rgba(in_.qpdf, &in_.stats, loader_, icc_, plan_, comps, 0, &budget_hit, direct_cmyk);
    if (budget_hit) in_.stop(in_.stats.budget_calculator);
    return c;
  }

  static constexpr int kUnkept = 64;  // conversions before the table is made
  static constexpr std::size_t kKeyComps = 8;
  static constexpr int kSlotBits = 9;
  struct Slot {
    double comps[kKeyComps];
    std::size_t count = 0;  // 0: empty
    bool direct = false;
    gfx::Color4f colour;
  };

  Interp& in_;
  pdfm::ColorSpaceRef ref_;
  QPDFObjectHandle cs_;
  FnLoader loader_;
  IccProvider icc_;
  TintPlan plan_;
  std::vector<Slot> memo_;
  int unkept_ = 0;
};

// Colours rounded to 8 bits, as the drawing layer keeps them.
gfx::Color4f quantise(gfx::Color4f c) {
  auto q = [](float v) {
    if (!(v > 0)) return 0.0f;
    if (v >= 1) return 1.0f;
    return std::round(v * 255.0f) / 255.0f;
  };
  return gfx::Color4f{q(c.r), q(c.g), q(c.b), q(c.a)};
}

// A triangle mesh with a function is cut until each piece spans at most this share of t.
constexpr double kParamStepsPerRange = 32;

int clamp_outputs(int total) { return std::clamp(total, 1, static_cast<int>(limits::kMaxColorComponents)); }

// Keeps the triangles whose device bounding boxes, inside the clip, add up to no more than the
// pixel budget; the rest are dropped.
void bound_coverage(const gfx::Canvas& canvas, std::vector<gfx::Point>& pos, std::vector<gfx::Color4f>& col) {
  const gfx::IRect clip = canvas.device_clip_bounds();
  const gfx::Matrix& dm = canvas.matrix();
  double budget = sl::kMaxMeshPixels;
  const std::size_t total = std::min(pos.size(), col.size()) / 3 * 3;
  std::size_t kept = 0;
  for (std::size_t t = 0; t < total; t += 3) {
    const gfx::Point a = dm.map(pos[t]), b = dm.map(pos[t + 1]), c = dm.map(pos[t + 2]);
    const double x0 = std::max<double>(clip.x0, std::min({a.x, b.x, c.x}));
    const double x1 = std::min<double>(clip.x1, std::max({a.x, b.x, c.x}));
    const double y0 = std::max<double>(clip.y0, std::min({a.y, b.y, c.y}));
    const double y1 = std::min<double>(clip.y1, std::max({a.y, b.y, c.y}));
    if (!(x1 > x0) || !(y1 > y0)) continue;  // outside the clip (or not finite): nothing to draw
    const double area = (x1 - x0 + 1) * (y1 - y0 + 1);
    if (area > budget) break;
    budget -= area;
    for (int k = 0; k < 3; ++k) {
      pos[kept + static_cast<std::size_t>(k)] = pos[t + static_cast<std::size_t>(k)];
      col[kept + static_cast<std::size_t>(k)] = col[t + static_cast<std::size_t>(k)];
    }
    kept += 3;
  }
  pos.resize(kept);
  col.resize(kept);
}

// The gfx layer draws a bounded number of pieces per call: larger meshes go in slices.
void draw_triangles(gfx::Canvas& canvas, std::vector<gfx::Point>& pos, std::vector<gfx::Color4f>& col,
                    const gfx::Paint& paint) {
  bound_coverage(canvas, pos, col);
  const std::size_t slice = gfx::limits::kMaxMeshPieces * 3;
  const std::size_t total = std::min(pos.size(), col.size()) / 3 * 3;
  if (total == 0) return;
  if (total <= slice) {
    gfx::Mesh mesh;
    mesh.positions = std::move(pos);
    mesh.colors = std::move(col);
    mesh.mode = gfx::BlendMode::Modulate;
    canvas.draw_mesh(mesh, paint);
    return;
  }
  for (std::size_t at = 0; at < total; at += slice) {
    const std::size_t end = std::min(total, at + slice);
    gfx::Mesh mesh;
    mesh.positions.assign(pos.begin() + static_cast<std::ptrdiff_t>(at), pos.begin() + static_cast<std::ptrdiff_t>(end));
    mesh.colors.assign(col.begin() + static_cast<std::ptrdiff_t>(at), col.begin() + static_cast<std::ptrdiff_t>(end));
    mesh.mode = gfx::BlendMode::Modulate;
    canvas.draw_mesh(mesh, paint);
  }
}


// Row or column of the first pixel centre at or after coordinate v (centres at n + 0.5), as
// the mesh rasteriser takes them.
double first_centre(double v) { return std::ceil(v - 0.5); }

// A function-based shading whose domain lies square to the device pixels, drawn as those
// pixels: each takes the colour that the two triangles of its grid cell give it in the mesh
// (cell corners q, q + 1, q + G + 1 and q, q + G + 1, q + G); computing them costs far less
// than building and rasterising the mesh of the whole grid. False when the
// shading is not square to the pixels, covers more than kMaxGridPixels, or has a colour
// that is not opaque: the mesh draws it then.
bool draw_grid_pixels(gfx::Canvas& canvas, const gfx::Matrix& d, const double dom[4],
                      const std::vector<gfx::Color4f>& gc, int G, const gfx::Paint& paint) {
  if (d.b != 0 || d.c != 0 || !(std::fabs(d.a) > 0) || !(std::fabs(d.d) > 0) || G < 2) return false;
  for (const gfx::Color4f& c : gc)
    if (!(c.a == 1)) return false;
  const double x0 = dom[0], x1 = dom[1], y0 = dom[2], y1 = dom[3];
  if (!(x1 != x0) || !(y1 != y0)) return false;
  const double ua = d.a * x0 + d.e, ub = d.a * x1 + d.e, va = d.d * y0 + d.f, vb = d.d * y1 + d.f;
  if (!std::isfinite(ua) || !std::isfinite(ub) || !std::isfinite(va) || !std::isfinite(vb)) return false;
  const gfx::IRect clip = canvas.device_clip_bounds();
  auto span = [](double a, double b, int lo, int hi, int* first, int* end) {
    *first = static_cast<int>(std::clamp(first_centre(std::min(a, b)), double(lo), double(hi)));
    *end = static_cast<int>(std::clamp(first_centre(std::max(a, b)), double(lo), double(hi)));
  };
  int px0, px1, py0, py1;
  span(ua, ub, clip.x0, clip.x1, &px0, &px1);
  span(va, vb, clip.y0, clip.y1, &py0, &py1);
  if (px1 <= px0 || py1 <= py0) return true;  // nothing of it in the clip
  const int w = px1 - px0, h = py1 - py0;
  if (std::int64_t{w} * h > sl::kMaxGridPixels) return false;
  // Cell and position inside it of each column and each row.
  const double cells = G - 1;
  auto place = [&](int first, int count, double scale, double offset, double lo, double hi, std::vector<int>* cell,
                   std::vector<float>* frac) {
    cell->resize(static_cast<std::size_t>(count));
    frac->resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
      const double user = (first + k + 0.5 - offset) / scale;
      const double t = std::clamp((user - lo) / (hi - lo) * cells, 0.0, cells);
      const int c = std::min(static_cast<int>(t), G - 2);
      (*cell)[static_cast<std::size_t>(k)] = c;
      (*frac)[static_cast<std::size_t>(k)] = static_cast<float>(t - c);
    }
  };
  std::vector<int> col_cell, row_cell;
  std::vector<float> col_frac, row_frac;
  place(px0, w, d.a, d.e, x0, x1, &col_cell, &col_frac);
  place(py0, h, d.d, d.f, y0, y1, &row_cell, &row_frac);
  auto to_byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  auto* out = reinterpret_cast<std::uint32_t*>(px.data());
  for (int y = 0; y < h; ++y) {
    const std::size_t row = static_cast<std::size_t>(G) * static_cast<std::size_t>(row_cell[static_cast<std::size_t>(y)]);
    const float fv = row_frac[static_cast<std::size_t>(y)];
    for (int x = 0; x < w; ++x, ++out) {
      const std::size_t q = row + static_cast<std::size_t>(col_cell[static_cast<std::size_t>(x)]);
      const float fu = col_frac[static_cast<std::size_t>(x)];
      const gfx::Color4f& c00 = gc[q];
      const gfx::Color4f& c11 = gc[q + static_cast<std::size_t>(G) + 1];
      const gfx::Color4f& side = fu >= fv ? gc[q + 1] : gc[q + static_cast<std::size_t>(G)];
      const float s = fu >= fv ? fu : fv, t = fu >= fv ? fv : fu;
      auto lerp = [&](float a, float m, float b) { return a + s * (m - a) + t * (b - m); };
      const std::uint32_t r = to_byte(lerp(c00.r, side.r, c11.r)), g = to_byte(lerp(c00.g, side.g, c11.g)),
                          b = to_byte(lerp(c00.b, side.b, c11.b));
      *out = 255u << 24 | r << 16 | g << 8 | b;  // premultiplied B, G, R, A in memory
    }
  }
  gfx::ImagePtr image = gfx::Image::from_premul_bgra(w, h, px.data(), static_cast<std::size_t>(w) * 4);
  if (!image) return false;
  const int saved = canvas.save_count();
  canvas.save();
  canvas.set_matrix(gfx::Matrix{});
  canvas.draw_image_rect(image, gfx::Rect{double(px0), double(py0), double(px1), double(py1)}, gfx::Sampling::Nearest,
                         &paint);
  canvas.restore_to_count(saved);
  return true;
}

}  // namespace

void paint_clip_aside(Interp& in, const gfx::Paint& paint) {
  const gfx::IRect area = in.canvas->device_clip_bounds();
  const bool large = !area.is_empty() && std::uint64_t(area.width()) * std::uint64_t(area.height()) >= kLargeDrawPixels;
  pixels_aside(in, large, [&] { in.canvas->draw_paint(paint); });
}

void Interp::shade(const std::string& name, const Resources& scope) {
  if (replay_only) return;
  if (hidden_depth > 0) return;
  const pdfm::ResourceRef* r = lookup_resource(&scope, kResShading, name);
  if (!r) {
    bump(stats.errors);
    return;
  }
  QPDFObjectHandle shading = r->handle;
  if (separation_preview && gstate.fill_overprint) {
    try {
      QPDFObjectHandle d = dict_of(shading);
      if (d.isDictionary()) {
        QPDFObjectHandle cs = d.getKey("/ColorSpace");
        const pdfm::ColorSpaceRef ref = pdfm::parse_color_space(qpdf, cs, nullptr);
        int kind = 0;
        bool on = true, zero = false;
        plate_info(ref, cs, nullptr, &kind, &on, &zero, 0);
        if ((kind == 1 || kind == 2) && !on) {
          bump(stats.plate_suppressed);
          return;
        }
      }
    } catch (const std::exception&) {
    }
  }
  if (!canvas) return;
  if (draw_shading(shading, gstate.ctm, gstate.fill_alpha, gstate.blend_mode, false)) return;
  gfx::ShaderPtr shader = gradient_shader(shading);
  if (!shader) return;
  gfx::Paint paint;
  paint.antialias = true;
  paint.shader = std::move(shader);
  paint.alpha = gstate.fill_alpha;
  paint.blend = gfx::blend_mode_from_int(gstate.blend_mode);
  set_canvas_matrix(gstate.ctm);
  const std::vector<double> bbox = number_array(dict_of(shading).getKey("/BBox"));
  const int saved = canvas->save_count();
  if (bbox.size() == 4) {
    canvas->save();
    canvas->clip_rect(gfx::Rect{bbox[0], bbox[1], bbox[2], bbox[3]}.sorted(), gfx::ClipOp::Intersect, true);
  }
  paint_clip_aside(*this, paint);
  canvas->restore_to_count(saved);
}

bool Interp::draw_shading(QPDFObjectHandle shading, const gfx::Matrix& m, float alpha, std::int32_t blend,
                          bool with_background) {
  QPDFObjectHandle dict = dict_of(shading);
  if (!dict.isDictionary()) return false;
  const int type = shading_type(dict);
  if (type != 1 && type != 4 && type != 5 && type != 6 && type != 7) return false;
  if (!canvas) return true;

  QPDFObjectHandle cs = dict.getKey("/ColorSpace");
  const pdfm::ColorSpaceRef ref = pdfm::parse_color_space(qpdf, cs, nullptr);
  const std::shared_ptr<const FnSet> fn_set = shading_functions(dict.getKey("/Function"));
  const FnSet& fns = *fn_set;
  const int n = fns.valid ? 1 : std::max(0, ref.ncomps);
  ShadingColours colour_of(*this, ref, cs);

  gfx::Paint paint;
  paint.antialias = false;
  paint.color = gfx::Color4f{1, 1, 1, 1};
  paint.alpha = alpha;
  paint.blend = gfx::blend_mode_from_int(blend);
  set_canvas_matrix(m);

  if (with_background) {
    const std::vector<double> bg = number_array(dict.getKey("/Background"));
    if (!bg.empty()) {
      const gfx::Color4f c = color_of(ref, cs, bg);
      gfx::Paint bp;
      bp.color = gfx::Color4f{c.r, c.g, c.b, 1};
      bp.alpha = alpha * c.a;
      bp.blend = paint.blend;
      canvas->draw_paint(bp);
    }
  }

  const int saved = canvas->save_count();
  bool drawn = false;
  try {
    if (type != 1) {
      const std::vector<double> bbox = number_array(dict.getKey("/BBox"));
      if (bbox.size() == 4) {
        canvas->save();
        const gfx::Rect r = gfx::Rect{bbox[0], bbox[1], bbox[2], bbox[3]}.sorted();
        canvas->clip_rect(r, gfx::ClipOp::Intersect, true);
      }
    }
    std::vector<gfx::Point> pos;
    std::vector<gfx::Color4f> col;
    if (type == 1) {
      if (fns.valid) {
        const std::vector<double> dom = number_array(dict.getKey("/Domain"));
        const double x0 = dom.size() >= 4 ? dom[0] : 0, x1 = dom.size() >= 4 ? dom[1] : 1;
        const double y0 = dom.size() >= 4 ? dom[2] : 0, y1 = dom.size() >= 4 ? dom[3] : 1;
        const std::vector<double> mv = number_array(dict.getKey("/Matrix"));
        const gfx::Matrix fm = mv.size() == 6 ? gfx::Matrix{mv[0], mv[1], mv[2], mv[3], mv[4], mv[5]} : gfx::Matrix{};
        constexpr int G = sl::kGridSide;
        const int outs = clamp_outputs(fns.total_outputs);
        std::vector<gfx::Point> gp(static_cast<std::size_t>(G * G));
        std::vector<gfx::Color4f> gc(static_cast<std::size_t>(G * G));
        std::vector<double> out(static_cast<std::size_t>(outs));
        // A process-colour grid's thousands of distinct colours convert together, under one lock
        // of the converter, as each would alone.
        const bool cmyk_grid = ref.family == pdfm::CsFamily::DeviceCMYK && !separation_preview && outs >= 4;
        std::vector<double> grid_cmyk(cmyk_grid ? static_cast<std::size_t>(G * G) * 4 : 0);
        for (int i = 0; i < G; ++i) {
          for (int j = 0; j < G; ++j) {
            const double in[2] = {x0 + (x1 - x0) * j / (G - 1), y0 + (y1 - y0) * i / (G - 1)};
            if (!fns.eval(in, 2, out.data(), outs)) std::fill(out.begin(), out.end(), 0.5);
            const std::size_t q = static_cast<std::size_t>(G * i + j);
            // The grid's thousands of distinct process colours skip the converter's memo.
            if (cmyk_grid)
              std::copy_n(out.begin(), 4, grid_cmyk.begin() + static_cast<std::ptrdiff_t>(4 * q));
            else
              gc[q] = quantise(colour_of(out, true));
            const gfx::Point p = fm.map(gfx::Point{in[0], in[1]});
            gp[q] = gfx::Point{static_cast<float>(p.x), static_cast<float>(p.y)};
          }
        }
        if (cmyk_grid) {
          std::vector<std::uint32_t> packed(gc.size());
          shared_converter().convert_cmyk_many(grid_cmyk.data(), gc.size(), packed.data());
          for (std::size_t q = 0; q < gc.size(); ++q)
            gc[q] = quantise(gfx::Color4f{colr::rgba_r(packed[q]) / 255.0f, colr::rgba_g(packed[q]) / 255.0f,
                                          colr::rgba_b(packed[q]) / 255.0f, 1});
          bump(stats.cmyk_converted, static_cast<std::int64_t>(gc.size()));
        }
        const double dom4[4] = {x0, x1, y0, y1};
        if (draw_grid_pixels(*canvas, canvas->matrix() * fm, dom4, gc, G, paint)) {
          bump(stats.shadings_function_based);
          canvas->restore_to_count(saved);
          bump(stats.shadings_drawn);
          return true;
        }
        pos.reserve(static_cast<std::size_t>((G - 1) * (G - 1) * 6));
        col.reserve(pos.capacity());
        for (int i = 0; i + 1 < G; ++i) {
          for (int j = 0; j + 1 < G; ++j) {
            const std::size_t q = static_cast<std::size_t>(G * i + j);
            for (std::size_t k : {q, q + 1, q + G + 1, q, q + G + 1, q + G}) {
              pos.push_back(gp[k]);
              col.push_back(gc[k]);
            }
          }
        }
        bump(stats.shadings_function_based);
      }
    } else {
      MeshParams prm;
      if (shading.isStream() && read_mesh_params(dict, type, n, &prm)) {
        std::string data;
        colr::read_stream_data(shading, sl::kMaxMeshStreamBytes, &data);
        const int outs = clamp_outputs(fns.total_outputs);
        std::vector<double> fout(static_cast<std::size_t>(outs));
        std::vector<double> comps;
        MeshColourFn colour = [&](const double* v, int count) {
          if (fns.valid) {
            if (!fns.eval1(v[0], fout.data(), outs)) std::fill(fout.begin(), fout.end(), 0.5);
            return quantise(colour_of(fout));
          }
          comps.assign(v, v + count);
          return quantise(colour_of(comps));
        };
        // Pages drawn once at a known size need no more cells than their pixels show.
        if (fns.valid && type <= 5 && prm.decode.size() >= 6) {
          prm.parametric = true;
          prm.t_step = std::abs(prm.decode[5] - prm.decode[4]) / kParamStepsPerRange;
        }
        const gfx::Matrix to_device = device_matrix * m;
        if (options.reduce_detail && pattern_depth == 0) prm.to_device = &to_device;
        MeshTriangles tri;
        build_mesh(prm, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), colour, &tri);
        if (!tri.positions.empty()) bump(type <= 5 ? stats.shadings_triangle_mesh : stats.shadings_patch_mesh);
        pos = std::move(tri.positions);
        col = std::move(tri.colors);
      }
    }
    if (!pos.empty()) {
      set_canvas_matrix(m);
      draw_triangles(*canvas, pos, col, paint);
      drawn = true;
    }
  } catch (...) {
    canvas->restore_to_count(saved);
    throw;
  }
  canvas->restore_to_count(saved);
  bump(drawn ? stats.shadings_drawn : stats.shadings_failed);
  return true;
}

gfx::ShaderPtr Interp::gradient_shader(QPDFObjectHandle shading) {
  // A page may paint one shading through thousands of clips: its gradient is made once.
  const bool keyed = !separation_preview && shading.isInitialized() && (shading.isDictionary() || shading.isStream());
  if (keyed) {
    auto it = gradient_cache.find(shading.getObjectPtr());
    if (it != gradient_cache.end()) {
      bump(stats.shadings_drawn);
      return it->second.shader;
    }
  }
  gfx::ShaderPtr shader = make_gradient_shader(shading);
  if (keyed && shader && gradient_cache.size() < limits::kMaxDirectFunctions)
    gradient_cache.emplace(shading.getObjectPtr(), CachedGradient{shading.getObj(), shader});
  return shader;
}

gfx::ShaderPtr Interp::make_gradient_shader(QPDFObjectHandle shading) {
  QPDFObjectHandle dict = dict_of(shading);
  if (!dict.isDictionary()) return nullptr;
  const int type = shading_type(dict);
  if (type != 2 && type != 3) {
    bump(stats.shadings_failed);
    return nullptr;
  }
  const std::vector<double> coords = number_array(dict.getKey("/Coords"));
  const std::vector<double> dom = number_array(dict.getKey("/Domain"));
  const double t0 = dom.size() >= 2 ? dom[0] : 0, t1 = dom.size() >= 2 ? dom[1] : 1;
  bool e0 = false, e1 = false;
  QPDFObjectHandle ext = dict.getKey("/Extend");
  if (ext.isArray() && ext.getArrayNItems() == 2) {
    QPDFObjectHandle a = ext.getArrayItem(0), b = ext.getArrayItem(1);
    e0 = a.isBool() && a.getBoolValue();
    e1 = b.isBool() && b.getBoolValue();
  }
  QPDFObjectHandle cs = dict.getKey("/ColorSpace");
  const pdfm::ColorSpaceRef ref = pdfm::parse_color_space(qpdf, cs, nullptr);
  const std::shared_ptr<const FnSet> fn_set = shading_functions(dict.getKey("/Function"));
  const FnSet& fns = *fn_set;
  ShadingColours colour_of(*this, ref, cs);

  constexpr int S = sl::kGradientStops;
  gfx::Shader::Stops stops;
  stops.colors.reserve(S);
  stops.positions.reserve(S);
  if (fns.valid) {
    const int outs = clamp_outputs(fns.total_outputs);
    std::vector<double> out(static_cast<std::size_t>(outs));
    for (int i = 0; i < S; ++i) {
      const double t = t0 + (t1 - t0) * i / (S - 1);
      if (!fns.eval1(t, out.data(), outs)) std::fill(out.begin(), out.end(), 0.5);
      gfx::Color4f c;
      if (separation_preview) {
        std::vector<double> clamped = out;
        for (double& v : clamped) v = std::clamp(v, 0.0, 1.0);
        double v = plate_value(ref, cs, clamped, 0);
        v = v > 0 ? std::min(v, 1.0) : 0.0;
        c = gfx::Color4f{static_cast<float>(v), static_cast<float>(v), static_cast<float>(v), 1};
      } else {
        c = colour_of(out);
      }
      stops.colors.push_back(quantise(c));
      stops.positions.push_back(static_cast<float>(i) / (S - 1));
    }
  } else {
    for (int i = 0; i < S; ++i) {
      stops.colors.push_back(gfx::Color4f{128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1});
      stops.positions.push_back(static_cast<float>(i) / (S - 1));
    }
    if (fns.has_calculator) bump(stats.shadings_calculator_failed);
  }
  // Each end extends on its own: [true false] pads the start only.
  const gfx::Extend start = e0 ? gfx::Extend::Pad : gfx::Extend::None;
  const gfx::Extend end = e1 ? gfx::Extend::Pad : gfx::Extend::None;
  if (type == 2) {
    if (coords.size() < 4) return nullptr;
    bump(stats.shadings_drawn);
    return gfx::Shader::linear(gfx::Point{coords[0], coords[1]}, gfx::Point{coords[2], coords[3]}, std::move(stops),
                               start, end);
  }
  if (coords.size() < 6) return nullptr;
  bump(stats.shadings_drawn);
  return gfx::Shader::radial(gfx::Point{coords[0], coords[1]}, coords[2], gfx::Point{coords[3], coords[4]}, coords[5],
                             std::move(stops), start, end);
}

}  // namespace pdfi
