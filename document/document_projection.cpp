// Resident pages: the pages around the view are projected into the scene on demand, within a
// budget, and parsed page content is trimmed after every projection. The window's frames ask a
// worker for them instead (bringPagesIntoView): it projects one page at a time, letting whoever
// waits for the document mutex in between the page's objects, and each frame splices at most one
// group into the scene.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "document/document.h"
#include "document/limits.h"
#include "document/lock_witness.h"
#include "foundation/allocator.h"
#include "foundation/main_thread_queue.h"
#include "foundation/perf_trace.h"
#include "projection/projector.h"
#include "projection/proxy.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"
#include "writeback/writeback.h"

namespace velo {
namespace {

constexpr std::size_t kMaterializeCap = 12;
constexpr std::size_t kMaterializeCapGrid = 32;

// What a page arriving from the worker was projected from: a splice needs the same proxy (the
// same layout) and the same state of the PDF.
struct ComingKey {
  const void* proxy = nullptr;
  std::uint64_t edits = 0;
  std::int64_t layout = 0;  // the placements' stamp: a later proxy may take an earlier one's address
  bool operator==(const ComingKey&) const = default;
};

}  // namespace

struct Document::ComingPages {
  struct Arrived {
    std::int32_t page = -1;
    ComingKey key;
    std::string group;
    pdfp::ParsedPage parsed;
  };
  // Under `mutex`: what the worker is asked, what it made, whether it runs.
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<std::int32_t> asked;
  // The pages the view last asked for: one it has left meanwhile is not made, nor finished.
  std::set<std::int32_t> wanted;
  std::uint64_t made = 0;
  ComingKey key;
  std::vector<Arrived> arrived;
  bool running = false;
  // The user-interface thread's own: what the index of node ids held after the last splice (the
  // scene as it was before it), and the page it brought in, to index at the next one.
  struct IndexNote {
    const void* scene = nullptr;
    std::int64_t change = 0, layout = 0;
    std::uint64_t edits = 0, serial = 0;
    std::size_t size = 0;
    std::int32_t added = -1;
    std::vector<std::uint64_t> gone;
    bool valid = false;
  } index;
  // The user-interface thread's own: the pages asked and not yet spliced or dropped, and the
  // scene, change and layout they were asked for.
  std::set<std::int32_t> pending;
  // Whether a splice let pages go since the heaps were last trimmed.
  bool let_go = false;
  const void* scene = nullptr;
  std::int64_t change = 0, layout = 0;
};

std::vector<int> Document::pagesInView(double x, double y, double width, double height, bool withNeighbours) {
  std::vector<int> chosen;
  {
    const double cx = x + width / 2, cy = y + height / 2;
    // (distance, page, placement index): the page's neighbours are found by its index, not by a
    // search of every placement for each candidate.
    std::vector<std::tuple<double, int, std::ptrdiff_t>> candidates;
    for (std::size_t i = 0; i < pagePlacements.size(); ++i) {
      const pdfp::PagePlacement& p = pagePlacements[i];
      if (p.slot_x > x + width || x > p.slot_x + p.slot_width || p.slot_y > y + height ||
          y > p.slot_y + p.slot_height)
        continue;
      const double dx = p.slot_x + p.slot_width / 2 - cx, dy = p.slot_y + p.slot_height / 2 - cy;
      candidates.emplace_back(dx * dx + dy * dy, p.page, std::ptrdiff_t(i));
    }
    std::sort(candidates.begin(), candidates.end());
    const std::size_t cap = gridColumns > 0 ? kMaterializeCapGrid : kMaterializeCap;
    for (std::size_t c = 0; c < candidates.size() && chosen.size() < cap; ++c) {
      const int page = std::get<1>(candidates[c]);
      const std::ptrdiff_t k = std::get<2>(candidates[c]);
      // Pages drawn too small to matter are left to later, closer views; never the nearest.
      if (c > 0 && (k < 0 || !(pagePlacements[std::size_t(k)].slot_height > 0.02 * height))) continue;
      if (!withNeighbours) {
        chosen.push_back(page);
        continue;
      }
      if (k > 0) chosen.push_back(pagePlacements[std::size_t(k) - 1].page);
      if (chosen.size() < cap) chosen.push_back(page);
      if (k >= 0 && std::size_t(k) + 1 < pagePlacements.size() && chosen.size() < cap)
        chosen.push_back(pagePlacements[std::size_t(k) + 1].page);
    }
  }
  return chosen;
}

bool Document::materializePagesInView(double x, double y, double width, double height, bool withNeighbours) {
  // A scene still to make is made below with the pages chosen, not first with the first page.
  if (!pdfDoc || !proxy || !(width > 0) || !(height > 0)) {
    ensureScene();
    return false;
  }
  if (!scene && !sceneDeferred) return false;
  std::vector<int> chosen;
  {
    std::lock_guard lock(*documentMutex);
    chosen = pagesInView(x, y, width, height, withNeighbours);
  }
  if (chosen.empty()) {
    ensureScene();
    return false;
  }
  // Groups an edit left where they lay go where the layout puts them as their pages come into view.
  if (writeBack) writeBack->settle_page_groups(&chosen);
  return projectPages(chosen);
}

void Document::holdWithinTextBudget(std::vector<int>& chosen) const {
  if (!proxy || proxy->text_budget == SIZE_MAX || chosen.size() < 2) return;
  // A page not resident yet is reckoned at the resident pages' mean.
  std::size_t known = 0;
  for (const auto& [page, r] : proxy->resident) known += r.group.size() + r.defs.size();
  const std::size_t guess = proxy->resident.empty() ? 0 : known / proxy->resident.size();
  std::size_t sum = 0, keep = 0;
  for (; keep < chosen.size(); ++keep) {
    const auto it = proxy->resident.find(chosen[keep]);
    const std::size_t text = it == proxy->resident.end() ? guess : it->second.group.size() + it->second.defs.size();
    if (keep > 0 && sum + text > proxy->text_budget) break;
    sum += text;
  }
  chosen.resize(keep);
}

bool Document::pageComing(int pageRecord) const { return coming && coming->pending.count(pageRecord) != 0; }

bool Document::pagesComing() const { return coming && !coming->pending.empty(); }

std::size_t Document::comingPageCount() const { return coming ? coming->pending.size() : 0; }

std::uint64_t Document::comingPagesMade() const {
  if (!coming) return 0;
  std::lock_guard lock(coming->mutex);
  return coming->made;
}

bool Document::bringPagesIntoView(double x, double y, double width, double height) {
  if (!scene || sceneDeferred || !writeBack || !proxy || !pdfDoc || scene->in_transaction ||
      writeBack->layout_mode != proxy->layout_mode || writeBack->layout_param != proxy->layout_param)
    return materializeViewWithNeighbours(x, y, width, height);
  if (!(width > 0) || !(height > 0)) return false;
  if (!coming) coming = std::make_shared<ComingPages>();
  ComingPages& c = *coming;
  if (c.scene != scene.get() || c.change != changeGeneration || c.layout != placementsStamp) c.pending.clear();
  const bool spliced = spliceArrivedPage();
  notePressedPageLanded();
  // The page a press waits for first, then the pages in view, nearest first, then their neighbours.
  const std::vector<int> around = pagesInView(x, y, width, height, true);
  // Groups an edit left where they lay go where the layout puts them as their pages come into view.
  writeBack->settle_page_groups(&around);
  std::vector<int> chosen;
  if (pressedPage >= 0) chosen.push_back(pressedPage);
  for (int page : pagesInView(x, y, width, height, false))
    if (page != pressedPage) chosen.push_back(page);
  for (int page : around)
    if (std::find(chosen.begin(), chosen.end(), page) == chosen.end()) chosen.push_back(page);
  // Only the grid: a page view asking for fewer than it shows draws the rest from rasters and
  // then again as they arrive, and a held PageDown would wait on it.
  if (gridColumns > 0) holdWithinTextBudget(chosen);
  std::vector<std::int32_t> wanted;
  ComingKey key;
  // The resident pages and the edits change only on this thread: they are read without the
  // document mutex, which the worker may hold for a page's projection.
  for (int page : chosen)
    if (!proxy->resident.count(page)) wanted.push_back(page);
  key = ComingKey{proxy.get(), pdfDoc->edit_generation(), placementsStamp};
  // Named whether or not a worker holds the document: a page in view is never let go for the
  // text budget because the view's pages were named for an older view.
  proxy->held = std::set<std::int32_t>(chosen.begin(), chosen.end());
  if (std::unique_lock lock(*documentMutex, std::try_to_lock); lock.owns_lock()) {
    // The pages in view already resident are kept the longest, in the order a projection of
    // them would keep them; left for a later frame when the mutex is held elsewhere.
    for (int page : around)
      if (proxy->resident.count(page)) proxy->touch(page);
  }
  c.pending = std::set<std::int32_t>(wanted.begin(), wanted.end());
  c.scene = scene.get();
  c.change = changeGeneration;
  c.layout = placementsStamp;
  bool waiting = false;
  {
    std::lock_guard lock(c.mutex);
    // What the view moved away from, or what an older state of the PDF made, is not made.
    std::erase_if(c.arrived, [&](const ComingPages::Arrived& a) {
      return !(a.key == key) || !c.pending.count(a.page);
    });
    c.key = key;
    c.wanted = c.pending;
    c.asked.clear();
    for (std::int32_t page : wanted) {
      const bool made = std::any_of(c.arrived.begin(), c.arrived.end(),
                                    [page](const ComingPages::Arrived& a) { return a.page == page; });
      if (!made) c.asked.push_back(page);
    }
    waiting = !c.arrived.empty();
  }
  startComingWorker();
  // One page a frame: the next frame splices the next one.
  if (waiting) veloui::post_to_main_thread([this, alive = jobsAlive] {
    if (alive->load(std::memory_order_acquire) && onPagesArrived) onPagesArrived();
  });
  return spliced;
}

bool Document::pressOnComingPage(double x, double y, std::function<void()> landed) {
  // A scene made ahead is taken as it is, the page pressed then asked for as in any scene: taken
  // with the page, a page it lacks would be made here.
  if (!scene && sceneDeferred && sceneAhead) ensureScene();
  if (!scene || sceneDeferred || !writeBack || !proxy || !pdfDoc || scene->in_transaction ||
      writeBack->layout_mode != proxy->layout_mode || writeBack->layout_param != proxy->layout_param) {
    materializePagesInView(x - 0.5, y - 0.5, 1, 1, false);
    return false;
  }
  const std::vector<int> under = pagesInView(x - 0.5, y - 0.5, 1, 1, false);
  if (under.empty()) return false;
  const int page = under.front();
  if (proxy->resident.count(page)) return false;
  if (std::exchange(pressWithoutPage, -1) == page) return false;
  if (!coming) coming = std::make_shared<ComingPages>();
  ComingPages& c = *coming;
  const ComingKey key{proxy.get(), pdfDoc->edit_generation(), placementsStamp};
  if (c.scene != scene.get() || c.change != changeGeneration || c.layout != placementsStamp) {
    c.pending.clear();
    c.scene = scene.get();
    c.change = changeGeneration;
    c.layout = placementsStamp;
  }
  bool arrived = false;
  {
    std::lock_guard lock(c.mutex);
    if (!(c.key == key)) {
      c.arrived.clear();
      c.asked.clear();
      c.wanted.clear();
      c.key = key;
    }
    arrived = std::any_of(c.arrived.begin(), c.arrived.end(),
                          [page](const ComingPages::Arrived& a) { return a.page == page; });
    if (!arrived) {
      std::erase(c.asked, page);
      c.asked.push_front(page);
      c.wanted.insert(page);
    }
  }
  // Made already: spliced now as a frame would, the press going on with it.
  if (arrived) {
    c.pending.insert(page);
    spliceArrivedPage();
    if (proxy->resident.count(page)) return false;
  }
  c.pending.insert(page);
  pressedPage = page;
  pressedPageLanded = std::move(landed);
  startComingWorker();
  bool running = false;
  {
    std::lock_guard lock(c.mutex);
    running = c.running || !c.arrived.empty();
  }
  if (running) return true;
  // No worker to make it: made here, as before there was one.
  pressedPage = -1;
  pressedPageLanded = nullptr;
  projectPages({page});
  return false;
}

void Document::notePressedPageLanded() {
  if (pressedPage < 0) return;
  const std::size_t at = std::size_t(pressedPage);
  const bool placed = (at < pagePlacements.size() && pagePlacements[at].page == pressedPage) ||
                      std::any_of(pagePlacements.begin(), pagePlacements.end(),
                                  [this](const pdfp::PagePlacement& p) { return p.page == pressedPage; });
  if (placed && !(proxy && proxy->resident.count(pressedPage))) return;
  playPressedPage();
}

void Document::playPressedPage() {
  pressedPage = -1;
  if (std::function<void()> landed = std::move(pressedPageLanded)) {
    pressedPageLanded = nullptr;
    // Its own turn: the press it plays may edit, which no splice or frame should run inside.
    veloui::post_to_main_thread([alive = jobsAlive, landed = std::move(landed)] {
      if (alive->load(std::memory_order_acquire)) landed();
    });
  }
}

void Document::pressedPageNotMade() {
  if (pressedPage < 0 || !coming) return;
  if (proxy && proxy->resident.count(pressedPage)) return notePressedPageLanded();
  {
    std::lock_guard lock(coming->mutex);
    const int page = pressedPage;
    if (std::find(coming->asked.begin(), coming->asked.end(), page) != coming->asked.end() ||
        std::any_of(coming->arrived.begin(), coming->arrived.end(),
                    [page](const ComingPages::Arrived& a) { return a.page == page; }))
      return;
  }
  // The worker ended without the page (an edit or the view overtook it) and nothing asks for it
  // again until a frame does: the waiting press would hold every pointer event behind it, so the
  // page is made here, as a press made it before there was a worker.
  const int page = pressedPage;
  if (!projectPages({page})) {
    // Played without its page, as a press on a page that cannot be made went on before; it
    // does not wait again.
    pressWithoutPage = page;
    playPressedPage();
  }
}

void Document::startComingWorker() {
  if (!coming) return;
  ComingPages& c = *coming;
  {
    std::lock_guard lock(c.mutex);
    // One page made ahead of its splice at most: the worker would otherwise hold the document
    // mutex, page after page, while the window waits to splice.
    if (c.running || c.asked.empty() || !c.arrived.empty()) return;
    c.running = true;
  }
  const bool started = startWorker([this, shared = coming, alive = jobsAlive] {
    ComingPages& w = *shared;
    ComingPages::Arrived a;
    {
      std::lock_guard lock(w.mutex);
      if (w.asked.empty() || stopRequested()) {
        w.running = false;
        w.idle.notify_all();
        return;
      }
      a.page = w.asked.front();
      a.key = w.key;
      w.asked.pop_front();
    }
    bool made = false;
    {
      static constexpr LockSite kProjection{"page projected for the scene", true};
      const LockSiteScope site(kProjection);
      std::unique_lock<std::mutex> lock = documentMutex->hold_behind_window();
      const auto still_coming = [&] {
        std::lock_guard asked(w.mutex);
        return w.key == a.key && w.wanted.count(a.page) != 0;
      };
      const auto still_wanted = [&] {
        return proxy && proxy.get() == a.key.proxy && pdfDoc && pdfDoc->edit_generation() == a.key.edits &&
               !proxy->resident.count(a.page) && still_coming();
      };
      // The page's parse, most of a projection's time, is made with the document let go: the
      // window's thread, waiting for the mutex meanwhile, would otherwise wait for it all.
      if (still_wanted() && link && link->doc == pdfDoc.get()) {
        PerfScope timing("read ahead: parse page content for the scene");
        parsePageLettingGo(link, pdfDoc.get(), a.page, lock, documentMutex.get());
      }
      char detail[32];
      std::snprintf(detail, sizeof detail, "page %d", int(a.page));
      std::int64_t held = perf_begin();
      if (still_wanted()) {
        const std::vector<pdfp::PagePlacement>& placements = proxy->placements;
        const pdfp::PagePlacement* at = nullptr;
        if (a.page >= 0 && std::size_t(a.page) < placements.size() && placements[std::size_t(a.page)].page == a.page)
          at = &placements[std::size_t(a.page)];
        for (std::size_t i = 0; !at && i < placements.size(); ++i)
          if (placements[i].page == a.page) at = &placements[i];
        if (at) {
          // Whoever waits for the document is let in between the page's objects. A projector of
          // the worker's own, and the placement copied: the window's thread may project pages
          // or lay them out again meanwhile. An edit, or the page's parse let go, meanwhile
          // ends the projection, and nothing made of it is kept.
          const pdfp::PagePlacement placement = *at;
          pdfp::Projector projector(*pdfDoc, proxy->renderer_id, proxy->layout_mode, proxy->layout_param);
          if (proxy->projector) projector.outline_budget = proxy->projector->outline_budget;
          bool overtaken = false;
          const std::function<bool()> step_aside = steppingAsidePoint(link, *documentMutex, lock, overtaken, a.page);
          projector.safe_point = [&] {
            // A page the view has left is not finished: what it would hold is let go at once.
            // A closing document's neither: the thread that frees it waits for this one.
            if (stopRequested() || !still_coming()) return false;
            if (!documentMutex->contended()) return step_aside();
            perf_end(held, "read ahead: project page for the scene", detail);
            const bool go_on = step_aside();
            held = perf_begin();
            return go_on;
          };
          pdfp::project_page_into(projector, placement, true, &a.group, &a.parsed.defs);
          made = !overtaken && !projector.stopped && still_wanted();
          if (made) {
            // The content parsed for it is trimmed back here, in the same hold, rather than by
            // the window at the splice.
            pdfm::TrimResult unused;
            pdfDoc->trim_parsed_pages(&unused, limits::kParsedContentBudget, limits::kParsedPagesKept);
          }
        }
      }
      perf_end(held, "read ahead: project page for the scene", detail);
    }
    if (made) {
      std::lock_guard lock(w.mutex);
      made = w.key == a.key && w.wanted.count(a.page);
    }
    if (made) {
      PerfScope timing("read ahead: parse page for the scene");
      a.parsed.parsed = svgscene::parse(pdfp::page_swap_text(a.group, a.parsed.defs));
      pdfp::number_page_for_splice(a.parsed);
    }
    bool kept = false;
    {
      std::lock_guard lock(w.mutex);
      if (made) ++w.made;
      if (made && w.key == a.key && w.wanted.count(a.page)) {
        w.arrived.push_back(std::move(a));
        kept = true;
      }
      w.running = false;
      w.idle.notify_all();
    }
    // The window splices the page and asks for the next one; a page not made asks at once.
    veloui::post_to_main_thread([this, alive, kept] {
      if (!alive->load(std::memory_order_acquire)) return;
      if (kept) {
        if (onPagesArrived) onPagesArrived();
      } else {
        startComingWorker();
        pressedPageNotMade();
      }
    });
  });
  if (!started) {
    std::lock_guard lock(c.mutex);
    c.running = false;
    c.asked.clear();
    c.idle.notify_all();
  }
}

namespace {

// The ids of the nodes under `node` that the index of node ids holds, without their ids' text: a
// page let go can hold a figure of tens of thousands of elements.
void note_node_ids(std::vector<std::uint64_t>& out, const svgscene::Node& node) {
  static const std::string kNid = "data-lumo-nid";
  std::vector<const svgscene::Node*> stack{&node};
  while (!stack.empty()) {
    const svgscene::Node* n = stack.back();
    stack.pop_back();
    if (n->is_element())
      if (const svgscene::Attr* a = svgscene::find_attr(*n, kNid); a && !a->value.empty()) out.push_back(n->id);
    for (const svgscene::Node& c : n->children) stack.push_back(&c);
  }
}

// The pages the page's coming lets go (over the count, or over the text budget: the farthest from
// the view first) are swapped back to their placeholders in the same splice, `*room` telling so:
// a page left for a later frame would still be coming when pressed.
bool splice_page(Document& d, Document::ComingPages& c, Document::ComingPages::Arrived& a, bool* busy, bool* room) {
  if (!d.scene || d.sceneDeferred || !d.writeBack || !d.proxy || !d.pdfDoc || d.scene->in_transaction ||
      c.scene != d.scene.get() || c.change != d.changeGeneration || c.layout != d.placementsStamp ||
      d.writeBack->layout_mode != d.proxy->layout_mode || d.writeBack->layout_param != d.proxy->layout_param)
    return false;
  const std::int64_t whole = perf_begin();
  std::vector<std::int32_t> swapped, before;
  std::map<std::int32_t, std::pair<std::string, std::string>> texts;
  {
    std::unique_lock lock(*d.documentMutex, std::defer_lock);
    if (busy) lock.try_lock();
    else lock.lock();
    // Held elsewhere (a page drawn ahead): the page waits for a later frame rather than this one
    // for the mutex.
    if (!lock.owns_lock()) {
      *busy = true;
      return false;
    }
    if (d.proxy.get() != a.key.proxy || d.pdfDoc->edit_generation() != a.key.edits ||
        d.placementsStamp != a.key.layout)
      return false;
    before = pdfp::resident_pages(*d.proxy);
    if (d.proxy->resident.count(a.page)) return false;
    if (!pdfp::adopt_page_projection(*d.proxy, a.page, std::move(a.group), a.parsed.defs)) return false;
    const std::vector<std::int32_t> after = pdfp::resident_pages(*d.proxy);
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::back_inserter(swapped));
    *room = swapped.size() > 1;
    if (*room) c.let_go = true;
    // The placeholders of the pages let go are read in this hold: the swap below then never
    // waits for the document, which a worker may have taken in between.
    for (std::int32_t page : swapped) {
      if (page == a.page) continue;
      std::pair<std::string, std::string>& text = texts[page];
      if (!pdfp::page_text(*d.proxy, page, &text.first, &text.second)) texts.erase(page);
    }
  }
  {
    PerfScope timing("splice page into the scene");
    std::snprintf(timing.text, sizeof timing.text, "page %d%s, %zu swapped", int(a.page),
                  *room ? " (room made)" : "", swapped.size());
    // Caches keyed by the node ids of the scene as it was find their elements again. The index
    // the last splice left holds that scene but for the page it brought in and the pages it let go.
    const Document::ComingPages::IndexNote& note = c.index;
    const svgscene::Node* svg = pdfp::find_svg_root(d.scene->root);
    if (note.valid && svg && note.scene == d.scene.get() && note.change == d.changeGeneration &&
        note.layout == d.placementsStamp && note.edits == a.key.edits && note.serial == d.nodeIdIndexSerial &&
        note.size == d.nodeIdIndex.size()) {
      auto group_of = [&](std::int32_t page) -> const svgscene::Node* {
        const std::vector<pdfp::PagePlacement>& placements = d.proxy->placements;
        std::int64_t position = -1;
        if (page >= 0 && std::size_t(page) < placements.size() && placements[std::size_t(page)].page == page)
          position = page;
        const std::size_t at = pdfp::find_page_group(*svg, page, position);
        return at == pdfp::kNoPageGroup ? nullptr : &svg->children[at];
      };
      for (std::uint64_t id : note.gone) d.nodeIdIndex.erase(id);
      if (const svgscene::Node* g = note.added >= 0 ? group_of(note.added) : nullptr) index_node_ids(d.nodeIdIndex, *g);
    } else {
      d.indexShownPages(before);
    }
    // The pages let go stay in the index of this scene, and leave it at the next splice.
    std::vector<std::uint64_t> gone;
    for (std::int32_t page : swapped) {
      if (page == a.page || !svg) continue;
      const std::size_t at = pdfp::find_page_group(*svg, page);
      if (at == pdfp::kNoPageGroup) continue;
      note_node_ids(gone, svg->children[at]);
    }
    const std::size_t indexed = d.nodeIdIndex.size();
    std::map<std::int32_t, pdfp::ParsedPage> ready;
    ready.emplace(a.page, std::move(a.parsed));
    d.writeBack->show_pages(swapped, [&texts](std::int32_t page, std::string* group, std::string* defs) {
      const auto it = texts.find(page);
      if (it == texts.end()) return false;
      *group = std::move(it->second.first);
      *defs = std::move(it->second.second);
      return true;
    }, d.proxy->placements, &ready);
    c.index = Document::ComingPages::IndexNote{d.scene.get(), d.changeGeneration, d.placementsStamp, a.key.edits,
                                               d.nodeIdIndexSerial, indexed, a.page, std::move(gone),
                                               true};
  }
  perf_end(whole, "MATERIALIZE pages", *room ? "spliced, room made" : "spliced");
  // The worker looks for the table itself: here the mutex is not waited for again.
  d.startWorker(d.prewarmCallable({a.page}));
  return true;
}

}  // namespace

