// What the header and the status bar keep per window: the parts they found, the elements they
// made, the section, the fold and the guards. Private to app/panels.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/frame/elements.h"
#include "app/frame/frame.h"

namespace veloui {
struct StatusBarHost;
}

namespace velowinui {

struct PanelWindow {
  WindowId id = kNoWindow;

  // -- Header
  std::int32_t section = 0;
  std::int32_t header_fold = 0;
  bool title_visible = false;
  double sections_width = 0, views_width = 0;
  // Each section's width while labelled, and whether the unchosen ones show their icons only.
  std::vector<double> section_widths;
  bool sections_compact = false;
  bool organize_mode = false;
  bool laying_out_header = false;
  bool refreshing_header = false;
  bool header_wired = false;

  // -- Status bar (0 until built)
  Element zoom_field = 0, zoom_menu_button = 0, readout_separator = 0, readout_button = 0, readout_text = 0;
  Element page_nav_group = 0, page_field = 0, page_of_text = 0, page_size_group = 0, page_size_text = 0;
  std::array<Element, 4> nav_buttons{};
  Element font_badge_group = 0, font_badge = 0, font_popover = 0, font_popover_panel = 0;
  Element signature_badge_group = 0, signature_badge = 0, signature_popover = 0, signature_popover_panel = 0;
  bool font_popover_open = false, signature_popover_open = false;
  std::int32_t readout_kind = 0;
  // The status row's fold, and each page button's width labelled and not (0 not yet known).
  std::int32_t status_fold = 0;
  std::array<double, 4> nav_label_widths{}, nav_icon_widths{};
  double page_size_width = 0;
  bool refreshing_status_bar = false;
  bool laying_out_status_bar = false;
  bool field_edit_cancelled = false;
};

// The window the panels act on (the current one) and its record; null without a window.
WindowId panel_window_id();
PanelWindow* active_panels();
PanelWindow* panels_of(WindowId id);
// A named part of the current window; 0 when missing.
Element window_part(const char* name);
const veloui::StatusBarHost* status_host();

// Clears a flag on every exit of a scope (the re-entrancy guards).
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

// The window layer's chrome refresh; before the layer is up (model tests), the panels' own.
void chrome_refresh();

// A non-empty text becomes the element's accessible name, help text and tooltip (each written
// only when it differs); an empty one changes nothing.
void set_tooltip(Element e, const std::string& text);

// Runs a click body inside the handler guard: an exception the window layer reports ends the
// click; any other continues.
template <class F>
bool guarded_click(const char* site, F&& body) {
  try {
    body();
  } catch (...) {
    if (!report_handler_exception(site)) throw;
  }
  return true;
}

}  // namespace velowinui
