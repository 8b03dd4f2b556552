// The Organize Pages grid model: opening, clicks, keys, moves (a refusal keeps the selection),
// commands, the context menu, the status text and the page-list normaliser.
#include <gtest/gtest.h>

#include "app/frame/shell_message.h"
#include "app/palettes/organize_grid.h"
#include "projection/layout.h"
#include "foundation/translations.h"

using namespace veloui;
using namespace velowinui;

namespace {

// The grid's callbacks capture this rig's address and read its fields when called, so a test can
// change count, current or accept between steps and the grid's next call sees the new value. For
// the same reason a rig must stay where it was built: a copy's grid would still report to the
// first rig.
struct OrganizeRig {
  OrganizeGrid g;
  int count = 10, current = 0, changes = 0;
  std::vector<int> initial, published, revealed, opened;
  bool closed = false, accept = true;
  std::vector<std::pair<std::vector<int>, int>> rotations, moves;
  std::vector<std::vector<int>> duplicates;

  OrganizeRig() {
    g.page_count = [this] { return count; };
    g.current_page = [this] { return current; };
    g.initial_selection = [this] { return initial; };
    g.selection_changed = [this](const std::vector<int>& p) { published = p; };
    g.changed = [this] { ++changes; };
    g.reveal_page = [this](int p) { revealed.push_back(p); };
    g.go_to_page = [this](int p) { opened.push_back(p); };
    g.close = [this] { closed = true; };
    g.rotate = [this](const std::vector<int>& p, int d) { rotations.emplace_back(p, d); };
    g.duplicate = [this](const std::vector<int>& p) { duplicates.push_back(p); };
    // The call is recorded before the answer is given, so a refused move shows up in moves as
    // well.
    g.move = [this](const std::vector<int>& p, int t) {
      moves.emplace_back(p, t);
      return accept;
    };
    // Four columns by two rows set the key steps the tests expect: Up and Down move by 4 pages,
    // Page Up and Page Down by 8.
    g.columns = 4;
    g.rows = 2;
  }
  std::vector<int> sel() const { return std::vector<int>(g.selection.begin(), g.selection.end()); }
};

}  // namespace

TEST(OrganizeGridModel, OpeningTakesTheStartingSelection) {
  OrganizeRig r;
  r.initial = {12, 6, 3};
  r.g.reset();
  // Page 12 is past the ten-page document and is dropped; the rest come out ascending, and the
  // focus goes to the lowest.
  EXPECT_EQ(r.sel(), (std::vector<int>{3, 6}));
  EXPECT_EQ(r.g.focus, 3);
  EXPECT_EQ(r.published, (std::vector<int>{3, 6}));
  OrganizeRig q;
  q.current = 42;
  q.g.reset();
  // With no starting selection the current page is taken, held to the document: 42 becomes 9, the
  // last of ten.
  EXPECT_EQ(q.sel(), (std::vector<int>{9}));
  q.g.clear();
  EXPECT_TRUE(q.g.selection.empty());
  EXPECT_EQ(q.g.focus, -1);
}

TEST(OrganizeGridModel, ClicksAndKeys) {
  OrganizeRig r;
  r.g.click(4, true, false);  // Shift before any click: a plain click
  EXPECT_EQ(r.sel(), (std::vector<int>{4}));
  EXPECT_EQ(r.g.focus, 4);
  r.g.click(6, true, false);
  EXPECT_EQ(r.sel(), (std::vector<int>{4, 5, 6}));
  // Shift extends from the page clicked first, and the focus stays there rather than moving to
  // page 6.
  EXPECT_EQ(r.g.focus, 4);
  // Ctrl toggles one page: 5 was in the range, so it drops out and leaves a gap.
  r.g.click(5, false, true);
  EXPECT_EQ(r.sel(), (std::vector<int>{4, 6}));
  // Pages 3 and 5 selected, focus 5: Shift+Left runs from the lowest selected page.
  r.g.set_selection({3, 5});
  r.g.focus = 5;
  EXPECT_TRUE(r.g.key_down(VK_LEFT, true, false, false));
  // The focus steps from 5 to 4 and the range is rebuilt as 3 to 4, so page 5 falls out of the
  // selection.
  EXPECT_EQ(r.sel(), (std::vector<int>{3, 4}));
  EXPECT_EQ(r.g.focus, 4);
  EXPECT_EQ(r.revealed.back(), 4);
  struct Key { int vk; int from; int to; };
  // Steps past an end stop there: Up from 1 would be -3 and gives 0, Right from 9 stays on 9. Page
  // Down from 0 lands on 0 + 4 * 2 = 8, and Page Up from 9 on 1.
  for (const Key& k : {Key{VK_UP, 1, 0}, Key{VK_DOWN, 1, 5}, Key{VK_HOME, 7, 0}, Key{VK_END, 2, 9},
                       Key{VK_NEXT, 0, 8}, Key{VK_PRIOR, 9, 1}, Key{VK_RIGHT, 9, 9}}) {
    r.g.focus = k.from;
    // A key that cannot move the focus is still reported as handled, as Right on the last page
    // shows.
    EXPECT_TRUE(r.g.key_down(k.vk, false, false, false));
    EXPECT_EQ(r.g.focus, k.to) << k.vk;
    EXPECT_EQ(r.sel(), (std::vector<int>{k.to}));
  }
  // False means the grid leaves the key to its caller; Ctrl+Shift+A is declined although Ctrl+A is
  // taken.
  EXPECT_FALSE(r.g.key_down(VK_ESCAPE, false, false, true));
  EXPECT_FALSE(r.g.key_down('A', true, true, false));
  EXPECT_FALSE(r.g.key_down('Q', false, false, false));
  EXPECT_TRUE(r.g.key_down('A', false, true, false));
  EXPECT_EQ(r.g.selection.size(), 10u);
  r.g.focus = 2;
  EXPECT_TRUE(r.g.key_down(VK_RETURN, false, false, false));
  // All ten pages are selected here, yet Return opens only the focused one and then closes the
  // grid.
  EXPECT_EQ(r.opened, (std::vector<int>{2}));
  EXPECT_TRUE(r.closed);
}

