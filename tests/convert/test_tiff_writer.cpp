// TIFF files of RGBA rasters, read back through libtiff from a file.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/shell.h"
#include "convert/tiff_writer.h"

namespace {

// Every field starts at zero or empty, so a tag the file lacks, or a file libtiff cannot open,
// shows up as a failed expectation in the test that asked.
struct TiffFacts {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, samples = 0, compression = 0, predictor = 0, photometric = 0, unit = 0;
  std::uint16_t extra_count = 0, extra = 0;
  bool has_resolution = false;
  float xres = 0, yres = 0;
  // Rows are packed without padding. If a scanline cannot be read, this holds just the rows before
  // it.
  std::vector<std::uint8_t> pixels;  // RGBA rows
};

// Goes through a temporary file because TIFFOpen takes a path. Nothing is reported on failure: the
// caller gets whatever was filled in so far.
TiffFacts read_tiff(const std::string& bytes) {
  TiffFacts f;
  const std::string dir = testshell::temp_dir("velo-tiff");
  const std::string path = dir + "/t.tif";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before TIFFOpen reads it.
  std::ofstream(path, std::ios::binary) << bytes;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t) {
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &f.bits);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &f.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &f.predictor);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &f.photometric);
    std::uint16_t* extras = nullptr;
    // The array belongs to libtiff and goes with the handle, so the first value is copied out
    // before TIFFClose, and only when the count says there is one.
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &f.extra_count, &extras) && f.extra_count) f.extra = extras[0];
    f.has_resolution = TIFFGetField(t, TIFFTAG_XRESOLUTION, &f.xres) == 1;
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &f.yres);
    TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &f.unit);
    const tmsize_t line = TIFFScanlineSize(t);
    std::vector<std::uint8_t> row(std::size_t(line > 0 ? line : 0));
    for (std::uint32_t y = 0; y < f.height; ++y) {
      if (TIFFReadScanline(t, row.data(), y, 0) < 0) break;
      f.pixels.insert(f.pixels.end(), row.begin(), row.end());
    }
    TIFFClose(t);
  }
  testshell::remove_dir(dir);
  return f;
}

// Needs row_bytes of at least w * 4, or the last row writes past the end. Bytes beyond the pixels
// stay 0xEE, so padding that leaks into a file is noticed. Values wrap at 256: with seed 1, x = 2
// and y = 1 give 1 + 14 + 13 = 28.
std::vector<std::uint8_t> raster(int w, int h, std::size_t row_bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> p(row_bytes * std::size_t(h), 0xEE);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 4; ++x) p[std::size_t(y) * row_bytes + std::size_t(x)] = std::uint8_t(seed + 7 * x + 13 * y);
  return p;
}

int g_global_errors = 0;
void counting_handler(const char*, const char*, va_list) { ++g_global_errors; }

}  // namespace

TEST(TiffWriter, OnePixelCarriesTheFieldsOfAnRgbaExport) {
  const std::uint8_t px[4] = {10, 20, 30, 128};
  std::string out;
  std::string error;
  ASSERT_TRUE(svgexport::write_tiff_rgba(px, 1, 1, 4, 300, &out, &error)) << error;
  const TiffFacts f = read_tiff(out);
  EXPECT_EQ(f.width, 1u);
  EXPECT_EQ(f.height, 1u);
  EXPECT_EQ(f.bits, 8);
  EXPECT_EQ(f.samples, 4);
  EXPECT_EQ(f.compression, COMPRESSION_LZW);
  EXPECT_EQ(f.predictor, PREDICTOR_NONE);
  EXPECT_EQ(f.photometric, PHOTOMETRIC_RGB);
  EXPECT_EQ(f.extra_count, 1);
  EXPECT_EQ(f.extra, EXTRASAMPLE_UNASSALPHA);
  EXPECT_TRUE(f.has_resolution);
  EXPECT_EQ(f.xres, 300.0f);
  EXPECT_EQ(f.yres, 300.0f);
  EXPECT_EQ(f.unit, RESUNIT_INCH);
  // The colours come back as given beside an alpha of 128, so they were not multiplied by it.
  EXPECT_EQ(f.pixels, std::vector<std::uint8_t>(px, px + 4));
}

