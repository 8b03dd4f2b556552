// The welcome card's symbol names and the Material Icons glyphs drawn for them.
#include <cstring>

#include "app/frame/glyphs.h"
#include "app/frame/welcome_card.h"

namespace velowinui {

std::string welcome_symbol_glyph(const std::string& symbol) {
  struct Symbol {
    const char* name;
    std::uint32_t material;
  };
  static constexpr Symbol kSymbols[] = {
      {"doc.text", 0xE873},           // description
      {"note.text", 0xF1FC},          // sticky_note_2
      {"doc.badge.arrow.up", 0xE9FC}, // upload_file
      {"square.grid.2x2", 0xE9B0},    // grid_view
      {"archivebox", 0xE1A1},         // inventory_2
      {"square", 0xE3BE},             // crop
      {"text.cursor", 0xE262},        // text_fields
      {"signature", 0xE746},          // draw
      {"cursorarrow.click", 0xE913},  // touch_app
      {"checkmark.seal", 0xE2E6},     // task_alt
      {"eraser", 0xE664},             // auto_fix_normal
  };
  for (const Symbol& s : kSymbols)
    if (symbol == s.name) return utf8_of(s.material);
  return {};
}

}  // namespace velowinui
