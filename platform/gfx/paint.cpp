/*
 * Turns caller-supplied colours, stops and geometry into shaders fit to draw, and works out
 * gradient colours and paint opacity. The gradient factories reject non-finite geometry and a
 * local matrix that cannot be inverted, then pass their stops through one shared cleaning step.
 * The colour lookup depends on that step: it searches positions that must be sorted, within [0, 1]
 * and as many as the colours. A finished shader is changed only by copying it, so holders of the
 * shared one see no difference.
 */
#include "platform/gfx/paint.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/limits.h"

namespace gfx {

bool Color4f::is_finite() const {
  return std::isfinite(r) && std::isfinite(g) && std::isfinite(b) && std::isfinite(a);
}

Color4f Color4f::clamped() const {
  // NaN is tested first because std::clamp's comparisons with it are false and would let it
  // through. Infinities need no such test: they land on 0 or 1.
  auto c = [](float v) { return std::isnan(v) ? 0.f : std::clamp(v, 0.f, 1.f); };
  return Color4f{c(r), c(g), c(b), c(a)};
}

std::string_view blend_mode_name(BlendMode m) {
  // Indexed by the enum's number, so the order must match BlendMode exactly. If the count grows
  // without a name here, the code still compiles and the new mode gets an empty name.
  static constexpr std::string_view kNames[kBlendModeCount] = {
      "clear",      "src",         "dst",       "src-over",   "dst-over",   "src-in",
      "dst-in",     "src-out",     "dst-out",   "src-atop",   "dst-atop",   "xor",
      "plus",       "modulate",    "screen",    "overlay",    "darken",     "lighten",
      "color-dodge", "color-burn", "hard-light", "soft-light", "difference", "exclusion",
      "multiply",   "hue",         "saturation", "color",     "luminosity"};
  const int i = int(m);
  return i >= 0 && i < kBlendModeCount ? kNames[i] : std::string_view("src-over");
}

BlendMode blend_mode_from_int(std::int32_t v) {
  return v >= 0 && v < kBlendModeCount ? BlendMode(v) : BlendMode::SrcOver;
}

float Paint::opacity() const {
  if (!std::isfinite(alpha) || !std::isfinite(color.a)) return 0;
  // Both factors are clamped before the product, so an alpha of 2 with a colour alpha of 0.5 gives
  // 0.5, not 1.
  return std::clamp(alpha, 0.f, 1.f) * std::clamp(color.a, 0.f, 1.f);
}

namespace {

// Clean stops: finite clamped colours, positions clamped, non-decreasing, at most the budget.
bool clean_stops(Shader::Stops& s) {
  Shader::Stops out;
  // Colours past the budget are dropped from the tail; even spacing below is then worked out over
  // the kept ones, so the last kept stop still sits at 1.
  const std::size_t n = std::min(s.colors.size(), limits::kMaxGradientStops);
  if (n == 0) return false;
  // Positions count only if there is one for each kept colour; a shorter list is ignored as a
  // whole. Three colours then sit at 0, 0.5 and 1.
  const bool have_pos = s.positions.size() >= n;
  float last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    float pos = have_pos ? s.positions[i] : (n == 1 ? 0.f : float(i) / float(n - 1));
    // Skipped before `last` is updated, so a bad position drops its own stop and leaves the others
    // alone. Positions 0.2, 0.1, NaN, 1.5 come out as 0.2, 0.2, 1.
    if (!std::isfinite(pos)) continue;
    pos = std::clamp(pos, 0.f, 1.f);
    pos = std::max(pos, last);
    last = pos;
    out.colors.push_back(s.colors[i].clamped());
    out.positions.push_back(pos);
  }
  if (out.colors.empty()) return false;
  s = std::move(out);
  return true;
}

bool finite_point(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

ShaderPtr Shader::linear(Point p0, Point p1, Stops stops, Extend start, Extend end, const Matrix& local) {
  if (!finite_point(p0) || !finite_point(p1) || !local.is_invertible() || !clean_stops(stops)) return nullptr;
  // std::make_shared cannot reach the private default constructor, hence the plain new. The
  // copying methods below can use it, as the copy constructor is public.
  auto s = std::shared_ptr<Shader>(new Shader());
  s->kind_ = Kind::Linear;
  s->p0_ = p0;
  s->p1_ = p1;
  s->stops_ = std::move(stops);
  s->ext0_ = start;
  s->ext1_ = end;
  s->local_ = local;
  return s;
}

ShaderPtr Shader::radial(Point c0, double r0, Point c1, double r1, Stops stops, Extend start, Extend end,
                         const Matrix& local) {
  // Must come before the radii are raised to 0: std::max(0.0, NaN) yields 0 and would hide a NaN
  // radius.
  if (!finite_point(c0) || !finite_point(c1) || !std::isfinite(r0) || !std::isfinite(r1)) return nullptr;
  r0 = std::max(0.0, r0);
  r1 = std::max(0.0, r1);
  if (r0 == 0 && r1 == 0) return nullptr;
  if (!local.is_invertible() || !clean_stops(stops)) return nullptr;
  auto s = std::shared_ptr<Shader>(new Shader());
  s->kind_ = Kind::Radial;
  s->p0_ = c0;
  s->p1_ = c1;
  s->r0_ = r0;
  s->r1_ = r1;
  s->stops_ = std::move(stops);
  s->ext0_ = start;
  s->ext1_ = end;
  s->local_ = local;
  return s;
}

ShaderPtr Shader::sweep(Point center, double start_deg, double end_deg, Stops stops, Extend start, Extend end,
                        const Matrix& local) {
  if (!finite_point(center) || !std::isfinite(start_deg) || !std::isfinite(end_deg)) return nullptr;
  // Start 90 with end 45 becomes 90 to 450, one full turn; equal angles give a full turn too.
  if (!(end_deg > start_deg)) end_deg = start_deg + 360;
  if (!local.is_invertible() || !clean_stops(stops)) return nullptr;
  auto s = std::shared_ptr<Shader>(new Shader());
  s->kind_ = Kind::Sweep;
  s->p0_ = center;
  s->r0_ = start_deg;
  s->r1_ = end_deg;
  s->stops_ = std::move(stops);
  s->ext0_ = start;
  s->ext1_ = end;
  s->local_ = local;
  return s;
}

ShaderPtr Shader::image(ImagePtr image, Extend x, Extend y, Sampling sampling, const Matrix& local) {
  if (!image || !local.is_invertible()) return nullptr;
  auto s = std::shared_ptr<Shader>(new Shader());
  s->kind_ = Kind::Image;
  s->image_ = std::move(image);
  s->ext0_ = x;
  s->ext1_ = y;
  s->sampling_ = sampling;
  s->local_ = local;
  return s;
}

ShaderPtr Shader::picture(PicturePtr picture, const Rect& tile, Extend x, Extend y, Sampling sampling,
                          const Matrix& local) {
  if (!picture || !tile.is_finite() || tile.is_empty() || !local.is_invertible()) return nullptr;
  auto s = std::shared_ptr<Shader>(new Shader());
  s->kind_ = Kind::Picture;
  s->picture_ = std::move(picture);
  s->tile_ = tile;
  s->ext0_ = x;
  s->ext1_ = y;
  s->sampling_ = sampling;
  s->local_ = local;
  return s;
}

ShaderPtr Shader::with_local_matrix(const Matrix& m) const {
  // The shader's own matrix acts first, then `m`. Two invertible matrices can still give a product
  // that is not, so the result is tested again.
  const Matrix combined = m * local_;
  if (!combined.is_invertible()) return nullptr;
  auto s = std::make_shared<Shader>(*this);
  s->local_ = combined;
  return s;
}

ShaderPtr Shader::with_background(Color4f background) const {
  // A non-finite background does not give null as bad factory input does: the copy keeps whatever
  // background the shader already had.
  if (!background.is_finite()) return std::make_shared<Shader>(*this);
  auto s = std::make_shared<Shader>(*this);
  s->has_bg_ = true;
  s->bg_ = background.clamped();
  return s;
}

// Takes `t` as the gradient parameter, after any geometry has been solved; neither the local
// matrix nor the background plays a part here.
Color4f Shader::color_at(double t) const {
  if (stops_.colors.empty() || !std::isfinite(t)) return Color4f{0, 0, 0, 0};
  const bool repeat = ext0_ == Extend::Repeat || ext1_ == Extend::Repeat;
  const bool reflect = ext0_ == Extend::Reflect || ext1_ == Extend::Reflect;
  if (repeat) {
    // Keeps the fraction, also below zero: 1.25 gives 0.25 and -0.25 gives 0.75. Exactly 1 wraps
    // to 0, the first colour.
    t = t - std::floor(t);
  } else if (reflect) {
    // Folds onto a period of 2, rising then falling: 1.25 gives 0.75, and 2.25 gives 0.25.
    double m = std::fmod(std::fabs(t), 2.0);
    t = m > 1 ? 2 - m : m;
  } else if (t < 0) {
    if (ext0_ == Extend::None) return Color4f{0, 0, 0, 0};
    t = 0;
  } else if (t > 1) {
    if (ext1_ == Extend::None) return Color4f{0, 0, 0, 0};
    t = 1;
  }
  const auto& pos = stops_.positions;
  const auto& col = stops_.colors;
  if (t <= pos.front()) return col.front();
  if (t >= pos.back()) return col.back();
  // Finds the first stop beyond `t`, so of several stops at one position the last wins. With
  // positions 0, 0.5, 0.5, 1 and t = 0.5, `hi` is 3 and `lo` is 2, which makes a hard colour edge.
  std::size_t hi = std::upper_bound(pos.begin(), pos.end(), float(t)) - pos.begin();
  if (hi == 0) return col.front();
  // Reached when a `t` just under the last position rounds up to it in the conversion to float.
  if (hi >= pos.size()) return col.back();
  const std::size_t lo = hi - 1;
  const double span = pos[hi] - pos[lo];
  const float u = span > 0 ? float((t - pos[lo]) / span) : 1.f;
  const Color4f& a = col[lo];
  const Color4f& b = col[hi];
  return Color4f{a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u, a.a + (b.a - a.a) * u};
}

bool Shader::operator==(const Shader& o) const {
  // Images and pictures compare by pointer, so two shaders over separate objects with equal
  // content are not equal.
  return kind_ == o.kind_ && p0_ == o.p0_ && p1_ == o.p1_ && r0_ == o.r0_ && r1_ == o.r1_ && stops_ == o.stops_ &&
         ext0_ == o.ext0_ && ext1_ == o.ext1_ && local_ == o.local_ && image_ == o.image_ &&
         picture_ == o.picture_ && tile_ == o.tile_ && sampling_ == o.sampling_ && has_bg_ == o.has_bg_ &&
         bg_ == o.bg_;
}

}  // namespace gfx
