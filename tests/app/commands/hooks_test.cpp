// Hook bodies and handlers over a real document host without a window: the note tool's gesture
// and the scripted note, text boxes (on a page, between pages, refused), the note dump line, the
// twins' single place, the command table this layer binds, and the JSON helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "app/commands/commands.h"
#include "app/commands/json_helpers.h"
#include "app/commands/twins.h"
#include "app/shell/dispatch.h"
#include "app/shell/menus.h"
#include "app/shell/prefilter.h"
#include "app/shell/providers.h"
#include "app/shell/shell.h"
#include "app/shell/upper_hooks.h"
#include "common/corpus.h"
#include "common/shell.h"
#include "foundation/json.h"
#include "foundation/utf.h"
#include "foundation/settings.h"

namespace {

using namespace veloui;

// One window state with a real host on a copy of a corpus file, no window layer.
class CommandsHostTest : public ::testing::Test {
 protected:
  // Settings are redirected to the temporary directory before the host is created, so the test
  // works on its own configuration. When the corpus is missing the set-up stops at the skip, yet
  // gtest still calls TearDown, which therefore has to cope with a host and controller that were
  // never created.
  void SetUp() override {
    dir_ = testshell::temp_dir("commands-host");
    settings_set_config_home_for_testing(dir_);
    if (!std::filesystem::is_directory(VELO_CORPUS_DIR)) GTEST_SKIP() << "the shared corpus is not there";
    path_ = dir_ + "/doc.pdf";
    // Tests add notes and text boxes to the open document, so they work on a copy rather than on
    // the shared corpus file.
    testshell::spit(path_, testshell::slurp(testcorpus::corpus_path("pdfjs/tracemonkey.pdf")));
    WindowState* s = current_window_state();
    // The canvas holds a plain pointer to the controller that the window state owns, so that
    // pointer is cleared before the controller is destroyed.
    s->page_canvas.controller = nullptr;
    s->controller.reset();
    auto host = std::make_unique<VeloDocumentHost>(nullptr);
    // host_view is a second, non-owning pointer to the same host. It is taken before the move,
    // because the local pointer is null afterwards.
    s->host_view = host.get();
    s->host = std::move(host);
    std::string error;
    // A failed open is fatal here, so gtest does not run the test body against a host without a
    // document.
    ASSERT_TRUE(s->host->open_file(path_, &error)) << error;
    install_canvas_controller();
  }
  void TearDown() override {
    // Environment variables belong to the whole process; one left set would turn a later test's
    // interactive path into a scripted one.
    for (const char* v : {"VELO_NOTE_TEXT", "VELO_NOTE_PASTE", "VELO_CROP_MARGINS"}) unsetenv(v);
    WindowState* s = current_window_state();
    // Borrowed pointers go before their owners: first the canvas's pointer, then the controller,
    // then host_view, and the host last.
    s->page_canvas.controller = nullptr;
    s->controller.reset();
    s->host_view = nullptr;
    s->host.reset();
    // The twin table and the bubble callbacks outlive a test, while the lambdas stored in them
    // capture that test's locals by reference. Emptying both keeps the next test from calling into
    // variables that no longer exist.
    command_twins().clear();
    note_bubble_calls() = NoteBubbleCalls();
    settings_set_config_home_for_testing({});
    testshell::remove_dir(dir_);
  }
  // The pointer is borrowed from the host in the window state and must not be kept past TearDown.
  velo::Document* doc() { return current_window_state()->host_view->document_for_tools(); }
  // Text of every annotation of the page, as the document lists them.
  std::string notes(int page) { return doc()->notesJSON(page); }
  std::string annots() { return doc()->annotationsJSON(); }
  std::string dir_, path_;
};

// The canvas's text selection and the text editor's focus coming and going reach the edit hook
// of the window's host, once each.
TEST_F(CommandsHostTest, TheCanvasEditsReachTheHostsEditHook) {
  // The controller is installed again after the commands, and the hooks reference is taken only
  // then, so it refers to the controller the window state holds at that point.
  install_commands();
  install_canvas_controller();
  WindowState* s = current_window_state();
  ASSERT_TRUE(s->controller);
  int calls = 0;
  static_cast<VeloDocumentHost*>(s->host.get())->set_edit_hook([&calls] { ++calls; });
  PdfCanvasController::Hooks& h = s->controller->hooks;
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"selection changed", [&h] { h.selection_changed(true, 0, 0, 4); }},
      {"editor focus entered", [&h] { h.edit_focus_entered("Hello", 0); }},
      {"editor focus left", [&h] { h.edit_focus_left("Hello"); }},
  };
  for (const auto& [name, notify] : cases) {
    SCOPED_TRACE(name);
    // The count is taken anew for each case and compared exactly, so a hook that fires twice fails
    // just as one that does not fire.
    const int before = calls;
    notify();
    EXPECT_EQ(calls, before + 1);
  }
  // The hook captures the local counter by reference and the host lives on until TearDown, so it
  // is removed before the counter goes out of scope.
  static_cast<VeloDocumentHost*>(s->host.get())->set_edit_hook(nullptr);
}

