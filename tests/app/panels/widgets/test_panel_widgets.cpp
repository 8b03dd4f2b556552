// The header and the status bar as the toolkit's controls on the off-screen platform, driven with
// QTest as a user would: sections, the tool row, the two fields, the zoom menu and a popover, and
// the fold as the window narrows. A small shell and status-bar host stand behind the hooks.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <string>
#include <vector>

#include "app/frame/elements.h"
#include "app/frame/frame.h"
#include "app/frame/qt/frame_qt.h"
#include "app/panels/panels.h"
#include "app/shell/window_state.h"

using namespace velowinui;

namespace {

struct Shell {
  int tab = 0;
  std::vector<int> tabs;
  std::vector<std::string> commands, tools;
  std::string tool = "tool_pdf_annot_select";
  double zoom = 100;
  int pages = 20, current = 0;
  std::vector<int> went;
  std::vector<double> zooms;
  int fits = 0, fonts = 2;
  veloui::StatusBarHost host;
  MenuModel menu;
};
// The hook lambdas capture nothing and reach the shell through this pointer, so it must be set
// before any hook runs; initTestCase sets it before the layer starts.
Shell* g_shell = nullptr;

// The tab and tool setters log the call and also store the value, so a panel that asks again after
// a click reads the new state. run_command only logs.
ShellHooks panel_hooks() {
  ShellHooks h;
  h.current_actionbar_tab = [] { return g_shell->tab; };
  h.select_actionbar_tab_hook = [](int t) { g_shell->tabs.push_back(t), g_shell->tab = t; };
  h.run_command = [](const std::string& c) { g_shell->commands.push_back(c); };
  h.select_tool = [](const std::string& t) { g_shell->tools.push_back(t), g_shell->tool = t; };
  h.current_tool_id = [] { return g_shell->tool; };
  h.status_bar_host = [] { return &g_shell->host; };
  h.menu_bar_handle = []() -> const MenuModel* { return &g_shell->menu; };
  return h;
}

// Pages are counted from zero here while the page field shows them from one: current 6 appears as
// "7". As above, the zoom and page setters both log and apply.
void fill_host(Shell& s) {
  veloui::StatusBarHost& h = s.host;
  h.zoom_percent = [] { return g_shell->zoom; };
  h.set_zoom_percent = [](double z) { g_shell->zooms.push_back(z), g_shell->zoom = z; };
  h.zoom_to_fit = [] { ++g_shell->fits; };
  h.page_count = [] { return g_shell->pages; };
  h.current_page = [] { return g_shell->current; };
  h.go_to_page = [](int p) { g_shell->went.push_back(p), g_shell->current = p; };
  h.current_page_size = [] { return std::string("595 x 842 pt"); };
  h.substituted_font_count = [] { return g_shell->fonts; };
  // A fixed list of two fonts, in step with the initial `fonts` count of 2; a test that changes
  // the count must change this text too.
  h.substituted_fonts_json = [] {
    return std::string(R"({"count":2,"fonts":[{"requested":"Foo","resolved":"DejaVu Sans"},{"requested":"Bar","resolved":"DejaVu Serif"}]})");
  };
}

// Lets queued events and short timers run before a test looks at the widgets; the second call
// takes up what was posted as the wait ended.
void pump(int ms = 30) {
  QTest::qWait(ms);
  QCoreApplication::processEvents();
}

// Searches all descendants of the window's root by object name. Null when there is no root, no
// such name, or the widget is not a T, so callers check the pointer before using it.
template <class T>
T* named(WindowId id, const char* name) {
  QWidget* root = root_widget(id);
  return root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// Matches the accessible name, since the visible text may be shorter ("Pencil" against "Pencil
// (Draw Ink)"). Actions whose widget is not a tool button, such as separators, are passed over.
QToolButton* row_button(QToolBar* bar, const QString& accessible_name) {
  for (QAction* a : bar->actions())
    if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a)); b && b->accessibleName() == accessible_name) return b;
  return nullptr;
}

}  // namespace

