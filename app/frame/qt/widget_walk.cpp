// The walk of a main window's realised controls for the accessibility report.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include <set>

#include "app/frame/qt/canvas_widget.h"
#include "app/frame/qt/frame_qt.h"
#include "app/frame/widget_walk.h"

namespace velowinui {

namespace {

// Turns the live Qt widgets of one window into a tree of WidgetNode values and finds the control
// that Tab reaches first. walk_window_widgets makes the root's node with widget_node, then
// walk_widget adds the children: menu bars and tool bars are read through their actions, tab bars
// through their tabs, and other widgets through walk_children, which calls back into walk_widget.
// A depth count travels through this recursion and bounds it at kMaxWalkDepth. A control without a
// tab index gets kNoTabIndex, the largest 32-bit signed value, so it sorts behind those that have
// a smaller one.
constexpr std::int32_t kNoTabIndex = 2147483647;
// Menus nest; a cycle of submenus would never end.
constexpr int kMaxWalkDepth = 64;

std::string walk_u8(const QString& s) { return s.toStdString(); }

// A caption without its mnemonic marks ("&Open" -> "Open", "&&" -> "&").
std::string caption(const QString& text) {
  // The character after an ampersand is copied without being tested itself, so "A&&&B" gives
  // "A&B". An ampersand at the very end has nothing to mark and stays.
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return walk_u8(out);
}

std::int32_t tab_index_of(const QWidget* w) {
  // The widget's own property wins, then that of the tool bar it sits in, then the two fixed
  // places below: 10 for the menu bar named "Menus" and 70 for a canvas.
  const QVariant v = w->property("velo_tab_index");
  if (v.isValid()) return std::int32_t(v.toDouble());
  // A bar's buttons take the bar's place in the chain.
  if (auto* bar = qobject_cast<const QToolBar*>(w->parentWidget()); bar && bar->property("velo_tab_index").isValid())
    return std::int32_t(bar->property("velo_tab_index").toDouble());
  if (qobject_cast<const QMenuBar*>(w) && w->objectName() == QStringLiteral("Menus")) return 10;
  if (dynamic_cast<const CanvasWidget*>(w)) return 70;
  return kNoTabIndex;
}

// The first match wins, so derived classes must be tested before their bases: check boxes and
// radio buttons are also QAbstractButton and would be reported as "button" if that test came
// first. A scroll bar is a QAbstractSlider too, but it is turned away there and ends as "other"
// unless it carries velo_surface.
const char* widget_kind(const QWidget* w) {
  if (qobject_cast<const QCheckBox*>(w)) return "checkbox";
  if (qobject_cast<const QRadioButton*>(w)) return "radiobutton";
  if (qobject_cast<const QComboBox*>(w)) return "combobox";
  if (qobject_cast<const QAbstractSlider*>(w) && !w->inherits("QScrollBar")) return "slider";
  if (qobject_cast<const QLineEdit*>(w)) return "textbox";
  if (qobject_cast<const QAbstractButton*>(w)) return "button";
  if (dynamic_cast<const CanvasWidget*>(w) || w->property("velo_surface").toBool()) return "swapchainpanel";
  if (qobject_cast<const QLabel*>(w)) return "textblock";
  return "other";
}

WidgetNode widget_node(const QWidget* w) {
  WidgetNode n;
  n.kind = widget_kind(w);
  n.id = walk_u8(w->objectName());
  n.name = walk_u8(w->accessibleName());
  // What a screen reader is told: Qt's bridge gives the tooltip where no description was set.
  n.help = walk_u8(w->accessibleDescription().isEmpty() ? w->toolTip() : w->accessibleDescription());
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) n.text = caption(b->text());
  // An unset property reads as 0, so a missing or negative value gives 0, while 2 gives 1.
  n.live = w->property("velo_live").toInt() > 0 ? 1 : 0;
  n.enabled = w->isEnabled();
  // isHidden() is the widget's own flag, so a control that is not hidden itself still counts as
  // visible inside a hidden panel.
  n.visible = !w->isHidden();
  n.tab_stop = (w->focusPolicy() & Qt::TabFocus) != 0;
  n.tab_index = tab_index_of(w);
  return n;
}

void walk_menu(const QMenu* menu, WidgetNode& parent, int depth);

WidgetNode action_node(const QAction* a, int depth) {
  WidgetNode n;
  n.id = walk_u8(a->objectName());
  n.text = caption(a->text());
  n.help = walk_u8(a->statusTip());
  n.enabled = a->isEnabled();
  n.visible = a->isVisible();
  n.tab_index = kNoTabIndex;
  // The order of the tests decides the kind: an action with a submenu is a "submenu" even when it
  // is checkable, and a checkable one is a radio item only in an exclusive group.
  if (a->isSeparator()) {
    n.kind = "separator";
  } else if (QMenu* sub = a->menu()) {
    n.kind = "submenu";
    // At the depth limit the submenu is still listed, but without its items.
    if (depth < kMaxWalkDepth) walk_menu(sub, n, depth + 1);
  } else if (a->isCheckable()) {
    n.kind = a->actionGroup() && a->actionGroup()->isExclusive() ? "radiomenuitem" : "togglemenuitem";
  } else {
    n.kind = "menuitem";
  }
  return n;
}

void walk_menu(const QMenu* menu, WidgetNode& parent, int depth) {
  // Set even when the menu has no actions, so an empty menu can be told from an item without one.
  parent.menu = true;
  for (QAction* a : menu->actions()) parent.children.push_back(action_node(a, depth));
}

void walk_widget(const QWidget* w, WidgetNode& node, int depth);

void walk_children(const QWidget* w, WidgetNode& node, int depth) {
  if (depth >= kMaxWalkDepth) return;
  // Layout order first (the order the window shows), then children outside the layout.
  std::vector<const QWidget*> order;
  // Shared by both passes, so a widget found through a layout is not added again as a plain child.
  std::set<const QWidget*> seen;
  std::vector<const QLayout*> layouts;
  if (w->layout()) layouts.push_back(w->layout());
  // Nested layouts are appended while the loop runs, so it goes by index; push_back could
  // invalidate an iterator.
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    const QLayout* l = layouts[i];
    for (int k = 0; k < l->count(); ++k) {
      QLayoutItem* item = l->itemAt(k);
      if (!item) continue;
      if (QWidget* c = item->widget()) {
        if (c->parentWidget() == w && seen.insert(c).second) order.push_back(c);
      } else if (QLayout* sub = item->layout()) {
        layouts.push_back(sub);
      }
    }
  }
  for (QObject* o : w->children())
    if (auto* c = qobject_cast<QWidget*>(o); c && seen.insert(c).second) order.push_back(c);
  for (const QWidget* c : order) {
    // Dialogs and menus can be children of a widget without being part of its content, so they get
    // no node here.
    if (c->isWindow() || qobject_cast<const QMenu*>(c)) continue;
    WidgetNode child = widget_node(c);
    walk_widget(c, child, depth + 1);
    node.children.push_back(std::move(child));
  }
}

