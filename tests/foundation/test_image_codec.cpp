#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <thread>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include "common/shell.h"
#include "foundation/image_codec.h"
#include "foundation/jpeg_glue.h"

// x265, which only the HEIC fixture's encoder uses, keeps an allocation for the process's life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

const std::string kFixtures = std::string(VELO_SOURCE_DIR) + "/tests/foundation/fixtures/images/";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Case {
  std::string file;
  unsigned frame;
  int width, height;
  bool has_alpha;
  int tolerance;
};

std::vector<Case> manifest() {
  std::vector<Case> cases;
  std::istringstream lines(read_file(kFixtures + "manifest.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::istringstream f(line);
    Case c;
    int alpha = 0;
    f >> c.file >> c.frame >> c.width >> c.height >> alpha >> c.tolerance;
    c.has_alpha = alpha != 0;
    cases.push_back(c);
  }
  return cases;
}

struct Decoded {
  bool ok = false;
  int width = -1, height = -1;
  std::vector<std::uint8_t> pixels;
  bool alpha = true;
  std::string error;
};

Decoded decode(const std::string& bytes, unsigned frame = 0) {
  Decoded d;
  d.ok = wic_decode_bgra(bytes, frame, d.width, d.height, d.pixels, d.alpha, &d.error);
  return d;
}

void expect_failed_cleanly(const Decoded& d) {
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.width, 0);
  EXPECT_EQ(d.height, 0);
  EXPECT_TRUE(d.pixels.empty());
  EXPECT_FALSE(d.alpha);
  EXPECT_FALSE(d.error.empty());
}

// Compares BGRA output with Pillow's RGBA reference; colour under zero alpha is not compared,
// and colour under partial alpha gets the rounding slack of un-premultiplying.
void expect_pixels(const Case& c, const std::vector<std::uint8_t>& bgra, const std::string& rgba) {
  ASSERT_EQ(bgra.size(), rgba.size()) << c.file;
  int reported = 0;
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    const int a = static_cast<std::uint8_t>(rgba[i + 3]);
    const int slack = c.tolerance + (a > 0 && a < 255 && c.tolerance > 0 ? 255 / a : 0);
    bool same = std::abs(bgra[i + 3] - a) <= (c.tolerance ? 1 : 0);
    if (a > 0)
      for (int k = 0; k < 3; ++k)
        same = same && std::abs(bgra[i + 2 - k] - static_cast<std::uint8_t>(rgba[i + k])) <= slack;
    if (!same && reported++ < 3)
      ADD_FAILURE() << c.file << " frame " << c.frame << " pixel " << i / 4 << ": got BGRA "
                    << int(bgra[i]) << "," << int(bgra[i + 1]) << "," << int(bgra[i + 2]) << ","
                    << int(bgra[i + 3]) << " want RGBA " << int(std::uint8_t(rgba[i])) << ","
                    << int(std::uint8_t(rgba[i + 1])) << "," << int(std::uint8_t(rgba[i + 2]))
                    << "," << a;
  }
}

std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string le32(std::uint32_t v) {
  return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string le16(std::uint16_t v) { return {char(v), char(v >> 8)}; }

std::string png_chunk(const std::string& type, const std::string& body) {
  const std::string tb = type + body;
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(tb.data()), static_cast<uInt>(tb.size())));
  return be32(static_cast<std::uint32_t>(body.size())) + tb + be32(crc);
}

std::string huge_png() {
  std::string ihdr = be32(100000) + be32(100000) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
         png_chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + png_chunk("IEND", "");
}

std::string huge_tiff() {
  // Little-endian, one IFD: 100000 x 100000 RGB, one strip of a few bytes.
  std::string t = "II*" + std::string(1, '\0') + le32(8);
  struct E { std::uint16_t tag, type; std::uint32_t count, value; };
  const E entries[] = {{256, 4, 1, 100000}, {257, 4, 1, 100000}, {258, 3, 1, 8}, {259, 3, 1, 1},
                       {262, 3, 1, 1}, {273, 4, 1, 200}, {277, 3, 1, 1}, {278, 4, 1, 100000},
                       {279, 4, 1, 16}};
  t += le16(9);
  for (const E& e : entries) t += le16(e.tag) + le16(e.type) + le32(e.count) + le32(e.value);
  t += le32(0);
  t.resize(216, '\0');
  return t;
}

