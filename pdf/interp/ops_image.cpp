// Inline images (the ID operator): decoded and drawn by the images family (image_draw.h).
#include "pdf/interp/image_draw.h"
#include "pdf/interp/interp.h"

namespace pdfi {

void Interp::draw_inline_image(const pdfc::Op& op, const Resources& scope) { draw_inline_image_op(*this, op, scope); }

}  // namespace pdfi
