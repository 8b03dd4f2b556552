// The canvas's questions answered by a window's document host (looked up afresh for every call
// through `lookup`, as the host of a window can be replaced).
#pragma once

#include <functional>

#include "app/canvas/page_canvas.h"

namespace veloui {

class DocumentHost;

CanvasHostView canvas_host_view(std::function<DocumentHost*()> lookup);

}  // namespace veloui
