// The start screen's content: its catalogues and texts, the calling functions without their
// callbacks, file dates, the banner fitted from the shipped artwork and from a test picture,
// and first-page thumbnails through a document host of their own.
#include <gtest/gtest.h>

#include "host/velo_document_host.h"
#include "app/shell/hosts.h"
#include "app/shell/shell.h"
#include "common/scoped_env.h"
#include "common/shell.h"
#include "foundation/image_codec.h"

// The hooks installed here are state of the whole process, so the test starts by emptying them and
// empties them again at its end. The catalogue checks come first and need no hooks.
TEST(StartScreen, CataloguesTextsAndMissingCallbacks) {
  ASSERT_EQ(welcome_sample_count(), 3);
  EXPECT_STREQ(welcome_sample(0).title, "The Granite Cathedral");
  EXPECT_STREQ(welcome_sample_file(2), "VisitorGuide.pdf");
  // Index 3 equals the count, one past the last sample. Such an index gets an entry with an empty
  // title, not a null one, and a null command.
  EXPECT_STREQ(welcome_sample(3).title, "");
  EXPECT_EQ(welcome_sample(3).command, nullptr);
  ASSERT_EQ(welcome_tool_count(), 10);
  EXPECT_STREQ(welcome_tool(6).title, "Sign PDF");
  // Signing and passwords exist: their tiles run Digitally Sign and Permissions.
  EXPECT_STREQ(welcome_tool(6).command, "x_sign_document");
  EXPECT_EQ(welcome_tool(6).note, nullptr);
  EXPECT_STREQ(welcome_tool(8).command, "x_document_permissions");
  EXPECT_EQ(welcome_tool(8).note, nullptr);
  // Tile 7 lies inside the catalogue and still has no command, so a null command does not mean
  // that the index was out of range.
  EXPECT_EQ(welcome_tool(7).command, nullptr);
  EXPECT_EQ(welcome_tool(7).note, nullptr);
  EXPECT_STREQ(welcome_tool(9).command, "x_edit_redact_area");
  EXPECT_STREQ(welcome_tool_group(6), "Fill & Sign");
  EXPECT_STREQ(welcome_tool(10).title, "");
  EXPECT_EQ(welcome_tool(10).note, nullptr);
  EXPECT_STREQ(welcome_tool_group(-1), "");
  // The bytes C2 B7 are the middle dot in UTF-8. The space after each ends the hex escape, which
  // would otherwise take in any hex digits that follow.
  EXPECT_EQ(welcome_release_line(), "Larkspan \xC2\xB7 x64 \xC2\xB7 Free");
  EXPECT_EQ(welcome_version_line(), "Version 26.14 (17)");
  EXPECT_EQ(welcome_card_width(), 700.0);
  EXPECT_EQ(welcome_card_height(), 520.0);
  EXPECT_EQ(welcome_banner_height(), 130.0);
  EXPECT_EQ(welcome_left_column_width(), 240.0);

  // Default-constructed hooks hold empty callbacks. Showing, hiding and asking must all get by
  // without calling one, since calling an empty std::function throws.
  veloui::install_welcome_shell_hooks(veloui::WelcomeShellHooks());
  set_welcome_host_hooks(WelcomeHostHooks());
  show_splash();
  welcome_hide();
  EXPECT_FALSE(welcome_command_available("x_about"));
  EXPECT_TRUE(welcome_recent_files().empty());
  std::vector<std::string> opened;
  veloui::WelcomeShellHooks shell;
  shell.recent_files = [] {
    // Nine names go in and the first six come out in the same order, so the cut is made on the
    // start screen's side of the callback.
    return std::vector<std::u16string>{u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"};
  };
  shell.open_sample = [&opened](const std::string& name) { opened.push_back(name); };
  shell.command_available = [](const char* c) { return std::string(c) == "x_about"; };
  veloui::install_welcome_shell_hooks(std::move(shell));
  EXPECT_EQ(welcome_recent_files(), (std::vector<std::u16string>{u"1", u"2", u"3", u"4", u"5", u"6"}));
  // The null name has to be dropped before the callback, which takes a std::string. Only the
  // second call may leave an entry in the list.
  welcome_open_sample(nullptr);
  welcome_open_sample("TrailSignage.pdf");
  EXPECT_EQ(opened, (std::vector<std::string>{"TrailSignage.pdf"}));
  // The callback builds a std::string from its argument, so null must be answered before it is
  // reached.
  EXPECT_FALSE(welcome_command_available(nullptr));
  EXPECT_TRUE(welcome_command_available("x_about"));
  bool shown = false;
  WelcomeHostHooks hooks;
  // The flag turns true only when show_splash passes false for at_startup; a call with true would
  // leave it false.
  hooks.show = [&shown](bool at_startup) { shown = !at_startup; };
  set_welcome_host_hooks(hooks);
  show_splash();
  EXPECT_TRUE(shown);
  // The installed callbacks hold references to the locals opened and shown, so they must be gone
  // before this function returns.
  veloui::install_welcome_shell_hooks(veloui::WelcomeShellHooks());
  set_welcome_host_hooks(WelcomeHostHooks());
}

TEST(StartScreen, FileDatesInTheUsersLocale) {
  const std::string dir = testshell::temp_dir("velo-start-date");
  const std::string path = dir + "/f.pdf";
  testshell::spit(path, "x");
  ASSERT_EQ(std::system(("touch -d '2024-03-05 12:00' '" + path + "'").c_str()), 0);
  {
    // LC_ALL overrides the other locale variables, which fixes the month names and the order
    // whatever the machine's settings. The day carries no leading zero: 2024-03-05 reads as "Mar
    // 5, 2024".
    testenv::ScopedEnv lang("LC_ALL", "C");
    EXPECT_EQ(welcome_file_date(path), "Mar 5, 2024");
  }
  ASSERT_EQ(std::system(("touch -d '2023-11-25 12:00' '" + path + "'").c_str()), 0);
  {
    testenv::ScopedEnv lang("LC_ALL", "C");
    EXPECT_EQ(welcome_file_date(path), "Nov 25, 2023");
  }
  EXPECT_EQ(welcome_file_date(dir + "/missing.pdf"), "");
  EXPECT_EQ(welcome_file_date(""), "");
  testshell::remove_dir(dir);
}

namespace {

// Pixels lie row by row, w to a row: in a 1400 wide bitmap (300, 130) is element 130 * 1400 + 300
// = 182300. There is no bounds check, so x must stay below w.
std::uint32_t at(const std::vector<std::uint32_t>& p, int w, int x, int y) { return p[std::size_t(y) * w + x]; }

}  // namespace

TEST(StartScreen, TheBannerFitsTheArtwork) {
  // Without an assets folder holding the artwork: a flat 0xFF202020.
  const std::string dir = testshell::temp_dir("velo-start-banner");
  {
    testenv::ScopedEnv assets("VELO_ASSETS_DIR", dir + "/none");
    forget_splash_artwork();
    std::vector<std::uint32_t> pixels;
    // An empty size or a null output is refused, and the vector is left as it was.
    EXPECT_FALSE(render_start_artwork(0, 10, &pixels));
    EXPECT_FALSE(render_start_artwork(10, 10, nullptr));
    EXPECT_TRUE(pixels.empty());
    ASSERT_TRUE(render_start_artwork(30, 20, &pixels));
    EXPECT_EQ(pixels, std::vector<std::uint32_t>(600, 0xFF202020u));
  }
  // A test picture of 2800 x 520: a blue left half and a red right half, the edge column green.
  {
    std::vector<std::uint8_t> bgra(std::size_t(2800) * 520 * 4);
    for (int y = 0; y < 520; ++y)
      for (int x = 0; x < 2800; ++x) {
        std::uint8_t* p = bgra.data() + (std::size_t(y) * 2800 + x) * 4;
        // Column 0 also counts as left, so each channel below tests edge first. Its green of 200
        // is the C8 in the band colour 0xFF00C800 expected further down.
        const bool edge = x == 0, left = x < 1400;
        p[0] = edge ? 0 : left ? 255 : 0;
        p[1] = edge ? 200 : 0;
        p[2] = edge ? 0 : left ? 0 : 255;
        p[3] = 255;
      }
    std::string png;
    ASSERT_TRUE(encode_bgra_image(bgra.data(), 2800, 520, true, &png));
    std::filesystem::create_directories(dir + "/assets/splash");
    testshell::spit(dir + "/assets/splash/SplashArtwork.png", png);
  }
  testenv::ScopedEnv assets("VELO_ASSETS_DIR", dir + "/assets");
  // The folder has changed since the last render, so the artwork is forgotten first and the next
  // render looks for it again.
  forget_splash_artwork();
  std::vector<std::uint32_t> exact;
  ASSERT_TRUE(render_start_artwork(1400, 260, &exact));
  ASSERT_EQ(exact.size(), 1400u * 260u);
  EXPECT_EQ(at(exact, 1400, 300, 130), 0xFF0000FFu) << "blue (BGRA value 0xAARRGGBB)";
  EXPECT_EQ(at(exact, 1400, 1100, 130), 0xFFFF0000u);
  EXPECT_EQ(at(exact, 1400, 300, 0), 0xFF0000FFu) << "scaled by 0.5, it fills the bitmap";
  EXPECT_EQ(at(exact, 1400, 300, 259), 0xFF0000FFu);
  std::vector<std::uint32_t> tall;
  // At 1400 wide the picture is again 260 high, which leaves 140 rows: 0 to 69 above it, 70 to 329
  // for the picture and 330 to 399 below. The samples at 68, 72, 327 and 332 keep off the seams,
  // where scaling may blend colours.
  ASSERT_TRUE(render_start_artwork(1400, 400, &tall));
  // Bands of the edge's colour, 70 pixels high, above and below.
  EXPECT_EQ(at(tall, 1400, 300, 10), 0xFF00C800u);
  EXPECT_EQ(at(tall, 1400, 300, 68), 0xFF00C800u);
  EXPECT_EQ(at(tall, 1400, 300, 72), 0xFF0000FFu);
  EXPECT_EQ(at(tall, 1400, 300, 327), 0xFF0000FFu);
  EXPECT_EQ(at(tall, 1400, 300, 332), 0xFF00C800u);
  // Otherwise a later test could be drawn with this test's picture.
  forget_splash_artwork();
  testshell::remove_dir(dir);
}

TEST(StartScreen, TheShippedArtwork) {
  // A banner of the picture's left-edge colour, the picture's page drawn at its right.
  testenv::ScopedEnv assets("VELO_ASSETS_DIR", std::string(VELO_SOURCE_DIR) + "/assets");
  forget_splash_artwork();
  std::vector<std::uint32_t> banner;
  ASSERT_TRUE(render_start_artwork(700, 160, &banner));
  EXPECT_EQ(at(banner, 700, 2, 4), 0xFF1F2A36u) << "the band above the picture";
  // The mask drops the alpha byte, so only the colour of the page is compared.
  EXPECT_EQ(at(banner, 700, 580, 80) & 0xFFFFFF, 0xF4F1EAu) << "the page";
  forget_splash_artwork();
}

TEST(StartScreen, ThumbnailsThroughAnOwnerlessHost) {
  std::vector<std::uint32_t> pixels;
  int w = 0, h = 0, pages = -1;
  veloui::install_welcome_shell_hooks(veloui::WelcomeShellHooks());
  // Without a callback to make a host there is nothing to open the file with. The call fails and
  // still sets pages, from -1 to 0.
  EXPECT_FALSE(welcome_document_thumbnail("/x.pdf", 128, &pixels, &w, &h, &pages));
  EXPECT_EQ(pages, 0);
  veloui::WelcomeShellHooks shell;
  shell.make_document_host = [] { return std::unique_ptr<veloui::DocumentHost>(new veloui::VeloDocumentHost()); };
  veloui::install_welcome_shell_hooks(std::move(shell));
  ASSERT_TRUE(welcome_document_thumbnail(std::string(VELO_SOURCE_DIR) + "/assets/samples/sample.pdf", 128, &pixels, &w,
                                         &h, &pages));
  EXPECT_EQ(pages, 3);
  // The size asked for bounds the longer side, whichever that is.
  EXPECT_EQ(std::max(w, h), 128);
  EXPECT_EQ(pixels.size(), std::size_t(w) * std::size_t(h));
  EXPECT_EQ(pixels[0] >> 24, 0xFFu);
  // The host callback is installed by now, so these three refusals come from the path or the size.
  EXPECT_FALSE(welcome_document_thumbnail("/no/such.pdf", 128, &pixels, &w, &h, &pages));
  EXPECT_FALSE(welcome_document_thumbnail("", 128, &pixels, &w, &h, &pages));
  EXPECT_FALSE(welcome_document_thumbnail("/x.pdf", 0, &pixels, &w, &h, &pages));
  veloui::install_welcome_shell_hooks(veloui::WelcomeShellHooks());
}
