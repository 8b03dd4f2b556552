// A main window as layout code: every named part a widget with that objectName, the first size
// and cascade, the stored placement, the close and destroy sequences, the minimum width and
// scale changes.
#include "app/frame/qt/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>

#include "app/frame/elements.h"
#include "app/frame/internal.h"
#include "app/frame/qt/canvas_widget.h"
#include "app/frame/qt/frame_qt.h"
#include "foundation/settings.h"
#include "foundation/translations.h"

namespace velowinui {

namespace {

// Set by the first window's placement restore, consumed once the window is shown.
bool g_maximize_request = false;
// Turns true at the first placement restore and stays true, which is how restore_placement tells
// the first build of the process from later ones.
bool g_built_before = false;

// Rounds the two edges, not the size, so rectangles that touch in logical units still touch in
// pixels. At scale 1.5, left 1 and width 1 give edges 2 and 3. The far edge is left plus width
// because QRect::right() is one less than that.
PixelRect to_pixels(const QRect& r, double scale) {
  return PixelRect{int(std::lround(r.left() * scale)), int(std::lround(r.top() * scale)),
                   int(std::lround((r.left() + r.width()) * scale)), int(std::lround((r.top() + r.height()) * scale))};
}

// A scale that is zero, negative or not a number counts as 1. At scale 1.5, a rectangle from 150
// to 1050 becomes x 100 and width 600.
QRect from_pixels(const PixelRect& r, double scale) {
  if (!(scale > 0)) scale = 1;
  return QRect(int(std::lround(r.left / scale)), int(std::lround(r.top / scale)), int(std::lround(r.width() / scale)),
               int(std::lround(r.height() / scale)));
}

// A point on no screen, such as one saved for a monitor that is gone, falls back to the primary
// screen. The result is null when there is no screen at all, which screen_scale and work_area_of
// accept.
QScreen* screen_at(const QPoint& p) {
  QScreen* s = QGuiApplication::screenAt(p);
  return s ? s : QGuiApplication::primaryScreen();
}

double screen_scale(QScreen* s) { return s && s->devicePixelRatio() > 0 ? s->devicePixelRatio() : 1.0; }

PixelRect work_area_of(QScreen* s) {
  if (!s) return PixelRect{};
  return to_pixels(s->availableGeometry(), screen_scale(s));
}

// The layout set here is what build_window reaches through layout() to put widgets in the slot.
// Without margins, an empty slot adds no padding to its row.
QFrame* slot_frame(const char* name) {
  auto* f = new QFrame;
  f->setObjectName(QString::fromLatin1(name));
  f->setFrameShape(QFrame::NoFrame);
  auto* l = new QHBoxLayout(f);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  return f;
}

QToolButton* view_button(const char* name, std::uint32_t segoe, const char* tip) {
  auto* b = new QToolButton;
  b->setObjectName(QString::fromLatin1(name));
  b->setIcon(glyph_icon(glyph_text(segoe), 18));
  b->setToolTip(QString::fromUtf8(tip));
  b->setAutoRaise(true);
  return b;
}

void restore_placement(ShellWindow& w) {
  const bool first = !g_built_before;
  g_built_before = true;
  PixelRect rect;
  bool maximized = false;
  // With nothing stored, the window keeps the geometry it already has, and the first build still
  // asks to be maximized.
  if (!read_placement(kMainWindowPlacement, &rect, &maximized)) {
    g_maximize_request = first;
    return;
  }
  fit_rect_to_monitor(rect);
  QScreen* s = screen_at(QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
  w.window->setGeometry(from_pixels(rect, screen_scale(s)));
  // The first build asks for a maximized window whatever was stored; a later one follows the
  // stored flag. The geometry set above is then the size the window returns to when it is
  // restored.
  g_maximize_request = first || maximized;
}

}  // namespace

ShellMainWindow::ShellMainWindow(WindowId id) : id_(id) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setObjectName(QStringLiteral("ShellWindow"));
}

void ShellMainWindow::closeEvent(QCloseEvent* event) {
  ShellWindow* w = find_window(id_);
  // Without a record there is nobody left to ask and nothing to tear down, so the close simply
  // goes through.
  if (!w) {
    event->accept();
    return;
  }
  WindowScope scope(id_);
  if (!window_close_requested(*w)) {
    event->ignore();
    return;
  }
  // The close request can run code that changes the records, so from here on the window is named
  // by id_ and w is not used again.
  event->accept();
  window_destroyed(id_);
}

// The window's shown tool windows (palettes) go back above it: a window manager keeps them there
// by their transient-for hint, a bare X server does not. Their order among themselves is the
// order they were last raised in.
namespace {
// The window manager reads a tool window's transient-for hint when the window maps: one shown
// before its main window was managed (the palettes restored at start) is tied to nothing and
// drops under the main window when that is raised. Writing the hint again makes the manager read
// it now (Qt writes it only when the window maps).
void tell_transient_for(QWidget* tool, QWidget* owner) {
  // The interface is null when Qt does not run on X11, and the hint is then skipped. internalWinId
  // gives 0 for a widget without a native window, where winId would create one.
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || !tool->internalWinId() || !owner->internalWinId()) return;
  const xcb_window_t child = xcb_window_t(tool->internalWinId()), parent = xcb_window_t(owner->internalWinId());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, child, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                      &parent);
  // xcb buffers its requests; without the flush the new hint could wait there until something else
  // is sent.
  xcb_flush(connection);
}

