// pdfp::ProxyWriteBack: ties a document's editable scene to its PDF. It observes every change
// set committed to the scene, plans it as page-object edits (plan_edits), carries the plan out
// as one journal step of the PDF or rolls it back whole (apply_plan), and projects the touched
// pages again so the scene shows the PDF (reconcile_*). A gesture that has no PDF meaning is
// refused whole: nothing is written and the scene is projected again.
//
// Between gestures it keeps node shadows (what each element looked like after the last
// projection) and the page matrices; during one gesture it keeps page ledgers whose tokens
// follow objects while earlier edits of the gesture shift their ids.
//
// Locks: apply_plan holds the document mutex for a whole gesture; re-projection holds it only
// while it reads the PDF. A scene change set must therefore never be committed while the
// committing thread holds the document mutex (commit_scene_unlocked helps callers that do).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/colour/converter.h"
#include "pdf/model/doc.h"
#include "pdf/model/segment.h"
#include "projection/layout.h"
#include "writeback/wb_parse.h"
#include "scene/model/scene.h"

namespace pdfp {

// An element's attributes by local name: a short list, since a shadow is kept for every element of
// every shown page and made again whenever a page is projected. Equal when they hold the same
// names with the same values, in whatever order.
class ShadowAttrs {
 public:
  using value_type = std::pair<std::string, std::string>;
  using const_iterator = std::vector<value_type>::const_iterator;

  void reserve(size_t n) { items_.reserve(n); }
  // Sets `name` to `value`, replacing an earlier value.
  void set(std::string name, std::string value);
  const_iterator find(std::string_view name) const;
  size_t count(std::string_view name) const { return find(name) == end() ? 0 : 1; }
  // Throws std::out_of_range when `name` is not set.
  const std::string& at(std::string_view name) const;
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool operator==(const ShadowAttrs& other) const;

 private:
  std::vector<value_type> items_;  // names unique, in the order first set
};

// The page matrix each page group carries, by page: a long document has a group for every page,
// nearly all with one of a few matrices, so a page keeps 8 bytes (its number and which of the
// distinct matrices it has) in a list sorted by page.
class PageMatrices {
 public:
  using value_type = std::pair<int32_t, svgscene::Mat3>;
  class const_iterator {
   public:
    const value_type& operator*() const { return item_; }
    const value_type* operator->() const { return &item_; }
    const_iterator& operator++() {
      ++at_;
      load();
      return *this;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    friend class PageMatrices;
    const_iterator(const PageMatrices* owner, size_t at) : owner_(owner), at_(at) { load(); }
    void load() {
      if (at_ < owner_->pages_.size())
        item_ = {owner_->pages_[at_].page, owner_->distinct_[owner_->pages_[at_].matrix]};
    }
    const PageMatrices* owner_;
    size_t at_;
    value_type item_{};
  };

  // Sets the page's matrix, replacing an earlier one.
  void set(int32_t page, const svgscene::Mat3& m);
  // The list made whole from pages in any order (a later matrix of a page given twice wins).
  void assign(std::vector<value_type> items);
  void erase(int32_t page);
  void clear();
  const_iterator find(int32_t page) const;
  // Throws std::out_of_range when the page has none.
  const svgscene::Mat3& at(int32_t page) const;
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, pages_.size()); }
  size_t size() const { return pages_.size(); }
  // The distinct matrices held (those of pages erased included, until clear).
  size_t distinct() const { return distinct_.size(); }

  struct Entry {
    int32_t page;
    uint32_t matrix;  // index in distinct_
  };

 private:
  uint32_t slot_of(const svgscene::Mat3& m);
  std::vector<Entry> pages_;  // sorted by page, each page once
  std::vector<svgscene::Mat3> distinct_;
  std::map<std::array<uint64_t, 6>, uint32_t> slots_;  // a matrix's bits to its index in distinct_
};
static_assert(sizeof(PageMatrices::Entry) == 8, "a page's matrix entry stays two words of 32 bits");

