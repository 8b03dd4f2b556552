// The mock feedback service (tests/feedback/mock_report.py) run on 127.0.0.1 for one test, and
// what it logged.
#pragma once

#include <cstdio>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/mock_process.h"
#include "common/shell.h"
#include "foundation/json.h"

namespace feedbacktest {

class MockService {
 public:
  // `script`: the answers in order (see mock_report.py).
  explicit MockService(const std::string& script)
      : dir_(testshell::temp_dir("feedback-mock")), log_(dir_ + "/log.jsonl") {
    process_ = std::make_unique<testshell::MockProcess>(
        std::vector<std::string>{std::string(VELO_SOURCE_DIR) + "/tests/feedback/mock_report.py", "--port-file",
                                 dir_ + "/port", "--log", log_, "--script", script, "--busy-file", busy_file()},
        dir_ + "/port");
  }
  ~MockService() {
    process_.reset();
    testshell::remove_dir(dir_);
  }
  MockService(const MockService&) = delete;
  MockService& operator=(const MockService&) = delete;

  bool up() const { return port() > 0; }
  // While busy, every request is answered 503 without taking an entry of the script.
  void set_busy(bool busy) const {
    if (busy) testshell::spit(busy_file(), "");
    else std::remove(busy_file().c_str());
  }
  std::string busy_file() const { return dir_ + "/busy"; }
  int port() const { return process_->port(); }
  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
  const std::string& dir() const { return dir_; }

  // Every request logged so far, oldest first.
  std::vector<velowin::JsonValue> requests() const { return testshell::json_lines(log_); }
  // How many stalled requests the mock has ended itself by closing (0 while it still holds them).
  std::size_t stalls_over() const {
    const std::string text = testshell::slurp(log_ + ".stall-over");
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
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
  std::unique_ptr<testshell::MockProcess> process_;
};

}  // namespace feedbacktest
