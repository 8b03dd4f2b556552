// The driver of splice timings (not a test): opens a file, puts its scene in use with a square
// drawn on the first page, then pages through as a held PageDown does, each page asked of the
// worker and spliced when it arrives, and prints every splice's steps as the timing trace holds
// them, one line a splice.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "document/document.h"
#include "tests/common/shell.h"
#include "foundation/main_thread_queue.h"
#include "foundation/perf_trace.h"
#include "projection/proxy.h"
#include "scene/model/scene.h"
#include "writeback/writeback.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: coming_splice_bench FILE.pdf [PAGES] [ROUNDS]\n");
    return 2;
  }
  std::string bytes;
  if (!testshell::read_file(argv[1], &bytes)) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 2;
  }
  velo::perf_trace();
  velo::Error error;
  std::unique_ptr<velo::Document> doc = velo::Document::initWithBytes(std::move(bytes), &error);
  if (!doc || !doc->ensureScene()) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  const int pages = std::min<int>(argc > 2 ? std::atoi(argv[2]) : 40, int(doc->pagePlacements.size()));
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
  {
    const pdfp::PagePlacement p = doc->pagePlacements[0];
    if (doc->addSquareOnPage(0, p.x + 50, p.y + 60, p.x + 150, p.y + 200, 1, 0, 0, 2) <= 0) {
      std::fprintf(stderr, "no square drawn\n");
      return 1;
    }
  }
  veloui::main_thread_queue().drain();
  doc->joinWorkers();
  unsigned seen = 0;
  {
    velo::PerfEntry e[1];
    while (velo::perf_read(e, 1, seen) == 1) seen = unsigned(e[0].seq);
  }
  static velo::PerfEntry entries[4096];
  for (int round = 0; round < rounds; ++round)
    for (int at = 0; at < pages; ++at) {
      // BENCH_EDIT_AT=N: a square drawn on the page in view at N as well, with pages resident around it.
      if (const char* edit = std::getenv("BENCH_EDIT_AT"); edit && round == 0 && at == std::atoi(edit)) {
        doc->landComingPages();
        const pdfp::PagePlacement q = doc->pagePlacements[std::size_t(at)];
        doc->addSquareOnPage(at, q.x + 50, q.y + 60, q.x + 150, q.y + 200, 0, 0, 1, 2);
        veloui::main_thread_queue().drain();
        doc->joinWorkers();
      }
      const pdfp::PagePlacement& p = doc->pagePlacements[std::size_t(at)];
      doc->bringPagesIntoView(p.slot_x, p.slot_y + p.slot_height / 4, p.slot_width, p.slot_height / 2);
      for (;;) {
        doc->waitComingWorker();
        // The frame the page arrives in: what it spliced, step by step.
        const unsigned n0 = velo::perf_read(entries, 4096, seen);
        if (n0) seen = unsigned(entries[n0 - 1].seq);
        const bool spliced = doc->spliceArrivedPage(false);
        veloui::main_thread_queue().drain();
        const unsigned n = velo::perf_read(entries, 4096, seen);
        if (n) seen = unsigned(entries[n - 1].seq);
        std::map<std::string, double> parts;
        double whole = -1;
        std::string what;
        for (unsigned i = 0; i < n; ++i) {
          if (!entries[i].on_creator_thread) continue;
          const std::string name = entries[i].name;
          if (name == "MATERIALIZE pages") {
            whole = entries[i].ms;
            what = entries[i].detail;
          } else if (name.rfind("splice", 0) == 0 || name.rfind("swap", 0) == 0) {
            parts[name] += entries[i].ms;
          }
        }
        if (whole >= 0) {
          std::string page;
          for (unsigned i = 0; i < n; ++i)
            if (std::string(entries[i].name) == "splice page into the scene") page = entries[i].detail;
          int record = -1;
          std::sscanf(page.c_str(), "page %d", &record);
          // The page's size as text: what tells a figure page from a page of text.
          std::size_t text = 0, defs = 0;
          if (const auto it = doc->proxy->resident.find(record); it != doc->proxy->resident.end()) {
            text = it->second.group.size();
            defs = it->second.defs.size();
          }
          // A lookup of the page's last node, as the frame's draw and hit tests make after the splice.
          double lookup = -1;
          if (const svgscene::Node* svg = pdfp::find_svg_root(doc->scene->root)) {
            const std::size_t k = pdfp::find_page_group(*svg, record, record);
            if (k != pdfp::kNoPageGroup) {
              const svgscene::Node* last = &svg->children[k];
              while (!last->children.empty()) last = &last->children.back();
              const std::uint64_t id = last->id;
              const auto begun = std::chrono::steady_clock::now();
              if (doc->scene->find(id))
                lookup = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
            }
          }
          std::printf("splice round=%d view=%d what=%s [%s] group_kb=%zu defs_kb=%zu index=%s/%zu lookup=%.3f total=%.3f",
                      round, at, what.c_str(), page.c_str(), text / 1024, defs / 1024,
                      doc->scene->index.indexing() ? "on" : "off", doc->scene->index.strays(), lookup, whole);
          for (const auto& [name, ms] : parts) std::printf(" |%s=%.3f", name.c_str(), ms);
          std::printf("\n");
        }
        if (!spliced && !doc->pagesComing()) break;
        if (!spliced) {
          std::this_thread::yield();
          doc->joinWorkers();
        }
        if (!doc->pagesComing()) break;
      }
    }
  std::printf("index made %llu times\n", (unsigned long long)doc->scene->index.remakes());
  {
    // What the index of the scene's nodes costs to make again, as a lookup that walked far does.
    const auto begun = std::chrono::steady_clock::now();
    doc->scene->index.remake(doc->scene->root);
    std::printf("index made again in %.3f ms\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count());
  }
  // BENCH_DUMP=FILE: the scene's nodes (id, kind, name, attributes) and shadows at the end.
  if (const char* dump = std::getenv("BENCH_DUMP")) {
    std::FILE* out = std::fopen(dump, "w");
    std::vector<const svgscene::Node*> stack{&doc->scene->root};
    while (!stack.empty()) {
      const svgscene::Node* n = stack.back();
      stack.pop_back();
      std::fprintf(out, "%llu %d %s", (unsigned long long)n->id, int(n->kind), std::string(n->name.str()).c_str());
      for (const svgscene::Attr& a : n->attrs) std::fprintf(out, " %s=%s", std::string(a.qname.str()).c_str(), a.value.c_str());
      std::fprintf(out, "\n");
      for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
    }
    std::fprintf(out, "next %llu\n", (unsigned long long)doc->scene->next_id);
    for (const auto& [id, s] : doc->writeBack->shadows) {
      std::fprintf(out, "shadow %llu %s %llu %lld", (unsigned long long)id, s.oid.c_str(),
                   (unsigned long long)s.parent, (long long)s.index);
      for (const auto& [k, v] : s.attrs) std::fprintf(out, " %s=%s", k.c_str(), v.c_str());
      std::fprintf(out, "\n");
    }
    for (const auto& [id, nid] : doc->nodeIdIndex) std::fprintf(out, "nid %llu %s\n", (unsigned long long)id, nid.c_str());
    std::fclose(out);
  }
  return 0;
}
