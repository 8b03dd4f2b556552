// The shell's own rules, without a window: setting readers and the environment, window states,
// click counting, the tool table and the pen's eraser, recent files and their labels, the state
// file's text, error texts, natural order, Save As names and compression options,
// the default option records and the sample copies.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "app/frame/menu_model.h"
#include "app/shell/defaults.h"
#include "app/shell/menus.h"
#include "app/shell/opening.h"
#include "app/shell/recent.h"
#include "app/shell/samples.h"
#include "app/shell/saving.h"
#include "app/shell/shell.h"
#include "app/shell/tools.h"
#include "app/shell/window_state.h"
#include "common/pdf_builder.h"
#include "common/scoped_env.h"
#include "common/shell.h"
#include "common/json_file.h"
#include "foundation/main_thread_queue.h"
#include "foundation/settings.h"
#include "foundation/translations.h"

namespace {

using testenv::ScopedEnv;

// A private settings file for each test.
struct SettingsHome {
  std::string dir = testshell::temp_dir("velo-shell-parts");
  SettingsHome() { settings_set_config_home_for_testing(dir + "/config"); }
  ~SettingsHome() { testshell::remove_dir(dir); }
};

}  // namespace

TEST(ShellSettings, TheShellsBooleansAndTheEnvironment) {
  SettingsHome home;
  struct Case {
    const char* stored;
    bool shell, store;
  };
  // The shell reads only "1" as true; the settings store reads everything but "0" as true.
  for (const Case& c : {Case{"1", true, true}, Case{"true", false, true}, Case{"01", false, true}, Case{"0", false, false}}) {
    settings_write_string(std::string_view("velo_view_rulers"), c.stored);
    EXPECT_EQ(read_setting_bool("velo_view_rulers", false), c.shell) << c.stored;
    EXPECT_EQ(settings_read_bool(std::string_view("velo_view_rulers"), false), c.store) << c.stored;
  }
  // A number is not text: the default.
  settings_write_number("velo_render_compare_tools", 1);
  EXPECT_FALSE(read_setting_bool("velo_render_compare_tools", false));
  EXPECT_EQ(read_registry_utf8("velo_missing", "dflt"), "dflt");
  // 1023 UTF-16 units are read whole; 1024 read as unset; so does an empty value.
  {
    ScopedEnv a("VELO_TEST_LONG", std::string(1023, 'x'));
    EXPECT_EQ(get_env("VELO_TEST_LONG").size(), 1023u);
    EXPECT_EQ(get_env_wide("VELO_TEST_LONG").size(), 1023u);
  }
  {
    ScopedEnv a("VELO_TEST_LONG", std::string(1024, 'x'));
    EXPECT_TRUE(get_env("VELO_TEST_LONG").empty());
  }
  {
    ScopedEnv a("VELO_TEST_LONG", std::string());
    EXPECT_TRUE(get_env("VELO_TEST_LONG").empty());
  }
  // Units, not bytes: 600 two-byte letters are 600 units.
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\xC3\xA9";
  ScopedEnv b("VELO_TEST_LONG", wide);
  EXPECT_EQ(get_env("VELO_TEST_LONG"), wide);
}

TEST(ShellSettings, FirstRunAndTheVeloVariables) {
  const std::string dir = testshell::temp_dir("velo-first-run");
  // Any VELO_ variable, in any letter case, means an automated run without the sample.
  {
    ScopedEnv a("VELO_FIRST_RUN", std::nullopt);
    ScopedEnv b("velo_zoom", "100");
    EXPECT_FALSE(first_run_wanted());
  }
  {
    ScopedEnv a("VELO_FIRST_RUN", dir + "/first.txt");
    ScopedEnv b("VELO_ZOOM", "100");
    EXPECT_TRUE(first_run_wanted());
    EXPECT_EQ(testshell::slurp(dir + "/first.txt"), "1");
  }
  testshell::remove_dir(dir);
}

