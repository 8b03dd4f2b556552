#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "document/document.h"
#include "host/document_calls.h"
#include "host/velo_document_host.h"
#include "edit/save/save_types.h"
#include "foundation/allocator.h"
#include "foundation/atomic_file.h"
#include "foundation/content_digest.h"
#include "foundation/file_read.h"
#include "foundation/log.h"
#include "foundation/main_thread_queue.h"
#include "foundation/perf_trace.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

constexpr const char* kNotAssembled = "The document could not be assembled, so nothing was written.";

std::string fill_format_one(const char* format, const std::string& value) { return fill_format(format, {value}); }

std::string quoted_name(const std::string& path) { return "\xE2\x80\x9C" + file_name_of(path) + "\xE2\x80\x9D"; }

// Why the file at `path` is not to be written over, or empty when it may be: what the writer
// itself would refuse, asked before anything else is asked or assembled.
std::string refusal_reason(const std::string& path) {
  return velo::write_refusal_text(velo::write_refusal(path, ::geteuid()), path);
}

std::int32_t kind_of_tier(int tier) { return tier == 1 ? 0 : tier == 2 ? 1 : 2; }

// Both paths name one file (either may not exist yet).
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
  ec.clear();
  const auto ca = std::filesystem::weakly_canonical(a, ec);
  if (ec) return a == b;
  const auto cb = std::filesystem::weakly_canonical(b, ec);
  if (ec) return a == b;
  return ca == cb;
}

std::string count_sentence(std::int32_t count) {
  if (count == 1) return tr("This PDF carries 1 digital signature at document level. ");
  return fill_format(tr("This PDF carries %d digital signatures at document level. "), {std::to_string(count)});
}

}  // namespace

bool VeloDocumentHost::signatures_affected(const velo::Document::SaveFacts& facts) {
  // The signatures of the state written, read under the assembly's own lock: asked again now,
  // the window's thread would wait for whichever worker holds the document.
  if (facts.hasSignatures) {
    const auto key = std::int64_t(facts.generation & std::uint64_t(std::numeric_limits<std::int64_t>::max()));
    if (key != signature_summary_key) adopt_signature_summary(summary_of(facts.signaturesJSON, key));
  } else {
    refresh_signature_summary(true);
  }
  return cached_signature_count > 0 && signatures_document_level;
}

bool VeloDocumentHost::confirm_signed_rewrite(bool save_as, const std::string& target, std::string* refusal) {
  const std::int32_t count = cached_signature_count;
  velo::log_line(velo::string_printf(
      "CO-959: warning BEFORE a tier-3 write of a signed document \xE2\x80\x94 %d signature(s), target=%s", count,
      file_name_of(target).c_str()));
  if (!owner || !owner->confirm) {
    // Nobody can be asked. Save As writes a new file and reports the lost signature; Save would
    // destroy the signed original in place, so it refuses.
    if (save_as && !same_file(target, path)) return true;
    if (refusal) {
      *refusal =
          tr("This document carries a digital signature, and saving these changes would rebuild the file and "
             "invalidate it; use Save As to write them to a new file and keep the signed original.");
    }
    return false;
  }
  ConfirmRequest request;
  request.title = "Velomark";
  request.confirm_label = tr("Save Anyway");
  request.cancel_label = tr("Cancel");
  std::string body = count_sentence(count);
  if (!first_signer.empty()) body += tr("The file states it was signed by “") + first_signer + "”. ";
  if (save_as) {
    request.heading = count == 1 ? tr("Saving a copy will invalidate this document’s digital signature.")
                                 : tr("Saving a copy will invalidate this document’s digital signatures.");
    body +=
        tr("Saving as a new file writes a self-contained file: it is rebuilt from scratch and its objects are "
           "renumbered, so the signed bytes are not preserved and the signature will no longer validate.");
    body +=
        tr("\n\nTo keep the signature, cancel and use Save (Ctrl+S) on the original file instead: that save appends "
           "your changes and leaves the signed bytes exactly where they are.\n\nThis app does not validate or "
           "re-apply signatures.");
  } else {
    request.heading = count == 1 ? tr("Saving will invalidate this document’s digital signature.")
                                 : tr("Saving will invalidate this document’s digital signatures.");
    body +=
        tr("These changes cannot be appended to the signed file: saving rebuilds it from scratch and renumbers its "
           "objects, so the signed bytes are not preserved and the signature will no longer validate.");
    body +=
        tr("\n\nTo keep the signed original, cancel and use Save As to write your changes to a new file.\n\nThis app "
           "does not validate or re-apply signatures.");
  }
  request.body = std::move(body);
  if (owner->confirm(request)) return true;
  if (refusal) refusal->clear();
  return false;
}

