// A file that is no picture travels zipped: one entry in an archive built in memory with libzip.
#include <zip.h>

#include <cstdio>

#include "foundation/translations.h"
#include "services/feedback/attachments.h"
#include "services/feedback/helpers.h"

namespace velofeedback {

namespace {

// The archive with one deflated entry; empty on any failure.
std::string zip_one_entry(const std::string& name, const std::string& bytes) {
  zip_error_t err;
  zip_error_init(&err);
  std::string archive;
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!target) {
    zip_error_fini(&err);
    return archive;
  }
  zip_t* za = zip_open_from_source(target, ZIP_TRUNCATE, &err);
  if (!za) {
    zip_source_free(target);
    zip_error_fini(&err);
    return archive;
  }
  // The buffer source outlives the archive, which writes into it when closed.
  zip_source_keep(target);
  bool ok = false;
  if (zip_source_t* entry = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err)) {
    const zip_int64_t index = zip_file_add(za, name.c_str(), entry, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(entry);
    } else {
      ok = zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) == 0;
    }
  }
  if (ok) ok = zip_close(za) == 0;
  if (!ok) zip_discard(za);  // a failed close leaves the archive open
  if (ok && zip_source_open(target) == 0) {
    if (zip_source_seek(target, 0, SEEK_END) == 0) {
      const zip_int64_t size = zip_source_tell(target);
      if (size > 0 && zip_source_seek(target, 0, SEEK_SET) == 0) {
        archive.resize(std::size_t(size));
        if (zip_source_read(target, archive.data(), zip_uint64_t(size)) != size) archive.clear();
      }
    }
    zip_source_close(target);
  }
  zip_source_free(target);
  zip_error_fini(&err);
  return archive;
}

}  // namespace

bool zip_original(const std::string& name, const std::string& bytes, Attachment* out, std::string* note,
                  std::string* error) {
  const std::string archive = zip_one_entry(name, bytes);
  if (archive.empty()) {
    if (error) *error = veloui::tr("could not be zipped");
    return false;
  }
  if (archive.size() > kAttachmentMaxBytes) {
    if (error)
      *error = veloui::fill_format(
          veloui::tr("zipped it is %s (from %s), over the %s per-attachment limit \u2014 zip it yourself and send it another way"),
          {format_byte_size(archive.size()), format_byte_size(bytes.size()), format_byte_size(kAttachmentMaxBytes)});
    return false;
  }
  if (note)
    *note = veloui::fill_format(veloui::tr("original sent zipped as \u201C%s.zip\u201D (%s)"), {name, format_byte_size(archive.size())});
  if (out) {
    out->name = name + ".zip";
    out->mime = "image/png";
    out->data = archive;
  }
  return true;
}

}  // namespace velofeedback
