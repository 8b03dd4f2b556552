// The edit palette: restyles the drawing markups of the current page (stroke colour, fill or
// none, stroke width, opacity, border style), one markup at a time, and the paint of selected
// page objects (fill, stroke, opacity). Everything is read from and sent to the document host;
// the current page, the armed tool and the object selection come from the palette-shell seams.
// The two markup sliders send one restyle per pause of 250 ms and one at the release (timer 2,
// checked every 60 ms); the colour buttons open the colour picker through the dialogs' hook,
// from timer 1, after the press has been handled.
//
// Modes: 0 no document, 1 the Type tool armed, 2 page objects selected, 3 no markup on the page,
// 4 the markup list and panel. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/palettes/palette.h"
#include "foundation/seams.h"

namespace veloui {

using Rgb3 = std::array<double, 3>;

// 0xFF000000 | R << 16 | G << 8 | B, each component clamped, x 255, rounded half away from zero.
std::uint32_t rgb_to_argb(const Rgb3& rgb);

// The four preset colours of every colour row: red, black, green, amber.
const Rgb3* edit_preset_colors();

class EditPalette : public Palette {
 public:
  struct Markup {
    std::int64_t object = 0;
    std::string kind;  // "square", "circle", "line", "ink", or another kind
    bool minted = false;
    Rgb3 color{0, 0, 0};
    bool has_interior = false;
    Rgb3 interior{0, 0, 0};
    double width = 1;
    double opacity = 1;
    std::vector<double> dash;

    std::string label() const;
    bool fillable() const;
    // 0 solid, 1 dashed, 2 dotted, -1 none of them.
    int border_style() const;
  };
  struct Layout {
    double list_top = 0, list_bottom = 0, details_top = 0, content_bottom = 0, message_height = 0;
  };
  struct Chip {
    double x = 0, row_offset = 0, w = 0;
  };
  struct ChipLayout {
    std::vector<Chip> chips;
    int rows = 0;
  };

  EditPalette();

  // -- Model and commands
  void refresh();
  int mode() const;
  static bool parse_markups(const std::string& json, std::vector<Markup>& out);
  const Markup* selected_markup() const;
  void restyle_stroke_color(const Rgb3& rgb);
  void restyle_fill(const Rgb3& rgb);
  void restyle_fill_none();
  void restyle_dash(const std::vector<double>& dash);
  void restyle_opacity(double value);
  void restyle_width(double value);
  void apply_page_color(const Rgb3& rgb, bool stroke);
  void apply_page_opacity(double value);
  void open_color_picker();
  double preferred_width() const;

  // -- Layout, drawing, input
  Layout layout_metrics(double scale) const;
  ChipLayout chip_layout(double scale) const;
  int zone_at(double x, double y, double scale, int* index) const;
  void draw(gfx::Canvas& canvas, double scale, bool dark) override;
  void on_mouse_down(double x, double y, int clicks) override;
  void on_mouse_drag(double x, double y) override;
  void on_mouse_up(double x, double y) override;
  void on_mouse_move(double x, double y) override;
  void on_mouse_leave() override;
  std::string tooltip_at(double x, double y) override;
  void on_show() override;
  void on_timer(int id) override;
  std::string dump_content() override;

  // -- State
  std::vector<Markup> markups;
  std::int64_t selected_object = 0;
  std::int32_t page = 0;
  std::string message;
  double page_opacity = 1;
  bool page_has_opacity = false;
  bool page_has_fill = false;
  Rgb3 page_fill{0, 0, 0};
  bool page_has_stroke = false;
  Rgb3 page_stroke{0, 0, 0};
  std::int32_t hover_zone = 0, hover_index = -1;
  std::int32_t drag = 0;
  bool width_pending = false;
  double width_value = 0;
  std::uint64_t width_due = 0;
  bool opacity_pending = false;
  double opacity_value = 0;
  std::uint64_t opacity_due = 0;
  std::int32_t picker_target = -1;
  std::uint32_t picker_color = 0xFFC63D30;
  // Milliseconds of a steady clock (tests put a clock of their own).
  std::function<std::uint64_t()> clock;

 private:
  void restyle(int group, const Rgb3& rgb, double value, const std::vector<double>& dash, bool no_interior);
  // The page objects' paint through the host; a refusal's message is the host's or `refusal`.
  void send_page_paint(const PaintRequest& request, const char* refusal);
  void slider_value(int zone, double x);
  void commit_pending_now();
  void draw_hint(gfx::Canvas& canvas, double scale, bool dark, const std::string& text);
  void draw_markup_list(gfx::Canvas& canvas, double scale, bool dark);
  void draw_markup_panel(gfx::Canvas& canvas, double scale, bool dark);
  void draw_page_panel(gfx::Canvas& canvas, double scale, bool dark);
  void draw_message_band(gfx::Canvas& canvas, double scale, bool dark);
  double draw_section_label(gfx::Canvas& canvas, double scale, bool dark, const std::string& text, double y);
  void draw_slider(gfx::Canvas& canvas, double scale, bool dark, double x, double y, double w, double value,
                   bool active);
  void draw_color_row(gfx::Canvas& canvas, double scale, bool dark, double x, double y, const Rgb3* current,
                      bool show_none, bool none_selected, bool disabled);
  // The three border-style buttons' left edges and widths at the scale.
  std::array<std::pair<double, double>, 3> style_buttons(double scale) const;
};

EditPalette* edit_palette();

}  // namespace veloui
