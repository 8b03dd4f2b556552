// The scene made ahead of the first press, on a worker, and handed to ensureScene.
//
// The worker never changes the projection: it projects the pages into strings of its own with
// the projection's projector and writes the placeholders from its placements, each in a short
// hold of the document mutex, so the window's thread keeps reading the projection without it.
// What it makes is checked against the projection, the layout and the PDF's edits at every hold
// and again when taken; the window's thread adopts its pages into the projection only then.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <utility>

#include "document/document.h"
#include "document/lock_witness.h"
#include "foundation/log.h"
#include "foundation/main_thread_queue.h"
#include "foundation/perf_trace.h"
#include "projection/proxy.h"
#include "scene/model/scene.h"
#include "writeback/writeback.h"

namespace velo {

namespace {

// Placeholders written per hold of the document mutex: well under a millisecond each.
constexpr std::size_t kPlaceholdersPerHold = 1000;

const pdfp::PagePlacement* placement_of(const std::vector<pdfp::PagePlacement>& placements, std::int32_t page) {
  if (page >= 0 && std::size_t(page) < placements.size() && placements[std::size_t(page)].page == page)
    return &placements[std::size_t(page)];
  for (const pdfp::PagePlacement& p : placements)
    if (p.page == page) return &p;
  return nullptr;
}

}  // namespace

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

  std::mutex mutex;  // guards what follows
  std::condition_variable settled;
  bool running = true;
  bool failed = false;
  bool broken = false;  // failed of itself (the text did not parse), not by a change
  SceneAheadStep step = SceneAheadStep::project;
  std::vector<Made> made;
  std::unique_ptr<svgscene::Scene> scene;
  std::unique_ptr<pdfp::ProxyWriteBack> writeBack;  // after the scene: goes first
};

