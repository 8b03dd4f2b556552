#include "pdf/model/journal.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "pdf/model/doc.h"

namespace pdfm {
namespace {

// Insertion position clamped into 0..size.
size_t clamp_pos(int64_t pos, size_t size) {
  if (pos < 0) return 0;
  return std::min(static_cast<size_t>(pos), size);
}

// Removes `value` at `pos` when it is there, else its first occurrence, else nothing.
template <typename T>
void remove_at_or_first(std::vector<T>& v, int64_t pos, const T& value) {
  if (pos >= 0 && static_cast<size_t>(pos) < v.size() && v[pos] == value) {
    v.erase(v.begin() + pos);
    return;
  }
  auto it = std::find(v.begin(), v.end(), value);
  if (it != v.end()) v.erase(it);
}

template <typename T>
void remove_first(std::vector<T>& v, const T& value) {
  auto it = std::find(v.begin(), v.end(), value);
  if (it != v.end()) v.erase(it);
}

MintedObject& minted_at(DocModel& m, int32_t index) {
  if (index < 0) throw std::out_of_range("pdfm::journal: minted index out of range");
  return m.minted.at(static_cast<size_t>(index));
}

pdfi::ResMap& resource_map(pdfi::ResScope& scope, int32_t category) {
  switch (category) {
    case kResExtGState: return scope.extgstate;
    case kResFont: return scope.font;
    case kResXObject: return scope.xobject;
    default: return scope.colorspace;
  }
}

std::vector<AddedResource>::iterator find_added(std::vector<AddedResource>& list, int32_t category,
                                                const std::string& name) {
  return std::find_if(list.begin(), list.end(),
                      [&](const AddedResource& r) { return r.category == category && r.name == name; });
}

// Replaces `count` operators from `first` (both clamped to the list) by `with`.
void splice_ops(std::vector<pdfc::Op>& ops, int32_t first, size_t count, const std::vector<pdfc::Op>& with) {
  const size_t start = clamp_pos(first, ops.size());
  const size_t end = std::min(ops.size(), start + count);
  ops.erase(ops.begin() + start, ops.begin() + end);
  ops.insert(ops.begin() + start, with.begin(), with.end());
}

// Several splices of one page carried out in one pass over its operators. Made one by one, each
// splice moves every operator after it, so a gesture of a hundred moves on a long page moved the
// page's operators a hundred times, and again for the undo and the redo that verify it. The
// splices are first laid over the page as pieces (runs of its own operators, or of one splice's
// operators), each exactly as splice_ops would make it, clamping included; the list is then
// built once. Nothing is changed until it is complete.
class SpliceRun {
 public:
  explicit SpliceRun(std::vector<pdfc::Op>& ops) : ops_(ops), size_(ops.size()) {
    if (size_ > 0) pieces_.push_back(Piece{nullptr, 0, size_});
  }

  void splice(int32_t first, size_t count, const std::vector<pdfc::Op>& with) {
    const size_t start = clamp_pos(first, size_);
    const size_t end = std::min(size_, start + count);
    const size_t a = split_at(start);
    const size_t b = split_at(end);
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(a), pieces_.begin() + static_cast<std::ptrdiff_t>(b));
    if (!with.empty()) pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(a), Piece{&with, 0, with.size()});
    size_ = size_ - (end - start) + with.size();
  }

  // Replaces the page's operators by the result.
  void finish() {
    // Copies (which may throw) before anything is moved; moves of operators do not throw.
    std::vector<pdfc::Op> copies;
    for (const Piece& p : pieces_)
      if (p.from) copies.insert(copies.end(), p.from->begin() + static_cast<std::ptrdiff_t>(p.begin),
                                p.from->begin() + static_cast<std::ptrdiff_t>(p.end));
    std::vector<pdfc::Op> out;
    out.reserve(size_);
    size_t next_copy = 0;
    for (const Piece& p : pieces_) {
      if (p.from) {
        for (size_t i = p.begin; i < p.end; ++i) out.push_back(std::move(copies[next_copy++]));
      } else {
        for (size_t i = p.begin; i < p.end; ++i) out.push_back(std::move(ops_[i]));
      }
    }
    ops_.swap(out);
  }

