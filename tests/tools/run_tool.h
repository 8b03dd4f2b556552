// Runs velotool as a child process and captures what it prints.
#pragma once

#include <cstdio>
#include <string>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace velotest {

struct ToolResult {
  int exit_code = -1;
  std::string out;  // standard output only
};

// Runs `velotool <args>` through the shell; `stdin_text` is fed on standard input when given.
// Arguments are quoted by the caller (tests use fixed, shell-safe paths).
inline ToolResult run_velotool(const std::string& args, const std::string* stdin_text = nullptr) {
  ToolResult r;
  std::string cmd = std::string("'") + VELOTOOL_PATH + "' " + args;
  std::string tmp;
  if (stdin_text) {
    char name[] = "/tmp/velotool-stdin-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return r;
    FILE* f = fdopen(fd, "wb");
    fwrite(stdin_text->data(), 1, stdin_text->size(), f);
    fclose(f);
    tmp = name;
    cmd += " < '" + tmp + "'";
  }
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  if (!tmp.empty()) std::remove(tmp.c_str());
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace velotest
