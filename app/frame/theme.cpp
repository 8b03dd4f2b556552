/*
 * Derives accent shades from one base colour, keeps them with fixed neutral brushes in a
 * process-wide table and answers lookups by key. load_accent_colors fills that table for the light
 * or the dark theme, and until its first call the lookups find nothing. A later call rewrites the
 * same records, so a change of theme keeps the keys. The palette accents live apart from the
 * table, in two globals that a load leaves alone. Colours are also turned into hex text here, and
 * a snapshot of the theme into JSON.
 */
#include "app/frame/theme.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string>

#include "app/frame/internal.h"
#include "foundation/json.h"
#include "foundation/small_text.h"

namespace velowinui {

const std::array<RampEntry, 7> kAccentRamp = {{
    {"SystemAccentColor", 0},
    {"SystemAccentColorLight1", 6},
    {"SystemAccentColorLight2", 12},
    {"SystemAccentColorLight3", 18},
    {"SystemAccentColorDark1", -6},
    {"SystemAccentColorDark2", -12},
    {"SystemAccentColorDark3", -18},
}};

const std::array<BrushEntry, 6> kAccentBrushes = {{
    {"AccentFillColorDefaultBrush", -6, 12, 1.0},
    {"AccentFillColorSecondaryBrush", -6, 12, 0.9},
    {"AccentFillColorTertiaryBrush", -6, 12, 0.8},
    {"AccentTextFillColorPrimaryBrush", -12, 18, 1.0},
    {"AccentTextFillColorSecondaryBrush", -18, 18, 1.0},
    {"AccentTextFillColorTertiaryBrush", -6, 12, 1.0},
}};

namespace {

// One RGB channel from HSL, with t the hue as a fraction of a turn. Callers shift a hue within
// 0..1 by at most a third, so adding or taking off one turn is enough to bring t back into range.
double hue_channel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

std::uint32_t to_byte(double v) {
  v = std::clamp(v, 0.0, 1.0) * 255;
  return std::uint32_t(std::lround(v));
}

// Resources: colours, and brushes whose records keep their address for the process.
struct Resource {
  bool brush = false;
  std::uint32_t argb = 0;
  double opacity = 1.0;
};

// The map's nodes never move when keys are added, which lets theme_brush hand out a record's
// address; erasing an entry would break that. std::less<> allows lookups by string_view without
// building a string.
std::map<std::string, Resource, std::less<>>& resources() {
  static std::map<std::string, Resource, std::less<>> table;
  return table;
}

// Neutral brushes the panels ask for (light, dark).
struct NeutralBrush {
  const char* key;
  std::uint32_t light, dark;
};
constexpr NeutralBrush kNeutralBrushes[] = {
    {"TextFillColorPrimaryBrush", 0xE4000000, 0xFFFFFFFF},
    {"TextFillColorSecondaryBrush", 0x9E000000, 0xC5FFFFFF},
    {"TextOnAccentFillColorPrimaryBrush", 0xFFFFFFFF, 0xFF000000},
    {"DividerStrokeColorDefaultBrush", 0x0F000000, 0x15FFFFFF},
    {"SolidBackgroundFillColorBaseBrush", 0xFFF3F3F3, 0xFF202020},
    {"SubtleFillColorSecondaryBrush", 0x09000000, 0x0FFFFFFF},
    {"SystemFillColorCriticalBrush", 0xFFC42B1C, 0xFFFF99A4},
    {"ApplicationPageBackgroundThemeBrush", 0xFFF3F3F3, 0xFF202020},
};

// 0 stands for not set; palette_accent returns it as it is, palette_accent_hex puts a default in
// its place.
std::uint32_t g_palette_light = 0, g_palette_dark = 0;

// Fills from the last digit backwards, so leading zeros stay: 0x0F000000 gives "0F000000".
std::string hex8(std::uint32_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) s[size_t(i)] = digits[v & 15];
  return s;
}

}  // namespace

// Goes through HSL and changes only the lightness, by percentage points. The alpha of the input is
// dropped: the result is opaque.
std::uint32_t adjust_lightness(std::uint32_t argb, double change) {
  const double r = double((argb >> 16) & 0xFF) / 255.0;
  const double g = double((argb >> 8) & 0xFF) / 255.0;
  const double b = double(argb & 0xFF) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double l = (mx + mn) / 2;
  double h = 0, s = 0;
  // Greys skip this block, which also keeps both divisors below above zero; their saturation of 0
  // then gives three equal channels.
  if (mx != mn) {
    const double d = mx - mn;
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    if (mx == r)
      h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
      h = (b - r) / d + 2;
    else
      h = (r - g) / d + 4;
    h /= 6;
  }
  // A change that is NaN or infinite counts as 0. The limits keep a tint from ending in pure black
  // or white, and they act even without a change: black comes back as 0xFF080808.
  const double l2 = std::clamp(l + (std::isfinite(change) ? change : 0) / 100, 0.03, 0.97);
  double red = l2, green = l2, blue = l2;
  if (s > 0) {
    const double q = l2 < 0.5 ? l2 * (1 + s) : l2 + s - l2 * s;
    const double p = 2 * l2 - q;
    red = hue_channel(p, q, h + 1.0 / 3);
    green = hue_channel(p, q, h);
    blue = hue_channel(p, q, h - 1.0 / 3);
  }
  return 0xFF000000u + to_byte(red) * 65536 + to_byte(green) * 256 + to_byte(blue);
}

