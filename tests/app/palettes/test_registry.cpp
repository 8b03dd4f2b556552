// The registry over the fake desktop: the 13 palettes with their keys, sizes and flags, bulk
// operations, the reset of every palette, the saved set, the edit listener, the snapshot, the
// tooltip probe and the content dump.
#include <gtest/gtest.h>

#include "app/palettes/edit_palette.h"
#include "app/palettes/info_palette.h"
#include "app/palettes/registry.h"
#include "app/palettes/swatches_palette.h"
#include "app/palettes/text_palette.h"
#include "fake_desktop.h"
#include "foundation/json.h"
#include "foundation/seams.h"

namespace {

using testpal::FakeWindow;

// Every test starts with the registry's palettes created and their windows made for owner 1, the
// id that the owner checks below rely on.
class RegistryTest : public testpal::PaletteTest {
 protected:
  // The base fixture is set up first, then the palettes, and their windows last. TearDown undoes
  // this in reverse, so the palettes are destroyed before the base fixture is torn down.
  void SetUp() override {
    PaletteTest::SetUp();
    veloui::palettes_p1_create();
    veloui::palettes_create_windows(1);
  }
  void TearDown() override {
    veloui::palettes_destroy_all();
    PaletteTest::TearDown();
  }
};

TEST_F(RegistryTest, TheThirteenPalettes) {
  struct Case {
    const char* command;
    const char* key;
    const char* title;
    double w, h;
    bool resize_height;
    double min_height;
    bool no_activate, accept_files;
  };
  // The row order is part of the test, because row i is compared with entry i of the command
  // table. Rows with resize_height false carry a min_height of 0.
  const Case cases[] = {
      {"x_toggle_swatches_palette", "swatches", "Swatches", 250, 280, true, 241, false, false},
      {"x_toggle_text_palette", "text", "Text", 276, 103, false, 0, false, false},
      {"x_toggle_info_palette", "info", "Info", 180, 48, false, 0, false, false},
      {"x_toggle_pages_palette", "pages", "Pages", 250, 340, true, 200, false, false},
      {"x_toggle_separations_palette", "separations", "Separations", 250, 300, true, 200, true, false},
      {"x_toggle_bookmarks_palette", "bookmarks", "Bookmarks", 250, 300, true, 200, false, false},
      {"x_toggle_annotations_palette", "annotations", "Annotations", 250, 320, true, 161, false, false},
      {"x_toggle_signatures_palette", "signatures", "Signatures", 250, 360, true, 201, false, true},
      {"x_toggle_edit_palette", "edit", "Edit", 300, 420, false, 0, true, false},
      {"x_toggle_tags_palette", "tags", "Tags", 250, 380, true, 260, false, false},
      {"x_toggle_doc_info_palette", "doc_info", "Document Info", 320, 420, true, 220, true, false},
      {"x_toggle_ai_console", "ai", "AI Console", 480, 320, true, 161, false, true},
      {"x_toggle_feedback_palette", "feedback", "Feedback", 310, 440, false, 0, false, true},
  };
  const auto& table = veloui::palette_toggle_commands();
  // This has to stop the test on a mismatch, since the loop indexes the table up to entry 12
  // without another bounds check.
  ASSERT_EQ(table.size(), 13u);
  for (std::size_t i = 0; i < 13; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.key);
    EXPECT_STREQ(table[i].command, c.command);
    veloui::Palette* p = veloui::palette_for_command(c.command);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->key, c.key);
    EXPECT_EQ(p->title, c.title);
    EXPECT_EQ(p->width, c.w);
    EXPECT_EQ(p->height, c.h);
    EXPECT_EQ(p->resize_height, c.resize_height);
    EXPECT_EQ(p->min_height, c.min_height);
    EXPECT_EQ(p->no_activate, c.no_activate);
    EXPECT_EQ(p->accept_files, c.accept_files);
    EXPECT_TRUE(p->has_window());
    // Looking up by key and by command must give the same object, not just two palettes with equal
    // fields.
    EXPECT_EQ(veloui::find_palette(c.key), p);
  }
  EXPECT_EQ(veloui::text_palette()->inset, 12);
  // The table's palettes exist once made; an accessor can no longer be changed.
  EXPECT_FALSE(veloui::set_palette_accessor("x_toggle_text_palette", [] { return static_cast<veloui::Palette*>(veloui::text_palette()); }));
  EXPECT_EQ(veloui::palette_for_command("x_toggle_nothing"), nullptr);
}

