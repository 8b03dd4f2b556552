// Resident pages: the pages around the view are projected into the scene on demand, within a
// budget, and parsed page content is trimmed after every projection.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <tuple>

#include "document/document.h"
#include "foundation/perf_trace.h"
#include "projection/proxy.h"
#include "scene/model/scene.h"
#include "writeback/writeback.h"

namespace velo {
namespace {

constexpr std::size_t kParsedContentBudget = 100663296;  // 96 MiB
constexpr std::size_t kParsedPagesKept = 6;
constexpr std::size_t kMaterializeCap = 12;
constexpr std::size_t kMaterializeCapGrid = 32;

}  // namespace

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
    const double cx = x + width / 2, cy = y + height / 2;
    std::vector<std::pair<double, int>> candidates;
    for (const pdfp::PagePlacement& p : pagePlacements) {
      if (p.slot_x > x + width || x > p.slot_x + p.slot_width || p.slot_y > y + height ||
          y > p.slot_y + p.slot_height)
        continue;
      const double dx = p.slot_x + p.slot_width / 2 - cx, dy = p.slot_y + p.slot_height / 2 - cy;
      candidates.emplace_back(dx * dx + dy * dy, p.page);
    }
    std::sort(candidates.begin(), candidates.end());
    const std::size_t cap = gridColumns > 0 ? kMaterializeCapGrid : kMaterializeCap;
    auto index_of = [this](int page) -> std::ptrdiff_t {
      for (std::size_t i = 0; i < pagePlacements.size(); ++i)
        if (pagePlacements[i].page == page) return std::ptrdiff_t(i);
      return -1;
    };
    for (std::size_t c = 0; c < candidates.size() && chosen.size() < cap; ++c) {
      const int page = candidates[c].second;
      const std::ptrdiff_t k = index_of(page);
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
  if (chosen.empty()) {
    ensureScene();
    return false;
  }
  return projectPages(chosen);
}

bool Document::projectPages(const std::vector<int>& pageRecords) {
  if (!scene && sceneDeferred) {
    // The scene made for these pages at once: a first press on page 40 would otherwise parse
    // and install a scene of the first page only to replace it.
    bool projected = false;
    if (!ensureScene(pageRecords, &projected) || !projected) return false;
    lumo_prewarmGlyphTables(pageRecords);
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
    return true;
  }
  std::unique_ptr<svgscene::Scene> fresh = parseScene(svg, "parse proxy svg");
  std::string().swap(svg);
  if (!fresh) return false;
  installScene(std::move(fresh), true, "attach write-back");
  perf_end(whole, "MATERIALIZE pages", nullptr);
  lumo_prewarmGlyphTables(pageRecords);
  return true;
}

void Document::trimParsedPages() {
  if (!pdfDoc) return;
  pdfm::TrimResult unused;
  pdfDoc->trim_parsed_pages(&unused, kParsedContentBudget, kParsedPagesKept);
  trimParsedCount = std::int64_t(pdfDoc->parsed_page_count());
  trimGeneration = changeGeneration;
}

void Document::rebuildNodeIdIndex() {
  nodeIdIndex.clear();
  if (scene) index_node_ids(nodeIdIndex, scene->root);
}

void Document::indexShownPages(const std::vector<std::int32_t>& shown) {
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
