// The program's host of the colour picker and its entry point.
#include "app/colorpick/pick_color.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/colorpick/colour.h"
#include "app/colorpick/colour_text.h"
#include "app/colorpick/dialog.h"
#include "app/colorpick/swatch_store.h"
#include "app/dialogs/file_dialog.h"
#include "app/dialogs/theming.h"
#include "app/frame/frame.h"
#include "app/frame/placement.h"
#include "host/document_host.h"
#include "app/palettes/kit.h"
#include "app/palettes/palettes_ini.h"
#include "app/palettes/registry.h"
#include "app/palettes/swatch_read.h"
#include "app/shell/dispatch.h"
#include "app/shell/shell.h"
#include "foundation/json.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// Connects the colour picker to the editor. A pick request is translated into the dialog's
// request, the dialog runs to its end with one long-lived host object answering its calls, and the
// outcome is copied back whether or not the user accepted. That host, the hook record and a
// pending anchor rectangle are function-local statics shared by every run.
// `install_color_picker_hooks` has to run before the `pick_color` overload taking an owner and
// title can open anything, since that overload goes through the installed hook. Recent colours
// travel as a comma-separated hexadecimal list in the palettes' ini file.
bool c_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r'; }

// One hexadecimal number read as the C library's unsigned conversion reads it (blanks, a sign,
// a 0x prefix, digits); the characters it took, 0 when it read nothing.
std::size_t read_hex_number(const std::string& s, std::size_t at, std::uint64_t* value) {
  std::size_t i = at;
  while (i < s.size() && c_space(s[i])) ++i;
  // A minus sign does not fail the read: the value is negated modulo 2^64, so "-1" gives all ones.
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // The prefix is skipped when a hexadecimal digit follows it. In "0xg" the 0 is read as the
  // number itself and reading stops at the x.
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && i + 2 < s.size() &&
      colorpick::hex_digit_value(s[i + 2]) >= 0)
    i += 2;
  std::uint64_t v = 0;
  const std::size_t digits_from = i;
  while (i < s.size() && colorpick::hex_digit_value(s[i]) >= 0) {
    // Saturates instead of wrapping: once v exceeds the maximum shifted right by 4, another digit
    // would overflow, so v becomes all ones and stays there while the remaining digits are still
    // consumed.
    v = v > (~std::uint64_t{0} >> 4) ? ~std::uint64_t{0} : v * 16 + std::uint64_t(colorpick::hex_digit_value(s[i]));
    ++i;
  }
  // Blanks or a sign without digits count as nothing read, and `*value` is left as it was.
  if (i == digits_from) return 0;
  *value = negative ? std::uint64_t(0) - v : v;
  // The count covers blanks, sign and prefix as well as digits; `parse_recent_colors` relies on it
  // both to advance and to judge an entry's length.
  return i - at;
}

ColorPickerHooks& hooks_record() {
  static ColorPickerHooks hooks;
  return hooks;
}

// Waits for the next run whose request has no anchor of its own; that run takes it and clears it.
// A run with its own anchor leaves it in place.
ScreenRect& pending_anchor() {
  static ScreenRect anchor;
  return anchor;
}

// Lives as the single object in `the_host`, so its state outlasts a run: the anchor must be
// cleared and the modal scope ended each time, or the next run would inherit them.
class VeloHost : public colorpick::Host {
 public:
  ~VeloHost() override { end_scope(); }

  // Set by `pick_color_full` just before the dialog runs and consumed by `place_window`. Empty
  // means the window stays where it is.
  ScreenRect anchor;

