// The kit's fonts: one face per style from fontconfig's generic aliases, fonts per pixel size
// in tenths, and the per-character fallback.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>

#include "app/frame/theme.h"
#include "app/palettes/kit.h"
#include "pdf/text/platform_font_mgr.h"

namespace veloui {

namespace {

// Pixel sizes are cached in tenths; this bound keeps the key's size part below bit 24, where the
// fallback key puts the code point.
constexpr long long kMaxTenths = (1 << 20) - 1;

pdft::FontStyle kit_style(bool bold, bool italic) {
  pdft::FontStyle s;
  s.weight = bold ? 600 : 400;
  s.width = 5;
  s.slant = italic ? pdft::FontStyle::Slant::Italic : pdft::FontStyle::Slant::Upright;
  return s;
}

// The family fontconfig answers for a generic alias in a style, only when it is one of the
// families the alias expands to (fontconfig answers every request, with whatever it has).
std::optional<std::string> alias_family(const char* alias, bool bold, bool italic) {
  if (!pdft::PlatformFontMgr::configuration_ready()) return std::nullopt;
  // The start's font helper asks this beside the window's thread adding the icon font.
  const std::lock_guard<std::mutex> lock(pdft::PlatformFontMgr::configuration_lock());
  FcPattern* pat = FcPatternCreate();
  if (!pat) return std::nullopt;
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(alias));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_DEMIBOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  std::vector<std::string> expansion;
  FcChar8* value = nullptr;
  for (int i = 0; FcPatternGetString(pat, FC_FAMILY, i, &value) == FcResultMatch; ++i)
    if (value) expansion.emplace_back(reinterpret_cast<const char*>(value));
  std::optional<std::string> answer;
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pat, &result)) {
    if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch && value) {
      const std::string family(reinterpret_cast<const char*>(value));
      if (family != alias && std::find(expansion.begin(), expansion.end(), family) != expansion.end()) answer = family;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return answer;
}

long long size_tenths(double size, double scale) {
  const double px = size * scale * 10;
  if (!std::isfinite(px) || px <= 0) return 0;
  return std::min<long long>(std::llround(px), kMaxTenths);
}

long long style_key(bool mono, bool bold, bool italic) { return (mono ? 1 : 0) + (bold ? 2 : 0) + (italic ? 4 : 0); }

PaletteFont font_of(const gfx::TypefacePtr& face, long long tenths) { return PaletteFont{face, double(tenths) / 10.0}; }

}  // namespace

bool palette_dark_mode() { return velowinui::dark_theme(); }

std::uint32_t palette_accent_color(bool dark) {
  const std::uint32_t set = velowinui::palette_accent(dark);
  if (set != 0) return set;
  return dark ? 0xFF0A84FFu : 0xFF007AFFu;
}

gfx::TypefacePtr palette_typeface(bool mono, bool bold, bool italic) {
  // The start's font helper may be matching a face while the window's thread asks for it.
  static std::mutex mutex;
  static std::array<gfx::TypefacePtr, 8> slots;
  std::lock_guard<std::mutex> lock(mutex);
  gfx::TypefacePtr& slot = slots[std::size_t(style_key(mono, bold, italic))];
  if (slot) return slot;
  const std::shared_ptr<pdft::PlatformFontMgr> mgr = pdft::PlatformFontMgr::shared();
  if (!mgr) return nullptr;
  const pdft::FontStyle style = kit_style(bold, italic);
  gfx::TypefacePtr face;
  if (mono)
    if (auto family = alias_family("monospace", bold, italic)) face = mgr->match_family_style(*family, style);
  if (!face)
    if (auto family = alias_family("sans-serif", bold, italic)) face = mgr->match_family_style(*family, style);
  if (!face) face = mgr->legacy_make_typeface("", style);
  slot = face;
  return face;
}

PaletteFont palette_base_font(double size, double scale, bool mono, bool bold, bool italic) {
  // A palette may lay out a long list on a worker while the window's thread paints.
  static std::mutex mutex;
  static std::map<long long, PaletteFont> cache;
  const long long tenths = size_tenths(size, scale);
  const long long key = style_key(mono, bold, italic) + 8 * tenths;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  const PaletteFont font = font_of(palette_typeface(mono, bold, italic), tenths);
  // A missing face is asked for again next time (fontconfig may have been busy).
  std::lock_guard<std::mutex> lock(mutex);
  if (font.typeface) cache.emplace(key, font);
  return font;
}

std::optional<PaletteFont> palette_fallback_font(std::int32_t code_point, double size, double scale, bool mono,
                                                 bool bold, bool italic) {
  if (code_point < 0 || code_point > 0x10FFFF) return std::nullopt;
  static std::mutex mutex;
  static std::map<long long, std::optional<PaletteFont>> cache;
  const long long tenths = size_tenths(size, scale);
  const long long key = (style_key(mono, bold, italic) + 8 * tenths) | (static_cast<long long>(code_point) << 24);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  std::optional<PaletteFont> answer;
  if (const std::shared_ptr<pdft::PlatformFontMgr> mgr = pdft::PlatformFontMgr::shared())
    if (gfx::TypefacePtr face = mgr->match_family_style_character("", kit_style(bold, italic), {}, char32_t(code_point)))
      answer = font_of(face, tenths);
  std::lock_guard<std::mutex> lock(mutex);
  cache.emplace(key, answer);
  return answer;
}

PaletteFont palette_font(const std::string& text, double size, double scale, bool mono, bool bold, bool italic) {
  const PaletteFont base = palette_base_font(size, scale, mono, bold, italic);
  if (!base.typeface) return base;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      len = 1;
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      cp = b & 0x07;
    } else {
      ++i;  // a stray continuation or an invalid byte, skipped by itself
      continue;
    }
    if (i + len > n) break;
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    if (cp <= 31 || base.typeface->glyph_for_char(std::uint32_t(cp)) != 0) continue;
    // Only the first uncovered character decides; the whole text is drawn in one font.
    if (auto fallback = palette_fallback_font(std::int32_t(std::min<char32_t>(cp, 0x10FFFF)), size, scale, mono, bold,
                                              italic))
      return *fallback;
    return base;
  }
  return base;
}

}  // namespace veloui
