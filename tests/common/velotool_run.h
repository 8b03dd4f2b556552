// velotool run as a new user would: an environment of the test's own choosing (PATH added,
// nothing of the test's own VELO_ variables leaks in), no core files, standard output captured,
// standard error into a file (or dropped), optionally under another program (strace).
// VELOTOOL_PATH is the suite's compile definition.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/shell.h"
#include "foundation/json.h"

namespace testshell {

struct VelotoolRun {
  int status = -1;  // as waitpid gives it
  std::string out, err;
  velowin::JsonValue json;
  bool exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
  bool killed_by(int sig) const { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
};

// `env`: "NAME=value" entries. `prefix`: a program and its arguments run in front of velotool.
inline VelotoolRun run_velotool(const std::vector<std::string>& args, std::vector<std::string> env,
                                const std::string& err_file = "/dev/null", const std::vector<std::string>& prefix = {}) {
  VelotoolRun r;
  struct rlimit no_core {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  env.push_back("PATH=/usr/bin:/bin");
  std::vector<std::string> argv_text = prefix;
  argv_text.push_back(VELOTOOL_PATH);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv_text[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned == 0) {
    char buf[65536];
    ssize_t n;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    waitpid(pid, &r.status, 0);
  }
  close(pipe_fds[0]);
  if (err_file != "/dev/null") r.err = slurp(err_file);
  velowin::json_parse(r.out, &r.json, nullptr);
  return r;
}

}  // namespace testshell