  colorpick::Theme theme() override {
    const bool dark = palette_dark_mode();
    const std::uint32_t accent = palette_accent_color(dark);
    return dark ? colorpick::Theme::dark_theme(accent) : colorpick::Theme::light(accent);
  }
  std::string translate(const std::string& english) override { return tr_string(english); }
  void draw_text(gfx::Canvas& canvas, const std::string& text, double x, double y, double size, double scale,
                 std::uint32_t color, int align, bool fixed_pitch, bool semibold) override {
    // The qualification is needed: a bare `draw_text` here would find this member, not the
    // namespace's function.
    veloui::draw_text(canvas, text, x, y, size, scale, color, align, fixed_pitch, semibold, false);
  }
  double measure_text(const std::string& text, double size, bool fixed_pitch, bool semibold) override {
    return veloui::measure_text(text, size, 1.0, fixed_pitch, semibold, false);
  }
  std::vector<std::uint32_t> document_colors() override {
    const ColorPickerHooks& h = hooks_record();
    return h.document_colors ? h.document_colors() : std::vector<std::uint32_t>{};
  }
  bool document_colors_pending() override {
    DocumentHost* host = document_host();
    // Without the hook `document_colors` returns an empty list however long one waits, so nothing
    // is reported as pending.
    return hooks_record().document_colors && host && host->has_document() &&
           (host->document_inks_pending() || host->document_color_model_pending());
  }
  std::vector<std::uint32_t> extra_colors() override { return {}; }
  bool can_add_swatch() override {
    const ColorPickerHooks& h = hooks_record();
    // Both hooks must be present before the question is put, so the picker never offers an
    // addition that `add_swatch` would silently drop.
    return h.can_add_swatches && h.add_swatches && h.can_add_swatches();
  }
  void add_swatch(const std::vector<std::uint32_t>& colors) override {
    if (hooks_record().add_swatches) hooks_record().add_swatches(colors);
  }
  std::vector<colorpick::Library> libraries() override {
    std::vector<colorpick::Library> out;
    for (SpotLibrary& lib : all_spot_libraries()) {
      colorpick::Library l{std::move(lib.id), std::move(lib.name), {}};
      for (SpotSwatch& s : lib.swatches)
        l.swatches.push_back(colorpick::Swatch{std::move(s.name), std::move(s.hex), s.is_cmyk, s.c, s.m, s.y, s.k});
      out.push_back(std::move(l));
    }
    return out;
  }
  std::string choose_ase_file(velowinui::Surface& owner) override {
    FileDialogRequest request;
    request.owner = velowinui::window_id_of_native(owner.native());
    request.filters = {FileDialogFilter{tr_string("Adobe Swatch Exchange"), {"ase"}}, FileDialogFilter{tr_string("All Files"), {}}};
    request.default_extension = "ase";
    // The file dialog is modal on its own and belongs to the (disabled) owner window: the
    // guard steps aside while it is open.
    const bool guarded = scope_ != nullptr;
    if (guarded) scope_->restore();
    std::string path;
    bool created = false;
    const bool chosen = request.pick_open(&path, &created);
    // The picker may have closed while the file dialog was open, so it is checked again. Disabling
    // the thread's windows comes first and enabling the picker last, so that it ends up able to
    // take input.
    if (guarded && owner.valid()) {
      scope_->disable_thread_windows(owner.native());
      owner.enable(true);
    }
    return chosen ? import_ase_file(path) : std::string();
  }
  std::vector<std::uint32_t> load_recent_colors() override {
    return parse_recent_colors(ini_read_string(palettes_ini_path(), "colorpicker", "recent", ""));
  }
  void save_recent_colors(const std::vector<std::uint32_t>& colors) override {
    ini_write_string(palettes_ini_path(), "colorpicker", "recent", format_recent_colors(colors));
  }
  void place_window(velowinui::Surface& window) override {
    velowin::apply_dark_theme(window.native());
    const ScreenRect a = anchor;
    // Cleared before the early return below, so one anchor places at most one window.
    anchor = ScreenRect{};
    if (a.empty() || !window.valid()) return;
    // The surface reports its size in DIPs, while the anchor and work area are in pixels: 300 wide
    // at scale 1.5 becomes 450.
    const int w = int(std::lround(window.width() * window.scale()));
    const int h = int(std::lround(window.height() * window.scale()));
    const int dpi = velowin::native_window_dpi(window.native()).dpi;
    // Six DIPs in pixels, assuming 96 dpi when none is reported: 6 at 96 dpi, 9 at 144, and 7.5
    // rounded to 8 at 120.
    const int gap = colorpick::round_half_away((dpi > 0 ? dpi : 96) * 6.0 / 96.0);
    int x = a.left, y = a.bottom + gap;
    velowinui::PixelRect work;
    if (velowinui::work_area_near((a.left + a.right) / 2, (a.top + a.bottom) / 2, &work)) {
      // Flips above the anchor when there is no room below. With an anchor from 900 to 930, gap 6,
      // height 400 and a work area ending at 1040, y starts at 936, would end at 1336, and becomes
      // 900 - 6 - 400 = 494.
      if (y + h > work.bottom) y = a.top - gap - h;
      // The upper limit is applied last, so for a window larger than the work area the bottom and
      // right edges win over the top and left.
      y = std::min(std::max(y, work.top), work.bottom - h);
      x = std::min(std::max(x, work.left), work.right - w);
    }
    window.move(x, y);
  }
  void begin_modal(velowinui::Surface& window) override {
    // The window has its id now that it shows: its title bar follows the theme.
    velowin::apply_dark_theme(window.native());
    // Ends a scope left from an earlier run first, so its windows are restored before the new
    // scope disables any.
    end_scope();
    scope_ = std::make_unique<velowin::ModalScope>();
    scope_->disable_thread_windows(window.native());
  }
  void end_modal(velowinui::Surface&) override { end_scope(); }

