// The page-thumbnail strip, the Pages palette's menu, move plans and the pages sidebar's state,
// over a fake host.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numeric>
#include <set>
#include <thread>

#include "host/document_host.h"
#include "host/velo_document_host.h"
#include "common/corpus.h"
#include "common/lock_holder.h"
#include "document/document.h"
#include "document/lock_witness.h"
#include "app/palettes/pages_fake_host.h"
#include "app/palettes/pages_sidebar.h"
#include "app/palettes/pages_strip.h"
#include "app/palettes/thumbnail_worker.h"
#include "foundation/seams.h"
#include "foundation/settings.h"
#include "foundation/translations.h"
#include "platform/gfx/surface.h"

using namespace veloui;
using navtest::PagesFakeHost;

namespace {

// Waits until the strip's rows have their thumbnails; the deadline is a hang guard only.
bool wait_ready(const PageThumbnailStrip& s, std::vector<int> rows) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int row : rows)
    while (!s.thumbnail_ready(row))
      if (std::chrono::steady_clock::now() > until) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return true;
}

PagesFakeHost* g_strip_host = nullptr;

class PagesStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = std::filesystem::temp_directory_path() / ("navpal-strip-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    settings_set_config_home_for_testing(home);
    host = std::make_unique<PagesFakeHost>(5);
    g_strip_host = host.get();
    set_document_host_provider([] { return static_cast<DocumentHost*>(g_strip_host); });
    ui_state() = PaletteShellSeams();
  }
  void TearDown() override {
    page_thumbnails_shutdown();
    page_thumbnails_restart();
    set_document_host_provider(nullptr);
    ui_state() = PaletteShellSeams();
    std::filesystem::remove_all(home);
  }
  // A book of 20 pages whose current page is `*current`, and a sidebar strip of extra large rows.
  void long_book(int* current, PageThumbnailStrip* strip) {
    host = std::make_unique<PagesFakeHost>(20);
    g_strip_host = host.get();
    ui_state().current_page = [current] { return *current; };
    strip->thumb_size = kThumbXLarge;
  }
  std::filesystem::path home;
  std::unique_ptr<PagesFakeHost> host;
};

}  // namespace

TEST_F(PagesStripTest, SizesAndSettingValues) {
  struct Row { int size; double row; int pixels; const char* value; };
  for (const Row& r : {Row{0, 84, 192, "small"}, Row{1, 117, 288, "medium"}, Row{2, 169, 432, "large"},
                       Row{3, 245, 648, "xlarge"}, Row{7, 117, 288, "medium"}, Row{-1, 117, 288, "medium"}}) {
    EXPECT_EQ(page_row_height(r.size), r.row);
    EXPECT_EQ(page_thumbnail_pixel_size(r.size), r.pixels);
    EXPECT_STREQ(thumb_size_setting_value(r.size), r.value);
  }
  EXPECT_EQ(thumb_size_from_setting("bogus"), 1);
  PageThumbnailStrip fresh(false);
  EXPECT_EQ(fresh.thumb_size, kThumbXLarge);  // the default without a setting
}

TEST_F(PagesStripTest, WithNoRowsItSaysWhy) {
  struct Case {
    bool open;
    int pages;
    const char* empty;
    const char* footer;
  };
  for (const Case& c : {Case{false, 0, "No open document.", "0 Pages"},
                        Case{true, 0, "This document has no pages yet.", "0 Pages"}, Case{true, 1, "", "1 Page"},
                        Case{true, 3, "", "3 Pages"}}) {
    host->open = c.open;
    host->pages.assign(std::size_t(c.pages), DocumentHost::PageSize{612, 792, 0, true});
    PageThumbnailStrip s(false);
    s.refresh();
    EXPECT_EQ(s.empty_text(), c.empty) << c.open << " " << c.pages;
    EXPECT_EQ(s.footer_text(), c.footer) << c.open << " " << c.pages;
  }
}

// The footer's count takes the language's plural form, and no language is left with the English.
TEST_F(PagesStripTest, TheFooterCountsInTheUsersLanguage) {
  struct Case {
    const char* language;
    int pages;
    const char* footer;
  };
  const Case cases[] = {
      {"en", 1, "1 Page"},
      {"en", 21, "21 Pages"},
      {"ru", 1, "1 \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430"},
      {"ru", 2, "2 \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u044b"},
      {"ru", 5, "5 \u0441\u0442\u0440\u0430\u043d\u0438\u0446"},
      {"ru", 14, "14 \u0441\u0442\u0440\u0430\u043d\u0438\u0446"},
      {"ru", 21, "21 \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430"},
      {"de", 1, "1 Seite"},
      {"de", 14, "14 Seiten"},
      {"fr", 2, "2 pages"},
      {"ja", 21, "21 \u30da\u30fc\u30b8"},
      {"zh-Hant", 5, "5 \u9801"},
  };
  host->open = true;
  const auto footer = [this](int pages) {
    host->pages.assign(std::size_t(pages), DocumentHost::PageSize{612, 792, 0, true});
    PageThumbnailStrip s(false);
    s.refresh();
    return s.footer_text();
  };
  for (const Case& c : cases) {
    veloui::set_ui_language(c.language);
    EXPECT_EQ(footer(c.pages), c.footer) << c.language << " " << c.pages;
  }
  for (int pages : {1, 2, 5, 14, 21}) {
    veloui::set_ui_language("en");
    const std::string english = footer(pages);
    for (int language = 1; language < veloui::kUiLanguageCount; ++language) {
      veloui::set_ui_language(veloui::kUiLanguageCodes[language]);
      const std::string shown = footer(pages);
      EXPECT_NE(shown, english) << veloui::kUiLanguageCodes[language];
      EXPECT_NE(shown.find(std::to_string(pages)), std::string::npos) << shown;
    }
  }
  veloui::set_ui_language("en");
}

TEST_F(PagesStripTest, GeometryOfRowsAndThumbnails) {
  host->pages[1].rotation = 90;
  PageThumbnailStrip s(false);
  s.thumb_size = kThumbSmall;
  s.refresh();
  ASSERT_EQ(s.items.size(), 5u);
  EXPECT_EQ(s.content_height(), 5 * 90 + 14);
  double top = 0, h = 0;
  ASSERT_TRUE(s.row_geometry(2, &top, &h));
  EXPECT_EQ(top, 2 * 90 + 10);
  EXPECT_EQ(s.row_at(top), 2);
  EXPECT_EQ(s.row_at(top + h), -1);  // the gap below the cell
  EXPECT_EQ(s.row_at(5), -1);
  EXPECT_FALSE(s.row_geometry(5, nullptr, nullptr));
  double l = 0, t = 0, w = 0, th = 0;
  ASSERT_TRUE(s.thumbnail_rect(0, 250, &l, &t, &w, &th));
  EXPECT_NEAR(w, 64 * 612.0 / 792.0, 1e-9);
  EXPECT_EQ(th, 64);
  EXPECT_EQ(t, 12);
  ASSERT_TRUE(s.thumbnail_rect(1, 250, &l, &t, &w, &th));  // rotated: the height is the width
  EXPECT_NEAR(w, 64 * 792.0 / 612.0, 1e-9);
  ASSERT_TRUE(s.thumbnail_rect(0, 30, &l, &t, &w, &th));  // narrower than 36 DIPs
  EXPECT_EQ(w, 12);
  EXPECT_NEAR(th, 64 * 12 / (64 * 612.0 / 792.0), 1e-9);
}

