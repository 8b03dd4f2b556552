// Saving through the document: the bytes of a save in place or a rebuild, the validation of
// requested writer settings, and the journal-state queries the host and the menus ask.
#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "document/document.h"
#include "edit/save/save_driver.h"
#include "edit/save/save_types.h"
#include "foundation/threads.h"
#include "pdf/model/journal.h"

namespace velo {
namespace {

// Saves take one of two routes. The one-call route assembles the bytes inside a single hold of the
// document mutex. The two-step route prepares under the mutex, records a mark of the journal
// state, and checks the prepared bytes afterwards without taking the mutex here. The mark later
// tells which journal step the written file matches, even if edits came in between. Journal state
// is also published as an immutable copy that readers load without the mutex, so code that moves
// the journal has to publish again.
const char* const kNothingWritten = "Nothing was written \xE2\x80\x94 the file on disk is unchanged.";

void save_error(Error* error, std::int64_t code, const std::string& message, const std::string& detail) {
  if (error) *error = Error(code, message, detail, std::string());
}

// Fills the options from the request; the name of the first malformed option otherwise.
std::string fill_save_options(const SaveRequest& r, pdfm::SaveOptions* o) {
  if (r.streams && !pdfm::parse_stream_mode(*r.streams, &o->streams)) return "streams";
  if (r.objectStreams && !pdfm::parse_object_stream_mode(*r.objectStreams, &o->object_streams))
    return "objectStreams";
  if (r.recompressImages) o->recompress_images = *r.recompressImages;
  if (r.imageTargetDPI) {
    // A NaN is no resolution at all: refused like a negative one.
    if (!(*r.imageTargetDPI >= 0)) return "imageTargetDPI";
    o->image_target_dpi = *r.imageTargetDPI;
  }
  if (r.imageJPEGQuality) {
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // refused too. 0 and 1 are both accepted.
    if (!(*r.imageJPEGQuality >= 0 && *r.imageJPEGQuality <= 1)) return "imageJPEGQuality";
    o->image_jpeg_quality = *r.imageJPEGQuality;
  }
  if (r.forceRewrite) o->force_rewrite = *r.forceRewrite;
  return {};
}

// Guards the hook below, which is process-wide rather than held by a document.
std::mutex& save_check_hook_mutex() {
  static std::mutex m;
  return m;
}

std::function<void()>& save_check_hook() {
  static std::function<void()> hook;
  return hook;
}

// Copies the hook under its mutex and calls the copy after letting go, so a hook that blocks or
// calls setSaveCheckHook does not deadlock on that mutex.
void run_save_check_hook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(save_check_hook_mutex());
    hook = save_check_hook();
  }
  if (hook) hook();
}

constexpr const char* kCheckStep = "save (bg): check the update";

// The bytes of a checked save, or the error of one that did not check.
std::optional<std::string> checked_bytes(pdfm::SaveResult& result, Error* error, std::string* report) {
  if (result.ok && !result.bytes.empty()) {
    if (report) *report = result.stats.summary();
    return std::move(result.bytes);
  }
  save_error(error, 5, result.message.empty() ? "pdf: the document could not be assembled." : result.message,
             kNothingWritten);
  return std::nullopt;
}

}  // namespace

void Document::setSaveCheckHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(save_check_hook_mutex());
  save_check_hook() = std::move(hook);
}

std::optional<std::string> Document::save(Error* error) {
  return assembleForSave(int(pdfm::SaveMode::save), pdfm::SaveOptions(), error);
}

std::optional<std::string> Document::assembleRebuilt(Error* error) {
  return assembleForSave(int(pdfm::SaveMode::with_options), pdfm::SaveOptions(), error);
}

// A malformed option ends the call before the document is touched, with error code 6 naming the
// option. An option left out of the request takes the default of SaveOptions.
std::optional<std::string> Document::assembleWithOptions(const SaveRequest& request, Error* error) {
  pdfm::SaveOptions options;
  const std::string bad = fill_save_options(request, &options);
  if (!bad.empty()) {
    save_error(error, 6, "pdf: malformed save option '" + bad + "'.", kNothingWritten);
    return std::nullopt;
  }
  return assembleForSave(int(pdfm::SaveMode::with_options), options, error);
}

std::optional<std::string> Document::assembleForSave(int mode, const pdfm::SaveOptions& options, Error* error,
                                                     SaveFacts* facts) {
  if (!pdfDoc || !documentMutex) {
    save_error(error, 4, "pdf: no open document to save.", std::string());
    return std::nullopt;
  }
  // The lambda captures by reference, which holds because savedUnderLock runs it before returning.
  return savedUnderLock([&] { return pdfm::save(*pdfDoc, pdfm::SaveMode(mode), options); }, error, facts);
}