std::string huge_gif() {
  std::string g = "GIF89a" + le16(65535) + le16(65535) + std::string("\x80\x00\x00", 3);
  g += std::string(6, '\0');                                   // two-colour global table
  g.push_back(',');
  g += le16(0);
  g += le16(0);
  g += le16(65535);
  g += le16(65535);
  g.push_back('\0');
  g += std::string("\x02\x02\x4c\x01\x00\x3b", 6);
  return g;
}

std::string huge_bmp() {
  std::string h = le32(40) + le32(100000) + le32(100000) + le16(1) + le16(24) + le32(0) +
                  le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
  return "BM" + le32(14 + 40 + 16) + le32(0) + le32(54) + h + std::string(16, '\0');
}

std::string huge_jpeg() {
  // SOI, a baseline frame header of 65000 x 65000 with three components, EOI.
  std::string j("\xFF\xD8", 2);
  j += std::string("\xFF\xC0\x00\x11\x08", 5) + std::string("\xFD\xE8\xFD\xE8", 4) + "\x03";
  j += std::string("\x01\x22\x00\x02\x11\x01\x03\x11\x01", 9);
  j += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
  j += std::string("\xFF\xD9", 2);
  return j;
}

std::string huge_webp() {
  // An animated WebP header declaring a 60000 x 60000 canvas (within the format's own limits).
  auto u24 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16)}; };
  std::string body = "VP8X" + le32(10) + std::string("\x02\x00\x00\x00", 4) + u24(59999) + u24(59999);
  body += "ANIM" + le32(6) + std::string(6, '\0');
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + body.size())) + "WEBP" + body;
}

std::string huge_ico() {
  const std::string bmp_header = le32(40) + le32(100000) + le32(200000) + le16(1) + le16(32) +
                                 le32(0) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0);
  std::string ico = std::string("\0\0\1\0\1\0", 6);
  ico += std::string("\0\0\0\0", 4) + le16(1) + le16(32) + le32(static_cast<std::uint32_t>(bmp_header.size() + 64)) + le32(22);
  return ico + bmp_header + std::string(64, '\0');
}

// HEIF made here with libheif's own encoder, when it has one (Debian builds it with x265).
std::string encode_heif(int w, int h) {
  heif_context* ctx = heif_context_alloc();
  heif_encoder* enc = nullptr;
  std::string out;
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code == heif_error_Ok) {
    heif_image* img = nullptr;
    heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, w, h, 8);
    int stride = 0;
    std::uint8_t* p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint8_t* px = p + y * stride + x * 3;
        const bool left = x < w / 2, top = y < h / 2;
        px[0] = top && left ? 255 : (!top && !left ? 255 : 0);
        px[1] = top && !left ? 160 : (!top && !left ? 255 : 0);
        px[2] = !top && left ? 255 : (!top && !left ? 255 : 0);
      }
    heif_encoder_set_lossy_quality(enc, 95);
    if (heif_context_encode_image(ctx, img, enc, nullptr, nullptr).code == heif_error_Ok) {
      heif_writer writer;
      writer.writer_api_version = 1;
      writer.write = [](heif_context*, const void* data, size_t size, void* user) {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        heif_error ok{heif_error_Ok, heif_suberror_Unspecified, "ok"};
        return ok;
      };
      heif_context_write(ctx, &writer, &out);
    }
    heif_image_release(img);
    heif_encoder_release(enc);
  }
  heif_context_free(ctx);
  return out;
}

}  // namespace

TEST(ImageCodec, ExtensionAndSignatureSniffing) {
  EXPECT_TRUE(is_wic_image_extension("tif"));
  EXPECT_TRUE(is_wic_image_extension("tiff"));
  EXPECT_TRUE(is_wic_image_extension("heic"));
  EXPECT_TRUE(is_wic_image_extension("heif"));
  EXPECT_FALSE(is_wic_image_extension("TIF"));
  EXPECT_FALSE(is_wic_image_extension("png"));
  EXPECT_FALSE(is_wic_image_extension(".tif"));

  EXPECT_TRUE(is_wic_image_data(read_file(kFixtures + "bigendian.tif")));
  EXPECT_TRUE(is_wic_image_data(read_file(kFixtures + "rgb_lzw.tif")));
  EXPECT_FALSE(is_wic_image_data(read_file(kFixtures + "rgb.png")));
  EXPECT_FALSE(is_wic_image_data(std::string("II*", 3)));  // needs more than 3 bytes
  const std::string ftyp_mif1 = std::string("\0\0\0\x18", 4) + "ftypmif1" + std::string(12, '\0');
  EXPECT_TRUE(is_wic_image_data(ftyp_mif1));
  EXPECT_FALSE(is_wic_image_data(ftyp_mif1.substr(0, 11)));
  EXPECT_FALSE(is_wic_image_data(std::string("\0\0\0\x18", 4) + "ftypisom" + std::string(12, '\0')));
}

