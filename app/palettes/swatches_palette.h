// The swatches palette: the open document's swatches (the swatch model: the defaults of its
// colour space, then its inks), applied to the selection's fill, text or stroke at a tint through
// the document host's apply_paint. A target bar with the tint box, an optional find row that
// filters the list, the colour-space banner, the list in one of three views, a status line for a
// refused change (four seconds, timer 1) and a bottom bar of glyphs that stay dimmed (a PDF has no
// swatch library to edit). Nothing here is saved between runs but the window's placement.
//
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/palettes/edit_shapes.h"
#include "app/palettes/fields.h"
#include "app/palettes/palette.h"
#include "app/palettes/swatch_model.h"

namespace veloui {

class SwatchesPalette : public Palette {
 public:
  // Hit-test regions.
  enum Region : int { kNone = 0, kFill = 1, kText = 2, kStroke = 3, kTint = 4, kFind = 5, kClear = 6, kSwatch = 7 };

  SwatchesPalette();

  // -- Object and drawing
  void draw(gfx::Canvas& canvas, double scale, bool dark) override;
  void layout() override;
  double head() const;
  double list_top() const;
  double list_view_height() const;
  double list_content_height() const;
  // Shown swatch i's cell in list coordinates (y relative to list_top, scrolled); false when i is
  // not shown.
  bool cell_rect(int i, double* x, double* y, double* w, double* h) const;
  int cell_at(double x, double y) const;
  int hit_test(double x, double y, int* index) const;

  // -- Input and document exchange
  void reload(bool force);
  void apply_highlighted(double tint);
  std::vector<std::string> visible_ids() const;
  const Swatch* find_swatch(const std::string& id) const;
  void show_tint_menu();
  void on_mouse_down(double x, double y, int clicks) override;
  void on_wheel(double x, double y, double delta) override;
  bool on_key_down(int vk, bool shift, bool ctrl) override;
  bool on_char(int code_unit) override;
  void on_show() override;
  void on_timer(int id) override;
  std::string tooltip_at(double x, double y) override;
  std::vector<PaletteMenuItem> menu_items() override;
  void on_menu_command(int id) override;
  std::string dump_content() override;

  // -- State
  std::vector<Swatch> swatches;
  std::string doc_space;
  bool has_document = false;
  bool loaded_once = false;
  std::int64_t loaded_generation = 0;
  std::uint64_t loaded_host = 0;  // the serial of the host the list was read from
  bool loaded_inks_pending = false;  // made from the last census or model while the host reads this state's
  bool loaded_reading = false;       // none of the document's model and census had landed: no list
  // The banner's text for the list shown (with a document).
  const char* banner_text() const;
  std::string highlighted_id;
  std::int32_t target = 0;
  double tint = 100;
  std::int32_t view_mode = 0;
  bool find_shown = false;
  std::string find_query;
  PaletteTextField find_field;
  std::string status_message;
  double scroll = 0;

 private:
  double segment_width(double scale) const;
  void draw_target_bar(gfx::Canvas& canvas, double scale, bool dark);
  void draw_find_field(gfx::Canvas& canvas, double scale, bool dark);
  void draw_space_banner(gfx::Canvas& canvas, double scale, bool dark);
  void draw_list(gfx::Canvas& canvas, double scale, bool dark);
  void draw_row(gfx::Canvas& canvas, double scale, bool dark, const Swatch& s, double y);
  void draw_grid_cell(gfx::Canvas& canvas, double scale, bool dark, const Swatch& s, double x, double y, double c);
  void draw_status_line(gfx::Canvas& canvas, double scale, bool dark);
  void draw_bottom_bar(gfx::Canvas& canvas, double scale, bool dark);
  void end_find_edit();
  double cell_size() const;
  // Swatch i's cell whatever the list holds.
  void place_cell(int i, double* x, double* y, double* w, double* h) const;
};

SwatchesPalette& swatches_palette();

// Drawing helpers of the swatches palette (DIPs).
void draw_swatch_chip(gfx::Canvas& canvas, double scale, std::uint32_t text_color, double x, double y, double size,
                      std::uint32_t color, bool spot);
void draw_swatch_kind_icon(gfx::Canvas& canvas, double scale, std::uint32_t text_color, double x, double y, int kind);
void draw_pencil_glyph(gfx::Canvas& canvas, double scale, double cx, double cy, double size, std::uint32_t color);
void fill_triangle(gfx::Canvas& canvas, double scale, double x0, double y0, double x1, double y1, double x2, double y2,
                   std::uint32_t color);
// The text without its last code points until it measures at most `limit` DIPs; no ellipsis.
std::string cut_text_to_width(const std::string& text, double limit, double size, double scale);

}  // namespace veloui
