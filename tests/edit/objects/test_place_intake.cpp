// Image intake of placement: the PNG decoder against PNGs written by the fixture script (every
// colour type, all five row filters) and hand-built hostile ones, the JPEG frame reader over
// scripted headers, and the zlib helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/deflate.h"
#include "common/shell.h"
#include "edit/objects/image_intake.h"
#include "place_test_util.h"

namespace {

using placetest::be32;
using placetest::chunk;
using placetest::ihdr;
using placetest::kSignature;
using placetest::png;

// Returns the sentence left by the decoder. An unexpected success is recorded as a failure here,
// and the caller's comparison then adds which case it was.
std::string refusal_of(const std::string& bytes) {
  pdfw::DecodedPng out;
  std::string error;
  EXPECT_FALSE(pdfw::decode_png(bytes, &out, &error));
  return error;
}

TEST(PlaceIntake, ScriptedPngsDecodeToTheirPixels) {
  const std::string dir = testshell::temp_dir("place-intake");
  ASSERT_FALSE(dir.empty());
  const std::string script = std::string(VELO_SOURCE_DIR) + "/tests/edit/objects/fixtures/make_place_fixtures.py";
  // The exit status is asserted because the loop below has no input if the script fails. The
  // quotes keep paths with spaces in one piece for the shell.
  ASSERT_EQ(std::system(("python3 '" + script + "' '" + dir + "'").c_str()), 0);
  struct Case {
    const char* name;
    int channels;
  };
  // Palette images come out as three channels because indices are looked up during decoding. Grey
  // with alpha comes out as one, since alpha is returned as a separate plane.
  for (const Case c : {Case{"grey", 1}, Case{"rgb", 3}, Case{"palette", 3}, Case{"palette_trns", 3},
                       Case{"grey_alpha", 1}, Case{"rgba", 3}, Case{"rgba_opaque", 3}}) {
    SCOPED_TRACE(c.name);
    std::string bytes, rgb, alpha;
    ASSERT_TRUE(testshell::read_file(dir + "/" + c.name + ".png", &bytes));
    ASSERT_TRUE(testshell::read_file(dir + "/" + c.name + ".rgb", &rgb));
    // The .alpha file may be absent, and its absence is the expected answer for an image without a
    // mask, so this read is not asserted.
    const bool has_alpha = testshell::read_file(dir + "/" + c.name + ".alpha", &alpha);
    pdfw::DecodedPng out;
    std::string error;
    ASSERT_TRUE(pdfw::decode_png(bytes, &out, &error)) << error;
    EXPECT_EQ(out.width, 23);
    EXPECT_EQ(out.height, 17);
    ASSERT_EQ(out.channels, c.channels);
    std::string expected;
    // The .rgb file holds three bytes per pixel for grey images too. For a one-channel image the
    // first byte of each triple is kept, so 5 5 5 9 9 9 becomes 5 9.
    for (size_t i = 0; i < rgb.size(); i += 3) expected += c.channels == 3 ? rgb.substr(i, 3) : rgb.substr(i, 1);
    EXPECT_EQ(out.samples, expected);
    EXPECT_EQ(out.has_alpha, has_alpha);
    EXPECT_EQ(out.alpha, has_alpha ? alpha : std::string());
  }
  testshell::remove_dir(dir);
}

TEST(PlaceIntake, PngEdgesThatAreAccepted) {
  // A bad CRC is not checked; tRNS on grey with alpha is ignored; bytes after IEND are ignored.
  const std::string rows = std::string("\0\x10\x20", 3) + std::string("\0\x30\x40", 3);
  const std::string crc_bad =
      kSignature + ihdr(1, 2, 8, 4) + chunk("IDAT", testzlib::deflate(rows), false) + chunk("IEND", "") + "junk";
  pdfw::DecodedPng out;
  std::string error;
  ASSERT_TRUE(pdfw::decode_png(crc_bad, &out, &error)) << error;
  EXPECT_EQ(out.samples, std::string("\x10\x30"));
  EXPECT_EQ(out.alpha, std::string("\x20\x40"));
  // Two zero bytes would be a valid colour key for plain grey, which is refused further down; with
  // an alpha channel present the chunk has no say.
  ASSERT_TRUE(pdfw::decode_png(png(1, 2, 4, rows, chunk("tRNS", std::string(2, '\0'))), &out, &error)) << error;

  // One pixel of alpha 254 makes a mask of the whole image; all 255 makes none.
  const std::string opaque = std::string("\0\1\2\3\xff", 5) + std::string("\0\4\5\6\xff", 5);
  ASSERT_TRUE(pdfw::decode_png(png(1, 2, 6, opaque), &out, &error));
  EXPECT_FALSE(out.has_alpha);
  EXPECT_TRUE(out.alpha.empty());
  std::string one = opaque;
  // Rows take 5 bytes, so byte 9 is the alpha of the second and last pixel.
  one[9] = '\xfe';
  ASSERT_TRUE(pdfw::decode_png(png(1, 2, 6, one), &out, &error));
  EXPECT_TRUE(out.has_alpha);
  EXPECT_EQ(out.alpha, std::string("\xff\xfe"));

  // A palette without tRNS is opaque; a short tRNS leaves later entries opaque.
  const std::string plte = chunk("PLTE", std::string("\x01\x02\x03\x04\x05\x06", 6));
  // A filter byte and then the indices 0 and 1, so the samples are simply both entries in order.
  ASSERT_TRUE(pdfw::decode_png(png(2, 1, 3, std::string("\0\0\1", 3), plte), &out, &error));
  EXPECT_EQ(out.samples, std::string("\x01\x02\x03\x04\x05\x06"));
  EXPECT_FALSE(out.has_alpha);
  // The single tRNS byte belongs to entry 0; entry 1 gets 0xff, and the mask becomes 7f ff.
  ASSERT_TRUE(pdfw::decode_png(png(2, 1, 3, std::string("\0\0\1", 3), plte + chunk("tRNS", "\x7f")), &out, &error));
  EXPECT_EQ(out.alpha, std::string("\x7f\xff"));
}

TEST(PlaceIntake, PngRefusals) {
  // The smallest valid row, a filter byte and one black sample, so that each case breaks one
  // chosen thing around it.
  const std::string grey = std::string("\0\0", 2);
  const std::string ok = png(1, 1, 0, grey);
  const std::string idat = chunk("IDAT", testzlib::deflate(grey));
  // `error` is the full sentence, compared exactly.
  struct Case {
    std::string bytes;
    const char* error;
  };
  // The 32-byte cut keeps the signature but is one byte short of the 33 that signature and IHDR
  // take together, and gets the same sentence as a foreign file. "abcd" is no whole number of
  // 3-byte palette entries. In the row with two PLTE chunks the empty later one counts, not the
  // good one before it.
  const std::vector<Case> cases = {
      {"GIF89a" + std::string(40, '\0'), "not a PNG (no signature)"},
      {ok.substr(0, 32), "not a PNG (no signature)"},
      {kSignature + be32(100) + "IHDR" + std::string(30, '\0'), "truncated PNG chunk"},
      {kSignature + chunk("IHDR", std::string(12, '\0')) + idat + chunk("IEND", ""), "malformed IHDR"},
      {kSignature + ihdr(1, 1, 8, 0) + idat + be32(50) + "tEXtabcdefgh", "truncated PNG chunk"},
      {kSignature + ihdr(1, 1, 8, 0) + idat + chunk("tEXt", "a"), "PNG missing IHDR/IDAT/IEND"},
      {kSignature + ihdr(1, 1, 8, 0) + chunk("IEND", "") + idat, "PNG missing IHDR/IDAT/IEND"},
      {png(0, 1, 0, grey), "degenerate PNG size"},
      {png(0x80000000u, 1, 0, grey), "degenerate PNG size"},
      {png(65501, 1, 0, grey), "degenerate PNG size"},
      {png(60000, 60000, 0, grey), "degenerate PNG size"},  // each side allowed, the pixels not
      {kSignature + ihdr(1, 1, 8, 0, 1) + idat + chunk("IEND", ""),
       "interlaced (Adam7) PNG is refused — re-export non-interlaced"},
      {png(1, 1, 0, grey, "", 16), "PNG bit depth 16 is refused (only 8-bit is authored losslessly)"},
      {png(1, 1, 3, grey, chunk("PLTE", "abc"), 4), "PNG bit depth 4 is refused (only 8-bit is authored losslessly)"},
      {png(1, 1, 5, grey), "unknown PNG colour type 5"},
      {png(1, 1, 0, grey, chunk("tRNS", std::string(2, '\0'))),
       "colour-key transparency (tRNS on gray/RGB) is refused — export with a real alpha channel"},
      {png(1, 1, 3, grey), "palette PNG without a valid PLTE"},
      {png(1, 1, 3, grey, chunk("PLTE", "abcd")), "palette PNG without a valid PLTE"},
      {kSignature + ihdr(1, 1, 8, 0) + chunk("IDAT", "not zlib") + chunk("IEND", ""), "PNG IDAT does not inflate"},
      {kSignature + ihdr(1, 1, 8, 0) + chunk("IDAT", testzlib::deflate(grey).substr(0, 4)) + chunk("IEND", ""),
       "PNG IDAT does not inflate"},
      {png(1, 1, 0, grey + std::string(1, '\0')), "PNG pixel data has the wrong size"},
      {png(1, 1, 0, grey.substr(0, 1)), "PNG pixel data has the wrong size"},
      {png(1, 1, 0, std::string("\x05\0", 2)), "unknown PNG scanline filter"},
      {png(1, 1, 3, grey, chunk("PLTE", "abc") + chunk("PLTE", "")), "palette PNG without a valid PLTE"},
      {png(2, 1, 3, std::string("\0\0\1", 3), chunk("PLTE", "abc")), "palette index out of range"},
  };
  // The index is printed because the input is binary and would tell a reader of the log nothing.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(refusal_of(cases[i].bytes), cases[i].error) << "case " << i;
}

// A PNG whose data inflates far past what its header claims stops at the claimed size.
TEST(PlaceIntake, PngOutputIsCappedAtTheClaimedSize) {
  // 64 MiB of zeros compress to very little, while a 10 x 10 grey image needs just 10 rows of 11
  // bytes, 110 in all.
  const std::string zeros(64 << 20, '\0');
  const std::string bytes = png(10, 10, 0, zeros);
  EXPECT_EQ(refusal_of(bytes), "PNG pixel data has the wrong size");
}

// Wraps segments between the start and end markers. The start marker is two bytes, and the given
// length makes that explicit.
std::string jpeg(const std::string& after_soi) { return std::string("\xff\xd8", 2) + after_soi + "\xff\xd9"; }

// Writes a frame header. With the default length it is well formed; an explicit length is written
// as given and the component entries are left out, which makes a header that contradicts itself.
std::string sof(unsigned char marker, int precision, int height, int width, int components, int length = -1) {
  std::string s{'\xff', static_cast<char>(marker)};
  // The 8 covers the length field itself (2), precision (1), height (2), width (2) and the
  // component count (1). Three components make 17.
  const int len = length >= 0 ? length : 8 + 3 * components;
  s += static_cast<char>(len >> 8);
  s += static_cast<char>(len);
  s += static_cast<char>(precision);
  // Height comes before width, high byte first: 300 is written as 01 2c.
  s += {static_cast<char>(height >> 8), static_cast<char>(height), static_cast<char>(width >> 8), static_cast<char>(width)};
  s += static_cast<char>(components);
  // Three bytes per component: its number counted from 1, the sampling factors 1 x 1, and
  // quantisation table 0.
  for (int i = 0; i < components && length < 0; ++i) s += {static_cast<char>(i + 1), 0x11, 0};
  return s;
}

TEST(PlaceIntake, JpegFrameHeaders) {
  // The length of 4 includes its own two bytes, so two bytes of payload follow.
  const std::string app0 = std::string("\xff\xe0\x00\x04\x00\x00", 6);
  // Baseline, extended and progressive, the coding processes that DCTDecode can carry.
  for (unsigned char m : {0xC0, 0xC1, 0xC2}) {
    pdfw::JpegFrame f;
    std::string error;
    // Fill bytes, a restart marker and a skipped DHT before the frame.
    const std::string bytes = jpeg(app0 + "\xff\xff\xff\xd3" + std::string("\xff\xc4\x00\x02", 4) + sof(m, 8, 300, 400, 3));
    ASSERT_TRUE(pdfw::read_jpeg_frame(bytes, &f, &error)) << error;
    // Width and height differ so that swapping the two fields would be noticed.
    EXPECT_EQ(f.width, 400);
    EXPECT_EQ(f.height, 300);
    EXPECT_EQ(f.components, 3);
    EXPECT_EQ(f.precision, 8);
  }
  // C4, C8 and CC are left out of the list because they do not start a frame of any coding
  // process.
  for (unsigned char m : {0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF}) {
    pdfw::JpegFrame f;
    std::string error;
    EXPECT_FALSE(pdfw::read_jpeg_frame(jpeg(app0 + sof(m, 8, 10, 10, 1)), &f, &error));
    // The low four bits of the marker are the process number, so C3 is reported as SOF3 and CF as
    // SOF15.
    EXPECT_EQ(error, "JPEG coding process SOF" + std::to_string(m & 0x0F) +
                         " is outside DCTDecode's baseline/extended/progressive set");
  }
  struct Case {
    std::string bytes;
    const char* error;
  };
  // A segment length of 1 is less than the length field's own two bytes, and 256 runs past the end
  // of the data. A SOF length of 7 is below the fixed 8. The scan marker DA ends the search, so a
  // frame header placed after it is not found.
  const std::vector<Case> cases = {
      {"\xff\xd8\xff", "not a JPEG (no SOI)"},
      {"\x89PNG\r\n\x1a\n", "not a JPEG (no SOI)"},
      {jpeg(std::string("\xff\xe0\x00\x01", 4)), "truncated JPEG marker segment"},
      {jpeg(std::string("\xff\xe0\x01\x00", 4)), "truncated JPEG marker segment"},
      {jpeg(sof(0xC0, 8, 1, 1, 1, 7)), "malformed SOF"},
      {jpeg(std::string("\xff\xda\x00\x02", 4) + sof(0xC0, 8, 1, 1, 1)), "no SOF frame header found"},
      {jpeg(app0), "no SOF frame header found"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    pdfw::JpegFrame f;
    std::string error;
    EXPECT_FALSE(pdfw::read_jpeg_frame(cases[i].bytes, &f, &error)) << "case " << i;
    EXPECT_EQ(error, cases[i].error) << "case " << i;
  }
}

// Hostile bytes: every truncation and many random byte changes of a valid PNG and JPEG either
// decode or are refused with a sentence; nothing reads past the input (the sanitizer run checks).
TEST(PlaceIntake, DamagedFilesAreDecodedOrRefused) {
  std::string raw;
  for (int y = 0; y < 9; ++y) {
    // The filter byte runs through 0 to 4 and starts again, so nine rows use all five row filters.
    raw += static_cast<char>(y % 5);
    for (int x = 0; x < 7 * 4; ++x) raw += static_cast<char>(x * 13 + y * 7);
  }
  const std::string good = png(7, 9, 6, raw, chunk("tEXt", "a comment"));
  const std::string jpeg = placetest::rgb_jpeg(24, 16, [](uint32_t x, uint32_t y) { return x * 9 << 16 | y * 11; });
  ASSERT_FALSE(jpeg.empty());
  uint32_t seed = 12345;
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same damage on each
  // run, so a failure can be repeated.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  // Both files go through both readers, so each reader also meets damaged data of the other
  // format.
  for (const std::string& file : {good, jpeg}) {
    // Starts at 0, so empty input is covered, and stops one byte short of the whole file.
    for (size_t cut = 0; cut < file.size(); ++cut) {
      pdfw::DecodedPng out;
      pdfw::JpegFrame frame;
      std::string error;
      error.clear();
      // Success is allowed because a cut can leave enough to decode. What fails the test is a
      // refusal that gives no reason.
      EXPECT_TRUE(pdfw::decode_png(file.substr(0, cut), &out, &error) || !error.empty());
      // Without clearing, the PNG reader's sentence would still be there and would hide a silent
      // refusal by the JPEG reader.
      error.clear();
      EXPECT_TRUE(pdfw::read_jpeg_frame(file.substr(0, cut), &frame, &error) || !error.empty());
    }
    for (int round = 0; round < 3000; ++round) {
      std::string bent = file;
      // Up to three bytes change per round. The shifts use the higher bits, because the low bits
      // of such a generator repeat after a short cycle.
      for (int k = 0; k < 3; ++k) bent[(next() >> 8) % bent.size()] = static_cast<char>(next() >> 16);
      pdfw::DecodedPng out;
      pdfw::JpegFrame frame;
      std::string error;
      if (pdfw::decode_png(bent, &out, &error)) {
        // A damaged header may claim other sizes, so the samples are held to what the decoder
        // itself reports. The cast comes first so that the product is computed in size_t and not
        // in int.
        EXPECT_EQ(out.samples.size(), static_cast<size_t>(out.width) * out.height * out.channels);
      } else {
        EXPECT_FALSE(error.empty());
      }
      error.clear();
      EXPECT_TRUE(pdfw::read_jpeg_frame(bent, &frame, &error) || !error.empty());
    }
  }
}

TEST(PlaceIntake, ZlibHelpers) {
  std::string raw;
  // The pattern repeats every 251 bytes, so it compresses well and yet a shifted or missing byte
  // would be noticed.
  for (int i = 0; i < 300000; ++i) raw += static_cast<char>(i * 7 % 251);
  const std::string z = pdfw::deflate_bytes(raw);
  ASSERT_FALSE(z.empty());
  std::string out;
  EXPECT_TRUE(pdfw::inflate_bytes(z, &out));
  EXPECT_EQ(out, raw);
  EXPECT_FALSE(pdfw::inflate_bytes(z.substr(0, z.size() / 2), &out));  // truncated
  EXPECT_FALSE(pdfw::inflate_bytes("garbage!", &out));
  // Capped: false with exactly the cap kept; a stream that fits the cap exactly is whole.
  EXPECT_FALSE(pdfw::inflate_bytes(z, &out, 1000));
  EXPECT_EQ(out, raw.substr(0, 1000));
  EXPECT_TRUE(pdfw::inflate_bytes(z, &out, raw.size()));
  // `out` still held the 1000 bytes of the capped call, so the exact size shows that its old
  // content is replaced, not added to.
  EXPECT_EQ(out.size(), raw.size());
  // One byte less than needed is already a failure, which fixes the limit from the other side.
  EXPECT_FALSE(pdfw::inflate_bytes(z, &out, raw.size() - 1));
  // Empty input is no special case: it gives the same stream as the test helper does with 9.
  EXPECT_EQ(pdfw::deflate_bytes(""), testzlib::deflate("", 9));
}

}  // namespace
