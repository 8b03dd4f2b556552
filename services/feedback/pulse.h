// The usage ping: at most one anonymous "app_open" event per launch, sent on a worker thread
// with short time-outs, only when the user switched it on (VELOPulseOptIn, off when absent) and
// the ping's service is configured (the settings VELOPulseEndpoint, VELOPulseAppId and the sealed
// VELOPulseKey; none by default). Scripted and server runs never send it: any environment
// variable whose name begins with "VELO_" and the MCP switches skip it. Every decision can be
// written to the file VELO_PULSE_OUT names (which itself skips the ping, being such a variable).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pulse {

struct Config {
  std::string endpoint;
  std::string app_id;
  std::string api_key;
  std::string version;     // "26.14 (17)"
  std::string build_type;  // "direct"
  std::string os;
  std::string product;     // "Velomark"
};

struct Gates {
  bool configured = false;
  bool opted_out = false;
  bool debug = false;
  bool headless_variable = false;
  std::string headless_name;
  bool quit_after = false;
  bool shot = false;
  bool feedback_off = false;
  bool mcp_stdio = false;
  bool mcp_http = false;
  bool no_id = false;
};

struct Result {
  bool ok = false;
  bool network_error = false;
  int status = 0;
  std::string error;
};

}  // namespace pulse

namespace velowin {

// Decides, and starts the request when nothing forbids it; returns the reason for skipping, or
// empty when the request was started. Main thread, once after the first window is ready.
std::string pulse_app_open(int argc, const char* const* argv);

}  // namespace velowin

// Waits for a ping in flight (at shutdown).
void pulse_join();

// -- The pieces, for the program's tests and velotool.
pulse::Config make_pulse_config();
pulse::Gates pulse_collect_gates(const pulse::Config& config, int argc, const char* const* argv, char** environment);
// The first reason that holds, in the order of the gates; false (reason emptied) when none.
bool pulse_skip_reason(const pulse::Gates& gates, std::string* reason);
// A stored well-formed lower-case version-4 UUID, else a new one that could be stored; empty when
// none could be made or kept.
std::string pulse_user_id(const std::function<std::string()>& load, const std::function<bool(const std::string&)>& store);
std::string pulse_build_json(const pulse::Config& config, const std::string& id, std::int64_t time_ms);
// JSON string escaping (ill-formed UTF-8 becomes U+FFFD).
std::string pulse_json_escape(const std::string& text);
bool pulse_start(const pulse::Config& config, const std::string& json, std::function<void(const pulse::Result&)> done);
pulse::Result send_pulse(const std::string& url, const std::string& body, const std::string& api_key,
                         const std::string& user_agent);
// The decision record of this process's last pulse_app_open ({"sent":..,"reason":..,"payload":..}).
std::string pulse_last_record();
// The outcome of the last request, once it finished (after pulse_join).
std::optional<pulse::Result> pulse_last_result();