bool Document::spliceArrivedPage(bool wait) {
  if (!coming) return false;
  ComingPages& c = *coming;
  ComingPages::Arrived a;
  {
    std::lock_guard lock(c.mutex);
    if (c.arrived.empty()) return false;
    a = std::move(c.arrived.front());
    c.arrived.erase(c.arrived.begin());
  }
  bool busy = false, room = false;
  const bool changed = splice_page(*this, c, a, wait ? nullptr : &busy, &room);
  if (busy) {
    {
      std::lock_guard lock(c.mutex);
      c.arrived.insert(c.arrived.begin(), std::move(a));
    }
    veloui::post_to_main_thread([this, alive = jobsAlive] {
      if (alive->load(std::memory_order_acquire) && onPagesArrived) onPagesArrived();
    });
    return changed;
  }
  c.pending.erase(a.page);
  if (c.let_go) {
    // What the pages let go held (their nodes, shadows, text) goes back to the system rather than
    // staying in the heaps, which keep what is freed in their middle: at each page, not once the
    // view's pages are all in, which a held PageDown never lets them be until it ends (over a
    // short book's pages the resident size grew by some 30 MB that the trim at the end handed back).
    c.let_go = false;
    trim_heaps_aside();
  }
  startComingWorker();
  notePressedPageLanded();
  return changed;
}

