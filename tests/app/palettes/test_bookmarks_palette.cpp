// The outline reader, its summary, the destination maths and the bookmarks view over a fake
// host (reads, expansion across reads, new/rename/delete/move, hit zones and the loop guard).
#include <gtest/gtest.h>

#include <cmath>

#include "host/null_document_host.h"
#include "app/palettes/bookmarks_palette.h"
#include "app/palettes/refusal.h"
#include "foundation/seams.h"
#include "foundation/translations.h"

using namespace veloui;

namespace {

// Edits are only logged as flat strings and never applied to json, so after an add, delete, rename
// or move the view still reads the old outline until a test assigns new JSON itself.
class OutlineHost : public NullDocumentHost {
 public:
  bool open = true;
  std::string json;
  // Returned for both the model and the bookmarks generation, so raising this one number makes
  // both look changed to the view.
  std::int64_t generation = 1;
  std::vector<std::string> calls;
  // Returned by every add and never advanced; the rename test relies on that by giving its new
  // bookmark the id 100 in the JSON.
  std::int64_t next_id = 100;
  bool has_document() override { return open; }
  std::int64_t model_generation() override { return generation; }
  std::int64_t bookmarks_generation() override { return generation; }
  std::string bookmarks_json() override { return json; }
  std::int64_t add_bookmark(const std::string& title, int parent, int after, const BookmarkDest& d) override {
    calls.push_back("add " + title + " " + std::to_string(parent) + " " + std::to_string(after) + " p" + std::to_string(d.page));
    return next_id;
  }
  // Only the first id is logged, and at(0) throws on an empty list, so a delete that passes no ids
  // fails the test rather than passing quietly.
  bool delete_bookmark(const std::vector<std::int64_t>& ids) override {
    calls.push_back("delete " + std::to_string(ids.at(0)));
    return true;
  }
  bool rename_bookmark(int id, const std::string& title) override {
    calls.push_back("rename " + std::to_string(id) + " " + title);
    return true;
  }
  bool move_bookmark(int id, int parent, int after) override {
    calls.push_back("move " + std::to_string(id) + " " + std::to_string(parent) + " " + std::to_string(after));
    return true;
  }
};

// The provider lambda captures nothing and reads this pointer each time it is asked, so a test
// puts another host in front by assigning here, without registering a new provider.
OutlineHost* g_outline_host = nullptr;

// A(1: p0, open){B(2: p4), C(3: no dest){D(4: p4)}}, E(5: p1)
const char* kOutline =
    R"({"present":true,"roots":[{"id":1,"title":"A","ok":true,"page":0,"mode":"XYZ","open":true,"kids":[)"
    R"({"id":2,"title":"B","ok":true,"page":4,"mode":"Fit"},)"
    R"({"id":3,"title":"C","action":"URI","kids":[{"id":4,"title":"D","ok":true,"page":4}]}]},)"
    R"({"id":5,"title":"E","ok":true,"page":1}]})";

// Each test gets a fresh view of 250 by 300 over the fake host. Nothing is read during setup: a
// test has to call reload before it looks at rows.
class BookmarksViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_outline_host = &host;
    host.json = kOutline;
    set_document_host_provider([] { return static_cast<DocumentHost*>(g_outline_host); });
    ui_state() = PaletteShellSeams();
    view.width = 250;
    view.height = 300;
  }
  // The provider and the shell seams are global and outlive the fixture, while the host dies with
  // it, so both are reset here. The interface language is not, which is why tests that change it
  // end by setting "en" again.
  void TearDown() override {
    set_document_host_provider(nullptr);
    ui_state() = PaletteShellSeams();
  }
  std::vector<std::int64_t> ids() const {
    std::vector<std::int64_t> out;
    for (const BookmarkRow& r : view.visible_rows) out.push_back(r.id);
    return out;
  }
  // Row tops count from the top of the list, which starts 25 below the top of the view; the extra
  // 5 lands the point inside the row. The index is into the visible rows, so it shifts when
  // something collapses.
  double row_y(int i) const { return 25 + view.row_tops[std::size_t(i)] + 5; }
  OutlineHost host;
  BookmarksView view;
};

}  // namespace

