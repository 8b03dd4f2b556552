#include "services/feedback/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "foundation/small_text.h"
#include "foundation/translations.h"
#include "services/feedback/helpers.h"

namespace velofeedback {

namespace {

// The whole regular file when it holds 1 to kAttachmentReadMaxBytes bytes.
bool read_bounded_file(const std::string& path, std::string* out) {
  // Non-blocking open: a named pipe dropped as an attachment must not hang the interface.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            std::uint64_t(st.st_size) <= kAttachmentReadMaxBytes;
  if (ok) {
    // One byte more than the cap is asked for, so a file that grew meanwhile is noticed.
    out->resize(std::size_t(st.st_size) + 1);
    std::size_t got = 0;
    while (got < out->size()) {
      const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += std::size_t(n);
    }
    ok = got == std::size_t(st.st_size);
    out->resize(ok ? got : 0);
  }
  ::close(fd);
  return ok;
}

void set_text(std::string* slot, const std::string& text) {
  if (slot) *slot = text;
}

}  // namespace

bool is_sendable_image_type(const std::string& mime) {
  const std::string m = velo::to_lower(mime);
  return m == "image/png" || m == "image/jpeg" || m == "image/gif" || m == "image/webp" || m == "image/svg+xml";
}

bool attachments_acceptable(const std::vector<Attachment>& list) {
  if (list.size() > kMaxAttachments) return false;
  for (const Attachment& a : list)
    if (!is_sendable_image_type(a.mime) || a.data.size() > kAttachmentMaxBytes) return false;
  return true;
}

std::string mime_for_extension(const std::string& ext) {
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "svg") return "image/svg+xml";
  return {};
}

int load_attachment_file(const std::string& path, Attachment* out, std::string* bytes, std::string* error) {
  std::string data;
  if (!read_bounded_file(path, &data)) {
    set_text(error, veloui::tr("could not be read"));
    return -1;
  }
  const std::string ext = file_extension(path);
  const std::string mime = mime_for_extension(ext);
  if (bytes) *bytes = data;
  if (mime.empty()) return 0;
  if (data.size() > kAttachmentMaxBytes) {
    if (mime == "image/svg+xml") {
      set_text(error, std::string(veloui::tr("SVG is ")) + format_byte_size(data.size()) + veloui::tr(", over the ") +
                          format_byte_size(kAttachmentMaxBytes) + veloui::tr(" per-file limit"));
      return -1;
    }
    return 0;
  }
  if (out) {
    out->name = file_name_utf8(path);
    out->mime = mime;
    out->data = std::move(data);
  }
  return 1;
}

}  // namespace velofeedback
