// Showing the PDF again after it changed, or after a gesture it could not take: the affected
// pages are projected again and swapped into the scene in one change set that stays out of the
// scene's history. The document mutex is held only while the PDF is read.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <string_view>
#include <utility>

#include "projection/layout.h"
#include "projection/projector.h"
#include "projection/proxy.h"
#include "projection/svg_text.h"
#include "writeback/writeback.h"
#include "scene/model/parser.h"

namespace pdfp {
namespace {

const char* const kReconcileLabel = "pdf-reconcile";

std::string small_document_head() {
  return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:se=\"") + kSeNamespace + "\">";
}

bool attr_lists_differ(const std::vector<svgscene::Attr>& a, const std::vector<svgscene::Attr>& b) {
  if (a.size() != b.size()) return true;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].qname != b[i].qname || a[i].value != b[i].value) return true;
  return false;
}

bool is_element_named(const svgscene::Node& n, const char* local) {
  return n.is_element() && svgscene::local_name(n.name) == local;
}

// Whether two page groups write the same text. A group the gesture changed usually differs in
// its first children, so they are compared one by one before the whole texts are.
// Groups of other child counts (a placeholder and its page) count as different without their
// texts written: at worst an equal group is swapped in.
bool same_text(const svgscene::Node& a, const svgscene::Node& b) {
  if (a.children.size() != b.children.size()) return false;
  for (size_t i = 0; i < a.children.size(); ++i)
    if (svgscene::to_text(a.children[i]) != svgscene::to_text(b.children[i])) return false;
  return svgscene::to_text(a) == svgscene::to_text(b);
}

// The pages N whose key "_pN_" the id holds, each once, in the order first met.
std::vector<int32_t> pages_keyed(const std::string& id) {
  std::vector<int32_t> out;
  for (size_t i = 0; i + 3 < id.size(); ++i) {
    if (id[i] != '_' || id[i + 1] != 'p') continue;
    size_t j = i + 2;
    int64_t n = 0;
    while (j < id.size() && j - (i + 2) < 10 && id[j] >= '0' && id[j] <= '9') n = n * 10 + (id[j++] - '0');
    const size_t digits = j - (i + 2);
    // As a page number is written: no leading zero but for zero itself.
    if (digits == 0 || j >= id.size() || id[j] != '_' || (digits > 1 && id[i + 2] == '0') || n > INT32_MAX) continue;
    if (std::find(out.begin(), out.end(), int32_t(n)) == out.end()) out.push_back(int32_t(n));
  }
  return out;
}

// A page's display position, where its group is looked for first; -1 when not known.
int64_t position_in(const std::vector<PagePlacement>* placements, int32_t page) {
  if (!placements) return -1;
  if (page >= 0 && size_t(page) < placements->size() && (*placements)[size_t(page)].page == page) return page;
  for (const PagePlacement& pl : *placements)
    if (pl.page == page) return pl.position;
  return -1;
}

bool is_annotation_element(const svgscene::Node& n) {
  return n.is_element() && n.tag == svgscene::TagCode::g && svgscene::attr_value(n, "data-pdf-kind") == "Annot";
}

// The index of the first of the page group's children that its annotations and the white space
// around them make up (the group's last child, white space, when it has none); npos when the
// group does not end as the projection ends it.
size_t annotation_run_start(const svgscene::Node& g) {
  const std::vector<svgscene::Node>& c = g.children;
  if (c.size() < 2 || c.back().kind != svgscene::NodeKind::text) return std::string::npos;
  size_t i = c.size() - 1;
  while (i >= 2 && is_annotation_element(c[i - 1]) && c[i - 2].kind == svgscene::NodeKind::text) i -= 2;
  // What comes before is the page's own: its sheet or its content.
  if (!c[i - 1].is_element() || is_annotation_element(c[i - 1])) return std::string::npos;
  return i;
}

}  // namespace

void number_page_for_splice(ParsedPage& page) {
  page.shadows.clear();
  page.numbered = false;
  svgscene::Node* n = const_cast<svgscene::Node*>(find_svg_root(page.parsed.root));
  if (!n) return;
  svgscene::Node* g = nullptr;
  for (svgscene::Node& c : n->children)
    if (is_element_named(c, "g")) g = &c;
  if (!g) return;
  clear_node_ids(*g);
  uint64_t counter = 1;
  svgscene::assign_ids(*g, counter);
  page.last_id = svgscene::max_id(*g);
  snapshot_scene(page.shadows, *g);
  page.numbered = true;
}

std::string page_swap_text(const std::string& group, const std::string& defs) {
  std::string text = small_document_head();
  text.reserve(text.size() + defs.size() + group.size() + 32);
  text += "<defs>";
  text += defs;
  text += "</defs>";
  text += group;
  text += "</svg>";
  return text;
}

void ProxyWriteBack::finish_reconcile(bool shadows_current) {
  if (scene) scene->history.retire();
  if (!shadows_current) {
    const uint64_t generation = shadow_generation;
    rebuild_shadows();
    // The generation the projection read, not a later one (rebuild_shadows reads it unlocked).
    shadow_generation = generation;
  }
  ledgers.clear();
  seg_cache_page_ = -1;
  seg_cache_objects_.clear();
  seg_cache_ = pdfc::Segmentation();
}

bool ProxyWriteBack::reconcile_pages() {
  if (!scene || !doc) return false;
  // Compared whole below: the groups left lying first go where they belong.
  settle_page_groups();
  std::string text;
  lock();
  if (resident_pages) {
    const std::set<int32_t> resident = resident_pages();
    project_document(&text, *doc, renderer_id, &resident, layout_mode, layout_param);
  } else {
    project_document(&text, *doc, renderer_id, nullptr, layout_mode, layout_param);
  }
  shadow_generation = doc->edit_generation();
  unlock();
  if (on_reprojected) on_reprojected(-1, nullptr, nullptr);

  bool changed = false;
  svgscene::ParseResult parsed = svgscene::parse(text);
  const svgscene::Node* n_root = find_svg_root(parsed.root);
  const svgscene::Node* s_root = find_svg_root(scene->root);
  if (n_root && s_root && svgscene::to_text(*n_root) != svgscene::to_text(*s_root)) {
    svgscene::Node& n = const_cast<svgscene::Node&>(*n_root);
    const uint64_t s_id = s_root->id;
    std::vector<uint64_t> old_children;
    for (const svgscene::Node& c : s_root->children) old_children.push_back(c.id);
    const bool attrs_differ = attr_lists_differ(n.attrs, s_root->attrs);
    std::vector<svgscene::Node> fresh = std::move(n.children);
    for (svgscene::Node& c : fresh) clear_node_ids(c);

    suppress = true;
    svgscene::SceneTransaction tx = scene->begin_change(kReconcileLabel);
    if (attrs_differ) tx.set_attrs(s_id, n.attrs);
    for (uint64_t id : old_children) tx.remove_node(id);
    size_t at = 0;
    for (svgscene::Node& c : fresh) tx.insert_node(s_id, at++, std::move(c));
    scene->commit_untracked(tx);
    suppress = false;
    scene->selection.clear();
    changed = true;
  }
  finish_reconcile();
  return changed;
}