// Must be called with the document mutex held. That is why it uses currentSignaturesJSON, which
// does not lock, where signaturesJSON would lock the same mutex again. The hold also ties the
// signatures to the generation stored beside them. Facts stay untouched unless the caller asked
// for signatures and the result is ok with tier 3.
void Document::noteRewriteSignatures(const pdfm::SaveResult& result, SaveFacts* facts) {
  if (!facts || !facts->wantSignatures || !result.ok || result.stats.tier != 3) return;
  facts->signaturesJSON = currentSignaturesJSON();
  facts->hasSignatures = true;
  facts->generation = pdfDoc->edit_generation();
}

std::optional<std::string> Document::bytesOfSave(pdfm::SaveResult& result, Error* error, SaveFacts* facts) {
  if (result.ok && !result.bytes.empty()) {
    lastSaveReport = result.stats.summary();
    if (facts) facts->report = lastSaveReport;
    return std::move(result.bytes);
  }
  save_error(error, 5, result.message.empty() ? "pdf: the document could not be assembled." : result.message,
             kNothingWritten);
  return std::nullopt;
}

// Runs the whole assembly in one hold, so no edit made under the mutex can fall between the bytes
// and the facts. The callback must not lock the document mutex itself.
std::optional<std::string> Document::savedUnderLock(const std::function<pdfm::SaveResult()>& save, Error* error,
                                                    SaveFacts* facts) {
  pdfm::SaveResult result;
  {
    std::lock_guard lock(*documentMutex);
    try {
      result = save();
      noteRewriteSignatures(result, facts);
    } catch (const std::exception& e) {
      // A fresh result drops anything assembled before the throw. An exception while reading the
      // signatures therefore fails the save as well, even if its bytes were ready.
      result = pdfm::SaveResult();
      result.message = std::string("pdf save: unexpected failure: ") + e.what();
      if (facts) facts->hasSignatures = false;
    }
  }
  return bytesOfSave(result, error, facts);
}

std::optional<std::string> Document::beginSave(PendingSave* pending, Error* error, SaveFacts* facts) {
  return beginSaveWith(int(pdfm::SaveMode::save), pdfm::SaveOptions(), pending, error, facts);
}

// An empty return has two meanings, told apart by pending->work. When it is set, the bytes still
// need their check and finishSave must follow; when it is null, the save failed and error says
// why. Returned bytes need no second step.
std::optional<std::string> Document::beginSaveWith(int mode, const pdfm::SaveOptions& options, PendingSave* pending,
                                                   Error* error, SaveFacts* facts) {
  if (!pdfDoc || !documentMutex) {
    save_error(error, 4, "pdf: no open document to save.", std::string());
    return std::nullopt;
  }
  // Clears work left from an earlier use, so that a null here reliably means nothing is left to
  // finish.
  pending->work.reset();
  pdfm::PreparedSave prepared;
  {
    std::lock_guard lock(*documentMutex);
    try {
      prepared = pdfm::prepare_save(*pdfDoc, pdfm::SaveMode(mode), options, true);
      if (prepared.done) noteRewriteSignatures(prepared.result, facts);
    } catch (const std::exception& e) {
      prepared = pdfm::PreparedSave();
      prepared.result.message = std::string("pdf save: unexpected failure: ") + e.what();
      if (facts) facts->hasSignatures = false;
    }
    // Taken in the same hold as the preparation, so the mark describes exactly the state the bytes
    // were prepared from.
    SaveMark& mark = pending->mark;
    const pdfm::Journal& j = pdfDoc->journal();
    mark.serial = pdfDoc->serial;
    mark.generation = j.generation;
    mark.cursor = j.cursor;
    // Names the last applied step by its serial, since its index may change before markSavedAt.
    // With the cursor at 3 this is the serial of steps[2]; 0 stands for no step.
    mark.step = j.cursor > 0 && std::size_t(j.cursor) <= j.steps.size() ? j.steps[std::size_t(j.cursor - 1)].serial : 0;
    mark.mintedAlive.clear();
    const auto& minted = pdfDoc->model.minted;
    for (std::size_t i = 0; i < minted.size(); ++i)
      if (minted[i].alive) mark.mintedAlive.push_back(std::int32_t(i));
  }
  if (!prepared.done) {
    pending->work = std::make_shared<pdfm::PreparedSave>(std::move(prepared));
    return std::nullopt;
  }
  return bytesOfSave(prepared.result, error, facts);
}