TEST_F(PagesStripTest, ClicksDragsAndTheDeferredSelection) {
  std::vector<int> went;
  ui_state().go_to_page = [&went](int p) { went.push_back(p); };
  PageThumbnailStrip s(false);
  s.thumb_size = kThumbSmall;
  s.refresh();
  s.height = 600;
  auto row_y = [&s](int row) {
    double top = 0;
    s.row_geometry(row, &top, nullptr);
    return top + 20;
  };
  s.mouse_down(100, row_y(3), 1, true, false);  // Shift without an anchor: a plain click
  s.mouse_up(100, row_y(3));
  EXPECT_EQ(s.selection, (std::vector<int>{3}));
  EXPECT_EQ(went, (std::vector<int>{3}));
  s.mouse_down(100, row_y(1), 1, true, false);
  s.mouse_up(100, row_y(1));
  EXPECT_EQ(s.selection, (std::vector<int>{1, 2, 3}));
  // A plain press on a selected page waits: released in place it selects that page alone.
  s.mouse_down(100, row_y(2), 1, false, false);
  EXPECT_EQ(s.selection.size(), 3u);
  s.mouse_up(100, row_y(2) + 2);
  EXPECT_EQ(s.selection, (std::vector<int>{2}));
  // Ctrl toggles without navigating.
  went.clear();
  s.mouse_down(100, row_y(4), 1, false, true);
  s.mouse_up(100, row_y(4));
  EXPECT_EQ(s.selection, (std::vector<int>{2, 4}));
  EXPECT_TRUE(went.empty());
  // Dragging the selection (pressed on a selected page) to the top moves both pages there.
  s.mouse_down(100, row_y(4), 1, false, false);
  s.mouse_drag(100, row_y(4) - 3);
  EXPECT_EQ(s.drop_index, -1);  // not beyond 4 DIPs yet
  s.mouse_drag(100, 2);
  EXPECT_EQ(s.drop_index, 0);
  s.mouse_up(100, 2);
  ASSERT_EQ(host->moves.size(), 1u);
  EXPECT_EQ(host->moves[0].first, (std::vector<int>{2, 4}));
  EXPECT_EQ(host->moves[0].second, 0);
  EXPECT_EQ(s.selection, (std::vector<int>{0, 1}));
  EXPECT_EQ(s.drop_index, -1);
}

// A drag over a long book's strip puts the drop bar before the first row whose middle is below
// the pointer, as a walk over every row from the top finds it (the referee), wherever it is.
TEST_F(PagesStripTest, TheDropBarOfALongBookIsWhereAWalkFromTheTopPutsIt) {
  host = std::make_unique<PagesFakeHost>(20000);
  g_strip_host = host.get();
  for (int size : {int(kThumbSmall), int(kThumbXLarge)}) {
    PageThumbnailStrip s(false);
    s.thumb_size = size;
    s.refresh();
    s.height = 600;
    const int n = int(s.items.size());
    double top0 = 0, R = 0;
    ASSERT_TRUE(s.row_geometry(0, &top0, &R));
    const auto walked = [&](double cy) {
      if (cy < 4) return 0;
      for (int i = 0; i < n; ++i) {
        double top = 0;
        s.row_geometry(i, &top, nullptr);
        if (top + R / 2 > cy) return i;
      }
      return n;
    };
    double last_top = 0;
    ASSERT_TRUE(s.row_geometry(n - 1, &last_top, nullptr));
    for (double content_y : {4.0, top0, top0 + R / 2, top0 + R / 2 + 0.001, top0 + 3 * R, last_top - 1.0, last_top,
                             last_top + R / 2, last_top + R / 2 + 0.5, last_top + 10 * R, s.content_height() / 2,
                             s.content_height() / 3 + 0.25}) {
      // Pressed on the first row, then dragged (beyond the press's 4 DIPs) with the list scrolled.
      s.scroll = 0;
      s.mouse_down(100, top0 + 20, 1, false, false);
      ASSERT_TRUE(s.pressed);
      s.scroll = std::max(0.0, content_y - 300);
      s.mouse_drag(100, content_y - s.scroll);
      EXPECT_EQ(s.drop_index, walked(content_y)) << size << " at " << content_y;
      s.mouse_leave();
    }
  }
}

TEST_F(PagesStripTest, MovePlansAndRefusedMoves) {
  struct Case { int count; std::vector<int> pages; int target; std::vector<int> order; };
  for (const Case& c : {Case{5, {1, 2}, 0, {1, 2, 0, 3, 4}}, Case{5, {0}, 3, {1, 2, 0, 3, 4}},
                        Case{5, {0}, 5, {1, 2, 3, 4, 0}}, Case{5, {3, 1}, 5, {0, 2, 4, 3, 1}},
                        Case{4, {1, 2}, 2, {0, 1, 2, 3}}, Case{4, {9}, 0, {0, 1, 2, 3}}}) {
    const auto plan = page_move_plan(c.count, c.pages, c.target);
    EXPECT_EQ(apply_page_move_plan(c.count, plan), c.order) << c.target;
  }
  EXPECT_TRUE(page_move_plan(0, {0}, 0).empty());
  EXPECT_TRUE(page_move_plan(4, {1, 2}, 1).empty());  // onto its own place
  PageThumbnailStrip s(false);
  s.refresh();
  s.selection = {1, 2};
  EXPECT_FALSE(s.move_pages_to({1, 2}, 2));  // an empty plan: the host is not asked
  EXPECT_TRUE(host->moves.empty());
  host->refuse = true;
  EXPECT_FALSE(s.move_pages_to({1, 2}, 0));
  EXPECT_EQ(s.selection, (std::vector<int>{1, 2}));
  host->refuse = false;
  EXPECT_TRUE(s.move_pages_to({2, 1, 1}, 0));
  EXPECT_EQ(host->moves.back().first, (std::vector<int>{1, 2}));
  EXPECT_EQ(s.selection, (std::vector<int>{0, 1}));
  EXPECT_EQ(s.anchor, 0);
}

