// The text palette's host, state and actions: refresh from the host, sizes, families, faces,
// bold and italic, colour, the alerts, pop-up menus, keys and characters of the size entry.
#include "app/palettes/text_palette.h"

#include <cmath>

#include "app/dialogs/async_dialogs.h"
#include "app/dialogs/file_dialog.h"
#include "app/frame/frame.h"
#include "app/palettes/desktop.h"
#include "app/palettes/edit_format.h"
#include "app/shell/palette_hosts.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// The shell's host (its own record and calls) behind the palette's interface.
class ShellTextHostAdapter final : public TextPaletteHost {
 public:
  // An invalid style from the shell comes back as the default record. Its `has_style` is false,
  // which dims the palette's drawing and makes `on_mouse_down` ignore clicks.
  TextPaletteStyle text_style() override {
    const ::TextPaletteStyle s = shell_text_palette_host().text_style();
    TextPaletteStyle out;
    if (!s.valid) return out;
    out.has_style = true;
    out.family = s.family;
    out.face = s.face;
    out.family_mixed = s.family_mixed;
    out.size = s.size;
    out.size_mixed = s.size_mixed;
    out.bold = s.bold;
    out.italic = s.italic;
    out.has_color = s.has_color;
    out.color = s.color;
    return out;
  }
  bool set_font_size(double points, std::string* err) override {
    return shell_text_palette_host().set_font_size(points, err);
  }
  bool set_font(const std::string& font_name, std::string* err) override {
    return shell_text_palette_host().set_font(font_name, err);
  }
  bool set_text_color(std::uint32_t color, std::string* err) override {
    // The alpha byte is cut off before the shell sees the colour: 0xFF336699 is passed on as
    // 0x336699.
    return shell_text_palette_host().set_text_color(color & 0xFFFFFFu, err);
  }
  std::string resolve_font_note(const std::string& family) override {
    return shell_text_palette_host().resolve_font_note(family);
  }
  void set_tool_defaults(const std::string& family, double size) override {
    shell_text_palette_host().set_tool_defaults(family, size);
  }
};

constexpr int kTpVkReturn = 0x0D, kTpVkEscape = 0x1B, kTpVkUp = 0x26, kTpVkDown = 0x28, kTpVkMenu = 0x12;

}  // namespace

TextPaletteHost& shell_text_palette_adapter() {
  static ShellTextHostAdapter adapter;
  return adapter;
}

TextPalette::TextPalette() : Palette("text", "Text", 276, 140) {
  inset = 12;
  // 103 is the height without axes, the default of `TextPaletteRows`; `refresh` sets the height
  // again once the family's axes are known.
  set_content_size(276, 103);
}

// Created on the first call and never deleted, so the pointer stays valid until the program ends.
TextPalette* text_palette() {
  static TextPalette* palette = new TextPalette;
  return palette;
}

// A mixed family gives an empty name, which `refresh` also takes to mean that there are no axes to
// list.
std::string TextPalette::display_family() const {
  if (style.family_mixed) return std::string();
  return style.family.empty() ? std::string("Helvetica") : style.family;
}

std::string TextPalette::size_text() const {
  if (editing_size) return size_field.text;
  return style.size_mixed ? std::string() : format_short(style.size);
}

// -- Refresh

void TextPalette::refresh_if_shown() {
  if (visible) {
    refresh();
    return;
  }
  // Only noted here; `on_before_show` or `dump_content` does the work when the palette is needed.
  refresh_waits = true;
}