TEST(TiffWriter, WideRowsAreCutAndResolutionIsOptional) {
  // Each row has 12 bytes of pixels and 8 of padding.
  const std::vector<std::uint8_t> p = raster(3, 5, 20, 1);
  std::string out;
  ASSERT_TRUE(svgexport::write_tiff_rgba(p.data(), 3, 5, 20, 0, &out, nullptr));
  TiffFacts f = read_tiff(out);
  EXPECT_FALSE(f.has_resolution);
  // Stops the test on a short read, since the comparisons below index into these 60 bytes.
  ASSERT_EQ(f.pixels.size(), 3u * 5 * 4);
  for (int y = 0; y < 5; ++y)
    EXPECT_TRUE(std::equal(p.begin() + y * 20, p.begin() + y * 20 + 12, f.pixels.begin() + y * 12)) << y;

  // The string still holds the first file; reading a resolution back shows that its content was
  // replaced, not appended to.
  ASSERT_TRUE(svgexport::write_tiff_rgba(p.data(), 3, 5, 20, 72.1, &out, nullptr));
  f = read_tiff(out);
  EXPECT_EQ(f.xres, 72.1f);
}

TEST(TiffWriter, BadRastersFailBeforeLibtiff) {
  const std::uint8_t px[16] = {};
  std::string out = "untouched", error;
  EXPECT_FALSE(svgexport::write_tiff_rgba(px, 1, 0, 4, 72, &out, &error));
  EXPECT_EQ(error, "bad raster");
  EXPECT_FALSE(svgexport::write_tiff_rgba(nullptr, 1, 1, 4, 72, &out, &error));
  EXPECT_EQ(error, "bad raster");
  EXPECT_FALSE(svgexport::write_tiff_rgba(px, -2, 1, 4, 72, &out, &error));
  EXPECT_EQ(error, "bad raster");
  // Two RGBA pixels need 8 bytes, so 7 is one short.
  EXPECT_FALSE(svgexport::write_tiff_rgba(px, 2, 1, 7, 72, &out, &error));
  EXPECT_EQ(error, "rowBytes too small");
  // A failure must also cope with a caller that wants no message.
  EXPECT_FALSE(svgexport::write_tiff_rgba(px, 2, 1, 7, 72, &out, nullptr));
  EXPECT_EQ(out, "untouched");
}

// Exports running at once each get their own file and their own failure, and no process-wide
// libtiff handler is touched.
TEST(TiffWriter, EightExportsAtOnceKeepTheirOwnBytesAndErrors) {
  const TIFFErrorHandler before = TIFFSetErrorHandler(counting_handler);
  g_global_errors = 0;
  constexpr int kThreads = 8;
  std::vector<std::vector<std::uint8_t>> inputs;
  for (int i = 0; i < kThreads; ++i) inputs.push_back(raster(40 + i, 30 + i, std::size_t(40 + i) * 4, std::uint8_t(i * 31)));
  std::vector<std::string> outs(kThreads), errors(kThreads);
  std::vector<bool> ok(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it; the vectors are
    // captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        // Odd threads ask with rows too short for their width.
        const std::size_t row = std::size_t(40 + i) * 4 - std::size_t(i % 2);
        ok[std::size_t(i)] = svgexport::write_tiff_rgba(inputs[std::size_t(i)].data(), 40 + i, 30 + i, row, 100 + i,
                                                        &outs[std::size_t(i)], &errors[std::size_t(i)]);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Setting a handler returns the one it replaces, so this both restores the earlier handler and
  // checks that no export left another in place.
  EXPECT_EQ(TIFFSetErrorHandler(before), counting_handler);
  EXPECT_EQ(g_global_errors, 0);
  for (int i = 0; i < kThreads; ++i) {
    if (i % 2) {
      EXPECT_FALSE(ok[std::size_t(i)]);
      EXPECT_EQ(errors[std::size_t(i)], "rowBytes too small");
      continue;
    }
    ASSERT_TRUE(ok[std::size_t(i)]) << errors[std::size_t(i)];
    const TiffFacts f = read_tiff(outs[std::size_t(i)]);
    EXPECT_EQ(f.width, std::uint32_t(40 + i));
    EXPECT_EQ(f.xres, float(100 + i));
    // The inputs were made without row padding, so the whole raster can be compared at once.
    EXPECT_EQ(f.pixels, inputs[std::size_t(i)]);
  }
}
