#include "pdf/interp/font_typeface.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "pdf/interp/font_limits.h"
#include "pdf/text/font_family.h"
#include "pdf/text/glyph_names.h"
#include "pdf/text/text_font.h"

namespace pdfi {

namespace {

bool is_sfnt(const std::vector<std::uint8_t>& b) {
  if (b.size() < 12) return false;
  const std::uint32_t v = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  return v == 0x00010000u || v == 0x4F54544Fu /* OTTO */ || v == 0x74727565u /* true */ ||
         v == 0x74746366u /* ttcf */;
}

// Caller expectations added to a CFF map: glyph names win, glyph 0 and glyphs past the
// program's count are ignored.
void add_expectations(UnicodeToGlyph& map, const UnicodeToGlyph* expected, std::uint32_t glyph_count) {
  if (!expected) return;
  for (const auto& [cp, gid] : *expected) {
    if (cp > 0xFFFF || gid == 0 || gid >= glyph_count) continue;
    map.emplace(cp, gid);
  }
}

// A program whose glyph names carry no code point (g18, C42: reached through /Differences by
// name) still needs a character map for its wrapper: its built-in encoding in the symbol
// area, else its first glyph at a private code point.
void add_unnamed_fallback(UnicodeToGlyph& map, const pdft::CffGlyphMap& tables) {
  if (!map.empty()) return;
  for (const auto& [code, gid] : tables.code_to_gid)
    if (gid != 0 && code < 256) map.emplace(0xF000u + code, gid);
  if (map.empty() && tables.glyph_count > 1) map.emplace(0xE000u, 1);
}

}  // namespace

FontMgrPtr interp_font_manager() {
  static const FontMgrPtr manager = pdft::PlatformFontMgr::shared();
  return manager;
}

gfx::TypefacePtr typeface_from_sfnt(const std::vector<std::uint8_t>& bytes) {
  if (!is_sfnt(bytes) || bytes.size() > limits::kMaxEmbeddedFontBytes) return nullptr;
  return gfx::Typeface::from_data(std::make_shared<const std::vector<std::uint8_t>>(bytes), 0);
}

std::uint16_t glyph_by_name(const gfx::TypefacePtr& face, const std::string& name) {
  if (!face || name.empty() || name == ".notdef") return 0;
  FT_UInt g = 0;
  face->with_face([&](FT_FaceRec_* ft) {
    if (FT_HAS_GLYPH_NAMES(ft)) g = FT_Get_Name_Index(ft, name.c_str());
  });
  return g <= 0xFFFF ? static_cast<std::uint16_t>(g) : 0;
}

double glyph_advance_1000(const gfx::TypefacePtr& face, std::uint16_t glyph) {
  if (!face || face->units_per_em() <= 0) return 0;
  return face->advance(glyph) * 1000.0 / face->units_per_em();
}

UnicodeToGlyph cff_unicode_map(const pdft::CffGlyphMap& tables) {
  UnicodeToGlyph map;
  if (!tables.valid || tables.cid_keyed) return map;
  // Visit names in glyph order so the lowest glyph keeps a shared code point, whatever the
  // hash order of the name map.
  std::vector<std::pair<std::uint16_t, const std::string*>> order;
  order.reserve(tables.name_to_gid.size());
  for (const auto& [name, gid] : tables.name_to_gid) order.emplace_back(gid, &name);
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : *a.second < *b.second; });
  for (const auto& [gid, name] : order) {
    const std::uint32_t cp = pdft::glyph_name_to_unicode(*name);
    if (cp >= 1 && cp <= 0xFFFF) map.emplace(cp, gid);
  }
  return map;
}

bool maps_any_code_point(const gfx::TypefacePtr& face, const UnicodeToGlyph& map) {
  if (!face) return false;
  for (const auto& [cp, gid] : map) {
    if (cp >= 1 && cp <= 0xFFFF && face->glyph_for_char(cp) != 0) return true;
  }
  return false;
}

