// The scene made ahead of the first press, on a worker, and handed to ensureScene.
//
// The worker never changes the projection: it projects the pages into strings of its own with
// the projection's projector and writes the placeholders from its placements, each in a short
// hold of the document mutex, so the window's thread keeps reading the projection without it.
// What it makes is checked against the projection, the layout and the PDF's edits at every hold
// and again when taken; the window's thread adopts its pages into the projection only then.
// A making that follows a dropped one first waits for that one to end, frees its scene and has
// the heap trimmed: a long document never holds two such scenes, nor the first one's freed heap
// beside the second. The page grid makes none.
// After a change, a making hands its scene to the next one, which changes only what the change
// changed (the pages it named or turned, those shown then and now) rather than writing, parsing
// and attaching every page of a long document again; a change it cannot follow makes the whole.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "document/document.h"
#include "document/limits.h"
#include "document/lock_witness.h"
#include "foundation/allocator.h"
#include "foundation/log.h"
#include "foundation/main_thread_queue.h"
#include "foundation/perf_trace.h"
#include "projection/proxy.h"
#include "scene/model/scene.h"
#include "writeback/writeback.h"

namespace velo {

namespace {

// Placeholders written per hold of the document mutex, a few tenths of a millisecond; a window
// that comes to wait is let in sooner, at the next of these many.
constexpr std::size_t kPlaceholdersPerHold = 256;
constexpr std::size_t kPlaceholdersPerLook = 32;
// Past this many pages to change, the scene is made whole rather than changed page by page.
constexpr std::size_t kChangedPagesAtMost = 256;

// This thread's processor time, in milliseconds.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

const pdfp::PagePlacement* placement_of(const std::vector<pdfp::PagePlacement>& placements, std::int32_t page) {
  if (page >= 0 && std::size_t(page) < placements.size() && placements[std::size_t(page)].page == page)
    return &placements[std::size_t(page)];
  for (const pdfp::PagePlacement& p : placements)
    if (p.page == page) return &p;
  return nullptr;
}

// A scene made ahead counts itself out of the document's tally when it goes.
struct AheadSceneDelete {
  std::shared_ptr<std::atomic<int>> alive;
  void operator()(svgscene::Scene* s) const {
    delete s;
    if (alive) alive->fetch_sub(1, std::memory_order_acq_rel);
  }
};
using AheadScene = std::unique_ptr<svgscene::Scene, AheadSceneDelete>;

// Adds to `remade` the pages whose sheets `now` draws otherwise than `was` (another size or turn,
// or newly placed), and tells whether any group lies elsewhere; false when more than `most` are.
bool sheets_changed(const std::vector<pdfp::PagePlacement>& was, const std::vector<pdfp::PagePlacement>& now,
                    std::set<std::int32_t>& remade, bool& moved, std::size_t most) {
  moved = was.size() != now.size();
  std::vector<std::int64_t> at;
  const bool in_order = !moved && [&] {
    for (std::size_t k = 0; k < now.size(); ++k)
      if (was[k].page != now[k].page) return false;
    return true;
  }();
  if (!in_order) {
    moved = true;
    for (std::size_t k = 0; k < was.size(); ++k) {
      if (was[k].page < 0) return false;
      if (std::size_t(was[k].page) >= at.size()) at.resize(std::size_t(was[k].page) + 1, -1);
      at[std::size_t(was[k].page)] = std::int64_t(k);
    }
  }
  for (std::size_t k = 0; k < now.size(); ++k) {
    const pdfp::PagePlacement& n = now[k];
    std::int64_t i = std::int64_t(k);
    if (!in_order) i = n.page >= 0 && std::size_t(n.page) < at.size() ? at[std::size_t(n.page)] : -1;
    if (i < 0) {
      remade.insert(n.page);
    } else {
      const pdfp::PagePlacement& w = was[std::size_t(i)];
      if (w.width != n.width || w.height != n.height || w.rotation != n.rotation) remade.insert(n.page);
      moved = moved || w.x != n.x || w.y != n.y || w.position != n.position || w.slot_x != n.slot_x ||
              w.slot_y != n.slot_y || w.slot_width != n.slot_width || w.slot_height != n.slot_height;
    }
    if (remade.size() > most) return false;
  }
  return true;
}

}  // namespace

struct Document::SceneAheadBase {
  AheadScene scene;
  std::unique_ptr<pdfp::ProxyWriteBack> writeBack;  // after the scene: goes first
  pdfp::Placements placements;  // where its groups lie
  std::int32_t layoutMode = 0, layoutParam = 0;
  std::vector<std::int32_t> projected;  // its pages shown projected
  // Their text as it was projected, when known: a page projected to the same text stays.
  std::map<std::int32_t, std::pair<std::string, std::string>> texts;
  // What the changes since named; every page when not known.
  std::set<std::int32_t> changed;
  bool whole = false;
};

struct Document::SceneAhead {
  struct Made {
    std::int32_t page = 0;
    std::string group, defs;
  };
  // What it is made from: checked under the document mutex.
  const void* proxy = nullptr;
  std::int64_t layout = 0;
  std::uint64_t edits = 0;
  std::int32_t layoutMode = 0, layoutParam = 0;
  // Read on the window's thread only.
  std::int64_t change = 0;
  std::vector<std::int32_t> pages;
  std::function<void(SceneAheadStep)> hook;
  std::atomic<bool> cancelled{false};
  // What the changes since the making before this one named; set before its worker starts.
  std::set<std::int32_t> changed;
  bool changedWhole = false;
  // The worker's own: the scene made before, to be changed into this one.
  std::unique_ptr<SceneAheadBase> from;

