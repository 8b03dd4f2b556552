// Report JSON: the service's member order, caps at character boundaries, what feedback and
// error reports carry, and what no report carries (the computer's name).
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <regex>

#include "feedback_env.h"
#include "services/feedback/payload.h"
#include "tools/tool_json.h"

namespace {

using velowin::JsonValue;

// Makes reports with make_report and make_error_report, turns them into JSON with
// build_feedback_payload, and parses that text back so the checks see real members in their order.
// Locale and display facts come from the test instead of the machine, which lets the context
// values be compared exactly. The raw text is searched for the number format of the time stamp and
// for strings that must be absent. The last test calls the smaller text helpers directly with
// tables of inputs and results.
class FeedbackPayload : public feedbacktest::FeedbackEnv {};

std::vector<std::string> keys_of(const JsonValue& o) {
  std::vector<std::string> out;
  // The order checks rest on members keeping the order of the JSON text; a sorted container would
  // make the expected lists fail.
  for (const auto& [k, v] : o.members) out.push_back(k);
  return out;
}

JsonValue parse(const std::string& text) { return velotest::parse_json(text); }

TEST_F(FeedbackPayload, FeedbackReportInTheServiceOrder) {
  testenv::ScopedEnv lang("LC_ALL", std::string("de_DE.UTF-8"));
  // The display source is shared state. It is emptied again before the payload is built, so the
  // screen and keyboard checks also show that make_report captures these facts itself.
  velofeedback::set_display_facts_source([] {
    velofeedback::DisplayFacts f;
    f.keyboard = "de";
    f.screen_width = 2560;
    f.screen_height = 1440;
    f.dpi = 144;
    return f;
  });
  // The explicit length of 6 matters: the data holds a zero byte, and building the string from the
  // bare literal would stop after 4 bytes. The base64 check below would then no longer cover
  // binary data.
  velofeedback::Attachment a{"shot.png", "image/png", std::string("\x89PNG\0\x01", 6), "a local note"};
  // With no message but one attachment, the payload must say "(attachment only)". The empty last
  // argument is the category, which then gets no member in the context.
  velofeedback::Report r = velofeedback::make_report("", {a}, "palette", "");
  velofeedback::set_display_facts_source({});
  const std::string text = velofeedback::build_feedback_payload(r);
  const JsonValue v = parse(text);
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"type", "app", "bundle", "version", "os", "message", "ts",
                                                  "build_type", "repo", "context", "images"}));
  EXPECT_EQ(velowin::json_find_member(v, "type")->text, "feedback");
  EXPECT_EQ(velowin::json_find_member(v, "message")->text, "(attachment only)");
  EXPECT_EQ(velowin::json_find_member(v, "version")->text, "26.14");
  const JsonValue* context = velowin::json_find_member(v, "context");
  EXPECT_EQ(keys_of(*context), (std::vector<std::string>{"source", "appName", "build_type", "version", "engine",
                                                         "locale", "keyboard", "screen"}));
  EXPECT_EQ(velowin::json_find_member(*context, "locale")->text, "de-DE");
  EXPECT_EQ(velowin::json_find_member(*context, "screen")->text, "2560x1440@2x");
  const JsonValue& image = velowin::json_find_member(v, "images")->items.at(0);
  EXPECT_EQ(keys_of(image), (std::vector<std::string>{"name", "mime", "dataB64"}));
  std::string data;
  ASSERT_TRUE(velowin::base64_decode(velowin::json_find_member(image, "dataB64")->text, data));
  EXPECT_EQ(data, a.data);
  // A whole number of milliseconds, no fraction; no note, no computer name anywhere.
  EXPECT_TRUE(std::regex_search(text, std::regex("\"ts\":[0-9]{13},")));
  EXPECT_EQ(text.find("a local note"), std::string::npos);
  // Zero-filled and passed one byte short, so the name is terminated even if it gets cut.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(text.find("\"host\""), std::string::npos);
  // A very short name could occur in the JSON by chance, as "de" does in "de-DE", and fail the
  // test for no reason.
  if (std::string(host).size() > 3) {
    EXPECT_EQ(text.find(host), std::string::npos) << host;
  }
}

