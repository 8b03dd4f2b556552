/*
 * Restacks scene nodes by moving them among the children of their own parent, where a later child
 * lies higher. Move up and move down share layers_step, which opens a transaction, lets
 * layers_shift pick a target slot for each node and then commits; to-back and to-top fill a
 * transaction of their own. The commit may run with the caller's lock released, so a node pointer
 * taken before it must not be used after it.
 */
#include "edit/objects/layers.h"

#include <algorithm>
#include <unordered_set>

namespace pdfw {
namespace {

// Commits `tx`, with the caller's lock released meanwhile when one is given; whether the change
// set was not empty.
bool commit(svgscene::Scene& scene, svgscene::SceneTransaction& tx, std::unique_lock<std::mutex>* held) {
  const bool moved = !tx.set.changes.empty();
  // A lock that is passed in but not owned is left alone, as unlocking it would throw; only a lock
  // released here is taken again.
  const bool release = held && held->owns_lock();
  if (release) held->unlock();
  scene.commit_change(tx);
  if (release) held->lock();
  return moved;
}

}  // namespace

bool layers_is_skippable(const svgscene::Node& node) {
  if (!node.is_element()) return true;
  const std::string local = svgscene::local_name(node.name);
  return local == "title" || local == "defs";
}

void layers_number_nodes(const svgscene::Node& node, std::unordered_map<uint64_t, uint64_t>& numbers,
                         uint64_t& counter) {
  // Iterative: a hostile scene may nest far deeper than the stack allows.
  std::vector<const svgscene::Node*> stack{&node};
  while (!stack.empty()) {
    const svgscene::Node* n = stack.back();
    stack.pop_back();
    numbers[n->id] = counter++;
    // Children go on the stack in reverse so that the first one pops first. A root with children a
    // (holding a1) and b is numbered root 0, a 1, a1 2, b 3.
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
  }
}

// The root has no parent, so its own id gives null, and `index` is then left unwritten. Nodes hold
// their children by value in vectors, so the returned pointer is good only until the tree changes.
svgscene::Node* layers_find_parent(svgscene::Node& root, uint64_t id, size_t* index) {
  std::vector<svgscene::Node*> stack{&root};
  while (!stack.empty()) {
    svgscene::Node* n = stack.back();
    stack.pop_back();
    for (size_t i = 0; i < n->children.size(); ++i) {
      if (n->children[i].id != id) continue;
      if (index) *index = i;
      return n;
    }
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
  }
  return nullptr;
}

std::vector<uint64_t> layers_document_order(const svgscene::Scene& scene, const std::vector<uint64_t>& ids) {
  std::unordered_map<uint64_t, uint64_t> numbers;
  uint64_t counter = 0;
  layers_number_nodes(scene.root, numbers, counter);
  std::vector<uint64_t> out;
  std::unordered_set<uint64_t> seen;
  // Unknown ids are dropped so that the sort finds a number for each id, and repeats so that a
  // node takes one step and not two.
  for (uint64_t id : ids)
    if (numbers.count(id) && seen.insert(id).second) out.push_back(id);
  std::sort(out.begin(), out.end(), [&](uint64_t a, uint64_t b) { return numbers[a] < numbers[b]; });
  return out;
}

bool layers_shift(svgscene::Scene& scene, svgscene::SceneTransaction& tx, const std::vector<uint64_t>& ids, bool up) {
  std::vector<uint64_t> order = layers_document_order(scene, ids);
  // The node nearest the goal goes first, so that selected siblings keep their order among
  // themselves.
  if (up) std::reverse(order.begin(), order.end());
  const std::unordered_set<uint64_t> selected(ids.begin(), ids.end());
  bool moved = false;
  for (uint64_t id : order) {
    size_t i = 0;
    svgscene::Node* parent = layers_find_parent(scene.root, id, &i);
    if (!parent) continue;
    const std::vector<svgscene::Node>& kids = parent->children;
    // Selected siblings are no targets, so a selected block steps over its neighbour as a whole:
    // in A B C with A and B selected, A looks past B and aims at C.
    auto layer = [&](size_t c) { return !layers_is_skippable(kids[c]) && !selected.count(kids[c].id); };
    // The child count stands for "no target"; if it is still there after the search, the node is
    // already outermost and stays put.
    size_t target = kids.size();
    if (up) {
      for (size_t c = i + 1; c < kids.size() && target == kids.size(); ++c)
        if (layer(c)) target = c;
    } else {
      // Tests i - 1 down to 0. The decrement sits in the condition because the index is unsigned;
      // with i at 0 nothing is tested.
      for (size_t c = i; c-- > 0 && target == kids.size();)
        if (layer(c)) target = c;
    }
    if (target == kids.size()) continue;
    tx.move_node(id, parent->id, target);
    moved = true;
  }
  return moved;
}

bool layers_step(svgscene::Scene& scene, const std::vector<uint64_t>& ids, bool up,
                 std::unique_lock<std::mutex>* held) {
  if (ids.empty()) return false;
  svgscene::SceneTransaction tx = scene.begin_change(up ? "Move Up" : "Move Down");
  layers_shift(scene, tx, ids, up);
  return commit(scene, tx, held);
}

bool layers_move_up(svgscene::Scene& scene, const std::vector<uint64_t>& ids, std::unique_lock<std::mutex>* held) {
  return layers_step(scene, ids, true, held);
}

bool layers_move_down(svgscene::Scene& scene, const std::vector<uint64_t>& ids, std::unique_lock<std::mutex>* held) {
  return layers_step(scene, ids, false, held);
}

bool layers_send_to_back(svgscene::Scene& scene, const std::vector<uint64_t>& ids,
                         std::unique_lock<std::mutex>* held) {
  svgscene::SceneTransaction tx = scene.begin_change("Send to Back");
  // Walks the list backwards because each node goes below those placed before it: for ids a, b,
  // first b goes down, then a lands under it.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    svgscene::Node* parent = layers_find_parent(scene.root, *it, nullptr);
    if (!parent) continue;
    // Only the leading run is stepped over: with title, defs, a, b the slot is 2.
    size_t first = 0;
    while (first < parent->children.size() && layers_is_skippable(parent->children[first])) ++first;
    tx.move_node(*it, parent->id, first);
  }
  return commit(scene, tx, held);
}

bool layers_move_to_top(svgscene::Scene& scene, const std::vector<uint64_t>& ids,
                        std::unique_lock<std::mutex>* held) {
  svgscene::SceneTransaction tx = scene.begin_change("Move to top");
  // Backwards again, so that the first id is placed last and ends above the others.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    svgscene::Node* parent = layers_find_parent(scene.root, *it, nullptr);
    if (!parent) continue;
    tx.move_node(*it, parent->id, parent->children.size());
  }
  return commit(scene, tx, held);
}

}  // namespace pdfw