TEST(ShellSettings, ViewPreferencesOfTheCanvas) {
  SettingsHome home;
  struct Case {
    const char* display;
    std::int32_t mode;
  };
  for (const Case& c : {Case{"continuous", 1}, Case{"facing", 2}, Case{"Facing", 0}, Case{"single", 0}, Case{"", 0}}) {
    settings_write_string(std::string_view("velo_page_display"), c.display);
    load_view_preferences();
    EXPECT_EQ(current_window_state()->page_canvas.display_mode, c.mode) << c.display;
  }
}

TEST(ShellWindowStates, RecordsAreNeverReusedAndTheCurrentOneAlwaysExists) {
  // Before any window, the current record exists and asks the empty host.
  WindowState* first = current_window_state();
  ASSERT_NE(first, nullptr);
  EXPECT_GE(first->window_id, 1);
  EXPECT_EQ(veloui::document_host()->page_count(), 0);
  auto* taken = static_cast<WindowState*>(acquire_window_state());
  EXPECT_TRUE(taken->in_use);
  EXPECT_EQ(current_window_state(), taken);
  release_window_state(taken);
  EXPECT_TRUE(taken->closed);
  auto* next = static_cast<WindowState*>(acquire_window_state());
  EXPECT_NE(next, taken) << "a closed record is never taken again";
  release_window_state(nullptr);
  release_window_state(next);
}

TEST(ShellWindowStates, ClicksCountAsTheWindowsDoubleClickRules) {
  int count_click(int x, int y, bool double_click);
  WindowState* s = current_window_state();
  s->click_count = 0;
  EXPECT_EQ(count_click(10, 10, false), 1);
  EXPECT_EQ(count_click(10, 10, false), 2);
  EXPECT_EQ(count_click(11, 10, false), 3);
  EXPECT_EQ(count_click(10 + velowinui::double_click_distance(), 10, false), 1) << "too far: a new sequence";
  EXPECT_EQ(count_click(10 + velowinui::double_click_distance(), 10, true), 2) << "a double click counts 2";
}

TEST(ShellTools, TheTableTheLabelsAndTheRememberedTool) {
  SettingsHome home;
  WindowState* s = current_window_state();
  s->current_tool.clear();
  EXPECT_EQ(current_tool_id(), "tool_hand");
  EXPECT_EQ(current_tool_name(), "xhand");
  EXPECT_EQ(current_tool_label(), "Hand");
  struct Case {
    const char* id;
    const char* name;
    bool offered;
  };
  for (const Case& c : {Case{"tool_selection", "select", false}, Case{"tool_direct_select", "directselect", false},
                        Case{"tool_zoom", "zoom", true}, Case{"tool_pdf_eraser", "pdferaser", true},
                        Case{"tool_unknown", "tool_unknown", false}}) {
    EXPECT_EQ(tool_name_for_id(c.id), c.name);
    EXPECT_EQ(tool_id_for_name(c.name), c.id);
    EXPECT_EQ(is_available_tool(c.id), c.offered) << c.id;
  }
  EXPECT_FALSE(select_tool_by_name("select")) << "not offered";
  set_current_tool("tool_pdf_textbox");
  EXPECT_EQ(current_tool_label(), "Text Box");
  // A new window starts with the last tool chosen in any window.
  s->current_tool.clear();
  EXPECT_EQ(current_tool_id(), "tool_pdf_textbox");
  // The bare letters' tabs.
  int tab = -1;
  EXPECT_TRUE(veloui::action_bar_tab_of_tool("tool_zoom", &tab));
  EXPECT_EQ(tab, 4);
  EXPECT_TRUE(veloui::action_bar_tab_of_tool("tool_pdf_highlight", &tab));
  EXPECT_EQ(tab, 0);
  EXPECT_FALSE(veloui::action_bar_tab_of_tool("tool_selection", &tab));
}

