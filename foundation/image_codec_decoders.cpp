// Decoders backed by the system's image libraries.
#include <algorithm>
#include <dlfcn.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include <gif_lib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "foundation/image_codec.h"
#include "foundation/image_codec_internal.h"
#include "foundation/jpeg_glue.h"

namespace velo::imgcodec {

namespace {

// Guards the decoders that hold a single image: any index above 0 fails with an error before the
// data is touched.
bool only_frame_zero(unsigned frame, std::string& error) {
  if (frame == 0) return true;
  error = step_failed("image frame", "the image has one frame");
  return false;
}

// ---------------------------------------------------------------- PNG

struct PngReadState {
  // The input is borrowed from the caller and must outlive the decode. The read callback keeps pos
  // at or below size, so size - pos cannot wrap.
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  Frame* out;
  // Two separate error channels: error receives the text of a size refusal from the checks, while
  // message holds what libpng reported. The latter is a plain array so that a longjmp can leave it
  // behind without skipping a destructor.
  std::string* error;
  char message[128];
};

// libpng expects exactly length bytes, so a short remainder is an error and not a partial read.
// png_error does not return, which keeps the memcpy from running past the input.
void png_read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* st = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (length > st->size - st->pos) png_error(png, "file is truncated");
  std::memcpy(out, st->data + st->pos, length);
  st->pos += length;
}

// Copies the text before jumping, because the message may live in a libpng frame that the jump
// discards. It must not return: libpng assumes that control does not come back from an error
// handler.
void png_error_record(png_structp png, png_const_charp message) {
  auto* st = static_cast<PngReadState*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", message ? message : "error");
  png_longjmp(png, 1);
}

void png_warning_silent(png_structp, png_const_charp) {}

// Returns 0 on success, 1 for a header failure, 2 for a pixel failure, 3 for a size refusal.
// No object with a destructor lives in this frame: libpng errors longjmp back into it.
int png_decode_inner(PngReadState* st) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, st, png_error_record,
                                           png_warning_silent);
  if (!png) return 1;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return 1;
  }
  // The stage changes after setjmp and is read after a longjmp, so it must be volatile to have a
  // defined value there. It tells a header failure (1) from a pixel failure (2).
  volatile int stage = 1;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return stage;
  }
  png_set_read_fn(png, st, png_read_from_memory);
  // Compressed text and profile chunks inflate to at most this much each.
  png_set_chunk_malloc_max(png, 8u << 20);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  // Runs before allocation and row decoding, so an oversized header costs no pixel memory. The
  // check writes its own error text, which is why 3 is a separate result that the caller does not
  // overwrite.
  if (!check_dimensions(w, h, *st->error)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 3;
  }
  const int color_type = png_get_color_type(png, info);
  // Taken from the file's header before any transform is set up. A palette or grey image with a
  // tRNS chunk has no alpha bit in its colour type, yet gains an alpha channel through the
  // expansion below.
  st->out->has_alpha =
      (color_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // From here the transforms bring every colour type to 8-bit B, G, R, A: palette and low-depth
  // grey are expanded and tRNS becomes alpha, 16-bit samples lose their low byte, grey is widened
  // to three channels, and images without alpha get a filler byte.
  png_set_expand(png);
  png_set_strip_16(png);
  if (!(color_type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  // The filler is 0xFF, so images without transparency come out fully opaque in the fourth byte.
  if (!st->out->has_alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The rows below are placed w * 4 bytes apart, so a transform result of another width would
  // write outside its row. An image 100 pixels wide must report 400 bytes here.
  if (png_get_rowbytes(png, info) != std::size_t{w} * 4) png_error(png, "unexpected row layout");
  if (!allocate_pixels(*st->out, w, h, *st->error)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 3;
  }
  stage = 2;
  // Gives 7 for an interlaced file and 1 otherwise. Each pass goes over all rows again and adds
  // its pixels to what earlier passes left there, so the whole image has to stay in the buffer
  // between passes.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y)
      png_read_row(png, st->out->pixels.data() + std::size_t{y} * w * 4, nullptr);
  // png_read_end is not called, so chunks that follow the pixel data are not read and cannot fail
  // the decode.
  png_destroy_read_struct(&png, &info, nullptr);
  return 0;
}

// ---------------------------------------------------------------- JPEG

struct JpegReadState {
  const std::uint8_t* data;
  std::size_t size;
  Frame* out;
  std::string* error;
  std::uint8_t* cmyk_row;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg calls this progress monitor while it works. It bounds the time a progressive file can
// take by repeating scans over the same image, which a limit on dimensions alone does not catch.
// error_exit jumps to the setjmp point of jpeg_decode_inner.
void jpeg_limit_scans(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->progressive_mode && d->input_scan_number > limits::kJpegMaxScans) {
    // The recovery path recognises this refusal by the same test.
    cinfo->err->error_exit(cinfo);
  }
}

// Returns 0 on success, 1 header failure, 2 pixel failure, 3 size refusal, 4 too many scans.
// No object with a destructor lives in this frame: libjpeg errors longjmp back into it.
int jpeg_decode_inner(JpegReadState* st) {
  JpegErrorTrap trap;
  jpeg_decompress_struct cinfo;
  jpeg_source_mgr src;
  jpeg_progress_mgr progress;
  // The recovery branch reads progressive_mode and input_scan_number and destroys the object, even
  // if jpeg_create_decompress itself fails. Zeroed memory gives those steps defined values.
  std::memset(&cinfo, 0, sizeof cinfo);
  volatile int stage = 1;
  // Must come before jpeg_create_decompress, which already reports its own failures through the
  // installed error manager.
  jpeg_trap_install(&cinfo, &trap, /*silent=*/true);
  // Every libjpeg error lands here. The scan limit is recognised by its condition, since
  // error_exit was called without setting a message code; other errors are formatted while cinfo
  // still exists.
  if (setjmp(trap.recovery) != 0) {
    if (cinfo.progressive_mode && cinfo.input_scan_number > limits::kJpegMaxScans) {
      stage = 4;
    } else {
      trap.mgr.format_message(reinterpret_cast<j_common_ptr>(&cinfo), st->message);
    }
    jpeg_destroy_decompress(&cinfo);
    return stage;
  }
  jpeg_create_decompress(&cinfo);
  // This and the source and progress settings follow the create call, because creation clears the
  // structure and sets up the memory manager.
  cinfo.mem->max_memory_to_use = limits::kJpegMaxWorkingMemory;
  jpeg_memory_source_install(&cinfo, &src, st->data, st->size);
  progress.progress_monitor = jpeg_limit_scans;
  cinfo.progress = &progress;
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    std::snprintf(st->message, sizeof st->message, "no image in the stream");
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  if (!check_dimensions(cinfo.image_width, cinfo.image_height, *st->error)) {
    jpeg_destroy_decompress(&cinfo);
    return 3;
  }
  // libjpeg can turn YCCK into CMYK but not either of them into RGB. Four-component files are
  // therefore read as CMYK and converted by hand below, while the rest come out directly as BGRA
  // with an opaque fourth byte.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  // Set before starting, because for a multi-scan file jpeg_start_decompress already reads the
  // compressed image data, and an error there counts as a pixel failure.
  stage = 2;
  jpeg_start_decompress(&cinfo);
  const std::uint32_t w = cinfo.output_width, h = cinfo.output_height;
  // The buffer is sized from the output dimensions, which are final only after the start call, so
  // they are checked in their own right.
  if (!check_dimensions(w, h, *st->error) || !allocate_pixels(*st->out, w, h, *st->error)) {
    jpeg_destroy_decompress(&cinfo);
    return 3;
  }
  const bool inverted = cmyk && cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < h) {
    // Computed before the read, since jpeg_read_scanlines advances output_scanline. The
    // std::size_t factor keeps the offset from being worked out in 32 bits.
    std::uint8_t* dst = st->out->pixels.data() + std::size_t{cinfo.output_scanline} * w * 4;
    JSAMPROW row = dst;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      std::snprintf(st->message, sizeof st->message, "no scanline delivered");
      jpeg_destroy_decompress(&cinfo);
      return 2;
    }
    if (cmyk) {
      // Naive CMYK to RGB, in place (4 bytes in, 4 bytes out). Adobe writes inverted CMYK.
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = dst + std::size_t{x} * 4;
        // All four samples are copied out first, because the results overwrite the same bytes:
        // p[0] receives blue while the cyan value is still needed for red.
        unsigned c = p[0], m = p[1], yy = p[2], k = p[3];
        // After this step both variants mean the same: 255 is no ink and 0 is full ink.
        if (!inverted) {
          c = 255 - c; m = 255 - m; yy = 255 - yy; k = 255 - k;
        }
        // Each channel is its ink value scaled by black, with 127 added to round to nearest. With
        // c=255, m=128, yy=0, k=255 the pixel becomes blue 0, green (32640 + 127) / 255 = 128, red
        // 255.
        p[0] = static_cast<std::uint8_t>((yy * k + 127) / 255);
        p[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        p[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
        p[3] = 255;
      }
    }
  }
  // This call can still raise an error, which returns through the recovery branch with stage 2, so
  // the decode fails although all rows were delivered.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

// ---------------------------------------------------------------- GIF

struct GifSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

// Delivers what is left when fewer than length bytes remain; giflib compares the count with its
// request and reports the shortfall as a read error. Since pos stops at size, the subtraction
// cannot wrap.
int gif_read_from_memory(GifFileType* gif, GifByteType* out, int length) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  if (length <= 0) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), src->size - src->pos);
  std::memcpy(out, src->data + src->pos, n);
  src->pos += n;
  return static_cast<int>(n);
}

