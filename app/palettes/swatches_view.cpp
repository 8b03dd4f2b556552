// The swatches palette object, its bands, the three views' geometry, drawing and hit test.
#include <algorithm>
#include <cmath>

#include "app/palettes/edit_format.h"
#include "app/palettes/edit_shapes.h"
#include "app/palettes/kit.h"
#include "app/palettes/swatches_palette.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Opaque ARGB values. sw_colors fills them by position, so a change of order here must be made in
// both of its lists.
struct SwColors {
  std::uint32_t text, secondary, separator, field, background, accent;
};

SwColors sw_colors(bool dark) {
  return dark ? SwColors{0xFFE8E8E8, 0xFF9A9A9A, 0xFF505050, 0xFF1E1E1E, 0xFF2B2B2B, palette_accent_color(true)}
              : SwColors{0xFF1A1A1A, 0xFF767676, 0xFFC4C4C4, 0xFFFFFFFF, 0xFFECECEC, palette_accent_color(false)};
}

// A stroke of n DIPs: max(n x scale, 1) pixels.
gfx::Paint sw_stroke(std::uint32_t color, double scale, double n, bool round) {
  // The floor keeps hairlines visible: 0.5 DIP is drawn 1 pixel wide at scale 1 and 1.5 pixels at
  // scale 3.
  gfx::Paint p = gfx::Paint::stroked(argb_color(color), std::max(n * scale, 1.0));
  if (round) {
    p.stroke.cap = gfx::Cap::Round;
    p.stroke.join = gfx::Join::Round;
  }
  return p;
}

// Takes two opposite corners in DIPs, not a corner and a size, and converts to pixels here.
void sw_round_rect(gfx::Canvas& canvas, double scale, double x0, double y0, double x1, double y1, double r,
                   const gfx::Paint& paint) {
  canvas.draw_path(round_rect_pixels(x0 * scale, y0 * scale, (x1 - x0) * scale, (y1 - y0) * scale, r * scale), paint);
}

}  // namespace

// The reading state is tested first because doc_space is empty then and would otherwise be
// announced as undeclared. Any word but "rgb" and "cmyk" gets the last text, in line with
// document_swatches, which gives process swatches for everything but "rgb".
const char* SwatchesPalette::banner_text() const {
  if (loaded_reading) return tr("Reading this document\xE2\x80\x99s colour space\xE2\x80\xA6");
  if (doc_space == "rgb") return tr("RGB document \xE2\x80\x94 RGB swatches");
  if (doc_space == "cmyk") return tr("CMYK document \xE2\x80\x94 process swatches");
  return tr("Colour space not declared by the file \xE2\x80\x94 CMYK swatches");
}

SwatchesPalette::SwatchesPalette() : Palette("swatches", "Swatches", 250, 280) {
  resize_height = true;
  min_height = 241;
}

// Created at the first call and never deleted, so no destructor runs for it at exit.
SwatchesPalette& swatches_palette() {
  static SwatchesPalette* palette = new SwatchesPalette;
  return *palette;
}