 private:
  // Harmless when no scope is open, which lets the destructor, `begin_modal` and `end_modal` all
  // call it without checking.
  void end_scope() {
    if (!scope_) return;
    scope_->restore();
    scope_.reset();
  }
  // Null outside a modal run; `choose_ase_file` uses that to tell whether there is a guard to lift
  // and put back.
  std::unique_ptr<velowin::ModalScope> scope_;
};

VeloHost& the_host() {
  static VeloHost host;
  return host;
}

}  // namespace

colorpick::Host& color_picker_host() { return the_host(); }

void set_color_picker_hooks(ColorPickerHooks hooks) { hooks_record() = std::move(hooks); }
const ColorPickerHooks& color_picker_hooks() { return hooks_record(); }
void set_color_picker_anchor(const ScreenRect& rect) { pending_anchor() = rect; }

std::vector<std::uint32_t> parse_recent_colors(const std::string& stored) {
  // The value is read as the Windows build read it, into 511 characters.
  const std::string value = stored.substr(0, 511);
  std::vector<std::uint32_t> out;
  std::size_t at = 0;
  while (at < value.size() && out.size() < 12) {
    std::uint64_t v = 0;
    const std::size_t taken = read_hex_number(value, at, &v);
    // Stops at the first text that is not a number, keeping the colours found so far. Going on
    // would loop forever, since nothing was consumed.
    if (taken == 0) break;
    // An entry counts when its number took exactly six characters; others are skipped without
    // ending the list. "FFF,00FF00" drops the first entry and yields 0xFF00FF00.
    if (taken == 6) out.push_back(0xFF000000u | std::uint32_t(v & 0x00FFFFFFu));
    at += taken;
    while (at < value.size() && (value[at] == ' ' || value[at] == ',')) ++at;
  }
  return out;
}

std::string format_recent_colors(const std::vector<std::uint32_t>& colors) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < colors.size() && i < 12; ++i) {
    if (i) out += ',';
    // Writes six digits from the highest down and leaves the alpha out, so 0xFF12AB34 becomes
    // "12AB34". Twelve entries with commas take 83 characters, well inside the 511 the reader
    // accepts.
    for (int shift = 20; shift >= 0; shift -= 4) out += kDigits[(colors[i] >> shift) & 0xF];
  }
  return out;
}

// Blocks until the picker closes. The result is filled on refusal too, so callers must go by the
// return value.
bool pick_color_full(const ColorPickRequest& request, ColorPickResult* result) {
  colorpick::DialogRequest d;
  d.owner = request.owner;
  d.title = tr_string(request.title.empty() ? request.label : request.title);
  // The label becomes a subtitle when it adds something to the caption. With no title, the label
  // is already the caption and is not repeated.
  if (!request.title.empty() && request.title != request.label) d.subtitle = tr_string(request.label);
  // Opacity is not offered through this path, so the colour goes in opaque and is forced opaque
  // again on the way out.
  d.color = request.color | 0xFF000000u;
  // The pointer is passed on, not the four values, so the caller's array must outlive the run.
  d.cmyk = request.cmyk;
  d.preview = request.preview;
  d.show_name = request.show_name;
  d.name = request.name;
  d.show_cmyk_check = request.show_cmyk_check;
  d.cmyk_check = request.cmyk_check;
  d.models = request.models;
  d.model = request.model;
  VeloHost& host = the_host();
  if (!request.anchor.empty()) {
    host.anchor = request.anchor;
  } else {
    host.anchor = pending_anchor();
    pending_anchor() = ScreenRect{};
  }
  colorpick::DialogResult out;
  const bool accepted = colorpick::run_dialog(host, d, &out);
  // Covers a run that ended without `place_window` consuming the anchor, such as when no window
  // could be made.
  host.anchor = ScreenRect{};
  if (result) {
    // If no window opened, this is the default opaque black, not the colour requested.
    result->color = out.color | 0xFF000000u;
    result->name = out.name;
    result->cmyk_check = out.cmyk_check;
    result->has_cmyk = out.has_cmyk;
    result->c = out.c;
    result->m = out.m;
    result->y = out.y;
    result->k = out.k;
    result->model = out.model;
  }
  return accepted;
}