TEST_F(PagesStripTest, RevealWaitsForScrollingAndGivesUp) {
  int current = 4;
  ui_state().current_page = [&current] { return current; };
  PageThumbnailStrip s(false);
  std::uint64_t now = 1000;
  s.clock = [&now] { return now; };
  std::vector<int> timers;
  s.set_timer = [&timers](int ms) { timers.push_back(ms); };
  s.thumb_size = kThumbXLarge;
  s.refresh();
  s.height = 300;
  s.begin_reveal();
  EXPECT_EQ(timers, (std::vector<int>{60}));
  now = 1010;
  s.scroll_by(-10);  // the user scrolls: the centring waits
  s.on_timer(1060);
  EXPECT_TRUE(s.reveal_active);
  EXPECT_EQ(timers.size(), 2u);
  s.on_timer(now = 1300);  // 290 ms after the last scroll
  EXPECT_FALSE(s.reveal_active);
  double t = 0, R = 0;
  s.row_geometry(4, &t, &R);
  EXPECT_NEAR(s.scroll, std::min(t + R / 2 - s.list_height(300) / 2, s.content_height() - s.list_height(300)), 1e-9);
  // Scrolling for 3 s abandons it.
  s.begin_reveal();
  s.last_scroll_ms = 4200;
  s.on_timer(4250);
  EXPECT_TRUE(s.reveal_active);
  s.last_scroll_ms = 4300;
  s.on_timer(4350);
  EXPECT_FALSE(s.reveal_active);
}

// The rows the centring brings into view are asked for when the reveal begins, so the scroll
// shows their thumbnails, not placeholders; pages far from the current one are left alone. No
// draw happens in between, so only the reveal can have asked for them.
TEST_F(PagesStripTest, RevealAsksForTheRowsItWillShow) {
  int current = 12;
  PageThumbnailStrip s(true);
  long_book(&current, &s);
  s.refresh();
  s.width = 260;
  s.height = 600;
  s.begin_reveal();
  s.on_timer(std::uint64_t(1) << 40);
  const double L = s.list_height(s.height);
  ASSERT_GT(s.scroll, 0);
  std::vector<int> shown;
  for (int i = 0; i < int(s.items.size()); ++i) {
    double top = 0, R = 0;
    s.row_geometry(i, &top, &R);
    if (top + R > s.scroll && top < s.scroll + L) shown.push_back(i);
  }
  ASSERT_NE(std::find(shown.begin(), shown.end(), current), shown.end());
  EXPECT_TRUE(wait_ready(s, shown));
  EXPECT_FALSE(s.thumbnail_ready(0));
  EXPECT_FALSE(s.thumbnail_ready(19));
  EXPECT_LE(host->renders.load(), int(shown.size()) + 2);
}

// A repaint is needed when what a draw shows differs from the last one, and only then: a
// thumbnail arriving for a drawn row, the badge moving between drawn rows, the selection, the
// scroll, the theme or the size; not a thumbnail of a row out of view, nor the current page
// moving between rows out of view.
TEST_F(PagesStripTest, DrawsAsLastTellsWhatARepaintWouldChange) {
  int current = 0;
  PageThumbnailStrip s(true);
  long_book(&current, &s);
  auto surface = gfx::RasterSurface::make(260, 600);
  ASSERT_TRUE(surface);
  auto draw = [&] { s.draw(surface->canvas(), 1.0, false, 260, 600); };
  host->render_ms = 600000;  // no render finishes until cut short
  draw();
  EXPECT_TRUE(s.draws_as_last(1.0, false, 260, 600));
  host->render_ms = 0;
  host->cut_short = true;
  // The rows in view; then the draw that shows them asks for the one drawn beyond the view.
  ASSERT_TRUE(wait_ready(s, {0, 1, 2}));
  EXPECT_FALSE(s.draws_as_last(1.0, false, 260, 600));  // the placeholders can be filled
  draw();
  ASSERT_TRUE(wait_ready(s, {3}));
  draw();
  EXPECT_TRUE(s.draws_as_last(1.0, false, 260, 600));
  // A row far past the view arriving changes nothing drawn.
  const int beyond = 7;
  EXPECT_EQ(queue_page_thumbnail(page_thumbnails(), beyond, s.thumbnail_pixel_size(beyond),
                                 std::uint64_t(host->generation)),
            nullptr);
  ASSERT_TRUE(wait_ready(s, {beyond}));
  EXPECT_TRUE(s.draws_as_last(1.0, false, 260, 600));
  current = 15;
  EXPECT_FALSE(s.draws_as_last(1.0, false, 260, 600));  // the badge leaves row 0
  draw();
  current = 16;
  EXPECT_TRUE(s.draws_as_last(1.0, false, 260, 600));  // out of view either way
  current = 1;
  EXPECT_FALSE(s.draws_as_last(1.0, false, 260, 600));
  draw();
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"selection", [&] { s.selection = {2}; }},
      {"scroll", [&] { s.scroll = 40; }},
      {"drop bar", [&] { s.drop_index = 1; }},
      {"model", [&] { ++host->generation; }},
  };
  for (const Case& c : cases) {
    draw();
    ASSERT_TRUE(s.draws_as_last(1.0, false, 260, 600)) << c.what;
    c.change();
    EXPECT_FALSE(s.draws_as_last(1.0, false, 260, 600)) << c.what;
  }
  draw();
  EXPECT_FALSE(s.draws_as_last(1.0, true, 260, 600));   // dark
  EXPECT_FALSE(s.draws_as_last(2.0, false, 260, 600));  // scale
  EXPECT_FALSE(s.draws_as_last(1.0, false, 250, 600));  // width
  EXPECT_FALSE(s.draws_as_last(1.0, false, 260, 500));  // height
}

