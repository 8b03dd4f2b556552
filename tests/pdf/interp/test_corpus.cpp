// Every PDF of the corpus (many deliberately broken) renders through `velotool render --all`
// without crashing, hanging or a sanitizer report. Files run in parallel, each under a time
// limit.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Under the sanitizers every file still goes through every parser and decoder; a quarter of
// the pixels keeps the pass affordable.
#if defined(__SANITIZE_ADDRESS__)
const std::string kDpi = " --dpi 36";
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
      // A sanitizer report exits 86 or 87, a hang 124 (timeout); 0 and 1 (unopenable file) pass.
      const std::string cmd = "ASAN_OPTIONS=exitcode=86:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:exitcode=87 "
                              "LSAN_OPTIONS=suppressions=" VELO_SOURCE_DIR "/tests/sanitize/lsan.supp "
                              "timeout 90 " + shell_quoted(VELOTOOL_PATH) + " render " + shell_quoted(files[i]) +
                              " --all --stats" + kDpi + " > /dev/null 2>&1";
      const int status = std::system(cmd.c_str());
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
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
