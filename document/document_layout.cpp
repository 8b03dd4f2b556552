// How the pages lie on the canvas (page display and grid), what the document derives from the
// placements (laid-out pages, spreads, grid helpers), and the rebuild of projection, scene and
// write-back after a layout or structural change.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "document/document.h"
#include "document/json_text.h"
#include "foundation/log.h"
#include "foundation/main_thread_queue.h"
#include "foundation/perf_trace.h"
#include "projection/proxy.h"
#include "writeback/writeback.h"
#include "scene/model/parser.h"
#include "scene/model/scene.h"

namespace velo {

std::size_t Document::residentTextBudget() const {
  return gridColumns > 0 ? pdfp::kResidentTextBudgetGrid : pdfp::kResidentTextBudget;
}

namespace {

bool same_placements(const std::vector<pdfp::PagePlacement>& a, const std::vector<pdfp::PagePlacement>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const pdfp::PagePlacement &p = a[i], &q = b[i];
    if (p.page != q.page || p.position != q.position || p.x != q.x || p.y != q.y || p.width != q.width ||
        p.height != q.height || p.slot_x != q.slot_x || p.slot_y != q.slot_y || p.slot_width != q.slot_width ||
        p.slot_height != q.slot_height)
      return false;
  }
  return true;
}

}  // namespace

int Document::layoutMode() const { return gridColumns > 0 ? pdfp::kLayoutGrid : displayMode; }

int Document::layoutColumns() const {
  return gridColumns > 0 ? int(gridColumns) : pdfp::kLayoutDefaultParam;
}

bool Document::setPageDisplay(bool facing, bool coverAlone) {
  if (!pdfDoc) return false;
  const std::int32_t mode = facing ? (coverAlone ? 2 : 1) : 0;
  if (mode == displayMode) return false;
  displayMode = mode;
  // A display change is not a document change.
  const std::int64_t generation = changeGeneration;
  rebuildResidentPages({}, true);
  changeGeneration = generation;
  return true;
}

bool Document::setGridColumns(std::int64_t columns) {
  if (!pdfDoc) return false;
  columns = std::clamp<std::int64_t>(columns, 0, 4096);
  if (columns == gridColumns) return false;
  gridColumns = columns;
  const std::int64_t generation = changeGeneration;
  rebuildResidentPages({}, true);
  changeGeneration = generation;
  return true;
}

namespace {

std::atomic<std::int64_t> g_placement_stamps{0};

}  // namespace

void Document::layOutPages() {
  pagePlacements = pdfp::layout_pages(*pdfDoc, layoutMode(), layoutColumns());
  placementsStamp = ++g_placement_stamps;
}

void Document::layOutPagesAfter(const std::vector<int>& changed) {
  if (pagePlacements.empty()) return layOutPages();
  pagePlacements = pdfp::relayout_pages(*pdfDoc, layoutMode(), layoutColumns(), pagePlacements.list(),
                                        std::vector<std::int32_t>(changed.begin(), changed.end()), nullptr,
                                        &spareLayout);
  placementsStamp = ++g_placement_stamps;
}

void Document::adoptPlacements(std::vector<pdfp::PagePlacement>&& placements) {
  pagePlacements = std::move(placements);
  placementsStamp = ++g_placement_stamps;
}

std::vector<LayoutPage> Document::pageLayout() const {
  const bool grid = layoutMode() == pdfp::kLayoutGrid;
  std::vector<std::size_t> spread_of(pagePlacements.size(), 0);
  std::vector<pdfp::LayoutRect> boxes;
  if (!grid) {
    const auto rows = pdfp::layout_rows(pagePlacements);
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (int i : rows[r]) spread_of[std::size_t(i)] = r;
    boxes = pdfp::row_rects(pagePlacements);
  }
  std::vector<LayoutPage> out;
  out.reserve(pagePlacements.size());
  for (std::size_t i = 0; i < pagePlacements.size(); ++i) {
    const pdfp::PagePlacement& p = pagePlacements[i];
    LayoutPage page;
    page.x = p.x;
    page.y = p.y;
    page.width = p.width;
    page.height = p.height;
    page.id = "p" + std::to_string(p.page);
    const Rect cell{p.slot_x, p.slot_y, p.slot_width, p.slot_height};
    if (grid || spread_of[i] >= boxes.size()) {
      page.groupIndex = p.position;
      page.groupRect = cell;
    } else {
      const pdfp::LayoutRect& b = boxes[spread_of[i]];
      page.groupIndex = std::int64_t(spread_of[i]);
      page.groupRect = Rect{b.x, b.y, b.width, b.height};
    }
    page.label = std::to_string(p.position + 1);
    out.push_back(std::move(page));
  }
  return out;
}