// Drops one whole code point per round, so the result never ends inside a character. For "é" (C3
// A9) the inner loop removes the continuation byte A9 and the last pop_back the lead byte C3. The
// size test leaves that pop_back a byte even in malformed text.
std::string cut_text_to_width(const std::string& text, double limit, double size, double scale) {
  std::string out = text;
  while (!out.empty() && measure_text(out, size, scale) > limit) {
    while (out.size() > 1 && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    out.pop_back();
  }
  return out;
}

// -- Bands and geometry

double SwatchesPalette::head() const { return find_shown ? 52 : 26; }
// The extra 1 is the separator above the list. With a document the list starts at 26 + 18 + 1 =
// 45, or at 71 with the find row. Without one there is no banner and it starts at 27 or 53.
double SwatchesPalette::list_top() const { return head() + (has_document ? 18 : 0) + 1; }

// What remains above the 33 DIP bottom bar and, while there is a message, the 19 DIP status line.
// At a height of 280 with a document and no find row that is 280 - 45 - 33 = 202, or 183 with a
// message.
double SwatchesPalette::list_view_height() const {
  return std::max(0.0, height - list_top() - (status_message.empty() ? 0 : 19) - 33);
}

// The name view has no square cells and gets 0, so callers must deal with that view before they
// build a grid.
double SwatchesPalette::cell_size() const { return view_mode == 1 ? 16 : view_mode == 2 ? 28 : 0; }

// The width of all three target segments together. The 104 is the left margin of 8, a gap of 6 on
// each side of the tint label and the 84 from the tint box's left edge to the window's. The label
// is measured, so a longer translation narrows the segments.
double SwatchesPalette::segment_width(double scale) const {
  return width - 104 - measure_text(tr("Tint:"), 11, scale);
}

namespace {

// The pitch is the distance between the left edges of neighbouring columns. Rows are spaced by the
// cell size plus 4 instead.
struct SwGrid {
  int columns = 1;
  double pitch = 0;
};

// Fits as many columns as leave 4 DIPs between them inside margins of 8, then shares the leftover
// width among them. W = 250 and c = 28 give A = 234, k = floor(238 / 32) = 7 and a pitch of 210 /
// 7 + 4 = 34. A width too small for two columns still gives one, so callers can divide by the
// count.
SwGrid sw_grid(double W, double c) {
  const double A = W - 16;
  const int k = int(std::floor((A + 4) / (c + 4)));
  SwGrid g;
  g.columns = std::max(k, 1);
  g.pitch = k >= 2 ? (A - (k - 1) * 4.0) / k + 4 : A + 4;
  return g;
}

}  // namespace

// Grid views have 8 DIPs above and below the rows and 4 between them: 15 swatches of 28 in 7
// columns make 3 rows, 16 + 84 + 8 = 108. An empty grid still counts its margins.
double SwatchesPalette::list_content_height() const {
  const double n = double(visible_ids().size());
  if (view_mode == 0) return n * 24;
  const double c = cell_size();
  const SwGrid g = sw_grid(width, c);
  const double r = std::ceil(n / g.columns);
  return r >= 1 ? 16 + r * c + (r - 1) * 4 : 16;
}

// Keeps the scroll offset between 0 and the part of the content that does not fit. It has to run
// after each change of the list, filter, view, bands or height, since drawing and hit testing use
// the offset unchecked.
void SwatchesPalette::layout() {
  const double range = std::max(list_content_height() - list_view_height(), 0.0);
  scroll = std::isfinite(scroll) ? std::min(std::max(scroll, 0.0), range) : 0.0;
}

bool SwatchesPalette::cell_rect(int i, double* x, double* y, double* w, double* h) const {
  // The range is checked here because place_cell computes a position for any index.
  if (i < 0 || std::size_t(i) >= visible_ids().size()) return false;
  place_cell(i, x, y, w, h);
  return true;
}

// Cells run left to right, then down. With 7 columns, a pitch of 34 and cells of 28, index 9 is
// column 2 of row 1: x = 2 * 34 + 8 = 76 and y = 32 + 8 = 40, less the scroll offset.
void SwatchesPalette::place_cell(int i, double* x, double* y, double* w, double* h) const {
  if (view_mode == 0) {
    *x = 0;
    *y = i * 24.0 - scroll;
    *w = width;
    *h = 24;
    return;
  }
  const double c = cell_size();
  const SwGrid g = sw_grid(width, c);
  *x = (i % g.columns) * g.pitch + 8;
  *y = (i / g.columns) * (c + 4) + 8 - scroll;
  *w = *h = c;
}

int SwatchesPalette::cell_at(double px, double py) const {
  const int n = int(visible_ids().size());
  const double pitch = view_mode == 0 ? 0 : sw_grid(width, cell_size()).pitch;
  for (int i = 0; i < n; ++i) {
    double x, y, w, h;
    place_cell(i, &x, &y, &w, &h);
    // In a grid the whole share of the column can be clicked, not just the chip: 30 DIPs for a 28
    // DIP cell at a pitch of 34. The 4 DIPs between shares belong to no cell.
    if (view_mode != 0) w = pitch - 4;
    if (px >= x && px < x + w && py >= y && py < y + h) return i;
  }
  return -1;
}

// Tests the bands from the top down with the numbers the drawing methods use, so a band moved in
// one place must be moved in both. The index is set only for kSwatch and is -1 otherwise.
int SwatchesPalette::hit_test(double x, double y, int* index) const {
  if (index) *index = -1;
  const double W = width, s = dpi_scale();
  if (y < 20) {
    const double S = segment_width(s);
    // With S = 120, x = 70 gives floor(62 / 40) = 1 and so kText. The lower bound of 1 prevents a
    // division by zero in a very narrow palette, and the clamp keeps the result among the three
    // segments.
    if (x >= 8 && x < 8 + S) return 1 + std::clamp(int(std::floor((x - 8) / std::max(S / 3, 1.0))), 0, 2);
    if (x >= W - 84 && x < W - 8) return kTint;
    return kNone;
  }
  if (find_shown && y >= 26 && y < 46) {
    if (!find_query.empty() && x >= W - 18) return kClear;
    // The field gives up 14 DIPs on the right while there is a query, which makes room for the
    // clear button.
    if (x >= 22 && x < (find_query.empty() ? W - 8 : W - 22)) return kFind;
    return kNone;
  }
  const double top = list_top();
  // Cells scrolled out of the list's band still have positions, so this test keeps them from being
  // hit under the status line or the bottom bar.
  if (y >= top && y < top + list_view_height()) {
    const int i = cell_at(x, y - top);
    if (i >= 0) {
      if (index) *index = i;
      return kSwatch;
    }
  }
  return kNone;
}

// -- Drawing

void SwatchesPalette::draw(gfx::Canvas& canvas, double scale, bool dark) {
  draw_target_bar(canvas, scale, dark);
  draw_find_field(canvas, scale, dark);
  draw_space_banner(canvas, scale, dark);
  draw_list(canvas, scale, dark);
  draw_status_line(canvas, scale, dark);
  draw_bottom_bar(canvas, scale, dark);
}

void SwatchesPalette::draw_target_bar(gfx::Canvas& canvas, double scale, bool dark) {
  const SwColors c = sw_colors(dark);
  const double W = width, t = W - 84, S = segment_width(scale);
  sw_round_rect(canvas, scale, 8, 0, 8 + S, 20, 5, gfx::Paint::fill(argb_color(c.field)));
  // The accent goes over the field colour and under the outline, so the border stays unbroken
  // around the chosen segment.
  sw_round_rect(canvas, scale, 8 + target * S / 3, 0, 8 + (target + 1) * S / 3, 20, 5, gfx::Paint::fill(argb_color(c.accent)));
  sw_round_rect(canvas, scale, 8, 0, 8 + S, 20, 5, sw_stroke(c.separator, scale, 0.5, false));
  const char* labels[3] = {"Fill", "A", "Stroke"};
  for (int i = 0; i < 3; ++i)
    draw_text(canvas, labels[i], 8 + i * S / 3 + S / 6, 14, 11, scale, i == target ? 0xFFFFFFFF : c.text, 1);
  draw_text(canvas, tr("Tint:"), t - 6, 14, 11, scale, c.secondary, 2);
  sw_round_rect(canvas, scale, t, 0, t + 76, 20, 5, gfx::Paint::fill(argb_color(c.field)));
  sw_round_rect(canvas, scale, t, 0, t + 76, 20, 5, sw_stroke(c.separator, scale, 0.5, false));
  draw_text(canvas, std::to_string(round_half_away(tint)) + "%", t + 7, 14, 11, scale, c.text);
  const gfx::Paint chevron = sw_stroke(c.text, scale, 1.1, true);
  canvas.draw_path(dip_polyline(scale, {{t + 64.4, 8.4}, {t + 67, 5.8}, {t + 69.6, 8.4}}), chevron);
  canvas.draw_path(dip_polyline(scale, {{t + 64.4, 11.6}, {t + 67, 14.2}, {t + 69.6, 11.6}}), chevron);
}

void SwatchesPalette::draw_find_field(gfx::Canvas& canvas, double scale, bool dark) {
  if (!find_shown) return;
  const SwColors c = sw_colors(dark);
  const double W = width;
  const gfx::Paint glass = sw_stroke(c.secondary, scale, 1.1, true);
  stroke_dip_circle(canvas, scale, 12, 35, 3.4, glass);
  stroke_dip_line(canvas, scale, 14.3, 37.3, 17.2, 40.2, glass);
  // Both widths start at 22 and end where hit_test ends the field, at W - 8 or W - 22.
  const double fw = find_query.empty() ? W - 30 : W - 44;
  if (find_field.editing) {
    draw_text_field(canvas, scale, dark, 22, 26, fw, 20, find_field.text, find_field.select_all, 11, true);
  } else {
    // The active look without a caret: the field has no keyboard now.
    draw_text_field(canvas, scale, dark, 22, 26, fw, 20, std::string(), true, 11, true);
    const bool placeholder = find_query.empty();
    // The text begins 4 DIPs inside the field and is cut to leave 4 at the other end. Its baseline
    // is the row's middle, 36, plus 0.35 of the type size.
    draw_text(canvas, placeholder ? std::string(tr("Find")) : cut_text_to_width(find_query, fw - 8, 11, scale), 26,
              26 + 10 + 11 * 0.35, 11, scale, placeholder ? c.secondary : c.text);
  }
  if (!find_query.empty()) {
    fill_dip_circle(canvas, scale, W - 13, 36, 5, c.secondary);
    const gfx::Paint cross = sw_stroke(c.background, scale, 1.2, true);
    stroke_dip_line(canvas, scale, W - 15.2, 33.8, W - 10.8, 38.2, cross);
    stroke_dip_line(canvas, scale, W - 10.8, 33.8, W - 15.2, 38.2, cross);
  }
}

void SwatchesPalette::draw_space_banner(gfx::Canvas& canvas, double scale, bool dark) {
  // Without a document list_top reserves no room for the banner, so drawing it would run into the
  // list.
  if (!has_document) return;
  draw_text(canvas, cut_text_to_width(banner_text(), width - 16, 10, scale), 8, head() + 9, 10, scale,
            sw_colors(dark).secondary);
}

void SwatchesPalette::draw_list(gfx::Canvas& canvas, double scale, bool dark) {
  const SwColors c = sw_colors(dark);
  const double W = width, top = list_top(), V = list_view_height();
  separator_line(canvas, scale, top - 1, 0, W, c.separator);
  fill_rect(canvas, scale, 0, top, W, V, c.field);
  if (!has_document) {
    draw_text(canvas, tr("Swatches are read from the open document\xE2\x80\x99s inks."), W / 2, top + V / 2, 11, scale,
              c.secondary, 1);
    return;
  }
  // The clip and the translation last until this method returns, so the status line and the bottom
  // bar are drawn without them.
  gfx::AutoRestore restore(canvas);
  canvas.clip_rect(gfx::Rect{0, top * scale, W * scale, (top + V) * scale});
  // Has to follow the clip, which is given in untranslated coordinates. From here on y = 0 is the
  // top of the list, as place_cell expects.
  canvas.translate(0, top * scale);
  const std::vector<std::string> ids = visible_ids();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    double x, y, w, h;
    place_cell(int(i), &x, &y, &w, &h);
    // Skips only cells wholly outside the band. Those partly inside are drawn and cut by the clip.
    if (y + h < 0 || y > V) continue;
    const Swatch* s = find_swatch(ids[i]);
    if (!s) continue;
    if (view_mode == 0)
      draw_row(canvas, scale, dark, *s, y);
    else
      draw_grid_cell(canvas, scale, dark, *s, x, y, w);
  }
}

