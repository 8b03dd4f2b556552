// The application: display check, the toolkit's start, the launch order, the event filter that
// lets the shell see every key first (hooks 14 and 13), the scripted-run wait, the panel
// registry, and messages posted from any thread.
#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QLibraryInfo>
#include <QTranslator>
#include <QClipboard>
#include <QFontDatabase>
#include <QMimeData>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>
#include <QIconEngine>
#include <QRect>
#include <QScrollBar>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#include "app/canvas/backend.h"
#include "app/frame/qt/canvas_widget.h"
#include "app/frame/qt/frame_qt.h"
#include "app/frame/qt/main_window.h"
#include "app/frame/qt/portal.h"
#include "app/frame/qt/session_end.h"
#include "app/frame/internal.h"
#include "foundation/clipboard.h"
#include "foundation/main_thread_queue.h"
#include "foundation/threads.h"
#include "foundation/translations.h"
#include "pdf/text/platform_font_mgr.h"

namespace velowinui {

const char* const kNoShellKeysProperty = "velo_no_shell_keys";

namespace {

std::string g_bootstrap_error;
Qt::KeyboardModifiers g_input_modifiers;
bool g_input_modifiers_known = false;
std::atomic<bool> g_running{false};

ShellHooks& hooks_slot() {
  static ShellHooks hooks;
  return hooks;
}

struct Panel {
  int order;
  std::string name;
  std::function<void(WindowId)> wire;
};
std::vector<Panel>& panels() {
  static std::vector<Panel> list;
  return list;
}

// Ids alive now, for post_message from other threads.
std::mutex g_live_lock;
std::set<WindowId> g_live_ids;

// The nested loops running now, innermost last, with what ended them; and the requests held
// for them.
struct NestedRun {
  WindowId owner = kNoWindow;
  bool quit = false;
  bool owner_closing = false;
};
std::vector<NestedRun*>& nested_runs() {
  static std::vector<NestedRun*> runs;
  return runs;
}
std::vector<WindowId> g_held_closes;
bool g_held_quit = false;

class ShellMessageEvent : public QEvent {
 public:
  explicit ShellMessageEvent(ShellMessage m) : QEvent(kShellMessageEvent), message(std::move(m)) {}
  QEvent* clone() const override { return new ShellMessageEvent(message); }
  ShellMessage message;
};

// Held back during the scripted-run wait: the receiver and a copy of the event.
struct HeldEvent {
  QPointer<QObject> receiver;
  std::unique_ptr<QEvent> event;
};

bool is_held_type(QEvent::Type t) {
  switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Close:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return t == kShellMessageEvent;
  }
}

// A control of a main window was shown, hidden, enabled or disabled: what a screen reader reaches
// changed, and the accessibility dump is written again once the burst of such changes is over.
void queue_a11y_dump() {
  static const bool wanted = [] {
    const char* v = std::getenv("VELO_A11Y_DUMP");
    return v && *v;
  }();
  static bool queued = false;
  if (!wanted || queued) return;
  queued = true;
  QTimer::singleShot(0, qApp, [] {
    queued = false;
    if (hooks_slot().write_a11y_dump && active_window()) hooks_slot().write_a11y_dump();
  });
}

// The process-wide receiver of posted shell messages and wake-ups, and the event filter.
class Dispatcher : public QObject {
 public:
  bool holding = false;
  std::vector<HeldEvent> held;

  bool event(QEvent* e) override {
    if (e->type() == kWakeEvent) {
      if (hooks_slot().drain_main_thread_queue_hook) hooks_slot().drain_main_thread_queue_hook();
      return true;
    }
    if (e->type() == kShellMessageEvent) {
      deliver(static_cast<ShellMessageEvent*>(e)->message);
      return true;
    }
    return QObject::event(e);
  }

