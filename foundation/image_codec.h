// Image decode and encode helpers.
//
// Decoding sniffs the bytes (PNG, JPEG, GIF, WebP, BMP, ICO/CUR, WBMP, TIFF, HEIF/HEIC/AVIF)
// and yields 32-bit BGRA pixels: 4 bytes per pixel in the order blue, green, red, alpha,
// straight (not premultiplied) alpha, rows packed top to bottom with a stride of width x 4,
// turned upright by the image's EXIF orientation. Encoding writes such pixels as PNG or JPEG,
// so the rest of the program only ever embeds PNG or JPEG bytes.
//
// Every input is treated as hostile: sizes are checked against the budgets below before any
// pixel memory is allocated, and no helper throws, crashes or prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velo::limits {

// Largest input accepted by the decoders; bigger files are refused before any parsing.
inline constexpr std::size_t kImageMaxFileBytes = std::size_t{256} << 20;
// Largest width or height of a decoded image (also the JPEG format's own ceiling).
inline constexpr std::uint32_t kImageMaxDimension = 65500;
// Largest pixel count of a decoded image: 400 MB of BGRA, a 10000 x 10000 scan.
inline constexpr std::uint64_t kImageMaxPixels = 100'000'000;
// Animated GIF/WebP: frames decoded on the way to the requested one, and pixels drawn in total,
// so a file of thousands of full-size frames cannot keep a thread busy for minutes.
inline constexpr unsigned kImageMaxFrames = 10'000;
inline constexpr std::uint64_t kImageMaxAnimationPixels = 1'000'000'000;
// Progressive JPEG: more scans than any encoder writes marks a file built to burn CPU.
inline constexpr int kJpegMaxScans = 500;
// libjpeg working memory (coefficient buffers of progressive images) per decode.
inline constexpr long kJpegMaxWorkingMemory = 1L << 30;
// libtiff: largest single allocation (a strip or tile buffer) it may make for one image.
inline constexpr long kTiffMaxSingleAlloc = 512L << 20;

}  // namespace velo::limits

// True for exactly "tif", "tiff", "heic" and "heif" (lower case, compared whole).
bool is_wic_image_extension(const std::string& extension);

// The usual file-name extension of the image format the bytes begin with ("png", "jpg", "gif",
// "webp", "tif", "heic", "bmp", "ico", "wbmp"); empty when no decoder here reads them.
std::string image_format_extension(const std::string& bytes);

// True for a TIFF signature (49 49 2A 00 or 4D 4D 00 2A) or a HEIF file type box whose major
// brand is one of heic, heix, hevc, hevx, heif, mif1, msf1.
bool is_wic_image_data(const std::string& bytes);

// Decodes frame `frame` (TIFF directory, GIF or WebP animation frame composited as shown,
// icon entry, HEIF top-level image with the primary image first) to BGRA as described above.
// `has_alpha` tells whether the source's pixel format can carry transparency. On failure all
// outputs are left empty/zero and, when `error` is given, it holds one of: "empty image",
// "image too large", "image has no size", "<step> failed (<detail>)" with the step
// "image decoder", "image frame" or "image pixels", or "image decoder: <reason>" when no
// decoder here reads the bytes.
bool wic_decode_bgra(const std::string& bytes, unsigned frame, int& width, int& height,
                     std::vector<std::uint8_t>& pixels, bool& has_alpha,
                     std::string* error = nullptr);
bool wic_decode_bgra(const std::string& bytes, int& width, int& height,
                     std::vector<std::uint8_t>& pixels, bool& has_alpha,
                     std::string* error = nullptr);

// EXIF orientation 1 to 8 of frame 0 (JPEG APP1, PNG eXIf, WebP EXIF, the TIFF Orientation
// tag); 1 when unknown, out of range, or for HEIF, whose container transforms the decoder
// applies itself.
int image_orientation(const std::string& bytes);
// The same for frame `frame`: a TIFF directory's own tag; frame 0's for every other format.
int image_orientation(const std::string& bytes, unsigned frame);

