/*
 * Inflates one named part of an in-memory zip archive into a string, opening and closing the
 * archive on each call.
 */
#include "convert/docx-import/docx_package.h"

#include <zip.h>

#include <algorithm>

namespace velo::docx {

PartStatus read_package_part(const std::string& package, const char* name, std::string& out) {
  out.clear();
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the bytes with the caller: libzip reads them in place, so the package must stay
  // alive until the archive is closed.
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return PartStatus::unreadable;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!archive) {
    // An opened archive takes over the source; after a failed open it still has to be freed here.
    zip_source_free(source);
    return PartStatus::unreadable;
  }
  PartStatus status = PartStatus::unreadable;
  // The name matches in any letter case. A missing part gives a negative index and so ends as
  // unreadable.
  const zip_int64_t index = zip_name_locate(archive, name, ZIP_FL_NOCASE);
  zip_stat_t st;
  zip_stat_init(&st);
  if (index >= 0 && zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) == 0) {
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxPartBytes) {
      status = PartStatus::too_large;
    } else if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0)) {
      // The declared size is only a hint: the count that matters is what actually inflates.
      if (st.valid & ZIP_STAT_SIZE) out.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, 16u << 20)));
      char buffer[1 << 16];
      status = PartStatus::ok;
      for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
          status = PartStatus::unreadable;
          break;
        }
        if (n == 0) break;
        // Tested before appending, so the output never exceeds the limit.
        if (out.size() + static_cast<std::uint64_t>(n) > kMaxPartBytes) {
          status = PartStatus::too_large;
          break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
      }
      zip_fclose(file);
    }
  }
  zip_discard(archive);
  // Partly inflated data is dropped, so callers get a whole part or an empty string.
  if (status != PartStatus::ok) {
    out.clear();
    out.shrink_to_fit();
  }
  return status;
}

}  // namespace velo::docx
