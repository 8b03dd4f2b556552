// The header and the status bar on the in-memory element backend: a fake shell behind the hooks
// and a fake status-bar host, the window's named parts laid out as the frame lays them out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "app/frame/elements_memory.h"
#include "app/frame/frame.h"
#include "app/frame/theme.h"
#include "app/panels/panel_state.h"
#include "app/panels/panels.h"
#include "app/shell/window_state.h"

using namespace velowinui;

namespace {

// The parts are added under this id and the panels are pointed at it, so SetUp has to use the same
// one in both places for the panels to find their parts.
constexpr WindowId kWindow = 7;

// The settings store writes the remembered tools: into a folder of the test's own.
const bool g_settings_folder = [] {
  // A folder per process: ctest runs the suite's tests side by side, each in a process of its own.
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("velo-panels-model-" + std::to_string(::getpid()))).string();
  // This runs in the initializer of a namespace-scope constant, before gtest's main starts a test,
  // so the variables are in place by the time a test body runs. The 1 passed to setenv overwrites
  // a value inherited from the environment.
  std::filesystem::create_directories(dir);
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  return true;
}();

// The document as the status bar sees it. The record's functions read these fields at the moment
// they are called, so a test changes a field and then refreshes. They hold this object's address:
// the fake has to stay where it is for as long as the record is used.
struct FakeHost {
  double zoom = 100;
  // current counts from 0, while the page field shows it from 1: current 2 reads "3".
  int pages = 12, current = 0;
  std::string size = "612 x 792 pt", tool = "Annotation Select", canvas = "1200 x 800 px";
  int undo = 0, fonts = 0, signatures = 0;
  std::string state, message, signatures_json = "{}", fonts_json = "{}";
  // Separate from state: a report can be pending while state still holds the verdict of the last
  // one.
  bool signatures_pending = false;
  std::vector<veloui::SignatureVerdictRow> rows;
  // The pages asked for, from 0, in order. An empty list means no move was requested, which
  // differs from a move to the page already shown.
  std::vector<int> went;
  std::vector<double> zooms;
  int fits = 0;
  std::function<void()> on_count;  // runs inside page_count (re-entrancy)
  veloui::StatusBarHost record() {
    veloui::StatusBarHost h;
    h.zoom_percent = [this] { return zoom; };
    // Records the request and applies it, so the next read of zoom_percent gives the new value, as
    // it would after a real zoom change.
    h.set_zoom_percent = [this](double z) { zooms.push_back(z), zoom = z; };
    h.zoom_to_fit = [this] { ++fits; };
    // The callback runs before the count is returned, that is, while the caller is still in the
    // middle of its refresh.
    h.page_count = [this] {
      if (on_count) on_count();
      return pages;
    };
    h.current_page = [this] { return current; };
    h.go_to_page = [this](int p) { went.push_back(p), current = p; };
    h.current_page_size = [this] { return size; };
    h.tool_label = [this] { return tool; };
    h.canvas_size_text = [this] { return canvas; };
    h.undo_depth = [this] { return undo; };
    h.substituted_font_count = [this] { return fonts; };
    h.signature_count = [this] { return signatures; };
    h.signature_state = [this] { return state; };
    h.signature_message = [this] { return message; };
    h.signatures_json = [this] { return signatures_json; };
    h.signature_rows = [this] { return rows; };
    h.substituted_fonts_json = [this] { return fonts_json; };
    h.signatures_pending = [this] { return signatures_pending; };
    return h;
  }
};

// Each test gets a fresh element tree, hooks that write into these fields, and a status-bar host
// over the fake. A test sets the shell's state here, calls a build or refresh function, and then
// reads the elements or the recorded calls. Changing a field does nothing to the elements until a
// refresh or an event makes the panels read it.
class Panels : public ::testing::Test {
 protected:
  // Not owned: the backend was handed to set_element_backend, and this pointer is good until
  // TearDown replaces it.
  MemoryElements* m = nullptr;
  FakeHost fake;
  // The hook returns this object's address, not a copy, so a test can empty one of its members and
  // the panels meet that at their next call.
  veloui::StatusBarHost host;
  // The shell
  int tab = 0;
  std::vector<int> selected_tabs;
  std::vector<std::string> commands, tools_selected;
  // Holds command ids and tool ids together: command_enabled and tool_known both look here, so one
  // set disables entries of either kind.
  std::set<std::string> disabled;
  std::string current_tool = "tool_pdf_annot_select";
  bool organizing = false;
  std::string organize_text = "3 pages";
  // Indices of the organize commands, 0 to 5, the same numbers as in the "organize:N" tags.
  std::set<int> organize_disabled;
  std::vector<int> organize_runs;
  int status_dumps = 0;
  std::vector<std::string> tools_at_select;  // the row's tags when hook 38 ran

  Element parts[32] = {};
  // Looked up with operator[], so a name that SetUp did not add gives a value-initialized Element
  // and no error. Spell the names as SetUp does.
  std::map<std::string, Element> named;

  // The order matters: the backend has to exist before the parts are added to it, and the parts
  // and hooks have to be in place before a test calls a build function. Nothing is built here, so
  // a test can still set the shell's tab or the disabled ids first.
  void SetUp() override {
    auto backend = std::make_unique<MemoryElements>();
    // Taken before the move, since the unique_ptr is empty afterwards.
    m = backend.get();
    set_element_backend(std::move(backend));
    set_panel_test_window(kWindow);
    install_panels();
    load_accent_colors(false);
    // Adds a part under its name and remembers the handle under the same name for P().
    auto add = [&](const char* name, ElementKind k) { return named[name] = m->add_part(kWindow, name, k); };
    add("Root", ElementKind::panel);
    const Element title = add("TitleBarRoot", ElementKind::panel);
    add("Menus", ElementKind::other);
    // Sections and Views have a slot in each of the two rows. Folding moves the element from its
    // title slot to its tools slot, so both slots must exist even though the tools ones start
    // empty.
    const Element st = add("SectionsSlotTitle", ElementKind::slot);
    add("SectionsSlotTools", ElementKind::slot);
    const Element vt = add("ViewsSlotTitle", ElementKind::slot);
    add("ViewsSlotTools", ElementKind::slot);
    const Element sections = add("Sections", ElementKind::selector);
    const Element views = add("Views", ElementKind::panel);
    // The three buttons are named parts and also children of Views, so they can be reached by name
    // and move along with Views when it folds.
    for (const char* b : {"BtnPages", "BtnOrganize", "BtnFind"}) m->append(views, add(b, ElementKind::button));
    m->set_slot_child(st, sections);
    m->set_slot_child(vt, views);
    add("WindowTitle", ElementKind::text);
    add("Tools", ElementKind::command_bar);
    const Element org = add("OrganizeCmds", ElementKind::command_bar);
    // Outside organize mode the bar is hidden; the refresh shows it when the shell reports that
    // mode.
    m->set_flag(org, Prop::visible, false);
    add("HeaderRow", ElementKind::panel);
    add("StatusRow", ElementKind::panel);
    add("StatusRoot", ElementKind::panel);
    add("Canvas", ElementKind::other);
    (void)title;

    host = fake.record();
    ShellHooks& h = shell_hooks();
    // The hooks are one shared object. Assigning a new one first empties the members that are not
    // set below, so nothing from an earlier test remains.
    h = ShellHooks();
    h.status_bar_host = [this] { return &host; };
    h.write_status_dump = [this] { ++status_dumps; };
    h.current_actionbar_tab = [this] { return tab; };
    // Copies the row's tags at the moment of the call. Reading them after the selection has
    // finished could not tell whether the row was rebuilt before or after the shell was told.
    h.select_actionbar_tab_hook = [this](int t) {
      selected_tabs.push_back(t);
      tab = t;
      tools_at_select.clear();
      for (Element e : m->children(named["Tools"])) tools_at_select.push_back(m->get_string(e, Prop::tag));
    };
    h.run_command = [this](const std::string& c) { commands.push_back(c); };
    h.command_enabled = [this](const std::string& c) { return !disabled.count(c); };
    h.tool_known = [this](const std::string& t) { return !disabled.count(t); };
    h.select_tool = [this](const std::string& t) {
      tools_selected.push_back(t);
      current_tool = t;
    };
    h.current_tool_id = [this] { return current_tool; };
    h.organize_active = [this] { return organizing; };
    h.organize_selection_text = [this] { return organize_text; };
    h.organize_command_enabled = [this](int i) { return !organize_disabled.count(i); };
    // Command 5 is Done, and the fake shell leaves organize mode on it. The bar itself changes at
    // the next refresh, which the test has to call.
    h.run_organize_command = [this](int i) {
      organize_runs.push_back(i);
      if (i == 5) organizing = false;
    };
  }
  // The hooks go first, since they hold the address of this fixture, which gtest destroys after
  // the test. The window is let go before its backend is taken away.
  void TearDown() override {
    shell_hooks() = ShellHooks();
    set_panel_test_window(kNoWindow);
    set_element_backend(nullptr);
  }

