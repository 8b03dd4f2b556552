#include "pdf/model/journal.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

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
      splice_ops(rec.content.ops, e.splice_first, e.splice_removed.size(), e.splice_inserted);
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
      pdfi::ResMap& map = resource_map(rec.resources, e.res_category);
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
      auto it = find_added(rec.added_resources, e.res_category, e.res_name);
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
      remove_at_or_first(rec.added_annotations, e.unlist_position, e.unlist_minted);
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
      splice_ops(rec.content.ops, e.splice_first, e.splice_inserted.size(), e.splice_removed);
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
      pdfi::ResMap& map = resource_map(rec.resources, e.res_category);
      if (e.res_had_before) {
        map[e.res_name] = e.res_before;
      } else {
        map.erase(e.res_name);
      }
      auto it = find_added(rec.added_resources, e.res_category, e.res_name);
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
        remove_first(rec.removed_annotations, e.annot_object);
      } else {
        remove_first(rec.added_annotations, e.annot_minted);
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
void apply_all(Doc& doc, const std::vector<JournalEntry>& entries) {
  size_t done = 0;
  try {
    for (; done < entries.size(); ++done) doc.apply_entry(entries[done]);
  } catch (...) {
    while (done > 0) doc.revert_entry(entries[--done]);
    throw;
  }
}

void revert_all(Doc& doc, const std::vector<JournalEntry>& entries) {
  size_t left = entries.size();
  try {
    for (; left > 0; --left) doc.revert_entry(entries[left - 1]);
  } catch (...) {
    for (; left < entries.size(); ++left) doc.apply_entry(entries[left]);
    throw;
  }
}

}  // namespace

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

}  // namespace pdfm
