// The info palette: a read-out of the selection's inked bounding box in page points (and, when the
// shell gives them, a rotation and a line's length, angle and extents), from the shell's
// info_metrics seam. No commands. User-interface thread only.
#pragma once

#include <string>

#include "app/palettes/palette.h"
#include "foundation/seams.h"

namespace veloui {

class InfoPalette : public Palette {
 public:
  struct Rows {
    double first = 8, second = 26, rotation = 40, base = 40, separator = 40, length = 40, angle = 40, height = 48;
  };

  InfoPalette();

  void refresh();
  Rows layout_rows() const;
  // "—" for what is not finite; whole numbers below 10^15 as integers, else two decimals with
  // trailing zeros and point removed.
  static std::string format_number(double x);
  void draw(gfx::Canvas& canvas, double scale, bool dark) override;
  std::string tooltip_at(double x, double y) override;
  void on_show() override;
  std::string dump_content() override;

  bool valid = false;
  double x = 0, y = 0, w = 0, h = 0;
  bool has_rotation = false;
  double rotation = 0;
  bool has_line = false;
  double line_length = 0, line_angle = 0, line_width = 0, line_height = 0;
  std::string unit;

  // The four read-outs' value texts as drawn.
  std::string value_text(double v) const;
};

InfoPalette* info_palette();

}  // namespace veloui
