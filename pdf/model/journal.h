// The edit journal: every change to an open document's model is an entry of a labelled step.
// Entries carry the state before and after, so applying and reverting are plain assignments,
// insertions and removals.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/model/content.h"
#include "pdf/model/outline.h"
#include "pdf/model/res_scope.h"

namespace pdfm {

class Doc;

// Resource categories of added resources and resource-change entries.
inline constexpr int32_t kResColorSpace = 0;  // also any value not listed here
inline constexpr int32_t kResExtGState = 1;
inline constexpr int32_t kResFont = 2;
inline constexpr int32_t kResXObject = 3;

// A resource added to a page since opening; the save writes it into the page's /Resources.
struct AddedResource {
  int32_t category = 0;
  std::string name;           // with its leading "/"
  int32_t minted_index = -1;  // index into DocModel::minted, or -1
  QPDFObjGen object;          // the file object named, when not minted
  bool removed = false;       // the name is taken out of the page's resources instead
};

// Replacement body of an existing object of the file.
struct ObjectOverride {
  std::string text;         // the object as PDF text
  QPDFObjectHandle parsed;  // that text parsed; null when there was no override
};

// The file objects each page shows through its annotation list: each annotation, its popup and
// its chain of parent fields. Kept beside the page records, for
// the few pages that list any.
struct ListedObjects {
  std::vector<uint64_t> stamps;  // by page record: the change stamp they were read at; 0 never
  std::unordered_map<int32_t, std::vector<QPDFObjGen>> objects;  // by page record, sorted

  // Read at the page's present stamp `stamp`.
  bool current(int32_t page, uint64_t stamp) const {
    return page >= 0 && static_cast<size_t>(page) < stamps.size() && stamps[static_cast<size_t>(page)] == stamp;
  }
};

// Passwords and permissions requested for the next save.
struct SecuritySettings {
  bool changed = false;  // the user set security since opening
  bool encrypt = false;  // false together with `changed`: remove encryption
  std::string user_password;
  std::string owner_password;
  bool allow_print = true;
  bool allow_copy = true;
  bool allow_assemble = true;
  bool allow_annotate = true;
  bool allow_forms = true;
};

using Box = std::array<double, 4>;  // x0 y0 x1 y1

// One elementary change. Only the fields of the entry's kind are meaningful.
struct JournalEntry {
  enum Kind : int32_t {
    PageOrder = 0,
    PageInsert = 1,
    PageRemove = 2,
    PageDuplicate = 3,
    ContentSplice = 4,
    MintedLive = 5,
    PageResource = 6,
    AnnotListAdd = 7,
    OutlineReplace = 8,
    PageCrop = 9,
    SecurityReplace = 10,
    PageRotate = 11,
    OverrideSet = 12,
    MintedDict = 13,
    MintedDead = 14,
    AnnotListRemove = 15,
    MintedDictStream = 16,
  };

  int32_t kind = PageOrder;

  // 0 page order
  std::vector<int32_t> order_before;
  std::vector<int32_t> order_after;
  // 1 page added
  int32_t add_page = -1;
  int32_t add_position = 0;
  double add_width = 0;  // informative
  double add_height = 0;
  // 2 page removed
  int32_t remove_page = -1;
  int32_t remove_position = 0;
  // 3 page duplicated
  int32_t dup_page = -1;
  int32_t dup_source = -1;  // informative
  int32_t dup_position = 0;
  // 4 content splice
  int32_t splice_page = -1;
  int32_t splice_first = 0;
  std::vector<pdfc::Op> splice_removed;
  std::vector<pdfc::Op> splice_inserted;
  bool splice_edited_before = false;
  // 5 minted object made alive, 14 made dead
  int32_t mint_index = -1;
  // 13 minted text
  int32_t text_index = -1;
  std::string text_before;
  std::string text_after;
  // 16 minted text and stream
  int32_t body_index = -1;
  std::string body_text_before;
  std::string body_text_after;
  std::string body_stream_before;
  std::string body_stream_after;
  // 6 page resource
  int32_t res_page = -1;
  int32_t res_category = 0;
  std::string res_name;
  ResourceRef res_after;
  int32_t res_minted_after = -1;
  QPDFObjGen res_object_after;
  bool res_had_before = false;
  ResourceRef res_before;
  AddedResource res_record_before;
  bool res_record_existed = false;
  bool res_remove = false;  // the name is taken out of the page's resources, not bound
  // 7 annotation reference
  int32_t annot_page = -1;
  bool annot_on_disk = false;
  int32_t annot_minted = -1;
  QPDFObjGen annot_object;
  // 15 added annotation removed
  int32_t unlist_page = -1;
  int32_t unlist_minted = -1;
  int32_t unlist_position = -1;
  // 8 outline
  Outline outline_before;
  Outline outline_after;
  // 9 crop box
  int32_t crop_page = -1;
  bool crop_had_before = false;
  bool crop_had_after = false;
  bool crop_edited_before = false;
  bool crop_edited_after = false;
  Box crop_before{};
  Box crop_after{};
  // 10 security
  SecuritySettings security_before;
  SecuritySettings security_after;
  // 11 rotation
  int32_t rot_page = -1;
  int32_t rot_before = 0;
  int32_t rot_after = 0;
  bool rot_edited_before = false;
  bool rot_edited_after = false;
  // 12 object override
  int32_t ovr_object = 0;
  int32_t ovr_generation = 0;
  bool ovr_had_before = false;
  ObjectOverride ovr_before;
  ObjectOverride ovr_after;
};

struct JournalStep {
  std::string label;
  std::vector<JournalEntry> entries;  // applied in order, reverted in reverse
  // Set at commit, unique in the process (so across journals and reopened documents); a merged
  // step keeps its newest step's. Lets a caller tell whether the step before the cursor is
  // still the one it committed.
  uint64_t serial = 0;
};

// The undo history of one document. A commit, undo or redo is all or nothing: when an entry
// cannot be carried out (an index outside the model), the entries already carried out are
// taken back, the journal is left as it was and the exception reaches the caller.
class Journal {
 public:
  std::vector<JournalStep> steps;
  int32_t cursor = 0;  // steps applied; the rest is the redo tail
  int32_t saved = 0;   // cursor when last saved or opened; -1 when unreachable
  // Raised by every commit, undo, redo and merge that changes the history. Unlike the step
  // count and cursor, it never returns to an earlier value (an undo followed by a new commit
  // would), so caches keyed on it cannot serve content from before a change.
  uint64_t generation = 0;

  void commit(Doc& doc, JournalStep&& step);
  bool undo(Doc& doc, std::string* label);
  bool redo(Doc& doc, std::string* label);
  void drop_redo();
  bool merge_last(size_t n, const std::string& label);
  const JournalStep& undo_step() const;
  const JournalStep& redo_step() const;
};

// Reads into the page's record which file objects it shows through its annotation list (see
// PageRec::listed_objects), unless read at its present stamp. An override of an object some
// page lists then stamps only the pages listing it (and those not read since their last
// stamp). A reader of every page calls it, with a WalkRead in force so its reads go aside.
void list_shown_objects(Doc& doc, int32_t page);

}  // namespace pdfm