TEST(BookmarksOutline, ReaderTable) {
  BookmarkOutline o;
  for (const char* bad : {"", "not json", "[]"}) {
    // Set before each bad input so that the check below proves a failed parse clears the flag, not
    // merely that it started out false.
    o.present = true;
    EXPECT_FALSE(bookmarks_parse(bad, &o));
    EXPECT_TRUE(o.rows.empty() && !o.present);
  }
  // A null output is refused even for valid JSON, whereas an empty object is a valid outline with
  // no rows.
  EXPECT_FALSE(bookmarks_parse("{}", nullptr));
  EXPECT_TRUE(bookmarks_parse("{}", &o));
  EXPECT_EQ(bookmarks_summary(o), "0 bookmarks.");
  // One root with four kids gives five rows, parents before their kids. The bare 5 among the roots
  // and the number 3 among the notes are dropped, 7.9 is cut to id 7, an empty title gets the
  // placeholder, and kids without an id get -1.
  ASSERT_TRUE(bookmarks_parse(
      R"({"present":1,"notes":["n",3],"roots":[{"id":7.9,"kids":[{"ok":true,"page":-1},{"ok":false,"page":2,"mode":"Fit","x":3},)"
      R"({"ok":true,"page":2.7,"x":1,"rect":[1,2,3]},{"ok":true,"page":1,"rect":[1,2,3,4],"refusal":"r"}],"title":""},5]})",
      &o));
  // The number 1 does not count as true: only a JSON boolean sets the flag.
  EXPECT_FALSE(o.present);
  EXPECT_EQ(o.notes, (std::vector<std::string>{"n"}));
  ASSERT_EQ(o.rows.size(), 5u);
  EXPECT_EQ(o.rows[0].id, 7);
  EXPECT_EQ(o.rows[0].title, "Untitled bookmark");
  EXPECT_EQ(o.rows[0].kids, (std::vector<std::int64_t>{-1, -1, -1, -1}));
  // "ok" alone is not enough: page -1 still leaves the row without a destination, and the default
  // refusal text is filled in.
  EXPECT_FALSE(o.rows[1].has_destination);
  EXPECT_EQ(o.rows[1].refusal, "this bookmark has no destination");
  EXPECT_FALSE(o.rows[2].has_destination);
  // With "ok" false the remaining destination keys are not taken over, although this kid names a
  // mode and an x.
  EXPECT_TRUE(o.rows[2].mode.empty() && !o.rows[2].has_x);
  // Page 2.7 is cut to 2, and a rect of three numbers is ignored as a whole instead of being
  // filled in part.
  EXPECT_TRUE(o.rows[3].has_destination && o.rows[3].page == 2 && o.rows[3].has_x && !o.rows[3].has_rect);
  // The kid's refusal "r" is dropped because it does have a destination.
  EXPECT_TRUE(o.rows[4].has_rect && o.rows[4].rect[3] == 4 && o.rows[4].refusal.empty());
  EXPECT_EQ(o.rows[1].depth, 1);
  EXPECT_EQ(o.rows[1].parent, 7);
  EXPECT_EQ(bookmarks_summary(o), "5 bookmarks — 3 go nowhere in this document.");
  // The truncation notice takes precedence: the same three rows still go nowhere, but the summary
  // no longer mentions them.
  o.truncated = true;
  EXPECT_EQ(bookmarks_summary(o), "5 bookmarks — the outline was read only this far.");
  // Reusing the same object shows that a parse starts afresh: had the truncated flag or the old
  // rows survived, the summary would not be the plain singular.
  ASSERT_TRUE(bookmarks_parse(R"({"roots":[{"id":1,"ok":true,"page":0}]})", &o));
  EXPECT_EQ(bookmarks_summary(o), "1 bookmark.");
}

