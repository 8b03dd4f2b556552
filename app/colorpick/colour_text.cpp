/*
 * Forwards hex formatting and normalising to colorpick, and adds a lenient hex reader and a CMYK
 * conversion that remembers its results. cmyk_percent_to_rgb scales percentages to fractions for
 * cmyk_to_rgb_cached, whose table and mutex are shared by all callers in the process. That
 * function's outputs r, g and b may each be null.
 */
#include "app/colorpick/colour_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>

namespace veloui {

namespace {

double unit01(double x) { return x > 0 ? (x < 1 ? x : 1) : 0; }

}  // namespace

colorpick::Rgb rgb_from_hex(std::string_view text) {
  std::size_t n = 0;
  std::uint64_t v = 0;
  bool reading = true;
  for (char ch : text) {
    if (ch == '#' || ch == ' ') continue;
    // Counts characters after a bad digit too: 12Z has n = 3 and v = 0x12, read as digits 0, 1 and
    // 2.
    ++n;
    if (!reading) continue;
    const int d = colorpick::hex_digit_value(ch);
    if (d < 0) {
      reading = false;
      continue;
    }
    // The test precedes the multiplication, which could otherwise wrap.
    v = v > (std::numeric_limits<std::uint64_t>::max() >> 4) ? std::numeric_limits<std::uint64_t>::max() : v * 16 + d;
  }
  if (n == 3)
    return colorpick::clamp_rgb(double((v >> 8) & 0xF) / 15, double((v >> 4) & 0xF) / 15, double(v & 0xF) / 15);
  if (n == 8)
    return colorpick::clamp_rgb(double((v >> 24) & 0xFF) / 255, double((v >> 16) & 0xFF) / 255,
                                double((v >> 8) & 0xFF) / 255);
  return colorpick::clamp_rgb(double((v >> 16) & 0xFF) / 255, double((v >> 8) & 0xFF) / 255, double(v & 0xFF) / 255);
}

std::string normalize_hex_color(std::string_view text) { return colorpick::normalize_hex(text); }

void cmyk_to_rgb_cached(double c, double m, double y, double k, double* r, double* g, double* b) {
  static std::mutex lock;
  static std::map<std::uint64_t, std::array<double, 3>> cache;
  auto q = [](double v) { return std::uint64_t(colorpick::round_half_away(unit01(v) * 1000)); };
  const std::uint64_t qc = q(c), qm = q(m), qy = q(y), qk = q(k);
  // Each ink is 0 to 1000 and fits 10 bits, so different inks can't share a key.
  const std::uint64_t key = (qc << 30) | (qm << 20) | (qy << 10) | qk;
  std::array<double, 3> rgb;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = cache.find(key); it != cache.end()) {
      rgb = it->second;
    } else {
      const double K = 1 - double(qk) / 1000;
      rgb = {(1 - double(qc) / 1000) * K, (1 - double(qm) / 1000) * K, (1 - double(qy) / 1000) * K};
      // Emptied as a whole, so the table never holds more than 4097 entries.
      if (cache.size() > 4096) cache.clear();
      cache.emplace(key, rgb);
    }
  }
  if (r) *r = rgb[0];
  if (g) *g = rgb[1];
  if (b) *b = rgb[2];
}

colorpick::Rgb cmyk_percent_to_rgb(double c, double m, double y, double k) {
  double r = 0, g = 0, b = 0;
  cmyk_to_rgb_cached(c / 100, m / 100, y / 100, k / 100, &r, &g, &b);
  return colorpick::clamp_rgb(r, g, b);
}

std::string rgb_to_hex(const colorpick::Rgb& c) { return colorpick::format_hex(c); }

}  // namespace veloui
