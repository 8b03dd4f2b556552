// palettes.ini: the INI rules on text, the file's replacement and its refusals, and where the
// file lives (with the one-time copy from the program's folder).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/palettes/palettes_ini.h"
#include "common/scoped_env.h"
#include "common/shell.h"

namespace {

namespace fs = std::filesystem;
using veloui::IniText;

// The text is edited in place instead of being rebuilt from parsed values, so comments, junk lines
// and spacing outlive a change.
TEST(PalettesIni, TextRules) {
  // Mixes both line endings, spaces around the equals sign, a line with none, a quoted value and
  // section names in different cases.
  IniText ini(
      "; kept comment\r\n"
      "[Swatches]\r\n"
      "X = 120 \r\n"
      "y=-40\n"
      "junk line\n"
      "quoted=\"a b\"\n"
      "\n"
      "[text]\n"
      "x=5\n");
  // Section and key ignore case, and the value loses the spaces around it.
  EXPECT_EQ(ini.get("swatches", "x"), "120");
  EXPECT_EQ(ini.get("SWATCHES", "Y"), "-40");
  // Quotes are removed on reading but stay in the text, as the full comparison further down shows.
  EXPECT_EQ(ini.get("swatches", "quoted"), "a b");
  EXPECT_EQ(ini.get("swatches", "junk line"), std::nullopt);
  // The key y exists only in the section above; a lookup must not stray outside its own section.
  EXPECT_EQ(ini.get("text", "y"), std::nullopt);
  EXPECT_EQ(ini.get("nothing", "x"), std::nullopt);
  EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Swatches", "text"}));

  // A new key joins its section before the blank line; a new section goes at the end.
  ASSERT_TRUE(ini.set("swatches", "visible", "1"));
  ASSERT_TRUE(ini.set("TEXT", "x", "7"));
  ASSERT_TRUE(ini.set("colorpicker", "recent", "FF0000,00FF00"));
  // Line endings become plain newlines. Untouched lines keep even their trailing space, and a
  // changed key keeps its place in the section.
  EXPECT_EQ(ini.text(),
            "; kept comment\n"
            "[Swatches]\n"
            "X = 120 \n"
            "y=-40\n"
            "junk line\n"
            "quoted=\"a b\"\n"
            "visible=1\n"
            "\n"
            "[text]\n"
            "x=7\n"
            "\n"
            "[colorpicker]\n"
            "recent=FF0000,00FF00\n");

  // Names and values that would break the file are refused.
  for (const auto& [section, key, value] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"a]b", "x", "1"}, {"a\nb", "x", "1"}, {"", "x", "1"}, {"s", "k=v", "1"}, {"s", "", "1"},
           {"s", "k", "1\n[evil]"}, {" s", "k", "1"}})
    EXPECT_FALSE(ini.set(section, key, value)) << section << "/" << key;

  // Removal finds the key without regard to case, and its neighbour x is left in place.
  ini.remove_key("swatches", "Y");
  EXPECT_EQ(ini.get("swatches", "y"), std::nullopt);
  EXPECT_EQ(ini.get("swatches", "x"), "120");
  ini.remove_section("SWATCHES");
  EXPECT_EQ(ini.get("swatches", "x"), std::nullopt);
  EXPECT_EQ(ini.get("text", "x"), "7");
  // The comment stands before the first section and belongs to none, so removing Swatches leaves
  // it at the top, after "; ".
  EXPECT_EQ(ini.text().find("kept comment"), 2u);
}

// Reading skips leading spaces, takes a sign, and stops at the first character that is not a
// digit: "1e3" is 1 and "0x10" is 0. Text without a leading number is 0, and values too large for
// an int stop at its limits.
TEST(PalettesIni, IntegersReadAsTheProfileFunctionsReadThem) {
  struct Case {
    const char* text;
    int value;
  };
  for (const Case& c : {Case{"5000", 5000}, Case{"-100", -100}, Case{"  +12px", 12}, Case{"abc", 0}, Case{"", 0},
                        Case{"1e3", 1}, Case{"99999999999999999999", INT_MAX}, Case{"-99999999999", INT_MIN},
                        Case{"0x10", 0}, Case{"-2147483648", INT_MIN}})
    EXPECT_EQ(veloui::ini_parse_int(c.text), c.value) << c.text;
}

class PalettesIniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testshell::temp_dir("velo-ini");
    // The folder "sub" is not created here, so the first write has to make it.
    path_ = dir_ + "/sub/palettes.ini";
  }
  void TearDown() override { testshell::remove_dir(dir_); }
  std::string dir_, path_;
};