  std::mutex mutex;  // guards what follows
  std::condition_variable settled;
  bool running = true;
  bool ended = false;  // its worker has let go of everything it made
  bool failed = false;
  bool broken = false;  // failed of itself (the text did not parse), not by a change
  SceneAheadStep step = SceneAheadStep::project;
  std::vector<Made> made;
  AheadScene scene;
  std::unique_ptr<pdfp::ProxyWriteBack> writeBack;  // after the scene: goes first
  // Where the scene's groups lie, and its pages shown projected: for the making that follows.
  pdfp::Placements placed;
  std::vector<std::int32_t> projected;
  // The scene made before, untouched by a making dropped for the next one, which takes it.
  std::unique_ptr<SceneAheadBase> base;
  bool handedOn = false;   // dropped for a making to follow
  bool abandoned = false;  // let go with none to follow
};

bool Document::prepareSceneAhead(const std::vector<int>& view) {
  scene_ahead_wanted_ = true;
  // A making dropped for this one: its scene goes before this one is made, or now when none is.
  std::shared_ptr<SceneAhead> left = std::move(sceneAheadLeft);
  // The grid (Organize) shows pages to move, not to edit: a press there makes the scene at once.
  if (scene || !sceneDeferred || sceneAhead || scene_ahead_broken_ || !pdfDoc || !proxy || !documentMutex ||
      stopRequested() || gridColumns > 0 || pdfDoc->live_page_count() <= 0 || proxy->placements.empty()) {
    freeSceneAheadAside(left);
    // No scene made before is left to change.
    if (!sceneAhead) {
      scene_ahead_changed_.clear();
      scene_ahead_changed_whole_ = false;
    }
    return false;
  }
  auto a = std::make_shared<SceneAhead>();
  a->changed = std::move(scene_ahead_changed_);
  scene_ahead_changed_.clear();
  a->changedWhole = scene_ahead_changed_whole_;
  scene_ahead_changed_whole_ = false;
  a->proxy = proxy.get();
  a->layout = placementsStamp;
  a->change = changeGeneration;
  a->layoutMode = layoutMode();
  a->layoutParam = layoutColumns();
  a->hook = sceneAheadHook;
  // Edits are made on this thread only: read without the mutex, which a worker may hold.
  a->edits = pdfDoc->edit_generation();
  // The first page first, as ensureScene projects it, then the pages in view.
  a->pages.push_back(proxy->placements.front().page);
  std::vector<int> shown = view;
  if (shown.empty() && sceneAheadPosition) {
    const std::int64_t at = sceneAheadPosition();
    for (std::int64_t k : {at, at - 1, at + 1})
      if (k >= 0 && std::uint64_t(k) < pagePlacements.size()) shown.push_back(pagePlacements[std::size_t(k)].page);
  }
  for (int page : shown)
    if (page >= 0 && std::find(a->pages.begin(), a->pages.end(), page) == a->pages.end() &&
        a->pages.size() < proxy->budget)
      a->pages.push_back(page);
  sceneAhead = a;
  ++scene_ahead_starts_;
  const bool started = startWorker([this, a, left]() mutable {
    if (left) {
      // Never two scenes at once: the one dropped (still making, or made and untaken) is
      // changed into this one, or gone, and its heap handed back, before this one projects
      // anything.
      std::unique_ptr<pdfp::ProxyWriteBack> wb;
      AheadScene made;
      std::vector<SceneAhead::Made> pages;
      {
        std::unique_lock lock(left->mutex);
        left->settled.wait(lock, [&] { return left->ended; });
        if (left->scene && left->writeBack && !left->failed) {
          a->from = std::make_unique<SceneAheadBase>();
          a->from->scene = std::move(left->scene);
          a->from->writeBack = std::move(left->writeBack);
          a->from->placements = left->placed;
          a->from->layoutMode = left->layoutMode;
          a->from->layoutParam = left->layoutParam;
          a->from->projected = left->projected;
          for (SceneAhead::Made& m : left->made)
            a->from->texts.emplace(m.page, std::make_pair(std::move(m.group), std::move(m.defs)));
        } else {
          a->from = std::move(left->base);
        }
        wb = std::move(left->writeBack);
        made = std::move(left->scene);
        pages = std::move(left->made);
      }
      const bool freed = wb || made;
      wb.reset();
      made.reset();
      pages.clear();
      left.reset();
      if (freed) wait_heaps_trimmed(trim_heaps_aside());
    }
    if (a->from) {
      a->from->changed.insert(a->changed.begin(), a->changed.end());
      a->from->whole = a->from->whole || a->changedWhole || a->from->changed.size() > kChangedPagesAtMost ||
                       a->from->layoutMode != a->layoutMode || a->from->layoutParam != a->layoutParam;
      // Of no use to this one: gone, and its heap handed back, before this one projects anything.
      if (a->from->whole) {
        a->from.reset();
        wait_heaps_trimmed(trim_heaps_aside());
      }
    }
    makeSceneAhead(a);
    std::lock_guard lock(a->mutex);
    a->ended = true;
    a->settled.notify_all();
  });
  if (!started) {
    sceneAhead.reset();
    return false;
  }
  return true;
}

void Document::makeSceneAhead(const std::shared_ptr<SceneAhead>& ahead) {
  SceneAhead& a = *ahead;
  // A page's projection lets whoever waits in between its objects; the text is written in slices.
  static constexpr LockSite kProjection{"page projected for the scene made ahead", true};
  static constexpr LockSite kText{"text of the scene made ahead", true};
  const auto begin = [&](SceneAheadStep s) {
    {
      std::lock_guard lock(a.mutex);
      a.step = s;
    }
    if (a.hook) a.hook(s);
    return !a.cancelled.load(std::memory_order_acquire) && !stopRequested();
  };
  // Under the document mutex: whether the projection and the PDF are still those it started from.
  const auto current = [&] {
    return pdfDoc && proxy && proxy.get() == a.proxy && placementsStamp == a.layout && pdfDoc->edit_generation() == a.edits;
  };
  // The making's own cost, whatever waited between its steps: its processor time, beside what
  // it parsed.
  const std::int64_t started = perf_begin();
  const double cpu = thread_cpu_ms();
  const std::int64_t groupsBefore = scene_ahead_groups_parsed_.load(std::memory_order_acquire);
  const auto finish = [&](bool ok, AheadScene made, std::unique_ptr<pdfp::ProxyWriteBack> wb) {
    {
      char detail[48];
      std::snprintf(detail, sizeof detail, "%s, %lld parsed, cpu %.1f ms", ok ? "made" : "dropped",
                    static_cast<long long>(scene_ahead_groups_parsed_.load(std::memory_order_acquire) - groupsBefore),
                    thread_cpu_ms() - cpu);
      perf_end(started, "read ahead: the scene made ahead", detail);
    }
    // Still here, the scene made before is untouched.
    std::unique_ptr<SceneAheadBase> from = std::move(a.from);
    {
      std::lock_guard lock(a.mutex);
      if (ok && !a.cancelled.load(std::memory_order_acquire)) {
        a.scene = std::move(made);
        a.writeBack = std::move(wb);
        a.projected.clear();
        for (const SceneAhead::Made& m : a.made) a.projected.push_back(m.page);
      } else {
        a.failed = true;
        // Kept for the making that follows, which changes it rather than making the whole.
        if (from && a.handedOn && !a.abandoned) a.base = std::move(from);
      }
      a.running = false;
      a.step = SceneAheadStep::done;
      a.settled.notify_all();
    }
    // A scene thrown away goes here, not on the window's thread.
    wb.reset();
    made.reset();
    from.reset();
    veloui::post_to_main_thread([this, alive = jobsAlive] {
      if (alive->load(std::memory_order_acquire)) landSceneAhead();
    });
    // After the landing is posted: a test that saw this drains it.
    if (a.hook) a.hook(SceneAheadStep::done);
  };
  // The scene made before (a.from) changed into the document as it now stands: its pages shown
  // then and now, and those the changes named or gave another size or turn, swapped for what a
  // whole making writes of them, the others left (moved, when the layout moved them, as their
  // pages come into view). 1 when done; -1 when stopped before it was touched; 0 when the whole
  // is to be made (it is let go then).
  const auto change_from = [&](AheadScene& out, std::unique_ptr<pdfp::ProxyWriteBack>& outWb) -> int {
    SceneAheadBase& b = *a.from;
    if (!begin(SceneAheadStep::assemble)) return -1;
    pdfp::Placements placed;
    {
      const LockSiteScope site(kText);
      const std::unique_lock<std::mutex> lock = documentMutex->hold_behind_window();
      if (!current()) return -1;
      placed = proxy->placements;
    }
    if (b.whole || b.layoutMode != a.layoutMode || b.layoutParam != a.layoutParam || b.placements.empty() ||
        placed.empty() || !b.scene || !b.writeBack)
      return 0;
    std::set<std::int32_t> remade = b.changed;
    bool moved = false;
    if (!placed.shares(b.placements) && !sheets_changed(b.placements, placed, remade, moved, kChangedPagesAtMost))
      return 0;
    // The pages shown projected then go back to their sheets, those shown now come projected;
    // a page projected now to the text it had then stays as it is (its group is what that text
    // parses to, where it lies).
    std::set<std::int32_t> shown(b.projected.begin(), b.projected.end()), same;
    {
      // A press may take the pages made until the parse begins.
      std::lock_guard lock(a.mutex);
      for (const SceneAhead::Made& m : a.made) {
        shown.insert(m.page);
        const auto was = b.texts.find(m.page);
        if (was != b.texts.end() && was->second.first == m.group && was->second.second == m.defs) same.insert(m.page);
      }
    }
    for (std::int32_t page : same) {
      shown.erase(page);
      remade.erase(page);
    }
    remade.insert(shown.begin(), shown.end());
    if (remade.size() > kChangedPagesAtMost) return 0;
    // Each page's sheet, written as a whole making writes it: the groups the layout remakes.
    std::map<std::int32_t, std::string> sheets;
    {
      const LockSiteScope site(kText);
      PerfScope timing("read ahead: the changed pages' sheets written");
      const std::unique_lock<std::mutex> lock = documentMutex->hold_behind_window();
      if (!current() || !proxy->projector) return -1;
      for (std::int32_t page : remade)
        if (const pdfp::PagePlacement* p = placement_of(placed, page)) proxy->projector->append_sheet_group(*p, sheets[page]);
    }
    if (!begin(SceneAheadStep::parse)) return -1;
    // Touched from here: a stop lets it go.
    AheadScene s = std::move(b.scene);
    std::unique_ptr<pdfp::ProxyWriteBack> wb = std::move(b.writeBack);
    const pdfp::Placements before = std::move(b.placements);
    a.from.reset();
    PerfScope timing("read ahead: the changed pages swapped in");
    const auto sheet_of = [&](std::int32_t page, std::string* group, std::string* defs) {
      const auto it = sheets.find(page);
      if (it == sheets.end()) return false;
      *group = it->second;
      defs->clear();
      return true;
    };
    std::vector<std::int32_t> swapped;
    std::int64_t parsed = 0;
    if (moved) {
      if (!wb->relayout_page_groups(placed, &before.list(), remade, sheet_of, std::set<std::int32_t>(), &a.edits))
        return 0;
      parsed += std::int64_t(remade.size());
      for (std::int32_t page : shown)
        if (sheets.count(page)) swapped.push_back(page);
    } else {
      for (const auto& [page, unused] : sheets) swapped.push_back(page);
    }
    // A press waits for the parse and leaves the pages made.
    wb->show_pages(
        swapped,
        [&](std::int32_t page, std::string* group, std::string* defs) {
          std::unique_lock lock(a.mutex);
          const auto m = std::find_if(a.made.begin(), a.made.end(),
                                      [&](const SceneAhead::Made& x) { return x.page == page; });
          if (m == a.made.end()) {
            lock.unlock();
            return sheet_of(page, group, defs);
          }
          *group = m->group;
          *defs = m->defs;
          return true;
        },
        placed.list());
    parsed += std::int64_t(swapped.size());
    scene_ahead_groups_parsed_.fetch_add(parsed, std::memory_order_acq_rel);
    std::snprintf(timing.text, sizeof timing.text, "%zu remade, %zu swapped", moved ? remade.size() : 0,
                  swapped.size());
    if (!begin(SceneAheadStep::attach)) return 0;
    wb->doc = pdfDoc.get();
    wb->shadow_generation = a.edits;
    {
      std::lock_guard lock(a.mutex);
      a.placed = placed;
    }
    out = std::move(s);
    outWb = std::move(wb);
    return 1;
  };
  try {
    for (std::int32_t page : a.pages) {
      if (!begin(SceneAheadStep::project)) return finish(false, nullptr, nullptr);
      SceneAhead::Made m;
      m.page = page;
      bool made = false;
      {
        const LockSiteScope site(kProjection);
        std::unique_lock<std::mutex> lock = documentMutex->hold_behind_window();
        if (!current()) return finish(false, nullptr, nullptr);
        // The page's parse, most of a projection's time, is made with the document let go.
        if (link && link->doc == pdfDoc.get()) parsePageLettingGo(link, pdfDoc.get(), page, lock, documentMutex.get());
        if (!current()) return finish(false, nullptr, nullptr);
        char detail[32];
        std::snprintf(detail, sizeof detail, "page %d", int(page));
        std::int64_t held = perf_begin();
        if (const pdfp::PagePlacement* at = placement_of(proxy->placements, page)) {
          // A projector of the worker's own and the placement copied, as the pages coming into
          // the scene are made: the window's thread may project or lay out pages meanwhile. A
          // page overtaken by an edit or a trim is left a sheet, to come into view as any other.
          const pdfp::PagePlacement placement = *at;
          pdfp::Projector projector(*pdfDoc, proxy->renderer_id, proxy->layout_mode, proxy->layout_param);
          if (proxy->projector) projector.outline_budget = proxy->projector->outline_budget;
          bool overtaken = false;
          const std::function<bool()> step_aside = steppingAsidePoint(link, *documentMutex, lock, overtaken, page);
          projector.safe_point = [&] {
            // A closing document's page is not finished: the thread that frees it waits for this one.
            if (stopRequested()) return false;
            if (!documentMutex->contended()) return step_aside();
            perf_end(held, "read ahead: the scene's page projected", detail);
            const bool go_on = step_aside();
            held = perf_begin();
            return go_on;
          };
          pdfp::project_page_into(projector, placement, true, &m.group, &m.defs);
          made = !overtaken && !projector.stopped;
          if (!current()) return finish(false, nullptr, nullptr);
          pdfm::TrimResult unused;
          pdfDoc->trim_parsed_pages(&unused, limits::kParsedContentBudget, limits::kParsedPagesKept);
        }
        perf_end(held, "read ahead: the scene's page projected", detail);
      }
      if (made) {
        std::lock_guard lock(a.mutex);
        a.made.push_back(std::move(m));
      }
    }
    if (a.from) {
      AheadScene changed;
      std::unique_ptr<pdfp::ProxyWriteBack> wb;
      const int patched = change_from(changed, wb);
      if (patched > 0) return finish(true, std::move(changed), std::move(wb));
      // Stopped before the scene made before was touched: handed on (when it is still here).
      if (patched < 0) return finish(false, nullptr, nullptr);
      // Else it is gone, and the whole is made after its heap is handed back.
      a.from.reset();
      wait_heaps_trimmed(trim_heaps_aside());
    }
    if (!begin(SceneAheadStep::assemble)) return finish(false, nullptr, nullptr);
    // The groups are written once, into room for the whole document: grown by appending, they
    // would sit in up to twice their size, and again beside the document copied from them.
    std::string body, defs, head, svg;
    std::size_t at = 0;
    for (bool last = false; !last;) {
      if (a.cancelled.load(std::memory_order_acquire) || stopRequested()) return finish(false, nullptr, nullptr);
      bool gone = false;
      {
        const LockSiteScope site(kText);
        const std::int64_t start = perf_begin();
        const std::unique_lock<std::mutex> lock = documentMutex->hold_behind_window();
        // The pages made are taken by a press that does not wait for the rest.
        std::lock_guard kept(a.mutex);
        gone = !current() || a.cancelled.load(std::memory_order_acquire);
        if (!gone) {
          const std::vector<pdfp::PagePlacement>& placements = proxy->placements;
          if (at == 0) body.reserve(sceneTextRoom(a, placements));
          const std::size_t end = std::min(placements.size(), at + kPlaceholdersPerHold);
          for (std::size_t written = 0; at < end; ++at, ++written) {
            if (written > 0 && written % kPlaceholdersPerLook == 0 && documentMutex->window_waits()) break;
            const pdfp::PagePlacement& p = placements[at];
            const auto m = std::find_if(a.made.begin(), a.made.end(),
                                        [&](const SceneAhead::Made& x) { return x.page == p.page; });
            if (m != a.made.end()) {
              body += m->group;
              defs += m->defs;  // in the order of the pages, as the projection writes them
            } else {
              proxy->projector->append_sheet_group(p, body);
            }
          }
          last = at >= placements.size();
          if (last) {
            head = pdfp::document_svg_head(placements, defs);
            a.placed = proxy->placements;
          }
        }
        perf_end(start, "read ahead: the scene's text written", nullptr);
      }
      if (gone) return finish(false, nullptr, nullptr);
    }
    pdfp::wrap_document_svg(head, body);
    svg = std::move(body);
    std::string().swap(body);
    std::string().swap(defs);
    if (!begin(SceneAheadStep::parse)) return finish(false, nullptr, nullptr);
    AheadScene fresh(parseScene(svg, "read ahead: the scene parsed").release(), AheadSceneDelete{scenes_ahead_alive_});
    {
      std::lock_guard lock(a.mutex);
      scene_ahead_groups_parsed_.fetch_add(std::int64_t(a.placed.size()), std::memory_order_acq_rel);
    }
    if (fresh) scenes_ahead_alive_->fetch_add(1, std::memory_order_acq_rel);
    std::string().swap(svg);
    if (!fresh) {
      std::lock_guard lock(a.mutex);
      a.broken = true;
    }
    if (!fresh) return finish(false, nullptr, nullptr);
    if (!begin(SceneAheadStep::attach)) return finish(false, std::move(fresh), nullptr);
    std::unique_ptr<pdfp::ProxyWriteBack> wb;
    {
      PerfScope timing("read ahead: the scene's write-back attached");
      // Made without the PDF, whose edit count is read under the mutex only: the scene was
      // written from the edits noted when the making started.
      wb = std::make_unique<pdfp::ProxyWriteBack>(nullptr, fresh.get(), pageRendererId, documentMutex.get());
      wb->doc = pdfDoc.get();
      wb->shadow_generation = a.edits;
      wb->layout_mode = a.layoutMode;
      wb->layout_param = a.layoutParam;
    }
    finish(true, std::move(fresh), std::move(wb));
  } catch (const std::exception& e) {
    log_line(string_printf("pdf: the scene made ahead failed: %s", e.what()));
    {
      std::lock_guard lock(a.mutex);
      a.broken = true;
    }
    finish(false, nullptr, nullptr);
  }
}

std::size_t Document::sceneTextRoom(const SceneAhead& a, const std::vector<pdfp::PagePlacement>& placements) const {
  std::size_t groups = 0, defs = 0;
  for (const SceneAhead::Made& m : a.made) {
    groups += m.group.size();
    defs += m.defs.size();
  }
  if (placements.empty() || !proxy->projector) return groups + pdfp::document_svg_room(defs);
  // The last sheet's numbers are the longest: its offset is the largest.
  std::string sheet;
  proxy->projector->append_sheet_group(placements.back(), sheet);
  const std::size_t sheets = placements.size() > a.made.size() ? placements.size() - a.made.size() : 0;
  return groups + sheets * sheet.size() + pdfp::document_svg_room(defs);
}

bool Document::sceneAheadReady() const {
  if (!sceneAhead) return false;
  std::lock_guard lock(sceneAhead->mutex);
  return !sceneAhead->running && sceneAhead->scene != nullptr;
}

void Document::dropSceneAhead(bool remade) {
  if (!sceneAhead) return;
  std::shared_ptr<SceneAhead> a = std::move(sceneAhead);
  a->cancelled.store(true, std::memory_order_release);
  if (remade) {
    {
      std::lock_guard lock(a->mutex);
      a->handedOn = true;
    }
    // The making that follows lets it go first (a cancelled making soon ends).
    freeSceneAheadAside(sceneAheadLeft);
    sceneAheadLeft = std::move(a);
    return;
  }
  freeSceneAheadAside(a);
}

void Document::freeSceneAheadAside(const std::shared_ptr<SceneAhead>& ahead) {
  if (!ahead) return;
  std::unique_ptr<pdfp::ProxyWriteBack> wb;
  AheadScene made;
  std::unique_ptr<SceneAheadBase> base;
  {
    std::lock_guard lock(ahead->mutex);
    wb = std::move(ahead->writeBack);
    made = std::move(ahead->scene);
    base = std::move(ahead->base);
    ahead->abandoned = true;
  }
  // One still making frees what it makes itself.
  if (!made && !base) return;
  // A long document's scene takes milliseconds to free.
  struct Freed {
    std::unique_ptr<SceneAheadBase> base;
    std::unique_ptr<pdfp::ProxyWriteBack> wb;
    AheadScene scene;
    void reset() {
      base.reset();
      wb.reset();
      scene.reset();
    }
  };
  auto job = std::make_shared<Freed>(Freed{std::move(base), std::move(wb), std::move(made)});
  if (!startWorker([job] {
        job->reset();
        trim_heaps_aside();
      })) {
    job->reset();
  }
}

void Document::landSceneAhead() {
  if (!sceneAhead) return;
  SceneAhead& a = *sceneAhead;
  bool stale = false;
  {
    std::lock_guard lock(a.mutex);
    if (a.running) return;
    stale = a.failed || !a.scene;
    // What failed of itself would fail again: the first need makes the scene as without.
    if (a.broken) scene_ahead_broken_ = true;
  }
  if (scene || !sceneDeferred) {
    dropSceneAhead();
    return;
  }
  if (!stale) {
    std::unique_lock lock(*documentMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
      // Held elsewhere: looked at again next time round rather than waited for.
      veloui::post_to_main_thread([this, alive = jobsAlive] {
        if (alive->load(std::memory_order_acquire)) landSceneAhead();
      });
      return;
    }
    stale = !(proxy && proxy.get() == a.proxy && placementsStamp == a.layout && pdfDoc &&
              pdfDoc->edit_generation() == a.edits && changeGeneration == a.change);
  }
  if (!stale) return;  // kept for ensureScene
  dropSceneAhead(true);
  restartSceneAhead();
}

void Document::noteSceneAheadChange(const std::vector<int>& pageRecords, bool whole) {
  if (whole || scene_ahead_changed_whole_ || scene_ahead_changed_.size() + pageRecords.size() > kChangedPagesAtMost) {
    scene_ahead_changed_whole_ = true;
    scene_ahead_changed_.clear();
    return;
  }
  for (int record : pageRecords)
    if (record >= 0) scene_ahead_changed_.insert(record);
}

void Document::restartSceneAhead() {
  // Once per change that overtook a making: the worker's cost, never the window's. A making
  // left to be let go by the next one is freed aside when none follows.
  if (!sceneAhead && scene_ahead_wanted_ && !scene_ahead_broken_) {
    prepareSceneAhead();
    return;
  }
  freeSceneAheadAside(sceneAheadLeft);
  sceneAheadLeft.reset();
}

bool Document::takeSceneAhead(const std::vector<int>& alsoProjected, bool* projected) {
  if (!sceneAhead) return false;
  std::shared_ptr<SceneAhead> a = std::move(sceneAhead);
  std::vector<SceneAhead::Made> made;
  AheadScene fresh;
  std::unique_ptr<pdfp::ProxyWriteBack> wb;
  {
    std::unique_lock lock(a->mutex);
    // Parsing or attaching: what is left costs less than starting over.
    if (a->running && (a->step == SceneAheadStep::parse || a->step == SceneAheadStep::attach) &&
        !a->cancelled.load(std::memory_order_acquire)) {
      PerfScope timing("open: wait for the scene made ahead");
      a->settled.wait(lock, [&] { return !a->running; });
    }
    // Else the pages projected so far are kept and the rest made here.
    if (a->running) a->cancelled.store(true, std::memory_order_release);
    made = std::move(a->made);
    fresh = std::move(a->scene);
    wb = std::move(a->writeBack);
  }
  bool adopted = false;
  bool stale = false;
  // The pages the view named before the press, given back once the pages asked are in.
  std::set<std::int32_t> held;
  // The pages the scene shows projected, and those of them the text budget let go.
  std::vector<std::int32_t> shown, letGo;
  {
    std::lock_guard lock(*documentMutex);
    stale = !(proxy && proxy.get() == a->proxy && placementsStamp == a->layout && pdfDoc &&
              pdfDoc->edit_generation() == a->edits && changeGeneration == a->change);
    if (stale) made.clear();
    if (proxy) held = proxy->held;
    if (!made.empty()) {
      PerfScope timing("open: adopt the pages made ahead");
      // In the order the scene made at once projects them, with the same pages held, so that the
      // text budget keeps the same pages: the first page, then the pages asked for, which stay
      // whatever their text. A page made for a view the press no longer asks for comes between.
      const std::int32_t first = proxy->placements.empty() ? -1 : proxy->placements.front().page;
      const auto asked = [&](std::int32_t page) {
        return std::find(alsoProjected.begin(), alsoProjected.end(), page) != alsoProjected.end();
      };
      std::vector<SceneAhead::Made*> order;
      for (SceneAhead::Made& m : made)
        if (m.page == first) order.push_back(&m);
      for (SceneAhead::Made& m : made)
        if (m.page != first && !asked(m.page)) order.push_back(&m);
      for (int page : alsoProjected)
        for (SceneAhead::Made& m : made)
          if (m.page == page && page != first &&
              std::find(order.begin(), order.end(), &m) == order.end())
            order.push_back(&m);
      std::vector<int> pages;
      for (SceneAhead::Made* m : order) {
        // The first page alone is projected before the pages asked are held.
        if (m->page != first) proxy->held.insert(alsoProjected.begin(), alsoProjected.end());
        pages.push_back(m->page);
        shown.push_back(m->page);
        if (asked(m->page)) adopted = true;
        pdfp::adopt_page_projection(*proxy, m->page, std::move(m->group), std::move(m->defs));
      }
      proxy->held.insert(alsoProjected.begin(), alsoProjected.end());
      for (std::int32_t page : shown)
        if (!proxy->resident.count(page)) letGo.push_back(page);
      std::sort(shown.begin(), shown.end());
      // The scene's live text draws with them.
      registerPageFonts(pages);
    }
  }
  if (stale && fresh) {
    // Freed aside, not on this thread.
    {
      std::lock_guard lock(a->mutex);
      a->scene = std::move(fresh);
      a->writeBack = std::move(wb);
    }
    freeSceneAheadAside(a);
  }
  if (projected && adopted) *projected = true;
  const auto give_back_held = [&] {
    if (proxy) proxy->held = std::move(held);
  };
  if (!fresh || !wb) {
    give_back_held();
    return false;
  }
  {
    PerfScope timing("open: install the scene made ahead");
    nodeIdIndex.clear();
    writeBack.reset();
    // The document's own scene from here: out of the tally of those made ahead.
    scene.reset(fresh.release());
    scenes_ahead_alive_->fetch_sub(1, std::memory_order_acq_rel);
    writeBack = std::move(wb);
    sceneDeferred = false;
    hookWriteBack();
    ++scenes_taken_ahead_;
  }
  if (!letGo.empty()) {
    // Made but let go for the text budget: their sheets take their place, as in the text the
    // projection writes.
    PerfScope timing("open: sheets for the pages made ahead let go");
    indexShownPages(shown);
    writeBack->show_pages(letGo, [this](std::int32_t page, std::string* group, std::string* defs) {
      std::lock_guard lock(*documentMutex);
      return pdfp::page_text(*proxy, page, group, defs);
    }, proxy->placements);
  }
  // Pages asked for that the making did not project are swapped in as any other, the pages
  // asked still held meanwhile.
  std::vector<int> missing;
  for (int page : alsoProjected)
    if (!proxy->resident.count(page)) missing.push_back(page);
  if (!missing.empty() && projectPages(missing) && projected) *projected = true;
  give_back_held();
  return true;
}

}  // namespace velo
