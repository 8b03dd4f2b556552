#include "foundation/atomic_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "foundation/file_read.h"
#include "foundation/translations.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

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

// The moments of a save a test may end it at: VELO_TEST_KILL_SAVE_AT=K ends this process (and
// only it) at the K-th moment, as a kill -9 would. Unset, nothing happens.
void save_moment() {
  static const long kill_at = [] {
    const char* v = std::getenv("VELO_TEST_KILL_SAVE_AT");
    return v ? std::strtol(v, nullptr, 10) : 0L;
  }();
  static std::atomic<long> moments{0};
  if (kill_at > 0 && moments.fetch_add(1) + 1 == kill_at) ::raise(SIGKILL);
}

// Bytes are written in pieces of this size, a moment after each.
constexpr std::size_t kPiece = std::size_t(128) << 10;

bool write_all_at(int fd, const char* data, std::size_t size, off_t at) {
  while (size > 0) {
    const std::size_t piece = std::min(size, kPiece);
    std::size_t left = piece;
    while (left > 0) {
      const ssize_t n = ::pwrite(fd, data, left, at);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += n;
      at += n;
      left -= static_cast<std::size_t>(n);
    }
    size -= piece;
    save_moment();
  }
  return true;
}

bool write_all(int fd, const char* data, std::size_t size) { return write_all_at(fd, data, size, 0); }

