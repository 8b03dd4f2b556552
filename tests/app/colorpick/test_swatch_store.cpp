// The .ase reader against fixtures written by make_ase_fixtures.py (every model, groups, names
// beyond the BMP, every truncation, lying counts and lengths), and the swatch store in a
// per-user data folder of the test's own.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/colorpick/swatch_store.h"
#include "common/scoped_env.h"
#include "foundation/json.h"

namespace {

namespace fs = std::filesystem;
using velowin::JsonValue;

// A file that cannot be opened comes back as an empty string, not an error, so a wrong path shows
// up only when the contents are compared.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Truncates whatever the file held. It creates no folders: the parent must already exist or
// nothing is written.
void spill(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

// mkdtemp overwrites the six X's in its argument, so the template lives in a writable string of
// its own. On failure the result is an empty path.
fs::path make_temp_dir(const char* tag) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
  const char* made = mkdtemp(tmpl.data());
  return made ? fs::path(made) : fs::path();
}

// Runs the Python generator once per suite into a fresh folder and keeps its expected.json as the
// referee for what the reader returns. SpotStore inherits these static functions, so the generator
// runs again for that suite, and the shared statics then describe its own folder.
class AseFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = make_temp_dir("velo-ase");
    const std::string cmd = "python3 '" + std::string(VELO_SOURCE_DIR) + "/tests/app/colorpick/make_ase_fixtures.py' '" +
                            dir_.string() + "'";
    // Needs python3 on the PATH. The script must have run before expected.json can be read on the
    // next line.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ASSERT_TRUE(velowin::json_parse(slurp(dir_ / "expected.json"), &expected_, nullptr));
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The size is passed apart from the bytes so that a test can claim a different length, such as 0
  // for a full buffer.
  static std::vector<veloui::SpotSwatch> parse(const std::string& bytes, std::size_t size) {
    return veloui::parse_ase(reinterpret_cast<const std::uint8_t*>(bytes.data()), size);
  }
  // Compares the first `count` expected swatches, so `want` may list more than a truncated file
  // can give. The size assertion comes first because the loop indexes `got` by `count`; when it
  // fails, it leaves this helper only, and the calling test goes on.
  static void expect_same(const std::vector<veloui::SpotSwatch>& got, const JsonValue& want, std::size_t count,
                          const std::string& where) {
    ASSERT_EQ(got.size(), count) << where;
    for (std::size_t i = 0; i < count; ++i) {
      const JsonValue& w = want.items[i];
      EXPECT_EQ(got[i].name, velowin::json_find_member(w, "name")->text) << where << " #" << i;
      EXPECT_EQ(got[i].hex, velowin::json_find_member(w, "hex")->text) << where << " #" << i;
      // Each expected swatch must carry a "cmyk" member: an array of four inks in the order c, m,
      // y, k for a CMYK colour, and some other value for the rest.
      const JsonValue* cmyk = velowin::json_find_member(w, "cmyk");
      EXPECT_EQ(got[i].is_cmyk, cmyk->is_array()) << where << " #" << i;
      if (cmyk->is_array()) {
        const double values[4] = {got[i].c, got[i].m, got[i].y, got[i].k};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(values[k], cmyk->items[std::size_t(k)].number) << where << " #" << i;
      }
    }
  }
  static fs::path dir_;
  static JsonValue expected_;
};
fs::path AseFixtures::dir_;
JsonValue AseFixtures::expected_;