// DGifCloseFile frees the GifFileType as well. Its error code is dropped, as the result of the
// decode is settled by then.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int err = 0;
    DGifCloseFile(gif, &err);
  }
};

// GifErrorString returns null for codes it does not know, hence the fallback text.
std::string gif_error_text(int code) {
  const char* text = GifErrorString(code);
  return std::string("GIF: ") + (text ? text : "error");
}

// ---------------------------------------------------------------- TIFF

struct TiffSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  char message[256];
  // Set once message holds the first error, so that later errors do not replace it.
  bool has_message;
};

// The seek callback may leave pos beyond size, so that case is tested before the subtraction,
// which would wrap otherwise.
tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
  auto* s = static_cast<TiffSource*>(h);
  if (n <= 0 || s->pos >= s->size) return 0;
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), s->size - s->pos);
  std::memcpy(buf, s->data + s->pos, k);
  s->pos += k;
  return static_cast<tmsize_t>(k);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
// SEEK_SET keeps base 0. A sum that wraps in 64 bits yields -1 and leaves the position unchanged.
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<TiffSource*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->pos;
  else if (whence == SEEK_END) base = s->size;
  const std::uint64_t target = base + off;
  if (target < base) return static_cast<toff_t>(-1);
  // Seeking past the end is allowed (reads there return nothing), as with a file.
  s->pos = static_cast<std::size_t>(std::min<std::uint64_t>(target, SIZE_MAX));
  return target;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffSource*>(h)->size; }
