// The walk over every signing spot without a window: the stops and their order, the key rules,
// the HUD's texts and buttons, placing, skipping, going back, waiting for the palette, the
// summary, and a whole walk on the tree's fixture form through a real host (every spot its own
// undo step, the dated one merged with its date).
#include <gtest/gtest.h>

#include "host/null_document_host.h"
#include "host/velo_document_host.h"
#include "app/signatures/library.h"
#include "app/signatures/ui/sign_walk.h"
#include "app/signatures/ui/walk_hud.h"
#include "common/shell.h"
#include "foundation/seams.h"
#include "foundation/settings.h"
#include "foundation/translations.h"
#include "tests/app/signatures/fixtures.h"

namespace {

using veloui::DocumentHost;
using veloui::SignWalk;
using veloui::SignWalkStop;

DocumentHost::FillSpot spot(int page, double x, double y, const std::string& label, bool initials = false,
                            bool date = false) {
  DocumentHost::FillSpot s;
  s.valid = 1;
  s.page = page;
  s.canvas_rect = velo::Rect{x, y + 1000 * page, 200, 50};
  s.page_rect = velo::Rect{x, y, 200, 50};
  s.label = label;
  s.initials = initials;
  s.has_date = date;
  if (date) s.date_page_rect = velo::Rect{x + 220, y, 100, 20};
  return s;
}

// A host of listed spots whose placements succeed or fail as told, recording what it is asked.
class SpotHost : public veloui::NullDocumentHost {
 public:
  std::vector<FillSpot> spots;
  std::vector<bool> place_answers;  // in call order; true once they run out
  std::vector<std::string> calls;
  std::int64_t generation = 1;
  std::string path = "/tmp/form.pdf";
  int detections = 0;

  bool has_document() override { return true; }
  std::string document_path() override { return path; }
  int page_count() override { return 3; }
  std::int64_t model_generation() override { return generation; }
  bool page_origin(int page, double* x, double* y) override {
    *x = 0, *y = 1000.0 * page;
    return page >= 0 && page < 3;
  }
  std::vector<FillSpot> detect_fill_spots(double, double, double, double) override {
    ++detections;
    return spots;
  }
  bool place_image(const std::string&, int page, double, double, double, double) override { return answer("image", page); }
  bool place_graphic(const std::string&, int page, double, double, double, double) override {
    return answer("graphic", page);
  }
  bool insert_text(int page, double, double, const std::string& text, double, std::string*, std::string*) override {
    calls.push_back("text " + std::to_string(page) + " " + text);
    return true;
  }
  bool merge_undo_steps(int count, const std::string& label) override {
    calls.push_back("merge " + std::to_string(count) + " " + label);
    return true;
  }

 private:
  bool answer(const char* what, int page) {
    calls.push_back(std::string(what) + " " + std::to_string(page));
    if (place_answers.empty()) return true;
    const bool ok = place_answers.front();
    place_answers.erase(place_answers.begin());
    return ok;
  }
};

class SignWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SIG_NEED_FIXTURES();
    root_ = sigfixtures::fresh_library_home("velo-signwalk", lib_);
    veloui::SignWalkShellHooks& h = veloui::sign_walk_shell_hooks();
    h = veloui::SignWalkShellHooks{};
    h.signature_library = [this] { return &lib_; };
    h.message = [this](const std::string& title, const std::string& text) { messages_.push_back(title + "|" + text); };
    h.show_page = [this](int page, double, double, double, double) { shown_.push_back(page); };
    h.text_editing_active = [this] { return editing_; };
    walk().key_held = [this](int vk) { return held_ == vk; };
    veloui::ui_state().select_object_in_rect = nullptr;
  }
  void TearDown() override {
    walk().stop();
    walk().host_open = nullptr;
    walk().host_current = nullptr;
    veloui::sign_walk_shell_hooks() = veloui::SignWalkShellHooks{};
    settings_set_config_home_for_testing({});
    testshell::remove_dir(root_);
  }
  static SignWalk& walk() { return SignWalk::shared(); }
  veloui::SignatureAsset add(const std::string& name, veloui::SignatureAssetKind kind) {
    veloui::SignatureAsset a;
    EXPECT_TRUE(lib_.add(testshell::slurp(sigfixtures::file("sig-400x100.png")), "png", name,
                         veloui::SignatureSource::drawn, kind, "", "", &a));
    return a;
  }
  bool key(int vk, std::uint32_t message = velowinui::WM_KEYDOWN) {
    velowinui::ShellMessage m;
    m.message = message;
    m.wparam = std::uint64_t(vk);
    return walk().handle_key(m);
  }

  std::string root_;
  veloui::SignatureLibrary lib_;
  std::vector<std::string> messages_;
  std::vector<int> shown_;
  bool editing_ = false;
  int held_ = 0;
};

