// The installed font catalogue: fontconfig's faces, the family list in collation order, faces,
// face choice, style availability and its sentences.
#include "app/palettes/fonts_catalogue.h"

#include <fontconfig/fontconfig.h>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "foundation/translations.h"
#include "pdf/text/platform_font_mgr.h"

namespace veloui {

namespace {

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through untouched
// and the process locale has no say.
std::string font_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Accepts both separators: "pt-BR" gives "pt" and "zh_TW" gives "zh".
std::string font_primary_subtag(const std::string& tag) {
  const std::size_t cut = tag.find_first_of("-_");
  return font_lower(cut == std::string::npos ? tag : tag.substr(0, cut));
}

// The values of a string property with their languages (the language list may be shorter).
std::vector<std::pair<std::string, std::string>> font_strings(FcPattern* p, const char* object, const char* lang_object) {
  std::vector<std::pair<std::string, std::string>> out;
  FcChar8* s = nullptr;
  // Walks the values by index until fontconfig reports no more. The strings belong to the pattern,
  // so they are copied; a value without a language gets an empty one.
  for (int i = 0; FcPatternGetString(p, object, i, &s) == FcResultMatch; ++i) {
    FcChar8* lang = nullptr;
    std::string l;
    if (lang_object && FcPatternGetString(p, lang_object, i, &lang) == FcResultMatch && lang)
      l = reinterpret_cast<const char*>(lang);
    out.emplace_back(s ? reinterpret_cast<const char*>(s) : "", l);
  }
  return out;
}

// An integer or double property; false for a range or when absent.
bool font_number(FcPattern* p, const char* object, int* out) {
  FcValue v;
  // Only the first value is read. On failure *out is untouched, so the caller's default stays.
  if (FcPatternGet(p, object, 0, &v) != FcResultMatch) return false;
  if (v.type == FcTypeInteger) {
    *out = v.u.i;
    return true;
  }
  // Rounds to the nearest integer, halves away from zero: 79.6 becomes 80 and -1.5 becomes -2.
  if (v.type == FcTypeDouble) {
    *out = int(v.u.d + (v.u.d < 0 ? -0.5 : 0.5));
    return true;
  }
  return false;
}

std::vector<InstalledFace> font_read_installed() {
  std::vector<InstalledFace> out;
  if (!pdft::PlatformFontMgr::configuration_ready()) return out;
  // Taken after the readiness test and held until the return, so the configuration and the
  // patterns are read under fontconfig's shared lock.
  const std::lock_guard<std::mutex> lock(pdft::PlatformFontMgr::configuration_lock());
  // The current configuration belongs to fontconfig and is not destroyed here, unlike the pattern
  // and the font set.
  FcConfig* config = FcConfigGetCurrent();
  if (!config) return out;
  FcPattern* pattern = FcPatternCreate();
  // Whole patterns, in the order fontconfig's own listing (fc-list) gives them: the list's order
  // follows the objects asked for.
  FcFontSet* set = pattern ? FcFontList(config, pattern, nullptr) : nullptr;
  if (set) {
    out.reserve(std::size_t(set->nfont));
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* p = set->fonts[i];
      InstalledFace f;
      f.families = font_strings(p, FC_FAMILY, FC_FAMILYLANG);
      f.styles = font_strings(p, FC_STYLE, FC_STYLELANG);
      f.full_names = font_strings(p, FC_FULLNAME, FC_FULLNAMELANG);
      FcChar8* s = nullptr;
      if (FcPatternGetString(p, FC_POSTSCRIPT_NAME, 0, &s) == FcResultMatch && s)
        f.postscript_name = reinterpret_cast<const char*>(s);
      if (FcPatternGetString(p, FC_FONTFORMAT, 0, &s) == FcResultMatch && s) f.format = reinterpret_cast<const char*>(s);
      if (FcPatternGetString(p, FC_FILE, 0, &s) == FcResultMatch && s) f.file = reinterpret_cast<const char*>(s);
      // The face is marked variable either by this flag or by a weight or width that is not a
      // single number. The test below stops at a failed weight without reading the width, which
      // does not matter because font_usable refuses the face anyway.
      FcBool variable = FcFalse;
      if (FcPatternGetBool(p, FC_VARIABLE, 0, &variable) == FcResultMatch) f.variable = variable;
      // A weight or width given as a range is the whole font of a variable one.
      if (!font_number(p, FC_WEIGHT, &f.weight) || !font_number(p, FC_WIDTH, &f.width)) f.variable = true;
      // Slant and index are optional: when absent the face keeps the field's initial value and is
      // still listed.
      font_number(p, FC_SLANT, &f.slant);
      font_number(p, FC_INDEX, &f.index);
      out.push_back(std::move(f));
    }
    // Frees the patterns too. The faces hold their own copies of the strings, so nothing in the
    // result points into the set.
    FcFontSetDestroy(set);
  }
  if (pattern) FcPatternDestroy(pattern);
  return out;
}

// sfnt faces only (TrueType and OpenType, with TrueType or CFF outlines); a variable font's
// whole-font pattern is no face.
bool font_usable(const InstalledFace& f) { return !f.variable && (f.format == "TrueType" || f.format == "CFF"); }

// Guards the cache in family_faces.
std::mutex& font_catalogue_mutex() {
  static std::mutex m;
  return m;
}

std::string font_interface_language() { return active_ui_language(); }

// The interface language's collator, made again when the language changes.
struct FontCollator {
  std::string lang;
  std::unique_ptr<icu::Collator> collator;
  // Tells "not made yet" from "made without success", since the collator is null in both cases.
  bool tried = false;
};

icu::Collator* font_collator() {
  static FontCollator c;
  const std::string lang = font_interface_language();
  // A failure is remembered with its language, so it is not repeated at each comparison but tried
  // again once the language changes.
  if (!c.tried || c.lang != lang) {
    c.tried = true;
    c.lang = lang;
    UErrorCode status = U_ZERO_ERROR;
    c.collator.reset(icu::Collator::createInstance(icu::Locale::forLanguageTag(lang, status), status));
    if (U_FAILURE(status) || !c.collator) {
      // With no collator compare_family_names falls back to byte order, so sorting works in either
      // case.
      c.collator.reset();
    } else {
      // Secondary strength sees accents but not case: "arial" and "Arial" compare equal.
      // catalogue_families breaks such ties itself.
      c.collator->setStrength(icu::Collator::SECONDARY);
      // Digit runs compare as numbers, which puts "Font 9" before "Font 10".
      c.collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
      if (U_FAILURE(status)) c.collator.reset();
    }
  }
  return c.collator.get();
}

}  // namespace