  Element P(const char* name) { return named[name]; }
  // Dereferences what active_panels returns, so it needs the window that SetUp has set.
  PanelWindow& W() { return *active_panels(); }
  // The tags in display order, separators included, so a comparison checks the grouping along with
  // the entries.
  std::vector<std::string> tags(Element bar) {
    std::vector<std::string> out;
    for (Element e : m->children(bar)) out.push_back(m->get_string(e, Prop::tag));
    return out;
  }
  // Gives the first entry of the tool row with this exact tag, or kNoElement. The separators share
  // one tag, so this is for tools, commands and the stamp menu.
  Element tool_button(const std::string& tag) {
    for (Element e : m->children(P("Tools")))
      if (m->get_string(e, Prop::tag) == tag) return e;
    return kNoElement;
  }
  // build_sections takes the section from the shell's tab, and build_chrome_tools fills the row
  // for that section, so the sections come first. The layout is wired once the parts have their
  // contents, and the refresh then brings enabled, checked and tooltip states up to date.
  void build_header() {
    build_view_buttons();
    build_sections();
    build_chrome_tools();
    wire_header_layout();
    refresh_header();
  }
  // Counts the log's entries with this name. The fixture does not clear the log, so tests take the
  // count before and after a step and compare the two.
  int breadcrumbs_named(const std::string& what) {
    int n = 0;
    for (const std::string& b : velowinui::breadcrumbs()) n += b == what;
    return n;
  }
};

// -- Pure rules

TEST(PanelRules, TheFoldPassWithItsNumbers) {
  // The widths are those of the row, the menus, the sections and the views. Available is W - 12 -
  // inset / scale: 1000 - 12 - 138 = 850. Full is M + 32 + S + V = 842, and it needs 8 to spare,
  // so 850 just fits. Without the views the base is 596, which needs 604. The title wants 120
  // beyond full, thus 962, and is shown at level 0 alone.
  struct Case {
    double W, M, S, V, inset, scale;
    bool organize;
    int level;
    bool title;
  };
  // The organize case traced: 615 - 12 = 603 is available, full is 200 + 32 + 246 = 478, and both
  // 478 + 8 and 478 + 120 fit, so nothing folds and the title stays. With the sections counted,
  // the same width folds to level 2.
  const Case cases[] = {
      {1000, 200, 364, 246, 138, 1.0, false, 0, false},   // available 850, full 842
      {1000, 200, 364, 246, 138, 1.5, false, 0, false},   // the inset counts 92
      {1066, 200, 364, 246, 138, 1.5, false, 0, true},    // available 962 = full + 120
      {1065, 200, 364, 246, 138, 1.5, false, 0, false},
      {849, 200, 364, 246, 0, 1.0, false, 1, false},      // 837 < 850: views move
      {620, 200, 364, 246, 0, 1.0, false, 1, false},      // available 608 >= base 596 + 8
      {615, 200, 364, 246, 0, 1.0, false, 2, false},      // 603: the sections move too
      {615, 200, 364, 246, 0, 1.0, true, 0, true},        // organize: the sections count 0
      {1000, 200, 364, 246, 138, 0.25, false, 1, false},  // 0.25 is taken as 0.5: inset 276
  };
  // The compact sections' width: the row keeps its buttons when they fit, and its title with 120 to spare.
  struct Compact {
    double W, S, compact;
    bool organize;
    int level;
    bool compact_sections, title;
  };
  // With compact sections the row asks for 728 + 8 = 736. At 720 only 708 is available, so
  // compacting cannot save the row: the views move instead, and the sections keep their labels
  // because 708 still covers 604.
  for (const Compact& c : {Compact{849, 364, 250, false, 0, true, false},   // 837 >= 200+32+250+246+8
                           Compact{861, 364, 250, false, 0, true, true},    // 849 < 842 + 8; 849 - 728 >= 120
                           Compact{849, 364, 0, false, 1, false, false},    // not known: the views fold
                           Compact{720, 364, 250, false, 1, false, false},  // too narrow even so
                           Compact{1200, 364, 250, false, 0, false, true},  // the labels fit
                           Compact{615, 364, 250, true, 0, false, true}}) {
    const HeaderFold f = header_fold_for(c.W, 200, c.S, 246, 0, 1.0, c.organize, c.compact);
    SCOPED_TRACE(c.W);
    EXPECT_EQ(f.level, c.level);
    EXPECT_EQ(f.compact_sections, c.compact_sections);
    EXPECT_EQ(f.title, c.title);
  }
  // The chosen section, here the third, counts its full width, the other four count 40 each, and
  // 14 is added for the margin: 14 + 170 + 160 = 344. One unmeasured width of 0, or no widths at
  // all, gives 0, which the fold takes as not known.
  EXPECT_EQ(compact_sections_width_for({125, 100, 170, 110, 70}, 2), 14 + 170 + 4 * 40);
  EXPECT_EQ(compact_sections_width_for({125, 0, 170}, 0), 0);
  EXPECT_EQ(compact_sections_width_for({}, 0), 0);
  // These calls leave out the compact width, and 849 then gives level 1, the same as the compact
  // width of 0 above.
  for (const Case& c : cases) {
    const HeaderFold f = header_fold_for(c.W, c.M, c.S, c.V, c.inset, c.scale, c.organize);
    SCOPED_TRACE(c.W);
    EXPECT_EQ(f.level, c.level);
    EXPECT_EQ(f.title, c.title);
  }
}