TEST_F(FeedbackPayload, ErrorReportCarriesTheCrashAndNothingOfTheUser) {
  // A locale is set on purpose: its absence from the error context then means it was left out, not
  // that there was none to report.
  testenv::ScopedEnv lang("LC_ALL", std::string("de_DE.UTF-8"));
  std::string stack(7999, 'x');
  stack += "\xC3\xA9";  // a two-byte character straddling byte 8000
  stack += std::string(2000, 'y');
  const velofeedback::Report r = velofeedback::make_error_report(std::string(3000, 'm'), stack, "native-crash");
  // Error messages are cut at 2,000 bytes, far earlier than the feedback messages, which may reach
  // 20,000.
  EXPECT_EQ(r.message.size(), 2000u);
  // The stack cap of 8,000 bytes falls between the two bytes of the character, so the cut backs up
  // to 7,999 and drops it whole.
  EXPECT_EQ(r.stack.size(), 7999u);
  const JsonValue v = parse(velofeedback::build_feedback_payload(r));
  EXPECT_EQ(keys_of(v).back(), "stack");
  // Without attachments the member is missing altogether; it is not an empty array.
  EXPECT_EQ(velowin::json_find_member(v, "images"), nullptr);
  const JsonValue* context = velowin::json_find_member(v, "context");
  EXPECT_EQ(keys_of(*context),
            (std::vector<std::string>{"appName", "build_type", "channel", "version", "engine"}));
  EXPECT_EQ(velowin::json_find_member(*context, "channel")->text, "native-crash");
}

TEST_F(FeedbackPayload, CapsNeverSplitACharacter) {
  std::string message(19999, 'a');
  message += "\xC3\xA9";  // bytes 19,999 and 20,000
  const velofeedback::Report r = velofeedback::make_report(message, {}, "window", "ai-content");
  const JsonValue v = parse(velofeedback::build_feedback_payload(r));
  // The cap of 20,000 would keep the first byte of the last character and lose the second, so
  // 19,999 bytes remain.
  EXPECT_EQ(velowin::json_find_member(v, "message")->text.size(), 19999u);
  EXPECT_EQ(velowin::json_find_member(*velowin::json_find_member(v, "context"), "category")->text, "ai-content");
  // A string of continuation bytes has no character start to back up to; the search must end at
  // the beginning and give an empty text.
  EXPECT_EQ(velofeedback::utf8_prefix("\x80\x80\x80z", 2), "");
  EXPECT_EQ(velofeedback::utf8_prefix("abc", 3), "abc");
}

TEST_F(FeedbackPayload, EnvironmentTexts) {
  // The scale is dpi / 96 rounded to a whole number, at least 1: 144 gives 1.5 and so 2x, 120
  // gives 1.25 and so 1x, 40 and 0 are lifted to 1x. A zero width gives no text.
  struct Screen {
    int w, h, dpi;
    const char* text;
  } screens[] = {{2560, 1440, 144, "2560x1440@2x"}, {1920, 1080, 96, "1920x1080@1x"}, {1920, 1080, 120, "1920x1080@1x"},
                 {800, 600, 40, "800x600@1x"},      {800, 600, 0, "800x600@1x"},    {0, 600, 96, ""}};
  for (const Screen& s : screens) EXPECT_EQ(velofeedback::screen_text(s.w, s.h, s.dpi), s.text);

  // LC_ALL wins over LANG even when it yields nothing, as POSIX over fr_FR shows. The parts after
  // "." and "@" are dropped and "_" becomes "-"; a name with a quote in it gives an empty tag.
  struct Locale {
    const char* lc_all;
    const char* lang;
    const char* tag;
  } locales[] = {{"de_DE.UTF-8", "en_US.UTF-8", "de-DE"}, {nullptr, "en_US.UTF-8@euro", "en-US"},
                 {nullptr, "C", ""},                       {"POSIX", "fr_FR", ""},
                 {nullptr, "x\"y", ""},                    {nullptr, nullptr, ""}};
  for (const Locale& l : locales) {
    // A null entry becomes nullopt, which unsets the variable; an empty string would be a
    // different case.
    testenv::ScopedEnv a("LC_ALL", l.lc_all ? std::optional<std::string>(l.lc_all) : std::nullopt);
    testenv::ScopedEnv b("LANG", l.lang ? std::optional<std::string>(l.lang) : std::nullopt);
    EXPECT_EQ(velofeedback::locale_tag(), l.tag);
  }

  // The kernel's own numbers, as `uname -r` gives them.
  struct utsname u {};
  ASSERT_EQ(uname(&u), 0);
  std::cmatch m;
  // The third number may be missing: a release such as "6.1-rc1" leaves that group empty and is
  // expected as "Linux 6.1.0".
  ASSERT_TRUE(std::regex_search(u.release, m, std::regex("^([0-9]+)\\.([0-9]+)\\.?([0-9]*)")));
  const std::string expected = "Linux " + m[1].str() + "." + m[2].str() + "." + (m[3].length() ? m[3].str() : "0");
  // rfind from position 0 tests for a prefix, so whatever follows the version is left open.
  EXPECT_EQ(velofeedback::os_description().rfind(expected, 0), 0u) << velofeedback::os_description();
}

}  // namespace
