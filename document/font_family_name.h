// The family part of a PDF font name, as Word export and the fonts report name a font.
#pragma once

#include <string>

namespace velo {

// The name without a subset prefix (six capital ASCII letters and "+", removed only from a name
// longer than seven bytes), cut before its first "-" or "," unless that is its first character:
// "ABCDEF+Helvetica-BoldOblique" gives "Helvetica".
std::string font_family_from_name(const std::string& name);

}  // namespace velo