struct NodeShadow {
  std::string oid;
  ShadowAttrs attrs;  // by local name; data: hrefs as digests
  uint64_t parent = 0;
  int64_t index = 0;  // among the parent's element children
};
using ShadowMap = std::map<uint64_t, NodeShadow>;

struct LedgerEntry {
  int32_t token = 0;
  std::string bytes;  // the object's operator text, PDF white space trimmed at both ends
  // Whether `bytes` was recorded: a gesture records only the objects it names, the only ones it
  // resolves, and the drift check compares only what was recorded.
  bool recorded = true;
};

struct PageLedger {
  std::vector<LedgerEntry> entries;              // selectable objects in content order
  std::map<int32_t, int32_t> tokens_by_segment;  // segment index -> token (before the gesture)
};

enum class EditKind : int32_t {
  Transform = 0,
  Delete = 1,
  Duplicate = 2,
  Reorder = 3,
  FillPaint = 4,
  StrokePaint = 5,
  StrokeWidth = 6,
  PathGeometry = 7,
  FillAlpha = 8,
  StrokeAlpha = 9,
  PlaceImage = 10,
  PlaceVector = 11,
};

struct PlannedEdit {
  EditKind kind = EditKind::Transform;
  int32_t page = -1;
  std::string oid;  // Duplicate: the source
  svgscene::Mat3 matrix;  // PDF default user space
  bool has_matrix = false;
  std::string anchor_oid;
  bool above = true;
  double order_key = 0;
  colr::ColorSpec colour = rgb_spec();
  double stroke_width = 0;
  double alpha = 1.0;
  pdfw::PathGeometry path;  // PDF default user space
  std::string payload;
  double rect[4] = {0, 0, 0, 0};  // x, y, width, height in PDF default user space

  static colr::ColorSpec rgb_spec() {
    colr::ColorSpec c;
    c.family = colr::SpecFamily::Rgb;
    return c;
  }
};

struct EditPlan {
  bool ok = false;
  std::string reason;
  std::vector<PlannedEdit> edits;
};

// What the scene let go of in one step (page groups swapped out of it and their shadows), freed
// wherever it is last held: a page's subtree and its shadows are tens of thousands of small
// blocks, and a layout change lets dozens of pages go at once.
struct LetGoNodes {
  std::vector<svgscene::Node> nodes;
  std::vector<ShadowMap::node_type> shadows;
  LetGoNodes() = default;
  LetGoNodes(const LetGoNodes&) = delete;
  LetGoNodes& operator=(const LetGoNodes&) = delete;
  ~LetGoNodes();
  bool empty() const { return nodes.empty() && shadows.empty(); }
  // Called, when set, on the thread that frees a non-empty set, with its count of subtrees.
  static std::atomic<void (*)(size_t subtrees)> freed_hook;
};

// A page's group and clip definitions parsed ahead of its splice into the scene, and the
// definitions' text (kept with the document's others).
struct ParsedPage {
  svgscene::ParseResult parsed;
  std::string defs;
  // Made beside the parse by number_page_for_splice: the group's ids run from 1 as a subtree put
  // into the scene is numbered, and the shadows of what lies below it (its own is made at the
  // splice, where its place is known) are keyed by them. The splice moves both past the scene's
  // ids rather than numbering and walking a page of tens of thousands of nodes then.
  ShadowMap shadows;
  uint64_t last_id = 0;
  bool numbered = false;
};
// Numbers the page group of `page`'s parse and makes its shadows, off the window's thread.
void number_page_for_splice(ParsedPage& page);
// The small document a page's group is parsed from before it is swapped into the scene.
std::string page_swap_text(const std::string& group, const std::string& defs);

