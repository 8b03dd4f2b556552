// The navigation palettes on the window layer's own surfaces (Qt's off-screen platform), each
// driven by QtTest's mouse and key events over a fake host: what the clicks and keys ask of the
// host, and that each palette paints.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "app/frame/frame.h"
#include "app/frame/qt/frame_qt.h"
#include "app/palettes/bookmarks_palette.h"
#include "app/palettes/doc_info_palette.h"
#include "app/palettes/pages_fake_host.h"
#include "app/palettes/pages_install.h"
#include "app/palettes/pages_strip.h"
#include "app/palettes/palettes_ini.h"
#include "app/palettes/performance_palette.h"
#include "app/palettes/registry.h"
#include "app/palettes/separations_palette.h"
#include "app/palettes/tags_palette.h"
#include "app/palettes/thumbnail_worker.h"
#include "foundation/clipboard.h"
#include "foundation/perf_trace.h"
#include "foundation/seams.h"

#include "app/palettes/widgets/palette_widget_helpers.h"

using namespace velowinui;

namespace {

class WidgetHost : public navtest::PagesFakeHost {
 public:
  std::vector<std::string> calls;
  std::string bookmarks_json() override {
    return R"({"roots":[{"id":1,"title":"One","ok":true,"page":0},{"id":2,"title":"Two","ok":true,"page":1}]})";
  }
  std::int64_t bookmarks_generation() override { return generation; }
  std::int64_t add_bookmark(const std::string& t, int parent, int after, const BookmarkDest&) override {
    calls.push_back("add " + t + " " + std::to_string(parent) + " " + std::to_string(after));
    return 2;
  }
  bool rename_bookmark(int id, const std::string& t) override {
    calls.push_back("rename " + std::to_string(id) + " " + t);
    return true;
  }
  std::string tags_json() override {
    return R"({"present":true,"roots":[{"id":"d","kind":"element","type":"Document","kids":[{"id":"f","kind":"element","type":"Figure","page":1}]}]})";
  }
  std::int64_t tags_generation() override { return generation; }
  bool set_alt_text(const std::string& id, const std::string& text) override {
    calls.push_back("alt " + id + " " + text);
    return true;
  }
  bool document_info_texts(DocInfoTexts* out) override {
    ++info_reads;
    return DocumentHost::document_info_texts(out);
  }
  int info_reads = 0;
  std::string document_info_json() override { return R"({"ok":true,"version":"1.7","pageCount":5,"scannedPages":5})"; }
  std::string security_json() override { return R"({"encrypted":false})"; }
  std::string separations_json() override { return R"([{"index":0,"name":"Cyan","rgb":[0,1,1]}])"; }
  void set_separation_preview(bool on, const std::vector<int>& v, int single) override {
    calls.push_back(std::string("preview ") + (on ? "on " : "off ") + std::to_string(v.size()) + " " + std::to_string(single));
  }
};

WidgetHost* g_widget_host = nullptr;

void nav_pump(int ms = 30) {
  QTest::qWait(ms);
  QCoreApplication::processEvents();
}

bool calls_contain(const std::string& call) {
  for (const std::string& c : g_widget_host->calls)
    if (c == call) return true;
  return false;
}

}  // namespace

