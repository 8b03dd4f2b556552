// velotool ai: the AI client and the two consoles' views without a window, as a user's actions
// would drive them (the profile, a console request with images, the key test and the model
// step). Settings and history are the user's (XDG_*). Keys come only from files and are never
// printed.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/json.h"
#include "foundation/main_thread_queue.h"
#include "services/ai/console_view.h"
#include "services/ai/models.h"
#include "services/ai/profile.h"
#include "services/ai/script_view.h"
#include "services/ai/transport.h"
#include "tools/velotool/command.h"

namespace {

using velowin::JsonValue;
using velowin::json_set_member;

// Goes to stderr so that stdout carries only JSON. Every handler returns this 2 for a bad command
// line; 1 stands for a file, save or send that failed.
int ai_usage() {
  std::fputs(
      "usage: velotool ai profile [--provider native|claude|openai|gemini] [--key PROVIDER=FILE]...\n"
      "                           [--system-prompt on|off] [--base-prompt-file FILE]\n"
      "       velotool ai send [--script] [--document PATH] (--prompt TEXT | --prompt-file F) [--image FILE]...\n"
      "                        [--stop]\n"
      "       velotool ai key-test --provider P --key-file FILE\n"
      "       velotool ai models --provider P\n",
      stderr);
  return 2;
}

void print_value(const JsonValue& v) {
  const std::string text = velowin::json_dump(v);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// "--name value" pairs and lone flags; false for an unknown option or a missing value.
struct Options {
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> flags;
  bool has(const std::string& f) const {
    for (const std::string& x : flags)
      if (x == f) return true;
    return false;
  }
  std::vector<std::string> all(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : values)
      if (k == name) out.push_back(v);
    return out;
  }
  // The last use wins: with --provider claude --provider openai the result is openai. When the
  // option is absent, out keeps its old content.
  bool one(const std::string& name, std::string* out) const {
    const std::vector<std::string> v = all(name);
    if (v.empty()) return false;
    *out = v.back();
    return true;
  }
};

// Starts at 1 because args[0] is the subcommand's name. A word from with_value takes the next
// argument whatever it looks like, so --prompt --stop sets the prompt to "--stop" and raises no
// flag; as the last argument it has no value and the parse fails.
bool read_ai_options(const std::vector<std::string>& args, const std::vector<std::string>& with_value,
                     const std::vector<std::string>& flags, Options* out) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool known = false;
    for (const std::string& f : flags)
      if (a == f) {
        out->flags.push_back(a);
        known = true;
      }
    if (known) continue;
    for (const std::string& o : with_value)
      if (a == o) {
        if (i + 1 >= args.size()) return false;
        out->values.emplace_back(a, args[++i]);
        known = true;
      }
    if (!known) return false;
  }
  return true;
}

// The comparison with the trimmed text rejects an id with blanks around it, such as " claude",
// even if the parser would take it. p may already be written when this returns false, so callers
// must drop it.
bool provider_of(const std::string& text, veloai::Provider* p) { return veloai::parse_provider_id(text, p) && text == veloai::trim(text); }

// Keys appear only as true or false for present or absent; the key text must never enter this
// output.
JsonValue profile_json(const veloai::AiProfile& p) {
  JsonValue o = JsonValue::object();
  json_set_member(o, "provider", JsonValue(veloai::provider_id(p.provider)));
  JsonValue keys = JsonValue::object();
  json_set_member(keys, "claude", JsonValue(!veloai::provider_key(p, veloai::Provider::Claude).empty()));
  json_set_member(keys, "openai", JsonValue(!veloai::provider_key(p, veloai::Provider::OpenAI).empty()));
  json_set_member(keys, "gemini", JsonValue(!veloai::provider_key(p, veloai::Provider::Gemini).empty()));
  json_set_member(o, "keys", std::move(keys));
  json_set_member(o, "use_system_prompt", JsonValue(p.use_system_prompt));
  json_set_member(o, "base_prompt", JsonValue(p.base_prompt));
  JsonValue presets;
  // presets_json returns text; parsing it back nests the presets as real JSON instead of one
  // quoted string.
  velowin::json_parse(veloai::presets_json(p.presets), &presets, nullptr);
  json_set_member(o, "presets", std::move(presets));
  json_set_member(o, "device_id", JsonValue(veloai::device_id()));
  return o;
}