void walk_widget(const QWidget* w, WidgetNode& node, int depth) {
  if (auto* bar = qobject_cast<const QMenuBar*>(w)) {
    // Menu titles are actions and have no focus policy of their own, so each takes the tab stop
    // and tab index of the bar.
    const bool reachable = node.tab_stop;
    for (QAction* a : bar->actions()) {
      WidgetNode item;
      item.kind = "menubaritem";
      item.id = walk_u8(a->objectName());
      item.text = caption(a->text());
      item.enabled = a->isEnabled();
      item.visible = a->isVisible();
      item.tab_stop = reachable;
      item.tab_index = node.tab_index;
      if (QMenu* m = a->menu()) walk_menu(m, item, depth + 1);
      node.children.push_back(std::move(item));
    }
    return;
  }
  if (auto* tabs = qobject_cast<const QTabBar*>(w)) {
    for (int i = 0; i < tabs->count(); ++i) {
      WidgetNode item;
      item.kind = "selectorbaritem";
      item.text = caption(tabs->tabText(i));
      item.name = walk_u8(tabs->accessibleTabName(i));
      item.help = walk_u8(tabs->tabToolTip(i));
      item.enabled = tabs->isTabEnabled(i);
      item.visible = tabs->isTabVisible(i);
      item.tab_index = node.tab_index;
      node.children.push_back(std::move(item));
    }
    return;
  }
  if (auto* bar = qobject_cast<const QToolBar*>(w)) {
    // Every command, also those the bar moved into its overflow menu.
    for (QAction* a : bar->actions()) {
      WidgetNode item;
      QWidget* b = bar->widgetForAction(a);
      if (a->isSeparator()) {
        item.kind = "separator";
      } else if (b && !qobject_cast<QToolButton*>(b)) {
        // A control embedded in the bar, such as a combo box, is described as itself and walked
        // for its own children; a plain command takes the branch below.
        item = widget_node(b);
        walk_widget(b, item, depth + 1);
      } else {
        item.kind = a->isCheckable() ? "appbartoggle" : "appbarbutton";
        item.text = caption(a->text());
        if (b) {
          item.id = walk_u8(b->objectName());
          item.name = walk_u8(b->accessibleName());
          item.help = walk_u8(b->accessibleDescription().isEmpty() ? b->toolTip() : b->accessibleDescription());
          item.tab_stop = (b->focusPolicy() & Qt::TabFocus) != 0;
          item.tab_index = tab_index_of(b) != kNoTabIndex ? tab_index_of(b) : node.tab_index;
        }
      }
      // The action's state replaces the widget's: a button moved to the overflow menu is hidden
      // while its command is still on offer.
      item.enabled = a->isEnabled();
      item.visible = a->isVisible();
      node.children.push_back(std::move(item));
    }
    return;
  }
  walk_children(w, node, depth);
}

}  // namespace