// The status row on a 1280-pixel screen at 150 % (837 DIPs) and narrower, with the widths the
// frame measures with a substituted-font badge: the whole row, what the page buttons' labels add,
// the page size and the readout box.
TEST(PanelRules, TheStatusRowGivesUpLabelsThenReadoutsWhole) {
  // full is the row with nothing given up; the other three are what each fold takes off it.
  // English goes 945, 767, 669, 469; German 964, 767, 669, 469; Japanese 901, 765, 678, 490.
  struct Language {
    const char* code;
    double full, nav_labels, page_size, readout;
  };
  const Language languages[] = {{"en", 945, 178, 98, 200}, {"de", 964, 197, 98, 200}, {"ja", 901, 136, 87, 188}};
  struct Case {
    double available;
    int en, de, ja;
  };
  // The fold is the first whose row fits. At 672 English and German fit in 669 and stop at 2,
  // while Japanese still needs 678 and goes to 3. At 300 even the last fold is too wide, and level
  // 3 is the end.
  const Case cases[] = {
      {1051, 0, 0, 0},  // 1600 pixels: all of it
      {837, 1, 1, 1},   // 1280: the page buttons as icons
      {717, 2, 2, 2},   // 1100: and no page size
      {672, 2, 2, 3},   // Japanese's shorter labels save the least
      {624, 3, 3, 3},   // 960: and no readout
      {300, 3, 3, 3},   // nothing more to give
      {964, 0, 0, 0},   // just enough for German
      {963, 0, 1, 0},
  };
  for (const Case& c : cases)
    for (const Language& l : languages) {
      // Picks the column by the first letter of the code: e, d, and the rest as Japanese. A
      // further language needs a branch of its own here.
      const int expected = l.code[0] == 'e' ? c.en : l.code[0] == 'd' ? c.de : c.ja;
      // The row in each fold asks for less by what it has given up: the same width gives the
      // same fold from any of them, so a row that folded does not spring back.
      for (int level = 0; level <= 3; ++level) {
        StatusWidths w;
        w.level = level;
        w.nav_labels = l.nav_labels;
        w.page_size = l.page_size;
        w.readout = l.readout;
        // The row is measured as it stands in its present fold, so the rule has to add back what
        // is already gone. English at level 2 measures 669, and 669 + 178 + 98 gives the 945 it
        // started with.
        w.row = l.full - (level >= 1 ? l.nav_labels : 0) - (level >= 2 ? l.page_size : 0) - (level >= 3 ? l.readout : 0);
        SCOPED_TRACE(std::string(l.code) + " " + std::to_string(c.available) + " from " + std::to_string(level));
        EXPECT_EQ(status_fold_for(c.available, w).level, expected);
      }
    }
  // No pages: nothing to give but the readout.
  StatusWidths none;
  // With no label or page-size widths, levels 1 and 2 save nothing: 500 stays wider than 400. Only
  // dropping the readout helps, 500 - 200 = 300, so the fold goes straight to 3.
  none.row = 500;
  none.readout = 200;
  EXPECT_EQ(status_fold_for(400, none).level, 3);
  EXPECT_EQ(status_fold_for(500, none).level, 0);
}

// The small text and number rules by themselves, with no elements or window behind them.
TEST(PanelRules, TagsZoomTextLabelsAndIndicators) {
  struct TagCase {
    const char* tag;
    bool ok;
    const char* kind;
    const char* id;
  };
  // The tag splits at its first colon, so "a:b:c" is kind "a" with id "b:c". An empty id is
  // allowed, as the separators have one, but a tag without a colon is refused.
  for (const TagCase& c : {TagCase{"tool:tool_hand", true, "tool", "tool_hand"}, TagCase{"separator:", true, "separator", ""},
                           TagCase{"organize:4", true, "organize", "4"}, TagCase{"a:b:c", true, "a", "b:c"},
                           TagCase{"nocolon", false, "", ""}, TagCase{"", false, "", ""}}) {
    std::string kind, id;
    EXPECT_EQ(parse_button_tag_text(c.tag, &kind, &id), c.ok) << c.tag;
    // On a refusal the outputs are not looked at; nothing is promised about what they hold.
    if (c.ok) {
      EXPECT_EQ(kind + "|" + id, std::string(c.kind) + "|" + c.id);
    }
  }
  // Halves round away from zero, on both sides: 66.5 gives 67 and -0.5 gives -1. Not-a-number
  // reads as "0%".
  const std::pair<double, const char*> zooms[] = {{66.5, "67%"}, {99.4, "99%"}, {100, "100%"}, {-0.5, "-1%"},
                                                  {0.5, "1%"},   {1600, "1600%"}, {std::nan(""), "0%"}};
  for (const auto& [z, text] : zooms) EXPECT_EQ(zoom_text(z), text);
  // The label is the short form: it ends before the parenthesis or the dash that starts an
  // explanation. The second argument decides whether a trailing ellipsis goes too.
  EXPECT_EQ(button_label("Pencil (Draw Ink)", false), "Pencil");
  EXPECT_EQ(button_label("Add Signature \xE2\x80\x94 opens the Signatures palette; drag a signature onto the page", false),
            "Add Signature");
  EXPECT_EQ(button_label("Export PDF\xE2\x80\xA6", true), "Export PDF");
  EXPECT_EQ(button_label("Place Image\xE2\x80\xA6", false), "Place Image\xE2\x80\xA6");
  // The indicator is 24 narrower than its section, 100 giving 76, but does not shrink to nothing:
  // 30 - 24 would be 6, and 16 comes out.
  EXPECT_EQ(section_indicator_width(30), 16);
  EXPECT_EQ(section_indicator_width(100), 76);
}

// -- Sections and the tool row

TEST_F(Panels, SectionsClampTheShellsTabAndBuildingRaisesNoChange) {
  // The shell's tab is held to the five sections, 0 to 4: 9 becomes 4 and -3 becomes 0. Building
  // again replaces the items, so there are five after each pass and not ten.
  for (const auto& [shell_tab, shown] : {std::pair{9, 4}, std::pair{-3, 0}, std::pair{2, 2}}) {
    tab = shell_tab;
    const int crumbs = breadcrumbs_named("Header.SectionChanged");
    build_sections();
    EXPECT_EQ(W().section, shown);
    EXPECT_EQ(m->selected_index(P("Sections")), shown);
    EXPECT_EQ(m->children(P("Sections")).size(), 5u);
    EXPECT_EQ(breadcrumbs_named("Header.SectionChanged"), crumbs);
    // Setting the selection while building must not look like a user's choice, or the shell would
    // be told to switch to a tab it has just reported.
    EXPECT_TRUE(selected_tabs.empty());
  }
  const auto items = m->children(P("Sections"));
  EXPECT_EQ(m->get_string(items[2], Prop::text), "Fill & Sign");
  EXPECT_EQ(m->get_string(items[2], Prop::name), "Fill & Sign");
  // Sections have 20, the tool row 30 and the view buttons 40, so Tab goes through the header in
  // that order.
  EXPECT_EQ(m->get_number(items[2], Prop::tab_index), 20);
  EXPECT_FALSE(m->get_flag(items[2], Prop::focus_on_click));
  // Giving an item its size is enough: the indicator follows the size event, with no refresh in
  // between.
  m->set_size(items[0], 30, 32);
  m->set_size(items[1], 100, 32);
  EXPECT_EQ(m->get_number(items[0], Prop::indicator_width), 16);
  EXPECT_EQ(m->get_number(items[1], Prop::indicator_width), 76);
  // An unset member 37 leaves a new window on Annotate.
  shell_hooks().current_actionbar_tab = nullptr;
  // The loop above left the section at 2, so it is put back to a new window's value before
  // building without the hook.
  W().section = 0;
  build_sections();
  EXPECT_EQ(m->selected_index(P("Sections")), 0);
}

TEST_F(Panels, ChoosingASectionRebuildsTheRowBeforeTheShellHears) {
  build_header();
  const int crumbs = breadcrumbs_named("Header.SectionChanged");
  // Selects as a user would, raising the change event, unlike the selection made while building.
  // One choice gives one breadcrumb and one call to the shell.
  m->select_index(P("Sections"), 3);
  EXPECT_EQ(breadcrumbs_named("Header.SectionChanged"), crumbs + 1);
  ASSERT_EQ(selected_tabs, std::vector<int>{3});
  // Hook 38 already saw the Export entries.
  ASSERT_FALSE(tools_at_select.empty());
  // Entry 2, because the Select tool and a separator come first.
  EXPECT_EQ(tools_at_select[2], "command:x_export_pdf");
  EXPECT_EQ(tags(P("Tools")), (std::vector<std::string>{"tool:tool_pdf_read_select", "separator:", "command:x_export_pdf",
                                                         "command:x_export_compressed", "command:x_export_png",
                                                         "command:x_export_jpeg", "command:x_export_docx", "separator:",
                                                         "command:x_print"}));
}

