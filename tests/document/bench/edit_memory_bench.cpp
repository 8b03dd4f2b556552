// The driver of heap traces of a long document's edits (not a test): opens a file, makes its scene
// ahead as the window does, then turns the first page, undoes and redoes it, enters the page grid
// and leaves it, each step followed by what the window's idle turns do (the scene made ahead
// again, the pages brought back), and prints the heap after each step; then the counts over
// every page (Document Info's). BENCH_TAKE=1 takes the scene first, as a press does. With jemalloc preloaded, its allocated and resident figures too.
#include <malloc.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>

#include "document/document.h"
#include "foundation/allocator.h"
#include "foundation/main_thread_queue.h"
#include "projection/proxy.h"
#include "tests/common/shell.h"

extern "C" int mallctl(const char* name, void* old_value, std::size_t* old_size, void* new_value,
                       std::size_t new_size) __attribute__((weak));

namespace {

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = 0;
  statm >> size >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double je(const char* name) {
  if (!mallctl) return -1;
  std::uint64_t epoch = 1;
  std::size_t len = sizeof epoch;
  mallctl("epoch", &epoch, &len, &epoch, len);
  std::size_t v = 0;
  len = sizeof v;
  if (mallctl(name, &v, &len, nullptr, 0) != 0) return -1;
  return double(v) / (1024.0 * 1024.0);
}

void settle(const char* step) {
  velo::wait_heaps_trimmed(velo::trim_heaps_aside());
  if (!mallctl) malloc_trim(0);
  const struct mallinfo2 m = mallinfo2();
  std::printf("%-16s glibc %7.1f MB, allocated %7.1f MB, resident %7.1f MB (jemalloc's %7.1f), process %7.1f MB\n",
              step, double(m.uordblks + m.hblkhd) / 1048576.0, je("stats.allocated"), je("stats.resident"),
              je("stats.resident"), resident_mb());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: edit_memory_bench FILE.pdf\n");
    return 2;
  }
  std::string bytes;
  if (!testshell::read_file(argv[1], &bytes)) return 2;
  velo::Error error;
  std::unique_ptr<velo::Document> doc = velo::Document::initWithBytes(std::move(bytes), &error);
  if (!doc) return 1;
  std::mutex m;
  std::condition_variable cv;
  int dones = 0;
  doc->sceneAheadHook = [&](velo::Document::SceneAheadStep s) {
    if (s != velo::Document::SceneAheadStep::done) return;
    std::lock_guard lock(m);
    ++dones;
    cv.notify_all();
  };
  // What the window's idle turns do after a step: the queue drained, the workers joined, until
  // nothing more is posted.
  const auto idle = [&] {
    for (int round = 0; round < 50; ++round) {
      doc->joinWorkers();
      if (veloui::main_thread_queue().drain() == 0) {
        doc->joinWorkers();
        if (veloui::main_thread_queue().drain() == 0) break;
      }
    }
  };
  settle("open");
  doc->prepareSceneAhead();
  idle();
  settle("scene ahead");
  if (const char* take = std::getenv("BENCH_TAKE"); take && std::string(take) == "1") {
    doc->ensureScene();
    idle();
    settle("scene taken");
  }
  const int cycles = std::getenv("BENCH_CYCLES") ? std::atoi(std::getenv("BENCH_CYCLES")) : 2;
  for (int c = 0; c < cycles; ++c) {
    doc->rotatePages({0}, 90);
    idle();
    settle("rotate");
    doc->undo();
    idle();
    settle("undo");
    doc->undoRedo(false);
    idle();
    settle("redo");
    doc->undo();
    idle();
    settle("undo again");
    doc->setGridColumns(4);
    idle();
    settle("grid");
    doc->setGridColumns(0);
    idle();
    settle("grid left");
  }
  // The counts over every page, as Document Info asks for them.
  if (!std::getenv("BENCH_NO_COUNTS")) {
    for (velo::Document::MarkTallies t = doc->markTallies({}); !t.current; t = doc->markTallies({}))
      doc->waitForTallies();
    idle();
    settle("counts");
  }
  if (const char* keep = std::getenv("BENCH_KEEP"); keep && std::string(keep) == "1") (void)doc.release();
  return 0;
}
