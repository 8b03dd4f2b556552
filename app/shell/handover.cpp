// Single-instance hand-over over an AF_UNIX socket beside a lock file.
#include "app/shell/handover.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/shell/settings.h"
#include "app/shell/shell.h"
#include "foundation/log.h"
#include "foundation/threads.h"

namespace {

// At startup one process takes the lock and listens, while a later one finds the lock taken and
// sends its paths over the socket. The listener runs a thread that accepts one client at a time,
// checks its user and payload, posts the paths to the main thread and answers only after they were
// delivered there. The lock decides who may replace or remove the socket, so it is taken before
// the listener starts and let go after it stops. A failure on the sending side yields false, and
// the launch carries on as an editor of its own.
constexpr char kTag[] = "VELO";

// The zeroed address and the strict size test keep a terminating NUL after the path: with a
// sun_path of 108 bytes, 107 fit and 108 are refused.
bool make_address(const std::string& folder, sockaddr_un* addr) {
  const std::string path = folder + "/instance";
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

bool write_all_fd(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has
    // gone into an error return; without it, SIGPIPE could end the process.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

// Waits for the fd to be readable; false on time-out or error.
bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  // The end time is fixed once, so a poll restarted after a signal waits only for what is left.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) return false;
    const int r = ::poll(&p, 1, left);
    // A hang-up or error also counts as readable; the recv that follows tells which it was.
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

// The flock lasts as long as this descriptor stays open, so it is kept until
// shutdown_single_instance.
int g_lock_fd = -1;
std::unique_ptr<InstanceListener> g_listener;

}  // namespace

// Held by shared_ptr in both the listener object and its thread, so it lives until the last of
// them lets go.
struct InstanceListener::State {
  std::string folder;
  std::function<void(const std::vector<std::string>&)> deliver;
  int fd = -1;
  int wake[2] = {-1, -1};
  std::thread thread;
  std::atomic<int> refused{0};
  std::atomic<bool> stopping{false};

  void serve(int client);
  void run();
};

void InstanceListener::State::serve(int client) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
    ++refused;
    return;
  }
  // Read to the end of the sender's writing side, within the bound and the answer's time.
  std::string payload;
  char buffer[8192];
  // One time limit covers the whole payload, not each read, so a sender that trickles bytes cannot
  // hold up the thread for longer.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(velo::limits::kHandoverAnswerMs);
  for (;;) {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0 || !wait_readable(client, left)) {
      ++refused;
      return;
    }
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ++refused;
      return;
    }
    if (n == 0) break;
    payload.append(buffer, std::size_t(n));
    if (payload.size() >= velo::limits::kHandoverMaxBytes) {
      ++refused;
      return;
    }
  }
  std::vector<std::string> paths;
  if (!parse_handover_payload(payload, &paths)) {
    ++refused;
    return;
  }
  // The answer goes once the user-interface thread took the paths.
  auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto taken = std::make_shared<bool>(false);
  veloui::post_to_main_thread([deliver = deliver, paths, done, taken] {
    if (deliver) deliver(paths);
    std::lock_guard<std::mutex> lock(done->first);
    *taken = true;
    done->second.notify_all();
  });
  std::unique_lock<std::mutex> lock(done->first);
  if (done->second.wait_for(lock, std::chrono::milliseconds(velo::limits::kHandoverAnswerMs), [&] { return *taken; }))
    write_all_fd(client, "1", 1);
}

void InstanceListener::State::run() {
  for (;;) {
    // The second entry is the read end of the wake pipe; without it, stop() could not end a poll
    // that has no time-out.
    pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    const int r = ::poll(p, 2, -1);
    if (stopping.load()) return;
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    serve(client);
    ::close(client);
  }
}