TEST_F(AseFixtures, EveryFixtureReadsBackExactly) {
  ASSERT_TRUE(expected_.is_object());
  // Without a lower bound, an empty expected.json would let the loop below pass having checked
  // nothing.
  EXPECT_GE(expected_.members.size(), 12u);
  for (const auto& [file, entry] : expected_.members) {
    const std::string bytes = slurp(dir_ / file);
    const JsonValue& want = *velowin::json_find_member(entry, "swatches");
    expect_same(parse(bytes, bytes.size()), want, want.items.size(), file);
  }
  // The documented values for every colour model.
  const std::string bytes = slurp(dir_ / "every_model.ase");
  const std::vector<veloui::SpotSwatch> got = parse(bytes, bytes.size());
  ASSERT_GE(got.size(), 8u);
  EXPECT_EQ(got[0].hex, "#FF8000");
  EXPECT_EQ(got[1].hex, "#00FF80");
  EXPECT_EQ(got[2].hex, "#808080");
  EXPECT_EQ(got[3].hex, "#FF0000");
  EXPECT_TRUE(got[3].is_cmyk);
  EXPECT_EQ(got[3].m, 100);
  EXPECT_EQ(got[5].hex, "#FFFFFF");
  EXPECT_EQ(got[6].hex, "#777777");
  EXPECT_EQ(got[7].hex, "#000000");
  // Two empty inputs: a real buffer of length 0, and a null pointer with a length of 100, which
  // must not be followed.
  EXPECT_TRUE(parse(bytes, 0).empty());
  EXPECT_TRUE(veloui::parse_ase(nullptr, 100).empty());
}

// Cut after every byte, a file gives exactly the swatches of the blocks that are whole.
TEST_F(AseFixtures, EveryTruncationKeepsTheWholeBlocks) {
  for (const char* file : {"every_model.ase", "groups.ase", "utf16_names.ase", "lying_lengths.ase"}) {
    const std::string bytes = slurp(dir_ / file);
    const JsonValue& entry = *velowin::json_find_member(expected_, file);
    const JsonValue& want = *velowin::json_find_member(entry, "swatches");
    const JsonValue& ends = *velowin::json_find_member(entry, "block_ends");
    // The upper bound is included, so the last round reads the uncut file.
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
      std::size_t count = 0;
      // Each block_ends item pairs an end offset with the number of swatches complete by then, and
      // the last pair that fits wins, so offsets must ascend. With pairs (40, 1) and (70, 2), a
      // cut at 69 expects one swatch and a cut at 70 expects two. Under 12 bytes, the length of
      // the .ase header, none is expected.
      if (size >= 12)
        for (const JsonValue& e : ends.items)
          if (e.items[0].number <= double(size)) count = std::size_t(e.items[1].number);
      // The copy is exactly `size` bytes, so a read past it is a fault the sanitizers catch.
      const std::string cut = bytes.substr(0, size);
      expect_same(parse(cut, cut.size()), want, count, std::string(file) + " cut at " + std::to_string(size));
    }
  }
}