// Works only on the prepared save and takes no document mutex here, so the document can be used
// while the check runs. The work is released whether the check passes or fails, so a second call
// with the same pending ends in error 5.
std::optional<std::string> Document::finishSave(PendingSave& pending, Error* error, std::string* fallback,
                                                std::string* report) {
  if (!pending.work) {
    save_error(error, 5, "pdf: the document could not be assembled.", kNothingWritten);
    return std::nullopt;
  }
  run_save_check_hook();
  pdfm::SaveResult result;
  try {
    result = pdfm::check_prepared(*pending.work, fallback, nullptr, kCheckStep);
  } catch (const std::exception& e) {
    result = pdfm::SaveResult();
    result.message = std::string("pdf save: unexpected failure: ") + e.what();
  }
  pending.work.reset();
  return checked_bytes(result, error, report);
}

// Lets write put the bytes out while the check is still running. The writer gets a function that
// waits for the check and tells whether it passed, and must ask it before treating its output as
// good. When the work does not suit this, or no thread can be started, the plain finishSave runs
// instead and write is not called: the returned bytes are then still to be written.
std::optional<std::string> Document::finishSave(PendingSave& pending, Error* error, std::string* fallback,
                                                std::string* report, const SaveWriteBeside& write) {
  // A second owner: the bytes and the checking thread's reference stay valid even if pending.work
  // is let go meanwhile.
  const std::shared_ptr<pdfm::PreparedSave> work = pending.work;
  // Made whole here, before the writer and the check both read them.
  if (work && !work->done && !work->rebuild) pdfm::join_prepared(*work);
  if (!write || !work || work->done || work->rebuild || work->verbatim || work->result.bytes.empty())
    return finishSave(pending, error, fallback, report);
  // The check runs on a thread of its own while this one writes; neither changes the bytes.
  bool passed = false;
  std::string failure;
  std::thread check;
  try {
    check = std::thread([&work, &passed, &failure, fallback] {
      velo::name_this_thread("velo-savecheck");
      velo::use_c_numbers_on_this_thread();
      run_save_check_hook();
      try {
        passed = pdfm::check_prepared_update(*work, fallback, nullptr, kCheckStep);
      } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the process, so it is carried out as
        // text and read after the join.
        failure = std::string("pdf save: unexpected failure: ") + e.what();
      }
    });
  } catch (const std::system_error&) {
    return finishSave(pending, error, fallback, report);
  }
  // May be called repeatedly: the first call joins and later ones return the stored answer. The
  // join is also what makes reading passed and failure on this thread free of a race.
  const auto verdict = [&check, &passed] {
    if (check.joinable()) check.join();
    return passed;
  };
  try {
    write(std::string_view(work->result.bytes), verdict);
  } catch (...) {
    // The check uses this function's locals, and destroying a joinable std::thread terminates the
    // process, so it is joined before the exception goes on.
    verdict();
    throw;
  }
  // Covers a writer that returned without asking. Only after this join may the bytes be moved out
  // of work, as the check reads them until then.
  verdict();
  pending.work.reset();
  pdfm::SaveResult result;
  if (passed) {
    result = std::move(work->result);
  } else {
    // The exception's text comes first, then the reason the check left in fallback. If both are
    // empty, checked_bytes puts in its general message.
    result.message = !failure.empty() ? failure : fallback && !fallback->empty() ? "pdf save: " + *fallback : std::string();
  }
  return checked_bytes(result, error, report);
}

// Runs only if the document is still in the state the mark was taken from. After any counted edit
// or a change of document it assembles nothing and fails with the fallback text, since the bytes
// would no longer match the mark.
std::optional<std::string> Document::saveInFullAfter(const SaveMark& mark, const std::string& fallback, Error* error,
                                                     SaveFacts* facts) {
  if (!pdfDoc || !documentMutex) {
    save_error(error, 4, "pdf: no open document to save.", std::string());
    return std::nullopt;
  }
  return savedUnderLock(
      [&] {
        if (pdfDoc->serial != mark.serial || pdfDoc->edit_generation() != mark.generation) {
          pdfm::SaveResult gone;
          gone.message = fallback;
          return gone;
        }
        return pdfm::save_in_full_after(*pdfDoc, pdfm::SaveMode::save, pdfm::SaveOptions(), fallback);
      },
      error, facts);
}

