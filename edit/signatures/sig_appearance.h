// The appearance of a visible signature: a form XObject that shows a picture in the upper band
// of the box and up to two lines of text in the lower band, with the objects that carry it
// (the image, its soft mask, the font and the form).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pdfsig {

// The result of SigAppearance::build.
struct AppearanceParts {
  std::string content;  // the form's content stream, uncompressed
  std::string image;    // compressed colour samples; empty when no picture is drawn
  std::string mask;     // compressed alpha samples; empty when the picture is opaque
  int32_t image_width = 0;
  int32_t image_height = 0;
  bool text_drawn = false;
  int32_t unencodable = 0;  // characters of the lines the font cannot show, drawn as "?"
};

// Placement and picture of a signing request.
struct SigAppearance {
  int32_t page = -1;                       // from 0; -1 for none
  std::array<double, 4> rect{0, 0, 0, 0};  // x0 y0 x1 y1, page space
  int32_t image_width = 0;
  int32_t image_height = 0;
  std::string rgb;    // 3 bytes per pixel, rows from the top; empty for no picture
  std::string alpha;  // 1 byte per pixel, or empty for an opaque picture
  std::string line1;  // UTF-8; either may be empty
  std::string line2;
  double font_size = 0;  // <= 0: chosen from the box

  // The layout and content stream for a box of w x h, with the samples compressed. False with
  // the reason in *error.
  bool build(double w, double h, AppearanceParts* parts, std::string* error) const;
};

// Object bodies of the appearance. `mask` is the soft mask's object number (0: none).
std::string image_object_body(const AppearanceParts& parts, int32_t mask);
std::string mask_object_body(const AppearanceParts& parts);
std::string font_object_body();
// The form for a w x h box drawing the image and font objects given (0: none). False with the
// reason when the content does not compress.
bool form_object_body(const AppearanceParts& parts, double w, double h, int32_t image, int32_t font, std::string* body,
                      std::string* error);

}  // namespace pdfsig
