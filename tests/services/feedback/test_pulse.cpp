// The usage ping: its gates in order, the anonymous id, the event, and one request to the mock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "feedback_env.h"
#include "mock_service.h"
#include "services/feedback/pulse.h"

// Checks the usage ping from its gates to the request on the wire. pulse_collect_gates gathers
// facts from configuration, arguments and environment, and pulse_skip_reason turns them into the
// first reason not to send. pulse_app_open combines this with the stored settings; the outcome can
// be read after pulse_join. The id, JSON and request helpers are also tested alone, with callbacks
// in place of storage and a mock service in place of the real one.
extern char** environ;

namespace {

class Pulse : public feedbacktest::FeedbackEnv {
 protected:
  // Clears every VELO_ variable of this process for the test (they would skip the ping).
  void clear_velo_environment() {
    std::vector<std::string> names;
    // Names are collected first and cleared afterwards, because unsetting a variable changes the
    // very array this loop walks.
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      // The comparison ignores case, matching the gate, which also stops on a name like
      // velo_lower.
      if (strncasecmp(entry.c_str(), "VELO_", 5) == 0) names.push_back(entry.substr(0, entry.find('=')));
    }
    // strdup gives each name storage that outlasts the local vector, since the guards in kept_
    // live on after this method returns.
    for (const std::string& n : names) kept_.push_back(std::make_unique<testenv::ScopedEnv>(strdup(n.c_str()), std::nullopt));
  }
  void configure(const std::string& endpoint) {
    // Endpoint, app id and key together make the ping configured. The opt-in is left alone so a
    // test can check its default.
    ASSERT_TRUE(settings_write_string("VELOPulseEndpoint", endpoint));
    ASSERT_TRUE(settings_write_string("VELOPulseAppId", "app-1"));
    ASSERT_TRUE(settings_write_sealed("VELOPulseKey", "pulse-secret"));
  }
  std::vector<std::unique_ptr<testenv::ScopedEnv>> kept_;
};

