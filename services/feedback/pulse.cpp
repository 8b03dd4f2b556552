/*
 * Sends a small usage event over HTTP from a worker thread, unless a gate forbids it.
 * pulse_app_open leads the way: it builds the config, collects the gates, obtains the user id,
 * builds the JSON and starts the worker, and it records the outcome through pulse_report. One
 * mutex covers the worker thread and the decision to start, another the last record and the last
 * result, which the worker writes. pulse_join must run after the last start and before the
 * program's statics are destroyed, since destroying a joinable std::thread ends the process.
 */
#include "services/feedback/pulse.h"

#include <sys/random.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "foundation/atomic_file.h"
#include "foundation/json.h"
#include "foundation/settings.h"
#include "services/feedback/build_info.h"
#include "services/feedback/helpers.h"
#include "services/feedback/http_core.h"
#include "services/feedback/payload.h"

// Declared at global scope: inside the unnamed namespace it would name a different variable than
// the C library's.
extern char** environ;

namespace {

constexpr int kPulseTimeoutMs = 2000;

std::mutex g_pulse_mutex;  // the worker thread and the start decision
std::thread g_pulse_thread;
std::atomic<bool> g_pulse_in_flight{false};
std::mutex g_pulse_outcome_mutex;
std::string g_last_record;
std::optional<pulse::Result> g_last_result;

bool starts_with_velo(const char* name) {
  static const char prefix[] = "VELO_";
  for (int i = 0; i < 5; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool well_formed_id(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // Position 14 holds the UUID version and position 19 its variant, as pulse_user_id sets them.
  // Uppercase hex digits fail above, so a stored id that has them is replaced.
  return id[14] == '4' && (id[19] == '8' || id[19] == '9' || id[19] == 'a' || id[19] == 'b');
}

// A true `sent` says that the worker was started, not that the request succeeded. The payload goes
// in unquoted because it is JSON already; an empty one becomes null.
void pulse_report(bool sent, const std::string& reason, const std::string& payload) {
  const std::string record = std::string("{\"sent\":") + (sent ? "true" : "false") + ",\"reason\":\"" +
                             pulse_json_escape(reason) + "\",\"payload\":" + (payload.empty() ? "null" : payload) + "}";
  {
    std::lock_guard<std::mutex> lock(g_pulse_outcome_mutex);
    g_last_record = record;
  }
  const char* out = std::getenv("VELO_PULSE_OUT");
  if (out && *out && std::strlen(out) < 1024) {
    std::string ignored;
    velo::write_file_atomically(out, record, &ignored);
  }
}

}  // namespace

pulse::Config make_pulse_config() {
  pulse::Config c;
  c.endpoint = trim_ascii_space(settings_read_string("VELOPulseEndpoint", ""));
  c.app_id = trim_ascii_space(settings_read_string("VELOPulseAppId", ""));
  c.api_key = trim_ascii_space(settings_read_sealed("VELOPulseKey"));
  c.version = std::string(velofeedback::kVersion) + " (" + velofeedback::kBuildNumber + ")";
  c.build_type = velofeedback::kBuildType;
  c.os = velofeedback::os_description();
  c.product = velofeedback::kProductName;
  return c;
}

pulse::Gates pulse_collect_gates(const pulse::Config& config, int argc, const char* const* argv, char** environment) {
  pulse::Gates g;
  g.configured = !config.endpoint.empty() && !config.app_id.empty() && !config.api_key.empty();
#ifdef NDEBUG
  g.debug = false;
#else
  g.debug = true;
#endif
  for (char** e = environment; e && *e; ++e) {
    const char* entry = *e;
    if (entry[0] == '=' || std::strlen(entry) < 5 || !starts_with_velo(entry)) continue;
    const char* eq = std::strchr(entry, '=');
    const std::string name = eq ? std::string(entry, std::size_t(eq - entry)) : std::string(entry);
    // Any VELO_ variable counts as headless, and the first one found gives its name to the reason.
    // This includes VELO_PULSE_OUT, so a start with that variable set is itself skipped.
    if (!g.headless_variable) {
      g.headless_variable = true;
      g.headless_name = name;
    }
    if (name == "VELO_QUIT_AFTER_MS") g.quit_after = true;
    if (name == "VELO_SHOT") g.shot = true;
    if (name == "VELO_FEEDBACK_OFF") g.feedback_off = true;
  }
  for (int i = 1; i < argc && argv; ++i) {
    if (!argv[i]) continue;
    if (std::strcmp(argv[i], "--mcp-stdio") == 0) g.mcp_stdio = true;
    if (std::strcmp(argv[i], "--mcp-http") == 0) g.mcp_http = true;
  }
  return g;
}

bool pulse_skip_reason(const pulse::Gates& g, std::string* reason) {
  std::string r;
  // The first gate that applies gives the reason, so the order matters: the named variables must
  // come before the general headless one, which is set along with them and would hide their
  // messages.
  if (!g.configured) r = "pulse is not configured in this build";
  else if (g.opted_out) r = "the anonymous usage ping is switched off in Options \u25B8 General";
  else if (g.debug) r = "debug build";
  else if (g.no_id) r = "no anonymous id could be created or stored";
  else if (g.mcp_stdio) r = "--mcp-stdio (not a user session)";
  else if (g.mcp_http) r = "--mcp-http (not a user session)";
  else if (g.quit_after) r = "VELO_QUIT_AFTER_MS is set (headless gate)";
  else if (g.shot) r = "VELO_SHOT is set (headless gate)";
  else if (g.feedback_off) r = "VELO_FEEDBACK_OFF is set (no network)";
  else if (g.headless_variable) r = g.headless_name + " is set (headless gate)";
  if (reason) *reason = r;
  return !r.empty();
}

std::string pulse_user_id(const std::function<std::string()>& load, const std::function<bool(const std::string&)>& store) {
  if (load) {
    const std::string stored = load();
    if (well_formed_id(stored)) return stored;
  }
  unsigned char b[16];
  if (::getrandom(b, sizeof b, 0) != ssize_t(sizeof b)) return {};
  // Sets the marks of a version 4 UUID: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
  // 0xBF, so positions 14 and 19 read '4' and 'b', as well_formed_id demands.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[b[i] >> 4];
    id += kHex[b[i] & 15];
  }
  // An id that could not be stored is not used: the next start would make another, and the same
  // user would count twice.
  return store && store(id) ? id : std::string();
}

std::string pulse_json_escape(const std::string& text) { return velowin::json_escape(text); }

std::string pulse_build_json(const pulse::Config& config, const std::string& id, std::int64_t time_ms) {
  std::string ts;
  // Negative times count as 0 and fractions of a second are dropped: 86400999 gives 86400 and
  // "1970-01-02T00:00:00Z". When gmtime_r fails, ts stays empty.
  const std::time_t seconds = std::time_t((time_ms < 0 ? 0 : time_ms) / 1000);
  std::tm utc{};
  if (gmtime_r(&seconds, &utc)) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned(utc.tm_year + 1900), unsigned(utc.tm_mon + 1),
                  unsigned(utc.tm_mday), unsigned(utc.tm_hour), unsigned(utc.tm_min), unsigned(utc.tm_sec));
    ts = buf;
  }
  auto member = [](const char* key, const std::string& value) {
    return std::string("\"") + key + "\":\"" + pulse_json_escape(value) + "\"";
  };
  return "{" + member("event", "app_open") + "," + member("app_id", config.app_id) + "," + member("user_id", id) + "," +
         member("version", config.version) + "," + member("build_type", config.build_type) + "," +
         member("os", config.os) + "," + member("arch", "x64") + "," + member("ts", ts) + "}";
}

