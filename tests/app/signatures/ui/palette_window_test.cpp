// The signatures palette through its window procedure, over the palettes' desktop without a
// display: the Add Signature and item menus as the desktop pops them up, the width stepper's
// auto-repeat on its timer, the crosshair of a drag, files dropped on the window and tooltips.
#include <gtest/gtest.h>

#include <cmath>

#include "app/palettes/fake_desktop.h"
#include "app/palettes/kit.h"
#include "app/signatures/library.h"
#include "app/signatures/ui/palette.h"
#include "foundation/image_codec.h"
#include "foundation/settings.h"
#include "platform/gfx/surface.h"
#include "tests/app/signatures/fixtures.h"

namespace {

using testpal::FakeWindow;

class SignaturePaletteWindow : public testpal::PaletteTest {
 protected:
  void SetUp() override {
    testpal::PaletteTest::SetUp();
    settings_set_config_home_for_testing(dir_ + "/config");
    lib_.folder = dir_ + "/Signatures";
    lib_.reload();
    palette_.view.library = &lib_;
    palette_.view.reload();
    palette_.create_window(1);
    palette_.set_visible(true);
    w_ = desk.window_of(palette_);
  }
  void TearDown() override {
    veloui::signature_creation_hooks() = {};  // empty again, as the process began
    palette_.destroy_window();
    settings_set_config_home_for_testing({});
    testpal::PaletteTest::TearDown();
  }
  veloui::SignatureAsset add(const std::string& name) {
    std::vector<std::uint8_t> px(120 * 40 * 4, 0);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i + 3] = (i / 4) % 7 ? 255 : 0;
    std::string png;
    EXPECT_TRUE(encode_bgra_image(px.data(), 120, 40, true, &png));
    veloui::SignatureAsset a;
    EXPECT_TRUE(lib_.add(png, "png", name, veloui::SignatureSource::drawn, veloui::SignatureAssetKind::signature, "", "", &a));
    return a;
  }
  // Paints the palette (the layout runs at every paint).
  void paint() {
    auto s = gfx::RasterSurface::make(palette_.window_width_px(), palette_.window_height_px());
    palette_.paint(s->canvas(), s->width(), s->height());
  }
  // Content DIPs to client pixels at scale 1.
  double cx(double x) const { return x + palette_.content_origin_x(); }
  double cy(double y) const { return y + palette_.content_origin_y(); }

  veloui::SignatureLibrary lib_;
  veloui::SignaturesPalette palette_;
  FakeWindow* w_ = nullptr;
};

TEST_F(SignaturePaletteWindow, MenusStepperDragAndDrops) {
  veloui::install_signature_creation_hooks();
  const veloui::SignatureAsset a = add("First");
  add("Second");
  paint();
  // The Add Signature button pops its menu up; the chosen command goes to run_create.
  int created = 0;
  veloui::signature_creation_hooks().type = [&](veloui::WindowId, veloui::SignatureAssetKind kind, const std::string&,
                                                veloui::CreationDone) { created = 2 + 6 * int(kind); };
  desk.menu_answer = 2;
  w_->click(cx(30), cy(14));
  EXPECT_EQ(created, 2);
  ASSERT_EQ(desk.last_menu.size(), 12u);
  EXPECT_EQ(desk.last_menu[0], "1:Draw Signature\u2026");
  EXPECT_EQ(desk.last_menu[4], "-");
  // A drag of a tile shows the crosshair.
  const auto tile = palette_.view.tiles[0];
  const double tx = cx(tile.x + 20), ty = cy(palette_.view.list_top + tile.y + 20);
  w_->pointer(0, tx, ty);
  w_->pointer(1, tx + 10, ty, 0);
  EXPECT_EQ(w_->cursor, velowinui::kCursorCross);
  w_->pointer(2, tx + 10, ty);
  EXPECT_EQ(palette_.view.selected, a.id);
  // The width stepper's up arrow: a step at once, another on each tick of the repeat timer.
  paint();
  const double g = palette_.view.list_top + palette_.view.list_height + 1;
  const double arrow_x = 250 - 8 - veloui::measure_text("pt", 11, 1) - 71 + 61.5;
  w_->pointer(0, cx(arrow_x), cy(g + 53));
  EXPECT_EQ(lib_.find(a.id)->defaultWidth, 168);
  ASSERT_TRUE(w_->timers.count(veloui::kAutoRepeatTimer));
  w_->tick(veloui::kAutoRepeatTimer);
  EXPECT_EQ(lib_.find(a.id)->defaultWidth, 176);
  w_->pointer(2, cx(arrow_x), cy(g + 53));
  EXPECT_FALSE(w_->timers.count(veloui::kAutoRepeatTimer)) << "the release stops the repeat";
  // The item menu on a right click; Delete removes the item.
  paint();
  desk.menu_answer = 103;
  const auto second = palette_.view.tiles[1];
  w_->click(cx(second.x + 20), cy(palette_.view.list_top + second.y + 20), 2);
  EXPECT_EQ(desk.last_menu.front(), "101:Rename\u2026");
  EXPECT_EQ(lib_.assets.size(), 1u);
  // Files dropped on the window are imported.
  SIG_NEED_FIXTURES();
  palette_.handle_drop({sigfixtures::file("sig-400x100.png"), sigfixtures::file("text.png")});
  EXPECT_EQ(lib_.assets.size(), 2u);
  EXPECT_EQ(palette_.view.last_error, "\u201Ctext.png\u201D could not be read.");
  // Tooltips come from the view.
  palette_.update_tooltip(250 - 10, 10);  // content DIPs
  EXPECT_EQ(w_->tooltip, "Remove the selected signature from the library (placed signatures are not touched)");
}

}  // namespace
