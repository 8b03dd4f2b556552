/*
 * Serves HTTP/1.1 on the loopback address and passes the body of an accepted POST to a dispatcher
 * as plain text. start opens the socket, settles the token and launches the accept thread, which
 * gives each connection a thread running serve. serve collects bytes in a buffer, parse_request
 * takes whole requests from its front, and route checks them and builds the response that send_all
 * writes. Connection threads share the session list and the dispatcher, each behind its own mutex.
 * stop takes things down in a fixed order: accept thread, connections, then descriptors.
 */
#include "services/mcp/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "foundation/small_text.h"
#include "services/mcp/files.h"

namespace velomcp {

namespace {

constexpr const char* kTextPlain = "text/plain; charset=utf-8";
// The id is null because this layer hands the body on without parsing it and so never learns the
// request's id.
constexpr const char* kNoDispatcher =
    "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32603,\"message\":\"the server has no dispatcher\"}}";
constexpr const char* kInternalError =
    "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32603,\"message\":\"Internal error\"}}";

using Headers = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

// The default keeps the status line well formed for a status not listed here, which a dispatcher
// can set through its int pointer: 418 goes out as "418 Error".
const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

// all_of is true for an empty range, so the explicit test is what makes "localhost:" fail in
// matches_with_port.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A name, optionally followed by ":" and a port.
bool matches_with_port(std::string_view value, std::string_view name) {
  // After the name only the end or a port may follow: "localhost:8080" leaves ":8080" and matches,
  // "localhost.example" leaves ".example" and does not. substr clamps, so a value shorter than the
  // name simply compares unequal.
  if (value.substr(0, name.size()) != name) return false;
  const std::string_view rest = value.substr(name.size());
  return rest.empty() || (rest.front() == ':' && all_digits(rest.substr(1)));
}

// Content-Length as a lenient number: leading white space and a sign, digits, trailing text
// ignored; anything else is 0. Saturates above the largest body this server reads.
std::size_t content_length(const std::string& text) {
  // For example "+42" and "42abc" give 42, while "-42" and "abc" give 0.
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::size_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + static_cast<std::size_t>(text[at] - '0');
    // Clamping after each digit bounds the next product to 16777217 * 10 + 9, so no number of
    // digits can overflow. A value past the limit stays past it, because the next digit is clamped
    // again.
    if (value > kMaxRequestBody) value = kMaxRequestBody + 1;
  }
  return negative ? 0 : value;
}

bool send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop and the offset. MSG_NOSIGNAL turns a
    // write to a closed peer into an error return; without it SIGPIPE could end the process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string socket_failure(const char* what, int port, bool busy_hint) {
  std::string text = std::string(what) + std::to_string(port) + " (" + last_error_text() + ").";
  if (busy_hint) text += " Is the port already in use?";
  return text;
}

}  // namespace

// The comparison is exact, and parse_request stores names in lower case, so a mixed-case argument
// finds nothing. The pointer refers into headers and is valid only while the request is alive and
// unchanged.
const std::string* HttpRequest::header(const char* name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return &value;
  return nullptr;
}

std::string trim_http_space(const std::string& text) {
  // A text of nothing but blanks ends with begin equal to end and gives an empty string. A
  // carriage return is removed at the end only.
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
  return text.substr(begin, end - begin);
}

