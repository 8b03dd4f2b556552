// The consoles' drawing and text services on the palettes' kit: the palette font (fontconfig's
// faces with per-character fallback), the report link and the theme's accent.
#pragma once

#include "services/ai/palette_parts.h"

namespace veloui {

// The views draw in DIPs on a canvas they have scaled; the kit is called at scale 1 on it.
AiPaintKit& ai_palette_kit();

}  // namespace veloui
