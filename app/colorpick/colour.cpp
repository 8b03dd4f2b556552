/*
 * Converts colours between models, with gamma-encoded Rgb as the meeting point: HSV, HSL, CMYK and
 * hex text convert directly to or from it, Lab goes through linear light and XYZ, and LCH goes
 * through Lab. Results that are Rgb end in clamp_rgb, which also turns NaN into 0, and colour
 * bytes go through byte_of and round_half_away, so out-of-range input still yields valid bytes. No
 * function depends on an earlier call.
 */
#include "app/colorpick/colour.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace colorpick {

namespace {

// The X and Z of the D50 white; Y is 1, which is why rgb_to_lab passes Y to lab_f undivided.
constexpr double kXn = 0.96422, kZn = 0.82521;
// The cube root and the straight line meet here: at 216/24389 both give 6/29, so lab_f has no
// jump.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kSlope = 841.0 / 108.0;
constexpr double kOffset = 4.0 / 29.0;

double clamp01(double x) { return x > 0 ? (x < 1 ? x : 1) : 0; }

int byte_of(double c) { return std::clamp(round_half_away(c * 255), 0, 255); }

double srgb_decode(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double srgb_encode(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 0.4166666666666667) - 0.055; }

double lab_f(double t) { return t > kEpsilon ? std::cbrt(t) : t * kSlope + kOffset; }

double lab_finv(double t) {
  const double t3 = t * t * t;
  // Testing the cube against the same threshold makes this choose the branch that lab_f took.
  return t3 > kEpsilon ? t3 : (t - kOffset) * (108.0 / 841.0);
}

// A finite sector number of a hue already reduced below 360 in magnitude.
int sector_of(double i) { return std::isfinite(i) ? ((int(i) % 6) + 6) % 6 : 0; }

}  // namespace

int hex_digit_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

std::int32_t round_half_away(double x) {
  if (!(x == x)) return 0;
  const double r = x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
  // Saturates before the cast, because converting a double outside the integer's range is
  // undefined.
  if (r >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return std::int32_t(r);
}

Rgb clamp_rgb(double r, double g, double b) { return Rgb{clamp01(r), clamp01(g), clamp01(b)}; }

std::uint32_t rgb_to_argb(const Rgb& c) {
  return 0xFF000000u | (std::uint32_t(byte_of(c.r)) << 16) | (std::uint32_t(byte_of(c.g)) << 8) |
         std::uint32_t(byte_of(c.b));
}

Rgb argb_to_rgb(std::uint32_t argb) {
  return clamp_rgb(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0);
}

std::uint32_t scale_alpha(std::uint32_t argb, double factor) {
  const double alpha = double(argb >> 24) * clamp01(factor);
  return (std::uint32_t(std::clamp(round_half_away(alpha), 0, 255)) << 24) | (argb & 0x00FFFFFFu);
}

Rgb lerp_rgb(const Rgb& from, const Rgb& to, double t) {
  return clamp_rgb(from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t);
}

void rgb_to_hsv(const Rgb& c, double* h, double* s, double* v) {
  const double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
  const double d = mx - mn;
  double hue = 0;
  if (d > 0) {
    double hp;
    if (mx == c.r)
      hp = std::fmod((c.g - c.b) / d, 6.0);
    else if (mx == c.g)
      hp = (c.b - c.r) / d + 2;
    else
      hp = (c.r - c.g) / d + 4;
    hue = 60 * hp;
    // Only the red case goes negative: (1, 0, 0.5) gives -0.5, so -30, which becomes 330.
    if (hue < 0) hue += 360;
  }
  if (h) *h = hue;
  // Black gets saturation 0; the test avoids 0/0.
  if (s) *s = mx != 0 ? d / mx : 0;
  if (v) *v = mx;
}

Rgb hsv_to_rgb(double h, double s, double v) {
  // fmod keeps the sign, and sector_of wraps it: hue -30 gives t = -0.5, i = -1, f = 0.5 and
  // sector 5, which at full saturation and value is (1, 0, 0.5), the same as hue 330.
  const double t = std::fmod(h, 360.0) / 60.0;
  const double i = std::floor(t);
  const double f = t - i;
  const double p = v * (1 - s), q = v * (1 - f * s), u = v * (1 - (1 - f) * s);
  switch (sector_of(i)) {
    case 0: return clamp_rgb(v, u, p);
    case 1: return clamp_rgb(q, v, p);
    case 2: return clamp_rgb(p, v, u);
    case 3: return clamp_rgb(p, q, v);
    case 4: return clamp_rgb(u, p, v);
    default: return clamp_rgb(v, p, q);
  }
}

Rgb hsl_to_rgb(double h, double s, double l) {
  const double C = (1 - std::fabs(2 * l - 1)) * s;
  // The second fmod lifts negative hues into 0..360. Hue 120 gives h6 = 2 and X = 0; with s = 1
  // and l = 0.5, C is 1 and m is 0, so the result is pure green.
  const double h6 = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0) / 60.0;
  const double X = C * (1 - std::fabs(std::fmod(h6, 2.0) - 1));
  const double m = l - C / 2;
  double r = 0, g = 0, b = 0;
  switch (std::isfinite(h6) ? int(std::floor(h6)) : 0) {
    case 0: r = C, g = X; break;
    case 1: r = X, g = C; break;
    case 2: g = C, b = X; break;
    case 3: g = X, b = C; break;
    case 4: r = X, b = C; break;
    default: r = C, b = X; break;
  }
  return clamp_rgb(r + m, g + m, b + m);
}