// The summary's counts take the language's plural forms, each its own: the bookmarks' and the
// count of those that go nowhere.
TEST(BookmarksOutline, TheSummaryCountsInTheUsersLanguage) {
  struct Case {
    const char* language;
    int bookmarks, nowhere;
    bool truncated;
    const char* summary;
  };
  // The Russian rows pin the plural rule: 1 and 21 share a form, 2 has its own, and 14 goes with 5
  // although it ends in 4.
  const Case cases[] = {
      {"en", 1, 0, false, "1 bookmark."},
      {"en", 1, 1, false, "1 bookmarks \u2014 1 go nowhere in this document."},
      {"en", 14, 2, false, "14 bookmarks \u2014 2 go nowhere in this document."},
      {"en", 1, 0, true, "1 bookmarks \u2014 the outline was read only this far."},
      {"ru", 1, 0, false, "1 \u0437\u0430\u043a\u043b\u0430\u0434\u043a\u0430."},
      {"ru", 2, 0, false, "2 \u0437\u0430\u043a\u043b\u0430\u0434\u043a\u0438."},
      {"ru", 5, 0, false, "5 \u0437\u0430\u043a\u043b\u0430\u0434\u043e\u043a."},
      {"ru", 14, 0, false, "14 \u0437\u0430\u043a\u043b\u0430\u0434\u043e\u043a."},
      {"ru", 21, 0, false, "21 \u0437\u0430\u043a\u043b\u0430\u0434\u043a\u0430."},
      {"ru", 21, 1, false,
       "21 \u0437\u0430\u043a\u043b\u0430\u0434\u043a\u0430 \u2014 1 \u043d\u0438\u043a\u0443\u0434\u0430 \u043d\u0435 "
       "\u0432\u0435\u0434\u0451\u0442 \u0432 \u044d\u0442\u043e\u043c \u0434\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u0435."},
      {"ru", 5, 0, true,
       "5 \u0437\u0430\u043a\u043b\u0430\u0434\u043e\u043a \u2014 \u0441\u0442\u0440\u0443\u043a\u0442\u0443\u0440\u0430 "
       "\u043f\u0440\u043e\u0447\u0438\u0442\u0430\u043d\u0430 \u0442\u043e\u043b\u044c\u043a\u043e \u0434\u043e "
       "\u044d\u0442\u043e\u0433\u043e \u043c\u0435\u0441\u0442\u0430."},
      {"de", 5, 1, false, "5 Lesezeichen \u2014 1 f\u00fchrt in diesem Dokument nirgendwohin."},
      {"fr", 2, 2, false, "2 signets \u2014 2 ne m\u00e8nent nulle part dans ce document."},
      {"ja", 14, 0, false, "14 \u4ef6\u306e\u3057\u304a\u308a\u3002"},
  };
  const auto summary = [](int bookmarks, int nowhere, bool truncated) {
    BookmarkOutline o;
    o.present = true;
    o.truncated = truncated;
    o.rows.resize(std::size_t(bookmarks));
    // The first rows are the ones that go nowhere: for 14 bookmarks and 2 nowhere, rows 0 and 1
    // have no destination and rows 2 to 13 do.
    for (int i = 0; i < bookmarks; ++i) o.rows[std::size_t(i)].has_destination = i >= nowhere;
    return bookmarks_summary(o);
  };
  for (const Case& c : cases) {
    veloui::set_ui_language(c.language);
    EXPECT_EQ(summary(c.bookmarks, c.nowhere, c.truncated), c.summary) << c.language << " " << c.bookmarks;
  }
  for (int n : {1, 2, 5, 14, 21}) {
    for (int nowhere : {0, 1, n}) {
      veloui::set_ui_language("en");
      const std::string english = summary(n, nowhere, false);
      // A text missing from a catalogue would come out in English and be caught here. The loop
      // starts at 1 because English compared with itself would fail.
      for (int language = 1; language < veloui::kUiLanguageCount; ++language) {
        veloui::set_ui_language(veloui::kUiLanguageCodes[language]);
        EXPECT_NE(summary(n, nowhere, false), english) << veloui::kUiLanguageCodes[language];
      }
    }
  }
  veloui::set_ui_language("en");
}

