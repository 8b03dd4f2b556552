// The report sender against the mock service: spooling, the order of delivery, what a refusal
// or a busy service does to the outbox, what goes out on the wire, and the published outcomes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "feedback_env.h"
#include "mock_service.h"
#include "services/feedback/outbox.h"
#include "foundation/main_thread_queue.h"
#include "services/feedback/sender.h"

namespace {

namespace fs = std::filesystem;
using feedbacktest::MockService;
using velofeedback::SendResult;
using velofeedback::SendState;

// Drives the sender in two ways: run_pass called directly on a spooled outbox, and start with
// submit, where a worker delivers and a hook announces each outcome. Either way results are
// published under sequence numbers counted from 1 and fetched once with take_result. The mock's
// scripted answers decide whether a report stays in the outbox, is dropped or counts as sent. The
// endpoint variable has to be set before a pass or the worker runs.
class FeedbackSender : public feedbacktest::FeedbackEnv {
 protected:
  // Spools three reports (ids 1, 2, 3) straight into the outbox.
  void spool_three(const fs::path& dir) {
    // The time stamps lie one millisecond apart and n repeats the id, so the order of delivery can
    // be read from the requests.
    for (int i = 1; i <= 3; ++i)
      ASSERT_TRUE(velofeedback::outbox_write(dir, i, 1700000000000 + i, "{\"type\":\"feedback\",\"n\":" +
                                                                             std::to_string(i) + "}",
                                             "0000000" + std::to_string(i)));
  }
  // Every published result, in order.
  static std::vector<SendResult> results(velofeedback::Sender& s, unsigned upto) {
    std::vector<SendResult> out;
    for (unsigned seq = 1; seq <= upto; ++seq) {
      SendResult r;
      // Numbers without a result are skipped, so callers may ask for more than were published.
      // Taking also removes, so a second call would find nothing.
      if (s.take_result(seq, &r)) out.push_back(r);
    }
    return out;
  }
};

TEST_F(FeedbackSender, ABusyServiceKeepsEveryReportAndStopsThePass) {
  MockService mock("503");
  ASSERT_TRUE(mock.up());
  testenv::ScopedEnv endpoint("VELO_FEEDBACK_ENDPOINT", mock.url("/"));
  velofeedback::Sender s(velofeedback::outbox_dir());
  spool_three(s.outbox());
  // Preset to the opposite of what is expected, so the check fails if run_pass leaves it
  // untouched.
  bool retry = false;
  ASSERT_TRUE(s.run_pass(&retry));
  EXPECT_TRUE(retry);
  EXPECT_EQ(velofeedback::outbox_list(s.outbox()).size(), 3u);
  // One result for three reports: the pass ended at the first 503 instead of trying a busy service
  // twice more.
  const auto r = results(s, 10);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].report_id, 1);
  EXPECT_EQ(r[0].state, SendState::Queued);
  EXPECT_EQ(r[0].detail, "the server is busy (HTTP 503) \u2014 will retry");
  EXPECT_EQ(mock.requests().size(), 1u);
}

TEST_F(FeedbackSender, ARefusalRemovesOnlyItsReportAndTheRestGoOn) {
  // One answer per request, in order: the first report is refused with a JSON body, the next two
  // are accepted.
  MockService mock("400={\"error\":\"empty message\"},200,200");
  ASSERT_TRUE(mock.up());
  testenv::ScopedEnv endpoint("VELO_FEEDBACK_ENDPOINT", mock.url());
  ASSERT_TRUE(settings_write_sealed("VELOServiceKey", "0123456789abcdef0123456789abcdef"));
  velofeedback::Sender s(velofeedback::outbox_dir());
  spool_three(s.outbox());
  // The payload is an array where an object is needed. Such a file is removed without a request,
  // so it cannot block the reports behind it.
  testshell::spit((s.outbox() / "000000000000001-9-DAMAGED0.json").string(), "{\"payload\":[]}");
  bool retry = true;
  ASSERT_TRUE(s.run_pass(&retry));
  EXPECT_FALSE(retry);
  EXPECT_TRUE(velofeedback::outbox_list(s.outbox()).empty());
  const auto r = results(s, 10);
  ASSERT_EQ(r.size(), 3u);  // nothing for the damaged file, which is gone
  EXPECT_EQ(r[0].state, SendState::Failed);
  // The text after the dash comes from the "error" member of the service's answer.
  EXPECT_EQ(r[0].detail, "the server rejected the report (HTTP 400) \u2014 empty message");
  EXPECT_EQ(r[1].state, SendState::Sent);
  EXPECT_EQ(r[2].state, SendState::Sent);
  EXPECT_EQ(r[2].report_id, 3);

  // What reached the service: oldest first, the payload as JSON, the service's headers.
  const auto requests = mock.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(velowin::json_find_member(requests[size_t(i)], "path")->text, "/report");
    // n equal to i + 1 proves the order: report 1 went first although it was refused.
    EXPECT_EQ(velowin::json_find_member(*velowin::json_find_member(requests[size_t(i)], "json"), "n")->number, i + 1);
  }
  std::vector<std::string> names;
  for (const auto& [name, value] : MockService::headers_of(requests[0])) {
    // The device id is blanked because its value is not known here; the list still fails if the
    // header is missing.
    if (name.rfind("X-", 0) == 0 || name == "Content-Type") names.push_back(name + "=" + (name == "X-Device-Id" ? "" : value));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type=application/json",
                                             "X-Api-Key=0123456789abcdef0123456789abcdef", "X-Device-Id=",
                                             "X-Bundle=org.velomark.Velomark"}));
}