TEST(ImageCodec, FixturesDecodeLikePillow) {
  const auto cases = manifest();
  ASSERT_GT(cases.size(), 30u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " frame " + std::to_string(c.frame));
    const Decoded d = decode(read_file(kFixtures + c.file), c.frame);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.alpha, c.has_alpha);
    expect_pixels(c, d.pixels,
                  read_file(kFixtures + "expected/" + c.file + "." + std::to_string(c.frame) + ".rgba"));
  }
}

TEST(ImageCodec, ExifOrientationIsReadAndApplied) {
  for (int o = 1; o <= 8; ++o)
    EXPECT_EQ(image_orientation(read_file(kFixtures + "orient" + std::to_string(o) + ".png")), o);
  EXPECT_EQ(image_orientation(read_file(kFixtures + "orient6.jpg")), 6);
  EXPECT_EQ(image_orientation(read_file(kFixtures + "orient6.tif")), 6);
  EXPECT_EQ(image_orientation(read_file(kFixtures + "photo.jpg")), 1);
  EXPECT_EQ(image_orientation(read_file(kFixtures + "rgb.png")), 1);
  EXPECT_EQ(image_orientation(""), 1);
  EXPECT_EQ(image_orientation("not an image"), 1);

  // A JPEG with orientation 6 decodes with width and height swapped relative to the frame.
  const Decoded d = decode(read_file(kFixtures + "orient6.jpg"));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, 16);
  EXPECT_EQ(d.height, 32);
}

TEST(ImageCodec, OrientationOutOfRangeOrOddTypeIsIgnored) {
  // eXIf payloads: orientation 9 (out of range) and orientation 6 stored as ASCII.
  const std::string base = read_file(kFixtures + "rgb.png");
  for (const auto& [type, value] : {std::pair<std::uint16_t, std::uint16_t>{3, 9}, {2, 6}}) {
    std::string exif = "II*" + std::string(1, '\0') + le32(8) + le16(1) + le16(274) + le16(type) +
                       le32(1) + le16(value) + le16(0) + le32(0);
    std::string png = base.substr(0, 33) + png_chunk("eXIf", exif) + base.substr(33);
    EXPECT_EQ(image_orientation(png), 1);
    const Decoded d = decode(png);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, 7);
  }
}

TEST(ImageCodec, BigEndianExifInJpeg) {
  // APP1 "Exif" with a Motorola-order TIFF block: orientation 8 as SHORT, placed after SOI.
  const std::string tiff = std::string("MM\0*", 4) + be32(8) + std::string("\0\1", 2) +
                           std::string("\x01\x12\0\3", 4) + be32(1) + std::string("\0\x08\0\0", 4) + be32(0);
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const auto length = static_cast<std::uint16_t>(payload.size() + 2);
  const std::string app1 = std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
  const std::string photo = read_file(kFixtures + "photo.jpg");
  const std::string jpeg = photo.substr(0, 2) + app1 + photo.substr(2);
  EXPECT_EQ(image_orientation(jpeg), 8);
  const Decoded d = decode(jpeg);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, 24);
  EXPECT_EQ(d.height, 40);
  // Orientation 8 turns the stored top-left (red) quadrant to the bottom-left.
  const std::uint8_t* bottom_left = &d.pixels[((d.height - 3) * d.width + 2) * 4];
  EXPECT_GT(bottom_left[2], 200);
  EXPECT_LT(bottom_left[0], 60);
}

