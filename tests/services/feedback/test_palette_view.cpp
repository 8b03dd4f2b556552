// The feedback palette's paint without a window: where everything sits, what each message shows,
// which regions the pointer finds, what the tooltips say, drawn with gfx on a raster surface.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "common/scoped_env.h"
#include "foundation/translations.h"
#include "platform/gfx/surface.h"
#include "services/feedback/palette_view.h"

namespace {

using veloui::FeedbackChatMessage;
using veloui::FeedbackComposer;
using veloui::FeedbackHitRegion;
using veloui::FeedbackPaletteView;

// Text as the palette framework would lay it out, with a fixed advance: 0.6 x size per
// character, greedy word wrap. Records what it is asked to draw.
struct FixedKit : veloui::FeedbackPaintKit {
  // One drawing call, with the position and colour it was given, so tests can check the layout
  // without reading pixels.
  struct Text {
    std::string text;
    double x, y, size;
    std::uint32_t argb;
    int align;
  };
  std::vector<Text> texts;

  static double advance(const std::string& t, double size) {
    double n = 0;
    // Continuation bytes of UTF-8 have the form 10xxxxxx and are not counted, so a character of
    // several bytes is as wide as a letter. "hello" at size 11 is 0.6 x 11 x 5 = 33 wide.
    for (const unsigned char c : t) n += (c & 0xC0) != 0x80;
    return 0.6 * size * n;
  }
  static int lines(const std::string& text, double width, double size) {
    // No text takes no line and thus no height.
    if (text.empty()) return 0;
    int count = 1;
    double line = 0;
    std::size_t start = 0;
    // The end itself is still a valid start, for the empty word after a trailing space. The last
    // word sets start to size + 1, which ends the loop.
    while (start <= text.size()) {
      std::size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      const double w = advance(text.substr(start, end - start), size);
      const double with_space = line > 0 ? line + advance(" ", size) + w : w;
      // The first word on a line never wraps, however wide it is; without the test for line > 0, a
      // word wider than the box would add an empty line before itself.
      if (line > 0 && with_space > width) {
        ++count;
        line = w;
      } else {
        line = with_space;
      }
      start = end + 1;
    }
    return count;
  }
  void draw_text(gfx::Canvas&, const std::string& text, double x, double y, double size, double, std::uint32_t argb,
                 int align, bool) override {
    texts.push_back({text, x, y, size, argb, align});
  }
  double measure_text(const std::string& text, double size, double, bool) override { return advance(text, size); }
  double draw_wrapped_text(gfx::Canvas&, const std::string& text, double x, double y, double width, double line_height,
                           double size, double, std::uint32_t argb, int align, bool) override {
    // The whole text is recorded once, not line by line, so find() works with the full message.
    // The height returned is the same as wrapped_text_height gives, so the space reserved in the
    // layout fits what is drawn.
    texts.push_back({text, x, y, size, argb, align});
    return lines(text, width, size) * line_height;
  }
  double wrapped_text_height(const std::string& text, double width, double line_height, double size, double,
                             bool) override {
    return lines(text, width, size) * line_height;
  }
  // The text area, the link and the scroll thumb leave no trace here; tests look at their hit
  // regions or at the scroll state.
  void draw_text_area(gfx::Canvas&, double, bool, double, double, double, double, veloui::FeedbackTextField&,
                      const std::string&, double, double, bool) override {}
  void draw_report_ai_link(gfx::Canvas&, double, bool, double, double, bool, bool) override {}
  double report_ai_link_width(double) override { return 100; }
  void draw_scroll_thumb(gfx::Canvas&, double, bool, double, double, const veloui::FeedbackScroll&) override {}
  gfx::ImagePtr render_svg(const std::string&, int w, int h) override {
    // Every byte is 255, an opaque white image of the requested size in place of the icon.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 255);
    return gfx::Image::adopt_rgba(w, h, std::move(px));
  }
  std::uint32_t user_accent(bool) override { return 0; }

