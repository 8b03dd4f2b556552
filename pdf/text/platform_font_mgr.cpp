#include "pdf/text/platform_font_mgr.h"

#include <fontconfig/fontconfig.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "foundation/threads.h"
#include "pdf/text/font_snapshot.h"
#include "pdf/text/sysfont_limits.h"

namespace pdft {

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

bool equals_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

// -- Tables

struct SuffixEntry {
  const char* key;
  std::int32_t weight;
  bool italic;
};
constexpr SuffixEntry kStyleSuffixes[] = {
    {"boldoblique", 700, true}, {"bolditalic", 700, true}, {"boldit", 700, true}, {"semibold", 600, false},
    {"bold", 700, false},       {"oblique", 400, true},    {"italic", 400, true}, {"it", 400, true},
    {"roman", 400, false},      {"regular", 400, false},
};

struct AliasEntry {
  const char* key;
  const char* family;
};
// PDF and Mac family names to the Windows families documents expect in their place.
constexpr AliasEntry kSubstituteAliases[] = {
    {"helvetica", "Arial"},
    {"helv", "Arial"},
    {"arialmt", "Arial"},
    {"times", "Times New Roman"},
    {"timesroman", "Times New Roman"},
    {"timesnewromanps", "Times New Roman"},
    {"timesnewromanpsmt", "Times New Roman"},
    {"tiro", "Times New Roman"},
    {"courier", "Courier New"},
    {"couriernewps", "Courier New"},
    {"couriernewpsmt", "Courier New"},
    {"courierstd", "Courier New"},
    {"cour", "Courier New"},
    {"zapfdingbats", "Segoe UI Symbol"},
    {"dingbats", "Segoe UI Symbol"},
    {"zadb", "Segoe UI Symbol"},
    {"helveticaneue", "Arial"},
    {"geneva", "Verdana"},
    {"lucidagrande", "Lucida Sans Unicode"},
    {"menlo", "Consolas"},
    {"monaco", "Consolas"},
    {"andalemono", "Consolas"},
    {"palatino", "Palatino Linotype"},
    {"optima", "Candara"},
    {"snellroundhand", "Segoe Script"},
    {"applechancery", "Segoe Script"},
    {"zapfchancery", "Segoe Script"},
    {"mssansserif", "Microsoft Sans Serif"},
};

struct StandInEntry {
  const char* key;
  const char* families;  // '|'-separated, best first
};
// Installed families that stand in for Windows, Mac and PostScript families: the
// metric-compatible clones first (Liberation, Croscore, URW base 35), the nearest design
// after. A family named here counts as that family when fontconfig answers with it.
constexpr StandInEntry kStandIns[] = {
    {"arial", "Liberation Sans|Arimo|Nimbus Sans"},
    {"arialmt", "Liberation Sans|Arimo|Nimbus Sans"},
    {"helvetica", "Nimbus Sans|Liberation Sans|Arimo"},
    {"helv", "Nimbus Sans|Liberation Sans|Arimo"},
    {"arialnarrow", "Liberation Sans Narrow|Nimbus Sans Narrow"},
    {"helveticanarrow", "Nimbus Sans Narrow|Liberation Sans Narrow"},
    {"timesnewroman", "Liberation Serif|Tinos|Nimbus Roman"},
    {"timesnewromanps", "Liberation Serif|Tinos|Nimbus Roman"},
    {"timesnewromanpsmt", "Liberation Serif|Tinos|Nimbus Roman"},
    {"times", "Nimbus Roman|Liberation Serif|Tinos"},
    {"timesroman", "Nimbus Roman|Liberation Serif|Tinos"},
    {"tiro", "Nimbus Roman|Liberation Serif|Tinos"},
    {"couriernew", "Liberation Mono|Cousine|Nimbus Mono PS"},
    {"couriernewps", "Liberation Mono|Cousine|Nimbus Mono PS"},
    {"couriernewpsmt", "Liberation Mono|Cousine|Nimbus Mono PS"},
    {"courier", "Nimbus Mono PS|Liberation Mono|Cousine"},
    {"courierstd", "Nimbus Mono PS|Liberation Mono|Cousine"},
    {"cour", "Nimbus Mono PS|Liberation Mono|Cousine"},
    {"symbol", "Standard Symbols PS"},
    {"symbolmt", "Standard Symbols PS"},
    {"zapfdingbats", "D050000L"},
    {"itczapfdingbats", "D050000L"},
    {"dingbats", "D050000L"},
    {"zadb", "D050000L"},
    {"segoeuisymbol", "DejaVu Sans"},
    {"palatino", "P052"},
    {"palatinolinotype", "P052"},
    {"bookantiqua", "P052"},
    {"newcenturyschoolbook", "C059"},
    {"centuryschoolbook", "C059"},
    {"bookman", "URW Bookman"},
    {"itcbookman", "URW Bookman"},
    {"bookmanoldstyle", "URW Bookman"},
    {"avantgarde", "URW Gothic"},
    {"itcavantgarde", "URW Gothic"},
    {"centurygothic", "URW Gothic"},
    {"zapfchancery", "Z003"},
    {"itczapfchancery", "Z003"},
    {"segoescript", "Z003"},
    {"verdana", "DejaVu Sans"},
    {"tahoma", "DejaVu Sans"},
    {"segoeui", "DejaVu Sans"},
    {"lucidasansunicode", "DejaVu Sans"},
    // Candara, Optima's alias, is set much narrower than DejaVu Sans, whose glyphs would run into
    // each other at its widths; the Helvetica clone is the sans other readers draw it with.
    {"candara", "Nimbus Sans|Liberation Sans|Arimo"},
    {"microsoftsansserif", "Liberation Sans|DejaVu Sans"},
    {"calibri", "Carlito|DejaVu Sans"},
    {"cambria", "Caladea|DejaVu Serif"},
    {"georgia", "DejaVu Serif"},
    {"consolas", "DejaVu Sans Mono|Liberation Mono"},
    {"lucidaconsole", "DejaVu Sans Mono|Liberation Mono"},
};

// -- Style conversion from fontconfig

std::int32_t width_class_from_fc(int fc_width) {
  if (fc_width <= 56) return 1;
  if (fc_width <= 68) return 2;
  if (fc_width <= 81) return 3;
  if (fc_width <= 93) return 4;
  if (fc_width <= 106) return 5;
  if (fc_width <= 118) return 6;
  if (fc_width <= 137) return 7;
  if (fc_width <= 175) return 8;
  return 9;
}

int fc_width_from_class(std::int32_t cls) {
  static constexpr int kWidths[] = {50, 63, 75, 88, 100, 113, 125, 150, 200};
  return kWidths[std::clamp(cls, 1, 9) - 1];
}

int fc_slant_from(FontStyle::Slant s) {
  switch (s) {
    case FontStyle::Slant::Italic: return FC_SLANT_ITALIC;
    case FontStyle::Slant::Oblique: return FC_SLANT_OBLIQUE;
    default: return FC_SLANT_ROMAN;
  }
}

// A pattern for scalable faces of the family `name` (none when empty or unusable) in `style`;
// the caller destroys it.
FcPattern* style_pattern(const std::string& name, const FontStyle& style) {
  FcPattern* pat = FcPatternCreate();
  if (!name.empty() && name.size() <= limits::kMaxFamilyNameBytes && name.find('\0') == std::string::npos)
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddDouble(pat, FC_WEIGHT, FcWeightFromOpenTypeDouble(std::clamp(style.weight, 1, 1000)));
  FcPatternAddInteger(pat, FC_WIDTH, fc_width_from_class(style.width));
  FcPatternAddInteger(pat, FC_SLANT, fc_slant_from(style.slant));
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  return pat;
}

bool has_suffix_ci(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && equals_ci(std::string_view(s).substr(s.size() - n), suffix);
}

std::string pattern_string(FcPattern* p, const char* object, int n = 0) {
  FcChar8* v = nullptr;
  if (FcPatternGetString(p, object, n, &v) != FcResultMatch || !v) return {};
  return reinterpret_cast<const char*>(v);
}

// The face described by a fontconfig pattern, listed under `family`.
std::optional<FaceInfo> face_from_pattern(FcPattern* p, const std::string& family) {
  FaceInfo f;
  f.family = family;
  f.file = pattern_string(p, FC_FILE);
  if (f.file.empty()) return std::nullopt;
  FcBool scalable = FcTrue;
  if (FcPatternGetBool(p, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) return std::nullopt;
  int index = 0;
  if (FcPatternGetInteger(p, FC_INDEX, 0, &index) == FcResultMatch && index >= 0) f.index = index;
  f.style_name = pattern_string(p, FC_STYLE);
  f.postscript_name = pattern_string(p, FC_POSTSCRIPT_NAME);
  double w = 0;
  int wi = 0;
  if (FcPatternGetDouble(p, FC_WEIGHT, 0, &w) == FcResultMatch ||
      (FcPatternGetInteger(p, FC_WEIGHT, 0, &wi) == FcResultMatch && ((w = wi), true))) {
    const double ot = FcWeightToOpenTypeDouble(w);
    f.style.weight = ot > 0 ? std::clamp(std::int32_t(ot + 0.5), 1, 1000) : 400;
  }
  if (FcPatternGetInteger(p, FC_WIDTH, 0, &wi) == FcResultMatch) {
    f.style.width = width_class_from_fc(wi);
  } else if (FcPatternGetDouble(p, FC_WIDTH, 0, &w) == FcResultMatch) {
    f.style.width = width_class_from_fc(int(w));
  }
  if (FcPatternGetInteger(p, FC_SLANT, 0, &wi) == FcResultMatch) {
    f.style.slant = wi >= FC_SLANT_OBLIQUE ? FontStyle::Slant::Oblique
                    : wi >= FC_SLANT_ITALIC ? FontStyle::Slant::Italic
                                            : FontStyle::Slant::Upright;
  }
  const std::string format = pattern_string(p, FC_FONTFORMAT);
  // TrueType covers .ttf/.ttc; an OpenType font with CFF outlines reports "CFF", as a bare
  // CFF file would, so the file name tells them apart.
  f.sfnt = format == "TrueType" ||
           (format == "CFF" && (has_suffix_ci(f.file, ".otf") || has_suffix_ci(f.file, ".otc") ||
                                has_suffix_ci(f.file, ".ttc") || has_suffix_ci(f.file, ".ttf")));
  return f;
}

// Among entries of one family with the same style, sfnt files win (their programs can be
// embedded), then the lower file path (for a stable answer).
bool better_duplicate(const FaceInfo& a, const FaceInfo& b) {
  if (a.sfnt != b.sfnt) return a.sfnt;
  if (a.file != b.file) return a.file < b.file;
  return a.index < b.index;
}

std::vector<FaceInfo> dedupe_faces(std::vector<FaceInfo> faces) {
  std::map<std::tuple<int, int, int, std::string>, FaceInfo> best;
  for (auto& f : faces) {
    auto key = std::make_tuple(f.style.weight, f.style.width, int(f.style.slant), lower(f.style_name));
    auto it = best.find(key);
    if (it == best.end()) {
      best.emplace(std::move(key), std::move(f));
    } else if (better_duplicate(f, it->second)) {
      it->second = std::move(f);
    }
  }
  std::vector<FaceInfo> out;
  out.reserve(best.size());
  for (auto& [k, f] : best) out.push_back(std::move(f));
  return out;
}

// -- Typeface cache (process-wide; keyed by file and face index)

struct CachedTypeface {
  std::string key;
  gfx::TypefacePtr typeface;
  std::size_t bytes = 0;
};

struct TypefaceCache {
  std::mutex mutex;
  std::list<CachedTypeface> lru;  // most recently used first
  std::unordered_map<std::string, std::list<CachedTypeface>::iterator> index;
  // Faces of one collection share the file's bytes: they count once, while any of them is kept.
  std::unordered_map<const void*, std::size_t> faces_of_bytes;
  std::size_t total_bytes = 0;

  void count_in(const CachedTypeface& c) {
    if (++faces_of_bytes[c.typeface->bytes().get()] == 1) total_bytes += c.bytes;
  }
  void count_out(const CachedTypeface& c) {
    auto it = faces_of_bytes.find(c.typeface->bytes().get());
    if (it == faces_of_bytes.end() || --it->second > 0) return;
    faces_of_bytes.erase(it);
    total_bytes -= c.bytes;
  }

  gfx::TypefacePtr find(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = index.find(key);
    if (it == index.end()) return nullptr;
    lru.splice(lru.begin(), lru, it->second);
    return it->second->typeface;
  }

  gfx::TypefacePtr store(const std::string& key, gfx::TypefacePtr tf) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = index.find(key);
    if (it != index.end()) {  // another thread read it meanwhile: hand out the one kept
      lru.splice(lru.begin(), lru, it->second);
      return it->second->typeface;
    }
    const std::size_t size = tf->bytes() ? tf->bytes()->size() : 0;
    lru.push_front(CachedTypeface{key, tf, size});
    index.emplace(key, lru.begin());
    count_in(lru.front());
    while (lru.size() > 1 &&
           (lru.size() > limits::kMaxCachedTypefaces || total_bytes > limits::kMaxCachedTypefaceBytes)) {
      count_out(lru.back());
      index.erase(lru.back().key);
      lru.pop_back();
    }
    return tf;
  }

  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return lru.size();
  }
};

