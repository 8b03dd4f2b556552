// Font resolution: Tf and the building of a FontRef from a font dictionary.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <tuple>

#include "pdf/interp/font_limits.h"
#include "pdf/interp/font_ref.h"
#include "pdf/interp/font_typeface.h"
#include "pdf/interp/interp.h"
#include "pdf/interp/limits.h"
#include "pdf/text/encodings.h"
#include "pdf/text/font_family.h"
#include "pdf/text/glyph_names.h"
#include "pdf/text/stream_bytes.h"

namespace pdfi {

namespace {

std::string name_without_slash(QPDFObjectHandle h) {
  if (!h.isName()) return {};
  std::string n = h.getName();
  return n.empty() ? n : n.substr(1);
}

bool integer_value(QPDFObjectHandle h, long long* out) {
  if (!h.isInteger()) return false;
  *out = h.getIntValue();
  return true;
}

// Walks a /Differences array: a number sets the code, a name is stored at it.
template <typename Fn>
void walk_differences(QPDFObjectHandle diffs, Fn&& store) {
  if (!diffs.isArray()) return;
  long long code = 0;
  const int n = diffs.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle item = diffs.getArrayItem(i);
    if (item.isNumber()) {
      const double v = item.getNumericValue();
      code = std::isfinite(v) ? static_cast<long long>(std::clamp(v, -1e9, 1e9)) : -1;
    } else if (item.isName()) {
      if (code >= 0 && code < 256) store(static_cast<int>(code), item.getName());
      ++code;
    }
  }
}

// Unicode's space separators but U+1680, whose glyph has ink.
bool is_space_separator(std::uint32_t u) {
  return u == 0x20 || u == 0xA0 || (u >= 0x2000 && u <= 0x200A) || u == 0x202F || u == 0x205F || u == 0x3000;
}

// The height of a small capital against a capital: the face's x-height over its cap height
// (read from x and H), kept within the range type designers give small capitals.
double small_capital_scale(const gfx::TypefacePtr& face) {
  auto height = [&](char32_t c) {
    gfx::Path outline;
    const std::uint16_t g = face->glyph_for_char(c);
    if (!g || !face->outline(g, &outline)) return 0.0;
    const gfx::Rect r = outline.bounds();
    return static_cast<double>(r.y1 - r.y0);
  };
  const double x = height(U'x'), cap = height(U'H');
  if (!(x > 0 && cap > 0)) return 0.72;
  return std::clamp(x / cap, 0.6, 0.85);
}

std::uint32_t first_code_point(const std::string& s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  int len = 0;
  std::uint32_t cp = 0;
  if (b0 < 0x80) return b0;
  if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F;
  else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F;
  else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07;
  else return 0;
  if (s.size() < static_cast<std::size_t>(len)) return 0;
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

void load_type3(Interp& in, FontRef& f, QPDFObjectHandle font) {
  f.type3 = true;
  bump(in.stats.fonts_type3);
  const std::vector<double> m = number_array(font.getKey("/FontMatrix"));
  if (m.size() == 6) {
    bool finite = true;
    for (double v : m) finite = finite && std::isfinite(v);
    if (finite) std::copy(m.begin(), m.end(), f.font_matrix);
  }
  f.char_procs = font.getKey("/CharProcs");
  f.resources = font.getKey("/Resources");
  QPDFObjectHandle enc = font.getKey("/Encoding");
  if (enc.isDictionary()) {
    walk_differences(enc.getKey("/Differences"), [&](int code, const std::string& n) {
      f.glyph_names[static_cast<std::size_t>(code)] = n;
    });
  }
  f.widths.fill(0);
  long long first = 0;
  QPDFObjectHandle widths = font.getKey("/Widths");
  if (integer_value(font.getKey("/FirstChar"), &first) && widths.isArray()) {
    const int n = widths.getArrayNItems();
    for (int k = 0; k < n && first + k <= 255; ++k) {
      if (first + k < 0) continue;
      QPDFObjectHandle w = widths.getArrayItem(k);
      if (w.isNumber()) f.widths[static_cast<std::size_t>(first + k)] = w.getNumericValue();
    }
  }
}

// Loaded fonts shared by every interpreter of a document as it stands (its serial and edit
// generation), so the pages of a document do not rebuild the same typefaces (and the glyph
// cache finds the same typeface again). Bounded by count and by font bytes; oldest go first.
class SharedFonts {
 public:
  struct Key {
    std::uint64_t serial, generation;
    const void* owner;
    int id, gen;
    bool operator<(const Key& o) const {
      return std::tie(serial, generation, owner, id, gen) < std::tie(o.serial, o.generation, o.owner, o.id, o.gen);
    }
  };
  struct Entry {
    std::shared_ptr<FontRef> font;
    RenderInfo counters;  // what loading it counted, counted again by each page that uses it
    std::size_t bytes = 0;
    std::list<Key>::iterator age;
  };

  static SharedFonts& instance() {
    static SharedFonts* fonts = new SharedFonts();  // used until exit
    return *fonts;
  }

  bool find(const Key& key, std::shared_ptr<FontRef>* font, RenderInfo* counters) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return false;
    ages_.splice(ages_.begin(), ages_, it->second.age);
    *font = it->second.font;
    *counters = it->second.counters;
    return true;
  }

  void insert(const Key& key, std::shared_ptr<FontRef> font, const RenderInfo& counters) {
    std::size_t bytes = 16384;
    if (font->typeface && font->typeface->bytes()) bytes += font->typeface->bytes()->size();
    std::lock_guard<std::mutex> lock(mutex_);
    if (map_.count(key) || bytes > limits::kMaxSharedFontBytes) return;
    ages_.push_front(key);
    map_.emplace(key, Entry{std::move(font), counters, bytes, ages_.begin()});
    bytes_ += bytes;
    while ((bytes_ > limits::kMaxSharedFontBytes || map_.size() > limits::kMaxSharedFonts) && !ages_.empty()) {
      auto old = map_.find(ages_.back());
      bytes_ -= old->second.bytes;
      map_.erase(old);
      ages_.pop_back();
    }
  }

 private:
  std::mutex mutex_;
  std::map<Key, Entry> map_;
  std::list<Key> ages_;  // most recently used first
  std::size_t bytes_ = 0;
};

}  // namespace