  // Returns the first exact match, or null if the text was not drawn. The pointer is into texts,
  // so it must not be used after the next paint.
  const Text* find(const std::string& text) const {
    for (const Text& t : texts)
      if (t.text == text) return &t;
    return nullptr;
  }
};

// The composer and the view live on between paints, so a test can change one thing, paint again
// and see what follows from it.
struct Scene {
  FeedbackComposer composer;
  FeedbackPaletteView view;
  FixedKit kit;
  std::unique_ptr<gfx::RasterSurface> surface = gfx::RasterSurface::make(310, 440);

  void paint(double scale = 1) {
    // Emptied first, so that find() sees only the latest paint and a text that is no longer drawn
    // is not found.
    kit.texts.clear();
    // The palette is 310 x 440 units and only the surface grows with the scale. Hit regions stay
    // in units, so a test that reads pixels at scale 2 has to double their coordinates.
    surface = gfx::RasterSurface::make(int(310 * scale), int(440 * scale));
    veloui::draw_feedback_palette(surface->canvas(), scale, false, view, composer, kit);
  }
  const FeedbackHitRegion* region(int kind, int nth = 0) const {
    for (const FeedbackHitRegion& r : view.regions)
      if (r.kind == kind && nth-- == 0) return &r;
    return nullptr;
  }
  // Takes surface pixels, not units; the two agree only at scale 1. Alpha is the lowest byte.
  int alpha_at(double x, double y) { return int(surface->rgba_at(int(x), int(y)) & 255); }
};

// ok is 1 for sent, 0 for failed and -1 for still on its way. ts is also the key under which a
// failed message's content is stashed.
FeedbackChatMessage message(const std::string& text, int ok, double ts) {
  FeedbackChatMessage m;
  m.text = text;
  m.ok = ok;
  m.ts = ts;
  return m;
}

TEST(FeedbackPaletteView, TheComposerStaysPutWhateverIsShownAboveIt) {
  // 0 shows the intro, 1 hides it, 2 adds a notice and two attachments. The lower part must have
  // the same coordinates in all three.
  for (int variant = 0; variant < 3; ++variant) {
    Scene s;
    s.view.intro_hidden = variant == 1;
    if (variant == 2) {
      s.composer.notice = "\u201Cbig.svg\u201D: SVG is 6 MB, over the 5.2 MB per-file limit.";
      s.composer.attachments.assign(2, {"a.png", "image/png", "x", ""});
    }
    s.paint();
    const FeedbackHitRegion* link = s.region(veloui::kHitReportAiLink);
    const FeedbackHitRegion* area = s.region(veloui::kHitTextArea);
    const FeedbackHitRegion* send = s.region(veloui::kHitSendButton);
    ASSERT_TRUE(link && area && send);
    EXPECT_EQ(link->y, 319) << variant;
    EXPECT_EQ(area->y, 347);
    // The parts are stacked up from the bottom edge: the field ends at 403, the button runs from
    // 408 to 430, and 10 units remain below it and to its right.
    EXPECT_EQ(area->y + area->height, 403);
    EXPECT_EQ(send->y, 408);
    EXPECT_EQ(send->y + send->height, 430);
    EXPECT_EQ(send->x + send->width, 300);
    const FeedbackHitRegion* conv = s.region(veloui::kHitConversation);
    if (variant == 2) {
      // The strip (48) and the notice box (its lines of 13, 12 more, then 8) come out of the
      // conversation.
      const double notice = std::max(13.0, 13.0 * FixedKit::lines(s.composer.notice, 244, 10)) + 12;
      EXPECT_EQ(conv->y + conv->height, 319 - 8 - 48 - notice - 8);
      EXPECT_EQ(s.region(veloui::kHitAttachmentChip, 1)->x, 50);
    } else {
      EXPECT_EQ(conv->y + conv->height, 311);
    }
  }
}

TEST(FeedbackPaletteView, BubblesHugShortTextAndWrapLongText) {
  Scene s;
  s.view.intro_hidden = true;
  // The run of 60 letters is 396 wide at size 11 and has no place to break, so it goes past the
  // widest bubble by itself.
  s.composer.messages = {message("hello", 1, 1000), message(std::string(60, 'w') + " and more words to wrap", 1, 2000),
                         message("", 1, 3000)};
  s.paint();
  const FixedKit::Text* hello = s.kit.find("hello");
  ASSERT_TRUE(hello);
  // 33 for the text and 9 of padding on each side make 51, so the bubble runs from 244 to 295 and
  // its text starts at 253.
  const double w = FixedKit::advance("hello", 11) + 18;
  EXPECT_DOUBLE_EQ(hello->x, 295 - w + 9);
  // The bubble itself, as drawn: filled up to x 295 and from 295 - w on.
  const double mid_y = hello->y + 7;
  EXPECT_GT(s.alpha_at(294, mid_y), 200);
  EXPECT_GT(s.alpha_at(295 - w + 2, mid_y), 200);
  // Nothing else is painted behind the messages, so an alpha of 0 just outside the edges shows
  // where the bubble stops.
  EXPECT_EQ(s.alpha_at(295 - w - 2, mid_y), 0);
  EXPECT_EQ(s.alpha_at(297, mid_y), 0);
  const FixedKit::Text* long_text = s.kit.find(std::string(60, 'w') + " and more words to wrap");
  ASSERT_TRUE(long_text);
  // A bubble grows to 282 at most, which puts the text of a long message at x 22.
  EXPECT_DOUBLE_EQ(long_text->x, 295 - 282 + 9);
  EXPECT_TRUE(s.kit.find("(no text)"));
}

TEST(FeedbackPaletteView, FailedMessagesOfferWhatTheirStashAllows) {
  Scene s;
  s.view.intro_hidden = true;
  FeedbackChatMessage failed = message("x", 0, 5000);
  failed.err = "the server rejected the report (HTTP 400)";
  s.composer.messages = {failed};
  // Keyed by the message's ts. The retry region carries the same number as its id, which lets a
  // click find the stash.
  s.composer.stored[5000] = {"x", {{"a.png", "image/png", "x", ""}}};
  s.paint();
  const FeedbackHitRegion* restore = s.region(veloui::kHitRestoreToComposer);
  const FeedbackHitRegion* text_only = s.region(veloui::kHitSendTextOnly);
  const FeedbackHitRegion* retry = s.region(veloui::kHitRetry);
  ASSERT_TRUE(restore && text_only && retry);
  EXPECT_EQ(restore->x, 273);
  EXPECT_EQ(text_only->x + text_only->width, 269);
  // The actions are laid out from right to left with gaps of 4, so each position depends on which
  // of the others are shown.
  EXPECT_EQ(retry->x + retry->width, text_only->x - 4);
  EXPECT_EQ(retry->id, 5000);
  EXPECT_EQ(s.kit.find(failed.err)->argb, 0xFFFF3B30u);

  // Without attachments, sending only the text would be the same as a retry, so that action goes
  // and Retry moves into its place, ending at 269.
  s.composer.stored[5000].attachments.clear();
  s.paint();
  EXPECT_FALSE(s.region(veloui::kHitSendTextOnly));
  EXPECT_EQ(s.region(veloui::kHitRetry)->x + s.region(veloui::kHitRetry)->width, 269);
  s.composer.stored.clear();  // after a restart nothing is stashed
  s.paint();
  EXPECT_FALSE(s.region(veloui::kHitRetry));
  EXPECT_FALSE(s.region(veloui::kHitRestoreToComposer));
}

TEST(FeedbackPaletteView, StatusLinesAndTheBadge) {
  FeedbackChatMessage m = message("x", 1, 0);
  m.imageCount = 2;
  EXPECT_EQ(veloui::feedback_status_line(m, "T"), "2\U0001F4CE  T  \u2713 sent");
  m = message("x", 0, 0);
  // The two spaces before the mark stay even when there is no time text to separate.
  EXPECT_EQ(veloui::feedback_status_line(m, ""), "  \u2717 failed");
  m = message("x", -1, 0);
  EXPECT_EQ(veloui::feedback_status_line(m, "T"), "T  \u2026");
  // The queued flag matters here because the message is neither sent nor failed: it replaces the
  // plain dots.
  m.queued = true;
  EXPECT_EQ(veloui::feedback_status_line(m, "T"), "T  \u23F3 queued");

  Scene s;
  s.composer.messages = {m};
  s.composer.in_flight = {1.0, 2.0, 3.0};
  s.paint();
  ASSERT_TRUE(s.region(veloui::kHitSendingBadge));
  EXPECT_TRUE(s.kit.find("3"));
  // Stays valid to the end of the test because nothing is painted again.
  const FeedbackHitRegion* badge = s.region(veloui::kHitSendingBadge);
  EXPECT_EQ(veloui::feedback_tooltip(s.view, s.composer, badge->x + 1, badge->y + 1),
            "3 reports sending in the background");
  // In Russian the count takes its form: 3 and 21 differ from 5.
  veloui::set_ui_language("ru");
  EXPECT_EQ(veloui::feedback_tooltip(s.view, s.composer, badge->x + 1, badge->y + 1), "3 отчёта отправляются в фоне");
  // Changed without a paint: the tooltip counts the reports when it is asked, not when the badge
  // was drawn.
  s.composer.in_flight = {1.0, 2.0, 3.0, 4.0, 5.0};
  EXPECT_EQ(veloui::feedback_tooltip(s.view, s.composer, badge->x + 1, badge->y + 1), "5 отчётов отправляются в фоне");
  // The language is shared by the whole process, so it goes back before the English check below
  // and for the tests that follow.
  veloui::set_ui_language("en");
  s.composer.in_flight = {1.0};
  EXPECT_EQ(veloui::feedback_tooltip(s.view, s.composer, badge->x + 1, badge->y + 1),
            "1 report sending in the background");
}

TEST(FeedbackPaletteView, TheSendButtonShowsWhetherThereIsAnythingToSend) {
  Scene s;
  // White space alone counts as nothing to send.
  s.composer.draft = " \n\t";
  s.paint();
  const FeedbackHitRegion* send = s.region(veloui::kHitSendButton);
  // Near the left edge at half the button's height of 22, away from whatever is drawn in its
  // middle.
  const double px = send->x + 3, py = send->y + 11;
  // 115 of 255 is about 45 percent, the dimmed look; the tolerance of 2 allows for rounding in the
  // blend.
  EXPECT_NEAR(s.alpha_at(px, py), 115, 2);
  s.composer.draft = "typed, then clicked away";
  s.paint();
  EXPECT_EQ(s.alpha_at(px, py), 255);
  // While the field is being edited its text counts and the draft may be out of date, so painting
  // first copies the field into the draft and then judges the button.
  s.view.text_field.editing = true;
  s.view.text_field.text = "   ";
  s.paint();
  EXPECT_EQ(s.composer.draft, "   ");  // brought up to date from the field
  EXPECT_NEAR(s.alpha_at(px, py), 115, 2);
}

TEST(FeedbackPaletteView, TheAttachmentStrip) {
  Scene s;
  std::vector<std::uint8_t> red(16 * 8 * 4, 0);
  // Sets red and alpha in each pixel of four bytes, giving an opaque red picture that is easy to
  // tell from an icon.
  for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  std::string png;
  // 64 is the length of a row in bytes, 16 pixels of 4.
  ASSERT_TRUE(velofeedback::encode_png(gfx::Image::from_rgba(16, 8, red.data(), 64), &png));
  s.composer.attachments = {{"shot.png", "image/png", std::string(png), ""},
                            {"art.ai.zip", "image/png", "PK", "original sent zipped as \u201Cart.ai.zip\u201D (2 bytes)"}};
  s.paint(2);
  ASSERT_EQ(s.view.previews.size(), 2u);
  ASSERT_TRUE(s.view.previews[0]);
  // Previews are made for the pixels of the surface: a chip of 36 units at scale 2 needs 72.
  EXPECT_EQ(s.view.previews[0]->width(), 72);
  EXPECT_FALSE(s.view.previews[1]);  // an archive shows the file icon
  EXPECT_EQ(s.kit.find("2/6")->argb, 0xFF767676u);
  const FeedbackHitRegion* chip = s.region(veloui::kHitAttachmentChip, 1);
  // The first size is that of the data to be sent, here the two bytes "PK"; the note about the
  // original follows it.
  EXPECT_EQ(veloui::feedback_tooltip(s.view, s.composer, chip->x + 5, chip->y + 5),
            "art.ai.zip (2 bytes) \u2014 original sent zipped as \u201Cart.ai.zip\u201D (2 bytes) \u2014 click to remove");
  const FeedbackHitRegion* count = s.region(veloui::kHitAttachmentCount);
  EXPECT_EQ(veloui::feedback_tooltip(s.view, s.composer, count->x + 1, count->y + 1), "2 of 6 attachments used");
  // The picture fills its chip; the box is tinted around the archive's icon.
  EXPECT_EQ(s.surface->rgba_at(int(2 * 28), int(2 * (chip->y + 18))) >> 24, 0xFFu);

  s.composer.attachments.assign(6, s.composer.attachments[0]);
  s.paint();
  // A full strip is marked by the colour of its count, orange in place of the grey used for 2/6.
  EXPECT_EQ(s.kit.find("6/6")->argb, 0xFFFF9500u);
}

TEST(FeedbackPaletteView, ScrollingAndTheHitTest) {
  Scene s;
  // Each message gets its own time, since that number also identifies it.
  for (int i = 0; i < 40; ++i) s.composer.messages.push_back(message("m" + std::to_string(i), 1, 1000 + i));
  s.paint();
  // Painting carries out the wish to jump to the end and clears it; otherwise the next paint would
  // undo the user's scrolling.
  EXPECT_FALSE(s.view.scroll_to_end);
  EXPECT_DOUBLE_EQ(s.view.scroll.offset, s.view.scroll.content - s.view.scroll.view);
  EXPECT_TRUE(s.kit.find("m39"));
  EXPECT_FALSE(s.kit.find("m0"));  // above the view: not drawn
  // The result tells whether the offset moved. Negative amounts go towards the end, where there is
  // no room left; positive ones go back to older messages.
  EXPECT_FALSE(s.view.scroll.scroll_by(-50));  // at the end already
  EXPECT_TRUE(s.view.scroll.scroll_by(50));

  // Later regions win where they overlap: a chip over the conversation.
  s.view.regions = {{veloui::kHitConversation, 0, 0, 100, 100}, {veloui::kHitRetry, 10, 10, 20, 20, 7}};
  EXPECT_EQ(veloui::feedback_hit_test(s.view, 15, 15)->kind, veloui::kHitRetry);
  EXPECT_EQ(veloui::feedback_hit_test(s.view, 30, 30)->kind, veloui::kHitConversation);
  // The right edge is outside: a region at 0 with width 100 covers x from 0 up to but not
  // including 100.
  EXPECT_EQ(veloui::feedback_hit_test(s.view, 100, 5), nullptr);
  EXPECT_EQ(veloui::feedback_tooltip(s.view, s.composer, 15, 15),
            "Sending failed \u2014 retry with the same text and attachments");
}

TEST(FeedbackPaletteView, MessageTimesInTheUsersLocale) {
  testenv::ScopedEnv tz("TZ", std::string("UTC"));
  // LC_ALL overrides LC_TIME, so it has to be unset for the two locales below to take effect.
  testenv::ScopedEnv all("LC_ALL", std::nullopt);
  const double ts = 1704460020000.25;  // 2024-01-05 13:07 UTC
  {
    testenv::ScopedEnv time("LC_TIME", std::string("en_US.UTF-8"));
    // The pattern leaves open what stands between the minutes and PM, because locale data may use
    // a special space there that takes several bytes in UTF-8.
    EXPECT_TRUE(std::regex_match(veloui::feedback_message_time_text(ts), std::regex("Jan 5, 2024, 1:07.+PM")))
        << veloui::feedback_message_time_text(ts);
  }
  {
    testenv::ScopedEnv time("LC_TIME", std::string("de_DE.UTF-8"));
    const std::string text = veloui::feedback_message_time_text(ts);
    // Only the year and the 24-hour time are compared, so the spelling of the day and month may
    // vary.
    EXPECT_NE(text.find("2024, 13:07"), std::string::npos) << text;
  }
  // A time before the epoch gives no text instead of a date in 1969.
  EXPECT_EQ(veloui::feedback_message_time_text(-1), "");
}

}  // namespace
