// Reading the glyph map of a CFF font program (header, first Top DICT, CharStrings count,
// charset and encoding): which glyph a glyph name, CID or character code selects.
// Charstrings are never looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pdft {

// A view of a program with a sticky error flag: a read past the end sets it and gives 0.
struct CffView {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  bool error = false;
  // (start, length) of each entry of the font's String INDEX.
  std::vector<std::pair<std::size_t, std::size_t>> strings;

  CffView(const void* d, std::size_t n) : data(static_cast<const std::uint8_t*>(d)), size(d ? n : 0) {}
  std::uint32_t u8(std::size_t pos);
  std::uint32_t u16(std::size_t pos);
  // n (1 to 4) bytes, big-endian.
  std::uint32_t unsigned_n(std::size_t pos, int n);
};

// CID -> glyph of a CID-keyed charset as pairs sorted by CID: CJK programs carry tens of
// thousands of entries, and a hash node apiece was most of the time such a font took to load.
class CidGlyphTable {
 public:
  using value_type = std::pair<std::uint32_t, std::uint16_t>;
  using const_iterator = std::vector<value_type>::const_iterator;
  // The first entry for a CID wins.
  void emplace(std::uint32_t cid, std::uint16_t gid);
  // Sorts what emplace added out of order; find needs it.
  void finish();
  const_iterator find(std::uint32_t cid) const;
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The glyph of a CID the table holds; throws std::out_of_range otherwise.
  std::uint16_t at(std::uint32_t cid) const;

 private:
  std::vector<value_type> entries_;
  bool sorted_ = true;
};

struct CffGlyphMap {
  bool valid = false;      // charset (and encoding) read without running past the data
  bool cid_keyed = false;  // the Top DICT holds ROS
  std::uint16_t glyph_count = 0;
  std::unordered_map<std::string, std::uint16_t> name_to_gid;
  CidGlyphTable cid_to_gid;
  std::unordered_map<std::uint16_t, std::uint16_t> code_to_gid;

  // CID-keyed: SID (as CID) -> glyph; otherwise the SID's string -> glyph when not empty.
  // The first entry for a key wins.
  void add_charset_entry(CffView& view, std::uint16_t gid, std::uint32_t sid);
};

// Reads the glyph map. Never throws; a damaged program gives valid false with whatever was
// filled before the damage.
CffGlyphMap read_cff_glyph_map(const void* data, std::size_t size);

// Reads an INDEX at pos; returns the position after it and appends (start, length) of each
// object to `out` when given. Damage sets view.error.
std::size_t read_cff_index(CffView& view, std::size_t pos, std::vector<std::pair<std::size_t, std::size_t>>* out);

// SIDs 0-390: the standard strings; 391 and up: the font's String INDEX; else empty.
std::string cff_string(const CffView& view, std::uint32_t sid);
// The 391 standard strings, by SID.
const std::vector<std::string>& cff_standard_strings();
// The SID of a standard string, or -1 when the string is not one of them.
int cff_standard_sid(const std::string& s);

}  // namespace pdft
