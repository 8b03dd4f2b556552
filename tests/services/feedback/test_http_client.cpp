// The HTTP client against the mock service on 127.0.0.1: what goes out, what comes back, the
// addresses it refuses, the switch, downloads and time-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "feedback_env.h"
#include "mock_service.h"
#include "services/feedback/http_client.h"

namespace {

using feedbacktest::MockService;
using velofeedback::HeaderList;

// The environment's root_ directory takes the downloaded files.
class HttpClient : public feedbacktest::FeedbackEnv {};

TEST_F(HttpClient, RefusesEveryAddressButHttpsAndLoopbackHttp) {
  struct Case {
    // Any host may be reached over https, but plain http only on this machine, by IPv4, IPv6 or
    // name, with or without a port.
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://feedback.example/report", true},
      {"http://127.0.0.1:8/report", true},
      {"http://localhost/x", true},
      {"http://[::1]:9/x", true},
      {"http://feedback.example/report", false},
      {"http://127.0.0.1@feedback.example/", false},  // the host is after the "@"
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"127.0.0.1:8/report", false},  // no scheme
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velofeedback::endpoint_allowed(c.url), c.allowed) << c.url;
    if (!c.allowed) {
      // A refused address is also requested, to show that the request itself makes the check and
      // callers need not ask endpoint_allowed first. The allowed ones are not requested, since
      // that could reach out to the network.
      const velofeedback::HttpResult r = velofeedback::http_get(c.url, 1000);
      EXPECT_TRUE(r.failed) << c.url;
      EXPECT_EQ(r.error, "the endpoint is misconfigured") << c.url;
    }
  }
}

TEST_F(HttpClient, PostsTheBodyWithItsHeadersInOrder) {
  MockService mock("200={\"ok\":true}");
  ASSERT_TRUE(mock.up());
  // The pair with an empty name must not make the request fail, whereas a name with a space in it
  // does, as the next test shows.
  const HeaderList headers = {{"X-Api-Key", "k1"}, {"", "skipped"}, {"X-Bundle", "org.test"}};
  const velofeedback::HttpResult r =
      velofeedback::http_request(mock.url("/report"), "POST", "{\"a\":1}", headers, 5000);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"ok\":true}");
  const auto requests = mock.requests();
  // Asserted, since the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(velowin::json_find_member(requests[0], "method")->text, "POST");
  EXPECT_EQ(velowin::json_find_member(requests[0], "path")->text, "/report");
  // The mock hands back the body already parsed, so this shows that it arrived as valid JSON.
  EXPECT_EQ(velowin::json_find_member(requests[0], "json")->members[0].first, "a");
  std::vector<std::string> names;
  std::string agent, type;
  for (const auto& [name, value] : MockService::headers_of(requests[0])) {
    names.push_back(name);
    if (name == "User-Agent") agent = value;
    if (name == "Content-Type") type = value;
    // With an Expect header a client may hold the body back until an interim answer comes, which
    // would delay each report.
    EXPECT_NE(name, "Expect");
  }
  EXPECT_EQ(agent, "Velomark/26.14");
  EXPECT_EQ(type, "application/json");
  const auto key = std::find(names.begin(), names.end(), "X-Api-Key");
  const auto bundle = std::find(names.begin(), names.end(), "X-Bundle");
  ASSERT_NE(key, names.end());
  // Iterators into a vector compare by position, so this checks that the key went out ahead of the
  // bundle, as in the list passed in.
  EXPECT_LT(key, bundle);
}

TEST_F(HttpClient, RefusesAHeaderThatWouldEndEarly) {
  MockService mock("200");
  ASSERT_TRUE(mock.up());
  // A line break in a value would end the header and let the rest pass as a header of its own. The
  // last value is built with its length, 3, because the constructor without one would stop at the
  // zero byte and leave a harmless "k".
  for (const std::string& value : {std::string("k\r\nX-Injected: 1"), std::string("k\nX"), std::string("k\0x", 3)}) {
    const velofeedback::HttpResult r =
        velofeedback::http_request(mock.url("/report"), "POST", "{}", {{"X-Api-Key", value}}, 5000);
    EXPECT_TRUE(r.failed);
  }
  EXPECT_TRUE(velofeedback::http_request(mock.url(), "POST", "{}", {{"Bad Name", "v"}}, 5000).failed);
  // The refusal comes before anything is sent, not as an error from the service.
  EXPECT_TRUE(mock.requests().empty());
}

