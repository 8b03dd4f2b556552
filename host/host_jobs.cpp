#include <chrono>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "host/document_calls.h"
#include "host/velo_document_host.h"
#include "edit/signatures/signing.h"
#include "pdf/model/doc.h"
#include "foundation/json.h"
#include "foundation/main_thread_queue.h"
#include "foundation/threads.h"

namespace veloui {

namespace {

void join_quietly(std::thread& thread) {
  if (!thread.joinable()) return;
  try {
    thread.join();
  } catch (const std::system_error&) {
    // Joining from the worker itself cannot happen: workers never call the host.
  }
}

// With `leaving`, a thread that holds nothing of the host's is left to be joined there.
void join_or_leave(std::thread& thread, std::vector<std::thread>* leaving) {
  if (leaving && thread.joinable()) leaving->push_back(std::move(thread));
  join_quietly(thread);
}

// "modified" when any signature says so; else the first that is not "valid"; else "valid";
// empty without signatures.
std::string overall_status(const std::vector<SignatureVerdictRow>& rows) {
  if (rows.empty()) return {};
  for (const auto& row : rows) {
    if (row.status == "modified") return "modified";
  }
  for (const auto& row : rows) {
    if (row.status != "valid") return row.status;
  }
  return "valid";
}

std::int32_t truncated(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return std::int32_t(value);
}

}  // namespace

VeloDocumentHost::SignatureSummary VeloDocumentHost::summary_of(const std::string& json, std::int64_t key) {
  SignatureSummary out;
  out.key = key;
  velowin::JsonValue signatures;
  if (!velowin::json_parse(json, &signatures, nullptr) || !signatures.is_object()) return out;
  const velowin::JsonValue* count = velowin::json_find_member(signatures, "count");
  if (count && count->is_number()) out.count = truncated(count->number);
  const velowin::JsonValue* level = velowin::json_find_member(signatures, "documentLevel");
  if (level && level->is_bool()) out.document_level = level->boolean;
  const velowin::JsonValue* fields = velowin::json_find_member(signatures, "fields");
  if (fields && fields->is_array()) {
    for (const auto& field : fields->items) {
      const velowin::JsonValue* signer = field.is_object() ? velowin::json_find_member(field, "signer") : nullptr;
      if (signer && signer->is_string() && !signer->text.empty()) {
        out.first_signer = signer->text;
        break;
      }
    }
  }
  return out;
}

void VeloDocumentHost::start_signature_check() {
  stop_signature_check();
  if (!document || path.empty()) return;
  auto state = std::make_shared<VerifyState>();
  state->running = true;
  // The summary is read here when nobody holds the document. Otherwise the check's worker reads
  // it, waiting there for the other's turn: the window's thread never waits for it, and the
  // check is never skipped.
  std::int64_t key = -1;
  if (owner && owner->window) {
    // A window's thread takes only a report made already: else the check's worker makes it.
    std::optional<std::string> made;
    if (doccalls::signatures_now(*document, &key, &made) && made && key != signature_summary_key)
      adopt_signature_summary(summary_of(*made, key));
  } else if (doccalls::structure_generation_now(*document, &key)) {
    refresh_signature_summary();
  }
  // The summary held is of the present state only when it was read at this key.
  if (key >= 0 && signature_summary_key == key) {
    if (cached_signature_count <= 0) return;
    state->summarized = true;
    state->summary = SignatureSummary{signature_summary_key, cached_signature_count, signatures_document_level, first_signer};
  }
  verify_state = state;
  verify_thread = std::thread([state, doc = document.get(), file = path, hooks = owner, summarized = state->summarized] {
    velo::name_this_thread("velo-verify");
    const auto notify = [hooks] {
      if (hooks && (!hooks->alive || hooks->alive()) && hooks->post_model_changed) hooks->post_model_changed();
    };
    // Its report lets a waiting locker in between fields; the check reads the file, not the document.
    static constexpr velo::LockSite kCheck{"signature check", true};
    const velo::LockSiteScope site(kCheck);
    if (!summarized) {
      std::int64_t at = -1;
      std::string json = doc->signaturesJSONLettingLockersIn(&at);
      SignatureSummary summary = summary_of(json, at);
      const bool is_signed = summary.count > 0;
      post_to_main_thread([state, summary = std::move(summary), is_signed, notify] {
        if (state->cancelled) return;
        state->summarized = true;
        state->summary = summary;
        state->running = is_signed;
        // A signed file's badge shows the check under way; an unsigned one has nothing to show.
        if (is_signed) notify();
      });
      if (!is_signed || state->cancelled) return;
    }
    std::vector<SignatureVerdictRow> verdicts = velo::signing::verify_file(file);
    std::string status = overall_status(verdicts);
    std::string message;
    for (const auto& row : verdicts) {
      if (row.status == status) {
        message = row.summary;
        break;
      }
    }
    std::vector<StringQuad> rows;
    for (const auto& row : verdicts) {
      rows.push_back({row.status, row.summary, row.signer.empty() ? "an unnamed signer" : row.signer, row.issuer});
    }
    const auto count = std::int32_t(verdicts.size());
    post_to_main_thread(
        [state, status = std::move(status), count, message = std::move(message), rows = std::move(rows), notify]() mutable {
          if (state->cancelled) return;
          state->running = false;
          state->status = std::move(status);
          state->count = count;
          state->message = std::move(message);
          state->rows = std::move(rows);
          notify();
        });
  });
}

void VeloDocumentHost::stop_signature_check(std::vector<std::thread>* leaving) {
  if (verify_state) verify_state->cancelled = true;
  join_or_leave(verify_thread, leaving);
  verify_state.reset();
}

void VeloDocumentHost::stop_annotations_read(std::vector<std::thread>* leaving) {
  if (annots_read) annots_read->cancelled.store(true);
  join_or_leave(annots_thread, leaving);
  annots_read.reset();
}

void VeloDocumentHost::stop_export_measure(std::vector<std::thread>* leaving) {
  if (measure_shared) {
    measure_shared->stop.store(true);
    measure_shared->generation.fetch_add(1);
  }
  // A measure reads copies of its own, not the document.
  for (auto& entry : measure_threads) join_or_leave(entry.first, leaving);
  measure_threads.clear();
  measure_shared.reset();
  assembled_bytes.clear();
  assembled_bytes_key = -1;
}

void VeloDocumentHost::reap_export_measures() {
  for (auto it = measure_threads.begin(); it != measure_threads.end();) {
    if (it->second && it->second->load()) {
      join_quietly(it->first);
      it = measure_threads.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t VeloDocumentHost::running_jobs() const {
  std::size_t n = 0;
  // A check counts until its result has arrived (its thread is joined only at the next stop).
  if (verify_state && verify_state->running) ++n;
  if (fonts_read && !fonts_read->finished.load()) ++n;
  for (const auto& entry : fonts_retiring)
    if (!entry.second->finished.load()) ++n;
  if (info_read && !info_read->finished.load()) ++n;
  if (inks_read && !inks_read->finished.load()) ++n;
  if (color_read && !color_read->finished.load()) ++n;
  if (notes_read && !notes_read->finished.load()) ++n;
  for (const ReportJob* job : {&marks_job, &tags_job})
    if (job->read && !job->read->finished.load()) ++n;
  if (annots_thread.joinable() && !(annots_read && annots_read->finished.load())) ++n;
  if (summary_thread.joinable() && !(summary_read && summary_read->finished.load())) ++n;
  for (const auto& entry : measure_threads) {
    if (entry.first.joinable() && !(entry.second && entry.second->load())) ++n;
  }
  return n;
}

void VeloDocumentHost::refresh_signature_summary(bool wait) {
  if (!document) {
    cached_signature_count = 0;
    signatures_document_level = false;
    first_signer.clear();
    signature_summary_key = -1;
    font_count_key = -1;
    font_count_known = false;
    signatures_stale = false;
    return;
  }
  static constexpr velo::LockSite kStatus{"status bar: signatures", true};
  const velo::LockSiteScope site(kStatus);
  // Asked at every status refresh too: while a worker holds the lock, the summary read stands.
  // The state and its report, when made already, are read under one hold taken only if free.
  std::int64_t key = -1;
  std::optional<std::string> made;
  if (!doccalls::signatures_now(*document, &key, &made)) {
    if (!wait) {
      // The check's summary, read since, is newer than the one held.
      if (verify_state && verify_state->summarized && verify_state->summary.key > signature_summary_key)
        adopt_signature_summary(verify_state->summary);
      return;
    }
    key = doccalls::structure_generation(*document);
  }
  // Of an older state until one of this state is adopted below.
  signatures_stale = key != signature_summary_key;
  if (key == signature_summary_key) return;
  if (verify_state && verify_state->summarized && verify_state->summary.key == key) {
    adopt_signature_summary(verify_state->summary);
    signatures_stale = false;
    return;
  }
  if (made) {
    adopt_signature_summary(summary_of(*made, key));
    signatures_stale = false;
    return;
  }
  // Between the hold above and another here a worker may take the document for long: a
  // window's thread waits for it only when a save decides on the summary, and makes no report.
  if (!wait && owner && owner->window) {
    // The check's worker is reading it already.
    if (verify_state && verify_state->running && !verify_state->summarized) return;
    return start_summary_read(key);
  }
  adopt_signature_summary(summary_of(doccalls::signatures_json(*document), key));
  signatures_stale = false;
}

void VeloDocumentHost::start_summary_read(std::int64_t key) {
  // A read still running, of this state or an older one, cannot be stopped midway: the window
  // does not wait for it, and its landing asks for the summary again, of the state then.
  if (summary_read && !summary_read->finished.load()) return;
  stop_summary_read();
  summary_read = std::make_shared<SummaryRead>();
  summary_read->key = key;
  summary_read->asked_at = generation.load();
  summary_thread = std::thread([this, read = summary_read, doc = document.get(), hooks = owner, token = job_token] {
    velo::name_this_thread("velo-sigsum");
    // It lets a waiting locker in between fields.
    static constexpr velo::LockSite kSummary{"signature summary", true};
    const velo::LockSiteScope site(kSummary);
    // Kept with the document too, where a status refresh with the document free finds it made.
    read->json = doc->signaturesJSONLettingLockersIn(&read->landed_key);
    // Finished before the window hears of it: the refresh it asks for may start the next read.
    read->finished.store(true);
    post_to_main_thread([this, read, hooks, token] {
      if (read->cancelled.load() || !token->load()) return;
      take_landed_summary(*read);
      if (hooks && (!hooks->alive || hooks->alive()) && hooks->post_model_changed) hooks->post_model_changed();
    });
  });
}

void VeloDocumentHost::take_landed_summary(const SummaryRead& read) {
  // Of the present state only when no edit was told of since it was asked: the read took the
  // document after that, so it saw every edit up to then.
  if (read.landed_key < 0 || read.asked_at != generation.load()) return;
  shown_signatures_key = read.landed_key;
  shown_signatures_json = read.json;
  shown_signatures_at = read.asked_at;
  if (read.landed_key >= signature_summary_key) adopt_signature_summary(summary_of(read.json, read.landed_key));
  signatures_stale = false;
}

void VeloDocumentHost::stop_summary_read(std::vector<std::thread>* leaving) {
  if (summary_read) summary_read->cancelled.store(true);
  join_or_leave(summary_thread, leaving);
  summary_read.reset();
}

void VeloDocumentHost::adopt_signature_summary(const SignatureSummary& summary) {
  signature_summary_key = summary.key;
  cached_signature_count = summary.count;
  signatures_document_level = summary.document_level;
  first_signer = summary.first_signer;
}

int VeloDocumentHost::font_count() {
  if (!document) return 0;
  // Asked on the window's thread at every status refresh: while a worker holds the document's
  // lock the count of the last state read stands, rather than the window waiting.
  std::int64_t key = -1;
  if (!doccalls::structure_generation_now(*document, &key)) {
    // A report landed meanwhile is taken when it is of the state the history last published: its
    // landing told the window once, and the refresh that asks now is the last word it gets.
    std::int64_t published = -1;
    if (doccalls::published_generation(*document, &published) && published != font_count_key)
      take_fonts_report(published);
    return font_count_known ? cached_font_count : 0;
  }
  if (key == font_count_key || take_fonts_report(key)) return cached_font_count;
  // Reading every page's fonts takes long on a large document: a worker reads them a page at a
  // time beside the window, and until its report of this state arrives the last state's count
  // stands, as the signatures' does. Most edits leave the fonts as they were: a badge gone after
  // each of them came back only when a 20,000-page book had been read again.
  start_fonts_report(key);
  return font_count_known ? cached_font_count : 0;
}

bool VeloDocumentHost::take_fonts_report(std::int64_t key) {
  if (!fonts_read || !fonts_read->ready || fonts_read->generation != key) return false;
  font_count_key = key;
  font_count_known = true;
  cached_font_count = 0;
  cached_fonts_json = fonts_read->json;
  velowin::JsonValue fonts;
  if (velowin::json_parse(cached_fonts_json, &fonts, nullptr) && fonts.is_object()) {
    const velowin::JsonValue* count = velowin::json_find_member(fonts, "count");
    if (count && count->is_number()) cached_font_count = truncated(count->number);
  }
  return true;
}

void VeloDocumentHost::start_fonts_report(std::int64_t key) {
  if (fonts_read && fonts_read->key == key && !fonts_read->finished.load()) return;
  // Asked again after every edit, while the report of the state before may still be reading a
  // page of a long document: it ends beside the new one.
  retire_fonts_report();
  reap_fonts_reports(false);
  fonts_read = std::make_shared<FontsRead>();
  fonts_read->key = key;
  fonts_thread = std::thread([read = fonts_read, doc = document.get(), hooks = owner, token = job_token] {
    velo::name_this_thread("velo-fonts");
    // The window's thread wakes it between parts (below); at once it would take the window's core
    // each time.
    velo::give_way_when_woken();
    // It holds the document for a slice of a page at most.
    static constexpr velo::LockSite kFonts{"fonts report", true};
    const velo::LockSiteScope site(kFonts);
    // The main thread runs its queue before the report goes on.
    const auto let_the_window_in = [&read] {
      std::unique_lock<std::mutex> lock(read->turn_mutex);
      read->turn_done = false;
      post_to_main_thread([read] {
        {
          std::lock_guard<std::mutex> done(read->turn_mutex);
          read->turn_done = true;
        }
        read->turn_cv.notify_all();
      });
      read->turn_cv.wait(lock, [&read] { return read->turn_done || read->stop.load(); });
    };
    // Started by the status refresh inside an edit's step: what that step left queued (the
    // menus, the frame with the edit drawn) goes before the first page is read.
    let_the_window_in();
    std::uint64_t generation = 0;
    // The document's mutex already lets a waiting window in first, so the pages need no turn of
    // the window's each: a turn every so often keeps the report behind a window that is busy for
    // long, at a few dozen wakes of the window a second instead of one a page (21,000 a report of
    // a long book, which restarts after every edit).
    constexpr auto kBetweenTurns = std::chrono::milliseconds(50);
    auto last_turn = std::chrono::steady_clock::now();
    const auto now_and_then = [&] {
      const auto now = std::chrono::steady_clock::now();
      if (now - last_turn < kBetweenTurns) return;
      let_the_window_in();
      last_turn = std::chrono::steady_clock::now();
    };
    std::optional<std::string> json = doc->fontsJSONPageByPage(read->stop, &generation, now_and_then);
    if (json) {
      const auto at = std::int64_t(generation & std::uint64_t(std::numeric_limits<std::int64_t>::max()));
      post_to_main_thread([read, json = std::move(*json), at, hooks, token]() mutable {
        if (read->stop.load() || !token->load()) return;
        read->json = std::move(json);
        read->generation = at;
        read->ready = true;
        if (hooks && (!hooks->alive || hooks->alive()) && hooks->post_model_changed) hooks->post_model_changed();
      });
    }
    read->finished.store(true);
  });
}

void VeloDocumentHost::stop_fonts_report(std::vector<std::thread>* leaving) {
  retire_fonts_report();
  if (leaving) {
    // A report ends within a part of a page once told; the part may take a few milliseconds.
    for (auto& entry : fonts_retiring) join_or_leave(entry.first, leaving);
    fonts_retiring.clear();
  }
  reap_fonts_reports(true);
}

void VeloDocumentHost::retire_fonts_report() {
  if (!fonts_read) return;
  {
    std::lock_guard<std::mutex> lock(fonts_read->turn_mutex);
    fonts_read->stop.store(true);
  }
  fonts_read->turn_cv.notify_all();
  if (fonts_thread.joinable()) fonts_retiring.emplace_back(std::move(fonts_thread), fonts_read);
  fonts_read.reset();
}

void VeloDocumentHost::reap_fonts_reports(bool all) {
  // Each ends within a page part once told: only edits faster than that keep several.
  constexpr std::size_t kMostRetiring = 4;
  for (auto it = fonts_retiring.begin(); it != fonts_retiring.end();) {
    if (all || it->second->finished.load() || fonts_retiring.size() > kMostRetiring) {
      join_quietly(it->first);
      it = fonts_retiring.erase(it);
    } else {
      ++it;
    }
  }
}

void VeloDocumentHost::start_info_report(std::int64_t key) {
  if (info_read && info_read->key == key && !info_read->finished.load()) return;
  if (info_read && !info_read->finished.load()) {
    // A read of an older state cannot always stop midway (a form's first read is one hold): it
    // is told to end and its end asks again, rather than the window's thread waiting for it.
    info_read->stop.store(true);
    return;
  }
  stop_info_report();
  info_read = std::make_shared<InfoRead>();
  info_read->key = key;
  info_thread = std::thread([read = info_read, census = ink_census, doc = document.get(), hooks = owner,
                             token = job_token] {
    velo::name_this_thread("velo-docinfo");
    // Ended early, or of a state an edit left behind: the window is told, and asks again.
    const auto ask_again = [&] {
      read->finished.store(true);
      post_to_main_thread([hooks, token] {
        if (!token->load()) return;
        if (hooks && (!hooks->alive || hooks->alive()) && hooks->post_model_changed) hooks->post_model_changed();
      });
    };
    DocInfoTexts texts;
    std::int64_t at = -1, inks_at = -1;
    {
      // The report lets a waiting locker in between pages and parts of a page.
      static constexpr velo::LockSite kInfo{"document info report", true};
      const velo::LockSiteScope site(kInfo);
      std::optional<std::string> info = doc->documentInfoJSONLettingLockersIn(read->stop, &at);
      if (!info || read->stop.load()) return ask_again();
      texts.info = std::move(*info);
    }
    {
      // The swatches' census of this state serves, or the walk under way that may give it.
      std::unique_lock<std::mutex> lock(census->mutex);
      census->walked.wait(lock, [&] { return census->walking == 0 || read->stop.load(); });
      if (read->stop.load()) return ask_again();
      if (census->generation == at) {
        texts.inks = census->json;
        inks_at = at;
      } else {
        ++census->walking;
      }
    }
    if (inks_at != at) {
      // The walk lets a waiting locker in between pages and every few hundred objects.
      static constexpr velo::LockSite kInks{"document info: inks", true};
      const velo::LockSiteScope site(kInks);
      std::optional<std::string> inks = doc->documentInksJSONLettingLockersIn(read->stop, &inks_at);
      census->keep(inks_at, inks);
      if (!inks || read->stop.load()) return ask_again();
      texts.inks = std::move(*inks);
    }
    {
      // The form's first read lets a waiting locker in between fields and parts of the pages.
      static constexpr velo::LockSite kForms{"document info: form and security", true};
      const velo::LockSiteScope site(kForms);
      std::optional<std::string> forms = doc->formsJSONLettingLockersIn(read->stop);
      if (read->stop.load()) return ask_again();
      texts.forms = std::move(forms).value_or(std::string());
      texts.security = doc->securityJSON();
    }
    // An edit between the reads would mix two states: nothing lands, and the palette, told of
    // the edit, asks again.
    if (read->stop.load() || inks_at != at || doccalls::structure_generation(*doc) != at) return ask_again();
    read->finished.store(true);
    post_to_main_thread([read, texts = std::move(texts), at, hooks, token]() mutable {
      if (!token->load()) return;
      // Told to end after its last look, the palette that asked for a newer state counts on this
      // end to have it ask again: it is told even though nothing lands.
      if (read->stop.load()) {
        if (hooks && (!hooks->alive || hooks->alive()) && hooks->post_model_changed) hooks->post_model_changed();
        return;
      }
      read->texts = std::move(texts);
      read->generation = at;
      read->ready = true;
      if (hooks && (!hooks->alive || hooks->alive()) && hooks->post_model_changed) hooks->post_model_changed();
    });
  });
}

void VeloDocumentHost::InkCensus::keep(std::int64_t at, const std::optional<std::string>& census) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    --walking;
    ++walks;
    if (census && at >= generation) {
      generation = at;
      json = *census;
    }
  }
  walked.notify_all();
}

void VeloDocumentHost::stop_info_report(std::vector<std::thread>* leaving) {
  if (info_read) {
    {
      // A read waiting for the census of a walk under way ends its wait.
      std::lock_guard<std::mutex> lock(ink_census->mutex);
      info_read->stop.store(true);
    }
    ink_census->walked.notify_all();
  }
  join_or_leave(info_thread, leaving);
  info_read.reset();
}

void VeloDocumentHost::start_inks_report(std::int64_t key) {
  if (inks_read && inks_read->key == key && !inks_read->finished.load()) return;
  // The census landed last stays shown until this one lands.
  std::shared_ptr<InksRead> last = inks_read;
  if (inks_read) inks_read->stop.store(true);
  join_quietly(inks_thread);
  inks_read = std::make_shared<InksRead>();
  inks_read->key = key;
  if (last && last->ready) {
    inks_read->json = last->json;
    inks_read->generation = last->generation;
    inks_read->ready = true;
  }
  {
    // Counted before the thread starts, so that a document-info read asking meanwhile waits for it.
    std::lock_guard<std::mutex> lock(ink_census->mutex);
    ++ink_census->walking;
  }
  inks_thread = std::thread([read = inks_read, census = ink_census, doc = document.get(), hooks = owner,
                             token = job_token] {
    velo::name_this_thread("velo-inks");
    static constexpr velo::LockSite kInks{"document inks", true};
    const velo::LockSiteScope site(kInks);
    std::int64_t at = -1;
    std::optional<std::string> inks = doc->documentInksJSONLettingLockersIn(read->stop, &at);
    census->keep(at, inks);
    read->finished.store(true);
    if (!inks || read->stop.load()) return;
    post_to_main_thread([read, json = std::move(*inks), at, hooks, token]() mutable {
      if (read->stop.load() || !token->load()) return;
      read->json = std::move(json);
      read->generation = at;
      read->ready = true;
      if (hooks && (!hooks->alive || hooks->alive()) && hooks->post_model_changed) hooks->post_model_changed();
    });
  });
}

void VeloDocumentHost::stop_inks_report(std::vector<std::thread>* leaving) {
  if (inks_read) inks_read->stop.store(true);
  join_or_leave(inks_thread, leaving);
  inks_read.reset();
}

void VeloDocumentHost::start_color_model_read(std::int64_t key) {
  // The model landed last stays shown until this one lands.
  std::shared_ptr<ColorModelRead> last = color_read;
  if (color_read) color_read->stop.store(true);
  join_quietly(color_thread);
  color_read = std::make_shared<ColorModelRead>();
  color_read->key = key;
  if (last && last->ready) {
    color_read->model = last->model;
    color_read->generation = last->generation;
    color_read->ready = true;
  }
  color_thread = std::thread([read = color_read, doc = document.get(), hooks = owner, token = job_token] {
    velo::name_this_thread("velo-colour");
    static constexpr velo::LockSite kColour{"document colour model", true};
    const velo::LockSiteScope site(kColour);
    std::int64_t at = -1;
    std::optional<std::string> model = doc->documentColorModelLettingLockersIn(read->stop, &at);
    read->finished.store(true);
    if (!model || read->stop.load()) return;
    post_to_main_thread([read, model = std::move(*model), at, hooks, token]() mutable {
      if (read->stop.load() || !token->load()) return;
      read->model = std::move(model);
      read->generation = at;
      read->ready = true;
      if (hooks && (!hooks->alive || hooks->alive()) && hooks->post_model_changed) hooks->post_model_changed();
    });
  });
}

void VeloDocumentHost::stop_color_model_read(std::vector<std::thread>* leaving) {
  if (color_read) color_read->stop.store(true);
  join_or_leave(color_thread, leaving);
  color_read.reset();
}

void VeloDocumentHost::start_notes_read() {
  // Finished (or never started): the join does not wait.
  join_quietly(notes_thread);
  notes_read = std::make_shared<NotesRead>();
  notes_read->page = notes_ask.page;
  notes_read->key = generation.load();
  notes_thread = std::thread([this, read = notes_read, doc = document.get(), token = job_token] {
    velo::name_this_thread("velo-notes");
    // It lets a waiting locker in between the page's annotations.
    static constexpr velo::LockSite kNotes{"page notes", true};
    const velo::LockSiteScope site(kNotes);
    std::string json = doc->notesJSONLettingLockersIn(read->page, &read->stop);
    read->finished.store(true);
    // The token is revoked on the window's thread before the host goes.
    post_to_main_thread([this, read, json = std::move(json), token]() mutable {
      if (token->load()) notes_read_landed(read, std::move(json));
    });
  });
}

void VeloDocumentHost::notes_read_landed(const std::shared_ptr<NotesRead>& read, std::string json) {
  if (read != notes_read || !notes_ask.pending) return;
  // Ended for a newer ask, or of a state an edit left behind: the newest ask is read anew.
  if (read->stop.load() || read->page != notes_ask.page || read->key != generation.load()) return start_notes_read();
  notes_ask.pending = false;
  const JsonCallback done = std::move(notes_ask.done);
  notes_ask.done = nullptr;
  done(json, std::uint64_t(read->key));
}

bool VeloDocumentHost::ask_report(ReportJob& job, JsonCallback done) {
  // Without a window nobody waits for the caller: it reads the report itself.
  if (!document || !done || !(owner && owner->window)) return false;
  job.waiting = std::move(done);
  if (job.read && !job.read->finished.load()) return true;  // its end answers, or reads again
  start_report(job);
  return true;
}

void VeloDocumentHost::start_report(ReportJob& job) {
  // Finished (or never started): the join does not wait.
  join_quietly(job.thread);
  job.read = std::make_shared<ReportRead>();
  job.read->key = generation.load();
  job.read->source = &job == &marks_job ? document->outlineGeneration : document->tagsGeneration;
  // The outline names pages only; the tree names annotations too.
  const bool reads_annotations = &job == &tags_job;
  job.thread = std::thread([this, &job, read = job.read, doc = document.get(), token = job_token, reads_annotations,
                            made = job.made, make = job.make, name = job.thread_name] {
    velo::name_this_thread(name);
    // The pages' order (and, for the tree, what each lists of annotations) is what the report
    // reads of the pages: read in a moment under the lock. A rectangle drawn leaves the outline
    // as it was, not read again under the lock.
    // Named for the lock witness; every page record is walked under one hold, but only after a
    // change of the history since the last report.
    static constexpr velo::LockSite kOrder{"outline or tags report", false};
    const velo::LockSiteScope site(kOrder);
    std::uint64_t order = 1469598103934665603ull;
    std::uint64_t history = 0;
    const auto mix = [&order](std::uint64_t v) { order = (order ^ v) * 1099511628211ull; };
    doc->withPdfDoc([&](pdfm::Doc& d) {
      history = d.edit_generation();
      if (made->made && made->history == history) {
        order = made->order;  // only the history moves the pages' order or their lists
        return;
      }
      mix(d.model.page_order.size());
      for (std::int32_t index : d.model.page_order) mix(std::uint64_t(std::uint32_t(index)));
      for (const pdfm::PageRec& rec : d.model.pages) {
        mix(rec.tombstone ? 1 : 0);
        if (!reads_annotations) continue;
        mix(rec.added_annotations.size());
        mix(rec.removed_annotations.size());
      }
    });
    std::string json;
    if (made->made && made->source == read->source && made->order == order) {
      json = made->json;
    } else {
      json = (doc->*make)();
      made->made = true;
      made->source = read->source;
      made->order = order;
      made->history = history;
      made->json = json;
    }
    read->finished.store(true);
    // The token is revoked on the window's thread before the host goes.
    post_to_main_thread([this, &job, read, json = std::move(json), token]() mutable {
      if (token->load()) report_landed(job, read, std::move(json));
    });
  });
}

void VeloDocumentHost::report_landed(ReportJob& job, const std::shared_ptr<ReportRead>& read, std::string json) {
  if (read != job.read || !job.waiting) return;
  // Of a state an edit left behind: the newest ask is read anew.
  if (read->key != generation.load()) return start_report(job);
  const JsonCallback done = std::move(job.waiting);
  job.waiting = nullptr;
  done(json, std::uint64_t(read->key));
}

void VeloDocumentHost::stop_report(ReportJob& job, std::vector<std::thread>* leaving) {
  join_or_leave(job.thread, leaving);
  job.read.reset();
  job.waiting = nullptr;
  // The next document's report is read from it; a worker left running keeps the one it had.
  job.made = std::make_shared<ReportJob::Made>();
}

bool VeloDocumentHost::bookmarks_json_async(JsonCallback done) {
  marks_job.make = &velo::Document::bookmarksJSON;
  return ask_report(marks_job, std::move(done));
}

bool VeloDocumentHost::tags_json_async(JsonCallback done) {
  tags_job.make = &velo::Document::tagsJSON;
  return ask_report(tags_job, std::move(done));
}

void VeloDocumentHost::stop_notes_read(std::vector<std::thread>* leaving) {
  if (notes_read) notes_read->stop.store(true);
  join_or_leave(notes_thread, leaving);
  notes_read.reset();
  notes_ask = NotesAsk{};
}

int VeloDocumentHost::signature_count() {
  refresh_signature_summary();
  return cached_signature_count;
}

std::string VeloDocumentHost::signature_summary() {
  // Nothing until the check's worker has found signatures to check.
  if (!verify_state || !verify_state->summarized) return {};
  return verify_state->running ? "checking" : verify_state->status;
}

std::string VeloDocumentHost::signature_summary_text() {
  if (!verify_state || verify_state->running) return {};
  return verify_state->message;
}

std::vector<StringQuad> VeloDocumentHost::signature_check_rows() {
  if (!verify_state || verify_state->running) return {};
  return verify_state->rows;
}

}  // namespace veloui
