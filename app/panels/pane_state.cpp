// The per-window records of the pages pane and the find bar.
#include "app/panels/pane_state.h"

#include <map>

#include "app/frame/frame.h"
#include "app/panels/panel_state.h"

namespace velowinui {

PaneWindow* active_panes() {
  static std::map<WindowId, std::unique_ptr<PaneWindow>> records;
  const WindowId id = panel_window_id();
  if (id == kNoWindow) return nullptr;
  // Records of windows that are gone go with them (a test window is never in the layer's list).
  for (auto it = records.begin(); it != records.end();)
    it = it->first != id && running() && !window_exists(it->first) ? records.erase(it) : std::next(it);
  auto& slot = records[id];
  if (!slot) {
    slot = std::make_unique<PaneWindow>();
    slot->id = id;
  }
  return slot.get();
}

}  // namespace velowinui