TEST(OrganizeGridModel, MovesFollowTheBlockOnlyWhenTheHostMovedIt) {
  OrganizeRig r;
  r.g.set_selection({0, 1});
  // The target counts positions before the pages are taken out. Two pages lie ahead of 5, so the
  // block lands at 5 - 2 = 3 and fills 3 and 4. The host gets the list sorted, with the repeated 1
  // removed.
  r.g.move_pages_to({1, 0, 1}, 5);
  ASSERT_EQ(r.moves.size(), 1u);
  EXPECT_EQ(r.moves[0].first, (std::vector<int>{0, 1}));
  EXPECT_EQ(r.sel(), (std::vector<int>{3, 4}));
  EXPECT_EQ(r.g.focus, 3);
  r.accept = false;
  r.g.move_pages_to({3, 4}, 0);
  EXPECT_EQ(r.sel(), (std::vector<int>{3, 4}));
  EXPECT_EQ(r.g.focus, 3);
  r.accept = true;
  // A target equal to the page count means after the last page: 10 - 2 = 8. The moved pages become
  // the selection even though 3 and 4 were selected before.
  r.g.move_pages_to({8, 9}, 10);
  EXPECT_EQ(r.sel(), (std::vector<int>{8, 9}));
}

TEST(OrganizeGridModel, CommandsMenusAndStatus) {
  OrganizeRig r;
  // A command with nothing to act on says so on standard output, so the capture has to start
  // before the three calls.
  testing::internal::CaptureStdout();
  r.g.run_bar_command(0);
  r.g.run_bar_command(2);
  r.g.run_bar_command(3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Organize Pages \xE2\x96\xB8 Rotate: nothing selected \xE2\x80\x94 ignored\n"
            "Organize Pages \xE2\x96\xB8 Duplicate: nothing selected \xE2\x80\x94 ignored\n"
            "Organize Pages \xE2\x96\xB8 Extract: nothing selected \xE2\x80\x94 ignored\n");
  EXPECT_FALSE(r.g.bar_command_enabled(organize_commands()[0]));
  EXPECT_TRUE(r.g.bar_command_enabled(organize_commands()[4]));
  r.g.set_selection({2, 3, 4});
  r.g.run_bar_command(1);
  EXPECT_EQ(r.rotations.back(), std::make_pair(std::vector<int>{2, 3, 4}, 90));
  EXPECT_EQ(r.g.context_menu(3)[0].label, "Rotate 3 Pages Clockwise");
  // Page 7 is not in the selection, so its menu speaks of one page and carries no count; page 3's
  // menu covers all three selected pages.
  const auto outside = r.g.context_menu(7);
  EXPECT_EQ(outside[0].label, "Rotate Clockwise");
  EXPECT_EQ(outside[4].label, "Duplicate Page");
  r.g.run_menu_command(7, 1);
  EXPECT_EQ(r.rotations.back(), std::make_pair(std::vector<int>{7}, -90));
  // A menu command on a page outside the selection acts on that page alone and leaves the
  // selection as it was.
  EXPECT_EQ(r.sel(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(r.g.status_text(), "10 pages \xC2\xB7 3 selected");
  veloui::set_ui_language("de");
  EXPECT_EQ(r.g.status_text(), "10 Seiten \xC2\xB7 3 ausgew\xC3\xA4hlt");
  veloui::set_ui_language("ja");
  EXPECT_EQ(r.g.status_text(), "10 \xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8 \xC2\xB7 3 \xE4\xBB\xB6\xE9\x81\xB8\xE6\x8A\x9E");
  // The language is set for the whole process, not for this grid, so it must go back to English
  // before the English texts below and in later tests.
  veloui::set_ui_language("en");
  r.count = 1;
  r.g.set_selection({0});
  EXPECT_EQ(r.g.status_text(), "1 page \xC2\xB7 1 selected");
  r.count = 0;
  // The empty document is reported ahead of the selection, which still holds page 0.
  EXPECT_EQ(r.g.status_text(), "no pages");
}

// The page menu reads in the user's language, each count with its plural form there.
TEST(OrganizeGridModel, TheContextMenuSpeaksTheUsersLanguage) {
  OrganizeRig r;
  r.count = 30;
  struct Case {
    const char* language;
    int pages;
    std::size_t item;
    const char* label;
  };
  // Russian picks its form from the last digits: 2 takes one form, 5 and 14 another (14 does not
  // follow 4), and 21 takes the singular. The item numbers are menu positions: 0 and 1 rotate, 4
  // duplicates.
  const Case cases[] = {
      {"en", 2, 0, "Rotate 2 Pages Clockwise"},
      {"en", 21, 4, "Duplicate 21 Pages"},
      {"ru", 2, 0, "\u041f\u043e\u0432\u0435\u0440\u043d\u0443\u0442\u044c 2 \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u044b "
                   "\u043f\u043e \u0447\u0430\u0441\u043e\u0432\u043e\u0439 \u0441\u0442\u0440\u0435\u043b\u043a\u0435"},
      {"ru", 5, 4, "\u0414\u0443\u0431\u043b\u0438\u0440\u043e\u0432\u0430\u0442\u044c 5 \u0441\u0442\u0440\u0430\u043d\u0438\u0446"},
      {"ru", 14, 4, "\u0414\u0443\u0431\u043b\u0438\u0440\u043e\u0432\u0430\u0442\u044c 14 \u0441\u0442\u0440\u0430\u043d\u0438\u0446"},
      {"ru", 21, 1, "\u041f\u043e\u0432\u0435\u0440\u043d\u0443\u0442\u044c 21 \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0443 "
                    "\u043f\u0440\u043e\u0442\u0438\u0432 \u0447\u0430\u0441\u043e\u0432\u043e\u0439 \u0441\u0442\u0440\u0435\u043b\u043a\u0438"},
      {"de", 14, 0, "14 Seiten im Uhrzeigersinn drehen"},
      {"fr", 2, 4, "Dupliquer 2 pages"},
      {"ja", 5, 4, "5 \u30da\u30fc\u30b8\u3092\u8907\u88fd"},
  };
  // The chosen pages start at 0, so a menu opened on page 0 is inside the selection and covers all
  // of them.
  const auto select_first = [&r](int pages) {
    std::set<int> chosen;
    for (int p = 0; p < pages; ++p) chosen.insert(p);
    r.g.set_selection(chosen);
  };
  for (const Case& c : cases) {
    veloui::set_ui_language(c.language);
    select_first(c.pages);
    // The menu is fetched after the language is set, because its labels are made in the language
    // in force at the call.
    const auto menu = r.g.context_menu(0);
    ASSERT_GT(menu.size(), c.item);
    EXPECT_EQ(menu[c.item].label, c.label) << c.language << " " << c.pages;
  }
  // Whatever the count, no item is left in English in any other language, and the ids stay.
  for (int pages : {1, 2, 5, 14, 21}) {
    veloui::set_ui_language("en");
    select_first(pages);
    const auto english = r.g.context_menu(0);
    for (int language = 1; language < veloui::kUiLanguageCount; ++language) {
      veloui::set_ui_language(veloui::kUiLanguageCodes[language]);
      const auto shown = r.g.context_menu(0);
      ASSERT_EQ(shown.size(), english.size());
      for (std::size_t i = 0; i < english.size(); ++i) {
        EXPECT_EQ(shown[i].id, english[i].id);
        EXPECT_EQ(shown[i].separator, english[i].separator);
        if (!english[i].separator) {
          EXPECT_NE(shown[i].label, english[i].label) << veloui::kUiLanguageCodes[language] << " " << pages;
        }
        // For a single page the labels have no number, so the count is looked for only above one,
        // and only in the items that carry it.
        if (pages > 1 && (i == 0 || i == 1 || i == 4)) {
          EXPECT_NE(shown[i].label.find(std::to_string(pages)), std::string::npos) << shown[i].label;
        }
      }
    }
  }
  veloui::set_ui_language("en");
}

TEST(OrganizeGridModel, NormalizePageSelection) {
  EXPECT_EQ(normalize_page_selection({7, 2, 2, 9}, 0, 8), (std::vector<int>{2, 7}));
  // Neither -1 nor 9 exists among 8 pages, so the fallback page 12 is used, held to the last
  // index, 7.
  EXPECT_EQ(normalize_page_selection({-1, 9}, 12, 8), (std::vector<int>{7}));
  EXPECT_TRUE(normalize_page_selection({1}, 0, 0).empty());
}

// The rows of a long grid the view reaches, from the grid's own layout of pages of two heights:
// the same pages a scan of every page finds, each view asking for a bounded number of pages
// however many the document has.
TEST(OrganizeRowsInView, FoundBySearchAndBoundedInPagesAsked) {
  pdfm::Doc doc;
  for (int i = 0; i < 20000; ++i) {
    pdfm::PageRec rec;
    // Short pages fall on every seventh index while rows hold five, so they shift from column to
    // column, and no row holds more than one.
    rec.media_box = {0, 0, 612, i % 7 == 3 ? 300.0 : 792.0};
    rec.update_size();
    doc.model.page_order.push_back(i);
    doc.model.pages.push_back(rec);
  }
  const int columns = 5;
  const std::vector<pdfp::PagePlacement> pl = pdfp::layout_pages(doc, pdfp::kLayoutGrid, columns);
  ASSERT_EQ(pl.size(), 20000u);
  const int n = int(pl.size());
  // Pages 0 and 5 start the first two rows, so the difference of their tops is the row pitch, gap
  // included.
  const double cell = pl[columns].y - pl[0].y;
  int asked = 0;
  const auto rect_of = [&](int page, double* y, double* h) {
    // Calls with a page out of range are counted too, so needless probes also use up the bound.
    ++asked;
    if (page < 0 || page >= n) return false;
    *y = pl[size_t(page)].y;
    *h = pl[size_t(page)].height;
    return true;
  };
  // The rows a page of which the view reaches, by a scan of every page.
  const auto scan = [&](double top, double bottom) {
    int first = -1, last = -1;
    for (int i = 0; i < n; ++i) {
      const pdfp::PagePlacement& p = pl[size_t(i)];
      if (p.y <= bottom && p.y + p.height >= top) {
        if (first < 0) first = i - i % columns;
        last = std::min(n - 1, i - i % columns + columns - 1);
      }
    }
    // A last page below the first, {0, -1}, stands for no rows, so a loop from first to last runs
    // zero times.
    return first < 0 ? std::pair<int, int>{0, -1} : std::pair<int, int>{first, last};
  };
  const double row_gap_top = pl[0].y + pl[0].height + 10;  // between the first two rows
  // The views cover space before the first page and after the last, gaps, and partial rows. The
  // last is a band 10 high in the row of page 5003, which also holds the short page 5001, so one
  // page's extent does not stand for its row's.
  const struct {
    double top, bottom;
  } views[] = {{-500, -100},
               {0, 700},
               {row_gap_top, row_gap_top + 20},
               {row_gap_top, row_gap_top + cell},
               {pl[0].y + 10, pl[0].y + 3 * cell},
               {1000 * cell + 5, 1000 * cell + 900},
               {pl[19995].y - 1, pl[19995].y + 5000},
               {pl[19999].y + 2000, pl[19999].y + 9000},
               {pl[5003].y + 310, pl[5003].y + 320}};
  for (const auto& v : views) {
    SCOPED_TRACE(std::to_string(v.top) + " to " + std::to_string(v.bottom));
    asked = 0;
    const std::pair<int, int> found = organize_rows_in_view(n, v.top, v.bottom, rect_of);
    EXPECT_EQ(found, scan(v.top, v.bottom));
    const int rows = int((v.bottom - v.top) / cell) + 3;
    // The 20000 pages make 4000 rows, which a halving search settles in 12 steps, within the 15
    // allowed for each of two searches. The rest of the bound grows with the rows the view spans,
    // not with the document.
    EXPECT_LE(asked, 2 * 15 + columns * (rows + 1)) << "pages asked";
  }
  EXPECT_EQ(organize_rows_in_view(0, 0, 100, rect_of), (std::pair<int, int>{0, -1}));
  // A view whose bottom lies above its top gives the same empty range as a document without pages.
  EXPECT_EQ(organize_rows_in_view(n, 100, 0, rect_of), (std::pair<int, int>{0, -1}));
}