class ProxyWriteBack final : public svgscene::UndoObserver {
 public:
  // Registers with the scene (when given) and builds the first shadows.
  ProxyWriteBack(pdfm::Doc* doc, svgscene::Scene* scene, int32_t renderer_id, std::mutex* doc_mutex);
  ~ProxyWriteBack() override;
  ProxyWriteBack(const ProxyWriteBack&) = delete;
  ProxyWriteBack& operator=(const ProxyWriteBack&) = delete;

  void on_change(const svgscene::Change& change, unsigned direction, const std::set<uint64_t>& touched) override;
  EditPlan plan_edits(const std::set<uint64_t>& touched);
  bool apply_plan(const EditPlan& plan, const std::string& label, std::string* error);

  bool reconcile_pages();
  // With `shadows_by_page`, only the shadows of the pages swapped are made again: for a caller
  // whose scene the shadows described before the PDF changed (no gesture since).
  // `placements`, when given, are the layout's as the PDF now stands.
  bool reconcile_page_set(const std::set<int32_t>& pages, bool shadows_by_page = false,
                          const std::vector<PagePlacement>* placements = nullptr);
  // After a change that reached only the annotations of `pages` (the PDF as it now stands, the
  // layout `placements`): each page group's annotations are swapped for those `annots_of` gives
  // (their text as the projection ends the page's group with them), its content, node ids and
  // shadows kept. annots_of answers 1 when it gave them, 0 for a page it does not show, -1 for a
  // page to be projected whole; the pages to be projected whole (that too, or whose group is not
  // of the projection's form) are added to `whole`, for reconcile_page_set. True when the scene
  // changed.
  bool reconcile_page_annotations(const std::vector<int32_t>& pages, const std::vector<PagePlacement>& placements,
                                  const std::function<int(int32_t page, std::string* annots)>& annots_of,
                                  std::vector<int32_t>* whole);
  // After the facade changed the PDF by one journal step (an object command or text edit just
  // committed, or a step undone or redone): projects again only the pages the step touched, or
  // the whole document when the step changed the layout. True when the scene changed.
  bool reconcile_step(const pdfm::JournalStep& step);
  void reproject_refused(const std::string& label, const std::string& message);

  void rebuild_shadows();
  // Swaps the pages' groups into the scene in one change set that stays out of the history, each
  // page's group and clip definitions as `text_of` gives them (false leaves the page as it is),
  // and with `reshadow` brings the shadows of what was swapped up to date. The caller finishes as
  // after a reconcile. True when the scene changed.
  // The pages swapped in as `text_of` gives them (the PDF unchanged: other pages of the same
  // projection shown), finished as after a reconcile. True when the scene changed.
  // `placements` are the projection's, in the order its clip definitions follow.
  // `ready`, when given, holds pages parsed already (by page_swap_text's document, off the
  // window's thread): those are spliced from it, and text_of is not asked for them.
  bool show_pages(const std::vector<int32_t>& pages,
                  const std::function<bool(int32_t page, std::string* group, std::string* defs)>& text_of,
                  const std::vector<PagePlacement>& placements, std::map<int32_t, ParsedPage>* ready = nullptr);
  bool swap_page_groups(const std::vector<int32_t>& pages,
                        const std::function<bool(int32_t page, std::string* group, std::string* defs)>& text_of,
                        bool reshadow, const std::vector<PagePlacement>* placements = nullptr,
                        std::map<int32_t, ParsedPage>* ready = nullptr);
  // The page groups laid out anew for `placements` (the same layout, pages turned, inserted,
  // deleted or moved): the groups of the pages still placed keep their content, node ids and
  // shadows and only move; a placed page without a group, and each page of `remade`, gets the
  // group `text_of` gives (without clip definitions); the groups of pages no longer placed go.
  // The root's extent, the clip definitions' order, the shadows and the page matrices follow, as
  // after a reconcile. False, with nothing changed, when the scene's groups do not lie as a
  // projection lays them or a group cannot be made. `before`, when given, are the placements the
  // groups were laid out by: then they are taken to lie so (but for a few looked at), and a
  // group whose placement stands is not touched.
  bool relayout_page_groups(const std::vector<PagePlacement>& placements, const std::vector<PagePlacement>* before,
                            const std::set<int32_t>& remade,
                            const std::function<bool(int32_t page, std::string* group, std::string* defs)>& text_of);
  // As above; when the same pages stay in the same order (pages turned or cropped), only the
  // groups of `now` (the pages shown) and of `remade` move at once, and every other group is
  // left where it lies until it is settled (settle_page_groups) as its page comes into view: an
  // edit of a long document moves the few groups shown, not one per page. The placements are
  // kept (shared) for that.
  // With `generation`, the document's edit generation its caller read in its own hold, it takes
  // no lock of the document: a worker let in meanwhile keeps the window waiting for none of it.
  bool relayout_page_groups(const Placements& placements, const std::vector<PagePlacement>* before,
                            const std::set<int32_t>& remade,
                            const std::function<bool(int32_t page, std::string* group, std::string* defs)>& text_of,
                            const std::set<int32_t>& now, const uint64_t* generation = nullptr);
  // Moves the groups of `pages` (of every page when null) that a relayout left where they lay to
  // where its placements put them. True when a group moved.
  bool settle_page_groups(const std::vector<int32_t>* pages = nullptr);
  // As settle_page_groups, by layout position; the scene's settle_groups calls it.
  bool settle_page_positions(const std::vector<int64_t>* positions);
  // Whether a relayout left groups to be settled.
  bool page_groups_unsettled() const { return unsettled_any_; }
  // The page's ledger, made from the page as it stands when there is none. With `recorded`, only
  // the objects of those segment indices record their bytes (see LedgerEntry::recorded).
  bool ensure_page_ledger(int32_t page, std::string* error, const std::set<int32_t>* recorded = nullptr);
  std::string resolve_token(int32_t page, int32_t token, std::string* error);