// Unlike markSaved, which takes the present cursor, this marks the state the bytes were prepared
// from, so edits made during the write still count as unsaved.
void Document::markSavedAt(const SaveMark& mark, const std::string& report) {
  if (!pdfDoc || !documentMutex) return;
  lastSaveReport = report;
  std::lock_guard lock(*documentMutex);
  // Another document has taken the place of the saved one; its journal must not be marked.
  if (pdfDoc->serial != mark.serial) return;
  pdfm::Journal& j = pdfDoc->journal();
  // The marked state is where the step it followed now ends; a merge may have moved that step.
  std::int32_t saved = -1;
  if (mark.step == 0) {
    // With no step recorded, only a mark at cursor 0 names a known state. The -1 used otherwise,
    // and when the step is gone, equals no valid cursor, so the document stays modified.
    saved = mark.cursor == 0 ? 0 : -1;
  } else {
    for (std::size_t i = 0; i < j.steps.size(); ++i) {
      if (j.steps[i].serial == mark.step) {
        // The cursor sits one past the last applied step. If the marked step was steps[2] and is
        // now found at index 1, the saved position becomes 2.
        saved = std::int32_t(i + 1);
        break;
      }
    }
  }
  j.saved = saved;
  auto& minted = pdfDoc->model.minted;
  // Flags the objects alive when the mark was taken, not those alive now: one minted during the
  // write is not in the file.
  for (const std::int32_t i : mark.mintedAlive)
    if (std::size_t(i) < minted.size()) minted[std::size_t(i)].in_saved_file = true;
  publishJournalState();
}

// Compares positions rather than counting edits, so undoing back to the saved step makes the
// document unmodified again.
bool Document::isModified() {
  if (!pdfDoc || !documentMutex) return false;
  std::lock_guard lock(*documentMutex);
  const pdfm::Journal& j = pdfDoc->journal();
  return j.saved != j.cursor;
}

// Asks whether any step is applied, not whether the state is saved: after a save with the cursor
// at 3 the document is neither modified nor pristine.
bool Document::isPristine() {
  if (!pdfDoc || !documentMutex) return true;
  std::lock_guard lock(*documentMutex);
  return pdfDoc->journal().cursor == 0;
}

OpenRepairs Document::openRepairs() {
  OpenRepairs out;
  if (!pdfDoc || !documentMutex) return out;
  std::lock_guard lock(*documentMutex);
  const pdfm::DocModel& m = pdfDoc->model;
  out.xref = m.repair_kinds.xref;
  out.pageTree = m.repair_kinds.page_tree;
  out.objects = m.repair_kinds.objects;
  out.encryptEntry = m.repair_kinds.encrypt_entry;
  return out;
}

void Document::markSaved() {
  if (!pdfDoc || !documentMutex) return;
  std::lock_guard lock(*documentMutex);
  pdfm::Journal& j = pdfDoc->journal();
  j.saved = j.cursor;
  // The flag is only ever raised here: an object saved earlier and dead now keeps it.
  for (pdfm::MintedObject& m : pdfDoc->model.minted) m.in_saved_file = m.in_saved_file || m.alive;
  publishJournalState();
}

// Takes no mutex. The returned copy is never changed after being stored, so a caller can keep it
// while newer ones replace it.
std::shared_ptr<const Document::JournalState> Document::journalState() const {
  return journalState_.load(std::memory_order_acquire);
}

// The caller must hold the document mutex. journalState_ must already hold a state, because the
// last copy is read straight away.
void Document::publishJournalState() {
  if (!pdfDoc) return;
  const std::shared_ptr<const JournalState> last = journalState();
  const pdfm::Journal& j = pdfDoc->journal();
  const std::size_t records = pdfDoc->model.pages.size();
  const bool sameModel = last->serial == pdfDoc->serial;
  // The modified flag is compared separately because marking a save moves j.saved and leaves
  // j.generation as it was.
  if (sameModel && last->generation == j.generation && last->recordsSeen == records &&
      last->modified == (j.saved != j.cursor))
    return;  // nothing the copy holds moved: most holders release the lock without an edit
  auto next = std::make_shared<JournalState>();
  next->serial = pdfDoc->serial;
  next->generation = j.generation;
  next->modified = j.saved != j.cursor;
  next->pristine = j.cursor == 0;
  next->canUndo = j.cursor > 0;
  next->canRedo = j.cursor >= 0 && std::size_t(j.cursor) < j.steps.size();
  // With five steps and the cursor at 3, the depth is 3, undo is labelled from steps[2] and redo
  // from steps[3]. At cursor 5 there is nothing to redo.
  next->undoDepth = j.cursor < 0 ? 0 : j.cursor;
  if (next->canUndo && std::size_t(j.cursor) <= j.steps.size())
    next->undoLabel = j.steps[std::size_t(j.cursor - 1)].label;
  if (next->canRedo) next->redoLabel = j.steps[std::size_t(j.cursor)].label;
  // Records are only ever appended (a removal tombstones one), so only those new since the last
  // copy are looked at.
  std::size_t from = 0;
  if (sameModel) {
    next->sessionRecords = last->sessionRecords;
    // If the last copy saw 10 records and there are now 12, only records 10 and 11 are examined.
    // Going upwards keeps sessionRecords sorted, which the binary search in pageCanBeRedactedKnown
    // needs.
    from = std::min(last->recordsSeen, records);
  }
  for (std::size_t r = from; r < records; ++r)
    if (pdfDoc->model.pages[r].added_since_open) next->sessionRecords.push_back(int(r));
  next->recordsSeen = records;
  // The release store pairs with the acquire load in journalState, so a reader that sees the new
  // pointer sees its fields filled in.
  journalState_.store(std::move(next), std::memory_order_release);
}

