// The info palette: the selection box read-out.
#include "app/palettes/info_palette.h"

#include <cmath>

#include "app/palettes/edit_format.h"
#include "app/palettes/edit_shapes.h"
#include "app/palettes/kit.h"
#include "foundation/json.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

const std::string kInfoDash = "\xE2\x80\x94";

// Works only on text with a decimal point, since stripping zeros from a whole number would change
// it: "100" stays "100", while "12.50" becomes "12.5".
std::string info_trim_zeros(std::string s) {
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The point goes last, once the zeros behind it are gone: "3.00" becomes "3." and then "3".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// A line measure: "-" when not finite, an integer when it is one (to the nearest), else two
// decimals as printed.
std::string info_line_number(double v) {
  if (!std::isfinite(v)) return "-";
  // The 10^15 bound is tested first, so huge values never reach the integer conversion. 72 gives
  // "72" and 72.5 gives "72.50"; unlike format_number, trailing zeros stay.
  if (std::fabs(v) < 1e15 && double(round_half_away(v)) == v) return std::to_string(round_half_away(v));
  return format_fixed(v, 2);
}

}  // namespace

// 48 is the height layout_rows gives without rotation and line (40 + 8), so a first refresh with
// neither needs no resize.
InfoPalette::InfoPalette() : Palette("info", "Info", 180, 0) { set_content_size(180, 48); }

// Created on the first call and never deleted, so the pointer stays valid until the process ends
// and callers must not free it.
InfoPalette* info_palette() {
  static InfoPalette* palette = new InfoPalette;
  return palette;
}

std::string InfoPalette::format_number(double v) {
  if (!std::isfinite(v)) return kInfoDash;
  if (std::floor(v) == v && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  return info_trim_zeros(format_fixed(v, 2));
}

// base is where the rows so far end, and the line block hangs below it. Heights come out as 48 for
// the box alone, 68 with rotation (60 + 8), 93 with a line (40 + 45 + 8) and 113 with both.
InfoPalette::Rows InfoPalette::layout_rows() const {
  Rows r;
  r.rotation = has_rotation ? 46 : 40;
  r.base = has_rotation ? 60 : 40;
  r.separator = has_line ? r.base + 6 : r.base;
  r.length = has_line ? r.base + 13 : r.base;
  r.angle = has_line ? r.base + 31 : r.base;
  r.height = (has_line ? r.base + 45 : r.base) + 8;
  return r;
}

void InfoPalette::refresh() {
  const PaletteShellSeams& seams = ui_state();
  const PaletteShellSeams::InfoMetrics m = seams.info_metrics ? seams.info_metrics() : PaletteShellSeams::InfoMetrics{};
  // Compared before the fields are overwritten below; afterwards the old flags would be gone and
  // the palette would keep its old height.
  const bool changed = m.has_rotation != has_rotation || m.has_line != has_line;
  valid = m.valid;
  x = m.x;
  y = m.y;
  w = m.w;
  h = m.h;
  has_rotation = m.has_rotation;
  rotation = m.rotation;
  has_line = m.has_line;
  line_length = m.line_length;
  line_angle = m.line_angle;
  line_width = m.line_width;
  line_height = m.line_height;
  unit = "pt";
  if (changed) {
    // layout_rows reads the flags just stored, so this has to follow the assignments.
    const double hh = layout_rows().height;
    if (std::fabs(hh - height) > 0.5) set_content_size(180, hh);
  }
  invalidate();
}

std::string InfoPalette::value_text(double v) const {
  if (!valid) return kInfoDash;
  return unit.empty() ? format_number(v) : format_number(v) + " " + unit;
}

void InfoPalette::draw(gfx::Canvas& canvas, double scale, bool dark) {
  const std::uint32_t value_color = dark ? 0xFFE8E8E8 : 0xFF1A1A1A, label = dark ? 0xFF9A9A9A : 0xFF767676,
                      separator = dark ? 0xFF505050 : 0xFFC4C4C4;
  // The label ends at rx + 18 and the value starts at rx + 22, which keeps a 4 DIP gap whatever
  // their lengths.
  auto readout = [&](const char* name, const std::string& value, double rx, double ry) {
    draw_text(canvas, name, rx + 18, ry + 11, 11, scale, label, 2);
    draw_text(canvas, value, rx + 22, ry + 11, 11, scale, value_color, 0, true);
  };
  const Rows r = layout_rows();
  readout("X:", value_text(x), 12, r.first);
  readout("Y:", value_text(y), 12, r.second);
  readout("W:", value_text(w), 96, r.first);
  readout("H:", value_text(h), 96, r.second);
  if (has_rotation) {
    draw_text(canvas, "\xE2\x88\xA0:", 30, r.rotation + 11, 11, scale, label, 2);
    draw_text(canvas, format_number(rotation) + " \xC2\xB0", 34, r.rotation + 11, 11, scale, value_color, 0, true);
  }
  // This block depends on has_line alone; valid affects only the four box values.
  if (has_line) {
    separator_line(canvas, scale, r.separator, 12, 168, separator);
    const std::string u = unit.empty() ? std::string("pt") : unit;
    readout("D:", info_line_number(line_length) + " " + u, 12, r.length);
    readout("\xE2\x88\xA0:", info_line_number(line_angle) + " \xC2\xB0", 12, r.angle);
    readout("W:", info_line_number(line_width) + " " + u, 96, r.length);
    readout("H:", info_line_number(line_height) + " " + u, 96, r.angle);
  }
}

std::string InfoPalette::tooltip_at(double, double) {
  return valid ? tr("The selection's inked bounding box (geometry plus the stroke's halo) in page points \xE2\x80\x94 the "
                    "same box the selection cage draws.")
               : tr("Nothing selected.");
}

void InfoPalette::on_show() { refresh(); }

// Uses value_text, so the strings match what draw shows, dash included. Rotation and line values
// are not reported.
std::string InfoPalette::dump_content() {
  return std::string("{\"valid\":") + (valid ? "true" : "false") + ",\"texts\":{\"X\":\"" +
         velowin::json_escape(value_text(x)) + "\",\"Y\":\"" + velowin::json_escape(value_text(y)) + "\",\"W\":\"" +
         velowin::json_escape(value_text(w)) + "\",\"H\":\"" + velowin::json_escape(value_text(h)) + "\"}}";
}

}  // namespace veloui