TEST_F(CommandsHostTest, TheNoteToolAddsTheScriptedTextWhereItWasClicked) {
  // Layout rectangles and gestures share the canvas's coordinates, while a note is placed relative
  // to its page. A click at layout[1].x + 50 must therefore reach the callback as x = 50 on page
  // 1, within the rounding of the addition and subtraction.
  const std::vector<velo::LayoutPage> layout = doc()->pageLayout();
  ASSERT_GE(layout.size(), 2u);
  // Without the variable and without note windows nothing is added.
  tool_gesture_ended("pdfnote", layout[1].x + 50, layout[1].y + 60, 0, 0);
  EXPECT_EQ(notes(1).find("Gesture"), std::string::npos);
  int opened = 0;
  note_bubble_calls().open_new = [&](int page, double x, double y) {
    ++opened;
    EXPECT_EQ(page, 1);
    EXPECT_NEAR(x, 50, 1e-9);
    EXPECT_NEAR(y, 60, 1e-9);
  };
  tool_gesture_ended("pdfnote", layout[1].x + 50, layout[1].y + 60, 0, 0);
  EXPECT_EQ(opened, 1);
  // With the text set, the note goes straight into the document; the open_new callback is still
  // installed, and its count staying at 1 shows that no bubble was opened.
  setenv("VELO_NOTE_TEXT", "Gesture note", 1);
  tool_gesture_ended("pdfnote", layout[1].x + 50, layout[1].y + 60, 0, 0);
  EXPECT_EQ(opened, 1);
  EXPECT_NE(notes(1).find("Gesture note"), std::string::npos) << notes(1);
  // Off every page, and another tool: nothing.
  const std::string before = annots();
  // The note text is still set at this point, so the unchanged annotation list comes from the
  // position and the tool, not from a lack of text.
  tool_gesture_ended("pdfnote", -500, -500, 0, 0);
  tool_gesture_ended("pdfhighlight", layout[0].x + 10, layout[0].y + 10, 0, 0);
  EXPECT_EQ(annots(), before);
}

TEST_F(CommandsHostTest, AddNoteTakesTheScriptedTextOrPaste) {
  // With neither variable set there is nothing to script, and the false result reports that.
  EXPECT_FALSE(scripted_note());
  setenv("VELO_NOTE_TEXT", "From the command", 1);
  EXPECT_TRUE(scripted_note());
  EXPECT_NE(notes(0).find("From the command"), std::string::npos);
  // VELO_NOTE_PASTE wins over VELO_NOTE_TEXT: a new bubble, the paste, then every bubble closed.
  std::vector<std::string> calls;
  // A wrong position is recorded as "new?", so the one comparison at the end checks the position
  // as well as the order of the calls.
  note_bubble_calls().open_new = [&](int, double x, double y) { calls.push_back(x == 72 && y == 72 ? "new" : "new?"); };
  note_bubble_calls().paste_into_last = [&] {
    calls.push_back("paste");
    return true;
  };
  note_bubble_calls().destroy_all = [&] { calls.push_back("close"); };
  setenv("VELO_NOTE_PASTE", "pasted", 1);
  EXPECT_TRUE(scripted_note());
  EXPECT_EQ(calls, (std::vector<std::string>{"new", "paste", "close"}));
}