std::shared_ptr<FontRef> Interp::cached_font(QPDFObjectHandle h) {
  if (!owns_object(h)) return load_font(h);
  const std::pair<int, int> local{h.getObjectID(), h.getGeneration()};
  auto it = font_cache.find(local);
  if (it != font_cache.end()) return it->second;
  std::shared_ptr<FontRef> font;
  const SharedFonts::Key key{doc ? doc->serial : 0, doc ? doc->edit_generation() : 0, h.getOwningQPDF(), local.first,
                             local.second};
  RenderInfo counters;
  if (doc && SharedFonts::instance().find(key, &font, &counters)) {
    stats += counters;
  } else {
    const RenderInfo before = stats;
    font = load_font(h);
    // Type 3 fonts hold their procedures' objects and draw through this interpreter: not shared.
    if (doc && !font->type3) SharedFonts::instance().insert(key, font, counted_since(before, stats));
  }
  font_cache.emplace(local, font);
  return font;
}

std::uint16_t symbolic_cmap_glyph(const pdft::SfntCmap& cmap, std::uint32_t code) {
  if (!cmap.valid) return 0;
  if (cmap.symbol_cmap) {
    if (std::uint16_t g = cmap.glyph_for(0xF000 + code)) return g;
    return cmap.glyph_for(code);
  }
  if (std::uint16_t g = cmap.glyph_for(code)) return g;
  return cmap.glyph_for(0xF000 + code);
}

std::uint16_t FontRef::cid_to_gid(std::uint32_t code) const {
  if (!glyphs_by_cid) return 0;
  if (!cid_map.empty()) return code < cid_map.size() ? cid_map[code] : 0;
  if (cff_tables.cid_keyed) {
    auto it = cff_tables.cid_to_gid.find(code);
    return it == cff_tables.cid_to_gid.end() ? 0 : it->second;
  }
  return code > 0xFFFF ? 0 : static_cast<std::uint16_t>(code);
}