void Document::waitComingWorker() {
  if (!coming) return;
  std::unique_lock lock(coming->mutex);
  coming->idle.wait(lock, [this] { return !coming->running; });
}

bool Document::landComingPages() {
  if (!coming) return false;
  bool changed = false;
  for (;;) {
    bool more = false;
    {
      std::unique_lock lock(coming->mutex);
      coming->idle.wait(lock, [this] { return !coming->running; });
      more = !coming->arrived.empty();
      if (!more && coming->asked.empty()) break;
    }
    if (more) changed = spliceArrivedPage(true) || changed;
    startComingWorker();
  }
  return changed;
}

bool Document::projectPages(const std::vector<int>& pageRecords) {
  // Made here at once, a page is no longer waited for.
  if (coming)
    for (int page : pageRecords) coming->pending.erase(page);
  if (!scene && sceneDeferred) {
    // The scene made for these pages at once: a first press on page 40 would otherwise parse
    // and install a scene of the first page only to replace it.
    bool projected = false;
    if (!ensureScene(pageRecords, &projected) || !projected) return false;
    lumo_prewarmGlyphTables(pageRecords);
    notePressedPageLanded();
    return true;
  }
  if (!pdfDoc || !proxy || !scene) return false;
  const std::int64_t whole = perf_begin();
  // The pages that came and went are swapped into the scene in place of their placeholders (and
  // back), rather than the whole projection parsed again, when the write-back shows this layout.
  const bool inPlace = writeBack && !scene->in_transaction && writeBack->layout_mode == proxy->layout_mode &&
                       writeBack->layout_param == proxy->layout_param;
  std::string svg;
  std::vector<std::int32_t> swapped, before;
  {
    std::lock_guard lock(*documentMutex);
    const std::int64_t projecting = perf_begin();
    before = pdfp::resident_pages(*proxy);
    registerPageFonts(pageRecords);
    if (!pdfp::reproject_pages(*proxy, pageRecords, !inPlace)) {
      if (std::int64_t(pdfDoc->parsed_page_count()) != trimParsedCount || changeGeneration != trimGeneration)
        trimParsedPages();
      return false;
    }
    char detail[48];
    std::snprintf(detail, sizeof detail, "%zu page(s), %zu resident", pageRecords.size(),
                  pdfp::resident_count(*proxy));
    perf_end(projecting, "project pages (svg)", detail);
    if (inPlace) {
      const std::vector<std::int32_t> after = pdfp::resident_pages(*proxy);
      std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                    std::back_inserter(swapped));
    } else {
      svg = pdfp::take_proxy_svg(*proxy);
    }
    trimParsedPages();
  }
  if (inPlace) {
    {
      PerfScope timing("swap pages into the scene");
      std::snprintf(timing.text, sizeof timing.text, "%zu page(s)", swapped.size());
      // Caches keyed by the node ids of the scene as it was find their elements again.
      indexShownPages(before);
      writeBack->show_pages(swapped, [this](std::int32_t page, std::string* group, std::string* defs) {
        std::lock_guard lock(*documentMutex);
        return pdfp::page_text(*proxy, page, group, defs);
      }, proxy->placements);
    }
    perf_end(whole, "MATERIALIZE pages", nullptr);
    lumo_prewarmGlyphTables(pageRecords);
    notePressedPageLanded();
    return true;
  }
  std::unique_ptr<svgscene::Scene> fresh = parseScene(svg, "parse proxy svg");
  std::string().swap(svg);
  if (!fresh) return false;
  installScene(std::move(fresh), true, "attach write-back");
  perf_end(whole, "MATERIALIZE pages", nullptr);
  lumo_prewarmGlyphTables(pageRecords);
  notePressedPageLanded();
  return true;
}

