// The canvas's questions answered by a window's document host (looked up afresh for every call
// through `lookup`, as the host of a window can be replaced).
#pragma once

#include <functional>

#include "app/canvas/page_canvas.h"

namespace veloui {

class DocumentHost;

// While the host has no document, what `stand_in` gives (when given and not null) answers for
// it: its pages, their sizes and its image.
CanvasHostView canvas_host_view(std::function<DocumentHost*()> lookup,
                                std::function<const CanvasStandIn*()> stand_in = nullptr);
// The stand-in's image for `page` asked at `scale`: the image on page 0 only, exact when drawn at
// that scale.
gfx::ImagePtr stand_in_image(const CanvasStandIn& in, int page, float scale, bool* exact);

}  // namespace veloui
