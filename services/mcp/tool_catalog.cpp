/*
 * Locates the catalogue file, turns its JSON into entries and decides which of them may be
 * offered. The path from find_catalog_path goes to load, which reads the file and leaves the rest
 * to parse. Withheld tools stay in the entries: entries() and find() still return them, so code
 * that offers or runs tools has to ask is_advertised or withheld_reason as well.
 */
#include "services/mcp/tool_catalog.h"

#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "foundation/translations.h"
#include "services/mcp/files.h"
#include "services/mcp/startup.h"

namespace velomcp {

namespace {

struct Withheld {
  const char* name;
  const char* reason;
};

// Names are matched exactly, and the reason is the text withheld_reason returns. Adding a row
// withholds a tool without any change to parsing.
constexpr Withheld kWithheld[] = {
    {"compare_page",
     "it renders the page with our engine and with a CoreGraphics/PDFKit referee of the same bytes, and that "
     "referee is macOS-only — Linux has no PDFKit. The same gap is declared for the repository's pdf_text_copy "
     "gate. render_page is the half that does exist here: it rasterizes a page through this app's own renderer."},
};

constexpr const char* kSearchFolders[] = {"/assets", "/../assets", "/../../assets", "/../share/velomark/assets"};

bool is_file(const std::string& path) {
  struct stat st{};
  // stat follows symbolic links, so a link to a file is accepted while a directory of that name is
  // not.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Stands in when a tool has no object as its inputSchema, which keeps the promise that
// input_schema is an object.
velowin::JsonValue empty_schema() {
  velowin::JsonValue schema = velowin::JsonValue::object();
  velowin::json_set_member(schema, "type", velowin::JsonValue("object"));
  velowin::json_set_member(schema, "properties", velowin::JsonValue::object());
  return schema;
}

}  // namespace

bool ToolCatalog::load(const std::string& path, std::string* error) {
  std::string text;
  if (!read_whole_file(path, &text)) {
    // parse is not reached on this path, so the old entries must be dropped here.
    entries_.clear();
    if (error) *error = std::string(veloui::tr("cannot read ")) + path;
    return false;
  }
  return parse(text, error);
}

bool ToolCatalog::parse(const std::string& text, std::string* error) {
  entries_.clear();
  velowin::JsonValue root;
  std::string parse_error;
  if (!velowin::json_parse(text, &root, &parse_error)) {
    if (error) *error = parse_error;
    return false;
  }
  const velowin::JsonValue* tools = velowin::json_find_member(root, "tools");
  if (!tools || !tools->is_array()) {
    if (error) *error = "the catalog has no \"tools\" array";
    return false;
  }
  entries_.reserve(tools->items.size());
  for (const velowin::JsonValue& item : tools->items) {
    const velowin::JsonValue* name = velowin::json_find_member(item, "name");
    const velowin::JsonValue* description = velowin::json_find_member(item, "description");
    // An unusable element is skipped without failing the load, so one bad tool does not hide the
    // others.
    if (!name || !name->is_string() || !description || !description->is_string()) continue;
    const velowin::JsonValue* schema = velowin::json_find_member(item, "inputSchema");
    // Duplicate names are all stored: find() returns the first, but advertised_count counts each
    // one.
    entries_.push_back({name->text, description->text, schema && schema->is_object() ? *schema : empty_schema()});
  }
  return true;
}

std::size_t ToolCatalog::advertised_count() const {
  std::size_t count = 0;
  for (const ToolEntry& entry : entries_) count += is_advertised(entry) ? 1 : 0;
  return count;
}

// The pointer refers into entries_ and is valid only until the next load or parse.
const ToolEntry* ToolCatalog::find(const std::string& name) const {
  for (const ToolEntry& entry : entries_)
    if (entry.name == name) return &entry;
  return nullptr;
}

std::string find_catalog_path_from(const std::string& assets_dir, const std::string& exe_path) {
  // A folder without the file is no error; the search goes on beside the executable.
  if (!assets_dir.empty()) {
    const std::string candidate = assets_dir + "/" + kCatalogFileName;
    if (is_file(candidate)) return candidate;
  }
  const std::size_t cut = exe_path.find_last_of("\\/");
  // "/opt/app/bin/velomark" gives "/opt/app/bin", so the second candidate lies in
  // "/opt/app/bin/../assets". A path without a separator, such as the empty one from a failed
  // exe_path_utf8, searches from the working directory.
  const std::string folder = cut == std::string::npos ? std::string(".") : exe_path.substr(0, cut);
  for (const char* sub : kSearchFolders) {
    const std::string candidate = folder + sub + "/" + kCatalogFileName;
    if (is_file(candidate)) return candidate;
  }
  return {};
}

std::string find_catalog_path() {
  const char* assets = std::getenv("VELO_ASSETS_DIR");
  return find_catalog_path_from(assets ? assets : "", exe_path_utf8());
}

bool is_advertised(const ToolEntry& entry) { return withheld_reason(entry.name).empty(); }

std::string withheld_reason(const std::string& name) {
  for (const Withheld& withheld : kWithheld)
    if (name == withheld.name) return withheld.reason;
  return {};
}

}  // namespace velomcp