TypefaceCache& typeface_cache() {
  static TypefaceCache* cache = new TypefaceCache();
  return *cache;
}

// -- CSS font matching

int width_score(int desired, int w) {
  const int d = std::abs(desired - w);
  const bool preferred = desired <= 5 ? w <= desired : w >= desired;
  return preferred ? 20 - d : 10 - d;
}

int slant_score(FontStyle::Slant desired, FontStyle::Slant s) {
  using S = FontStyle::Slant;
  switch (desired) {
    case S::Italic: return s == S::Italic ? 3 : s == S::Oblique ? 2 : 1;
    case S::Oblique: return s == S::Oblique ? 3 : s == S::Italic ? 2 : 1;
    default: return s == S::Upright ? 3 : s == S::Oblique ? 2 : 1;
  }
}

int weight_score(int d, int w) {
  if (w == d) return 2000;
  if (d >= 400 && d <= 500) {
    if (w > d && w <= 500) return 1800 - (w - d);
    if (w < d) return 1500 - (d - w);
    return 1000 - (w - 500);
  }
  if (d < 400) {
    if (w < d) return 1500 - (d - w);
    return 1000 - (w - d);
  }
  if (w > d) return 1500 - (w - d);
  return 1000 - (d - w);
}

}  // namespace

// -- Free helpers

