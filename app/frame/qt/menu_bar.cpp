// The menu bar mirrored from the shell's menu model, pop-up menus of models, and the canvas
// context menu.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>

#include <cmath>

#include "app/frame/qt/canvas_widget.h"
#include "app/frame/qt/frame_qt.h"
#include "foundation/translations.h"

namespace velowinui {

namespace {

constexpr const char* kIdProperty = "velo_id";
constexpr const char* kKindProperty = "velo_kind";
// A top menu's place in the bar's tree, set while its items are still to be made.
constexpr const char* kUnfilledProperty = "velo_unfilled";
// Which special submenu a menu mirrors (0 Open Recent, 1 the Window menu): found by this rather
// than by its title, which is translated.
constexpr const char* kSpecialProperty = "velo_special";

bool is_special(const QMenu* menu, int index) {
  const QVariant v = menu ? menu->property(kSpecialProperty) : QVariant();
  return v.isValid() && v.toInt() == index;
}

QString translated(const std::string& english) { return QString::fromUtf8(veloui::tr_string(english).c_str()); }

// The item text with its accelerator text after a tab (shown at the right, no shortcut made).
QString item_text(const MenuNode& node) {
  QString text = translated(node.title);
  text.replace(QLatin1Char('&'), QStringLiteral("&&"));
  if (!node.accel.empty()) text += QLatin1Char('\t') + QString::fromStdString(node.accel);
  return text;
}

std::uint32_t action_id(const QAction* a) { return a ? a->property(kIdProperty).toUInt() : 0; }

void add_menu_items(QMenu* menu, const std::vector<MenuNode>& nodes, QActionGroup** group);

QAction* make_item(QMenu* menu, const MenuNode& node, QActionGroup** group) {
  QAction* a = menu->addAction(item_text(node));
  a->setEnabled(node.enabled);
  a->setProperty(kIdProperty, node.id);
  a->setProperty(kKindProperty, node.kind);
  if (node.kind == kMenuToggle || node.kind == kMenuRadio) {
    // No icon: the style would draw it in place of the check box or the dot, and the item would
    // look the same on and off.
    a->setCheckable(true);
    a->setChecked(node.checked);
  } else {
    a->setIcon(glyph_icon(node.glyph, 15));
  }
  if (node.kind == kMenuRadio) {
    if (!*group) {
      *group = new QActionGroup(menu);
      (*group)->setObjectName(QStringLiteral("VELOPageDisplay"));
      (*group)->setExclusive(true);
    }
    (*group)->addAction(a);
  }
  const std::uint32_t id = node.id;
  QObject::connect(a, &QAction::triggered, a, [id] { menu_item_clicked("Menu.Click", id); });
  return a;
}

void add_menu_items(QMenu* menu, const std::vector<MenuNode>& nodes, QActionGroup** group) {
  for (const MenuNode& node : nodes) {
    if (node.kind == kMenuSeparator) {
      menu->addSeparator();
    } else if (node.kind == kMenuSubmenu) {
      QMenu* sub = menu->addMenu(glyph_icon(node.glyph, 15), translated(node.title));
      if (node.special >= 0) sub->setProperty(kSpecialProperty, node.special);
      QActionGroup* sub_group = nullptr;
      add_menu_items(sub, node.children, &sub_group);
    } else {
      make_item(menu, node, group);
    }
  }
}

// The signature of a model menu's items in a slot's id range.
std::string model_signature(const MenuModel& menu, int slot) {
  const std::uint32_t lo = 30000 + 1000 * std::uint32_t(slot), hi = 31000 + 1000 * std::uint32_t(slot);
  std::string sig;
  for (const MenuItem& item : menu.items()) {
    if (item.separator)
      sig += '|';
    else if (item.submenu || item.id < lo || item.id >= hi)
      sig += '*';
    else
      sig += std::to_string(item.id) + "=" + clean_menu_label(item.text) + "\n";
  }
  return sig;
}

std::string mirror_signature(const QMenu* menu, int slot) {
  const std::uint32_t lo = 30000 + 1000 * std::uint32_t(slot), hi = 31000 + 1000 * std::uint32_t(slot);
  std::string sig;
  for (QAction* a : menu->actions()) {
    const std::uint32_t id = action_id(a);
    if (a->isSeparator())
      sig += '|';
    else if (!a->menu() && id >= lo && id < hi)
      sig += std::to_string(id) + "=" + a->text().section(QLatin1Char('\t'), 0, 0).replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString() + "\n";
    else
      sig += '*';
  }
  return sig;
}

// The tree's node of a special submenu (0 Open Recent, 1 the Window menu), or null.
const MenuNode* special_node(const std::vector<MenuNode>& nodes, int index) {
  for (const MenuNode& n : nodes) {
    if (n.special == index) return &n;
    if (const MenuNode* inner = special_node(n.children, index)) return inner;
  }
  return nullptr;
}

// The model the window's bar mirrors, or null.
const MenuModel* bar_model(const ShellWindow* w) {
  ShellHooks& h = shell_hooks();
  if (!w || !w->menu_bar || !h.menu_bar_handle) return nullptr;
  return h.menu_bar_handle();
}

// The model's tree, built when first asked for.
class LazyTree {
 public:
  explicit LazyTree(const MenuModel& model) : model_(model) {}
  const std::vector<MenuNode>& nodes() {
    if (!built_) {
      tree_ = build_menu_tree(model_);
      built_ = true;
    }
    return tree_;
  }

