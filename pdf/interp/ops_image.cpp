// Inline images (the ID operator). Decoding and drawing belong to the images family, which
// is not drawn yet; the operator is counted as executed.
#include "pdf/interp/interp.h"

namespace pdfi {

void Interp::draw_inline_image(const pdfc::Op& /*op*/, const Resources& /*scope*/) {}

}  // namespace pdfi
