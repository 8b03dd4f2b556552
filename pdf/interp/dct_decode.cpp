// JPEG decoding for images (see dct_decode.h).
#include "pdf/interp/dct_decode.h"

#include <csetjmp>
#include <cstring>

#include "foundation/image_codec.h"
#include "foundation/jpeg_glue.h"
#include "pdf/interp/codec_limits.h"

namespace pdfi {

namespace {

// Decodes JPEG data through libjpeg into memory owned by the caller, and other raster formats
// through the foundation codec. Both JPEG entries fill a job and hand it to run_jpeg, which reads
// the header, chooses the output colour space, asks the job's callback for a buffer once the final
// size is known, and writes rows into it. Results are collected in locals and handed over only on
// success. The function below is the progress callback run_jpeg installs: libjpeg calls it between
// steps of a decode, and its error_exit ends a progressive image with too many scans through the
// same recovery jump as other errors.
void limit_scans(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->progressive_mode && d->input_scan_number > codec_limits::kJpegMaxScans) cinfo->err->error_exit(cinfo);
}

// The 64-bit parameters keep w * h from overflowing before it is compared.
bool frame_ok(std::uint64_t w, std::uint64_t h) {
  return w >= 1 && h >= 1 && w * h <= codec_limits::kMaxJpegPixels;
}

struct JpegJob {
  const std::uint8_t* data;
  std::size_t size;
  int mode;  // 1 grey, 3 RGB or 4 CMYK samples, 0 RGBA pixels
  // Called once, after jpeg_start_decompress has fixed the scaled size. The buffer belongs to ctx,
  // so an error jump in mid-decode leaks nothing; null ends the decode.
  std::uint8_t* (*alloc)(void* ctx, std::size_t bytes, int w, int h, int stride);
  void* ctx;
  bool adobe = false;
  bool cmyk = false;
  int stride = 0;
  const char* failure = nullptr;  // why it returned false, when known
  int reduction = 1;              // 1, 2, 4 or 8: libjpeg scales the output down while decoding
};

// No object with a destructor lives in this frame: libjpeg errors jump back into it.
bool run_jpeg(JpegJob* job) {
  JpegErrorTrap trap;
  jpeg_decompress_struct cinfo;
  jpeg_source_mgr src;
  jpeg_progress_mgr progress;
  // With the struct zeroed, the recovery branch can call jpeg_destroy_decompress even if
  // jpeg_create_decompress itself fails: the memory manager pointer is still null then.
  std::memset(&cinfo, 0, sizeof cinfo);
  jpeg_trap_install(&cinfo, &trap, /*silent=*/true);
  // Returns 0 when first called and nonzero when a libjpeg error jumps back. The failure text
  // stays null on that path, so decode_jpeg_samples keeps its default.
  if (setjmp(trap.recovery) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = codec_limits::kJpegWorkingMemory;
  jpeg_memory_source_install(&cinfo, &src, job->data, job->size);
  // Installed after jpeg_create_decompress, which clears the struct and would drop the pointer.
  progress.progress_monitor = limit_scans;
  cinfo.progress = &progress;
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  job->adobe = cinfo.saw_Adobe_marker;
  if (!frame_ok(cinfo.image_width, cinfo.image_height)) {
    job->failure = "image too large";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  int out_components;
  if (job->mode != 0) {
    if (cinfo.num_components != job->mode) {
      job->failure = "JPEG component count mismatch";
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    cinfo.out_color_space = job->mode == 4 ? JCS_CMYK : job->mode == 3 ? JCS_RGB : JCS_GRAYSCALE;
    out_components = job->mode;
  } else {
    job->cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (job->cmyk) {
      cinfo.out_color_space = JCS_CMYK;
    } else if (cinfo.num_components == 1 || cinfo.num_components == 3) {
      // This libjpeg-turbo colour space expands grey or colour to four bytes and sets alpha to
      // 255.
      cinfo.out_color_space = JCS_EXT_RGBA;
    } else {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    out_components = 4;
  }
  // libjpeg takes the scale only between reading the header and starting. At reduction 8, a 1000 x
  // 700 image comes out as 125 x 88, because sizes round up.
  if (job->reduction > 1) {
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(job->reduction);
  }
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  if (!frame_ok(cinfo.output_width, cinfo.output_height) || cinfo.output_components != out_components) {
    job->failure = "JPEG component count mismatch";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const int stride = w * out_components;
  std::uint8_t* buf = job->alloc(job->ctx, static_cast<std::size_t>(stride) * static_cast<std::size_t>(h), w, h, stride);
  if (!buf) {
    job->failure = "image too large";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = buf + static_cast<std::size_t>(cinfo.output_scanline) * static_cast<std::size_t>(stride);
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

struct SampleSink {
  std::string* out;
  int w = 0, h = 0;
};
// The string is sized once and not touched again until decoding ends, so the returned pointer
// stays valid.
std::uint8_t* alloc_samples(void* ctx, std::size_t bytes, int w, int h, int) {
  auto* s = static_cast<SampleSink*>(ctx);
  s->out->assign(bytes, '\0');
  s->w = w;
  s->h = h;
  return reinterpret_cast<std::uint8_t*>(s->out->data());
}

// Rounds down to a supported step: 3 gives 2, 6 gives 4, 100 gives 8, and zero or negative values
// give 1.
int clamp_reduction(int r) { return r >= 8 ? 8 : r >= 4 ? 4 : r >= 2 ? 2 : 1; }

std::uint8_t* alloc_image(void* ctx, std::size_t bytes, int w, int h, int) {
  auto* img = static_cast<DecodedImage*>(ctx);
  img->px.assign(bytes, 0);
  img->width = w;
  img->height = h;
  img->alpha_only = false;
  return img->px.data();
}

}  // namespace

bool scan_jpeg_frame(const std::uint8_t* d, std::size_t n, JpegFrame* frame) {
  if (n <= 5 || d[0] != 0xFF || d[1] != 0xD8) return false;
  std::size_t pos = 2;
  while (pos + 4 <= n && d[pos] == 0xFF) {
    const std::uint8_t m = d[pos + 1];
    // These markers stand alone, with no length field to skip.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      pos += 2;
      continue;
    }
    if (m == 0xD9) return false;
    // A marker may be preceded by extra 0xFF fill bytes; moving one byte makes the next 0xFF the
    // lead byte.
    if (m == 0xFF) {
      pos += 1;
      continue;
    }
    // The big-endian length counts its own two bytes but not the marker: 00 11 is 17, so the next
    // marker is at pos + 19.
    const std::size_t len = static_cast<std::size_t>(d[pos + 2]) << 8 | d[pos + 3];
    if (len < 2 || pos + 2 + len > n) return false;
    // C4, C8 and CC lie in the start-of-frame range but are not frame headers.
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      // The component count is at pos + 9, so the segment needs a length of at least 8 to contain
      // it.
      if (len <= 7) return false;
      frame->height = d[pos + 5] << 8 | d[pos + 6];
      frame->width = d[pos + 7] << 8 | d[pos + 8];
      frame->components = d[pos + 9];
      return true;
    }
    pos += 2 + len;
  }
  return false;
}

bool decode_jpeg_samples(const std::uint8_t* data, std::size_t size, int components, int* width, int* height,
                         std::string* out, bool* adobe, const char** failure, int reduction) {
  if (failure) *failure = "JPEG not decodable";
  if (adobe) *adobe = false;
  if (!data || size == 0 || (components != 1 && components != 3 && components != 4)) return false;
  std::string samples;
  SampleSink sink{&samples};
  JpegJob job{data, size, components, alloc_samples, &sink};
  job.reduction = clamp_reduction(reduction);
  const bool ok = run_jpeg(&job);
  if (adobe) *adobe = job.adobe;
  if (!ok) {
    if (failure && job.failure) *failure = job.failure;
    return false;
  }
  *width = sink.w;
  *height = sink.h;
  out->swap(samples);
  return true;
}

bool decode_jpeg_rgba(const std::uint8_t* data, std::size_t size, DecodedImage* out, int reduction) {
  if (!data || size == 0) return false;
  DecodedImage img;
  JpegJob job{data, size, 0, alloc_image, &img};
  job.reduction = clamp_reduction(reduction);
  if (!run_jpeg(&job)) return false;
  if (job.cmyk) {
    // Naive CMYK to RGB in place; Adobe's encoders store the channels inverted.
    for (std::size_t i = 0; i + 3 < img.px.size(); i += 4) {
      unsigned c = img.px[i], m = img.px[i + 1], y = img.px[i + 2], k = img.px[i + 3];
      // From here on the values mean 255 minus ink, which is how Adobe data already arrives.
      if (!job.adobe) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      // Multiplies the light left by the ink and by black, rounded: c = 255 and k = 200 give
      // (51000 + 127) / 255 = 200.
      img.px[i] = static_cast<std::uint8_t>((c * k + 127) / 255);
      img.px[i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
      img.px[i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
      img.px[i + 3] = 255;
    }
  }
  *out = std::move(img);
  return true;
}

bool decode_encoded_image(const std::uint8_t* data, std::size_t size, DecodedImage* out) {
  if (!data || size == 0) return false;
  int w = 0, h = 0;
  std::vector<std::uint8_t> bgra;
  bool has_alpha = false;
  if (!wic_decode_bgra(std::string(reinterpret_cast<const char*>(data), size), w, h, bgra, has_alpha)) return false;
  // The size is known only after the codec has run, so this limits what is passed on.
  if (w < 1 || h < 1 || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > codec_limits::kMaxImagePixels)
    return false;
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  out->width = w;
  out->height = h;
  out->alpha_only = false;
  out->px = std::move(bgra);
  return true;
}

}  // namespace pdfi
