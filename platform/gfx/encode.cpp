// PNG and JPEG encoding of premultiplied B,G,R,A pixels. PNG with transparency goes through the
// shared encoder; opaque PNG and JPEG are written here, for speed and because callers choose the
// JPEG's quality and background.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "foundation/image_codec.h"
#include "platform/gfx/limits.h"
#include "platform/gfx/surface.h"

namespace gfx {

namespace {

bool args_ok(const std::uint8_t* px, int w, int h, int stride, std::string* error) {
  if (!px || w <= 0 || h <= 0 || stride < w * 4 || std::int64_t(w) * h > limits::kMaxSurfacePixels) {
    if (error) *error = "nothing to encode";
    return false;
  }
  return true;
}

void unpremul_row(const std::uint8_t* src, int w, std::uint8_t* rgba) {
  const std::uint32_t* s = reinterpret_cast<const std::uint32_t*>(src);
  for (int x = 0; x < w; ++x) {
    const std::uint32_t v = s[x], a = v >> 24;
    auto un = [&](std::uint32_t c) { return std::uint8_t(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a)); };
    rgba[x * 4 + 0] = un((v >> 16) & 255);
    rgba[x * 4 + 1] = un((v >> 8) & 255);
    rgba[x * 4 + 2] = un(v & 255);
    rgba[x * 4 + 3] = std::uint8_t(a);
  }
}

// Opaque pictures (pages, thumbnails) as 8-bit RGB straight from the surface rows, with the Up
// filter on every row: the shared encoder tries all five filters on each row for the smallest
// file, which costs more than the deflating itself.
struct PngSink {
  std::string* out;
  bool failed = false;
};
void png_sink_write(png_structp png, png_bytep data, png_size_t n) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->out->append(reinterpret_cast<const char*>(data), n);
  } catch (const std::exception&) {
    sink->failed = true;
    png_error(png, "out of memory");
  }
}
void png_sink_flush(png_structp) {}
void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

// No object with a destructor lives in this frame: libpng errors longjmp back into it.
bool png_encode_opaque(const std::uint8_t* bgra, int w, int h, int stride, PngSink* sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, png_sink_write, png_sink_flush);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  // Premultiplied opaque pixels are their own straight values: B, G, R and an alpha to drop.
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < h; ++y) png_write_row(png, bgra + std::size_t(y) * std::size_t(stride));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return !sink->failed;
}

bool opaque_rows(const std::uint8_t* bgra, int w, int h, int stride) {
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = bgra + std::size_t(y) * std::size_t(stride);
    std::uint8_t a = 255;
    for (int x = 0; x < w; ++x) a &= row[x * 4 + 3];
    if (a != 255) return false;
  }
  return true;
}

struct JpegErr {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
[[noreturn]] void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); }
void jpeg_quiet(j_common_ptr, int) {}
void jpeg_quiet_output(j_common_ptr) {}

// Kept out of the function that calls setjmp so nothing with a destructor is skipped.
bool jpeg_encode_rows(const std::uint8_t* bgra, int w, int h, int stride, int quality, std::uint32_t bg,
                      unsigned char** mem, unsigned long* mem_size, std::vector<std::uint8_t>& row) {
  jpeg_compress_struct cinfo;
  JpegErr err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  err.mgr.output_message = jpeg_quiet_output;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, mem, mem_size);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const unsigned br = (bg >> 16) & 255, bgc = (bg >> 8) & 255, bb = bg & 255;
  while (cinfo.next_scanline < cinfo.image_height) {
    const std::uint32_t* s = reinterpret_cast<const std::uint32_t*>(bgra + std::size_t(cinfo.next_scanline) * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = s[x], inv = 255 - (v >> 24);
      row[x * 3 + 0] = std::uint8_t(std::min(255u, ((v >> 16) & 255) + (br * inv + 127) / 255));
      row[x * 3 + 1] = std::uint8_t(std::min(255u, ((v >> 8) & 255) + (bgc * inv + 127) / 255));
      row[x * 3 + 2] = std::uint8_t(std::min(255u, (v & 255) + (bb * inv + 127) / 255));
    }
    JSAMPROW rp = row.data();
    jpeg_write_scanlines(&cinfo, &rp, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool encode_png(const std::uint8_t* bgra, int w, int h, int stride, std::string* out, std::string* error) {
  if (!args_ok(bgra, w, h, stride, error)) return false;
  if (opaque_rows(bgra, w, h, stride)) {
    std::string png;
    PngSink sink{&png};
    if (!png_encode_opaque(bgra, w, h, stride, &sink)) {
      if (error) *error = "PNG encode failed";
      return false;
    }
    *out = std::move(png);
    return true;
  }
  // The shared encoder takes packed straight-alpha B,G,R,A rows.
  std::vector<std::uint8_t> straight(std::size_t(w) * h * 4);
  std::vector<std::uint8_t> rgba(std::size_t(w) * 4);
  for (int y = 0; y < h; ++y) {
    unpremul_row(bgra + std::size_t(y) * stride, w, rgba.data());
    std::uint8_t* d = straight.data() + std::size_t(y) * w * 4;
    for (int x = 0; x < w; ++x) {
      d[x * 4 + 0] = rgba[x * 4 + 2];
      d[x * 4 + 1] = rgba[x * 4 + 1];
      d[x * 4 + 2] = rgba[x * 4 + 0];
      d[x * 4 + 3] = rgba[x * 4 + 3];
    }
  }
  return ::encode_bgra_image(straight.data(), w, h, true, out, error);
}

bool encode_jpeg(const std::uint8_t* bgra, int w, int h, int stride, int quality, std::string* out,
                 std::string* error, std::uint32_t background_rgb) {
  if (!args_ok(bgra, w, h, stride, error)) return false;
  if (w > 65500 || h > 65500) {
    if (error) *error = "image too large for JPEG";
    return false;
  }
  quality = std::clamp(quality, 1, 100);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> row(std::size_t(w) * 3);
  const bool ok = jpeg_encode_rows(bgra, w, h, stride, quality, background_rgb, &mem, &size, row);
  if (ok && mem && size > 0) out->assign(reinterpret_cast<const char*>(mem), size);
  std::free(mem);
  if (!ok || out->empty()) {
    if (error) *error = "JPEG encoding failed";
    return false;
  }
  return true;
}

}  // namespace gfx
