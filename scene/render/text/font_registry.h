// The process-wide registry of fonts that the system registers under family names of its own
// (the fonts embedded in open documents, under "pdf:<token>/..." names), consulted before any
// installed family when scene text names a font. Entries are typefaces shared with their
// other holders; removing an entry never invalidates a typeface someone still holds.
//
// The text layout (text_layout.h) registers and removes fonts through these functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/typeface.h"

namespace lumofont {

// A family-list item cleaned: surrounding tab, line feed, form feed, carriage return and
// space removed, then one pair of matching single or double quotes when at least 2 bytes
// remain.
std::string clean_family_name(const std::string& text);

}  // namespace lumofont

namespace svgscene {

struct FontRegistry {
  std::mutex mutex;
  std::unordered_map<std::string, gfx::TypefacePtr> fonts;
  std::atomic<std::uint64_t> generation{0};
};

// The registry, created on first use (thread-safe) and kept until the process ends.
FontRegistry& font_registry();

// The typeface registered for a CSS family text: the whole text when it is a registered
// name; otherwise, for a list, its first item cleaned (spaces, tabs, CR, LF and one pair of
// quotes removed). Null when neither is registered.
gfx::TypefacePtr find_registered_typeface(const std::string& family_text);

// Number of registered families (for tests and diagnostics).
std::size_t registered_family_count();
// The registered family names that begin with the prefix, sorted (for diagnostics).
std::vector<std::string> registered_families(const std::string& prefix);

// Stores the typeface under the exact name, replacing an earlier one; a null typeface removes
// the name; an empty name is ignored.
void register_font_family(const std::string& name, gfx::TypefacePtr typeface);
// Removes every family whose name begins with the prefix (byte comparison), or every family
// for an empty prefix; returns how many were removed.
std::int64_t remove_font_families(const std::string& prefix);

// Changes with every registration or removal, so that a cached answer can tell it is stale.
std::uint64_t registry_generation();

}  // namespace svgscene

// Users of the registry reach it through the text layout's operations.
#include "scene/render/text/text_layout.h"
