// The text palette's rows, drawing, hit test, tooltips and content dump.
#include <algorithm>
#include <cmath>

#include "app/dialogs/file_dialog.h"
#include "app/palettes/edit_format.h"
#include "app/palettes/edit_shapes.h"
#include "app/palettes/kit.h"
#include "app/palettes/text_palette.h"
#include "foundation/json.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

struct TpColors {
  std::uint32_t border, text, label, field, accent;
};

TpColors tp_colors(bool dark) {
  return dark ? TpColors{0xFF505050, 0xFFE8E8E8, 0xFF9A9A9A, 0xFF1E1E1E, palette_accent_color(true)}
              : TpColors{0xFFC4C4C4, 0xFF1A1A1A, 0xFF767676, 0xFFFFFFFF, palette_accent_color(false)};
}

// 0x80 of 0xFF is about half opacity, the look of everything that is off or cannot be used.
std::uint32_t tp_dim(std::uint32_t c) { return with_alpha(c, 0x80); }

// "#RRGGBB" of an ARGB colour.
std::string tp_hex(std::uint32_t argb) {
  // The shifts start at 20, which leaves out the two alpha digits: 0xFF1A2B3C gives "#1A2B3C".
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex = "#";
  for (int shift : {20, 16, 12, 8, 4, 0}) hex += kDigits[(argb >> shift) & 0xF];
  return hex;
}

// Left edges of the six style buttons, each 22 wide. Drawing, hit test and dump all read them, but
// the rules drawn at 56 and 119 sit in the wider gaps and have to be moved by hand.
constexpr double kTpButtons[6] = {0, 28, 63, 91, 126, 154};

// The width is in pixels, unlike the coordinates elsewhere here, so callers multiply it by the
// scale themselves.
gfx::Paint tp_stroke(std::uint32_t color, double width_px) {
  gfx::Paint p = gfx::Paint::stroked(argb_color(color), width_px);
  p.stroke.cap = gfx::Cap::Round;
  p.stroke.join = gfx::Join::Round;
  return p;
}

// `y` is the top of the control, not the centre of the mark: the chevron spans 9.6 to 13 below it,
// about the middle of a dropdown 22 high.
void tp_chevron(gfx::Canvas& canvas, double scale, double cx, double y, std::uint32_t color) {
  canvas.draw_path(dip_polyline(scale, {{cx - 3.2, y + 9.6}, {cx, y + 13}, {cx + 3.2, y + 9.6}}), tp_stroke(color, 1.3 * scale));
}

void tp_reset_glyph(gfx::Canvas& canvas, double scale, double cx, double cy, std::uint32_t color) {
  gfx::Path arc;
  add_dip_arc(arc, scale, cx, cy, 4, 4, 140, 280);
  gfx::Paint p = gfx::Paint::stroked(argb_color(color), 1.2 * scale);
  p.stroke.cap = gfx::Cap::Round;
  canvas.draw_path(arc, p);
  canvas.draw_path(dip_polyline(scale, {{cx - 3, cy - 4.6}, {cx - 3.1, cy - 1.6}, {cx - 5.9, cy - 2.6}}, true),
                   gfx::Paint::fill(argb_color(color)));
}

}  // namespace

// Without axes the defaults stand: height 103 and -1 for the axis positions. Each axis takes 20
// with a gap of 7 between neighbours, and 2 are left below. Two axes give 139 + 40 + 7 + 2 = 188.
TextPaletteRows TextPalette::rows() const {
  TextPaletteRows r;
  if (!axes.empty()) {
    const double n = double(axes.size());
    r.axes_rule = 108;
    r.axes_header = 116;
    r.first_axis_row = 139;
    r.height = 139 + 20 * n + 7 * (n - 1) + 2;
  }
  return r;
}

