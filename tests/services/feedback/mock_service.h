// The mock feedback service (tests/feedback/mock_report.py) run on 127.0.0.1 for one test, and
// what it logged.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/shell.h"
#include "foundation/json.h"

extern char** environ;

namespace feedbacktest {

class MockService {
 public:
  // `script`: the answers in order (see mock_report.py).
  explicit MockService(const std::string& script) {
    dir_ = testshell::temp_dir("feedback-mock");
    const std::string port_file = dir_ + "/port";
    log_ = dir_ + "/log.jsonl";
    const std::string server = std::string(VELO_SOURCE_DIR) + "/tests/feedback/mock_report.py";
    std::vector<std::string> args = {"/usr/bin/python3", server,   "--port-file", port_file, "--log",
                                     log_,              "--script", script,       "--busy-file", busy_file()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, "/usr/bin/python3", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
      const std::string text = testshell::slurp(port_file);
      if (!text.empty()) {
        port_ = std::stoi(text);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~MockService() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    testshell::remove_dir(dir_);
  }
  MockService(const MockService&) = delete;
  MockService& operator=(const MockService&) = delete;

  bool up() const { return port_ > 0; }
  // While busy, every request is answered 503 without taking an entry of the script.
  void set_busy(bool busy) const {
    if (busy) testshell::spit(busy_file(), "");
    else std::remove(busy_file().c_str());
  }
  std::string busy_file() const { return dir_ + "/busy"; }
  int port() const { return port_; }
  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  const std::string& dir() const { return dir_; }

  // Every request logged so far, oldest first.
  std::vector<velowin::JsonValue> requests() const {
    std::vector<velowin::JsonValue> out;
    const std::string text = testshell::slurp(log_);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      velowin::JsonValue v;
      if (velowin::json_parse(text.substr(start, end - start), &v, nullptr)) out.push_back(std::move(v));
      start = end + 1;
    }
    return out;
  }

  // The headers of a logged request, in the order received.
  static std::vector<std::pair<std::string, std::string>> headers_of(const velowin::JsonValue& request) {
    std::vector<std::pair<std::string, std::string>> out;
    if (const velowin::JsonValue* h = velowin::json_find_member(request, "headers"))
      for (const velowin::JsonValue& pair : h->items)
        if (pair.items.size() == 2) out.emplace_back(pair.items[0].text, pair.items[1].text);
    return out;
  }

 private:
  std::string dir_, log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace feedbacktest
