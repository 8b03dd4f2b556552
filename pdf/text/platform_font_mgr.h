// The platform font manager: the one way the program reaches the fonts installed on the
// machine, over fontconfig (which families exist, which faces they hold, which family stands
// in for a name) and FreeType (the typefaces themselves, as gfx::Typeface).
//
// PDF files and documents made elsewhere name fonts this machine does not have (Helvetica,
// Times, Courier, ZapfDingbats, Arial, Times New Roman, Geneva, Menlo...) and often fold the
// style into the name (Arial,Bold or Helvetica-BoldOblique). The manager answers a request
// first with the installed family of that name, then by stripping style suffixes and mapping
// PDF and Mac family names to Windows families, carrying the weight and italic implied by
// the suffix into the request. Windows family names in turn are satisfied by the
// metric-compatible families installed here (Liberation, the URW base-35 families, DejaVu).
//
// fontconfig always answers a match, with some fallback family when it knows none better; a
// family counts as found here only when fontconfig's answer is that family or one of its
// known stand-ins.
//
// Thread safety: every operation may be called from any thread at any time. Typefaces and
// style sets are immutable and handed out by shared ownership; the caches behind them are
// locked.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/typeface.h"

namespace pdft {

// Style of a face or of a request, in CSS/OpenType terms. A plain value.
struct FontStyle {
  enum class Slant : std::int32_t { Upright = 0, Italic = 1, Oblique = 2 };
  std::int32_t weight = 400;  // 1 to 1000
  std::int32_t width = 5;     // width class, 1 ultra-condensed to 9 ultra-expanded
  Slant slant = Slant::Upright;

  static FontStyle normal() { return FontStyle{}; }
  bool operator==(const FontStyle&) const = default;
};

// One installed face as fontconfig lists it, before any byte of it is read.
struct FaceInfo {
  std::string family;           // the family this entry was listed under
  std::string style_name;       // e.g. "Bold Italic"; may be empty
  std::string postscript_name;  // may be empty
  FontStyle style;
  std::string file;  // absolute path
  int index = 0;     // FreeType face index inside the file (collections, named instances)
  bool sfnt = false; // TrueType/OpenType: its tables can be read and re-assembled
  bool operator==(const FaceInfo&) const = default;
};

// The faces of one family. Immutable once made; shared as StyleSetPtr.
class StyleSet {
 public:
  StyleSet(std::string family, std::vector<FaceInfo> faces);

  const std::string& family() const { return family_; }
  int count() const { return int(faces_.size()); }
  // Entry i; false (outputs untouched) for an index out of range.
  bool get_style(int i, FontStyle* style, std::string* style_name) const;
  const FaceInfo* entry(int i) const;
  // The typeface of entry i, read through the manager's cache; null when out of range or
  // the file cannot be read or opened.
  gfx::TypefacePtr create_typeface(int i) const;
  // Index of the entry nearest to the style by the CSS font-matching rules (width, then
  // slant, then weight); -1 for an empty set.
  int match_index(const FontStyle& style) const;
  gfx::TypefacePtr match_style(const FontStyle& style) const;

