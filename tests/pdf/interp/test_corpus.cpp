// Every PDF of the corpus (many deliberately broken) renders through `velotool render --all`
// without crashing, hanging or a sanitizer report. Files run in parallel, each under a time
// limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs `argv` with `extra_env` (NAME=VALUE) in place of those names in this environment and standard output and error
// discarded, killing it after `limit_seconds`: its exit code, 124 for a hang (as timeout(1)
// reports it), 128 + N for a death by signal N. Started directly, without a shell or a timeout
// process around each run.
int run_with_limit(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, int limit_seconds) {
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& x : extra_env) replaced = replaced || x.compare(0, name.size(), name) == 0;
    if (!replaced) env.push_back(*e);
  }
  for (const std::string& e : extra_env) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 127;
  bool hung = false;
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int ready;
    do {
      ready = poll(&p, 1, limit_seconds * 1000);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      hung = true;
      kill(pid, SIGKILL);
    }
    close(pidfd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (hung) return 124;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Under the sanitizers every file still goes through every parser and decoder; a quarter of
// the pixels keeps the pass affordable.
#if defined(__SANITIZE_ADDRESS__)
const std::string kDpi = "36";
#else
const std::string kDpi;
#endif

}  // namespace

TEST(InterpCorpus, EveryFileRendersWithoutCrashOrHang) {
  const std::filesystem::path dir = std::filesystem::path(VELO_CORPUS_DIR) / "qpdf";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".pdf") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  std::atomic<size_t> next{0};
  std::mutex mu;
  std::vector<std::string> failures;
  auto worker = [&] {
    for (size_t i = next++; i < files.size(); i = next++) {
      // A sanitizer report exits 86 or 87, a hang 124; 0 and 1 (unopenable file) pass.
      std::vector<std::string> argv = {VELOTOOL_PATH, "render", files[i], "--all", "--stats"};
      if (!kDpi.empty()) argv.insert(argv.end(), {"--dpi", kDpi});
      const int code = run_with_limit(argv,
                                      {"ASAN_OPTIONS=exitcode=86:detect_leaks=1", "UBSAN_OPTIONS=halt_on_error=1:exitcode=87",
                                       "LSAN_OPTIONS=suppressions=" VELO_SOURCE_DIR "/tests/sanitize/lsan.supp"},
                                      90);
      if (code != 0 && code != 1) {
        std::lock_guard<std::mutex> lock(mu);
        failures.push_back(files[i] + " exit " + std::to_string(code));
      }
    }
  };
  const unsigned n = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < n; ++t) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  for (const std::string& f : failures) ADD_FAILURE() << f;
}
