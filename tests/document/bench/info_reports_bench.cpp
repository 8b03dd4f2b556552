// The driver of bench/info-reports.sh (not a test): the document information palette's reports
// (the report, the inks, the form and security, the fonts worker's) read over a file once, as
// the palette's worker reads them, and what the process's heap and resident size are before and
// after. Prints one line of JSON; with a second argument, writes the reports' text there, so that
// two builds' reports can be compared.
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "document/document.h"
#include "document/find_text.h"
#include "foundation/allocator.h"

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

void settle() {
  malloc_trim(0);
  velo::wait_heaps_trimmed(velo::trim_heaps_aside());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: info_reports_bench FILE.pdf [REPORTS_OUT]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  velo::Error error;
  std::unique_ptr<velo::Document> doc = velo::Document::initWithBytes(bytes.str(), &error);
  if (!doc) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  // BENCH_EDITED=1: the first page turned first, so that the reports read an edited document.
  if (const char* edited = std::getenv("BENCH_EDITED"); edited && std::string(edited) == "1") doc->rotatePages({0}, 90);
  settle();
  const double heap_before = heap_mb(), resident_before = resident_mb();
  // BENCH_FIND=WORD: a Find of the word over every page first, page by page as the Find bar's
  // worker reads them, and what it leaves.
  double find_ms = 0, find_heap = 0, find_resident = 0;
  if (const char* word = std::getenv("BENCH_FIND"); word && *word) {
    const auto begun = std::chrono::steady_clock::now();
    std::size_t hits = 0;
    const std::int64_t pages = std::int64_t(doc->pageCount());
    for (std::int64_t page = 0; page < pages; ++page) hits += velo::find_text(*doc, word, page, true, hits == 0).size();
    doc->finishPagesRead();
    find_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    settle();
    find_heap = heap_mb();
    find_resident = resident_mb();
    std::fprintf(stderr, "after find (%zu hits): heap %.1f MB, resident %.1f MB, %zu glyph tables\n", hits, find_heap,
                 find_resident, doc->glyphTableCount());
  }
  const std::atomic<bool> stop{false};
  std::int64_t at = -1;
  std::uint64_t fonts_at = 0;
  const auto start = std::chrono::steady_clock::now();
  // What each report leaves, on stderr.
  const auto left = [](const char* what) {
    settle();
    std::fprintf(stderr, "after %s: heap %.1f MB\n", what, heap_mb());
  };
  std::string info, inks, forms, security, fonts;
  // BENCH_AGAIN=1: the reports read a second time after a page turned, as the palette reads them
  // after an edit; each report's time on stderr.
  const char* again = std::getenv("BENCH_AGAIN");
  const int rounds = again && std::string(again) == "1" ? 2 : 1;
  double ms = 0;
  for (int round = 0; round < rounds; ++round) {
    if (round > 0) doc->rotatePages({std::int64_t(doc->pageCount() / 2)}, 90);
    auto lap = std::chrono::steady_clock::now();
    const auto timed = [&lap, &left, round](const char* what) {
      std::fprintf(stderr, "%s%s: %.1f ms\n", round > 0 ? "after a page turned, " : "", what,
                   std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - lap).count());
      if (round == 0) left(what);
      lap = std::chrono::steady_clock::now();
    };
    info = doc->documentInfoJSONLettingLockersIn(stop, &at).value_or("-");
    std::fprintf(stderr, "what the report keeps of the pages: %.1f KB\n", double(doc->infoReportBytes()) / 1024.0);
    timed("report");
    inks = doc->documentInksJSONLettingLockersIn(stop, &at).value_or("-");
    std::fprintf(stderr, "what the ink census keeps: %.1f KB\n", double(doc->inkCensusBytes()) / 1024.0);
    timed("inks");
    forms = doc->formsJSONLettingLockersIn(stop).value_or("-");
    security = doc->securityJSON();
    timed("form and security");
    fonts = doc->fontsJSONPageByPage(stop, &fonts_at, {}).value_or("-");
    timed("fonts");
    if (round == 0) ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  settle();
  std::printf("{\"heap_before_mb\":%.1f,\"heap_after_mb\":%.1f,\"resident_before_mb\":%.1f,\"resident_after_mb\":%.1f,"
              "\"reports_ms\":%.0f,\"find_ms\":%.0f,\"find_heap_mb\":%.1f,\"find_resident_mb\":%.1f}\n",
              heap_before, heap_mb(), resident_before, resident_mb(), ms, find_ms, find_heap, find_resident);
  if (argc > 2) {
    std::ofstream out(argv[2], std::ios::binary);
    out << info << "\n" << inks << "\n" << forms << "\n" << security << "\n" << fonts << "\n";
  }
  return 0;
}
