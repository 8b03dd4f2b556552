// The fonts of an open document, for the facade: registration of the embedded font programs
// with the scene's font registry, so that scene text (and text the user edits or adds) draws
// with the document's own fonts, and the report of fonts used without an embedded program
// with the installed family substituted for each.
//
// Families registered for document `token` all begin with "pdf:<token>/":
//   pdf:<token>/#<object>_<generation>   an indirect font object
//   pdf:<token>/<resource name>          a page's font resource name, with its slash
//                                        (/F1 of document 3 is "pdf:3//F1"); first one wins:
//                                        in page order for the whole document, in the order
//                                        pages are registered page by page
//
// These live beside the facade rather than in the document model because they need both the
// text layer (font programs, glyph maps) and the scene's registry.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "document/page_stamp_cache.h"
#include "pdf/model/doc.h"
#include "pdf/text/platform_font_mgr.h"
#include "platform/gfx/typeface.h"

namespace pdfm {

// One font name used without an embedded program.
struct FontSubstitution {
  std::string requested;    // the name shown for it (pdfp::font_display_name), always UTF-8
  std::string resolved;     // installed family substituted; empty when none (or not searched)
  std::int32_t pages = 0;   // pages using the name, each counted once
  bool type3 = false;       // some use is a Type 3 font
  bool unreadable = false;  // some use is a font entry that is not a dictionary
  bool operator==(const FontSubstitution&) const = default;
};

// Unicode code point -> glyph id; the first code inserted for a code point stays.
using UnicodeToGid = std::map<std::uint32_t, std::uint16_t>;
// (object number, generation) -> typeface (possibly null), for one registration pass.
using TypefaceCache = std::map<std::pair<int, int>, gfx::TypefacePtr>;

// Registers the embedded fonts of every live page (after removing whatever the token had);
// returns the number of family names registered, 0 without a platform font manager.
int register_document_fonts(Doc& doc, int token);
// What a registration page by page has met: the fonts, their names and the pages done (a bit
// a page), so that each page's fonts are read once and a long document's are not all read for
// the first page shown.
struct FontRegistration {
  TypefaceCache cache;
  std::set<std::pair<int, int>> objects_done;
  std::set<std::string> names_done;
  std::vector<bool> pages_done;
  int count = 0;
  bool started = false;  // the token's earlier families removed
};
// Registers the fonts of the listed page records that `state` has not done (the token's
// families are removed first, at its first call); returns the family names added.
int register_page_fonts(Doc& doc, int token, const std::vector<int>& pages, FontRegistration& state);
// Removes every family of the token; returns how many were removed.
long long unregister_document_fonts(int token);
// "pdf:" + token text + "/" + name.
std::string font_family_name(const std::string& token_text, const std::string& name);

// The typeface of a font's embedded program, drawing its glyphs through the code points of
// the font's glyph map; null when the font has no readable program or the program does not
// open. Indirect fonts are cached (null results too).
gfx::TypefacePtr typeface_for_font(QPDFObjectHandle font, const pdft::PlatformFontMgr* mgr, TypefaceCache& cache);

// A /TrueType font whose descriptor's integer /Flags has Symbolic (4) set and Nonsymbolic
// (32) clear.
bool is_symbolic_truetype(QPDFObjectHandle font);

// For a /Type0 font with /Identity-H or /Identity-V over a /CIDFontType2 descendant: code
// point -> glyph id from its /ToUnicode and /CIDToGIDMap; with `cff` (the descendant's bare
// CFF program), over a /CIDFontType0 descendant: through the program's charset. Empty
// otherwise.
UnicodeToGid type0_unicode_to_gid(QPDFObjectHandle font, const std::vector<std::uint8_t>* cff = nullptr);

// The code point of a text that is exactly one well-formed UTF-8 sequence; 0 otherwise.
unsigned single_code_point(const std::string& utf8);

// The fonts used without an embedded program, one record per name in byte order.
std::vector<FontSubstitution> unembedded_fonts(const Doc& doc);

// Reads font dictionaries (and XObjects' stream dictionaries) written outside object streams
// straight from the file's bytes, for reports that need a font's kind and program but not its
// glyph widths: parsed by QPDF, a CID font's /W array of thousands of numbers costs megabytes
// that stay parsed while the document is open. Serves one document at a time (the caller holds
// its lock).
class FontDictReader;
// A reader for page_font_uses; one serves a run of calls over the same document.
std::shared_ptr<FontDictReader> font_dict_reader();

// One font found in a page's resources or in the form XObjects below them.
struct PageFontUse {
  // The resource name with its slash; a font of a form is prefixed with the form's XObject
  // name and ">" per level of nesting (/F1 of form /Fm0 is "/Fm0>/F1").
  std::string name;
  std::string base_font;        // /BaseFont without its slash; empty when none
  std::string subtype;          // with its slash; empty when none
  bool embedded = false;        // the font has a program the renderer can use
  std::string program_key;      // "/FontFile", "/FontFile2" or "/FontFile3"; empty when none
  bool type3 = false;
  bool in_form = false;         // found through a form XObject's resources
  bool not_dictionary = false;  // the entry is not a dictionary
  bool type1_unusable = false;  // a Type 1 program that does not decode or convert
  int object = 0;               // object number and generation of an indirect font; 0 0 direct
  int generation = 0;
  QPDFObjectHandle font;
  // The entries the use was read from: `font` itself, or, read through a FontDictReader, a
  // direct copy of the entries the listing reads (type, subtype, base font, descendants and
  // descriptor; no widths).
  QPDFObjectHandle dict;
};

// The fonts of one page record.
struct PageFonts {
  int page = -1;  // the index asked for
  // The page's own fonts in name order, then those of its forms, depth first in name order.
  // An indirect font is listed once (under the first name met); a direct one once per name.
  std::vector<PageFontUse> fonts;
  int embedded_count = 0;
  int unembedded_count = 0;  // every other font, Type 3 and entries that are not dictionaries
  int type3_count = 0;
  int invalid_count = 0;     // entries that are not dictionaries
  int type1_unusable_count = 0;
};

// The fonts of page record `page` (its resources, then its forms, each form walked once,
// within the form budgets). No fonts for an index naming no record. A damaged object ends the
// walk with the fonts listed before it.
// With `reader`, the fonts' dictionaries are read through it.
PageFonts page_font_uses(const Doc& doc, int page, FontDictReader* reader = nullptr);

// The same walk taken a few steps at a time (a step lists one font or meets one form), so that
// a worker can let the document's lock go within a page of many forms. The document must not
// change between two calls on one walk.
class PageFontWalk {
 public:
  PageFontWalk(const Doc& doc, int page, FontDictReader* reader);
  ~PageFontWalk();
  // At most `steps` steps (any number when negative), and none after `until` once one is taken;
  // true when the page is done.
  bool walk(int steps = -1, std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());
  bool done() const;
  PageFonts& fonts();