// A typed key, or the canvas asking for a tool in its own words, chooses only a tool the action
// bar shows: every other key or name leaves the tool as it was.
TEST(ShellTools, AKeyOrTheCanvasChoosesOnlyAToolTheActionBarShows) {
  SettingsHome home;
  install_canvas_controller();
  WindowState* s = current_window_state();
  ASSERT_TRUE(s->controller);
  const std::string before = "tool_pdf_annot_select";
  auto type = [](char16_t unit) {
    velowinui::ShellMessage m;
    m.message = velowinui::WM_CHAR;
    m.wparam = unit;
    main_wnd_proc(m);
    return current_tool_id();
  };
  struct Case {
    char16_t key;
    const char* tool;  // null: unchanged
  };
  for (const Case& c : {Case{u'7', "tool_text"}, Case{u't', "tool_text"}, Case{u'8', "tool_zoom"},
                        Case{u'z', "tool_zoom"}, Case{u'h', "tool_hand"}, Case{u'1', nullptr}, Case{u'v', nullptr},
                        Case{u'a', nullptr}, Case{u'2', nullptr}, Case{u'9', nullptr}, Case{u'0', nullptr}}) {
    set_current_tool(before);
    EXPECT_EQ(type(c.key), c.tool ? c.tool : before) << char(c.key);
  }
  // Whatever the table holds: no printable key leaves a tool the bar lacks (capitals are
  // shifted keys, which choose no tool).
  for (char16_t unit = 0x20; unit < 0x7F; ++unit) {
    if (unit >= u'A' && unit <= u'Z') continue;
    set_current_tool(before);
    const std::string after = type(unit);
    EXPECT_TRUE(after == before || (is_available_tool(after) && veloui::action_bar_tab_of_tool(after, nullptr)))
        << char(unit) << " chose " << after;
  }
  // A zoom marquee ends by asking for "select", which this window does not offer: the Zoom tool
  // stays, lit in the bar; a tool it offers is taken.
  set_current_tool("tool_zoom");
  s->controller->hooks.set_tool("select");
  EXPECT_EQ(current_tool_id(), "tool_zoom");
  s->controller->hooks.set_tool("pdfobject");
  EXPECT_EQ(current_tool_id(), "tool_pdf_object");
  s->page_canvas.controller = nullptr;
  s->controller.reset();
}

TEST(ShellTools, ThePensEraserLastsOnePress) {
  SettingsHome home;
  WindowState* s = current_window_state();
  s->current_tool = "tool_pdf_pen";
  // The eraser button (bit 1) switches for the press; the release puts the pen back.
  handle_pen_event(0, 10, 10, 0.5, 0, 0, 2);
  EXPECT_EQ(current_tool_id(), "tool_pdf_eraser");
  handle_pen_event(1, 12, 12, 0.6, 0, 0, 2);
  handle_pen_event(2, 12, 12, 0, 0, 0, 0);
  EXPECT_EQ(current_tool_id(), "tool_pdf_pen");
  // The barrel (bit 0) erases only with VELO_PEN_BARREL_ERASER.
  {
    ScopedEnv off("VELO_PEN_BARREL_ERASER", std::nullopt);
    handle_pen_event(0, 10, 10, 0.5, 0, 0, 1);
    EXPECT_EQ(current_tool_id(), "tool_pdf_pen");
    handle_pen_event(2, 10, 10, 0, 0, 0, 0);
  }
  {
    ScopedEnv on("VELO_PEN_BARREL_ERASER", "1");
    handle_pen_event(0, 10, 10, 0.5, 0, 0, 1);
    EXPECT_EQ(current_tool_id(), "tool_pdf_eraser");
    handle_pen_event(2, 10, 10, 0, 0, 0, 0);
    EXPECT_EQ(current_tool_id(), "tool_pdf_pen");
  }
  // With the eraser already current the press changes nothing.
  s->current_tool = "tool_pdf_eraser";
  handle_pen_event(0, 10, 10, 0.5, 0, 0, 2);
  handle_pen_event(2, 10, 10, 0, 0, 0, 0);
  EXPECT_EQ(current_tool_id(), "tool_pdf_eraser");
  double altitude = 0, azimuth = 0;
  pen_altitude_azimuth(0, 0, &altitude, &azimuth);
  EXPECT_DOUBLE_EQ(altitude, M_PI / 2);
  pen_altitude_azimuth(45, 0, &altitude, &azimuth);
  EXPECT_NEAR(altitude, M_PI / 4, 1e-9);
  EXPECT_NEAR(azimuth, 0, 1e-9);
}

