// The swatch model (lists by colour space and census, tints, labels, chip colours, paint
// requests and their JSON) and the swatches palette over a fake host: bands, the three views'
// geometry, hit regions, applying with targets and tints, the find field, the tint menu, the
// status line, keys and reloads.
#include <gtest/gtest.h>

#include "app/palettes/kit.h"
#include "app/palettes/swatches_palette.h"
#include "editing_host.h"
#include "fake_desktop.h"
#include "foundation/translations.h"

namespace {

using veloui::Swatch;

// Checks swatches first as plain data and then through the palette. The model tests turn a colour
// space and an ink census into a list, and a swatch with a tint into a hex colour, a label or a
// paint request. The palette tests click, type and send menu commands, then look at the palette's
// fields and at the JSON the fake host collected in paints. Clicks are aimed by the palette's own
// geometry, and state carries over from step to step within a test, so later counts depend on
// earlier clicks.
std::vector<std::string> ids_of(const std::vector<Swatch>& list) {
  std::vector<std::string> out;
  for (const Swatch& s : list) out.push_back(s.id);
  return out;
}

TEST(SwatchModel, ListsByColourSpaceAndCensus) {
  EXPECT_EQ(ids_of(veloui::document_swatches("[]", "rgb")),
            (std::vector<std::string>{"pdfrgb:red", "pdfrgb:green", "pdfrgb:blue", "pdfrgb:cyan", "pdfrgb:magenta",
                                      "pdfrgb:yellow", "pdfrgb:black", "pdfrgb:white"}));
  // Only the exact string "rgb" gives the RGB list; an empty space and capital letters fall back
  // to the process inks. A census that cannot be read costs nothing but the document's own inks.
  for (const char* space : {"cmyk", "", "RGB"}) {
    const std::vector<Swatch> list = veloui::document_swatches("not json", space);
    ASSERT_EQ(list.size(), 4u) << space;
    EXPECT_EQ(list[0].id, "pdfprocess:cyan");
    EXPECT_EQ(list[0].hex, "#00FFFF");
    EXPECT_EQ(list[1].hex, "#FF00FF");
    EXPECT_EQ(list[2].hex, "#FFFF00");
    EXPECT_EQ(list[3].hex, "#000000");
    EXPECT_EQ(list[3].kind, 1);
  }
  // The number, the empty name and the entry without a name are dropped, while the second Gold is
  // kept. Cyan is left out of the cmyk list, which has that ink already, but the rgb list keeps
  // it, which makes five inks there.
  const std::string census =
      "[{\"name\":\"Cyan\",\"rgb\":[0,1,1]},{\"name\":\"Gold\",\"rgb\":[1,0.84,0],\"process\":false},7,{\"name\":\"\"},"
      "{\"rgb\":[1,1,1]},{\"name\":\"Short\",\"rgb\":[1,0.5]},{\"name\":\"Loud\",\"rgb\":[2,-1,0.5]},{\"name\":\"Gold\"}]";
  const std::vector<Swatch> cmyk = veloui::document_swatches(census, "cmyk");
  EXPECT_EQ(ids_of(cmyk), (std::vector<std::string>{"pdfprocess:cyan", "pdfprocess:magenta", "pdfprocess:yellow",
                                                    "pdfprocess:black", "pdfink:Gold", "pdfink:Short", "pdfink:Loud",
                                                    "pdfink:Gold"}));
  EXPECT_TRUE(cmyk[4].spot);
  EXPECT_EQ(cmyk[4].kind, 2);
  // 0.84 * 255 is 214.2, rounded to 214 or D6. Further down, Short lacks a component and turns
  // black, and Loud is clamped to 1, 0, 0.5, where 127.5 rounds up to 80 hex.
  EXPECT_EQ(cmyk[4].hex, "#FFD600");
  EXPECT_EQ(cmyk[5].hex, "#000000");
  EXPECT_EQ(cmyk[6].hex, "#FF0080");
  const std::vector<Swatch> rgb = veloui::document_swatches(census, "rgb");
  ASSERT_EQ(rgb.size(), 8u + 5u);
  EXPECT_EQ(rgb[8].id, "pdfink:Cyan");
  std::vector<veloui::InkCensusEntry> entries;
  EXPECT_FALSE(veloui::parse_ink_census("{}", entries));
  EXPECT_TRUE(entries.empty());
}

TEST(SwatchModel, TintsLabelsAndChips) {
  const std::vector<Swatch> rgb = veloui::document_swatches("[{\"name\":\"Spot\",\"rgb\":[0,0,1]}]", "rgb");
  const std::vector<Swatch> cmyk = veloui::document_swatches("[]", "cmyk");
  const Swatch& red = rgb[0];
  // A tint mixes the colour with white and is held to 0..100. Red at 50 has green and blue at
  // 127.5, rounded to 128, which gives #FF8080. The entries point into the two vectors above, so
  // those must not change while the table is in use.
  const struct {
    const Swatch* s;
    double tint;
    const char* hex;
  } tints[] = {{&red, 0, "#FFFFFF"},  {&red, 100, "#FF0000"},     {&red, 150, "#FF0000"}, {&red, 50, "#FF8080"},
               {&cmyk[0], 50, "#80FFFF"}, {&cmyk[3], 0, "#FFFFFF"}, {&rgb[8], 50, "#8080FF"}, {&red, -5, "#FFFFFF"}};
  for (const auto& t : tints) EXPECT_EQ(veloui::swatch_hex_at_tint(*t.s, t.tint), t.hex) << t.s->name << " " << t.tint;
  // Components that are zero are left out, so RGB black shows just its name. The numbers stay
  // those of the full colour when a tint is named: magenta at 30 still says M=100. The spot ink
  // shows no components.
  const struct {
    const Swatch* s;
    double tint;
    const char* label;
  } labels[] = {{&cmyk[1], 100, "Magenta M=100"},
                {&cmyk[1], 30, "Magenta M=100 \xE2\x80\x94 tint 30%"},
                {&cmyk[0], 100, "Cyan C=100"},
                {&cmyk[3], 100, "Black K=100"},
                {&red, 100, "Red R=255"},
                {&rgb[7], 100, "White R=255 G=255 B=255"},
                {&rgb[6], 100, "Black"},
                {&rgb[8], 40, "Spot \xE2\x80\x94 tint 40%"}};
  for (const auto& l : labels) EXPECT_EQ(veloui::swatch_label(*l.s, l.tint), l.label);
  EXPECT_EQ(veloui::hex_to_argb("#336699"), 0xFF336699u);
  // Spaces are skipped even between digits. A wrong length or a digit that is not hex gives opaque
  // black, not transparent.
  EXPECT_EQ(veloui::hex_to_argb(" #ab cd ef "), 0xFFABCDEFu);
  EXPECT_EQ(veloui::hex_to_argb("#12345"), 0xFF000000u);
  EXPECT_EQ(veloui::hex_to_argb("#GG0000"), 0xFF000000u);
  // Three digits are each doubled, fa0 to FFAA00, and of eight digits the first six are used.
  EXPECT_EQ(veloui::rgb_to_hex(veloui::hex_to_rgb("#fa0")), "#FFAA00");
  EXPECT_EQ(veloui::rgb_to_hex(veloui::hex_to_rgb("11223344")), "#112233");
  EXPECT_EQ(veloui::rgb_to_hex(veloui::Rgb(2, -1, 0.5)), "#FF0080");
}

TEST(SwatchModel, PaintRequestsAndTheirJson) {
  const std::vector<Swatch> cmyk = veloui::document_swatches("[{\"name\":\"Gold\",\"rgb\":[1,0.8,0]}]", "cmyk");
  // A process ink carries its tint in its own component: 50% cyan is 0.5 in the first place.
  // Target 0 paints the fill, as target 1 does below; 2 is the stroke.
  EXPECT_EQ(veloui::paint_request_json(veloui::swatch_paint_request(cmyk[0], 50, 0)),
            "{\"target\":\"fill\",\"space\":\"DeviceCMYK\",\"comps\":[0.5,0,0,0],\"label\":\"Fill Color\"}");
  // For a spot ink the tint is the single component, 0.4, and the alternative colour stays at full
  // strength. Tinting both would lighten the ink twice.
  EXPECT_EQ(veloui::paint_request_json(veloui::swatch_paint_request(cmyk[4], 40, 2)),
            "{\"target\":\"stroke\",\"space\":\"Separation\",\"comps\":[0.4],\"ink\":\"Gold\",\"alt\":{\"space\":"
            "\"DeviceRGB\",\"comps\":[1,0.8,0]},\"label\":\"Stroke Color\"}");
  EXPECT_EQ(veloui::paint_request_json(veloui::swatch_paint_request(cmyk[4], 400, 1)),
            "{\"target\":\"fill\",\"space\":\"Separation\",\"comps\":[1],\"ink\":\"Gold\",\"alt\":{\"space\":"
            "\"DeviceRGB\",\"comps\":[1,0.8,0]},\"label\":\"Fill Color\"}");
  // An RGB tint is quantised to eight bits before it is sent.
  const std::vector<Swatch> rgb = veloui::document_swatches("[]", "rgb");
  const veloui::PaintRequest r = veloui::swatch_paint_request(rgb[0], 50, 0);
  // Half red has green and blue at 127.5, rounded to 128 and divided by 255: about 0.502, not 0.5.
  EXPECT_EQ(r.comps, (std::vector<double>{1, 128 / 255.0, 128 / 255.0}));
}

class SwatchesTest : public testpal::PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    host.space = "rgb";
    // The space and the inks are set before the palette exists, because it reads them when it is
    // made and shown.
    host.inks = "[{\"name\":\"PANTONE Reflex Blue\",\"rgb\":[0,0.1,0.6]}]";
    palette = std::make_unique<veloui::SwatchesPalette>();
    palette->create_window(1);
    palette->set_visible(true);
  }
  void TearDown() override {
    palette.reset();
    PaletteTest::TearDown();
  }
  // The middle of shown swatch i, in content DIPs.
  std::pair<double, double> cell(int i) {
    double x, y, w, h;
    EXPECT_TRUE(palette->cell_rect(i, &x, &y, &w, &h));
    // cell_rect counts y from the top of the list, while clicks count from the top of the content,
    // so list_top is added.
    return {x + w / 2, palette->list_top() + y + h / 2};
  }
  testpal::EditingHost host;
  testpal::HostScope scope{&host};
  std::unique_ptr<veloui::SwatchesPalette> palette;
};

