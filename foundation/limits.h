// Budgets of the shared foundation. Each bounds work or memory driven by outside input or by
// long-running processes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velo::limits {

// JSON: a value nested this many levels below the top value is refused. Bounds the parser's
// recursion (and so its stack use) on hostile text; 65 nested empty arrays still parse.
inline constexpr int kJsonMaxDepth = 64;

// JSON number writer: printf precisions tried before settling on the 17-digit form, which
// always reads back exactly.
inline constexpr int kJsonMaxPrecision = 17;

// Performance trace: entries kept in the ring; older ones are overwritten.
inline constexpr std::uint32_t kPerfRingSize = 4096;
// Performance trace: fixed name and detail buffers so recording never allocates.
inline constexpr std::size_t kPerfNameBytes = 64;
inline constexpr std::size_t kPerfDetailBytes = 48;

// Password database look-up buffer ceiling: entries larger than this are treated as absent.
inline constexpr std::size_t kPasswdBufferMax = 1 << 20;

}  // namespace velo::limits