void raise_owned_tool_windows(QWidget* owner) {
  std::vector<QWidget*> tools;
  for (QObject* child : owner->children())
    if (auto* w = qobject_cast<QWidget*>(child); w && w->isWindow() && w->windowType() == Qt::Tool && w->isVisible())
      tools.push_back(w);
  // A window without the property reads as 0, so it sorts first and ends up lowest. The stable
  // sort keeps windows with equal values in child order.
  std::stable_sort(tools.begin(), tools.end(), [](const QWidget* a, const QWidget* b) {
    return a->property(kRaiseOrderProperty).toLongLong() < b->property(kRaiseOrderProperty).toLongLong();
  });
  // Each raise puts a window above those before it, so ascending order leaves the latest on top:
  // values 5, 3 and 7 are raised as 3, 5, 7. The hint goes out before the raise, so the manager
  // can know the owner by then.
  for (QWidget* w : tools) {
    tell_transient_for(w, owner);
    w->raise();
  }
}
}  // namespace

void ShellMainWindow::changeEvent(QEvent* event) {
  // Qt sends this event when the window loses activation too; isActiveWindow lets through just the
  // gain.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    breadcrumb("Activated");
    raise_owned_tool_windows(this);
    on_window_activated(id_);
  }
  QWidget::changeEvent(event);
}

void ShellMainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!find_window(id_)) return;
  // update_title_bar_insets works on the current window, which need not be the one being resized,
  // so this window is made current for the call.
  WindowScope scope(id_);
  update_title_bar_insets();
}

void ShellMainWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (!find_window(id_)) return;
  WindowScope scope(id_);
  // The message carries no position; code that needs it has to ask, for instance through
  // window_rect.
  ShellMessage m;
  m.message = WM_MOVE;
  m.window = id_;
  if (shell_hooks().forward_window_message) shell_hooks().forward_window_message(m);
}

bool ShellMainWindow::event(QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange) raise_owned_tool_windows(this);
  // The QWindow exists only once the native window has been created, so the connection waits for a
  // show. The flag keeps a later show from connecting again, which would run the handler twice for
  // each change.
  if (event->type() == QEvent::Show && !screen_hooked_ && windowHandle()) {
    screen_hooked_ = true;
    const WindowId id = id_;
    // The lambda holds the id and not the record, which may be gone when the signal comes;
    // find_window checks it. Passing this as context ends the connection with the widget.
    QObject::connect(windowHandle(), &QWindow::screenChanged, this, [id](QScreen*) {
      if (!find_window(id)) return;
      WindowScope scope(id);
      update_title_bar_insets();
      invalidate();
    });
  }
  if (event->type() == QEvent::ScreenChangeInternal) {
    if (find_window(id_)) {
      WindowScope scope(id_);
      // Can follow the screenChanged handler for the same move; the scale is read afresh, so a
      // second run arrives at the same values.
      update_title_bar_insets();
      invalidate();
    }
  }
  return QWidget::event(event);
}

