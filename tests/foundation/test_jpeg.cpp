#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/image_codec.h"
#include "foundation/jpeg_glue.h"

namespace {

struct Reader {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rows;
};

// A minimal reader following the glue's calling order; no object with a destructor is
// created in this frame after setjmp.
bool read_jpeg(const unsigned char* data, std::size_t size, Reader* out) {
  if (!data || size == 0) return false;
  JpegErrorTrap trap;
  jpeg_decompress_struct cinfo;
  jpeg_source_mgr src;
  jpeg_trap_install(&cinfo, &trap, /*silent=*/true);
  if (setjmp(trap.recovery) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_memory_source_install(&cinfo, &src, data, size);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->rows.resize(static_cast<std::size_t>(out->width) * out->height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->rows.data() + std::size_t{cinfo.output_scanline} * out->width;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

std::string make_jpeg(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  std::string jpeg;
  encode_bgra_image(px.data(), w, h, false, &jpeg);
  return jpeg;
}

}  // namespace

TEST(JpegGlue, SkipStopsAtTheEndAndIgnoresNonPositiveCounts) {
  const unsigned char buffer[10] = {};
  jpeg_decompress_struct cinfo;
  jpeg_source_mgr src;
  std::memset(&cinfo, 0, sizeof cinfo);
  jpeg_memory_source_install(&cinfo, &src, buffer, sizeof buffer);
  EXPECT_EQ(cinfo.src, &src);

  memory_skip_bytes(&cinfo, 0);
  memory_skip_bytes(&cinfo, -5);
  EXPECT_EQ(src.next_input_byte, buffer);
  EXPECT_EQ(src.bytes_in_buffer, 10u);

  memory_skip_bytes(&cinfo, 4);
  EXPECT_EQ(src.next_input_byte, buffer + 4);
  EXPECT_EQ(src.bytes_in_buffer, 6u);

  memory_skip_bytes(&cinfo, 1000);
  EXPECT_EQ(src.bytes_in_buffer, 0u);
  EXPECT_EQ(src.next_input_byte, buffer + 10);  // one past the last byte

  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(memory_fill_end_marker(&cinfo), TRUE);
    ASSERT_EQ(src.bytes_in_buffer, 2u);
    EXPECT_EQ(src.next_input_byte, end_of_image_bytes);
    EXPECT_EQ(src.next_input_byte[0], 0xFF);
    EXPECT_EQ(src.next_input_byte[1], 0xD9);
  }
}

TEST(JpegGlue, SourceMembersAreTheGlue) {
  const unsigned char buffer[2] = {0xFF, 0xD8};
  jpeg_decompress_struct cinfo;
  jpeg_source_mgr src;
  std::memset(&cinfo, 0, sizeof cinfo);
  jpeg_memory_source_install(&cinfo, &src, buffer, 2);
  EXPECT_EQ(src.fill_input_buffer, &memory_fill_end_marker);
  EXPECT_EQ(src.skip_input_data, &memory_skip_bytes);
  EXPECT_EQ(src.resync_to_restart, &jpeg_resync_to_restart);
  EXPECT_NE(src.init_source, nullptr);
  EXPECT_NE(src.term_source, nullptr);
}

TEST(JpegGlue, TrapReplacesOnlyTheExitAndOptionallyTheOutput) {
  jpeg_decompress_struct a, b;
  JpegErrorTrap loud, quiet;
  jpeg_error_mgr reference;
  jpeg_std_error(&reference);
  jpeg_trap_install(&a, &loud, false);
  jpeg_trap_install(&b, &quiet, true);
  EXPECT_EQ(a.err, &loud.mgr);
  EXPECT_EQ(loud.mgr.error_exit, &trap_error_exit);
  EXPECT_EQ(loud.mgr.output_message, reference.output_message);
  EXPECT_EQ(quiet.mgr.output_message, &silent_output_message);
  EXPECT_EQ(quiet.mgr.emit_message, reference.emit_message);
  EXPECT_EQ(quiet.mgr.trace_level, 0);
}

TEST(JpegGlue, ReaderDecodesWholeAndCutStreams) {
  const std::string jpeg = make_jpeg(96, 64);
  ASSERT_FALSE(jpeg.empty());
  const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  Reader whole;
  ASSERT_TRUE(read_jpeg(data, jpeg.size(), &whole));
  EXPECT_EQ(whole.width, 96);
  EXPECT_EQ(whole.height, 64);

  // Cut in the middle of the scan data: the end marker from the fill ends the scan and every
  // row is still delivered.
  Reader cut;
  ASSERT_TRUE(read_jpeg(data, jpeg.size() / 2, &cut));
  EXPECT_EQ(cut.width, 96);
  EXPECT_EQ(cut.height, 64);
  EXPECT_EQ(std::memcmp(cut.rows.data(), whole.rows.data(), 96 * 8), 0);  // first rows intact
}

TEST(JpegGlue, LibraryErrorsReachTheRecoveryPoint) {
  const unsigned char soi_only[2] = {0xFF, 0xD8};
  Reader r;
  EXPECT_FALSE(read_jpeg(soi_only, 2, &r));
  const unsigned char not_jpeg[4] = {'G', 'I', 'F', '8'};
  EXPECT_FALSE(read_jpeg(not_jpeg, 4, &r));
  EXPECT_FALSE(read_jpeg(nullptr, 10, &r));
  EXPECT_FALSE(read_jpeg(soi_only, 0, &r));

  // Cut before the first scan: the header is incomplete.
  const std::string jpeg = make_jpeg(16, 16);
  const std::size_t sos = jpeg.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  EXPECT_FALSE(read_jpeg(reinterpret_cast<const unsigned char*>(jpeg.data()), sos, &r));
}
