// Files attached to a report and every rule about them: the accepted types, the size and count
// limits, reading a file, turning any picture the program decodes into a PNG or a JPEG that
// fits, and packing a file that is no picture into a ZIP.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/gfx/image.h"

namespace velofeedback {

// One attached file. `note` tells the user what was done to it; it is never sent.
struct Attachment {
  std::string name;
  std::string mime;
  std::string data;
  std::string note;
};

inline constexpr std::size_t kAttachmentMaxBytes = 5242880;  // per attachment (5 x 1,048,576)
inline constexpr std::size_t kMaxAttachments = 6;            // per report
// Largest file read at all (64 MiB less one byte); a bigger one "could not be read".
inline constexpr std::size_t kAttachmentReadMaxBytes = 67108863;

// True for image/png, image/jpeg, image/gif, image/webp and image/svg+xml, ASCII case ignored.
bool is_sendable_image_type(const std::string& mime);
// At most 6 attachments, each of a sendable type and at most 5,242,880 bytes.
bool attachments_acceptable(const std::vector<Attachment>& list);
// png, jpg, jpeg, gif, webp, svg to their types; anything else empty.
std::string mime_for_extension(const std::string& ext);

// Reads a regular file of 1 to 64 MiB - 1 bytes whole. 1: admitted as it is (`out` filled);
// 0: not sendable as it is (no image type, or a raster over the limit: the caller converts or
// zips it); -1: refused, with the translated reason in `error` ("could not be read", or an SVG
// over the limit). `bytes` receives the file's content whenever it was read.
int load_attachment_file(const std::string& path, Attachment* out, std::string* bytes, std::string* error);

// The first frame of any picture the program decodes, upright, as an image.
bool decode_image_bytes(const std::string& bytes, gfx::ImagePtr* out);
// PNG of the image; false when it cannot be written or (with `max_bytes` above 0) would be larger.
bool encode_png(const gfx::ImagePtr& image, std::string* out, std::size_t max_bytes = 0);
// The image scaled by `factor` (each side max(1, round(side x factor))) onto opaque white or
// transparent, with smooth filtering. Null when the pixels cannot be had.
gfx::ImagePtr scale_bitmap(const gfx::ImagePtr& source, double factor, bool white_background);

// The image as a PNG when that fits the limit, else as the first JPEG (quality 80) of the ladder
// 100, 75, 50, 35, 25, 15 % that fits; `note` says which ("" for the PNG). False when none fits.
bool fit_image_to_limit(const gfx::ImagePtr& image, std::string* bytes, std::string* mime, std::string* note);

// A size x size thumbnail: the picture scaled to cover the square, centred, the overflow cut
// off. Null for an SVG, for data that does not decode and for a size below 1.
gfx::ImagePtr attachment_thumbnail(const Attachment& attachment, int size);

// A picture file's bytes made sendable under `base_name` + ".png"/".jpg". `over_limit`: the file
// is of an accepted type but too large. Notes and errors are English (sizes translated).
bool prepare_image_attachment(const std::string& bytes, const std::string& base_name, const std::string& ext,
                              bool over_limit, Attachment* out, std::string* note, std::string* error);

// The file packed as one ZIP entry named `name`, sent as name + ".zip" under the type image/png
// (the only types the service takes); false with a translated reason when it cannot be built or
// is still over the limit.
bool zip_original(const std::string& name, const std::string& bytes, Attachment* out, std::string* note,
                  std::string* error);

}  // namespace velofeedback