std::string VeloDocumentHost::failed_save_text(const std::string& reason, bool in_place) {
  // Said only when it is true: a failed write never touches the file, but another program may
  // have changed it since it was opened or last saved.
  std::string left = tr("Nothing was written.");
  if (in_place && disk_known) {
    struct stat now {};
    left = ::stat(path.c_str(), &now) == 0 && disk_unchanged(now)
               ? tr("The file on disk is unchanged.")
               : tr("Nothing was written, but the file on disk is no longer the one you opened or last saved: "
                    "another program or window has changed, replaced or deleted it.");
  }
  const std::string text = reason.empty() ? std::string(tr(kNotAssembled)) : reason;
  return text + "\n\n" + left + " " +
         tr("Your edits are still open: use Save As to save them under another name or in another folder.");
}

bool VeloDocumentHost::disk_unchanged(const struct stat& now) const {
  if (velo::same_file_status(now, disk_state)) return true;
  // A chmod, a link made or removed, a touch, a copy of the same bytes put in its place: the
  // status moved, the contents did not. Read only then, and only at the size it had.
  if (!S_ISREG(now.st_mode) || now.st_size != disk_state.st_size) return false;
  const velo::ContentDigest digest = written_digest();
  if (!digest.known) return false;
  const bool same = velo::file_digest(path, now.st_size) == digest;
  if (same) velo::log_line("save: " + file_name_of(path) + " has a new status but the same bytes");
  return same;
}

void VeloDocumentHost::digest_apart(std::string bytes) {
  // Hashing a long file costs the window's thread milliseconds, and the digest is wanted only
  // by a later save that finds the file's status moved.
  pending_digest_for = disk_state;
  disk_digest = velo::ContentDigest();
  auto held = std::make_shared<const std::string>(std::move(bytes));
  digest_input = held;
  try {
    // The task is kept with its future until the next save: the bytes (the whole file) go as soon
    // as the digest is made, not with it, and the heap they sat in is handed back.
    pending_digest = std::async(std::launch::async, [held]() mutable {
                       const velo::ContentDigest digest = velo::digest_of(*held);
                       held.reset();
                       velo::trim_heaps_aside();
                       return digest;
                     }).share();
  } catch (const std::system_error&) {
    pending_digest = std::shared_future<velo::ContentDigest>();
    disk_digest = velo::digest_of(*held);
  }
}

std::size_t VeloDocumentHost::bytes_held_for_digest() const {
  if (pending_digest.valid()) pending_digest.wait();
  const std::shared_ptr<const std::string> held = digest_input.lock();
  return held ? held->size() : 0;
}

velo::ContentDigest VeloDocumentHost::written_digest() const {
  if (!pending_digest.valid() || !velo::same_file_status(pending_digest_for, disk_state)) return disk_digest;
  try {
    return pending_digest.get();
  } catch (const std::exception&) {
    // Not made (out of memory): unknown, so a moved status counts as a changed file.
    return velo::ContentDigest();
  }
}

void VeloDocumentHost::note_written(const std::string& target, const std::string& bytes, const struct stat& written) {
  if (path.empty() || !same_file(target, path)) return;
  pending_digest = std::shared_future<velo::ContentDigest>();
  disk_state = written;
  disk_digest = velo::digest_of(bytes);
  disk_known = true;
}

