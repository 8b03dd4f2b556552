#include "services/feedback/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velofeedback {

bool read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, bool follow_link, std::string* out,
                       bool* over, OverBound when_over) {
  if (over) *over = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  if (when_over == OverBound::refuse && std::uintmax_t(st.st_size) > max_bytes) {
    ::close(fd);
    if (over) *over = true;
    if (out) out->clear();
    return true;
  }
  // Sized by the file, one byte more than allowed at most, so a file over the bound (or grown
  // meanwhile) shows; files that state no size (those of /proc) grow the buffer as they are read.
  const std::uintmax_t cap = std::uintmax_t(max_bytes) + 1;
  std::string data(std::size_t(std::min<std::uintmax_t>(std::max<std::uintmax_t>(std::uintmax_t(st.st_size) + 1, 4096), cap)),
                   '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == data.size()) {
      if (data.size() >= cap) break;
      data.resize(std::size_t(std::min<std::uintmax_t>(std::uintmax_t(data.size()) * 2, cap)));
    }
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  ::close(fd);
  if (got > max_bytes) {
    if (over) *over = true;
    got = max_bytes;
  }
  data.resize(got);
  if (out) *out = std::move(data);
  return true;
}

}  // namespace velofeedback
