// The menu model, the command tables, the menu state on a host whose answers a test sets, the
// message pre-filter's order, the context menu's choices and the texts of the dumps and of the
// scripted run's measurements, without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

#include "app/shell/dump_writer.h"
#include "foundation/translations.h"
#include "host/null_document_host.h"
#include "app/shell/organize.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "common/scoped_env.h"
#include "app/shell/menu_entry.h"
#include "common/shell.h"
#include "foundation/json.h"

namespace {

// A document host whose answers the test sets.
class FakeHost : public veloui::NullDocumentHost {
 public:
  // The fields are public so that a test can change the host between two refreshes without
  // setters. The defaults describe a window with no document: nothing modified, nothing to undo,
  // no pages.
  bool document = false, modified = false, undoable = false;
  // Both counting queries below add to reads, so a test that sets it to 0 can show that a later
  // refresh asked for neither count.
  int pages = 0, watermarks = 0, reads = 0;
  std::int64_t redaction_marks = 0;
  std::string undo_text;
  // Only the last call's arguments are kept, each call overwriting the one before, so a test has
  // to compare them before it dispatches the next page command.
  std::vector<int> rotated;
  int rotated_by = 0, undos = 0;
  std::vector<int> duplicated;
  bool has_document() override { return document; }
  // The count is 0 while document is false, whatever pages holds. A test can thus take the
  // document away and bring it back by one flag, with its number of pages unchanged.
  int page_count() override { return document ? pages : 0; }
  bool is_modified() override { return modified; }
  bool can_undo() override { return undoable; }
  std::string undo_label() override { return undo_text; }
  void undo() override { ++undos; }
  // The read is counted before the answer is given, so a query that finds nothing is counted too.
  int watermark_count() override {
    ++reads;
    return watermarks;
  }
  std::int64_t redaction_mark_count() override {
    ++reads;
    return redaction_marks;
  }
  // Nothing is rotated: the pages and the signed angle are recorded as they arrived, so the
  // expectations see the order and the range checks of the shell, not of the host.
  bool rotate_pages(const std::vector<int>& p, int degrees) override {
    rotated = p;
    rotated_by = degrees;
    return true;
  }
  bool duplicate_pages(const std::vector<int>& p) override {
    duplicated = p;
    return true;
  }
  // The grid calls report success and the column count is fixed at 3, so no result here depends on
  // the width of a canvas that has no window.
  bool set_grid_layout(int) override { return true; }
  bool leave_grid_layout() override { return true; }
  int grid_columns_for_width(double) override { return 3; }
};

using testmenu::entry;

// A fresh menu bar and command tables, the current window holding a fake host.
struct ShellFixture : ::testing::Test {
  // Not owned: the window state holds the fake, and this pointer is valid from SetUp until
  // TearDown resets the host.
  FakeHost* host = nullptr;
  // The bar is rebuilt first, then the window record is pointed at a new fake, and the commands
  // are installed last, when the host they act on is in place.
  void SetUp() override {
    testmenu::fresh_menu_bar();
    // An earlier test may leave a closed record current (its window gone): each test here
    // starts in a window that is open.
    if (current_window_state()->closed) acquire_window_state();
    // Taken only after the check for a closed record, because acquiring a window state makes
    // another record current. A pointer fetched earlier would set up the closed one.
    WindowState* s = current_window_state();
    auto fake = std::make_unique<FakeHost>();
    // The raw pointer has to be read before the move below, which leaves fake empty.
    host = fake.get();
    // The controller, the canvas's pointer to it and the host view are cleared before the
    // assignment to s->host destroys the previous host, so this record keeps none of them past it.
    s->controller.reset();
    s->page_canvas.controller = nullptr;
    s->host_view = nullptr;
    s->host = std::move(fake);
    // A new view drops whatever callbacks an earlier user of this window left. Only page_count is
    // then filled in, so a test that needs another callback sets it itself.
    s->page_canvas.host = veloui::CanvasHostView();
    // The lambda captures the fixture and reads host when it is called, so it follows the fake's
    // fields. It must not outlive the fixture, which is why TearDown replaces the view.
    s->page_canvas.host.page_count = [this] { return host->page_count(); };
    s->page_canvas.current_page = 0;
    s->page_canvas.display_mode = veloui::PageCanvas::kSingle;
    // The window outlives each test: a cover page one test set up would show in the next.
    s->page_canvas.facing_cover = false;
    install_menu_commands();
  }
  // Organize Pages is closed while the host still exists. The hook tables are then emptied, since
  // the lambdas put there by a test refer to locals of its body, which has ended by now.
  void TearDown() override {
    organize_close();
    shell_upper_hooks() = ShellUpperHooks();
    // This destroys the fake, so the fixture's host pointer may not be used from here on. The
    // canvas callback that reads through it goes with the next line.
    current_window_state()->host.reset();
    current_window_state()->page_canvas.host = veloui::CanvasHostView();
    set_key_state_source(nullptr);
    set_welcome_host_hooks(WelcomeHostHooks());
    shell_providers() = ShellProviders();
  }
};

}  // namespace