void Document::trimParsedPages() {
  if (!pdfDoc) return;
  pdfm::TrimResult unused;
  pdfDoc->trim_parsed_pages(&unused, limits::kParsedContentBudget, limits::kParsedPagesKept);
  trimParsedCount = std::int64_t(pdfDoc->parsed_page_count());
  trimGeneration = changeGeneration;
}

void Document::rebuildNodeIdIndex() {
  ++nodeIdIndexSerial;
  nodeIdIndex.clear();
  if (scene) index_node_ids(nodeIdIndex, scene->root);
}

void Document::indexShownPages(const std::vector<std::int32_t>& shown) {
  ++nodeIdIndexSerial;
  nodeIdIndex.clear();
  if (!scene) return;
  const svgscene::Node* svg = pdfp::find_svg_root(scene->root);
  if (!svg || !proxy) return rebuildNodeIdIndex();
  // Only the shown pages' groups hold elements with node ids (a placeholder is its rectangle),
  // besides what comes before the first group; the others are not walked.
  for (const svgscene::Node& c : svg->children) {
    if (c.is_element() && svgscene::local_name(c.name) == "g") break;
    index_node_ids(nodeIdIndex, c);
  }
  const std::vector<pdfp::PagePlacement>& placements = proxy->placements;
  for (std::int32_t page : shown) {
    std::int64_t position = -1;
    if (page >= 0 && std::size_t(page) < placements.size() && placements[std::size_t(page)].page == page) {
      position = page;
    } else {
      for (const pdfp::PagePlacement& p : placements)
        if (p.page == page) position = p.position;
    }
    const std::size_t at = pdfp::find_page_group(*svg, page, position);
    if (at != pdfp::kNoPageGroup) index_node_ids(nodeIdIndex, svg->children[at]);
  }
}

void index_node_ids(std::unordered_map<std::uint64_t, std::string>& index, const svgscene::Node& node) {
  // Iterative: a hostile file can nest groups deeper than the stack allows.
  std::vector<const svgscene::Node*> stack{&node};
  while (!stack.empty()) {
    const svgscene::Node* n = stack.back();
    stack.pop_back();
    if (n->is_element()) {
      std::string nid = svgscene::attr_value(*n, "data-lumo-nid");
      if (!nid.empty()) index[n->id] = std::move(nid);
    }
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
  }
}

}  // namespace velo
