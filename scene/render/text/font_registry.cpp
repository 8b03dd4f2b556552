/*
 * Keeps one map from family name to typeface behind a single mutex, with a generation counter
 * beside it. Registering under a non-empty name and removing by prefix both raise the counter
 * while holding the lock, even when the map ends up unchanged. A lookup tries the whole text first
 * and then the first item of a comma list. Typefaces taken out of the map are let go only after
 * the mutex is open again.
 */
#include "scene/render/text/font_registry.h"

#include <algorithm>

namespace lumofont {

std::string clean_family_name(const std::string& text) {
  auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  std::size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  std::string out = text.substr(b, e - b);
  // The length test keeps a lone quote from matching itself as a pair; blanks inside the quotes
  // stay, so "' A '" gives " A ".
  if (out.size() >= 2 && (out.front() == '"' || out.front() == '\'') && out.back() == out.front())
    out = out.substr(1, out.size() - 2);
  return out;
}

}  // namespace lumofont

namespace svgscene {

FontRegistry& font_registry() {
  // Allocated and never deleted, so no destructor runs at exit while another thread may still be
  // using the map.
  static FontRegistry* registry = new FontRegistry();
  return *registry;
}

gfx::TypefacePtr find_registered_typeface(const std::string& family_text) {
  FontRegistry& reg = font_registry();
  {
    std::lock_guard<std::mutex> lock(reg.mutex);
    if (reg.fonts.empty()) return nullptr;
    auto it = reg.fonts.find(family_text);
    if (it != reg.fonts.end()) return it->second;
  }
  const std::size_t comma = family_text.find(',');
  // Text without a comma is matched only as written: no blanks or quotes are removed from it.
  if (comma == std::string::npos) return nullptr;
  // Only space, tab, CR and LF are trimmed here (not form feed), then the quotes.
  std::string first = family_text.substr(0, comma);
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t b = 0, e = first.size();
  while (b < e && blank(first[b])) ++b;
  while (e > b && blank(first[e - 1])) --e;
  first = first.substr(b, e - b);
  if (first.size() >= 2 && (first.front() == '"' || first.front() == '\'') && first.back() == first.front())
    first = first.substr(1, first.size() - 2);
  if (first.empty()) return nullptr;
  // The lock was dropped while the item was being cleaned, so this second search may see a newer
  // map than the first.
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.fonts.find(first);
  return it != reg.fonts.end() ? it->second : nullptr;
}

// Relaxed order is enough because the counter is raised under the mutex: a reader that sees the
// new number and then looks a name up waits for the change to finish.
std::uint64_t registry_generation() { return font_registry().generation.load(std::memory_order_relaxed); }

std::size_t registered_family_count() {
  FontRegistry& reg = font_registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  return reg.fonts.size();
}

std::vector<std::string> registered_families(const std::string& prefix) {
  std::vector<std::string> out;
  {
    FontRegistry& reg = font_registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (const auto& [name, tf] : reg.fonts)
      if (name.compare(0, prefix.size(), prefix) == 0) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void register_font_family(const std::string& name, gfx::TypefacePtr typeface) {
  if (name.empty()) return;
  FontRegistry& reg = font_registry();
  gfx::TypefacePtr released;  // an entry replaced or removed is released outside the lock
  // Declared after `released`, so it is destroyed first and the mutex opens before the old
  // typeface's reference is dropped.
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.generation.fetch_add(1, std::memory_order_relaxed);
  if (typeface) {
    auto& slot = reg.fonts[name];
    released = std::move(slot);
    slot = std::move(typeface);
  } else {
    auto it = reg.fonts.find(name);
    if (it != reg.fonts.end()) {
      released = std::move(it->second);
      reg.fonts.erase(it);
    }
  }
}

std::int64_t remove_font_families(const std::string& prefix) {
  FontRegistry& reg = font_registry();
  // Declared before the lock for the same reason as in register_font_family; it also supplies the
  // count returned.
  std::unordered_map<std::string, gfx::TypefacePtr> removed;
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.generation.fetch_add(1, std::memory_order_relaxed);
  if (prefix.empty()) {
    removed.swap(reg.fonts);
    return std::int64_t(removed.size());
  }
  for (auto it = reg.fonts.begin(); it != reg.fonts.end();) {
    // Plain bytes, so "pdf:7/" takes "pdf:7/a" but leaves "pdf:70/a".
    if (it->first.size() >= prefix.size() && it->first.compare(0, prefix.size(), prefix) == 0) {
      removed.emplace(it->first, std::move(it->second));
      it = reg.fonts.erase(it);
    } else {
      ++it;
    }
  }
  return std::int64_t(removed.size());
}

}  // namespace svgscene
