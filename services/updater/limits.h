// Budgets of the updater. Each bounds work, memory or waiting driven by what the network, a
// package or the command line hands it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veloupdate::limits {

// Unpacking: a package with more entries is refused before anything is written.
inline constexpr std::uint64_t kMaxEntries = 20000;
// Unpacking: bytes written over all entries, counted as they are inflated (the sizes an archive
// declares are checked first as well, but never trusted).
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{1} << 30;
// The manifest inside a package is read whole; a bigger one is refused.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{4} << 20;

// Network time-outs (each phase of one exchange).
inline constexpr int kFeedTimeoutMs = 15000;
inline constexpr int kDownloadTimeoutMs = 60000;
// A feed body larger than this is not an appcast of ours.
inline constexpr std::size_t kMaxFeedBytes = std::size_t{8} << 20;

// VELO_UPDATE_FEED longer than this is ignored in favour of the built-in address.
inline constexpr std::size_t kMaxFeedVariableBytes = 2047;

// The apply step waits this long for the old program to end.
inline constexpr int kApplyWaitMs = 60000;
// Renames and copies that fail for a passing reason (a busy file) are tried this often, this far
// apart.
inline constexpr int kRetryAttempts = 20;
inline constexpr int kRetrySleepMs = 300;

// Download progress reaches the window at most this often.
inline constexpr int kProgressPostMs = 100;
// An automatic check waits this long after the last successful one.
inline constexpr std::int64_t kAutoCheckIntervalSeconds = 600;

}  // namespace veloupdate::limits