// Every page of a long book chosen (a click on the first, Shift and a click on the last): the
// repaints after it copy and compare none of the selection's entries, while a change to it still
// shows, and the dump still lists every page.
TEST_F(PagesStripTest, ALongSelectionCostsARepaintNothing) {
  host = std::make_unique<PagesFakeHost>(1400);
  g_strip_host = host.get();
  host->render_ms = 600000;  // no thumbnail lands: the repaints below are alike
  PageThumbnailStrip s(true);
  s.thumb_size = kThumbSmall;
  s.refresh();
  s.height = 600;
  auto surface = gfx::RasterSurface::make(260, 600);
  ASSERT_TRUE(surface);
  auto draw = [&] { s.draw(surface->canvas(), 1.0, false, 260, 600); };
  const int n = int(s.items.size());
  ASSERT_EQ(n, 1400);
  s.select(0, false, false);
  s.select(n - 1, true, false);
  ASSERT_EQ(s.selection.size(), std::size_t(n));
  std::vector<int> every(static_cast<std::size_t>(n));
  std::iota(every.begin(), every.end(), 0);
  EXPECT_EQ(s.selection, every);
  const auto dump = [&s] { return pages_strip_dump_json(s, [](double, double, double, double) { return std::string("[0,0,1,1]"); }); };
  draw();
  const std::string first_dump = dump();
  const std::uint64_t before = PageSelection::entries_touched();
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(s.draws_as_last(1.0, false, 260, 600));
    draw();
    EXPECT_EQ(dump(), first_dump);
  }
  EXPECT_EQ(PageSelection::entries_touched(), before);
  EXPECT_NE(first_dump.find("\"selection\":[1,2,3,"), std::string::npos);
  EXPECT_NE(first_dump.find(",1399,1400]"), std::string::npos);
  // A page taken out of it (Ctrl and a click) is a repaint, and the dump follows.
  s.select(700, false, true);
  EXPECT_FALSE(s.draws_as_last(1.0, false, 260, 600));
  EXPECT_EQ(s.selection.size(), std::size_t(n - 1));
  EXPECT_FALSE(s.selection.contains(700));
  EXPECT_NE(dump().find(",700,702,"), std::string::npos);
  // Pages gone from the book leave the selection as it refreshes.
  host->pages.resize(1000);
  ++host->generation;
  s.refresh();
  EXPECT_EQ(s.selection.size(), std::size_t(999));
  EXPECT_FALSE(s.selection.contains(1000));
  host->cut_short = true;
}

// Whether a selection holds a page of a document of so many pages, as the menu state asks after
// every command: answered from the sorted list, with none of its entries copied or compared.
TEST(PageSelectionAnswers, WhetherItSelectsAPageBelowACount) {
  struct Case {
    PageSelection selection;
    std::int32_t count;
    bool selects;
  };
  const Case cases[] = {
      {PageSelection(), 5, false},
      {PageSelection{0}, 1, true},
      {PageSelection{0}, 0, false},
      {PageSelection{4}, 4, false},
      {PageSelection{4}, 5, true},
      {PageSelection{-3, -1}, 5, false},
      {PageSelection{-3, 2}, 3, true},
      {PageSelection{7, 9}, 7, false},
      {PageSelection::range(0, 19999), 20000, true},
      {PageSelection::range(20000, 20999), 20000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selection.size() << " chosen, " << c.count << " pages");
    const std::uint64_t before = PageSelection::entries_touched();
    EXPECT_EQ(c.selection.selects_below(c.count), c.selects);
    EXPECT_EQ(PageSelection::entries_touched(), before);
    // The same answer as a look at every page chosen.
    EXPECT_EQ(c.selects, std::any_of(c.selection.begin(), c.selection.end(),
                                     [&c](std::int32_t p) { return p >= 0 && p < c.count; }));
  }
}

TEST_F(PagesStripTest, MenuAndSizeSetting) {
  PageThumbnailStrip s(false);
  s.refresh();
  std::vector<PaletteMenuItem> m = s.menu_items();
  ASSERT_EQ(m.size(), 14u);
  EXPECT_FALSE(m[0].enabled);  // no hooks: command entries off
  EXPECT_TRUE(m[6].checked);   // extra large
  EXPECT_TRUE(m[10].enabled);  // duplicate current page
  s.menu_command(3);
  EXPECT_EQ(s.thumb_size, kThumbSmall);
  EXPECT_EQ(settings_read_string(std::string_view("velo_pages_thumb_size"), ""), "small");
  settings_write_string(std::string_view("velo_pages_thumb_size"), "marker");
  s.menu_command(3);  // the size in use: nothing is written
  EXPECT_EQ(settings_read_string(std::string_view("velo_pages_thumb_size"), ""), "marker");
  int current = 2;
  ui_state().current_page = [&current] { return current; };
  s.menu_command(8);
  ASSERT_EQ(host->duplicates.size(), 1u);
  EXPECT_EQ(host->duplicates[0], (std::vector<int>{2}));
}

TEST_F(PagesStripTest, NoDocumentEmptiesTheStrip) {
  PageThumbnailStrip s(false);
  s.refresh();
  s.selection = {1, 3};
  s.anchor = 3;
  host->open = false;
  s.refresh();
  EXPECT_TRUE(s.items.empty());
  EXPECT_TRUE(s.selection.empty());
  EXPECT_EQ(s.anchor, -1);
  host->open = true;
  host->pages.resize(2);
  s.selection = {0, 1};
  s.anchor = 1;
  s.refresh();
  EXPECT_EQ(s.selection, (std::vector<int>{0, 1}));
  const std::string dump = pages_strip_dump_json(s, [](double, double, double, double) { return std::string("[0,0,1,1]"); });
  EXPECT_NE(dump.find("\"pages\":2"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"selection\":[1,2]"), std::string::npos) << dump;
}

// The dump lists the rows in view alone, from the first of them: those the whole list showed
// with a place on the screen, the same rectangles, at the top, in the middle (a row cut by
// either edge included), at the end, and in a strip with no room for a row (the one its top edge cuts).
TEST_F(PagesStripTest, DumpListsTheRowsInViewAlone) {
  host = std::make_unique<PagesFakeHost>(20000);
  g_strip_host = host.get();
  const auto rect_json = [](double x, double y, double w, double h) {
    return "[" + std::to_string(std::lround(x)) + "," + std::to_string(std::lround(y)) + "," +
           std::to_string(std::lround(w)) + "," + std::to_string(std::lround(h)) + "]";
  };
  struct View {
    int size;
    double height, scroll;
  };
  for (const View& v : {View{kThumbSmall, 400, 0}, View{kThumbSmall, 400, 90 * 9000 + 37}, View{kThumbXLarge, 700, 1e9},
                        View{kThumbMedium, 333, 123 * 1234 + 120}, View{kThumbLarge, 0, 5000}}) {
    SCOPED_TRACE(v.scroll);
    PageThumbnailStrip s(false);
    s.thumb_size = v.size;
    s.refresh();
    ASSERT_EQ(s.items.size(), 20000u);
    s.width = 250;
    s.height = v.height;
    s.scroll = v.scroll;
    s.clamp_scroll(v.height);
    // Every row looked at, as the whole list was written.
    std::string rows;
    int from = 0, listed = 0;
    const double list = s.list_height(s.height);
    for (int i = 0; i < int(s.items.size()); ++i) {
      double top = 0, r = 0, tl = 0, tt = 0, tw = 0, th = 0;
      ASSERT_TRUE(s.row_geometry(i, &top, &r));
      ASSERT_TRUE(s.thumbnail_rect(i, s.width, &tl, &tt, &tw, &th));
      if (!(top - s.scroll + r > 0 && top - s.scroll < list)) continue;
      if (!listed++) from = i;
      rows += std::string(rows.empty() ? "" : ",") + "{\"page\":" + std::to_string(i + 1) +
              ",\"rect\":" + rect_json(0, top - s.scroll, s.width, r) +
              ",\"thumb\":" + rect_json(tl, tt - s.scroll, tw, th) + "}";
    }
    EXPECT_EQ(listed > 1, v.height > 100);
    const std::string dump = pages_strip_dump_json(s, rect_json);
    EXPECT_NE(dump.find("\"pages\":20000,"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"rows_from\":" + std::to_string(from + 1) + ",\"rows\":[" + rows + "]}"), std::string::npos)
        << dump;
  }
}

