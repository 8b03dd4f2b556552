// The shell's hooks behind the real window layer on Qt's off-screen platform: QtTest's clicks,
// wheel turns, keys, drops, context-menu choices, window closes, timers and posted messages reach
// the shell the way the toolkit delivers them, and the window states, the page canvas, the tool,
// the controller's selection and the document show what they did. A move to a screen of twice
// the scale reaches the window's DPI.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "app/shell/dump_writer.h"
#include "app/frame/frame.h"
#include "app/frame/qt/frame_qt.h"
#include "app/canvas/host_hooks.h"
#include "app/dialogs/error_log.h"
#include "app/shell/dispatch.h"
#include "app/shell/dumps.h"
#include "app/shell/prefilter.h"
#include "app/shell/providers.h"
#include "app/shell/shell.h"
#include "app/shell/tools.h"
#include "app/shell/upper_hooks.h"
#include "common/pdf_builder.h"

using namespace velowinui;

namespace {

// Three pages, each with a red square from (100, 200) to (500, 600) in page space.
const char* kSquare = "1 0 0 rg 100 200 400 400 re f";

double view_width(const veloui::PageCanvas& c) { return double(c.viewport_right) - double(c.viewport_left); }
double view_height(const veloui::PageCanvas& c) { return double(c.viewport_bottom) - double(c.viewport_top); }

void pump(int ms = 30) {
  QTest::qWait(ms);
  QCoreApplication::processEvents();
}

WindowState* state() { return current_window_state(); }

// A page point of the current page in the canvas widget's coordinates (top-left page origin).
QPoint canvas_point(double px, double py) {
  WindowState* s = state();
  const auto rects = s->host->page_rects();
  const auto& r = rects.at(std::size_t(s->page_canvas.current_page));
  const veloui::ViewPoint v = s->page_canvas.doc_to_view(r.x + px, r.y + py);
  return QPoint(int(std::lround(v.x)), int(std::lround(v.y)));
}

void wheel(QWidget* canvas, QPoint at, QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWheelEvent e(QPointF(at), QPointF(canvas->mapToGlobal(at)), QPoint(), angle, Qt::NoButton, mods,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(canvas, &e);
  pump();
}

void drop(QWidget* canvas, const QStringList& files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& f : files) urls << QUrl::fromLocalFile(f);
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(60, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(canvas, &enter);
  QDropEvent e(QPointF(60, 60), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(canvas, &e);
  pump(100);  // the files are handed over once the drop has ended
}

// Two palettes the Tab key hides and shows, standing in for the palettes' layer.
std::map<std::string, bool> g_palettes = {{"edit", true}, {"info", false}};

}  // namespace

class ShellWidgets : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  WindowId first_ = kNoWindow;
  std::string doc_, picture_;

  // What a test function found, put back when it ends (passed or not): the functions run one a
  // process under ctest and in any order in one.
  struct Found {
    std::string tool;
    std::map<std::string, bool> palettes;
    bool hidden_by_tab = false;
    ShellUpperHooks upper;
    velowin::HostHooks host;
    std::map<QByteArray, std::optional<QByteArray>> env;
    QScreen* screen = nullptr;
    QPoint at;
  } found_;

  QWidget* canvas() { return canvas_widget(state()->hwnd); }

  // A window made current and shown, as the frame shows a new window.
  void show(WindowId id) {
    set_active_window(id);
    QWidget* w = window_widget(id);
    w->resize(1000, 800);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    canvas_widget(id)->setFocus();
    pump(100);
  }
  void open_document(const std::string& path) {
    QVERIFY(do_open_path(path));
    pump(100);
    QVERIFY(state()->host && state()->host->has_document());
  }

 private slots:
  void initTestCase() {
    const QByteArray home = dir_.path().toUtf8();
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_DOCUMENTS_DIR", home + "/documents");
    qputenv("XDG_RUNTIME_DIR", home);
    qputenv("VELO_NO_IMPORT_NOTICE", "1");
    qunsetenv("VELO_UI_DPI");
    qunsetenv("VELO_SAVE_CHANGES");
    doc_ = dir_.path().toStdString() + "/squares.pdf";
    std::ofstream(doc_, std::ios::binary) << testpdf::pages_pdf({"<< >>", "<< >>", "<< >>"}, {kSquare, kSquare, kSquare});
    picture_ = dir_.path().toStdString() + "/picture.png";
    QImage picture(60, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(QString::fromStdString(picture_), "PNG"));
    ShellProviders& p = shell_providers();
    p.all_palettes = [] {
      std::vector<PaletteKey> out;
      for (const auto& [key, visible] : g_palettes) out.push_back({key, visible});
      return out;
    };
    p.set_palette_visible = [](const std::string& key, bool visible) { g_palettes[key] = visible; };
    // The commands' layer refreshes the menus when the selection changes; the Delete key's
    // accelerator is refused while its menu item is greyed.
    set_controller_hooks_extension([](PdfCanvasController::Hooks& h) {
      h.object_selection_changed = [] { refresh_menu_state(false); };
    });
    // The window layer with the shell's hooks, and the first window as the program makes it.
    start_layer(make_shell_hooks());
    first_ = new_window(true);
    QVERIFY(first_ != kNoWindow);
    on_window_ready();
    show(first_);
  }
  void init() {
    found_.tool = current_tool_id();
    found_.palettes = g_palettes;
    found_.hidden_by_tab = palettes_hidden_by_tab();
    found_.upper = shell_upper_hooks();
    found_.host = velowin::host_hooks();
    found_.env.clear();
    for (const char* name : {"VELO_SAVE_CHANGES", "VELO_PALETTES_DUMP"})
      found_.env[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    QWidget* w = window_widget(first_);
    found_.screen = w->screen();
    found_.at = w->pos();
  }
  // The windows a function opened close and the first window's document with them (changes
  // dropped): each function meets the first window current, alone and empty, as the first does.
  void cleanup() {
    shell_upper_hooks() = found_.upper;
    velowin::set_host_hooks(found_.host);
    qputenv("VELO_SAVE_CHANGES", "dontsave");
    for (const auto& s : window_state_list())
      if (!s->closed && s->hwnd != first_ && s->hwnd != kNoWindow && window_exists(s->hwnd))
        window_widget(s->hwnd)->close();
    pump();
    set_active_window(first_);
    if (state()->host && state()->host->has_document()) dispatch_command("performClose:");
    pump();
    QWidget* w = window_widget(first_);
    if (w->isMinimized()) w->showNormal();
    if (w->screen() != found_.screen) w->windowHandle()->setScreen(found_.screen);
    if (w->pos() != found_.at) w->move(found_.at);
    canvas()->setFocus();
    pump();
    if (palettes_hidden_by_tab() != found_.hidden_by_tab) toggle_palettes_hidden();
    g_palettes = found_.palettes;
    if (current_tool_id() != found_.tool) set_current_tool(found_.tool);
    for (const auto& [name, value] : found_.env)
      if (value) qputenv(name.constData(), *value);
      else qunsetenv(name.constData());
    QVERIFY(!state()->host || !state()->host->has_document());
  }
  // The program's own end: its last window closes (changes dropped) and the teardown releases
  // the host, never the exit's static destructors, which run after the PDF library's.
  void cleanupTestCase() {
    qputenv("VELO_SAVE_CHANGES", "dontsave");
    for (const auto& s : window_state_list())
      if (!s->closed && s->hwnd != kNoWindow && window_exists(s->hwnd)) window_widget(s->hwnd)->close();
    pump();
    stop_layer();
  }

  // Records: the first window's is number 1; a second window takes a new one, prepared with its
  // own host and controller; a closed record is never taken again.
  void windowStatesThroughTheFrame() {
    WindowState* one = state();
    QCOMPARE(one->window_id, 1);
    QVERIFY(one->in_use);
    QCOMPARE(one->hwnd, first_);
    QVERIFY(one->controller && one->host);
    const std::size_t records = window_state_list().size();  // closed ones included
    const WindowId b = new_window(false);
    show(b);
    WindowState* two = state();
    QVERIFY(two != one);
    QCOMPARE(two->hwnd, b);
    QVERIFY(two->controller && two->host);
    QCOMPARE(window_state_list().size(), records + 1);
    QVERIFY(window_widget(b)->close());
    pump();
    QVERIFY(two->closed);
    QCOMPARE(two->hwnd, kNoWindow);
    QVERIFY(!two->controller && !two->host && !two->host_view);
    const WindowId c = new_window(false);
    show(c);
    QCOMPARE(window_state_list().size(), records + 2);
    QVERIFY(state() != two);
    QVERIFY(window_widget(c)->close());
    pump();
    set_active_window(first_);
    QCOMPARE(state(), one);
    // Without a document the host answers 0 pages, and a drop places nothing.
    QCOMPARE(one->host->page_count(), 0);
    drop(canvas(), {QString::fromStdString(picture_)});
    QVERIFY(!one->host->has_document());
  }

  // Presses count as the double-click rules say, and the object tool selects what they hit.
  void clicksCountAndSelect() {
    open_document(doc_);
    set_current_tool("tool_pdf_object");
    const QPoint square = canvas_point(300, 400);
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, square);
    QCOMPARE(state()->click_count, 1);
    QVERIFY(state()->controller->selected_object.has_value());
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, square, 2);
    QCOMPARE(state()->click_count, 2);
    // Farther than half the double-click distance: a new sequence, on empty page area.
    const QPoint empty = canvas_point(40, 40);
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, empty, 2);
    QCOMPARE(state()->click_count, 1);
    QVERIFY(!state()->controller->selected_object.has_value());
    QVERIFY(!state()->host->is_modified());
  }

  // Ctrl+wheel zooms by 1.1 a notch about the pointer, a turn of 0 does nothing, a plain turn
  // scrolls lines x 16 pixels, a horizontal one pans, and with Alt it only redraws.
  void wheelZoomsAndScrolls() {
    open_document(doc_);
    veloui::PageCanvas& c = state()->page_canvas;
    const QPoint at(200, 200);
    const double zoom = c.zoom;
    wheel(canvas(), at, QPoint(0, 0), Qt::ControlModifier);
    QCOMPARE(c.zoom, zoom);
    wheel(canvas(), at, QPoint(0, 120), Qt::ControlModifier);
    QVERIFY(std::fabs(c.zoom - zoom * 1.1) < 0.01);
    const int lines = wheel_scroll_lines();
    const double y = c.scroll_y;
    wheel(canvas(), at, QPoint(0, -120));
    QVERIFY2(std::fabs(c.scroll_y - (y + lines * 16)) < 0.01, qPrintable(QString::number(c.scroll_y - y)));
    // Wide enough to pan: four times the page.
    wheel(canvas(), at, QPoint(0, 120 * 15), Qt::ControlModifier);
    QVERIFY(c.content_width > view_width(c) + 200);
    c.scroll_x = (c.content_width - view_width(c)) / 2;
    const double x = c.scroll_x;
    wheel(canvas(), at, QPoint(-120, 0));
    const double step = std::min(lines > 0 ? lines : 3, 10) * 16.0;
    QVERIFY2(std::fabs(std::fabs(c.scroll_x - x) - step) < 0.01, qPrintable(QString::number(c.scroll_x - x)));
    const double panned = c.scroll_x;
    wheel(canvas(), at, QPoint(120, 0));
    QVERIFY(std::fabs(c.scroll_x - x) < 0.01);
    wheel(canvas(), at, QPoint(-120, 0), Qt::AltModifier);
    QVERIFY(std::fabs(c.scroll_x - x) < 0.01);
    QVERIFY(panned != x);
  }

  // Keys through the window procedure: the controller first (Delete takes the selected object),
  // then Page Down, End and Home, the bare letters and Tab.
  void keysThroughTheWindowProcedure() {
    open_document(doc_);
    veloui::PageCanvas& c = state()->page_canvas;
    // From the top: an earlier test may have left this document's view scrolled.
    QTest::keyClick(canvas(), Qt::Key_Home);
    pump();
    QTest::keyClick(canvas(), Qt::Key_PageDown);
    pump();
    QVERIFY(c.scroll_y > 0);
    QVERIFY2(std::fabs(c.scroll_y - 0.9 * view_height(c)) < 1.0,
             qPrintable(QString("%1 of %2").arg(c.scroll_y).arg(view_height(c))));
    QTest::keyClick(canvas(), Qt::Key_End);
    pump();
    QCOMPARE(c.current_page, 2);
    QTest::keyClick(canvas(), Qt::Key_Home);
    pump();
    QCOMPARE(c.current_page, 0);
    // "h" is the hand tool, on the Zoom tab; "b" (spray) is no tool of this editor.
    set_current_tool("tool_pdf_object");
    QTest::keyClick(canvas(), Qt::Key_H);
    pump();
    QCOMPARE(QString::fromStdString(current_tool_id()), QStringLiteral("tool_hand"));
    QCOMPARE(state()->action_bar.current_tab, 4);
    QTest::keyClick(canvas(), Qt::Key_B);
    pump();
    QCOMPARE(QString::fromStdString(current_tool_id()), QStringLiteral("tool_hand"));
    // The selected square goes with Delete, as one step to undo.
    set_current_tool("tool_pdf_object");
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, canvas_point(300, 400));
    QVERIFY(state()->controller->selected_object.has_value());
    const int depth = state()->host->undo_depth();
    QTest::keyClick(canvas(), Qt::Key_Delete);
    pump();
    QCOMPARE(state()->host->undo_depth(), depth + 1);
    QVERIFY(!state()->controller->selected_object.has_value());
    QVERIFY(state()->host->is_modified());
    // Tab hides the shown palettes and shows the same again.
    QTest::keyClick(canvas(), Qt::Key_Tab);
    pump();
    QVERIFY(palettes_hidden_by_tab());
    QVERIFY(!g_palettes["edit"]);
    QTest::keyClick(canvas(), Qt::Key_Tab);
    pump();
    QVERIFY(!palettes_hidden_by_tab());
    QVERIFY(g_palettes["edit"]);
    QVERIFY(!g_palettes["info"]);
  }

  // A picture dropped on a page is placed there, as one step to undo.
  void dropsPlaceOnThePage() {
    open_document(doc_);
    const int depth = state()->host->undo_depth();
    drop(canvas(), {QString::fromStdString(picture_)});
    QCOMPARE(state()->host->undo_depth(), depth + 1);
    QVERIFY(state()->host->is_modified());
  }

  // The object's context menu, opened on the square: its Delete runs the controller's command
  // and the window follows the document.
  void aContextChoiceRunsTheControllersCommand() {
    open_document(doc_);
    set_current_tool("tool_pdf_object");
    const QPoint square = canvas_point(300, 400);
    QStringList seen;
    QTimer::singleShot(150, [&] {
      QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* a : menu->actions())
        if (!a->isSeparator()) seen << a->text();
      for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Delete")) a->trigger();
      menu->close();
    });
    const int depth = state()->host->undo_depth();
    QContextMenuEvent e(QContextMenuEvent::Mouse, square, canvas()->mapToGlobal(square));
    QApplication::sendEvent(canvas(), &e);
    pump(100);
    QVERIFY2(seen.contains(QStringLiteral("Delete")) && seen.contains(QStringLiteral("Bring to Front")),
             qPrintable(seen.join(",")));
    QCOMPARE(state()->host->undo_depth(), depth + 1);
    QVERIFY(state()->host->is_modified());
    QVERIFY(window_widget(state()->hwnd)->windowTitle().contains(QStringLiteral("squares.pdf")));
  }

  // Closing a window with unsaved changes asks first: Cancel keeps it, Don't Save closes it and
  // retires its record.
  void closingAsksAboutUnsavedChanges() {
    const WindowId b = new_window(false);
    show(b);
    WindowState* s = state();
    // A document of its own: the shared one may be open, and changed, in the first window, and
    // opening it again would bring that window forward.
    const std::string path = dir_.path().toStdString() + "/closing.pdf";
    std::filesystem::copy_file(doc_, path, std::filesystem::copy_options::overwrite_existing);
    open_document(path);
    QCOMPARE(state(), s);
    set_current_tool("tool_pdf_object");
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, canvas_point(300, 400));
    QTest::keyClick(canvas(), Qt::Key_Delete);
    pump();
    QVERIFY(s->host->is_modified());
    qputenv("VELO_SAVE_CHANGES", "cancel");
    QVERIFY(!window_widget(b)->close());
    pump();
    QVERIFY(window_exists(b));
    QVERIFY(!s->closed);
    qputenv("VELO_SAVE_CHANGES", "dontsave");
    QVERIFY(window_widget(b)->close());
    pump();
    QVERIFY(!window_exists(b));
    QVERIFY(s->closed);
    QVERIFY(!s->host);
    QVERIFY(window_exists(first_));
  }

  // Timers tick into the layers above with their window current, until killed; messages posted
  // from another thread reach the window procedure on the main thread: the feedback sender's
  // answer and a menu command.
  void timersAndPostedMessagesReachTheShell() {
    open_document(doc_);
    WindowState* one = state();
    ShellUpperHooks& up = shell_upper_hooks();
    std::vector<WindowState*> ticks;
    up.timer = [&](std::uint64_t id) {
      if (id != 4242) return false;
      ticks.push_back(state());
      return true;
    };
    timer_set(4242, 20, true);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 2, 2000);
    timer_kill(4242);
    pump();
    const std::size_t seen = ticks.size();
    pump(120);
    QCOMPARE(ticks.size(), seen);
    QVERIFY(std::all_of(ticks.begin(), ticks.end(), [one](WindowState* s) { return s == one; }));

    const std::thread::id main_thread = std::this_thread::get_id();
    std::vector<std::pair<std::uint64_t, bool>> answers;
    up.feedback_result = [&](std::uint64_t job) { answers.push_back({job, std::this_thread::get_id() == main_thread}); };
    const int last_page = menu_command_id("x_last_page");
    QVERIFY(last_page != 0);
    QCOMPARE(one->page_canvas.current_page, 0);
    std::thread poster([this, last_page] {
      ShellMessage answer;
      answer.message = WM_APP + 7;
      answer.wparam = 99;
      post_message(first_, answer);
      ShellMessage command;
      command.message = WM_COMMAND;
      command.wparam = std::uint64_t(last_page);
      post_message(first_, command);
    });
    poster.join();
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), std::size_t(1), 2000);
    QCOMPARE(answers[0].first, std::uint64_t(99));
    QVERIFY(answers[0].second);
    QTRY_COMPARE_WITH_TIMEOUT(one->page_canvas.current_page, 2, 2000);
  }

  // Run with an off-screen configuration of two screens, the second at twice the scale.
  void theDpiFollowsTheScreen() {
    QCOMPARE(QGuiApplication::screens().size(), 2);
    QScreen* second = QGuiApplication::screens().at(1);
    QCOMPARE(second->devicePixelRatio(), 2.0);
    QWidget* w = window_widget(first_);
    QCOMPARE(state()->dpi, 96.0);
    w->windowHandle()->setScreen(second);
    w->move(second->geometry().topLeft() + QPoint(20, 20));
    pump(200);
    QCOMPARE(state()->dpi, 192.0);
    w->windowHandle()->setScreen(QGuiApplication::screens().at(0));
    w->move(QPoint(20, 20));
    pump(200);
    QCOMPARE(state()->dpi, 96.0);
  }

  // Copy writes to the error log how many glyphs it left out for want of a meaning, and nothing
  // when every glyph had one.
  void copyLogsTheGlyphsItLeftOut() {
    // Helvetica's codes read as letters, but not the three its encoding renames g1 to g3.
    const std::string plain = testpdf::one_page_pdf(
        "<< /Font << /F1 5 0 R >> >>", "BT /F1 24 Tf 72 700 Td (Hello) Tj ET",
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    const std::string bare = testpdf::one_page_pdf(
        "<< /Font << /F1 5 0 R >> >>", "BT /F1 24 Tf 72 700 Td (Hello abc) Tj ET",
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /Differences [97 /g1 /g2 "
         "/g3] >> >>"});
    struct Case {
      const char* name;
      const std::string* bytes;
      const char* logged;  // empty: nothing
    };
    const Case cases[] = {{"plain.pdf", &plain, ""},
                          {"bare.pdf", &bare,
                           "PDF copy as text: 3 glyph(s) the file gives no meaning for were left out (no /ToUnicode, no "
                           "usable encoding)"}};
    std::vector<std::string> entries;
    velowin::HostHooks hooks = velowin::host_hooks();
    hooks.append_error = [&entries](const std::string& e) { entries.push_back(e); };
    velowin::set_host_hooks(hooks);
    for (const Case& c : cases) {
      entries.clear();
      velowin::reset_error_log();
      const std::string path = dir_.path().toStdString() + "/" + c.name;
      std::ofstream(path, std::ios::binary) << *c.bytes;
      open_document(path);
      QVERIFY(state()->controller);
      QTRY_VERIFY2(state()->controller->select_all_text(), c.name);
      dispatch_command("copy:");
      pump();
      if (!*c.logged) {
        QVERIFY2(entries.empty(), c.name);
      } else {
        QCOMPARE(entries.size(), std::size_t(1));
        QVERIFY2(entries[0].find(c.logged) != std::string::npos, entries[0].c_str());
      }
    }
  }

  // The palettes dump tells whether the main window is minimized.
  void thePalettesDumpTellsMinimized() {
    const QString path = dir_.filePath("palettes.json");
    qputenv("VELO_PALETTES_DUMP", path.toUtf8());
    set_active_window(first_);
    QWidget* w = window_widget(first_);
    for (const bool minimized : {true, false}) {
      if (minimized) w->showMinimized();
      else w->showNormal();
      pump();
      QCOMPARE(w->isMinimized(), minimized);
      write_palettes_dump();
      finish_dump_writes();
      std::ifstream in(path.toStdString());
      const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      QVERIFY2(dump.find(minimized ? "\"minimized\":true" : "\"minimized\":false") != std::string::npos, dump.c_str());
    }
  }
};

QTEST_MAIN(ShellWidgets)
#include "test_shell_widgets.moc"