// A text is some modifiers joined by plus signs and one key. Letters and digits use their own
// character as the key code, other keys a fixed one. A letter needs a modifier to bind ("K" is
// refused) while F12, Del and Esc bind alone. Plus and minus are refused as keys, so their
// bindings are added to the table apart from the texts.
TEST(Menus, AcceleratorTexts) {
  struct Case {
    const char* text;
    bool parses;
    std::uint8_t fvirt;
    int key;
  };
  // The function keys show how a code is derived: F1 is 0x70 and the rest follow in steps of one,
  // so F4 is 0x70 + 3 = 0x73 and F12 is 0x70 + 11 = 0x7B. F0 and F13 are just outside that range
  // and are refused. An arrow is three bytes of UTF-8 but counts as one key.
  const Case cases[] = {
      {"Ctrl+O", true, FVIRTKEY | FCONTROL, 'O'},
      {"Alt+F4", true, FVIRTKEY | FALT, 0x73},
      {"F12", true, FVIRTKEY, 0x7B},
      {"F1", true, FVIRTKEY, 0x70},
      {"F13", false, 0, 0},
      {"F0", false, 0, 0},
      {"Shift+PgUp", true, FVIRTKEY | FSHIFT, 0x21},
      {"Ctrl+Shift+PgDn", true, FVIRTKEY | FCONTROL | FSHIFT, 0x22},
      {"Ctrl+Alt+Shift+K", true, FVIRTKEY | FCONTROL | FALT | FSHIFT, 'K'},
      {"Ctrl+Shift+]", true, FVIRTKEY | FCONTROL | FSHIFT, 0xDD},
      {"Ctrl+[", true, FVIRTKEY | FCONTROL, 0xDB},
      {"Ctrl+;", true, FVIRTKEY | FCONTROL, 0xBA},
      {"Ctrl+\"", true, FVIRTKEY | FCONTROL, 0xDE},
      {"Ctrl+Alt+\xE2\x86\x92", true, FVIRTKEY | FCONTROL | FALT, 0x27},
      {"Ctrl+Alt+\xE2\x86\x90", true, FVIRTKEY | FCONTROL | FALT, 0x25},
      {"Ctrl+Shift+2", true, FVIRTKEY | FCONTROL | FSHIFT, '2'},
      {"Del", true, FVIRTKEY, 0x2E},
      {"Canc", true, FVIRTKEY, 0x2E},
      {"Esc", true, FVIRTKEY, 0x1B},
      {"Ctrl++", false, 0, 0},
      {"Ctrl+-", false, 0, 0},
      {"Ctrl+", false, 0, 0},
      {"K", false, 0, 0},
      {"Ctrl+Home", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    Accel a;
    ASSERT_EQ(parse_accelerator(c.text, 40001, &a), c.parses) << c.text;
    // For a refused text only the return value is compared. The zeros in those rows fill the
    // columns and say nothing about what the parser leaves in its output.
    if (!c.parses) continue;
    EXPECT_EQ(a.fVirt, c.fvirt) << c.text;
    EXPECT_EQ(a.key, c.key) << c.text;
    EXPECT_EQ(a.cmd, 40001) << c.text;
  }
}

// A text may offer two keys; each binds, and the menu shows the text whole. No key of the table
// runs two commands.
TEST(Menus, TheRotationsHaveASecondKeyAndNoKeyRunsTwoCommands) {
  // An empty text gives an empty list, not a list of one empty text, so a command without a
  // shortcut contributes nothing to bind.
  EXPECT_EQ(accelerator_alternatives(""), std::vector<std::string>{});
  EXPECT_EQ(accelerator_alternatives("Ctrl+O"), std::vector<std::string>{"Ctrl+O"});
  EXPECT_EQ(accelerator_alternatives("Ctrl+Alt+\xE2\x86\x92 / Ctrl+\xE2\x86\x92"),
            (std::vector<std::string>{"Ctrl+Alt+\xE2\x86\x92", "Ctrl+\xE2\x86\x92"}));
  // Both forms of the table are checked, as the extra tools add commands and could bring a clash
  // that the shorter table does not have. The setting takes effect when the bar is built, so the
  // build has to follow it.
  for (const bool on : {false, true}) {
    set_render_compare_tools(on);
    velowinui::MenuModel* bar = build_menu_bar();
    struct Case {
      const char* name;
      int key;
      const char* shown;
    };
    for (const Case& c : {Case{"x_layout_rotate_pages_cw", 0x27, "Ctrl+Alt+\xE2\x86\x92 / Ctrl+\xE2\x86\x92"},
                          Case{"x_layout_rotate_pages_ccw", 0x25, "Ctrl+Alt+\xE2\x86\x90 / Ctrl+\xE2\x86\x90"}}) {
      // Looked up by name after each build, because turning the tools on moves the ids of the
      // commands that come after them.
      const int id = menu_command_id(c.name);
      // Gathered in table order and compared as a whole, so the expectation also fixes that the
      // first key offered is bound first and that no third key runs the command.
      std::vector<Accel> bound;
      for (const Accel& a : menu_registry().accelerators)
        if (a.cmd == id) bound.push_back(a);
      EXPECT_EQ(bound, (std::vector<Accel>{{FVIRTKEY | FCONTROL | FALT, std::uint16_t(c.key), std::uint16_t(id)},
                                           {FVIRTKEY | FCONTROL, std::uint16_t(c.key), std::uint16_t(id)}}))
          << c.name;
      std::string accel;
      // A null title is accepted when only the accelerator text is wanted.
      ASSERT_TRUE(menu_command_labels(id, nullptr, &accel));
      EXPECT_EQ(accel, c.shown);
      // Fatal on purpose: the next line reads through the same pointer.
      ASSERT_NE(bar->find(std::uint32_t(id)), nullptr);
      EXPECT_EQ(velowinui::menu_accelerator_text(bar->find(std::uint32_t(id))->text), c.shown);
    }
    // Maps a pair of modifiers and key to the first command found on it. emplace leaves an
    // existing entry alone, so on a repeat the iterator gives the earlier command. The same pair
    // listed twice for one command passes; for two commands it fails and the message names both.
    std::map<std::pair<int, int>, int> command_of;
    for (const Accel& a : menu_registry().accelerators) {
      const auto [it, fresh] = command_of.emplace(std::pair<int, int>(a.fVirt, a.key), a.cmd);
      EXPECT_TRUE(fresh || it->second == a.cmd) << "keys " << int(a.fVirt) << "+" << a.key << " run " << it->second
                                                << " and " << a.cmd;
    }
  }
  // The setting and the registry are shared by the whole process, so the table without the tools
  // is built again for the tests that follow.
  set_render_compare_tools(false);
  build_menu_bar();
}

// Ids are handed out in table order from 40000, so a command added in the middle moves the ones
// behind it. With the tools on, two come in before "performMiniaturize:", which goes from 40083 to
// 40085, and a third before "x_toggle_ai_console", which goes from 40097 to 40100. An id must
// therefore not be kept across a change of this setting; 0 means the name has none.
TEST(Menus, IdsWithAndWithoutTheRenderCompareTools) {
  struct Case {
    const char* name;
    int off, on;
  };
  const Case cases[] = {
      {"openDocument:", 40000, 40000},        {"newDocument:", 40017, 40017},
      {"undo:", 40018, 40018},                {"x_layout_organize_pages", 40047, 40047},
      {"x_bring_to_front", 40063, 40063},     {"x_set_page_display:single", 40071, 40071},
      {"x_view_pages_sidebar", 40082, 40082}, {"x_rendering_test", 0, 40083},
      {"performMiniaturize:", 40083, 40085},  {"x_toggle_performance_palette", 0, 40099},
      {"x_toggle_ai_console", 40097, 40100},  {"x_show_help", 40100, 40103},
      {"x_check_for_updates", 40104, 40107},  {"x_open_credits", 0, 0},
      {"", 0, 0},
  };
  for (const bool on : {false, true}) {
    set_render_compare_tools(on);
    build_menu_bar();
    // The size and the last id agree only if the ids have no gaps: 105 names from 40000 end at
    // 40104, and 108 end at 40107.
    EXPECT_EQ(menu_registry().ids_by_name.size(), on ? 108u : 105u);
    EXPECT_EQ(menu_registry().names_by_id.rbegin()->first, on ? 40107 : 40104);
    for (const Case& c : cases) EXPECT_EQ(menu_command_id(c.name), on ? c.on : c.off) << c.name << " on " << on;
  }
  set_render_compare_tools(false);
  velowinui::MenuModel* bar = build_menu_bar();
  // Seven menus, every item disabled at first; "newDocument:" has an id and no item.
  ASSERT_EQ(bar->size(), 7u);
  // The names are compared together with their order, since the expectations on the special
  // submenus further down reach into File and Window by position.
  std::vector<std::string> tops;
  for (const velowinui::MenuItem& top : bar->items()) tops.push_back(top.text);
  EXPECT_EQ(tops, (std::vector<std::string>{"&File", "&Edit", "&Layout", "&Object", "&View", "&Window", "&Help"}));
  // The id exists but no item carries it, so find gives null and, below, the labels cannot be
  // read. Code that starts from a command id has to allow for this.
  EXPECT_EQ(bar->find(40017), nullptr);
  // The whole state is compared, so the item is grayed and carries no check mark either.
  EXPECT_EQ(bar->state(40000), velowinui::MF_GRAYED);
  // An item's text holds the title and the accelerator joined by a tab. menu_command_labels gives
  // the two parts back separately, as the next lines show.
  EXPECT_EQ(bar->find(40003)->text, "Save As\xE2\x80\xA6\tCtrl+Shift+S");
  std::string title, accel;
  ASSERT_TRUE(menu_command_labels(40003, &title, &accel));
  EXPECT_EQ(title, "Save As\xE2\x80\xA6");
  EXPECT_EQ(accel, "Ctrl+Shift+S");
  EXPECT_FALSE(menu_command_labels(40017, &title, &accel));
  // 40105 is one past the last id of the shorter table. The longer table was built just before, so
  // this also shows that a rebuild leaves none of its names behind.
  EXPECT_EQ(menu_command_name(40105), "");
  // Index 0 is the submenu of File's second item and index 1 is the Window menu itself. An index
  // beyond them answers null.
  EXPECT_EQ(menu_special_submenu(0), bar->items()[0].submenu->items()[1].submenu);
  EXPECT_EQ(menu_special_submenu(1), bar->items()[5].submenu);
  EXPECT_EQ(menu_special_submenu(2), nullptr);
  // The accelerators in menu order, then the seven the texts cannot express.
  const std::vector<Accel>& accels = menu_registry().accelerators;
  // Without seven entries the iterator end() - 7 below would start before the vector.
  ASSERT_GE(accels.size(), 7u);
  EXPECT_EQ(accels.front(), (Accel{FVIRTKEY | FCONTROL, 'O', 40000}));
  const std::vector<Accel> tail(accels.end() - 7, accels.end());
  // Several keys may run one command: 40075 has three here and 40076 has two. What the table must
  // not have is the reverse, one key with two commands. The last row has no modifier at all, so
  // text being typed has to be spared before the accelerators are looked at.
  EXPECT_EQ(tail, (std::vector<Accel>{{FVIRTKEY | FCONTROL, 'Y', 40019},
                                      {FVIRTKEY | FCONTROL, 0x6B, 40075},
                                      {FVIRTKEY | FCONTROL, 0xBB, 40075},
                                      {FVIRTKEY | FCONTROL | FSHIFT, 0xBB, 40075},
                                      {FVIRTKEY | FCONTROL, 0x6D, 40076},
                                      {FVIRTKEY | FCONTROL, 0xBD, 40076},
                                      {FVIRTKEY, 0x08, 40025}}));
  // A translated ampersand is shown literally.
  EXPECT_EQ(menu_display_text("Fill & Sign", "Ctrl+G"), "Fill && Sign\tCtrl+G");
  // The ampersand of a top title marks its access key and stays single. Doubling it as in an
  // item's text would show it as a character and lose the key.
  EXPECT_EQ(menu_top_title("&Window"), "&Window");
}

// take_menu_changed returns the flag and clears it, so each expectation covers only the calls made
// since the one before. An extra take in between would hide a change.
TEST(Menus, EnableCheckAndRetitleMarkRealChangesOnly) {
  velowinui::MenuModel* bar = build_menu_bar();
  // Throws away whatever the build marked, so the first expectation below sees only its own call.
  take_menu_changed();
  enable_menu_command(bar, "undo:", false);
  EXPECT_FALSE(take_menu_changed()) << "already disabled";
  enable_menu_command(bar, "undo:", true);
  EXPECT_TRUE(take_menu_changed());
  check_menu_command(bar, "x_view_rulers", false);
  EXPECT_FALSE(take_menu_changed());
  check_menu_command(bar, "x_view_rulers", true);
  EXPECT_TRUE(take_menu_changed());
  // The comparison is with the title alone: the item's text also holds the tab and the
  // accelerator, and these do not make "Undo" count as a new title.
  set_menu_command_title(bar, "undo:", "Undo");
  EXPECT_FALSE(take_menu_changed());
  set_menu_command_title(bar, "undo:", "Undo Add Note");
  EXPECT_TRUE(take_menu_changed());
  // A new title replaces only the part before the tab; the accelerator stays in the text.
  EXPECT_EQ(bar->find(40018)->text, "Undo Add Note\tCtrl+Z");
  // Names without an id change nothing.
  enable_menu_command(bar, "x_open_credits", true);
  enable_menu_command(bar, "newDocument:", true);  // an id without an item: the call fails
  // The flag is set although no item looks different, so a true answer means that the menu may
  // have changed, not that something visible did.
  EXPECT_TRUE(take_menu_changed());
}

// A name can run in two ways: through the menu table, where it has an id, or as a named command
// with a flag of its own. The test goes through both and then through the difference between an
// accelerator and a menu choice.
TEST_F(ShellFixture, DispatchAndNamedFlags) {
  int runs = 0;
  // The name has no menu id and was not bound as a named command, so a handler alone makes it
  // neither available nor runnable.
  bind_menu_command("x_open_credits", [&runs] { ++runs; });
  EXPECT_FALSE(command_available("x_open_credits"));
  dispatch_command("x_open_credits");
  EXPECT_EQ(runs, 0);
  // A named command runs only while its flag is set; binding keeps the flag.
  bind_named_command("x_test_named", [&runs] { ++runs; });
  // Binding leaves the flag off; it has to be set separately before the command can run.
  EXPECT_FALSE(command_available("x_test_named"));
  set_named_command_enabled("x_test_named", true);
  // A second binding replaces the handler instead of adding one. One dispatch afterwards takes
  // runs from 0 to 10; it would be 11 if both handlers ran.
  bind_named_command("x_test_named", [&runs] { runs += 10; });
  EXPECT_TRUE(named_command_enabled("x_test_named"));
  dispatch_command("x_test_named");
  EXPECT_EQ(runs, 10);
  // "x_add_stamp_menu" follows the stamp commands' handlers at the next refresh.
  EXPECT_FALSE(command_available("x_add_stamp_menu"));
  bind_menu_command("x_add_stamp_draft", [] {});
  refresh_menu_state(false);
  EXPECT_TRUE(command_available("x_add_stamp_menu"));
  // The thumbnail worker is quiesced before every command.
  int quiesced = 0;
  shell_upper_hooks().page_thumbnails_quiesce = [&quiesced] { ++quiesced; };
  // No command has this name, yet the hook runs, so the quiescing does not depend on a handler
  // being found.
  dispatch_command("nothing:");
  EXPECT_EQ(quiesced, 1);
  // An accelerator for a grayed item does not run; the same id from a menu does.
  int zooms = 0;
  bind_menu_command("x_fit_spread", [&zooms] { ++zooms; });
  refresh_menu_state(false);
  const int id = menu_command_id("x_fit_spread");
  ASSERT_FALSE(entry("x_fit_spread").enabled) << "no pages";
  // The value is laid out as in a WM_COMMAND message: the low 16 bits hold the id and the next
  // word says where it came from, 1 for an accelerator and 0 for a menu. Ids of 40000 and a little
  // more fit in the low word. Only the accelerator form looks at the grayed state.
  run_menu_command(std::uint64_t(id) | (1u << 16));
  EXPECT_EQ(zooms, 0);
  run_menu_command(std::uint64_t(id));
  EXPECT_EQ(zooms, 1);
  // Later wirings bind after the shell's own.
  add_command_wiring([] { bind_menu_command("x_print", [] {}); });
  // add_command_wiring only keeps the function. Its binding takes effect when the wirings are run
  // here.
  wire_menu_commands();
  EXPECT_TRUE(command_available("x_print"));
}

// One scenario whose steps build on each other: no document, one page, five pages, providers, and
// counts taken at a menu's opening. A change of the host, the canvas or a provider shows in an
// item only after refresh_menu_state, so each step ends in a refresh before its expectations.
TEST_F(ShellFixture, MenuStatesOnAHost) {
  // No document: everything that needs one is disabled, the zoom and the always-items are not.
  refresh_menu_state(false);
  for (const char* name : {"performClose:", "saveDocument:", "undo:", "x_first_page", "x_next_page", "x_goto_page",
                           "x_zoom_fit", "x_layout_rotate_pages_cw", "x_layout_remove_watermarks"})
    EXPECT_FALSE(entry(name).enabled) << name;
  // These act on the view and not on a document, so they stay enabled with none open.
  for (const char* name : {"x_zoom_in", "x_actual_size", "x_view_rulers", "x_set_page_display:single"})
    EXPECT_TRUE(entry(name).enabled) << name;
  EXPECT_TRUE(entry("x_set_page_display:single").checked);
  // Commands without a handler stay disabled whatever the condition.
  for (const char* name : {"x_group", "x_hide_template", "x_paste_in_front", "x_print"})
    EXPECT_FALSE(entry(name).enabled) << name;
  // With no step to undo the title is the bare word. A label left from an earlier state must not
  // remain behind it.
  EXPECT_EQ(entry("undo:").title, "Undo");

  // One page: the page moves are disabled.
  host->document = true;
  host->pages = 1;
  refresh_menu_state(false);
  for (const char* name : {"x_first_page", "x_prev_page", "x_next_page", "x_last_page", "x_goto_page"})
    EXPECT_FALSE(entry(name).enabled) << name;
  EXPECT_TRUE(entry("performClose:").enabled);
  EXPECT_TRUE(entry("x_zoom_fit").enabled);
  EXPECT_TRUE(entry("x_layout_rotate_pages_cw").enabled);
  EXPECT_FALSE(entry("saveDocument:").enabled) << "not modified";
  // The refresh also sets the flags of named commands, not only the items of the bar, so this one
  // becomes runnable as soon as the document has a page.
  EXPECT_TRUE(named_command_enabled("x_page_duplicate_current"));

  // Five pages on the third, modified, with an undo step and watermarks.
  host->pages = 5;
  host->modified = true;
  host->undoable = true;
  host->undo_text = "Add Note";
  host->watermarks = 2;
  // The index counts from 0, so 2 is the third of five pages. It is neither the first nor the
  // last, and the moves in both directions apply.
  current_window_state()->page_canvas.current_page = 2;
  current_window_state()->page_canvas.display_mode = veloui::PageCanvas::kContinuous;
  current_window_state()->page_canvas.facing_cover = true;
  // The page conditions alone are not enough: an item without a handler stays disabled, so this
  // one gets an empty handler before the refresh.
  bind_menu_command("x_goto_page", [] {});
  refresh_menu_state(false);
  for (const char* name : {"saveDocument:", "undo:", "x_first_page", "x_prev_page", "x_next_page", "x_last_page",
                           "x_goto_page"})
    EXPECT_TRUE(entry(name).enabled) << name;
  EXPECT_EQ(entry("undo:").title, "Undo Add Note");
  // The fake does not override the question about redo, so the answer is the one of its base
  // class.
  EXPECT_FALSE(entry("redo:").enabled);
  // The document's English step labels show in the user's language, each with its own word.
  for (const auto& [language, label, title] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"de", "Typing", "R\xC3\xBC" "ckg\xC3\xA4ngig: Eingabe"},
           {"de", "Add Text Box", "R\xC3\xBC" "ckg\xC3\xA4ngig: Textfeld hinzuf\xC3\xBCgen"},
           {"ja", "Typing", "\xE5\x85\x83\xE3\x81\xAB\xE6\x88\xBB\xE3\x81\x99: \xE5\x85\xA5\xE5\x8A\x9B"}}) {
    // The language is set before the refresh, since the title is put together there. It goes back
    // to English inside the loop, because the language is shared by the process and later titles
    // are compared in English.
    veloui::set_ui_language(language);
    host->undo_text = label;
    refresh_menu_state(false);
    EXPECT_EQ(entry("undo:").title, title) << language;
    veloui::set_ui_language("en");
  }
  host->undo_text = "Add Note";
  // Layout of the view: continuous disables the cover toggle, whose check follows its flag.
  EXPECT_TRUE(entry("x_set_page_display:continuous").checked);
  EXPECT_FALSE(entry("x_set_page_display:single").checked);
  EXPECT_FALSE(entry("x_toggle_facing_cover").enabled);
  EXPECT_TRUE(entry("x_toggle_facing_cover").checked);
  // Providers: Organize open checks its item and disables the sidebar's; palettes are checked
  // while shown; a recount finds the signing spots.
  organize_open();
  ASSERT_NE(organize_session(), nullptr);
  // Two answers in one call: the return value, false here only for the performance palette, and
  // the shown flag, true here only for the information palette.
  shell_providers().palette_toggle_state = [](const std::string& name, bool* shown) {
    *shown = name == "x_toggle_info_palette";
    return name != "x_toggle_performance_palette";
  };
  shell_providers().toggle_palette = [](const std::string&) {};
  shell_upper_hooks().toggle_pages_sidebar = [] {};
  shell_upper_hooks().pages_sidebar_visible = [] { return true; };
  shell_providers().signing_spot_count = [] { return 2; };
  // The installation in SetUp ran while these hooks were still empty, so the wirings run again
  // before the states are worked out.
  wire_menu_commands();
  refresh_menu_state(false);
  EXPECT_TRUE(entry("x_layout_organize_pages").checked);
  EXPECT_FALSE(entry("x_view_pages_sidebar").enabled);
  // The title follows whether the sidebar is shown, while the enabled state follows Organize
  // Pages, so a disabled item can still say Hide.
  EXPECT_EQ(entry("x_view_pages_sidebar").title, "Hide Pages Sidebar");
  EXPECT_TRUE(entry("x_toggle_info_palette").checked);
  EXPECT_TRUE(entry("x_toggle_info_palette").enabled);
  EXPECT_FALSE(entry("x_toggle_text_palette").checked);
  // The two conditions are taken apart in steps: first there is no handler, then a handler but no
  // count, and at last a handler and a counted result.
  EXPECT_FALSE(entry("x_sign_all_spots").enabled);
  bind_menu_command("x_sign_all_spots", [] {});
  refresh_menu_state(false);
  EXPECT_FALSE(entry("x_sign_all_spots").enabled) << "spots are counted only when a menu opens";
  // The argument true stands for a menu being opened, which is the moment when counting is
  // allowed.
  refresh_menu_state(true);
  EXPECT_TRUE(entry("x_sign_all_spots").enabled);
  refresh_menu_state(false);
  EXPECT_TRUE(entry("x_sign_all_spots").enabled) << "the count is kept between calls";

  // The watermarks and the redaction marks likewise: read only when a menu opens, the count kept
  // until the next; a document opened afresh is counted afresh.
  struct Count {
    const char* command;
    std::function<void(int)> set;
  };
  // The two redaction commands read the same number from the host, so each must follow it in the
  // same way.
  const Count counts[] = {
      {"x_layout_remove_watermarks", [this](int n) { host->watermarks = n; }},
      {"x_edit_redact_apply", [this](int n) { host->redaction_marks = n; }},
      {"x_edit_redact_unmark_all", [this](int n) { host->redaction_marks = n; }},
  };
  // The steps for each command: a count of 2 read at an opening enables it. The document goes and
  // comes back, and an ordinary refresh finds no count and asks for none. The next opening reads 2
  // again. The number then drops to 0, which an ordinary refresh does not notice, and the opening
  // after that disables the command.
  for (const Count& c : counts) {
    SCOPED_TRACE(c.command);
    bind_menu_command(c.command, [] {});
    c.set(2);
    refresh_menu_state(true);
    EXPECT_TRUE(entry(c.command).enabled);
    host->document = false;
    // This refresh is what lets the shell see that the document is gone and drop the count.
    // Turning the flag off and on with no refresh between would go unseen.
    refresh_menu_state(false);
    host->document = true;
    // Set to 0 after the refresh without a document, so only the reads of the next one are
    // measured.
    host->reads = 0;
    refresh_menu_state(false);
    EXPECT_FALSE(entry(c.command).enabled);
    EXPECT_EQ(host->reads, 0);
    refresh_menu_state(true);
    EXPECT_TRUE(entry(c.command).enabled);
    c.set(0);
    refresh_menu_state(false);
    // The item is still enabled though the host now has nothing to act on. Between two openings
    // the state may be out of date, so a handler cannot take the enabled item as proof that there
    // is something left.
    EXPECT_TRUE(entry(c.command).enabled);
    refresh_menu_state(true);
    EXPECT_FALSE(entry(c.command).enabled);
  }
}

