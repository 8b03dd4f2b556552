// Shared pieces of the image decoders (not for use outside foundation/image_codec*.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/image_codec.h"

namespace velo::imgcodec {

enum class Format { Unknown, Png, Jpeg, Gif, Webp, Bmp, Ico, Wbmp, Tiff, Heif };

Format sniff_format(const std::uint8_t* data, std::size_t size);

// One decoded frame as stored, before the EXIF orientation is applied.
struct Frame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // BGRA, straight alpha, width x 4 per row
  bool has_alpha = false;
  int orientation = 1;  // EXIF orientation still to apply
};

// Refuses a zero or over-budget size with the decoder's error text. Call before allocating.
bool check_dimensions(std::uint64_t width, std::uint64_t height, std::string& error);

// "<step> failed (<detail>)".
std::string step_failed(const char* step, const std::string& detail);

// Sizes `frame.pixels` for width x height (after check_dimensions); false with an error text
// when memory runs out.
bool allocate_pixels(Frame& frame, std::uint32_t width, std::uint32_t height, std::string& error);

// Orientation tag (274) of IFD number `ifd_index` of a TIFF-structured block (a TIFF file or
// the payload of an EXIF segment); 1 when absent, malformed or out of range.
int tiff_block_orientation(const std::uint8_t* data, std::size_t size, unsigned ifd_index);

// The straight-alpha form of premultiplied BGRA pixels, in place.
void unpremultiply_bgra(std::uint8_t* pixels, std::size_t pixel_count);

// Frame listings of the formats whose libraries live with their decoders (image_codec.h's
// list_image_frames; `frames` is filled only on ok).
ImageFrameListing list_tiff_frames(const std::uint8_t* data, std::size_t size,
                                   std::vector<ImageFrameGeometry>& frames);
ImageFrameListing list_heif_frames(const std::uint8_t* data, std::size_t size,
                                   std::vector<ImageFrameGeometry>& frames);
// A density converted from a metric unit, snapped to the whole dots per inch it was written
// from when it lies within that conversion's rounding; 0 for anything not above 0.
double snap_metric_dpi(double dpi);

bool decode_png(const std::uint8_t* data, std::size_t size, unsigned frame, Frame& out,
                std::string& error);
bool decode_jpeg(const std::uint8_t* data, std::size_t size, unsigned frame, Frame& out,
                 std::string& error);
bool decode_gif(const std::uint8_t* data, std::size_t size, unsigned frame, Frame& out,
                std::string& error);
bool decode_webp(const std::uint8_t* data, std::size_t size, unsigned frame, Frame& out,
                 std::string& error);
bool decode_tiff(const std::uint8_t* data, std::size_t size, unsigned frame, Frame& out,
                 std::string& error);
bool decode_heif(const std::uint8_t* data, std::size_t size, unsigned frame, Frame& out,
                 std::string& error);
bool decode_bmp(const std::uint8_t* data, std::size_t size, unsigned frame, Frame& out,
                std::string& error);
bool decode_ico(const std::uint8_t* data, std::size_t size, unsigned frame, Frame& out,
                std::string& error);
bool decode_wbmp(const std::uint8_t* data, std::size_t size, unsigned frame, Frame& out,
                 std::string& error);

}  // namespace velo::imgcodec