TEST(BookmarksOutline, DestinationMaths) {
  const PageBox page{100, 50, 600, 800};
  BookmarkDest d;
  // A page box of zero width is refused, and the destination keeps its page of -1.
  EXPECT_FALSE(bookmark_destination_from_view({0, 0, 400, 300, 1.5}, {0, 0, 0, 800}, 0, &d));
  EXPECT_EQ(d.page, -1);
  // The position is clamped to the page. The view starts at x 50, left of the page's 100, so left
  // becomes 0; its y 900 is 850 below the page's top at 50, beyond the height of 800, so top
  // becomes 800.
  ASSERT_TRUE(bookmark_destination_from_view({50, 900, 400, 300, 1.5}, page, 3, &d));
  EXPECT_EQ(d.left, 0);
  EXPECT_EQ(d.top, 800);
  EXPECT_EQ(d.mode, "XYZ");
  EXPECT_TRUE(d.has_zoom && d.zoom == 1.5 && d.has_left && d.has_top);
  const CanvasViewport view{100, 50, 600, 400, 1.0};
  double pct = -1;
  BookmarkDest fit;
  fit.mode = "Fit";
  // The smaller ratio decides: 600/600 is 1 and 400/800 is 0.5, hence 50 %.
  ASSERT_TRUE(bookmark_destination_zoom(fit, view, page, &pct));
  EXPECT_DOUBLE_EQ(pct, 50);
  fit.mode = "FitH";
  EXPECT_FALSE(bookmark_destination_zoom(fit, view, page, &pct));  // already 100 %
  // Mode names are case sensitive, so "fit" is not taken for "Fit", which would have given 50 %
  // here.
  fit.mode = "fit";
  EXPECT_FALSE(bookmark_destination_zoom(fit, view, page, &pct));
  fit.mode = "XYZ";
  EXPECT_FALSE(bookmark_destination_zoom(fit, view, page, &pct));
  fit.mode = "FitR";
  fit.has_rect = true;
  // Zoom is limited at both ends: a rectangle of 1 by 1 in a 600 by 400 view asks for 40000 % and
  // gets 6400, and the one of a million below asks for 0.04 % and gets 1.
  fit.rect[2] = 1;
  fit.rect[3] = 1;
  ASSERT_TRUE(bookmark_destination_zoom(fit, view, page, &pct));
  EXPECT_EQ(pct, 6400);
  fit.rect[2] = fit.rect[3] = 1e6;
  ASSERT_TRUE(bookmark_destination_zoom(fit, view, page, &pct));
  EXPECT_EQ(pct, 1);
  double dx = 0, dy = 0;
  BookmarkDest h;
  h.mode = "FitH";
  h.has_top = true;
  h.top = 100;
  // The view already sits at the page's top, so a target 100 further down needs the content moved
  // up by 100, which is a negative dy. FitH has no left, so dx stays 0.
  ASSERT_TRUE(bookmark_destination_scroll(h, view, page, &dx, &dy));
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, -100);
  BookmarkDest tiny;
  tiny.has_left = tiny.has_top = true;
  tiny.left = -0.4;
  tiny.top = 0.3;
  // Offsets of 0.4 and 0.3 are too small to scroll for. Once one axis is large enough, as 0.6 is
  // below, both are returned, including the 0.4 that would not have counted alone.
  EXPECT_FALSE(bookmark_destination_scroll(tiny, view, page, &dx, &dy));
  tiny.top = -0.6;
  ASSERT_TRUE(bookmark_destination_scroll(tiny, view, page, &dx, &dy));
  EXPECT_NEAR(dx, 0.4, 1e-9);
  EXPECT_NEAR(dy, 0.6, 1e-9);
  BookmarkDest r;
  r.mode = "FitR";
  EXPECT_FALSE(bookmark_destination_scroll(r, view, page, &dx, &dy));
  // Fit and FitB carry no position, yet the page they fit is brought whole into the view: its
  // centre to the view's (here half a page further down), whatever the view showed before.
  for (const char* mode : {"Fit", "FitB"}) {
    BookmarkDest whole;
    whole.mode = mode;
    // The page's centre is at y 850 and the view's at 450; the difference of 400 times the zoom of
    // 2 gives -800. Scroll amounts are therefore in zoomed units.
    ASSERT_TRUE(bookmark_destination_scroll(whole, {100, 50, 600, 800, 2.0}, {100, 450, 600, 800}, &dx, &dy)) << mode;
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, -800);
    EXPECT_FALSE(bookmark_destination_scroll(whole, {100, 450, 600, 800, 2.0}, {100, 450, 600, 800}, &dx, &dy));
  }
}