// The menu model holds the submenus' translated titles, so Open Recent and the Window menu are
// filled, and Open Recent keeps its icon, whatever the language.
TEST(ShellRecentFiles, OpenRecentAndTheWindowListFillInEveryLanguage) {
  SettingsHome home;
  const std::vector<std::string> files = {home.dir + "/one.pdf", home.dir + "/two.pdf"};
  for (const std::string& f : files) testshell::spit(f, "x");
  auto window = std::make_unique<WindowState>();
  window->hwnd = 7;
  window->window_id = 3;
  window_state_list().push_back(std::move(window));
  std::string english_glyph;
  for (const char* language : {"en", "de", "ja", "ru"}) {
    veloui::set_ui_language(language);
    build_menu_bar();
    for (const std::string& f : files) add_recent_file(f);
    rebuild_window_menu();
    const auto recent = menu_special_submenu(0);
    ASSERT_TRUE(recent) << language;
    std::vector<std::string> texts;
    for (const velowinui::MenuItem& item : recent->items()) texts.push_back(item.separator ? "-" : item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"two.pdf", "one.pdf", "-", veloui::tr("Clear Menu")})) << language;
    const auto windows = menu_special_submenu(1);
    ASSERT_TRUE(windows && windows->size() >= 2) << language;
    EXPECT_EQ(windows->items().back().text, veloui::tr("Untitled")) << language;
    EXPECT_EQ(windows->items().back().id, 31003u) << language;
    // The tree the window mirrors marks both, and gives Open Recent its own icon.
    const std::vector<velowinui::MenuNode> tree = velowinui::build_menu_tree(*shell_menu_bar());
    ASSERT_FALSE(tree.empty());
    const velowinui::MenuNode* open_recent = nullptr;
    for (const velowinui::MenuNode& n : tree.front().children)
      if (n.special == 0) open_recent = &n;
    ASSERT_TRUE(open_recent) << language;
    EXPECT_EQ(open_recent->children.size(), 4u) << language;
    int window_menus = 0;
    for (const velowinui::MenuNode& n : tree) window_menus += n.special == 1;
    EXPECT_EQ(window_menus, 1) << language;
    if (english_glyph.empty()) english_glyph = open_recent->glyph;
    EXPECT_EQ(open_recent->glyph, english_glyph) << language;
    EXPECT_NE(open_recent->glyph, tree.front().glyph) << language;
  }
  veloui::set_ui_language("en");
  window_state_list().pop_back();
}

TEST(ShellRecentFiles, FrontUniqueTenAndLabels) {
  SettingsHome home;
  const std::string dir = home.dir;
  std::vector<std::string> files;
  for (int i = 0; i < 11; ++i) {
    files.push_back(dir + "/f" + std::to_string(i) + ".pdf");
    testshell::spit(files.back(), "x");
  }
  for (const std::string& f : files) add_recent_file(f);
  std::vector<std::string> list = load_recent_files();
  ASSERT_EQ(list.size(), 10u) << "the eleventh pushes the oldest out";
  EXPECT_EQ(list.front(), files[10]);
  EXPECT_EQ(list.back(), files[1]);
  // The same file named otherwise (a relative path, a link) moves to the front, once.
  ASSERT_EQ(::symlink(files[5].c_str(), (dir + "/link.pdf").c_str()), 0);
  add_recent_file(dir + "/link.pdf");
  list = load_recent_files();
  EXPECT_EQ(list.front(), dir + "/link.pdf");
  EXPECT_EQ(std::count(list.begin(), list.end(), files[5]), 0);
  EXPECT_EQ(list.size(), 10u);
  // A gap ends the list.
  settings_write_string(std::string_view("VELORecent3"), "");
  EXPECT_EQ(load_recent_files().size(), 3u);
  // Labels: a shared file name gets its folder.
  EXPECT_EQ(recent_file_labels({"/a/2023/report.pdf", "/a/2024/report.pdf", "/b/plan.pdf", "/top.pdf"}),
            (std::vector<std::string>{"report.pdf \xE2\x80\x94 2023", "report.pdf \xE2\x80\x94 2024", "plan.pdf", "top.pdf"}));
  EXPECT_EQ(recent_file_labels({"/x.pdf", "/y/x.pdf"}), (std::vector<std::string>{"x.pdf", "x.pdf \xE2\x80\x94 y"}));
  // Paths: never case-folded.
  EXPECT_FALSE(same_file_path(dir + "/Missing.pdf", dir + "/missing.pdf"));
  EXPECT_TRUE(same_file_path(dir + "/gone.pdf", dir + "/./gone.pdf") == false);
}