// The page display's choices and Show Cover Page read their state at once after each runs,
// from any menu (the pages pane's reads them from the bar): none waits for the bar to open.
TEST_F(ShellFixture, ThePageDisplayChecksFollowEachChangeAtOnce) {
  host->pages = 5;
  wire_menu_commands();
  refresh_menu_state(false);
  const veloui::PageCanvas& canvas = current_window_state()->page_canvas;
  // SetUp starts with single pages and no cover. The two cover toggles in facing mode turn it on
  // and off again, continuous mode then makes the toggle unavailable, and the last two commands go
  // back to facing and turn the cover on. That is why facing_cover is true at the end.
  for (const char* name : {"x_set_page_display:facing", "x_toggle_facing_cover", "x_toggle_facing_cover",
                           "x_set_page_display:continuous", "x_set_page_display:facing", "x_toggle_facing_cover"}) {
    SCOPED_TRACE(name);
    // No refresh follows in the loop, so the checks and the enabled state read below must have
    // been brought up to date by running the command itself.
    run_menu_command(std::uint64_t(menu_command_id(name)));
    const bool facing = canvas.display_mode == veloui::PageCanvas::kFacing;
    EXPECT_EQ(command_checked("x_set_page_display:facing"), facing);
    EXPECT_EQ(command_checked("x_set_page_display:continuous"), canvas.display_mode == veloui::PageCanvas::kContinuous);
    EXPECT_EQ(command_checked("x_toggle_facing_cover"), canvas.facing_cover);
    EXPECT_EQ(command_can_run("x_toggle_facing_cover"), facing);
  }
  EXPECT_TRUE(canvas.facing_cover);
}

