// The save driver: turns an edited document into the bytes of a PDF file, choosing between the
// opened bytes (tier 1), an incremental update (tier 2) and the full rebuild (tier 3), falling
// back from tier 2 to tier 3, and checking every assembled result by reopening it. It writes no
// file and never changes the document; refusals are results, never exceptions.
#pragma once

#include <cstdint>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "edit/save/incremental.h"
#include "edit/save/save_types.h"
#include "edit/save/validate.h"

namespace pdfm {

class Doc;

enum class SaveMode : int32_t {
  extract_source = 0,  // a document read back as a new source: incremental preferred
  save = 1,            // the plain save: incremental preferred
  with_options = 2,    // saves with settings (Save As, export): the options honoured, full rebuild
};

SaveResult save(const Doc& doc, SaveMode mode, const SaveOptions& options);
SaveResult save(const Doc& doc, SaveMode mode);

// A save in two halves, for a caller that checks the update away from the document: the first
// reads the document (its lock held) and gives either the final answer (`done`: a rebuild, a
// refusal), the opened bytes to hand back (`verbatim`), an incremental update with what its check
// compares it with, or a copy of the model to rebuild from (rebuild_apart); the second checks that update, or makes
// and checks that rebuild, reading no document unless `model` is given.
struct PreparedSave {
  bool done = true;
  SaveResult result;  // the answer when done; else the update, unchecked
  CheckBasis basis;
  bool repaired = false;
  bool deleted = false;
  int32_t signatures = 0;
  // When set, the work is the full rebuild of this copy of the document (its model and bytes,
  // none of its parsed objects), with these options and notes, checked against `basis`.
  std::shared_ptr<const Doc> rebuild;
  SaveOptions rebuild_options;
  std::vector<std::string> rebuild_notes;
  // While set, result.bytes holds only the update that follows `opened`, the opened file's bytes,
  // which this keeps alive: the window's thread copies no long file, the thread that checks
  // joins them (join_prepared).
  std::shared_ptr<const void> opened_keep;
  std::string_view opened;
  // The answer is the opened bytes as they are (tier 1, nothing to check), copied by the thread
  // that finishes the save rather than the one that prepared it.
  bool verbatim = false;
  // The update's identifier, written by join_prepared.
  UpdateIdLeft id_left;
};
// `rebuild_apart`: a full rebuild that needs nothing but the model (no encryption, no images
// recompressed, no signature to lose) is left to the second half, over a copy of the model,
// instead of being assembled and checked here.
PreparedSave prepare_save(const Doc& doc, SaveMode mode, const SaveOptions& options, bool rebuild_apart = false);
// The checked update; when it did not check, a failure with *fallback saying why, for the full
// rebuild to note (save_in_full_after) while the document is still as it was prepared.
// `step_name` names the check in the trace.
SaveResult check_prepared(PreparedSave& prepared, std::string* fallback, const Doc* model = nullptr,
                          const char* step_name = "save: check the update");
// The check of a prepared update (neither done nor a rebuild) that leaves its bytes where they
// are, so that they can be written out while it runs: true when it checked, its notes then added
// to prepared.result; else *fallback says why.
bool check_prepared_update(PreparedSave& prepared, std::string* fallback, const Doc* model = nullptr,
                           const char* step_name = "save: check the update");
// The update's bytes made whole, the opened bytes first; nothing when they are already. Before
// anything reads result.bytes.
void join_prepared(PreparedSave& prepared);
SaveResult save_in_full_after(const Doc& doc, SaveMode mode, const SaveOptions& options, const std::string& fallback);

// The opened bytes while nothing is left to undo, else the incremental update, checked like
// every save; never the rebuild. A file repaired on opening is refused (unless it is signed:
// then the update keeps its signatures and its damage), as is one of which only a rewrite is
// open.
SaveResult save_incremental(const Doc& doc);

// Signature fields of the opened file that hold a signature (/FT /Sig, inherited or own, and a
// dictionary /V).
int32_t count_signed_fields(const Doc& doc);

// A page of the opened file is no longer in the page order.
bool file_page_deleted(const Doc& doc);

}  // namespace pdfm
