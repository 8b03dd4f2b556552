// The generated glyph-list, encoding and width tables in the tree are what their generators
// make from the installed sources (python3-fonttools' Glyph List, the URW base35 metrics).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>

#include "tests/pdf/text/text_pdf_builder.h"

namespace {

bool have_sources() {
  return std::system("/usr/bin/python3 -c 'import fontTools.agl' >/dev/null 2>&1") == 0 &&
         !texttest::read_file("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm").empty();
}

void expect_regenerates(const std::string& script, const std::string& committed) {
  char name[] = "/tmp/velo-table-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string cmd = std::string("cd '") + VELO_SOURCE_DIR + "' && /usr/bin/python3 " + script + " '" + name + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string made = texttest::read_file(name);
  std::remove(name);
  EXPECT_FALSE(made.empty());
  EXPECT_TRUE(made == texttest::read_file(std::string(VELO_SOURCE_DIR) + "/" + committed))
      << committed << " differs from what " << script << " makes now";
}

TEST(TextTables, GeneratedFilesMatchTheirSources) {
  if (!have_sources()) GTEST_SKIP() << "python3-fonttools or fonts-urw-base35 is not installed";
  expect_regenerates("tools/gen/gen_glyph_tables.py", "pdf/text/glyph_list_table.cpp");
  expect_regenerates("tools/gen/gen_std14_widths.py", "pdf/text/std14_widths_table.cpp");
}

}  // namespace
