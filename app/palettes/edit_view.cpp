// The edit palette's layout, drawing, hit test, pointer input, tooltips and content dump.
#include <algorithm>
#include <cmath>

#include "app/palettes/edit_format.h"
#include "app/palettes/edit_palette.h"
#include "app/palettes/edit_shapes.h"
#include "app/palettes/kit.h"
#include "foundation/json.h"
#include "foundation/seams.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Lays out, paints and hit-tests the palette in DIPs, and turns pointer input into selections,
// restyles and slider drags. The mode picks a hint, the page-object panel, or the markup list with
// its panel. Nothing keeps a geometry cache: painting, hit test and dump each measure again
// through the same layout helpers, but the vertical offsets of the panels are written out in each
// of them and must change together. A press is resolved to a zone number, which also serves as the
// drag state until the release. A message, when there is one, takes the bottom of the palette, and
// controls that start beneath it are neither hit nor dumped.
struct EditColors {
  std::uint32_t base, secondary, separator, band, ground, accent, warning;
};

// Asked for again by each drawing helper, so a change of theme or accent colour needs nothing
// invalidated here.
EditColors edit_colors(bool dark) {
  return dark ? EditColors{0xFFE8E8E8, 0xFF9A9A9A, 0xFF505050, 0xFF2B2B2B, 0xFF1E1E1E, palette_accent_color(true), 0xFFFF9500}
              : EditColors{0xFF1A1A1A, 0xFF767676, 0xFFC4C4C4, 0xFFECECEC, 0xFFFFFFFF, palette_accent_color(false),
                           0xFFFF9500};
}

// Compares component by component with a tolerance of 0.02, so a colour that came back from the
// host slightly rounded still matches its preset: 0.78 matches 0.79 but not 0.81. The negated test
// makes a NaN component count as different.
bool edit_close(const Rgb3& a, const Rgb3& b) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(a[std::size_t(i)] - b[std::size_t(i)]) <= 0.02)) return false;
  return true;
}

// Translation keys, passed through tr() at each use. The order is tied to border_style() and to
// zones 5, 6 and 7.
const char* const kEditStyleLabels[3] = {"Solid", "Dashed", "Dotted"};

std::string edit_percent(double v) { return std::to_string(round_half_away(v * 100)) + "%"; }

}  // namespace

// -- Layout

EditPalette::ChipLayout EditPalette::chip_layout(double scale) const {
  // Chips flow from left to right and wrap, one per markup and in the same order, so a chip's
  // index is also its markup's index. Hit test, list drawing and dump rely on that. No markups
  // means no chips and zero rows.
  ChipLayout out;
  if (markups.empty()) return out;
  double x = 12, offset = 0;
  bool row_has_chip = false;
  out.rows = 1;
  for (const Markup& m : markups) {
    // The 34 DIPs beyond the label are 25 for the icon in front of the text and 9 after it.
    const double w = measure_text(m.label(), 11, scale) + 34;
    // A chip wraps only if its row already holds one, so a label wider than the palette stays on
    // its row instead of leaving an empty one above. With a width of 220 and chips of 90, the
    // first two start at 12 and 108; the third would reach 294, past 208, and goes to the next
    // row.
    if (row_has_chip && x + w > width - 12) {
      x = 12;
      // A row's pitch: 24 for the chip and 6 for the gap, the same figures layout_metrics() uses
      // for the height of the list.
      offset += 30;
      ++out.rows;
      row_has_chip = false;
    }
    out.chips.push_back(Chip{x, offset, w});
    x += w + 6;
    row_has_chip = true;
  }
  return out;
}

EditPalette::Layout EditPalette::layout_metrics(double scale) const {
  Layout l;
  const int r = chip_layout(scale).rows;
  l.list_top = 0;
  // 28 for the heading, the rows with their gaps, and 10 below: one row ends at 62, two at 92.
  // Without chips the list takes no height.
  l.list_bottom = r == 0 ? 0 : 28 + 24.0 * r + 6.0 * (r - 1) + 10;
  l.details_top = l.list_bottom + 1;
  // The text wraps at the width draw_message_band() gives it, 29 on the left and 12 on the right,
  // with 8 above and 8 below. If the two widths differed, the band would not fit its text.
  l.message_height = message.empty() ? 0 : wrapped_text_height(message, width - 41, 13, 10.5, scale) + 16;
  // Can fall above controls when the message is long or the palette is low; those controls then
  // stop reacting.
  l.content_bottom = height - l.message_height;
  return l;
}

