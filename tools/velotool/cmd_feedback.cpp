// velotool feedback: the feedback client without a window, as a user's actions and the
// program's start would drive it (settings, sending with attachments, the outbox, the usage ping,
// the crash handler and the next start's crash report). Prints JSON, never a key.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/json.h"
#include "foundation/settings.h"
#include "services/feedback/composer.h"
#include "services/feedback/crash_handler.h"
#include "services/feedback/crash_test.h"
#include "services/feedback/helpers.h"
#include "services/feedback/http_client.h"
#include "services/feedback/outbox.h"
#include "services/feedback/previous_crash.h"
#include "services/feedback/pulse.h"
#include "services/feedback/sender.h"
#include "tools/velotool/command.h"

namespace {

using velowin::JsonValue;

// The text goes to stderr, which leaves stdout for JSON alone, and the return value of 2 marks
// wrong arguments.
int feedback_usage() {
  std::fputs(
      "usage: velotool feedback config [--service-key-file F] [--diagnostics on|off] [--pulse-opt-in on|off]\n"
      "                                [--pulse-endpoint URL] [--pulse-app-id ID] [--pulse-key-file F]\n"
      "       velotool feedback send (--message T | --message-file F) [--attach FILE]... [--source palette|window]\n"
      "                              [--category C] [--wait-s N]\n"
      "       velotool feedback outbox [--wait-s N]\n"
      "       velotool feedback attach [--out DIR] FILE...\n"
      "       velotool feedback pulse [-- ARG...]\n"
      "       velotool feedback crash segv|fpe|abort|terminate|stack [--crumbs N] [--note KEY=VALUE]...\n"
      "       velotool feedback replay\n",
      stderr);
  return 2;
}

void print_json(const JsonValue& v) {
  const std::string text = velowin::json_dump(v);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// The JSON text as a value (null when it does not parse).
JsonValue parsed(const std::string& text) {
  JsonValue v;
  if (text.empty() || !velowin::json_parse(text, &v, nullptr)) return JsonValue();
  return v;
}

// Arguments as (option, value) pairs; false for an option not in `known` or one without a value.
bool read_options(const std::vector<std::string>& args, std::size_t from, const std::vector<std::string>& known,
                  std::vector<std::pair<std::string, std::string>>* options, std::vector<std::string>* rest) {
  // The callers pass `from` as 1 to step over the subcommand's own name in args[0].
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    // rfind with position 0 is a test for the prefix "--". Arguments without it are collected in
    // `rest`, or refused when the caller passed null there.
    if (a.rfind("--", 0) != 0) {
      if (!rest) return false;
      rest->push_back(a);
      continue;
    }
    // An unknown option and an option that ends the list fail alike.
    if (std::find(known.begin(), known.end(), a) == known.end() || i + 1 >= args.size()) return false;
    // The next argument is taken as the value whatever it looks like, so a message may itself
    // begin with "--". Repeated options are all kept, in order; each caller decides what a repeat
    // means.
    options->emplace_back(a, args[++i]);
  }
  return true;
}

// Leaves *out alone for anything but the two exact words.
bool on_off(const std::string& v, bool* out) {
  if (v == "on" || v == "off") {
    *out = v == "on";
    return true;
  }
  return false;
}

// A key read from a file, without surrounding white space.
bool key_from_file(const std::string& path, std::string* key) {
  std::string bytes;
  if (!velotool::read_file(path, &bytes)) return false;
  *key = trim_ascii_space(bytes);
  return true;
}

// Every outcome the sender publishes, with the time it arrived.
class OutcomeLog {
 public:
  struct Entry {
    velofeedback::SendResult result;
    std::int64_t at_ms;
  };

