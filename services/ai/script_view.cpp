/*
 * Runs a chat in which a model writes a script, and draws it. send copies what the request needs
 * into a ScriptJob and starts a worker thread; run_script_job performs the blocking HTTP calls
 * there, and the outcome is posted to the main thread queue, where complete and handle_answer
 * change the view. `busy` admits one request at a time, and the shared `alive` flag stops a late
 * answer from touching a view that has gone. Changes to the transcript go through append_entry,
 * which rebuilds the blocks and layout before it scrolls and repaints.
 */
#include "services/ai/script_view.h"

#include <algorithm>

#include "foundation/clipboard.h"
#include "foundation/main_thread_queue.h"
#include "foundation/translations.h"
#include "services/ai/models.h"
#include "services/ai/prompts.h"
#include "services/ai/replies.h"
#include "services/ai/transport.h"
#include "services/feedback/palette_shapes.h"

namespace veloui {

using veloai::ChatRole;
using veloai::Provider;

namespace {

// Holds copies, so the worker thread does not read the view's fields while the main thread changes
// them. `view` is only carried along: it may be used on the main thread alone, after `alive` has
// been checked.
struct ScriptJob {
  AIScriptConsoleView* view = nullptr;
  std::shared_ptr<bool> alive;
  std::shared_ptr<std::atomic<bool>> abort;
  veloai::AiProfile profile;
  std::string key, system, user;
  RelayAccess relay;
};

// Blocks until the request and its retries are over, so it belongs on the worker thread. A network
// failure is tested before the status, because a failed result has no HTTP status.
void run_script_job(const ScriptJob& job, std::string* text, std::string* error) {
  const Provider provider = job.profile.provider;
  const std::atomic<bool>* abort = job.abort.get();
  veloai::Request request;
  AIHttpResult result;
  if (provider == Provider::Claude || provider == Provider::OpenAI || provider == Provider::Gemini) {
    request = veloai::build_request(provider, job.key, veloai::model_for(provider), job.system, job.user, {});
    result = ai_http_send_with_retry(request, {}, abort);
    if (result.failed) *error = veloai::network_error_text(result.error, veloai::request_host(request));
    else if (result.status == 200) veloai::reply_text(provider, result.body, text, error);
    else *error = veloai::http_error_text(result.status, result.body);
    return;
  }
  const std::string model = veloai::default_model(Provider::Native);
  request = veloai::relay_script_request(job.relay.base, job.relay.api_key, job.relay.device_id, model, job.system,
                                         job.user, true);
  result = ai_http_send_with_retry(request, {}, abort);
  // Only an answered request can show that the route is missing; a network failure is not tried
  // again on the other route.
  if (!result.failed && veloai::script_route_missing(result.status)) {
    // A relay without the script route answers on the plain one.
    request = veloai::relay_script_request(job.relay.base, job.relay.api_key, job.relay.device_id, model, job.system,
                                           job.user, false);
    result = ai_http_send_with_retry(request, {}, abort);
  }
  // `request` and `result` are overwritten together by the fallback, so the error names the host
  // of the attempt that failed last.
  if (result.failed) *error = veloai::network_error_text(result.error, veloai::request_host(request));
  else veloai::relay_reply_text(result.status, result.body, text, error);
}

}  // namespace

bool acceptable_script_name(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_'))
      return false;
  return true;
}

AIScriptConsoleView::AIScriptConsoleView() {
  entries.push_back({ChatRole::Info, tr("AI Script Console \u2014 ask for a script and it is written here.")});
  profile = veloai::load_profile();
  no_key = veloai::key_missing(profile);
  blocks = layout_transcript(entries);
  update_layout();
}

AIScriptConsoleView::~AIScriptConsoleView() { shutdown(); }

void AIScriptConsoleView::repaint() {
  if (changed) changed();
}

int AIScriptConsoleView::editor_lines() const {
  // An empty input counts as one line and "a\nb" as two; from six lines on the field stops
  // growing.
  return std::clamp(int(std::count(input.text.begin(), input.text.end(), '\n')) + 1, 1, 6);
}

double AIScriptConsoleView::transcript_view_height() const {
  return std::max(0.0, height - 22 - 1 - editor_lines() * 16.0 - 16);
}

// Has to run after any change to the blocks, the size or the number of input lines. Both extents
// are set before clamp, which would otherwise limit the offset by old values.
void AIScriptConsoleView::update_layout() {
  scroll.view = transcript_view_height();
  scroll.content = transcript_height(blocks, width, 1, *kit);
  scroll.clamp();
}

void AIScriptConsoleView::append_entry(ChatRole role, const std::string& text) {
  entries.push_back({role, text});
  blocks = layout_transcript(entries);
  update_layout();
  // Must follow update_layout, since the end of the transcript is known only once the new entry
  // has been measured.
  scroll.scroll_to_end();
  repaint();
}

// False means that nothing happened: the prompt was blank or a request is running. A missing key
// still returns true, because the prompt has been moved to the transcript and an error entry
// added.
bool AIScriptConsoleView::send() {
  const std::string prompt = veloai::trim(input.text);
  if (prompt.empty() || busy) return false;
  // Read again at each send, so a provider or key changed since the last one is used.
  profile = veloai::load_profile();
  no_key = veloai::key_missing(profile);
  const std::string key = veloai::provider_key(profile, profile.provider);
  input.text.clear();
  input.select_all = false;
  append_entry(ChatRole::User, prompt);
  if (profile.provider != Provider::Native && key.empty()) {
    append_entry(ChatRole::Error, std::string(tr("No API key for ")) + veloai::provider_label(profile.provider) +
                                      tr(" \u2014 add it in Settings \u25B8 AI."));
    return true;
  }
  ScriptJob job;
  job.view = this;
  job.profile = profile;
  job.key = key;
  job.system = veloai::script_system_prompt();
  job.user = "Script request: " + prompt;
  job.relay = relay_access();
  busy = true;
  // With `busy` false until now, an earlier worker has delivered its answer or was stopped by
  // shutdown; it is retired before its place is taken.
  stop_worker(worker);
  worker = std::make_unique<AIConsoleWorker>();
  // Sharing ownership of both flags keeps them valid for the thread and the posted closure even
  // after `worker` is replaced.
  job.alive = worker->alive;
  job.abort = worker->abort;
  worker->thread = std::thread([job = std::move(job)] {
    std::string text, error;
    run_script_job(job, &text, &error);
    AIScriptConsoleView* view = job.view;
    std::shared_ptr<bool> alive = job.alive;
    main_thread_queue().post([view, alive, text = std::move(text), error = std::move(error)]() mutable {
      // Checked when the closure runs, not when it is posted, because the view may be shut down
      // while the closure waits in the queue. `view` must not be touched before this line.
      if (!*alive) return;
      view->complete(std::move(text), std::move(error));
    });
  });
  repaint();
  return true;
}

void AIScriptConsoleView::complete(std::string text, std::string error) {
  busy = false;
  if (!error.empty()) {
    append_entry(ChatRole::Error, error);
    return;
  }
  handle_answer(text);
}

// A reply that does not parse is shown as prose, unless it starts with "{" or a code fence: then
// it is taken for JSON that was cut off. In a parsed reply the message is shown whether or not the
// source is accepted.
void AIScriptConsoleView::handle_answer(const std::string& text) {
  veloai::ScriptReply reply;
  if (!veloai::parse_script_reply(text, &reply)) {
    const std::string t = veloai::trim(text);
    if (!t.empty() && (t[0] == '{' || t.rfind("```", 0) == 0))
      append_entry(ChatRole::Error, tr("Incomplete reply: the model hit its output limit and the JSON is truncated. "
                                       "Ask for a smaller script."));
    else
      append_entry(ChatRole::Assistant, t);
    return;
  }
  const std::string source = veloai::trim(reply.source), message = veloai::trim(reply.message);
  if (!message.empty()) append_entry(ChatRole::Assistant, message);
  if (!source.empty()) {
    std::string script;
    const veloai::ScriptReplyKind kind = veloai::classify_script_reply(source, &script);
    if (kind != veloai::ScriptReplyKind::Script) {
      // A refused source also discards the script kept from an earlier answer, so Copy cannot hand
      // out one that does not belong to the latest attempt. A reply with only a message leaves the
      // kept script alone.
      script_name.clear();
      script_source.clear();
      append_entry(ChatRole::Error, veloai::script_reply_error(kind));
    } else {
      std::string name = veloai::trim(reply.name);
      if (!acceptable_script_name(name)) name = tr("AI Script");
      script_name = name;
      // The text kept and shown is the one classify_script_reply wrote, not the `source` field it
      // was given.
      script_source = script;
      append_entry(ChatRole::Info,
                   veloai::format_text(128, tr("%s.jsx \u2014 %zu characters"), name.c_str(), script.size()));
      append_entry(ChatRole::Info, script);
    }
  }
  // The reply parsed but both fields were blank, so the raw text is shown instead of dropping the
  // answer silently.
  if (source.empty() && message.empty()) append_entry(ChatRole::Assistant, text);
}

bool AIScriptConsoleView::copy_script() {
  if (script_source.empty()) return false;
  // The hook, when set, replaces the system clipboard completely. The confirmation is added only
  // when the text was really placed.
  const bool placed = copy_text ? copy_text(script_source) : velo::clipboard_write_text(script_source);
  if (placed) append_entry(ChatRole::Info, tr("Copied the script source to the clipboard."));
  return placed;
}

void AIScriptConsoleView::shutdown() {
  stop_worker(worker);
  // The dropped completion would have cleared it.
  busy = false;
}

void AIScriptConsoleView::on_resized(double content_width, double content_height) {
  width = content_width;
  height = content_height;
  update_layout();
  repaint();
}

void AIScriptConsoleView::draw(gfx::Canvas& canvas, double scale, bool dark) {
  update_layout();
  const std::uint32_t background = dark ? 0xFF2B2B2B : 0xFFECECEC, secondary = dark ? 0xFF9A9A9A : 0xFF767676,
                      divider = dark ? 0xFF505050 : 0xFFC4C4C4;
  std::uint32_t accent = kit->user_accent(dark);
  // An accent of 0 means that the kit supplies none, so a fixed blue for the theme is used.
  if (!accent) accent = dark ? 0xFF0A84FF : 0xFF007AFF;
  const double T = transcript_view_height();
  gfx::AutoRestore keep(canvas);
  canvas.scale(scale, scale);
  canvas.draw_rect(gfx::Rect::xywh(0, 0, width, height), gfx::Paint::fill(shapes::color_of(background)));
  draw_transcript(canvas, scale, blocks, width, 0, T, scroll.offset, nullptr, *kit);
  kit->draw_scroll(canvas, scale, dark, width - 5, 0, scroll);
  // Keeps the divider at least one device pixel thick: at scale 0.5 it is 2 units high, at scale 1
  // and above 1 unit.
  canvas.draw_rect(gfx::Rect::xywh(0, T, width, std::max(scale, 1.0) / scale), gfx::Paint::fill(shapes::color_of(divider)));
  const double bar = T + 1;
  if (!script_source.empty()) {
    kit->draw_text(canvas, veloai::format_text(160, tr("%s.jsx \u00B7 %zu chars"), script_name.c_str(), script_source.size()),
                   10, bar + 15, 11, scale, secondary, 0, false, false);
    kit->draw_text(canvas, tr("Copy"), width - 10, bar + 15, 11, scale, accent, 2, false, true);
  } else {
    kit->draw_text(canvas, tr("Scripts are not saved in this build: it has no Scripts library."), 10, bar + 15, 10.5,
                   scale, secondary, 0, false, false);
  }
  kit->draw_text_area(canvas, scale, dark, 10, bar + 22 + 8, width - 20, editor_lines() * 16.0, input,
                      no_key ? veloai::missing_key_hint(profile.provider) : std::string(tr("Describe the script you want\u2026")),
                      12);
}

// Repeats the geometry of draw, so the two must change together. The bar swallows every click, but
// only its right end, from 4 units before the word "Copy", copies. Clicks on the transcript are
// reported as unhandled.
bool AIScriptConsoleView::on_mouse_down(double x, double y, int) {
  const double T = transcript_view_height();
  if (y >= T + 1 && y < T + 23) {
    if (!script_source.empty() && x >= width - 10 - kit->measure_text(tr("Copy"), 11, 1, false, true) - 4) copy_script();
    return true;
  }
  if (y >= T + 23) {
    input.edit_in_place();
    repaint();
    return true;
  }
  return false;
}

bool AIScriptConsoleView::on_wheel(double, double, double amount) {
  if (!scroll.scroll_by(amount)) return false;
  repaint();
  return true;
}

bool AIScriptConsoleView::on_key_down(int vk, bool shift, bool) {
  switch (input.on_editor_key(vk, shift, input_limit)) {
    case AiTextField::KeyResult::Submit: send(); return true;
    case AiTextField::KeyResult::Edited:
      // An added or removed line changes the height of the input field and so the space left for
      // the transcript.
      update_layout();
      repaint();
      return true;
    default: return false;
  }
}

bool AIScriptConsoleView::on_char(char32_t ch) {
  if (!input.editing || !input.on_char(ch, input_limit)) return false;
  update_layout();
  repaint();
  return true;
}

// Created on first use and not deleted, so its destructor does not run at exit;
// ai_script_console_shutdown has to be called to stop a running worker.
AIScriptConsoleView& ai_script_console_view() {
  static AIScriptConsoleView* view = new AIScriptConsoleView();
  return *view;
}

void ai_script_console_shutdown() { ai_script_console_view().shutdown(); }

}  // namespace veloui