bool parse_request(const std::string& buffer, HttpRequest* out, std::size_t* consumed) {
  // No parse state is kept between calls: serve calls again with a longer buffer and the head is
  // read afresh. Once the head is complete *out is overwritten, even if the body is still short
  // and the result is false.
  const std::size_t head_end = buffer.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  *out = HttpRequest{};
  // The views point into buffer, so whatever outlives this call is copied into strings; serve
  // erases the consumed bytes right afterwards.
  const std::string_view head(buffer.data(), head_end);
  const std::size_t line_end = std::min(head.find("\r\n"), head.size());
  const std::string_view line = head.substr(0, line_end);
  const std::size_t blank = line.find(' ');
  // "post /mcp?x=1 HTTP/1.1" gives method "POST" and path "/mcp". Without a usable blank the
  // method stays empty, which route answers with 400; parsing still succeeds so that the client
  // gets that answer.
  if (blank != std::string_view::npos && blank > 0) {
    out->method = std::string(line.substr(0, blank));
    std::transform(out->method.begin(), out->method.end(), out->method.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    std::string_view target = line.substr(blank + 1);
    target = target.substr(0, target.find(' '));
    out->path = std::string(target.substr(0, target.find('?')));
  }
  // Each pass starts on a CRLF or at the end of the head. With "GET / HTTP/1.1" and then "Host:
  // localhost", at is 14, moves to 16, and next is 31, the head's size, which ends the loop.
  std::size_t at = line_end;
  while (at < head.size()) {
    at += 2;  // the CRLF ending the previous line
    const std::size_t next = std::min(head.find("\r\n", at), head.size());
    const std::string_view header_line = head.substr(at, next - at);
    // Splitting at the first colon keeps a port in the value: "Host: localhost:8080" gives
    // "localhost:8080". A line without a colon is dropped.
    const std::size_t colon = header_line.find(':');
    if (colon != std::string_view::npos)
      out->headers.emplace_back(velo::to_lower(trim_http_space(std::string(header_line.substr(0, colon)))),
                                trim_http_space(std::string(header_line.substr(colon + 1))));
    at = next;
  }
  const std::string* length_header = out->header("content-length");
  const std::size_t length = length_header ? content_length(*length_header) : 0;
  out->chunked = out->header("transfer-encoding") != nullptr;
  out->body_too_large = length > kMaxRequestBody;
  const std::size_t body_start = head_end + 4;
  // Where such a body ends is not worked out, so the next request could not be found. The whole
  // buffer counts as consumed, and route sets *close for both cases.
  if (out->chunked || out->body_too_large) {
    *consumed = buffer.size();
    return true;
  }
  // The subtraction cannot wrap, since the four bytes ending the head were found inside the
  // buffer. Bytes beyond the body stay there as the start of the next request.
  if (buffer.size() - body_start < length) return false;
  out->body = buffer.substr(body_start, length);
  *consumed = body_start + length;
  return true;
}

bool origin_allowed(const std::string& origin) {
  const std::string value = velo::to_lower(origin);
  if (value.empty()) return true;
  for (const char* local : {"http://127.0.0.1", "http://localhost", "https://127.0.0.1", "https://localhost"})
    if (matches_with_port(value, local)) return true;
  return false;
}

bool host_allowed(const std::string& host) {
  // Lower-casing first makes "LocalHost:80" match. Unlike an empty Origin, an empty Host is
  // refused.
  const std::string value = velo::to_lower(host);
  for (const char* local : {"127.0.0.1", "localhost", "[::1]"})
    if (matches_with_port(value, local)) return true;
  return false;
}

bool json_content_type(const std::string& content_type) {
  // "Application/JSON ; charset=utf-8" is cut at the semicolon, lowered and trimmed to
  // "application/json".
  const std::string media = velo::to_lower(content_type.substr(0, content_type.find(';')));
  return trim_http_space(media) == "application/json";
}

bool token_acceptable(const std::string& token) {
  // Blanks must be refused because route trims the token a client sends, so a secret with blanks
  // at its ends could never match. Bytes from 0x80 up fail whether char is signed or not.
  if (token.size() < kMinTokenBytes || token.size() > kMaxTokenBytes) return false;
  return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

bool constant_time_equal(const std::string& given, const std::string& secret) {
  // The time depends on the secret's length only.
  unsigned char diff = given.size() == secret.size() ? 0 : 1;
  // The loop runs over the secret, so the arguments must not be swapped. A shorter text is padded
  // with zeros, and a longer one with the right prefix still fails, because diff starts at 1 when
  // the sizes differ.
  for (std::size_t i = 0; i < secret.size(); ++i) {
    const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    diff |= static_cast<unsigned char>(a ^ static_cast<unsigned char>(secret[i]));
  }
  return diff == 0;
}

std::string random_hex(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked, so the rest is requested again. On failure the
  // result is empty, never a shorter string.
  while (got < count) {
    const ssize_t n = ::getrandom(bytes.data() + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(count * 2);
  for (const char c : bytes) {
    // The cast matters where char is signed: a negative value would index before kDigits. Byte
    // 0xA7 gives 10 and 7, hence "a7", so 32 bytes become 64 characters.
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

// A null content_type leaves that header out, as for a 202. Content-Length is written even for an
// empty body, because on a kept-alive connection it tells the client where the response ends.
// Header names and values go out as given, so they must not contain line breaks.
std::string http_response(int status, const std::string& body, const char* content_type, const Headers& headers,
                          bool close) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
  if (content_type) out += std::string("Content-Type: ") + content_type + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  Headers sorted = headers;
  // Sorting makes the header order independent of the caller; the stable sort keeps headers of the
  // same name in their given order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, value] : sorted) out += name + ": " + value + "\r\n";
  out += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
  out += body;
  return out;
}

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() { stop(); }

void HttpServer::set_dispatcher(Dispatcher dispatcher) {
  // Waits for a dispatch in progress, since route holds this mutex while it runs the dispatcher.
  // Calling this from inside the dispatcher would therefore deadlock.
  std::lock_guard lock(dispatch_mutex_);
  dispatcher_ = std::move(dispatcher);
}

void HttpServer::set_timeouts(Timeouts timeouts) {
  std::lock_guard lock(stop_mutex_);
  timeouts_ = timeouts;
}

std::string HttpServer::url() const {
  // running_ and port_ are separate atomics that start and stop change one after the other, so
  // both are tested and the port is read just once.
  const int port = port_.load();
  return running_.load() && port > 0 ? "http://127.0.0.1:" + std::to_string(port) + "/mcp" : std::string();
}

std::string HttpServer::token() const {
  std::lock_guard lock(state_mutex_);
  return token_;
}

bool HttpServer::start(int port, std::string* error, bool* token_generated) {
  // stop locks stop_mutex_ itself and the mutex is not recursive, so this call has to come before
  // the lock. A start that fails further down has thus already ended the previous listener.
  stop();
  std::lock_guard stop_lock(stop_mutex_);
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (port < 1 || port > 65535) return fail("Invalid port " + std::to_string(port) + ".");

  std::string token;
  const char* given = std::getenv("VELO_MCP_TOKEN");
  // A variable that is set but empty counts as unset and leads to a random token.
  const bool generated = !given || !*given;
  if (!generated) {
    token = given;
    if (!token_acceptable(token)) return fail("VELO_MCP_TOKEN must be 32 to 256 visible ASCII characters.");
  } else {
    token = random_hex(32);
    if (token.empty()) return fail("Could not draw a random access token (" + last_error_text() + ").");
  }

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("Could not create the listener: " + last_error_text());
  // As on the other platform, a port whose last connections are still in TIME_WAIT can be taken
  // again at once; a port another listener holds still fails to bind.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The text is built before ::close, which may change errno.
    std::string text = socket_failure("Could not listen on 127.0.0.1:", port, true);
    ::close(fd);
    return fail(std::move(text));
  }
  if (::listen(fd, SOMAXCONN) != 0) {
    std::string text = socket_failure("Could not listen on 127.0.0.1:", port, false);
    ::close(fd);
    return fail(std::move(text));
  }
  if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::string text = "Could not create the listener: " + last_error_text();
    ::close(fd);
    return fail(std::move(text));
  }
  // The descriptor becomes a member only once socket, bind, listen and pipe have succeeded,
  // because stop takes a non-negative listen_fd_ as something to take down.
  listen_fd_ = fd;
  {
    std::lock_guard lock(state_mutex_);
    token_ = token;
    // Cleared before the accept thread exists, so that wait blocks from here until stop or the
    // rollback below sets it again.
    stop_signalled_ = false;
    started_once_ = true;
  }
  port_ = port;
  running_ = true;
  // The std::thread constructor throws when no thread can be created. The rollback returns the
  // members to their stopped state, so a later stop returns at once and waiters are released; the
  // exception still reaches the caller.
  try {
    accept_thread_ = std::thread(&HttpServer::accept_loop, this);
  } catch (...) {
    running_ = false;
    port_ = 0;
    ::close(listen_fd_);
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
    listen_fd_ = wake_pipe_[0] = wake_pipe_[1] = -1;
    {
      std::lock_guard lock(state_mutex_);
      stop_signalled_ = true;
    }
    stopped_.notify_all();
    throw;
  }
  if (token_generated) *token_generated = generated;
  return true;
}

void HttpServer::stop() {
  std::lock_guard stop_lock(stop_mutex_);
  // Covers a server never started or already stopped, including the second of two simultaneous
  // callers, which gets the mutex after the first has finished.
  if (!running_.load() && listen_fd_ < 0) return;
  running_ = false;
  const char byte = 1;
  if (wake_pipe_[1] >= 0 && ::write(wake_pipe_[1], &byte, 1) < 0) {
    // The pipe is non-blocking and empty; a failed wake-up still ends the loop at its next poll.
  }
  // The accept thread goes first: once it has ended, no connection can be added behind the loop
  // below.
  if (accept_thread_.joinable()) accept_thread_.join();
  {
    std::lock_guard lock(connections_mutex_);
    // shutdown wakes a thread blocked in poll, recv or send but keeps the descriptor open. Closing
    // it here could let its number be reused while serve still works with it.
    for (const auto& connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
  }
  reap_connections(true);
  ::close(listen_fd_);
  listen_fd_ = -1;
  for (int& end : wake_pipe_) {
    if (end >= 0) ::close(end);
    end = -1;
  }
  port_ = 0;
  {
    std::lock_guard lock(sessions_mutex_);
    sessions_.clear();
  }
  {
    std::lock_guard lock(state_mutex_);
    stop_signalled_ = true;
  }
  stopped_.notify_all();
}

void HttpServer::wait() {
  std::unique_lock lock(state_mutex_);
  // The predicate absorbs spurious wake-ups and also a stop that finished before this call.
  stopped_.wait(lock, [this] { return stop_signalled_; });
}

// Joins and frees connections, either the finished ones or all. The joins happen under
// connections_mutex_, so serve and whatever it calls must never take that mutex.
void HttpServer::reap_connections(bool all) {
  std::lock_guard lock(connections_mutex_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    Connection& connection = **it;
    if (!all && !connection.done.load()) {
      ++it;
      continue;
    }
    // The join must come before close and erase, as serve uses both the descriptor and the
    // Connection until it returns.
    if (connection.thread.joinable()) connection.thread.join();
    ::close(connection.fd);
    it = connections_.erase(it);
  }
}

void HttpServer::accept_loop() {
  while (running_.load()) {
    // The second entry is the read end of the pipe that stop writes to; without it a poll with no
    // time limit would sleep until the next client came.
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[1].revents != 0) break;
    if (!(fds[0].revents & POLLIN)) break;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      // These errors concern one attempt or one client, not the listener, so the loop goes on.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors or memory for now: let the connections in progress end first.
        reap_connections(false);
        ::poll(nullptr, 0, 50);
        continue;
      }
      break;
    }
    if (peer.sin_family != AF_INET || (ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
      ::close(fd);
      continue;
    }
    // Finished connections are removed first so that they do not count towards the limit. The call
    // takes connections_mutex_ itself and must stay above the lock.
    reap_connections(false);
    std::lock_guard lock(connections_mutex_);
    // With 32 connections in the list, the 33rd client gets a 503 and is closed without a thread.
    if (static_cast<int>(connections_.size()) >= kMaxConnections) {
      send_all(fd, http_response(503, "Too many connections; try again.\n", kTextPlain, {}, true));
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
      continue;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    // The raw pointer stays good after the move below, which transfers ownership but leaves the
    // Connection where it is.
    Connection* raw = connection.get();
    try {
      connection->thread = std::thread(&HttpServer::serve, this, raw);
    } catch (...) {
      ::close(fd);
      continue;
    }
    connections_.push_back(std::move(connection));
  }
}

void HttpServer::serve(Connection* connection) {
  const int fd = connection->fd;
  // set_timeouts is for before start: no connection runs while it changes them.
  const Timeouts timeouts = timeouts_;
  std::string buffer;
  auto idle_from = Clock::now();
  auto first_byte = idle_from;
  for (;;) {
    bool end = false;
    // Answers every whole request already in the buffer before reading again, so requests sent
    // back to back are answered in order.
    for (;;) {
      HttpRequest request;
      std::size_t consumed = 0;
      if (!parse_request(buffer, &request, &consumed)) break;
      buffer.erase(0, consumed);
      bool close = false;
      const std::string response = route(request, &close);
      if (!send_all(fd, response) || close) {
        end = true;
        break;
      }
      // Both clocks restart, so bytes of a following request that are already here get a full
      // request_ms from now.
      idle_from = first_byte = Clock::now();
    }
    if (end || !running_.load()) break;
    // This much data without the end of a head is given up without a response. While a head is
    // still incomplete, this is what bounds the buffer.
    if (buffer.size() > kMaxRequestHead && buffer.find("\r\n\r\n") == std::string::npos) break;
    if (buffer.size() > kMaxRequestBody + kMaxRequestHead) break;
    // An empty buffer means waiting between requests, 30 s by default. Otherwise the whole request
    // has 10 s from its first byte, and later chunks do not extend that.
    const auto deadline = buffer.empty() ? idle_from + std::chrono::milliseconds(timeouts.idle_ms)
                                         : first_byte + std::chrono::milliseconds(timeouts.request_ms);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd pfd{fd, POLLIN, 0};
    // A deadline already passed gives a negative remainder, which poll would take as no time
    // limit; hence the 0.
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(0, left)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      if (!buffer.empty())
        send_all(fd, http_response(408, "The request did not arrive in time.\n", kTextPlain, {}, true));
      break;
    }
    char chunk[kReceiveChunk];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Tested before the append, so only the chunk that opens a request sets the clock.
    if (buffer.empty()) first_byte = Clock::now();
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  ::shutdown(fd, SHUT_RDWR);
  // Set last, because it tells reap_connections that joining this thread will not take long. The
  // descriptor is closed there, not here.
  connection->done = true;
}

bool HttpServer::session_known(const std::string& id) {
  std::lock_guard lock(sessions_mutex_);
  return std::find(sessions_.begin(), sessions_.end(), id) != sessions_.end();
}

std::string HttpServer::issue_session() {
  std::string id = random_hex(16);
  std::lock_guard lock(sessions_mutex_);
  // The 65th session pushes out the oldest one, whose client then gets a 404 and has to initialize
  // again.
  sessions_.push_back(id);
  while (sessions_.size() > kKeptSessions) sessions_.pop_front();
  return id;
}

std::string HttpServer::route(const HttpRequest& request, bool* close) {
  *close = request.body_too_large || request.chunked;
  // Reads *close at the moment of the call, so a branch that sets it must do so before building
  // its text.
  auto text = [&](int status, const char* body, const Headers& headers = {}) {
    return http_response(status, body, kTextPlain, headers, *close);
  };
  if (request.method.empty()) {
    *close = true;
    return text(400, "Bad request.\n");
  }
  const std::string* host = request.header("host");
  if (!host) {
    *close = true;
    return text(400, "Bad request: the Host header is missing.\n");
  }
  // Host, Origin and token are checked before path and session, so a caller without the token
  // learns nothing about either.
  if (!host_allowed(*host)) return text(403, "Forbidden: the Host is not this computer's loopback address.\n");
  if (const std::string* origin = request.header("origin"); origin && !origin_allowed(*origin))
    return text(403, "Forbidden: non-local Origin.\n");

  bool authorized = false;
  if (const std::string* authorization = request.header("authorization")) {
    // "bearer  abc " is split at the first blank; the scheme is compared in lower case and the
    // rest trimmed to "abc".
    const std::size_t blank = authorization->find(' ');
    if (blank != std::string::npos && velo::to_lower(authorization->substr(0, blank)) == "bearer")
      authorized = constant_time_equal(trim_http_space(authorization->substr(blank + 1)), token_);
  }
  if (!authorized)
    return text(401, "Unauthorized: send the access token as Authorization: Bearer <token>.\n",
                {{"WWW-Authenticate", "Bearer"}});

  if (request.path != "/mcp" && request.path != "/") return text(404, "Not found. The MCP endpoint is POST /mcp.\n");
  // The session header is optional: a request without one passes, but one that names a session
  // must name a session still kept.
  const std::string* session = request.header("mcp-session-id");
  if (session && !session_known(*session)) return text(404, "Unknown session. Send a new initialize request.\n");
  if (request.body_too_large) return text(413, "The request body is larger than 16 MiB.\n");
  if (request.method == "POST") {
    const std::string* content_type = request.header("content-type");
    if (!content_type || !json_content_type(*content_type))
      return text(415, "Unsupported media type: POST JSON-RPC messages as application/json.\n");
  }
  if (request.chunked) return text(501, "Transfer-Encoding is not supported; send a Content-Length.\n");

  if (request.method == "POST") {
    int status = 200;
    bool initialize = false;
    std::string body;
    {
      // The lock covers only the dispatcher call and is released before a session is issued. An
      // exception becomes a 500 here; leaving the connection's thread, it would terminate the
      // process.
      std::lock_guard lock(dispatch_mutex_);
      if (!dispatcher_) return http_response(400, kNoDispatcher, "application/json", {}, *close);
      try {
        body = dispatcher_(request.body, &status, &initialize);
      } catch (...) {
        return http_response(500, kInternalError, "application/json", {}, *close);
      }
    }
    Headers extra;
    if (initialize) extra.emplace_back("Mcp-Session-Id", issue_session());
    // A 202 carries neither body nor Content-Type, whatever text the dispatcher returned.
    if (status == 202) return http_response(202, "", nullptr, extra, *close);
    return http_response(status, body, "application/json", extra, *close);
  }
  if (request.method == "GET")
    return text(405, "GET (the SSE stream) is not supported; POST JSON-RPC messages to /mcp.\n",
                {{"Allow", "POST, DELETE"}});
  if (request.method == "DELETE") {
    if (session) {
      std::lock_guard lock(sessions_mutex_);
      // Searched again under the lock, since another connection may have removed the session after
      // session_known returned.
      const auto named = std::find(sessions_.begin(), sessions_.end(), *session);
      if (named != sessions_.end()) sessions_.erase(named);
    }
    return text(200, "Session ended.\n");
  }
  return text(405, "Method not allowed.\n", {{"Allow", "POST, DELETE"}});
}

HttpServer& http_server() {
  // Created on first use, with thread-safe initialisation by the language, and destroyed at normal
  // program exit, where the destructor calls stop.
  static HttpServer server;
  return server;
}

std::string http_token() { return http_server().token(); }

}  // namespace velomcp
