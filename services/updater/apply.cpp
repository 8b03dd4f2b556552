#include "services/updater/apply.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "services/updater/limits.h"
#include "services/updater/manifest.h"
#include "services/updater/state.h"
#include "services/updater/ui.h"

extern char** environ;

namespace veloupdate {

namespace {

namespace fs = std::filesystem;

std::string system_message(int error) { return std::system_category().message(error); }

// Errors a later attempt may not meet again: the file is busy or the call was interrupted.
bool may_pass(int error) { return error == EBUSY || error == ETXTBSY || error == EAGAIN || error == EINTR; }

void pause_between_attempts() { std::this_thread::sleep_for(std::chrono::milliseconds(limits::kRetrySleepMs)); }

// Renames, trying again while the failure may pass. 0 or the last errno.
int rename_with_retry(const std::string& from, const std::string& to) {
  for (int attempt = 1;; ++attempt) {
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    const int error = errno;
    if (!may_pass(error) || attempt >= limits::kRetryAttempts) return error;
    pause_between_attempts();
  }
}

// 0 when copied, else the errno of the failing call.
int copy_once(const std::string& source, const std::string& destination) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno ? errno : EINVAL;
    ::close(in);
    return error;
  }
  const mode_t mode = st.st_mode & 0777;
  const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  int error = ::fchmod(out, mode) == 0 ? 0 : errno;
  char buffer[1 << 16];
  while (error == 0) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) error = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n && error == 0;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w <= 0)
        error = w < 0 ? errno : EIO;
      else
        done += w;
    }
  }
  // The old file is gone once the set-aside copies are removed: the new one must be on disk.
  if (error == 0 && ::fsync(out) != 0) error = errno;
  if (::close(out) != 0 && error == 0) error = errno;
  ::close(in);
  return error;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int pidfd_open_call(std::uint32_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

// Whether the process that holds `pid` has ended, waiting at most `wait_ms`. `opened` is its
// pidfd, or -1 where the kernel has none (the process is then polled).
bool wait_for_exit(int pidfd, std::uint32_t pid, int wait_ms) {
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    do {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    } while (r < 0 && errno == EINTR);
    return r > 0;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace

bool parse_apply_update_args(int argc, const char* const* argv, ApplyArgs* out) {
  if (!argv || !out) return false;
  int at = -1;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && std::strcmp(argv[i], "--apply-update") == 0) {
      at = i;
      break;
    }
  }
  if (at < 0 || argc - at - 1 < 3) return false;
  ApplyArgs a;
  a.staging = argv[at + 1] ? argv[at + 1] : "";
  a.app_dir = argv[at + 3] ? argv[at + 3] : "";
  if (at + 4 < argc && argv[at + 4]) a.document = argv[at + 4];
  // The process id as strtoul reads it into 32 bits: white space and a sign skipped, digits up to
  // the first other byte, none giving 0, too many giving the largest value.
  const char* p = argv[at + 2] ? argv[at + 2] : "";
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::uint64_t value = 0;
  bool overflow = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      value = 0xFFFFFFFFu;
    }
  }
  a.pid =
      overflow ? 0xFFFFFFFFu : static_cast<std::uint32_t>(negative ? (0x100000000ull - value) & 0xFFFFFFFFu : value);
  if (a.staging.empty() || a.app_dir.empty()) return false;
  *out = std::move(a);
  return true;
}

bool handle_command_line(int argc, const char* const* argv, int* exit_code) {
  ApplyArgs args;
  if (!parse_apply_update_args(argc, argv, &args)) return false;
  const int code = run_apply_update(args);
  if (exit_code) *exit_code = code;
  return true;
}

