/*
 * Applies, reverts and records edits of an SVG node tree. A transaction from begin_change edits
 * the tree at once and stores a matching change object in its set. Committing moves the set to the
 * history, takes over its selection and tells the observers; an untracked commit skips the
 * history. Changes name nodes by id and look them up again on each run, because inserting or
 * erasing a child can move its siblings in memory, so a node pointer holds only until the next
 * structural edit.
 */
#include "scene/model/scene.h"

#include <algorithm>
#include <utility>

#include "scene/model/changes.h"
#include "scene/model/parser.h"
#include "scene/model/text_area.h"

namespace svgscene {

// -- Helpers

void apply_attr(Node& node, const std::string& local_name, const std::optional<Attr>& attr, int position) {
  clothe_sheet(node);
  const int i = attr_index(node, local_name);
  if (attr) {
    if (i >= 0) {
      // An attribute that is already there is replaced where it stands; `position` counts only
      // when one is added or put back.
      node.attrs[static_cast<size_t>(i)] = *attr;
      return;
    }
    // With two attributes, position 1 inserts between them, while -1 or 5 appends.
    const size_t at = position < 0 || static_cast<size_t>(position) > node.attrs.size()
                          ? node.attrs.size()
                          : static_cast<size_t>(position);
    node.attrs.insert(node.attrs.begin() + static_cast<std::ptrdiff_t>(at), *attr);
    return;
  }
  if (i >= 0) node.attrs.erase(node.attrs.begin() + i);
}

namespace {
// Both ways give a node whose sheet is unfolded, since the callers work on its child list by
// position.
Node* unfolded_in(Node& root, NodeIndex* index, uint64_t id) {
  if (!index) return find_node_unfolded(root, id);
  Node* n = index->find(root, id);
  if (n) unfold_sheet(*n);
  return n;
}
}  // namespace

void Change::apply_in(Scene& scene) { apply(scene.root); }

void move_child(Node& root, uint64_t from_parent, uint64_t from_index, uint64_t to_parent, uint64_t to_index,
                NodeIndex* index) {
  Node* from = unfolded_in(root, index, from_parent);
  if (!from || from_index >= from->children.size()) return;
  const auto from_it = from->children.begin() + static_cast<std::ptrdiff_t>(from_index);
  // The child leaves before the new parent is looked up, as the erase shifts later siblings and an
  // earlier pointer could then name the wrong node. `to_index` therefore counts without the moved
  // child: taking A from [A, B, C] to index 2 of the same parent gives [B, C, A].
  Node moving = std::move(*from_it);
  from->children.erase(from_it);
  Node* to = unfolded_in(root, index, to_parent);
  if (!to) {
    // Never lose the node: it goes back where it was.
    to = from;
    to_index = from_index;
  }
  const size_t at = std::min<uint64_t>(to_index, to->children.size());
  to->children.insert(to->children.begin() + static_cast<std::ptrdiff_t>(at), std::move(moving));
}

char quote_style(const Node& node) {
  for (const Attr& a : node.attrs)
    if (a.quote == '"' || a.quote == '\'') return a.quote;
  return '"';
}

// -- Change kinds

void ChangeSet::apply(Node& root) {
  for (auto& c : changes) c->apply(root);
}

void ChangeSet::revert(Node& root) {
  // Later changes may rest on earlier ones, such as an attribute set on a node inserted just
  // before, so they are undone last to first.
  for (size_t i = changes.size(); i-- > 0;) changes[i]->revert(root);
}

void ChangeSet::collect(std::set<uint64_t>& ids) const {
  for (const auto& c : changes) c->collect(ids);
}

void SetAttrChange::apply(Node& root) {
  if (Node* n = find_node(root, node_id)) apply_attr(*n, name, after, position);
}

// An empty `before` means the attribute did not exist, so reverting erases it.
void SetAttrChange::revert(Node& root) {
  if (Node* n = find_node(root, node_id)) apply_attr(*n, name, before, position);
}

void SetOrderedAttrsChange::apply(Node& root) {
  if (Node* n = find_node(root, node_id)) n->attrs = after;
}

void SetOrderedAttrsChange::revert(Node& root) {
  if (Node* n = find_node(root, node_id)) n->attrs = before;
}

// `held` tells where the node is: filled while it is out of the tree, empty while it is in. A
// repeated call, or one whose parent is missing, changes nothing and keeps the node.
void NodePlacementChange::place(Node& root, NodeIndex* index_of) {
  if (held.empty()) return;
  Node* parent = unfolded_in(root, index_of, parent_id);
  if (!parent) return;
  // Remember where the node really went, so taking it out again finds it even when the
  // requested index was past the end.
  index = std::min<uint64_t>(index, parent->children.size());
  parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(index), std::move(held.front()));
  held.clear();
}