bool VeloDocumentHost::may_save_in_place(SaveOutcome* outcome) {
  struct stat now {};
  const bool exists = ::stat(path.c_str(), &now) == 0;
  if (const std::string reason = refusal_reason(path); !reason.empty()) {
    velo::log_line("save: refused in place over " + file_name_of(path) + ": the user may not write it");
    outcome->message = failed_save_text(reason, true);
    outcome->offer_save_as = true;
    return false;
  }
  if (!disk_known || (exists && disk_unchanged(now))) return true;
  velo::log_line("save: " + file_name_of(path) + (exists ? " changed on disk" : " was deleted") +
                 " since it was opened or last saved; asking before writing over it");
  ConfirmRequest request;
  request.title = "Velomark";
  // A file deleted or moved away leaves nothing to overwrite: saving puts it back where it was.
  const bool gone = !exists;
  request.heading = fill_format_one(gone ? tr("%s was deleted or moved since you opened or last saved it.")
                                         : tr("%s has changed on disk since you opened or last saved it."),
                                    quoted_name(path));
  request.body =
      gone ? tr("Another program or window has deleted the file or moved it away. Save your version where it was, or "
                "under another name with Save As.")
           : tr("Another program or window has changed, replaced or deleted the file. Overwrite it with your version, "
                "which drops those changes, or save your version under another name with Save As.");
  request.confirm_label = gone ? tr("Save") : tr("Overwrite");
  request.other_label = tr("Save As…");
  request.cancel_label = tr("Cancel");
  if (!owner || !owner->choose) {
    // Nobody can be asked: the file is not written over.
    outcome->message = failed_save_text(request.heading, false);
    outcome->offer_save_as = true;
    return false;
  }
  const int answer = owner->choose(request);
  if (answer == kChoseConfirm) return true;
  outcome->message.clear();
  outcome->offer_save_as = answer == kChoseOther;
  return false;
}

struct VeloDocumentHost::SaveJob {
  velo::Document::PendingSave pending;
  std::string target;
  bool save_as = false;  // a Save As: the target becomes the document's file
  std::function<void(const SaveOutcome&)> done;
  VeloDocumentHost* host = nullptr;  // cleared when the host settles the job
  std::thread thread;
  bool again = false;  // a Save asked while this one ran
  std::function<void(const SaveOutcome&)> again_done;  // what that Save tells
  std::vector<std::function<void()>> after;  // what waits for the save to land
  // The bytes came final from the first half (the opened bytes): the second half only writes.
  bool ready = false;
  // The second half's results.
  bool checked = false;
  std::string bytes;
  std::string report;
  std::string fallback;  // why the update did not check: the rebuild is to be tried
  velo::Error error;
  bool written = false;
  std::string write_error;
  struct stat status {};
  std::string note;
};

bool VeloDocumentHost::take_ready(doccalls::Bytes& assembled, SaveJob* job) {
  // The opened bytes, handed back as they are: nothing to check, no signature to ask about, and
  // the write of a long file is the worker's.
  if (!assembled.ok || save_report_tier(assembled.facts.report) != 1) return false;
  job->ready = true;
  job->bytes = std::move(assembled.bytes);
  job->report = assembled.facts.report;
  return true;
}

bool VeloDocumentHost::begin_save(SaveOutcome* outcome, std::shared_ptr<SaveJob>* job) {
  if (!document) {
    outcome->message = tr("There is nothing to save.");
    return false;
  }
  if (path.empty()) {
    outcome->message = tr("This document has never been saved, so it needs a name and a place.");
    return false;
  }
  {
    velo::PerfScope timing("save: the file on disk");
    if (!may_save_in_place(outcome)) return false;
  }
  auto fresh = std::make_shared<SaveJob>();
  doccalls::Bytes assembled;
  assembled.facts.wantSignatures = true;
  {
    velo::PerfScope timing("save: assemble");
    std::optional<std::string> bytes = document->beginSave(&fresh->pending, &assembled.error, &assembled.facts);
    if (bytes) {
      assembled.ok = true;
      assembled.bytes = std::move(*bytes);
    }
  }
  if (!fresh->pending.work && !take_ready(assembled, fresh.get())) {
    *outcome = write_assembled(assembled, path, false);
    return false;
  }
  fresh->target = path;
  *job = std::move(fresh);
  return true;
}

