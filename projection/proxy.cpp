/*
 * Keeps the projected text of a bounded set of pages and joins it with placeholders into one SVG
 * document. Page text comes from a Projector by way of project_page_into and is stored in the
 * resident map; the recency list and its index must change together with that map. Changes to the
 * set or the placements only set the dirty flag, and rebuild_svg later writes the skeleton, the
 * clip definitions and every placed page's group. Eviction follows each newly stored page, first
 * by page count, then by text size. The free functions at the end project without a proxy.
 */
#include "projection/proxy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "projection/svg_text.h"

namespace pdfp {
namespace {

// The pointer leads into the caller's vector and holds only until that vector changes. Null means
// the page has no placement, which callers treat as nothing to do.
const PagePlacement* placement_of(const std::vector<PagePlacement>& placements, int32_t page) {
  // In the page order a page is at its own index: a long document's list is not walked then.
  if (page >= 0 && size_t(page) < placements.size() && placements[size_t(page)].page == page)
    return &placements[size_t(page)];
  for (const PagePlacement& p : placements)
    if (p.page == page) return &p;
  return nullptr;
}

// The length counts both bytes of the match: for "<g a>\n" the match is at 4 and the result is 6.
// Zero means no opening tag was found, and rebuild_svg then leaves the group where it was written.
size_t head_length(const std::string& group) {
  const size_t at = group.find(">\n");
  return at == std::string::npos ? 0 : at + 2;
}

}  // namespace

// The root's start tag and the defs, for the placements' extent.
static void write_document_head(const std::vector<PagePlacement>& placements, const std::string& defs, size_t body_size,
                         std::string& out) {
  // Without placements the box stays "0 0 1 1", so width and height are never zero for an empty
  // list.
  double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
  if (!placements.empty()) {
    // Infinite bounds let the first slot replace all four. Slots of 100 by 200 at (0, 0) and (0,
    // 210) give the box "0 0 100 410".
    x0 = y0 = INFINITY;
    x1 = y1 = -INFINITY;
    for (const PagePlacement& p : placements) {
      x0 = std::min(x0, p.slot_x);
      y0 = std::min(y0, p.slot_y);
      x1 = std::max(x1, p.slot_x + p.slot_width);
      y1 = std::max(y1, p.slot_y + p.slot_height);
    }
  }
  const double w = x1 - x0, h = y1 - y0;
  out.clear();
  out.reserve(body_size + defs.size() + 512);
  out += "<svg";
  append_attr(out, "xmlns", "http://www.w3.org/2000/svg");
  append_attr(out, "xmlns:se", kSeNamespace);
  append_number_attr(out, "width", w);
  append_number_attr(out, "height", h);
  std::string box;
  for (double v : {x0, y0, w, h}) {
    if (!box.empty()) box += ' ';
    append_svg_number(box, v);
  }
  append_attr(out, "viewBox", box);
  out += ">\n<defs id=\"lumo_pdf_defs\">\n";
  out += defs;
  out += "</defs>\n";
}

// The head clears `out` first, so neither `defs` nor `body` may be the same string as `out`.
void write_document_svg(const std::vector<PagePlacement>& placements, const std::string& defs,
                        const std::string& body, std::string& out) {
  write_document_head(placements, defs, body.size(), out);
  out += body;
  out += "</svg>\n";
}

// The groups' own bytes are not counted: a caller reserves their size plus this.
size_t document_svg_room(size_t defs_size) { return defs_size + 1024; }

void wrap_document_svg(const std::vector<PagePlacement>& placements, const std::string& defs, std::string& body) {
  wrap_document_svg(document_svg_head(placements, defs), body);
}

std::string document_svg_head(const std::vector<PagePlacement>& placements, const std::string& defs) {
  std::string head;
  write_document_head(placements, defs, 0, head);
  return head;
}

void wrap_document_svg(const std::string& head, std::string& body) {
  body.insert(0, head);  // in place when the room was reserved
  body += "</svg>\n";
}

void project_page_into(Projector& projector, const PagePlacement& placement, bool full, std::string* group,
                       std::string* defs) {
  // The clip state is shared by every page this projector writes. Emptied first, it holds only
  // this page's definitions when they are copied out below.
  projector.clip_defs.clear();
  projector.clip_ids.clear();
  std::string text;
  projector.project_page(placement, text, full);
  // Written by appending, the text sits in up to twice its size, and a resident page's is kept
  // for as long as the page stays resident.
  if (text.capacity() - text.size() > text.size() / 16) text.shrink_to_fit();
  *group = std::move(text);
  *defs = projector.clip_defs;
  projector.clip_defs.clear();
  projector.clip_ids.clear();
}

// The groups go straight into `svg` behind the defs, which the resident entries already hold:
// the document is not held twice while it is assembled.
void Proxy::rebuild_svg() {
  // The definitions come before the groups in the document, so a first walk collects them and the
  // sizes, and a second writes the groups.
  std::string defs;
  size_t size = 0;
  for (const PagePlacement& p : placements) {
    auto it = resident.find(p.page);
    if (it == resident.end()) continue;
    ResidentPage& r = it->second;
    // A page whose placement moved gets only a new opening tag; its content is not projected
    // again. The new tag may differ in length, say 84 bytes for 80, so head_len must follow it or
    // the next move would cut at the wrong byte.
    if (r.head_len != 0 && !(r.x == p.x && r.y == p.y)) {
      const std::string head = projector->page_group_head(p, true);
      r.group.replace(0, r.head_len, head);
      r.head_len = head.size();
      r.x = p.x;
      r.y = p.y;
    }
    defs += r.defs;
    size += r.group.size();
  }
  // The 256 bytes per placement are only a reserve for placeholders; longer ones cost a
  // reallocation, nothing else.
  write_document_head(placements, defs, size + placements.size() * 256, svg);
  for (const PagePlacement& p : placements) {
    auto it = resident.find(p.page);
    if (it != resident.end()) {
      svg += it->second.group;
    } else {
      projector->append_sheet_group(p, svg);
    }
  }
  svg += "</svg>\n";
  // The flag is cleared nowhere else, so it stays set from any change until the text is assembled
  // again.
  dirty = false;
}

// The old node goes before the new one is added, so a page is in the list once. List iterators
// survive changes to other nodes, which lets the index drop a page without a walk. Callers store
// the resident entry first.
void Proxy::touch(int32_t page) {
  auto it = lru_index.find(page);
  if (it != lru_index.end()) lru.erase(it->second);
  lru.push_back(page);
  lru_index[page] = std::prev(lru.end());
}

size_t Proxy::text_bytes() const {
  size_t bytes = 0;
  for (const auto& [page, r] : resident) bytes += r.group.size() + r.defs.size();
  return bytes;
}

int32_t Proxy::farthest_unheld(int32_t spare) const {
  // Where each page lies in the layout's order: at its own index in the page order, else found
  // in one walk of the placements for all the pages looked at.
  std::map<int32_t, ptrdiff_t> at;
  // -1 marks a page whose position is not known yet; it remains for a page the layout does not
  // place.
  const auto note = [&](int32_t page) { at.emplace(page, -1); };
  for (int32_t page : held) note(page);
  for (int32_t page : lru) note(page);
  bool walk = false;
  for (auto& [page, position] : at) {
    if (page >= 0 && size_t(page) < placements.size() && placements[size_t(page)].page == page)
      position = ptrdiff_t(page);
    else
      walk = true;
  }
  if (walk)
    for (size_t i = 0; i < placements.size(); ++i)
      if (const auto it = at.find(placements[i].page); it != at.end() && it->second < 0) it->second = ptrdiff_t(i);
  // With no page held, the page last asked for stands for the view.
  std::vector<ptrdiff_t> view;
  for (int32_t page : held)
    if (at[page] >= 0) view.push_back(at[page]);
  if (view.empty() && !lru.empty() && at[lru.back()] >= 0) view.push_back(at[lru.back()]);
  int32_t farthest = -1;
  ptrdiff_t most = -1;
  // The least recently used first: of pages as far, it goes first.
  for (int32_t page : lru) {
    // The resident check matters to evict, which uses the entry of the returned page without
    // testing that it exists.
    if (page == spare || held.count(page) || !resident.count(page)) continue;
    ptrdiff_t distance = PTRDIFF_MAX;  // a page the layout no longer places is the farthest
    // The distance is to the nearest page of the view. With pages 10 and 11 held and each page at
    // its own index, page 3 is 7 away and page 20 is 9 away, so 20 is chosen. With an empty view
    // all distances stay at the maximum and the least recently used page wins.
    if (const ptrdiff_t p = at[page]; p >= 0)
      for (ptrdiff_t v : view) distance = std::min(distance, p > v ? p - v : v - p);
    // The comparison is strict, so a later, more recently used page at the same distance does not
    // replace the earlier one.
    if (distance > most) {
      most = distance;
      farthest = page;
    }
  }
  return farthest;
}

void Proxy::evict() {
  // A budget of zero counts as one, so the page just touched, at the back of the list, survives.
  // This count limit goes by recency alone and lets go held pages too.
  const size_t keep = std::max<size_t>(budget, 1);
  while (lru.size() > keep) {
    const int32_t page = lru.front();
    lru.pop_front();
    lru_index.erase(page);
    resident.erase(page);
    dirty = true;
  }
  // SIZE_MAX turns the text limit off. The empty test also guards lru.back() below.
  if (text_budget == SIZE_MAX || lru.empty()) return;
  // The most recent page stays whatever its size: it was just asked for.
  size_t bytes = text_bytes();
  // The total is reduced as pages go rather than counted again. Entries of 900, 800 and 700 KB
  // under a limit of 2000 KB sum to 2400; letting go the 800 leaves 1600 and ends the loop.
  while (bytes > text_budget) {
    const int32_t page = farthest_unheld(lru.back());
    // Only held pages and the most recent one are left, so the text stays over its budget.
    if (page < 0) break;
    const auto r = resident.find(page);
    bytes -= r->second.group.size() + r->second.defs.size();
    resident.erase(r);
    if (const auto at = lru_index.find(page); at != lru_index.end()) {
      lru.erase(at->second);
      lru_index.erase(at);
    }
    dirty = true;
  }
}

// Nothing is changed here; the caller lets the page go. The count test is >= because the new page
// is not in the list yet: with a budget of 24 and 24 pages listed, one has to go first.
int32_t page_to_let_go(const Proxy& proxy, size_t incoming) {
  if (proxy.lru.empty()) return -1;
  if (proxy.lru.size() >= std::max<size_t>(proxy.budget, 1)) return proxy.lru.front();
  if (proxy.text_budget == SIZE_MAX || proxy.text_bytes() + incoming <= proxy.text_budget) return -1;
  // With -1 as the spare, the most recent page can be chosen too, which evict rules out.
  return proxy.farthest_unheld(-1);
}

// True means a projection was made. False covers both a page without a placement and one already
// resident, which only becomes the most recent.
bool Proxy::materialize(int32_t page) {
  const PagePlacement* p = placement_of(placements, page);
  if (!p) return false;
  if (resident.count(page)) {
    touch(page);
    return false;
  }
  ResidentPage r;
  project_page_into(*projector, *p, true, &r.group, &r.defs);
  r.head_len = head_length(r.group);
  r.x = p->x;
  r.y = p->y;
  resident[page] = std::move(r);
  // This must precede evict, which spares the page at the back of the list.
  touch(page);
  evict();
  dirty = true;
  return true;
}

// The recency order stays as it is and no budget is applied here, even when the new text is
// larger.
void refresh_resident_page(Proxy& proxy, int32_t page, const std::string& group, const std::string& defs) {
  const auto it = proxy.resident.find(page);
  const PagePlacement* p = placement_of(proxy.placements, page);
  if (it == proxy.resident.end() || !p) return;
  ResidentPage& r = it->second;
  r.group = group;
  r.defs = defs;
  r.head_len = head_length(r.group);
  r.x = p->x;
  r.y = p->y;
  proxy.dirty = true;
}

size_t annotations_start(const std::string& group, size_t* sheet_end) {
  static const std::string kClose = "  </g>\n";
  // Only the annotations write this start tag, and an attribute or text cannot hold its quotes
  // or its angle bracket unescaped.
  static const std::string kAnnot = "\n    <g class=\"lumo-pdf-baked\" data-pdf-kind=\"Annot\"";
  if (group.size() < kClose.size() || group.compare(group.size() - kClose.size(), kClose.size(), kClose) != 0)
    return std::string::npos;
  const size_t head = head_length(group);
  if (head == 0) return std::string::npos;
  // The sheet is taken to be the first self-closed element after the opening tag.
  const size_t sheet = group.find("/>\n", head);
  if (sheet == std::string::npos) return std::string::npos;
  if (sheet_end) *sheet_end = sheet + 3;
  // The pattern begins with a line feed, so the search starts at the sheet's own line, whose line
  // feed may be the one that matches. One is added to the result to leave that line feed with the
  // text before it. Annotations right behind the sheet thus begin exactly at sheet_end.
  const size_t at = group.find(kAnnot, sheet);
  return at == std::string::npos ? group.size() - kClose.size() : at + 1;
}

int reproject_resident_annotations(Proxy& proxy, int32_t page, std::string* annots) {
  const auto it = proxy.resident.find(page);
  const PagePlacement* p = placement_of(proxy.placements, page);
  if (it == proxy.resident.end() || !p) return 0;
  ResidentPage& r = it->second;
  size_t sheet_end = 0;
  const size_t at = annotations_start(r.group, &sheet_end);
  // A start equal to sheet_end means no content lies between the sheet and the annotations.
  if (at == std::string::npos || at <= sheet_end) return -1;
  annots->clear();
  proxy.projector->project_page_annotations(*p, *annots);
  // Everything to the end goes, the closing line included, so it is appended again below. The edit
  // lies behind the opening tag, so head_len stays valid.
  r.group.replace(at, std::string::npos, *annots);
  r.group += "  </g>\n";
  proxy.dirty = true;
  return 1;
}

void refresh_resident_pages(Proxy& proxy) {
  for (auto& [page, r] : proxy.resident) {
    const PagePlacement* p = placement_of(proxy.placements, page);
    // A resident page without a placement keeps its old text.
    if (!p) continue;
    project_page_into(*proxy.projector, *p, true, &r.group, &r.defs);
    r.head_len = head_length(r.group);
    r.x = p->x;
    r.y = p->y;
  }
  proxy.dirty = true;
}

// The proxy keeps a plain pointer to `doc`, which must outlive it. The text budget starts
// unlimited until the caller sets one.
std::unique_ptr<Proxy> make_proxy(pdfm::Doc& doc, int32_t renderer_id, size_t budget, int32_t layout_mode,
                                  int32_t layout_param, bool assemble, const Placements* placed) {
  auto proxy = std::make_unique<Proxy>();
  proxy->doc = &doc;
  proxy->renderer_id = renderer_id;
  proxy->budget = std::max<size_t>(budget, 1);
  proxy->layout_mode = layout_mode;
  proxy->layout_param = layout_param;
  proxy->projector = std::make_unique<Projector>(doc, renderer_id, layout_mode, layout_param);
  if (placed && !placed->empty())
    proxy->placements = *placed;
  else
    proxy->placements = layout_pages(doc, layout_mode, layout_param);
  if (assemble) proxy->rebuild_svg();
  return proxy;
}

// The text is also assembled when an earlier change left it dirty, so a false result does not mean
// it stayed the same.
bool materialize_page(Proxy& proxy, int32_t page) {
  const bool changed = proxy.materialize(page);
  if (proxy.dirty) proxy.rebuild_svg();
  return changed;
}

// Held pages are not spared, and a `keep` of zero empties the list. The result is in the order the
// pages went, least recently used first.
std::vector<int32_t> let_go_pages(Proxy& proxy, size_t keep) {
  std::vector<int32_t> gone;
  while (proxy.lru.size() > keep) {
    const int32_t page = proxy.lru.front();
    proxy.lru.pop_front();
    proxy.lru_index.erase(page);
    proxy.resident.erase(page);
    proxy.dirty = true;
    gone.push_back(page);
  }
  return gone;
}

bool let_go_page(Proxy& proxy, int32_t page) {
  if (!proxy.resident.erase(page)) return false;
  if (const auto at = proxy.lru_index.find(page); at != proxy.lru_index.end()) {
    proxy.lru.erase(at->second);
    proxy.lru_index.erase(at);
  }
  proxy.dirty = true;
  return true;
}

// The group must have been written for the page's current placement: that position is recorded
// with it, and rebuild_svg would otherwise see no move to make.
bool adopt_page_projection(Proxy& proxy, int32_t page, std::string group, std::string defs) {
  const PagePlacement* p = placement_of(proxy.placements, page);
  if (!p || proxy.resident.count(page)) return false;
  ResidentPage r;
  r.group = std::move(group);
  r.defs = std::move(defs);
  r.head_len = head_length(r.group);
  r.x = p->x;
  r.y = p->y;
  proxy.resident[page] = std::move(r);
  proxy.touch(page);
  proxy.evict();
  proxy.dirty = true;
  return true;
}

bool reproject_pages(Proxy& proxy, const std::vector<int32_t>& pages, bool assemble) {
  bool changed = false;
  // The pages asked for stay together, whatever their text.
  std::set<int32_t> held = proxy.held;
  // Each materialize evicts, so without this a page made early in the loop could go for the text
  // of a later one. The count limit still applies: from an empty proxy with a budget of 2, asking
  // for pages 1, 2 and 3 leaves 2 and 3.
  proxy.held.insert(pages.begin(), pages.end());
  // The call stands before the || so that it runs for every page, even once `changed` is true.
  for (int32_t page : pages) changed = proxy.materialize(page) || changed;
  proxy.held = std::move(held);
  if (assemble && proxy.dirty) proxy.rebuild_svg();
  return changed;
}

bool page_text(Proxy& proxy, int32_t page, std::string* group, std::string* defs) {
  const PagePlacement* p = placement_of(proxy.placements, page);
  if (!p) return false;
  const auto it = proxy.resident.find(page);
  if (it != proxy.resident.end()) {
    *group = it->second.group;
    *defs = it->second.defs;
    return true;
  }
  // The placeholder is made for the caller only; the page does not become resident, and a resident
  // page's recency is not changed by this function either.
  project_page_into(*proxy.projector, *p, false, group, defs);
  return true;
}

size_t resident_count(const Proxy& proxy) { return proxy.resident.size(); }

std::vector<int32_t> resident_pages(const Proxy& proxy) {
  std::vector<int32_t> out;
  for (const auto& [page, entry] : proxy.resident) out.push_back(page);
  return out;
}

// This is the text as last assembled, even while the proxy is dirty, and a later rebuild changes
// it under the reference.
const std::string& proxy_svg(const Proxy& proxy) { return proxy.svg; }

std::string take_proxy_svg(Proxy& proxy) {
  std::string out = std::move(proxy.svg);
  // A moved-from string has unspecified content, so it is emptied explicitly.
  proxy.svg.clear();
  proxy.dirty = true;
  return out;
}

void replace_placements(Proxy& proxy, std::vector<PagePlacement> placements) {
  replace_placements(proxy, Placements(std::move(placements)));
}

void replace_placements(Proxy& proxy, const Placements& placements) {
  proxy.placements = placements;
  // One flag per page number spares a walk of the placements for each resident page. Placements
  // for pages 0 and 5 make six flags, two of them set.
  std::vector<bool> placed;
  for (const PagePlacement& p : proxy.placements) {
    if (p.page < 0) continue;
    if (size_t(p.page) >= placed.size()) placed.resize(size_t(p.page) + 1, false);
    placed[size_t(p.page)] = true;
  }
  for (auto it = proxy.resident.begin(); it != proxy.resident.end();) {
    if (it->first >= 0 && size_t(it->first) < placed.size() && placed[size_t(it->first)]) {
      ++it;
      continue;
    }
    if (const auto at = proxy.lru_index.find(it->first); at != proxy.lru_index.end()) {
      proxy.lru.erase(at->second);
      proxy.lru_index.erase(at);
    }
    it = proxy.resident.erase(it);
  }
  proxy.dirty = true;
}

void adopt_resident(Proxy& proxy, Proxy& old_proxy) {
  // Adopting from itself would end with the clears below dropping every page.
  if (&proxy == &old_proxy) return;
  // The walk goes by page number, so the adopted pages' recency becomes ascending page order and
  // the old order is not carried over.
  for (auto& [page, entry] : old_proxy.resident) {
    if (!placement_of(proxy.placements, page)) continue;
    // The entry keeps the position from the old layout, by which rebuild_svg sees that its opening
    // tag has to be rewritten.
    proxy.resident[page] = std::move(entry);
    proxy.touch(page);
  }
  old_proxy.resident.clear();
  old_proxy.lru.clear();
  old_proxy.lru_index.clear();
  // The limits are those of the receiving proxy, applied once all pages are in.
  proxy.evict();
  proxy.dirty = true;
  proxy.rebuild_svg();
}

// The whole document is laid out even for one page. On false, `group` and `defs` are left
// untouched.
bool project_page(pdfm::Doc& doc, int32_t renderer_id, int32_t page, int32_t layout_mode, int32_t layout_param,
                  bool full, std::string* group, std::string* defs) {
  const std::vector<PagePlacement> placements = layout_pages(doc, layout_mode, layout_param);
  const PagePlacement* p = placement_of(placements, page);
  if (!p) return false;
  Projector projector(doc, renderer_id, layout_mode, layout_param);
  project_page_into(projector, *p, full, group, defs);
  return true;
}

void project_document(std::string* out, pdfm::Doc& doc, int32_t renderer_id, const std::set<int32_t>* pages,
                      int32_t layout_mode, int32_t layout_param) {
  Projector projector(doc, renderer_id, layout_mode, layout_param);
  projector.project_document(*out, pages);
}

}  // namespace pdfp
