// The Classic, Picker and LCH Studio tabs: the Classic component planes and sliders, the hue ring
// and square, the LCH wheel, lightness bar and rows, the gradient bitmaps with their caches, and
// the drags on them.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "app/colorpick/dialog.h"
#include "platform/gfx/paint.h"
#include "platform/gfx/surface.h"

namespace colorpick {

namespace {


// Converts between pointer positions, colour components and cached bitmaps. A ChannelPlane holds
// one component fixed and names the two that vary; painting turns it into an image and a marker,
// and dragging runs the same geometry backwards. Drags then update the dialog's colour state, drop
// stored Lab or CMYK numbers that no longer apply, and call notify_changed. The layout numbers are
// repeated in the paint and drag code, so a control moved in one must be moved in the other.
double unit(double x) { return std::clamp(x, 0.0, 1.0); }

// An empty or reversed range gives 0 instead of a division by zero. The result is not clamped, so
// callers that need 0 to 1 wrap it in unit.
double fraction(double v, double lo, double hi) { return hi > lo ? (v - lo) / (hi - lo) : 0; }

// Cuts a range into 512 steps for cache keys. For hue a step is about 0.7 degrees, and nearby hues
// share a bitmap.
std::int64_t quantum(double v, double lo, double hi) { return round_half_away(fraction(v, lo, hi) * 512); }

// Shifts atan2's negative half up by a full turn: dy = -1, dx = 0 gives -90, then 270. As y grows
// downwards here, angles run clockwise on screen.
double degrees_of(double dy, double dx) {
  double a = std::atan2(dy, dx) * 180 / kPi;
  if (a < 0) a += 360;
  return a;
}

// at is a byte offset, four per pixel. The packed ARGB value is spread into R, G, B, A byte order
// and alpha is forced opaque.
void put_pixel(std::vector<std::uint8_t>& rgba, std::size_t at, const Rgb& c) {
  const std::uint32_t argb = rgb_to_argb(c);
  rgba[at] = std::uint8_t(argb >> 16);
  rgba[at + 1] = std::uint8_t(argb >> 8);
  rgba[at + 2] = std::uint8_t(argb);
  rgba[at + 3] = 0xFF;
}

// Moves from the caller's vector, which must not be used afterwards.
gfx::ImagePtr adopt(int w, int h, std::vector<std::uint8_t>& rgba) { return gfx::Image::adopt_rgba(w, h, std::move(rgba)); }

// One process-wide cache: emptied whole when it holds more than its limit.
struct BitmapCache {
  std::size_t limit;
  std::map<std::int64_t, gfx::ImagePtr> map;