bool VeloDocumentHost::begin_save_as(const std::string& target, const ExportSettings* settings, SaveOutcome* outcome,
                                     std::shared_ptr<SaveJob>* job) {
  if (!document) {
    outcome->message = tr("There is nothing to save.");
    return false;
  }
  if (target.empty()) {
    outcome->message = tr("The destination has no path.");
    return false;
  }
  // Over a file the user may not write, refused before anything is assembled.
  if (const std::string reason = refusal_reason(target); !reason.empty()) {
    outcome->message = failed_save_text(reason, false);
    outcome->offer_save_as = true;
    return false;
  }
  auto fresh = std::make_shared<SaveJob>();
  doccalls::Bytes assembled;
  assembled.facts.wantSignatures = true;
  {
    velo::PerfScope timing("save as: assemble");
    const pdfm::SaveOptions options = settings ? settings_to_save_options(*settings, nullptr) : pdfm::SaveOptions();
    std::optional<std::string> bytes = document->beginSaveWith(int(pdfm::SaveMode::with_options), options,
                                                               &fresh->pending, &assembled.error, &assembled.facts);
    if (bytes) {
      assembled.ok = true;
      assembled.bytes = std::move(*bytes);
    }
  }
  if (!fresh->pending.work && !take_ready(assembled, fresh.get())) {
    *outcome = write_assembled(assembled, target, true);
    return false;
  }
  fresh->target = target;
  fresh->save_as = true;
  *job = std::move(fresh);
  return true;
}

void VeloDocumentHost::run_save_job(SaveJob& job) {
  if (!job.ready) {
    // An update is written to its new file while it is checked, and replaces the file on disk
    // only once it checked: a long file's write and flush then take no time past the check.
    bool written_beside = false;
    const auto write = [&job, &written_beside](std::string_view unchecked, const std::function<bool()>& passed) {
      written_beside = true;
      velo::PerfScope timing("save (bg): write the file beside its check");
      job.written = write_file_atomically_by(
          job.target, unchecked.size(),
          [unchecked, &passed](int fd) {
            if (!velo::write_bytes_to(fd, unchecked) || ::fdatasync(fd) != 0) return false;
            // A failed check leaves nothing written: the file goes unrenamed.
            if (passed()) return true;
            errno = 0;
            return false;
          },
          &job.write_error, &job.status, &job.note);
    };
    std::optional<std::string> bytes =
        velo::Document::finishSave(job.pending, &job.error, &job.fallback, &job.report, write);
    if (!bytes) {
      job.written = false;
      job.write_error.clear();
      return;
    }
    job.bytes = std::move(*bytes);
    if (written_beside) {
      job.checked = true;
      return;
    }
  }
  job.checked = true;
  velo::PerfScope timing("save (bg): write the file");
  job.written = write_file_atomically(job.target, job.bytes, &job.write_error, &job.status, &job.note);
}

DocumentHost::SaveOutcome VeloDocumentHost::finish_save(SaveJob& job) {
  SaveOutcome outcome;
  const bool in_place = !job.save_as || same_file(job.target, path);
  if (!job.checked) {
    if (!job.fallback.empty() && document) {
      // The rebuild the save falls back to, while the document is still the state marked.
      doccalls::Bytes assembled;
      assembled.facts.wantSignatures = true;
      velo::PerfScope timing("save: assemble the whole file after the update");
      std::optional<std::string> bytes =
          document->saveInFullAfter(job.pending.mark, job.fallback, &assembled.error, &assembled.facts);
      if (bytes) {
        assembled.ok = true;
        assembled.bytes = std::move(*bytes);
      }
      return write_assembled(assembled, job.target, job.save_as);
    }
    outcome.message = failed_save_text(job.error.message, in_place);
    outcome.offer_save_as = true;
    return outcome;
  }
  if (!job.written) {
    outcome.message = failed_save_text(job.write_error, in_place);
    outcome.offer_save_as = true;
    return outcome;
  }
  velo::PerfScope timing("save: after the write");
  // The state written becomes the saved one; edits made since stay unsaved.
  if (document) document->markSavedAt(job.pending.mark, job.report);
  if (job.save_as && document) {
    path = job.target;
    modified = false;
    adopted_name.clear();
  }
  disk_state = job.status;
  const std::size_t size = job.bytes.size();
  digest_apart(std::move(job.bytes));
  disk_known = true;
  generation.fetch_add(1);
  outcome.ok = true;
  outcome.kind = kind_of_tier(save_report_tier(job.report));
  outcome.note = std::move(job.note);
  velo::log_line(velo::string_printf("PDF P3: saved %zu bytes to %s (%s)", size, file_name_of(job.target).c_str(),
                                     job.report.c_str()));
  return outcome;
}