TEST_F(SignWalkTest, StopsComeInReadingOrder) {
  SpotHost host;
  // On page 0: two spots whose tops differ by 2 go left to right, by 2.5 top to bottom.
  host.spots = {spot(1, 50, 100, "p1"),        spot(0, 300, 402, "right, 2 lower"),
                spot(0, 100, 400, "left"),     spot(0, 500, 500, "2.5 higher"),
                spot(0, 100, 502.5, "2.5 lower"), spot(-1, 0, 0, "no page")};
  const std::vector<SignWalkStop> stops = veloui::collect_walk_stops(host);
  std::string order;
  for (const SignWalkStop& s : stops) order += s.label + ";";
  EXPECT_EQ(order, "left;right, 2 lower;2.5 higher;2.5 lower;p1;");
  EXPECT_EQ(stops[0].area.y, 400);
  EXPECT_EQ(stops[4].page, 1);
  EXPECT_EQ(stops[4].area.y, 1100) << "layout coordinates";
  EXPECT_EQ(stops[4].box.y, 100) << "page coordinates";
  // The count is asked again only when the generation changes.
  const int before = host.detections;
  EXPECT_EQ(veloui::count_walk_stops(host), 5);
  EXPECT_EQ(veloui::count_walk_stops(host), 5);
  EXPECT_EQ(host.detections, before + 1);
  host.spots.pop_back();
  host.spots.pop_back();
  ++host.generation;
  EXPECT_EQ(veloui::count_walk_stops(host), 4);
  // Another document at the same generation (a new window's host where a closed one was).
  host.spots.pop_back();
  host.path = "/tmp/other.pdf";
  EXPECT_EQ(veloui::count_walk_stops(host), 3);
  EXPECT_TRUE(veloui::collect_walk_stops(veloui::NullDocumentHost::instance()).empty());
}

TEST_F(SignWalkTest, NoSpotsNoWalk) {
  SpotHost host;
  std::string error;
  EXPECT_FALSE(walk().start(&host, &error));
  EXPECT_FALSE(walk().running);
  EXPECT_NE(error.find("Drag a signature onto the page to place one by hand."), std::string::npos);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "No signing spots were found in this document|" + error);
  EXPECT_EQ(walk().refusal, error);
  EXPECT_FALSE(key(velowinui::VK_RETURN)) << "no walk takes no keys";
}