// Works in DIPs, with the row positions and widths that `draw` and `dump_content` repeat as plain
// numbers, so a change to one needs the same change in the others. `index` may be null; it
// receives the button or axis number, and -1 for the other controls.
TextPaletteHit TextPalette::control_at(double x, double y, int* index) const {
  if (index) *index = -1;
  if (y >= 0 && y < 22) {
    if (x < 158) return TextPaletteHit::family;
    if (x >= 164 && x < 276) return TextPaletteHit::face;
    return TextPaletteHit::none;
  }
  if (y >= 29 && y < 49) {
    // Right edge of the size field. It is measured at scale 1, since no scale reaches this method;
    // `dump_content` does the same, so both agree.
    const double e = 16 + number_field_width(48, "pt", 1, true);
    if (x >= 16 && x < 74) return TextPaletteHit::size_field;
    // The arrows take the last 11 units of the field and split its height of 20 at 39. The stretch
    // between 74 and the arrows belongs to no control.
    if (x >= e - 11 && x < e) return y < 39 ? TextPaletteHit::size_up : TextPaletteHit::size_down;
    if (x >= e + 2 && x < e + 18) return TextPaletteHit::size_presets;
    return TextPaletteHit::none;
  }
  if (y >= 56 && y < 76) {
    for (int i = 0; i < 6; ++i)
      if (x >= kTpButtons[i] && x < kTpButtons[i] + 22) {
        if (index) *index = i;
        return TextPaletteHit::style_button;
      }
    return TextPaletteHit::none;
  }
  if (y >= 83 && y < 101 && x >= 44 && x < 82) return TextPaletteHit::color;
  // Has to come before the reset test: without axes that area shows nothing and must not answer.
  if (axes.empty()) return TextPaletteHit::none;
  if (y >= 116 && y < 132 && x >= 242 && x <= 276) return TextPaletteHit::reset_axes;
  for (std::size_t k = 0; k < axes.size(); ++k) {
    // 27 is a row of 20 and its gap of 7, so the third axis starts at 193. A point in the gap,
    // such as y 160, matches no row.
    const double top = 139 + 27.0 * double(k);
    if (y >= top && y < top + 20) {
      if (index) *index = int(k);
      if (x < 74) return TextPaletteHit::axis_name;
      if (x >= 260) return TextPaletteHit::axis_reset;
      return TextPaletteHit::axis_slider;
    }
  }
  return TextPaletteHit::none;
}

void TextPalette::draw_dropdown(gfx::Canvas& canvas, double scale, bool dark, double x, double y, double w,
                                const std::string& label, bool enabled) {
  const TpColors c = tp_colors(dark);
  draw_round_rect(canvas, scale, x, y, w, 22, 5, enabled ? c.field : tp_dim(c.field), c.border);
  const std::uint32_t ink = enabled ? c.text : c.label;
  // The 24 taken off keep the label clear of the chevron: at a width of 158 the text may run from
  // 7 to 141, and the chevron starts at 143.8.
  draw_text(canvas, ellipsize_text(label, w - 24, 11, scale), x + 7, y + 15, 11, scale, ink);
  tp_chevron(canvas, scale, x + w - 11, y, ink);
}

void TextPalette::draw_style_glyph(gfx::Canvas& canvas, double scale, int index, double cx, std::uint32_t color) {
  // `b` is the baseline within the row from 56 to 76. The bar is 1 DIP thick but at least one
  // pixel: at scale 0.5 it becomes 2 DIPs, which is one pixel.
  const double b = 70, bar_h = std::max(scale, 1.0) / scale;
  switch (index) {
    case 0: draw_text(canvas, "B", cx, b, 12, scale, color, 1, false, true); break;
    case 1: {
      gfx::AutoRestore restore(canvas);
      // The origin is moved to the letter's baseline point before the slant, so the letter leans
      // about its foot and does not drift sideways. The letter is then drawn at 0, 0, and the
      // restore object keeps the slant from the glyphs that follow.
      canvas.translate(cx * scale, b * scale);
      canvas.concat(gfx::Matrix{1, 0, -0.22, 1, 0, 0});
      draw_text(canvas, "I", 0, 0, 12, scale, color, 1, false, true);
      break;
    }
    case 2:
      draw_text(canvas, "U", cx, b - 1, 11, scale, color, 1);
      fill_rect(canvas, scale, cx - 4.5, b + 1.5, 9, bar_h, color);
      break;
    case 3:
      draw_text(canvas, "S", cx, b - 1, 11, scale, color, 1);
      fill_rect(canvas, scale, cx - 4.5, b - 4, 9, bar_h, color);
      break;
    case 4:
      draw_text(canvas, "x", cx - 3, b, 11, scale, color, 1);
      draw_text(canvas, "2", cx + 4, b - 5, 8, scale, color, 1);
      break;
    default:
      draw_text(canvas, "x", cx - 3, b, 11, scale, color, 1);
      draw_text(canvas, "2", cx + 4, b + 2, 8, scale, color, 1);
      break;
  }
}