pulse::Result send_pulse(const std::string& url, const std::string& body, const std::string& api_key,
                         const std::string& user_agent) {
  velofeedback::HeaderList headers;
  if (!api_key.empty()) headers.emplace_back("X-Api-Key", api_key);
  const velofeedback::BodySink discard = [](const char*, std::size_t) { return true; };
  velofeedback::detail::ExchangeSpec spec =
      velofeedback::detail::exchange_spec(url, "POST", body, headers, kPulseTimeoutMs, discard, user_agent);
  spec.misconfigured = "the pulse endpoint is misconfigured";
  spec.honour_switch = false;
  const velofeedback::HttpResult r = velofeedback::detail::perform_exchange(spec, nullptr, nullptr);
  pulse::Result out;
  // A failed exchange has no status to judge, so network_error separates it from an HTTP answer
  // outside 200 to 299, which gives an error such as "HTTP 503".
  if (r.failed) {
    out.network_error = true;
    out.error = r.error;
  } else {
    out.status = r.status;
    out.ok = r.status >= 200 && r.status <= 299;
    if (!out.ok) out.error = "HTTP " + std::to_string(r.status);
  }
  return out;
}

bool pulse_start(const pulse::Config& config, const std::string& json, std::function<void(const pulse::Result&)> done) {
  if (config.endpoint.empty() || config.app_id.empty() || config.api_key.empty() || json.empty()) return false;
  std::lock_guard<std::mutex> lock(g_pulse_mutex);
  if (g_pulse_in_flight.load()) return false;
  // The previous worker clears the flag as its last step, so this join is brief. It is required,
  // because assigning to a joinable std::thread ends the process.
  if (g_pulse_thread.joinable()) g_pulse_thread.join();
  const std::string agent = (config.product.empty() ? std::string("app") : config.product) + "-pulse/" +
                            (config.version.empty() ? std::string("0") : config.version);
  // Set before the thread exists; set afterwards, it could overwrite the false of a worker that
  // had already finished and block later pulses for good.
  g_pulse_in_flight = true;
  try {
    g_pulse_thread = std::thread([url = config.endpoint, body = json, key = config.api_key, agent, done = std::move(done)] {
      const pulse::Result result = send_pulse(url, body, key, agent);
      try {
        // `done` runs on the worker and must not call pulse_start or pulse_join: pulse_join holds
        // g_pulse_mutex while it waits for this thread, so both would wait forever. Its exceptions
        // are swallowed, since one that leaves a thread ends the process.
        if (done) done(result);
      } catch (...) {
      }
      g_pulse_in_flight = false;
    });
  } catch (...) {
    g_pulse_in_flight = false;
    return false;
  }
  return true;
}

