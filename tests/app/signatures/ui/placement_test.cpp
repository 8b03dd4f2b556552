// Placing library pictures through a real host on the tree's fixture form: the date box sizes
// and refusals, the date merged with its signature into one undo step, the palette view's
// placements into a spot and at a point (fits, remembered widths, vector pictures as graphics,
// refusals that keep the spot pending), and the creation commands behind the palette's menus.
#include <gtest/gtest.h>

#include <cmath>

#include "host/velo_document_host.h"
#include "app/signatures/library.h"
#include "app/signatures/ui/palette.h"
#include "app/signatures/ui/placement.h"
#include "app/signatures/ui/sign_walk.h"
#include "common/shell.h"
#include "foundation/seams.h"
#include "foundation/settings.h"
#include "pdf/text/platform_font_mgr.h"
#include "tests/app/signatures/fixtures.h"

namespace {

using veloui::SignatureAsset;
using veloui::SignatureAssetKind;

class SignaturePlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    SIG_NEED_FIXTURES();
    root_ = sigfixtures::fresh_library_home("velo-sigplace", lib_);
    std::string error;
    ASSERT_TRUE(host_.open_file(sigfixtures::file("walk-form.pdf"), &error)) << error;
    veloui::set_document_host_provider([this] { return static_cast<veloui::DocumentHost*>(&host_); });
    veloui::signature_ui_state() = veloui::SignatureUiState{};
    veloui::signature_ui_state().alert = [this](const std::string& title, const std::string& text) {
      alerts_.push_back(title + "|" + text);
    };
    veloui::ui_state().select_object_in_rect = [this](int page, double x, double y, double w, double h, bool open) {
      placed_.push_back({double(page), x, y, w, h, open ? 1.0 : 0.0});
      return true;
    };
    veloui::set_sign_walk_hooks([this](bool ok) { notified_.push_back(ok ? "placed" : "failed"); },
                                [this] { notified_.push_back("cancelled"); });
  }
  void TearDown() override {
    veloui::signature_creation_hooks() = {};  // empty again, as the process began
    veloui::set_document_host_provider(nullptr);
    veloui::signature_ui_state() = veloui::SignatureUiState{};
    veloui::ui_state().select_object_in_rect = nullptr;
    veloui::set_sign_walk_hooks([](bool ok) { veloui::SignWalk::shared().spot_placed(ok); },
                                [] { veloui::SignWalk::shared().spot_cancelled(); });
    settings_set_config_home_for_testing({});
    testshell::remove_dir(root_);
  }
  SignatureAsset import(const std::string& path, SignatureAssetKind kind = SignatureAssetKind::signature) {
    SignatureAsset a;
    std::string error;
    EXPECT_TRUE(lib_.add(testshell::slurp(path), path.substr(path.size() - 3), "sig", veloui::SignatureSource::imported,
                         kind, "", "", &a, &error))
        << error;
    return a;
  }

  std::string root_;
  veloui::SignatureLibrary lib_;
  veloui::VeloDocumentHost host_;
  veloui::SignaturesView view_{&lib_};
  std::vector<std::string> alerts_, notified_;
  std::vector<std::array<double, 6>> placed_;
};