void NodePlacementChange::take(Node& root, NodeIndex* index_of) {
  if (!held.empty()) return;
  Node* parent = unfolded_in(root, index_of, parent_id);
  if (!parent) return;
  // The child count stands for "not found", as it is not a valid index.
  size_t at = parent->children.size();
  if (index < parent->children.size() && parent->children[index].id == node_id) {
    at = static_cast<size_t>(index);
  } else {
    // The node is not where it was recorded (an edit outside this record moved its
    // siblings): look for it among the parent's children instead of taking a stranger.
    for (size_t i = 0; i < parent->children.size(); ++i)
      if (parent->children[i].id == node_id) {
        at = i;
        break;
      }
  }
  if (at >= parent->children.size()) return;
  // The place found becomes the recorded one: a node recorded at 2 whose earlier sibling has gone
  // is found at 1, and place() later puts it back at 1.
  index = at;
  held.push_back(std::move(parent->children[at]));
  parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(at));
}

// -- History

ChangeSet& SceneHistory::push(ChangeSet&& set) {
  entries.push_back(std::move(set));
  cursor = entries.size();
  return entries.back();
}

void SceneHistory::retire() {
  retired.clear();
  std::swap(entries, retired);
  cursor = 0;
  saved_index = 0;
}

// -- Transactions

namespace {
// Spacing, quote style and the dirty mark are not compared, so writing an equal value again counts
// as no edit.
bool same_attr(const std::optional<Attr>& a, const std::optional<Attr>& b) {
  if (!a || !b) return !a && !b;
  return a->has_value == b->has_value && a->value == b->value;
}

bool is_inside(const Node& subtree_root, uint64_t id) { return find_node(subtree_root, id) != nullptr; }
}  // namespace

uint64_t SceneTransaction::insert_node(uint64_t parent_id, size_t index, Node node) {
  if (!scene || !scene->find(parent_id)) return 0;
  ++scene->revision;
  // Ids are settled before the change is built, because the change stores node.id and then takes
  // the node itself.
  assign_ids(node, scene->next_id);
  // Ids carried in from outside may exceed the counter; keep it above every id in the tree.
  scene->next_id = std::max(scene->next_id, max_id(node) + 1);
  auto change = std::make_unique<InsertNodeChange>();
  change->parent_id = parent_id;
  change->index = index;
  change->node_id = node.id;
  change->held.push_back(std::move(node));
  change->apply_in(*scene);
  const uint64_t id = change->node_id;
  set.changes.push_back(std::move(change));
  return id;
}

void SceneTransaction::remove_node(uint64_t id) {
  if (!scene) return;
  ++scene->revision;
  Node* parent = nullptr;
  size_t index = 0;
  if (!scene->find_parent(id, parent, index)) return;
  auto change = std::make_unique<RemoveNodeChange>();
  change->parent_id = parent->id;
  change->index = index;
  change->node_id = id;
  change->apply_in(*scene);
  set.changes.push_back(std::move(change));
}