 private:
  static_assert(std::is_nothrow_move_constructible_v<pdfc::Op>);
  struct Piece {
    const std::vector<pdfc::Op>* from;  // null: the page's own operators
    size_t begin, end;
  };

  // The index of the first piece that starts at `pos` (0 <= pos <= size_), splitting the piece
  // that holds it when it starts earlier.
  size_t split_at(size_t pos) {
    size_t at = 0;
    for (size_t i = 0; i < pieces_.size(); ++i) {
      const size_t len = pieces_[i].end - pieces_[i].begin;
      if (pos == at) return i;
      if (pos < at + len) {
        Piece tail = pieces_[i];
        tail.begin += pos - at;
        pieces_[i].end = tail.begin;
        pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
        return i + 1;
      }
      at += len;
    }
    return pieces_.size();
  }

  std::vector<pdfc::Op>& ops_;
  size_t size_;
  std::vector<Piece> pieces_;
};

void insert_page(DocModel& m, PageRec& rec, int32_t page, int32_t position) {
  rec.tombstone = false;
  m.page_order.insert(m.page_order.begin() + clamp_pos(position, m.page_order.size()), page);
}

void remove_page(DocModel& m, PageRec& rec, int32_t page, int32_t position) {
  remove_at_or_first(m.page_order, position, page);
  rec.tombstone = true;
}

const JournalStep& empty_step() {
  static const JournalStep step;
  return step;
}

}  // namespace

// Every lookup that can throw happens before the first change, so an entry that fails leaves
// the model untouched and a step can be rolled back entry by entry.
void Doc::apply_entry(const JournalEntry& e) {
  DocModel& m = model;
  switch (e.kind) {
    case JournalEntry::PageOrder:
      m.page_order = e.order_after;
      break;
    case JournalEntry::PageInsert:
      insert_page(m, page(e.add_page), e.add_page, e.add_position);
      break;
    case JournalEntry::PageRemove:
      remove_page(m, page(e.remove_page), e.remove_page, e.remove_position);
      break;
    case JournalEntry::PageDuplicate:
      insert_page(m, page(e.dup_page), e.dup_page, e.dup_position);
      break;
    case JournalEntry::ContentSplice: {
      PageRec& rec = page(e.splice_page);
      splice_ops(rec.content.edit().ops, e.splice_first, e.splice_removed.size(), e.splice_inserted);
      rec.content_edited = true;
      break;
    }
    case JournalEntry::MintedLive:
      minted_at(m, e.mint_index).alive = true;
      break;
    case JournalEntry::MintedDead:
      minted_at(m, e.mint_index).alive = false;
      break;
    case JournalEntry::MintedDict:
      minted_at(m, e.text_index).text = e.text_after;
      break;
    case JournalEntry::MintedDictStream: {
      MintedObject& o = minted_at(m, e.body_index);
      o.text = e.body_text_after;
      o.stream = e.body_stream_after;
      break;
    }
    case JournalEntry::PageResource: {
      PageRec& rec = page(e.res_page);
      pdfi::ResMap& map = resource_map(rec.resources(), e.res_category);
      if (e.res_remove) {
        map.erase(e.res_name);
      } else {
        map[e.res_name] = e.res_after;
      }
      AddedResource item;
      item.category = e.res_category;
      item.name = e.res_name;
      item.minted_index = e.res_minted_after;
      item.object = e.res_object_after;
      item.removed = e.res_remove;
      auto it = find_added(rec.added_resources.edit(), e.res_category, e.res_name);
      if (it != rec.added_resources.end()) {
        *it = std::move(item);
      } else {
        rec.added_resources.push_back(std::move(item));
      }
      break;
    }
    case JournalEntry::AnnotListAdd: {
      PageRec& rec = page(e.annot_page);
      if (e.annot_on_disk) {
        rec.removed_annotations.push_back(e.annot_object);
      } else {
        rec.added_annotations.push_back(e.annot_minted);
      }
      break;
    }
    case JournalEntry::AnnotListRemove: {
      PageRec& rec = page(e.unlist_page);
      remove_at_or_first(rec.added_annotations.edit(), e.unlist_position, e.unlist_minted);
      break;
    }
    case JournalEntry::OutlineReplace:
      m.outline = e.outline_after;
      break;
    case JournalEntry::PageCrop: {
      PageRec& rec = page(e.crop_page);
      rec.has_crop_box = e.crop_had_after;
      rec.crop_box = e.crop_after;
      rec.crop_edited = e.crop_edited_after;
      break;
    }
    case JournalEntry::SecurityReplace:
      m.security = e.security_after;
      break;
    case JournalEntry::PageRotate: {
      PageRec& rec = page(e.rot_page);
      rec.rotation = e.rot_after;
      rec.rotation_edited = e.rot_edited_after;
      rec.update_size();
      break;
    }
    case JournalEntry::OverrideSet:
      m.overrides[{e.ovr_object, e.ovr_generation}] = e.ovr_after;
      break;
    default:
      break;
  }
}

