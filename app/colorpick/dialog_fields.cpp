// The parts every tab shares: header rows, tab bar, value panel, swatch strips, the value fields
// with their editing, clipboard and keys, and the setters that turn a typed or stepped number
// into the picker's colour (with the CMYK and Lab pins).
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/colorpick/dialog.h"
#include "foundation/clipboard.h"
#include "foundation/utf.h"
#include "platform/gfx/paint.h"

namespace colorpick {

namespace {


bool numeric_field(int f) { return (f >= 0 && f <= 12) || (f >= 14 && f <= 16); }

std::size_t field_limit(int f) { return f >= 17 ? 64 : f == kFieldHex ? 6 : 8; }

// The bytes of `text` a field takes.
std::string accepted_bytes(int f, const std::string& text) {
  std::string out;
  for (char ch : text) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (f == kFieldHex) {
      if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) out += ch;
      else if (ch >= 'a' && ch <= 'f') out += char(ch - 'a' + 'A');
    } else if (f >= 17) {
      if (u >= 32 && u != 0x7F) out += ch;
    } else if ((ch >= '0' && ch <= '9') || ch == ',' || ch == '-' || ch == '.') {
      out += ch;
    }
  }
  return out;
}

// Cut to at most `limit` bytes without splitting a UTF-8 character.
void cut_utf8(std::string& s, std::size_t limit) {
  if (s.size() <= limit) return;
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
}

void pop_utf8(std::string& s) {
  if (s.empty()) return;
  std::size_t n = s.size() - 1;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
}

std::string int_text(double v) { return std::to_string(round_half_away(v)); }

double wrap_degrees(double v) { return std::fmod(std::fmod(v, 360.0) + 360.0, 360.0); }

}  // namespace

std::string utf16_unit_to_utf8(std::uint32_t unit) {
  if (unit > 0xFFFF || (unit >= 0xD800 && unit <= 0xDFFF)) return std::string();
  std::string out;
  velo::utf8_append(out, char32_t(unit));
  return out;
}

std::string read_clipboard_text() {
  return velo::utf8_sanitize(velo::clipboard_read_text().value_or(std::string()));
}

// -- Layout of the fields

gfx::Rect Dialog::value_field_rect(int i) const {
  const double T = header_height();
  double x = 334, y = T, w = 46;
  static constexpr double kRows[6] = {65, 88, 111, 157, 180, 203};
  if (i >= 0 && i <= 5) {
    y = T + kRows[i];
  } else if (i >= 6 && i <= 11) {
    x = 430;
    y = T + kRows[i - 6];
  } else if (i == 12) {
    x = 430;
    y = T + 226;
  } else if (i == kFieldHex) {
    y = T + 232;
    w = 62;
  } else {
    return gfx::Rect{};
  }
  return gfx::Rect{x, y, x + w, y + 18};
}

gfx::Rect Dialog::import_button_rect() {
  const double T = header_height();
  const double w = measure(tr("Import .ASE\xE2\x80\xA6"), 11) + 16;
  return gfx::Rect{300 - w, T + 2, 300, T + 20};
}

gfx::Rect Dialog::field_rect(int f) {
  const double T = header_height();
  if (f >= 0 && f <= kFieldHex) return value_field_rect(f);
  if (f >= 14 && f <= 16) {
    if (tab != kTabPicker && tab != kTabLch) return gfx::Rect{};
    const double y = T + (tab == kTabPicker ? 200 : 186) + 22 * (f - 14);
    return gfx::Rect{254, y, 300, y + 18};
  }
  if (f == kFieldUniverseSearch) return tab == kTabUniverse ? gfx::Rect{0, T, 300, T + 22} : gfx::Rect{};
  if (f == kFieldLibrarySearch) {
    if (tab != kTabLibraries) return gfx::Rect{};
    const gfx::Rect b = import_button_rect();
    return gfx::Rect{0, T, 292 - b.width(), T + 22};
  }
  if (f == kFieldName && show_name) {
    const double y0 = subtitle_height() + model_row_height();
    const double w = measure(tr("Swatch Name:"), 12);
    return gfx::Rect{w + 8, y0, w + 228, y0 + 18};
  }
  return gfx::Rect{};
}

