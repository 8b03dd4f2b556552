// Parts of a .docx package, read from memory through libzip.
#pragma once

#include <cstdint>
#include <string>

namespace velo::docx {

// An entry is inflated only while it stays within this size, whatever its header declares.
inline constexpr std::uint64_t kMaxPartBytes = 128ull << 20;

enum class PartStatus { ok, unreadable, too_large };

// The named entry (ASCII letter case ignored) whole into `out`, which is emptied first. Not ok
// when the archive does not open, the entry is missing or it does not inflate; too_large when
// it inflates past kMaxPartBytes.
PartStatus read_package_part(const std::string& package, const char* name, std::string& out);

}  // namespace velo::docx
