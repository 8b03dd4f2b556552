// The signing walk's heads-up window: an owned tool window of the main window titled "Sign
// Every Spot", 300 x 132 DIPs, drawn with gfx: three lines about the current spot and the
// buttons Place, Skip, Change… and Stop, with tooltips. It is shown and raised without taking
// the keyboard focus, so the walk's keys keep reaching the main window.
//
// The texts and states (WalkHudView), the geometry, the drawing and the hit zones are plain
// functions; WalkHud is the window around them. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/frame/placement.h"
#include "app/frame/surface.h"
#include "platform/gfx/canvas.h"

namespace veloui {

class SignWalk;

// Control ids, as the walk's commands know them.
inline constexpr int kHudLine1 = 2600, kHudLine2 = 2601, kHudLine3 = 2602;
inline constexpr int kHudPlace = 2603, kHudSkip = 2604, kHudChange = 2605, kHudStop = 2606;

// The HUD's client size in DIPs.
inline constexpr double kHudWidth = 300, kHudHeight = 132;

struct WalkHudView {
  std::string line1, line2, line3;
  std::string place_label = "Place";  // "Choose…" when there is nothing of the stop's kind
  bool place_enabled = true, skip_enabled = true, change_enabled = false;
  bool operator==(const WalkHudView&) const = default;
};

// The view of the walk's current stop (the library as it is in memory); `change_available`
// tells whether the shell can show the palette for a spot.
WalkHudView walk_hud_view(const SignWalk& walk, bool change_available);

struct HudButton {
  int id;
  double x, y, w, h;
  const char* label;  // the fixed labels (the first button's is the view's)
};
const std::array<HudButton, 4>& walk_hud_buttons();
// The button under a point (HUD DIPs), whether enabled or not; 0 for none.
int walk_hud_button_at(double x, double y);
// The tooltip of a button (Skip, Change…, Stop); empty for the others.
std::string walk_hud_tooltip(int id);
// Whether the view enables the button.
bool walk_hud_button_enabled(const WalkHudView& view, int id);
// Paints the HUD at `scale` device pixels per DIP.
void draw_walk_hud(gfx::Canvas& canvas, double scale, bool dark, const WalkHudView& view, int hovered, int pressed);
// Where the HUD goes: 24 px in from the owner's right edge, 64 px below its top, moved inside
// the work area.
velowinui::PixelRect walk_hud_position(const velowinui::PixelRect& owner, const velowinui::PixelRect& work, int width,
                                       int height);

class WalkHud {
 public:
  // Makes and shows the window (without activating it); false, and no HUD, when the window
  // layer makes none. `command` gets 2603 to 2606 from a button, posted to the main-thread
  // queue; `closed` runs (posted) when the close box is used.
  bool create(velowinui::WindowId owner, std::function<void(int id)> command, std::function<void()> closed);
  void destroy();
  bool exists() const;
  void set_view(const WalkHudView& view);
  void raise();
  void enable(bool on);
  bool enabled() const;
  bool topmost() const;
  std::uint64_t native() const;
  // Back to the HUD's place beside its owner when that moved (no activation, no resize).
  void follow_owner();

  WalkHudView view;

 private:
  velowinui::PixelRect place_beside_owner(int width, int height) const;
  bool pointer(const velowinui::SurfacePointer& p);
  double unit() const;  // surface DIPs per HUD DIP

  velowinui::Surface surface_;
  velowinui::WindowId owner_ = velowinui::kNoWindow;
  std::function<void(int)> command_;
  int hovered_ = 0, pressed_ = 0;
};

}  // namespace veloui
