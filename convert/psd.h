// Photoshop files (PSD, and the large-document PSB) read for import: only the merged
// composite image stored after the layers, 8 bits per channel, Grayscale or RGB, raw or
// RLE-compressed. Layers, masks, profiles and image resources are skipped, never interpreted.
#pragma once

#include <string>

namespace velo {

// The composite image as an opaque RGB PNG (a transparency channel is read but not used), or
// an empty string with the reason in `*err` (when given) for any other file. Bounded by a
// 64,000,000-pixel cap; `*err` is not cleared on success. Never throws.
std::string psd_to_png(const std::string& bytes, std::string* err = nullptr);

}  // namespace velo