// Works on the current record, which must exist already. The order matters: geometry and stored
// placement first, then the widget tree, then the record's pointers by name, and last the scale
// and input wiring, which need those pointers.
void build_window(int /*show_command*/) {
  ShellWindow* w = active_window();
  if (!w) return;
  const WindowId id = w->id;
  auto* window = new ShellMainWindow(id);
  // The record's QPointer does not own the window: it turns null by itself if the widget is
  // deleted elsewhere.
  w->window = window;
  window->setWindowTitle(QStringLiteral("Velomark"));
  w->win10_look = force_win10();
  w->mica = false;
  w->custom_title_bar = false;

  // First size and cascade on the primary screen's work area.
  QScreen* primary = QGuiApplication::primaryScreen();
  const double scale = screen_scale(primary);
  const PixelRect work = work_area_of(primary);
  int w0 = 1280, h0 = 860;
  initial_window_size(work, &w0, &h0);
  int x = 0, y = 0;
  cascade_position(id, work, w0, h0, &x, &y);
  // Size and cascade are worked out in device pixels, with a floor of 640 by 400, and converted at
  // the end. At scale 2, a 1280 by 860 window becomes 640 by 430 logical.
  window->setGeometry(from_pixels(PixelRect{x, y, x + std::max(w0, 640), y + std::max(h0, 400)}, scale));
  window->setAcceptDrops(false);

  // Cleared before the restore so that a request left over from an earlier window cannot maximize
  // this one. Window 1 alone takes the stored placement, which replaces the cascade position; the
  // others keep the cascade.
  g_maximize_request = false;
  if (id == 1) restore_placement(*w);
  if (shell_hooks().set_window_state_hwnd) shell_hooks().set_window_state_hwnd(id);

  // -- The tree
  auto* outer = new QVBoxLayout(window);
  outer->setContentsMargins(0, 0, 0, 0);
  // The smallest window is the frame's own rule (min_window_width): the header folds its rows
  // as the window narrows, so what the title row holds now must not hold the window wide.
  outer->setSizeConstraint(QLayout::SetNoConstraint);
  outer->setSpacing(0);
  auto* root = new QWidget;
  root->setObjectName(QStringLiteral("Root"));
  root->setAutoFillBackground(true);
  outer->addWidget(root);
  w->root = root;
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* title_bar = new QWidget;
  title_bar->setObjectName(QStringLiteral("TitleBarRoot"));
  auto* title_row = new QHBoxLayout(title_bar);
  title_row->setContentsMargins(12, 0, 0, 0);
  title_row->setSpacing(6);
  auto* app_icon = new QLabel;
  app_icon->setObjectName(QStringLiteral("AppIcon"));
  const QString icon_path = QString::fromStdString(exe_dir()) + QStringLiteral("/assets/appicon/icon_16x16@2x.png");
  if (QFileInfo::exists(icon_path)) {
    QPixmap icon(icon_path);
    // Two image pixels count as one logical pixel, so a file 32 pixels wide takes up 16.
    icon.setDevicePixelRatio(2);
    app_icon->setPixmap(icon);
  } else {
    app_icon->hide();
  }
  title_row->addWidget(app_icon);
  auto* menu_bar = new QMenuBar;
  menu_bar->setObjectName(QStringLiteral("Menus"));
  // A native menu bar would be handed to the desktop where it has a global one, leaving this place
  // in the title row empty.
  menu_bar->setNativeMenuBar(false);
  // The menu bar keeps its width: the header folds the rows instead (the header's fold pass).
  menu_bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  title_row->addWidget(menu_bar);
  // The title row holds the sections and the view buttons until the window is too narrow; the
  // header's layout pass moves them between these slots and the tools row's.
  QFrame* sections_slot_title = slot_frame("SectionsSlotTitle");
  QFrame* views_slot_title = slot_frame("ViewsSlotTitle");
  title_row->addWidget(sections_slot_title);
  title_row->addStretch(1);
  auto* window_title = new QLabel;
  window_title->setObjectName(QStringLiteral("WindowTitle"));
  // The title takes what room is left and never widens the window.
  window_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  window_title->setAlignment(Qt::AlignCenter);
  // The stretches are 1, 4 and 1, so the title gets about two thirds of the spare width: of 600,
  // some 400 for the title and 100 on each side.
  title_row->addWidget(window_title, 4);
  title_row->addStretch(1);
  title_row->addWidget(views_slot_title);
  column->addWidget(title_bar);

  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("HeaderRow"));
  auto* header_row = new QHBoxLayout(header);
  header_row->setContentsMargins(8, 2, 8, 2);
  header_row->setSpacing(4);
  QFrame* sections_slot_tools = slot_frame("SectionsSlotTools");
  // Folded into this row the sections keep their whole width and the tool row overflows into its
  // menu; the smallest window width leaves room for both.
  sections_slot_tools->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* sections = new QTabBar;
  sections->setObjectName(QStringLiteral("Sections"));
  sections->setDrawBase(false);
  // The sections begin in the title row, so their slot in the tools row starts out empty; the
  // views do the same further down.
  sections_slot_title->layout()->addWidget(sections);
  header_row->addWidget(sections_slot_tools);
  auto* tools = new QToolBar;
  tools->setObjectName(QStringLiteral("Tools"));
  header_row->addWidget(tools, 1);
  auto* organize = new QToolBar;
  organize->setObjectName(QStringLiteral("OrganizeCmds"));
  organize->hide();
  // Has the same stretch as the tools bar. A hidden widget takes no room in a layout, so whichever
  // of the two is shown alone gets the full remaining width.
  header_row->addWidget(organize, 1);
  QFrame* views_slot_tools = slot_frame("ViewsSlotTools");
  auto* views = new QWidget;
  views->setObjectName(QStringLiteral("Views"));
  auto* views_row = new QHBoxLayout(views);
  views_row->setContentsMargins(0, 0, 0, 0);
  views_row->setSpacing(2);
  QToolButton* pages_button = view_button("BtnPages", 0xE8A1, "Pages");
  QToolButton* organize_button = view_button("BtnOrganize", 0xE8A9, "Organize Pages");
  QToolButton* find_button = view_button("BtnFind", 0xE721, "Find");
  views_row->addWidget(pages_button);
  views_row->addWidget(organize_button);
  views_row->addWidget(find_button);
  views_slot_title->layout()->addWidget(views);
  header_row->addWidget(views_slot_tools);
  // Shown once a header panel fills it.
  header->hide();
  column->addWidget(header);

  auto* notice = new QLabel;
  notice->setObjectName(QStringLiteral("Notice"));
  notice->hide();
  column->addWidget(notice);

  auto* find_root = new QFrame;
  find_root->setObjectName(QStringLiteral("FindRoot"));
  auto* find_row = new QWidget;
  find_row->setObjectName(QStringLiteral("FindRow"));
  // The new layout belongs to find_row and is reached later through find_row->layout(), so no
  // pointer to it is kept. The status row is made the same way.
  new QHBoxLayout(find_row);
  auto* find_layout = new QHBoxLayout(find_root);
  find_layout->setContentsMargins(8, 2, 8, 2);
  find_layout->addWidget(find_row);
  find_root->hide();
  column->addWidget(find_root);

  auto* split = new QSplitter(Qt::Horizontal);
  split->setObjectName(QStringLiteral("Split"));
  split->setChildrenCollapsible(true);
  auto* pane = new QWidget;
  pane->setObjectName(QStringLiteral("PagesPane"));
  auto* pane_row = new QHBoxLayout(pane);
  pane_row->setContentsMargins(0, 0, 0, 0);
  pane_row->setSpacing(0);
  auto* pages_panel = new QWidget;
  pages_panel->setObjectName(QStringLiteral("PagesPanel"));
  auto* pages_raster = new QLabel;
  pages_raster->setObjectName(QStringLiteral("PagesRaster"));
  pages_raster->hide();
  auto* pages_divider = new QFrame;
  pages_divider->setObjectName(QStringLiteral("PagesDivider"));
  pages_divider->setFrameShape(QFrame::VLine);
  pane_row->addWidget(pages_panel, 1);
  pane_row->addWidget(pages_raster);
  pane_row->addWidget(pages_divider);
  // A splitter gives a hidden child neither width nor a handle, so the page area fills the whole
  // split until the pane is shown.
  pane->hide();
  split->addWidget(pane);

  auto* area = new QWidget;
  area->setObjectName(QStringLiteral("CanvasArea"));
  auto* grid = new QGridLayout(area);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  auto* canvas = new CanvasWidget(id);
  canvas->setObjectName(QStringLiteral("Canvas"));
  auto* canvas_raster = new QLabel;
  canvas_raster->setObjectName(QStringLiteral("CanvasRaster"));
  canvas_raster->hide();
  auto* vbar = new QScrollBar(Qt::Vertical);
  vbar->setObjectName(QStringLiteral("CanvasVBar"));
  vbar->setAccessibleName(QString::fromUtf8(veloui::tr("Scroll the document vertically")));
  vbar->hide();
  auto* hbar = new QScrollBar(Qt::Horizontal);
  hbar->setObjectName(QStringLiteral("CanvasHBar"));
  hbar->setAccessibleName(QString::fromUtf8(veloui::tr("Scroll the document horizontally")));
  hbar->hide();
  auto* corner = new QWidget;
  corner->setObjectName(QStringLiteral("CanvasCorner"));
  corner->setAutoFillBackground(true);
  corner->hide();
  // The canvas and the raster label share one cell, the label being hidden. The bars and the
  // corner sit in the second row and column, which have no stretch and shrink to nothing while
  // these are hidden.
  grid->addWidget(canvas, 0, 0);
  grid->addWidget(canvas_raster, 0, 0);
  grid->addWidget(vbar, 0, 1);
  grid->addWidget(hbar, 1, 0);
  grid->addWidget(corner, 1, 1);
  grid->setRowStretch(0, 1);
  grid->setColumnStretch(0, 1);
  split->addWidget(area);
  // Index 1 is the page area: width gained by enlarging the window goes there, while the pages
  // pane keeps its own.
  split->setStretchFactor(1, 1);
  column->addWidget(split, 1);

  auto* status_root = new QFrame;
  status_root->setObjectName(QStringLiteral("StatusRoot"));
  auto* status_layout = new QHBoxLayout(status_root);
  status_layout->setContentsMargins(8, 0, 8, 0);
  auto* status_row = new QWidget;
  status_row->setObjectName(QStringLiteral("StatusRow"));
  new QHBoxLayout(status_row);
  status_layout->addWidget(status_row);
  // The bar's groups keep their natural widths, packed from the left; what is left over stays
  // at the right end instead of opening gaps inside the groups.
  status_layout->addStretch(1);
  // Shown once the status bar is built.
  status_root->hide();
  column->addWidget(status_root);

  // -- Bind the parts by name, as every later panel finds them.
  w->title_bar_root = root->findChild<QWidget*>(QStringLiteral("TitleBarRoot"));
  w->menu_bar = root->findChild<QMenuBar*>(QStringLiteral("Menus"));
  w->sections = root->findChild<QTabBar*>(QStringLiteral("Sections"));
  w->tools = root->findChild<QToolBar*>(QStringLiteral("Tools"));
  w->notice = root->findChild<QWidget*>(QStringLiteral("Notice"));
  w->split = root->findChild<QSplitter*>(QStringLiteral("Split"));
  w->canvas = root->findChild<CanvasWidget*>(QStringLiteral("Canvas"));
  w->canvas_raster = root->findChild<QLabel*>(QStringLiteral("CanvasRaster"));
  w->canvas_vbar = root->findChild<QScrollBar*>(QStringLiteral("CanvasVBar"));
  w->canvas_hbar = root->findChild<QScrollBar*>(QStringLiteral("CanvasHBar"));
  w->canvas_corner = root->findChild<QWidget*>(QStringLiteral("CanvasCorner"));
  w->app_icon = root->findChild<QLabel*>(QStringLiteral("AppIcon"));
  w->window_title = root->findChild<QLabel*>(QStringLiteral("WindowTitle"));
  w->status_root = root->findChild<QFrame*>(QStringLiteral("StatusRoot"));
  w->status_row = root->findChild<QWidget*>(QStringLiteral("StatusRow"));
  w->pages_button = root->findChild<QAbstractButton*>(QStringLiteral("BtnPages"));
  w->organize_button = root->findChild<QAbstractButton*>(QStringLiteral("BtnOrganize"));
  w->find_button = root->findChild<QAbstractButton*>(QStringLiteral("BtnFind"));
  w->sections_slot_title = root->findChild<QFrame*>(QStringLiteral("SectionsSlotTitle"));
  w->sections_slot_tools = root->findChild<QFrame*>(QStringLiteral("SectionsSlotTools"));
  w->views_slot_title = root->findChild<QFrame*>(QStringLiteral("ViewsSlotTitle"));
  w->views_slot_tools = root->findChild<QFrame*>(QStringLiteral("ViewsSlotTools"));
  w->views = root->findChild<QWidget*>(QStringLiteral("Views"));
  w->organize_cmds = root->findChild<QToolBar*>(QStringLiteral("OrganizeCmds"));
  w->pages_panel = root->findChild<QWidget*>(QStringLiteral("PagesPanel"));
  w->pages_raster = root->findChild<QLabel*>(QStringLiteral("PagesRaster"));
  w->pages_divider = root->findChild<QFrame*>(QStringLiteral("PagesDivider"));
  w->find_root = root->findChild<QFrame*>(QStringLiteral("FindRoot"));
  w->find_row = root->findChild<QWidget*>(QStringLiteral("FindRow"));
  w->header_row = root->findChild<QWidget*>(QStringLiteral("HeaderRow"));

  {
    WindowScope scope(id);
    // Has to come after the binding: it returns early without window and root, and the minimum
    // width it sets is measured on the menu bar.
    update_title_bar_insets();
  }
  if (w->canvas) w->canvas->wire_input();
}