WidgetTree walk_window_widgets(WindowId window) {
  WidgetTree tree;
  ShellWindow* w = find_window(window);
  if (!w || !w->root) return tree;
  // Must come before the walk, which reads the menus as they stand at that moment.
  fill_menu_bar(window);
  tree.has_root = true;
  tree.root = widget_node(w->root);
  walk_widget(w->root, tree.root, 0);
  // The first control Tab reaches: the lowest tab index among the shown, enabled tab stops,
  // ties in the order of the window's focus chain.
  QWidget* best = nullptr;
  std::int32_t best_index = 0;
  QWidget* c = w->root->nextInFocusChain();
  // The focus chain is a ring, so the walk ends on coming back to the root; the guard bounds it
  // should the root never come round.
  for (int guard = 0; c && c != w->root && guard < 100000; ++guard, c = c->nextInFocusChain()) {
    // isVisible() also needs the ancestors to be shown, unlike the node's visible flag, so a
    // control on a hidden page is never the first.
    if (!w->root->isAncestorOf(c) || !(c->focusPolicy() & Qt::TabFocus) || !c->isVisible() || !c->isEnabled()) continue;
    const std::int32_t index = tab_index_of(c);
    // With indexes 70, 10, 10 in chain order the first 10 wins, because an equal index does not
    // replace it.
    if (!best || index < best_index) best = c, best_index = index;
  }
  if (best) {
    tree.has_first = true;
    tree.first_id = walk_u8(best->objectName());
    tree.first_name = walk_u8(best->accessibleName());
    if (tree.first_name.empty())
      if (auto* b = qobject_cast<QAbstractButton*>(best)) tree.first_name = caption(b->text());
  }
  return tree;
}

}  // namespace velowinui