  // The key must cover everything make reads that can change, or a hit returns a picture of
  // another colour.
  template <class Make>
  gfx::ImagePtr get(std::int64_t key, Make make) {
    if (auto it = map.find(key); it != map.end()) return it->second;
    // Checked on a miss before the insertion, so a cache with limit 32 can hold 33 images; the
    // next miss then empties it.
    if (map.size() > limit) map.clear();
    gfx::ImagePtr image = make();
    map.emplace(key, image);
    return image;
  }
};

BitmapCache& plane_cache() {
  static BitmapCache c{32, {}};
  return c;
}
BitmapCache& channel_strip_cache() {
  static BitmapCache c{192, {}};
  return c;
}
BitmapCache& wheel_cache() {
  static BitmapCache c{24, {}};
  return c;
}
BitmapCache& lch_strip_cache() {
  static BitmapCache c{256, {}};
  return c;
}

// Shifts a key part by 20 bits, so that several small integers can be packed into one 64-bit key.
constexpr std::int64_t k20 = std::int64_t{1} << 20;

// The hue ring, a sweep gradient that costs far more than the rest of the tab, drawn once per
// scale and sub-pixel phase of its centre and then copied pixel for pixel.
constexpr double kRingRadius = 81.7, kRingWidth = 26.6;

struct RingKey {
  double scale, x, y;
};
std::vector<std::pair<RingKey, gfx::ImagePtr>>& ring_cache() {
  static std::vector<std::pair<RingKey, gfx::ImagePtr>> cache;
  return cache;
}

gfx::ImagePtr hue_ring_image(double scale, double phase_x, double phase_y, int* size) {
  auto& cache = ring_cache();
  // The outer diameter is 190 times the scale; the 4 extra pixels leave room for the phase shift
  // and soft edges. The size is stored before the lookup because the caller needs it on a hit too.
  const int n = int(std::ceil(2 * (kRingRadius + kRingWidth / 2) * scale)) + 4;
  *size = n;
  for (const auto& [key, image] : cache)
    if (key.scale == scale && key.x == phase_x && key.y == phase_y) return image;
  auto surface = gfx::RasterSurface::make(n, n);
  // A failure is not cached, so the next paint tries again.
  if (!surface) return nullptr;
  gfx::Shader::Stops stops;
  // Thirteen stops for twelve steps: the last, at 360, brings the sweep back to red and closes the
  // ring.
  for (int i = 0; i <= 12; ++i) stops.colors.push_back(color4(rgb_to_argb(hsv_to_rgb(30.0 * i, 1, 1))));
  // n / 2 is an integer division, and paint_picker subtracts the same n / 2. Both must round alike
  // or the ring shifts by a pixel.
  const double cx = n / 2 + phase_x, cy = n / 2 + phase_y, r = kRingRadius * scale;
  gfx::Paint ring = gfx::Paint::stroked(gfx::Color4f{0, 0, 0, 1}, kRingWidth * scale);
  ring.shader = gfx::Shader::sweep(gfx::Point{cx, cy}, 0, 360, stops, gfx::Extend::Pad, gfx::Extend::Pad);
  surface->canvas().draw_oval(gfx::Rect{cx - r, cy - r, cx + r, cy + r}, ring);
  gfx::ImagePtr image = surface->snapshot();
  // Drops the entry added first. A hit does not move an entry, so this goes by age and not by last
  // use.
  if (cache.size() >= 8) cache.erase(cache.begin());
  cache.emplace_back(RingKey{scale, phase_x, phase_y}, image);
  return image;
}

}  // namespace

// -- Channels

ChannelPlane channel_plane(int channel, double h, double s, double v, const Lab* pinned_lab) {
  // Cases set just the ranges that differ from the struct's defaults. The choice of x and y per
  // channel must mirror channel_color and set_from_plane.
  ChannelPlane p;
  p.channel = channel;
  const Rgb c = hsv_to_rgb(h, s, v);
  switch (channel) {
    case 0: p.value = h, p.x = s, p.y = v, p.vmax = 360; break;
    case 1: p.value = s, p.x = h, p.y = v, p.xmax = 360; break;
    case 2: p.value = v, p.x = h, p.y = s, p.xmax = 360; break;
    case 3: p.value = c.r, p.x = c.b, p.y = c.g; break;
    case 4: p.value = c.g, p.x = c.b, p.y = c.r; break;
    case 5: p.value = c.b, p.x = c.r, p.y = c.g; break;
    default: {
      // A pinned Lab keeps the numbers the user set; recomputing them from HSV could move the
      // marker during a drag.
      const Lab lab = pinned_lab ? *pinned_lab : rgb_to_lab(c);
      if (channel == 6) {
        p.value = lab.L, p.x = lab.a, p.y = lab.b;
        p.vmin = 0, p.vmax = 100, p.xmin = -128, p.xmax = 127, p.ymin = -128, p.ymax = 127;
      } else if (channel == 7) {
        p.value = lab.a, p.x = lab.b, p.y = lab.L;
        p.vmin = -128, p.vmax = 127, p.xmin = -128, p.xmax = 127, p.ymin = 0, p.ymax = 100;
      } else {
        // Any other channel number ends up here and is normalised to 8, which keeps cache keys
        // consistent.
        p.channel = 8;
        p.value = lab.b, p.x = lab.a, p.y = lab.L;
        p.vmin = -128, p.vmax = 127, p.xmin = -128, p.xmax = 127, p.ymin = 0, p.ymax = 100;
      }
      break;
    }
  }
  return p;
}

// Reverses the assignments of channel_plane. Channel 3 has red as value, blue as x and green as y,
// so the call is clamp_rgb(v, y, x). Hue is passed on unclamped, unlike saturation and value.
Rgb channel_color(int channel, double v, double x, double y) {
  switch (channel) {
    case 0: return hsv_to_rgb(v, unit(x), unit(y));
    case 1: return hsv_to_rgb(x, unit(v), unit(y));
    case 2: return hsv_to_rgb(x, unit(y), unit(v));
    case 3: return clamp_rgb(v, y, x);
    case 4: return clamp_rgb(y, v, x);
    case 5: return clamp_rgb(x, y, v);
    case 6: return lab_to_rgb(v, x, y);
    case 7: return lab_to_rgb(y, v, x);
    default: return lab_to_rgb(y, x, v);
  }
}

// -- Bitmaps

gfx::ImagePtr render_plane(int w, int h, const ChannelPlane& p) {
  if (w <= 0 || h <= 0) return nullptr;
  std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
  for (int i = 0; i < h; ++i) {
    // Samples at pixel centres and flips the axis, so the top row is near ymax: with h = 128 the
    // first row lies at 0.996 of the range.
    const double y = p.ymin + (p.ymax - p.ymin) * unit(1 - (i + 0.5) / h);
    for (int j = 0; j < w; ++j) {
      const double x = p.xmin + (p.xmax - p.xmin) * unit((j + 0.5) / w);
      put_pixel(rgba, (std::size_t(i) * std::size_t(w) + std::size_t(j)) * 4, channel_color(p.channel, p.value, x, y));
    }
  }
  return adopt(w, h, rgba);
}

gfx::ImagePtr render_channel_strip(int w, int h, const ChannelPlane& p) {
  if (w <= 0 || h <= 0) return nullptr;
  std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
  for (int i = 0; i < h; ++i) {
    const double t = (i + 0.5) / h;
    // Hue runs downwards from 0, while the other channels have their maximum on top. paint_classic
    // and the slider drag make the same exception for channel 0.
    const double v = p.vmin + (p.vmax - p.vmin) * unit(p.channel == 0 ? t : 1 - t);
    const Rgb c = channel_color(p.channel, v, p.x, p.y);
    for (int j = 0; j < w; ++j) put_pixel(rgba, (std::size_t(i) * std::size_t(w) + std::size_t(j)) * 4, c);
  }
  return adopt(w, h, rgba);
}

gfx::ImagePtr render_lch_disc(int d, double L) {
  if (d <= 0) return nullptr;
  // The zero fill matters: pixels outside the circle are skipped below and stay transparent.
  std::vector<std::uint8_t> rgba(std::size_t(d) * std::size_t(d) * 4, 0);
  const double half = d / 2.0;
  for (int i = 0; i < d; ++i) {
    const double py = (i + 0.5) / half - 1;
    for (int j = 0; j < d; ++j) {
      const double px = (j + 0.5) / half - 1;
      const double r = std::hypot(px, py);
      if (r > 1) continue;
      // Chroma grows linearly to 132 at the rim. Hue uses the same clockwise angle as the wheel's
      // marker and drag, so hue 90 is straight down.
      put_pixel(rgba, (std::size_t(i) * std::size_t(d) + std::size_t(j)) * 4,
                lch_to_rgb(L, 132 * r, degrees_of(py, px)));
    }
  }
  return adopt(d, d, rgba);
}

gfx::ImagePtr render_lch_strip(int w, int h, int mode, double L, double C, double H) {
  if (w <= 0 || h <= 0) return nullptr;
  std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
  for (int i = 0; i < h; ++i) {
    const double f = 1 - (i + 0.5) / h;
    double l = L, c = C, hh = H;
    // Modes 0 and 3 both vary lightness, with 100 at the top; 1 varies chroma and any other mode
    // varies hue.
    if (mode == 0 || mode == 3)
      l = 100 * f;
    else if (mode == 1)
      c = 132 * f;
    else
      hh = 360 * f;
    const Rgb px = lch_to_rgb(l, c, hh);
    for (int j = 0; j < w; ++j) put_pixel(rgba, (std::size_t(i) * std::size_t(w) + std::size_t(j)) * 4, px);
  }
  return adopt(w, h, rgba);
}

namespace {

// The rows' strips run left to right.
gfx::ImagePtr render_lch_row(int w, int h, int mode, double L, double C, double H) {
  std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
  // The outer loop walks the columns because a column has a single colour, so lch_to_rgb runs once
  // per column and not per pixel.
  for (int j = 0; j < w; ++j) {
    const double t = (j + 0.5) / w;
    double l = L, c = C, hh = H;
    if (mode == 0)
      l = 100 * t;
    else if (mode == 1)
      c = 132 * t;
    else
      hh = 360 * t;
    const Rgb px = lch_to_rgb(l, c, hh);
    for (int i = 0; i < h; ++i) put_pixel(rgba, (std::size_t(i) * std::size_t(w) + std::size_t(j)) * 4, px);
  }
  return adopt(w, h, rgba);
}

// Makes a value fit for a key. NaN and infinity become 0 and large values are limited first,
// because converting an out-of-range double to an integer is undefined.
std::int64_t truncated(double v) {
  if (!std::isfinite(v)) return 0;
  return std::int64_t(std::clamp(std::trunc(v), -1e6, 1e6));
}

}  // namespace

gfx::ImagePtr plane_bitmap(const ChannelPlane& p) {
  // x and y are left out because render_plane ignores them. Hues 100 and 100.1 both give step 142
  // and share the image rendered for whichever came first.
  const std::int64_t key = std::int64_t(p.channel) * (std::int64_t{1} << 40) + quantum(p.value, p.vmin, p.vmax);
  return plane_cache().get(key, [&] { return render_plane(128, 128, p); });
}

gfx::ImagePtr channel_strip_bitmap(const ChannelPlane& plane) {
  ChannelPlane p = plane;
  if (p.channel == 0) p.x = p.xmax, p.y = p.ymax;  // the hue slider always shows pure hues
  // The slider's own value is not in the key, since the strip shows its whole range. With x and y
  // fixed above, all hue strips share one entry.
  const std::int64_t key = (std::int64_t(p.channel) * k20 + quantum(p.x, p.xmin, p.xmax)) * k20 + quantum(p.y, p.ymin, p.ymax);
  return channel_strip_cache().get(key, [&] { return render_channel_strip(4, 256, p); });
}

gfx::ImagePtr lch_wheel_bitmap(double L) {
  // The disc is rendered from the rounded lightness, not the exact one, so the picture depends on
  // the key alone: 54.6 is drawn as 55.
  const std::int32_t l = round_half_away(L);
  return wheel_cache().get(l, [&] { return render_lch_disc(180, l); });
}

gfx::ImagePtr lch_strip_bitmap(int mode, double L, double C, double H) {
  // a and b are the two components the strip holds constant: C and H for lightness, L and H for
  // chroma, L and C for hue.
  const double a = mode == 0 || mode == 3 ? C : L;
  const double b = mode == 2 ? C : H;
  // Truncation lets chroma 40.2 and 40.9 share a strip. Adding 1000 keeps small negatives from
  // borrowing from the next field, and even the limit of 1,000,000 plus 1000 stays below 2^20.
  const std::int64_t key = (std::int64_t(mode) * k20 + (truncated(a) + 1000)) * k20 + (truncated(b) + 1000);
  return lch_strip_cache().get(key, [&] {
    return mode == 3 ? render_lch_strip(2, 192, 3, L, C, H) : render_lch_row(192, 2, mode, L, C, H);
  });
}

// The order is planes, channel strips, wheels, LCH strips. Ring images are not counted, though
// clear_bitmap_caches drops them too.
std::array<std::size_t, 4> bitmap_cache_sizes() {
  return {plane_cache().map.size(), channel_strip_cache().map.size(), wheel_cache().map.size(),
          lch_strip_cache().map.size()};
}

void clear_bitmap_caches() {
  plane_cache().map.clear();
  channel_strip_cache().map.clear();
  wheel_cache().map.clear();
  lch_strip_cache().map.clear();
  ring_cache().clear();
}

// -- Drawing

void Dialog::draw_bitmap(const gfx::ImagePtr& bitmap, const gfx::Rect& r) {
  // A missing canvas or a null image from a failed render draws nothing, so callers need no check
  // of their own.
  if (!canvas || !bitmap) return;
  canvas->draw_image_rect(bitmap, gfx::Rect{r.x0 * scale, r.y0 * scale, r.x1 * scale, r.y1 * scale},
                          gfx::Sampling::Linear);
}

// Two triangles outside the track, pointing inwards, with their tips touching its edges at height
// y.
void Dialog::draw_slider_marks(const gfx::Rect& r, double y, std::uint32_t color) {
  if (!canvas) return;
  gfx::Path p;
  const double s = scale;
  p.move_to((r.x0 - 5) * s, (y - 4) * s);
  p.line_to(r.x0 * s, y * s);
  p.line_to((r.x0 - 5) * s, (y + 4) * s);
  p.close();
  p.move_to((r.x1 + 5) * s, (y - 4) * s);
  p.line_to(r.x1 * s, y * s);
  p.line_to((r.x1 + 5) * s, (y + 4) * s);
  p.close();
  canvas->draw_path(p, gfx::Paint::fill(color4(color)));
}

void Dialog::paint_plane(const Theme& t, const ChannelPlane& p, const gfx::Rect& r) {
  draw_bitmap(plane_bitmap(p), r);
  stroke_round_rect(r, 0, t.border, 1);
  // Clamped so that the marker stays on the plane even when a component lies outside the channel's
  // range.
  const double cx = r.x0 + r.width() * unit(fraction(p.x, p.xmin, p.xmax));
  const double cy = r.y0 + r.height() * (1 - unit(fraction(p.y, p.ymin, p.ymax)));
  double v = 0;
  rgb_to_hsv(channel_color(p.channel, p.value, p.x, p.y), nullptr, nullptr, &v);
  // Black on bright colours and white on dark ones, judged by the HSV value at the marker.
  draw_circle(cx, cy, 5.5, v > 0.55 ? 0xFF000000u : 0xFFFFFFFFu, 1.5);
}

std::vector<gfx::Rect> Dialog::classic_mode_rects() {
  static const char* const kLabels[9] = {"H", "S", "B", "R", "G", "B", "L", "a", "b"};
  double widths[9], sum = 0;
  for (int i = 0; i < 9; ++i) sum += widths[i] = measure(kLabels[i], 11) + 17;
  const double T = header_height();
  // 78 is the sum of the gaps: six of 6 and two of 21. The wider ones follow the third and sixth
  // entries, splitting the row into HSB, RGB and Lab, and the whole row is centred in 300.
  double x = (300 - (sum + 78)) / 2;
  std::vector<gfx::Rect> out;
  for (int i = 0; i < 9; ++i) {
    out.push_back(gfx::Rect{x, T + 250, x + widths[i], T + 264});
    x += widths[i] + (i == 2 || i == 5 ? 21 : 6);
  }
  return out;
}

void Dialog::paint_classic(const Theme& t) {
  const double T = header_height();
  const Lab pinned{lab[0], lab[1], lab[2]};
  const ChannelPlane p = channel_plane(classic_mode, hue, saturation, value, has_lab ? &pinned : nullptr);
  paint_plane(t, p, gfx::Rect{15, T, 255, T + 240});
  const gfx::Rect slider{265, T, 285, T + 240};
  draw_bitmap(channel_strip_bitmap(p), slider);
  stroke_round_rect(slider, 0, t.border, 1);
  double f = unit(fraction(p.value, p.vmin, p.vmax));
  // Follows the strip's direction. A saturation of 0.25 becomes 0.75, which puts the marks 180
  // below the top.
  if (p.channel != 0) f = 1 - f;
  draw_slider_marks(slider, T + 240 * f, t.text);
  static const char* const kLabels[9] = {"H", "S", "B", "R", "G", "B", "L", "a", "b"};
  const std::vector<gfx::Rect> rects = classic_mode_rects();
  for (int i = 0; i < 9; ++i) {
    const gfx::Rect& r = rects[std::size_t(i)];
    draw_circle(r.x0 + 7, r.y0 + 7, 6, t.field_background);
    draw_circle(r.x0 + 7, r.y0 + 7, 6, t.border, 1);
    if (i == classic_mode) draw_circle(r.x0 + 7, r.y0 + 7, 3, t.text);
    text(kLabels[i], r.x0 + 17, r.y0 + 10.96, 11, t.text);
    if (i == 2 || i == 5) fill_rect(gfx::Rect{r.x1 + 10, r.y0, r.x1 + 11, r.y0 + 14}, t.border);
  }
}

void Dialog::paint_picker(const Theme& t) {
  const double cy = header_height() + 95;
  if (canvas) {
    const gfx::Matrix m = canvas->matrix();
    // A pixel-for-pixel copy lines up only under a pure translation, so any scaling or rotation in
    // the matrix skips the ring image.
    if (m.b == 0 && m.c == 0 && m.a == 1 && m.d == 1) {
      // The centre in device pixels, split into whole pixels and the phase the image carries.
      const double dx = m.e + 150 * scale, dy = m.f + cy * scale;
      // A centre at 212.25 becomes pixel 212 with phase 0.25. The phase is drawn into the image,
      // so the copy can land on whole pixels.
      const double fx = std::floor(dx), fy = std::floor(dy);
      int n = 0;
      const gfx::ImagePtr ring = hue_ring_image(scale, dx - fx, dy - fy, &n);
      gfx::AutoRestore device(*canvas);
      // The offset from the old matrix is already in dx and dy, so leaving it set would apply it
      // twice.
      canvas->set_matrix(gfx::Matrix{});
      if (ring) canvas->draw_image(ring, fx - n / 2, fy - n / 2, gfx::Sampling::Nearest);
    }
  }
  draw_circle(150, cy, 94.5, t.border, 1);
  draw_circle(150, cy, 68.4, t.border, 1);
  const double rad = hue * kPi / 180;
  const double mx = 150 + 81.7 * std::cos(rad), my = cy + 81.7 * std::sin(rad);
  draw_circle(mx, my, 12.14, 0x59000000u);
  // The double fmod brings negative hues into range as well: -30 becomes 330.
  draw_circle(mx, my, 10.64, rgb_to_argb(hsv_to_rgb(std::fmod(std::fmod(hue, 360) + 360, 360), 1, 1)));
  draw_circle(mx, my, 10.64, 0xFFFFFFFFu, 2);
  ChannelPlane p = channel_plane(0, hue, saturation, value, nullptr);
  paint_plane(t, p, gfx::Rect{100.752, cy - 49.248, 199.248, cy + 49.248});
  paint_lch_rows(t, 200);
}

void Dialog::paint_lch_studio(const Theme& t) {
  const double T = header_height();
  const Lch c = current_lch();
  if (canvas) {
    gfx::AutoRestore clip(*canvas);
    gfx::Path circle;
    circle.add_oval(gfx::Rect{45 * scale, T * scale, 221 * scale, (T + 176) * scale});
    // Cuts the stretched disc to a smooth circle, as its own edge is a hard step between opaque
    // and transparent pixels.
    canvas->clip_path(circle, gfx::ClipOp::Intersect, true);
    draw_bitmap(lch_wheel_bitmap(c.L), gfx::Rect{45, T, 221, T + 176});
  }
  draw_circle(133, T + 88, 87.5, t.border, 1);
  // Chroma above 132 is held at the rim. C = 66 and H = 90 give radius 44, straight below the
  // centre.
  const double r = 88 * std::min(c.C / 132, 1.0), rad = c.H * kPi / 180;
  draw_circle(133 + r * std::cos(rad), T + 88 + r * std::sin(rad), 6, c.L > 55 ? 0xFF000000u : 0xFFFFFFFFu, 1.5);
  const gfx::Rect bar{235, T, 255, T + 176};
  draw_bitmap(lch_strip_bitmap(3, c.L, c.C, c.H), bar);
  stroke_round_rect(bar, 0, t.border, 1);
  draw_slider_marks(bar, T + 176 * (1 - c.L / 100), t.text);
  paint_lch_rows(t, 186);
}

void Dialog::paint_lch_rows(const Theme& t, double base) {
  const double T = header_height();
  const Lch c = current_lch();
  static const char* const kLabels[3] = {"Lightness", "Chroma", "Hue"};
  const double values[3] = {c.L, c.C, c.H}, ends[3] = {100, 132, 360};
  for (int i = 0; i < 3; ++i) {
    const double y = T + base + 22 * i;
    text(tr(kLabels[i]), 0, y + 12.96, 11, t.text);
    const gfx::Rect track{66, y + 3, 246, y + 15};
    if (canvas) {
      gfx::AutoRestore clip(*canvas);
      canvas->clip_path(round_rect_path(track, 6, scale), gfx::ClipOp::Intersect, true);
      draw_bitmap(lch_strip_bitmap(i, c.L, c.C, c.H), track);
    }
    stroke_round_rect_px(track, 6, t.border, std::max(1.0, 0.5 * scale));
    // Maps the value onto the 180-wide track: chroma 33 of 132 lands at 66 + 45 = 111.
    const double tx = 66 + 180 * unit(values[i] / ends[i]);
    draw_circle(tx, y + 9, 6, 0xFFFFFFFFu);
    draw_circle(tx, y + 9, 6, 0x80000000u, 1);
    paint_field(t, 14 + i);
  }
}

// -- Drags

void Dialog::set_from_plane(double v, double x, double y) {
  const int ch = classic_mode;
  // HSV channels are written directly, not through RGB, so the hue survives when saturation or
  // value drops to 0, where RGB no longer carries it.
  if (ch <= 2) {
    if (ch == 0) hue = v, saturation = unit(x), value = unit(y);
    if (ch == 1) hue = x, saturation = unit(v), value = unit(y);
    if (ch == 2) hue = x, saturation = unit(y), value = unit(v);
    has_cmyk = false;
    has_lab = false;
  } else {
    const Rgb c = channel_color(ch, v, x, y);
    if (ch >= 6) {
      // Puts value, x and y back in L, a, b order, undoing channel_plane. For channel 7 the value
      // is a, x is b and y is L. Storing them with has_lab set lets the next paint use these exact
      // numbers.
      if (ch == 6) lab = {v, x, y};
      if (ch == 7) lab = {y, v, x};
      if (ch == 8) lab = {y, x, v};
      has_lab = true;
    } else {
      has_lab = false;
    }
    has_cmyk = false;
    take_hsv(c);
  }
  notify_changed();
}

void Dialog::drag_geometric(std::int32_t code, std::int32_t index, double px, double py) {
  const double T = header_height();
  const Lab pinned{lab[0], lab[1], lab[2]};
  switch (code) {
    case kHitClassicField: {
      const ChannelPlane p = channel_plane(classic_mode, hue, saturation, value, has_lab ? &pinned : nullptr);
      // 15 and 240 are the plane's left edge and size in paint_classic. A pointer outside the
      // plane is clamped to its edge, so a drag can leave the area: px = 135 gives the middle and
      // px = 300 the right end.
      set_from_plane(p.value, p.xmin + (p.xmax - p.xmin) * unit((px - 15) / 240),
                     p.ymin + (p.ymax - p.ymin) * unit(1 - (py - T) / 240));
      break;
    }
    case kHitClassicSlider: {
      const ChannelPlane p = channel_plane(classic_mode, hue, saturation, value, has_lab ? &pinned : nullptr);
      double t = (py - T) / 240;
      if (p.channel != 0) t = 1 - t;
      set_from_plane(p.vmin + (p.vmax - p.vmin) * unit(t), p.x, p.y);
      break;
    }
    case kHitPickerSquare: {
      const double cy = T + 95;
      // The square's left edge and side from paint_picker; px = 150 gives saturation 0.5. The hue
      // is left alone, so the square keeps its picture during the drag.
      saturation = unit((px - 100.752) / 98.496);
      value = unit(1 - (py - (cy - 49.248)) / 98.496);
      has_cmyk = false;
      has_lab = false;
      notify_changed();
      break;
    }
    case kHitPickerHueRing: {
      const double angle = degrees_of(py - (T + 95), px - 150);
      // Ignores moves within the same rounded degree, which avoids needless notifications. From
      // hue 120.2, an angle of 120.4 does nothing, while 120.6 rounds to 121 and is stored
      // unrounded.
      if (round_half_away(angle) == round_half_away(hue)) break;
      hue = angle;
      has_cmyk = false;
      has_lab = false;
      notify_changed();
      break;
    }
    case kHitLchWheel: {
      const double dx = px - 133, dy = py - (T + 88);
      // kNaN fills the slot of a component this control does not supply, here lightness. Distances
      // beyond the radius of 88 count as the rim, so dragging outside the wheel still turns the
      // hue.
      set_lch(kNaN, 132 * std::min(std::hypot(dx, dy) / 88, 1.0), degrees_of(dy, dx));
      break;
    }
    case kHitLchLightness:
      set_lch(100 * (1 - unit((py - T) / 176)), kNaN, kNaN);
      break;
    case kHitSliderRow: {
      // Inverse of the thumb position in paint_lch_rows. The index selects the component in the
      // same order as the rows there, and an index outside 0 to 2 changes nothing.
      const double t = unit((px - 66) / 180);
      if (index == 0) set_lch(100 * t, kNaN, kNaN);
      if (index == 1) set_lch(kNaN, 132 * t, kNaN);
      if (index == 2) set_lch(kNaN, kNaN, 360 * t);
      break;
    }
    default:
      break;
  }
}

}  // namespace colorpick
