// The signatures palette's view on a library of the test's own, driven without a window: the
// layout numbers, the hit zones, the menus, edits, the width stepper, drops, created items,
// spot mode and the painting.
#include <gtest/gtest.h>

#include "app/palettes/kit.h"
#include "app/signatures/library.h"
#include "app/signatures/ui/palette.h"
#include "common/shell.h"
#include "foundation/image_codec.h"
#include "foundation/seams.h"
#include "foundation/settings.h"
#include "platform/gfx/surface.h"
#include "tests/app/signatures/fixtures.h"

namespace {

using veloui::SignatureAsset;
using veloui::SignatureAssetKind;
using veloui::SignaturesView;

std::string picture(std::uint32_t rgb) {
  std::vector<std::uint8_t> px(200 * 50 * 4, 0);
  for (std::size_t i = 0; i < px.size(); i += 4)
    if ((i / 4) % 200 > 20 && (i / 4) % 200 < 180)
      px[i] = std::uint8_t(rgb), px[i + 1] = std::uint8_t(rgb >> 8), px[i + 2] = std::uint8_t(rgb >> 16), px[i + 3] = 255;
  std::string png;
  EXPECT_TRUE(encode_bgra_image(px.data(), 200, 50, true, &png));
  return png;
}

class SignaturePaletteView : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = sigfixtures::fresh_library_home("velo-sigpalette", lib_);
    view_.changed = [this] { ++repaints_; };
    veloui::signature_ui_state() = veloui::SignatureUiState{};
  }
  void TearDown() override {
    veloui::signature_creation_hooks() = {};  // empty again, as the process began
    veloui::signature_ui_state() = veloui::SignatureUiState{};
    settings_set_config_home_for_testing({});
    testshell::remove_dir(root_);
  }
  SignatureAsset add(const std::string& name, SignatureAssetKind kind = SignatureAssetKind::signature) {
    SignatureAsset a;
    EXPECT_TRUE(lib_.add(picture(0x101018), "png", name, veloui::SignatureSource::drawn, kind, "", "", &a));
    return a;
  }
  // Paints at 250 x 360 (the layout runs at every paint) and returns the surface.
  std::unique_ptr<gfx::RasterSurface> paint(double w = 250, double h = 360, bool dark = false) {
    auto s = gfx::RasterSurface::make(int(w), int(h));
    view_.draw(s->canvas(), 1, dark, w, h);
    return s;
  }
  std::string root_;
  veloui::SignatureLibrary lib_;
  SignaturesView view_{&lib_};
  int repaints_ = 0;
};

TEST_F(SignaturePaletteView, LayoutNumbers) {
  paint();
  EXPECT_EQ(view_.list_top, 27);
  ASSERT_EQ(view_.sections.size(), 3u);
  EXPECT_TRUE(view_.tiles.empty());
  // Initials but no signatures: the initials come first, with no band for the signatures.
  add("I1", SignatureAssetKind::initials);
  paint();
  EXPECT_EQ(view_.sections[0].kind, 0);
  EXPECT_EQ(view_.sections[1].y, view_.sections[0].y) << "an empty signatures section takes no space";
  // Three signatures: two rows, tiles 113 wide at 8 and 129; the next section 21 + 2 x 82 below.
  add("A");
  add("B");
  add("C");
  paint();
  ASSERT_EQ(view_.tiles.size(), 4u);
  EXPECT_EQ(view_.tiles[0].x, 8);
  EXPECT_EQ(view_.tiles[1].x, 129);
  EXPECT_EQ(view_.tiles[0].w, 113);
  EXPECT_EQ(view_.tiles[0].h, 74);
  EXPECT_EQ(view_.tiles[2].x, 8);
  EXPECT_EQ(view_.tiles[2].y, view_.tiles[0].y + 82);
  EXPECT_EQ(view_.sections[1].y, view_.sections[0].y + 21 + 2 * 82);
  // However small the palette, the list keeps 40 DIPs.
  paint(250, 120);
  EXPECT_EQ(view_.list_height, 40);
  // Selecting an item shows its panel and takes the space from the list.
  paint();
  const double without = view_.list_height;
  view_.select(view_.tiles[0].key);
  paint();
  EXPECT_LT(view_.list_height, without);
  EXPECT_EQ(view_.panel_height(1, 250), 69 + 22 + 6);
  EXPECT_EQ(view_.ink_row_offset(1, 250), 69 + 22 + 6 - 1 - 6 - 16);
  EXPECT_EQ(view_.name_field.text, "A");
  EXPECT_EQ(view_.width_field.text, "160");
  // The spot banner pushes the list down; an initials spot lists the initials first.
  view_.begin_spot(2, 10, 20, 200, 50, true);
  paint();
  EXPECT_GT(view_.list_top, 27 + 20);
  EXPECT_EQ(view_.sections[0].kind, 1);
  EXPECT_EQ(veloui::signature_spot_prompt(2, true, false),
            "This spot asks for INITIALS. Click a set to place it on page 3 \u2014 a signature works too.");
  EXPECT_EQ(veloui::last_fitted_note(44.6), "Last fitted at 45 pt \u2014 a drop on a page uses that until you set a width above.");
}