TEST_F(BookmarksViewTest, ExpansionFollowsTheUserAcrossReads) {
  view.reload(true);
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 2, 3, 5}));  // A open: its kids show
  view.run_command(21);  // Collapse All
  host.generation = 2;
  // The JSON still marks A as open, but its id is already known, so the user's collapse wins over
  // the flag.
  view.reload(false);
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 5}));
  // A bookmark seen for the first time with the open flag comes up expanded.
  host.json = R"({"roots":[{"id":1,"title":"A","kids":[{"id":2,"title":"B"}]},{"id":9,"title":"N","open":true,"kids":[{"id":10,"title":"K"}]}]})";
  host.generation = 3;
  view.reload(false);
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 9, 10}));
  // The summary counts all rows of the outline, including B, which is hidden under the collapsed
  // A. None of them has "ok", so all four go nowhere.
  EXPECT_EQ(bookmarks_summary(view.outline), "4 bookmarks — 4 go nowhere in this document.");
}

TEST_F(BookmarksViewTest, ALoopInTheOutlineIsVisitedOnce) {
  // Ids named twice (the reader cannot build a cycle, but it can repeat a subtree) show once.
  host.json = R"({"roots":[{"id":1,"title":"A","open":true,"kids":[{"id":2,"title":"B"},{"id":2,"title":"B"}]},{"id":1,"title":"A","open":true,"kids":[{"id":2,"title":"B"}]}]})";
  view.reload(true);
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(BookmarksViewTest, NewRenameDeleteAndMoves) {
  view.reload(true);
  view.run_command(1);  // nothing selected: last at the top level
  // Parent -1 stands for the top level, 5 is the last root to insert after, and p-1 shows a
  // destination without a page.
  EXPECT_EQ(host.calls.back(), "add Untitled -1 5 p-1");
  view.selected = 4;  // the child D
  host.json = kOutline;
  view.run_command(1);
  // With a child selected, the new bookmark becomes its next sibling: parent C, after D. C is
  // expanded as well, since the new row would otherwise stay hidden.
  EXPECT_EQ(host.calls.back(), "add Untitled 3 4 p-1");
  EXPECT_TRUE(view.expanded.count(3));
  // The new bookmark opens for renaming once the read finds it.
  host.json = std::string(kOutline).insert(std::string(kOutline).size() - 2, R"(,{"id":100,"title":"Untitled","ok":true,"page":0})");
  // The insertion above goes two characters before the end, just ahead of the closing brackets, so
  // bookmark 100 becomes the last root.
  host.generation = 5;
  view.pending_rename = 100;
  view.reload(true);
  EXPECT_EQ(view.editing, 100);
  EXPECT_TRUE(view.name_field.select_all);
  // The whole name is selected, so typing replaces "Untitled" instead of adding to it, and the
  // surrounding blanks do not reach the host.
  for (char ch : std::string("  Zeta\t")) view.name_field.on_char(std::uint32_t(ch), 128);
  view.commit_rename();
  EXPECT_EQ(host.calls.back(), "rename 100 Zeta");
  view.selected = 2;
  view.start_rename();
  view.name_field.text = "B";  // unchanged: no host call
  const std::size_t before = host.calls.size();
  view.commit_rename();
  EXPECT_EQ(host.calls.size(), before);
  // Moves: B is the first child of A, C the second.
  std::int64_t id, parent, after;
  view.selected = 2;
  // The directions are 0 up, 1 down, 2 into the previous sibling and 3 out to the parent's level.
  // B is a first child, so it can neither go up nor find a sibling to go into.
  EXPECT_FALSE(view.move_target(0, &id, &parent, &after));
  EXPECT_FALSE(view.move_target(2, &id, &parent, &after));
  view.selected = 3;
  ASSERT_TRUE(view.move_target(0, &id, &parent, &after));
  // An "after" of -1 means first among the siblings.
  EXPECT_EQ(after, -1);
  EXPECT_FALSE(view.move_target(1, &id, &parent, &after));
  view.selected = 5;
  ASSERT_TRUE(view.move_target(2, &id, &parent, &after));  // under A, after A's last child
  EXPECT_EQ(parent, 1);
  EXPECT_EQ(after, 3);
  view.selected = 1;
  EXPECT_FALSE(view.move_target(3, &id, &parent, &after));
  view.selected = 4;
  view.move_selected(3);
  // Moving out places D right after its former parent C, under A.
  EXPECT_EQ(host.calls.back(), "move 4 1 3");
  view.selected = 2;
  view.delete_selected();
  EXPECT_EQ(host.calls.back(), "delete 2");
  EXPECT_EQ(view.selected, -1);
}

TEST_F(BookmarksViewTest, ClicksTooltipsAndTheCurrentPage) {
  std::vector<int> went;
  ui_state().go_to_page = [&went](int p) { went.push_back(p); };
  int current = 5;
  // Captured by reference, so assigning to current later in the test changes the page the view
  // sees.
  ui_state().current_page = [&current] { return current; };
  view.reload(true);
  view.refresh_rows();
  EXPECT_EQ(view.hit_test(12, 10, nullptr), BookmarksView::kZoneNew);
  EXPECT_EQ(view.hit_test(40, 10, nullptr), BookmarksView::kZoneDelete);
  int row = -1;
  EXPECT_EQ(view.hit_test(10, row_y(0), &row), BookmarksView::kZoneDisclosure);
  view.mouse_down(10, row_y(0));  // toggles, neither selects nor navigates
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 5}));
  EXPECT_TRUE(went.empty());
  // A is collapsed by now, so visible row 1 is E. Its page is 1 counted from zero, which the
  // tooltip shows as page 2.
  view.mouse_down(120, row_y(1));
  EXPECT_EQ(view.selected, 5);
  EXPECT_EQ(went, (std::vector<int>{1}));
  EXPECT_EQ(view.tooltip(120, row_y(1)), "E — page 2");
  // Pages 0, 1, 4, 4 in outline order A, E, B, D: page 5 picks D, the later of the two.
  EXPECT_EQ(view.current_page_bookmark(), 4);
  current = -1;
  EXPECT_EQ(view.current_page_bookmark(), -1);
  // Expands everything, so the visible rows become A, B, C, D, E and the indexes below mean B for
  // 1 and C for 2.
  view.run_command(20);
  EXPECT_EQ(view.tooltip(120, row_y(2)), "this bookmark has no destination (/URI)");
  EXPECT_EQ(view.tooltip(120, row_y(1)), "B — page 5 (Fit)");
  set_ui_language("it");
  EXPECT_EQ(view.tooltip(120, row_y(1)), "B — pagina 5 (Fit)");
  set_ui_language("zh-Hans");
  EXPECT_EQ(view.tooltip(120, row_y(1)), "B — 第 5 页 (Fit)");
  set_ui_language("ja");
  EXPECT_EQ(view.tooltip(120, row_y(1)), "B — 5 ページ (Fit)");
  set_ui_language("en");
}