TEST(ImageCodec, FramesBeyondTheLastFail) {
  for (const char* file : {"rgb.png", "photo.jpg", "two_pages.tif", "anim.gif", "anim.webp",
                           "rgb24.bmp", "icon.ico", "lines.wbmp"}) {
    SCOPED_TRACE(file);
    const Decoded d = decode(read_file(kFixtures + file), 7);
    expect_failed_cleanly(d);
    EXPECT_EQ(d.error.rfind("image frame failed", 0), 0u) << d.error;
  }
}

TEST(ImageCodec, EmptyAndUnknownInput) {
  Decoded d = decode("");
  expect_failed_cleanly(d);
  EXPECT_EQ(d.error, "empty image");
  d = decode("hello, this is text and not a picture");
  expect_failed_cleanly(d);
  EXPECT_EQ(d.error.rfind("image decoder", 0), 0u) << d.error;
}

TEST(ImageCodec, HugeDeclaredSizesAreRefusedBeforeAllocating) {
  const std::pair<const char*, std::string> cases[] = {
      {"png", huge_png()}, {"tiff", huge_tiff()}, {"gif", huge_gif()}, {"bmp", huge_bmp()},
      {"jpeg", huge_jpeg()}, {"webp", huge_webp()}, {"ico", huge_ico()}};
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const Decoded d = decode(bytes);
    expect_failed_cleanly(d);
    EXPECT_EQ(d.error.rfind("image too large", 0), 0u) << d.error;
  }
}

TEST(ImageCodec, TruncatedFilesFailCleanly) {
  for (const char* file : {"rgb.png", "interlaced.png", "rgb_lzw.tif", "bigendian.tif",
                           "lossless.webp", "rgb24.bmp", "pal8.bmp", "still.gif", "icon_bmp.ico",
                           "lines.wbmp"}) {
    SCOPED_TRACE(file);
    const std::string bytes = read_file(kFixtures + file);
    const Decoded d = decode(bytes.substr(0, bytes.size() * 2 / 3));
    expect_failed_cleanly(d);
  }
}

TEST(ImageCodec, EveryPrefixAndMutationIsHandled) {
  // No prefix or byte corruption of a fixture may crash, hang or return inconsistent output.
  std::mt19937 rng(1234);
  for (const Case& c : manifest()) {
    if (c.frame != 0) continue;
    SCOPED_TRACE(c.file);
    const std::string bytes = read_file(kFixtures + c.file);
    auto check = [&](const std::string& input) {
      const Decoded d = decode(input);
      if (d.ok) {
        EXPECT_GT(d.width, 0);
        EXPECT_EQ(d.pixels.size(), std::size_t(d.width) * d.height * 4);
      } else {
        EXPECT_TRUE(d.pixels.empty());
        EXPECT_EQ(d.width, 0);
      }
    };
    const std::size_t step = bytes.size() / 48 + 1;
    for (std::size_t n = 0; n < bytes.size(); n += step) check(bytes.substr(0, n));
    for (int round = 0; round < 40; ++round) {
      std::string m = bytes;
      for (int k = 0; k < 3; ++k) m[rng() % m.size()] = static_cast<char>(rng());
      check(m);
    }
  }
}

TEST(ImageCodec, DecodersRunOnManyThreadsAtOnce) {
  std::vector<std::pair<std::string, Case>> inputs;
  for (const Case& c : manifest()) inputs.emplace_back(read_file(kFixtures + c.file), c);
  const std::string heic = encode_heif(32, 32);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 3; ++round) {
        for (const auto& [bytes, c] : inputs) {
          const Decoded d = decode(bytes, c.frame);
          if (!d.ok || d.width != c.width || d.height != c.height) ++failures;
        }
        if (!heic.empty() && !decode(heic).ok) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(ImageCodec, JpegCutInsideItsScanStillDecodesFully) {
  std::vector<std::uint8_t> noise(128 * 96 * 4);
  std::mt19937 rng(7);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  std::string jpeg;
  ASSERT_TRUE(encode_bgra_image(noise.data(), 128, 96, false, &jpeg));
  const Decoded d = decode(jpeg.substr(0, jpeg.size() / 2));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, 128);
  EXPECT_EQ(d.height, 96);
  expect_failed_cleanly(decode(std::string("\xFF\xD8\xFF", 3)));
}