TEST_F(PagesStripTest, SidebarState) {
  settings_write_bool(std::string_view("velo_pages_sidebar_visible"), false);
  int changes = 0;
  pages_sidebar::init([&changes] { ++changes; });
  pages_sidebar::init([] {});  // a second init keeps the first callback
  EXPECT_FALSE(pages_sidebar::visible());
  EXPECT_EQ(pages_sidebar::shown_width(), 0);
  std::vector<bool> shown;
  int repaints = 0;
  pages_sidebar::set_pane({[&repaints] { ++repaints; }, nullptr, [&shown](bool on) { shown.push_back(on); }, nullptr});
  EXPECT_EQ(shown, (std::vector<bool>{false}));
  pages_sidebar::set_suppressed(true);  // while switched off: no refresh, no reveal
  pages_sidebar::set_suppressed(true);  // the same value: nothing
  EXPECT_EQ(changes, 1);
  pages_sidebar::toggle();
  EXPECT_TRUE(settings_read_bool(std::string_view("velo_pages_sidebar_visible"), false));
  EXPECT_EQ(shown.back(), true);  // toggle passes the visibility without looking at suppression
  EXPECT_EQ(pages_sidebar::shown_width(), 0);
  pages_sidebar::set_suppressed(false);
  EXPECT_EQ(pages_sidebar::shown_width(), 260);
  EXPECT_TRUE(pages_sidebar::view().reveal_active);
  EXPECT_GT(repaints, 0);
  pages_sidebar::toggle();
  EXPECT_FALSE(settings_read_bool(std::string_view("velo_pages_sidebar_visible"), true));
  EXPECT_EQ(changes, 4);
  pages_sidebar::shutdown();
  pages_sidebar::toggle();
  EXPECT_EQ(changes, 4);
}

namespace {

// The thumbnails the worker holds, in the order it takes them: the one it is making (the host
// holds it until cut short), then the queue.
std::vector<std::string> asked_thumbnails() {
  PageThumbnailWorker& w = page_thumbnail_worker_state();
  std::lock_guard<std::mutex> lock(w.mutex);
  std::vector<std::string> order;
  std::set<std::string> queued;
  for (const PageThumbnailRequest& r : w.queue) queued.insert(r.key);
  for (const std::string& key : w.pending)
    if (!queued.count(key)) order.push_back(key);
  for (const PageThumbnailRequest& r : w.queue) order.push_back(r.key);
  return order;
}

}  // namespace

// Asked for before the first draw, the thumbnails are the draw's own, in its order: the rows in
// view, top first; the draw that follows asks for nothing more. While those are being made, the
// rows drawn beyond the view (below, or above when scrolled) are not asked for.
TEST_F(PagesStripTest, VisibleThumbnailsAskedForAsTheDrawWould) {
  host = std::make_unique<PagesFakeHost>(12);
  g_strip_host = host.get();
  host->render_ms = 60000;  // the first render holds the worker until the test cuts it short
  // The small size's 64 DIPs, in device pixels at the scale drawn in.
  struct Case { double scroll, scale; int pixels; };
  // Rows of 90 from 10 down in a list of 277: at the top rows 0 to 2 show and row 3 is drawn
  // below them; at 490 row 4 is drawn above the view, rows 5 to 8 show and row 9 is drawn below.
  for (const Case c : {Case{0, 1, 64}, Case{5 * 90 + 40, 1, 64}, Case{0, 2, 128}, Case{5 * 90 + 40, 1.5, 96}}) {
    SCOPED_TRACE(testing::Message() << c.scroll << " at " << c.scale);
    std::vector<std::string> drawn, asked;
    for (const bool draw : {true, false}) {
      PageThumbnailStrip s(true);
      s.thumb_size = kThumbSmall;
      s.refresh();
      s.scroll = c.scroll;
      auto surface = gfx::RasterSurface::make(int(140 * c.scale), int(300 * c.scale));
      ASSERT_TRUE(surface);
      if (draw)
        s.draw(surface->canvas(), c.scale, false, 140, 300);
      else
        s.request_visible_thumbnails(140, 300, c.scale);
      (draw ? drawn : asked) = asked_thumbnails();
      if (!draw) {
        // A draw now finds every row it shows asked for already, at the same size.
        s.draw(surface->canvas(), c.scale, false, 140, 300);
        EXPECT_EQ(asked_thumbnails(), asked);
      }
      host->cut_short = true;
      page_thumbnails_shutdown();
      page_thumbnails_restart();
      host->cut_short = false;
    }
    EXPECT_EQ(asked, drawn);
    const int top = c.scroll > 0 ? 5 : 0, bottom = c.scroll > 0 ? 8 : 2;
    std::vector<std::string> in_view;
    for (int i = top; i <= bottom; ++i) in_view.push_back(page_thumbnail_key(i, c.pixels));
    EXPECT_EQ(asked, in_view);
  }
}

// At the first page of a long book the worker is asked for the rows in view and, once they are
// made, for the one drawn beyond them; no page further on is rendered, however long the book, and
// no page twice. Rows in view the host cannot render do not hold the one beyond back.
TEST_F(PagesStripTest, ThumbnailsBeyondTheViewWaitForTheShownOnes) {
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken ? "unrenderable pages" : "pages");
    int current = 0;
    PageThumbnailStrip s(true);
    long_book(&current, &s);
    host->broken_png = broken;
    auto surface = gfx::RasterSurface::make(260, 600);
    ASSERT_TRUE(surface);
    auto draw = [&] { s.draw(surface->canvas(), 1.0, false, 260, 600); };
    auto made = [&](std::vector<int> rows) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);  // a hang guard
      for (int row : rows)
        while (!page_thumbnail_made(page_thumbnails(), row, s.thumbnail_pixel_size(row), std::uint64_t(host->generation)))
          if (std::chrono::steady_clock::now() > until) return false;
          else std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return true;
    };
    host->render_ms = 600000;  // held until cut short
    draw();
    // Extra large rows of 245 from 10 down in a list of 577: rows 0 to 2 show, row 3 is drawn below.
    const std::vector<std::string> in_view = {page_thumbnail_key(0, 216), page_thumbnail_key(1, 216),
                                              page_thumbnail_key(2, 216)};
    EXPECT_EQ(asked_thumbnails(), in_view);
    draw();  // drawn again while they are made: nothing more
    EXPECT_EQ(asked_thumbnails(), in_view);
    host->render_ms = 0;
    host->cut_short = true;
    ASSERT_TRUE(made({0, 1, 2}));
    draw();
    ASSERT_TRUE(made({3}));
    draw();
    draw();
    EXPECT_TRUE(s.draws_as_last(1.0, false, 260, 600));  // nothing more is on its way
    EXPECT_TRUE(asked_thumbnails().empty());
    EXPECT_EQ(host->renders.load(), 4);
    for (int row : {0, 1, 2, 3}) EXPECT_EQ(s.thumbnail_ready(row), !broken) << row;
    for (int row : {4, 5, 6, 19}) EXPECT_FALSE(page_thumbnail_made(page_thumbnails(), row, 216, 1)) << row;
    page_thumbnails_shutdown();
    page_thumbnails_restart();
  }
}

