/*
 * Turns text into cropped pixel records and PNGs along one path: a family name becomes a typeface,
 * the text is measured, a surface of that size is made, the run is drawn and its ink is cut out.
 * Typed signatures take this path through render_text_pixels; profile cards lay out several lines
 * themselves and share block_surface and crop_to_ink with it. The installed script faces, the font
 * manager and the card's two faces sit in function-local statics filled on first use, so a script
 * face installed later is not offered until the process restarts.
 */
#include "app/signatures/typed.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/signatures/glyph_text.h"
#include "app/signatures/limits.h"
#include "app/signatures/text_helpers.h"
#include "pdf/text/platform_font_mgr.h"
#include "platform/gfx/surface.h"

namespace veloui {

namespace {

// Pixels whose alpha is at most this count as empty when a rendered text is cropped.
constexpr std::uint8_t kInkAlpha = 5;

// Folds only A to Z, so the bytes of non-ASCII names must match exactly and the user's locale has
// no influence. The size test comes first because the loop indexes both strings by the length of
// `a`.
bool same_family(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The surface's ink (alpha above kInkAlpha) grown by one pixel, as a record.
bool crop_to_ink(gfx::RasterSurface& surface, PhotoImage* out) {
  const std::uint8_t* px = surface.pixels();
  const int w = surface.width(), h = surface.height();
  const std::size_t stride = std::size_t(surface.stride());
  // The box starts inside out, so the first inked pixel sets all four sides, and an x1 still at -1
  // after the scan means there was no ink.
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = px + std::size_t(y) * stride;
    for (int x = 0; x < w; ++x) {
      // Pixels are four bytes with alpha last: an alpha of 5 is skipped, 6 counts as ink.
      if (row[std::size_t(x) * 4 + 3] <= kInkAlpha) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return false;
  // The extra pixel is clamped to the surface. With w = 100 and ink in columns 0 to 40, x0 stays
  // 0, x1 becomes 41 and the record is 42 pixels wide.
  x0 = std::max(0, x0 - 1);
  y0 = std::max(0, y0 - 1);
  x1 = std::min(w - 1, x1 + 1);
  y1 = std::min(h - 1, y1 + 1);
  // The pointer moves to the box's top-left pixel while the stride stays that of the whole
  // surface, so each row step lands in the same column of the next row.
  return photo_image_from_bgra(px + std::size_t(y0) * stride + std::size_t(x0) * 4, x1 - x0 + 1, y1 - y0 + 1, stride,
                               out);
}

// Rounds up so that a fractional edge keeps its pixel: scale 2 and width 40.3 give 80.6, hence 81.
// Both callers check the scaled sides against their limit first, which keeps the conversion to int
// in range. Running out of memory becomes null, which they report as false.
std::unique_ptr<gfx::RasterSurface> block_surface(double scale, double width, double height) {
  try {
    return gfx::RasterSurface::make(std::max(1, int(std::ceil(scale * width))), std::max(1, int(std::ceil(scale * height))));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The card's faces: "Segoe UI", then "Arial", then the default family.
gfx::TypefacePtr profile_typeface(bool semibold) {
  // Looked up once, on the first call. Without a font manager the pair of nulls is kept as well,
  // and render_profile_png then returns false.
  static const auto faces = [] {
    std::pair<gfx::TypefacePtr, gfx::TypefacePtr> found;
    auto mgr = signature_font_manager();
    if (!mgr) return found;
    for (int pass = 0; pass < 2; ++pass) {
      pdft::FontStyle style;
      style.weight = pass ? 600 : 400;
      // Segoe UI itself only (its stand-in here is the default face anyway); Arial through its
      // metric twin.
      gfx::TypefacePtr face = match_installed_typeface("Segoe UI", false);
      // The probe above asks for weight 400 and only proves that the family is really present; the
      // face itself is asked for again with this pass's weight, 400 or 600.
      if (face) face = mgr->match_family_style("Segoe UI", style);
      if (!face && mgr->installed_family("Arial")) face = mgr->match_family_style("Arial", style);
      if (!face) face = mgr->legacy_make_typeface("", style);
      (pass ? found.second : found.first) = face;
    }
    return found;
  }();
  return semibold ? faces.second : faces.first;
}

// Opaque ARGB with three equal channels: level 0.05 gives 12.75, rounded to 13, hence 0xFF0D0D0D.
// Levels outside 0 to 1 are clamped.
std::uint32_t grey(double level) {
  const auto v = std::uint32_t(std::clamp(std::lround(level * 255), 0L, 255L));
  return 0xFF000000u | v << 16 | v << 8 | v;
}

}  // namespace

// `family` has to be the full name the font reports, since match_installed_typeface compares whole
// names; `label` may differ, as "Palace Script" does for "Palace Script MT".
const std::vector<ScriptFace>& script_face_candidates() {
  static const std::vector<ScriptFace> faces = {
      {"Edwardian Script ITC", "Edwardian Script", false},
      {"Palace Script MT", "Palace Script", false},
      {"Kunstler Script", "Kunstler Script", false},
      {"Vladimir Script", "Vladimir Script", false},
      {"Monotype Corsiva", "Monotype Corsiva", false},
      {"Gabriola", "Gabriola", false},
      {"Brush Script MT", "Brush Script MT", false},
      {"Lucida Handwriting", "Lucida Handwriting", false},
      {"Freestyle Script", "Freestyle Script", false},
      {"Mistral", "Mistral", false},
      {"Segoe Script", "Segoe Script", false},
      {"Segoe Print", "Segoe Print", false},
      {"Ink Free", "Ink Free", false},
      {"Dancing Script", "Dancing Script", false},
      {"Kaushan Script", "Kaushan Script", false},
      {"Kristi", "Kristi", false},
      {"Z003", "Chancery", false},
  };
  return faces;
}

const std::vector<ScriptFace>& installed_script_faces() {
  static const std::vector<ScriptFace> installed = [] {
    std::vector<ScriptFace> out;
    for (const ScriptFace& face : script_face_candidates())
      if (match_installed_typeface(face.family, face.bold)) out.push_back(face);
    return out;
  }();
  return installed;
}

// Stricter than match_installed_typeface: "gabriola" finds nothing here, although the matcher
// ignores case. The pointer refers into the static list, which does not change once built, so it
// stays valid and must not be freed.
const ScriptFace* find_installed_face(const std::string& family) {
  for (const ScriptFace& face : installed_script_faces())
    if (face.family == family) return &face;
  return nullptr;
}

const char* script_face_packages() { return "fonts-dancingscript, fonts-kaushanscript, fonts-kristi, fonts-urw-base35"; }

std::shared_ptr<pdft::PlatformFontMgr> signature_font_manager() {
  static const std::shared_ptr<pdft::PlatformFontMgr> mgr = pdft::PlatformFontMgr::shared();
  return mgr;
}

gfx::TypefacePtr match_installed_typeface(const std::string& family, bool bold) {
  if (family.empty()) return nullptr;
  auto mgr = signature_font_manager();
  if (!mgr) return nullptr;
  pdft::FontStyle style;
  style.weight = bold ? 700 : 400;
  gfx::TypefacePtr face = mgr->match_family_style(family, style);
  if (!face || !same_family(face->family_name(), family)) return nullptr;
  return face;
}

bool render_text_pixels(const std::string& text, const gfx::TypefacePtr& typeface, double size, double scale,
                        double margin, std::uint32_t argb, double limit, PhotoImage* out) {
  // Written as negated comparisons so that NaN is refused too; the last test catches an infinite
  // product.
  if (!typeface || !out || !(size > 0) || !(scale > 0) || !std::isfinite(size * scale)) return false;
  const gfx::FontMetrics m = typeface->metrics(size);
  const PlainRun run = plain_run(*typeface, size, text);
  const double width = 2 * margin + run.advance;
  // Ascent is negative, being measured upwards from the baseline. With ascent -90, descent 26 and
  // margin 96 the block is 116 + 192 = 308 high, and the baseline is drawn at 96 + 90 = 186.
  const double height = m.descent - m.ascent + 2 * margin;
  if (!(width > 1) || !(height > 1) || !(scale * width < limit) || !(scale * height < limit)) return false;
  auto surface = block_surface(scale, width, height);
  if (!surface) return false;
  // From here on the canvas takes the same unscaled units the layout above was computed in.
  surface->canvas().scale(scale, scale);
  draw_plain_run(surface->canvas(), typeface, size, run, margin, margin - m.ascent, argb);
  return crop_to_ink(*surface, out);
}

// The wide margin leaves room for strokes that reach beyond the text's advance, and cropping
// removes what stays empty. It still counts towards the limit: size 96 at scale 2 spends 2 * 96 *
// 2 = 384 pixels of each side on margins.
bool render_typed_png(const std::string& text, const std::string& family, double size, double scale, std::string* png) {
  const std::string trimmed = trim_ascii_space(text);
  if (!png || trimmed.empty() || !find_installed_face(family)) return false;
  const ScriptFace& face = *find_installed_face(family);
  PhotoImage pixels;
  return render_text_pixels(trimmed, match_installed_typeface(face.family, face.bold), size, scale, size, 0xFF000000u,
                            limits::kTypedSideLimit, &pixels) &&
         photo_image_to_png(pixels, png);
}

// With the narrower margin, ink reaching more than a quarter of the size beyond the measured block
// is cut off at the surface's edge.
bool render_typed_pixels(const std::string& text, const std::string& family, double size, PhotoImage* out) {
  const std::string trimmed = trim_ascii_space(text);
  if (!out || trimmed.empty() || !find_installed_face(family)) return false;
  const ScriptFace& face = *find_installed_face(family);
  return render_text_pixels(trimmed, match_installed_typeface(face.family, face.bold), size, 1, size / 4, 0xFF000000u,
                            limits::kTypedSideLimit, out);
}

// The date has to stay last, because render_profile_png takes it from the back of this list. A
// given date is used as it stands, without trimming.
std::vector<std::string> profile_lines(const SignerProfile& profile, const std::string& date) {
  std::vector<std::string> lines;
  for (const std::string* part : {&profile.name, &profile.title, &profile.company}) {
    std::string t = trim_ascii_space(*part);
    if (!t.empty()) lines.push_back(std::move(t));
  }
  if (profile.includeDate) lines.push_back(date.empty() ? today_long_date() : date);
  return lines;
}

void add_profile_line(std::vector<ProfileLine>& lines, const std::string& text, double size, bool semibold, double level) {
  ProfileLine line;
  line.text = text;
  line.typeface = profile_typeface(semibold);
  line.size = size;
  line.argb = grey(level);
  // Without a face the line is still appended, with zero width and height.
  if (line.typeface) {
    line.width = plain_run(*line.typeface, size, text).advance;
    const gfx::FontMetrics m = line.typeface->metrics(size);
    line.height = m.descent - m.ascent;
  }
  lines.push_back(std::move(line));
}

bool render_profile_png(const SignerProfile& profile, const std::string& date, double scale, std::string* png) {
  if (!png || !(scale > 0)) return false;
  const std::vector<std::string> texts = profile_lines(profile, date);
  // Both faces are required up front because the drawing loop uses each line's typeface without
  // testing it.
  if (texts.empty() || !profile_typeface(true) || !profile_typeface(false)) return false;
  std::vector<ProfileLine> lines;
  // Repeats the trimming and order of profile_lines, since each part needs its own size and grey.
  if (std::string t = trim_ascii_space(profile.name); !t.empty()) add_profile_line(lines, t, 22, true, 0.05);
  if (std::string t = trim_ascii_space(profile.title); !t.empty()) add_profile_line(lines, t, 14, false, 0.22);
  if (std::string t = trim_ascii_space(profile.company); !t.empty()) add_profile_line(lines, t, 14, false, 0.22);
  if (profile.includeDate) add_profile_line(lines, texts.back(), 12, false, 0.38);
  double widest = 0, heights = 0;
  for (const ProfileLine& line : lines) {
    widest = std::max(widest, line.width);
    heights += line.height;
  }
  // Margins of 8 on both sides make the 16, and gaps lie only between lines: heights 30, 19 and 19
  // give 68 + 10 + 16 = 94. There is at least one line here, so size() - 1 cannot wrap.
  const double width = widest + 16;
  const double height = heights + 5 * double(lines.size() - 1) + 16;
  if (!(width > 1) || !(height > 1) || !(scale * width < limits::kProfileSideLimit) ||
      !(scale * height < limits::kProfileSideLimit))
    return false;
  auto surface = block_surface(scale, width, height);
  if (!surface) return false;
  surface->canvas().scale(scale, scale);
  // `top` is the upper edge of the current line, and subtracting the negative ascent gives its
  // baseline. For heights 30, 19 and 19 it runs 8, 43, 67; the last line ends at 86, leaving the
  // lower margin of 8.
  double top = 8;
  for (const ProfileLine& line : lines) {
    const gfx::FontMetrics m = line.typeface->metrics(line.size);
    draw_plain_run(surface->canvas(), line.typeface, line.size, plain_run(*line.typeface, line.size, line.text), 8,
                   top - m.ascent, line.argb);
    top += line.height + 5;
  }
  PhotoImage pixels;
  return crop_to_ink(*surface, &pixels) && photo_image_to_png(pixels, png);
}

// The title is not consulted, so a profile with only a title gets the fixed name.
std::string profile_display_name(const SignerProfile& profile) {
  if (std::string name = trim_ascii_space(profile.name); !name.empty()) return name;
  if (std::string company = trim_ascii_space(profile.company); !company.empty()) return company;
  return "Signer Profile";
}

// Here the title does count. A profile that is empty by this test can still render as a card when
// includeDate is set.
bool profile_is_empty(const SignerProfile& profile) {
  return trim_ascii_space(profile.name).empty() && trim_ascii_space(profile.title).empty() &&
         trim_ascii_space(profile.company).empty();
}

}  // namespace veloui