  static void deliver(const ShellMessage& m) {
    if (!window_exists(m.window)) return;
    WindowScope scope(m.window);
    ShellHooks& h = hooks_slot();
    if (h.drain_main_thread_queue_hook) h.drain_main_thread_queue_hook();
    ShellMessage filtered = m;
    if (h.filter_message && h.filter_message(&filtered)) return;
    if (m.message == WM_CLOSE) {
      if (QWidget* w = window_widget(m.window)) w->close();
      return;
    }
    if (h.forward_window_message) h.forward_window_message(filtered);
  }

  bool eventFilter(QObject* watched, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t == QEvent::Quit && watched == qApp && detail::session_takes_quit()) return true;
    if (t == QEvent::WindowUnblocked) detail::session_modal_gone();
    // Quitting while a nested loop runs: every loop ends first, then the quit is made again.
    if (t == QEvent::Quit && watched == qApp && !nested_runs().empty()) {
      for (NestedRun* run : nested_runs()) run->quit = true;
      g_held_quit = true;
      return true;
    }
    if (t == QEvent::ApplicationStateChange && watched == qApp) {
      // The application became active or inactive: every window's procedure hears it.
      const bool active = static_cast<QApplicationStateChangeEvent*>(e)->applicationState() == Qt::ApplicationActive;
      for (WindowId id : window_ids()) {
        ShellHooks& h = hooks_slot();
        if (!h.forward_window_message) break;
        WindowScope scope(id);
        ShellMessage m;
        m.message = WM_ACTIVATEAPP;
        m.wparam = active ? 1 : 0;
        m.window = id;
        h.forward_window_message(m);
      }
      return false;
    }
    // The modifier keys as the event being handled saw them (GetKeyState's view), not as the
    // keyboard is now.
    if (e->isInputEvent()) {
      g_input_modifiers = static_cast<QInputEvent*>(e)->modifiers();
      g_input_modifiers_known = true;
    }
    if ((t == QEvent::Show || t == QEvent::Hide || t == QEvent::EnabledChange) && watched->isWidgetType() &&
        window_id_of_widget(static_cast<QWidget*>(watched)) != kNoWindow)
      queue_a11y_dump();
    if (holding && is_held_type(t) && watched->isWidgetType()) {
      // Only the shell windows' own input waits: a dialog or palette over them is a window of its
      // own, and a modal one opened meanwhile must take its keys and clicks.
      const QWidget* top = static_cast<QWidget*>(watched)->window();
      const WindowId id = window_id_of_widget(top);
      if (id != kNoWindow && window_widget(id) == top) {
        held.push_back(HeldEvent{QPointer<QObject>(watched), std::unique_ptr<QEvent>(e->clone())});
        // A close left accepted would hide the window now, before its request is made.
        if (t == QEvent::Close) e->ignore();
        return true;
      }
    }
    if ((t == QEvent::KeyPress || t == QEvent::KeyRelease) && watched->isWidgetType()) {
      auto* k = static_cast<QKeyEvent*>(e);
      const int vk = vk_from_qt_key(k->key(), k->modifiers());
      if (watched == QApplication::focusWidget() || !QApplication::focusWidget())
        note_key_event(vk, t == QEvent::KeyPress);
      // The shell's accelerators and palette keys see each key once, before any widget.
      if (t == QEvent::KeyPress && vk != 0) {
        QWidget* w = static_cast<QWidget*>(watched);
        if (w != QApplication::focusWidget() && QApplication::focusWidget()) return false;
        if (w->window()->property(kNoShellKeysProperty).toBool()) return false;
        // A modal question keeps its keys: no command runs under it, nor under a window's own
        // modal loop.
        if (QApplication::activeModalWidget() || !nested_runs().empty()) return false;
        ShellHooks& h = hooks_slot();
        WindowId id = window_id_of_widget(w);
        WindowScope scope(id != kNoWindow ? id : current_window_id());
        if (h.drain_main_thread_queue_hook) h.drain_main_thread_queue_hook();
        if (h.filter_message) {
          ShellMessage m;
          const bool alt = k->modifiers() & Qt::AltModifier;
          m.message = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
          m.wparam = std::uint64_t(vk);
          m.lparam = k->isAutoRepeat() ? kKeyRepeatBit : 0;
          m.window = current_window_id();
          if (h.filter_message(&m)) return true;
        }
      }
    }
    return false;
  }
};

