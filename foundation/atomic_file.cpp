#include "foundation/atomic_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "foundation/translations.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace velo {
namespace {

// Symbolic links followed before giving up (the limit the kernel uses).
constexpr int kMaxLinkHops = 40;

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

fs::path folder_of(const fs::path& p) { return p.parent_path().empty() ? fs::path(".") : p.parent_path(); }

void fsync_folder(const fs::path& folder) {
  Fd d(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd >= 0) ::fsync(d.fd);
}

// The process umask, read without changing it (umask() would, for every thread).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 022;
}

std::string reason(const fs::path& path, int err) { return "cannot write " + path.string() + ": " + std::strerror(err); }

// The marker between the target's name and the writer's process number, and the room the
// number, the dash and mkostemp's six letters take at most.
constexpr char kTempMarker[] = ".velo-save-";
constexpr std::size_t kPidRoom = 10, kRandomRoom = 7;
// Entries of a folder looked at for leftovers: a save never reads a huge folder to its end.
constexpr int kMaxLeftoverScan = 1 << 20;

// The start of every temporary name of a target: a dot, its name cut at the start of a UTF-8
// character so that the longest number still fits NAME_MAX, then the marker.
std::string temp_prefix(const fs::path& folder, const std::string& name) {
  long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (name_max <= 0 || name_max > 4096) name_max = 255;
  const std::size_t fixed = 1 + sizeof kTempMarker - 1 + kPidRoom + kRandomRoom;
  std::size_t room = std::size_t(name_max) > fixed ? std::size_t(name_max) - fixed : 0;
  if (room < name.size()) {
    while (room > 0 && (static_cast<unsigned char>(name[room]) & 0xC0) == 0x80) --room;
  } else {
    room = name.size();
  }
  return "." + name.substr(0, room) + kTempMarker;
}

