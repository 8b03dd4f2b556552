// Deleting annotations: a minted one is switched off with the minted objects tied to it; a
// stored one (and its popup) is listed as removed from the page, which the save leaves out of
// /Annots.
#include <algorithm>
#include <exception>
#include <vector>
#include <utility>

#include "edit/annotations/annot_edit.h"
#include "edit/annotations/annot_journal.h"
#include "edit/annotations/annot_session.h"
#include "pdf/model/doc.h"

namespace pdfm {

namespace {

// Replies read past before the rest of a thread is left as it is: a thread is a few annotations.
constexpr std::size_t kRepliesRemovedAtMost = 10000;

QPDFObjGen indirect_key(QPDFObjectHandle dict, const char* key) {
  try {
    if (!dict.isDictionary()) return QPDFObjGen();
    QPDFObjectHandle value = dict.getKey(key);
    if (value.isIndirect()) return value.getObjGen();
  } catch (const std::exception&) {
  }
  return QPDFObjGen();
}

// Takes the stored annotation `id` (and its popup, when it has an indirect one) off the page,
// with the replies on the page that name it (/IRT) and theirs: left behind, a reply would name
// an annotation no longer there.
void commit_stored_removal(Doc& doc, int page, QPDFObjGen id, QPDFObjGen popup, const char* label) {
  JournalStep step;
  step.label = label;
  step.entries.push_back(stored_removed_entry(page, id));
  if (!is_null_id(popup)) step.entries.push_back(stored_removed_entry(page, popup));
  struct Stored {
    QPDFObjGen id, irt, popup;
  };
  std::vector<Stored> stored;
  for_each_stored_annotation(doc, page, [&](QPDFObjectHandle entry, QPDFObjectHandle mapped) {
    if (entry.isIndirect())
      stored.push_back(Stored{entry.getObjGen(), indirect_key(mapped, "/IRT"), indirect_key(mapped, "/Popup")});
  });
  std::vector<QPDFObjGen> gone{id};
  if (!is_null_id(popup)) gone.push_back(popup);
  auto is_gone = [&gone](QPDFObjGen g) { return std::find(gone.begin(), gone.end(), g) != gone.end(); };
  for (std::size_t at = 0; at < gone.size() && gone.size() < kRepliesRemovedAtMost; ++at)
    for (const Stored& a : stored) {
      if (a.irt != gone[at] || is_gone(a.id)) continue;
      gone.push_back(a.id);
      step.entries.push_back(stored_removed_entry(page, a.id));
      if (!is_null_id(a.popup) && !is_gone(a.popup)) {
        gone.push_back(a.popup);
        step.entries.push_back(stored_removed_entry(page, a.popup));
      }
    }
  doc.journal().commit(doc, std::move(step));
}

int32_t minted_index_for(const Doc& doc, int32_t minted_index, int32_t number) {
  return minted_index >= 0 ? minted_index : minted_index_of(doc, number);
}

// The indirect /Popup of the stored annotation as the session sees it (through its override).
QPDFObjGen stored_popup(const Doc& doc, QPDFObjGen id) {
  try {
    if (!doc.qpdf) return QPDFObjGen();
    QPDFObjectHandle annot = doc.mapped_object(doc.qpdf->getObject(id));
    if (!annot.isDictionary()) return QPDFObjGen();
    QPDFObjectHandle popup = annot.getKey("/Popup");
    if (popup.isIndirect()) return popup.getObjGen();
  } catch (const std::exception&) {
  }
  return QPDFObjGen();
}

}  // namespace

bool remove_minted_annotation(Doc& doc, int page, int32_t minted, const std::string& label, std::string* error) {
  std::vector<JournalEntry> entries;
  if (!switch_off_session_annotations(doc, page, {minted}, &entries, error)) return false;
  JournalStep step;
  step.label = label;
  step.entries = std::move(entries);
  doc.journal().commit(doc, std::move(step));
  return true;
}

bool delete_note(Doc& doc, int page, const NoteRow& note, std::string* error) {
  if (!page_record_valid(doc, page)) return refuse_with(error, "pdf: note deleted on a page that does not exist");
  if (note.minted) {
    const int32_t index = minted_index_for(doc, note.minted_index, note.object_number);
    if (index < 0) return refuse_with(error, "pdf: the session note has no minted row to switch off");
    return remove_minted_annotation(doc, page, index, "Delete Note", error);
  }
  if (is_null_id(note.object_id) || !stored_annotations_in_file(doc, page))
    return refuse_with(error, "pdf: the note has no on-disk object to delete");
  commit_stored_removal(doc, page, note.object_id, note.popup_id, "Delete Note");
  return true;
}

bool delete_annotation(Doc& doc, int page, const AnnotRecord& record, std::string* error) {
  if (!page_record_valid(doc, page)) return refuse_with(error, "pdf: annotation deleted on a page that does not exist");
  if (record.kind == AnnotNote) {
    NoteRow note;
    note.minted = record.minted;
    note.object_number = record.object_number;
    note.minted_index = record.minted_index;
    note.object_id = record.object_id;
    note.popup_id = record.popup_id;
    return delete_note(doc, page, note, error);
  }
  if (record.minted) {
    const int32_t index = minted_index_for(doc, record.minted_index, record.object_number);
    if (index < 0) return refuse_with(error, "pdf: the session annotation has no minted row to switch off");
    return remove_minted_annotation(doc, page, index, "Delete Annotation", error);
  }
  if (is_null_id(record.object_id) || !stored_annotations_in_file(doc, page))
    return refuse_with(error, "pdf: the annotation has no on-disk object to delete");
  // Its popup goes with it, as a note's does: left behind it would be an empty window.
  commit_stored_removal(doc, page, record.object_id, stored_popup(doc, record.object_id), "Delete Annotation");
  return true;
}

}  // namespace pdfm