// The given place is checked before use: unless that child carries the id, the overload that
// searches for the parent does the work, so a stale index cannot remove a different node.
void SceneTransaction::remove_node(uint64_t id, uint64_t parent_id, size_t index) {
  if (!scene) return;
  const Node* parent = std::as_const(*scene).find(parent_id);
  if (!parent || index >= parent->children.size() || parent->children[index].id != id || id == scene->root.id)
    return remove_node(id);
  // Counted only past the fallback, as the other overload bumps the revision itself.
  ++scene->revision;
  auto change = std::make_unique<RemoveNodeChange>();
  change->parent_id = parent_id;
  change->index = index;
  change->node_id = id;
  change->apply_in(*scene);
  set.changes.push_back(std::move(change));
}

void SceneTransaction::move_node(uint64_t id, uint64_t new_parent, size_t index) {
  if (!scene) return;
  ++scene->revision;
  Node* parent = nullptr;
  size_t at = 0;
  if (!scene->find_parent(id, parent, at)) return;
  const uint64_t parent_id = parent->id;
  // A move to a missing parent, or into the node itself or its subtree, would lose the node.
  if (!scene->find(new_parent) || is_inside(parent->children[at], new_parent)) return;
  // The limit is the child count without the moved node: within a parent of 3, a requested index
  // of 5 is recorded as 2.
  size_t n = scene->find_unfolded(new_parent)->children.size();
  if (new_parent == parent_id) --n;
  auto change = std::make_unique<ReorderNodeChange>();
  change->node_id = id;
  change->from_parent = parent_id;
  change->from_index = at;
  change->to_parent = new_parent;
  change->to_index = std::min(index, n);
  change->apply_in(*scene);
  set.changes.push_back(std::move(change));
}

