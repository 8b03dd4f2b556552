// The swatch model of the swatches palette: the swatch list of the open document (the default
// swatches of its colour space, then one spot swatch per ink of its ink census), tints mixed
// toward white, the display text of a swatch and the paint request that applies one. Pure
// functions over the host's texts; nothing is kept between runs.
//
// Also the few colour helpers the model needs (hex text, RGB with clamping, CMYK on screen),
// computed here because the colour picker's own layer sits above the palettes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/seams.h"

namespace veloui {

// Red, green and blue from 0 to 1; the three-number constructor clamps each.
struct Rgb {
  double r = 0, g = 0, b = 0;
  Rgb() = default;
  Rgb(double red, double green, double blue);
};

// "#" and white space skipped, the rest read as one base-16 number: three characters are #RGB
// (each digit / 15), eight are RRGGBBAA (alpha dropped), any other count the low 24 bits as
// RRGGBB.
Rgb hex_to_rgb(const std::string& text);
// "#RRGGBB", upper-case, each component x 255 rounded to the nearest integer.
std::string rgb_to_hex(const Rgb& color);
// Inks in percent (each / 100, clamped, rounded to thousandths) as screen RGB; repeated inputs
// come from a bounded table.
Rgb cmyk_to_rgb(double c, double m, double y, double k);

struct Swatch {
  std::string id;    // "pdfrgb:", "pdfprocess:" or "pdfink:" and a name
  std::string name;  // UTF-8
  std::string hex;   // full strength, "#RRGGBB"
  std::int32_t kind = 2;  // 1 process, 2 RGB
  bool spot = false;
  double c = 0, m = 0, y = 0, k = 0;  // percent, process swatches only
};

struct InkCensusEntry {
  std::string name;  // never empty
  bool has_rgb = false;
  double r = 0, g = 0, b = 0;
};

inline constexpr int kSwatchTargetFill = 0;
inline constexpr int kSwatchTargetText = 1;
inline constexpr int kSwatchTargetStroke = 2;

// The host's ink census; false (and nothing) when it is not JSON or its top value no array.
bool parse_ink_census(const std::string& json, std::vector<InkCensusEntry>& out);
// The whole list in display order for the census and the colour-space word ("rgb" selects the
// RGB defaults; anything else the process ones).
std::vector<Swatch> document_swatches(const std::string& inks_json, const std::string& doc_space);
// The colour at a tint (percent; 0 is white, 100 and above the stored colour).
std::string swatch_hex_at_tint(const Swatch& s, double tint);
// "Cyan C=100", "Red R=255", a spot ink's name, with " — tint N%" below 100.
std::string swatch_label(const Swatch& s, double tint);
// Opaque ARGB of "#RRGGBB"-like text; opaque black when it is not six hex digits.
std::uint32_t hex_to_argb(const std::string& hex);
// The request that applies the swatch at the tint to the target (0 fill, 1 text, 2 stroke).
PaintRequest swatch_paint_request(const Swatch& s, double tint, int target);

}  // namespace veloui