void SwatchesPalette::draw_row(gfx::Canvas& canvas, double scale, bool dark, const Swatch& s, double y) {
  const SwColors c = sw_colors(dark);
  const double W = width;
  const bool lit = !highlighted_id.empty() && s.id == highlighted_id;
  // The tint belongs to the highlighted swatch alone, and the other rows show their full colour.
  const double t = lit ? tint : 100;
  if (lit) fill_rect(canvas, scale, 0, y, W, 24, scale_alpha(c.accent, 0.25));
  draw_swatch_chip(canvas, scale, c.text, 8, y + 4, 16, hex_to_argb(swatch_hex_at_tint(s, t)), s.spot);
  double r = W - 8;
  if (!s.spot) {
    draw_swatch_kind_icon(canvas, scale, c.text, W - 19, y + 6.5, s.kind);
    // The kind icon fills the 11 DIPs from W - 19 to W - 8, and 8 more are kept free before it. At
    // a width of 250 that leaves a label 223 - 32 = 191 DIPs, while a spot ink without an icon has
    // 210.
    r = W - 27;
  }
  draw_text(canvas, cut_text_to_width(swatch_label(s, t), std::max(r - 32, 10.0), 12, scale), 32, y + 16, 12, scale, c.text);
}

void SwatchesPalette::draw_grid_cell(gfx::Canvas& canvas, double scale, bool dark, const Swatch& s, double x, double y,
                                     double size) {
  const SwColors c = sw_colors(dark);
  const bool lit = !highlighted_id.empty() && s.id == highlighted_id;
  draw_swatch_chip(canvas, scale, c.text, x, y, size, hex_to_argb(swatch_hex_at_tint(s, lit ? tint : 100)), s.spot);
  // Drawn after the chip and centred on its edge, so about 1 DIP lies outside, well within the 4
  // DIP gap between cells.
  if (lit) sw_round_rect(canvas, scale, x, y, x + size, y + size, 2, sw_stroke(c.accent, scale, 2, true));
}