const gfx::TypefacePtr& FontRef::fallback_face() {
  std::call_once(fallback_once, [this] {
    if (!fallback_wanted) return;
    fallback_typeface = resolve_system_typeface(fallback_request);
    fallback_synthetic_bold = needs_synthetic_bold(fallback_request.weight, fallback_typeface);
    if (!fallback_typeface) return;
    for (std::size_t code = 0; code < 256; ++code)
      if (fallback_unicode[code]) fallback_glyphs[code] = fallback_typeface->glyph_for_char(fallback_unicode[code]);
  });
  return fallback_typeface;
}

std::uint16_t FontRef::unicode_glyph(std::uint32_t code, std::uint32_t cid) {
  if (!fallback_face()) return 0;
  const std::uint64_t key = (std::uint64_t(cid) << 32) | code;
  std::lock_guard<std::mutex> lock(unicode_mutex);
  auto it = unicode_glyph_cache.find(key);
  if (it != unicode_glyph_cache.end()) return it->second;
  std::uint16_t g = 0;
  std::optional<std::string> text;
  if (to_unicode.ok) text = to_unicode.find(code);
  if (!text && !collection.empty()) text = pdft::collection_cid_text(collection, cid);
  if (text) {
    const std::uint32_t cp = first_code_point(*text);
    if (cp != 0) g = fallback_typeface->glyph_for_char(cp);
  }
  if (unicode_glyph_cache.size() < limits::kMaxCidWidths) unicode_glyph_cache.emplace(key, g);
  return g;
}

namespace {

// The standard font a form's font resource name stands for: the names forms give their default
// resources, or a standard font's own name; "" when none.
std::string standard_font_named(const std::string& name) {
  static const std::pair<const char*, const char*> kShort[] = {
      {"/Helv", "Helvetica"},      {"/HeBo", "Helvetica-Bold"}, {"/HeOb", "Helvetica-Oblique"},
      {"/HeBO", "Helvetica-BoldOblique"}, {"/TiRo", "Times-Roman"}, {"/TiBo", "Times-Bold"},
      {"/TiIt", "Times-Italic"},   {"/TiBI", "Times-BoldItalic"}, {"/Cour", "Courier"},
      {"/CoBo", "Courier-Bold"},   {"/CoOb", "Courier-Oblique"}, {"/CoBO", "Courier-BoldOblique"},
      {"/Symb", "Symbol"},         {"/ZaDb", "ZapfDingbats"},
  };
  for (const auto& [abbreviation, font] : kShort)
    if (name == abbreviation) return font;
  static const char* const kStandard[] = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                                          "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "Courier",
                                          "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Symbol",
                                          "ZapfDingbats"};
  for (const char* font : kStandard)
    if (name.size() > 1 && name.compare(1, std::string::npos, font) == 0) return font;
  return {};
}

}  // namespace

void Interp::set_font(const std::string& name, float size, const Resources& scope) {
  gstate.font_size = size;
  const pdfm::ResourceRef* ref = lookup_resource(&scope, kResFont, name);
  if (!ref) {
    gstate.font.reset();
    bump(stats.errors);
    if (missing_font_fallback.empty()) return;
    std::string standard = standard_font_named(name);
    if (standard.empty()) standard = missing_font_fallback;
    auto it = standard_fonts.find(standard);
    if (it == standard_fonts.end()) {
      QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /" + standard + " >>");
      it = standard_fonts.emplace(standard, load_font(dict)).first;
    }
    gstate.font = it->second;
    return;
  }
  gstate.font = cached_font(ref->handle);
}

SystemFaceRequest composite_face_request(const std::string& name, const QPDFObjectHandle& descriptor,
                                         const std::string& collection) {
  SystemFaceRequest request = system_face_request(name, descriptor);
  const std::vector<std::string> cjk = pdfp::cjk_font_families(name, descriptor, collection);
  request.families.insert(request.families.begin(), cjk.begin(), cjk.end());
  return request;
}

