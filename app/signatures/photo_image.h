// Signature pictures in memory, and their decoding and PNG encoding.
//
// A `PhotoImage` is width x height pixels of premultiplied red, green, blue and alpha bytes,
// rows top to bottom, each exactly width x 4 bytes. Decoding reads PNG, JPEG, WebP, GIF (the
// first frame) and BMP through the program's image codec, checks the size from the file's
// header against limits::kSignatureMaxPixels before any pixel memory is taken, and turns the
// picture upright by its EXIF orientation. Nothing here throws or prints; every function may
// be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/image.h"

namespace veloui {

struct PhotoImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;

  // Width and height positive and at least width x height x 4 bytes of pixels.
  bool usable() const;
};

// Kept for callers that expect to register the codecs first; the decoders need no set-up here.
void register_signature_decoders();

// True when the bytes begin like one of the five formats signature pictures are read from.
bool is_signature_image_format(const std::string& bytes);
// True when the header of the picture's first frame (any format the codec reads, TIFF and
// HEIF included) states a size of at least 1 x 1 and at most limits::kSignatureMaxPixels.
bool image_header_fits(const std::string& bytes);

// A photo chosen by the user, ready to work on: oriented, at most limits::kPhotoLongSide pixels
// on its long side, flattened on opaque white. On failure `out` is untouched and `error` (when
// given) holds the translated reason: "The file is empty.", "This file is not an image this
// computer can decode.", "This image is too large to use as a signature.", "Out of memory
// decoding this image.", "This image could not be decoded." (also for a truncated JPEG), or the
// reasons of draw_oriented. On success `error` is emptied.
bool decode_signature_photo(const std::string& bytes, PhotoImage* out, std::string* error = nullptr);

// A stored signature picture at full size, oriented, transparent where the picture is. False
// (out untouched) for no bytes, an unknown format, a size above the limit or a failed decode.
bool decode_rgba(const std::string& bytes, PhotoImage* out);

// Draws `source` (as stored, before its EXIF `orientation` 1 to 8 is applied) into a new record
// of width x height on `background` (ARGB): nearest sampling when the size equals the source's
// displayed size, else smooth reduction. False without a message for no output, a size below 1
// or an empty source; with the translated "Out of memory scaling this image." or "This image
// could not be read back." when the target cannot be made.
bool draw_oriented(const gfx::ImagePtr& source, int orientation, int width, int height, std::uint32_t background,
                   PhotoImage* out, std::string* error = nullptr);

// Premultiplied pixels as another module holds them: `bgra` tells the byte order of each pixel
// (blue, green, red, alpha as a raster surface keeps them) against red, green, blue, alpha.
struct SigPixmap {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::size_t row_bytes = 0;
  bool bgra = false;
};

// PNG (8-bit RGBA, all row filters, zlib level 6) replacing `png`'s contents; false (png
// unchanged) for no pixels, rows shorter than width x 4 bytes, or an encoder failure.
bool encode_png_pixmap(const SigPixmap& pixels, std::string* png);
// The record as PNG; false for no output or a record that is not usable.
bool photo_image_to_png(const PhotoImage& image, std::string* png);

// -- Conversions shared by the signature code

// An immutable image of the record's pixels for drawing; null for an unusable record.
gfx::ImagePtr photo_image_to_gfx(const PhotoImage& image);
// Premultiplied B,G,R,A rows (a raster surface) as a record; false when the size is not positive,
// the rows are short or the memory cannot be had.
bool photo_image_from_bgra(const std::uint8_t* bgra, int width, int height, std::size_t stride, PhotoImage* out);

}  // namespace veloui
