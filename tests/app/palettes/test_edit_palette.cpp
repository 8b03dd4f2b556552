// The edit and info palettes over a fake host and the fake desktop: markups read from the host,
// the modes, chip layout and zones, restyles and their refusals, the page-object paint, the
// slider commits on a fake clock, the colour picker through the dialogs' hook, tooltips; the
// info palette's rows and numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "app/dialogs/file_dialog.h"
#include "app/palettes/edit_palette.h"
#include "app/palettes/info_palette.h"
#include "editing_host.h"
#include "fake_desktop.h"
#include "foundation/json.h"
#include "foundation/seams.h"

namespace {

using veloui::EditPalette;

// The extra text is pasted in unescaped after the kind, so it must bring its own leading comma:
// mk(8, "line", ",\"dash\":[4,2]") gives {"objNum":8,"kind":"line","dash":[4,2]}.
std::string mk(int obj, const char* kind, const char* extra = "") {
  return "{\"objNum\":" + std::to_string(obj) + ",\"kind\":\"" + kind + "\"" + extra + "}";
}

// Puts an open, visible palette over two markups, 7 (a square) and 8 (a line). Tests find controls
// through the content dump rather than fixed coordinates, press them with the mouse handlers, then
// read what the host recorded.
class EditTest : public testpal::PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    // Set before the palette exists, so that its first read already finds both markups; the tests
    // count on 7 being selected without a refresh of their own.
    host.markups = "[" + mk(7, "square", ",\"color\":[0,0,1],\"width\":2,\"minted\":true") + "," +
                   mk(8, "line", ",\"dash\":[4,2]") + "]";
    palette = std::make_unique<EditPalette>();
    // The palette reads the time from this fixture, so a test moves time by adding to now and
    // nothing waits for real.
    palette->clock = [this] { return now; };
    palette->create_window(1);
    palette->set_visible(true);
  }
  // The seams and the picker hook are process-wide and may hold lambdas that refer to locals of
  // the finished test body. They are replaced first, so nothing can call into those dead locals
  // while the palette is torn down.
  void TearDown() override {
    veloui::ui_state() = veloui::PaletteShellSeams{};
    veloui::set_pick_color_hook({});
    palette.reset();
    PaletteTest::TearDown();
  }
  // The middle of a control as the content dump places it, in content DIPs.
  std::pair<double, double> control(int zone, int index = -1) {
    velowin::JsonValue dump;
    EXPECT_TRUE(velowin::json_parse(palette->dump_content(), &dump, nullptr));
    // The dump gives each rect as left, top, width, height in screen coordinates. Taking off the
    // content origin and adding half the size gives a point the mouse handlers accept.
    const velowinui::PixelRect o = palette->content_origin_on_screen();
    for (const velowin::JsonValue& c : velowin::json_find_member(dump, "controls")->items)
      if (velowin::json_find_member(c, "zone")->number == zone && velowin::json_find_member(c, "index")->number == index) {
        const velowin::JsonValue* r = velowin::json_find_member(c, "rect");
        return {r->items[0].number - o.left + r->items[2].number / 2, r->items[1].number - o.top + r->items[3].number / 2};
      }
    // A missing control fails the test without stopping it; the point returned lies outside the
    // content, so a press that follows should land on nothing.
    ADD_FAILURE() << "no control " << zone << "/" << index;
    return {-100, -100};
  }
  // Looks the control up afresh on each call, because an earlier press may have changed the
  // layout. No time passes on the fake clock between down and up.
  void press(int zone, int index = -1) {
    auto [x, y] = control(zone, index);
    palette->on_mouse_down(x, y, 1);
    palette->on_mouse_up(x, y);
  }
  testpal::EditingHost host;
  // Holds the address of host and so is declared after it: members are destroyed in reverse order,
  // and the scope ends while the host still exists.
  testpal::HostScope scope{&host};
  std::unique_ptr<EditPalette> palette;
  // Milliseconds on the fake clock.
  std::uint64_t now = 1000;
};

