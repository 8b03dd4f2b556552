/*
 * Checks the image commands by exit code and printed line, and feeds a PNG made from a GIF frame
 * back to image-info to prove that it can be decoded.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/shell.h"
#include "tools/run_tool.h"

namespace {
const std::string kImages = std::string(VELO_SOURCE_DIR) + "/tests/foundation/fixtures/images/";
}

TEST(VelotoolImage, InfoReportsUprightSizeAlphaAndOrientation) {
  auto r = velotest::run_velotool("image-info '" + kImages + "orient6.jpg'");
  EXPECT_EQ(r.exit_code, 0);
  // EXIF orientation 6 is a quarter turn, so the upright size swaps the stored width and height.
  EXPECT_EQ(r.out, "16 x 32 alpha=0 orientation=6 tiff_or_heif=0\n");
  r = velotest::run_velotool("image-info '" + kImages + "two_pages.tif' --frame 1");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "4 x 6 alpha=0 orientation=1 tiff_or_heif=1\n");
  // A text file stands in for undecodable input, which must give exit code 1 and an error message.
  r = velotest::run_velotool("image-info '" + kImages + "manifest.txt'");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.rfind("error: image decoder", 0), 0u) << r.out;
}

TEST(VelotoolImage, PngAndReencode) {
  // A folder of its own: another checkout's run at the same moment shares /tmp.
  const std::string dir = testshell::temp_dir("velotool-image");
  ASSERT_FALSE(dir.empty());
  const std::string out = dir + "/out";
  auto r = velotest::run_velotool("image-png '" + kImages + "anim.gif' '" + out + ".png' --frame 2");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "8 x 6\n");
  r = velotest::run_velotool("image-info '" + out + ".png'");
  EXPECT_EQ(r.out, "8 x 6 alpha=1 orientation=1 tiff_or_heif=0\n");
  r = velotest::run_velotool("image-reencode '" + kImages + "rgb_lzw.tif' '" + out + ".jpg'");
  EXPECT_EQ(r.exit_code, 0);
  // Only the leading format name is compared, so the rest of the line may vary.
  EXPECT_EQ(r.out.rfind("jpg ", 0), 0u) << r.out;
  testshell::remove_dir(dir);
}