bool substitute_needs_manager(QPDFObjectHandle font) {
  if (!font.isDictionary()) return true;
  QPDFObjectHandle working = font;
  const bool composite = font.getKey("/Subtype").isNameAndEquals("/Type0");
  if (composite) {
    QPDFObjectHandle desc = font.getKey("/DescendantFonts");
    if (!desc.isArray() || desc.getArrayNItems() < 1 || !desc.getArrayItem(0).isDictionary()) return true;
    working = desc.getArrayItem(0);
  }
  QPDFObjectHandle descriptor = working.getKey("/FontDescriptor");
  const std::string name = font.getKey("/BaseFont").isName() ? name_without_slash(font.getKey("/BaseFont"))
                                                              : std::string("Helvetica");
  const SystemFaceRequest request = composite
                                        ? composite_face_request(name, descriptor, pdft::cid_collection(working))
                                        : system_face_request(name, descriptor);
  return !standard_face_at_hand(request);
}

std::shared_ptr<FontRef> Interp::load_font(QPDFObjectHandle font) {
  auto ref = std::make_shared<FontRef>();
  FontRef& f = *ref;
  try {
    if (!font.isDictionary()) return ref;
    QPDFObjectHandle subtype = font.getKey("/Subtype");
    if (subtype.isName() && subtype.getName() == "/Type3") {
      load_type3(*this, f, font);
      return ref;
    }
    QPDFObjectHandle working = font;
    if (subtype.isName() && subtype.getName() == "/Type0") {
      f.composite = true;
      QPDFObjectHandle desc = font.getKey("/DescendantFonts");
      if (desc.isArray() && desc.getArrayNItems() >= 1 && desc.getArrayItem(0).isDictionary())
        working = desc.getArrayItem(0);
    }
    QPDFObjectHandle descriptor = working.getKey("/FontDescriptor");
    const std::string base_name = name_without_slash(font.getKey("/BaseFont"));
    const pdfp::FontProgram program = pdfp::embedded_font_program(descriptor, true);
    pdft::CffGlyphMap tables;
    if (program.loaded) {
      if (!program.type1) f.typeface = typeface_from_sfnt(program.bytes);
      std::vector<std::uint8_t> converted;
      if (!f.typeface) {
        // A CID-keyed CFF program has no glyph names to build a character map from; glyphs are
        // reached by glyph id through its CID map, so any one code point makes the wrapper.
        UnicodeToGlyph cid_expect;
        const UnicodeToGlyph* expect = nullptr;
        if (program.bare_cff) {
          tables = pdft::read_cff_glyph_map(program.bytes.data(), program.bytes.size());
          if (tables.valid && tables.cid_keyed && tables.glyph_count > 1) {
            cid_expect.emplace(0xE000, 1);
            expect = &cid_expect;
          }
        }
        f.typeface = typeface_from_program(program, base_name, expect, false, &converted);
        if (f.typeface && program.type1) {
          bump(stats.fonts_type1_converted);
          const auto conv = pdfp::convert_type1_cached(program.bytes);
          if (conv && conv->font_matrix.size() == 6 && conv->font_matrix[0] > 0) {
            // FreeType applies such a matrix divided by its vertical scale (|d|, else |b|)
            // while the wrapper's units per em come from a: the glyphs lack that scale.
            const std::vector<double>& m = conv->font_matrix;
            const double k = (m[3] != 0 ? std::fabs(m[3]) : std::fabs(m[1])) / m[0];
            if (std::isfinite(k) && k > 0 && std::fabs(k - 1) > 1e-9) {
              f.glyph_transform = true;
              f.glyph_matrix = gfx::Matrix::scale(k, k);
            }
          }
        }
      }
      if (f.typeface) {
        f.embedded = true;
        bump(stats.fonts_embedded);
        if (!converted.empty()) tables = pdft::read_cff_glyph_map(converted.data(), converted.size());
        else if (program.bare_cff && !tables.valid) tables = pdft::read_cff_glyph_map(program.bytes.data(), program.bytes.size());
        else if (!program.bare_cff) tables = pdft::CffGlyphMap{};
      } else {
        bump(stats.fonts_program_unusable);
        tables = pdft::CffGlyphMap{};
      }
    }
    if (f.composite) f.collection = pdft::cid_collection(working);
    if (!f.typeface) {
      const std::string name = font.getKey("/BaseFont").isName() ? base_name : std::string("Helvetica");
      f.typeface = resolve_system_typeface(composite_face_request(name, descriptor, f.collection));
      f.substituted = true;
      const int w = pdfp::guess_font_family(name, descriptor).weight;
      f.synthetic_bold = needs_synthetic_bold(w, f.typeface);
      bump(stats.fonts_substituted);
      if (f.composite && !working.getKey("/Subtype").isNameAndEquals("/CIDFontType2")) f.glyphs_by_cid = false;
    }
    if (!f.typeface) return ref;

    if (f.composite) {
      QPDFObjectHandle dw = working.getKey("/DW");
      if (dw.isNumber()) f.default_width = dw.getNumericValue();
      f.cid_widths = pdft::read_cid_widths(working.getKey("/W"));
      QPDFObjectHandle map = working.getKey("/CIDToGIDMap");
      if (map.isStream()) {
        std::string data;
        if (pdft::read_stream_bounded(map, std::size_t{2} << 20, &data, qpdf_dl_all)) {
          f.cid_map.reserve(data.size() / 2);
          for (std::size_t i = 0; i + 1 < data.size(); i += 2)
            f.cid_map.push_back(static_cast<std::uint16_t>((static_cast<unsigned char>(data[i]) << 8) |
                                                           static_cast<unsigned char>(data[i + 1])));
        }
      }
      if (f.embedded && !f.cid_map.empty()) {
        gfx::Path outline;
        f.glyph0_inked = f.typeface->outline(0, &outline);
      }
      f.vmetrics = pdft::read_vertical_metrics(working);
      if (tables.valid && tables.cid_keyed) f.cff_tables = std::move(tables);
      f.cmap = pdft::cid_cmap_for_encoding(font.getKey("/Encoding"));
      if (!f.cmap) bump(stats.errors);
      f.vertical = f.cmap && f.cmap->vertical;
      try {
        QPDFObjectHandle tu = font.getKey("/ToUnicode");
        if (tu.isStream()) {
          std::string data;
          if (pdft::read_stream_bounded(tu, limits::kMaxStreamBytes, &data, qpdf_dl_all))
            f.to_unicode = pdft::parse_tounicode(data.data(), data.size());
        }
      } catch (const std::exception&) {
        f.to_unicode = pdft::ToUnicodeMap{};
      }
      // Codes reach an installed face through their text: the ToUnicode map, or for a
      // program-less font of a known collection the collection's own table.
      if (f.to_unicode.ok || (!f.embedded && !f.collection.empty())) {
        const std::string name = font.getKey("/BaseFont").isName() ? base_name : std::string("Helvetica");
        f.fallback_request = composite_face_request(name, descriptor, f.collection);
        f.fallback_wanted = true;
      }
      return ref;
    }

    // Simple font.
    pdft::EncodingTable names;
    std::string base_enc = "/StandardEncoding";
    if (!f.embedded) {
      const std::string builtin = pdft::builtin_encoding_for(base_name);
      if (!builtin.empty()) base_enc = builtin;
    }
    pdft::fill_encoding(base_enc, names);
    const pdft::EncodingTable builtin_names = names;
    QPDFObjectHandle enc = font.getKey("/Encoding");
    std::array<bool, 256> differed{};
    bool named_base = enc.isName();
    if (enc.isName()) {
      pdft::fill_encoding(enc.getName(), names);
    } else if (enc.isDictionary()) {
      QPDFObjectHandle be = enc.getKey("/BaseEncoding");
      named_base = be.isName();
      if (be.isName()) pdft::fill_encoding(be.getName(), names);
      walk_differences(enc.getKey("/Differences"), [&](int code, const std::string& n) {
        names[static_cast<std::size_t>(code)] = n.substr(1);
        differed[static_cast<std::size_t>(code)] = true;
      });
    }
    // Where the font names no base encoding, an embedded Type 1 or CFF program's own encoding
    // is the base, as the referees read it: a code it encodes reaches that glyph before the
    // StandardEncoding name does (a small-capital font encodes Asmall at 97 beside its a).
    const bool own_base = f.embedded && (program.type1 || program.bare_cff) && !named_base;
    long long flags = 0;
    if (descriptor.isDictionary()) integer_value(descriptor.getKey("/Flags"), &flags);
    const bool symbolic = f.embedded && (flags & 0x24) == 4;
    pdft::SfntCmap cmap;
    if (f.embedded && program.loaded && !program.bare_cff && !program.type1)
      cmap = pdft::read_sfnt_cmap(program.bytes.data(), program.bytes.size(), 1);
    const gfx::TypefacePtr& T = f.typeface;
    // An installed face standing in for Symbol or ZapfDingbats is reached by its glyph names
    // (their Unicode values are ambiguous: mu, Omega, the dingbats); other stand-ins by name
    // only where Unicode finds nothing.
    const bool names_first = f.substituted && !pdft::builtin_encoding_for(base_name).empty();
    // An OpenType program of CFF outlines names its glyphs in its charset: a /Differences name
    // finds its glyph there before any character map, as the referees read such a program.
    const bool cff_outlines = f.embedded && program.loaded && program.bytes.size() >= 4 &&
                              std::memcmp(program.bytes.data(), "OTTO", 4) == 0;
    auto tg = [&](std::uint32_t u) -> std::uint16_t { return u ? T->glyph_for_char(u) : 0; };
    auto from_cmap = [&](int code) -> std::uint16_t {
      std::uint16_t g = symbolic_cmap_glyph(cmap, static_cast<std::uint32_t>(code));
      if (g) {
        bump(stats.glyphs_from_cmap);
        return g;
      }
      if ((g = tg(0xF000u + static_cast<std::uint32_t>(code)))) return g;
      // The character map of a wrapped Type 1 or CFF program is built from its glyph names:
      // a code is no Unicode value there (0xE0 is not agrave).
      if (program.type1 || program.bare_cff) return std::uint16_t{0};
      return tg(static_cast<std::uint32_t>(code));
    };
    for (int code = 0; code < 256; ++code) {
      const std::string& name = names[static_cast<std::size_t>(code)];
      const std::uint32_t u = name.empty() ? 0 : pdft::glyph_name_to_unicode(name);
      std::uint16_t g = 0;
      if (!name.empty() && !tables.name_to_gid.empty()) {
        auto it = tables.name_to_gid.find(name);
        if (it != tables.name_to_gid.end()) g = it->second;
      }
      if (!g || (own_base && !differed[static_cast<std::size_t>(code)])) {
        auto it = tables.code_to_gid.find(static_cast<std::uint16_t>(code));
        if (it != tables.code_to_gid.end() && it->second && it->second != g) {
          g = it->second;
          f.from_builtin_encoding[static_cast<std::size_t>(code)] = true;
        }
      }
      if (!g && cff_outlines && !name.empty()) g = glyph_by_name(T, name);
      if (!g && symbolic) {
        g = from_cmap(code);
        if (g && u) {
          const std::uint16_t byname = tg(u);
          if (byname && byname != g) bump(stats.symbolic_glyph_mismatches);
        }
      }
      if (!g && names_first) {
        g = glyph_by_name(T, name);
        // The stand-in's own character map is its built-in encoding (D050000L: 0x21 is a1).
        if (!g && !name.empty() && name == builtin_names[static_cast<std::size_t>(code)])
          g = tg(static_cast<std::uint32_t>(code));
      }
      if (!g && u) g = tg(u);
      if (!g && f.substituted) g = glyph_by_name(T, name);
      if (!g && f.embedded) g = from_cmap(code);
      // A TrueType program whose character map lacks the code may still name the glyph in
      // its post table (symbolic fonts with a sparse (3,0) map).
      if (!g && f.embedded && !program.type1 && !program.bare_cff) g = glyph_by_name(T, name);
      f.glyphs[static_cast<std::size_t>(code)] = g;
      f.has_glyph[static_cast<std::size_t>(code)] = !(g == 0 && !name.empty());
    }
    if (f.substituted) {
      for (int code = 0; code < 256; ++code) {
        const std::string& name = names[static_cast<std::size_t>(code)];
        constexpr std::string_view kSmall = "small";
        if (f.glyphs[static_cast<std::size_t>(code)] || name.size() <= kSmall.size() ||
            name.compare(name.size() - kSmall.size(), kSmall.size(), kSmall) != 0)
          continue;
        const std::string capital = name.substr(0, name.size() - kSmall.size());
        std::uint16_t g = glyph_by_name(T, capital);
        if (!g) g = tg(pdft::glyph_name_to_unicode(capital));
        if (!g) continue;
        f.small_caps_glyphs[static_cast<std::size_t>(code)] = g;
        f.has_glyph[static_cast<std::size_t>(code)] = true;
        if (f.small_caps_scale == 0) f.small_caps_scale = small_capital_scale(T);
      }
    }
    // A symbolic TrueType program without an /Encoding gives its codes no names: a code it
    // lacks stays blank, as the referees leave it, rather than showing a standard letter.
    const bool unnamed_codes = symbolic && !program.type1 && !program.bare_cff && !enc.isName() && !enc.isDictionary();
    if (f.embedded && !unnamed_codes) {
      // Named codes the program lacks are drawn from an installed face, chosen when one of
      // them is first drawn or measured (subset fonts leave most codes of their encoding so).
      for (int code = 0; code < 256; ++code) {
        const std::string& name = names[static_cast<std::size_t>(code)];
        if (f.glyphs[static_cast<std::size_t>(code)] || name.empty()) continue;
        const std::uint32_t u = pdft::glyph_name_to_unicode(name);
        if (!u) continue;
        f.fallback_unicode[static_cast<std::size_t>(code)] = u;
        f.fallback_blank[static_cast<std::size_t>(code)] = is_space_separator(u);
        if (!f.fallback_wanted) {
          const std::string name2 = font.getKey("/BaseFont").isName() ? base_name : std::string("Helvetica");
          f.fallback_request = system_face_request(name2, descriptor);
          f.fallback_wanted = true;
        }
      }
    }
    double missing = 0;
    if (descriptor.isDictionary()) {
      QPDFObjectHandle mw = descriptor.getKey("/MissingWidth");
      if (mw.isNumber()) missing = mw.getNumericValue();
    }
    long long first = 0;
    QPDFObjectHandle widths = font.getKey("/Widths");
    const bool usable = integer_value(font.getKey("/FirstChar"), &first) && widths.isArray();
    // Without /Widths each code is measured, and a code without a glyph (/.notdef) advances by
    // the descriptor's /MissingWidth, as poppler advances it.
    f.widths.fill(usable ? missing : -1.0);
    if (usable) {
      const int n = widths.getArrayNItems();
      for (int k = 0; k < n && first + k <= 255; ++k) {
        if (first + k < 0) continue;
        QPDFObjectHandle w = widths.getArrayItem(k);
        if (w.isNumber()) f.widths[static_cast<std::size_t>(first + k)] = w.getNumericValue();
      }
    }
    for (std::size_t code = 0; code < 256; ++code) {
      if (f.widths[code] >= 0) continue;  // NaN and negatives are measured
      if (f.glyphs[code]) f.widths[code] = glyph_advance_1000(f.typeface, f.glyphs[code]);
      else if (f.small_caps_glyphs[code])
        f.widths[code] = glyph_advance_1000(f.typeface, f.small_caps_glyphs[code]) * f.small_caps_scale;
      else if (const std::uint16_t fb = f.fallback_glyph(static_cast<unsigned char>(code)))
        f.widths[code] = glyph_advance_1000(f.fallback_typeface, fb);
      else f.widths[code] = missing;
    }
  } catch (const std::exception&) {
    bump(stats.errors);
  }
  return ref;
}

}  // namespace pdfi
