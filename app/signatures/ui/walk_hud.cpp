// The signing walk's heads-up window: its texts, geometry, painting and the window around them.
#include "app/signatures/ui/walk_hud.h"

#include <algorithm>
#include <cmath>

#include "app/dialogs/theming.h"
#include "app/frame/frame.h"
#include "app/palettes/kit.h"
#include "app/signatures/text_helpers.h"
#include "app/signatures/ui/sign_walk.h"
#include "foundation/main_thread_queue.h"
#include "foundation/settings.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

constexpr double kHudTextSize = 12;

struct HudColours {
  std::uint32_t face, text, secondary, button, button_hover, button_pressed, border, disabled, accent;
};

// Values follow the field order of HudColours, face first and accent last, so a new field needs a
// value at the same place in both lists. The accent comes from the palette code, not from a
// constant here.
HudColours hud_colours(bool dark) {
  if (dark)
    return {0xFF2B2B2B, 0xFFE8E8E8, 0xFFB4B4B4, 0xFF3A3A3A, 0xFF454545, 0xFF303030, 0xFF5A5A5A, 0xFF7A7A7A,
            palette_accent_color(true)};
  return {0xFFF0F0F0, 0xFF1A1A1A, 0xFF505050, 0xFFFDFDFD, 0xFFE5F1FB, 0xFFCCE4F7, 0xFFADADAD, 0xFFA0A0A0,
          palette_accent_color(false)};
}

}  // namespace

WalkHudView walk_hud_view(const SignWalk& walk, bool change_available) {
  WalkHudView v;
  const SignWalkStop* stop = walk.current();
  if (!stop) return v;
  // walk.index counts from 0 and the text from 1: index 2 with five stops reads "3 of 5".
  const int i = walk.index, n = int(walk.stops.size());
  const std::vector<std::string> place{std::to_string(i + 1), std::to_string(n)};
  v.line1 = fill_format(stop->initials ? tr("Initials %d of %d") : tr("Signature %d of %d"), place);
  if (walk.awaiting) {
    v.line2 = tr("Choose a signature in the Signatures palette\u2026");
  } else {
    v.line2 = fill_format(tr("Page %d"), {std::to_string(std::int64_t(stop->page) + 1)});
    if (const std::string label = trim_ascii_space(stop->label); !label.empty())
      v.line2 += fill_format(tr(" \u2014 \u201c%s\u201d"), {label});
    if (stop->form_field) v.line2 += tr(" \u00b7 form field: a picture, not a digital signature");
  }
  // The asset looked up is the last used one of the stop's own kind, so an initials stop never
  // offers a signature. Null here switches both line3 and the Place label to their "choose"
  // wording.
  const SignatureAsset* asset =
      walk.library().last_used(stop->initials ? SignatureAssetKind::initials : SignatureAssetKind::signature);
  if (asset) {
    v.line3 = fill_format(tr("Placing: \u201c%s\u201d"), {asset->name});
    if (stop->has_date && settings_read_bool(std::string_view("velo_signature_auto_date"), true))
      v.line3 += tr(" + today's date");
  } else {
    v.line3 = stop->initials ? tr("No initials in the library yet \u2014 Place will ask.")
                             : tr("No signatures in the library yet \u2014 Place will ask.");
  }
  // Place stays enabled with an empty library; only a walk that is awaiting a choice disables it,
  // together with Skip and Change.
  v.place_label = asset ? tr("Place") : tr("Choose\u2026");
  v.place_enabled = v.skip_enabled = !walk.awaiting;
  v.change_enabled = !walk.awaiting && change_available;
  return v;
}

// One table serves both hit testing and drawing, so moving a button here moves its picture and its
// click area together. Positions are HUD DIPs inside 300 x 132, and the labels are English text
// that draw_walk_hud translates while painting.
const std::array<HudButton, 4>& walk_hud_buttons() {
  static const std::array<HudButton, 4> buttons = {{{kHudPlace, 16, 88, 78, 30, "Place"},
                                                    {kHudSkip, 100, 88, 64, 30, "Skip"},
                                                    {kHudChange, 170, 88, 78, 30, "Change\u2026"},
                                                    {kHudStop, 250, 88, 40, 30, "Stop"}}};
  return buttons;
}

// Right and bottom edges are exclusive: Place covers x from 16 up to but not including 94, so x =
// 94 falls in the gap before Skip at 100 and gives 0.
int walk_hud_button_at(double x, double y) {
  for (const HudButton& b : walk_hud_buttons())
    if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) return b.id;
  return 0;
}

std::string walk_hud_tooltip(int id) {
  switch (id) {
    case kHudSkip:
      return tr("Leave this spot empty and go to the next one (\u2192)");
    case kHudChange:
      return tr("Choose a different signature for THIS spot in the Signatures palette");
    case kHudStop:
      return tr("End the walk (Esc). Everything already placed stays placed.");
    default:
      return {};
  }
}