bool ProxyWriteBack::reconcile_page_set(const std::set<int32_t>& pages, bool shadows_by_page,
                                        const std::vector<PagePlacement>* placements) {
  if (pages.empty() || !scene || !doc) return false;
  bool limited = false;
  std::set<int32_t> resident;
  uint64_t generation = 0;
  lock();
  if (resident_pages) {
    resident = resident_pages();
    limited = true;
  }
  generation = doc->edit_generation();
  unlock();
  if (!find_svg_root(scene->root)) return false;
  const bool changed = swap_page_groups(
      std::vector<int32_t>(pages.begin(), pages.end()), [&](int32_t p, std::string* group, std::string* defs) {
        lock();
        const bool full = !limited || resident.count(p) != 0;
        bool placed = false;
        if (placements) {
          // The caller's placements are the document's as it now stands: not laid out again.
          for (const PagePlacement& pl : *placements)
            if (pl.page == p) {
              Projector projector(*doc, renderer_id, layout_mode, layout_param);
              project_page_into(projector, pl, full, group, defs);
              placed = true;
              break;
            }
        } else {
          placed = project_page(*doc, renderer_id, p, layout_mode, layout_param, full, group, defs);
        }
        generation = doc->edit_generation();
        unlock();
        if (placed && on_reprojected) on_reprojected(p, group, defs);
        return placed;
      },
      shadows_by_page, placements);
  shadow_generation = generation;
  finish_reconcile(shadows_by_page);
  return changed;
}

bool ProxyWriteBack::reconcile_page_annotations(
    const std::vector<int32_t>& pages, const std::vector<PagePlacement>& placements,
    const std::function<int(int32_t page, std::string* annots)>& annots_of, std::vector<int32_t>* whole) {
  if (pages.empty()) return false;
  const svgscene::Node* s_root = scene && doc ? find_svg_root(scene->root) : nullptr;
  if (!s_root) {
    whole->insert(whole->end(), pages.begin(), pages.end());
    return false;
  }
  const uint64_t s_id = s_root->id;
  lock();
  const uint64_t generation = doc->edit_generation();
  unlock();

  std::vector<uint64_t> gone;
  std::vector<std::pair<uint64_t, size_t>> added;  // (group, child index) of each element put in
  bool changed = false;
  suppress = true;
  svgscene::SceneTransaction tx = scene->begin_change(kReconcileLabel);
  for (const int32_t p : pages) {
    const svgscene::Node* s = scene->find(s_id);
    const size_t k = find_page_group(*s, p, position_in(&placements, p));
    if (k == kNoPageGroup) {
      whole->push_back(p);
      continue;
    }
    const svgscene::Node& g = s->children[k];
    const bool placeholder = is_placeholder_group(g);
    const size_t from = placeholder ? std::string::npos : annotation_run_start(g);
    std::string annots;
    const int made = annots_of(p, &annots);
    if (made == 0 && placeholder) continue;
    if (made <= 0 || from == std::string::npos) {
      whole->push_back(p);
      continue;
    }
    svgscene::ParseResult parsed = svgscene::parse(small_document_head() + "<g>\n" + annots + "  </g></svg>");
    const svgscene::Node* n = find_svg_root(parsed.root);
    svgscene::Node* ng = nullptr;
    if (n)
      for (const svgscene::Node& c : n->children)
        if (is_element_named(c, "g")) ng = const_cast<svgscene::Node*>(&c);
    if (!ng) {
      whole->push_back(p);
      continue;
    }
    // Only the run that differs is swapped: the annotations before it (and the white space
    // after them) keep their nodes, and each swap in a long document's scene looks its parent up.
    std::vector<std::string> was, now;
    for (size_t i = from; i < g.children.size(); ++i) was.push_back(svgscene::to_text(g.children[i]));
    for (const svgscene::Node& c : ng->children) now.push_back(svgscene::to_text(c));
    size_t head = 0, tail = 0;
    while (head < was.size() && head < now.size() && was[head] == now[head]) ++head;
    if (head == was.size() && head == now.size()) continue;
    while (tail < was.size() - head && tail < now.size() - head &&
           was[was.size() - 1 - tail] == now[now.size() - 1 - tail])
      ++tail;
    const uint64_t g_id = g.id;
    const size_t first = from + head, last = from + was.size() - tail;  // [first, last) goes
    std::vector<uint64_t> old_ids;
    int64_t elements = 0;
    for (size_t i = first; i < last; ++i) {
      old_ids.push_back(g.children[i].id);
      elements -= g.children[i].is_element() ? 1 : 0;
      std::vector<const svgscene::Node*> stack{&g.children[i]};
      while (!stack.empty()) {
        const svgscene::Node* c = stack.back();
        stack.pop_back();
        gone.push_back(c->id);
        for (const svgscene::Node& kid : c->children) stack.push_back(&kid);
      }
    }
    // The elements after the run move by the difference in its elements.
    std::vector<uint64_t> after;
    for (size_t i = last; i < g.children.size(); ++i)
      if (g.children[i].is_element()) after.push_back(g.children[i].id);
    for (size_t j = old_ids.size(); j-- > 0;) tx.remove_node(old_ids[j], g_id, first + j);
    size_t at = first;
    for (size_t i = head; i < now.size() - tail; ++i) {
      svgscene::Node& c = ng->children[i];
      clear_node_ids(c);
      if (c.is_element()) {
        added.emplace_back(g_id, at);
        ++elements;
      }
      tx.insert_node(g_id, at++, std::move(c));
    }
    if (elements != 0)
      for (uint64_t id : after)
        if (const auto it = shadows.find(id); it != shadows.end()) it->second.index += elements;
    changed = true;
  }
  if (changed) scene->commit_untracked(tx);
  else scene->in_transaction = false;
  suppress = false;
  if (changed) scene->selection.clear();
  for (uint64_t id : gone) shadows.erase(id);
  for (const auto& [group, at] : added) reshadow_child(group, at);
  shadow_generation = generation;
  finish_reconcile(true);
  return changed;
}

bool ProxyWriteBack::show_pages(
    const std::vector<int32_t>& pages,
    const std::function<bool(int32_t page, std::string* group, std::string* defs)>& text_of,
    const std::vector<PagePlacement>& placements, std::map<int32_t, ParsedPage>* ready) {
  if (pages.empty() || !scene || !find_svg_root(scene->root)) return false;
  const bool changed = swap_page_groups(pages, text_of, true, &placements, ready);
  finish_reconcile(true);
  return changed;
}

