#include "services/feedback/attachments.h"


#include "foundation/small_text.h"
#include "foundation/translations.h"
#include "services/feedback/file_read.h"
#include "services/feedback/helpers.h"

namespace velofeedback {

namespace {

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
  bool over = false;
  if (!read_regular_file(path, kAttachmentReadMaxBytes, true, &data, &over) || over || data.empty()) {
    set_text(error, veloui::tr("could not be read"));
    return -1;
  }
  const std::string ext = file_extension(path);
  const std::string mime = mime_for_extension(ext);
  if (bytes) *bytes = data;
  if (mime.empty()) return 0;
  if (data.size() > kAttachmentMaxBytes) {
    if (mime == "image/svg+xml") {
      set_text(error, veloui::fill_format(veloui::tr("SVG is %s, over the %s per-file limit"),
                                          {format_byte_size(data.size()), format_byte_size(kAttachmentMaxBytes)}));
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
