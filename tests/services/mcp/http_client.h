// A raw HTTP/1.1 client for the transport tests: requests go out byte for byte as written.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace mcptest {

// A port nobody listens on right now.
inline int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

inline int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool send_text(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// One response (head and Content-Length body), or what arrived before the peer closed or
// `timeout_ms` passed. *closed tells whether the peer closed.
inline std::string read_response(int fd, int timeout_ms = 60000, bool* closed = nullptr) {
  std::string in;
  if (closed) *closed = false;
  for (;;) {
    const std::size_t head_end = in.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      std::size_t length = 0;
      const std::size_t at = in.find("Content-Length: ");
      if (at != std::string::npos && at < head_end) length = std::stoul(in.substr(at + 16));
      if (in.size() >= head_end + 4 + length) return in.substr(0, head_end + 4 + length);
    }
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, timeout_ms) <= 0) return in;
    char chunk[65536];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) {
      if (closed) *closed = true;
      return in;
    }
    in.append(chunk, static_cast<std::size_t>(got));
  }
}

// True when the peer closes the connection within `timeout_ms` (after any bytes it still sends).
inline bool closes_within(int fd, int timeout_ms) {
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, timeout_ms) <= 0) return false;
    char chunk[4096];
    if (::recv(fd, chunk, sizeof chunk, 0) <= 0) return true;
  }
}

inline int status_of(const std::string& response) {
  return response.size() > 12 && response.compare(0, 9, "HTTP/1.1 ") == 0 ? std::stoi(response.substr(9, 3)) : 0;
}

// The value of the first header of that exact name, or "(none)".
inline std::string header_of(const std::string& response, const std::string& name) {
  const std::size_t at = response.find("\r\n" + name + ": ");
  if (at == std::string::npos || at > response.find("\r\n\r\n")) return "(none)";
  const std::size_t begin = at + 4 + name.size();
  return response.substr(begin, response.find("\r\n", begin) - begin);
}

inline std::string body_of(const std::string& response) {
  const std::size_t at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

// One request on a fresh connection; with `closed`, waits for the peer to close (a minute at
// most, which only turns a hang into a failure: a server that keeps the connection must have
// idle time-outs longer than that).
inline std::string exchange(int port, const std::string& request, bool* closed = nullptr) {
  const int fd = connect_to(port);
  if (fd < 0) return {};
  send_text(fd, request);
  std::string response = read_response(fd, 60000, nullptr);
  if (closed) *closed = closes_within(fd, 60000);
  ::close(fd);
  return response;
}

}  // namespace mcptest
