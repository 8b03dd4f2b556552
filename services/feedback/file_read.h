// Reading files that may be hostile or not files at all: regular files only, never blocking on
// a pipe or a device, never more than asked.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "foundation/file_read.h"

namespace velofeedback {

// refuse: a file over the bound is not read (*over set, `out` left empty); keep_prefix: its
// first max_bytes are read.
using OverBound = velo::OverBound;

// The regular file's bytes, at most `max_bytes` of them (*over set when it holds more). With
// `follow_link` false a symbolic link is refused. False when it cannot be opened or read, or is
// no regular file.
bool read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, bool follow_link, std::string* out,
                       bool* over = nullptr, OverBound when_over = OverBound::refuse);

}  // namespace velofeedback