TEST_F(SignaturePlacement, DateBoxSizes) {
  double size = 0;
  std::string error;
  // 100 x 14: inset 5, 90 usable, from 8.68 down; "12/19/26" fits at once.
  EXPECT_TRUE(veloui::write_date_text(host_, "12/19/26", 0, 100, 400, 100, 14, &size, &error)) << error;
  EXPECT_DOUBLE_EQ(size, 0.62 * 14);
  EXPECT_EQ(error, "");
  // A long date goes down in steps of 0.5 to the largest size that fits.
  const std::string long_date = "Wednesday, 31 December 2025";
  EXPECT_TRUE(veloui::write_date_text(host_, long_date, 0, 100, 450, 100, 14, &size, &error)) << error;
  EXPECT_LE(veloui::date_text_width(long_date, size), 90);
  EXPECT_GT(veloui::date_text_width(long_date, size + 0.5), 90);
  EXPECT_NEAR(std::fmod(0.62 * 14 - size, 0.5), 0, 1e-9);
  const struct {
    const char* text;
    int page;
    double w, h;
    const char* error;
  } refused[] = {
      {"12/19/26", 0, 12, 14, "the Date box is too small to write in"},
      {"12/19/26", 0, 100, 6, "the Date box is too small to write in"},
      {"Wednesday, 31 December 2025", 0, 60, 9, "the Date box is too narrow for a legible date"},
      {"12/19/26", 5, 100, 14, "page 6 is not laid out"},
      {"12/19/26", -1, 100, 14, "page 0 is not laid out"},
  };
  const int depth = host_.undo_depth();
  for (const auto& r : refused) {
    EXPECT_FALSE(veloui::write_date_text(host_, r.text, r.page, 100, 500, r.w, r.h, &size, &error)) << r.error;
    EXPECT_EQ(error, r.error);
  }
  EXPECT_EQ(host_.undo_depth(), depth) << "a refused date changes nothing";
  veloui::VeloDocumentHost empty;
  EXPECT_FALSE(veloui::write_date_text(empty, "1", 0, 0, 0, 100, 14, nullptr, &error));
  EXPECT_EQ(error, "no document");
  EXPECT_EQ(veloui::date_failure_message(""),
            "The signature was placed, but today's date could not be written into the Date box beside it: the page "
            "refused it. The signature itself is on the page.");
}

TEST_F(SignaturePlacement, DatesAreMeasuredInHelveticasMetrics) {
  auto mgr = pdft::PlatformFontMgr::shared();
  const bool twin = mgr && mgr->installed_family("Helvetica");
  // "0" is 556 units and "/" 278 in Helvetica and in its metric twins.
  EXPECT_NEAR(veloui::date_text_width("0/", 10), twin ? 8.34 : 11.0, 0.01);
}

TEST_F(SignaturePlacement, OneUndoTakesTheSignatureAndItsDate) {
  const SignatureAsset a = import(sigfixtures::file("sig-400x100.png"));
  std::string bytes;
  ASSERT_TRUE(lib_.placement_bytes(a, &bytes));
  ASSERT_TRUE(veloui::host_place_picture(host_, a, bytes, 0, veloui::FitRect{140, 70, 96, 24}));
  std::string error;
  ASSERT_TRUE(veloui::fill_date_box(host_, 0, 359.5, 67.1, 121, 26.4, &error)) << error;
  EXPECT_EQ(host_.undo_depth(), 1);
  EXPECT_EQ(host_.undo_label(), "Place Signature");
  host_.undo();
  EXPECT_FALSE(host_.can_undo());
  // A date that cannot be written leaves the signature as its own step.
  host_.redo();
  ASSERT_TRUE(veloui::host_place_picture(host_, a, bytes, 0, veloui::FitRect{140, 300, 96, 24}));
  EXPECT_FALSE(veloui::fill_date_box(host_, 0, 359.5, 300, 8, 26.4, &error));
  EXPECT_EQ(host_.undo_label(), "Place Image");
  EXPECT_EQ(host_.undo_depth(), 2);
}