QPointer<Dispatcher>& dispatcher_slot() {
  static QPointer<Dispatcher> d;
  return d;
}
std::atomic<Dispatcher*> g_dispatcher{nullptr};
// Held from a poster's look at the dispatcher to its post, and by its removal: a worker still
// running as the windows go (a report let go at a close) never posts to a deleted dispatcher.
std::mutex g_dispatcher_lock;

// Posts to the dispatcher from any thread; without one (before the start, after the end) the
// event is dropped. Whether it was posted.
bool post_to_dispatcher(QEvent* event) {
  std::lock_guard<std::mutex> guard(g_dispatcher_lock);
  if (Dispatcher* d = g_dispatcher.load()) {
    QCoreApplication::postEvent(d, event);
    return true;
  }
  delete event;
  return false;
}

// The clipboard the program reaches through velo::clipboard(), over the toolkit's.
class ToolkitClipboard : public velo::Clipboard {
 public:
  bool open() override {
    opened_ = true;
    pending_.clear();
    dirty_ = false;
    return QGuiApplication::clipboard() != nullptr;
  }
  void close() override {
    if (dirty_) {
      auto* data = new QMimeData;
      for (const auto& [format, bytes] : pending_) {
        if (format == velo::kClipboardPlainText)
          data->setText(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
        else
          data->setData(QString::fromStdString(format), QByteArray(bytes.data(), qsizetype(bytes.size())));
      }
      QGuiApplication::clipboard()->setMimeData(data);
    }
    opened_ = false;
    dirty_ = false;
    pending_.clear();
    read_.clear();
  }
  bool empty() override {
    if (!opened_) return false;
    pending_.clear();
    dirty_ = true;
    return true;
  }
  bool available(const std::string& format) override {
    if (pending_.count(format)) return true;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return false;
    if (format == velo::kClipboardPlainText) return data->hasText();
    return data->hasFormat(QString::fromStdString(format));
  }
  bool set(const std::string& format, velo::ClipboardBlock& block) override {
    if (!opened_ || !block) return false;
    pending_[format] = std::move(*block);
    block.reset();
    dirty_ = true;
    return true;
  }
  const std::string* get(const std::string& format) override {
    if (!opened_) return nullptr;
    if (auto it = pending_.find(format); it != pending_.end()) return &it->second;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return nullptr;
    QByteArray bytes;
    if (format == velo::kClipboardPlainText) {
      if (!data->hasText()) return nullptr;
      bytes = data->text().toUtf8();
    } else {
      const QString f = QString::fromStdString(format);
      if (!data->hasFormat(f)) return nullptr;
      bytes = data->data(f);
    }
    std::string& slot = read_[format];
    slot.assign(bytes.constData(), size_t(bytes.size()));
    return &slot;
  }

 private:
  bool opened_ = false;
  bool dirty_ = false;
  std::map<std::string, std::string> pending_;
  std::map<std::string, std::string> read_;
};

// Where the first window's canvas stands on screen and whether its scroll bars show; empty
// until the canvas has a width.
QRect canvas_layout_key(bool* bars) {
  ShellWindow* w = active_window();
  if (!w || !w->canvas || w->canvas->width() <= 0 || !w->canvas->isVisible()) return QRect();
  *bars = (w->canvas_vbar && w->canvas_vbar->isVisible()) || (w->canvas_hbar && w->canvas_hbar->isVisible());
  return QRect(w->canvas->mapToGlobal(QPoint(0, 0)), w->canvas->size());
}

// A scripted run or a dump is asked for by a VELO_ variable; a user's start has none, and its
// input is not held back for the layout rounds below.
bool scripted_run_asked() {
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "VELO_", 5) == 0) return true;
  return false;
}