// The commands choose their pages from the first source that applies: the selection of an open
// Organize Pages, then that of the Pages palette, then the current page. The test adds the sources
// from the weakest to the strongest.
TEST_F(ShellFixture, PageCommandsActOnTheSelectionOrTheCurrentPage) {
  host->document = true;
  host->pages = 4;
  current_window_state()->page_canvas.current_page = 3;
  // Of four pages 0 to 3 are valid, so 5 and -1 are dropped, the second 2 as well, and the rest is
  // sorted into 0 and 2. In the next line nothing valid remains, so the current page is used, with
  // 9 clamped to 3. A document without pages gives an empty list, never page 0.
  EXPECT_EQ(normalize_page_selection({5, 2, 2, -1, 0}, 4, 1), (std::vector<int>{0, 2}));
  EXPECT_EQ(normalize_page_selection({7}, 4, 9), (std::vector<int>{3}));
  EXPECT_EQ(normalize_page_selection({}, 0, 0), (std::vector<int>{}));
  dispatch_command("x_layout_rotate_pages_cw");
  EXPECT_EQ(host->rotated, (std::vector<int>{3}));
  EXPECT_EQ(host->rotated_by, 90);
  shell_upper_hooks().pages_palette_selection = [] { return std::vector<int>{1, 0}; };
  dispatch_command("x_layout_rotate_pages_180");
  // The palette gave 1 before 0. The host receives them in ascending order.
  EXPECT_EQ(host->rotated, (std::vector<int>{0, 1}));
  EXPECT_EQ(host->rotated_by, 180);
  organize_open();
  ASSERT_NE(organize_session(), nullptr);
  // The palette hook still answers with pages 1 and 0, so a rotation of page 2 alone shows that
  // the grid's selection comes first.
  selected_page_indices() = {2};
  dispatch_command("x_layout_rotate_pages_ccw");
  EXPECT_EQ(host->rotated, (std::vector<int>{2}));
  EXPECT_EQ(host->rotated_by, -90);
  organize_close();
  shell_upper_hooks().pages_palette_selection = nullptr;
  // The duplicate command is a named one and runs only with its flag set, which this refresh does.
  refresh_menu_state(false);
  current_window_state()->page_canvas.current_page = 7;  // clamped to the last page
  run_named_command("x_page_duplicate_current");
  // Current page 7 in a document of four pages becomes index 3.
  EXPECT_EQ(host->duplicated, (std::vector<int>{3}));
}