TEST_F(CommandsHostTest, TextBoxesLandOnThePageUnderTheirCentre) {
  const std::vector<velo::LayoutPage> layout = doc()->pageLayout();
  TextBoxCommit c;
  c.text = "Inside";
  c.color = "#FF0000";
  // The box is in canvas coordinates; its centre lies at 160, 120 from the page's corner.
  c.box = velo::Rect{layout[0].x + 100, layout[0].y + 100, 120, 40};
  commit_text_box(c);
  EXPECT_NE(annots().find("Inside"), std::string::npos);
  // A centre in the gap between two pages adds nothing.
  const double gap_y = (layout[0].y + layout[0].height + layout[1].y) / 2;
  // Without a real gap the computed centre would fall on a page and the check below would prove
  // nothing.
  ASSERT_LT(layout[0].y + layout[0].height, layout[1].y) << "the pages touch";
  TextBoxCommit between = c;
  between.text = "Between";
  // The box is 2 high and starts 1 above gap_y, so its centre is exactly gap_y. If one page ended
  // at 800 and the next began at 820, the box would span 809 to 811.
  between.box = velo::Rect{layout[0].x + 100, gap_y - 1, 100, 2};
  commit_text_box(between);
  EXPECT_EQ(annots().find("Between"), std::string::npos);
  // Empty text: nothing.
  TextBoxCommit empty = c;
  empty.text.clear();
  const std::string before = annots();
  commit_text_box(empty);
  EXPECT_EQ(annots(), before);
}

// A box the document refuses (no installed font writes the musical clef) stays open in the
// editor with everything typed, rather than being dropped.
TEST_F(CommandsHostTest, ARefusedTextBoxStaysOpenWithItsText) {
  const std::vector<velo::LayoutPage> layout = doc()->pageLayout();
  PdfCanvasController* controller = current_window_state()->controller.get();
  ASSERT_NE(controller, nullptr);
  TextBoxCommit c;
  c.text = "Clef \xF0\x9D\x84\x9E here";
  c.box = velo::Rect{layout[0].x + 100, layout[0].y + 100, 160, 40};
  const std::string before = annots();
  commit_text_box(c);
  // Whether the clef is refused depends on the fonts of the machine. A changed annotation list
  // means the box was accepted, and the rest of the test would not apply.
  if (annots() != before) GTEST_SKIP() << "an installed font writes U+1D11E, so nothing is refused here";
  EXPECT_TRUE(controller->text_box.editing);
  // The editor holds UTF-16, where U+1D11E takes two units; converting back to the same UTF-8
  // shows that the pair was not split or lost.
  EXPECT_EQ(velo::utf16_to_utf8(controller->text_box.text), c.text);
  EXPECT_EQ(controller->text_box.box.x, c.box.x);
  // Changed and taken out again, the box commits like any other.
  controller->cancel_text_box();
  c.text = "Clef here";
  commit_text_box(c);
  EXPECT_FALSE(controller->text_box.editing);
  EXPECT_NE(annots().find("Clef here"), std::string::npos);
}

TEST(CommandsText, RefusalsAndTheNoteDump) {
  // The "pdf: " marker is removed wherever it occurs, not just at the front: "pdf: bad pdf: font"
  // loses both and leaves "bad font". The fallback is used when the message is empty.
  EXPECT_EQ(refusal_text("pdf: bad pdf: font", "fallback"), "bad font");
  EXPECT_EQ(refusal_text("pdf: pdf: x", "fallback"), "x");
  EXPECT_EQ(refusal_text("", "the document refused the change"), "the document refused the change");
  // The rectangles are given as left, top, right, bottom, while the line reports sizes: 40 - 10 =
  // 30 and 70 - 20 = 50 for the anchor, 305 - 5 = 300 and 206 - 6 = 200 for the bubble.
  EXPECT_EQ(note_dump_line(2, 17, velowinui::PixelRect{10, 20, 40, 70}, 1, velowinui::PixelRect{5, 6, 305, 206}),
            "{\"page\":2,\"obj\":17,\"anchor_x\":10,\"anchor_y\":20,\"anchor_w\":30,\"anchor_h\":50,\"bubbles\":1,"
            "\"bubble_x\":5,\"bubble_y\":6,\"bubble_w\":300,\"bubble_h\":200}");
  velowin::JsonValue v;
  EXPECT_TRUE(velowin::json_parse(note_dump_line(0, 0, {}, 0, {}), &v, nullptr));
}