// The widths follow the translated labels, so they change with the language and scale. Painting,
// hit test and dump must take them from here rather than assume fixed positions.
std::array<std::pair<double, double>, 3> EditPalette::style_buttons(double scale) const {
  std::array<std::pair<double, double>, 3> out;
  double x = 12;
  for (int i = 0; i < 3; ++i) {
    const double w = measure_text(tr(kEditStyleLabels[i]), 11, scale) + 20;
    out[std::size_t(i)] = {x, w};
    x += w + 6;
  }
  return out;
}

// Returns 0 for nothing, 1 a chip, 2 width slider, 3 markup opacity, 4 page opacity, 5 to 7 border
// styles, 8 and 9 markup stroke and fill presets, 10 and 11 page fill and stroke presets, 12 to 15
// the colour wells (markup stroke, markup fill, page fill, page stroke), 16 no fill. The index is
// set for chips and presets and is -1 otherwise; the pointer may be null. Ranges include their
// start and exclude their end, so neighbours never overlap.
int EditPalette::zone_at(double x, double y, double scale, int* index) const {
  if (index) *index = -1;
  auto set = [index](int i) {
    if (index) *index = i;
  };
  const Layout l = layout_metrics(scale);
  // Tested first, so a control covered by the message band cannot be pressed through it.
  if (y >= l.content_bottom) return 0;
  const int m = mode();
  const double W = width;
  if (m == 2) {
    for (int row = 0; row < 2; ++row) {
      const double top = row == 0 ? 31 : 84;
      if (y < top || y >= top + 20) continue;
      // Discs are 20 wide on a pitch of 28, so the 8 DIPs between two of them hit nothing: x 31 is
      // the first disc, 35 none, 40 the second.
      for (int k = 0; k < 4; ++k)
        if (x >= 12 + 28 * k && x < 32 + 28 * k) {
          set(k);
          return row == 0 ? 10 : 11;
        }
      if (x >= 124 && x < 154) return row == 0 ? 14 : 15;
      return 0;
    }
    if (y >= 137 && y < 155 && x >= 12 && x < W - 64) return 4;
    return 0;
  }
  if (m != 4) return 0;
  const ChipLayout chips = chip_layout(scale);
  for (std::size_t i = 0; i < chips.chips.size(); ++i) {
    const Chip& c = chips.chips[i];
    const double top = 28 + c.row_offset;
    if (x >= c.x && x < c.x + c.w && y >= top && y < top + 24) {
      set(int(i));
      return 1;
    }
  }
  const Markup* mk = selected_markup();
  if (!mk) return 0;
  // The offsets below follow from the spacing in draw_markup_panel(): a label at 12 puts its
  // control 19 lower, at 31; the next ones are 34 + 19 further, at 84 and 137, then 38 + 19 at 194
  // and 36 + 19 at 249.
  const double t = l.details_top;
  if (y >= t + 31 && y < t + 49 && x >= 12 && x < W - 74) return 2;
  if (y >= t + 84 && y < t + 102 && x >= 12 && x < W - 74) return 3;
  if (y >= t + 137 && y < t + 159) {
    const auto buttons = style_buttons(scale);
    for (int i = 0; i < 3; ++i)
      if (x >= buttons[std::size_t(i)].first && x < buttons[std::size_t(i)].first + buttons[std::size_t(i)].second)
        return 5 + i;
    return 0;
  }
  if (y >= t + 194 && y < t + 214) {
    for (int k = 0; k < 4; ++k)
      if (x >= 12 + 28 * k && x < 32 + 28 * k) {
        set(k);
        return 8;
      }
    if (x >= 124 && x < 154) return 12;
    return 0;
  }
  // The fill row starts with the no-fill disc, so its presets begin at 40 and its well at 152,
  // each 28 further right than in the stroke row. For a kind that takes no fill the row is drawn
  // dimmed and hits nothing.
  if (y >= t + 249 && y < t + 269 && mk->fillable()) {
    if (x >= 12 && x < 32) return 16;
    for (int k = 0; k < 4; ++k)
      if (x >= 40 + 28 * k && x < 60 + 28 * k) {
        set(k);
        return 9;
      }
    if (x >= 152 && x < 182) return 13;
  }
  return 0;
}

