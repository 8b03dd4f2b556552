// The text-extraction view of a PDF font dictionary: per-code glyph names, glyph ids, Unicode
// texts and widths for simple fonts; CID widths and the Identity flag for composite fonts; the
// ToUnicode map and a reverse map from code points to codes for re-encoding new text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/text/cff_reader.h"
#include "pdf/text/cid_cmap.h"
#include "pdf/text/tounicode.h"
#include "pdf/text/truetype_cmap.h"

namespace pdft {

struct TextFont {
  enum Kind : std::int32_t { Simple = 0, Composite = 1, Type3 = 2, Unclassified = 3 };

  std::int32_t kind = Unclassified;
  std::string base_font;  // /BaseFont without its slash, subset prefix kept
  std::string key;        // "<num>_<gen>" of an indirect font dictionary, else empty
  bool vertical = false;  // composite font whose /Encoding name ends in "-V"
  std::int32_t weight = 400;
  bool italic = false;
  bool embedded = false;        // the descriptor holds a non-empty program
  bool program_usable = false;  // embedded; for Type 1 only when the CFF conversion read back valid
  CffGlyphMap cff;
  SfntCmap sfnt;
  bool program_parsed = false;
  std::array<std::string, 256> glyph_names;
  std::array<std::uint16_t, 256> gids{};
  std::array<std::string, 256> texts;
  std::array<double, 256> widths;  // thousandths of text space; negative: unknown
  bool has_widths = false;
  ToUnicodeMap to_unicode;
  bool identity = false;  // composite with /Identity-H or /Identity-V
  // Composite fonts: the /Encoding CMap (null when unreadable: two-byte codes, CID = code) and
  // the "Registry-Ordering" of /CIDSystemInfo, whose table gives the text of CIDs without a
  // ToUnicode entry.
  CidCMapPtr cmap;
  std::string collection;
  // Composite fonts of a CJK collection without a program: the installed faces the page
  // renderer draws them in, best first.
  std::vector<std::string> cjk_families;
  VerticalMetrics vmetrics;  // writing mode 1 (vertical fonts)
  double default_width = 1000.0;
  CidWidths cid_widths;
  std::map<std::uint32_t, std::int32_t> unicode_to_code;
  // Simple fonts: the code's text is also that of a code drawing another glyph of the program
  // (small capitals mapped to lower case, names read as the same letter). Drawn from its text,
  // one of them would show the other's glyph.
  std::array<bool, 256> text_shared{};
  bool standard_metrics = false;  // no program; widths come from a standard-14 table
  // Glyph ids whose outline in the embedded program is empty, ascending.
  std::vector<std::uint16_t> blank_glyphs;

  TextFont() { widths.fill(-1.0); }

  // Widths still unknown, for codes whose text is one code point: from the width provider,
  // else from the standard-14 table for the base font.
  void fill_missing_widths();

  // Whether a glyph that maps to no text is a word space all the same: some writers draw the
  // spaces between words with a glyph they map to nothing. Its empty outline and a width about
  // a space's (thousandths of text space) say it is one.
  bool reads_as_space(std::uint16_t gid, double width) const;
};

// Advance of a code point in thousandths of an em in the typeface the system would use for a
// font name; negative when it has none.
using WidthProvider = std::function<double(const std::string& base_font, unsigned code_point)>;

// Installs the process-wide provider (replacing the previous one). Empty until installed; the
// document facade installs it once, before any text is read.
void set_width_provider(WidthProvider provider);
const WidthProvider& width_provider();

// Never null, never throws: whatever cannot be read keeps its default.
std::shared_ptr<TextFont> load_text_font(QPDFObjectHandle font);
// About the bytes the font holds: its tables and maps, counted by their entries (a node's
// overhead included), for a cache of fonts to keep within a bound.
std::size_t text_font_bytes(const TextFont& font);
// Fonts load_text_font has read on the calling thread so far: a walk over many pages reads the
// fonts they share once.
std::uint64_t text_fonts_loaded_on_this_thread();

// Whether the text is exactly one UTF-8 code point (by its lead byte); its value in *cp.
bool single_code_point(const std::string& text, std::uint32_t* cp);

}  // namespace pdft
