// Opening a file to read it, shared by the readers of foundation/file_read.h and file_bytes.h.
#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "foundation/file_read.h"

namespace velo {

// Opens the path read-only without blocking (no controlling terminal, closed on exec) and reads
// its status: ok with *fd open (the caller closes it), or missing / failed with *error set.
ReadStatus open_for_reading(const std::filesystem::path& path, bool follow_link, int* fd, struct stat* st, int* error);

}  // namespace velo
