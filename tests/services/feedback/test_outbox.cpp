// The outbox on disk and the judgement of the service's answers.
#include <gtest/gtest.h>

#include <filesystem>

#include "feedback_env.h"
#include "services/feedback/outbox.h"
#include "services/feedback/sender.h"

namespace {

namespace fs = std::filesystem;

// Supplies the root_ under which the outbox directory is expected.
class FeedbackOutbox : public feedbacktest::FeedbackEnv {};

TEST_F(FeedbackOutbox, RecordsArePrivateAndSortInSpoolingOrder) {
  const fs::path dir = velofeedback::outbox_dir();
  EXPECT_EQ(dir, fs::path(root_) / "data" / "velomark" / "feedback-outbox");
  fs::path first, second, third;
  // Written out of order on purpose. A name is the spooling time padded to 15 digits, the id
  // without its fraction, and the tag, so sorting the names as text sorts by time. The first two
  // records tie on time and id, and the tag decides: 0000000A before 0000000B. The third has the
  // smallest id but the latest time and comes last.
  ASSERT_TRUE(velofeedback::outbox_write(dir, 1700000000000.5, 1700000000100, "{\"b\":1,\"a\":2}", "0000000B", &second));
  ASSERT_TRUE(velofeedback::outbox_write(dir, 1700000000000.5, 1700000000100, "{\"x\":1}", "0000000A", &first));
  ASSERT_TRUE(velofeedback::outbox_write(dir, 5, 1700000000200, "{}", "FFFFFFFF", &third));
  EXPECT_EQ(first.filename().string(), "001700000000100-1700000000000-0000000A.json");
  EXPECT_EQ(testshell::mode_of(first), 0600u);
  EXPECT_EQ(testshell::mode_of(dir), 0700u);
  EXPECT_EQ(testshell::mode_of(dir.parent_path()), 0700u);
  // The payload goes in as it is, with "b" still before "a", and the id keeps the .5 that the file
  // name drops.
  EXPECT_EQ(testshell::slurp(second),
            "{\"id\":1700000000000.5,\"enqueuedAt\":1700000000100,\"attempts\":0,\"payload\":{\"b\":1,\"a\":2}}");

  // Names that are not records are never listed.
  testshell::spit((dir / "001700000000000-1-AAAAAAAA.json.tmp").string(), "{}");
  testshell::spit((dir / ".json").string(), "{}");
  testshell::spit((dir / "001700000000000-1-AAAAAAAA.JSON").string(), "{}");
  // This directory and the link below have well-formed record names, so the name is not enough: an
  // entry must be a regular file itself, even when a link points to a real record.
  fs::create_directory(dir / "001700000000000-2-AAAAAAAA.json");
  fs::create_symlink(first, dir / "001700000000000-3-AAAAAAAA.json");
  EXPECT_EQ(velofeedback::outbox_list(dir), (std::vector<fs::path>{first, second, third}));

  double id = 0;
  std::string payload;
  ASSERT_TRUE(velofeedback::outbox_read(second, &id, &payload));
  // Read from the record's content, since the name has lost the fraction.
  EXPECT_EQ(id, 1700000000000.5);
  EXPECT_EQ(payload, "{\"b\":1,\"a\":2}");
}

TEST_F(FeedbackOutbox, OnlyRecordsWithAnObjectPayloadAreRead) {
  struct Case {
    const char* text;
    bool ok;
    // An id that is not a number does not cost the record: it is read with id 0. A payload that is
    // missing or not an object does.
    double id;
  } cases[] = {
      {"{\"id\":7,\"payload\":{\"a\":[1, 2]}}", true, 7},
      {"{\"id\":\"7\",\"payload\":{}}", true, 0},
      {"{\"id\":7,\"payload\":[1]}", false, 0},
      {"{\"id\":7}", false, 0},
      {"[]", false, 0},
      {"not json", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that the 0 expected for the text id must have been set by the parser.
    double id = -1;
    std::string payload;
    EXPECT_EQ(velofeedback::parse_outbox_record(c.text, &id, &payload), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(id, c.id);
    }
  }
  std::string payload;
  // The id may be absent from the record and the caller may pass null for it. The payload is
  // written out afresh, so the space in "[1, 2]" disappears.
  ASSERT_TRUE(velofeedback::parse_outbox_record("{\"payload\":{\"a\": [1, 2]}}", nullptr, &payload));
  EXPECT_EQ(payload, "{\"a\":[1,2]}");
}

TEST_F(FeedbackOutbox, JudgingTheServiceAnswer) {
  struct Case {
    int status;
    bool failed;
    const char* body;
    // 0 means delivered, 1 try again later, 2 give up. Any body will do for the 200, even one that
    // is not JSON. Time-outs, 429 and 503 are worth another try; a 302 is final. The service's own
    // error text is added for 400 and 401 but not for 413 or 503.
    int verdict;
    const char* message;
  } cases[] = {
      {0, true, "", 1, "network error \u2014 the operation timed out"},
      {0, false, "", 1, "no response from the server"},
      {200, false, "not json", 0, ""},
      {204, false, "", 0, ""},
      {408, false, "", 1, "the server is busy (HTTP 408) \u2014 will retry"},
      {503, false, "{\"error\":\"x\"}", 1, "the server is busy (HTTP 503) \u2014 will retry"},
      {429, false, "", 1, "too many reports in a short time \u2014 will retry (HTTP 429)"},
      {401, false, "{\"error\":\"bad key\"}", 2, "the server refused this app\u2019s key (HTTP 401) \u2014 bad key"},
      {403, false, "[]", 2, "the server refused this app\u2019s key (HTTP 403)"},
      {413, false, "{\"error\":\"too big\"}", 2, "the attachments are too large for the server (HTTP 413)"},
      {400, false, "{\"error\":\"no message\",\"code\":3}", 2, "the server rejected the report (HTTP 400) \u2014 no message"},
      {302, false, "", 2, "the server rejected the report (HTTP 302)"},
  };
  for (const Case& c : cases) {
    // Starts with a text so that the cases with verdict 0 show the message being cleared.
    std::string message = "unchanged";
    EXPECT_EQ(velofeedback::judge_response(c.status, c.failed, "the operation timed out", c.body, &message), c.verdict)
        << c.status;
    EXPECT_EQ(message, c.message) << c.status;
  }
  velofeedback::ServerReply reply;
  // A code far beyond the range of an int and an error of the wrong type must not spoil the reply;
  // the error then reads as empty.
  ASSERT_TRUE(velofeedback::parse_server_reply("{\"ok\":true,\"id\":\"r1\",\"code\":1e300,\"error\":5}", &reply));
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.reply_id, "r1");
  EXPECT_EQ(reply.error, "");
  EXPECT_FALSE(velofeedback::parse_server_reply("\"x\"", &reply));
}

TEST_F(FeedbackOutbox, BackOffDelays) {
  const int expected[] = {15, 15, 30, 60, 120, 300, 300};
  // Starts at -1, hence the shift by one: a negative count waits 15 seconds like the first try.
  // From 0 on the delay doubles up to 120, then stays at 300.
  for (int i = -1; i <= 5; ++i) EXPECT_EQ(velofeedback::retry_delay_seconds(i), expected[i + 1]);
}

}  // namespace