void TextPalette::refresh() {
  // A host may ask for a refresh while it is still carrying out a change. That one is dropped, and
  // the action that made the change refreshes after `change_text` has cleared `busy`.
  if (busy) return;
  refresh_waits = false;
  style = host ? host->text_style() : TextPaletteStyle{};
  const StyleAvailability a = style_availability(style.family, style.bold, style.italic);
  can_toggle_bold = a.can_toggle_bold;
  can_toggle_italic = a.can_toggle_italic;
  bold_note = a.bold_note;
  italic_note = a.italic_note;
  // The axes are looked up again only when the family name differs from the one they were read
  // for, so moving through text of one family does not repeat the lookup.
  if (const std::string family = display_family(); family != axes_family) {
    axes_family = family;
    axes = axes_family.empty() ? std::vector<FontAxis>{} : family_axes(axes_family);
  }
  const std::vector<AxisSetting> settings =
      style.variations_mixed ? std::vector<AxisSetting>{} : parse_variation_settings(style.variations);
  // Rebuilt on each refresh in the order of `axes`, so that one index serves both lists. An axis
  // without a setting keeps its default; if a tag is set twice, the later value wins.
  axis_values.clear();
  for (const FontAxis& axis : axes) {
    double v = axis.default_value;
    for (const AxisSetting& s : settings)
      if (s.tag == axis.tag) v = s.value;
    axis_values.push_back(v);
  }
  // Must follow the update of `axes`, since `rows` derives the height from their number.
  set_content_size(276, rows().height);
  // An entry being edited is left alone, so a refresh does not discard what has been typed.
  if (!editing_size) size_field.end_edit();
  invalidate();
}

// -- Actions

void TextPalette::show_failure(const std::string& title, const std::string& err) {
  const std::string message = err.empty() ? tr_string("The document refused the change.") : err;
  if (alert) {
    alert(title, message);
    return;
  }
  velowin::dialog_alert_async(owner, title, message, {});
}

// Returns whether the host accepted the change. Without a host `call` is not run at all, which is
// why the callers' lambdas may use `host` unchecked.
bool TextPalette::change_text(const std::function<bool(std::string*)>& call, const char* title, bool silent_without_reason) {
  std::string err;
  busy = true;
  // No host counts as a refusal without a reason.
  const bool ok = host && call(&err);
  busy = false;
  // The silent mode covers only a refusal with an empty `err`; a refusal that gives a reason is
  // shown in either mode.
  if (!ok && !(silent_without_reason && err.empty())) show_failure(tr(title), err);
  return ok;
}

// Ends the edit first, so the entry shows the stored size again whatever the outcome. A size
// outside 6 to 288 stops at the alert and reaches neither the text nor the tool defaults.
void TextPalette::apply_size(double points) {
  size_field.end_edit();
  editing_size = false;
  // NaN is no size either.
  if (!(points >= 6 && points <= 288)) {
    show_failure(tr("Text size out of range"), "Enter a size between 6 and 288 points.");
    invalidate();
    return;
  }
  change_text([&](std::string* err) { return host->set_font_size(points, err); }, "The text size could not be changed",
              true);
  // Does not depend on the result above: the size becomes the tool default even when the host
  // refused to change the text.
  if (host) host->set_tool_defaults(style.family, points);
  refresh();
}

int TextPalette::popup_list(const std::vector<std::string>& labels, int checked) {
  velowinui::MenuModel menu;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    velowinui::MenuItem m;
    // Ids start at 1, which leaves 0 to mean that nothing was chosen. For the same reason
    // `checked` counts from 1, and 0 marks no item.
    m.id = std::uint32_t(i + 1);
    m.text = escape_menu_ampersands(labels[i]);
    m.checked = int(i + 1) == checked;
    menu.append(std::move(m));
  }
  int x = 0, y = 0;
  // Without a pointer position the menu opens at the palette window's top left corner, or at 0, 0
  // when there is no window either.
  if (!velowinui::cursor_screen_position(&x, &y) && window()) {
    x = window()->rect().left;
    y = window()->rect().top;
  }
  hide_tooltip();
  const std::uint32_t chosen = palette_desktop().popup_menu(menu, x, y, 0);
  return chosen >= 1 && chosen <= labels.size() ? int(chosen) : 0;
}

