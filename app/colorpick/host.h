// The colour picker's boundary: the records one run takes and gives, the theme and swatch
// libraries the program supplies, the phases of the live preview, and `Host`, the interface
// through which the picker asks the program for everything it needs. The picker knows nothing
// else of the editor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/frame/shell_message.h"
#include "app/frame/surface.h"
#include "platform/gfx/canvas.h"

namespace colorpick {

// The phase sent with every colour notification.
enum class Phase : std::int32_t {
  DragBegin = 0,  // the first change of the colour during a pointer drag
  DragMove = 1,   // every further change during the same drag
  DragEnd = 2,    // release after a drag that changed the colour at least once
  Set = 3,        // a change outside any drag
};

using PreviewFn = std::function<void(std::uint32_t argb, Phase phase)>;
// Proposes a name for an opaque colour; `cmyk` points at four percentages or is null.
using NameSuggester = std::function<std::string(std::uint32_t argb, const double* cmyk)>;

// One run's input. Strings are UTF-8, colours 0xAARRGGBB.
struct DialogRequest {
  velowinui::WindowId owner = velowinui::kNoWindow;  // centred on it; re-activated at the end
  std::string title;                                 // window caption
  std::uint32_t color = 0xFF000000u;                 // start; its alpha / 255 is the opacity
  const double* cmyk = nullptr;                      // four percentages, or none
  PreviewFn preview;
  bool show_buttons = true;  // OK and Cancel row; Enter and Escape mean them
  std::string subtitle;
  std::string previous_caption = "Previous";  // translated when drawn
  bool show_name = false;
  std::string name;
  NameSuggester name_suggester;
  bool show_cmyk_check = false;
  bool cmyk_check = false;
  bool show_opacity = false;
  std::vector<std::string> models;  // "Color Model:" segments, none when empty
  std::uint32_t model = 0;
};

// One run's output.
struct DialogResult {
  std::uint32_t color = 0xFF000000u;  // alpha from the opacity when shown, else 0xFF
  bool has_cmyk = false;
  double c = 0, m = 0, y = 0, k = 0;
  std::string name;
  bool cmyk_check = false;
  std::int32_t model = -1;  // the model segment clicked to switch models, -1 none
};

struct Theme {
  std::uint32_t background = 0xFFECECECu;
  std::uint32_t text = 0xFF1A1A1Au;
  std::uint32_t secondary_text = 0xFF767676u;
  std::uint32_t border = 0xFFC4C4C4u;
  std::uint32_t field_background = 0xFFFFFFFFu;
  std::uint32_t accent = 0xFF007AFFu;
  bool dark = false;

  // The two built-in columns; an accent of 0 keeps the default accent.
  static Theme light(std::uint32_t accent = 0);
  static Theme dark_theme(std::uint32_t accent = 0);
};

struct Swatch {
  std::string name;
  std::string hex;  // #RRGGBB
  bool is_cmyk = false;
  double c = 0, m = 0, y = 0, k = 0;  // percent, meaningful when is_cmyk
};

struct Library {
  std::string id;
  std::string name;
  std::vector<Swatch> swatches;
};

// Text alignment for draw_text.
inline constexpr int kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2;

// What the picker asks of the program, always on the user-interface thread, from inside the
// picker's loop. The picker window is passed as the surface that shows it.
class Host {
 public:
  virtual ~Host() = default;
  virtual Theme theme() = 0;
  virtual std::string translate(const std::string& english) = 0;
  // x, baseline y and size in DIPs; scale in pixels per DIP.
  virtual void draw_text(gfx::Canvas& canvas, const std::string& text, double x, double y, double size, double scale,
                         std::uint32_t color, int align, bool fixed_pitch, bool semibold) = 0;
  // Width in DIPs.
  virtual double measure_text(const std::string& text, double size, bool fixed_pitch, bool semibold) = 0;
  virtual std::vector<std::uint32_t> document_colors() = 0;
  // Whether the colours document_colors just gave are not all the document's yet (its inks are
  // still being read): an open picker asks for them again when told the document changed.
  virtual bool document_colors_pending() { return false; }
  virtual std::vector<std::uint32_t> extra_colors() = 0;
  virtual bool can_add_swatch() = 0;
  virtual void add_swatch(const std::vector<std::uint32_t>& colors) = 0;
  virtual std::vector<Library> libraries() = 0;
  // The id of the library imported from the file the user chose; empty when none.
  virtual std::string choose_ase_file(velowinui::Surface& owner) = 0;
  virtual std::vector<std::uint32_t> load_recent_colors() = 0;
  virtual void save_recent_colors(const std::vector<std::uint32_t>& colors) = 0;
  virtual void place_window(velowinui::Surface& window) = 0;
  virtual void begin_modal(velowinui::Surface& window) = 0;
  virtual void end_modal(velowinui::Surface& window) = 0;
};

// Shows the picker for the request and returns when the user accepted (true: OK or Enter) or
// the run ended otherwise (cancel, close, a model switch, the application quitting or the owner
// closing). The result, when given, is written at the end of every run that opened a window;
// false and an untouched result when no window could be made.
bool run_dialog(Host& host, const DialogRequest& request, DialogResult* result);

}  // namespace colorpick