// One bad entry must not spoil the list, and one bad property must not spoil its entry.
TEST(EditModel, ParsingMarkups) {
  std::vector<EditPalette::Markup> out;
  ASSERT_TRUE(EditPalette::parse_markups(
      "[" + mk(12, "square") + ",{\"objNum\":\"13\",\"kind\":\"square\"},{\"objNum\":14,\"kind\":\"\"},3," +
          mk(15, "circle", ",\"color\":[1,0],\"interior\":[1,0,\"x\"],\"dash\":[3,\"a\",1]") + "," +
          mk(16, "polygon", ",\"interior\":[0.5,0.5,0.5,1],\"width\":3.5,\"opacity\":0.25") + "]",
      out));
  // Six entries went in. The one with a string for its number, the one with an empty kind and the
  // bare 3 are skipped, leaving 12, 15 and 16.
  ASSERT_EQ(out.size(), 3u);
  const EditPalette::Markup& a = out[0];
  EXPECT_EQ(a.object, 12);
  // Object 12 gave only a number and a kind, so these are the defaults: black, no fill, width 1,
  // fully opaque, solid.
  EXPECT_EQ(a.color, (veloui::Rgb3{0, 0, 0}));
  EXPECT_FALSE(a.has_interior);
  EXPECT_EQ(a.width, 1);
  EXPECT_EQ(a.opacity, 1);
  EXPECT_TRUE(a.dash.empty());
  EXPECT_FALSE(a.minted);
  EXPECT_EQ(a.border_style(), 0);
  // A colour with two components is dropped whole and falls back to black, and a fill holding a
  // string counts as no fill. A dash list loses just the bad entry: [3,"a",1] becomes 3, 1.
  EXPECT_EQ(out[1].color, (veloui::Rgb3{0, 0, 0}));
  EXPECT_FALSE(out[1].has_interior);
  EXPECT_EQ(out[1].dash, (std::vector<double>{3, 1}));
  // -1 stands for a dash pattern that matches none of the offered styles; an empty pattern is 0,
  // solid.
  EXPECT_EQ(out[1].border_style(), -1);
  EXPECT_EQ(out[2].label(), "Polygon");
  // Whether a kind can be filled here is separate from whether the file gave it a fill: the
  // polygon keeps the interior it was read with.
  EXPECT_FALSE(out[2].fillable());
  EXPECT_TRUE(out[2].has_interior);
  const struct {
    const char* kind;
    const char* label;
    bool fillable;
  } kinds[] = {{"ink", "Pencil", false}, {"square", "Rectangle", true}, {"circle", "Ellipse", true}, {"line", "Line", false}};
  for (const auto& k : kinds) {
    EditPalette::Markup m;
    m.kind = k.kind;
    EXPECT_EQ(m.label(), k.label);
    EXPECT_EQ(m.fillable(), k.fillable);
  }
  EditPalette::Markup dashes;
  // The pattern must match as a whole: 4,2 is style 1 and 1,2 is style 2, while 2,2 shares a
  // number with both and is neither.
  for (const auto& [d, style] : std::vector<std::pair<std::vector<double>, int>>{{{4, 2}, 1}, {{1, 2}, 2}, {{2, 2}, -1}}) {
    dashes.dash = d;
    EXPECT_EQ(dashes.border_style(), style);
  }
  // The top level must be an array. On failure the output is emptied too, so the three markups
  // parsed earlier do not linger.
  EXPECT_FALSE(EditPalette::parse_markups("{}", out));
  EXPECT_TRUE(out.empty());
  // Components are scaled by 255 and rounded to nearest: 0.78 gives 198.9, so 199 or C7; 0.24
  // gives 61 or 3D; 0.19 gives 48 or 30. Alpha is full.
  EXPECT_EQ(veloui::rgb_to_argb({0.78, 0.24, 0.19}), 0xFFC73D30u);
  // Out-of-range components are clamped before scaling, 2 to FF and -1 to 00; 0.5 gives 127.5,
  // which rounds up to 80.
  EXPECT_EQ(veloui::rgb_to_argb({2, -1, 0.5}), 0xFFFF0080u);
}

