// The picker's layout, hit codes, presses, drags and releases with their notifications, model
// switching, the wheel over the Libraries grid, and the tabs' colour rules, on a fake host.
#include <cmath>

#include <gtest/gtest.h>

#include "app/colorpick/dialog.h"
#include "platform/gfx/surface.h"
#include "tests/app/colorpick/fake_host.h"

namespace {

using colorpick::Dialog;
using colorpick::DialogRequest;
using colorpick::Phase;
using testpick::Picker;

colorpick::Library library(const std::string& id, const std::string& name, int count, bool cmyk = false) {
  colorpick::Library l{id, name, {}};
  for (int i = 0; i < count; ++i) {
    colorpick::Swatch s;
    s.name = name + " " + std::to_string(i);
    s.hex = colorpick::format_hex(colorpick::hsv_to_rgb(i * 7.0, 0.8, 0.8));
    s.is_cmyk = cmyk;
    s.c = 10, s.m = 20, s.y = 30.4, s.k = 0;
    l.swatches.push_back(s);
  }
  return l;
}

TEST(PickerLayout, HeaderRowsAndClientSize) {
  Picker plain;
  EXPECT_EQ(plain.d->header_height(), 36);
  EXPECT_EQ(plain.d->client_width(), 560);
  EXPECT_EQ(plain.d->client_height(), 450);
  // The tab bar's cells start at y 3, the content at 36.
  EXPECT_EQ(plain.d->hit_test(10, 3).code, colorpick::kHitTab);
  EXPECT_EQ(plain.d->hit_test(10, 2.9).code, colorpick::kHitNone);
  DialogRequest no_buttons;
  no_buttons.show_buttons = false;
  EXPECT_EQ(Picker(no_buttons).d->client_height(), 411);

  DialogRequest all;
  all.subtitle = "Fill colour";
  all.models = {"RGB", "CMYK", "Spot"};
  all.show_name = true;
  all.show_cmyk_check = true;
  all.show_opacity = true;
  Picker every(all);
  EXPECT_EQ(every.d->rows_height(), 142);
  EXPECT_EQ(every.d->header_height(), 178);
  EXPECT_EQ(every.d->client_height(), 178 + 390 + 24);
  const colorpick::Hit tab = every.d->hit_test(3 + 76 * 6 + 1, 142 + 3);
  EXPECT_EQ(tab.code, colorpick::kHitTab);
  EXPECT_EQ(tab.index, 6);
}

// One point per region, every code: the first test that matches wins, left and top edges in.
TEST(PickerHits, EveryCodeAtItsRegion) {
  DialogRequest all;
  all.subtitle = "Subtitle";
  all.models = {"RGB", "CMYK"};
  all.show_name = true;
  all.show_cmyk_check = true;
  all.show_opacity = true;
  Picker p(all, {0xFFFF0000u, 0xFF00FF00u});
  p.host.documents = {0xFF0000FFu};
  p.d->refresh_swatch_strips();
  Dialog& d = *p.d;
  const double H = d.header_height();
  const double L = 0.55 * 12 * 12 + 8;  // "Color Model:" at size 12, plus 8
  const double S = (536 - L) / 2;
  struct Case {
    int tab;
    double x, y;
    int code, index;
  };
  const double label = 0.55 * 11 * 44;  // the check box label
  const Case cases[] = {
      {1, L + 1, 25, colorpick::kHitColorModel, 0},
      {1, L + S + 1, 25 + 21, colorpick::kHitColorModel, 1},
      {1, 1, 25 + 39 + 26, colorpick::kHitCmykSwatchCheck, -1},
      {1, label + 18.9, 25 + 39 + 26 + 17.9, colorpick::kHitCmykSwatchCheck, -1},
      {1, 488 + 5.9, 25 + 39 + 26 + 26 + 1, colorpick::kHitOpacity, -1},
      {1, 334, H + 65, colorpick::kHitValueField, 0},
      {1, 430 + 45.9, H + 226, colorpick::kHitValueField, 12},
      {1, 334 + 61, H + 232, colorpick::kHitValueField, 13},
      {1, 260, H + 200, colorpick::kHitValueField, 14},
      {1, 0.55 * 12 * 12 + 8, 25 + 39, colorpick::kHitValueField, 19},
      {1, 536 - 1, H + 368, colorpick::kHitOk, -1},
      {1, 536 - 70 - 8 - 1, H + 389, colorpick::kHitCancel, -1},
      {1, 263.0 / 12 + 1, H + 315, colorpick::kHitRecentColor, 1},
      {1, 263.0 / 12 * 2 + 1, H + 315, colorpick::kHitNone, -1},
      {1, 277, H + 315, colorpick::kHitDocumentColor, 0},
      {0, 15, H, colorpick::kHitClassicField, -1},
      {0, 265, H + 239, colorpick::kHitClassicSlider, -1},
      {0, 254.9, H + 120, colorpick::kHitClassicField, -1},
      {1, 150, H + 95, colorpick::kHitPickerSquare, -1},
      {1, 150 + 81.7, H + 95, colorpick::kHitPickerHueRing, -1},
      {1, 150, H + 95 - 66.5, colorpick::kHitPickerHueRing, -1},
      {1, 66, H + 222, colorpick::kHitSliderRow, 1},
      {2, 133, H + 88, colorpick::kHitLchWheel, -1},
      {2, 236, H + 100, colorpick::kHitLchLightness, -1},
      {2, 100, H + 186 + 44, colorpick::kHitSliderRow, 2},
      {3, 1, H + 1, colorpick::kHitHarmonyRule, 0},
      {4, 25.25 * 11 + 1, H + 30 + 23 * 9 + 1, colorpick::kHitUniverseCell, 119},
      {4, 25.25 * 11 + 22.5, H + 30 + 23 * 9 + 1, colorpick::kHitNone, -1},
      {4, 100, H + 5, colorpick::kHitValueField, 17},
      {5, 0.55 * 11 * 5 + 10 + 30 * 3 + 1, H + 1, colorpick::kHitShadeSteps, 3},
      {5, 51, H + 45 + 51 * 2 + 1, colorpick::kHitShadeCell, 201},
      {5, 46, H + 45 + 1, colorpick::kHitNone, -1},
      {6, 299, H + 2, colorpick::kHitImportAse, -1},
      {6, 10, H + 10, colorpick::kHitValueField, 18},
      {1, 305, H + 5, colorpick::kHitNone, -1},
  };
  for (const Case& c : cases) {
    d.tab = c.tab;
    const colorpick::Hit h = d.hit_test(c.x, c.y);
    EXPECT_EQ(h.code, c.code) << "tab " << c.tab << " at " << c.x << "," << c.y;
    EXPECT_EQ(h.index, c.index) << "tab " << c.tab << " at " << c.x << "," << c.y;
  }
  // The Classic mode buttons: nine, 2 DIPs added above and below.
  d.tab = 0;
  const std::vector<gfx::Rect> modes = d.classic_mode_rects();
  ASSERT_EQ(modes.size(), 9u);
  double sum = 0;
  for (const gfx::Rect& r : modes) sum += r.width();
  EXPECT_NEAR(modes[0].x0, (300 - (sum + 78)) / 2, 1e-9);
  EXPECT_NEAR(modes[3].x0 - modes[2].x1, 21, 1e-9);
  EXPECT_EQ(d.hit_test(modes[4].x0, modes[4].y0 - 2).index, 4);
  EXPECT_EQ(d.hit_test(modes[4].x0, modes[4].y0 - 2).code, colorpick::kHitClassicMode);
}

TEST(PickerPointer, DragsNotifyInPhasesAndOnlyWhenTheColourChanges) {
  Picker p;
  Dialog& d = *p.d;
  const double H = d.header_height();
  // The square: DragBegin, a DragMove per change, one DragEnd.
  // (The square's right edge is outside it: that point is on the ring.)
  EXPECT_EQ(d.hit_test(199.248, H + 45.752).code, colorpick::kHitPickerHueRing);
  ASSERT_TRUE(d.on_pointer_down(199.2, H + 45.752));
  d.on_pointer_move(150, H + 95);
  d.on_pointer_move(120, H + 60);
  d.on_pointer_up(120, H + 60);
  ASSERT_EQ(p.rec.previews.size(), 4u);
  EXPECT_EQ(p.rec.previews[0].second, Phase::DragBegin);
  EXPECT_EQ(p.rec.previews[1].second, Phase::DragMove);
  EXPECT_EQ(p.rec.previews[2].second, Phase::DragMove);
  EXPECT_EQ(p.rec.previews[3].second, Phase::DragEnd);
  EXPECT_EQ(p.rec.previews[3].first, d.current_argb());
  // Top-right corner first: saturation 1, value 1 (the hue stays 0: red).
  EXPECT_EQ(p.rec.previews[0].first, 0xFFFF0000u);
  // A drag outside the square clamps to its edges.
  ASSERT_TRUE(d.on_pointer_down(150, H + 95));
  d.on_pointer_move(-500, 5000);
  EXPECT_EQ(d.saturation, 0);
  EXPECT_EQ(d.value, 0);
  d.on_pointer_up(-500, 5000);

  // A ring drag whose rounded hue never changes: nothing at all, not even DragEnd.
  p.rec.previews.clear();
  d.hue = 0.2;
  ASSERT_TRUE(d.on_pointer_down(150 + 81.7, H + 95 + 0.3));
  d.on_pointer_move(150 + 81.7, H + 95 + 0.6);
  d.on_pointer_up(150 + 81.7, H + 95 + 0.6);
  EXPECT_TRUE(p.rec.previews.empty());
  // Losing the capture mid-drag ends it with DragEnd when the colour changed.
  ASSERT_TRUE(d.on_pointer_down(150, H + 95 + 81.7));
  EXPECT_NEAR(d.hue, 90, 1e-9);
  d.on_pointer_up(-10000, -10000);
  ASSERT_EQ(p.rec.previews.size(), 2u);
  EXPECT_EQ(p.rec.previews[1].second, Phase::DragEnd);
  EXPECT_FALSE(d.dragging);
}

TEST(PickerPointer, StripsButtonsAndModels) {
  DialogRequest r;
  r.models = {"RGB", "CMYK"};
  r.model = 1;
  Picker p(r, {0xFF123456u, 0xFFABCDEFu});
  Dialog& d = *p.d;
  const double H = d.header_height();
  // A recent colour: one Set notification.
  p.click(263.0 / 12 + 2, H + 320);
  ASSERT_EQ(p.rec.previews.size(), 1u);
  EXPECT_EQ(p.rec.previews[0], std::make_pair(0xFFABCDEFu, Phase::Set));

  // OK pressed, moved off, released: nothing; back on shows the pressed look and accepts.
  const gfx::Rect ok = d.ok_rect();
  ASSERT_TRUE(d.on_pointer_down(ok.x0 + 5, ok.y0 + 5));
  EXPECT_EQ(d.hover_code, colorpick::kHitOk);
  d.on_pointer_move(ok.x0 - 50, ok.y0 + 5);
  EXPECT_EQ(d.hover_code, 0);
  d.on_pointer_up(ok.x0 - 50, ok.y0 + 5);
  EXPECT_EQ(p.rec.accepts, 0);
  ASSERT_TRUE(d.on_pointer_down(ok.x0 + 5, ok.y0 + 5));
  d.on_pointer_move(ok.x0 - 50, ok.y0 + 5);
  d.on_pointer_move(ok.x0 + 6, ok.y0 + 6);
  EXPECT_EQ(d.hover_code, colorpick::kHitOk);
  d.on_pointer_up(ok.x0 + 6, ok.y0 + 6);
  EXPECT_EQ(p.rec.accepts, 1);
  // Accepting put the colour first among the recent ones, an older copy removed.
  ASSERT_EQ(p.host.saved.size(), 2u);
  EXPECT_EQ(p.host.saved[0], 0xFFABCDEFu);
  EXPECT_EQ(p.host.saved[1], 0xFF123456u);

  // The current model's segment does nothing; another ends the run with its index.
  const gfx::Rect current = d.model_segment_rect(1), other = d.model_segment_rect(0);
  p.click(current.x0 + 2, current.y0 + 2);
  EXPECT_EQ(p.rec.model, -1);
  p.click(other.x0 + 2, other.y0 + 2);
  EXPECT_EQ(p.rec.model, 0);
  EXPECT_EQ(d.switch_model, 0);
}

TEST(PickerPointer, HarmoniesShadesAndUniverse) {
  Picker p;
  Dialog& d = *p.d;
  auto hues = [](const std::vector<colorpick::Rgb>& list) {
    std::vector<long> out;
    for (const colorpick::Rgb& c : list) {
      double h = 0;
      colorpick::rgb_to_hsv(c, &h, nullptr, nullptr);
      out.push_back(std::lround(h));
    }
    return out;
  };
  EXPECT_EQ(hues(Dialog::harmony_colors(colorpick::hsv_to_rgb(10, 1, 1), 1)), (std::vector<long>{10, 340, 40}));
  EXPECT_EQ(hues(Dialog::harmony_colors(colorpick::hsv_to_rgb(300, 1, 1), 5)), (std::vector<long>{300, 30, 120, 210}));
  const std::vector<colorpick::Rgb> mono = Dialog::harmony_colors(colorpick::hsv_to_rgb(200, 0.8, 0.9), 6);
  double s = 0, v = 0;
  colorpick::rgb_to_hsv(mono[2], nullptr, &s, &v);
  EXPECT_NEAR(v, 1, 1e-12);
  EXPECT_NEAR(s, 0.4, 1e-12);
  for (const colorpick::Rgb& c : Dialog::harmony_colors(colorpick::Rgb{0.5, 0.5, 0.5}, 2)) EXPECT_EQ(c, (colorpick::Rgb{0.5, 0.5, 0.5}));

  // Seven chips on two rows put the wheel 56 below T; the colour rows and Add to Swatches follow.
  d.tab = colorpick::kTabHarmonies;
  const double H = d.header_height();
  const std::vector<colorpick::Chip> chips = d.layout_chips(d.harmony_names(), 0, H, 300, nullptr);
  EXPECT_GT(chips.back().rect.y0, chips.front().rect.y0);
  EXPECT_EQ(d.harmony_wheel_top(), H + 56);
  d.hue = 30, d.saturation = 1, d.value = 1;
  p.click(200, H + 56 + 36 + 1);
  EXPECT_NEAR(d.hue, 150, 1e-9);  // Triadic: 30 + 120
  const gfx::Rect add = d.add_swatches_rect(3);
  EXPECT_EQ(add.y0, H + 56 + 36 * 3 + 4);
  p.click(add.x0 + 1, add.y0 + 1);
  ASSERT_EQ(p.host.added.size(), 3u);
  EXPECT_EQ(p.host.added[0], d.current_argb());
  p.host.can_add = false;
  EXPECT_NE(d.hit_test(add.x0 + 1, add.y0 + 1).code, colorpick::kHitAddToSwatches);

  // Shades: 6 steps of 45, the black base's tints run towards white ending at 6/7.
  d.tab = colorpick::kTabShades;
  d.hue = 0, d.saturation = 0, d.value = 0;
  const std::vector<colorpick::Rgb> tints = d.shade_row(1);
  ASSERT_EQ(tints.size(), 6u);
  EXPECT_NEAR(tints.back().r, 6.0 / 7, 1e-12);
  for (const colorpick::Rgb& c : d.shade_row(0)) EXPECT_EQ(c, (colorpick::Rgb{0, 0, 0}));
  p.click(d.shade_steps_rect(3).x0 + 1, H + 1);
  EXPECT_EQ(d.shade_steps, 12);
  p.click(46, H + 45 + 1);  // 12 steps of (300 - 55) / 12: cell 2 of the shades row
  EXPECT_NE(d.hit_test(46, H + 45 + 1).index, 1);

  // Universe: a cell's colour, hue kept for greys; search matching.
  d.tab = colorpick::kTabUniverse;
  p.rec.previews.clear();
  p.click(25.25 * 5 + 1, H + 31);  // Teal 100
  ASSERT_EQ(p.rec.previews.size(), 1u);
  EXPECT_EQ(p.rec.previews[0].first, colorpick::rgb_to_argb(colorpick::hsl_to_rgb(150, 0.62, 0.92)));
  EXPECT_TRUE(colorpick::universe_match(colorpick::search_query("  TEAL\t"), "Teal 300", "#123456"));
  EXPECT_FALSE(colorpick::universe_match("teal", "Cyan 300", "#123456"));
  EXPECT_TRUE(colorpick::universe_match("#2a9", "x", "#12A9FF"));
  EXPECT_TRUE(colorpick::universe_match("2a9", "x", "#12A9FF"));
  EXPECT_TRUE(colorpick::universe_match("#", "x", "#000000"));
}

TEST(PickerLibraries, ChipsFilterScrollAndImport) {
  Picker p;
  p.host.libs = {library("css", "CSS / X11 Named Colors", 148), library("werner", "Werner", 110),
                 library("ase:Inks", "Inks", 5, true)};
  Dialog& d = *p.d;
  const double H = d.header_height();
  p.click(3 + 76 * 6 + 2, 5);  // the Libraries tab fetches the list at once
  EXPECT_EQ(d.tab, colorpick::kTabLibraries);
  EXPECT_EQ(p.host.libraries_calls, 1);
  EXPECT_EQ(d.selected_library()->id, "css");
  EXPECT_EQ(d.visible_swatches().size(), 148u);
  // Three wheel notches down scroll 144 DIPs; up never below 0; a paint clamps to the content.
  const double A = d.library_grid_top() + 21;
  EXPECT_FALSE(d.on_wheel(150, A - 1, -3));
  EXPECT_TRUE(d.on_wheel(150, A + 1, -3));
  EXPECT_EQ(d.library_scroll, 144);
  d.on_wheel(150, A + 1, 10);
  EXPECT_EQ(d.library_scroll, 0);
  d.on_wheel(150, A + 1, -1000);
  auto surface = gfx::RasterSurface::make(560, 450);
  colorpick::paint_window(d, surface->canvas(), 1);
  const double content = 47 * 25 - 6, visible = H + 280 - A;
  EXPECT_EQ(d.library_scroll, content - visible);
  EXPECT_TRUE(p.host.drew("148 swatches"));
  // The filter keeps name or hex matches and scrolls back to the top.
  d.focus_field(colorpick::kFieldLibrarySearch);
  d.insert_text("Named Colors 14");
  EXPECT_EQ(d.library_scroll, 0);
  EXPECT_EQ(d.visible_swatches().size(), 9u);  // 14, 140 .. 147
  // A CMYK swatch carries its percentages; a click on a chip keeps the filter.
  d.focus_field(-1);
  d.library_search.clear();
  const std::vector<colorpick::Chip> chips =
      d.layout_chips({"CSS / X11 Named Colors", "Werner", "Inks"}, 0, H + 30, 300, nullptr);
  p.click(chips[2].rect.x0 + 1, chips[2].rect.y0 + 1);
  EXPECT_EQ(d.library_id, "ase:Inks");
  const double A2 = d.library_grid_top() + 21;
  p.click(50.333 + 1, A2 + 1);
  EXPECT_TRUE(d.has_cmyk);
  EXPECT_EQ(d.field_text(11), "30");
  EXPECT_EQ(d.cmyk[2], 30.4);
  EXPECT_EQ(colorpick::format_hex(d.current_rgb()), p.host.libs[2].swatches[1].hex);
  // Import: an empty answer keeps the library; an id selects the new list.
  const gfx::Rect button = d.import_button_rect();
  p.click(button.x0 + 1, button.y0 + 1);
  EXPECT_EQ(p.host.import_calls, 1);
  EXPECT_EQ(d.library_id, "ase:Inks");
  p.host.libs.push_back(library("ase:New", "New", 3));
  p.host.import_answer = "ase:New";
  p.click(button.x0 + 1, button.y0 + 1);
  EXPECT_EQ(p.host.libraries_calls, 2);
  EXPECT_EQ(d.library_id, "ase:New");
  EXPECT_EQ(d.selected_library()->name, "New");
}

TEST(PickerRun, RequestAndNameSuggestions) {
  DialogRequest r;
  r.color = 0x80336699u;
  r.show_name = true;
  r.name = "Given";
  int calls = 0;
  r.name_suggester = [&calls](std::uint32_t argb, const double* cmyk) {
    ++calls;
    return "auto " + colorpick::format_hex(colorpick::argb_to_rgb(argb)) + (cmyk ? " cmyk" : "");
  };
  const double inks[4] = {1, 2, 3, 4};
  r.cmyk = inks;
  Picker p(r);
  Dialog& d = *p.d;
  // The suggestion for the starting colour replaces the request's name.
  EXPECT_EQ(d.name, "auto #336699 cmyk");
  EXPECT_NEAR(d.opacity, 128 / 255.0, 1e-12);
  EXPECT_TRUE(d.has_cmyk);
  EXPECT_EQ(d.field_text(9), "1");
  EXPECT_EQ(d.current_argb(), 0xFF336699u);  // no opacity row: opaque
  // A typed name sticks; an emptied one brings the suggestion back.
  d.focus_field(colorpick::kFieldName);
  d.insert_text("Mine");
  d.commit_field_edit();
  EXPECT_EQ(d.name, "Mine");
  d.set_rgb(colorpick::Rgb{1, 0, 0}, nullptr);
  EXPECT_EQ(d.name, "Mine");
  d.focus_field(colorpick::kFieldName);
  d.on_key_down(velowinui::VK_BACK, false, false);
  d.commit_field_edit();
  EXPECT_EQ(d.name, "auto #FF0000");
  // Document and extra colours: opaque, once each, at most 24.
  p.host.documents = {0x00112233u, 0xFF112233u, 0xFF445566u};
  p.host.extras = {0xFF445566u};
  for (std::uint32_t i = 0; i < 30; ++i) p.host.extras.push_back(0xFF000000u | i);
  d.refresh_swatch_strips();
  ASSERT_EQ(d.document_colors.size(), 24u);
  EXPECT_EQ(d.document_colors[0], 0xFF112233u);
  EXPECT_EQ(d.document_colors[1], 0xFF445566u);
  EXPECT_EQ(d.document_colors[2], 0xFF000000u);
}

}  // namespace