 private:
  const MenuModel& model_;
  std::vector<MenuNode> tree_;
  bool built_ = false;
};

// Clearing a menu deletes the actions it owns, not the submenus and radio groups made under it:
// each rebuild (the bar at every activation of the window, the Window list at every edit and
// undo) would leave the last one's behind, and every lookup of a window's part by name walks
// them. Later: the menu being rebuilt may be the one whose item is being handled.
void drop_made_children(QWidget* menu) {
  for (QObject* c : menu->children())
    if (qobject_cast<QMenu*>(c) || qobject_cast<QActionGroup*>(c)) c->deleteLater();
}

void rebuild_from(QMenu* menu, const MenuNode& node) {
  menu->clear();
  drop_made_children(menu);
  menu->setProperty(kUnfilledProperty, QVariant());
  QActionGroup* group = nullptr;
  add_menu_items(menu, node.children, &group);
}

void sync_actions(const QList<QAction*>& actions, const MenuModel& model) {
  const MenuCommandLookup& lookup = menu_command_lookup();
  for (QAction* a : actions) {
    if (QMenu* sub = a->menu()) {
      sync_actions(sub->actions(), model);
      continue;
    }
    const std::uint32_t id = action_id(a);
    if (id == 0 || a->isSeparator()) continue;
    const std::int32_t state = model.state(id);
    if (state < 0) continue;
    const bool enabled = (state & 3) == 0;
    if (a->isEnabled() != enabled) a->setEnabled(enabled);
    std::string title, accel;
    if (lookup.labels && lookup.labels(id, &title, &accel) && !title.empty()) {
      MenuNode n;
      n.title = title;
      n.accel = accel;
      const QString text = item_text(n);
      if (a->text() != text) a->setText(text);
    }
    const bool checked = state & MF_CHECKED;
    if (a->isCheckable() && a->isChecked() != checked) a->setChecked(checked);
  }
}

void dump_actions(const QList<QAction*>& actions, const std::string& path, std::vector<MenuDumpEntry>& out) {
  const MenuCommandLookup& lookup = menu_command_lookup();
  for (QAction* a : actions) {
    MenuDumpEntry e;
    const QString full = a->text();
    const std::string text = full.section(QLatin1Char('\t'), 0, 0).replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString();
    if (a->isSeparator()) {
      e.kind = "separator";
      e.path = path;
      out.push_back(e);
      continue;
    }
    if (QMenu* sub = a->menu()) {
      e.kind = "submenu";
      e.title = text;
      e.enabled = a->isEnabled();
      e.path = path.empty() ? text : path + " > " + text;
      out.push_back(e);
      dump_actions(sub->actions(), e.path, out);
      continue;
    }
    e.id = std::int32_t(action_id(a));
    if (e.id != 0 && lookup.name) e.selector = lookup.name(std::uint32_t(e.id));
    e.title = text;
    e.accel = full.section(QLatin1Char('\t'), 1).toStdString();
    e.enabled = a->isEnabled();
    const int kind = a->property(kKindProperty).toInt();
    if (kind == kMenuRadio || kind == kMenuToggle) {
      e.kind = kind == kMenuRadio ? "radio" : "toggle";
      e.checked = a->isChecked();
    } else {
      e.kind = "item";
    }
    e.path = path.empty() ? text : path + " > " + text;
    out.push_back(e);
  }
}

void fill_popup(QMenu* menu, const MenuModel& model) {
  for (const MenuItem& item : model.items()) {
    if (item.separator) {
      menu->addSeparator();
      continue;
    }
    QString text = QString::fromStdString(item.text);
    if (item.submenu) {
      QMenu* sub = menu->addMenu(text);
      fill_popup(sub, *item.submenu);
      sub->menuAction()->setEnabled(!item.grayed);
      continue;
    }
    QAction* a = menu->addAction(text);
    a->setProperty(kIdProperty, item.id);
    a->setEnabled(!item.grayed);
    if (item.checked) {
      a->setCheckable(true);
      a->setChecked(true);
    }
    if (item.has_chip) {
      QPixmap chip(12, 12);
      chip.fill(to_qcolor(item.chip));
      a->setIcon(QIcon(chip));
    }
  }
}

}  // namespace

void menu_item_clicked(const char* where, std::uint32_t id) {
  try {
    breadcrumb("Menu.Click");
    if (shell_hooks().run_menu_command) shell_hooks().run_menu_command(id);
    refresh_chrome();
  } catch (...) {
    if (!report_handler_exception(where)) throw;
  }
}

namespace {

// The items of the bar's menus that are still to be made (all, or only `only`), made from the
// model as it is now; a window has its menus' items only once something reads them or a menu
// opens, so the thousand items of the bar cost nothing before then.
void fill_menus(ShellWindow* w, QMenu* only = nullptr) {
  const MenuModel* model = bar_model(w);
  if (!model) return;
  LazyTree tree(*model);
  for (QAction* top : w->menu_bar->actions()) {
    QMenu* menu = top->menu();
    if (!menu || (only && menu != only)) continue;
    const QVariant at = menu->property(kUnfilledProperty);
    if (!at.isValid()) continue;
    menu->setProperty(kUnfilledProperty, QVariant());
    const qsizetype index = at.toLongLong();
    if (index < 0 || index >= qsizetype(tree.nodes().size())) continue;
    QActionGroup* group = nullptr;
    add_menu_items(menu, tree.nodes()[std::size_t(index)].children, &group);
    sync_actions(menu->actions(), *model);
  }
}

}  // namespace

void build_menu() {
  ShellWindow* w = active_window();
  if (!w || !w->menu_bar) return;
  // The start rebuilds the bar several times before its window is wired (the recent files, the
  // window list, the tool restored): the wiring builds it once for all of them.
  if (!w->panels_wired && !(w->window && w->window->isVisible())) return;
  ShellHooks& h = shell_hooks();
  const MenuModel* model = h.menu_bar_handle ? h.menu_bar_handle() : nullptr;
  w->menu_bar->clear();
  drop_made_children(w->menu_bar);
  if (!model) return;
  const WindowId id = w->id;
  qsizetype index = 0;
  for (const MenuNode& top : build_menu_tree(*model)) {
    const QString shown = translated(top.title);
    // The access key is the one the shell marked: a translation without the English key's letter
    // shows it after the title ("Finestra(W)"), and its first letter would be another menu's.
    // Else the title's first letter.
    QChar key;
    if (top.access_key) key = QLatin1Char(top.access_key);
    else if (!top.title.empty()) key = QString::fromStdString(top.title).at(0);
    const qsizetype at = key.isNull() ? -1 : shown.indexOf(key, 0, Qt::CaseInsensitive);
    QString title;
    for (qsizetype i = 0; i < shown.size(); ++i) {
      if (i == at) title += QLatin1Char('&');
      title += shown.at(i) == QLatin1Char('&') ? QStringLiteral("&&") : QString(shown.at(i));
    }
    QMenu* menu = w->menu_bar->addMenu(title);
    if (top.special >= 0) menu->setProperty(kSpecialProperty, top.special);
    menu->setProperty(kUnfilledProperty, QVariant(qlonglong(index++)));
    QObject::connect(menu, &QMenu::aboutToShow, menu, [id, menu] {
      if (!find_window(id)) return;
      WindowScope scope(id);
      if (shell_hooks().refresh_menus) shell_hooks().refresh_menus();
      fill_menus(find_window(id), menu);
      sync_menu_state();
    });
  }
  // The rebuilt bar shows the states the model holds. The shell's refresh (which counts the
  // signing spots, reading the text of every page) is for a menu that is about to open.
  sync_menu_state();
}

void fill_menu_bar(WindowId id) { fill_menus(find_window(id)); }

void sync_menu_state() {
  ShellWindow* w = active_window();
  const MenuModel* model = bar_model(w);
  if (!model) return;
  sync_actions(w->menu_bar->actions(), *model);
  refresh_dynamic_submenus();
}

void refresh_dynamic_submenus() {
  ShellWindow* w = active_window();
  const MenuModel* model = bar_model(w);
  if (!model) return;
  LazyTree tree(*model);
  const MenuCommandLookup& lookup = menu_command_lookup();
  if (!lookup.special_submenu) return;
  // Open Recent: a submenu of the first menu.
  const QList<QAction*> tops = w->menu_bar->actions();
  if (!tops.isEmpty() && tops.front()->menu()) {
    for (QAction* a : tops.front()->menu()->actions()) {
      if (!is_special(a->menu(), 0)) continue;
      const MenuModel* recent = lookup.special_submenu(0);
      if (recent && mirror_signature(a->menu(), 0) != model_signature(*recent, 0))
        if (const MenuNode* node = special_node(tree.nodes(), 0)) rebuild_from(a->menu(), *node);
      break;
    }
  }
  // The Window menu.
  for (QAction* top : tops) {
    if (!is_special(top->menu(), 1)) continue;
    const MenuModel* windows = lookup.special_submenu(1);
    if (windows && mirror_signature(top->menu(), 1) != model_signature(*windows, 1))
      if (const MenuNode* node = special_node(tree.nodes(), 1)) rebuild_from(top->menu(), *node);
    break;
  }
}

std::vector<MenuDumpEntry> menu_dump() {
  std::vector<MenuDumpEntry> out;
  ShellWindow* w = active_window();
  if (!w || !w->menu_bar) return out;
  fill_menus(w);
  for (QAction* top : w->menu_bar->actions()) {
    if (!top->menu()) continue;
    const std::string title = top->text().remove(QLatin1Char('&')).toStdString();
    dump_actions(top->menu()->actions(), title, out);
  }
  return out;
}

int menu_bar_item_count() {
  ShellWindow* w = active_window();
  return w && w->menu_bar ? int(w->menu_bar->actions().size()) : 0;
}

std::uint32_t popup_menu(const MenuModel& model, int screen_x, int screen_y, unsigned flags) {
  ShellWindow* w = active_window();
  QMenu menu(w ? static_cast<QWidget*>(w->window.data()) : nullptr);
  fill_popup(&menu, model);
  const double s = w && w->window ? w->window->devicePixelRatioF() : 1.0;
  QPoint at(int(std::lround(screen_x / s)), int(std::lround(screen_y / s)));
  if (flags & kPopupRightAlign) at.rx() -= menu.sizeHint().width();
  QAction* chosen = menu.exec(at);
  return action_id(chosen);
}

// -- Canvas context menu

void show_context_menu(double x, double y) {
  ShellWindow* w = active_window();
  ShellHooks& h = shell_hooks();
  if (!w || !h.context_menu_items) return;
  w->context_items = h.context_menu_items(x, y);
  if (w->context_items.empty() || !w->canvas) return;
  const WindowId id = w->id;
  QMenu menu(w->canvas);
  QMenu* colours = nullptr;
  for (std::size_t i = 0; i < w->context_items.size(); ++i) {
    const ContextItem& item = w->context_items[i];
    if (item.separator) {
      menu.addSeparator();
      continue;
    }
    QMenu* target = &menu;
    if (item.color_entry) {
      if (!colours) colours = menu.addMenu(translated("Note Color"));
      target = colours;
    }
    QAction* a = target->addAction(QString::fromStdString(item.label));
    a->setEnabled(item.enabled);
    if (item.red >= 0) {
      auto channel = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
      QPixmap chip(12, 12);
      chip.fill(QColor(channel(item.red), channel(item.green), channel(item.blue)));
      a->setIcon(QIcon(chip));
    }
    QObject::connect(a, &QAction::triggered, a, [id, i] {
      if (!find_window(id)) return;
      WindowScope scope(id);
      on_context_item_click(i);
    });
  }
  if (!w->canvas->isVisible()) return;
  try {
    menu.exec(w->canvas->mapToGlobal(QPoint(int(std::lround(x)), int(std::lround(y)))));
  } catch (...) {
    if (!report_handler_exception("MenuFlyout.ShowAt")) throw;
  }
}

void on_context_item_click(std::size_t index) {
  try {
    ShellWindow* w = active_window();
    if (!w || index >= w->context_items.size()) return;
    const ContextItem item = w->context_items[index];
    if (shell_hooks().run_context_item) shell_hooks().run_context_item(item);
    redraw_and_refresh();
  } catch (...) {
    if (!report_handler_exception("Context.Click")) throw;
  }
}

}  // namespace velowinui