// The footer's summary is shown whole in every language at the palette's widths: on one line
// where it fits, else on two (the list gives up the room), never cut short.
TEST_F(BookmarksViewTest, TheFooterShowsTheWholeSummary) {
  const char* outlines[] = {
      R"({"roots":[{"id":1,"ok":true,"page":0}]})",
      R"({"roots":[{"id":1,"ok":true,"page":0},{"id":2},{"id":3},{"id":4,"ok":true,"page":1},{"id":5}]})",
      R"({"truncated":true,"roots":[{"id":1,"ok":true,"page":0},{"id":2,"ok":true,"page":1}]})",
  };
  for (const char* language : {"en", "de", "fr", "ru"}) {
    set_ui_language(language);
    for (const char* json : outlines) {
      host.json = json;
      view.reload(true);
      for (const double width : {250.0, 200.0}) {
        SCOPED_TRACE(std::string(language) + " " + json + " " + std::to_string(width));
        view.width = width;
        view.scale = 1;
        const std::string summary = bookmarks_summary(view.outline);
        const std::vector<std::string> lines = view.footer_lines();
        ASSERT_FALSE(lines.empty());
        ASSERT_LE(lines.size(), 2u);
        std::string joined;
        for (const std::string& l : lines) {
          EXPECT_LE(measure_text(l, 10, 1), width - 16) << l;
          // Joining the lines with single spaces must give back the summary, which proves no text
          // was lost in wrapping. This holds for the languages chosen here because they break
          // lines at spaces.
          joined += (joined.empty() ? "" : " ") + l;
        }
        EXPECT_EQ(joined, summary);
        // The one that was cut ("…in this docu…"): two lines at the palette's first width.
        if (std::string(language) == "en" && json == outlines[1] && width == 250) {
          EXPECT_EQ(lines.size(), 2u);
        }
        // What is left of the height of 300 after the 25 on top, the help text, the two separating
        // units and a footer of 23. A second footer line takes another 12 from the list.
        const double one_line = 300 - 25 - 1 - view.help_height() - 1 - 23;
        EXPECT_EQ(view.list_height(300), one_line - 12.0 * double(lines.size() - 1));
      }
    }
  }
  set_ui_language("en");
}

