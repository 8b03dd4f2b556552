#include "edit/save/save_driver.h"

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "edit/save/full_rebuild.h"
#include "edit/save/incremental.h"
#include "edit/save/save_step.h"
#include "edit/save/validate.h"
#include "pdf/model/doc.h"

namespace pdfm {
namespace {

using Step = SaveStep;

constexpr int kMaxFieldDepth = 64;
constexpr size_t kMaxFieldNodes = 100000;

const char kDeletionNote[] =
    "page deletion forced the full rewrite: an incremental update would keep the deleted pages in the file";

void count_fields(QPDFObjectHandle list, bool sig_inherited, int depth, std::set<QPDFObjGen>& seen, int32_t* count) {
  if (!list.isArray() || depth > kMaxFieldDepth) return;
  for (QPDFObjectHandle f : list.aitems()) {
    if (!f.isDictionary() || seen.size() >= kMaxFieldNodes) continue;
    if (f.isIndirect() && !seen.insert(f.getObjGen()).second) continue;
    QPDFObjectHandle ft = f.getKey("/FT");
    const bool sig = ft.isName() ? ft.getName() == "/Sig" : sig_inherited;
    if (sig && f.getKey("/V").isDictionary()) ++*count;
    count_fields(f.getKey("/Kids"), sig, depth + 1, seen, count);
  }
}

const char kRewrittenNote[] = "the file was damaged and has been rewritten";

// Why a plain save cannot be an incremental update; empty when it can.
enum class Reason { none, redaction, security, encrypted, no_startxref, deletion, repaired };

// The note of an update appended to a damaged file on purpose.
std::string kept_damage_note(int32_t signatures) {
  return "the file was damaged and stays damaged: rewriting it would invalidate " + std::to_string(signatures) +
         " signature(s)";
}

// The repairs of opening, joined for a message.
std::string repairs_text(const Doc& doc) {
  std::string out;
  for (const std::string& r : doc.model.repairs) out += (out.empty() ? "" : ", ") + r;
  return out;
}

const char* reason_text(Reason r) {
  switch (r) {
    case Reason::security:
      return "security change: written by the full rebuild (an encryption change has no incremental expression)";
    case Reason::encrypted:
      return "encrypted file: incremental append would need the file's encryption keys (P3 uses the full rebuild "
             "instead)";
    case Reason::no_startxref: return "no parseable startxref in the file tail";
    default: return "";
  }
}

}  // namespace

int32_t count_signed_fields(const Doc& doc) {
  if (!doc.qpdf) return 0;
  int32_t count = 0;
  try {
    QPDFObjectHandle form = doc.qpdf->getRoot().getKey("/AcroForm");
    std::set<QPDFObjGen> seen;
    if (form.isDictionary()) count_fields(form.getKey("/Fields"), false, 0, seen, &count);
  } catch (const std::exception&) {
    // A damaged field tree: what was counted stands.
  }
  return count;
}

bool file_page_deleted(const Doc& doc) {
  std::vector<bool> listed(doc.model.pages.size(), false);
  for (int32_t p : doc.model.page_order) {
    if (p >= 0 && static_cast<size_t>(p) < listed.size()) listed[static_cast<size_t>(p)] = true;
  }
  for (size_t i = 0; i < doc.model.pages.size(); ++i) {
    if (!doc.model.pages[i].added_since_open && !listed[i]) return true;
  }
  return false;
}

SaveResult save(const Doc& doc, SaveMode mode) { return save(doc, mode, SaveOptions()); }

namespace {

// What a full rebuild notes: why the update was not taken, what the rewrite cost.
std::vector<std::string> rebuild_notes(const Doc& doc, Reason reason, const std::string& fallback, bool force,
                                       bool repaired, int32_t signatures) {
  std::vector<std::string> notes;
  if (!fallback.empty()) {
    notes.push_back("incremental fell back to full: " + fallback);
  } else if (reason == Reason::redaction) {
    notes.push_back("redaction forced the full rewrite: an incremental update would keep the un-redacted content stream in the file");
  } else if (reason == Reason::deletion) {
    notes.push_back(kDeletionNote);
  } else if (reason == Reason::repaired) {
    // Said once, below.
  } else if (reason != Reason::none) {
    notes.push_back(std::string("incremental refused: ") + reason_text(reason));
  } else if (force && doc.undo_empty()) {
    notes.push_back(
        "CO-1571: rewrite requested on an untouched document — the tier-1 verbatim shortcut was skipped and the output "
        "is a re-serialization of the model");
  }
  if (repaired || doc.model.bytes_rewritten) notes.push_back(kRewrittenNote);
  if (signatures > 0) notes.push_back(std::to_string(signatures) + " signature(s) no longer verify: the file was rewritten");
  return notes;
}

// The full rebuild, with the note of why the update was not taken, checked like every save.
SaveResult full_save(const Doc& doc, const SaveOptions& options, Reason reason, const std::string& fallback,
                     bool force, bool repaired, int32_t signatures) {
  std::optional<Step> step(std::in_place, "save: assemble the whole file");
  SaveResult result = assemble_full(doc, options);
  if (!result.ok) return result;
  std::vector<std::string> notes = rebuild_notes(doc, reason, fallback, force, repaired, signatures);
  result.stats.notes.insert(result.stats.notes.end(), notes.begin(), notes.end());
  if (signatures > 0) result.stats.signatures_invalidated = signatures;
  step.emplace("save: check the whole file");
  const ValidateResult check = validate(result.bytes, doc);
  if (!check.ok) return save_failure("refused after assembly — the output did not validate: " + check.message);
  return result;
}

// A rebuild that reads nothing but the model and the opened bytes: no encryption to read or
// write, no image to recompress (that reads the pages' resources), no signature to lose (that
// asks the user first), no repair of opening that the opened bytes would have to be read with.
bool rebuilds_from_model(const Doc& doc, const SaveOptions& options, int32_t signatures) {
  const SecuritySettings& s = doc.model.security;
  return !options.recompress_images && signatures == 0 && !s.changed && !doc.model.source_encrypted &&
         !doc.model.repaired() && !doc.model.bytes_rewritten &&
         doc.password.empty() && (!doc.qpdf || !doc.qpdf->isEncrypted());
}

// The copy of the document a rebuild apart reads: the opened bytes and the model, with none of
// the document's parsed objects (they belong to its QPDF, which the window goes on using).
std::shared_ptr<const Doc> rebuild_copy(const Doc& doc) {
  auto copy = std::make_shared<Doc>();
  copy->bytes = doc.bytes.shared();
  copy->password = doc.password;
  copy->model = doc.model;
  copy->base_object_count = doc.base_object_count;
  for (PageRec& rec : copy->model.pages) {
    rec.handle = QPDFObjectHandle();
    rec.parent = QPDFObjectHandle();
    rec.resource_scope = PageResources();
  }
  // The rebuild parses an override from its text, and writes the outline from its items' fields.
  for (auto& [object, override_body] : copy->model.overrides) override_body.parsed = QPDFObjectHandle();
  for (Bookmark& item : copy->model.outline.bookmarks) item.object = QPDFObjectHandle();
  return copy;
}

// The opened bytes as the answer, left for the finishing half to copy.
void hand_back_opened(const Doc& doc, PreparedSave& out) {
  out.done = false;
  out.verbatim = true;
  out.opened_keep = doc.bytes.share();
  out.opened = doc.bytes.view();
}

bool non_default_options(SaveMode mode, const SaveOptions& options) {
  return mode == SaveMode::with_options &&
         (options.streams != StreamMode::preserve || options.object_streams != ObjectStreamMode::preserve ||
          options.recompress_images);
}

}  // namespace

SaveResult save(const Doc& doc, SaveMode mode, const SaveOptions& options) {
  PreparedSave prepared = prepare_save(doc, mode, options);
  if (prepared.done) return std::move(prepared.result);
  std::string fallback;
  SaveResult checked = check_prepared(prepared, &fallback, &doc);
  if (fallback.empty()) return checked;
  return save_in_full_after(doc, mode, options, fallback);
}

PreparedSave prepare_save(const Doc& doc, SaveMode mode, const SaveOptions& options, bool rebuild_apart) {
  PreparedSave out;
  if (doc.bytes.empty()) {
    out.result = save_failure("refused before writing — the document is not open (no decoded bytes)");
    return out;
  }
  const bool with_options = mode == SaveMode::with_options;
  const bool non_default = non_default_options(mode, options);
  const bool force = with_options && options.force_rewrite;
  // Bytes that are a rewrite of the file cannot be handed back as the file's own.
  if (doc.undo_empty() && !non_default && !force && !doc.model.bytes_rewritten) {
    out.result.ok = true;
    out.result.stats.tier = 1;
    hand_back_opened(doc, out);
    return out;
  }
  if (doc.model.encryption_damaged) {
    out.result = save_failure(
        "refused before writing — the file's encryption dictionary is damaged, so its content cannot be decrypted "
        "reliably; this document is read-only");
    return out;
  }
  std::optional<Step> step(std::in_place, "save: what the save must be");
  const ValidateResult order = check_page_order(doc);
  if (!order.ok) {
    out.result = save_failure("refused before writing — " + order.message);
    return out;
  }

  // Signatures cover the file's bytes: an update appended after them keeps them valid, a
  // rewrite does not. A signed file therefore takes the update whenever it can, Save As too.
  const int32_t signatures = count_signed_fields(doc);
  const bool incremental_preferred = !with_options || (signatures > 0 && !non_default && !force);
  const bool deleted = file_page_deleted(doc);
  // A repaired file is no base for an update: readers would have to repair it again on every
  // open. Signatures outweigh that, when the update can still follow the file's own bytes.
  const bool repaired = doc.model.repaired();

  Reason reason = Reason::none;
  std::string fallback;  // why the update was not used, when it was tried
  if (incremental_preferred) {
    int64_t startxref = 0;
    if (doc.model.redaction_applied) {
      reason = Reason::redaction;
    } else if (doc.model.security.changed) {
      reason = Reason::security;
    } else if (doc.model.source_encrypted) {
      reason = Reason::encrypted;
    } else if (!find_startxref(doc, &startxref)) {
      reason = Reason::no_startxref;
    } else if (doc.model.bytes_rewritten || (repaired && signatures == 0)) {
      reason = Reason::repaired;
    } else if (deleted && signatures == 0) {
      reason = Reason::deletion;
    }
    if (reason == Reason::none) {
      try {
        step.emplace("save: assemble the update");
        SaveResult update = assemble_update(doc, &out.id_left);
        if (!update.ok) {
          fallback = update.message;
        } else if (update.stats.tier == 1) {
          out.result = std::move(update);
          hand_back_opened(doc, out);
          return out;
        } else {
          step.emplace("save: what the check compares");
          out.basis = check_basis(doc, doc.bytes.size());
          out.opened_keep = doc.bytes.share();
          out.opened = doc.bytes.view();
          out.result = std::move(update);
          out.done = false;
          out.repaired = repaired;
          out.deleted = deleted;
          out.signatures = signatures;
          return out;
        }
      } catch (const std::exception& e) {
        fallback = std::string("pdf save: the incremental writer failed: ") + e.what();
      }
    }
  }
  step.reset();
  const SaveOptions chosen = incremental_preferred ? SaveOptions() : options;
  if (rebuild_apart && rebuilds_from_model(doc, chosen, signatures)) {
    Step copying("save: copy the model for the rebuild");
    out.rebuild = rebuild_copy(doc);
    out.rebuild_options = chosen;
    out.rebuild_notes = rebuild_notes(doc, reason, fallback, force, repaired, signatures);
    out.basis = check_basis(std::string(), doc);
    out.basis.opened = out.rebuild->bytes.view();
    out.done = false;
    return out;
  }
  out.result = full_save(doc, chosen, reason, fallback, force, repaired, signatures);
  return out;
}

namespace {

// The rebuild left to the second half, over its copy of the model.
SaveResult rebuild_prepared(PreparedSave& prepared) {
  std::optional<Step> step(std::in_place, "save (bg): assemble the whole file");
  SaveResult result = assemble_full(*prepared.rebuild, prepared.rebuild_options);
  if (!result.ok) return result;
  result.stats.notes.insert(result.stats.notes.end(), prepared.rebuild_notes.begin(), prepared.rebuild_notes.end());
  step.emplace("save (bg): check the whole file");
  const ValidateResult check = validate(result.bytes, prepared.basis, false, nullptr);
  if (!check.ok) return save_failure("refused after assembly — the output did not validate: " + check.message);
  return result;
}

}  // namespace

SaveResult check_prepared(PreparedSave& prepared, std::string* fallback, const Doc* model, const char* step_name) {
  if (prepared.done) return std::move(prepared.result);
  if (prepared.verbatim) {
    join_prepared(prepared);
    return std::move(prepared.result);
  }
  if (prepared.rebuild) {
    try {
      return rebuild_prepared(prepared);
    } catch (const std::exception& e) {
      return save_failure(std::string("tier 3 rebuild failed: ") + e.what());
    }
  }
  if (!check_prepared_update(prepared, fallback, model, step_name)) return save_failure(*fallback);
  return std::move(prepared.result);
}

void join_prepared(PreparedSave& prepared) {
  if (!prepared.id_left.digits_at.empty()) {
    Step step("save: the update's identifier");
    write_update_id(prepared.result.bytes, prepared.id_left);
  }
  if (!prepared.opened_keep) return;
  Step step("save: join the update to the opened bytes");
  prepared.result.bytes = join_update(prepared.opened, prepared.result.bytes);
  prepared.opened = std::string_view();
  prepared.opened_keep.reset();
}

bool check_prepared_update(PreparedSave& prepared, std::string* fallback, const Doc* model, const char* step_name) {
  Step step(step_name);
  SaveResult& result = prepared.result;
  try {
    join_prepared(prepared);
    const ValidateResult check = validate(result.bytes, prepared.basis, prepared.repaired, model);
    if (check.ok) {
      if (prepared.repaired) result.stats.notes.push_back(kept_damage_note(prepared.signatures));
      if (prepared.deleted) {
        result.stats.notes.push_back("page deletion kept the deleted pages in the signed revision: a full rewrite would invalidate " +
                                     std::to_string(prepared.signatures) + " signature(s)");
      }
      return true;
    }
    *fallback = "pdf save: the update did not validate: " + check.message;
  } catch (const std::exception& e) {
    *fallback = std::string("pdf save: the incremental writer failed: ") + e.what();
  }
  return false;
}

SaveResult save_in_full_after(const Doc& doc, SaveMode mode, const SaveOptions& options, const std::string& fallback) {
  const bool with_options = mode == SaveMode::with_options;
  const bool force = with_options && options.force_rewrite;
  // The update is tried only where it is preferred, and then the rebuild takes default settings.
  return full_save(doc, SaveOptions(), Reason::none, fallback, force, doc.model.repaired(), count_signed_fields(doc));
}

SaveResult save_incremental(const Doc& doc) {
  if (doc.bytes.empty()) return save_failure("refused before writing — the document is not open (no decoded bytes)");
  if (doc.model.bytes_rewritten) {
    return save_failure("refused before writing — the file was damaged (" + repairs_text(doc) +
                        ") and only a rewrite of it is open, so nothing can be appended to its own bytes: save it in "
                        "full");
  }
  if (doc.undo_empty()) {
    SaveResult r;
    r.ok = true;
    r.bytes = doc.bytes;
    r.stats.tier = 1;
    return r;
  }
  const int32_t signatures = count_signed_fields(doc);
  const bool repaired = doc.model.repaired();
  if (repaired && signatures == 0) {
    return save_failure("refused before writing — the file was damaged (" + repairs_text(doc) +
                        "), and an incremental update would keep the damage for every reader to repair again: save "
                        "it in full");
  }
  const ValidateResult order = check_page_order(doc);
  if (!order.ok) return save_failure("refused before writing — " + order.message);
  SaveResult r = assemble_incremental(doc);
  if (!r.ok || r.stats.tier == 1) return r;
  const ValidateResult check = validate(r.bytes, doc, repaired);
  if (!check.ok) return save_failure("refused after assembly — the output did not validate: " + check.message);
  if (repaired) r.stats.notes.push_back(kept_damage_note(signatures));
  return r;
}

}  // namespace pdfm