void SceneTransaction::set_attr(uint64_t id, const std::string& name, std::optional<std::string> value) {
  if (!scene) return;
  ++scene->revision;
  if (!scene->find(id)) return;
  // An "se:" attribute needs its prefix declared on the first svg element below the document. The
  // nested call records that in the same transaction and goes no deeper, since "xmlns:se" does not
  // start with "se:". A removal needs no declaration.
  if (value && name.rfind("se:", 0) == 0) {
    for (const Node& top : scene->root.children) {
      if (top.kind != NodeKind::element || top.tag != TagCode::svg) continue;
      bool declared = false;
      for (const Attr& a : top.attrs)
        if (a.qname == "xmlns:se") declared = true;
      if (!declared) set_attr(top.id, "xmlns:se", std::string(kEditorNamespaceUri));
      break;
    }
  }
  Node* node = scene->find(id);  // again: the step above may have moved memory
  if (!node) return;
  const std::string local = local_name(name);
  const int i = attr_index(*node, local);
  std::optional<Attr> before;
  if (i >= 0) before = node->attrs[static_cast<size_t>(i)];
  // For a removal this is where revert puts the attribute back; for a new one it is the end of the
  // list.
  const int p = i >= 0 ? i : static_cast<int>(node->attrs.size());
  std::optional<Attr> after;
  if (value) {
    Attr a;
    if (i >= 0) {
      a = *before;
    } else {
      a.space.assign(1, ' ');  // (not = " ": GCC 12 misreports -Wrestrict there)
      a.qname = name;
      a.quote = quote_style(*node);
    }
    a.has_value = true;
    a.value = std::move(*value);
    // Makes the writer rebuild the text from the fields instead of using `raw`.
    a.dirty = true;
    after = std::move(a);
  }

  // A second edit of the same attribute updates the earlier record, whose `before` stays as it
  // was. Going from "1" to "2" to "3" leaves one record from "1" to "3"; going back to "1" drops
  // the record.
  for (size_t k = 0; k < set.changes.size(); ++k) {
    if (set.changes[k]->kind() != kSetAttrChange) continue;
    auto* found = static_cast<SetAttrChange*>(set.changes[k].get());
    if (found->node_id != id || found->name != local) continue;
    if (!same_attr(found->before, after)) {
      apply_attr(*node, local, after, found->position);
      found->after = std::move(after);
    } else {
      // Restoring `before` rather than the equal `after` brings back the original source text too.
      apply_attr(*node, local, found->before, found->position);
      set.changes.erase(set.changes.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return;
  }
  if (same_attr(before, after)) return;
  apply_attr(*node, local, after, p);
  auto change = std::make_unique<SetAttrChange>();
  change->node_id = id;
  change->name = local;
  change->before = std::move(before);
  change->after = std::move(after);
  change->position = p;
  set.changes.push_back(std::move(change));
}

void SceneTransaction::set_attrs(uint64_t id, std::vector<Attr> attrs) {
  if (!scene) return;
  ++scene->revision;
  Node* node = scene->find(id);
  if (!node) return;
  auto change = std::make_unique<SetOrderedAttrsChange>();
  change->node_id = id;
  change->before = node->attrs;
  change->after = attrs;
  node->attrs = std::move(attrs);
  set.changes.push_back(std::move(change));
}

void SceneTransaction::set_selection(std::vector<uint64_t> ids) { set.selection_after = std::move(ids); }

// -- Scene

Scene::Scene() : Scene(parse(std::string())) {}

// New ids start above the highest one in the tree: after ids 1 to 7, `next_id` is 8. The index is
// built last, once `root` is in its final place.
Scene::Scene(ParseResult&& parsed) : root(std::move(parsed.root)), stats(std::move(parsed.stats)) {
  parsed.root = Node();
  parsed.stats = ParseStats();
  next_id = max_id(root) + 1;
  index.remake(root);
}

SceneTransaction Scene::begin_change(std::string label) {
  in_transaction = true;
  SceneTransaction tx;
  tx.scene = this;
  tx.open = true;
  tx.selection_at_open = selection;
  tx.set.label = std::move(label);
  tx.set.selection_before = selection;
  tx.set.selection_after = selection;
  return tx;
}

void Scene::commit_change(SceneTransaction& tx) {
  ++revision;
  // Runs before the push so that frame edits join the same change set and are reverted with the
  // edit that caused them.
  if (!tx.set.changes.empty()) sync_text_area_frames(root, tx);
  tx.open = false;
  in_transaction = false;
  // Asked again because the frame step can cancel the last record by setting an attribute back to
  // its earlier value.
  if (tx.set.changes.empty()) return;
  ChangeSet& pushed = history.push(std::move(tx.set));
  tx.set = ChangeSet();
  selection = pushed.selection_after;
  // The transaction is closed and its set handed over before observers run, so one of them may
  // begin and commit another.
  notify_observers(pushed, 0);
}

void Scene::commit_untracked(SceneTransaction& tx) {
  ++revision;
  tx.open = false;
  in_transaction = false;
  if (tx.set.changes.empty()) {
    ++svg_kinds_kept;  // nothing changed under this bump
    return;
  }
  selection = tx.set.selection_after;
  notify_observers(tx.set, 0);
}

void Scene::notify_observers(const Change& change, unsigned direction) {
  ++revision;
  if (observers.empty()) return;
  std::set<uint64_t> touched;
  change.collect(touched);
  // An observer may unregister (or register others) while being told; call each one that was
  // registered at the start and still is when its turn comes.
  const std::vector<UndoObserver*> snapshot = observers;
  for (UndoObserver* o : snapshot) {
    if (std::find(observers.begin(), observers.end(), o) == observers.end()) continue;
    o->on_change(change, direction, touched);
  }
}

void Scene::clear_history() {
  history.entries.clear();
  history.cursor = 0;
  history.saved_index = 0;
  selection.clear();
}

void Scene::add_observer(UndoObserver* o) {
  if (o) observers.push_back(o);
}

// Drops every registration of `o`, as add_observer accepts the same one more than once.
void Scene::remove_observer(UndoObserver* o) { observers.erase(std::remove(observers.begin(), observers.end(), o), observers.end()); }

}  // namespace svgscene