// Returning 0 tells libtiff that the input cannot be mapped, so it goes through the read and seek
// callbacks.
int tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

// Keeps the first error, which is usually nearest to the cause; text beyond the fixed buffers is
// cut off. The non-zero result marks the message as handled, so libtiff does not pass it on to its
// process-wide handler.
int tiff_error_handler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* s = static_cast<TiffSource*>(user);
  if (!s->has_message) {
    char body[200];
    std::vsnprintf(body, sizeof body, fmt, ap);
    std::snprintf(s->message, sizeof s->message, "%s%s%s", module ? module : "",
                  module ? ": " : "", body);
    s->has_message = true;
  }
  return 1;
}
int tiff_warning_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// The TIFF file of `src` opened for reading with this file's limits and handlers; null when
// libtiff refuses it (the reason, if any, in src.message).
std::unique_ptr<TIFF, TiffCloser> open_tiff(TiffSource& src) {
  // The options are needed just for the open call, which copies their values, so they can be freed
  // on return. The TIFF itself keeps the pointer to src: callers must keep src alive and in place
  // until the TIFF is closed, which they do by declaring it first.
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                       TIFFOpenOptionsFree);
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), limits::kTiffMaxSingleAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error_handler, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_warning_handler, &src);
  // In the mode string, "r" opens for reading and "m" turns memory mapping off.
  return std::unique_ptr<TIFF, TiffCloser>(TIFFClientOpenExt("image", "rm", &src, tiff_read, tiff_write, tiff_seek,
                                                             tiff_close, tiff_size, tiff_map, tiff_unmap,
                                                             options.get()));
}

std::string tiff_detail(const TiffSource& s, const char* fallback) {
  return std::string("TIFF: ") + (s.has_message ? s.message : fallback);
}

// ---------------------------------------------------------------- HEIF

// libheif is opened on first use: it brings in its HEVC and AV1 codecs, whose loading and
// set-up cost every start of the program otherwise, though few documents hold HEIF images.
#define VELO_HEIF_FUNCTIONS(X)                                                                   \
  X(heif_init) X(heif_context_alloc) X(heif_context_free) X(heif_context_set_maximum_image_size_limit) \
  X(heif_context_read_from_memory_without_copy) X(heif_context_get_primary_image_ID)               \
  X(heif_context_get_number_of_top_level_images) X(heif_context_get_list_of_top_level_image_IDs)   \
  X(heif_context_get_image_handle) X(heif_image_handle_get_width) X(heif_image_handle_get_height)  \
  X(heif_image_handle_has_alpha_channel) X(heif_image_handle_is_premultiplied_alpha)               \
  X(heif_decode_image) X(heif_image_get_width) X(heif_image_get_height)                            \
  X(heif_image_get_plane_readonly) X(heif_image_handle_release) X(heif_image_release)

// One pointer per listed function, typed from its declaration in heif.h. decltype does not
// evaluate its operand, so naming the functions here creates no link-time dependency on libheif. A
// function used anywhere below has to be in the list.
struct HeifApi {
#define VELO_HEIF_MEMBER(name) decltype(&::name) name = nullptr;
  VELO_HEIF_FUNCTIONS(VELO_HEIF_MEMBER)
#undef VELO_HEIF_MEMBER
  bool loaded = false;
};

// The library's functions, loaded and initialised once for the process (never unloaded);
// `loaded` is false when the library or one of its functions is missing.
const HeifApi& heif() {
  static HeifApi api;
  static std::once_flag once;
  // Concurrent first callers wait until the load has finished. A failed load is not retried: later
  // calls get the same table with loaded still false.
  std::call_once(once, [] {
    // RTLD_NOW resolves the library's symbols at once, so a broken installation shows up here and
    // not in the middle of a decode. RTLD_LOCAL keeps its symbols out of the global lookup.
    void* lib = dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    bool all = true;
#define VELO_HEIF_LOAD(name)                                              \
  api.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  all = all && api.name != nullptr;
    VELO_HEIF_FUNCTIONS(VELO_HEIF_LOAD)
#undef VELO_HEIF_LOAD
    if (!all) return;
    // Registers libheif's decoder plugins before any thread decodes.
    api.heif_init(nullptr);
    // Set last, after every pointer was found and heif_init was called. Callers must test it
    // before using any pointer, as some may be null when it is false.
    api.loaded = true;
  });
  return api;
}