void TextPalette::draw(gfx::Canvas& canvas, double scale, bool dark) {
  const TpColors c = tp_colors(dark);
  const bool on = style.has_style;
  // With no style the palette is still drawn whole, with its colours dimmed through this, so the
  // layout does not jump when a selection comes or goes.
  auto when_off = [on](std::uint32_t color) { return on ? color : tp_dim(color); };
  const double px1 = std::max(scale, 1.0) / scale;  // one pixel, at least, in DIPs
  // Row 0: family and face.
  std::string face = style.face;
  // A style without a face name is labelled from its bold and italic flags. A mixed family gets no
  // such label, since no one face would describe it.
  if (face.empty() && !style.family_mixed)
    face = tr(style.bold && style.italic ? "Bold Italic" : style.italic ? "Italic" : style.bold ? "Bold" : "Regular");
  draw_dropdown(canvas, scale, dark, 0, 0, 158, display_family(), on);
  draw_dropdown(canvas, scale, dark, 164, 0, 112, face, on);
  // Row 1: size.
  draw_text(canvas, "A", 0, 44, 13, scale, when_off(c.label), 0, false, true);
  // While the entry is edited `size_text` returns the typed text, so this one call shows both the
  // stored size and the edit.
  draw_number_field(canvas, scale, dark, 16, 29, 48, size_text(), "pt", true, editing_size, replace_on_type, on);
  // The middle of the presets control, which spans 2 to 18 past the field's right edge. Here the
  // field is measured at the real scale.
  const double chevron_x = 16 + number_field_width(48, "pt", scale, true) + 10;
  canvas.draw_path(dip_polyline(scale, {{chevron_x - 3.2, 37.6}, {chevron_x, 41}, {chevron_x + 3.2, 37.6}}),
                   tp_stroke(when_off(c.label), 1.3 * scale));
  // Row 2: style buttons.
  for (double rule_x : {56.0, 119.0}) fill_rect(canvas, scale, rule_x, 58, px1, 16, when_off(c.border));
  for (int i = 0; i < 6; ++i) {
    const double x = kTpButtons[i];
    // Only bold and italic can be lit. A lit button keeps the accent fill even when it cannot be
    // toggled, because it reports the state of the text.
    const bool lit = (i == 0 && style.bold) || (i == 1 && style.italic);
    std::uint32_t glyph;
    if (lit) {
      draw_round_rect(canvas, scale, x, 56, 22, 20, 4, c.accent, c.accent);
      glyph = 0xFFFFFFFF;
    } else {
      // Buttons 2 to 5 never become available, so they stay in the label colour and take no hover
      // fill.
      const bool available = on && ((i == 0 && can_toggle_bold) || (i == 1 && can_toggle_italic));
      if (available && hover_hit == TextPaletteHit::style_button && hover_index == i)
        draw_round_rect(canvas, scale, x, 56, 22, 20, 4, with_alpha(c.border, 0x70), 0);
      glyph = available ? c.text : when_off(c.label);
    }
    draw_style_glyph(canvas, scale, i, x + 11, glyph);
  }
  // Row 3: colour.
  draw_text(canvas, tr("Color"), 0, 96, 11, scale, when_off(c.label));
  // Without one colour to show, the swatch is a faint tint of the label colour, and the hex text
  // after it is left out.
  std::uint32_t swatch = style.has_color ? style.color : with_alpha(c.label, 0x40);
  if (!on) swatch = with_alpha(swatch, 0x60);
  draw_round_rect(canvas, scale, 44, 83, 38, 18, 3, swatch, 0);
  // The outline is a translucent text colour, so a swatch as light or dark as the palette itself
  // can still be seen.
  canvas.draw_path(round_rect_pixels(44 * scale, 83 * scale, 38 * scale, 18 * scale, 3 * scale),
                   gfx::Paint::stroked(argb_color(with_alpha(c.text, 0x59)), std::max(scale, 1.0)));
  if (style.has_color) {
    draw_text(canvas, tp_hex(style.color), 90, 96, 10, scale, when_off(c.label), 0, true);
  }
  // Axes.
  if (axes.empty()) return;
  // From here to the end only the axes are drawn, at the positions `rows` reserves for them.
  fill_rect(canvas, scale, 0, 108, 276, px1, when_off(c.border));
  for (int i = 0; i < 3; ++i) {
    fill_rect(canvas, scale, 0, 119 + 3.5 * i, 11, px1, when_off(c.label));
    const double dot_x[3] = {7.7, 3.85, 6.6};
    fill_dip_circle(canvas, scale, dot_x[i], 119.5 + 3.5 * i, 1.6, when_off(c.label));
  }
  const std::string variable = tr("Variable");
  draw_text(canvas, variable, 15, 128, 11, scale, when_off(c.label));
  if (style.variations_mixed)
    draw_text(canvas, tr("\xE2\x80\x94 mixed"), 15 + measure_text(variable, 11, scale) + 4, 128, 11, scale, when_off(c.label));
  draw_text(canvas, tr("Reset"), 276, 128, 11, scale, tp_dim(c.label), 2);
  for (std::size_t k = 0; k < axes.size(); ++k) {
    const FontAxis& a = axes[k];
    // The same step of 27 as in `control_at`; `cy` is the middle of a row 20 high.
    const double r = 139 + 27.0 * double(k), cy = r + 10;
    draw_text(canvas, ellipsize_text(a.name, 74, 11, scale), 0, cy + 4, 11, scale, when_off(c.label));
    draw_round_rect(canvas, scale, 80, cy - 2, 128, 4, 2, when_off(c.border), 0);
    // `refresh` keeps both lists equally long; the check keeps a shorter value list from being
    // read past its end.
    const double value = k < axis_values.size() ? axis_values[k] : a.default_value;
    const double range = a.max_value - a.min_value;
    // An axis whose minimum equals its maximum would divide by zero, and a value that is not
    // finite has no place on the track; both put the knob at the left end.
    const double f = range > 0 && std::isfinite(value) ? (value - a.min_value) / range : 0;
    // The knob's centre runs from 86 to 202, so with its radius of 6 it stays on the track from 80
    // to 208. For an axis from 100 to 900, the value 500 gives 0.5 and a centre at 144. The clamp
    // holds values outside the axis at the ends.
    const double kx = std::clamp(f, 0.0, 1.0) * 116 + 86;
    if (kx > 80) draw_round_rect(canvas, scale, 80, cy - 2, kx - 80, 4, 2, tp_dim(c.label), 0);
    fill_dip_circle(canvas, scale, kx, cy, 6, c.field);
    stroke_dip_circle(canvas, scale, kx, cy, 6, gfx::Paint::stroked(argb_color(when_off(c.border)), std::max(scale, 1.0)));
    draw_text(canvas, format_axis_value(value), 254, cy + 4, 11, scale, when_off(c.label), 2, true);
    tp_reset_glyph(canvas, scale, 268, cy, tp_dim(c.label));
  }
}

