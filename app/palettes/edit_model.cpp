// The edit palette's model: the palette object, the markups read from the host, the display mode,
// the markup restyles, the page-object paint, the deferred slider commits and the colour picker.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

#include "app/dialogs/file_dialog.h"
#include "host/document_host.h"
#include "app/palettes/annotations_palette.h"
#include "app/palettes/edit_format.h"
#include "app/palettes/edit_palette.h"
#include "app/palettes/kit.h"
#include "foundation/json.h"
#include "foundation/seams.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Markups are read from the document host as JSON into a list, one of them is selected by object
// number, and edits go back to the host as restyles or as paint for the page selection. A markup
// restyle ends in refresh, which rereads the list, so the palette shows what the host holds and
// not what was asked for. Slider moves wait behind a timer before they become restyles, and the
// colour picker also opens from a timer and sends its result down the same two routes.
constexpr Rgb3 kEditPresets[4] = {{0.78, 0.24, 0.19}, {0, 0, 0}, {0.18, 0.49, 0.30}, {0.90, 0.69, 0.20}};

enum EditGroup { kEditColor, kEditInterior, kEditNoInterior, kEditDash, kEditOpacity, kEditWidth };

// A colour array: at least three items, the first three numbers.
bool edit_read_color(const velowin::JsonValue* v, Rgb3* out) {
  if (!v || !v->is_array() || v->items.size() < 3) return false;
  // All three items are checked before any is written, so a bad array leaves *out as it was.
  // parse_markups relies on this to keep a markup's default colour.
  for (int i = 0; i < 3; ++i)
    if (!v->items[std::size_t(i)].is_number()) return false;
  for (int i = 0; i < 3; ++i) (*out)[std::size_t(i)] = v->items[std::size_t(i)].number;
  return true;
}