bool Document::prepareSceneAhead(const std::vector<int>& view) {
  if (scene || !sceneDeferred || sceneAhead || scene_ahead_broken_ || !pdfDoc || !proxy || !documentMutex ||
      stopRequested())
    return false;
  if (pdfDoc->live_page_count() <= 0 || proxy->placements.empty()) return false;
  auto a = std::make_shared<SceneAhead>();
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
  if (!startWorker([this, a] { makeSceneAhead(a); })) {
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
  const auto finish = [&](bool ok, std::unique_ptr<svgscene::Scene> made, std::unique_ptr<pdfp::ProxyWriteBack> wb) {
    {
      std::lock_guard lock(a.mutex);
      if (ok && !a.cancelled.load(std::memory_order_acquire)) {
        a.scene = std::move(made);
        a.writeBack = std::move(wb);
      } else {
        a.failed = true;
      }
      a.running = false;
      a.step = SceneAheadStep::done;
      a.settled.notify_all();
    }
    // A scene thrown away goes here, not on the window's thread.
    wb.reset();
    made.reset();
    veloui::post_to_main_thread([this, alive = jobsAlive] {
      if (alive->load(std::memory_order_acquire)) landSceneAhead();
    });
    // After the landing is posted: a test that saw this drains it.
    if (a.hook) a.hook(SceneAheadStep::done);
  };
  try {
    for (std::int32_t page : a.pages) {
      if (!begin(SceneAheadStep::project)) return finish(false, nullptr, nullptr);
      SceneAhead::Made m;
      m.page = page;
      bool made = false;
      {
        const LockSiteScope site(kProjection);
        std::unique_lock<std::mutex> lock(*documentMutex);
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
          pdfDoc->trim_parsed_pages(&unused, kParsedContentBudget, kParsedPagesKept);
        }
        perf_end(held, "read ahead: the scene's page projected", detail);
      }
      if (made) {
        std::lock_guard lock(a.mutex);
        a.made.push_back(std::move(m));
      }
    }
    if (!begin(SceneAheadStep::assemble)) return finish(false, nullptr, nullptr);
    std::string body, defs, svg;
    std::size_t at = 0;
    for (bool last = false; !last;) {
      if (a.cancelled.load(std::memory_order_acquire) || stopRequested()) return finish(false, nullptr, nullptr);
      bool gone = false;
      {
        const LockSiteScope site(kText);
        const std::int64_t start = perf_begin();
        std::lock_guard lock(*documentMutex);
        // The pages made are taken by a press that does not wait for the rest.
        std::lock_guard kept(a.mutex);
        gone = !current() || a.cancelled.load(std::memory_order_acquire);
        if (!gone) {
          const std::vector<pdfp::PagePlacement>& placements = proxy->placements;
          const std::size_t end = std::min(placements.size(), at + kPlaceholdersPerHold);
          for (; at < end; ++at) {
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
            pdfp::write_document_svg(placements, defs, body, svg);
            std::string().swap(body);
          }
        }
        perf_end(start, "read ahead: the scene's text written", nullptr);
      }
      if (gone) return finish(false, nullptr, nullptr);
    }
    if (!begin(SceneAheadStep::parse)) return finish(false, nullptr, nullptr);
    std::unique_ptr<svgscene::Scene> fresh = parseScene(svg, "read ahead: the scene parsed");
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

bool Document::sceneAheadReady() const {
  if (!sceneAhead) return false;
  std::lock_guard lock(sceneAhead->mutex);
  return !sceneAhead->running && sceneAhead->scene != nullptr;
}

void Document::dropSceneAhead() {
  if (!sceneAhead) return;
  std::shared_ptr<SceneAhead> a = std::move(sceneAhead);
  a->cancelled.store(true, std::memory_order_release);
  std::unique_ptr<svgscene::Scene> made;
  std::unique_ptr<pdfp::ProxyWriteBack> wb;
  {
    std::lock_guard lock(a->mutex);
    wb = std::move(a->writeBack);
    made = std::move(a->scene);
  }
  if (!made) return;
  // A long document's scene takes milliseconds to free.
  auto job = std::make_shared<std::pair<std::unique_ptr<pdfp::ProxyWriteBack>, std::unique_ptr<svgscene::Scene>>>(
      std::move(wb), std::move(made));
  if (!startWorker([job] {
        job->first.reset();
        job->second.reset();
      })) {
    job->first.reset();
    job->second.reset();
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
  dropSceneAhead();
  restartSceneAhead();
}

void Document::restartSceneAhead() {
  // Once per change that overtook a making: the worker's cost, never the window's.
  if (!sceneAhead && scene_ahead_starts_ > 0 && !scene_ahead_broken_) prepareSceneAhead();
}

bool Document::takeSceneAhead(const std::vector<int>& alsoProjected, bool* projected) {
  if (!sceneAhead) return false;
  std::shared_ptr<SceneAhead> a = std::move(sceneAhead);
  std::vector<SceneAhead::Made> made;
  std::unique_ptr<svgscene::Scene> fresh;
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
  {
    std::lock_guard lock(*documentMutex);
    if (!(proxy && proxy.get() == a->proxy && placementsStamp == a->layout && pdfDoc &&
          pdfDoc->edit_generation() == a->edits && changeGeneration == a->change)) {
      made.clear();
      fresh.reset();
      wb.reset();
    }
    if (!made.empty()) {
      PerfScope timing("open: adopt the pages made ahead");
      std::vector<int> pages;
      for (SceneAhead::Made& m : made) {
        pages.push_back(m.page);
        if (std::find(alsoProjected.begin(), alsoProjected.end(), m.page) != alsoProjected.end()) adopted = true;
        pdfp::adopt_page_projection(*proxy, m.page, std::move(m.group), std::move(m.defs));
      }
      // The scene's live text draws with them.
      registerPageFonts(pages);
    }
  }
  if (projected && adopted) *projected = true;
  if (!fresh || !wb) return false;
  {
    PerfScope timing("open: install the scene made ahead");
    nodeIdIndex.clear();
    writeBack.reset();
    scene = std::move(fresh);
    writeBack = std::move(wb);
    sceneDeferred = false;
    hookWriteBack();
    ++scenes_taken_ahead_;
  }
  // Pages asked for that the making did not project are swapped in as any other.
  std::vector<int> missing;
  for (int page : alsoProjected)
    if (!proxy->resident.count(page)) missing.push_back(page);
  if (!missing.empty() && projectPages(missing) && projected) *projected = true;
  return true;
}

}  // namespace velo
