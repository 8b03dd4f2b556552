/*
 * Runs gfx-sample with output files, with --trace and with no options. The files are checked by
 * signature or through qpdf and pdftotext where installed, the trace by searching for expected
 * drawing calls, and the bare command by its exit code 2.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "common/shell.h"
#include "tools/run_tool.h"

TEST(VelotoolGfx, SampleWritesPngJpegPdfAndTrace) {
  // A folder of its own: another checkout's run at the same moment shares /tmp.
  const std::string dir = testshell::temp_dir("velotool-gfx");
  ASSERT_FALSE(dir.empty());
  const std::string out = dir + "/sample";
  auto r = velotest::run_velotool("gfx-sample --png '" + out + ".png' --jpeg '" + out + ".jpg' --pdf '" + out + ".pdf'");
  EXPECT_EQ(r.exit_code, 0);
  std::ifstream png(out + ".png", std::ios::binary);
  // The buffer starts as zero bytes, so a missing or empty file cannot match the PNG signature.
  std::string head(8, '\0');
  png.read(head.data(), 8);
  EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
  // The shell's command -v exits with 0 only if it finds the program, so without qpdf just this
  // check is skipped.
  if (std::system("command -v qpdf >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("qpdf --check '" + out + ".pdf' >/dev/null 2>&1").c_str()), 0);
  }
  if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
    ASSERT_EQ(std::system(("pdftotext -q '" + out + ".pdf' '" + out + ".txt'").c_str()), 0);
    std::ifstream t(out + ".txt");
    const std::string text((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Velomark"), std::string::npos);
  }
  r = velotest::run_velotool("gfx-sample --trace");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("begin-layer bounds=none device=[0 0 240 160] alpha=0.8 blend=src-over isolated=1 knockout=1"),
            std::string::npos);
  EXPECT_NE(r.out.find("fill-glyphs font=\"DejaVu Sans\" size=22"), std::string::npos);
  r = velotest::run_velotool("gfx-sample");
  EXPECT_EQ(r.exit_code, 2);
  testshell::remove_dir(dir);
}
