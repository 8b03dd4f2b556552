// The text palette over a fake text host and the fake desktop: rows and hits, the size entry
// (typed, stepped, refused, in a German locale), families and faces from the installed fonts,
// bold and italic, colour, the alerts, the busy guard and the tooltips.
#include <gtest/gtest.h>

#include <clocale>

#include "app/dialogs/file_dialog.h"
#include "app/palettes/kit.h"
#include "app/palettes/text_palette.h"
#include "fake_desktop.h"
#include "foundation/utf.h"

namespace {

using veloui::TextPaletteHit;

struct FakeTextHost : veloui::TextPaletteHost {
  veloui::TextPaletteStyle style;
  bool accept = true;
  std::string reason;
  std::vector<std::string> calls;
  std::function<void()> during_change;
  int reads = 0;

  veloui::TextPaletteStyle text_style() override {
    ++reads;
    return style;
  }
  bool answer(const std::string& call, std::string* err) {
    calls.push_back(call);
    if (during_change) during_change();
    if (!accept && err) *err = reason;
    return accept;
  }
  bool set_font_size(double points, std::string* err) override {
    return answer("size " + veloui::format_axis_value(points), err);
  }
  bool set_font(const std::string& name, std::string* err) override { return answer("font " + name, err); }
  bool set_text_color(std::uint32_t color, std::string* err) override {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", color);
    return answer(std::string("color ") + hex, err);
  }
  std::string resolve_font_note(const std::string& family) override { return family == "Noted" ? "resolves to X" : ""; }
  void set_tool_defaults(const std::string& family, double size) override {
    calls.push_back("defaults " + family + " " + veloui::format_axis_value(size));
  }
};

class TextPaletteTest : public testpal::PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    host.style.has_style = true;
    host.style.family = "DejaVu Sans";
    host.style.face = "Book";
    host.style.size = 12.5;
    palette = std::make_unique<veloui::TextPalette>();
    palette->alert = [this](const std::string& title, const std::string& message) {
      alerts.push_back(title + " | " + message);
    };
    palette->create_window(1);
    palette->set_host(&host);
    palette->refresh();
  }
  void TearDown() override {
    veloui::set_pick_color_hook({});
    palette.reset();
    PaletteTest::TearDown();
  }
  void type(const std::string& text) {
    for (char c : text) palette->on_char(c);
  }
  void click_entry() { palette->on_mouse_down(30, 39, 1); }
  FakeTextHost host;
  std::unique_ptr<veloui::TextPalette> palette;
  std::vector<std::string> alerts;
};

TEST_F(TextPaletteTest, RowsAndHits) {
  EXPECT_EQ(palette->height, 103);
  EXPECT_EQ(palette->inset, 12);
  palette->axes = {{"wght", "Weight", 100, 900, 400}};
  EXPECT_EQ(palette->rows().height, 161);
  palette->axes.resize(3, palette->axes[0]);
  EXPECT_EQ(palette->rows().height, 215);
  const double e = 16 + veloui::number_field_width(48, "pt", 1, true);
  const struct {
    double x, y;
    TextPaletteHit hit;
    int index;
  } hits[] = {{0, 0, TextPaletteHit::family, -1},        {157.9, 21, TextPaletteHit::family, -1},
              {158, 5, TextPaletteHit::none, -1},         {164, 5, TextPaletteHit::face, -1},
              {276, 5, TextPaletteHit::none, -1},         {100, 22, TextPaletteHit::none, -1},
              {16, 29, TextPaletteHit::size_field, -1},   {74, 30, TextPaletteHit::none, -1},
              {e - 11, 30, TextPaletteHit::size_up, -1}, {e - 1, 39, TextPaletteHit::size_down, -1},
              {e + 2, 40, TextPaletteHit::size_presets, -1}, {e + 18, 40, TextPaletteHit::none, -1},
              {0, 56, TextPaletteHit::style_button, 0},  {22, 60, TextPaletteHit::none, -1},
              {63, 75, TextPaletteHit::style_button, 2}, {175, 60, TextPaletteHit::style_button, 5},
              {44, 83, TextPaletteHit::color, -1},       {82, 90, TextPaletteHit::none, -1},
              {276, 120, TextPaletteHit::reset_axes, -1}, {242, 131, TextPaletteHit::reset_axes, -1},
              {10, 139, TextPaletteHit::axis_name, 0},   {74, 150, TextPaletteHit::axis_slider, 0},
              {260, 166, TextPaletteHit::axis_reset, 1}, {100, 159, TextPaletteHit::none, -1},
              {100, 200, TextPaletteHit::axis_slider, 2}};
  for (const auto& h : hits) {
    int index = 7;
    EXPECT_EQ(palette->control_at(h.x, h.y, &index), h.hit) << h.x << "," << h.y;
    EXPECT_EQ(index, h.index) << h.x << "," << h.y;
  }
  palette->axes.clear();
  int index = -1;
  EXPECT_EQ(palette->control_at(276, 120, &index), TextPaletteHit::none);
}