TEST_F(Panels, TheRowsOfEverySection) {
  // In these strings brackets are toggles, which are the tools, parentheses are plain buttons,
  // which are commands and the stamp menu, and a bar is a separator.
  const char* const expected[5] = {
      "[Select] | [Highlight] [Underline] [Strike Out] | [Pencil] [Rectangle] [Ellipse] [Line] | [Eraser] [Text Box]",
      "[Select and Move Objects] | [Edit Text] | [Add Link] | (Place Image)",
      "[Fill] | (Add Stamp) [Add Note] (Add Signature)",
      "[Select] | (Export PDF) (Export with Compression) (Export PNG) (Export JPEG) (Export DOCX) | (Print)",
      "[Pan] [Zoom] | (Zoom In) (Zoom Out)",
  };
  for (int s = 0; s < 5; ++s) {
    // Sets the section directly, without the selector or the shell: build_chrome_tools goes by
    // this field alone.
    W().section = s;
    build_chrome_tools();
    std::string row;
    for (Element e : m->children(P("Tools"))) {
      if (!row.empty()) row += ' ';
      const ElementKind k = m->kind(e);
      if (k == ElementKind::bar_separator)
        row += '|';
      else if (k == ElementKind::bar_toggle)
        row += "[" + m->get_string(e, Prop::label) + "]";
      else
        row += "(" + m->get_string(e, Prop::label) + ")";
      if (k != ElementKind::bar_separator) {
        EXPECT_EQ(m->get_number(e, Prop::tab_index), 30);
      }
    }
    EXPECT_EQ(row, expected[s]);
  }
  // The stamp button opens its menu and has no click of its own.
  W().section = 2;
  build_chrome_tools();
  // The stamp entry has a tag kind of its own, since it names a menu and not a command.
  const Element stamp = tool_button("stamp:x_add_stamp_menu");
  ASSERT_TRUE(stamp);
  const Element menu = m->flyout(stamp);
  ASSERT_TRUE(menu);
  std::vector<std::string> items;
  for (Element e : m->children(menu))
    items.push_back(m->kind(e) == ElementKind::flyout_separator ? "|" : m->get_string(e, Prop::text));
  // Without the menu registry a stamp is listed under its command id.
  EXPECT_EQ(items, (std::vector<std::string>{"x_add_stamp_approved", "x_add_stamp_draft", "x_add_stamp_confidential", "|",
                                             "x_add_stamp_custom"}));
  m->click(stamp);
  EXPECT_TRUE(m->flyout_open(menu));
  EXPECT_TRUE(commands.empty());
  // Item 1 is the draft stamp. Only choosing an item sends a command; opening the menu sent none.
  m->click(m->children(menu)[1]);
  EXPECT_EQ(commands, std::vector<std::string>{"x_add_stamp_draft"});
  // "Place Image…" is a command: its label loses the ellipsis, its tooltip keeps it.
  W().section = 1;
  build_chrome_tools();
  EXPECT_EQ(m->get_string(tool_button("command:x_place_image"), Prop::tooltip), "Place Image\xE2\x80\xA6");
}

TEST_F(Panels, DisabledEntriesCarryTheSuffixAndClicksReachTheShell) {
  // One command and one tool, each disabled through its own hook. The tab is set before building
  // so that the first row built is already the Export one, which holds both.
  disabled = {"x_export_png", "tool_pdf_read_select"};
  tab = 3;
  build_header();
  const Element png = tool_button("command:x_export_png");
  EXPECT_FALSE(m->get_flag(png, Prop::enabled));
  EXPECT_EQ(m->get_string(png, Prop::tooltip), "Export PNG\xE2\x80\xA6 \xE2\x80\x94 not available for this document");
  // The help text repeats the tooltip, reason included, while the name stays the plain one, so the
  // control is called the same whether or not it is enabled.
  EXPECT_EQ(m->get_string(png, Prop::help), m->get_string(png, Prop::tooltip));
  EXPECT_EQ(m->get_string(png, Prop::name), "Export PNG\xE2\x80\xA6");
  EXPECT_FALSE(m->get_flag(tool_button("tool:tool_pdf_read_select"), Prop::enabled));
  // Enabled again: the refresh drops the suffix.
  disabled.clear();
  refresh_header();
  // The handle fetched before the refresh still answers: with the section unchanged, the entries
  // are updated in place and not rebuilt.
  EXPECT_TRUE(m->get_flag(png, Prop::enabled));
  EXPECT_EQ(m->get_string(png, Prop::tooltip), "Export PNG\xE2\x80\xA6");
  m->click(tool_button("command:x_export_pdf"));
  EXPECT_EQ(commands, std::vector<std::string>{"x_export_pdf"});
  // A tool click selects it and, after the refresh, it alone is checked; the same tool comes back
  // for the section.
  tab = 4;
  // The shell's tab moved with no click on the selector; the refresh notices, switches the section
  // and builds the row that holds Pan and Zoom.
  refresh_header();
  ASSERT_EQ(W().section, 4);
  current_tool = "tool_hand";
  refresh_header();
  m->click(tool_button("tool:tool_zoom"));
  EXPECT_EQ(tools_selected, std::vector<std::string>{"tool_zoom"});
  // The click only told the shell, and the hook stored the new tool. The checked state is taken
  // from current_tool_id at the refresh, which is what unchecks Pan.
  refresh_header();
  int checked = 0;
  for (Element e : m->children(P("Tools"))) checked += m->get_flag(e, Prop::checked);
  EXPECT_EQ(checked, 1);
  EXPECT_TRUE(m->get_flag(tool_button("tool:tool_zoom"), Prop::checked));
  // The icon of the checked tool is drawn on the accent.
  EXPECT_NE(m->get_number(tool_button("tool:tool_zoom"), Prop::icon_foreground),
            m->get_number(tool_button("tool:tool_hand"), Prop::icon_foreground));
}

