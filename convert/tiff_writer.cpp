/*
 * Encodes an RGBA raster as an LZW-compressed TIFF held entirely in memory. libtiff does the
 * encoding and sees the output as a file through the callbacks here, which all work on one
 * TiffMemoryStream passed as the client handle. The tags are set first, then the rows are written
 * from top to bottom, and closing the handle finishes the file. Only then are the bytes handed to
 * the caller.
 */
#include "convert/tiff_writer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace svgexport {
namespace {

// The file being written and the first error libtiff reported for it.
struct TiffMemoryStream {
  std::string bytes;
  std::int64_t position = 0;
  std::string error;
};

TiffMemoryStream* tiff_stream(thandle_t h) { return static_cast<TiffMemoryStream*>(h); }

// Only ever enlarges, filling with zeros, so going back to an earlier position cannot cut off data
// already written.
void tiff_grow_to(TiffMemoryStream& s, std::uint64_t size) {
  if (s.bytes.size() < size) s.bytes.resize(std::size_t(size), '\0');
}

tmsize_t tiff_read(thandle_t h, void* buffer, tmsize_t size) {
  TiffMemoryStream& s = *tiff_stream(h);
  // A position at or past the end reads as end of file; the test also keeps the subtraction below
  // from wrapping.
  if (size < 0 || s.position < 0 || std::uint64_t(s.position) >= s.bytes.size()) return 0;
  const std::uint64_t left = s.bytes.size() - std::uint64_t(s.position);
  const std::uint64_t n = std::min<std::uint64_t>(left, std::uint64_t(size));
  std::memcpy(buffer, s.bytes.data() + s.position, std::size_t(n));
  s.position += std::int64_t(n);
  return tmsize_t(n);
}

tmsize_t tiff_write(thandle_t h, void* buffer, tmsize_t size) {
  TiffMemoryStream& s = *tiff_stream(h);
  if (size < 0 || s.position < 0) return 0;
  // Bytes already there are overwritten in place, which lets libtiff go back and patch an offset.
  // Writing 4 bytes at position 4 of a 300-byte file leaves its size at 300; writing them at 298
  // makes it 302.
  tiff_grow_to(s, std::uint64_t(s.position) + std::uint64_t(size));
  if (size > 0) std::memcpy(s.bytes.data() + s.position, buffer, std::size_t(size));
  s.position += size;
  return size;
}

toff_t tiff_seek(thandle_t h, toff_t offset, int whence) {
  TiffMemoryStream& s = *tiff_stream(h);
  // toff_t is unsigned, so a backward step arrives as a huge value and the conversion to a signed
  // type restores it: -20 from the end of 300 bytes gives 280.
  std::int64_t to = s.position;
  if (whence == SEEK_SET) {
    to = std::int64_t(offset);
  } else if (whence == SEEK_CUR) {
    to = s.position + std::int64_t(offset);
  } else if (whence == SEEK_END) {
    to = std::int64_t(s.bytes.size()) + std::int64_t(offset);
  }
  // A position before the start, or one no file of this writer reaches, is refused.
  if (to < 0 || to > (std::int64_t(1) << 40)) return toff_t(-1);
  // Seeking past the end extends the file at once, so a later write never starts beyond the stored
  // bytes.
  tiff_grow_to(s, std::uint64_t(to));
  s.position = to;
  return toff_t(to);
}

// Nothing to release: the stream belongs to write_tiff_rgba, which still needs its bytes after the
// close.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return toff_t(tiff_stream(h)->bytes.size()); }
// Zero tells libtiff that the file cannot be mapped, so it goes through tiff_read instead.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

// Keeps the first message of this file (prefixed with its module); returning 1 keeps libtiff
// from calling any process-wide handler as well.
int tiff_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  TiffMemoryStream& s = *static_cast<TiffMemoryStream*>(user);
  // vsnprintf cuts a message to 511 characters and the terminator.
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  s.error = module && *module ? std::string(module) + ": " + text : std::string(text);
  return 1;
}

// Drops the warning; the result 1 marks it as handled.
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffOptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct TiffClose {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// Returns false so that a caller can report and leave in one statement. The text is the step
// alone, or the step with libtiff's message in brackets; a null `error` is allowed.
bool tiff_fail(std::string* error, const char* step, const TiffMemoryStream& s) {
  if (error) *error = s.error.empty() ? std::string(step) : std::string(step) + " (" + s.error + ")";
  return false;
}

}  // namespace

// `pixels` must hold `height` rows starting `row_bytes` apart, each with at least width * 4 bytes.
// `out` must not be null and is assigned only on success.
bool write_tiff_rgba(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::size_t row_bytes,
                     double dpi, std::string* out, std::string* error) {
  if (!pixels || width <= 0 || height <= 0) {
    if (error) *error = "bad raster";
    return false;
  }
  const std::size_t row = std::size_t(width) * 4;
  if (row_bytes < row) {
    if (error) *error = "rowBytes too small";
    return false;
  }
  // Declared before the TIFF handle so that it is destroyed after it: on an early return the
  // handle is still closed, and closing can call back into the stream.
  TiffMemoryStream stream;
  std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return tiff_fail(error, "TIFFClientOpen", stream);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error, &stream);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_warning, &stream);
  std::unique_ptr<TIFF, TiffClose> tif(TIFFClientOpenExt("svgexport", "w", &stream, tiff_read, tiff_write, tiff_seek,
                                                         tiff_close, tiff_size, tiff_map, tiff_unmap, options.get()));
  if (!tif) return tiff_fail(error, "TIFFClientOpen", stream);
  TIFF* t = tif.get();
  // Declares the fourth sample as alpha that is not multiplied into the colours. The pixel bytes
  // are written as given, so they must already be in that form.
  const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  // TIFFSetField is variadic and cannot convert its arguments, hence the explicit integer types.
  // The chain stops at the first tag refused.
  const bool fields = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(width)) &&
                      TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(height)) &&
                      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4) &&
                      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra) &&
                      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
                      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                      TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
                      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
                      TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  if (!fields) return tiff_fail(error, "TIFFSetField", stream);
  // Zero, a negative value or NaN leaves the resolution tags out instead of failing.
  if (dpi > 0) {
    const double stored = double(float(dpi));
    if (!TIFFSetField(t, TIFFTAG_XRESOLUTION, stored) || !TIFFSetField(t, TIFFTAG_YRESOLUTION, stored) ||
        !TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH))
      return tiff_fail(error, "TIFFSetField(resolution)", stream);
  }
  // The default depends on the length of a row, so this has to follow the width, bits and samples
  // tags.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  std::vector<std::uint8_t> buffer(row);
  for (std::int32_t y = 0; y < height; ++y) {
    // libtiff takes a non-const row, so it gets a copy and the caller's pixels stay untouched. The
    // copy also leaves out row padding: at width 100 and row_bytes 512, 400 bytes are copied and
    // 112 skipped.
    std::memcpy(buffer.data(), pixels + std::size_t(y) * row_bytes, row);
    if (TIFFWriteScanline(t, buffer.data(), std::uint32_t(y), 0) < 0) return tiff_fail(error, "TIFFWriteScanline", stream);
  }
  // Must come before the bytes are moved out, since closing still writes to the stream. TIFFClose
  // returns nothing, so the recorded error is the only sign of a failure here.
  tif.reset();  // writes the directory
  // A directory that could not be written leaves a file no reader opens.
  if (!stream.error.empty()) return tiff_fail(error, "TIFFWriteDirectory", stream);
  *out = std::move(stream.bytes);
  return true;
}

}  // namespace svgexport