gfx::TypefacePtr typeface_from_cff(const std::vector<std::uint8_t>& cff, const std::string& name,
                                   const UnicodeToGlyph* expected) {
  if (cff.size() <= 3 || cff[0] != 1) return nullptr;
  const pdft::CffGlyphMap tables = pdft::read_cff_glyph_map(cff.data(), cff.size());
  if (!tables.valid || tables.glyph_count == 0) return nullptr;
  UnicodeToGlyph map = cff_unicode_map(tables);
  add_expectations(map, expected, tables.glyph_count);
  add_unnamed_fallback(map, tables);
  if (map.empty()) return nullptr;
  // Metrics come from the program itself, read by FreeType directly (never drawn from).
  std::uint16_t upem = 1000;
  std::vector<std::uint16_t> advances;
  std::string error;
  if (auto raw = gfx::Typeface::from_data(std::make_shared<const std::vector<std::uint8_t>>(cff), 0, &error)) {
    upem = static_cast<std::uint16_t>(std::clamp(raw->units_per_em(), 1, 65535));
    if (raw->units_per_em() < 1) upem = 1000;
    // A bare CID-keyed program takes CIDs where an OpenType wrapper takes glyph ids: measure
    // by glyph id only when the program is not CID-keyed (else keep half an em).
    if (!tables.cid_keyed) {
      advances.reserve(tables.glyph_count);
      for (std::uint32_t g = 0; g < tables.glyph_count; ++g) {
        const double a = std::clamp(raw->advance(static_cast<std::uint16_t>(g)), 0.0, 65535.0);
        advances.push_back(static_cast<std::uint16_t>(std::floor(a + 0.5)));
      }
    }
  }
  const std::vector<std::uint8_t> file = wrap_cff_as_opentype(cff.data(), cff.size(), tables.glyph_count, advances,
                                                               map, upem, name.empty() ? "EmbeddedCFF" : name);
  if (file.empty()) return nullptr;
  return typeface_from_sfnt(file);
}

gfx::TypefacePtr typeface_from_type1(const std::vector<std::uint8_t>& program, const std::string& name,
                                     const UnicodeToGlyph* expected, std::vector<std::uint8_t>* cff_out) {
  const std::shared_ptr<const pdfp::Type1Conversion> conv = pdfp::convert_type1_cached(program);
  if (!conv || !conv->ok || conv->cff.empty()) return nullptr;
  const pdft::CffGlyphMap tables = pdft::read_cff_glyph_map(conv->cff.data(), conv->cff.size());
  if (!tables.valid || tables.glyph_count == 0) return nullptr;
  UnicodeToGlyph map = cff_unicode_map(tables);
  add_expectations(map, expected, tables.glyph_count);
  add_unnamed_fallback(map, tables);
  if (map.empty()) return nullptr;
  std::string n = name.empty() ? conv->font_name : name;
  if (n.empty()) n = "EmbeddedType1";
  const std::vector<std::uint8_t> file = wrap_cff_as_opentype(conv->cff.data(), conv->cff.size(), tables.glyph_count,
                                                               conv->advance_widths, map, conv->units_per_em, n);
  if (file.empty()) return nullptr;
  gfx::TypefacePtr face = typeface_from_sfnt(file);
  if (face && cff_out) *cff_out = conv->cff;
  return face;
}

gfx::TypefacePtr typeface_from_program(const pdfp::FontProgram& program, const std::string& name,
                                       const UnicodeToGlyph* expected, bool strict, std::vector<std::uint8_t>* cff_out) {
  if (!program.loaded) return nullptr;
  if (program.type1) return typeface_from_type1(program.bytes, name, expected, cff_out);
  gfx::TypefacePtr direct = typeface_from_sfnt(program.bytes);
  if (program.bare_cff) {
    gfx::TypefacePtr wrapped = typeface_from_cff(program.bytes, name, expected);
    return wrapped ? wrapped : direct;
  }
  if (!direct || !expected || expected->empty()) return direct;
  bool any = false;
  for (const auto& [cp, gid] : *expected) {
    if (cp >= 1 && cp <= 0xFFFF && direct->glyph_for_char(cp) != 0) {
      any = true;
      break;
    }
  }
  if (any) {
    if (!strict) return direct;
    bool disagree = false;
    for (const auto& [cp, gid] : *expected) {
      if (cp < 1 || cp > 0xFFFF) continue;
      const std::uint16_t g = direct->glyph_for_char(cp);
      if (g != 0 && g != gid) {
        disagree = true;
        break;
      }
    }
    if (!disagree) return direct;
  }
  const std::vector<std::uint8_t> rebuilt = replace_cmap_table(program.bytes.data(), program.bytes.size(), *expected);
  if (rebuilt.empty()) return direct;
  gfx::TypefacePtr face = typeface_from_sfnt(rebuilt);
  if (face && maps_any_code_point(face, *expected)) return face;
  return direct;
}

