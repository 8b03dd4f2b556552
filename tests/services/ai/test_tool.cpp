// velotool ai against the mock providers and relay, as a new user would run it: every engine
// with two images, the retries and their waits, the error texts, the script console's fallback,
// the address rule (a self-signed certificate, an override that must never connect), keys that
// never leak, and the per-document history.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "ai_env.h"
#include "common/velotool_run.h"

namespace {

using AiToolRun = testshell::VelotoolRun;
using aitest::MockAi;
using velowin::JsonValue;

#ifdef AI_FIXTURES
std::string fixture(const char* name) { return std::string(AI_FIXTURES) + "/" + name; }
#endif

const char* kKeys[] = {"sk-ant-test-123", "sk-openai-456", "gm-789", "0123456789abcdef0123456789abcdef"};

class AiTool : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testshell::temp_dir("ai-tool");
    testshell::spit(root_ + "/claude.key", std::string(kKeys[0]) + "\n");
    testshell::spit(root_ + "/openai.key", std::string("  ") + kKeys[1]);
    testshell::spit(root_ + "/gemini.key", kKeys[2]);
    testshell::spit(root_ + "/service.key", kKeys[3]);
  }
  void TearDown() override { testshell::remove_dir(root_); }

  std::vector<std::string> env(const MockAi* mock) const {
    std::vector<std::string> e = {"HOME=" + root_, "XDG_CONFIG_HOME=" + root_ + "/config",
                                  "XDG_DATA_HOME=" + root_ + "/data"};
    if (mock) {
      for (const char* v : {"VELO_AI_ENDPOINT_CLAUDE=", "VELO_AI_ENDPOINT_OPENAI=", "VELO_AI_ENDPOINT_GEMINI=",
                            "VELO_FEEDBACK_ENDPOINT="})
        e.push_back(v + mock->url());
    }
    return e;
  }
  AiToolRun ai(const std::vector<std::string>& args, const std::vector<std::string>& environment,
               const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> a = {"ai"};
    a.insert(a.end(), args.begin(), args.end());
    AiToolRun r = testshell::run_velotool(a, environment, root_ + "/stderr", prefix);
    all_output_ += r.out + r.err;
    return r;
  }
  void configure(const std::string& provider, const std::vector<std::string>& environment) {
    AiToolRun f = testshell::run_velotool({"feedback", "config", "--service-key-file", root_ + "/service.key"},
                                       environment, root_ + "/stderr");
    ASSERT_TRUE(f.exited(0)) << f.out << f.err;
    AiToolRun p = ai({"profile", "--provider", provider, "--key", "claude=" + root_ + "/claude.key", "--key",
                      "openai=" + root_ + "/openai.key", "--key", "gemini=" + root_ + "/gemini.key"},
                     environment);
    ASSERT_TRUE(p.exited(0)) << p.out << p.err;
    device_id_ = MockAi::member_text(p.json, "device_id");
  }
  MockAi mock_for(const std::string& script, std::vector<std::string> extra = {}) {
    extra.insert(extra.end(), {"--script", script, "--service-key-file", root_ + "/service.key"});
    return MockAi(extra);
  }
  static std::vector<std::pair<std::string, std::string>> entries_of(const JsonValue& out) {
    std::vector<std::pair<std::string, std::string>> e;
    if (const JsonValue* list = velowin::json_find_member(out, "entries"))
      for (const JsonValue& x : list->items) e.emplace_back(MockAi::member_text(x, "role"), MockAi::member_text(x, "text"));
    return e;
  }
  static std::string last_text(const JsonValue& out) {
    const auto e = entries_of(out);
    return e.empty() ? "" : e.back().second;
  }
  static std::string last_role(const JsonValue& out) {
    const auto e = entries_of(out);
    return e.empty() ? "" : e.back().first;
  }
  // No key in anything the runs printed, the settings file or the history.
  void expect_no_key_anywhere() {
    std::string files = testshell::slurp(root_ + "/config/velomark/settings.json");
    std::error_code ec;
    if (std::filesystem::exists(root_ + "/data/velomark/aichats"))
      for (const auto& f : std::filesystem::directory_iterator(root_ + "/data/velomark/aichats", ec))
        files += testshell::slurp(f.path().string());
    for (const char* key : kKeys) {
      EXPECT_EQ(all_output_.find(key), std::string::npos) << key;
      EXPECT_EQ(files.find(key), std::string::npos) << key;
    }
  }

  std::string root_, device_id_, all_output_;
};

