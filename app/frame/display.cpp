/*
 * Tells whether an X display name leads to a server that accepts a connection, without speaking
 * the X protocol to it. display_reachable splits the name and picks the kind of socket;
 * unix_socket_answers and tcp_answers build the address, leave the waiting to connect_within and
 * close the socket whatever it says. The functions share no state, and a failure comes back as
 * false.
 */
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>

#include "app/frame/internal.h"

namespace velowinui::detail {

namespace {

bool connect_within(int fd, const sockaddr* addr, socklen_t len) {
  const int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd, addr, len) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd p{fd, POLLOUT, 0};
  if (poll(&p, 1, 1000) != 1) return false;
  // A socket that turns writable may also have been refused, so SO_ERROR has the last word. The
  // wait of one second holds per address.
  int error = 0;
  socklen_t size = sizeof error;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool unix_socket_answers(const std::string& path, bool abstract) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path + offset, path.data(), path.size());
  // An abstract name counts its leading zero byte and a path its closing one, so the 17 characters
  // of /tmp/.X11-unix/X0 make 18 either way.
  const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = connect_within(fd, reinterpret_cast<const sockaddr*>(&addr), len);
  ::close(fd);
  return ok;
}

bool tcp_answers(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return false;
  bool ok = false;
  for (addrinfo* a = list; a && !ok; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    ok = connect_within(fd, a->ai_addr, a->ai_addrlen);
    ::close(fd);
  }
  freeaddrinfo(list);
  return ok;
}

}  // namespace

bool display_reachable(const std::string& display) {
  if (display.empty()) return false;
  // A socket path given whole (as some launchers do).
  if (display[0] == '/') return unix_socket_answers(display.substr(0, display.rfind(':')), false);
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  int number = -1;
  const char* first = display.data() + colon + 1;
  const char* last = display.data() + display.size();
  const auto r = std::from_chars(first, last, number);
  // The highest number allowed is 59535, which gives port 65535.
  if (r.ec != std::errc() || r.ptr == first || number < 0 || number > 65535 - 6000) return false;
  // A screen suffix may follow: ":1.0" is display 1, while ":1x" is refused.
  if (r.ptr != last && *r.ptr != '.') return false;
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    return unix_socket_answers(path, true) || unix_socket_answers(path, false);
  }
  return tcp_answers(host, 6000 + number);
}

}  // namespace velowinui::detail