// Changes gather in a loaded copy and are saved once at the end, so a bad option or unreadable
// file halfway leaves the stored settings as they were.
int run_profile(const std::vector<std::string>& args) {
  Options o;
  if (!read_ai_options(args, {"--provider", "--key", "--system-prompt", "--base-prompt-file"}, {}, &o)) return ai_usage();
  veloai::AiProfile p = veloai::load_profile();
  bool changed = false;
  std::string v;
  if (o.one("--provider", &v)) {
    if (!provider_of(v, &p.provider)) return ai_usage();
    changed = true;
  }
  for (const std::string& k : o.all("--key")) {
    // Splits at the first '=', so the path may contain more of them: claude=/tmp/a=b gives
    // provider claude and path /tmp/a=b. The test for Native comes last because which is unset
    // until provider_of succeeds.
    const std::size_t eq = k.find('=');
    veloai::Provider which;
    if (eq == std::string::npos || !provider_of(k.substr(0, eq), &which) || which == veloai::Provider::Native)
      return ai_usage();
    std::string text;
    if (!velotool::read_file(k.substr(eq + 1), &text)) return 1;
    // Drops the line end that text files usually have, which would otherwise become part of the
    // key. A blank file stores an empty key.
    text = veloai::trim(text);
    (which == veloai::Provider::Claude ? p.key_anthropic : which == veloai::Provider::OpenAI ? p.key_openai : p.key_gemini) =
        text;
    changed = true;
  }
  if (o.one("--system-prompt", &v)) {
    if (v != "on" && v != "off") return ai_usage();
    p.use_system_prompt = v == "on";
    changed = true;
  }
  if (o.one("--base-prompt-file", &v)) {
    if (!velotool::read_file(v, &p.base_prompt)) return 1;
    changed = true;
  }
  if (changed && !veloai::save_profile(p)) {
    std::fputs("velotool ai profile: the settings could not be written\n", stderr);
    return 1;
  }
  // Loaded again, so the output shows what was stored and not what was asked for.
  print_value(profile_json(veloai::load_profile()));
  return 0;
}

JsonValue entries_json(const std::vector<veloai::ChatEntry>& entries) {
  JsonValue list = JsonValue::array();
  for (const veloai::ChatEntry& e : entries) {
    JsonValue o = JsonValue::object();
    json_set_member(o, "role", JsonValue(veloai::role_name(e.role)));
    json_set_member(o, "text", JsonValue(e.text));
    list.items.push_back(std::move(o));
  }
  return list;
}

