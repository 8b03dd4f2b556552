// The editing palettes on the window layer's own surfaces (Qt's off-screen platform), each over
// a fake host: QtTest's clicks, drags and keys reaching them through the window procedure, and
// what they paint. One ctest entry per function; textSizeInAGermanLocale runs with LC_ALL set to
// de_DE.UTF-8, as Qt then sets the process locale from it.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

#include "app/frame/frame.h"
#include "app/frame/qt/frame_qt.h"
#include "app/palettes/annotations_palette.h"
#include "app/palettes/edit_palette.h"
#include "app/palettes/info_palette.h"
#include "app/palettes/palettes_ini.h"
#include "app/palettes/swatches_palette.h"
#include "app/palettes/text_palette.h"
#include "editing_host.h"
#include "foundation/seams.h"

#include "app/palettes/widgets/palette_widget_helpers.h"

using namespace velowinui;

namespace {


// A content point (DIPs) in the palette widget's pixels (scale 1 here).
QPoint at(const veloui::Palette& p, double x, double y) {
  // The title bar lies above the content, so y takes title_height() on top of the inset while x
  // takes the inset alone. Rounding goes to the nearest pixel, so a computed point can be off by
  // up to half a pixel.
  return QPoint(int(std::lround(p.inset + x)), int(std::lround(p.title_height() + p.inset + y)));
}

// Masks off the alpha byte, so results compare directly with literals such as 0xFF0000.
QRgb pixel(const QImage& shot, const veloui::Palette& p, double x, double y) {
  const QPoint q = at(p, x, y);
  return shot.pixel(q.x(), q.y()) & 0xFFFFFF;
}

// Records each size it is given and answers every call with success or an empty result.
struct FakeText : veloui::TextPaletteHost {
  veloui::TextPaletteStyle style;
  std::vector<double> sizes;
  veloui::TextPaletteStyle text_style() override { return style; }
  bool set_font_size(double points, std::string*) override {
    sizes.push_back(points);
    // Written back so that the next text_style() call reports the new size instead of the one the
    // test began with.
    style.size = points;
    return true;
  }
  bool set_font(const std::string&, std::string*) override { return true; }
  bool set_text_color(std::uint32_t, std::string*) override { return true; }
  std::string resolve_font_note(const std::string&) override { return {}; }
  void set_tool_defaults(const std::string&, double) override {}
};

}  // namespace

