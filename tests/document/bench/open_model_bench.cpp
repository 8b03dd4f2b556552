// The driver of open timings (not a test): reads a file's model as the window's reading ahead
// does, ROUNDS times, and prints each round's steps from the timing trace and its wall time.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/document.h"
#include "foundation/perf_trace.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: open_model_bench FILE.pdf [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  velo::perf_trace();
  for (int r = 0; r < rounds; ++r) {
    velo::FileBytes bytes;
    struct stat info {};
    if (!velo::Document::readDocumentFile(argv[1], &bytes, &info)) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
    velo::perf_reset();
    const auto t0 = std::chrono::steady_clock::now();
    velo::Document::ReadModel model = velo::Document::readModel(std::move(bytes), "");
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!model.ok()) {
      std::fprintf(stderr, "cannot open %s\n", argv[1]);
      return 1;
    }
    std::vector<velo::PerfEntry> entries(64);
    const unsigned n = velo::perf_read(entries.data(), unsigned(entries.size()), 0);
    std::printf("round %d: %.2f ms, %zu pages;", r, ms, model.doc->model.pages.size());
    for (unsigned i = 0; i < n; ++i) std::printf(" %s %.2f;", entries[i].name, entries[i].ms);
    std::printf("\n");
  }
  return 0;
}