void SwatchesPalette::draw_status_line(gfx::Canvas& canvas, double scale, bool dark) {
  if (status_message.empty()) return;
  const SwColors c = sw_colors(dark);
  // 52 is the bottom bar's 33 plus the 19 that list_view_height gives up, so this line falls
  // exactly where the shortened list ends.
  separator_line(canvas, scale, height - 52, 0, width, c.separator);
  draw_text(canvas, cut_text_to_width(status_message, width - 16, 10, scale), 8, height - 38.5, 10, scale, c.secondary);
}

void SwatchesPalette::draw_bottom_bar(gfx::Canvas& canvas, double scale, bool dark) {
  const SwColors c = sw_colors(dark);
  const double H = height;
  separator_line(canvas, scale, H - 33, 0, width, c.separator);
  // The glyphs are pictures only: hit_test has no region for them, and the dimming shows that they
  // cannot be used.
  const std::uint32_t dim = scale_alpha(c.text, 0.35);
  const gfx::Paint plus = sw_stroke(dim, scale, 1.3, true);
  stroke_dip_line(canvas, scale, 13, H - 16, 25, H - 16, plus);
  stroke_dip_line(canvas, scale, 19, H - 22, 19, H - 10, plus);
  draw_bin_glyph(canvas, scale, 53, H - 16, 12, dim);
  draw_pencil_glyph(canvas, scale, width - 19, H - 16, 12, dim);
}

