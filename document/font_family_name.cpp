/*
 * Trims a PDF font name from both ends, subset prefix first.
 */
#include "document/font_family_name.h"

#include "pdf/text/page_text_model.h"

namespace velo {

std::string font_family_from_name(const std::string& name) {
  std::string family = strip_subset_prefix(name);
  const std::size_t cut = family.find_first_of("-,");
  // A cut at 0, as in "-Bold", would leave an empty family.
  if (cut != std::string::npos && cut > 0) family.resize(cut);
  return family;
}

}  // namespace velo