void update_title_bar_insets() {
  ShellWindow* w = active_window();
  if (!w || !w->window || !w->root) return;
  double scale = w->window->devicePixelRatioF();
  if (!(scale > 0)) scale = 1;
  const double old = w->raster_scale;
  w->caption_inset_px = 0;  // the desktop draws the caption buttons in its own title bar
  w->raster_scale = scale;
  // 96 dots per inch is scale 1, so a scale of 1.5 is reported as 144. The hook is called on each
  // pass, changed or not.
  if (shell_hooks().set_window_dpi) shell_hooks().set_window_dpi(scale * 96);
  // raster_scale starts at 1.0, so a first pass on a screen of scale 1 writes no dump.
  if (std::fabs(old - scale) > 0.0001 && shell_hooks().write_theme_dump) shell_hooks().write_theme_dump();
  // The menu bar's width decides the smallest window.
  const int m = min_window_width(w->id);
  if (m > 0) {
    // Rounded up so the logical width never falls short of the pixel minimum: 1001 pixels at scale
    // 1.5 give 667.3, hence 668.
    const int logical = int(std::ceil(m / scale));
    // Raising the minimum can resize the window and come back here through resizeEvent; the
    // comparison ends that round once the value is set.
    if (w->window->minimumWidth() != logical) w->window->setMinimumWidth(logical);
  }
}