void TextPalette::show_size_menu() {
  static const int kSizes[] = {6, 8, 9, 10, 11, 12, 14, 18, 24, 36, 48, 60, 72};
  std::vector<std::string> labels;
  for (int s : kSizes) labels.push_back(fill_format(tr("%d pt"), {std::to_string(s)}));
  // The result counts from 1: choosing the third label returns 3 and applies `kSizes[2]`, 9
  // points.
  if (const int chosen = popup_list(labels, 0)) apply_size(kSizes[chosen - 1]);
}

void TextPalette::show_family_menu() {
  const std::vector<std::string>& families = installed_font_families();
  if (families.empty()) {
    show_failure(tr("No fonts are available"),
                 tr("fontconfig did not list a single installed font family on this computer, so there is nothing to "
                    "choose from."));
    return;
  }
  int checked = 0;
  for (std::size_t i = 0; i < families.size(); ++i)
    if (families[i] == style.family) checked = int(i + 1);
  const int chosen = popup_list(families, checked);
  if (!chosen) return;
  const std::string family = families[std::size_t(chosen - 1)];
  // The new family keeps the current bold and italic if it has such a face and otherwise falls
  // back to its plain one. Only a family with neither is refused.
  std::string face = match_face(family, style.bold, style.italic);
  if (face.empty()) face = match_face(family, false, false);
  if (face.empty()) {
    show_failure(tr("This family cannot be used here"), font_not_installed_message(family));
    return;
  }
  change_text([&](std::string* err) { return host->set_font(face, err); }, "The font could not be changed");
  if (host) host->set_tool_defaults(family, style.size);
  refresh();
}

void TextPalette::show_face_menu() {
  const std::vector<FamilyFace>& faces = family_faces(style.family);
  if (faces.empty()) {
    show_failure(tr("This font is not installed here"), font_not_installed_message(style.family));
    return;
  }
  std::vector<std::string> labels;
  int checked = 0;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    labels.push_back(faces[i].face_name);
    // `!checked` keeps the first match, so two faces of the same name do not move the mark to the
    // later one.
    if (faces[i].face_name == style.face && !checked) checked = int(i + 1);
  }
  const int chosen = popup_list(labels, checked);
  if (!chosen) return;
  // The menu lists face names, but the host is given the font name stored at the same index.
  const std::string font_name = faces[std::size_t(chosen - 1)].font_name;
  change_text([&](std::string* err) { return host->set_font(font_name, err); }, "The font style could not be changed");
  refresh();
}

// Bold and italic are asked for together, as one face of the current family. Unlike the family
// menu there is no fallback to a plainer face: no match means an alert and no change.
void TextPalette::set_bold_italic(bool bold, bool italic) {
  const std::string face = match_face(style.family, bold, italic);
  if (face.empty()) {
    show_failure(tr("This text cannot take that style"), missing_face_message(style.family, bold, italic));
    return;
  }
  change_text([&](std::string* err) { return host->set_font(face, err); }, "The style could not be changed");
  refresh();
}

void TextPalette::choose_color() {
  const PickColorHook& pick = pick_color_hook();
  if (!pick) return;
  std::uint32_t chosen = 0;
  // False leaves the text as it is; `chosen` is used only after the picker returned true.
  if (!pick(owner, tr_string("Text Color"), style.color, &chosen)) return;
  change_text([&](std::string* err) { return host->set_text_color(chosen, err); }, "The text colour could not be changed");
  refresh();
}

// -- Input

