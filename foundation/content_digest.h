// A digest of a file's bytes, to tell a change of its contents from a change of its status
// alone (its mode, its links, its times): kept when the bytes were read or written, compared
// with the file's bytes as they are now only when its status moved.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <filesystem>
#include <string_view>

namespace velo {

struct ContentDigest {
  std::array<unsigned char, 32> value{};  // SHA-256
  bool known = false;
  friend bool operator==(const ContentDigest& a, const ContentDigest& b) {
    return a.known && b.known && a.value == b.value;
  }
};

ContentDigest digest_of(std::string_view bytes);

// The digest of the bytes the regular file at `path` holds now, read in pieces; unknown when it
// cannot be read or does not hold exactly `size` bytes.
ContentDigest file_digest(const std::filesystem::path& path, off_t size);

// The same for the file read earlier with status `as_read`: unknown unless the file opened
// has that status before and after it is read, so that the digest is of the bytes read then.
ContentDigest file_digest_as_read(const std::filesystem::path& path, const struct stat& as_read);

}  // namespace velo