const std::vector<InstalledFace>& installed_faces() {
  // Read on the first call and kept for the life of the process, so the font configuration has to
  // be ready by then. References and pointers into the list stay good.
  static const std::vector<InstalledFace> faces = font_read_installed();
  return faces;
}

std::string localized_name(const std::vector<std::pair<std::string, std::string>>& names, const std::string& lang) {
  if (names.empty()) return std::string();
  // Four passes, from best to worst: the exact tag, the same primary language, English, then the
  // first name. For "de-AT" a "de-at" name wins over "de", and "de" over "en". Separate passes are
  // needed because a better match may stand later in the list.
  const std::string want = font_lower(lang), primary = font_primary_subtag(lang);
  for (const auto& [name, l] : names)
    if (!want.empty() && font_lower(l) == want) return name;
  for (const auto& [name, l] : names)
    if (!primary.empty() && font_primary_subtag(l) == primary) return name;
  for (const auto& [name, l] : names)
    if (font_primary_subtag(l) == "en") return name;
  return names.front().first;
}

std::vector<std::string> catalogue_families(const std::vector<InstalledFace>& faces, const std::string& lang) {
  std::vector<std::string> out;
  for (const InstalledFace& f : faces) {
    if (!font_usable(f)) continue;
    // Each face adds its family's name, so a family with four faces appears four times until the
    // duplicates are removed below.
    std::string name = localized_name(f.families, lang);
    if (!name.empty()) out.push_back(std::move(name));
  }
  // Collation-equal names (differing in case) keep their byte order, so that equal names meet.
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    // Asks both ways because compare_family_names only says "less"; two negative answers mean
    // equal under the collator.
    if (compare_family_names(a, b)) return true;
    if (compare_family_names(b, a)) return false;
    return a < b;
  });
  // std::unique removes only neighbours, hence the byte tie-break above: "Arial", "arial", "Arial"
  // sorts to "Arial", "Arial", "arial" and leaves two names.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string face_font_name(const InstalledFace& face, const std::string& family, const std::string& face_name,
                           const std::string& lang) {
  // Tries the PostScript name, then the full name, then family and style together, such as
  // "Example Bold", and last the family alone. The result is empty only if the family is, and
  // match_face_in uses an empty name to mean no face.
  if (!face.postscript_name.empty()) return face.postscript_name;
  if (std::string full = localized_name(face.full_names, lang); !full.empty()) return full;
  if (!face_name.empty()) return family + " " + face_name;
  return family;
}