TEST_F(PalettesIniFile, WritesReplaceTheFileAndKeepTheRest) {
  // A missing file reads as the caller's default, which lets a caller tell "no value" from a
  // stored number.
  EXPECT_EQ(veloui::ini_read_int(path_, "swatches", "x", veloui::kIniNoValue), veloui::kIniNoValue);
  // Deleting from a missing file makes no file.
  EXPECT_TRUE(veloui::ini_delete_section(path_, "swatches"));
  EXPECT_FALSE(fs::exists(path_));
  ASSERT_TRUE(veloui::ini_write_int(path_, "swatches", "x", -100));
  ASSERT_TRUE(veloui::ini_write_string(path_, "swatches", "visible", "1"));
  ASSERT_TRUE(veloui::ini_write_string(path_, "colorpicker", "recent", "FF0000"));
  EXPECT_EQ(veloui::ini_read_int(path_, "swatches", "x", 0), -100);
  EXPECT_EQ(veloui::ini_read_string(path_, "colorpicker", "recent", ""), "FF0000");
  EXPECT_EQ(veloui::ini_sections(path_), (std::vector<std::string>{"swatches", "colorpicker"}));
  ASSERT_TRUE(veloui::ini_delete_section(path_, "swatches"));
  // Exact text: the blank line that parted the two sections goes with the deleted one.
  EXPECT_EQ(testshell::slurp(path_), "[colorpicker]\nrecent=FF0000\n");
  // Nothing is left beside the file.
  int entries = 0;
  // Counts whatever has another name, such as a temporary file left over from replacing the old
  // one.
  for (const auto& e : fs::directory_iterator(dir_ + "/sub")) entries += e.path().filename() != "palettes.ini";
  EXPECT_EQ(entries, 0);
}

// When a file cannot be read as settings, a write must fail too: saving from an empty reading
// would throw away what the file holds.
TEST_F(PalettesIniFile, HostileFilesAreReadAsEmptyAndLeftAlone) {
  fs::create_directories(dir_ + "/sub");
  // Larger than the bound.
  {
    std::ofstream out(path_);
    // The header lines come on top of a full kMaxIniBytes of filler, so the file is over the bound
    // although it starts with a valid x=5.
    out << "[swatches]\nx=5\n" << std::string(veloui::kMaxIniBytes, ';') << "\n";
  }
  const auto size = fs::file_size(path_);
  EXPECT_EQ(veloui::ini_read_int(path_, "swatches", "x", -1), -1);
  EXPECT_FALSE(veloui::ini_write_int(path_, "swatches", "x", 1));
  EXPECT_EQ(fs::file_size(path_), size);
  // Not a regular file: never blocks, never written.
  fs::remove(path_);
  // Opening a FIFO for reading normally waits until someone writes, so a plain open here would
  // hang the test.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(veloui::ini_read_int(path_, "swatches", "x", -1), -1);
  EXPECT_FALSE(veloui::ini_write_int(path_, "swatches", "x", 1));
  EXPECT_TRUE(fs::is_fifo(path_));
  // A file of binary junk reads as nothing and is rewritten with the junk kept.
  fs::remove(path_);
  {
    std::ofstream out(path_, std::ios::binary);
    // The length is given because the first byte is zero, which would otherwise end the string at
    // once.
    out << std::string("\0\xFF[\x01=\x02\n", 7);
  }
  EXPECT_EQ(veloui::ini_read_int(path_, "swatches", "x", -1), -1);
  // Junk within the size bound does not block a write: the new section goes after it and the seven
  // bytes stay as they were.
  ASSERT_TRUE(veloui::ini_write_int(path_, "swatches", "x", 3));
  EXPECT_EQ(veloui::ini_read_int(path_, "swatches", "x", -1), 3);
  EXPECT_EQ(testshell::slurp(path_).substr(0, 7), std::string("\0\xFF[\x01=\x02\n", 7));
}

TEST_F(PalettesIniFile, ThePathIsInTheDataFolderAndTheOldFileIsCopiedOnce) {
  // The old location is the folder of the running program, found through the /proc link to its
  // executable.
  const std::string legacy = fs::read_symlink("/proc/self/exe").parent_path().string() + "/palettes.ini";
  // The test writes and later deletes a file at this path, so it must not start if one is already
  // there.
  ASSERT_FALSE(fs::exists(legacy)) << "a palettes.ini is already beside the test program";
  {
    // The stream is a temporary that closes at the end of the statement, so the contents are on
    // disk before the copy is made.
    std::ofstream(legacy) << "[swatches]\nx=42\n";
  }
  testenv::ScopedEnv data("XDG_DATA_HOME", dir_ + "/data");
  // The path is remembered after its first use and has to be forgotten for the new XDG_DATA_HOME
  // to count.
  veloui::forget_palettes_ini_path();
  const std::string path = veloui::palettes_ini_path();
  EXPECT_EQ(path, dir_ + "/data/velomark/palettes.ini");
  EXPECT_EQ(veloui::ini_read_int(path, "swatches", "x", 0), 42);
  // A later start never copies over the per-user file.
  ASSERT_TRUE(veloui::ini_write_int(path, "swatches", "x", 7));
  // Forgetting the path stands in for a new start of the program. The old file with 42 is still
  // there, so reading 7 afterwards proves that it was not copied again.
  veloui::forget_palettes_ini_path();
  EXPECT_EQ(veloui::palettes_ini_path(), path);
  EXPECT_EQ(veloui::ini_read_int(path, "swatches", "x", 0), 7);
  fs::remove(legacy);
  // Otherwise later tests would go on using a path inside the folder that TearDown removes.
  veloui::forget_palettes_ini_path();
}

}  // namespace