bool window_close_requested(ShellWindow& w) {
  // The flag means a close was already agreed to, so a second request during the teardown is
  // turned away.
  if (w.closing) return false;
  // A modal loop over this window ends first; the close is made again once it has returned.
  if (detail::hold_close_for_nested(w.id)) return false;
  ShellHooks& h = shell_hooks();
  // The hook can run arbitrary shell code and the record may be gone when it returns. The id is
  // therefore copied first and the record looked up again, and w is not touched after the call.
  const WindowId id = w.id;
  if (h.request_close && !h.request_close()) return false;
  ShellWindow* again = find_window(id);
  if (!again) return false;
  // Set after the hook has agreed, so a refused close can be asked for again.
  again->closing = true;
  return true;
}

void window_destroyed(WindowId id) {
  // Comes first because it reads the geometry from the record and its widget, which must both
  // still be there.
  save_placement(kMainWindowPlacement, id);
  // Counted before close_window, so 1 means that this is the last window. The same count decides
  // on the UI shutdown now and on quitting at the end.
  const int n = window_count();
  if (n <= 1) {
    set_floating_windows_enabled(true);
    if (shell_hooks().shutdown_ui) shell_hooks().shutdown_ui();
  }
  // Ends the window's timers before the record goes, so none of them fires for a window that is
  // being taken down.
  if (ShellWindow* w = find_window(id)) w->timers.clear();
  close_window(id);
  if (n <= 1) QCoreApplication::quit();
}

