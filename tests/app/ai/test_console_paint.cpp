// Both consoles painted with the palettes' kit in both themes: the parts land where the layout
// puts them (white transcript, the error's red, the busy band, the strip, the accent Send arrow).
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/ai/palette_kit.h"
#include "common/scoped_env.h"
#include "common/shell.h"
#include "foundation/image_codec.h"
#include "foundation/settings.h"
#include "platform/gfx/surface.h"
#include "services/ai/console_view.h"
#include "services/ai/script_view.h"
#include "services/feedback/helpers.h"

namespace {

using namespace veloui;
using veloai::ChatRole;

struct Rgb {
  int r, g, b;
};

// Takes DIPs and multiplies by the scale to find the device pixel. Bytes lie as B, G, R, A, hence
// the reversed indices. Nothing is clamped, so the point must lie on the surface.
Rgb pixel(gfx::RasterSurface& s, double x, double y, double scale) {
  const std::uint8_t* p = s.pixels() + int(y * scale) * s.stride() + int(x * scale) * 4;
  return {p[2], p[1], p[0]};
}

// Pixels of the rectangle (DIPs) close to the colour.
int count_near(gfx::RasterSurface& s, double x, double y, double w, double h, double scale, std::uint32_t argb) {
  int n = 0;
  for (int py = int(y * scale); py < int((y + h) * scale); ++py)
    for (int px = int(x * scale); px < int((x + w) * scale); ++px) {
      const std::uint8_t* p = s.pixels() + py * s.stride() + px * 4;
      // Each channel may differ by up to 39 and alpha is ignored: for 0xC62828 a red value from
      // 159 to 237 passes. The slack allows for the blended edges of text.
      if (std::abs(p[2] - int((argb >> 16) & 255)) < 40 && std::abs(p[1] - int((argb >> 8) & 255)) < 40 &&
          std::abs(p[0] - int(argb & 255)) < 40)
        ++n;
    }
  return n;
}

void save_png(gfx::RasterSurface& s, const std::string& path) {
  // Rows are copied without the stride's padding, since the encoder is told just the width and
  // height. A failed encoding writes no picture and does not fail the test.
  std::vector<std::uint8_t> packed(std::size_t(s.width()) * s.height() * 4);
  for (int y = 0; y < s.height(); ++y)
    std::copy(s.pixels() + y * s.stride(), s.pixels() + y * s.stride() + s.width() * 4, packed.data() + y * s.width() * 4);
  std::string png;
  if (encode_bgra_image(packed.data(), s.width(), s.height(), true, &png)) testshell::spit(path, png);
}

class ConsolePaint : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testshell::temp_dir("ai-paint");
    settings_set_config_home_for_testing(root_ + "/config");
    data_ = std::make_unique<testenv::ScopedEnv>("XDG_DATA_HOME", root_ + "/data");
  }
  void TearDown() override {
    // Restores the variable here because the fixture's members are destroyed after TearDown, when
    // the folder it names is already gone.
    data_.reset();
    settings_set_config_home_for_testing({});
    if (!std::getenv("VELO_AI_KEEP_SHOTS")) testshell::remove_dir(root_);
  }
  std::string root_;
  std::unique_ptr<testenv::ScopedEnv> data_;
};

TEST_F(ConsolePaint, TheConsolesPartsInBothThemes) {
  for (const bool dark : {false, true}) {
    const double scale = 2;
    AIConsoleView view;
    view.kit = &ai_palette_kit();
    view.attachments.push_back({"image/jpeg", "AAAA", "a.jpg"});
    view.busy = true;
    // Makes the running request look seven seconds old.
    view.started_ms = velofeedback::now_ms() - 7000;
    view.phrases = {"painting the sky"};
    view.show_status_line();
    view.append_entry(ChatRole::User, "How do I add a **watermark**?");
    view.append_entry(ChatRole::Assistant,
                      "## Watermarks\n- Open `Layout \u25B8 Watermark\u2026`\n- Type the text\nSee https://example.com/help.");
    view.append_entry(ChatRole::Error, "AI (429): slow down");
    auto surface = gfx::RasterSurface::make(int(view.width * scale), int(view.height * scale));
    ASSERT_TRUE(surface);
    view.draw(surface->canvas(), scale, dark);
    save_png(*surface, root_ + (dark ? "/console-dark.png" : "/console-light.png"));
    // The transcript starts 35 DIPs down, so the busy band below it is looked for at 35 + V.
    const double V = view.transcript_view_height();
    // The transcript is white with text in it, the error red, the link blue.
    EXPECT_GT(count_near(*surface, 0, 35, view.width, V, scale, 0xFFFFFF), 1000);
    // The error's red and the Stop button's 0xD94033 differ by 19, 24 and 11, which is within the
    // tolerance. Separate rectangles keep one from being counted as the other.
    EXPECT_GT(count_near(*surface, 0, 35, view.width, V, scale, 0xC62828), 10);
    EXPECT_GT(count_near(*surface, 0, 35, view.width, V, scale, 0x0A66C2), 10);
    ASSERT_EQ(view.links.size(), 1u);
    // The full stop that ends the sentence must not become part of the link.
    EXPECT_EQ(view.links[0].url, "https://example.com/help");
    // The busy band's Stop in red, the strip's dark tile, the header in the theme's background.
    EXPECT_GT(count_near(*surface, view.stop_button_x(), 35 + V, 60, 28, scale, 0xD94033), 5);
    const Rgb strip = pixel(*surface, 2, view.strip_top() + 2, scale);
    // The strip's tile has the same red value in both themes, while the header below changes with
    // the theme.
    EXPECT_EQ(strip.r, 0x14);
    const Rgb header = pixel(*surface, view.width - 3, 3, scale);
    EXPECT_EQ(header.r, dark ? 0x2B : 0xEC);
    // The Send arrow is secondary while busy.
    view.busy = false;
    view.input.text = "next";
    // Wipes the busy frame first, so that pixels left from it cannot satisfy the next count.
    surface->canvas().clear(gfx::Color4f{0, 0, 0, 0});
    view.draw(surface->canvas(), scale, dark);
    const double top = view.input_row_top() + 8;
    EXPECT_GT(count_near(*surface, view.width - 28, top + 2, 14, 14, scale, dark ? 0x0A84FF : 0x007AFF), 5);
  }
  AIScriptConsoleView script;
  script.kit = &ai_palette_kit();
  // A complete answer is handed straight to the view, which needs no relay to get a script worth
  // copying.
  script.handle_answer("{\"name\":\"Grid\",\"source\":\"#target illustrator\\nvar doc = app.activeDocument;\","
                       "\"message\":\"Makes a grid.\"}");
  auto surface = gfx::RasterSurface::make(480, 360);
  script.draw(surface->canvas(), 1, false);
  save_png(*surface, root_ + "/script.png");
  // At scale 1 the rectangle spans x from 380 to 470, inside the 480 pixel surface that count_near
  // does not check.
  EXPECT_GT(count_near(*surface, 380, script.transcript_view_height() + 1, 90, 22, 1, 0x007AFF), 5);  // "Copy"
}

}  // namespace