// Two documents at the same generation, as two freshly opened windows' are: the view reads the
// outline of the host in front, and what was chosen in the other stays out of it.
TEST_F(BookmarksViewTest, AnotherHostAtTheSameGenerationIsReadAfresh) {
  view.reload(false);
  ASSERT_EQ(ids().front(), 1);
  view.selected = 5;
  OutlineHost other;
  // Equal generations are the point: a view that compared only the number would keep showing the
  // first host's rows.
  other.generation = host.generation;
  other.json = R"({"present":true,"roots":[{"id":7,"title":"Other","ok":true,"page":2}]})";
  g_outline_host = &other;
  view.reload(false);
  EXPECT_EQ(ids(), std::vector<std::int64_t>{7});
  EXPECT_EQ(view.selected, -1);
  // The other host is a local that is gone before TearDown runs, so the pointer goes back to the
  // fixture's host.
  g_outline_host = &host;
  view.reload(false);
  EXPECT_EQ(ids().front(), 1);
}

// A refusal of the document is told on the screen, by its title and reason.
TEST_F(BookmarksViewTest, ARefusedDeleteShowsItsAlert) {
  struct Refusing : OutlineHost {
    bool delete_bookmark(const std::vector<std::int64_t>&) override { return false; }
  } refusing;
  refusing.json = kOutline;
  g_outline_host = &refusing;
  std::vector<std::string> alerts;
  set_palette_refusal_sink([&](const std::string& title, const std::string& message) { alerts.push_back(title + ": " + message); });
  view.reload(true);
  view.selected = 2;
  view.delete_selected();
  // The sink holds a reference to the local list of alerts, so it is removed before the ASSERT
  // below, which could leave the test early.
  set_palette_refusal_sink({});
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Bookmark cannot be deleted: The document refused the change.");
  EXPECT_EQ(view.selected, 2) << "the bookmark is still there and chosen";
}
