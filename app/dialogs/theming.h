// velowin: the kit with which the program's own small windows (the confirmation and password
// windows, the signature sheets, the colour picker, the updater's window) follow the light or
// dark choice, size themselves for the screen's DPI, take the interface font, place themselves
// over their owner and behave as modal dialogs; and the one-line warning box used before any
// window exists.
//
// Windows are named by the window layer's ids: `WindowId` for a main window (0: the current
// one) and native X11 window ids (std::uint64_t, as Surface::native() and
// velowinui::native_window give them) for any top-level window. Screen coordinates are screen
// pixels (global position x device pixel ratio), as the window layer's surfaces use them.
//
// Qt-free. User-interface thread only. Nothing here reports an error: every failure falls back
// to a neutral answer (96 DPI, light, the primary screen, the default font).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/frame/placement.h"
#include "app/frame/shell_message.h"

namespace velowin {

using velowinui::WindowId;

// -- Light or dark

// Override (set_dark_mode_override) when forced, else the window layer's dark state (the
// desktop portal's colour scheme, else the toolkit palette).
bool dark_mode_enabled();
// v < 0 follows the system (the initial state), 0 forces light, any other value dark.
void set_dark_mode_override(int v);
int dark_mode_override();
// Start-up opt-in; nothing to do on this platform beyond reading the state once.
void init_dark_mode();
// Re-applies the palette to every top-level window after a light or dark change.
void refresh_theme_policy();
// Sets the window's _GTK_THEME_VARIANT property ("dark" or "light") so that the window
// manager draws a matching title bar; nothing for 0 or without an X11 display.
void apply_dark_title_bar(std::uint64_t native_window);
// The title bar and the window's own palette.
void apply_dark_theme(std::uint64_t native_window);

// -- DPI

struct DpiInfo {
  int dpi = 96;
  double scale = 1.0;  // dpi / 96
  // lround(v * scale): halves away from zero.
  int px(double v) const;
  int scaled(double v) const { return px(v); }
};
// The screen's scale x 96 for the window (0: the current window; the primary screen without
// one), replaced by VELO_UI_DPI when it holds a decimal integer from 48 to 600 (at most 15
// characters); 96 when nothing can be read.
DpiInfo window_dpi(WindowId window = 0);
// The same for any top-level window by its native id (0: the current main window).
DpiInfo native_window_dpi(std::uint64_t native_window);
DpiInfo dpi_info(int dpi);
// VELO_UI_DPI's value when valid, else 0.
int ui_dpi_override();

// -- Fonts

struct DialogFont {
  std::string family;        // UTF-8 family name
  double pixel_size = 12.0;  // at the DPI asked for
  int weight = 400;          // 400 normal, 700 bold
  bool fixed_pitch = false;
};
// The application's interface font at the DPI (its pixel size scaled by dpi / the screen's),
// with the weight. A non-empty `face` asks for a fixed-pitch font: the face when fontconfig
// knows that family, else fontconfig's "monospace" match.
DialogFont dialog_font(const DpiInfo& dpi, int weight = 400, const char* face = nullptr);
// Height in pixels of the text word-wrapped at `width` pixels in the font; 0 for an empty text.
int measure_text_height(const DialogFont& font, const std::u16string& text, int width);
// Width in pixels of the text on one line.
int measure_text_width(const DialogFont& font, const std::u16string& text);

// -- Placement

// Top-left corner for a w x h window (screen pixels) on the owner's screen (0: the current
// window; the primary screen without one): centred across, its top one third of the free height
// down, never past the available area's right or bottom edge, left and top winning when the
// window is larger. A null out-pointer is skipped.
void dialog_position(WindowId owner, int w, int h, int* x, int* y);
// The rule on a given area (divisions truncate toward zero).
void dialog_position_in(const velowinui::PixelRect& area, int w, int h, int* x, int* y);
// The available area (screen pixels) of the owner's screen.
velowinui::PixelRect owner_work_area(WindowId owner);

// -- Modality

// Disables the program's other visible, enabled top-level windows while one window is modal
// and enables them again. Windows are native ids.
class ModalScope {
 public:
  ModalScope() = default;
  ~ModalScope() { restore(); }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
  // Restores what an earlier call disabled, then disables every visible, enabled top-level
  // window that is neither `dialog` nor owned by it.
  void disable_thread_windows(std::uint64_t dialog);
  // Re-enables the remembered windows that still exist, last first.
  void restore();
  const std::vector<std::uint64_t>& disabled() const { return disabled_; }

 private:
  std::vector<std::uint64_t> disabled_;
  std::uint64_t dialog_ = 0;
};
// The scope's selection, appended to *disabled and disabled; nothing for a null list.
void disable_thread_windows(std::uint64_t except, std::vector<std::uint64_t>* disabled);
// Re-enables the listed windows that still exist, last first, and empties the list.
void enable_windows(std::vector<std::uint64_t>* disabled);

// -- Texts

// Button captions show every "&" literally: a copy with each '&' doubled.
std::u16string escape_ampersands(const std::u16string& text);
std::string escape_ampersands(const std::string& text);

// The frame's message box with the warning icon; an empty title becomes "Velomark". Returns the
// box's answer (IDOK).
int message_box_warning(WindowId owner, const char16_t* title, const char16_t* text);
int message_box_warning(WindowId owner, const std::string& title, const std::string& text);

}  // namespace velowin