// -- Drawing

void EditPalette::draw(gfx::Canvas& canvas, double scale, bool dark) {
  switch (mode()) {
    case 0:
      draw_hint(canvas, scale, dark, tr("Open a PDF to edit what is on its pages."));
      break;
    case 1: {
      const PaletteShellSeams& seams = ui_state();
      // The seam is a function that may be unset; it is tested before the call, and an unset one
      // leads to the hint below.
      if (seams.tool_exists && seams.tool_exists("text"))
        draw_hint(canvas, scale, dark,
                  tr("Text options live in the Text palette (Window \xE2\x96\xB8 Text) while Edit Text is on."));
      else
        draw_hint(canvas, scale, dark, tr("Open a PDF to edit its text."));
      break;
    }
    case 2:
      draw_page_panel(canvas, scale, dark);
      break;
    case 3:
      draw_hint(canvas, scale, dark,
                tr("No drawing markup on this page yet.\nDraw one with the pencil, rectangle, ellipse or line tool, "
                   "then it can be restyled here."));
      break;
    default:
      draw_markup_list(canvas, scale, dark);
      draw_markup_panel(canvas, scale, dark);
      break;
  }
  // Painted last so that it covers whatever the panel drew in its place.
  draw_message_band(canvas, scale, dark);
}

void EditPalette::draw_hint(gfx::Canvas& canvas, double scale, bool dark, const std::string& text) {
  draw_wrapped_text(canvas, text, 14, 14, width - 28, 15, 11, scale, edit_colors(dark).secondary, 0);
}

// Returns the top of the control that belongs under the label, 19 DIPs below y. The panel chains
// its sections through this value.
double EditPalette::draw_section_label(gfx::Canvas& canvas, double scale, bool dark, const std::string& text, double y) {
  draw_text(canvas, text, 12, y + 9, 9.5, scale, edit_colors(dark).secondary, 0, false, true);
  return y + 19;
}

void EditPalette::draw_markup_list(gfx::Canvas& canvas, double scale, bool dark) {
  const EditColors c = edit_colors(dark);
  draw_text(canvas, tr("ON THIS PAGE"), 12, 19, 9.5, scale, c.secondary, 0, false, true);
  const ChipLayout chips = chip_layout(scale);
  const gfx::Paint icon = icon_stroke_paint(c.base, scale, 1.1);
  for (std::size_t i = 0; i < chips.chips.size(); ++i) {
    const Chip& ch = chips.chips[i];
    const Markup& m = markups[i];
    const double top = 28 + ch.row_offset;
    // The selected chip is recognised by its object number, not by its position in the list.
    draw_round_rect(canvas, scale, ch.x, top, ch.w, 24, 6,
                    m.object == selected_object ? scale_alpha(c.accent, 0.2) : scale_alpha(c.base, 0.06), 0);
    const double cx = ch.x + 14.5, cy = top + 12;
    if (m.kind == "circle") {
      stroke_dip_circle(canvas, scale, cx, cy, 4.5, icon);
    } else if (m.kind == "line") {
      stroke_dip_line(canvas, scale, cx - 4.5, cy + 4.5, cx + 4.5, cy - 4.5, icon);
    } else if (m.kind == "ink") {
      gfx::Path p;
      p.move_to((cx - 4.5) * scale, (cy + 1.8) * scale);
      p.cubic_to((cx - 1.35) * scale, (cy - 4.5) * scale, (cx + 1.35) * scale, (cy + 4.5) * scale, (cx + 4.5) * scale,
                 (cy - 1.8) * scale);
      // The ink icon is a single S-shaped curve, 9 DIPs wide like the other icons.
      canvas.draw_path(p, icon);
    } else {
      // The rectangle stands for "square" and also for any kind the tests above don't name.
      canvas.draw_path(dip_polyline(scale, {{cx - 4.5, cy - 3.6}, {cx + 4.5, cy - 3.6}, {cx + 4.5, cy + 3.6}, {cx - 4.5, cy + 3.6}},
                                    true),
                       icon);
    }
    draw_text(canvas, m.label(), ch.x + 25, top + 16, 11, scale, c.base);
  }
  // One DIP above details_top, where the panel starts.
  separator_line(canvas, scale, layout_metrics(scale).list_bottom, 0, width, c.separator);
}

