// The crash of the previous launch: recognised, consumed once, reported only with the user's
// permission, and replayed for scripted runs.
#include <gtest/gtest.h>

#include <filesystem>

#include "feedback_env.h"
#include "services/feedback/previous_crash.h"
#include "services/feedback/sender.h"

namespace {

namespace fs = std::filesystem;

// Writes a crash file where the previous launch would have left it, then checks what is
// recognised, what the report contains and whether the file is gone afterwards.
// previous_launch_crash_report does the reading and removal; take_previous_launch_crash is also
// given a sender and writes the replay file when VELO_CRASH_REPLAY_OUT names one. The boolean
// argument is the user's permission: it decides about sending, not about removing the file.
class PreviousCrash : public feedbacktest::FeedbackEnv {
 protected:
  std::string pending() const { return root_ + "/velomark-pending-crash.txt"; }
};

// The leading blank characters are deliberate: recognition must skip them, while the stack must
// still carry the text unchanged.
const char* const kCrashText =
    "\r\n \tVelomark - CRASH  2025-01-02 03:04:05  pid=7 tid=7\r\ncausa: SIGSEGV\nexe: velomark\n";

TEST_F(PreviousCrash, ARecognisedCrashIsReportedOnceAsNativeCrash) {
  testshell::spit(pending(), kCrashText);
  const velofeedback::PreviousCrash c = velofeedback::previous_launch_crash_report(root_ + "/", true);
  EXPECT_TRUE(c.found);
  EXPECT_TRUE(c.would_send);
  EXPECT_EQ(c.text, kCrashText);
  EXPECT_FALSE(fs::exists(pending()));
  velowin::JsonValue v;
  ASSERT_TRUE(velowin::json_parse(c.payload, &v, nullptr));
  EXPECT_EQ(velowin::json_find_member(v, "type")->text, "error");
  // The message takes the first line that is not blank, trimmed; the whole file goes into the
  // stack.
  EXPECT_EQ(velowin::json_find_member(v, "message")->text, "native crash: Velomark - CRASH  2025-01-02 03:04:05  pid=7 tid=7");
  EXPECT_EQ(velowin::json_find_member(v, "stack")->text, kCrashText);
  EXPECT_EQ(velowin::json_find_member(*velowin::json_find_member(v, "context"), "channel")->text, "native-crash");
  EXPECT_GT(c.report_id, 1.6e12);
  // The first call used a trailing slash and this one does not; it finds nothing because the file
  // was consumed.
  EXPECT_FALSE(velofeedback::previous_launch_crash_report(root_, true).found);
}

TEST_F(PreviousCrash, AFileOfAnotherOriginStays) {
  // The marker appears on a later line, which is not enough: the first text in the file has to be
  // the crash header.
  testshell::spit(pending(), "\n\nsomething else\nVelomark - CRASH\n");
  EXPECT_FALSE(velofeedback::previous_launch_crash_report(root_, true).found);
  EXPECT_TRUE(fs::exists(pending()));
  testshell::spit(pending(), "");
  EXPECT_FALSE(velofeedback::previous_launch_crash_report(root_, true).found);
}

TEST_F(PreviousCrash, WithDiagnosticsOffTheCrashIsForgottenAndTheReplaySaysSo) {
  const std::string replay = root_ + "/replay.json";
  testenv::ScopedEnv out("VELO_CRASH_REPLAY_OUT", replay);
  testshell::spit(pending(), kCrashText);
  // This sender is never started, so no worker runs during the test.
  velofeedback::Sender idle(root_ + "/outbox");
  const velofeedback::PreviousCrash c = velofeedback::take_previous_launch_crash(root_, false, idle);
  EXPECT_TRUE(c.found);
  EXPECT_FALSE(c.would_send);
  EXPECT_TRUE(c.payload.empty());
  // The file goes even without permission, so switching diagnostics on later cannot report this
  // old crash.
  EXPECT_FALSE(fs::exists(pending()));
  EXPECT_EQ(testshell::slurp(replay), "{\"wouldSend\":false,\"reason\":\"diagnostics are off\"}");

  testshell::spit(pending(), kCrashText);
  const velofeedback::PreviousCrash on = velofeedback::take_previous_launch_crash(root_, true, idle);
  // The same replay path now holds the payload itself, replacing the earlier refusal.
  EXPECT_EQ(testshell::slurp(replay), on.payload);
}

}  // namespace
