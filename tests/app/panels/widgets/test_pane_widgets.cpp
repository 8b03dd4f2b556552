// The pages pane, the find bar and the input-method bridge as the toolkit's controls on the
// off-screen platform, driven with QTest as a user would: touch streams on the pane's surface
// (a tap, a pan, a hold that drags a page, a two-finger tap), its context menu's real items, the
// find field's Enter, Shift+Enter and Escape, and an input method's preedit then commit reaching
// the text edit through the canvas. A fake document host and a small shell stand behind.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QInputMethodEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointingDevice>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/dump_writer.h"
#include "app/commands/commands.h"
#include "app/commands/core/find_controller.h"
#include "app/frame/elements.h"
#include "app/frame/frame.h"
#include "app/frame/qt/frame_qt.h"
#include "app/frame/shell_message.h"
#include "host/document_host.h"
#include "app/palettes/pages_fake_host.h"
#include "app/palettes/pages_sidebar.h"
#include "app/palettes/thumbnail_worker.h"
#include "app/panels/panels.h"
#include "app/panels/panes.h"
#include "app/shell/upper_hooks.h"
#include "foundation/main_thread_queue.h"
#include "foundation/seams.h"

using namespace velowinui;

namespace {

struct PaneShell {
  navtest::PagesFakeHost host{20};
  bool editing = true;
  std::u16string text;
  int caret = 0;
  std::vector<std::u16string> inserted;
  std::vector<std::uint64_t> chars;
};
PaneShell* g_pane_shell = nullptr;

ShellHooks pane_hooks() {
  ShellHooks h;
  h.current_page = [] { return 0; };
  h.drain_main_thread_queue_hook = [] { veloui::main_thread_queue().drain(); };
  h.forward_window_message = [](const ShellMessage& m) -> std::int64_t {
    if (m.message == WM_CHAR) g_pane_shell->chars.push_back(m.wparam);
    // The find bar's typing delay ends as the shell's own timer does.
    if (m.message == WM_TIMER && m.wparam == veloui::kFindTypingTimer) {
      timer_kill(veloui::kFindTypingTimer);
      veloui::find_timer_tick();
    }
    return 0;
  };
  h.text_editing_active = [] { return g_pane_shell->editing; };
  h.editing_text = [] { return g_pane_shell->text; };
  h.editing_selection = [](int* a, int* b) { *a = *b = g_pane_shell->caret; };
  h.insert_editing_text = [](int a, int b, const std::u16string& t) {
    PaneShell& s = *g_pane_shell;
    if (!s.editing || a < 0 || b < a || std::size_t(b) > s.text.size()) return false;
    s.text = s.text.substr(0, std::size_t(a)) + t + s.text.substr(std::size_t(b));
    s.caret = a + int(t.size());
    s.inserted.push_back(t);
    return true;
  };
  h.caret_rect = [](double* x, double* y, double* w, double* hh) {
    *x = 40 + 7.0 * g_pane_shell->caret;
    *y = 30;
    *w = 1;
    *hh = 14;
    return true;
  };
  return h;
}

void pump(int ms = 30) {
  QTest::qWait(ms);
  QCoreApplication::processEvents();
}

template <class T>
T* named(WindowId id, const char* name) {
  QWidget* root = root_widget(id);
  return root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

QMenu* open_menu() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(top); m && m->isVisible()) return m;
  return nullptr;
}

std::string slurp(const QString& path) {
  finish_dump_writes();
  std::ifstream in(path.toStdString());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

veloui::PageThumbnailStrip& strip() { return veloui::pages_sidebar::view(); }

// The centre of a page's row in the pane (DIPs of the column).
QPoint row_centre(int row) {
  double top = 0, h = 0;
  strip().row_geometry(row, &top, &h);
  return QPoint(int(strip().width / 2), int(top - strip().scroll + h / 2));
}

}  // namespace