TEST(ImageCodec, PngEncodingRoundTripsExactly) {
  std::vector<std::uint8_t> px(13 * 9 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::string png;
  std::string error;
  ASSERT_TRUE(encode_bgra_image(px.data(), 13, 9, true, &png, &error)) << error;
  const Decoded d = decode(png);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, 13);
  EXPECT_EQ(d.height, 9);
  EXPECT_TRUE(d.alpha);
  EXPECT_EQ(d.pixels, px);
  EXPECT_EQ(png.find("tEXt"), std::string::npos);
  EXPECT_EQ(png.find("iCCP"), std::string::npos);
}

TEST(ImageCodec, JpegEncodingIsQuality90With420AndNoMetadata) {
  std::vector<std::uint8_t> px(32 * 32 * 4, 0);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = 200;      // blue
    px[i + 1] = 40;   // green
    px[i + 2] = 10;   // red
    px[i + 3] = 0;    // alpha is ignored
  }
  std::string jpeg;
  ASSERT_TRUE(encode_bgra_image(px.data(), 32, 32, false, &jpeg));
  EXPECT_EQ(jpeg.find("Exif"), std::string::npos);
  jpeg_decompress_struct cinfo;
  JpegErrorTrap trap;
  jpeg_source_mgr src;
  jpeg_trap_install(&cinfo, &trap, true);
  jpeg_create_decompress(&cinfo);
  jpeg_memory_source_install(&cinfo, &src, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
  EXPECT_EQ(cinfo.num_components, 3);
  EXPECT_EQ(cinfo.comp_info[0].h_samp_factor, 2);
  EXPECT_EQ(cinfo.comp_info[0].v_samp_factor, 2);
  EXPECT_EQ(cinfo.comp_info[1].h_samp_factor, 1);
  jpeg_destroy_decompress(&cinfo);

  const Decoded d = decode(jpeg);
  ASSERT_TRUE(d.ok);
  EXPECT_FALSE(d.alpha);
  EXPECT_NEAR(d.pixels[0], 200, 6);
  EXPECT_NEAR(d.pixels[1], 40, 6);
  EXPECT_NEAR(d.pixels[2], 10, 6);
  EXPECT_EQ(d.pixels[3], 255);
}

TEST(ImageCodec, PillowReadsWhatWeEncode) {
  // An independent reader of our PNG and JPEG output: Debian's Pillow, when it is installed.
  if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no /usr/bin/python3 with Pillow";
  std::vector<std::uint8_t> px(5 * 3 * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = 10;                                     // blue
    px[i + 1] = 20;                                 // green
    px[i + 2] = 250;                                // red
    px[i + 3] = static_cast<std::uint8_t>(i * 4);   // alpha
  }
  std::string png, jpeg;
  ASSERT_TRUE(encode_bgra_image(px.data(), 5, 3, true, &png));
  ASSERT_TRUE(encode_bgra_image(px.data(), 5, 3, false, &jpeg));
  // A folder of its own: another checkout's run at the same moment shares /tmp.
  const std::string dir = testshell::temp_dir("velo-codec");
  ASSERT_FALSE(dir.empty());
  const std::string png_path = dir + "/out.png", jpeg_path = dir + "/out.jpg";
  std::ofstream(png_path, std::ios::binary) << png;
  std::ofstream(jpeg_path, std::ios::binary) << jpeg;
  const std::string report = dir + "/pillow.txt";
  const std::string command =
      "/usr/bin/python3 -c \"import sys; from PIL import Image\n"
      "for p in sys.argv[1:]:\n"
      "  im = Image.open(p); print(im.format, im.mode, im.size[0], im.size[1], *im.getpixel((1, 1)))\" " +
      png_path + " " + jpeg_path + " > " + report;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::istringstream lines(read_file(report));
  std::string format, mode;
  int w = 0, h = 0, r = 0, g = 0, b = 0, a = 0;
  lines >> format >> mode >> w >> h >> r >> g >> b >> a;
  EXPECT_EQ(format, "PNG");
  EXPECT_EQ(mode, "RGBA");
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(r, 250);
  EXPECT_EQ(g, 20);
  EXPECT_EQ(b, 10);
  EXPECT_EQ(a, px[(1 * 5 + 1) * 4 + 3]);
  lines >> format >> mode >> w >> h >> r >> g >> b;
  EXPECT_EQ(format, "JPEG");
  EXPECT_EQ(mode, "RGB");
  EXPECT_EQ(w, 5);
  EXPECT_NEAR(r, 250, 8);
  EXPECT_NEAR(g, 20, 8);
  EXPECT_NEAR(b, 10, 8);
  testshell::remove_dir(dir);
}

