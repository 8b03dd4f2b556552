// The concrete edits a transaction records. Only the scene model creates them; observers may
// inspect them after checking Change::kind().
#pragma once

#include "scene/model/scene.h"

namespace svgscene {

class SetAttrChange final : public Change {
 public:
  void apply(Node& root) override;
  void revert(Node& root) override;
  void collect(std::set<uint64_t>& ids) const override { ids.insert(node_id); }
  int kind() const override { return kSetAttrChange; }

  uint64_t node_id = 0;
  std::string name;  // local name
  std::optional<Attr> before;
  std::optional<Attr> after;
  int32_t position = 0;
};

class SetOrderedAttrsChange final : public Change {
 public:
  void apply(Node& root) override;
  void revert(Node& root) override;
  void collect(std::set<uint64_t>& ids) const override { ids.insert(node_id); }
  int kind() const override { return kSetOrderedAttrsChange; }

  uint64_t node_id = 0;
  std::vector<Attr> before;
  std::vector<Attr> after;
};

// Shared by insert and remove, which are each other's inverse.
class NodePlacementChange : public Change {
 public:
  void collect(std::set<uint64_t>& ids) const override {
    ids.insert(parent_id);
    ids.insert(node_id);
  }

  uint64_t parent_id = 0;
  uint64_t index = 0;  // where the node sits while it is in the tree
  uint64_t node_id = 0;
  std::vector<Node> held;  // the node while it is out of the tree

 protected:
  // Puts the held node into the tree at min(index, child count) and remembers that position.
  void place(Node& root, NodeIndex* index = nullptr);
  // Takes the node out of the tree into `held`.
  void take(Node& root, NodeIndex* index = nullptr);
};

class InsertNodeChange final : public NodePlacementChange {
 public:
  void apply(Node& root) override { place(root); }
  void apply_in(Scene& scene) override { place(scene.root, &scene.index); }
  void revert(Node& root) override { take(root); }
  int kind() const override { return kInsertNodeChange; }
};

class RemoveNodeChange final : public NodePlacementChange {
 public:
  void apply(Node& root) override { take(root); }
  void apply_in(Scene& scene) override { take(scene.root, &scene.index); }
  void revert(Node& root) override { place(root); }
  int kind() const override { return kRemoveNodeChange; }
};

class ReorderNodeChange final : public Change {
 public:
  void apply(Node& root) override { move_child(root, from_parent, from_index, to_parent, to_index); }
  void apply_in(Scene& scene) override {
    move_child(scene.root, from_parent, from_index, to_parent, to_index, &scene.index);
  }
  void revert(Node& root) override { move_child(root, to_parent, to_index, from_parent, from_index); }
  void collect(std::set<uint64_t>& ids) const override {
    ids.insert(node_id);
    ids.insert(from_parent);
    ids.insert(to_parent);
  }
  int kind() const override { return kReorderNodeChange; }

  uint64_t node_id = 0;
  uint64_t from_parent = 0;
  uint64_t from_index = 0;
  uint64_t to_parent = 0;
  uint64_t to_index = 0;
};

}  // namespace svgscene