TEST_F(RegistryTest, BulkOperations) {
  veloui::Palette* swatches = &veloui::swatches_palette();
  veloui::Palette* info = veloui::info_palette();
  // A null owner changes nothing; another one is every palette's.
  veloui::palettes_set_owner(0);
  // Still the owner from SetUp, so the 0 was ignored rather than stored.
  EXPECT_EQ(swatches->owner, 1);
  veloui::palettes_set_owner(2);
  // Read from the fake window this time, which shows that the new owner reaches the window and not
  // only the palette's own field.
  EXPECT_EQ(desk.window_of(*swatches)->owner_id, 2);
  veloui::palettes_set_owner(1);
  // Floating windows: a second registration under a name replaces the first.
  int enabled_calls = 0, repositions = 0, replaced = 0;
  // Counted before the two registrations. The check below uses at most one more, so it also holds
  // if the name was already registered, while two entries for the one name would fail it.
  const std::size_t before = veloui::floating_window_count();
  veloui::register_floating_window("note_bubble", {[&](bool) { ++replaced; }, {}});
  veloui::register_floating_window("note_bubble", {[&](bool) { ++enabled_calls; }, [&] { ++repositions; }});
  EXPECT_LE(veloui::floating_window_count(), before + 1);
  veloui::palettes_enable(false);
  EXPECT_FALSE(desk.window_of(*info)->is_enabled);
  veloui::palettes_enable(true);
  EXPECT_TRUE(desk.window_of(*info)->is_enabled);
  veloui::palettes_after_owner_moved();
  // One call for the disable and one for the enable. The first registration's counter stays at 0,
  // so its callback was dropped and not kept beside the new one.
  EXPECT_EQ(enabled_calls, 2);
  EXPECT_EQ(replaced, 0);
  EXPECT_EQ(repositions, 1);
  // Re-title, repaint.
  veloui::palettes_retitle();
  EXPECT_EQ(desk.window_of(*info)->title, "Info");
  info->set_visible(true);
  // The count is taken after the palette is shown, so repaints caused by showing it can't satisfy
  // the check below.
  const int painted = desk.window_of(*info)->invalidations;
  veloui::palettes_repaint_visible();
  EXPECT_GT(desk.window_of(*info)->invalidations, painted);
  // The callbacks capture this test's local counters by reference. Replacing them with empty ones
  // keeps the registry from holding references to variables that end with the test.
  veloui::register_floating_window("note_bubble", {});
}

TEST_F(RegistryTest, ResetAllLeavesTheSwatchesAloneAtTheirDefaultPlace) {
  // Gives the reset something to undo: three palettes, the swatches among them, are shown, moved
  // and saved away from their defaults.
  for (const char* command : {"x_toggle_text_palette", "x_toggle_pages_palette", "x_toggle_swatches_palette"}) {
    veloui::Palette* p = veloui::palette_for_command(command);
    p->set_visible(true);
    p->window()->move(300, 500);
    p->save_position();
  }
  // A setting in a section that belongs to no palette key here; it must survive the reset.
  veloui::ini_write_string(ini(), "colorpicker", "recent", "FF0000");
  // Proves the position was really written. Without this, the check for a missing x after the
  // reset could pass with nothing ever saved.
  ASSERT_EQ(saved("text", "x"), 300);
  veloui::palettes_reset_all();
  for (veloui::Palette* p : veloui::palette_registry()) {
    SCOPED_TRACE(p->key);
    EXPECT_EQ(p->window()->shown(), p->key == "swatches");
    if (p->key != "swatches") {
      EXPECT_TRUE(veloui::ini_read(ini(), p->key, "x") == std::nullopt);
    }
  }
  veloui::Palette* swatches = &veloui::swatches_palette();
  // The right edge must be at 1284 and the top at 164, although the window was moved to 300, 500
  // before the reset.
  EXPECT_EQ(swatches->window()->rect().right, 1300 - 16);
  EXPECT_EQ(swatches->window()->rect().top, 164);
  EXPECT_EQ(saved("swatches", "visible"), 1);
  EXPECT_EQ(veloui::ini_read_string(ini(), "colorpicker", "recent", ""), "FF0000");
}

