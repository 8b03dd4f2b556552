// The document calls the host makes, in the host's terms: journal queries, assembly in one of
// the save driver's modes, page turns, pages for printing and the signature summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/document.h"
#include "edit/save/save_driver.h"

namespace veloui::doccalls {

// The history's answers come from the document's published copy and never wait for its lock.
bool is_modified(velo::Document& doc);
bool can_undo(velo::Document& doc);
bool can_redo(velo::Document& doc);
std::string undo_label(velo::Document& doc);
std::string redo_label(velo::Document& doc);
// Steps undo can revert.
int undo_depth(velo::Document& doc);
// One step back (undo) or forward; the pages are laid out and projected again and the change
// is announced. False when there was no step or the journal refused.
bool undo_redo(velo::Document& doc, bool undo);
void mark_saved(velo::Document& doc);
// Makes the published copy again after a change (waiting, if need be, for a holder to step aside).
void publish_journal_state(velo::Document& doc);
// Whether the page at this position has content from the file to redact, without the lock.
bool page_can_be_redacted(velo::Document& doc, int page);
// Moves with every journal change; caches of assembled bytes and summaries key on it.
std::int64_t structure_generation(velo::Document& doc);
// The same when the document's lock is free; false at once while a worker holds it.
bool structure_generation_now(velo::Document& doc, std::int64_t* generation);
// The same from the history's copy published after every change, without the lock; false before
// one is published.
bool published_generation(velo::Document& doc, std::int64_t* generation);
// The same, and the signatures report of that state when it was made already (else none), under
// one hold: false, nothing read, while another thread holds the lock.
bool signatures_now(velo::Document& doc, std::int64_t* generation, std::optional<std::string>* made);
// Turns the pages at these positions by a multiple of 90 degrees as one undoable step.
bool rotate_pages(velo::Document& doc, const std::vector<std::int64_t>& positions, int degrees);

struct Bytes {
  bool ok = false;
  std::string bytes;
  velo::Error error;
  velo::Document::SaveFacts facts;  // read while the bytes were assembled
};

// Assembles the document's bytes; the save report becomes the document's lastSaveReport and the
// result's. `signatures`: a full rebuild also reads the signatures of the state written.
Bytes assemble(velo::Document& doc, pdfm::SaveMode mode, const pdfm::SaveOptions* options, bool signatures = false);
// A new PDF of the pages at these positions, plaintext, as printing takes it.
Bytes extract_pages_for_print(velo::Document& doc, const std::vector<std::int64_t>& positions, bool keep_annotations);
// {"count":N,"documentLevel":bool,"fields":[{"field":..,"signer":..},...]} of the opened
// file's signed fields; "{}" without a model.
std::string signatures_json(velo::Document& doc);

}  // namespace veloui::doccalls