TEST_F(SwatchesTest, BandsViewsAndRegions) {
  // Eight built-in colours and the host's one ink.
  EXPECT_EQ(palette->swatches.size(), 9u);
  EXPECT_EQ(palette->list_top(), 26 + 18 + 1);
  palette->find_shown = true;
  palette->status_message = "refused";
  palette->height = 241;
  // The find row adds 26 to the list's top, 45 to 71, and 19 + 33 are taken below the list, which
  // leaves 118.
  EXPECT_EQ(palette->list_view_height(), 241 - 71 - 19 - 33);
  palette->find_shown = false;
  palette->status_message.clear();
  palette->height = 280;
  // Large swatches at 250: 7 columns; 9 swatches make 2 rows.
  palette->on_menu_command(13);
  // 7 columns because 7 * 28 + 6 * 4 = 220 fits into 250 - 16 = 234 and an eighth cell would need
  // 252. The height is 8 above and below, two rows of 28 and one gap of 4.
  EXPECT_EQ(palette->list_content_height(), 16 + 2 * 28 + 4);
  double x, y, w, h;
  ASSERT_TRUE(palette->cell_rect(7, &x, &y, &w, &h));
  EXPECT_EQ(x, 8);
  EXPECT_EQ(y, 8 + 32);
  EXPECT_EQ(w, 28);
  palette->on_menu_command(12);
  ASSERT_TRUE(palette->cell_rect(10, &x, &y, &w, &h) == false);
  ASSERT_TRUE(palette->cell_rect(8, &x, &y, &w, &h));
  // This view stretches its cells: 11 columns share what 16 of margin and ten gaps of 4 leave, 194
  // / 11 or about 17.6 each.
  EXPECT_NEAR(x, 8 * ((250 - 16 - 40) / 11.0 + 4) + 8, 1e-9);
  palette->on_menu_command(11);
  int index = -1;
  EXPECT_EQ(palette->hit_test(10, 10, &index), veloui::SwatchesPalette::kFill);
  EXPECT_EQ(palette->hit_test(palette->width - 50, 10, &index), veloui::SwatchesPalette::kTint);
  EXPECT_EQ(palette->hit_test(100, 23, &index), veloui::SwatchesPalette::kNone);
  EXPECT_EQ(palette->hit_test(100, 30, &index), veloui::SwatchesPalette::kNone);
  auto [cx, cy] = cell(2);
  EXPECT_EQ(palette->hit_test(cx, cy, &index), veloui::SwatchesPalette::kSwatch);
  EXPECT_EQ(index, 2);
  // Scrolled past the end, then made taller: the scroll comes back.
  palette->height = 120;
  palette->scroll = 1000;
  palette->layout();
  // The furthest scroll is the content, 9 rows of 24 or 216, less the visible height.
  EXPECT_EQ(palette->scroll, 9 * 24 - palette->list_view_height());
  palette->height = 400;
  palette->layout();
  EXPECT_EQ(palette->scroll, 0);
  // Without a document: no banner, the list at 27.
  host.document = false;
  palette->reload(true);
  EXPECT_EQ(palette->list_top(), 27);
  EXPECT_TRUE(palette->swatches.empty());
}

