#include "services/mcp/stdio_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

#include "services/mcp/http_server.h"
#include "services/mcp/signal_pipe.h"
#include "services/mcp/startup.h"
#include "services/mcp/tool_catalog.h"
#include "services/mcp/tool_runner.h"

namespace velomcp {

namespace {

bool fd_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Bit n set: standard descriptor n was closed at the hold.
int closed_at_start = 0;

}  // namespace

void hold_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fd_open(fd)) continue;
    closed_at_start |= 1 << fd;
    // Opened without close-on-exec: it stands for the standard descriptor in children as well.
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

int take_protocol_output() {
  if ((closed_at_start & 3) != 0 || !fd_open(STDIN_FILENO) || !fd_open(STDOUT_FILENO)) return -1;
  std::fflush(stdout);
  std::cout.flush();
  const int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (out < 0) return STDOUT_FILENO;
  if (fd_open(STDERR_FILENO)) {
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
  } else {
    // Without standard error, stray prints go nowhere rather than into the protocol.
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
      ::dup2(null_fd, STDOUT_FILENO);
      ::close(null_fd);
    }
  }
  return out;
}

int run_stdio() {
  const int out = take_protocol_output();
  if (out < 0) return kExitNoStdio;
  const int log_fd = fd_open(STDERR_FILENO) ? STDERR_FILENO : -1;
  ::signal(SIGPIPE, SIG_IGN);

  {
    // Handled before the ready line, so a client that signals once it reads it ends the run as
    // at end of input.
    SignalPipe stop_signals({SIGINT, SIGTERM});
    const ToolCatalog* catalog = load_catalog(log_fd, "stdio");
    ToolRunner runner;
    const McpServer server(catalog, server_version(), make_hooks(&runner));
    std::string pending;
    bool skipping = false;  // inside a line too long to keep
    bool write_failed = false;
    auto answer = [&](const std::string& line) {
      const std::string reply = server.handle_line(line);
      if (!reply.empty() && !write_all(out, reply + "\n")) write_failed = true;
    };
    std::string chunk(kStdioReadBytes, '\0');
    while (!write_failed) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stop_signals.fd(), POLLIN, 0}};
      const int ready = ::poll(fds, stop_signals.fd() >= 0 ? 2 : 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (stop_signals.fd() >= 0 && fds[1].revents != 0)) break;
      const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) break;
      pending.append(chunk.data(), static_cast<std::size_t>(got));
      std::size_t line_end;
      while (!write_failed && (line_end = pending.find('\n')) != std::string::npos) {
        // Blanks and tabs at the start, those and carriage returns at the end, as in HTTP headers.
        const std::string line = trim_http_space(pending.substr(0, line_end));
        pending.erase(0, line_end + 1);
        if (skipping) {
          skipping = false;
          continue;
        }
        if (!line.empty()) answer(line);
      }
      // A line longer than any request this server takes is dropped, answered with a parse error.
      if (pending.size() > kMaxRequestBody) {
        if (!skipping) answer("");
        skipping = true;
        pending.clear();
      }
    }
    if (!write_failed && !skipping && !pending.empty()) answer(pending);
  }
  if (out != STDOUT_FILENO) ::close(out);
  return kExitOk;
}

}  // namespace velomcp
