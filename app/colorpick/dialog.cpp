// The picker's state, hit test, pointer dispatch, notifications, the commit of a value field and
// the top-level paint.
#include "app/colorpick/dialog.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/gfx/paint.h"

namespace colorpick {

namespace {

// Twelve cells share 263 units, and hit_test makes each 4 narrower than its share; the second
// strip starts at 277, so its last cell ends at 277 + 263 - 4 = 536, the right edge of the
// hairlines and buttons.
constexpr double kStripCell = 263.0 / 12.0;

bool is_push_button(std::int32_t code) {
  return code == kHitAddToSwatches || code == kHitImportAse || code == kHitOk || code == kHitCancel;
}

bool is_drag_code(std::int32_t code) {
  switch (code) {
    case kHitClassicField:
    case kHitClassicSlider:
    case kHitPickerHueRing:
    case kHitPickerSquare:
    case kHitLchWheel:
    case kHitLchLightness:
    case kHitSliderRow:
    case kHitOpacity:
      return true;
    default:
      return false;
  }
}

// The longest leading decimal number: an optional minus, digits, an optional point with digits.
bool leading_decimal(const std::string& text, double* out) {
  std::size_t i = 0;
  std::string token;
  if (i < text.size() && text[i] == '-') token += text[i++];
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') token += text[i++], ++digits;
  if (i < text.size() && text[i] == '.') {
    std::string fraction;
    std::size_t j = i + 1;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') fraction += text[j++];
    // A point counts only with digits after it: 12. reads as 12, and .5 becomes 0.5.
    if (!fraction.empty()) {
      token += (digits == 0 ? "0." : ".") + fraction;
      digits += fraction.size();
    }
  }
  if (digits == 0) return false;
  double v = 0;
  // from_chars ignores the locale, so the point is the separator whatever the system uses;
  // commit_field_edit has already turned commas into points. Overflow returns false and leaves the
  // output untouched.
  const auto r = std::from_chars(token.data(), token.data() + token.size(), v);
  if (r.ec != std::errc() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

}  // namespace

Theme Theme::light(std::uint32_t accent) {
  Theme t;
  if (accent) t.accent = accent;
  return t;
}

Theme Theme::dark_theme(std::uint32_t accent) {
  Theme t;
  t.background = 0xFF2B2B2Bu;
  t.text = 0xFFE8E8E8u;
  t.secondary_text = 0xFF9A9A9Au;
  t.border = 0xFF505050u;
  t.field_background = 0xFF1E1E1Eu;
  t.accent = accent ? accent : 0xFF0A84FFu;
  t.dark = true;
  return t;
}

// Limits for a typed number, which commit_field_edit clamps to. Fields with no case of their own
// get 0..100; a 200 typed into field 8 goes on as 127.
void field_range(int field, double* lo, double* hi) {
  double a = 0, b = 100;
  if (field == 0 || field == 16)
    b = 360;
  else if (field >= 3 && field <= 5)
    b = 255;
  else if (field == 7 || field == 8)
    a = -128, b = 127;
  else if (field == 15)
    b = 132;
  *lo = a;
  *hi = b;
}

Dialog::Dialog(Host& host_, const DialogRequest& request, DialogCallbacks* callbacks_)
    : host(host_), callbacks(callbacks_) {
  show_buttons = request.show_buttons;
  subtitle = request.subtitle;
  previous_caption = request.previous_caption;
  show_name = request.show_name;
  name_suggester = request.name_suggester;
  show_cmyk_check = request.show_cmyk_check;
  show_opacity = request.show_opacity;
  models = request.models;
  model = request.model;
  name = request.name;
  cmyk_check = request.cmyk_check;
  name_edited = false;
  if (show_name && name_suggester && name.empty()) suggest_name();
  previous = argb_to_rgb(request.color);
  rgb_to_hsv(previous, &hue, &saturation, &value);
  has_cmyk = request.cmyk != nullptr;
  // request.cmyk must point to four values here; they are copied into the dialog's own array.
  if (has_cmyk) std::copy(request.cmyk, request.cmyk + 4, cmyk.begin());
  has_lab = false;
  opacity = double(request.color >> 24) / 255.0;
  // Comes after the colour and inks are set, since the suggestion is made from both.
  suggest_name();
  refresh_swatch_strips();
}

// -- Layout

double Dialog::rows_height() const {
  return subtitle_height() + model_row_height() + name_row_height() + check_row_height() + opacity_row_height();
}

double Dialog::header_height() const { return rows_height() + 28 + 8; }

// Below the header, the second swatch row ends at 315 + 20 + 16 = 351 and the buttons at 368 + 22
// = 390. The final 24 is the 12-unit margin of paint_window on both sides.
double Dialog::client_height() const { return header_height() + (show_buttons ? 390 : 351) + 24; }

// -- Colour

std::uint32_t Dialog::current_argb() const {
  std::uint32_t argb = rgb_to_argb(current_rgb());
  if (show_opacity) {
    const int alpha = std::clamp(round_half_away(std::clamp(opacity, 0.0, 1.0) * 255), 0, 255);
    argb = (argb & 0x00FFFFFFu) | (std::uint32_t(alpha) << 24);
  }
  return argb;
}

Cmyk Dialog::current_cmyk() const {
  // Inks given with the colour win over derived ones: several mixes lead to the same RGB, so
  // rgb_to_cmyk can't recover the original.
  if (has_cmyk) return Cmyk{cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
  return rgb_to_cmyk(current_rgb());
}

Lab Dialog::current_lab() const {
  // Lab values outside sRGB are clipped on the way to RGB and couldn't be read back from it, so
  // exact ones are preferred.
  if (has_lab) return Lab{lab[0], lab[1], lab[2]};
  return rgb_to_lab(current_rgb());
}

Lch Dialog::current_lch() const { return lab_to_lch(current_lab()); }

void Dialog::take_hsv(const Rgb& c) {
  double h = 0, s = 0, v = 0;
  rgb_to_hsv(c, &h, &s, &v);
  // Greys and black have no hue, and rgb_to_hsv reports 0 for them. Keeping the old value means
  // that a blue set to grey still remembers hue 240 instead of jumping to the 0 of red.
  if (s > 0 && v > 0) hue = h;
  saturation = s;
  value = v;
}

// cmyk_percent is null or four values. The colour state is replaced in full before notify_changed
// runs, because the name suggestion and the preview read it; old Lab values would otherwise
// outlive the colour they described.
void Dialog::set_rgb(const Rgb& c, const double* cmyk_percent) {
  take_hsv(c);
  has_cmyk = cmyk_percent != nullptr;
  if (has_cmyk) std::copy(cmyk_percent, cmyk_percent + 4, cmyk.begin());
  has_lab = false;
  notify_changed();
}

void Dialog::repaint() {
  if (callbacks && callbacks->repaint) callbacks->repaint();
}

void Dialog::preview(std::uint32_t argb, Phase phase) {
  if (callbacks && callbacks->preview) callbacks->preview(argb, phase);
}

void Dialog::notify_changed() {
  Phase phase = Phase::Set;
  // Outside a drag each change is a Set. In a drag the first change is DragBegin and later ones
  // DragMove, and on_pointer_up sends DragEnd only when drag_emitted is set, so a press that
  // changes nothing sends none of the three.
  if (dragging) {
    phase = drag_emitted ? Phase::DragMove : Phase::DragBegin;
    drag_emitted = true;
  }
  suggest_name();
  preview(current_argb(), phase);
  repaint();
}

void Dialog::suggest_name() {
  // A name the user typed is left alone; commit_field_edit resets name_edited when the name is
  // emptied, which starts suggestions again.
  if (!show_name || !name_suggester || name_edited) return;
  const std::uint32_t argb = rgb_to_argb(current_rgb());
  name = name_suggester(argb, has_cmyk ? cmyk.data() : nullptr);
  // With the name field open, its edit buffer has to follow, or committing it would bring the old
  // name back.
  if (editing_field == kFieldName) {
    edit_text = name;
    edit_replace = true;
  }
}

void Dialog::refresh_swatch_strips() {
  recent = host.load_recent_colors();
  if (recent.size() > 12) recent.resize(12);
  document_colors.clear();
  auto add = [this](const std::vector<std::uint32_t>& list) {
    for (std::uint32_t c : list) {
      // Alpha is forced to FF before the comparison, so 0x80FF0000 and 0xFFFF0000 fill one cell.
      // The first occurrence sets the order, document colours ahead of the extra ones.
      c |= 0xFF000000u;
      if (std::find(document_colors.begin(), document_colors.end(), c) == document_colors.end())
        document_colors.push_back(c);
    }
  };
  add(host.document_colors());
  document_colors_pending = host.document_colors_pending();
  add(host.extra_colors());
  if (document_colors.size() > 24) document_colors.resize(24);
}

const char* Dialog::document_colors_note() const {
  return document_colors_pending ? "Reading this document\xE2\x80\x99s colour space\xE2\x80\xA6"
                                 : "No colours in the document yet";
}

bool Dialog::refresh_document_colors() {
  if (!document_colors_pending) return false;
  refresh_swatch_strips();
  repaint();
  return true;
}

namespace {

std::vector<Dialog*>& shown_dialogs() {
  static std::vector<Dialog*> shown;
  return shown;
}

}  // namespace

// Registers the dialog for as long as this object lives. The list holds plain pointers, so the
// object must be destroyed before the dialog is.
ShownDialog::ShownDialog(Dialog& dialog) : dialog_(dialog) { shown_dialogs().push_back(&dialog); }

ShownDialog::~ShownDialog() {
  auto& shown = shown_dialogs();
  shown.erase(std::remove(shown.begin(), shown.end(), &dialog_), shown.end());
}

void document_changed() {
  // Walks a copy: refresh_document_colors runs the repaint callback, and a dialog shown or closed
  // from there would change the list under the loop.
  const std::vector<Dialog*> shown = shown_dialogs();
  for (Dialog* d : shown) d->refresh_document_colors();
}

void Dialog::remember_recent() {
  const std::uint32_t c = rgb_to_argb(current_rgb());
  // Reads the host's stored list again rather than recent, which is only as new as the last
  // refresh. A colour already in it moves to the front; a thirteenth drops off the end.
  std::vector<std::uint32_t> list = host.load_recent_colors();
  list.erase(std::remove(list.begin(), list.end(), c), list.end());
  list.insert(list.begin(), c);
  if (list.size() > 12) list.resize(12);
  host.save_recent_colors(list);
}

void Dialog::set_color_from_strip(std::uint32_t argb) { set_rgb(argb_to_rgb(argb), nullptr); }

// -- Hit test

Hit Dialog::hit_test(double x, double y) {
  // Rectangles are tried in a fixed order and the first match wins, so the tab content at the end
  // gets only points nothing else claimed. Coordinates are unscaled dialog units.
  for (int i = 0; i < int(models.size()); ++i)
    if (rect_holds(model_segment_rect(i), x, y)) return Hit{kHitColorModel, i};
  const double rows_top = subtitle_height() + model_row_height() + name_row_height();
  if (show_cmyk_check) {
    const double w = measure(tr("CMYK swatch (screen preview is a simulation)"), 11) + 19;
    if (rect_holds(gfx::Rect{0, rows_top, w, rows_top + 18}, x, y)) return Hit{kHitCmykSwatchCheck, -1};
  }
  if (show_opacity) {
    const gfx::Rect track = opacity_track_rect();
    const double top = rows_top + check_row_height();
    // Reaches 6 units past the track on both sides, which makes 0 and 100 percent easy to hit;
    // on_drag clamps the overshoot.
    if (rect_holds(gfx::Rect{track.x0 - 6, top, track.x1 + 6, top + 18}, x, y)) return Hit{kHitOpacity, -1};
  }
  for (int i = 0; i < kFieldCount; ++i) {
    const gfx::Rect r = field_rect(i);
    if (!r.is_empty() && rect_holds(r, x, y)) return Hit{kHitValueField, i};
  }
  const double R = rows_height(), H = header_height();
  for (int i = 0; i < 7; ++i)
    if (rect_holds(gfx::Rect{3.0 + 76 * i, R + 3, 77.0 + 76 * i, R + 25}, x, y)) return Hit{kHitTab, i};
  if (show_buttons) {
    if (rect_holds(ok_rect(), x, y)) return Hit{kHitOk, -1};
    if (rect_holds(cancel_rect(), x, y)) return Hit{kHitCancel, -1};
  }
  auto strip = [&](const std::vector<std::uint32_t>& list, double x0) {
    for (int i = 0; i < int(std::min<std::size_t>(list.size(), 24)); ++i) {
      const double cx = x0 + kStripCell * (i % 12), cy = H + 315 + 20 * (i / 12);
      if (rect_holds(gfx::Rect{cx, cy, cx + kStripCell - 4, cy + 16}, x, y)) return i;
    }
    return -1;
  };
  if (int i = strip(recent, 0); i >= 0) return Hit{kHitRecentColor, i};
  if (int i = strip(document_colors, 277); i >= 0) return Hit{kHitDocumentColor, i};
  if (x >= 0 && x < 300 && y >= H && y < H + 280) return hit_tab_content(x, y);
  return Hit{};
}

// -- Pointer

bool Dialog::on_pointer_down(double x, double y) {
  const Hit hit = hit_test(x, y);
  if (hit.code != kHitValueField || hit.index != editing_field) {
    // Commits before the press acts, while editing_field still names the field being left;
    // otherwise the typed text would be lost or applied to the wrong field. A press in the field
    // already being edited leaves the edit alone.
    if (edit_dirty) commit_field_edit();
    if (hit.code != kHitValueField) editing_field = -1;
  }
  hover_code = hit.code;
  const int index = hit.index;
  switch (hit.code) {
    case kHitTab:
      if (index != tab) {
        tab = index;
        if (tab == kTabLibraries) ensure_libraries();
      }
      repaint();
      return false;
    case kHitClassicMode:
      classic_mode = index;
      repaint();
      return false;
    case kHitHarmonyRule:
      harmony_rule = index;
      repaint();
      return false;
    case kHitHarmonyColor: {
      const std::vector<Rgb> colors = harmony_colors(current_rgb(), harmony_rule);
      if (index >= 0 && index < int(colors.size())) set_rgb(colors[std::size_t(index)], nullptr);
      return false;
    }
    case kHitAddToSwatches:
    case kHitImportAse:
    case kHitOk:
    case kHitCancel:
      // Only arms the button; on_pointer_up runs it. True tells the caller that the press
      // continues in later move and release events, as with drags.
      pressed_code = hit.code;
      repaint();
      return true;
    case kHitUniverseCell:
      // Twelve hues per row, each further row darker: index 25 is row 2, column 1, so hue 30 and
      // lightness 0.92 - 0.16 = 0.76.
      set_rgb(hsl_to_rgb(30.0 * (index % 12), 0.62, 0.92 - 0.08 * (index / 12)), nullptr);
      repaint();
      return false;
    case kHitShadeSteps:
      shade_steps = 6 + 2 * std::clamp(index, 0, 3);
      repaint();
      return false;
    case kHitShadeCell: {
      // The index packs two numbers: 203 is row 2, cell 3.
      const std::vector<Rgb> row = shade_row(index / 100);
      const int i = index % 100;
      if (i >= 0 && i < int(row.size())) set_rgb(row[std::size_t(i)], nullptr);
      return false;
    }
    case kHitLibraryChip:
      if (index >= 0 && index < int(libraries.size())) {
        library_id = libraries[std::size_t(index)].id;
        library_scroll = 0;
        repaint();
      }
      return false;
    case kHitLibrarySwatch: {
      const std::vector<const Swatch*> visible = visible_swatches();
      Rgb c;
      if (index >= 0 && index < int(visible.size()) && parse_hex(visible[std::size_t(index)]->hex, &c)) {
        const Swatch& s = *visible[std::size_t(index)];
        const double values[4] = {s.c, s.m, s.y, s.k};
        // Ink swatches pass their own percentages along, so current_cmyk returns those rather than
        // values derived from the hex colour.
        set_rgb(c, s.is_cmyk ? values : nullptr);
        repaint();
      }
      return false;
    }
    case kHitRecentColor:
      if (index >= 0 && index < int(recent.size())) set_color_from_strip(recent[std::size_t(index)]);
      return false;
    case kHitDocumentColor:
      if (index >= 0 && index < int(document_colors.size())) set_color_from_strip(document_colors[std::size_t(index)]);
      return false;
    case kHitValueField:
      if (index != editing_field) focus_field(index);
      return false;
    case kHitColorModel:
      if (index != std::int32_t(model)) {
        switch_model = index;
        if (callbacks && callbacks->close_with_model) callbacks->close_with_model(index);
      }
      return false;
    case kHitCmykSwatchCheck:
      cmyk_check = !cmyk_check;
      repaint();
      return false;
    default:
      break;
  }
  if (is_drag_code(hit.code)) {
    pressed_code = hit.code;
    pressed_index = index;
    // Set before on_drag, because notify_changed picks the phase from these flags. The press
    // itself already applies the value under the pointer.
    dragging = true;
    drag_emitted = false;
    on_drag(hit.code, index, x, y);
    return true;
  }
  repaint();
  return false;
}

void Dialog::on_drag(std::int32_t code, std::int32_t index, double x, double y) {
  if (code == kHitOpacity) {
    const gfx::Rect track = opacity_track_rect();
    const double t = std::clamp((x - track.x0) / std::max(track.x1 - track.x0, 1.0), 0.0, 1.0);
    const int now = round_half_away(t * 100);
    // Compares whole percents, so small movements send no notification: an opacity of 128/255
    // counts as 50, and t = 0.504 leaves it untouched.
    if (now != round_half_away(opacity * 100)) {
      opacity = now / 100.0;
      notify_changed();
    }
    return;
  }
  drag_geometric(code, index, x, y);
}

void Dialog::on_pointer_move(double x, double y) {
  if (dragging) {
    // Uses the pressed code, not a new hit test, so a drag goes on when the pointer leaves its
    // control.
    on_drag(pressed_code, pressed_index, x, y);
    return;
  }
  if (!is_push_button(pressed_code)) return;
  // hover_code drops to 0 off the armed button and returns on it; paint shows OK or Cancel as
  // pressed only while both codes agree.
  const std::int32_t now = hit_test(x, y).code == pressed_code ? pressed_code : 0;
  if (now != hover_code) {
    hover_code = now;
    repaint();
  }
}

void Dialog::on_pointer_up(double x, double y) {
  const std::int32_t code = pressed_code;
  // Cleared before anything else, so that a callback or file chooser started below finds no press
  // in progress.
  pressed_code = 0;
  if (dragging) {
    dragging = false;
    if (drag_emitted) preview(current_argb(), Phase::DragEnd);
    drag_emitted = false;
    repaint();
    return;
  }
  if (!is_push_button(code)) return;
  const Hit hit = hit_test(x, y);
  hover_code = 0;
  repaint();
  if (hit.code != code) return;
  switch (code) {
    case kHitOk:
      accept();
      break;
    case kHitCancel:
      cancel();
      break;
    case kHitAddToSwatches: {
      std::vector<std::uint32_t> colors;
      for (const Rgb& c : harmony_colors(current_rgb(), harmony_rule)) colors.push_back(rgb_to_argb(c));
      host.add_swatch(colors);
      refresh_swatch_strips();
      repaint();
      break;
    }
    case kHitImportAse: {
      if (callbacks && callbacks->release_capture) callbacks->release_capture();
      velowinui::Surface none;
      const std::string id = host.choose_ase_file(callbacks && callbacks->window ? *callbacks->window : none);
      if (!id.empty()) {
        // Forces a reload, so that the list is read afresh before the imported library's id is
        // selected. An empty id leaves the libraries and the selection as they were.
        libraries_loaded = false;
        ensure_libraries();
        library_id = id;
        library_scroll = 0;
      }
      repaint();
      break;
    }
    default:
      break;
  }
}

bool Dialog::on_wheel(double x, double y, double notches) {
  if (tab != kTabLibraries || !(x >= 0 && x < 300)) return false;
  const double top = library_grid_top() + 13 + 8;
  if (!(y >= top && y < header_height() + 280)) return false;
  // One notch moves 48 units, positive ones towards the top: from 100 to 52, then 4, then 0.
  library_scroll = std::max(0.0, library_scroll - notches * 3 * 16);
  repaint();
  return true;
}

void Dialog::accept() {
  // The pending edit must go in first, since remember_recent stores the resulting colour.
  if (edit_dirty) commit_field_edit();
  editing_field = -1;
  remember_recent();
  if (callbacks && callbacks->accept) callbacks->accept();
}

void Dialog::cancel() {
  if (edit_dirty) commit_field_edit();
  editing_field = -1;
  if (callbacks && callbacks->cancel) callbacks->cancel();
}

void Dialog::close() {
  cancel();
  repaint();
}

void Dialog::commit_field_edit() {
  const int f = editing_field;
  if (f < 0 || f == kFieldUniverseSearch || f == kFieldLibrarySearch) return;
  if (f == kFieldName) {
    if (edit_text != name) {
      name_edited = !edit_text.empty();
      name = edit_text;
      edit_original = edit_text;
      if (!name_edited) suggest_name();
    }
  } else if (f == kFieldHex) {
    const std::string hex = normalize_hex(edit_text);
    if (!hex.empty()) apply_hex(hex);
  } else {
    std::string t = trim_blanks(edit_text);
    std::replace(t.begin(), t.end(), ',', '.');
    double x = 0;
    if (!t.empty() && leading_decimal(t, &x)) {
      double lo = 0, hi = 0;
      field_range(f, &lo, &hi);
      set_field_value(f, std::clamp(x, lo, hi));
    }
  }
  // Shows the value now in force, so text that was refused or clamped is replaced.
  reset_edit_text(field_text(f));
}

// -- Painting

gfx::Color4f color4(std::uint32_t argb) {
  return gfx::Color4f{float((argb >> 16) & 0xFF) / 255.f, float((argb >> 8) & 0xFF) / 255.f, float(argb & 0xFF) / 255.f,
                      float(argb >> 24) / 255.f};
}

gfx::Path round_rect_path(const gfx::Rect& r, double radius, double s) {
  gfx::Path p;
  const double x0 = r.x0 * s, y0 = r.y0 * s, x1 = r.x1 * s, y1 = r.y1 * s;
  // At most half of the shorter side, so corners don't overlap: radius 5 in a box 8 high becomes 4
  // at scale 1.
  const double rad = std::min({radius * s, (x1 - x0) / 2, (y1 - y0) / 2});
  if (!(x1 > x0 && y1 > y0)) return p;
  if (rad <= 0) {
    p.add_rect(gfx::Rect{x0, y0, x1, y1});
    return p;
  }
  const double k = rad * 0.5522847498;
  p.move_to(x0 + rad, y0);
  p.line_to(x1 - rad, y0);
  p.cubic_to(x1 - rad + k, y0, x1, y0 + rad - k, x1, y0 + rad);
  p.line_to(x1, y1 - rad);
  p.cubic_to(x1, y1 - rad + k, x1 - rad + k, y1, x1 - rad, y1);
  p.line_to(x0 + rad, y1);
  p.cubic_to(x0 + rad - k, y1, x0, y1 - rad + k, x0, y1 - rad);
  p.line_to(x0, y0 + rad);
  p.cubic_to(x0, y0 + rad - k, x0 + rad - k, y0, x0 + rad, y0);
  p.close();
  return p;
}

void Dialog::fill_rect(const gfx::Rect& r, std::uint32_t color) {
  // canvas is set only while paint runs; outside it the drawing helpers do nothing.
  if (!canvas) return;
  canvas->draw_rect(gfx::Rect{r.x0 * scale, r.y0 * scale, r.x1 * scale, r.y1 * scale}, gfx::Paint::fill(color4(color)));
}

void Dialog::fill_round_rect(const gfx::Rect& r, double radius, std::uint32_t color) {
  if (!canvas) return;
  canvas->draw_path(round_rect_path(r, radius, scale), gfx::Paint::fill(color4(color)));
}

void Dialog::stroke_round_rect_px(const gfx::Rect& r, double radius, std::uint32_t color, double device_width) {
  if (!canvas) return;
  canvas->draw_path(round_rect_path(r, radius, scale), gfx::Paint::stroked(color4(color), device_width));
}

void Dialog::stroke_round_rect(const gfx::Rect& r, double radius, std::uint32_t color, double width) {
  // Never thinner than one device pixel: 0.5 is 1 pixel at scale 1 and 1.5 at scale 3.
  stroke_round_rect_px(r, radius, color, std::max(1.0, width * scale));
}

void Dialog::draw_circle(double cx, double cy, double radius, std::uint32_t color, double stroke_width) {
  if (!canvas || !(radius > 0)) return;
  const gfx::Rect r{(cx - radius) * scale, (cy - radius) * scale, (cx + radius) * scale, (cy + radius) * scale};
  if (stroke_width > 0)
    canvas->draw_oval(r, gfx::Paint::stroked(color4(color), stroke_width * scale));
  else
    canvas->draw_oval(r, gfx::Paint::fill(color4(color)));
}

void Dialog::draw_hairline(double x, double y, double width, std::uint32_t color) {
  if (!canvas) return;
  // Snapped to a pixel row and drawn without antialiasing, so the line's top edge doesn't blur
  // over two rows.
  const double y0 = std::floor(y * scale);
  gfx::Paint p = gfx::Paint::fill(color4(color));
  p.antialias = false;
  canvas->draw_rect(gfx::Rect{x * scale, y0, (x + width) * scale, y0 + std::max(scale, 1.0)}, p);
}

void Dialog::text(const std::string& s, double x, double y, double size, std::uint32_t color, int align, bool fixed,
                  bool semibold) {
  if (!canvas || s.empty()) return;
  host.draw_text(*canvas, s, x, y, size, scale, color, align, fixed, semibold);
}

double Dialog::measure(const std::string& s, double size, bool fixed, bool semibold) {
  return s.empty() ? 0 : host.measure_text(s, size, fixed, semibold);
}

gfx::Rect Dialog::ok_rect() {
  // Grows leftwards from 536 with the translated label, but is at least 70 wide. hit_test and
  // paint both take the rectangle from here, so they agree.
  const double w = std::max(measure(tr("OK"), 13) + 28, 70.0), top = header_height() + 368;
  return gfx::Rect{536 - w, top, 536, top + 22};
}

gfx::Rect Dialog::cancel_rect() {
  // Placed from the OK button, so a long OK label pushes this one left.
  const double right = ok_rect().x0 - 8;
  const double w = std::max(measure(tr("Cancel"), 13) + 28, 70.0), top = header_height() + 368;
  return gfx::Rect{right - w, top, right, top + 22};
}

void Dialog::draw_button(const Theme& t, const gfx::Rect& r, const std::string& label, bool primary, bool pressed) {
  std::uint32_t fill = primary ? t.accent : t.field_background;
  if (pressed) {
    // Darkens each colour channel to 85 percent, truncated, so 255 becomes 216; alpha is kept.
    auto dim = [](std::uint32_t c, int shift) { return std::uint32_t(double((c >> shift) & 0xFF) * 0.85) << shift; };
    fill = (fill & 0xFF000000u) | dim(fill, 16) | dim(fill, 8) | dim(fill, 0);
  }
  fill_round_rect(r, 5, fill);
  stroke_round_rect(r, 5, primary ? t.accent : t.border, 0.5);
  text(label, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2 + 4.68, 13, primary ? 0xFFFFFFFFu : t.text, kAlignCentre);
}

void Dialog::paint(gfx::Canvas& target, double s) {
  // The helpers draw through these two members, so both are set before any painting, and canvas is
  // cleared at the end because the target belongs to the caller.
  canvas = &target;
  scale = s;
  const Theme t = host.theme();
  paint_header(t);
  paint_tab_bar(t);
  const double H = header_height();
  {
    gfx::AutoRestore clip(target);
    // Keeps scrolled or oversized tab content out of the value panel and strips; hit_test sends
    // the same 300 by 280 area to the tab. The clip ends with this block.
    target.clip_rect(gfx::Rect{0, H * scale, 300 * scale, (H + 280) * scale});
    switch (tab) {
      case kTabClassic: paint_classic(t); break;
      case kTabPicker: paint_picker(t); break;
      case kTabLch: paint_lch_studio(t); break;
      case kTabHarmonies: paint_harmonies(t); break;
      case kTabUniverse: paint_universe(t); break;
      case kTabShades: paint_shades(t); break;
      case kTabLibraries: paint_libraries(t); break;
      default: break;
    }
  }
  paint_value_panel(t);
  draw_hairline(0, H + 288, 536, t.border);
  paint_swatch_strips(t);
  if (show_buttons) {
    draw_hairline(0, H + 359, 536, t.border);
    draw_button(t, cancel_rect(), tr("Cancel"), false, pressed_code == kHitCancel && hover_code == kHitCancel);
    draw_button(t, ok_rect(), tr("OK"), true, pressed_code == kHitOk && hover_code == kHitOk);
  }
  canvas = nullptr;
}

void paint_window(Dialog& dialog, gfx::Canvas& canvas, double scale) {
  canvas.clear(color4(dialog.host.theme().background));
  gfx::AutoRestore origin(canvas);
  canvas.translate(12 * scale, 12 * scale);
  dialog.paint(canvas, scale);
}

}  // namespace colorpick