TEST(ShellOpening, ErrorTextsLoseTheirPdfPrefix) {
  EXPECT_EQ(strip_pdf_prefix("pdf: pdf: bad xref; pdf: "), "bad xref; ");
}

// What read_file_head answers for a path, read by this process or, for the unreadable file when
// the tests run as root (who reads everything), by a child that became "nobody".
namespace {

struct HeadAnswer {
  bool ok = false;
  std::string bytes, reason;
};
HeadAnswer head_of(const std::string& path, std::size_t max, bool as_nobody) {
  HeadAnswer a;
  if (!as_nobody || ::geteuid() != 0) {
    a.ok = read_file_head(path, max, &a.bytes, &a.reason);
    return a;
  }
  int fds[2];
  if (::pipe(fds) != 0) return a;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string bytes, reason;
    const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && read_file_head(path, max, &bytes, &reason);
    const std::string out = (ok ? "1" : "0") + reason;
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  a.ok = out.rfind("1", 0) == 0;
  a.reason = out.empty() ? "(no answer)" : out.substr(1);
  return a;
}

}  // namespace

TEST(ShellOpening, TheHeadOfAFileOrWhyItCannotBeRead) {
  const std::string dir = testshell::temp_dir("velo-read-head");
  ::chmod(dir.c_str(), 0755);
  testshell::spit(dir + "/doc.pdf", "%PDF-1.7\n");
  testshell::spit(dir + "/empty.pdf", "");
  testshell::spit(dir + "/locked.pdf", "%PDF-1.7\n");
  ::chmod((dir + "/locked.pdf").c_str(), 0600);
  ASSERT_EQ(::mkfifo((dir + "/pipe.pdf").c_str(), 0644), 0);
  ::mkdir((dir + "/folder.pdf").c_str(), 0755);
  struct Case {
    const char* name;
    std::size_t max;
    bool as_nobody, ok;
    const char* bytes;
    const char* reason;
  } cases[] = {
      {"doc.pdf", 4, false, true, "%PDF", ""},
      {"doc.pdf", 0, false, true, "%PDF-1.7\n", ""},
      {"empty.pdf", 4096, false, false, "", "The file is empty."},
      {"locked.pdf", 4096, true, false, "", "Permission denied."},
      {"missing.pdf", 4096, false, false, "", "No such file or directory."},
      // Answered at once: the FIFO is never waited on.
      {"pipe.pdf", 4096, false, false, "", "It is not a regular file (a pipe, a socket or a device)."},
      {"folder.pdf", 0, false, false, "", "It is a folder, not a file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeadAnswer a = head_of(dir + "/" + c.name, c.max, c.as_nobody);
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.bytes, c.bytes);
    EXPECT_EQ(a.reason, c.reason);
  }
  testshell::remove_dir(dir);
}

TEST(ShellImport, DroppedNamesInNaturalOrder) {
  std::vector<std::string> names = {"page 10.png", "z.pdf", "page 2.png", "a.pdf", "Page 3.png", "page 02.png"};
  std::stable_sort(names.begin(), names.end(), natural_less);
  EXPECT_EQ(names, (std::vector<std::string>{"a.pdf", "page 02.png", "page 2.png", "Page 3.png", "page 10.png", "z.pdf"}));
}

