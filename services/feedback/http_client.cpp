#include "services/feedback/http_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/settings.h"
#include "foundation/small_text.h"
#include "services/feedback/build_info.h"
#include "services/feedback/device_id.h"
#include "services/feedback/http_core.h"

namespace velofeedback {

namespace {

std::int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// What one transfer gathers through libcurl's callbacks.
struct Transfer {
  const BodySink* sink = nullptr;
  std::string* body = nullptr;
  bool stopped = false;
  bool too_large = false;
  bool headers_done = false;
  bool stalled = false;
  const std::atomic<bool>* abort = nullptr;
  bool aborted = false;
  std::string retry_after;
  bool has_length = false;
  std::uint64_t content_length = 0;
  std::uint64_t* announced = nullptr;  // kept current for a sink that reports progress
  int stall_ms = 0;
  std::int64_t last_move_ms = 0;
  curl_off_t last_down = -1, last_up = -1;
};

std::string trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
  return std::string(v);
}

bool header_named(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after a redirect or an interim answer): its headers replace the last ones.
    t->headers_done = false;
    t->retry_after.clear();
    t->has_length = false;
    t->content_length = 0;
    if (t->announced) *t->announced = 0;
  } else if (line == "\r\n" || line == "\n") {
    t->headers_done = true;
  } else if (header_named(line, "retry-after")) {
    t->retry_after = trimmed(line.substr(12)).substr(0, 127);
  } else if (header_named(line, "content-length")) {
    const std::string v = trimmed(line.substr(15));
    std::uint64_t n = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    if (r.ec == std::errc() && r.ptr == v.data() + v.size() && !v.empty()) {
      t->has_length = true;
      t->content_length = n;
      if (t->announced) *t->announced = n;
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->sink && *t->sink) {
    if (!(*t->sink)(data, n)) {
      t->stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return n;
  }
  if (t->body->size() + n > kHttpMaxBodyBytes) {
    t->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->body->append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<Transfer*>(user);
  if (t->abort && t->abort->load()) {
    t->aborted = true;
    return 1;
  }
  const std::int64_t now = steady_ms();
  if (down != t->last_down || up != t->last_up) {
    t->last_down = down;
    t->last_up = up;
    t->last_move_ms = now;
    return 0;
  }
  if (now - t->last_move_ms > t->stall_ms) {
    t->stalled = true;
    return 1;
  }
  return 0;
}

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_loopback_host(const std::string& host) {
  const std::string h = velo::to_lower(host);
  return h == "127.0.0.1" || h == "localhost" || h == "[::1]" || h == "::1";
}

// The parsed address when the client may use it; null otherwise.
CURLU* parse_allowed(const std::string& url) {
  if (url.empty() || url.size() > 4096) return nullptr;
  global_init_once();
  CURLU* u = curl_url();
  if (!u) return nullptr;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && std::strlen(host) <= 255;
  if (ok) {
    const std::string s = velo::to_lower(scheme);
    ok = s == "https" || (s == "http" && is_loopback_host(host));
  }
  curl_free(scheme);
  curl_free(host);
  if (!ok) {
    curl_url_cleanup(u);
    return nullptr;
  }
  return u;
}

bool header_token_ok(const std::string& name) {
  for (const char c : name)
    if (c <= ' ' || c == ':' || c == 127) return false;
  return true;
}

bool header_value_ok(const std::string& value) {
  for (const char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

bool method_ok(const std::string& method) {
  if (method.empty() || method.size() > 16) return false;
  for (const char c : method)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

constexpr const char* kCancelledText = "the request was cancelled";

HttpResult failure(const std::string& why) {
  HttpResult r;
  r.failed = true;
  r.error = why;
  return r;
}

}  // namespace

namespace detail {

ExchangeSpec exchange_spec(const std::string& url, const std::string& method, const std::string& body,
                           const HeaderList& headers, int timeout_ms, const BodySink& sink, std::string user_agent) {
  ExchangeSpec spec;
  spec.url = url;
  spec.method = method;
  spec.body = &body;
  spec.headers = &headers;
  spec.timeout_ms = timeout_ms;
  spec.sink = &sink;
  spec.user_agent = std::move(user_agent);
  return spec;
}

HttpResult perform_exchange(const ExchangeSpec& spec, std::uint64_t* content_length_out, bool* stopped_out) {
  if (stopped_out) *stopped_out = false;
  if (content_length_out) *content_length_out = 0;
  if (spec.honour_switch && transport_switched_off()) return failure("feedback transport is off (VELO_FEEDBACK_OFF=1)");
  if (spec.abort && spec.abort->load()) return failure(kCancelledText);
  CURLU* url = parse_allowed(spec.url);
  if (!url) return failure(spec.misconfigured);
  const std::string method = spec.method.empty() ? "GET" : spec.method;
  if (!method_ok(method)) {
    curl_url_cleanup(url);
    return failure("the request method is not valid");
  }
  CURL* h = curl_easy_init();
  if (!h) {
    curl_url_cleanup(url);
    return failure("the HTTP client could not be started");
  }

  curl_slist* header_list = nullptr;
  bool headers_ok = true;
  const std::string empty;
  const std::string& body = spec.body ? *spec.body : empty;
  // No "Expect: 100-continue" round trip before large bodies.
  header_list = curl_slist_append(header_list, "Expect:");
  if (!body.empty()) header_list = curl_slist_append(header_list, "Content-Type: application/json");
  const bool has_headers = spec.headers && !spec.headers->empty();
  if (spec.headers) {
    for (const auto& [name, value] : *spec.headers) {
      if (name.empty()) continue;
      if (!header_token_ok(name) || !header_value_ok(value)) {
        headers_ok = false;
        break;
      }
      header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
    }
  }
  if (!headers_ok) {
    curl_slist_free_all(header_list);
    curl_easy_cleanup(h);
    curl_url_cleanup(url);
    return failure("a request header is not valid");
  }

  HttpResult result;
  Transfer t;
  t.sink = spec.sink;
  t.announced = spec.announced_length;
  t.body = &result.body;
  t.stall_ms = spec.timeout_ms > 0 ? spec.timeout_ms : 30000;
  t.abort = spec.abort;
  t.last_move_ms = steady_ms();
  char error_text[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_CURLU, url);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Loopback addresses never go through a proxy; others take the environment's proxy.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_USERAGENT, spec.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(t.stall_ms));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (!has_headers && method == "GET") {
    // Keys and other headers never follow a redirect to another host.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" || !body.empty()) {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (method == "POST" || !body.empty()) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  }

  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

  if (t.aborted) {
    result = failure(kCancelledText);
  } else if (t.too_large) {
    result = failure("the response is too large");
  } else if (code != CURLE_OK && !t.stopped && !t.headers_done) {
    std::string why = t.stalled || code == CURLE_OPERATION_TIMEDOUT ? std::string("the operation timed out")
                      : error_text[0] ? std::string(error_text)
                                      : std::string(curl_easy_strerror(code));
    result = failure(why);
  } else {
    result.status = int(status);
    result.retry_after = t.retry_after;
    if (content_length_out && t.has_length) *content_length_out = t.content_length;
    if (stopped_out) *stopped_out = t.stopped;
  }
  curl_slist_free_all(header_list);
  curl_easy_cleanup(h);
  curl_url_cleanup(url);
  return result;
}

}  // namespace detail

HttpResult http_exchange(const std::string& url, const std::string& method, const std::string& body,
                         const HeaderList& headers, int timeout_ms, const BodySink& sink,
                         std::uint64_t* content_length_out, bool* stopped_out, const std::atomic<bool>* abort) {
  detail::ExchangeSpec spec =
      detail::exchange_spec(url, method, body, headers, timeout_ms, sink, std::string(kProductName) + "/" + kVersion);
  spec.abort = abort;
  return detail::perform_exchange(spec, content_length_out, stopped_out);
}

HttpResult http_get(const std::string& url, int timeout_ms) {
  return http_exchange(url, "GET", std::string(), HeaderList(), timeout_ms);
}

HttpResult http_request(const std::string& url, const std::string& method, const std::string& body,
                        const HeaderList& headers, int timeout_ms) {
  return http_exchange(url, method.empty() ? "GET" : method, body, headers, timeout_ms);
}

DownloadResult http_download(const std::string& url, const std::filesystem::path& path, int timeout_ms,
                             const std::function<bool(std::uint64_t, std::uint64_t)>& progress) {
  DownloadResult d;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    d.error = "the download file could not be created";
    return d;
  }
  bool write_failed = false;
  std::uint64_t written = 0, announced = 0;
  const BodySink sink = [&](const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        write_failed = true;
        return false;
      }
      done += std::size_t(n);
    }
    written += size;
    return progress ? progress(written, announced) : true;
  };
  const std::string empty;
  const HeaderList no_headers;
  detail::ExchangeSpec spec =
      detail::exchange_spec(url, "GET", empty, no_headers, timeout_ms, sink, std::string(kProductName) + "/" + kVersion);
  spec.announced_length = &announced;
  bool stopped = false;
  std::uint64_t length = 0;
  const HttpResult r = detail::perform_exchange(spec, &length, &stopped);
  ::close(fd);
  d.status = r.status;
  d.bytes = written;
  if (r.failed) {
    d.network_error = true;
    d.error = r.error;
  } else if (r.status == 200 && write_failed) {
    d.error = "the download could not be written to disk";
  } else if (r.status == 200 && stopped) {
    d.cancelled = true;
    d.error = "cancelled";
  } else if (r.status == 200 && length != 0 && length != written) {
    d.error = "the download stopped early";
  } else if (r.status == 200) {
    d.ok = true;
  } else {
    d.error = "HTTP " + std::to_string(r.status);
  }
  return d;
}

bool transport_switched_off() {
  const char* v = std::getenv("VELO_FEEDBACK_OFF");
  return v && std::strcmp(v, "1") == 0;
}

bool transport_enabled(std::string* why_not) {
  if (transport_switched_off()) {
    if (why_not) *why_not = "VELO_FEEDBACK_OFF=1";
    return false;
  }
  if (why_not) why_not->clear();
  return true;
}

bool endpoint_allowed(const std::string& url) {
  CURLU* u = parse_allowed(url);
  if (!u) return false;
  curl_url_cleanup(u);
  return true;
}

std::string endpoint_base() {
  const char* v = std::getenv("VELO_FEEDBACK_ENDPOINT");
  if (v && *v && std::strlen(v) < 1024) return v;
  return built_in_endpoint();
}

std::string report_url() {
  std::string base = endpoint_base();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/report";
}

std::string service_key() { return settings_read_sealed("VELOServiceKey"); }

HeaderList report_headers(const std::string& api_key) {
  HeaderList h;
  if (!api_key.empty()) h.emplace_back("X-Api-Key", api_key);
  const std::string device = veloai::device_id();
  if (!device.empty()) h.emplace_back("X-Device-Id", device);
  h.emplace_back("X-Bundle", app_identifier());
  return h;
}

}  // namespace velofeedback