std::uint32_t accent_base(bool dark) { return dark ? adjust_lightness(kAccentBase, 2) : kAccentBase; }

void load_accent_colors(bool dark) {
  auto& table = resources();
  const std::uint32_t base = accent_base(dark);
  for (const RampEntry& e : kAccentRamp) {
    Resource& r = table[e.key];
    r.brush = false;
    // An unchanged entry takes the base directly, since adjust_lightness could still alter it
    // through its limits.
    r.argb = e.change == 0 ? base : adjust_lightness(base, e.change);
  }
  for (const BrushEntry& e : kAccentBrushes) {
    const std::uint32_t colour = adjust_lightness(base, dark ? e.dark_change : e.light_change);
    auto it = table.find(e.key);
    if (it != table.end() && it->second.brush) {
      it->second.argb = colour;  // recoloured in place; the opacity stays as first set
      continue;
    }
    Resource& r = table[e.key];
    r = Resource{true, colour, e.opacity};
  }
  for (const NeutralBrush& n : kNeutralBrushes) {
    Resource& r = table[n.key];
    r.brush = true;
    r.argb = dark ? n.dark : n.light;
  }
}

// Answers for brushes too, with their colour before opacity is applied.
std::optional<std::uint32_t> theme_color(std::string_view key) {
  const auto& table = resources();
  const auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second.argb;
}

// Plain colours give nullopt. The third value is the record's own address, which stays the same
// when a later load recolours the brush.
std::optional<ThemeBrush> theme_brush(std::string_view key) {
  const auto& table = resources();
  const auto it = table.find(key);
  if (it == table.end() || !it->second.brush) return std::nullopt;
  return ThemeBrush{it->second.argb, it->second.opacity, &it->second};
}

// Empty text means an unknown key; a brush gives a fixed "00000000" and brush_hex gives its
// colour.
std::string theme_color_hex(std::string_view key) {
  const auto& table = resources();
  const auto it = table.find(key);
  if (it == table.end()) return {};
  if (it->second.brush) return "00000000";
  return hex8(it->second.argb);
}

std::uint32_t palette_accent(bool dark) { return dark ? g_palette_dark : g_palette_light; }

void set_palette_accents(std::uint32_t light, std::uint32_t dark) {
  g_palette_light = light;
  g_palette_dark = dark;
}

// "dark" is written first and without a comma; the helpers below put a comma before their key, so
// they can only follow it. They escape string values but not keys, which must therefore be plain
// literals.
std::string theme_snapshot_json(const ThemeSnapshot& s) {
  std::string out = "{\"dark\":";
  out += s.dark ? "true" : "false";
  auto str = [&out](const char* key, const std::string& value) {
    out += ",\"";
    out += key;
    out += "\":\"";
    out += velowin::json_escape(value);
    out += '"';
  };
  auto flag = [&out](const char* key, bool value) {
    out += ",\"";
    out += key;
    out += "\":";
    out += value ? "true" : "false";
  };
  auto num = [&out](const char* key, double value) {
    out += ",\"";
    out += key;
    out += "\":";
    out += velo::fixed_text(value, 4);
  };
  str("accent", s.accent);
  str("accent_light3", s.accent_light3);
  str("accent_dark3", s.accent_dark3);
  str("accent_brush", s.accent_brush);
  str("palette_accent", s.palette_accent);
  flag("mica", s.mica);
  flag("win10", s.win10);
  flag("caption_custom", s.caption_custom);
  str("icon_font", s.icon_font);
  num("scale", s.scale);
  num("dpi", s.dpi);
  num("right_inset_px", s.right_inset_px);
  out += '}';
  return out;
}

namespace detail {

std::string palette_accent_hex(bool dark) {
  std::uint32_t v = palette_accent(dark);
  if (v == 0) v = dark ? 0xFF0A84FF : 0xFF007AFF;
  return hex8(v);
}

std::string brush_hex(std::string_view key) {
  const auto b = theme_brush(key);
  return b ? hex8(b->argb) : std::string();
}

}  // namespace detail

// Returns 0 for a null or unknown key and for a plain colour. An opaque brush of opacity 0.8 gets
// alpha 204 (0xCC).
std::uint32_t brush_argb(const char* key) {
  const auto b = theme_brush(key ? key : "");
  if (!b) return 0;
  // A brush's opacity scales its colour's alpha.
  const std::uint32_t alpha = std::uint32_t(((b->argb >> 24) & 0xFF) * (b->opacity < 0 ? 0 : b->opacity > 1 ? 1 : b->opacity) + 0.5);
  return (b->argb & 0x00FFFFFFu) | (alpha << 24);
}

}  // namespace velowinui
