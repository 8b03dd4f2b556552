// The canvas context menu's items at a point (the organize grid's, the object's under the point,
// or the annotation's) and the choice routed back to where the item came from.
#pragma once

#include <vector>

#include "app/frame/shell_hooks.h"

// x, y in canvas view coordinates.
std::vector<velowinui::ContextItem> context_menu_items_at(double x, double y);
void context_menu_chosen(const velowinui::ContextItem& item);
