#include "scene/model/node_index.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

namespace svgscene {

namespace {

bool holds_hidden(const Node& n, uint64_t id) { return n.sheet && n.id != 0 && id > n.id && id - n.id <= kSheetHiddenIds; }

// Pre-order below and including `from`, skipping the children of `skip`; counts the nodes it
// visits. The non-const form unfolds a folded sheet that holds the id and clothes the node found,
// as find_node does.
template <typename N>
N* walk_from(N& from, uint64_t id, const Node* skip, size_t& visited) {
  std::vector<N*> stack{&from};
  while (!stack.empty()) {
    N* n = stack.back();
    stack.pop_back();
    ++visited;
    if constexpr (!std::is_const_v<N>) {
      if (holds_hidden(*n, id)) unfold_sheet(*n);
      // Found to be edited: a bare sheet's attributes stored again.
      if (n->id == id) clothe_sheet(*n);
    }
    if (n->id == id) return n;
    if (n == skip) continue;
    for (size_t i = n->children.size(); i-- > 0;) stack.push_back(&n->children[i]);
  }
  return nullptr;
}

// As find_parent below `from`, skipping the children of `skip`; counts the nodes it visits.
bool parent_walk_from(Node& from, uint64_t id, const Node* skip, Node*& parent, size_t& index, size_t& visited) {
  std::vector<std::pair<Node*, size_t>> stack;
  for (size_t i = from.children.size(); i-- > 0;) stack.emplace_back(&from, i);
  while (!stack.empty()) {
    auto [p, i] = stack.back();
    stack.pop_back();
    ++visited;
    Node& c = p->children[i];
    if (c.id == id) {
      parent = p;
      index = i;
      return true;
    }
    if (holds_hidden(c, id)) unfold_sheet(c);
    if (&c == skip) continue;
    for (size_t k = c.children.size(); k-- > 0;) stack.emplace_back(&c, k);
  }
  return false;
}

// The lengths of the lists of children within two levels of the root, added up.
size_t list_shape(const Node& root) {
  size_t shape = root.children.size();
  for (const Node& c : root.children) {
    shape += c.children.size();
    for (const Node& g : c.children) shape += g.children.size();
  }
  return shape;
}

}  // namespace

bool NodeIndex::behind(const Node& root) const {
  // An index whose list moved is behind; a tree that had no long list is made again only once
  // its lists changed.
  return indexing() || remakes_ == 0 || list_shape(root) != shape_;
}

void NodeIndex::clear() {
  path_.clear();
  children_ = 0;
  std::vector<uint32_t>().swap(starts_);
  limit_ = 0;
  shape_ = 0;
  strays_.clear();
  blocks_.clear();
}

void NodeIndex::remake(const Node& root) {
  clear();
  ++remakes_;
  // The longest list of children within two levels of the root: a long document's pages.
  const Node* wide = nullptr;
  std::vector<uint32_t> path;
  if (root.children.size() >= kIndexedChildren) wide = &root;
  for (size_t i = 0; i < root.children.size(); ++i) {
    const Node& c = root.children[i];
    if (c.children.size() >= kIndexedChildren && (!wide || c.children.size() > wide->children.size())) {
      wide = &c;
      path = {uint32_t(i)};
    }
    for (size_t k = 0; k < c.children.size(); ++k) {
      const Node& g = c.children[k];
      if (g.children.size() >= kIndexedChildren && (!wide || g.children.size() > wide->children.size())) {
        wide = &g;
        path = {uint32_t(i), uint32_t(k)};
      }
    }
  }
  if (!wide) {
    shape_ = list_shape(root);
    return;
  }

  // The children in order are the longest run of them whose ids rise (a page moved, or one
  // inserted, leaves the rest in order): each starts a run at its own id. A child out of order
  // shares the run before it, and its nodes are strays.
  const size_t n = wide->children.size();
  for (const Node& c : wide->children)
    if (c.id > kLargestId) {  // ids this large are walked
      shape_ = list_shape(root);
      return;
    }
  std::vector<uint32_t> starts(n);
  {
    // Patience sorting: tails[k] ends the best rising run of length k + 1 found so far.
    std::vector<uint32_t> tails, before(n, UINT32_MAX);
    for (size_t b = 0; b < n; ++b) {
      const uint64_t id = wide->children[b].id;
      const auto at = std::lower_bound(tails.begin(), tails.end(), id,
                                       [&](uint32_t k, uint64_t v) { return wide->children[k].id < v; });
      if (at != tails.begin()) before[b] = *(at - 1);
      if (at == tails.end()) tails.push_back(uint32_t(b));
      else *at = uint32_t(b);
    }
    std::vector<bool> rising(n, false);
    for (uint32_t k = tails.empty() ? UINT32_MAX : tails.back(); k != UINT32_MAX; k = before[k]) rising[k] = true;
    uint64_t last = 0;
    for (size_t b = 0; b < n; ++b) {
      if (rising[b]) last = wide->children[b].id;
      starts[b] = uint32_t(last);
    }
  }
  // Child b's run reaches the next larger start (no end for the last); a node of a child that is
  // not the first of its run, or whose id lands outside its child's run, is a stray.
  std::vector<uint64_t> run_end(n);
  for (size_t b = n, end = SIZE_MAX; b-- > 0;) {
    run_end[b] = end;
    if (b > 0 && starts[b - 1] != starts[b]) end = starts[b];
  }
  uint64_t top = 0;
  std::unordered_map<uint64_t, uint32_t> strays;
  std::vector<const Node*> stack;
  for (size_t b = 0; b < n; ++b) {
    const bool first = b == 0 || starts[b - 1] != starts[b];
    const uint64_t lo = starts[b], hi = run_end[b];
    const auto note = [&](uint64_t id) {
      if (id == 0) return;
      top = std::max(top, id);
      if (!first || id < lo || id >= hi) strays[id] = uint32_t(b);
    };
    stack.push_back(&wide->children[b]);
    while (!stack.empty()) {
      const Node* x = stack.back();
      stack.pop_back();
      note(x->id);
      if (x->sheet && x->id != 0)
        for (uint64_t k = 1; k <= kSheetHiddenIds; ++k) note(x->id + k);
      for (const Node& k : x->children) stack.push_back(&k);
    }
  }
  if (top > kLargestId) {
    shape_ = list_shape(root);
    return;
  }
  starts_ = std::move(starts);
  limit_ = top + 1;
  strays_ = std::move(strays);
  path_ = std::move(path);
  children_ = n;
  const auto owner = [this](uint64_t id) { return candidate(id); };

  // Nodes outside the indexed children whose ids fall in a run.
  stack.push_back(&root);
  while (!stack.empty()) {
    const Node* x = stack.back();
    stack.pop_back();
    if (x->id != 0 && x->id >= starts_[0] && x->id < limit_ && owner(x->id) != kOutside) strays_[x->id] = kOutside;
    if (x->sheet && x->id != 0)
      for (uint64_t k = 1; k <= kSheetHiddenIds; ++k)
        if (x->id + k >= starts_[0] && x->id + k < limit_) strays_[x->id + k] = kOutside;
    if (x == wide) continue;
    for (const Node& k : x->children) stack.push_back(&k);
  }
}

uint32_t NodeIndex::candidate(uint64_t id) const {
  if (starts_.empty()) return kUnknown;
  if (auto it = strays_.find(id); it != strays_.end()) return it->second;
  if (!blocks_.empty()) {
    const auto above =
        std::upper_bound(blocks_.begin(), blocks_.end(), id, [](uint64_t v, const Block& b) { return v < b.first; });
    if (above != blocks_.begin() && id < (above - 1)->end) return (above - 1)->child;
  }
  if (id < starts_[0] || id >= limit_) return kOutside;
  // The last child whose run starts at or below the id, and then the first child of that run.
  const auto above = std::upper_bound(starts_.begin(), starts_.end(), uint32_t(id));
  const auto first = std::lower_bound(starts_.begin(), above, *(above - 1));
  return uint32_t(first - starts_.begin());
}

const Node* NodeIndex::indexed(const Node& root) const {
  if (starts_.empty()) return nullptr;
  const Node* n = &root;
  for (const uint32_t at : path_) {
    if (at >= n->children.size()) return nullptr;
    n = &n->children[at];
  }
  return n->children.size() == children_ ? n : nullptr;
}

const Node* NodeIndex::find(const Node& root, uint64_t id) const {
  size_t visited = 0;
  if (const Node* wide = indexed(root)) {
    const uint32_t b = candidate(id);
    if (b < wide->children.size()) {
      if (const Node* n = walk_from(wide->children[b], id, nullptr, visited)) return n;
    } else if (b == kOutside) {
      if (const Node* n = walk_from(root, id, wide, visited)) return n;
    }
  }
  return walk_from(root, id, nullptr, visited);
}

Node* NodeIndex::find(Node& root, uint64_t id) {
  size_t visited = 0;
  struct Count {
    uint64_t& total;
    size_t& visited;
    ~Count() { total += visited; }
  } count{visited_, visited};
  if (Node* wide = const_cast<Node*>(indexed(root))) {
    const uint32_t b = candidate(id);
    if (b < wide->children.size()) {
      if (Node* n = walk_from(wide->children[b], id, nullptr, visited)) return n;
    } else if (b == kOutside) {
      if (Node* n = walk_from(root, id, wide, visited)) return n;
    }
    // Missed: a node made since (a page brought in, an insertion) is noted where it was found.
    if (Node* n = walk_from(root, id, wide, visited)) {
      note_stray(root, id, kOutside);
      return n;
    }
    for (size_t k = 0; k < wide->children.size(); ++k)
      if (Node* n = walk_from(wide->children[k], id, nullptr, visited)) {
        note_stray(root, id, uint32_t(k));
        return n;
      }
    return nullptr;
  }
  Node* n = walk_from(root, id, nullptr, visited);
  // Found only by a long walk: the tree has grown a list worth indexing.
  if (n && visited > kIndexedChildren && behind(root)) remake(root);
  return n;
}

void NodeIndex::note_replaced(const Node& root, uint64_t parent_id, size_t at, const Node& fresh) {
  const Node* wide = indexed(root);
  if (!wide || wide->id != parent_id || at >= wide->children.size() || &wide->children[at] != &fresh) return;
  std::vector<uint64_t> ids;
  std::vector<const Node*> stack{&fresh};
  while (!stack.empty()) {
    const Node* x = stack.back();
    stack.pop_back();
    if (x->id != 0) ids.push_back(x->id);
    if (x->sheet && x->id != 0)
      for (uint64_t k = 1; k <= kSheetHiddenIds; ++k) ids.push_back(x->id + k);
    for (const Node& k : x->children) stack.push_back(&k);
  }
  if (ids.empty()) return;
  // A subtree numbered as it was put in holds one block of ids past those noted before: one
  // entry, however many nodes (a page of figures holds more than a long document has pages).
  const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
  if (*high - *low + 1 == ids.size() && *high <= kLargestId && (blocks_.empty() || *low >= blocks_.back().end)) {
    if (blocks_.size() >= std::max(kIndexedChildren, children_)) return clear();
    blocks_.push_back(Block{*low, *high + 1, uint32_t(at)});
    limit_ = std::max(limit_, *high + 1);
    return;
  }
  // Past as many strays as children, the runs say little: the next lookup makes the index again.
  if (strays_.size() + ids.size() > std::max(kIndexedChildren, children_)) return clear();
  for (const uint64_t id : ids) {
    if (id > kLargestId) return clear();
    strays_[id] = uint32_t(at);
    limit_ = std::max(limit_, id + 1);
  }
}

void NodeIndex::note_stray(const Node& root, uint64_t id, uint32_t where) {
  // Strays past a quarter of the children: the runs no longer say much, so make them again.
  if (strays_.size() >= std::max<size_t>(kIndexedChildren, children_ / 4)) return remake(root);
  strays_[id] = where;
}

bool NodeIndex::find_parent(Node& root, uint64_t id, Node*& parent, size_t& index) {
  size_t visited = 0;
  struct Count {
    uint64_t& total;
    size_t& visited;
    ~Count() { total += visited; }
  } count{visited_, visited};
  if (Node* wide = const_cast<Node*>(indexed(root))) {
    const uint32_t b = candidate(id);
    if (b < wide->children.size()) {
      Node& c = wide->children[b];
      if (c.id == id) {
        parent = wide;
        index = b;
        return true;
      }
      if (parent_walk_from(c, id, nullptr, parent, index, visited)) return true;
    } else if (b == kOutside) {
      if (parent_walk_from(root, id, wide, parent, index, visited)) return true;
    }
    if (parent_walk_from(root, id, wide, parent, index, visited)) {
      if (parent != wide) note_stray(root, id, kOutside);
      return true;
    }
    for (size_t k = 0; k < wide->children.size(); ++k) {
      Node& c = wide->children[k];
      if (c.id == id) {
        parent = wide;
        index = k;
        note_stray(root, id, uint32_t(k));
        return true;
      }
      if (parent_walk_from(c, id, nullptr, parent, index, visited)) {
        note_stray(root, id, uint32_t(k));
        return true;
      }
    }
    return false;
  }
  if (!parent_walk_from(root, id, nullptr, parent, index, visited)) return false;
  if (visited > kIndexedChildren && behind(root)) remake(root);
  return true;
}

}  // namespace svgscene