TEST_F(TextPaletteTest, TheSizeEntry) {
  EXPECT_EQ(palette->size_text(), "12.5");
  // 300 and Enter: refused with the untranslated sentence, nothing sent.
  click_entry();
  EXPECT_TRUE(palette->editing_size);
  type("300");
  EXPECT_EQ(palette->size_field.text, "300");
  EXPECT_TRUE(palette->on_key_down(13, false, false));
  EXPECT_EQ(alerts, std::vector<std::string>{"Text size out of range | Enter a size between 6 and 288 points."});
  EXPECT_TRUE(host.calls.empty());
  EXPECT_FALSE(palette->editing_size);
  // 12abc applies 12, and the Text tool's defaults follow.
  click_entry();
  type("12abc");
  EXPECT_EQ(palette->size_field.text, "12abc");
  palette->on_key_down(13, false, false);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"size 12", "defaults DejaVu Sans 12"}));
  // An empty entry reads 0; the steps at the ends of the range ask for 5 and 289.
  click_entry();
  palette->on_char(8);
  EXPECT_EQ(palette->size_field.text, "");
  palette->on_key_down(13, false, false);
  host.style.size = 6;
  palette->refresh();
  palette->on_mouse_down(16 + veloui::number_field_width(48, "pt", 1, true) - 5, 45, 1);
  host.style.size = 288;
  palette->refresh();
  palette->on_mouse_down(16 + veloui::number_field_width(48, "pt", 1, true) - 5, 32, 1);
  EXPECT_EQ(alerts.size(), 4u);
  // Arrow keys: 1, 10 with Shift, 0.1 with Alt (even with Shift), from the entry's text.
  host.calls.clear();
  host.style.size = 12;
  palette->refresh();
  click_entry();
  EXPECT_TRUE(palette->on_key_down(0x26, false, false));
  click_entry();
  type("30");
  palette->on_key_down(0x28, true, false);
  click_entry();
  desk.keys[0x12] = true;
  palette->on_key_down(0x26, true, false);
  desk.keys[0x12] = false;
  click_entry();
  type("20");
  palette->on_key_down(0x28, false, false);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"size 13", "defaults DejaVu Sans 13", "size 20", "defaults DejaVu Sans 20",
                                                  "size 12.1", "defaults DejaVu Sans 12.1", "size 19",
                                                  "defaults DejaVu Sans 19"}));
  // Escape leaves the size alone; without the entry keys and characters are not handled.
  click_entry();
  EXPECT_TRUE(palette->on_key_down(27, false, false));
  EXPECT_FALSE(palette->editing_size);
  EXPECT_FALSE(palette->on_key_down(27, false, false));
  EXPECT_FALSE(palette->on_char('5'));
  // A click elsewhere while typing applies the entry first.
  click_entry();
  type("14");
  palette->on_mouse_down(200, 95, 1);
  EXPECT_EQ(host.calls.back(), "defaults DejaVu Sans 14");
  // A mixed size shows an empty entry.
  host.style.size_mixed = true;
  palette->refresh();
  EXPECT_EQ(palette->size_text(), "");
}