void EditPalette::draw_markup_panel(gfx::Canvas& canvas, double scale, bool dark) {
  const Markup* found = selected_markup();
  if (!found) return;
  const Markup m = *found;
  const EditColors c = edit_colors(dark);
  const double W = width, t = layout_metrics(scale).details_top;
  const double y1 = draw_section_label(canvas, scale, dark, tr("STROKE WIDTH"), t + 12);
  // The full track stands for a width of 24: 6 fills a quarter, and anything above 24 shows a full
  // bar while the number beside it still gives the real width.
  draw_slider(canvas, scale, dark, 12, y1, W - 86, m.width / 24, drag == 2);
  draw_text(canvas, fill_format(tr("%.1f pt"), {format_fixed(m.width, 1)}), W - 12, y1 + 13, 11, scale, c.base, 2, true);
  const double y2 = draw_section_label(canvas, scale, dark, tr("OPACITY"), y1 + 34);
  draw_slider(canvas, scale, dark, 12, y2, W - 86, m.opacity, drag == 3);
  draw_text(canvas, edit_percent(m.opacity), W - 12, y2 + 13, 11, scale, c.base, 2, true);
  const double y3 = draw_section_label(canvas, scale, dark, tr("BORDER STYLE"), y2 + 34);
  const auto buttons = style_buttons(scale);
  for (int i = 0; i < 3; ++i) {
    const auto [x, w] = buttons[std::size_t(i)];
    draw_round_rect(canvas, scale, x, y3, w, 22, 6,
                    m.border_style() == i ? scale_alpha(c.accent, 0.2) : scale_alpha(c.base, 0.06), 0);
    draw_text(canvas, tr(kEditStyleLabels[i]), x + w / 2, y3 + 15, 11, scale, c.base, 1);
  }
  const double y4 = draw_section_label(canvas, scale, dark, tr("STROKE COLOR"), y3 + 38);
  draw_color_row(canvas, scale, dark, 12, y4, &m.color, false, false, false);
  const double y5 = draw_section_label(canvas, scale, dark, tr("FILL COLOR"), y4 + 36);
  // An interior stored on a kind that takes no fill is ignored: the row then shows no current
  // colour, marks the none disc and is dimmed.
  const bool f = m.fillable(), i = f && m.has_interior;
  draw_color_row(canvas, scale, dark, 12, y5, i ? &m.interior : nullptr, true, !i, !f);
}

// The tops 31, 84 and 137 are absolute, since this mode has no list above the panel; zone_at() and
// dump_content() repeat them.
void EditPalette::draw_page_panel(gfx::Canvas& canvas, double scale, bool dark) {
  const EditColors c = edit_colors(dark);
  const double W = width;
  draw_section_label(canvas, scale, dark, tr("FILL COLOR"), 12);
  // A null colour, for objects without a fill, rings no preset and leaves the well in the ground
  // colour. The stroke row does the same.
  draw_color_row(canvas, scale, dark, 12, 31, page_has_fill ? &page_fill : nullptr, false, false, false);
  draw_section_label(canvas, scale, dark, tr("STROKE COLOR"), 65);
  draw_color_row(canvas, scale, dark, 12, 84, page_has_stroke ? &page_stroke : nullptr, false, false, false);
  draw_section_label(canvas, scale, dark, tr("OPACITY"), 118);
  draw_slider(canvas, scale, dark, 12, 137, W - 76, page_opacity, drag == 4);
  draw_text(canvas, edit_percent(page_opacity), W - 12, 150, 11, scale, c.base, 2, true);
  separator_line(canvas, scale, 169, 12, W - 12, c.separator);
  draw_wrapped_text(canvas, tr("Gradient and pattern fills can\xE2\x80\x99t be written onto a page object yet."), 12, 184,
                    W - 24, 13, 10, scale, c.secondary, 0);
}