Lab rgb_to_lab(const Rgb& c) {
  const double r = srgb_decode(c.r), g = srgb_decode(c.g), b = srgb_decode(c.b);
  // Each row sums to the white point's component, so white comes out as L 100 with a and b at 0,
  // up to rounding.
  const double X = 0.4360747 * r + 0.3850649 * g + 0.1430804 * b;
  const double Y = 0.2225045 * r + 0.7168786 * g + 0.0606169 * b;
  const double Z = 0.0139322 * r + 0.0971045 * g + 0.7141733 * b;
  const double fx = lab_f(X / kXn), fy = lab_f(Y), fz = lab_f(Z / kZn);
  return Lab{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

Rgb lab_to_rgb(double L, double a, double b) {
  const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  const double X = lab_finv(fx) * kXn, Y = lab_finv(fy), Z = lab_finv(fz) * kZn;
  const double lin[3] = {3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z,
                         -0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z,
                         0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z};
  double out[3];
  for (int i = 0; i < 3; ++i) out[i] = lin[i] < 0 ? 0 : srgb_encode(std::min(lin[i], 1.0));
  return clamp_rgb(out[0], out[1], out[2]);
}

Lab lch_to_lab(double L, double C, double H) {
  const double rad = H * kPi / 180;
  return Lab{L, C * std::cos(rad), C * std::sin(rad)};
}

Lch lab_to_lch(const Lab& lab) {
  double H = std::atan2(lab.b, lab.a) * 180 / kPi;
  // atan2 gives -180 to 180; a = 0, b = -50 yields -90, stored as 270.
  if (H < 0) H += 360;
  return Lch{lab.L, std::hypot(lab.a, lab.b), H};
}

Rgb lch_to_rgb(double L, double C, double H) {
  const Lab lab = lch_to_lab(L, C, H);
  return lab_to_rgb(lab.L, lab.a, lab.b);
}

Cmyk rgb_to_cmyk(const Rgb& c) {
  const double k = 1 - std::max({c.r, c.g, c.b});
  // Black would divide by zero below. Otherwise (0.5, 0.25, 0) gives k = 0.5 and inks 0, 50, 100,
  // 50, which cmyk_to_rgb turns back into the same colour.
  if (k >= 1) return Cmyk{0, 0, 0, 100};
  return Cmyk{(1 - c.r - k) / (1 - k) * 100, (1 - c.g - k) / (1 - k) * 100, (1 - c.b - k) / (1 - k) * 100, 100 * k};
}

Rgb cmyk_to_rgb(double c, double m, double y, double k) {
  // 33.37 percent becomes 334 thousandths, so 0.334.
  auto q = [](double v) { return round_half_away(clamp01(v / 100) * 1000) / 1000.0; };
  const double qc = q(c), qm = q(m), qy = q(y), qk = q(k);
  return clamp_rgb((1 - qc) * (1 - qk), (1 - qm) * (1 - qk), (1 - qy) * (1 - qk));
}

std::string format_hex(const Rgb& c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "#000000";
  const int bytes[3] = {byte_of(c.r), byte_of(c.g), byte_of(c.b)};
  for (int i = 0; i < 3; ++i) {
    // Fills the two places of channel i: 0.5 rounds to byte 128, so the high digit is 8 and the
    // low digit 0.
    out[1 + 2 * i] = kDigits[bytes[i] >> 4];
    out[2 + 2 * i] = kDigits[bytes[i] & 15];
  }
  return out;
}

std::string normalize_hex(std::string_view text) {
  char digits[6];
  int n = 0;
  for (char ch : text) {
    if (ch == '#' || ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ') continue;
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    // Tested before the store, so the write stays inside digits.
    if (hex_digit_value(ch) < 0 || n == 6) return std::string();  // a seventh digit cannot make 3 or 6
    digits[n++] = ch;
  }
  if (n == 3) return std::string{digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  if (n == 6) return std::string(digits, 6);
  return std::string();
}

bool parse_hex(std::string_view text, Rgb* out) {
  int digits[8];
  std::size_t n = 0;
  bool first = true;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') continue;
    if (first && ch == '#') {
      first = false;
      continue;
    }
    first = false;
    const int v = hex_digit_value(ch);
    if (v < 0) return false;
    // Digits past the eighth are still checked and counted but not stored, so a bad character
    // anywhere fails the whole text.
    if (n < 8) digits[n] = v;
    ++n;
  }
  if (n > 8) n = 8;
  Rgb c;
  if (n == 3) {
    // Dividing by 15 equals doubling the digit: 8/15 is 0x88/255.
    c = Rgb{digits[0] / 15.0, digits[1] / 15.0, digits[2] / 15.0};
  } else if (n == 6 || n == 8) {
    c = Rgb{(digits[0] * 16 + digits[1]) / 255.0, (digits[2] * 16 + digits[3]) / 255.0,
            (digits[4] * 16 + digits[5]) / 255.0};
  } else {
    return false;
  }
  if (out) *out = clamp_rgb(c.r, c.g, c.b);
  return true;
}

}  // namespace colorpick
