/*
 * Forwards the host's document calls to velo::Document and turns what comes back into plain values
 * or a Bytes record. History queries refresh the published journal copy if they can and then read
 * one field of it. Generations come from the model inside a lock callback, or from that copy. Each
 * route masks the number the same way, so equal generations give equal keys.
 */
#include "host/document_calls.h"

#include <limits>
#include <memory>
#include <mutex>

namespace veloui::doccalls {

namespace {

bool usable(velo::Document& doc) { return doc.pdfDoc && doc.documentMutex; }

// The published copy, made again first when the lock is free at once: a change the window was
// not told of yet still shows, and a holder never keeps these answers waiting.
std::shared_ptr<const velo::Document::JournalState> known(velo::Document& doc) {
  // Must come before the read below; otherwise the answer could be one change behind.
  doc.publishJournalStateNow();
  return doc.journalState();
}

}  // namespace

bool is_modified(velo::Document& doc) { return known(doc)->modified; }

bool can_undo(velo::Document& doc) { return known(doc)->canUndo; }

bool can_redo(velo::Document& doc) { return known(doc)->canRedo; }

std::string undo_label(velo::Document& doc) { return known(doc)->undoLabel; }

std::string redo_label(velo::Document& doc) { return known(doc)->redoLabel; }

int undo_depth(velo::Document& doc) { return known(doc)->undoDepth; }

void publish_journal_state(velo::Document& doc) { doc.publishJournalStateLocking(); }

bool page_can_be_redacted(velo::Document& doc, int page) {
  // Called only for its refresh of the published state; the returned copy is dropped.
  known(doc);
  return doc.pageCanBeRedactedKnown(page);
}

bool undo_redo(velo::Document& doc, bool undo) { return usable(doc) && doc.undoRedo(undo); }

void mark_saved(velo::Document& doc) { doc.markSaved(); }

std::int64_t structure_generation(velo::Document& doc) {
  // The journal's generation moves with every commit, undo, redo and merge (the facade's
  // change generation only with rebuilds), so bytes assembled under one key are current.
  std::int64_t generation = 0;
  doc.withPdfDoc([&generation](pdfm::Doc& model) {
    // The mask clears the top bit so the key is never negative: 2^63 + 5 becomes 5. If the
    // callback does not run, the key stays 0.
    generation = std::int64_t(model.edit_generation() & std::uint64_t(std::numeric_limits<std::int64_t>::max()));
  });
  return generation;
}

bool structure_generation_now(velo::Document& doc, std::int64_t* generation) {
  return doc.tryWithPdfDoc([generation](pdfm::Doc& model) {
    *generation = std::int64_t(model.edit_generation() & std::uint64_t(std::numeric_limits<std::int64_t>::max()));
  });
}

bool published_generation(velo::Document& doc, std::int64_t* generation) {
  const std::shared_ptr<const velo::Document::JournalState> copy = doc.journalState();
  // Serial 0 marks a copy that was never published; the caller's generation is then left
  // untouched.
  if (copy->serial == 0) return false;
  *generation = std::int64_t(copy->generation & std::uint64_t(std::numeric_limits<std::int64_t>::max()));
  return true;
}

bool rotate_pages(velo::Document& doc, const std::vector<std::int64_t>& positions, int degrees) {
  return usable(doc) && doc.rotatePages(positions, degrees);
}

bool signatures_now(velo::Document& doc, std::int64_t* generation, std::optional<std::string>* made) {
  return doc.tryWithPdfDoc([&doc, generation, made](pdfm::Doc& model) {
    *generation = std::int64_t(model.edit_generation() & std::uint64_t(std::numeric_limits<std::int64_t>::max()));
    const auto& read = doc.signaturesRead;
    // The report counts only if both model and generation match, compared unmasked. Otherwise made
    // keeps what the caller put there, so pass it in empty.
    if (read && read->serial == model.serial && read->generation == model.edit_generation()) *made = read->json;
  });
}

Bytes assemble(velo::Document& doc, pdfm::SaveMode mode, const pdfm::SaveOptions* options, bool signatures) {
  Bytes out;
  out.facts.wantSignatures = signatures;
  std::optional<std::string> bytes;
  if (mode == pdfm::SaveMode::save && !options) {
    bytes = doc.assembleForSave(int(mode), pdfm::SaveOptions(), &out.error, &out.facts);
  } else if (!options) {
    // Without options, a mode other than save is replaced by with_options and default options; the
    // mode asked for is not passed on.
    bytes = doc.assembleForSave(int(pdfm::SaveMode::with_options), pdfm::SaveOptions(), &out.error, &out.facts);
  } else {
    bytes = doc.assembleForSave(int(mode), *options, &out.error, &out.facts);
  }
  // On failure ok stays false, but error and facts keep whatever the assembly wrote into them.
  if (!bytes) return out;
  out.ok = true;
  out.bytes = std::move(*bytes);
  return out;
}

Bytes extract_pages_for_print(velo::Document& doc, const std::vector<std::int64_t>& positions, bool keep_annotations) {
  Bytes out;
  // This early return leaves error as default-constructed, so callers must test ok rather than
  // look for a message.
  if (!usable(doc)) return out;
  std::optional<std::string> bytes = doc.pagesAsPdf(positions, keep_annotations ? 1 : 0, &out.error);
  if (!bytes) return out;
  out.ok = true;
  out.bytes = std::move(*bytes);
  return out;
}

std::string signatures_json(velo::Document& doc) { return doc.signaturesJSON(); }

}  // namespace veloui::doccalls
