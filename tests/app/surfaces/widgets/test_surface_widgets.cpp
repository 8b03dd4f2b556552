// The information windows and the welcome card on the window layer's real widgets (Qt's
// off-screen platform), driven by QtTest: the Keyboard Shortcuts window's rows, search and
// Escape, Help rebuilt in place, the Errors log across closings, keys kept from the shell's
// accelerators, and the welcome card's rows, tiles, wheel, dismissal and previews.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/shell/dump_writer.h"
#include "app/dialogs/error_log.h"
#include "app/dialogs/info_hooks.h"
#include "app/frame/frame.h"
#include "app/frame/info_windows.h"
#include "app/frame/qt/frame_qt.h"
#include "app/frame/welcome_card.h"
#include "host/null_document_host.h"
#include "app/shell/hosts.h"
#include "app/shell/menus.h"
#include "app/shell/start_screen.h"
#include "app/surfaces/info_host.h"
#include "app/surfaces/welcome.h"
#include "foundation/image_codec.h"
#include "foundation/json.h"
#include "foundation/main_thread_queue.h"
#include "foundation/settings.h"

using namespace velowinui;

namespace {

std::vector<std::unique_ptr<int>> g_states;
std::atomic<int> g_shell_keys{0};

ShellHooks surface_hooks() {
  ShellHooks h;
  h.acquire_window_state = []() -> void* {
    g_states.push_back(std::make_unique<int>(int(g_states.size()) + 1));
    return g_states.back().get();
  };
  h.drain_main_thread_queue_hook = [] { veloui::main_thread_queue().drain(); };
  h.filter_message = [](ShellMessage*) {
    ++g_shell_keys;
    return false;
  };
  return h;
}

QWidget* top_level(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) return w;
  return nullptr;
}

int visible_rows(QWidget* window) {
  int n = 0;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (w->isVisible() && w->accessibleName().contains(QStringLiteral(": "))) ++n;
  return n;
}

velowin::JsonValue read_json(const QString& path) {
  finish_dump_writes();
  std::ifstream in(path.toStdString(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  velowin::JsonValue v;
  std::string error;
  velowin::json_parse(text, &v, &error);
  return v;
}

const velowin::JsonValue& member(const velowin::JsonValue& v, const char* key) {
  static const velowin::JsonValue none;
  const velowin::JsonValue* m = velowin::json_find_member(v, key);
  return m ? *m : none;
}

// Each open of a file whose name holds "slow" waits for a pass the test hands out, and is
// counted when it begins: the test decides where the preview worker is, not the machine's speed.
struct SlowOpen {
  std::mutex lock;
  std::condition_variable changed;
  int began = 0;
  int passes = 1 << 30;  // every open passes unless a test hands them out
  void pass() {
    {
      std::lock_guard<std::mutex> hold(lock);
      ++passes;
    }
    changed.notify_all();
  }
  bool wait_began(int n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return began >= n; });
  }
};
SlowOpen& slow_open() {
  static SlowOpen s;
  return s;
}
// Hands the passes out for one test, and lets every open pass again at its end.
struct SlowOpensHeld {
  SlowOpensHeld() {
    std::lock_guard<std::mutex> hold(slow_open().lock);
    slow_open().began = 0;
    slow_open().passes = 0;
  }
  ~SlowOpensHeld() {
    {
      std::lock_guard<std::mutex> hold(slow_open().lock);
      slow_open().passes = 1 << 30;
    }
    slow_open().changed.notify_all();
  }
};

// A document host for the previews: the page count is in the file's name ("3-pages.pdf"), a
// name holding "slow" opens when the test lets it (SlowOpen), and the first page is a small grey
// picture.
struct NamedHost : veloui::NullDocumentHost {
  int pages = 0;
  bool open_file(const std::string& path, std::string* err) override {
    if (path.find("slow") != std::string::npos) {
      SlowOpen& gate = slow_open();
      std::unique_lock<std::mutex> hold(gate.lock);
      ++gate.began;
      gate.changed.notify_all();
      gate.changed.wait(hold, [&] { return gate.passes > 0; });
      --gate.passes;
    }
    std::ifstream probe(path);
    if (!probe) {
      if (err) *err = "The file could not be read.";
      return false;
    }
    const std::size_t slash = path.find_last_of('/');
    pages = std::atoi(path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    return pages > 0;
  }
  int page_count() override { return pages; }
  std::string page_thumbnail_png(int, int) override {
    std::vector<std::uint8_t> bgra(20 * 30 * 4, 0x80);
    std::string png;
    encode_bgra_image(bgra.data(), 20, 30, true, &png);
    return png;
  }
  void close_document() override { pages = 0; }
};

}  // namespace

