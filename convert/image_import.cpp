/*
 * Reads image bytes through the shared image codec and checks sizes before passing results on.
 * Probing turns the codec's frame geometry into sizes and resolutions, while a single frame is
 * decoded to pixels and encoded again. The functions do not call one another; a frame's position
 * in the probed list is the index frame_to_png takes.
 */
#include "convert/image_import.h"

#include <vector>

#include "foundation/image_codec.h"
#include "foundation/json.h"

namespace velo {

namespace {

void set_import_error(std::string* err, const char* text) {
  if (err) *err = text;
}

}  // namespace

std::vector<ImageFrameInfo> probe_image_frames(const std::string& bytes, std::string* err) {
  std::vector<ImageFrameGeometry> frames;
  switch (list_image_frames(bytes, &frames)) {
    case ImageFrameListing::ok: break;
    case ImageFrameListing::empty: set_import_error(err, "The file is empty."); return {};
    case ImageFrameListing::no_decoder:
      set_import_error(err, "This build has no decoder for this image format.");
      return {};
    case ImageFrameListing::unrecognised:
      set_import_error(err, "This file is not an image Velomark can read.");
      return {};
    case ImageFrameListing::no_frames: set_import_error(err, "The image container declares no frame."); return {};
    case ImageFrameListing::frame_unreadable:
      set_import_error(err, "One of the images in this file could not be read.");
      return {};
    case ImageFrameListing::frame_without_size:
      set_import_error(err, "One of the images in this file has no size.");
      return {};
  }
  std::vector<ImageFrameInfo> out;
  out.reserve(frames.size());
  for (const ImageFrameGeometry& g : frames) {
    // The upper bound keeps the int32 casts below exact. One bad frame drops the whole list, so
    // positions never shift against frame numbers.
    if (g.width == 0 || g.height == 0 || g.width > INT32_MAX || g.height > INT32_MAX) {
      set_import_error(err, "One of the images in this file has no size.");
      return {};
    }
    ImageFrameInfo info;
    info.width = static_cast<std::int32_t>(g.width);
    info.height = static_cast<std::int32_t>(g.height);
    // The fallback also keeps the value positive for callers that divide by it.
    info.dpi_x = g.dpi_x > 0 ? g.dpi_x : 72;
    info.dpi_y = g.dpi_y > 0 ? g.dpi_y : 72;
    out.push_back(info);
  }
  return out;
}

std::string frame_to_png(const std::string& bytes, unsigned frame_index, std::string* err) {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  bool has_alpha = false;
  if (!wic_decode_bgra(bytes, frame_index, width, height, pixels, has_alpha, err)) return {};
  // Four bytes per pixel: 100 by 50 needs at least 20000. The signs are tested first because a
  // negative size would become huge as size_t, and the encoder is given no buffer length.
  if (width <= 0 || height <= 0 || pixels.size() < std::size_t(width) * std::size_t(height) * 4) {
    set_import_error(err, "The image could not be decoded.");
    return {};
  }
  std::string png;
  if (!encode_bgra_image(pixels.data(), width, height, true, !has_alpha, &png) || png.empty()) {
    set_import_error(err, "The image could not be re-encoded.");
    return {};
  }
  return png;
}

std::string image_data_uri(const std::string& bytes, const std::string& kind) {
  // The type follows the caller's kind; the bytes are not looked at.
  const char* mime = "image/png";
  if (kind == "jpg" || kind == "jpeg") mime = "image/jpeg";
  else if (kind == "gif") mime = "image/gif";
  else if (kind == "bmp") mime = "image/bmp";
  else if (kind == "webp") mime = "image/webp";
  std::string out = "data:";
  out += mime;
  out += ";base64,";
  out += velowin::base64_encode(bytes);
  return out;
}

}  // namespace velo
