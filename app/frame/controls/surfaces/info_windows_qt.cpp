// The information windows on Qt: one QWidget top-level per kind, owned by the main window that
// was current when it was made (Errors with the tool-window type), laid out as their documents
// ask: a scrolling page of selectable text blocks (Help, Credits), the search field, rows, count
// line and Close button (Keyboard Shortcuts), the Copy and Clear bar over the log (Errors).
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/frame/controls/surfaces/surface_widgets.h"
#include "app/frame/info_windows.h"
#include "app/frame/qt/frame_qt.h"
#include "foundation/translations.h"

namespace velowinui {

namespace {

// Built on first use, so the hooks exist whenever a window asks for them. Callers get a reference
// to the one shared object and look a hook up at the moment they need it, so a later
// set_info_window_hooks also reaches windows that are already open. Each hook is tested before it
// is called, since it may be empty.
InfoWindowHooks& info_hooks_slot() {
  static InfoWindowHooks hooks;
  return hooks;
}

// One class serves all kinds. The build function for the kind fills in the parts that kind has and
// leaves the others null, so code that takes a part must test it first. The QPointers also go null
// by themselves when Qt deletes the widget behind them.
class InfoWindow : public QWidget {
 public:
  InfoWindow(InfoWindowKind kind, QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags), kind_(kind) {
    // Keys typed here are this window's: the main window's accelerators never see them.
    setProperty(kNoShellKeysProperty, true);
    // Deletion is arranged by closeEvent itself through deleteLater.
    setAttribute(Qt::WA_DeleteOnClose, false);
  }
  InfoWindowKind kind_;
  QPointer<QScrollArea> scroller;
  QPointer<QWidget> body;
  QPointer<QLineEdit> search;
  QPointer<QWidget> list;
  QPointer<QLabel> footer;
  QPointer<QLabel> log;
  // Set once, in closeEvent, and not reset. From then on window_of reports no window, so a
  // replacement of the same kind can be created while this one still waits for its deferred
  // deletion.
  bool closing = false;

 protected:
  // The flag is set before the hook runs, so the hook already sees the window as gone and a second
  // close event does not report again.
  void closeEvent(QCloseEvent* event) override {
    if (!closing) {
      closing = true;
      const double s = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
      // A maximized or minimized window reports the rectangle it would be restored to; the
      // maximized state travels separately. Both geometries leave out the title bar and frame,
      // which is also what setGeometry takes in info_window_create.
      const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
      // Qt's units become pixels by scaling the edges, not the size: at scale 1.5, x 100 and width
      // 480 give left 150 and right 870.
      const PixelRect r{int(std::lround(normal.x() * s)), int(std::lround(normal.y() * s)),
                        int(std::lround((normal.x() + normal.width()) * s)),
                        int(std::lround((normal.y() + normal.height()) * s))};
      if (const auto& closed = info_hooks_slot().closed) closed(kind_, r, isMaximized());
    }
    event->accept();
    // Deferred because close() may have been called from this window's own Close button or key
    // handler, which is still on the stack.
    deleteLater();
  }
  // Escape closes the shortcuts window alone. The search field leaves that key unhandled, so it
  // arrives here even while the field has focus.
  void keyPressEvent(QKeyEvent* event) override {
    if (kind_ == InfoWindowKind::keys && event->key() == Qt::Key_Escape) {
      event->accept();
      close();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    notify();
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    notify();
  }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    notify();
  }

