// The picker painted into a raster surface: the background, the preview swatches, the LCH wheel's
// pixels and its transparent outside, every tab at two scales, the dark theme, and the bounded
// bitmap caches.
#include <cmath>

#include <gtest/gtest.h>

#include "app/colorpick/dialog.h"
#include "platform/gfx/surface.h"
#include "tests/app/colorpick/fake_host.h"

namespace {

using colorpick::Dialog;
using testpick::FakeHost;
using testpick::Recorder;

std::uint32_t rgb_of(std::uint32_t rgba) { return rgba >> 8; }  // R, G, B bytes of rgba_at

std::uint32_t argb_rgb(std::uint32_t argb) { return argb & 0x00FFFFFFu; }

int channel_gap(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return worst;
}

struct Painted {
  FakeHost host;
  Recorder rec;
  std::unique_ptr<Dialog> d;
  std::unique_ptr<gfx::RasterSurface> surface;
  double scale;
  explicit Painted(double s, colorpick::DialogRequest r = {}) : scale(s) { d = std::make_unique<Dialog>(host, r, &rec.callbacks); }
  void paint() {
    surface = gfx::RasterSurface::make(int(std::lround(d->client_width() * scale)), int(std::lround(d->client_height() * scale)));
    ASSERT_TRUE(surface);
    host.drawn.clear();
    colorpick::paint_window(*d, surface->canvas(), scale);
  }
  // The window pixel under a content point (DIPs).
  std::uint32_t at(double x, double y) {
    return rgb_of(surface->rgba_at(int(std::floor((x + 12) * scale)), int(std::floor((y + 12) * scale))));
  }
};

TEST(PickerPaint, BackgroundPreviewAndPrevious) {
  for (double scale : {1.0, 2.0}) {
    colorpick::DialogRequest r;
    r.color = 0xFF3366CCu;
    Painted p(scale, r);
    p.d->set_rgb(colorpick::argb_to_rgb(0xFFE05A10u), nullptr);
    p.paint();
    const double T = p.d->header_height();
    EXPECT_EQ(p.surface->width(), int(560 * scale));
    EXPECT_EQ(p.surface->height(), int(450 * scale));
    EXPECT_EQ(rgb_of(p.surface->rgba_at(2, 2)), 0xECECECu);
    EXPECT_EQ(p.at(340, T + 20), 0xE05A10u) << scale;
    EXPECT_EQ(p.at(385, T + 20), 0x3366CCu) << scale;
    EXPECT_TRUE(p.host.drew("Picker"));
    EXPECT_TRUE(p.host.drew("E05A10"));
    EXPECT_TRUE(p.host.drew("OK"));
  }
}

TEST(PickerPaint, TheLchWheelShowsItsColoursAndIsClearOutside) {
  Painted p(1);
  p.d->tab = colorpick::kTabLch;
  p.d->set_lch(60, 20, 250);
  p.paint();
  const double T = p.d->header_height();
  // Pixels on the 0-degree spoke, away from the mark: the colour of the wheel at that radius.
  for (double x : {150.0, 175.0, 200.0}) {
    const double cx = x + 0.5, cy = T + 88.5;
    const double px = (cx - 133) / 88, py = (cy - (T + 88)) / 88;
    const double C = 132 * std::hypot(px, py), H = std::atan2(py, px) * 180 / colorpick::kPi;
    const std::uint32_t want = argb_rgb(colorpick::rgb_to_argb(colorpick::lch_to_rgb(60, C, H < 0 ? H + 360 : H)));
    EXPECT_LE(channel_gap(p.at(x, T + 88), want), 4) << x;
  }
  // Outside the wheel's circle the tab's background shows.
  EXPECT_EQ(p.at(47, T + 2), 0xECECECu);
  // The lightness bar at the current chroma and hue: lightness 100 at the top, 0 at the bottom.
  for (double y : {1.0, 88.0, 174.0}) {
    const std::uint32_t want = argb_rgb(colorpick::rgb_to_argb(colorpick::lch_to_rgb(100 * (1 - (y + 0.5) / 176), 20, 250)));
    EXPECT_LE(channel_gap(p.at(245, T + y), want), 6) << y;
  }
}

TEST(PickerPaint, EveryTabAtTwoScalesAndTheDarkTheme) {
  colorpick::DialogRequest all;
  all.subtitle = "Fill colour";
  all.models = {"RGB", "CMYK"};
  all.show_name = true;
  all.show_cmyk_check = true;
  all.cmyk_check = true;
  all.show_opacity = true;
  for (double scale : {1.0, 1.5}) {
    Painted p(scale, all);
    p.host.theme_value = colorpick::Theme::dark_theme();
    p.host.recent = {0xFF112233u};
    p.host.libs = {colorpick::Library{"css", "CSS", {{"red", "#FF0000"}, {"bad", "nothing"}}}};
    p.d->refresh_swatch_strips();
    for (int tab = 0; tab < 7; ++tab) {
      p.d->tab = tab;
      p.d->focus_field(tab == colorpick::kTabUniverse ? 17 : tab == colorpick::kTabLibraries ? 18 : 3);
      p.paint();
      EXPECT_EQ(rgb_of(p.surface->rgba_at(1, 1)), 0x2B2B2Bu) << tab;
      EXPECT_TRUE(p.surface->cairo_ok()) << tab;
    }
    EXPECT_TRUE(p.host.drew("2 swatches"));
    EXPECT_TRUE(p.host.drew("CMYK swatch (screen preview is a simulation)"));
    EXPECT_TRUE(p.host.drew("Search: name, #hex\xE2\x80\xA6"));
    EXPECT_EQ(p.d->header_height(), 178);
    EXPECT_EQ(p.surface->height(), int(std::lround((178 + 390 + 24) * scale)));
  }
}

// A swatch's name fits under its swatch: whole when it can, else cut and ended with "…".
TEST(PickerPaint, LibrarySwatchNamesFitTheirCells) {
  Painted p(1.0);
  const std::vector<std::pair<std::string, std::string>> names = {
      {"red", "red"}, {"antiquewhite", ""}, {"lightgoldenrodyellow", ""}, {"tan", "tan"}};
  colorpick::Library lib{"css", "CSS", {}};
  for (const auto& n : names) lib.swatches.push_back({n.first, "#FAEBD7"});
  p.host.libs = {lib};
  p.d->tab = colorpick::kTabLibraries;
  p.paint();
  for (const auto& [name, whole] : names) {
    const testpick::DrawnText* drawn = nullptr;
    for (const testpick::DrawnText& d : p.host.drawn)
      if (d.size == 9 && d.text.substr(0, 2) == name.substr(0, 2)) drawn = &d;
    ASSERT_TRUE(drawn) << name;
    EXPECT_LE(p.host.measure_text(drawn->text, 9, false, false), 44.34) << drawn->text;
    if (!whole.empty()) {
      EXPECT_EQ(drawn->text, whole);
    } else {
      ASSERT_GT(drawn->text.size(), 3u) << name;
      const std::string stem = drawn->text.substr(0, drawn->text.size() - 3);
      EXPECT_EQ(drawn->text.substr(stem.size()), "\xE2\x80\xA6") << drawn->text;
      EXPECT_EQ(name.rfind(stem, 0), 0u) << drawn->text;
    }
  }
  // The pointer over a swatch shows its whole name and colour; over a library, its name.
  const double grid = p.d->library_grid_top() + 21;
  EXPECT_EQ(p.d->tooltip_at(50.333 + 10, grid + 10), "antiquewhite (#FAEBD7)");
  EXPECT_EQ(p.d->tooltip_at(3 * 50.333 + 10, grid + 34), "tan (#FAEBD7)");
  EXPECT_EQ(p.d->tooltip_at(299, grid - 40), "");
  // The library buttons are wide enough for their labels in the semibold face of the chosen one.
  const std::vector<colorpick::Chip> chips = p.d->layout_chips({"Werner's Nomenclature of Colours"}, 0, 0, 300, nullptr);
  ASSERT_EQ(chips.size(), 1u);
  EXPECT_GE(chips[0].rect.x1 - chips[0].rect.x0,
            p.host.measure_text("Werner's Nomenclature of Colours", 11, false, true) + 18 - 1e-9);
  EXPECT_EQ(p.d->tooltip_at(10, p.d->header_height() + 35), "CSS");
}

TEST(PickerPaint, BitmapCachesStayBounded) {
  colorpick::clear_bitmap_caches();
  for (int l = 0; l <= 100; ++l) colorpick::lch_wheel_bitmap(l);
  EXPECT_LE(colorpick::bitmap_cache_sizes()[2], 25u);
  for (int v = 0; v < 40; ++v) colorpick::plane_bitmap(colorpick::channel_plane(1, 10, v / 40.0, 0.5, nullptr));
  for (int v = 0; v < 300; ++v) {
    colorpick::channel_strip_bitmap(colorpick::channel_plane(1, v, 0.5, v / 300.0, nullptr));
    colorpick::lch_strip_bitmap(v % 4, v / 3.0, v % 132, v % 360);
  }
  const auto sizes = colorpick::bitmap_cache_sizes();
  EXPECT_LE(sizes[0], 33u);
  EXPECT_LE(sizes[1], 193u);
  EXPECT_LE(sizes[3], 257u);
  // The same key gives the same bitmap; the hue slider shows pure hues whatever S and V.
  const colorpick::ChannelPlane dull = colorpick::channel_plane(0, 10, 0.1, 0.2, nullptr);
  EXPECT_EQ(colorpick::channel_strip_bitmap(dull), colorpick::channel_strip_bitmap(colorpick::channel_plane(0, 99, 1, 1, nullptr)));
  const std::vector<std::uint8_t> px = colorpick::channel_strip_bitmap(dull)->read_rgba();
  EXPECT_EQ(px[0], 255);
  EXPECT_LE(px[1], 4);
  // The disc is transparent outside its circle.
  const std::vector<std::uint8_t> disc = colorpick::render_lch_disc(180, 50)->read_rgba();
  EXPECT_EQ(disc[3], 0);
  EXPECT_EQ(disc[(90 * 180 + 90) * 4 + 3], 255);
}

}  // namespace
