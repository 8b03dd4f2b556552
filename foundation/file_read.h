// Reading files that may be hostile or not files at all: regular files only, never blocking on
// a pipe or a device, never more than asked.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace velo {

enum class ReadStatus {
  ok,
  missing,      // no such file (or a component of the path is no folder)
  not_regular,  // a folder, a pipe, a socket or a device
  too_big,      // more than max_bytes; with OverBound::keep_prefix `out` holds the first max_bytes
  failed        // open, stat or read failed; *error tells why
};

enum class OverBound { refuse, keep_prefix };

struct ReadLimits {
  std::size_t max_bytes = 0;
  bool follow_link = true;  // false refuses a symbolic link as the last component
  OverBound when_over = OverBound::refuse;
};

// The file's bytes in *out (empty unless ok, or too_big with keep_prefix). *error receives the
// errno behind missing and failed (EISDIR, EINVAL or EFBIG for the others); *info, when given,
// the opened file's status, for a caller that must know it read the file it looked at. Files
// that state no size (those of /proc) are read to their end within the bound.
ReadStatus read_regular_file(const std::filesystem::path& path, const ReadLimits& limits, std::string* out,
                             int* error = nullptr, struct stat* info = nullptr);

// The same over a file already open as `fd` with status `st` (read from where it stands), for
// a caller that looked at the file before choosing to read it.
ReadStatus read_open_file(int fd, const struct stat& st, const ReadLimits& limits, std::string* out, int* error);

// The same file with the same contents, as far as two statuses tell: a replacement changes the
// inode, and a write in place the size, the modification time or, when those were put back
// (touch -d), the change time, which no program can set.
bool same_file_status(const struct stat& a, const struct stat& b);

}  // namespace velo