// The 0 that walk_hud_button_at returns for "no button" ends in the default branch, so callers can
// pass it straight in. Stop doesn't depend on the view, which keeps a way out while the walk is
// awaiting a choice.
bool walk_hud_button_enabled(const WalkHudView& view, int id) {
  switch (id) {
    case kHudPlace:
      return view.place_enabled;
    case kHudSkip:
      return view.skip_enabled;
    case kHudChange:
      return view.change_enabled;
    case kHudStop:
      return true;
    default:
      return false;
  }
}

void draw_walk_hud(gfx::Canvas& canvas, double s, bool dark, const WalkHudView& view, int hovered, int pressed) {
  const HudColours k = hud_colours(dark);
  fill_rect(canvas, s, 0, 0, kHudWidth, kHudHeight, k.face);
  // A hairline round the client keeps the window apart from what lies behind it where no window
  // manager draws a frame.
  const double line = 1 / s;
  // Top, bottom, left and right strips. Their thickness is one device pixel expressed in DIPs: 0.5
  // when s is 2.
  const std::array<std::array<double, 4>, 4> edges = {{{0, 0, kHudWidth, line},
                                                       {0, kHudHeight - line, kHudWidth, line},
                                                       {0, 0, line, kHudHeight},
                                                       {kHudWidth - line, 0, line, kHudHeight}}};
  for (const auto& r : edges) fill_rect(canvas, s, r[0], r[1], r[2], r[3], k.border);
  // 268 is the client width of 300 less the 16 DIP margin on both sides; longer text is shortened
  // rather than running over the border.
  draw_text(canvas, ellipsize_text(view.line1, 268, kHudTextSize, s), 16, 18 + 13.5, kHudTextSize, s, k.text, 0, false,
            true);
  draw_text(canvas, ellipsize_text(view.line2, 268, kHudTextSize, s), 16, 38 + 12.5, kHudTextSize, s, k.secondary);
  draw_text(canvas, ellipsize_text(view.line3, 268, kHudTextSize, s), 16, 58 + 12.5, kHudTextSize, s, k.secondary);
  for (const HudButton& b : walk_hud_buttons()) {
    const bool on = walk_hud_button_enabled(view, b.id);
    // Order matters: disabled wins over pressed, and pressed over hovered, so a button that is
    // held down keeps its pressed look while the pointer is on it.
    const std::uint32_t fill = !on ? k.button : b.id == pressed ? k.button_pressed : b.id == hovered ? k.button_hover : k.button;
    // The first button is the default one: its outline in the accent.
    const std::uint32_t outline = on && b.id == kHudPlace ? k.accent : k.border;
    draw_round_rect(canvas, s, b.x, b.y, b.w, b.h, 3, fill, outline);
    const std::string label = b.id == kHudPlace ? view.place_label : std::string(tr(b.label));
    // The text is centred on b.x + b.w / 2, and 0.35 of the text size moves the baseline below the
    // middle: for y = 88 and h = 30 it lies at 88 + 15 + 4.2 = 107.2.
    draw_text(canvas, ellipsize_text(label, b.w - 6, kHudTextSize, s), b.x + b.w / 2,
              b.y + b.h / 2 + 0.35 * kHudTextSize, kHudTextSize, s, on ? k.text : k.disabled, 1);
  }
}

// Works in pixels throughout. With owner.right = 1200, width = 300 and a work area from 0 to 1000,
// x starts at 876 and is pulled back to 700. The max is applied last, so a HUD larger than the
// work area keeps its left and top edges inside. An empty work area skips the clamping.
velowinui::PixelRect walk_hud_position(const velowinui::PixelRect& owner, const velowinui::PixelRect& work, int width,
                                       int height) {
  int x = owner.right - width - 24, y = owner.top + 64;
  if (!work.empty()) {
    x = std::max(work.left, std::min(work.right - width, x));
    y = std::max(work.top, std::min(work.bottom - height, y));
  }
  return velowinui::PixelRect{x, y, x + width, y + height};
}

// -- The window

double WalkHud::unit() const {
  // A surface 330 wide gives 1.1. The fallback of 1.0 covers a surface without a width and keeps
  // pointer() from dividing by zero.
  const double w = surface_.width();
  return w > 0 ? w / kHudWidth : 1.0;
}

velowinui::PixelRect WalkHud::place_beside_owner(int width, int height) const {
  return walk_hud_position(velowinui::window_frame_rect(owner_), velowinui::window_work_area(owner_), width, height);
}

