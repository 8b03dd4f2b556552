// The interpreter's resolved form of a PDF font dictionary (FontRef) and the record offered
// to the text-run hook (TextRun).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/text/cff_reader.h"
#include "pdf/text/cid_cmap.h"
#include "pdf/text/tounicode.h"
#include "pdf/text/truetype_cmap.h"
#include "platform/gfx/typeface.h"

namespace pdfi {

// What choosing an installed typeface for a font needs of its name and descriptor, read
// without the font configuration, so the choice can wait until a face is needed.
struct SystemFaceRequest {
  std::vector<std::string> families;  // standard aliases in order; Helvetica comes last
  int weight = 400;
  bool italic = false;
};

// Built once by load_font, then only read: shared by the interpreters of a document, on any
// thread (unicode_glyph_cache, the one thing that grows while text is shown, has its lock; the
// fallback typeface is chosen once, on first need).
struct FontRef {
  gfx::TypefacePtr typeface;  // primary; null when none could be made
  bool embedded = false;      // from the font's own program
  bool substituted = false;   // an installed typeface chosen by name
  bool composite = false;     // /Type0
  bool type3 = false;
  bool synthetic_bold = false;
  bool fallback_synthetic_bold = false;
  std::array<std::uint16_t, 256> glyphs{};  // simple fonts: glyph per code, 0 none
  std::array<bool, 256> has_glyph{};        // false only for a named code without glyph
  std::array<bool, 256> from_builtin_encoding{};
  std::array<double, 256> widths{};  // thousandths of text space (glyph space for Type 3)
  // Codes naming an expert set's small capitals ("Asmall", "Eacutesmall") that an installed
  // stand-in lacks: drawn as its capital scaled by small_caps_scale about the pen.
  std::array<std::uint16_t, 256> small_caps_glyphs{};
  double small_caps_scale = 0;
  double default_width = 1000.0;
  pdft::CidWidths cid_widths;
  // Composite fonts: the /Encoding CMap splitting strings into codes and giving their CIDs
  // (null: two-byte codes, CID = code), the collection of /CIDSystemInfo ("Adobe-Japan1") and
  // the vertical metrics of writing mode 1.
  pdft::CidCMapPtr cmap;
  std::string collection;
  bool vertical = false;
  pdft::VerticalMetrics vmetrics;
  pdft::CffGlyphMap cff_tables;        // CID-keyed CFF programs of composite fonts only
  std::vector<std::uint16_t> cid_map;  // /CIDToGIDMap; empty = none
  // Whether a CID (through cid_map) names a glyph of the primary typeface: not for an installed
  // face standing in for a CIDFontType0 font, whose CIDs number the glyphs of a collection.
  bool glyphs_by_cid = true;
  // The installed typeface for glyphs the font's own program lacks (composite fonts: found by
  // Unicode value; simple fonts: codes with a code point in fallback_unicode). Loading the
  // font configuration costs more than drawing a text page, so it is chosen by fallback_face()
  // on first need; these three are read only after that call.
  gfx::TypefacePtr fallback_typeface;
  std::array<std::uint16_t, 256> fallback_glyphs{};
  bool fallback_wanted = false;
  SystemFaceRequest fallback_request;
  std::array<std::uint32_t, 256> fallback_unicode{};
  // Codes among those whose code point is a space: nothing of theirs is drawn, so drawing them
  // does not choose the fallback face (subset programs mostly leave out the space).
  std::array<bool, 256> fallback_blank{};
  std::once_flag fallback_once;
  pdft::ToUnicodeMap to_unicode;
  std::mutex unicode_mutex;
  std::map<std::uint64_t, std::uint16_t> unicode_glyph_cache;  // by CID << 32 | code
  QPDFObjectHandle char_procs;  // Type 3
  QPDFObjectHandle resources;   // Type 3
  double font_matrix[6] = {0.001, 0, 0, 0.001, 0, 0};
  // Embedded Type 1 programs whose FontMatrix is more than a uniform scale: what the face's
  // outlines still lack of it, in run space (y down), applied about each glyph's origin.
  bool glyph_transform = false;
  gfx::Matrix glyph_matrix;
  std::array<std::string, 256> glyph_names;  // Type 3, with the slash

  FontRef() {
    has_glyph.fill(true);
    widths.fill(-1.0);
  }
  // Glyph of a composite-font code: /CIDToGIDMap, else the CID map of a CID-keyed CFF
  // program, else the code itself; 0 when CIDs are no glyphs of the typeface.
  std::uint16_t cid_to_gid(std::uint32_t code) const;
  // The /CIDToGIDMap sends the CID to glyph 0 and the program draws an outline there: glyph 0
  // is drawn, as the referees draw it, not a fallback.
  bool glyph0_inked = false;
  bool maps_to_glyph0(std::uint32_t cid) const { return glyph0_inked && cid < cid_map.size() && cid_map[cid] == 0; }
  // Glyph of a composite-font code in the fallback typeface through its ToUnicode text, else
  // the Unicode value of its CID in the font's character collection.
  std::uint16_t unicode_glyph(std::uint32_t code, std::uint32_t cid);
  // Horizontal advance of a CID, thousandths of text space.
  double cid_width(std::uint32_t cid) const {
    return cid_widths.width_or(cid, default_width);
  }
  // The fallback typeface (null when none), chosen on the first call from any thread.
  const gfx::TypefacePtr& fallback_face();
  // Fallback glyph of a simple-font code; 0 when none.
  std::uint16_t fallback_glyph(unsigned char code) {
    return fallback_unicode[code] && fallback_face() ? fallback_glyphs[code] : 0;
  }
};

// Glyph of a one-byte code in a (3,0) or (1,0) character map; 0 when none.
std::uint16_t symbolic_cmap_glyph(const pdft::SfntCmap& cmap, std::uint32_t code);

// One glyph run offered to RenderOptions::text_run_hook; the pointers live for the call.
struct TextRun {
  gfx::TypefacePtr typeface;
  float size = 0;
  const std::uint16_t* glyphs = nullptr;
  const gfx::Point* positions = nullptr;  // run space (along the line; down it too in vertical writing)
  std::size_t count = 0;
  float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // canvas total matrix, row-major 3x3
  float color[4] = {0, 0, 0, 1};                  // fill colour, alpha times fill alpha
  float clip_bounds[4] = {0, 0, 0, 0};            // device clip bounds x0 y0 x1 y1
};
using TextRunInfo = TextRun;

}  // namespace pdfi
