// velotool info: the document model of a PDF as a developer inspects it from the shell.
#include <gtest/gtest.h>

#include <string>

#include "foundation/json.h"
#include "tools/run_tool.h"
#include "tools/tool_json.h"

namespace {

// The single quotes are for the shell, since the result is pasted into a command line; callers add
// options after it with a leading space.
std::string fixture(const char* name) {
  return std::string("'") + VELO_SOURCE_DIR + "/tests/pdf/model/fixtures/" + name + "'";
}

using velotest::member;

TEST(VelotoolInfo, ListsPagesWithBoxes) {
  const auto r = velotest::run_velotool("info " + fixture("three_pages.pdf"));
  EXPECT_EQ(r.exit_code, 0);
  const velowin::JsonValue v = velotest::parse_json(r.out);
  EXPECT_TRUE(member(v, "ok").boolean);
  EXPECT_EQ(member(v, "message").text, "");
  EXPECT_EQ(member(v, "base_object_count").number, 119);
  const auto& pages = member(v, "pages");
  // An ASSERT, unlike an EXPECT, ends the test here, so the indexing below cannot run past a
  // shorter list.
  ASSERT_EQ(pages.items.size(), 3u);
  const auto& p0 = pages.items[0];
  EXPECT_EQ(member(p0, "object").number, 3);
  EXPECT_EQ(member(p0, "width").number, 792);
  EXPECT_EQ(member(p0, "rotation").number, 270);
  EXPECT_EQ(member(p0, "media_box").items.size(), 4u);
  EXPECT_EQ(member(p0, "crop_box").type, velowin::JsonValue::kNull);  // absent
  EXPECT_EQ(member(pages.items[2], "declared_rotation").number, -1);
  ASSERT_EQ(member(v, "notes").items.size(), 2u);
  EXPECT_EQ(member(v, "notes").items[0].text, "page 2: illegal /Rotate ignored");
}

// A failed open still prints JSON, with the reason in "message", while the exit code turns to 1.
TEST(VelotoolInfo, PasswordAndFailures) {
  auto r = velotest::run_velotool("info " + fixture("enc_r3_pw.pdf"));
  EXPECT_EQ(r.exit_code, 1);
  velowin::JsonValue v = velotest::parse_json(r.out);
  EXPECT_FALSE(member(v, "ok").boolean);
  EXPECT_EQ(member(v, "message").text, "encrypted-needs-password");
  EXPECT_TRUE(member(v, "needs_password").boolean);

  r = velotest::run_velotool("info " + fixture("enc_r3_pw.pdf") + " --password pw");
  EXPECT_EQ(r.exit_code, 0);
  v = velotest::parse_json(r.out);
  EXPECT_TRUE(member(v, "source_encrypted").boolean);
  EXPECT_EQ(member(v, "pages").items.size(), 2u);

  // A Python script stands in for a file that is not a PDF.
  r = velotest::run_velotool("info " + fixture("make_fixtures.py"));
  EXPECT_EQ(r.exit_code, 1);
  v = velotest::parse_json(r.out);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(member(v, "message").text.rfind("open failed: ", 0), 0u);
}

// Damage the reader can work around is no failure: the exit code stays 0 and only the flags tell
// of it.
TEST(VelotoolInfo, ReportsRecoveryAndDamagedEncryption) {
  auto r = velotest::run_velotool("info " + fixture("no_pages_key.pdf"));
  EXPECT_EQ(r.exit_code, 0);
  velowin::JsonValue v = velotest::parse_json(r.out);
  EXPECT_TRUE(member(v, "tree_recovered").boolean);
  EXPECT_TRUE(member(v, "damaged").boolean);
  EXPECT_EQ(member(v, "pages").items.size(), 2u);

  r = velotest::run_velotool("info " + fixture("enc_r2_u31.pdf"));
  EXPECT_EQ(r.exit_code, 0);
  v = velotest::parse_json(r.out);
  EXPECT_TRUE(member(v, "encryption_damaged").boolean);
}

// A missing argument gives 2, a file that cannot be opened gives 1. The redirection, carried in
// the argument text, keeps the expected complaints out of the test log.
TEST(VelotoolInfo, Usage) {
  EXPECT_EQ(velotest::run_velotool("info 2>/dev/null").exit_code, 2);
  EXPECT_EQ(velotest::run_velotool("info /nonexistent/file.pdf 2>/dev/null").exit_code, 1);
}

}  // namespace

namespace {

TEST(VelotoolInfo, ParseLoadsEveryPage) {
  const auto r = velotest::run_velotool("info " + fixture("contents.pdf") + " --parse");
  EXPECT_EQ(r.exit_code, 0);
  const velowin::JsonValue v = velotest::parse_json(r.out);
  const auto& pages = member(v, "pages");
  ASSERT_EQ(pages.items.size(), 6u);
  // The exit code is 0 although page content is faulty: each problem is reported on its page or in
  // the notes, and the other pages still load.
  EXPECT_EQ(member(pages.items[0], "fallback_parts").number, 1);
  EXPECT_GT(member(pages.items[0], "operators").number, 10);
  // The message counts pages from 0, so "page 2" is the third entry, pages.items[2].
  EXPECT_EQ(member(pages.items[2], "parse_error").text, "page 2: /Contents is neither stream nor array");
  EXPECT_EQ(member(pages.items[4], "operators").number, 0);
  // Searches all the notes, so the test depends neither on their order nor on how many there are.
  bool noted = false;
  for (const auto& n : member(v, "notes").items) noted = noted || n.text == "page 3: non-stream entry in /Contents array";
  EXPECT_TRUE(noted);
}

}  // namespace
