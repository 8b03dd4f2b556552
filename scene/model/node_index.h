// NodeIndex: finds a node by id without walking every page of a long document. A long
// document's scene holds its pages as the children of one node (tens of thousands of them); the
// index keeps, for each of those children, the first id of its subtree, and apart the few ids
// that do not fall in their child's run (nodes inserted after the ids were given, or lying
// outside those children).
//
// It holds no pointers and every lookup is checked against the tree: an edit made anywhere, by a
// transaction, a patch straight on the tree, a fold, an unfold or a rebuild, can only send a
// lookup on to the walk find_node does. A lookup that had to walk far makes the index again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "scene/model/node.h"

namespace svgscene {

class NodeIndex {
 public:
  // As find_node: a folded sheet that holds the id unfolds.
  Node* find(Node& root, uint64_t id);
  // As the const find_node. Never changes the index, so readers may share it.
  const Node* find(const Node& root, uint64_t id) const;
  // As find_parent.
  bool find_parent(Node& root, uint64_t id, Node*& parent, size_t& index);
  // The child `at` of the node `parent_id` was replaced in place by `fresh`: when those are the
  // children indexed, the new subtree's ids are noted as lying in that child and the rest of the
  // index stands (a long document's page swapped costs what the page holds); else nothing.
  void note_replaced(const Node& root, uint64_t parent_id, size_t at, const Node& fresh);
  // Indexes `root` as it is now.
  void remake(const Node& root);
  void clear();
  // How many times it was made, and the nodes the non-const lookups have visited (for tests).
  uint64_t remakes() const { return remakes_; }
  uint64_t visited() const { return visited_; }
  size_t strays() const { return strays_.size(); }
  // Whether it indexes a list of children (a tree with no long list is walked).
  bool indexing() const { return !starts_.empty(); }

  // A list shorter than this is walked.
  static constexpr size_t kIndexedChildren = 64;

 private:
  static constexpr uint32_t kOutside = UINT32_MAX;  // a node outside the indexed children
  static constexpr uint32_t kUnknown = UINT32_MAX - 1;
  static constexpr uint64_t kLargestId = UINT32_MAX - 8;  // above it a tree is walked

  // The node whose children are indexed, when the path still leads to one with as many
  // children; null otherwise.
  const Node* indexed(const Node& root) const;
  // Whether a lookup that had to walk far should make the index again.
  bool behind(const Node& root) const;
  // Notes where a node the runs missed was found.
  void note_stray(const Node& root, uint64_t id, uint32_t where);
  // The child of the indexed node whose subtree should hold `id`, kOutside or kUnknown.
  uint32_t candidate(uint64_t id) const;

  std::vector<uint32_t> path_;     // child positions from the root to the indexed node
  size_t children_ = 0;            // its child count when indexed
  std::vector<uint32_t> starts_;   // per child, the first id of its run (non-decreasing)
  uint64_t limit_ = 0;             // above every id indexed
  std::unordered_map<uint64_t, uint32_t> strays_;  // id -> child (or kOutside) not found by the runs
  // Subtrees put in whole since (a page swapped in): each holds one block of ids of its own, noted
  // as one entry rather than each id apart; in rising order.
  struct Block {
    uint64_t first, end;
    uint32_t child;
  };
  std::vector<Block> blocks_;
  size_t shape_ = 0;  // of a tree made with no list long enough to index
  uint64_t remakes_ = 0;
  uint64_t visited_ = 0;
};

}  // namespace svgscene
