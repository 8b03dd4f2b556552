// The consoles' palettes without a window: their framework settings, the events they hand to
// their views, UTF-16 code units joined into characters, and the preset menu's model.
#include <gtest/gtest.h>

#include "app/ai/ai_palettes.h"
#include "common/scoped_env.h"
#include "common/shell.h"
#include "foundation/settings.h"

namespace {

using namespace veloui;

// The joiner keeps state between calls: a high half returns 0 and waits for its partner. For
// 0xD83D then 0xDCCE the offsets are 0x3D and 0xCE, and 0x10000 + 0x3D * 0x400 + 0xCE gives
// 0x1F4CE.
TEST(AiPalettes, CodeUnitsBecomeCharacters) {
  CodeUnitJoiner j;
  EXPECT_EQ(j.take('a'), U'a');
  EXPECT_EQ(j.take(0xE9), U'\u00E9');
  EXPECT_EQ(j.take(0xD83D), char32_t(0));
  EXPECT_EQ(j.take(0xDCCE), U'\U0001F4CE');
  EXPECT_EQ(j.take(0xDCCE), char32_t(0));  // a lone low half is dropped
  EXPECT_EQ(j.take(0xD83D), char32_t(0));
  EXPECT_EQ(j.take('b'), U'b');  // a high half without its partner is dropped
}

// Command ids are 43400 plus the preset's id, so 1 becomes 43401 and 2 becomes 43402. The row with
// id 0 turns into a separator, a false third value grays the item, and "&" is doubled because menu
// text reads a single one as a mnemonic mark.
TEST(AiPalettes, PresetMenuModel) {
  const velowinui::MenuModel menu = prompt_menu_model(
      {{1, "Default (built-in)", true, true}, {0, "", true, false}, {100, "R&D", false, false}, {2, "Manage", true, false}});
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu.items()[0].id, 43401u);
  EXPECT_TRUE(menu.items()[0].checked);
  EXPECT_TRUE(menu.items()[1].separator);
  EXPECT_EQ(menu.items()[2].text, "R&&D");
  EXPECT_TRUE(menu.items()[2].grayed);
  EXPECT_EQ(menu.items()[3].id, 43402u);
}

TEST(AiPalettes, ThePalettesDriveTheirViews) {
  const std::string root = testshell::temp_dir("ai-palettes");
  // Both folders are redirected before the palettes are fetched, to keep their files inside the
  // temporary root.
  settings_set_config_home_for_testing(root + "/config");
  testenv::ScopedEnv data("XDG_DATA_HOME", root + "/data");
  AIConsolePalette& console = ai_console_palette_window();
  EXPECT_EQ(console.key, "ai");
  EXPECT_EQ(console.title, "AI Console");
  EXPECT_TRUE(console.resize_height);
  EXPECT_FALSE(console.resize_both);
  EXPECT_EQ(console.min_height, 161);
  EXPECT_TRUE(console.accept_files);
  EXPECT_FALSE(console.no_activate);
  EXPECT_EQ(&console.view, &ai_console_view());
  console.on_show();
  console.on_show();
  // A second status line from the repeated on_show would make this 3.
  EXPECT_EQ(console.view.entries.size(), 2u);  // the status line once
  console.width = 480;
  console.height = 500;
  console.on_resized();
  EXPECT_EQ(console.view.height, 500);
  console.view.input.begin_edit("");
  // The first half is consumed although it adds no text yet; the character appears with the
  // second.
  EXPECT_TRUE(console.on_char(0xD83D));
  EXPECT_TRUE(console.on_char(0xDCCE));
  EXPECT_EQ(console.view.input.text, "\U0001F4CE");
  console.view.input.end_edit();
  // Once editing has ended the key is reported as not handled.
  EXPECT_FALSE(console.on_char('x'));
  console.on_timer(1);  // not busy: the timer stops itself
  // rfind with position 0 returning 0 is a test for the prefix, leaving the rest of the tooltip
  // open.
  EXPECT_EQ(console.tooltip_at(5, 10).rfind("Report inappropriate", 0), 0u);

  AIScriptConsolePalette& script = ai_script_console_palette();
  EXPECT_EQ(script.key, "ai_scripts");
  EXPECT_EQ(script.title, "AI Script Console");
  EXPECT_TRUE(script.resize_both);
  EXPECT_EQ(script.min_width, 344);
  EXPECT_EQ(script.min_height, 201);
  EXPECT_FALSE(script.initially_visible);
  EXPECT_FALSE(script.accept_files);
  script.width = 400;
  script.height = 300;
  script.on_resized();
  EXPECT_EQ(script.view.width, 400);
  // The click is measured from the transcript's height after the resize, so it lands in the input
  // area without a fixed y coordinate.
  script.on_mouse_down(100, script.view.transcript_view_height() + 40, 1);
  EXPECT_TRUE(script.view.input.editing);
  EXPECT_TRUE(script.on_char('h'));
  EXPECT_EQ(script.view.input.text, "h");
  EXPECT_TRUE(script.on_key_down(kVkEscape, false, false));
  EXPECT_FALSE(script.view.input.editing);
  // Drops the config override before its folder is deleted.
  settings_set_config_home_for_testing({});
  testshell::remove_dir(root);
}

}  // namespace