  // The hook keeps this log by address and takes each result out of the sender as its state
  // changes. Install it before start(), so that early outcomes are recorded too.
  void install(velofeedback::Sender& s) {
    s.set_state_hook([this, &s](unsigned seq, velofeedback::SendState) {
      velofeedback::SendResult r;
      // Done before the log's mutex is taken, so the sender is not called while the log is locked.
      // A state change with no result to take adds no entry.
      if (!s.take_result(seq, &r)) return;
      std::lock_guard<std::mutex> lock(mutex_);
      entries_.push_back({r, velofeedback::now_ms()});
      changed_.notify_all();
    });
  }
  // Waits until `done` holds for the log or the time is up.
  template <typename Pred>
  bool wait_for(int seconds, Pred done) {
    // `done` runs with the mutex held. It must work on the list it is given and not call entries()
    // or json(), which would lock the same mutex again.
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return done(entries_); });
  }
  // Returns a copy, so the caller can walk it without the lock while further outcomes arrive.
  std::vector<Entry> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  JsonValue json() {
    std::lock_guard<std::mutex> lock(mutex_);
    JsonValue list = JsonValue::array();
    for (const auto& e : entries_) {
      JsonValue o = JsonValue::object();
      velowin::json_set_member(o, "report_id", JsonValue(e.result.report_id));
      // The state is printed as the number of its enum value, so reordering the enum changes this
      // output.
      velowin::json_set_member(o, "state", JsonValue(int(e.result.state)));
      velowin::json_set_member(o, "detail", JsonValue(e.result.detail));
      velowin::json_set_member(o, "at_ms", JsonValue(double(e.at_ms)));
      list.items.push_back(std::move(o));
    }
    return list;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
};

JsonValue outbox_names(const std::filesystem::path& dir) {
  JsonValue list = JsonValue::array();
  // Only the file name is reported, not the folder it lies in.
  for (const std::filesystem::path& p : velofeedback::outbox_list(dir)) list.items.emplace_back(p.filename().string());
  return list;
}

// A refusal is a regular answer: JSON on stdout with status 1, unlike the usage text with its
// status 2.
int refused(const std::string& text) {
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "refused", JsonValue(text));
  print_json(o);
  return 1;
}

// Applies the options in the order given, then reports the settings as they now stand. Without
// options it just reports.
int feedback_config(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> options;
  if (!read_options(args, 1,
                    {"--service-key-file", "--diagnostics", "--pulse-opt-in", "--pulse-endpoint", "--pulse-app-id",
                     "--pulse-key-file"},
                    &options, nullptr))
    return feedback_usage();
  // Each write stands to the left of `&& ok`, so it is carried out even after an earlier one
  // failed, and one failure is enough for status 1 at the end.
  bool ok = true;
  for (const auto& [option, value] : options) {
    bool flag = false;
    std::string key;
    if (option == "--service-key-file") {
      // Leaves at once when the key file cannot be read. Options before this one have already been
      // written, and the report is not printed.
      if (!key_from_file(value, &key)) return 1;
      ok = settings_write_sealed("VELOServiceKey", key) && ok;
    } else if (option == "--pulse-key-file") {
      if (!key_from_file(value, &key)) return 1;
      ok = settings_write_sealed("VELOPulseKey", key) && ok;
    } else if (option == "--diagnostics") {
      if (!on_off(value, &flag)) return feedback_usage();
      ok = settings_write_number("velo_send_diagnostic_logs", flag ? 1 : 0) && ok;
    } else if (option == "--pulse-opt-in") {
      if (!on_off(value, &flag)) return feedback_usage();
      ok = settings_write_bool("VELOPulseOptIn", flag) && ok;
    } else if (option == "--pulse-endpoint") {
      // An empty address skips the check and is stored as it is, which makes "pulse_configured"
      // false below.
      if (!value.empty() && !velofeedback::endpoint_allowed(value)) {
        std::fprintf(stderr, "velotool: the pulse endpoint must be https, or http on 127.0.0.1, [::1] or localhost\n");
        return 2;
      }
      ok = settings_write_string("VELOPulseEndpoint", value) && ok;
    } else if (option == "--pulse-app-id") {
      ok = settings_write_string("VELOPulseAppId", value) && ok;
    }
  }
  // Built after the loop so that it reflects the values just written.
  const pulse::Config pulse_config = make_pulse_config();
  JsonValue o = JsonValue::object();
  // The key is reported only as present or absent.
  velowin::json_set_member(o, "service_key", JsonValue(!velofeedback::service_key().empty()));
  velowin::json_set_member(o, "diagnostics", JsonValue(velofeedback::diagnostics_allowed()));
  velowin::json_set_member(o, "pulse_opt_in", JsonValue(settings_read_bool("VELOPulseOptIn", false)));
  // True only when address, app id and key are all there; the opt-in is reported separately.
  velowin::json_set_member(o, "pulse_configured",
                           JsonValue(!pulse_config.endpoint.empty() && !pulse_config.app_id.empty() &&
                                     !pulse_config.api_key.empty()));
  print_json(o);
  return ok ? 0 : 1;
}

