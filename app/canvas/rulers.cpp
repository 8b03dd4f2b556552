/*
 * Draws the two ruler strips and computes where their ticks go and what they say. draw_rulers
 * paints the strips, then has draw_one split each ruler into segments; draw_segment asks
 * ruler_ticks for the major ticks and adds minor ones and labels. ruler_step picks the spacing for
 * all of them from the effective scale and gives 0 for an unusable one, which ruler_ticks and
 * draw_segment take as nothing to draw. Positions are in view units, and tick values are multiples
 * of the step.
 */
#include "app/canvas/rulers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/canvas/overlay.h"
#include "pdf/text/platform_font_mgr.h"

namespace veloui {

namespace {

constexpr double kBreadth = 16;

// View units per labelled unit. A factor that is zero, negative or not finite counts as 1; the
// scale itself is passed through, so callers test the product.
double effective_scale(const RulerSpec& spec) {
  const double f = spec.unit_factor > 0 && std::isfinite(spec.unit_factor) ? spec.unit_factor : 1;
  return f * spec.scale;
}

gfx::TypefacePtr ruler_typeface() {
  static gfx::TypefacePtr face;
  static std::once_flag once;
  // Runs once per process: if no font manager is available then, the face stays null and
  // draw_segment draws ticks without labels.
  std::call_once(once, [] {
    if (auto mgr = platform_font_manager()) {
      pdft::FontStyle style;
      style.weight = 600;
      face = mgr->legacy_make_typeface("", style);
    }
  });
  return face;
}

// Decimals of the step as "%g" writes it.
int step_decimals(double step) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", step);
  const char* dot = std::strchr(text, '.');
  if (!dot) return 0;
  int n = 0;
  for (const char* p = dot + 1; *p >= '0' && *p <= '9'; ++p) ++n;
  return n;
}

void line(gfx::Canvas& c, double x0, double y0, double x1, double y1, const gfx::Paint& paint) {
  gfx::Path p;
  p.move_to(x0, y0);
  p.line_to(x1, y1);
  c.draw_path(p, paint);
}

void draw_segment(gfx::Canvas& c, const RulerSpec& spec, bool vertical, double zero, double from, double to) {
  const double step = ruler_step(spec);
  const double l = step * effective_scale(spec);
  if (!(l > 0) || !std::isfinite(l)) return;
  const std::vector<TickMark> ticks = ruler_ticks(spec, vertical, zero, from, to);
  gfx::Paint ink = gfx::Paint::stroked(color_from_rgb(0x777777), 1);
  ink.antialias = false;
  gfx::Paint text_paint = gfx::Paint::fill(color_from_rgb(0x777777));
  const gfx::TypefacePtr face = ruler_typeface();
  // Ticks grow from the inner edge at 16 towards the outer edge at 0, so ending at 12 gives a tick
  // 4 long and ending at 0 a full-breadth one.
  auto tick = [&](double p, double inner_to) {
    if (vertical)
      line(c, kBreadth, p + 0.5, inner_to, p + 0.5, ink);
    else
      line(c, p + 0.5, kBreadth, p + 0.5, inner_to, ink);
  };
  auto minors = [&](double major) {
    for (int i = 1; i <= 9; ++i) {
      const double p = major + i * l / 10;
      if (p < from - 1 || p > to + 1) continue;
      tick(p, i % 2 ? 12 : 10);
    }
  };
  // The major before the first listed one may lie too far back to be listed while its minors reach
  // into view: with l = 75 and from = 0, a major at -65 is dropped, yet its ninth minor falls at
  // 2.5.
  if (!ticks.empty()) minors(ticks.front().position - l);
  for (const TickMark& t : ticks) {
    tick(t.position, 0);
    minors(t.position);
    if (!face) continue;
    if (!vertical) {
      draw_text(c, face, 9, t.label, t.position + 2, 8, text_paint);
    } else {
      for (size_t k = 0; k < t.label.size(); ++k)
        draw_text(c, face, 9, std::string(1, t.label[k]), 1, t.position + 9 + 9 * double(k), text_paint);
    }
  }
}

void draw_one(gfx::Canvas& c, const RulerSpec& spec, bool vertical) {
  const double extent = vertical ? spec.height : spec.width;
  const double origin = vertical ? spec.origin_y : spec.origin_x;
  if (!vertical || spec.bands.empty()) {
    draw_segment(c, spec, vertical, origin, 0, extent);
    return;
  }
  const double s = effective_scale(spec);
  const gfx::Paint gap = gfx::Paint::fill(color_from_rgb(0x606060, 48.f / 255.f));
  for (size_t i = 1; i < spec.bands.size(); ++i) {
    const double a = std::clamp(spec.bands[i - 1].bottom * s + origin, 0.0, extent);
    const double b = std::clamp(spec.bands[i].top * s + origin, 0.0, extent);
    if (b > a) c.draw_rect(gfx::Rect{0, a, kBreadth, b}, gap);
  }
  for (const RulerBand& band : spec.bands) {
    // A band scrolled above the viewport gets from = 0 and a negative to, one below gets both
    // equal to extent; the next test skips either.
    const double from = std::clamp(band.top * s + origin, 0.0, extent);
    const double to = std::min(band.bottom * s + origin, extent);
    if (!(to > from)) continue;
    gfx::AutoRestore keep(c);
    c.clip_rect(gfx::Rect{0, from, kBreadth, to});
    draw_segment(c, spec, vertical, band.zero * s + origin, from, to);
  }
}

}  // namespace

