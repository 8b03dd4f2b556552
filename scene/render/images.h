// Image elements: pictures from data: URIs and files (PNG, JPEG, WebP, GIF and BMP only), and
// linked graphics supplied by the renderer's PlacedGraphicProvider at the zoom's power-of-two
// step. Results, failures included, are cached per node and reference.
//
// Files are untrusted references: a relative path resolves inside the base folder (".." never
// climbs above it), and whatever the reference, only a regular file whose real path lies in the
// base folder is read, within foundation's byte cap; a file:// prefix is only a spelling. Without
// a base folder no file is read at all, only data: URIs.
#pragma once

#include <string>
#include <string_view>

#include "platform/gfx/image.h"
#include "scene/model/node.h"
#include "scene/render/renderer.h"

namespace svgscene {

// Standard alphabet; white space and other characters skipped, the first '=' ends the text.
std::string base64_decode(std::string_view text);

// The real path of the file an href names, inside `base_dir`; false when the base is empty (no
// file is read then), or the file lies outside it, does not exist, or is not a regular file of
// 1 byte to foundation's file cap.
bool resolve_image_file(const std::string& path, const std::string& base_dir, std::string* real_path);

// The picture of an href (data: URI or file); null when it cannot be read or decoded.
// `for_pdf`: a JPEG that needs no turning keeps its file, for PDF output to embed as it is.
gfx::ImagePtr load_image(const std::string& href, const std::string& base_dir, bool for_pdf = false);
// The decoded picture of encoded bytes in one of the accepted formats; null otherwise.
gfx::ImagePtr decode_image_bytes(const std::string& bytes, bool for_pdf = false);

// floor(log2(scale)) within [-16, 16]: linked graphics are requested again only across steps.
int zoom_step(double scale);

// What an element draws from: an image, or for a linked graphic a recording where one is had.
struct ImageSource {
  gfx::ImagePtr image;
  PlacedRecording recording;
};

// The element's picture through the node cache.
ImageSource resolve_image(Ctx& ctx, const Node& image);

}  // namespace svgscene
