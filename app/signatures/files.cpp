#include "app/signatures/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace veloui {

namespace {

constexpr std::size_t kReadPiece = std::size_t{1} << 20;

}  // namespace

bool read_file_limited(const std::filesystem::path& path, std::size_t max_bytes, std::string* out) {
  if (!out) return false;
  out->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            std::uint64_t(st.st_size) <= std::uint64_t(max_bytes);
  if (ok) {
    try {
      out->resize(std::size_t(st.st_size));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  std::size_t done = 0;
  while (ok && done < out->size()) {
    const ssize_t n = ::read(fd, out->data() + done, std::min(kReadPiece, out->size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += std::size_t(n);
  }
  ::close(fd);
  if (!ok) out->clear();
  return ok;
}

bool read_file_bytes(const std::filesystem::path& path, std::string* out) {
  return read_file_limited(path, limits::kSignatureFileMaxBytes, out);
}

}  // namespace veloui