std::string TextPalette::tooltip_at(double x, double y) {
  int index = -1;
  switch (control_at(x, y, &index)) {
    case TextPaletteHit::family:
    case TextPaletteHit::face: {
      if (!style.has_style) return tr("Select some text, or pick a text box, to format it.");
      // A note from the host about the font takes the place of the plain label. Without a host, or
      // with an empty note, the label is shown.
      const std::string note = host ? host->resolve_font_note(style.family) : std::string();
      if (!note.empty()) return note;
      // The two cases share one body, so the hit is asked for again to tell the family from the
      // face; the index is not needed here.
      return control_at(x, y, nullptr) == TextPaletteHit::family ? tr("Font family") : tr("Font style");
    }
    case TextPaletteHit::style_button:
      // When a style cannot be toggled, the tooltip is the note `refresh` stored for it.
      if (index == 0) return can_toggle_bold ? "Bold" : bold_note;
      if (index == 1) return can_toggle_italic ? "Italic" : italic_note;
      return tr("A PDF page carries drawn glyphs, not styled text: underline, strikethrough and the two scripts have no "
                "expression this document can be written back in. Bold, italic, the family, the size and the colour do.");
    case TextPaletteHit::color:
      return color_picker_available() ? tr("Set the text\xE2\x80\x99s colour with the app\xE2\x80\x99s colour picker")
                                      : color_picker_missing_text();
    case TextPaletteHit::size_presets: return tr("Pick a preset size");
    case TextPaletteHit::size_field:
    case TextPaletteHit::size_up:
    case TextPaletteHit::size_down: return tr("Text size, 6 to 288 points");
    case TextPaletteHit::reset_axes: return tr("Reset every axis to the font\xE2\x80\x99s own default");
    case TextPaletteHit::axis_name: {
      // The index needs no check: `control_at` returns an axis hit only after setting it to a row
      // within `axes`.
      const FontAxis& a = axes[std::size_t(index)];
      return a.name + " \xE2\x80\x94 " + a.tag + " " + format_axis_value(a.min_value) + "\xE2\x80\xA6" +
             format_axis_value(a.max_value);
    }
    case TextPaletteHit::axis_reset: {
      const FontAxis& a = axes[std::size_t(index)];
      return tr_string("Reset ") + a.name + tr_string(" to ") + format_axis_value(a.default_value);
    }
    case TextPaletteHit::axis_slider:
      return tr("A PDF page carries a font PROGRAM, not styled text: moving an axis means embedding a whole new, "
                "snapshotted font program, and this document has no expression it could be written back in. The axes "
                "here are the ones the family itself declares, at the values the font was designed with.");
    default: return std::string();
  }
}

