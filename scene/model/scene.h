// The scene: a parsed tree with its id counter, its history of change sets and its observers;
// and the transactions through which every edit of the tree is made and announced.
//
// Every recorded edit is applied at once; the commit announces the change set with the ids it
// touched to every observer, synchronously, in registration order. Nodes are referred to by
// id only. Nothing here takes a lock: one thread at a time edits a scene.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scene/model/node.h"
#include "scene/model/node_index.h"

namespace svgscene {

// The namespace URI of the editor's own "se:" attributes, declared as "xmlns:se" on the root
// svg element the first time such an attribute is set.
inline constexpr const char* kEditorNamespaceUri = "https://velomark.app/ns/scene-editor";

// Kind codes of the recorded edits.
enum ChangeKind : int {
  kSetAttrChange = 0,
  kSetOrderedAttrsChange = 1,
  kInsertNodeChange = 2,
  kRemoveNodeChange = 3,
  kReorderNodeChange = 4,
  kChangeSet = 5,
};

class Scene;

// One recorded edit. apply/revert find their nodes by id below `root` (the document node) and
// do nothing when a node is missing.
class Change {
 public:
  virtual ~Change() = default;
  virtual void apply(Node& root) = 0;
  virtual void revert(Node& root) = 0;
  // Adds the ids of the nodes the edit touches (not the descendants of moved nodes).
  virtual void collect(std::set<uint64_t>& ids) const = 0;
  virtual int kind() const = 0;
  // As apply, finding the nodes through the scene's index.
  virtual void apply_in(Scene& scene);
};

// The edits of one transaction, in recording order. Owns its changes; moving it keeps the
// change objects where they are.
class ChangeSet final : public Change {
 public:
  ChangeSet() = default;
  ChangeSet(ChangeSet&&) noexcept = default;
  ChangeSet& operator=(ChangeSet&&) noexcept = default;
  ChangeSet(const ChangeSet&) = delete;
  ChangeSet& operator=(const ChangeSet&) = delete;

  void apply(Node& root) override;   // changes in order
  void revert(Node& root) override;  // changes in reverse order
  void collect(std::set<uint64_t>& ids) const override;
  int kind() const override { return kChangeSet; }

  std::vector<std::unique_ptr<Change>> changes;
  std::string label;
  std::vector<uint64_t> selection_before;
  std::vector<uint64_t> selection_after;
};

class UndoObserver {
 public:
  virtual ~UndoObserver() = default;
  // `direction` is 0: the change has just been applied, going forward.
  virtual void on_change(const Change& change, unsigned direction, const std::set<uint64_t>& touched) = 0;
};

struct SceneHistory {
  // Held in deques so a change set keeps its address while later ones are pushed (an
  // observer may commit from inside a notification).
  std::deque<ChangeSet> entries;
  std::deque<ChangeSet> retired;  // taken out by the last retire(); alive until the next
  uint64_t cursor = 0;            // always the number of entries
  int32_t saved_index = 0;

  ChangeSet& push(ChangeSet&& set);
  // Destroys the previously retired sets, moves the entries to `retired` (same addresses),
  // zeroes cursor and saved_index.
  void retire();
};

// One open edit. Each recording applies its edit to the tree immediately.
class SceneTransaction {
 public:
  SceneTransaction() = default;
  SceneTransaction(SceneTransaction&&) noexcept = default;
  SceneTransaction& operator=(SceneTransaction&&) noexcept = default;

  // Inserts `node` under `parent_id` at min(index, child count); returns the node's id, or 0
  // (nothing recorded) when the parent does not exist. Nodes with id 0 get fresh ids.
  uint64_t insert_node(uint64_t parent_id, size_t index, Node node);
  // Removes the node and its subtree; the document node and unknown ids record nothing.
  void remove_node(uint64_t id);
  // The same, looking first at the child `index` of `parent_id` (a caller that knows where the
  // node sits spares the walk of the tree).
  void remove_node(uint64_t id, uint64_t parent_id, size_t index);
  // Moves the node under `new_parent` at min(index, child count after it left). A move to a
  // missing parent, to itself or into its own subtree records nothing.
  void move_node(uint64_t id, uint64_t new_parent, size_t index);
  // Sets the attribute (by local name of `name`), or removes it when `value` is empty.
  // Merges with an earlier edit of the same attribute in this transaction.
  void set_attr(uint64_t id, const std::string& name, std::optional<std::string> value);
  // Replaces the node's whole attribute list as given (no attribute is marked dirty).
  void set_attrs(uint64_t id, std::vector<Attr> attrs);
  // The selection the scene takes at commit.
  void set_selection(std::vector<uint64_t> ids);