TEST(ShellSaving, SaveAsProposesANameAndRemembersTheChoices) {
  SettingsHome home;
  WindowState* s = current_window_state();
  if (!s->host) install_window_document_host();
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
  };
  for (const Case& c : {Case{"/docs/Report.final.pdf", "Report.final.pdf", "/docs"}, Case{"/Report", "Report.pdf", ""},
                        Case{"/d/.hidden", ".hidden.pdf", "/d"}}) {
    s->document_path = c.path;
    const SaveAsRequest r = save_as_request();
    EXPECT_EQ(r.file_name, c.name) << c.path;
    EXPECT_EQ(r.folder, c.folder) << c.path;
  }
  // Without a path: the display name without its extension, blanks trimmed, else "Untitled".
  s->document_path.clear();
  EXPECT_EQ(save_as_request().file_name, "Untitled.pdf");
  // The chosen list entries as options.
  const CompressionOptions o = compression_options_from_choices(1, 3, 3);
  EXPECT_EQ(o.mode, 1);
  EXPECT_DOUBLE_EQ(o.quality, 0.9);
  EXPECT_DOUBLE_EQ(o.downsample_dpi, 300);
  const CompressionOptions bad = compression_options_from_choices(7, 9, -1);
  EXPECT_EQ(bad.mode, 0);
  EXPECT_DOUBLE_EQ(bad.quality, 0.75);
  EXPECT_DOUBLE_EQ(bad.downsample_dpi, 150);
  // A chosen Save As is remembered for the next one (the dialog answers here).
  save_as_dialog() = [](const SaveAsRequest&) {
    SaveAsAnswer a;
    a.chosen = true;
    a.path = "/nonexistent-folder/x.pdf";
    a.compression = 1;
    a.quality = 3;
    a.resolution = 3;
    return a;
  };
  save_document_as();
  const SaveAsRequest again = save_as_request();
  EXPECT_EQ(again.compression, 1);
  EXPECT_EQ(again.quality, 3);
  EXPECT_EQ(again.resolution, 3);
  save_as_dialog() = nullptr;
  compression_options() = CompressionOptions{};
}

