/*
 * Keeps a scope's named PDF resources sorted by category: a category key selects one map, and
 * filling copies a sub-dictionary into a map without replacing names already there. Callers
 * therefore have to fill in order of precedence.
 */
#include "pdf/model/res_scope.h"

namespace pdfi {

ResMap* ResScope::map_for(std::string_view key) {
  // The cast only removes the const added to reuse the other overload's key chain; this object is
  // non-const here.
  return const_cast<ResMap*>(static_cast<const ResScope*>(this)->map_for(key));
}

const ResMap* ResScope::map_for(std::string_view key) const {
  if (key == "/XObject") return &xobject;
  if (key == "/Font") return &font;
  if (key == "/ExtGState") return &extgstate;
  if (key == "/ColorSpace") return &colorspace;
  if (key == "/Shading") return &shading;
  if (key == "/Pattern") return &pattern;
  if (key == "/Properties") return &properties;
  return nullptr;
}

}  // namespace pdfi

namespace pdfp {

void fill_scope_map(QPDFObjectHandle resources, const std::string& sub_key, pdfi::ResMap& map) {
  if (!resources.isDictionary()) return;
  QPDFObjectHandle sub = resources.getKey(sub_key);
  if (!sub.isDictionary()) return;
  for (const auto& [name, value] : sub.getDictAsMap()) {
    if (map.count(name)) continue;
    pdfm::ResourceRef ref;
    ref.direct = !value.isIndirect();
    // Direct values all share the default identity, so `direct` tells them apart from real
    // references.
    ref.ref = value.isIndirect() ? value.getObjGen() : QPDFObjGen();
    ref.handle = value;
    map.emplace(name, std::move(ref));
  }
}

}  // namespace pdfp