class NavigationWidgets : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  WindowId main_ = kNoWindow;
  std::unique_ptr<WidgetHost> host_;

  // Shows the palette on a real surface; the content point (DIPs) in widget pixels.
  QWidget* show(veloui::Palette& p) {
    p.create_window(main_);
    p.set_visible(true);
    QWidget* w = palettewidgets::widget_of(p, true);
    if (w && !QTest::qWaitForWindowExposed(w)) return nullptr;
    nav_pump();
    return w;
  }
  QPoint at(const veloui::Palette& p, double x, double y) const {
    return QPoint(p.content_origin_x() + int(x), p.content_origin_y() + int(y));
  }
  // The palette's window paints without fault and shows more than its background.
  void expect_painted(QWidget* w) {
    const QImage image = w->grab().toImage();
    QVERIFY(!image.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 3);
  }

 private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
    qunsetenv("VELO_UI_DPI");
    start_layer(palettewidgets::quiet_hooks());
    veloui::forget_palettes_ini_path();
    main_ = new_window(false);
    set_active_window(main_);
    QWidget* w = window_widget(main_);
    w->setGeometry(20, 20, 600, 400);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    host_ = std::make_unique<WidgetHost>();
    g_widget_host = host_.get();
    veloui::set_document_host_provider([] { return static_cast<veloui::DocumentHost*>(g_widget_host); });
  }
  void cleanupTestCase() {
    veloui::page_thumbnails_shutdown();
    veloui::set_document_host_provider(nullptr);
    stop_layer();
  }

  void pagesPalette() {
    veloui::PagesPalette p;
    p.strip.thumb_size = veloui::kThumbSmall;
    QWidget* w = show(p);
    QVERIFY(w);
    double top = 0;
    p.strip.row_geometry(1, &top, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(p, 120, top + 30));
    QCOMPARE(p.strip.selection, std::vector<int>{1});
    p.strip.row_geometry(2, &top, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, Qt::ControlModifier, at(p, 120, top + 30));
    QCOMPARE(p.strip.selection, (std::vector<int>{1, 2}));
    // A drag of the selection to the top asks the host to move both pages.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at(p, 120, top + 30));
    for (int y = int(top + 30); y > 2; y -= 20) {
      QMouseEvent move(QEvent::MouseMove, QPointF(at(p, 120, y)), w->mapToGlobal(QPointF(at(p, 120, y))), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(w, &move);
    }
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at(p, 120, 2));
    QVERIFY(!host_->moves.empty());
    QCOMPARE(host_->moves.back().first, (std::vector<int>{1, 2}));
    QCOMPARE(host_->moves.back().second, 0);
    nav_pump(200);
    expect_painted(w);
    p.set_visible(false);
  }

  void bookmarksPalette() {
    veloui::BookmarksPalette p;
    QWidget* w = show(p);
    QVERIFY(w);
    QCOMPARE(p.view.visible_rows.size(), std::size_t(2));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(p, 120, 25 + 2 + 30));  // the second row
    QCOMPARE(p.view.selected, std::int64_t(2));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(p, 16, 11));  // New Bookmark
    QVERIFY(calls_contain("add Untitled -1 2"));
    // The host answered id 2: it opens for renaming; typing replaces the title.
    QCOMPARE(p.view.editing, std::int64_t(2));
    QTest::keyClicks(w, "Zeta");
    QTest::keyClick(w, Qt::Key_Return);
    QVERIFY(calls_contain("rename 2 Zeta"));
    expect_painted(w);
    p.set_visible(false);
  }

  void tagsPalette() {
    veloui::TagsPalette p;
    QWidget* w = show(p);
    QVERIFY(w);
    QCOMPARE(p.view.rows.size(), std::size_t(2));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(p, 120, 46 + 22 + 10));  // the Figure row
    QCOMPARE(p.view.selected, 1);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(p, 100, p.view.panel_top() + 35));
    QVERIFY(p.view.alt_field.editing);
    QTest::keyClicks(w, "Chart");
    QTest::keyClick(w, Qt::Key_Return);
    QVERIFY(calls_contain("alt f Chart"));
    expect_painted(w);
    p.set_visible(false);
  }

  void docInfoAndSeparationsPalettes() {
    veloui::DocInfoPalette info;
    QWidget* w = show(info);
    QVERIFY(w);
    QVERIFY(info.model.status_text().empty());
    expect_painted(w);
    info.on_menu_command(1);
    QVERIFY(velo::clipboard_read_text().value_or("").rfind("DOCUMENT\n  Version: PDF 1.7\n", 0) == 0);
    info.set_visible(false);
    veloui::SeparationsPalette plates;
    QWidget* s = show(plates);
    QVERIFY(s);
    QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, at(plates, 100, 10));  // the header switch
    QVERIFY(plates.preview_on);
    QVERIFY(calls_contain("preview on 1 -1"));
    expect_painted(s);
    plates.set_visible(false);
  }

  // After each edit the palettes are reloaded; a closed Document Info palette reads nothing then
  // (at 20,000 pages a report is seconds of a worker and its memory), and reads when shown again.
  void aClosedDocInfoPaletteReadsOnlyWhenShownAgain() {
    veloui::DocInfoPalette& info = veloui::doc_info_palette_instance();
    QWidget* w = show(info);
    QVERIFY(w);
    QVERIFY(g_widget_host->info_reads > 0);
    info.set_visible(false);
    nav_pump();
    g_widget_host->info_reads = 0;
    for (int edit = 0; edit < 2; ++edit) {
      ++g_widget_host->generation;
      veloui::doc_info_palette_refresh();
    }
    QCOMPARE(g_widget_host->info_reads, 0);
    w = show(info);
    QVERIFY(w);
    QVERIFY(g_widget_host->info_reads > 0);
    QVERIFY(info.model.status_text().empty());
    info.set_visible(false);
  }

  // A palette shown when the program last ended comes back at the start, shown by its window's
  // creation from palettes.ini, before the file named on the command line opens (restore, then
  // open) or, for a later window or a palette made late, after it (open, then restore). Either
  // way it shows the document once the framework's reload after the open has run, as the same
  // palette opened by hand does.
  void restoredPalettesShowTheDocumentInEitherOrder() {
    static bool wired = false;
    if (!wired) veloui::install_navigation_palettes();  // the reloads the shell runs after an open
    wired = true;
    struct Case {
      const char* name;
      veloui::Palette* palette;
      std::function<bool()> shows_document;
    };
    veloui::DocInfoPalette& info = veloui::doc_info_palette_instance();
    veloui::BookmarksPalette& marks = veloui::bookmarks_palette_instance();
    veloui::TagsPalette& tags = veloui::tags_palette_instance();
    veloui::SeparationsPalette& plates = veloui::separations_palette_instance();
    veloui::PagesPalette& pages = veloui::pages_palette_instance();
    const Case cases[] = {
        {"doc_info", &info, [&] { return info.model.status_text().empty() && !info.model.document.empty(); }},
        {"bookmarks", &marks, [&] { return marks.view.has_document && marks.view.visible_rows.size() == 2; }},
        {"tags", &tags, [&] { return tags.view.has_document && tags.view.rows.size() == 2; }},
        {"separations", &plates, [&] { return plates.has_document && plates.plates.size() == 1; }},
        {"pages", &pages, [&] { return pages.strip.has_document && pages.strip.items.size() == 5; }},
    };
    const std::string& ini = veloui::palettes_ini_path();
    for (const bool open_first : {false, true}) {
      for (const Case& c : cases) {
        const QByteArray what = QByteArray(c.name) + (open_first ? ": open, then restore" : ": restore, then open");
        veloui::Palette& p = *c.palette;
        // From a palette that last showed no document, so that nothing it read before stands in
        // for what it reads now.
        g_widget_host->open = false;
        ++g_widget_host->generation;
        p.create_window(main_);
        p.set_visible(true);
        nav_pump();
        QVERIFY2(!c.shows_document(), what);
        p.set_visible(false);
        // The last run ended with the palette shown; this one starts without its window.
        p.destroy_window();
        QVERIFY2(veloui::ini_write_string(ini, p.key, "visible", "1"), what);
        g_widget_host->open = open_first;
        ++g_widget_host->generation;
        veloui::reload_palettes();
        p.create_window(main_);
        QVERIFY2(p.visible, what);
        QWidget* w = palettewidgets::widget_of(p, true);
        QVERIFY2(w, what);
        QVERIFY2(QTest::qWaitForWindowExposed(w), what);
        if (!open_first) {
          nav_pump();
          QVERIFY2(!c.shows_document(), what);  // as restored: no document yet
          // The named file opens: the model changed, and the framework reloads its palettes.
          g_widget_host->open = true;
          ++g_widget_host->generation;
          veloui::reload_palettes();
        }
        // What it shows is what its window paints next.
        w->repaint();
        nav_pump();
        QVERIFY2(c.shows_document(), what);
        expect_painted(w);
        p.set_visible(false);
        p.destroy_window();
      }
    }
    g_widget_host->open = true;
  }

  void performancePalette() {
    velo::perf_record("USER:open", 12.5, "a.pdf");
    velo::perf_record("render", 1.0, "");
    veloui::PerformancePalette& p = veloui::create_performance_palette();
    QCOMPARE(&veloui::create_performance_palette(), &p);
    QWidget* w = show(p);
    QVERIFY(w);
    QVERIFY(p.stats.size() >= 2);
    QCOMPARE(p.recent.front().name, std::string("USER:open"));
    expect_painted(w);
    // The pause box, then Copy: the report reaches the clipboard.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(p, p.hit_boxes[1].x + 3, 10));
    QVERIFY(p.paused);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at(p, p.width - 40, 12));
    QVERIFY(velo::clipboard_read_text().value_or("").rfind("Velomark \xE2\x80\x94 Performance\n", 0) == 0);
    p.set_visible(false);
  }
};

QTEST_MAIN(NavigationWidgets)
#include "test_navigation_widgets.moc"