std::string normalize_family_key(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '_') continue;
    out.push_back(lower_ascii(c));
  }
  return out;
}

bool strip_style_suffixes(std::string& name, StyleHint& hint) {
  bool stripped = false;
  for (int round = 0; round < 2; ++round) {
    const std::size_t sep = name.find_last_of("-,");
    if (sep == std::string::npos || sep == 0) break;
    const std::string key = normalize_family_key(std::string_view(name).substr(sep + 1));
    const SuffixEntry* hit = nullptr;
    for (const auto& e : kStyleSuffixes)
      if (key == e.key) hit = &e;
    if (!hit) break;
    hint.weight = std::max(hint.weight, hit->weight);
    if (hit->italic) hint.italic = true;
    name.erase(sep);
    stripped = true;
  }
  return stripped;
}

FontStyle combine_style(const FontStyle& requested, const StyleHint& hint) {
  FontStyle out;
  out.weight = std::clamp(std::max(requested.weight, hint.weight), 0, 1000);
  out.width = std::clamp(requested.width, 1, 9);
  FontStyle::Slant s = requested.slant;
  if (s != FontStyle::Slant::Italic && s != FontStyle::Slant::Oblique) s = FontStyle::Slant::Upright;
  if (s == FontStyle::Slant::Upright && hint.italic) s = FontStyle::Slant::Italic;
  out.slant = s;
  return out;
}

const char* alias_for_key(std::string_view key) {
  for (const auto& e : kSubstituteAliases)
    if (key == e.key) return e.family;
  return nullptr;
}

std::vector<std::string> stand_ins_for_key(std::string_view key) {
  std::vector<std::string> out;
  for (const auto& e : kStandIns) {
    if (key != e.key) continue;
    std::string_view list = e.families;
    while (!list.empty()) {
      const std::size_t bar = list.find('|');
      out.emplace_back(list.substr(0, bar));
      if (bar == std::string_view::npos) break;
      list.remove_prefix(bar + 1);
    }
  }
  return out;
}