// QtTest runs init() and cleanup() around each test slot, so every test gets its own main window
// and a blank host, while the window layer starts once and serves them all.
class EditingWidgets : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  WindowId main_ = kNoWindow;
  // Declared before scope_, which is given its address, so destruction in reverse order ends the
  // scope first.
  testpal::EditingHost host_;
  std::unique_ptr<testpal::HostScope> scope_;

  // The window must exist before widget_of() can find it by object name. A missing widget or one
  // not exposed in time comes back as null, which callers check with QVERIFY.
  QWidget* show(veloui::Palette& p) {
    p.create_window(main_);
    p.set_visible(true);
    QWidget* w = palettewidgets::widget_of(p);
    return w && QTest::qWaitForWindowExposed(w) ? w : nullptr;
  }

 private slots:
  void initTestCase() {
    // The environment is set before start_layer(), so whatever reads it from there on sees the
    // temporary directory.
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
    qunsetenv("VELO_UI_DPI");
    start_layer(palettewidgets::quiet_hooks());
  }
  void cleanupTestCase() { stop_layer(); }
  void init() {
    veloui::forget_palettes_ini_path();
    main_ = new_window(false);
    set_active_window(main_);
    QWidget* w = window_widget(main_);
    w->setGeometry(20, 20, 600, 500);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Assigning a new host clears the calls, styles and paints recorded by the previous test.
    host_ = testpal::EditingHost{};
    scope_ = std::make_unique<testpal::HostScope>(&host_);
  }
  void cleanup() {
    scope_.reset();
    // Some tests install hooks that capture their own locals by reference. Those locals are gone
    // by now, so the hooks are dropped before the windows are destroyed.
    veloui::ui_state() = veloui::PaletteShellSeams{};
    destroy_all_windows();
    // Lets the event loop handle what the teardown posted before the next init().
    QTest::qWait(20);
  }

  void annotationsRowsButtonsAndTyping() {
    host_.annotations =
        "[{\"pageIndex\":0,\"objNum\":5,\"cls\":\"note\",\"subtype\":\"/Text\",\"contents\":\"Old\",\"author\":\"Ada\","
        "\"rect\":{\"x\":1,\"y\":2,\"w\":3,\"h\":4}},{\"pageIndex\":0,\"objNum\":6,\"cls\":\"markup\",\"subtype\":"
        "\"/Square\",\"minted\":true}]";
    std::vector<std::int64_t> opened;
    veloui::ui_state().open_note_window = [&](int, std::int64_t o) { opened.push_back(o); };
    veloui::AnnotationsPalette palette;
    QWidget* w = show(palette);
    QVERIFY(w);
    host_.deliver();
    QCOMPARE(palette.item_count(), std::size_t(2));
    palette.layout_rows();
    // The two annotations are rows[1] and rows[2]; rows[0] is neither of them.
    const double note_y = 25 + palette.rows[1].y + 8, square_y = 25 + palette.rows[2].y + 8;
    // The selected row paints in the accent; the note opens on a double click.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(palette, 120, square_y));
    QCOMPARE(palette.selected_object, std::int64_t(6));
    // This also moves the selection from object 6 back to 5, which the edit button below relies
    // on.
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at(palette, 120, note_y));
    QCOMPARE(opened, std::vector<std::int64_t>{5});
    const QImage shot = w->grab().toImage();
    QVERIFY(pixel(shot, palette, 200, note_y) != pixel(shot, palette, 200, square_y));
    // The edit button, typed text and Enter.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(palette, 41, 12));
    QCOMPARE(palette.editing_object, std::int64_t(5));
    QTest::keyClicks(w, "New text");
    QTest::keyClick(w, Qt::Key_Return);
    // Page index, object number, then text: the typed words replace "Old" rather than extending
    // it.
    QCOMPARE(host_.calls.back(), std::string("edit_note 0 5 New text"));
    // The delete button with the square selected.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(palette, 120, square_y));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(palette, 89, 12));
    QCOMPARE(host_.calls.back(), std::string("delete 0 6"));
  }

  void editPresetsDashAndAWidthDrag() {
    host_.markups = "[{\"objNum\":9,\"kind\":\"square\",\"color\":[0,0,0],\"width\":1,\"minted\":true}]";
    veloui::EditPalette palette;
    QWidget* w = show(palette);
    QVERIFY(w);
    QCOMPARE(palette.mode(), 4);
    const double t = palette.layout_metrics(1).details_top;
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(palette, 22, t + 204));
    QCOMPARE(host_.styles.size(), std::size_t(1));
    QCOMPARE(host_.styles[0].stroke_red, 0.78);
    // A drag on the width slider held still: one restyle after the pause, none at the release.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at(palette, 12, t + 40));
    // Half of the travel (width - 86) from the press point at x 12 gives a border width of 12; the
    // 0.1 tolerance below absorbs pixel rounding.
    QTest::mouseMove(w, at(palette, 12 + (palette.width - 86) / 2, t + 40));
    // Polls with the event loop running and the button still down, so the second style can only
    // come from the pause.
    QTRY_COMPARE_WITH_TIMEOUT(host_.styles.size(), std::size_t(2), 2000);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at(palette, 12 + (palette.width - 86) / 2, t + 40));
    QCOMPARE(host_.styles.size(), std::size_t(2));
    QVERIFY(host_.styles[1].has_border_width);
    QVERIFY(std::fabs(host_.styles[1].border_width - 12) < 0.1);
    // The fill presets' row paints the red preset's colour.
    const QImage shot = w->grab().toImage();
    // The red byte 0xC7 is 199, which is 0.78 * 255 = 198.9 rounded.
    QCOMPARE(pixel(shot, palette, 50, t + 259), QRgb(0xC73D30));
  }

  void swatchesApplyAndPaint() {
    host_.space = "rgb";
    host_.inks = "[{\"name\":\"Gold\",\"rgb\":[1,0.8,0]}]";
    veloui::SwatchesPalette palette;
    palette.set_content_size(250, 400);
    QWidget* w = show(palette);
    QVERIFY(w);
    QCOMPARE(palette.swatches.size(), std::size_t(9));
    const double top = palette.list_top();
    const QImage shot = w->grab().toImage();
    // The first row's chip is red; the spot ink's chip is gold with its white dot.
    QCOMPARE(pixel(shot, palette, 14, top + 10), QRgb(0xFF0000));
    // Rows are 24 high, so 8 * 24 + 12 = 204 below the list top is the middle of the ninth row,
    // where the one ink follows eight other swatches.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(palette, 100, top + 8 * 24 + 12));
    QCOMPARE(palette.highlighted_id, std::string("pdfink:Gold"));
    QCOMPARE(host_.paints.size(), std::size_t(1));
    QVERIFY(host_.paints[0].find("\"space\":\"Separation\"") != std::string::npos);
    // The find row filters while typing.
    palette.on_menu_command(15);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(palette, 80, 35));
    QTest::keyClicks(w, "gol");
    // Matching ignores case: "gol" finds "Gold".
    QCOMPARE(palette.visible_ids(), std::vector<std::string>{"pdfink:Gold"});
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(!palette.find_field.editing);
  }

  void infoReadOut() {
    veloui::PaletteShellSeams::InfoMetrics m;
    m.valid = true;
    m.x = 72;
    m.y = 100.5;
    m.w = 0.333;
    m.h = 1e16;
    // Captured by reference, so setting has_rotation later reaches the palette at its next
    // refresh().
    veloui::ui_state().info_metrics = [&] { return m; };
    veloui::InfoPalette palette;
    QWidget* w = show(palette);
    QVERIFY(w);
    QCOMPARE(w->size(), QSize(196, 48 + 23 + 16));
    // Values keep at most two decimals and drop trailing zeros: 0.333 gives 0.33 and 100.5 stays.
    // 1e16 is written out in full, without an exponent.
    QCOMPARE(QString::fromStdString(palette.dump_content()),
             QString("{\"valid\":true,\"texts\":{\"X\":\"72 pt\",\"Y\":\"100.5 pt\",\"W\":\"0.33 pt\",\"H\":"
                     "\"10000000000000000 pt\"}}"));
    m.has_rotation = true;
    palette.refresh();
    QTest::qWait(20);
    // Rotation adds 20 to the height, from 87 to 107.
    QCOMPARE(w->size(), QSize(196, 68 + 23 + 16));
  }

  void textSizeInAGermanLocale() {
    // Qt took the process locale from LC_ALL when the application started.
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    FakeText text;
    text.style.has_style = true;
    text.style.family = "DejaVu Sans";
    text.style.size = 12;
    veloui::TextPalette palette;
    QWidget* w = show(palette);
    QVERIFY(w);
    // The host is set after the window is shown, so refresh() is needed to pick up its style.
    palette.set_host(&text);
    palette.refresh();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(palette, 30, 39));
    QVERIFY(palette.editing_size);
    QTest::keyClicks(w, "12.5");
    QTest::keyClick(w, Qt::Key_Return);
    // In a German locale the decimal separator is a comma, so a locale-bound parse such as strtod
    // would stop at the dot and give 12.
    QCOMPARE(text.sizes, std::vector<double>{12.5});
    QCOMPARE(QString::fromStdString(palette.size_text()), QString("12.5"));
    // Without this check, a machine lacking the de_DE locale would pass while never having tried a
    // decimal comma.
    if (qEnvironmentVariable("LC_ALL").startsWith("de_DE")) QVERIFY2(numeric.rfind("de_DE", 0) == 0, numeric.c_str());
  }
};

QTEST_MAIN(EditingWidgets)
#include "test_editing_widgets.moc"
