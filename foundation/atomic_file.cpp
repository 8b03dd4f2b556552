#include "foundation/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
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

// replace_file, telling through *made whether the new file came to exist.
bool replace_file_noting(const fs::path& target, const std::string& bytes, mode_t mode, bool no_replace,
                         bool* exists, bool* made) {
  *made = false;
  const fs::path folder = folder_of(target);
  std::string tmpl = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  *made = true;
  Fd f(fd);
  bool ok = write_all(fd, bytes.data(), bytes.size()) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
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
  fsync_folder(folder);
  return true;
}

}  // namespace

bool replace_file(const fs::path& target, const std::string& bytes, mode_t mode, bool no_replace, bool* exists) {
  bool made = false;
  return replace_file_noting(target, bytes, mode, no_replace, exists, &made);
}

bool write_file_atomically(const fs::path& path, const std::string& bytes, std::string* error, WriteFailure* failure) {
  if (failure) *failure = WriteFailure::create;
  fs::path target = path;
  for (int hop = 0;; ++hop) {
    struct stat link{};
    if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    if (hop == kMaxLinkHops) {
      if (error) *error = reason(path, ELOOP);
      return false;
    }
    std::error_code ec;
    const fs::path next = fs::read_symlink(target, ec);
    if (ec) {
      if (error) *error = reason(path, ec.value());
      return false;
    }
    target = next.is_absolute() ? next : folder_of(target) / next;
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
  if (!replace_file_noting(target, bytes, mode, false, nullptr, &made)) {
    if (error) *error = reason(path, errno);
    if (failure && made) *failure = WriteFailure::write;
    return false;
  }
  if (failure) *failure = WriteFailure::none;
  // The replaced file keeps its owner and group where this process may give them (best effort).
  if (existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    if (::chown(target.c_str(), st.st_uid, st.st_gid) != 0) {
      // An ordinary user cannot give files away; the file then belongs to the one who saved it.
    }
  }
  return true;
}

}  // namespace velo