void Doc::revert_entry(const JournalEntry& e) {
  DocModel& m = model;
  switch (e.kind) {
    case JournalEntry::PageOrder:
      m.page_order = e.order_before;
      break;
    case JournalEntry::PageInsert:
      remove_page(m, page(e.add_page), e.add_page, e.add_position);
      break;
    case JournalEntry::PageRemove:
      insert_page(m, page(e.remove_page), e.remove_page, e.remove_position);
      break;
    case JournalEntry::PageDuplicate:
      remove_page(m, page(e.dup_page), e.dup_page, e.dup_position);
      break;
    case JournalEntry::ContentSplice: {
      PageRec& rec = page(e.splice_page);
      splice_ops(rec.content.edit().ops, e.splice_first, e.splice_inserted.size(), e.splice_removed);
      rec.content_edited = e.splice_edited_before;
      break;
    }
    case JournalEntry::MintedLive:
      minted_at(m, e.mint_index).alive = false;
      break;
    case JournalEntry::MintedDead:
      minted_at(m, e.mint_index).alive = true;
      break;
    case JournalEntry::MintedDict:
      minted_at(m, e.text_index).text = e.text_before;
      break;
    case JournalEntry::MintedDictStream: {
      MintedObject& o = minted_at(m, e.body_index);
      o.text = e.body_text_before;
      o.stream = e.body_stream_before;
      break;
    }
    case JournalEntry::PageResource: {
      PageRec& rec = page(e.res_page);
      pdfi::ResMap& map = resource_map(rec.resources(), e.res_category);
      if (e.res_had_before) {
        map[e.res_name] = e.res_before;
      } else {
        map.erase(e.res_name);
      }
      auto it = find_added(rec.added_resources.edit(), e.res_category, e.res_name);
      if (it != rec.added_resources.end()) {
        if (e.res_record_existed) {
          *it = e.res_record_before;
        } else {
          rec.added_resources.erase(it);
        }
      }
      break;
    }
    case JournalEntry::AnnotListAdd: {
      PageRec& rec = page(e.annot_page);
      if (e.annot_on_disk) {
        remove_first(rec.removed_annotations.edit(), e.annot_object);
      } else {
        remove_first(rec.added_annotations.edit(), e.annot_minted);
      }
      break;
    }
    case JournalEntry::AnnotListRemove: {
      PageRec& rec = page(e.unlist_page);
      auto& list = rec.added_annotations;
      if (e.unlist_position < 0 || static_cast<size_t>(e.unlist_position) > list.size()) {
        list.push_back(e.unlist_minted);
      } else {
        list.insert(list.begin() + e.unlist_position, e.unlist_minted);
      }
      break;
    }
    case JournalEntry::OutlineReplace:
      m.outline = e.outline_before;
      break;
    case JournalEntry::PageCrop: {
      PageRec& rec = page(e.crop_page);
      rec.has_crop_box = e.crop_had_before;
      rec.crop_box = e.crop_before;
      rec.crop_edited = e.crop_edited_before;
      break;
    }
    case JournalEntry::SecurityReplace:
      m.security = e.security_before;
      break;
    case JournalEntry::PageRotate: {
      PageRec& rec = page(e.rot_page);
      rec.rotation = e.rot_before;
      rec.rotation_edited = e.rot_edited_before;
      rec.update_size();
      break;
    }
    case JournalEntry::OverrideSet: {
      const std::pair<int32_t, int32_t> key{e.ovr_object, e.ovr_generation};
      if (e.ovr_had_before) {
        m.overrides[key] = e.ovr_before;
      } else {
        m.overrides.erase(key);
      }
      break;
    }
    default:
      break;
  }
}