// These deleters call through the loaded table without testing it. That holds because the objects
// they own can only come from the same table, after loaded was checked.
struct HeifContextFree {
  void operator()(heif_context* c) const { heif().heif_context_free(c); }
};
struct HeifHandleFree {
  void operator()(heif_image_handle* h) const { heif().heif_image_handle_release(h); }
};
struct HeifImageFree {
  void operator()(heif_image* i) const { heif().heif_image_release(i); }
};

std::string heif_detail(const heif_error& e) {
  return std::string("HEIF: ") + (e.message ? e.message : "error");
}

// Separates an installation without a codec for this image from a damaged file, so that
// decode_heif can tell the user what to install.
bool heif_no_codec(const heif_error& e) {
  return e.code == heif_error_Unsupported_feature && e.subcode == heif_suberror_Unsupported_codec;
}

}  // namespace

// Owns the objects with destructors that png_decode_inner may not have, and turns its result code
// into an error text.
bool decode_png(const std::uint8_t* data, std::size_t size, unsigned frame, Frame& out,
                std::string& error) {
  if (!only_frame_zero(frame, error)) return false;
  PngReadState st{data, size, 0, &out, &error, {}};
  const int r = png_decode_inner(&st);
  if (r == 0) return true;
  // A failure in the middle of the rows leaves a partly filled buffer, which is dropped so that
  // the caller cannot take it for an image.
  out.pixels.clear();
  if (r == 3) return false;
  error = step_failed(r == 1 ? "image decoder" : "image pixels", std::string("PNG: ") + st.message);
  return false;
}

bool decode_jpeg(const std::uint8_t* data, std::size_t size, unsigned frame, Frame& out,
                 std::string& error) {
  if (!only_frame_zero(frame, error)) return false;
  // Works as decode_png does, with one more result code for a progressive file that ran over the
  // scan limit.
  JpegReadState st{data, size, &out, &error, nullptr, {}};
  const int r = jpeg_decode_inner(&st);
  if (r == 0) return true;
  out.pixels.clear();
  if (r == 3) return false;
  if (r == 4) {
    error = step_failed("image pixels", "JPEG: too many progressive scans");
    return false;
  }
  error = step_failed(r == 1 ? "image decoder" : "image pixels", std::string("JPEG: ") + st.message);
  return false;
}