void TextPalette::on_mouse_down(double x, double y, int) {
  if (!style.has_style) return;
  int index = -1;
  const TextPaletteHit hit = control_at(x, y, &index);
  // A press outside the entry first commits the typed size. `apply_size` also refreshes `style`,
  // so the control pressed works from the new state: with 20 typed and accepted, a press on the up
  // arrow then asks for 21.
  if (hit != TextPaletteHit::size_field && editing_size) apply_size(read_leading_number(size_field.text));
  switch (hit) {
    case TextPaletteHit::family: show_family_menu(); break;
    case TextPaletteHit::face: show_face_menu(); break;
    case TextPaletteHit::style_button:
      // Only buttons 0 and 1 act, and only when the last refresh found that the style can be
      // toggled; 2 to 5 do nothing.
      if (index == 0 && can_toggle_bold) set_bold_italic(!style.bold, style.italic);
      if (index == 1 && can_toggle_italic) set_bold_italic(style.bold, !style.italic);
      break;
    case TextPaletteHit::size_field:
      size_field.begin_edit(style.size_mixed ? std::string() : format_short(style.size));
      // A click on the entry while it edits starts it again with the stored size.
      size_field.text = style.size_mixed ? std::string() : format_short(style.size);
      size_field.select_all = true;
      // The first character typed replaces the whole entry; `on_char` clears the flag when that
      // happens.
      replace_on_type = true;
      editing_size = true;
      invalidate();
      break;
    // The range is left to `apply_size`: a step up from 288 asks for 289 and ends in its alert.
    case TextPaletteHit::size_up: apply_size(style.size + 1); break;
    case TextPaletteHit::size_down: apply_size(style.size - 1); break;
    case TextPaletteHit::size_presets: show_size_menu(); break;
    case TextPaletteHit::color: choose_color(); break;
    default: break;
  }
}

void TextPalette::on_mouse_move(double x, double y) {
  int index = -1;
  const TextPaletteHit hit = control_at(x, y, &index);
  // Pointer moves within one control change nothing, so they cause no repaint.
  if (hit == hover_hit && index == hover_index) return;
  hover_hit = hit;
  hover_index = index;
  invalidate();
}

void TextPalette::on_mouse_leave() {
  if (hover_hit == TextPaletteHit::none && hover_index < 0) return;
  hover_hit = TextPaletteHit::none;
  hover_index = -1;
  invalidate();
}

bool TextPalette::on_char(int code_unit) {
  if (!editing_size) return false;
  // Line feed, carriage return and escape are consumed without reaching the text, as `on_key_down`
  // acts on Return and Escape.
  if (code_unit == 10 || code_unit == 13 || code_unit == 27) return true;
  const std::string before = size_field.text;
  // A backspace is not a replacement, so it skips this step and goes to the field as it is.
  if (replace_on_type && code_unit != 8) {
    size_field.text.clear();
    size_field.select_all = false;
    replace_on_type = false;
  }
  size_field.on_char(std::uint32_t(code_unit), 8);
  if (size_field.text != before || code_unit == 8) invalidate();
  return true;
}

bool TextPalette::on_key_down(int vk, bool shift, bool) {
  if (!editing_size) return false;
  if (vk == kTpVkReturn) {
    apply_size(read_leading_number(size_field.text));
    return true;
  }
  // Drops the typed text without a call to the host; `size_text` then shows the stored size again.
  if (vk == kTpVkEscape) {
    size_field.end_edit();
    editing_size = false;
    invalidate();
    return true;
  }
  if (vk == kTpVkUp || vk == kTpVkDown) {
    // Alt is asked first and so wins over Shift: 0.1 with Alt, 10 with Shift, otherwise 1.
    const double step = palette_desktop().key_down(kTpVkMenu) ? 0.1 : shift ? 10 : 1;
    // Steps from what is typed, not from the stored size: with 12.5 in the entry, Shift and Up ask
    // for 22.5. An empty entry steps from the stored size.
    const double base = size_field.text.empty() ? style.size : read_leading_number(size_field.text);
    apply_size(vk == kTpVkUp ? base + step : base - step);
    return true;
  }
  return false;
}

// Sized for what it shows before it is placed and shown.
void TextPalette::on_before_show() {
  // Runs only when a refresh was put off while the palette was hidden, so that the height is right
  // before placement; `on_show` refreshes in any case.
  if (refresh_waits) refresh();
}

void TextPalette::on_show() { refresh(); }

}  // namespace veloui