// Gives each test an empty data folder through XDG_DATA_HOME, so imports neither touch the user's
// own store nor leak from one test to the next.
class SpotStore : public AseFixtures {
 protected:
  void SetUp() override {
    home_ = make_temp_dir("velo-spot");
    env_ = std::make_unique<testenv::ScopedEnv>("XDG_DATA_HOME", home_.string());
  }
  void TearDown() override {
    // The override goes first, while the folder it names still exists.
    env_.reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  // Only a path: the velomark folder is not made here, so a test that writes the store by hand
  // must create it first.
  fs::path store() const { return home_ / "velomark" / "spotlibs.json"; }
  fs::path home_;
  std::unique_ptr<testenv::ScopedEnv> env_;
};

TEST_F(SpotStore, ImportNamesByStemReplacesTheSameNameAndReadsBack) {
  EXPECT_EQ(veloui::spotlibs_path(), store().string());
  EXPECT_TRUE(veloui::load_spot_libraries().empty());
  // Only the last extension is dropped, so the inner dot stays in the name and the id.
  EXPECT_EQ(veloui::import_ase_file((dir_ / "Brand.Colours.ase").string()), "ase:Brand.Colours");
  // A file name that is nothing but the extension leaves no stem to use, and the library is called
  // "Imported".
  EXPECT_EQ(veloui::import_ase_file((dir_ / ".ase").string()), "ase:Imported");
  // The repeated import must replace its library: three successful imports leave two libraries
  // below.
  EXPECT_EQ(veloui::import_ase_file((dir_ / "Brand.Colours.ase").string()), "ase:Brand.Colours");
  // Nothing readable, or no file: no id and the store stays as it was.
  const std::string before = slurp(store());
  EXPECT_EQ(veloui::import_ase_file((dir_ / "bad_signature.ase").string()), "");
  EXPECT_EQ(veloui::import_ase_file((dir_ / "missing.ase").string()), "");
  EXPECT_EQ(veloui::import_ase_file(dir_.string()), "");
  EXPECT_EQ(slurp(store()), before);

  const std::vector<veloui::SpotLibrary> libs = veloui::load_spot_libraries();
  ASSERT_EQ(libs.size(), 2u);
  EXPECT_EQ(libs[0].name, "Brand.Colours");
  EXPECT_EQ(libs[0].id, "ase:Brand.Colours");
  EXPECT_FALSE(libs[0].builtin);
  EXPECT_EQ(libs[1].name, "Imported");
  // The stored library is checked against groups.ase, though it was imported from
  // Brand.Colours.ase, so the generator must give both files the same swatches.
  const std::string bytes = slurp(dir_ / "groups.ase");
  const std::vector<veloui::SpotSwatch> parsed = parse(bytes, bytes.size());
  ASSERT_EQ(libs[0].swatches.size(), parsed.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    EXPECT_EQ(libs[0].swatches[i].name, parsed[i].name);
    EXPECT_EQ(libs[0].swatches[i].hex, parsed[i].hex);
    EXPECT_EQ(libs[0].swatches[i].is_cmyk, parsed[i].is_cmyk);
    EXPECT_EQ(libs[0].swatches[i].c, parsed[i].c);
  }
  // Keys in their order, no id, no built-in flag, inks only for CMYK colours.
  const std::string text = slurp(store());
  // rfind with position 0 can match only at the start, which makes this a prefix test. It fixes
  // the key order and the absence of spaces.
  EXPECT_EQ(text.rfind("{\"libraries\":[{\"name\":\"Brand.Colours\",\"colors\":[{\"name\":\"Before\",\"hex\":\"#1A334D\"}", 0), 0u)
      << text;
  EXPECT_EQ(text.find("\"id\""), std::string::npos);
  EXPECT_NE(text.find("\"name\":\"Brand ink\",\"hex\":"), std::string::npos);
  EXPECT_NE(text.find(",\"c\":"), std::string::npos);

  const std::vector<veloui::SpotLibrary> all = veloui::all_spot_libraries();
  // The two built-in libraries come first, then the two imported ones.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].id, "css");
  EXPECT_EQ(all[0].name, "CSS / X11 Named Colors");
  EXPECT_EQ(all[0].swatches.size(), 148u);
  EXPECT_TRUE(all[0].builtin);
  EXPECT_EQ(all[1].id, "werner");
  EXPECT_EQ(all[1].name, "Werner's Nomenclature (1814)");
  ASSERT_EQ(all[1].swatches.size(), 110u);
  EXPECT_EQ(all[1].swatches.front().name, "Snow White");
  EXPECT_EQ(all[1].swatches.back().hex, "#463C32");
  EXPECT_EQ(all[2].id, "ase:Brand.Colours");
}

TEST_F(SpotStore, MalformedEntriesAreSkippedAndNamesSortWithoutCase) {
  fs::create_directories(store().parent_path());
  // Of the seven entries three survive. "empty" goes because neither of its colours has both a
  // name and a hex, and the last four have no usable colour list, are not an object, or lack a
  // name.
  spill(store(), R"({"libraries":[
    {"name":"gamma","colors":[{"name":"g","hex":"#000001"}]},
    {"name":"beta","colors":[{"name":"b","hex":"not hex","c":1,"m":2,"y":3},{"name":"k","hex":"#0A0B0C","c":1,"m":2,"y":3,"k":4,"x":9}]},
    {"name":"Alpha","colors":[{"name":"a","hex":"#ABCDEF"},{"name":1,"hex":"#000000"},"text"]},
    {"name":"empty","colors":[{"hex":"#FFFFFF"},{"name":"no hex"}]},
    {"name":"not colours","colors":{}}, 7, {"colors":[]}]})");
  const std::vector<veloui::SpotLibrary> libs = veloui::load_spot_libraries();
  ASSERT_EQ(libs.size(), 3u);
  EXPECT_EQ(libs[0].name, "Alpha");
  EXPECT_EQ(libs[1].name, "beta");
  EXPECT_EQ(libs[2].name, "gamma");
  ASSERT_EQ(libs[0].swatches.size(), 1u);
  ASSERT_EQ(libs[1].swatches.size(), 2u);
  EXPECT_FALSE(libs[1].swatches[0].is_cmyk);  // c, m, y without k
  // A hex value needs only to be a string to be kept; its text is not checked on loading.
  EXPECT_EQ(libs[1].swatches[0].hex, "not hex");
  EXPECT_TRUE(libs[1].swatches[1].is_cmyk);
  EXPECT_EQ(libs[1].swatches[1].k, 4);
  // An empty file, a wrong top-level type, a wrong type for "libraries", cut-off JSON and a byte
  // that is not UTF-8 all load as no libraries.
  for (const char* text : {"", "[]", "{\"libraries\":{}}", "{\"libraries\":[", "\xFF"}) {
    spill(store(), text);
    EXPECT_TRUE(veloui::load_spot_libraries().empty()) << text;
  }
}

