// Image files as import reads them: their frames with size and resolution, one frame
// re-encoded as PNG, and encoded bytes as a data: URI (the form in which an import embeds a
// picture in the drawing it lays out).
//
// Every function takes hostile bytes, never throws, keeps no state, and reports a failure as
// an empty result with one English sentence in `*err` (when given). `*err` is not cleared on
// entry and is left alone on success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velo {

// One frame of an image, in frame order.
struct ImageFrameInfo {
  std::int32_t width = 0;   // pixels, as stored (EXIF orientation not applied); never 0
  std::int32_t height = 0;
  double dpi_x = 72;        // dots per inch; 72 where the file states none, each axis alone
  double dpi_y = 72;
};

// Every frame of the image, or nothing (with the reason) when any frame cannot be listed.
std::vector<ImageFrameInfo> probe_image_frames(const std::string& bytes, std::string* err = nullptr);

// Frame `frame_index` (from 0) decoded, turned upright by its EXIF orientation and encoded as
// PNG (straight alpha when the format carries transparency, else opaque).
std::string frame_to_png(const std::string& bytes, unsigned frame_index, std::string* err = nullptr);

// "data:" + the MIME type of `kind` + ";base64," + the bytes in base64 (one line). Kinds are
// compared exactly: "jpg"/"jpeg", "gif", "bmp" and "webp" have their own type; anything else
// (capitals included) is "image/png".
std::string image_data_uri(const std::string& bytes, const std::string& kind);

}  // namespace velo
