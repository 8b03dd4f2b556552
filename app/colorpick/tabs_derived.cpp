// The Harmonies, Universe and Shades tabs, and the chip row and small button the Libraries tab
// shares.
#include <algorithm>
#include <cmath>

#include "app/colorpick/dialog.h"
#include "platform/gfx/paint.h"

namespace colorpick {

namespace {


// Computes and draws colour sets derived from the current colour, rebuilding them on each paint
// instead of storing them. The paint methods share a few layout functions, so a position such as
// the top of the harmony wheel follows from how many rows the translated chips need. Selection
// state comes from dialog members (harmony_rule, universe_search, shade_steps), which are read
// here and not written. Helpers such as text and fill_round_rect take unscaled dialog units, while
// shapes sent straight to the canvas are multiplied by scale first.
const char* const kFamilies[12] = {"Red", "Orange", "Amber", "Lime", "Green", "Teal",
                                   "Cyan", "Sky", "Blue", "Indigo", "Violet", "Pink"};

std::string lowered(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return s;
}

// Arc of a circle (device units) as cubic pieces of at most 90 degrees, from the current point.
void add_arc(gfx::Path& p, double cx, double cy, double r, double start_deg, double sweep_deg) {
  // At least one piece, so a zero sweep does not divide by zero below. A 30 degree sweep gives one
  // piece, and 100 degrees gives two of 50.
  const int pieces = std::max(1, int(std::ceil(std::fabs(sweep_deg) / 90)));
  const double step = sweep_deg / pieces * kPi / 180;
  double a = start_deg * kPi / 180;
  for (int i = 0; i < pieces; ++i, a += step) {
    // Standard handle length for approximating a circular arc with a cubic, as a fraction of the
    // radius: about 0.1755 for a 30 degree step. A negative step makes it negative too, which
    // turns the handles round for a reversed sweep.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    const double x0 = cx + r * std::cos(a), y0 = cy + r * std::sin(a);
    const double x3 = cx + r * std::cos(a + step), y3 = cy + r * std::sin(a + step);
    p.cubic_to(x0 - k * r * std::sin(a), y0 + k * r * std::cos(a), x3 + k * r * std::sin(a + step),
               y3 - k * r * std::cos(a + step), x3, y3);
  }
}

}  // namespace

// Removes '#' wherever it occurs, not just in front: "#1a#2" becomes "1a2".
std::string strip_hash(const std::string& text) {
  std::string out;
  for (char ch : text)
    if (ch != '#') out += ch;
  return out;
}

// Strips spaces and tabs but keeps other white space such as newlines. Text that is all blanks
// gives an empty string, because a stops at b.
std::string trim_blanks(const std::string& text) {
  std::size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return text.substr(a, b - a);
}

// Prepares what the user typed for universe_match, which lowers the case of the name and hex but
// not of the query.
std::string search_query(const std::string& text) { return lowered(trim_blanks(text)); }

// Expects a query already passed through search_query; one with capitals would never match. "blue
// 3" finds "Blue 300" by name. A lone "#" matches every cell, since nothing is left of it for the
// hex test and an empty string is found anywhere.
bool universe_match(const std::string& query, const std::string& name, const std::string& hex) {
  if (query.empty()) return true;
  if (lowered(name).find(query) != std::string::npos) return true;
  return lowered(hex).find(strip_hash(query)) != std::string::npos;
}

// -- Chips and the small button

std::vector<Chip> Dialog::layout_chips(const std::vector<std::string>& labels, double x0, double y0, double width,
                                       double* rows_height) {
  std::vector<Chip> chips;
  double x = x0, y = y0;
  for (const std::string& label : labels) {
    // Wide enough for the label in the semibold face the chip takes while selected.
    const double w = std::max(measure(label, 11), measure(label, 11, false, true)) + 18;
    // The first chip of a row stays there even if it is wider than the row, which avoids an empty
    // line. With width 300 and chips 90 wide, three start at 0, 96 and 192; the fourth would end
    // at 378, so it moves to the next row.
    if (x > x0 && x + w > x0 + width) {
      x = x0;
      y += 26;
    }
    chips.push_back(Chip{gfx::Rect{x, y, x + w, y + 20}, label});
    x += w + 6;
  }
  // Measures from y0 to the bottom of the last row, so two rows give 26 + 20 = 46. Callers that
  // don't need the height pass null.
  if (rows_height) *rows_height = labels.empty() ? 0 : y - y0 + 20;
  return chips;
}

namespace {

// The radius is half the chip height, which makes the ends round. A selected index outside the
// list highlights nothing.
void paint_chips(Dialog& d, const Theme& t, const std::vector<Chip>& chips, int selected) {
  for (int i = 0; i < int(chips.size()); ++i) {
    const Chip& c = chips[std::size_t(i)];
    const bool on = i == selected;
    d.fill_round_rect(c.rect, 10, on ? t.accent : t.field_background);
    d.text(c.label, (c.rect.x0 + c.rect.x1) / 2, (c.rect.y0 + c.rect.y1) / 2 + 3.96, 11, on ? 0xFFFFFFFFu : t.text,
           kAlignCentre, false, on);
  }
}

}  // namespace

void Dialog::draw_small_button(const Theme& t, const gfx::Rect& r, const std::string& label, bool pressed) {
  fill_round_rect(r, 4, pressed ? scale_alpha(t.accent, 0.25) : t.field_background);
  stroke_round_rect_px(r, 4, t.border, 0.5 * scale);
  text(label, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2 + 3.96, 11, t.text, kAlignCentre);
}

// -- Harmonies

std::vector<std::string> Dialog::harmony_names() {
  // The order is tied to the switch in harmony_colors, because a chip's index is compared with
  // harmony_rule. Reordering one without the other would label the wrong rule.
  static const char* const kNames[7] = {"Complementary", "Analogous", "Triadic", "Split",
                                        "Tetradic", "Square", "Monochromatic"};
  std::vector<std::string> out;
  for (const char* n : kNames) out.push_back(tr(n));
  return out;
}

// Lays the chips out just to learn their height. Width and origin must equal those in
// paint_harmonies, or the wheel would overlap the chips or drift from them. Two rows put the wheel
// 46 + 10 = 56 below the header.
double Dialog::harmony_wheel_top() {
  double rows = 0;
  layout_chips(harmony_names(), 0, header_height(), 300, &rows);
  return header_height() + rows + 10;
}

std::vector<Rgb> Dialog::harmony_colors(const Rgb& base, int rule) {
  double H = 0, S = 0, V = 0;
  rgb_to_hsv(base, &H, &S, &V);
  // The base goes first and unconverted; paint_harmonies relies on that position to give it the
  // larger marker.
  std::vector<Rgb> out{base};
  // Rotates the hue and keeps saturation and value. Triadic from hue 300 gives 420 and 540, which
  // wrap to 60 and 180.
  auto at = [&](double offset) { out.push_back(hsv_to_rgb(std::fmod(H + offset, 360.0), S, V)); };
  switch (rule) {
    case 0: at(180); break;
    case 1: at(-30), at(30); break;
    case 2: at(120), at(240); break;
    case 3: at(150), at(210); break;
    case 4: at(60), at(180), at(240); break;
    case 5: at(90), at(180), at(270); break;
    // Monochromatic, and any rule outside 0 to 5: the hue stays, with one darker colour and one
    // paler. For V = 0.9 the values are 0.585 and 1.035, the latter capped at 1.
    default:
      out.push_back(hsv_to_rgb(H, S, std::min(1.0, 0.65 * V)));
      out.push_back(hsv_to_rgb(H, std::min(1.0, 0.5 * S), std::min(1.0, 1.15 * V)));
      break;
  }
  return out;
}

// count includes the base colour. Swatch rows are 36 apart, so three colours put the button 112
// below the wheel top. Its width follows the translated label.
gfx::Rect Dialog::add_swatches_rect(int count) {
  const double top = harmony_wheel_top() + 36.0 * count + 4;
  return gfx::Rect{184, top, 184 + measure(tr("Add to Swatches"), 11) + 16, top + 18};
}

void Dialog::paint_harmonies(const Theme& t) {
  const double T = header_height();
  paint_chips(*this, t, layout_chips(harmony_names(), 0, T, 300, nullptr), harmony_rule);
  const double Y = harmony_wheel_top(), C = Y + 85;
  const std::vector<Rgb> colors = harmony_colors(current_rgb(), harmony_rule);
  if (canvas) {
    const double s = scale;
    // Limits the circular clip to this block, so the border circle drawn after it is not cut.
    gfx::AutoRestore clip(*canvas);
    gfx::Path circle;
    circle.add_oval(gfx::Rect{0, Y * s, 170 * s, (Y + 170) * s});
    canvas->clip_path(circle, gfx::ClipOp::Intersect, true);
    for (int k = 0; k < 12; ++k) {
      gfx::Path wedge;
      wedge.move_to(85 * s, C * s);
      wedge.line_to((85 + 85 * std::cos(30 * k * kPi / 180)) * s, (C + 85 * std::sin(30 * k * kPi / 180)) * s);
      add_arc(wedge, 85 * s, C * s, 85 * s, 30.0 * k, 30);
      wedge.close();
      // A wedge takes the hue of its starting edge: the one from 30 to 60 degrees is painted with
      // hue 30.
      canvas->draw_path(wedge, gfx::Paint::fill(color4(rgb_to_argb(hsv_to_rgb(30.0 * k, 0.85, 0.95)))));
    }
    draw_circle(85, C, 61.2, 0x38FFFFFFu);
    draw_circle(85, C, 39.1, 0x47FFFFFFu);
    std::vector<gfx::Point> points;
    for (const Rgb& c : colors) {
      double h = 0;
      rgb_to_hsv(c, &h, nullptr, nullptr);
      // Markers sit at a fixed radius, so the wheel shows hue but not saturation. The
      // monochromatic colours share one hue and their markers land together.
      points.push_back(gfx::Point{85 + 68 * std::cos(h * kPi / 180), C + 68 * std::sin(h * kPi / 180)});
    }
    if (points.size() >= 2) {
      gfx::Path poly;
      poly.move_to(points[0].x * s, points[0].y * s);
      for (std::size_t i = 1; i < points.size(); ++i) poly.line_to(points[i].x * s, points[i].y * s);
      // With two points, closing the path just retraces the line between them, so Complementary
      // shows a line across the wheel.
      poly.close();
      canvas->draw_path(poly, gfx::Paint::stroked(color4(0xFFFFFFFFu), 1.5 * s));
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
      draw_circle(points[i].x, points[i].y, i == 0 ? 8 : 6.5, rgb_to_argb(colors[i]));
      // A white ring 2 wide on a radius 1 smaller than the disc, so the outer edges of both
      // coincide.
      draw_circle(points[i].x, points[i].y, i == 0 ? 7 : 5.5, 0xFFFFFFFFu, 2);
    }
  }
  draw_circle(85, C, 84.5, t.border, 1);
  for (std::size_t j = 0; j < colors.size(); ++j) {
    const double y = Y + 36.0 * double(j);
    const gfx::Rect r{184, y, 228, y + 30};
    fill_round_rect(r, 4, rgb_to_argb(colors[j]));
    stroke_round_rect_px(r, 4, t.border, std::max(1.0, 0.5 * scale));
    text(format_hex(colors[j]), 236, y + 15 + 3.96, 11, t.text, kAlignLeft, true);
  }
  if (host.can_add_swatch())
    draw_small_button(t, add_swatches_rect(int(colors.size())), tr("Add to Swatches"),
                      pressed_code == kHitAddToSwatches && hover_code == kHitAddToSwatches);
}

// -- Universe

void Dialog::paint_universe(const Theme& t) {
  const double T = header_height();
  paint_field(t, kFieldUniverseSearch);
  const std::string query = search_query(universe_search);
  const std::string base = format_hex(current_rgb());
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 12; ++c) {
      // Columns step the hue by 30 degrees and rows darken from lightness 0.92 to 0.20. Row 2,
      // column 8 is "Blue 300", with hue 240 and lightness 0.76.
      const Rgb color = hsl_to_rgb(30.0 * c, 0.62, 0.92 - 0.08 * r);
      const std::string hex = format_hex(color);
      const std::string cell_name = std::string(kFamilies[c]) + " " + std::to_string(100 * (r + 1));
      // The twelfth column starts at 277.75 and ends at exactly 300, the full content width.
      const gfx::Rect rect = gfx::Rect::xywh(25.25 * c, T + 30 + 23.0 * r, 22.25, 20);
      std::uint32_t argb = rgb_to_argb(color);
      // Cells that don't match are faded, not removed, so the grid keeps its shape while the user
      // types.
      if (!universe_match(query, cell_name, hex)) argb = scale_alpha(argb, 0.18);
      fill_round_rect(rect, 3, argb);
      // Compares formatted hex text, not floating-point components, so rounding noise cannot hide
      // the mark.
      if (hex == base)
        stroke_round_rect_px(gfx::Rect{rect.x0 + 1, rect.y0 + 1, rect.x1 - 1, rect.y1 - 1}, 3, 0xFFFFFFFFu,
                             std::max(1.0, 2 * scale));
    }
  text(tr("120 named colours \xC2\xB7 click to use one"), 0, T + 275, 10, t.secondary_text);
}

