// Every test of a real-program suite gets a log of its own beside ctest's output
// (Testing/program-logs/<suite>.<test>.log) that its runs of the program append their standard
// error to (VELO_PROGRAM_LOG, read by tests/common/logged-run); a sanitizer's report in it fails
// the test, whatever the test itself saw of the run.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/shell.h"

namespace {

std::string& program_log_failures() {
  static std::string text;
  return text;
}

// The log once every copy into it has ended: the copies hold a shared lock on it while they run.
// A copy still held by a child the program left behind is waited for only so long.
std::string program_log_finished(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  for (int i = 0; i < 300 && ::flock(fd, LOCK_EX | LOCK_NB) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::close(fd);
  return testshell::slurp(path);
}

// The first lines of the first report, for the test's own output.
std::string program_log_first_report(const std::string& log) {
  std::size_t at = std::string::npos;
  for (const char* mark : {"Sanitizer", ": runtime error: "}) at = std::min(at, log.find(mark));
  if (at == std::string::npos) return {};
  const std::size_t start = log.rfind('\n', at);
  return log.substr(start == std::string::npos ? 0 : start + 1, 3000);
}

class ProgramLogListener : public testing::EmptyTestEventListener {
  std::string path_;

  void OnTestStart(const testing::TestInfo& test) override {
    std::string name = std::string(test.test_suite_name()) + "." + test.name();
    for (char& c : name)
      if (c == '/') c = '_';
    const std::string dir = VELO_PROGRAM_LOGS;
    ::mkdir((dir.substr(0, dir.rfind('/'))).c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    path_ = dir + "/" + name + ".log";
    testshell::spit(path_, "");
    ::setenv("VELO_PROGRAM_LOG", path_.c_str(), 1);
  }

  void OnTestEnd(const testing::TestInfo& test) override {
    ::unsetenv("VELO_PROGRAM_LOG");
    const std::string report = program_log_first_report(program_log_finished(path_));
    if (!report.empty())
      program_log_failures() += std::string(test.test_suite_name()) + "." + test.name() + ": a sanitizer report in " + path_ + "\n" + report + "\n";
  }
};

class ProgramLogVerdict : public testing::Environment {
  void TearDown() override {
    if (!program_log_failures().empty()) ADD_FAILURE() << program_log_failures();
  }
};

[[maybe_unused]] const bool program_log_installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new ProgramLogListener);
  testing::AddGlobalTestEnvironment(new ProgramLogVerdict);
  return true;
}();

}  // namespace
