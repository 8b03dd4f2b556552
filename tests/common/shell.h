// Small helpers of tests that run external tools (referee renderers, fixture scripts), skip when
// the tools are missing and keep their files in temporary directories.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace testshell {

inline bool tool_exists(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The tools of `names` that are not on PATH, joined by ", "; empty when all are there.
inline std::string missing_tools(std::initializer_list<const char*> names) {
  std::string out;
  for (const char* name : names)
    if (!tool_exists(name)) out += (out.empty() ? "" : ", ") + std::string(name);
  return out;
}

// A fresh directory /tmp/<stem>-XXXXXX; empty when it cannot be made.
inline std::string temp_dir(const std::string& stem) {
  std::string tmpl = "/tmp/" + stem + "-XXXXXX";
  const char* d = mkdtemp(tmpl.data());
  return d ? d : "";
}

inline void remove_dir(const std::string& dir) {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

inline bool read_file(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return false;
  // A regular file is read straight into the string; anything else (a pipe, /proc) as a stream.
  const std::streamoff size = f.tellg();
  if (size >= 0 && f.seekg(0)) {
    out->resize(size_t(size));
    if (f.read(out->data(), size) && f.peek() == std::ifstream::traits_type::eof()) return true;
    f.clear();
    f.seekg(0);
  } else {
    f.clear();
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  *out = ss.str();
  return true;
}

// The whole file; empty when it cannot be read.
inline std::string slurp(const std::string& path) {
  std::string out;
  read_file(path, &out);
  return out;
}

// Writes `bytes` as the whole file.
inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Rewrites `bytes` in place at `offset` and puts the access and modification times back, as
// touch -d would: the size and the modification time stay, only the change time moves. False
// when any step fails.
inline bool rewrite_keeping_times(const std::string& path, std::streamoff offset, const std::string& bytes) {
  struct stat before{};
  if (::stat(path.c_str(), &before) != 0) return false;
  {
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(offset);
    io.write(bytes.data(), std::streamsize(bytes.size()));
    if (!io) return false;
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  struct stat after{};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && ::stat(path.c_str(), &after) == 0 &&
         after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

// A file's permission bits (0 when it cannot be read).
inline mode_t mode_of(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A path single-quoted for the shell (the tests' paths hold no quote).
inline std::string q(const std::string& path) { return "'" + path + "'"; }

// Standard output of a shell command; its exit status into `status` when given (-1 when it did
// not exit normally).
inline std::string capture(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

}  // namespace testshell

// Skips the running GoogleTest test, naming the missing tools, unless all are on PATH.
#define VELO_REQUIRE_TOOLS(...)                                                                   \
  do {                                                                                            \
    if (const std::string velo_missing_tools_ = testshell::missing_tools({__VA_ARGS__});          \
        !velo_missing_tools_.empty())                                                             \
      GTEST_SKIP() << "needs " << velo_missing_tools_ << " (scripts/setup.sh installs them)";     \
  } while (0)
