// Whole-file reads of the signature workflow: regular files only (a FIFO or a device cannot
// stall the user-interface thread), within a size limit, checked before anything is read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace veloui::limits {

// Largest file the signature library reads whole.
inline constexpr std::size_t kSignatureFileMaxBytes = std::size_t{1} << 30;

}  // namespace veloui::limits

namespace veloui {

// The whole content of a regular file of at most `max_bytes` bytes, read in pieces of at most
// 1 MiB. False, `out` emptied, when it cannot be opened, is not a regular file, is larger, or a
// read fails or comes up short. A file of length 0 succeeds with empty output.
bool read_file_limited(const std::filesystem::path& path, std::size_t max_bytes, std::string* out);
// read_file_limited with limits::kSignatureFileMaxBytes (exactly 1 GiB is read).
bool read_file_bytes(const std::filesystem::path& path, std::string* out);

}  // namespace veloui
