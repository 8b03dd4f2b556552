// Fonts (Tf) and text showing (Tj TJ ' "). Font resolution and glyph drawing belong to the
// text family, which is not drawn yet: Tf keeps the size (TJ adjustments use it) and text
// showing draws nothing.
#include "pdf/interp/interp.h"

namespace pdfi {

void Interp::set_font(const std::string& /*name*/, float size, const Resources& /*scope*/) {
  gstate.font.reset();
  gstate.font_size = size;
}

void Interp::show_text(const std::string& /*bytes*/, const Resources& /*scope*/, int /*depth*/) {}

}  // namespace pdfi
