// The toolkit's element backend: each element kind over a Qt widget or action.
//
//   panel QWidget + QBoxLayout     slot QFrame (one child)      selector QTabBar (items: tabs)
//   command_bar QToolBar           bar_* QAction (the bar makes a QToolButton; what does not fit
//                                  goes to the bar's extension menu)
//   button QToolButton             divider a 1-px line          text_field QLineEdit
//   text QLabel (elided on ask)    flyout QMenu, flyout_* QAction   popover a Qt::Popup frame
//
// Accessibility properties go to the widget (for a bar action, to the button the bar made for it)
// as accessible name and description and object name, so the AT-SPI bridge reports them. Tab
// indices become each window's focus chain, rebuilt once after a batch of changes.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "app/frame/elements.h"
#include "app/frame/qt/canvas_widget.h"
#include "app/frame/qt/frame_qt.h"

namespace velowinui {

namespace {

// The dynamic property that ties a Qt object to its element number: adopt writes it, element_of
// reads it for the event filter, and destroy clears it before the object itself goes.
constexpr const char* kElementProperty = "velo_element";
// Holds a widget's tab index on the widget itself, where rebuild_tab_order finds it while walking
// the window. A widget without it stays out of the focus chain, apart from the menu bar, the
// canvas and the buttons of a bar that has one.
constexpr const char* kTabIndexProperty = "velo_tab_index";

// A label that trims its text with an ellipsis when asked to.
class ElementLabel : public QLabel {
 public:
  bool elide = false;
  // With elide on, the least width is 0, so a layout may squeeze the label below its text. Without
  // that the row would stay as wide as the full text and the ellipsis would have no occasion to
  // appear.
  QSize minimumSizeHint() const override {
    if (!elide) return QLabel::minimumSizeHint();
    return QSize(0, QLabel::minimumSizeHint().height());
  }
  QSize sizeHint() const override { return QLabel::sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // Only single-line text is trimmed here. Wrapped text, and text that was not asked to shorten,
    // is drawn by QLabel as usual.
    if (!elide || wordWrap()) {
      QLabel::paintEvent(event);
      return;
    }
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    const QRect r = contentsRect();
    p.drawText(r, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
  }
};

// A thin vertical line between groups of the status bar.
class DividerLine : public QWidget {
 public:
  // An invalid colour means the palette's Mid, looked up at each paint, so a divider without a
  // colour of its own follows the theme.
  QColor colour;
  // The box is 13 pixels wide and the line is drawn at x = 6, which leaves 6 pixels of air on
  // either side (6 + 1 + 6).
  DividerLine() { setFixedSize(13, 14); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(6, 0, 1, height()), colour.isValid() ? colour : palette().color(QPalette::Mid));
  }
};

// A pop-up panel: its one content widget in a column.
class PopoverFrame : public QFrame {
 public:
  // How a popover reports that it closed, whichever way it was hidden. wire sets it to fire the
  // closed event, since a popover made by create gets no event filter.
  std::function<void()> on_hide;
  PopoverFrame() : QFrame(nullptr, Qt::Popup) {
    setFrameShape(QFrame::StyledPanel);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(12, 10, 12, 10);
    // Ties the frame to its content's size hint, so the popover grows and shrinks with its lines
    // and cannot be resized apart from them.
    l->setSizeConstraint(QLayout::SetFixedSize);
  }

 protected:
  void hideEvent(QHideEvent* event) override {
    QFrame::hideEvent(event);
    if (on_hide) on_hide();
  }
};

// A tab is not a Qt object and has nothing to hang an element on, so its values are kept here and
// apply_item writes them to the bar. The starting last_width of -1 matches no real width, so the
// first check_item_sizes reports a resize even for a tab of width 0.
struct SelectorItem {
  std::string text, name, glyph;
  double icon_size = 15;
  std::uint32_t icon_colour = 0;
  double indicator = 16;
  double last_width = -1;
};

// What is known about one element. Links to other elements are numbers, not pointers, so a link to
// something destroyed simply finds no node. The object is a QPointer for the same reason: Qt may
// delete a widget together with its window, and node() then drops the entry.
struct Node {
  ElementKind kind = ElementKind::none;
  QPointer<QObject> object;                  // the widget or action; null for selector items
  WindowId window = kNoWindow;               // where it lives once appended (actions, menus)
  Element parent = kNoElement;
  std::vector<Element> children;             // in order (widgets, actions, tabs)
  // A button's flyout and the flyout's owner point at each other. content is the one widget given
  // through set_content; it has this node as parent but is not listed in children, so detach and
  // destroy treat it separately.
  Element flyout = kNoElement, owner = kNoElement, content = kNoElement;
  std::map<ElementEvent, ElementHandler> handlers;
  // What the toolkit cannot answer back itself.
  std::map<Prop, std::string> strings;
  std::map<Prop, double> numbers;
  std::map<Prop, bool> flags;
  // The key is kept beside the colour it gave, which stands in numbers; retheme looks the key up
  // again and overwrites that number.
  std::map<Prop, std::string> brushes;  // colour properties that follow the theme: their brush
  SelectorItem item;
  QPointer<QWidgetAction> content_action;    // command bar: the action holding its content
  QPointer<QActionGroup> group;              // flyout radio item: its group
};

// These kinds stand on a QAction instead of a widget. append sends them to a tool bar or menu, and
// what they show on a bar is the button that the bar makes for them.
bool is_action_kind(ElementKind k) {
  switch (k) {
    case ElementKind::bar_button:
    case ElementKind::bar_toggle:
    case ElementKind::bar_separator:
    case ElementKind::flyout_item:
    case ElementKind::flyout_toggle:
    case ElementKind::flyout_radio:
    case ElementKind::flyout_separator:
      return true;
    default:
      return false;
  }
}

QString q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string u8(const QString& s) { return s.toUtf8().toStdString(); }

// A wrapping label is as wide as its text up to its maximum width, as a wrapping text block is
// (a bare QLabel would wrap at a guess far narrower).
void fit_wrapped(QLabel* l) {
  // Works only for a wrapping label with a real maximum. With a maximum of 300, a text 180 wide
  // gets a minimum of 182 and stays on one line, while a text 500 wide gets 300 and wraps. The
  // minimum depends on text, font, wrap and maximum, so the setters of each call this again.
  if (!l || !l->wordWrap()) return;
  const int max = l->maximumWidth();
  if (max <= 0 || max >= QWIDGETSIZE_MAX) return;
  const int natural = l->fontMetrics().horizontalAdvance(l->text()) + 2;
  l->setMinimumWidth(std::min(natural, max));
}

// Action texts are mnemonics: a lone "&" would vanish.
QString action_text(const std::string& s) { return q(s).replace(QLatin1Char('&'), QStringLiteral("&&")); }
// The way back from action_text: "Cut && Paste" on the button reads as "Cut & Paste" for callers,
// who do not see the doubling.
std::string plain_text(const QString& s) { return u8(QString(s).replace(QStringLiteral("&&"), QStringLiteral("&"))); }

// Marks the tool buttons that create makes, so that the accessibility factory leaves other tool
// buttons, such as those a bar makes for its actions, with Qt's own interface.
constexpr const char* kElementButtonProperty = "velo_element_button";

// The panels' push buttons as the accessibility bridge sees them. The bridge lists no pop-up
// windows among the program's, so a button names its open popover or menu as its child: a screen
// reader (and AT-SPI) reaches the popover's lines through the badge that opened it.
class ElementButtonAccessible : public QAccessibleWidget {
 public:
  explicit ElementButtonAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}