TEST_F(CommandsHostTest, TwinsRunTheirScriptedOrInteractiveForm) {
  std::vector<std::string> seen;
  CommandTwin twin;
  twin.scripted = [&](const std::string& value) {
    seen.push_back("scripted " + value);
    // A negative result stands for a refused value. The expected list shows no dialog straight
    // after "scripted bad", so a failed script does not fall back to the interactive form.
    return value == "bad" ? -1 : 1;
  };
  twin.interactive = [&](velowinui::WindowId, int page, std::function<void(bool)> done) {
    seen.push_back("dialog on " + std::to_string(page));
    done(false);
  };
  set_command_twin("x_layout_crop_pages", twin);
  run_twin_command("x_layout_crop_pages", "VELO_CROP_MARGINS");
  setenv("VELO_CROP_MARGINS", "1,2,3,4", 1);
  run_twin_command("x_layout_crop_pages", "VELO_CROP_MARGINS");
  setenv("VELO_CROP_MARGINS", "bad", 1);
  run_twin_command("x_layout_crop_pages", "VELO_CROP_MARGINS");
  // Longer than 1,022 units counts as unset: the dialog runs instead.
  setenv("VELO_CROP_MARGINS", std::string(1100, '1').c_str(), 1);
  run_twin_command("x_layout_crop_pages", "VELO_CROP_MARGINS");
  EXPECT_EQ(seen, (std::vector<std::string>{"dialog on 0", "scripted 1,2,3,4", "scripted bad", "dialog on 0"}));
  // No twin: nothing happens (and nothing breaks) either way.
  run_twin_command("x_layout_watermark", "VELO_BATCH");
}

TEST(CommandsTable, ThisLayerBindsItsCommands) {
  // This test has no fixture, and the hooks, handlers and named commands are global, so it resets
  // them itself before wiring and empties the two tables at the end.
  shell_upper_hooks() = ShellUpperHooks();
  build_menu_bar();
  menu_command_handlers().clear();
  named_commands().clear();
  add_command_wiring(wire_command_handlers);
  install_menu_commands();
  for (const char* name : {"x_add_note", "x_show_notes", "x_find_text", "x_find_next", "x_goto_page", "x_print",
                           "x_export_png", "x_layout_crop_pages", "x_edit_redact_apply", "runPageLayout:",
                           "x_record_sound", "x_add_stamp_draft"})
    EXPECT_TRUE(menu_command_id(name) == 0 || menu_command_handlers().count(menu_command_id(name))) << name;
  for (const char* name : {"x_document_info", "x_document_permissions", "x_layout_insert_pages_from_file"}) {
    // The count is checked before the subscript below, because operator[] on a missing name would
    // insert an empty entry.
    ASSERT_TRUE(named_commands().count(name)) << name;
    EXPECT_TRUE(bool(named_commands()[name].run)) << name;
  }
  // A handler another layer bound first stays: the twin's binding only fills the gaps.
  int ran = 0;
  // The two handlers add 1 and 10, so a total of 11 means that both survived the second wiring and
  // each ran once.
  bind_menu_command("x_export_png", [&ran] { ++ran; });
  bind_named_command("x_document_info", [&ran] { ran += 10; });
  wire_command_handlers();
  menu_command_handlers()[menu_command_id("x_export_png")]();
  named_commands()["x_document_info"].run();
  EXPECT_EQ(ran, 11);
  menu_command_handlers().clear();
  named_commands().clear();
}

TEST(CommandsPalettes, AResetPaletteDoesNotComeBackWithTheTabKey) {
  // The providers are global and the lambdas below capture the local map by reference, so the
  // saved copy is put back at the end.
  ShellProviders saved = shell_providers();
  std::map<std::string, bool> shown = {{"info", true}, {"text", true}};
  ShellProviders& p = shell_providers();
  p.all_palettes = [&] {
    std::vector<PaletteKey> out;
    for (const auto& [key, visible] : shown) out.push_back({key, visible});
    return out;
  };
  p.set_palette_visible = [&](const std::string& key, bool visible) { shown[key] = visible; };
  // The first toggle hides the visible palettes and remembers them; the second shows the
  // remembered ones again. Forgetting "info" in between leaves only "text" to return.
  toggle_palettes_hidden();
  EXPECT_FALSE(shown["info"] || shown["text"]);
  forget_tab_hidden_palette("info");  // what the palettes' reset hook does
  toggle_palettes_hidden();
  EXPECT_FALSE(shown["info"]);
  EXPECT_TRUE(shown["text"]);
  shell_providers() = saved;
}

