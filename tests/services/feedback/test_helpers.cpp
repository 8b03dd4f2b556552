// The feedback client's small helpers: sizes for people (whatever the locale), file-name
// pieces, message ids, the crash headline and the diagnostics switch.
#include <gtest/gtest.h>

#include <clocale>
#include <regex>

#include "feedback_env.h"
#include "foundation/settings.h"
#include "foundation/translations.h"
#include "services/feedback/crash_test.h"
#include "services/feedback/helpers.h"

namespace {

// Adds nothing to the shared environment. Some tests here change state that belongs to the whole
// process, the C locale and the interface language, so each must put it back before it ends.
class FeedbackHelpers : public feedbacktest::FeedbackEnv {};

TEST_F(FeedbackHelpers, ByteSizesReadTheSameInEveryLocale) {
  struct Case {
    // Units are decimal and chosen before rounding: 999999 stays in the KB range, and 999.999 then
    // rounds to "1000 KB". KB and MB take at most one decimal and drop a zero (5242880 gives "5.2
    // MB", 6000000 gives "6 MB"), while GB keeps two decimals.
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 bytes"},         {1, "1 byte"},           {999, "999 bytes"},        {1000, "1 KB"},
               {999999, "1000 KB"},    {1000000, "1 MB"},         {1500000, "1.5 MB"},
               {5000000, "5 MB"},      {5242880, "5.2 MB"},       {6000000, "6 MB"},
               {999999999, "1000 MB"}, {1000000000, "1.00 GB"},   {42000000000, "42.00 GB"}};
  // Copied into a string because setlocale returns a pointer to storage that the next setlocale
  // call may overwrite.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    if (!std::setlocale(LC_ALL, locale)) continue;  // a comma as decimal point where installed
    for (const Case& c : cases) EXPECT_EQ(velofeedback::format_byte_size(c.bytes), c.text) << locale;
  }
  std::setlocale(LC_ALL, old.c_str());
  // Below a kilobyte the count takes the language's plural form.
  veloui::set_ui_language("ru");
  // 21 takes the singular form, which for this word is spelled like the form after 5, so only the
  // line for 2 shows a different ending.
  EXPECT_EQ(velofeedback::format_byte_size(1), "1 байт");
  EXPECT_EQ(velofeedback::format_byte_size(2), "2 байта");
  EXPECT_EQ(velofeedback::format_byte_size(5), "5 байт");
  EXPECT_EQ(velofeedback::format_byte_size(21), "21 байт");
  // The language outlives the test, and other tests compare English text. The checks above are
  // EXPECTs, so this line runs even when one of them does not match.
  veloui::set_ui_language("en");
}

TEST_F(FeedbackHelpers, FileNamePieces) {
  struct Case {
    // The extension is what follows the last dot of the last path component, in lower case, so the
    // dot in "dir.d" does not count. Unlike std::filesystem, a leading dot does: ".profile" has
    // the extension "profile". The byte FF cannot occur in UTF-8 and comes back as U+FFFD, the
    // bytes EF BF BD.
    const char* path;
    const char* ext;
    const char* name;
  } cases[] = {{"/home/u/photo.JPG", "jpg", "photo.JPG"},
               {"a.tar.gz", "gz", "a.tar.gz"},
               {"/tmp/dir.d/file", "", "file"},
               {"/home/u/.profile", "profile", ".profile"},
               {"name.", "", "name."},
               {"/x/bad\xff.PNG", "png", "bad\xEF\xBF\xBD.PNG"}};
  for (const Case& c : cases) {
    EXPECT_EQ(velofeedback::file_extension(c.path), c.ext) << c.path;
    EXPECT_EQ(velofeedback::file_name_utf8(c.path), c.name) << c.path;
  }
  EXPECT_TRUE(velofeedback::is_convertible_image_extension("tiff"));
  // The check is case-sensitive, so it has to be given the lower-case form that file_extension
  // returns.
  EXPECT_FALSE(velofeedback::is_convertible_image_extension("TIFF"));
  EXPECT_FALSE(velofeedback::is_convertible_image_extension("png"));
}