class PaneWidgets : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  PaneShell shell_;
  WindowId id_ = kNoWindow;
  QWidget* column_ = nullptr;
  QPointingDevice* touch_ = nullptr;

  void reset_strip() {
    if (QMenu* m = open_menu()) m->hide();
    strip().selection.clear();
    strip().thumb_size = veloui::kThumbMedium;
    strip().scroll = 0;
    shell_.host.moves.clear();
    pump(80);
  }

 private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
    qputenv("VELO_IME_DUMP", (dir_.path() + "/ime.json").toUtf8());
    g_pane_shell = &shell_;
    veloui::set_document_host_provider([this] { return static_cast<veloui::DocumentHost*>(&shell_.host); });
    install_panels();
    start_layer(pane_hooks());
    id_ = new_window(false);
    activate_window(id_);
    QWidget* w = window_widget(id_);
    QVERIFY(w);
    w->setGeometry(0, 0, 1100, 760);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    column_ = named<QWidget>(id_, "PagesColumn");
    QVERIFY(column_);
    QTRY_VERIFY(column_->isVisible() && strip().items.size() == 20 && strip().height > 0);
    touch_ = QTest::createTouchDevice();
  }
  void cleanupTestCase() {
    stop_layer();
    veloui::set_document_host_provider(nullptr);
  }

  // A tap selects the page under the finger; a pan scrolls with the finger; a hold then a drag
  // moves the page; a two-finger tap opens the menu, and while a finger rests a right press is
  // no menu.
  void touchStreamsTapPanHoldAndSecondaryTap() {
    reset_strip();
    QTest::touchEvent(column_, touch_).press(0, row_centre(2), column_);
    QTest::touchEvent(column_, touch_).release(0, row_centre(2), column_);
    pump();
    QCOMPARE(strip().selection, std::vector<std::int32_t>{2});

    const QPoint from = row_centre(4);
    QTest::touchEvent(column_, touch_).press(0, from, column_);
    for (int k = 1; k <= 10; ++k) {
      QTest::qWait(8);
      QTest::touchEvent(column_, touch_).move(0, from - QPoint(0, 20 * k), column_);
    }
    // Held still before the lift: no fling, the strip stays where the finger left it.
    QTest::qWait(150);
    QTest::touchEvent(column_, touch_).release(0, from - QPoint(0, 200), column_);
    pump(60);
    QVERIFY2(std::abs(strip().scroll - 200) <= 2, std::to_string(strip().scroll).c_str());
    QVERIFY(shell_.host.moves.empty());

    reset_strip();
    // Held past 325 ms, page 1 becomes a press that drags: dropped past the middle of page 2.
    const QPoint hold = row_centre(0);
    QTest::touchEvent(column_, touch_).press(0, hold, column_);
    QTest::qWait(450);
    double top = 0, h = 0;
    strip().row_geometry(1, &top, &h);
    const int target = int(top + h * 0.75);
    for (int k = 1; k <= 8; ++k) {
      QTest::touchEvent(column_, touch_).move(0, QPoint(hold.x(), hold.y() + (target - hold.y()) * k / 8), column_);
      QTest::qWait(10);
    }
    QTest::touchEvent(column_, touch_).release(0, QPoint(hold.x(), target), column_);
    pump();
    QCOMPARE(shell_.host.moves.size(), std::size_t(1));
    QCOMPARE(shell_.host.moves[0].first, std::vector<int>{0});
    QCOMPARE(shell_.host.moves[0].second, 2);
    QCOMPARE(strip().scroll, 0.0);

    reset_strip();
    const QPoint a = row_centre(1), b = a + QPoint(30, 0);
    QTest::touchEvent(column_, touch_).press(0, a, column_).press(1, b, column_);
    QTest::touchEvent(column_, touch_).release(0, a, column_).release(1, b, column_);
    pump();
    QTRY_VERIFY(open_menu());
    open_menu()->hide();
    pump();

    // A resting finger: the mouse's right press asks for no menu.
    QTest::touchEvent(column_, touch_).press(0, a, column_);
    QVERIFY(pages_touch_holds_points());
    QTest::mousePress(column_, Qt::RightButton, {}, a + QPoint(0, 40));
    pump();
    QVERIFY(!open_menu());
    QTest::mouseRelease(column_, Qt::RightButton, {}, a + QPoint(0, 40));
    QTest::touchEvent(column_, touch_).release(0, a, column_);
    pump(450);
  }

  // The right button opens the real menu at the pointer: one exclusive size group with the
  // current size marked, checkable toggles, plain commands with icons, separators; choosing a
  // size changes the strip's rows.
  void theContextMenuHasTheStripsItems() {
    reset_strip();
    strip().thumb_size = veloui::kThumbMedium;
    const QPoint at = row_centre(1);
    QTest::mouseClick(column_, Qt::RightButton, {}, at);
    pump();
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = open_menu()) != nullptr);
    QVERIFY((menu->geometry().topLeft() - column_->mapToGlobal(at)).manhattanLength() <= 2);
    const std::vector<veloui::PaletteMenuItem> want = strip().menu_items();
    const QList<QAction*> actions = menu->actions();
    QCOMPARE(actions.size(), qsizetype(want.size()));
    QActionGroup* sizes = nullptr;
    int radios = 0, marked = -1;
    for (qsizetype i = 0; i < actions.size(); ++i) {
      QAction* act = actions[i];
      const std::string label = want[std::size_t(i)].label ? want[std::size_t(i)].label : "";
      if (label.empty()) {
        QVERIFY(act->isSeparator());
        continue;
      }
      QCOMPARE(act->text().toStdString(), label);
      QCOMPARE(act->isEnabled(), want[std::size_t(i)].enabled);
      if (act->actionGroup()) {
        QVERIFY(!sizes || sizes == act->actionGroup());
        sizes = act->actionGroup();
        QVERIFY(act->isCheckable());
        if (act->isChecked()) marked = radios;
        ++radios;
      }
      if (label == "Facing Pages" || label == "Show Cover Page") QVERIFY(act->isCheckable() && !act->actionGroup());
      if (label == "Extract Pages…") QVERIFY(!act->icon().isNull());
      if (label == "Duplicate Current Page") QVERIFY(act->icon().isNull() && act->isEnabled());
    }
    QVERIFY(sizes);
    QCOMPARE(sizes->objectName(), QStringLiteral("PagesThumbSize"));
    QCOMPARE(radios, 4);
    QCOMPARE(marked, int(veloui::kThumbMedium));
    const double medium = veloui::page_row_height(veloui::kThumbMedium);
    sizes->actions()[veloui::kThumbLarge]->trigger();
    pump();
    QCOMPARE(strip().thumb_size, int(veloui::kThumbLarge));
    double top = 0, h = 0;
    strip().row_geometry(0, &top, &h);
    QVERIFY(h > medium);
    QCOMPARE(pages_snapshot().thumb_size, std::string("large"));
    if (QMenu* m = open_menu()) m->hide();
    // The Menu key asks for the same menu at the pane's centre.
    column_->setFocus();
    pump();
    QTest::keyClick(column_, Qt::Key_Menu);
    pump();
    QTRY_VERIFY((menu = open_menu()) != nullptr);
    const QPoint centre = column_->mapToGlobal(QPoint(column_->width() / 2, column_->height() / 2));
    QVERIFY((menu->geometry().topLeft() - centre).manhattanLength() <= 2);
    menu->hide();
    strip().thumb_size = veloui::kThumbMedium;
    pump();
  }

  // Show Cover Page is a real check item, ticked exactly when the cover is shown: no icon stands
  // in the check box's place (a check-mark glyph looked ticked while off), and the item's
  // pixels differ between on and off.
  void theCoverToggleShowsItsState() {
    reset_strip();
    veloui::PaletteShellSeams& seams = veloui::ui_state();
    const veloui::PaletteShellSeams kept = seams;
    bool cover = false;
    seams.command_checked = [&cover](const std::string& name) {
      return name == "x_set_page_display:facing" || (name == "x_toggle_facing_cover" && cover);
    };
    seams.command_enabled = [](const std::string&) { return true; };
    QImage looks[2];
    for (const bool on : {false, true}) {
      cover = on;
      QTest::mouseClick(column_, Qt::RightButton, {}, row_centre(1));
      pump();
      QMenu* menu = nullptr;
      QTRY_VERIFY((menu = open_menu()) != nullptr);
      QAction* item = nullptr;
      for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Show Cover Page")) item = a;
      QVERIFY(item);
      QVERIFY(item->isCheckable());
      QCOMPARE(item->isChecked(), on);
      QVERIFY(item->icon().isNull());
      for (QAction* a : menu->actions())
        if (a->isCheckable()) QVERIFY2(a->icon().isNull(), qPrintable(a->text()));
      // The check column only: the hover highlight follows the pointer, not the state.
      QRect where = menu->actionGeometry(item);
      where.setWidth(where.height() * 2);
      looks[on] = menu->grab(where).toImage();
      menu->hide();
      pump();
    }
    seams = kept;
    QVERIFY(!looks[0].isNull());
    QVERIFY(looks[0] != looks[1]);
  }

  // Typing searches after the delay; Enter steps forward, Shift+Enter back, Escape closes and
  // clears, and the canvas has the focus again.
  void theFindFieldsKeys() {
    // (The window's start installed the document's engine.)
    veloui::find_set_function([](const std::string& q) {
      std::vector<veloui::FindHit> hits;
      if (q == "abc")
        for (int p : {0, 2, 5, 9}) hits.push_back(veloui::FindHit{p, 0, 3});
      if (q == "many")
        for (int p = 0; p < 12345; ++p) hits.push_back(veloui::FindHit{p, 0, 4});
      return hits;
    });
    veloui::find_open();
    pump();
    auto* field = named<QLineEdit>(id_, "FindField");
    QVERIFY(field);
    QTRY_VERIFY(field->hasFocus());
    QVERIFY(find_field_focused());
    QCOMPARE(field->placeholderText(), QStringLiteral("Find"));
    // The search glyph leads the row, left of the field.
    auto* icon = named<QLabel>(id_, "FindIcon");
    QVERIFY(icon && !icon->pixmap().isNull());
    QVERIFY(icon->isVisible());
    QVERIFY(icon->mapToGlobal(QPoint(icon->width(), 0)).x() <= field->mapToGlobal(QPoint(0, 0)).x());
    QTest::keyClicks(field, "abc");
    QTRY_COMPARE(veloui::find_hit_count(), 4);
    QTRY_VERIFY(veloui::find_current_index() >= 1);
    // The first Enter shows the hit typing found; the next ones step.
    QTest::keyClick(field, Qt::Key_Return);
    pump();
    const int shown = veloui::find_current_index();
    QTest::keyClick(field, Qt::Key_Return);
    pump();
    QCOMPARE(veloui::find_current_index(), shown % 4 + 1);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    pump();
    QCOMPARE(veloui::find_current_index(), shown);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    pump();
    QCOMPARE(veloui::find_current_index(), (shown + 2) % 4 + 1);
    QCOMPARE(find_snapshot().current, veloui::find_current_index());
    QVERIFY(!find_screen_rect().empty());
    // The count keeps its least width for a short text and shows a long one whole, between the
    // field and Previous.
    auto* count = named<QLabel>(id_, "FindCount");
    auto* previous = named<QWidget>(id_, "FindPrevious");
    QVERIFY(count && previous);
    QTRY_COMPARE(count->width(), 72);
    field->selectAll();
    QTest::keyClicks(field, "many");
    QTRY_COMPARE(veloui::find_hit_count(), 12345);
    QTRY_VERIFY(veloui::find_current_index() >= 1);
    QTest::keyClick(field, Qt::Key_Return);
    pump();
    while (veloui::find_current_index() != 12345) {
      QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
      pump();
    }
    QTRY_COMPARE(count->text(), QStringLiteral("12345 of 12345"));
    QTRY_VERIFY(count->width() >= count->fontMetrics().horizontalAdvance(count->text()));
    QVERIFY(count->width() > 72);
    QVERIFY(count->mapToGlobal(QPoint(0, 0)).x() >= field->mapToGlobal(QPoint(field->width(), 0)).x());
    QVERIFY(count->mapToGlobal(QPoint(count->width(), 0)).x() <= previous->mapToGlobal(QPoint(0, 0)).x());
    QTest::keyClick(field, Qt::Key_Escape);
    pump();
    QVERIFY(!find_snapshot().open);
    QCOMPARE(find_snapshot().query, std::string());
    QVERIFY(field->text().isEmpty());
    QVERIFY(find_screen_rect().empty());
    QTRY_VERIFY(named<QWidget>(id_, "Canvas")->hasFocus());
  }

  // A composition's preedit holds the typed characters back; its commit, then one replacing
  // the character before the caret, reach the text edit through the bridge and its dump.
  void anInputMethodComposesIntoTheTextEdit() {
    QWidget* canvas = named<QWidget>(id_, "Canvas");
    QVERIFY(canvas);
    canvas->setFocus();
    pump();
    QTRY_VERIFY(canvas->hasFocus());
    QVERIFY(ime_state().available);
    QVERIFY(canvas->inputMethodQuery(Qt::ImEnabled).toBool());
    shell_.chars.clear();

    QInputMethodEvent preedit(QStringLiteral("e"), {{QInputMethodEvent::Cursor, 1, 1, QVariant()}});
    QApplication::sendEvent(canvas, &preedit);
    QVERIFY(ime_composing());
    QTest::keyClick(canvas, Qt::Key_E, {}, 0);
    QVERIFY(shell_.chars.empty());
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xC3\xA9"));
    QApplication::sendEvent(canvas, &commit);
    QVERIFY(!ime_composing());
    QCOMPARE(shell_.text, std::u16string(u"\u00e9"));
    QCOMPARE(canvas->inputMethodQuery(Qt::ImSurroundingText).toString(), QString::fromUtf8("\xC3\xA9"));
    QCOMPARE(canvas->inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);
    // A commit of the clef, a surrogate pair, then one replacing the character before it.
    QInputMethodEvent clef;
    clef.setCommitString(QString::fromUtf8("\xF0\x9D\x84\x9E"));
    QApplication::sendEvent(canvas, &clef);
    QInputMethodEvent fix;
    fix.setCommitString(QString::fromUtf8("\xC3\xA1"), -3, 1);
    QApplication::sendEvent(canvas, &fix);
    QCOMPARE(shell_.text, std::u16string(u"\u00e1\U0001D11E"));
    // Outside a composition the canvas takes plain characters again.
    QTest::keyClick(canvas, Qt::Key_X, {}, 0);
    QCOMPARE(shell_.chars, std::vector<std::uint64_t>{'x'});
    const QRect caret = canvas->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QCOMPARE(caret.x(), 40 + 7 * 1);

    ime_refresh();
    const std::string dump = slurp(dir_.path() + "/ime.json");
    QVERIFY2(dump.find("\"available\":true,\"focused\":true,\"composing\":false,\"updates\":3") != std::string::npos,
             dump.c_str());
    QVERIFY2(dump.find("\"text_u16\":3,\"sel_start\":1,\"sel_end\":1,\"caret\":true") != std::string::npos, dump.c_str());

    // A focus leaving in mid-composition ends it.
    QInputMethodEvent again(QStringLiteral("a"), {});
    QApplication::sendEvent(canvas, &again);
    QVERIFY(ime_composing());
    named<QLineEdit>(id_, "StatusPageField")->setFocus();
    pump();
    QVERIFY(!ime_composing());
    shell_.editing = false;
    canvas->setFocus();
    pump();
    QVERIFY(!canvas->inputMethodQuery(Qt::ImEnabled).toBool());
  }

  // The start holds the pages pane's thumbnails until its first frame is on screen: a window
  // wired, shown and drawn meanwhile asks for none, and the steps after the first frame ask for
  // the rows in view (not those far below) at the size the pane draws them in.
  void theRowsInViewAreAskedForOnlyAfterTheFirstFrame() {
    reset_strip();
    shell_.host.render_ms = 60000;  // what is asked stays pending until the test lets it go
    shell_.host.cut_short = false;
    veloui::page_thumbnails_reset();
    hold_page_thumbnails_until_first_frame();
    const WindowId second = new_window(false);
    QVERIFY(second != kNoWindow);
    QWidget* w = window_widget(second);
    w->setGeometry(0, 0, 1100, 760);
    const auto asked = [](int row) {
      veloui::PageThumbnailWorker* worker = veloui::page_thumbnails();
      if (!worker) return false;
      const std::string key = veloui::page_thumbnail_key(strip().items[std::size_t(row)].page,
                                                         strip().thumbnail_pixel_size(row));
      std::lock_guard lock(worker->mutex);
      return worker->pending.count(key) > 0 || worker->cache.count(key) > 0;
    };
    {
      WindowScope scope(second);
      wire_panels();
      QVERIFY(strip().items.size() == 20);
      w->show();
      QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    QTRY_VERIFY(strip().height > 0);
    pump(80);
    QVERIFY(!asked(0));
    QVERIFY(!asked(1));
    {
      WindowScope scope(second);
      run_first_frame_steps();
    }
    QVERIFY(asked(0));
    QVERIFY(asked(1));
    QVERIFY(!asked(12));
    shell_.host.cut_short = true;
    shell_.host.render_ms = 0;
    QTRY_VERIFY(veloui::page_thumbnail_made(veloui::page_thumbnails(), strip().items[0].page,
                                            strip().thumbnail_pixel_size(0),
                                            std::uint64_t(shell_.host.model_generation())));
    close_window(second);
    activate_window(id_);
    pump(80);
    shell_.host.cut_short = false;
  }
};

QTEST_MAIN(PaneWidgets)
#include "test_pane_widgets.moc"
