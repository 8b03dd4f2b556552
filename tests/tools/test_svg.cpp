// velotool svg-roundtrip: parse and write back SVG files from the shell.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tools/run_tool.h"

namespace {

// Checks that svg-roundtrip reproduces its input, using a string written to the build directory, a
// fixture from the source tree and two bad calls. write_temp writes in binary mode and closes the
// stream before it returns, so the tool reads exactly the bytes that the test counts.
std::string write_temp(const std::string& name, const std::string& bytes) {
  const std::string path = std::string(VELO_BINARY_DIR) + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(VelotoolSvg, RoundTripIsIdentical) {
  // The markup is malformed on purpose: an unquoted attribute, an unclosed g and a stray end tag
  // all have to survive unchanged.
  const std::string svg =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY e \"x\">]>\n<svg a = 'b>c' / x=1><g><rect/></svg>\n</zz>&e;";
  const std::string path = write_temp("velotool-svg-roundtrip.svg", svg);
  const auto r = velotest::run_velotool("svg-roundtrip '" + path + "'");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(r.out.rfind("identical: " + std::to_string(svg.size()) + " bytes", 0), 0u) << r.out;
}

TEST(VelotoolSvg, RealFileFromTheSourceTree) {
  const std::string path = std::string(VELO_SOURCE_DIR) + "/tests/scene/model/fixtures/malformed/unclosed.svg";
  const auto r = velotest::run_velotool("svg-roundtrip '" + path + "'");
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

TEST(VelotoolSvg, MissingFileAndUsage) {
  EXPECT_EQ(velotest::run_velotool("svg-roundtrip /nonexistent/x.svg 2>/dev/null").exit_code, 2);
  EXPECT_EQ(velotest::run_velotool("svg-roundtrip 2>/dev/null").exit_code, 2);
}

}  // namespace