bool ProxyWriteBack::swap_page_groups(
    const std::vector<int32_t>& pages,
    const std::function<bool(int32_t page, std::string* group, std::string* defs)>& text_of, bool reshadow,
    const std::vector<PagePlacement>* placements, std::map<int32_t, ParsedPage>* ready) {
  if (pages.empty() || !scene) return false;
  const svgscene::Node* s_root = find_svg_root(scene->root);
  if (!s_root) return false;
  const uint64_t s_id = s_root->id;

  auto find_defs = [&]() -> const svgscene::Node* {
    const svgscene::Node* s = scene->find(s_id);
    for (const svgscene::Node& c : s->children)
      if (is_element_named(c, "defs") && svgscene::attr_value(c, "id") == "lumo_pdf_defs") return &c;
    return nullptr;
  };
  // What the swap replaced, for the shadows: the positions under the root that hold new
  // subtrees (the old ones left with theirs). A group added at the end moves nothing, but all
  // are made again then.
  std::vector<size_t> swapped;
  bool reshadow_all = false;
  // The positions whose new subtree came numbered, with their shadows made ahead and the
  // distance their ids moved.
  struct Made {
    size_t at;
    ShadowMap* below;
    uint64_t offset;
  };
  std::vector<Made> made_ahead;

  auto position_of = [placements](int32_t page) { return position_in(placements, page); };

  std::map<int32_t, std::string> defs_text;
  // The pages' new definitions as parsed, for a swap of those pages' definitions alone.
  std::map<int32_t, std::vector<svgscene::Node>> defs_nodes;
  bool changed = false, defs_changed = false;
  suppress = true;
  svgscene::SceneTransaction tx = scene->begin_change(kReconcileLabel);
  for (const int32_t p : pages) {
    svgscene::ParseResult own;
    svgscene::ParseResult* parsed = &own;
    ParsedPage* ahead = nullptr;
    const auto made = ready ? ready->find(p) : std::map<int32_t, ParsedPage>::iterator();
    if (ready && made != ready->end()) {
      defs_text[p] = made->second.defs;
      parsed = &made->second.parsed;
      if (made->second.numbered) ahead = &made->second;
    } else {
      std::string group, defs;
      if (!text_of(p, &group, &defs)) continue;
      // The page's text (megabytes for a long page) is copied once into the document the
      // parser reads, and both are let go as soon as they are read.
      std::string text = page_swap_text(group, defs);
      std::string().swap(group);
      defs_text[p] = std::move(defs);
      own = svgscene::parse(text);
    }
    const std::string id = "p" + std::to_string(p);

    const svgscene::Node* s = scene->find(s_id);
    const svgscene::Node* g = nullptr;
    size_t k = find_page_group(*s, p, position_of(p));
    if (k != kNoPageGroup) g = &s->children[k];
    svgscene::Node* n = const_cast<svgscene::Node*>(find_svg_root(parsed->root));
    if (!n) continue;
    svgscene::Node* ng = nullptr;
    svgscene::Node* nd = nullptr;
    for (svgscene::Node& c : n->children) {
      if (is_element_named(c, "g")) ng = &c;
      if (is_element_named(c, "defs")) nd = &c;
    }
    // Compared before the group moves out of the parse result.
    if (const svgscene::Node* d = find_defs(); d && nd) {
      std::string old_text, new_text;
      const std::string key = "_" + id + "_";
      for (const svgscene::Node& e : d->children)
        if (e.is_element() && svgscene::attr_value(e, "id").find(key) != std::string::npos)
          old_text += svgscene::to_text(e);
      for (const svgscene::Node& e : nd->children)
        if (e.is_element()) new_text += svgscene::to_text(e);
      if (old_text != new_text) defs_changed = true;
    }
    if (nd) defs_nodes[p] = std::move(nd->children);
    if (ng && !(g && same_text(*ng, *g))) {
      if (g && ahead) {
        swapped.push_back(k);
        made_ahead.push_back(Made{k, &ahead->shadows, replace_child_numbered(s_id, k, std::move(*ng), ahead->last_id)});
        changed = true;
        continue;
      }
      clear_node_ids(*ng);
      if (g) {
        // Put in the old group's place: the root's other children (one a page) do not move.
        swapped.push_back(k);
        replace_child(s_id, k, std::move(*ng));
      } else {
        reshadow_all = true;
        tx.insert_node(s_id, scene->find(s_id)->children.size(), std::move(*ng));
      }
      changed = true;
    }
  }

  const svgscene::Node* defs_at = defs_changed ? find_defs() : nullptr;
  size_t defs_index = 0;
  if (defs_at) {
    const svgscene::Node* s = scene->find(s_id);
    while (defs_index < s->children.size() && &s->children[defs_index] != defs_at) ++defs_index;
  }
  if (defs_at && placements && defs_nodes.size() == defs_text.size() &&
      splice_defs(defs_at->id, defs_index, defs_nodes, *placements)) {
    changed = true;
  } else if (const svgscene::Node* d = defs_at) {
    std::vector<PagePlacement> laid_out;
    if (!placements) {
      lock();
      laid_out = layout_pages(*doc, layout_mode, layout_param);
      unlock();
    }
    // The definitions kept, by the pages whose key their id holds: looked up once per page
    // rather than the whole list searched for each of a long document's pages.
    std::unordered_map<int32_t, std::vector<const svgscene::Node*>> kept;
    for (const svgscene::Node& e : d->children)
      if (e.is_element())
        for (int32_t page : pages_keyed(svgscene::attr_value(e, "id"))) kept[page].push_back(&e);
    // The pages with definitions (the shown ones, a few dozen), in display order: a page placed
    // at its own number is found there, else the placements are read once.
    const std::vector<PagePlacement>& order = placements ? *placements : laid_out;
    std::vector<std::pair<size_t, int32_t>> with;  // (position, page)
    bool direct = true;
    auto add = [&](int32_t page) {
      if (page >= 0 && size_t(page) < order.size() && order[size_t(page)].page == page)
        with.emplace_back(size_t(page), page);
      else
        direct = false;
    };
    for (const auto& [page, unused] : kept) add(page);
    for (const auto& [page, unused] : defs_text)
      if (!kept.count(page)) add(page);
    if (direct) {
      std::sort(with.begin(), with.end());
    } else {
      with.clear();
      for (size_t k = 0; k < order.size(); ++k)
        if (kept.count(order[k].page) || defs_text.count(order[k].page)) with.emplace_back(k, order[k].page);
    }
    std::string text;
    for (const auto& [position, page] : with) {
      const auto it = defs_text.find(page);
      if (it != defs_text.end()) {
        text += it->second;
        continue;
      }
      const auto k = kept.find(page);
      if (k == kept.end()) continue;
      for (const svgscene::Node* e : k->second) text += "  " + svgscene::to_text(*e) + "\n";
    }
    svgscene::ParseResult parsed =
        svgscene::parse(small_document_head() + "<defs id=\"lumo_pdf_defs\">\n" + text + "</defs>\n</svg>");
    if (svgscene::Node* n = const_cast<svgscene::Node*>(find_svg_root(parsed.root))) {
      for (svgscene::Node& c : n->children) {
        if (!is_element_named(c, "defs")) continue;
        const svgscene::Node* s = scene->find(s_id);
        size_t i = 0;
        while (i < s->children.size() && &s->children[i] != d) ++i;
        clear_node_ids(c);
        swapped.push_back(i);
        replace_child(s_id, i, std::move(c));
        changed = true;
        break;
      }
    }
  }

  if (changed) scene->commit_untracked(tx);
  else scene->in_transaction = false;
  suppress = false;
  if (changed) scene->selection.clear();
  send_retired();

  if (reshadow && reshadow_all) {
    const uint64_t generation = shadow_generation;
    rebuild_shadows();
    shadow_generation = generation;
  } else if (reshadow) {
    for (size_t at : swapped) {
      const auto m = std::find_if(made_ahead.begin(), made_ahead.end(), [at](const Made& x) { return x.at == at; });
      if (m != made_ahead.end()) reshadow_child_made(s_id, at, std::move(*m->below), m->offset);
      else reshadow_child(s_id, at);
    }
    const svgscene::Node* s = scene->find(s_id);
    for (size_t at : swapped) {
      if (!s || at >= s->children.size()) continue;
      const svgscene::Node& c = s->children[at];
      if (!is_element_named(c, "g")) continue;
      int32_t page = 0;
      if (parse_page_key(svgscene::attr_value(c, "data-pdf-page"), &page)) page_matrices.erase(page);
      note_page_matrix(c);
    }
  }
  return changed;
}

