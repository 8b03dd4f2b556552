// velotool find: the find controller over a document host, driven as the find bar drives it
// (the query typed, the typing timer fired, the results taken), then Next and Previous steps.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/core/find_controller.h"
#include "app/commands/core/find_engine.h"
#include "host/velo_document_host.h"
#include "foundation/json.h"
#include "tools/velotool/command.h"

namespace velotool::find {
namespace {

const char kUsage[] =
    "find FILE QUERY [--password P] [--from-page N] [--steps next,prev,...] [--close-after-ms MS] [--count-only]";

struct Ready {
  std::mutex m;
  std::condition_variable cv;
  int signals = 0;
};

std::vector<std::string> split_steps(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unread.
long long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string want = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.compare(0, want.size(), want) == 0) return std::atoll(line.c_str() + want.size());
  return -1;
}

// Waits until the search signals or the deadline passes; true when it signalled.
bool wait_ready(Ready& ready, int seen, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(ready.m);
  return ready.cv.wait_until(hold, deadline, [&] { return ready.signals > seen; });
}

int run(const std::vector<std::string>& args) {
  std::string password, from_text, steps_text, close_text;
  const bool has_password = take_option(args, "--password", &password);
  take_option(args, "--from-page", &from_text);
  take_option(args, "--steps", &steps_text);
  const bool close_wanted = take_option(args, "--close-after-ms", &close_text);
  // Without the list of hits: a word on every page of a long file is hundreds of thousands, whose
  // listing would outweigh the search it reports on.
  const bool count_only = has_flag(args, "--count-only");
  const auto pos = positionals(args, {"--password", "--from-page", "--steps", "--close-after-ms"});
  long long from_page = 1, close_ms = 0;
  if (pos.size() != 2 || (!from_text.empty() && !parse_int(from_text, 1, 1000000000, &from_page)) ||
      (close_wanted && !parse_int(close_text, 0, 3600000, &close_ms))) {
    std::fprintf(stderr, "usage: velotool %s\n", kUsage);
    return 2;
  }
  const std::vector<std::string> steps = split_steps(steps_text);
  for (const std::string& s : steps)
    if (s != "next" && s != "prev" && s != "previous") {
      std::fprintf(stderr, "velotool find: a step is next or prev, not '%s'\n", s.c_str());
      return 2;
    }

  auto owner = std::make_shared<veloui::HostOwner>();
  bool password_used = false;
  owner->ask_password = [&](const std::string&, const std::string&, std::string* out) {
    if (!has_password || password_used) return false;
    password_used = true;
    *out = password;
    return true;
  };
  auto host = std::make_unique<veloui::VeloDocumentHost>(owner);
  std::string error;
  if (!host->open_file(pos[0], &error)) {
    std::fprintf(stderr, "velotool find: %s\n", error.empty() ? "the file does not open" : error.c_str());
    return 1;
  }

  // What the open document holds, beside which a search's memory is read.
  const long long opened_kib = status_kib("VmRSS");
  const double opened_heap_kib = double(mallinfo2().uordblks) / 1024;
  veloui::find_reset_for_testing();
  veloui::find_set_engine(veloui::document_find_engine([&host] { return host->document_for_tools(); }));
  int canvas_page = int(from_page - 1);
  veloui::FindCanvasHooks canvas;
  canvas.current_page = [&canvas_page] { return canvas_page; };
  canvas.show_hit = [&canvas_page](int page, std::int64_t, std::int64_t) { canvas_page = page; };
  veloui::find_attach_canvas(std::move(canvas));
  Ready ready;
  veloui::FindBarHooks bar;
  bar.results_ready = [&ready] {
    {
      std::lock_guard<std::mutex> hold(ready.m);
      ++ready.signals;
    }
    ready.cv.notify_all();
  };
  veloui::find_attach_bar(std::move(bar));

  // Typed into the bar, then the typing timer fires.
  const auto started = std::chrono::steady_clock::now();
  veloui::find_open();
  veloui::find_set_query(pos[1]);
  int seen = 0;
  veloui::find_timer_tick();
  const auto far = started + std::chrono::hours(1);
  bool closed = false;
  if (close_wanted) {
    const auto at = started + std::chrono::milliseconds(close_ms);
    if (wait_ready(ready, seen, at)) std::this_thread::sleep_until(at);
    // Closing stops the search and joins it before the document goes.
    host->close_document();
    closed = true;
  }
  // Hits found so far come while the search goes on; the end is the first state not searching.
  int partial_results = 0;
  double first_ms = -1;
  const auto ms_since = [&started] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  };
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(ready.m);
      seen = ready.signals;
    }
    veloui::find_apply_results();
    if (first_ms < 0 && veloui::find_has_hits()) first_ms = ms_since();
    if (closed || veloui::find_status() != veloui::kFindSearching) break;
    if (veloui::find_has_hits()) ++partial_results;
    if (!wait_ready(ready, seen, far)) break;
  }

  const double ended_ms = ms_since();
  const long long after_kib = status_kib("VmRSS");
  const double heap_kib = double(mallinfo2().uordblks) / 1024;
  velowin::JsonValue hits = velowin::JsonValue::array();
  if (const veloui::FindState* state = veloui::find_state(); state && !count_only)
    for (const veloui::FindHit& h : state->hits) {
      velowin::JsonValue o = velowin::JsonValue::object();
      velowin::json_set_member(o, "page", h.page + 1);
      velowin::json_set_member(o, "start", h.start);
      velowin::json_set_member(o, "count", h.count);
      hits.items.push_back(std::move(o));
    }
  velowin::JsonValue out = velowin::JsonValue::object();
  velowin::json_set_member(out, "status", veloui::find_status());
  velowin::json_set_member(out, "status_text", veloui::find_status_text());
  velowin::json_set_member(out, "count", veloui::find_hit_count());
  velowin::json_set_member(out, "current", veloui::find_current_index());
  velowin::json_set_member(out, "hits", std::move(hits));

  velowin::JsonValue step_list = velowin::JsonValue::array();
  for (const std::string& s : steps) {
    if (s == "next")
      veloui::find_next();
    else
      veloui::find_previous();
    while (veloui::find_status() == veloui::kFindSearching) {
      if (!wait_ready(ready, seen, std::chrono::steady_clock::now() + std::chrono::hours(1))) break;
      std::lock_guard<std::mutex> hold(ready.m);
      seen = ready.signals;
      veloui::find_apply_results();
    }
    velowin::JsonValue o = velowin::JsonValue::object();
    velowin::json_set_member(o, "current", veloui::find_current_index());
    velowin::json_set_member(o, "status_text", veloui::find_status_text());
    step_list.items.push_back(std::move(o));
  }
  velowin::json_set_member(out, "steps", std::move(step_list));
  velowin::json_set_member(out, "closed", closed);
  velowin::json_set_member(out, "partial_results", partial_results);
  velowin::JsonValue memory = velowin::JsonValue::object();
  velowin::json_set_member(memory, "opened_kib", double(opened_kib));
  velowin::json_set_member(memory, "after_kib", double(after_kib));
  velowin::json_set_member(memory, "peak_kib", double(status_kib("VmHWM")));
  // Held by the allocator for the program, beside what the process has resident.
  velowin::json_set_member(memory, "opened_heap_kib", opened_heap_kib);
  velowin::json_set_member(memory, "heap_kib", heap_kib);
  velowin::json_set_member(out, "memory", std::move(memory));
  velowin::JsonValue times = velowin::JsonValue::object();
  velowin::json_set_member(times, "first_hit_ms", first_ms);
  velowin::json_set_member(times, "ended_ms", ended_ms);
  velowin::json_set_member(out, "times", std::move(times));
  std::printf("%s\n", velowin::json_dump(out).c_str());
  // The state outlives the host: nothing of it may reach the document now.
  veloui::find_reset_for_testing();
  host.reset();
  return 0;
}

}  // namespace

VELOTOOL_COMMAND("find", kUsage, run);

}  // namespace velotool::find