TEST_F(TextPaletteTest, AGermanLocaleStillReadsAndShowsAPoint) {
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/setup.sh makes it)";
  click_entry();
  type("12.5");
  palette->on_key_down(13, false, false);
  const std::string shown = palette->size_text();
  std::setlocale(LC_ALL, "C");
  ASSERT_FALSE(host.calls.empty());
  EXPECT_EQ(host.calls[0], "size 12.5");
  EXPECT_EQ(shown, "12.5");
}

TEST_F(TextPaletteTest, RefusalsAndTheBusyGuard) {
  // A refused size without a reason is silent; with one it is shown.
  host.accept = false;
  palette->apply_size(20);
  EXPECT_TRUE(alerts.empty());
  host.reason = "Locked.";
  palette->apply_size(20);
  EXPECT_EQ(alerts.back(), "The text size could not be changed | Locked.");
  // A refused style without a reason: the palette's own sentence.
  host.reason.clear();
  palette->set_bold_italic(true, false);
  EXPECT_EQ(alerts.back(), "The style could not be changed | The document refused the change.");
  // The host's change callback refreshes in the middle of the call: skipped, read once after.
  host.accept = true;
  host.during_change = [this] { palette->refresh(); };
  const int reads = host.reads;
  palette->apply_size(20);
  EXPECT_EQ(host.reads, reads + 1);
  EXPECT_FALSE(palette->busy);
  // No text to format: clicks are ignored, hover is kept.
  host.style.has_style = false;
  palette->refresh();
  host.calls.clear();
  palette->on_mouse_down(30, 39, 1);
  EXPECT_FALSE(palette->editing_size);
  palette->on_mouse_move(30, 60);
  EXPECT_EQ(palette->hover_hit, TextPaletteHit::style_button);
  EXPECT_EQ(palette->tooltip_at(10, 10), "Select some text, or pick a text box, to format it.");
}

TEST_F(TextPaletteTest, FamiliesFacesBoldItalicAndColour) {
  const std::vector<std::string>& families = veloui::installed_font_families();
  auto position = [&](const std::string& name) {
    for (std::size_t i = 0; i < families.size(); ++i)
      if (families[i] == name) return int(i + 1);
    return 0;
  };
  const int dancing = position("Dancing Script");
  if (!dancing || veloui::family_faces("DejaVu Sans").empty()) GTEST_SKIP() << "the set-up script's fonts are missing";
  // The family menu checks the text's family; bold italic text in a family without italics takes
  // the family's regular face.
  host.style.bold = host.style.italic = true;
  palette->refresh();
  desk.menu_answer = std::uint32_t(dancing);
  palette->show_family_menu();
  EXPECT_NE(std::find(desk.last_menu.begin(), desk.last_menu.end(),
                      std::to_string(position("DejaVu Sans")) + ":DejaVu Sans"),
            desk.last_menu.end());
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0], "font " + veloui::match_face("Dancing Script", false, false));
  EXPECT_EQ(host.calls[1], "defaults Dancing Script 12.5");
  // Bold italic DejaVu Sans: both toggles work, the faces menu lists the family's faces.
  host.calls.clear();
  palette->on_mouse_down(5, 60, 1);
  EXPECT_EQ(host.calls.at(0), "font " + veloui::match_face("DejaVu Sans", false, true));
  desk.menu_answer = 2;
  palette->show_face_menu();
  EXPECT_EQ(host.calls.back(), "font " + veloui::family_faces("DejaVu Sans")[1].font_name);
  // A family that is not installed: the face menu explains, the toggles are off with the note.
  host.style.family = "Nowhere Sans";
  host.style.bold = host.style.italic = false;
  palette->refresh();
  EXPECT_FALSE(palette->can_toggle_bold);
  palette->show_face_menu();
  EXPECT_EQ(alerts.back(), "This font is not installed here | " + veloui::font_not_installed_message("Nowhere Sans"));
  EXPECT_EQ(palette->tooltip_at(5, 60), veloui::font_not_installed_message("Nowhere Sans"));
  EXPECT_NE(palette->tooltip_at(70, 60).find("drawn glyphs, not styled text"), std::string::npos);
  // The swatch: nothing without the picker; with it the chosen colour is sent.
  const std::size_t calls = host.calls.size();
  palette->on_mouse_down(60, 90, 1);
  EXPECT_EQ(host.calls.size(), calls);
  EXPECT_EQ(palette->tooltip_at(60, 90), veloui::color_picker_missing_text());
  veloui::set_pick_color_hook([](velowinui::WindowId, const std::string& title, std::uint32_t, std::uint32_t* out) {
    EXPECT_EQ(title, "Text Color");
    *out = 0xFF336699;
    return true;
  });
  palette->on_mouse_down(60, 90, 1);
  EXPECT_EQ(host.calls.back(), "color FF336699");
  EXPECT_EQ(palette->tooltip_at(60, 90), "Set the text\xE2\x80\x99s colour with the app\xE2\x80\x99s colour picker");
}

