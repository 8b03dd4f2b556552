#include "foundation/small_text.h"

namespace velo {

std::string to_lower(std::string text) {
  // Written out rather than through tolower, so a locale set by a library cannot widen it.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace velo

namespace veloui {

std::string file_name_of(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace veloui
