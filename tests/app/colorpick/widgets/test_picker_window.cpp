// The picker's window on Qt's off-screen platform, driven as the toolkit drives it: its size at
// scale 1 with and without the header rows, presses, drags and releases, keys and the hex field,
// the wheel over the Libraries grid, painted pixels, the owner's close and the application's quit
// while it runs, and a move to a screen of another scale. A fake host stands behind it.
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "app/colorpick/dialog.h"
#include "app/colorpick/host.h"
#include "app/colorpick/pick_color.h"
#include "app/colorpick/swatch_store.h"
#include "app/dialogs/theming.h"
#include "app/dialogs/file_dialog.h"
#include "app/palettes/palettes_ini.h"
#include "app/frame/frame.h"
#include "app/frame/qt/frame_qt.h"
#include "tests/app/colorpick/fake_host.h"

using namespace velowinui;

namespace {

struct Shell {
  int filtered = 0;        // keys the shell's filter was asked about
  int close_asks = 0;
  bool run_over = false;   // the picker's run had returned when the close was asked
  bool closed_after_run = false;
};
Shell* g_shell = nullptr;
bool g_running_picker = false;
std::vector<std::unique_ptr<int>> g_states;

ShellHooks shell_hooks_for_tests() {
  ShellHooks h;
  h.acquire_window_state = []() -> void* {
    g_states.push_back(std::make_unique<int>(int(g_states.size()) + 1));
    return g_states.back().get();
  };
  h.filter_message = [](ShellMessage*) {
    ++g_shell->filtered;
    return false;
  };
  h.request_close = [] {
    ++g_shell->close_asks;
    g_shell->closed_after_run = !g_running_picker;
    return true;
  };
  return h;
}

WindowId open_window() {
  const WindowId id = new_window(false);
  if (QWidget* w = window_widget(id)) {
    w->resize(1000, 760);
    w->show();
    if (!QTest::qWaitForWindowExposed(w)) qWarning("window not exposed");
  }
  return id;
}

QWidget* picker() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("ColorPickTabsDialog") && w->isVisible()) return w;
  return nullptr;
}

// A content point (DIPs from the content origin) in the window's own coordinates at scale 1.
QPoint at(double x, double y) { return QPoint(int(x + 12), int(y + 12)); }

struct Run {
  testpick::FakeHost host;
  colorpick::DialogRequest request;
  colorpick::DialogResult result;
  std::vector<std::pair<std::uint32_t, colorpick::Phase>> previews;
  bool accepted = false;
  bool ran = false;
  Run() {
    request.preview = [this](std::uint32_t argb, colorpick::Phase p) { previews.emplace_back(argb, p); };
  }
  // Opens the picker and hands its window to `act` once it shows.
  void go(WindowId owner, const std::function<void(QWidget*)>& act) {
    request.owner = owner;
    QTimer::singleShot(0, [act] {
      QWidget* w = nullptr;
      for (int i = 0; i < 200 && !(w = picker()); ++i) QTest::qWait(5);
      if (!w) qWarning("no picker window");
      if (w) act(w);
    });
    g_running_picker = true;
    accepted = colorpick::run_dialog(host, request, &result);
    g_running_picker = false;
    ran = true;
  }
};

std::uint32_t pixel(const QImage& image, double x, double y, double scale) {
  return image.pixel(int((x + 12) * scale), int((y + 12) * scale)) & 0x00FFFFFFu;
}

}  // namespace