// -- Shades

gfx::Rect Dialog::shade_steps_rect(int k) {
  // The segments start after the translated label, so they shift with its width.
  const double s = measure(tr("Steps"), 11), T = header_height();
  const double x = s + 10 + 30.0 * k;
  return gfx::Rect{x, T, x + 30, T + 20};
}

std::vector<Rgb> Dialog::shade_row(int row) const {
  static const Rgb kTargets[3] = {Rgb{0, 0, 0}, Rgb{1, 1, 1}, Rgb{0.5, 0.5, 0.5}};
  std::vector<Rgb> out;
  // A row outside 0 to 2 yields an empty list; the check also guards the kTargets index below.
  if (row < 0 || row > 2) return out;
  const int n = shade_steps;
  const Rgb base = current_rgb();
  // Dividing by n + 1 leaves out both ends: six steps run from 1/7 to 6/7, so neither the base nor
  // pure black, white or grey appears.
  for (int i = 0; i < n; ++i) out.push_back(lerp_rgb(base, kTargets[row], double(i + 1) / double(n + 1)));
  return out;
}

void Dialog::paint_shades(const Theme& t) {
  const double T = header_height();
  text(tr("Steps"), 0, T + 10 + 3.96, 11, t.text);
  static const int kSteps[4] = {6, 8, 10, 12};
  const gfx::Rect first = shade_steps_rect(0), last = shade_steps_rect(3);
  const gfx::Rect control{first.x0, first.y0, last.x1, last.y1};
  fill_round_rect(control, 5, t.field_background);
  for (int k = 0; k < 4; ++k) {
    const gfx::Rect r = shade_steps_rect(k);
    const bool on = kSteps[k] == shade_steps;
    // A divider is drawn at a segment's left edge when neither that segment nor the one before is
    // selected. With 8 selected, just the divider between 10 and 12 remains.
    if (on)
      fill_round_rect(r, 5, t.accent);
    else if (k >= 1 && kSteps[k - 1] != shade_steps)
      fill_rect(gfx::Rect{r.x0, T + 4, r.x0 + 1, T + 16}, t.border);
    text(std::to_string(kSteps[k]), (r.x0 + r.x1) / 2, T + 10 + 3.96, 11, on ? 0xFFFFFFFFu : t.text, kAlignCentre);
  }
  stroke_round_rect_px(control, 5, t.border, 0.5 * scale);
  static const char* const kRows[3] = {"Shades", "Tints", "Tones"};
  const int n = shade_steps;
  // Makes n swatches with gaps of 5 fill 300 exactly: 45.83 wide for six, 20.42 for twelve.
  const double w = (300 - 5.0 * (n - 1)) / n;
  for (int r = 0; r < 3; ++r) {
    const double top = T + 28 + 51.0 * r;
    text(tr(kRows[r]), 0, top + 10, 10, t.secondary_text);
    const std::vector<Rgb> row = shade_row(r);
    for (int i = 0; i < n; ++i)
      fill_round_rect(gfx::Rect{i * (w + 5), top + 17, i * (w + 5) + w, top + 43}, 4, rgb_to_argb(row[std::size_t(i)]));
  }
  text(tr("Gradient preview"), 0, T + 191, 10, t.secondary_text);
  const gfx::Rect bar{0, T + 198, 300, T + 220};
  if (canvas) {
    const Rgb base = current_rgb();
    gfx::Shader::Stops stops;
    // The ends go 60 percent of the way to black and to white, with the base colour as the middle
    // stop.
    stops.colors = {color4(rgb_to_argb(lerp_rgb(base, Rgb{0, 0, 0}, 0.6))), color4(rgb_to_argb(base)),
                    color4(rgb_to_argb(lerp_rgb(base, Rgb{1, 1, 1}, 0.6)))};
    gfx::Paint p;
    p.shader = gfx::Shader::linear(gfx::Point{0, 0}, gfx::Point{300 * scale, 0}, stops, gfx::Extend::Pad, gfx::Extend::Pad);
    canvas->draw_path(round_rect_path(bar, 5, scale), p);
  }
  stroke_round_rect_px(bar, 5, t.border, 0.5 * scale);
}

}  // namespace colorpick