// NaN and both infinities give lo, even positive infinity; std::clamp alone would let NaN through.
double edit_clamp(double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

std::uint64_t edit_steady_ms() {
  return std::uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace

const Rgb3* edit_preset_colors() { return kEditPresets; }

std::uint32_t rgb_to_argb(const Rgb3& rgb) {
  std::uint32_t out = 0xFF000000u;
  // Red lands in bits 16 to 23, green in 8 to 15, blue in 0 to 7: {0.78, 0.24, 0.19} becomes bytes
  // 199, 61, 48 and so 0xFFC73D30.
  for (int i = 0; i < 3; ++i) {
    const long long byte = std::clamp(round_half_away(edit_clamp(rgb[std::size_t(i)], 0, 1) * 255.0), 0LL, 255LL);
    out |= std::uint32_t(byte) << (16 - 8 * i);
  }
  return out;
}

// -- Markups

std::string EditPalette::Markup::label() const {
  if (kind == "ink") return tr("Pencil");
  if (kind == "square") return tr("Rectangle");
  if (kind == "circle") return tr("Ellipse");
  if (kind == "line") return tr("Line");
  if (kind.empty()) return std::string();
  std::string out = kind;
  out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

bool EditPalette::Markup::fillable() const { return kind == "square" || kind == "circle"; }

// The match is exact: no dash gives 0, {4, 2} gives 1, {1, 2} gives 2, and any other pattern, such
// as {3, 3}, gives -1.
int EditPalette::Markup::border_style() const {
  if (dash.empty()) return 0;
  if (dash == std::vector<double>{4, 2}) return 1;
  if (dash == std::vector<double>{1, 2}) return 2;
  return -1;
}

// False means the text is not a JSON array, and out is then empty. A bad element is skipped
// without failing the rest, so true can also come with an empty list.
bool EditPalette::parse_markups(const std::string& json, std::vector<Markup>& out) {
  out.clear();
  velowin::JsonValue root;
  if (!velowin::json_parse(json, &root, nullptr) || !root.is_array()) return false;
  for (const velowin::JsonValue& e : root.items) {
    if (!e.is_object()) continue;
    const velowin::JsonValue* obj = json_get(e, "objNum");
    Markup m;
    m.kind = json_get_string(e, "kind");
    if (!obj || !obj->is_number() || !std::isfinite(obj->number) || m.kind.empty()) continue;
    // Clamped before the cast because converting a double outside the 64-bit range is undefined; a
    // fraction is cut, so 12.9 gives 12.
    m.object = std::int64_t(edit_clamp(std::trunc(obj->number), -9.2e18, 9.2e18));
    if (const velowin::JsonValue* v = json_get(e, "minted"); v && v->is_bool()) m.minted = v->boolean;
    edit_read_color(json_get(e, "color"), &m.color);
    m.has_interior = edit_read_color(json_get(e, "interior"), &m.interior);
    if (const velowin::JsonValue* v = json_get(e, "width"); v && v->is_number()) m.width = v->number;
    if (const velowin::JsonValue* v = json_get(e, "opacity"); v && v->is_number()) m.opacity = v->number;
    if (const velowin::JsonValue* v = json_get(e, "dash"); v && v->is_array())
      for (const velowin::JsonValue& d : v->items)
        if (d.is_number()) m.dash.push_back(d.number);
    out.push_back(std::move(m));
  }
  return true;
}

// -- The palette object

EditPalette::EditPalette() : Palette("edit", "Edit", 300, 420), clock(edit_steady_ms) {
  no_activate = true;
  min_width = 260;
}

// Created on the first call and never deleted, so no destructor runs at exit.
EditPalette* edit_palette() {
  static EditPalette* palette = new EditPalette;
  return palette;
}

// The pointer leads into markups, so it is dead once refresh has refilled the list.
const EditPalette::Markup* EditPalette::selected_markup() const {
  for (const Markup& m : markups)
    if (m.object == selected_object) return &m;
  return nullptr;
}

// The order is the priority: the text tool wins over a page selection, which wins over the page's
// markups. 0 stands for no document and 3 for a page without markups.
int EditPalette::mode() const {
  if (!document_host()->has_document()) return 0;
  const PaletteShellSeams& seams = ui_state();
  if (seams.current_tool && seams.current_tool() == "text") return 1;
  if (seams.has_selection && seams.has_selection()) return 2;
  return markups.empty() ? 3 : 4;
}

void EditPalette::refresh() {
  DocumentHost* host = document_host();
  if (!host->has_document()) {
    markups.clear();
    selected_object = 0;
  } else {
    const PaletteShellSeams& seams = ui_state();
    page = seams.current_page ? std::max(0, seams.current_page()) : 0;
    if (!parse_markups(host->markups_json(page), markups)) markups.clear();
    // The selection is kept by object number across rereads. When that object is gone, as after a
    // page change, the first markup takes over; 0 means none.
    if (markups.empty())
      selected_object = 0;
    else if (!selected_markup())
      selected_object = markups.front().object;
    const DocumentHost::PaintState paint = host->selection_paint();
    page_has_fill = paint.has_fill;
    if (paint.has_fill) page_fill = {paint.fill_red, paint.fill_green, paint.fill_blue};
    page_has_stroke = paint.has_stroke;
    if (paint.has_stroke) page_stroke = {paint.stroke_red, paint.stroke_green, paint.stroke_blue};
    // The slider under the pointer is not reset under it.
    if (drag != 4) {
      page_has_opacity = paint.has_opacity;
      page_opacity = paint.has_opacity ? paint.opacity : 1.0;
    }
  }
  set_content_size(preferred_width(), 420);
  invalidate();
}

double EditPalette::preferred_width() const {
  if (markups.empty()) return 300;
  double m = 0;
  for (const Markup& mk : markups) m = std::max(m, measure_text(mk.label(), 11, 1) + 34);
  // The widest label plus 58 is held between 300 and 560: a label measuring 300 asks for 358, one
  // of 100 stays at 300.
  return std::min(560.0, std::max(300.0, m + 24));
}

// -- Restyles

void EditPalette::restyle(int group, const Rgb3& rgb, double value, const std::vector<double>& dash, bool no_interior) {
  // Only the chosen group's has_ flag is set in the style, which marks the one property being
  // changed. Without a selected markup nothing is sent.
  const Markup* m = selected_markup();
  if (!m) return;
  DocumentHost::MarkupStyle style;
  switch (group) {
    case kEditColor:
      style.has_stroke = true;
      style.stroke_red = rgb[0];
      style.stroke_green = rgb[1];
      style.stroke_blue = rgb[2];
      break;
    case kEditInterior:
    case kEditNoInterior:
      style.has_interior = true;
      style.interior_none = no_interior;
      if (!no_interior) {
        style.interior_red = rgb[0];
        style.interior_green = rgb[1];
        style.interior_blue = rgb[2];
      }
      break;
    case kEditDash:
      style.has_dash = true;
      style.dash = dash;
      break;
    case kEditOpacity:
      style.has_opacity = true;
      style.opacity = edit_clamp(value, 0, 1);
      break;
    default:
      style.has_border_width = true;
      style.border_width = edit_clamp(value, 0, 24);
      break;
  }
  std::string error;
  if (document_host()->restyle_markup(page, int(m->object), style, &error))
    message.clear();
  else
    message = error;
  // Runs after a refusal too, so the controls return to the host's values while message keeps the
  // error. m must not be used past this point.
  refresh();
}

void EditPalette::restyle_stroke_color(const Rgb3& rgb) { restyle(kEditColor, rgb, 0, {}, false); }
void EditPalette::restyle_fill(const Rgb3& rgb) { restyle(kEditInterior, rgb, 0, {}, false); }
void EditPalette::restyle_fill_none() { restyle(kEditNoInterior, {0, 0, 0}, 0, {}, true); }
void EditPalette::restyle_dash(const std::vector<double>& dash) { restyle(kEditDash, {0, 0, 0}, 0, dash, false); }
void EditPalette::restyle_opacity(double value) { restyle(kEditOpacity, {0, 0, 0}, value, {}, false); }
void EditPalette::restyle_width(double value) { restyle(kEditWidth, {0, 0, 0}, value, {}, false); }

void EditPalette::apply_page_color(const Rgb3& rgb, bool stroke) {
  PaintRequest r;
  r.stroke = stroke;
  r.label = tr_string(stroke ? "Stroke Color" : "Fill Color");
  r.space = "DeviceRGB";
  r.comps = {rgb[0], rgb[1], rgb[2]};
  send_page_paint(r, "The document refused that colour on this selection \xE2\x80\x94 nothing was changed.");
}

void EditPalette::apply_page_opacity(double value) {
  PaintRequest r;
  r.label = tr_string("Opacity");
  r.has_alpha = true;
  r.alpha = edit_clamp(value, 0, 1);
  send_page_paint(r, "The document refused that opacity on this selection \xE2\x80\x94 nothing was changed.");
}

// The host's own error text is preferred; refusal is translated and shown only when the host gave
// none.
void EditPalette::send_page_paint(const PaintRequest& request, const char* refusal) {
  std::string error;
  if (document_host()->apply_paint(paint_request_json(request), &error))
    message.clear();
  else
    message = !error.empty() ? error : tr_string(refusal);
  invalidate();
}

// -- Deferred commits

void EditPalette::slider_value(int zone, double x) {
  // The track starts at 12 and is 86 shorter than the palette: at width 300 it spans 214, so x =
  // 119 gives 0.5, a border width of 12. The floor of 1 keeps a very narrow palette from dividing
  // by zero.
  const double v = edit_clamp((x - 12) / std::max(1.0, width - 86), 0, 1);
  const std::uint64_t now = clock ? clock() : edit_steady_ms();
  if (zone == 2) {
    width_value = v * 24;
    width_pending = true;
    // Each move pushes the due time back by 250 ms, so a drag reaches the host once the pointer
    // has rested and not at every step. The 60 ms timer checks for it.
    width_due = now + 250;
  } else {
    opacity_value = v;
    opacity_pending = true;
    opacity_due = now + 250;
  }
  set_timer(2, 60);
}

// Sends waiting slider values without regard to their due times. Each flag is cleared before its
// restyle, so a nested call cannot send the value twice.
void EditPalette::commit_pending_now() {
  if (width_pending) {
    width_pending = false;
    restyle_width(width_value);
  }
  if (opacity_pending) {
    opacity_pending = false;
    restyle_opacity(opacity_value);
  }
  kill_timer(2);
}

void EditPalette::on_timer(int id) {
  // Timer 1 fires once to open the picker; timer 2 repeats until both sliders' values are sent.
  if (id == 1) {
    kill_timer(1);
    open_color_picker();
  } else if (id == 2) {
    const std::uint64_t now = clock ? clock() : edit_steady_ms();
    if (width_pending && now >= width_due) {
      width_pending = false;
      restyle_width(width_value);
    }
    if (opacity_pending && now >= opacity_due) {
      opacity_pending = false;
      restyle_opacity(opacity_value);
    }
    if (!width_pending && !opacity_pending) kill_timer(2);
  }
}

// -- The colour picker

void EditPalette::open_color_picker() {
  const int target = picker_target;
  // Taken and reset first, so a second call finds -1 and opens nothing.
  picker_target = -1;
  if (target < 0) return;
  // The press ends before the picker takes over, as the button's release may never reach this
  // window; a leftover drag would go on following the pointer.
  if (window()) window()->capture(false);
  pressed = false;
  drag = 0;
  const PickColorHook& pick = pick_color_hook();
  std::uint32_t chosen = 0;
  if (!pick || !pick(owner, tr_string("Colour"), picker_color, &chosen)) return;
  // The top byte is ignored, and each channel goes back to 0 to 1: 0xFFC73D30 gives about 0.78,
  // 0.24, 0.19.
  const Rgb3 rgb{((chosen >> 16) & 0xFF) / 255.0, ((chosen >> 8) & 0xFF) / 255.0, (chosen & 0xFF) / 255.0};
  // Targets 12 and 13 restyle the selected markup's stroke and interior; 14 and 15 paint the page
  // selection's fill and stroke.
  switch (target) {
    case 12: restyle_stroke_color(rgb); break;
    case 13: restyle_fill(rgb); break;
    case 14: apply_page_color(rgb, false); break;
    case 15: apply_page_color(rgb, true); break;
    default: break;
  }
}

void EditPalette::on_show() { refresh(); }

}  // namespace veloui