// A save in place the host stops goes to Save As when the user takes it: offered with the reason
// over a read-only file, at once after choosing Save As over a file changed on disk; a scripted
// run answers through VELO_SAVE_CHANGES. Cancel writes nothing anywhere.
TEST(ShellSaving, AStoppedSaveInPlaceGoesToSaveAsWhenTheUserTakesIt) {
  SettingsHome home;
  WindowState* s = current_window_state();
  install_window_document_host();
  const std::string dir = testshell::temp_dir("velo-shell-save");
  const std::string page = testpdf::pages_pdf({"<< >>"}, {""});
  int asked = 0;
  std::string copy;
  save_as_dialog() = [&](const SaveAsRequest&) {
    ++asked;
    SaveAsAnswer a;
    a.chosen = true;
    a.path = copy;
    return a;
  };
  struct Case {
    const char* name;
    bool read_only;  // else changed on disk by another
    const char* answer;
    bool saved_as;
  };
  const Case cases[] = {{"ro-save.pdf", true, "save", true},
                        {"ro-cancel.pdf", true, "cancel", false},
                        {"changed-saveas.pdf", false, "dontsave", true},
                        {"changed-cancel.pdf", false, "cancel", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::ScopedEnv answer("VELO_SAVE_CHANGES", c.answer);
    const std::string path = dir + "/" + c.name;
    copy = path + ".copy.pdf";
    testshell::spit(path, page);
    std::string err;
    ASSERT_TRUE(s->host->open_file(path, &err)) << err;
    s->document_path = path;
    ASSERT_TRUE(s->host->rotate_pages({0}, 90));
    if (c.read_only) {
      ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    } else {
      testshell::spit(path + ".new", page + "% theirs\n");
      ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    }
    const std::string on_disk = testshell::slurp(path);
    asked = 0;
    EXPECT_EQ(save_document(), c.saved_as);
    EXPECT_EQ(asked, c.saved_as ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(copy), c.saved_as);
    EXPECT_TRUE(testshell::slurp(path) == on_disk) << "the file was written over";
  }
  save_as_dialog() = nullptr;
  s->host->close_document();
  s->document_path.clear();
  testshell::remove_dir(dir);
}

TEST(ShellDefaults, TheOptionRecordsStartFromTheirDefaults) {
  const veloui::BatchOpsParams b;
  EXPECT_TRUE(b.all_pages);
  EXPECT_EQ(b.bottom_right, "{page} / {pages}");
  EXPECT_EQ(b.font, 0);
  EXPECT_DOUBLE_EQ(b.size, 10.0);
  EXPECT_DOUBLE_EQ(b.opacity, 1.0);
  EXPECT_DOUBLE_EQ(b.margin_h, 36.0);
  EXPECT_DOUBLE_EQ(b.margin_v, 24.0);
  EXPECT_EQ(b.anchor, 5);
  EXPECT_EQ(b.text, "DRAFT");
  EXPECT_EQ(b.digits, 6);
  EXPECT_EQ(b.medium, 2);
  const veloui::LinkParams l;
  EXPECT_TRUE(l.visible);
  EXPECT_EQ(l.color, 0xFF000000u);
  EXPECT_EQ(l.action, "goto");
  EXPECT_EQ(l.magnification, "fitWidth");
  EXPECT_EQ(l.page, 1);
}

TEST(ShellSamples, CopiedOnceNeverOverAnEditAndNothingWithoutAssets) {
  const std::string dir = testshell::temp_dir("velo-samples");
  ScopedEnv assets("VELO_ASSETS_DIR", std::string(VELO_SOURCE_DIR) + "/assets");
  ScopedEnv docs("XDG_DOCUMENTS_DIR", dir + "/Docs");
  const std::string copy = sample_document_path("SampleDocument.pdf");
  ASSERT_EQ(copy, dir + "/Docs/SampleDocument.pdf");
  EXPECT_EQ(testshell::slurp(copy), testshell::slurp(std::string(VELO_SOURCE_DIR) + "/assets/sample/SampleDocument.pdf"));
  // The user's edits survive; a deleted copy comes back; no partial file is left beside it.
  testshell::spit(copy, "edited");
  EXPECT_EQ(sample_document_path("SampleDocument.pdf"), copy);
  EXPECT_EQ(testshell::slurp(copy), "edited");
  std::filesystem::remove(copy);
  EXPECT_EQ(sample_document_path("SampleDocument.pdf"), copy);
  EXPECT_NE(testshell::slurp(copy), "edited");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/Docs")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
  EXPECT_TRUE(sample_document_path("NoSuch.pdf").empty());
  EXPECT_TRUE(sample_document_path("../SampleDocument.pdf").empty());
  {
    ScopedEnv none("VELO_ASSETS_DIR", dir + "/no-assets");
    EXPECT_TRUE(sample_document_path("SampleDocument.pdf").empty()) << "no assets folder: nothing, even with a copy";
  }
  testshell::remove_dir(dir);
}

// A document without a name is called so in the user's language wherever the window names it:
// its title and the Window menu; the host's own name stays the English word that
// file names and dumps read, and a file called Untitled keeps its name.
TEST(ShellTitle, AnUnnamedDocumentIsNamedInTheUsersLanguage) {
  SettingsHome home;
  WindowState* s = current_window_state();
  if (!s->host) install_window_document_host();
  const velowinui::WindowId hwnd = s->hwnd;
  s->hwnd = 9;
  std::string error;
  ASSERT_TRUE(s->host->new_document(&error)) << error;
  struct Case {
    const char* language;
    const char* name;
  };
  for (const Case& c : {Case{"en", "Untitled"}, Case{"it", "Senza titolo"}, Case{"de", "Unbenannt"},
                        Case{"ja", "\xE7\x84\xA1\xE9\xA1\x8C"}}) {
    veloui::set_ui_language(c.language);
    EXPECT_EQ(window_title_text(), std::string(c.name) + " \xE2\x80\x94 Velomark") << c.language;
    EXPECT_EQ(veloui::shown_document_name(*s->host), c.name) << c.language;
    EXPECT_EQ(s->host->display_name(), "Untitled") << c.language;
    build_menu_bar();
    rebuild_window_menu();
    const auto windows = menu_special_submenu(1);
    ASSERT_TRUE(windows && windows->size() >= 1) << c.language;
    EXPECT_EQ(windows->items().back().text, c.name) << c.language;
  }
  const std::string dir = testshell::temp_dir("velo-untitled-file");
  const std::string named = dir + "/Untitled";
  testshell::spit(named, testpdf::one_page_pdf("<< >>", ""));
  ASSERT_TRUE(s->host->open_file(named, &error)) << error;
  EXPECT_EQ(window_title_text(), "Untitled \xE2\x80\x94 Velomark") << "a file's own name";
  veloui::set_ui_language("en");
  s->host->close_document();
  s->hwnd = hwnd;
  rebuild_window_menu();
  testshell::remove_dir(dir);
}

TEST(ShellTitle, TheTitleOfADocument) {
  WindowState* s = current_window_state();
  if (!s->host) install_window_document_host();
  std::string error;
  EXPECT_EQ(window_title_text(), s->host->has_document() ? window_title_text() : "Velomark");
  s->host->close_document();
  EXPECT_EQ(window_title_text(), "Velomark");
  ASSERT_TRUE(s->host->open_file(std::string(VELO_SOURCE_DIR) + "/assets/sample/VisitorGuide.pdf", &error)) << error;
  EXPECT_EQ(window_title_text(), "VisitorGuide.pdf \xE2\x80\x94 Velomark");
  ASSERT_TRUE(s->host->rotate_pages({0}, 90));
  EXPECT_EQ(window_title_text(), "\xE2\x80\xA2 VisitorGuide.pdf \xE2\x80\x94 Velomark");
  s->host->close_document();
}

// Save As from the menu writes on its worker and tells the window when it lands: the window then
// holds the new file (a Save after it writes there), the old file is left as it was, and the
// document is saved.
TEST(ShellSaving, SaveAsFromTheMenuLandsWithTheWindowOnTheNewFile) {
  SettingsHome home;
  WindowState* s = current_window_state();
  install_window_document_host();
  const std::string dir = testshell::temp_dir("velo-shell-save-as");
  const std::string page = testpdf::pages_pdf({"<< >>", "<< >>"}, {"", ""});
  const std::string path = dir + "/doc.pdf";
  const std::string copy = dir + "/copy.pdf";
  testshell::spit(path, page);
  std::string err;
  ASSERT_TRUE(s->host->open_file(path, &err)) << err;
  sync_ui_with_document(false);
  ASSERT_TRUE(s->host->rotate_pages({0}, 90));
  save_as_dialog() = [&](const SaveAsRequest&) {
    SaveAsAnswer a;
    a.chosen = true;
    a.path = copy;
    return a;
  };
  start_saving_document_as();
  while (s->host->save_in_progress()) {
    if (veloui::main_thread_queue().drain() == 0) std::this_thread::yield();
  }
  veloui::main_thread_queue().drain();
  EXPECT_EQ(s->document_path, copy);
  EXPECT_EQ(s->host->document_path(), copy);
  EXPECT_FALSE(s->host->is_modified());
  EXPECT_TRUE(testshell::slurp(path) == page) << "the old file was written over";
  EXPECT_EQ(testshell::rotations(copy, 2), std::vector<int>({90, 0}));
  ASSERT_TRUE(s->host->rotate_pages({1}, 180));
  EXPECT_TRUE(save_document());
  EXPECT_EQ(testshell::rotations(copy, 2), std::vector<int>({90, 180}));
  save_as_dialog() = nullptr;
  s->host->close_document();
  s->document_path.clear();
  testshell::remove_dir(dir);
}