TEST_F(HttpClient, TheSwitchStopsEveryRequestAndOnlyOneMeansOff) {
  MockService mock("200");
  ASSERT_TRUE(mock.up());
  // Only the exact text "1" switches the transport off: "11" starts with it and "yes" sounds like
  // it, yet both leave requests running. Each value is tried with a real request as well as with
  // the query.
  for (const char* value : {"0", "11", "", "yes"}) {
    testenv::ScopedEnv off("VELO_FEEDBACK_OFF", std::string(value));
    EXPECT_FALSE(velofeedback::transport_switched_off()) << value;
    EXPECT_FALSE(velofeedback::http_get(mock.url(), 5000).failed) << value;
  }
  testenv::ScopedEnv off("VELO_FEEDBACK_OFF", std::string("1"));
  std::string why;
  EXPECT_FALSE(velofeedback::transport_enabled(&why));
  EXPECT_EQ(why, "VELO_FEEDBACK_OFF=1");
  // The loop above has already reached the mock, so the check at the end compares with this count
  // and not with zero.
  const auto before = mock.requests().size();
  const velofeedback::HttpResult r = velofeedback::http_get(mock.url(), 5000);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "feedback transport is off (VELO_FEEDBACK_OFF=1)");
  // Downloads obey the same switch and report it as a network error, not as an answer from the
  // server.
  const auto d = velofeedback::http_download(mock.url(), root_ + "/file", 5000);
  EXPECT_TRUE(d.network_error);
  EXPECT_EQ(mock.requests().size(), before);
}

TEST_F(HttpClient, ReadsStatusRetryAfterAndKeepsTheBodyBounded) {
  // The entries answer the three requests below in this order. The last body is 64 x 1024 x 1024 +
  // 1 bytes, one more than 64 MiB.
  MockService mock("retry=120,404body=gone,bytes=67108865");
  ASSERT_TRUE(mock.up());
  velofeedback::HttpResult r = velofeedback::http_get(mock.url(), 5000);
  EXPECT_EQ(r.status, 503);
  // The header's value is passed on as text, not turned into a number.
  EXPECT_EQ(r.retry_after, "120");
  r = velofeedback::http_get(mock.url(), 5000);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "gone");
  // Given more time than the others because a large body has to travel before the size can stop
  // it; a time-out would give a different error.
  r = velofeedback::http_get(mock.url(), 20000);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "the response is too large");
  // What had arrived by then is not handed out as if it were the answer.
  EXPECT_TRUE(r.body.empty());
}

TEST_F(HttpClient, AStalledAnswerTimesOut) {
  // The mock holds the request for a minute: only a client that gave up on its own finds it still held.
  MockService mock("stall=60");
  ASSERT_TRUE(mock.up());
  // 300 ms against a stall of a minute leaves a wide margin, so a slow machine does not change the
  // outcome.
  const velofeedback::HttpResult r = velofeedback::http_request(mock.url(), "POST", "{}", {}, 300);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "the operation timed out");
  EXPECT_EQ(mock.stalls_over(), 0u);  // the client's time-out ended it, not the peer's close
  EXPECT_EQ(mock.requests().size(), 1u);  // sent, and waited on
}

TEST_F(HttpClient, AnAbortFlagEndsTheExchangeInFlightOrBeforeItStarts) {
  MockService mock("stall=60");
  ASSERT_TRUE(mock.up());
  // Written by the stopper thread while the exchange polls or reads it on this one, hence atomic.
  std::atomic<bool> abort{false};
  std::thread stopper([&] {
    // In flight: the mock has read the request (it records it before it stalls), or a minute
    // has gone, which only turns a hang into a failure.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (mock.requests().empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    abort = true;
  });
  const velofeedback::HttpResult r =
      velofeedback::http_exchange(mock.url(), "POST", "{}", {}, 60000, {}, nullptr, nullptr, &abort);
  // Joined before any check that could leave the test: the thread uses mock and abort by
  // reference, and destroying a thread that is still joinable ends the process.
  stopper.join();
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "the request was cancelled");
  // No answer was received, so there is no status to report.
  EXPECT_EQ(r.status, 0);
  // Ended by the flag while the mock still held the request, not noticed once the peer closed.
  EXPECT_EQ(mock.stalls_over(), 0u);
  // Already set: nothing is sent at all.
  const std::size_t seen = mock.requests().size();
  const velofeedback::HttpResult again =
      velofeedback::http_exchange(mock.url(), "POST", "{}", {}, 60000, {}, nullptr, nullptr, &abort);
  EXPECT_TRUE(again.failed);
  EXPECT_EQ(again.error, "the request was cancelled");
  EXPECT_EQ(mock.requests().size(), seen);
  // A flag that stays false changes nothing.
  MockService ok("200");
  // A second mock is needed because the first one is scripted to stall.
  ASSERT_TRUE(ok.up());
  std::atomic<bool> never{false};
  EXPECT_EQ(velofeedback::http_exchange(ok.url(), "GET", "", {}, 5000, {}, nullptr, nullptr, &never).status, 200);
}