gfx::Rect Dialog::model_segment_rect(int segment) {
  if (models.empty()) return gfx::Rect{};
  const double L = measure(tr("Color Model:"), 12) + 8;
  const double S = (536 - L) / double(models.size());
  const double top = subtitle_height();
  return gfx::Rect{L + segment * S, top, L + (segment + 1) * S, top + 22};
}

gfx::Rect Dialog::opacity_track_rect() {
  const double y0 = subtitle_height() + model_row_height() + name_row_height() + check_row_height();
  const double x0 = measure(tr("Opacity"), 12) + 12;
  return gfx::Rect{x0, y0 + 5, std::max(488.0, x0 + 40), y0 + 13};
}

// -- Field values and texts

double Dialog::field_value(int f) const {
  const Rgb c = current_rgb();
  switch (f) {
    case 0: return hue;
    case 1: return saturation * 100;
    case 2: return value * 100;
    case 3: return c.r * 255;
    case 4: return c.g * 255;
    case 5: return c.b * 255;
    case 6: return current_lab().L;
    case 7: return current_lab().a;
    case 8: return current_lab().b;
    case 9: return current_cmyk().c;
    case 10: return current_cmyk().m;
    case 11: return current_cmyk().y;
    case 12: return current_cmyk().k;
    case 14: return current_lch().L;
    case 15: return current_lch().C;
    case 16: return current_lch().H;
    default: return 0;
  }
}

std::string Dialog::field_text(int f) const {
  if (f == kFieldHex) return format_hex(current_rgb()).substr(1);
  if (f == kFieldUniverseSearch) return universe_search;
  if (f == kFieldLibrarySearch) return library_search;
  if (f == kFieldName) return name;
  return int_text(field_value(f));
}

std::string Dialog::accessible_summary() const {
  static const char* const kNames[13] = {"H", "S", "B", "R", "G", "B", "L", "a", "b", "C", "M", "Y", "K"};
  std::string out;
  for (int i = 0; i < 13; ++i) {
    const char* unit = i == 0 ? "\xC2\xB0" : (i == 1 || i == 2 || i >= 9) ? "%" : "";
    out += std::string(kNames[i]) + ": " + field_text(i) + unit + ", ";
  }
  return out + "#" + field_text(kFieldHex);
}

// -- Editing

void Dialog::reset_edit_text(const std::string& t) {
  edit_text = t;
  edit_original = t;
  edit_dirty = false;
}

void Dialog::focus_field(int f) {
  if (editing_field >= 0 && edit_dirty) commit_field_edit();
  editing_field = f;
  pending_high_ = 0;
  if (f >= 0) {
    reset_edit_text(field_text(f));
    edit_replace = true;
  }
  repaint();
}

void Dialog::apply_search_edit() {
  if (editing_field == kFieldUniverseSearch) {
    universe_search = edit_text;
  } else if (editing_field == kFieldLibrarySearch) {
    library_search = edit_text;
    library_scroll = 0;
  } else {
    return;
  }
  edit_original = edit_text;
  edit_dirty = false;
}

void Dialog::insert_text(const std::string& t) {
  if (editing_field < 0) return;
  const std::string kept = accepted_bytes(editing_field, t);
  if (kept.empty()) return;
  if (edit_replace) {
    edit_text.clear();
    edit_replace = false;
  }
  edit_text += kept;
  cut_utf8(edit_text, field_limit(editing_field));
  edit_dirty = edit_text != edit_original;
  apply_search_edit();
  repaint();
}

void Dialog::on_char(std::uint32_t unit) {
  if (editing_field < 0 || unit <= 31) return;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    pending_high_ = unit;
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (pending_high_) {
      std::string s;
      velo::utf8_append(s, char32_t(0x10000 + ((pending_high_ - 0xD800) << 10) + (unit - 0xDC00)));
      pending_high_ = 0;
      insert_text(s);
    }
    return;
  }
  pending_high_ = 0;
  insert_text(utf16_unit_to_utf8(unit));
}

void Dialog::step_field(int d) {
  const int f = editing_field;
  if (f < 0 || f > 16 || f == kFieldHex) return;
  if (edit_dirty) commit_field_edit();
  double v = double(round_half_away(field_value(f))) + d;
  if (f == 0 || f == 16) v = wrap_degrees(v);
  double lo = 0, hi = 0;
  field_range(f, &lo, &hi);
  set_field_value(f, std::clamp(v, lo, hi));
  reset_edit_text(field_text(f));
  edit_replace = true;
  repaint();
}