 private:
  // Moving, resizing and showing all report here with just the kind; a receiver can read the
  // rectangle through info_window_rect. Nothing is reported once closing has begun, so the closed
  // hook is the last word on a window.
  void notify() {
    if (closing) return;
    if (const auto& changed = info_hooks_slot().changed) changed(kind_);
  }
};

// One slot per kind, empty until info_window_create fills it and again after the window is
// destroyed. An out-of-range kind is clamped to the first or last slot, so the index stays inside
// the array.
QPointer<InfoWindow>& slot(InfoWindowKind kind) {
  static QPointer<InfoWindow> windows[kInfoWindowKinds];
  return windows[std::clamp(int(kind), 0, kInfoWindowKinds - 1)];
}

// The lookup the public functions go through: a window that is closing counts as absent although
// its object still exists.
InfoWindow* window_of(InfoWindowKind kind) {
  InfoWindow* w = slot(kind).data();
  return w && !w->closing ? w : nullptr;
}

void set_background(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, theme_qcolor("SolidBackgroundFillColorBaseBrush", 0xFFF3F3F3));
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

// A frame with no shape, one unit high, whose background is the line. Without autoFillBackground a
// child widget would not paint its palette colour.
QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  QPalette p = line->palette();
  p.setColor(QPalette::Window, theme_qcolor("DividerStrokeColorDefaultBrush", 0x0F000000));
  line->setPalette(p);
  line->setAutoFillBackground(true);
  return line;
}

// The resizable content follows the viewport's width, so long text wraps instead of needing the
// disabled horizontal bar. The area takes ownership of the content, which must already have its
// layout when it is passed in.
QScrollArea* make_scroller(QWidget* parent, QWidget* content) {
  auto* area = new QScrollArea(parent);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(content);
  return area;
}

// The page of Help and Credits, made on its first showing.
void build_page(InfoWindow* w) {
  auto* root = new QVBoxLayout(w);
  root->setContentsMargins(0, 0, 0, 0);
  w->body = new QWidget(w);
  auto* column = new QVBoxLayout(w->body);
  // Nearly no spacing here, because page_block gives the headings their own margins.
  column->setSpacing(1);
  column->setContentsMargins(18, 16, 18, 16);
  w->scroller = make_scroller(w, w->body);
  w->scroller->setObjectName("info_page");
  root->addWidget(w->scroller);
}

// Builds the fixed parts with an empty list and count line; info_keys_show_rows and
// info_keys_set_footer fill them later.
void build_keys(InfoWindow* w) {
  auto* root = new QVBoxLayout(w);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  w->search = new QLineEdit(w);
  w->search->setObjectName("info_keys_search");
  w->search->setPlaceholderText(qstr8(veloui::tr("Search shortcuts")));
  w->search->setAccessibleName(qstr8(veloui::tr("Search shortcuts")));
  auto* search_box = new QWidget(w);
  auto* search_layout = new QHBoxLayout(search_box);
  search_layout->setContentsMargins(8, 8, 8, 8);
  search_layout->addWidget(w->search);
  root->addWidget(search_box);
  root->addWidget(divider(w));
  w->list = new QWidget(w);
  auto* rows = new QVBoxLayout(w->list);
  rows->setSpacing(0);
  rows->setContentsMargins(4, 4, 4, 8);
  w->scroller = make_scroller(w, w->list);
  root->addWidget(w->scroller, 1);
  root->addWidget(divider(w));
  auto* footer_box = new QWidget(w);
  auto* footer_layout = new QHBoxLayout(footer_box);
  footer_layout->setContentsMargins(10, 10, 10, 10);
  w->footer = make_info_text(QString(), 12, false, true, footer_box);
  w->footer->setObjectName("info_keys_footer");
  footer_layout->addWidget(w->footer, 1, Qt::AlignVCenter);
  auto* close = new QPushButton(qstr8(veloui::tr("Close")), footer_box);
  close->setObjectName("info_keys_close");
  // Enter typed in the search field must not press Close.
  close->setDefault(false);
  close->setAutoDefault(false);
  footer_layout->addWidget(close);
  root->addWidget(footer_box);
  QPointer<InfoWindow> weak(w);
  // textChanged also fires for text set by code, so info_keys_set_search reaches this hook as well
  // when it changes the text.
  QObject::connect(w->search, &QLineEdit::textChanged, w, [weak](const QString& text) {
    if (!weak || weak->closing) return;
    if (const auto& changed = info_hooks_slot().search_changed) changed(text.toStdString());
  });
  QObject::connect(close, &QPushButton::clicked, w, [weak] {
    guarded_click("Info.Click", [weak] {
      if (weak) weak->close();
    });
  });
}

void build_errors(InfoWindow* w) {
  auto* root = new QVBoxLayout(w);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto* bar = new QWidget(w);
  auto* bar_layout = new QHBoxLayout(bar);
  bar_layout->setSpacing(8);
  bar_layout->setContentsMargins(8, 6, 8, 6);
  auto* copy = new QPushButton(qstr8(veloui::tr("Copy")), bar);
  copy->setObjectName("info_err_copy");
  auto* clear = new QPushButton(qstr8(veloui::tr("Clear")), bar);
  clear->setObjectName("info_err_clear");
  bar_layout->addWidget(copy);
  bar_layout->addWidget(clear);
  bar_layout->addStretch(1);
  root->addWidget(bar);
  w->log = new QLabel(w);
  w->log->setObjectName("info_err_text");
  w->log->setWordWrap(true);
  // Log text containing markup characters is shown literally.
  w->log->setTextFormat(Qt::PlainText);
  w->log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  w->log->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  w->log->setContentsMargins(4, 4, 4, 4);
  w->log->setFont(monospace_font(11));
  QPalette p = w->log->palette();
  p.setColor(QPalette::WindowText, QColor(199, 25, 15));
  w->log->setPalette(p);
  w->scroller = make_scroller(w, w->log);
  root->addWidget(w->scroller, 1);
  // The buttons do not touch the log themselves. They call the hooks, and the shown text changes
  // through info_errors_set_text.
  QObject::connect(copy, &QPushButton::clicked, w, [] {
    guarded_click("Info.Click", [] {
      if (const auto& f = info_hooks_slot().copy_errors) f();
    });
  });
  QObject::connect(clear, &QPushButton::clicked, w, [] {
    guarded_click("Info.Click", [] {
      if (const auto& f = info_hooks_slot().clear_errors) f();
    });
  });
}

// takeAt hands over the item but not its widget, so both are deleted; a stretch has no widget and
// loses just its item. Deletion is immediate, so this must not run from an event handler of one of
// the widgets being removed.
void clear_layout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) delete widget;
    delete item;
  }
}