 private:
  struct Level;
  struct State;
  void step();
  std::unique_ptr<State> state_;
};

// What one page brings to the report: each name it uses without an embedded program, once, as
// the page's first use of the name shows it.
struct PageFontNeed {
  std::string key;    // what the report groups by: /BaseFont without its slash, or the resource name
  std::string shown;  // the name shown for it
  QPDFObjectHandle descriptor;  // what the family guess reads of it, copied out of the document
  bool type3 = false;
  bool unreadable = false;
};

// The sets of needs pages have, each kept once: a long document's pages share a few, and a page
// is held as the index of its set.
class FontNeedSets {
 public:
  FontNeedSets();
  ~FontNeedSets();
  // The index of the set of these needs (in any order, each key once), added when new.
  std::uint32_t intern(std::vector<PageFontNeed> needs);
  std::size_t size() const { return sets_.size(); }
  void clear();
  // Keeps the sets `used` marks, in their order, and drops the rest; `renumbered` receives each
  // old index's new one, or -1 for a set dropped.
  void keep_only(const std::vector<bool>& used, std::vector<std::int64_t>* renumbered);

  // Pages counted by set, in the order of the first page of each: the report of those pages is
  // what a walk over them in that order gives.
  class Tally {
   public:
    void add(std::uint32_t set);
    void clear();
    const std::vector<std::pair<std::uint32_t, std::int32_t>>& sets() const { return counts_; }