int Dialog::cycle_next(int f, bool back) const {
  std::vector<int> cycle;
  for (int i = 0; i <= kFieldHex; ++i) cycle.push_back(i);
  if (show_name) cycle.push_back(kFieldName);
  const auto at = std::find(cycle.begin(), cycle.end(), f);
  if (at == cycle.end()) return back ? cycle.back() : cycle.front();
  const int n = int(cycle.size()), i = int(at - cycle.begin());
  return cycle[std::size_t(((back ? i - 1 : i + 1) % n + n) % n)];
}

bool Dialog::on_key_down(int vk, bool shift, bool ctrl) {
  const int f = editing_field;
  if (f < 0) {
    if (vk == velowinui::VK_TAB && show_buttons) {
      focus_field(cycle_next(-1, shift));
      return true;
    }
    if (vk == velowinui::VK_RETURN && show_buttons) {
      accept();
      return true;
    }
    if (vk == velowinui::VK_ESCAPE && show_buttons) {
      cancel();
      return true;
    }
    return false;
  }
  if (ctrl && vk == 'A') {
    edit_replace = true;
    repaint();
    return true;
  }
  if (ctrl && vk == 'C') {
    std::string t = edit_text;
    if (f == kFieldHex) t = "#" + (edit_text.empty() ? field_text(kFieldHex) : edit_text);
    velo::clipboard_write_text(t);
    return true;
  }
  if (ctrl && vk == 'V') {
    std::string t = read_clipboard_text();
    if (f == kFieldHex) {
      const std::string hex = normalize_hex(t);
      if (!hex.empty()) t = hex;
    }
    edit_replace = true;
    insert_text(t);
    return true;
  }
  switch (vk) {
    case velowinui::VK_BACK:
      if (edit_replace) {
        edit_text.clear();
        edit_replace = false;
      } else {
        pop_utf8(edit_text);
      }
      edit_dirty = edit_text != edit_original;
      apply_search_edit();
      repaint();
      return true;
    case velowinui::VK_DELETE:
      if (edit_replace) {
        edit_text.clear();
        edit_replace = false;
        edit_dirty = edit_text != edit_original;
        apply_search_edit();
      }
      repaint();
      return true;
    case velowinui::VK_TAB:
      if (edit_dirty) commit_field_edit();
      focus_field(cycle_next(f, shift));
      return true;
    case velowinui::VK_RETURN:
      if (show_buttons) {
        accept();
      } else {
        commit_field_edit();
        reset_edit_text(field_text(f));
        edit_replace = true;
      }
      repaint();
      return true;
    case velowinui::VK_ESCAPE:
      if (show_buttons) {
        cancel();
      } else {
        reset_edit_text(field_text(f));
        edit_replace = true;
      }
      repaint();
      return true;
    case velowinui::VK_UP:
    case velowinui::VK_DOWN:
      if (numeric_field(f)) step_field((vk == velowinui::VK_UP ? 1 : -1) * (shift ? 10 : 1));
      return true;
    default:
      return true;
  }
}

// -- Setters

void Dialog::set_field_value(int f, double x) {
  if (f == 0) {
    if (round_half_away(x) == round_half_away(hue)) return;
    hue = x;
  } else if (f == 1 || f == 2) {
    double& slot = f == 1 ? saturation : value;
    if (round_half_away(x) == round_half_away(100 * slot)) return;
    slot = std::clamp(x / 100, 0.0, 1.0);
  } else if (f >= 3 && f <= 5) {
    set_rgb_channel(f - 3, x / 255);
    return;
  } else if (f >= 6 && f <= 8) {
    set_lab_channel(f - 6, x);
    return;
  } else if (f >= 9 && f <= 12) {
    set_cmyk_channel(f - 9, x);
    return;
  } else if (f >= 14 && f <= 16) {
    set_lch(f == 14 ? x : kNaN, f == 15 ? x : kNaN, f == 16 ? x : kNaN);
    return;
  } else {
    return;
  }
  has_cmyk = false;
  has_lab = false;
  notify_changed();
}