// The scripted-run wait: at most 200 rounds until the canvas has a width, holding input back.
// Under X the window's first sizes can come over several rounds (its mapping, then the scroll
// bars that the document's size asks for), so the canvas must also have kept its place, size
// and bars for a few rounds; a loaded machine makes each round longer, not more numerous.
void scripted_run_wait() {
  Dispatcher* d = dispatcher_slot();
  if (d) d->holding = true;
  constexpr int kSteadyRounds = 10;
  QRect last;
  bool last_bars = false;
  int steady = 0;
  for (int pass = 0; pass < 200; ++pass) {
    bool bars = false;
    const QRect now = canvas_layout_key(&bars);
    const bool pending = hooks_slot().documents_pending && hooks_slot().documents_pending();
    steady = !pending && !now.isEmpty() && now == last && bars == last_bars ? steady + 1 : 0;
    last = now;
    last_bars = bars;
    if (steady >= kSteadyRounds) break;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Events queued by the window system meanwhile are taken in too, still held.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (d) d->holding = false;
  if (active_window()) render_frame(true);
  std::vector<HeldEvent> held;
  if (d) held.swap(d->held);
  for (HeldEvent& h : held)
    if (h.receiver) QCoreApplication::postEvent(h.receiver, h.event.release());
  if (hooks_slot().run_scripted_actions_hook) hooks_slot().run_scripted_actions_hook();
  // What the scripted steps changed (page, zoom) is drawn, and the chrome follows it.
  if (active_window()) invalidate();
}

}  // namespace

ShellHooks& shell_hooks() { return hooks_slot(); }

bool running() { return g_running.load(); }

bool bootstrap_app_runtime() {
  g_bootstrap_error.clear();
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // Off-screen runs (tests) need no display.
  if (platform && std::string(platform).rfind("offscreen", 0) == 0) return true;
  const char* display = std::getenv("DISPLAY");
  // The toolkit aborts the process when it cannot reach the display; ask the server first.
  if (!detail::display_reachable(display ? display : "")) {
    g_bootstrap_error = std::string("A graphical display is required and could not be opened (DISPLAY=") +
                        (display ? display : "") + ").";
    return false;
  }
  return true;
}

const std::string& bootstrap_error_text() { return g_bootstrap_error; }

void bootstrap_shutdown() {}

void register_panel(int order, const std::string& name, std::function<void(WindowId)> wire) {
  auto& list = panels();
  for (Panel& p : list)
    if (p.name == name) {
      p.order = order;
      p.wire = std::move(wire);
      std::stable_sort(list.begin(), list.end(), [](const Panel& a, const Panel& b) { return a.order < b.order; });
      return;
    }
  list.push_back(Panel{order, name, std::move(wire)});
  std::stable_sort(list.begin(), list.end(), [](const Panel& a, const Panel& b) { return a.order < b.order; });
}

namespace {
std::function<void()>& font_helper_work() {
  static std::function<void()> work;
  return work;
}
}  // namespace

void set_font_helper_work(std::function<void()> work) { font_helper_work() = std::move(work); }

void wire_panels() {
  ShellWindow* w = active_window();
  if (!w || !w->root) return;
  const WindowId id = w->id;
  w->panels_wired = true;
  build_menu();
  wire_canvas_scrollbars();
  // A builder may change the list (a panel that registers another); walk a copy.
  const std::vector<Panel> list = panels();
  for (const Panel& p : list)
    if (p.wire && find_window(id)) p.wire(id);
  if (find_window(id)) {
    apply_theme();
    refresh_chrome();
  }
}

bool post_message(WindowId window, ShellMessage message) {
  {
    std::lock_guard<std::mutex> guard(g_live_lock);
    if (!g_live_ids.count(window)) return false;
  }
  message.window = window;
  return post_to_dispatcher(new ShellMessageEvent(std::move(message)));
}

