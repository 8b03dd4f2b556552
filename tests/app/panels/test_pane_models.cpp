// The pages pane, the find bar, the accessibility report and the input-method bridge without a
// display: pure rules as tables, the find bar and the pages menu on the in-memory element backend
// with the find controller behind a fake search, and the bridge's dump with fake text-edit hooks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "app/shell/dump_writer.h"
#include "app/shell/dumps.h"
#include "app/commands/core/find_controller.h"
#include "app/frame/elements_memory.h"
#include "app/frame/frame.h"
#include "app/frame/ime_client.h"
#include "app/palettes/pages_fake_host.h"
#include "app/palettes/pages_sidebar.h"
#include "app/palettes/thumbnail_worker.h"
#include "app/panels/panel_state.h"
#include "app/panels/panels.h"
#include "app/panels/panes.h"
#include "foundation/main_thread_queue.h"
#include "host/document_host.h"
#include "platform/gfx/surface.h"

using namespace velowinui;

namespace {

const std::string& ime_dump_file() {
  static const std::string path = [] {
    // One file per process: ctest runs this suite's tests side by side, each in a process.
    const auto dir = std::filesystem::temp_directory_path() / ("velo-panes-model-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string p = (dir / "ime.json").string();
    setenv("VELO_IME_DUMP", p.c_str(), 1);
    return p;
  }();
  return path;
}
// Before any refresh reads it (it is read once per process).
const bool g_ime_dump_set = !ime_dump_file().empty();

std::string read_text(const std::string& path) {
  finish_dump_writes();
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ImeRules, RangesNormaliseAgainstTheTextLength) {
  struct Case {
    int start, end;
    std::size_t length;
    int want_start, want_end;
  } cases[] = {
      {-1, -1, 3, 0, 3}, {5, 2, 3, 2, 3}, {7, 7, 4, 4, 4}, {-1, 2, 5, 0, 2},
      {1, -1, 5, 1, 5},  {-5, 9, 4, 0, 4}, {0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int a = c.start, b = c.end;
    ime_clamp_range(&a, &b, c.length);
    EXPECT_EQ(a, c.want_start) << c.start << "," << c.end << " of " << c.length;
    EXPECT_EQ(b, c.want_end) << c.start << "," << c.end << " of " << c.length;
  }
  EXPECT_EQ(ime_substring(u"abc", 5, 2), u"c");
  EXPECT_EQ(ime_substring(u"abc", -1, -1), u"abc");
}

TEST(ImeRules, PixelRectanglesRoundHalvesAwayAndKeepOnePixel) {
  const ImeRect r = ime_pixel_rect(10, 20, 1, 12, 0, 40, 1.5, 100, 200);
  EXPECT_EQ(r.x, 115);
  EXPECT_EQ(r.y, 290);
  EXPECT_EQ(r.w, 2);
  EXPECT_EQ(r.h, 18);
  const ImeRect thin = ime_pixel_rect(0, 0, 0.2, 0.1, 0, 0, 1, 0, 0);
  EXPECT_EQ(thin.w, 1);
  EXPECT_EQ(thin.h, 1);
  const ImeRect bad = ime_pixel_rect(std::nan(""), 0, 1, 1, 0, 0, 1, 5, 5);
  EXPECT_EQ(bad.x + bad.y + bad.w + bad.h, 0);
  const ImeRect no_scale = ime_pixel_rect(1, 1, 1, 1, 0, 0, 0, 5, 5);
  EXPECT_EQ(no_scale.x + no_scale.w, 0);
}

TEST(PagesRules, ClickSeriesCountByTimeAndDistance) {
  ClickSeries s;
  EXPECT_EQ(s.press(1000, 10, 10, 500, 2, 2), 1);
  EXPECT_EQ(s.press(1010, 12, 10, 500, 2, 2), 2);
  EXPECT_EQ(s.press(1020, 12, 11, 500, 2, 2), 3);
  EXPECT_EQ(s.press(1030, 20, 11, 500, 2, 2), 1);  // outside the rectangle
  EXPECT_EQ(s.press(1600, 20, 11, 500, 2, 2), 1);  // too late
}

TEST(PagesRules, WheelNotchesScrollLinesOfSixteenDips) {
  EXPECT_DOUBLE_EQ(pages_wheel_dips(120, 3), 48);
  EXPECT_DOUBLE_EQ(pages_wheel_dips(360, 3), 144);
  EXPECT_DOUBLE_EQ(pages_wheel_dips(120, 0), 16);
  EXPECT_DOUBLE_EQ(pages_wheel_dips(-120, 1), -16);
}

veloui::PageThumbnailStrip strip_of(int pages, int size, double scroll) {
  veloui::PageThumbnailStrip strip(true);
  for (int i = 0; i < pages; ++i) strip.items.push_back({i, 612, 792});
  strip.thumb_size = size;
  strip.scroll = scroll;
  strip.selection = {2};
  return strip;
}

TEST(PagesRules, SnapshotRowsAreTheVisibleCellsInScreenPixels) {
  // Medium rows: cell 117, pitch 123, top 10 + 123 i.
  const veloui::PageThumbnailStrip strip = strip_of(20, 1, 250);
  PagesGeometry g;
  g.has_panel = true;
  g.scale = 2;
  g.panel_x = 100;
  g.panel_y = 50;
  g.column_w = 260;
  g.height = 300;
  PagesSnapshot s;
  s.visible = true;
  fill_pages_snapshot(strip, g, &s);
  EXPECT_EQ(s.pages, 20);
  EXPECT_EQ(s.thumb_size, "medium");
  ASSERT_TRUE(s.selection);
  EXPECT_EQ(*s.selection, std::vector<int>{2});
  // Visible: top + 117 >= 250 - 117 and top - 117 <= 250 + 300 + 117: rows 1 to 6.
  ASSERT_EQ(s.rows_visible, 6);
  ASSERT_EQ(s.rows.size(), 6u);
  EXPECT_EQ(s.rows.front().index, 1);
  EXPECT_EQ(s.rows.back().index, 6);
  const PagesRow& r = s.rows[1];  // page 2: top 256
  EXPECT_EQ(r.x, 100);
  EXPECT_EQ(r.y, std::lround((256 - 250) * 2.0 + 50));
  EXPECT_EQ(r.w, 520);
  EXPECT_EQ(r.h, 234);
  EXPECT_EQ(r.ty - r.y, 4);  // the image 2 DIPs below the cell's top
  EXPECT_GT(s.thumb_w, 0);
  EXPECT_DOUBLE_EQ(s.thumb_h, veloui::page_thumbnail_height(1));
  // Hidden: no rows, the document still counted.
  PagesSnapshot hidden;
  fill_pages_snapshot(strip, g, &hidden);
  EXPECT_TRUE(hidden.rows.empty());
  EXPECT_EQ(hidden.pages, 20);
  EXPECT_EQ(hidden.rows_visible, 6);
  // Without a window: scale 1 and no rows.
  PagesSnapshot none;
  none.visible = true;
  fill_pages_snapshot(strip, PagesGeometry(), &none);
  EXPECT_DOUBLE_EQ(none.scale, 1.0);
  EXPECT_TRUE(none.rows.empty());
}

// Every page of a long document chosen: the snapshot the pane makes at each refresh holds the
// strip's own list, copying none of it, and the dump made from it off the window's thread still
// lists every page.
TEST(PagesRules, ASnapshotSharesALongSelectionWithTheStrip) {
  constexpr int kPages = 20000;
  veloui::PageThumbnailStrip strip = strip_of(kPages, 1, 0);
  strip.selection = veloui::PageSelection::range(0, kPages - 1);
  for (int refresh = 0; refresh < 3; ++refresh) {
    const std::uint64_t before = veloui::PageSelection::entries_touched();
    PagesSnapshot s;
    fill_pages_snapshot(strip, PagesGeometry(), &s);
    EXPECT_EQ(veloui::PageSelection::entries_touched(), before);
    ASSERT_TRUE(s.selection);
    EXPECT_EQ(s.selection.get(), &strip.selection.pages()) << "the selection was copied";
    const std::string dump = pages_dump_json(s);
    EXPECT_NE(dump.find("\"selection\":[0,1,2,"), std::string::npos);
    EXPECT_NE(dump.find(",19998,19999],"), std::string::npos);
  }
  // A change makes a list of its own; the snapshot taken before keeps the pages it was taken with.
  PagesSnapshot before;
  fill_pages_snapshot(strip, PagesGeometry(), &before);
  strip.selection.toggle(0);
  PagesSnapshot after;
  fill_pages_snapshot(strip, PagesGeometry(), &after);
  EXPECT_EQ(before.selection->size(), std::size_t(kPages));
  EXPECT_EQ(after.selection->size(), std::size_t(kPages - 1));
  EXPECT_EQ(after.selection->front(), 1);
  // None chosen: an empty list in the dump.
  strip.selection.clear();
  PagesSnapshot none;
  fill_pages_snapshot(strip, PagesGeometry(), &none);
  EXPECT_NE(pages_dump_json(none).find("\"selection\":[],"), std::string::npos);
}

namespace {

// Counts what the snapshot asks the host about each row: its page's size and its identity.
class QueriedRowsHost : public navtest::PagesFakeHost {
 public:
  using PagesFakeHost::PagesFakeHost;
  PageSize page_layout(int page) override {
    ++queries;
    return PagesFakeHost::page_layout(page);
  }
  std::int64_t page_identity(int position) override {
    ++queries;
    return PagesFakeHost::page_identity(position);
  }
  std::atomic<int> queries{0};
};

QueriedRowsHost* g_queried_host = nullptr;

// Waits until the thumbnail worker has nothing queued or drawing; the minute only turns a hang
// into a failure.
bool thumbnails_settled() {
  veloui::PageThumbnailWorker* w = veloui::page_thumbnails();
  if (!w) return true;
  std::unique_lock lock(w->mutex);
  return w->idle.wait_for(lock, std::chrono::seconds(60),
                          [w] { return w->queue.empty() && w->pending.empty() && !w->busy; });
}

std::size_t thumbnails_cached() {
  veloui::PageThumbnailWorker* w = veloui::page_thumbnails();
  if (!w) return 0;
  std::lock_guard lock(w->mutex);
  return w->cache.size();
}

}  // namespace

// The pages dump is written at every refresh of the pane, after every edit. On a long book it
// asks the host about the rows near the view and the thumbnails kept, not about every page,
// and still counts as a walk over every row does (the referee), through edits, scrolls and a
// change of size.
TEST(PagesRules, ASnapshotOfALongBookAsksAboutTheRowsNearTheViewAlone) {
  constexpr int kPages = 1400;
  auto owned = std::make_unique<QueriedRowsHost>(kPages);
  QueriedRowsHost* host = owned.get();
  g_queried_host = host;
  veloui::set_document_host_provider([] { return static_cast<veloui::DocumentHost*>(g_queried_host); });
  for (int i = 0; i < kPages; i += 9) host->pages[std::size_t(i)] = veloui::DocumentHost::PageSize{842, 595, 0, true};
  veloui::PageThumbnailStrip strip(true);
  strip.thumb_size = veloui::kThumbXLarge;
  const double width = 260, height = 700;
  auto surface = gfx::RasterSurface::make(int(width), int(height));
  ASSERT_TRUE(surface);
  PagesGeometry g;
  g.has_panel = true;
  g.scale = 1;
  g.column_w = width;
  g.height = height;
  const auto drawn_and_made = [&] {
    // The rows in view, then once they are made the drawn ones beyond them.
    for (int pass = 0; pass < 2; ++pass) {
      strip.draw(surface->canvas(), 1.0, false, width, height);
      if (!thumbnails_settled()) return false;
    }
    return true;
  };
  struct Step {
    const char* what;
    bool made;  // the rows drawn have their thumbnails
    std::function<bool()> take;
  };
  const Step steps[] = {
      {"opened, rows in view drawn", true, [&] { return drawn_and_made(); }},
      {"an edit, before the rows are checked again", false,
       [&] {
         host->pages[1].rotation = 90;
         host->pages[2] = veloui::DocumentHost::PageSize{400, 300, 0, true};
         ++host->generation;
         strip.refresh();
         return true;
       }},
      {"the edit's rows drawn again", true, [&] { return drawn_and_made(); }},
      {"scrolled to the middle", true,
       [&] {
         strip.scroll = strip.content_height() / 2;
         return drawn_and_made();
       }},
      {"scrolled to the end", true,
       [&] {
         strip.scroll = strip.content_height();
         return drawn_and_made();
       }},
      {"small thumbnails", true,
       [&] {
         strip.thumb_size = veloui::kThumbSmall;
         return drawn_and_made();
       }},
      {"an edit of a page in view", true,
       [&] {
         host->pages[std::size_t(kPages - 2)].rotation = 180;
         ++host->generation;
         strip.refresh();
         return drawn_and_made();
       }},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(step.take()) << step.what;
    host->queries = 0;
    PagesSnapshot s;
    s.visible = true;
    fill_pages_snapshot(strip, g, &s);
    const int queries = host->queries.load();
    // The referee: every row asked, as the pane's rule reads.
    int ready = 0, visible = 0, ready_visible = 0;
    std::vector<int> rows;
    for (int i = 0; i < kPages; ++i) {
      const bool made = strip.thumbnail_ready(i);
      ready += made;
      double top = 0, cell = 0;
      ASSERT_TRUE(strip.row_geometry(i, &top, &cell));
      if (!(top + cell >= strip.scroll - cell && top - cell <= strip.scroll + height + cell)) continue;
      ++visible;
      ready_visible += made;
      rows.push_back(i);
    }
    std::vector<int> dumped;
    for (const PagesRow& r : s.rows) dumped.push_back(r.index);
    EXPECT_EQ(s.thumbs_ready, ready) << step.what;
    EXPECT_EQ(s.rows_visible, visible) << step.what;
    EXPECT_EQ(s.thumbs_visible, ready_visible) << step.what;
    EXPECT_EQ(dumped, rows) << step.what;
    EXPECT_GT(visible, 0) << step.what;
    EXPECT_EQ(ready > 0, step.made) << step.what;
    // Each row near the view and each thumbnail kept is asked about at most twice (its size and
    // its identity); the cache keeps a few screens, far fewer than the book's pages.
    const int kept = int(thumbnails_cached());
    EXPECT_LE(queries, 2 * (visible + kept)) << step.what;
    EXPECT_LT(visible + kept, kPages / 10) << step.what;
  }
  veloui::page_thumbnails_shutdown();
  veloui::page_thumbnails_restart();
  veloui::set_document_host_provider(nullptr);
}

WidgetNode node(const char* kind, const char* id, const char* name, bool tab = false, int index = 2147483647) {
  WidgetNode n;
  n.kind = kind;
  n.id = id;
  n.name = name;
  n.tab_stop = tab;
  n.tab_index = index;
  return n;
}

TEST(A11yRules, ClassesLabelsMenusVisibilityAndTabOrder) {
  for (const char* k : {"menubaritem", "togglemenuitem", "radiomenuitem", "submenu", "menuitem", "selectorbaritem",
                        "appbartoggle", "appbarbutton", "hyperlink", "toggleswitch", "checkbox", "radiobutton",
                        "combobox", "slider", "textbox", "button", "swapchainpanel"})
    EXPECT_TRUE(a11y_interactive(k)) << k;
  for (const char* k : {"separator", "textblock", "other"}) EXPECT_FALSE(a11y_interactive(k)) << k;

  WidgetTree t;
  t.has_root = true;
  WidgetNode& root = t.root;
  WidgetNode bar = node("other", "Menus", "");
  WidgetNode file = node("menubaritem", "", "", true, 10);
  file.text = "File";
  file.menu = true;
  WidgetNode open = node("menuitem", "", "", true, 5);
  open.text = "Open…";
  WidgetNode sub = node("submenu", "", "Recent");
  sub.menu = true;
  sub.children.push_back(node("togglemenuitem", "", "Pinned", true, 0));
  file.children = {open, node("separator", "", ""), sub};
  bar.children.push_back(file);
  root.children.push_back(bar);
  WidgetNode hidden = node("other", "Hidden", "");
  hidden.visible = false;
  hidden.children.push_back(node("button", "Inside", "Inside", true, 0));
  root.children.push_back(hidden);
  WidgetNode icon_button = node("button", "", "", true, 50);
  icon_button.text = "";
  root.children.push_back(icon_button);
  root.children.push_back(node("textbox", "FindField", "Find", true, 50));
  WidgetNode live = node("textblock", "FindCount", "Find results");
  live.live = 1;
  root.children.push_back(live);
  root.children.push_back(node("textblock", "Quiet", "Quiet"));
  WidgetNode disabled = node("button", "Off", "Off", true, -1);
  disabled.enabled = false;
  root.children.push_back(disabled);
  root.children.push_back(node("button", "Early", "Early", true, -1));
  root.children.push_back(node("swapchainpanel", "PagesColumn", "Pages", true, 60));
  t.has_first = true;
  t.first_id = "Early";
  t.first_name = "Early";

  const A11yReport r = a11y_report_of(t);
  std::vector<std::string> classes, names;
  for (const A11yRow& row : r.rows) classes.push_back(row.klass), names.push_back(row.name);
  EXPECT_EQ(classes, (std::vector<std::string>{"menubaritem", "menuitem", "submenu", "togglemenuitem", "button",
                                               "button", "textbox", "textblock", "button", "button", "swapchainpanel"}));
  EXPECT_EQ(names, (std::vector<std::string>{"File", "Open…", "Recent", "Pinned", "Inside", "", "Find",
                                             "Find results", "Off", "Early", "Pages"}));
  EXPECT_TRUE(r.rows[0].tab_stop);   // the menu bar item itself
  EXPECT_FALSE(r.rows[1].tab_stop);  // entries of its menu never
  EXPECT_FALSE(r.rows[3].tab_stop);
  EXPECT_FALSE(r.rows[4].visible);   // inside a hidden parent
  EXPECT_EQ(r.rows[7].live, 1);
  // Ascending index, ties in walk order; the disabled and hidden rows stay out.
  EXPECT_EQ(r.tab, (std::vector<std::string>{"Early", "File", "", "FindField", "PagesColumn"}));
  EXPECT_TRUE(r.first_matches);
  EXPECT_EQ(r.first, "Early");

  WidgetTree empty;
  const A11yReport none = a11y_report_of(empty);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_FALSE(none.first_matches);
}

constexpr WindowId kPaneWindow = 9;

class PaneElements : public ::testing::Test {
 protected:
  MemoryElements* m = nullptr;
  Element root = 0, row = 0, canvas = 0;
  int find_dumps = 0;

  void SetUp() override {
    auto backend = std::make_unique<MemoryElements>();
    m = backend.get();
    set_element_backend(std::move(backend));
    set_panel_test_window(kPaneWindow);
    root = m->add_part(kPaneWindow, "FindRoot", ElementKind::panel);
    row = m->add_part(kPaneWindow, "FindRow", ElementKind::panel);
    canvas = m->add_part(kPaneWindow, "Canvas", ElementKind::other);
    m->set_flag(root, Prop::visible, false);
    shell_hooks() = ShellHooks();
    shell_hooks().write_find_dump = [this] { ++find_dumps; };
    veloui::find_reset_for_testing();
  }
  void TearDown() override {
    veloui::find_reset_for_testing();
    shell_hooks() = ShellHooks();
    set_panel_test_window(kNoWindow);
    set_element_backend(nullptr);
  }
  Element child(Element parent, const std::string& id) {
    for (Element e : m->children(parent))
      if (m->get_string(e, Prop::automation_id) == id) return e;
    return kNoElement;
  }
  // Runs what the search thread handed back, as the event loop would.
  void settle() {
    for (int i = 0; i < 200 && !veloui::find_has_hits() && veloui::find_status() == veloui::kFindSearching; ++i) {
      veloui::main_thread_queue().drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    veloui::main_thread_queue().drain();
  }
};

TEST_F(PaneElements, TheFindBarFollowsTheControllerAndItsKeys) {
  veloui::find_set_function([](const std::string& q) {
    std::vector<veloui::FindHit> hits;
    if (q == "abc")
      for (int p : {0, 2, 5}) hits.push_back(veloui::FindHit{p, 0, 3});
    return hits;
  });
  build_find_bar(kPaneWindow);
  const Element field = child(row, "FindField"), count = child(row, "FindCount");
  const Element prev = child(row, "FindPrevious"), next = child(row, "FindNext"), close = child(row, "FindClose");
  ASSERT_TRUE(field && count && prev && next && close);
  EXPECT_EQ(m->get_number(field, Prop::tab_index), 50);
  EXPECT_EQ(m->get_string(prev, Prop::name), "Find Previous (Ctrl+Shift+G)");
  EXPECT_EQ(m->get_string(close, Prop::tooltip), "Close Find");
  EXPECT_TRUE(m->get_flag(count, Prop::live_polite));
  EXPECT_FALSE(m->get_flag(next, Prop::enabled));  // empty query
  EXPECT_FALSE(find_snapshot().open);

  veloui::find_open();
  EXPECT_TRUE(m->get_flag(root, Prop::visible));
  EXPECT_EQ(m->focused(), field);
  EXPECT_TRUE(find_field_focused());
  m->type_text(field, "abc");
  EXPECT_EQ(veloui::find_query(), "abc");
  EXPECT_TRUE(m->get_flag(next, Prop::enabled));
  // The refresh writes the field back without a second query change.
  const int writes = m->writes_of(Prop::text);
  find_refresh();
  EXPECT_EQ(m->writes_of(Prop::text), writes);

  EXPECT_TRUE(m->fire(field, ElementEvent::key, VK_RETURN));  // starts the search
  settle();
  ASSERT_EQ(veloui::find_hit_count(), 3);
  const int first = veloui::find_current_index();
  m->fire(field, ElementEvent::key, VK_RETURN);
  EXPECT_EQ(veloui::find_current_index(), first % 3 + 1);
  FindSnapshot s = find_snapshot();
  EXPECT_TRUE(s.open);
  EXPECT_EQ(s.query, "abc");
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(s.status_text, veloui::find_status_text());
  EXPECT_EQ(std::uint32_t(m->get_number(count, Prop::foreground)), find_status_color(veloui::kFindFound));
  m->click(prev);
  EXPECT_EQ(veloui::find_current_index(), first);
  EXPECT_EQ(m->focused(), field);  // a click keeps the caret in the field

  m->type_text(field, "zzz");
  m->fire(field, ElementEvent::key, VK_RETURN);
  settle();
  EXPECT_EQ(veloui::find_status(), veloui::kFindNotFound);
  EXPECT_EQ(std::uint32_t(m->get_number(count, Prop::foreground)), 0xFFB77400u);

  EXPECT_FALSE(m->fire(field, ElementEvent::key, 'A'));
  EXPECT_TRUE(m->fire(field, ElementEvent::key, VK_ESCAPE));
  EXPECT_FALSE(m->get_flag(root, Prop::visible));
  EXPECT_EQ(m->focused(), canvas);
  EXPECT_EQ(m->get_string(field, Prop::text), "");
  EXPECT_FALSE(find_field_focused());
  EXPECT_TRUE(find_screen_rect().empty());
  EXPECT_GT(find_dumps, 0);
}

TEST_F(PaneElements, ThePagesMenuHasOneSizeGroupTogglesAndIcons) {
  veloui::pages_sidebar::view().thumb_size = veloui::kThumbLarge;
  show_pages_menu(10, 20);
  const Element menu = pages_menu();
  ASSERT_TRUE(menu);
  EXPECT_TRUE(m->flyout_open(menu));
  std::vector<Element> radios;
  Element facing = 0, duplicate = 0, extract = 0;
  int separators = 0;
  for (Element e : m->children(menu)) {
    const std::string label = m->get_string(e, Prop::text);
    if (m->kind(e) == ElementKind::flyout_separator) ++separators;
    if (m->kind(e) == ElementKind::flyout_radio) radios.push_back(e);
    if (label == "Facing Pages") facing = e;
    if (label == "Duplicate Current Page") duplicate = e;
    if (label == "Extract Pages…") extract = e;
  }
  EXPECT_EQ(separators, 4);
  ASSERT_EQ(radios.size(), 4u);
  for (std::size_t i = 0; i < radios.size(); ++i) {
    EXPECT_EQ(m->get_string(radios[i], Prop::group_name), "PagesThumbSize");
    EXPECT_EQ(m->get_flag(radios[i], Prop::checked), i == 2);
  }
  ASSERT_TRUE(facing && duplicate && extract);
  EXPECT_EQ(m->kind(facing), ElementKind::flyout_toggle);
  EXPECT_FALSE(m->get_flag(facing, Prop::checked));
  EXPECT_EQ(m->get_string(duplicate, Prop::icon_glyph), "");
  EXPECT_EQ(m->get_string(extract, Prop::icon_glyph), command_glyph("x_layout_extract_pages"));
  EXPECT_FALSE(m->get_flag(duplicate, Prop::enabled));  // no document
  // Choosing a size re-renders and keeps the group to one mark.
  m->click(radios[0]);
  EXPECT_EQ(veloui::pages_sidebar::view().thumb_size, veloui::kThumbSmall);
  veloui::main_thread_queue().drain();
  veloui::pages_sidebar::view().thumb_size = veloui::kThumbMedium;
}

class ImeBridge : public ::testing::Test {
 protected:
  bool active = false, refuse = false;
  std::u16string text;
  int sel_start = 0, sel_end = 0;
  std::vector<std::u16string> inserted;
  std::vector<std::string> dumps;  // the dump as the insertion writes it (the shell refreshes it there)

  void SetUp() override {
    ime_reset_for_testing();
    unsetenv("VELO_IME");
    ShellHooks& h = shell_hooks();
    h = ShellHooks();
    h.text_editing_active = [this] { return active; };
    h.editing_text = [this] { return text; };
    h.editing_selection = [this](int* a, int* b) {
      *a = sel_start;
      *b = sel_end;
    };
    h.insert_editing_text = [this](int a, int b, const std::u16string& t) {
      if (!active || refuse) return false;
      text = text.substr(0, std::size_t(a)) + t + text.substr(std::size_t(b));
      sel_start = sel_end = a + int(t.size());
      inserted.push_back(t);
      dumps.push_back(ime_dump_json());
      return true;
    };
  }
  void TearDown() override {
    ime_reset_for_testing();
    unsetenv("VELO_IME");
    shell_hooks() = ShellHooks();
  }
};

TEST_F(ImeBridge, InstallsOnceWithTheHooksAndCountsCommits) {
  ime_refresh();  // before any wiring
  EXPECT_NE(read_text(ime_dump_file()).find("\"tried\":false,\"available\":false"), std::string::npos);
  wire_ime();
  ASSERT_TRUE(ime_state().available);
  EXPECT_TRUE(ime_client_installed());
  EXPECT_FALSE(ime_commit(0, 0, u"x"));  // no text edit
  EXPECT_EQ(ime_state().updates, 0);
  active = true;
  EXPECT_TRUE(ime_commit(0, 0, u"\u00e9"));
  EXPECT_TRUE(ime_commit(1, 1, u"\U0001D11E"));
  EXPECT_EQ(ime_state().updates, 2);
  EXPECT_EQ(text.size(), 3u);
  // The dump written with each insertion already counts it.
  ASSERT_EQ(dumps.size(), 2u);
  EXPECT_NE(dumps[0].find("\"updates\":1,"), std::string::npos) << dumps[0];
  EXPECT_NE(dumps[1].find("\"updates\":2,"), std::string::npos) << dumps[1];
  // An insertion the text box refuses is not counted.
  refuse = true;
  EXPECT_FALSE(ime_commit(3, 3, u"x"));
  EXPECT_EQ(ime_state().updates, 2);
  refuse = false;
  ime_set_composing(true);
  EXPECT_TRUE(ime_composing());
  ime_focus_removed();
  EXPECT_FALSE(ime_composing());
  ime_refresh();
  const std::string dump = read_text(ime_dump_file());
  EXPECT_NE(dump.find("\"updates\":2"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"session\":true"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"text_u16\":3,\"sel_start\":3,\"sel_end\":3"), std::string::npos) << dump;
  // Once a text edit was seen, refreshes without one leave the file alone.
  active = false;
  ime_refresh();
  EXPECT_EQ(read_text(ime_dump_file()), dump);
  // A later wiring never retries.
  ime_state().why = "x";
  wire_ime();
  EXPECT_EQ(ime_state().why, "x");
}

TEST_F(ImeBridge, RefusalsAndTheDumpsEscaping) {
  setenv("VELO_IME", "0", 1);
  wire_ime();
  EXPECT_TRUE(ime_state().tried);
  EXPECT_FALSE(ime_state().available);
  EXPECT_EQ(ime_state().why, "spento da VELO_IME=0");
  EXPECT_FALSE(ime_client_installed());
  ime_state().why = "a\tb\r\nc \"q\" l'x \\";
  const std::string j = ime_dump_json();
  EXPECT_NE(j.find("\"why\":\"a b  c \\\"q\\\" l'x \\\\\""), std::string::npos) << j;
  EXPECT_EQ(j.find('\n'), std::string::npos);

  ime_reset_for_testing();
  setenv("VELO_IME", "00000000", 1);  // eight characters: as if unset
  wire_ime();
  EXPECT_TRUE(ime_state().available);

  ime_reset_for_testing();
  shell_hooks().insert_editing_text = nullptr;
  wire_ime();
  EXPECT_FALSE(ime_state().available);
  EXPECT_NE(ime_state().why.find("i ganci dell'IME non ci sono"), std::string::npos);
}

}  // namespace