void Dialog::set_rgb_channel(int channel, double x) {
  Rgb c = current_rgb();
  double* slot = channel == 0 ? &c.r : channel == 1 ? &c.g : &c.b;
  if (round_half_away(255 * x) == round_half_away(255 * *slot)) return;
  *slot = x;
  c = clamp_rgb(c.r, c.g, c.b);
  has_cmyk = false;
  has_lab = false;
  take_hsv(c);
  notify_changed();
}

void Dialog::set_lab_channel(int channel, double x) {
  const Lab cur = current_lab();
  std::array<double, 3> next{cur.L, cur.a, cur.b};
  const std::size_t i = std::size_t(std::clamp(channel, 0, 2));
  if (round_half_away(x) == round_half_away(next[i])) return;
  next[i] = x;
  lab = next;
  has_lab = true;
  has_cmyk = false;
  take_hsv(lab_to_rgb(lab[0], lab[1], lab[2]));
  notify_changed();
}

void Dialog::set_cmyk_channel(int channel, double x) {
  const Cmyk cur = current_cmyk();
  std::array<double, 4> next{cur.c, cur.m, cur.y, cur.k};
  const std::size_t i = std::size_t(std::clamp(channel, 0, 3));
  if (round_half_away(x) == round_half_away(next[i])) return;
  next[i] = x;
  cmyk = next;
  has_cmyk = true;
  has_lab = false;
  take_hsv(cmyk_to_rgb(cmyk[0], cmyk[1], cmyk[2], cmyk[3]));
  notify_changed();
}

void Dialog::set_lch(double L, double C, double H) {
  const Lch cur = current_lch();
  const int given = !std::isnan(L) + !std::isnan(C) + !std::isnan(H);
  if (given == 1) {
    const double now = !std::isnan(L) ? L : !std::isnan(C) ? C : H;
    const double was = !std::isnan(L) ? cur.L : !std::isnan(C) ? cur.C : cur.H;
    if (round_half_away(now) == round_half_away(was)) return;
  }
  if (std::isnan(L)) L = cur.L;
  if (std::isnan(C)) C = cur.C;
  if (std::isnan(H)) H = cur.H;
  H = wrap_degrees(H);
  L = std::clamp(L, 0.0, 100.0);
  C = std::clamp(C, 0.0, 132.0);
  const Lab pinned = lch_to_lab(L, C, H);
  lab = {pinned.L, pinned.a, pinned.b};
  has_lab = true;
  has_cmyk = false;
  take_hsv(lab_to_rgb(pinned.L, pinned.a, pinned.b));
  notify_changed();
}

void Dialog::apply_hex(const std::string& t) {
  Rgb c;
  if (!parse_hex(t, &c)) return;
  if (format_hex(c) == format_hex(current_rgb())) return;
  has_cmyk = false;
  has_lab = false;
  take_hsv(c);
  notify_changed();
}

// -- Painting the shared parts

void Dialog::paint_field(const Theme& t, int f) {
  const gfx::Rect r = field_rect(f);
  if (r.is_empty()) return;
  const bool focused = editing_field == f;
  const bool search = f == kFieldUniverseSearch || f == kFieldLibrarySearch;
  fill_round_rect(r, search ? 5 : 3, t.field_background);
  stroke_round_rect(r, search ? 5 : 3, focused ? t.accent : t.border, 1);
  const std::string shown = focused ? edit_text : field_text(f);
  const double size = f == kFieldName ? 12 : 11;
  const bool fixed = f <= 16;
  const double baseline = r.y0 + r.height() / 2 + 0.36 * size;
  const double w = measure(shown, size, fixed);
  const double left = fixed ? r.x1 - 4 - w : r.x0 + 6;
  if (focused && edit_replace && !shown.empty())
    fill_rect(gfx::Rect{left, r.y0 + 3, left + w, r.y1 - 3}, scale_alpha(t.accent, 0.32));
  if (search && shown.empty()) {
    text(tr(f == kFieldUniverseSearch ? "Search: teal, #2A9D8F\xE2\x80\xA6" : "Search: name, #hex\xE2\x80\xA6"), r.x0 + 6,
         baseline, 11, t.secondary_text);
  } else if (canvas) {
    gfx::AutoRestore clip(*canvas);
    canvas->clip_rect(gfx::Rect{r.x0 * scale, r.y0 * scale, r.x1 * scale, r.y1 * scale});
    text(shown, fixed ? r.x1 - 4 : r.x0 + 6, baseline, size, t.text, fixed ? kAlignRight : kAlignLeft, fixed);
  }
  if (focused && !edit_replace) {
    const double x = left + w + 1;
    fill_rect(gfx::Rect{x, r.y0 + 3, x + 1, r.y1 - 3}, t.text);
  }
}