TEST_F(Panels, ViewButtonsAndTheOrganizeBar) {
  // Set before building, so the suffix is there from the first refresh on. The button's label is
  // the short "Organize", while its tooltip carries the full name.
  disabled = {"x_layout_organize_pages"};
  build_header();
  const Element org = P("BtnOrganize");
  EXPECT_EQ(m->get_string(org, Prop::label), "Organize");
  EXPECT_EQ(m->get_string(org, Prop::tooltip), "Organize Pages \xE2\x80\x94 not available for this document");
  EXPECT_EQ(m->get_number(org, Prop::tab_index), 40);
  disabled.clear();
  refresh_header();
  EXPECT_EQ(m->get_string(org, Prop::tooltip), "Organize Pages");
  const int crumbs = breadcrumbs_named("Header.ViewButtonClick");
  m->click(org);
  EXPECT_EQ(breadcrumbs_named("Header.ViewButtonClick"), crumbs + 1);
  EXPECT_EQ(commands, std::vector<std::string>{"x_layout_organize_pages"});

  // Organize mode: the bar replaces sections and row.
  organizing = true;
  organize_disabled = {0, 1, 2, 3};
  refresh_header();
  EXPECT_TRUE(W().organize_mode);
  EXPECT_TRUE(m->get_flag(P("OrganizeCmds"), Prop::visible));
  EXPECT_FALSE(m->get_flag(P("Tools"), Prop::visible));
  EXPECT_FALSE(m->get_flag(P("Sections"), Prop::visible));
  EXPECT_EQ(tags(P("OrganizeCmds")), (std::vector<std::string>{"organize:0", "organize:1", "organize:2", "organize:3",
                                                                "separator:", "organize:4", "organize:5"}));
  std::vector<std::string> labels;
  for (Element e : m->children(P("OrganizeCmds"))) {
    if (m->kind(e) == ElementKind::bar_separator) continue;
    labels.push_back(m->get_string(e, Prop::label));
    EXPECT_FALSE(m->get_flag(e, Prop::tab_stop));
    // Commands 0 to 3 are disabled here, yet their tooltips carry no suffix, unlike those of the
    // tool row and the view buttons.
    EXPECT_EQ(m->get_string(e, Prop::tooltip).find("not available"), std::string::npos);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Rotate Counterclockwise", "Rotate Clockwise", "Duplicate",
                                              "Extract to a New PDF", "Insert Pages from File", "Done"}));
  // The separator is child 4, so from there on the positions are one ahead of the command numbers:
  // bar[5] is command 4 and bar[6] is command 5, Done.
  const auto bar = m->children(P("OrganizeCmds"));
  EXPECT_FALSE(m->get_flag(bar[0], Prop::enabled));
  EXPECT_TRUE(m->get_flag(bar[5], Prop::enabled));
  // The subtitle is the bar's content and not one of its children, which is why it is missing from
  // the tags above.
  const Element subtitle = m->content(P("OrganizeCmds"));
  EXPECT_EQ(m->get_string(subtitle, Prop::text), "3 pages");
  organize_text = "3 pages \xC2\xB7 1 selected";
  organize_disabled.clear();
  refresh_header();
  EXPECT_EQ(m->get_string(subtitle, Prop::text), organize_text);
  EXPECT_TRUE(m->get_flag(bar[0], Prop::enabled));
  const HeaderSnapshot s = header_snapshot();
  EXPECT_TRUE(s.organize);
  EXPECT_EQ(s.organize_subtitle, organize_text);
  // The snapshot puts the subtitle first, followed by the seven children: six commands and the
  // separator. Done is therefore item 7.
  ASSERT_EQ(s.items.size(), 8u);
  EXPECT_EQ(s.items[0].kind, "subtitle");
  EXPECT_EQ(s.items[7].label, "Done");
  // Done leaves organize mode and brings the row back.
  m->click(bar[6]);
  EXPECT_EQ(organize_runs, std::vector<int>{5});
  // The click has already made the fake shell leave the mode; the header follows here. The tab is
  // still 0, so the row that returns is that of the first section.
  refresh_header();
  EXPECT_FALSE(W().organize_mode);
  EXPECT_TRUE(m->get_flag(P("Tools"), Prop::visible));
  EXPECT_EQ(tags(P("Tools")).front(), "tool:tool_pdf_annot_select");
}

TEST_F(Panels, TheShellsSectionWinsWithoutASecondRefresh) {
  tab = 1;
  build_header();
  ASSERT_EQ(W().section, 1);
  tab = 3;
  int nested = 0;
  // Replaces the fixture's hook. The refresh selects the shell's section in the selector, and that
  // selection calls this hook while the refresh is still running.
  shell_hooks().select_actionbar_tab_hook = [&](int t) {
    ++nested;
    EXPECT_EQ(t, 3);
    refresh_header();  // the shell's menu refresh, inside the refresh: returns at once
  };
  refresh_header();
  EXPECT_EQ(W().section, 3);
  EXPECT_EQ(m->selected_index(P("Sections")), 3);
  // One call shows that the inner refresh did not select again. Without a guard the two would call
  // each other.
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(tags(P("Tools"))[2], "command:x_export_pdf");
}

// Sections with long names (German's, as wide as these): the row too narrow for them labelled
// keeps the view buttons and the file name by showing the unchosen sections' icons only.
TEST_F(Panels, LongSectionNamesGiveUpTheirLabelsBeforeTheRowFolds) {
  build_header();
  // The measured widths get their margins, 14 for the sections and 16 for the views, so full is
  // 460 + 32 + 624 + 276 = 1392.
  m->set_size(P("Menus"), 460, 28);
  m->set_size(P("Sections"), 610, 32);
  m->set_size(P("Views"), 260, 32);
  const double widths[] = {125, 100, 170, 110, 70};
  const std::vector<Element> items = m->children(P("Sections"));
  ASSERT_EQ(items.size(), 5u);
  // The compact width needs a width for every item; with one missing it is not known, and the
  // views would fold instead.
  for (std::size_t i = 0; i < items.size(); ++i) m->set_size(items[i], widths[i], 32);
  const auto texts = [&] {
    std::vector<std::string> out;
    for (Element e : m->children(P("Sections"))) out.push_back(m->get_string(e, Prop::text));
    return out;
  };
  // Taken while the labels are still there, to compare with what is hidden and later restored.
  const std::vector<std::string> labelled = texts();
  // 1268 - 12 = 1256 is too little for 1392 + 8. With the first section chosen the compact width
  // is 14 + 125 + 160 = 299 and the row 1067, which leaves 189, enough for the title too.
  m->set_size(P("TitleBarRoot"), 1268, 40);  // a 1280-pixel window
  EXPECT_EQ(W().header_fold, 0);
  EXPECT_EQ(m->slot_child(P("ViewsSlotTitle")), P("Views"));
  EXPECT_TRUE(m->get_flag(P("WindowTitle"), Prop::visible));
  EXPECT_EQ(texts(), (std::vector<std::string>{labelled[0], "", "", "", ""}));
  // Each keeps its name for the screen reader.
  EXPECT_EQ(m->get_string(items[2], Prop::name), labelled[2]);
  // The chosen one keeps its label, another chosen takes it.
  m->select_index(P("Sections"), 2);
  EXPECT_EQ(W().section, 2);
  EXPECT_EQ(texts(), (std::vector<std::string>{"", "", labelled[2], "", ""}));
  // Wide enough for the labels: they come back; too narrow even without them: the row folds.
  m->set_size(P("TitleBarRoot"), 1600, 40);
  EXPECT_EQ(texts(), labelled);
  EXPECT_EQ(W().header_fold, 0);
  // 888 is less than the compact row's 1120 and less than the 1124 that the labelled sections need
  // without the views, so both move down. In the tools row the sections have their labels again.
  m->set_size(P("TitleBarRoot"), 900, 40);
  EXPECT_EQ(W().header_fold, 2);
  EXPECT_EQ(texts(), labelled);
  EXPECT_FALSE(m->get_flag(P("WindowTitle"), Prop::visible));
}