// GIF frames build on one another, so every frame up to the wanted one is drawn onto a single
// canvas. After each earlier frame its disposal method is applied; the canvas is handed over as
// soon as the wanted frame is drawn.
bool decode_gif(const std::uint8_t* data, std::size_t size, unsigned frame, Frame& out,
                std::string& error) {
  GifSource src{data, size, 0};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, gif_read_from_memory, &err));
  if (!gif) {
    error = step_failed("image decoder", gif_error_text(err));
    return false;
  }
  if (frame >= limits::kImageMaxFrames) {
    error = step_failed("image frame", "GIF: frame index out of range");
    return false;
  }
  // giflib stores sizes as signed integers; clamping at 0 keeps a negative value from turning into
  // a huge unsigned one.
  std::uint32_t canvas_w = static_cast<std::uint32_t>(std::max(0, gif->SWidth));
  std::uint32_t canvas_h = static_cast<std::uint32_t>(std::max(0, gif->SHeight));
  std::vector<std::uint8_t> canvas, saved;
  std::vector<GifByteType> line;
  // Pixel values run from 0 to 255, so -1 matches none of them and means that the frame has no
  // transparent colour.
  int transparent = -1, disposal = 0;
  bool any_transparency = false;
  unsigned index = 0;
  std::uint64_t work = 0;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      error = step_failed(index == 0 ? "image decoder" : "image frame", gif_error_text(gif->Error));
      return false;
    }
    // Reaching the end means the index was too high, unless no image was seen at all, which is
    // reported as a fault of the file.
    if (type == TERMINATE_RECORD_TYPE) {
      error = index == 0 ? step_failed("image decoder", "GIF: no image in the file")
                         : step_failed("image frame", "GIF: frame index out of range");
      return false;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) {
        error = step_failed("image pixels", gif_error_text(gif->Error));
        return false;
      }
      // ext[0] is the length of the block and its data starts at ext[1]: flags there, the
      // transparent index in ext[4]. Flags of 0x09 give disposal (9 >> 2) & 7 = 2, and the set low
      // bit makes ext[4] transparent.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        disposal = (ext[1] >> 2) & 7;
        transparent = (ext[1] & 1) ? ext[4] : -1;
      }
      // The remaining sub-blocks must be read to the end, or the next record would be looked for
      // in the middle of the extension.
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) {
          error = step_failed("image pixels", gif_error_text(gif->Error));
          return false;
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
      error = step_failed("image pixels", gif_error_text(gif->Error));
      return false;
    }
    const GifImageDesc& desc = gif->Image;
    const auto fx = static_cast<std::uint32_t>(std::max(0, desc.Left));
    const auto fy = static_cast<std::uint32_t>(std::max(0, desc.Top));
    const auto fw = static_cast<std::uint32_t>(std::max(0, desc.Width));
    const auto fh = static_cast<std::uint32_t>(std::max(0, desc.Height));
    if (index == 0) {
      // A zero logical screen takes the first frame's extent.
      if (canvas_w == 0 || canvas_h == 0) {
        canvas_w = fx + fw;
        canvas_h = fy + fh;
      }
      if (!check_dimensions(canvas_w, canvas_h, error)) return false;
      if (!allocate_pixels(out, canvas_w, canvas_h, error)) return false;
      // The allocated buffer becomes the canvas and out.pixels is left with the empty vector, so a
      // failure in a later step returns no pixels.
      canvas.swap(out.pixels);
    }
    // Raising 0 to 1 lets an empty frame pass this check on its account, while overlarge frames
    // are still refused before their line buffer is sized.
    if (!check_dimensions(std::max(fw, 1u), std::max(fh, 1u), error)) return false;
    // Counts the pixels of all frames decoded so far, skipped ones included, in 64 bits. Three
    // frames of 1000 by 1000 add up to 3,000,000. This bounds the time spent on long animations of
    // modest size.
    work += std::uint64_t{fw} * fh;
    if (work > limits::kImageMaxAnimationPixels || index >= limits::kImageMaxFrames) {
      error = step_failed("image frame", "GIF: animation too long");
      return false;
    }
    // A frame's own colour table takes precedence over the one shared by the file.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) {
      error = step_failed("image pixels", "GIF: no colour table");
      return false;
    }
    const bool last = index == frame;
    // Disposal 3 restores the canvas as it was before this frame, so the copy must be made before
    // drawing. The wanted frame needs none, because its disposal is not applied.
    if (!last && disposal == 3) saved = canvas;
    if (transparent >= 0) any_transparency = true;
    // The sums are made in 64 bits so that large offsets cannot wrap. The flag is cautious: a
    // small second frame over a full first one sets it too, even if every pixel ends up opaque.
    if (fx + std::uint64_t{fw} > canvas_w || fy + std::uint64_t{fh} > canvas_h ||
        fw < canvas_w || fh < canvas_h)
      any_transparency = true;  // parts of the canvas no frame covers stay transparent
    line.resize(fw ? fw : 1);
    // Interlaced frames store rows in four passes.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    // With 10 interlaced rows the passes deliver rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5,
    // 7 and 9.
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const std::uint32_t first = desc.Interlace ? kStart[pass] : 0;
      const std::uint32_t step = desc.Interlace ? kStep[pass] : 1;
      for (std::uint32_t row = first; row < fh; row += step) {
        if (DGifGetLine(gif.get(), line.data(), static_cast<int>(fw)) == GIF_ERROR) {
          error = step_failed("image pixels", gif_error_text(gif->Error));
          return false;
        }
        const std::uint32_t cy = fy + row;
        // Tested after the line was read, not before: the rows form one compressed stream, and
        // skipping the read would shift all later rows.
        if (cy >= canvas_h) continue;
        for (std::uint32_t col = 0; col < fw; ++col) {
          const std::uint32_t cx = fx + col;
          if (cx >= canvas_w) break;
          const int pix = line[col];
          // Leaves what earlier frames drew at this place visible.
          if (pix == transparent) continue;
          std::uint8_t* p = &canvas[(std::size_t{cy} * canvas_w + cx) * 4];
          // An index beyond the colour table is drawn as opaque black and does not fail the image.
          if (pix < map->ColorCount) {
            const GifColorType& c = map->Colors[pix];
            p[0] = c.Blue; p[1] = c.Green; p[2] = c.Red;
          } else {
            p[0] = p[1] = p[2] = 0;
          }
          p[3] = 255;
        }
      }
    }
    // Leaves before the disposal step, which belongs to the time after the frame was shown.
    if (last) break;
    // Disposal 2 clears the frame's rectangle to transparent black, clipped to the canvas. On a
    // canvas 100 wide, a frame at 90 with width 20 clears 10 columns; one that starts beyond the
    // edge clears none.
    if (disposal == 2) {
      for (std::uint32_t row = 0; row < fh && fy + row < canvas_h; ++row) {
        const std::uint32_t cols = std::min(fw, canvas_w > fx ? canvas_w - fx : 0);
        if (cols) std::memset(&canvas[(std::size_t{fy + row} * canvas_w + fx) * 4], 0, std::size_t{cols} * 4);
      }
    } else if (disposal == 3 && saved.size() == canvas.size()) {
      // Swapping avoids a copy. The drawn canvas now in saved is overwritten by the next frame
      // that asks for a restore.
      canvas.swap(saved);
    }
    // A graphics control block applies to the one image after it, so its values must not carry
    // over to a frame that has none.
    transparent = -1;
    disposal = 0;
    ++index;
  }
  out.pixels.swap(canvas);
  out.has_alpha = any_transparency;
  return true;
}

