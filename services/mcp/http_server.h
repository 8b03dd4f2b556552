// The MCP server's HTTP/1.1 transport on 127.0.0.1.
//
// Local processes are not all trusted and any web page can make a browser send requests to the
// loopback address, so every request must name a loopback Host, come from no foreign Origin and
// carry the listener's bearer token; POST bodies must be JSON. Connections are served at the
// same time, one thread each (at most kMaxConnections); one lock serialises the dispatcher, and
// so the tool runner. stop() wakes the listener and every connection and never waits out a
// time-out, only a dispatch in progress.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velomcp {

inline constexpr std::size_t kMaxRequestBody = std::size_t{16} << 20;  // 16 MiB
inline constexpr std::size_t kMaxRequestHead = std::size_t{64} << 10;
inline constexpr std::size_t kReceiveChunk = 16384;
inline constexpr int kMaxConnections = 32;
inline constexpr std::size_t kKeptSessions = 64;
inline constexpr std::size_t kMinTokenBytes = 32;
inline constexpr std::size_t kMaxTokenBytes = 256;

struct HttpRequest {
  std::string method;  // upper case; empty when the request line has no blank or begins with one
  std::string path;    // target up to its first "?"
  std::vector<std::pair<std::string, std::string>> headers;  // names lower case, trimmed
  std::string body;
  // The head announced a body this server does not read (too large, or chunked): the request is
  // answered from its head and the connection closes.
  bool body_too_large = false;
  bool chunked = false;

  // The first header of this (lower-case) name, or null.
  const std::string* header(const char* name) const;
};

// Takes one request from the front of the buffer: true with *consumed set when a whole request
// (or a head whose body will not be read) is there, false while more bytes are needed.
bool parse_request(const std::string& buffer, HttpRequest* out, std::size_t* consumed);

// Origin: absent or empty, or http(s)://127.0.0.1 or http(s)://localhost with an optional port.
bool origin_allowed(const std::string& origin);
// Host: 127.0.0.1, localhost or [::1], with an optional port.
bool host_allowed(const std::string& host);
// Content-Type application/json, parameters allowed.
bool json_content_type(const std::string& content_type);
// A token taken from VELO_MCP_TOKEN: 32 to 256 visible ASCII characters.
bool token_acceptable(const std::string& token);
// Byte comparison whose time does not depend on where the texts differ.
bool constant_time_equal(const std::string& a, const std::string& b);
// `count` bytes from getrandom as lowercase hexadecimal.
std::string random_hex(std::size_t count);

std::string http_response(int status, const std::string& body, const char* content_type,
                          const std::vector<std::pair<std::string, std::string>>& headers, bool close = false);
std::string trim_http_space(const std::string& text);

class HttpServer {
 public:
  using Dispatcher = std::function<std::string(const std::string& body, int* status, bool* initialize_seen)>;

  struct Timeouts {
    int request_ms = 10000;  // a request must arrive whole this long after its first byte
    int idle_ms = 30000;     // a connection waiting for its next request closes after this
  };

  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void set_dispatcher(Dispatcher dispatcher);
  void set_timeouts(Timeouts timeouts);

  // (Re)starts the listener on 127.0.0.1:port with a fresh token: VELO_MCP_TOKEN when set, else
  // 32 random bytes. *token_generated tells which. False with an English message in *error.
  bool start(int port, std::string* error, bool* token_generated = nullptr);
  // Stops the listener and every connection and joins their threads; safe from two threads at
  // once. Must not be called from a connection or the accept thread.
  void stop();
  // Blocks until stop() has run (at once when the server never started).
  void wait();
  bool running() const { return running_.load(); }
  int port() const { return port_.load(); }
  // "http://127.0.0.1:PORT/mcp" while running, else empty.
  std::string url() const;
  // The token of the latest start; empty before the first.
  std::string token() const;

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void accept_loop();
  void serve(Connection* connection);
  // The response to one request; *close when the connection must end after it.
  std::string route(const HttpRequest& request, bool* close);
  void reap_connections(bool all);
  bool session_known(const std::string& id);
  std::string issue_session();

  Dispatcher dispatcher_;
  std::mutex dispatch_mutex_;  // serialises the dispatcher, and so the runner

  std::thread accept_thread_;
  std::atomic<bool> running_{false};
  std::atomic<int> port_{0};
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};

  std::mutex stop_mutex_;  // start and stop, one at a time
  mutable std::mutex state_mutex_;
  std::condition_variable stopped_;
  bool started_once_ = false;
  bool stop_signalled_ = true;
  std::string token_;
  Timeouts timeouts_;

  std::mutex connections_mutex_;
  std::list<std::unique_ptr<Connection>> connections_;

  std::mutex sessions_mutex_;
  std::deque<std::string> sessions_;  // the latest kKeptSessions issued
};

// The process-wide server.
HttpServer& http_server();
// The running listener's token, for the client snippets.
std::string http_token();

}  // namespace velomcp
