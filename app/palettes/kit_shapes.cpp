// The kit's colours, shapes, the number field and the report link.
#include <algorithm>
#include <cmath>

#include "app/canvas/overlay.h"
#include "app/palettes/kit.h"

namespace veloui {

namespace {

// The circle's cubic handle length for a quarter arc of radius 1.
constexpr double kArcHandle = 0.5522847498307936;

}  // namespace

gfx::Path round_rect_pixels(double x, double y, double w, double h, double r) {
  gfx::Path p;
  // Limits the radius to half the short side so opposite corners cannot overlap: a 40 x 20 box
  // asked for 15 gets 10, and its short ends become half circles.
  r = std::min({r, w / 2, h / 2});
  // Written as a negated test so that a NaN radius also takes the plain rectangle, as zero and
  // negative ones do.
  if (!(r > 0)) {
    p.add_rect(gfx::Rect{x, y, x + w, y + h});
    return p;
  }
  // Each corner's control points lie k beyond the arc's ends, towards the corner. The outline
  // starts after the top left corner and runs along the top, right, bottom and left sides, so
  // every segment must begin where the last one ended.
  const double k = kArcHandle * r;
  p.move_to(x + r, y);
  p.line_to(x + w - r, y);
  p.cubic_to(x + w - r + k, y, x + w, y + r - k, x + w, y + r);
  p.line_to(x + w, y + h - r);
  p.cubic_to(x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h);
  p.line_to(x + r, y + h);
  p.cubic_to(x + r - k, y + h, x, y + h - r + k, x, y + h - r);
  p.line_to(x, y + r);
  p.cubic_to(x, y + r - k, x + r - k, y, x + r, y);
  p.close();
  return p;
}

namespace {

// The kit's colours of the number field, dark and light.
struct FieldColors {
  // number_field_colors fills these by position, so the order here must match its two lists.
  std::uint32_t fill, border, text, label;
};
FieldColors number_field_colors(bool dark) {
  return dark ? FieldColors{0xFF1E1E1E, 0xFF505050, 0xFFE8E8E8, 0xFF9A9A9A}
              : FieldColors{0xFFFFFFFF, 0xFFC4C4C4, 0xFF1A1A1A, 0xFF767676};
}

// The report link's text width at its font, or a negative number when it is not usable.
double report_link_text_width(double scale) {
  const double w = measure_text(tr("Report AI content"), 10.5, scale, false, true, false);
  // An unusable width comes back as 0, which leaves the link at its fixed 35 DIPs.
  return std::isfinite(w) && w > 0 && w < 1e9 ? w : 0;
}

}  // namespace

std::uint32_t dim_color(std::uint32_t argb, double percent, bool round) {
  const double a = double(argb >> 24) * percent / 100.0;
  double v = round ? std::round(a) : std::trunc(a);
  // Non-finite products become 0 and the rest are clamped before the cast, because converting a
  // double outside the integer's range is undefined. For example, 0xFF at 40 percent is 102, so
  // the alpha byte becomes 0x66.
  if (!std::isfinite(v)) v = 0;
  v = std::clamp(v, 0.0, 255.0);
  return (std::uint32_t(v) << 24) | (argb & 0x00FFFFFFu);
}

// The cap matters: 256 shifted by 24 bits would fall out of the word and leave the colour fully
// transparent.
std::uint32_t with_alpha(std::uint32_t argb, std::uint32_t alpha) { return (std::min(alpha, 255u) << 24) | (argb & 0x00FFFFFFu); }

std::uint32_t scale_alpha(std::uint32_t argb, double factor) {
  // Infinity counts as 0 here too, not as 1, so any non-finite factor makes the colour
  // transparent.
  if (!std::isfinite(factor)) factor = 0;
  return dim_color(argb, std::clamp(factor, 0.0, 1.0) * 100.0, true);
}

gfx::Paint icon_stroke_paint(std::uint32_t argb, double scale, double factor) {
  // Never thinner than one pixel: scale 1 with factor 0.5 still strokes 1 pixel wide, while scale
  // 2 with factor 1.5 gives 3.
  gfx::Paint p = gfx::Paint::stroked(color_from_argb(argb), std::max(1.0, scale * factor));
  p.stroke.cap = gfx::Cap::Round;
  p.stroke.join = gfx::Join::Round;
  return p;
}

void draw_round_rect(gfx::Canvas& canvas, double scale, double x, double y, double w, double h, double radius,
                     std::uint32_t fill, std::uint32_t stroke) {
  if (fill == 0 && stroke == 0) return;
  const gfx::Path path = round_rect_pixels(x * scale, y * scale, w * scale, h * scale, radius * scale);
  // The fill goes first so that the border is painted over its edge.
  if (fill != 0) canvas.draw_path(path, gfx::Paint::fill(color_from_argb(fill)));
  if (stroke != 0) canvas.draw_path(path, gfx::Paint::stroked(color_from_argb(stroke), std::max(scale, 1.0)));
}

void fill_rect(gfx::Canvas& canvas, double scale, double x, double y, double w, double h, std::uint32_t color) {
  gfx::Paint p = gfx::Paint::fill(color_from_argb(color));
  // Without anti-aliasing, edges that fall between pixels stay hard instead of blending into their
  // neighbours.
  p.antialias = false;
  canvas.draw_rect(gfx::Rect{x * scale, y * scale, (x + w) * scale, (y + h) * scale}, p);
}

void draw_triangle(gfx::Canvas& canvas, double scale, double cx, double cy, double size, bool up, std::uint32_t color) {
  const double half_h = 0.36 * size, half_w = size / 2;
  // y grows downwards, so pointing up puts the tip at the smaller y. With size 5 the tip and the
  // base lie 1.8 above and below cy.
  const double tip = up ? cy - half_h : cy + half_h, base = up ? cy + half_h : cy - half_h;
  gfx::Path p;
  p.move_to(cx * scale, tip * scale);
  p.line_to((cx + half_w) * scale, base * scale);
  p.line_to((cx - half_w) * scale, base * scale);
  p.close();
  canvas.draw_path(p, gfx::Paint::fill(color_from_argb(color)));
}

void draw_warning_icon(gfx::Canvas& canvas, double scale, double x, double y, double size, std::uint32_t color) {
  gfx::Path p;
  p.move_to((x + size / 2) * scale, y * scale);
  p.line_to((x + size) * scale, (y + 0.92 * size) * scale);
  p.line_to(x * scale, (y + 0.92 * size) * scale);
  p.close();
  const double bx = x + size / 2 - 0.6, by = y + 0.34 * size;
  // The bar spans 0.34 to 0.62 of the size and the dot starts 0.75 DIPs above 0.74 of it, so they
  // stay apart only for sizes above 6.25. Where they overlapped, the even-odd rule would fill the
  // shape again.
  p.add_rect(gfx::Rect{bx * scale, by * scale, (bx + 1.2) * scale, (by + 0.28 * size) * scale});
  const double dx = x + size / 2, dy = y + 0.74 * size, r = 0.75;
  p.add_oval(gfx::Rect{(dx - r) * scale, (dy - r) * scale, (dx + r) * scale, (dy + r) * scale});
  // Bar and dot lie inside the triangle in the same path, so even-odd counts them twice and leaves
  // them as holes showing the background.
  p.set_fill_rule(gfx::FillRule::EvenOdd);
  canvas.draw_path(p, gfx::Paint::fill(color_from_argb(color)));
}

// draw_number_field lays out its parts by these same amounts: 5 DIPs of padding on each side, 2
// before the label and 13 for the spinner. Change both together.
double number_field_width(double value_width, const char* unit_label, double scale, bool spinner) {
  double w = value_width + 10;
  if (unit_label && *unit_label) w += measure_text(unit_label, 10, scale) + 2;
  if (spinner) w += 13;
  return w;
}

void draw_number_field(gfx::Canvas& canvas, double scale, bool dark, double x, double y, double value_width,
                       const std::string& value, const char* unit_label, bool spinner, bool active, bool select_all,
                       bool enabled) {
  const FieldColors c = number_field_colors(dark);
  const std::uint32_t accent = palette_accent_color(dark);
  auto dimmed = [enabled](std::uint32_t argb) { return enabled ? argb : dim_color(argb, 40, false); };
  draw_round_rect(canvas, scale, x, y, number_field_width(value_width, unit_label, scale, spinner), 20, 3,
                  dimmed(c.fill), dimmed(active ? accent : c.border));
  const double w = measure_text(value, 11, scale, true);
  // Drawn before the value so the text stays readable on top. Highlight and caret exclude each
  // other, and an empty value with select_all shows neither. Both stop at value_width when the
  // text is wider.
  if (active && select_all && !value.empty())
    fill_rect(canvas, scale, x + 5, y + 3, std::min(value_width, w), 14, with_alpha(accent, 0x50));
  draw_text(canvas, value, x + 5, y + 14, 11, scale, dimmed(c.text), 0, true);
  if (active && !select_all)
    fill_rect(canvas, scale, x + 5 + std::min(value_width, w) + 1, y + 3, std::max(scale, 1.0) / scale, 14, c.text);
  // end tracks the right edge of the value or its label, and the spinner is placed from it. The
  // arrows are centred 7.5 further on and 5 wide, so they begin 5 DIPs after the content.
  double end = x + 5 + value_width;
  if (unit_label && *unit_label) {
    draw_text(canvas, unit_label, x + 5 + value_width + 2, y + 13.5, 10, scale, dimmed(c.label));
    end = x + 5 + value_width + 2 + measure_text(unit_label, 10, scale);
  }
  if (spinner) {
    const double ax = end + 7.5;
    draw_triangle(canvas, scale, ax, y + 6, 5, true, dimmed(c.text));
    draw_triangle(canvas, scale, ax, y + 14, 5, false, dimmed(c.text));
  }
}

double report_ai_link_width(double scale) { return report_link_text_width(scale) + 35; }

double report_ai_link_height() { return 22; }

void draw_report_ai_link(gfx::Canvas& canvas, double scale, bool dark, double x, double y, bool hovered, bool pressed) {
  const std::uint32_t c = palette_accent_color(dark);
  // Pressed wins over hovered. The strengths become alpha bytes below: an idle link has border
  // 0.55 x 255 = 140 and fill 0.12 x 255 = 31, rounded.
  const double border = pressed ? 0.95 : hovered ? 0.8 : 0.55;
  const double fill = pressed ? 0.34 : hovered ? 0.22 : 0.12;
  auto alpha_of = [](double strength) { return std::uint32_t(std::lround(std::clamp(strength, 0.0, 1.0) * 255)); };
  // The 35 is 9 before the icon, 11 for the icon, 6 between icon and text, and 9 after the text.
  // It and the 22 repeat report_ai_link_width and report_ai_link_height, so they must change
  // together or the owners' hit area will not match the drawing.
  draw_round_rect(canvas, scale, x, y, report_link_text_width(scale) + 35, 22, 5, with_alpha(c, alpha_of(fill)),
                  with_alpha(c, alpha_of(border)));
  // 5.94 centres the icon vertically: it is 0.92 x 11 = 10.12 high, and (22 - 10.12) / 2 = 5.94.
  draw_warning_icon(canvas, scale, x + 9, y + 5.94, 11, c);
  // The baseline is half the height plus 0.35 of the font size: 11 + 3.675 = 14.675. Text and font
  // must match those in report_link_text_width, or the frame will not fit.
  draw_text(canvas, tr("Report AI content"), x + 26, y + 14.675, 10.5, scale, c, 0, false, true, false);
}

}  // namespace veloui