TEST_F(FeedbackSender, AReportThatCannotBeSpooledIsSaidSo) {
  // A plain file takes the place of the parent folder, so creating the outbox fails whatever
  // rights the test runs with.
  testshell::spit(root_ + "/not-a-folder", "x");
  // The worker tells each outcome once it is published (these outlive the sender); the minute
  // only turns a hang into a failure.
  std::mutex told_lock;
  std::condition_variable told;
  unsigned last = 0;
  velofeedback::Sender s(root_ + "/not-a-folder/outbox");
  testenv::ScopedEnv endpoint("VELO_FEEDBACK_ENDPOINT", std::string("http://127.0.0.1:9/"));
  s.set_state_hook([&](unsigned seq, SendState) {
    std::lock_guard<std::mutex> hold(told_lock);
    last = seq;
    told.notify_all();
  });
  ASSERT_TRUE(s.start());
  ASSERT_TRUE(s.submit(42, "{}"));
  {
    std::unique_lock<std::mutex> hold(told_lock);
    // The predicate also covers an outcome published before the wait begins, when the notification
    // has already passed.
    EXPECT_TRUE(told.wait_for(hold, std::chrono::seconds(60), [&] { return last >= 1; }));
  }
  SendResult r;
  ASSERT_TRUE(s.take_result(1, &r));
  EXPECT_EQ(r.report_id, 42);
  // The state is still Queued although nothing reached the disk; the detail text carries the
  // difference.
  EXPECT_EQ(r.state, SendState::Queued);
  EXPECT_EQ(r.detail, "could not be saved to disk");
}

TEST_F(FeedbackSender, StartsOnceAndNeverWhenSwitchedOff) {
  {
    testenv::ScopedEnv off("VELO_FEEDBACK_OFF", std::string("1"));
    velofeedback::Sender s(velofeedback::outbox_dir());
    EXPECT_FALSE(s.start());
    // Without a running worker submit refuses the report, both when switched off and before start.
    EXPECT_FALSE(s.submit(1, "{}"));
  }
  MockService mock("200");
  ASSERT_TRUE(mock.up());
  testenv::ScopedEnv endpoint("VELO_FEEDBACK_ENDPOINT", mock.url());
  velofeedback::Sender s(velofeedback::outbox_dir());
  EXPECT_FALSE(s.submit(1, "{}"));
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<unsigned, SendState>> seen;
  s.set_state_hook([&](unsigned seq, SendState state) {
    std::lock_guard<std::mutex> lock(m);
    seen.emplace_back(seq, state);
    cv.notify_all();
  });
  ASSERT_TRUE(s.start());
  // A second start reports success as well, so callers need not track whether the worker already
  // runs.
  ASSERT_TRUE(s.start());
  ASSERT_TRUE(s.submit(7, "{\"type\":\"feedback\"}"));
  std::unique_lock<std::mutex> lock(m);
  // Delivery happens on the worker, so the test waits for the first announced state, 20 seconds at
  // most.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return !seen.empty(); }));
  EXPECT_EQ(seen[0].second, SendState::Sent);
  SendResult r;
  ASSERT_TRUE(s.take_result(seen[0].first, &r));
  EXPECT_EQ(r.report_id, 7);
  // The result was taken above, so its number is now unknown; a null target is accepted here.
  EXPECT_FALSE(s.take_result(seen[0].first, nullptr));
}

TEST_F(FeedbackSender, KeepsTheNewest64Results) {
  velofeedback::Sender s(velofeedback::outbox_dir());
  // 65 results for 64 places: number 1 is pushed out, numbers 2 to 65 remain.
  for (int i = 1; i <= 65; ++i) s.publish(i, SendState::Sent, "");
  EXPECT_FALSE(s.take_result(1, nullptr));
  SendResult r;
  ASSERT_TRUE(s.take_result(2, &r));
  EXPECT_EQ(r.report_id, 2);
  ASSERT_TRUE(s.take_result(65, &r));
}

TEST_F(FeedbackSender, OutcomesReachTheInterfaceThreadThroughItsQueue) {
  std::vector<SendResult> delivered;
  velofeedback::route_outcomes_to_main_thread([&](const SendResult& r) { delivered.push_back(r); });
  // Uses the shared sender, since that is the one route_outcomes_to_main_thread is connected to.
  velofeedback::sender().publish(11, SendState::Failed, "the server rejected the report (HTTP 400)");
  EXPECT_TRUE(delivered.empty());  // nothing runs on the worker's side
  // The callback runs inside drain, on the thread that calls it, which is why the list was still
  // empty after publish.
  veloui::main_thread_queue().drain();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].report_id, 11);
  EXPECT_EQ(delivered[0].state, SendState::Failed);
  veloui::main_thread_queue().drain();
  EXPECT_EQ(delivered.size(), 1u);  // taken once
}

}  // namespace