TEST(CommandsJson, MembersItemsAndFormats) {
  std::string o = "{";
  // Quotes and backslashes are escaped, but a tab is written as a plain space, so the value parsed
  // back at the end of the test differs from the input in that one character.
  json_string_member(o, "a", "x\"y\tz\\");
  // Numbers are written with four decimals, so 6 becomes 6.0000.
  json_number_member(o, "n", 6);
  json_bool_member(o, "b", true);
  o += "}";
  EXPECT_EQ(o, "{\"a\":\"x\\\"y z\\\\\",\"n\":6.0000,\"b\":true}");
  EXPECT_EQ(json_header_items({}), "[]");
  HeaderToolItem item;
  item.id = "tool_hand";
  item.kind = "tool";
  item.label = "Pan";
  item.help = "Pan the page";
  item.tooltip = "Pan (H)";
  item.enabled = true;
  EXPECT_EQ(json_header_items({item, item}),
            "[{\"id\":\"tool_hand\",\"kind\":\"tool\",\"label\":\"Pan\",\"help\":\"Pan the page\",\"tooltip\":\"Pan "
            "(H)\",\"enabled\":true,\"checked\":false},{\"id\":\"tool_hand\",\"kind\":\"tool\",\"label\":\"Pan\","
            "\"help\":\"Pan the page\",\"tooltip\":\"Pan (H)\",\"enabled\":true,\"checked\":false}]");
  // The value is padded to eight upper-case hexadecimal digits.
  EXPECT_EQ(format_hex8(255), "000000FF");
  EXPECT_EQ(format_fixed2(2.5), "2.50");
  EXPECT_EQ(format_fixed4(-2.5), "-2.5000");
  velowin::JsonValue v;
  EXPECT_TRUE(velowin::json_parse(o, &v, nullptr));
  EXPECT_EQ(velowin::json_find_member(v, "a")->text, "x\"y z\\");
}

TEST_F(CommandsHostTest, TheInfoBoxFollowsTheGestureThenTheSelection) {
  EXPECT_FALSE(info_metrics().valid);
  const std::vector<velo::LayoutPage> layout = doc()->pageLayout();
  PdfCanvasController& c = *current_window_state()->controller;
  c.annot_selection.selected = true;
  c.annot_selection.page = 1;
  // The selection is stored in canvas coordinates; the metrics subtract the page's origin, so 10
  // and 20 come back.
  c.annot_selection.rect = velo::Rect{layout[1].x + 10, layout[1].y + 20, 30, 40};
  PaletteShellSeams::InfoMetrics m = info_metrics();
  ASSERT_TRUE(m.valid);
  EXPECT_NEAR(m.x, 10, 1e-9);
  EXPECT_NEAR(m.y, 20, 1e-9);
  EXPECT_NEAR(m.w, 30, 1e-9);
  EXPECT_NEAR(m.h, 40, 1e-9);
  // A drag in progress wins, normalised from its corners, on the page under its first corner.
  c.placement_active = true;
  // The drag runs from 50, 60 to 20, 100 on the page, leftwards and down. The smaller values give
  // the corner 20, 60, and the differences give the size 30 by 40.
  c.placement_start_x = layout[0].x + 50;
  c.placement_start_y = layout[0].y + 60;
  c.placement_x = layout[0].x + 20;
  c.placement_y = layout[0].y + 100;
  m = info_metrics();
  EXPECT_NEAR(m.x, 20, 1e-9);
  EXPECT_NEAR(m.y, 60, 1e-9);
  EXPECT_NEAR(m.w, 30, 1e-9);
  EXPECT_NEAR(m.h, 40, 1e-9);
  // A drag without size falls through to the selection.
  c.placement_x = c.placement_start_x;
  // The drag is still active and 40 high, but its width is now 0; one missing dimension is enough
  // for the selection's x of 10 to return.
  EXPECT_NEAR(info_metrics().x, 10, 1e-9);
  c.placement_active = false;
  c.annot_selection = AnnotationSelectionState{};
}

TEST_F(CommandsHostTest, PageLayoutOriginAndArrange) {
  // Starting at -1 makes the check on x fail if the call reports success without writing the
  // origin.
  double x = -1, y = -1;
  EXPECT_TRUE(page_layout_origin(0, &x, &y));
  EXPECT_GE(x, 0);
  // Page numbers count from 0; -1 and 14 are both outside the document and must be refused.
  EXPECT_FALSE(page_layout_origin(-1, &x, &y));
  EXPECT_FALSE(page_layout_origin(14, &x, &y));
  EXPECT_TRUE(arrange_command_enabled("x_bring_forward", true));
  EXPECT_FALSE(arrange_command_enabled("x_bring_forward", false));  // nothing selected
  EXPECT_TRUE(arrange_command_enabled("x_print", true));
}

}  // namespace
