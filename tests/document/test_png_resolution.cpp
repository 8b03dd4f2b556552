// The resolution chunk written into PNG pages.
#include <gtest/gtest.h>

#include <zlib.h>

#include "document/png_resolution.h"
#include "platform/gfx/surface.h"

#include "doc_pdf.h"

namespace {

using doctest_pdf::be32;

// Chunk types in order.
std::vector<std::string> chunk_types(const std::string& png) {
  std::vector<std::string> out;
  // Starts past the 8-byte signature. A chunk is length, type, data and CRC, so an empty one takes
  // 12 bytes and the step is 12 plus the data length; a tail under 12 bytes is ignored.
  for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + be32(png, at)) out.push_back(png.substr(at + 4, 4));
  return out;
}

std::string chunk(const std::string& type, const std::string& data) {
  std::string c;
  for (int i = 3; i >= 0; --i) c.push_back(char(data.size() >> (8 * i)));
  const std::string body = type + data;
  c += body;
  // The CRC covers the type and data but not the length, hence the separate body.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
  for (int i = 3; i >= 0; --i) c.push_back(char(crc >> (8 * i)));
  return c;
}

std::string small_png() {
  auto surface = gfx::RasterSurface::make_white(3, 2);
  std::string png;
  EXPECT_TRUE(gfx::encode_png(*surface, &png));
  return png;
}

TEST(PngResolution, OnePhysChunkRightAfterTheHeader) {
  const std::string png = small_png();
  ASSERT_EQ(chunk_types(png).front(), "IHDR");
  const std::string out = velo::set_png_resolution(png, 144);
  const auto types = chunk_types(out);
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types[1], "pHYs");
  EXPECT_EQ(types.back(), "IEND");
  // IHDR holds 13 data bytes, so this is 8 + 12 + 13 = 33.
  const std::size_t at = 8 + 12 + be32(out, 8);  // after IHDR
  EXPECT_EQ(be32(out, at), 9u);
  // Pixels per metre: 144 / 0.0254 = 5669.29, rounded to 5669.
  EXPECT_EQ(be32(out, at + 8), 5669u);
  EXPECT_EQ(be32(out, at + 12), 5669u);
  // Unit 1 means the metre.
  EXPECT_EQ(out[at + 16], 1);
  // 21 bytes are 4 of length, 4 of type, 9 of data and 4 of CRC.
  EXPECT_EQ(out.substr(at, 21), chunk("pHYs", out.substr(at + 8, 9)));  // its CRC is right
  // Set again: the earlier chunk is replaced, not doubled.
  const std::string again = velo::set_png_resolution(out, 72);
  const auto types2 = chunk_types(again);
  EXPECT_EQ(std::count(types2.begin(), types2.end(), "pHYs"), 1);
  // 72 / 0.0254 = 2834.65, so this value needs rounding to nearest, not truncation.
  EXPECT_EQ(be32(again, at + 8), 2835u);
  EXPECT_EQ(again.size(), out.size());
}

TEST(PngResolution, AnythingElseComesBackUnchanged) {
  const std::string png = small_png();
  const std::string ihdr_later = png.substr(0, 8) + chunk("tEXt", "a") + png.substr(8);
  const std::string trailing = png + "x";
  // The last 12 bytes are the empty IEND chunk.
  const std::string no_end = png.substr(0, png.size() - 12);
  for (const std::string& bytes : {ihdr_later, trailing, no_end, std::string("not a png at all, twenty")})
    EXPECT_EQ(velo::set_png_resolution(bytes, 144), bytes);
  // 0.0 / 0.0 gives NaN, and 1e12 dpi is about 3.9e13 per metre, too large for the 32-bit field.
  for (double dpi : {0.0, -72.0, 0.0 / 0.0, 1e12}) EXPECT_EQ(velo::set_png_resolution(png, dpi), png) << dpi;
}

}  // namespace
