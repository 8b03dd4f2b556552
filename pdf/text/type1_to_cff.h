// Converting a Type 1 font program into a bare CFF font (one font, Type 2 charstrings
// without hints or subroutines), with the per-glyph tables the renderer and the editors
// need: glyph names, advance widths, units per em and the parts of accented glyphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pdfp {

// The result of a conversion. When `ok` is false only `error` is meaningful.
struct Type1Conversion {
  bool ok = false;
  std::string error;
  std::vector<std::uint8_t> cff;
  std::string font_name;  // as written to the Name INDEX
  std::uint16_t units_per_em = 1000;
  int glyph_count = 0;
  int seac_count = 0;
  std::map<int, std::pair<int, int>> seac_parts;  // glyph id -> (base id, accent id)
  std::vector<std::uint16_t> advance_widths;      // by glyph id, font units
  std::vector<std::string> names_by_gid;
  // The program's /FontMatrix when it is more than a uniform scale (skewed, rotated or
  // stretched): written to the CFF, whose unscaled outlines readers take without it.
  std::vector<double> font_matrix;
};

// Converts the bytes of a Type 1 program (PFB, PFA, or the decoded data of a PDF /FontFile
// stream). Never throws; failures come back as text in the result. Pure function of its
// input: safe on any number of threads at once. Work and memory are bounded (font_limits.h).
Type1Conversion convert_type1(const void* data, std::size_t size);

}  // namespace pdfp

namespace pdft {
inline pdfp::Type1Conversion convert_type1_to_cff(const void* data, std::size_t size) {
  return pdfp::convert_type1(data, size);
}
inline pdfp::Type1Conversion convert_type1_to_cff(const std::vector<std::uint8_t>& bytes) {
  return pdfp::convert_type1(bytes.data(), bytes.size());
}
// Appends `index` to `order` unless it is already marked; the glyph order is built with it.
void mark_visited(std::vector<bool>& marks, std::vector<int>& order, int index);
}  // namespace pdft
