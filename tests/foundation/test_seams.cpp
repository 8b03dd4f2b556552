#include "foundation/seams.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/json.h"

namespace {

TEST(PaintRequest, FillOpacity) {
  veloui::PaintRequest r;
  r.has_alpha = true;
  r.alpha = 0.25;
  r.label = "Opacity";
  EXPECT_EQ(veloui::paint_request_json(r), R"({"target":"fill","alpha":0.25,"label":"Opacity"})");
}

TEST(PaintRequest, StrokeColour) {
  veloui::PaintRequest r;
  r.stroke = true;
  r.space = "DeviceRGB";
  r.comps = {1, 0, 0};
  EXPECT_EQ(veloui::paint_request_json(r), R"({"target":"stroke","space":"DeviceRGB","comps":[1,0,0]})");
}

TEST(PaintRequest, SpotColourWithEverything) {
  veloui::PaintRequest r;
  r.space = "Separation";
  r.comps = {0.5};
  r.ink = "PANTONE \"Red\" 032 C";
  r.alt_space = "DeviceCMYK";
  r.alt_comps = {0, 0.9, 0.86, 0};
  r.has_alpha = true;
  r.alpha = 0.5;
  r.label = "Colore";
  const std::string text = veloui::paint_request_json(r);
  EXPECT_EQ(text,
            R"({"target":"fill","space":"Separation","comps":[0.5],"ink":"PANTONE \"Red\" 032 C",)"
            R"("alt":{"space":"DeviceCMYK","comps":[0,0.9,0.86,0]},"alpha":0.5,"label":"Colore"})");
  velowin::JsonValue v;
  EXPECT_TRUE(velowin::json_parse(text, &v, nullptr));
}

TEST(PaintRequest, NonFiniteNumbersStayValidJson) {
  veloui::PaintRequest r;
  r.space = "DeviceGray";
  r.comps = {std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(veloui::paint_request_json(r), R"({"target":"fill","space":"DeviceGray","comps":[0]})");
}

TEST(Preferences, ReaderAndBooleans) {
  velo::set_preference_reader(nullptr);
  EXPECT_FALSE(velo::read_preference("LUMOPdfLiveText").has_value());
  EXPECT_FALSE(velo::read_bool_preference("LUMOPdfLiveText").has_value());
  velo::set_preference_reader([](const std::string& key) -> std::optional<std::string> {
    if (key == "absent") return std::nullopt;
    return key.substr(2);  // keys are "k:" + the stored text
  });
  struct Case {
    const char* key;
    std::optional<bool> value;
  } cases[] = {
      {"k:1", true},     {"k:true", true},  {"k:YES", true},  {"k:yes", true},  {"k:0", false},
      {"k:false", false}, {"k:NO", false},  {"k:no", false},  {"k:", false},    {"k:True", std::nullopt},
      {"k:2", std::nullopt}, {"k: 1", std::nullopt}, {"absent", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(velo::read_bool_preference(c.key), c.value);
  }
  EXPECT_EQ(velo::read_preference("k:red"), std::optional<std::string>("red"));
  velo::set_preference_reader(nullptr);
}

TEST(Preferences, ReaderMayReadPreferencesAndBeReplacedConcurrently) {
  // The reader runs outside the lock: a reader that reads another preference must not deadlock.
  velo::set_preference_reader([](const std::string& key) -> std::optional<std::string> {
    if (key == "outer") return velo::read_preference("inner").value_or("") + "!";
    return std::string("in");
  });
  EXPECT_EQ(velo::read_preference("outer"), std::optional<std::string>("in!"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        if (t == 0) {
          velo::set_preference_reader([](const std::string&) { return std::optional<std::string>("1"); });
        } else {
          const auto v = velo::read_bool_preference("x");
          (void)v;
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(velo::read_bool_preference("x"), std::optional<bool>(true));
  velo::set_preference_reader(nullptr);
}

TEST(EditListeners, RunInOrderAndSnapshot) {
  std::string order;
  const size_t before = veloui::edit_listeners().size();
  veloui::add_edit_listener(std::function<void()>());
  EXPECT_EQ(veloui::edit_listeners().size(), before);
  veloui::add_edit_listener([&] { order += 'a'; });
  veloui::add_edit_listener([&] {
    order += 'b';
    // Registering from inside a run must not disturb the walk in progress.
    for (int i = 0; i < 64; ++i) veloui::add_edit_listener([] {});
  });
  veloui::add_edit_listener([&] { order += 'c'; });
  veloui::run_edit_listeners();
  EXPECT_EQ(order, "abc");
  veloui::edit_listeners().resize(before);
}

TEST(EditPaletteSuppression, OneShot) {
  EXPECT_FALSE(veloui::take_edit_palette_suppression());
  veloui::suppress_edit_palette_once();
  EXPECT_TRUE(veloui::take_edit_palette_suppression());
  EXPECT_FALSE(veloui::take_edit_palette_suppression());
}

TEST(SignWalkHooks, NotifyOnlyWhenSet) {
  veloui::notify_sign_spot_done(true);  // nothing installed: nothing happens
  veloui::notify_sign_spot_cancelled();
  int placed = 0, skipped = 0, cancelled = 0;
  veloui::set_sign_walk_hooks([&](bool p) { p ? ++placed : ++skipped; }, [&] { ++cancelled; });
  veloui::notify_sign_spot_done(true);
  veloui::notify_sign_spot_done(false);
  veloui::notify_sign_spot_cancelled();
  EXPECT_EQ(placed, 1);
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(cancelled, 1);
  // A hook that ends the walk (clearing the hooks) while it runs.
  veloui::set_sign_walk_hooks([&](bool) { veloui::set_sign_walk_hooks(nullptr, nullptr); ++placed; }, nullptr);
  veloui::notify_sign_spot_done(true);
  veloui::notify_sign_spot_done(true);
  EXPECT_EQ(placed, 2);
}

TEST(PaletteShellSeams, EmptyUntilFilled) {
  veloui::PaletteShellSeams& seams = veloui::ui_state();
  EXPECT_EQ(&seams, &veloui::ui_state());
  EXPECT_FALSE(seams.current_page);
  EXPECT_FALSE(seams.select_object_in_rect);
  seams.current_view_dest = [] {
    veloui::BookmarkDest d;
    d.page = 3;
    d.has_zoom = true;
    d.zoom = 2.0;
    return d;
  };
  veloui::BookmarkDest got;
  seams.go_to_dest = [&](const veloui::BookmarkDest& d) { got = d; };
  seams.go_to_dest(seams.current_view_dest());
  EXPECT_EQ(got.page, 3);
  EXPECT_EQ(got.zoom, 2.0);
  EXPECT_EQ(veloui::BookmarkDest().page, -1);
  EXPECT_EQ(veloui::BookmarkDest().zoom, 1.0);
  EXPECT_FALSE(veloui::PaletteShellSeams::InfoMetrics().valid);
  seams = veloui::PaletteShellSeams();
}

}  // namespace