TEST(ImageCodec, EncodingRefusesBadArguments) {
  std::uint8_t px[4] = {1, 2, 3, 4};
  std::string out = "keep";
  std::string error;
  EXPECT_FALSE(encode_bgra_image(px, 0, 1, true, &out, &error));
  EXPECT_EQ(error, "PNG encode failed");
  EXPECT_FALSE(encode_bgra_image(nullptr, 1, 1, false, &out, &error));
  EXPECT_EQ(error, "JPEG encode failed");
  EXPECT_FALSE(encode_bgra_image(px, 70000, 1, false, &out, &error));
  EXPECT_EQ(out, "keep");
}

TEST(ImageCodec, ReencodeChoosesPngOnlyForTransparentSources) {
  std::string out, format, error;
  ASSERT_TRUE(reencode_image_file(read_file(kFixtures + "rgb_lzw.tif"), &out, &format, &error)) << error;
  EXPECT_EQ(format, "jpg");
  EXPECT_EQ(out.substr(0, 3), std::string("\xFF\xD8\xFF", 3));
  ASSERT_TRUE(reencode_image_file(read_file(kFixtures + "rgba.png"), &out, &format, &error)) << error;
  EXPECT_EQ(format, "png");
  EXPECT_EQ(out.substr(1, 3), "PNG");

  std::string png = "untouched";
  EXPECT_FALSE(image_file_to_png("garbage bytes", &png, &error));
  EXPECT_EQ(png, "untouched");
  ASSERT_TRUE(image_file_to_png(read_file(kFixtures + "orient6.tif"), &png, &error)) << error;
  const Decoded d = decode(png);
  EXPECT_EQ(d.width, 5);
  EXPECT_EQ(d.height, 7);
  EXPECT_EQ(image_orientation(png), 1);  // the PNG carries the upright pixels, no tag
}

TEST(ImageCodec, HeifDecodesAndHugeHeifIsRefused) {
  const std::string heic = encode_heif(64, 48);
  if (heic.empty()) GTEST_SKIP() << "libheif here has no HEVC encoder to make a HEIC fixture";
  EXPECT_TRUE(is_wic_image_data(heic));
  Decoded d = decode(heic);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 48);
  EXPECT_FALSE(d.alpha);
  // Top-left quadrant is red (BGRA 0,0,255), bottom-right white.
  EXPECT_NEAR(d.pixels[(10 * 64 + 10) * 4 + 2], 255, 24);
  EXPECT_NEAR(d.pixels[(10 * 64 + 10) * 4 + 0], 0, 24);
  EXPECT_NEAR(d.pixels[(40 * 64 + 50) * 4 + 1], 255, 24);
  std::string out, format;
  ASSERT_TRUE(reencode_image_file(heic, &out, &format));
  EXPECT_EQ(format, "jpg");

  // The same file declaring 100000 x 100000 pixels in its image spatial extent property.
  std::string huge = heic;
  const std::size_t ispe = huge.find("ispe");
  ASSERT_NE(ispe, std::string::npos);
  huge.replace(ispe + 8, 8, be32(100000) + be32(100000));
  d = decode(huge);
  expect_failed_cleanly(d);

  // The same file with its tile items renamed to an unknown kind.
  std::string unknown = heic;
  const std::size_t item = unknown.find("hvc1");
  ASSERT_NE(item, std::string::npos);
  unknown.replace(item, 4, "zzzz");
  d = decode(unknown);
  expect_failed_cleanly(d);
}

TEST(ImageCodec, ZeroSizedImageHasNoSize) {
  std::string h = le32(40) + le32(0) + le32(0) + le16(1) + le16(24) + le32(0) + le32(0) +
                  le32(2835) + le32(2835) + le32(0) + le32(0);
  const Decoded d = decode("BM" + le32(14 + 40 + 4) + le32(0) + le32(54) + h + std::string(4, '\0'));
  expect_failed_cleanly(d);
  EXPECT_EQ(d.error, "image has no size");
}