TEST_F(Panels, TheFoldMovesSectionsAndViewsBetweenTheRows) {
  build_header();
  // The section items get no sizes in this test, so no compact width is known and a narrow row
  // folds directly.
  m->set_size(P("Menus"), 200, 28);
  m->set_size(P("Sections"), 350, 32);
  m->set_size(P("Views"), 230, 32);
  // The size event runs the layout that build_header wired, so the fold can be read right after
  // the size is set, without a refresh.
  const auto fold_at = [&](double width) {
    m->set_size(P("TitleBarRoot"), width, 40);
    return W().header_fold;
  };
  EXPECT_EQ(fold_at(1200), 0);
  // The measured 350 and 230 plus their margins of 14 and 16, the S and V of the rule cases above.
  EXPECT_EQ(W().sections_width, 364);
  EXPECT_EQ(W().views_width, 246);
  EXPECT_TRUE(m->get_flag(P("WindowTitle"), Prop::visible));
  EXPECT_EQ(m->slot_child(P("ViewsSlotTitle")), P("Views"));
  // 858 covers 842 + 8 but not 842 + 120: the title goes before anything moves.
  EXPECT_EQ(fold_at(870), 0);
  EXPECT_FALSE(m->get_flag(P("WindowTitle"), Prop::visible));
  EXPECT_EQ(fold_at(849), 1);
  EXPECT_EQ(m->slot_child(P("ViewsSlotTools")), P("Views"));
  EXPECT_EQ(m->slot_child(P("SectionsSlotTitle")), P("Sections"));
  // 488 is below the 604 that the menus and sections need, so the sections follow the views.
  EXPECT_EQ(fold_at(500), 2);
  EXPECT_EQ(m->slot_child(P("SectionsSlotTools")), P("Sections"));
  // The element sits in one slot at a time: moving down has to empty the title slot, and moving
  // back up has to fill it again.
  EXPECT_EQ(m->slot_child(P("SectionsSlotTitle")), kNoElement);
  // 688 is enough for the sections but not for the views, so unfolding goes through the same
  // levels in reverse.
  EXPECT_EQ(fold_at(700), 1);
  EXPECT_EQ(m->slot_child(P("SectionsSlotTitle")), P("Sections"));
  EXPECT_EQ(fold_at(1300), 0);
  EXPECT_EQ(m->slot_child(P("ViewsSlotTitle")), P("Views"));
  const HeaderSnapshot s = header_snapshot();
  EXPECT_EQ(s.fold, 0);
  EXPECT_TRUE(s.title_visible);
  EXPECT_EQ(s.title_row_h, 40);
  EXPECT_EQ(s.views.size(), 3u);
  EXPECT_EQ(s.views[2].id, "x_find_text");
  EXPECT_EQ(s.views[2].label, "Find");
  EXPECT_EQ(s.tabs.size(), 5u);
}

// -- Status bar

TEST_F(Panels, TheStatusBarFollowsTheDocument) {
  fake.current = 2;
  build_status_bar();
  PanelWindow& w = W();
  EXPECT_EQ(m->get_string(w.page_field, Prop::text), "3");
  EXPECT_EQ(m->get_string(w.page_of_text, Prop::text), "of 12");
  StatusSnapshot s = status_bar_snapshot();
  EXPECT_EQ(s.pages, 12);
  // The four are First, Previous, Next and Last. On a page in the middle they are all enabled; on
  // the first page the first pair is off, on the last page the second.
  EXPECT_EQ((std::vector<bool>(s.enabled, s.enabled + 4)), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(s.page_size, "612 x 792 pt");
  EXPECT_EQ(m->get_string(w.page_size_text, Prop::tooltip), "Page Size: 612 x 792 pt");
  fake.current = 0;
  refresh_status_bar();
  s = status_bar_snapshot();
  EXPECT_EQ((std::vector<bool>(s.enabled, s.enabled + 4)), (std::vector<bool>{false, false, true, true}));
  fake.current = 11;
  refresh_status_bar();
  s = status_bar_snapshot();
  EXPECT_EQ((std::vector<bool>(s.enabled, s.enabled + 4)), (std::vector<bool>{true, true, false, false}));
  // The zoom: field and readout rounded.
  fake.zoom = 66.5;
  // Kind 3 is the zoom readout, so field and readout are checked against one value, and both must
  // round 66.5 to 67.
  w.readout_kind = 3;
  refresh_status_bar();
  EXPECT_EQ(m->get_string(w.zoom_field, Prop::text), "67%");
  EXPECT_EQ(m->get_string(w.readout_text, Prop::text), "Zoom: 67%");
  // An empty size collapses its group.
  fake.size.clear();
  refresh_status_bar();
  EXPECT_FALSE(m->get_flag(w.page_size_group, Prop::visible));
  EXPECT_EQ(status_bar_snapshot().page_size, "");
  // No pages: the group collapses and nothing inside changes.
  fake.pages = 0;
  fake.current = 4;
  // Counting starts after the earlier refreshes, so the zero below is about this refresh alone.
  // The page field keeps "12" from page 11, although current is now 4.
  m->reset_writes();
  refresh_status_bar();
  EXPECT_FALSE(m->get_flag(w.page_nav_group, Prop::visible));
  EXPECT_EQ(m->writes_of(Prop::enabled), 0);
  EXPECT_EQ(m->get_string(w.page_field, Prop::text), "12");
  EXPECT_FALSE(status_bar_snapshot().pages_visible);
  EXPECT_GT(status_dumps, 0);
}

TEST_F(Panels, BadgesAndASteadyRefreshThatWritesNothing) {
  fake.fonts = 1;
  build_status_bar();
  PanelWindow& w = W();
  EXPECT_EQ(status_bar_snapshot().badges, std::vector<std::string>{"1 font substituted"});
  fake.fonts = 3;
  fake.signatures = 1;
  // The badge shows the state in words, and its name follows the label, while the tooltip stays a
  // general sentence.
  fake.state = "unknown-signer";
  refresh_status_bar();
  EXPECT_EQ(status_bar_snapshot().badges,
            (std::vector<std::string>{"3 fonts substituted", "Signed \xC2\xB7 unknown signer"}));
  EXPECT_EQ(m->get_string(w.signature_badge, Prop::tooltip), "This document carries a digital signature.");
  EXPECT_EQ(m->get_string(w.signature_badge, Prop::name), "Signed \xC2\xB7 unknown signer");
  // With nothing changed, a refresh compares and leaves the elements alone. A property written
  // without such a comparison would show up in this count.
  m->reset_writes();
  refresh_status_bar();
  EXPECT_EQ(m->writes(), 0);
  fake.state = "checking";
  refresh_status_bar();
  EXPECT_EQ(m->get_string(w.signature_badge, Prop::tooltip), "Checking this document\xE2\x80\x99s digital signature\xE2\x80\xA6");
  EXPECT_EQ(status_bar_snapshot().badges[1], "Checking signature\xE2\x80\xA6");
  fake.fonts = 0;
  fake.signatures = 0;
  refresh_status_bar();
  EXPECT_TRUE(status_bar_snapshot().badges.empty());
  // A refresh from inside a refresh returns at once.
  int inner = 0;
  // The refresh asks for the page count, which lands here in the middle of it. Without the guard
  // this would recurse without end; with it the callback runs once.
  fake.on_count = [&] {
    ++inner;
    refresh_status_bar();
  };
  refresh_status_bar();
  EXPECT_EQ(inner, 1);
  // The callback refers to a local variable of this test, so it is removed before more is built.
  fake.on_count = nullptr;
  // Built twice: one set of controls.
  const std::size_t n = m->children(P("StatusRow")).size();
  build_status_bar();
  EXPECT_EQ(m->children(P("StatusRow")).size(), n);
}

// The status bar in a window narrower and narrower, each part as wide as the frame would lay it
// out in the fold it is in: the page buttons lose their labels but keep their names, then the page
// size and the readout go whole; wider again, all of it comes back.
TEST_F(Panels, ANarrowStatusBarFoldsInOrderAndComesBack) {
  build_status_bar();
  PanelWindow& w = W();
  const std::vector<std::string> labels = {"First", "Previous", "Next", "Last"};
  for (std::size_t i = 0; i < 4; ++i) ASSERT_EQ(m->get_string(w.nav_buttons[i], Prop::label), labels[i]);
  m->set_size(w.zoom_menu_button, 24, 24);
  m->set_size(w.page_size_group, 90, 24);
  // 500 besides the buttons, the page size and the readout; each labelled button 60, bare 26.
  const double readout = readout_width();
  // Plays the frame's part: the row's width follows from what is shown now. Four buttons going
  // from 60 to 26 save 136, the page size 90 with a gap of 2, the readout its width with a gap of
  // 6.
  const auto lay_out = [&] {
    double row = 500;
    for (Element b : w.nav_buttons) {
      const double bw = m->get_string(b, Prop::label).empty() ? 26 : 60;
      m->set_size(b, bw, 24);
      row += bw;
    }
    if (m->get_flag(w.page_size_group, Prop::visible)) row += 90 + 2;
    if (m->get_flag(w.readout_button, Prop::visible)) row += readout + 6;
    m->set_size(P("StatusRow"), row, 24);
  };
  const double full = 500 + 4 * 60 + 92 + readout + 6;
  struct Step {
    // The row has 16 less than the root. At full + 16.25 the whole row fits by a quarter; at full
    // + 15.75 it is a quarter short, and the labels go.
    double root;  // the status root, with its 8-DIP margins (a quarter off the edge, for the rounding)
    bool labels, page_size, readout;
  };
  // After the labels the row needs full - 136, and without the page size full - 228. The fifth
  // step offers full - 231, so the readout goes as well. The last two steps widen the window again
  // and must reach the same folds as on the way down.
  const Step steps[] = {
      {full + 16.25, true, true, true},
      {full + 15.75, false, true, true},
      {full - 136 + 16.25, false, true, true},
      {full - 136 + 15.75, false, false, true},
      {full - 136 - 94 + 15, false, false, false},
      {400, false, false, false},
      {full - 136 + 15, false, false, true},
      {full + 40, true, true, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.root);
    // Lays out the fold left by the step before, so that the new root width is judged against a
    // row in that fold.
    lay_out();
    m->set_size(P("StatusRoot"), step.root, 32);
    // The frame lays the row out anew, and the next refresh keeps the fold.
    lay_out();
    refresh_status_bar();
    lay_out();
    refresh_status_bar();
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(m->get_string(w.nav_buttons[i], Prop::label), step.labels ? labels[i] : std::string());
      EXPECT_EQ(m->get_string(w.nav_buttons[i], Prop::name), labels[i] + " Page");
    }
    EXPECT_EQ(m->get_flag(w.page_size_group, Prop::visible), step.page_size);
    // The snapshot reports what is shown: a folded page size reads as empty although the document
    // has one.
    EXPECT_EQ(status_bar_snapshot().page_size, step.page_size ? "612 x 792 pt" : "");
    EXPECT_EQ(m->get_flag(w.readout_button, Prop::visible), step.readout);
    EXPECT_EQ(m->get_flag(w.readout_separator, Prop::visible), step.readout);
  }
  // A document with no page size: the group stays hidden, however wide.
  fake.size.clear();
  refresh_status_bar();
  EXPECT_FALSE(m->get_flag(w.page_size_group, Prop::visible));
}

