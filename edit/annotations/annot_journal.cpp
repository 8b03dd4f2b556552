/*
 * Builds the entries of annotation journal steps and the results that edits return. The entry
 * builders only describe a change, with the state before it where the entry carries one; handing
 * the finished step to the journal is left to commit_markup and commit_clearing.
 */
#include "edit/annotations/annot_journal.h"

#include <utility>

#include "pdf/model/doc.h"

namespace pdfm {

// Switched-off rows count as well, since numbers follow the row's position: 40 base objects and 3
// rows give 44.
int next_minted_number(const Doc& doc) {
  return static_cast<int>(doc.base_object_count + static_cast<int64_t>(doc.model.minted.size()) + 1);
}

int32_t live_minted(const Doc& doc, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= doc.model.minted.size() ||
      !doc.model.minted[static_cast<size_t>(index)].alive)
    return -1;
  return index;
}

JournalEntry minted_live_entry(int32_t index) {
  JournalEntry e;
  e.kind = JournalEntry::MintedLive;
  e.mint_index = index;
  return e;
}

JournalEntry session_listed_entry(int page, int32_t index) {
  JournalEntry e;
  e.kind = JournalEntry::AnnotListAdd;
  e.annot_page = page;
  e.annot_on_disk = false;
  e.annot_minted = index;
  return e;
}

// The same entry kind as for a session annotation; annot_on_disk is what turns the listing into a
// removal.
JournalEntry stored_removed_entry(int page, QPDFObjGen id) {
  JournalEntry e;
  e.kind = JournalEntry::AnnotListAdd;
  e.annot_page = page;
  e.annot_on_disk = true;
  e.annot_object = id;
  return e;
}

// The text before is copied now, so build the entry from the state the step will be applied to.
// The index is not checked.
JournalEntry minted_text_entry(const Doc& doc, int32_t index, std::string after) {
  JournalEntry e;
  e.kind = JournalEntry::MintedDict;
  e.text_index = index;
  e.text_before = doc.model.minted[static_cast<size_t>(index)].text;
  e.text_after = std::move(after);
  return e;
}

JournalEntry minted_body_entry(const Doc& doc, int32_t index, std::string text, std::string stream) {
  const MintedObject& m = doc.model.minted[static_cast<size_t>(index)];
  JournalEntry e;
  e.kind = JournalEntry::MintedDictStream;
  e.body_index = index;
  e.body_text_before = m.text;
  e.body_text_after = std::move(text);
  e.body_stream_before = m.stream;
  e.body_stream_after = std::move(stream);
  return e;
}

MarkupResult markup_refused(std::string text) {
  MarkupResult r;
  r.error = std::move(text);
  return r;
}

MarkupResult commit_markup(Doc& doc, JournalStep&& step, int64_t number) {
  MarkupResult r;
  r.object_number = number;
  // The label is copied before the step is moved into the journal.
  r.label = step.label;
  doc.journal().commit(doc, std::move(step));
  r.ok = true;
  return r;
}

// Returns true so that an edit can end with this call, and clears stale error text.
bool commit_clearing(Doc& doc, JournalStep&& step, std::string* error) {
  doc.journal().commit(doc, std::move(step));
  if (error) error->clear();
  return true;
}

bool refuse_with(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

// Tombstoned pages pass, as only the index is checked.
bool page_record_valid(const Doc& doc, int page) {
  return page >= 0 && static_cast<size_t>(page) < doc.model.pages.size();
}

bool is_null_id(QPDFObjGen id) { return id.getObj() == 0 && id.getGen() == 0; }

}  // namespace pdfm