std::vector<FamilyFace> catalogue_faces(const std::vector<InstalledFace>& faces, const std::string& family,
                                        const std::string& lang) {
  std::vector<FamilyFace> out;
  if (family.empty()) return out;
  // The family's own faces; a family known only by another of its names (a legacy or localized
  // one) takes the faces that carry that name.
  std::vector<const InstalledFace*> members;
  for (const InstalledFace& f : faces)
    if (font_usable(f) && localized_name(f.families, lang) == family) members.push_back(&f);
  // Used only when no face shows this family name in the given language. It compares every name
  // the face carries, ignoring ASCII case.
  if (members.empty()) {
    const std::string want = font_lower(family);
    for (const InstalledFace& f : faces) {
      if (!font_usable(f)) continue;
      for (const auto& [name, l] : f.families)
        if (font_lower(name) == want) {
          members.push_back(&f);
          // One match is enough; a face with the same name under two languages must not be added
          // twice.
          break;
        }
    }
  }
  std::vector<std::tuple<int, int, int>> seen;
  for (const InstalledFace* f : members) {
    const std::tuple<int, int, int> key{f->weight, f->width, f->slant};
    // Faces equal in weight, width and slant count as one, and the first listed is kept, for
    // example when the same style is installed in two files.
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    FamilyFace face;
    face.face_name = localized_name(f->styles, lang);
    face.font_name = face_font_name(*f, family, face.face_name, lang);
    // Everything from demibold up counts as bold, so medium does not, and any slant other than
    // roman, oblique included, counts as italic. match_face_record chooses by these flags.
    face.bold = f->weight >= FC_WEIGHT_DEMIBOLD;
    face.italic = f->slant != FC_SLANT_ROMAN;
    face.normal_width = f->width == FC_WIDTH_NORMAL;
    face.weight = f->weight;
    face.width = f->width;
    face.slant = f->slant;
    face.file = f->file;
    face.index = f->index;
    out.push_back(std::move(face));
  }
  // fontconfig lists a family's faces in no useful order (a variable font's instances come as
  // its cache has them); the menu shows them as a type specimen does.
  std::stable_sort(out.begin(), out.end(), [](const FamilyFace& a, const FamilyFace& b) {
    // Normal width comes first, then the widths by distance from it, the narrower first on a tie:
    // 75, 100, 125 becomes 100, 75, 125. Within a width upright precedes slanted, and light
    // precedes heavy.
    const int wa = std::abs(a.width - FC_WIDTH_NORMAL), wb = std::abs(b.width - FC_WIDTH_NORMAL);
    if (wa != wb) return wa < wb;
    if (a.width != b.width) return a.width < b.width;
    if (a.slant != b.slant) return a.slant < b.slant;
    return a.weight < b.weight;
  });
  return out;
}

bool compare_family_names(const std::string& a, const std::string& b) {
  if (icu::Collator* c = font_collator()) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = c->compareUTF8(icu::StringPiece(a), icu::StringPiece(b), status);
    // Equal names give false in both directions, as a sort predicate requires. A failed comparison
    // falls through to byte order.
    if (U_SUCCESS(status)) return r == UCOL_LESS;
  }
  return a < b;
}

// Builds the list anew at each call, while installed_font_families keeps the first result.
std::vector<std::string> build_installed_font_families() {
  return catalogue_families(installed_faces(), font_interface_language());
}