// A thumbnail is made at the size the strip shows it, in device pixels at the scale it is drawn
// in: its longer side covers the drawn rectangle's (so it stays sharp) and is no larger. The
// host makes no thumbnail over 512 pixels.
TEST_F(PagesStripTest, ThumbnailsAreMadeAtTheSizeShown) {
  host->pages[1].rotation = 90;  // landscape as displayed
  struct Case {
    int size;
    double scale;
    int row;
    int pixels;
  };
  const Case cases[] = {
      {kThumbXLarge, 1.0, 0, 216}, {kThumbXLarge, 1.5, 0, 324}, {kThumbSmall, 2.0, 0, 128},
      {kThumbMedium, 1.25, 0, 120}, {kThumbLarge, 1.0, 1, 187},  // 144 x 792 / 612 wide
      {kThumbXLarge, 3.0, 0, 512}, {kThumbSmall, 0.1, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " at " << c.scale << ", row " << c.row);
    host->render_ms = 600000;
    PageThumbnailStrip s(true);
    s.thumb_size = c.size;
    s.refresh();
    const double width = 800;  // room for the natural size
    auto surface = gfx::RasterSurface::make(int(width * c.scale), int(900 * c.scale));
    ASSERT_TRUE(surface);
    s.draw(surface->canvas(), c.scale, false, width, 900);
    EXPECT_EQ(s.thumbnail_pixel_size(c.row), c.pixels);
    const std::vector<std::string> asked = asked_thumbnails();
    EXPECT_NE(std::find(asked.begin(), asked.end(), page_thumbnail_key(c.row, c.pixels)), asked.end());
    double l = 0, t = 0, w = 0, h = 0;
    ASSERT_TRUE(s.thumbnail_rect(c.row, width, &l, &t, &w, &h));
    const double shown = std::max(w, h) * c.scale;
    if (shown >= 16 && shown <= 512) {
      EXPECT_GE(c.pixels, shown - 1e-9);
      EXPECT_LT(c.pixels, shown + 1);
    }
    host->cut_short = true;
    page_thumbnails_shutdown();
    page_thumbnails_restart();
    host->cut_short = false;
  }
}