 private:
  std::string family_;
  std::vector<FaceInfo> faces_;
};
using StyleSetPtr = std::shared_ptr<const StyleSet>;

// Weight and italic collected from style suffixes of a requested name; weight 0 = none.
struct StyleHint {
  std::int32_t weight = 0;
  bool italic = false;
  bool operator==(const StyleHint&) const = default;
};

// The alias-table key of a name: spaces, hyphens and underscores dropped, ASCII letters
// lower-cased, every other byte kept.
std::string normalize_family_key(std::string_view text);

// Strips up to two style suffixes ("-Bold", ",Italic", "-BoldOblique"...) from the end of
// `name`, raising hint.weight and setting hint.italic as they say. A separator at the start
// of the name is not a suffix. True when anything was stripped.
bool strip_style_suffixes(std::string& name, StyleHint& hint);

// The request style combined with a hint: the heavier weight (0..1000), the width limited to
// 1..9, and the requested slant unless it is upright, when the hint's italic decides.
FontStyle combine_style(const FontStyle& requested, const StyleHint& hint);

// The Windows family for a PDF or Mac family key (normalised), or null.
const char* alias_for_key(std::string_view key);

// The installed families that stand in for a Windows or Mac family key (normalised), best
// first; empty when the key has none.
std::vector<std::string> stand_ins_for_key(std::string_view key);

// The face fontconfig's configuration gives for a standard PDF family (Helvetica, Times,
// Courier, Symbol, Zapf Dingbats: their URW base 35 clones) or a Noto CJK family, in a regular
// or bold, upright or (URW) italic style, found by its installed file without loading the
// configuration, which costs more than the page that asks; nullopt for any other family or
// style, or when that file is not installed.
std::optional<FaceInfo> standard_installed_face(std::string_view family, const FontStyle& style);

class PlatformFontMgr {
 public:
  // How a manager learns the installed faces. ByName lists a family's faces when a name first
  // needs them and the whole list only for the enumeration; Everything lists every face up
  // front and puts every unlisted name to fontconfig's matcher. Both give the same answers;
  // Everything is the slower reference the other is checked against.
  enum class Listing { ByName, Everything };
  // A new manager over the current fontconfig configuration; null when fontconfig cannot be
  // initialised or knows no scalable font at all. ByName starts from the list an earlier run
  // kept when nothing it was read from has changed, and keeps the list it reads otherwise.
  // Whether a manager that finds no list kept by an earlier run writes the one it reads as it
  // is made, or only when keep_list() is called: reading every installed face and walking each
  // font folder for it takes longer than a start's first frame can spare.
  enum class Keeping { AtOnce, WhenTold };
  static std::shared_ptr<PlatformFontMgr> create(Listing listing = Listing::ByName,
                                                 Keeping keeping = Keeping::AtOnce);
  // A manager over the configuration one fonts.conf file gives, apart from the process's (which
  // fontconfig loads once, so a changed FONTCONFIG_FILE reaches no later manager); no list is
  // kept between runs for it. Null when the file cannot be loaded or lists no scalable font.
  static std::shared_ptr<PlatformFontMgr> create_for_file(const std::string& fonts_conf);
  // The process-wide manager, made by create() on the first call (thread-safe); null for
  // ever when that gave null. Never destroyed.
  static std::shared_ptr<PlatformFontMgr> shared();
  // Starts making the process-wide manager on a thread of its own and returns at once; a later
  // shared() waits for it. Reading the font configuration takes longer than drawing many a
  // page, so a program that will draw starts it before opening its document.
  static void prepare_shared();
  // Loads the process's fontconfig configuration on a thread of its own, then makes the
  // process-wide manager there, and returns at once. Called first thing by a program whose
  // toolkit reads the same configuration: the other start-up work runs meanwhile, and the
  // toolkit and every manager then find it loaded instead of loading their own.
  static void load_configuration_early();
  // Returns once the early load, when one was started, has loaded the configuration; whoever
  // reaches fontconfig before that would load a second one.
  static void wait_for_configuration();
  // The one way in to the process's configuration for a caller of fontconfig outside the
  // managers: waits for the early load, or loads it here when none was started. False when
  // fontconfig cannot be initialised.
  static bool configuration_ready();
  // Held by every walk of the configuration's font sets (each manager's lookups, and a caller's
  // own FcFontMatch or FcFontList that may run on another thread than the window's) and by every
  // change to them (the toolkit adding a font of the program's own): fontconfig's lookups may
  // run on many threads at once, but not beside a change to the sets they walk. Not held while
  // calling a manager, which takes it itself.
  static std::mutex& configuration_lock();
  // Writes, on this thread, the list a manager made with Keeping::WhenTold holds for the next
  // run, the same list one made with Keeping::AtOnce writes. Once: a second call, or one on a
  // manager that holds none, writes nothing; one meeting a write under way returns after it.
  // True when it wrote the list. With lowest_priority, the thread takes the lowest priority for
  // the part that holds no lock the lookups take (for a thread of its own: it stays so).
  bool keep_list(bool lowest_priority = false) const;
  // Until release_kept_list(), shared() makes its manager with Keeping::WhenTold. Called before
  // anything makes it, by a program whose first frame should not wait for that list.
  static void hold_kept_list();
  // Ends the hold: the list shared()'s manager holds is written on a thread of its own at the
  // lowest priority, and a manager made after this keeps its list at once.
  static void release_kept_list();
  // Returns once the list shared()'s manager held is written, writing it here when its thread
  // has not started on it. For a program's exit, so that a short first run still keeps it.
  static void finish_kept_list();

