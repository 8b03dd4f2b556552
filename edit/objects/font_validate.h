// Checking an installed font's program before it is embedded as a simple TrueType font over
// WinAnsiEncoding, and measuring what its font dictionary and descriptor need; and the
// process-wide slot through which the host hands over installed font programs.
//
// Every read of the font file is bounded by its end; a damaged font is a refusal sentence,
// never an exception.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pdfw {

struct FontProgramInfo {
  std::string postscript_name;  // from the 'name' table; empty when it has none
  std::string program;          // what to embed: the reduced TrueType file, or the whole file (CFF)
  bool is_cff = false;          // outlines are CFF (no 'glyf' and 'loca' pair)
  int32_t first_char = 32;
  int32_t last_char = 255;
  std::vector<int32_t> widths;   // codes 32..255, glyph space of 1000 units per em
  std::array<double, 4> bbox{};  // x_min y_min x_max y_max
  double ascent = 0;
  double descent = 0;
  double cap_height = 0;  // 700 when the font gives none
  double italic_angle = 0;
  double stem_v = 80;
  int32_t flags = 32;
  // Codes 32..255 whose WinAnsi character the font maps to a valid glyph other than 0.
  std::map<int32_t, uint16_t> glyph_of_code;

  bool has_glyph(int32_t code) const;
};

// Validates a single TrueType or OpenType face for embedding and measures it into `out` (whose
// widths and glyph map are cleared first). False with one English sentence in `error`.
bool validate_font_program(const std::string& bytes, FontProgramInfo* out, std::string* error);

// The Unicode character WinAnsiEncoding gives a code (code page 1252); 0 for the codes it
// leaves undefined and for codes outside 0..255.
char32_t winansi_char(int32_t code);

// Big-endian readers bounded by the end of `bytes`: a read past it sets `error` and gives 0.
uint32_t read_be(const std::string& bytes, uint64_t offset, int count, bool& error);
uint32_t read_be16(const std::string& bytes, uint64_t offset, bool& error);
// Writes a 32-bit big-endian value in place; nothing when it would not fit.
void write_be32(std::string& bytes, uint64_t offset, uint32_t value);

// Fills `map` (code point -> glyph) from the cmap subtable at `offset` (formats 0, 4, 6, 12;
// others decode nothing). Glyph 0 is never entered. With `wanted` (ascending) only those code
// points are looked up, so the work is bounded by the subtable's size, not by the ranges it claims.
void decode_cmap_subtable(const std::string& bytes, uint64_t offset, std::map<uint32_t, uint16_t>* map,
                          const std::vector<uint32_t>* wanted = nullptr);
// The PostScript name (name id 6) from the 'name' table at `offset`; the Windows record wins
// over the Macintosh one. Empty when there is none or a record cannot be read.
std::string postscript_name_of(const std::string& bytes, uint64_t offset);

// Hands over the font program of an installed family: its bytes, the face's name and, on
// failure, the reason.
using InstalledFontLookup =
    std::function<bool(const std::string& family, std::string* program, std::string* face_name, std::string* error)>;
// The process-wide slot is the text layer's font-program hook (pdft::set_font_program_hook): a
// lookup assigned here is installed there, and face loading reads it through
// pdft::fetch_program_through_hook. Reading the slot gives the lookup last assigned here.
class InstalledFontSlot {
 public:
  InstalledFontSlot& operator=(InstalledFontLookup lookup);
  operator InstalledFontLookup() const;

 private:
  mutable std::mutex mutex_;
  InstalledFontLookup last_;
};
InstalledFontSlot& installed_font_lookup();

}  // namespace pdfw