TEST_F(SwatchesTest, ApplyingTargetsTintsAndRefusals) {
  // Stroke, then a swatch: the stroke is painted.
  const double S = palette->width - 104 - veloui::measure_text(veloui::tr("Tint:"), 11, 1);
  palette->on_mouse_down(8 + S * 5 / 6, 10, 1);
  EXPECT_EQ(palette->target, 2);
  auto [x, y] = cell(0);
  palette->on_mouse_down(x, y, 1);
  ASSERT_EQ(host.paints.size(), 1u);
  EXPECT_NE(host.paints[0].find("\"target\":\"stroke\""), std::string::npos);
  EXPECT_NE(host.paints[0].find("\"label\":\"Stroke Color\""), std::string::npos);
  // "A" (text) paints the fill.
  palette->on_mouse_down(8 + S / 2, 10, 1);
  EXPECT_EQ(palette->target, 1);
  // Ctrl+click highlights without applying; 50% from the tint menu then applies at 50.
  palette->height = 400;
  auto [sx, sy] = cell(8);
  // 0x11 is the Ctrl key. It is released right after the click, or later clicks would only
  // highlight too.
  desk.keys[0x11] = true;
  palette->on_mouse_down(sx, sy, 1);
  desk.keys[0x11] = false;
  EXPECT_EQ(palette->highlighted_id, "pdfink:PANTONE Reflex Blue");
  EXPECT_EQ(host.paints.size(), 1u);
  // The ids go down from 100% in steps of ten: 44000 is 100, 44005 is 50 and 44007, used below, is
  // 30.
  desk.menu_answer = 44005;
  palette->on_mouse_down(palette->width - 40, 10, 1);
  EXPECT_EQ(desk.last_menu[0], "44000:100%");
  EXPECT_EQ(desk.last_menu_at[0], palette->window()->rect().left + int(palette->width - 76));
  EXPECT_EQ(desk.last_menu_at[1], palette->window()->rect().top + 51);
  EXPECT_EQ(palette->tint, 50);
  // Picking a tint paints at once because a swatch is highlighted.
  ASSERT_EQ(host.paints.size(), 2u);
  EXPECT_NE(host.paints[1].find("\"ink\":\"PANTONE Reflex Blue\""), std::string::npos);
  EXPECT_NE(host.paints[1].find("\"comps\":[0.5]"), std::string::npos);
  // A refusal without words shows the palette's sentence for four seconds; a click on the target
  // bar clears it.
  host.accept = false;
  palette->apply_highlighted(palette->tint);
  EXPECT_EQ(palette->status_message, "Nothing was changed. Select an object, some text, or an annotation that carries a "
                                     "colour, then try again.");
  EXPECT_EQ(desk.window_of(*palette)->timers.at(1).first, 4000u);
  palette->on_mouse_down(10, 10, 1);
  EXPECT_TRUE(palette->status_message.empty());
  host.refusal = "Nothing selected.";
  palette->apply_highlighted(palette->tint);
  EXPECT_EQ(palette->status_message, "Nothing selected.");
  palette->on_timer(1);
  EXPECT_TRUE(palette->status_message.empty());
  // A tint with nothing highlighted only changes the box.
  palette->highlighted_id.clear();
  desk.menu_answer = 44007;
  palette->show_tint_menu();
  EXPECT_EQ(palette->tint, 30);
  // Two paints were accepted and two refused; the host records both kinds. The last tint added
  // none.
  EXPECT_EQ(host.paints.size(), 4u);
}

