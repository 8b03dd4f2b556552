#include "foundation/small_text.h"

namespace velo {

std::string to_lower(std::string text) {
  // Written out rather than through tolower, so a locale set by a library cannot widen it.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace velo