  Scene* scene = nullptr;
  ChangeSet set;
  bool open = false;
  std::vector<uint64_t> selection_at_open;
};

class Scene {
 public:
  // An empty document: the document node alone, id 1.
  Scene();
  // Takes over root and stats (the parse result is left empty).
  explicit Scene(ParseResult&& parsed);
  // Moving a scene leaves open transactions and observers pointing at the old object: move
  // it only while neither exists.
  Scene(Scene&&) noexcept = default;
  Scene& operator=(Scene&&) noexcept = default;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  SceneTransaction begin_change(std::string label);
  // Runs the text-area frame step, pushes the change set onto the history, takes its
  // selection and notifies observers; an empty change set does none of that.
  void commit_change(SceneTransaction& tx);
  // Notifies without history (and without the text-area step); the set stays in `tx`.
  void commit_untracked(SceneTransaction& tx);
  void notify_observers(const Change& change, unsigned direction);
  // Destroys every entry, zeroes cursor and saved_index and empties the selection.
  void clear_history();

  // The node with the id (find_node through the index); the non-const form unfolds a folded
  // sheet that holds it.
  Node* find(uint64_t id) { return index.find(root, id); }
  const Node* find(uint64_t id) const { return index.find(root, id); }
  // As find_node_unfolded and find_parent.
  Node* find_unfolded(uint64_t id) {
    Node* n = find(id);
    if (n) unfold_sheet(*n);
    return n;
  }
  bool find_parent(uint64_t id, Node*& parent, size_t& at) { return index.find_parent(root, id, parent, at); }

  // Registration helpers (observers may also edit `observers` directly).
  void add_observer(UndoObserver* o);
  void remove_observer(UndoObserver* o);

  Node root;
  ParseStats stats;
  SceneHistory history;
  uint64_t next_id = 2;
  std::vector<UndoObserver*> observers;  // not owned
  std::vector<uint64_t> selection;
  bool in_transaction = false;
  // Bumped by every edit made through a transaction, every commit and every notification: a
  // reader that lets go of the tree between two looks tells by it whether the tree moved.
  uint64_t revision = 0;
  // Of those bumps, the ones that left the svg element's children what they were in kind: a child
  // put in the place of one of its kind (a page's group of a page's group, as a page is brought in
  // or let go; any other element of another element), a page's group moved, the definitions'
  // insides changed. A reader of what lies beside the pages keeps what it found over them.
  uint64_t svg_kinds_kept = 0;
  // Ids to nodes, for a long document's pages: checked at every lookup, so an edit straight on
  // `root` needs no word to it.
  NodeIndex index;
  // Set by the scene's owner while page groups lie where they lay before an edit that moved them
  // all (a long document's far pages move only once read): a reader of some pages' groups
  // settles their layout positions first, a reader of the whole tree every one (null).
  std::function<void(const std::vector<int64_t>* positions)> settle_groups;
  void settle_page_groups(const std::vector<int64_t>* positions = nullptr) {
    if (settle_groups) settle_groups(positions);
  }
};

// -- Helpers of the edits

// Sets (or with no attribute, erases) the first attribute with that local name; a new one goes
// to `position`, or the end when it is negative or past the end.
void apply_attr(Node& node, const std::string& local_name, const std::optional<Attr>& attr, int position);
// Moves a child between parents; the child stays where it was when the new parent is missing.
// With an index, the parents are found through it.
void move_child(Node& root, uint64_t from_parent, uint64_t from_index, uint64_t to_parent, uint64_t to_index,
                NodeIndex* index = nullptr);
// The quote the node's attributes use: the first '"' or '\'' among them, '"' when none.
char quote_style(const Node& node);

}  // namespace svgscene