// The process number of a temporary name of this prefix ("<prefix><pid>-XXXXXX"), or 0.
pid_t temp_owner(const std::string& entry, const std::string& prefix) {
  if (entry.size() < prefix.size() + 1 + kRandomRoom || entry.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::size_t dash = entry.size() - kRandomRoom;
  if (entry[dash] != '-' || dash - prefix.size() > kPidRoom) return 0;
  for (std::size_t i = dash + 1; i < entry.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return 0;
  long long pid = 0;
  for (std::size_t i = prefix.size(); i < dash; ++i) {
    if (entry[i] < '0' || entry[i] > '9') return 0;
    pid = pid * 10 + (entry[i] - '0');
  }
  return pid > 0 && pid <= 0x7fffffff ? pid_t(pid) : 0;
}

// Removes the files that saves of this target left when they were killed: their process is gone
// and nobody holds their lock. Another process's live save keeps its file, as does one whose
// number is meaningless here (another machine's), which holds its lock.
void remove_dead_leftovers(const fs::path& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  int seen = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (++seen > kMaxLeftoverScan) break;
    const std::string entry = e->d_name;
    const pid_t pid = temp_owner(entry, prefix);
    if (pid == 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    Fd f(::openat(dir_fd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    struct flock held {};
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    if (::fcntl(f.fd, F_OFD_GETLK, &held) != 0 || held.l_type != F_UNLCK) continue;
    ::unlinkat(dir_fd, entry.c_str(), 0);
  }
  ::closedir(dir);
}

// replace_file, telling through *made whether the new file came to exist and through *written
// (when given) the new file's status once renamed (the rename sets its change time). `owner`,
// when given, is the owner and group the new file takes where this process may give them.
bool replace_file_noting(const fs::path& target, const std::string& bytes, mode_t mode, bool no_replace,
                         bool* exists, bool* made, struct stat* written = nullptr,
                         const struct stat* owner = nullptr) {
  *made = false;
  // A device, pipe, socket or folder is never renamed over: a path such as /dev/null given for a
  // dump would otherwise lose the device node for every process (root may replace it).
  struct stat there {};
  if (::lstat(target.c_str(), &there) == 0 && !S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode)) {
    errno = S_ISDIR(there.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  const fs::path folder = folder_of(target);
  const std::string prefix = temp_prefix(folder, target.filename().string());
  remove_dead_leftovers(folder, prefix);
  std::string tmpl = (folder / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  *made = true;
  Fd f(fd);
  // Held until the file is closed: a later save sees this one still runs, wherever it runs.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &lock);
  bool ok = write_all(fd, bytes.data(), bytes.size());
  if (ok && owner && (owner->st_uid != ::geteuid() || owner->st_gid != ::getegid())) {
    // Best effort: an ordinary user gives no file away, and may give it only a group of theirs.
    if (::fchown(fd, owner->st_uid, owner->st_gid) != 0 && ::fchown(fd, uid_t(-1), owner->st_gid) != 0) {
      // The file then belongs to the one who saved it, in their group.
    }
  }
  // The mode after the owner: a change of owner clears the set-user and set-group bits.
  ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  int err = errno;
  if (ok) {
    if (no_replace) {
      ok = ::link(tmpl.c_str(), target.c_str()) == 0;
      err = errno;
      if (!ok && err == EEXIST && exists) *exists = true;
      ::unlink(tmpl.c_str());
    } else {
      ok = ::rename(tmpl.c_str(), target.c_str()) == 0;
      err = errno;
    }
  }
  if (!ok) {
    ::unlink(tmpl.c_str());
    errno = err;
    return false;
  }
  if (written && ::fstat(fd, written) != 0) *written = {};
  fsync_folder(folder);
  return true;
}

// `path` followed through its symbolic links to the name they end at (which may not exist):
// 0, or the errno of the failure.
int follow_links(const fs::path& path, fs::path* target) {
  *target = path;
  for (int hop = 0;; ++hop) {
    struct stat link{};
    if (::lstat(target->c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return 0;
    if (hop == kMaxLinkHops) return ELOOP;
    std::error_code ec;
    const fs::path next = fs::read_symlink(*target, ec);
    if (ec) return ec.value();
    *target = next.is_absolute() ? next : folder_of(*target) / next;
  }
}

// write_refusal of a name that is no link.
ReplaceRefusal write_refusal_of_target(const fs::path& target, uid_t user) {
  const fs::path folder = folder_of(target);
  struct statvfs volume {};
  if (::statvfs(folder.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY)) {
    return ReplaceRefusal::read_only_file_system;
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (const ReplaceRefusal refusal = replace_refusal(st, user); refusal != ReplaceRefusal::none) return refusal;
  }
  // A folder nobody may write (its owner took every write bit away) is one root may not either.
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode) && !(dir.st_mode & 0222)) {
    return ReplaceRefusal::read_only_folder;
  }
  return ReplaceRefusal::none;
}

}  // namespace

bool replace_file(const fs::path& target, const std::string& bytes, mode_t mode, bool no_replace, bool* exists) {
  bool made = false;
  return replace_file_noting(target, bytes, mode, no_replace, exists, &made);
}

ReplaceRefusal replace_refusal(const struct stat& target, uid_t user) {
  if (target.st_uid != user) return ReplaceRefusal::other_owner;
  if (!(target.st_mode & S_IWUSR)) return ReplaceRefusal::read_only;
  return ReplaceRefusal::none;
}

ReplaceRefusal write_refusal(const fs::path& path, uid_t user) {
  fs::path target;
  if (follow_links(path, &target) != 0) return ReplaceRefusal::none;
  return write_refusal_of_target(target, user);
}

std::string write_refusal_text(ReplaceRefusal refusal, const fs::path& path) {
  using veloui::tr;
  const char* format = nullptr;
  switch (refusal) {
    case ReplaceRefusal::none: return {};
    case ReplaceRefusal::read_only: format = tr("%s is read-only: its permissions do not let you change it."); break;
    case ReplaceRefusal::other_owner:
      format = tr("%s belongs to another user: saving over it would make the file yours.");
      break;
    case ReplaceRefusal::read_only_folder: format = tr("%s cannot be written: its folder is read-only."); break;
    case ReplaceRefusal::read_only_file_system:
      format = tr("%s cannot be written: it is on a read-only file system.");
      break;
  }
  return veloui::fill_format(format, {"\xE2\x80\x9C" + path.filename().string() + "\xE2\x80\x9D"});
}

bool write_file_atomically(const fs::path& path, const std::string& bytes, std::string* error, WriteFailure* failure,
                           struct stat* written) {
  if (failure) *failure = WriteFailure::create;
  fs::path target;
  if (const int err = follow_links(path, &target); err != 0) {
    if (error) *error = reason(path, err);
    return false;
  }
  // Checked before anything is made beside the target: a rename would replace a read-only
  // file, or give another user's file to this one, where the folder allows it.
  if (const ReplaceRefusal refusal = write_refusal_of_target(target, ::geteuid()); refusal != ReplaceRefusal::none) {
    if (error) *error = write_refusal_text(refusal, path);
    if (failure) *failure = WriteFailure::refused;
    errno = EACCES;
    return false;
  }
  struct stat st{};
  mode_t mode = 0666 & ~current_umask();
  bool existed = false;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      if (error) *error = "cannot write " + path.string() + ": not a regular file";
      return false;
    }
    mode = st.st_mode & 07777;
    existed = true;
  }
  bool made = false;
  // The replaced file keeps its group (and, for root, its owner) where this process may give them.
  if (!replace_file_noting(target, bytes, mode, false, nullptr, &made, written, existed ? &st : nullptr)) {
    if (error) *error = reason(path, errno);
    if (failure && made) *failure = WriteFailure::write;
    return false;
  }
  if (failure) *failure = WriteFailure::none;
  return true;
}

bool write_file_or_say(const fs::path& path, const std::string& bytes, const std::string& otherwise,
                       std::string* message) {
  std::string error;
  WriteFailure failure = WriteFailure::none;
  if (write_file_atomically(path, bytes, &error, &failure)) return true;
  if (message) *message = failure == WriteFailure::refused ? error : otherwise;
  return false;
}

}  // namespace velo