namespace detail {
void end_nested_runs() {
  for (NestedRun* run : nested_runs()) run->quit = true;
  // Each loop looks at its flag when it wakes.
  post_to_dispatcher(new QEvent(kWakeEvent));
}

bool hold_close_for_nested(WindowId id) {
  bool held = false;
  for (NestedRun* run : nested_runs())
    if (run->owner == id && id != kNoWindow) run->owner_closing = held = true;
  if (held && std::find(g_held_closes.begin(), g_held_closes.end(), id) == g_held_closes.end())
    g_held_closes.push_back(id);
  return held;
}

void note_window_alive(WindowId id, bool alive) {
  std::lock_guard<std::mutex> guard(g_live_lock);
  if (alive)
    g_live_ids.insert(id);
  else
    g_live_ids.erase(id);
}
}  // namespace detail

namespace {

// Qt's own texts (the tab bar's scroll buttons, the standard dialogs' buttons) in the active
// language, from Debian's Qt translations when they are installed.
void install_toolkit_translation() {
  const std::string code = veloui::active_ui_language();
  if (code.empty() || code == "en") return;
  std::string name = code;
  if (code == "pt-BR") name = "pt_BR";
  else if (code == "zh-Hans") name = "zh_CN";
  else if (code == "zh-Hant") name = "zh_TW";
  auto* translator = new QTranslator(qApp);
  if (translator->load(QString::fromStdString("qtbase_" + name), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

// A standard icon of the style read when it is first drawn or measured.
class DeferredStyleIcon : public QIconEngine {
 public:
  DeferredStyleIcon(const QStyle* style, QStyle::StandardPixmap which, Qt::LayoutDirection direction)
      : style_(style), which_(which), direction_(direction) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    real().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return real().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return real().pixmap(size, scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return real().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return real().availableSizes(mode, state);
  }
  bool isNull() override { return false; }
  QIconEngine* clone() const override {
    auto* copy = new DeferredStyleIcon(style_, which_, direction_);
    copy->icon_ = icon_;
    return copy;
  }

 private:
  const QIcon& real() {
    if (!icon_) {
      QStyleOption option;
      option.direction = direction_;
      icon_ = style_ ? style_->standardIcon(which_, &option, nullptr) : QIcon();
    }
    return *icon_;
  }
  QPointer<const QStyle> style_;
  QStyle::StandardPixmap which_;
  Qt::LayoutDirection direction_;
  std::optional<QIcon> icon_;
};

// Fusion, whose tool bar extension arrows are read when first drawn. Every menu bar asks for
// one when it is made, for the button it shows only when its menus do not fit, and reading the
// picture then made the toolkit load every image-format plugin before the first frame, to learn
// that its built-in PNG is a PNG.
class WindowStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
    if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton) {
      const Qt::LayoutDirection direction =
          option ? option->direction : widget ? widget->layoutDirection() : QGuiApplication::layoutDirection();
      return QIcon(new DeferredStyleIcon(baseStyle(), which, direction));
    }
    return QProxyStyle::standardIcon(which, option, widget);
  }
};

}  // namespace

// The window's first paint writes every page of a backing store the X server has just shared
// with us, and each first write is a fault of its own on this thread (some 3 ms for a full
// screen). Made at the window's size before the first paint, its pages are mapped in one call
// on a helper meanwhile. Mapping them changes no byte, and a store already gone or replaced by
// then only makes the call fail, so nothing here waits or reads the pixels. It maps a few pages a
// call: each holds the process's memory map, which this thread's own mappings (a resize, a large
// allocation) wait for.
std::function<void()> backing_store_mapping(QWidget* window) {
  if (!window || !window->windowHandle()) return {};
  QBackingStore* store = window->backingStore();
  if (!store) return {};
  store->resize(window->size());
  store->beginPaint(QRegion());
  QPaintDevice* device = store->paintDevice();
  std::uintptr_t begin = 0;
  std::size_t bytes = 0;
  if (device && device->devType() == QInternal::Image) {
    auto* image = static_cast<QImage*>(device);
    begin = reinterpret_cast<std::uintptr_t>(image->constBits());
    bytes = std::size_t(image->sizeInBytes());
  }
  store->endPaint();
  const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
  if (!begin || bytes < 64 * page) return {};
  const std::uintptr_t first = begin & ~(page - 1);
  const std::size_t length = (begin + bytes + page - 1) / page * page - first;
  const std::size_t step = 64 * page;
  return [first, length, step] {
    for (std::size_t at = 0; at < length; at += step)
      if (madvise(reinterpret_cast<void*>(first + at), std::min(step, length - at), MADV_POPULATE_WRITE) != 0) return;
  };
}