TEST_F(SignWalkTest, KeysPlaceSkipGoBackAndStop) {
  add("Mine", veloui::SignatureAssetKind::signature);
  SpotHost host;
  host.spots = {spot(0, 100, 100, "a"), spot(0, 100, 300, "b"), spot(0, 100, 500, "c")};
  // A placement the host refuses is reported and the walk moves on.
  host.place_answers = {true, false};
  ASSERT_TRUE(walk().start(&host));
  EXPECT_EQ(walk().index, 0);
  EXPECT_FALSE(walk().hud) << "no owner window, no HUD";
  // Left on the first stop does nothing, and is still taken.
  EXPECT_TRUE(key(velowinui::VK_LEFT));
  EXPECT_EQ(walk().index, 0);
  // Keys that are not the walk's, modified keys, system keys and keys while typing go on.
  EXPECT_FALSE(key('A'));
  EXPECT_FALSE(key(velowinui::VK_RETURN, velowinui::WM_SYSKEYDOWN));
  for (int vk : {velowinui::VK_SHIFT, velowinui::VK_CONTROL, velowinui::VK_MENU}) {
    held_ = vk;
    EXPECT_FALSE(key(velowinui::VK_RETURN)) << vk;
  }
  held_ = 0;
  editing_ = true;
  EXPECT_FALSE(key(velowinui::VK_RETURN));
  editing_ = false;
  EXPECT_EQ(walk().placed, 0);

  EXPECT_TRUE(key(velowinui::VK_RETURN));  // placed
  EXPECT_EQ(walk().placed, 1);
  EXPECT_EQ(walk().index, 1);
  EXPECT_TRUE(key(velowinui::VK_RIGHT));  // skipped
  EXPECT_EQ(walk().skipped, 1);
  EXPECT_TRUE(key(velowinui::VK_LEFT));  // back: the counters stay
  EXPECT_EQ(walk().index, 1);
  EXPECT_EQ(walk().skipped, 1);
  EXPECT_TRUE(key(velowinui::VK_RIGHT));
  EXPECT_TRUE(key(velowinui::VK_RETURN));  // refused on the last stop: the summary follows
  EXPECT_FALSE(walk().running);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0], "Signature not placed|\u201cMine\u201d could not be placed. The document was left unchanged.");
  EXPECT_EQ(messages_[1], "Finished walking 3 signing spots|1 signed, 2 skipped. Each one is its own undo step.");
  EXPECT_EQ(walk().refusal, "\u201cMine\u201d could not be placed. The document was left unchanged.");
  EXPECT_EQ(shown_, (std::vector<int>{0, 0, 0, 0, 0}));
  // The picked signature is the last used one and remembers the width it was fitted to.
  EXPECT_TRUE(lib_.find(lib_.assets[0].id)->lastFittedKnown);

  // Over one spot the title has no plural; Escape stops without a summary.
  host.spots = {spot(0, 100, 100, "a")};
  ++host.generation;
  messages_.clear();
  ASSERT_TRUE(walk().start(&host));
  EXPECT_TRUE(key(velowinui::VK_RIGHT));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Finished walking 1 signing spot|0 signed, 1 skipped. Each one is its own undo step.");
  ASSERT_TRUE(walk().start(&host));
  EXPECT_TRUE(key(velowinui::VK_ESCAPE));
  EXPECT_FALSE(walk().running);
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(SignWalkTest, TheDateFollowsTheSettingAndTheHudSaysSo) {
  add("Mine", veloui::SignatureAssetKind::signature);
  SpotHost host;
  host.spots = {spot(0, 100, 100, "  Sign here:\t", false, true), spot(0, 100, 300, "Sig", false, true)};
  host.spots[1].is_field = true;
  ASSERT_TRUE(walk().start(&host));
  veloui::WalkHudView v = veloui::walk_hud_view(walk(), false);
  EXPECT_EQ(v.line1, "Signature 1 of 2");
  EXPECT_EQ(v.line2, "Page 1 \u2014 \u201cSign here:\u201d");
  EXPECT_EQ(v.line3, "Placing: \u201cMine\u201d + today's date");
  EXPECT_EQ(v.place_label, "Place");
  EXPECT_FALSE(v.change_enabled) << "no palette to change in";
  EXPECT_TRUE(key(velowinui::VK_RETURN));
  ASSERT_GE(host.calls.size(), 3u);
  EXPECT_EQ(host.calls[0], "image 0");
  EXPECT_EQ(host.calls[1].rfind("text 0 ", 0), 0u) << host.calls[1];
  EXPECT_EQ(host.calls[2], "merge 2 Place Signature");
  // The setting off: no date in the text and none written.
  settings_write_bool(std::string_view("velo_signature_auto_date"), false);
  v = veloui::walk_hud_view(walk(), true);
  EXPECT_EQ(v.line2, "Page 1 \u2014 \u201cSig\u201d \u00b7 form field: a picture, not a digital signature");
  EXPECT_EQ(v.line3, "Placing: \u201cMine\u201d");
  EXPECT_TRUE(v.change_enabled);
  host.calls.clear();
  EXPECT_TRUE(key(velowinui::VK_RETURN));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"image 0"}));
}

