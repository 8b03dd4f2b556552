// The driver of heap traces of a long document's scene (not a test): opens a file, makes its scene
// ahead as the window does after its first frame, takes it as the first press does, selects the
// whole text as Ctrl+A does, and prints the process's heap and resident size after each step.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>

#include "document/document.h"
#include "tests/common/shell.h"
#include "foundation/allocator.h"
#include "foundation/main_thread_queue.h"
#include "projection/proxy.h"
#include "scene/model/scene.h"

namespace {

double heap_mb() {
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = 0;
  statm >> size >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peak_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

void settle(const char* step) {
  malloc_trim(0);
  velo::wait_heaps_trimmed(velo::trim_heaps_aside());
  std::printf("%-14s heap %7.1f MB, resident %7.1f MB, peak %7.1f MB\n", step, heap_mb(), resident_mb(), peak_mb());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scene_memory_bench FILE.pdf\n");
    return 2;
  }
  std::string bytes;
  if (!testshell::read_file(argv[1], &bytes)) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 2;
  }
  velo::Error error;
  std::unique_ptr<velo::Document> doc = velo::Document::initWithBytes(std::move(bytes), &error);
  if (!doc) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  settle("open");
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  doc->sceneAheadHook = [&](velo::Document::SceneAheadStep s) {
    if (s != velo::Document::SceneAheadStep::done) return;
    std::lock_guard lock(m);
    done = true;
    cv.notify_all();
  };
  if (doc->prepareSceneAhead()) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  }
  veloui::main_thread_queue().drain();
  settle("scene ahead");
  if (!doc->ensureScene()) return 1;
  settle("scene taken");
  // Lookups of a node near the end, through the scene's index and by a walk of the tree.
  if (svgscene::Scene* scene = doc->scene.get(); scene && !scene->root.children.empty()) {
    const svgscene::Node* deepest = &scene->root;
    for (const svgscene::Node& c : scene->root.children)
      if (c.children.size() > deepest->children.size()) deepest = &c;
    // The last page's group, and the last node within it.
    for (auto it = deepest->children.rbegin(); it != deepest->children.rend(); ++it)
      if (it->is_element()) {
        deepest = &*it;
        break;
      }
    while (!deepest->children.empty()) deepest = &deepest->children.back();
    const std::uint64_t id = deepest->id;
    const auto time = [&](auto&& look) {
      const auto begun = std::chrono::steady_clock::now();
      std::size_t found = 0;
      for (int i = 0; i < 200; ++i) found += look() != nullptr;
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
      return found == 200 ? ms / 200 : -1.0;
    };
    const double indexed = time([&] { return scene->find(id); });
    const double walked = time([&] { return svgscene::find_node(std::as_const(scene->root), id); });
    const auto begun = std::chrono::steady_clock::now();
    scene->index.remake(scene->root);
    const double remade = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    std::printf("index made again in %.3f ms (%zu noted apart)\n", remade, scene->index.strays());
    std::printf("lookup of node %llu: %.4f ms through the index, %.4f ms by a walk\n", (unsigned long long)id, indexed,
                walked);
  }
  velo::Document::WholeText reach;
  if (doc->wholeTextReach(&reach, true) == velo::Document::WholeTextFound::found) {
    doc->setTextSelection(reach.firstPage, 0, reach.lastPage, reach.lastGlyph);
    doc->setTextCaret(reach.firstPage, -1);
  }
  settle("select all");
  // BENCH_PAGES=N: the pages brought in one by one, as a reader paging down does, the heap after each.
  if (const char* pages = std::getenv("BENCH_PAGES"); pages && std::atoi(pages) > 0) {
    const int n = std::min<int>(std::atoi(pages), int(doc->pageCount()));
    for (int cycle = 0; cycle < 2; ++cycle)
      for (int page = 0; page < n; ++page) {
        if (const char* coming = std::getenv("BENCH_COMING"); coming && std::string(coming) == "1") {
          // As the window's frames do: the page's slot asked of the worker, spliced when made.
          const auto& p = doc->pagePlacements[std::size_t(page)];
          doc->bringPagesIntoView(p.slot_x, p.slot_y + p.slot_height / 4, p.slot_width, p.slot_height / 2);
          doc->landComingPages();
          veloui::main_thread_queue().drain();
          doc->joinWorkers();
        } else {
          doc->projectPages({page});
        }
        veloui::main_thread_queue().drain();
        char step[32];
        std::snprintf(step, sizeof step, "page %d", page);
        settle(step);
        std::size_t text = 0;
        for (const auto& [at, r] : doc->proxy->resident) text += r.group.size() + r.defs.size();
        std::printf("    %zu resident, %.2f MB of text; page's text %.2f MB\n", doc->proxy->resident.size(),
                    double(text) / 1048576.0,
                    doc->proxy->resident.count(page) ? double(doc->proxy->resident[page].group.size()) / 1048576.0 : -1.0);
      }
  }
  // BENCH_KEEP=1: the document is left alive at the end, so that a heap trace's leaks are what it holds.
  if (const char* keep = std::getenv("BENCH_KEEP"); keep && std::string(keep) == "1") (void)doc.release();
  return 0;
}