DocumentHost::SaveOutcome VeloDocumentHost::save() {
  settle_save_job(true);
  SaveOutcome outcome;
  std::shared_ptr<SaveJob> job;
  if (!begin_save(&outcome, &job)) return outcome;
  run_save_job(*job);
  return finish_save(*job);
}

void VeloDocumentHost::start_save(std::function<void(const SaveOutcome&)> done) {
  if (save_job) {
    save_job->again = true;
    save_job->again_done = std::move(done);
    return;
  }
  SaveOutcome outcome;
  std::shared_ptr<SaveJob> job;
  if (!begin_save(&outcome, &job)) {
    if (done) done(outcome);
    return;
  }
  run_apart(job, std::move(done));
}

void VeloDocumentHost::start_save_as(const std::string& target, const ExportSettings* settings,
                                     std::function<void(const SaveOutcome&)> done) {
  if (save_job) {
    // The save in progress lands first; the settings are taken as they are now.
    std::optional<ExportSettings> kept;
    if (settings) kept = *settings;
    // The host may be gone by then (what waits on a save runs even after the document went).
    after_save_lands([this, token = job_token, target, kept, done = std::move(done)]() mutable {
      if (!token->load()) return;
      start_save_as(target, kept ? &*kept : nullptr, std::move(done));
    });
    return;
  }
  SaveOutcome outcome;
  std::shared_ptr<SaveJob> job;
  if (!begin_save_as(target, settings, &outcome, &job)) {
    if (done) done(outcome);
    return;
  }
  run_apart(job, std::move(done));
}

void VeloDocumentHost::run_apart(const std::shared_ptr<SaveJob>& job, std::function<void(const SaveOutcome&)> done) {
  job->done = std::move(done);
  job->host = this;
  save_job = job;
  const std::weak_ptr<SaveJob> weak = job;
  try {
    // The job outlives the thread: the host joins it before letting the job go.
    job->thread = std::thread([raw = job.get(), weak] {
      run_save_job(*raw);
      post_to_main_thread([weak] {
        if (const std::shared_ptr<SaveJob> landed = weak.lock(); landed && landed->host) landed->host->land_save(landed);
      });
    });
  } catch (const std::system_error&) {
    // No thread to be had: the rest runs here.
    run_save_job(*job);
    land_save(job);
  }
}

void VeloDocumentHost::land_save(const std::shared_ptr<SaveJob>& job) {
  if (save_job != job) return;
  settle_save_job(true);
}

void VeloDocumentHost::settle_save_job(bool deliver) {
  if (!save_job) return;
  const std::shared_ptr<SaveJob> job = std::move(save_job);
  save_job.reset();
  job->host = nullptr;
  if (job->thread.joinable()) {
    velo::PerfScope timing("save: wait for the write");
    job->thread.join();
  }
  const SaveOutcome outcome = finish_save(*job);
  std::vector<std::function<void()>> after = std::move(job->after);
  if (!deliver) {
    // The document goes (closed, replaced, the host destroyed): what waited runs later, from the
    // queue, and finds no save in progress.
    for (std::function<void()>& then : after)
      if (then) post_to_main_thread(std::move(then));
    return;
  }
  if (job->done) job->done(outcome);
  // A Save asked meanwhile writes what was edited since.
  if (job->again && document && is_modified()) start_save(job->again_done);
  if (save_job) {
    // That one is waited for too.
    for (std::function<void()>& then : after) save_job->after.push_back(std::move(then));
    return;
  }
  for (std::function<void()>& then : after)
    if (then) then();
}

void VeloDocumentHost::after_save_lands(std::function<void()> then) {
  if (!then) return;
  if (!save_job) {
    then();
    return;
  }
  save_job->after.push_back(std::move(then));
}

DocumentHost::SaveOutcome VeloDocumentHost::save_as(const std::string& target) { return save_as_impl(target, nullptr); }

DocumentHost::SaveOutcome VeloDocumentHost::save_as_with(const std::string& target, const ExportSettings& settings) {
  return save_as_impl(target, &settings);
}

