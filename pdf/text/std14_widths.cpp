/*
 * Finds the standard face a font name refers to and gives character widths in it. A caller gets a
 * table pointer from standard14_for() and hands it to standard14_width(), where the pointer also
 * identifies the face.
 */
#include "pdf/text/std14_widths.h"

#include <array>
#include <string>

namespace pdft {

namespace {

// Built once, on the first call, so the address stays the same and can be compared to recognise
// Courier.
const std::int16_t* courier_table() {
  static const std::array<std::int16_t, 224> t = [] {
    std::array<std::int16_t, 224> a{};
    for (int cp = 32; cp < 256; ++cp) a[cp - 32] = (cp >= 0x7F && cp <= 0x9F) ? 0 : 600;
    return a;
  }();
  return t.data();
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace

double standard14_width(const std::int16_t* table, std::uint32_t cp) {
  if (!table || cp < 32) return -1;
  if (cp <= 255) {
    const int w = table[cp - 32];
    return w >= 1 ? w : -1;
  }
  // The order must match the rows of kExtraWidths, since the position of the matching face is used
  // as the row index.
  const std::int16_t* faces[6] = {tables::kHelvetica,  tables::kHelveticaBold, tables::kTimesRoman,
                                  tables::kTimesBold,  tables::kTimesItalic,   tables::kTimesBoldItalic};
  for (int k = 0; k < tables::kStd14ExtraCount; ++k) {
    if (tables::kExtraCodePoints[k] != cp) continue;
    if (table == courier_table()) return 600;
    for (int f = 0; f < 6; ++f)
      if (faces[f] == table) return tables::kExtraWidths[f][k];
    return -1;
  }
  return -1;
}

const std::int16_t* standard14_for(std::string_view font_name) {
  std::string_view name = font_name;
  // Drops a subset tag: "ABCDEF+Arial,Bold" becomes "Arial,Bold", whose family part is "Arial".
  if (name.size() > 7 && name[6] == '+') name.remove_prefix(7);
  const bool bold = contains(name, "Bold") || contains(name, "bold");
  const bool italic = contains(name, "Italic") || contains(name, "Oblique") || contains(name, "-It");
  const std::string_view family = name.substr(0, name.find_first_of("-,"));
  if (family.starts_with("Helvetica") || family.starts_with("Arial"))
    return bold ? tables::kHelveticaBold : tables::kHelvetica;
  if (family.starts_with("Times")) {
    if (bold) return italic ? tables::kTimesBoldItalic : tables::kTimesBold;
    return italic ? tables::kTimesItalic : tables::kTimesRoman;
  }
  if (family.starts_with("Courier")) return courier_table();
  return nullptr;
}

}  // namespace pdft