// -- Helpers

void draw_swatch_chip(gfx::Canvas& canvas, double scale, std::uint32_t text, double x, double y, double size,
                      std::uint32_t color, bool spot) {
  sw_round_rect(canvas, scale, x, y, x + size, y + size, 2, gfx::Paint::fill(argb_color(color)));
  if (spot) {
    // The spot mark's radius grows with the chip, about 1.9 DIPs at 16 and 3.4 at 28. The minimum
    // of 2 for u takes over below a size of about 9.
    const double u = std::max(0.22 * size, 2.0);
    fill_dip_circle(canvas, scale, x + size - u, y + size - u, 0.55 * u, 0xFFFFFFFF);
    stroke_dip_circle(canvas, scale, x + size - u, y + size - u, 0.55 * u, sw_stroke(scale_alpha(text, 0.45), scale, 0.5, false));
  }
  // The outline comes last, so that it stays visible over the fill and the spot mark.
  sw_round_rect(canvas, scale, x, y, x + size, y + size, 2, sw_stroke(scale_alpha(text, 0.35), scale, 0.5, true));
}

void fill_triangle(gfx::Canvas& canvas, double scale, double x0, double y0, double x1, double y1, double x2, double y2,
                   std::uint32_t color) {
  canvas.draw_path(dip_polyline(scale, {{x0, y0}, {x1, y1}, {x2, y2}}, true), gfx::Paint::fill(argb_color(color)));
}