// Runs the main-thread queue until `done` holds (bounded by the longest request and its waits).
template <typename Done>
void drain_until(Done done) {
  // A steady clock keeps the limit independent of changes to the system time. On timeout nothing
  // is reported: the caller prints the view as it stands.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1900);
  while (!done() && std::chrono::steady_clock::now() < until) {
    // No window loop runs here, so queued work happens only in these calls. The thread sleeps only
    // after a pass that found nothing, which keeps a burst of tasks from being slowed.
    if (veloui::main_thread_queue().drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more pass runs tasks queued behind the one that made done() true.
  veloui::main_thread_queue().drain();
}

int run_send(const std::vector<std::string>& args) {
  Options o;
  if (!read_ai_options(args, {"--document", "--prompt", "--prompt-file", "--image"}, {"--script", "--stop"}, &o))
    return ai_usage();
  std::string prompt, file;
  const bool has_prompt = o.one("--prompt", &prompt), has_file = o.one("--prompt-file", &file);
  if (has_prompt == has_file) return ai_usage();
  if (has_file && !velotool::read_file(file, &prompt)) return 1;
  JsonValue out = JsonValue::object();
  if (o.has("--script")) {
    if (!o.all("--image").empty() || o.has("--stop")) return ai_usage();
    veloui::AIScriptConsoleView view;
    view.input.begin_edit(prompt);
    view.input.select_all = false;
    // sent is only what send() answered at once. A request that fails later still exits with 0, so
    // its outcome must be read from the entries.
    const bool sent = view.send();
    drain_until([&] { return !view.busy; });
    json_set_member(out, "sent", JsonValue(sent));
    json_set_member(out, "entries", entries_json(view.entries));
    JsonValue script = JsonValue::object();
    json_set_member(script, "name", JsonValue(view.script_name));
    json_set_member(script, "source", JsonValue(view.script_source));
    json_set_member(out, "script", std::move(script));
    print_value(out);
    return sent ? 0 : 1;
  }
  veloui::AIConsoleView view;
  std::string document;
  if (o.one("--document", &document)) view.set_document_key(document);
  // The palette shows the status line when it is shown.
  view.show_status_line();
  for (const std::string& image : o.all("--image")) view.attach_file(image);
  view.input.begin_edit(prompt);
  view.input.select_all = false;
  const bool sent = view.send();
  // The stop is asked for before this command's first drain, so it is in place when the request's
  // queued tasks get to run. It is skipped when send() left nothing running.
  if (sent && o.has("--stop") && view.busy) {
    view.stop_requested = true;
    view.progress_text = "stopping\u2026";
  }
  drain_until([&] { return !view.busy; });
  json_set_member(out, "sent", JsonValue(sent));
  json_set_member(out, "entries", entries_json(view.entries));
  JsonValue report = JsonValue::object();
  json_set_member(report, "engine", JsonValue(view.report.engine));
  json_set_member(report, "model", JsonValue(view.report.model));
  json_set_member(report, "prompt", JsonValue(view.report.prompt));
  json_set_member(report, "result", JsonValue(view.report.result));
  json_set_member(report, "request_id", JsonValue(view.report.request_id));
  // The number is stored as a double; a millisecond time stays far below 2^53, so none of it is
  // lost.
  json_set_member(report, "generated_at_ms", JsonValue(double(view.report.generated_at_ms)));
  json_set_member(out, "report", std::move(report));
  print_value(out);
  return sent ? 0 : 1;
}

int run_key_test(const std::vector<std::string>& args) {
  Options o;
  std::string p, file;
  veloai::Provider provider;
  // The order matters: provider is read only after provider_of has set it. Native is turned away,
  // as it is for --key in the profile command.
  if (!read_ai_options(args, {"--provider", "--key-file"}, {}, &o) || !o.one("--provider", &p) ||
      !o.one("--key-file", &file) || !provider_of(p, &provider) || provider == veloai::Provider::Native)
    return ai_usage();
  std::string key;
  if (!velotool::read_file(file, &key)) return 1;
  const veloai::Request request = veloai::key_test_request(provider, key);
  const veloui::AIHttpResult r = veloui::ai_http_send(request);
  const std::string message = veloai::key_test_message(r.failed, r.error, r.status, r.body, request);
  JsonValue out = JsonValue::object();
  json_set_member(out, "valid", JsonValue(message.empty()));
  json_set_member(out, "message", JsonValue(message.empty() ? std::string("Key valid.") : message));
  print_value(out);
  // A rejected key is still a finished test: exit code 0, with the verdict in "valid" and its
  // reason in "message".
  return 0;
}

int run_models(const std::vector<std::string>& args) {
  Options o;
  std::string p;
  veloai::Provider provider;
  if (!read_ai_options(args, {"--provider"}, {}, &o) || !o.one("--provider", &p) || !provider_of(p, &provider))
    return ai_usage();
  const veloai::AiProfile profile = veloai::load_profile();
  bool fresh = false;
  // Runs before resolved_model() below, so "resolved" is read after this lookup has finished.
  const std::string model = veloui::worker_model(provider, veloai::provider_key(profile, provider), nullptr, &fresh);
  JsonValue out = JsonValue::object();
  json_set_member(out, "model", JsonValue(model));
  json_set_member(out, "resolved", JsonValue(veloai::resolved_model(provider)));
  json_set_member(out, "fresh", JsonValue(fresh));
  print_value(out);
  return 0;
}

int cmd_ai(const std::vector<std::string>& args) {
  if (args.empty()) return ai_usage();
  if (args[0] == "profile") return run_profile(args);
  if (args[0] == "send") return run_send(args);
  if (args[0] == "key-test") return run_key_test(args);
  if (args[0] == "models") return run_models(args);
  return ai_usage();
}

}  // namespace

// cmd_ai has internal linkage, so this registration is the only way the rest of the program
// reaches it.
VELOTOOL_COMMAND("ai", "ai profile|send|key-test|models ... (the AI client and consoles without a window)", cmd_ai);