// -- Installed typefaces

SystemFaceRequest system_face_request(const std::string& name, const QPDFObjectHandle& descriptor) {
  SystemFaceRequest request;
  const pdfp::FontClass guess = pdfp::guess_font_family(name, descriptor);
  request.weight = guess.weight;
  request.italic = guess.italic;
  request.families = pdfp::standard_font_aliases(name, descriptor);
  // The standard Times and Courier faces are drawn in their URW clones, as other readers draw
  // them, rather than in the clones of Times New Roman and Courier New their aliases reach.
  std::string key = name;
  if (key.size() > 7 && key[6] == '+') key = key.substr(7);
  key = key.substr(0, key.find_first_of("-,"));
  if (key == "Times" || key == "Courier") request.families.insert(request.families.begin(), key);
  return request;
}

namespace {

pdft::FontStyle request_style(const SystemFaceRequest& request) {
  pdft::FontStyle style;
  style.weight = std::clamp(request.weight, 0, 1000);
  style.width = 5;
  style.slant = request.italic ? pdft::FontStyle::Slant::Italic : pdft::FontStyle::Slant::Upright;
  return style;
}

// The first family that resolves decides the face, so the installed face of a standard first
// family is the manager's answer, found without waiting for the manager.
std::optional<pdft::FaceInfo> standard_face_of(const SystemFaceRequest& request) {
  if (request.families.empty()) return std::nullopt;
  return pdft::standard_installed_face(request.families.front(), request_style(request));
}

}  // namespace

bool standard_face_at_hand(const SystemFaceRequest& request) { return standard_face_of(request).has_value(); }

bool system_face_needs_manager(const std::string& name, const QPDFObjectHandle& descriptor) {
  return !standard_face_at_hand(system_face_request(name, descriptor));
}

gfx::TypefacePtr resolve_system_typeface(const SystemFaceRequest& request) {
  if (auto standard = standard_face_of(request))
    if (gfx::TypefacePtr face = pdft::load_font_file(standard->file, standard->index)) return face;
  const FontMgrPtr manager = interp_font_manager();
  if (!manager) return nullptr;
  const pdft::FontStyle style = request_style(request);
  for (const std::string& family : request.families) {
    if (family.empty()) continue;
    if (gfx::TypefacePtr face = manager->match_family_style(family, style)) return face;
  }
  return manager->match_family_style("Helvetica", style);
}

gfx::TypefacePtr resolve_system_typeface(const std::string& name, const QPDFObjectHandle& descriptor) {
  return resolve_system_typeface(system_face_request(name, descriptor));
}

gfx::TypefacePtr system_typeface(std::string name, QPDFObjectHandle descriptor) {
  return resolve_system_typeface(name, descriptor);
}

gfx::TypefacePtr cached_system_typeface(const std::string& name) {
  // Shared by the width provider and the font list on any thread: entries are handed out by
  // shared ownership and the map is only touched under the lock. The typeface is resolved
  // outside the lock (it reads font files); two threads racing on a new name keep the first.
  static std::mutex mutex;
  static std::map<std::string, gfx::TypefacePtr> cache;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
  }
  gfx::TypefacePtr face = resolve_system_typeface(name, QPDFObjectHandle());
  std::lock_guard<std::mutex> lock(mutex);
  if (cache.size() >= limits::kMaxSystemNameCache) return face;  // names from files are unbounded
  return cache.emplace(name, std::move(face)).first->second;
}

double system_char_width(const std::string& name, std::uint32_t code_point) {
  const gfx::TypefacePtr face = cached_system_typeface(name);
  if (!face) return -1.0;
  const std::uint16_t g = face->glyph_for_char(code_point);
  if (g == 0) return -1.0;
  const double a = glyph_advance_1000(face, g);
  return a > 0 ? a : -1.0;
}

double measure_code_point(const std::string& base_font, std::uint32_t code_point) {
  return system_char_width(base_font, code_point);
}

void install_width_provider() {
  static std::once_flag once;
  std::call_once(once, [] {
    pdft::set_width_provider([](const std::string& name, unsigned cp) { return measure_code_point(name, cp); });
  });
}

bool needs_synthetic_bold(int weight, const gfx::TypefacePtr& face) {
  if (!face || weight <= 599) return false;
  return pdft::typeface_style(*face).weight < weight - 100;
}

}  // namespace pdfi
