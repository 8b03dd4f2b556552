// The option records the batch and link dialogs fill and return; a default-constructed record
// holds the values they start from.
#pragma once

#include <cstdint>
#include <string>

namespace veloui {

// Header and footer, watermark and Bates numbering (members named after the dialog's fields).
struct BatchOpsParams {
  bool all_pages = true;
  int from = 1;
  int to = 1;
  int font = 0;  // Helvetica, Helvetica Bold, Helvetica Oblique, Times, Times Bold, Times Italic, Courier, Courier Bold
  double size = 10.0;
  double color[3] = {0, 0, 0};
  double opacity = 1.0;
  int anchor = 5;  // Top Left, Top Centre, Top Right, Bottom Left, Bottom Centre, Bottom Right, Centre
  double margin_h = 36.0;
  double margin_v = 24.0;
  std::string prefix, suffix;
  int start = 1;
  int digits = 6;
  std::string top_left, top_center, top_right, bottom_left, bottom_center;
  std::string bottom_right = "{page} / {pages}";
  std::string date;
  std::string text = "DRAFT";
  double rotation = 45.0;
  int medium = 2;  // annotation over the page, page content over the page, page content behind it
};

// The link dialog's result.
struct LinkParams {
  bool visible = true;
  std::string highlight = "invert";
  std::string border_width = "thin";
  std::string border_style = "solid";
  std::uint32_t color = 0xFF000000;
  std::string action = "goto";
  int page = 1;
  std::string magnification = "fitWidth";
  std::string uri;
  double left = 0, top = 0, zoom = 0, right = 0, bottom = 0;
};

}  // namespace veloui