// The HUD speaks the user's language: every line, button and tip is the catalogue's Russian,
// the quotes round the spot's label and the asset's name the language's own.
TEST_F(SignWalkTest, TheHudReadsInTheUsersLanguage) {
  add("Mine", veloui::SignatureAssetKind::signature);
  SpotHost host;
  host.spots = {spot(4, 100, 100, "Sign here", false, true), spot(4, 100, 300, "Sig", false, false),
                spot(5, 100, 100, "Init", true)};
  host.spots[1].is_field = true;
  settings_write_bool(std::string_view("velo_signature_auto_date"), true);
  ASSERT_TRUE(walk().start(&host));
  veloui::set_ui_language("ru");
  veloui::WalkHudView v = veloui::walk_hud_view(walk(), false);
  EXPECT_EQ(v.line1, "Подпись 1 из 3");
  EXPECT_EQ(v.line2, "Страница 5 — «Sign here»");
  EXPECT_EQ(v.line3, "Размещение: «Mine» + сегодняшняя дата");
  EXPECT_EQ(v.place_label, "Поместить");
  EXPECT_EQ(veloui::walk_hud_tooltip(veloui::kHudSkip), "Оставить это место пустым и перейти к следующему (→)");
  EXPECT_EQ(veloui::walk_hud_tooltip(veloui::kHudStop), "Завершить обход (Esc). Всё уже размещённое остаётся на месте.");
  veloui::set_ui_language("de");
  EXPECT_TRUE(key(velowinui::VK_RIGHT));
  v = veloui::walk_hud_view(walk(), false);
  EXPECT_EQ(v.line1, "Unterschrift 2 von 3");
  EXPECT_EQ(v.line2, "Seite 5 — „Sig“ · Formularfeld: ein Bild, keine digitale Signatur");
  EXPECT_TRUE(key(velowinui::VK_RIGHT));
  v = veloui::walk_hud_view(walk(), false);
  EXPECT_EQ(v.line1, "Initialen 3 von 3");
  EXPECT_EQ(v.line3, "Noch keine Initialen in der Bibliothek — Platzieren wird nachfragen.");
  EXPECT_EQ(v.place_label, "Auswählen…");
  veloui::set_ui_language("en");
}