// The composer's host: the conversation kept in memory, reports through the shell's send path.
struct ToolChatHost : veloui::FeedbackChatHost {
  // Must be set before the composer sends, because send_feedback dereferences it without a test.
  velofeedback::Sender* sender = nullptr;
  // Filled by submit_feedback during the send, so feedback_send can show the payload afterwards.
  std::string payload;
  std::string load_chat_history() override { return {}; }
  void save_chat_history(const std::string&) override {}
  bool send_feedback(double id, const std::string& text, const std::vector<velofeedback::Attachment>& attachments,
                     std::string* error) override {
    return velofeedback::submit_feedback(*sender, id, text, attachments, "palette", "", error, &payload);
  }
};

bool wait_seconds(const std::vector<std::pair<std::string, std::string>>& options, int* seconds) {
  *seconds = 20;
  // Other options in the list are passed over, since the callers hand in everything they read. If
  // --wait-s is repeated, the last one counts.
  for (const auto& [option, value] : options) {
    long long n = 0;
    if (option == "--wait-s") {
      if (!velotool::parse_int(value, 0, 3600, &n)) return false;
      *seconds = int(n);
    }
  }
  return true;
}

// Sends one report by either of two routes, through the composer as the palette does or straight
// to submit_feedback as the window does, then waits for that report's outcome.
int feedback_send(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> options;
  if (!read_options(args, 1, {"--message", "--message-file", "--attach", "--source", "--category", "--wait-s"}, &options,
                    nullptr))
    return feedback_usage();
  std::string message, source = "palette", category;
  // `texts` counts the message options. It must end at exactly 1, so giving none, giving both or
  // giving one twice is a usage error.
  int texts = 0, wait_s = 20;
  std::vector<std::string> files;
  for (const auto& [option, value] : options) {
    if (option == "--message") {
      message = value;
      ++texts;
    } else if (option == "--message-file") {
      if (!velotool::read_file(value, &message)) return 1;
      ++texts;
    } else if (option == "--attach") {
      files.push_back(value);
    } else if (option == "--source") {
      source = value;
    } else if (option == "--category") {
      category = value;
    }
  }
  if (texts != 1 || (source != "palette" && source != "window") || !wait_seconds(options, &wait_s))
    return feedback_usage();

  velofeedback::Sender& s = velofeedback::sender();
  // The log is hooked in before start(), because the sender may publish outcomes as soon as it
  // runs.
  OutcomeLog log;
  log.install(s);
  s.start();
  ToolChatHost host;
  host.sender = &s;
  veloui::FeedbackComposer composer;
  composer.attach_host(&host);
  composer.add_files(files);

  double id = 0;
  std::string payload;
  if (source == "palette") {
    composer.draft = message;
    id = composer.send();
    // An id of 0 means that the composer found nothing to send. A report that was made but not
    // accepted shows up instead as ok == 0 on the last message, with the reason in err.
    if (id == 0) return refused("Add a message or a screenshot first.");
    if (composer.messages.back().ok == 0) return refused(composer.messages.back().err);
    payload = host.payload;
  } else {
    // The sheet's message: line breaks as LF, blanks trimmed at both ends.
    std::string text;
    // Dropping each CR turns "a\r\nb" into "a\nb".
    for (const char c : message)
      if (c != '\r') text += c;
    const std::size_t first = text.find_first_not_of(" \t\n");
    // In "  hi \n" the first kept character is at 2 and the last at 3, so the length is 3 - 2 + 1
    // = 2. Text made only of blanks has no first position, and substr would throw on npos, hence
    // the separate case.
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
    // Attachments alone are enough for a report; only an empty text without any is refused.
    if (text.empty() && composer.attachments.empty()) return refused("Add a message or a screenshot first.");
    // The clock in milliseconds serves as the id. A double holds such values exactly, so the
    // comparison with the logged id below can be an equality.
    id = double(velofeedback::now_ms());
    std::string error;
    if (!velofeedback::submit_feedback(s, id, text, composer.attachments, "window", category, &error, &payload))
      return refused(error.empty() ? "feedback transport is off" : error);
  }
  // The log can also hold outcomes of other reports, so the id is compared. Queued is not an end
  // state and does not stop the wait.
  const bool settled = log.wait_for(wait_s, [&](const std::vector<OutcomeLog::Entry>& entries) {
    for (const auto& e : entries)
      if (e.result.report_id == id && e.result.state != velofeedback::SendState::Queued) return true;
    return false;
  });
  // Stopped before the log and the outbox are read for the report.
  s.stop();
  bool sent = false;
  for (const OutcomeLog::Entry& e : log.entries())
    sent = sent || (e.result.report_id == id && e.result.state == velofeedback::SendState::Sent);
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "report_id", JsonValue(id));
  // The payload is parsed so that it appears as nested JSON instead of one escaped string; text
  // that does not parse appears as null.
  velowin::json_set_member(o, "payload", parsed(payload));
  velowin::json_set_member(o, "outcomes", log.json());
  velowin::json_set_member(o, "notice", JsonValue(composer.notice));
  velowin::json_set_member(o, "outbox", outbox_names(s.outbox()));
  print_json(o);
  // Both are needed: an end state within the time allowed, and that state being Sent. A report
  // that failed for good has settled but still gives 1.
  return settled && sent ? 0 : 1;
}