TEST_F(Panels, ThePageAndZoomFields) {
  fake.pages = 10;
  build_status_bar();
  PanelWindow& w = W();
  struct PageCase {
    const char* text;
    // Counted from 0, after holding the typed number to 1 to 10: " 12 " and "999" both go to index
    // 9, and "0" to index 0. Text that is not a whole number is dropped, not cut short: "3a" does
    // not go to page 3.
    int went;  // -1: no move
  };
  for (const PageCase& c : {PageCase{" 12 ", 9}, PageCase{"0", 0}, PageCase{"999", 9}, PageCase{"7", 6}, PageCase{"3a", -1},
                            PageCase{"", -1}, PageCase{"1.5", -1}}) {
    fake.went.clear();
    m->focus(w.page_field);
    m->type_text(w.page_field, c.text);
    // A true result means that the field took the key. Enter also hands the focus back to the
    // canvas, whether or not the text was a page.
    EXPECT_TRUE(m->fire(w.page_field, ElementEvent::key, VK_RETURN)) << c.text;
    EXPECT_EQ(m->focused(), P("Canvas"));
    // Enter commits, and the focus leaving commits the same text again, which changes nothing.
    if (c.went < 0)
      EXPECT_TRUE(fake.went.empty()) << c.text;
    else
      EXPECT_EQ(fake.went.front(), c.went) << c.text;
    // A refused text is replaced by the current page: after "7" moved to index 6, "3a" leaves "7"
    // in the field.
    EXPECT_EQ(m->get_string(w.page_field, Prop::text), std::to_string(fake.current + 1));
  }
  // Escape discards the typing.
  fake.went.clear();
  m->focus(w.page_field);
  m->type_text(w.page_field, "4");
  // Escape has to put the old text back before the focus leaves, since leaving commits whatever
  // the field holds.
  m->fire(w.page_field, ElementEvent::key, VK_ESCAPE);
  EXPECT_TRUE(fake.went.empty());
  EXPECT_EQ(m->get_string(w.page_field, Prop::text), std::to_string(fake.current + 1));
  // Leaving by another way commits.
  m->focus(w.page_field);
  m->type_text(w.page_field, "2");
  // While the field has the focus the refresh leaves its text and still updates "of N".
  fake.pages = 11;
  refresh_status_bar();
  EXPECT_EQ(m->get_string(w.page_field, Prop::text), "2");
  EXPECT_EQ(m->get_string(w.page_of_text, Prop::text), "of 11");
  EXPECT_TRUE(status_field_has_focus());
  EXPECT_TRUE(status_bar_snapshot().page_focused);
  // Moving to the zoom field takes the focus from the page field, which commits the "2" as index
  // 1. This works although the document grew to 11 pages meanwhile.
  m->focus(w.zoom_field);
  EXPECT_EQ(fake.went, std::vector<int>{1});

  struct ZoomCase {
    const char* text;
    double set;  // 0: nothing
  };
  // The comma is read as a decimal point, so "1,5" is 1.5 and is raised to the lowest zoom, 6;
  // "5000" is lowered to 1600. Zero and negative numbers are ignored and not raised to 6.
  for (const ZoomCase& c : {ZoomCase{"150 %", 150}, ZoomCase{"1,5", 6}, ZoomCase{"5000", 1600}, ZoomCase{"0", 0},
                            ZoomCase{"-20", 0}, ZoomCase{"abc", 0}, ZoomCase{"66.5", 66.5}}) {
    fake.zooms.clear();
    m->focus(w.zoom_field);
    m->type_text(w.zoom_field, c.text);
    m->fire(w.zoom_field, ElementEvent::key, VK_RETURN);
    if (c.set == 0)
      EXPECT_TRUE(fake.zooms.empty()) << c.text;
    else
      EXPECT_EQ(fake.zooms.front(), c.set) << c.text;
    // The field shows the zoom in force, rounded. After an ignored text that is the zoom set
    // before it; after "66.5" the host has 66.5 and the field "67%".
    EXPECT_EQ(m->get_string(w.zoom_field, Prop::text), zoom_text(fake.zoom));
  }
  EXPECT_FALSE(status_field_has_focus());
}

TEST_F(Panels, ReadoutAndNavigationClicks) {
  fake.pages = 3;
  build_status_bar();
  PanelWindow& w = W();
  std::vector<std::string> seen;
  // Reads the text and then clicks, so the four kinds are seen in order and the fourth click wraps
  // round to 0.
  for (int i = 0; i < 4; ++i) {
    seen.push_back(m->get_string(w.readout_text, Prop::text));
    m->click(w.readout_button);
  }
  EXPECT_EQ(w.readout_kind, 0);
  fake.undo = 0;
  EXPECT_EQ(seen, (std::vector<std::string>{"Annotation Select", "1200 x 800 px", "Undoes: 0", "Zoom: 100%"}));
  EXPECT_EQ(m->get_string(w.readout_button, Prop::tooltip), "Current Tool: Annotation Select");
  // Previous on the first page and Next on the last change nothing.
  m->click(w.nav_buttons[1]);
  EXPECT_TRUE(fake.went.empty());
  m->click(w.nav_buttons[3]);
  EXPECT_EQ(fake.went, std::vector<int>{2});
  m->click(w.nav_buttons[2]);
  EXPECT_EQ(fake.went.size(), 1u);
  m->click(w.nav_buttons[0]);
  EXPECT_EQ(fake.went.back(), 0);
}

