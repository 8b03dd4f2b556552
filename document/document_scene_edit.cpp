// Commands on the elements selected in the scene: the editable selection (unlocked elements
// that stand for content objects), copy and paste over the private object clipboard, clone,
// delete and arrange. Each change is one scene change set; the write-back turns it into page
// edits.
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "document/clipboard.h"
#include "document/document.h"
#include "edit/objects/layers.h"
#include "edit/objects/prepare.h"
#include "edit/objects/verify.h"
#include "pdf/model/format_number.h"
#include "scene/model/scene.h"

namespace velo {

namespace {

bool is_locked(const svgscene::Node& n) { return !svgscene::attr_value(n, "data-lumo-locked").empty(); }

// Fingerprints of the copied objects' content, by object id, for the copy whose payload is
// `payload`. Object ids are positions on their page: after an edit lower on the page the same
// id can name another object, which a paste must not clone.
struct CopyDigests {
  std::string payload;
  std::map<std::string, std::size_t> digests;
};

CopyDigests& copy_digests() {
  static CopyDigests digests;
  return digests;
}

// The page record an object id ("p<record>/<n>") lives on; -1 when it names none.
int oid_record(const std::string& oid) {
  if (oid.size() < 3 || oid[0] != 'p') return -1;
  int record = -1;
  const auto [end, ec] = std::from_chars(oid.data() + 1, oid.data() + oid.size(), record);
  return ec == std::errc() && end < oid.data() + oid.size() && *end == '/' ? record : -1;
}

// The digest of each id's content operators as the page stands; ids whose object cannot be
// found are left out. The caller holds the document mutex.
std::map<std::string, std::size_t> content_digests(pdfm::Doc& doc, const std::vector<std::string>& oids) {
  std::map<int, std::vector<std::string>> by_page;
  for (const std::string& oid : oids)
    if (oid_record(oid) >= 0) by_page[oid_record(oid)].push_back(oid);
  std::map<std::string, std::size_t> out;
  for (const auto& [record, ids] : by_page) {
    const pdfc::Segmentation segs = pdfw::segment_page(doc, record);
    if (segs.segments.empty()) continue;
    const std::set<std::string> wanted(ids.begin(), ids.end());
    for (const pdfc::Segment& seg : segs.segments)
      if (wanted.count(seg.oid) && !out.count(seg.oid)) {
        // Its operators and where they land: a copy drawn by the same operators under another
        // matrix is another object.
        std::string key = pdfw::segment_text(doc.page(record).content, seg);
        for (double v : seg.bbox) key += " " + pdfc::format_number(v);
        out[seg.oid] = std::hash<std::string>{}(key);
      }
  }
  return out;
}

void visit_editable(const svgscene::Node& n, std::vector<std::uint64_t>& out, std::set<std::uint64_t>& seen) {
  if (!n.is_element() || is_locked(n)) return;
  if (!svgscene::attr_value(n, "data-pdf-oid").empty()) {
    if (seen.insert(n.id).second) out.push_back(n.id);
    return;
  }
  for (const svgscene::Node& child : n.children) visit_editable(child, out, seen);
}

// Fresh ids for a copy: none of its nodes keeps an id or a node name of the source.
void strip_identity(svgscene::Node& copy) {
  std::vector<svgscene::Node*> stack{&copy};
  while (!stack.empty()) {
    svgscene::Node* n = stack.back();
    stack.pop_back();
    n->id = 0;
    svgscene::apply_attr(*n, "id", std::nullopt, -1);
    svgscene::apply_attr(*n, "data-lumo-nid", std::nullopt, -1);
    for (svgscene::Node& child : n->children) stack.push_back(&child);
  }
}

svgscene::Attr transform_attr(const std::string& value) {
  svgscene::Attr a;
  a.space = " ";
  a.qname = "transform";
  a.has_value = true;
  a.quote = '"';
  a.value = value;
  a.dirty = true;
  return a;
}

}  // namespace

const svgscene::Node* find_node_by_id(const svgscene::Node& node, std::uint64_t id) {
  return svgscene::find_node(node, id);
}

std::optional<std::pair<std::uint64_t, std::size_t>> find_parent_and_index(const svgscene::Node& node,
                                                                            std::uint64_t id) {
  svgscene::Node* parent = nullptr;
  std::size_t index = 0;
  // find_parent only walks; it takes a mutable tree for callers that edit what it finds.
  if (!svgscene::find_parent(const_cast<svgscene::Node&>(node), id, parent, index) || !parent) return std::nullopt;
  return std::make_pair(parent->id, index);
}

const svgscene::Node* find_node_by_oid(const svgscene::Node& node, const std::string& oid) {
  std::vector<const svgscene::Node*> stack{&node};
  while (!stack.empty()) {
    const svgscene::Node* n = stack.back();
    stack.pop_back();
    if (n->is_element() && !is_locked(*n) && svgscene::attr_value(*n, "data-pdf-oid") == oid) return n;
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
  }
  return nullptr;
}

std::vector<std::uint64_t> Document::lumo_editableSelection() {
  std::vector<std::uint64_t> out;
  if (!ensureScene()) return out;
  std::set<std::uint64_t> seen;
  for (std::uint64_t id : scene->selection)
    if (const svgscene::Node* n = std::as_const(*scene).find(id)) visit_editable(*n, out, seen);
  return out;
}

bool Document::copySceneElements() {
  if (!ensureScene()) return false;
  std::vector<std::string> oids;
  for (std::uint64_t id : lumo_editableSelection())
    if (const svgscene::Node* n = std::as_const(*scene).find(id)) {
      std::string oid = svgscene::attr_value(*n, "data-pdf-oid");
      if (!oid.empty()) oids.push_back(std::move(oid));
    }
  if (oids.empty()) return false;
  std::int64_t missing = 0;
  const std::string text = copySelectedObjects(&missing).value_or("");
  std::map<std::string, std::size_t> digests;
  {
    std::lock_guard lock(*documentMutex);
    digests = content_digests(*pdfDoc, oids);
  }
  if (!clipboard_copy_objects(serial, oids, text)) return false;
  copy_digests() = CopyDigests{copied_objects().payload, std::move(digests)};
  return true;
}

std::vector<std::uint64_t> Document::lumo_clipboardNodes() { return clipboardNodes(true, nullptr); }

bool Document::hasPastableNodesNow() {
  bool made = true;
  const bool pastable = !clipboardNodes(false, &made).empty();
  if (made) pastableLast_ = pastable;
  return pastableLast_;
}

std::vector<std::uint64_t> Document::clipboardNodes(bool wait, bool* made) {
  std::vector<std::uint64_t> out;
  // Only a copy made from this document's scene counts, so without one nothing needs the scene.
  const std::vector<std::string> recorded = clipboard_objects_for(serial);
  if (recorded.empty() || !(wait ? ensureScene() : scene != nullptr) || !pdfDoc) return out;
  const CopyDigests& copied = copy_digests();
  if (copied.payload != copied_objects().payload) return out;
  std::map<std::string, std::size_t> now;
  {
    std::unique_lock<std::mutex> lock(*documentMutex, std::defer_lock);
    if (wait) {
      documentMutex->lock();  // counted: a holder steps aside
      lock = std::unique_lock<std::mutex>(*documentMutex, std::adopt_lock);
    } else if (!lock.try_lock()) {
      if (made) *made = false;
      return out;
    }
    now = content_digests(*pdfDoc, recorded);
  }
  std::set<std::string> still;
  for (const auto& [oid, digest] : copied.digests) {
    const auto it = now.find(oid);
    if (it != now.end() && it->second == digest) still.insert(oid);
  }
  if (still.empty()) return out;
  std::vector<const svgscene::Node*> stack{&scene->root};
  while (!stack.empty()) {
    const svgscene::Node* n = stack.back();
    stack.pop_back();
    if (n->is_element() && !is_locked(*n)) {
      const std::string oid = svgscene::attr_value(*n, "data-pdf-oid");
      if (!oid.empty() && still.count(oid)) out.push_back(n->id);
    }
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
  }
  return out;
}

bool Document::pasteSceneElements(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
  const std::vector<std::uint64_t> nodes = lumo_clipboardNodes();
  if (nodes.empty()) return false;
  return lumo_cloneNodes(nodes, dx, dy, "Paste");
}

bool Document::lumo_cloneNodes(const std::vector<std::uint64_t>& ids, double dx, double dy, const char* label) {
  if (ids.empty() || !ensureScene()) return false;
  struct Prepared {
    std::uint64_t parent = 0;
    std::size_t index = 0;
    svgscene::Node copy;
  };
  std::vector<Prepared> prepared;
  try {
    for (std::uint64_t id : ids) {
      const svgscene::Node* source = std::as_const(*scene).find(id);
      const auto place = find_parent_and_index(scene->root, id);
      if (!source || !place || place->first == 0) continue;
      Prepared p{place->first, place->second, *source};
      strip_identity(p.copy);
      if (dx != 0 || dy != 0) {
        std::string transform = "translate(" + pdfc::format_number(dx) + "," + pdfc::format_number(dy) + ")";
        const std::string own = svgscene::attr_value(*source, "transform");
        if (!own.empty()) transform += " " + own;
        svgscene::apply_attr(p.copy, "transform", transform_attr(transform), -1);
      }
      prepared.push_back(std::move(p));
    }
  } catch (const std::exception&) {
    return false;
  }
  if (prepared.empty()) return false;
  svgscene::SceneTransaction tx = scene->begin_change(label ? label : "");
  std::vector<std::uint64_t> inserted;
  for (auto it = prepared.rbegin(); it != prepared.rend(); ++it) {
    const std::uint64_t id = tx.insert_node(it->parent, it->index + 1, std::move(it->copy));
    if (id != 0) inserted.push_back(id);
  }
  if (inserted.empty()) {
    scene->commit_change(tx);  // empty: closes the change without history or notice
    return false;
  }
  tx.set_selection(inserted);
  scene->commit_change(tx);
  return true;
}

bool Document::deleteSceneElements() {
  if (!ensureScene()) return false;
  const std::vector<std::uint64_t> ids = lumo_editableSelection();
  if (ids.empty()) return false;
  svgscene::SceneTransaction tx = scene->begin_change("Delete Elements");
  for (std::uint64_t id : ids) tx.remove_node(id);
  tx.set_selection({});
  scene->commit_change(tx);
  return true;
}

bool Document::reorderSceneLayers(const char* where) {
  if (!where || !ensureScene()) return false;
  const std::string w = where;
  bool (*op)(svgscene::Scene&, const std::vector<std::uint64_t>&, std::unique_lock<std::mutex>*) = nullptr;
  if (w == "front") op = pdfw::layers_move_to_top;
  if (w == "forward") op = pdfw::layers_move_up;
  if (w == "backward") op = pdfw::layers_move_down;
  if (w == "back") op = pdfw::layers_send_to_back;
  if (!op) return false;
  const std::vector<std::uint64_t> ids = lumo_editableSelection();
  if (ids.empty()) return false;
  return op(*scene, ids, nullptr);
}

}  // namespace velo
