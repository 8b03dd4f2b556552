// The Photoshop reader on files built here, byte by byte, for every refusal and the RLE rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/psd.h"
#include "foundation/image_codec.h"

namespace {

void put(std::string& s, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s += char(v >> (8 * i) & 0xFF);
}

// Header, three empty sections (the layer section's length 8 bytes wide in version 2), then
// `image` (compression code and data).
std::string psd(int version, int channels, uint32_t h, uint32_t w, int depth, int mode, const std::string& image) {
  std::string s = "8BPS";
  put(s, version, 2);
  s += std::string(6, '\0');
  put(s, channels, 2);
  put(s, h, 4);
  put(s, w, 4);
  put(s, depth, 2);
  put(s, mode, 2);
  put(s, 0, 4);
  put(s, 0, 4);
  put(s, 0, version == 2 ? 8 : 4);
  return s + image;
}

std::string raw(const std::vector<std::string>& planes) {
  std::string s;
  put(s, 0, 2);
  for (const std::string& p : planes) s += p;
  return s;
}

// RLE image data: one table entry per row of every channel, then the rows.
std::string rle(int version, const std::vector<std::vector<std::string>>& rows) {
  std::string table, data;
  for (const auto& channel : rows)
    for (const std::string& row : channel) {
      put(table, row.size(), version == 2 ? 4 : 2);
      data += row;
    }
  std::string s;
  put(s, 1, 2);
  return s + table + data;
}

// The PNG decoded: BGRA pixels.
std::vector<uint8_t> decoded(const std::string& png, int* w, int* h) {
  std::vector<uint8_t> px;
  bool alpha = false;
  EXPECT_TRUE(wic_decode_bgra(png, *w, *h, px, alpha));
  return px;
}

TEST(Psd, Refusals) {
  const std::string rgb = raw({"\1\2", "\3\4", "\5\6"});
  const struct {
    std::string file;
    const char* message;
  } cases[] = {
      {"8BPS" + std::string(21, '\0'), "This is not a Photoshop file."},
      {"8BPX" + psd(1, 3, 1, 2, 8, 3, rgb).substr(4), "This is not a Photoshop file."},
      {psd(1, 3, 0, 2, 8, 3, rgb), "This Photoshop file declares no size."},
      {psd(3, 3, 1, 2, 8, 3, rgb), "This Photoshop file has a version this build does not read."},
      {psd(1, 3, 1, 2, 16, 3, rgb), "Only 8-bit-per-channel Photoshop files are read (this one is not)."},
      {psd(1, 4, 1, 2, 8, 4, rgb), "Only Grayscale and RGB Photoshop files are read (this one is neither)."},
      {psd(1, 3, 1, 2, 8, 9, rgb), "Only Grayscale and RGB Photoshop files are read (this one is neither)."},
      {psd(1, 0, 1, 2, 8, 3, rgb), "This Photoshop file declares no usable channel."},
      {psd(1, 57, 1, 2, 8, 3, rgb), "This Photoshop file declares no usable channel."},
      {psd(1, 3, 8000, 8001, 8, 3, ""), "This Photoshop file is larger than this build will decode."},
      // 8000 x 8000 passes the size check and fails later, on the missing data.
      {psd(1, 3, 8000, 8000, 8, 3, ""), "This Photoshop file carries no composite image."},
      {psd(1, 3, 1, 2, 8, 3, "").substr(0, 30), "This Photoshop file ends before its image data."},
      {psd(1, 3, 1, 2, 8, 3, "").substr(0, 26) + std::string("\0\0\0\x09", 4) + "short", "This Photoshop file ends before its image data."},
      {psd(1, 3, 1, 2, 8, 3, "\2"), "This Photoshop file carries no composite image."},
      {psd(1, 3, 1, 2, 8, 3, std::string("\0\2", 2)), "The composite image of this Photoshop file uses a compression this build does not read."},
      {psd(1, 3, 1, 2, 8, 3, raw({"\1\2", "\3\4", "\5"})), "The composite image of this Photoshop file is truncated."},
      {psd(1, 2, 1, 2, 8, 3, raw({"\1\2", "\3\4"})), "The composite image of this Photoshop file does not carry all of its channels."},
      {psd(1, 1, 2, 2, 8, 1, std::string("\0\1\0\2\0", 5)), "The composite image of this Photoshop file is truncated."},
      {psd(1, 1, 1, 2, 8, 1, std::string("\0\1\0\4\1\7", 6)), "The composite image of this Photoshop file is truncated."},
  };
  for (const auto& c : cases) {
    std::string err = "unset";
    EXPECT_TRUE(velo::psd_to_png(c.file, &err).empty()) << c.message;
    EXPECT_EQ(err, c.message);
  }
}

TEST(Psd, RawAndRle) {
  int w = 0, h = 0;
  // Exactly three planes, nothing after: read; the colours as stored.
  std::string err = "kept";
  std::vector<uint8_t> px = decoded(velo::psd_to_png(psd(1, 3, 1, 2, 8, 3, raw({"\x10\x20", "\x30\x40", "\x50\x60"})), &err), &w, &h);
  EXPECT_EQ(err, "kept");
  ASSERT_EQ(w, 2);
  EXPECT_EQ(px, (std::vector<uint8_t>{0x50, 0x30, 0x10, 255, 0x60, 0x40, 0x20, 255}));
  // Four channels: the transparency plane is read, never used.
  px = decoded(velo::psd_to_png(psd(1, 4, 1, 1, 8, 3, raw({"\1", "\2", "\3", std::string(1, '\0')}))), &w, &h);
  EXPECT_EQ(px, (std::vector<uint8_t>{3, 2, 1, 255}));
  // Grayscale: red, green and blue all the grey value.
  px = decoded(velo::psd_to_png(psd(1, 1, 1, 2, 8, 1, raw({"\x11\x99"}))), &w, &h);
  EXPECT_EQ(px, (std::vector<uint8_t>{0x11, 0x11, 0x11, 255, 0x99, 0x99, 0x99, 255}));
  // RLE, 4 x 2 grey: a literal run of 2 and a repeat of 2; a repeat of 9 cut at the width.
  px = decoded(velo::psd_to_png(psd(1, 1, 2, 4, 8, 1, rle(1, {{std::string("\x01\x0A\x0B\xFF\x0C", 5), std::string("\xF8\x07", 2)}}))),
               &w, &h);
  ASSERT_EQ(w, 4);
  ASSERT_EQ(h, 2);
  const std::vector<uint8_t> grey = {px[0], px[4], px[8], px[12], px[16], px[20], px[24], px[28]};
  EXPECT_EQ(grey, (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0C, 7, 7, 7, 7}));
  // A row of length 0 comes out white; a short row is filled with white; -128 is skipped.
  px = decoded(velo::psd_to_png(psd(1, 1, 2, 3, 8, 1, rle(1, {{"", std::string("\x80\x00\x05", 3)}}))), &w, &h);
  const std::vector<uint8_t> filled = {px[0], px[4], px[8], px[12], px[16], px[20]};
  EXPECT_EQ(filled, (std::vector<uint8_t>{255, 255, 255, 5, 255, 255}));
  // PSB: an 8-byte layer section length and 4-byte row lengths, read alike.
  px = decoded(velo::psd_to_png(psd(2, 3, 1, 1, 8, 3, rle(2, {{std::string("\0\1", 2)}, {std::string("\0\2", 2)}, {std::string("\0\3", 2)}}))),
               &w, &h);
  EXPECT_EQ(px, (std::vector<uint8_t>{3, 2, 1, 255}));
}

}  // namespace
