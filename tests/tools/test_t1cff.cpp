// velotool t1cff: Type 1 (PFB or PFA) to bare CFF from the shell.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pdf/text/type1_builder.h"
#include "tools/run_tool.h"

namespace fs = std::filesystem;

namespace {

// Converts built and installed Type 1 fonts to CFF and checks the tool's message, the output bytes
// and, where Python and fontTools are there, an independent reading of the result. gtest builds
// the fixture anew for each test, so SetUp creates the directory and TearDown removes it every
// time. The process id in its name keeps test processes that run side by side apart.
class T1Cff : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velotool-t1cff-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string put(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

TEST_F(T1Cff, ConvertsPfbAndPfa) {
  using namespace t1test;
  // The recipe names two glyphs but the tool must report three, since a CFF font also holds
  // .notdef. The 600 and 650 are the advance widths looked for in the report below.
  FontRecipe f = simple_font({{"A", box_glyph(10, 600, 500, 700)}, {"B", box_glyph(20, 650, 400, 700)}});
  f.name = "ToolFont";
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"f.pfb", pfb(f)}, {"f.pfa", pfa_hex(f)}}) {
    const std::string in = put(name, bytes);
    const std::string out = (dir_ / (name + ".cff")).string();
    auto r = velotest::run_velotool("t1cff '" + in + "' -o '" + out + "'");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("ToolFont: 3 glyphs"), std::string::npos) << r.out;
    const std::string cff = slurp(out);
    ASSERT_GE(cff.size(), 4u);
    // These are the first bytes of a CFF header, starting with version 1.0. The explicit length is
    // needed because the literal contains a zero byte, at which the string would otherwise end
    // after one character.
    EXPECT_EQ(cff.substr(0, 4), std::string("\x01\x00\x04\x04", 4));
    // fontTools reads what the tool wrote.
    const std::string report = std::string(VELO_SOURCE_DIR) + "/tests/pdf/text/fixtures/cff_report.py";
    if (::access("/usr/bin/python3", X_OK) == 0) {
      FILE* p = popen(("/usr/bin/python3 '" + report + "' '" + out + "' 2>&1").c_str(), "r");
      std::string text;
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
      pclose(p);
      // Standard error is merged into the text, so a missing fontTools module shows up here and
      // leaves the two width checks out instead of failing them.
      if (text.find("No module named") == std::string::npos) {
        EXPECT_NE(text.find("glyph A 600"), std::string::npos) << text;
        EXPECT_NE(text.find("glyph B 650"), std::string::npos) << text;
      }
    }
  }
}

TEST_F(T1Cff, FailuresExitOneWithTheReason) {
  // The two bad inputs reach different errors: 64 bytes of junk are read but have no eexec
  // section, while the three bytes of "abc" are reported as an empty program.
  const std::string junk = put("junk.t1", std::string(64, 'x'));
  const std::string out = (dir_ / "junk.cff").string();
  // The reason is looked for in r.out, so standard error has to be merged into the captured
  // output.
  auto r = velotest::run_velotool("t1cff '" + junk + "' -o '" + out + "' 2>&1");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("no eexec section"), std::string::npos) << r.out;
  // A failed conversion must not leave an output file behind.
  EXPECT_FALSE(fs::exists(out));

  const std::string tiny = put("tiny.t1", "abc");
  r = velotest::run_velotool("t1cff '" + tiny + "' -o '" + out + "' 2>&1");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("empty program"), std::string::npos) << r.out;

  // Without -o the call itself is wrong, so the code is 2 and not the 1 of a failed conversion.
  r = velotest::run_velotool("t1cff '" + tiny + "' 2>&1");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.out.find("usage"), std::string::npos);
}

TEST_F(T1Cff, RealFont) {
  const std::string font = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
  if (!fs::exists(font)) GTEST_SKIP();
  const std::string out = (dir_ / "nimbus.cff").string();
  auto r = velotest::run_velotool("t1cff '" + font + "' -o '" + out + "'");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("NimbusRoman-Regular: 855 glyphs"), std::string::npos) << r.out;
  // The bound is loose: it tells a full set of outlines from a stub without fixing the exact size.
  EXPECT_GT(fs::file_size(out), 50000u);
}

}  // namespace