// Any earlier window is destroyed first, so calling this twice leaves one HUD. The paint and
// pointer hooks capture `this`: the WalkHud must stay at its address for as long as the surface
// lives.
bool WalkHud::create(velowinui::WindowId owner, std::function<void(int)> command, std::function<void()> closed) {
  destroy();
  owner_ = owner;
  command_ = std::move(command);
  const velowin::DpiInfo dpi = velowin::window_dpi(owner);
  velowinui::SurfaceSpec spec;
  spec.kind = velowinui::SurfaceKind::tool_window;
  spec.owner = owner;
  spec.title = tr("Sign Every Spot");
  spec.name = "sign_walk_hud";
  spec.width = dpi.px(kHudWidth);
  spec.height = dpi.px(kHudHeight);
  const velowinui::PixelRect at = place_beside_owner(spec.width, spec.height);
  spec.x = at.left;
  spec.y = at.top;
  spec.no_activate = true;
  spec.show_inactive = true;
  spec.focusable = false;
  velowinui::SurfaceHooks hooks;
  hooks.paint = [this](gfx::Canvas& canvas, double scale) {
    draw_walk_hud(canvas, scale * unit(), velowin::dark_mode_enabled(), view, hovered_, pressed_);
  };
  hooks.pointer = [this](const velowinui::SurfacePointer& p) { return pointer(p); };
  hooks.close = [closed = std::move(closed)] {
    // The walk stops, which takes the window away, once this event is over.
    if (closed) post_to_main_thread(closed);
    return false;
  };
  surface_ = velowinui::create_surface(spec, std::move(hooks));
  if (!surface_.valid()) return false;
  surface_.set_accessible_text("Sign Every Spot", view.line1);
  return true;
}

// `at` is the button under the pointer, `live` the same button only if it is enabled. Presses,
// hovering and commands go by `live`; the tooltip text goes by `at`.
bool WalkHud::pointer(const velowinui::SurfacePointer& p) {
  const double u = unit();
  const int at = walk_hud_button_at(p.x / u, p.y / u);
  const int live = walk_hud_button_enabled(view, at) ? at : 0;
  switch (p.phase) {
    case 0:
      if (p.button != 1) return false;
      // Over a disabled button or empty space this stores 0, so the matching release runs no
      // command.
      pressed_ = live;
      if (live) surface_.capture(true);
      surface_.invalidate();
      return true;
    case 1:
    case 3:
      // Move events arrive often; the tooltip and the repaint are touched only when the enabled
      // button under the pointer changes.
      if (live != hovered_) {
        hovered_ = live;
        surface_.set_tooltip(walk_hud_tooltip(at));
        surface_.invalidate();
      }
      return true;
    case 2: {
      if (p.button != 1) return false;
      const int was = pressed_;
      pressed_ = 0;
      surface_.capture(false);
      surface_.invalidate();
      // Press and release must meet on the same enabled button: pressing Place (2603) and
      // releasing over Skip (2604) does nothing. The posted call holds its own copy of the
      // command, so it doesn't need this object any more.
      if (was && was == live && command_) {
        // The command may end the walk and take this window away: it runs after this event.
        post_to_main_thread([command = command_, was] { command(was); });
      }
      return true;
    }
    case 4:
    case 5:
      hovered_ = pressed_ = 0;
      surface_.set_tooltip(std::string());
      surface_.invalidate();
      return true;
    default:
      return false;
  }
}

// Can be called with no window. The view, owner and command are kept; only the surface and the
// hover and press states are reset.
void WalkHud::destroy() {
  if (surface_.valid()) {
    surface_.set_tooltip(std::string());
    surface_.destroy();
  }
  surface_ = velowinui::Surface();
  hovered_ = pressed_ = 0;
}

bool WalkHud::exists() const { return surface_.valid(); }

// An equal view returns early, without a repaint or a new accessible text. The view is stored
// before the window check, so one set while no window exists is what create() later shows.
void WalkHud::set_view(const WalkHudView& next) {
  if (next == view) return;
  view = next;
  if (!surface_.valid()) return;
  surface_.set_accessible_text("Sign Every Spot", view.line1 + "\n" + view.line2 + "\n" + view.line3);
  surface_.invalidate();
}

void WalkHud::raise() {
  if (surface_.valid()) surface_.raise();
}

void WalkHud::enable(bool on) {
  if (!surface_.valid()) return;
  if (!on) surface_.set_tooltip(std::string());
  surface_.enable(on);
}

// Without a window the answer is true, so an absent HUD never counts as disabled.
bool WalkHud::enabled() const { return !surface_.valid() || surface_.enabled(); }

bool WalkHud::topmost() const {
  return surface_.valid() && surface_.tool_window() && surface_.owner() != velowinui::kNoWindow;
}

std::uint64_t WalkHud::native() const { return surface_.valid() ? surface_.native() : 0; }

// Uses the window's present size, so only the position can change, and moves it only when the
// target differs from where it already is.
void WalkHud::follow_owner() {
  if (!surface_.valid() || !velowinui::window_exists(owner_)) return;
  const velowinui::PixelRect now = surface_.frame_rect();
  if (now.empty()) return;
  const velowinui::PixelRect to = place_beside_owner(now.width(), now.height());
  if (to.left != now.left || to.top != now.top) surface_.move(to.left, to.top);
}

}  // namespace veloui
