// The MCP tool catalogue: the tools named in VELOMCPTools.json, shipped beside the program.
// tools/call refuses any name the catalogue does not hold; a built-in table withholds the tools
// this build cannot run even when the file lists them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/json.h"

namespace velomcp {

struct ToolEntry {
  std::string name;
  std::string description;
  velowin::JsonValue input_schema;  // an object
};

inline constexpr const char* kCatalogFileName = "VELOMCPTools.json";

class ToolCatalog {
 public:
  // Reads the file and parses it; on failure the catalogue is empty and *error says why.
  bool load(const std::string& path, std::string* error);
  // Fills the catalogue from JSON text; true also when no element was usable.
  bool parse(const std::string& text, std::string* error);
  std::size_t advertised_count() const;
  const std::vector<ToolEntry>& entries() const { return entries_; }
  // The first entry with exactly this name, or null.
  const ToolEntry* find(const std::string& name) const;

 private:
  std::vector<ToolEntry> entries_;
};

// The catalogue file: $VELO_ASSETS_DIR/VELOMCPTools.json, else the first found beside the
// running executable in assets/, ../assets/, ../../assets/ and ../share/velomark/assets/;
// empty when there is none.
std::string find_catalog_path();
// The same search from a given executable path (tests, and the one above).
std::string find_catalog_path_from(const std::string& assets_dir, const std::string& exe_path);

bool is_advertised(const ToolEntry& entry);
// Why a withheld tool is not offered, or empty for any other name.
std::string withheld_reason(const std::string& name);

}  // namespace velomcp