   private:
    std::vector<std::pair<std::uint32_t, std::int32_t>> counts_;  // set, pages using it
    std::vector<std::int32_t> at_;  // by set: its place in counts_, -1 for none yet
  };
  std::vector<FontSubstitution> report(const Tally& pages) const;

 private:
  struct Need;
  struct NeedKey;
  std::vector<Need> needs_;
  std::map<NeedKey, std::uint32_t> need_index_;
  std::vector<std::vector<std::uint32_t>> sets_;  // need indices, ascending
  std::map<std::vector<std::uint32_t>, std::uint32_t> set_index_;
};

// The needs of one page a walk has listed.
std::vector<PageFontNeed> page_font_needs(const PageFonts& walked);

// What a walk of page records needs of the report, a part of a page at a time: one reader of
// font dictionaries serves the run of pages.
class PageNeedsReader {
 public:
  PageNeedsReader();
  ~PageNeedsReader();
  // A part of the page: at most `steps` fonts and forms (any number when negative), and none
  // after `until` once one is done; true when the page is done, with its needs in `needs` (none
  // for a removed page or an index naming no record). The walk goes on in the next call for the
  // same page, which is to find the document as this one left it (the caller holds its lock
  // during each call and checks its edit generation between them).
  bool read_part(const Doc& doc, int page, int steps, std::chrono::steady_clock::time_point until,
                 std::vector<PageFontNeed>* needs);

 private:
  std::shared_ptr<FontDictReader> reader_;
  std::unique_ptr<PageFontWalk> walk_;  // of the page a part was read of
  int walk_page_ = -1;
};

// The report gathered a page at a time, so that the document's lock can be let go between
// pages; both calls read the document's objects (the caller holds its lock).
class FontReportBuilder {
 public:
  FontReportBuilder();
  ~FontReportBuilder();
  void add_page(const Doc& doc, int page);
  // As PageNeedsReader::read_part, the page's needs then counted.
  bool add_page_part(const Doc& doc, int page, int steps, std::chrono::steady_clock::time_point until);
  std::vector<FontSubstitution> finish() const;

 private:
  PageNeedsReader reader_;
  FontNeedSets sets_;
  FontNeedSets::Tally tally_;
};

// The report kept between walks of one document: each page record's set of needs under the
// record's change stamp (PageSetCache), so that a walk after an edit reads the pages it changed
// alone.
class FontReportCache {
 public:
  // Forgets what was read of another document (or of this one before it was opened again).
  void bind(const Doc& doc) { cache_.bind(doc); }
  // The page's set, when its record was read under its present stamp.
  bool known(const Doc& doc, int page, std::uint32_t* set) const { return cache_.known(doc, page, set); }
  // Keeps the needs read of the page under its present stamp; returns their set.
  std::uint32_t keep(const Doc& doc, int page, std::vector<PageFontNeed> needs);
  // The report of the pages counted; sets no page is known by any more are let go once they
  // outnumber those in use.
  std::vector<FontSubstitution> report(const Doc& doc, const FontNeedSets::Tally& pages);

 private:
  PageSetCache<FontNeedSets> cache_;
};

// -- Typefaces from embedded programs

// A typeface that draws an embedded program's glyphs. sfnt programs given a non-empty map
// (or marked symbolic) are rebuilt with a Unicode character map made from it, so that the
// map's code points reach their glyphs; Type 1 and bare CFF programs open as they are.
// Null when the bytes do not open as a font.
gfx::TypefacePtr typeface_from_embedded_program(const std::vector<std::uint8_t>& program, const UnicodeToGid* map,
                                                bool symbolic);
// A 'cmap' table with one format 12 subtable (Windows, Unicode full repertoire) for the map.
std::string unicode_cmap_table(const UnicodeToGid& map);

}  // namespace pdfm