// Pages chosen in the pane or the Pages palette enable Clear; a long document's selection may
// hold every page, and the menu state, which follows every command, asks the lists whether they
// hold a page of the document without ever copying one.
TEST_F(ShellFixture, APageSelectionEnablesClearWithoutACopyOfIt) {
  constexpr int kPages = 20000;
  host->document = true;
  host->pages = kPages;
  std::vector<int> every(kPages);
  std::iota(every.begin(), every.end(), 0);
  std::vector<int> sidebar, palette;  // sorted, as the strips keep them
  bool sidebar_shown = true;
  // Counts the entries handed out by the two hooks that return a list by value. Even a single such
  // call on a full list adds 20000, so 0 means that neither returned any.
  std::size_t copied = 0;
  // The question the menu state needs answered, without building a list. A selection that lies
  // wholly past the last page counts as none.
  const auto holds_a_page = [](const std::vector<int>& list, int count) {
    return std::any_of(list.begin(), list.end(), [count](int p) { return p >= 0 && p < count; });
  };
  ShellUpperHooks& up = shell_upper_hooks();
  up.pages_sidebar_visible = [&] { return sidebar_shown; };
  up.pages_sidebar_selection = [&] {
    copied += sidebar.size();
    return sidebar;
  };
  up.pages_palette_selection = [&] {
    copied += palette.size();
    return palette;
  };
  // These two hooks look at the local lists in place and leave the counter alone. The menu state
  // has to use them and not the two above.
  up.pages_sidebar_selects = [&](int count) { return holds_a_page(sidebar, count); };
  up.pages_palette_selects = [&](int count) { return holds_a_page(palette, count); };
  struct Case {
    const char* what;
    PageListClaim claim;
    bool sidebar_shown;
    std::vector<int> sidebar, palette;
    bool clear;
  };
  // Clear is expected only when the list that holds the claim has a page within the document and,
  // for the pane, when the pane is shown. The last two rows are the edge: valid indexes end at
  // 19999, so 20000 and 20001 choose nothing while 19999 does.
  const Case cases[] = {
      {"every page in the pane", PageListClaim::pages_pane, true, every, {}, true},
      {"the pane hidden", PageListClaim::pages_pane, false, every, {}, false},
      {"every page in the palette", PageListClaim::pages_palette, true, every, every, true},
      {"the palette claims, choosing none", PageListClaim::pages_palette, true, every, {}, false},
      {"the canvas took the selection back", PageListClaim::none, true, every, every, false},
      {"only pages past the last", PageListClaim::pages_pane, true, {kPages, kPages + 1}, {}, false},
      {"the last page", PageListClaim::pages_pane, true, {kPages - 1}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sidebar_shown = c.sidebar_shown;
    sidebar = c.sidebar;
    palette = c.palette;
    // Set back before the claim, so a copy made while claiming would be counted as well.
    copied = 0;
    claim_page_selection(c.claim);
    dispatch_command("undo:");
    refresh_menu_state(false);
    refresh_menu_state(true);
    EXPECT_EQ(entry("delete:").enabled, c.clear);
    EXPECT_TRUE(entry("x_layout_rotate_pages_cw").enabled);
    // This has to stand before the call to focused_page_selection below, which gives out the list
    // itself and may well copy it.
    EXPECT_EQ(copied, 0u) << "entries of a page list copied by the menu state";
    // What Clear itself deletes is still the list's pages within the document.
    EXPECT_EQ(has_focused_page_selection(), c.clear);
    // The cheap question and the real list must agree: if they differed, Clear would be offered
    // with nothing to delete, or withheld with pages chosen.
    EXPECT_EQ(!focused_page_selection().empty(), c.clear);
  }
  // The claim is given back, so that no list counts as the chosen one after this test.
  claim_page_selection(PageListClaim::none);
  host->document = false;
  refresh_menu_state(false);
  EXPECT_FALSE(entry("x_layout_rotate_pages_cw").enabled);
}

// A result of true means the message was taken and goes no further, false that it continues to the
// window it was meant for. The set of held keys, the zoom count and the installed providers carry
// over from step to step, so a step moved elsewhere can change the ones after it.
TEST_F(ShellFixture, TheFilterTakesMessagesInItsOrder) {
  std::set<int> held;
  // The filter also asks for left Ctrl and right Alt. Both are answered from the general key, so
  // holding Ctrl and Alt in the set looks like AltGr, while left Alt or right Ctrl would be
  // reported as up.
  set_key_state_source([&held](int vk) {
    if (vk == velowinui::VK_LCONTROL) return held.count(velowinui::VK_CONTROL) != 0;
    if (vk == velowinui::VK_RMENU) return held.count(velowinui::VK_MENU) != 0;
    return held.count(vk) != 0;
  });
  std::vector<std::string> calls;
  int zooms = 0;
  // The handler comes before the refresh, because an accelerator does not run a command whose item
  // is still grayed.
  bind_menu_command("x_zoom_in", [&zooms] { ++zooms; });
  refresh_menu_state(false);
  // With Alt held Windows sends WM_SYSKEYDOWN in place of WM_KEYDOWN, so the helper picks the
  // message to match. Window 1 plays the main window.
  auto key = [](int vk, bool alt = false) {
    velowinui::ShellMessage m;
    m.message = alt ? velowinui::WM_SYSKEYDOWN : velowinui::WM_KEYDOWN;
    m.wparam = std::uint64_t(vk);
    m.window = 1;
    return m;
  };
  // Ctrl+= runs Zoom In through the main window procedure.
  held = {velowinui::VK_CONTROL};
  // The same message is used again below with other keys held. The modifiers come from the key
  // state and not from the message, so only held has to change.
  velowinui::ShellMessage m = key(velowinui::VK_OEM_PLUS);
  EXPECT_TRUE(pre_translate_message(&m));
  EXPECT_EQ(zooms, 1);
  // Ctrl++ as the menu shows it: Shift with the same key on a US keyboard.
  held = {velowinui::VK_CONTROL, velowinui::VK_SHIFT};
  EXPECT_TRUE(pre_translate_message(&m));
  EXPECT_EQ(zooms, 2);
  // Put back to 1 so that the counts below do not include the Shift variant: the key that closes
  // the overlay makes it 2 and the zoom after Organize Pages 3.
  zooms = 1;
  // Without Ctrl the key is not an accelerator.
  held = {};
  EXPECT_FALSE(pre_translate_message(&m));
  // The welcome overlay: any key closes it and goes on; a click over it keeps it open.
  bool shown = true;
  WelcomeHostHooks w;
  w.show = [](bool) {};
  w.is_shown = [&shown] { return shown; };
  // Hiding changes the answer of is_shown, so the overlay takes part in no later step.
  w.hide = [&shown, &calls] {
    shown = false;
    calls.push_back("hide");
  };
  w.cursor_over_overlay = [](velowinui::WindowId) { return true; };
  w.scroll = [&calls](int delta) {
    calls.push_back("scroll " + std::to_string(delta));
    return true;
  };
  set_welcome_host_hooks(w);
  velowinui::ShellMessage click;
  click.message = 0x0201;
  click.window = 1;
  EXPECT_FALSE(pre_translate_message(&click));
  EXPECT_TRUE(shown);
  velowinui::ShellMessage wheel;
  wheel.message = 0x020A;
  // The wheel's movement is a signed 16-bit number in the high word. -120 becomes 65416 as an
  // unsigned value before the shift, which keeps the sign from filling the upper bits, and the
  // filter has to turn it back: the hook records "scroll -120".
  wheel.wparam = std::uint64_t(std::uint16_t(-120)) << 16;
  wheel.window = 1;
  // The overlay uses the wheel to scroll, so the message ends here and the overlay stays open.
  EXPECT_TRUE(pre_translate_message(&wheel));
  held = {velowinui::VK_CONTROL};
  EXPECT_TRUE(pre_translate_message(&m));
  EXPECT_FALSE(shown);
  EXPECT_EQ(calls, (std::vector<std::string>{"scroll -120", "hide"}));
  EXPECT_EQ(zooms, 2) << "the key that closed the overlay goes on";
  // The signing walk takes its keys first and writes its dump.
  const std::string dir = testshell::temp_dir("velo-shell-filter");
  testenv::ScopedEnv walk_dump("VELO_WALK_DUMP", dir + "/walk.json");
  // Only Return is taken by the walk, so the other keys of this test still reach the later stages
  // while the provider remains installed.
  shell_providers().sign_walk_key = [](const velowinui::ShellMessage& message) {
    return message.wparam == velowinui::VK_RETURN;
  };
  velowinui::ShellMessage enter = key(velowinui::VK_RETURN);
  EXPECT_TRUE(pre_translate_message(&enter));
  // The dump is queued for another thread, so the file may be read only after the queue is
  // finished.
  finish_dump_writes();
  EXPECT_EQ(testshell::slurp(dir + "/walk.json"),
            "{\"running\":false,\"awaiting\":false,\"index\":0,\"total\":0,\"placed\":0,\"skipped\":0,\"hud\":false,"
            "\"hud_topmost\":false,\"hud_enabled\":true,\"refusal\":\"\"}");
  // Organize Pages takes the keys it uses.
  std::string organize_key;
  host->document = true;
  host->pages = 3;
  organize_open();
  ASSERT_NE(organize_session(), nullptr);
  // Writes down each key offered to the grid but claims only Left. The record tells later whether
  // a key was offered at all, which the return value could not show.
  organize_grid_model().handle_key = [&organize_key](OrganizeGrid&, int vk, bool, bool, bool) {
    organize_key += std::to_string(vk) + ";";
    return vk == velowinui::VK_LEFT;
  };
  velowinui::ShellMessage left = key(velowinui::VK_LEFT);
  EXPECT_TRUE(pre_translate_message(&left));
  EXPECT_EQ(organize_key, "37;");
  // A palette's text field keeps Ctrl+C and Backspace; then information windows keep theirs.
  shell_providers().palette_text_editing = [] { return true; };
  int copies = 0;
  bind_menu_command("copy:", [&copies] { ++copies; });
  refresh_menu_state(false);
  velowinui::ShellMessage copy = key('C');
  copy.window = 2;  // a palette, not the main window
  // Ctrl is still held from the overlay step, so this C is the copy shortcut. A text field's edit
  // keys are left to the field although "copy:" has a handler.
  EXPECT_TRUE(is_text_field_edit_key(copy));
  EXPECT_FALSE(pre_translate_message(&copy));
  EXPECT_EQ(organize_key, "37;") << "edit keys are not offered to Organize";
  shell_providers().palette_text_editing = nullptr;
  organize_close();
  // The whole model is replaced because its key handler refers to organize_key, a local of this
  // test, and TearDown does not touch the model.
  organize_grid_model() = OrganizeGridModel();
  host->document = false;
  velowinui::ShellMessage zoom = key(velowinui::VK_OEM_PLUS);
  EXPECT_TRUE(pre_translate_message(&zoom));
  EXPECT_EQ(zooms, 3);
  // AltGr (right Alt with left Ctrl) while text is typed goes to the text.
  shell_providers().palette_text_editing = [] { return true; };
  // Through the source above this reads as left Ctrl with right Alt. Ctrl+Alt+Right is also a
  // rotation key, so an unchanged count shows that the typed character wins over the accelerator.
  held = {velowinui::VK_CONTROL, velowinui::VK_MENU};
  int rotations = 0;
  bind_menu_command("x_layout_rotate_pages_cw", [&rotations] { ++rotations; });
  velowinui::ShellMessage right = key(velowinui::VK_RIGHT, true);
  EXPECT_FALSE(pre_translate_message(&right));
  EXPECT_EQ(rotations, 0);
  // Ctrl+Right moves the caret of the text being typed; with no text typed it is the pages'
  // rotation key.
  held = {velowinui::VK_CONTROL};
  velowinui::ShellMessage ctrl_right = key(velowinui::VK_RIGHT);
  EXPECT_FALSE(pre_translate_message(&ctrl_right));
  EXPECT_EQ(rotations, 0);
  shell_providers().palette_text_editing = nullptr;
  EXPECT_TRUE(pre_translate_message(&ctrl_right));
  // Backspace runs Clear, except while text is typed.
  held = {};
  int clears = 0;
  bind_menu_command("delete:", [&clears] { ++clears; });
  host->document = true;
  host->pages = 1;
  refresh_menu_state(false);
  velowinui::ShellMessage back = key(velowinui::VK_BACK);
  // A key that matches an accelerator is used up even when its command is disabled. It neither
  // runs the command nor goes on to the window.
  EXPECT_TRUE(pre_translate_message(&back));
  EXPECT_EQ(clears, 0) << "Clear is disabled without a selection, so the accelerator runs nothing";
  shell_providers().palette_text_editing = [] { return true; };
  EXPECT_FALSE(pre_translate_message(&back));
  testshell::remove_dir(dir);
}

// When a palette is visible, Tab notes the visible ones and hides them; when none is, it shows the
// noted ones. In the first round info and text are noted, so pages, hidden from the start, is
// still hidden after the second Tab.
TEST_F(ShellFixture, TabHidesThePalettesAndShowsTheSameAgain) {
  std::map<std::string, bool> palettes = {{"info", true}, {"pages", false}, {"text", true}};
  int restored = 0;
  shell_providers().all_palettes = [&palettes] {
    std::vector<PaletteKey> out;
    for (const auto& [key, visible] : palettes) out.push_back({key, visible});
    return out;
  };
  shell_providers().set_palette_visible = [&palettes](const std::string& key, bool visible) { palettes[key] = visible; };
  shell_providers().restore_visible_palettes = [&restored] { ++restored; };
  toggle_palettes_hidden();
  EXPECT_TRUE(palettes_hidden_by_tab());
  EXPECT_EQ(palettes, (std::map<std::string, bool>{{"info", false}, {"pages", false}, {"text", false}}));
  toggle_palettes_hidden();
  EXPECT_FALSE(palettes_hidden_by_tab());
  EXPECT_EQ(palettes, (std::map<std::string, bool>{{"info", true}, {"pages", false}, {"text", true}}));
  // Hidden, then one shown by hand: the next Tab hides it as well and the one after shows all.
  toggle_palettes_hidden();
  palettes["pages"] = true;
  // One palette is visible, so this Tab hides again and adds pages to the noted info and text
  // instead of starting over. The next Tab therefore brings back three.
  toggle_palettes_hidden();
  EXPECT_EQ(palettes, (std::map<std::string, bool>{{"info", false}, {"pages", false}, {"text", false}}));
  toggle_palettes_hidden();
  EXPECT_EQ(palettes, (std::map<std::string, bool>{{"info", true}, {"pages", true}, {"text", true}}));
  // Nothing to show again and none shown: the stored set comes back.
  for (auto& [key, visible] : palettes) visible = false;
  // The noted set was used up by the Tab before and the loop has hidden the palettes by hand, so
  // the only source left is the provider that restores the stored set.
  toggle_palettes_hidden();
  EXPECT_EQ(restored, 1);
  // A palette's text field keeps Tab.
  shell_providers().palette_text_editing = [] { return true; };
  palettes["info"] = true;
  toggle_palettes_hidden();
  EXPECT_TRUE(palettes["info"]);
}

// The ids of the grid's items are 1000 plus the provider's command: command 0 gives 1000 and
// command 3 gives 1003. The page is not part of the id: it is remembered when the items are asked
// for, so a choice depends on the request made before it.
TEST_F(ShellFixture, ContextChoicesGoBackToTheirSource) {
  // Organize Pages: the grid's items under a cell; none outside, and a later choice does nothing.
  std::vector<std::string> ran;
  host->document = true;
  host->pages = 2;
  organize_open();
  ASSERT_NE(organize_session(), nullptr);
  shell_providers().organize_context_items = [](int) {
    return std::vector<OrganizeMenuItem>{{"Rotate", false, 0}, {"", true, 0}, {"Delete", false, 3}};
  };
  shell_providers().organize_run_context_item = [&ran](int page, int command) {
    ran.push_back(std::to_string(page) + ":" + std::to_string(command));
  };
  // Outside every cell: no items, and a later organize choice does nothing.
  EXPECT_TRUE(context_menu_items_at(10, 10).empty());
  // Built by hand with an id that would mean command 3. The request above met no cell, so there is
  // no page to run it on.
  velowinui::ContextItem item;
  item.id = 1003;
  context_menu_chosen(item);
  EXPECT_TRUE(ran.empty());
  // A grid cell under the point: page 1 left of x = 50, none beyond.
  veloui::PageCanvas& canvas = current_window_state()->page_canvas;
  // The limit at 50 is given in view coordinates and converted at each call, so it stays at the
  // same place on the canvas whatever its zoom or scroll position.
  canvas.host.page_at_point = [&canvas](double x, double) { return x < canvas.view_to_doc(50, 0).x ? 1 : -1; };
  EXPECT_TRUE(context_menu_items_at(80, 10).empty());
  const int page = canvas.grid_page_at(10, 10);
  ASSERT_EQ(page, 1);
  const std::vector<velowinui::ContextItem> items = context_menu_items_at(10, 10);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, 1000);
  // A separator gets id 0, outside the range of the commands, so it cannot be mistaken for one.
  EXPECT_EQ(items[1].id, 0);
  EXPECT_TRUE(items[1].separator);
  EXPECT_EQ(items[2].id, 1003);
  EXPECT_LT(items[2].red, 0);
  // 1003 less 1000 gives command 3, sent back together with the page remembered from the right
  // click.
  context_menu_chosen(items[2]);
  EXPECT_EQ(ran, (std::vector<std::string>{std::to_string(page) + ":3"}));
  // Closed between the right click and the choice: nothing.
  organize_close();
  context_menu_chosen(items[2]);
  EXPECT_EQ(ran.size(), 1u);
  canvas.host.page_at_point = nullptr;
}

