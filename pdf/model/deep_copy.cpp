/*
 * Plans a copy in memory first, then mints it in a separate step. Planning walks the references
 * depth first from the roots, entering each object once in a table, and records the order in which
 * objects finish, children before parents. Pinned objects get their numbers before any text is
 * written; the others are written in finishing order, so the references in their text already have
 * final numbers and equal objects can be found by comparing text. The pinned ones are written
 * last, and minting then relies on the document's numbering not having moved since.
 */
#include "pdf/model/deep_copy.h"

#include <exception>
#include <memory>
#include <unordered_map>

#include <qpdf/Buffer.hh>

namespace pdfm {
namespace {

void collect_value(QPDFObjectHandle v, int level, std::vector<QPDFObjectHandle>& out);

// An indirect value is listed and not entered, so the recursion stays inside one object. Only
// direct containers raise the level; past the limit their references are left out of the list.
void collect_members(QPDFObjectHandle h, int level, std::vector<QPDFObjectHandle>& out) {
  if (level > kMaxWrittenDepth) return;
  if (h.isDictionary()) {
    for (const std::string& key : h.getKeys()) collect_value(h.getKey(key), level, out);
  } else if (h.isArray()) {
    const int n = h.getArrayNItems();
    for (int i = 0; i < n; ++i) collect_value(h.getArrayItem(i), level, out);
  }
}

void collect_value(QPDFObjectHandle v, int level, std::vector<QPDFObjectHandle>& out) {
  if (v.isIndirect()) {
    out.push_back(v);
  } else if (v.isDictionary() || v.isArray()) {
    collect_members(v, level + 1, out);
  }
}

// One object on the walk path, with `cursor` at the next reference to follow. Keeping the path in
// a vector lets a long chain of objects grow the heap instead of the call stack.
struct Frame {
  int32_t entry;
  std::vector<QPDFObjectHandle> refs;
  size_t cursor = 0;
};

using HashIndex = std::unordered_map<uint64_t, std::vector<int32_t>>;

}  // namespace

uint64_t object_hash(const std::string& dict_text, const std::string& stream_bytes, bool is_stream) {
  uint64_t h = 0x14650fb0739d0383ULL;
  // The two strings are hashed with no separator, so "ab" with "c" and "a" with "bc" give the same
  // value. That is harmless because a match is confirmed field by field.
  for (unsigned char c : dict_text) h = (h ^ c) * 0x100000001b3ULL;
  for (unsigned char c : stream_bytes) h = (h ^ c) * 0x100000001b3ULL;
  // Keeps an empty stream apart from a plain dictionary with the same text.
  if (is_stream) h ^= 0x9e3779b97f4a7c15ULL;
  return h;
}

// Appending may move the entries, so callers hold on to the index and take a reference only after
// the call.
int32_t copy_intern(CopyTable& table, QPDFObjectHandle h) {
  const QPDFObjGen og = h.getObjGen();
  auto it = table.index.find(og);
  if (it != table.index.end()) return it->second;
  const int32_t i = static_cast<int32_t>(table.entries.size());
  CopyEntry e;
  e.handle = h;
  table.entries.push_back(std::move(e));
  table.index.emplace(og, i);
  return i;
}

std::vector<QPDFObjectHandle> collect_refs(QPDFObjectHandle h) {
  std::vector<QPDFObjectHandle> out;
  collect_members(h.isStream() ? h.getDict() : h, 0, out);
  return out;
}

bool CopyWriter::reference(QPDFObjectHandle ref, std::string* out) {
  auto it = numbers_.find(ref.getObjGen());
  if (it == numbers_.end()) {
    // Set apart from the error text so that the planner can tell this failure from a nesting one.
    outside = true;
    fail("the copied subtree references an object outside itself");
    return false;
  }
  *out = std::to_string(it->second) + " 0 R";
  return true;
}

CopyPlan plan_deep_copy(const Doc& doc, const std::vector<QPDFObjectHandle>& roots,
                        const std::vector<QPDFObjectHandle>& keep_apart, size_t cap,
                        const std::map<QPDFObjGen, int32_t>& file_objects) {
  CopyPlan plan;
  CopyTable table;
  std::vector<int32_t> root_entries, finished, in_file;
  std::vector<char> on_cycle;
  try {
    for (const QPDFObjectHandle& r : roots) {
      const int32_t i = copy_intern(table, r);
      // A root given twice gets one entry: it is walked once, numbered once, and its slot appears
      // twice in `root_slots`.
      table.entries[i].pinned = true;
      root_entries.push_back(i);
    }
    for (const QPDFObjectHandle& a : keep_apart) {
      // Only marked here, not walked: one that no root reaches never finishes and gets no number.
      if (a.isIndirect()) table.entries[copy_intern(table, a)].pinned = true;
    }
    for (int32_t root : root_entries) {
      if (table.entries[root].state != 0) continue;
      table.entries[root].state = 1;
      std::vector<Frame> stack;
      stack.push_back({root, collect_refs(table.entries[root].handle)});
      while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.cursor < top.refs.size()) {
          const int32_t i = copy_intern(table, top.refs[top.cursor++]);
          CopyEntry& e = table.entries[i];
          // The reference leads back to an object still on the path. With A to B to A, B finishes
          // first but its text needs A's number, so A is pinned to be numbered before anything is
          // written. B can stay unpinned.
          if (e.state == 1) {
            e.pinned = true;
            if (on_cycle.size() <= static_cast<size_t>(i)) on_cycle.resize(table.entries.size());
            on_cycle[i] = 1;
          } else if (e.state == 0) {
            if (!e.pinned && !file_objects.empty()) {
              if (auto f = file_objects.find(e.handle.getObjGen()); f != file_objects.end()) {
                // Finished without entering `finished`, so it is neither written nor planned and
                // its own references are not followed.
                e.state = 2;
                e.assigned = true;
                e.number = f->second;
                in_file.push_back(i);
                continue;
              }
            }
            if (table.entries.size() > cap) {
              plan.error = "insert pages: the source subtree exceeds the declared object cap";
              plan.failure = CopyFailure::cap;
              return plan;
            }
            e.state = 1;
            stack.push_back({i, collect_refs(e.handle)});
          }
        } else {
          // All references are done, so this object comes after everything it reaches, except
          // along a cycle.
          table.entries[top.entry].state = 2;
          finished.push_back(top.entry);
          stack.pop_back();
        }
      }
    }
  } catch (const std::exception& e) {
    plan.error = std::string("insert pages: the source subtree is unreadable: ") + e.what();
    plan.failure = CopyFailure::walk;
    plan.cause = e.what();
    return plan;
  }

  // Must agree with the numbering in `mint_object`: with 100 base objects and 5 minted, the first
  // is 106 and slot 2 becomes 108.
  plan.first_number = static_cast<int32_t>(doc.base_object_count + static_cast<int64_t>(doc.model.minted.size()) + 1);
  std::map<QPDFObjGen, int32_t> numbers;
  for (int32_t i : in_file) {
    numbers[table.entries[i].handle.getObjGen()] = table.entries[i].number;
    ++plan.shared;
  }
  std::vector<int32_t> slot_entries;
  // Slot and number advance together, so a number is taken only by an object that will be minted.
  // The pushed object is a placeholder whose text is filled in later.
  auto plan_new = [&](int32_t i) {
    CopyEntry& e = table.entries[i];
    e.slot = static_cast<int32_t>(plan.planned.size());
    e.number = plan.first_number + e.slot;
    e.assigned = true;
    numbers[e.handle.getObjGen()] = e.number;
    PlannedObject p;
    p.number = e.number;
    plan.planned.push_back(std::move(p));
    slot_entries.push_back(i);
  };
  for (int32_t r : root_entries)
    if (!table.entries[r].assigned) plan_new(r);
  for (int32_t i : finished) {
    if (!table.entries[i].pinned || table.entries[i].assigned) continue;
    plan_new(i);
    if (static_cast<size_t>(i) < on_cycle.size() && on_cycle[i]) ++plan.cycle_objects;
  }
  for (int32_t r : root_entries) plan.root_slots.push_back(table.entries[r].slot);
  // Slots below this have numbers but no text yet.
  const size_t pinned_slots = plan.planned.size();

  // Pinned objects of this plan are not entered in `planned_index`, so no other copied object is
  // merged into them.
  HashIndex minted_index, planned_index;
  for (size_t m = 0; m < doc.model.minted.size(); ++m) {
    const MintedObject& o = doc.model.minted[m];
    if (o.alive && o.imported) minted_index[object_hash(o.text, o.stream, o.is_stream)].push_back(static_cast<int32_t>(m));
  }
  auto find_equal_object = [&](uint64_t hash, const PlannedObject& p) -> int32_t {
    auto hit = minted_index.find(hash);
    if (hit != minted_index.end()) {
      for (int32_t m : hit->second) {
        const MintedObject& o = doc.model.minted[m];
        if (o.is_stream == p.is_stream && o.text == p.dict_text && o.stream == p.stream_bytes) return o.number;
      }
    }
    hit = planned_index.find(hash);
    if (hit != planned_index.end()) {
      for (int32_t s : hit->second) {
        const PlannedObject& o = plan.planned[s];
        if (o.is_stream == p.is_stream && o.dict_text == p.dict_text && o.stream_bytes == p.stream_bytes) return o.number;
      }
    }
    return -1;
  };

  CopyWriter writer(numbers);
  auto write = [&](QPDFObjectHandle h, PlannedObject& p) {
    p.is_stream = h.isStream();
    if (p.is_stream) {
      std::shared_ptr<Buffer> raw = h.getRawStreamData();
      if (raw && raw->getSize()) p.stream_bytes.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
      p.dict_text = writer.stream_dict(h, p.stream_bytes.size());
    } else {
      p.dict_text = writer.object(h);
    }
    // The writer records its failure instead of relying on an exception; throwing here stops the
    // plan, and `writer.ok` tells the handler which kind it was.
    if (!writer.ok) throw std::runtime_error(writer.error);
  };
  try {
    // Children first makes sharing spread upwards: if two equal fonts both become 108, two
    // dictionaries that differed only in which font they named now have the same text and merge
    // too.
    for (int32_t i : finished) {
      if (table.entries[i].assigned) continue;
      PlannedObject p;
      write(table.entries[i].handle, p);
      const uint64_t hash = object_hash(p.dict_text, p.stream_bytes, p.is_stream);
      const int32_t number = find_equal_object(hash, p);
      if (number >= 0) {
        CopyEntry& e = table.entries[i];
        e.number = number;
        e.assigned = true;
        numbers[e.handle.getObjGen()] = number;
        ++plan.shared;
        continue;
      }
      plan_new(i);
      const int32_t slot = table.entries[i].slot;
      // The finished object replaces the placeholder, so the number has to be carried over first.
      p.number = plan.planned[slot].number;
      plan.planned[slot] = std::move(p);
      planned_index[hash].push_back(slot);
    }
    // These may refer to anything in the copy, which by now is all numbered.
    for (size_t s = 0; s < pinned_slots; ++s) {
      PlannedObject& p = plan.planned[s];
      write(table.entries[slot_entries[s]].handle, p);
    }
  } catch (const std::exception& e) {
    // A failed plan keeps no half-written objects that could be minted.
    plan.planned.clear();
    plan.root_slots.clear();
    plan.error = writer.ok ? std::string("insert pages: a copied object is unreadable: ") + e.what()
                           : "insert pages: " + writer.error;
    plan.failure = writer.ok ? CopyFailure::object : writer.outside ? CopyFailure::outside : CopyFailure::too_deep;
    plan.cause = writer.ok ? std::string(e.what()) : writer.error;
    return plan;
  }
  plan.ok = true;
  return plan;
}

int32_t mint_plan(Doc& doc, CopyPlan& plan, std::vector<JournalEntry>& entries) {
  // Anything minted since planning shifts the next number, and the references already written into
  // the texts would then name the wrong objects.
  if (plan.first_number != doc.base_object_count + static_cast<int64_t>(doc.model.minted.size()) + 1) return -1;
  const int32_t first = static_cast<int32_t>(doc.model.minted.size());
  for (PlannedObject& p : plan.planned) {
    // The text and bytes are moved out, leaving the plan's objects empty afterwards.
    const int m = doc.mint_object(std::move(p.dict_text), std::move(p.stream_bytes), p.is_stream);
    // Lets later copies share this object, once it is alive.
    doc.model.minted[m].imported = true;
    JournalEntry e;
    e.kind = JournalEntry::MintedLive;
    e.mint_index = m;
    entries.push_back(std::move(e));
  }
  return first;
}

}  // namespace pdfm