TEST_F(SignaturePaletteView, PressesMenusAndEdits) {
  const SignatureAsset a = add("Mine");
  add("Other");
  paint();
  // A tile press selects and arms a drag; a move of 3 DIPs starts it; a release away from any
  // page does nothing.
  const auto& t = view_.tiles[1];
  view_.press(t.x + 10, view_.list_top + t.y + 10);
  EXPECT_EQ(view_.selected, t.key);
  EXPECT_TRUE(view_.armed);
  view_.drag(t.x + 11, view_.list_top + t.y + 11);
  EXPECT_FALSE(view_.dragging);
  view_.drag(t.x + 12, view_.list_top + t.y + 11);
  EXPECT_TRUE(view_.dragging);
  // A drop that reaches placement is refused here (no document): its refusal tells it came.
  auto placed = [this] { return view_.last_error == "Only an open PDF document can hold a placed signature." ? 1 : 0; };
  view_.release(t.x + 40, view_.list_top + t.y + 40, false, 100, 100);
  EXPECT_EQ(placed(), 0) << "no drop_point_to_page hook";
  veloui::signature_ui_state().drop_point_to_page = [](int, int, int* page, double* x, double* y) {
    *page = 0, *x = 100, *y = 200;
    return true;
  };
  view_.press(t.x + 10, view_.list_top + t.y + 10);
  view_.release(t.x + 11, view_.list_top + t.y + 10, false, 100, 100);
  EXPECT_EQ(placed(), 0) << "moved less than 3 DIPs";
  view_.press(t.x + 10, view_.list_top + t.y + 10);
  view_.drag(t.x + 20, view_.list_top + t.y + 10);
  view_.release(t.x + 20, view_.list_top + t.y + 10, false, 100, 100);
  EXPECT_EQ(placed(), 1);
  // The name row: edit, type, Return renames; blanks keep the old name.
  paint();
  const double g = view_.list_top + view_.list_height + 1;
  view_.press(100, g + 30);
  ASSERT_TRUE(view_.name_field.editing);
  for (char ch : std::string("New name")) view_.char_typed(ch);
  EXPECT_TRUE(view_.key_down(0x0D));
  EXPECT_EQ(lib_.find(t.key)->name, "New name");
  paint();
  view_.press(100, g + 30);
  view_.char_typed(' ');
  view_.key_down(0x0D);
  EXPECT_EQ(lib_.find(t.key)->name, "New name");
  // The width row: "abc" stores 24, "1000" 600; the stepper steps by 8 and stops at 600.
  paint();
  view_.item_menu_command(102);
  ASSERT_TRUE(view_.width_field.editing);
  view_.width_field.text = "abc";
  view_.key_down(0x0D);
  EXPECT_EQ(lib_.find(t.key)->defaultWidth, 24);
  view_.item_menu_command(102);
  view_.width_field.text = "1000";
  view_.key_down(0x0D);
  EXPECT_EQ(lib_.find(t.key)->defaultWidth, 600);
  view_.step_width(-8);
  EXPECT_EQ(lib_.find(t.key)->defaultWidth, 592);
  view_.step_width(8);
  view_.step_width(8);
  EXPECT_EQ(lib_.find(t.key)->defaultWidth, 600);
  // Escape drops a typed text.
  view_.item_menu_command(101);
  view_.char_typed('Z');
  EXPECT_TRUE(view_.key_down(0x1B));
  EXPECT_FALSE(view_.name_field.editing);
  EXPECT_EQ(view_.name_field.text, "New name");
  EXPECT_FALSE(view_.key_down(0x1B)) << "Escape outside spot mode with no edit is not used";
  // Menus: what is enabled follows the installed creation hooks and the selection.
  auto items = view_.title_menu_items();
  ASSERT_EQ(items.size(), 12u);
  EXPECT_EQ(items.back().id, 10);
  EXPECT_EQ(std::string(items.back().label), "Delete Signature");
  EXPECT_TRUE(items.back().enabled);
  for (const auto& m : items) {
    if (m.id >= 1 && m.id <= 9 && m.id != 5) {
      EXPECT_FALSE(m.enabled) << m.id << " without creation hooks";
    }
  }
  veloui::install_signature_creation_hooks();
  items = view_.add_menu_items();
  EXPECT_TRUE(items[0].enabled);
  EXPECT_EQ(std::string(items[7].label), "Initials from a Signature\u2026");
  EXPECT_TRUE(items[7].enabled);
  auto item_menu = view_.item_menu_items();
  EXPECT_EQ(item_menu[0].id, 101);
  EXPECT_TRUE(item_menu[1].enabled);
  int created = 0;
  veloui::signature_creation_hooks().from_photo = [&](veloui::WindowId, veloui::CreationDone) { created = 3; };
  view_.menu_command(3);
  EXPECT_EQ(created, 3);
  // The trash in the top bar removes the selected item at once.
  view_.press(250 - 10, 10);
  EXPECT_EQ(lib_.find(t.key), nullptr);
  EXPECT_TRUE(view_.selected.empty());
  EXPECT_NE(lib_.find(a.id), nullptr);
}