InstanceListener::InstanceListener(std::string folder, std::function<void(const std::vector<std::string>&)> deliver)
    : state_(std::make_shared<State>()) {
  state_->folder = std::move(folder);
  state_->deliver = std::move(deliver);
  sockaddr_un addr{};
  // This and the other early returns leave state_->fd at -1, so listening() is false and stop()
  // does nothing.
  if (!make_address(state_->folder, &addr)) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // The lock holder owns the name: a socket left by an editor that ended without cleaning up
  // goes.
  ::unlink(addr.sun_path);
  // The pipe is made last, so on a failure only the socket is left to close.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
      ::pipe2(state_->wake, O_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  ::chmod(addr.sun_path, 0600);
  // Set before the thread starts, since run() polls it.
  state_->fd = fd;
  state_->thread = std::thread([s = state_] {
    velo::name_this_thread("velo-handover");
    s->run();
  });
}

InstanceListener::~InstanceListener() { stop(); }

bool InstanceListener::listening() const { return state_->fd >= 0 && !state_->stopping.load(); }

int InstanceListener::refused() const { return state_->refused.load(); }

// May be called again: the first call sets fd to -1. The thread is joined before the descriptors
// are closed, or it could poll numbers already reused. A client being served is finished first, so
// the join can take as long as its time limits.
void InstanceListener::stop() {
  State& s = *state_;
  if (s.fd < 0) return;
  s.stopping = true;
  if (s.wake[1] >= 0) (void)!::write(s.wake[1], "x", 1);
  if (s.thread.joinable()) s.thread.join();
  sockaddr_un addr{};
  if (make_address(s.folder, &addr)) ::unlink(addr.sun_path);
  ::close(s.fd);
  s.fd = -1;
  for (int& w : s.wake)
    if (w >= 0) {
      ::close(w);
      w = -1;
    }
}

bool single_instance_rule_applies() {
  if (get_env("XDG_RUNTIME_DIR").empty()) return false;
  // Tested before the opt-out, so with both variables set the rule applies. An empty value counts
  // as not set.
  if (!get_env("VELO_SINGLE_INSTANCE").empty()) return true;
  if (!get_env("VELO_NO_SINGLE_INSTANCE").empty()) return false;
  return !environment_has_velo_variable();
}

std::string instance_folder() {
  const std::string runtime = get_env("XDG_RUNTIME_DIR");
  if (runtime.empty() || runtime[0] != '/') return {};
  const std::string folder = runtime + "/velomark";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // mkdir also accepts a name that already exists, whatever it is, so the entry is examined here;
  // lstat does not follow a link, which therefore fails the folder test.
  struct stat st {};
  // A real folder of this user that nobody else may enter.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
  // Mode 0755 leaves 0055 under the mask and is narrowed to 0700; if that fails, the folder is not
  // used.
  if ((st.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return {};
  return folder;
}

// Nothing parts the tag from the first path: "/a" and "/b" give "VELO/a", a line feed and "/b". No
// paths give the tag alone, which parses as a valid, empty list.
std::string build_handover_payload(const std::vector<std::string>& paths) {
  std::string payload = kTag;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i) payload += '\n';
    payload += paths[i];
  }
  return payload;
}

bool parse_handover_payload(const std::string& payload, std::vector<std::string>* paths) {
  paths->clear();
  if (payload.size() >= velo::limits::kHandoverMaxBytes || payload.compare(0, 4, kTag) != 0) return false;
  std::size_t at = 4;
  // An end of line found at the payload's size sets at to size + 1, which ends the loop. For the
  // bare tag, at and size are both 4, so one empty line is read and dropped.
  while (at <= payload.size()) {
    std::size_t end = payload.find('\n', at);
    if (end == std::string::npos) end = payload.size();
    std::string line = payload.substr(at, end - at);
    // Trailing NULs and empty lines open nothing.
    while (!line.empty() && line.back() == '\0') line.pop_back();
    if (!line.empty() && line.find('\0') == std::string::npos) paths->push_back(std::move(line));
    at = end + 1;
  }
  return true;
}

bool send_handover(const std::string& folder, const std::vector<std::string>& paths, int timeout_ms) {
  sockaddr_un addr{};
  if (!make_address(folder, &addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  const std::string payload = build_handover_payload(paths);
  // Shutting the writing side is what ends the reader's loop in serve(); without it both sides
  // would wait until time ran out.
  ok = ok && write_all_fd(fd, payload.data(), payload.size()) && ::shutdown(fd, SHUT_WR) == 0;
  char answer = 0;
  // An editor that refuses closes without a byte, so recv returns 0 and the result is false.
  ok = ok && wait_readable(fd, timeout_ms) && ::recv(fd, &answer, 1, 0) == 1 && answer == '1';
  ::close(fd);
  return ok;
}

void open_handed_over_paths(const std::vector<std::string>& paths) {
  bool opened = false;
  for (const std::string& p : paths)
    if (!p.empty()) {
      do_open_path(p);
      opened = true;
    }
  if (!opened && velowinui::active_window_id() != velowinui::kNoWindow) velowinui::focus_window(velowinui::active_window_id());
}

bool forward_to_running_instance(const std::vector<std::string>& absolute_paths) {
  if (!single_instance_rule_applies()) return false;
  const std::string folder = instance_folder();
  if (folder.empty()) return false;
  const std::string lock_path = folder + "/instance.lock";
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // LOCK_NB makes a held lock fail at once instead of waiting for the other editor to end.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    g_lock_fd = fd;
    g_listener = std::make_unique<InstanceListener>(folder, [](const std::vector<std::string>& paths) {
      open_handed_over_paths(paths);
    });
    // False means "go on starting" here as well: this process is now the one that others hand over
    // to.
    return false;
  }
  ::close(fd);
  // Another editor holds the lock: hand over, or run as an editor of its own when it does not
  // answer.
  return send_handover(folder, absolute_paths, velo::limits::kHandoverAnswerMs);
}

void shutdown_single_instance() {
  // The listener goes first because stop() removes the socket file. Were the lock freed before
  // that, a new editor could bind its own socket and have it deleted.
  if (g_listener) {
    g_listener->stop();
    g_listener.reset();
  }
  if (g_lock_fd >= 0) {
    ::flock(g_lock_fd, LOCK_UN);
    ::close(g_lock_fd);
    g_lock_fd = -1;
  }
}