// Makes the widget for one block, owned by parent. An unknown kind yields null, which
// info_window_show_page skips.
QWidget* page_block(const InfoPageBlock& b, QWidget* parent) {
  auto with_margins = [](QWidget* w, int l, int t, int r, int bottom) {
    w->setContentsMargins(l, t, r, bottom);
    return w;
  };
  switch (b.kind) {
    case 0: return with_margins(make_info_text(qstr8(b.text), 22, true, false, parent), 0, 0, 0, 2);
    case 1: return with_margins(make_info_text(qstr8(b.text), 16, true, false, parent), 0, 14, 0, 4);
    case 2: return with_margins(make_info_text(qstr8(b.text), 13, true, false, parent), 0, 8, 0, 2);
    case 3: return make_info_text(qstr8(b.text), 12, false, false, parent);
    case 4: return with_margins(make_info_text(QString::fromUtf8("\xE2\x80\xA2  ") + qstr8(b.text), 12, false, false, parent), 10, 0, 0, 0);
    // The text takes the spare width and wraps, while the detail stays on one line at its natural
    // width. setFont replaces the font from make_info_text but keeps the secondary colour.
    case 5: {
      auto* row = new QWidget(parent);
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(12);
      layout->addWidget(make_info_text(qstr8(b.text), 12, false, false, row), 1);
      QLabel* detail = make_info_text(qstr8(b.detail), 12, false, true, row);
      detail->setFont(monospace_font(12));
      detail->setAlignment(Qt::AlignRight | Qt::AlignTop);
      detail->setWordWrap(false);
      layout->addWidget(detail, 0);
      return row;
    }
    case 6: {
      auto* gap = new QWidget(parent);
      gap->setFixedHeight(8);
      return gap;
    }
    default: return nullptr;
  }
}

}  // namespace

void set_info_window_hooks(InfoWindowHooks hooks) { info_hooks_slot() = std::move(hooks); }

double info_owner_scale() {
  QWidget* owner = window_widget(current_window_id());
  const double s = owner ? owner->devicePixelRatioF() : 1.0;
  return s > 0 ? s : 1.0;
}

