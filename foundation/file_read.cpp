/*
 * Opens a path, takes its status from the descriptor and reads the bytes into a string within a
 * bound. read_regular_file chains the other two steps and closes the descriptor on every path.
 * read_open_file relies on the given status for the file type and expected size, but checks the
 * bound again on the bytes it really got.
 */
#include "foundation/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>

#include "foundation/file_open.h"

namespace velo {

// O_NONBLOCK lets opening a pipe without a writer return at once, so read_open_file can then turn
// it away by type. With follow_link false, a link as last component ends as failed.
ReadStatus open_for_reading(const std::filesystem::path& path, bool follow_link, int* fd, struct stat* st, int* error) {
  *fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_link ? 0 : O_NOFOLLOW));
  if (*fd < 0) {
    *error = errno;
    return *error == ENOENT || *error == ENOTDIR ? ReadStatus::missing : ReadStatus::failed;
  }
  if (::fstat(*fd, st) != 0) {
    *error = errno;
    ::close(*fd);
    *fd = -1;
    return ReadStatus::failed;
  }
  return ReadStatus::ok;
}

ReadStatus read_regular_file(const std::filesystem::path& path, const ReadLimits& limits, std::string* out,
                             int* error, struct stat* info) {
  std::string scratch;
  std::string& data = out ? *out : scratch;
  data.clear();
  int ignored = 0;
  int& err = error ? *error : ignored;
  err = 0;
  int fd = -1;
  struct stat st {};
  const ReadStatus opened = open_for_reading(path, limits.follow_link, &fd, &st, &err);
  if (opened != ReadStatus::ok) return opened;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Filled before reading, so the caller has the status even when the read is refused or fails.
  if (info) *info = st;
  return read_open_file(fd, st, limits, &data, &err);
}

ReadStatus read_open_file(int fd, const struct stat& st, const ReadLimits& limits, std::string* out, int* error) {
  std::string& data = *out;
  int& err = *error;
  data.clear();
  err = 0;
  if (!S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return ReadStatus::not_regular;
  }
  const std::uintmax_t size = st.st_size > 0 ? std::uintmax_t(st.st_size) : 0;
  const std::uintmax_t max = limits.max_bytes;
  // With keep_prefix an oversized file goes on, since its first bytes are still wanted.
  if (limits.when_over == OverBound::refuse && size > max) {
    err = EFBIG;
    return ReadStatus::too_big;
  }
  // Sized by the file, one byte more than allowed at most, so a file over the bound (or grown
  // meanwhile) shows; files that state no size grow the buffer as they are read.
  const std::uintmax_t cap = max >= std::numeric_limits<std::size_t>::max() ? max : max + 1;
  std::size_t got = 0;
  try {
    // For size 10000 and a large bound the buffer is 10001 bytes: the spare byte lets the next
    // read report the end without growing. With max 100 it is 101 bytes, and filling it proves the
    // file is over.
    data.resize(std::size_t(std::min<std::uintmax_t>(std::max<std::uintmax_t>(size + 1, 4096), cap)));
    for (;;) {
      if (got == data.size()) {
        if (data.size() >= cap) break;
        data.resize(std::size_t(std::min<std::uintmax_t>(std::uintmax_t(data.size()) * 2, cap)));
      }
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = errno;
        data.clear();
        return ReadStatus::failed;
      }
      if (n == 0) break;
      got += std::size_t(n);
    }
  } catch (const std::bad_alloc&) {
    data.clear();
    // clear alone may keep the capacity, which matters when memory has run out.
    data.shrink_to_fit();
    err = ENOMEM;
    return ReadStatus::failed;
  }
  if (got > max) {
    err = EFBIG;
    if (limits.when_over == OverBound::refuse) {
      data.clear();
    } else {
      data.resize(std::size_t(max));
    }
    return ReadStatus::too_big;
  }
  // Cuts the unread, zero-filled tail of the buffer.
  data.resize(got);
  return ReadStatus::ok;
}

bool same_file_status(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace velo