TEST_F(ShellFixture, TheMenuDumpListsTheModelWithoutAWindow) {
  const std::string dir = testshell::temp_dir("velo-shell-menu-dump");
  // Set after SetUp, so only the refreshes made in this test write to the file. The variable goes
  // back when the test ends.
  testenv::ScopedEnv dump("VELO_MENU_DUMP", dir + "/menu.json");
  host->document = true;
  host->pages = 3;
  refresh_menu_state(false);
  finish_dump_writes();
  const std::string text = testshell::slurp(dir + "/menu.json");
  // rfind from position 0 can match only at the start of the text, so this checks the first entry
  // without fixing the rest.
  ASSERT_EQ(text.rfind("[{\"id\":40000,\"selector\":\"openDocument:\",\"title\":\"Open\xE2\x80\xA6\",\"enabled\":true,"
                       "\"checked\":false,\"path\":\"\",\"kind\":\"item\",\"accel\":\"Ctrl+O\"},",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("{\"id\":40061,\"selector\":\"x_next_page\",\"title\":\"Next Page\",\"enabled\":true,"
                      "\"checked\":false,\"path\":\"\",\"kind\":\"item\",\"accel\":\"Shift+PgDn\"}"),
            std::string::npos)
      << text;
  velowin::JsonValue v;
  std::string error;
  ASSERT_TRUE(velowin::json_parse(text, &v, &error)) << error;
  // Every command item once, in menu order; Open Recent is empty.
  EXPECT_EQ(v.items.size(), 104u);
  EXPECT_EQ(v.items.back().members.front().second.number, 40104);
  testshell::remove_dir(dir);
}

// Each dump is made from a plain snapshot, so its text can be compared without a window. The whole
// text of a default snapshot fixes the order of the keys, the number of decimals and the form of
// empty values; the readers of the dumps rely on these, so a new key has to be added here too.
TEST(Dumps, EachDumpsText) {
  HeaderSnapshot h;
  EXPECT_EQ(header_dump_json(h),
            "{\"tab\":0,\"tabLabel\":\"\",\"tabs\":[],\"fold\":0,\"titleVisible\":false,\"organize\":false,"
            "\"organizeSubtitle\":\"\",\"rightInsetPx\":0.00,\"scale\":1.00,\"titleRowH\":48.00,\"windowW\":0,"
            "\"windowH\":0,\"windowMaximized\":false,\"items\":[],\"views\":[]}");
  h.tab = 1;
  h.tab_label = "Edit";
  h.tabs = {"Annotate", "Edit"};
  h.window_w = 1200;
  h.window_h = 800;
  h.items = {{"x_print", "button", "Print", "Prints \"all\"", "tip", true, false}};
  EXPECT_NE(header_dump_json(h).find("\"windowW\":1200,\"windowH\":800,\"windowMaximized\":false,\"items\":[{\"id\":"
                                     "\"x_print\",\"kind\":\"button\",\"label\":\"Print\",\"help\":\"Prints \\\"all\\\""
                                     "\",\"tooltip\":\"tip\",\"enabled\":true,\"checked\":false}]"),
            std::string::npos);

  StatusSnapshot s;
  EXPECT_EQ(status_dump_json(s),
            "{\"zoom\":100.00,\"page\":0,\"pages\":0,\"mode\":0,\"modeLabel\":\"\",\"readout\":\"\",\"readoutWidth\":0.00,"
            "\"badges\":[],\"enabled\":[false,false,false,false],\"pagesVisible\":false,\"pageSize\":\"\","
            "\"zoomFocused\":false,\"pageFocused\":false,\"signaturePopoverOpen\":false,\"signatureRows\":[],"
            "\"fontPopoverOpen\":false,\"fontRows\":[],\"scenePictures\":0,\"sceneRasters\":0,\"sceneReplays\":0,\"sceneRasterZoom\":0.00,"
            "\"scenePagesComing\":0}");
  struct Zoom {
    const char* text;
    const char* dumped;
  };
  // An apostrophe between digits is skipped and a comma is read as the decimal point, so 1'200,5%
  // becomes 1200.50. A text without a number gives 100.00.
  for (const Zoom z : {Zoom{"150 %", "150.00"}, Zoom{"1'200,5%", "1200.50"}, Zoom{"abc", "100.00"}, Zoom{"", "100.00"}}) {
    s.has_zoom_field = true;
    s.zoom_text = z.text;
    // The opening brace, the quoted key and the colon are 8 characters, so the cut takes exactly
    // these and the expected value.
    EXPECT_EQ(status_dump_json(s).substr(0, 8 + std::strlen(z.dumped)), std::string("{\"zoom\":") + z.dumped) << z.text;
  }
  s.has_page_field = true;
  // The digits are joined across the spaces, so this is page 12 and not page 1.
  s.page_text = " 1 2 ";
  EXPECT_NE(status_dump_json(s).find("\"page\":12,"), std::string::npos);

  PagesSnapshot p;
  p.pages = 40;
  // The nine numbers are written in this order as index, x, y, w, h, tx, ty, tw and th.
  p.rows = {{3, 10, 20, 100, 140, 12, 22, 96, 120}};
  // The selection is a shared pointer to a constant list, so a snapshot can carry a long selection
  // without a copy of it.
  p.selection = std::make_shared<const std::vector<std::int32_t>>(std::vector<std::int32_t>{0, 3});
  p.empty_text = "No \"open\" document.";
  EXPECT_EQ(pages_dump_json(p),
            "{\"visible\":false,\"width\":0.00,\"paneLength\":0.00,\"pages\":40,\"current\":0,\"thumbs_ready\":0,"
            "\"thumbs_visible\":0,\"rows_visible\":0,\"rendered\":0,\"thumb_size\":\"medium\",\"scale\":1.00,"
            "\"column_w\":0.00,\"thumb_inset\":12.00,\"thumb_w\":0.00,\"thumb_h\":0.00,\"backend\":\"raster\","
            "\"emptyText\":\"No \\\"open\\\" document.\","
            "\"selection\":[0,3],\"rows\":[{\"index\":3,\"x\":10,\"y\":20,\"w\":100,\"h\":140,\"tx\":12,\"ty\":22,"
            "\"tw\":96,\"th\":120}]}");

  FindSnapshot f;
  // The query is free text from the user. The line break comes out as a space and the quotes are
  // escaped, so the dump stays one line of valid JSON.
  f.query = "line\nbreak \"q\"";
  f.field_focused = true;  // hidden bar: never focused
  EXPECT_EQ(find_dump_json(f),
            "{\"open\":false,\"query\":\"line break \\\"q\\\"\",\"count\":0,\"current\":0,\"status_text\":\"\","
            "\"field_focused\":false,\"has_results\":false,\"searching\":false,\"bar\":[0,0,0,0],\"count_rect\":[0,0,0,0]}");
  // The bar and its count where they are on the screen.
  f.open = true;
  f.bar[0] = 0, f.bar[1] = 100, f.bar[2] = 1600, f.bar[3] = 150;
  f.count_rect[0] = 1278, f.count_rect[1] = 111, f.count_rect[2] = 1350, f.count_rect[3] = 139;
  EXPECT_NE(find_dump_json(f).find("\"bar\":[0,100,1600,150],\"count_rect\":[1278,111,1350,139]}"), std::string::npos);

  velowinui::ThemeSnapshot t;
  t.accent = "FFE71A0F";
  t.icon_font = "Material Icons";
  EXPECT_EQ(theme_dump_json(t),
            "{\"dark\":false,\"accent\":\"FFE71A0F\",\"accent_light3\":\"\",\"accent_dark3\":\"\",\"accent_brush\":\"\","
            "\"palette_accent\":\"\",\"mica\":false,\"win10\":false,\"caption_custom\":false,\"icon_font\":\"Material "
            "Icons\",\"scale\":1.0000,\"dpi\":96.0000,\"right_inset_px\":0.0000}");

  A11ySnapshot a;
  EXPECT_EQ(a11y_dump_json(a), "{\"rows\":[],\"tab\":[],\"first\":\"\",\"first_matches\":false}");
  // The tab list is sorted by the group number first and the index within the group second: First
  // (0, 0), b2 (0, 1), t1 (1, 1). A row without an id is listed by its name, and the row with the
  // second flag off is left out.
  a.rows = {{"button", "b2", "Second", "", 0, true, true, true, 1},
            {"button", "", "First", "", 0, true, true, true, 0},
            {"textbox", "t1", "Field", "", 1, true, true, true, 1},
            {"button", "hidden", "Hidden", "", 0, true, false, true, 0}};
  // Compared with the head of the sorted tab list, not with the first row, which is Second here.
  a.first = "First";
  EXPECT_NE(a11y_dump_json(a).find("\"tab\":[\"First\",\"b2\",\"t1\"],\"first\":\"First\",\"first_matches\":true"),
            std::string::npos)
      << a11y_dump_json(a);

  WalkSnapshot w;
  // 901 characters with a quote at the very end: a text cut to a fixed length, or a quote left
  // unescaped, would show in the size or in the parse below.
  w.refusal = std::string(900, 'x') + "\"";
  const std::string walk = walk_dump_json(w);
  EXPECT_GT(walk.size(), 900u) << "written whole";
  velowin::JsonValue v;
  EXPECT_TRUE(velowin::json_parse(walk, &v, nullptr));

  PalettesDumpState ps;
  ps.owner = 4194305;
  // The class name alone decides focus_is_palette: no palette in the list has the window 77.
  ps.focus = {77, "VELOPalette"};
  PaletteDumpEntry windowless;
  windowless.id = "info";
  windowless.title = "Info";
  windowless.visible = true;
  // Set to true to show that it is not taken as it is: the palette has no window, so the dump says
  // shown false while visible stays true.
  windowless.shown = true;
  ps.palettes = {windowless};
  EXPECT_EQ(palettes_dump_json(ps),
            "{\"owner\":4194305,\"hidden_by_tab\":false,\"minimized\":false,\"focus\":77,\"focus_class\":\"VELOPalette\","
            "\"focus_is_palette\":true,\"text_editing\":false,\"dark\":false,\"accent\":\"FF007AFF\","
            "\"window_bg\":\"FFECECEC\",\"band\":{\"x\":0,\"y\":0,\"w\":0,\"h\":0},\"palettes\":[{\"id\":\"info\","
            "\"title\":\"Info\",\"visible\":true,\"shown\":false,\"enabled\":false,\"tool_window\":false,"
            "\"owner_ok\":false,\"hwnd\":0,\"owner\":0,\"x\":0,\"y\":0,\"w\":0,\"h\":0,\"tip_tools\":0,"
            "\"on_screen\":false,\"in_work_area\":false,\"shadow\":false,\"border\":true}]}");
  EXPECT_EQ(empty_dialog_dump_json(),
            "{\"open\":false,\"title\":\"\",\"message\":\"\",\"informative\":\"\",\"buttons\":[],"
            "\"primary_enabled\":false,\"queued\":0,\"fields\":[]}");
}

TEST(Dumps, TheyWriteOnlyWhenTheirVariableAndConditionHold) {
  const std::string dir = testshell::temp_dir("velo-shell-dumps");
  {
    testenv::ScopedEnv header("VELO_HEADER_DUMP", dir + "/header.json");
    testenv::ScopedEnv dialog("VELO_DIALOG_DUMP", dir + "/dialog.json");
    testenv::ScopedEnv palettes("VELO_PALETTES_DUMP", dir + "/palettes.json");
    testenv::ScopedEnv probe("VELO_PALETTE_TIP_PROBE", "1");
    int probes = 0;
    // The probe runs at the first palettes dump of the process that finds its variable set, so no
    // other test in this program may cause one before this. Repeating the test in one process
    // would count 0.
    shell_providers().probe_palette_tips = [&probes] { return ++probes; };
    write_header_dump();  // the panels are not up
    write_dialog_dump();
    write_palettes_dump();
    write_palettes_dump();
    // Needed for the missing file too: before the queue is finished, an absent header.json could
    // simply be one not yet written.
    finish_dump_writes();
    EXPECT_FALSE(std::filesystem::exists(dir + "/header.json"));
    EXPECT_EQ(testshell::slurp(dir + "/dialog.json"), empty_dialog_dump_json());
    EXPECT_EQ(probes, 1) << "the probe runs once per process";
    // The provider refers to probes, which ends with this block, so it is removed here.
    shell_providers() = ShellProviders();
  }
  write_dialog_dump();  // unset: nothing
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
  // The dialog's and the palettes' dumps. The header's was not written, and no temporary file
  // remains.
  EXPECT_EQ(files, 2u);
  testshell::remove_dir(dir);
}

TEST(ScriptedRun, Parsing) {
  // Blanks and tabs around a verb are cut and empty pieces dropped, so stray commas in a script do
  // no harm.
  EXPECT_EQ(split_run_verbs(" undo: ,\tredo:\t,   ,x_zoom_in"), (std::vector<std::string>{"undo:", "redo:", "x_zoom_in"}));
  EXPECT_EQ(split_run_verbs(""), (std::vector<std::string>{}));
  EXPECT_EQ(split_drop_files(";;"), (std::vector<std::string>{}));
  EXPECT_EQ(split_drop_files("a.png;;b c.png;"), (std::vector<std::string>{"a.png", "b c.png"}));
  double x = 1, y = 1;
  EXPECT_EQ(parse_canvas_drop("/a.png;/b.pdf@120.5,-3", &x, &y), (std::vector<std::string>{"/a.png", "/b.pdf"}));
  EXPECT_EQ(x, 120.5);
  EXPECT_EQ(y, -3);
  // Without a point the outputs are set to 0, so the 120.5 of the call before does not carry over.
  EXPECT_EQ(parse_canvas_drop("/a.png", &x, &y), (std::vector<std::string>{"/a.png"}));
  EXPECT_EQ(x, 0);
  struct Gesture {
    const char* text;
    int fields;
  };
  // The result is how many fields were read before the first that did not fit: the name is one and
  // each number one more, so a name with two points gives 5. An empty name gives 0 whatever
  // follows, and a letter in place of the first number gives 1.
  for (const Gesture g : {Gesture{"tool_ink;10,20;30,40", 5}, Gesture{"tool_ink;10,20", 3}, Gesture{"tool_ink;10", 2},
                          Gesture{"tool_ink", 1}, Gesture{";1,2", 0}, Gesture{"tool_ink;x,2", 1}}) {
    ToolGestureSpec parsed;
    EXPECT_EQ(parse_tool_gesture(g.text, &parsed), g.fields) << g.text;
  }
  ToolGestureSpec spec;
  // After 63 characters the reader expects the semicolon but meets the remaining 17 letters, so it
  // stops with the name alone and the point is not read.
  EXPECT_EQ(parse_tool_gesture(std::string(80, 't') + ";1,2", &spec), 1) << "the name is cut at 63 characters";
  EXPECT_EQ(spec.tool.size(), 63u);
  // The names are looked for anywhere in the text, so "xaltx" counts as alt. Several names add up
  // in one number.
  EXPECT_EQ(gesture_modifiers("ctrl+shift"), 9);
  EXPECT_EQ(gesture_modifiers("xaltx"), 4);
  EXPECT_EQ(gesture_modifiers(""), 0);
  // The pressure is kept between 0 and 1: -3 becomes 0, 7 becomes 1, and 0.25 stays.
  EXPECT_EQ(pen_pressure("-3"), 0);
  EXPECT_EQ(pen_pressure("7"), 1);
  EXPECT_EQ(pen_pressure("0.25"), 0.25);
  LinkRequestSpec link;
  // One page, four numbers and the target make 6. The target runs to the end of the text, so it
  // may contain spaces; when it is missing the count is 5 and the numbers are still filled in.
  EXPECT_EQ(parse_link_request("1;72,700,200,20;https://example.org/a b", &link), 6);
  EXPECT_EQ(link.target, "https://example.org/a b");
  EXPECT_EQ(link.height, 20);
  EXPECT_EQ(parse_link_request("2;72,700,200,0", &link), 5);
  EXPECT_EQ(link.height, 0);
  EXPECT_EQ(parse_link_request("x;1,2,3,4", &link), 0);
  // Leading blanks are skipped and reading stops at the first character that is no digit. No
  // number gives 0, and one too large stops at the largest int instead of wrapping.
  EXPECT_EQ(script_int(" 12abc"), 12);
  EXPECT_EQ(script_int("-4"), -4);
  EXPECT_EQ(script_int("x"), 0);
  EXPECT_EQ(script_int("99999999999999"), 2147483647);
  double n = 0;
  EXPECT_TRUE(script_number(" 150.5%", &n));
  EXPECT_EQ(n, 150.5);
  // The two parts of a point have to be separated by a comma; a semicolon separates whole fields.
  EXPECT_FALSE(script_point("1;2", &x, &y));
  EXPECT_EQ(canvas_rect_json(10, 20, 800, 600, 1.5, -1, -1),
            "{\"x\":10,\"y\":20,\"w\":800,\"h\":600,\"scale\":1.5000,\"px\":-1.00,\"py\":-1.00}");
  EXPECT_EQ(drop_point_json(0, -1, -1, -1, -1, false, -1, -1, -1),
            "{\"asked_page\":0,\"asked_px\":-1.00,\"asked_py\":-1.00,\"screen_x\":-1,\"screen_y\":-1,\"ok\":false,"
            "\"page\":-1,\"px\":-1.00,\"py\":-1.00}");
}

TEST(ShellHelpers, HexColoursAndThemeColours) {
  struct Case {
    const char* text;
    bool ok;
  };
  for (const Case c : {Case{"ff8000", true}, Case{"#FF8000", true}, Case{"#fF8000", true}, Case{"f80", false},
                       Case{"ff80001", false}, Case{"ff80g0", false}, Case{"", false}, Case{"#", false}}) {
    // -1 lies outside the range of a colour part, so an output that was written by a refused text
    // would show.
    double r = -1, g = -1, b = -1;
    EXPECT_EQ(parse_hex_rgb(c.text, &r, &g, &b), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r, 1.0);
      // The middle pair 80 is 128, divided by 255 and not by 256, so that FF gives exactly 1.0.
      EXPECT_EQ(g, 128.0 / 255);
      EXPECT_EQ(b, 0.0);
    } else {
      EXPECT_EQ(r, -1) << "the output stays as it was";
    }
  }
  // Zero stands for no accent of its own, so the built-in colours are answered and the
  // expectations below do not depend on what ran before.
  velowinui::set_palette_accents(0, 0);
  EXPECT_EQ(veloui::theme_colors(false)[6], 0xFF007AFFu);
  EXPECT_EQ(veloui::theme_colors(true)[0], 0xFF2B2B2Bu);
  EXPECT_EQ(veloui::theme_colors(true)[7], 0x38FFFFFFu);
  // The first value is used for the light colours and the second for the dark ones; both show at
  // index 6.
  velowinui::set_palette_accents(0xFFE71A0F, 0xFFF01C11);
  EXPECT_EQ(veloui::theme_colors(false)[6], 0xFFE71A0Fu);
  EXPECT_EQ(veloui::theme_colors(true)[6], 0xFFF01C11u);
  // The accents are shared by the process, so the built-in ones are put back.
  velowinui::set_palette_accents(0, 0);
  EXPECT_TRUE(copy_text_to_clipboard(""));
}