// Starts the sender and lets it work on what is waiting in the outbox, until the folder is empty
// or the time is up.
int feedback_outbox(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> options;
  int wait_s = 20;
  if (!read_options(args, 1, {"--wait-s"}, &options, nullptr) || !wait_seconds(options, &wait_s)) return feedback_usage();
  velofeedback::Sender& s = velofeedback::sender();
  OutcomeLog log;
  log.install(s);
  // When the transport does not start there is nothing to wait for, so the reason is fetched and
  // reported at once.
  if (!s.start()) {
    std::string why;
    velofeedback::transport_enabled(&why);
    return refused("feedback transport is off (" + why + ")");
  }
  // A steady clock, so a change of the system time neither shortens nor lengthens the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_s);
  // Looks at the outbox every 50 ms. With `--wait-s 0` the deadline has already come and the loop
  // body is not entered.
  while (!velofeedback::outbox_list(s.outbox()).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  s.stop();
  // Listed again after the stop, since the loop may have ended on the deadline and the sender was
  // still running until then.
  const bool empty = velofeedback::outbox_list(s.outbox()).empty();
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "outcomes", log.json());
  velowin::json_set_member(o, "outbox", outbox_names(s.outbox()));
  print_json(o);
  return empty ? 0 : 1;
}

// Shows what the composer makes of the given files without sending anything, and writes the
// prepared attachments to --out if it is given.
int feedback_attach(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> files;
  if (!read_options(args, 1, {"--out"}, &options, &files) || files.empty()) return feedback_usage();
  veloui::FeedbackComposer composer;
  composer.add_files(files);
  std::string out_dir;
  // --out is the one option read_options lets through here, so its name need not be compared. A
  // repeat replaces the earlier folder.
  for (const auto& [option, value] : options) out_dir = value;
  JsonValue list = JsonValue::array();
  // Stays true when no folder was given. One failed write turns it false, but the remaining
  // attachments are still written and listed.
  bool written = true;
  for (const velofeedback::Attachment& a : composer.attachments) {
    JsonValue o = JsonValue::object();
    velowin::json_set_member(o, "name", JsonValue(a.name));
    velowin::json_set_member(o, "mime", JsonValue(a.mime));
    velowin::json_set_member(o, "bytes", JsonValue(double(a.data.size())));
    velowin::json_set_member(o, "note", JsonValue(a.note));
    list.items.push_back(std::move(o));
    // Names are file names of the user's own files (or made from them); nothing else is written.
    if (!out_dir.empty() && a.name.find('/') == std::string::npos && a.name != "." && a.name != "..")
      written = velotool::write_file((std::filesystem::path(out_dir) / a.name).string(), a.data) && written;
  }
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "attachments", std::move(list));
  velowin::json_set_member(o, "notice", JsonValue(composer.notice));
  print_json(o);
  return written ? 0 : 1;
}

int feedback_pulse(const std::vector<std::string>& args) {
  // The first entry stands for the program name, as in main's argv; the arguments after "--"
  // follow it.
  std::vector<const char*> argv = {"velomark"};
  std::size_t i = 1;
  if (i < args.size()) {
    if (args[i] != "--") return feedback_usage();
    ++i;
  }
  // The pointers lead into the strings of `args`, which outlive the call that reads them.
  for (; i < args.size(); ++i) argv.push_back(args[i].c_str());
  velowin::pulse_app_open(int(argv.size()), argv.data());
  // Waits for the ping to end before its record and result are read.
  pulse_join();
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "record", parsed(pulse_last_record()));
  // Stays null when there is no last result, so a ping that was not sent differs from one that
  // failed, which has "ok" false.
  JsonValue result;
  if (const std::optional<pulse::Result> r = pulse_last_result()) {
    result = JsonValue::object();
    velowin::json_set_member(result, "ok", JsonValue(r->ok));
    velowin::json_set_member(result, "status", JsonValue(r->status));
    velowin::json_set_member(result, "error", JsonValue(r->error));
  }
  velowin::json_set_member(o, "result", std::move(result));
  print_json(o);
  // The status is 0 whatever became of the ping; a script has to read "result".
  return 0;
}