class PickerWindow : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Shell> shell_;
  WindowId owner_ = kNoWindow;
  QTemporaryDir data_;

 private slots:
  void initTestCase() {
    // palettes.ini and spotlibs.json of the test's own.
    qputenv("XDG_DATA_HOME", data_.path().toUtf8());
    veloui::forget_palettes_ini_path();
    shell_ = std::make_unique<Shell>();
    g_shell = shell_.get();
    start_layer(shell_hooks_for_tests());
  }
  void cleanupTestCase() { stop_layer(); }
  void init() {
    destroy_all_windows();
    *shell_ = Shell{};
    owner_ = open_window();
    set_active_window(owner_);
  }

  void sizesAtScaleOneAndEscape() {
    Run run;
    run.request.color = 0x80336699u;
    QSize size;
    bool picker_enabled = false;
    run.go(owner_, [&](QWidget* w) {
      size = w->size();
      picker_enabled = w->isEnabled();
      QTest::keyClick(w, Qt::Key_Escape);
    });
    QCOMPARE(size, QSize(560, 450));
    QVERIFY(picker_enabled);
    QVERIFY(!run.accepted);
    QCOMPARE(run.result.color, 0xFF336699u);
    QCOMPARE(run.host.begin_calls, 1);
    QCOMPARE(run.host.end_calls, 1);
    QCOMPARE(run.host.place_calls, 1);
    QTest::qWait(20);
    QVERIFY(!picker());
    // The shell's key filter never saw the picker's keys.
    QCOMPARE(shell_->filtered, 0);
  }

  void everyHeaderRowAndAModelSwitch() {
    Run run;
    run.request.subtitle = "Fill colour";
    run.request.models = {"RGB", "CMYK"};
    run.request.show_name = true;
    run.request.show_cmyk_check = true;
    run.request.show_opacity = true;
    QSize size;
    run.go(owner_, [&](QWidget* w) {
      size = w->size();
      // The second segment of the model row (y 25..47 under the subtitle).
      QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(530, 30));
    });
    QCOMPARE(size, QSize(560, 178 + 390 + 24));
    QVERIFY(!run.accepted);
    QCOMPARE(run.result.model, 1);
  }

  void dragsAndOkThroughTheToolkit() {
    Run run;
    run.host.recent = {0xFF102030u};
    const double H = 36;
    run.go(owner_, [&](QWidget* w) {
      QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at(105, H + 50));
      QTest::mouseMove(w, at(150, H + 90));
      QTest::mouseMove(w, at(190, H + 60));
      QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at(190, H + 60));
      // Pressed on OK, moved off and released: nothing. Then a real click.
      QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at(530, H + 370));
      QTest::mouseMove(w, at(300, H + 370));
      QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at(300, H + 370));
      QTest::qWait(10);
      if (picker()) QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(530, H + 370));
    });
    QVERIFY(run.accepted);
    QVERIFY(run.previews.size() >= 3);
    QCOMPARE(run.previews.front().second, colorpick::Phase::DragBegin);
    QCOMPARE(run.previews[1].second, colorpick::Phase::DragMove);
    QCOMPARE(run.previews.back().second, colorpick::Phase::DragEnd);
    QCOMPARE(run.result.color, run.previews.back().first);
    QCOMPARE(run.host.saved.size(), std::size_t(2));
    QCOMPARE(run.host.saved.front(), run.result.color);
  }

  // Asked from a dialog's colour well, the picker comes up while that window-modal dialog still
  // shows: it is the modal window on top, which nothing holds, and takes the keys.
  void overAWindowModalDialog() {
    QDialog dialog(window_widget(owner_));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Run run;
    bool on_top = false;
    run.go(owner_, [&](QWidget* w) {
      on_top = QGuiApplication::modalWindow() == w->windowHandle() && QApplication::activeModalWidget() == w;
      QTest::keyClick(w, Qt::Key_Escape);
    });
    QVERIFY(on_top);
    QVERIFY(!run.accepted);
    QCOMPARE(QGuiApplication::modalWindow(), dialog.windowHandle());
  }

  void theHexFieldAndEnter() {
    Run run;
    run.go(owner_, [&](QWidget* w) {
      QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(340, 36 + 236));
      QTest::keyClicks(w, "ff8800");
      QTest::keyClick(w, Qt::Key_Return);
    });
    QVERIFY(run.accepted);
    QCOMPARE(run.result.color, 0xFFFF8800u);
    QCOMPARE(shell_->filtered, 0);
  }

  void theWheelScrollsTheLibrariesGrid() {
    Run run;
    colorpick::Library lib{"css", "Many", {}};
    for (int i = 0; i < 60; ++i)
      lib.swatches.push_back(colorpick::Swatch{"s" + std::to_string(i), colorpick::format_hex(colorpick::argb_to_rgb(0xFF000000u | std::uint32_t(i * 4097))), false});
    run.host.libs = {lib};
    const double H = 36;
    // One chip row: the grid starts at A = H + 30 + 20 + 8 + 21.
    const double A = H + 79;
    run.go(owner_, [&](QWidget* w) {
      QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(3 + 76 * 6 + 5, 10));
      const QPointF p(at(100, A + 60));
      QWheelEvent wheel(p, w->mapToGlobal(p), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                        false);
      QApplication::sendEvent(w, &wheel);
      // Three notches: 144 DIPs, so the first row in view is the fourth (cut by 3 DIPs).
      QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(5, A + 10));
      QTest::keyClick(w, Qt::Key_Escape);
    });
    QVERIFY(!run.previews.empty());
    QCOMPARE(run.previews.back().first, colorpick::rgb_to_argb(colorpick::argb_to_rgb(0xFF000000u | std::uint32_t(18 * 4097))));
  }

  void pixelsOfThePreviewAndTheWheel() {
    Run run;
    run.request.color = 0xFF2A9D8Fu;
    QImage picker_tab, lch_tab;
    QString fields;
    run.go(owner_, [&](QWidget* w) {
      picker_tab = w->grab().toImage();
      fields = w->accessibleDescription();
      QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(3 + 76 * 2 + 5, 10));
      QTest::qWait(10);
      lch_tab = w->grab().toImage();
      QTest::keyClick(w, Qt::Key_Escape);
    });
    const double H = 36;
    // The value panel as the fields round it, for assistive technology.
    QCOMPARE(fields, QString::fromUtf8("H: 173\xC2\xB0, S: 73%, B: 62%, R: 42, G: 157, B: 143, L: 58, a: -35, b: -2, "
                                       "C: 73%, M: 0%, Y: 9%, K: 38%, #2A9D8F"));
    QCOMPARE(pixel(picker_tab, 340, H + 20, 1), 0x2A9D8Fu);
    QCOMPARE(pixel(picker_tab, 385, H + 20, 1), 0x2A9D8Fu);
    QCOMPARE(pixel(picker_tab, -10, -10, 1), 0xECECECu);
    // The LCH wheel at the colour's lightness, 60 DIPs right of its centre (chroma 90, hue 0).
    const colorpick::Lch lch = colorpick::lab_to_lch(colorpick::rgb_to_lab(colorpick::argb_to_rgb(0xFF2A9D8Fu)));
    const std::uint32_t want = colorpick::rgb_to_argb(colorpick::lch_to_rgb(colorpick::round_half_away(lch.L), 132 * 60.5 / 88, 0)) & 0xFFFFFFu;
    const std::uint32_t got = pixel(lch_tab, 193, H + 88, 1);
    for (int shift : {0, 8, 16}) QVERIFY(std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) <= 4);
    QCOMPARE(pixel(lch_tab, 47, H + 2, 1), 0xECECECu);
  }

  void theOwnersCloseWaitsForTheRunToEnd() {
    Run run;
    run.go(owner_, [&](QWidget*) {
      ShellMessage close;
      close.message = WM_CLOSE;
      post_message(owner_, close);
    });
    QVERIFY(!run.accepted);
    QCOMPARE(run.result.color, 0xFF000000u);
    // The close goes on after the run: asked once, then the window is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!window_exists(owner_), 2000);
    QCOMPARE(shell_->close_asks, 1);
    QVERIFY(shell_->closed_after_run);
  }

  void aQuitEndsTheRunNotAccepted() {
    Run run;
    run.go(owner_, [&](QWidget* w) {
      QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(150, 36 + 95));
      QEvent quit(QEvent::Quit);
      QApplication::sendEvent(qApp, &quit);
    });
    QVERIFY(!run.accepted);
    QVERIFY(!run.previews.empty());
    QCOMPARE(run.result.color, run.previews.back().first);
    QVERIFY(window_exists(owner_));
  }

  // The program's own host: the guard disables the owner, the title and subtitle come from the
  // request, the anchor places the window once, recent colours go to palettes.ini.
  void theProgramsHostAndEntry() {
    veloui::ColorPickRequest request;
    request.owner = owner_;
    request.title = "Fill";
    request.label = "Fill colour";
    request.color = 0x00FF0000u;
    PixelRect owner_rect;
    QVERIFY(window_rect(owner_, &owner_rect));
    veloui::set_color_picker_anchor(veloui::ScreenRect{owner_rect.left + 40, owner_rect.top + 40, owner_rect.left + 90,
                                                       owner_rect.top + 60});
    bool owner_disabled = false, picker_enabled = false;
    QString title;
    QPoint position;
    QTimer::singleShot(0, [&] {
      QWidget* w = nullptr;
      for (int i = 0; i < 200 && !(w = picker()); ++i) QTest::qWait(5);
      if (!w) return;
      owner_disabled = !window_widget(owner_)->isEnabled();
      picker_enabled = w->isEnabled();
      title = w->windowTitle();
      position = w->pos();
      // The subtitle row (25 DIPs) puts the tabs' content at 61.
      QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(340, 61 + 236));
      QTest::keyClicks(w, "00ff00");
      QTest::keyClick(w, Qt::Key_Return);
    });
    std::uint32_t chosen = 0;
    QVERIFY(veloui::pick_color(request, &chosen));
    QCOMPARE(chosen, 0xFF00FF00u);
    QVERIFY(owner_disabled);
    QVERIFY(picker_enabled);
    QVERIFY(window_widget(owner_)->isEnabled());
    QCOMPARE(title, QStringLiteral("Fill"));
    // Under the anchor, 6 DIPs below it.
    QCOMPARE(position, QPoint(owner_rect.left + 40, owner_rect.top + 66));
    QCOMPARE(veloui::ini_read_string(veloui::palettes_ini_path(), "colorpicker", "recent", ""), std::string("00FF00"));
    // A cancelled run still writes the colour shown; the anchor served one run only.
    QTimer::singleShot(0, [&] {
      QWidget* w = nullptr;
      for (int i = 0; i < 200 && !(w = picker()); ++i) QTest::qWait(5);
      if (!w) return;
      position = w->pos();
      QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(2, 36 + 315 + 2));  // the recent colour
      QTest::keyClick(w, Qt::Key_Escape);
    });
    request.title.clear();
    QVERIFY(!veloui::pick_color(request, &chosen));
    QCOMPARE(chosen, 0xFF00FF00u);
    QVERIFY(position != QPoint(owner_rect.left + 40, owner_rect.top + 66));
    QCOMPARE(veloui::ini_read_string(veloui::palettes_ini_path(), "colorpicker", "recent", ""), std::string("00FF00"));
    // An anchor near the bottom of the work area opens the window above it, 6 DIPs away.
    PixelRect work;
    QVERIFY(work_area_near(owner_rect.left + 50, owner_rect.top + 50, &work));
    const veloui::ScreenRect low{work.left + 30, work.bottom - 30, work.left + 80, work.bottom - 10};
    request.anchor = low;
    QSize size;
    QTimer::singleShot(0, [&] {
      QWidget* w = nullptr;
      for (int i = 0; i < 200 && !(w = picker()); ++i) QTest::qWait(5);
      if (!w) return;
      position = w->pos();
      size = w->size();
      QTest::keyClick(w, Qt::Key_Escape);
    });
    QVERIFY(!veloui::pick_color(request, &chosen));
    QCOMPARE(position, QPoint(low.left, std::max(work.top, std::min(low.top - 6 - size.height(), work.bottom - size.height()))));
    request.anchor = veloui::ScreenRect{};
    // The dialogs' hook answers through the same entry once installed.
    veloui::set_pick_color_hook(nullptr);
    QVERIFY(!veloui::pick_color(owner_, "Link colour", 0xFF0000FFu, &chosen));
    veloui::install_color_picker_hooks();
    QVERIFY(veloui::color_picker_available());
    QTimer::singleShot(0, [&] {
      QWidget* w = nullptr;
      for (int i = 0; i < 200 && !(w = picker()); ++i) QTest::qWait(5);
      if (w) QTest::keyClick(w, Qt::Key_Return);
    });
    chosen = 0;
    QVERIFY(veloui::pick_color(owner_, "Link colour", 0x000000FFu, &chosen));
    QCOMPARE(chosen, 0xFF0000FFu);
    QCOMPARE(veloui::ini_read_string(veloui::palettes_ini_path(), "colorpicker", "recent", ""), std::string("0000FF,00FF00"));
  }

  // Import .ASE… through the file dialog: the guard steps aside while it is open, the chosen
  // file becomes a library of spotlibs.json, and the picker is modal again afterwards.
  void importThroughTheFileDialog() {
    const QString fixtures = data_.path() + "/ase";
    const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/app/colorpick/make_ase_fixtures.py";
    QCOMPARE(std::system(("python3 '" + script + "' '" + fixtures.toStdString() + "'").c_str()), 0);
    veloui::ColorPickRequest request;
    request.owner = owner_;
    QStringList filters;
    bool owner_enabled_in_dialog = false, owner_disabled_after = false, picker_enabled_after = false;
    QTimer::singleShot(0, [&] {
      QWidget* w = nullptr;
      for (int i = 0; i < 200 && !(w = picker()); ++i) QTest::qWait(5);
      if (!w) return;
      QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(3 + 76 * 6 + 5, 10));
      // The file dialog runs its own loop: it is answered from a timer.
      QTimer::singleShot(0, [&] {
        QFileDialog* dialog = nullptr;
        for (int i = 0; i < 400 && !dialog; ++i) {
          for (QWidget* t : QApplication::topLevelWidgets())
            if (t->objectName() == QStringLiteral("VeloFileDialog") && t->isVisible()) dialog = qobject_cast<QFileDialog*>(t);
          if (!dialog) QTest::qWait(5);
        }
        if (!dialog) return;
        filters = dialog->nameFilters();
        owner_enabled_in_dialog = window_widget(owner_)->isEnabled();
        dialog->selectFile(fixtures + "/groups.ase");
        QMetaObject::invokeMethod(dialog, "accept");
      });
      QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(297, 36 + 10));
      QTest::qWait(20);
      owner_disabled_after = !window_widget(owner_)->isEnabled();
      picker_enabled_after = w->isEnabled();
      QTest::keyClick(w, Qt::Key_Escape);
    });
    std::uint32_t chosen = 0;
    QVERIFY(!veloui::pick_color(request, &chosen));
    QCOMPARE(filters, (QStringList{"Adobe Swatch Exchange (*.ase)", "All Files (*.*)"}));
    QVERIFY(owner_enabled_in_dialog);
    QVERIFY(owner_disabled_after);
    QVERIFY(picker_enabled_after);
    const std::vector<veloui::SpotLibrary> stored = veloui::load_spot_libraries();
    QCOMPARE(stored.size(), std::size_t(1));
    QCOMPARE(stored[0].name, std::string("groups"));
  }

  // Run with VELO_UI_DPI: the picker takes that DPI whatever its screen.
  void aForcedDpi() {
    const int dpi = velowin::ui_dpi_override();
    if (dpi == 0) QSKIP("VELO_UI_DPI is not set");
    const double scale = dpi / 96.0;
    Run run;
    run.request.color = 0xFF2A9D8Fu;
    QSize size;
    QImage shot;
    run.go(owner_, [&](QWidget* w) {
      size = w->size();
      shot = w->grab().toImage();
      QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(int((12 + 340) * scale), int((12 + 36 + 240) * scale)));
      QTest::keyClicks(w, "ff8800");
      QTest::keyClick(w, Qt::Key_Return);
    });
    QCOMPARE(size, QSize(int(std::lround(560 * scale)), int(std::lround(450 * scale))));
    QCOMPARE(pixel(shot, 340, 36 + 20, scale), 0x2A9D8Fu);
    QVERIFY(run.accepted);
    QCOMPARE(run.result.color, 0xFFFF8800u);
  }

  // Run with an off-screen configuration of two screens, the second at twice the scale.
  void aMoveToAScreenOfAnotherScale() {
    if (QGuiApplication::screens().size() < 2) QSKIP("one screen only");
    QScreen* second = QGuiApplication::screens().at(1);
    if (second->devicePixelRatio() == QGuiApplication::screens().at(0)->devicePixelRatio()) QSKIP("screens of one scale");
    Run run;
    QImage before, after;
    QSize size_after;
    run.go(owner_, [&](QWidget* w) {
      before = w->grab().toImage();
      w->windowHandle()->setScreen(second);
      w->move(second->geometry().topLeft() + QPoint(20, 20));
      QTest::qWait(50);
      size_after = w->size();
      after = w->grab().toImage();
      QTest::keyClick(w, Qt::Key_Escape);
    });
    const double ratio = second->devicePixelRatio();
    QCOMPARE(before.size(), QSize(560, 450));
    QCOMPARE(size_after, QSize(560, 450));
    QCOMPARE(after.size(), QSize(int(560 * ratio), int(450 * ratio)));
    QCOMPARE(pixel(after, 340, 36 + 20, ratio), 0x000000u);
    QCOMPARE(pixel(after, -10, -10, ratio), 0xECECECu);
  }
};

QTEST_MAIN(PickerWindow)
#include "test_picker_window.moc"