TEST_F(SignWalkTest, AnInitialsStopWithNoInitialsWaitsForThePalette) {
  add("Mine", veloui::SignatureAssetKind::signature);
  SpotHost host;
  host.spots = {spot(0, 100, 100, "Initials:", true), spot(0, 100, 300, "b"), spot(0, 100, 500, "c")};
  std::vector<std::string> asked;
  veloui::sign_walk_shell_hooks().choose_signature = [&](const SignWalkStop& s) {
    asked.push_back(s.label + (s.initials ? " (initials)" : ""));
    return true;
  };
  int dismissed = 0;
  veloui::sign_walk_shell_hooks().dismiss_palette_spot = [&] { ++dismissed; };
  ASSERT_TRUE(walk().start(&host));
  veloui::WalkHudView v = veloui::walk_hud_view(walk(), true);
  EXPECT_EQ(v.line1, "Initials 1 of 3");
  EXPECT_EQ(v.line3, "No initials in the library yet \u2014 Place will ask.");
  EXPECT_EQ(v.place_label, "Choose\u2026");
  // Return asks the palette and waits: no keys, Place, Skip and Change… disabled.
  EXPECT_TRUE(key(velowinui::VK_RETURN));
  EXPECT_TRUE(walk().awaiting);
  EXPECT_EQ(asked, (std::vector<std::string>{"Initials: (initials)"}));
  v = veloui::walk_hud_view(walk(), true);
  EXPECT_EQ(v.line2, "Choose a signature in the Signatures palette\u2026");
  EXPECT_FALSE(v.place_enabled || v.skip_enabled || v.change_enabled);
  EXPECT_TRUE(veloui::walk_hud_button_enabled(v, veloui::kHudStop));
  EXPECT_FALSE(key(velowinui::VK_RIGHT));
  // Cancel in the palette: back on the same stop.
  veloui::notify_sign_spot_cancelled();
  EXPECT_FALSE(walk().awaiting);
  EXPECT_EQ(walk().index, 0);
  // A pick in the palette is placed there and counted; the walk moves on.
  walk().choose_for_current();
  veloui::notify_sign_spot_done(true);
  EXPECT_EQ(walk().placed, 1);
  EXPECT_EQ(walk().index, 1);
  // A pick that failed moves on too, counted neither way.
  walk().choose_for_current();
  veloui::notify_sign_spot_done(false);
  EXPECT_EQ(walk().placed, 1);
  EXPECT_EQ(walk().skipped, 0);
  EXPECT_EQ(walk().index, 2);
  // Notifications without a wait change nothing; Stop leaves the palette's spot.
  veloui::notify_sign_spot_done(true);
  EXPECT_EQ(walk().placed, 1);
  walk().stop();
  EXPECT_EQ(dismissed, 1);
  EXPECT_TRUE(host.calls.empty()) << "nothing was placed by the walk itself";
}

// The walk runs on one window's document: keys typed into another window are left alone, and
// once its window (with its host) or its document is gone the walk ends without using the host
// again and without a summary.
TEST_F(SignWalkTest, TheWalkEndsWithItsWindowOrDocument) {
  add("Mine", veloui::SignatureAssetKind::signature);
  SpotHost host;
  host.spots = {spot(0, 100, 100, "a"), spot(0, 100, 300, "b")};
  bool current = true, open = true;
  walk().host_current = [&](const DocumentHost* h) { return current && h == &host; };
  walk().host_open = [&](const DocumentHost* h) { return open && h == &host; };
  int cleared = 0;
  veloui::sign_walk_shell_hooks().clear_highlight = [&] { ++cleared; };
  ASSERT_TRUE(walk().start(&host));
  current = false;
  EXPECT_FALSE(key(velowinui::VK_RETURN)) << "another window's key";
  EXPECT_TRUE(walk().running);
  EXPECT_TRUE(host.calls.empty());
  current = true;
  EXPECT_TRUE(key(velowinui::VK_RETURN));
  EXPECT_EQ(walk().placed, 1);
  // The window closed: the next message ends the walk; nothing reaches the host.
  open = false;
  host.calls.clear();
  EXPECT_TRUE(walk().end_if_document_gone());
  EXPECT_FALSE(walk().running);
  EXPECT_EQ(walk().host, nullptr);
  EXPECT_GE(cleared, 1);
  EXPECT_FALSE(key(velowinui::VK_RETURN));
  walk().place_current();
  walk().skip();
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(messages_.empty()) << messages_[0];

  // The document closed in its still open window: the walk's next key ends it and is left alone.
  struct ClosedHost : SpotHost {
    bool has_document() override { return !closed; }
    bool closed = false;
  };
  ClosedHost closed;
  closed.spots = host.spots;
  walk().host_open = nullptr;
  walk().host_current = nullptr;
  ASSERT_TRUE(walk().start(&closed));
  closed.closed = true;
  EXPECT_FALSE(key(velowinui::VK_RIGHT));
  EXPECT_FALSE(walk().running);
  EXPECT_EQ(walk().skipped, 0);
  EXPECT_TRUE(closed.calls.empty());
}