// -- Placement

bool window_rect(WindowId window, PixelRect* rect) {
  ShellWindow* w = find_window(window);
  // The rectangle is in device pixels and includes the desktop's frame, unlike the one
  // save_placement stores, which is the area inside it.
  if (!w || !w->window || !rect) return false;
  *rect = to_pixels(w->window->frameGeometry(), w->window->devicePixelRatioF());
  return true;
}

bool work_area_near(int x, int y, PixelRect* area) {
  if (!QGuiApplication::instance() || !area) return false;
  QScreen* best = nullptr;
  long long best_distance = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    // The nearest screen is chosen by its full area, panels included; the caller then gets that
    // screen's work area.
    const PixelRect r = to_pixels(s->geometry(), screen_scale(s));
    // Zero inside the screen, otherwise the distance to its nearest pixel. The right edge is
    // exclusive: with right at 1920 the last column is 1919, so x = 1920 is 1 away.
    const long long dx = x < r.left ? r.left - x : x >= r.right ? x - r.right + 1 : 0;
    const long long dy = y < r.top ? r.top - y : y >= r.bottom ? y - r.bottom + 1 : 0;
    // Squared distances need 64 bits: 50000 squared is already 2.5 billion. On a tie the screen
    // listed first stays.
    const long long d = dx * dx + dy * dy;
    if (!best || d < best_distance) best = s, best_distance = d;
  }
  if (!best) return false;
  *area = work_area_of(best);
  return true;
}

