// Installed-font lookup: find a face among the fonts installed on the machine by the name a
// user or a document gives (family name, full face name "Family Style", or PostScript name),
// describe it, and hand out a standalone font program of it for embedding. A face inside a
// collection (.ttc/.otc) comes back re-assembled as a single OpenType font.
//
// Every lookup goes through the platform font manager. Nothing here throws for a missing or
// damaged font: results are empty optionals or false with a message. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf/text/platform_font_mgr.h"

namespace pdft {

// The internal result of a lookup.
struct InstalledFace {
  gfx::TypefacePtr face;
  FaceInfo info;                // where the face lives (file, index) and fontconfig's reading of it
  std::string family;           // the family name as the font manager reports it
  std::string style;            // style name of the matching style-set entry; may be empty
  std::string postscript_name;  // may be empty
};

// An installed font found by name. A plain value.
struct ResolvedFace {
  std::string family;
  std::string style;            // "Regular" when the face has no style name
  std::string postscript_name;  // the name asked for when the face has none
  bool bold = false;            // weight 600 or more
  bool italic = false;          // italic or oblique
  bool installed = true;        // always: the face is an installed system font
  bool operator==(const ResolvedFace&) const = default;
};

// Lower-cased name -> (family, index in that family's style set). Built once per process.
struct FaceNameEntry {
  std::string family;
  int index = 0;
};
using FaceNameIndex = std::map<std::string, FaceNameEntry>;

// Byte-wise case-insensitive equality (C tolower); false whenever `a` is empty.
bool equals_ignoring_case(const std::string& a, const std::string& b);

// The face of a family name: the installed family (or a metric-compatible stand-in the
// manager accepts for it) in its style nearest to normal. A fallback family that fontconfig
// offers for an unknown name, or an alias family, is not accepted.
bool find_family_face(const std::string& name, InstalledFace& out);
// The face of a full face name or PostScript name, through the face-name index.
bool find_named_face(const std::string& name, InstalledFace& out);
// The index, built on first use (once, whatever the number of concurrent callers).
const FaceNameIndex& build_face_name_index();

std::optional<ResolvedFace> resolve_face(const std::string& name);

// The font program of an installed face for embedding: false with one of the stored
// messages ("no font family was named", "that font is not installed on this computer under
// that name", "the system would not hand over that font's program (the face has no readable
// tables)"). Any output pointer may be null. The signature of the engine's font-program hook.
bool fetch_font_program(const std::string& family, std::string* program, std::string* postscript_name,
                        std::string* error);
// The same program by shared ownership, kept in a bounded process-wide cache (locked), so
// several embeddings of one face share one copy. Null on failure, with the message.
std::shared_ptr<const std::string> shared_font_program(const std::string& family, std::string* postscript_name,
                                                       std::string* error);

// -- The engine's font-program hook

using FontProgramHook =
    std::function<bool(const std::string& family, std::string* program, std::string* postscript_name,
                       std::string* error)>;
// Replaces the process-wide hook (empty until installed). Thread-safe.
void set_font_program_hook(FontProgramHook hook);
// Installs a hook that forwards to fetch_font_program.
void install_installed_font_hook();
// What the embedding engine does with the hook: without one, false with "this build cannot
// read the font programs installed on the machine, so it cannot be embedded"; when the hook
// fails, its message or "the system did not hand over a font program for that family"; on
// success the program and the PostScript name the hook returned.
bool fetch_program_through_hook(const std::string& family, std::string* program, std::string* postscript_name,
                                std::string* error);

// -- sfnt tables

struct SfntTable {
  std::uint32_t tag = 0;  // first character in the highest byte
  std::string data;
};

// The tables of face `face_index` (its low 16 bits; the high bits name a variation instance)
// of an sfnt file or collection. Tables whose extent leaves the file, empty tables and
// repeated tags are dropped; a directory that cannot be read gives an empty list with a
// reason. Never reads outside the bytes.
std::vector<SfntTable> read_sfnt_tables(const std::uint8_t* data, std::size_t size, int face_index,
                                        std::string* error = nullptr);
// A standalone OpenType file of the tables: sorted by tag, 'OTTO' when there is a 'CFF '
// table and no 'glyf' (else 00 01 00 00), table checksums, 4-byte padding, and the 'head'
// checkSumAdjustment zeroed. Empty for no tables.
std::string assemble_sfnt(std::vector<SfntTable> tables);
// The typeface's tables re-assembled; empty when it has none readable (e.g. a Type 1 face).
std::string sfnt_from_tables(const gfx::Typeface& face);

}  // namespace pdft