void EditPalette::draw_slider(gfx::Canvas& canvas, double scale, bool dark, double x, double y, double w, double value,
                              bool active) {
  const EditColors c = edit_colors(dark);
  // A value that is not finite is drawn as 0, since clamping alone would let NaN through into the
  // knob's position. The 9 is half the 18-DIP height of the hit zone.
  const double cy = y + 9, v = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
  draw_round_rect(canvas, scale, x, cy - 2, w, 4, 2, scale_alpha(c.base, 0.15), 0);
  if (v > 0) draw_round_rect(canvas, scale, x, cy - 2, w * v, 4, 2, c.accent, 0);
  // The knob's centre runs from one end of the track to the other, so at 0 and 1 it reaches 7 DIPs
  // beyond it. The hit zone covers the track only.
  fill_dip_circle(canvas, scale, x + w * v, cy, 7, active ? c.accent : 0xFFFFFFFF);
  gfx::Paint ring = gfx::Paint::stroked(argb_color(scale_alpha(c.base, 0.35)), std::max(1.0, 0.8 * scale));
  stroke_dip_circle(canvas, scale, x + w * v, cy, 7, ring);
}

void EditPalette::draw_color_row(gfx::Canvas& canvas, double scale, bool dark, double x, double y, const Rgb3* current,
                                 bool show_none, bool none_selected, bool disabled) {
  const EditColors c = edit_colors(dark);
  // Wraps each colour of the row, so a disabled row dims as a whole, rings and well included.
  auto k = [disabled](std::uint32_t color) { return disabled ? scale_alpha(color, 0.35) : color; };
  auto ring = [&](double cx, double cy, bool marked) {
    gfx::Paint p = marked ? gfx::Paint::stroked(argb_color(k(c.accent)), std::max(1.0, 2 * scale))
                          : gfx::Paint::stroked(argb_color(k(scale_alpha(c.base, 0.18))), std::max(1.0, 0.8 * scale));
    stroke_dip_circle(canvas, scale, cx, cy, 10, p);
  };
  if (show_none) {
    fill_dip_circle(canvas, scale, x + 10, y + 10, 10, k(c.ground));
    gfx::Paint red = gfx::Paint::stroked(argb_color(k(0xFFFF0000)), std::max(1.0, 1.4 * scale));
    red.stroke.cap = gfx::Cap::Round;
    stroke_dip_line(canvas, scale, x + 4, y + 16, x + 16, y + 4, red);
    ring(x + 10, y + 10, none_selected);
    // Moves the presets and the well one place to the right; the hit test has the same 28 built
    // into its fill row.
    x += 28;
  }
  for (int i = 0; i < 4; ++i) {
    const double cx = x + 10 + 28 * i;
    fill_dip_circle(canvas, scale, cx, y + 10, 10, k(rgb_to_argb(edit_preset_colors()[i])));
    ring(cx, y + 10, current && edit_close(*current, edit_preset_colors()[i]));
  }
  // The well shows the exact current colour, also when it matches no preset.
  draw_round_rect(canvas, scale, x + 112, y, 30, 20, 5, k(current ? rgb_to_argb(*current) : c.ground), 0);
  const gfx::Path outline = round_rect_pixels((x + 112) * scale, y * scale, 30 * scale, 20 * scale, 5 * scale);
  canvas.draw_path(outline, gfx::Paint::stroked(argb_color(k(scale_alpha(c.base, 0.35))), std::max(1.0, 0.8 * scale)));
}

void EditPalette::draw_message_band(gfx::Canvas& canvas, double scale, bool dark) {
  if (message.empty()) return;
  const EditColors c = edit_colors(dark);
  const Layout l = layout_metrics(scale);
  // The triangle is 10 high from the top of the text and spans x 12 to 23, which leaves 6 before
  // the text at 29.
  const double b = l.content_bottom, cc = b + 8;
  fill_rect(canvas, scale, 0, b, width, l.message_height, c.band);
  separator_line(canvas, scale, b, 0, width, c.separator);
  canvas.draw_path(dip_polyline(scale, {{17.5, cc}, {23, cc + 10}, {12, cc + 10}}, true),
                   gfx::Paint::fill(argb_color(c.warning)));
  draw_wrapped_text(canvas, message, 29, cc, width - 41, 13, 10.5, scale, c.secondary, 0);
}

// -- Pointer input