namespace {

// The attribute of that local name, looked for first where the projection writes it in a page
// group's start tag: every group of a long document is read.
svgscene::Attr* group_attr(svgscene::Node& n, size_t where, std::string_view local) {
  svgscene::clothe_sheet(n);
  if (where < n.attrs.size() && n.attrs[where].qname == local) return &n.attrs[where];
  for (svgscene::Attr& a : n.attrs)
    if (svgscene::local_name(a.qname) == local) return &a;
  return nullptr;
}
const svgscene::Attr* group_attr(const svgscene::Node& n, size_t where, std::string_view local) {
  if (svgscene::bare_sheet(n)) return svgscene::find_attr(n, std::string(local));
  return group_attr(const_cast<svgscene::Node&>(n), where, local);
}

}  // namespace

std::atomic<void (*)(size_t)> LetGoNodes::freed_hook{nullptr};

LetGoNodes::~LetGoNodes() {
  if (empty()) return;
  const size_t subtrees = nodes.size();
  shadows.clear();
  nodes.clear();
  if (void (*hook)(size_t) = freed_hook.load(std::memory_order_acquire)) hook(subtrees);
}

void ProxyWriteBack::retire_subtree(svgscene::Node&& node) {
  if (!retired_) retired_ = std::make_shared<LetGoNodes>();
  std::vector<uint64_t> ids;
  std::vector<const svgscene::Node*> stack{&node};
  while (!stack.empty()) {
    const svgscene::Node* c = stack.back();
    stack.pop_back();
    ids.push_back(c->id);
    for (const svgscene::Node& k : c->children) stack.push_back(&k);
  }
  // A subtree's ids mostly run on one from the next: each shadow is taken at the one before's
  // neighbour rather than looked up, and taken out whole, to be freed with the nodes.
  std::sort(ids.begin(), ids.end());
  auto it = shadows.end();
  for (const uint64_t id : ids) {
    if (it == shadows.end() || it->first != id) it = shadows.lower_bound(id);
    if (it == shadows.end() || it->first != id) continue;
    const auto next = std::next(it);
    retired_->shadows.push_back(shadows.extract(it));
    it = next;
  }
  retired_->nodes.push_back(std::move(node));
}

namespace {

// A child of the svg element put in the place of one of its kind: a page's group of a page's group,
// any other element of another element.
bool swaps_in_place(const svgscene::Scene& scene, const svgscene::Node& parent, const svgscene::Node& was,
                    const svgscene::Node& now) {
  return was.is_element() && now.is_element() && svgscene::is_page_group(was) == svgscene::is_page_group(now) &&
         find_svg_root(scene.root) == &parent;
}

}  // namespace

void ProxyWriteBack::replace_child(uint64_t parent_id, size_t at, svgscene::Node&& node) {
  svgscene::Node* parent = scene->find(parent_id);
  if (!parent || at >= parent->children.size()) return;
  ++scene->revision;
  assign_ids(node, scene->next_id);
  scene->next_id = std::max(scene->next_id, max_id(node) + 1);
  svgscene::Node& slot = parent->children[at];
  if (swaps_in_place(*scene, *parent, slot, node)) ++scene->svg_kinds_kept;
  retire_subtree(std::move(slot));
  slot = std::move(node);
  scene->index.note_replaced(scene->root, parent_id, at, slot);
}

uint64_t ProxyWriteBack::replace_child_numbered(uint64_t parent_id, size_t at, svgscene::Node&& node,
                                                uint64_t last_id) {
  svgscene::Node* parent = scene->find(parent_id);
  if (!parent || at >= parent->children.size()) return 0;
  ++scene->revision;
  // The ids assign_ids gives from the scene's next id, as the worker numbered from 1.
  const uint64_t offset = scene->next_id - 1;
  std::vector<svgscene::Node*> stack{&node};
  while (!stack.empty()) {
    svgscene::Node* n = stack.back();
    stack.pop_back();
    n->id += offset;
    for (svgscene::Node& c : n->children) stack.push_back(&c);
  }
  scene->next_id = std::max(scene->next_id, last_id + offset + 1);
  svgscene::Node& slot = parent->children[at];
  if (swaps_in_place(*scene, *parent, slot, node)) ++scene->svg_kinds_kept;
  retire_subtree(std::move(slot));
  slot = std::move(node);
  scene->index.note_replaced(scene->root, parent_id, at, slot);
  return offset;
}

namespace {

bool is_text_of(const svgscene::Node& n, std::string_view text) {
  return n.kind == svgscene::NodeKind::text && n.raw.view() == text;
}

// Whether the children are the white space and elements that "<defs>" + `head` + elements, each
// on its own line, + "</defs>" parse to: `head`, then each element followed by "\n  " but the
// last by "\n". With no element, a page's own definitions are empty and the document's "\n".
bool laid_out_as_defs(const std::vector<svgscene::Node>& c, std::string_view head, bool page) {
  if (c.empty()) return page;
  if (c.size() == 1) return !page && is_text_of(c[0], "\n");
  if (c.size() % 2 == 0 || !is_text_of(c[0], head)) return false;
  for (size_t i = 1; i < c.size(); i += 2)
    if (!c[i].is_element() || !is_text_of(c[i + 1], i + 2 == c.size() ? "\n" : "\n  ")) return false;
  return true;
}

// A white space node as the parser makes it.
svgscene::Node white_space(std::string_view text) {
  static const svgscene::ParseResult made = svgscene::parse("<svg><defs>\n  <g/>\n</defs></svg>");
  const svgscene::Node* svg = find_svg_root(made.root);
  svgscene::Node n = svg->children.front().children[text == "\n" ? 2 : 0];
  n.id = 0;
  return n;
}

}  // namespace

