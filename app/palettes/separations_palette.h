// The separations palette: the document's printing plates as the host lists them, the
// separation preview switched on and off, plates hidden from the composite or soloed, and a
// single-plate view. Every change goes to the host's set_separation_preview; the canvas draws
// what the host renders. User-interface thread only.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/palettes/fields.h"
#include "app/palettes/palette.h"

namespace veloui {

class SeparationsPalette : public Palette {
 public:
  struct Plate {
    int index = 0;
    std::string name;
    bool spot = false;
    double r = 0, g = 0, b = 0;
  };

  SeparationsPalette();
  ~SeparationsPalette() override;
  void draw(gfx::Canvas& canvas, double scale, bool dark) override;
  void on_mouse_down(double x, double y, int clicks) override;
  void on_wheel(double x, double y, double delta) override;
  void on_show() override;
  void layout() override;
  std::string tooltip_at(double x, double y) override;
  std::vector<PaletteMenuItem> menu_items() override;
  void on_menu_command(int id) override;
  std::string dump_content() override;

  void reload_plates();
  void apply_preview();
  void set_single_plate(bool on);
  void click(double x, double y, bool alt);
  std::string status_text() const;
  double list_height(double h) const;
  int hint_lines() const;
  int row_at(double y) const;

  std::vector<Plate> plates;
  std::set<int> hidden;
  bool single_plate = false;
  int selected = -1;
  bool has_document = false;
  bool preview_on = false;
  bool loaded = false;
  std::uint64_t host_serial = 0;  // the serial of the host the plates were read from
  PaletteScroll scroll;
  double scale_now = 1.0;
  std::function<void()> repaint;
};

std::vector<SeparationsPalette::Plate> parse_separation_plates(const std::string& json);
SeparationsPalette& separations_palette_instance();
void separations_palette_refresh();

}  // namespace veloui