DocumentHost::SaveOutcome VeloDocumentHost::save_as_impl(const std::string& target, const ExportSettings* settings) {
  settle_save_job(true);
  SaveOutcome outcome;
  if (!document) {
    outcome.message = tr("There is nothing to save.");
    return outcome;
  }
  if (target.empty()) {
    outcome.message = tr("The destination has no path.");
    return outcome;
  }
  doccalls::Bytes assembled;
  if (settings) {
    const pdfm::SaveOptions options = settings_to_save_options(*settings, nullptr);
    assembled = doccalls::assemble(*document, pdfm::SaveMode::with_options, &options, true);
  } else {
    assembled = doccalls::assemble(*document, pdfm::SaveMode::with_options, nullptr, true);
  }
  return write_assembled(assembled, target, true);
}

DocumentHost::SaveOutcome VeloDocumentHost::write_assembled(doccalls::Bytes& assembled,
                                                            const std::string& target, bool save_as) {
  SaveOutcome outcome;
  const bool in_place = !save_as || same_file(target, path);
  if (!assembled.ok) {
    // The document's own detail says the file is unchanged; whether it is, only the host knows.
    outcome.message = failed_save_text(assembled.error.message, in_place);
    // The text ends by pointing at Save As: the alert offers it, after a Save As as after a Save.
    outcome.offer_save_as = true;
    return outcome;
  }
  if (save_as) {
    // Save As over a file the user may not write refuses as the save in place does, before the
    // signature's question.
    if (const std::string reason = refusal_reason(target); !reason.empty()) {
      outcome.message = failed_save_text(reason, false);
      outcome.offer_save_as = true;
      return outcome;
    }
  }
  const std::string& report = assembled.facts.report;
  const int tier = save_report_tier(report);
  const bool invalidates = tier == 3 && signatures_affected(assembled.facts);
  if (invalidates && !confirm_signed_rewrite(save_as, target, &outcome.message)) return outcome;
  struct stat written {};
  std::string note;
  {
    velo::PerfScope timing("save: write the file");
    if (!write_file_atomically(target, assembled.bytes, &outcome.message, &written, &note)) {
      outcome.message = failed_save_text(outcome.message, in_place);
      outcome.offer_save_as = true;
      return outcome;
    }
  }
  velo::PerfScope timing("save: after the write");
  doccalls::mark_saved(*document);
  if (save_as) {
    path = target;
    modified = false;
    adopted_name.clear();
  }
  disk_state = written;
  const std::size_t size = assembled.bytes.size();
  digest_apart(std::move(assembled.bytes));
  disk_known = true;
  generation.fetch_add(1);
  outcome.ok = true;
  outcome.kind = kind_of_tier(tier);
  outcome.signature_invalidated = invalidates;
  outcome.message.clear();
  outcome.note = std::move(note);
  velo::log_line(velo::string_printf("PDF P3: saved %zu bytes to %s (%s)", size,
                                     file_name_of(target).c_str(), report.c_str()));
  return outcome;
}

DocumentHost::AssembleOutcome VeloDocumentHost::assemble_with(const ExportSettings& settings) {
  AssembleOutcome outcome;
  if (!document) {
    outcome.message = tr("No document is open.");
    return outcome;
  }
  CompressionChoice choice;
  const pdfm::SaveOptions options = settings_to_save_options(settings, &choice);
  outcome.settings_text = compression_text(choice);
  doccalls::Bytes assembled = doccalls::assemble(*document, pdfm::SaveMode::with_options, &options);
  if (!assembled.ok) {
    outcome.message = error_text(assembled.error);
    if (outcome.message.empty()) outcome.message = tr("The document could not be assembled, so nothing was written.");
    return outcome;
  }
  outcome.ok = true;
  outcome.bytes = std::move(assembled.bytes);
  outcome.report = assembled.facts.report;
  outcome.image_stats = read_image_stats(outcome.report);
  return outcome;
}

bool VeloDocumentHost::save_for_signing(std::string* bytes, std::string* error) {
  if (!document) {
    if (error) *error = tr("This PDF document is not open, so there is nothing to sign.");
    return false;
  }
  doccalls::Bytes assembled = doccalls::assemble(*document, pdfm::SaveMode::save, nullptr);
  if (!assembled.ok) {
    if (error) {
      *error = error_text(assembled.error);
      if (error->empty()) *error = tr("This document could not be prepared for signing, so nothing was signed.");
    }
    return false;
  }
  if (bytes) *bytes = std::move(assembled.bytes);
  return true;
}

}  // namespace veloui