TEST_F(AiTool, EachEngineWithTwoImagesReachesItsProviderAndAnswers) {
#ifndef AI_FIXTURES
  GTEST_SKIP() << "Pillow is not installed";
#else
  struct Case {
    const char* provider;
    const char* route;
    const char* model;
    const char* request_id;
  } cases[] = {{"claude", "claude", "claude-opus-4-6", "req-mock-1"},
               {"openai", "openai", "gpt-5.2", "req-mock-1"},
               {"gemini", "gemini", "gemini-3-pro-preview", "req-mock-1"},
               {"native", "relay", "auto", "req-mock-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    MockAi mock = mock_for("ok");
    ASSERT_TRUE(mock.up());
    configure(c.provider, env(&mock));
    const AiToolRun r = ai({"send", "--prompt", "What is on these pictures?", "--image", fixture("wide.png"),
                            "--image", fixture("small.png")},
                           env(&mock));
    ASSERT_TRUE(r.exited(0)) << r.out << r.err;
    const std::vector<JsonValue> chats = mock.chats();
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(MockAi::member_text(chats[0], "route"), c.route);
    EXPECT_EQ(MockAi::problems(chats[0]), "[]");
    EXPECT_EQ(MockAi::member_text(chats[0], "model"), c.model);
    EXPECT_EQ(MockAi::member_text(chats[0], "user"), "User request: What is on these pictures?");
    const JsonValue* images = velowin::json_find_member(chats[0], "images");
    ASSERT_TRUE(images && images->items.size() == 2);
    EXPECT_EQ(velowin::json_dump(*images), "[[\"JPEG\",1024,512],[\"JPEG\",300,200]]");
    if (std::string(c.route) == "relay") {
      bool device = false;
      for (const JsonValue& h : velowin::json_find_member(chats[0], "headers")->items)
        device = device || (h.items[0].text == "X-Device-Id" && h.items[1].text == device_id_);
      EXPECT_TRUE(device);
    }
    EXPECT_EQ(last_role(r.json), "assistant");
    EXPECT_EQ(last_text(r.json), "Mock answer 1");
    const JsonValue* report = velowin::json_find_member(r.json, "report");
    ASSERT_TRUE(report);
    EXPECT_EQ(MockAi::member_text(*report, "engine"), c.provider);
    EXPECT_EQ(MockAi::member_text(*report, "model"), c.model);
    EXPECT_EQ(MockAi::member_text(*report, "request_id"), c.request_id);
    EXPECT_EQ(MockAi::member_text(*report, "result"), "Mock answer 1");
  }
  expect_no_key_anywhere();
#endif
}

TEST_F(AiTool, RetriesWaitThePolicysDelaysAndA404IsSentOnce) {
  MockAi mock = mock_for("503,503,ok");
  ASSERT_TRUE(mock.up());
  configure("native", env(&mock));
  const AiToolRun r = ai({"send", "--prompt", "Hello"}, env(&mock));
  ASSERT_TRUE(r.exited(0)) << r.out << r.err;
  const std::vector<JsonValue> chats = mock.chats();
  ASSERT_EQ(chats.size(), 3u);
  const double first = velowin::json_find_member(chats[1], "t")->number - velowin::json_find_member(chats[0], "t")->number;
  const double second = velowin::json_find_member(chats[2], "t")->number - velowin::json_find_member(chats[1], "t")->number;
  EXPECT_GE(first, 2.0);
  EXPECT_LT(first, 3.5);
  EXPECT_GE(second, 4.0);
  EXPECT_LT(second, 5.5);
  EXPECT_EQ(last_text(r.json), "Mock answer 3");
  int answers = 0;
  for (const auto& e : entries_of(r.json)) answers += e.first == "assistant" || e.first == "error";
  EXPECT_EQ(answers, 1);

  MockAi once = mock_for("404");
  ASSERT_TRUE(once.up());
  configure("openai", env(&once));
  const AiToolRun missing = ai({"send", "--prompt", "Hello"}, env(&once));
  EXPECT_EQ(once.chats().size(), 1u);
  EXPECT_EQ(last_role(missing.json), "error");
  EXPECT_EQ(last_text(missing.json), "AI (404): mock error 404");
  expect_no_key_anywhere();
}

TEST_F(AiTool, FailuresGiveTheirTexts) {
  struct Case {
    const char* provider;
    const char* script;
    std::size_t chats;
    std::string want;
  } cases[] = {
      {"claude", "401", 1, "AI (401): mock error 401"},
      {"claude", "max_tokens", 1,
       "Reply truncated: the model hit its output limit (max_tokens). Try a simpler request or a smaller document."},
      {"native", "daily_limit", 1, "Daily AI limit reached (20 calls/day). Try again tomorrow."},
      {"gemini", "retry=1", 3,
       "AI (429): slow down \u2014 temporary congestion upstream (already retried); try again in a moment"},
      {"native", "svg", 1, "Unrecognized model reply: <svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"4\" "
                           "height=\"4\"/></svg>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    MockAi mock = mock_for(c.script);
    ASSERT_TRUE(mock.up());
    configure(c.provider, env(&mock));
    const AiToolRun r = ai({"send", "--prompt", "Hello"}, env(&mock));
    EXPECT_TRUE(r.exited(0));
    EXPECT_EQ(mock.chats().size(), c.chats);
    EXPECT_EQ(last_role(r.json), "error");
    EXPECT_EQ(last_text(r.json), c.want);
  }
  // Nothing listens on port 1: three refused attempts, then the network sentence.
  std::vector<std::string> refused = env(nullptr);
  refused.push_back("VELO_AI_ENDPOINT_OPENAI=http://127.0.0.1:1");
  configure("openai", refused);
  const AiToolRun r = ai({"send", "--prompt", "Hello"}, refused);
  EXPECT_EQ(last_text(r.json).rfind("Network error: could not reach 127.0.0.1:1 \u2014 ", 0), 0u) << last_text(r.json);
  EXPECT_NE(last_text(r.json).find(". Check your internet connection, and any VPN, proxy or firewall that may block "
                                   "127.0.0.1:1, then try again."),
            std::string::npos);
  // A stopped request shows the stop, not its answer, and leaves the report without a result.
  MockAi mock = mock_for("ok");
  configure("native", env(&mock));
  const AiToolRun stopped = ai({"send", "--prompt", "Hello", "--stop"}, env(&mock));
  EXPECT_EQ(last_text(stopped.json), "Stopped by the user.");
  EXPECT_EQ(MockAi::member_text(*velowin::json_find_member(stopped.json, "report"), "result"), "");
  EXPECT_EQ(MockAi::member_text(*velowin::json_find_member(stopped.json, "report"), "prompt"), "Hello");
  expect_no_key_anywhere();
}

TEST_F(AiTool, ScriptConsoleFallsBackToThePlainRoute) {
  MockAi mock = mock_for("script", {"--no-script-route"});
  ASSERT_TRUE(mock.up());
  configure("native", env(&mock));
  const AiToolRun r = ai({"send", "--script", "--prompt", "A star script"}, env(&mock));
  ASSERT_TRUE(r.exited(0)) << r.out << r.err;
  const std::vector<JsonValue> chats = mock.chats();
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_EQ(MockAi::member_text(chats[0], "path"), "/ai/script");
  EXPECT_EQ(MockAi::member_text(chats[1], "path"), "/ai");
  EXPECT_EQ(MockAi::problems(chats[1]), "[]");
  EXPECT_EQ(MockAi::member_text(chats[1], "purpose"), "script");
  EXPECT_EQ(MockAi::member_text(chats[1], "user"), "Script request: A star script");
  const auto e = entries_of(r.json);
  ASSERT_GE(e.size(), 4u);
  EXPECT_EQ(e[e.size() - 3], (std::pair<std::string, std::string>("assistant", "Draws a star.")));
  EXPECT_EQ(e[e.size() - 2].first, "info");
  EXPECT_EQ(e[e.size() - 2].second.rfind("Star Maker.jsx \u2014 ", 0), 0u);
  const JsonValue* script = velowin::json_find_member(r.json, "script");
  ASSERT_TRUE(script);
  EXPECT_EQ(MockAi::member_text(*script, "name"), "Star Maker");
  EXPECT_EQ(e.back().second, MockAi::member_text(*script, "source"));
  EXPECT_EQ(MockAi::member_text(*script, "source").rfind("// Star Maker\n#target illustrator", 0), 0u);
}

TEST_F(AiTool, ASelfSignedCertificateGetsNoRequest) {
  if (!testshell::tool_exists("openssl")) GTEST_SKIP() << "openssl is not installed";
  const std::string cert = root_ + "/cert.pem", key = root_ + "/key.pem";
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                          "subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  MockAi mock = mock_for("ok", {"--tls", cert, key});
  ASSERT_TRUE(mock.up());
  std::vector<std::string> e = env(nullptr);
  e.push_back("VELO_FEEDBACK_ENDPOINT=" + mock.url("https"));
  e.push_back("VELO_AI_ENDPOINT_CLAUDE=" + mock.url("https"));
  for (const char* provider : {"native"}) {
    configure(provider, e);
    const AiToolRun r = ai({"send", "--prompt", "Hello"}, e);
    EXPECT_EQ(last_role(r.json), "error") << provider;
    EXPECT_EQ(last_text(r.json).rfind("Network error: could not reach 127.0.0.1:", 0), 0u) << last_text(r.json);
  }
  EXPECT_TRUE(mock.requests().empty());
  const AiToolRun test = ai({"key-test", "--provider", "claude", "--key-file", root_ + "/claude.key"}, e);
  EXPECT_EQ(velowin::json_find_member(test.json, "valid")->boolean, false);
  EXPECT_TRUE(mock.requests().empty());
}

TEST_F(AiTool, AnOverrideToAnotherHostNeverConnects) {
  if (!testshell::tool_exists("strace")) GTEST_SKIP() << "strace is not installed";
  std::vector<std::string> e = env(nullptr);
  e.push_back("VELO_AI_ENDPOINT_CLAUDE=http://192.0.2.1:80");
  // The built-in host is reached only through a proxy on loopback that refuses: no name lookup,
  // no traffic off this machine.
  e.push_back("ALL_PROXY=http://127.0.0.1:1");
  e.push_back("HTTPS_PROXY=http://127.0.0.1:1");
  e.push_back("https_proxy=http://127.0.0.1:1");
  configure("claude", e);
  const std::string trace = root_ + "/trace";
  const AiToolRun r = ai({"send", "--prompt", "Hello"}, e, {"/usr/bin/strace", "-f", "-qq", "-e", "trace=connect", "-o", trace});
  EXPECT_EQ(last_role(r.json), "error");
  const std::string connects = testshell::slurp(trace);
  EXPECT_EQ(connects.find("192.0.2.1"), std::string::npos) << connects;
  EXPECT_NE(connects.find("127.0.0.1"), std::string::npos) << connects;
  EXPECT_NE(r.err.find("VELO_AI_ENDPOINT_CLAUDE ignored"), std::string::npos) << r.err;
  // Plain http to another host is refused before any connection, for the relay too.
  std::vector<std::string> relay = env(nullptr);
  relay.push_back("VELO_FEEDBACK_ENDPOINT=http://192.0.2.1");
  configure("native", relay);
  const AiToolRun n = ai({"send", "--prompt", "Hello"}, relay, {"/usr/bin/strace", "-f", "-qq", "-e", "trace=connect", "-o", trace});
  EXPECT_NE(last_text(n.json).find("the endpoint is misconfigured"), std::string::npos);
  EXPECT_EQ(testshell::slurp(trace).find("192.0.2.1"), std::string::npos);
  expect_no_key_anywhere();
}

TEST_F(AiTool, HistoryIsPrivateNamedByThePathsDigestAndComesBack) {
  MockAi mock = mock_for("ok,text");
  ASSERT_TRUE(mock.up());
  configure("native", env(&mock));
  const std::string document = root_ + "/Brochure été.pdf";
  const AiToolRun first = ai({"send", "--document", document, "--prompt", "First question"}, env(&mock));
  ASSERT_TRUE(first.exited(0));
  testshell::spit(root_ + "/path", document);
  ASSERT_EQ(std::system(("sha256sum < '" + root_ + "/path' | cut -c1-64 > '" + root_ + "/digest'").c_str()), 0);
  const std::string digest = testshell::slurp(root_ + "/digest");
  ASSERT_EQ(digest.size(), 65u);
  const std::string folder = root_ + "/data/velomark/aichats", file = folder + "/" + digest.substr(0, 64) + ".json";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const AiToolRun second = ai({"send", "--document", document, "--prompt", "Second question"}, env(&mock));
  const auto e = entries_of(second.json);
  std::vector<std::string> stored;
  for (const auto& [role, text] : e)
    if (role != "info") stored.push_back(role + ":" + text);
  EXPECT_EQ(stored, (std::vector<std::string>{"user:First question", "assistant:Mock answer 1", "user:Second question",
                                              "assistant:Use Edit > Find to search the document."}));
  EXPECT_EQ(testshell::slurp(file),
            "[{\"role\":\"user\",\"text\":\"First question\"},{\"role\":\"assistant\",\"text\":\"Mock answer 1\"},"
            "{\"role\":\"user\",\"text\":\"Second question\"},{\"role\":\"assistant\",\"text\":\"Use Edit > Find to "
            "search the document.\"}]");
  expect_no_key_anywhere();
}

TEST_F(AiTool, KeyTestModelStepProfileAndArguments) {
  MockAi mock = mock_for("ok");
  ASSERT_TRUE(mock.up());
  configure("gemini", env(&mock));
  AiToolRun t = ai({"key-test", "--provider", "openai", "--key-file", root_ + "/openai.key"}, env(&mock));
  EXPECT_EQ(velowin::json_dump(t.json), "{\"valid\":true,\"message\":\"Key valid.\"}");
  testshell::spit(root_ + "/bad.key", "nope");
  t = ai({"key-test", "--provider", "openai", "--key-file", root_ + "/bad.key"}, env(&mock));
  EXPECT_EQ(velowin::json_dump(t.json), "{\"valid\":false,\"message\":\"invalid key\"}");
  AiToolRun m = ai({"models", "--provider", "gemini"}, env(&mock));
  EXPECT_EQ(velowin::json_dump(m.json),
            "{\"model\":\"gemini-3-pro-preview\",\"resolved\":\"gemini-3-pro-preview\",\"fresh\":false}");
  m = ai({"models", "--provider", "gemini"}, env(&mock));
  EXPECT_EQ(velowin::json_dump(m.json),
            "{\"model\":\"gemini-3-pro-preview\",\"resolved\":\"gemini-3-pro-preview\",\"fresh\":true}");
  testshell::spit(root_ + "/base.txt", "Answer in haiku.");
  const AiToolRun p = ai({"profile", "--system-prompt", "off", "--base-prompt-file", root_ + "/base.txt", "--key",
                          "openai=" + root_ + "/empty.key"},
                         env(&mock));
  EXPECT_FALSE(p.exited(0));  // the key file is missing
  testshell::spit(root_ + "/empty.key", "  \n");
  const AiToolRun q = ai({"profile", "--system-prompt", "off", "--base-prompt-file", root_ + "/base.txt", "--key",
                          "openai=" + root_ + "/empty.key"},
                         env(&mock));
  ASSERT_TRUE(q.exited(0));
  EXPECT_EQ(velowin::json_dump(*velowin::json_find_member(q.json, "keys")), "{\"claude\":true,\"openai\":false,\"gemini\":true}");
  EXPECT_FALSE(velowin::json_find_member(q.json, "use_system_prompt")->boolean);
  EXPECT_EQ(MockAi::member_text(q.json, "base_prompt"), "Answer in haiku.");
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"profile", "--provider", "Claude"}, {"send"}, {"send", "--prompt", "a", "--prompt-file", "b"},
           {"key-test", "--provider", "native", "--key-file", "x"}, {"models"}, {"frobnicate"},
           {"profile", "--key", "native=x"}})
    EXPECT_TRUE(ai(bad, env(&mock)).exited(2)) << bad[0];
  const AiToolRun blank = ai({"send", "--prompt", "   "}, env(&mock));
  EXPECT_TRUE(blank.exited(1));
  EXPECT_FALSE(velowin::json_find_member(blank.json, "sent")->boolean);
  expect_no_key_anywhere();
}

}  // namespace