bool ProxyWriteBack::splice_defs(uint64_t defs_id, size_t at, std::map<int32_t, std::vector<svgscene::Node>>& changed,
                                 const std::vector<PagePlacement>& order) {
  svgscene::Node* d = scene->find(defs_id);
  if (!d || !laid_out_as_defs(d->children, "\n  ", false)) return false;
  auto position = [&](int32_t page) -> int64_t {
    return page >= 0 && size_t(page) < order.size() && order[size_t(page)].page == page ? page : -1;
  };
  // Each kept definition keyed by one page placed at its own number, in display order.
  std::vector<std::pair<int64_t, size_t>> kept;  // (position, child index)
  for (size_t i = 0; i < d->children.size(); ++i) {
    const svgscene::Node& e = d->children[i];
    if (!e.is_element()) continue;
    const std::vector<int32_t> keyed = pages_keyed(svgscene::attr_value(e, "id"));
    if (keyed.size() != 1) return false;
    const int64_t at_position = position(keyed[0]);
    if (at_position < 0 || (!kept.empty() && kept.back().first > at_position)) return false;
    if (!changed.count(keyed[0])) kept.emplace_back(at_position, i);
  }
  std::vector<std::pair<int64_t, std::vector<svgscene::Node>*>> fresh;
  for (auto& [page, nodes] : changed) {
    const int64_t at_position = position(page);
    if (at_position < 0 || !laid_out_as_defs(nodes, "  ", true)) return false;
    for (const svgscene::Node& e : nodes)
      if (e.is_element() && pages_keyed(svgscene::attr_value(e, "id")) != std::vector<int32_t>{page}) return false;
    fresh.emplace_back(at_position, &nodes);
  }
  ++scene->revision;
  // Inside the definitions alone: the svg element's children stay what they were.
  ++scene->svg_kinds_kept;
  std::vector<svgscene::Node> was = std::move(d->children);
  std::vector<svgscene::Node> now;
  now.reserve(was.size() + 1);
  std::vector<bool> taken(was.size(), false);
  auto put = [&](svgscene::Node&& e) {
    now.push_back(white_space("\n  "));
    clear_node_ids(e);
    now.push_back(std::move(e));
  };
  size_t f = 0;
  for (const auto& [at_position, i] : kept) {
    for (; f < fresh.size() && fresh[f].first < at_position; ++f)
      for (svgscene::Node& e : *fresh[f].second)
        if (e.is_element()) put(std::move(e));
    // Kept with its white space: both keep their ids.
    now.push_back(std::move(was[i - 1]));
    now.push_back(std::move(was[i]));
    taken[i - 1] = taken[i] = true;
  }
  for (; f < fresh.size(); ++f)
    for (svgscene::Node& e : *fresh[f].second)
      if (e.is_element()) put(std::move(e));
  if (!was.empty()) {
    now.push_back(std::move(was.back()));
    taken.back() = true;
  } else {
    now.push_back(white_space("\n"));
  }
  for (size_t i = 0; i < was.size(); ++i)
    if (!taken[i]) retire_subtree(std::move(was[i]));
  d->children = std::move(now);
  svgscene::assign_ids(*d, scene->next_id);
  scene->index.note_replaced(scene->root, find_svg_root(scene->root)->id, at, *d);
  // The kept definitions' places among the elements, and the new ones' shadows.
  int64_t index = 0;
  for (size_t i = 0; i < d->children.size(); ++i) {
    const svgscene::Node& c = d->children[i];
    if (!c.is_element()) continue;
    if (const auto it = shadows.find(c.id); it != shadows.end() && it->second.parent == defs_id) it->second.index = index;
    else reshadow_child(defs_id, i);
    ++index;
  }
  return true;
}

void ProxyWriteBack::send_retired() {
  std::shared_ptr<LetGoNodes> out = std::move(retired_);
  if (out && let_go && !out->empty()) let_go(std::move(out));
}

bool move_page_group(svgscene::Node& group, double x, double y) {
  std::string t = "translate(";
  append_svg_number(t, x);
  t += ", ";
  append_svg_number(t, y);
  t += ')';
  // A page not brought in moves without its attributes being stored again.
  if (svgscene::bare_sheet(group)) {
    std::string_view was;
    if (svgscene::bare_sheet_value(group, "transform", &was) && was == t) return false;
    if (svgscene::set_bare_sheet_transform(group, t)) return true;
  }
  svgscene::Attr* transform = group_attr(group, 2, "transform");
  if (!transform) return false;
  svgscene::Attr& a = *transform;
  if (a.has_value && a.value == t) return false;
  a.value = std::move(t);
  a.has_value = true;
  a.raw.clear();
  return true;
}

namespace {

// The page a page group shows, -1 for any other node; read without copying the attributes.
int32_t page_of_group(const svgscene::Node& n) {
  if (!n.is_element() || n.tag != svgscene::TagCode::g) return -1;
  std::string_view key;
  if (svgscene::bare_sheet_value(n, "data-pdf-page", &key)) {
    int32_t page = -1;
    return parse_page_key(std::string(key), &page) ? page : -2;
  }
  const svgscene::Attr* c = group_attr(n, 0, "class");
  if (!c || c->value != "lumo-pdf-page") return -1;
  const svgscene::Attr* k = group_attr(n, 1, "data-pdf-page");
  int32_t page = -1;
  return k && parse_page_key(k->value, &page) ? page : -2;
}

}  // namespace

bool ProxyWriteBack::relayout_page_groups(
    const std::vector<PagePlacement>& placements, const std::vector<PagePlacement>* before,
    const std::set<int32_t>& remade,
    const std::function<bool(int32_t page, std::string* group, std::string* defs)>& text_of) {
  return relayout_groups(placements, before, remade, text_of, nullptr, nullptr);
}

bool ProxyWriteBack::relayout_page_groups(
    const Placements& placements, const std::vector<PagePlacement>* before, const std::set<int32_t>& remade,
    const std::function<bool(int32_t page, std::string* group, std::string* defs)>& text_of,
    const std::set<int32_t>& now, const uint64_t* generation) {
  return relayout_groups(placements.list(), before, remade, text_of, &now, &placements, generation);
}

void ProxyWriteBack::forget_unsettled() {
  if (unsettled_any_ && scene) scene->settle_groups = nullptr;
  unsettled_placements_ = Placements();
  std::vector<int64_t>().swap(unsettled_position_);
  std::vector<bool>().swap(unsettled_);
  unsettled_first_ = 0;
  unsettled_any_ = false;
}

