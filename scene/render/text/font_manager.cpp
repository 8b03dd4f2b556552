/*
 * Answers font requests from a wrapped base manager, adding generic family names and a last-resort
 * family. The two match calls pass straight through, while the legacy call walks a comma-separated
 * family list and takes the first hit. With no base manager, these calls return null.
 */
#include "scene/render/text/font_manager.h"

#include "scene/render/text/font_registry.h"

namespace lumofont {

namespace {

std::string ascii_lower(std::string s) {
  // Bytes outside A to Z, UTF-8 sequences included, pass through unchanged.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

// Expects a lower-case name. "serif" and any unknown name both end at Times, so callers test
// is_generic_family first.
const char* generic_family_target(const std::string& lower_name) {
  if (lower_name == "sans-serif") return "Helvetica";
  if (lower_name == "monospace") return "Courier";
  if (lower_name == "cursive") return "Apple Chancery";
  if (lower_name == "fantasy") return "Papyrus";
  if (lower_name == "system-ui") return "Helvetica Neue";
  return "Times";
}

// Keep in step with generic_family_target: a name listed only there would be looked up as an
// ordinary family.
bool is_generic_family(const std::string& n) {
  return n == "serif" || n == "sans-serif" || n == "monospace" || n == "cursive" || n == "fantasy" ||
         n == "system-ui";
}

gfx::TypefacePtr WebKitCompatFontMgr::match_family_style(const std::string& family,
                                                         const pdft::FontStyle& style) const {
  return base_ ? base_->match_family_style(family, style) : nullptr;
}

gfx::TypefacePtr WebKitCompatFontMgr::match_family_style_character(const std::string& family,
                                                                   const pdft::FontStyle& style,
                                                                   const std::vector<std::string>& bcp47,
                                                                   char32_t character) const {
  return base_ ? base_->match_family_style_character(family, style, bcp47, character) : nullptr;
}

gfx::TypefacePtr WebKitCompatFontMgr::match_or_legacy(const std::string& family, const pdft::FontStyle& style) const {
  if (!base_) return nullptr;
  // The legacy route is tried only when the style match finds nothing.
  if (auto tf = base_->match_family_style(family, style)) return tf;
  return base_->legacy_make_typeface(family, style);
}

gfx::TypefacePtr WebKitCompatFontMgr::legacy_make_typeface(const std::string& family_list,
                                                           const pdft::FontStyle& style) const {
  if (!base_) return nullptr;
  std::size_t pos = 0;
  // An empty list skips the loop and goes straight to Times.
  while (pos <= family_list.size() && !family_list.empty()) {
    std::size_t comma = family_list.find(',', pos);
    if (comma == std::string::npos) comma = family_list.size();
    const std::string name = clean_family_name(family_list.substr(pos, comma - pos));
    pos = comma + 1;
    // Blank entries, as between two commas, are passed over.
    if (!name.empty()) {
      const std::string lower = ascii_lower(name);
      // A generic family ends the list, whatever the platform makes of its target.
      if (is_generic_family(lower)) return match_or_legacy(generic_family_target(lower), style);
      // No legacy attempt here, so that a miss moves on to the next name. In "Foo, monospace, Bar"
      // a missing Foo leads to Courier, and Bar is never tried.
      if (auto tf = base_->match_family_style(name, style)) return tf;
    }
    if (comma == family_list.size()) break;
  }
  return match_or_legacy("Times", style);
}

}  // namespace lumofont
