// The window layer's widgets on Qt's off-screen platform, driven as the toolkit would drive them:
// the window list and activation, timers, coalesced rendering, scroll bars, the mirrored menu
// bar, the cursor dump, the context menu, keys, focus loss, drops, the close sequence, theme
// changes, messages posted from other threads and custom-drawn surfaces. A recording shell
// stands behind the hooks.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QLabel>
#include <QPointingDevice>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#include "app/canvas/page_canvas.h"
#include "app/frame/frame.h"
#include "app/frame/glyphs.h"
#include "app/frame/qt/canvas_widget.h"
#include "app/frame/qt/frame_qt.h"
#include "app/frame/qt/portal.h"
#include "foundation/clipboard.h"

using namespace velowinui;

namespace {

// What the shell behind the hooks saw.
struct Recorder {
  std::vector<std::string> calls;  // "8:<window>" ... in order
  std::vector<ShellMessage> messages;
  std::vector<WindowId> message_windows;  // the current window when each message arrived
  void clear_messages() {
    messages.clear();
    message_windows.clear();
  }
  int draws = 0;
  double last_scale = 0;
  std::vector<std::string> perf;
  bool allow_close = true;
  int close_asks = 0;
  int shutdowns = 0;
  int theme_dumps = 0;
  std::vector<unsigned> menu_commands;
  std::vector<std::vector<std::string>> drops;
  std::vector<ContextItem> context_items;
  std::vector<std::string> chosen;
  bool filter_keys = false;
  std::function<int(double, double, unsigned)> cursor_at;
  veloui::PageCanvas canvas;
  MenuModel menu;
};

Recorder* g_rec = nullptr;

// Each window state is the window's own record number.
std::vector<std::unique_ptr<int>> g_states;

ShellHooks recording_hooks() {
  ShellHooks h;
  h.current_canvas = [] { return &g_rec->canvas; };
  h.acquire_window_state = []() -> void* {
    g_states.push_back(std::make_unique<int>(int(g_states.size()) + 1));
    return g_states.back().get();
  };
  h.make_window_state_current = [](void* s) {
    g_rec->calls.push_back("8:" + std::to_string(s ? *static_cast<int*>(s) : 0));
  };
  h.release_window_state = [](void* s) {
    g_rec->calls.push_back("11:" + std::to_string(s ? *static_cast<int*>(s) : 0));
  };
  h.activate_window_state = [](void* s) {
    g_rec->calls.push_back("10:" + std::to_string(s ? *static_cast<int*>(s) : 0));
  };
  h.forward_window_message = [](const ShellMessage& m) -> std::int64_t {
    g_rec->messages.push_back(m);
    g_rec->message_windows.push_back(current_window_id());
    if (m.message == WM_TIMER) timer_kill(m.wparam);  // harmless for a one-shot timer already gone
    return 0;
  };
  h.filter_message = [](ShellMessage* m) { return g_rec->filter_keys && m->message == WM_KEYDOWN; };
  h.request_close = [] {
    ++g_rec->close_asks;
    return g_rec->allow_close;
  };
  h.shutdown_ui = [] { ++g_rec->shutdowns; };
  h.write_theme_dump = [] { ++g_rec->theme_dumps; };
  h.draw_canvas_hook = [](gfx::Canvas&, double scale, bool, const gfx::Rect&) {
    ++g_rec->draws;
    g_rec->last_scale = scale;
  };
  h.perf_begin_hook = [] { return std::uint64_t(1); };
  h.perf_end_hook = [](const char* name, const char* detail, std::uint64_t) {
    g_rec->perf.push_back(std::string(name) + "|" + (detail ? detail : ""));
  };
  h.menu_bar_handle = []() -> const MenuModel* { return &g_rec->menu; };
  h.run_menu_command = [](unsigned id) { g_rec->menu_commands.push_back(id); };
  h.cursor_at = [](double x, double y, unsigned m) { return g_rec->cursor_at ? g_rec->cursor_at(x, y, m) : 0; };
  h.context_menu_items = [](double, double) { return g_rec->context_items; };
  h.run_context_item = [](const ContextItem& item) { g_rec->chosen.push_back(item.label); };
  h.drop_files = [](const std::vector<std::string>& paths, double, double) {
    g_rec->drops.push_back(paths);
    return true;
  };
  return h;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The messages of one kind the shell received, with the window current at each.
std::vector<std::pair<ShellMessage, WindowId>> received(std::uint32_t message) {
  std::vector<std::pair<ShellMessage, WindowId>> out;
  for (std::size_t i = 0; i < g_rec->messages.size(); ++i)
    if (g_rec->messages[i].message == message) out.emplace_back(g_rec->messages[i], g_rec->message_windows[i]);
  return out;
}

WindowId open_window() {
  const WindowId id = new_window(false);
  if (QWidget* w = window_widget(id)) {
    w->resize(900, 700);
    w->show();
    if (!QTest::qWaitForWindowExposed(w)) qWarning("window %d not exposed", int(id));
  }
  return id;
}

void pump(int ms = 20) {
  QTest::qWait(ms);
  QCoreApplication::processEvents();
}

// A View menu of the two page displays as radio items, Single checked, their ids named by the
// command lookup.
std::shared_ptr<MenuModel> add_page_display_menu(MenuModel& m) {
  auto view = m.append_submenu("&View");
  for (std::uint32_t id : {211u, 212u}) {
    MenuItem r;
    r.id = id;
    r.text = id == 211 ? "Single" : "Continuous";
    r.checked = id == 211;
    view->append(r);
  }
  MenuCommandLookup lookup;
  lookup.name = [](std::uint32_t id) -> std::string {
    return id == 211 ? "x_set_page_display:single" : id == 212 ? "x_set_page_display:continuous" : "";
  };
  set_menu_command_lookup(lookup);
  return view;
}

// A widget that paints a fixed picture through paint_in_place, and that picture drawn on a raster
// of its own, the way a frame was drawn before it was shown: opaque fills, a translucent band and
// antialiased edges.
void draw_test_picture(gfx::Canvas& canvas, double scale) {
  canvas.draw_rect(gfx::Rect{0, 0, 120 * scale, 80 * scale}, gfx::Paint::fill(gfx::Color4f{0.94f, 0.94f, 0.94f, 1}));
  canvas.draw_rect(gfx::Rect{10 * scale, 8 * scale, 70 * scale, 60 * scale}, gfx::Paint::fill(gfx::Color4f{1, 1, 1, 1}));
  canvas.draw_oval(gfx::Rect{20.3 * scale, 15.6 * scale, 101.7 * scale, 77.2 * scale},
                   gfx::Paint::fill(gfx::Color4f{0.1f, 0.3f, 0.8f, 1}));
  canvas.draw_rect(gfx::Rect{0, 30 * scale, 120 * scale, 44 * scale}, gfx::Paint::fill(gfx::Color4f{0.9f, 0.2f, 0.1f, 0.45f}));
}

class InPlaceWidget : public QWidget {
 public:
  InPlaceWidget() {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(120, 80);
  }
  std::unique_ptr<gfx::RasterSurface> scratch;
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    ++paints;
    paint_in_place(p, *this, event->region(), scratch, draw_test_picture);
  }
};

// The image a top-level's backing store holds now: a copy, or where its pixels lie (untouched).
QImage store_image(QWidget& window, const uchar** bits = nullptr, std::size_t* bytes = nullptr) {
  QBackingStore* store = window.backingStore();
  store->beginPaint(QRegion());
  QPaintDevice* device = store->paintDevice();
  QImage copy;
  if (device && device->devType() == QInternal::Image) {
    const QImage& image = *static_cast<QImage*>(device);
    if (bits) {
      *bits = image.constBits();
      *bytes = std::size_t(image.sizeInBytes());
    } else {
      copy = image.copy();
    }
  }
  store->endPaint();
  return copy;
}

// How many of the pages under [begin, begin + bytes) are resident, and how many there are.
std::pair<std::size_t, std::size_t> resident_pages(const uchar* begin, std::size_t bytes) {
  const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(begin) + bytes + page - 1) & ~(page - 1);
  std::vector<unsigned char> in((end - first) / page);
  if (mincore(reinterpret_cast<void*>(first), end - first, in.data()) != 0) return {0, in.size()};
  std::size_t resident = 0;
  for (unsigned char v : in) resident += v & 1;
  return {resident, in.size()};
}

