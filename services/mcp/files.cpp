/*
 * Expands, reads and writes the paths given to the MCP tools, with limits on what may be opened or
 * replaced. write_whole_file() compares the kind of the new bytes with that of the existing file
 * through kind_of(), then hands over to the atomic writer. Failures travel in errno, so the
 * error-text functions must run before any other call that could change it.
 */
#include "services/mcp/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/velo_document_host.h"
#include "foundation/atomic_file.h"
#include "foundation/file_read.h"
#include "foundation/small_text.h"

namespace velomcp {

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::size_t kPdfHeaderWindow = 1024;

enum class FileKind { other, pdf, png };

// The PNG signature must come first, while the PDF marker may follow other bytes as long as all
// five of its characters lie within the first 1024. Short or empty input is `other`.
FileKind kind_of(std::string_view head) {
  if (head.substr(0, kPngSignature.size()) == kPngSignature) return FileKind::png;
  if (head.substr(0, kPdfHeaderWindow).find("%PDF-") != std::string_view::npos) return FileKind::pdf;
  return FileKind::other;
}

}  // namespace

std::string expand_path(const std::string& path) {
  if (path.find('%') == std::string::npos) return path;
  std::string out;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t open = path.find('%', at);
    const std::size_t close = open == std::string::npos ? std::string::npos : path.find('%', open + 1);
    // An unpaired "%" starts no reference, so the rest is copied as it stands: "50%/a.pdf" is
    // unchanged.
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
    // Scanning resumes after the closing "%", so that sign cannot open another reference and
    // inserted values are not expanded again. With A unset, "%A%B%" keeps "%A%" and then copies
    // "B%".
    at = close + 1;
    if (out.size() >= kMaxExpandedPathBytes) return path;
  }
  return out.size() < kMaxExpandedPathBytes ? out : path;
}

std::string file_extension(const std::string& path) {
  // The folder part is dropped first, so "my.dir/file" has no extension; "a.tar.GZ" gives "gz".
  const std::string name = veloui::file_name_of(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : velo::to_lower(name.substr(dot + 1));
}

bool read_whole_file(const std::string& path, std::string* bytes) {
  int err = 0;
  if (velo::read_regular_file(path, {kMaxToolFileBytes}, bytes, &err) == velo::ReadStatus::ok) return true;
  errno = err;
  return false;
}

bool write_whole_file(const std::string& path, const std::string& bytes, std::string* refusal) {
  auto refuse = [&](const std::string& text) {
    if (refusal) *refusal = text;
    // Set after the string assignment, which may allocate and disturb errno.
    errno = EEXIST;
    return false;
  };
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return refuse(path + " exists and is not a regular file; choose another path.");
    if (st.st_size > 0) {
      const FileKind wanted = kind_of(bytes);
      std::string head;
      const velo::ReadStatus got =
          velo::read_regular_file(path, {kPdfHeaderWindow, true, velo::OverBound::keep_prefix}, &head);
      // Only the head is needed to tell the kind, so a file longer than the window, reported as
      // too_big with its prefix kept, counts as read.
      const bool read = got == velo::ReadStatus::ok || got == velo::ReadStatus::too_big;
      if (!read || wanted == FileKind::other || kind_of(head) != wanted) {
        if (wanted == FileKind::other) return refuse(path + " exists; choose another path.");
        return refuse(path + " exists and is not a " + (wanted == FileKind::png ? "PNG" : "PDF") +
                      " file; choose another path.");
      }
    }
  }
  std::string error;
  velo::WriteFailure failure = velo::WriteFailure::none;
  if (velo::write_file_atomically(path, bytes, &error, &failure)) return true;
  // Saved before *refusal is assigned and put back afterwards, so the caller still finds the
  // writer's error. An empty refusal means errno holds the reason.
  const int err = errno;
  // The user may not write the file: the writer's sentence says why; else the system's reason.
  if (refusal) *refusal = failure == velo::WriteFailure::refused ? error : std::string();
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
  // Fetched before the message is built, as string allocation could change errno.
  const std::string reason = last_error_text();
  return reason.empty() ? "Could not write " + path + "." : "Could not write " + path + ": " + reason + ".";
}

}  // namespace velomcp