TEST_F(SignWalkTest, HudGeometry) {
  // Hit zones of the four buttons, and the tooltips.
  EXPECT_EQ(veloui::walk_hud_button_at(16, 88), veloui::kHudPlace);
  EXPECT_EQ(veloui::walk_hud_button_at(93.9, 117.9), veloui::kHudPlace);
  EXPECT_EQ(veloui::walk_hud_button_at(96, 100), 0);
  EXPECT_EQ(veloui::walk_hud_button_at(100, 100), veloui::kHudSkip);
  EXPECT_EQ(veloui::walk_hud_button_at(200, 100), veloui::kHudChange);
  EXPECT_EQ(veloui::walk_hud_button_at(289, 117), veloui::kHudStop);
  EXPECT_EQ(veloui::walk_hud_button_at(289, 118), 0);
  EXPECT_EQ(veloui::walk_hud_tooltip(veloui::kHudSkip), "Leave this spot empty and go to the next one (\u2192)");
  EXPECT_EQ(veloui::walk_hud_tooltip(veloui::kHudPlace), "");
  // 24 in from the owner's right edge, 64 below its top, inside the work area.
  using velowinui::PixelRect;
  EXPECT_EQ(veloui::walk_hud_position(PixelRect{100, 50, 1100, 850}, PixelRect{0, 0, 1280, 900}, 306, 160),
            (PixelRect{770, 114, 1076, 274}));
  EXPECT_EQ(veloui::walk_hud_position(PixelRect{-400, 850, 200, 1500}, PixelRect{0, 0, 1280, 900}, 306, 160),
            (PixelRect{0, 740, 306, 900}));
}

// The fixture form through a real host: five stops, Return on each; every placement is one undo
// step (the dated one with its date), the initials spot takes the initials.
TEST_F(SignWalkTest, AWholeWalkOnTheFixtureForm) {
  const veloui::SignatureAsset sig = add("Signature", veloui::SignatureAssetKind::signature);
  const veloui::SignatureAsset ini = add("JS", veloui::SignatureAssetKind::initials);
  veloui::VeloDocumentHost host;
  std::string error;
  ASSERT_TRUE(host.open_file(sigfixtures::file("walk-form.pdf"), &error)) << error;
  std::vector<std::string> selected;
  veloui::ui_state().select_object_in_rect = [&](int page, double, double, double w, double, bool open) {
    selected.push_back(std::to_string(page) + (open ? " open" : "") + (w > 0 ? "" : " empty"));
    return true;
  };
  ASSERT_TRUE(walk().start(&host));
  ASSERT_EQ(walk().stops.size(), 5u);
  std::string labels;
  for (const SignWalkStop& s : walk().stops) labels += s.label + (s.has_date ? "+date" : "") + (s.initials ? "+ini" : "") + ";";
  EXPECT_EQ(labels, "Signature:+date;Initials:+ini;Authorized Signature;Witness Signature;Signer;");
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(key(velowinui::VK_RETURN)) << i;
  EXPECT_FALSE(walk().running);
  EXPECT_EQ(walk().refusal, "");
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back(), "Finished walking 5 signing spots|5 signed, 0 skipped. Each one is its own undo step.");
  EXPECT_EQ(selected, (std::vector<std::string>{"0", "0", "0", "1", "1"}));
  EXPECT_EQ(host.undo_depth(), 5);
  EXPECT_EQ(lib_.last_used(veloui::SignatureAssetKind::initials)->id, ini.id);
  // The last step is the field's picture; five undos later the first is the dated one.
  for (int i = 0; i < 4; ++i) host.undo();
  EXPECT_EQ(host.undo_label(), "Place Signature");
  host.undo();
  EXPECT_FALSE(host.can_undo());
}

}  // namespace