bool check_apply_request(const ApplyArgs& args, const std::string& updates, std::string* reason) {
  const auto refuse = [&](const std::string& why) {
    if (reason) *reason = why;
    return false;
  };
  std::error_code ec;
  fs::path staging = fs::path(args.staging).lexically_normal();
  if (!staging.has_filename()) staging = staging.parent_path();
  const std::string name = staging.filename().string();
  const fs::path real_updates = updates.empty() ? fs::path() : fs::canonical(updates, ec);
  if (!staging.is_absolute() || name.size() <= 8 || name.compare(0, 8, "staging-") != 0 || updates.empty() || ec ||
      fs::canonical(staging.parent_path(), ec) != real_updates || ec)
    return refuse("the staging folder is not in the updates folder");
  struct stat st {};
  if (::lstat(staging.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return refuse("the staging folder is not in the updates folder");
  const std::string program = (fs::path(args.app_dir) / kProgramName).string();
  if (!fs::path(args.app_dir).is_absolute() || ::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return refuse("the installation folder holds no velomark program");
  Manifest manifest;
  std::string why;
  if (!read_manifest(staging.string(), &manifest, &why) || !staged_files_match(staging.string(), manifest, &why))
    return refuse(why);
  if (reason) reason->clear();
  return true;
}

int run_apply_update(const ApplyArgs& args, const ApplyEnvironment& environment) {
  const std::string updates = updates_folder();
  const auto log = [](const std::string& line) { log_apply_line(line); };
  const auto alert = [&](const std::string& text) {
    const std::string title = ui_text("Velomark Update");
    if (environment.alert)
      environment.alert(title, text);
    else
      show_alert(0, title, text);
  };
  const auto relaunch = [&]() {
    if (environment.relaunch)
      environment.relaunch(args.app_dir, args.document);
    else
      relaunch_app(args.app_dir, args.document);
  };

  std::string header =
      "apply-update: staging=" + args.staging + " pid=" + std::to_string(args.pid) + " appdir=" + args.app_dir;
  if (!args.document.empty()) header += " doc=" + args.document;
  log(header);

  const auto refuse = [&](const std::string& why) {
    log("refused: " + why);
    alert(ui_text("The update was not installed: ") + why);
    return 1;
  };
  std::string reason;
  if (!check_apply_request(args, updates, &reason)) return refuse(reason);

  if (args.pid != 0) {
    // No such process: it has ended already. Without a pidfd for another reason (an older
    // kernel) the process is polled instead.
    const int pidfd = pidfd_open_call(args.pid);
    if (pidfd >= 0 || errno != ESRCH) {
      // The process must be the installed program: any other would be waited for in vain, or
      // let a stranger's process time the copy.
      const std::string exe = "/proc/" + std::to_string(args.pid) + "/exe";
      const std::string program = (fs::path(args.app_dir) / kProgramName).string();
      struct stat running {
      }, installed{};
      const bool known = ::stat(exe.c_str(), &running) == 0 && ::stat(program.c_str(), &installed) == 0;
      const bool ended = !known && wait_for_exit(pidfd, args.pid, 0);
      if (!ended && (!known || !same_file(running, installed))) {
        if (pidfd >= 0) ::close(pidfd);
        return refuse("process " + std::to_string(args.pid) + " is not the installed velomark");
      }
      const bool exited = ended || wait_for_exit(pidfd, args.pid, environment.wait_ms);
      if (pidfd >= 0) ::close(pidfd);
      if (!exited) {
        log("the app did not exit within 60 s: giving up");
        alert(ui_text(
            "Velomark is still running, so the update was not installed. Quit Velomark and check for updates again."));
        return 1;
      }
    }
  }

  ApplyOptions options;
  options.log = log;
  std::string error;
  if (!apply_staged_update(args.staging, args.app_dir, options, &error)) {
    alert(ui_text("The update could not be installed: ") + error +
          ui_text("\n\nThe previous version has been restored."));
    relaunch();
    return 1;
  }
  std::error_code ec;
  fs::remove_all(args.staging, ec);
  fs::path staging = fs::path(args.staging).lexically_normal();
  if (!staging.has_filename()) staging = staging.parent_path();
  const std::string name = staging.filename().string();
  if (name.compare(0, 8, "staging-") == 0)
    fs::remove(staging.parent_path() / ("update-" + name.substr(8) + ".zip"), ec);
  log("installed; relaunching " + (fs::path(args.app_dir) / kProgramName).string());
  relaunch();
  return 0;
}

bool apply_staged_update(const std::string& staging, const std::string& app_dir, const ApplyOptions& options,
                         std::string* error) {
  const auto log = [&](const std::string& line) {
    if (options.log) options.log(line);
  };
  const auto copy = [&](const std::string& from, const std::string& to, std::string* why) {
    return options.copy_file ? options.copy_file(from, to, why) : copy_file_with_retry(from, to, why);
  };
  std::vector<std::string> files = list_staged_files(staging);
  std::erase(files, std::string(kManifestName));
  if (files.empty()) {
    if (error) *error = "the staging folder is empty";
    return false;
  }
  std::vector<std::string> set_aside, copied;
  std::string failure;
  for (const std::string& path : files) {
    const std::string source = (fs::path(staging) / path).string();
    const std::string destination = (fs::path(app_dir) / path).string();
    const std::string bak = destination + ".bak";
    std::error_code ec;
    fs::create_directories(fs::path(destination).parent_path(), ec);
    // Whatever stands at the name, a dangling link included, is set aside.
    struct stat st {};
    if (::lstat(destination.c_str(), &st) == 0) {
      ::unlink(bak.c_str());
      const int e = rename_with_retry(destination, bak);
      if (e != 0) {
        failure = "could not set aside " + path + ": " + system_message(e);
        break;
      }
      set_aside.push_back(destination);
    } else if (errno != ENOENT) {
      failure = "could not set aside " + path + ": " + system_message(errno);
      break;
    }
    std::string why;
    if (!copy(source, destination, &why)) {
      failure = "could not copy " + path + (why.empty() ? "" : ": " + why);
      break;
    }
    copied.push_back(destination);
    log("replaced " + path);
  }
  if (failure.empty()) {
    for (const std::string& d : set_aside) ::unlink((d + ".bak").c_str());
    log("done: " + std::to_string(files.size()) + " files");
    if (error) error->clear();
    return true;
  }
  log("FAILED: " + failure + " \xE2\x80\x94 restoring the previous version");
  for (const std::string& d : copied) ::unlink(d.c_str());
  for (const std::string& d : set_aside) {
    ::unlink(d.c_str());
    rename_with_retry(d + ".bak", d);
  }
  if (error) *error = failure;
  return false;
}

bool copy_file_with_retry(const std::string& source, const std::string& destination, std::string* error) {
  for (int attempt = 1;; ++attempt) {
    const int e = copy_once(source, destination);
    if (e == 0) return true;
    if (!may_pass(e) || attempt >= limits::kRetryAttempts) {
      if (error) *error = system_message(e);
      return false;
    }
    pause_between_attempts();
  }
}

void relaunch_app(const std::string& app_dir, const std::string& document) {
  const std::string program = (fs::path(app_dir) / kProgramName).string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  // Only an absolute path goes on: anything else could be read as a switch or name a file the
  // user never opened.
  if (!document.empty() && document[0] == '/') argv.push_back(const_cast<char*>(document.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, app_dir.c_str());
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  pid_t child = 0;
  posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

void log_apply_line(const std::string& line) { append_log("apply.log", line); }

}  // namespace veloupdate