void Dialog::paint_header(const Theme& t) {
  const double S = subtitle_height(), M = model_row_height(), N = name_row_height(), C = check_row_height();
  if (!subtitle.empty()) text(subtitle, 0, 13, 13, t.text, kAlignLeft, false, true);
  if (!models.empty()) {
    const std::string label = tr("Color Model:");
    text(label, 0, S + 15.32, 12, t.text);
    const double w = measure(label, 12);
    const gfx::Rect band{w + 8, S, 536, S + 22};
    fill_round_rect(band, 5, t.field_background);
    for (int i = 0; i < int(models.size()); ++i) {
      const gfx::Rect seg = model_segment_rect(i);
      const bool current = std::uint32_t(i) == model;
      if (current)
        fill_round_rect(seg, 5, t.accent);
      else if (i > 0)
        fill_rect(gfx::Rect{seg.x0, S + 4, seg.x0 + 1, S + 18}, t.border);
      text(tr(models[std::size_t(i)]), (seg.x0 + seg.x1) / 2, S + 15.32, 12, current ? 0xFFFFFFFFu : t.text,
           kAlignCentre);
    }
    stroke_round_rect(band, 5, t.border, 1);
    draw_hairline(0, S + 30, 536, t.border);
  }
  if (show_name) {
    text(tr("Swatch Name:"), 0, S + M + 13.32, 12, t.text);
    paint_field(t, kFieldName);
  }
  if (show_cmyk_check) {
    const double y0 = S + M + N;
    const gfx::Rect box{0, y0 + 2.5, 13, y0 + 15.5};
    fill_round_rect(box, 3, cmyk_check ? t.accent : t.field_background);
    stroke_round_rect(box, 3, t.border, 1);
    if (cmyk_check && canvas) {
      gfx::Path tick;
      tick.move_to(3 * scale, (y0 + 9.5) * scale);
      tick.line_to(5.5 * scale, (y0 + 12) * scale);
      tick.line_to(10 * scale, (y0 + 6) * scale);
      canvas->draw_path(tick, gfx::Paint::stroked(color4(0xFFFFFFFFu), 1.6 * scale));
    }
    text(tr("CMYK swatch (screen preview is a simulation)"), 19, y0 + 12.96, 11, t.text);
  }
  if (show_opacity && canvas) {
    const double y0 = S + M + N + C;
    text(tr("Opacity"), 0, y0 + 13.32, 12, t.text);
    const gfx::Rect track = opacity_track_rect();
    const double x0 = track.x0, x1 = track.x1;
    {
      gfx::AutoRestore clip(*canvas);
      canvas->clip_path(round_rect_path(track, 4, scale), gfx::ClipOp::Intersect, true);
      fill_rect(track, 0xFFFFFFFFu);
      for (int col = 0; x0 + 4 * col < x1; ++col)
        for (int row = 0; row < 2; ++row)
          if ((col + row) % 2 == 1)
            fill_rect(gfx::Rect::xywh(x0 + 4 * col, track.y0 + 4 * row, 4, 4), 0xFFCCCCCCu);
      const std::uint32_t rgb = rgb_to_argb(current_rgb()) & 0x00FFFFFFu;
      const double slice = (x1 - x0) / 32;
      for (int i = 0; i < 32; ++i) {
        const std::uint32_t alpha = std::uint32_t(std::clamp(round_half_away((i + 0.5) / 32 * 255), 0, 255));
        fill_rect(gfx::Rect::xywh(x0 + i * slice, track.y0, slice + 0.5, track.height()), rgb | (alpha << 24));
      }
    }
    stroke_round_rect(track, 4, t.border, 1);
    const double tx = x0 + (x1 - x0) * std::clamp(opacity, 0.0, 1.0), ty = (track.y0 + track.y1) / 2;
    draw_circle(tx, ty, 6, 0xFFFFFFFFu);
    draw_circle(tx, ty, 6, 0xFF808080u, 1);
    text(std::to_string(round_half_away(opacity * 100)) + "%", 536, y0 + 12.96, 11, t.text, kAlignRight);
  }
}

