// velotool thumbnails: the page-thumbnail worker on one document, as the Pages palette asks it:
// every page queued at one pixel size, the time from the start to each page's first thumbnail.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "host/velo_document_host.h"
#include "app/palettes/thumbnails/thumbnail_worker.h"
#include "foundation/json.h"
#include "foundation/main_thread_queue.h"
#include "tools/velotool/command.h"

namespace velotool::thumbnails {
namespace {

// Queues every page of one document with the shared thumbnail worker, then polls the worker's
// cache until each page has an image, the time limit passes, or the worker reports as many
// completions as there are pages. The first time a page is seen in the cache is noted, and all the
// times go out as one JSON object. The worker and the document provider both hold a raw pointer to
// the host, so they are released before the host is.
const char kUsage[] = "thumbnails FILE [--size PIXELS (default 648)] [--timeout SECONDS (default 120)]";

int run_thumbnails(const std::vector<std::string>& args) {
  const std::vector<std::string> plain = positionals(args, {"--size", "--timeout"});
  long long size = 648, timeout = 120;
  std::string v;
  // An option left out keeps its default, while one that is present but out of range is a usage
  // error. The ranges also keep the later int(size) cast lossless.
  if (plain.size() != 1 || (take_option(args, "--size", &v) && !parse_int(v, 16, 4096, &size)) ||
      (take_option(args, "--timeout", &v) && !parse_int(v, 1, 3600, &timeout))) {
    std::fprintf(stderr, "usage: velotool %s\n", kUsage);
    return 2;
  }
  auto host = std::make_unique<veloui::VeloDocumentHost>(std::make_shared<veloui::HostOwner>());
  std::string message;
  if (!host->open_file(plain[0], &message)) {
    std::fprintf(stderr, "thumbnails: the document was not opened: %s\n", message.c_str());
    return 1;
  }
  veloui::DocumentHost* h = host.get();
  veloui::set_document_host_provider([h] { return h; });
  const int pages = h->page_count();
  // Read once, because queueing and the cache lookup must name the same page, size, generation and
  // host to meet on the same image.
  const std::uint64_t generation = std::uint64_t(h->model_generation());
  using clock = std::chrono::steady_clock;
  // The clock starts before queueing, so the cost of queueing counts in each page's time.
  const auto start = clock::now();
  for (int p = 0; p < pages; ++p) veloui::queue_page_thumbnail(veloui::page_thumbnails(), p, int(size), generation, h);
  velowin::JsonValue firsts = velowin::JsonValue::array();
  std::vector<bool> seen(std::size_t(std::max(pages, 0)), false);
  int done = 0;
  bool timed_out = false;
  std::vector<double> at(seen.size(), 0);
  while (done < pages) {
    if (clock::now() - start > std::chrono::seconds(timeout)) {
      timed_out = true;
      break;
    }
    for (int p = 0; p < pages; ++p)
      if (!seen[std::size_t(p)] && veloui::page_thumbnail_cached(veloui::page_thumbnails(), p, int(size), generation, h)) {
        seen[std::size_t(p)] = true;
        at[std::size_t(p)] = std::chrono::duration<double, std::milli>(clock::now() - start).count();
        ++done;
      }
    // A page that rendered nothing is completed without a cached image.
    if (veloui::page_thumbnails_completed(veloui::page_thumbnails()) >= pages && done < pages) break;
    // The pause bounds the precision: an image can be noticed about half a millisecond after it
    // arrived, plus the time of one scan.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // Milliseconds keep three decimals: 12.34567 becomes 12346 / 1000 = 12.346. A page never seen
  // stays at 0.
  for (double ms : at) firsts.items.push_back(velowin::JsonValue(std::round(ms * 1000) / 1000));
  velowin::JsonValue out = velowin::JsonValue::object();
  velowin::json_set_member(out, "pages", pages);
  velowin::json_set_member(out, "size", size);
  velowin::json_set_member(out, "ready", done);
  velowin::json_set_member(out, "first_ms", std::move(firsts));
  velowin::json_set_member(out, "total_ms",
                           std::round(std::chrono::duration<double, std::milli>(clock::now() - start).count() * 1000) / 1000);
  std::printf("%s\n", velowin::json_dump(out).c_str());
  // Order matters here: the worker stops and the provider is cleared while the host still exists,
  // since both were given its address.
  veloui::page_thumbnails_shutdown();
  veloui::set_document_host_provider({});
  host.reset();
  veloui::main_thread_queue().drain();
  return timed_out || done < pages ? 1 : 0;
}

}  // namespace

VELOTOOL_COMMAND("thumbnails", kUsage, run_thumbnails);

}  // namespace velotool::thumbnails
