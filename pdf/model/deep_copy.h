// Deep copy of objects from another file (inserted pages, placed graphics) into minted
// objects: every object the copied roots reach gets a new number and is written as PDF text
// with its references renumbered; objects equal to one already minted by an insertion, or
// planned by the same copy, are shared. Nothing of the document changes until the plan is
// minted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/model/doc.h"
#include "pdf/model/object_text.h"

namespace pdfm {

// Objects one copy may reach.
inline constexpr size_t kMaxCopyObjects = 200000;

struct CopyEntry {
  QPDFObjectHandle handle;
  int32_t state = 0;    // 0 not visited, 1 on the walk path, 2 finished
  bool pinned = false;  // a root or on a reference cycle: numbered first, never shared
  int32_t number = 0;   // valid when assigned
  bool assigned = false;
  int32_t slot = -1;  // its planned object
};

struct CopyTable {
  std::vector<CopyEntry> entries;
  std::map<QPDFObjGen, int32_t> index;
};

struct PlannedObject {
  int32_t number = 0;
  std::string dict_text;
  std::string stream_bytes;
  bool is_stream = false;
};

// Selects candidates for sharing; a match is always confirmed on the full contents.
uint64_t object_hash(const std::string& dict_text, const std::string& stream_bytes, bool is_stream);

// The entry of the handle's object, appended (unvisited) when new.
int32_t copy_intern(CopyTable& table, QPDFObjectHandle h);

// The indirect objects that `h` refers to: values of a stream's dictionary, a dictionary (keys
// in ascending order) or an array, searched through direct containers down to the nesting
// limit. An object may be listed more than once.
std::vector<QPDFObjectHandle> collect_refs(QPDFObjectHandle h);

// Writes copied objects with references through the number map; a reference outside it fails
// the copy.
class CopyWriter : public ObjectTextWriter {
 public:
  explicit CopyWriter(const std::map<QPDFObjGen, int32_t>& numbers) : numbers_(numbers) {}

  bool outside = false;  // the failure was a reference outside the number map

 protected:
  bool reference(QPDFObjectHandle ref, std::string* out) override;

 private:
  const std::map<QPDFObjGen, int32_t>& numbers_;
};

// Why a plan failed, for callers that word their own refusals.
enum class CopyFailure : int32_t {
  none = 0,
  cap = 1,        // more objects than the cap
  walk = 2,       // the object layer threw while the objects were collected
  object = 3,     // it threw while an object was written
  outside = 4,    // a reference left the collected objects
  too_deep = 5,   // a value nests deeper than written text may
};

struct CopyPlan {
  bool ok = false;
  std::string error;            // on failure, the text after "pdf: "
  CopyFailure failure = CopyFailure::none;
  std::string cause;            // the exception's or the writer's own text
  int32_t first_number = 0;     // the next minted number when planned
  std::vector<PlannedObject> planned;  // in slot order: minted in this order
  std::vector<int32_t> root_slots;     // the planned object of each root
  int32_t shared = 0;         // copied objects that reuse an equal object
  int32_t cycle_objects = 0;  // pinned objects other than the roots and `keep_apart`
};

// Walks from `roots` (in order) and plans their copy. `keep_apart` are objects never shared
// (page annotations: one annotation belongs to one page). Sharing considers live minted objects
// made by earlier insertions, and `file_objects`: copied objects that are, unchanged, objects of
// the document's own file (by the copy's object, the file's number, generation 0); those are
// referred to as they are, with nothing they reach walked. `cap` bounds the objects reached.
CopyPlan plan_deep_copy(const Doc& doc, const std::vector<QPDFObjectHandle>& roots,
                        const std::vector<QPDFObjectHandle>& keep_apart, size_t cap = kMaxCopyObjects,
                        const std::map<QPDFObjGen, int32_t>& file_objects = {});

// Mints the plan (inert, marked as inserted) and appends a MintedLive entry for each object to
// `entries`; the minted index of planned object i is the returned first index plus i. -1, with
// nothing minted, when the document's numbering no longer matches the plan.
int32_t mint_plan(Doc& doc, CopyPlan& plan, std::vector<JournalEntry>& entries);

}  // namespace pdfm
