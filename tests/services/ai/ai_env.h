// A private settings and data folder for one test, and the mock providers on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/mock_process.h"
#include "common/scoped_env.h"
#include "common/shell.h"
#include "foundation/json.h"
#include "foundation/settings.h"

namespace aitest {

inline const char* kKeysJson = R"({"claude":"sk-ant-test-123","openai":"sk-openai-456","gemini":"gm-789"})";

inline bool have_pillow() { return std::system("/usr/bin/python3 -c 'import PIL' > /dev/null 2>&1") == 0; }

class AiEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testshell::temp_dir("ai-env");
    settings_set_config_home_for_testing(root_ + "/config");
    for (const char* name : {"VELO_FEEDBACK_OFF", "VELO_FEEDBACK_ENDPOINT", "VELO_AI_ENDPOINT_CLAUDE",
                             "VELO_AI_ENDPOINT_OPENAI", "VELO_AI_ENDPOINT_GEMINI"})
      env_.push_back(std::make_unique<testenv::ScopedEnv>(name, std::nullopt));
    env_.push_back(std::make_unique<testenv::ScopedEnv>("XDG_DATA_HOME", root_ + "/data"));
  }
  void TearDown() override {
    env_.clear();
    settings_set_config_home_for_testing({});
    testshell::remove_dir(root_);
  }
  void set_env(const char* name, const std::string& value) {
    env_.push_back(std::make_unique<testenv::ScopedEnv>(name, value));
  }
  std::string root_;

 private:
  std::vector<std::unique_ptr<testenv::ScopedEnv>> env_;
};

class MockAi {
 public:
  // `extra`: more arguments of mock_ai.py (--script S, --tls CERT KEY, --no-script-route ...).
  explicit MockAi(std::vector<std::string> extra = {}) : dir_(testshell::temp_dir("ai-mock")), log_(dir_ + "/log.jsonl") {
    testshell::spit(dir_ + "/keys.json", kKeysJson);
    std::vector<std::string> args = {std::string(VELO_SOURCE_DIR) + "/tests/ai/mock_ai.py", "--port-file", dir_ + "/port",
                                     "--log", log_, "--keys-file", dir_ + "/keys.json"};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<testshell::MockProcess>(std::move(args), dir_ + "/port");
  }
  ~MockAi() {
    process_.reset();
    testshell::remove_dir(dir_);
  }
  MockAi(const MockAi&) = delete;
  MockAi& operator=(const MockAi&) = delete;

  bool up() const { return process_->port() > 0; }
  std::string url(const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(process_->port());
  }
  const std::string& dir() const { return dir_; }

  std::vector<velowin::JsonValue> requests() const { return testshell::json_lines(log_); }
  // How many stalled requests the mock has ended itself by closing (0 while it still holds them).
  std::size_t stalls_over() const {
    const std::string text = testshell::slurp(log_ + ".stall-over");
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
  }
  // The requests whose route is not a model list.
  std::vector<velowin::JsonValue> chats() const {
    std::vector<velowin::JsonValue> out;
    for (velowin::JsonValue& r : requests())
      if (member_text(r, "route").rfind("models", 0) != 0) out.push_back(std::move(r));
    return out;
  }
  static std::string member_text(const velowin::JsonValue& v, const char* name) {
    const velowin::JsonValue* m = velowin::json_find_member(v, name);
    return m && m->is_string() ? m->text : std::string();
  }
  static std::string problems(const velowin::JsonValue& v) {
    const velowin::JsonValue* p = velowin::json_find_member(v, "problems");
    return p ? velowin::json_dump(*p) : "[missing]";
  }

 private:
  std::string dir_, log_;
  std::unique_ptr<testshell::MockProcess> process_;
};

}  // namespace aitest