// The mode is worked out anew on each call, from the strongest condition down: no document is 0,
// the text tool 1, a page selection 2, no markups 3, and a markup to edit 4.
TEST_F(EditTest, ModesSelectionAndWidth) {
  EXPECT_EQ(palette->mode(), 4);
  EXPECT_EQ(palette->selected_object, 7);
  EXPECT_EQ(palette->width, 300);
  veloui::PaletteShellSeams& seams = veloui::ui_state();
  // Captured by reference below, so assigning to it changes the page the palette sees at its next
  // refresh.
  int current = 2;
  seams.current_page = [&] { return current; };
  palette->refresh();
  EXPECT_EQ(host.markup_pages.back(), 2);
  current = -3;
  palette->refresh();
  // A negative page is raised to 0 before the host is asked.
  EXPECT_EQ(host.markup_pages.back(), 0);
  // The selected markup stays while listed; else the first becomes selected; none without any.
  palette->selected_object = 8;
  palette->refresh();
  EXPECT_EQ(palette->selected_object, 8);
  host.markups = "[" + mk(9, "ink") + "]";
  palette->refresh();
  EXPECT_EQ(palette->selected_object, 9);
  host.markups = "[]";
  palette->refresh();
  EXPECT_EQ(palette->selected_object, 0);
  EXPECT_EQ(palette->mode(), 3);
  seams.has_selection = [] { return true; };
  // No refresh is needed here: mode() asks the seams directly, and a selection outranks the empty
  // markup list.
  EXPECT_EQ(palette->mode(), 2);
  seams.current_tool = [] { return std::string("text"); };
  // The selection seam is still set, so this shows the text tool winning over it.
  EXPECT_EQ(palette->mode(), 1);
  host.document = false;
  EXPECT_EQ(palette->mode(), 0);
  palette->refresh();
  EXPECT_TRUE(palette->markups.empty());
  // A label wider than the row still takes one chip; the palette asks for at most 560.
  host.document = true;
  // Assigning through the reference puts the global seams back to their defaults; otherwise the
  // text tool set above would still decide the mode.
  seams = veloui::PaletteShellSeams{};
  // The kind doubles as the label, so 300 letters make a chip far wider than the palette may grow.
  host.markups = "[" + mk(1, std::string(300, 'w').c_str()) + "]";
  palette->refresh();
  EXPECT_EQ(palette->width, 560);
  const EditPalette::ChipLayout one = palette->chip_layout(1);
  EXPECT_EQ(one.rows, 1);
  EXPECT_EQ(one.chips[0].x, 12);
}

// Covers the chip rows, the panel placed below them, and which zone a point in that panel belongs
// to.
TEST_F(EditTest, ChipsWrapAndThePanelMovesDown) {
  std::string five = "[";
  for (int i = 0; i < 5; ++i) five += (i ? "," : "") + mk(20 + i, "square");
  host.markups = five + "]";
  palette->refresh();
  const EditPalette::ChipLayout chips = palette->chip_layout(1);
  ASSERT_EQ(chips.chips.size(), 5u);
  const int r = chips.rows;
  EXPECT_GE(r, 2);
  // Rows step by 30: a chip 24 high and a gap of 6. With two rows the last chip sits at offset 30.
  EXPECT_EQ(chips.chips.back().row_offset, 30.0 * (r - 1));
  for (std::size_t i = 1; i < chips.chips.size(); ++i) {
    const EditPalette::Chip &a = chips.chips[i - 1], &b = chips.chips[i];
    // Neighbours on a row are 6 apart. A chip starts a new row at x = 12 only when it would have
    // crossed the right margin, so no row is broken early.
    if (b.row_offset == a.row_offset) {
      EXPECT_EQ(b.x, a.x + a.w + 6);
    } else {
      EXPECT_EQ(b.x, 12);
      EXPECT_GT(a.x + a.w + 6 + b.w, palette->width - 12);
    }
  }
  // 28 above the chips, 24 per row, 6 between rows and 10 below: one row ends at 62, two rows at
  // 92.
  EXPECT_EQ(palette->layout_metrics(1).list_bottom, 28 + 24.0 * r + 6.0 * (r - 1) + 10);
  host.markups = "[" + mk(1, "square") + "]";
  palette->refresh();
  const double single = palette->layout_metrics(1).details_top;
  // The panel starts 1 below the chip list, so every offset used from here on is measured from 63.
  EXPECT_EQ(single, 62 + 1);
  // Zones of the panel at its details top.
  int index = -1;
  // Down the panel come the width slider (2), the opacity slider (3), the stroke swatches (8) with
  // their picker (12), then the fill row: no fill (16), swatches (9) and picker (13).
  EXPECT_EQ(palette->zone_at(20, single + 40, 1, &index), 2);
  EXPECT_EQ(palette->zone_at(20, single + 90, 1, &index), 3);
  EXPECT_EQ(palette->zone_at(14, single + 200, 1, &index), 8);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(palette->zone_at(130, single + 200, 1, &index), 12);
  EXPECT_EQ(palette->zone_at(14, single + 255, 1, &index), 16);
  // Fill swatches are 28 apart and begin after the no-fill box, so x = 42 + 84 = 126 falls on the
  // swatch with index 3.
  EXPECT_EQ(palette->zone_at(42 + 28 * 3, single + 255, 1, &index), 9);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(palette->zone_at(160, single + 255, 1, &index), 13);
  // The track runs from 12 to width - 74, so this point lies 4 past its end, beside the slider,
  // and takes no input.
  EXPECT_EQ(palette->zone_at(palette->width - 70, single + 40, 1, &index), 0);
  // A line takes no fill: the row gives no zone, and its tooltip says why.
  host.markups = "[" + mk(1, "line") + "]";
  palette->refresh();
  // The same point gave zone 16 for the square. The old details top still holds, because one chip
  // again makes one row.
  EXPECT_EQ(palette->zone_at(14, single + 255, 1, &index), 0);
  EXPECT_NE(palette->tooltip_at(200, single + 255).find("a line has none"), std::string::npos);
}

