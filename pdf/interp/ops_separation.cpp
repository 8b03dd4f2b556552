// The separation preview's skip test: which paints are not drawn at all.
#include "pdf/interp/interp.h"

namespace pdfi {

bool Interp::preview_skips(const PaintState& record, int /*side*/) {
  // A colour space that was not found paints nothing; neither does a /None colorant.
  return record.unknown_space || record.none_colorant;
}

}  // namespace pdfi