// Succeeds without applying spec if the window already exists, and fails when there is no widget
// application or no current main window. The new window stays hidden until info_window_activate.
bool info_window_create(InfoWindowKind kind, const InfoWindowSpec& spec) {
  if (window_of(kind)) return true;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  // As the Qt parent, the owner destroys the window along with itself, and the slot then reads
  // null.
  QWidget* owner = window_widget(current_window_id());
  if (!owner) return false;
  Qt::WindowFlags flags = spec.tool_window ? Qt::Tool : Qt::Window;
  if (!spec.resizable) flags |= Qt::MSWindowsFixedSizeDialogHint;
  auto* w = new InfoWindow(kind, owner, flags);
  w->setWindowTitle(qstr8(spec.title));
  // Must come before the window is shown, since changing window flags hides a visible widget.
  if (!spec.resizable) w->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  set_background(w);
  // spec.rect is in pixels and Qt wants scaled units: at scale 1.5 a width of 720 becomes 480. The
  // owner's scale is used because the new window has not been placed yet, and sizes are kept to at
  // least 1.
  const double s = owner->devicePixelRatioF() > 0 ? owner->devicePixelRatioF() : 1.0;
  const int width = std::max(1, int(std::lround(spec.rect.width() / s)));
  const int height = std::max(1, int(std::lround(spec.rect.height() / s)));
  if (spec.move)
    w->setGeometry(int(std::lround(spec.rect.left / s)), int(std::lround(spec.rect.top / s)), width, height);
  else
    w->resize(width, height);
  if (!spec.resizable) w->setFixedSize(width, height);
  switch (kind) {
    case InfoWindowKind::help:
    case InfoWindowKind::credits: build_page(w); break;
    case InfoWindowKind::keys: build_keys(w); break;
    case InfoWindowKind::errors: build_errors(w); break;
  }
  slot(kind) = w;
  return true;
}

bool info_window_exists(InfoWindowKind kind) { return window_of(kind) != nullptr; }

// internalWinId does not force a native window into being, so the result is 0 until Qt has made
// one.
std::uint64_t info_window_native(InfoWindowKind kind) {
  InfoWindow* w = window_of(kind);
  return w ? std::uint64_t(w->internalWinId()) : 0;
}

// In pixels and including title bar and frame, unlike the rectangle given to the closed hook. A
// hidden window yields an empty result.
PixelRect info_window_rect(InfoWindowKind kind) {
  InfoWindow* w = window_of(kind);
  if (!w || !w->isVisible()) return {};
  const double s = w->devicePixelRatioF() > 0 ? w->devicePixelRatioF() : 1.0;
  const QRect r = w->frameGeometry();
  return PixelRect{int(std::lround(r.x() * s)), int(std::lround(r.y() * s)), int(std::lround((r.x() + r.width()) * s)),
                   int(std::lround((r.y() + r.height()) * s))};
}

std::string info_window_title(InfoWindowKind kind) {
  InfoWindow* w = window_of(kind);
  return w ? w->windowTitle().toStdString() : std::string();
}

// The title comes ready from the caller, while the fixed captions are translated afresh, so an
// open window can follow a language change. Buttons this kind lacks are simply not found.
void info_window_retitle(InfoWindowKind kind, const std::string& title) {
  InfoWindow* w = window_of(kind);
  if (!w) return;
  if (w->windowTitle() != qstr8(title)) w->setWindowTitle(qstr8(title));
  if (w->search) {
    w->search->setPlaceholderText(qstr8(veloui::tr("Search shortcuts")));
    w->search->setAccessibleName(qstr8(veloui::tr("Search shortcuts")));
  }
  for (const auto& [name, caption] : {std::pair{"info_keys_close", "Close"}, std::pair{"info_err_copy", "Copy"},
                                      std::pair{"info_err_clear", "Clear"}})
    if (auto* b = w->findChild<QPushButton*>(QString::fromLatin1(name))) b->setText(qstr8(veloui::tr(caption)));
}

void info_window_activate(InfoWindowKind kind) {
  InfoWindow* w = window_of(kind);
  if (!w) return;
  w->show();
  w->raise();
  w->activateWindow();
}

void info_window_close(InfoWindowKind kind) {
  if (InfoWindow* w = window_of(kind)) w->close();
}

void info_window_show_page(InfoWindowKind kind, const std::vector<InfoPageBlock>& blocks) {
  InfoWindow* w = window_of(kind);
  if (!w || !w->body) return;
  QLayout* column = w->body->layout();
  clear_layout(column);
  for (const InfoPageBlock& b : blocks)
    if (QWidget* block = page_block(b, w->body)) column->addWidget(block);
  // Keeps a short page at the top. clear_layout removed the previous stretch, so they do not pile
  // up.
  static_cast<QVBoxLayout*>(column)->addStretch(1);
  if (w->scroller) w->scroller->verticalScrollBar()->setValue(0);
}