// Calls `segment` for each marker segment of a JPEG file before its first scan, in file order,
// with the marker (the byte after 0xFF) and the segment's bytes after its length field; the walk
// stops when `segment` returns false. False when the bytes do not start a JPEG file, or a byte
// that is no marker or a segment cut short comes before the scan.
bool walk_jpeg_segments(const std::uint8_t* data, std::size_t size,
                        const std::function<bool(std::uint8_t marker, const std::uint8_t* segment,
                                                 std::size_t length)>& segment);

// -- Frame listing: what an import lays out before it decodes any pixels.

// One frame as stored: the size the decoder yields before the EXIF orientation is applied,
// and the resolution the file states, in dots per inch per axis (0 where it states none or
// a value that is not above 0). Densities given per metre or per centimetre are converted
// and snapped to the whole number they were written from when within rounding of it.
// Resolutions come from TIFF XResolution/YResolution by ResolutionUnit, PNG pHYs, JPEG
// JFIF density (else EXIF) and BMP pixels per metre; GIF, WebP, ICO, WBMP and HEIF state none.
struct ImageFrameGeometry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double dpi_x = 0;
  double dpi_y = 0;
};

enum class ImageFrameListing {
  ok,
  empty,               // no bytes
  unrecognised,        // not an image format read here, or its header is unreadable
  no_decoder,          // a format recognised, but its decoder is not available (HEIF)
  no_frames,           // the container holds no frame
  frame_unreadable,    // a frame's header cannot be read
  frame_without_size,  // a frame states a zero width or height
};

// The frames wic_decode_bgra numbers, in that order, read from the headers only (GIF and
// animated WebP frames have the canvas size, as decoded). All or nothing: `frames` is
// cleared first and filled only when the result is `ok`. At most limits::kImageMaxFrames.
ImageFrameListing list_image_frames(const std::string& bytes, std::vector<ImageFrameGeometry>* frames);

// Encodes BGRA rows (width x 4 bytes each, packed) as PNG (RGBA, straight alpha, all row
// filters, zlib level 6, no text or profile) or JPEG (quality 90, 4:2:0, alpha ignored, no
// metadata). On failure `out` is untouched and `error` gets "PNG encode failed" or
// "JPEG encode failed".
bool encode_bgra_image(const std::uint8_t* pixels, int width, int height, bool png,
                       std::string* out, std::string* error = nullptr);
// The same; with `opaque` a PNG is written as RGB, its alpha bytes dropped (JPEG ignores it).
bool encode_bgra_image(const std::uint8_t* pixels, int width, int height, bool png, bool opaque,
                       std::string* out, std::string* error = nullptr);

// How encode_bgra_image below writes: PNG (with alpha unless `opaque`) or JPEG at
// `jpeg_quality` (4:2:0, alpha ignored). With `max_bytes` above 0 the encoder gives up as soon
// as the file would grow past that many bytes, so a picture that cannot fit costs only the part
// encoded before it overflowed.
struct ImageEncoding {
  bool png = true;
  bool opaque = false;
  int jpeg_quality = 90;
  std::size_t max_bytes = 0;
};
// False on failure, with *over_budget (when given) telling whether the budget stopped it and
// `error` "over the size budget" then, else the failures above.
bool encode_bgra_image(const std::uint8_t* pixels, int width, int height, const ImageEncoding& how,
                       std::string* out, bool* over_budget = nullptr, std::string* error = nullptr);

// Frame 0 decoded and encoded as PNG. `png` is assigned only on success.
bool image_file_to_png(const std::string& bytes, std::string* png, std::string* error = nullptr);

// Frame 0 decoded and encoded as PNG ("png") when the source can carry transparency, else as
// JPEG ("jpg"). Outputs are assigned only on success.
bool reencode_image_file(const std::string& bytes, std::string* out, std::string* format,
                         std::string* error = nullptr);