TEST_F(RegistryTest, ShowSavedAndTheEditListener) {
  veloui::palettes_reset_all();
  // The reset leaves the swatches shown, so they are hidden to reach the state with nothing
  // visible.
  veloui::swatches_palette().set_visible(false);
  // Nothing saved visible: the swatches palette.
  EXPECT_EQ(veloui::palettes_show_saved(), 1);
  EXPECT_TRUE(veloui::swatches_palette().window()->shown());
  veloui::swatches_palette().set_visible(false);
  // Written straight to the settings without touching the palettes, so the two windows can only
  // open because the saved values are read. The swatches must then stay hidden, as they are a
  // fallback and not an extra.
  veloui::ini_write_string(ini(), "tags", "visible", "1");
  veloui::ini_write_string(ini(), "bookmarks", "visible", "1");
  EXPECT_EQ(veloui::palettes_show_saved(), 2);
  EXPECT_TRUE(veloui::tags_palette()->window()->shown());
  EXPECT_FALSE(veloui::swatches_palette().window()->shown());

  // The edit palette opens once per selection, not when the shell asked to skip it.
  bool selection = false;
  // The callback reads the local flag by reference, so the test changes the selection by assigning
  // to it. It is cleared at the end, before the flag goes out of scope.
  veloui::ui_state().has_selection = [&] { return selection; };
  veloui::Palette* edit = veloui::edit_palette();
  edit->set_visible(false);
  selection = true;
  veloui::run_edit_listeners();
  EXPECT_TRUE(edit->window()->shown());
  edit->set_visible(false);
  // The selection is unchanged since the palette was closed, so this run must not open it again.
  veloui::run_edit_listeners();
  EXPECT_FALSE(edit->window()->shown());
  selection = false;
  // A run without a selection re-arms the listener; the next selection then counts as a new one.
  veloui::run_edit_listeners();
  selection = true;
  veloui::suppress_edit_palette_once();
  veloui::run_edit_listeners();
  EXPECT_FALSE(edit->window()->shown());
  selection = false;
  veloui::run_edit_listeners();
  selection = true;
  // The skip was used up by the previous selection, so this one opens the palette again.
  veloui::run_edit_listeners();
  EXPECT_TRUE(edit->window()->shown());
  veloui::ui_state().has_selection = nullptr;
}

// Answers with a tip only beyond x 100 and y 50, both exclusive: 125, 60 gives "Here", while 100,
// 60 gives an empty string.
struct TipPalette : testpal::TestPalette {
  using TestPalette::TestPalette;
  std::string tooltip_at(double x, double y) override { return x > 100 && y > 50 ? "Here" : ""; }
};

TEST_F(RegistryTest, SnapshotAndTooltipProbe) {
  veloui::palettes_reset_all();
  TipPalette tips("tips", "Tips", 250, 120);
  tips.create_window(1);
  tips.set_visible(true);
  FakeWindow* w = desk.window_of(tips);
  w->move(1800, 500);  // partly off the work area
  // The tips palette and the swatches palette, the one shown after the reset.
  EXPECT_EQ(veloui::palettes_tip_probe(), 2);
  EXPECT_EQ(w->tooltip, "Here");
  const std::vector<veloui::PaletteSnapshot> snap = veloui::palettes_snapshot();
  // These point into the snapshot vector, which is const and outlives them.
  const veloui::PaletteSnapshot* t = nullptr;
  const veloui::PaletteSnapshot* s = nullptr;
  for (const auto& e : snap) {
    if (e.key == "tips") t = &e;
    if (e.key == "swatches") s = &e;
  }
  ASSERT_TRUE(t && s);
  EXPECT_TRUE(t->visible && t->shown && t->on_screen && t->enabled && t->tool_window && t->owner_ok);
  EXPECT_EQ(t->tip_tools, 1);
  // On screen and inside the work area are separate answers: at x 1800 the first is true and the
  // second false.
  EXPECT_FALSE(t->in_work_area);
  EXPECT_EQ(t->hwnd, w->id);
  EXPECT_EQ(t->owner, 0x101u);
  EXPECT_EQ(t->rect.left, 1800);
  EXPECT_FALSE(t->shadow);
  EXPECT_TRUE(t->border);
  EXPECT_TRUE(s->in_work_area);
  EXPECT_EQ(s->tip_tools, 1);
  const veloui::PaletteSnapshot* text = nullptr;
  for (const auto& e : snap)
    if (e.key == "text") text = &e;
  // A hidden palette still has its entry in the snapshot, with its flags off and no tip tools.
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->visible);
  EXPECT_FALSE(text->shown);
  EXPECT_EQ(text->tip_tools, 0);

  // The content dump: one entry per palette, the content origin on the screen.
  velowin::JsonValue v;
  ASSERT_TRUE(velowin::json_parse(veloui::palettes_content_dump_json(), &v, nullptr));
  const velowin::JsonValue* list = velowin::json_find_member(v, "palettes");
  ASSERT_TRUE(list && list->type == velowin::JsonValue::kArray);
  bool found = false;
  for (const velowin::JsonValue& e : list->items) {
    const velowin::JsonValue* id = velowin::json_find_member(e, "id");
    if (!id || id->text != "tips") continue;
    found = true;
    const velowin::JsonValue* origin = velowin::json_find_member(e, "origin");
    ASSERT_TRUE(origin && origin->items.size() == 2);
    // The origin is that of the content, not of the window: the corner at 1800, 500 plus 8 across
    // and 31 down gives 1808, 531.
    EXPECT_EQ(origin->items[0].number, 1800 + 8);
    EXPECT_EQ(origin->items[1].number, 500 + 31);
    EXPECT_TRUE(velowin::json_find_member(e, "shown")->boolean);
    EXPECT_EQ(velowin::json_find_member(e, "content")->type, velowin::JsonValue::kObject);
  }
  // Without this the test would pass even if the dump had no entry for the palette, since the loop
  // would check nothing.
  EXPECT_TRUE(found);
}

}  // namespace