namespace {

// What the first paint of a shown window can have done ahead on a helper: its backing store's
// pages mapped, then its visible glyph icons drawn.
std::thread prepare_first_paint(QWidget* window) {
  std::vector<std::function<void()>> work;
  if (auto mapping = backing_store_mapping(window)) work.push_back(std::move(mapping));
  for (auto& draw : glyph_icons_to_draw_ahead(window)) work.push_back(std::move(draw));
  if (work.empty()) return {};
  try {
    return std::thread([work = std::move(work)] {
      velo::name_this_thread("velo-firstpaint");
      for (const auto& w : work) w();
    });
  } catch (const std::system_error&) {
    // Each is done by the paint itself.
    return {};
  }
}

}  // namespace

void start_layer(ShellHooks hooks) {
  hooks_slot() = std::move(hooks);
  install_toolkit_translation();
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(new WindowStyle(fusion));
  QApplication::setQuitOnLastWindowClosed(false);
  // The window's menu bar is its own, never the desktop's global menu: without this each menu
  // bar made first asks the session bus whether a global menu is served (the window's thread
  // waiting on the bus's set-up and a round trip), to be let go at once.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
  g_running = true;
  auto* dispatcher = new Dispatcher;
  dispatcher_slot() = dispatcher;
  g_dispatcher = dispatcher;
  qApp->installEventFilter(dispatcher);
  veloui::main_thread_queue().set_wake([] {
    post_to_dispatcher(new QEvent(kWakeEvent));
  });
  velo::set_clipboard(std::make_unique<ToolkitClipboard>());
  // The accent pair and the theme first, as the launch of the Windows build does.
  set_palette_accents(kAccentBase, adjust_lightness(kAccentBase, 2));
  start_theme_watch();
}

void stop_layer() {
  detail::stop_session_watch();
  end_theme_watch();
  veloui::main_thread_queue().set_wake(nullptr);
  destroy_all_windows();
  velo::set_clipboard(nullptr);
  Dispatcher* d = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_dispatcher_lock);
    d = g_dispatcher.exchange(nullptr);
  }
  if (d) {
    qApp->removeEventFilter(d);
    delete d;
  }
  g_running = false;
}

