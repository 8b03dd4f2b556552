// The driver of bench/long-palettes.sh (not a test): the navigation palettes and the form model
// over a window's real document host on one file, each step timed on this thread, which stands
// for the window's: the time spent in palette calls, their paints and the main-thread queue's
// callbacks, not the waits for the host's workers. Prints JSON: per step the milliseconds of
// each run, and the process's peak resident memory. The edits go round: a page rotated, a
// rectangle drawn, that rectangle deleted. PALETTE (pages, annotations, bookmarks, tags, info)
// shows that one alone, for its own peak; "none" shows none, the host's own peak.
//
//   long_palettes_bench FILE [RUNS [PALETTE]]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/palettes/annotations_palette.h"
#include "app/palettes/bookmarks_palette.h"
#include "app/palettes/doc_info_palette.h"
#include "app/palettes/pages_strip.h"
#include "app/palettes/tags_palette.h"
#include "document/document.h"
#include "foundation/main_thread_queue.h"
#include "host/velo_document_host.h"
#include "platform/gfx/surface.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The longest single turn of the queue since the last settle: what one frame of the window
// spends on the callbacks (a worker stepping page by page posts one per page, each waking it).
double longest_turn = 0;

// Runs the queue's callbacks until the host runs no job and the queue stays empty; the time
// spent in the callbacks, all turns together (the longest of them in longest_turn).
double settle(veloui::VeloDocumentHost& host) {
  double spent = 0;
  longest_turn = 0;
  const auto turn = [](double ms) {
    longest_turn = std::max(longest_turn, ms);
    return ms;
  };
  const auto end = Clock::now() + std::chrono::seconds(600);
  for (;;) {
    const auto start = Clock::now();
    const unsigned ran = veloui::main_thread_queue().drain();
    if (ran) spent += turn(ms_since(start));
    if (ran == 0 && host.running_jobs() == 0) {
      const auto again = Clock::now();
      if (veloui::main_thread_queue().drain() == 0) return spent;
      spent += turn(ms_since(again));
    }
    if (Clock::now() > end) return spent;
    if (ran == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

struct Painter {
  std::unique_ptr<gfx::RasterSurface> surface;
  double operator()(veloui::Palette& p) {
    const int w = p.window_width_px(), h = p.window_height_px();
    if (!surface || surface->width() != w || surface->height() != h) surface = gfx::RasterSurface::make(w, h);
    const auto start = Clock::now();
    p.paint(surface->canvas(), w, h);
    return ms_since(start);
  }
};

std::map<std::string, std::vector<double>> steps;
void add(const std::string& step, double ms) { steps[step].push_back(ms); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: long_palettes_bench FILE [RUNS [PALETTE]]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  auto owner = std::make_shared<veloui::HostOwner>();
  owner->window = true;
  owner->post_model_changed = [] {};
  veloui::VeloDocumentHost host(owner);
  std::string err;
  if (!host.open_file(argv[1], &err)) {
    std::fprintf(stderr, "open: %s\n", err.c_str());
    return 1;
  }
  settle(host);
  veloui::set_document_host_provider([&host] { return static_cast<veloui::DocumentHost*>(&host); });
  const int pages = host.page_count();
  Painter paint;

  veloui::PagesPalette& pages_palette = veloui::pages_palette_instance();
  veloui::AnnotationsPalette& annots = veloui::annotations_palette();
  veloui::BookmarksPalette& marks = veloui::bookmarks_palette_instance();
  veloui::TagsPalette& tags = veloui::tags_palette_instance();
  veloui::DocInfoPalette& info = veloui::doc_info_palette_instance();
  struct Named {
    const char* name;
    veloui::Palette* palette;
  };
  std::vector<Named> all = {{"pages", &pages_palette}, {"annotations", &annots}, {"bookmarks", &marks},
                            {"tags", &tags}, {"info", &info}};
  if (argc > 3) {
    const std::string only = argv[3];
    std::erase_if(all, [&](const Named& n) { return only != n.name; });
    if (all.empty() && only != "none") {
      std::fprintf(stderr, "no palette %s\n", only.c_str());
      return 2;
    }
  }
  // Opening each palette: its show and first paint, then its first list (what the queue brings
  // and the paint after it).
  for (const Named& n : all) {
    n.palette->visible = true;
    auto start = Clock::now();
    n.palette->on_show();
    double ms = ms_since(start) + paint(*n.palette);
    add(std::string(n.name) + " open", ms);
    add(std::string(n.name) + " first list (every queue turn)", settle(host));
    add(std::string(n.name) + " first list", longest_turn + paint(*n.palette));
  }
  velo::Document* doc = host.document_for_tools();
  if (argc <= 3) {
    // The host's reads alone, which a palette's first list waits for.
    auto start = Clock::now();
    const std::string marks_json = host.bookmarks_json();
    add("bookmarks host read", ms_since(start));
    start = Clock::now();
    const std::string tags_json = host.tags_json();
    add("tags host read", ms_since(start));
    start = Clock::now();
    host.annotations_json();
    add("annotations host read", ms_since(start));
  }
  std::int64_t drawn = -1;
  int drawn_page = 0;
  for (int run = 0; run < runs; ++run) {
    // An edit on one page far into the document, as the shell follows it: every shown palette
    // reloads, then each paints.
    const int page = std::min(pages - 1, pages / 2 + run);
    if (run % 3 == 1) {
      drawn = host.add_shape("rectangle", page, 100, 100, 300, 200, 1, 0, 0, 2);
      drawn_page = page;
    } else if (run % 3 == 2 && drawn > 0) {
      host.delete_annotation(drawn_page, int(drawn));
      drawn = -1;
    } else {
      host.rotate_pages({page}, 90);
    }
    for (const Named& n : all) {
      const auto start = Clock::now();
      if (n.palette == &annots) annots.reload(false);
      if (n.palette == &marks) veloui::reload_bookmarks_palette();
      if (n.palette == &tags) veloui::reload_tags_palette();
      if (n.palette == &info) veloui::doc_info_palette_refresh();
      const double reload = ms_since(start), painted = paint(*n.palette);
      add(std::string(n.name) + " after an edit", reload + painted);
      add(std::string(n.name) + " after an edit (its reload)", reload);
    }
    {
      // What a pointer over the canvas asks first after the edit.
      const auto start = Clock::now();
      doc->formFieldNamed("Name");
      add("form model after an edit", ms_since(start));
    }
    // The lists read anew land: the queue's callbacks (each palette's and the host's own), the
    // longest of them with the paint after it.
    add("queue after an edit (every turn)", settle(host));
    const double landed = longest_turn;
    for (const Named& n : all) add(std::string(n.name) + " list after an edit", landed + paint(*n.palette));
    // A click in each list, a few rows down, and a scroll of its list.
    for (const Named& n : all) {
      const double y = 90 + 10 * run;
      auto start = Clock::now();
      n.palette->on_mouse_down(60, y, 1);
      n.palette->on_mouse_up(60, y);
      double ms = ms_since(start);
      settle(host);
      ms += longest_turn + paint(*n.palette);
      add(std::string(n.name) + " click", ms);
      start = Clock::now();
      n.palette->on_wheel(60, 150, -120.0 * (run + 1));
      add(std::string(n.name) + " scroll", ms_since(start) + paint(*n.palette));
    }
    settle(host);
  }
  // To the end of each list and back to its top.
  for (const Named& n : all)
    for (int run = 0; run < runs; ++run) {
      auto start = Clock::now();
      n.palette->on_wheel(60, 150, -1e9);
      n.palette->layout();
      add(std::string(n.name) + " scroll to the end", ms_since(start) + paint(*n.palette));
      settle(host);
      add(std::string(n.name) + " scroll to the end (queue after)", longest_turn);
      start = Clock::now();
      n.palette->on_wheel(60, 150, 1e9);
      n.palette->layout();
      add(std::string(n.name) + " scroll to the top", ms_since(start) + paint(*n.palette));
      settle(host);
    }
  // A wider palette, then back: what lays a list out anew at another width.
  for (const Named& n : all)
    for (int run = 0; run < runs; ++run) {
      const double was = n.palette->width;
      n.palette->width = was + 40;
      auto start = Clock::now();
      n.palette->layout();
      add(std::string(n.name) + " resize", ms_since(start) + paint(*n.palette));
      n.palette->width = was;
      n.palette->layout();
      paint(*n.palette);
      settle(host);
    }
  std::string out = "{\"pages\":" + std::to_string(pages) + ",\"steps\":{";
  bool first = true;
  for (const auto& [name, list] : steps) {
    out += std::string(first ? "" : ",") + "\"" + name + "\":[";
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + std::to_string(list[i]);
    out += "]";
    first = false;
  }
  struct rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%s},\"peak_kib\":%ld}\n", out.c_str(), usage.ru_maxrss);
  std::fflush(stdout);
  veloui::set_document_host_provider({});
  std::_Exit(0);
}