TEST_F(TextPaletteTest, AxesOfTheFamilyAndTheirTooltips) {
  if (veloui::family_faces("Inter").empty()) GTEST_SKIP() << "fonts-inter-variable is not installed";
  host.style.family = "Inter";
  host.style.variations = "'wght' 650, slnt -5";
  palette->refresh();
  ASSERT_FALSE(palette->axes.empty());
  EXPECT_EQ(palette->height, palette->rows().height);
  EXPECT_EQ(palette->axes[0].tag, "wght");
  EXPECT_EQ(palette->axis_values[0], 650);
  EXPECT_EQ(palette->tooltip_at(10, 145), "Weight \xE2\x80\x94 wght 100\xE2\x80\xA6" "900");
  EXPECT_EQ(palette->tooltip_at(270, 145), "Reset Weight to 400");
  EXPECT_EQ(palette->tooltip_at(250, 120), "Reset every axis to the font\xE2\x80\x99s own default");
  // Mixed families show no family, and so no axes.
  host.style.family_mixed = true;
  palette->refresh();
  EXPECT_EQ(palette->display_family(), "");
  EXPECT_TRUE(palette->axes.empty());
  EXPECT_EQ(palette->height, 103);
  host.style.family_mixed = false;
  host.style.family.clear();
  palette->refresh();
  EXPECT_EQ(palette->display_family(), "Helvetica");
  // A long family name is cut at whole characters with "…".
  const std::string name = "\xE6\x98\x8E\xE6\x9C\x9D\xE4\xBD\x93 \xC3\x89l\xC3\xA9gance Display Extra Condensed Family";
  const std::string cut = veloui::ellipsize_text(name, 158 - 24, 11, 1);
  EXPECT_TRUE(velo::utf8_is_valid(cut));
  EXPECT_LE(veloui::measure_text(cut, 11, 1), 134);
  EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
}

}  // namespace

// A hidden palette reads neither its host nor the installed fonts on a document change; shown or
// dumped, it shows the text as it is then, sized for it before it is placed.
TEST_F(TextPaletteTest, AHiddenPaletteCatchesUpWhenShownOrDumped) {
  ASSERT_FALSE(palette->visible);
  host.style.family = "Nowhere Sans";
  const int reads = host.reads;
  palette->refresh_if_shown();
  EXPECT_EQ(host.reads, reads);
  EXPECT_NE(palette->dump_content().find("\"family\":\"Nowhere Sans\""), std::string::npos);
  EXPECT_EQ(host.reads, reads + 1);
  EXPECT_FALSE(palette->can_toggle_bold);
  // Shown: the change made while hidden is there, and a change while shown is read at once.
  host.style.family = "DejaVu Sans";
  palette->refresh_if_shown();
  EXPECT_EQ(host.reads, reads + 1);
  palette->set_visible(true);
  EXPECT_EQ(palette->display_family(), "DejaVu Sans");
  EXPECT_EQ(palette->can_toggle_bold, !veloui::match_face("DejaVu Sans", true, false).empty());
  EXPECT_EQ(palette->height, palette->rows().height);
  host.style.family = "Nowhere Sans";
  palette->refresh_if_shown();
  EXPECT_EQ(palette->display_family(), "Nowhere Sans");
  EXPECT_FALSE(palette->can_toggle_bold);
}