  QWidget* open_popover() const { return open_popup_of(widget()); }
  // A button without an accessible name is announced by the text on its face, so a labelled button
  // needs no separate name.
  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.isEmpty())
      if (auto* b = qobject_cast<QAbstractButton*>(widget())) s = b->text();
    return s;
  }
  // childCount, child and indexOfChild have to agree: while the popup is open there is exactly one
  // child, at index 0, and otherwise none. They all ask open_popover anew, so nothing needs
  // updating when it opens or closes.
  int childCount() const override { return open_popover() ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    QWidget* pop = index == 0 ? open_popover() : nullptr;
    return pop ? QAccessible::queryAccessibleInterface(pop) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    QWidget* pop = open_popover();
    return pop && child && child->object() == pop ? 0 : -1;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // hasPopup stays true while the popup is closed, because it says that the button can open one;
    // expanded follows whether it is open now.
    s.hasPopup = has_popup();
    s.expanded = open_popover() != nullptr;
    return s;
  }
  QStringList actionNames() const override {
    QStringList names{QAccessibleActionInterface::pressAction()};
    if (has_popup()) names << QAccessibleActionInterface::showMenuAction();
    return names + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    auto* b = qobject_cast<QToolButton*>(widget());
    // Press and show-menu lead to the same act, as a button with a popup has nothing else to do. A
    // disabled button swallows both instead of passing them to the base class.
    if (b && (name == QAccessibleActionInterface::pressAction() || name == QAccessibleActionInterface::showMenuAction())) {
      if (!b->isEnabled()) return;
      // A menu runs its own loop: opened later, so the bridge's call returns at once. A popover
      // opens from the click.
      if (b->menu())
        QMetaObject::invokeMethod(b, "showMenu", Qt::QueuedConnection);
      else
        b->click();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  bool has_popup() const {
    // Finds a menu or popover as a child that is a window. That works because set_flyout makes the
    // button the parent of its flyout while keeping the flyout's window flags.
    for (QObject* c : widget()->children())
      if (auto* pop = qobject_cast<QWidget*>(c); pop && pop->isWindow()) return true;
    return false;
  }
};

QAccessibleInterface* element_button_accessible(const QString&, QObject* o) {
  // Null tells Qt to go on to its other factories, so everything without the mark is served as
  // before.
  auto* w = qobject_cast<QToolButton*>(o);
  return w && w->property(kElementButtonProperty).toBool() ? new ElementButtonAccessible(w) : nullptr;
}

class QtElements;
QtElements* g_backend = nullptr;

class QtElements : public ElementBackend, public QObject {
 public:
  QtElements() = default;
  ~QtElements() override = default;

  // -- Lookup
  Node* node(Element e) {
    // The pointer returned points into nodes_. Adding entries leaves it valid, but erasing the
    // entry does not, and a lookup can erase. Callers therefore fetch the node again after detach,
    // destroy or a handler instead of keeping the old pointer.
    auto it = nodes_.find(e);
    if (it == nodes_.end()) return nullptr;
    // A widget the toolkit destroyed (its window closed) names nothing any more.
    if (it->second.kind != ElementKind::selector_item && !it->second.object) {
      nodes_.erase(it);
      return nullptr;
    }
    return &it->second;
  }
  // A lookup may erase the entry of a dead object, so the const form runs the same code instead of
  // a second version that would leave dead entries behind.
  const Node* node(Element e) const { return const_cast<QtElements*>(this)->node(e); }
  QWidget* widget(Element e) const {
    const Node* n = node(e);
    return n ? qobject_cast<QWidget*>(n->object.data()) : nullptr;
  }
  QAction* action(Element e) const {
    const Node* n = node(e);
    return n ? qobject_cast<QAction*>(n->object.data()) : nullptr;
  }
  // The widget that shows an element: itself, the button a bar made for its action, the bar of
  // a selector item.
  QWidget* shown_widget(Element e) const {
    // An action shows only through the button its bar made. An action in a menu, or one not yet
    // appended, gives null, so callers must be ready for an element that exists but has no widget.
    const Node* n = node(e);
    if (!n) return nullptr;
    if (n->kind == ElementKind::selector_item) return widget(n->parent);
    if (QAction* a = action(e)) {
      if (auto* bar = qobject_cast<QToolBar*>(object_of(n->parent))) return bar->widgetForAction(a);
      return nullptr;
    }
    return widget(e);
  }
  QObject* object_of(Element e) const {
    const Node* n = node(e);
    return n ? n->object.data() : nullptr;
  }
  Element element_of(const QObject* o) const {
    // An object without the property reads as 0, which no element has because numbering starts at
    // 1.
    return o ? Element(o->property(kElementProperty).toULongLong()) : kNoElement;
  }

  Element adopt(QObject* o, ElementKind kind) {
    // Adopting the same object twice gives the same element. This keeps part() repeatable and
    // makes sure an object is wired once; a second wiring would connect its signals again and
    // raise each event twice.
    if (Element known = element_of(o); known && node(known)) return known;
    const Element e = next_++;
    Node n;
    n.kind = kind;
    n.object = o;
    // Property and node are both in place before wire runs: wire looks the node up, and the event
    // filter it installs recognises the object by the property.
    o->setProperty(kElementProperty, QVariant::fromValue<qulonglong>(e));
    nodes_[e] = std::move(n);
    wire(e);
    return e;
  }

  // -- ElementBackend
  Element part(WindowId window, const std::string& name) override {
    QWidget* root = root_widget(window);
    if (!root) return kNoElement;
    // findChild searches only below the root, so the root's own name is compared first. A name
    // found nowhere gives kNoElement.
    QWidget* w = root->objectName() == q(name) ? root : root->findChild<QWidget*>(q(name));
    if (!w) return kNoElement;
    const Element e = adopt(w, kind_of_widget(w));
    if (Node* n = node(e)) {
      n->window = window;
      // Widgets the window built itself become elements too, one level deep, so that children and
      // slot_child can list them. This runs on each call and adds only those not yet known.
      if (n->kind == ElementKind::slot || n->kind == ElementKind::panel) adopt_children(e);
    }
    return e;
  }

  // The kind a window's own widget stands for.
  static ElementKind kind_of_widget(QWidget* w) {
    // The order of the tests decides. QLabel is itself a QFrame, so labels are recognised before
    // the slot test; otherwise a label with "Slot" in its name would become a slot. Slots come
    // before panels because a slot may have a box layout too.
    if (qobject_cast<QTabBar*>(w)) return ElementKind::selector;
    if (qobject_cast<QToolBar*>(w)) return ElementKind::command_bar;
    if (qobject_cast<QAbstractButton*>(w)) return ElementKind::button;
    if (qobject_cast<QLineEdit*>(w)) return ElementKind::text_field;
    if (qobject_cast<QLabel*>(w)) return ElementKind::text;
    if (qobject_cast<QMenuBar*>(w)) return ElementKind::other;
    if (w->objectName().contains(QStringLiteral("Slot")) && qobject_cast<QFrame*>(w)) return ElementKind::slot;
    if (qobject_cast<QBoxLayout*>(w->layout())) return ElementKind::panel;
    return ElementKind::other;
  }

  Element create(ElementKind kind) override {
    QObject* o = nullptr;
    switch (kind) {
      case ElementKind::panel: {
        auto* w = new QWidget;
        auto* l = new QBoxLayout(QBoxLayout::LeftToRight, w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        o = w;
        break;
      }
      case ElementKind::slot: {
        auto* f = new QFrame;
        auto* l = new QHBoxLayout(f);
        l->setContentsMargins(0, 0, 0, 0);
        o = f;
        break;
      }
      case ElementKind::selector:
        o = new QTabBar;
        break;
      case ElementKind::selector_item: {
        // An item has no Qt object, so it bypasses adopt and gets a bare node. Its tab comes into
        // being when it is appended to a selector; until then its text, name and glyph are only
        // collected.
        const Element e = next_++;
        nodes_[e].kind = kind;
        return e;
      }
      case ElementKind::command_bar:
        o = new QToolBar;
        break;
      case ElementKind::bar_button:
      case ElementKind::bar_toggle:
      case ElementKind::bar_separator:
      case ElementKind::flyout_item:
      case ElementKind::flyout_toggle:
      case ElementKind::flyout_radio:
      case ElementKind::flyout_separator: {
        // The holder owns the action until append hands it to a bar or a menu, so an action that
        // is never placed still has a parent.
        auto* a = new QAction(holder());
        a->setCheckable(kind == ElementKind::bar_toggle || kind == ElementKind::flyout_toggle ||
                        kind == ElementKind::flyout_radio);
        a->setSeparator(kind == ElementKind::bar_separator || kind == ElementKind::flyout_separator);
        o = a;
        break;
      }
      case ElementKind::button: {
        // The static makes the factory go in once, with the first button, and before that button
        // exists, so no button of this kind can be given Qt's default interface first.
        static const bool factory = (QAccessible::installFactory(element_button_accessible), true);
        (void)factory;
        auto* b = new QToolButton;
        // Before anything asks the bridge about it: the bridge keeps the first interface it made.
        b->setProperty(kElementButtonProperty, true);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // A button takes no focus until the tab_stop or focus_on_click flag says otherwise, so
        // clicking it leaves the focus where it was, for example in a text field.
        b->setFocusPolicy(Qt::NoFocus);
        o = b;
        break;
      }
      case ElementKind::divider:
        o = new DividerLine;
        break;
      case ElementKind::text_field: {
        auto* f = new QLineEdit;
        f->setFocusPolicy(Qt::StrongFocus);
        o = f;
        break;
      }
      case ElementKind::text:
        o = new ElementLabel;
        break;
      case ElementKind::flyout:
        o = new QMenu;
        break;
      case ElementKind::popover:
        o = new PopoverFrame;
        break;
      case ElementKind::other:
        o = new QWidget;
        break;
      case ElementKind::none:
        return kNoElement;
    }
    return adopt(o, kind);
  }

  ElementKind kind(Element e) const override {
    const Node* n = node(e);
    return n ? n->kind : ElementKind::none;
  }

  WindowId window_of(Element e) const override {
    const Node* n = node(e);
    if (!n) return kNoWindow;
    // The window the element's widget stands in now wins over the one remembered in the node. An
    // element with neither asks its owner, then its parent: an item in a button's menu gets its
    // window by way of the menu.
    if (QWidget* w = shown_widget(e)) {
      const WindowId id = window_id_of_widget(w);
      if (id != kNoWindow) return id;
    }
    if (n->window != kNoWindow) return n->window;
    if (n->owner) return window_of(n->owner);
    if (n->parent) return window_of(n->parent);
    return kNoWindow;
  }

  // Moves a child to the end of a parent, taking it from its former parent first. Selector items
  // become tabs, actions go to a tool bar or menu, and widgets go into the parent's layout. A pair
  // that fits none of these is not linked, so children lists only what was really placed.
  void append(Element parent_e, Element child_e) override {
    Node* p = node(parent_e);
    Node* c = node(child_e);
    if (!p || !c || parent_e == child_e) return;
    detach(child_e);
    p = node(parent_e);
    c = node(child_e);
    const ElementKind pk = p->kind;
    if (pk == ElementKind::selector && c->kind == ElementKind::selector_item) {
      auto* bar = qobject_cast<QTabBar*>(p->object.data());
      if (!bar) return;
      // QTabBar makes its first tab current by itself. Blocking its signals keeps that from
      // reaching the selection_changed handler as though somebody had chosen the tab.
      QSignalBlocker block(bar);
      const int index = bar->addTab(q(c->item.text));
      c->parent = parent_e;
      // A tab's index equals its item's position in children. refresh_item, item_index and
      // paint_indicator count on this, so tab and child are added together and in the same order.
      p->children.push_back(child_e);
      apply_item(bar, index, c->item);
      return;
    }
    if (is_action_kind(c->kind)) {
      QAction* a = action(child_e);
      if (!a) return;
      if (auto* bar = qobject_cast<QToolBar*>(p->object.data())) {
        a->setParent(bar);
        bar->addAction(a);
        // The button exists only once the bar has the action, so the properties set earlier on the
        // element are applied to it now.
        if (QWidget* b = bar->widgetForAction(a)) style_bar_button(child_e, b);
      } else if (auto* menu = qobject_cast<QMenu*>(p->object.data())) {
        a->setParent(menu);
        menu->addAction(a);
        if (c->kind == ElementKind::flyout_radio) join_group(parent_e, child_e);
      } else {
        return;
      }
      c->parent = parent_e;
      p->children.push_back(child_e);
      return;
    }
    QWidget* w = widget(child_e);
    QWidget* pw = widget(parent_e);
    if (!w || !pw || !pw->layout()) return;
    // Read before the widget moves, because giving a widget a new parent hides it and visible_flag
    // may look at that state. A child without a visible flag is shown, and one that was flagged
    // hidden stays hidden.
    const bool shown = visible_flag(child_e);
    // A popover holds one content, so appending a second child replaces and destroys the first.
    if (pk == ElementKind::popover) {
      set_content(parent_e, child_e);
      return;
    }
    pw->layout()->addWidget(w);
    // Texts get no alignment and may fill their whole cell; an aligned widget is held to its size
    // hint, which would leave an elided text no spare room to use.
    if (auto* box = qobject_cast<QBoxLayout*>(pw->layout()); box && c->kind != ElementKind::text)
      box->setAlignment(w, box->direction() == QBoxLayout::TopToBottom ? Qt::AlignLeft : Qt::AlignVCenter);
    w->setVisible(shown);
    c->parent = parent_e;
    p->children.push_back(child_e);
    queue_tab_order();
  }

  void remove(Element parent_e, Element child_e) override {
    const Node* c = node(child_e);
    // Acts only when the child really stands under this parent. The child is detached, not
    // destroyed, so it can be appended again; clear, by contrast, destroys what it takes out.
    if (c && c->parent == parent_e) detach(child_e);
  }

  void clear(Element parent_e) override {
    Node* p = node(parent_e);
    if (!p) return;
    // A copy, because destroy detaches each child, and that edits the very list being walked.
    const std::vector<Element> kids = p->children;
    if (p->kind == ElementKind::selector) {
      if (auto* bar = qobject_cast<QTabBar*>(p->object.data())) {
        // Without the block, taking tabs away one by one would move the current index and raise
        // selection_changed for tabs that are about to go.
        QSignalBlocker block(bar);
        while (bar->count() > 0) bar->removeTab(bar->count() - 1);
      }
      p->children.clear();
      // Items have no object to delete, so erasing the node is all it takes. Their numbers are
      // dead from here on.
      for (Element k : kids) nodes_.erase(k);
      return;
    }
    for (Element k : kids) destroy(k);
    if (Node* again = node(parent_e)) again->children.clear();
  }

  std::vector<Element> children(Element parent_e) const override {
    const Node* p = node(parent_e);
    if (!p) return {};
    std::vector<Element> out;
    for (Element k : p->children)
      if (node(k)) out.push_back(k);
    return out;
  }

  Element parent(Element e) const override {
    const Node* n = node(e);
    return n ? n->parent : kNoElement;
  }

  Element slot_child(Element slot) const override {
    const Node* n = node(slot);
    if (!n) return kNoElement;
    // The first child that is still alive is the slot's child; children whose widget Qt has
    // deleted are skipped.
    for (Element k : n->children)
      if (node(k)) return k;
    return kNoElement;
  }

  void set_slot_child(Element slot, Element child) override {
    Node* s = node(slot);
    if (!s) return;
    const std::vector<Element> kids = s->children;
    // Whatever else the slot held is detached and lives on, so a caller can swap panels and put
    // the first one back later. A child already in place is not touched, and kNoElement leaves the
    // slot empty.
    for (Element k : kids)
      if (k != child) detach(k);
    if (child && slot_child(slot) != child) append(slot, child);
  }

  void set_flyout(Element button, Element fly) override {
    Node* b = node(button);
    Node* f = node(fly);
    if (!b) return;
    // The button owns its flyout, so a replaced flyout is destroyed with its items, not just
    // detached. Setting the same flyout again keeps it.
    if (b->flyout && b->flyout != fly) destroy(b->flyout);
    b = node(button);
    b->flyout = f ? fly : kNoElement;
    if (!f) return;
    f->owner = button;
    // A flyout is a window of its own, so the button's window is remembered for window_of to fall
    // back on.
    f->window = window_of(button);
    auto* menu = qobject_cast<QMenu*>(f->object.data());
    if (QAction* a = action(button)) {
      if (menu) a->setMenu(menu);
      // Works only if the action already stands on a bar. If the flyout is set before that,
      // style_bar_button sets the popup mode when append makes the button.
      if (auto* bar = qobject_cast<QToolBar*>(object_of(b->parent)))
        if (auto* tb = qobject_cast<QToolButton*>(bar->widgetForAction(a))) tb->setPopupMode(QToolButton::InstantPopup);
    } else if (auto* tb = qobject_cast<QToolButton*>(widget(button))) {
      if (menu) {
        // The window flags are passed on because setParent without them would turn the menu into
        // an ordinary widget inside the button. With the button as parent, the accessibility code
        // can find the menu.
        menu->setParent(tb, menu->windowFlags());
        tb->setMenu(menu);
        tb->setPopupMode(QToolButton::InstantPopup);
        // The glyph says what the button opens; no second arrow.
        tb->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{image:none;width:0px;}"));
      } else if (auto* pop = dynamic_cast<PopoverFrame*>(f->object.data())) {
        // The flags are kept here too, so the frame remains a pop-up. Nothing in the button opens
        // it by itself; the click connection made in wire does.
        pop->setParent(tb, pop->windowFlags());
      }
    }
  }

  Element flyout(Element button) const override {
    const Node* n = node(button);
    return n && node(n->flyout) ? n->flyout : kNoElement;
  }

  void set_content(Element owner_e, Element content_e) override {
    Node* o = node(owner_e);
    Node* c = node(content_e);
    if (!o) return;
    // The old content is destroyed before the new one is linked. Passing the content already there
    // spares it: it is detached below and put back. Passing kNoElement only removes.
    if (o->content && o->content != content_e) destroy(o->content);
    o = node(owner_e);
    o->content = kNoElement;
    if (!c) return;
    detach(content_e);
    o = node(owner_e);
    c = node(content_e);
    QWidget* w = widget(content_e);
    if (!w) return;
    if (auto* bar = qobject_cast<QToolBar*>(o->object.data())) {
      QAction* first = bar->actions().isEmpty() ? nullptr : bar->actions().front();
      if (o->content_action) first = nullptr;
      // Both branches below place the content before the bar's first action, so it stands at the
      // front; on an empty bar the null position simply appends it.
      auto* wa = new QWidgetAction(bar);
      wa->setDefaultWidget(w);
      if (first)
        bar->insertAction(first, wa);
      else
        bar->insertAction(bar->actions().isEmpty() ? nullptr : bar->actions().front(), wa);
      o->content_action = wa;
    } else if (auto* pop = dynamic_cast<PopoverFrame*>(o->object.data())) {
      pop->layout()->addWidget(w);
    } else if (auto* b = qobject_cast<QAbstractButton*>(o->object.data())) {
      // A button showing other content: the content fills it and lets the clicks through.
      if (!b->layout()) {
        auto* l = new QHBoxLayout(b);
        l->setContentsMargins(6, 0, 6, 0);
      }
      w->setAttribute(Qt::WA_TransparentForMouseEvents);
      b->layout()->addWidget(w);
      w->show();
    } else if (QWidget* ow = widget(owner_e); ow && ow->layout()) {
      ow->layout()->addWidget(w);
    }
    o->content = content_e;
    // Only parent is set, not the owner's children: the content is reached through content(), and
    // children() does not list it for a bar, a button or a popover.
    c->parent = owner_e;
  }

  Element content(Element owner_e) const override {
    const Node* n = node(owner_e);
    return n && node(n->content) ? n->content : kNoElement;
  }

  // -- Properties
  void set_string(Element e, Prop p, const std::string& v) override {
    Node* n = node(e);
    if (!n) return;
    if (n->kind == ElementKind::selector_item) {
      SelectorItem& it = n->item;
      if (p == Prop::text) it.text = v;
      else if (p == Prop::name) it.name = v;
      else if (p == Prop::icon_glyph) it.glyph = v;
      else n->strings[p] = v;
      refresh_item(e);
      return;
    }
    QObject* o = n->object.data();
    if (QAction* a = qobject_cast<QAction*>(o)) {
      switch (p) {
        case Prop::label:
        case Prop::text:
          a->setText(action_text(v));
          // Label and text are one thing for an action, and both are recorded under label.
          n->strings[Prop::label] = v;
          break;
        case Prop::tooltip:
          a->setToolTip(q(v));
          // Recorded as well as set, because QAction answers with its own text when it has no
          // tooltip; get_string uses the record to tell the two apart.
          n->strings[p] = v;
          if (QWidget* b = shown_widget(e)) apply_widget_string(b, p, v);
          break;
        case Prop::icon_glyph:
          n->strings[p] = v;
          a->setIcon(action_icon(e, *n));
          break;
        case Prop::group_name:
          n->strings[p] = v;
          if (n->parent) join_group(n->parent, e);
          break;
        default:
          n->strings[p] = v;
          if (QWidget* b = shown_widget(e)) apply_widget_string(b, p, v);
          break;
      }
      return;
    }
    QWidget* w = qobject_cast<QWidget*>(o);
    if (!w) return;
    switch (p) {
      case Prop::text:
        if (auto* le = qobject_cast<QLineEdit*>(w)) {
          le->setText(q(v));
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
          l->setText(q(v));
          fit_wrapped(l);
          // Only a label flagged as a live region is announced when its text changes, and only
          // while an assistive tool is listening, so ordinary label updates cost nothing extra.
          if (n->flags[Prop::live_polite] && QAccessible::isActive()) {
            QAccessibleEvent ev(l, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&ev);
          }
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
          b->setText(action_text(v));
        } else {
          n->strings[p] = v;
        }
        break;
      case Prop::label:
        // An empty label turns a tool button to icon only, and a later label brings the text back
        // beside the icon.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
          b->setText(action_text(v));
          if (auto* tb = qobject_cast<QToolButton*>(b))
            tb->setToolButtonStyle(v.empty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        }
        n->strings[p] = v;
        break;
      case Prop::icon_glyph:
        n->strings[p] = v;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
          b->setIcon(glyph_icon(v, icon_size(e), std::uint32_t(n->numbers[Prop::icon_foreground])));
          const double s = icon_size(e);
          b->setIconSize(QSize(int(s + 0.5), int(s + 0.5)));
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
          // A text block with a glyph is an icon on its own.
          const int s = int(icon_size(e) + 0.5);
          l->setPixmap(glyph_icon(v, icon_size(e), std::uint32_t(n->numbers[Prop::icon_foreground]))
                           .pixmap(QSize(s, s), l->devicePixelRatioF()));
        }
        break;
      default:
        n->strings[p] = v;
        apply_widget_string(w, p, v);
        break;
    }
  }

  std::string get_string(Element e, Prop p) const override {
    const Node* n = node(e);
    if (!n) return {};
    if (n->kind == ElementKind::selector_item) {
      if (p == Prop::text) return n->item.text;
      if (p == Prop::name) return n->item.name;
      if (p == Prop::icon_glyph) return n->item.glyph;
      auto it = n->strings.find(p);
      return it == n->strings.end() ? std::string() : it->second;
    }
    // What the toolkit can answer is read from the widget or action, so typed text is seen at
    // once. The recorded strings serve the remaining properties, and a property that was not set
    // gives an empty string.
    QObject* o = n->object.data();
    if (QAction* a = qobject_cast<QAction*>(o)) {
      if (p == Prop::label || p == Prop::text) return plain_text(a->text());
      if (p == Prop::tooltip) return n->strings.count(Prop::tooltip) ? u8(a->toolTip()) : std::string();
    } else if (QWidget* w = qobject_cast<QWidget*>(o)) {
      switch (p) {
        case Prop::text:
          if (auto* le = qobject_cast<QLineEdit*>(w)) return u8(le->text());
          if (auto* l = qobject_cast<QLabel*>(w)) return u8(l->text());
          if (auto* b = qobject_cast<QAbstractButton*>(w)) return plain_text(b->text());
          break;
        case Prop::label:
          if (auto* b = qobject_cast<QAbstractButton*>(w)) return plain_text(b->text());
          break;
        case Prop::tooltip:
          return u8(w->toolTip());
        case Prop::name:
          return u8(w->accessibleName());
        case Prop::help:
          return u8(w->accessibleDescription());
        case Prop::automation_id:
          return u8(w->objectName());
        default:
          break;
      }
    }
    auto it = n->strings.find(p);
    return it == n->strings.end() ? std::string() : it->second;
  }

  void set_flag(Element e, Prop p, bool v) override {
    Node* n = node(e);
    if (!n) return;
    // Recorded before it is applied, because visible_flag and apply_focus_policy read the record
    // back, and because a bar action may not have its button yet; style_bar_button then replays
    // the flags.
    n->flags[p] = v;
    if (n->kind == ElementKind::selector_item) {
      // Focus and tab-stop settings of the items are the selector's own.
      if (p == Prop::tab_stop || p == Prop::focus_on_click) apply_focus_policy(widget(n->parent), e);
      return;
    }
    QObject* o = n->object.data();
    if (QAction* a = qobject_cast<QAction*>(o)) {
      switch (p) {
        case Prop::enabled: a->setEnabled(v); break;
        case Prop::checked: a->setChecked(v); break;
        case Prop::visible: a->setVisible(v); break;
        default:
          if (QWidget* b = shown_widget(e)) apply_widget_flag(e, b, p, v);
          break;
      }
      return;
    }
    if (QWidget* w = qobject_cast<QWidget*>(o)) apply_widget_flag(e, w, p, v);
  }

  bool get_flag(Element e, Prop p) const override {
    const Node* n = node(e);
    // An unknown element, or one whose flag was not set, counts as enabled and visible; other
    // flags default to false.
    const bool fallback = p == Prop::enabled || p == Prop::visible;
    if (!n) return fallback;
    QObject* o = n->object.data();
    if (QAction* a = qobject_cast<QAction*>(o)) {
      if (p == Prop::enabled) return a->isEnabled();
      if (p == Prop::checked) return a->isChecked();
      if (p == Prop::visible) return a->isVisible();
    } else if (QWidget* w = qobject_cast<QWidget*>(o)) {
      // Asks whether this widget itself was disabled. isEnabled would also say no when only a
      // parent is disabled.
      if (p == Prop::enabled) return !w->testAttribute(Qt::WA_ForceDisabled);
      // Gives the wish, not the state on the screen: isVisible would be false for every widget in
      // a window that is not shown.
      if (p == Prop::visible) return visible_flag(e);
      if (p == Prop::checked)
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->isChecked();
      if (p == Prop::tab_stop) return w->focusPolicy() & Qt::TabFocus;
    }
    auto it = n->flags.find(p);
    return it == n->flags.end() ? fallback : it->second;
  }

  void set_number(Element e, Prop p, double v) override {
    Node* n = node(e);
    if (!n) return;
    n->numbers[p] = v;
    if (n->kind == ElementKind::selector_item) {
      if (p == Prop::indicator_width) n->item.indicator = v;
      if (p == Prop::icon_size) n->item.icon_size = v;
      if (p == Prop::icon_foreground) n->item.icon_colour = std::uint32_t(v);
      if (p == Prop::tab_index)
        if (QWidget* bar = widget(n->parent)) set_tab_index(bar, v);
      refresh_item(e);
      return;
    }
    QObject* o = n->object.data();
    if (QAction* a = qobject_cast<QAction*>(o)) {
      if (p == Prop::icon_foreground || p == Prop::icon_size) {
        a->setIcon(action_icon(e, *n));
        return;
      }
      if (QWidget* b = shown_widget(e)) apply_widget_number(e, b, p, v);
      return;
    }
    if (QWidget* w = qobject_cast<QWidget*>(o)) apply_widget_number(e, w, p, v);
  }

  void set_brush(Element e, Prop p, const std::string& key) override {
    Node* n = node(e);
    if (!n) return;
    n->brushes[p] = key;
    // The brush becomes a plain colour now and goes through set_number like any other. The key
    // recorded above lets retheme resolve it again.
    set_number(e, p, double(brush_argb(key.c_str())));
  }

  // After a change between dark and light: colours given by brush take the new theme's, and
  // those left to the toolkit (0) the new palette's, which a widget's own palette and icons
  // made for the old ink would otherwise keep. Style sheets are applied again, so that the
  // widgets they style take the new palette too.
  void retheme() {
    // The element numbers are copied first, because node() may erase dead entries, which must not
    // happen while nodes_ itself is being walked.
    std::vector<Element> all;
    all.reserve(nodes_.size());
    for (const auto& [e, n] : nodes_) all.push_back(e);
    for (Element e : all) {
      Node* n = node(e);
      if (!n) continue;
      // Only the numbers are renewed here. They reach the widgets further down, when all colours
      // of the element are up to date, which matters for the style sheet built from several of
      // them.
      for (const auto& [p, key] : n->brushes) n->numbers[p] = double(brush_argb(key.c_str()));
      if (n->kind == ElementKind::selector_item) {
        if (n->brushes.count(Prop::icon_foreground)) n->item.icon_colour = std::uint32_t(n->numbers[Prop::icon_foreground]);
        refresh_item(e);
        continue;
      }
      const auto number = [n](Prop p) {
        const auto it = n->numbers.find(p);
        return it == n->numbers.end() ? 0.0 : it->second;
      };
      const bool has_glyph = n->strings.count(Prop::icon_glyph) && !n->strings[Prop::icon_glyph].empty();
      QObject* o = n->object.data();
      if (QAction* a = qobject_cast<QAction*>(o)) {
        if (has_glyph) a->setIcon(action_icon(e, *n));
        if (QWidget* b = shown_widget(e)) restyle(e, *n, b);
        continue;
      }
      QWidget* w = qobject_cast<QWidget*>(o);
      if (!w) continue;
      restyle(e, *n, w);
      if (has_glyph) apply_widget_number(e, w, Prop::icon_foreground, number(Prop::icon_foreground));
    }
  }

  void restyle(Element e, const Node& n, QWidget* w) {
    const auto has = [&n](Prop p) { return n.numbers.count(p) != 0; };
    if (has(Prop::foreground)) apply_widget_number(e, w, Prop::foreground, n.numbers.at(Prop::foreground));
    // One call is enough for all the checked colours: apply_widget_number builds the style sheet
    // from the recorded fill, hover and ink, not from the value passed in.
    if (has(Prop::checked_fill) || has(Prop::checked_ink))
      apply_widget_number(e, w, Prop::checked_fill, has(Prop::checked_fill) ? n.numbers.at(Prop::checked_fill) : 0.0);
    else if (!w->styleSheet().isEmpty())
      w->setStyleSheet(w->styleSheet());
  }

  double get_number(Element e, Prop p) const override {
    const Node* n = node(e);
    if (!n) return 0;
    auto it = n->numbers.find(p);
    return it == n->numbers.end() ? 0 : it->second;
  }

  int selected_index(Element selector) const override {
    auto* bar = qobject_cast<QTabBar*>(object_of(selector));
    return bar ? bar->currentIndex() : -1;
  }

  void select_index(Element selector, int index) override {
    auto* bar = qobject_cast<QTabBar*>(object_of(selector));
    if (!bar) return;
    // An index outside the bar is treated as -1, meaning no section.
    if (index < 0 || index >= bar->count()) index = -1;
    if (bar->currentIndex() == index) return;
    bar->setCurrentIndex(index);  // raises selection_changed through currentChanged
  }

  void on(Element e, ElementEvent event, ElementHandler handler) override {
    Node* n = node(e);
    if (!n) return;
    if (handler)
      n->handlers[event] = std::move(handler);
    else
      n->handlers.erase(event);
  }

  // -- Geometry and focus

  // Lays out now, deepest first, what a content change left to the next turn of the event loop,
  // so that a row's hint counts its children's new widths, not the ones they had. Only a layout
  // left dirty does any work.
  static void settle_layouts(QWidget* w, int depth = 0) {
    // A cap on the recursion for very deep trees. Children that are windows are skipped, as a
    // button's menu or popover takes no part in the row's width.
    if (depth > 32) return;
    for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!c->isWindow()) settle_layouts(c, depth + 1);
    if (QLayout* l = w->layout()) l->activate();
  }
  double actual_width(Element e) const override { return extent(e).width(); }
  double natural_width(Element e) const override {
    // What the widget asks for, also when a narrow row squeezes it, it is hidden, or its
    // geometry still holds what it was before its content changed.
    const double laid_out = actual_width(e);
    auto* w = qobject_cast<QWidget*>(object_of(e));
    if (!w) return laid_out;
    if (auto* bar = qobject_cast<QTabBar*>(w)) {
      // A selector not laid out yet has no width the header can trust.
      if (!(laid_out > 0)) return laid_out;
      // The larger of the two, so a bar squeezed by a narrow header still reports the width its
      // tabs ask for.
      return std::max<double>(laid_out, bar->sizeHint().width());
    }
    settle_layouts(w);
    const int hint = w->sizeHint().width();
    // A widget without a usable hint falls back to the width it has now, which is 0 while it is
    // hidden.
    return hint > 0 ? double(hint) : laid_out;
  }
  double actual_height(Element e) const override { return extent(e).height(); }

  PixelRect screen_rect(Element e) const override {
    const QRect r = extent(e);
    QWidget* w = shown_widget(e);
    if (!w || r.isEmpty() || !w->isVisible()) return {};
    const Node* n = node(e);
    QPoint origin = w->mapToGlobal(QPoint(0, 0));
    // A tab has no widget of its own, so the origin is the tab's corner within the bar. Other
    // elements start at their widget's corner.
    if (n && n->kind == ElementKind::selector_item) origin = w->mapToGlobal(r.topLeft());
    // Qt measures in device-independent pixels, while the result is in physical ones. At a ratio
    // of 1.5, an origin of 100 and a width of 80 give left 150 and right 150 + 120 = 270.
    const double s = w->devicePixelRatioF() > 0 ? w->devicePixelRatioF() : 1.0;
    const int left = int(std::lround(origin.x() * s)), top = int(std::lround(origin.y() * s));
    return PixelRect{left, top, left + int(std::lround(r.width() * s)), top + int(std::lround(r.height() * s))};
  }

  bool has_focus(Element e) const override {
    QWidget* w = shown_widget(e);
    return w && w->hasFocus();
  }

  void focus(Element e) override {
    if (QWidget* w = shown_widget(e)) w->setFocus(Qt::OtherFocusReason);
  }

  void select_all(Element e) override {
    if (auto* le = qobject_cast<QLineEdit*>(widget(e))) {
      le->selectAll();
      // A mouse press that gave the focus places the cursor after this; select again once it did.
      QPointer<QLineEdit> guard(le);
      QTimer::singleShot(0, le, [guard] {
        if (guard && guard->hasFocus()) guard->selectAll();
      });
    }
  }

  void open_flyout(Element button) override {
    const Element f = flyout(button);
    QObject* o = object_of(f);
    QWidget* anchor = shown_widget(button);
    if (!o || !anchor) return;
    if (auto* menu = qobject_cast<QMenu*>(o)) {
      menu->popup(place_below(anchor, menu->sizeHint()));
    } else if (auto* pop = dynamic_cast<PopoverFrame*>(o)) {
      open_popover(f, pop, anchor);
    }
  }

  void open_flyout_at(Element f, int screen_x, int screen_y, Element owner) override {
    auto* menu = qobject_cast<QMenu*>(object_of(f));
    if (!menu) return;
    // Owned by the element it opens from, which then lists it to the accessibility bridge.
    if (QWidget* anchor = shown_widget(owner); anchor && menu->parentWidget() != anchor)
      menu->setParent(anchor, menu->windowFlags());
    const QPoint logical(screen_x, screen_y);
    QScreen* screen = QGuiApplication::screenAt(logical);
    const double ratio = screen ? screen->devicePixelRatio() : qApp->devicePixelRatio();
    // popup takes device-independent pixels, so the point is divided by the screen's ratio: an x
    // of 300 at a ratio of 1.5 opens the menu at 200.
    menu->popup(QPoint(int(std::lround(screen_x / ratio)), int(std::lround(screen_y / ratio))));
  }

  void close_flyout(Element f) override {
    // Hiding is all it takes: the event filter reports closed for a menu and on_hide does so for a
    // popover, as when the user dismisses them.
    if (auto* w = qobject_cast<QWidget*>(object_of(f))) w->hide();
  }

  bool flyout_open(Element f) const override {
    auto* w = qobject_cast<QWidget*>(object_of(f));
    return w && w->isVisible();
  }

  // -- Events from the toolkit
  bool fire(Element e, ElementEvent event, int key = 0) {
    // The one road from toolkit events to handlers. The result is the handler's own and false when
    // there is no element or handler; the key press in eventFilter uses it to decide whether the
    // field still gets the key.
    Node* n = node(e);
    if (!n) return false;
    auto it = n->handlers.find(event);
    if (it == n->handlers.end() || !it->second) return false;
    ElementHandler h = it->second;  // the handler may replace itself or destroy the element
    ElementEventArgs args;
    args.event = event;
    args.source = e;
    args.key = key;
    const WindowId id = window_of(e);
    if (id != kNoWindow && window_exists(id)) {
      WindowScope scope(id);
      return h(args);
    }
    return h(args);
  }

  bool eventFilter(QObject* watched, QEvent* ev) override {
    // False lets the event go on to the widget. True is returned in two cases only: a key that a
    // text field's handler took, and the paint of a selector, which is done completely here.
    const Element e = element_of(watched);
    if (!e) return false;
    const Node* n = node(e);
    if (!n) return false;
    switch (ev->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut: {
        // The window losing the activation, or a pop-up taking the keys for a moment, moves no
        // focus within the window.
        const Qt::FocusReason why = static_cast<QFocusEvent*>(ev)->reason();
        if (why == Qt::ActiveWindowFocusReason || why == Qt::PopupFocusReason) break;
        fire(e, ev->type() == QEvent::FocusIn ? ElementEvent::got_focus : ElementEvent::lost_focus);
        break;
      }
      case QEvent::KeyPress:
        if (n->kind == ElementKind::text_field) {
          auto* k = static_cast<QKeyEvent*>(ev);
          // Keys without a code (0) are not reported and go straight to the field. For the others
          // the handler is asked first, and the field sees the key only if the handler declines
          // it.
          const int vk = vk_from_qt_key(k->key(), k->modifiers());
          if (vk && fire(e, ElementEvent::key, vk)) return true;
        }
        break;
      case QEvent::ShortcutOverride:
        // Enter and Escape in a field are the field's, never a shortcut's.
        if (n->kind == ElementKind::text_field) {
          auto* k = static_cast<QKeyEvent*>(ev);
          if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape) ev->accept();
        }
        break;
      case QEvent::Show:
        // The filter sees the event before the menu itself does, so opened waits for the next turn
        // of the event loop, when the menu is really up.
        if (n->kind == ElementKind::flyout) QTimer::singleShot(0, this, [this, e] { fire(e, ElementEvent::opened); });
        break;
      case QEvent::Hide:
        if (n->kind == ElementKind::flyout) fire(e, ElementEvent::closed);
        break;
      case QEvent::Resize:
        if (n->kind == ElementKind::selector) {
          // The filter runs before the bar handles its own resize, so the tabs' rectangles are
          // still the old ones; one turn later they can be compared.
          QTimer::singleShot(0, this, [this, e] { check_item_sizes(e); });
        } else {
          fire(e, ElementEvent::resized);
        }
        break;
      case QEvent::LayoutRequest:
        if (n->kind == ElementKind::selector) QTimer::singleShot(0, this, [this, e] { check_item_sizes(e); });
        if (n->kind == ElementKind::panel) fire(e, ElementEvent::content_changed);
        break;
      case QEvent::Paint:
        // The bar's event function is called directly instead of sending the event again, which
        // would come back into this filter without end. The call goes through QObject, where that
        // function is public.
        if (n->kind == ElementKind::selector) {
          // The tabs first, then the mark under the chosen one.
          static_cast<QObject*>(watched)->event(ev);
          paint_indicator(e, static_cast<QTabBar*>(watched));
          // The bar has already painted itself; letting the event through would draw the tabs
          // again over the mark.
          return true;
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  std::unordered_map<Element, Node> nodes_;
  // Numbers are handed out once and not used again, so an element kept by a caller after its
  // destruction finds nothing instead of finding a newer element.
  Element next_ = 1;
  std::set<WindowId> tab_order_windows_;
  bool tab_order_queued_ = false;
  // Parent of the actions that stand on no bar or menu: those just created and those detached.
  QPointer<QObject> holder_;

  QObject* holder() {
    if (!holder_) holder_ = new QObject;
    return holder_.data();
  }

  double icon_size(Element e) const {
    // Without a size, or with one of 0 or less, icons are 16 pixels.
    const double s = get_number(e, Prop::icon_size);
    return s > 0 ? s : 16;
  }

  // A menu's toggle or choice shows no icon: the style draws an icon in place of the check box or
  // the dot, so the item would look the same on and off (a check-mark glyph, ticked while off).
  QIcon action_icon(Element e, const Node& n) const {
    if (n.kind == ElementKind::flyout_toggle || n.kind == ElementKind::flyout_radio) return QIcon();
    const auto glyph = n.strings.find(Prop::icon_glyph);
    const auto ink = n.numbers.find(Prop::icon_foreground);
    return glyph_icon(glyph == n.strings.end() ? std::string() : glyph->second, icon_size(e),
                      ink == n.numbers.end() ? 0u : std::uint32_t(ink->second));
  }

  bool visible_flag(Element e) const {
    const Node* n = node(e);
    if (!n) return true;
    // A flag set by a caller decides. Without one, a widget counts as visible unless it was hidden
    // inside a parent: a widget without a parent is hidden only because it has not been placed
    // yet.
    auto it = n->flags.find(Prop::visible);
    if (it != n->flags.end()) return it->second;
    QWidget* w = widget(e);
    return !w || !w->isHidden() || !w->parentWidget();
  }

  void adopt_children(Element e) {
    QWidget* w = widget(e);
    Node* n = node(e);
    if (!w || !n || !w->layout()) return;
    // One level only: the children found are adopted, but their own children are not. The search
    // for ce keeps repeated calls from listing a widget twice.
    for (int i = 0; i < w->layout()->count(); ++i)
      if (QWidget* c = w->layout()->itemAt(i)->widget()) {
        const Element ce = adopt(c, kind_of_widget(c));
        if (Node* cn = node(ce); cn && std::find(n->children.begin(), n->children.end(), ce) == n->children.end()) {
          cn->parent = e;
          n = node(e);
          n->children.push_back(ce);
        }
      }
  }

  void wire(Element e) {
    // Connects the object's signals once, when it is adopted. The lambdas capture the element's
    // number, not its node, so a signal that arrives after the element is gone finds nothing in
    // fire.
    Node* n = node(e);
    QObject* o = n->object.data();
    switch (n->kind) {
      case ElementKind::selector: {
        auto* bar = static_cast<QTabBar*>(o);
        bar->installEventFilter(this);
        bar->setExpanding(false);
        bar->setDrawBase(false);
        connect(bar, &QTabBar::currentChanged, this, [this, e](int) { fire(e, ElementEvent::selection_changed); });
        break;
      }
      case ElementKind::command_bar: {
        auto* bar = static_cast<QToolBar*>(o);
        bar->setIconSize(QSize(16, 16));
        bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        bar->installEventFilter(this);
        break;
      }
      case ElementKind::bar_button:
      case ElementKind::bar_toggle:
      case ElementKind::flyout_item:
      case ElementKind::flyout_toggle:
      case ElementKind::flyout_radio: {
        auto* a = static_cast<QAction*>(o);
        // toggled also comes when set_flag changes the check mark from code, so checked and
        // unchecked handlers run then too; triggered comes from activating the action, not from
        // setChecked.
        connect(a, &QAction::toggled, this, [this, e](bool on) {
          fire(e, on ? ElementEvent::checked : ElementEvent::unchecked);
        });
        connect(a, &QAction::triggered, this, [this, e] {
          const Node* n = node(e);
          if (n && n->flyout) return;  // a button with a menu only opens it
          fire(e, ElementEvent::click);
        });
        break;
      }
      case ElementKind::button: {
        auto* b = static_cast<QAbstractButton*>(o);
        connect(b, &QAbstractButton::clicked, this, [this, e] {
          const Node* n = node(e);
          if (!n) return;
          // A button with a popover opens it and raises no click event; the handlers see the
          // popover's opening and opened instead.
          if (n->flyout && dynamic_cast<PopoverFrame*>(object_of(n->flyout))) {
            open_flyout(e);
            return;
          }
          fire(e, ElementEvent::click);
        });
        break;
      }
      case ElementKind::text_field: {
        auto* f = static_cast<QLineEdit*>(o);
        f->installEventFilter(this);
        // textEdited reports only what the user changes. Text set through set_string raises no
        // text_changed, so a handler that writes the field does not call itself.
        connect(f, &QLineEdit::textEdited, this, [this, e](const QString&) { fire(e, ElementEvent::text_changed); });
        break;
      }
      case ElementKind::flyout: {
        auto* m = static_cast<QMenu*>(o);
        m->installEventFilter(this);
        connect(m, &QMenu::aboutToShow, this, [this, e] { fire(e, ElementEvent::opening); });
        break;
      }
      case ElementKind::popover: {
        auto* pop = static_cast<PopoverFrame*>(o);
        pop->on_hide = [this, e] { fire(e, ElementEvent::closed); };
        break;
      }
      default:
        if (auto* w = qobject_cast<QWidget*>(o)) w->installEventFilter(this);
        break;
    }
  }

  // Takes a child out of its parent without destroying it.
  void detach(Element child) {
    Node* c = node(child);
    if (!c || !c->parent) return;
    const Element pe = c->parent;
    Node* p = node(pe);
    // The link upwards is cut first, so even when the parent's node is already gone the child ends
    // up free and can be appended elsewhere.
    c->parent = kNoElement;
    if (!p) return;
    p->children.erase(std::remove(p->children.begin(), p->children.end(), child), p->children.end());
    if (p->content == child) {
      p->content = kNoElement;
      if (p->content_action) {
        // The widget action owns its default widget and would delete it along with itself, so the
        // widget is taken back before the action goes.
        p->content_action->releaseWidget(widget(child));
        delete p->content_action.data();
      }
    }
    QObject* po = p->object.data();
    if (QAction* a = action(child)) {
      if (auto* w = qobject_cast<QWidget*>(po)) w->removeAction(a);
      // Back to the holder, because the action would otherwise be deleted together with its old
      // bar or menu although the element is still in use.
      a->setParent(holder());
      if (c->group) c->group->removeAction(a);
      return;
    }
    if (QWidget* w = widget(child)) {
      if (QWidget* pw = qobject_cast<QWidget*>(po); pw && pw->layout()) pw->layout()->removeWidget(w);
      // A widget without a parent is a window of its own, so it is hidden before it is cut loose
      // and does not appear on the screen by itself.
      w->hide();
      w->setParent(nullptr);
    }
  }

  void destroy(Element e) {
    Node* n = node(e);
    if (!n) {
      nodes_.erase(e);
      return;
    }
    // The links are copied before anything is taken apart, since detach and the recursive calls
    // change the nodes. The element leaves its parent first; then its children, its flyout and its
    // content go, and last its own object.
    const std::vector<Element> kids = n->children;
    const Element fly = n->flyout, content = n->content;
    detach(e);
    for (Element k : kids) destroy(k);
    if (fly) destroy(fly);
    if (content) destroy(content);
    n = node(e);
    if (!n) return;
    QPointer<QObject> o = n->object;
    // The node goes now although the object is deleted later. With the property cleared too,
    // events that still reach the object in between match no element and run no handler.
    nodes_.erase(e);
    if (o) {
      o->setProperty(kElementProperty, QVariant());
      // Later: the event being handled may be this element's own (a click that rebuilt its row).
      if (auto* w = qobject_cast<QWidget*>(o.data())) w->hide();
      o->deleteLater();
    }
  }

  void join_group(Element menu_e, Element item_e) {
    Node* item = node(item_e);
    auto* menu = qobject_cast<QMenu*>(object_of(menu_e));
    QAction* a = action(item_e);
    if (!item || !menu || !a) return;
    // Radio items belong together by group name within one menu, and items without a name share
    // the group with the empty name. The group is a child of the menu, so equal names in two menus
    // do not meet.
    const QString name = q(item->strings[Prop::group_name]);
    QActionGroup* group = nullptr;
    for (QActionGroup* g : menu->findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly))
      if (g->objectName() == name) group = g;
    if (!group) {
      group = new QActionGroup(menu);
      group->setObjectName(name);
      // At most one item is checked, and the checked one may be switched off again, so a group can
      // also stand with no choice.
      group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    }
    if (item->group && item->group != group) item->group->removeAction(a);
    group->addAction(a);
    item->group = group;
  }

  void apply_item(QTabBar* bar, int index, const SelectorItem& item) {
    if (index < 0 || index >= bar->count()) return;
    bar->setTabText(index, action_text(item.text));
    bar->setTabIcon(index, glyph_icon(item.glyph, item.icon_size, item.icon_colour));
    // Screen readers get the item's name, or its text when no name was set.
    bar->setAccessibleTabName(index, q(item.name.empty() ? item.text : item.name));
    // A section showing its icon only says its name under the pointer.
    bar->setTabToolTip(index, item.text.empty() ? q(item.name) : QString());
  }

  void refresh_item(Element e) {
    Node* n = node(e);
    // An item not yet in a selector has no tab to refresh; append applies its collected values.
    if (!n || !n->parent) return;
    auto* bar = qobject_cast<QTabBar*>(object_of(n->parent));
    const Node* p = node(n->parent);
    if (!bar || !p) return;
    const auto at = std::find(p->children.begin(), p->children.end(), e);
    if (at == p->children.end()) return;
    apply_item(bar, int(at - p->children.begin()), n->item);
    bar->update();
  }

  int item_index(Element e) const {
    const Node* n = node(e);
    if (!n || !n->parent) return -1;
    const Node* p = node(n->parent);
    if (!p) return -1;
    const auto at = std::find(p->children.begin(), p->children.end(), e);
    return at == p->children.end() ? -1 : int(at - p->children.begin());
  }

  void check_item_sizes(Element selector) {
    const Node* p = node(selector);
    if (!p) return;
    // The tab bar sends no event for a single tab, so each width is compared with the one seen
    // last and only tabs that changed report resized. The list is copied because a handler may
    // alter it.
    for (Element k : std::vector<Element>(p->children)) {
      Node* n = node(k);
      if (!n) continue;
      const double w = actual_width(k);
      if (w != n->item.last_width) {
        n->item.last_width = w;
        fire(k, ElementEvent::resized);
      }
    }
  }

  void paint_indicator(Element selector, QTabBar* bar) {
    const Node* p = node(selector);
    const int index = bar->currentIndex();
    if (!p || index < 0 || index >= int(p->children.size())) return;
    const Node* item = node(p->children[size_t(index)]);
    if (!item) return;
    const QRect r = bar->tabRect(index);
    // Never thinner than 1 pixel, even when the indicator width was set to 0.
    const int w = int(std::lround(std::max(item->item.indicator, 1.0)));
    QPainter painter(bar);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme_qcolor("AccentFillColorDefaultBrush", kAccentBase));
    // The mark is centred under the tab. With the centre at x = 50 and a width of 16 it begins at
    // 50 - 8 + 0.5 = 42.5 and ends at 58.5, 3 pixels high at the lower edge.
    painter.drawRoundedRect(QRectF(r.center().x() - w / 2.0 + 0.5, r.bottom() - 2.5, w, 3), 1.5, 1.5);
  }

  QRect extent(Element e) const {
    const Node* n = node(e);
    QWidget* w = shown_widget(e);
    // Anything not on the screen has an empty extent, which is why actual_width and actual_height
    // are 0 for it and screen_rect is empty.
    if (!n || !w || !w->isVisible()) return QRect();
    if (n->kind == ElementKind::selector_item) {
      const int i = item_index(e);
      auto* bar = qobject_cast<QTabBar*>(w);
      return bar && i >= 0 && i < bar->count() ? bar->tabRect(i) : QRect();
    }
    return QRect(0, 0, w->width(), w->height());
  }

  void style_bar_button(Element e, QWidget* b) {
    Node* n = node(e);
    if (!n) return;
    if (auto* tb = qobject_cast<QToolButton*>(b)) {
      tb->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      if (n->flyout) tb->setPopupMode(QToolButton::InstantPopup);
    }
    // Plays back everything recorded while the action had no button. The maps hold the latest
    // value of each property, so the order in which callers set them does not matter.
    for (const auto& [p, v] : n->strings) apply_widget_string(b, p, v);
    for (const auto& [p, v] : n->flags) apply_widget_flag(e, b, p, v);
    for (const auto& [p, v] : n->numbers) apply_widget_number(e, b, p, v);
    // As for the panels' own buttons, a bar button stays out of the focus unless a tab_stop flag
    // was recorded.
    if (!n->flags.count(Prop::tab_stop)) b->setFocusPolicy(Qt::NoFocus);
    queue_tab_order();
  }

  void apply_widget_string(QWidget* w, Prop p, const std::string& v) {
    switch (p) {
      case Prop::tooltip: w->setToolTip(q(v)); break;
      case Prop::name: w->setAccessibleName(q(v)); break;
      case Prop::help: w->setAccessibleDescription(q(v)); break;
      case Prop::automation_id: w->setObjectName(q(v)); break;
      case Prop::placeholder:
        if (auto* le = qobject_cast<QLineEdit*>(w)) le->setPlaceholderText(q(v));
        break;
      default: break;
    }
  }

  void apply_focus_policy(QWidget* w, Element e) {
    if (!w) return;
    const Node* n = node(e);
    if (!n) return;
    auto stop = n->flags.find(Prop::tab_stop);
    auto click = n->flags.find(Prop::focus_on_click);
    // A flag that was not set keeps the widget's present behaviour. With tab_stop true and
    // focus_on_click not set, a button that took no focus becomes reachable by Tab but still
    // ignores it on a click.
    const bool tab = stop != n->flags.end() ? stop->second : (w->focusPolicy() & Qt::TabFocus);
    const bool on_click = click != n->flags.end() ? click->second : (w->focusPolicy() & Qt::ClickFocus);
    w->setFocusPolicy(tab && on_click ? Qt::StrongFocus : tab ? Qt::TabFocus : on_click ? Qt::ClickFocus : Qt::NoFocus);
    queue_tab_order();
  }

  void apply_widget_flag(Element e, QWidget* w, Prop p, bool v) {
    switch (p) {
      case Prop::enabled: w->setEnabled(v); break;
      case Prop::visible:
        // Showing a widget that has no parent would open it as a window of its own. The flag is
        // already recorded, and append applies it once the widget is placed.
        if (w->parentWidget()) w->setVisible(v);
        break;
      case Prop::checked:
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
          // Comes first because a button that is not checkable ignores setChecked.
          b->setCheckable(true);
          b->setChecked(v);
        }
        break;
      case Prop::tab_stop:
      case Prop::focus_on_click:
        apply_focus_policy(w, e);
        break;
      case Prop::vertical:
        if (auto* box = qobject_cast<QBoxLayout*>(w->layout()))
          box->setDirection(v ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        break;
      case Prop::semibold: {
        QFont f = w->font();
        f.setWeight(v ? QFont::DemiBold : QFont::Normal);
        w->setFont(f);
        break;
      }
      case Prop::wrap:
        if (auto* l = qobject_cast<QLabel*>(w)) {
          l->setWordWrap(v);
          fit_wrapped(l);
        }
        break;
      case Prop::ellipsis:
        if (auto* l = dynamic_cast<ElementLabel*>(w)) {
          l->elide = v;
          // The label's minimum size depends on elide, so the layout has to ask for it again; the
          // repaint alone would keep the old width.
          l->updateGeometry();
          l->update();
        }
        break;
      case Prop::align_right:
        if (auto* le = qobject_cast<QLineEdit*>(w)) le->setAlignment(v ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
        break;
      case Prop::dynamic_overflow:
        break;  // a tool bar always moves what does not fit to its extension menu
      case Prop::live_polite:
        w->setProperty("velo_live", v ? 1 : 0);  // the window walk reports live regions
        break;
      default:
        break;
    }
  }

  void set_tab_index(QWidget* w, double v) {
    // Only stored here; the chain itself is put together later, in one go for the whole batch.
    w->setProperty(kTabIndexProperty, v);
    queue_tab_order();
  }

  void apply_widget_number(Element e, QWidget* w, Prop p, double v) {
    const int px = int(std::lround(v));
    switch (p) {
      case Prop::tab_index: set_tab_index(w, v); break;
      case Prop::width:
        // Zero or less gives the width back to the layout. A fixed width sets both bounds, so both
        // are undone.
        if (px > 0) w->setFixedWidth(px);
        else w->setMinimumWidth(0), w->setMaximumWidth(QWIDGETSIZE_MAX);
        break;
      case Prop::height:
        if (px > 0) w->setFixedHeight(px);
        break;
      case Prop::min_width:
        w->setMinimumWidth(std::max(0, px));
        // A text given a least width is as wide as its text beyond that, and takes no spare room.
        if (auto* label = qobject_cast<QLabel*>(w))
          label->setSizePolicy(QSizePolicy::Fixed, label->sizePolicy().verticalPolicy());
        break;
      case Prop::max_width:
        w->setMaximumWidth(px > 0 ? px : QWIDGETSIZE_MAX);
        fit_wrapped(qobject_cast<QLabel*>(w));
        break;
      case Prop::font_size: {
        QFont f = w->font();
        // A size of 0 or less leaves the font's size as it is. The wrapped width is worked out
        // anew afterwards because it is measured with the font.
        if (v > 0) f.setPixelSize(std::max(1, px));
        w->setFont(f);
        fit_wrapped(qobject_cast<QLabel*>(w));
        break;
      }
      case Prop::spacing:
        if (auto* box = qobject_cast<QBoxLayout*>(w->layout())) box->setSpacing(std::max(0, px));
        break;
      case Prop::margin_left:
      case Prop::margin_right: {
        QMargins m = w->contentsMargins();
        if (p == Prop::margin_left) m.setLeft(px); else m.setRight(px);
        w->setContentsMargins(m);
        break;
      }
      case Prop::foreground: {
        if (auto* d = dynamic_cast<DividerLine*>(w)) {
          // A value of 0 clears the divider's own colour, and its paint falls back to the palette.
          d->colour = v ? to_qcolor(std::uint32_t(v)) : QColor();
          d->update();
          break;
        }
        QPalette pal = w->palette();
        // For 0 the colour comes from the application's palette, not the widget's, which may still
        // hold the colour set before. Three roles are set because labels, buttons and text fields
        // take their ink from different ones.
        const QColor c = v ? to_qcolor(std::uint32_t(v)) : QApplication::palette().color(QPalette::WindowText);
        pal.setColor(QPalette::WindowText, c);
        pal.setColor(QPalette::ButtonText, c);
        pal.setColor(QPalette::Text, c);
        w->setPalette(pal);
        break;
      }
      case Prop::checked_fill:
      case Prop::checked_fill_hover:
      case Prop::checked_ink: {
        const auto colour = [&](Prop which) {
          // Read from the record, which set_number updates before calling here, so the new value
          // is among them. A colour of 0 gives an empty string and leaves its rule out.
          const std::uint32_t argb = std::uint32_t(get_number(e, which));
          return argb ? to_qcolor(argb).name(QColor::HexArgb) : QString();
        };
        const QString fill = colour(Prop::checked_fill), hover = colour(Prop::checked_fill_hover),
                      ink = colour(Prop::checked_ink);
        QString sheet;
        if (!fill.isEmpty())
          sheet += QStringLiteral("QToolButton:checked{background:%1;border:none;border-radius:4px;%2}")
                       .arg(fill, ink.isEmpty() ? QString() : QStringLiteral("color:%1;").arg(ink));
        if (!hover.isEmpty())
          sheet += QStringLiteral("QToolButton:checked:hover{background:%1;}").arg(hover);
        // The sheet is replaced as a whole, so a colour that was taken back disappears; with no
        // fill and no hover colour it becomes empty.
        w->setStyleSheet(sheet);
        break;
      }
      case Prop::icon_size:
      case Prop::icon_foreground:
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
          const Node* n = node(e);
          const std::string glyph = n && n->strings.count(Prop::icon_glyph) ? n->strings.at(Prop::icon_glyph) : std::string();
          if (!glyph.empty()) b->setIcon(glyph_icon(glyph, icon_size(e), std::uint32_t(get_number(e, Prop::icon_foreground))));
          const double s = icon_size(e);
          b->setIconSize(QSize(int(s + 0.5), int(s + 0.5)));
        }
        break;
      default:
        break;
    }
  }

  QPoint place_below(QWidget* anchor, const QSize& size) const {
    QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height()));
    QScreen* s = anchor->screen();
    // Placed above the anchor when there is no room below. With the anchor's lower edge at 900, a
    // height of 200 and a screen that ends at 1040, 1100 is too far, so the popup ends at the
    // anchor's upper edge.
    if (s && below.y() + size.height() > s->availableGeometry().bottom())
      below = anchor->mapToGlobal(QPoint(0, -size.height()));
    return below;
  }

  void open_popover(Element f, PopoverFrame* pop, QWidget* anchor) {
    if (pop->isVisible()) return;
    // The opening handler may still fill or change the content, so the size is taken only after
    // it. It may also destroy the popover, hence the check before the frame is touched again.
    fire(f, ElementEvent::opening);
    if (!node(f)) return;
    pop->adjustSize();
    pop->move(place_below(anchor, pop->sizeHint()));
    pop->show();
    fire(f, ElementEvent::opened);
  }

  void queue_tab_order() {
    if (tab_order_queued_) return;
    // The first change of a batch sets the flag and the timer, and later ones return early. The
    // flag is cleared before the rebuild, so a change made from then on queues a new one.
    tab_order_queued_ = true;
    QTimer::singleShot(0, this, [this] {
      tab_order_queued_ = false;
      for (WindowId id : window_ids()) rebuild_tab_order(id);
    });
  }

  // The window's focus chain: the widgets that carry a tab index, the menu bar (10) and the
  // canvas (70), by ascending index, ties in the order they stand in the window.
  void rebuild_tab_order(WindowId id) {
    QWidget* root = root_widget(id);
    if (!root) return;
    std::vector<std::pair<double, QWidget*>> chain;
    const QList<QWidget*> all = root->findChildren<QWidget*>();
    for (QWidget* w : all) {
      const QVariant v = w->property(kTabIndexProperty);
      double index = -1;
      if (v.isValid())
        index = v.toDouble();
      else if (qobject_cast<QMenuBar*>(w) && w->objectName() == QStringLiteral("Menus"))
        index = 10;
      else if (w->objectName() == QStringLiteral("Canvas"))
        index = 70;
      // Widgets without an index keep -1 and stay out, and so does one given a negative index.
      if (index < 0) continue;
      // A bar's buttons stand in for the bar.
      if (auto* bar = qobject_cast<QToolBar*>(w)) {
        // The bar's buttons enter with the bar's index, in the order of its actions. A button with
        // an index of its own is left out here because the walk over all widgets adds it with that
        // index.
        for (QAction* a : bar->actions())
          if (QWidget* b = bar->widgetForAction(a); b && !b->property(kTabIndexProperty).isValid())
            chain.emplace_back(index, b);
        continue;
      }
      chain.emplace_back(index, w);
    }
    // A stable sort keeps equal indices in the order the widgets were found, so the buttons of one
    // bar stay in sequence.
    std::stable_sort(chain.begin(), chain.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each widget is linked to the one before it, so a chain of fewer than two changes nothing.
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1].second, chain[i].second);
  }
};

}  // namespace

namespace detail {
ElementBackend* toolkit_element_backend() {
  // Without a running QApplication there is no backend and the caller gets null; a later call
  // tries again. The theme listener is added together with the backend, so there is one of each.
  if (!g_backend && QApplication::instance()) {
    g_backend = new QtElements;
    add_theme_listener([](bool) {
      if (g_backend) g_backend->retheme();
    });
  }
  return g_backend;
}
}  // namespace detail

double caption_inset_px(WindowId window) {
  // A window that is not known has no inset.
  ShellWindow* w = find_window(window);
  return w ? w->caption_inset_px : 0;
}

double raster_scale(WindowId window) {
  ShellWindow* w = find_window(window);
  // An unknown window, or one whose scale is not set yet, counts as 1.0, so the result is above 0
  // and callers may divide by it.
  return w && w->raster_scale > 0 ? w->raster_scale : 1.0;
}

void set_header_measures(WindowId window, double sections_width, double views_width) {
  // Measures for a window that is already gone are dropped.
  if (ShellWindow* w = find_window(window)) {
    w->sections_width = sections_width;
    w->views_width = views_width;
  }
}

}  // namespace velowinui