void draw_swatch_kind_icon(gfx::Canvas& canvas, double scale, std::uint32_t text, double x, double y, int kind) {
  // Kind 1 gets four triangles that meet in the centre, and every other kind gets three bars.
  if (kind == 1) {
    const double cx = x + 5.5, cy = y + 5.5;
    fill_triangle(canvas, scale, x, y, x + 11, y, cx, cy, 0xFF00AEEF);
    fill_triangle(canvas, scale, x + 11, y, x + 11, y + 11, cx, cy, 0xFFEC008C);
    fill_triangle(canvas, scale, x + 11, y + 11, x, y + 11, cx, cy, 0xFFFFF200);
    fill_triangle(canvas, scale, x, y + 11, x, y, cx, cy, 0xFF000000);
  } else {
    const std::uint32_t bars[3] = {0xFFFF0000, 0xFF00A651, 0xFF0000FF};
    for (int i = 0; i < 3; ++i) {
      gfx::Paint p = gfx::Paint::fill(argb_color(bars[i]));
      const double x0 = (x + 11.0 * i / 3) * scale;
      // Each bar is one pixel too wide, so that rounding leaves no gap between bars. The next bar
      // covers the excess, and the last one ends under or beside the frame.
      canvas.draw_rect(gfx::Rect{x0, y * scale, x0 + 11.0 / 3 * scale + 1, (y + 11) * scale}, p);
    }
  }
  canvas.draw_path(dip_polyline(scale, {{x, y}, {x + 11, y}, {x + 11, y + 11}, {x, y + 11}}, true),
                   sw_stroke(scale_alpha(text, 0.4), scale, 0.5, true));
}

void draw_pencil_glyph(gfx::Canvas& canvas, double scale, double cx, double cy, double size, std::uint32_t color) {
  const gfx::Paint p = icon_stroke_paint(color, scale, 1.2);
  // The factor 0.7071 turns a length across the 45 degree axis into equal x and y steps. At size
  // 12, d is about 2.2, so the two corners at the upper right lie 3.12 to either side of the axis
  // and the tip is at the lower left.
  const double h = size / 2, d = 0.26 * size * 0.7071;
  canvas.draw_path(dip_polyline(scale, {{cx - h, cy + h}, {cx + h - d, cy - h - d}, {cx + h + d, cy - h + d}}, true), p);
  stroke_dip_line(canvas, scale, cx + 0.44 * h - d, cy - 0.44 * h - d, cx + 0.44 * h + d, cy - 0.44 * h + d, p);
}

}  // namespace veloui
