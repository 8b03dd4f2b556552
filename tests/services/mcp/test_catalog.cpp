// The tool catalogue: which file is found, what it yields, and which tools are withheld.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "services/mcp/tool_catalog.h"
#include "services/mcp/tool_runner.h"
#include "tests/common/shell.h"

namespace {

namespace fs = std::filesystem;
using velomcp::ToolCatalog;

// Parent folders are made first because an ofstream does not create them. The stream is a
// temporary, so the text is flushed and the file closed by the end of the statement, and a caller
// can look for the file straight away.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(McpCatalog, ParsesUsableEntriesAndRefusesOtherShapes) {
  struct Case {
    const char* json;
    bool ok;
    const char* names;    // entry names joined by ','
    const char* error;    // expected error, "" for none, "*" for any parser message
  } cases[] = {
      {R"j({"tools":[{"name":"a","description":"d"},{"name":"b"},7]})j", true, "a", ""},
      {R"j({"tools":[{"name":"a","description":"d","inputSchema":[]},{"name":1,"description":"x"},)j"
       R"j({"name":"a","description":"second"}]})j",
       true, "a,a", ""},
      {R"j({"tools":[]})j", true, "", ""},
      {R"j({"tools":{}})j", false, "", "the catalog has no \"tools\" array"},
      {R"j([{"name":"a","description":"d"}])j", false, "", "the catalog has no \"tools\" array"},
      {R"j({"tools":[)j", false, "", "*"},
  };
  for (const Case& c : cases) {
    ToolCatalog catalog;
    // Each row starts from a catalogue that already holds "old". No expected list contains that
    // name, so the rows also show that a parse replaces earlier entries, and that a failed parse
    // leaves the catalogue empty rather than keeping the old contents.
    ASSERT_TRUE(catalog.parse(R"j({"tools":[{"name":"old","description":"d"}]})j", nullptr));
    std::string error;
    EXPECT_EQ(catalog.parse(c.json, &error), c.ok) << c.json;
    std::string names;
    // The comma goes in front of every name but the first: two entries named a give "a,a", and an
    // empty catalogue gives "".
    for (const auto& entry : catalog.entries()) names += (names.empty() ? "" : ",") + entry.name;
    EXPECT_EQ(names, c.names) << c.json;
    // For "*" only the presence of a message counts, as its wording belongs to the JSON parser.
    // For rows that parse, the expected "" also checks that success writes no error.
    if (std::string(c.error) == "*")
      EXPECT_FALSE(error.empty()) << c.json;
    else
      EXPECT_EQ(error, c.error) << c.json;
  }
  ToolCatalog catalog;
  ASSERT_TRUE(catalog.parse(R"j({"tools":[{"name":"a","description":"d","inputSchema":"no"},)j"
                            R"j({"name":"a","description":"second"}]})j",
                            nullptr));
  // An inputSchema that is not an object does not cost the tool its entry; an empty object schema
  // takes its place.
  EXPECT_EQ(velowin::json_dump(catalog.entries()[0].input_schema), R"j({"type":"object","properties":{}})j");
  // Duplicate names are both kept, and find returns the earlier one.
  EXPECT_EQ(catalog.find("a")->description, "d");
  // Lookup is case-sensitive and gives null when nothing matches, so callers have to test the
  // pointer.
  EXPECT_EQ(catalog.find("A"), nullptr);
}

TEST(McpCatalog, WithheldToolsAreNotCounted) {
  ToolCatalog catalog;
  ASSERT_TRUE(catalog.parse(R"j({"tools":[{"name":"x","description":"d"},{"name":"compare_page","description":"d"},)j"
                            R"j({"name":"y","description":"d"}]})j",
                            nullptr));
  // A withheld tool stays in entries() and is left out of the advertised count only: three entries
  // are stored, two are advertised.
  EXPECT_EQ(catalog.entries().size(), 3u);
  EXPECT_EQ(catalog.advertised_count(), 2u);
  EXPECT_FALSE(velomcp::is_advertised(catalog.entries()[1]));
  EXPECT_NE(velomcp::withheld_reason("compare_page").find("Linux has no PDFKit"), std::string::npos);
  // An empty reason means the tool is not withheld. The name must match exactly, so a capital C is
  // enough to miss.
  EXPECT_EQ(velomcp::withheld_reason("Compare_page"), "");
}

