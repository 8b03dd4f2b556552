// The theming kit's portable rules and the file dialog's filter texts and panel rules.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/dialogs/dialog_model.h"
#include "app/dialogs/file_dialog.h"
#include "app/dialogs/theming.h"
#include "foundation/translations.h"

namespace {

using namespace velowin;

TEST(Theming, DialogPosition) {
  int x = -1, y = -1;
  // Centred across, (1920 - 400) / 2 = 760, but a third of the free height down: (1040 - 300) / 3
  // = 246 after the fraction is dropped.
  dialog_position_in({0, 0, 1920, 1040}, 400, 300, &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(760, 246));
  dialog_position_in({0, 0, 1920, 1040}, 400, 2000, &x, &y);
  EXPECT_EQ(y, 0);  // taller than the area: its top
  dialog_position_in({100, 50, 500, 450}, 600, 100, &x, &y);
  EXPECT_EQ(x, 100);  // wider: the left edge wins
  // The area is given by its edges, not its size: 1920 + (1920 - 1000) / 2 = 2380. Either output
  // pointer may be null.
  dialog_position_in({1920, 0, 3840, 1080}, 1000, 200, &x, nullptr);
  EXPECT_EQ(x, 2380);
}

TEST(Theming, DpiOverrideAndScaling) {
  struct Case {
    const char* value;
    int dpi;
  };
  // 48 to 600 is accepted, both ends included. Anything else gives 0, no override, and is not
  // moved to the nearest limit; the long zero-padded 144 is refused too.
  for (const Case& c : {Case{"48", 48}, Case{"600", 600}, Case{"47", 0}, Case{"601", 0}, Case{"abc", 0},
                        Case{"144", 144}, Case{"0000000000000144", 0}}) {
    setenv("VELO_UI_DPI", c.value, 1);
    EXPECT_EQ(ui_dpi_override(), c.dpi) << c.value;
  }
  setenv("VELO_UI_DPI", "144", 1);
  EXPECT_EQ(window_dpi(0).dpi, 144);  // without a display the override still holds
  // Removed before the defaults are checked, since the override would win over the 96 dpi
  // fallback.
  unsetenv("VELO_UI_DPI");
  const DpiInfo none = window_dpi(0);
  EXPECT_EQ(none.dpi, 96);
  EXPECT_EQ(none.scale, 1.0);
  // 120 / 96 is a scale of 1.25, so 10 becomes 12.5.
  const DpiInfo d = dpi_info(120);
  EXPECT_EQ(d.px(10), 13);   // 12.5 rounds away from zero
  EXPECT_EQ(d.px(-10), -13);
  EXPECT_EQ(dpi_info(0).dpi, 96);
}

TEST(Theming, DarkOverrideAndTexts) {
  set_dark_mode_override(5);
  EXPECT_TRUE(dark_mode_enabled());
  set_dark_mode_override(0);
  EXPECT_FALSE(dark_mode_enabled());
  // -7 is stored as -1, so the test does not end with dark mode forced on or off by the two values
  // before.
  set_dark_mode_override(-7);
  EXPECT_EQ(dark_mode_override(), -1);
  EXPECT_EQ(escape_ampersands(std::u16string(u"Save & Close")), u"Save && Close");
  // Every ampersand is doubled, even in a pair that already looks escaped, so the function must be
  // applied once per text.
  EXPECT_EQ(escape_ampersands(std::string("&&")), "&&&&");
  EXPECT_EQ(message_box_warning(0, u"", u"no display: the text goes to standard error"), 1);
}

TEST(FileDialogRules, FilterTexts) {
  const veloui::FileDialogFilter pdf{"PDF Documents", {"pdf"}};
  EXPECT_EQ(veloui::filter_patterns(pdf), "*.pdf");
  EXPECT_EQ(veloui::filter_display_text(pdf), "PDF Documents (*.pdf)");
  const veloui::FileDialogFilter images{"Images", {"png", "jpg"}};
  // Spaces between the patterns: the toolkit reads "*.png;*.jpg" as one pattern matching nothing.
  EXPECT_EQ(veloui::filter_patterns(images), "*.png *.jpg");
  EXPECT_EQ(veloui::filter_display_text(images), "Images (*.png *.jpg)");
  const veloui::FileDialogFilter all{"All Files", {}};
  EXPECT_EQ(veloui::filter_patterns(all), "*.*");
  EXPECT_TRUE(veloui::filter_matches(pdf, "REPORT.PDF"));
  EXPECT_TRUE(veloui::filter_matches(pdf, "a.b.Pdf"));
  // The extension must follow a dot; a file named just "pdf" has none. The filter without
  // extensions takes names with no dot as well, though its pattern reads *.*.
  EXPECT_FALSE(veloui::filter_matches(pdf, "pdf"));
  EXPECT_TRUE(veloui::filter_matches(all, "anything"));
}

TEST(FileDialogRules, DefaultExtension) {
  EXPECT_EQ(veloui::with_default_extension("report", "pdf"), "report.pdf");
  EXPECT_EQ(veloui::with_default_extension("/tmp/a/report", ".pdf"), "/tmp/a/report.pdf");
  // An extension already there is kept, even a different one. Only the last path part counts, so
  // the dot in dir.v2 is ignored, and a leading dot as in .hidden starts no extension.
  EXPECT_EQ(veloui::with_default_extension("report.txt", "pdf"), "report.txt");
  EXPECT_EQ(veloui::with_default_extension("dir.v2/report", "pdf"), "dir.v2/report.pdf");
  EXPECT_EQ(veloui::with_default_extension(".hidden", "pdf"), ".hidden.pdf");
  EXPECT_EQ(veloui::with_default_extension("report", ""), "report");
}

TEST(FileDialogRules, PanelRules) {
  veloui::FileDialogPanelCombo c;
  c.items = {"a", "b", "c"};
  c.selected = 7;
  // A selection past the end falls back to the last item, index 2; an empty list gives 0.
  EXPECT_EQ(veloui::panel_initial_item(c), 2);
  c.items.clear();
  EXPECT_EQ(veloui::panel_initial_item(c), 0);
  // An edit governed by combo 0, item 2.
  EXPECT_TRUE(veloui::panel_rule_enables(0, 2, 0, 2));
  // The first pair is the rule, the combo and item it waits for; the second is the combo that
  // changed and its new item.
  EXPECT_FALSE(veloui::panel_rule_enables(0, 2, 0, 1));
  EXPECT_FALSE(veloui::panel_rule_enables(0, 2, 1, 2));  // another combo changed
  EXPECT_FALSE(veloui::panel_rule_enables(5, 2, 5, 2));  // no governing combo
  veloui::FileDialogPanel panel;
  // The starting state compares this stored selection as it is, though the combo has no items
  // here: combo 1 waits for item 1 and starts enabled, combo 2 waits for item 0 and does not.
  // Combo 0 has no governing combo.
  panel.combos[0].selected = 1;
  panel.combos[1].enable_combo = 0;
  panel.combos[1].enable_item = 1;
  panel.combos[2].enable_combo = 0;
  panel.combos[2].enable_item = 0;
  EXPECT_TRUE(veloui::panel_combo_starts_enabled(panel, 1));
  EXPECT_FALSE(veloui::panel_combo_starts_enabled(panel, 2));
  EXPECT_TRUE(veloui::panel_combo_starts_enabled(panel, 0));
}

TEST(FileDialogRules, WithoutAWindowLayerNoDialogIsMade) {
  veloui::FileDialogRequest r;
  r.filters = {{"PDF Documents", {"pdf"}}};
  // Both outputs start with values that show a write: a save that makes no dialog sets created to
  // false but leaves the path alone, whereas opening files empties its list. The created pointer
  // may be null.
  std::string path = "kept";
  bool created = true;
  EXPECT_FALSE(r.pick_save(&path, &created));
  EXPECT_FALSE(created);
  EXPECT_EQ(path, "kept");
  std::vector<std::string> paths{"x"};
  EXPECT_FALSE(r.pick_open_files(&paths, nullptr));
  EXPECT_TRUE(paths.empty());
}

TEST(ColorPickerHook, AvailabilityFollowsTheHook) {
  veloui::set_pick_color_hook({});
  EXPECT_FALSE(veloui::color_picker_available());
  EXPECT_NE(std::string(veloui::color_picker_missing_text()).find("colour picker"), std::string::npos);
  veloui::set_pick_color_hook([](velowinui::WindowId, const std::string&, std::uint32_t argb, std::uint32_t* out) {
    *out = argb ^ 0x00FFFFFF;
    return true;
  });
  EXPECT_TRUE(veloui::color_picker_available());
  std::uint32_t out = 0;
  EXPECT_TRUE(veloui::pick_color_hook()(0, "Color", 0xFF000000, &out));
  // The hook flips the three colour bytes and keeps the alpha byte, so 0xFF000000 comes back as
  // 0xFFFFFFFF.
  EXPECT_EQ(out, 0xFFFFFFFFu);
  veloui::set_pick_color_hook({});
}

}  // namespace