void EditPalette::on_mouse_down(double x, double y, int) {
  int index = -1;
  const int z = zone_at(x, y, dpi_scale(), &index);
  const Rgb3* presets = edit_preset_colors();
  switch (z) {
    case 1:
      if (index >= 0 && std::size_t(index) < markups.size()) {
        selected_object = markups[std::size_t(index)].object;
        // An earlier message goes with the change of selection, which also gives the controls
        // beneath its band back to the hit test.
        message.clear();
        invalidate();
      }
      break;
    case 2:
    case 3:
    case 4:
      drag = z;
      if (z == 4) {
        // The position along a track that starts at 12 and is width - 76 long: in a palette 276
        // wide, x 112 gives 0.5. The lower limit of 1 keeps the divisor positive in a very narrow
        // palette. The value is only shown for now and is sent at the release.
        page_opacity = std::clamp((x - 12) / std::max(1.0, width - 76), 0.0, 1.0);
        invalidate();
      } else if (selected_markup()) {
        slider_value(z, x);
      }
      break;
    // An empty pattern is a solid border. The three calls keep the order of the button labels.
    case 5: restyle_dash({}); break;
    case 6: restyle_dash({4, 2}); break;
    case 7: restyle_dash({1, 2}); break;
    case 8:
    case 9:
    case 10:
    case 11:
      if (index >= 0 && index < 4) {
        if (z == 8) restyle_stroke_color(presets[index]);
        if (z == 9) restyle_fill(presets[index]);
        if (z == 10) apply_page_color(presets[index], false);
        if (z == 11) apply_page_color(presets[index], true);
      }
      break;
    case 12:
    case 13:
    case 14:
    case 15: {
      const Markup* m = selected_markup();
      // The starting colour when there is none to take over, such as the fill of a markup without
      // an interior.
      picker_color = 0xFFC63D30;
      if (z == 12 && m) picker_color = rgb_to_argb(m->color);
      if (z == 13 && m && m->has_interior) picker_color = rgb_to_argb(m->interior);
      // Target and starting colour are stored before the timer is set, because the picker opens
      // after this handler has returned and finds them in these fields.
      picker_target = z;
      set_timer(1, 0);
      break;
    }
    case 16: restyle_fill_none(); break;
    default: break;
  }
}

// The y is ignored, so a drag goes on when the pointer strays above or below the slider, and x
// past either end is clamped for the page opacity. The selection is looked up at each move, since
// it may have gone since the press.
void EditPalette::on_mouse_drag(double x, double) {
  if (drag == 0) return;
  if (drag == 4) {
    page_opacity = std::clamp((x - 12) / std::max(1.0, width - 76), 0.0, 1.0);
    invalidate();
  } else if (selected_markup()) {
    slider_value(drag, x);
  }
}

// The page opacity reaches the host only here, once per drag. For the markup sliders, a value
// still waiting for its pause is committed now rather than left to the timer. A release without a
// drag just repaints.
void EditPalette::on_mouse_up(double, double) {
  if (drag == 4) apply_page_opacity(page_opacity);
  if (drag == 2 || drag == 3) commit_pending_now();
  drag = 0;
  invalidate();
}

void EditPalette::on_mouse_move(double x, double y) {
  int index = -1;
  const int z = zone_at(x, y, dpi_scale(), &index);
  // The index counts too: two presets of a row share a zone, and a quick move can go from one to
  // the other without passing the gap.
  if (z == hover_zone && index == hover_index) return;
  hover_zone = z;
  hover_index = index;
  invalidate();
}

void EditPalette::on_mouse_leave() {
  const bool repaint = hover_zone != 0;
  hover_zone = 0;
  hover_index = -1;
  if (repaint) invalidate();
}

std::string EditPalette::tooltip_at(double x, double y) {
  int index = -1;
  const int z = zone_at(x, y, dpi_scale(), &index);
  if (z == 1 && index >= 0 && std::size_t(index) < markups.size())
    return markups[std::size_t(index)].minted ? tr("Drawn in this session") : tr("Read from the file");
  if (z >= 12 && z <= 15) return tr("Choose another colour\xE2\x80\xA6");
  if (z == 16) return tr("No fill");
  if (mode() == 4) {
    const Markup* m = selected_markup();
    const double t = layout_metrics(dpi_scale()).details_top;
    // zone_at() reports 0 for the dimmed fill row, so its band is tested here by position to
    // explain why it does not react.
    if (m && !m->fillable() && y >= t + 249 && y < t + 269)
      return tr("A fill only has a meaning on a rectangle or an ellipse \xE2\x80\x94 a line has none, and ink has no "
                "interior at all.");
  }
  return std::string();
}

// -- The dump