// One window and one Shell serve all the tests, which QTest runs in the order declared. State
// carries over: the page test expects the field to start at "1" and the page log to start empty,
// so a new test that moves the page belongs after it or must restore both.
class PanelWidgets : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  Shell shell_;
  WindowId id_ = kNoWindow;

 private slots:
  void initTestCase() {
    // Points settings and data at the temporary folder before the layer starts, so the run does
    // not depend on the user's own folders.
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
    g_shell = &shell_;
    fill_host(shell_);
    for (const char* title : {"&File", "&Edit", "&Layout", "&Object", "&View", "&Window", "&Help"})
      shell_.menu.append_submenu(title)->append_separator();
    install_panels();
    start_layer(panel_hooks());
    id_ = new_window(false);
    activate_window(id_);
    QWidget* w = window_widget(id_);
    QVERIFY(w);
    w->resize(1400, 800);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    pump();
  }
  void cleanupTestCase() { stop_layer(); }

  void sectionsSwitchTheRowWithoutTakingTheFocus() {
    auto* tabs = named<QTabBar>(id_, "Sections");
    auto* tools = named<QToolBar>(id_, "Tools");
    QVERIFY(tabs && tools);
    QCOMPARE(tabs->count(), 5);
    // In a tab's text a single "&" marks a shortcut letter, so a literal one is written doubled;
    // the accessible name carries it once.
    QCOMPARE(tabs->tabText(2), QStringLiteral("Fill && Sign"));
    QCOMPARE(tabs->accessibleTabName(2), QStringLiteral("Fill & Sign"));
    QCOMPARE(tabs->focusPolicy(), Qt::TabFocus);
    QWidget* canvas = named<QWidget>(id_, "Canvas");
    // The focus is put on the canvas first, so that a tab taking it on the click would show in the
    // hasFocus check below.
    canvas->setFocus();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(3).center());
    pump();
    // Comparing the whole log also proves that one click selects the section once, not twice.
    QCOMPARE(shell_.tabs, std::vector<int>{3});
    QVERIFY(row_button(tools, QString::fromUtf8("Export PDF\xE2\x80\xA6")));
    QVERIFY(!tabs->hasFocus());
    // The row's buttons speak their long labels; the checked tool is the shell's.
    shell_.tab = 0;
    // The tab was set directly in the shell, past the hook, so the header must be told to read it
    // again before the row's buttons are looked up.
    refresh_header();
    QToolButton* pencil = row_button(tools, QStringLiteral("Pencil (Draw Ink)"));
    QVERIFY(pencil);
    QCOMPARE(pencil->text(), QStringLiteral("Pencil"));
    QCOMPARE(pencil->focusPolicy(), Qt::TabFocus);
    QTest::mouseClick(pencil, Qt::LeftButton);
    pump();
    QCOMPARE(shell_.tools.back(), std::string("tool_pdf_pencil"));
    QVERIFY(pencil->isChecked());
    QVERIFY(!row_button(tools, QStringLiteral("Select"))->isChecked());
  }

  void tabGoesMenuSectionsRowViewsCanvasStatus() {
    pump(50);
    QWidget* menu = named<QWidget>(id_, "Menus");
    QVERIFY(menu);
    // The focus chain from the menu bar, as Tab walks it (widgets that take the focus by Tab).
    std::vector<std::string> order;
    QWidget* w = menu;
    // The focus chain is a ring, so the walk ends on returning to the menu bar; the 400 steps only
    // bound it.
    for (int i = 0; i < 400; ++i) {
      w = w->nextInFocusChain();
      if (!w || w == menu) break;
      // TabFocus is one bit of the policy, so widgets with StrongFocus, which take the focus by
      // click as well, are counted too.
      if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible()) {
        std::string name = w->objectName().toStdString();
        if (name.empty() && qobject_cast<QToolBar*>(w->parentWidget())) name = "tool:" + w->accessibleName().toStdString();
        order.push_back(name);
      }
    }
    // Gives -1 for a name not met. "Sections" is checked against zero first, so the comparison
    // after it also proves that the Select button is present.
    const auto pos = [&](const std::string& name) {
      const auto it = std::find(order.begin(), order.end(), name);
      return it == order.end() ? -1 : int(it - order.begin());
    };
    QVERIFY(pos("Sections") >= 0);
    QVERIFY(pos("tool:Select") > pos("Sections"));
    QVERIFY(pos("BtnPages") > pos("tool:Select"));
    QVERIFY(pos("Canvas") > pos("BtnFind"));
    QVERIFY(pos("StatusZoomField") > pos("Canvas"));
    QVERIFY(pos("StatusPageField") > pos("StatusZoomField"));
  }

  void thePageFieldCommitsOnEnterAndRestoresOnEscape() {
    auto* field = named<QLineEdit>(id_, "StatusPageField");
    QVERIFY(field);
    QCOMPARE(field->accessibleName(), QStringLiteral("Page"));
    QCOMPARE(field->text(), QStringLiteral("1"));
    // A widget reports hasFocus only in the active window, so the window is activated before the
    // click.
    window_widget(id_)->activateWindow();
    QTest::mouseClick(field, Qt::LeftButton);
    pump();
    QVERIFY(field->hasFocus());
    QVERIFY(status_field_has_focus());
    field->selectAll();
    QTest::keyClicks(field, "7");
    QTest::keyClick(field, Qt::Key_Return);
    pump();
    // Enter commits, then the focus leaving commits the same text once more.
    QCOMPARE(shell_.went, (std::vector<int>{6, 6}));
    QVERIFY(!field->hasFocus());
    QCOMPARE(field->text(), QStringLiteral("7"));
    QTest::mouseClick(field, Qt::LeftButton);
    pump();
    field->selectAll();
    QTest::keyClicks(field, "3a");
    QTest::keyClick(field, Qt::Key_Escape);
    pump();
    // Escape must drop the typed "3a" altogether: the log still holds the two earlier calls, so
    // losing the focus afterwards committed nothing either.
    QCOMPARE(shell_.went.size(), std::size_t(2));
    QCOMPARE(field->text(), QStringLiteral("7"));
    auto* of = named<QLabel>(id_, "StatusPageOf");
    QCOMPARE(of->text(), QStringLiteral("of 20"));

    // A long document's page number is shown whole.
    const auto fits = [field] {
      const int room = field->contentsRect().width() - field->textMargins().left() - field->textMargins().right();
      return field->fontMetrics().horizontalAdvance(field->text()) + 4 <= room;
    };
    for (const int pages : {9999, 19992, 250000}) {
      shell_.pages = pages;
      // The last page gives the longest number: 250000 pages put current at 249999, shown as
      // "250000".
      shell_.current = pages - 1;
      refresh_status_bar();
      pump();
      QCOMPARE(field->text(), QString::number(pages));
      QVERIFY2(fits(), qPrintable(QString::number(field->width())));
    }
    shell_.pages = 20;
    shell_.current = 6;
    refresh_status_bar();
    pump();
    // The field shrinks back once the count is small again, rather than keeping the width it grew
    // to.
    QCOMPARE(field->width(), 40);
  }

  void theZoomMenuMarksAndSetsPresets() {
    auto* button = named<QToolButton>(id_, "StatusZoomMenu");
    QVERIFY(button && button->menu());
    QMenu* menu = button->menu();
    // Slightly off the preset on purpose: 150.2 must still mark "150%", and only that entry.
    shell_.zoom = 150.2;
    // (A click opens the menu in a loop of its own; the element opens it beside the test's.)
    elements().open_flyout(part(id_, "StatusZoomMenu"));
    pump();
    QTRY_VERIFY(menu->isVisible());
    QStringList checked;
    for (QAction* a : menu->actions())
      if (a->isChecked()) checked << a->text();
    QCOMPARE(checked, QStringList{QStringLiteral("150%")});
    QCOMPARE(menu->actions().size(), 12);
    // Entries are addressed by position: index 3 is 100% and index 11, the last of the 12, is the
    // fit command. Reordering the menu breaks these lines.
    menu->actions()[3]->trigger();
    menu->hide();
    pump();
    QCOMPARE(shell_.zooms.back(), 100.0);
    QCOMPARE(named<QLineEdit>(id_, "StatusZoomField")->text(), QStringLiteral("100%"));
    menu->actions()[11]->trigger();
    QCOMPARE(shell_.fits, 1);
  }

  void theFontPopoverOpensWithItsRows() {
    auto* badge = named<QToolButton>(id_, "StatusFontBadge");
    QVERIFY(badge && badge->isVisible());
    QCOMPARE(badge->text(), QStringLiteral("2 fonts substituted"));
    QTest::mouseClick(badge, Qt::LeftButton);
    pump();
    QFrame* pop = nullptr;
    // The popover is a window of its own, so it is sought among the top-level widgets. The QFrame
    // cast leaves out menus, which are popups too but not frames.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top->windowType() == Qt::Popup && qobject_cast<QFrame*>(top)) pop = static_cast<QFrame*>(top);
    QVERIFY(pop);
    QStringList lines;
    for (QLabel* l : pop->findChildren<QLabel*>()) lines << l->text();
    QVERIFY(lines.contains(QString::fromUtf8("Foo \xE2\x86\x92 DejaVu Sans")));
    QCOMPARE(status_bar_snapshot().font_popover_open, true);
    pop->hide();
    pump();
    QCOMPARE(status_bar_snapshot().font_popover_open, false);
  }

  void theHeaderFoldsAsTheWindowNarrows() {
    QWidget* w = window_widget(id_);
    auto* sections = named<QTabBar>(id_, "Sections");
    auto* views = named<QWidget>(id_, "Views");
    std::vector<int> folds;
    // Narrows in three steps and then returns to the first width, so the last fold shows that the
    // header unfolds again.
    for (int width : {1600, 1000, 800, 600, 1600}) {
      w->resize(width, 800);
      pump(80);
      folds.push_back(header_snapshot().fold);

    }
    qInfo("folds %d %d %d %d %d, narrowest %d", folds[0], folds[1], folds[2], folds[3], folds[4], w->minimumWidth());
    QCOMPARE(folds.front(), 0);
    QCOMPARE(folds.back(), 0);
    // Indexes 0 to 3 are the shrinking widths, where the fold may stay or rise but not drop. Exact
    // values are not demanded between the ends; at 600 at least one fold is required.
    QVERIFY(folds[3] >= folds[2] && folds[2] >= folds[1] && folds[1] >= folds[0]);
    QVERIFY(folds[3] >= 1);
    w->resize(600, 800);
    pump(80);
    QCOMPARE(views->parentWidget()->objectName(), QStringLiteral("ViewsSlotTools"));
    // Only fold 2 moves the sections into the tools row, and whether 600 pixels reaches it is left
    // open, so this is checked only when it does.
    if (header_snapshot().fold == 2) QCOMPARE(sections->parentWidget()->objectName(), QStringLiteral("SectionsSlotTools"));
    w->resize(1600, 800);
    pump(80);
    QCOMPARE(sections->parentWidget()->objectName(), QStringLiteral("SectionsSlotTitle"));
    QVERIFY(named<QLabel>(id_, "WindowTitle")->isVisible());
    // An element's rectangle on the screen is the widget's.
    const Element e = part(id_, "StatusPageField");
    auto* field = named<QLineEdit>(id_, "StatusPageField");
    const QPoint g = field->mapToGlobal(QPoint(0, 0));
    // Widget geometry is in logical pixels and the element's rectangle in device pixels: at a
    // ratio of 1.5, a field 40 wide is expected as 60.
    const double s = field->devicePixelRatioF();
    const PixelRect r = elements().screen_rect(e);
    QCOMPARE(r.left, int(std::lround(g.x() * s)));
    QCOMPARE(r.width(), int(std::lround(field->width() * s)));
  }
};

// Supplies main with a QApplication, which the widgets need. The class is declared in a .cpp file,
// so its generated moc code is included after it.
QTEST_MAIN(PanelWidgets)
#include "test_panel_widgets.moc"