TEST_F(FeedbackHelpers, MessageIdsAlwaysGrow) {
  double id = velofeedback::next_message_id(0);
  for (int i = 0; i < 1000; ++i) {
    // Many of these calls fall within one millisecond, so the clock alone would repeat itself; the
    // previous id is passed in to force a larger one.
    const double next = velofeedback::next_message_id(id);
    ASSERT_GT(next, id);
    id = next;
  }
  // A previous id a minute ahead of the clock makes time useless as a source, so the next id must
  // be the previous one plus 0.001. Doubles of this size are about 0.00024 apart, so the step
  // survives the addition.
  const double future = double(velofeedback::now_ms()) + 60000;
  EXPECT_DOUBLE_EQ(velofeedback::next_message_id(future), future + 0.001);
  EXPECT_TRUE(std::regex_match(velofeedback::short_tag(), std::regex("[0-9A-F]{8}")));
}

TEST_F(FeedbackHelpers, CrashHeadline) {
  EXPECT_EQ(velofeedback::crash_headline("\n  \t\n\r\n"), "native crash");
  // The first line that is not blank wins, trimmed at both ends, and later lines are dropped.
  // Spaces inside it stay, as the double space in the next case shows.
  EXPECT_EQ(velofeedback::crash_headline("\n  \n  Access violation \r\nmore"), "Access violation");
  EXPECT_EQ(velofeedback::crash_headline("\tVelomark - CRASH  2025\r"), "Velomark - CRASH  2025");
  EXPECT_EQ(velofeedback::crash_headline(""), "native crash");
}

TEST_F(FeedbackHelpers, DiagnosticsAreOffUntilTheUserTurnsThemOn) {
  EXPECT_FALSE(velofeedback::diagnostics_allowed());
  EXPECT_FALSE(AppSettings::load().send_diagnostic_logs);
  // A stored 0 must mean the same as no stored value. The write is asserted because the check
  // after it would prove nothing if the write had failed.
  ASSERT_TRUE(settings_write_number("velo_send_diagnostic_logs", 0));
  EXPECT_FALSE(velofeedback::diagnostics_allowed());
  ASSERT_TRUE(settings_write_number("velo_send_diagnostic_logs", 1));
  EXPECT_TRUE(velofeedback::diagnostics_allowed());
  EXPECT_TRUE(AppSettings::load().send_diagnostic_logs);
}

TEST_F(FeedbackHelpers, JsonPutNonEmpty) {
  velowin::JsonValue o = velowin::JsonValue::object();
  velofeedback::json_put_nonempty(o, "a", "");
  velofeedback::json_put_nonempty(o, "b", "x");
  EXPECT_EQ(velowin::json_dump(o), "{\"b\":\"x\"}");
}

TEST_F(FeedbackHelpers, CrashTestRequests) {
  struct Case {
    const char* value;
    bool ok;
    // Up to 10 the number is the kind itself; above 10 it is the kind plus ten, with at_once set,
    // so 14 gives kind 4 at once. Signs, trailing letters and numbers too large for an int are
    // refused.
    int kind;
    bool at_once;
  } cases[] = {{"1", true, 1, false},  {"10", true, 10, false}, {"11", true, 1, true}, {"14", true, 4, true},
               {"0", false, 0, false}, {"-12", false, 0, false}, {"12x", false, 0, false}, {"", false, 0, false},
               {"99999999999", false, 0, false}};
  for (const Case& c : cases) {
    int kind = 0;
    bool at_once = false;
    EXPECT_EQ(velofeedback::crash_test_request(c.value, &kind, &at_once), c.ok) << c.value;
    // The outputs are compared only for accepted values; nothing is expected of them after a
    // refusal.
    if (c.ok) {
      EXPECT_EQ(kind, c.kind) << c.value;
      EXPECT_EQ(at_once, c.at_once) << c.value;
    }
  }
  EXPECT_EQ(velofeedback::crash_kind_for_test_number(2), velofeedback::CrashKind::Abort);
  EXPECT_EQ(velofeedback::crash_kind_for_test_number(3), velofeedback::CrashKind::UncaughtException);
  EXPECT_EQ(velofeedback::crash_kind_for_test_number(4), velofeedback::CrashKind::StackOverflow);
  EXPECT_EQ(velofeedback::crash_kind_for_test_number(7), velofeedback::CrashKind::AccessViolation);
}

}  // namespace