// Each press sends one request carrying just the property it changes; an accepted request clears
// the message and a refused one sets it.
TEST_F(EditTest, RestylesAndRefusals) {
  press(8, 0);
  ASSERT_EQ(host.styles.size(), 1u);
  EXPECT_TRUE(host.styles[0].has_stroke);
  EXPECT_EQ(host.styles[0].stroke_red, 0.78);
  // Unset flags tell the host to leave those properties alone, so a colour change cannot reset the
  // dash, fill or opacity.
  EXPECT_FALSE(host.styles[0].has_dash || host.styles[0].has_interior || host.styles[0].has_opacity);
  EXPECT_EQ(host.calls[0], "restyle 0 7");
  press(6);
  EXPECT_TRUE(host.styles[1].has_dash);
  EXPECT_EQ(host.styles[1].dash, (std::vector<double>{4, 2}));
  press(16);
  // Removing the fill is itself a change of the fill, so both flags are set; has_interior alone
  // would mean a new colour.
  EXPECT_TRUE(host.styles[2].has_interior && host.styles[2].interior_none);
  press(9, 2);
  EXPECT_FALSE(host.styles[3].interior_none);
  EXPECT_EQ(host.styles[3].interior_green, 0.49);
  // A refusal shows the host's words in the band, which then takes no input.
  host.accept = false;
  host.refusal = "Locked annotation.";
  press(7);
  EXPECT_EQ(palette->message, "Locked annotation.");
  const EditPalette::Layout l = palette->layout_metrics(1);
  // The message band gets its own strip below the controls: the content now ends above the
  // palette's bottom edge.
  EXPECT_LT(l.content_bottom, palette->height);
  int index = -1;
  EXPECT_EQ(palette->zone_at(20, l.content_bottom + 2, 1, &index), 0);
  // Selecting a chip clears the message.
  press(1, 1);
  EXPECT_EQ(palette->selected_object, 8);
  EXPECT_TRUE(palette->message.empty());
  // The page-object panel: a refused colour without words gives the palette's sentence.
  veloui::ui_state().has_selection = [] { return true; };
  // With no words from the host, the palette has to supply its own sentence.
  host.refusal.clear();
  press(10, 0);
  EXPECT_EQ(palette->message,
            "The document refused that colour on this selection \xE2\x80\x94 nothing was changed.");
  velowin::JsonValue paint;
  // The fake host records a request even when it refuses it. Parsing and dumping it again makes
  // the comparison independent of how the palette spelled the numbers.
  ASSERT_TRUE(velowin::json_parse(host.paints.back(), &paint, nullptr));
  EXPECT_EQ(velowin::json_dump(paint), "{\"target\":\"fill\",\"space\":\"DeviceRGB\",\"comps\":[0.78,0.24,0.19],"
                                       "\"label\":\"Fill Color\"}");
  host.accept = true;
  press(11, 1);
  EXPECT_TRUE(palette->message.empty());
  EXPECT_NE(host.paints.back().find("\"target\":\"stroke\""), std::string::npos);
}