class SurfaceWidgets : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  WindowId main_ = kNoWindow;
  std::vector<std::u16string> recent_;
  std::vector<std::string> opened_;
  int dialogs_ = 0;

  QString file(const char* name) { return dir_.path() + "/" + name; }
  std::string make_file(const std::string& name) {
    const std::string path = (dir_.path() + "/docs/").toStdString() + name;
    std::ofstream(path) << "x";
    return path;
  }

 private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
    qputenv("VELO_INFO_DUMP", file("info.json").toUtf8());
    qputenv("VELO_WELCOME_DUMP", file("welcome.json").toUtf8());
    QDir().mkpath(dir_.path() + "/docs");
    start_layer(surface_hooks());
    velowin::set_live_menu(1, build_menu_bar());
    install_info_host();
    install_welcome_host();
    veloui::WelcomeShellHooks w;
    w.recent_files = [this] { return recent_; };
    w.open_path = [this](const std::u16string& p) { opened_.push_back(std::string(p.begin(), p.end())); };
    w.open_dialog = [this] { ++dialogs_; };
    w.command_available = [](const char* c) { return std::string(c) == "x_layout_organize_pages"; };
    w.make_document_host = []() -> std::unique_ptr<veloui::DocumentHost> { return std::make_unique<NamedHost>(); };
    veloui::install_welcome_shell_hooks(std::move(w));
    main_ = new_window(false);
    set_active_window(main_);
    QWidget* win = window_widget(main_);
    win->setGeometry(20, 20, 760, 560);
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win));
  }
  void cleanupTestCase() {
    welcome_destroy();
    close_all_info_windows();
    stop_layer();
  }

  void shortcutsWindowListsFiltersAndClosesWithEscape() {
    show_shortcuts();
    QWidget* keys = top_level(QStringLiteral("Keyboard Shortcuts"));
    QVERIFY(keys);
    QCOMPARE(keys->minimumSize(), keys->maximumSize());  // neither resized nor maximised
    auto* search = keys->findChild<QLineEdit*>(QStringLiteral("info_keys_search"));
    auto* footer = keys->findChild<QLabel*>(QStringLiteral("info_keys_footer"));
    QVERIFY(search && footer);
    QTRY_VERIFY(search->hasFocus());
    QCOMPARE(footer->text(), QStringLiteral("58 shortcuts"));
    QCOMPARE(visible_rows(keys), 58);
    QTest::keyClicks(search, QStringLiteral("ctrl+shift"));
    QTRY_COMPARE(visible_rows(keys), 14);
    QCOMPARE(footer->text(), QStringLiteral("58 shortcuts"));  // the count keeps the whole document
    const velowin::JsonValue dump = read_json(file("info.json"));
    QCOMPARE(QString::fromStdString(member(member(dump, "keys"), "search").text), QStringLiteral("ctrl+shift"));
    search->clear();
    QTest::keyClicks(search, QStringLiteral("   "));
    QTRY_COMPARE(visible_rows(keys), 58);  // spaces are trimmed away by the filter
    search->clear();
    QTest::keyClicks(search, QStringLiteral("zzz"));
    auto no_match = [keys] {
      for (QLabel* l : keys->findChildren<QLabel*>())
        if (l->isVisible() && l->text() == QString::fromUtf8("No shortcuts match \u201Czzz\u201D.")) return true;
      return false;
    };
    QTRY_VERIFY(no_match());
    QCOMPARE(visible_rows(keys), 0);
    // A second opening: the same window, the search emptied and the list whole again.
    keys->move(keys->x() + 37, keys->y() + 11);
    QTest::qWait(20);
    const QRect moved = keys->geometry();
    show_shortcuts();
    QCOMPARE(top_level(QStringLiteral("Keyboard Shortcuts")), keys);
    QCOMPARE(search->text(), QString());
    QTRY_COMPARE(visible_rows(keys), 58);
    QCOMPARE(keys->geometry(), moved);
    QTest::keyClick(search, Qt::Key_Escape);
    QTRY_VERIFY(!top_level(QStringLiteral("Keyboard Shortcuts")));
    const std::string stored = settings_read_string(std::string_view("velo_keys_placement"), "");
    PixelRect r;
    bool maximized = true;
    QVERIFY(parse_placement(stored, &r, &maximized));
    QCOMPARE(r.left, moved.x());
    QVERIFY(!maximized);
    QVERIFY(!member(member(read_json(file("info.json")), "keys"), "open").boolean);
    show_shortcuts();  // the next opening restores the saved rectangle
    QWidget* again = top_level(QStringLiteral("Keyboard Shortcuts"));
    QVERIFY(again);
    QCOMPARE(again->geometry().topLeft(), moved.topLeft());
    close_shortcuts_window();
    QTRY_VERIFY(!top_level(QStringLiteral("Keyboard Shortcuts")));
  }

  void infoWindowKeysNeverReachTheShell() {
    show_shortcuts();
    QWidget* keys = top_level(QStringLiteral("Keyboard Shortcuts"));
    QVERIFY(keys);
    auto* search = keys->findChild<QLineEdit*>(QStringLiteral("info_keys_search"));
    QTRY_VERIFY(search->hasFocus());
    const int before = g_shell_keys.load();
    QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);  // select all in the field, not the canvas's
    QTest::keyClicks(search, QStringLiteral("ab"));
    QCOMPARE(g_shell_keys.load(), before);
    close_all_info_windows();
    QTRY_VERIFY(!top_level(QStringLiteral("Keyboard Shortcuts")));
  }

  void helpIsOneWindowRebuiltInPlace() {
    show_help_window();
    QWidget* help = top_level(QStringLiteral("Velomark Help"));
    QVERIFY(help);
    auto* page = help->findChild<QScrollArea*>(QStringLiteral("info_page"));
    QVERIFY(page);
    QTRY_VERIFY(page->verticalScrollBar()->maximum() > 0);
    page->verticalScrollBar()->setValue(200);
    help->move(help->x() + 20, help->y() + 10);
    QTest::qWait(20);
    const QRect where = help->geometry();
    const int labels = int(help->findChildren<QLabel*>().size());
    show_help_window();
    QCOMPARE(top_level(QStringLiteral("Velomark Help")), help);
    QCOMPARE(help->geometry(), where);
    QCOMPARE(page->verticalScrollBar()->value(), 0);
    QTRY_COMPARE(int(help->findChildren<QLabel*>().size()), labels);
    const velowin::JsonValue dump = read_json(file("info.json"));
    QCOMPARE(member(member(dump, "help"), "blocks").items.size(), velowin::help_document().size());
    show_credits_window();
    QVERIFY(top_level(QStringLiteral("Credits")));
    close_all_info_windows();
    QTRY_VERIFY(!top_level(QStringLiteral("Velomark Help")) && !top_level(QStringLiteral("Credits")));
    QVERIFY(!settings_read_string(std::string_view("velo_help_placement"), "").empty());
    QVERIFY(!settings_read_string(std::string_view("velo_credits_placement"), "").empty());
  }

  void errorsLogSurvivesClosingAndCopiesWithLineFeeds() {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 2;
    velowin::reset_error_log();
    velowin::log_error_at("first line\r\nsecond line\nthird line", 1000, t);
    QWidget* errors = top_level(QStringLiteral("Errors"));
    QVERIFY(errors);
    QCOMPARE(errors->windowType(), Qt::Tool);
    auto* text = errors->findChild<QLabel*>(QStringLiteral("info_err_text"));
    QVERIFY(text);
    QVERIFY(text->text().contains(QStringLiteral("first line\nsecond line\nthird line\n")));
    QVERIFY(!text->text().contains(QChar('\r')));
    velowin::log_error_at("first line\r\nsecond line\nthird line", 1500, t);  // a repeat within 1 s is dropped
    QCOMPARE(text->text().count(QStringLiteral("third line")), 1);
    errors->findChild<QPushButton*>(QStringLiteral("info_err_copy"))->click();
    const QString copied = QApplication::clipboard()->text();
    QVERIFY(copied.contains(QStringLiteral("first line\nsecond line\nthird line\n")));
    QVERIFY(!copied.contains(QChar('\r')));
    errors->findChild<QPushButton*>(QStringLiteral("info_err_clear"))->click();
    QCOMPARE(text->text(), QString());
    velowin::log_error_at("after clear", 3000, t);
    errors->close();
    QTRY_VERIFY(!top_level(QStringLiteral("Errors")));
    velowin::log_error_at("after closing", 5000, t);
    QWidget* reopened = top_level(QStringLiteral("Errors"));
    QVERIFY(reopened);
    const QString log = reopened->findChild<QLabel*>(QStringLiteral("info_err_text"))->text();
    QVERIFY(log.contains(QStringLiteral("after clear")) && log.contains(QStringLiteral("after closing")));
    QVERIFY(!log.contains(QStringLiteral("first line")));
    QCOMPARE(QString::fromStdString(member(member(read_json(file("info.json")), "errors"), "log").text), log);
    close_all_info_windows();
  }

  void welcomeCardRowsTilesAndDismissal() {
    recent_.clear();
    for (const char* name : {"2-pages-a.pdf", "1-page.pdf", "5-pages.pdf", "3-pages.pdf", "4-pages.pdf", "6-pages.pdf",
                             "7-pages.pdf", "8-pages.pdf", "9-pages.pdf"}) {
      const std::string p = make_file(name);
      recent_.emplace_back(p.begin(), p.end());
    }
    show_splash();
    QTRY_VERIFY(welcome_card_visible());
    QWidget* root = root_widget(main_);
    auto* card = root->findChild<QWidget*>(QStringLiteral("welcome_card"));
    QVERIFY(card && card->isVisible());
    // The card fits the window less 16 on each side.
    QCOMPARE(card->width(), std::min(700, root->width() - 32));
    QCOMPARE(card->height(), std::min(520, root->height() - 32));
    for (int i = 0; i < 6; ++i) QVERIFY(card->findChild<QWidget*>(QStringLiteral("welcome_recent_%1").arg(i)));
    QVERIFY(!card->findChild<QWidget*>(QStringLiteral("welcome_recent_6")));
    auto* sign = card->findChild<QAbstractButton*>(QStringLiteral("welcome_tile_6"));
    auto* password = card->findChild<QAbstractButton*>(QStringLiteral("welcome_tile_8"));
    auto* fill = card->findChild<QAbstractButton*>(QStringLiteral("welcome_tile_7"));
    auto* organize = card->findChild<QAbstractButton*>(QStringLiteral("welcome_tile_1"));
    auto* merge = card->findChild<QAbstractButton*>(QStringLiteral("welcome_tile_0"));
    QVERIFY(sign && password && fill && organize && merge);
    // Each tile's title shows whole in its line, and its description in its two lines, or each
    // ends at a word with "…".
    QList<QLabel*> descriptions = card->findChildren<QLabel*>(QStringLiteral("WelcomeTileDescription"));
    QVERIFY(!descriptions.isEmpty());
    const QList<QLabel*> titles = card->findChildren<QLabel*>(QStringLiteral("WelcomeTileTitle"));
    QCOMPARE(titles.size(), descriptions.size());
    descriptions += titles;
    for (QLabel* d : descriptions) {
      const QString full = d->text(), shown = d->property("shownText").toString();
      QVERIFY2(!shown.isEmpty(), qPrintable(full));
      const QRect need = d->fontMetrics().boundingRect(QRect(0, 0, d->width(), 1 << 20), Qt::TextWordWrap, shown);
      QVERIFY2(need.height() <= d->height() && need.width() <= d->width(),
               qPrintable(shown + QStringLiteral(" %1x%2 in %3x%4").arg(need.width()).arg(need.height()).arg(d->width()).arg(d->height())));
      if (shown != full) {
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        const QString stem = shown.chopped(1);
        QVERIFY2(full.startsWith(stem) && full.size() > stem.size() && QStringLiteral(" ,:;").contains(full.at(stem.size())),
                 qPrintable(shown));
      }
    }
    QVERIFY(!sign->isEnabled() && !password->isEnabled() && !merge->isEnabled());
    QVERIFY(fill->isEnabled() && organize->isEnabled());
    // Sign PDF runs Digitally Sign: unavailable here only because this shell offers no such command.
    QCOMPARE(sign->accessibleDescription(), QStringLiteral("Add a signature to a PDF document or form."));
    QVERIFY(qobject_cast<QGraphicsOpacityEffect*>(sign->graphicsEffect()));
    // Fill Form has no command: its press leaves the card up.
    QTest::mouseClick(fill, Qt::LeftButton);
    QVERIFY(welcome_card_visible());
    // A wheel notch towards the user over the card scrolls the right column by 60.
    auto* area = card->findChildren<QScrollArea*>().last();
    QVERIFY(area->verticalScrollBar()->maximum() >= 60);
    QWheelEvent notch(QPointF(10, 10), fill->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(fill, &notch);
    QCOMPARE(area->verticalScrollBar()->value(), 60);
    QCOMPARE(member(read_json(file("welcome.json")), "scroll").number, 60.0);
    QWheelEvent up(QPointF(10, 10), fill->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 480), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(fill, &up);
    QCOMPARE(area->verticalScrollBar()->value(), 0);  // never above the top
    // A press outside the card hides it; so does a press on its banner.
    QTest::mousePress(canvas_widget(main_), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(!welcome_card_visible());
    show_splash();
    QLabel* banner = nullptr;
    for (QLabel* l : card->findChildren<QLabel*>())
      if (l->height() == 130 && !l->pixmap().isNull()) banner = l;
    QVERIFY(banner);
    QCOMPARE(banner->pixmap().width(), 700);
    QTest::mousePress(banner, Qt::LeftButton);
    QVERIFY(!welcome_card_visible());
    // A press on a row hides the card, then opens its file.
    show_splash();
    QTest::mouseClick(card->findChild<QWidget*>(QStringLiteral("welcome_recent_2")), Qt::LeftButton);
    QVERIFY(!welcome_card_visible());
    QCOMPARE(opened_.back(), (dir_.path() + "/docs/5-pages.pdf").toStdString());
    show_splash();
    QTest::mouseClick(card->findChild<QWidget*>(QStringLiteral("welcome_open")), Qt::LeftButton);
    QVERIFY(!welcome_card_visible());
    QCOMPARE(dialogs_, 1);
  }

  void welcomePreviewsLandAndStaleOnesAreDropped() {
    recent_.clear();
    for (const char* name : {"2-pages.pdf", "1-page.pdf", "gone.pdf"}) {
      const std::string p = (dir_.path() + "/docs/").toStdString() + name;
      if (std::string(name) != "gone.pdf") std::ofstream(p) << "x";
      recent_.emplace_back(p.begin(), p.end());
    }
    show_splash();
    QTRY_VERIFY(welcome_previews_idle());
    QTRY_VERIFY(!welcome_recent_entries().empty() && welcome_recent_entries()[1].preview);
    const auto& rows = welcome_recent_entries();
    const std::string date = welcome_file_date(rows[0].path);
    QVERIFY(!date.empty());
    QCOMPARE(QString::fromStdString(rows[0].details), QString::fromStdString("2 pages \u00B7 " + date));
    QCOMPARE(QString::fromStdString(rows[1].details), QString::fromStdString("1 page \u00B7 " + date));
    QCOMPARE(QString::fromStdString(rows[2].details), QString());  // missing: no count, no date
    QVERIFY(rows[0].preview && !rows[2].preview);
    const velowin::JsonValue dump = read_json(file("welcome.json"));
    QCOMPARE(member(dump, "recent").items.size(), std::size_t(3));
    QVERIFY(member(member(dump, "recent").items[0], "preview").boolean);

    // A run's results that arrive after the next showing began are dropped.
    const std::string slow = make_file("3-slow.pdf");
    recent_ = {std::u16string(slow.begin(), slow.end())};
    const std::uint64_t first = welcome_preview_generation();
    SlowOpensHeld held;
    show_splash();
    const std::string next = make_file("4-slow-next.pdf");
    // The slow file is in hand; then its result is posted (the worker is done), and not yet
    // applied (no event is processed here) when the list changes.
    QVERIFY(slow_open().wait_began(1));
    QCOMPARE(welcome_preview_generation(), first + 1);
    slow_open().pass();
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !welcome_previews_idle() && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QVERIFY(welcome_previews_idle());
    recent_ = {std::u16string(next.begin(), next.end())};
    show_splash();
    QCOMPARE(welcome_preview_generation(), first + 2);
    QCOMPARE(QString::fromStdString(welcome_recent_entries()[0].path), QString::fromStdString(next));
    // The next file's open is held: only the slow file's "3 pages" can arrive now, and it is dropped.
    QVERIFY(slow_open().wait_began(2));
    QCoreApplication::processEvents();
    QCOMPARE(QString::fromStdString(welcome_recent_entries()[0].details), QString::fromStdString(welcome_file_date(next)));
    slow_open().pass();
    QTRY_VERIFY(welcome_previews_idle());
    QTRY_VERIFY(welcome_recent_entries()[0].preview);
    QVERIFY(QString::fromStdString(welcome_recent_entries()[0].details).startsWith(QStringLiteral("4 pages")));
    welcome_destroy();
    QVERIFY(!welcome_card_exists());
  }
};

QTEST_MAIN(SurfaceWidgets)
#include "test_surface_widgets.moc"
