// The program's one small HTTP client (the feedback sender, the updater and the AI client all go
// through it) and the feedback service's address and headers.
//
// Every call is synchronous: call it from a worker thread, never from the user-interface thread.
// Requests go only to https addresses, with the server's certificate checked, or to plain http
// on the loopback interface (127.0.0.1, [::1], localhost), which is never reached through a
// proxy; any other address fails as "the endpoint is misconfigured" without a connection.
// VELO_FEEDBACK_OFF=1 switches the whole client off.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velofeedback {

// Largest response body collected in memory; a larger one fails the exchange.
inline constexpr std::size_t kHttpMaxBodyBytes = std::size_t{64} << 20;

struct HttpResult {
  // The exchange did not complete at the transport level (switched off, unusable address,
  // connecting, sending or receiving the response's headers failed or timed out). Then status
  // is 0 and body and retry_after are empty, and `error` says why.
  bool failed = false;
  std::string error;
  int status = 0;
  std::string body;         // empty when a sink took it
  std::string retry_after;  // the Retry-After header's text
};

// Request headers in order, as (name, value).
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct DownloadResult {
  bool ok = false;             // the file holds the whole body of a 200 answer
  bool cancelled = false;      // the progress callback asked to stop
  bool network_error = false;  // the exchange failed at the transport level
  int status = 0;
  std::uint64_t bytes = 0;     // written to the file
  std::string error;           // empty when ok
};

// Takes each piece of a response body; false stops reading (not a failure).
using BodySink = std::function<bool(const char* data, std::size_t size)>;

// One exchange. `timeout_ms` bounds connecting (name lookup and TLS included) and every stall:
// the exchange fails when no byte moves for that long. "Content-Type: application/json" goes
// with a non-empty body; a header with an empty name is skipped, one whose name or value could
// end the header early is refused. Redirects are followed (to https only) for requests without
// headers. A failure once the response's headers arrived is not reported: what was read stays.
// `abort`, when given, is watched throughout: once it reads true the exchange is given up within
// a moment, whatever stage it is at, and fails as "the request was cancelled".
HttpResult http_exchange(const std::string& url, const std::string& method, const std::string& body,
                         const HeaderList& headers, int timeout_ms, const BodySink& sink = {},
                         std::uint64_t* content_length_out = nullptr, bool* stopped_out = nullptr,
                         const std::atomic<bool>* abort = nullptr);
// GET without headers.
HttpResult http_get(const std::string& url, int timeout_ms);
// `method` "GET" when empty.
HttpResult http_request(const std::string& url, const std::string& method, const std::string& body,
                        const HeaderList& headers, int timeout_ms);
// GET streamed into a new file at `path` (mode 0600, an existing file replaced), with progress
// (bytes written, announced length or 0) that may answer false to cancel. The file stays
// whatever the outcome.
DownloadResult http_download(const std::string& url, const std::filesystem::path& path, int timeout_ms,
                             const std::function<bool(std::uint64_t done, std::uint64_t total)>& progress = {});

// VELO_FEEDBACK_OFF is exactly "1".
bool transport_switched_off();
// False with "VELO_FEEDBACK_OFF=1" in *why_not when switched off; else true with it emptied.
bool transport_enabled(std::string* why_not);

// True for an https address, or http to 127.0.0.1, [::1] or localhost.
bool endpoint_allowed(const std::string& url);

// The feedback service's base address: VELO_FEEDBACK_ENDPOINT when set (1 to 1023 bytes), else
// the build's; the report address is the base without trailing "/" plus "/report".
std::string endpoint_base();
std::string report_url();
// The service key, kept sealed in the setting VELOServiceKey; empty when none was stored.
std::string service_key();
// X-Api-Key (when the key is not empty), X-Device-Id (when there is one), X-Bundle.
HeaderList report_headers(const std::string& api_key);

}  // namespace velofeedback