std::string Document::spreadsJSON(int currentPage) const {
  if (!pdfDoc) return {};
  // The Pages palette always shows the spreads of the page display, also under the grid.
  const std::vector<pdfp::PagePlacement> placements =
      gridColumns < 1 ? pagePlacements : pdfp::layout_pages(*pdfDoc, displayMode, pdfp::kLayoutDefaultParam);
  std::string out = "{\"masters\":[],\"spreads\":[";
  bool first_spread = true;
  for (const auto& row : pdfp::layout_rows(placements)) {
    if (!first_spread) out += ',';
    first_spread = false;
    out += "{\"id\":";
    json_append_quoted("pdfspread-" + std::to_string(placements[std::size_t(row.front())].position), out);
    out += ",\"pages\":[";
    for (std::size_t k = 0; k < row.size(); ++k) {
      const pdfp::PagePlacement& p = placements[std::size_t(row[k])];
      if (k) out += ',';
      out += "{\"id\":";
      json_append_quoted("p" + std::to_string(p.page), out);
      out += ",\"index\":" + std::to_string(p.position);
      out += ",\"name\":";
      json_append_quoted(std::to_string(p.position + 1), out);
      out += ",\"widthPt\":" + json_append_number(p.width);
      out += ",\"heightPt\":" + json_append_number(p.height);
      out += ",\"masterId\":null,\"masterPrefix\":\"\",\"side\":\"";
      out += row.size() == 1 ? "single" : (k == 0 ? "left" : "right");
      out += "\",\"margins\":{\"top\":0,\"bottom\":0,\"inside\":0,\"outside\":0},\"columns\":1,\"gutterPt\":0}";
    }
    out += "]}";
  }
  std::int64_t current = std::max(currentPage, 0);
  if (!placements.empty() && current > std::int64_t(placements.size()) - 1) current = std::int64_t(placements.size()) - 1;
  out += "],\"currentPageIndex\":" + std::to_string(current);
  out += ",\"editingMasterId\":null,\"facingPages\":";
  out += (displayMode == 1 || displayMode == 2) ? "true}" : "false}";
  return out;
}

std::pair<double, double> Document::gridCellSize() const {
  if (!pdfDoc) return {0, 0};
  std::lock_guard lock(*documentMutex);
  return pdfp::grid_cell_size(*pdfDoc);
}

int Document::gridColumnsForWidth(double viewWidth) { return pdfp::columns_for_width(viewWidth, 174); }

int Document::insertionIndexAt(double x, double y) const {
  if (!pdfDoc) return 0;
  std::lock_guard lock(*documentMutex);
  return pdfp::insertion_position(pagePlacements, x, y);
}

int Document::pageRecordAt(std::int64_t position) const {
  if (!documentMutex) return -1;
  std::lock_guard lock(*documentMutex);
  if (position < 0 || std::uint64_t(position) >= pagePlacements.size()) return -1;
  return pagePlacements[std::size_t(position)].page;
}

bool Document::finishPageOperation(bool ok, const std::string& reason, const std::string& label,
                                   const std::vector<int>& pageRecords, PagesNamed named) {
  if (!ok) {
    log_line(string_printf("PDF P3: %s \xE2\x80\x94 the document was left unchanged.",
                           reason.empty() ? "the operation refused" : reason.c_str()));
    return false;
  }
  rebuildResidentPages(pageRecords, false, named);
  if (onModelChanged) onModelChanged(std::string(label), false);
  return true;
}