void Dialog::paint_tab_bar(const Theme& t) {
  const double R = rows_height();
  fill_round_rect(gfx::Rect{0, R, 536, R + 28}, 8, t.field_background);
  static const char* const kLabels[7] = {"Classic", "Picker", "LCH Studio", "Harmonies", "Universe", "Shades", "Libraries"};
  for (int i = 0; i < 7; ++i) {
    const gfx::Rect cell{3.0 + 76 * i, R + 3, 77.0 + 76 * i, R + 25};
    if (i == tab) fill_round_rect(cell, 6, scale_alpha(t.accent, t.dark ? 0.45 : 0.25));
    text(tr(kLabels[i]), (cell.x0 + cell.x1) / 2, R + 17.96, 11, t.text, kAlignCentre, false, i == tab);
  }
}

void Dialog::paint_value_panel(const Theme& t) {
  const double T = header_height();
  fill_rect(gfx::Rect{314, T, 370, T + 40}, rgb_to_argb(current_rgb()));
  fill_rect(gfx::Rect{370, T, 402, T + 40}, rgb_to_argb(previous));
  stroke_round_rect(gfx::Rect{314, T, 402, T + 40}, 0, t.border, 1);
  text(tr("New"), 410, T + 17, 10, t.secondary_text);
  text(tr(previous_caption), 410, T + 32, 10, t.secondary_text);
  text("HSB", 334, T + 57, 9, t.secondary_text);
  text("Lab", 430, T + 57, 9, t.secondary_text);
  text("RGB", 334, T + 149, 9, t.secondary_text);
  text("CMYK", 430, T + 149, 9, t.secondary_text);
  draw_hairline(314, T + 134, 96, t.border);
  draw_hairline(410, T + 134, 96, t.border);
  draw_hairline(314, T + 226, 96, t.border);
  static const char* const kLabels[14] = {"H:", "S:", "B:", "R:", "G:", "B:", "L:", "a:", "b:", "C:", "M:", "Y:", "K:", "#"};
  for (int i = 0; i <= kFieldHex; ++i) {
    const gfx::Rect r = value_field_rect(i);
    text(kLabels[i], r.x0 - 4, r.y0 + 12.96, 11, i == kFieldHex ? t.secondary_text : t.text, kAlignRight);
    const char* unit = i == 0 ? "\xC2\xB0" : (i == 1 || i == 2 || (i >= 9 && i <= 12)) ? "%" : nullptr;
    if (unit) text(unit, r.x1 + 4, r.y0 + 12.6, 10, t.secondary_text);
    paint_field(t, i);
  }
}

void Dialog::paint_swatch_strips(const Theme& t) {
  if (!canvas) return;
  const double y0 = header_height() + 297;
  struct Column {
    double x0;
    const std::vector<std::uint32_t>* list;
    const char* title;
    const char* empty;
  };
  const Column columns[2] = {
      {0, &recent, "Recent", "Colours confirmed with OK appear here"},
      {277, &document_colors, "From document \xC2\xB7 objects and bitmaps", document_colors_note()}};
  for (const Column& c : columns) {
    gfx::AutoRestore clip(*canvas);
    canvas->clip_rect(gfx::Rect{c.x0 * scale, y0 * scale, (c.x0 + 259) * scale, (y0 + 54) * scale});
    text(tr(c.title), c.x0, y0 + 10, 10, t.secondary_text);
    if (c.list->empty()) {
      text(tr(c.empty), c.x0, y0 + 28, 10, scale_alpha(t.secondary_text, 0.7));
      continue;
    }
    for (std::size_t k = 0; k < std::min<std::size_t>(c.list->size(), 24); ++k) {
      const gfx::Rect r = gfx::Rect::xywh(c.x0 + double(k % 12) * (263.0 / 12), y0 + 18 + 20.0 * double(k / 12),
                                          263.0 / 12 - 4, 16);
      fill_round_rect(r, 3, (*c.list)[k] | 0xFF000000u);
      stroke_round_rect_px(r, 3, t.border, std::max(1.0, 0.5 * scale));
    }
  }
}

}  // namespace colorpick