TEST_F(Panels, ZoomPresets) {
  build_status_bar();
  // The flyout belongs to the button and is the same element at each opening; its items are not
  // fetched anew below.
  const Element menu = m->flyout(W().zoom_menu_button);
  ASSERT_TRUE(menu);
  std::vector<std::string> items;
  for (Element e : m->children(menu))
    items.push_back(m->kind(e) == ElementKind::flyout_separator ? "|" : m->get_string(e, Prop::text));
  EXPECT_EQ(items, (std::vector<std::string>{"25%", "50%", "66%", "100%", "150%", "200%", "300%", "400%", "600%", "800%",
                                             "|", "Fit On Screen"}));
  const auto marked = [&] {
    std::string out;
    for (Element e : m->children(menu))
      if (m->get_flag(e, Prop::checked)) out += m->get_string(e, Prop::text);
    return out;
  };
  // A preset is marked when the rounded zoom equals it: 66.4 rounds to 66 and is marked, 66.5
  // rounds to 67, which is no preset.
  for (const auto& [zoom, mark] : {std::pair{66.4, "66%"}, std::pair{66.5, ""}, std::pair{100.0, "100%"}, std::pair{137.0, ""}}) {
    fake.zoom = zoom;
    // The marks are set as the menu opens, so the zoom has to be changed before that.
    m->open_flyout(W().zoom_menu_button);
    EXPECT_EQ(marked(), mark) << zoom;
    m->close_flyout(menu);
  }
  m->open_flyout(W().zoom_menu_button);
  // Positions in the list above: 9 is 800%, 0 is 25%, 10 the separator and 11 the fit entry.
  m->click(m->children(menu)[9]);
  m->open_flyout(W().zoom_menu_button);
  m->click(m->children(menu)[0]);
  EXPECT_EQ(fake.zooms, (std::vector<double>{800, 25}));
  m->click(m->children(menu)[11]);
  EXPECT_EQ(fake.fits, 1);
  // Empty host members: 100 is marked.
  host.zoom_percent = nullptr;
  m->open_flyout(W().zoom_menu_button);
  EXPECT_EQ(marked(), "100%");
}

// While the report of an edited state is read, the popover shows the last one marked as being
// checked, and the badge says it is checking rather than count the state before the edit.
TEST_F(Panels, TheLastSignaturesReportIsMarkedAsBeingChecked) {
  // The badge counts by this number, and the popover takes its rows from the JSON, so both have to
  // describe two signatures.
  fake.signatures = 2;
  fake.state = "valid";
  fake.signatures_json = R"({"count":2,"documentLevel":true,"fields":[{"field":"Sig1","page":1,"coveredBytes":100},)"
                         R"({"field":"Sig2","page":2,"coveredBytes":200}]})";
  build_status_bar();
  PanelWindow& w = W();
  // Pending first and then not, in one window, so the second pass also shows that the marker goes
  // away again.
  for (const bool pending : {true, false}) {
    SCOPED_TRACE(pending);
    fake.signatures_pending = pending;
    refresh_status_bar();
    const std::vector<std::string> lines = signature_popover_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Digital Signatures");
    EXPECT_EQ(lines[1] == "Checking signatures\xE2\x80\xA6", pending) << lines[1];
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Sig2"), 1) << "the last report's rows are shown";
    // The panel is filled on opening. Its elements are checked next to the lines above, because
    // the marker has to reach the popover itself.
    m->open_flyout(w.signature_badge);
    std::vector<std::string> shown;
    for (Element e : m->children(w.signature_popover_panel)) shown.push_back(m->get_string(e, Prop::text));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Checking signatures\xE2\x80\xA6"), pending ? 1 : 0);
    m->close_flyout(w.signature_popover);
    const std::string badge = m->get_string(w.signature_badge, Prop::label);
    // The state is "valid" in both passes; the pending flag takes precedence over it.
    EXPECT_EQ(badge, pending ? "Checking signature\xE2\x80\xA6" : "Signed (2)") << badge;
  }
}

TEST_F(Panels, BadgePopovers) {
  fake.fonts = 2;
  // The Type3 entry also has a resolved font, and its line leaves that out: the flag decides the
  // wording. One page is written in the singular.
  fake.fonts_json =
      R"({"count":3,"fonts":[{"requested":"Foo","resolved":"DejaVu Sans","pages":2},)"
      R"({"requested":"Bar","type3":true,"resolved":"X"},{"requested":"Baz","resolved":"Liberation Serif","pages":1}]})";
  fake.signatures = 1;
  fake.state = "modified";
  fake.signatures_json = R"({"count":1,"documentLevel":true,"fields":[{"field":"Sig1","page":1,"coveredBytes":100}]})";
  veloui::SignatureVerdictRow verdict;
  verdict.status = "modified";
  verdict.summary = "Changed after signing";
  verdict.signer = "Someone";
  verdict.issuer = "CA";
  fake.rows = {verdict};
  build_status_bar();
  PanelWindow& w = W();
  const std::vector<std::string> lines = font_popover_lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Substituted Fonts");
  EXPECT_EQ(lines[2], "Foo \xE2\x86\x92 DejaVu Sans  \xC2\xB7  2 pages");
  EXPECT_EQ(lines[3], "Bar (Type3, no program)");
  EXPECT_EQ(lines[4], "Baz \xE2\x86\x92 Liberation Serif  \xC2\xB7  1 page");
  // Opening and closing the font popover each write a dump, so two rounds make 4. Opening the
  // signature popover adds none.
  const int dumps = status_dumps;
  for (int i = 0; i < 2; ++i) {
    m->open_flyout(w.font_badge);
    EXPECT_TRUE(w.font_popover_open);
    EXPECT_EQ(m->children(w.font_popover_panel).size(), 5u);  // refilled, not added to
    m->close_flyout(w.font_popover);
    EXPECT_FALSE(w.font_popover_open);
  }
  EXPECT_EQ(status_dumps, dumps + 4);
  m->open_flyout(w.signature_badge);
  EXPECT_TRUE(w.signature_popover_open);
  EXPECT_EQ(status_dumps, dumps + 4);
  // Keyed by the line's text, so that a colour can be looked up without relying on the order of
  // the lines.
  std::map<std::string, double> colour;
  for (Element e : m->children(w.signature_popover_panel)) colour[m->get_string(e, Prop::text)] = m->get_number(e, Prop::foreground);
  // The colours are 32-bit values with the alpha in the top byte, kept as doubles, which hold them
  // exactly, so plain equality works.
  EXPECT_EQ(colour["Changed after signing"], double(0xFFFF3B30u));
  EXPECT_EQ(colour["Certificate: Someone \xC2\xB7 issued by CA"], colour["page 1"]);
  const StatusSnapshot s = status_bar_snapshot();
  EXPECT_TRUE(s.signature_popover_open);
  // One signature gives the heading in the singular; the test with two signatures has "Digital
  // Signatures".
  EXPECT_EQ(s.signature_rows.front(), "Digital Signature");
  EXPECT_EQ(s.font_rows, lines);
  m->close_flyout(w.signature_popover);
  EXPECT_FALSE(w.signature_popover_open);
  // A valid verdict is green.
  fake.rows[0].status = "valid";
  m->open_flyout(w.signature_badge);
  for (Element e : m->children(w.signature_popover_panel))
    if (m->get_string(e, Prop::text) == "Changed after signing") {
      EXPECT_EQ(m->get_number(e, Prop::foreground), double(0xFF34C759u));
    }
}

}  // namespace
