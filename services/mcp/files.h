// File and path helpers of the MCP tool runner.
//
// Paths come from MCP clients, so every open is of a regular file only (a FIFO, device, socket or
// folder is refused at once, never waited on) and every write replaces its target atomically.
// Failures leave errno set for last_error_text.
#pragma once

#include <cstdint>
#include <string>

namespace velomcp {

inline constexpr std::uint64_t kMaxToolFileBytes = std::uint64_t{1} << 31;  // 2 GiB, that size included
inline constexpr std::size_t kMaxExpandedPathBytes = 4096;

// %NAME% references replaced by the environment's values (an unset or empty-named reference
// stays as written); a path without "%", or whose expansion would need more than 4096 bytes with
// its terminator, comes back unchanged. Nothing else: relative stays relative.
std::string expand_path(const std::string& path);
// The lower-cased text after the last "." of the file name; empty when the name has none.
std::string file_extension(const std::string& path);

// The whole regular file, at most 2 GiB; false for anything else.
bool read_whole_file(const std::string& path, std::string* bytes);
// Replaces the file atomically, so a failure leaves the earlier content whole. The parent folder
// must exist. An existing target must be a regular file and is replaced only when it is empty or
// of the kind being written (a PDF when `bytes` is one, a PNG likewise); otherwise false, with
// the sentence for the client in *refusal when it is not null (and errno EEXIST).
bool write_whole_file(const std::string& path, const std::string& bytes, std::string* refusal = nullptr);

// English text of errno (empty for 0).
std::string last_error_text();
// "Could not write <path>: <reason>." (or without the reason when errno has none). Call it right
// after the failed write.
std::string write_failure_text(const std::string& path);

}  // namespace velomcp
