/*
 * Supplies the scale, colour and text helpers used when drawing over the pages. Measuring and
 * drawing text both go through text_run, which turns UTF-8 into positioned glyphs and a total
 * advance, so a measured width matches what is drawn. Colours stay packed as ARGB integers until
 * color_from_argb splits them into floats from 0 to 1. The chosen typeface is the only state kept
 * here.
 */
#include "app/canvas/overlay.h"

#include <cmath>
#include <mutex>

#include "foundation/utf.h"
#include "pdf/text/platform_font_mgr.h"

namespace veloui {

double units_per_pixel(const gfx::Matrix& m) {
  // The length of the transformed horizontal unit, so rotation does not matter: a = 0, b = 2 gives
  // 2, and a result of 0.5.
  const double len = std::sqrt(m.a * m.a + m.b * m.b);
  if (!(len > 1e-9) || !std::isfinite(len)) return 1;
  return 1 / len;
}

std::shared_ptr<pdft::PlatformFontMgr> platform_font_manager() { return pdft::PlatformFontMgr::shared(); }

gfx::TypefacePtr overlay_typeface() {
  static gfx::TypefacePtr face;
  static std::once_flag once;
  // Threads arriving during the first lookup wait for it. A null result is kept too, so the search
  // is not repeated.
  std::call_once(once, [] {
    auto mgr = platform_font_manager();
    if (!mgr) return;
    const pdft::FontStyle normal = pdft::FontStyle::normal();
    // fontconfig answers every request; keep a face only when it is the family asked for.
    for (const char* family : {"Helvetica Neue", "Segoe UI"}) {
      if (!mgr->installed_family(family)) continue;
      if ((face = mgr->match_family_style(family, normal))) return;
    }
    face = mgr->legacy_make_typeface("", normal);
  });
  return face;
}

std::uint32_t parse_hex_color(const std::string& text, std::uint32_t fallback) {
  if (text.size() != 7 || text[0] != '#') return fallback;
  std::uint32_t v = 0;
  for (size_t i = 1; i < 7; ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return fallback;
    // Four bits per digit: "#1A2B3C" builds 0x1A2B3C and returns 0xFF1A2B3C.
    v = (v << 4) | std::uint32_t(d);
  }
  return 0xFF000000u | v;
}

std::string utf16_to_utf8_replacing(const std::u16string& text) { return velo::utf16_to_utf8(text); }

gfx::Color4f color_from_argb(std::uint32_t argb) {
  return gfx::Color4f{float((argb >> 16) & 0xFF) / 255.f, float((argb >> 8) & 0xFF) / 255.f, float(argb & 0xFF) / 255.f,
                      float(argb >> 24) / 255.f};
}

gfx::Color4f color_from_rgb(std::uint32_t rgb, float alpha) {
  // Whatever the top byte of `rgb` holds is dropped, as alpha is overwritten next.
  gfx::Color4f c = color_from_argb(rgb);
  c.a = alpha;
  return c;
}

namespace {

gfx::GlyphRun text_run(const gfx::TypefacePtr& face, double size, const std::string& utf8, double x, double y,
                       double* advance) {
  gfx::GlyphRun run;
  run.typeface = face;
  run.size = size;
  // Font units to the asked size, with 1000 units assumed when the face reports none: at size 12
  // an advance of 500 moves the pen by 6.
  const double k = size / double(face->units_per_em() > 0 ? face->units_per_em() : 1000);
  double pen = 0;
  for (size_t at = 0; at < utf8.size();) {
    char32_t cp = 0;
    const size_t used = velo::utf8_decode_at(utf8, at, cp);
    // At least one byte is stepped over, or input that decodes to nothing would hold the loop here
    // forever.
    at += used ? used : 1;
    const std::uint16_t glyph = face->glyph_for_char(std::uint32_t(cp));
    run.glyphs.push_back(glyph);
    run.positions.push_back(gfx::Point{x + pen, y});
    pen += face->advance(glyph) * k;
  }
  if (advance) *advance = pen;
  return run;
}

}  // namespace

double measure_text(const gfx::TypefacePtr& face, double size, const std::string& utf8) {
  if (!face) return 0;
  double advance = 0;
  text_run(face, size, utf8, 0, 0, &advance);
  return advance;
}

void draw_text(gfx::Canvas& canvas, const gfx::TypefacePtr& face, double size, const std::string& utf8, double x,
               double y, const gfx::Paint& paint) {
  if (!face || utf8.empty()) return;
  canvas.draw_glyphs(text_run(face, size, utf8, x, y, nullptr), paint);
}

}  // namespace veloui