bool pick_color(const ColorPickRequest& request, std::uint32_t* out) {
  ColorPickResult r;
  const bool accepted = pick_color_full(request, &r);
  if (out) *out = r.color;
  return accepted;
}

// Goes through the installed hook instead of opening the picker directly. With no hook it returns
// false and leaves `*out` alone.
bool pick_color(velowinui::WindowId owner, const std::string& title, std::uint32_t argb, std::uint32_t* out) {
  const PickColorHook& hook = pick_color_hook();
  if (!hook) return false;
  return hook(owner, title, argb, out);
}

std::vector<std::uint32_t> document_colors_of_current_host() {
  DocumentHost* host = document_host();
  if (!host || !host->has_document()) return {};
  // The swatches palette's colours: the defaults of the document's space, then its inks; none
  // while the document's colour model and census are first read.
  return swatch_colors(read_document_swatches(*host).swatches);
}

bool pick_selection_fill() {
  DocumentHost* host = document_host();
  if (!host || !host->has_document()) return false;
  // Held by value, because the document may be gone by the time the picker returns.
  const DocumentHost::PaintState paint = host->selection_paint();
  if (!paint.has_fill) return false;
  ColorPickRequest request;
  request.owner = velowinui::current_window_id();
  request.label = tr_string("Colour");
  request.color = colorpick::rgb_to_argb(colorpick::clamp_rgb(paint.fill_red, paint.fill_green, paint.fill_blue));
  std::uint32_t chosen = 0;
  if (!pick_color(request, &chosen)) return false;
  // The run may have outlived the document it was opened on.
  host = document_host();
  if (!host || !host->has_document()) return false;
  const colorpick::Rgb c = colorpick::argb_to_rgb(chosen);
  velowin::JsonValue json = velowin::JsonValue::object();
  velowin::json_set_member(json, "target", velowin::JsonValue("fill"));
  // The fill is written back as RGB whatever space it had before, because the picker's ARGB colour
  // is what gets applied.
  velowin::json_set_member(json, "space", velowin::JsonValue("DeviceRGB"));
  velowin::JsonValue comps = velowin::JsonValue::array();
  for (double v : {c.r, c.g, c.b}) comps.items.emplace_back(v);
  velowin::json_set_member(json, "comps", std::move(comps));
  velowin::json_set_member(json, "label", velowin::JsonValue(tr_string("Fill Color")));
  std::string error;
  // On failure the error text is dropped and the interface is not refreshed; the caller just gets
  // false.
  if (!host->apply_paint(velowin::json_dump(json), &error)) return false;
  sync_ui_with_document(true);
  return true;
}

void install_color_picker_hooks() {
  set_pick_color_hook([](velowinui::WindowId owner, const std::string& title, std::uint32_t argb, std::uint32_t* out) {
    ColorPickRequest request;
    request.owner = owner;
    request.label = title;
    request.color = argb;
    std::uint32_t chosen = 0xFF000000u;
    const bool accepted = pick_color(request, &chosen);
    if (out) *out = chosen;
    return accepted;
  });
  // This replaces the whole hook record, so hooks set earlier are lost. Code adding its own must
  // do so afterwards, starting from a copy of `color_picker_hooks()`.
  ColorPickerHooks hooks;
  hooks.document_colors = document_colors_of_current_host;
  set_color_picker_hooks(std::move(hooks));
  // The window reloads the palettes when told of a change, the census of the inks landing too.
  add_palette_reload([] { colorpick::document_changed(); });
  // The edit palette's fill colour button as a named command, for the scripted run's verbs
  // until the palette carries the button.
  add_command_wiring([] {
    bind_named_command("x_pick_fill_color", [] { pick_selection_fill(); });
    // It asks for what it needs itself (a document, a selected object with a fill).
    set_named_command_enabled("x_pick_fill_color", true);
  });
}

}  // namespace veloui
