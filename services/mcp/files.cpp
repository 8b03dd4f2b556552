#include "services/mcp/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/host/velo_document_host.h"
#include "foundation/atomic_file.h"
#include "foundation/small_text.h"

namespace velomcp {

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::size_t kPdfHeaderWindow = 1024;

enum class FileKind { other, pdf, png };

FileKind kind_of(std::string_view head) {
  if (head.substr(0, kPngSignature.size()) == kPngSignature) return FileKind::png;
  if (head.substr(0, kPdfHeaderWindow).find("%PDF-") != std::string_view::npos) return FileKind::pdf;
  return FileKind::other;
}

// Opens a regular file for reading without waiting on a FIFO or device; -1 with errno otherwise.
int open_regular(const std::string& path, struct stat* st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    const int err = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool read_fd(int fd, std::string* bytes, std::size_t size) {
  bytes->assign(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, bytes->data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::string expand_path(const std::string& path) {
  if (path.find('%') == std::string::npos) return path;
  std::string out;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t open = path.find('%', at);
    const std::size_t close = open == std::string::npos ? std::string::npos : path.find('%', open + 1);
    if (close == std::string::npos) {
      out.append(path, at, std::string::npos);
      break;
    }
    out.append(path, at, open - at);
    const std::string name = path.substr(open + 1, close - open - 1);
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value) {
      out += value;
    } else {
      out.append(path, open, close - open + 1);
    }
    at = close + 1;
    if (out.size() >= kMaxExpandedPathBytes) return path;
  }
  return out.size() < kMaxExpandedPathBytes ? out : path;
}

std::string file_extension(const std::string& path) {
  const std::string name = veloui::file_name_of(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : velo::to_lower(name.substr(dot + 1));
}

bool read_whole_file(const std::string& path, std::string* bytes) {
  struct stat st{};
  const int fd = open_regular(path, &st);
  if (fd < 0) return false;
  bool ok = false;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxToolFileBytes) {
    errno = EFBIG;
  } else {
    ok = read_fd(fd, bytes, static_cast<std::size_t>(st.st_size));
  }
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

bool write_whole_file(const std::string& path, const std::string& bytes, std::string* refusal) {
  auto refuse = [&](const std::string& text) {
    if (refusal) *refusal = text;
    errno = EEXIST;
    return false;
  };
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return refuse(path + " exists and is not a regular file; choose another path.");
    if (st.st_size > 0) {
      const FileKind wanted = kind_of(bytes);
      std::string head;
      const int fd = open_regular(path, &st);
      const std::size_t window = std::min<std::size_t>(kPdfHeaderWindow, static_cast<std::size_t>(st.st_size));
      const bool read = fd >= 0 && read_fd(fd, &head, window);
      if (fd >= 0) ::close(fd);
      if (!read || wanted == FileKind::other || kind_of(head) != wanted) {
        if (wanted == FileKind::other) return refuse(path + " exists; choose another path.");
        return refuse(path + " exists and is not a " + (wanted == FileKind::png ? "PNG" : "PDF") +
                      " file; choose another path.");
      }
    }
  }
  std::string error;
  if (velo::write_file_atomically(path, bytes, &error)) return true;
  const int err = errno;
  if (refusal) refusal->clear();
  errno = err;
  return false;
}

std::string last_error_text() {
  const int code = errno;
  if (code == 0) return {};
  // Always English, whatever locale a library may have set.
  const char* text = ::strerrordesc_np(code);
  return text ? text : std::string();
}

std::string write_failure_text(const std::string& path) {
  const std::string reason = last_error_text();
  return reason.empty() ? "Could not write " + path + "." : "Could not write " + path + ": " + reason + ".";
}

}  // namespace velomcp