std::string TextPalette::dump_content() {
  // A hidden palette may have put off its refresh; without this the dump would show the earlier
  // text's style.
  if (refresh_waits) refresh();
  using velowin::json_escape;
  using velowin::json_format_number;
  const std::string hex = tp_hex(style.color);
  // The size is written as a string because it is the entry's text: it is empty for mixed sizes
  // and holds the typed characters during an edit. The colour is null, without quotes, when the
  // text has no single one.
  std::string out = std::string("{\"has_style\":") + (style.has_style ? "true" : "false") + ",\"family\":\"" +
                    json_escape(display_family()) + "\",\"face\":\"" + json_escape(style.face) + "\",\"size\":\"" +
                    json_escape(size_text()) + "\",\"editing_size\":" + (editing_size ? "true" : "false") +
                    ",\"bold\":" + (style.bold ? "true" : "false") + ",\"italic\":" + (style.italic ? "true" : "false") +
                    ",\"color\":" + (style.has_color ? "\"" + hex + "\"" : std::string("null")) +
                    ",\"can_toggle_bold\":" + (can_toggle_bold ? "true" : "false") + ",\"can_toggle_italic\":" +
                    (can_toggle_italic ? "true" : "false") + ",\"axes\":[";
  for (std::size_t k = 0; k < axes.size(); ++k) {
    const FontAxis& a = axes[k];
    // Minimum, maximum and default are JSON numbers, while the value is the formatted text drawn
    // beside the slider.
    out += std::string(k ? "," : "") + "{\"tag\":\"" + json_escape(a.tag) + "\",\"name\":\"" + json_escape(a.name) +
           "\",\"min\":" + json_format_number(a.min_value) + ",\"max\":" + json_format_number(a.max_value) +
           ",\"default\":" + json_format_number(a.default_value) + ",\"value\":\"" +
           json_escape(format_axis_value(k < axis_values.size() ? axis_values[k] : a.default_value)) + "\"}";
  }
  out += "],\"controls\":[";
  bool first = true;
  // Writes one control with the numeric value of its `TextPaletteHit`, so renumbering that enum
  // changes the dump. `first` holds back the comma before the first entry.
  auto control = [&](TextPaletteHit hit, int index, double x, double y, double w, double h) {
    out += std::string(first ? "" : ",") + "{\"hit\":" + std::to_string(int(hit)) + ",\"index\":" + std::to_string(index) +
           ",\"rect\":" + content_rect_json(x, y, w, h) + "}";
    first = false;
  };
  // The rectangles restate the ranges of `control_at` as position and size: the size field at 16
  // with width 58 ends at 74, the limit tested there.
  const double e = 16 + number_field_width(48, "pt", 1, true);
  control(TextPaletteHit::family, -1, 0, 0, 158, 22);
  control(TextPaletteHit::face, -1, 164, 0, 112, 22);
  control(TextPaletteHit::size_field, -1, 16, 29, 58, 20);
  control(TextPaletteHit::size_up, -1, e - 11, 29, 11, 10);
  control(TextPaletteHit::size_down, -1, e - 11, 39, 11, 10);
  control(TextPaletteHit::size_presets, -1, e + 2, 29, 16, 20);
  for (int i = 0; i < 6; ++i) control(TextPaletteHit::style_button, i, kTpButtons[i], 56, 22, 20);
  control(TextPaletteHit::color, -1, 44, 83, 38, 18);
  if (!axes.empty()) control(TextPaletteHit::reset_axes, -1, 242, 116, 34, 16);
  for (std::size_t k = 0; k < axes.size(); ++k) {
    const double top = 139 + 27.0 * double(k);
    // The three parts of an axis row meet without gaps, at 74 and 260, and end at the palette's
    // width of 276.
    control(TextPaletteHit::axis_name, int(k), 0, top, 74, 20);
    control(TextPaletteHit::axis_slider, int(k), 74, top, 186, 20);
    control(TextPaletteHit::axis_reset, int(k), 260, top, 16, 20);
  }
  out += "]}";
  return out;
}

}  // namespace veloui