// The first `size` bytes of `src` over `out` from its start, in the same pieces and moments as
// write_all_at.
bool copy_all_at(int src, int out, off_t size) {
  std::vector<char> piece(std::min<std::size_t>(kPiece, std::size_t(std::max<off_t>(size, 0))));
  off_t at = 0;
  while (at < size) {
    const std::size_t want = std::min<std::size_t>(kPiece, std::size_t(size - at));
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::pread(src, piece.data() + got, want - got, at + off_t(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = EIO;
        return false;
      }
      got += std::size_t(n);
    }
    std::size_t put = 0;
    while (put < want) {
      const ssize_t n = ::pwrite(out, piece.data() + put, want - put, at + off_t(put));
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      put += std::size_t(n);
    }
    at += off_t(want);
    save_moment();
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
// number, the dash and mkostemp's six letters take at most. A complete new version waiting to be
// copied into a file with other names has the second marker, then the file's inode number.
constexpr char kTempMarker[] = ".velo-save-";
constexpr char kCopyMarker[] = ".velo-saved-";
constexpr std::size_t kPidRoom = 10, kRandomRoom = 7, kInodeRoom = 20;
// Entries of a folder looked at for leftovers: a save never reads a huge folder to its end.
constexpr int kMaxLeftoverScan = 1 << 20;

// The start of every temporary name of a target: a dot, its name cut at the start of a UTF-8
// character so that the longest number still fits NAME_MAX, then the marker.
std::string cut_name(const fs::path& folder, const std::string& name) {
  long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (name_max <= 0 || name_max > 4096) name_max = 255;
  const std::size_t fixed = 1 + sizeof kCopyMarker - 1 + kInodeRoom + kRandomRoom;
  std::size_t room = std::size_t(name_max) > fixed ? std::size_t(name_max) - fixed : 0;
  if (room < name.size()) {
    while (room > 0 && (static_cast<unsigned char>(name[room]) & 0xC0) == 0x80) --room;
  } else {
    room = name.size();
  }
  return "." + name.substr(0, room);
}

std::string temp_prefix(const fs::path& folder, const std::string& name) { return cut_name(folder, name) + kTempMarker; }
std::string copy_prefix(const fs::path& folder, const std::string& name) { return cut_name(folder, name) + kCopyMarker; }

// The number in a name of this prefix ("<prefix><number>-XXXXXX") of at most `digits` digits, or 0.
unsigned long long number_in_name(const std::string& entry, const std::string& prefix, std::size_t digits) {
  if (entry.size() < prefix.size() + 1 + kRandomRoom || entry.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::size_t dash = entry.size() - kRandomRoom;
  if (entry[dash] != '-' || dash - prefix.size() > digits) return 0;
  for (std::size_t i = dash + 1; i < entry.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return 0;
  unsigned long long number = 0;
  for (std::size_t i = prefix.size(); i < dash; ++i) {
    if (entry[i] < '0' || entry[i] > '9') return 0;
    const unsigned long long next = number * 10 + unsigned(entry[i] - '0');
    if (next < number) return 0;
    number = next;
  }
  return number;
}

// The process number of a temporary name of this prefix, or 0.
pid_t temp_owner(const std::string& entry, const std::string& prefix) {
  const unsigned long long pid = number_in_name(entry, prefix, kPidRoom);
  return pid > 0 && pid <= 0x7fffffff ? pid_t(pid) : 0;
}

// Whether a writer, in this process or another, still holds the lock of an open file.
bool locked(int fd) {
  struct flock held {};
  held.l_type = F_WRLCK;
  held.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &held) != 0 || held.l_type != F_UNLCK;
}

void take_lock(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &lock);
}

// Removes the files that saves of this target left when they were killed: their process is gone
// and nobody holds their lock. Another process's live save keeps its file, as does one whose
// number is meaningless here (another machine's), which holds its lock.
int remove_dead_leftovers(const fs::path& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  const int dir_fd = ::dirfd(dir);
  int seen = 0, removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (++seen > kMaxLeftoverScan) break;
    const std::string entry = e->d_name;
    const pid_t pid = temp_owner(entry, prefix);
    if (pid == 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    Fd f(::openat(dir_fd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || locked(f.fd)) continue;
    if (::unlinkat(dir_fd, entry.c_str(), 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

// Removes the complete copies earlier stopped saves of this target left, once a save of it has
// written a newer complete version: offered later, one would put the older version back. A copy
// a live save still holds stays.
void remove_superseded_copies(const fs::path& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  int seen = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (++seen > kMaxLeftoverScan) break;
    const std::string entry = e->d_name;
    if (number_in_name(entry, prefix, kInodeRoom) == 0) continue;
    Fd f(::openat(dir_fd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || locked(f.fd)) continue;
    ::unlinkat(dir_fd, entry.c_str(), 0);
  }
  ::closedir(dir);
}

// What a new file could not take over from the one it replaces.
struct NotKept {
  bool access_list = false;
  std::vector<std::string> attributes;
};

// The rights the access list gives the owning group (its ACL_GROUP_OBJ entry) as mode bits, or
// -1 when the list cannot be read; without access lists they are the mode's group bits.
int group_entry_bits(int fd, const fs::path& path, mode_t mode) {
  acl_t acl = fd >= 0 ? ::acl_get_fd(fd) : ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (!acl) return errno == ENOTSUP || errno == ENOSYS ? int((mode >> 3) & 07) : -1;
  int bits = -1;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    acl_permset_t set;
    if (::acl_get_tag_type(entry, &tag) != 0 || tag != ACL_GROUP_OBJ || ::acl_get_permset(entry, &set) != 0) continue;
    bits = (::acl_get_perm(set, ACL_READ) == 1 ? 4 : 0) | (::acl_get_perm(set, ACL_WRITE) == 1 ? 2 : 0) |
           (::acl_get_perm(set, ACL_EXECUTE) == 1 ? 1 : 0);
    break;
  }
  ::acl_free(acl);
  return bits;
}

// The attribute names of a file in the name spaces a save keeps.
std::set<std::string> kept_names(int fd, const fs::path& path) {
  std::set<std::string> names;
  std::string list(4096, '\0');
  for (int tries = 0; tries < 4; ++tries) {
    const ssize_t n = fd >= 0 ? ::flistxattr(fd, list.data(), list.size()) : ::listxattr(path.c_str(), list.data(), list.size());
    if (n >= 0) {
      list.resize(std::size_t(n));
      break;
    }
    if (errno != ERANGE || list.size() >= (std::size_t(1) << 20)) return names;
    list.assign(list.size() * 4, '\0');
  }
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\0', at);
    const std::string name = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (name.rfind("user.", 0) == 0 || name.rfind("security.", 0) == 0 || name.rfind("trusted.", 0) == 0)
      names.insert(name);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return names;
}

// The attributes a save copies: the user's, and the security and trusted ones the process may
// set; the access lists go by perm_copy_fd, and what the system's list says to skip is skipped.
int copy_this_attribute(const char* name, struct error_context* context) {
  const std::string n = name;
  if (n.rfind("user.", 0) != 0 && n.rfind("security.", 0) != 0 && n.rfind("trusted.", 0) != 0) return 0;
  return ::attr_copy_action(name, context) == ATTR_ACTION_SKIP ? 0 : 1;
}

// Gives the new file `fd` the access list and attributes of the old one (`old_fd`, or its path
// where it could not be opened). The mode was set before: setting an access list rewrites the
// group bits as its mask. Where the list could not be set, the mode keeps no more for the group
// than the list gave it. Names of the user's attributes that did not come over go to *lost.
// False (errno kept) only where the narrowed mode could not be set: the file would be wider.
bool keep_access_and_attributes(int old_fd, const fs::path& old_path, const struct stat& old, int fd,
                                const fs::path& path, mode_t mode, NotKept* lost) {
  const int group_bits = group_entry_bits(old_fd, old_path, old.st_mode);
  const int copied = old_fd >= 0 ? ::perm_copy_fd(old_path.c_str(), old_fd, path.c_str(), fd, nullptr)
                                 : ::perm_copy_file(old_path.c_str(), path.c_str(), nullptr);
  if (copied != 0) {
    const mode_t narrowed = (mode & ~mode_t(070)) | (mode & (group_bits < 0 ? 0 : mode_t(group_bits) << 3));
    if (::fchmod(fd, narrowed) != 0) return false;
    // 1: the old file had a list beyond its mode; -1 on a file system without lists, where the
    // mode was all there was and is kept whole.
    const int had = old_fd >= 0 ? ::acl_extended_fd(old_fd) : ::acl_extended_file(old_path.c_str());
    lost->access_list = had == 1 || group_bits < 0;
  }
  if (old_fd >= 0) {
    ::attr_copy_fd(old_path.c_str(), old_fd, path.c_str(), fd, copy_this_attribute, nullptr);
  } else {
    ::attr_copy_file(old_path.c_str(), path.c_str(), copy_this_attribute, nullptr);
  }
  // Security and trusted attributes this process may not set are not the user's loss to hear of.
  const std::set<std::string> now = kept_names(fd, path);
  for (const std::string& name : kept_names(old_fd, old_path))
    if (name.rfind("user.", 0) == 0 && !now.count(name)) lost->attributes.push_back(name);
  return true;
}

// The user's sentence for what a save did not keep, empty when it kept everything.
std::string not_kept_text(const NotKept& lost, const fs::path& path) {
  using veloui::tr;
  const std::string name = "\xE2\x80\x9C" + path.filename().string() + "\xE2\x80\x9D";
  std::string note;
  if (lost.access_list)
    note = veloui::fill_format(tr("%s was saved, but its access list could not be kept here: the users and groups it "
                                  "named lost their access, and its group keeps no more than the list gave it."),
                               {name});
  if (!lost.attributes.empty()) {
    std::string names;
    for (const std::string& a : lost.attributes) names += (names.empty() ? "" : ", ") + a;
    const std::string more = veloui::fill_format(
        tr("%s was saved, but these attributes of the file could not be kept: %s."), {name, names});
    note += (note.empty() ? "" : " ") + more;
  }
  return note;
}

// What the new file takes over from the one it replaces: its owner and group, and its access
// list and attributes, read through `fd` (or `path` where the file could not be opened).
struct Predecessor {
  const struct stat* st = nullptr;
  int fd = -1;
  fs::path path;
  NotKept* lost = nullptr;
};

// replace_file, telling through *made whether the new file came to exist and through *written
// (when given) the new file's status once renamed (the rename sets its change time). `before`,
// when given, is the file replaced: the new file takes its owner and group where this process
// may give them, and its access list and attributes.
bool replace_file_noting(const fs::path& target, const FileFill& fill, mode_t mode, bool no_replace,
                         bool* exists, bool* made, struct stat* written = nullptr,
                         const Predecessor* before = nullptr) {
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
  take_lock(fd);
  save_moment();
  bool ok = fill(fd);
  const struct stat* owner = before ? before->st : nullptr;
  if (ok && owner && (owner->st_uid != ::geteuid() || owner->st_gid != ::getegid())) {
    // Best effort: an ordinary user gives no file away, and may give it only a group of theirs.
    if (::fchown(fd, owner->st_uid, owner->st_gid) != 0 && ::fchown(fd, uid_t(-1), owner->st_gid) != 0) {
      // The file then belongs to the one who saved it, in their group.
    }
  }
  // The mode after the owner: a change of owner clears the set-user and set-group bits.
  ok = ok && ::fchmod(fd, mode) == 0;
  ok = ok && (!before || keep_access_and_attributes(before->fd, before->path, *before->st, fd, tmpl, mode, before->lost));
  ok = ok && ::fsync(fd) == 0;
  int err = errno;
  save_moment();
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
  save_moment();
  if (written && ::fstat(fd, written) != 0) *written = {};
  fsync_folder(folder);
  return true;
}

// Writes `size` bytes over the open file `fd` in place (by `write`, from its start) and flushes
// it: room is taken first where the file system can, so that a full disk stops the copy before it
// begins.
bool overwrite_in_place(int fd, off_t size, const std::function<bool()>& write) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (size > st.st_size && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS) {
    return false;
  }
  save_moment();
  // Written before the cut: a shorter new version never leaves the file shorter than what was
  // written of it.
  if (!write()) return false;
  if (::ftruncate(fd, size) != 0) return false;
  save_moment();
  if (::fsync(fd) != 0) return false;
  save_moment();
  return true;
}

// The name a complete new version of `target` (inode `ino`) takes from its temporary name.
fs::path copy_name(const fs::path& target, ino_t ino, const std::string& temp) {
  const fs::path folder = folder_of(target);
  return folder / (copy_prefix(folder, target.filename().string()) + std::to_string(ino) + temp.substr(temp.size() - kRandomRoom));
}

enum class InPlace { done, untouched, copy_kept };

// A file with other names is written in place, so that every name sees the new version, the
// inode keeping its owner, mode, access list and attributes: the new bytes go to a temporary
// file first and are flushed; it is renamed to the complete copy's name, the bytes are copied
// into the file and flushed, and only then is the copy removed. A kill leaves the old file or
// the new one under its name, or during the copy the complete new version beside it, which the
// next open offers.
InPlace write_in_place(const fs::path& target, const struct stat& st, const FileFill& fill, struct stat* written,
                       int* err) {
  const fs::path folder = folder_of(target);
  const std::string prefix = temp_prefix(folder, target.filename().string());
  remove_dead_leftovers(folder, prefix);
  std::string tmpl = (folder / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return InPlace::untouched;
  }
  Fd f(fd);
  take_lock(fd);
  save_moment();
  const fs::path copy = copy_name(target, st.st_ino, tmpl);
  struct stat made {};
  if (!fill(fd) || ::fsync(fd) != 0 || ::fstat(fd, &made) != 0) {
    *err = errno;
    ::unlink(tmpl.c_str());
    return InPlace::untouched;
  }
  save_moment();
  if (::rename(tmpl.c_str(), copy.c_str()) != 0) {
    *err = errno;
    ::unlink(tmpl.c_str());
    return InPlace::untouched;
  }
  fsync_folder(folder);
  // This save's copy, held under its lock, is the newest complete version from here on.
  remove_superseded_copies(folder, copy_prefix(folder, target.filename().string()));
  save_moment();
  Fd out(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat now {};
  if (out.fd < 0 || ::fstat(out.fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    *err = out.fd < 0 ? errno : EAGAIN;
    ::unlink(copy.c_str());
    return InPlace::untouched;
  }
  if (!overwrite_in_place(out.fd, made.st_size, [&] { return copy_all_at(fd, out.fd, made.st_size); })) {
    *err = errno;
    struct stat after {};
    // Nothing written yet (no room): the file is as it was and the copy goes.
    if (::fstat(out.fd, &after) == 0 && after.st_mtim.tv_sec == now.st_mtim.tv_sec &&
        after.st_mtim.tv_nsec == now.st_mtim.tv_nsec) {
      ::unlink(copy.c_str());
      return InPlace::untouched;
    }
    return InPlace::copy_kept;
  }
  if (written && ::fstat(out.fd, written) != 0) *written = {};
  ::unlink(copy.c_str());
  fsync_folder(folder);
  save_moment();
  return InPlace::done;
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

// The complete copy waiting beside `target` (already followed through its links), when there is
// one that this user may trust: made by a save of this very file by its owner, who is this user,
// closed by its writer, readable by nobody else's hand.
bool complete_copy_of(const fs::path& target, fs::path* copy) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  const fs::path folder = folder_of(target);
  const std::string prefix = copy_prefix(folder, target.filename().string());
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  const int dir_fd = ::dirfd(dir);
  int seen = 0;
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    if (++seen > kMaxLeftoverScan) break;
    const std::string entry = e->d_name;
    if (number_in_name(entry, prefix, kInodeRoom) != static_cast<unsigned long long>(st.st_ino)) continue;
    Fd f(::openat(dir_fd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat c {};
    if (f.fd < 0 || ::fstat(f.fd, &c) != 0 || !S_ISREG(c.st_mode) || c.st_uid != st.st_uid || c.st_nlink != 1 ||
        (c.st_mode & 022) || c.st_dev != st.st_dev || c.st_size <= 0 || locked(f.fd)) {
      continue;
    }
    *copy = folder / entry;
    found = true;
    break;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

namespace {

FileFill fill_with(const std::string& bytes) {
  return [&bytes](int fd) { return write_all(fd, bytes.data(), bytes.size()); };
}

}  // namespace

bool write_bytes_to(int fd, std::string_view bytes) { return write_all(fd, bytes.data(), bytes.size()); }

bool replace_file(const fs::path& target, const std::string& bytes, mode_t mode, bool no_replace, bool* exists) {
  bool made = false;
  return replace_file_noting(target, fill_with(bytes), mode, no_replace, exists, &made);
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
                           struct stat* written, std::string* note) {
  return write_file_atomically_by(path, fill_with(bytes), error, failure, written, note);
}

bool write_file_atomically_by(const fs::path& path, const FileFill& fill, std::string* error, WriteFailure* failure,
                              struct stat* written, std::string* note) {
  if (failure) *failure = WriteFailure::create;
  if (note) note->clear();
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
  const fs::path folder = folder_of(target);
  if (existed && st.st_nlink > 1) {
    int err = 0;
    switch (write_in_place(target, st, fill, written, &err)) {
      case InPlace::done:
        if (failure) *failure = WriteFailure::none;
        return true;
      case InPlace::untouched:
        if (error) *error = reason(path, err);
        if (failure) *failure = WriteFailure::write;
        return false;
      case InPlace::copy_kept:
        if (error) *error = reason(path, err);
        if (failure) *failure = WriteFailure::copy_kept;
        return false;
    }
  }
  bool made = false;
  NotKept lost;
  // Read for its access list and attributes; a file its owner may not read is read by path.
  Fd old(existed ? ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1);
  Predecessor before{&st, old.fd, target, &lost};
  // The replaced file keeps its group (and, for root, its owner) where this process may give them.
  if (!replace_file_noting(target, fill, mode, false, nullptr, &made, written, existed ? &before : nullptr)) {
    if (error) *error = reason(path, errno);
    if (failure && made) *failure = WriteFailure::write;
    return false;
  }
  if (existed) remove_superseded_copies(folder, copy_prefix(folder, target.filename().string()));
  if (note) *note = not_kept_text(lost, path);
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

namespace detail {

std::string keep_access_and_attributes(int old_fd, const fs::path& old_path, int fd, const fs::path& path) {
  struct stat old {};
  if (::fstat(old_fd, &old) != 0 || ::fchmod(fd, old.st_mode & 07777) != 0) return {};
  NotKept lost;
  if (!velo::keep_access_and_attributes(old_fd, old_path, old, fd, path, old.st_mode & 07777, &lost)) return {};
  return not_kept_text(lost, old_path);
}

}  // namespace detail

int sweep_dead_leftovers(const fs::path& path) {
  fs::path target;
  if (follow_links(path, &target) != 0) return 0;
  const fs::path folder = folder_of(target);
  return remove_dead_leftovers(folder, temp_prefix(folder, target.filename().string()));
}

bool find_complete_copy(const fs::path& path, fs::path* copy) {
  fs::path target;
  return follow_links(path, &target) == 0 && complete_copy_of(target, copy);
}

bool restore_complete_copy(const fs::path& path, const fs::path& copy, std::string* error) {
  fs::path target, found;
  if (const int err = follow_links(path, &target); err != 0) {
    if (error) *error = reason(path, err);
    return false;
  }
  if (!complete_copy_of(target, &found) || found != copy) {
    if (error) *error = reason(path, ENOENT);
    return false;
  }
  std::string bytes;
  int read_error = 0;
  const ReadLimits limits{std::size_t(1) << 40, false, OverBound::refuse};
  if (read_regular_file(copy, limits, &bytes, &read_error) != ReadStatus::ok || bytes.empty()) {
    if (error) *error = reason(copy, read_error ? read_error : EIO);
    return false;
  }
  struct stat st {};
  Fd out(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (out.fd < 0 || ::fstat(out.fd, &st) != 0 || !overwrite_in_place(out.fd, off_t(bytes.size()), [&] {
        return write_all_at(out.fd, bytes.data(), bytes.size(), 0);
      })) {
    if (error) *error = reason(path, errno);
    return false;
  }
  ::unlink(copy.c_str());
  fsync_folder(folder_of(target));
  return true;
}

bool discard_complete_copy(const fs::path& path, const fs::path& copy) {
  fs::path target, found;
  if (follow_links(path, &target) != 0 || !complete_copy_of(target, &found) || found != copy) return false;
  return ::unlink(copy.c_str()) == 0;
}

}  // namespace velo