bool ProxyWriteBack::settle_group_at(size_t k) {
  if (k >= unsettled_.size() || !unsettled_[k]) return false;
  unsettled_[k] = false;
  svgscene::Node* s = scene ? const_cast<svgscene::Node*>(find_svg_root(scene->root)) : nullptr;
  const size_t i = unsettled_first_ + 2 * k;
  if (!s || i >= s->children.size() || k >= unsettled_placements_.size()) return false;
  const PagePlacement& pl = unsettled_placements_[k];
  // Found by its page when something came before the groups since: it is never left lying.
  size_t at = i;
  if (page_of_group(s->children[at]) != pl.page) at = find_page_group(*s, pl.page, int64_t(k));
  if (at == kNoPageGroup) return false;
  svgscene::Node& g = s->children[at];
  if (!move_page_group(g, pl.x, pl.y)) return false;
  ++scene->revision;
  ++scene->svg_kinds_kept;  // a page's group moved stays one
  if (const auto it = shadows.find(g.id); it != shadows.end())
    it->second.attrs.set("transform", svgscene::attr_value(g, "transform"));
  return true;
}

bool ProxyWriteBack::settle_page_groups(const std::vector<int32_t>* pages) {
  if (!unsettled_any_) return false;
  bool moved = false;
  if (pages) {
    for (int32_t page : *pages)
      if (page >= 0 && size_t(page) < unsettled_position_.size() && unsettled_position_[size_t(page)] >= 0)
        moved = settle_group_at(size_t(unsettled_position_[size_t(page)])) || moved;
    return moved;
  }
  for (size_t k = 0; k < unsettled_.size(); ++k)
    if (unsettled_[k]) moved = settle_group_at(k) || moved;
  forget_unsettled();
  return moved;
}

bool ProxyWriteBack::settle_page_positions(const std::vector<int64_t>* positions) {
  if (!unsettled_any_) return false;
  if (!positions) return settle_page_groups();
  bool moved = false;
  for (int64_t k : *positions)
    if (k >= 0) moved = settle_group_at(size_t(k)) || moved;
  return moved;
}

