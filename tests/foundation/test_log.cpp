/*
 * Checks line logging, formatting, joining, the user's display name and the steady clock. Log
 * output is captured from stderr; the name is compared with the system's password database, so
 * what is checked depends on the account running the test.
 */
#include "foundation/log.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "foundation/utf.h"

namespace {

// A line feed is added only where the text does not already end in one, and two existing ones are
// both kept.
TEST(LogLine, AppendsOneLineFeed) {
  testing::internal::CaptureStderr();
  velo::log_line("");
  velo::log_line("one");
  velo::log_line("two\n");
  velo::log_line("three\n\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\none\ntwo\nthree\n\n");
}

TEST(StringPrintf, Formats) {
  EXPECT_EQ(velo::string_printf(nullptr), "");
  EXPECT_EQ(velo::string_printf("%s", ""), "");
  EXPECT_EQ(velo::string_printf("%d-%s", 42, "x"), "42-x");
  const std::string long_text(10000, 'q');
  EXPECT_EQ(velo::string_printf("<%s>", long_text.c_str()), "<" + long_text + ">");
}

TEST(JoinStrings, Table) {
  EXPECT_EQ(velo::join_strings({}, ", "), "");
  EXPECT_EQ(velo::join_strings({"only"}, ", "), "only");
  EXPECT_EQ(velo::join_strings({"a", "", "c"}, "/"), "a//c");
  EXPECT_EQ(velo::join_strings({"a", "b"}, ""), "ab");
}

TEST(UserDisplayName, MatchesPasswordDatabase) {
  const std::string name = velo::user_display_name();
  EXPECT_TRUE(velo::utf8_is_valid(name));
  EXPECT_EQ(velo::user_display_name(), name);
  const passwd* pw = getpwuid(getuid());
  if (pw && pw->pw_name && *pw->pw_name) {
    EXPECT_FALSE(name.empty());
    std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
    // Only the part before the first comma counts, so "Ann,Room 1" gives "Ann"; if it is blank,
    // the login name is expected.
    gecos = gecos.substr(0, gecos.find(','));
    if (gecos.find_first_not_of(" \t") == std::string::npos) {
      EXPECT_EQ(name, pw->pw_name);
    }
  }
  // Concurrent first calls agree (the name is computed once).
  std::vector<std::thread> threads;
  // Sized beforehand, so each thread writes its own slot without a lock.
  std::vector<std::string> seen(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = velo::user_display_name(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, name);
}

TEST(SteadySeconds, Monotonic) {
  const double a = velo::steady_seconds();
  const double b = velo::steady_seconds();
  EXPECT_GE(a, 0.0);
  EXPECT_GE(b, a);
}

}  // namespace