// Checks all arguments first, then installs the handler, fills in breadcrumbs and notes, and
// crashes. A wrong argument therefore ends in the usage text rather than a crash.
int feedback_crash(const std::vector<std::string>& args) {
  if (args.size() < 2) return feedback_usage();
  const std::string kind = args[1];
  velofeedback::CrashKind k;
  if (kind == "segv") k = velofeedback::CrashKind::AccessViolation;
  else if (kind == "fpe") k = velofeedback::CrashKind::IntegerDivide;
  else if (kind == "abort") k = velofeedback::CrashKind::Abort;
  else if (kind == "terminate") k = velofeedback::CrashKind::UncaughtException;
  else if (kind == "stack") k = velofeedback::CrashKind::StackOverflow;
  else return feedback_usage();
  long long crumbs = 0;
  std::vector<std::pair<std::string, std::string>> notes;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--crumbs" && i + 1 < args.size()) {
      if (!velotool::parse_int(args[++i], 0, 100000, &crumbs)) return feedback_usage();
    } else if (args[i] == "--note" && i + 1 < args.size()) {
      const std::string& n = args[++i];
      // Split at the first "=": "a=b=c" gives the key "a" and the value "b=c". An empty value is
      // allowed, an empty key is not.
      const std::size_t eq = n.find('=');
      if (eq == std::string::npos || eq == 0) return feedback_usage();
      notes.emplace_back(n.substr(0, eq), n.substr(eq + 1));
    } else {
      return feedback_usage();
    }
  }
  // Installed before the breadcrumbs and notes are recorded and before the crash it has to catch.
  install_crash_handler();
  for (long long i = 0; i < crumbs; ++i) {
    // Even and odd rounds alternate between the two kinds of breadcrumb. The odd ones pack two
    // 15-bit numbers into the last argument, i below and 3i above: for i = 5 that is 5 + 15 *
    // 65536 = 983045. The masks keep large counts from spilling out of their half.
    if (i % 2 == 0)
      velowin::crash_breadcrumb("Header.Click", int(i));
    else
      velowin::crash_breadcrumb_message(0x0201, 1, std::uint64_t((i & 0x7FFF) | ((i * 3 & 0x7FFF) << 16)));
  }
  for (const auto& [key, value] : notes) set_crash_context(key.c_str(), value.c_str());
  // A process that dies from a signal does not flush its streams, so buffered output would be
  // lost.
  std::fflush(stdout);
  // Must not return: the function has no return statement after it although it promises an int.
  velofeedback::crash_deliberately(k);
}

int feedback_replay(const std::vector<std::string>& args) {
  if (args.size() != 1) return feedback_usage();
  // Does what the next program start would do with a crash left behind, using the stored
  // diagnostics setting and the shared sender.
  const velofeedback::PreviousCrash c = velofeedback::take_previous_launch_crash(
      velowin::crash_folder(), velofeedback::diagnostics_allowed(), velofeedback::sender());
  JsonValue o = JsonValue::object();
  velowin::json_set_member(o, "found", JsonValue(c.found));
  velowin::json_set_member(o, "would_send", JsonValue(c.would_send));
  velowin::json_set_member(o, "payload", parsed(c.payload));
  velowin::json_set_member(o, "text", JsonValue(c.text));
  print_json(o);
  // Finding no crash is not an error; "found" tells the two cases apart.
  return 0;
}

// The handlers get the whole list with the subcommand still in args[0], which is why their own
// arguments start at 1.
int run_feedback(const std::vector<std::string>& args) {
  if (args.empty()) return feedback_usage();
  const std::string& sub = args[0];
  if (sub == "config") return feedback_config(args);
  if (sub == "send") return feedback_send(args);
  if (sub == "outbox") return feedback_outbox(args);
  if (sub == "attach") return feedback_attach(args);
  if (sub == "pulse") return feedback_pulse(args);
  if (sub == "crash") return feedback_crash(args);
  if (sub == "replay") return feedback_replay(args);
  return feedback_usage();
}

}  // namespace

VELOTOOL_COMMAND("feedback",
                 "feedback config|send|outbox|attach|pulse|crash|replay ...   the feedback client without a window "
                 "(`velotool feedback` for its arguments)",
                 run_feedback);