  pdfm::Doc* doc = nullptr;
  svgscene::Scene* scene = nullptr;
  int32_t renderer_id = 0;
  std::function<std::set<int32_t>()> resident_pages;
  int32_t layout_mode = 0;
  int32_t layout_param = 6;
  std::mutex* doc_mutex = nullptr;
  // Takes doc_mutex as a locker its holder sees waiting, so that a worker drawing a page lets the
  // window's thread in at its next safe point rather than after its whole draw; the mutex's own
  // lock when unset.
  std::function<void()> lock_doc;
  ShadowMap shadows;
  PageMatrices page_matrices;
  std::map<int32_t, PageLedger> ledgers;
  int32_t next_token = 1;
  int32_t changes_applied = 0;
  // With the label, whether the gesture was refused, and the refusal message (empty when not
  // refused).
  std::function<void(const std::string& label, bool refused, const std::string& message)> on_changed;
  std::function<void(const std::vector<std::string>& refs)> on_selection;
  // Takes what a swap or a relayout let go of, to free it off the caller's thread; unset, it
  // is freed where it was let go.
  std::function<void(std::shared_ptr<LetGoNodes>)> let_go;
  // Called without the document mutex after a re-projection put pages of the PDF as it now
  // stands into the scene: once per page with the page's group and clip definitions, or once
  // with a null text for the whole projection. The facade keeps its own copy of the pages in
  // step, so that a scene assembled from it later does not show them as they were.
  std::function<void(int32_t page, const std::string* group, const std::string* defs)> on_reprojected;
  bool suppress = false;
  // The document's edit generation when the shadows were last built: a gesture planned
  // against shadows of an older PDF is refused.
  uint64_t shadow_generation = 0;
  // The message of the last refused gesture; empty after one that was not refused.
  std::string last_refusal;
  // The label of the journal step the last accepted gesture made; empty otherwise.
  std::string last_label;