// Organize Pages belongs to the window that opened it: another window in front has no grid, its
// keys and page commands are its own, and opening the grid there closes the first one's in the
// first window; closing acts on the window that holds the grid.
TEST_F(ShellFixture, OrganizeStaysWithTheWindowThatOpenedIt) {
  host->document = true;
  host->pages = 3;
  WindowState* first = current_window_state();
  organize_open();
  ASSERT_NE(organize_session(), nullptr);
  ASSERT_TRUE(first->page_canvas.grid_mode);
  // Kept because the flag belongs to a window that outlives the test. Marking it in use stops
  // acquire_window_state from handing out the same record again.
  const bool first_in_use = first->in_use;
  first->in_use = true;  // a second window takes a record of its own
  auto* second = static_cast<WindowState*>(acquire_window_state());
  ASSERT_NE(second, first);
  auto other = std::make_unique<FakeHost>();
  other->document = true;
  other->pages = 5;
  second->host = std::move(other);
  // The lambda reads through the second record, so it may be called only until that record is
  // released at the end.
  second->page_canvas.host.page_count = [second] { return second->host->page_count(); };
  // Acquiring has made the second window current, and the session is answered only for the window
  // that holds the grid.
  EXPECT_EQ(organize_session(), nullptr) << "the grid is the first window's";
  EXPECT_FALSE(organize_handle_key(velowinui::VK_LEFT));
  organize_open();
  EXPECT_FALSE(first->page_canvas.grid_mode) << "the first window's grid closed in its own window";
  EXPECT_TRUE(second->page_canvas.grid_mode);
  ASSERT_NE(organize_session(), nullptr);
  make_current(first);
  EXPECT_EQ(organize_session(), nullptr);
  // The first window is current here, yet the grid that closes is the second one's: closing looks
  // for the holder and not for the window in front.
  organize_close();
  EXPECT_FALSE(second->page_canvas.grid_mode) << "closed in the window that held it";
  EXPECT_FALSE(first->page_canvas.grid_mode);
  release_window_state(second);
  first->in_use = first_in_use;
  // The first window is made current again because TearDown cleans the current record, and the
  // fixture's fake host is in this one.
  make_current(first);
}