TEST_F(SwatchesTest, FindFieldKeysAndReloads) {
  palette->on_menu_command(15);
  EXPECT_TRUE(palette->find_shown);
  palette->on_mouse_down(60, 35, 1);
  EXPECT_TRUE(palette->find_field.editing);
  for (char c : std::string("ff0")) palette->on_char(c);
  // The query is matched against the hex colours without regard to case: FF0000, 00FF00, FF00FF
  // and FFFF00 contain it, while 0000FF, 00FFFF and FFFFFF do not.
  EXPECT_EQ(palette->visible_ids(),
            (std::vector<std::string>{"pdfrgb:red", "pdfrgb:green", "pdfrgb:magenta", "pdfrgb:yellow"}));
  // Reloads wait while the query is typed.
  host.space = "cmyk";
  ++host.generation;
  // Even a forced reload is put off during typing, so the list does not change under the user.
  palette->reload(true);
  EXPECT_EQ(palette->doc_space, "rgb");
  // Escape leaves the edit with the filter in place; Escape again hides the palette.
  EXPECT_TRUE(palette->on_key_down(27, false, false));
  EXPECT_FALSE(palette->find_field.editing);
  // Still the rgb list: in the cmyk one just magenta and yellow would match.
  EXPECT_EQ(palette->visible_ids().size(), 4u);
  // Hiding the row shows everything without forgetting the query.
  palette->on_menu_command(15);
  EXPECT_EQ(palette->visible_ids().size(), 9u);
  palette->on_menu_command(15);
  EXPECT_EQ(palette->visible_ids().size(), 4u);
  palette->on_mouse_down(palette->width - 13, 36, 1);
  EXPECT_TRUE(palette->find_query.empty());
  EXPECT_TRUE(palette->on_key_down(27, false, false));
  EXPECT_FALSE(palette->window()->shown());
  // A hidden palette skips unforced reloads; a shown one reads a changed generation again.
  palette->reload(false);
  EXPECT_EQ(palette->doc_space, "rgb");
  palette->set_visible(true);
  EXPECT_EQ(palette->doc_space, "cmyk");
  palette->highlighted_id = "pdfink:PANTONE Reflex Blue";
  host.inks = "[]";
  ++host.generation;
  palette->reload(false);
  // The highlight is kept by id, and that id is gone from the new list. Keeping it would let a
  // tint apply to an ink the document no longer has.
  EXPECT_TRUE(palette->highlighted_id.empty());
  EXPECT_EQ(palette->swatches.size(), 4u);
  // Switching views resets the scroll; the menu shows the checks.
  palette->scroll = 30;
  palette->on_menu_command(13);
  EXPECT_EQ(palette->scroll, 0);
  const std::vector<veloui::PaletteMenuItem> items = palette->menu_items();
  ASSERT_EQ(items.size(), 21u);
  EXPECT_FALSE(items[0].enabled);
  EXPECT_TRUE(items[16].checked);
  EXPECT_TRUE(items[20].checked);
  EXPECT_NE(palette->tooltip_at(20, palette->height - 10).find("ink census"), std::string::npos);
  EXPECT_EQ(palette->tooltip_at(palette->width - 50, 10).substr(0, 4), "Tint");
}

}  // namespace
