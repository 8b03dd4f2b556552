/*
 * Tests whether a signature picture is drawn in one ink and repaints it in another. The ink table
 * is indexed by the enum's number, with row 0 as the fallback. Pixels are handled as
 * premultiplied: the test divides alpha out before measuring hue, and repainting multiplies it
 * back in. The test's verdict of 1, 0 or -1 selects the refusal sentence, and an empty sentence
 * means that recolouring may go ahead.
 */
#include "app/signatures/inks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/signatures/photo_image.h"

namespace veloui {

namespace {

struct InkRow {
  const char* display;
  const char* key;
  std::uint32_t argb;
};

// Colours: (0.08, 0.08, 0.10), (0.09, 0.20, 0.55), (0.48, 0.07, 0.10) of 255, rounded.
const InkRow kInkRows[] = {{"Original", "original", 0},
                           {"Black", "black", 0xFF14141Au},
                           {"Blue", "blue", 0xFF17338Cu},
                           {"Dark Red", "darkRed", 0xFF7A121Au}};

const InkRow& ink_row(SignatureInk ink) {
  const auto v = static_cast<std::int32_t>(ink);
  return kInkRows[v >= 1 && v <= 3 ? v : 0];
}

// Hue spread that still reads as one ink, and the share of coloured pixels below which a grey
// picture's colour fringe does not count.
constexpr double kOneHueResultant = 0.9;
constexpr double kFringeShare = 0.03;
// Smallest gap between a pixel's highest and lowest channel, out of 255, at which it counts as
// coloured and not as grey.
constexpr int kColouredChroma = 46;
constexpr int kOpaqueAlpha = 64;

}  // namespace

std::string ink_display_name(SignatureInk ink) { return ink_row(ink).display; }
std::string ink_key(SignatureInk ink) { return ink_row(ink).key; }

bool ink_colour(SignatureInk ink, std::uint32_t* argb) {
  const auto v = static_cast<std::int32_t>(ink);
  if (v < 1 || v > 3) return false;
  if (argb) *argb = kInkRows[v].argb;
  return true;
}

int signature_single_colour(const std::string& bytes) {
  PhotoImage image;
  if (!decode_rgba(bytes, &image) || image.pixels.empty()) return -1;
  const std::size_t n = std::size_t(image.width) * std::size_t(image.height) * 4;
  std::uint64_t opaque = 0, coloured = 0;
  double sum_cos = 0, sum_sin = 0;
  for (std::size_t i = 0; i < n; i += 4) {
    const int a = image.pixels[i + 3];
    if (a <= kOpaqueAlpha) continue;
    ++opaque;
    // Undoes the premultiplication: a stored 100 under alpha 128 is 100 * 255 / 128 = 199. The cap
    // holds a channel that exceeds its alpha to 255.
    const int r = std::min(255, image.pixels[i] * 255 / a);
    const int g = std::min(255, image.pixels[i + 1] * 255 / a);
    const int b = std::min(255, image.pixels[i + 2] * 255 / a);
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    const int chroma = hi - lo;
    if (chroma < kColouredChroma) continue;
    ++coloured;
    // Hue in sixths of a turn, with red at 0, green at 2 and blue at 4. It can be negative between
    // red and blue, which the sine and cosine below accept.
    double sixths;
    if (hi == r)
      sixths = double(g - b) / chroma;
    else if (hi == g)
      sixths = double(b - r) / chroma + 2;
    else
      sixths = double(r - g) / chroma + 4;
    const double angle = sixths * std::numbers::pi / 3;
    // Hues add up as unit vectors, so reds at 350 and 10 degrees reinforce each other where a
    // plain average would give 180.
    sum_cos += std::cos(angle);
    sum_sin += std::sin(angle);
  }
  if (opaque == 0) return -1;
  if (double(coloured) < kFringeShare * double(opaque)) return 1;
  // The mean vector's length is 1 when all hues agree. Two equal groups 60 degrees apart give
  // about 0.87, below the limit, so they count as several colours.
  const double resultant = std::hypot(sum_cos, sum_sin) / double(coloured);
  return resultant >= kOneHueResultant ? 1 : 0;
}

bool recolour_png(const std::string& bytes, std::uint32_t argb, std::string* png) {
  PhotoImage image;
  if (!png || !decode_rgba(bytes, &image) || image.pixels.empty()) return false;
  const double ink[3] = {double((argb >> 16) & 0xFF), double((argb >> 8) & 0xFF), double(argb & 0xFF)};
  const std::size_t n = std::size_t(image.width) * std::size_t(image.height) * 4;
  bool any = false;
  for (std::size_t i = 0; i < n; i += 4) {
    const std::uint8_t a = image.pixels[i + 3];
    if (a == 0) {
      image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = 0;
      continue;
    }
    any = true;
    // An ink channel of 200 under alpha 128 is stored as 100.
    for (int c = 0; c < 3; ++c)
      image.pixels[i + std::size_t(c)] = std::uint8_t(std::clamp(a / 255.0 * ink[c], 0.0, 255.0));
  }
  return any && photo_image_to_png(image, png);
}

std::string recolour_refusal(int verdict, bool is_pdf) {
  if (is_pdf)
    return "This signature is a vector PDF. Its colours live in the file's own drawing operators, and repainting "
           "them here would be a guess \u2014 import or draw a raster signature to change its ink.";
  if (verdict > 0) return {};
  if (verdict == 0)
    return "This signature is not a single colour. Repainting it in one ink would throw away what makes it more than "
           "one \u2014 a letterhead, a stamp, a second pen. Draw or type a signature to choose its ink.";
  return "This signature's pixels could not be read, so whether recolouring it would be honest is not known.";
}

}  // namespace veloui