std::unique_ptr<svgscene::Scene> Document::parseScene(const std::string& svg, const char* scope) {
  PerfScope timing(scope);
  try {
    auto fresh = std::make_unique<svgscene::Scene>(svgscene::parse(svg));
    fresh->clear_history();
    fresh->history.saved_index = std::int32_t(fresh->history.cursor);
    return fresh;
  } catch (const std::exception& e) {
    log_line(string_printf("pdf: the projected pages could not be parsed into a scene: %s", e.what()));
    return nullptr;
  }
}

void Document::installScene(std::unique_ptr<svgscene::Scene> fresh, bool keepNodeIds, const char* attachScope) {
  if (keepNodeIds) {
    rebuildNodeIdIndex();  // still the outgoing scene
  } else {
    nodeIdIndex.clear();
  }
  writeBack.reset();
  scene = std::move(fresh);
  sceneDeferred = false;
  PerfScope timing(attachScope);
  lumo_attachWriteBack();
}

void Document::rebuildResidentPages(const std::vector<int>& pageRecords, bool layoutOnly, PagesNamed named) {
  if (!pdfDoc || !documentMutex) return;
  PerfScope whole("REBUILD proxy");
  // Only annotations changed: the pages' content pictures stand, and no page moves.
  const bool annotations = named == PagesNamed::annotations;
  if (annotations) named = PagesNamed::all;
  std::string svg;
  bool patch = false, relayout = false;
  pdfp::Placements laidBefore;  // what the scene's groups were laid out by
  std::set<std::int32_t> patched(pageRecords.begin(), pageRecords.end());
  // Pages a smaller resident budget lets go (leaving the grid): their sheets take their place.
  std::set<std::int32_t> trimmed;
  // The pages whose groups are made anew when the others move, and their texts, written in the
  // first hold: taken again for them, the document would be found held by a worker let in
  // meanwhile (a page drawn or made ahead), for as long as that worker's unit of work.
  std::set<std::int32_t> remade;
  std::map<std::int32_t, std::pair<std::string, std::string>> remadeTexts;
  std::uint64_t edits = 0;
  // A new projection, scene and write-back; false when the scene is left to be made later.
  // Under the document mutex.
  auto project_whole = [&]() -> bool {
    std::vector<std::int32_t> resident;
    if (proxy) resident = pdfp::resident_pages(*proxy);
    std::unique_ptr<pdfp::Proxy> old = std::move(proxy);
    // Without a scene the text is left to the scene made when first asked for, which writes it.
    proxy = pdfp::make_proxy(*pdfDoc, pageRendererId, std::size_t(residentPageBudget()), layoutMode(),
                             layoutColumns(), !sceneDeferred, &pagePlacements);
    proxy->text_budget = residentTextBudget();
    // The view's pages stay named: the budget lets go pages away from them, not those in view.
    if (old) proxy->held = old->held;
    if (sceneDeferred) {
      // No scene yet: the one made when first asked for projects the new first page. One made
      // ahead of the old pages is let go, and made again from the window's next turn (after the
      // grid, when this left it). What the change named goes with it: the making that follows
      // changes only those pages of the scene made before.
      noteSceneAheadChange(pageRecords, layoutOnly || named == PagesNamed::unknown);
      dropSceneAhead(true);
      if (scene_ahead_wanted_)
        veloui::post_to_main_thread([this, alive = jobsAlive] {
          if (alive->load(std::memory_order_acquire)) restartSceneAhead();
        });
      return false;
    }
    if (resident.empty() && pdfDoc->live_page_count() > 0 && !pagePlacements.empty())
      resident.push_back(pagePlacements.front().page);
    if (layoutOnly && old) {
      PerfScope timing("rebuild: adopt resident (layout only)");
      pdfp::adopt_resident(*proxy, *old);
      std::snprintf(timing.text, sizeof timing.text, "%zu adopted", pdfp::resident_count(*proxy));
    } else {
      PerfScope timing("rebuild: re-project resident");
      registerPageFonts(resident);
      pdfp::reproject_pages(*proxy, resident);
      std::snprintf(timing.text, sizeof timing.text, "%zu resident", resident.size());
    }
    old.reset();
    svg = pdfp::take_proxy_svg(*proxy);
    return true;
  };
  {
    std::lock_guard lock(*documentMutex);
    for (int record : pageRecords) {
      pageImages->erase_record(record);
      const std::string prefix = "p" + std::to_string(record) + (annotations ? "/a" : "/");
      ++objectImages->clears;
      for (auto it = objectImages->entries.begin(); it != objectImages->entries.end();) {
        if (it->first.first.compare(0, prefix.size(), prefix) == 0) {
          objectImages->totalBytes -= it->second.bytes;
          objectImages->order.erase(it->second.position);
          it = objectImages->entries.erase(it);
        } else {
          ++it;
        }
      }
    }
    separationImages.clear();
    separationImageOrder.clear();
    // An annotation changes no page's size: the placements stand (a long document's are not
    // made again).
    if (!annotations || pagePlacements.empty()) {
      PerfScope timing("rebuild: lay out");
      // A change that names its pages changes no other page's size or turn.
      if (named == PagesNamed::unknown)
        layOutPages();
      else
        layOutPagesAfter(pageRecords);
    }
    // The scene, the projection and the write-back stand: only the named pages are projected
    // again. When the placements stay, that is all; when they moved (pages turned, inserted,
    // deleted or moved), the other pages' groups are moved where the layout now puts them.
    const bool standing = !layoutOnly && named != PagesNamed::unknown && proxy && scene && writeBack &&
                          !sceneDeferred && !scene->in_transaction && proxy->layout_mode == layoutMode() &&
                          proxy->layout_param == layoutColumns() && writeBack->layout_mode == layoutMode() &&
                          writeBack->layout_param == layoutColumns();
    const bool same =
        standing && (proxy->placements.shares(pagePlacements) || same_placements(proxy->placements, pagePlacements));
    // Laid out alike: the projection holds the document's array again rather than its own copy.
    if (same) proxy->placements = pagePlacements;
    // A change of the page display or of the grid moves every page and changes none: the
    // scene's groups move where the new layout puts them, as for an edit that moves pages,
    // rather than the whole document projected and parsed again (seconds at 20,000 pages),
    // when the groups lie where the projection's placements put them.
    const bool relaid = layoutOnly && named != PagesNamed::unknown && pageRecords.empty() && proxy && scene &&
                        writeBack && !sceneDeferred && !scene->in_transaction && !pagePlacements.empty() &&
                        writeBack->layout_mode == proxy->layout_mode &&
                        writeBack->layout_param == proxy->layout_param &&
                        (proxy->layout_mode != layoutMode() || proxy->layout_param != layoutColumns());
    patch = same && !pageRecords.empty();
    relayout = (standing && !same && !pagePlacements.empty()) || relaid;
    // The shown pages are projected again too, as a whole rebuild would: a change may reach a
    // page its records do not name (a field's widgets on other pages, a shared resource).
    if ((patch || relayout) && named == PagesNamed::maybeNotAll && !relaid)
      for (std::int32_t page : pdfp::resident_pages(*proxy)) patched.insert(page);
    if (relayout) {
      laidBefore = std::move(proxy->placements);
      if (relaid) {
        proxy->layout_mode = writeBack->layout_mode = layoutMode();
        proxy->layout_param = writeBack->layout_param = layoutColumns();
        proxy->budget = std::max<std::size_t>(std::size_t(residentPageBudget()), 1);
        proxy->text_budget = residentTextBudget();
        // As a new projection adopting the shown pages keeps the most recently used, rather
        // than the next page coming into view letting go of them all in one frame.
        for (std::int32_t page : pdfp::let_go_pages(*proxy, proxy->budget)) trimmed.insert(page);
        if (proxy->projector) {
          proxy->projector->layout_mode = layoutMode();
          proxy->projector->layout_param = layoutColumns();
        }
      }
      pdfp::replace_placements(*proxy, pagePlacements);
      // A shown page the edit changed (turned, cropped) is let go rather than projected again
      // here: the view brings it back from the worker as any page coming into view, and the
      // window's thread meanwhile swaps in its sheet alone.
      if (named == PagesNamed::all)
        for (std::int32_t page : patched) pdfp::let_go_page(*proxy, page);
      // The pages the edit named, let go above, take their sheets with the other groups' moves.
      if (named == PagesNamed::all) remade = patched;
      remade.insert(trimmed.begin(), trimmed.end());
      for (std::int32_t page : remade) {
        std::string group, defs;
        if (pdfp::page_text(*proxy, page, &group, &defs))
          remadeTexts.emplace(page, std::make_pair(std::move(group), std::move(defs)));
      }
      edits = pdfDoc->edit_generation();
    } else if (!patch && !project_whole()) {
      ++changeGeneration;
      return;
    }
  }
  if (relayout) {
    PerfScope timing("rebuild: move pages");
    if (afterRebuildHold) afterRebuildHold();
    letGoNodeIdIndex();
    // The groups of the pages shown move now; the others as their pages come into view.
    std::set<std::int32_t> now = proxy->held;
    for (const auto& [page, entry] : proxy->resident) now.insert(page);
    const bool moved = writeBack->relayout_page_groups(
        pagePlacements, &laidBefore.list(), remade,
        [this, &remadeTexts](std::int32_t page, std::string* group, std::string* defs) {
          if (auto it = remadeTexts.find(page); it != remadeTexts.end()) {
            *group = std::move(it->second.first);
            *defs = std::move(it->second.second);
            remadeTexts.erase(it);
            return true;
          }
          std::lock_guard lock(*documentMutex);
          return pdfp::page_text(*proxy, page, group, defs);
        },
        now, &edits);
    // The layout the groups lay by is let go here: its array serves the next layout.
    spareLayout = laidBefore.take_if_alone();
    if (moved) {
      if (named != PagesNamed::all && !patched.empty()) writeBack->reconcile_page_set(patched, true, &pagePlacements.list());
      std::snprintf(timing.text, sizeof timing.text, "%zu page(s) named", patched.size());
      ++changeGeneration;
      return;
    }
    // Groups that do not lie as the projection lays them: the whole rebuild.
    std::lock_guard lock(*documentMutex);
    if (!project_whole()) {
      ++changeGeneration;
      return;
    }
  }
  if (patch && annotations) {
    PerfScope timing("rebuild: patch annotations");
    nodeIdIndex.clear();
    std::vector<std::int32_t> whole;
    writeBack->reconcile_page_annotations(
        std::vector<std::int32_t>(patched.begin(), patched.end()), pagePlacements,
        [this](std::int32_t page, std::string* annots) {
          std::lock_guard lock(*documentMutex);
          return pdfp::reproject_resident_annotations(*proxy, page, annots);
        },
        &whole);
    // A blank page, or a group not of the projection's form, is projected whole.
    if (!whole.empty())
      writeBack->reconcile_page_set(std::set<std::int32_t>(whole.begin(), whole.end()), true, &pagePlacements.list());
    std::snprintf(timing.text, sizeof timing.text, "%zu page(s) from page %d, %zu whole", patched.size(),
                  patched.empty() ? -1 : int(*patched.begin()), whole.size());
    ++changeGeneration;
    return;
  }
  if (patch) {
    PerfScope timing("rebuild: patch pages");
    // As after a whole rebuild, no node id of the outgoing scene is remembered.
    nodeIdIndex.clear();
    writeBack->reconcile_page_set(patched, true, &pagePlacements.list());
    std::snprintf(timing.text, sizeof timing.text, "%zu page(s)", patched.size());
    ++changeGeneration;
    return;
  }
  std::unique_ptr<svgscene::Scene> fresh = parseScene(svg, "rebuild: parse proxy svg");
  std::string().swap(svg);
  if (fresh) installScene(std::move(fresh), layoutOnly, "rebuild: attach write-back");
  ++changeGeneration;
}

}  // namespace velo
