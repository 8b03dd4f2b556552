// The accessibility report: rows for the interactive controls and live regions of the window's
// realised controls, the tab order those rows give, and the first control of the focus chain.
#include <algorithm>
#include <cstring>

#include "app/frame/frame.h"
#include "app/panels/panel_state.h"
#include "app/panels/panes.h"

namespace velowinui {

namespace {

// Kinds whose caption is their label when they have no accessible name.
constexpr const char* kCaptionKinds[] = {"menuitem", "togglemenuitem", "radiomenuitem", "submenu", "menubaritem",
                                         "appbarbutton", "appbartoggle", "selectorbaritem", "button", "checkbox",
                                         "radiobutton", "hyperlink", "toggleswitch"};

// The walk stops this deep: a tree of widgets is never nested further.
constexpr int kMaxReportDepth = 200;

void walk(const WidgetNode& node, A11yReport& report, bool visible, bool in_menu, int depth) {
  if (depth > kMaxReportDepth) return;
  const bool own_visible = visible && node.visible;
  if (a11y_interactive(node.kind) || node.live > 0) {
    A11yRow r;
    r.klass = node.kind;
    r.id = node.id;
    r.name = a11y_label(node);
    r.help = node.help;
    r.live = node.live;
    r.enabled = node.is_control ? node.enabled : true;
    r.visible = own_visible;
    r.tab_stop = node.tab_stop && !in_menu;
    r.tab_index = node.tab_index;
    report.rows.push_back(std::move(r));
  }
  // A menu's entries are menu members (never tab stops) however the menu is reached.
  const bool child_in_menu = in_menu || node.menu;
  for (const WidgetNode& child : node.children) walk(child, report, own_visible, child_in_menu, depth + 1);
}

}  // namespace

bool a11y_interactive(const std::string& klass) {
  return klass != "separator" && klass != "textblock" && klass != "other" && !klass.empty();
}

std::string a11y_label(const WidgetNode& node) {
  if (!node.name.empty()) return node.name;
  for (const char* k : kCaptionKinds)
    if (node.kind == k) return node.text;
  return {};
}

void a11y_walk(const WidgetNode& node, A11yReport& report, bool visible, bool in_menu) {
  walk(node, report, visible, in_menu, 0);
}

A11yReport a11y_report_of(const WidgetTree& tree) {
  A11yReport report;
  if (!tree.has_root) return report;
  a11y_walk(tree.root, report, true, false);
  std::vector<const A11yRow*> stops;
  for (const A11yRow& r : report.rows)
    if (r.tab_stop && r.enabled && r.visible) stops.push_back(&r);
  std::stable_sort(stops.begin(), stops.end(),
                   [](const A11yRow* a, const A11yRow* b) { return a->tab_index < b->tab_index; });
  for (const A11yRow* r : stops) report.tab.push_back(r->id.empty() ? r->name : r->id);
  if (tree.has_first) {
    report.first = tree.first_name;
    report.first_id = tree.first_id;
    report.first_matches =
        !report.tab.empty() && (report.tab.front() == tree.first_name ||
                                (!tree.first_id.empty() && report.tab.front() == tree.first_id));
  }
  return report;
}

A11yReport a11y_report() {
  const WindowId id = current_window_id();
  if (id == kNoWindow) return {};
  return a11y_report_of(walk_window_widgets(id));
}

}  // namespace velowinui
