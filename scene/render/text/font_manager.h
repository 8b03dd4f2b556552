// The font manager of scene text: the CSS generic families mapped to fixed family names (those
// of the desktop system the page scenes were first drawn on), every other request handed to the
// platform font manager, which maps such names to the families installed here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pdf/text/platform_font_mgr.h"

namespace lumofont {

// The family a lower-cased generic family asks for: sans-serif Helvetica, monospace Courier,
// cursive Apple Chancery, fantasy Papyrus, system-ui Helvetica Neue; serif and anything else
// Times.
const char* generic_family_target(const std::string& lower_name);

// Whether the lower-cased name is one of the six generic families.
bool is_generic_family(const std::string& lower_name);

class WebKitCompatFontMgr {
 public:
  explicit WebKitCompatFontMgr(std::shared_ptr<pdft::PlatformFontMgr> base) : base_(std::move(base)) {}

  const std::shared_ptr<pdft::PlatformFontMgr>& base() const { return base_; }

  // Passed to the platform manager unchanged (no generic mapping).
  gfx::TypefacePtr match_family_style(const std::string& family, const pdft::FontStyle& style) const;
  gfx::TypefacePtr match_family_style_character(const std::string& family, const pdft::FontStyle& style,
                                                const std::vector<std::string>& bcp47, char32_t character) const;

  // A CSS family list resolved in order: the first generic family ends the list with its
  // mapped family; another name ends it when the platform has that family. A list that gives
  // nothing ends with Times. Null only when the platform has no face at all.
  gfx::TypefacePtr legacy_make_typeface(const std::string& family_list, const pdft::FontStyle& style) const;

  // The platform's face for the family, else its default face for the name.
  gfx::TypefacePtr match_or_legacy(const std::string& family, const pdft::FontStyle& style) const;

 private:
  std::shared_ptr<pdft::PlatformFontMgr> base_;
};

}  // namespace lumofont