  ~PlatformFontMgr();
  PlatformFontMgr(const PlatformFontMgr&) = delete;
  PlatformFontMgr& operator=(const PlatformFontMgr&) = delete;

  // -- Enumeration (families listed once, on the first call, sorted by name)
  int count_families() const;
  std::string family_name(int i) const;     // empty when out of range
  StyleSetPtr create_style_set(int i) const; // null when out of range

  // -- Matching
  // The family's faces: the installed family of that name (or a stand-in fontconfig names),
  // else the alias of the name. Null when neither exists.
  StyleSetPtr match_family(const std::string& name) const;
  // The nearest face of the family in the style; when the family is not installed, of the
  // alias with the style combined with the suffix hint. Null when nothing matches.
  gfx::TypefacePtr match_family_style(const std::string& name, const FontStyle& style) const;
  // The same answer as match_family_style, as a description of the face (no bytes read).
  std::optional<FaceInfo> match_face(const std::string& name, const FontStyle& style) const;
  // A face that has a glyph for the character, preferring the family and the languages
  // (BCP 47 tags); null when no installed face covers it.
  gfx::TypefacePtr match_family_style_character(const std::string& name, const FontStyle& style,
                                                const std::vector<std::string>& bcp47, char32_t character) const;
  // Like match_family_style; when that gives nothing, or the name is empty, the system's
  // default family in that style. Null only when no face can be read at all.
  gfx::TypefacePtr legacy_make_typeface(const std::string& name, const FontStyle& style) const;
  std::optional<FaceInfo> legacy_match_face(const std::string& name, const FontStyle& style) const;

  // -- Typefaces from bytes and files (not installed fonts)
  gfx::TypefacePtr make_from_data(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int index = 0) const;
  // Reads the file (at most limits::kMaxFontFileBytes) through the typeface cache.
  gfx::TypefacePtr make_from_file(const std::string& path, int index = 0) const;

  // -- Aliases
  // The family to ask for when `requested` is not installed, with the style its suffixes
  // imply: the name without its style suffixes when that is installed, else the Windows
  // family of the alias table. False when there is none.
  bool resolve_alias(const std::string& requested, std::string* family, StyleHint* hint) const;
  // The installed family fontconfig accepts for the name: the family itself (any letter
  // case) or one of its stand-ins; nullopt when it is not installed. No alias table, no
  // suffix stripping.
  std::optional<std::string> installed_family(const std::string& name) const;
  // Whether a typeface of family `actual` answers a request for `requested` without
  // aliasing: the same name in any letter case, or a stand-in of it.
  bool family_satisfies(const std::string& requested, const std::string& actual) const;

  // Whether the installed faces came from the list kept by an earlier run (font_snapshot.h)
  // rather than from reading fontconfig's configuration.
  bool from_snapshot() const;

  // Counters of the caches, for tests.
  std::size_t cached_typefaces() const;
  std::size_t cached_names() const;

  struct Impl;

 private:
  explicit PlatformFontMgr(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Reads an installed font file (regular files only, at most limits::kMaxFontFileBytes)
// through the process-wide typeface cache; null with a reason when it cannot be read or
// opened. Shared by every manager and style set.
gfx::TypefacePtr load_font_file(const std::string& path, int index, std::string* error = nullptr);
// The file's bytes under the same rules, without opening a typeface.
gfx::FontBytesPtr read_font_file(const std::string& path, std::string* error = nullptr);

// Style and PostScript name read from a typeface's own tables (OS/2 weight and width class,
// the italic flags); for typefaces that did not come from a FaceInfo.
FontStyle typeface_style(const gfx::Typeface& face);
std::string typeface_postscript_name(const gfx::Typeface& face);

}  // namespace pdft
