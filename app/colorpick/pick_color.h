// The program's way to the colour picker: every colour command calls pick_color (or
// pick_color_full) with a request; the picker runs modally over the owner with the program's
// host (theme, translation, the palettes' text, palettes.ini's recent colours, the swatch
// libraries, the file dialog for .ase files, placement under an anchor and the modal guard).
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/colorpick/host.h"

namespace veloui {

// Screen pixels; empty when right is not greater than left.
struct ScreenRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left; }
};

// What the shell gives the host; an empty callback is a hook not provided.
struct ColorPickerHooks {
  std::function<std::vector<std::uint32_t>()> document_colors;
  std::function<bool()> can_add_swatches;
  std::function<void(const std::vector<std::uint32_t>&)> add_swatches;
};

struct ColorPickRequest {
  velowinui::WindowId owner = velowinui::kNoWindow;
  std::string label = "Color Picker";
  std::string title;
  std::uint32_t color = 0xFF000000u;
  colorpick::PreviewFn preview;
  const double* cmyk = nullptr;  // four percentages
  bool show_name = false;
  std::string name;
  bool show_cmyk_check = false;
  bool cmyk_check = false;
  std::vector<std::string> models;
  std::uint32_t model = 0;
  ScreenRect anchor;
};

struct ColorPickResult {
  std::uint32_t color = 0xFF000000u;
  std::string name;
  bool cmyk_check = false;
  bool has_cmyk = false;
  double c = 0, m = 0, y = 0, k = 0;
  std::int32_t model = -1;
};

// True when the user accepted (OK or Enter). The result's colour, made opaque, is written through
// `out` in every case, also when cancelled (callers use it only on true).
bool pick_color(const ColorPickRequest& request, std::uint32_t* out);
// The same with the whole result, filled in every case.
bool pick_color_full(const ColorPickRequest& request, ColorPickResult* result);
// The dialogs' colour wells and the text palette go through the installed pick-colour hook:
// false and nothing written without one.
bool pick_color(velowinui::WindowId owner, const std::string& title, std::uint32_t argb, std::uint32_t* out);

void set_color_picker_hooks(ColorPickerHooks hooks);
const ColorPickerHooks& color_picker_hooks();
// The next run without an anchor of its own opens under this rectangle (once).
void set_color_picker_anchor(const ScreenRect& rect);

// The process-wide host of the picker.
colorpick::Host& color_picker_host();

// The document's colours for the picker's strip: the document's default swatches (eight RGB
// colours for an RGB document, the four process inks otherwise) and its inks, opaque, each once,
// in first-seen order; none without a document.
std::vector<std::uint32_t> document_colors_of_current_host();

// The edit palette's fill colour button as one call: the selected object's fill through the
// picker, applied when the user accepts. False when nothing with a fill is selected, the user
// cancelled or the document refused the paint.
bool pick_selection_fill();

// What the program installs at start: the dialogs' pick-colour hook (a request with the
// caller's owner, label and colour), the picker hooks with only the document colours, and the
// named command "x_pick_fill_color" (pick_selection_fill).
void install_color_picker_hooks();

// Recent colours as palettes.ini stores them ("colorpicker"/"recent": up to 12, "%06X", ",").
std::vector<std::uint32_t> parse_recent_colors(const std::string& value);
std::string format_recent_colors(const std::vector<std::uint32_t>& colors);

}  // namespace veloui