void info_keys_set_search(const std::string& text) {
  if (InfoWindow* w = window_of(InfoWindowKind::keys); w && w->search) w->search->setText(qstr8(text));
}

std::string info_keys_search() {
  InfoWindow* w = window_of(InfoWindowKind::keys);
  return w && w->search ? w->search->text().toStdString() : std::string();
}

void info_keys_set_footer(const std::string& text) {
  if (InfoWindow* w = window_of(InfoWindowKind::keys); w && w->footer) w->footer->setText(qstr8(text));
}

// Replaces the whole list. A non-empty no_match is shown alone and groups is then ignored.
void info_keys_show_rows(const std::vector<InfoKeysGroup>& groups, const std::string& no_match) {
  InfoWindow* w = window_of(InfoWindowKind::keys);
  if (!w || !w->list) return;
  auto* layout = static_cast<QVBoxLayout*>(w->list->layout());
  clear_layout(layout);
  if (!no_match.empty()) {
    QLabel* line = make_info_text(qstr8(no_match), 13, false, true, w->list);
    line->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    line->setContentsMargins(0, 40, 0, 0);
    layout->addWidget(line);
  } else {
    const QFont mono = monospace_font(13);
    // The key column is 96 DIPs, or as wide as the longest key text: a key text is never cut.
    int key_width = 96;
    // Measured over all groups first, in the font the key labels use, so every row shares one
    // column: a longest text of 120 gives 122, one of 80 leaves 96.
    const QFontMetrics metrics(mono);
    for (const InfoKeysGroup& g : groups)
      for (const auto& row : g.rows) key_width = std::max(key_width, metrics.horizontalAdvance(qstr8(row.second)) + 2);
    for (const InfoKeysGroup& g : groups) {
      QLabel* heading = make_info_text(qstr8(g.title), 13, true, false, w->list);
      heading->setContentsMargins(8, 10, 0, 3);
      layout->addWidget(heading);
      for (const auto& [action, keys] : g.rows) {
        auto* row = new QWidget(w->list);
        // Gives the row a single name holding both cells, keys first.
        row->setAccessibleName(qstr8(keys) + QStringLiteral(": ") + qstr8(action));
        auto* cells = new QHBoxLayout(row);
        cells->setContentsMargins(8, 0, 4, 2);
        cells->setSpacing(12);
        QLabel* key_text = make_info_text(qstr8(keys), 13, false, false, row);
        key_text->setFont(mono);
        key_text->setFixedWidth(key_width);
        // Top alignment keeps the keys beside the first line of an action that wraps.
        cells->addWidget(key_text, 0, Qt::AlignTop);
        cells->addWidget(make_info_text(qstr8(action), 13, false, false, row), 1);
        layout->addWidget(row);
      }
    }
  }
  layout->addStretch(1);
}

void info_keys_focus_search() {
  if (InfoWindow* w = window_of(InfoWindowKind::keys); w && w->search) w->search->setFocus(Qt::OtherFocusReason);
}

void info_keys_scroll_to_top() {
  if (InfoWindow* w = window_of(InfoWindowKind::keys); w && w->scroller) w->scroller->verticalScrollBar()->setValue(0);
}

void info_errors_set_text(const std::string& text) {
  InfoWindow* w = window_of(InfoWindowKind::errors);
  if (!w || !w->log) return;
  w->log->setText(qstr8(text));
  if (w->scroller) {
    // Resizes the label now so the scroll bar's range covers the new text; otherwise maximum()
    // could still describe the old text and the jump would miss the newest lines.
    w->log->adjustSize();
    w->scroller->widget()->adjustSize();
    QScrollBar* bar = w->scroller->verticalScrollBar();
    bar->setValue(bar->maximum());
  }
}

void info_return_focus_to_main() {
  if (QWidget* main = window_widget(current_window_id())) {
    main->raise();
    main->activateWindow();
  }
}

}  // namespace velowinui