struct StandardFaceEntry {
  const char* key;
  const char* family;
  const char* dir;
  const char* files[4];  // regular, bold, italic, bold italic; null where the family has none
  int index;             // the family's face in a collection file
};
// Where Debian's fonts-urw-base35 puts the OpenType files, which fontconfig prefers to the
// Type 1 copies beside them, and where fonts-noto-cjk puts its collections.
constexpr const char* kUrwDir = "/usr/share/fonts/opentype/urw-base35/";
constexpr const char* kNotoDir = "/usr/share/fonts/opentype/noto/";
constexpr StandardFaceEntry kStandardFaces[] = {
    {"helvetica", "Nimbus Sans", kUrwDir,
     {"NimbusSans-Regular.otf", "NimbusSans-Bold.otf", "NimbusSans-Italic.otf", "NimbusSans-BoldItalic.otf"}, 0},
    {"times", "Nimbus Roman", kUrwDir,
     {"NimbusRoman-Regular.otf", "NimbusRoman-Bold.otf", "NimbusRoman-Italic.otf", "NimbusRoman-BoldItalic.otf"}, 0},
    {"courier", "Nimbus Mono PS", kUrwDir,
     {"NimbusMonoPS-Regular.otf", "NimbusMonoPS-Bold.otf", "NimbusMonoPS-Italic.otf",
      "NimbusMonoPS-BoldItalic.otf"},
     0},
    {"symbol", "Standard Symbols PS", kUrwDir, {"StandardSymbolsPS.otf", nullptr, nullptr, nullptr}, 0},
    {"zapfdingbats", "D050000L", kUrwDir, {"D050000L.otf", nullptr, nullptr, nullptr}, 0},
    {"notosanscjkjp", "Noto Sans CJK JP", kNotoDir, {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc"}, 0},
    {"notosanscjkkr", "Noto Sans CJK KR", kNotoDir, {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc"}, 1},
    {"notosanscjksc", "Noto Sans CJK SC", kNotoDir, {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc"}, 2},
    {"notosanscjktc", "Noto Sans CJK TC", kNotoDir, {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc"}, 3},
    {"notoserifcjkjp", "Noto Serif CJK JP", kNotoDir, {"NotoSerifCJK-Regular.ttc", "NotoSerifCJK-Bold.ttc"}, 0},
    {"notoserifcjkkr", "Noto Serif CJK KR", kNotoDir, {"NotoSerifCJK-Regular.ttc", "NotoSerifCJK-Bold.ttc"}, 1},
    {"notoserifcjksc", "Noto Serif CJK SC", kNotoDir, {"NotoSerifCJK-Regular.ttc", "NotoSerifCJK-Bold.ttc"}, 2},
    {"notoserifcjktc", "Noto Serif CJK TC", kNotoDir, {"NotoSerifCJK-Regular.ttc", "NotoSerifCJK-Bold.ttc"}, 3},
};

std::optional<FaceInfo> standard_installed_face(std::string_view family, const FontStyle& style) {
  const bool bold = style.weight == 700;
  const bool italic = style.slant == FontStyle::Slant::Italic;
  if ((style.weight != 400 && !bold) || style.width != 5 || (!italic && style.slant != FontStyle::Slant::Upright))
    return std::nullopt;
  const std::string key = normalize_family_key(family);
  for (const auto& e : kStandardFaces) {
    if (key != e.key) continue;
    const char* name = e.files[(italic ? 2 : 0) + (bold ? 1 : 0)];
    if (!name) return std::nullopt;
    FaceInfo f;
    f.family = e.family;
    f.file = std::string(e.dir) + name;
    f.index = e.index;
    f.sfnt = true;
    f.style.weight = style.weight;
    f.style.slant = style.slant;
    struct stat st {};
    if (::stat(f.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return f;
  }
  return std::nullopt;
}

gfx::FontBytesPtr read_font_file(const std::string& path, std::string* error) {
  return gfx::read_font_file(path, error);
}

namespace {

// The faces of one collection file share its bytes: a Noto CJK collection is 20-30 MB, and a
// book that asks for its Japanese and its Chinese face held it twice. Only files some face
// still holds are remembered, so nothing is kept here that no typeface uses.
gfx::FontBytesPtr shared_font_file(const std::string& path, std::string* error) {
  static std::mutex mutex;
  static auto* held = new std::map<std::string, std::weak_ptr<const gfx::FontBytes>>();  // used until exit
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = held->find(path);
    if (it != held->end()) {
      if (auto bytes = it->second.lock()) return bytes;
      held->erase(it);
    }
  }
  auto bytes = read_font_file(path, error);
  if (!bytes) return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = held->begin(); it != held->end();) it = it->second.expired() ? held->erase(it) : std::next(it);
  auto& slot = (*held)[path];
  if (auto other = slot.lock()) return other;  // another thread read it meanwhile
  slot = bytes;
  return bytes;
}

}  // namespace

gfx::TypefacePtr load_font_file(const std::string& path, int index, std::string* error) {
  if (index < 0) {
    if (error) *error = "negative face index";
    return nullptr;
  }
  std::string key = path;
  key.push_back('\0');
  key += std::to_string(index);
  TypefaceCache& cache = typeface_cache();
  if (auto hit = cache.find(key)) return hit;
  auto bytes = shared_font_file(path, error);
  if (!bytes) return nullptr;
  auto tf = gfx::Typeface::from_data(std::move(bytes), index, error);
  if (!tf) return nullptr;
  return cache.store(key, std::move(tf));
}

FontStyle typeface_style(const gfx::Typeface& face) {
  FontStyle out;
  face.with_face([&](FT_FaceRec_* f) {
    if (!f) return;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    bool italic = (f->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    bool oblique = false;
    if (os2 && os2->version != 0xFFFF) {
      int w = os2->usWeightClass;
      if (w >= 1 && w <= 9) w *= 100;  // some old fonts give the class, not the weight
      if (w >= 1 && w <= 1000) out.weight = w;
      if (os2->usWidthClass >= 1 && os2->usWidthClass <= 9) out.width = os2->usWidthClass;
      if (os2->fsSelection & 1) italic = true;
      if (os2->fsSelection & (1 << 9)) oblique = true;
    } else if (f->style_flags & FT_STYLE_FLAG_BOLD) {
      out.weight = 700;
    }
    out.slant = oblique ? FontStyle::Slant::Oblique : italic ? FontStyle::Slant::Italic : FontStyle::Slant::Upright;
  });
  return out;
}

std::string typeface_postscript_name(const gfx::Typeface& face) {
  std::string out;
  face.with_face([&](FT_FaceRec_* f) {
    if (!f) return;
    if (const char* n = FT_Get_Postscript_Name(f)) out = n;
  });
  return out;
}

// -- StyleSet

StyleSet::StyleSet(std::string family, std::vector<FaceInfo> faces)
    : family_(std::move(family)), faces_(std::move(faces)) {}

bool StyleSet::get_style(int i, FontStyle* style, std::string* style_name) const {
  if (i < 0 || i >= count()) return false;
  if (style) *style = faces_[std::size_t(i)].style;
  if (style_name) *style_name = faces_[std::size_t(i)].style_name;
  return true;
}

const FaceInfo* StyleSet::entry(int i) const {
  if (i < 0 || i >= count()) return nullptr;
  return &faces_[std::size_t(i)];
}

gfx::TypefacePtr StyleSet::create_typeface(int i) const {
  const FaceInfo* f = entry(i);
  return f ? load_font_file(f->file, f->index) : nullptr;
}

int StyleSet::match_index(const FontStyle& style) const {
  int best = -1;
  long best_score = -1;
  for (int i = 0; i < count(); ++i) {
    const FontStyle& s = faces_[std::size_t(i)].style;
    const long score = long(width_score(style.width, s.width)) * 100000 + long(slant_score(style.slant, s.slant)) * 10000 +
                       weight_score(style.weight, s.weight);
    if (score > best_score) {
      best_score = score;
      best = i;
    }
  }
  return best;
}

gfx::TypefacePtr StyleSet::match_style(const FontStyle& style) const {
  return create_typeface(match_index(style));
}

// -- The process's fontconfig configuration

namespace {

// The early load's progress: started by load_configuration_early, done once FcInit returned.
struct EarlyConfiguration {
  std::mutex lock;
  std::condition_variable loaded;
  bool started = false;
  bool done = false;
};

EarlyConfiguration& early_configuration() {
  static EarlyConfiguration* e = new EarlyConfiguration;  // threads may outlive static destruction
  return *e;
}

void note_configuration_loaded() {
  EarlyConfiguration& e = early_configuration();
  {
    std::lock_guard<std::mutex> guard(e.lock);
    e.done = true;
  }
  e.loaded.notify_all();
}

// The configuration fontconfig keeps for the process (the one FcInit loads, which the toolkit's
// font database and every fontconfig call without a configuration use), with a reference for
// the caller; null when it cannot be loaded. Waits for an early load under way, which would
// otherwise be made a second time here.
FcConfig* process_configuration() {
  PlatformFontMgr::wait_for_configuration();
  return FcConfigReference(nullptr);
}

}  // namespace

void PlatformFontMgr::load_configuration_early() {
  EarlyConfiguration& e = early_configuration();
  {
    std::lock_guard<std::mutex> guard(e.lock);
    if (e.started) return;
    e.started = true;
  }
  try {
    std::thread([] {
      velo::name_this_thread("velo-fcinit");
      velo::use_c_numbers_on_this_thread();
      FcInit();
      note_configuration_loaded();
      // The list kept from an earlier run, or the one read now and kept for the next.
      shared();
    }).detach();
  } catch (const std::exception&) {
    // No thread to spare: the first use loads it as before.
    note_configuration_loaded();
  }
}

void PlatformFontMgr::wait_for_configuration() {
  EarlyConfiguration& e = early_configuration();
  std::unique_lock<std::mutex> guard(e.lock);
  e.loaded.wait(guard, [&e] { return !e.started || e.done; });
}

bool PlatformFontMgr::configuration_ready() {
  wait_for_configuration();
  FcConfig* config = FcConfigReference(nullptr);
  if (!config) return false;
  FcConfigDestroy(config);
  return true;
}

std::mutex& PlatformFontMgr::configuration_lock() {
  static std::mutex lock;
  return lock;
}

// -- The manager

struct PlatformFontMgr::Impl {
  // The reference mode: every face listed up front and every unlisted name put to fontconfig's
  // matcher, as the lookup by name must answer.
  bool list_everything = false;
  // The list kept from an earlier run, when nothing it was read from has changed: the names a
  // page asks for are answered from it, and the configuration is read only for what needs
  // fontconfig's matcher.
  std::optional<FontSnapshot> snapshot;
  // fontconfig is thread-safe for these calls in recent releases; one lock keeps it so on
  // older ones and costs little beside the memo below. It is the process's, one for every
  // manager, since a change to the configuration must wait for all their lookups.
  std::mutex& fc_mutex = PlatformFontMgr::configuration_lock();
  mutable std::once_flag config_once;
  mutable FcConfig* config = nullptr;

  // The whole list, made on first need: the enumeration wants it, a lookup by name does not
  // (listing every installed face costs more than many a page that asks for one family).
  mutable std::once_flag list_once;
  mutable std::vector<std::string> families;                  // sorted
  mutable std::unordered_map<std::string, StyleSetPtr> sets;  // lower-cased family -> faces

  // Where the list read now goes for the next run, while a manager made to keep it when told
  // holds it; keep_mutex is held while it is written.
  mutable std::mutex keep_mutex;
  mutable std::string list_to_keep;

  mutable std::mutex memo_mutex;
  mutable std::unordered_map<std::string, std::optional<std::string>> installed_memo;
  mutable std::unordered_map<std::string, StyleSetPtr> named_sets;  // lower-cased -> faces or null
  mutable std::unordered_map<std::string, StyleSetPtr> late_sets;   // families met after start

  ~Impl() {
    if (config) FcConfigDestroy(config);
  }

  // The configuration, read on first need when the manager started from a snapshot; null when
  // fontconfig cannot be initialised. Called with fc_mutex held.
  FcConfig* cfg() const {
    std::call_once(config_once, [this] {
      if (!config) config = process_configuration();
    });
    return config;
  }

  static FcObjectSet* face_objects() {
    return FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_WIDTH, FC_SLANT, FC_FILE, FC_INDEX, FC_POSTSCRIPT_NAME,
                            FC_FONTFORMAT, FC_SCALABLE, nullptr);
  }

  // Scalable faces, of one family (any letter case, as fontconfig compares) or of all; null
  // without a configuration. Called with fc_mutex held.
  FcFontSet* list_scalable(const std::string* family) const {
    FcConfig* c = cfg();
    if (!c) return nullptr;
    FcPattern* pat = FcPatternCreate();
    if (family) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family->c_str()));
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcObjectSet* os = face_objects();
    // The installed fonts only: the configuration is the process's, and the toolkit adds fonts
    // of its own to it (as the program's application fonts) that are no installed faces.
    FcFontSet* installed = FcConfigGetFonts(c, FcSetSystem);
    FcFontSet* fs = installed ? FcFontSetList(c, &installed, 1, pat, os) : nullptr;
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return fs;
  }

  // The listed faces with their family names, in fontconfig's order, of one family (a
  // superset: fontconfig ignores blanks) or of all.
  std::vector<ListedFont> listed_fonts(const std::string* family) const {
    std::vector<ListedFont> out;
    std::lock_guard<std::mutex> lock(fc_mutex);
    FcFontSet* fs = list_scalable(family);
    if (!fs) return out;
    out.reserve(std::size_t(fs->nfont));
    for (int i = 0; i < fs->nfont; ++i) {
      ListedFont f;
      for (int k = 0;; ++k) {
        std::string fam = pattern_string(fs->fonts[i], FC_FAMILY, k);
        if (fam.empty()) break;
        f.families.push_back(std::move(fam));
      }
      if (f.families.empty()) continue;
      auto face = face_from_pattern(fs->fonts[i], f.families.front());
      if (!face) continue;
      f.face = std::move(*face);
      out.push_back(std::move(f));
    }
    FcFontSetDestroy(fs);
    return out;
  }

  // The faces grouped by family (lower-cased): a face is listed under every family name it
  // carries ("DejaVu Sans" and "DejaVu Sans Condensed"), so each name finds it, and a family is
  // spelled as its first face spells it. Only `key`'s family when given.
  static std::map<std::string, std::pair<std::string, std::vector<FaceInfo>>> group(
      const std::vector<ListedFont>& fonts, const std::string* key) {
    std::map<std::string, std::pair<std::string, std::vector<FaceInfo>>> by_family;  // lower -> (name, faces)
    for (const ListedFont& f : fonts) {
      for (const std::string& fam : f.families) {
        std::string k = lower(fam);
        if (key && k != *key) continue;
        auto& slot = by_family[std::move(k)];
        if (slot.first.empty()) slot.first = fam;
        FaceInfo face = f.face;
        face.family = slot.first;
        slot.second.push_back(std::move(face));
      }
    }
    return by_family;
  }

  void list_all() const {
    std::call_once(list_once, [this] {
      for (auto& [key, entry] : snapshot ? group(snapshot->fonts, nullptr) : group(listed_fonts(nullptr), nullptr)) {
        families.push_back(entry.first);
        sets.emplace(key, std::make_shared<const StyleSet>(entry.first, dedupe_faces(std::move(entry.second))));
      }
      std::sort(families.begin(), families.end());
    });
  }

  // The faces the whole list holds under this family (any ASCII letter case), null when it
  // holds none. Without the whole list, fontconfig lists the family alone: its faces come in
  // the whole list's order, so the same faces under the same spelling are kept.
  StyleSetPtr listed_set(const std::string& family) const {
    const std::string key = lower(family);
    if (list_everything) {
      list_all();
      auto it = sets.find(key);
      return it == sets.end() ? nullptr : it->second;
    }
    if (family.empty() || family.size() > limits::kMaxFamilyNameBytes || family.find('\0') != std::string::npos)
      return nullptr;
    {
      std::lock_guard<std::mutex> lock(memo_mutex);
      auto it = named_sets.find(key);
      if (it != named_sets.end()) return it->second;
    }
    auto grouped = snapshot ? group(snapshot->fonts, &key) : group(listed_fonts(&family), &key);
    StyleSetPtr set;
    if (auto it = grouped.find(key); it != grouped.end())
      set = std::make_shared<const StyleSet>(it->second.first, dedupe_faces(std::move(it->second.second)));
    std::lock_guard<std::mutex> lock(memo_mutex);
    if (named_sets.size() >= limits::kMaxCachedNames) named_sets.clear();
    return named_sets.emplace(key, std::move(set)).first->second;
  }

  // Whether any face fontconfig knows, scalable or not, carries one of the families (ASCII
  // letter case aside). fontconfig's match answers with one of those faces and their families,
  // so a name none of them carries cannot come back from it.
  bool any_face_named(const std::vector<std::string>& names) const {
    if (snapshot) {
      for (const auto& name : names) {
        for (const ListedFont& f : snapshot->fonts)
          for (const std::string& fam : f.families)
            if (equals_ci(fam, name)) return true;
        for (const std::string& fam : snapshot->other_families)
          if (equals_ci(fam, name)) return true;
      }
      return false;
    }
    std::lock_guard<std::mutex> lock(fc_mutex);
    FcConfig* c = cfg();
    if (!c) return false;
    for (const auto& name : names) {
      if (name.empty() || name.size() > limits::kMaxFamilyNameBytes || name.find('\0') != std::string::npos) continue;
      FcPattern* pat = FcPatternCreate();
      FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
      FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
      FcFontSet* fs = FcFontList(c, pat, os);
      FcObjectSetDestroy(os);
      FcPatternDestroy(pat);
      bool found = false;
      if (fs) {
        for (int i = 0; i < fs->nfont && !found; ++i)
          for (int k = 0; !found; ++k) {
            std::string fam = pattern_string(fs->fonts[i], FC_FAMILY, k);
            if (fam.empty()) break;
            found = equals_ci(fam, name);
          }
        FcFontSetDestroy(fs);
      }
      if (found) return true;
    }
    return false;
  }

  StyleSetPtr set_for(const std::string& family) const {
    if (StyleSetPtr set = listed_set(family)) return set;
    {
      std::lock_guard<std::mutex> lock(memo_mutex);
      auto late = late_sets.find(lower(family));
      if (late != late_sets.end()) return late->second;
    }
    // A family installed since the list was made: ask fontconfig for its faces now.
    std::vector<FaceInfo> faces;
    {
      std::lock_guard<std::mutex> lock(fc_mutex);
      if (FcFontSet* fs = list_scalable(&family)) {
        for (int i = 0; i < fs->nfont; ++i)
          if (auto f = face_from_pattern(fs->fonts[i], family)) faces.push_back(std::move(*f));
        FcFontSetDestroy(fs);
      }
    }
    if (faces.empty()) return nullptr;
    auto set = std::make_shared<const StyleSet>(family, dedupe_faces(std::move(faces)));
    std::lock_guard<std::mutex> lock(memo_mutex);
    if (late_sets.size() >= limits::kMaxCachedNames) late_sets.clear();
    late_sets.emplace(lower(family), set);
    return set;
  }

  bool listed(const std::string& family, std::string* canonical) const {
    StyleSetPtr set = listed_set(family);
    if (!set) return false;
    if (canonical) *canonical = set->family();
    return true;
  }

  bool satisfies(const std::string& requested, const std::string& actual) const {
    if (actual.empty()) return false;
    if (equals_ci(requested, actual)) return true;
    for (const auto& s : stand_ins_for_key(normalize_family_key(requested)))
      if (equals_ci(s, actual)) return true;
    return false;
  }

  // fontconfig's answer for a family name, checked: the family itself or a stand-in.
  std::optional<std::string> installed(const std::string& name) const {
    if (name.empty() || name.size() > limits::kMaxFamilyNameBytes) return std::nullopt;
    if (name.find('\0') != std::string::npos) return std::nullopt;
    {
      std::lock_guard<std::mutex> lock(memo_mutex);
      auto it = installed_memo.find(name);
      if (it != installed_memo.end()) return it->second;
    }
    std::optional<std::string> answer;
    std::string canonical;
    if (listed(name, &canonical)) {
      answer = canonical;
    } else {
      const std::vector<std::string> stand_ins = stand_ins_for_key(normalize_family_key(name));
      std::optional<std::string> listed_stand_in;
      for (const auto& s : stand_ins) {
        if (listed(s, &canonical)) {
          listed_stand_in = canonical;
          break;
        }
      }
      // The matcher's answer counts only when it carries the name, or a stand-in when none is
      // listed; when no face fontconfig knows carries those, its answer cannot count and the
      // match (a scoring of every installed face) is not asked.
      std::vector<std::string> counted{name};
      if (!listed_stand_in) counted.insert(counted.end(), stand_ins.begin(), stand_ins.end());
      std::vector<std::string> matched;
      if (list_everything || any_face_named(counted)) {
        std::lock_guard<std::mutex> lock(fc_mutex);
        FcConfig* c = cfg();
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        if (c) FcConfigSubstitute(c, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result = FcResultNoMatch;
        if (FcPattern* m = c ? FcFontMatch(c, pat, &result) : nullptr) {
          for (int k = 0;; ++k) {
            std::string fam = pattern_string(m, FC_FAMILY, k);
            if (fam.empty()) break;
            matched.push_back(std::move(fam));
          }
          FcPatternDestroy(m);
        }
        FcPatternDestroy(pat);
      }
      // The family itself first; then the stand-ins in their order of preference (the
      // metric-compatible clone before a look-alike), whatever fontconfig ranked first.
      for (const auto& fam : matched) {
        if (equals_ci(name, fam)) {
          answer = listed(fam, &canonical) ? canonical : fam;
          break;
        }
      }
      if (!answer) answer = listed_stand_in;
      if (!answer) {
        for (const auto& fam : matched) {
          if (satisfies(name, fam)) {
            answer = fam;
            break;
          }
        }
      }
    }
    std::lock_guard<std::mutex> lock(memo_mutex);
    if (installed_memo.size() >= limits::kMaxCachedNames) installed_memo.clear();
    installed_memo.emplace(name, answer);
    return answer;
  }

  std::optional<FaceInfo> inner_face(const std::string& name, const FontStyle& style) const {
    auto fam = installed(name);
    if (!fam) return std::nullopt;
    StyleSetPtr set = set_for(*fam);
    if (!set || set->count() == 0) return std::nullopt;
    return *set->entry(set->match_index(style));
  }

  // fontconfig's own answer, fallback included (the system default for an empty name).
  std::optional<FaceInfo> default_face(const std::string& name, const FontStyle& style) const {
    std::string family;
    std::optional<FaceInfo> direct;
    {
      std::lock_guard<std::mutex> lock(fc_mutex);
      FcConfig* c = cfg();
      FcPattern* pat = style_pattern(name, style);
      if (c) FcConfigSubstitute(c, pat, FcMatchPattern);
      FcDefaultSubstitute(pat);
      FcResult result = FcResultNoMatch;
      if (FcPattern* m = c ? FcFontMatch(c, pat, &result) : nullptr) {
        family = pattern_string(m, FC_FAMILY);
        direct = face_from_pattern(m, family);
        FcPatternDestroy(m);
      }
      FcPatternDestroy(pat);
    }
    if (!family.empty()) {
      if (StyleSetPtr set = set_for(family); set && set->count() > 0) return *set->entry(set->match_index(style));
    }
    return direct;
  }
};

PlatformFontMgr::PlatformFontMgr(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PlatformFontMgr::~PlatformFontMgr() = default;

namespace {

// Whether fontconfig knows any scalable face at all, without listing them.
bool has_scalable_face(FcConfig* config) {
  for (FcSetName which : {FcSetSystem, FcSetApplication}) {
    FcFontSet* fs = FcConfigGetFonts(config, which);
    if (!fs) continue;
    for (int i = 0; i < fs->nfont; ++i) {
      FcBool scalable = FcFalse;
      if (FcPatternGetBool(fs->fonts[i], FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable &&
          !pattern_string(fs->fonts[i], FC_FILE).empty())
        return true;
    }
  }
  return false;
}

void add_strings(FcStrList* list, std::set<std::string>& out) {
  if (!list) return;
  while (FcChar8* s = FcStrListNext(list)) out.insert(reinterpret_cast<const char*>(s));
  FcStrListDone(list);
}

// The folders under a font folder, itself included, following links; false past the bounds.
bool add_folders(const std::string& root, std::set<std::string>& out, int depth) {
  constexpr std::size_t kMaxFolders = 20000;
  if (depth > 32 || out.size() > kMaxFolders) return false;
  out.insert(root);
  std::error_code ec;
  std::filesystem::directory_iterator it(root, ec), end;
  if (ec) return true;  // missing or unreadable: its state says so
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !add_folders(it->path().string(), out, depth + 1)) return false;
  }
  return !ec;
}

// What the snapshot of this configuration's list depends on: the configuration files and
// folders fontconfig read, the folders of each, the font and cache folders with every folder
// below the font folders, and the places a user's own configuration would be read from.
std::optional<std::vector<std::string>> watched_paths(FcConfig* config) {
  std::set<std::string> paths, fonts;
  add_strings(FcConfigGetConfigFiles(config), paths);
  // A configuration file added beside one that was read changes its folder.
  for (const std::string& p : std::set<std::string>(paths)) paths.insert(std::filesystem::path(p).parent_path().string());
  add_strings(FcConfigGetConfigDirs(config), paths);
  add_strings(FcConfigGetCacheDirs(config), paths);
  add_strings(FcConfigGetFontDirs(config), fonts);
  for (const std::string& dir : fonts)
    if (!add_folders(dir, paths, 0)) return std::nullopt;
  auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v && *v == '/' ? std::string(v) : std::string();
  };
  const std::string home = env("HOME");
  std::string config_home = env("XDG_CONFIG_HOME"), data_home = env("XDG_DATA_HOME");
  if (config_home.empty() && !home.empty()) config_home = home + "/.config";
  if (data_home.empty() && !home.empty()) data_home = home + "/.local/share";
  if (!config_home.empty()) {
    for (const char* p : {"/fontconfig", "/fontconfig/fonts.conf", "/fontconfig/conf.d"}) paths.insert(config_home + p);
  }
  if (!home.empty()) {
    for (const char* p : {"/.fonts.conf", "/.fonts.conf.d", "/.fonts"}) paths.insert(home + p);
  }
  if (!data_home.empty()) paths.insert(data_home + "/fonts");
  paths.erase(std::string());
  return std::vector<std::string>(paths.begin(), paths.end());
}

}  // namespace

std::shared_ptr<PlatformFontMgr> PlatformFontMgr::create(Listing listing, Keeping keeping) {
  auto impl = std::make_unique<Impl>();
  impl->list_everything = listing == Listing::Everything;
  const std::string snapshot_file = impl->list_everything ? std::string() : snapshot_path();
  if (auto snap = load_snapshot(snapshot_file, FcGetVersion())) {
    impl->snapshot = std::move(snap);
    remove_stale_snapshot_temps(snapshot_file);
    return std::shared_ptr<PlatformFontMgr>(new PlatformFontMgr(std::move(impl)));
  }
  impl->config = process_configuration();
  if (!impl->config) return nullptr;
  if (impl->list_everything) {
    impl->list_all();
    if (impl->families.empty()) return nullptr;
  } else if (!has_scalable_face(impl->config)) {
    return nullptr;
  } else if (snapshot_writable(snapshot_file)) {
    impl->list_to_keep = snapshot_file;
  }
  std::shared_ptr<PlatformFontMgr> mgr(new PlatformFontMgr(std::move(impl)));
  if (keeping == Keeping::AtOnce) mgr->keep_list();
  return mgr;
}

bool PlatformFontMgr::keep_list(bool lowest_priority) const {
  Impl& impl = *impl_;
  std::lock_guard<std::mutex> keeping(impl.keep_mutex);
  if (impl.list_to_keep.empty()) return false;
  const std::string snapshot_file = std::exchange(impl.list_to_keep, std::string());
  FontSnapshot snap;
  snap.fonts = impl.listed_fonts(nullptr);
  if (snap.fonts.empty()) return false;
  std::set<std::string> all_families;
  {
    std::lock_guard<std::mutex> lock(impl.fc_mutex);
    for (FcSetName which : {FcSetSystem, FcSetApplication}) {
      FcFontSet* fs = FcConfigGetFonts(impl.config, which);
      for (int i = 0; fs && i < fs->nfont; ++i)
        for (int k = 0;; ++k) {
          std::string fam = pattern_string(fs->fonts[i], FC_FAMILY, k);
          if (fam.empty()) break;
          all_families.insert(std::move(fam));
        }
    }
  }
  snap.other_families.assign(all_families.begin(), all_families.end());
  // From here no lock a lookup takes is held: the folders' walk and the write may wait for
  // every other thread (Linux gives each thread its own nice value).
  if (lowest_priority) (void)::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 19);
  auto watched = watched_paths(impl.config);
  if (!watched) return false;
  snap.watched = std::move(*watched);
  // The states are taken with the text: a file changed since the configuration was loaded
  // leaves it out of date, and nothing is kept.
  const std::string text = snapshot_text(snap, FcGetVersion());
  return FcConfigUptoDate(impl.config) && store_snapshot_text(snapshot_file, text);
}

std::shared_ptr<PlatformFontMgr> PlatformFontMgr::create_for_file(const std::string& fonts_conf) {
  auto impl = std::make_unique<Impl>();
  FcConfig* config = FcConfigCreate();
  if (!config) return nullptr;
  impl->config = config;  // the manager's own from here: its Impl destroys it
  const auto* file = reinterpret_cast<const FcChar8*>(fonts_conf.c_str());
  if (!FcConfigParseAndLoad(config, file, FcTrue) || !FcConfigBuildFonts(config) || !has_scalable_face(config))
    return nullptr;
  return std::shared_ptr<PlatformFontMgr>(new PlatformFontMgr(std::move(impl)));
}

bool PlatformFontMgr::from_snapshot() const { return impl_->snapshot.has_value(); }

namespace {

// shared()'s list for the next run, held by a start until its first frame is on screen.
struct KeptListHold {
  std::mutex lock;
  bool held = false;
  std::shared_ptr<PlatformFontMgr> holder;  // shared()'s manager, made during the hold
};

KeptListHold& kept_list_hold() {
  static KeptListHold* h = new KeptListHold;  // threads may outlive static destruction
  return *h;
}

void keep_list_on_a_thread(std::shared_ptr<PlatformFontMgr> mgr) {
  try {
    std::thread([mgr] {
      velo::name_this_thread("velo-fontkeep");
      mgr->keep_list(true);
    }).detach();
  } catch (const std::exception&) {
    // No thread to spare: the exit writes it.
  }
}

}  // namespace

std::shared_ptr<PlatformFontMgr> PlatformFontMgr::shared() {
  static const std::shared_ptr<PlatformFontMgr>* mgr = [] {
    KeptListHold& h = kept_list_hold();
    bool held = false;
    {
      std::lock_guard<std::mutex> guard(h.lock);
      held = h.held;
    }
    auto* made = new std::shared_ptr<PlatformFontMgr>(create(Listing::ByName, held ? Keeping::WhenTold : Keeping::AtOnce));
    if (held && *made) {
      std::unique_lock<std::mutex> guard(h.lock);
      h.holder = *made;
      // Released while it was made: nobody else will hand it over.
      if (!h.held) {
        guard.unlock();
        keep_list_on_a_thread(*made);
      }
    }
    return made;
  }();
  return *mgr;
}

void PlatformFontMgr::hold_kept_list() {
  KeptListHold& h = kept_list_hold();
  std::lock_guard<std::mutex> guard(h.lock);
  h.held = true;
}

void PlatformFontMgr::release_kept_list() {
  KeptListHold& h = kept_list_hold();
  std::shared_ptr<PlatformFontMgr> holder;
  {
    std::lock_guard<std::mutex> guard(h.lock);
    if (!h.held) return;
    h.held = false;
    holder = h.holder;
  }
  if (holder) keep_list_on_a_thread(std::move(holder));
}

void PlatformFontMgr::finish_kept_list() {
  KeptListHold& h = kept_list_hold();
  std::shared_ptr<PlatformFontMgr> holder;
  {
    std::lock_guard<std::mutex> guard(h.lock);
    holder = h.holder;
  }
  if (holder) holder->keep_list();
}

void PlatformFontMgr::prepare_shared() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      std::thread([] {
        velo::name_this_thread("velo-fontlist");
        shared();
      }).detach();
    } catch (const std::exception&) {
      // No thread to spare: the first use makes the manager as before.
    }
  });
}

int PlatformFontMgr::count_families() const {
  impl_->list_all();
  return int(impl_->families.size());
}

std::string PlatformFontMgr::family_name(int i) const {
  if (i < 0 || i >= count_families()) return {};
  return impl_->families[std::size_t(i)];
}

StyleSetPtr PlatformFontMgr::create_style_set(int i) const {
  if (i < 0 || i >= count_families()) return nullptr;
  return impl_->set_for(impl_->families[std::size_t(i)]);
}

StyleSetPtr PlatformFontMgr::match_family(const std::string& name) const {
  if (auto fam = impl_->installed(name)) {
    StyleSetPtr set = impl_->set_for(*fam);
    if (set && set->count() > 0) return set;
  }
  std::string alias;
  StyleHint hint;
  if (!resolve_alias(name, &alias, &hint)) return nullptr;
  auto fam = impl_->installed(alias);
  if (!fam) return nullptr;
  StyleSetPtr set = impl_->set_for(*fam);
  return set && set->count() > 0 ? set : nullptr;
}

std::optional<FaceInfo> PlatformFontMgr::match_face(const std::string& name, const FontStyle& style) const {
  if (auto f = impl_->inner_face(name, style)) return f;
  std::string alias;
  StyleHint hint;
  if (!resolve_alias(name, &alias, &hint)) return std::nullopt;
  return impl_->inner_face(alias, combine_style(style, hint));
}

gfx::TypefacePtr PlatformFontMgr::match_family_style(const std::string& name, const FontStyle& style) const {
  auto f = match_face(name, style);
  return f ? load_font_file(f->file, f->index) : nullptr;
}

gfx::TypefacePtr PlatformFontMgr::match_family_style_character(const std::string& name, const FontStyle& style,
                                                               const std::vector<std::string>& bcp47,
                                                               char32_t character) const {
  if (character > 0x10FFFF) return nullptr;
  std::vector<std::pair<std::string, int>> candidates;  // file, index
  {
    std::lock_guard<std::mutex> lock(impl_->fc_mutex);
    FcPattern* pat = style_pattern(name, style);
    FcCharSet* cs = FcCharSetCreate();
    FcCharSetAddChar(cs, FcChar32(character));
    FcPatternAddCharSet(pat, FC_CHARSET, cs);
    FcCharSetDestroy(cs);
    if (!bcp47.empty()) {
      FcLangSet* ls = FcLangSetCreate();
      for (const auto& tag : bcp47) {
        if (tag.empty() || tag.size() > 64 || tag.find('\0') != std::string::npos) continue;
        std::string fc_tag = lower(tag);
        std::replace(fc_tag.begin(), fc_tag.end(), '_', '-');
        FcLangSetAdd(ls, reinterpret_cast<const FcChar8*>(fc_tag.c_str()));
      }
      FcPatternAddLangSet(pat, FC_LANG, ls);
      FcLangSetDestroy(ls);
    }
    FcConfig* c = impl_->cfg();
    if (c) FcConfigSubstitute(c, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    if (FcFontSet* fs = c ? FcFontSort(c, pat, FcTrue, nullptr, &result) : nullptr) {
      for (int i = 0; i < fs->nfont && candidates.size() < 8; ++i) {
        FcCharSet* have = nullptr;
        if (FcPatternGetCharSet(fs->fonts[i], FC_CHARSET, 0, &have) != FcResultMatch || !have) continue;
        if (!FcCharSetHasChar(have, FcChar32(character))) continue;
        if (auto f = face_from_pattern(fs->fonts[i], pattern_string(fs->fonts[i], FC_FAMILY)))
          candidates.emplace_back(f->file, f->index);
      }
      FcFontSetDestroy(fs);
    }
    FcPatternDestroy(pat);
  }
  for (const auto& [file, index] : candidates) {
    auto tf = load_font_file(file, index);
    if (tf && tf->glyph_for_char(std::uint32_t(character)) != 0) return tf;
  }
  return nullptr;
}

std::optional<FaceInfo> PlatformFontMgr::legacy_match_face(const std::string& name, const FontStyle& style) const {
  if (!name.empty()) {
    if (auto f = match_face(name, style)) return f;
  }
  return impl_->default_face(name, style);
}

gfx::TypefacePtr PlatformFontMgr::legacy_make_typeface(const std::string& name, const FontStyle& style) const {
  if (!name.empty()) {
    if (auto tf = match_family_style(name, style)) return tf;
  }
  auto f = impl_->default_face(name, style);
  return f ? load_font_file(f->file, f->index) : nullptr;
}

gfx::TypefacePtr PlatformFontMgr::make_from_data(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                 int index) const {
  if (!bytes || bytes->empty() || bytes->size() > limits::kMaxFontFileBytes) return nullptr;
  return gfx::Typeface::from_data(std::move(bytes), index);
}

gfx::TypefacePtr PlatformFontMgr::make_from_file(const std::string& path, int index) const {
  return load_font_file(path, index);
}

bool PlatformFontMgr::resolve_alias(const std::string& requested, std::string* family, StyleHint* hint) const {
  if (requested.empty()) return false;
  std::string name = requested;
  StyleHint h;
  const bool stripped = strip_style_suffixes(name, h);
  if (stripped && !name.empty() && impl_->installed(name)) {
    if (family) *family = name;
    if (hint) *hint = h;
    return true;
  }
  if (const char* alias = alias_for_key(normalize_family_key(name))) {
    if (family) *family = alias;
    if (hint) *hint = h;
    return true;
  }
  return false;
}

std::optional<std::string> PlatformFontMgr::installed_family(const std::string& name) const {
  return impl_->installed(name);
}

bool PlatformFontMgr::family_satisfies(const std::string& requested, const std::string& actual) const {
  return impl_->satisfies(requested, actual);
}

std::size_t PlatformFontMgr::cached_typefaces() const { return typeface_cache().size(); }

std::size_t PlatformFontMgr::cached_names() const {
  std::lock_guard<std::mutex> lock(impl_->memo_mutex);
  return impl_->installed_memo.size();
}

}  // namespace pdft