// A top-level of a label, a button and a picture painted in place over the window's background.
std::unique_ptr<QWidget> make_picture_window() {
  auto window = std::make_unique<QWidget>();
  // Large enough for its image to be memory of its own, not yet touched.
  window->resize(1200, 900);
  auto* label = new QLabel(QStringLiteral("Annotate Edit Pages"), window.get());
  label->move(12, 10);
  auto* button = new QToolButton(window.get());
  button->setText(QStringLiteral("Sign"));
  button->move(300, 8);
  auto* picture = new InPlaceWidget;
  picture->setParent(window.get());
  picture->move(150, 120);
  return window;
}

// Whether any pixel of the image has ink: a glyph drawn without its font leaves none.
bool inked(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) return true;
  return false;
}

}  // namespace

class FrameWidgets : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  std::unique_ptr<Recorder> rec_;

  void reset_windows() {
    destroy_all_windows();
    rec_ = std::make_unique<Recorder>();
    g_rec = rec_.get();
  }

  // A window made current with its menu bar built from the model, `windows` (the bar's second
  // menu) named as the window list the shell rebuilds.
  static void open_with_window_list(const MenuModel* windows) {
    MenuCommandLookup lookup = menu_command_lookup();
    lookup.special_submenu = [windows](int index) -> const MenuModel* { return index == 1 ? windows : nullptr; };
    set_menu_command_lookup(lookup);
    const WindowId a = open_window();
    set_active_window(a);
    build_menu();
  }

 private slots:
  void initTestCase() {
    qputenv("VELO_CURSOR_DUMP", (dir_.path() + "/cursor.json").toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
    rec_ = std::make_unique<Recorder>();
    g_rec = rec_.get();
    start_layer(recording_hooks());
  }
  void cleanupTestCase() { stop_layer(); }
  void init() { reset_windows(); }

  void windowIdsAreNeverReused() {
    const WindowId a = open_window(), b = open_window(), c = open_window();
    QVERIFY(a > 0 && b == a + 1 && c == b + 1);
    close_window(b);
    const WindowId d = open_window();
    QCOMPARE(d, c + 1);
    QCOMPARE(window_ids(), (std::vector<WindowId>{a, c, d}));
  }

  void settingTheCurrentWindow() {
    const WindowId a = open_window(), b = open_window();
    set_active_window(a);
    rec_->calls.clear();
    QCOMPARE(set_active_window(a), a);
    QCOMPARE(set_active_window(b + 50), a);
    QVERIFY(rec_->calls.empty());
    QCOMPARE(set_active_window(0), a);
    QCOMPARE(rec_->calls, (std::vector<std::string>{"8:0"}));
    QVERIFY(!shell_is_up());
  }

  void closingTheActivatedWindowActivatesTheFirst() {
    const WindowId a = open_window(), b = open_window(), c = open_window();
    on_window_activated(b);
    const int generation = activation_generation();
    close_window(b);
    QCOMPARE(active_window_id(), a);
    QCOMPARE(current_window_id(), a);
    QCOMPARE(activation_generation(), generation + 1);
    close_window(a);
    close_window(c);
    rec_->calls.clear();
    const WindowId last = open_window();
    rec_->calls.clear();
    close_window(last);
    QCOMPARE(current_window_id(), 0);
    QCOMPARE(active_window_id(), 0);
    QCOMPARE(rec_->calls.size(), size_t(2));
    QCOMPARE(rec_->calls[0], std::string("8:0"));
    QVERIFY(rec_->calls[1].rfind("11:", 0) == 0);
  }

  void theRestorePattern() {
    const WindowId a = open_window(), b = open_window(), c = open_window();
    set_active_window(c);
    {
      WindowScope scope(a);
      QCOMPARE(current_window_id(), a);
    }
    QCOMPARE(current_window_id(), c);
    {
      WindowScope scope(a);
      on_window_activated(b);  // an activation meanwhile wins
    }
    QCOMPARE(current_window_id(), b);
  }

  void timersTickWithTheirWindowCurrent() {
    const WindowId a = open_window(), b = open_window();
    set_active_window(a);
    timer_set(7, 0, false);
    on_window_activated(b);
    QTRY_COMPARE_WITH_TIMEOUT(received(WM_TIMER).size(), size_t(1), 2000);
    QCOMPARE(received(WM_TIMER)[0].first.wparam, std::uint64_t(7));
    QCOMPARE(received(WM_TIMER)[0].second, a);
    QCOMPARE(current_window_id(), b);
    pump(50);
    QCOMPARE(received(WM_TIMER).size(), size_t(1));  // one-shot
    // Killing from another window leaves the first window's timer running.
    set_active_window(a);
    timer_set(9, 30, true);
    set_active_window(b);
    timer_kill(9);
    QTRY_VERIFY_WITH_TIMEOUT(received(WM_TIMER).size() >= 2, 2000);
    set_active_window(a);
    timer_kill(9);
  }

  void reArmingRestartsTheInterval() {
    const WindowId a = open_window();
    set_active_window(a);
    QElapsedTimer clock;
    clock.start();
    timer_set(8, 200, false);
    QTest::qWait(120);
    const qint64 second = clock.elapsed();
    timer_set(8, 200, false);
    QTRY_COMPARE_WITH_TIMEOUT(received(WM_TIMER).size(), size_t(1), 2000);
    QVERIFY2(clock.elapsed() >= second + 190, "the second arming decides");
  }

  void redrawsAreCoalesced() {
    const WindowId a = open_window();
    set_active_window(a);
    pump(50);
    const int before = rec_->draws;
    for (int i = 0; i < 10; ++i) invalidate();
    pump(50);
    QCOMPARE(rec_->draws, before + 1);
    invalidate();
    pump(50);
    QCOMPARE(rec_->draws, before + 2);
    QVERIFY(!rec_->perf.empty());
    const std::string& frame = rec_->perf.back();
    QVERIFY2(frame.rfind("FRAME|", 0) == 0, frame.c_str());
    const QSize size = canvas_widget(a)->size();
    const double s = canvas_widget(a)->devicePixelRatioF();
    const std::string expected = "FRAME|" + std::to_string(std::lround(size.width() * s)) + "x" +
                                 std::to_string(std::lround(size.height() * s)) + " raster";
    QCOMPARE(frame, expected);
  }

  void renderScale() {
    // Run with QT_SCALE_FACTOR=1.25: an 801 x 600 canvas renders 1001 x 750 pixels.
    const WindowId a = open_window();
    set_active_window(a);
    QWidget* canvas = canvas_widget(a);
    window_widget(a)->resize(801 + (window_widget(a)->width() - canvas->width()),
                             600 + (window_widget(a)->height() - canvas->height()));
    pump(80);
    if (canvas->size() != QSize(801, 600)) QSKIP("the window could not be given the size");
    invalidate();
    pump(50);
    const double s = canvas->devicePixelRatioF();
    QCOMPARE(rec_->last_scale, s);
    const std::string expected =
        "FRAME|" + std::to_string(std::lround(801 * s)) + "x" + std::to_string(std::lround(600 * s)) + " raster";
    QCOMPARE(rec_->perf.back(), expected);
    if (qgetenv("QT_SCALE_FACTOR") == "1.25") QCOMPARE(rec_->perf.back(), std::string("FRAME|1001x750 raster"));
  }

  void scrollBarsFollowTheView() {
    const WindowId a = open_window();
    set_active_window(a);
    wire_canvas_scrollbars();
    ShellWindow* w = active_window();
    veloui::PageCanvas& c = rec_->canvas;
    c.set_viewport(0, 0, 800, 600);
    struct Case {
      double content_h, viewport_h;
      bool shown;
      int large;
    };
    const Case cases[] = {{600, 600, false, 0}, {600.5, 600, false, 0}, {600.6, 600, true, 540}, {2000, 600, true, 540},
                          {100, 30, true, 40},  {5000, 1000, true, 900}};
    for (const Case& k : cases) {
      c.set_viewport(0, 0, 800, float(k.viewport_h));
      c.content_width = 800;
      c.content_height = k.content_h;
      sync_scroll_bars();
      QCOMPARE(w->canvas_vbar->isVisibleTo(w->window), k.shown);
      if (k.shown) QCOMPARE(w->canvas_vbar->pageStep(), k.large);
      QVERIFY2(!w->canvas_corner->isVisibleTo(w->window), "one bar is hidden");
    }
    // The view's own movement does not feed back through the bars.
    c.set_viewport(0, 0, 800, 600);
    c.content_height = 3000;
    c.scroll_y = -20;
    sync_scroll_bars();
    QCOMPARE(c.scroll_y, -20.0);
    QCOMPARE(w->canvas_vbar->value(), 0);
    // A page step on the bar scrolls the view by it.
    c.scroll_y = 0;
    sync_scroll_bars();
    w->canvas_vbar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(c.scroll_y, 540.0);
    ScrollBarState v, h;
    scroll_bar_states(&v, &h);
    QVERIFY(v.present && v.visible && !h.visible);
    QCOMPARE(v.value, 540.0);
    QCOMPARE(v.maximum, 2400.0);
  }

  void theMenuBarMirrorsTheModel() {
    MenuModel& m = rec_->menu;
    auto file = m.append_submenu("&File");
    MenuItem open;
    open.id = 10;
    open.text = "&Open\tCtrl+O";
    file->append(open);
    file->append_separator();
    auto view = add_page_display_menu(m);
    // Titled as a translation would title it: the window list is found as the shell names it, by
    // the submenu itself, not by its title.
    auto windows = m.append_submenu("&Fenster");
    for (std::uint32_t id : {31001u, 31002u}) {
      MenuItem r;
      r.id = id;
      r.text = "doc" + std::to_string(id) + ".pdf";
      windows->append(r);
    }
    open_with_window_list(windows.get());
    QCOMPARE(menu_bar_item_count(), 3);
    std::vector<MenuDumpEntry> dump = menu_dump();
    QCOMPARE(dump.size(), size_t(6));
    QCOMPARE(dump[0].title, std::string("Open"));
    QCOMPARE(dump[0].accel, std::string("Ctrl+O"));
    QCOMPARE(dump[0].path, std::string("File > Open"));
    QCOMPARE(dump[1].kind, std::string("separator"));
    QCOMPARE(dump[2].kind, std::string("radio"));
    QCOMPARE(dump[2].selector, std::string("x_set_page_display:single"));
    QVERIFY(dump[2].checked);
    QCOMPARE(dump[4].kind, std::string("toggle"));
    // Accelerator texts only: the shell handles the keys.
    QMenuBar* bar = active_window()->menu_bar;
    QAction* open_action = bar->actions()[0]->menu()->actions()[0];
    QVERIFY(open_action->shortcut().isEmpty());
    QAction* single = bar->actions()[1]->menu()->actions()[0];
    QAction* continuous = bar->actions()[1]->menu()->actions()[1];
    QVERIFY(single->actionGroup() && single->actionGroup() == continuous->actionGroup());
    QVERIFY(single->actionGroup()->isExclusive());
    // Checkable items carry no icon, which the style would draw in place of their check box or
    // dot; plain commands keep theirs.
    QVERIFY(single->icon().isNull() && continuous->icon().isNull());
    QVERIFY(!open_action->icon().isNull());
    for (QAction* top : bar->actions())
      if (top->menu())
        for (QAction* a : top->menu()->actions())
          if (a->isCheckable()) QVERIFY2(a->icon().isNull(), qPrintable(a->text()));
    // States follow the model.
    file->set_grayed(10, true);
    sync_menu_state();
    QVERIFY(!open_action->isEnabled());
    // The Window list rebuilds when its items changed.
    windows->remove_at(0);
    refresh_dynamic_submenus();
    QCOMPARE(bar->actions()[2]->menu()->actions().size(), qsizetype(1));
    QCOMPARE(bar->actions()[2]->menu()->actions()[0]->text(), QStringLiteral("doc31002.pdf"));
    // A click runs the command by id.
    continuous->trigger();
    QCOMPARE(rec_->menu_commands, (std::vector<unsigned>{212}));
    set_menu_command_lookup({});
  }

  // The window's style gives Fusion's tool bar extension arrows, in both directions, though it
  // reads them only when they are drawn; the menu bar's overflow button shows Fusion's.
  void theOverflowArrowsAreFusionsReadWhenDrawn() {
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    QVERIFY(fusion);
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton})
      for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QStyleOption option;
        option.direction = direction;
        const QIcon ours = QApplication::style()->standardIcon(which, &option, nullptr);
        const QIcon want = fusion->standardIcon(which, &option, nullptr);
        QVERIFY(!ours.isNull());
        for (const int size : {8, 16, 32}) {
          QCOMPARE(ours.actualSize(QSize(size, size)), want.actualSize(QSize(size, size)));
          QCOMPARE(ours.pixmap(QSize(size, size)).toImage(), want.pixmap(QSize(size, size)).toImage());
        }
        const QIcon copy = ours;  // a copy reads its own
        QCOMPARE(copy.pixmap(QSize(16, 16)).toImage(), want.pixmap(QSize(16, 16)).toImage());
      }
    const WindowId a = open_window();
    set_active_window(a);
    QMenuBar* bar = active_window()->menu_bar;
    QVERIFY(bar);
    QToolButton* overflow = bar->findChild<QToolButton*>();
    QVERIFY(overflow);
    QCOMPARE(overflow->icon().pixmap(QSize(16, 16)).toImage(),
             fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, bar).pixmap(QSize(16, 16)).toImage());
  }

  // A window being made (not shown, its panels not wired) leaves its menu bar to the wiring:
  // the rebuilds asked for meanwhile build nothing, and the wiring builds it from the model.
  void theMenuBarWaitsForTheWiringOfAWindowBeingMade() {
    MenuModel& m = rec_->menu;
    m.append_submenu("&File");
    add_page_display_menu(m);
    const WindowId a = new_window(false);
    set_active_window(a);
    build_menu();
    QCOMPARE(menu_bar_item_count(), 0);
    wire_panels();
    QCOMPARE(menu_bar_item_count(), 2);
    // Wired, it follows every rebuild again.
    m.append_submenu("&Help");
    build_menu();
    QCOMPARE(menu_bar_item_count(), 3);
  }

  // A translated bar keeps the access keys the shell marked: a title lacking the English key's
  // letter carries it after it ("Finestra(&W)"), and its own first letter would be another
  // menu's (File and Finestra both F), so Alt+W would open nothing.
  void theMenuBarsAccessKeysAreTheOnesTheShellMarked() {
    MenuModel& m = rec_->menu;
    for (const char* title : {"&File", "Modifica(&E)", "B&earbeiten", "Finestra(&W)", "Aiuto(&H)", "Tom && Jerry", "A&&B(&C)"})
      m.append_submenu(title);
    const WindowId a = new_window(false);
    set_active_window(a);
    wire_panels();
    build_menu();
    QStringList shown;
    for (QAction* top : active_window()->menu_bar->actions()) shown << top->text();
    QCOMPARE(shown, (QStringList{"&File", "Modifica(&E)", "B&earbeiten", "Finestra(&W)", "Aiuto(&H)", "&Tom && Jerry",
                                 "A&&B(&C)"}));
  }

  // The bar rebuilt (each activation of the window rebuilds it) and the Window list rebuilt (at
  // every edit and undo its names change) leave no menu, radio group or item of the rebuild
  // before under the window: every lookup of a part by name walks them all, so the menu state
  // would cost more with each step the user takes.
  void menusRebuiltLeaveNothingOfTheOldOnesBehind() {
    for (const bool whole_bar : {true, false}) {
      reset_windows();
      MenuModel& m = rec_->menu;
      auto file = m.append_submenu("&File");
      MenuItem open;
      open.id = 10;
      open.text = "&Open";
      file->append(open);
      add_page_display_menu(m);
      // The window list with a submenu of its own and a radio group in it, as a menu may hold.
      auto windows = m.append_submenu("&Window");
      auto arrange = windows->append_submenu("Arrange");
      for (std::uint32_t id : {211u, 212u}) {
        MenuItem r;
        r.id = id;
        r.text = id == 211 ? "Single" : "Continuous";
        arrange->append(r);
      }
      MenuItem doc;
      doc.id = 31001;
      doc.text = "doc.pdf";
      windows->append(doc);
      open_with_window_list(windows.get());
      QWidget* root = active_window()->window;
      QVERIFY(root);
      const auto counts = [root] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        (void)menu_dump();  // every menu filled
        return std::array<qsizetype, 3>{root->findChildren<QMenu*>().size(), root->findChildren<QAction*>().size(),
                                        root->findChildren<QActionGroup*>().size()};
      };
      // Once rebuilt first: the list as it stands after any rebuild.
      if (whole_bar) {
        build_menu();
      } else {
        doc.text = "\xE2\x80\xA2 doc.pdf";
        windows->remove_at(1);
        windows->append(doc);
        refresh_dynamic_submenus();
      }
      const auto first = counts();
      QVERIFY(first[0] >= 5 && first[2] >= 2);
      for (int k = 0; k < 20; ++k) {
        if (whole_bar) {
          build_menu();
        } else {
          // The document's name marked modified, then not, as an edit and its undo mark it.
          doc.text = k % 2 ? "\xE2\x80\xA2 doc.pdf" : "doc.pdf";
          windows->remove_at(1);
          windows->append(doc);
          refresh_dynamic_submenus();
        }
      }
      QCOMPARE(counts(), first);
      // And the menus still hold what the model does.
      const std::vector<MenuDumpEntry> dump = menu_dump();
      QVERIFY(std::any_of(dump.begin(), dump.end(), [](const MenuDumpEntry& e) { return e.title == "Continuous"; }));
      set_menu_command_lookup({});
    }
  }

  // A menu opened before anything read it shows the model as it is when it opens, its states
  // included; reopened, rebuilt lists refreshed or dumped, it keeps one item per model item.
  void aMenuOpenedFirstShowsTheModelAsItIsThen() {
    MenuModel& m = rec_->menu;
    auto file = m.append_submenu("&File");
    for (std::uint32_t id : {10u, 11u}) {
      MenuItem item;
      item.id = id;
      item.text = id == 10 ? "&Open\tCtrl+O" : "&Save";
      file->append(item);
      if (id == 10) file->append_separator();
    }
    auto view = add_page_display_menu(m);
    const WindowId a = open_window();
    set_active_window(a);
    build_menu();
    file->set_grayed(10, true);
    view->set_checked(211, false);
    view->set_checked(212, true);
    sync_menu_state();
    QMenuBar* bar = active_window()->menu_bar;
    QMenu* file_menu = bar->actions()[0]->menu();
    auto open_file_menu = [&] {
      file_menu->popup(QPoint(10, 10));
      QVERIFY(file_menu->isVisible());
    };
    open_file_menu();
    auto texts = [](const QMenu* menu) {
      QStringList out;
      for (const QAction* action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("-") : action->text() + (action->isEnabled() ? "" : " (off)"));
      return out;
    };
    const QStringList shown = {QStringLiteral("Open\tCtrl+O (off)"), QStringLiteral("-"), QStringLiteral("Save")};
    QCOMPARE(texts(file_menu), shown);
    file_menu->hide();
    open_file_menu();
    file_menu->hide();
    refresh_dynamic_submenus();
    const std::vector<MenuDumpEntry> dump = menu_dump();
    QCOMPARE(texts(file_menu), shown);
    QCOMPARE(dump.size(), size_t(5));
    QCOMPARE(dump[2].title, std::string("Save"));
    QCOMPARE(dump[3].selector, std::string("x_set_page_display:single"));
    QVERIFY(!dump[3].checked);
    QVERIFY(dump[4].checked);
    file_menu->actions()[2]->trigger();
    QCOMPARE(rec_->menu_commands, (std::vector<unsigned>{11}));
    set_menu_command_lookup({});
  }

  void theCursorDumpFollowsEachDecision() {
    const WindowId a = open_window();
    set_active_window(a);
    const std::string path = (dir_.path() + "/cursor.json").toStdString();
    rec_->canvas.set_pan_latch(true);
    update_cursor(10, 20, 0);
    QCOMPARE(slurp(path), std::string("{\"want\":-3,\"shape\":-1,\"applied\":true,\"x\":10.0,\"y\":20.0}"));
    rec_->canvas.set_pan_latch(false);
    rec_->cursor_at = [](double, double, unsigned) { return 3; };
    update_cursor(11.5, 2, 0);
    QCOMPARE(slurp(path), std::string("{\"want\":3,\"shape\":5,\"applied\":true,\"x\":11.5,\"y\":2.0}"));
    QCOMPARE(canvas_widget(a)->cursor().shape(), Qt::IBeamCursor);
    // Without the hook, nothing is decided: applied false, the last decision stays.
    ShellHooks saved = shell_hooks();
    shell_hooks().cursor_at = nullptr;
    update_cursor(1, 1, 0);
    shell_hooks() = saved;
    QCOMPARE(slurp(path), std::string("{\"want\":3,\"shape\":5,\"applied\":false,\"x\":1.0,\"y\":1.0}"));
  }

  void theContextMenu() {
    const WindowId a = open_window();
    set_active_window(a);
    ContextItem first;
    first.label = "Delete";
    ContextItem colour;
    colour.label = "Orange";
    colour.color_entry = true;
    colour.red = 1.2;
    colour.green = 0.5;
    colour.blue = -0.3;
    ContextItem sep;
    sep.separator = true;
    ContextItem off;
    off.label = "Disabled";
    off.enabled = false;
    ContextItem colour2 = colour;
    colour2.label = "Blue";
    colour2.red = 0;
    rec_->context_items = {first, colour, sep, off, colour2};
    QStringList seen;
    QColor swatch;
    QTimer::singleShot(100, [&] {
      QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* action : menu->actions()) {
        QString entry = action->isSeparator() ? QStringLiteral("|") : action->text();
        if (!action->isEnabled()) entry += QStringLiteral("(off)");
        if (action->menu()) {
          entry += QStringLiteral("[");
          for (QAction* inner : action->menu()->actions()) entry += inner->text() + QStringLiteral(";");
          entry += QStringLiteral("]");
          swatch = action->menu()->actions()[0]->icon().pixmap(12, 12).toImage().pixelColor(6, 6);
        }
        seen << entry;
      }
      menu->actions()[0]->trigger();
      menu->close();
    });
    show_context_menu(10, 10);
    QCOMPARE(seen, (QStringList{"Delete", "Note Color[Orange;Blue;]", "|", "Disabled(off)"}));
    QCOMPARE(swatch, QColor(255, 128, 0));
    QCOMPARE(rec_->chosen, (std::vector<std::string>{"Delete"}));
    // Nothing to offer: no menu.
    rec_->context_items.clear();
    bool popped = false;
    QTimer::singleShot(100, [&] {
      if (QWidget* p = QApplication::activePopupWidget()) {
        popped = true;
        p->close();
      }
    });
    show_context_menu(5, 5);
    pump(150);
    QVERIFY(!popped);
    QVERIFY(active_window()->context_items.empty());
  }

  void keysReachTheShellAsWindowsMessages() {
    const WindowId a = open_window();
    set_active_window(a);
    QWidget* canvas = canvas_widget(a);
    canvas->setFocus();
    pump();
    rec_->clear_messages();
    QTest::keyClick(canvas, Qt::Key_A);
    QCOMPARE(rec_->messages.size(), size_t(3));
    QCOMPARE(rec_->messages[0].message, WM_KEYDOWN);
    QCOMPARE(rec_->messages[0].wparam, std::uint64_t('A'));
    QCOMPARE(rec_->messages[1].message, WM_CHAR);
    QCOMPARE(rec_->messages[1].wparam, std::uint64_t('a'));
    QCOMPARE(rec_->messages[2].message, WM_KEYUP);
    rec_->clear_messages();
    QTest::keyClick(canvas, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(received(WM_CHAR).empty());  // no character with Control
    QCOMPARE(received(WM_KEYDOWN).back().first.wparam, std::uint64_t('A'));
    QCOMPARE(received(WM_KEYDOWN).front().first.wparam, std::uint64_t(VK_CONTROL));
    rec_->clear_messages();
    QTest::keyClick(canvas, Qt::Key_Left);
    QCOMPARE(rec_->messages.size(), size_t(2));
    QVERIFY(received(WM_CHAR).empty());
    QCOMPARE(rec_->messages[0].wparam, std::uint64_t(VK_LEFT));
    rec_->clear_messages();
    QTest::keyPress(canvas, Qt::Key_B, Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"), true);
    QApplication::sendEvent(canvas, &repeat);
    QVERIFY(rec_->messages.size() >= 4);
    QCOMPARE(rec_->messages[0].lparam, std::int64_t(0));
    QCOMPARE(rec_->messages[2].message, WM_KEYDOWN);
    QCOMPARE(rec_->messages[2].lparam, kKeyRepeatBit);
    // A held key's repeats release nothing (the space-bar pan stays latched); its last release does.
    rec_->clear_messages();
    QKeyEvent repeat_up(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"), true);
    QApplication::sendEvent(canvas, &repeat_up);
    QVERIFY(received(WM_KEYUP).empty());
    QTest::keyRelease(canvas, Qt::Key_B);
    QCOMPARE(received(WM_KEYUP).size(), size_t(1));
    // The shell's filter sees keys first; a key it takes goes no further.
    rec_->clear_messages();
    rec_->filter_keys = true;
    QTest::keyPress(canvas, Qt::Key_C);
    QVERIFY(rec_->messages.empty());
    rec_->filter_keys = false;
    QTest::keyRelease(canvas, Qt::Key_C);
  }

  void focusLossOnlyWhenFocusLeavesTheWindow() {
    const WindowId a = open_window();
    set_active_window(a);
    QWidget* canvas = canvas_widget(a);
    auto* box = new QLineEdit(active_window()->status_row);
    active_window()->status_root->show();
    box->show();
    QApplication::setActiveWindow(window_widget(a));
    canvas->setFocus();
    pump();
    rec_->clear_messages();
    box->setFocus();
    pump();
    for (const ShellMessage& m : rec_->messages) QVERIFY(m.message != WM_KILLFOCUS);
    canvas->setFocus();
    pump();
    rec_->clear_messages();
    const WindowId b = open_window();
    QApplication::setActiveWindow(window_widget(b));
    canvas_widget(b)->setFocus();
    pump();
    bool killed = false;
    for (const auto& [m, current] : received(WM_KILLFOCUS)) killed = killed || (current == a && m.window == a);
    QVERIFY2(killed, "window a hears that its focus left");
  }

  void dropsHandOverLocalFilesOnly() {
    const WindowId a = open_window();
    set_active_window(a);
    QWidget* canvas = canvas_widget(a);
    const QString file = dir_.path() + "/picture.png";
    {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("x");
    }
    QDir(dir_.path()).mkpath("folder");
    auto drop = [canvas](const QList<QUrl>& urls) {
      QMimeData data;
      data.setUrls(urls);
      // A drag enters before it drops, as the toolkit delivers one.
      QDragEnterEvent enter(QPoint(40, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(canvas, &enter);
      QDropEvent e(QPointF(40, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(canvas, &e);
      pump();  // the files are handed over once the drop has ended
    };
    drop({QUrl::fromLocalFile(file), QUrl::fromLocalFile(dir_.path() + "/folder"), QUrl("https://example.com/x.png")});
    QCOMPARE(rec_->drops.size(), size_t(1));
    QCOMPARE(rec_->drops[0], (std::vector<std::string>{file.toStdString()}));
    drop({QUrl::fromLocalFile(dir_.path() + "/folder")});
    QCOMPARE(rec_->drops.size(), size_t(1));
  }

  void theCloseSequence() {
    const WindowId a = open_window(), b = open_window();
    rec_->allow_close = false;
    QVERIFY(!window_widget(a)->close());
    QVERIFY(window_exists(a));
    QVERIFY(!find_window(a)->closing);
    QVERIFY(!window_widget(a)->close());
    QCOMPARE(rec_->close_asks, 2);
    rec_->allow_close = true;
    QVERIFY(window_widget(a)->close());
    QVERIFY(!window_exists(a));
    QCOMPARE(rec_->shutdowns, 0);  // not the last window
    // An accepted close is not asked again.
    ShellWindow* w = find_window(b);
    QVERIFY(window_close_requested(*w));
    const int asks = rec_->close_asks;
    QVERIFY(!window_close_requested(*w));
    QCOMPARE(rec_->close_asks, asks);
    w->closing = false;
    QVERIFY(window_widget(b)->close());
    QCOMPARE(rec_->shutdowns, 1);
  }

  void themeChangesReachListenersAndTheDump() {
    const WindowId a = open_window();
    set_active_window(a);
    std::vector<bool> told;
    static bool listening = false;
    static std::vector<bool>* sink = nullptr;
    sink = &told;
    if (!listening) {
      add_theme_listener([](bool dark) {
        if (sink) sink->push_back(dark);
      });
      listening = true;
    }
    const bool start = system_dark_theme();
    set_system_dark_theme(!start);
    QCOMPARE(told, (std::vector<bool>{!start}));
    QVERIFY(rec_->theme_dumps >= 1);
    const int lightness = QApplication::palette().color(QPalette::Window).lightness();
    QVERIFY(!start ? lightness < 100 : lightness > 150);
    const ThemeSnapshot s = theme_snapshot();
    QCOMPARE(s.dark, !start);
    QCOMPARE(s.accent, std::string(!start ? "FFF01C11" : "FFE71A0F"));
    QCOMPARE(s.icon_font, std::string("Material Icons"));
    set_system_dark_theme(!start);
    QCOMPARE(told.size(), size_t(1));  // no change, no call
    set_system_dark_theme(start);
    sink = nullptr;
  }

  void portalValuesUnwrap() {
    const QVariant plain = QVariant::fromValue(uint(2));
    QCOMPARE(unwrap_scheme(plain), 2);
    const QVariant once = QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint(1))));
    QCOMPARE(unwrap_scheme(once), 1);
    const QVariant twice = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint(1))))));
    QCOMPARE(unwrap_scheme(twice), 1);
    QCOMPARE(unwrap_scheme(QVariant(QStringLiteral("dark"))), -1);
  }

  void messagesPostedFromAnotherThread() {
    const WindowId a = open_window(), b = open_window();
    set_active_window(b);
    std::atomic<bool> posted{false}, refused{true};
    std::thread worker([&] {
      ShellMessage m;
      m.message = WM_APP + 1;
      m.wparam = 5;
      posted = post_message(a, m);
      refused = post_message(999, m);
    });
    worker.join();
    QVERIFY(posted);
    QVERIFY(!refused);
    QTRY_COMPARE_WITH_TIMEOUT(received(WM_APP + 1).size(), size_t(1), 2000);
    QCOMPARE(received(WM_APP + 1)[0].second, a);
    QCOMPARE(current_window_id(), b);
  }

  void customDrawnSurfaces() {
    const WindowId a = open_window();
    set_active_window(a);
    active_window()->pages_panel->parentWidget()->show();
    int paints = 0;
    double scale = 0;
    std::vector<SurfacePointer> pointers;
    SurfaceHooks hooks;
    hooks.paint = [&](gfx::Canvas& canvas, double s) {
      ++paints;
      scale = s;
      canvas.clear(gfx::Color4f{0, 0, 1, 1});
    };
    hooks.pointer = [&](const SurfacePointer& p) {
      pointers.push_back(p);
      return true;
    };
    SurfaceSpec spec;
    spec.parent_part = "PagesPanel";
    spec.name = "TestSurface";
    Surface s = create_surface(spec, hooks);
    QVERIFY(s.valid());
    QWidget* widget = active_window()->root->findChild<QWidget*>(QStringLiteral("TestSurface"));
    QVERIFY(widget);
    widget->setMinimumSize(120, 80);
    active_window()->split->setSizes({200, 600});
    QTRY_VERIFY_WITH_TIMEOUT(paints > 0, 2000);
    QCOMPARE(scale, widget->devicePixelRatioF());
    QTest::mouseClick(widget, Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 12));
    QVERIFY(pointers.size() >= 2);
    QCOMPARE(pointers[0].phase, 0);
    QCOMPARE(pointers[0].button, 1);
    QCOMPARE(pointers[0].mods, 1u);
    QCOMPARE(pointers[0].x, 10.0);
    SurfaceSpec missing = spec;
    missing.parent_part = "NoSuchPart";
    QVERIFY(!create_surface(missing, hooks).valid());
    SurfaceSpec tool;
    tool.kind = SurfaceKind::tool_window;
    tool.name = "ToolSurface";
    Surface t = create_surface(tool, hooks);
    QVERIFY(t.valid());
    QWidget* tool_widget = window_widget(a)->findChild<QWidget*>(QStringLiteral("ToolSurface"));
    QVERIFY(tool_widget && tool_widget->isWindow());
    QVERIFY(tool_widget->windowFlags() & Qt::Tool);
    t.set_mask({gfx::Rect{0, 0, 10, 10}});
    QVERIFY(!tool_widget->mask().isEmpty());
    t.destroy();
    s.destroy();
  }

  void theClipboardIsTheToolkits() {
    // Text goes both ways between the program's clipboard and the toolkit's.
    QVERIFY(velo::clipboard_write_text("caf\xC3\xA9 \xE2\x80\x94 1"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8("caf\xC3\xA9 \xE2\x80\x94 1"));
    QGuiApplication::clipboard()->setText(QStringLiteral("from another program"));
    QCOMPARE(velo::clipboard_read_text().value_or(""), std::string("from another program"));
    // A private format travels beside the text.
    velo::Clipboard& c = velo::clipboard();
    QVERIFY(c.open());
    QVERIFY(c.empty());
    velo::ClipboardBlock block = std::make_unique<std::string>(std::string("\0\x01objects", 9));
    QVERIFY(c.set("com.velomark.pdf-objects", block));
    QVERIFY(!block);
    c.close();
    QVERIFY(c.open());
    QVERIFY(c.available("com.velomark.pdf-objects"));
    const std::string* bytes = c.get("com.velomark.pdf-objects");
    QVERIFY(bytes);
    QCOMPARE(*bytes, std::string("\0\x01objects", 9));
    QVERIFY(!c.available(velo::kClipboardPlainText));
    c.close();
  }

  void aSecondFingerPinches() {
    const WindowId a = open_window();
    set_active_window(a);
    std::vector<double> zooms;
    std::vector<std::pair<double, double>> pans;
    ShellHooks saved = shell_hooks();
    shell_hooks().zoom_at = [&](double factor, double, double) { zooms.push_back(factor); };
    shell_hooks().scroll_by = [&](double dx, double dy) { pans.emplace_back(dx, dy); };
    QWidget* canvas = canvas_widget(a);
    QPointingDevice* screen = QTest::createTouchDevice();
    QTest::touchEvent(canvas, screen).press(0, QPoint(100, 100));
    QTest::touchEvent(canvas, screen).stationary(0).press(1, QPoint(200, 100));
    QVERIFY(find_window(a)->input.pinching);
    QVERIFY2(!find_window(a)->input.gesture, "the second finger ends the first finger's gesture");
    // Apart from 100 to 2000: the ratio 20 zooms by 8; the midpoint moves too.
    QTest::touchEvent(canvas, screen).stationary(0).move(1, QPoint(2100, 100));
    QCOMPARE(zooms, (std::vector<double>{8.0}));
    QCOMPARE(pans.size(), size_t(1));
    QCOMPARE(pans[0].first, 950.0);
    // Closer than 8: a pan, no zoom.
    QTest::touchEvent(canvas, screen).stationary(0).move(1, QPoint(105, 100));
    QTest::touchEvent(canvas, screen).stationary(0).move(1, QPoint(104, 100));
    QCOMPARE(zooms.size(), size_t(1));
    QCOMPARE(pans.size(), size_t(3));
    QTest::touchEvent(canvas, screen).release(0, QPoint(100, 100)).release(1, QPoint(104, 100));
    QVERIFY(!find_window(a)->input.pinching);
    shell_hooks() = saved;
  }

  void tooltipAndTitle() {
    const WindowId a = open_window();
    set_active_window(a);
    set_canvas_tooltip("Send Feedback");
    QCOMPARE(canvas_widget(a)->toolTip(), QStringLiteral("Send Feedback"));
    set_canvas_tooltip("");
    QVERIFY(canvas_widget(a)->toolTip().isEmpty());
    set_window_title("\xE2\x80\xA2 Report \xE2\x80\x94 Velomark", "", true);
    QCOMPARE(window_widget(a)->windowTitle(), QString::fromUtf8("\xE2\x80\xA2 Report \xE2\x80\x94 Velomark"));
    QCOMPARE(active_window()->window_title->text(), QString::fromUtf8("\xE2\x80\xA2 Untitled"));
    set_window_title("Report \xE2\x80\x94 Velomark", "Report", false);
    QCOMPARE(active_window()->window_title->text(), QStringLiteral("Report"));
    // The window left with no document names none in its header.
    set_window_title("Velomark", "", false);
    QVERIFY(active_window()->window_title->text().isEmpty());
  }

  // A closed tool window (a palette) gives its window store back and is drawn whole as it shows
  // again; a pop-up, shown and hidden as the pointer moves, keeps its store.
  void aClosedToolWindowLetsItsStoreGo() {
    const WindowId a = open_window();
    set_active_window(a);
    const struct {
      SurfaceKind kind;
      bool released;
    } cases[] = {{SurfaceKind::tool_window, true}, {SurfaceKind::popup, false}};
    for (const auto& c : cases) {
      int paints = 0;
      gfx::Color4f colour{1, 0, 0, 1};
      SurfaceHooks hooks;
      hooks.paint = [&](gfx::Canvas& canvas, double) {
        ++paints;
        canvas.clear(colour);
      };
      SurfaceSpec spec;
      spec.kind = c.kind;
      spec.name = "StoreSurface";
      spec.width = 160;
      spec.height = 120;
      Surface s = create_surface(spec, hooks);
      QVERIFY(s.valid());
      QWidget* widget = window_widget(a)->findChild<QWidget*>(QStringLiteral("StoreSurface"));
      QVERIFY(widget && widget->isWindow());
      QTRY_VERIFY_WITH_TIMEOUT(paints > 0 && widget->backingStore(), 5000);
      const QSize full = widget->backingStore()->size();
      QCOMPARE(full, widget->size());
      s.show(false);
      pump(20);
      QVERIFY(!widget->isVisible());
      const QSize closed = widget->backingStore() ? widget->backingStore()->size() : QSize();
      QCOMPARE(closed.width() * closed.height() <= 1, c.released);
      // Shown again in another colour: the whole window is drawn anew into a store of its size.
      colour = gfx::Color4f{0, 0, 1, 1};
      const int before = paints;
      s.show(true);
      QTRY_VERIFY_WITH_TIMEOUT(paints > before, 5000);
      pump(20);
      QCOMPARE(widget->backingStore()->size(), full);
      const std::string path = (dir_.path() + "/store.png").toStdString();
      QVERIFY(capture_window_png(s.native(), path, nullptr));
      const QImage png(QString::fromStdString(path));
      QCOMPARE(png.pixelColor(2, 2), QColor(0, 0, 255));
      QCOMPARE(png.pixelColor(png.width() - 3, png.height() - 3), QColor(0, 0, 255));
      s.destroy();
      pump(20);
    }
  }

  void windowShotsArePngFiles() {
    const WindowId a = open_window();
    set_active_window(a);
    SurfaceHooks hooks;
    hooks.paint = [](gfx::Canvas& canvas, double) { canvas.clear(gfx::Color4f{1, 0, 0, 1}); };
    SurfaceSpec spec;
    spec.kind = SurfaceKind::tool_window;
    spec.name = "ShotSurface";
    spec.width = 120;
    spec.height = 90;
    Surface s = create_surface(spec, hooks);
    QVERIFY(s.valid());
    pump(50);
    const std::string path = (dir_.path() + "/shot.png").toStdString();
    WindowShot shot;
    QVERIFY(capture_window_png(s.native(), path, &shot));
    QCOMPARE(shot.client_width, 120);
    QCOMPARE(shot.client_height, 90);
    QVERIFY(shot.window_width >= 120);
    const QImage png(QString::fromStdString(path));
    QCOMPARE(png.width(), 120);
    QCOMPARE(png.pixelColor(60, 45), QColor(255, 0, 0));
    QVERIFY(!capture_window_png(0, path, nullptr));
    QVERIFY(!capture_window_png(s.native(), (dir_.path() + "/missing/shot.png").toStdString(), nullptr));
    s.destroy();
  }

  // A fresh glyph icon's first request, of any kind, size and scale, answers as the icon drawn
  // at once; so do those after it (a small first request leaves the larger pixmaps undrawn).
  void aGlyphIconsFirstRequestAnswersAsOneDrawnAtOnce() {
    std::size_t count = 0;
    const IconGlyph* glyphs = icon_glyphs(&count);
    QVERIFY(count > 0);
    const std::string glyph = utf8_of(glyphs[0].material);
    const double size = 17;
    {
      const QImage drawn = draw_glyph_icon(QString::fromUtf8(glyph.c_str()), size, QColor(0, 0, 0))
                               .pixmap(QSize(17, 17)).toImage().convertToFormat(QImage::Format_ARGB32);
      if (!inked(drawn)) QSKIP("the icon font is not installed (scripts/setup.sh)");
    }
    auto same = [](const QPixmap& a, const QPixmap& b) {
      return a.size() == b.size() && a.toImage().convertToFormat(QImage::Format_ARGB32) ==
                                         b.toImage().convertToFormat(QImage::Format_ARGB32);
    };
    auto painted = [](const QIcon& icon, int side, qreal dpr, QIcon::Mode mode) {
      QImage image(int((side + 6) * dpr), int((side + 6) * dpr), QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(dpr);
      image.fill(Qt::white);
      QPainter p(&image);
      icon.paint(&p, QRect(3, 3, side, side), Qt::AlignCenter, mode);
      p.end();
      return image;
    };
    int fresh = 0;
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
      for (int side : {8, 16, 17, 18, 26, 34, 40})
        for (qreal dpr : {1.0, 1.5, 2.0})
          for (int first = 0; first < 3; ++first) {
            // Each case its own ink: glyph_icon keeps one icon per glyph, size and ink.
            const QColor ink(0x10, 0x20, 0x30 + fresh++);
            const QIcon lazy = glyph_icon(glyph, size, ink.rgba());
            const QIcon referee = draw_glyph_icon(QString::fromUtf8(glyph.c_str()), size, ink);
            const QSize want(side, side);
            const QString where = QString("mode %1 side %2 dpr %3 first %4").arg(int(mode)).arg(side).arg(dpr).arg(first);
            // The first request differs by case; the others follow it.
            if (first == 0) QVERIFY2(same(lazy.pixmap(want, dpr, mode), referee.pixmap(want, dpr, mode)), qPrintable(where));
            if (first == 1) QVERIFY2(painted(lazy, side, dpr, mode) == painted(referee, side, dpr, mode), qPrintable(where));
            if (first == 2) QCOMPARE(lazy.actualSize(want, mode), referee.actualSize(want, mode));
            QVERIFY2(same(lazy.pixmap(want, mode), referee.pixmap(want, mode)), qPrintable(where));
            QVERIFY2(painted(lazy, side, dpr, mode) == painted(referee, side, dpr, mode), qPrintable(where));
            QVERIFY2(same(lazy.pixmap(want, 2.0, mode), referee.pixmap(want, 2.0, mode)), qPrintable(where));
            QCOMPARE(lazy.availableSizes(mode), referee.availableSizes(mode));
          }
  }
  // The glyph icons of a window's visible tool buttons and tabs, drawn ahead on a helper, answer
  // as the same icons drawn at once; one the helper never started is drawn when first asked, and
  // starting it afterwards changes nothing. Hidden buttons are left to their first showing.
  void glyphIconsDrawnAheadAnswerAsOnesDrawnAtOnce() {
    std::size_t count = 0;
    const IconGlyph* glyphs = icon_glyphs(&count);
    QVERIFY(count >= 5);
    const QColor probe_ink(0x1A, 0x1A, 0x1A);
    if (!inked(draw_glyph_icon(QString::fromUtf8(utf8_of(glyphs[0].material).c_str()), 15, probe_ink)
                   .pixmap(QSize(15, 15))
                   .toImage()))
      QSKIP("the icon font is not installed (scripts/setup.sh)");
    struct Shown {
      std::string glyph;
      double size;
      QColor ink;
      QSize asked;
    };
    std::vector<Shown> shown;
    QWidget window;
    window.resize(400, 120);
    auto* row = new QHBoxLayout(&window);
    const auto icon_of = [&](int i, double size, QSize asked) {
      const std::string glyph = utf8_of(glyphs[i].material);
      const QColor ink(0x20, 0x30 + i, 0x40);
      shown.push_back({glyph, size, ink, asked});
      return glyph_icon(glyph, size, ink.rgba());
    };
    for (int i = 0; i < 2; ++i) {
      auto* button = new QToolButton;
      button->setIconSize(QSize(16 + 4 * i, 16 + 4 * i));
      button->setIcon(icon_of(i, 15 + 3 * i, button->iconSize()));
      row->addWidget(button);
    }
    auto* tabs = new QTabBar;
    tabs->setIconSize(QSize(16, 16));
    for (int i = 2; i < 4; ++i) tabs->addTab(icon_of(i, 15, tabs->iconSize()), QStringLiteral("Tab"));
    row->addWidget(tabs);
    auto* hidden = new QToolButton;
    hidden->setIcon(glyph_icon(utf8_of(glyphs[4].material), 15, QColor(0x20, 0x90, 0x40).rgba()));
    row->addWidget(hidden);
    hidden->hide();
    std::vector<std::function<void()>> work = glyph_icons_to_draw_ahead(&window);
    QCOMPARE(work.size(), shown.size());
    QVERIFY(glyph_icons_to_draw_ahead(&window).empty());
    // All but the last drawn on a helper; the last one asked before its helper starts.
    std::thread([&] {
      for (std::size_t i = 0; i + 1 < work.size(); ++i) work[i]();
    }).join();
    const auto image_of = [](const QPixmap& pm) { return pm.toImage().convertToFormat(QImage::Format_ARGB32); };
    const auto check = [&] {
      for (std::size_t i = 0; i < shown.size(); ++i) {
        const Shown& s = shown[i];
        const QIcon icon = glyph_icon(s.glyph, s.size, s.ink.rgba());
        const QIcon referee = draw_glyph_icon(QString::fromUtf8(s.glyph.c_str()), s.size, s.ink);
        const QPixmap got = icon.pixmap(s.asked), want = referee.pixmap(s.asked);
        QVERIFY2(got.size() == want.size() && image_of(got) == image_of(want), qPrintable(QString::number(i)));
      }
    };
    check();
    work.back()();
    check();
  }
  // A store made ahead at the window's size has every page of its image mapped by the helper
  // before the first paint, and the window then paints exactly as one whose first paint made
  // its store.
  void aBackingStoreMappedAheadPaintsAsOneMadeByItsFirstPaint() {
    auto plain = make_picture_window();
    auto ahead = make_picture_window();
    // The platform window made without showing it (shown, this platform paints at once).
    (void)ahead->winId();
    // Mapped on another thread, as the window's start does.
    const std::function<void()> mapping = backing_store_mapping(ahead.get());
    QVERIFY(bool(mapping));
    std::thread(mapping).join();
    const uchar* bits = nullptr;
    std::size_t bytes = 0;
    (void)store_image(*ahead, &bits, &bytes);
    QVERIFY(bits);
    QVERIFY(bytes >= std::size_t(ahead->width() * ahead->height() * 4));
    const auto [resident, pages] = resident_pages(bits, bytes);
    QCOMPARE(resident, pages);
    plain->show();
    ahead->show();
    QVERIFY(QTest::qWaitForWindowExposed(plain.get()));
    QVERIFY(QTest::qWaitForWindowExposed(ahead.get()));
    pump();
    const QImage want = store_image(*plain);
    const QImage got = store_image(*ahead);
    QVERIFY(!want.isNull());
    QCOMPARE(got.size(), want.size());
    for (int y = 0; y < want.height(); ++y)
      if (std::memcmp(got.constScanLine(y), want.constScanLine(y), std::size_t(want.width()) * 4) != 0)
        QFAIL(qPrintable(QStringLiteral("row %1 differs").arg(y)));
    // A window without a platform window yet has no store to make.
    QWidget hidden;
    QVERIFY(!backing_store_mapping(&hidden));
  }

  // A glyph icon is drawn when first shown; it must answer every request as the same glyph's
  // icon drawn at once (the toolkit's own pixmap icon, the referee).
  void aGlyphIconDrawnWhenShownAnswersAsOneDrawnAtOnce() {
    std::size_t count = 0;
    const IconGlyph* glyphs = icon_glyphs(&count);
    QVERIFY(count > 0);
    const std::string glyph = utf8_of(glyphs[0].material);
    const double size = 15;
    const QColor ink(0x1A, 0x1A, 0x1A);
    const QIcon referee = draw_glyph_icon(QString::fromUtf8(glyph.c_str()), size, ink);
    {
      const QImage drawn = referee.pixmap(QSize(15, 15)).toImage().convertToFormat(QImage::Format_ARGB32);
      if (!inked(drawn)) QSKIP("the icon font is not installed (scripts/setup.sh)");
    }
    const QIcon lazy = glyph_icon(glyph, size, ink.rgba());
    QVERIFY(!lazy.isNull());
    auto same = [](const QPixmap& a, const QPixmap& b) {
      return a.size() == b.size() && a.toImage().convertToFormat(QImage::Format_ARGB32) ==
                                         b.toImage().convertToFormat(QImage::Format_ARGB32);
    };
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
      QCOMPARE(lazy.availableSizes(mode), referee.availableSizes(mode));
      for (int side : {8, 12, 15, 16, 18, 22, 23, 30, 40}) {
        const QSize want(side, side);
        QCOMPARE(lazy.actualSize(want, mode), referee.actualSize(want, mode));
        QVERIFY2(same(lazy.pixmap(want, mode), referee.pixmap(want, mode)), qPrintable(QString::number(side)));
        for (qreal dpr : {1.5, 2.0})
          QVERIFY2(same(lazy.pixmap(want, dpr, mode), referee.pixmap(want, dpr, mode)), qPrintable(QString::number(side)));
        QImage a(side + 6, side + 6, QImage::Format_ARGB32_Premultiplied), b = a;
        a.fill(Qt::white);
        b.fill(Qt::white);
        QPainter pa(&a), pb(&b);
        lazy.paint(&pa, QRect(3, 3, side, side), Qt::AlignCenter, mode);
        referee.paint(&pb, QRect(3, 3, side, side), Qt::AlignCenter, mode);
        pa.end();
        pb.end();
        QVERIFY2(a == b, qPrintable(QString::number(side)));
      }
    }
  }
  // Drawn straight into the painter's image, the widget's pixels are those of a frame of its own
  // shown with a copy, only inside the painted region and at the widget's place in the image;
  // and the widget keeps no raster. An image Cairo cannot draw on (24-bit) gets the frame's copy.
  void paintingInPlaceMatchesAFrameOfItsOwn() {
    InPlaceWidget widget;
    if (widget.devicePixelRatioF() != 1.0) QSKIP("drawn at a scale of 1");
    auto own = gfx::RasterSurface::make(120, 80);
    QVERIFY(own);
    draw_test_picture(own->canvas(), 1.0);
    QImage frame(own->pixels(), 120, 80, own->stride(), QImage::Format_ARGB32_Premultiplied);
    struct Case {
      const char* name;
      QImage::Format format;
      QPoint offset;
      QRegion region;  // widget coordinates; empty: all of it
      bool in_place;
    };
    const QRegion two_rects = QRegion(QRect(0, 0, 50, 30)) + QRegion(QRect(60, 40, 60, 40));
    const Case cases[] = {
        {"opaque image, whole widget", QImage::Format_RGB32, QPoint(0, 0), QRegion(), true},
        {"premultiplied image, moved", QImage::Format_ARGB32_Premultiplied, QPoint(13, 7), QRegion(), true},
        {"two rectangles of it", QImage::Format_RGB32, QPoint(5, 3), two_rects, true},
        {"24-bit image", QImage::Format_RGB888, QPoint(4, 9), QRegion(), false},
    };
    const QRgb sentinel = qRgb(0x12, 0x34, 0x56);
    for (const Case& c : cases) {
      widget.scratch.reset();
      QImage target(160, 110, c.format);
      target.fill(sentinel);
      widget.render(&target, c.offset, c.region, QWidget::RenderFlags());
      QVERIFY2(widget.paints > 0, c.name);
      QCOMPARE(bool(widget.scratch), !c.in_place);
      const QRegion painted = c.region.isEmpty() ? QRegion(QRect(0, 0, 120, 80)) : c.region;
      const QImage got = target.convertToFormat(QImage::Format_RGB32);
      for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
          const QPoint at = QPoint(x, y) - c.offset;
          const QRgb want = painted.contains(at) ? (frame.pixel(at) | 0xFF000000u) : sentinel;
          if (got.pixel(x, y) != want)
            QFAIL(qPrintable(QStringLiteral("%1: pixel %2,%3 is %4, not %5")
                                 .arg(QString::fromUtf8(c.name))
                                 .arg(x)
                                 .arg(y)
                                 .arg(got.pixel(x, y), 8, 16)
                                 .arg(want, 8, 16)));
        }
    }
  }
};

QTEST_MAIN(FrameWidgets)
#include "test_frame_widgets.moc"