int run(ShellHooks hooks, int show_command) {
  // The window layer draws through X11 (XWayland on a Wayland desktop): a session's preference
  // for another platform plugin is not followed, off-screen runs excepted.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || (std::strncmp(platform, "offscreen", 9) != 0 && std::strncmp(platform, "xcb", 3) != 0))
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  static char program[] = "velomark";
  static char* argv[] = {program, nullptr};
  // The desktop's scale reaches the canvas as the device pixel ratio.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  // The toolkit set the process locale from the environment: numbers go back to the C locale,
  // which the PDF library's number reading (atof) and every file format need. What the user's
  // locale formats is asked of it by name. Threads already running use the C numbers of their own.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("Velomark");
  // The desktop's colour scheme is asked on a helper while the window is built, and taken
  // before it is first shown.
  begin_theme_watch();
  // The toolkit's font database reads fontconfig's configuration on its first font, which the
  // window being built (or the wait for a large file) asks for: it must find the early load
  // finished, or it would load one of its own beside it.
  pdft::PlatformFontMgr::wait_for_configuration();
  // The font database lists every installed font on its first use (some 7 ms), which the header's
  // first measurement would otherwise wait for on this thread. It is the process's, behind its
  // own lock: a helper fills it while the window is built. The fonts' engines are each thread's
  // own and are made here as the chrome asks for them.
  std::thread font_list;
  try {
    font_list = std::thread([work = font_helper_work()] {
      velo::name_this_thread("velo-fontdb");
      (void)QFontDatabase::families();
      if (work) work();
    });
  } catch (const std::system_error&) {
    // The first measurement fills it instead.
  }
  // Ended before the application goes.
  struct JoinAtEnd {
    std::thread& thread;
    ~JoinAtEnd() {
      if (thread.joinable()) thread.join();
    }
  } join_font_list{font_list};
  std::thread first_paint;
  JoinAtEnd join_first_paint{first_paint};
  int result = 0;
  try {
    start_layer(std::move(hooks));
    const WindowId id = new_window(true, show_command);
    if (id != kNoWindow) {
      if (hooks_slot().on_window_ready) hooks_slot().on_window_ready();
      set_active_window(id);
      wire_panels();
      if (ShellWindow* w = active_window()) {
        if (w->window) {
          settle_theme_before_show();
          w->window->show();
          w->window->raise();
          w->window->activateWindow();
          // No menu state depends on the window's size; the shell's refresh is for a menu
          // about to open (it counts the signing spots, reading every page's text).
          maximize_if_saved(w->id);
          first_paint = prepare_first_paint(w->window);
        }
        // The session's end and the process's signals are heard from the first window on.
        detail::start_session_watch();
        if (w->canvas) w->canvas->setFocus(Qt::OtherFocusReason);
      }
      invalidate();
      if (hooks_slot().run_scripted_actions_hook && scripted_run_asked()) scripted_run_wait();
      if (window_count() > 0) app.exec();
    }
  } catch (const std::exception& e) {
    QMessageBox::warning(nullptr, "Velomark", QString::fromUtf8(e.what()));
    result = 1;
  }
  stop_layer();
  return result;
}

void run_nested(const std::function<bool()>& done) {
  if (!QCoreApplication::instance()) return;
  while (!done || !done()) {
    // Blocks until something happens (the form with a time limit never waits: it would spin).
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (window_count() == 0 && !QApplication::activeModalWidget()) break;
  }
}

NestedEnd run_nested_for(WindowId owner, const std::function<bool()>& done) {
  if (!QCoreApplication::instance()) return NestedEnd::done;
  NestedRun run;
  run.owner = owner;
  nested_runs().push_back(&run);
  NestedEnd end = NestedEnd::done;
  for (;;) {
    if (done && done()) break;
    if (run.quit) {
      end = NestedEnd::quit;
      break;
    }
    if (run.owner_closing || (owner != kNoWindow && !window_exists(owner))) {
      end = NestedEnd::owner_closing;
      break;
    }
    if (window_count() == 0 && !QApplication::activeModalWidget()) {
      end = NestedEnd::windows_gone;
      break;
    }
    // Blocks until something happens (the form with a time limit never waits: it would spin).
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  nested_runs().erase(std::find(nested_runs().begin(), nested_runs().end(), &run));
  // Held requests go on once no loop that they ended is left running.
  for (auto it = g_held_closes.begin(); it != g_held_closes.end();) {
    const WindowId id = *it;
    const bool still = std::any_of(nested_runs().begin(), nested_runs().end(),
                                   [id](const NestedRun* r) { return r->owner == id; });
    if (still) {
      ++it;
      continue;
    }
    it = g_held_closes.erase(it);
    ShellMessage close;
    close.message = WM_CLOSE;
    post_message(id, close);
  }
  if (g_held_quit && nested_runs().empty()) {
    g_held_quit = false;
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  }
  return end;
}

bool key_down(int vk) {
  if (!QCoreApplication::instance()) return false;
  const Qt::KeyboardModifiers m = g_input_modifiers_known ? g_input_modifiers : QGuiApplication::queryKeyboardModifiers();
  switch (vk) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
      return m & Qt::ShiftModifier;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
      return m & Qt::ControlModifier;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
      return m & Qt::AltModifier;
    default:
      break;
  }
  return key_state_down(vk);
}

}  // namespace velowinui
