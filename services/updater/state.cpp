/*
 * Holds the state the updater's threads share and finds the folders they work in. updates_folder
 * only computes a path, while ensure_updates_folder also creates it and is what append_log goes
 * through before each line. Log lines are formatted first and then written under a lock of their
 * own. Failures come back as empty strings, and a failed log write is dropped, so logging never
 * stops an update.
 */
#include "services/updater/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "foundation/settings.h"

namespace veloupdate {

std::thread worker_thread;
std::atomic<bool> check_busy{false};
std::atomic<bool> staging_busy{false};
std::mutex updater_mutex;

namespace {

namespace fs = std::filesystem;

std::mutex log_mutex;

// Uses stat, so a link to a folder counts as a folder.
bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// user-dirs.dirs holds shell assignments such as XDG_DOWNLOAD_DIR="$HOME/Downloads"; only that
// form (a quoted absolute path or one under $HOME) is read, nothing is expanded or run.
std::string download_dir_from_user_dirs(const std::string& home) {
  std::string config;
  // A relative XDG_CONFIG_HOME is ignored in favour of .config under the home folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    config = xdg;
  else if (!home.empty())
    config = home + "/.config";
  if (config.empty()) return {};
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOWNLOAD_DIR=\"";
  while (std::getline(in, line)) {
    // The key must start the line, so commented or indented assignments are passed over. The first
    // match decides, even when its value is refused.
    if (line.compare(0, key.size(), key) != 0) continue;
    const size_t end = line.find('"', key.size());
    if (end == std::string::npos) return {};
    std::string value = line.substr(key.size(), end - key.size());
    if (value.compare(0, 6, "$HOME/") == 0) {
      if (home.empty()) return {};
      // Position 5 keeps the slash: "$HOME/Music" with home "/home/u" becomes "/home/u/Music".
      value = home + value.substr(5);
    }
    // Any other variable would need expanding, so a value that still holds a "$" is refused.
    if (value.empty() || value[0] != '/' || value.find('$') != std::string::npos) return {};
    return value;
  }
  return {};
}

}  // namespace

std::string updates_folder() {
  const fs::path data = user_data_folder();
  if (data.empty()) return {};
  return (data / "updates").string();
}

std::string ensure_updates_folder() {
  const std::string folder = updates_folder();
  if (folder.empty()) return {};
  if (!is_directory(folder)) {
    std::error_code ec;
    fs::create_directories(fs::path(folder).parent_path(), ec);
    // The last folder is made by mkdir so that it has mode 0700 from the start. EEXIST is accepted
    // because another thread may have made it since the test; the check below decides whether it
    // really is a folder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  }
  return is_directory(folder) ? folder : std::string();
}

std::string module_path() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no terminating zero and cuts silently, so a result that fills the buffer may be
  // incomplete and counts as a failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

std::string parent_folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string downloads_folder() {
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h == '/') home = h;
  const std::string configured = download_dir_from_user_dirs(home);
  // A configured folder that does not exist ends the search; Downloads under the home folder is
  // tried only when nothing usable is configured.
  if (!configured.empty()) return is_directory(configured) ? configured : std::string();
  if (!home.empty() && is_directory(home + "/Downloads")) return home + "/Downloads";
  return {};
}

std::string format_log_line(long long unix_seconds, const std::string& line) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  ::localtime_r(&t, &local);
  char stamp[32];
  const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string out(stamp, n);
  out += "  ";
  // Each break character becomes one space, so "a\r\nb" is logged with two spaces between the
  // letters.
  for (const char c : line) out += (c == '\r' || c == '\n') ? ' ' : c;
  out += "\r\n";
  return out;
}

void append_log(const std::string& file_name, const std::string& line) {
  const std::string folder = ensure_updates_folder();
  if (folder.empty()) return;
  const std::string text = format_log_line(static_cast<long long>(std::time(nullptr)), line);
  // One write per line on a file opened for appending: lines from the check, the staging worker
  // and the user-interface thread never interleave.
  std::lock_guard<std::mutex> lock(log_mutex);
  // O_NOFOLLOW makes the open fail when the log's name is a link, and the line is then lost rather
  // than written elsewhere.
  const int fd =
      ::open((folder + "/" + file_name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, text.data(), text.size());
  (void)written;
  ::close(fd);
}

void log_update(const std::string& line) { append_log("updater.log", line); }

}  // namespace veloupdate
