// Resource scopes: the named resources a page (or form XObject) can reach, with the nearest
// definition of each name.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pdfm {

// One named resource: the referenced object's identity (0 0 for a direct value), its handle,
// and whether the value was written directly in the resource dictionary.
struct ResourceRef {
  QPDFObjGen ref;
  QPDFObjectHandle handle;
  bool direct = false;
};

}  // namespace pdfm

namespace pdfi {

// Resource name with its leading "/" to the resource.
using ResMap = std::map<std::string, pdfm::ResourceRef>;

struct ResScope {
  ResMap xobject;
  ResMap font;
  ResMap extgstate;
  ResMap colorspace;
  ResMap shading;
  ResMap pattern;
  ResMap properties;

  // The map of a resource category key ("/XObject", "/Font", ...); null for any other key.
  ResMap* map_for(std::string_view category_key);
  const ResMap* map_for(std::string_view category_key) const;
};

// The seven category keys in the order of the scope's maps.
inline constexpr const char* kResourceCategories[7] = {"/XObject", "/Font",    "/ExtGState", "/ColorSpace",
                                                       "/Shading", "/Pattern", "/Properties"};

}  // namespace pdfi

namespace pdfp {

// Adds one entry per key of resources[sub_key] (a dictionary) to `map`; a name the map already
// holds keeps its entry, so callers walking from the nearest scope outwards get the nearest
// definition. Nothing happens when `resources` or the sub-dictionary is not a dictionary.
void fill_scope_map(QPDFObjectHandle resources, const std::string& sub_key, pdfi::ResMap& map);

}  // namespace pdfp
