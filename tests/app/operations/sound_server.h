// A PulseAudio daemon of a test's own: a null sink (the default output), a 440 Hz sine source
// (the default input) and an A-law null sink whose monitor no build reads, on a socket in a
// folder of its own; stopped with the test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/shell.h"

namespace soundtest {

// A sound server for one test; skips the test with the reason when it cannot start.
class SoundServer {
 public:
  // The folder exists from here on, even if start() is never called or finds a tool missing; the
  // destructor removes it in each case.
  SoundServer() : dir_(testshell::temp_dir("velo-pulse")) {}
  ~SoundServer() {
    // pid_ is positive only for a daemon that was spawned and not yet reaped. The test matters, as
    // kill() with -1 would signal every process the user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      // Gives the daemon about 2 s (200 x 10 ms) to end by itself; the waitpid() that sees it end
      // also reaps it.
      for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Returns 0 only if the daemon still runs. Once the loop has reaped it, waitpid() gives -1
      // and the kill is skipped.
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    testshell::remove_dir(dir_);
  }
  // Empty when the daemon answers, else why not.
  std::string start() {
    for (const char* tool : {"pulseaudio", "pactl", "parec", "sox", "soxi"})
      if (!testshell::tool_exists(tool)) return std::string("needs ") + tool + " (scripts/setup.sh)";
    const std::string sock = dir_ + "/pa.sock";
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--disable-shm=yes",
                                     "--log-target=stderr",
                                     "-L",
                                     "module-native-protocol-unix socket=" + sock + " auth-anonymous=1",
                                     "-L",
                                     "module-null-sink sink_name=velo_null",
                                     "-L",
                                     "module-null-sink sink_name=velo_alaw format=alaw rate=8000 channels=1",
                                     "-L",
                                     "module-sine-source source_name=velo_sine frequency=440 rate=44100"};
    // The pointers lead into the strings of args, which must stay alive and unchanged until the
    // spawn; the closing null ends the list.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Replaces the inherited environment, so that the daemon's home and runtime folders are the
    // test's own.
    std::vector<std::string> env = {"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order counts: output 1 is opened on the log first, then 2 becomes a copy of it, so the
    // daemon's stderr log lands in pa.log.
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/pa.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return "pulseaudio could not be started";
    // Each try both sets the default input and asks whether the daemon is up. The text is exactly
    // "ok\n" only if pactl succeeded and printed nothing. 100 pauses of 50 ms make the 5 s.
    for (int i = 0; i < 100; ++i) {
      if (testshell::capture("PULSE_SERVER=unix:" + sock + " pactl set-default-source velo_sine 2>&1 && echo ok") ==
          "ok\n")
        return {};
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The process is reaped, so its number may be reused; -1 keeps the destructor from
        // signalling it.
        pid_ = -1;
        return "pulseaudio ended at once: " + testshell::slurp(dir_ + "/pa.log");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The daemon may still be running here; the destructor stops it.
    return "pulseaudio did not answer within 5 s";
  }
  std::string server() const { return "unix:" + dir_ + "/pa.sock"; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<std::string> env() const { return {"PULSE_SERVER=" + server(), "HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_}; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// Declares the server in the caller's scope, so it lives until the test ends. GTEST_SKIP returns
// from the enclosing function, which must therefore be void. The macro expands to two statements
// and so cannot be the unbraced body of an if; the caller adds the last semicolon.
#define START_SERVER(server)                                \
  soundtest::SoundServer server;                            \
  if (const std::string why = server.start(); !why.empty()) \
  GTEST_SKIP() << why

}  // namespace soundtest
