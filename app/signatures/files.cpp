/*
 * Narrows the regular-file reader to a plain true or false: a null output is refused before any
 * read, and every status but ok counts as failure.
 */
#include "app/signatures/files.h"

#include "foundation/file_read.h"

namespace veloui {

bool read_file_limited(const std::filesystem::path& path, std::size_t max_bytes, std::string* out) {
  return out && velo::read_regular_file(path, {max_bytes}, out) == velo::ReadStatus::ok;
}

bool read_file_bytes(const std::filesystem::path& path, std::string* out) {
  return read_file_limited(path, limits::kSignatureFileMaxBytes, out);
}

}  // namespace veloui