namespace {

// Applies entries [0, n) in order; on failure takes back those applied, newest first, and
// rethrows. Nothing of the step remains when it throws.
// The end of the run of content splices of one page that starts at entries[from]: at least
// from + 1 when entries[from] is a splice, else from.
size_t splice_run_end(const std::vector<JournalEntry>& entries, size_t from) {
  size_t end = from;
  while (end < entries.size() && entries[end].kind == JournalEntry::ContentSplice &&
         entries[end].splice_page == entries[from].splice_page)
    ++end;
  return end;
}

// Entries [from, end), all splices of one page, applied (or reverted, last first) in one pass.
void splice_together(Doc& doc, const std::vector<JournalEntry>& entries, size_t from, size_t end, bool apply) {
  PageRec& rec = doc.page(entries[from].splice_page);
  SpliceRun run(rec.content.edit().ops);
  if (apply) {
    for (size_t i = from; i < end; ++i)
      run.splice(entries[i].splice_first, entries[i].splice_removed.size(), entries[i].splice_inserted);
  } else {
    for (size_t i = end; i > from; --i)
      run.splice(entries[i - 1].splice_first, entries[i - 1].splice_inserted.size(), entries[i - 1].splice_removed);
  }
  run.finish();
  rec.content_edited = apply ? true : entries[from].splice_edited_before;
}

// Bounds of one page's listing: past them the page counts as unread (stamped by every override).
constexpr int kMaxListedAnnotations = 4096;
constexpr int kMaxParentChain = 32;

bool dict_type_is(QPDFObjectHandle h, std::initializer_list<const char*> types) {
  if (!h.isInitialized() || !h.isDictionary()) return false;
  QPDFObjectHandle type = h.getKey("/Type");
  if (!type.isName()) return false;
  const std::string name = type.getName();
  for (const char* t : types)
    if (name == t) return true;
  return false;
}

// Catalog entries no page's drawing, text, marks or widgets read.
bool catalog_key_unshown(const std::string& key) {
  static const char* const kKeys[] = {"/Lang", "/ViewerPreferences", "/MarkInfo", "/Metadata", "/PageMode", "/PageLayout"};
  for (const char* k : kKeys)
    if (key == k) return true;
  return false;
}

bool same_value(QPDFObjectHandle a, QPDFObjectHandle b) {
  if (a.isIndirect() || b.isIndirect())
    return a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen();
  return a.unparse() == b.unparse();
}

// Two catalogs differing only in entries no page shows.
bool catalogs_differ_unshown(QPDFObjectHandle a, QPDFObjectHandle b) {
  if (!a.isDictionary() || !b.isDictionary()) return false;
  for (int pass = 0; pass < 2; ++pass) {
    QPDFObjectHandle one = pass == 0 ? a : b;
    QPDFObjectHandle other = pass == 0 ? b : a;
    for (const std::string& key : one.getKeys())
      if (!catalog_key_unshown(key) && (!other.hasKey(key) || !same_value(one.getKey(key), other.getKey(key))))
        return false;
  }
  return true;
}

// Whether no page shows object `ref` as overridden by `e`, before or after: a structure element,
// the structure root, a metadata stream, the document information, the viewer preferences, or
// the catalog changed only in such entries.
bool override_on_no_page(const Doc& doc, const JournalEntry& e) {
  if (!doc.qpdf) return false;
  const QPDFObjGen ref(e.ovr_object, e.ovr_generation);
  try {
    QPDFObjectHandle file = doc.qpdf->getObject(ref);
    std::vector<QPDFObjectHandle> states{file};
    for (const ObjectOverride* o : {&e.ovr_after, e.ovr_had_before ? &e.ovr_before : nullptr}) {
      if (!o) continue;
      QPDFObjectHandle parsed = o->parsed;
      if (parsed.isInitialized() && !parsed.isNull()) states.push_back(parsed);
    }
    bool all_unshown = true;
    for (QPDFObjectHandle h : states)
      if (!dict_type_is(h, {"/StructElem", "/StructTreeRoot", "/Metadata"})) all_unshown = false;
    if (all_unshown) return true;
    QPDFObjectHandle trailer = doc.qpdf->getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (info.isIndirect() && info.getObjGen() == ref) return true;
    QPDFObjectHandle root = trailer.getKey("/Root");
    if (!root.isIndirect()) return false;
    if (root.getObjGen() == ref) {
      for (size_t i = 1; i < states.size(); ++i)
        if (!catalogs_differ_unshown(states[0], states[i])) return false;
      for (size_t i = 2; i < states.size(); ++i)
        if (!catalogs_differ_unshown(states[1], states[i])) return false;
      return true;
    }
    QPDFObjectHandle shown_root = doc.mapped_object(root);
    for (QPDFObjectHandle catalog : {root, shown_root}) {
      if (!catalog.isDictionary()) continue;
      QPDFObjectHandle prefs = catalog.getKey("/ViewerPreferences");
      if (prefs.isIndirect() && prefs.getObjGen() == ref) return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

// Whether an override of an object the page shows through its annotations would find it among
// those listed for the page.
bool listing_current(const Doc& doc, size_t page) {
  const PageRec& rec = doc.model.pages[page];
  // A page's own minted annotations may name file objects its listing does not read.
  return doc.model.listed.current(static_cast<int32_t>(page), rec.change_stamp) && rec.added_annotations.empty();
}

// The pages an override of each object in `refs` may show on, marked in `hit`; false when that
// may be any page. An object some page listed (now or before its last stamp) is an annotation,
// a popup or a field, shown only by the pages listing it: those, and every page whose listing
// is not current. Any other object may be reached through resources (a font, an image, a form
// XObject, a colour space) or be one every page reads (the catalog's form or optional content):
// knowing which pages reach those would take a walk of every page's resources, so they stamp
// every page, unless no page shows them at all.
bool override_pages(const Doc& doc, const std::vector<const JournalEntry*>& overrides, std::vector<char>& hit) {
  const std::vector<PageRec>& pages = doc.model.pages;
  const auto& listed = doc.model.listed.objects;
  const auto lists = [](const std::vector<QPDFObjGen>& objects, QPDFObjGen ref) {
    return std::binary_search(objects.begin(), objects.end(), ref);
  };
  for (const JournalEntry* e : overrides) {
    const QPDFObjGen ref(e->ovr_object, e->ovr_generation);
    bool on_listed = false;
    for (const auto& [page, objects] : listed)
      if (lists(objects, ref)) {
        on_listed = true;
        break;
      }
    if (!on_listed && !override_on_no_page(doc, *e)) return false;
    // A page dictionary overridden shows on its own page at least.
    for (size_t i = 0; i < pages.size(); ++i)
      if (pages[i].object == ref || (on_listed && !listing_current(doc, i))) hit[i] = 1;
    if (!on_listed) continue;
    for (const auto& [page, objects] : listed)
      if (page >= 0 && static_cast<size_t>(page) < pages.size() && lists(objects, ref)) hit[static_cast<size_t>(page)] = 1;
  }
  return true;
}

// New stamps for the pages whose showing the entries may have changed: the page an entry names,
// the pages listing a session object an entry changed, and for an override of a file object the
// pages override_pages gives.
void restamp_pages(Doc& doc, const std::vector<JournalEntry>& entries) {
  std::vector<PageRec>& pages = doc.model.pages;
  const auto stamp = [&pages](int32_t page) {
    if (page >= 0 && static_cast<size_t>(page) < pages.size()) pages[page].change_stamp = PageRec::next_page_stamp();
  };
  std::vector<int32_t> minted;  // session objects changed, whose listing pages are looked up once
  std::vector<const JournalEntry*> overrides;
  for (const JournalEntry& e : entries) {
    switch (e.kind) {
      case JournalEntry::PageInsert: stamp(e.add_page); break;
      case JournalEntry::PageRemove: stamp(e.remove_page); break;
      case JournalEntry::PageDuplicate: stamp(e.dup_page); break;
      case JournalEntry::ContentSplice: stamp(e.splice_page); break;
      case JournalEntry::PageResource: stamp(e.res_page); break;
      case JournalEntry::AnnotListAdd: stamp(e.annot_page); break;
      case JournalEntry::AnnotListRemove: stamp(e.unlist_page); break;
      case JournalEntry::PageCrop: stamp(e.crop_page); break;
      case JournalEntry::PageRotate: stamp(e.rot_page); break;
      case JournalEntry::MintedLive:
      case JournalEntry::MintedDead: minted.push_back(e.mint_index); break;
      case JournalEntry::MintedDict: minted.push_back(e.text_index); break;
      case JournalEntry::MintedDictStream: minted.push_back(e.body_index); break;
      case JournalEntry::OverrideSet: overrides.push_back(&e); break;
      default:
        break;
    }
  }
  if (!overrides.empty()) {
    std::vector<char> hit(pages.size(), 0);
    if (!override_pages(doc, overrides, hit)) {
      for (PageRec& rec : pages) rec.change_stamp = PageRec::next_page_stamp();
      return;
    }
    for (size_t i = 0; i < pages.size(); ++i)
      if (hit[i]) pages[i].change_stamp = PageRec::next_page_stamp();
  }
  if (minted.empty()) return;
  std::sort(minted.begin(), minted.end());
  for (size_t i = 0; i < pages.size(); ++i)
    for (int32_t index : pages[i].added_annotations)
      if (std::binary_search(minted.begin(), minted.end(), index)) {
        pages[i].change_stamp = PageRec::next_page_stamp();
        break;
      }
}

void apply_all(Doc& doc, const std::vector<JournalEntry>& entries) {
  size_t done = 0;
  try {
    while (done < entries.size()) {
      const size_t end = splice_run_end(entries, done);
      if (end - done >= 2) {
        splice_together(doc, entries, done, end, true);
        done = end;
      } else {
        doc.apply_entry(entries[done]);
        ++done;  // only once applied: the rollback below must not revert an entry that threw
      }
    }
  } catch (...) {
    while (done > 0) doc.revert_entry(entries[--done]);
    restamp_pages(doc, entries);
    throw;
  }
  restamp_pages(doc, entries);
}

void revert_all(Doc& doc, const std::vector<JournalEntry>& entries) {
  size_t left = entries.size();
  try {
    while (left > 0) {
      // The run of splices of one page that ends at entries[left - 1].
      size_t from = left - 1;
      if (entries[from].kind == JournalEntry::ContentSplice)
        while (from > 0 && entries[from - 1].kind == JournalEntry::ContentSplice &&
               entries[from - 1].splice_page == entries[left - 1].splice_page)
          --from;
      if (left - from >= 2) {
        splice_together(doc, entries, from, left, false);
        left = from;
      } else {
        doc.revert_entry(entries[left - 1]);
        --left;
      }
    }
  } catch (...) {
    for (; left < entries.size(); ++left) doc.apply_entry(entries[left]);
    restamp_pages(doc, entries);
    throw;
  }
  restamp_pages(doc, entries);
}

}  // namespace

uint64_t PageRec::next_page_stamp() {
  static std::atomic<uint64_t> stamps{0};
  return stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Journal::commit(Doc& doc, JournalStep&& step) {
  apply_all(doc, step.entries);
  drop_redo();
  static std::atomic<uint64_t> serials{0};
  step.serial = serials.fetch_add(1, std::memory_order_relaxed) + 1;
  steps.push_back(std::move(step));
  cursor = static_cast<int32_t>(steps.size());
  ++generation;
}

void Journal::drop_redo() {
  if (cursor < 0) cursor = 0;
  if (static_cast<size_t>(cursor) < steps.size()) {
    steps.erase(steps.begin() + cursor, steps.end());
    if (cursor < saved) saved = -1;
  }
}

bool Journal::undo(Doc& doc, std::string* label) {
  if (cursor < 1 || static_cast<size_t>(cursor) > steps.size()) return false;
  const JournalStep& step = steps[cursor - 1];
  revert_all(doc, step.entries);
  --cursor;
  ++generation;
  if (label) *label = step.label;
  return true;
}

bool Journal::redo(Doc& doc, std::string* label) {
  if (cursor < 0 || static_cast<size_t>(cursor) >= steps.size()) return false;
  const JournalStep& step = steps[cursor];
  apply_all(doc, step.entries);
  ++cursor;
  ++generation;
  if (label) *label = step.label;
  return true;
}

bool Journal::merge_last(size_t n, const std::string& label) {
  if (n == 0 || cursor < 0 || static_cast<size_t>(cursor) != steps.size() || steps.size() < n) return false;
  const size_t first = steps.size() - n;
  JournalStep merged;
  merged.label = label;
  merged.serial = steps.back().serial;
  size_t total = 0;
  for (size_t i = first; i < steps.size(); ++i) total += steps[i].entries.size();
  merged.entries.reserve(total);
  for (size_t i = first; i < steps.size(); ++i) {
    for (const JournalEntry& e : steps[i].entries) merged.entries.push_back(e);
  }
  const int32_t old_cursor = cursor;
  steps.erase(steps.begin() + first, steps.end());
  steps.push_back(std::move(merged));
  const int32_t f = static_cast<int32_t>(first);
  if (saved == old_cursor) {
    saved = f + 1;
  } else if (f < saved && saved < old_cursor) {
    saved = -1;
  }
  cursor = f + 1;
  ++generation;
  return true;
}

const JournalStep& Journal::undo_step() const {
  if (cursor <= 0 || static_cast<size_t>(cursor) > steps.size()) return empty_step();
  return steps[cursor - 1];
}

const JournalStep& Journal::redo_step() const {
  if (cursor < 0 || static_cast<size_t>(cursor) >= steps.size()) return empty_step();
  return steps[cursor];
}

namespace {

// Whether `h` (as the file has it and as shown) may be noted as shown through the annotations
// alone: a dictionary that no page tree node or catalog is, which no page reaches otherwise.
bool listable(QPDFObjectHandle file, QPDFObjectHandle shown, QPDFObjGen root) {
  for (QPDFObjectHandle h : {file, shown}) {
    if (!h.isInitialized() || !h.isDictionary() || h.hasKey("/Count")) return false;
    if (dict_type_is(h, {"/Page", "/Pages", "/Catalog"})) return false;
  }
  return !file.isIndirect() || file.getObjGen() != root;
}

}  // namespace

void list_shown_objects(Doc& doc, int32_t page) {
  if (page < 0 || static_cast<size_t>(page) >= doc.model.pages.size()) return;
  const PageRec& rec = doc.model.pages[static_cast<size_t>(page)];
  ListedObjects& listed = doc.model.listed;
  if (listed.current(page, rec.change_stamp)) return;
  std::vector<QPDFObjGen> found;
  // A page of another file (inserted) or made here lists none of this file's objects.
  if (rec.handle.isInitialized() && doc.qpdf && rec.handle.getOwningQPDF() == doc.qpdf.get()) {
    try {
      QPDFObjectHandle dict = walk_page_dictionary(rec);
      // The list itself is left out even when indirect: an array may serve elsewhere too.
      QPDFObjectHandle annots = dict.isDictionary() ? dict.getKey("/Annots") : QPDFObjectHandle::newNull();
      annots = doc.mapped_object(annots);
      const QPDFObjectHandle root = doc.qpdf->getTrailer().getKey("/Root");
      const QPDFObjGen root_id = root.isIndirect() ? root.getObjGen() : QPDFObjGen();
      // An object one of the page's annotations reaches: noted, and its shown dictionary.
      const auto note = [&](QPDFObjectHandle h) {
        QPDFObjectHandle shown = doc.mapped_object(h);
        if (h.isIndirect() && listable(h, shown, root_id)) found.push_back(h.getObjGen());
        return shown;
      };
      if (annots.isArray()) {
        const int n = annots.getArrayNItems();
        if (n > kMaxListedAnnotations) return;  // left unread: every override stamps it
        for (int i = 0; i < n; ++i) {
          QPDFObjectHandle annot = note(annots.getArrayItem(i));
          if (!annot.isDictionary()) continue;
          QPDFObjectHandle popup = annot.getKey("/Popup");
          if (popup.isIndirect()) note(popup);
          QPDFObjectHandle field = annot;
          for (int depth = 0;; ++depth) {
            QPDFObjectHandle parent = field.getKey("/Parent");
            if (!parent.isIndirect()) break;
            if (depth == kMaxParentChain) return;
            field = note(parent);
            if (!field.isDictionary()) break;
          }
        }
      }
    } catch (const std::exception&) {
      return;
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  if (found.empty()) {
    listed.objects.erase(page);
  } else {
    found.shrink_to_fit();
    listed.objects[page] = std::move(found);
  }
  if (listed.stamps.size() <= static_cast<size_t>(page)) listed.stamps.resize(doc.model.pages.size(), 0);
  listed.stamps[static_cast<size_t>(page)] = rec.change_stamp;
}

}  // namespace pdfm
