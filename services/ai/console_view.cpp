// The AI console's state, its requests and their completions, the status line and the
// process-wide console.
#include "services/ai/console_view.h"

#include <utility>

#include "foundation/main_thread_queue.h"
#include "foundation/small_text.h"
#include "foundation/translations.h"
#include "services/ai/models.h"
#include "services/ai/prompts.h"
#include "services/ai/replies.h"
#include "services/ai/transport.h"
#include "services/feedback/helpers.h"
#include "services/feedback/http_client.h"

namespace veloui {

using veloai::ChatRole;
using veloai::Provider;

// Destroying a std::thread that is still joinable terminates the program, so dropping a worker
// waits here until its exchange has returned.
AIConsoleWorker::~AIConsoleWorker() {
  if (thread.joinable()) thread.join();
}

// The flag is cleared on the same thread that runs completions, so one already queued but not yet
// run is dropped too. The completion holds its own share of the flag, which therefore outlives the
// worker. A null pointer is accepted, and the pointer is null afterwards.
void stop_worker(std::unique_ptr<AIConsoleWorker>& worker) {
  if (!worker) return;
  *worker->alive = false;
  // The abort flag has to be set before reset(), since reset() joins the thread; in the other
  // order the caller would wait for the exchange to run its full course.
  worker->abort->store(true);
  worker.reset();
}

RelayAccess relay_access() {
  RelayAccess r;
  r.base = velofeedback::endpoint_base();
  r.api_key = velofeedback::service_key();
  r.device_id = veloai::device_id();
  return r;
}

std::string worker_model(Provider provider, const std::string& key, const std::atomic<bool>* abort, bool* was_fresh) {
  std::string model = veloai::model_for(provider);
  const bool fresh = veloai::resolved_model_fresh(provider, velofeedback::now_ms());
  // Written ahead of the early return, so the caller gets an answer on both paths.
  if (was_fresh) *was_fresh = fresh;
  // Providers outside the three named here return without a list request, however old their cached
  // model is.
  if (fresh || (provider != Provider::Claude && provider != Provider::OpenAI && provider != Provider::Gemini))
    return model;
  const AIHttpResult list = ai_http_send_with_retry(veloai::models_request(provider, key), {}, abort);
  if (!list.failed && list.status == 200) {
    const std::string m = veloai::resolve_auto_model(provider, list.body);
    // An empty result stores nothing, and the request goes on with the model chosen at the top.
    if (!m.empty()) {
      veloai::store_resolved_model(provider, m, velofeedback::now_ms());
      model = m;
    }
  }
  return model;
}

AIConsoleView::AIConsoleView() {
  // The greeting is pushed directly instead of through append_entry(), so building a view does not
  // call save_history(). It takes index 0, and show_status_line() later inserts behind it.
  entries.push_back({ChatRole::Info, tr("AI Console \u2014 describe a shape to create or an edit to make.")});
  profile = veloai::load_profile();
  no_key = veloai::key_missing(profile);
  rebuild();
}

// The worker's lambda holds a raw pointer to this view, so the thread must be joined before the
// members go away.
AIConsoleView::~AIConsoleView() { shutdown(); }

void AIConsoleView::repaint() {
  if (changed) changed();
}

// The blocks are derived wholly from the entries and remade in full, so code that changes entries
// directly must call this before the next paint.
void AIConsoleView::rebuild() {
  blocks = layout_transcript(entries);
  update_layout();
}

// The rebuild comes before the scroll so that the layout already contains the new entry when the
// view moves to its end.
void AIConsoleView::append_entry(ChatRole role, const std::string& text) {
  entries.push_back({role, text});
  rebuild();
  scroll.scroll_to_end();
  save_history();
  repaint();
}

// Reads the cached profile and no_key, so callers refresh both first when the settings may have
// changed.
std::string AIConsoleView::status_text() const {
  if (profile.provider == Provider::Native)
    return std::string(tr("AI: ")) + veloai::default_model(Provider::Native) + tr(" \u00B7 native (server)");
  return veloai::status_label(profile.provider, veloai::model_for(profile.provider), !no_key);
}

// Acts once per status_shown. The signature joins the provider id with ":1" when a key is present
// and ":0" when it is missing; reload_settings() compares against it.
void AIConsoleView::show_status_line() {
  if (status_shown) return;
  status_shown = true;
  profile = veloai::load_profile();
  no_key = veloai::key_missing(profile);
  status_signature = veloai::provider_id(profile.provider) + (no_key ? ":0" : ":1");
  // Index 1 puts the line right behind the greeting; with no entries it goes in at 0, as begin() +
  // 1 would be past the end.
  entries.insert(entries.begin() + (entries.empty() ? 0 : 1), {ChatRole::Info, status_text()});
  rebuild();
  scroll.scroll_to_end();
  repaint();
}

void AIConsoleView::reload_settings() {
  profile = veloai::load_profile();
  no_key = veloai::key_missing(profile);
  const std::string signature = veloai::provider_id(profile.provider) + (no_key ? ":0" : ":1");
  // Only a new provider or a key that appeared or vanished adds a line. Other profile changes,
  // such as the base prompt, are taken over silently.
  if (status_shown && signature != status_signature) {
    status_signature = signature;
    append_entry(ChatRole::Info, status_text());
    return;
  }
  repaint();
}

std::string AIConsoleView::prompt_debug_text() {
  bool custom = false;
  const std::string system = veloai::system_prompt(profile.base_prompt, profile.use_system_prompt, &custom);
  const std::string id = veloai::provider_id(profile.provider), model = veloai::model_for(profile.provider);
  std::string out = veloai::format_text(255, tr("\u2301 prompt debug \u2014 %s \u00B7 %s \u00B7 one-shot PDF advisor\n"),
                                        id.c_str(), model.c_str());
  out += veloai::format_text(95, tr("\u2301 SYSTEM PROMPT (%zu chars):\n"), system.size());
  out += system;
  out += "\n\u2301 USER MESSAGE shape: \"User request: <your text>\"";
  return out;
}

// False means nothing was taken and the editor keeps its text: there was no input, or a request is
// running. True means the text was consumed, even if no request went out, as with "/prompt" or a
// missing key.
bool AIConsoleView::send() {
  const std::string t = veloai::trim(input.text);
  if ((t.empty() && attachments.empty()) || busy) return false;
  // Answered locally from the profile already loaded. Attached images stay in place for the next
  // real request.
  if (velo::to_lower(t) == "/prompt") {
    input.text.clear();
    input.select_all = false;
    append_entry(ChatRole::User, t);
    append_entry(ChatRole::Info, prompt_debug_text());
    return true;
  }
  // Reloaded for each request, so settings saved since the last one take effect now.
  profile = veloai::load_profile();
  no_key = veloai::key_missing(profile);
  // This exit comes before the attachments are moved out, so the images are still there once a key
  // has been added.
  if (no_key) {
    input.text.clear();
    input.select_all = false;
    append_entry(ChatRole::User, t.empty() ? std::string(tr("(image attached)")) : t);
    append_entry(ChatRole::Error, std::string(tr("No API key for ")) + veloai::provider_label(profile.provider) +
                                      tr(" \u2014 add it in Settings \u25B8 AI."));
    return true;
  }
  std::vector<veloai::Attachment> taken = std::move(attachments);
  // A moved-from vector has an unspecified content, so it is emptied explicitly.
  attachments.clear();
  input.text.clear();
  input.select_all = false;
  std::string prompt = t;
  if (t.empty() && !taken.empty()) prompt = "Describe the attached image and how it relates to my PDF.";
  std::string line;
  // The transcript shows a count, not the images: two images without text give the paperclip, "2 "
  // and "(image attached)".
  if (!taken.empty()) line = veloai::format_text(0, "\U0001F4CE%d ", int(taken.size()));
  line += t.empty() ? std::string(tr("(image attached)")) : t;
  append_entry(ChatRole::User, line);
  if (!busy) {
    busy = true;
    if (busy_changed) busy_changed(true);
  }
  started_ms = velofeedback::now_ms();
  phrases = veloai::progress_phrases(t);
  progress_text.clear();
  // Must precede the start of the worker, which reads the flag after its exchange; a leftover true
  // would turn the new answer into a cancelled one.
  stop_requested = false;
  run_worker(std::move(prompt), std::move(taken));
  repaint();
  return true;
}

namespace {

// What the worker thread owns: copies of everything it reads.
struct ConsoleJob {
  // A plain pointer, dereferenced by the worker for stop_requested. It stays valid because the
  // view joins the thread in its destructor.
  AIConsoleView* view = nullptr;
  std::shared_ptr<bool> alive;
  std::shared_ptr<std::atomic<bool>> abort;
  veloai::AiProfile profile;
  std::string key, system, user;
  std::vector<veloai::Attachment> attachments;
  RelayAccess relay;
  bool custom = false;
};

// Runs on the worker thread and calls done once, after a transport failure, an HTTP error or a
// reply alike. An empty error tells complete() to read the reply.
void run_console_job(ConsoleJob job, std::function<void(std::string, std::string, std::string, std::string)> done) {
  const Provider provider = job.profile.provider;
  std::string model = veloai::model_for(provider);
  std::string reply, error;
  AIHttpResult result;
  veloai::Request request;
  const std::atomic<bool>* abort = job.abort.get();
  // Key providers are contacted directly with the user's key; the remaining case goes through the
  // relay with the device id and the custom-prompt flag.
  if (provider == Provider::Claude || provider == Provider::OpenAI || provider == Provider::Gemini) {
    model = worker_model(provider, job.key, abort);
    request = veloai::build_request(provider, job.key, model, job.system, job.user, job.attachments);
    result = ai_http_send_with_retry(request, {}, abort);
    if (result.failed) error = veloai::network_error_text(result.error, veloai::request_host(request));
    else if (result.status == 200) veloai::reply_text(provider, result.body, &reply, &error);
    else error = veloai::http_error_text(result.status, result.body);
  } else {
    request = veloai::relay_chat_request(job.relay.base, job.relay.api_key, job.relay.device_id,
                                         veloai::default_model(Provider::Native), job.system, job.user, job.custom,
                                         job.attachments);
    result = ai_http_send_with_retry(request, {}, abort);
    if (result.failed) error = veloai::network_error_text(result.error, veloai::request_host(request));
    else if (!veloai::relay_reply_text(result.status, result.body, &reply, &error)) reply.clear();
  }
  done(std::move(reply), std::move(error), std::move(model), veloai::reply_request_id(result.body));
}

}  // namespace

void AIConsoleView::run_worker(std::string prompt, std::vector<veloai::Attachment> images) {
  // A finished worker stays in the member until the next request, so this normally joins a thread
  // that has already ended.
  stop_worker(worker);
  worker = std::make_unique<AIConsoleWorker>();
  ConsoleJob job;
  job.view = this;
  job.alive = worker->alive;
  job.abort = worker->abort;
  job.profile = profile;
  job.key = veloai::provider_key(job.profile, job.profile.provider);
  job.system = veloai::system_prompt(job.profile.base_prompt, job.profile.use_system_prompt, &job.custom);
  job.user = veloai::user_message(prompt);
  job.attachments = std::move(images);
  job.relay = relay_access();
  // Taken on this thread for the debug line and the report; the worker may settle on another
  // model, which complete() then records.
  const std::string id = veloai::provider_id(profile.provider), model = veloai::model_for(profile.provider);
  if (veloai::debug_prompt_enabled()) {
    append_entry(ChatRole::Info,
                 veloai::format_text(191, tr("\u2301 one-shot %s \u00B7 %s \u00B7 system %zu chars \u00B7 user %zu chars"),
                                     id.c_str(), model.c_str(), job.system.size(), job.user.size()));
    append_entry(ChatRole::Info, std::string(tr("\u2301 system \u25B8 ")) + veloai::prompt_preview(job.system, 600));
    append_entry(ChatRole::Info, std::string(tr("\u2301 user \u25B8 ")) + veloai::prompt_preview(job.user, 600));
  }
  // The lambda is mutable so that the job can be moved on out of its capture.
  worker->thread = std::thread([job = std::move(job)]() mutable {
    // Both are copied out first, because the job is moved away in the next call.
    AIConsoleView* view = job.view;
    std::shared_ptr<bool> alive = job.alive;
    run_console_job(std::move(job), [view, alive](std::string reply, std::string error, std::string model,
                                                  std::string request_id) {
      // Read once, after the exchange: a Stop pressed later still shows the answer.
      const bool cancelled = view->stop_requested.load();
      // The worker must not touch entries or callbacks, so the outcome travels as moved strings
      // and is applied on the user-interface thread.
      main_thread_queue().post([view, alive, reply = std::move(reply), error = std::move(error), cancelled,
                                model = std::move(model), request_id = std::move(request_id)]() mutable {
        if (!*alive) return;
        view->complete(alive, std::move(reply), std::move(error), cancelled, std::move(model), std::move(request_id));
      });
    });
  });
  // Filling the report after the thread has started is no race: the worker does not use it, and
  // the completion needs this same thread to run.
  report.prompt = prompt;
  report.engine = id;
  report.model = model;
  report.result.clear();
}

// Cancellation is tested first, then the error, then the reply, so a stopped request shows neither
// an answer nor an error.
void AIConsoleView::complete(std::shared_ptr<bool>, std::string reply, std::string error, bool cancelled,
                             std::string model, std::string request_id) {
  // Cleared before any exit below, so each outcome leaves the console ready for another request.
  if (busy) {
    busy = false;
    if (busy_changed) busy_changed(false);
  }
  progress_text.clear();
  if (cancelled) {
    append_entry(ChatRole::Info, tr("Stopped by the user."));
    return;
  }
  if (!error.empty()) {
    append_entry(ChatRole::Error, error);
    return;
  }
  std::string answer;
  veloai::ActionReply action;
  std::string svg;
  if (veloai::parse_action_reply(reply, &action)) {
    answer = action.has_message ? action.message : std::string(tr("Done."));
  } else if (veloai::extract_svg(reply, &svg)) {
    // Reached only when the reply is not an action. Drawing markup is no advice to show, so it is
    // reported as an unparsed reply.
    append_entry(ChatRole::Error, veloai::unparsed_reply_text(reply));
    return;
  } else {
    answer = veloai::trim(reply);
    if (answer.empty()) {
      append_entry(ChatRole::Error, veloai::unparsed_reply_text(reply));
      return;
    }
  }
  // The report is completed before append_entry(), whose repaint can call back into code that
  // reads it. Failed and cancelled requests leave the result empty, as run_worker() set it.
  report.result = answer;
  report.model = model;
  report.request_id = request_id;
  report.generated_at_ms = velofeedback::now_ms();
  append_entry(ChatRole::Assistant, answer);
}

void AIConsoleView::shutdown() {
  stop_requested = true;
  stop_worker(worker);
  // Reset only after the join, when no worker is left to read it, so the view can be used again.
  stop_requested = false;
  // The dropped completion would have cleared it; without this the console would refuse every
  // later request.
  if (busy) {
    busy = false;
    progress_text.clear();
    if (busy_changed) busy_changed(false);
  }
}

AIConsoleView& ai_console_view() {
  // Allocated and not deleted, so no destructor runs at process exit; the worker is joined by
  // ai_console_shutdown() instead.
  static AIConsoleView* view = new AIConsoleView();
  return *view;
}

void ai_console_shutdown() { ai_console_view().shutdown(); }

}  // namespace veloui
