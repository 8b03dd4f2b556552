// A palette on the window layer's own surfaces (Qt's off-screen platform): the window it gets,
// and QtTest's mouse, wheel, key, touch and drop events reaching its operations through the
// window procedure, its timers and posted messages, and the chrome it paints.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointingDevice>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include "app/frame/frame.h"
#include "app/frame/qt/frame_qt.h"
#include "app/palettes/palette.h"
#include "app/palettes/widgets/palette_widget_helpers.h"
#include "app/palettes/palettes_ini.h"
#include "app/palettes/shell_wiring.h"
#include "app/shell/menus.h"
#include "app/shell/providers.h"

#include <QPushButton>
#include <QTimer>

using namespace velowinui;

namespace {

// Turns the operations a palette receives into short lines of text, so that the tests can compare
// what simulated input caused with an expected list. The layer starts once for the whole run; a
// fresh main window and palette are then built before a test and taken down after it. Input is
// sent to the palette's widget in widget pixels and comes back in `calls` in content coordinates,
// whose origin lies 8 px right of and 31 px below the widget's corner. Touch and timer results
// arrive through the event loop, so those tests wait or pump before they look.
struct Recording : veloui::Palette {
  using veloui::Palette::Palette;
  std::vector<std::string> calls;
  // Rounds to whole numbers so that a fraction left by coordinate conversion cannot break a text
  // comparison: (49.6, 50.2) gives "50,50".
  static std::string pt(double x, double y) {
    return std::to_string(int(std::lround(x))) + "," + std::to_string(int(std::lround(y)));
  }
  // Draws nothing, so the content area keeps the background that chrome() samples at (100, 200).
  void draw(gfx::Canvas&, double, bool) override {}
  void on_mouse_down(double x, double y, int clicks) override {
    calls.push_back("down " + pt(x, y) + " " + std::to_string(clicks));
  }
  void on_mouse_drag(double x, double y) override { calls.push_back("drag " + pt(x, y)); }
  void on_mouse_up(double x, double y) override { calls.push_back("up " + pt(x, y)); }
  void on_right_click(double x, double y) override { calls.push_back("right " + pt(x, y)); }
  // Borrows pt() to round the delta, which is why a wheel line ends in ",0": a delta of 48 at (50,
  // 50) reads "wheel 50,50 48,0".
  void on_wheel(double x, double y, double d) override { calls.push_back("wheel " + pt(x, y) + " " + pt(d, 0)); }
  // Answers that the key was handled, yet wheelAndKeys() still expects the character of the A key:
  // a handled key press does not swallow its character.
  bool on_key_down(int vk, bool, bool) override {
    calls.push_back("key " + std::to_string(vk));
    return true;
  }
  bool on_char(int unit) override {
    calls.push_back("char " + std::to_string(unit));
    return true;
  }
  void set_drop_highlight(bool on) override { calls.push_back(on ? "highlight on" : "highlight off"); }
  void on_drop_files(const std::vector<std::string>& paths) override {
    std::string s = "drop";
    for (const auto& p : paths) s += " " + p;
    calls.push_back(s);
  }
  void on_timer(int id) override { calls.push_back("timer " + std::to_string(id)); }
  // Matches by prefix and keeps the order of arrival, so of("down") gives the presses without the
  // releases recorded between them.
  std::vector<std::string> of(const char* word) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind(word, 0) == 0) out.push_back(c);
    return out;
  }
};


// The wait already runs the event loop; the extra pass handles what was posted at its very end.
void pump(int ms = 20) {
  QTest::qWait(ms);
  QCoreApplication::processEvents();
}

}  // namespace