double ruler_step(const RulerSpec& spec) {
  const double s = effective_scale(spec);
  if (!(s > 0) || !std::isfinite(s)) return 0;
  const double want = 50 / s;
  for (double decade = 0.1; decade <= 10000 * 1.0001; decade *= 10)
    for (double m : {1.0, 2.0, 5.0}) {
      // Rounding removes the drift of repeated multiplication. At scale 1.5, want is 33.3, so 50
      // is the first candidate to reach it and majors stand 75 apart.
      const double candidate = std::round(decade * m * 1e6) / 1e6;
      if (candidate >= want) return candidate;
    }
  return 50000;
}

std::vector<TickMark> ruler_ticks(const RulerSpec& spec, bool, double origin, double from, double to) {
  std::vector<TickMark> out;
  const double h = ruler_step(spec);
  const double s = effective_scale(spec);
  const double l = h * s;
  if (!(l > 0) || !std::isfinite(l)) return out;
  const double first = std::floor((from - origin) / s / h) - 1;
  // With origin 0, from 0, to 200 and s = 1, h is 50 and first is -1, so the loop yields -50 to
  // 250 and breaks at 300. The cap bounds the work for huge ranges.
  const double tries = std::min(std::floor((to - from) / l) + 8, 4096.0);
  if (!std::isfinite(first) || !(tries >= 0)) return out;
  for (double k = 0; k <= tries; ++k) {
    const double v = first + k;
    const double position = v * h * s + origin;
    if (position > to + 60) break;
    if (position < from - 60) continue;
    out.push_back(TickMark{position, v * h, ruler_label(v * h, h)});
  }
  return out;
}

std::string ruler_label(double value, double step) {
  if (step >= 1) {
    value = std::round(value);
  } else {
    const double k = std::pow(10.0, step_decimals(step));
    // Drops binary noise: with step 0.1, 0.30000000000000004 becomes 0.3.
    value = std::round(value * k) / k;
  }
  char text[64];
  if (value == 0) return "0";
  if (value == std::floor(value) && std::fabs(value) < 9e18) {
    const long long n = static_cast<long long>(value);
    // 2000 is written 2K, but 1500 and 1000 in full.
    if (n % 1000 == 0 && n != 1000)
      std::snprintf(text, sizeof text, "%lldK", n / 1000);
    else
      std::snprintf(text, sizeof text, "%lld", n);
    return text;
  }
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

void draw_rulers(gfx::Canvas* canvas, double device_scale, const RulerSpec& spec) {
  if (!canvas || !(spec.width > 0) || !(spec.height > 0)) return;
  gfx::Canvas& c = *canvas;
  gfx::AutoRestore keep(c);
  const double d = device_scale > 0 ? device_scale : 1;
  c.scale(d, d);
  gfx::Paint strip = gfx::Paint::fill(color_from_rgb(0xF2F2F2));
  strip.antialias = false;
  c.draw_rect(gfx::Rect{0, 0, spec.width, kBreadth}, strip);
  c.draw_rect(gfx::Rect{0, 0, kBreadth, spec.height}, strip);
  {
    gfx::AutoRestore h(c);
    // The strips share a corner; each clip starts at 16 along its ruler to keep ticks and labels
    // out of it.
    c.clip_rect(gfx::Rect{kBreadth, 0, spec.width, kBreadth});
    draw_one(c, spec, false);
  }
  {
    gfx::AutoRestore v(c);
    c.clip_rect(gfx::Rect{0, kBreadth, kBreadth, spec.height});
    draw_one(c, spec, true);
  }
  const gfx::Paint edge = gfx::Paint::stroked(gfx::Color4f{0, 0, 0, 64.f / 255.f}, 1);
  line(c, 0, 15.5, spec.width, 15.5, edge);
  line(c, 15.5, 0, 15.5, spec.height, edge);
}

}  // namespace veloui