// A drag sends no request while the pointer keeps moving. The commit comes from timer 2 once the
// value has rested for 250 ms, or from the release if that is sooner.
TEST_F(EditTest, SliderCommitsOnAFakeClock) {
  auto [x0, y] = control(2);
  // The width track starts at x = 12 and maps 0 to 24 pt over its length, so 10 pt lies 10/24 of
  // the way along.
  const double track = palette->width - 86;
  // Press and drag to 10 pt, then hold still: one restyle at the first tick 250 ms after the move.
  palette->on_mouse_down(x0, y, 1);
  const double ten = 12 + track * 10 / 24;
  now += 20;
  palette->on_mouse_drag(ten, y);
  EXPECT_TRUE(desk.window_of(*palette)->timers.count(2));
  // Ticks fall 60 ms apart. The one at 240 ms is too early, the one at 300 ms commits, and the one
  // at 360 ms must not commit again.
  for (int t = 60; t <= 400; t += 60) {
    now += 60;
    palette->on_timer(2);
  }
  ASSERT_EQ(host.styles.size(), 1u);
  EXPECT_TRUE(host.styles[0].has_border_width);
  EXPECT_NEAR(host.styles[0].border_width, 10, 1e-9);
  palette->on_mouse_up(ten, y);
  // The resting value has already been sent, so the release adds nothing.
  EXPECT_EQ(host.styles.size(), 1u);
  // Released 100 ms after the last move: the commit comes at the release and the timer stops.
  palette->on_mouse_down(x0, y, 1);
  // Twice the track length is past the right end; the width is held at 24.
  palette->on_mouse_drag(12 + track * 2, y);
  now += 60;
  palette->on_timer(2);
  EXPECT_EQ(host.styles.size(), 1u);
  now += 40;
  palette->on_mouse_up(12 + track * 2, y);
  ASSERT_EQ(host.styles.size(), 2u);
  EXPECT_EQ(host.styles[1].border_width, 24);
  EXPECT_FALSE(desk.window_of(*palette)->timers.count(2));
  // The opacity slider never leaves 0 to 1.
  auto [ox, oy] = control(3);
  palette->on_mouse_down(ox, oy, 1);
  // Far left of the track, which must give 0 and not a negative opacity.
  palette->on_mouse_drag(-500, oy);
  palette->on_mouse_up(-500, oy);
  EXPECT_TRUE(host.styles.back().has_opacity);
  EXPECT_EQ(host.styles.back().opacity, 0);
}

// Unlike the markup sliders, this one sends nothing while held.
TEST_F(EditTest, PageOpacitySendsOnceAtTheRelease) {
  veloui::ui_state().has_selection = [] { return true; };
  host.paint.has_opacity = true;
  host.paint.opacity = 0.5;
  palette->refresh();
  EXPECT_EQ(palette->page_opacity, 0.5);
  // x = 12 is the left end of the track, so the press alone moves the value from 0.5 to 0.
  palette->on_mouse_down(12, 146, 1);
  EXPECT_EQ(palette->page_opacity, 0);
  palette->on_mouse_drag(12 + (palette->width - 76) * 0.75, 146);
  // A refresh during the drag leaves the knob where the pointer holds it.
  palette->refresh();
  // The host still reports 0.5, so a refresh that took its value would make the knob jump back
  // under the pointer.
  EXPECT_EQ(palette->page_opacity, 0.75);
  EXPECT_TRUE(host.paints.empty());
  // The release point is ignored: x = 0 would mean opacity 0, yet the last dragged value, 0.75, is
  // what gets sent.
  palette->on_mouse_up(0, 0);
  ASSERT_EQ(host.paints.size(), 1u);
  EXPECT_EQ(host.paints[0], "{\"target\":\"fill\",\"alpha\":0.75,\"label\":\"Opacity\"}");
  int index = -1;
  // This track is width - 76 long, so it ends at exactly width - 64, and the end point itself is
  // already outside.
  EXPECT_EQ(palette->zone_at(palette->width - 64, 146, 1, &index), 0);
}