bool ProxyWriteBack::relayout_groups(
    const std::vector<PagePlacement>& placements, const std::vector<PagePlacement>* before,
    const std::set<int32_t>& remade,
    const std::function<bool(int32_t page, std::string* group, std::string* defs)>& text_of,
    const std::set<int32_t>* now, const Placements* shared, const uint64_t* generation) {
  if (!scene || !doc || scene->in_transaction || placements.empty()) return false;
  // Groups left lying by a lazy relayout are where their placements put them before any other
  // move: a move of every group takes them to lie as `before` says.
  if (!now) settle_page_groups();
  svgscene::Node* s = const_cast<svgscene::Node*>(find_svg_root(scene->root));
  if (!s) return false;
  std::vector<svgscene::Node>& kids = s->children;
  const auto page_of = page_of_group;
  auto is_space = [](const svgscene::Node& n) { return n.kind == svgscene::NodeKind::text; };
  // The groups follow the definitions one after the other, each after the same white space.
  size_t first = 0;
  while (first < kids.size() && page_of(kids[first]) == -1) ++first;
  if (first == 0 || first >= kids.size() || !is_space(kids[first - 1])) return false;
  const std::string space = kids[first - 1].raw.str();
  int32_t top = 0;
  for (const PagePlacement& pl : placements) {
    if (pl.page < 0) return false;
    top = std::max(top, pl.page);
  }
  // By page: the index of its group among the children, and its display position now.
  std::vector<size_t> at;
  std::vector<int64_t> shown_at(size_t(top) + 1, -1);
  for (size_t k = 0; k < placements.size(); ++k) {
    if (shown_at[size_t(placements[k].page)] >= 0) return false;
    shown_at[size_t(placements[k].page)] = int64_t(k);
  }
  size_t last = first;
  bool in_order = true;
  // With the placements the groups were laid out by, the groups are where they put them: only
  // their shape is read, and the keys of the first, the last and those an edit reaches, which
  // leaves every other group's attributes unread. Else every group's key is read.
  bool laid = false;
  if (before && !before->empty() && first + 2 * (before->size() - 1) < kids.size()) {
    laid = true;
    last = first + 2 * (before->size() - 1);
    for (size_t k = 0; laid && k < before->size(); ++k) {
      const size_t i = first + 2 * k;
      const int32_t page = (*before)[k].page;
      // With the pages to move at once named, only the groups touched are looked at (each one
      // left lying is looked at as it is settled): a long document's are not read one by one.
      const bool look = !now || k == 0 || k + 1 == before->size();
      laid = page >= 0 && (!look || (kids[i].is_element() && kids[i].tag == svgscene::TagCode::g &&
                                     (k == 0 || (is_space(kids[i - 1]) && kids[i - 1].raw == space))));
      if (!laid) break;
      if (size_t(page) >= at.size()) at.resize(size_t(page) + 1, kNoPageGroup);
      laid = at[size_t(page)] == kNoPageGroup;
      at[size_t(page)] = i;
      in_order = in_order && k < placements.size() && placements[k].page == page;
    }
    // Not the same pages in the same order: every group moves, and every one is looked at.
    if (now && !(in_order && before->size() == placements.size()))
      for (size_t k = 1; laid && k < before->size(); ++k) {
        const size_t i = first + 2 * k;
        laid = kids[i].is_element() && kids[i].tag == svgscene::TagCode::g && is_space(kids[i - 1]) &&
               kids[i - 1].raw == space;
      }
    for (size_t i = last + 1; laid && i < kids.size(); ++i) laid = page_of(kids[i]) == -1;
    laid = laid && page_of(kids[first]) == (*before)[0].page && page_of(kids[last]) == before->back().page;
    for (size_t k = 0; laid && k < before->size(); ++k) {
      const int32_t page = (*before)[k].page;
      if (size_t(page) >= shown_at.size() || shown_at[size_t(page)] < 0) laid = page_of(kids[first + 2 * k]) == page;
    }
    auto look_at = [&](const std::set<int32_t>& pages) {
      for (int32_t page : pages)
        if (laid && page >= 0 && size_t(page) < at.size() && at[size_t(page)] != kNoPageGroup)
          laid = page_of(kids[at[size_t(page)]]) == page;
    };
    look_at(remade);
    if (now) look_at(*now);
    if (!laid) {
      at.clear();
      in_order = true;
      last = first;
    }
  }
  if (!laid) {
    for (size_t i = first, k = 0;; i += 2, ++k) {
      const int32_t page = page_of(kids[i]);
      if (page < 0) return false;
      if (size_t(page) >= at.size()) at.resize(size_t(page) + 1, kNoPageGroup);
      if (at[size_t(page)] != kNoPageGroup) return false;
      at[size_t(page)] = i;
      in_order = in_order && k < placements.size() && placements[k].page == page;
      last = i;
      if (i + 2 >= kids.size() || !is_space(kids[i + 1]) || kids[i + 1].raw != space || page_of(kids[i + 2]) == -1)
        break;
    }
    for (size_t i = last + 1; i < kids.size(); ++i)
      if (page_of(kids[i]) != -1) return false;
  }
  in_order = in_order && (last - first) / 2 + 1 == placements.size();
  // The same pages in the same order, and the pages to move at once named: the others' groups
  // are left to be settled.
  const bool lazy = now && shared && in_order && laid;
  if (!lazy) settle_page_groups();
  // A group moves unless its placement stands where it was (known only with the placements
  // before).
  auto place = [&](svgscene::Node& g, size_t old_index, const PagePlacement& pl) {
    if (laid && old_index != kNoPageGroup) {
      const PagePlacement& was = (*before)[(old_index - first) / 2];
      if (was.x == pl.x && was.y == pl.y) return;
    }
    move_page_group(g, pl.x, pl.y);
  };
  auto group_at = [&](int32_t page) {
    return size_t(page) < at.size() && !remade.count(page) ? at[size_t(page)] : kNoPageGroup;
  };

  // The groups made anew (pages without one, and those remade) are made first: nothing changes
  // when one cannot be.
  std::map<int32_t, svgscene::Node> made;
  // In order every page has its group: only the remade ones are made.
  std::vector<PagePlacement> remade_placed;
  if (lazy)
    for (int32_t page : remade)
      if (page >= 0 && size_t(page) < shown_at.size() && shown_at[size_t(page)] >= 0)
        remade_placed.push_back(placements[size_t(shown_at[size_t(page)])]);
  for (const PagePlacement& pl : lazy ? remade_placed : placements) {
    if (group_at(pl.page) != kNoPageGroup) continue;
    std::string group, defs;
    if (!text_of(pl.page, &group, &defs) || !defs.empty()) return false;
    svgscene::ParseResult parsed = svgscene::parse(page_swap_text(group, defs));
    svgscene::Node* n = const_cast<svgscene::Node*>(find_svg_root(parsed.root));
    svgscene::Node* g = nullptr;
    if (n)
      for (svgscene::Node& c : n->children)
        if (page_of(c) == pl.page) g = &c;
    if (!g) return false;
    clear_node_ids(*g);
    made.emplace(pl.page, std::move(*g));
  }

  ++scene->revision;
  std::set<uint64_t> fresh;
  // A group that goes leaves with its shadows, and its page matrix is forgotten.
  auto forget = [this, &page_of](svgscene::Node& g) {
    page_matrices.erase(page_of(g));
    retire_subtree(std::move(g));
  };
  auto take_made = [&](int32_t page) {
    svgscene::Node& g = made.at(page);
    assign_ids(g, scene->next_id);
    scene->next_id = std::max(scene->next_id, max_id(g) + 1);
    fresh.insert(g.id);
    return std::move(g);
  };
  // Display positions of the pages moved at once by a lazy relayout.
  std::vector<size_t> moved_now;
  if (lazy) {
    for (const PagePlacement& pl : remade_placed) {
      const size_t k = size_t(pl.position);
      svgscene::Node& g = kids[first + 2 * k];
      forget(g);
      g = take_made(pl.page);
      move_page_group(g, pl.x, pl.y);
      moved_now.push_back(k);
    }
    for (int32_t page : *now) {
      if (remade.count(page) || page < 0 || size_t(page) >= shown_at.size() || shown_at[size_t(page)] < 0) continue;
      const size_t k = size_t(shown_at[size_t(page)]);
      // Where it lies is not known (an earlier relayout may have left it): moved unless it is there.
      move_page_group(kids[first + 2 * k], placements[k].x, placements[k].y);
      moved_now.push_back(k);
    }
  } else if (in_order) {
    // The same pages in the same order: each group moves, a remade one is replaced where it is.
    for (size_t k = 0; k < placements.size(); ++k) {
      svgscene::Node& g = kids[first + 2 * k];
      if (remade.count(placements[k].page)) {
        forget(g);
        g = take_made(placements[k].page);
        move_page_group(g, placements[k].x, placements[k].y);
      } else {
        place(g, first + 2 * k, placements[k]);
      }
    }
  } else {
    std::vector<svgscene::Node> out;
    out.reserve(first + 2 * placements.size() + (kids.size() - last));
    for (size_t i = 0; i + 1 < first; ++i) out.push_back(std::move(kids[i]));
    // The white space before each group is the old one, in order, while it lasts.
    size_t spaces = first - 1;
    std::vector<bool> kept(kids.size(), false);
    for (const PagePlacement& pl : placements) {
      if (spaces <= last) {
        out.push_back(std::move(kids[spaces]));
        spaces += 2;
      } else {
        svgscene::Node n;
        n.kind = svgscene::NodeKind::text;
        n.raw = space;
        assign_ids(n, scene->next_id);
        out.push_back(std::move(n));
      }
      if (const size_t i = group_at(pl.page); i != kNoPageGroup) {
        kept[i] = true;
        out.push_back(std::move(kids[i]));
        place(out.back(), i, pl);
      } else {
        out.push_back(take_made(pl.page));
        move_page_group(out.back(), pl.x, pl.y);
      }
    }
    for (size_t i = last + 1; i < kids.size(); ++i) out.push_back(std::move(kids[i]));
    // What went: the groups of the pages no longer placed or remade.
    for (size_t i = first; i <= last; i += 2)
      if (!kept[i]) forget(kids[i]);
    kids = std::move(out);
  }

  // The root's extent, as the projection writes it for these placements.
  std::string head;
  write_document_svg(placements, std::string(), std::string(), head);
  svgscene::ParseResult root = svgscene::parse(head);
  if (const svgscene::Node* n = find_svg_root(root.root)) s->attrs = n->attrs;
  if (const auto it = shadows.find(s->id); it != shadows.end()) {
    it->second.attrs = ShadowAttrs();
    for (const svgscene::Attr& a : s->attrs) {
      std::string local = svgscene::local_name(a.qname);
      std::string value = a.has_value ? shadow_value(local, a.value) : std::string();
      it->second.attrs.set(std::move(local), std::move(value));
    }
  }

  // The clip definitions follow the pages' order, as the projection writes them; a remade
  // page's go.
  for (size_t i = 0; i < first; ++i) {
    const svgscene::Node& d = kids[i];
    if (!is_element_named(d, "defs") || svgscene::attr_value(d, "id") != "lumo_pdf_defs") continue;
    std::unordered_map<int32_t, std::vector<const svgscene::Node*>> keyed;
    std::vector<const svgscene::Node*> before, after;
    for (const svgscene::Node& e : d.children)
      if (e.is_element()) {
        before.push_back(&e);
        for (int32_t page : pages_keyed(svgscene::attr_value(e, "id"))) keyed[page].push_back(&e);
      }
    if (before.empty()) break;
    // In order, the definitions change only where a remade page's go.
    if (lazy && std::none_of(remade.begin(), remade.end(), [&](int32_t page) { return keyed.count(page) != 0; }))
      break;
    // The pages with definitions (the shown ones) in display order, not every page looked up.
    std::vector<std::pair<int64_t, int32_t>> placed;  // (position, page)
    for (const auto& [page, nodes] : keyed)
      if (page >= 0 && size_t(page) < shown_at.size() && shown_at[size_t(page)] >= 0)
        placed.emplace_back(shown_at[size_t(page)], page);
    std::sort(placed.begin(), placed.end());
    std::string text;
    for (const auto& [position, page] : placed) {
      if (remade.count(page)) continue;
      for (const svgscene::Node* e : keyed[page]) {
        after.push_back(e);
        text += "  " + svgscene::to_text(*e) + "\n";
      }
    }
    if (after == before) break;
    svgscene::ParseResult parsed =
        svgscene::parse(small_document_head() + "<defs id=\"lumo_pdf_defs\">\n" + text + "</defs>\n</svg>");
    svgscene::Node* n = const_cast<svgscene::Node*>(find_svg_root(parsed.root));
    if (!n) break;
    for (svgscene::Node& c : n->children) {
      if (!is_element_named(c, "defs")) continue;
      std::vector<const svgscene::Node*> stack{&kids[i]};
      while (!stack.empty()) {
        const svgscene::Node* g = stack.back();
        stack.pop_back();
        shadows.erase(g->id);
        for (const svgscene::Node& k : g->children) stack.push_back(&k);
      }
      clear_node_ids(c);
      assign_ids(c, scene->next_id);
      scene->next_id = std::max(scene->next_id, max_id(c) + 1);
      kids[i] = std::move(c);
      reshadow_child(s->id, i);
      break;
    }
    break;
  }

  // The shadows of the groups that stayed (the shown pages': a placeholder keeps none) follow
  // their moves, by what they record of the page; the new groups get theirs.
  int64_t before_groups = 0;
  for (size_t i = 0; i < first; ++i) before_groups += kids[i].is_element() ? 1 : 0;
  // Looked up group by group: the shadows hold every node of the pages shown, tens of thousands
  // once a reader has paged through a long document, where the groups are one a page.
  auto follow = [&](size_t k) {
    if (first + 2 * k >= kids.size()) return;
    const svgscene::Node& g = kids[first + 2 * k];
    const auto it = shadows.find(g.id);
    if (it == shadows.end() || it->second.parent != s->id) return;
    NodeShadow& shadow = it->second;
    const auto key = shadow.attrs.find("data-pdf-page");
    int32_t page = -1;
    if (key == shadow.attrs.end() || !parse_page_key(key->second, &page) || size_t(page) >= shown_at.size() ||
        shown_at[size_t(page)] != int64_t(k))
      return;
    shadow.index = before_groups + int64_t(k);
    shadow.attrs.set("transform", svgscene::attr_value(g, "transform"));
  };
  // A group left lying is a placeholder's, which keeps no shadow.
  if (lazy)
    for (size_t k : moved_now) follow(k);
  else
    for (size_t k = 0; k < placements.size(); ++k) follow(k);
  for (const auto& [page, unused] : made) {
    const size_t i = first + 2 * size_t(shown_at[size_t(page)]);
    if (i >= kids.size() || !fresh.count(kids[i].id)) continue;
    reshadow_child(s->id, i);
    note_page_matrix(kids[i]);
  }
  if (lazy) {
    unsettled_placements_ = *shared;
    unsettled_.assign(placements.size(), true);
    for (size_t k : moved_now) unsettled_[k] = false;
    unsettled_position_ = std::move(shown_at);
    unsettled_first_ = first;
    unsettled_any_ = true;
    // Every reader of the scene's groups settles through the scene, whoever it is.
    scene->settle_groups = [this](const std::vector<int64_t>* positions) { settle_page_positions(positions); };
  }
  ++scene->revision;
  scene->selection.clear();
  send_retired();
  if (generation) {
    shadow_generation = *generation;
  } else {
    lock();
    shadow_generation = doc->edit_generation();
    unlock();
  }
  finish_reconcile(true);
  return true;
}

