// Reading the 'cmap' table of a TrueType or OpenType program: one subtable, chosen by
// platform and encoding, as an ordered map from code to glyph id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace pdft {

// A view of a program with a sticky error flag: a read past the end sets it and gives 0.
struct SfntView {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  bool error = false;

  SfntView(const void* d, std::size_t n) : data(static_cast<const std::uint8_t*>(d)), size(d ? n : 0) {}
  std::uint32_t u8(std::size_t pos);
  std::uint32_t u16(std::size_t pos);
  std::uint32_t u32(std::size_t pos);
};

struct SfntCmap {
  bool valid = false;        // a subtable was read and gave at least one mapping
  bool symbol_cmap = false;  // the chosen subtable is (3, 0), Windows Symbol
  std::map<std::uint32_t, std::uint16_t> cmap;     // code -> glyph id, never 0
  std::map<std::uint16_t, std::uint32_t> reverse;  // glyph -> smallest code; built on first use

  // Glyph of a code, 0 when absent.
  std::uint16_t glyph_for(std::uint32_t code) const;
  // Smallest code >= 32 outside 0xF000..0xF0FF that reaches the glyph, 0 when none.
  // Fills `reverse` on first use without a lock: one thread at a time.
  std::uint32_t code_for_glyph(std::uint16_t gid);
};

// Mode 0 prefers Unicode subtables (text extraction); mode 1 takes only (3, 0) and (1, 0)
// (symbolic fonts). Never throws; an unreadable program gives valid false.
SfntCmap read_sfnt_cmap(const void* data, std::size_t size, int mode);

// Reads the subtable at pos into out (first mapping of a code wins). False when the format
// is unknown or the subtable runs past the data. The number of codes visited and of
// mappings made are bounded (font_limits.h); reading stops quietly at those bounds.
bool read_cmap_subtable(SfntView& view, std::size_t pos, std::map<std::uint32_t, std::uint16_t>& out);

// The glyph ids (never 0), ascending, whose 'glyf' outline is empty: the 'loca' table gives
// them no bytes. Empty for a program without those tables or whose tables run past the data.
// Never throws.
std::vector<std::uint16_t> read_sfnt_blank_glyphs(const void* data, std::size_t size);

}  // namespace pdft