TEST_F(SignaturePaletteView, InksProfilesRowsAndTooltips) {
  const SignatureAsset a = add("Ink");
  paint();
  view_.select(a.id);
  paint();
  const double g = view_.list_top + view_.list_height + 1;
  const double top = view_.ink_row_offset(1, 250);
  // The swatches: "Ink" is about 20 DIPs wide; swatch 2 (blue) at its measured place.
  const double x0 = veloui::measure_text("Ink", 11, 1) + 14;
  view_.press(x0 + 28 * 2 + 5, g + top + 5);
  EXPECT_EQ(lib_.find(a.id)->inkRaw, "blue");
  EXPECT_NE(view_.tooltip_at(x0 + 28 * 3 + 5, g + top + 5).find("dark red ink"), std::string::npos);
  // A signer profile: its three lines and the date switch.
  SignatureAsset card = add("", SignatureAssetKind::profile);
  lib_.set_profile(card, veloui::SignerProfile{"Jane", "", "", true});
  paint();
  view_.select(card.id);
  paint();
  const double pg = view_.list_top + view_.list_height + 1;
  view_.press(100, pg + 25 + 23 + 5);  // the title row
  ASSERT_TRUE(view_.profile_title_field.editing);
  for (char ch : std::string("CFO")) view_.char_typed(ch);
  view_.key_down(0x0D);
  EXPECT_EQ(lib_.find(card.id)->profile.title, "CFO");
  view_.press(20, pg + 100);  // the date switch
  EXPECT_FALSE(lib_.find(card.id)->profile.includeDate);
  // The rows below: no walk hook and no document, so Sign Every Spot is empty; the date row is
  // disabled without fill_spot_date, and its tooltip says so.
  paint();
  const double rows = view_.list_top + view_.list_height + view_.panel_height(1, 250);
  EXPECT_EQ(view_.tooltip_at(10, rows + 10), "");
  EXPECT_NE(view_.tooltip_at(10, rows + 27 + 10).find(" Not wired in this build yet."), std::string::npos);
  bool stored = true;
  veloui::signature_ui_state().fill_spot_date = [](int, double, double, double, double) { return true; };
  veloui::signature_ui_state().set_auto_date_enabled = [&](bool on) { stored = on; };
  view_.press(10, rows + 27 + 10);
  EXPECT_FALSE(stored);
  EXPECT_FALSE(view_.auto_date_local);
  // Spot mode: Escape leaves it and tells the walk.
  int cancelled = 0;
  const veloui::SignWalkHooks walk_hooks = veloui::sign_walk_hooks();  // the walk's own, put back below
  veloui::set_sign_walk_hooks(nullptr, [&] { ++cancelled; });
  view_.begin_spot(0, 1, 2, 3, 4, false);
  EXPECT_TRUE(view_.key_down(0x1B));
  EXPECT_EQ(view_.spot_page, -1);
  EXPECT_EQ(cancelled, 1);
  veloui::sign_walk_hooks() = walk_hooks;
  EXPECT_EQ(view_.tooltip_at(250 - 10, 10),
            "Remove the selected signature from the library (placed signatures are not touched)");
}

