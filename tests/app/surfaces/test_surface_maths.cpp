// The numbers and texts of the information windows and the welcome card that need no window:
// where a window opens, how the card fits, the banner's pixels, the recent rows' names and
// details, and both dumps before anything is shown.
#include <gtest/gtest.h>

#include <optional>

#include "app/frame/placement.h"
#include "app/surfaces/info_host.h"
#include "app/surfaces/welcome.h"
#include "foundation/json.h"
#include "foundation/translations.h"

namespace {

using velowinui::PixelRect;

TEST(InfoWindowGeometry, StoredCentredOrSizedOnly) {
  const PixelRect main{100, 50, 1380, 910};  // 1280 x 860
  bool move = false;
  // No stored placement: the default size at the scale, centred (halves truncated).
  EXPECT_EQ(velowinui::info_window_geometry(680, 620, 1.5, std::nullopt, main, &move), (PixelRect{230, 15, 1250, 945}));
  EXPECT_TRUE(move);
  EXPECT_EQ(velowinui::info_window_geometry(460, 561, 1.0, std::nullopt, main, &move), (PixelRect{510, 199, 970, 760}));
  // A stored one is used as it is (already fitted to its monitor).
  const PixelRect stored{10, 20, 410, 320};
  EXPECT_EQ(velowinui::info_window_geometry(680, 620, 2.0, stored, main, &move), stored);
  // No main window: the size alone, the place left to the system.
  const PixelRect sized = velowinui::info_window_geometry(640, 360, 0, std::nullopt, PixelRect{}, &move);
  EXPECT_FALSE(move);
  EXPECT_EQ(sized.width(), 640);
  EXPECT_EQ(sized.height(), 360);
  // What a stored value must hold to count.
  PixelRect r;
  bool maximized = false;
  EXPECT_FALSE(velowinui::parse_placement("10,10,199,300,0", &r, &maximized));
  EXPECT_FALSE(velowinui::parse_placement("10,10,300,149,0", &r, &maximized));
  EXPECT_FALSE(velowinui::parse_placement("10,10,300,300", &r, &maximized));
  EXPECT_TRUE(velowinui::parse_placement("10,10,200,150,1", &r, &maximized));
  EXPECT_TRUE(maximized);
  PixelRect big{-500, -500, 5000, 4000};
  velowinui::fit_rect_to_work_area(big, PixelRect{0, 0, 1920, 1080});
  EXPECT_EQ(big, (PixelRect{0, 0, 1920, 1080}));
}

TEST(WelcomeCard, FittingAndTheBanner) {
  struct Case {
    double room_w, room_h, w, h;
  };
  const Case cases[] = {{400, 300, 368, 268}, {150, 150, 200, 160}, {2000, 1200, 700, 520}, {732, 552, 700, 520}};
  for (const Case& c : cases) {
    double w = 0, h = 0;
    ASSERT_TRUE(velowinui::fit_welcome_card(c.room_w, c.room_h, &w, &h));
    EXPECT_EQ(w, c.w) << c.room_w;
    EXPECT_EQ(h, c.h) << c.room_h;
  }
  double w = 0, h = 0;
  EXPECT_FALSE(velowinui::fit_welcome_card(1, 500, &w, &h));
  const struct {
    double scale;
    int w, h;
  } banners[] = {{1.0, 700, 130}, {1.5, 1050, 195}, {4.0, 2100, 390}, {0.5, 700, 130}, {1.25, 875, 163}};
  for (const auto& b : banners) {
    int bw = 0, bh = 0;
    velowinui::welcome_banner_pixels(b.scale, &bw, &bh);
    EXPECT_EQ(bw, b.w) << b.scale;
    EXPECT_EQ(bh, b.h) << b.scale;
  }
}

TEST(WelcomeCard, RecentNamesAndDetails) {
  const std::vector<std::string> names = velowinui::recent_display_names(
      {"C:\\A\\Report.pdf", "D:\\B\\report.PDF", "/home/u/unique.pdf", "C:\\x.pdf", "/srv/x.pdf", "nopath.pdf", "/x.PDF"});
  EXPECT_EQ(names[0], "Report.pdf \u2014 A");
  EXPECT_EQ(names[1], "report.PDF \u2014 B");
  EXPECT_EQ(names[2], "unique.pdf");
  EXPECT_EQ(names[3], "x.pdf \u2014 C:");
  EXPECT_EQ(names[4], "x.pdf \u2014 srv");
  EXPECT_EQ(names[5], "nopath.pdf");
  EXPECT_EQ(names[6], "x.PDF");  // a root folder has no name to add
  EXPECT_EQ(velowinui::details_line(12, "Mar 4, 2025"), "12 pages \u00B7 Mar 4, 2025");
  EXPECT_EQ(velowinui::details_line(1, ""), "1 page");
  EXPECT_EQ(velowinui::details_line(0, "Mar 4, 2025"), "Mar 4, 2025");
  EXPECT_EQ(velowinui::details_line(-3, ""), "");
  // The count takes the language's plural form.
  struct Count {
    const char* language;
    int pages;
    const char* line;
  };
  for (const Count& c : {Count{"ru", 1, "1 \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430"},
                         Count{"ru", 2, "2 \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u044b"},
                         Count{"ru", 5, "5 \u0441\u0442\u0440\u0430\u043d\u0438\u0446"},
                         Count{"ru", 21, "21 \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430"},
                         Count{"de", 14, "14 Seiten"}, Count{"fr", 1, "1 page"}}) {
    veloui::set_ui_language(c.language);
    EXPECT_EQ(velowinui::details_line(c.pages, ""), c.line) << c.language << " " << c.pages;
  }
  veloui::set_ui_language("en");
}

TEST(SurfaceDumps, BeforeAnythingIsShown) {
  velowin::JsonValue info, welcome;
  std::string error;
  ASSERT_TRUE(velowin::json_parse(velowinui::info_dump_json(), &info, &error)) << error;
  for (const char* kind : {"help", "credits", "keys", "errors"}) {
    const velowin::JsonValue* w = velowin::json_find_member(info, kind);
    ASSERT_TRUE(w) << kind;
    EXPECT_FALSE(velowin::json_find_member(*w, "open")->boolean);
    EXPECT_EQ(velowin::json_find_member(*w, "rect")->items.size(), 4u);
  }
  EXPECT_EQ(velowin::json_find_member(*velowin::json_find_member(info, "keys"), "groups")->items.size(), 0u);
  EXPECT_EQ(velowin::json_find_member(*velowin::json_find_member(info, "help"), "title")->text, "Velomark Help");
  ASSERT_TRUE(velowin::json_parse(velowinui::welcome_dump_json(), &welcome, &error)) << error;
  EXPECT_FALSE(velowin::json_find_member(welcome, "shown")->boolean);
  for (const char* key : {"card", "scroll", "scroll_max", "open_button", "recent", "samples", "tiles"})
    EXPECT_TRUE(velowin::json_find_member(welcome, key)) << key;
}

}  // namespace
