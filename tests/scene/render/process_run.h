// Running a program from a test: its exit code, wall time, peak resident memory and what it
// printed on standard output (standard error is discarded).
//
// The peak comes from GNU time when it is installed: a forked child's own peak starts at the
// size of the process that forked it (here the whole test program), so only a grandchild forked
// by a small process reports the program's own memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/cpu_time.h"
#include "common/shell.h"

namespace scenetest {

struct ToolRun {
  int exit_code = -1;  // -1: did not start or did not exit normally (127: could not be run)
  double seconds = 0;      // wall clock
  double cpu_seconds = 0;  // user time: what a time limit compares (common/cpu_time.h says why)
  long max_rss_kb = 0;
  std::string out;
};

// Runs argv[0] (searched on PATH) with the other arguments. Without `measure_peak` GNU time is
// left out, and max_rss_kb counts the test program as well.
inline ToolRun run(const std::vector<std::string>& argv, bool measure_peak = true) {
  ToolRun r;
  char out_name[] = "/tmp/scene-render-out-XXXXXX";
  const int out_fd = mkstemp(out_name);
  if (out_fd < 0) return r;
  char peak_name[] = "/tmp/scene-render-peak-XXXXXX";
  const int peak_fd = measure_peak && access("/usr/bin/time", X_OK) == 0 ? mkstemp(peak_name) : -1;
  std::vector<std::string> command;
  if (peak_fd >= 0) command = {"/usr/bin/time", "-f", "%M", "-o", peak_name};
  command.insert(command.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // posix_spawn rather than fork: the test program's pages are not copied for each tool run.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pid < 0) r.exit_code = 127;
  int status = 0;
  struct rusage usage {};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.max_rss_kb = usage.ru_maxrss;
    r.cpu_seconds = testcpu::seconds(usage.ru_utime);
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(out_fd);
  testshell::read_file(out_name, &r.out);
  std::remove(out_name);
  if (peak_fd >= 0) {
    std::string peak;
    close(peak_fd);
    // The figure is the last line; GNU time may write "Command exited with ..." before it.
    if (testshell::read_file(peak_name, &peak)) {
      while (!peak.empty() && (peak.back() == '\n' || peak.back() == ' ')) peak.pop_back();
      const size_t line = peak.find_last_of('\n');
      const char* first = peak.data() + (line == std::string::npos ? 0 : line + 1);
      std::from_chars(first, peak.data() + peak.size(), r.max_rss_kb);
    }
    std::remove(peak_name);
  }
  return r;
}

// Suites that know velotool's path (a definition of their target) run it through this.
#ifdef VELOTOOL_PATH
// velotool scene-render with `args`.
inline ToolRun velotool(std::vector<std::string> args) {
  args.insert(args.begin(), {VELOTOOL_PATH, "scene-render"});
  return run(args);
}
#endif

}  // namespace scenetest