// An import never overwrites a store it could not read: that file is set aside first.
TEST_F(SpotStore, ADamagedStoreIsKeptAsideAndAFailedWriteImportsNothing) {
  fs::create_directories(store().parent_path());
  spill(store(), "{\"libraries\":[{\"name\":\"x\"");
  EXPECT_EQ(veloui::import_ase_file((dir_ / "groups.ase").string()), "ase:groups");
  // The damaged text must survive byte for byte under the added suffix, while the new store holds
  // just the imported library.
  EXPECT_EQ(slurp(store().string() + ".damaged"), "{\"libraries\":[{\"name\":\"x\"");
  EXPECT_EQ(veloui::load_spot_libraries().size(), 1u);

  // No folder can be made for the store (its parent is a file): no id, nothing claimed.
  const fs::path blocker = home_ / "file";
  spill(blocker, "x");
  // With a regular file as the data home, no subfolder can be created under it, whatever the
  // user's permissions. This override ends with the test body, before TearDown drops the outer
  // one.
  testenv::ScopedEnv blocked("XDG_DATA_HOME", blocker.string());
  EXPECT_EQ(veloui::import_ase_file((dir_ / "groups.ase").string()), "");
  EXPECT_FALSE(veloui::save_spot_libraries({}));
}

TEST(BuiltinLibraries, TablesAreOrderedAndWellFormed) {
  std::size_t n = 0;
  const veloui::BuiltinRow* css = veloui::css_rows(&n);
  ASSERT_EQ(n, 148u);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) {
      // Strictly less, so the check rules out duplicate names as well as wrong order.
      EXPECT_LT(std::string(css[i - 1].name), std::string(css[i].name));
    }
    // A '#' and six digits.
    EXPECT_EQ(std::string(css[i].hex).size(), 7u);
  }
  EXPECT_STREQ(css[0].name, "aliceblue");
  EXPECT_STREQ(css[n - 1].name, "yellowgreen");
  // Reuses `n`, which now holds the length of this second table.
  const veloui::BuiltinRow* werner = veloui::werner_rows(&n);
  EXPECT_EQ(n, 110u);
  EXPECT_STREQ(werner[66].name, "King's Yellow");
}

}  // namespace
