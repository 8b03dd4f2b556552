// The installed font catalogue of the text palette, on fontconfig and FreeType: the installed
// families (sfnt faces only: TrueType and OpenType), the faces of a family with their bold,
// italic and width, the face that carries a bold and italic combination, whether bold and italic
// can be toggled for a text, the sentences that explain why not, and the visible variable axes of
// a family with the helpers that show and parse axis values.
//
// A family's name is its fontconfig family in the interface language (familylang), else the
// English one, else the first. A face is a face pattern of that family: a variable font's named
// instances count, its whole-font pattern does not; of faces with the same weight, width and
// slant the first fontconfig lists is kept. Families sort by the interface language's collation
// (case ignored, digit runs as numbers).
//
// The family list is read once per process, faces and axes once per family (answers, empty ones
// too, are cached until the process ends; fonts installed later are not seen). The caches share
// one mutex; callers get references into them. No operation reports errors: a missing font system
// gives empty answers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace veloui {

struct FamilyFace {
  std::string face_name;  // the style name, localized like the family
  std::string font_name;  // what set_font is given: PostScript name, else full name, else family + " " + style
  bool bold = false;      // weight of semibold or heavier
  bool italic = false;    // any slant but roman (italic or oblique)
  bool normal_width = false;
  // fontconfig's weight, width and slant, and where the face lives (for its axes).
  int weight = 80, width = 100, slant = 0;
  std::string file;
  int index = 0;
};

struct StyleAvailability {
  bool can_toggle_bold = false;
  bool can_toggle_italic = false;
  std::string bold_note;
  std::string italic_note;
};

struct FontAxis {
  std::string tag;  // four printable ASCII characters
  std::string name;
  double min_value = 0, max_value = 0;  // max > min
  double default_value = 0;             // within the range
};

struct AxisSetting {
  std::string tag;
  double value = 0;
};

// -- What the catalogue reads of one installed face (one fontconfig pattern)

struct InstalledFace {
  std::vector<std::pair<std::string, std::string>> families;  // (name, language), in fontconfig's order
  std::vector<std::pair<std::string, std::string>> styles;    // (style, language)
  std::vector<std::pair<std::string, std::string>> full_names;
  std::string postscript_name;
  std::string format;  // fontconfig's fontformat: "TrueType", "CFF", "Type 1", "PCF", ...
  int weight = 80;     // fontconfig weights: 80 regular, 180 semibold, 200 bold
  int slant = 0;       // 0 roman, 100 italic, 110 oblique
  int width = 100;     // 100 normal
  bool variable = false;  // the whole-font pattern of a variable font
  std::string file;
  int index = 0;
};

// Every face pattern fontconfig lists, in its order (read once).
const std::vector<InstalledFace>& installed_faces();

// The name of a (name, language) list for the language: an exact (case-blind) language match,
// else one of the language's primary subtag, else "en", else the first; empty for an empty list.
std::string localized_name(const std::vector<std::pair<std::string, std::string>>& names, const std::string& lang);
// The family list and a family's faces, built from given patterns for a language; the catalogue's
// functions below call them on installed_faces() and the interface language.
std::vector<std::string> catalogue_families(const std::vector<InstalledFace>& faces, const std::string& lang);
std::vector<FamilyFace> catalogue_faces(const std::vector<InstalledFace>& faces, const std::string& family,
                                        const std::string& lang);
// A face's font_name: PostScript name, else full name, else family + " " + face name, else family.
std::string face_font_name(const InstalledFace& face, const std::string& family, const std::string& face_name,
                           const std::string& lang);

// -- The catalogue

const std::vector<std::string>& installed_font_families();
std::vector<std::string> build_installed_font_families();
// Whether a sorts before b in the interface language (case ignored, numbers by value); bytes when
// no collator is available.
bool compare_family_names(const std::string& a, const std::string& b);
const std::vector<FamilyFace>& family_faces(const std::string& family);
// The face of the family with that bold and italic at normal width, else at any width, whose
// weight is nearest to regular (bold: to bold), the first of equals; its font_name, or empty.
std::string match_face(const std::string& family, bool bold, bool italic);
// The rule of match_face within given faces: the face, or null, and its font_name.
const FamilyFace* match_face_record(const std::vector<FamilyFace>& faces, bool bold, bool italic);
std::string match_face_in(const std::vector<FamilyFace>& faces, bool bold, bool italic);
StyleAvailability style_availability(const std::string& family, bool bold, bool italic);
std::string missing_face_message(const std::string& family, bool bold, bool italic);
std::string font_not_installed_message(const std::string& family);

// -- Variable axes

// The visible variable axes of the family's regular face (FreeType's MM interface), ordered
// wght, wdth, opsz, ital, slnt, then the others by tag bytes.
const std::vector<FontAxis>& family_axes(const std::string& family);
// The axes of one font file's face (not cached).
std::vector<FontAxis> read_font_axes(const std::string& file, int index);
// Sorts stably by axis_rank, the unranked by tag bytes.
void sort_font_axes(std::vector<FontAxis>& axes);
// The four characters of a FreeType axis tag (its highest byte first), or empty when one is not
// printable ASCII.
std::string axis_tag_string(std::uint32_t tag);
std::string axis_display_name(const std::string& tag);
int axis_rank(const std::string& tag);
// Rounded to three decimals: "400", "12.5", "0.123".
std::string format_axis_value(double value);
// CSS font-variation-settings text as (tag, value) settings; later items win.
std::vector<AxisSetting> parse_variation_settings(const std::string& text);

}  // namespace veloui
