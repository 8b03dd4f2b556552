// A Python mock server of the tests (tests/feedback/mock_report.py, tests/ai/mock_ai.py) run on
// 127.0.0.1 for one test: started with its arguments, its port read from the file it writes,
// stopped with the object; and the JSON lines of the log it keeps.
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

namespace testshell {

class MockProcess {
 public:
  // `args`: the script and its arguments, run by /usr/bin/python3; `port_file` is where the
  // server writes its port once it listens.
  MockProcess(std::vector<std::string> args, const std::string& port_file) {
    args.insert(args.begin(), "/usr/bin/python3");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, "/usr/bin/python3", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
      const std::string text = slurp(port_file);
      if (!text.empty()) {
        port_ = std::stoi(text);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~MockProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  MockProcess(const MockProcess&) = delete;
  MockProcess& operator=(const MockProcess&) = delete;

  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Every line of the file that parses as JSON, in order.
inline std::vector<velowin::JsonValue> json_lines(const std::string& path) {
  std::vector<velowin::JsonValue> out;
  const std::string text = slurp(path);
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

}  // namespace testshell