TEST_F(SignaturePaletteView, DropsAndCreatedItems) {
  SIG_NEED_FIXTURES();
  std::string title, message;
  veloui::signature_ui_state().alert = [&](const std::string& t, const std::string& m) { title = t, message = m; };
  const std::string id = view_.import_paths(
      {sigfixtures::file("sig-400x100.png"), sigfixtures::file("text.png"), sigfixtures::file("sig-400x100.gif")});
  EXPECT_EQ(lib_.assets.size(), 2u);
  EXPECT_EQ(view_.selected, id) << "the last imported item is selected";
  EXPECT_EQ(title, "Signature not imported");
  EXPECT_EQ(message, "\u201Ctext.png\u201D could not be read.");
  EXPECT_EQ(view_.last_error, message);
  veloui::CreatedSignature c;
  c.bytes = picture(0x202020);
  c.name = "Acme";
  c.kind = SignatureAssetKind::profile;
  c.source = veloui::SignatureSource::typed;
  c.hasProfile = true;
  c.profile = veloui::SignerProfile{"", "", "Acme", true};
  view_.add_created(true, c);
  ASSERT_EQ(lib_.assets.size(), 3u);
  const SignatureAsset& made = lib_.assets.back();
  EXPECT_TRUE(made.hasProfile);
  EXPECT_EQ(made.kindRaw, "profile");
  EXPECT_EQ(view_.selected, made.id);
  view_.add_created(false, c);
  EXPECT_EQ(lib_.assets.size(), 3u);
  view_.set_drop_highlight(true);
  auto surface = paint();
  EXPECT_TRUE(view_.drop_highlight);
  view_.drop_files({sigfixtures::file("sig-400x100.bmp")});
  EXPECT_FALSE(view_.drop_highlight);
  EXPECT_EQ(lib_.assets.size(), 4u);
  // The painted tiles hold the thumbnails: the dark strokes show inside the first tile's box.
  surface = paint();
  const auto& t = view_.tiles[0];
  bool ink = false;
  for (int y = int(view_.list_top + t.y + 10); y < int(view_.list_top + t.y + 50); ++y)
    for (int x = int(t.x + 10); x < int(t.x + t.w - 10); ++x)
      if ((surface->rgba_at(x, y) >> 24) < 0x60) ink = true;
  EXPECT_TRUE(ink);
}

}  // namespace
