/*
 * Holds at most one open document, swaps it for another or for none, and tells views when what
 * they show is out of date. Both install and close_document begin with let_document_go, which
 * settles a running save, stops the workers, revokes the token that queued results check and hands
 * the document over to be freed. They then set up a fresh token and ink census for what follows.
 * Edits come in through on_model_changed, which raises the generation and forgets cached keys
 * before it calls anyone. The undo and redo queries go to doccalls, and answer false, zero or
 * empty without a document.
 */
#include "host/velo_document_host.h"

#include <iterator>
#include <utility>

#include "host/document_calls.h"
#include "foundation/main_thread_queue.h"
#include "foundation/translations.h"

namespace veloui {

namespace {

// The document's texts of a failed open, in English there (the developers' tools and the log
// show them so); the window shows them in the user's language.
constexpr const char* kDocumentTexts[] = {
    "The document carries no PDF data.",
    "The file is empty \xE2\x80\x94 it carries no PDF data.",
    "The document carries no readable PDF data.",
    "The file may not be a PDF, or it may be too damaged to open.",
};

// Matches the whole text byte for byte, so an unlisted message, or an empty one, comes back
// unchanged. A text reworded where the error is made must be reworded in the table too, or it is
// shown untranslated.
std::string shown_text(const std::string& text) {
  for (std::size_t i = 0; i < std::size(kDocumentTexts); ++i)
    if (text == kDocumentTexts[i]) return tr(kDocumentTexts[i]);
  return text;
}

}  // namespace

std::string error_text(const velo::Error& error) {
  // Each half is looked up before they are joined, since the joined text would match no table
  // entry. Message "A" with detail "B" gives "A", a blank line, then "B"; with no detail it gives
  // "A" alone.
  const std::string message = shown_text(error.message), detail = shown_text(error.detail);
  if (message.empty()) return detail;
  if (detail.empty()) return message;
  return message + "\n\n" + detail;
}

VeloDocumentHost::VeloDocumentHost(std::shared_ptr<HostOwner> owner_hooks) : owner(std::move(owner_hooks)) {}

VeloDocumentHost::~VeloDocumentHost() {
  velo::PerfScope timing("close: the host");
  // The document goes before the job records.
  let_document_go();
}

void VeloDocumentHost::let_document_go() {
  {
    velo::PerfScope step("close: the save settled");
    // The save is finished while the document and path are still the ones it was started for;
    // false means its caller is not told.
    settle_save_job(false);
  }
  std::vector<std::thread> leaving;
  {
    velo::PerfScope step("close: the jobs stopped");
    leaving = stop_jobs();
  }
  job_token->store(false);
  // Its own job threads, and the reports left running on it, are joined where it is freed.
  velo::PerfScope step("close: the document freed");
  velo::Document::freeApart(std::move(document), std::move(leaving));
}

// The threads handed back may still be joinable, and destroying a joinable std::thread ends the
// process, so the caller must pass them on to be joined.
std::vector<std::thread> VeloDocumentHost::stop_jobs() {
  std::vector<std::thread> leaving;
  stop_signature_check(&leaving);
  stop_export_measure(&leaving);
  stop_annotations_read(&leaving);
  stop_summary_read(&leaving);
  stop_fonts_report(&leaving);
  stop_info_report(&leaving);
  stop_inks_report(&leaving);
  stop_color_model_read(&leaving);
  stop_notes_read(&leaving);
  stop_report(marks_job, &leaving);
  stop_report(tags_job, &leaving);
  return leaving;
}

void VeloDocumentHost::install(std::unique_ptr<velo::Document> fresh, const std::string& new_path) {
  let_document_go();
  // A new token, not the old one set back to true: callbacks queued for the previous document hold
  // the old one and would come alive again.
  job_token = std::make_shared<std::atomic<bool>>(true);
  // InkCensus::keep turns away states older than the one it holds, so a census left from the
  // previous document could shut out this one's.
  ink_census = std::make_shared<InkCensus>();
  document = std::move(fresh);
  path = new_path;
  disk_known = false;
  adopted_name.clear();
  modified = false;
  signature_summary_key = -1;
  signatures_stale = false;
  font_count_key = -1;
  font_count_known = false;
  generation.fetch_add(1);
  if (document) {
    document->onModelChanged = [this](const std::string&, bool) { on_model_changed(); };
    if (owner && owner->pointer_tables_landed)
      document->setPointerTableLanded([token = job_token, hooks = owner] {
        // Captures the token and the hooks but not the host, which may be gone when this runs. The
        // token is tested on delivery, because the document can be replaced while the call waits
        // in the queue.
        post_to_main_thread([token, hooks] {
          if (token->load() && (!hooks->alive || hooks->alive())) hooks->pointer_tables_landed();
        });
      });
    run_model_changed_callback();
  }
}

void VeloDocumentHost::on_model_changed() {
  // Before anyone is told: the menus they refresh read the copy without the lock.
  if (document) doccalls::publish_journal_state(*document);
  // Raised before the callbacks, so a view that compares generations inside one already sees a new
  // number. font_count_known stays set, unlike in install: the old count stands until the new
  // report is in.
  generation.fetch_add(1);
  signature_summary_key = -1;
  font_count_key = -1;
  run_model_changed_callback();
  if (owner && owner->post_model_changed) owner->post_model_changed();
}

void VeloDocumentHost::run_model_changed_callback() {
  if (model_changed_callback) model_changed_callback();
}

void VeloDocumentHost::close_document() {
  velo::PerfScope timing("close: the document");
  let_document_go();
  job_token = std::make_shared<std::atomic<bool>>(true);
  ink_census = std::make_shared<InkCensus>();
  path.clear();
  disk_known = false;
  adopted_name.clear();
  modified = false;
  signature_summary_key = -1;
  font_count_key = -1;
  font_count_known = false;
  generation.fetch_add(1);
}

bool VeloDocumentHost::has_document() { return document != nullptr; }

std::string VeloDocumentHost::document_path() { return path; }

std::string VeloDocumentHost::display_name() {
  if (!document) return {};
  if (!path.empty()) return file_name_of(path);
  if (!adopted_name.empty()) return adopted_name;
  return kUntitledName;
}

bool VeloDocumentHost::is_modified() {
  if (!document) return false;
  return modified || doccalls::is_modified(*document);
}

std::int64_t VeloDocumentHost::model_generation() { return generation.load(); }

std::int64_t VeloDocumentHost::layout_generation() { return document ? document->layoutStamp() : 0; }

bool VeloDocumentHost::can_undo() { return document && doccalls::can_undo(*document); }

bool VeloDocumentHost::can_redo() { return document && doccalls::can_redo(*document); }

std::string VeloDocumentHost::undo_label() { return document ? doccalls::undo_label(*document) : std::string(); }

std::string VeloDocumentHost::redo_label() { return document ? doccalls::redo_label(*document) : std::string(); }

void VeloDocumentHost::undo() {
  if (document) doccalls::undo_redo(*document, true);
}

void VeloDocumentHost::redo() {
  if (document) doccalls::undo_redo(*document, false);
}

int VeloDocumentHost::undo_depth() { return document ? doccalls::undo_depth(*document) : 0; }

void VeloDocumentHost::set_model_changed_callback(Callback callback) { model_changed_callback = std::move(callback); }

bool VeloDocumentHost::merge_undo_steps(int count, const std::string& label) {
  if (!document || count < 1) return false;
  return document->mergeUndoSteps(count, label);
}

void VeloDocumentHost::mark_saved() {
  if (!document) return;
  doccalls::mark_saved(*document);
  // No callback runs here; views notice the saved state when they next compare generations.
  generation.fetch_add(1);
}

const char* no_document_text() { return tr("No document is open."); }

bool refuse_without_document(std::string* err) {
  if (err) *err = no_document_text();
  return false;
}

}  // namespace veloui