namespace {

// Waits until the worker finished `n` renders in all (at most 5 s).
bool renders_completed(int n) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (page_thumbnails_completed(page_thumbnails()) < n) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

// A stored thumbnail changes what the strip shows only in a row it shows: one made for a row
// out of view (ahead of a scroll) leaves the last draw standing; a scroll or a new generation
// does not. Only a shown row's thumbnail being made counts as one the strip waits for.
TEST_F(PagesStripTest, ShownThumbnailsChangedOnlyWithTheRowsShown) {
  host = std::make_unique<PagesFakeHost>(12);
  g_strip_host = host.get();
  host->render_ms = 60000;  // held until cut short
  PageThumbnailStrip s(true);
  s.thumb_size = kThumbSmall;
  s.refresh();
  EXPECT_TRUE(s.shown_thumbnails_changed());  // never drawn
  auto surface = gfx::RasterSurface::make(140, 300);
  s.draw(surface->canvas(), 1.0, false, 140, 300);
  EXPECT_FALSE(s.shown_thumbnails_changed());  // placeholders everywhere, as drawn
  EXPECT_TRUE(s.shown_thumbnails_pending());
  // Rows 0 to 2 in view; row 3, drawn below them, is asked for once they are made.
  const int asked = int(asked_thumbnails().size());
  ASSERT_EQ(asked, 3);
  host->cut_short = true;  // every render ends at once now
  ASSERT_TRUE(renders_completed(asked));
  EXPECT_FALSE(s.shown_thumbnails_pending());
  EXPECT_TRUE(s.shown_thumbnails_changed());
  s.draw(surface->canvas(), 1.0, false, 140, 300);
  ASSERT_TRUE(renders_completed(asked + 1));
  s.draw(surface->canvas(), 1.0, false, 140, 300);
  EXPECT_FALSE(s.shown_thumbnails_changed());
  // The last page, asked for by no draw, arrives out of view; while it is made, no shown row
  // waits.
  host->cut_short = false;
  const int last_pixels = s.thumbnail_pixel_size(11);
  EXPECT_EQ(queue_page_thumbnail(page_thumbnails(), 11, last_pixels, 1), nullptr);
  EXPECT_FALSE(s.shown_thumbnails_pending());
  host->cut_short = true;
  ASSERT_TRUE(renders_completed(asked + 2));
  EXPECT_TRUE(page_thumbnail_cached(page_thumbnails(), 11, last_pixels, 1));
  EXPECT_FALSE(s.shown_thumbnails_changed());
  s.scroll = 90;
  EXPECT_TRUE(s.shown_thumbnails_changed());
  s.scroll = 0;
  EXPECT_FALSE(s.shown_thumbnails_changed());
  host->generation = 2;
  EXPECT_TRUE(s.shown_thumbnails_changed());
}

// A strip rebuilt from another window's document starts afresh (no selection, no scroll); rebuilt
// from its own it keeps them. While the worker's cache holds the other document, a draw of the
// strip (asking nothing, as a window in the background draws) still shows the thumbnails it
// showed, not white placeholders.
TEST_F(PagesStripTest, AnotherDocumentStartsAfreshAndABackgroundDrawKeepsItsThumbnails) {
  int current = 0;
  PageThumbnailStrip s(true);
  long_book(&current, &s);
  PagesFakeHost* own = host.get();
  auto surface = gfx::RasterSurface::make(260, 600);
  ASSERT_TRUE(surface);
  // The fake thumbnails are white; the placeholder is a lighter-than-black grey over black.
  const auto centre_of_row = [&](int row) {
    double x = 0, y = 0, w = 0, h = 0;
    EXPECT_TRUE(s.thumbnail_rect(row, 260, &x, &y, &w, &h));
    return std::uint32_t(surface->rgba_at(int(x + w / 2), int(y - s.scroll + h / 2)) >> 24);
  };
  const auto draw = [&] {
    surface->canvas().clear(gfx::Color4f{0, 0, 0, 1});
    s.draw(surface->canvas(), 1.0, false, 260, 600);
  };
  draw();
  ASSERT_TRUE(wait_ready(s, {0, 1}));
  draw();
  EXPECT_EQ(centre_of_row(0), 0xFFu);
  s.selection = {3};
  s.scroll = 40;
  s.refresh();
  EXPECT_EQ(s.selection, (std::vector<std::int32_t>{3}));
  EXPECT_EQ(s.scroll, 40);

  PagesFakeHost other(20);
  g_strip_host = &other;
  PageThumbnailStrip t(true);
  t.thumb_size = kThumbXLarge;
  t.refresh();
  t.draw(surface->canvas(), 1.0, false, 260, 600);  // the worker's cache becomes the other document's
  ASSERT_TRUE(wait_ready(t, {0}));
  s.refresh();
  EXPECT_TRUE(s.selection.empty());
  EXPECT_EQ(s.scroll, 0);

  g_strip_host = own;
  s.refresh();
  s.scroll = 0;
  s.requests_held = true;
  draw();
  EXPECT_FALSE(s.thumbnail_ready(0));  // not in the worker's cache
  EXPECT_EQ(centre_of_row(0), 0xFFu);  // yet drawn
  EXPECT_EQ(centre_of_row(1), 0xFFu);
}

namespace {

// Counts the page sizes asked for.
class CountingPagesHost : public PagesFakeHost {
 public:
  using PagesFakeHost::PagesFakeHost;
  PageSize page_layout(int page) override {
    ++layouts;
    return PagesFakeHost::page_layout(page);
  }
  int layouts = 0;
};

}  // namespace

// After an edit of one page of a long document the strip shows every row as a strip built
// afresh does, while it asked the host for the sizes of the rows it was asked about alone, not
// for every page's.
TEST_F(PagesStripTest, AnEditOfOnePageAsksForTheSizesOfTheRowsShownOnly) {
  auto counting = std::make_unique<CountingPagesHost>(3000);
  CountingPagesHost* h = counting.get();
  host = std::move(counting);
  g_strip_host = h;
  for (int i = 0; i < 3000; i += 7) h->pages[std::size_t(i)] = DocumentHost::PageSize{842, 595, 0, true};
  PageThumbnailStrip strip(false);
  strip.thumb_size = kThumbSmall;
  strip.refresh();
  const int rows[] = {0, 1, 7, 1499, 1500, 2999};
  double l = 0, t = 0, w = 0, th = 0;
  for (int r : rows) ASSERT_TRUE(strip.thumbnail_rect(r, 250, &l, &t, &w, &th));
  // The edit: page 1500 turned a quarter, page 1 given another size.
  h->pages[1500].rotation = 90;
  h->pages[1] = DocumentHost::PageSize{400, 300, 0, true};
  ++h->generation;
  h->layouts = 0;
  strip.refresh();
  PageThumbnailStrip whole(false);
  whole.thumb_size = kThumbSmall;
  whole.refresh();
  for (int r : rows) {
    double l2 = 0, t2 = 0, w2 = 0, th2 = 0;
    ASSERT_TRUE(strip.thumbnail_rect(r, 250, &l, &t, &w, &th));
    ASSERT_TRUE(whole.thumbnail_rect(r, 250, &l2, &t2, &w2, &th2));
    EXPECT_EQ(l, l2) << r;
    EXPECT_EQ(t, t2) << r;
    EXPECT_EQ(w, w2) << r;
    EXPECT_EQ(th, th2) << r;
    EXPECT_EQ(strip.thumbnail_pixel_size(r), whole.thumbnail_pixel_size(r)) << r;
  }
  EXPECT_LE(h->layouts, 2 * int(std::size(rows))) << "the sizes of pages no row showed were read";
  // Pages added or removed: the rows follow the count.
  h->pages.resize(10);
  ++h->generation;
  strip.refresh();
  EXPECT_EQ(strip.items.size(), 10u);
  EXPECT_EQ(strip.items[9].page, 9);
}

// A long book's strip looked through row by row, then edited and looked through again, shows
// every row as a strip built afresh does, while it keeps the sizes of a few rows only.
TEST_F(PagesStripTest, ALongBooksRowsShowTheirPagesSizesWhileFewAreKept) {
  constexpr int kPages = 20000;
  auto counting = std::make_unique<CountingPagesHost>(kPages);
  CountingPagesHost* h = counting.get();
  host = std::move(counting);
  g_strip_host = h;
  for (int i = 0; i < kPages; i += 7) h->pages[std::size_t(i)] = DocumentHost::PageSize{842, 595, 0, true};
  for (int i = 0; i < kPages; i += 11) h->pages[std::size_t(i)].rotation = 90;
  PageThumbnailStrip strip(false);
  strip.thumb_size = kThumbSmall;
  strip.refresh();
  const auto same_as_afresh = [&](const char* when) {
    PageThumbnailStrip whole(false);
    whole.thumb_size = kThumbSmall;
    whole.refresh();
    // Backwards too: rows read long ago, their sizes let go, are read again.
    for (int pass = 0; pass < 2; ++pass)
      for (int k = 0; k < kPages; ++k) {
        const int r = pass == 0 ? k : kPages - 1 - k;
        double l = 0, t = 0, w = 0, th = 0, l2 = 0, t2 = 0, w2 = 0, th2 = 0;
        ASSERT_TRUE(strip.thumbnail_rect(r, 250, &l, &t, &w, &th));
        ASSERT_TRUE(whole.thumbnail_rect(r, 250, &l2, &t2, &w2, &th2));
        ASSERT_EQ(strip.items[std::size_t(r)].page, r) << when;
        ASSERT_EQ(w, w2) << when << " row " << r;
        ASSERT_EQ(th, th2) << when << " row " << r;
        ASSERT_EQ(strip.thumbnail_pixel_size(r), whole.thumbnail_pixel_size(r)) << when << " row " << r;
      }
    EXPECT_LE(strip.items.sized_kept(), PageThumbnailStrip::Rows::kSizedKept) << when;
  };
  same_as_afresh("opened");
  // The edit: every page that was upright turned, every turned one upright again.
  for (auto& page : h->pages) page.rotation = page.rotation ? 0 : 270;
  ++h->generation;
  strip.refresh();
  same_as_afresh("after the edit");
}

// Scrolling a long book's strip through, screen by screen, keeps a few screens of thumbnails
// (those drawn and two screens either side), not every page passed: the screen just left is
// still made, so scrolling back shows it at once, and one ten screens back is gone.
TEST_F(PagesStripTest, ScrollingThroughALongBookKeepsAFewScreensOfThumbnails) {
  host = std::make_unique<PagesFakeHost>(400);
  g_strip_host = host.get();
  PageThumbnailStrip s(true);
  s.thumb_size = kThumbXLarge;
  s.refresh();
  const double width = 260, height = 600;
  auto surface = gfx::RasterSurface::make(int(width), int(height));
  ASSERT_TRUE(surface);
  const double L = s.list_height(height);
  auto rows_in_view = [&] {
    std::vector<int> rows;
    for (int i = 0; i < int(s.items.size()); ++i) {
      double top = 0, R = 0;
      s.row_geometry(i, &top, &R);
      if (top + R > s.scroll && top < s.scroll + L) rows.push_back(i);
    }
    return rows;
  };
  auto cached = [&] {
    std::lock_guard lock(page_thumbnails()->mutex);
    return page_thumbnails()->cache.size();
  };
  std::vector<std::vector<int>> screens;
  for (double at = 0; at < s.content_height() - L; at += L) {
    s.scroll = at;
    s.clamp_scroll(height);
    s.draw(surface->canvas(), 1.0, false, width, height);
    screens.push_back(rows_in_view());
    ASSERT_TRUE(wait_ready(s, screens.back())) << at;
    // Drawn again once made: the rows just beyond the view are asked now.
    s.draw(surface->canvas(), 1.0, false, width, height);
    // The rows drawn (a screen's, and part rows and one beyond at either end) and two screens
    // either side.
    double top0 = 0, top1 = 0, R = 0;
    ASSERT_TRUE(s.row_geometry(0, &top0, &R) && s.row_geometry(1, &top1, &R));
    const std::size_t per_screen = std::size_t(std::ceil(L / (top1 - top0)));
    EXPECT_LE(page_thumbnails_kept(page_thumbnails()), 5 * per_screen + 3) << at;
    EXPECT_LE(cached(), page_thumbnails_kept(page_thumbnails())) << at;
    const std::size_t k = screens.size() - 1;
    if (k >= 1) {
      for (int row : screens[k - 1]) EXPECT_TRUE(s.thumbnail_ready(row)) << "a screen back, row " << row;
    }
    if (k >= 10) {
      for (int row : screens[k - 10]) EXPECT_FALSE(s.thumbnail_ready(row)) << "ten screens back, row " << row;
    }
  }
  ASSERT_GT(screens.size(), 20u);
  EXPECT_LT(cached(), s.items.size() / 4);
}

namespace {

// Waits until the worker has nothing queued or drawing. The minute only turns a hang into a failure.
bool worker_settled() {
  PageThumbnailWorker* w = page_thumbnails();
  if (!w) return false;
  std::unique_lock lock(w->mutex);
  return w->idle.wait_for(lock, std::chrono::seconds(60),
                          [w] { return w->queue.empty() && w->pending.empty() && !w->busy; });
}

// The grey levels inside a row's thumbnail as drawn at scale 1, two pixels in from its frame.
std::vector<double> thumbnail_greys(gfx::RasterSurface& surface, const PageThumbnailStrip& s, int row) {
  double l = 0, t = 0, w = 0, h = 0;
  std::vector<double> out;
  if (!s.thumbnail_rect(row, s.width, &l, &t, &w, &h)) return out;
  const std::uint8_t* px = surface.pixels();
  for (int y = int(std::ceil(t - s.scroll)) + 2; y < int(t - s.scroll + h) - 2; ++y)
    for (int x = int(std::ceil(l)) + 2; x < int(l + w) - 2; ++x) {
      const std::uint8_t* p = px + std::size_t(y) * std::size_t(surface.stride()) + std::size_t(x) * 4;
      out.push_back((p[0] + p[1] + p[2]) / 3.0);
    }
  return out;
}

// The normalised correlation of two drawings of one rectangle (0 when either is flat).
double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  const double ma = std::accumulate(a.begin(), a.end(), 0.0) / double(a.size());
  const double mb = std::accumulate(b.begin(), b.end(), 0.0) / double(b.size());
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

VeloDocumentHost* g_real_host = nullptr;

}  // namespace

// A page turned shows at once, in its new shape, the image it had turned with it, not a blank
// until the worker draws it again: what the strip draws before the new thumbnail lands looks as
// the page drawn turned does (the referee), for each quarter turn. That first draw comes while a
// long draw holds the document, and never waits for it.
TEST_F(PagesStripTest, ATurnedPageShowsItsImageTurnedUntilTheNewOneLands) {
  VELO_REQUIRE_CORPUS();
  const std::string path = testcorpus::corpus_path("pdfjs/tracemonkey.pdf");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  VeloDocumentHost real;
  std::string error;
  ASSERT_TRUE(real.open_file(path, &error)) << error;
  g_real_host = &real;
  set_document_host_provider([] { return static_cast<DocumentHost*>(g_real_host); });
  velo::lock_witness::watch_this_thread();  // this thread is the window's
  constexpr int kRow = 0;  // the title page: its top and bottom differ
  PageThumbnailStrip s(true);
  s.thumb_size = kThumbMedium;
  s.refresh();
  constexpr int kWidth = 300, kHeight = 700;
  auto surface = gfx::RasterSurface::make(kWidth, kHeight);
  ASSERT_TRUE(surface);
  auto draw = [&] { s.draw(surface->canvas(), 1.0, false, kWidth, kHeight); };
  for (const int degrees : {90, 180, 270}) {
    SCOPED_TRACE(std::to_string(degrees) + " degrees");
    draw();
    ASSERT_TRUE(worker_settled());
    draw();
    ASSERT_TRUE(s.thumbnail_ready(kRow));
    const std::vector<double> upright = thumbnail_greys(*surface, s, kRow);
    ASSERT_TRUE(real.rotate_pages({kRow}, degrees));
    // Drawn before the worker is asked: the image it had, turned.
    s.requests_held = true;
    {
      // As a long draw holds the document.
      testlock::LockHolder holder(real.document_for_tools()->mutex(), true);
      holder.hold();
      draw();
      EXPECT_FALSE(holder.end()) << "the draw after the turn waited for the document";
    }
    s.requests_held = false;
    const std::vector<double> before = thumbnail_greys(*surface, s, kRow);
    EXPECT_FALSE(s.thumbnail_ready(kRow));
    draw();
    ASSERT_TRUE(worker_settled());
    draw();
    ASSERT_TRUE(s.thumbnail_ready(kRow));
    const std::vector<double> landed = thumbnail_greys(*surface, s, kRow);
    ASSERT_EQ(before.size(), landed.size());
    EXPECT_GT(correlation(before, landed), 0.8);
    // Against the image drawn untouched where it has the same shape: the turn is what matches.
    if (degrees == 180) {
      EXPECT_LT(correlation(upright, landed), 0.5);
    }
    real.undo();
  }
  page_thumbnails_forget_host(&real);
  g_real_host = nullptr;
}