class PaletteWidgets : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  WindowId main_ = kNoWindow;
  std::unique_ptr<Recording> palette_;
  // Borrowed from the palette's window, so it dangles once cleanup() has run, until init() sets it
  // again.
  QWidget* widget_ = nullptr;

 private slots:
  void initTestCase() {
    // Both folders point into the temporary directory before the layer starts or the ini path is
    // asked for, so the tests neither read nor change the user's own settings.
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
    // The sizes and points expected below are fixed pixel numbers, so no inherited value of this
    // variable may reach the layer.
    qunsetenv("VELO_UI_DPI");
    start_layer(palettewidgets::quiet_hooks());
  }
  void cleanupTestCase() { stop_layer(); }
  void init() {
    // The grip test saves a height of 370 for "probe". Without removing the ini file, a later
    // palette could open at that height instead of 320 and miss the sizes expected here.
    veloui::forget_palettes_ini_path();
    QFile::remove(QString::fromStdString(veloui::palettes_ini_path()));
    main_ = new_window(false);
    set_active_window(main_);
    QWidget* w = window_widget(main_);
    // The off-screen platform's screen is 800 x 600.
    w->setGeometry(20, 20, 600, 400);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    palette_ = std::make_unique<Recording>("probe", "Probe", 250, 320);
    // Both switches are set before the window is created; titleBarAndGrip() needs the first and
    // drops() the second.
    palette_->resize_height = true;
    palette_->accept_files = true;
    palette_->create_window(main_);
    palette_->set_visible(true);
    widget_ = palettewidgets::widget_of(*palette_);
    QVERIFY(widget_);
    QVERIFY(QTest::qWaitForWindowExposed(widget_));
  }
  void cleanup() {
    // The palette goes first because its widget is a child of the main window's widget, and Qt
    // deletes children together with their parent.
    palette_.reset();
    destroy_all_windows();
    pump();
  }

  void aFramelessToolWindowOfTheMainWindow() {
    QVERIFY(widget_->isWindow());
    QCOMPARE(widget_->windowType(), Qt::Tool);
    QVERIFY(widget_->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(widget_->testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(widget_->parentWidget(), window_widget(main_));
    QCOMPARE(widget_->windowTitle(), QString("Probe"));
    // The content is 250 x 320. The chrome adds 8 px at the left, right and bottom and 31 px at
    // the top: 250 + 16 = 266 and 320 + 39 = 359.
    QCOMPARE(widget_->size(), QSize(266, 359));
    // Right edge 16 px left of the main window's, top 64 px below its top.
    const QRect frame = window_widget(main_)->frameGeometry();
    QCOMPARE(widget_->frameGeometry().right(), frame.right() - 16);
    QCOMPARE(widget_->frameGeometry().top(), frame.top() + 64);
    QVERIFY(palette_->window()->tool_window());
    QCOMPARE(palette_->window()->owner(), main_);
    QCOMPARE(palette_->window()->owner_native(), native_window(main_));
    palette_->set_visible(false);
    QVERIFY(!widget_->isVisible());
  }

  void mouseInput() {
    QTest::mouseClick(widget_, Qt::LeftButton, Qt::NoModifier, QPoint(58, 81));
    QTest::mouseDClick(widget_, Qt::LeftButton, Qt::NoModifier, QPoint(58, 81));
    QTest::mouseClick(widget_, Qt::RightButton, Qt::NoModifier, QPoint(60, 91));
    QTest::mouseClick(widget_, Qt::RightButton, Qt::NoModifier, QPoint(100, 10));  // the title bar
    // The double click adds a single press with a click count of 2, and the right click on the
    // title bar adds nothing to the "right" lines.
    QCOMPARE(palette_->of("down"), (std::vector<std::string>{"down 50,50 1", "down 50,50 2"}));
    QCOMPARE(palette_->of("right"), (std::vector<std::string>{"right 52,60"}));
    // A drag with the button held is the palette's drag, then its release.
    palette_->calls.clear();
    QTest::mousePress(widget_, Qt::LeftButton, Qt::NoModifier, QPoint(58, 81));
    // Built by hand so that the left button counts as held during the move; (70, 95) less the
    // origin (8, 31) is the expected 62,64.
    QMouseEvent move(QEvent::MouseMove, QPointF(70, 95), widget_->mapToGlobal(QPointF(70, 95)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget_, &move);
    QTest::mouseRelease(widget_, Qt::LeftButton, Qt::NoModifier, QPoint(70, 95));
    QCOMPARE(palette_->calls, (std::vector<std::string>{"down 50,50 1", "drag 62,64", "up 62,64"}));
    // The close button hides the palette.
    QTest::mouseClick(widget_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QVERIFY(!widget_->isVisible());
    QVERIFY(!palette_->visible);
  }

  void wheelAndKeys() {
    // An angle of 120 is one notch of an ordinary wheel. It should scroll the system's number of
    // lines at 16 units a line, so 3 lines would give 48.
    QWheelEvent wheel(QPointF(58, 81), widget_->mapToGlobal(QPointF(58, 81)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget_, &wheel);
    QCOMPARE(palette_->of("wheel"), (std::vector<std::string>{"wheel 50,50 " + std::to_string(wheel_scroll_lines() * 16) + ",0"}));
    QTest::keyClick(widget_, Qt::Key_A);
    QTest::keyClick(widget_, Qt::Key_PageDown);
    // Page Down gives a key but no character, while A gives key 65 and, with no Shift held, the
    // character 97, a small "a".
    QCOMPARE(palette_->of("key"), (std::vector<std::string>{"key 65", "key 34"}));
    QCOMPARE(palette_->of("char"), (std::vector<std::string>{"char 97"}));
  }

  void titleBarAndGrip() {
    // The title bar: no window manager here, so the window follows the pointer to the release.
    const QPoint start = widget_->pos();
    QTest::mousePress(widget_, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    const QPointF target(100 + 40, 10 + 30);
    QMouseEvent move(QEvent::MouseMove, target, widget_->mapToGlobal(target), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget_, &move);
    // The window has moved by (40, 30) by now, so (100, 10) in the widget is again the spot on the
    // screen where the pointer stopped.
    QTest::mouseRelease(widget_, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    QCOMPARE(widget_->pos(), start + QPoint(40, 30));
    QVERIFY(palette_->of("down").empty());
    // The grip: the content height follows, the width stays.
    const QSize before = widget_->size();
    const QPoint grip(before.width() - 4, before.height() - 4);
    QTest::mousePress(widget_, Qt::LeftButton, Qt::NoModifier, grip);
    // Pulls 30 px sideways as well, to show that the width ignores it. Only the 50 px down count:
    // 320 + 50 = 370, which is also saved under "h".
    const QPointF further(grip.x() + 30, grip.y() + 50);
    QMouseEvent drag(QEvent::MouseMove, further, widget_->mapToGlobal(further), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget_, &drag);
    QTest::mouseRelease(widget_, Qt::LeftButton, Qt::NoModifier, further.toPoint());
    QCOMPARE(widget_->size(), before + QSize(0, 50));
    QCOMPARE(palette_->height, 370.0);
    QCOMPARE(veloui::ini_read_int(veloui::palettes_ini_path(), "probe", "h", 0), 370);
  }

  void touchInput() {
    QPointingDevice* screen = QTest::createTouchDevice();
    // In the content: a tap is a press and a release at the point.
    QTest::touchEvent(widget_, screen).press(0, QPoint(58, 81));
    QTest::touchEvent(widget_, screen).release(0, QPoint(58, 81));
    pump();
    QCOMPARE(palette_->of("down"), (std::vector<std::string>{"down 50,50 1"}));
    QCOMPARE(palette_->of("up"), (std::vector<std::string>{"up 50,50"}));
    // A pan scrolls by wheel deltas.
    QTest::touchEvent(widget_, screen).press(1, QPoint(58, 181));
    QTest::touchEvent(widget_, screen).move(1, QPoint(58, 161));
    QTest::touchEvent(widget_, screen).release(1, QPoint(58, 161));
    pump();
    // The whole movement first, then the fling of a quick lift, on the momentum timer.
    const std::vector<std::string> wheels = palette_->of("wheel");
    QVERIFY(!wheels.empty());
    // The finger moves up from 181 to 161, hence -20. The position stays that of the press, 181 -
    // 31 = 150, not that of the lift.
    QCOMPARE(wheels.front(), std::string("wheel 50,150 -20,0"));
    // The positions here are positive, so " -" can only be the sign of the delta: the fling must
    // go on in the direction of the pan.
    for (const std::string& w : wheels) QVERIFY(w.find(" -") != std::string::npos);
    // On the close button the toolkit makes a mouse click of it: the palette hides.
    QTest::touchEvent(widget_, screen).press(2, QPoint(10, 10));
    QTest::touchEvent(widget_, screen).release(2, QPoint(10, 10));
    pump(50);
    QVERIFY(!widget_->isVisible());
  }

  void drops() {
    const QString file = dir_.path() + "/picture.png";
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    QMimeData data;
    // The web address travels with the local file, but only the file's path may reach the palette.
    data.setUrls({QUrl::fromLocalFile(file), QUrl("https://example.com/x.png")});
    QDragEnterEvent enter(QPoint(40, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget_, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(40, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget_, &drop);
    // The order matters: the highlight goes off before the files are handed over.
    QCOMPARE(palette_->calls, (std::vector<std::string>{"highlight on", "highlight off", "drop " + file.toStdString()}));
    // Text alone is refused and never highlights.
    palette_->calls.clear();
    QMimeData text;
    text.setText("just words");
    QDragEnterEvent refused(QPoint(40, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget_, &refused);
    QVERIFY(!refused.isAccepted());
    QVERIFY(palette_->calls.empty());
  }

  void timersAndPosts() {
    palette_->set_timer(7, 20);
    QTRY_VERIFY_WITH_TIMEOUT(palette_->of("timer").size() >= 2, 2000);
    palette_->kill_timer(7);
    int runs = 0;
    // The callback runs once within this call, then not again for at least 450 ms, and only after
    // that delay does it repeat.
    palette_->start_auto_repeat([&] { ++runs; });
    QCOMPARE(runs, 1);
    QTest::qWait(450);
    QCOMPARE(runs, 1);
    QTRY_VERIFY_WITH_TIMEOUT(runs >= 3, 2000);
    palette_->stop_auto_repeat();
    const int stopped = runs;
    QTest::qWait(250);
    QCOMPARE(runs, stopped);
  }

  // The reset question sits over the window in front, and whichever answer it gets the menus
  // are refreshed to show the palettes as they now are; only "Reset" resets.
  void theResetQuestionBelongsToTheCurrentWindowAndRefreshesTheMenus() {
    build_menu_bar();
    // The palette belongs to the first window, so a question owned by this second, active one
    // shows that the owner is chosen from the current window and not from the palette.
    const WindowId second = new_window(false);
    QWidget* front = window_widget(second);
    front->setGeometry(60, 60, 600, 400);
    front->show();
    QVERIFY(QTest::qWaitForWindowExposed(front));
    set_active_window(second);
    int refreshes = 0;
    ShellProviders& providers = shell_providers();
    const std::function<void()> kept = providers.refresh_header;
    providers.refresh_header = [&refreshes] { ++refreshes; };
    for (const bool reset : {true, false}) {
      QWidget* owner = nullptr;
      bool answered = false, ran = false;
      // Answers the question once it is on screen.
      QTimer look;
      QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
          if (!answered && top->objectName() == "VELOConfirmDialog" && top->isVisible()) {
            // Set before the click, so that a later tick of the timer cannot answer a second time.
            answered = true;
            owner = top->parentWidget();
            top->findChild<QPushButton*>(reset ? "ConfirmOk" : "ConfirmCancel")->click();
          }
      });
      look.start(5);
      const int before = refreshes;
      // Returns only once the question is answered. The timer must therefore be running
      // beforehand, as it does the clicking from inside the dialog's event loop.
      veloui::ask_before_palette_reset("Probe", [&ran] { ran = true; });
      look.stop();
      QVERIFY(answered);
      QCOMPARE(owner, front);
      QCOMPARE(ran, reset);
      QVERIFY2(refreshes > before, reset ? "no refresh after Reset" : "no refresh after Cancel");
    }
    // The counting callback refers to the local `refreshes`, so the kept one takes its place again
    // before that variable is gone.
    providers.refresh_header = kept;
  }

  void chrome() {
    const QImage shot = widget_->grab().toImage();
    QCOMPARE(shot.size(), QSize(266, 359));
    // The mask drops the alpha byte that Qt puts on top: 0xFFDCDCDC becomes 0xDCDCDC.
    QCOMPARE(shot.pixelColor(100, 6).rgb() & 0xFFFFFF, 0xDCDCDCu);
    QCOMPARE(shot.pixelColor(100, 22).rgb() & 0xFFFFFF, 0xC4C4C4u);
    QCOMPARE(shot.pixelColor(100, 200).rgb() & 0xFFFFFF, 0xECECECu);
    // Dark: the dark colours in the same places.
    set_system_dark_theme(true);
    const QImage dark = widget_->grab().toImage();
    // Back to light before the comparisons, since a failing one leaves the function at once and
    // would pass the dark theme on to whatever runs next.
    set_system_dark_theme(false);
    QCOMPARE(dark.pixelColor(100, 6).rgb() & 0xFFFFFF, 0x383838u);
    QCOMPARE(dark.pixelColor(100, 22).rgb() & 0xFFFFFF, 0x505050u);
    QCOMPARE(dark.pixelColor(100, 200).rgb() & 0xFFFFFF, 0x2B2B2Bu);
  }
};

// Creates the QApplication and runs the private slots. The .moc include that follows is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(PaletteWidgets)
#include "test_palette_widgets.moc"
