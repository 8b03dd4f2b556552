// Ink extraction: a photo of a signature on paper becomes a transparent picture of its ink, the
// strokes keeping their own colour with soft edges, dust and print texture removed, cropped to
// the ink with a small margin; and the one-line report of what was kept.
#pragma once

#include <cstdint>
#include <string>

#include "app/signatures/photo_image.h"

namespace veloui {

struct PhotoInkResult {
  PhotoImage image;            // the ink, premultiplied RGBA, cropped
  double ink_kept = 0;         // share of the photo's pixels kept as ink, 0 to 1
  std::int32_t blobs_removed = 0;
  std::int32_t pixels_removed = 0;
  std::int32_t threshold = 0;  // luminance level that split ink from paper
  std::int32_t crop_left = 0;  // where the image's top-left pixel was in the photo
  std::int32_t crop_top = 0;
};

// Extracts the ink of an opaque photo with the pickup factor (0.5 to 1.5 in the sheets; it moves
// the ink/paper split) and, when `despeckle` is set, without specks too small to be writing.
// False, `out` untouched, when no ink can be separated: a photo of one level, nothing clearly
// darker than the paper (a blank page), every speck removed, or an unusable record (no size, above
// limits::kSignatureMaxPixels, fewer pixel bytes than its size needs).
bool extract_photo_ink(const PhotoImage& photo, double pickup, bool despeckle, PhotoInkResult* out);

// "Ink kept: 12.3% of the photo." and, when specks were removed, "  Despeckled: N stray blob(s)
// (M px) removed as dust or print texture.", translated; numbers in the C locale's form.
std::string photo_ink_ledger(const PhotoInkResult& result);

}  // namespace veloui
