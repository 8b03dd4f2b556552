// The observer's life, its node shadows, page matrices and page ledgers, and the scene walkers
// planning and re-projection share.
#include "writeback/writeback.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "edit/objects/prepare.h"
#include "edit/objects/verify.h"

namespace pdfp {
namespace {

// 64-bit FNV-1a: each byte is xored in, then the product wraps modulo 2^64. The cast matters where
// char is signed: byte 0xFF would otherwise be sign-extended and flip all 64 bits instead of the
// low eight.
uint64_t fnv1a(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

}  // namespace

// -- Walkers and small helpers

void ShadowAttrs::set(std::string name, std::string value) {
  // A name already held keeps its place and takes the new value, so names stay unique.
  for (value_type& item : items_)
    if (item.first == name) {
      item.second = std::move(value);
      return;
    }
  items_.emplace_back(std::move(name), std::move(value));
}

ShadowAttrs::const_iterator ShadowAttrs::find(std::string_view name) const {
  for (auto it = items_.begin(); it != items_.end(); ++it)
    if (it->first == name) return it;
  return items_.end();
}

// Order does not matter. Equal sizes plus a match for every item of one side are enough only
// because set adds no name twice.
bool ShadowAttrs::operator==(const ShadowAttrs& other) const {
  if (items_.size() != other.items_.size()) return false;
  for (const value_type& item : items_) {
    const auto it = other.find(item.first);
    if (it == other.end() || it->second != item.second) return false;
  }
  return true;
}

const std::string& ShadowAttrs::at(std::string_view name) const {
  const auto it = find(name);
  if (it == end()) throw std::out_of_range("pdfp::ShadowAttrs::at");
  return it->second;
}

// The pointers lead into segs.segments, so segs must outlive the result and not be changed while
// it is in use.
std::vector<const pdfc::Segment*> selectable_segments(const pdfc::Segmentation& segs) {
  std::vector<const pdfc::Segment*> out;
  for (const pdfc::Segment& s : segs.segments)
    if (pdfw::is_content_object_kind(s.kind)) out.push_back(&s);
  return out;
}

// Ledger bytes are both recorded and checked through this function, so white space around an
// object's operators does not count as a change.
std::string object_content_text(const pdfc::ContentList& list, const pdfc::Segment& seg) {
  return pdfw::trim_pdf_space(pdfw::segment_text(list, seg));
}

// "p12" gives 12, while "p", "p1x", "p-1" and a number too big for int32_t are refused. *page is
// written only on success.
bool parse_page_key(const std::string& key, int32_t* page) {
  if (key.size() < 2 || key[0] != 'p') return false;
  int32_t p = 0;
  const auto r = std::from_chars(key.data() + 1, key.data() + key.size(), p);
  if (r.ec != std::errc() || r.ptr != key.data() + key.size() || p < 0) return false;
  *page = p;
  return true;
}

// Embedded data is held as length and hash instead of its bytes: an href of "data:AB" becomes
// "data:#7:" followed by the hash in decimal. A live value has to go through this function too
// before it is compared with a shadow.
std::string shadow_value(const std::string& local, const std::string& value) {
  if (local == "href" && value.size() > 4 && value.compare(0, 5, "data:") == 0)
    return "data:#" + std::to_string(value.size()) + ":" + std::to_string(fnv1a(value));
  return value;
}

namespace {

// The index comes from the caller. Callers count element siblings only, from 0, so white space
// between elements does not shift it.
NodeShadow shadow_of(const svgscene::Node& c, uint64_t parent, int64_t index) {
  NodeShadow s;
  s.oid = svgscene::attr_value(c, "data-pdf-oid");
  const bool bare = svgscene::bare_sheet(c);
  // For a bare sheet held owns the list that attrs refers to; for other nodes attrs refers to the
  // node's own list and nothing is copied.
  const std::vector<svgscene::Attr> held = bare ? svgscene::sheet_attrs(c) : std::vector<svgscene::Attr>();
  const std::vector<svgscene::Attr>& attrs = bare ? held : c.attrs;
  s.attrs.reserve(attrs.size());
  for (const svgscene::Attr& a : attrs) {
    // Attributes that come out with the same local name share one entry, and the later value wins.
    std::string local = svgscene::local_name(a.qname);
    std::string value = a.has_value ? shadow_value(local, a.value) : std::string();
    s.attrs.set(std::move(local), std::move(value));
  }
  s.parent = parent;
  s.index = index;
  return s;
}

}  // namespace

// True for a page group flagged as a sheet, or one whose only element child is a locked rect
// without an object id. Text beside the rect is ignored, but any child inside it, even text, fails
// the test.
bool is_placeholder_group(const svgscene::Node& n) {
  if (!n.is_element() || svgscene::local_name(n.name) != "g" || svgscene::attr_value(n, "class") != "lumo-pdf-page")
    return false;
  if (n.sheet) return true;
  const svgscene::Node* rect = nullptr;
  for (const svgscene::Node& c : n.children) {
    if (!c.is_element()) continue;
    if (rect) return false;
    rect = &c;
  }
  return rect && svgscene::local_name(rect->name) == "rect" && rect->children.empty() &&
         svgscene::attr_value(*rect, "data-lumo-locked") == "true" && !svgscene::find_attr(*rect, "data-pdf-oid");
}

// Records what lies under parent, not parent itself, and overwrites entries already present. For
// the children white space, rect, white space, g, the indexes are 0 for rect and 1 for g.
void snapshot_scene(ShadowMap& out, const svgscene::Node& parent) {
  // Explicit work list: scenes may nest deeper than the stack allows.
  std::vector<const svgscene::Node*> work{&parent};
  while (!work.empty()) {
    const svgscene::Node* p = work.back();
    work.pop_back();
    int64_t index = 0;
    std::vector<const svgscene::Node*> children;
    for (const svgscene::Node& c : p->children) {
      if (!c.is_element()) continue;
      // A page with nothing on it but its locked sheet has nothing a gesture can edit: its
      // position is counted, its shadows are not kept (a long document is mostly such pages).
      if (is_placeholder_group(c)) {
        ++index;
        continue;
      }
      out[c.id] = shadow_of(c, p->id, index++);
      children.push_back(&c);
    }
    // Pushed in reverse so siblings are taken in document order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) work.push_back(*it);
  }
}

// Records each node named in ids together with its ancestors below root, so that its parent chain
// can be followed up to root. Entries already in out are kept, unlike in snapshot_scene. The stack
// holds the path from root to the node at hand.
void snapshot_lineage(ShadowMap& out, const svgscene::Node& root, const std::set<uint64_t>& ids) {
  if (ids.empty()) return;
  struct Frame {
    const svgscene::Node* node;
    size_t next;
    int64_t elements;  // element children passed so far: the index of the last one is elements - 1
  };
  std::vector<Frame> stack{{&root, 0, 0}};
  while (!stack.empty()) {
    // This reference into stack is invalid once a frame is pushed below, so it is used only before
    // that. c lies in the tree and stays valid.
    Frame& f = stack.back();
    if (f.next == f.node->children.size()) {
      stack.pop_back();
      continue;
    }
    const svgscene::Node& c = f.node->children[f.next++];
    if (!c.is_element()) continue;
    // Counted before the descent, so while the walk is inside c this frame's elements - 1 is c's
    // index: inside the third element child elements is 3 and the index 2.
    const int64_t index = f.elements++;
    const uint64_t parent = f.node->id;
    if (ids.count(c.id)) {
      out.try_emplace(c.id, shadow_of(c, parent, index));
      // Frame 0 is `root`, which is not recorded; every later frame is an element above c.
      for (size_t k = 1; k < stack.size(); ++k)
        if (!out.count(stack[k].node->id))
          out.emplace(stack[k].node->id, shadow_of(*stack[k].node, stack[k - 1].node->id, stack[k - 1].elements - 1));
    }
    stack.push_back(Frame{&c, 0, 0});
  }
}

// Direct children only, placeholder groups included. The index goes up even for a child already
// held, so later siblings still get their true position.
void snapshot_children(ShadowMap& out, const svgscene::Node& parent) {
  int64_t index = 0;
  for (const svgscene::Node& c : parent.children) {
    if (!c.is_element()) continue;
    if (!out.count(c.id)) out.emplace(c.id, shadow_of(c, parent.id, index));
    ++index;
  }
}

bool is_page_group_of(const svgscene::Node& n, const std::string& key) {
  if (!n.is_element()) return false;
  const svgscene::Attr* c = svgscene::find_attr(n, "class");
  if (!c || c->value != "lumo-pdf-page") return false;
  const svgscene::Attr* k = svgscene::find_attr(n, "data-pdf-page");
  return k && k->value == key;
}

// Guesses the place and scans only if that fails. With the first g at 1 and position 3, it tries
// child 7 (white space between groups), then child 4 (none). Each guess is checked against the
// key, so a wrong one costs only time. A negative position falls back to the page number.
size_t find_page_group(const svgscene::Node& svg, int32_t page, int64_t position) {
  const std::string key = "p" + std::to_string(page);
  const std::vector<svgscene::Node>& kids = svg.children;
  // The groups follow the definitions in layout order, each after the white space before it.
  size_t first = 0;
  while (first < kids.size() && first < 8 && !(kids[first].is_element() && svgscene::local_name(kids[first].name) == "g"))
    ++first;
  if (position < 0) position = page;
  for (size_t stride : {2, 1}) {
    const size_t at = first + stride * size_t(position);
    if (at < kids.size() && is_page_group_of(kids[at], key)) return at;
  }
  for (size_t i = 0; i < kids.size(); ++i)
    if (is_page_group_of(kids[i], key)) return i;
  return kNoPageGroup;
}

// Groups come out in document order. The walk does not enter a group it has found, so one nested
// in another is not listed.
void collect_page_groups(const svgscene::Node& root, std::vector<const svgscene::Node*>& out) {
  std::vector<const svgscene::Node*> work;
  for (auto it = root.children.rbegin(); it != root.children.rend(); ++it) work.push_back(&*it);
  while (!work.empty()) {
    const svgscene::Node* n = work.back();
    work.pop_back();
    if (n->is_element() && svgscene::attr_value(*n, "class") == "lumo-pdf-page") {
      out.push_back(n);
      continue;
    }
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(&*it);
  }
}

// Unlike in collect_page_groups, the walk goes on below a match, so objects nested in objects are
// listed too, outer before inner. group itself is left out.
void collect_object_nodes(const svgscene::Node& group, std::vector<const svgscene::Node*>& out) {
  std::vector<const svgscene::Node*> work;
  for (auto it = group.children.rbegin(); it != group.children.rend(); ++it) work.push_back(&*it);
  while (!work.empty()) {
    const svgscene::Node* n = work.back();
    work.pop_back();
    if (!n->is_element()) continue;
    if (!svgscene::attr_value(*n, "data-pdf-oid").empty()) out.push_back(n);
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(&*it);
  }
}

bool attributes_differ(const std::vector<svgscene::Attr>& a, const svgscene::Node& node) {
  const std::vector<svgscene::Attr> bare = svgscene::bare_sheet(node) ? svgscene::sheet_attrs(node) : std::vector<svgscene::Attr>();
  const std::vector<svgscene::Attr>& attrs = svgscene::bare_sheet(node) ? bare : node.attrs;
  for (size_t i = 0; i < a.size() && i < attrs.size(); ++i) {
    if (svgscene::local_name(a[i].qname) != svgscene::local_name(attrs[i].qname)) return true;
    if (a[i].value != attrs[i].value) return true;
  }
  return false;
}

// "p3/12" gives page 3 and index 12. "p/12", "p3/", "p3/1/2" and numbers that overflow int are
// refused, and then neither output is written.
bool parse_object_id(const std::string& oid, int* page, int* index) {
  if (oid.size() < 4 || oid[0] != 'p') return false;
  const size_t slash = oid.find('/');
  if (slash == std::string::npos || slash < 2 || oid.find('/', slash + 1) != std::string::npos) return false;
  if (slash + 1 == oid.size()) return false;
  // from_chars would accept a leading minus, so the characters are checked first.
  auto digits = [&](size_t from, size_t to, int* out) {
    for (size_t i = from; i < to; ++i)
      if (oid[i] < '0' || oid[i] > '9') return false;
    const auto r = std::from_chars(oid.data() + from, oid.data() + to, *out);
    return r.ec == std::errc() && r.ptr == oid.data() + to;
  };
  int p = 0, i = 0;
  if (!digits(1, slash, &p) || !digits(slash + 1, oid.size(), &i)) return false;
  *page = p;
  *index = i;
  return true;
}

// node itself counts, and the first match in document order is returned, so of nested svg elements
// the outer one wins.
const svgscene::Node* find_svg_root(const svgscene::Node& node) {
  std::vector<const svgscene::Node*> work{&node};
  while (!work.empty()) {
    const svgscene::Node* n = work.back();
    work.pop_back();
    if (n->is_element() && svgscene::local_name(n->name) == "svg") return n;
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(&*it);
  }
  return nullptr;
}

void clear_node_ids(svgscene::Node& node) { svgscene::reset_ids(node); }

// commit_change runs with the mutex released, so code it calls can lock it. What was read under
// the lock before must be looked up again afterwards, as another thread may have changed it
// meanwhile. If held came in unlocked, it stays so.
void commit_scene_unlocked(svgscene::Scene& scene, svgscene::SceneTransaction& tx, std::unique_lock<std::mutex>& held) {
  const bool was_locked = held.owns_lock();
  if (was_locked) held.unlock();
  scene.commit_change(tx);
  if (was_locked) held.lock();
}

// -- The observer

ProxyWriteBack::ProxyWriteBack(pdfm::Doc* d, svgscene::Scene* s, int32_t renderer, std::mutex* mutex)
    : doc(d), scene(s), renderer_id(renderer), doc_mutex(mutex) {
  // Groups the write-back this one follows left lying are moved while it can still move them.
  if (scene) scene->settle_page_groups();
  // The scene keeps a bare pointer until the destructor removes it, so this object must stay at
  // its address. The shadows are taken last, from the tree as settling left it.
  if (scene) scene->observers.push_back(this);
  rebuild_shadows();
}

// -- Page matrices

uint32_t PageMatrices::slot_of(const svgscene::Mat3& m) {
  // By bits, so that a matrix is kept exactly as noted (-0 apart from 0).
  const std::array<uint64_t, 6> key = {std::bit_cast<uint64_t>(m.a), std::bit_cast<uint64_t>(m.b),
                                       std::bit_cast<uint64_t>(m.c), std::bit_cast<uint64_t>(m.d),
                                       std::bit_cast<uint64_t>(m.e), std::bit_cast<uint64_t>(m.f)};
  // The size is read before the push, so the slot is the index the matrix gets in distinct_. Pages
  // with the same matrix share a slot. Slots no page uses any more stay until clear.
  const auto [it, fresh] = slots_.try_emplace(key, static_cast<uint32_t>(distinct_.size()));
  if (fresh) distinct_.push_back(m);
  return it->second;
}

// Keeps pages_ sorted with one entry per page, which the binary searches here and in find, at and
// erase need.
void PageMatrices::set(int32_t page, const svgscene::Mat3& m) {
  const uint32_t slot = slot_of(m);
  // Pages are mostly noted in order: the end is looked at first.
  if (pages_.empty() || pages_.back().page < page) {
    pages_.push_back(Entry{page, slot});
    return;
  }
  const auto it = std::lower_bound(pages_.begin(), pages_.end(), page,
                                   [](const Entry& e, int32_t p) { return e.page < p; });
  if (it != pages_.end() && it->page == page) it->matrix = slot;
  else pages_.insert(it, Entry{page, slot});
}

// Replaces everything held. Given (4,A), (2,B), (4,C), the sort yields (2,B), (4,A), (4,C), and
// the loop then turns page 4's slot from A to C.
void PageMatrices::assign(std::vector<value_type> items) {
  clear();
  // Stable, so that of a page given twice the later stays last and wins.
  std::stable_sort(items.begin(), items.end(),
                   [](const value_type& x, const value_type& y) { return x.first < y.first; });
  pages_.reserve(items.size());
  for (const value_type& item : items) {
    const uint32_t slot = slot_of(item.second);
    if (!pages_.empty() && pages_.back().page == item.first) pages_.back().matrix = slot;
    else pages_.push_back(Entry{item.first, slot});
  }
  pages_.shrink_to_fit();
}

void PageMatrices::erase(int32_t page) {
  const auto it = std::lower_bound(pages_.begin(), pages_.end(), page,
                                   [](const Entry& e, int32_t p) { return e.page < p; });
  if (it != pages_.end() && it->page == page) pages_.erase(it);
}

void PageMatrices::clear() {
  pages_.clear();
  distinct_.clear();
  slots_.clear();
}

PageMatrices::const_iterator PageMatrices::find(int32_t page) const {
  const auto it = std::lower_bound(pages_.begin(), pages_.end(), page,
                                   [](const Entry& e, int32_t p) { return e.page < p; });
  if (it == pages_.end() || it->page != page) return end();
  return const_iterator(this, static_cast<size_t>(it - pages_.begin()));
}

// Throws for a page without a matrix, where find returns end(). The reference leads into
// distinct_, so do not hold it across set, assign or clear.
const svgscene::Mat3& PageMatrices::at(int32_t page) const {
  const auto it = std::lower_bound(pages_.begin(), pages_.end(), page,
                                   [](const Entry& e, int32_t p) { return e.page < p; });
  if (it == pages_.end() || it->page != page) throw std::out_of_range("no page matrix for the page");
  return distinct_[it->matrix];
}

ProxyWriteBack::~ProxyWriteBack() {
  // The hook is cleared only when unsettled_any_ is set. The scene must outlive this observer,
  // since both steps write to it.
  if (scene && unsettled_any_) scene->settle_groups = nullptr;
  if (scene) scene->observers.erase(std::remove(scene->observers.begin(), scene->observers.end(), this),
                                    scene->observers.end());
}

namespace {
// The page and matrix a page group carries; false when it names no page or no six numbers.
bool group_page_matrix(const svgscene::Node& g, int32_t* index, svgscene::Mat3* matrix) {
  // *index may be set even when the matrix then fails to read, so callers use the pair only on
  // true.
  const std::string page = svgscene::attr_value(g, "data-pdf-page");
  const std::string m = svgscene::attr_value(g, "data-pdf-pagem");
  if (m.empty() || !parse_page_key(page, index)) return false;
  // One number after the other as a C number reader continues; a comma stops it.
  double v[6];
  // "1 0 0 1 5" ends with n at 5 and is refused; text after a sixth number is not looked at.
  int n = 0;
  const char* at = m.data();
  while (n < 6 && read_number(at, m.data() + m.size(), &v[n])) ++n;
  if (n != 6) return false;
  *matrix = svgscene::Mat3{v[0], v[1], v[2], v[3], v[4], v[5]};
  return true;
}
}  // namespace

// Starts over from the present scene and edit generation. Without a scene the shadows and matrices
// stay empty.
void ProxyWriteBack::rebuild_shadows() {
  shadows.clear();
  page_matrices.clear();
  if (doc) shadow_generation = doc->edit_generation();
  if (!scene) return;
  snapshot_scene(shadows, scene->root);
  std::vector<const svgscene::Node*> groups;
  collect_page_groups(scene->root, groups);
  // Taken whole and sorted once: the groups stand in the order pages are shown, not numbered.
  std::vector<PageMatrices::value_type> noted;
  noted.reserve(groups.size());
  for (const svgscene::Node* g : groups) {
    PageMatrices::value_type item;
    if (group_page_matrix(*g, &item.first, &item.second)) noted.push_back(item);
  }
  page_matrices.assign(std::move(noted));
}

// A group without a readable page and matrix changes nothing: a matrix noted earlier for its page
// stays.
void ProxyWriteBack::note_page_matrix(const svgscene::Node& g) {
  PageMatrices::value_type item;
  if (group_page_matrix(g, &item.first, &item.second)) page_matrices.set(item.first, item.second);
}

// Records the child alone; null means there was nothing to record: no such parent, at out of
// range, a text node or a placeholder group. at counts all children but the recorded index only
// elements: at 3, after white space, g, white space, gives index 1. scene must not be null.
const svgscene::Node* ProxyWriteBack::shadow_child_itself(uint64_t parent_id, size_t at) {
  const svgscene::Node* parent = scene->find(parent_id);
  if (!parent || at >= parent->children.size()) return nullptr;
  int64_t index = 0;
  for (size_t i = 0; i < at; ++i) index += parent->children[i].is_element() ? 1 : 0;
  const svgscene::Node& c = parent->children[at];
  if (!c.is_element() || is_placeholder_group(c)) return nullptr;
  shadows[c.id] = shadow_of(c, parent_id, index);
  return &c;
}

// Refreshes the child and what lies below it. Siblings are not touched, so later ones keep the
// indexes recorded before.
void ProxyWriteBack::reshadow_child(uint64_t parent_id, size_t at) {
  if (const svgscene::Node* c = shadow_child_itself(parent_id, at)) snapshot_scene(shadows, *c);
}

// below holds the shadows of the child's descendants, with ids short of the scene's by offset.
// With offset 100, entry 3 under parent 1 becomes 103 under 101. Both numbers must move together
// or the parent links break.
void ProxyWriteBack::reshadow_child_made(uint64_t parent_id, size_t at, ShadowMap&& below, uint64_t offset) {
  if (!shadow_child_itself(parent_id, at)) return;
  // The child's ids are the scene's newest: each one goes in at the end, without a search.
  while (!below.empty()) {
    // extract detaches the map node, which lets its key be changed and the entry move over without
    // copying its attributes.
    ShadowMap::node_type item = below.extract(below.begin());
    item.key() += offset;
    item.mapped().parent += offset;
    shadows.insert(shadows.end(), std::move(item));
  }
}

// Caches one page, reused while page, edit generation and operator count all match. The result,
// and the pointers current_objects gives, hold only until the next segmentation, so do not keep
// them across an edit or a call for another page.
const pdfc::Segmentation& ProxyWriteBack::current_segmentation(int32_t page) {
  const uint64_t generation = doc->edit_generation();
  const size_t ops = doc->page(page).content->ops.size();
  if (seg_cache_page_ != page || seg_cache_generation_ != generation || seg_cache_ops_ != ops) {
    seg_cache_page_ = -1;  // until both are made again
    // These pointers lead into seg_cache_, so they are dropped before it is replaced and collected
    // again after. If segmenting throws, the -1 above keeps the half-made state from being taken
    // for a hit.
    seg_cache_objects_.clear();
    seg_cache_ = pdfw::segment_page(*doc, page);
    seg_cache_objects_ = selectable_segments(seg_cache_);
    seg_cache_page_ = page;
    seg_cache_generation_ = generation;
    seg_cache_ops_ = doc->page(page).content->ops.size();  // the first segmentation parses the page
  }
  return seg_cache_;
}

const std::vector<const pdfc::Segment*>& ProxyWriteBack::current_objects(int32_t page) {
  current_segmentation(page);
  return seg_cache_objects_;
}

// Gives each content object of the page a token, in segment order. A page that already has a
// ledger keeps it, whatever recorded says. recorded holds segment indexes whose bytes are to be
// kept; null keeps them for all objects. On failure *error is set and no ledger is made.
bool ProxyWriteBack::ensure_page_ledger(int32_t page, std::string* error, const std::set<int32_t>* recorded) {
  if (ledgers.count(page)) return true;
  if (page < 0 || static_cast<size_t>(page) >= doc->model.pages.size()) {
    *error = "page p" + std::to_string(page) + " could not be segmented";
    return false;
  }
  const pdfc::Segmentation& segs = current_segmentation(page);
  // A page without operators is refused only when its content does not read: a page with no
  // /Contents or an empty stream is blank, and takes a placed object like any other.
  std::string unread;
  if (segs.segments.empty() && segs.op_count == 0 && !doc->parse_page(page, &unread)) {
    *error = "page p" + std::to_string(page) + " could not be segmented";
    return false;
  }
  const pdfc::ContentList& list = doc->page(page).content;
  PageLedger ledger;
  for (size_t i = 0; i < segs.segments.size(); ++i) {
    const pdfc::Segment& s = segs.segments[i];
    if (!pdfw::is_content_object_kind(s.kind)) continue;
    // next_token runs on across pages, so tokens differ between ledgers. tokens_by_segment is
    // keyed by the index among all segments: for object, other kind, object the keys are 0 and 2,
    // while the entries stand at 0 and 1.
    const int32_t token = next_token++;
    ledger.tokens_by_segment[static_cast<int32_t>(i)] = token;
    if (!recorded || recorded->count(static_cast<int32_t>(i)))
      ledger.entries.push_back(LedgerEntry{token, object_content_text(list, s), true});
    else
      ledger.entries.push_back(LedgerEntry{token, std::string(), false});
  }
  ledgers[page] = std::move(ledger);
  return true;
}

// Finds the present object id by position: the n-th entry stands for the n-th content object of
// the page. With tokens 7, 8, 9, token 8 is at position 1 and yields objects[1]->oid. Whoever
// edits the content must therefore keep entries in step with it. On failure the result is empty
// and *error says why.
std::string ProxyWriteBack::resolve_token(int32_t page, int32_t token, std::string* error) {
  const auto it = ledgers.find(page);
  if (it == ledgers.end()) {
    *error = "internal: no ledger for p" + std::to_string(page);
    return {};
  }
  const std::vector<LedgerEntry>& entries = it->second.entries;
  size_t i = 0;
  while (i < entries.size() && entries[i].token != token) ++i;
  if (i == entries.size()) {
    *error = "internal: token not in ledger";
    return {};
  }
  const std::vector<const pdfc::Segment*>& objects = current_objects(page);
  // Equal counts also make i a valid index into objects below.
  if (objects.size() != entries.size()) {
    *error = "ledger drift: " + std::to_string(entries.size()) + " tracked vs " + std::to_string(objects.size()) +
             " segmented objects";
    return {};
  }
  // Equal counts can hide two objects that changed places, so the bytes are compared too. An entry
  // made without bytes is matched by position alone.
  if (entries[i].recorded && object_content_text(doc->page(page).content, *objects[i]) != entries[i].bytes) {
    *error = "ledger drift: bytes at position " + std::to_string(i) + " no longer match";
    return {};
  }
  return objects[i]->oid;
}

}  // namespace pdfp