void fit_rect_to_monitor(PixelRect& rect) {
  const QPoint centre((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  QScreen* s = QGuiApplication::instance() ? screen_at(centre) : nullptr;
  // Without an application object or a screen the rectangle is left as it came.
  if (!s) return;
  fit_rect_to_work_area(rect, work_area_of(s));
}

void save_placement(const std::string& value_name, WindowId window) {
  ShellWindow* w = find_window(window);
  if (value_name.empty() || !w || !w->window) return;
  const double scale = w->window->devicePixelRatioF() > 0 ? w->window->devicePixelRatioF() : 1.0;
  // For a maximized or minimized window the normal geometry is stored, so that a later restore
  // gets back a usable size; the maximized state is kept beside it.
  const QRect normal = w->window->isMaximized() || w->window->isMinimized() ? w->window->normalGeometry()
                                                                            : w->window->geometry();
  const PixelRect r = to_pixels(normal, scale);
  // Below 200 by 150 device pixels nothing is written and the placement stored earlier stays.
  if (r.width() < 200 || r.height() < 150) return;
  settings_write_string(std::string_view(value_name), format_placement(r, w->window->isMaximized()));
}

bool load_window_placement(const std::string& value_name, PixelRect* rect) {
  PixelRect r;
  // The maximized flag is not asked for here. On failure rect is left untouched, and a null rect
  // turns the call into a plain test for a stored placement.
  if (!read_placement(value_name, &r, nullptr)) return false;
  fit_rect_to_monitor(r);
  if (rect) *rect = r;
  return true;
}

bool store_window_placement(const std::string& value_name, WindowId window) {
  if (value_name.empty() || !find_window(window)) return false;
  save_placement(value_name, window);
  return true;
}

bool maximize_if_saved(WindowId window) {
  if (!g_maximize_request) return false;
  // The request serves once: it is cleared before the window is looked up, so it is used up even
  // when that window is unknown.
  g_maximize_request = false;
  ShellWindow* w = find_window(window);
  if (!w || !w->window) return false;
  w->window->showMaximized();
  return true;
}

// The parts are measured in logical units and the widest one is scaled to device pixels. At scale
// 1.5, a menu bar of 400 needs 444, sections of 300 with views of 120 need 476 and a status row of
// 450 needs 450; 476 wins and gives 714 before the border.
int min_window_width(WindowId window) {
  ShellWindow* w = find_window(window);
  if (!w || !w->root || !w->window) return 0;
  const double scale = std::max(w->raster_scale, 0.5);
  double a = 0;
  // isVisible is false until the window itself is shown, so during the build the menu bar adds
  // nothing and the result can be 0.
  if (w->menu_bar && w->menu_bar->isVisible()) {
    const double mw = w->menu_bar->sizeHint().width();
    if (mw > 0) a = w->caption_inset_px / scale + mw + 36 + 8;
  }
  if (w->sections_width > 0 || w->views_width > 0) a = std::max(a, w->sections_width + w->views_width + 56);
  if (w->status_row && w->status_root && w->status_root->isVisible()) {
    const double d = w->status_row->sizeHint().width();
    if (d > a) a = d;
  }
  // 0 means that nothing could be measured; callers leave the window's width alone then.
  if (a <= 0) return 0;
  const int border = std::max(0, w->window->frameGeometry().width() - w->window->width());
  int result = border + int(std::lround(scale * a));
  // Capped at the screen's work area, so wide contents cannot demand a window larger than the
  // screen can show.
  if (QScreen* s = w->window->screen()) result = std::min(result, work_area_of(s).width());
  return result;
}

void refresh_chrome() {
  ShellWindow* w = active_window();
  if (!w || !w->root) return;
  // The panels: status bar, header, pages pane, IME bridge.
  run_chrome_refreshers();
  // The refreshers run panel code that may close or switch the current window, so the record is
  // fetched and checked again.
  w = active_window();
  if (!w || !w->root) return;
  if (shell_hooks().write_a11y_dump) shell_hooks().write_a11y_dump();
  static bool widening = false;
  // The flag keeps a refresh set off by the resize below from starting another. Hidden, minimized
  // and maximized windows keep the size they have.
  if (widening || !w->window || !w->window->isVisible() || w->window->isMinimized() || w->window->isMaximized()) return;
  const int m = min_window_width(w->id);
  const double scale = std::max(w->raster_scale, 0.5);
  if (m > 0 && w->window->frameGeometry().width() * scale < m) {
    widening = true;
    // resize takes the width without the frame, so the frame's share is subtracted: a minimum of
    // 1000 at scale 1.25 is 800 logical, and a frame of 10 leaves 790.
    w->window->resize(int(std::ceil(m / scale)) - (w->window->frameGeometry().width() - w->window->width()),
                      w->window->height());
    widening = false;
  }
}

}  // namespace velowinui