TEST(McpCatalog, LoadReportsUnreadableFilesAndFindsTheFileInOrder) {
  const std::string dir = testshell::temp_dir("velomcp-catalog");
  ASSERT_FALSE(dir.empty());
  const fs::path root = dir;
  ToolCatalog catalog;
  std::string error;
  EXPECT_FALSE(catalog.load(dir + "/missing.json", &error));
  EXPECT_EQ(error, "cannot read " + dir + "/missing.json");
  // A FIFO in place of the file is refused at once rather than waited on.
  ASSERT_EQ(::mkfifo((dir + "/fifo.json").c_str(), 0600), 0);
  EXPECT_FALSE(catalog.load(dir + "/fifo.json", &error));

  const std::string exe = dir + "/prefix/bin/velomark";
  // Only the program's folder is created, not the program itself. The folder has to exist because
  // the paths tried go through "bin/..", which the system resolves only if bin is there.
  fs::create_directories(root / "prefix/bin");
  EXPECT_EQ(velomcp::find_catalog_path_from("", exe), "");
  write_text(root / "prefix/share/velomark/assets/VELOMCPTools.json", "{}");
  // From here files are added without removing the earlier ones, starting with the place that
  // ranks lowest. Each new check therefore shows that the new place beats those before it. The
  // path comes back with its ".." still in it, so the comparison is on the unnormalised text.
  EXPECT_EQ(velomcp::find_catalog_path_from("", exe), dir + "/prefix/bin/../share/velomark/assets/VELOMCPTools.json");
  write_text(root / "assets/VELOMCPTools.json", "{}");
  EXPECT_EQ(velomcp::find_catalog_path_from("", exe), dir + "/prefix/bin/../../assets/VELOMCPTools.json");
  write_text(root / "prefix/assets/VELOMCPTools.json", "{}");
  EXPECT_EQ(velomcp::find_catalog_path_from("", exe), dir + "/prefix/bin/../assets/VELOMCPTools.json");
  // A folder of the file's name does not count.
  fs::create_directories(root / "prefix/bin/assets/VELOMCPTools.json");
  EXPECT_EQ(velomcp::find_catalog_path_from("", exe), dir + "/prefix/bin/../assets/VELOMCPTools.json");
  // VELO_ASSETS_DIR wins when it holds the file, and is passed over when it does not.
  write_text(root / "override/VELOMCPTools.json", "{}");
  EXPECT_EQ(velomcp::find_catalog_path_from(dir + "/override", exe), dir + "/override/VELOMCPTools.json");
  // prefix does hold the file, but one level down in assets. The override is looked into directly,
  // without that subfolder, so it misses and the search by program path decides.
  EXPECT_EQ(velomcp::find_catalog_path_from(dir + "/prefix", exe), dir + "/prefix/bin/../assets/VELOMCPTools.json");
  testshell::remove_dir(dir);
}

TEST(McpCatalog, ShippedCatalogueNamesOnlyWhatTheRunnerDispatches) {
  ToolCatalog catalog;
  std::string error;
  ASSERT_TRUE(catalog.load(std::string(VELO_SOURCE_DIR) + "/assets/VELOMCPTools.json", &error)) << error;
  // One entry per tool the runner dispatches, in its order; all but compare_page advertised.
  const std::vector<std::string> names = velomcp::dispatched_tool_names();
  // This has to be an ASSERT: the loop below indexes entries() by positions in names, and a
  // shorter catalogue would be read past its end.
  ASSERT_EQ(catalog.entries().size(), names.size());
  // The number is written out, so adding or withholding a tool means changing it here too. With
  // the one withheld tool it makes 34 entries.
  EXPECT_EQ(catalog.advertised_count(), 33u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const velomcp::ToolEntry& entry = catalog.entries()[i];
    EXPECT_EQ(entry.name, names[i]);
    EXPECT_FALSE(entry.description.empty()) << entry.name;
    const velowin::JsonValue* type = velowin::json_find_member(entry.input_schema, "type");
    ASSERT_TRUE(type && type->is_string()) << entry.name;
    EXPECT_EQ(type->text, "object") << entry.name;
    const velowin::JsonValue* properties = velowin::json_find_member(entry.input_schema, "properties");
    ASSERT_TRUE(properties && properties->is_object()) << entry.name;
    const velowin::JsonValue* required = velowin::json_find_member(entry.input_schema, "required");
    // A schema may leave out "required". Where it is present, each name listed must also be
    // described under "properties", or a client would be told to send an argument the schema does
    // not explain.
    if (!required) continue;
    for (const velowin::JsonValue& name : required->items)
      EXPECT_NE(velowin::json_find_member(*properties, name.text), nullptr) << entry.name << " " << name.text;
  }
}

}  // namespace