std::string EditPalette::dump_content() {
  const double s = dpi_scale();
  const int m = mode();
  auto rgb_json = [](const Rgb3& c) {
    return "[" + velowin::json_format_number(c[0]) + "," + velowin::json_format_number(c[1]) + "," +
           velowin::json_format_number(c[2]) + "]";
  };
  const ChipLayout chips = chip_layout(s);
  // The page is counted from 1 here, and widened to 64 bits before the addition so that the
  // largest 32-bit value cannot overflow.
  std::string out = "{\"mode\":" + std::to_string(m) + ",\"page\":" + std::to_string(std::int64_t(page) + 1) +
                    ",\"selected\":" + std::to_string(selected_object) + ",\"message\":\"" + velowin::json_escape(message) +
                    "\",\"markups\":[";
  for (std::size_t i = 0; i < markups.size(); ++i) {
    const Markup& mk = markups[i];
    if (i) out += ",";
    std::string dash = "[";
    for (std::size_t d = 0; d < mk.dash.size(); ++d) dash += (d ? "," : "") + velowin::json_format_number(mk.dash[d]);
    dash += "]";
    const Chip& ch = chips.chips[i];
    out += "{\"obj\":" + std::to_string(mk.object) + ",\"kind\":\"" + velowin::json_escape(mk.kind) + "\",\"label\":\"" +
           velowin::json_escape(mk.label()) + "\",\"color\":" + rgb_json(mk.color) + ",\"interior\":" +
           (mk.has_interior ? rgb_json(mk.interior) : std::string("null")) + ",\"width\":" +
           velowin::json_format_number(mk.width) + ",\"opacity\":" + velowin::json_format_number(mk.opacity) +
           ",\"dash\":" + dash + ",\"minted\":" + (mk.minted ? "true" : "false") + ",\"rect\":" +
           (m == 4 ? content_rect_json(ch.x, 28 + ch.row_offset, ch.w, 24) : std::string("null")) + "}";
  }
  out += "],\"controls\":[";
  bool first = true;
  auto control = [&](int zone, int index, double x, double y, double w, double h) {
    // The same cut-off as in zone_at(), but applied to the control's top: one that starts above
    // the message band is listed with its full height even if the band covers part of it.
    if (y >= layout_metrics(s).content_bottom) return;
    out += std::string(first ? "" : ",") + "{\"zone\":" + std::to_string(zone) + ",\"index\":" + std::to_string(index) +
           ",\"rect\":" + content_rect_json(x, y, w, h) + "}";
    // Cleared only once something has been written, so a control that was left out causes no stray
    // comma.
    first = false;
  };
  if (m == 2) {
    for (int k = 0; k < 4; ++k) control(10, k, 12 + 28 * k, 31, 20, 20);
    control(14, -1, 124, 31, 30, 20);
    for (int k = 0; k < 4; ++k) control(11, k, 12 + 28 * k, 84, 20, 20);
    control(15, -1, 124, 84, 30, 20);
    // The widths are the hit zones' spans: from 12 to width - 64 is width - 76 here, and from 12
    // to width - 74 is width - 86 for the markup sliders.
    control(4, -1, 12, 137, width - 76, 18);
  } else if (m == 4) {
    for (std::size_t i = 0; i < chips.chips.size(); ++i)
      control(1, int(i), chips.chips[i].x, 28 + chips.chips[i].row_offset, chips.chips[i].w, 24);
    if (const Markup* mk = selected_markup()) {
      const double t = layout_metrics(s).details_top;
      control(2, -1, 12, t + 31, width - 86, 18);
      control(3, -1, 12, t + 84, width - 86, 18);
      const auto buttons = style_buttons(s);
      for (int i = 0; i < 3; ++i) control(5 + i, -1, buttons[std::size_t(i)].first, t + 137, buttons[std::size_t(i)].second, 22);
      for (int k = 0; k < 4; ++k) control(8, k, 12 + 28 * k, t + 194, 20, 20);
      control(12, -1, 124, t + 194, 30, 20);
      // The fill controls are listed only when they can be hit, so a line or ink markup has none.
      if (mk->fillable()) {
        control(16, -1, 12, t + 249, 20, 20);
        for (int k = 0; k < 4; ++k) control(9, k, 40 + 28 * k, t + 249, 20, 20);
        control(13, -1, 152, t + 249, 30, 20);
      }
    }
  }
  out += "]}";
  return out;
}

}  // namespace veloui