TEST_F(HttpClient, NeverFollowsARedirectToPlainHttp) {
  MockService mock("redirect=http://127.0.0.1:1/elsewhere");
  ASSERT_TRUE(mock.up());
  // The target is a loopback address, which the address rule for plain http lets through, so that
  // rule alone would not stop the client from following it. The 302 itself must come back, as an
  // answer and not as a failure.
  const velofeedback::HttpResult r = velofeedback::http_get(mock.url("/feed"), 5000);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(mock.requests().size(), 1u);
}

TEST_F(HttpClient, DownloadsDecideByStatusLengthAndProgress) {
  struct Case {
    const char* script;
    bool ok;
    bool cancel_at_first;
    const char* error;
    // Bytes expected in the file. "short" breaks off at half of its 300000, so 150000 remain. The
    // eight bytes of the 404 body are written too, although the download counts as failed. For the
    // cancelled case this field is not used.
    std::uint64_t bytes;
  } cases[] = {
      {"bytes=300000", true, false, "", 300000},
      {"chunked=300000", true, false, "", 300000},  // no length announced: whatever arrived
      {"short=300000", false, false, "the download stopped early", 150000},
      {"404body=not here", false, false, "HTTP 404", 8},
      {"bytes=300000", false, true, "cancelled", 0},
  };
  std::string script;
  // One mock serves all cases, so the scripts are joined in the order in which the loop below asks
  // for them.
  for (const Case& c : cases) script += (script.empty() ? "" : ",") + std::string(c.script);
  MockService mock(script);
  ASSERT_TRUE(mock.up());
  for (const Case& c : cases) {
    // The same path is used each time, so the size check also shows that a new download replaces
    // the old file: 150000 bytes after 300000, not a longer mixture.
    const std::string path = root_ + "/download.bin";
    std::uint64_t first_piece = 0, announced = 0;
    const velofeedback::DownloadResult d =
        velofeedback::http_download(mock.url("/pkg"), path, 5000, [&](std::uint64_t done, std::uint64_t total) {
          // Zero stands for "no piece seen yet". The first size is recorded because the size of a
          // piece is not fixed, and a cancelled download must keep exactly what it had when the
          // callback returned false.
          if (first_piece == 0) first_piece = done;
          announced = total;
          return !c.cancel_at_first;
        });
    EXPECT_EQ(d.ok, c.ok) << c.script;
    EXPECT_EQ(d.error, c.error) << c.script;
    EXPECT_EQ(d.cancelled, c.cancel_at_first) << c.script;
    const std::uint64_t expected = c.cancel_at_first ? first_piece : c.bytes;
    EXPECT_EQ(d.bytes, expected) << c.script;
    EXPECT_EQ(std::filesystem::file_size(path), expected) << c.script;
    // The total is checked only where the server announces a length. The last case has the same
    // script but is cancelled, so c.ok keeps it out.
    if (c.ok && std::string(c.script) == "bytes=300000") {
      EXPECT_EQ(announced, 300000u);
    }
    // Readable and writable by the owner only, whether the download succeeded or not.
    EXPECT_EQ(testshell::mode_of(path), 0600u);
  }
  // The parent directories do not exist, so the file cannot be opened, and the error must name
  // that cause and not the network.
  const velofeedback::DownloadResult d = velofeedback::http_download("https://x.example/", root_ + "/no/such/dir", 1000);
  EXPECT_EQ(d.error, "the download file could not be created");
}

TEST_F(HttpClient, ReportAddressAndHeaders) {
  // However many slashes end the base, exactly one stands before "report".
  for (const char* base : {"https://svc.example", "https://svc.example/", "https://svc.example//"}) {
    testenv::ScopedEnv endpoint("VELO_FEEDBACK_ENDPOINT", std::string(base));
    EXPECT_EQ(velofeedback::report_url(), "https://svc.example/report") << base;
  }
  // With an empty key the X-Api-Key header is left out altogether, not sent without a value.
  HeaderList h = velofeedback::report_headers("");
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].first, "X-Device-Id");
  EXPECT_EQ(h[0].second.size(), 36u);
  EXPECT_EQ(h[1].first, "X-Bundle");
  h = velofeedback::report_headers("0123456789abcdef0123456789abcdef");
  // The key goes first and moves the device id from index 0 to index 1, which is why the
  // comparison below uses h[1].
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].first, "X-Api-Key");
  // The device id is made once and kept.
  EXPECT_EQ(velofeedback::report_headers("")[0].second, h[1].second);
  // No key is built in.
  EXPECT_EQ(velofeedback::service_key(), "");
}

}  // namespace