TEST_F(SignaturePlacement, IntoTheAwaitedSpotAndAtAPoint) {
  const SignatureAsset a = import(sigfixtures::file("sig-400x100.png"));
  std::vector<std::string> dated;
  veloui::signature_ui_state().fill_spot_date = [&](int page, double x, double y, double w, double h) {
    dated.push_back(std::to_string(page) + " " + std::to_string(int(x)) + " " + std::to_string(int(y)) + " " +
                    std::to_string(int(w)) + " " + std::to_string(int(h)));
    return true;
  };
  // Default width 160 into a spot 200 x 50: a 4 : 1 picture comes out 160 x 40, centred.
  view_.begin_spot(0, 100, 400, 200, 50, false);
  ASSERT_TRUE(view_.place_on_spot(a.id));
  ASSERT_EQ(placed_.size(), 1u);
  EXPECT_EQ(placed_[0], (std::array<double, 6>{0, 120, 405, 160, 40, 0}));
  EXPECT_EQ(host_.undo_label(), "Place Image");
  EXPECT_EQ(view_.spot_page, -1);
  EXPECT_EQ(view_.last_error, "");
  EXPECT_EQ(dated, (std::vector<std::string>{"0 100 400 200 50"})) << "the spot's box, not the fitted one";
  EXPECT_EQ(notified_, (std::vector<std::string>{"placed"}));
  EXPECT_TRUE(lib_.find(a.id)->lastFittedKnown);
  EXPECT_EQ(lib_.find(a.id)->lastFittedWidth, 160);
  EXPECT_EQ(lib_.last_used(SignatureAssetKind::signature)->id, a.id);
  // A drop near the page's right edge uses that width and stays on the page.
  ASSERT_TRUE(view_.place_at_point(a.id, 1, 600, 780));
  ASSERT_EQ(placed_.size(), 2u);
  EXPECT_EQ(placed_[1], (std::array<double, 6>{1, 612 - 160, 792 - 40, 160, 40, 0}));
  EXPECT_EQ(notified_.size(), 1u) << "a drop is no spot placement";
  // Automatic dates off: no date.
  veloui::signature_ui_state().auto_date_enabled = [] { return false; };
  view_.begin_spot(0, 100, 600, 200, 50, false);
  ASSERT_TRUE(view_.place_on_spot(a.id));
  EXPECT_EQ(dated.size(), 1u);
  // A one-page PDF goes on as a vector graphic.
  const SignatureAsset v = import(sigfixtures::file("vector-signature.pdf"));
  ASSERT_TRUE(view_.place_at_point(v.id, 0, 300, 300));
  EXPECT_EQ(host_.undo_label(), "Place Graphic");
  EXPECT_EQ(placed_.back()[3], 160) << "its default width";
  EXPECT_NEAR(placed_.back()[4], 160.0 / 3, 1e-9) << "240 x 80 points";
}

TEST_F(SignaturePlacement, RefusalsKeepTheSpotPending) {
  const SignatureAsset a = import(sigfixtures::file("sig-400x100.png"));
  EXPECT_FALSE(view_.place_on_spot(a.id)) << "no spot awaited";
  EXPECT_TRUE(alerts_.empty());
  // Too small: no fit; the spot waits on, the walk is not told.
  view_.begin_spot(0, 100, 400, 1, 40, true);
  EXPECT_FALSE(view_.place_on_spot(a.id));
  EXPECT_EQ(view_.last_error, "That signing spot is too small to hold a signature.");
  EXPECT_EQ(view_.spot_page, 0);
  EXPECT_TRUE(notified_.empty());
  // The host refuses (the page is not there): the spot comes back as it was, the walk hears it.
  view_.begin_spot(7, 100, 400, 200, 50, true);
  EXPECT_FALSE(view_.place_on_spot(a.id));
  EXPECT_EQ(view_.last_error, "\u201csig\u201d could not be placed. The document was left unchanged.");
  EXPECT_EQ(view_.spot_page, 7);
  EXPECT_TRUE(view_.spot_initials);
  EXPECT_EQ(view_.spot_rect[2], 200);
  EXPECT_EQ(notified_, (std::vector<std::string>{"failed"}));
  EXPECT_FALSE(host_.can_undo());
  EXPECT_EQ(alerts_.back(), "Signature not placed|" + view_.last_error);
  // A page that cannot be measured; a picture file that is gone; no document at all.
  EXPECT_FALSE(view_.place_at_point(a.id, 9, 10, 10));
  EXPECT_EQ(view_.last_error, "Page 10 could not be measured, so there is nowhere to put the signature.");
  std::filesystem::remove(lib_.asset_path(a));
  EXPECT_FALSE(view_.place_at_point(a.id, 0, 10, 10));
  EXPECT_EQ(view_.last_error, "\u201csig\u201d could not be read.");
  veloui::set_document_host_provider(nullptr);
  EXPECT_FALSE(view_.place_on_spot(a.id));
  EXPECT_EQ(view_.last_error, "Only an open PDF document can hold a placed signature.");
  EXPECT_EQ(view_.spot_page, 7);
  EXPECT_FALSE(view_.place_at_point("no such id", 0, 1, 1));
}