const std::vector<std::string>& installed_font_families() {
  static const std::vector<std::string> families = build_installed_font_families();
  return families;
}

const std::vector<FamilyFace>& family_faces(const std::string& family) {
  static std::map<std::string, std::vector<FamilyFace>> cache;
  // Held while the faces are gathered, so each family is built once, even when the result is
  // empty. The mutex is not recursive: nothing called under it may come back to family_faces. Map
  // entries do not move, so the returned reference stays valid as others are added.
  std::lock_guard<std::mutex> guard(font_catalogue_mutex());
  if (auto it = cache.find(family); it != cache.end()) return it->second;
  return cache.emplace(family, catalogue_faces(installed_faces(), family, font_interface_language())).first->second;
}

// Returns a pointer into the given vector, or null; it is good only while that vector lives
// unchanged.
const FamilyFace* match_face_record(const std::vector<FamilyFace>& faces, bool bold, bool italic) {
  // Of the faces with the asked bold and italic, the one nearest to the regular (or bold) weight:
  // "not bold" alone would as well pick a family's thin or medium face for its regular.
  const int target = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
  // The first pass accepts only normal width, the second any width, so a condensed face is chosen
  // only when no normal one has the asked style. With target 80, weights 50 and 100 are 30 and 20
  // away, so 100 wins; on a tie the earlier face stays.
  for (int pass = 0; pass < 2; ++pass) {
    const FamilyFace* best = nullptr;
    for (const FamilyFace& f : faces)
      if (f.bold == bold && f.italic == italic && (pass == 1 || f.normal_width) &&
          (!best || std::abs(f.weight - target) < std::abs(best->weight - target)))
        best = &f;
    if (best) return best;
  }
  return nullptr;
}

std::string match_face_in(const std::vector<FamilyFace>& faces, bool bold, bool italic) {
  const FamilyFace* face = match_face_record(faces, bold, italic);
  // Null becomes an empty name, which style_availability reads as "no such face".
  return face ? face->font_name : std::string();
}

std::string match_face(const std::string& family, bool bold, bool italic) {
  return match_face_in(family_faces(family), bold, italic);
}

StyleAvailability style_availability(const std::string& family, bool bold, bool italic) {
  StyleAvailability out;
  // Tells an installed family that lacks a style from one that is unknown or unnamed; each case
  // has its own sentence.
  if (!family.empty() && !family_faces(family).empty()) {
    // Each toggle flips one property and keeps the other: from bold upright, italic can be
    // switched on only if a bold italic face exists.
    out.can_toggle_bold = !match_face(family, !bold, italic).empty();
    out.can_toggle_italic = !match_face(family, bold, !italic).empty();
    // Names the style the toggle would have led to, not the current one.
    if (!out.can_toggle_bold) out.bold_note = missing_face_message(family, !bold, italic);
    if (!out.can_toggle_italic) out.italic_note = missing_face_message(family, bold, !italic);
    return out;
  }
  out.bold_note = out.italic_note = font_not_installed_message(family);
  return out;
}

std::string missing_face_message(const std::string& family, bool bold, bool italic) {
  const std::string style = bold && italic ? tr_string("bold italic") : bold ? "bold" : italic ? "italic" : "plain";
  // Chosen by the first letter of the style: "an italic" but "a bold italic".
  const std::string article = !style.empty() && style[0] == 'i' ? "an" : "a";
  return "\xE2\x80\x9C" + family +
         tr_string("\xE2\x80\x9D is installed on this computer, but it does not ship ") + article + " " + style +
         tr_string(" face. A PDF carries a real font program, so this cannot be faked by slanting or thickening the "
                   "letters \xE2\x80\x94 choose a family that has one.");
}

std::string font_not_installed_message(const std::string& family) {
  // An empty family name is replaced by a phrase, so the parentheses are not left empty.
  return tr_string("The page\xE2\x80\x99s own text here is set in a font this computer does not have (") +
         (family.empty() ? tr_string("the file does not name it") : family) +
         tr_string("), so there is no matching bold or italic face to re-set it in. Choose a font from the list "
                   "instead, and its own bold and italic will be available.");
}

}  // namespace veloui
