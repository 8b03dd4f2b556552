// The text palette: the family, face, size, bold and italic and colour of the text being edited
// on the canvas, and, read-only, the variable axes its family declares. Every question and every
// change goes through a TextPaletteHost (the shell's, wired when the main window is ready);
// refusals end in one alert. Sizes typed into its entry are read in the C locale.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/palettes/fields.h"
#include "app/palettes/fonts_catalogue.h"
#include "app/palettes/palette.h"

namespace veloui {

struct TextPaletteStyle {
  bool has_style = false;
  std::string family;
  std::string face;
  bool family_mixed = false;
  double size = 12;
  bool size_mixed = false;
  bool bold = false;
  bool italic = false;
  bool has_color = false;
  std::uint32_t color = 0xFF000000;  // ARGB
  std::string variations;            // CSS font-variation-settings
  bool variations_mixed = false;
};

class TextPaletteHost {
 public:
  virtual ~TextPaletteHost() = default;
  virtual TextPaletteStyle text_style() = 0;
  virtual bool set_font_size(double points, std::string* err) = 0;
  virtual bool set_font(const std::string& font_name, std::string* err) = 0;
  // 0xAARRGGBB; the host uses red, green and blue.
  virtual bool set_text_color(std::uint32_t color, std::string* err) = 0;
  virtual std::string resolve_font_note(const std::string& family) = 0;
  virtual void set_tool_defaults(const std::string& family, double size) = 0;
};

enum class TextPaletteHit : int {
  none = 0,
  family = 1,
  face = 2,
  style_button = 3,
  size_field = 4,
  size_up = 5,
  size_down = 6,
  size_presets = 7,
  color = 8,
  reset_axes = 9,
  axis_name = 10,
  axis_slider = 11,
  axis_reset = 12,
};

struct TextPaletteRows {
  double family_row = 0, size_row = 29, style_row = 56, color_row = 83;
  double axes_rule = -1, axes_header = -1, first_axis_row = -1;
  double height = 103;
};

class TextPalette : public Palette {
 public:
  TextPalette();

  void set_host(TextPaletteHost* h) { host = h; }
  void refresh();
  // The refresh of a hidden palette (the font list and the family's faces and axes it reads) waits
  // until the palette is shown or dumped.
  void refresh_if_shown();
  void apply_size(double points);
  void show_family_menu();
  void show_face_menu();
  void show_size_menu();
  void set_bold_italic(bool bold, bool italic);
  void choose_color();
  void show_failure(const std::string& title, const std::string& err);
  TextPaletteRows rows() const;
  TextPaletteHit control_at(double x, double y, int* index) const;
  std::string display_family() const;
  // The size entry's text as drawn.
  std::string size_text() const;

  void draw(gfx::Canvas& canvas, double scale, bool dark) override;
  void on_mouse_down(double x, double y, int clicks) override;
  void on_mouse_move(double x, double y) override;
  void on_mouse_leave() override;
  bool on_key_down(int vk, bool shift, bool ctrl) override;
  bool on_char(int code_unit) override;
  void on_before_show() override;
  void on_show() override;
  std::string tooltip_at(double x, double y) override;
  std::string dump_content() override;

  // -- State
  TextPaletteStyle style;
  TextPaletteHost* host = nullptr;
  bool can_toggle_bold = false, can_toggle_italic = false;
  std::string bold_note, italic_note;
  bool busy = false;
  PaletteTextField size_field;
  bool replace_on_type = false;
  bool editing_size = false;
  TextPaletteHit hover_hit = TextPaletteHit::none;
  int hover_index = -1;
  std::vector<FontAxis> axes;
  std::vector<double> axis_values;
  std::string axes_family;
  bool refresh_waits = false;
  // Where the alerts go (the window layer's asynchronous alert in the program; tests listen).
  std::function<void(const std::string& title, const std::string& message)> alert;

 private:
  // One change through the host, guarded by `busy`; a refusal shows its alert under the title
  // (a refusal without a reason stays silent when asked).
  bool change_text(const std::function<bool(std::string*)>& call, const char* title, bool silent_without_reason = false);
  // A popup of the labels at the pointer; 1 to n, or 0 when dismissed.
  int popup_list(const std::vector<std::string>& labels, int checked);
  void draw_dropdown(gfx::Canvas& canvas, double scale, bool dark, double x, double y, double w,
                     const std::string& label, bool enabled);
  void draw_style_glyph(gfx::Canvas& canvas, double scale, int index, double cx, std::uint32_t color);
};

TextPalette* text_palette();

// The shell's text-palette host seen through this interface.
TextPaletteHost& shell_text_palette_adapter();

}  // namespace veloui