// Waits for the document mutex, so it must not be called by a thread that already holds it; such
// code calls publishJournalState directly.
void Document::publishJournalStateLocking() {
  if (!pdfDoc || !documentMutex) return;
  // Names the window's wait here, after a change, for the lock witness.
  static constexpr LockSite kPublish{"history copy after a change", true};
  const LockSiteScope site(kPublish);
  std::lock_guard lock(*documentMutex);
  publishJournalState();
}

// Never waits. False means the mutex was busy or no document is open, and the published copy may
// then be behind; true also covers the case where nothing had moved.
bool Document::publishJournalStateNow() {
  if (!pdfDoc || !documentMutex) return false;
  std::unique_lock<std::mutex> lock(*documentMutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  publishJournalState();
  return true;
}

// Answers from the published copy without the mutex. The argument is a position among the
// placements, which is first turned into a page record. Whatever is not known yet gives false, so
// a false may become true after the next publish.
bool Document::pageCanBeRedactedKnown(std::int64_t page) const {
  if (!pdfDoc || page < 0 || std::uint64_t(page) >= pagePlacements.size()) return false;
  const int record = pagePlacements[std::size_t(page)].page;
  const std::shared_ptr<const JournalState> known = journalState();
  // A record the copy has not seen yet was appended since: made in this session.
  if (record < 0 || std::size_t(record) >= known->recordsSeen) return false;
  return !std::binary_search(known->sessionRecords.begin(), known->sessionRecords.end(), record);
}

bool Document::canUndo() {
  if (!pdfDoc || !documentMutex) return false;
  std::lock_guard lock(*documentMutex);
  return pdfDoc->journal().cursor > 0;
}

bool Document::canRedo() {
  if (!pdfDoc || !documentMutex) return false;
  std::lock_guard lock(*documentMutex);
  const pdfm::Journal& j = pdfDoc->journal();
  // A negative cursor turns into a huge unsigned value here, so the comparison gives false.
  return std::size_t(j.cursor) < j.steps.size();
}

std::string Document::undoLabel() {
  if (!pdfDoc || !documentMutex) return {};
  std::lock_guard lock(*documentMutex);
  const pdfm::Journal& j = pdfDoc->journal();
  return j.cursor > 0 ? j.steps[std::size_t(j.cursor - 1)].label : std::string();
}

std::string Document::redoLabel() {
  if (!pdfDoc || !documentMutex) return {};
  std::lock_guard lock(*documentMutex);
  const pdfm::Journal& j = pdfDoc->journal();
  return j.cursor >= 0 && std::size_t(j.cursor) < j.steps.size() ? j.steps[std::size_t(j.cursor)].label
                                                                   : std::string();
}

// The callback runs with the document mutex held, so it must not call members that lock it.
// Nothing is published afterwards: a callback that moves the journal leaves the published copy
// behind until the next publish.
void Document::withPdfDoc(const std::function<void(pdfm::Doc&)>& fn) {
  if (!fn || !pdfDoc || !documentMutex) return;
  std::lock_guard lock(*documentMutex);
  fn(*pdfDoc);
}

// True means the callback ran; a busy mutex gives false at once and leaves the retry to the
// caller.
bool Document::tryWithPdfDoc(const std::function<void(pdfm::Doc&)>& fn) {
  if (!fn || !pdfDoc || !documentMutex) return false;
  std::unique_lock<std::mutex> lock(*documentMutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  fn(*pdfDoc);
  return true;
}

// Turns a position in the layout into the page record placed there, or -1 when out of range. The
// two numbers can differ.
int Document::placementPageIndex(std::int64_t index) {
  if (!documentMutex) return -1;
  std::lock_guard lock(*documentMutex);
  if (index < 0 || std::uint64_t(index) >= pagePlacements.size()) return -1;
  return pagePlacements[std::size_t(index)].page;
}

}  // namespace velo