 private:
  bool relayout_groups(const std::vector<PagePlacement>& placements, const std::vector<PagePlacement>* before,
                       const std::set<int32_t>& remade,
                       const std::function<bool(int32_t page, std::string* group, std::string* defs)>& text_of,
                       const std::set<int32_t>* now, const Placements* shared,
                       const uint64_t* generation = nullptr);
  // Moves the group at display position k where the unsettled placements put it.
  bool settle_group_at(size_t k);
  void forget_unsettled();
  // What a lazy relayout left: the placements the groups are to lie by, each page's position in
  // them, by position whether its group may still lie elsewhere, and the first page group's index
  // among the root's children.
  Placements unsettled_placements_;
  std::vector<int64_t> unsettled_position_;
  std::vector<bool> unsettled_;
  size_t unsettled_first_ = 0;
  bool unsettled_any_ = false;
  // With `shadows_current`, the shadows already describe the scene and are not made again.
  void finish_reconcile(bool shadows_current = false);
  // Takes the subtree out into the set let go of, with its shadows and its page matrix.
  void retire_subtree(svgscene::Node&& node);
  // The parent's child at `at` replaced by `node` (its ids given), the old one let go; nothing
  // around it moves.
  void replace_child(uint64_t parent_id, size_t at, svgscene::Node&& node);
  // As replace_child for a node numbered from 1 (number_page_for_splice): its ids moved past the
  // scene's. Answers what was added to them.
  uint64_t replace_child_numbered(uint64_t parent_id, size_t at, svgscene::Node&& node, uint64_t last_id);
  // As reshadow_child, the shadows below the child made ahead (keyed and parented `offset` below
  // the scene's ids) moved in.
  void reshadow_child_made(uint64_t parent_id, size_t at, ShadowMap&& below, uint64_t offset);
  // The clip definitions of the `changed` pages (their new ones as parsed, each list as a page's
  // definitions parse within the definitions element) put in place of their old ones, the others
  // kept with their nodes and shadows, the pages in the order `order` places them. False, with
  // nothing changed, when the definitions are not laid out as a projection lays them out.
  bool splice_defs(uint64_t defs_id, size_t at, std::map<int32_t, std::vector<svgscene::Node>>& changed,
                   const std::vector<PagePlacement>& order);
  // Hands the set let go of to `let_go` (or frees it).
  void send_retired();
  std::shared_ptr<LetGoNodes> retired_;
  // The page matrix a page group carries, noted in page_matrices.
  void note_page_matrix(const svgscene::Node& group);
  // Shadows for the parent's child at `at` and its subtree, as rebuild_shadows makes them.
  void reshadow_child(uint64_t parent_id, size_t at);
  // The shadow of the child at `at` itself (none for a text node or a placeholder); the child, or null.
  const svgscene::Node* shadow_child_itself(uint64_t parent_id, size_t at);
  // The page's current segmentation, made again only after the page changed (resolving every
  // token of a gesture against one state of the page costs one segmentation).
  const pdfc::Segmentation& current_segmentation(int32_t page);
  // Its selectable segments, kept with it.
  const std::vector<const pdfc::Segment*>& current_objects(int32_t page);
  // Several transforms of one page as one candidate; true when they were committed so.
  bool transform_run(const std::vector<const PlannedEdit*>& edits, const std::vector<int32_t>& tokens);
  int32_t seg_cache_page_ = -1;
  uint64_t seg_cache_generation_ = 0;
  size_t seg_cache_ops_ = 0;
  pdfc::Segmentation seg_cache_;
  std::vector<const pdfc::Segment*> seg_cache_objects_;
  void lock() {
    if (lock_doc)
      lock_doc();
    else if (doc_mutex)
      doc_mutex->lock();
  }
  void unlock() {
    if (doc_mutex) doc_mutex->unlock();
  }
};

// -- Shared with planning, the applier and re-projection