// The nine creation commands open their hooks with the table's arguments; command 6 derives
// initials from the selected signature, else the newest one, and does nothing without one.
TEST_F(SignaturePlacement, CreationCommandsOpenTheirSheets) {
  veloui::signature_ui_state().owner_window = [] { return velowinui::WindowId(7); };
  std::vector<std::string> opened;
  veloui::SignatureCreationHooks& h = veloui::signature_creation_hooks();
  const veloui::SignatureCreationHooks saved = h;
  h = veloui::SignatureCreationHooks{};
  for (int id = 1; id <= 9; ++id) view_.run_create(id);
  EXPECT_TRUE(opened.empty()) << "no hooks, nothing opens";
  auto note = [&](const std::string& what, velowinui::WindowId owner) {
    opened.push_back(what + "@" + std::to_string(owner));
  };
  h.draw = [&](velowinui::WindowId o, SignatureAssetKind k, veloui::CreationDone) { note("draw " + std::to_string(int(k)), o); };
  h.type = [&](velowinui::WindowId o, SignatureAssetKind k, const std::string& t, veloui::CreationDone) {
    note("type " + std::to_string(int(k)) + " '" + t + "'", o);
  };
  h.from_photo = [&](velowinui::WindowId o, veloui::CreationDone) { note("photo", o); };
  h.take_photo = [&](velowinui::WindowId o, veloui::CreationDone) { note("camera", o); };
  h.new_profile = [&](velowinui::WindowId o, veloui::CreationDone done) {
    note("profile", o);
    veloui::CreatedSignature c;
    c.bytes = testshell::slurp(sigfixtures::file("sig-400x100.png"));
    c.name = "Card";
    c.kind = SignatureAssetKind::profile;
    c.hasProfile = true;
    c.profile.name = "Ann";
    done(true, c);
  };
  h.initials_from_signature = [&](velowinui::WindowId o, const veloui::InitialsBase& b, veloui::CreationDone) {
    note("initials from " + b.name + " " + std::to_string(int(b.source)) + " " + b.typedFace, o);
  };
  for (int id : {0, 1, 2, 3, 4, 6, 7, 8, 9, 10}) view_.run_create(id);
  EXPECT_EQ(opened, (std::vector<std::string>{"draw 0@7", "type 0 ''@7", "photo@7", "camera@7", "draw 1@7",
                                               "type 1 ''@7", "profile@7"}))
      << "no signature yet: no initials from one";
  // The sheet's record is stored, with its profile.
  ASSERT_EQ(lib_.assets.size(), 1u);
  EXPECT_TRUE(lib_.assets[0].hasProfile);
  EXPECT_EQ(view_.selected, lib_.assets[0].id);
  // Initials from the newest signature, or from the selected one; a selected profile does not count.
  SignatureAsset older, newer;
  ASSERT_TRUE(lib_.add(testshell::slurp(sigfixtures::file("sig-400x100.png")), "png", "Older", veloui::SignatureSource::typed,
                       SignatureAssetKind::signature, "Older", "Kristi", &older));
  ASSERT_TRUE(lib_.add(testshell::slurp(sigfixtures::file("sig-400x100.png")), "png", "Newer", veloui::SignatureSource::drawn,
                       SignatureAssetKind::signature, "", "", &newer));
  lib_.find(older.id)->addedAt = "2020-01-01T00:00:00Z";
  lib_.find(newer.id)->addedAt = "2030-01-01T00:00:00Z";
  opened.clear();
  view_.run_create(6);
  view_.selected = older.id;
  view_.run_create(6);
  EXPECT_EQ(opened, (std::vector<std::string>{"initials from Newer 0 @7", "initials from Older 1 Kristi@7"}));
  // Import without a window layer: the dialog does not open, nothing is imported.
  EXPECT_EQ(view_.choose_signature_images(7), "");
  h = saved;
}

}  // namespace
