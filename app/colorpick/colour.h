// The colour picker's colour models: sRGB, HSV, HSL, CIE L*a*b* (D50), LCH and CMYK, and hex
// text. Every number the picker shows, every gradient pixel and every value it hands back comes
// out of these functions, so their constants, clamps and roundings are fixed: the integers in
// the value fields and the round trips between models depend on them.
//
// Pure functions on doubles: no state, no allocation (hex texts fit the string's inline
// buffer), only the standard mathematical functions. They run per pixel for the gradients.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace colorpick {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gamma-encoded sRGB, nominally 0..1. Every function returning an Rgb clamps each component to
// 0..1 unless its comment says otherwise.
struct Rgb {
  double r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
// CIE L*a*b* relative to D50: L 0..100, a and b nominally -128..127 (never clamped here).
struct Lab {
  double L = 0, a = 0, b = 0;
};
// Lightness as Lab's, chroma C (the picker's scales end at 132), hue H in degrees 0..360.
struct Lch {
  double L = 0, C = 0, H = 0;
};
// Ink percentages 0..100.
struct Cmyk {
  double c = 0, m = 0, y = 0, k = 0;
};

// Halves away from zero (2.5 gives 3, -2.5 gives -3); NaN gives 0 and values beyond the 32-bit
// range give its ends.
std::int32_t round_half_away(double x);

Rgb clamp_rgb(double r, double g, double b);
// Opaque 0xFFRRGGBB, each channel round_half_away(c * 255) (kept within a byte).
std::uint32_t rgb_to_argb(const Rgb& c);
// Each byte / 255; the alpha byte is ignored.
Rgb argb_to_rgb(std::uint32_t argb);
// The alpha byte times the factor clamped to 0..1, rounded; the colour bytes unchanged.
std::uint32_t scale_alpha(std::uint32_t argb, double factor);
// from + (to - from) * t per component, each clamped; t itself is not clamped.
Rgb lerp_rgb(const Rgb& from, const Rgb& to, double t);

// Writes only the outputs given: hue in degrees 0..360 (0 for greys), saturation and value 0..1.
void rgb_to_hsv(const Rgb& c, double* h, double* s, double* v);
// Any hue, negative ones and 360 and beyond included.
Rgb hsv_to_rgb(double h, double s, double v);
Rgb hsl_to_rgb(double h, double s, double l);

// sRGB (not clamped first) to Lab through the Bradford-adapted D50 matrix.
Lab rgb_to_lab(const Rgb& c);
// Clipped channel by channel: no gamut mapping.
Rgb lab_to_rgb(double L, double a, double b);
Lab lch_to_lab(double L, double C, double H);
Lch lab_to_lch(const Lab& lab);
Rgb lch_to_rgb(double L, double C, double H);

Cmyk rgb_to_cmyk(const Rgb& c);
// The plain device formula (no profile), each ink quantised to a tenth of a percent first.
Rgb cmyk_to_rgb(double c, double m, double y, double k);

// 0-15 for a hexadecimal digit of either case, -1 for any other character.
int hex_digit_value(char ch);

// "#RRGGBB" with upper-case digits, each channel round_half_away(c * 255).
std::string format_hex(const Rgb& c);
// Typed or pasted hex text: '#', tab, LF, CR and space are skipped wherever they stand, any other
// byte must be a hex digit; three digits are doubled, six kept (upper-cased), anything else
// gives empty text.
std::string normalize_hex(std::string_view text);
// Hex text of swatches and of the hex field: blanks removed, one leading '#' dropped, then 3
// (#RGB), 6 (RRGGBB) or 8 (RRGGBBAA, alpha ignored) hex digits; more than eight digits use the
// first eight. True and the colour (when `out` is given) on success.
bool parse_hex(std::string_view text, Rgb* out);

}  // namespace colorpick