TEST_F(Pulse, GatesInOrder) {
  pulse::Config configured;
  configured.endpoint = "https://p.example/e";
  configured.app_id = "a";
  configured.api_key = "k";
  // An empty reason means the ping may go. For VELO_FEEDBACK_OFF the presence counts, not the
  // value, so "=0" still blocks; VELOX=1 passes because the prefix includes the underscore, and an
  // entry with an empty name is harmless.
  struct Case {
    bool configured;
    std::vector<const char*> argv;
    std::vector<const char*> env;
    const char* reason;
  } cases[] = {
      {false, {"velomark"}, {}, "pulse is not configured in this build"},
      {true, {"velomark"}, {}, ""},
      {true, {"--mcp-stdio"}, {}, ""},  // the program name does not count
      {true, {"velomark", "--mcp-stdio"}, {}, "--mcp-stdio (not a user session)"},
      {true, {"velomark", "--mcp-http", "8722"}, {}, "--mcp-http (not a user session)"},
      {true, {"velomark"}, {"VELO_PULSE_OUT=/tmp/x"}, "VELO_PULSE_OUT is set (headless gate)"},
      {true, {"velomark"}, {"velo_lower=1"}, "velo_lower is set (headless gate)"},
      {true, {"velomark"}, {"VELO_A=1", "VELO_QUIT_AFTER_MS=5"}, "VELO_QUIT_AFTER_MS is set (headless gate)"},
      {true, {"velomark"}, {"VELO_FEEDBACK_OFF=0"}, "VELO_FEEDBACK_OFF is set (no network)"},
      {true, {"velomark"}, {"=C:=C:\\", "VELOX=1", "HOME=/h"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<char*> env;
    for (const char* e : c.env) env.push_back(const_cast<char*>(e));
    // The environment has no count, so the gate reads up to this null entry.
    env.push_back(nullptr);
    const pulse::Gates g = pulse_collect_gates(c.configured ? configured : pulse::Config{}, int(c.argv.size()),
                                               c.argv.data(), env.data());
    // Starts with a filler so that an empty result proves the function cleared the text itself.
    std::string reason = "x";
    EXPECT_EQ(pulse_skip_reason(g, &reason), *c.reason != '\0') << c.reason;
    EXPECT_EQ(reason, c.reason);
  }
  // Two gates are closed at once; the user's own choice must be named before --mcp-stdio.
  pulse::Gates off;
  off.configured = true;
  off.opted_out = true;
  off.mcp_stdio = true;
  std::string reason;
  pulse_skip_reason(off, &reason);
  EXPECT_EQ(reason, "the anonymous usage ping is switched off in Options \u25B8 General");
}

TEST_F(Pulse, AnonymousIdIsAWellFormedLowerCaseUuidOrNothing) {
  const std::string good = "0f1e2d3c-4b5a-4978-a1b2-c3d4e5f60718";
  std::string stored;
  const auto store = [&](const std::string& v) {
    stored = v;
    return true;
  };
  // A valid stored id is returned as it is and the store callback is not called, so the id stays
  // stable between launches.
  EXPECT_EQ(pulse_user_id([&] { return good; }, store), good);
  EXPECT_TRUE(stored.empty());
  // The rejected ids are, in turn, upper case, one character short, of version 3 instead of 4, and
  // with a variant digit "c" outside 8, 9, a and b. For each one a new id is made and stored.
  for (const std::string& bad : {std::string("0F1E2D3C-4B5A-4978-A1B2-C3D4E5F60718"), good.substr(1),
                                 std::string("0f1e2d3c-4b5a-3978-a1b2-c3d4e5f60718"),
                                 std::string("0f1e2d3c-4b5a-4978-c1b2-c3d4e5f60718")}) {
    const std::string id = pulse_user_id([&] { return bad; }, store);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    EXPECT_EQ(stored, id);
  }
  // With no reader and a store that fails there is no id at all, rather than one that would change
  // at each launch.
  EXPECT_EQ(pulse_user_id({}, [](const std::string&) { return false; }), "");
}

TEST_F(Pulse, TheEvent) {
  pulse::Config c;
  c.app_id = "a\"b";
  c.version = "26.14 (17)";
  c.build_type = "direct";
  c.os = "Linux 6.1.0 x64";
  // A negative time is clamped to the epoch, and the quote in the app id must arrive escaped.
  EXPECT_EQ(pulse_build_json(c, "id", -5),
            "{\"event\":\"app_open\",\"app_id\":\"a\\\"b\",\"user_id\":\"id\",\"version\":\"26.14 (17)\","
            "\"build_type\":\"direct\",\"os\":\"Linux 6.1.0 x64\",\"arch\":\"x64\",\"ts\":\"1970-01-01T00:00:00Z\"}");
  EXPECT_EQ(pulse_json_escape(std::string("\x01\t\xC3\xA9", 4)), "\\u0001\\t\xC3\xA9");
}

TEST_F(Pulse, OffByDefaultThenSentOnceWhenSwitchedOn) {
  // Needed first: any VELO_ variable left in the environment would close a gate and hide the
  // reasons checked below.
  clear_velo_environment();
  const char* argv[] = {"velomark"};
  EXPECT_EQ(velowin::pulse_app_open(1, argv), "pulse is not configured in this build");
  EXPECT_EQ(pulse_last_record(), "{\"sent\":false,\"reason\":\"pulse is not configured in this build\",\"payload\":null}");

  feedbacktest::MockService mock("204");
  ASSERT_TRUE(mock.up());
  configure(mock.url("/e"));
  EXPECT_EQ(velowin::pulse_app_open(1, argv), "the anonymous usage ping is switched off in Options \u25B8 General");
  EXPECT_EQ(settings_read_string("VELOPulseUserId", "none"), "none");  // no id made while off

  ASSERT_TRUE(settings_write_bool("VELOPulseOptIn", true));
  // An empty answer means no gate stopped the ping; it says nothing yet about delivery.
  EXPECT_EQ(velowin::pulse_app_open(1, argv), "");
  // The result is read after this join, since the request may still be under way before it.
  pulse_join();
  ASSERT_TRUE(pulse_last_result());
  EXPECT_TRUE(pulse_last_result()->ok);
  EXPECT_EQ(pulse_last_result()->status, 204);
  const std::string id = settings_read_string("VELOPulseUserId", "");
  // 32 hex digits and 4 hyphens.
  EXPECT_EQ(id.size(), 36u);
  const auto requests = mock.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(velowin::json_find_member(*velowin::json_find_member(requests[0], "json"), "user_id")->text, id);
  std::string agent, key;
  for (const auto& [name, value] : feedbacktest::MockService::headers_of(requests[0])) {
    if (name == "User-Agent") agent = value;
    if (name == "X-Api-Key") key = value;
  }
  EXPECT_EQ(agent, "Velomark-pulse/26.14 (17)");
  EXPECT_EQ(key, "pulse-secret");
  // The key travels in a request header, but the record kept for inspection must not contain it.
  EXPECT_EQ(pulse_last_record().find("pulse-secret"), std::string::npos);
}

TEST_F(Pulse, RequestOutcomes) {
  feedbacktest::MockService mock("500");
  ASSERT_TRUE(mock.up());
  pulse::Result r = send_pulse(mock.url(), "{}", "k", "ua");
  EXPECT_FALSE(r.ok);
  // The service did answer, so an HTTP 500 is a failure but not a network error.
  EXPECT_FALSE(r.network_error);
  EXPECT_EQ(r.error, "HTTP 500");
  r = send_pulse("http://pulse.example/e", "{}", "k", "ua");
  // A refused endpoint counts as a network error with its own text, distinct from an HTTP status.
  EXPECT_TRUE(r.network_error);
  EXPECT_EQ(r.error, "the pulse endpoint is misconfigured");
  EXPECT_EQ(mock.requests().size(), 1u);
}

}  // namespace