// Blocks until a running request and its callback are over; a pulse_start on another thread waits
// for the same mutex meanwhile.
void pulse_join() {
  std::lock_guard<std::mutex> lock(g_pulse_mutex);
  if (g_pulse_thread.joinable()) g_pulse_thread.join();
}

std::string pulse_last_record() {
  std::lock_guard<std::mutex> lock(g_pulse_outcome_mutex);
  return g_last_record;
}

std::optional<pulse::Result> pulse_last_result() {
  std::lock_guard<std::mutex> lock(g_pulse_outcome_mutex);
  return g_last_result;
}

namespace velowin {

std::string pulse_app_open(int argc, const char* const* argv) {
  const pulse::Config config = make_pulse_config();
  pulse::Gates gates = pulse_collect_gates(config, argc, argv, environ);
  // A missing setting reads as false and so counts as opted out: nothing is sent until the setting
  // is true.
  gates.opted_out = !settings_read_bool("VELOPulseOptIn", false);
  std::string reason;
  if (pulse_skip_reason(gates, &reason)) {
    pulse_report(false, reason, "");
    return reason;
  }
  // The id is read or made only once every other gate passed: skipped runs never make one.
  const std::string id = pulse_user_id([] { return settings_read_string("VELOPulseUserId", ""); },
                                       [](const std::string& v) { return settings_write_string("VELOPulseUserId", v); });
  if (id.empty()) {
    gates.no_id = true;
    // No other gate applies at this point, so this second call yields the reason for no_id.
    pulse_skip_reason(gates, &reason);
    pulse_report(false, reason, "");
    return reason;
  }
  const std::string json = pulse_build_json(config, id, velofeedback::now_ms());
  const bool started = pulse_start(config, json, [](const pulse::Result& r) {
    std::lock_guard<std::mutex> lock(g_pulse_outcome_mutex);
    g_last_result = r;
  });
  if (!started) {
    reason = "the pulse request could not be started";
    pulse_report(false, reason, json);
    return reason;
  }
  pulse_report(true, "", json);
  return {};
}

}  // namespace velowin
