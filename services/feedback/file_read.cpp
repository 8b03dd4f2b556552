#include "services/feedback/file_read.h"

#include <utility>

namespace velofeedback {

bool read_regular_file(const std::filesystem::path& path, std::size_t max_bytes, bool follow_link, std::string* out,
                       bool* over, OverBound when_over) {
  if (over) *over = false;
  std::string data;
  const velo::ReadStatus status = velo::read_regular_file(path, {max_bytes, follow_link, when_over}, &data);
  if (status != velo::ReadStatus::ok && status != velo::ReadStatus::too_big) return false;
  if (status == velo::ReadStatus::too_big && over) *over = true;
  if (out) *out = std::move(data);
  return true;
}

}  // namespace velofeedback