bool pages_of_step(const pdfm::JournalStep& step, std::set<int32_t>* pages) {
  using Kind = pdfm::JournalEntry::Kind;
  for (const pdfm::JournalEntry& e : step.entries) {
    switch (e.kind) {
      case Kind::ContentSplice:
        pages->insert(e.splice_page);
        break;
      case Kind::PageResource:
        pages->insert(e.res_page);
        break;
      case Kind::AnnotListAdd:
        pages->insert(e.annot_page);
        break;
      case Kind::AnnotListRemove:
        pages->insert(e.unlist_page);
        break;
      // Objects that only a page entry of the same step (or nothing shown) brings into view.
      case Kind::MintedLive:
      case Kind::MintedDead:
      case Kind::MintedDict:
      case Kind::MintedDictStream:
      case Kind::OutlineReplace:
      case Kind::SecurityReplace:
        break;
      default:
        return false;
    }
  }
  return true;
}

bool annotations_only(const pdfm::JournalStep& step, std::set<int32_t>* listed) {
  using Kind = pdfm::JournalEntry::Kind;
  for (const pdfm::JournalEntry& e : step.entries) {
    switch (e.kind) {
      case Kind::AnnotListAdd:
        if (listed) listed->insert(e.annot_page);
        break;
      case Kind::AnnotListRemove:
        if (listed) listed->insert(e.unlist_page);
        break;
      case Kind::MintedLive:
      case Kind::MintedDead:
      case Kind::MintedDict:
      case Kind::MintedDictStream:
        break;
      default:
        return false;
    }
  }
  return !step.entries.empty();
}

bool ProxyWriteBack::reconcile_step(const pdfm::JournalStep& step) {
  std::set<int32_t> pages;
  if (!pages_of_step(step, &pages)) return reconcile_pages();
  if (!pages.empty()) return reconcile_page_set(pages);
  // Nothing shown changed: the scene stands, but it now describes this state of the PDF.
  lock();
  shadow_generation = doc ? doc->edit_generation() : 0;
  unlock();
  finish_reconcile();
  return false;
}

void ProxyWriteBack::reproject_refused(const std::string& label, const std::string& message) {
  std::vector<std::string> oids;
  if (scene)
    for (uint64_t id : scene->selection) {
      const auto it = shadows.find(id);
      if (it != shadows.end() && !it->second.oid.empty()) oids.push_back(it->second.oid);
    }
  reconcile_pages();
  std::vector<uint64_t> selection;
  std::vector<std::string> refs;
  if (scene)
    if (const svgscene::Node* root = find_svg_root(scene->root)) {
      std::vector<const svgscene::Node*> groups;
      collect_page_groups(*root, groups);
      for (const std::string& oid : oids)
        for (const svgscene::Node* g : groups) {
          std::vector<const svgscene::Node*> objects;
          collect_object_nodes(*g, objects);
          for (const svgscene::Node* o : objects)
            if (svgscene::attr_value(*o, "data-pdf-oid") == oid) {
              selection.push_back(o->id);
              refs.push_back("pdf:" + oid);
            }
        }
    }
  if (scene) scene->selection = std::move(selection);
  last_refusal = message;
  last_label.clear();
  if (on_selection) on_selection(refs);
  if (on_changed) on_changed(label, true, message);
}

}  // namespace pdfp