bool decode_webp(const std::uint8_t* data, std::size_t size, unsigned frame, Frame& out,
                 std::string& error) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) {
    error = step_failed("image decoder", "WebP: not a readable WebP image");
    return false;
  }
  if (!check_dimensions(static_cast<std::uint32_t>(features.width),
                        static_cast<std::uint32_t>(features.height), error))
    return false;
  out.has_alpha = features.has_alpha != 0;
  // Still images are decoded straight into the output buffer; just animations need the compositing
  // decoder below.
  if (!features.has_animation) {
    if (!only_frame_zero(frame, error)) return false;
    if (!allocate_pixels(out, features.width, features.height, error)) return false;
    if (!WebPDecodeBGRAInto(data, size, out.pixels.data(), out.pixels.size(),
                            static_cast<int>(out.width) * 4)) {
      out.pixels.clear();
      error = step_failed("image pixels", "WebP: the image data is damaged or truncated");
      return false;
    }
    return true;
  }
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) {
    error = step_failed("image decoder", "WebP: animation decoder unavailable");
    return false;
  }
  // MODE_BGRA is the variant with straight alpha, so no conversion is needed after the copy.
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  // Refers to the caller's bytes without copying them; they must stay valid as long as the
  // decoder.
  WebPData webp_data{data, size};
  std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> dec(
      WebPAnimDecoderNew(&webp_data, &options), WebPAnimDecoderDelete);
  WebPAnimInfo info;
  if (!dec || !WebPAnimDecoderGetInfo(dec.get(), &info)) {
    error = step_failed("image decoder", "WebP: the animation cannot be read");
    return false;
  }
  if (!check_dimensions(info.canvas_width, info.canvas_height, error)) return false;
  // Reaching a frame means compositing all those before it, so the cost is frame + 1 full
  // canvases: index 4 at 1000 by 1000 counts as 5,000,000 pixels. The multiplication is done in 64
  // bits.
  if (frame >= info.frame_count || frame >= limits::kImageMaxFrames ||
      std::uint64_t{frame + 1} * info.canvas_width * info.canvas_height >
          limits::kImageMaxAnimationPixels) {
    error = step_failed("image frame", "WebP: frame index out of range");
    return false;
  }
  std::uint8_t* pixels = nullptr;
  int timestamp = 0;
  // The decoder has no random access. Each call draws the next frame over the previous canvas, so
  // the loop starts at 0 and keeps the last result.
  for (unsigned i = 0; i <= frame; ++i) {
    if (!WebPAnimDecoderGetNext(dec.get(), &pixels, &timestamp)) {
      error = step_failed("image pixels", "WebP: the animation data is damaged or truncated");
      return false;
    }
  }
  if (!allocate_pixels(out, info.canvas_width, info.canvas_height, error)) return false;
  // pixels points into a buffer owned by the decoder, which goes away with dec on return, so the
  // canvas has to be copied.
  std::memcpy(out.pixels.data(), pixels, out.pixels.size());
  out.has_alpha = true;  // animation canvases start transparent
  return true;
}

bool decode_tiff(const std::uint8_t* data, std::size_t size, unsigned frame, Frame& out,
                 std::string& error) {
  TiffSource src{data, size, 0, {}, false};
  std::unique_ptr<TIFF, TiffCloser> tif = open_tiff(src);
  if (!tif) {
    error = step_failed("image decoder", tiff_detail(src, "not a readable TIFF file"));
    return false;
  }
  // Opening the file has already read the first directory, so page 0 needs no seek.
  if (frame > 0) {
    if (frame >= limits::kImageMaxFrames || !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(frame))) {
      error = step_failed("image frame", "TIFF: no such page");
      return false;
    }
  }
  // A missing tag leaves its variable untouched, so the zeros pass on to check_dimensions as a
  // defined value.
  std::uint32_t w = 0, h = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  if (!check_dimensions(w, h, error)) return false;
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif.get(), message)) {
    error = step_failed("image decoder", std::string("TIFF: ") + message);
    return false;
  }
  TIFFRGBAImage img;
  // The third argument 0 asks libtiff not to stop at the first read error, so a partly damaged
  // page can still give an image.
  if (!TIFFRGBAImageBegin(&img, tif.get(), 0, message)) {
    error = step_failed("image decoder", std::string("TIFF: ") + message);
    return false;
  }
  // Rows come in stored order; the EXIF-style orientation is applied afterwards like for
  // every other format.
  img.req_orientation = ORIENTATION_TOPLEFT;
  // TIFFRGBAImageGet flips the image when the stored and requested orientations differ. Setting
  // both to the same value turns that off.
  img.orientation = ORIENTATION_TOPLEFT;
  out.has_alpha = img.alpha != 0;
  std::vector<std::uint32_t> raster;
  // The allocation failure is caught here because img is a plain C structure: an exception passing
  // through would skip TIFFRGBAImageEnd.
  try {
    raster.resize(std::size_t{w} * h);
  } catch (const std::bad_alloc&) {
    TIFFRGBAImageEnd(&img);
    error = step_failed("image pixels", "out of memory");
    return false;
  }
  const int ok = TIFFRGBAImageGet(&img, raster.data(), w, h);
  // Called before the result is examined, so that both outcomes release the structure.
  TIFFRGBAImageEnd(&img);
  if (!ok) {
    error = step_failed("image pixels", tiff_detail(src, "the image data cannot be read"));
    return false;
  }
  if (!allocate_pixels(out, w, h, error)) return false;
  std::uint8_t* p = out.pixels.data();
  // Each raster value packs red in the low byte up to alpha in the high byte, and the accessors
  // take it apart by shifting, independent of byte order. 0xFF0000FF is opaque red and is stored
  // as 0, 0, 255, 255.
  for (std::size_t i = 0; i < raster.size(); ++i, p += 4) {
    const std::uint32_t v = raster[i];
    p[0] = static_cast<std::uint8_t>(TIFFGetB(v));
    p[1] = static_cast<std::uint8_t>(TIFFGetG(v));
    p[2] = static_cast<std::uint8_t>(TIFFGetR(v));
    p[3] = static_cast<std::uint8_t>(TIFFGetA(v));
  }
  // libtiff hands out premultiplied colour whenever the image has alpha.
  if (out.has_alpha) unpremultiply_bgra(out.pixels.data(), raster.size());
  return true;
}

