// Page lists as callers hand them (64-bit) narrowed for the engines (32-bit).
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace velo {

// Each value that fits 32 bits as it is; any other becomes `invalid` (a value the engine
// refuses or ignores), never a wrapped value that could name a real page.
inline std::vector<std::int32_t> narrow_page_list(const std::vector<std::int64_t>& values, std::int32_t invalid) {
  std::vector<std::int32_t> out;
  out.reserve(values.size());
  for (std::int64_t v : values)
    out.push_back(v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()
                      ? static_cast<std::int32_t>(v)
                      : invalid);
  return out;
}

}  // namespace velo