// Whether the element is a page group holding nothing but its locked white sheet (the form a
// page not shown takes, and a blank page's).
bool is_placeholder_group(const svgscene::Node& n);
// Records every element below `parent` (not `parent` itself), but for the page groups
// is_placeholder_group names, which keep no shadow (nor their sheets).
void snapshot_scene(ShadowMap& out, const svgscene::Node& parent);
// Records the elements below `root` whose ids are in `ids`, and every element above them, as
// snapshot_scene(out, root) records them.
void snapshot_lineage(ShadowMap& out, const svgscene::Node& root, const std::set<uint64_t>& ids);
// Records the element children of `parent` that `out` lacks.
void snapshot_children(ShadowMap& out, const svgscene::Node& parent);
// Puts the page group at (x, y) of the layout; true when it moved. Every move of a group goes
// through here, whatever form the group takes.
bool move_page_group(svgscene::Node& group, double x, double y);
// Whether the element is the page group of the page key "p<N>".
bool is_page_group_of(const svgscene::Node& n, const std::string& key);
inline constexpr size_t kNoPageGroup = size_t(-1);
// Index among the svg element's children of the page's group, kNoPageGroup when none: looked
// for first where its display position (the page record's own index when not given) puts it
// after the first group, then among all children.
size_t find_page_group(const svgscene::Node& svg, int32_t page, int64_t position = -1);
// Elements of class exactly "lumo-pdf-page", not descended into.
void collect_page_groups(const svgscene::Node& root, std::vector<const svgscene::Node*>& out);
// Element descendants with a data-pdf-oid, all descended into.
void collect_object_nodes(const svgscene::Node& group, std::vector<const svgscene::Node*>& out);
bool attributes_differ(const std::vector<svgscene::Attr>& a, const svgscene::Node& node);
// "p<page>/<index>", digits only; false for anything else (an id with a second '/').
bool parse_object_id(const std::string& oid, int* page, int* index);
// The page index of a page key "p<N>"; false for any other text.
bool parse_page_key(const std::string& key, int32_t* page);
// The selectable segments (content objects) of a segmentation, in content order.
std::vector<const pdfc::Segment*> selectable_segments(const pdfc::Segmentation& segs);
// An object's operator text, PDF white space trimmed at both ends: what its ledger entry holds.
std::string object_content_text(const pdfc::ContentList& list, const pdfc::Segment& seg);
// "data:#<length>:<fnv-1a>" for an href data URL longer than 4 bytes.
std::string shadow_value(const std::string& local, const std::string& value);
const svgscene::Node* find_svg_root(const svgscene::Node& node);
void clear_node_ids(svgscene::Node& node);
// The pages whose content or resources a journal step changes; false when the step changes the
// page layout (order, insertion, removal, rotation, crop) or objects not tied to one page.
bool pages_of_step(const pdfm::JournalStep& step, std::set<int32_t>* pages);
// Whether the step changes annotations alone: it lists or unlists annotations and makes or
// changes objects of its own, nothing else (no page's content, resources or layout). `listed`,
// when given, gets the pages whose annotation lists it changes.
bool annotations_only(const pdfm::JournalStep& step, std::set<int32_t>* listed);

// Transforms of several objects of one page (by current id, matrix in user space), given from the
// last object down, written as one journal step "Transform Object" whose entries are the splices
// the single transforms would have made one after the other. Only when their neighbourhoods on
// the page lie apart and the page with every splice verifies as the single edits' candidates
// do; false with nothing changed otherwise, and the caller makes them one by one. `segments`,
// when given, is the page's segmentation as it stands (pdfw::segment_page), taken instead of
// segmenting the page again.
bool transform_together(pdfm::Doc& doc, int page, const std::vector<std::pair<std::string, svgscene::Mat3>>& moves,
                        pdfc::Segmentation* segments = nullptr);

// Commits `tx` with `held` released for the length of the commit, so an observer that takes
// the document mutex (the write-back) can run; `held` is locked again afterwards.
void commit_scene_unlocked(svgscene::Scene& scene, svgscene::SceneTransaction& tx, std::unique_lock<std::mutex>& held);

}  // namespace pdfp