// A press on a picker only notes its target; the dialog opens when timer 1 fires, after the mouse
// handling has returned.
TEST_F(EditTest, TheColourPickerFromItsTimer) {
  std::vector<std::uint32_t> asked;
  // Zero makes the hook return false, which stands for a cancelled dialog.
  std::uint32_t answer = 0;
  veloui::set_pick_color_hook([&](velowinui::WindowId owner, const std::string& title, std::uint32_t argb, std::uint32_t* out) {
    EXPECT_EQ(owner, 1);
    EXPECT_EQ(title, "Colour");
    asked.push_back(argb);
    if (!answer) return false;
    *out = answer;
    return true;
  });
  // The stroke picker starts from the markup's colour; cancelling changes nothing.
  palette->message = "earlier";
  press(12);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(palette->picker_target, 12);
  palette->on_timer(1);
  ASSERT_EQ(asked.size(), 1u);
  // Markup 7 is [0,0,1], pure blue, with full alpha in front.
  EXPECT_EQ(asked[0], 0xFF0000FFu);
  EXPECT_TRUE(host.styles.empty());
  // A cancelled dialog must not wipe a message that was already showing.
  EXPECT_EQ(palette->message, "earlier");
  // The fill picker without a fill starts from red; a chosen colour restyles the fill.
  answer = 0xFFFF8800;
  press(13);
  palette->on_timer(1);
  EXPECT_EQ(asked[1], 0xFFC63D30u);
  ASSERT_EQ(host.styles.size(), 1u);
  EXPECT_TRUE(host.styles[0].has_interior);
  EXPECT_EQ(host.styles[0].interior_red, 1);
  // 0x88 is 136, and 136 / 255 is sent unrounded, hence the very tight tolerance.
  EXPECT_NEAR(host.styles[0].interior_green, 0x88 / 255.0, 1e-12);
  EXPECT_EQ(palette->tooltip_at(control(13).first, control(13).second), "Choose another colour\xE2\x80\xA6");
  // The square was marked as minted in the fixture and the line was not.
  EXPECT_EQ(palette->tooltip_at(control(1, 0).first, control(1, 0).second), "Drawn in this session");
  EXPECT_EQ(palette->tooltip_at(control(1, 1).first, control(1, 1).second), "Read from the file");
}

// Runs without a fixture, so it installs and removes the global metrics seam by itself.
TEST(InfoPaletteTest, NumbersRowsAndTooltips) {
  // Two decimals with trailing zeros cut, no exponent even at 1e16, and a dash for NaN. A small
  // negative keeps its sign, so -0.004 reads "-0".
  const struct {
    double v;
    const char* text;
  } numbers[] = {{72, "72"}, {100.5, "100.5"}, {0.333, "0.33"}, {1e16, "10000000000000000"}, {-0.004, "-0"},
                 {1.50, "1.5"}, {2.004, "2"}, {std::nan(""), "\xE2\x80\x94"}, {-3, "-3"}};
  for (const auto& n : numbers) EXPECT_EQ(veloui::InfoPalette::format_number(n.v), n.text) << n.v;
  veloui::InfoPalette info;
  EXPECT_EQ(info.height, 48);
  EXPECT_EQ(info.tooltip_at(50, 20), "Nothing selected.");
  veloui::PaletteShellSeams::InfoMetrics m;
  // The lambda reads m by reference; the changes to m below reach the palette at its next refresh.
  veloui::ui_state().info_metrics = [&] { return m; };
  m.valid = true;
  m.x = 72;
  m.y = 100.5;
  m.w = 0.333;
  m.h = 1e16;
  m.has_rotation = true;
  info.refresh();
  // The rotation row adds 20 to the base of 48, and the line rows add 45 more, giving 113.
  EXPECT_EQ(info.height, 68);
  EXPECT_EQ(info.value_text(info.h), "10000000000000000 pt");
  EXPECT_NE(info.dump_content().find("\"W\":\"0.33 pt\""), std::string::npos);
  m.has_line = true;
  info.refresh();
  EXPECT_EQ(info.height, 113);
  m.has_rotation = m.has_line = false;
  info.refresh();
  EXPECT_EQ(info.height, 48);
  EXPECT_NE(info.tooltip_at(1, 1).find("inked bounding box"), std::string::npos);
  // The seam refers to the local m, so it is cleared before the test ends. With no metrics, even a
  // real number such as 1 reads as a dash.
  veloui::ui_state().info_metrics = nullptr;
  info.refresh();
  EXPECT_EQ(info.value_text(1), "\xE2\x80\x94");
}

}  // namespace