bool decode_heif(const std::uint8_t* data, std::size_t size, unsigned frame, Frame& out,
                 std::string& error) {
  if (!heif().loaded) {
    error = "image decoder: no decoder for this image (libheif could not be loaded)";
    return false;
  }
  std::unique_ptr<heif_context, HeifContextFree> ctx(heif().heif_context_alloc());
  if (!ctx) {
    error = step_failed("image decoder", "HEIF: out of memory");
    return false;
  }
  // Set before the file is read, so that the limit is in force while libheif parses it.
  heif().heif_context_set_maximum_image_size_limit(ctx.get(), static_cast<int>(limits::kImageMaxDimension));
  // libheif keeps referring to data, which must therefore outlive ctx; the context is local to
  // this call.
  heif_error e = heif().heif_context_read_from_memory_without_copy(ctx.get(), data, size, nullptr);
  if (e.code != heif_error_Ok) {
    error = step_failed("image decoder", heif_detail(e));
    return false;
  }
  heif_item_id primary = 0;
  e = heif().heif_context_get_primary_image_ID(ctx.get(), &primary);
  if (e.code != heif_error_Ok) {
    error = step_failed("image decoder", heif_detail(e));
    return false;
  }
  heif_item_id id = primary;
  if (frame > 0) {
    // Frames after the first: the other top-level images in file order.
    const int count = heif().heif_context_get_number_of_top_level_images(ctx.get());
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0) heif().heif_context_get_list_of_top_level_image_IDs(ctx.get(), ids.data(), count);
    // The primary image is already frame 0 and must not appear twice. With top-level images 10,
    // 20, 30 and primary 20, frame 1 is 10 and frame 2 is 30.
    ids.erase(std::remove(ids.begin(), ids.end(), primary), ids.end());
    // frame is at least 1 in this branch, so the subtraction cannot wrap.
    if (frame - 1 >= ids.size()) {
      error = step_failed("image frame", "HEIF: no such image");
      return false;
    }
    id = ids[frame - 1];
  }
  heif_image_handle* raw_handle = nullptr;
  e = heif().heif_context_get_image_handle(ctx.get(), id, &raw_handle);
  // Ownership is taken before the error test, so a handle is released on every path. A null
  // pointer is fine, as unique_ptr does not call its deleter for it.
  std::unique_ptr<heif_image_handle, HeifHandleFree> handle(raw_handle);
  if (e.code != heif_error_Ok || !handle) {
    error = step_failed("image frame", heif_detail(e));
    return false;
  }
  const int hw = heif().heif_image_handle_get_width(handle.get());
  const int hh = heif().heif_image_handle_get_height(handle.get());
  // Refuses by the size the handle reports, before the costly decode; the decoded image is checked
  // again below.
  if (!check_dimensions(static_cast<std::uint32_t>(std::max(hw, 0)),
                        static_cast<std::uint32_t>(std::max(hh, 0)), error))
    return false;
  out.has_alpha = heif().heif_image_handle_has_alpha_channel(handle.get()) != 0;
  const bool premultiplied = heif().heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
  heif_image* raw_image = nullptr;
  // RGBA is requested even for images without alpha, so a single copy loop serves both cases.
  e = heif().heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                        nullptr);
  std::unique_ptr<heif_image, HeifImageFree> image(raw_image);
  if (e.code != heif_error_Ok || !image) {
    if (heif_no_codec(e))
      error = "image decoder: no decoder for this image (for HEIC, install libheif's HEVC "
              "decoder, the package libde265-0)";
    else
      error = step_failed("image pixels", heif_detail(e));
    return false;
  }
  const int w = heif().heif_image_get_width(image.get(), heif_channel_interleaved);
  const int h = heif().heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* plane =
      heif().heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  // A stride below w * 4 would make the copy loop read beyond a row.
  if (!plane || w <= 0 || h <= 0 || stride < w * 4) {
    error = "image has no size";
    return false;
  }
  if (!check_dimensions(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), error))
    return false;
  if (!allocate_pixels(out, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), error))
    return false;
  for (int y = 0; y < h; ++y) {
    // Source rows may be padded while the output is tight. With w = 10 and a stride of 64, row 2
    // is read at byte 128 and written at byte 80.
    const std::uint8_t* s = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    std::uint8_t* d = out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4;
    for (int x = 0; x < w; ++x, s += 4, d += 4) {
      // Swaps red and blue, from libheif's RGBA to the BGRA used here.
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = out.has_alpha ? s[3] : 255;
    }
  }
  if (out.has_alpha && premultiplied)
    unpremultiply_bgra(out.pixels.data(), std::size_t{out.width} * out.height);
  return true;
}

}  // namespace velo::imgcodec

namespace velo::imgcodec {

// Collects page sizes and resolutions without decoding pixels. The result is built in a local
// vector and moved to frames at the end, so on failure the caller's vector stays as it was.
ImageFrameListing list_tiff_frames(const std::uint8_t* data, std::size_t size,
                                   std::vector<ImageFrameGeometry>& frames) {
  TiffSource src{data, size, 0, {}, false};
  std::unique_ptr<TIFF, TiffCloser> tif = open_tiff(src);
  if (!tif) return ImageFrameListing::unrecognised;
  std::vector<ImageFrameGeometry> out;
  // Directories in chain order, as TIFFSetDirectory numbers them for the decoder; the chain
  // ends at the first directory libtiff cannot read.
  do {
    // A longer chain is cut off at the limit and still reported as ok; decode_tiff refuses the
    // pages beyond it.
    if (out.size() >= limits::kImageMaxFrames) break;
    ImageFrameGeometry g;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &g.width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &g.height);
    // A single page without a size fails the whole listing and not just its own entry.
    if (g.width == 0 || g.height == 0) return ImageFrameListing::frame_without_size;
    float xres = 0, yres = 0;
    std::uint16_t unit = RESUNIT_INCH;
    const bool has_x = TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) == 1;
    const bool has_y = TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres) == 1;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    // Inches give the stored value directly, with 0 for an absent or non-positive one. For any
    // other unit than inch or centimetre, no resolution is assigned.
    if (unit == RESUNIT_INCH) {
      g.dpi_x = has_x && xres > 0 ? xres : 0;
      g.dpi_y = has_y && yres > 0 ? yres : 0;
    } else if (unit == RESUNIT_CENTIMETER) {
      // Pixels per centimetre times 2.54 gives pixels per inch: 118.11 becomes 299.9994, which is
      // then passed to snap_metric_dpi.
      g.dpi_x = has_x ? snap_metric_dpi(double(xres) * 2.54) : 0;
      g.dpi_y = has_y ? snap_metric_dpi(double(yres) * 2.54) : 0;
    }
    out.push_back(g);
  } while (TIFFReadDirectory(tif.get()));
  frames = std::move(out);
  return ImageFrameListing::ok;
}

// Reads sizes from the image handles without decoding pixels. As in list_tiff_frames, frames is
// written only on success.
ImageFrameListing list_heif_frames(const std::uint8_t* data, std::size_t size,
                                   std::vector<ImageFrameGeometry>& frames) {
  if (!heif().loaded) return ImageFrameListing::no_decoder;
  std::unique_ptr<heif_context, HeifContextFree> ctx(heif().heif_context_alloc());
  if (!ctx) return ImageFrameListing::unrecognised;
  heif().heif_context_set_maximum_image_size_limit(ctx.get(), static_cast<int>(limits::kImageMaxDimension));
  if (heif().heif_context_read_from_memory_without_copy(ctx.get(), data, size, nullptr).code != heif_error_Ok)
    return ImageFrameListing::unrecognised;
  heif_item_id primary = 0;
  if (heif().heif_context_get_primary_image_ID(ctx.get(), &primary).code != heif_error_Ok)
    return ImageFrameListing::no_frames;
  // The primary image first, then the other top-level images in file order (decode_heif's
  // numbering).
  const int count = heif().heif_context_get_number_of_top_level_images(ctx.get());
  std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
  if (count > 0) heif().heif_context_get_list_of_top_level_image_IDs(ctx.get(), ids.data(), count);
  ids.erase(std::remove(ids.begin(), ids.end(), primary), ids.end());
  // Added back explicitly, so the primary image comes first even if the library's list did not
  // contain it.
  ids.insert(ids.begin(), primary);
  if (ids.size() > limits::kImageMaxFrames) ids.resize(limits::kImageMaxFrames);
  std::vector<ImageFrameGeometry> out;
  for (const heif_item_id id : ids) {
    heif_image_handle* raw_handle = nullptr;
    const heif_error e = heif().heif_context_get_image_handle(ctx.get(), id, &raw_handle);
    std::unique_ptr<heif_image_handle, HeifHandleFree> handle(raw_handle);
    // One unreadable image ends the listing; skipping it would shift the numbers of those after it
    // against decode_heif.
    if (e.code != heif_error_Ok || !handle) return ImageFrameListing::frame_unreadable;
    ImageFrameGeometry g;
    // Negative sizes become 0 and are then refused by the test below.
    g.width = static_cast<std::uint32_t>(std::max(heif().heif_image_handle_get_width(handle.get()), 0));
    g.height = static_cast<std::uint32_t>(std::max(heif().heif_image_handle_get_height(handle.get()), 0));
    if (g.width == 0 || g.height == 0) return ImageFrameListing::frame_without_size;
    out.push_back(g);
  }
  frames = std::move(out);
  return ImageFrameListing::ok;
}

}  // namespace velo::imgcodec
